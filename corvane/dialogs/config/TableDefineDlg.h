#pragma once

#include "corvane/dialogs/config/TableConfigRules.h"
#include "morrowfen/extraction/ConditionalStatement.h"
#include "morrowfen/extraction/InforKestrinConfig.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <vector>

class CBomDefine;
class CConfigPageOwner;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;

// What the definition dialog needs of the definition list that opens it.
class CBomDefineListOwner
{
public:
    virtual ~CBomDefineListOwner() = default;
    virtual QString GetSetName() const = 0;
    // The all-settings dialog holding the list; null for the current-task list.
    virtual CConfigPageOwner* GetSettingsOwner() const = 0;
    virtual QStringList GetDefineNames() const = 0;
    // The selected entry of the list; -1 when none.
    virtual int GetSelectedDefine() const = 0;
};

// The "汇总表定义" dialog: edits one bill-of-materials definition (name, source table, filter,
// classification, display columns and five sum expressions) with pick menus that insert field
// references. The filter and the rules are edited on copies that are written, with everything else,
// only when the dialog is confirmed. Modal; the definition belongs to the caller.
class CTableDefineDlg : public QDialog
{
    Q_OBJECT
public:
    enum PickTarget
    {
        eClassifyField = 0,
        eSum1 = 1,
        eDisplayFields = 6,
    };

    CTableDefineDlg(CBomDefine* pDefine, CBomDefineListOwner* pOwner, bool bNewDefine,
                    QWidget* pParent = nullptr);

    // Loads the definition into the controls; the first show calls it.
    void InitDialog();
    void accept() override;

    // The menu of a pick button's target, one action per entry, the entry in the action's data.
    QMenu* BuildPickMenu(int nTarget);
    void OnPickAction(QAction* pAction);
    void OnSourceChanged();
    void OnClassifyModeChanged();
    void OnFilter();
    void OnNewRule();
    void OnEditRule();
    void OnRenameRule();
    void OnDeleteRule();
    // Renames the entry; false (with the message) when another entry has that name.
    bool RenameRule(int nRow, const QString& strNewName);
    // Deletes the entry after the question; false when the user cancelled.
    bool DeleteRule(int nRow);

    const QString& CurrentSource() const { return m_strCurrentSource; }
    const QString& SetName() const { return m_strSetName; }
    CConfigPageOwner* SettingsOwner() const;
    const CInforKestrinConfig& Config() const { return m_config; }
    QStringList RuleNames() const;
    int SelectedRule() const;
    CBOMFilter& WorkingFilter() { return m_filter; }
    std::vector<CUserClassifyDefine>& WorkingRules() { return m_rules; }

    // Controls, named by their ids.
    QLineEdit* m_pEdit1118;
    QComboBox* m_pCombo1456;
    QPushButton* m_pButton1120;
    QRadioButton* m_pRadio1121;
    QRadioButton* m_pRadio1122;
    QLabel* m_pLabel1490;
    QLineEdit* m_pEdit1461;
    QPushButton* m_pButton417;
    QListWidget* m_pList1124;
    std::array<QPushButton*, 4> m_ruleButtons; // 1125 to 1128
    QLineEdit* m_pEdit1129;
    QPushButton* m_pButton425;
    std::array<QLineEdit*, 5> m_sumEdits;     // 1482 to 1486
    std::array<QPushButton*, 5> m_sumButtons; // 1476, 1478 to 1481

    QStringList m_sourceFields;
    QStringList m_systemFields;
    QStringList m_summaryColumns;
    QStringList m_operators;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void BuildPickLists();
    void EnableRuleButtons();
    void ShowPickMenu(int nTarget, QPushButton* pButton);
    QLineEdit* TargetEdit(int nTarget) const;

    CBomDefine* m_pDefine;
    CBomDefineListOwner* m_pOwner;
    int m_bNewDefine;
    QString m_strSetName;
    CInforKestrinConfig m_config;
    QString m_strCurrentSource;
    int m_nPickTarget = eClassifyField;
    CBOMFilter m_filter;
    std::vector<CUserClassifyDefine> m_rules;
    bool m_bInitialised = false;
};
