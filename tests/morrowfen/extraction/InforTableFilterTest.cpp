/*
 * Exercises the filters that turn placed texts and lines into table cells. A field filter holds
 * the rectangle and texts of one column, and a table filter holds the fields, the collected lines
 * and the outer bounds. Accept takes texts and segments in, AnalysisRowDivides reduces the
 * horizontal lines to row dividers and closes the table's open end, and SortOut cuts the columns
 * into records, with 0 at those dividers and with 1 in steps of the item height. The table that
 * SortOut returns belongs to the caller.
 */
#include "morrowfen/extraction/InforTableFilter.h"
#include "morrowfen/extraction/InforTable.h"
#include "orrery/kernel/Line.h"
#include "tests/morrowfen/extraction/ExtractionFixture.h"

#include <gtest/gtest.h>

namespace
{
QString U(const char* psz)
{
    return QString::fromUtf8(psz);
}

// The rectangle is given as left, top, right, bottom, and y grows upward, so t is not below b.
CInforFieldFilter Field(const QString& strName, double l, double t, double r, double b, int nFlag = 0)
{
    CInforFieldFilter field;
    field.m_strName = strName;
    field.m_nFlag = nFlag;
    field.m_dLeft = l;
    field.m_dTop = t;
    field.m_dRight = r;
    field.m_dBottom = b;
    return field;
}

// An upright parts list over x 0..100 whose header's top edge is at y 50, rows growing upward.
CInforTableFilter PartsList()
{
    CInforTableFilter table;
    table.m_strName = U("明细表");
    table.m_dItemHeight = 7;
    table.m_dLineTolerance = 1.5;
    // The top of 1e38 leaves the column open upward, so that texts are collected before the number
    // of rows is known.
    table.m_fields.push_back(Field(U("代号"), 0, 1e38, 40, 50));
    table.m_fields.push_back(Field(U("名称"), 40, 1e38, 100, 50));
    // The bounds are not worked out from the fields. They are set by hand and must match them,
    // because segments are tested against the bounds.
    table.m_dMinX = 0;
    table.m_dMaxX = 100;
    table.m_dMinY = 50;
    table.m_dMaxY = 1e38;
    return table;
}

std::vector<double> LineYs(const CGeoObjectArray& lines)
{
    std::vector<double> ys;
    for (int i = 0; i < lines.Size(); ++i)
    {
        // An entry that is not a line is skipped, so it would show up as a missing value in the
        // comparison.
        if (auto* p = dynamic_cast<CLine*>(lines[i]))
            ys.push_back(p->StartPoint().y);
    }
    return ys;
}

QString Value(const CInforTable& table, size_t nRecord, int nField)
{
    // at() throws when the record is missing, so a table with too few rows fails the test cleanly.
    return table.m_records.at(nRecord).GetAt(nField).StringValue();
}
} // namespace

// Each word of the text must occur in the field's name, one after the other. Extra blanks do not
// matter and part of a word is enough, so art is found in PartNo. NoPart fails because No does not
// follow Part, part fails on its case, and a text without words fails too.
TEST(InforFieldFilterTest, NameMatchingTakesTheWordsInOrder)
{
    const struct
    {
        const char* pszField;
        const char* pszText;
        int nResult;
    } cases[] = {
        {"PartNo", "Part No", 1}, {"OldPartNo", "Part  No", 1},
        {"NoPart", "Part No", 0}, {"PartNo", "   ", 0},
        {"PartNo", "", 0},        {"PartNo", "art", 1},
        {"PartNo", "part", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.pszField) + " / '" + c.pszText + "'");
        CInforFieldFilter field;
        field.m_strName = QString::fromLatin1(c.pszField);
        // The field has no rectangle and the text lies far off at (500, 500): with 1 as the last
        // argument only the name counts.
        EXPECT_EQ(field.Accept(MakeText(500, 500, QString::fromLatin1(c.pszText)), 1), c.nResult);
        EXPECT_EQ(field.m_texts.size(), static_cast<size_t>(c.nResult));
    }
}

TEST(InforTableFilterTest, TextsGoToTheFieldUnderTheirAttachPoint)
{
    CInforTableFilter table;
    // The system field comes first and covers the area of both other fields, so the checks below
    // would land on it if it took part by position.
    table.m_fields.push_back(Field(U("-FileName-"), 0, 10, 20, 0, 0x10));
    table.m_fields.push_back(Field(U("A"), 0, 10, 10, 0));
    table.m_fields.push_back(Field(U("B"), 10, 10, 20, 0));
    table.m_dMinX = 0, table.m_dMinY = 0, table.m_dMaxX = 20, table.m_dMaxY = 10;
    // Set by hand to show that an accepted text clears it again. Otherwise a text added after
    // sorting would stay out of order.
    table.m_bSorted = 1;

    EXPECT_EQ(table.HitTest(DwPoint(10, 5)), &table.m_fields[1]) << "a shared edge goes to the earlier field";
    EXPECT_EQ(table.HitTest(DwPoint(20, 10)), &table.m_fields[2]) << "edges belong to the field";
    // Texts get no tolerance: 0.001 beyond the edge is already outside. Segments do get one.
    EXPECT_EQ(table.HitTest(DwPoint(20.001, 5)), nullptr);
    EXPECT_EQ(table.Accept(MakeText(15, 5, U("x")), 0), 1);
    EXPECT_EQ(table.m_bSorted, 0);
    EXPECT_EQ(table.m_fields[0].m_texts.size(), 0u) << "system fields never collect by position";
    EXPECT_EQ(table.Accept(MakeText(30, 5, U("y")), 0), 0);
    // This point lies inside field A, so the refusal is due to the empty text alone.
    EXPECT_EQ(table.Accept(MakeText(5, 5, U("")), 0), 0);
}

TEST(InforTableFilterTest, SegmentsAreSortedByDirectionOrRefused)
{
    CInforTableFilter table;
    table.m_dMinX = 0, table.m_dMinY = 0, table.m_dMaxX = 100, table.m_dMaxY = 100;
    table.SetTableLineTolerance(0.5);
    // Over a length of 100 a rise of 0.00005 still counts as horizontal, and the next line is
    // vertical in the same way.
    EXPECT_EQ(table.Accept(DwPoint(0, 0), DwPoint(100, 0.00005)), 1);
    EXPECT_EQ(table.Accept(DwPoint(0, 0), DwPoint(0.00005, 100)), 1);
    EXPECT_EQ(table.Accept(DwPoint(0, 0), DwPoint(1, 1)), 0);
    EXPECT_EQ(table.Accept(DwPoint(10, 10), DwPoint(10.4, 10)), 0) << "shorter than the tolerance";
    EXPECT_EQ(table.Accept(DwPoint(-0.4, 50), DwPoint(100.4, 50)), 1) << "ends within the tolerance outside";
    // The start is 1 outside the bounds, more than the tolerance of 0.5. The line before was 0.4
    // outside and passed.
    EXPECT_EQ(table.Accept(DwPoint(-1, 60), DwPoint(100, 60)), 0);
    // The accepted horizontal lines are those at y 0 and y 50.
    EXPECT_EQ(table.m_horizontalLines.Size(), 2);
    EXPECT_EQ(table.m_verticalLines.Size(), 1);
}

TEST(InforFieldFilterTest, CellTextsJoinLineByLine)
{
    CInforFieldFilter field;
    field.Accept(MakeText(5, 10, U("B")), 0);
    // Accepted second but further left, so it must come out first: texts on one line are ordered
    // by x.
    field.Accept(MakeText(0, 10, U("A")), 0);
    QString strOut;
    CInforFieldFilter::SortOutContent(field.m_texts, 1, 1, &field.m_strMergeSeparator, strOut);
    EXPECT_EQ(strOut, U("A B"));
    strOut.clear();
    CInforFieldFilter::SortOutContent(field.m_texts, 1, 1, nullptr, strOut);
    // A null separator joins the texts with nothing between them.
    EXPECT_EQ(strOut, U("AB"));

    const struct
    {
        double dSecondY;
        // From y 10 down to 8.5 is still the same line, and the separator joins the texts. At 8.0
        // the drop of 2 starts a new line, joined with a carriage return.
        const char* pszExpected;
    } cases[] = {{8.5, "A C"}, {8.0, "A\rC"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dSecondY);
        CInforFieldFilter two;
        two.Accept(MakeText(0, 10, U("A")), 0);
        two.Accept(MakeText(0, c.dSecondY, U("C")), 0);
        EXPECT_EQ(two.SortOutCell(0, 1, 0, 20), QString::fromLatin1(c.pszExpected));
    }
}

TEST(InforFieldFilterTest, FixedHeightRowsCountFromTheStart)
{
    CInforFieldFilter field;
    field.m_dLeft = 0, field.m_dRight = 10, field.m_dTop = 100, field.m_dBottom = -1e38;
    for (double y : {95.0, 85.0, 62.0, 90.0})
        field.Accept(MakeText(1, y, QString::number(y)), 0);
    // The texts came in without order, and SortOut relies on them running in the direction of the
    // rows, here downward.
    field.Sort(0, 0);
    QStringList rows;
    // Rows of 10 down from 100: 95 is in row 0, 90 and 85 in row 1, nothing in row 2, and 62 in
    // row 3. The empty row is kept, so that the index of a row still tells its position.
    ASSERT_EQ(field.SortOut(0, 100, 10, 0, rows), 4);
    EXPECT_EQ(rows, (QStringList{U("95"), U("90\r85"), QString(), U("62")}))
        << "a text on a dividing line belongs to the later row";
    EXPECT_EQ(field.SortOut(0, 50, 10, 0, rows), -1) << "texts above a downward start";
    CInforFieldFilter empty;
    // A column without texts gives 0 rows, which is not an error, while the -1 around it reports
    // input that cannot be cut into rows.
    EXPECT_EQ(empty.SortOut(0, 100, 10, 0, rows), 0);
    EXPECT_EQ(field.SortOut(0, 100, 0, 0, rows), -1) << "no item height";
}

TEST(InforFieldFilterTest, ATextFarBeyondTheRowsDoesNotMakeRowsWithoutEnd)
{
    CInforFieldFilter field;
    field.Accept(MakeText(1, 52, U("first")), 0);
    // At 7 a row this text would sit in row 1.4e29, far beyond any index. The count stops at
    // kMaxItemRows and the text is dropped.
    field.Accept(MakeText(1, 1e30, U("far")), 0);
    field.Sort(0, 1);
    QStringList rows;
    EXPECT_EQ(field.SortOut(0, 50, 7, 1, rows), static_cast<int>(CInforFieldFilter::kMaxItemRows));
    EXPECT_EQ(rows.front(), U("first"));
    EXPECT_FALSE(rows.contains(U("far")));
}

TEST(InforFieldFilterTest, TurningARectangleAQuarterTurn)
{
    CInforFieldFilter field = Field(U("A"), 0, 10, 20, 0);
    // A quarter turn to the left takes (x, y) to (-y, x). The y range 0 to 10 becomes x from -10
    // to 0, and the x range 0 to 20 becomes y from 0 to 20.
    field.Rotate(DwPoint(0, 0));
    EXPECT_DOUBLE_EQ(field.m_dLeft, -10);
    EXPECT_DOUBLE_EQ(field.m_dTop, 20);
    EXPECT_DOUBLE_EQ(field.m_dRight, 0);
    EXPECT_DOUBLE_EQ(field.m_dBottom, 0);
}

TEST(InforTableFilterTest, RowAnalysisKeepsTheRowsUpToTheFirstWideGap)
{
    CInforTableFilter table = PartsList();
    // A row line drawn in two pieces and a short piece inside another line.
    table.Accept(DwPoint(40, 64), DwPoint(100, 64));
    table.Accept(DwPoint(0, 64), DwPoint(40, 64));
    // This line is drawn from right to left, and the short piece after it lies within it. Neither
    // may add a divider at 57.
    table.Accept(DwPoint(100, 57), DwPoint(0, 57));
    table.Accept(DwPoint(10, 57), DwPoint(20, 57));
    table.Accept(DwPoint(0, 71), DwPoint(100, 71));
    table.Accept(DwPoint(0, 120), DwPoint(100, 120));
    table.Accept(DwPoint(0, 50), DwPoint(100, 50));
    table.Accept(DwPoint(0, 80), DwPoint(60, 80));
    // The first three pairs fall into the rows from 50 to 57, 57 to 64 and 64 to 71. The pair at
    // 100 is accepted while the top is still open but ends up outside the table.
    for (const auto& [y, code, name] :
         {std::tuple{52.0, "A-01", "轴"}, {59.0, "A-02", "齿轮"}, {66.0, "A-03", "端盖"}, {100.0, "Z", "外"}})
    {
        table.Accept(MakeText(2, y, QString::fromUtf8(code)), 0);
        table.Accept(MakeText(42, y, QString::fromUtf8(name)), 0);
    }

    EXPECT_EQ(table.AnalysisRowDivides(), 0);
    // The lines are now sorted upward, with pieces at one height merged. The partial line at 80
    // and the one at 120 are gone, and the table ends at 71.
    EXPECT_EQ(LineYs(table.m_horizontalLines), (std::vector<double>{50, 57, 64, 71}));
    EXPECT_DOUBLE_EQ(table.m_dMaxY, 71);
    EXPECT_DOUBLE_EQ(table.m_fields[0].m_dTop, 71);
    // Index 2 is the line at 64, which arrived in two pieces with the right one first.
    auto* pMerged = dynamic_cast<CLine*>(table.m_horizontalLines[2]);
    ASSERT_NE(pMerged, nullptr);
    EXPECT_DOUBLE_EQ(pMerged->StartPoint().x, 0);
    EXPECT_DOUBLE_EQ(pMerged->EndPoint().x, 100);

    std::unique_ptr<CInforTable> result(table.SortOut(0));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->m_strName, U("明细表"));
    ASSERT_EQ(result->m_records.size(), 3u);
    EXPECT_EQ(Value(*result, 0, 0), U("A-01"));
    EXPECT_EQ(Value(*result, 1, 1), U("齿轮"));
    EXPECT_EQ(Value(*result, 2, 0), U("A-03"));
}

TEST(InforTableFilterTest, WithoutRowLinesTheTableCollapsesToItsBase)
{
    CInforTableFilter table = PartsList();
    table.Accept(MakeText(2, 52, U("A-01")), 0);
    table.AnalysisRowDivides();
    // With no line to follow, the open top falls to the base at 50. The text at 52 is then
    // outside, so no records come out, but the table keeps its two fields.
    EXPECT_DOUBLE_EQ(table.m_dMaxY, 50);
    std::unique_ptr<CInforTable> result(table.SortOut(0));
    EXPECT_TRUE(result->m_records.empty());
    EXPECT_EQ(result->m_prototype.GetSize(), 2);
}

TEST(InforTableFilterTest, PropertyTableGivesOneRecord)
{
    CInforTableFilter table;
    table.m_nFlag = CInforTableFilter::ePropertyTable;
    table.m_fields.push_back(Field(U("A"), 0, 10, 50, 0));
    table.m_fields.push_back(Field(U("-FileName-"), 0, 0, 0, 0, 0x10));
    table.m_dMinX = 0, table.m_dMinY = 0, table.m_dMaxX = 50, table.m_dMaxY = 10;
    // Accepted right to left, yet joined from left to right as P Q.
    table.Accept(MakeText(30, 2, U("Q")), 0);
    table.Accept(MakeText(5, 2, U("P")), 0);
    std::unique_ptr<CInforTable> result(table.SortOut(1));
    ASSERT_EQ(result->m_records.size(), 1u);
    EXPECT_EQ(Value(*result, 0, 0), U("P Q"));
    // The filter does not know the document, so it leaves an empty string in the system field,
    // typed as text like the others.
    EXPECT_EQ(result->m_records[0].GetAt(1).Type(), VT_BSTR);
    EXPECT_EQ(Value(*result, 0, 1), QString());
    EXPECT_EQ(result->m_prototype.m_fields[1].m_nFlag, 0x10);

    CInforCell cell;
    // The row number 5 does no harm, because a property table has a single cell for each field.
    // The field index, however, is checked: 2 is past the two fields and gives 0.
    EXPECT_EQ(table.GetCell(5, 0, cell, 0), 1);
    EXPECT_EQ(cell.m_texts.size(), 2u);
    EXPECT_DOUBLE_EQ(cell.m_dRight, 50);
    EXPECT_EQ(table.GetCell(0, 2, cell, 0), 0);
}

TEST(InforTableFilterTest, FixedHeightRowsTakeTheLongestColumn)
{
    CInforTableFilter table = PartsList();
    for (double y : {52.0, 59.0, 66.0})
        table.Accept(MakeText(2, y, QString::number(y)), 0);
    for (double y : {52.0, 59.0, 66.0, 73.0, 80.0})
        table.Accept(MakeText(42, y, QString::number(y)), 0);
    std::unique_ptr<CInforTable> result(table.SortOut(1));
    // The name column reaches to row 4, as (80 - 50) / 7 is a little over 4. The shorter code
    // column is filled up with empty strings.
    ASSERT_EQ(result->m_records.size(), 5u);
    EXPECT_EQ(Value(*result, 2, 0), U("66"));
    EXPECT_EQ(Value(*result, 3, 0), QString());
    EXPECT_EQ(Value(*result, 4, 1), U("80"));

    CInforCell cell;
    ASSERT_EQ(table.GetCell(1, 1, cell, 1), 1);
    // Row 1 starts one item height above the base, 50 + 7 = 57, and ends at 64, so it holds the
    // text at 59.
    EXPECT_DOUBLE_EQ(cell.m_dBottom, 57);
    EXPECT_DOUBLE_EQ(cell.m_dTop, 64);
    ASSERT_EQ(cell.m_texts.size(), 1u);
    EXPECT_EQ(cell.m_texts[0]->GetContents(), U("59"));
}

TEST(InforTableFilterTest, CopiesAreDeepAndLeaveTheLinesBehind)
{
    CInforTableFilter table = PartsList();
    table.Accept(MakeText(2, 52, U("A")), 0);
    table.Accept(DwPoint(0, 57), DwPoint(100, 57));
    const CInforTableFilter copy(table);
    EXPECT_EQ(copy.m_horizontalLines.Size(), 0);
    ASSERT_EQ(copy.m_fields[0].m_texts.size(), 1u);
    // The copy has text objects of its own. Shared pointers would be left dangling by the Clear
    // below.
    EXPECT_NE(copy.m_fields[0].m_texts[0], table.m_fields[0].m_texts[0]);
    table.Clear();
    // Clear empties the texts and lines but keeps the fields, so the table can be filled again.
    EXPECT_TRUE(table.m_fields[0].m_texts.empty());
    EXPECT_EQ(table.m_horizontalLines.Size(), 0);
    EXPECT_EQ(copy.m_fields[0].m_texts[0]->GetContents(), U("A"));
}
