/*
 * Checks three panes through their grids, lists and combo boxes: drawing properties, information
 * properties and information tables. A DrawingPropertySummary goes into the grid with
 * ShowDrawingWindows, and an edit comes back as another summary through the target that
 * m_fnActiveTarget names at that moment. Two tests run a whole task instead and follow its
 * selection or its configuration to the panes. The unit system, the scale and form lists, the
 * registered grid and the remembered projects and key are application-wide, so what one test
 * leaves there can change what the next one sees.
 */
#include "corvane/panes/DrawingPropGridCtrl.h"
#include "corvane/panes/InforProperViewBar.h"
#include "corvane/panes/InforTableViewBar.h"
#include "corvane/panes/PaneFeeds.h"
#include "corvane/panes/PropertiesWnd.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/corvane/document/DocTestSupport.h"
#include "tests/support/Patience.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItem>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// QV_PICTURE_DIR has to be a plain string literal, since it is joined with "/" at compile time.
// The results of mkpath and save are not looked at, so no test passes or fails by its picture.
void Grab(QWidget& widget, const QString& strName)
{
    QDir().mkpath(QStringLiteral(QV_PICTURE_DIR));
    widget.grab().save(QStringLiteral(QV_PICTURE_DIR "/") + strName + QStringLiteral(".png"));
}

// The batch print view as the grid reaches it: records every edit.
class RecordingTarget : public CDrawingPropertyTarget
{
public:
    void ApplyDrawingProperties(const DrawingPropertySummary& edit) override { m_edits.push_back(edit); }
    std::vector<DrawingPropertySummary> m_edits;
};

// Application-wide scales and forms of a known content, restored afterwards.
class PaneLists : public ::testing::Test
{
protected:
    // The list mixes scales of both unit systems: under 1 the tests expect "1:10" and "2:1" of it,
    // under 0 the two with inch marks. Initial() has to supply the ISO sheets for 1 and the ANSI
    // sheets for 0.
    void SetUp() override
    {
        m_savedScales = MainUserPreference::m_cProportionList;
        m_savedForms = MainUserPreference::m_cPredefineDrawingFormList;
        m_nSavedUnits = CSharedGlobals::GetCurrentUnitsSystem();
        MainUserPreference::m_cProportionList.m_proportions = {
            {QStringLiteral("1:10"), 1, 10},
            {QStringLiteral("1\"=1'"), 1, 12},
            {QStringLiteral("2:1"), 2, 1},
            {QStringLiteral("1/2\" = 1'-0\""), 1, 24},
        };
        MainUserPreference::m_cPredefineDrawingFormList.m_forms.clear();
        MainUserPreference::m_cPredefineDrawingFormList.Initial();
        CSharedGlobals::SetCurrentUnitsSystem(1);
    }
    // Panes are locals of the test bodies and already gone here, so a grid still registered as the
    // current display would be a pointer to a destroyed object.
    void TearDown() override
    {
        MainUserPreference::m_cProportionList = m_savedScales;
        MainUserPreference::m_cPredefineDrawingFormList = m_savedForms;
        CSharedGlobals::SetCurrentUnitsSystem(m_nSavedUnits);
        CDrawingPropertyDisplay::SetCurrent(nullptr);
    }

    CProportionList m_savedScales;
    CPredefineDrawingFormList m_savedForms;
    int m_nSavedUnits = 1;
};

// A selection whose windows agree in everything the seven rows show: a set bit in m_nFlags means
// that they share that value. The decimals of 297.5 are kept on display, while 0.70710678 is shown
// as 0.707.
DrawingPropertySummary OneWindow()
{
    DrawingPropertySummary summary;
    summary.m_nFlags = 0xFF;
    summary.m_strFileName = QStringLiteral("/发票/a b.pdf");
    summary.m_strOriginalSheet = QStringLiteral("ISO A4");
    summary.m_dFrameWidth = 210;
    summary.m_dFrameHeight = 297.5;
    summary.m_dScaleNumerator = 1;
    summary.m_dScaleDenominator = 10;
    summary.m_strOutputSheet = QStringLiteral("ISO A3");
    summary.m_dOutputScale = 0.70710678;
    return summary;
}

QStringList Values(const CPropertyGridCtrl& grid, const QList<int>& ids)
{
    QStringList values;
    for (int nData : ids)
        values << grid.Value(nData);
    return values;
}

// The ids of the first rows: 0 to 3 describe the file and its frame and take no edits, 4 to 6 are
// the scale, the output sheet and the output scale and do.
const QList<int> kSeven = {0, 1, 2, 3, 4, 5, 6};

} // namespace

using PropertiesPaneTest = PaneLists;

// Allowed and enabled are two separate states: rows 4 to 6 allow edits from the start, yet all
// seven stay disabled until a selection is shown. The scale row takes free text besides its
// choices, the sheet row only its choices.
TEST_F(PropertiesPaneTest, TheSevenRowsStartEmptyWithTheirChoicesOfTheUnitSystem)
{
    CPropertiesWnd pane;
    CDrawingPropGridCtrl& grid = *pane.Grid();
    ASSERT_EQ(grid.PropertyCount(), CDrawingPropGridCtrl::kAllPropertyCount);
    const QStringList names = {"文件全名", "原始幅面", "图框宽度", "图框高度",
                               "绘图比例", "输出幅面", "输出比例"};
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(grid.Name(i), names.at(i));
        EXPECT_FALSE(grid.Description(i).isEmpty());
        EXPECT_EQ(grid.Value(i), QString());
        EXPECT_FALSE(grid.IsEnabled(i));
        EXPECT_EQ(grid.IsEditAllowed(i), i >= 4);
    }
    EXPECT_EQ(grid.Description(0), QStringLiteral("图纸文件的全路径名"));
    EXPECT_TRUE(grid.IsFreeText(4));
    EXPECT_FALSE(grid.IsFreeText(5));
    EXPECT_TRUE(grid.Options(6).isEmpty());
    EXPECT_EQ(grid.Options(4), QStringList({"1:10", "2:1"}));
    EXPECT_EQ(grid.Options(5), QStringList({"ISO A5", "ISO A4", "ISO A3", "ISO A2", "ISO A1", "ISO A0"}));
    // The argument decides here, not the application's setting, which is still 1 from SetUp. A
    // refill replaces the former choices and adds nothing to them.
    pane.FillScaleOptions(0);
    pane.FillSheetOptions(0);
    EXPECT_EQ(grid.Options(4), QStringList({"1\"=1'", "1/2\" = 1'-0\""}));
    EXPECT_EQ(grid.Options(5), QStringList({"ANSI A", "ANSI B", "ANSI C", "ANSI D", "ANSI E"}));
}

// Each case alters a fresh OneWindow(), but all share one pane, so a row also has to overwrite
// what the previous case left in it, even with an empty text.
TEST_F(PropertiesPaneTest, ASelectionShowsItsValuesAndClearingEmptiesThem)
{
    struct Case
    {
        const char* pszName;
        int nUnits;
        std::function<void(DrawingPropertySummary&)> change;
        QStringList expected;
    };
    const Case cases[] = {
        {"one window",
         1,
         [](DrawingPropertySummary&) {},
         {"/发票/a b.pdf", "ISO A4", "210", "297.5", "1:10", "ISO A3", "0.707"}},
        {"two files",
         1,
         [](DrawingPropertySummary& s)
         {
             // Clearing a bit makes the row show the text for several values whatever the field
             // holds; the -1 in the output scale must not appear.
             s.m_nFlags &=
                 ~(DrawingPropertySummary::eSameFileName | DrawingPropertySummary::eSameOutputScale);
             s.m_dOutputScale = -1;
         },
         {"*多种*", "ISO A4", "210", "297.5", "1:10", "ISO A3", "*多种*"}},
        {"no valid scale",
         1,
         [](DrawingPropertySummary& s)
         {
             // Zero counts as no value: the rows become empty instead of showing "0" or "0:10",
             // although the bits still say that the windows agree.
             s.m_dFrameWidth = 0;
             s.m_dFrameHeight = 0;
             s.m_dScaleNumerator = 0;
             s.m_dOutputScale = 0;
         },
         {"/发票/a b.pdf", "ISO A4", "", "", "", "ISO A3", ""}},
        {"inches",
         0,
         [](DrawingPropertySummary&) {},
         {"/发票/a b.pdf", "ISO A4", "8.268", "11.713", "1:10", "ISO A3", "0.707"}},
    };
    CPropertiesWnd pane;
    pane.resize(320, 300);
    CDrawingPropGridCtrl& grid = *pane.Grid();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // Has to be set before ShowDrawingWindows, which converts while it fills the rows. Under 0
        // the millimetres are divided by 25.4 and rounded to three decimals: 210 gives 8.268 and
        // 297.5 gives 11.713.
        CSharedGlobals::SetCurrentUnitsSystem(c.nUnits);
        DrawingPropertySummary summary = OneWindow();
        c.change(summary);
        grid.ShowDrawingWindows(&summary);
        EXPECT_EQ(Values(grid, kSeven), c.expected);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(grid.IsEnabled(i), i >= 4) << i;
    }
    CSharedGlobals::SetCurrentUnitsSystem(1);
    const DrawingPropertySummary summary = OneWindow();
    grid.ShowDrawingWindows(&summary);
    Grab(pane, QStringLiteral("properties-one-window"));
    grid.ShowDrawingWindows(nullptr);
    EXPECT_EQ(Values(grid, kSeven), QStringList(7, QString()));
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(grid.IsEnabled(i)) << i;
}

// The invoice's identity is shown below the seven, read-only; windows of two invoices show them mixed.
TEST_F(PropertiesPaneTest, TheInvoiceIdentityIsShownBelowTheSeven)
{
    CPropertiesWnd pane;
    pane.resize(320, 480);
    CDrawingPropGridCtrl& grid = *pane.Grid();
    const QList<int> identityRows = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const QStringList names = {"发票类型",     "发票代码",    "发票号码",   "开票日期",
                               "金额",         "校验码",      "销售方名称", "销售方纳税人识别号",
                               "对应蓝字发票", "发票标识来源"};
    for (int i = 0; i < identityRows.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(grid.Name(identityRows[i]), names[i]);
        EXPECT_FALSE(grid.IsEditAllowed(identityRows[i]));
        EXPECT_FALSE(grid.IsEnabled(identityRows[i]));
    }
    DrawingPropertySummary summary = OneWindow();
    // One bit speaks for all ten identity rows: with it they show m_invoice, without it each of
    // them shows the mixed text.
    summary.m_nFlags |= DrawingPropertySummary::eSameInvoice;
    // The payload has another order than the rows: the amount comes before the date, and 20261201
    // is shown as 2026-12-01. The amount keeps its last zero and the numbers their leading ones,
    // which a conversion to numbers would lose.
    ASSERT_TRUE(InvoiceIdentity::ParseQrPayload(
        QStringLiteral("01,04,044031900111,00012345,-7.10,20261201,00000000000000000001,77AA,"),
        summary.m_invoice));
    // The payload does not supply these, so they are filled in by hand. Code and number of the
    // cancelled invoice share one row, joined with a hyphen.
    summary.m_invoice.m_strCancelledCode = QStringLiteral("044031900111");
    summary.m_invoice.m_strCancelledNumber = QStringLiteral("00012340");
    summary.m_invoice.m_strSellerName = QStringLiteral("深圳市示例科技有限公司");
    summary.m_invoice.m_strSellerTaxId = QStringLiteral("91440300MA5FABCDE1");
    grid.ShowDrawingWindows(&summary);
    EXPECT_EQ(Values(grid, identityRows),
              (QStringList{"04", "044031900111", "00012345", "2026-12-01", "-7.10", "00000000000000000001",
                           "深圳市示例科技有限公司", "91440300MA5FABCDE1", "044031900111-00012340", "qr"}));
    EXPECT_EQ(Values(grid, kSeven)[0], QStringLiteral("/发票/a b.pdf"));
    Grab(pane, QStringLiteral("properties-invoice"));
    summary.m_nFlags &= ~DrawingPropertySummary::eSameInvoice;
    grid.ShowDrawingWindows(&summary);
    EXPECT_EQ(Values(grid, identityRows), QStringList(identityRows.size(), QStringLiteral("*多种*")));
    grid.ShowDrawingWindows(nullptr);
    EXPECT_EQ(Values(grid, identityRows), QStringList(identityRows.size(), QString()));
}

// The flags of an edit name only the changed field: 0x30 goes with numerator and denominator, 0x40
// with the output sheet, 0x80 with the output scale.
TEST_F(PropertiesPaneTest, EditsGoToTheActiveViewWithOnlyTheEditedField)
{
    CPropertiesWnd pane;
    CDrawingPropGridCtrl& grid = *pane.Grid();
    RecordingTarget target;
    CDrawingPropertyTarget* pActive = &target;
    // The pointer is captured by reference, so its value at the time of an edit counts; setting it
    // to null later stands for having no view.
    grid.m_fnActiveTarget = [&pActive] { return pActive; };
    QStringList messages;
    grid.m_fnMessage = [&messages](const QString& strText) { messages << strText; };
    const DrawingPropertySummary summary = OneWindow();
    grid.ShowDrawingWindows(&summary);

    struct Case
    {
        const char* pszName;
        int nData;
        QString strText;
        int nFlags; // -1: nothing applied
        double dA;
        double dB;
        QString strSheet;
    };
    // The rows differ in how they take bad text. A scale must parse and a sheet must be in the
    // list, otherwise nothing is sent. The output scale takes the leading number, so "1.25x" gives
    // 1.25, and "abc" still sends an edit, with 0.
    const Case cases[] = {
        {"scale", 4, QStringLiteral("2:1"), 0x30, 2, 1, {}},
        {"scale of letters", 4, QStringLiteral("abc"), -1, 0, 0, {}},
        {"output sheet", 5, QStringLiteral("ISO A0"), 0x40, 0, 0, QStringLiteral("ISO A0")},
        {"output sheet outside the list", 5, QStringLiteral("Letter"), -1, 0, 0, {}},
        {"output scale", 6, QStringLiteral("0.5"), 0x80, 0.5, 0, {}},
        {"output scale with a tail", 6, QStringLiteral("1.25x"), 0x80, 1.25, 0, {}},
        {"output scale of letters", 6, QStringLiteral("abc"), 0x80, 0, 0, {}},
        {"file name", 0, QStringLiteral("/x.pdf"), -1, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        target.m_edits.clear();
        messages.clear();
        grid.EditValue(c.nData, c.strText);
        if (c.nFlags < 0)
        {
            EXPECT_TRUE(target.m_edits.empty());
            continue;
        }
        ASSERT_EQ(target.m_edits.size(), 1u);
        const DrawingPropertySummary& edit = target.m_edits.front();
        EXPECT_EQ(edit.m_nFlags, c.nFlags);
        if (c.nFlags == 0x30)
        {
            EXPECT_DOUBLE_EQ(edit.m_dScaleNumerator, c.dA);
            EXPECT_DOUBLE_EQ(edit.m_dScaleDenominator, c.dB);
        }
        if (c.nFlags == 0x40)
        {
            EXPECT_EQ(edit.m_strOutputSheet, c.strSheet);
        }
        if (c.nFlags == 0x80)
        {
            EXPECT_DOUBLE_EQ(edit.m_dOutputScale, c.dA);
        }
    }
    // The scale of letters: the message, the typed text stays until the next refresh.
    grid.EditValue(4, QStringLiteral("xyz"));
    // The messages were last cleared before the file name case, so exactly one entry here also
    // proves that the refused file name gave no message.
    EXPECT_EQ(messages, QStringList({"比例格式输入错误"}));
    EXPECT_EQ(grid.Value(4), QStringLiteral("xyz"));
    // Without a batch print view the edit is dropped; values set by the program reach no view.
    pActive = nullptr;
    target.m_edits.clear();
    grid.EditValue(6, QStringLiteral("3"));
    grid.ShowDrawingWindows(&summary);
    pActive = &target;
    // Shown once more with the view reachable, because the refresh before ran without a target and
    // could not have reached one.
    grid.ShowDrawingWindows(&summary);
    EXPECT_TRUE(target.m_edits.empty());
}

TEST_F(PropertiesPaneTest, TypingInTheGridsEditorsReachesTheView)
{
    CPropertiesWnd pane;
    pane.resize(360, 320);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, QvTestPatience::kMs));
    CDrawingPropGridCtrl& grid = *pane.Grid();
    RecordingTarget target;
    grid.m_fnActiveTarget = [&target] { return &target; };
    const DrawingPropertySummary summary = OneWindow();
    grid.ShowDrawingWindows(&summary);
    QTreeView* pTree = grid.TreeView();

    // The output scale through its line edit.
    pTree->edit(grid.ValueItem(6)->index());
    auto* pEdit = pTree->findChild<QLineEdit*>();
    ASSERT_NE(pEdit, nullptr);
    // The editor opens with the current value; selecting it lets the typed text replace it instead
    // of extending it.
    pEdit->selectAll();
    QTest::keyClicks(pEdit, QStringLiteral("2.5"));
    QTest::keyClick(pEdit, Qt::Key_Return);
    // The delegate commits on Enter through a queued call.
    QApplication::processEvents();
    ASSERT_EQ(target.m_edits.size(), 1u);
    EXPECT_EQ(target.m_edits.back().m_nFlags, 0x80);
    EXPECT_DOUBLE_EQ(target.m_edits.back().m_dOutputScale, 2.5);

    // The output sheet through its drop-down list, which takes no typing.
    pTree->edit(grid.ValueItem(5)->index());
    auto* pCombo = pTree->findChild<QComboBox*>();
    ASSERT_NE(pCombo, nullptr);
    EXPECT_FALSE(pCombo->isEditable());
    const int nIndex = pCombo->findText(QStringLiteral("ISO A1"));
    ASSERT_GE(nIndex, 0);
    pCombo->setCurrentIndex(nIndex);
    // setCurrentIndex alone does not emit activated, which Qt sends only for a choice by the user,
    // so the test sends it itself.
    Q_EMIT pCombo->activated(nIndex);
    QApplication::processEvents();
    ASSERT_EQ(target.m_edits.size(), 2u);
    EXPECT_EQ(target.m_edits.back().m_nFlags, 0x40);
    EXPECT_EQ(target.m_edits.back().m_strOutputSheet, QStringLiteral("ISO A1"));
    Grab(pane, QStringLiteral("properties-edited"));

    // Disabled rows open no editor.
    grid.ShowDrawingWindows(nullptr);
    pTree->edit(grid.ValueItem(6)->index());
    // findChild would also find an editor left from the first step, so a null result needs that
    // one to be gone as well.
    EXPECT_EQ(pTree->findChild<QLineEdit*>(), nullptr);
}

class PropertyPaneTaskTest : public DocTestBase
{
};

// SelectWindows makes the document sum up the chosen windows and hand the result to whichever grid
// is registered with CDrawingPropertyDisplay. The grid is therefore registered before the task
// begins and released before the pane goes.
TEST_F(PropertyPaneTaskTest, TheTasksSelectionIsShownOnTheRegisteredGrid)
{
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 2);
    CSharedGlobals::SetCurrentUnitsSystem(1);
    CPropertiesWnd pane;
    CDrawingPropertyDisplay::SetCurrent(pane.Grid());
    CPressyardTaskDocument task;
    ListView view;
    task.Document().SetSheafrunView(&view);
    CReport report;
    ASSERT_TRUE(task.OnNewDocument(report));
    for (const QString& strFile : files)
        ASSERT_EQ(task.AddFile(strFile, report), 1);

    task.Document().SelectWindows({task.Document().Project().DrawingWindowList.front()});
    EXPECT_EQ(pane.Grid()->Value(0), files.at(0));
    // The page's frame in millimetres, three decimals at most.
    EXPECT_NEAR(pane.Grid()->Value(2).toDouble(), 210, 0.5);
    EXPECT_NEAR(pane.Grid()->Value(3).toDouble(), 297, 0.5);
    EXPECT_LE(pane.Grid()->Value(2).section(u'.', 1).size(), 3);
    const std::list<CInforDbObjectID>& windows = task.Document().Project().DrawingWindowList;
    task.Document().SelectWindows({windows.begin(), windows.end()});
    EXPECT_EQ(pane.Grid()->Value(0), QStringLiteral("*多种*"));
    // The selection is emptied in the view itself, so FillPropertySummary has to be called for the
    // grid to follow.
    view.m_selection.clear();
    task.Document().FillPropertySummary();
    EXPECT_EQ(pane.Grid()->Value(0), QString());
    EXPECT_FALSE(pane.Grid()->IsEnabled(4));
    CDrawingPropertyDisplay::SetCurrent(nullptr);
}

// ---- information panes

namespace
{

// The label is the name with a suffix, so a test can tell which of the two a pane shows. "nolabel"
// gets an empty label, the case in which a column header falls back to the name.
CTablePrototype Prototype(const QList<std::pair<QString, int>>& fields)
{
    CTablePrototype prototype;
    for (const auto& [strName, nFlag] : fields)
    {
        CDrawingInfoField field;
        field.m_strName = strName;
        field.m_strLabel =
            strName == QStringLiteral("nolabel") ? QString() : strName + QStringLiteral("标签");
        field.m_nFlag = nFlag;
        prototype.m_fields.push_back(field);
    }
    return prototype;
}

CTableRecord Record(const std::vector<QvVariant>& values)
{
    CTableRecord record;
    record.m_values = values;
    return record;
}

} // namespace

// Group 10 is there from the start; group 20, for the title block, comes and goes with the
// project. The remembered project belongs to the class and not to the pane, so it is forgotten at
// both ends.
TEST_F(PaneLists, InformationPropertiesShowTheGeneralAndVisibleTitleFields)
{
    CInforProperViewBar::ForgetProjects();
    CInforProperViewBar pane;
    pane.resize(300, 320);
    CPropertyGridCtrl& grid = *pane.Grid();
    EXPECT_EQ(grid.Children(-1), QList<int>({10}));
    EXPECT_EQ(grid.Children(10), QList<int>({11, 12, 13, 14, 15}));
    EXPECT_EQ(grid.Name(10), QStringLiteral("基本属性"));
    // Demands both states together, so entries 11 to 14 pass if either is missing; only the scale,
    // 15, can be edited.
    for (int nData = 11; nData <= 15; ++nData)
        EXPECT_EQ(grid.IsEnabled(nData) && grid.IsEditAllowed(nData), nData == 15) << nData;

    const CTableRecord general = Record(
        {QStringLiteral("/a/发票 1.pdf"), QStringLiteral("ISO A4"), 210.0, 297.0, QStringLiteral("1:1")});
    EXPECT_EQ(pane.SetPropertyValues(&general), 1);
    EXPECT_EQ(Values(grid, {11, 12, 13, 14, 15}),
              QStringList({"/a/发票 1.pdf", "ISO A4", "210", "297", "1:1"}));

    // A title block whose second field is hidden.
    CInforKestrinConfig config;
    CInforTableConfig parts(QStringLiteral("明细"));
    parts.m_nFlag = CInforTableConfig::eDetailList;
    CInforTableConfig title(QStringLiteral("标题栏"));
    title.m_nFlag = CInforTableConfig::eProperty | CInforTableConfig::eTitle;
    // Entry ids are 21 plus the field's position, hidden fields counted: flag 8 leaves a gap at
    // 22, and the third field gets 23. Record values follow the same positions, so "secret" is
    // shown nowhere and 12.5 lands in 23.
    for (const auto& [strName, nFlag] : QList<std::pair<QString, int>>{{"号码", 0}, {"隐藏", 8}, {"金额", 0}})
        title.m_fields.emplace_back(strName, strName + QStringLiteral("标签"), VT_BSTR, nFlag, DwRect());
    config.AppendTableConfig(parts);
    config.AppendTableConfig(title);
    EXPECT_EQ(CInforProperViewBar::TitleTableIndex(config), 1);
    CTablePrototype prototype;
    title.GetTablePrototype(prototype);

    int nProject = 0;
    // The address only serves to tell one project from another. It belongs to an int, so nothing
    // may be read through it.
    auto* pProject = reinterpret_cast<CInforProject*>(&nProject);
    pane.SetActiveConfig(&config);
    pane.ShowProject(pProject, &prototype);
    EXPECT_EQ(grid.Children(-1), QList<int>({10, 20}));
    EXPECT_EQ(grid.Children(20), QList<int>({21, 23}));
    EXPECT_EQ(grid.Name(23), QStringLiteral("金额标签"));
    const CTableRecord values = Record({QStringLiteral("No.1"), QStringLiteral("secret"), 12.5});
    pane.SetTableProperties(&values);
    EXPECT_EQ(Values(grid, {21, 23}), QStringList({"No.1", "12.5"}));
    Grab(pane, QStringLiteral("information-properties"));

    // The same project again rebuilds nothing, even with other fields; null values empty the group.
    const CTablePrototype other = Prototype({{"x", 0}});
    pane.ShowProject(pProject, &other);
    EXPECT_EQ(grid.Children(20), QList<int>({21, 23}));
    EXPECT_EQ(grid.Value(21), QStringLiteral("No.1"));
    pane.SetTableProperties(nullptr);
    EXPECT_EQ(Values(grid, {21, 23}), QStringList({"", ""}));
    pane.SetPropertyValues(nullptr);
    EXPECT_EQ(Values(grid, {11, 12, 13, 14, 15}), QStringList(5, QString()));
    // Another project without fields drops group 20 and forgets the project.
    int nOther = 0;
    pane.ShowProject(reinterpret_cast<CInforProject*>(&nOther), nullptr);
    EXPECT_EQ(grid.Children(-1), QList<int>({10}));
    EXPECT_EQ(CInforProperViewBar::TitleProject(), nullptr);

    // Scale choices follow the first project that asks; the same project is not refilled.
    CProportionList scales = MainUserPreference::m_cProportionList;
    pane.SetScaleOptions(&nProject, &scales, 1);
    EXPECT_EQ(grid.Options(15), QStringList({"1:10", "2:1"}));
    // Ignored because this project is already remembered, even though the unit system differs;
    // only another address brings the new choices.
    pane.SetScaleOptions(&nProject, &scales, 0);
    EXPECT_EQ(grid.Options(15), QStringList({"1:10", "2:1"}));
    pane.SetScaleOptions(&nOther, &scales, 0);
    EXPECT_EQ(grid.Options(15), QStringList({"1\"=1'", "1/2\" = 1'-0\""}));
    pane.SetScaleOptions(&nOther, nullptr, 0);
    EXPECT_EQ(CInforProperViewBar::ScaleProject(), nullptr);
    CInforProperViewBar::ForgetProjects();
}

TEST(InforTablePaneTest, TablesChosenInTheComboShowTheirColumnsAndRecords)
{
    // A remembered key equal to &nKey would make SetTables below change nothing, and addresses of
    // locals can repeat between tests.
    CInforTableViewBar::ForgetKey();
    CInforTableViewBar pane;
    pane.resize(403, 300);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, QvTestPatience::kMs));
    QTreeWidget* pList = pane.List();

    CInforTable parts;
    parts.m_strName = QStringLiteral("明细表");
    parts.m_prototype = Prototype({{"序号", 0}, {"名称", 0}, {"nolabel", 0}});
    // Integer, text and double read as written, while true is shown as -1, the number OLE
    // automation uses for it.
    parts.m_records = {Record({QvVariant(int32_t(1)), QStringLiteral("螺栓"), 2.5}),
                       Record({QvVariant(int32_t(2)), QStringLiteral("垫圈"), QvVariant(true)})};
    CInforTable goods;
    goods.m_strName = QStringLiteral("货物");
    goods.m_prototype = Prototype({{"品名", 0}, {"数量", 0}});
    goods.m_records = {Record({QStringLiteral("纸"), QvVariant(int32_t(500))})};
    CInforTable empty;
    empty.m_strName = QStringLiteral("空");

    int nKey = 0;
    pane.SetTables(&nKey, 1, {&parts, &goods});
    ASSERT_EQ(pane.Combo()->count(), 2);
    EXPECT_EQ(pane.Combo()->itemText(1), QStringLiteral("货物"));
    EXPECT_EQ(pane.Combo()->currentIndex(), 0);
    ASSERT_EQ(pList->columnCount(), 3);
    EXPECT_EQ(pList->headerItem()->text(0), QStringLiteral("序号标签"));
    EXPECT_EQ(pList->headerItem()->text(2), QStringLiteral("nolabel"));
    EXPECT_EQ(pList->topLevelItemCount(), 0);
    // The first columns take the pixels that do not divide.
    const int nWidth = pList->frameGeometry().width();
    ASSERT_NE(nWidth % 3, 0);
    // At a width of 403, for example, 403 / 3 is 134 with 1 left over, which gives columns of 135,
    // 134 and 134 that add up to the full width.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pList->columnWidth(i), nWidth / 3 + (i < nWidth % 3 ? 1 : 0)) << i;

    auto rows = [pList]
    {
        QStringList texts;
        for (int i = 0; i < pList->topLevelItemCount(); ++i)
        {
            QStringList cells;
            for (int j = 0; j < pList->columnCount(); ++j)
                cells << pList->topLevelItem(i)->text(j);
            texts << cells.join(u'|');
        }
        return texts;
    };
    pane.ShowRecords(&nKey, {&parts, nullptr, &goods});
    EXPECT_EQ(rows(), QStringList({"1|螺栓|2.5", "2|垫圈|-1"}));
    pList->clear();
    // After the items are cleared by hand the same call has to fill them again: unlike SetTables,
    // ShowRecords is not skipped for a known key.
    pane.ShowRecords(&nKey, {&parts, &goods});
    EXPECT_EQ(rows(), QStringList({"1|螺栓|2.5", "2|垫圈|-1"}));
    Grab(pane, QStringLiteral("information-table"));

    pane.Combo()->setCurrentIndex(1);
    EXPECT_EQ(pane.SelectedIndex(), 1);
    ASSERT_EQ(pList->columnCount(), 2);
    EXPECT_EQ(pList->headerItem()->text(1), QStringLiteral("数量标签"));
    EXPECT_EQ(rows(), QStringList({"纸|500"}));

    // The same key and kind change nothing; an empty set clears the pane and forgets the key.
    pane.SetTables(&nKey, 1, {&empty});
    EXPECT_EQ(pList->columnCount(), 2);
    pane.SetTables(&nKey, 2, {});
    EXPECT_EQ(pane.Combo()->count(), 0);
    EXPECT_EQ(pList->columnCount(), 0);
    EXPECT_EQ(CInforTableViewBar::RememberedKind(), -1);
    // A table without fields shows nothing and is not remembered.
    pane.SetTables(&nKey, 1, {&empty});
    EXPECT_EQ(pList->columnCount(), 0);
    EXPECT_EQ(CInforTableViewBar::RememberedKey(), nullptr);
    pane.ShowRecords(&nKey, {});
    EXPECT_EQ(pane.SelectedIndex(), -1);

    // The tables may go once they are shown: a later choice in the combo shows what they held.
    {
        // This copy and the table of pAlsoGone end with the block, so the choices made after it
        // can only be served from what the pane has kept itself.
        CInforTable gone = parts;
        auto pAlsoGone = std::make_unique<CInforTable>(goods);
        int nOtherKey = 0;
        pane.SetTables(&nOtherKey, 1, {&gone, pAlsoGone.get()});
        pane.ShowRecords(&nOtherKey, {&gone, pAlsoGone.get()});
    }
    pane.Combo()->setCurrentIndex(1);
    EXPECT_EQ(rows(), QStringList({"纸|500"}));
    pane.Combo()->setCurrentIndex(0);
    EXPECT_EQ(rows(), QStringList({"1|螺栓|2.5", "2|垫圈|-1"}));
    // A closing task empties the pane.
    pane.Clear();
    EXPECT_EQ(pane.Combo()->count(), 0);
    EXPECT_EQ(pList->topLevelItemCount(), 0);
    EXPECT_EQ(pane.SelectedIndex(), -1);
    CInforTableViewBar::ForgetKey();
}

TEST_F(PropertyPaneTaskTest, ActivatingATaskFeedsTheInformationPanesFromItsConfiguration)
{
    CInforProperViewBar::ForgetProjects();
    CInforTableViewBar::ForgetKey();
    RecordingHost host;
    CPressyardDoc doc(&host);
    ASSERT_TRUE(doc.OnNewDocument());
    // The expected names are worked out from the preferences and not written down, so the test
    // does not depend on the actual fields of the configuration.
    CInforKestrinConfig config = MainUserPreference::m_cInforKestrinConfig;
    const int nTitle = CInforProperViewBar::TitleTableIndex(config);
    ASSERT_GE(nTitle, 0);
    CTablePrototype title;
    config.GetTableConfigAt(nTitle).GetTablePrototype(title);
    QStringList visible;
    for (const CDrawingInfoField& field : title.m_fields)
    {
        // Repeats the pane's own rule: a field with bit 8 is left out, and an empty label falls
        // back to the name.
        if (!(field.m_nFlag & 8))
            visible << (field.m_strLabel.isEmpty() ? field.m_strName : field.m_strLabel);
    }
    QStringList lists;
    for (int i = 0; i < config.GetTableConfigsCount(); ++i)
    {
        const CInforTableConfig& table = config.GetTableConfigAt(i);
        if (table.IsActive() && !table.IsPropertyTable())
            lists << table.m_strName;
    }
    ASSERT_FALSE(lists.isEmpty());

    CInforProperViewBar properties;
    UpdateInforProperViewBar(properties, &doc);
    QStringList names;
    for (int nData : properties.Grid()->Children(CInforProperViewBar::eGroupTitle))
        names << properties.Grid()->Name(nData);
    EXPECT_EQ(names, visible);
    EXPECT_FALSE(properties.Grid()->Options(CInforProperViewBar::eEntryScale).isEmpty());
    // Activating the same task again rebuilds nothing: a value set stays.
    const QList<int> entries = properties.Grid()->Children(CInforProperViewBar::eGroupTitle);
    // A refill would overwrite this text, so it survives only if the second call leaves the group
    // alone.
    properties.Grid()->SetValue(entries.first(), QStringLiteral("kept"));
    UpdateInforProperViewBar(properties, &doc);
    EXPECT_EQ(properties.Grid()->Value(entries.first()), QStringLiteral("kept"));

    CInforTableViewBar tables;
    UpdateInforTableViewBar(tables, &doc, 1);
    ASSERT_EQ(tables.Combo()->count(), lists.size());
    EXPECT_EQ(tables.Combo()->itemText(0), lists.first());
    EXPECT_GT(tables.List()->columnCount(), 0);
    EXPECT_EQ(tables.List()->topLevelItemCount(), 0);
    // Without a document the pane has to be emptied rather than keep the former task's tables.
    UpdateInforTableViewBar(tables, nullptr, 1);
    EXPECT_EQ(tables.Combo()->count(), 0);
    CInforProperViewBar::ForgetProjects();
    CInforTableViewBar::ForgetKey();
}
