/*
 * Checks the driver that places the configured tables on a page and sorts texts and line segments
 * into their records, first alone and then behind a page of a project. InitUsingConfig turns the
 * active tables into filters in page coordinates, Accept hands each text or segment to them,
 * AnalysisTableDefine settles the rows from the lines, and SortOut appends the records to a list
 * of tables. The page tests put the same kind of input into the page's own texts and segments, and
 * DigInformation leaves the resulting tables on the page. The expected coordinates are worked out
 * from a page of 420 by 297.
 */
#include "morrowfen/extraction/InforKestrin.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "tests/morrowfen/extraction/InvoicePage.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace
{
QString U(const char* psz)
{
    return QString::fromUtf8(psz);
}

const DwPoint kLowerLeft(0, 0);
const DwPoint kUpperRight(420, 297);

// A parts list 100 wide: two columns, rows of 7 upward from a title of 8.
CInforTableConfig PartsList(uint32_t nFlag = 0, uint32_t nAlign = 0)
{
    CInforTableConfig table(U("明细表"));
    table.m_nFlag = nFlag;
    table.m_nAlignMode = nAlign;
    table.m_dTitleHeight = 8;
    table.m_dItemHeight = 7;
    // With align mode 0 the x values count from the page's right edge, so -100 becomes 420 - 100 =
    // 320 and 0 becomes 420.
    table.m_fields.emplace_back(U("代号"), QString(), VT_BSTR, 0, DwRect(-100, 0, -60, 0));
    table.m_fields.emplace_back(U("名称"), QString(), VT_BSTR, 0, DwRect(-60, 0, 0, 0));
    return table;
}

// Restores the unit setting that a test changes.
class UnitsGuard
{
public:
    // The unit system is shared by the whole process. The old value is read in the initializer
    // list, before the body overwrites it, and the destructor puts it back even when a fatal
    // assertion ends the test early.
    explicit UnitsGuard(int nUnits) : m_nOld(CSharedGlobals::GetCurrentUnitsSystem())
    {
        CSharedGlobals::SetCurrentUnitsSystem(nUnits);
    }
    ~UnitsGuard() { CSharedGlobals::SetCurrentUnitsSystem(m_nOld); }

private:
    int m_nOld;
};

// SortOut hands out plain pointers that the caller must delete. Doing it in a destructor also
// covers a test that stops at a failed ASSERT.
struct OwnedTables
{
    ~OwnedTables()
    {
        for (CInforTable* p : m_tables)
            delete p;
    }
    std::vector<CInforTable*> m_tables;
};
} // namespace

TEST(CInforFilterTest, PlacingTheConfiguredTables)
{
    CInforKestrinConfig config;
    CInforTableConfig inactive = PartsList(CInforTableConfig::eInactive);
    inactive.m_strName = U("off");
    SetTables(config, {inactive, PartsList(), PartsList(CInforTableConfig::eRowsDownward, 1)});
    CInforFilter driver;
    EXPECT_EQ(driver.InitUsingConfig(kLowerLeft, kUpperRight, 1.0, &config, 1), 0);
    ASSERT_EQ(driver.GetInforTableFilterArraySize(), 2) << "the inactive table is not placed";

    const CInforTableFilter& up = driver.GetInforTableFilterAt(0);
    EXPECT_EQ(up.m_strName, U("明细表"));
    // The title of 8 sits on the page's lower edge, so the rows begin at y = 8. Their far end is
    // left open as 1e38 until the row lines are known.
    EXPECT_DOUBLE_EQ(up.m_fields[0].m_dBottom, 8);
    EXPECT_DOUBLE_EQ(up.m_fields[0].m_dTop, 1e38);
    EXPECT_DOUBLE_EQ(up.m_fields[0].m_dLeft, 320);
    EXPECT_DOUBLE_EQ(up.m_fields[1].m_dRight, 420);
    EXPECT_DOUBLE_EQ(up.m_dMinX, 320);
    EXPECT_DOUBLE_EQ(up.m_dMinY, 8);
    EXPECT_DOUBLE_EQ(up.m_dLineTolerance, 1.5);

    const CInforTableFilter& down = driver.GetInforTableFilterAt(1);
    // Rows that grow downward start below the title at the page's top, 297 - 8 = 289, and are open
    // towards -1e38.
    EXPECT_DOUBLE_EQ(down.m_fields[0].m_dTop, 289);
    EXPECT_DOUBLE_EQ(down.m_fields[0].m_dBottom, -1e38);

    EXPECT_THROW(driver.GetInforTableFilterAt(2), std::invalid_argument);
    // Index 1 exists but two tables from there do not. The range is refused as a whole and nothing
    // is removed, since taking away the first table still leaves one.
    EXPECT_THROW(driver.RemoveInforTableFilterAt(1, 2), std::invalid_argument);
    driver.RemoveInforTableFilterAt(0, 1);
    EXPECT_EQ(driver.GetInforTableFilterArraySize(), 1);
}

TEST(CInforFilterTest, InchPagesDivideTheConfiguredLengths)
{
    const UnitsGuard units(0);
    CInforKestrinConfig config;
    SetTables(config, {PartsList()});
    CInforFilter driver;
    driver.InitUsingConfig(kLowerLeft, kUpperRight, 2.0, &config, 1);
    const CInforTableFilter& table = driver.GetInforTableFilterAt(0);
    // Configured lengths are in millimetres. With unit system 0 they are divided by 25.4 and then
    // multiplied by the scale, so 8 becomes about 0.63.
    EXPECT_NEAR(table.m_dTitleHeight, 8 / 25.4 * 2, 1e-12);
    EXPECT_NEAR(table.m_fields[0].m_dBottom, 8 / 25.4 * 2, 1e-12);
    EXPECT_NEAR(table.m_dLineTolerance, 1.5 / 25.4 * 2, 1e-12);
    // Only the offset of 100 is converted, to about 7.87. The page edge of 420 is already in page
    // units, which puts the column at about 412.13.
    EXPECT_NEAR(table.m_fields[0].m_dLeft, 420 - 100 / 25.4 * 2, 1e-12);
}

TEST(CInforFilterTest, SegmentedTablesRepeatAcrossThePage)
{
    CInforKestrinConfig config;
    SetTables(config, {PartsList(CInforTableConfig::eSegmented)});
    CInforFilter driver;
    driver.InitUsingConfig(kLowerLeft, kUpperRight, 1.0, &config, 1);
    // A table 100 wide fits four times into 420, with left edges at 320, 220, 120 and 20. A fifth
    // copy would start at -80, off the page.
    ASSERT_EQ(driver.GetInforTableFilterArraySize(), 4);
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        const CInforTableFilter& copy = driver.GetInforTableFilterAt(k);
        EXPECT_DOUBLE_EQ(copy.m_dMinX, 320 - 100 * k);
        // Only the first copy keeps room for the title of 8.
        EXPECT_DOUBLE_EQ(copy.m_fields[0].m_dBottom, k == 0 ? 8 : 0)
            << "the copies' rows start at the page edge";
    }
}

TEST(CInforFilterTest, RotatedTablesTakeVerticalLines)
{
    CInforTableConfig rotated = PartsList();
    rotated.m_nRotateAngle = 90;
    CInforKestrinConfig config;
    SetTables(config, {rotated});
    CInforFilter driver;
    driver.InitUsingConfig(kLowerLeft, kUpperRight, 1.0, &config, 1);
    const CInforTableFilter& table = driver.GetInforTableFilterAt(0);
    // Turned about the lower right corner: the columns run up the page's right edge, rows grow leftward.
    EXPECT_DOUBLE_EQ(table.m_fields[0].m_dBottom, -100);
    EXPECT_DOUBLE_EQ(table.m_fields[0].m_dTop, -60);
    EXPECT_DOUBLE_EQ(table.m_fields[0].m_dRight, 412);
    // The line at x 405 lies on the row side of the base at 412 and inside the turned table's
    // height, so it can divide rows.
    EXPECT_EQ(driver.Accept(DwPoint(405, -90), DwPoint(405, -10)), 1);
    EXPECT_EQ(driver.Accept(DwPoint(300, -50), DwPoint(410, -50)), 0)
        << "horizontal lines go to upright tables";
}

TEST(CInforFilterTest, SegmentsOfDriverMode2StayInTheDriver)
{
    CInforKestrinConfig config;
    SetTables(config, {PartsList()});
    CInforFilter driver;
    driver.InitUsingConfig(kLowerLeft, kUpperRight, 1.0, &config, 2);
    // A segment only 0.00001 long counts as a point and is refused, as is the slanting one after
    // it.
    EXPECT_EQ(driver.Accept(DwPoint(10, 20), DwPoint(10, 20.00001)), 0) << "a point";
    EXPECT_EQ(driver.Accept(DwPoint(0, 0), DwPoint(5, 5)), 0);
    EXPECT_EQ(driver.Accept(DwPoint(320, 15), DwPoint(420, 15)), 1);
    EXPECT_EQ(driver.GetHorizontalLines().Size(), 1);
    // In this mode an accepted segment goes into the driver's own list and is not passed on to the
    // table it crosses.
    EXPECT_EQ(driver.GetInforTableFilterAt(0).m_horizontalLines.Size(), 0);
    driver.Clear();
    EXPECT_EQ(driver.GetHorizontalLines().Size(), 0);
}

TEST(CInforFilterTest, SortingOutTwiceAppendsToTheSameTables)
{
    CInforKestrinConfig config;
    SetTables(config, {PartsList()});
    // Kept outside the loop, so that the second driver finds the table that the first one made.
    OwnedTables out;
    for (int nRun = 0; nRun < 2; ++nRun)
    {
        CInforFilter driver;
        driver.InitUsingConfig(kLowerLeft, kUpperRight, 1.0, &config, 1);
        // These lines close rows of 7 above the base at 8. The texts 5 below them, at 10, 17 and
        // 24, fall one into each row.
        for (double y : {15.0, 22.0, 29.0})
        {
            EXPECT_EQ(driver.Accept(MakeText(325, y - 5, QString::number(nRun)), 0), 1);
            driver.Accept(DwPoint(320, y), DwPoint(420, y));
        }
        // Has to come before SortOut with 0, which cuts the rows at the lines found here. SortOut
        // with 1 uses the item height instead and needs no lines.
        driver.AnalysisTableDefine();
        EXPECT_EQ(driver.SortOut(out.m_tables, 0), 1);
    }
    ASSERT_EQ(out.m_tables.size(), 1u);
    // Three rows from each run end up in one table, with the first run's rows in front.
    ASSERT_EQ(out.m_tables[0]->m_records.size(), 6u);
    EXPECT_EQ(out.m_tables[0]->m_records[0].GetAt(0).StringValue(), U("0"));
    EXPECT_EQ(out.m_tables[0]->m_records[5].GetAt(0).StringValue(), U("1"));
}

TEST(CInforFilterTest, TextsAcceptedAfterACellWasReadAreSortedIn)
{
    CInforKestrinConfig config;
    SetTables(config, {PartsList()});
    CInforFilter driver;
    driver.InitUsingConfig(kLowerLeft, kUpperRight, 1.0, &config, 1);
    // With a base of 8 and rows of 7 this text belongs to row 2, as (24 - 8) / 7 is a little over
    // 2.
    driver.Accept(MakeText(325, 24, U("third")), 0);
    CInforCell cell;
    // Reading a cell puts the texts in order. Row 0 spans 8 to 15 and is still empty.
    ASSERT_EQ(driver.GetInforTableFilterAt(0).GetCell(0, 0, cell, 1), 1);
    EXPECT_TRUE(cell.m_texts.empty());
    // The texts at 10 and 17 arrive after that sorting and belong in front of the one already
    // held. They come out in the right rows only if Accept makes the next read sort again.
    driver.Accept(MakeText(325, 10, U("first")), 0);
    driver.Accept(MakeText(325, 17, U("second")), 0);
    OwnedTables out;
    ASSERT_EQ(driver.SortOut(out.m_tables, 1), 1);
    ASSERT_EQ(out.m_tables[0]->m_records.size(), 3u);
    EXPECT_EQ(out.m_tables[0]->m_records[0].GetAt(0).StringValue(), U("first"));
    EXPECT_EQ(out.m_tables[0]->m_records[2].GetAt(0).StringValue(), U("third"));
}

// A project with one document of one page, the way a reader leaves it before extraction.
class ExtractionPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_doc = new CDrawingDoc;
        m_doc->SetFileName(QStringLiteral("/票据/2026/invoice-17.pdf"));
        m_project.AppendInforObject(m_doc);
        m_page = new CPageViewPort;
        m_page->SetLowerLeft(kLowerLeft);
        m_page->SetUpperRight(kUpperRight);
        const CInforDbObjectID id = m_project.AppendInforObject(m_page);
        // The ids exist only after both objects were appended, so the links in the two directions
        // are set last.
        m_page->SetDrawingDoc(m_doc->ObjectId());
        m_doc->AddViewPort(id, 1);
        m_context.m_pProject = &m_project;
        m_config.Initial(1);
    }

    // The page keeps its tables as object ids, in the order of the configuration: 0 is the title
    // block, 1 the parts list. Each call opens the object again.
    QvSmartPtr<CInforTable> Table(int i)
    {
        return QvSmartPtr<CInforTable>(m_page->GetInforTableAt(i).SafeOpenObject());
    }

    CInforProject m_project;
    QvSmartPtr<CDrawingDoc> m_doc;
    QvSmartPtr<CPageViewPort> m_page;
    CKestrinContex m_context;
    CInforKestrinConfig m_config;
};

TEST_F(ExtractionPageTest, AnInvoicePageGivesItsTitleBlockAndPartsList)
{
    FillInvoicePage(m_page->m_texts, m_page->m_segments, 17, 3);
    EXPECT_EQ(m_doc->DigInformation(1, &m_config, &m_context), 0);
    ASSERT_EQ(m_page->GetInforTableCount(), 2);

    QvSmartPtr<CInforTable> title = Table(0);
    EXPECT_EQ(title->m_strName, U("标题栏"));
    // A title block gives a single record with one value for each field, however many texts it
    // holds.
    ASSERT_EQ(title->m_records.size(), 1u);
    const CTableRecord& values = title->m_records[0];
    // The page number passed to FillInvoicePage, 17, comes back in the drawing code.
    EXPECT_EQ(values.GetAt(title->m_prototype.GetFieldIndex(U("代号"))).StringValue(), U("QV-0017"));
    EXPECT_EQ(values.GetAt(title->m_prototype.GetFieldIndex(U("名称"))).StringValue(), U("减速器"));
    EXPECT_EQ(values.GetAt(title->m_prototype.GetFieldIndex(U("材料"))).StringValue(), U("HT200 铸件"));
    EXPECT_EQ(values.GetAt(title->m_prototype.GetFieldIndex(U("设计"))).StringValue(), U("张三"));
    EXPECT_EQ(values.GetAt(title->m_prototype.GetFieldIndex(U("工艺"))).StringValue(), U("李四"));

    QvSmartPtr<CInforTable> list = Table(1);
    EXPECT_EQ(list->m_strName, U("明细表"));
    ASSERT_EQ(list->m_records.size(), 3u) << "the header and the other segment give no rows";
    const int nCode = list->m_prototype.GetFieldIndex(U("代号"));
    const int nCount = list->m_prototype.GetFieldIndex(U("数量"));
    // The codes count up from 5780 row by row, so the first and last records show both the order
    // and that no row was lost.
    EXPECT_EQ(list->m_records[0].GetAt(nCode).StringValue(), U("GB/T 5780"));
    EXPECT_EQ(list->m_records[2].GetAt(nCode).StringValue(), U("GB/T 5782"));
    EXPECT_EQ(list->m_records[1].GetAt(list->m_prototype.GetFieldIndex(U("名称"))).StringValue(), U("螺栓"));
    EXPECT_EQ(list->m_records[2].GetAt(nCount).StringValue(), U("3"));

    QString strKey;
    // The key is read from the extracted title block, so DigInformation has to run first.
    m_page->GetDrawingKey(strKey, &m_config);
    EXPECT_EQ(strKey, U("QV-0017"));
}

TEST_F(ExtractionPageTest, PagesWithoutRulesCutRowsAtTheItemHeight)
{
    FillInvoicePage(m_page->m_texts, m_page->m_segments, 1, 4);
    // Analysing rows without any line would shrink the list to its base and give no records, so
    // the page has to cut by the item height here.
    m_page->m_segments.clear();
    EXPECT_EQ(m_doc->DigInformation(1, &m_config, &m_context), 0);
    QvSmartPtr<CInforTable> list = Table(1);
    ASSERT_EQ(list->m_records.size(), 4u);
    EXPECT_EQ(list->m_records[3].GetAt(1).StringValue(), U("GB/T 5783"));
}

TEST_F(ExtractionPageTest, SystemFieldsComeFromThePage)
{
    CInforTableConfig title = m_config.GetTableConfigAt(0);
    // Flag 0x10 marks a system field. Its value comes from the document behind the page and not
    // from a place on it, hence the empty rectangle.
    title.m_fields.emplace_back(U("-FileName-"), QString(), VT_BSTR, 0x10, DwRect());
    CInforTableConfig list = m_config.GetTableConfigAt(1);
    list.m_fields.emplace_back(U("-FileName-"), QString(), VT_BSTR, 0x10, DwRect());
    SetTables(m_config, {title, list});
    // The page content is number 2 while the document is still invoice-17, so the name expected
    // below can come only from the document.
    FillInvoicePage(m_page->m_texts, m_page->m_segments, 2, 3);
    // A text over the system field's (empty) rectangle is not taken for it.
    m_page->m_texts.Add(0, 0, U("stray"));
    ASSERT_EQ(m_page->DigInformation(1, &m_config, &m_context), 0);
    QvSmartPtr<CInforTable> table = Table(1);
    const int nField = table->m_prototype.GetFieldIndex(U("-FileName-"));
    ASSERT_EQ(table->m_records.size(), 3u);
    // The file name is given without its folders and repeated in each row.
    for (const CTableRecord& record : table->m_records)
        EXPECT_EQ(record.GetAt(nField).StringValue(), U("invoice-17.pdf"));
    EXPECT_EQ(
        Table(0)->m_records[0].GetAt(Table(0)->m_prototype.GetFieldIndex(U("-FileName-"))).StringValue(),
        U("invoice-17.pdf"));
}

TEST_F(ExtractionPageTest, AViewportOutsideAProjectExtractsNothing)
{
    // The context names a project, but this viewport was never appended to it and has no document.
    // Its texts are ignored and -1 is returned.
    CPageViewPort loose;
    FillInvoicePage(loose.m_texts, loose.m_segments, 3, 1);
    EXPECT_EQ(loose.DigInformation(1, &m_config, &m_context), -1);
    EXPECT_EQ(loose.GetInforTableCount(), 0);
}
