#pragma once

#include <QDialog>

class CPdfConvertConfig;
class CPrintSettingConfig;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "PLT文件输出设置" (dialog 1301): where and under which names PLT or PDF files are written, and the
// file-output time-out. In PLT mode it edits print settings, in PDF mode PDF settings; OK writes the
// values into that object and into the application's default of its kind, and the time-out into the
// preferences. Made on the caller's stack and run modally; user-interface thread.
class CPdfOrPltOutputSetingsDlg : public QDialog
{
    Q_OBJECT

public:
    // Exactly one of the settings pointers is used: the print settings in PLT mode (bPltMode non-zero),
    // the PDF settings otherwise. A null object shows zeros and empty texts and stores nothing.
    CPdfOrPltOutputSetingsDlg(int bPltMode, CPrintSettingConfig* pPrintSettings,
                              CPdfConvertConfig* pPdfSettings, int nTimeoutMs, QWidget* pParent = nullptr);

    int GetTimeoutMs() const { return m_nTimeoutMs; }

    void accept() override;

    // Installs the dialog as the opener of the PLT page's output settings button.
    static void InstallAsPltOpener();

private:
    void BuildControls();
    void OnInitDialog();
    void OnPerSheet();
    void OnWholeTask();
    void OnLocationChanged(int nIndex);
    void OnBrowse();

    int m_bPltMode;
    CPrintSettingConfig* m_pPrintSettings;
    CPdfConvertConfig* m_pPdfSettings;
    int m_nTimeoutMs;

    QRadioButton* m_pPerSheet = nullptr;
    QRadioButton* m_pWholeTask = nullptr;
    QComboBox* m_pLocations = nullptr;
    QLabel* m_pFileNameLabel = nullptr;
    QComboBox* m_pFileName = nullptr;
    QLabel* m_pSubFolderLabel = nullptr;
    QLineEdit* m_pSubFolder = nullptr;
    QPushButton* m_pBrowse = nullptr;
    QLineEdit* m_pFolder = nullptr;
    QLabel* m_pRuleLabel = nullptr;
    QLineEdit* m_pRule = nullptr;
    QLabel* m_pTimeoutLabel = nullptr;
    QLineEdit* m_pTimeout = nullptr;
    QCheckBox* m_pVersion = nullptr;
    QCheckBox* m_pTime = nullptr;
    QCheckBox* m_pAutoOpen = nullptr;
};
