#pragma once

#include "morrowfen/extraction/InforKestrinConfig.h"

#include <QDialog>

#include <array>

class CBOMFilter;
class CTableDefineDlg;
class CUserClassifyDefine;
class QComboBox;
class QLabel;
class QLineEdit;

// The "自定义分类" dialog: edits a classification rule or a definition's filter, up to five conditions
// (field, operator, value) and the decision expression over varStatement1..N. The decision is tried in
// the script interpreter before it is stored. Modal; the rule or filter belongs to the caller.
class CCustomDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kRows = 5;

    explicit CCustomDlg(CTableDefineDlg* pOwner, QWidget* pParent = nullptr);

    // Fills the controls; the first show calls it.
    void InitDialog();
    void accept() override;

    // The judge type of an operator entry and the entry of a judge type (-1 when none).
    static int JudgeTypeOfEntry(int nEntry);
    static int EntryOfJudgeType(int nJudgeType);

    CUserClassifyDefine* m_pRule = nullptr;
    CBOMFilter* m_pFilter = nullptr;
    QString m_strCaption;
    QString m_strNameLabel;
    QString m_strExpressionLabel;
    int m_bNewRule = 1;

    QLabel* m_pLabel1133;
    QLineEdit* m_pEdit1134;
    std::array<QComboBox*, kRows> m_fieldCombos;    // 1135 to 1139
    std::array<QComboBox*, kRows> m_operatorCombos; // 1140 to 1144
    std::array<QLineEdit*, kRows> m_valueEdits;     // 1145 to 1149
    QLabel* m_pLabel1488;
    QLineEdit* m_pEdit1489;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    // The rows with a field, an operator and a value, in row order, into the rule or filter.
    void WriteConditions(CBOMFilter& target) const;
    bool TryDecision(int nConditions, bool bFilter);

    CTableDefineDlg* m_pOwner;
    QString m_strCurrentSource;
    QString m_strSetName;
    CInforKestrinConfig m_config;
    bool m_bInitialised = false;
};
