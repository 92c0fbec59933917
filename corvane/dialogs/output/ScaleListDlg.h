#pragma once

#include "corvane/dialogs/output/SettingsPageHost.h"
#include "morrowfen/settings/ProportionList.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// Adds or edits one drawing scale (template 1041): a name unique among the caller's list entries and two
// values that are numbers not below 0. The opener sets the mode, the list and the values, runs it and reads
// them back after OK.
class CScaleEditDlg : public QDialog
{
    Q_OBJECT

public:
    enum EMode
    {
        eAdd = 0,
        eEdit = 1,
    };

    explicit CScaleEditDlg(QWidget* pParent = nullptr);

    // Call before exec.
    void Load();
    void accept() override;

    int m_nMode = eAdd;
    QListWidget* m_pList = nullptr;
    QString m_strName;
    double m_dPaper = 1.0;
    double m_dDrawing = 1.0;

private:
    QLineEdit* m_pAddName = nullptr;
    QLineEdit* m_pEditName = nullptr;
    QLineEdit* m_pPaper = nullptr;
    QLineEdit* m_pDrawing = nullptr;
};

// The tab page "图纸比例" (template 1032): the drawing scales of a set in order, with add, edit, move,
// delete and reset to the built-in scales. Loads when built; StoreScales (from OnOK) hands the scales to
// the host's bundle or set and to the defaults.
class CScaleListEditDlg : public QWidget
{
    Q_OBJECT

public:
    // Opens the scale dialog modally and returns its result; tests replace it.
    using EditRunner = std::function<int(CScaleEditDlg&)>;
    static void SetEditRunner(EditRunner runner);

    explicit CScaleListEditDlg(const CSettingsPageHost* pHost, QWidget* pParent = nullptr);

    void LoadScales();
    void StoreScales();
    void OnOK() { StoreScales(); }

    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnMove(bool bUp);
    void OnReset();

    QListWidget* List() const { return m_pList; }
    const CProportionList& Result() const { return m_result; }
    const std::vector<CDrawingProportion>& Working() const { return m_working; }

private:
    void UpdateSelection();
    int RunEdit(CScaleEditDlg& dlg);

    const CSettingsPageHost* m_pHost;
    CProportionList m_result;
    QListWidget* m_pList = nullptr;
    QLabel* m_pLabel = nullptr;
    std::vector<CDrawingProportion> m_working;
    QPushButton* m_pEdit = nullptr;
    QPushButton* m_pUp = nullptr;
    QPushButton* m_pDown = nullptr;
    QPushButton* m_pDelete = nullptr;
};

// "编辑比例列表" (template 365): the scale page over the default scales; OK writes them back and saves them
// into " LastSettings", Cancel drops every edit, a confirmed reset too.
class CCurScaleListEditDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CCurScaleListEditDlg(QWidget* pParent = nullptr);

    void accept() override;

    CScaleListEditDlg* Page() const { return m_pPage; }

private:
    CScaleListEditDlg* m_pPage = nullptr;
};

// "重命名" (template 1087): asks for one name; the opener validates it.
class CRenameDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CRenameDlg(QWidget* pParent = nullptr);

    // Call before exec: puts a non-empty prompt, name and caption in place.
    void Load();
    void accept() override;

    QString m_strPrompt;
    QString m_strName;
    QString m_strCaption;

private:
    QLabel* m_pPrompt = nullptr;
    QLineEdit* m_pName = nullptr;
};
