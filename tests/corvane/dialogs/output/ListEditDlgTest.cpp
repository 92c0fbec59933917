/*
 * Tests the list pages for scales and drawing forms, the dialogs wrapped around them, the
 * signature page and the CAD notice. The scale page edits a working list and hands it over on OK,
 * while the form page writes straight into the list it is given. ScaleListTest seeds the static
 * scale list and answers the scale dialog through an edit runner, and FrameListTest owns the form
 * list it passes in. Controls are found by number, and message boxes are recorded and answered by
 * the base fixture, so no test waits for a user.
 */
#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/FrameListDlg.h"
#include "corvane/dialogs/output/ScaleListDlg.h"
#include "corvane/dialogs/output/SignatureDlg.h"
#include "tests/corvane/dialogs/output/DialogTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

namespace
{
using DialogControls::Find;

// Scale lists of a few entries, the scale dialog answered by the test.
class ScaleListTest : public DialogTestBase
{
protected:
    // The base comes first because it reads the preferences from the store; scales seeded before
    // that could be overwritten.
    void SetUp() override
    {
        DialogTestBase::SetUp();
        CProportionList& d = MainUserPreference::m_cProportionList;
        d.m_proportions = {CDrawingProportion(QStringLiteral("1:1"), 1, 1),
                           CDrawingProportion(QStringLiteral("1:2"), 1, 2),
                           CDrawingProportion(QStringLiteral("2:1"), 2, 1)};
    }
    void TearDown() override
    {
        // The runner is static and would outlive the test, answering dialogs in the next one.
        CScaleListEditDlg::SetEditRunner(nullptr);
        DialogTestBase::TearDown();
    }
    // Fills the scale dialog's edits as a user would, then presses OK; stays open on a refusal.
    static void Answer(const char* pszName, const char* pszPaper, const char* pszDrawing)
    {
        // The lambda copies the three pointers, not the texts, so callers must pass strings that
        // live until the last use, such as literals. The runner stays installed for every later
        // add or edit until the next call or TearDown.
        CScaleListEditDlg::SetEditRunner(
            [=](CScaleEditDlg& dlg)
            {
                // The name sits in another control depending on the mode: 1043 when editing, 1042
                // when adding.
                QLineEdit* pName = Find<QLineEdit>(&dlg, dlg.m_nMode == CScaleEditDlg::eEdit ? 1043 : 1042);
                pName->setText(QString::fromUtf8(pszName));
                Find<QLineEdit>(&dlg, 1044)->setText(QString::fromLatin1(pszPaper));
                Find<QLineEdit>(&dlg, 1045)->setText(QString::fromLatin1(pszDrawing));
                // The checks run inside accept(), so after a refusal result() is not Accepted and
                // the page sees that the edit failed.
                dlg.accept();
                return dlg.result();
            });
    }
    // Reads the rows as shown, in list order; Working() gives the page's data behind them.
    QStringList Names(CScaleListEditDlg& page)
    {
        QStringList names;
        for (int i = 0; i < page.List()->count(); ++i)
            names.append(page.List()->item(i)->text());
        return names;
    }
};
} // namespace

// Fills the scale dialog directly, without the runner, over a page whose list holds 1:1, 1:2 and
// 2:1. Names are compared with that list: 1:2 is refused as taken when adding, while 1:1 passes in
// edit mode because it is the entry's own name. The lower bound of a value includes zero, as -1 is
// refused and 0 passes.
TEST_F(ScaleListTest, ScaleDialogRefusesBadScales)
{
    const struct
    {
        const char* pszCase;
        int nMode;
        const char* pszName;
        const char* pszPaper;
        const char* pszDrawing;
        // Null marks a case that must be accepted without a message.
        const char* pszMessage;
    } cases[] = {
        {"empty name", CScaleEditDlg::eAdd, "  ", "1", "1", "请输入此比例的名称!"},
        {"negative value", CScaleEditDlg::eAdd, "x", "-1", "1", "非法的比例值!"},
        {"empty value", CScaleEditDlg::eAdd, "x", "", "1", "非法的比例值!"},
        {"non-numeric value", CScaleEditDlg::eAdd, "x", "1:5", "1", "请输入一个数字！"},
        {"name of another entry", CScaleEditDlg::eAdd, "1:2", "1", "2",
         "1:2为已存在且被引用的比例.请重新输入不同的名称."},
        {"zero passes", CScaleEditDlg::eAdd, "0=1", "0", "1", nullptr},
        {"own name in edit mode passes", CScaleEditDlg::eEdit, "1:1", "1", "1", nullptr},
    };
    CScaleListEditDlg page(nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszCase);
        // The recorder only appends, so it is emptied for each case; otherwise the count of one
        // would fail from the second refusal on.
        m_messages.clear();
        // Row 0 is 1:1, the same entry as m_strName below, so edit mode has a matching row as its
        // own.
        page.List()->setCurrentRow(0);
        CScaleEditDlg dlg;
        dlg.m_nMode = c.nMode;
        dlg.m_pList = page.List();
        dlg.m_strName = QStringLiteral("1:1");
        // Load() comes before the texts are typed, since it fills the controls from the members.
        dlg.Load();
        Find<QLineEdit>(&dlg, c.nMode == CScaleEditDlg::eEdit ? 1043 : 1042)
            ->setText(QString::fromUtf8(c.pszName));
        Find<QLineEdit>(&dlg, 1044)->setText(QString::fromLatin1(c.pszPaper));
        Find<QLineEdit>(&dlg, 1045)->setText(QString::fromLatin1(c.pszDrawing));
        dlg.accept();
        if (c.pszMessage)
        {
            EXPECT_NE(dlg.result(), QDialog::Accepted);
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0], QString::fromUtf8(c.pszMessage));
        }
        else
        {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_TRUE(m_messages.empty());
        }
    }
}

// Follows one list through every edit: 1:1, 1:2, 2:1 at the start; 1:5 is added after row 1; 1:2
// becomes 1:2.5; that entry moves to the top; and 2:1 is deleted, leaving 1:2.5, 1:1, 1:5.
TEST_F(ScaleListTest, PageEditsItsWorkingListAndStoresOnOk)
{
    CSettingsPageHost host;
    host.m_strSetName = QStringLiteral("机械");
    // Puts the three seeded scales in the set's file before the page opens on that set; the same
    // file is read again after OK.
    MainUserPreference::m_cProportionList.Save(QStringLiteral("机械"));
    CScaleListEditDlg page(&host);
    EXPECT_EQ(Names(page),
              (QStringList{QStringLiteral("1:1"), QStringLiteral("1:2"), QStringLiteral("2:1")}));
    // The description fits 1:1, the first entry, before the test has selected anything.
    EXPECT_EQ(Find<QLabel>(&page, 1040)->text(), QStringLiteral("1图纸单位=1图形单位."));

    Answer("1:5", "1", "5");
    // Row 1 is 1:2, and a new entry goes behind the current one, so 1:5 lands at index 2 and 2:1
    // moves to 3.
    page.List()->setCurrentRow(1);
    page.OnAdd();
    EXPECT_EQ(Names(page)[2], QStringLiteral("1:5"));
    Answer("1:2.5", "1", "2.5");
    // Set again because the edit applies to the current row, which has to be 1:2 and not the new
    // 1:5.
    page.List()->setCurrentRow(1);
    page.OnEdit();
    EXPECT_EQ(Names(page)[1], QStringLiteral("1:2.5"));
    // The description follows the edited values at once, without a new selection.
    EXPECT_EQ(Find<QLabel>(&page, 1040)->text(), QStringLiteral("1图纸单位=2.5图形单位."));
    // True moves the entry up, from row 1 to row 0. Nothing lies above it then, so button 1036
    // goes off.
    page.OnMove(true);
    EXPECT_EQ(Names(page)[0], QStringLiteral("1:2.5"));
    EXPECT_FALSE(Find<QPushButton>(&page, 1036)->isEnabled());

    // With all four entries selected there is no single scale to describe, so the label says that
    // several are chosen, and buttons 1035 and 1037 go off.
    page.List()->selectAll();
    EXPECT_FALSE(Find<QPushButton>(&page, 1035)->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(&page, 1037)->isEnabled());
    EXPECT_EQ(Find<QLabel>(&page, 1040)->text(), QStringLiteral("多种:已选择多个比例!"));

    // Without clearing, the selection of all four would still stand and the delete would take the
    // whole list.
    page.List()->clearSelection();
    // Row 3 is 2:1, pushed to the end by the added 1:5.
    page.List()->item(3)->setSelected(true);
    page.OnDelete();
    ASSERT_EQ(page.Working().size(), 3u);
    page.OnOK();
    const QByteArray stored = ReadSetFile(QStringLiteral("机械"), QStringLiteral("ProportionList.xml"));
    EXPECT_TRUE(stored.contains("1:2.5"));
    EXPECT_TRUE(stored.contains("1:5"));
    // A plain text search is enough, since none of the names left, 1:2.5, 1:1 and 1:5, contains
    // 2:1.
    EXPECT_FALSE(stored.contains("2:1"));
    EXPECT_EQ(MainUserPreference::m_cProportionList.m_proportions.size(), 3u);
}

TEST_F(ScaleListTest, ResetAndDeletingEverything)
{
    CScaleListEditDlg page(nullptr);
    // The message handler reads m_nAnswer when a box is opened, so setting it here decides the
    // next question. No leaves the three seeded scales.
    m_nAnswer = COutputMessage::eAnswerNo;
    page.OnReset();
    EXPECT_EQ(page.List()->count(), 3);
    m_nAnswer = COutputMessage::eAnswerYes;
    page.OnReset();
    CProportionList builtIn;
    builtIn.Initial();
    ASSERT_EQ(page.List()->count(), static_cast<int>(builtIn.m_proportions.size()));
    // Row 5 lies beyond the three seeded entries, so a match there shows built-in scales and not
    // leftovers.
    EXPECT_EQ(page.List()->item(5)->text(), builtIn.m_proportions[5].m_strName);

    page.List()->selectAll();
    page.OnDelete();
    EXPECT_EQ(page.List()->count(), 0);
    // On an empty list button 1038 is off too.
    EXPECT_FALSE(Find<QPushButton>(&page, 1038)->isEnabled());
    page.OnOK();
    // OK on an empty list is allowed, and Result() then gives an empty list.
    EXPECT_TRUE(page.Result().m_proportions.empty());
    // Without a host the defaults stay as they were.
    EXPECT_EQ(MainUserPreference::m_cProportionList.m_proportions.size(), 3u);
}

// With m_bKeepInBundle set, OK writes into the list behind m_pBundleScales. The page opens on the
// task's 1:100 instead of the three default scales, because the host marks a current project and
// points at that task's list.
TEST_F(ScaleListTest, BundleTakesTheScales)
{
    CProportionList bundle;
    CSettingsPageHost host;
    host.m_bKeepInBundle = true;
    // The host holds plain pointers, so both lists must live as long as the page; here they are
    // declared before it and are destroyed after it.
    host.m_pBundleScales = &bundle;
    host.m_bCurrentProject = true;
    CProportionList task;
    task.m_proportions = {CDrawingProportion(QStringLiteral("1:100"), 1, 100)};
    host.m_pTaskScales = &task;
    CScaleListEditDlg page(&host);
    EXPECT_EQ(Names(page), QStringList{QStringLiteral("1:100")});
    page.OnOK();
    ASSERT_EQ(bundle.m_proportions.size(), 1u);
    EXPECT_EQ(bundle.m_proportions[0].m_strName, QStringLiteral("1:100"));
}

TEST_F(ScaleListTest, PicturesWithChineseTexts)
{
    CScaleListEditDlg page(nullptr);
    DialogTest::Grab(page, QStringLiteral("ScaleListEditDlg"));
    CScaleEditDlg edit;
    edit.m_nMode = CScaleEditDlg::eEdit;
    edit.m_strName = QStringLiteral("1:2");
    // Load() carries the members into the controls and the title, so the mode and the name have to
    // be set first.
    edit.Load();
    EXPECT_EQ(edit.windowTitle(), QStringLiteral("编辑比例"));
    DialogTest::Grab(edit, QStringLiteral("ScaleEditDlg"));
    CRenameDlg rename;
    // With no caption given, the dialog falls back to its own title; the second Load() below
    // replaces it with m_strCaption.
    rename.Load();
    EXPECT_EQ(rename.windowTitle(), QStringLiteral("重命名"));
    rename.m_strPrompt = QStringLiteral("新名称：");
    rename.m_strName = QStringLiteral("机械");
    rename.m_strCaption = QStringLiteral("重命名配置");
    rename.Load();
    EXPECT_EQ(rename.windowTitle(), QStringLiteral("重命名配置"));
    DialogTest::Grab(rename, QStringLiteral("RenameDlg"));
    Find<QLineEdit>(&rename, 1089)->setText(QStringLiteral("电气"));
    // accept() copies the edit's text back into m_strName, which is where a caller reads the new
    // name.
    rename.accept();
    EXPECT_EQ(rename.m_strName, QStringLiteral("电气"));
}

namespace
{
// Gives each test two forms, one in millimetres and one in inches. The list belongs to the
// fixture, and the pages built on it change it in place.
class FrameListTest : public DialogTestBase
{
protected:
    void SetUp() override
    {
        DialogTestBase::SetUp();
        // The constructor takes name, width, length, margin and unit, while the table shows name,
        // unit, length and width in columns 0 to 3. So 297 appears in column 2 and 11.25 in column
        // 3.
        m_forms.m_forms = {CPredefineDrawingForm(QStringLiteral("ISO A4"), 210, 297, 25, eMillimeters),
                           CPredefineDrawingForm(QStringLiteral("ANSI B"), 11.25, 17, 1, eInches)};
        m_forms.m_strBasePaperNameForSum = QStringLiteral("ISO A4");
    }
    CPredefineDrawingFormList m_forms;
};
} // namespace

// The page keeps a pointer to m_forms, so each committed cell is checked in the list without
// pressing OK.
TEST_F(FrameListTest, RowsAndEditsReachTheEditedListAtOnce)
{
    CFrameListEditDlg page(&m_forms);
    QTableWidget* pTable = page.Table();
    ASSERT_EQ(pTable->rowCount(), 2);
    EXPECT_EQ(pTable->item(0, 2)->text(), QStringLiteral("297"));
    EXPECT_EQ(pTable->item(1, 3)->text(), QStringLiteral("11.25"));
    EXPECT_EQ(pTable->item(1, 1)->text(), QStringLiteral("英寸"));
    EXPECT_EQ(page.SummaryCombo()->currentText(), QStringLiteral("ISO A4"));

    // New rows go to the top, and a default name already taken gets a number. After two adds the
    // order is 未知1, 未知, ISO A4, ANSI B.
    page.OnAdd();
    page.OnAdd();
    EXPECT_EQ(pTable->item(0, 0)->text(), QStringLiteral("未知1"));
    EXPECT_EQ(pTable->item(1, 0)->text(), QStringLiteral("未知"));
    ASSERT_EQ(m_forms.m_forms.size(), 4u);
    EXPECT_EQ(m_forms.m_forms[0].m_dWidth, 297.0) << "sides ordered, the width not the larger";
    EXPECT_EQ(m_forms.m_forms[0].m_dLength, 420.0);

    // ISO A4 is taken by another row, so the commit returns false, reports the name and leaves the
    // cell as it was.
    EXPECT_FALSE(page.CommitCell(0, 0, QStringLiteral("ISO A4")));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], QStringLiteral("ISO A4为已存在的幅面.请重新输入不同的名称."));
    EXPECT_EQ(pTable->item(0, 0)->text(), QStringLiteral("未知1"));
    // Changing the unit also sets the binding margin to 1.0. The sides are not converted: 420 is
    // still 420 in the next check.
    EXPECT_TRUE(page.CommitCell(0, 1, QStringLiteral("英寸")));
    EXPECT_EQ(m_forms.m_forms[0].m_eUnit, eInches);
    EXPECT_EQ(m_forms.m_forms[0].m_dStaplingMargin, 1.0);
    // A cell typed in the table commits the same way.
    pTable->item(0, 3)->setText(QStringLiteral("500"));
    // The form was 297 by 420 and 500 was typed as its width. The longer side always counts as the
    // length, so 500 becomes the length and the former length 420 the width.
    EXPECT_EQ(m_forms.m_forms[0].m_dLength, 500.0);
    EXPECT_EQ(m_forms.m_forms[0].m_dWidth, 420.0);

    page.SummaryCombo()->setCurrentIndex(page.SummaryCombo()->findText(QStringLiteral("ANSI B")));
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the signal the
    // page waits for is sent by hand.
    Q_EMIT page.SummaryCombo()->activated(page.SummaryCombo()->currentIndex());
    EXPECT_EQ(m_forms.m_strBasePaperNameForSum, QStringLiteral("ANSI B"));
    // OK passes because the four names differ by now.
    EXPECT_TRUE(page.OnOK());
    DialogTest::Grab(page, QStringLiteral("FrameListEditDlg"));
}

// Duplicates that are already in the list do not stop the page from opening; OnOK finds them and
// returns false. Reset asks with OK and Cancel here, unlike the scale page, which asks with Yes
// and No.
TEST_F(FrameListTest, DuplicateNamesAreReportedOnOkAndResetRestoresTheBuiltIns)
{
    m_forms.m_forms = {CPredefineDrawingForm(QStringLiteral("未知"), 210, 297, 25, eMillimeters),
                       CPredefineDrawingForm(QStringLiteral("未知"), 297, 420, 25, eMillimeters)};
    CFrameListEditDlg page(&m_forms);
    EXPECT_FALSE(page.OnOK());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], QStringLiteral("未知为已存在的幅面.请重新输入不同的名称."));
    m_nAnswer = COutputMessage::eAnswerCancel;
    page.OnReset();
    EXPECT_EQ(page.Table()->rowCount(), 2);
    m_nAnswer = COutputMessage::eAnswerOk;
    page.OnReset();
    CPredefineDrawingFormList builtIn;
    builtIn.Initial();
    EXPECT_EQ(page.Table()->rowCount(), static_cast<int>(builtIn.m_forms.size()));
    // The reset reaches the caller's list at once, like a cell edit.
    EXPECT_EQ(m_forms.m_forms.size(), builtIn.m_forms.size());

    // Changes the list behind the page's back. Activating the tab rebuilds the rows only after
    // MarkRefill(), so the table first keeps its old count and then drops to one row.
    m_forms.m_forms.resize(1);
    page.OnTabActivated();
    EXPECT_EQ(page.Table()->rowCount(), static_cast<int>(builtIn.m_forms.size())) << "no refill unmarked";
    page.MarkRefill();
    page.OnTabActivated();
    EXPECT_EQ(page.Table()->rowCount(), 1);
}

TEST_F(DialogTestBase, SignaturePageAndCadNotice)
{
    CSignatureDlg page;
    // A page without any data still shows one row in each table.
    EXPECT_EQ(page.SignatureTable()->rowCount(), 1);
    EXPECT_EQ(page.CountersignTable()->rowCount(), 1);
    EXPECT_EQ(page.SignatureTable()->horizontalHeaderItem(1)->text(), QStringLiteral("左边界位置"));
    DialogTest::Grab(page, QStringLiteral("SignatureDlg"));

    // Each case uses either a button or a key, with 0 for the one not used. m_nResult tells the
    // two accepted answers apart, 1 for the checked drawings and 2 for the current node, which the
    // dialog code alone cannot. Enter gives the same as button 1 and Escape the same as button 2.
    const struct
    {
        const char* pszCase;
        int nButton;
        int nKey;
        int nResult;
        int nCode;
    } cases[] = {
        {"checked drawings", 1, 0, 1, QDialog::Accepted},
        {"current node", 1041, 0, 2, QDialog::Accepted},
        {"cancel", 2, 0, 3, QDialog::Rejected},
        {"Enter", 0, Qt::Key_Return, 1, QDialog::Accepted},
        {"Escape", 0, Qt::Key_Escape, 3, QDialog::Rejected},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszCase);
        CTipsCadOpenDlg dlg;
        // The dialog is shown before any key is sent, since QDialog lets Enter press a default
        // button only when that button is visible.
        dlg.show();
        if (c.nButton)
            Find<QPushButton>(&dlg, c.nButton)->click();
        else
        {
            QKeyEvent press(QEvent::KeyPress, c.nKey, Qt::NoModifier);
            QApplication::sendEvent(&dlg, &press);
        }
        EXPECT_EQ(dlg.m_nResult, c.nResult);
        EXPECT_EQ(dlg.result(), c.nCode);
        if (c.nButton == 1)
            DialogTest::Grab(dlg, QStringLiteral("TipsCadOpenDlg"));
    }
}

TEST_F(ScaleListTest, CurrentScalesDialogWritesTheDefaultsOnlyOnOk)
{
    // The file of the last settings, where the dialog keeps the defaults.
    const QString strFile = SetFile(QStringLiteral(" LastSettings"), QStringLiteral("ProportionList.xml"));
    CProportionList builtIn;
    builtIn.Initial();
    struct Case
    {
        const char* pszName;
        bool bOk;
    };
    for (const Case& c : {Case{"cancel", false}, Case{"ok", true}})
    {
        SCOPED_TRACE(c.pszName);
        // Seeded anew in each pass, so the two entries found after Cancel show that the reset and
        // the delete stayed inside the dialog.
        MainUserPreference::m_cProportionList.m_proportions = {
            CDrawingProportion(QStringLiteral("1:1"), 1, 1), CDrawingProportion(QStringLiteral("1:2"), 1, 2)};
        // Removed before the dialog opens, so the file's existence tells whether this pass wrote
        // it.
        QFile::remove(strFile);
        CCurScaleListEditDlg dlg;
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("编辑比例列表"));
        m_nAnswer = COutputMessage::eAnswerYes;
        // The reset asks first and needs the Yes set above. Deleting row 0 afterwards makes the
        // result differ from the built-in list: one entry fewer, with the built-in entry 1 now in
        // front.
        dlg.Page()->OnReset();
        dlg.Page()->List()->clearSelection();
        dlg.Page()->List()->item(0)->setSelected(true);
        dlg.Page()->OnDelete();
        if (!c.bOk)
        {
            DialogTest::Grab(dlg, QStringLiteral("CurScaleListEditDlg"));
            dlg.reject();
            EXPECT_EQ(MainUserPreference::m_cProportionList.m_proportions.size(), 2u);
            EXPECT_FALSE(QFile::exists(strFile));
            continue;
        }
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(MainUserPreference::m_cProportionList.m_proportions.size(),
                  builtIn.m_proportions.size() - 1);
        EXPECT_EQ(MainUserPreference::m_cProportionList.m_proportions[0].m_strName,
                  builtIn.m_proportions[1].m_strName);
        CProportionList saved;
        ASSERT_TRUE(QFile::exists(strFile));
        saved.Load();
        // Compare gives 0 when the two lists do not differ, so the file and the preferences hold
        // the same scales.
        EXPECT_EQ(saved.Compare(MainUserPreference::m_cProportionList), 0u);
    }
}

// The same rule for the forms: only OK may carry the edited list into the static defaults.
TEST_F(FrameListTest, CurrentFormsDialogWritesTheDefaultsOnlyOnOk)
{
    CPredefineDrawingFormList builtIn;
    builtIn.Initial();
    for (const bool bOk : {false, true})
    {
        SCOPED_TRACE(bOk ? "ok" : "cancel");
        // A copy of the fixture's two forms, put back in each pass so that both start alike.
        MainUserPreference::m_cPredefineDrawingFormList = m_forms;
        CCurFrameListEditDlg dlg;
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("图纸幅面列表编辑"));
        m_nAnswer = COutputMessage::eAnswerOk;
        dlg.Page()->OnReset();
        // The reset rebuilds the rows and still leaves one of them selected, which keeps button
        // 1028 on.
        EXPECT_EQ(dlg.Page()->Table()->selectionModel()->selectedRows().size(), 1);
        EXPECT_TRUE(Find<QPushButton>(dlg.Page(), 1028)->isEnabled());
        // Column 3 is the width, but 900 is the longer side, so it is exchanged and found as the
        // length after OK.
        dlg.Page()->CommitCell(0, 3, QStringLiteral("900"));
        if (!bOk)
        {
            DialogTest::Grab(dlg, QStringLiteral("CurFrameListEditDlg"));
            dlg.reject();
            EXPECT_EQ(MainUserPreference::m_cPredefineDrawingFormList.m_forms.size(), 2u);
            EXPECT_EQ(MainUserPreference::m_cPredefineDrawingFormList.m_forms[0].m_strName,
                      QStringLiteral("ISO A4"));
            continue;
        }
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(MainUserPreference::m_cPredefineDrawingFormList.m_forms.size(), builtIn.m_forms.size());
        EXPECT_EQ(MainUserPreference::m_cPredefineDrawingFormList.m_forms[0].m_dLength, 900.0);
    }
}

TEST_F(ScaleListTest, AnAddedScaleGoesAfterTheCaretWhichStaysSelected)
{
    CScaleListEditDlg page(nullptr);
    // The cases build on each other, as the list grows by one each time. From 1:1, 1:2, 2:1 the
    // first add gives 1:1, 1:2, 1:5, 2:1 and the second puts 1:10 at index 1. Row 4 exists only
    // then; it is 2:1, the last, so 1:20 is appended at 5.
    struct Case
    {
        const char* pszName;
        int nCaret;
        int nExpectedAt;
        int nExpectedSelected;
    } cases[] = {
        {"1:5", 1, 2, 1},
        {"1:10", 0, 1, 0},
        {"1:20", 4, 5, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // The values are the same for all three cases, since only the names have to differ.
        Answer(c.pszName, "1", "5");
        page.List()->setCurrentRow(c.nCaret, QItemSelectionModel::ClearAndSelect);
        // Remembered by its text, to be compared with the entry selected after the insert.
        const QString strCaret = page.List()->item(c.nCaret)->text();
        page.OnAdd();
        EXPECT_EQ(Names(page)[c.nExpectedAt], QString::fromUtf8(c.pszName));
        EXPECT_EQ(page.Working()[static_cast<size_t>(c.nExpectedAt)].m_strName, QString::fromUtf8(c.pszName));
        // The old caret entry joins the selection; the new entry is not selected.
        ASSERT_EQ(page.List()->selectedItems().size(), 1);
        EXPECT_EQ(page.List()->selectedItems().front()->text(), strCaret);
        EXPECT_EQ(page.List()->currentRow(), c.nExpectedSelected);
        EXPECT_FALSE(page.List()->item(c.nExpectedAt)->isSelected());
    }
    // With several entries selected, one more joins them and the description says so.
    page.List()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    // Select adds row 2 to the selection without dropping row 0. The caret is row 2, already
    // selected, so after the add the count is still two.
    page.List()->setCurrentRow(2, QItemSelectionModel::Select);
    Answer("1:50", "1", "50");
    page.OnAdd();
    EXPECT_EQ(page.List()->selectedItems().size(), 2);
    EXPECT_EQ(Find<QLabel>(&page, 1040)->text(), QStringLiteral("多种:已选择多个比例!"));
}

namespace
{
// A key pressed and released on a widget, as the keyboard sends it.
void Key(QWidget* pWidget, int nKey)
{
    // sendEvent delivers at once and returns when the widget has handled the key, so the effects
    // can be checked on the very next line without running the event loop.
    QKeyEvent press(QEvent::KeyPress, nKey, Qt::NoModifier);
    QApplication::sendEvent(pWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, nKey, Qt::NoModifier);
    QApplication::sendEvent(pWidget, &release);
}
} // namespace

TEST_F(FrameListTest, TabWalksTheEditorsAlongTheRowAndTheArrowsDoNotMoveTheRows)
{
    CFrameListEditDlg page(&m_forms);
    page.resize(600, 300);
    page.show();
    QApplication::processEvents();
    QTableWidget* pTable = page.Table();
    // Fixed means the user cannot drag the column's width.
    EXPECT_EQ(pTable->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);

    // Up and down neither move the current row nor open anything.
    pTable->setCurrentCell(0, 0);
    // Sent to the table itself while no editor is open. A plain table widget would go to row 1 on
    // Down and back to row 0 on Up.
    Key(pTable, Qt::Key_Down);
    EXPECT_EQ(pTable->currentRow(), 0);
    pTable->setCurrentCell(1, 0);
    Key(pTable, Qt::Key_Up);
    EXPECT_EQ(pTable->currentRow(), 1);

    // Name, then Tab: the unit box of the same row; Tab again: the length edit; its text committed by the
    // next Tab; from the width the editor closes and the row stays.
    pTable->setCurrentCell(0, 0);
    // Opens the editor on the name cell; from here on each Tab must commit the text and open the
    // next editor.
    pTable->editItem(pTable->item(0, 0));
    // Gives the widget the view has placed on a cell of row 0, or null when no editor is open
    // there. The casts below therefore check both that the editor is open and that it is of the
    // right kind.
    auto editorOf = [pTable](int nColumn) { return pTable->indexWidget(pTable->model()->index(0, nColumn)); };
    auto* pName = qobject_cast<QLineEdit*>(editorOf(0));
    ASSERT_NE(pName, nullptr);
    pName->setText(QStringLiteral("A4 横"));
    Key(pName, Qt::Key_Tab);
    EXPECT_EQ(m_forms.m_forms[0].m_strName, QStringLiteral("A4 横"));
    auto* pUnit = qobject_cast<QComboBox*>(editorOf(1));
    ASSERT_NE(pUnit, nullptr);
    EXPECT_EQ(pTable->currentColumn(), 1);
    // Down in the unit box switches its entry.
    EXPECT_EQ(pUnit->currentText(), QStringLiteral("毫米"));
    // Unlike in the table, the arrow belongs to the unit box here: it goes from millimetres to
    // inches, and Tab then commits that.
    Key(pUnit, Qt::Key_Down);
    EXPECT_EQ(pUnit->currentText(), QStringLiteral("英寸"));
    Key(pUnit, Qt::Key_Tab);
    EXPECT_EQ(m_forms.m_forms[0].m_eUnit, eInches);
    auto* pLength = qobject_cast<QLineEdit*>(editorOf(2));
    ASSERT_NE(pLength, nullptr);
    EXPECT_EQ(pTable->currentColumn(), 2);
    // 400 stays above the width of 210, and the 300 typed next stays below 400, so the sides are
    // not exchanged and each value is found where it was typed.
    pLength->setText(QStringLiteral("400"));
    Key(pLength, Qt::Key_Tab);
    EXPECT_EQ(m_forms.m_forms[0].m_dLength, 400.0);
    auto* pWidth = qobject_cast<QLineEdit*>(editorOf(3));
    ASSERT_NE(pWidth, nullptr);
    EXPECT_EQ(pTable->currentColumn(), 3);
    pWidth->setText(QStringLiteral("300"));
    Key(pWidth, Qt::Key_Tab);
    EXPECT_EQ(m_forms.m_forms[0].m_dWidth, 300.0);
    EXPECT_EQ(pTable->currentRow(), 0);
    // Pending events are run first, then each of the four cells of the row must be without an
    // editor.
    QApplication::processEvents();
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(editorOf(c), nullptr);
}
