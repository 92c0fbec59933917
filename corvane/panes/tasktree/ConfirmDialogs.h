#pragma once

#include "corvane/shell/RemoveAnswers.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The application profile value "ShowCadDlg" (default 1): whether the CAD notice is shown.
int ReadShowCadDlg();
bool WriteShowCadDlg(int nValue);

// How many copies of the selected pages to print. The caller presets the count (and the mixed flag when
// the pages differ) and reads the count after OK; a text without leading digits gives 0.
class CDrawingPrintCopyNumDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CDrawingPrintCopyNumDlg(QWidget* pParent = nullptr);
    int OnInitDialog();
    // One step of the spin button: +1 or -1; other steps add nothing.
    void OnSpin(int nDelta);
    void accept() override;

    int m_nCopyNum = 1;
    int m_bMixed = 0;
    QLineEdit* Edit() const { return m_pEdit; }
    // Where the integer message goes; a message box unless a test sets another.
    std::function<void(const QString&)> m_fnMessage;

protected:
    void showEvent(QShowEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QLineEdit* m_pEdit;
    bool m_bInitialised = false;
};

// Which output kinds to produce: three flags the caller presets to 0 and reads after OK.
class CSelectOutputTypeDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CSelectOutputTypeDlg(QWidget* pParent = nullptr);
    void SelectAll(bool bCheck);
    void accept() override;

    int m_bDwg = 0;
    int m_bPdf = 0;
    int m_bPlt = 0;
    QCheckBox* m_pDwg;
    QCheckBox* m_pPlt;
    QCheckBox* m_pPdf;
};

// The notice about the CAD program, shown before drawings are opened while "ShowCadDlg" is 1.
class CCadOpenDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CCadOpenDlg(QWidget* pParent = nullptr);
    int OnInitDialog();
    void OnCadOpen();
    void accept() override;
    void OnDownload();

    // Set to 1 by "CAD打开"; the caller presets 0.
    int m_bOpenInCad = 0;
    // The maker's page that "免费下载" opens.
    QString m_strDownloadPage;
    QPlainTextEdit* m_pInfo;
    QCheckBox* m_pNoShow;
    QPushButton* m_pCadOpen;
    QPushButton* m_pDownload;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    bool m_bInitialised = false;
};

// "是否移除图纸？" with the remove-completely option; its answers are kept in CRemoveAnswers.
class CRemoveFileDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CRemoveFileDlg(QWidget* pParent = nullptr);
    int OnInitDialog();
    void accept() override;

    QCheckBox* m_pRemoveCompletely;
    QCheckBox* m_pNoAsk;
};

// "是否真的移除所选择的图纸？"; its "不再提示" is kept in CRemoveAnswers.
class CRemoveFileNoPrinting : public QDialog
{
    Q_OBJECT
public:
    explicit CRemoveFileNoPrinting(QWidget* pParent = nullptr);
    void accept() override;

    QCheckBox* m_pNoAsk;
};
