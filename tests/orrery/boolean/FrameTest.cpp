/*
 * Checks which drawn outlines the fragmenting engine takes for frames and how it nests them, from
 * four lone segments to a table of 100 by 100 cells. Curves are fed, Organize takes them in, and
 * IdentifyFrames then sorts the frames into shapes, with an outer frame at position 0 and the
 * frames inside it after that. Most tests run the last two steps through Identify; those on groups
 * and on cancelling call them one by one, because they need ids or a context of their own.
 */
#include "Shapes.h"

#include "orrery/boolean/Fragment.h"
#include "orrery/kernel/EllipArc.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <tuple>

namespace
{
// Each corner is passed on unchanged to both segments that meet there, so the outline closes
// exactly.
void FeedRect(CBoolean& engine, double x0, double y0, double x1, double y1)
{
    FeedSegment(engine, x0, y0, x1, y0);
    FeedSegment(engine, x1, y0, x1, y1);
    FeedSegment(engine, x1, y1, x0, y1);
    FeedSegment(engine, x0, y1, x0, y0);
}

// Frames found, as (shape, position in shape, box) with the box rounded to 1e-3.
struct Frame
{
    int shape;
    int index;
    long minX, minY, maxX, maxY;
};

// Walks shape by shape and by position within each, so the first entry is the boundary of the
// first shape. The count covers nested frames too, unlike ShapArraySize.
std::vector<Frame> Frames(CFragment& engine)
{
    std::vector<Frame> out;
    for (int s = 0; s < engine.ShapArraySize(); ++s)
    {
        CPathList* shape = engine.Shape(s);
        for (int i = 0; i < shape->Size(); ++i)
        {
            const CExtents& e = shape->Path(i)->Extents();
            // Thousandths as whole numbers allow comparison by equality: 10 becomes 10000, and the
            // widening of the box by a tolerance of 1e-6 is rounded away.
            out.push_back({s, i, std::lround(e.MinX() * 1000), std::lround(e.MinY() * 1000),
                           std::lround(e.MaxX() * 1000), std::lround(e.MaxY() * 1000)});
        }
    }
    return out;
}

// Returns the first status that is not success, so frames are never looked for after a failed
// Organize. dupTol is the distance within which two frames count as one, minRatio the least ratio
// of short to long side.
long Identify(CFragment& engine, double dupTol, double minRatio)
{
    const long rc = engine.Organize(0);
    if (rc != RC_SUCCESS)
        return rc;
    return engine.IdentifyFrames(nullptr, dupTol, minRatio);
}
} // namespace

TEST(FrameTest, RectangleOfFourSegmentsIsOneFrame)
{
    struct Case
    {
        const char* name;
        int times;
    };
    const Case cases[] = {{"drawn once", 1}, {"drawn twice", 2}, {"drawn three times", 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFragment engine(1e-6, nullptr);
        for (int i = 0; i < c.times; ++i)
            FeedRect(engine, 0, 0, 4, 3);
        ASSERT_EQ(Identify(engine, 0.01, 0.1), RC_SUCCESS);
        ASSERT_EQ(engine.ShapArraySize(), 1);
        // Three drawings put in twelve segments, yet one shape with one frame of four paths must
        // remain: copies neither add frames nor lengthen the outline.
        ASSERT_EQ(engine.Shape(0)->Size(), 1);
        CBooleanPath* frame = engine.ShapeBoundary(0);
        EXPECT_EQ(frame->Size(), 4);
        // The box reaches slightly past the rectangle on both sides, hence 1e-5 and not an exact
        // 4.
        EXPECT_NEAR(frame->Extents().MaxX() - frame->Extents().MinX(), 4.0, 1e-5);
    }
}

TEST(FrameTest, SquareInsideARectangleNestsInOneShape)
{
    CFragment engine(1e-6, nullptr);
    // The inner square is fed first, so the outer frame can only come first in the result by being
    // sorted there.
    FeedRect(engine, 2, 2, 3, 3);
    FeedRect(engine, 0, 0, 10, 5);
    ASSERT_EQ(Identify(engine, 0.01, 0.1), RC_SUCCESS);
    const auto frames = Frames(engine);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(engine.ShapArraySize(), 1);
    EXPECT_EQ(frames[0].maxX, 10000) << "the outer frame comes first";
    EXPECT_EQ(frames[1].maxX, 3000);
    EXPECT_EQ(engine.ShapeBoundary(0)->Next(), nullptr) << "the chain links are cleared";
}

TEST(FrameTest, SideRatioAgainstTheMinimum)
{
    struct Case
    {
        double minRatio;
        int frames;
    };
    // 10 by 2 with tolerance 0.001: the box margins put the ratio slightly above 0.2.
    const Case cases[] = {{0.2, 1}, {0.25, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.minRatio);
        CFragment engine(0.001, nullptr);
        FeedRect(engine, 0, 0, 10, 2);
        ASSERT_EQ(Identify(engine, 0.0001, c.minRatio), RC_SUCCESS);
        // The box measures about 2.002 by 10.002, a ratio near 0.2002: enough for a minimum of
        // 0.2, too little for 0.25.
        EXPECT_EQ(engine.ShapArraySize(), c.frames);
    }
}

TEST(FrameTest, OutlinesThatAreNoFrames)
{
    struct Case
    {
        const char* name;
        std::vector<std::array<double, 4>> segments;
    };
    // All three outlines close, so none is turned down for a gap. The first is a plain 4 by 3
    // rectangle whose bottom side is split at x = 2: the two halves are not merged into one side.
    const Case cases[] = {
        {"a side of two collinear segments",
         {{0, 0, 2, 0}, {2, 0, 4, 0}, {4, 0, 4, 3}, {4, 3, 0, 3}, {0, 3, 0, 0}}},
        {"five sides", {{0, 0, 4, 0}, {4, 0, 4, 3}, {4, 3, 2, 4}, {2, 4, 0, 3}, {0, 3, 0, 0}}},
        {"an L-shaped outline of six sides",
         {{0, 0, 4, 0}, {4, 0, 4, 2}, {4, 2, 2, 2}, {2, 2, 2, 4}, {2, 4, 0, 4}, {0, 4, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFragment engine(1e-6, nullptr);
        for (const auto& s : c.segments)
            FeedSegment(engine, s[0], s[1], s[2], s[3]);
        ASSERT_EQ(Identify(engine, 0.01, 0.1), RC_SUCCESS);
        EXPECT_EQ(engine.ShapArraySize(), 0);
    }

    // The circle is a single closed curve of radius 2. Its box is square and would pass the ratio
    // test, so it must be refused for not having four straight sides.
    CFragment engine(1e-6, nullptr);
    ASSERT_EQ(engine.NewPathIn(1, 1, 0), RC_SUCCESS);
    ASSERT_EQ(
        engine.AcceptCurve(
            new CEllipArc(C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(0, 2, 0), 0, 6.283185307179586), 0),
        RC_SUCCESS);
    ASSERT_EQ(engine.EndPathIn(), RC_SUCCESS);
    ASSERT_EQ(Identify(engine, 0.01, 0.1), RC_SUCCESS);
    EXPECT_EQ(engine.ShapArraySize(), 0) << "a circle";
}

TEST(FrameTest, NearDuplicateFramesKeepTheEarlier)
{
    struct Case
    {
        double dupTol;
        size_t frames;
    };
    // The second rectangle lies 0.001 inside the first on every side: within a tolerance of 0.01
    // the two are one frame, beyond 0.0001 they are two.
    const Case cases[] = {{0.01, 1}, {0.0001, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dupTol);
        CFragment engine(1e-6, nullptr);
        FeedRect(engine, 0, 0, 10, 5);
        FeedRect(engine, 0.001, 0.001, 9.999, 4.999);
        ASSERT_EQ(Identify(engine, c.dupTol, 0.1), RC_SUCCESS);
        EXPECT_EQ(Frames(engine).size(), c.frames);
    }
}

TEST(FrameTest, GroupsGiveTheirIdsToTheirFrames)
{
    CFragment engine(1e-6, nullptr);
    // Curves outside any group take their id from the first list, so it is set before they are
    // fed.
    engine.FirstList().SetID(5);
    FeedRect(engine, 0, 0, 10, 10);
    ASSERT_EQ(engine.Organize(5), RC_SUCCESS);
    // What is fed between NewGroupIn and EndGroupIn belongs to the group, and Organize has to run
    // before the group is closed.
    ASSERT_EQ(engine.NewGroupIn(77), RC_SUCCESS);
    FeedRect(engine, 20, 0, 24, 3);
    ASSERT_EQ(engine.Organize(77), RC_SUCCESS);
    ASSERT_EQ(engine.EndGroupIn(), RC_SUCCESS);
    ASSERT_EQ(engine.NewGroupIn(78), RC_SUCCESS);
    ASSERT_EQ(engine.EndGroupIn(), RC_SUCCESS) << "an empty group is dropped";
    ASSERT_EQ(engine.GroupCount(), 1);

    ASSERT_EQ(engine.IdentifyFrames(nullptr, 0.01, 0.1), RC_SUCCESS);

    ASSERT_EQ(engine.ShapArraySize(), 2);
    // A set, because the order of the two shapes is not part of what is tested.
    std::set<int64_t> ids;
    for (int s = 0; s < 2; ++s)
        ids.insert(engine.ShapeBoundary(s)->ID());
    EXPECT_EQ(ids, (std::set<int64_t>{5, 77}));
    CExtents box;
    ASSERT_EQ(engine.GroupExtends(77, box), RC_SUCCESS);
    // A left edge at 20 shows that the box covers only the group's own rectangle, not the
    // ungrouped one from 0 to 10. An id that no group has gives RC_FAILURE.
    EXPECT_NEAR(box.MinX(), 20.0, 1e-5);
    EXPECT_EQ(engine.GroupExtends(99, box), RC_FAILURE);
    CGeoObjectArray out;
    ASSERT_EQ(engine.GroupInfo(out), RC_SUCCESS);
    EXPECT_EQ(out.Size(), 1);
    out.RemoveAll();
}

TEST(FrameTest, CancelledSortStopsWithAStatus)
{
    // Counts starts and stops, so that a meter left running after a cancel would show.
    struct Meter : CGeoProgressMeter
    {
        void Start(const char*) override { ++started; }
        void Stop() override { ++stopped; }
        void MeterProgress() override {}
        void SetLimit(int) override {}
        int started = 0;
        int stopped = 0;
    };
    // Asks for a cancel from the first query on and keeps the last status it was given.
    struct Context : CGeoOperationContext
    {
        bool IsSignaledCancel() override { return true; }
        void SetStatus(int s) override { status = s; }
        CGeoProgressMeter* Meter() override { return &meter; }
        int status = 0;
        // The word struct is needed: inside Context the name Meter means the member function,
        // which hides the type.
        struct Meter meter;
    };
    CFragment engine(1e-6, nullptr);
    FeedRect(engine, 0, 0, 4, 3);
    // The cancel reaches the engine only through the context passed to IdentifyFrames, so taking
    // the curves in still succeeds.
    ASSERT_EQ(engine.Organize(0), RC_SUCCESS);
    Context context;
    EXPECT_EQ(engine.IdentifyFrames(&context, 0.01, 0.1), RC_CANCELLED);
    // The status starts at 0, so this value can only have been set during the cancelled call.
    EXPECT_EQ(context.status, -5);
    EXPECT_EQ(context.meter.started, 1);
    EXPECT_EQ(context.meter.stopped, 1);
}

// A table of n by n unit cells drawn as long rules, every seventh rule twice, with noise strokes that touch
// no rule: every cell is found once.
class TableGridTest : public ::testing::TestWithParam<int>
{
};

TEST_P(TableGridTest, EveryCellIsFoundOnce)
{
    const int n = GetParam();
    CFragment engine(1e-6, nullptr);
    // n cells need n + 1 rules each way. No cell is drawn by itself: its sides exist only once the
    // long rules are cut where they cross.
    for (int i = 0; i <= n; ++i)
    {
        // Rules 3, 10, 17 and so on are drawn twice. At n = 10 that includes rule 10, the outer
        // border.
        const int times = i % 7 == 3 ? 2 : 1;
        for (int k = 0; k < times; ++k)
        {
            FeedSegment(engine, 0, i, n, i);
            FeedSegment(engine, i, 0, i, n);
        }
    }
    // Every third column gets strokes, starting in row 0 or 1 by turns. They span 0.2 to 0.7 and
    // 0.3 to 0.6 of a cell, clear of its sides.
    for (int i = 0; i < n; i += 3)
        for (int j = (i / 3) % 2; j < n; j += 2)
        {
            // A slanted stroke, and in some cells a right-angled cross.
            FeedSegment(engine, i + 0.2, j + 0.3, i + 0.7, j + 0.6);
            if ((i + j) % 4 == 0)
            {
                // The two strokes cross at (0.5, 0.25) of the cell at a right angle, but their
                // arms end free, so they bound nothing.
                FeedSegment(engine, i + 0.5, j + 0.1, i + 0.5, j + 0.4);
                FeedSegment(engine, i + 0.35, j + 0.25, i + 0.65, j + 0.25);
            }
        }
    ASSERT_EQ(Identify(engine, 0.01, 0.05), RC_SUCCESS);

    const auto frames = Frames(engine);
    ASSERT_EQ(frames.size(), static_cast<size_t>(n) * n);
    std::set<std::pair<long, long>> cells;
    for (const Frame& f : frames)
    {
        EXPECT_EQ(f.index, 0) << "cells do not nest";
        // A rectangle made up of several cells is also bounded by rules; a width and height of
        // 1000 rule such frames out.
        EXPECT_EQ(f.maxX - f.minX, 1000);
        EXPECT_EQ(f.maxY - f.minY, 1000);
        cells.insert({f.minX, f.minY});
    }
    // n * n frames with n * n different lower left corners: no cell is found twice, so none is
    // missing either.
    EXPECT_EQ(cells.size(), static_cast<size_t>(n) * n) << "each cell once";
}

INSTANTIATE_TEST_SUITE_P(Sizes, TableGridTest, ::testing::Values(10, 30, 100));

// The same drawing moved and scaled by powers of ten, with its tolerances scaled alike, gives the same frames
// nested alike: a table of 6 x 6 cells (one rule drawn twice, a slanted stroke in a cell) and a square inside
// a separate rectangle.
TEST(FrameTest, FramesAtEverySize)
{
    for (double s : {1e-4, 1.0, 1e6})
    {
        SCOPED_TRACE("size " + std::to_string(s));
        CFragment engine(1e-6 * s, nullptr);
        // Moves by (3, -7) before scaling, so the drawing keeps its proportions at each size but
        // has no corner of the table at the origin.
        auto seg = [&](double x0, double y0, double x1, double y1)
        { FeedSegment(engine, (x0 + 3) * s, (y0 - 7) * s, (x1 + 3) * s, (y1 - 7) * s); };
        for (int i = 0; i <= 6; ++i)
        {
            seg(0, i, 6, i);
            seg(i, 0, i, 6);
        }
        // Draws the middle rule a second time, and the next line puts a stroke inside one cell;
        // neither may change the counts.
        seg(0, 3, 6, 3);
        seg(1.2, 1.3, 1.7, 1.6);
        for (const auto& r : {std::array<double, 4>{10, 0, 14, 3}, std::array<double, 4>{11, 1, 12, 2}})
        {
            seg(r[0], r[1], r[2], r[1]);
            seg(r[2], r[1], r[2], r[3]);
            seg(r[2], r[3], r[0], r[3]);
            seg(r[0], r[3], r[0], r[1]);
        }
        ASSERT_EQ(Identify(engine, 0.01 * s, 0.05), RC_SUCCESS);
        int frames = 0, nested = 0;
        for (int k = 0; k < engine.ShapArraySize(); ++k)
        {
            frames += engine.Shape(k)->Size();
            nested += engine.Shape(k)->Size() > 1;
        }
        // 36 cells and the separate rectangle give 37 shapes. The square inside that rectangle
        // adds a frame but no shape, hence 38 frames and one shape holding more than one.
        EXPECT_EQ(engine.ShapArraySize(), 37);
        EXPECT_EQ(frames, 38);
        EXPECT_EQ(nested, 1);
    }
}
