/*
 * Edits one classification rule or one filter: rows of field, operator and value, plus a decision
 * expression over them. The caller sets the rule or filter before the dialog is shown, since the
 * first show fills the widgets from it. On OK the input is first written to a scratch filter and
 * tried out, and the real target changes only once the checks have passed. An owner dialog
 * supplies the configuration behind the field list and the rule names for the duplicate test.
 */
#include "corvane/dialogs/config/CustomDlg.h"

#include "corvane/dialogs/config/ConfigPageOwner.h"
#include "corvane/dialogs/config/TableConfigRules.h"
#include "corvane/dialogs/config/TableDefineDlg.h"
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/extraction/ConditionalStatement.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{
struct OperatorEntry
{
    const char* m_pszText;
    int m_nJudgeType;
};
// Listed in display order, which differs from the stored judge types: "=" is entry 6 but type 2,
// and ">" is entry 2 but type 3. Conditions hold the type, so entries may be reordered while their
// numbers must stay.
constexpr OperatorEntry kOperators[] = {
    {"<通配符>", 0}, {"<正则表达式>", 1}, {">", 3}, {">=", 4}, {"<", 5}, {"<=", 6}, {"=", 2},
};
} // namespace

int CCustomDlg::JudgeTypeOfEntry(int nEntry)
{
    // A combo without a selection reports index -1, which comes back as -1 and marks the row as
    // incomplete.
    if (nEntry < 0 || nEntry >= static_cast<int>(std::size(kOperators)))
        return -1;
    return kOperators[nEntry].m_nJudgeType;
}

int CCustomDlg::EntryOfJudgeType(int nJudgeType)
{
    for (int i = 0; i < static_cast<int>(std::size(kOperators)); ++i)
    {
        if (kOperators[i].m_nJudgeType == nJudgeType)
            return i;
    }
    return -1;
}

CCustomDlg::CCustomDlg(CTableDefineDlg* pOwner, QWidget* pParent) : QDialog(pParent), m_pOwner(pOwner)
{
    setWindowTitle(QStringLiteral("自定义分类"));
    auto* pLayout = new QGridLayout(this);
    m_pLabel1133 = new QLabel(QStringLiteral("分类名称:"), this);
    m_pEdit1134 = new QLineEdit(this);
    pLayout->addWidget(m_pLabel1133, 0, 0);
    pLayout->addWidget(m_pEdit1134, 0, 1);

    auto* pGroup = new QGroupBox(QStringLiteral("判定条件列表"), this);
    auto* pRows = new QGridLayout(pGroup);
    for (int i = 0; i < kRows; ++i)
    {
        const size_t n = static_cast<size_t>(i);
        m_fieldCombos[n] = new QComboBox(pGroup);
        // Editable, so a field missing from the list can be typed; NoInsert keeps Enter from
        // adding the typed text to the list.
        m_fieldCombos[n]->setEditable(true);
        m_fieldCombos[n]->setInsertPolicy(QComboBox::NoInsert);
        m_fieldCombos[n]->setMinimumWidth(160);
        m_operatorCombos[n] = new QComboBox(pGroup);
        m_valueEdits[n] = new QLineEdit(pGroup);
        pRows->addWidget(new QLabel(QStringLiteral("条件%1:").arg(i + 1), pGroup), i, 0);
        pRows->addWidget(m_fieldCombos[n], i, 1);
        pRows->addWidget(new QLabel(QStringLiteral("的内容"), pGroup), i, 2);
        pRows->addWidget(m_operatorCombos[n], i, 3);
        pRows->addWidget(m_valueEdits[n], i, 4);
    }
    pLayout->addWidget(pGroup, 1, 0, 1, 2);

    m_pLabel1488 = new QLabel(QStringLiteral("分类判定表达式:"), this);
    m_pEdit1489 = new QLineEdit(this);
    pLayout->addWidget(m_pLabel1488, 2, 0);
    pLayout->addWidget(m_pEdit1489, 2, 1);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pButtons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    pButtons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    pLayout->addWidget(pButtons, 3, 0, 1, 2);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CCustomDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CCustomDlg::reject);
}

void CCustomDlg::showEvent(QShowEvent* pEvent)
{
    // Deferred to here because rule, filter and captions are not constructor arguments and have to
    // be set first.
    InitDialog();
    QDialog::showEvent(pEvent);
}

void CCustomDlg::InitDialog()
{
    // Without a target the flag stays clear, so a later show can still fill the dialog.
    if (m_bInitialised || (!m_pRule && !m_pFilter))
        return;
    m_bInitialised = true;
    if (m_pOwner)
    {
        m_strCurrentSource = m_pOwner->CurrentSource();
        m_strSetName = m_pOwner->SetName();
        // The definition dialog took its configuration from the same place this dialog would.
        m_config = m_pOwner->Config();
    }
    if (!m_strCaption.isEmpty())
        setWindowTitle(m_strCaption);
    if (!m_strNameLabel.isEmpty())
        m_pLabel1133->setText(m_strNameLabel);
    if (!m_strExpressionLabel.isEmpty())
        m_pLabel1488->setText(m_strExpressionLabel);
    // A rule is also a CBOMFilter, so both kinds share the code below; with both set the rule
    // wins.
    const CBOMFilter& content = m_pRule ? static_cast<const CBOMFilter&>(*m_pRule) : *m_pFilter;
    if (m_pRule)
        m_pEdit1134->setText(m_pRule->m_strText);
    m_pEdit1489->setText(content.m_strDecision);

    QStringList entries;
    for (int t = 0; t < m_config.GetTableConfigsCount(); ++t)
    {
        const CInforTableConfig& table = m_config.GetTableConfigAt(t);
        // Only tables named like the current source, letter case included, contribute fields.
        if (table.m_nFlag == 1 || table.m_strName != m_strCurrentSource)
            continue;
        for (const CInforField& field : table.m_fields)
        {
            // System fields are added by the loop below whatever the table; taking them here too
            // would list them twice.
            if (!IsSysField(field.m_strName))
                entries.append(QLatin1Char('[') + field.m_strName + QLatin1Char(']'));
        }
    }
    for (int i = 0; i < CSharedGlobals::GetSysFieldsCount(); ++i)
        entries.append(QLatin1Char('[') + CSharedGlobals::GetSysFieldAt(i).m_strKeyword + QLatin1Char(']'));

    for (size_t r = 0; r < static_cast<size_t>(kRows); ++r)
    {
        for (const OperatorEntry& op : kOperators)
            m_operatorCombos[r]->addItem(QString::fromUtf8(op.m_pszText));
        // The first addItem selects entry 0, so without this an untouched row would show the
        // wildcard operator.
        m_operatorCombos[r]->setCurrentIndex(-1);
        m_fieldCombos[r]->addItems(entries);
        m_fieldCombos[r]->setCurrentIndex(-1);
        m_fieldCombos[r]->setEditText(QString());
    }
    for (size_t r = 0; r < content.m_conditions.size() && r < static_cast<size_t>(kRows); ++r)
    {
        const CConditionalStatement& condition = content.m_conditions[r];
        QComboBox* pCombo = m_fieldCombos[r];
        int nFound = -1;
        for (int i = 0; i < pCombo->count() && nFound < 0; ++i)
        {
            // A name stored with its brackets can only match whole: "[Qty]" finds "[qty]" but not
            // "[QtyMax]".
            if (pCombo->itemText(i).startsWith(condition.m_strFieldName, Qt::CaseInsensitive))
                nFound = i;
        }
        if (nFound < 0)
        {
            // A field that is not in the list is added to this row's combo, so opening and
            // confirming the dialog keeps the condition.
            pCombo->addItem(condition.m_strFieldName);
            nFound = pCombo->count() - 1;
        }
        pCombo->setCurrentIndex(nFound);
        m_operatorCombos[r]->setCurrentIndex(EntryOfJudgeType(condition.m_nJudgeType));
        m_valueEdits[r]->setText(condition.m_strOperand);
    }
}

void CCustomDlg::WriteConditions(CBOMFilter& target) const
{
    target.m_conditions.clear();
    for (size_t r = 0; r < static_cast<size_t>(kRows); ++r)
    {
        const QString strField = m_fieldCombos[r]->currentText();
        const int nJudgeType = JudgeTypeOfEntry(m_operatorCombos[r]->currentIndex());
        const QString strValue = m_valueEdits[r]->text();
        // Incomplete rows are dropped and the rest move up: with rows 1 and 3 filled, the target
        // gets two conditions at indexes 0 and 1.
        if (strField.isEmpty() || nJudgeType < 0 || strValue.isEmpty())
            continue;
        CConditionalStatement condition;
        condition.m_strFieldName = strField;
        condition.m_nJudgeType = nJudgeType;
        condition.m_strOperand = strValue;
        target.m_conditions.push_back(condition);
    }
    target.m_strDecision = m_pEdit1489->text();
    // Code compiled for the old decision no longer stands for it.
    target.m_bCompiled = 0;
    target.m_strFunctionName.clear();
}

bool CCustomDlg::TryDecision(int nConditions, bool bFilter)
{
    const DecisionTrial trial = TryDecisionExpression(m_pEdit1489->text(), nConditions, bFilter);
    if (trial.m_bOk)
        return true;
    // The two texts go in through one arg call, so a "%1" or similar inside the error text is not
    // taken for the expression's placeholder.
    ShowConfigMessage(this, LoadResString(IDS_DECISION_SCRIPT_ERROR)
                                .arg(trial.m_nCode)
                                .arg(trial.m_strError, m_pEdit1489->text()));
    m_pEdit1489->setFocus();
    return false;
}

void CCustomDlg::accept()
{
    if (!m_pRule && !m_pFilter)
    {
        QDialog::accept();
        return;
    }
    // The trial needs the number of conditions that would be stored, and the scratch filter yields
    // it while the target is still untouched.
    CBOMFilter scratch;
    WriteConditions(scratch);
    const int nConditions = static_cast<int>(scratch.m_conditions.size());
    if (!m_pRule)
    {
        if (!TryDecision(nConditions, true))
            return;
        WriteConditions(*m_pFilter);
        QDialog::accept();
        return;
    }
    if (!m_pOwner)
    {
        QDialog::accept();
        return;
    }
    const QString strName = m_pEdit1134->text();
    if (strName.isEmpty())
    {
        ShowConfigMessage(this, UiText(40034, QStringLiteral("名称不能为空")));
        return;
    }
    const QStringList names = m_pOwner->RuleNames();
    const int nSelected = m_pOwner->SelectedRule();
    for (int i = 0; i < names.size(); ++i)
    {
        // When editing, the rule's own row is skipped so that its unchanged name passes; a new
        // rule is compared with every row, since the selected one is another rule.
        if ((m_bNewRule || i != nSelected) && names[i].compare(strName, Qt::CaseInsensitive) == 0)
        {
            ShowConfigMessage(
                this, UiText(40030, QStringLiteral("%s  已经存在")).replace(QStringLiteral("%s"), strName));
            return;
        }
    }
    // Last check before the first write, so a refusal leaves the rule as it was and the dialog
    // open.
    if (!TryDecision(nConditions, false))
        return;
    m_pRule->m_strText = strName;
    WriteConditions(*m_pRule);
    QDialog::accept();
}
