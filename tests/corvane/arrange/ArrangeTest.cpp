/*
 * Pins down how windows are sorted, cut into rows and laid out on sheets. Some tests call the
 * static helpers of CSheafrunArrange directly, others place windows by hand and call MakeSheets,
 * and the rest run the whole way through Arrange. Input is m_windows together with the settings in
 * m_print, m_pdf and m_papers; the sheets come out in m_pages. Shape reduces them to the number of
 * windows per row and sheet, and SheetRects gives the placed rectangles. Tests that loop over
 * MakeSheets empty m_pages themselves before each run.
 */
#include "tests/corvane/arrange/ArrangeTestSupport.h"

#include "corvane/printing/SheetRun.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/KestrinContex.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
// Adds helpers that turn ids into readable keys and check the geometry of the sheets in m_pages.
class ArrangeTest : public ArrangeTestBase
{
protected:
    QStringList KeysOf(const std::list<CInforDbObjectID>& ids) const
    {
        QStringList keys;
        for (const CInforDbObjectID& id : ids)
            keys.append(Window(id)->GetKey());
        return keys;
    }
    // All windows get the same size, so that only their keys can decide the order.
    void AddKeyed(const QStringList& keys)
    {
        for (const QString& key : keys)
            AddWindow(100, 50, key);
    }
    // Two rectangles share more than an edge.
    static bool Overlap(const QRectF& a, const QRectF& b)
    {
        const QRectF c = a.intersected(b);
        // Both sides must exceed the tolerance: windows that touch along an edge share a rectangle
        // of width or height 0 and do not count as overlapping.
        return c.width() > 1e-6 && c.height() > 1e-6;
    }
    // No two windows of a sheet overlap, and each lies on its paper unless it is the one allowed out.
    void ExpectNoOverlap(const CInforDbObjectID& allowedOut = CInforDbObjectID())
    {
        // Relies on SheetRects listing the rectangles in the order of GetWindowAt, as index i is
        // used for both. The window allowed out is excused from the paper check only; it is still
        // compared with its neighbours.
        for (const auto& pPage : m_pages)
        {
            const std::vector<QRectF> rects = SheetRects(*pPage);
            const QRectF paper(0, 0, pPage->PaperAcross(), pPage->PaperDown());
            for (size_t i = 0; i < rects.size(); ++i)
            {
                if (pPage->GetWindowAt(static_cast<unsigned>(i)) != allowedOut)
                {
                    // The paper is enlarged by 0.02 on every side, so that rounding at an edge
                    // does not fail the test.
                    EXPECT_TRUE(paper.adjusted(-0.02, -0.02, 0.02, 0.02).contains(rects[i]))
                        << testing::PrintToString(rects[i]);
                }
                // Starting at i + 1 compares each pair once and no window with itself.
                for (size_t j = i + 1; j < rects.size(); ++j)
                    EXPECT_FALSE(Overlap(rects[i], rects[j]))
                        << testing::PrintToString(rects[i]) << testing::PrintToString(rects[j]);
            }
        }
    }
};

TEST_F(ArrangeTest, StripWidthsGrowOnceBelow212AndBetween270And305)
{
    // Widths in the two ranges grow by 15. The limits 212, 270 and 305 themselves stay as they
    // are, so 211.9 gives 226.9 but 212 gives 212. The widening is not repeated: 190 becomes 205,
    // which is again below 212, and stops there.
    const struct
    {
        double dIn;
        double dOut;
    } cases[] = {{180, 195}, {190, 205}, {200, 215}, {211.9, 226.9}, {212, 212},
                 {250, 250}, {270, 270}, {287, 302}, {305, 305},     {400, 400}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dIn);
        EXPECT_NEAR(CSheafrunArrange::WidenStripWidth(c.dIn), c.dOut, 1e-9);
    }
}

TEST_F(ArrangeTest, InterleaveTakesTheHalvesInTurn)
{
    // With an odd count the first half holds the extra window: five split into a0 a1 a2 and a3 a4,
    // and taking from each in turn gives a0 a3 a1 a4 a2. Modes 0 and 2 leave the order alone, and
    // an empty list gives an empty one.
    const struct
    {
        int nCount;
        int nMode;
        const char* expected;
    } cases[] = {{5, 1, "a0 a3 a1 a4 a2"}, {4, 1, "a0 a2 a1 a3"}, {1, 1, "a0"}, {0, 1, ""},
                 {5, 0, "a0 a1 a2 a3 a4"}, {4, 2, "a0 a1 a2 a3"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        m_windows.clear();
        for (int i = 0; i < c.nCount; ++i)
            AddWindow(10, 10, QStringLiteral("a%1").arg(i));
        std::list<CInforDbObjectID> out;
        CSheafrunArrange::InterleaveWindowIds(m_windows, c.nMode, out);
        EXPECT_EQ(KeysOf(out).join(u' '), QString::fromLatin1(c.expected));
    }
}

TEST_F(ArrangeTest, SortByTopKeepsTheOrderOfEqualHeights)
{
    // The tops contain two ties, at 10 and at 30. Within each the windows must come out as they
    // were added: w1 before w4 and w0 before w2.
    const double tops[] = {30, 10, 30, 5, 10};
    for (int i = 0; i < 5; ++i)
        AddWindow(10, 10, QStringLiteral("w%1").arg(i), 1, DwPoint(0, tops[i]));
    std::list<CInforDbObjectID> out;
    CSheafrunArrange::SortWindowsByTop(m_windows, out);
    EXPECT_EQ(KeysOf(out).join(u' '), QStringLiteral("w3 w1 w4 w0 w2"));
}

TEST_F(ArrangeTest, LabelsSortByTheChosenCollationWithNumbersByValue)
{
    AddKeyed({QStringLiteral("上海-2"), QStringLiteral("北京-10"), QStringLiteral("天津"),
              QStringLiteral("北京-2"), QStringLiteral("Alpha"), QStringLiteral("深圳")});
    // Mode 0 keeps the order of adding, 1 sorts upwards and 2 downwards. Mode 7 gives the same
    // result as 2. Numbers inside a label count by value, so 2 comes before 10 although the
    // character 1 sorts before 2.
    const struct
    {
        QLocale locale;
        int nMode;
        const char16_t* expected;
    } cases[] = {
        {QLocale(QLocale::Chinese, QLocale::China), 0, u"上海-2 北京-10 天津 北京-2 Alpha 深圳"},
        // Pinyin order: bei, shang, shen, tian (code points would give 上 北 天 深); Han before Latin.
        {QLocale(QLocale::Chinese, QLocale::China), 1, u"北京-2 北京-10 上海-2 深圳 天津 Alpha"},
        {QLocale(QLocale::Chinese, QLocale::China), 2, u"Alpha 天津 深圳 上海-2 北京-10 北京-2"},
        {QLocale(QLocale::Chinese, QLocale::China), 7, u"Alpha 天津 深圳 上海-2 北京-10 北京-2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nMode);
        CSheafrunArrange::SetSortLocale(c.locale);
        std::list<CInforDbObjectID> out;
        CSheafrunArrange::SortWindowIds(m_windows, c.nMode, out);
        EXPECT_EQ(KeysOf(out).join(u' '), QString::fromUtf16(c.expected));
    }
    // The sort locale is static and would outlive this test, so it is set back for the tests that
    // follow.
    CSheafrunArrange::SetSortLocale(QLocale::system());
}

// Hand-placed windows cut into rows and sheets: per case the paper, the mode and the expected rows per sheet.
TEST_F(ArrangeTest, RowsAreCutIntoSheetsByLengthAndMode)
{
    // The rows take 72, 102 and 102 with their gaps, 276 together, which a 297 mm sheet holds; the
    // fourth opens the next one. In mode 2 each row of cut sheets gets its own sheet. The roll is
    // bound by its limit of 250 instead: 72 + 102 = 174 fits, 276 does not, so its pieces hold two
    // rows each.
    const struct
    {
        const char* name;
        int nMediaType;
        int nMode;
        std::vector<std::vector<int>> shape;
    } cases[] = {
        {"cut sheets save paper", 1, 0, {{2, 1, 1}, {1}}},
        {"cut sheets sequential", 1, 2, {{2}, {1}, {1}, {1}}},
        {"roll sequential still fills", 0, 2, {{2, 1}, {1, 1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_windows.clear();
        m_pages.clear();
        m_print->m_nMediaType = c.nMediaType;
        m_print->m_nArrangeMode = c.nMode;
        m_print->m_nPaperLengthLimit = 250;
        AddWindow(100, 50, "w1", 1, DwPoint(0, 0));
        AddWindow(80, 60, "w2", 1, DwPoint(105, 10)); // starts above the first one's end: same row
        AddWindow(100, 100, "w3", 1, DwPoint(0, 72));
        AddWindow(100, 100, "w4", 1, DwPoint(0, 174));
        AddWindow(100, 100, "w5", 1, DwPoint(0, 276));
        // MakeSheets takes a pointer to a list it may change, so it gets a copy. m_windows must
        // stay whole because the run after the loop uses it again.
        std::list<CInforDbObjectID> windows = m_windows;
        Arranger().MakeSheets(-1, &windows);
        EXPECT_EQ(Shape(), c.shape);
    }
    // The rows of the first case: extents include the gap below, offsets stack heights and gaps.
    m_print->m_nMediaType = 1;
    m_print->m_nArrangeMode = 0;
    m_pages.clear();
    std::list<CInforDbObjectID> windows = m_windows;
    Arranger().MakeSheets(-1, &windows);
    ASSERT_EQ(m_pages.size(), 2u);
    const CPrintPageRow& row = *m_pages.front()->m_rows.front();
    EXPECT_DOUBLE_EQ(row.m_dY0, 0);
    // The lower window of the row, w2, ends at 10 + 60 = 70, and the gap of 2 is added. The right
    // end comes from the same window: 105 + 80 = 185.
    EXPECT_DOUBLE_EQ(row.m_dY1, 72);
    EXPECT_DOUBLE_EQ(row.m_dGap, 2);
    EXPECT_DOUBLE_EQ(row.m_dX1, 185);
    const std::vector<QRectF> rects = SheetRects(*m_pages.front());
    ASSERT_EQ(rects.size(), 4u);
    // Sheet positions are the hand-placed ones plus the 5 mm margins: w2 moves from (105, 10) to
    // (110, 15). The second row starts at 5 + 72 = 77 and the third at 77 + 102 = 179.
    EXPECT_EQ(rects[0], QRectF(5, 5, 100, 50));
    EXPECT_EQ(rects[1], QRectF(110, 15, 80, 60));
    EXPECT_EQ(rects[2], QRectF(5, 77, 100, 100));
    EXPECT_EQ(rects[3], QRectF(5, 179, 100, 100));
    // A cut sheet keeps its full length, whatever its rows use and although the length limit is
    // 250.
    EXPECT_EQ(m_pages.front()->m_dLength, 297);
}

// Windows packed beside each other at staggered heights chain into one row by their overlaps. On cut sheets
// such a chain, longer than a sheet, would be shrunk to the sheet (or run off it without auto-fit) although
// every window fits: the window that carries it past the sheet opens a row on the next sheet instead. On a
// roll the chain stays one row.
TEST_F(ArrangeTest, WindowsAtStaggeredHeightsNeverMakeARowLongerThanASheet)
{
    const struct
    {
        const char* name;
        int nMediaType;
        int bAutoFit;
        std::vector<std::vector<int>> shape;
    } cases[] = {
        {"cut sheets, auto-fit", 1, 1, {{2}, {1}}},
        {"cut sheets, no auto-fit", 1, 0, {{2}, {1}}},
        {"roll", 0, 1, {{3}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_windows.clear();
        m_pages.clear();
        m_print->m_nMediaType = c.nMediaType;
        m_print->m_bAutoFit = c.bAutoFit;
        // Far above the 302 mm of the chain, so that the limit does not split the row on the roll.
        m_print->m_nPaperLengthLimit = 3200;
        // 297 mm paper with 2 mm gaps: a sheet takes rows of up to 301 mm; the chain is 302 mm long.
        AddWindow(90, 200, "left", 1, DwPoint(0, 0));
        AddWindow(90, 150, "right top", 1, DwPoint(95, 0));
        AddWindow(90, 150, "right below", 1, DwPoint(95, 152));
        std::list<CInforDbObjectID> windows = m_windows;
        Arranger().MakeSheets(-1, &windows);
        EXPECT_EQ(Shape(), c.shape);
        // The checks below expect two sheets, while the roll has a single piece.
        if (c.nMediaType == 0)
            continue;
        ExpectNoOverlap();
        ASSERT_EQ(m_pages.size(), 2u);
        EXPECT_EQ(SheetRects(*m_pages.front()),
                  (std::vector<QRectF>{QRectF(5, 5, 90, 200), QRectF(100, 5, 90, 150)}));
        // The window moved to the next sheet starts at the margins again: its old place at (95,
        // 152) is not carried over.
        EXPECT_EQ(SheetRects(*m_pages.back()), std::vector<QRectF>{QRectF(5, 5, 90, 150)});
        // A scale of 1 shows that the chain was split and not shrunk, also in the case with
        // auto-fit on.
        for (const CInforDbObjectID& id : m_windows)
            EXPECT_DOUBLE_EQ(Window(id)->GetAutoFitScale(), 1.0);
    }
}

TEST_F(ArrangeTest, TheEndOfARollTakesRowsWhileThePieceBeforeStaysAsLongAsThePaperIsWide)
{
    // Roll pieces are as long as their content: 5 mm margins, 40 mm rows and 2 mm gaps.
    const struct
    {
        int nWidthTenths;
        std::vector<std::vector<int>> shape;
        // Three rows make 10 + 120 + 4 = 134, four make 10 + 160 + 6 = 176 and two make 10 + 80 +
        // 2 = 92. The limit of 200 would allow four and two. On paper 100 wide one row moves to
        // the end, since the piece before keeps 134; moving another would leave it 92. On paper
        // 150 wide even the first move would leave only 134, so four and two stay.
        std::vector<double> lengths;
    } cases[] = {{1000, {{1, 1, 1}, {1, 1, 1}}, {134, 134}}, {1500, {{1, 1, 1, 1}, {1, 1}}, {176, 92}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nWidthTenths);
        m_windows.clear();
        m_pages.clear();
        m_print->m_nMediaType = 0;
        m_print->m_nPaperWidth = c.nWidthTenths;
        m_print->m_nPaperLengthLimit = 200;
        for (int i = 0; i < 6; ++i)
            AddWindow(90, 40, QString(), 1, DwPoint(0, 42.0 * i));
        std::list<CInforDbObjectID> windows = m_windows;
        Arranger().MakeSheets(-1, &windows);
        EXPECT_EQ(Shape(), c.shape);
        std::vector<double> lengths;
        // Rounded to a thousandth, because the vectors are compared for exact equality below.
        for (const auto& pPage : m_pages)
            lengths.push_back(std::round(pPage->m_dLength * 1000) / 1000);
        EXPECT_EQ(lengths, c.lengths);
    }
}

TEST_F(ArrangeTest, ARowWithAWideFixedWindowGetsALandscapeSheetListedLast)
{
    for (int i = 0; i < 4; ++i)
        m_pDoc->Project().m_dPrinterGeometry[2 * i + 1] = 7.0; // landscape margins
    const CInforDbObjectID w1 = AddWindow(100, 50, "w1", 1, DwPoint(0, 0));
    // w2 is the fixed window: it passes 0 where the others pass 1. It lies between the two narrow
    // ones, so that its sheet has to change places to be listed last.
    const CInforDbObjectID w2 = AddWindow(250, 150, "w2", 0, DwPoint(0, 52));
    const CInforDbObjectID w3 = AddWindow(100, 50, "w3", 1, DwPoint(0, 204));
    const struct
    {
        int bCanTurn;
        std::vector<std::vector<int>> shape;
        // When sheets may turn, w2 splits the task: w1 and w3 get a sheet each, although both
        // would fit on one. When they may not, all three rows share one portrait sheet.
        std::vector<int> portrait;
    } cases[] = {{1, {{1}, {1}, {1}}, {1, 1, 0}}, {0, {{1, 1, 1}}, {1}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bCanTurn);
        m_pages.clear();
        m_print->m_bCanBeLandscape = c.bCanTurn;
        std::list<CInforDbObjectID> windows = m_windows;
        Arranger().MakeSheets(-1, &windows);
        EXPECT_EQ(Shape(), c.shape);
        std::vector<int> portrait;
        for (const auto& pPage : m_pages)
            portrait.push_back(pPage->m_bPortrait);
        EXPECT_EQ(portrait, c.portrait);
    }
    // Run once more with turning allowed, because the last case of the loop left the sheets of the
    // other setting in m_pages.
    m_pages.clear();
    m_print->m_bCanBeLandscape = 1;
    std::list<CInforDbObjectID> windows = m_windows;
    Arranger().MakeSheets(-1, &windows);
    ASSERT_EQ(m_pages.size(), 3u);
    // Both portrait sheets come first in the order of their windows. The margins tell which set
    // was used: 7 for the landscape sheet, 5 for the portrait one.
    auto it = m_pages.begin();
    EXPECT_EQ((*it++)->GetWindowAt(0), w1);
    EXPECT_EQ((*it++)->GetWindowAt(0), w3);
    EXPECT_EQ((*it)->GetWindowAt(0), w2);
    EXPECT_EQ((*it)->m_dLeftMargin, 7.0);
    EXPECT_EQ(m_pages.front()->m_dLeftMargin, 5.0);
}

TEST_F(ArrangeTest, OnePltFilePerDrawingMakesEveryRowASheet)
{
    // The windows are small enough to share a sheet, so three sheets can only come from the file
    // option.
    m_print->m_bPrintToPltFile = 1;
    m_print->m_nTaskToPLTOption = 0;
    for (int i = 0; i < 3; ++i)
        AddWindow(60, 40);
    EXPECT_EQ(Arrange(), 1);
    EXPECT_EQ(Shape(), (std::vector<std::vector<int>>{{1}, {1}, {1}}));
}

TEST_F(ArrangeTest, AUserDefinedRollSheetOfOneWindowShrinksToItNeverWiderThanThePaper)
{
    const struct
    {
        double dWidth;
        // The sheet is the window plus 5 mm on both sides: 200 gives 210. For 700 that would be
        // 710, so the paper's 600 is the upper bound. The length is 100 + 10 = 110 in both cases.
        double dSheetWidth;
    } cases[] = {{200, 210}, {700, 600}};
    m_print->m_nMediaType = 0;
    m_print->m_nPaperSize = 256;
    m_print->m_nPaperWidth = 6000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dWidth);
        m_windows.clear();
        m_pages.clear();
        AddWindow(c.dWidth, 100);
        std::list<CInforDbObjectID> windows = m_windows;
        Arranger().MakeSheets(-1, &windows);
        ASSERT_EQ(m_pages.size(), 1u);
        EXPECT_NEAR(m_pages.front()->m_dWidth, c.dSheetWidth, 1e-9);
        EXPECT_NEAR(m_pages.front()->m_dLength, 110, 1e-9);
    }
}

// The widest usable paper takes a window larger than every paper; only without shrinking does it stick out,
// and that is reported. Without any usable paper a window is left out and reported twice.
TEST_F(ArrangeTest, AWindowLargerThanEveryPaperIsReportedAndNeverOverlapsAnother)
{
    // The large window comes from a real PDF, because the report is expected to name the file it
    // was read from.
    QTemporaryDir dir;
    const QString strHuge = dir.filePath(QStringLiteral("huge.pdf"));
    ASSERT_TRUE(PdfFixtures::WriteInvoice(strHuge, {{QSizeF(900, 900), QStringLiteral("大"), Qt::red}}));
    CKestrinContex context;
    CSheetRun run(m_pDoc->Project());
    const std::vector<CInforDbObjectID> huge = run.AddFiles({strHuge}, context);
    ASSERT_EQ(huge.size(), 1u);

    m_print->m_nPrinterOption = 1;
    // Paper sizes are in tenths of a millimetre. With 10 mm for margins, 190 by 270 needs 200 by
    // 280 and goes on the first paper, while 280 by 400 needs 290 by 410 and goes on the second.
    m_papers->Add(Paper(2100, 2970, 1, "a4"));
    m_papers->Add(Paper(2970, 4200, 1, "a3"));
    const CInforDbObjectID small = AddWindow(190, 270, "small");
    m_windows.push_back(huge.front());
    const CInforDbObjectID large = AddWindow(280, 400, "large");
    AddWindow(180, 120, "second small");

    const struct
    {
        int bAutoFit;
        // Code 32 is expected only without auto-fit. With it the window is shrunk to the paper and
        // the report stays empty.
        std::vector<int> codes;
    } cases[] = {{0, {32}}, {1, {}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bAutoFit);
        m_print->m_bAutoFit = c.bAutoFit;
        CReport report;
        EXPECT_EQ(Arrange(&report), 1);
        std::vector<int> codes;
        for (unsigned i = 0; i < report.nRecords(); ++i)
        {
            codes.push_back(report.recordCode(i));
            EXPECT_EQ(report.recordUserMessage1(i), strHuge);
        }
        EXPECT_EQ(codes, c.codes);
        std::map<CInforDbObjectID, int> paperOf;
        for (const auto& pPage : m_pages)
        {
            // GetWindowAt answers with a default id past the last window, which ends the loop; the
            // tests below use the same end mark.
            for (unsigned i = 0; pPage->GetWindowAt(i) != CInforDbObjectID(); ++i)
                paperOf[pPage->GetWindowAt(i)] = pPage->m_nPaperIndex;
            // The large window has a sheet of its own.
            if (pPage->GetWindowAt(0) == huge.front())
            {
                EXPECT_EQ(pPage->GetWindowAt(1), CInforDbObjectID());
            }
        }
        // m_windows.back() is the window added as "second small", whose id was not kept. The map
        // also proves that none of the four windows is missing.
        EXPECT_EQ(paperOf, (std::map<CInforDbObjectID, int>{
                               {small, 0}, {m_windows.back(), 0}, {huge.front(), 1}, {large, 1}}));
        // Without auto-fit the large window may leave its paper; with it the default id excuses
        // none.
        ExpectNoOverlap(c.bAutoFit ? CInforDbObjectID() : huge.front());
    }

    // The papers stay in the list but are marked unavailable, so there are candidates and yet none
    // to use. That gives code 33 without the 31 of an empty list.
    for (int i = 0; i < 2; ++i)
        m_papers->GetAt(i).m_bAvailable = 0;
    m_windows = {huge.front()};
    CReport report;
    EXPECT_EQ(Arrange(&report), 0);
    ASSERT_EQ(report.nRecords(), 2u);
    EXPECT_EQ(report.recordCode(0), 33);
    EXPECT_EQ(report.recordUserMessage1(0), strHuge);
    EXPECT_EQ(report.recordCode(1), 33);
    EXPECT_TRUE(report.recordUserMessage1(1).isEmpty());
    EXPECT_EQ(report.recordDesc(0), report.recordDesc(1));
    EXPECT_TRUE(m_pages.empty());
}

TEST_F(ArrangeTest, SeveralPrintersWithoutAnyCandidatePaperSayCode31)
{
    m_print->m_nPrinterOption = 1;
    AddWindow(100, 100);
    AddWindow(100, 100);
    CReport report;
    EXPECT_EQ(Arrange(&report), 0);
    std::vector<int> codes;
    for (unsigned i = 0; i < report.nRecords(); ++i)
        codes.push_back(report.recordCode(i));
    // First 31 for the missing papers, then one 33 for each of the two windows and one 33 more to
    // close, which makes four records.
    EXPECT_EQ(codes, (std::vector<int>{31, 33, 33, 33}));
    EXPECT_EQ(report.recordDesc(0), QStringLiteral("图纸排版警告-没有任何备选纸张设置"));
    EXPECT_EQ(report.recordDesc(1),
              QStringLiteral("图纸排版警告-图纸没有被排版，可能是由于找不到合适的纸张排版该图纸"));
    EXPECT_TRUE(m_pages.empty());
    // A report is optional: without one the result is still 0.
    EXPECT_EQ(Arrange(nullptr), 0);
}

TEST_F(ArrangeTest, AnEmptyTaskArrangesToNoSheetsInEveryMode)
{
    for (int nTaskType : {0, 1})
        for (int nPrinterOption : {0, 1})
            for (int nMode : {0, 1, 2})
            {
                SCOPED_TRACE(testing::Message() << nTaskType << nPrinterOption << nMode);
                m_pDoc->Project().TaskType = nTaskType;
                m_print->m_nPrinterOption = nPrinterOption;
                m_print->m_nArrangeMode = nMode;
                CReport report;
                // Nothing to arrange counts as success. Even several printers without any
                // candidate paper, which give code 31 once there are windows, leave the report
                // empty here.
                EXPECT_EQ(Arrange(&report), 1);
                EXPECT_TRUE(m_pages.empty());
                EXPECT_EQ(report.nRecords(), 0u);
            }
}

// Settings no dialog would let through: nothing crashes, and no window is given a scale of 0 or below.
TEST_F(ArrangeTest, HostileSettingsNeverTurnWindowsInsideOut)
{
    // Widths and lengths are in tenths of a millimetre: 80 is 8 mm, less than the two 5 mm margins
    // together, so the usable width falls below 0. A scale worked out from it unchecked would be
    // negative and mirror the window.
    const struct
    {
        const char* name;
        int nWidth, nLength, nMediaType, nLimit, nGap, nMode;
    } cases[] = {
        {"no paper", 0, 0, 1, 2500, 2, 0},
        {"margins wider than the paper", 80, 80, 1, 2500, 2, 1},
        {"roll without length", 6100, 0, 0, 0, 2, 0},
        {"negative gaps", 2100, 2970, 1, 2500, -50, 2},
        {"gaps longer than the paper", 2100, 2970, 1, 2500, 400, 0},
    };
    m_print->m_bAutoFit = 1;
    // The sizes run from 100 by 150 to 250 by 100, so both upright and lying windows meet each
    // setting.
    for (int i = 0; i < 6; ++i)
        AddWindow(100 + 30 * i, 150 - 10 * i);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_print->m_nPaperWidth = c.nWidth;
        m_print->m_nPaperLength = c.nLength;
        m_print->m_nMediaType = c.nMediaType;
        m_print->m_nPaperLengthLimit = c.nLimit;
        m_print->m_nHGap = m_print->m_nVGap = c.nGap;
        m_print->m_nArrangeMode = c.nMode;
        // Even settings that leave no room count as arranged, so the result is 1 in each case.
        EXPECT_EQ(Arrange(), 1);
        for (const CInforDbObjectID& id : m_windows)
            EXPECT_GT(Window(id)->GetAutoFitScale(), 0.0);
    }
}

TEST_F(ArrangeTest, OnePrinterPlacesEveryWindowOnceWithoutOverlapAndSetsTheDeflates)
{
    // Auto-fit is needed for the check against the paper, as the set contains a window of 297 by
    // 420.
    m_print->m_bAutoFit = 1;
    m_print->m_bDeflate = 1;
    const double sizes[][2] = {{210, 297}, {210, 148}, {100, 150}, {297, 420},
                               {90, 40},   {148, 105}, {210, 99}};
    for (int round = 0; round < 3; ++round)
        for (const auto& s : sizes)
            AddWindow(s[0], s[1]);
    // The last of the 21 windows is switched off, so 20 must be placed. It stays in m_windows and
    // has to be skipped by the arranging itself.
    Window(m_windows.back())->SetEnablePrint(0);
    for (int nMode : {0, 1, 2})
    {
        SCOPED_TRACE(nMode);
        m_print->m_nArrangeMode = nMode;
        EXPECT_EQ(Arrange(), 1);
        // A multiset keeps a window that was placed twice. The size finds missing windows, and the
        // comparison with a plain set finds doubles.
        std::multiset<CInforDbObjectID> placed;
        for (const auto& pPage : m_pages)
            for (unsigned i = 0; pPage->GetWindowAt(i) != CInforDbObjectID(); ++i)
                placed.insert(pPage->GetWindowAt(i));
        EXPECT_EQ(placed.size(), m_windows.size() - 1);
        EXPECT_EQ(std::set<CInforDbObjectID>(placed.begin(), placed.end()).size(), placed.size());
        EXPECT_EQ(placed.count(m_windows.back()), 0u);
        ExpectNoOverlap();
    }
    // Arranging also writes the deflates to the windows; the first window is taken as a sample.
    double d[4] = {};
    Window(m_windows.front())->GetDeflate(&d[0], &d[1], &d[2], &d[3]);
    EXPECT_DOUBLE_EQ(d[0], 25.0);
    EXPECT_DOUBLE_EQ(d[1], 5.0);
}

TEST_F(ArrangeTest, PdfTasksGetOneSheetPerWindow)
{
    m_pDoc->Project().TaskType = 1;
    m_pdf->m_bHaveMargin = 1;
    // Margins, paper and deflates of a PDF task are in tenths of a millimetre: 15 is 1.5 mm, so
    // two margins add 3 mm to a sheet.
    m_pdf->m_nLMargin = m_pdf->m_nRMargin = m_pdf->m_nTMargin = m_pdf->m_nBMargin = 15;
    m_pdf->m_nPaperWidth = 2100;
    m_pdf->m_nPaperLength = 2970;
    m_pdf->m_nLeftDeflate = 25;
    m_pdf->m_nRightDeflate = m_pdf->m_nTopDeflate = m_pdf->m_nBottomDeflate = 5;
    // A window near the paper takes its size: 210 + 3 = 213 and 297 + 3 = 300. Deflates are taken
    // off first: 210 - 3 + 3 = 210 and 297 - 1 + 3 = 299. A window far from it keeps its own size,
    // 100 by 150 giving 103 by 153. Without margins 0.2 remains on each side, so 50 becomes 50.4.
    // Width and length are those of the upright sheet; only bPortrait tells that it lies.
    const struct
    {
        const char* name;
        int nOption;
        int bDeflate;
        int bHaveMargin;
        double w, h;
        int bRotated;
        double dWidth, dLength;
        int bPortrait;
    } cases[] = {
        {"near the PDF paper", 1, 0, 1, 200, 287, 0, 213, 300, 1},
        {"near the PDF paper less deflates", 1, 1, 1, 200, 287, 0, 210, 299, 1},
        {"small stays", 1, 0, 1, 100, 150, 0, 103, 153, 1},
        {"lying near the paper", 1, 0, 1, 287, 200, 0, 213, 300, 0},
        {"own size lying", 0, 0, 1, 300, 200, 0, 203, 303, 0},
        {"turned back upright", 1, 0, 1, 287, 200, 1, 213, 300, 1},
        {"no margins still 0.2", 0, 0, 0, 100, 50, 0, 50.4, 100.4, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_windows.clear();
        m_pdf->m_nOutputFormSizeOption = c.nOption;
        m_pdf->m_bDeflate = c.bDeflate;
        m_pdf->m_bHaveMargin = c.bHaveMargin;
        const CInforDbObjectID id = AddWindow(c.w, c.h);
        // A scale and a rotation left from earlier must not survive: a PDF sheet is made to fit
        // its window, so both are expected to be back at 1 and 0 below.
        Window(id)->SetAutoFitScale(0.5);
        if (c.bRotated)
            Window(id)->SetRotated(1, 1);
        AddWindow(50, 50, QString(), 1);
        // A second window that is switched off must not get a sheet, so one sheet is expected.
        Window(m_windows.back())->SetEnablePrint(0);
        EXPECT_EQ(Arrange(), 1);
        ASSERT_EQ(m_pages.size(), 1u);
        const CPrintPage& page = *m_pages.front();
        EXPECT_NEAR(page.m_dWidth, c.dWidth, 1e-9);
        EXPECT_NEAR(page.m_dLength, c.dLength, 1e-9);
        EXPECT_EQ(page.m_bPortrait, c.bPortrait);
        // The margins are already part of the sheet's size, so the sheet itself has none. The
        // index -1 shows that no paper of the list was chosen.
        EXPECT_EQ(page.m_dLeftMargin, 0.0);
        EXPECT_EQ(page.m_nPaperIndex, -1);
        EXPECT_EQ(Window(id)->IsRotated(), 0);
        EXPECT_DOUBLE_EQ(Window(id)->GetAutoFitScale(), 1.0);
    }
}

// Windows placed by their documents' invoice numbers after the label order: windows without an identity
// (no document, or a document that names no invoice) last, in the label order.
TEST_F(ArrangeTest, InvoiceSortPlacesByNumberAndLeavesTheUnknownLast)
{
    // A PDF task gives each window its own sheet, so the order of the sheets is the order of the
    // windows.
    m_pDoc->Project().TaskType = 1;
    m_print->m_nArrangeSortMode = 1;
    m_print->m_nInvoiceSortKey = InvoiceIdentity::eSortNumber;
    const struct
    {
        const char* key;
        const char* number; // null: a window without a document
    } windows[] = {
        {"e", "00000200"}, {"d", nullptr}, {"a", "24000000000000000001"}, {"c", ""}, {"b", "00000100"}};
    for (const auto& w : windows)
    {
        const CInforDbObjectID id = AddWindow(100, 50, QString::fromLatin1(w.key));
        if (!w.number)
            continue;
        auto* pDoc = new CDrawingDoc;
        DwInvoiceIdentity identity;
        identity.m_strNumber = QString::fromLatin1(w.number);
        pDoc->SetInvoiceIdentity(identity);
        auto* pViewPort = new CViewPort;
        const CInforDbObjectID viewPort = m_pDoc->Project().AppendInforObject(pViewPort);
        // A window reaches its invoice number through its view port and that one's document, so
        // both objects are entered in the project and linked by id.
        pViewPort->SetDrawingDoc(m_pDoc->Project().AppendInforObject(pDoc));
        Window(id)->SetViewPort(viewPort);
    }
    auto placed = [&]
    {
        Arrange();
        QStringList keys;
        for (const auto& pPage : m_pages)
            keys.append(Window(pPage->GetWindowAt(0))->GetKey());
        return keys.join(u' ');
    };
    // Label order gives a b c d e. By number b with 100 comes before e with 200 and then a, while
    // c and d follow in label order.
    EXPECT_EQ(placed(), QStringLiteral("b e a c d"));
    std::list<CInforDbObjectID> listed;
    CSheafrunArrange::SortWindowIds(m_windows, 2, listed);
    CSheafrunArrange::SortWindowsByInvoice(listed, InvoiceIdentity::eSortNumber);
    // The list was sorted downwards first, e d c b a, so the unknown now come as d c. Sorting by
    // number must therefore be stable.
    EXPECT_EQ(KeysOf(listed).join(u' '), QStringLiteral("b e a d c")) << "the unknown keep the label order";
    m_print->m_nInvoiceSortKey = InvoiceIdentity::eSortNone;
    // Without a key the label order is left untouched.
    EXPECT_EQ(placed(), QStringLiteral("a b c d e"));
}

TEST_F(ArrangeTest, PdfSheetsFollowTheSortOrder)
{
    m_pDoc->Project().TaskType = 1;
    m_print->m_nArrangeSortMode = 2;
    // The keys are added neither upwards nor downwards, so c b a can only come from sort mode 2
    // and not from the order of adding.
    AddKeyed({"b", "c", "a"});
    Arrange();
    QStringList keys;
    for (const auto& pPage : m_pages)
        keys.append(Window(pPage->GetWindowAt(0))->GetKey());
    EXPECT_EQ(keys.join(u' '), QStringLiteral("c b a"));
}
} // namespace
