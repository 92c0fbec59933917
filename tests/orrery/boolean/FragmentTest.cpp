/*
 * Feeds line segments and arcs into the fragmenting, trimming and joining engines and checks the
 * graph, loops, chains and written shapes against results worked out by hand or by GEOS. Curves go
 * in first; Organize or Operate takes them as a batch, and GraphAndAssemble or WrapUp then builds
 * the results, which are read from the engine's own lists or from a RecordingSink. Two tests leave
 * the batch call out: the duplicate test goes straight to ConstructGraph, the curvature test
 * straight to WrapUp. The cancel test sets a query shared through GetUser and clears it before it
 * checks anything.
 */
#include "Shapes.h"

#include "orrery/boolean/Fragment.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/User.h"
#include "tests/orrery/GeosPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
// Four separate segments, counter-clockwise from (x0, y0). Neighbours compute their common corner
// by the same expression, so their ends are equal and no gap depends on the tolerance.
void FeedSquare(CBoolean& engine, double x0, double y0, double s)
{
    FeedSegment(engine, x0, y0, x0 + s, y0);
    FeedSegment(engine, x0 + s, y0, x0 + s, y0 + s);
    FeedSegment(engine, x0 + s, y0 + s, x0, y0 + s);
    FeedSegment(engine, x0, y0 + s, x0, y0);
}

// Adds up the paths listed at the junctions. A path is counted at one of its two junctions, not at
// both: a single path between two junctions gives 1.
int PathsInGraph(const CBoolean& engine)
{
    int n = 0;
    for (int i = 0; i < engine.JunctionCount(); ++i)
        n += engine.Junction(i)->Size();
    return n;
}
} // namespace

TEST(FragmentTest, DuplicatePathsBetweenTheSameJunctionsEnterTheGraphOnce)
{
    struct Case
    {
        const char* name;
        bool reversed;
    };
    const Case cases[] = {{"same direction", false}, {"opposite directions", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFragment engine(1e-6, nullptr);
        FeedSegment(engine, 0, 0, 1, 0);
        if (c.reversed)
            FeedSegment(engine, 1, 0, 0, 0);
        else
            FeedSegment(engine, 0, 0, 1, 0);
        // The four fed ends fall on two points, so two junctions must come out, and the second
        // segment must be recognised as a copy whichever way it runs.
        ASSERT_EQ(engine.ConstructGraph(nullptr), RC_SUCCESS);
        EXPECT_EQ(engine.JunctionCount(), 2);
        EXPECT_EQ(PathsInGraph(engine), 1);
    }
}

TEST(FragmentTest, AssemblyFindsTheLoopAndDropsDeadEnds)
{
    CFragment engine(1e-6, nullptr);
    FeedSquare(engine, 0, 0, 1);
    // Both strokes start at a corner of the square and end free, at (2, 2) and (-1, 0), so the
    // walk meets a choice at two corners where one branch leads nowhere.
    FeedSegment(engine, 1, 1, 2, 2);
    FeedSegment(engine, 0, 0, -1, 0);
    ASSERT_EQ(engine.Organize(0), RC_SUCCESS);
    ASSERT_EQ(engine.GraphAndAssemble(nullptr), RC_SUCCESS);

    ASSERT_EQ(engine.FirstList().Size(), 1);
    CBooleanPath* loop = engine.FirstList().Path(0);
    EXPECT_EQ(loop->Size(), 4);
    EXPECT_EQ(loop->Fillable(), 1);
    // The square was fed counter-clockwise, yet the loop comes out clockwise: its direction comes
    // from the walk through the graph, not from the order of feeding.
    int sign = 0;
    loop->Orientation(sign);
    EXPECT_EQ(sign, -1) << "right-angle walking turns right";
    // The square's left edge lies at 0, and the box is widened by the tolerance 1e-6 and a further
    // 1e-9. Had the stroke to x = -1 stayed in the loop, this would be near -1.
    EXPECT_NEAR(loop->Extents().MinX(), -1e-6 - 1e-9, 1e-12);
}

TEST(FragmentTest, PickInsideAClockwiseLoopIsFilteredOut)
{
    CFragment engine(1e-6, nullptr);
    FeedSquare(engine, 0, 0, 2);
    ASSERT_EQ(engine.Organize(0), RC_SUCCESS);
    ASSERT_EQ(engine.GraphAndAssemble(nullptr), RC_SUCCESS);
    ASSERT_EQ(engine.FirstList().Size(), 1);

    // The point lies well within the square from 0 to 2, but the only loop is clockwise, so
    // neither list receives it and the count is 0.
    EXPECT_EQ(engine.GetPickedPathNum(C3Point(0.5, 0.5, 0)), 0);
    EXPECT_EQ(engine.Picked().Size(), 0);
    EXPECT_EQ(engine.Inside().Size(), 0);
}

TEST(FragmentTest, PickOutsideEveryLoopReportsThemAllInside)
{
    CFragment engine(1e-6, nullptr);
    FeedSquare(engine, 0, 0, 1);
    FeedSquare(engine, 3, 0, 1);
    ASSERT_EQ(engine.Organize(0), RC_SUCCESS);
    ASSERT_EQ(engine.GraphAndAssemble(nullptr), RC_SUCCESS);
    ASSERT_EQ(engine.FirstList().Size(), 2);

    // x = 2 lies in the gap between the squares, which end at 1 and start again at 3. The number
    // returned is that of the loops put in Inside.
    EXPECT_EQ(engine.GetPickedPathNum(C3Point(2, 0.5, 0)), 2);
    EXPECT_EQ(engine.Picked().Size(), 0);
    EXPECT_EQ(engine.Inside().Size(), 2);
    EXPECT_EQ(engine.PreSort(), RC_SUCCESS) << "nothing picked, nothing to sort";
    EXPECT_EQ(engine.SecondList().Size(), 0);
}

TEST(FragmentTest, WrapUpKeepsClockwiseLoopsOutOfTheShapes)
{
    RecordingSink sink;
    CFragment engine(1e-6, &sink);
    FeedSquare(engine, 0, 0, 1);
    ASSERT_EQ(engine.Organize(0), RC_SUCCESS);
    // WrapUp assembles the loop by itself, without a GraphAndAssemble call before it, and still
    // succeeds when it has nothing to write.
    ASSERT_EQ(engine.WrapUp(), RC_SUCCESS);
    EXPECT_TRUE(sink.shapes.empty());
    EXPECT_EQ(engine.FirstList().Size(), 1) << "the loop is back in the first list";
}

TEST(FragmentTest, TrimWritesEveryPieceOfCrossingBatches)
{
    RecordingSink sink;
    CTrim engine(1e-6, &sink);
    FeedSegment(engine, 0, 0, 2, 2, 1);
    ASSERT_EQ(engine.Operate(10), RC_SUCCESS);
    // The second batch crosses the first at (1, 1), so it must also cut the segment that an
    // earlier Operate has already taken in. Each diagonal of length 2 * sqrt(2) becomes two pieces
    // of sqrt(2).
    FeedSegment(engine, 0, 2, 2, 0, 2);
    ASSERT_EQ(engine.Operate(20), RC_SUCCESS);
    ASSERT_EQ(engine.WrapUp(), RC_SUCCESS);

    ASSERT_EQ(sink.shapes.size(), 4u);
    int batch10 = 0;
    for (const auto& s : sink.shapes)
    {
        ASSERT_EQ(s.paths.size(), 1u);
        ASSERT_EQ(s.paths[0].curves.size(), 1u);
        EXPECT_EQ(s.paths[0].flag, 0);
        EXPECT_EQ(s.a, 1);
        EXPECT_EQ(s.b, 0);
        batch10 += s.id == 10;
        C3Point a, b;
        s.paths[0].curves[0]->GetStartPoint(a);
        s.paths[0].curves[0]->GetEndPoint(b);
        EXPECT_NEAR(PointDistance(a, b), std::sqrt(2.0), 1e-9) << "each piece runs to the crossing";
    }
    // The pieces keep the id of the batch they came in with: two carry 10, although the cut was
    // made while batch 20 was taken in.
    EXPECT_EQ(batch10, 2);
}

TEST(FragmentTest, JoinContinuesWithTheStraighterPath)
{
    RecordingSink sink;
    CJoin engine(1e-6, &sink);
    FeedSegment(engine, 0, 0, 0, 1, 3);
    FeedSegment(engine, 0, 0, 1, 0.01, 2);
    // Coming from (-1, 0) along +x, the way on to (1, 0.01) turns by about 0.01 radians and the
    // way to (0, 1) by a right angle. The first is taken, and the upright segment stays a chain of
    // its own.
    FeedSegment(engine, 0, 0, -1, 0, 1);
    ASSERT_EQ(engine.Operate(0), RC_SUCCESS);
    ASSERT_EQ(engine.WrapUp(), RC_SUCCESS);

    ASSERT_EQ(sink.shapes.size(), 1u);
    EXPECT_EQ(sink.shapes[0].a, 0);
    EXPECT_EQ(sink.shapes[0].b, 1);
    std::vector<size_t> sizes;
    for (const auto& p : sink.shapes[0].paths)
    {
        sizes.push_back(p.curves.size());
        EXPECT_EQ(p.flag, 0) << "open chains";
        if (p.curves.size() == 2)
        {
            C3Point a, b;
            p.curves[0]->GetStartPoint(a);
            p.curves[1]->GetEndPoint(b);
            // The absolute value accepts the chain in either direction. Had the upright segment
            // been joined instead, the difference in x would be 1.
            EXPECT_NEAR(std::fabs(a.x - b.x), 2.0, 1e-9) << "the chain runs from (-1, 0) to (1, 0.01)";
        }
    }
    // The order in which the chains are written is not part of what is tested.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 2}));
}

TEST(FragmentTest, JoinBreaksATieOfStraightnessByCurvature)
{
    RecordingSink sink;
    CJoin engine(1e-6, &sink);
    // Both arcs leave (0, 0) along +x; the flatter one matches the line's zero curvature better. The
    // graph takes paths from the last, so the sharper arc is the first candidate.
    CCurve* flat = new CEllipArc(C3Point(0, -10, 0), C3Point(0, 10, 0), C3Point(10, 0, 0), 0, 0.1);
    // At parameter 0 an arc stands at its centre plus the first vector, here (0, 1) + (0, -1) =
    // (0, 0), and heads along the second, +x. The same sum holds for the flat arc, so only
    // curvature tells them apart: 1 here against 0.1 there.
    CCurve* sharp = new CEllipArc(C3Point(0, 1, 0), C3Point(0, -1, 0), C3Point(1, 0, 0), 0, 1);
    ASSERT_EQ(engine.NewPathIn(0, 0, 2), RC_SUCCESS);
    ASSERT_EQ(engine.AcceptCurve(flat, 2), RC_SUCCESS);
    ASSERT_EQ(engine.EndPathIn(), RC_SUCCESS);
    ASSERT_EQ(engine.NewPathIn(0, 0, 1), RC_SUCCESS);
    ASSERT_EQ(engine.AcceptCurve(sharp, 1), RC_SUCCESS);
    ASSERT_EQ(engine.EndPathIn(), RC_SUCCESS);
    FeedSegment(engine, 0, 0, -1, 0, 3);
    ASSERT_EQ(engine.WrapUp(), RC_SUCCESS);

    ASSERT_EQ(sink.shapes.size(), 1u);
    // The check on ids runs only for a chain of two curves, so without this flag the test would
    // pass when nothing was joined.
    bool joined = false;
    for (const auto& p : sink.shapes[0].paths)
    {
        if (p.curves.size() != 2)
            continue;
        joined = true;
        EXPECT_EQ(p.ids[1], 2) << "the flatter arc continues the line";
    }
    EXPECT_TRUE(joined);
}

TEST(FragmentTest, EscapeCancelsTheCutting)
{
    // The query is reached through GetUser, not through the engine, and would stay in force for
    // later tests. Results are therefore kept in locals and the query is removed before the first
    // check.
    GetUser()->SetCancelQuery([](void*) { return 1; }, nullptr);
    CFragment engine(1e-6, nullptr);
    FeedSegment(engine, 0, 0, 2, 2);
    FeedSegment(engine, 0, 2, 2, 0);
    const long organized = engine.Organize(0);
    CPathList& list = engine.FirstList();
    // The list is intersected with itself, since both crossing diagonals are in it.
    const long intersected = list.GetIntersections(&list, 1e-6);
    GetUser()->SetCancelQuery(nullptr, nullptr);
    EXPECT_EQ(organized, RC_CANCELLED);
    EXPECT_EQ(intersected, RC_CANCELLED);
    EXPECT_GT(list.Path(0)->Curve(0)->Splits().Size(), 0) << "the crossings found so far stay";
}

namespace
{
// Scales about the origin first and moves afterwards, so x and y are not scaled: (0.25, 0.5) with
// s = 1e7 and no move becomes (2.5e6, 5e6).
Ring Moved(const Ring& r, double s, double x, double y)
{
    Ring out;
    for (const Pt& p : r)
        out.push_back({x + s * p.x, y + s * p.y});
    return out;
}

geospeer::Geom Polygon(const Ring& r)
{
    geospeer::Chain c;
    for (const Pt& p : r)
        c.push_back({p.x, p.y});
    return geospeer::Region({c});
}

// The area each written loop bounds, summed about a point near them (about the origin, the products of
// coordinates of 1e9 would drown areas of 1 in their rounding), ascending.
std::vector<double> LoopAreas(const RecordingSink& sink, double ox, double oy)
{
    std::vector<double> areas;
    for (const auto& s : sink.shapes)
        for (const auto& p : s.paths)
        {
            double sum = 0.0;
            for (const auto& c : p.curves)
            {
                C3Point a, b;
                c->GetStartPoint(a);
                c->GetEndPoint(b);
                // Each curve counts as the straight chord between its ends, which is exact for the
                // segments fed here. A unit square sums to 2 or -2 by its direction, halved and
                // made positive below.
                sum += (a.x - ox) * (b.y - oy) - (b.x - ox) * (a.y - oy);
            }
            areas.push_back(std::fabs(sum) / 2.0);
        }
    std::sort(areas.begin(), areas.end());
    return areas;
}
} // namespace

// Two overlapping squares far from the origin or very large, with a tolerance finer than their coordinates
// resolve: the loops found are the outlines of GEOS's union and intersection of the two, as they are at unit
// size near the origin.
TEST(FragmentTest, TolerancesTheCoordinatesCannotResolveAreRaised)
{
    // The squares overlap in 0.75 by 0.5, so at unit size the intersection is 0.375 and the union
    // 1.625.
    const Ring unit = Rect(0, 0, 1, 1), moved = Rect(0.25, 0.5, 1.25, 1.5);
    const struct
    {
        const char* name;
        double scale, x, y, tol;
    } cases[] = {
        {"unit squares at 1e8", 1, 1e8, 1e8, 1e-9},
        {"squares of side 1e7", 1e7, 0, 0, 1e-9},
        {"unit squares at 1e9", 1, 1e9, 1e9, 1e-9},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Ring a = Moved(unit, c.scale, c.x, c.y), b = Moved(moved, c.scale, c.x, c.y);
        const geospeer::Geom ga = Polygon(a), gb = Polygon(b);
        // Intersection comes before union because LoopAreas returns its areas in ascending order.
        const std::vector<double> want = {
            geospeer::Area(geospeer::Boolean(geospeer::Op::Intersection, ga.get(), gb.get()).get()),
            geospeer::Area(geospeer::Boolean(geospeer::Op::Union, ga.get(), gb.get()).get())};
        const double largest = std::max(std::fabs(c.x), std::fabs(c.y)) + 1.5 * c.scale;
        // The larger of the caller's tolerance and what doubles resolve at the largest coordinate.
        // At 1e9 that is 16 * 2.2e-16 * 1e9, about 3.6e-6, far above the 1e-9 asked for.
        const double inForce = std::max(c.tol, 16.0 * DBL_EPSILON * largest);
        // Equal to four times the joint perimeter of both squares (eight sides of length scale)
        // times the tolerance in force; about 1.1e-4 at 1e9, small beside an area of 0.375.
        const double slack = 8.0 * 4.0 * c.scale * inForce;

        RecordingSink loops;
        CFragment fragment(c.tol, &loops);
        ASSERT_EQ(FeedRing(fragment, a), RC_SUCCESS);
        ASSERT_EQ(FeedRing(fragment, b), RC_SUCCESS);
        ASSERT_EQ(fragment.Organize(0), RC_SUCCESS);
        ASSERT_EQ(fragment.WrapUp(), RC_SUCCESS);
        const std::vector<double> got = LoopAreas(loops, c.x, c.y);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(got[k], want[k], slack) << "loop " << k;
    }
    // Squares 1e-6 across at 1e9 are a few hundred units of rounding across: refused, not answered.
    RecordingSink sink;
    CFragment fragment(1e-12, &sink);
    ASSERT_EQ(FeedRing(fragment, Moved(unit, 1e-6, 1e9, 1e9)), RC_SUCCESS);
    // Feeding succeeds and the refusal comes from Operate. By the formula above the tolerance
    // would be raised to about 3.6e-6, more than the side of 1e-6.
    EXPECT_EQ(fragment.Operate(0), RC_BAD_INPUT);
}
