/*
 * Runs the definition dialog and its rule and filter dialog on a definition held by the fixture,
 * which also acts as the list owner that supplies existing names. Data goes from m_define into the
 * controls in InitDialog and comes back only in an accept that passes the checks; until then rules
 * and filter are edited in the dialog's own copies. The rule dialog is built on an open definition
 * dialog, gets its fields and the other rule names from there, and writes to the rule or filter it
 * was given. Tests set controls, call accept, and read the result and the recorded messages.
 */
#include "corvane/dialogs/config/TableDefineDlg.h"
#include "corvane/dialogs/config/CustomDlg.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/script/VbsValue.h"
#include "morrowfen/settings/MainUserPreference.h"

#include "ConfigDialogTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>

namespace
{
class TableDefineDlgTest : public ConfigDialogTest, public CBomDefineListOwner
{
protected:
    void SetUp() override
    {
        ConfigDialogTest::SetUp();
        QStringList parts;
        for (int i = 1; i <= 25; ++i)
            parts.append(QStringLiteral("字段%1").arg(i));
        // Index 2 puts a system field between 字段2 and 字段3. The table now has 26 entries, and the
        // dialog has to leave this one out to arrive at 25 source fields.
        parts.insert(2, QStringLiteral("-FileName-"));
        CInforKestrinConfig& defaults = MainUserPreference::m_cInforKestrinConfig;
        // Added in the order in which the source box shows them. The box offers two of the three:
        // 停用表 is left out, so 标题栏 is entry 0 and 明细栏 entry 1.
        defaults.AppendTableConfig(MakeTable(QStringLiteral("停用表"), 0x01, {QStringLiteral("甲")}));
        defaults.AppendTableConfig(MakeTable(QStringLiteral("标题栏"), 0x03, {QStringLiteral("图号")}));
        defaults.AppendTableConfig(MakeTable(QStringLiteral("明细栏"), 0x08, parts));
        m_define.m_strDetailSourceName = QStringLiteral("明细栏");
    }

    QString GetSetName() const override { return QString(); }
    // With no settings owner, the dialog takes its tables from the defaults filled in SetUp.
    CConfigPageOwner* GetSettingsOwner() const override { return nullptr; }
    QStringList GetDefineNames() const override { return m_defineNames; }
    // Points to the definition's own entry in the name list. An existing definition may keep that
    // name, while a new one may not use it.
    int GetSelectedDefine() const override { return m_nSelected; }

    std::unique_ptr<CTableDefineDlg> MakeDialog(bool bNew)
    {
        auto pDialog = std::make_unique<CTableDefineDlg>(&m_define, this, bNew);
        // Has to be called by hand because the dialog is not executed. It reads the definition, so
        // a test fills m_define before it comes here.
        pDialog->InitDialog();
        return pDialog;
    }

    // Picks the entry of the submenu (by title) into the target's box.
    static bool Pick(CTableDefineDlg& dialog, int nTarget, const QString& strSubmenu, const QString& strEntry)
    {
        std::unique_ptr<QMenu> pMenu(dialog.BuildPickMenu(nTarget));
        for (QAction* pSubAction : pMenu->actions())
        {
            if (!pSubAction->menu() || pSubAction->text() != strSubmenu)
                continue;
            for (QAction* pAction : pSubAction->menu()->actions())
            {
                if (pAction->text() == strEntry)
                {
                    // The handler runs at once, while the menu still lives. True means that the
                    // entry was found, not that the text changed: picking a duplicate or a leading
                    // operator also returns true.
                    pAction->trigger();
                    return true;
                }
            }
        }
        return false;
    }

    CBomDefine m_define{QStringLiteral("零件汇总")};
    QStringList m_defineNames = {QStringLiteral("零件汇总"), QStringLiteral("标准件")};
    int m_nSelected = 0;
};

TEST_F(TableDefineDlgTest, OpeningFillsTheControlsFromTheDefinition)
{
    // This is not the full name of a table. The dialog still settles on 明细栏, which is entry 1, so
    // it does not just fall back to the first.
    m_define.m_strDetailSourceName = QStringLiteral("明细");
    m_define.m_nSubClassifyMode = 1;
    m_define.m_strClassifyField = QStringLiteral("[字段1]");
    m_define.m_userClassifyDefines = {CUserClassifyDefine(QStringLiteral("钢件")),
                                      CUserClassifyDefine(QStringLiteral("铜件"))};
    // The first expression stays empty. Opening closes such gaps, so elements 1 and 2 appear in
    // boxes 0 and 1, and box 2 is blank.
    m_define.m_sumExpressionDefines.resize(3);
    m_define.m_sumExpressionDefines[1].m_strExpression = QStringLiteral("[字段2]*2");
    m_define.m_sumExpressionDefines[2].m_strExpression = QStringLiteral("[字段3]");
    m_define.m_strTableFields = QStringLiteral("[名称/字段1],[Sum1/-Sum1-]");
    auto pDialog = MakeDialog(false);
    EXPECT_EQ(pDialog->windowTitle(), QStringLiteral("汇总表定义"));
    EXPECT_EQ(pDialog->m_pEdit1118->text(), QStringLiteral("零件汇总"));
    ASSERT_EQ(pDialog->m_pCombo1456->count(), 2);
    EXPECT_EQ(pDialog->m_pCombo1456->currentText(), QStringLiteral("明细栏"));
    EXPECT_EQ(pDialog->m_sourceFields.size(), 25);
    EXPECT_FALSE(pDialog->m_sourceFields.contains(QStringLiteral("-FileName-")));
    // Mode 1 classifies by rules, so the rule list and its buttons are live and the field box is
    // off. The click on the other radio button below turns this round.
    EXPECT_TRUE(pDialog->m_pRadio1122->isChecked());
    EXPECT_FALSE(pDialog->m_pEdit1461->isEnabled());
    EXPECT_TRUE(pDialog->m_ruleButtons[2]->isEnabled());
    EXPECT_EQ(pDialog->m_pList1124->count(), 2);
    EXPECT_EQ(pDialog->m_pList1124->currentRow(), 0);
    EXPECT_EQ(pDialog->m_sumEdits[0]->text(), QStringLiteral("[字段2]*2"));
    EXPECT_EQ(pDialog->m_sumEdits[1]->text(), QStringLiteral("[字段3]"));
    EXPECT_TRUE(pDialog->m_sumEdits[2]->text().isEmpty());
    pDialog->show();
    WriteGrab(pDialog.get(), QStringLiteral("bom_definition_dialog"));

    pDialog->m_pRadio1121->click();
    EXPECT_TRUE(pDialog->m_pEdit1461->isEnabled());
    EXPECT_FALSE(pDialog->m_pList1124->isEnabled());
    EXPECT_FALSE(pDialog->m_ruleButtons[1]->isEnabled());

    // Changing the source rebuilds the field list from the chosen table, which leaves just 图号.
    pDialog->m_pCombo1456->setCurrentIndex(0);
    EXPECT_EQ(pDialog->CurrentSource(), QStringLiteral("标题栏"));
    EXPECT_EQ(pDialog->m_sourceFields, QStringList{QStringLiteral("图号")});
}

TEST_F(TableDefineDlgTest, PickMenusInsertEveryEntryOfTheirLists)
{
    auto pDialog = MakeDialog(true);
    std::unique_ptr<QMenu> pMenu(pDialog->BuildPickMenu(CTableDefineDlg::eDisplayFields));
    QStringList titles;
    for (QAction* pAction : pMenu->actions())
        titles.append(pAction->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("用户字段(&U)"), QStringLiteral("系统字段(&S)"),
                                   QStringLiteral("汇总字段(&B)")}));
    EXPECT_EQ(pMenu->actions()[0]->menu()->actions().size(), 25);

    // The entries past the twentieth insert their own field.
    for (int i : {21, 25, 1})
        EXPECT_TRUE(Pick(*pDialog, CTableDefineDlg::eClassifyField, QStringLiteral("用户字段(&U)"),
                         QStringLiteral("字段%1").arg(i)));
    // 字段21 is picked a second time. The menu entry is found, but the box keeps its single
    // reference.
    EXPECT_TRUE(Pick(*pDialog, CTableDefineDlg::eClassifyField, QStringLiteral("用户字段(&U)"),
                     QStringLiteral("字段21")));
    EXPECT_EQ(pDialog->m_pEdit1461->text(), QStringLiteral("[字段21],[字段25],[字段1]"));

    EXPECT_TRUE(Pick(*pDialog, CTableDefineDlg::eDisplayFields, QStringLiteral("汇总字段(&B)"),
                     QStringLiteral("-Sum1-")));
    EXPECT_TRUE(Pick(*pDialog, CTableDefineDlg::eDisplayFields, QStringLiteral("汇总字段(&B)"),
                     QStringLiteral("-Sum1-")));
    EXPECT_TRUE(Pick(*pDialog, CTableDefineDlg::eDisplayFields, QStringLiteral("系统字段(&S)"),
                     QStringLiteral("文件名/-FileName-")));
    EXPECT_EQ(pDialog->m_pEdit1129->text(), QStringLiteral("[Sum1/-Sum1-],[文件名/-FileName-]"));
    // The invoice's identity is offered among the system fields.
    EXPECT_TRUE(Pick(*pDialog, CTableDefineDlg::eDisplayFields, QStringLiteral("系统字段(&S)"),
                     QStringLiteral("发票号码/-InvoiceNumber-")));
    EXPECT_EQ(pDialog->m_pEdit1129->text(),
              QStringLiteral("[Sum1/-Sum1-],[文件名/-FileName-],[发票号码/-InvoiceNumber-]"));

    // An operator cannot come first, so the box stays empty. After a field it is accepted, and the
    // parts are joined with nothing between them, as in [字段22]Mod[字段23].
    EXPECT_TRUE(
        Pick(*pDialog, CTableDefineDlg::eSum1 + 2, QStringLiteral("VBA算符(&O)"), QStringLiteral("*")));
    EXPECT_TRUE(pDialog->m_sumEdits[2]->text().isEmpty());
    EXPECT_TRUE(
        Pick(*pDialog, CTableDefineDlg::eSum1 + 2, QStringLiteral("用户字段(&U)"), QStringLiteral("字段22")));
    EXPECT_TRUE(
        Pick(*pDialog, CTableDefineDlg::eSum1 + 2, QStringLiteral("VBA算符(&O)"), QStringLiteral("Mod")));
    EXPECT_TRUE(
        Pick(*pDialog, CTableDefineDlg::eSum1 + 2, QStringLiteral("用户字段(&U)"), QStringLiteral("字段23")));
    EXPECT_EQ(pDialog->m_sumEdits[2]->text(), QStringLiteral("[字段22]Mod[字段23]"));
    // The classification field's menu has no operators.
    EXPECT_FALSE(
        Pick(*pDialog, CTableDefineDlg::eClassifyField, QStringLiteral("VBA算符(&O)"), QStringLiteral("+")));
}

TEST_F(TableDefineDlgTest, ConfirmingWritesTheDefinition)
{
    // Neither value is changed through the dialog in this test, so both have to come through the
    // write as they are.
    m_define.m_filter.m_strDecision = QStringLiteral("varStatement1");
    m_define.m_strDefaultSortField = QStringLiteral("序号");
    auto pDialog = MakeDialog(false);
    pDialog->m_pEdit1118->setText(QStringLiteral("零件汇总表"));
    pDialog->m_pCombo1456->setCurrentIndex(1);
    pDialog->m_pEdit1461->setText(QStringLiteral("[字段4]"));
    pDialog->m_pEdit1129->setText(QStringLiteral("[名称/字段1],[Sum1/-Sum1-]"));
    pDialog->m_sumEdits[2]->setText(QStringLiteral("[字段2]+1"));
    // Set after the dialog has been filled, so that the 0 at the end can only come from accept.
    m_define.m_bCompiled = 1;

    // A sum column without expression is offered to be matched: the display fields change, nothing else.
    pDialog->accept();
    ASSERT_EQ(m_messages.m_texts.size(), 1);
    EXPECT_EQ(m_messages.m_texts[0],
              QStringLiteral("汇总表显示字段中-Sum1-没有匹配的汇总表达式，是否需要系统自动匹配？"));
    // Only the third box is filled, so -Sum1- has no expression. Matching drops that column and
    // appends the one for the filled box. This accept stops there, with the definition still
    // unchanged, and it takes a second one to write it.
    EXPECT_EQ(pDialog->m_pEdit1129->text(), QStringLiteral("[名称/字段1],[Sum3/-Sum3-]"));
    EXPECT_NE(pDialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_define.m_strName, QStringLiteral("零件汇总"));

    pDialog->accept();
    EXPECT_EQ(pDialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_define.m_strName, QStringLiteral("零件汇总表"));
    EXPECT_EQ(m_define.m_strDetailSourceName, QStringLiteral("明细栏"));
    EXPECT_EQ(m_define.m_strClassifyField, QStringLiteral("[字段4]"));
    EXPECT_EQ(m_define.m_nSubClassifyMode, 0);
    EXPECT_EQ(m_define.m_strTableFields, QStringLiteral("[名称/字段1],[Sum3/-Sum3-]"));
    ASSERT_EQ(m_define.m_sumExpressionDefines.size(), 1u);
    EXPECT_EQ(m_define.m_sumExpressionDefines[0].m_strExpression, QStringLiteral("[字段2]+1"));
    EXPECT_EQ(m_define.m_filter.m_strDecision, QStringLiteral("varStatement1"));
    EXPECT_EQ(m_define.m_strDefaultSortField, QStringLiteral("序号"));
    // The definition has changed, so the flag set before accept may not survive the write.
    EXPECT_EQ(m_define.m_bCompiled, 0);
}

TEST_F(TableDefineDlgTest, NamesAreCheckedBeforeAnythingIsWritten)
{
    // Only a full match with another definition counts, so 标准 passes beside 标准件. With m_bNew false
    // the selected entry is left out of the comparison: 零件汇总 may be kept, but 标准件 is refused.
    // Slashes, backslashes, double dots and control characters are refused as well, while a single
    // dot as in STD.v2 is fine.
    const struct
    {
        bool m_bNew;
        const char* m_pszName;
        bool m_bAccepted;
    } cases[] = {
        {true, "", false},           {true, "标准件", false},   {true, "标准", true},
        {true, "零件汇总", false},   {false, "零件汇总", true}, {false, "零件汇总1", true},
        {false, "标准件", false},    {true, "a/b", false},      {true, "..", false},
        {true, "a..b", false},       {true, "a\\b", false},     {true, "汇总\n表", false},
        {true, "汇总\x01表", false}, {true, "STD.v2", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        // An accepted row can rename m_define. The copy is put back at the end of the row, so that
        // each row starts from the same definition.
        CBomDefine before = m_define;
        auto pDialog = MakeDialog(c.m_bNew);
        pDialog->m_pEdit1118->setText(QString::fromUtf8(c.m_pszName));
        // Messages pile up over the rows, hence the count taken before accept: a refusal adds
        // exactly one and a success none.
        const qsizetype nMessages = m_messages.m_texts.size();
        pDialog->accept();
        EXPECT_EQ(pDialog->result() == QDialog::Accepted, c.m_bAccepted);
        EXPECT_EQ(m_messages.m_texts.size(), nMessages + (c.m_bAccepted ? 0 : 1));
        if (!c.m_bAccepted)
        {
            EXPECT_EQ(m_define.m_strName, before.m_strName);
        }
        m_define = before;
    }
    EXPECT_EQ(m_messages.m_texts[0], QStringLiteral("名称不能为空"));
    EXPECT_EQ(m_messages.m_texts[1], QStringLiteral("标准件  已经存在"));
}

TEST_F(TableDefineDlgTest, RulesAndFilterStandOnlyWhenTheDialogIsConfirmed)
{
    m_define.m_userClassifyDefines = {CUserClassifyDefine(QStringLiteral("钢件")),
                                      CUserClassifyDefine(QStringLiteral("铜件"))};
    m_define.m_nSubClassifyMode = 1;
    {
        auto pDialog = MakeDialog(false);
        pDialog->WorkingFilter().m_strDecision = QStringLiteral("varStatement1");
        // A rule may be renamed to its own name without a message, so the complaint about the next
        // call is message 0.
        EXPECT_TRUE(pDialog->RenameRule(0, QStringLiteral("钢件")));
        EXPECT_FALSE(pDialog->RenameRule(0, QStringLiteral("铜件")));
        EXPECT_EQ(m_messages.m_texts.value(0), QStringLiteral("铜件  已经存在"));
        EXPECT_TRUE(pDialog->RenameRule(1, QStringLiteral("铝件")));
        // The scripted Cancel serves one question. The next delete meets the default answer and
        // goes through.
        m_messages.Answer(QMessageBox::Cancel);
        EXPECT_FALSE(pDialog->DeleteRule(0));
        EXPECT_EQ(m_messages.m_texts.value(1),
                  QStringLiteral("确定要删除 “钢件” 配置吗？注：此选项不可恢复！"));
        EXPECT_TRUE(pDialog->DeleteRule(1));
        // The last row was deleted, so the selection moves up to row 0.
        EXPECT_EQ(pDialog->m_pList1124->currentRow(), 0);
        pDialog->reject();
    }
    // reject drops all of it: the filter decision, the new name 铝件 and the deletion. The second
    // rule is still 铜件.
    EXPECT_TRUE(m_define.m_filter.m_strDecision.isEmpty());
    ASSERT_EQ(m_define.m_userClassifyDefines.size(), 2u);
    EXPECT_EQ(m_define.m_userClassifyDefines[1].m_strText, QStringLiteral("铜件"));

    auto pDialog = MakeDialog(false);
    pDialog->WorkingFilter().m_strDecision = QStringLiteral("varStatement1");
    EXPECT_TRUE(pDialog->DeleteRule(0));
    // The first delete moved 铜件 up to row 0. With the list now empty, the button checked next has
    // no rule to work on.
    EXPECT_TRUE(pDialog->DeleteRule(0));
    EXPECT_FALSE(pDialog->m_ruleButtons[3]->isEnabled());
    pDialog->accept();
    EXPECT_EQ(pDialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_define.m_filter.m_strDecision, QStringLiteral("varStatement1"));
    EXPECT_TRUE(m_define.m_userClassifyDefines.empty());
}

// The rule dialog needs a definition dialog behind it, so these tests reuse that fixture and call
// MakeDialog first.
class CustomDlgTest : public TableDefineDlgTest
{
protected:
    // Fills row i (0-based) with field, operator entry and value.
    static void FillRow(CCustomDlg& dialog, int i, const QString& strField, int nOperator,
                        const QString& strValue)
    {
        // setEditText also takes text that is not in the list, which the tests need for a field
        // that no table has.
        dialog.m_fieldCombos[static_cast<size_t>(i)]->setEditText(strField);
        dialog.m_operatorCombos[static_cast<size_t>(i)]->setCurrentIndex(nOperator);
        dialog.m_valueEdits[static_cast<size_t>(i)]->setText(strValue);
    }
};

TEST_F(CustomDlgTest, ConditionsAreStoredInRowOrderAndShownAgain)
{
    m_define.m_userClassifyDefines = {CUserClassifyDefine(QStringLiteral("钢件"))};
    auto pOwner = MakeDialog(false);
    CUserClassifyDefine rule;
    {
        CCustomDlg dialog(pOwner.get());
        // The target has to be set before InitDialog, which fills the controls from it.
        dialog.m_pRule = &rule;
        dialog.InitDialog();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("自定义分类"));
        EXPECT_EQ(dialog.m_operatorCombos[0]->count(), 7);
        EXPECT_EQ(dialog.m_operatorCombos[0]->itemText(2), QStringLiteral(">"));
        EXPECT_EQ(dialog.m_fieldCombos[0]->count(), 25 + CSharedGlobals::GetSysFieldsCount());
        EXPECT_EQ(dialog.m_fieldCombos[0]->itemText(0), QStringLiteral("[字段1]"));
        EXPECT_EQ(dialog.m_fieldCombos[0]->itemText(25), QStringLiteral("[-FileDate-]"));
        dialog.m_pEdit1134->setText(QStringLiteral("铸件"));
        // Rows 1 and 3 are incomplete, one without a value and the other without a field, and are
        // not stored. Rows 0 and 2 close up to conditions 0 and 1 in the same order.
        FillRow(dialog, 0, QStringLiteral("[字段1]"), 2, QStringLiteral("10"));
        FillRow(dialog, 1, QStringLiteral("[字段2]"), 0, QString());
        FillRow(dialog, 2, QStringLiteral("[材料]"), 1, QStringLiteral("^HT"));
        FillRow(dialog, 3, QString(), 6, QStringLiteral("x"));
        dialog.m_pEdit1489->setText(QStringLiteral("varStatement1 And 条件2"));
        dialog.show();
        WriteGrab(&dialog, QStringLiteral("custom_classification_dialog"));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(rule.m_strText, QStringLiteral("铸件"));
    EXPECT_EQ(rule.m_strDecision, QStringLiteral("varStatement1 And 条件2"));
    ASSERT_EQ(rule.m_conditions.size(), 2u);
    EXPECT_EQ(rule.m_conditions[0].m_strFieldName, QStringLiteral("[字段1]"));
    // The stored type is not the combo index: entry 2, the > sign, is stored as 3.
    EXPECT_EQ(rule.m_conditions[0].m_nJudgeType, 3);
    EXPECT_EQ(rule.m_conditions[0].m_strOperand, QStringLiteral("10"));
    EXPECT_EQ(rule.m_conditions[1].m_strFieldName, QStringLiteral("[材料]"));
    // The regular expression entry is stored as two numbers, type 1 with option 2, and the second
    // dialog has to find the same entry from them.
    EXPECT_EQ(rule.m_conditions[1].m_nJudgeType, 1);
    EXPECT_EQ(rule.m_conditions[1].m_nJudgeOption, 2);

    CCustomDlg again(pOwner.get());
    again.m_pRule = &rule;
    again.m_bNewRule = 0;
    again.InitDialog();
    EXPECT_EQ(again.m_pEdit1134->text(), QStringLiteral("铸件"));
    EXPECT_EQ(again.m_operatorCombos[0]->currentText(), QStringLiteral(">"));
    EXPECT_EQ(again.m_fieldCombos[1]->currentText(), QStringLiteral("[材料]"));
    // [材料] is neither a source nor a system field, so the combo box gets one more entry to show
    // it.
    EXPECT_EQ(again.m_fieldCombos[1]->count(), 25 + CSharedGlobals::GetSysFieldsCount() + 1);
    EXPECT_EQ(again.m_operatorCombos[1]->currentText(), QStringLiteral("<正则表达式>"));
    EXPECT_TRUE(again.m_fieldCombos[2]->currentText().isEmpty());
}

TEST_F(CustomDlgTest, DecisionsThatFailInTheInterpreterAreReportedNotStored)
{
    auto pOwner = MakeDialog(false);
    const struct
    {
        const char* m_pszDecision;
        int m_nCode;
    } cases[] = {
        {"varStatement1 And (", -1},
        {"ClassifyJudge1(varStatement1)", VbsErr::eOutOfStackSpace},
        {"Len(Space(16000000)) + Len(Space(16000000)) + Len(Space(16000000)) + Len(Space(16000000)) + "
         "Len(Space(16000000)) > 0",
         VbsErr::eStepLimit},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszDecision);
        CUserClassifyDefine rule(QStringLiteral("旧"));
        rule.m_strDecision = QStringLiteral("varStatement1");
        CCustomDlg dialog(pOwner.get());
        dialog.m_pRule = &rule;
        dialog.InitDialog();
        dialog.m_pEdit1134->setText(QStringLiteral("新"));
        // The filled row gives the decision one condition to run with. It would also show up in
        // rule.m_conditions if anything were stored before the trial.
        FillRow(dialog, 0, QStringLiteral("[字段1]"), 6, QStringLiteral("1"));
        dialog.m_pEdit1489->setText(QString::fromUtf8(c.m_pszDecision));
        m_messages.m_texts.clear();
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(m_messages.m_texts.size(), 1);
        EXPECT_TRUE(m_messages.m_texts[0].startsWith(QStringLiteral("判定表达式有错误")));
        if (c.m_nCode >= 0)
        {
            EXPECT_TRUE(m_messages.m_texts[0].contains(QStringLiteral("（错误 %1）").arg(c.m_nCode)))
                << m_messages.m_texts[0].toStdString();
        }
        // The trial comes before the write. A bad decision therefore holds back the new name and
        // the conditions too, not just the decision text.
        EXPECT_EQ(rule.m_strText, QStringLiteral("旧"));
        EXPECT_EQ(rule.m_strDecision, QStringLiteral("varStatement1"));
        EXPECT_TRUE(rule.m_conditions.empty());
    }
}

TEST_F(CustomDlgTest, RuleNamesAreCheckedAndTheFilterHasNoName)
{
    m_define.m_userClassifyDefines = {CUserClassifyDefine(QStringLiteral("Steel")),
                                      CUserClassifyDefine(QStringLiteral("铜件"))};
    auto pOwner = MakeDialog(false);
    // STEEL collides with Steel, so rule names are compared without regard to case. With the flag
    // at 0 a rule may keep its own name Steel, but not take 铜件. The rule object starts unnamed, so
    // its own name has to come from the owner's list.
    const struct
    {
        int m_bNew;
        const char* m_pszName;
        bool m_bAccepted;
    } cases[] = {
        {1, "STEEL", false}, {1, "Steel2", true}, {1, "", false}, {0, "Steel", true}, {0, "铜件", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        CUserClassifyDefine rule;
        CCustomDlg dialog(pOwner.get());
        dialog.m_pRule = &rule;
        dialog.m_bNewRule = c.m_bNew;
        dialog.InitDialog();
        dialog.m_pEdit1134->setText(QString::fromUtf8(c.m_pszName));
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.m_bAccepted);
        EXPECT_EQ(rule.m_strText, c.m_bAccepted ? QString::fromUtf8(c.m_pszName) : QString());
    }

    // Refers to the copy inside pOwner, so pOwner has to outlive the filter dialog.
    CBOMFilter& filter = pOwner->WorkingFilter();
    filter.m_strText = QStringLiteral("过滤器");
    CConditionalStatement stored;
    // No field list has this name. It must still be shown, and be stored again unchanged.
    stored.m_strFieldName = QStringLiteral("[外部字段]");
    stored.m_nJudgeType = 2;
    stored.m_strOperand = QStringLiteral("A");
    filter.m_conditions = {stored};
    filter.m_bCompiled = 1;
    CCustomDlg dialog(pOwner.get());
    // Setting m_pFilter in place of m_pRule makes the dialog edit a filter. The captions also have
    // to be in place before InitDialog.
    dialog.m_pFilter = &filter;
    dialog.m_strCaption = QStringLiteral("过滤条件");
    dialog.m_strNameLabel = QStringLiteral("过滤器名称");
    dialog.m_strExpressionLabel = QStringLiteral("过滤判定表达式");
    dialog.InitDialog();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("过滤条件"));
    EXPECT_EQ(dialog.m_pLabel1488->text(), QStringLiteral("过滤判定表达式"));
    EXPECT_TRUE(dialog.m_pEdit1134->text().isEmpty());
    EXPECT_EQ(dialog.m_fieldCombos[0]->currentText(), QStringLiteral("[外部字段]"));
    EXPECT_EQ(dialog.m_operatorCombos[0]->currentText(), QStringLiteral("="));
    // The name box has no part in a filter: it starts empty although m_strText is set, and what is
    // typed there does not reach the filter.
    dialog.m_pEdit1134->setText(QStringLiteral("不读"));
    dialog.m_pEdit1489->setText(QStringLiteral("Not varStatement1"));
    dialog.show();
    WriteGrab(&dialog, QStringLiteral("filter_dialog"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(filter.m_strText, QStringLiteral("过滤器"));
    EXPECT_EQ(filter.m_strDecision, QStringLiteral("Not varStatement1"));
    EXPECT_EQ(filter.m_bCompiled, 0);
    ASSERT_EQ(filter.m_conditions.size(), 1u);
    EXPECT_EQ(filter.m_conditions[0].m_strFieldName, QStringLiteral("[外部字段]"));
}
} // namespace
