#pragma once

#include "corvane/dialogs/config/TableDefineDlg.h"
#include "morrowfen/extraction/BomConfig.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class CConfigPageOwner;
class QLabel;
class QListWidget;
class QPushButton;

// The list of bill-of-materials definitions by name with new, edit and delete through the definition
// dialog. Every change is made on a working copy of the configuration; deleted definitions' files are
// removed only when the list is confirmed, so Cancel leaves the disk and the defaults as they were.
class CBomDefineListPanel : public QWidget, public CBomDefineListOwner
{
    Q_OBJECT

public:
    // Opens the definition dialog modally; tests replace it.
    using DefineRunner = std::function<int(CTableDefineDlg&, CBomDefine&)>;
    static void SetDefineRunner(DefineRunner runner);

    explicit CBomDefineListPanel(QWidget* pParent = nullptr);

    // Fills the list from the configuration once; later calls do nothing.
    void Fill(const CBOMConfig& config, const QString& strSetName);
    int IsLoaded() const { return m_bLoaded; }
    // The working configuration rebuilt in list order; removes the deleted definitions' files from the set.
    const CBOMConfig& Commit();

    void OnNewBomDefine();
    void OnEditBomDefine();
    void OnDeleteBomDefine();

    QString GetSetName() const override { return m_strSetName; }
    CConfigPageOwner* GetSettingsOwner() const override { return m_pSettingsOwner; }
    QStringList GetDefineNames() const override;
    int GetSelectedDefine() const override;

    QListWidget* List() const { return m_pList; }
    const CBOMConfig& Working() const { return m_working; }

protected:
    CConfigPageOwner* m_pSettingsOwner = nullptr;

private:
    void EnableButtons();

    int m_bLoaded = 0;
    CBOMConfig m_working;
    QString m_strSetName;
    QStringList m_deletedNames;
    QListWidget* m_pList = nullptr;
    QPushButton* m_pEdit = nullptr;
    QPushButton* m_pRename = nullptr;
    QPushButton* m_pDelete = nullptr;
    QLabel* m_pLabel = nullptr;
};

// The "汇总表" page of the all-settings dialog (template 1109): the definitions of the dialog's set, of the
// active task's project, or, without an owner, the defaults.
class CBomTableSetDlg : public CBomDefineListPanel
{
    Q_OBJECT

public:
    explicit CBomTableSetDlg(CConfigPageOwner* pOwner, QWidget* pParent = nullptr);
    void LoadPage();
    // Writes the list into the owner's bundle or set, and into the defaults.
    void OnOK();
};

// "汇总设置" (template 368): the default definitions, modal.
class CCurBomTableSetDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CCurBomTableSetDlg(QWidget* pParent = nullptr);
    void accept() override;
    CBomDefineListPanel* Panel() const { return m_pPanel; }

private:
    CBomDefineListPanel* m_pPanel = nullptr;
};
