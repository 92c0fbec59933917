/*
 * Arranges small hand-made sets of windows and compares the outcome with exact numbers. A table of
 * cases feeds one parameterised test, which adds the windows, arranges them once and checks them
 * by index. The single tests after it cover what a table row cannot hold: state set before the
 * run, an origin, unusable sizes, several modes over the same windows, and ids that are of another
 * class or erased. In all of them x runs across the paper and y along it, and the expected places
 * follow from sizes plus gaps.
 */
#include "tests/morrowfen/drawing/ArrangeFixture.h"

#include "morrowfen/drawing/DrawingDoc.h"

#include <cmath>

namespace
{
// Leaves room for rounding in sums of sizes and gaps, yet is far below the 0.00014 mm by which the
// A4 page further down exceeds its sheet.
constexpr double kTol = 1e-9;

// The table fills this by position. The size is not scaled: {0, 52, 400, 500, 1, 0.75, 0} is a 500
// x 400 window that was turned and then shrunk by 300 / 400 to the paper's width, so it takes 300
// x 375 on the paper and the next window starts at 52 + 375 + 2 = 429.
struct Expected
{
    double x;
    double y;
    double w; // untrimmed width and length as the window lies afterwards
    double l;
    int rotated;
    double autoFit;
    // 1 for a window placed by the packing, 0 for one simply set below the others. The packing
    // modes give 0 too, for a lone window or for one too wide for the paper.
    int arranged;
};

// Uses EXPECT throughout, so one run reports every value that is off; the trace tells the windows
// apart, as they all fail on the same lines.
void ExpectWindow(const CDrawingWindow* pWindow, const Expected& e, size_t nIndex)
{
    SCOPED_TRACE(testing::Message() << "window " << nIndex);
    EXPECT_NEAR(pWindow->GetPosition().x, e.x, kTol);
    EXPECT_NEAR(pWindow->GetPosition().y, e.y, kTol);
    EXPECT_NEAR(pWindow->GetSize(0).x, e.w, kTol);
    EXPECT_NEAR(pWindow->GetSize(0).y, e.l, kTol);
    EXPECT_EQ(pWindow->IsRotated(), e.rotated);
    EXPECT_NEAR(pWindow->GetAutoFitScale(), e.autoFit, kTol);
    EXPECT_EQ(pWindow->IsArranged(), e.arranged);
}

struct WindowCase
{
    double w;
    double l;
    int canRotate;
};

struct ArrangeCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    double paperWidth;
    double paperLength;
    CArrangeHelper::ArrangMode mode;
    int autoFit;
    std::vector<WindowCase> windows;
    std::vector<Expected> expected;
    // The gap and the limit come last and have defaults, so that only the cases that depend on
    // them spell them out.
    double gap = 2.0;
    double limit = 1200.0;
};

// Longer than any layout in the table, so that with it only the width and the limit bound the
// packing.
const double kRoll = 65535;
// The modes differ in how rows may meet. The same six windows in the table end at 166 when saving
// paper, because later rows reach up into free space, and at 204 with easy cutting, where a row
// starts below the whole of the one before. Sequential sets each window below the last in the
// caller's order.
const auto kSave = CArrangeHelper::eArrangeSavePaper;
const auto kEasy = CArrangeHelper::eArrangeEasyCutting;
const auto kSeq = CArrangeHelper::eArrangeSequential;
} // namespace

class ArrangeCasesTest : public ArrangeFixture, public testing::WithParamInterface<ArrangeCase>
{
};

TEST_P(ArrangeCasesTest, PlacesWindowsExactly)
{
    const ArrangeCase& c = GetParam();
    for (const WindowCase& w : c.windows)
        AddWindow(w.w, w.l, w.canRotate);
    ASSERT_EQ(Arrange(c.paperWidth, c.paperLength, c.mode, c.autoFit, c.gap, c.limit), 1);
    // Has to hold before the loop, which indexes m_windows by the length of the expected list.
    ASSERT_EQ(c.expected.size(), m_windows.size());
    for (size_t i = 0; i < c.expected.size(); ++i)
        ExpectWindow(m_windows[i], c.expected[i], i);
}

// Unless a case says otherwise the paper is 300 wide and the gap 2, so a neighbour of a 100 wide
// window starts at 102 and a row below a 50 long one at 52. Windows are listed in the order they
// are added, not the order they are placed: in WidestFirstThenLongest the second one, 120 wide,
// takes the corner and the first lands at 122. A window that is too wide and cannot be turned
// keeps scale 1 even with auto-fit on, and goes after those that can. In the last case 250 exceeds
// the paper's length of 200, so the window is turned although its width fits.
INSTANTIATE_TEST_SUITE_P(
    Arrange, ArrangeCasesTest,
    testing::Values(
        ArrangeCase{
            "OneWindowSaveIsSequential", 300, kRoll, kSave, 1, {{100, 50, 1}}, {{0, 0, 100, 50, 0, 1, 0}}},
        ArrangeCase{
            "OneWindowEasyIsSequential", 300, kRoll, kEasy, 1, {{100, 50, 1}}, {{0, 0, 100, 50, 0, 1, 0}}},
        ArrangeCase{"TwoShareARow",
                    300,
                    kRoll,
                    kEasy,
                    1,
                    {{100, 50, 1}, {100, 50, 1}},
                    {{0, 0, 100, 50, 0, 1, 1}, {102, 0, 100, 50, 0, 1, 1}}},
        ArrangeCase{"SequentialTurnsWhatFitsOnlyTurned",
                    300,
                    kRoll,
                    kSeq,
                    1,
                    {{400, 200, 1}, {100, 50, 1}},
                    {{0, 0, 200, 400, 1, 1, 0}, {0, 402, 100, 50, 0, 1, 0}}},
        ArrangeCase{"TooWideAloneIsShrunkInTheRerun",
                    300,
                    kRoll,
                    kSave,
                    1,
                    {{500, 400, 1}},
                    {{0, 0, 400, 500, 1, 0.75, 0}}},
        ArrangeCase{"TooWideFollowsARowOfTwo",
                    300,
                    kRoll,
                    kEasy,
                    1,
                    {{500, 400, 1}, {100, 50, 1}, {100, 50, 1}},
                    {{0, 52, 400, 500, 1, 0.75, 0}, {0, 0, 100, 50, 0, 1, 1}, {102, 0, 100, 50, 0, 1, 1}}},
        ArrangeCase{"TooWideWithoutAutoFitKeepsItsScale",
                    300,
                    kRoll,
                    kEasy,
                    0,
                    {{500, 400, 1}, {100, 50, 1}, {100, 50, 1}},
                    {{0, 52, 400, 500, 1, 1, 0}, {0, 0, 100, 50, 0, 1, 1}, {102, 0, 100, 50, 0, 1, 1}}},
        ArrangeCase{"NotTurnableTooWideOverflowsUnscaled",
                    300,
                    kRoll,
                    kEasy,
                    1,
                    {{500, 400, 0}, {100, 50, 1}, {100, 50, 1}},
                    {{0, 52, 500, 400, 0, 1, 0}, {0, 0, 100, 50, 0, 1, 1}, {102, 0, 100, 50, 0, 1, 1}}},
        ArrangeCase{"TurnableGoesBeforeNotTurnableTooWide",
                    300,
                    kRoll,
                    kEasy,
                    1,
                    {{500, 400, 0}, {500, 400, 1}, {100, 50, 1}, {100, 50, 1}},
                    {{0, 429, 500, 400, 0, 1, 0},
                     {0, 52, 400, 500, 1, 0.75, 0},
                     {0, 0, 100, 50, 0, 1, 1},
                     {102, 0, 100, 50, 0, 1, 1}}},
        ArrangeCase{"LongerSideGoesAcross",
                    300,
                    kRoll,
                    kEasy,
                    1,
                    {{50, 100, 1}, {50, 100, 1}},
                    {{0, 0, 100, 50, 1, 1, 1}, {102, 0, 100, 50, 1, 1, 1}}},
        ArrangeCase{"WidestFirstThenLongest",
                    300,
                    kRoll,
                    kEasy,
                    1,
                    {{80, 30, 0}, {120, 40, 0}, {80, 60, 0}},
                    // The row is as long as its first window: the 80 x 60 goes to the next row.
                    {{122, 0, 80, 30, 0, 1, 1}, {0, 0, 120, 40, 0, 1, 1}, {0, 42, 80, 60, 0, 1, 1}}},
        ArrangeCase{"SequentialKeepsCallerOrderAndOrientation",
                    300,
                    kRoll,
                    kSeq,
                    1,
                    {{50, 100, 1}, {200, 20, 1}},
                    {{0, 0, 50, 100, 0, 1, 0}, {0, 102, 200, 20, 0, 1, 0}}},
        ArrangeCase{"RerunTurnsLongerSideAcross",
                    300,
                    kRoll,
                    kEasy,
                    1,
                    {{50, 100, 1}, {250, 100, 1}},
                    {{0, 0, 100, 50, 1, 1, 0}, {0, 52, 250, 100, 0, 1, 0}}},
        // Row 1 leaves free space below its two short windows (202, 84, 98 x 18); row 2 reaches up into
        // it, and the last window goes into what row 2 leaves below its short one.
        ArrangeCase{"SavePaperInterlocksRows",
                    300,
                    kRoll,
                    kSave,
                    1,
                    {{200, 100, 0}, {90, 40, 0}, {90, 40, 0}, {150, 60, 0}, {90, 40, 0}, {90, 40, 0}},
                    {{0, 0, 200, 100, 0, 1, 1},
                     {202, 0, 90, 40, 0, 1, 1},
                     {202, 42, 90, 40, 0, 1, 1},
                     {0, 102, 150, 60, 0, 1, 1},
                     {202, 84, 90, 40, 0, 1, 1},
                     {152, 126, 90, 40, 0, 1, 1}}},
        ArrangeCase{"EasyCuttingKeepsRowsApart",
                    300,
                    kRoll,
                    kEasy,
                    1,
                    {{200, 100, 0}, {90, 40, 0}, {90, 40, 0}, {150, 60, 0}, {90, 40, 0}, {90, 40, 0}},
                    {{0, 0, 200, 100, 0, 1, 1},
                     {202, 0, 90, 40, 0, 1, 1},
                     {202, 42, 90, 40, 0, 1, 1},
                     {0, 102, 150, 60, 0, 1, 1},
                     {152, 102, 90, 40, 0, 1, 1},
                     {0, 164, 90, 40, 0, 1, 1}}},
        // Interlocking row 2 would end 162 below the cut base, past the limit of 150: it starts on its own.
        ArrangeCase{"SavePaperRespectsTheLengthLimit",
                    300,
                    kRoll,
                    kSave,
                    1,
                    {{200, 100, 0}, {90, 40, 0}, {90, 40, 0}, {150, 60, 0}, {90, 40, 0}, {90, 40, 0}},
                    {{0, 0, 200, 100, 0, 1, 1},
                     {202, 0, 90, 40, 0, 1, 1},
                     {202, 42, 90, 40, 0, 1, 1},
                     {0, 102, 150, 60, 0, 1, 1},
                     {152, 102, 90, 40, 0, 1, 1},
                     {152, 144, 90, 40, 0, 1, 1}},
                    2.0,
                    150.0},
        // A row whose windows beside the first reach its bottom: the strip passed to the next row starts
        // right of all of them, so nothing is laid over (155, 0) or (134, 24).
        ArrangeCase{"StripRightOfARowStaysClearOfItsWindows",
                    363,
                    kRoll,
                    kSave,
                    1,
                    {{110, 67, 0},
                     {155, 24, 1},
                     {110, 67, 0},
                     {80, 102, 1},
                     {155, 24, 1},
                     {24, 155, 1},
                     {110, 67, 0}},
                    {{24, 24, 110, 67, 0, 1, 1},
                     {0, 0, 155, 24, 0, 1, 1},
                     {134, 24, 110, 67, 0, 1, 1},
                     {134, 91, 102, 80, 1, 1, 1},
                     {155, 0, 155, 24, 0, 1, 1},
                     {0, 24, 24, 155, 0, 1, 1},
                     {24, 91, 110, 67, 0, 1, 1}},
                    0.0},
        ArrangeCase{"OnLandscapePaperTooLongTurnsAcross",
                    300,
                    200,
                    kSeq,
                    1,
                    {{100, 250, 1}},
                    {{0, 0, 250, 100, 1, 1, 0}}}),
    [](const testing::TestParamInfo<ArrangeCase>& info) { return std::string(info.param.name); });

TEST_F(ArrangeFixture, EmptyAndDisabledListsChangeNothing)
{
    EXPECT_EQ(Arrange(300, kRoll, kSave), 1);
    // Position, scale and turn get values the packing would not choose for this window, so any
    // write to it shows.
    CDrawingWindow* pDisabled = AddWindow(100, 50, 1, 0);
    pDisabled->SetPosition(DwPoint(7, 8));
    pDisabled->SetAutoFitScale(0.5);
    // With 0 as the second argument the sides change places: the 100 x 50 window now lies 50 x
    // 100, which is the size expected after each mode.
    pDisabled->SetRotated(1, 0);
    for (auto mode : {kSave, kEasy, kSeq})
    {
        EXPECT_EQ(Arrange(300, kRoll, mode), 1);
        EXPECT_EQ(pDisabled->GetPosition(), DwPoint(7, 8));
        EXPECT_EQ(pDisabled->GetAutoFitScale(), 0.5);
        EXPECT_EQ(pDisabled->IsRotated(), 1);
        EXPECT_EQ(pDisabled->GetSize(0), DwSize(50, 100));
    }
}

TEST_F(ArrangeFixture, PreviouslyTurnedWindowStartsFromItsUnturnedSize)
{
    CDrawingWindow* pTurned = AddWindow(50, 100); // lies 50 x 100 as given
    pTurned->SetRotated(1, 1);                    // marked turned: unturned it is 100 x 50
    AddWindow(100, 50);
    ASSERT_EQ(Arrange(300, kRoll, kEasy), 1);
    // The turn flag is the telling value. Had 50 x 100 been taken for the unturned size, the
    // window would end in the same place with the same sides, but flagged as turned, as in the
    // case LongerSideGoesAcross.
    ExpectWindow(pTurned, {0, 0, 100, 50, 0, 1, 1}, 0);
    ExpectWindow(m_windows[1], {102, 0, 100, 50, 0, 1, 1}, 1);
}

// All five tie on width and length, so sorting by size must keep ties in list order for this to
// hold.
TEST_F(ArrangeFixture, EqualWindowsKeepTheCallersOrder)
{
    for (int i = 0; i < 5; ++i)
        AddWindow(60, 40);
    ASSERT_EQ(Arrange(200, kRoll, kEasy), 1);
    // Three fit across (60 + 2 + 60 + 2 + 60); the first three in the caller's order take the first row.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(m_windows[static_cast<size_t>(i)]->GetPosition().x, 62.0 * i, kTol);
        EXPECT_NEAR(m_windows[static_cast<size_t>(i)]->GetPosition().y, 0, kTol);
    }
    // The second row starts at 40 + 2. Only y is checked here, which leaves the order within this
    // row open.
    EXPECT_NEAR(m_windows[3]->GetPosition().y, 42, kTol);
    EXPECT_NEAR(m_windows[4]->GetPosition().y, 42, kTol);
}

TEST_F(ArrangeFixture, TrimmedSizeIsWhatIsPlaced)
{
    CDrawingWindow* pA = AddWindow(110, 60);
    pA->SetDeflate(5, 5, 5, 5); // trimmed 100 x 50
    CDrawingWindow* pB = AddWindow(100, 50);
    ASSERT_EQ(Arrange(300, kRoll, kEasy), 1);
    // The trimmed width of 100 plus the gap; the untrimmed 110 would put it at 112.
    EXPECT_NEAR(pB->GetPosition().x, 102, kTol);
    EXPECT_EQ(pA->GetRect(), DwRect(0, 0, 100, 50));
}

TEST_F(ArrangeFixture, OriginOffsetsEveryPlacement)
{
    AddWindow(100, 50);
    AddWindow(100, 50);
    // The fixture's Arrange sets no origin, so the helper is driven directly here.
    CArrangeHelper helper;
    DwSize paper(310, kRoll);
    helper.InitSetting(paper, 2, 2, 1200);
    helper.SetOrigin(DwPoint(10, 20));
    ASSERT_EQ(helper.Arrange(&m_ids, kEasy, 1), 1);
    EXPECT_EQ(m_windows[0]->GetPosition(), DwPoint(10, 20));
    // 10 + 100 + 2 across; y stays at the origin's 20 because both windows share the first row.
    EXPECT_EQ(m_windows[1]->GetPosition(), DwPoint(112, 20));
}

TEST_F(ArrangeFixture, WindowsWithoutSizeDoNotBreakTheEngine)
{
    CDrawingWindow* pZero = AddWindow(0, 0);
    CDrawingWindow* pNegative = AddWindow(-20, 30);
    AddWindow(100, 50);
    AddWindow(100, 50);
    // Every ordered comparison with NaN is false, so a width like this can upset a sort or slip
    // through a fit test unless it is kept out of the packing.
    CDrawingWindow* pNan = AddWindow(std::nan(""), 10);
    for (auto mode : {kSave, kEasy, kSeq})
    {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Arrange(300, kRoll, mode), 1);
        // The sized windows are placed as if alone; the others follow below them and take no room.
        const double y = mode == kSeq ? 104 : 52;
        // The two sized windows share a row in the packing modes, which puts the next free place
        // at 50 + 2 = 52. Sequential stacks them, giving 104, and also leaves the unusable ones to
        // the end although two of them come first in the list.
        EXPECT_NEAR(pZero->GetPosition().y, y, kTol);
        EXPECT_NEAR(pNegative->GetPosition().y, y + 2, kTol);
        // The empty window moves the place on by the gap alone, the -20 x 30 one by its length and
        // the gap, so this one lands at 86, or at 138 in sequential mode.
        EXPECT_NEAR(pNan->GetPosition().y, y + 2 + 30 + 2, kTol);
        EXPECT_EQ(pZero->GetPosition().x, 0);
    }
}

TEST_F(ArrangeFixture, WindowsThePackingCannotFitFollowBelowInsteadOfKeepingStalePositions)
{
    // A cut sheet 210 long takes two rows of 100; the third row does not fit.
    for (int i = 0; i < 6; ++i)
        AddWindow(140, 100)->SetPosition(DwPoint(1, 1));
    for (auto mode : {kSave, kEasy})
    {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Arrange(290, 210, mode), 1);
        int nArranged = 0;
        for (const CDrawingWindow* pWindow : m_windows)
            nArranged += pWindow->IsArranged();
        // Two windows fit across, 140 + 2 + 140 = 282 of 290, and two rows along, 202 of 210. A
        // third row would end at 304.
        EXPECT_EQ(nArranged, 4);
        // The remaining two are stacked at the left edge from 202 + 2, then 102 further on, even
        // though that lies past the sheet's end. Left unplaced, they would still show (1, 1).
        EXPECT_EQ(m_windows[4]->GetPosition(), DwPoint(0, 204));
        EXPECT_EQ(m_windows[5]->GetPosition(), DwPoint(0, 306));
    }
}

TEST_F(ArrangeFixture, WidthsEqualButForUnitConversionNoiseFitUnturned)
{
    // An A4 page of 595.276 pt is 210.00014 mm: on a 210 mm sheet without margins it fits as it stands.
    const double dA4WidthMm = 595.276 / 72 * 25.4;
    // This is about 297.00008 mm, so the page is also a trace longer than the 297 mm sheet used
    // below.
    const double dA4LengthMm = 841.89 / 72 * 25.4;
    for (auto mode : {kSave, kEasy, kSeq})
        for (int bAutoFit : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", auto-fit " << bAutoFit);
            // The project still holds the windows of earlier rounds, but only ids in the list are
            // arranged. Both lists are emptied so that their indexes keep matching.
            m_ids.clear();
            m_windows.clear();
            AddWindow(dA4WidthMm, dA4LengthMm);
            AddWindow(dA4WidthMm, dA4LengthMm);
            ASSERT_EQ(Arrange(210, 297, mode, bAutoFit, 0.0), 1);
            for (CDrawingWindow* pWindow : m_windows)
            {
                // Compared exactly, 210.00014 is more than 210 and the page would count as too
                // wide, to be turned or shrunk.
                EXPECT_EQ(pWindow->IsRotated(), 0);
                EXPECT_EQ(pWindow->GetAutoFitScale(), 1.0);
                EXPECT_NEAR(pWindow->GetPosition().x, 0, kTol);
            }
            // With no gap the second page starts right where the first one ends, in the packing
            // modes too, since two do not fit side by side.
            EXPECT_NEAR(m_windows[1]->GetPosition().y, dA4LengthMm, kTol);
        }
}

TEST_F(ArrangeFixture, AnIdOfAnotherClassThrowsAndAnErasedOneIsPassedOver)
{
    AddWindow(100, 50);
    QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
    // Goes into the id list only, so m_windows has no entry for it and the pop_back below is
    // enough to bring the two lists back in step.
    m_ids.push_back(m_project.AppendInforObject(doc));
    EXPECT_THROW(Arrange(300, kRoll, kSave), QvErrorNotThatKindOfClass);

    m_ids.pop_back();
    CDrawingWindow* pErased = AddWindow(80, 40);
    pErased->SetPosition(DwPoint(-7, -7));
    // Marks the object erased through its stub while it stays in the list, so the arrangement
    // meets an id it has to skip.
    m_ids.back().Stub()->m_nState = CInforDbStub::eErased;
    ASSERT_EQ(Arrange(300, kRoll, kSave), 1);
    // The arranged flag is 0 because one usable window is left, and a lone window is not packed.
    ExpectWindow(m_windows[0], {0, 0, 100, 50, 0, 1.0, 0}, 0);
    EXPECT_EQ(pErased->GetPosition(), DwPoint(-7, -7));
}
