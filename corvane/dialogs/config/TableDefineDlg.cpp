/*
 * Lets the user edit one table definition and writes it back in one go on confirmation. The
 * constructor builds empty controls; the first show runs InitDialog, which picks the
 * configuration, takes working copies of the filter and the rules and fills the controls. Pick
 * buttons open a menu built from the string lists, and the chosen entry is merged into the edit
 * that m_nPickTarget names. Rule commands change m_rules and the list widget together, because a
 * list row doubles as the index into m_rules. accept() checks sum columns, name and duplicates in
 * that order before it touches the definition.
 */
#include "corvane/dialogs/config/TableDefineDlg.h"

#include "corvane/dialogs/config/ConfigPageOwner.h"
#include "corvane/dialogs/config/CustomDlg.h"
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

namespace
{
QPushButton* PickButton(QWidget* pParent)
{
    auto* pButton = new QPushButton(QStringLiteral("<<"), pParent);
    pButton->setMaximumWidth(40);
    return pButton;
}

// A definition name names its file: no separators, no parent reference, no control characters.
bool IsAcceptableDefineName(const QString& strName)
{
    return CBOMConfig::IsSafeDefineName(strName) && !strName.contains(QLatin1String(".."));
}
} // namespace

// Reads nothing from pDefine or pOwner beyond storing the pointers; the controls stay empty until
// InitDialog runs. Both pointers may be null, which InitDialog, SettingsOwner and accept() test
// for.
CTableDefineDlg::CTableDefineDlg(CBomDefine* pDefine, CBomDefineListOwner* pOwner, bool bNewDefine,
                                 QWidget* pParent)
    : QDialog(pParent), m_pDefine(pDefine), m_pOwner(pOwner), m_bNewDefine(bNewDefine ? 1 : 0)
{
    setWindowTitle(QStringLiteral("汇总表定义"));
    auto* pLayout = new QGridLayout(this);
    m_pEdit1118 = new QLineEdit(this);
    m_pCombo1456 = new QComboBox(this);
    m_pCombo1456->setEditable(true);
    m_pButton1120 = new QPushButton(QStringLiteral("过滤..."), this);
    pLayout->addWidget(new QLabel(QStringLiteral("表名称:"), this), 0, 0);
    pLayout->addWidget(m_pEdit1118, 0, 1, 1, 2);
    pLayout->addWidget(new QLabel(QStringLiteral("信息来源:"), this), 1, 0);
    pLayout->addWidget(m_pCombo1456, 1, 1);
    pLayout->addWidget(m_pButton1120, 1, 2);

    auto* pClassify = new QGroupBox(QStringLiteral("分类汇总"), this);
    auto* pClassifyLayout = new QGridLayout(pClassify);
    m_pRadio1121 = new QRadioButton(QStringLiteral("按字段内容分类"), pClassify);
    m_pRadio1122 = new QRadioButton(QStringLiteral("自定义分类"), pClassify);
    m_pLabel1490 = new QLabel(QStringLiteral("字段名:"), pClassify);
    m_pEdit1461 = new QLineEdit(pClassify);
    m_pButton417 = PickButton(pClassify);
    m_pList1124 = new QListWidget(pClassify);
    pClassifyLayout->addWidget(m_pRadio1121, 0, 0, 1, 3);
    pClassifyLayout->addWidget(m_pLabel1490, 1, 0);
    pClassifyLayout->addWidget(m_pEdit1461, 1, 1);
    pClassifyLayout->addWidget(m_pButton417, 1, 2);
    pClassifyLayout->addWidget(m_pRadio1122, 2, 0, 1, 3);
    pClassifyLayout->addWidget(m_pList1124, 3, 0, 4, 2);
    // The order is fixed by the connects below and by EnableRuleButtons, which treats index 0 as
    // the one button that works without a selected rule.
    const char* const ruleTexts[4] = {"新建", "修改", "重命名", "删除"};
    for (int i = 0; i < 4; ++i)
    {
        m_ruleButtons[static_cast<size_t>(i)] = new QPushButton(QString::fromUtf8(ruleTexts[i]), pClassify);
        pClassifyLayout->addWidget(m_ruleButtons[static_cast<size_t>(i)], 3 + i, 2);
    }
    pLayout->addWidget(pClassify, 2, 0, 1, 3);

    auto* pDisplay = new QGroupBox(QStringLiteral("汇总表显示字段"), this);
    auto* pDisplayLayout = new QHBoxLayout(pDisplay);
    m_pEdit1129 = new QLineEdit(pDisplay);
    m_pButton425 = PickButton(pDisplay);
    pDisplayLayout->addWidget(m_pEdit1129);
    pDisplayLayout->addWidget(m_pButton425);
    pLayout->addWidget(pDisplay, 3, 0, 1, 3);

    auto* pSums = new QGroupBox(QStringLiteral("汇总表达式"), this);
    auto* pSumLayout = new QGridLayout(pSums);
    for (int k = 0; k < 5; ++k)
    {
        m_sumEdits[static_cast<size_t>(k)] = new QLineEdit(pSums);
        m_sumButtons[static_cast<size_t>(k)] = PickButton(pSums);
        pSumLayout->addWidget(new QLabel(QStringLiteral("Sum%1:").arg(k + 1), pSums), k, 0);
        pSumLayout->addWidget(m_sumEdits[static_cast<size_t>(k)], k, 1);
        pSumLayout->addWidget(m_sumButtons[static_cast<size_t>(k)], k, 2);
        // k is captured by value, since the loop variable is gone when the button is clicked.
        // Targets run from eSum1 + 0 = 1 to eSum1 + 4 = 5, just below eDisplayFields = 6, so a
        // sixth sum box would collide with that value.
        connect(m_sumButtons[static_cast<size_t>(k)], &QPushButton::clicked, this,
                [this, k]() { ShowPickMenu(eSum1 + k, m_sumButtons[static_cast<size_t>(k)]); });
    }
    pLayout->addWidget(pSums, 4, 0, 1, 3);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pButtons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    pButtons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    pLayout->addWidget(pButtons, 5, 0, 1, 3);

    connect(pButtons, &QDialogButtonBox::accepted, this, &CTableDefineDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CTableDefineDlg::reject);
    connect(m_pButton1120, &QPushButton::clicked, this, &CTableDefineDlg::OnFilter);
    // clicked is raised by the user and not by setChecked(), so InitDialog has to call
    // OnClassifyModeChanged itself after setting the radios.
    connect(m_pRadio1121, &QRadioButton::clicked, this, &CTableDefineDlg::OnClassifyModeChanged);
    connect(m_pRadio1122, &QRadioButton::clicked, this, &CTableDefineDlg::OnClassifyModeChanged);
    connect(m_ruleButtons[0], &QPushButton::clicked, this, &CTableDefineDlg::OnNewRule);
    connect(m_ruleButtons[1], &QPushButton::clicked, this, &CTableDefineDlg::OnEditRule);
    connect(m_ruleButtons[2], &QPushButton::clicked, this, &CTableDefineDlg::OnRenameRule);
    connect(m_ruleButtons[3], &QPushButton::clicked, this, &CTableDefineDlg::OnDeleteRule);
    connect(m_pList1124, &QListWidget::currentRowChanged, this, &CTableDefineDlg::EnableRuleButtons);
    connect(m_pButton417, &QPushButton::clicked, this,
            [this]() { ShowPickMenu(eClassifyField, m_pButton417); });
    connect(m_pButton425, &QPushButton::clicked, this,
            [this]() { ShowPickMenu(eDisplayFields, m_pButton425); });
    // The combo is editable, so this also fires for each typed character and not just for a choice
    // from the list.
    connect(m_pCombo1456, &QComboBox::currentTextChanged, this, &CTableDefineDlg::OnSourceChanged);
}

CConfigPageOwner* CTableDefineDlg::SettingsOwner() const
{
    return m_pOwner ? m_pOwner->GetSettingsOwner() : nullptr;
}

void CTableDefineDlg::showEvent(QShowEvent* pEvent)
{
    // Loading before the base handler means the controls are filled by the time the dialog
    // appears. This runs at each show; the flag in InitDialog makes later calls do nothing.
    InitDialog();
    QDialog::showEvent(pEvent);
}

void CTableDefineDlg::InitDialog()
{
    // A second run would add the sources and rules to their lists again and replace the user's
    // edits with the stored values.
    if (m_bInitialised || !m_pDefine)
        return;
    m_bInitialised = true;
    m_strSetName = m_pOwner ? m_pOwner->GetSetName() : QString();
    CConfigPageOwner* pSettings = SettingsOwner();
    // Without a set name or a settings dialog behind the list, the configuration comes from the
    // user preferences; otherwise the one belonging to that settings dialog is loaded.
    if (m_strSetName.isEmpty() || !pSettings)
        m_config = MainUserPreference::m_cInforKestrinConfig;
    else
        LoadInforKestrinConfigFor(pSettings, m_config);

    // Working copies: the filter and rule dialogs change these, and the definition receives them
    // in accept(), so cancelling leaves it as it was.
    m_filter = m_pDefine->m_filter;
    m_rules = m_pDefine->m_userClassifyDefines;
    m_pEdit1118->setText(m_pDefine->m_strName);

    // Adding the first item makes it current and would call OnSourceChanged while the list is
    // still being filled. With the signal held back until this function returns,
    // m_strCurrentSource and the pick lists are set once, below.
    const QSignalBlocker blocker(m_pCombo1456);
    int nSelected = -1;
    for (int i = 0; i < m_config.GetTableConfigsCount(); ++i)
    {
        const CInforTableConfig& table = m_config.GetTableConfigAt(i);
        // BuildPickLists applies the same test. Keep the two alike, or a source could be offered
        // here whose fields are not found there.
        if (table.m_nFlag == 1)
            continue;
        m_pCombo1456->addItem(table.m_strName);
        // The stored name needs to be just the beginning of a table name, in any letter case, and
        // the first hit wins: "part" selects "PartList" even if "Parts" follows. An empty stored
        // name is ruled out first because every string starts with it.
        if (nSelected < 0 && !m_pDefine->m_strDetailSourceName.isEmpty() &&
            table.m_strName.startsWith(m_pDefine->m_strDetailSourceName, Qt::CaseInsensitive))
            nSelected = m_pCombo1456->count() - 1;
    }
    // With no match the first source is taken, and accept() will then store that one. Index -1
    // covers a configuration that offers no source at all.
    m_pCombo1456->setCurrentIndex(nSelected >= 0 ? nSelected : (m_pCombo1456->count() > 0 ? 0 : -1));
    m_strCurrentSource = m_pCombo1456->currentText();
    BuildPickLists();

    m_pEdit1461->setText(m_pDefine->m_strClassifyField);
    // Both radios share a parent and so exclude each other. Any mode other than 1 counts as
    // classification by field.
    m_pRadio1122->setChecked(m_pDefine->m_nSubClassifyMode == 1);
    m_pRadio1121->setChecked(m_pDefine->m_nSubClassifyMode != 1);
    // Items go in by rule order, which establishes that row n shows m_rules[n]; the rule commands
    // below depend on it.
    for (const CUserClassifyDefine& rule : m_rules)
        m_pList1124->addItem(rule.m_strText);
    if (m_pList1124->count() > 0)
        m_pList1124->setCurrentRow(0);
    OnClassifyModeChanged();

    size_t nSum = 0;
    for (const CSumExpressionDefine& sum : m_pDefine->m_sumExpressionDefines)
    {
        // Empty expressions are passed over without using up a box, so stored "A", "", "B" fill
        // Sum1 and Sum2. The size test ends the filling after the fifth box.
        if (nSum < m_sumEdits.size() && !sum.m_strExpression.isEmpty())
            m_sumEdits[nSum++]->setText(sum.m_strExpression);
    }
    m_pEdit1129->setText(m_pDefine->m_strTableFields);
}

// Refreshes the lists from which the next pick menu is built. Only m_sourceFields depends on the
// current source; the other three come out the same at each call.
void CTableDefineDlg::BuildPickLists()
{
    m_sourceFields.clear();
    for (int i = 0; i < m_config.GetTableConfigsCount(); ++i)
    {
        const CInforTableConfig& table = m_config.GetTableConfigAt(i);
        // The name must match exactly here. Text typed into the combo that names no listed table
        // therefore leaves m_sourceFields empty, and the user-field submenu has no entries.
        if (table.m_nFlag == 1 || table.m_strName != m_strCurrentSource)
            continue;
        for (const CInforField& field : table.m_fields)
        {
            // System fields have a submenu of their own, so they are kept out of the user fields.
            if (!IsSysField(field.m_strName))
                m_sourceFields.append(field.m_strName);
        }
        break;
    }
    m_systemFields = SystemFieldEntries();
    m_summaryColumns = {QStringLiteral("-Type-"), QStringLiteral("-Sum1-"), QStringLiteral("-Sum2-"),
                        QStringLiteral("-Sum3-"), QStringLiteral("-Sum4-"), QStringLiteral("-Sum5-")};
    m_operators = {QStringLiteral("+"),  QStringLiteral("-"),   QStringLiteral("*"), QStringLiteral("/"),
                   QStringLiteral("\\"), QStringLiteral("Mod"), QStringLiteral("^")};
}

void CTableDefineDlg::OnSourceChanged()
{
    const QString strText = m_pCombo1456->currentText();
    // Menus are built anew at each click, so replacing the lists is enough and no open menu has to
    // be updated.
    if (strText == m_strCurrentSource)
        return;
    m_strCurrentSource = strText;
    BuildPickLists();
}

// Switches between the field controls and the rule list. The inactive side is disabled but not
// cleared, so its content survives a change of mode and is still saved.
void CTableDefineDlg::OnClassifyModeChanged()
{
    const bool bCustom = m_pRadio1122->isChecked();
    m_pLabel1490->setEnabled(!bCustom);
    m_pEdit1461->setEnabled(!bCustom);
    m_pButton417->setEnabled(!bCustom);
    m_pList1124->setEnabled(bCustom);
    m_ruleButtons[0]->setEnabled(bCustom);
    EnableRuleButtons();
}

// Starts at index 1 because a new rule needs no selection, while editing, renaming and deleting
// do. Being connected to currentRowChanged, it also runs whenever the selection moves.
void CTableDefineDlg::EnableRuleButtons()
{
    const bool bEnable = m_pRadio1122->isChecked() && m_pList1124->currentRow() >= 0;
    for (size_t i = 1; i < m_ruleButtons.size(); ++i)
        m_ruleButtons[i]->setEnabled(bEnable);
}

// Numbers outside the classify field and the five sums end at the display edit, so a result is
// returned for any nTarget. Target 3, for instance, gives m_sumEdits[2].
QLineEdit* CTableDefineDlg::TargetEdit(int nTarget) const
{
    if (nTarget == eClassifyField)
        return m_pEdit1461;
    if (nTarget >= eSum1 && nTarget < eSum1 + 5)
        return m_sumEdits[static_cast<size_t>(nTarget - eSum1)];
    return m_pEdit1129;
}

QMenu* CTableDefineDlg::BuildPickMenu(int nTarget)
{
    // The actions do not carry their target; OnPickAction reads it from here. Building a menu for
    // another target therefore redirects picks from a menu built earlier.
    m_nPickTarget = nTarget;
    const bool bSum = nTarget >= eSum1 && nTarget < eSum1 + 5;
    auto* pMenu = new QMenu(this);
    pMenu->setTitle(nTarget == eClassifyField ? QStringLiteral("汇总配置字段按钮菜单")
                    : bSum                    ? QStringLiteral("汇总配置表达式按钮菜单")
                                              : QStringLiteral("汇总配置显示按钮菜单"));
    auto addSubmenu = [this, pMenu](const QString& strTitle, PickKind kind, const QStringList& entries)
    {
        QMenu* pSub = pMenu->addMenu(strTitle);
        for (const QString& strEntry : entries)
        {
            QAction* pAction = pSub->addAction(strEntry);
            // OnPickAction expects exactly these two strings in this order: the kind as a decimal
            // number, then the entry.
            pAction->setData(QStringList{QString::number(static_cast<int>(kind)), strEntry});
        }
        // Connected per submenu and not on pMenu as well: QMenu raises triggered for the menus
        // above too, and a pick would then be applied twice.
        connect(pSub, &QMenu::triggered, this, &CTableDefineDlg::OnPickAction);
    };
    addSubmenu(QStringLiteral("用户字段(&U)"), PickKind::eSourceField, m_sourceFields);
    addSubmenu(QStringLiteral("系统字段(&S)"), PickKind::eSystemField, m_systemFields);
    // Operators make sense just inside a sum expression, and the summary columns are offered for
    // the display fields alone.
    if (bSum)
        addSubmenu(QStringLiteral("VBA算符(&O)"), PickKind::eOperator, m_operators);
    if (nTarget == eDisplayFields)
        addSubmenu(QStringLiteral("汇总字段(&B)"), PickKind::eSummaryColumn, m_summaryColumns);
    return pMenu;
}

void CTableDefineDlg::ShowPickMenu(int nTarget, QPushButton* pButton)
{
    QMenu* pMenu = BuildPickMenu(nTarget);
    // popup() returns before anything is chosen, so the menu cannot be deleted here; it has to
    // remove itself, or each click would leave one behind as a child of the dialog.
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->popup(pButton->mapToGlobal(pButton->rect().topRight()));
}

void CTableDefineDlg::OnPickAction(QAction* pAction)
{
    const QStringList data = pAction->data().toStringList();
    if (data.size() != 2)
        return;
    QLineEdit* pEdit = TargetEdit(m_nPickTarget);
    QString strText = pEdit->text();
    // ApplyPick works on a copy of the text and the edit is rewritten only when it returns true,
    // so a refused pick leaves the edit and its cursor alone.
    if (ApplyPick(strText, m_nPickTarget, static_cast<PickKind>(data[0].toInt()), data[1]))
        pEdit->setText(strText);
}

void CTableDefineDlg::OnFilter()
{
    CCustomDlg dialog(this, this);
    // The dialog works on m_filter, not on the definition's own filter, so its result is not
    // needed here: accept() decides whether the filter is kept.
    dialog.m_pFilter = &m_filter;
    dialog.m_strCaption = UiText(40035, QStringLiteral("过滤条件"));
    dialog.m_strNameLabel = UiText(40036, QStringLiteral("过滤器名称"));
    dialog.m_strExpressionLabel = UiText(40037, QStringLiteral("过滤判定表达式"));
    dialog.exec();
}

QStringList CTableDefineDlg::RuleNames() const
{
    QStringList names;
    for (int i = 0; i < m_pList1124->count(); ++i)
        names.append(m_pList1124->item(i)->text());
    return names;
}

int CTableDefineDlg::SelectedRule() const
{
    return m_pList1124->currentRow();
}

void CTableDefineDlg::OnNewRule()
{
    CUserClassifyDefine rule;
    CCustomDlg dialog(this, this);
    dialog.m_pRule = &rule;
    dialog.m_bNewRule = 1;
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The rule is built in a local and joins the vector and the list only after confirmation, so a
    // cancelled dialog leaves no trace. Both grow at the end, which keeps rows and indexes
    // aligned.
    m_rules.push_back(rule);
    m_pList1124->addItem(rule.m_strText);
    m_pList1124->setCurrentRow(m_pList1124->count() - 1);
    EnableRuleButtons();
}

void CTableDefineDlg::OnEditRule()
{
    const int nRow = SelectedRule();
    if (nRow < 0 || static_cast<size_t>(nRow) >= m_rules.size())
        return;
    CCustomDlg dialog(this, this);
    // The pointer refers to an element inside the vector, so m_rules must not grow or shrink while
    // the dialog is open.
    dialog.m_pRule = &m_rules[static_cast<size_t>(nRow)];
    dialog.m_bNewRule = 0;
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_pList1124->item(nRow)->setText(m_rules[static_cast<size_t>(nRow)].m_strText);
    m_pList1124->setCurrentRow(nRow);
}

void CTableDefineDlg::OnRenameRule()
{
    const int nRow = SelectedRule();
    if (nRow < 0)
        return;
    bool bOk = false;
    const QString strName =
        QInputDialog::getText(this, windowTitle(), UiText(40029, QStringLiteral("输入新的配置名")),
                              QLineEdit::Normal, m_pList1124->item(nRow)->text(), &bOk);
    if (bOk)
        RenameRule(nRow, strName);
}

// Compares in any letter case but skips the row itself, so "abc" can become "ABC" while a second
// "Abc" is refused. A row out of range returns false without a message. The list text and the rule
// text are changed together.
bool CTableDefineDlg::RenameRule(int nRow, const QString& strNewName)
{
    if (nRow < 0 || static_cast<size_t>(nRow) >= m_rules.size())
        return false;
    for (int i = 0; i < m_pList1124->count(); ++i)
    {
        if (i != nRow && m_pList1124->item(i)->text().compare(strNewName, Qt::CaseInsensitive) == 0)
        {
            ShowConfigMessage(
                this,
                UiText(40030, QStringLiteral("%s  已经存在")).replace(QStringLiteral("%s"), strNewName));
            return false;
        }
    }
    m_pList1124->item(nRow)->setText(strNewName);
    m_rules[static_cast<size_t>(nRow)].m_strText = strNewName;
    m_pList1124->setCurrentRow(nRow);
    return true;
}

void CTableDefineDlg::OnDeleteRule()
{
    DeleteRule(SelectedRule());
}

// Returns false for a row out of range as well as for a cancelled question. The list item and the
// rule are removed as a pair, as the row is the index of both.
bool CTableDefineDlg::DeleteRule(int nRow)
{
    if (nRow < 0 || static_cast<size_t>(nRow) >= m_rules.size())
        return false;
    QString strQuestion = CResourceString(40028, QString()).Text();
    if (strQuestion.isEmpty())
        strQuestion = QStringLiteral("确定要删除 %s 配置吗？注：此选项不可恢复！");
    strQuestion.replace(QStringLiteral("%s"), m_pList1124->item(nRow)->text());
    if (ShowConfigMessage(this, strQuestion, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return false;
    // takeItem() hands the item over to the caller, hence the delete. It can raise
    // currentRowChanged before the rule is erased, which works because EnableRuleButtons looks at
    // the list alone.
    delete m_pList1124->takeItem(nRow);
    m_rules.erase(m_rules.begin() + nRow);
    // The selection moves to the entry above: deleting row 2 selects row 1, and deleting row 0
    // selects the new row 0.
    if (m_pList1124->count() > 0)
        m_pList1124->setCurrentRow(nRow > 0 ? nRow - 1 : 0);
    EnableRuleButtons();
    return true;
}

// Each refused check returns without closing, and the definition is written after the last one has
// passed, so it is never left half changed.
void CTableDefineDlg::accept()
{
    if (!m_pDefine || !m_pOwner)
    {
        QDialog::accept();
        return;
    }
    SumBoxes sums;
    for (size_t k = 0; k < sums.size(); ++k)
        sums[k] = m_sumEdits[k]->text();
    const QStringList unmatched = UnmatchedSumColumns(m_pEdit1129->text(), sums);
    if (!unmatched.isEmpty())
    {
        const QString strQuestion =
            UiText(40712, QStringLiteral("汇总表显示字段中%s没有匹配的汇总表达式，是否需要系统自动匹配？"))
                .replace(QStringLiteral("%s"), unmatched.join(QLatin1Char(',')));
        if (ShowConfigMessage(this, strQuestion, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok)
        {
            // The completed text is put into the edit and the dialog stays open, so the user sees
            // it and confirms again. Choosing Cancel in the question goes on with the columns
            // unmatched.
            m_pEdit1129->setText(AutoMatchSumColumns(m_pEdit1129->text(), sums));
            return;
        }
    }

    const QString strName = m_pEdit1118->text();
    if (strName.isEmpty())
    {
        ShowConfigMessage(this, UiText(40034, QStringLiteral("名称不能为空")));
        return;
    }
    if (!IsAcceptableDefineName(strName))
    {
        ShowConfigMessage(this, LoadResString(IDS_NAME_NOT_ALLOWED).arg(strName));
        return;
    }
    const QStringList names = m_pOwner->GetDefineNames();
    const int nSelected = m_pOwner->GetSelectedDefine();
    for (int i = 0; i < names.size(); ++i)
    {
        // An existing definition may keep its own name, so its list entry is skipped. With names
        // {"A", "B"} and entry 1 being edited, "b" passes and "a" is refused; for a new definition
        // both are refused.
        if ((m_bNewDefine || i != nSelected) && names[i].compare(strName, Qt::CaseInsensitive) == 0)
        {
            ShowConfigMessage(
                this, UiText(40030, QStringLiteral("%s  已经存在")).replace(QStringLiteral("%s"), strName));
            return;
        }
    }

    CBomDefine& define = *m_pDefine;
    define.m_strName = strName;
    define.m_strDetailSourceName = m_pCombo1456->currentText();
    define.m_strClassifyField = m_pEdit1461->text();
    // The mode just records which side is in force. The classify field and the rules are both
    // stored whatever the mode is, so switching back later finds them again.
    define.m_nSubClassifyMode = m_pRadio1121->isChecked() ? 0 : 1;
    define.m_filter = m_filter;
    define.m_userClassifyDefines = m_rules;
    define.m_strTableFields = m_pEdit1129->text();
    // The expressions are rebuilt from the boxes, and empty boxes add no entry, matching the way
    // InitDialog fills them.
    define.m_sumExpressionDefines.clear();
    for (QLineEdit* pEdit : m_sumEdits)
    {
        if (pEdit->text().isEmpty())
            continue;
        CSumExpressionDefine sum;
        sum.m_strExpression = pEdit->text();
        define.m_sumExpressionDefines.push_back(sum);
    }
    // The scripts prepared for the old content must be prepared again.
    define.m_bCompiled = 0;
    QDialog::accept();
}
