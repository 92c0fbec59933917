/*
 * Pins down how paths of curves are cut, joined, oriented and measured, using shapes small enough
 * to check by hand. The cutting tests accept curves into a path, add the path to a CPathList,
 * record splits as curve parameters, and only then call SplitAtIntersections and read the
 * resulting paths back from the list. The graph tests instead hang paths on CJunction objects,
 * which twins, chain extension and cycle merging rely on. Paths live on the heap, and the tests
 * delete only those that no list or junction holds at that moment. The last tests check that
 * curves keep their ids and boxes when they are made late, moved or freed on another thread.
 */
#include "orrery/boolean/BooleanPath.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The line is a raw heap object. An accepted one is left to the path, while one that AcceptCurve
// skips stays with the caller, as DegenerateCurvesAreSkipped shows.
CLine* Seg(double x0, double y0, double x1, double y1)
{
    return new CLine(C3Point(x0, y0, 0), C3Point(x1, y1, 0));
}

// A path of segments through the points in order (closed back to the first when closed is set).
CBooleanPath* Polyline(const std::vector<std::pair<double, double>>& pts, int closed, double tol = 1e-6)
{
    // Fillable, with path id 5. The curves are numbered from 0, so in short paths a curve's id can
    // be told from its path's id.
    auto* p = new CBooleanPath(closed, 1, 5);
    // A closed path has as many segments as points, an open one has one fewer: four points give 4
    // or 3. An open path needs at least one point, since size() - 1 is unsigned and would wrap
    // around on an empty list.
    const size_t n = closed ? pts.size() : pts.size() - 1;
    for (size_t i = 0; i < n; ++i)
    {
        const auto& a = pts[i];
        // The remainder matters only for the last segment of a closed path: with four points, i =
        // 3 joins pts[3] back to pts[0].
        const auto& b = pts[(i + 1) % pts.size()];
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(p->AcceptCurve(Seg(a.first, a.second, b.first, b.second), tol, static_cast<int64_t>(i)),
                  RC_SUCCESS);
    }
    return p;
}

// A pair can be compared and printed by EXPECT_EQ. The comparison is exact and ignores z, so it
// suits coordinates that come out without rounding.
std::pair<double, double> XY(const C3Point& p)
{
    return {p.x, p.y};
}
} // namespace

TEST(BooleanCurveTest, LineSplitAtAQuarterAndThreeQuartersGivesThreePieces)
{
    CPathList list;
    auto* path = new CBooleanPath(0, 1, 7);
    ASSERT_EQ(path->AcceptCurve(Seg(0, 0, 4, 0), 1e-6, 11), RC_SUCCESS);
    ASSERT_EQ(list.Add(path), RC_SUCCESS);
    // Recorded with the larger parameter first, so the cut cannot depend on splits arriving in
    // order. On a line of length 4, 0.75 falls at x = 3 and 0.25 at x = 1.
    ASSERT_EQ(path->RecordSplit(0, 0.75, 1e-6), RC_SUCCESS);
    ASSERT_EQ(path->RecordSplit(0, 0.25, 1e-6), RC_SUCCESS);

    ASSERT_EQ(list.SplitAtIntersections(1e-6), RC_SUCCESS);

    ASSERT_EQ(list.Size(), 3);
    std::vector<std::pair<double, double>> spans;
    for (int i = 0; i < list.Size(); ++i)
    {
        CBooleanPath* p = list.Path(i);
        ASSERT_EQ(p->Size(), 1);
        // Cutting passes on both identities: a piece carries the id of its path (7), and the curve
        // in it the id of the curve it was cut from (11).
        EXPECT_EQ(p->ID(), 7);
        EXPECT_EQ(p->Curve(0)->ID(), 11);
        C3Point a, b;
        ASSERT_EQ(p->GetEndPoints(a, b), RC_SUCCESS);
        spans.emplace_back(a.x, b.x);
    }
    EXPECT_EQ(path->Fillable(), 0) << "an open path that is cut is no longer fillable";
    // Sorted because the order in which the pieces stand in the list is not part of what is
    // tested.
    std::sort(spans.begin(), spans.end());
    const std::vector<std::pair<double, double>> expected = {{0, 1}, {1, 3}, {3, 4}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR(spans[i].first, expected[i].first, 1e-12);
        EXPECT_NEAR(spans[i].second, expected[i].second, 1e-12);
    }
    // The pieces' boxes follow the cuts.
    EXPECT_NEAR(list.Path(0)->Extents().MaxX() - list.Path(0)->Extents().MinX(), 1.0 + 2e-6, 1e-9);
}

TEST(BooleanCurveTest, SplitsAtThePathEndsAndJointsCutAsExpected)
{
    struct Case
    {
        const char* name;
        int curve;
        double t;
        int paths;
    };
    const Case cases[] = {
        {"near the start of the first curve", 0, 1e-8, 1},
        {"near the end of the last curve", 1, 1.0 - 1e-8, 1},
        {"at the end of the first curve", 0, 1.0, 2},
        {"at the start of the second curve", 1, 0.0, 2},
        {"inside the second curve", 1, 0.5, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPathList list;
        CBooleanPath* path = Polyline({{0, 0}, {1, 0}, {1, 1}}, 0);
        ASSERT_EQ(list.Add(path), RC_SUCCESS);
        // Two tolerances are at work. The segments have length 1, so a split at 1e-8 lies farther
        // from the end than the 1e-9 used for recording but within the 1e-6 used for cutting, and
        // must not break off a sliver.
        ASSERT_EQ(path->RecordSplit(c.curve, c.t, 1e-9), RC_SUCCESS);
        ASSERT_EQ(list.SplitAtIntersections(1e-6), RC_SUCCESS);
        ASSERT_EQ(list.Size(), c.paths);
        int curves = 0;
        for (int i = 0; i < list.Size(); ++i)
            curves += list.Path(i)->Size();
        // The path starts with two curves. A cut at a joint shares them out whole, so their sum
        // stays 2; only the cut at 0.5 divides a curve and makes it 3.
        EXPECT_EQ(curves, c.paths == 2 && c.t == 0.5 ? 3 : 2);
        if (c.paths == 2)
        {
            // The cut lies at the point where the second path starts.
            C3Point a0, a1, b0, b1;
            list.Path(0)->GetEndPoints(a0, a1);
            list.Path(1)->GetEndPoints(b0, b1);
            EXPECT_NEAR(a1.x, b0.x, 1e-12);
            EXPECT_NEAR(a1.y, b0.y, 1e-12);
        }
    }
}

TEST(BooleanCurveTest, ClosedSingleCurvePathIsRestartedNotCut)
{
    CPathList list;
    auto* path = new CBooleanPath(1, 1, 0);
    ASSERT_EQ(path->AcceptCurve(
                  new CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), 0.0, 2 * kPi), 1e-6, 3),
              RC_SUCCESS);
    ASSERT_EQ(list.Add(path), RC_SUCCESS);
    // The parameter of the arc is its angle in radians, running from 0 to 2 pi, so 1.0 is a point
    // inside the circle's sweep and not its end.
    ASSERT_EQ(path->RecordSplit(0, 1.0, 1e-9), RC_SUCCESS);

    ASSERT_EQ(list.SplitAtIntersections(1e-6), RC_SUCCESS);

    ASSERT_EQ(list.Size(), 1);
    // One cut leaves a single piece that starts and ends at the same point, yet the path now
    // counts as open: its ends have become a place where the graph can attach it.
    EXPECT_EQ(path->Closed(), 0);
    C3Point a, b;
    ASSERT_EQ(path->GetEndPoints(a, b), RC_SUCCESS);
    EXPECT_NEAR(a.x, std::cos(1.0), 1e-9);
    EXPECT_NEAR(a.y, std::sin(1.0), 1e-9);
    EXPECT_NEAR(b.x, std::cos(1.0), 1e-9);
    EXPECT_NEAR(b.y, std::sin(1.0), 1e-9);
}

TEST(BooleanCurveTest, ClosedSingleCurvePathWithTwoSplitsGivesTwoArcs)
{
    CPathList list;
    auto* path = new CBooleanPath(1, 1, 0);
    ASSERT_EQ(path->AcceptCurve(
                  new CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), 0.0, 2 * kPi), 1e-6, 3),
              RC_SUCCESS);
    ASSERT_EQ(list.Add(path), RC_SUCCESS);
    ASSERT_EQ(path->RecordSplit(0, 1.0, 1e-9), RC_SUCCESS);
    // On a unit circle length equals angle. The cuts at 1 and 2 leave an arc of length 1 and
    // another of 2 pi - 1, about 5.283, which runs through the circle's original start.
    ASSERT_EQ(path->RecordSplit(0, 2.0, 1e-9), RC_SUCCESS);

    ASSERT_EQ(list.SplitAtIntersections(1e-6), RC_SUCCESS);

    ASSERT_EQ(list.Size(), 2);
    std::vector<double> lengths;
    for (int i = 0; i < 2; ++i)
    {
        double len = 0.0;
        ASSERT_EQ(list.Path(i)->Length(len), RC_SUCCESS);
        lengths.push_back(len);
    }
    std::sort(lengths.begin(), lengths.end());
    EXPECT_NEAR(lengths[0], 1.0, 1e-6);
    EXPECT_NEAR(lengths[1], 2 * kPi - 1.0, 1e-6);
}

TEST(BooleanCurveTest, ClosedPathIsRestartedAtItsCut)
{
    CPathList list;
    CBooleanPath* path = Polyline({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 1);
    ASSERT_EQ(list.Add(path), RC_SUCCESS);
    // Curve 2 runs from (2, 2) to (0, 2), so a quarter along it is (1.5, 2). The path then holds
    // the rest of that curve, the three untouched sides and the first quarter, five curves in all.
    ASSERT_EQ(path->RecordSplit(2, 0.25, 1e-9), RC_SUCCESS);

    ASSERT_EQ(list.SplitAtIntersections(1e-6), RC_SUCCESS);

    ASSERT_EQ(list.Size(), 1);
    ASSERT_EQ(path->Size(), 5);
    EXPECT_EQ(path->Closed(), 0);
    // Unlike an open path that is cut, a restarted loop still bounds the same region and so stays
    // fillable.
    EXPECT_EQ(path->Fillable(), 1);
    C3Point a, b;
    ASSERT_EQ(path->GetEndPoints(a, b), RC_SUCCESS);
    EXPECT_EQ(XY(a), std::make_pair(1.5, 2.0));
    EXPECT_EQ(XY(b), std::make_pair(1.5, 2.0));
}

TEST(BooleanCurveTest, RecordingSnapsToTheSplitBelow)
{
    struct Case
    {
        const char* name;
        double t;
        int count;
    };
    // Line of length 10: a parameter step of 0.001 is 0.01 along it.
    const Case cases[] = {
        {"within tolerance above", 0.5005, 1},
        {"beyond tolerance above", 0.502, 2},
        {"below every split snaps to the first", 0.4995, 1},
        {"far below", 0.1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With 0.5 recorded first, 0.5005 is 0.005 away along the line and merges, while 0.502 is
        // 0.02 away and stands as a second split. 0.4995 has no split below it, so it has to be
        // merged with the first one above.
        CBooleanCurve curve(Seg(0, 0, 10, 0), 0.01, 0);
        ASSERT_EQ(curve.RecordSplit(0.5, 0.01), RC_SUCCESS);
        ASSERT_EQ(curve.RecordSplit(c.t, 0.01), RC_SUCCESS);
        ASSERT_EQ(curve.Splits().Size(), c.count);
        // Splits must be strictly increasing, also when a later one is recorded below those
        // already there, as 0.1 is.
        for (int i = 1; i < curve.Splits().Size(); ++i)
            EXPECT_LT(curve.Splits()[i - 1], curve.Splits()[i]);
    }
}

TEST(PathListTest, AreaOfCounterClockwiseLoopsAndNegativeSumsAsZero)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> pts;
        double area;
    };
    const Case cases[] = {
        {"counter-clockwise square", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 4.0},
        {"clockwise square", {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, 0.0},
        {"triangle", {{0, 0}, {4, 0}, {0, 3}}, 6.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPathList list;
        ASSERT_EQ(list.Add(Polyline(c.pts, 1)), RC_SUCCESS);
        // A negative start value shows that GetArea really wrote its result, which matters for the
        // clockwise square: its signed area is -4 and the expected answer is 0.
        double area = -1.0;
        ASSERT_EQ(list.GetArea(area), RC_SUCCESS);
        EXPECT_NEAR(area, c.area, 1e-12);
    }
}

TEST(BooleanPathTest, StatusQueries)
{
    struct Case
    {
        int status;
        int available;
        int good;
        int head;
        int after;
    };
    // The columns are the status set, then the expected answers of Available, Good and PathHead,
    // then the status left after them. Only status 0 changes, to 1.
    const Case cases[] = {{0, 1, 0, 1, 1}, {1, 1, 1, 1, 1}, {-1, 0, 0, 0, -1},
                          {2, 0, 1, 0, 2}, {3, 0, 0, 0, 3}, {4, 0, 0, 0, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        CBooleanPath a(0, 0, 0);
        CBooleanPath b(0, 0, 0);
        a.SetTwin(&b);
        a.SetStatus(c.status);
        // PathHead has to be asked after Available and Good because it alters the path: a status
        // of 0 becomes 1, for which Good would answer 1 instead of 0.
        EXPECT_EQ(a.Available(), c.available);
        EXPECT_EQ(a.Good(), c.good);
        EXPECT_EQ(a.PathHead(), c.head);
        EXPECT_EQ(a.Status(), c.after);
        EXPECT_EQ(b.Status(), c.status == 0 ? 1 : 0) << "a new head takes its twin along";
        a.StrikeOut();
        EXPECT_EQ(a.Status(), 4);
        EXPECT_EQ(b.Status(), 4);
    }
}

TEST(BooleanPathTest, TwinIsReversedAndRegisteredAtTheEndJunction)
{
    CJunction start(C3Point(0, 0, 0));
    CJunction end(C3Point(1, 1, 0));
    CBooleanPath* path = Polyline({{0, 0}, {1, 0}, {1, 1}}, 0);
    // Adding the path to a junction also makes that junction its start, which is where the twin is
    // later expected to end. The end junction has to be set separately before CreateTwin, which
    // registers the twin there.
    ASSERT_EQ(start.Add(path), RC_SUCCESS);
    path->SetEndJunction(&end);

    ASSERT_EQ(path->CreateTwin(1e-6), RC_SUCCESS);
    ASSERT_EQ(path->CreateTwin(1e-6), RC_SUCCESS);

    ASSERT_EQ(end.Size(), 1) << "a path with a twin gets no second one";
    CBooleanPath* twin = end.Path(0);
    EXPECT_EQ(path->Twin(), twin);
    EXPECT_EQ(twin->Twin(), path);
    EXPECT_EQ(twin->StartJunction(), &end);
    EXPECT_EQ(twin->EndJunction(), &start);
    EXPECT_EQ(twin->ID(), path->ID());
    ASSERT_EQ(twin->Size(), 2);
    C3Point a, b;
    ASSERT_EQ(twin->GetEndPoints(a, b), RC_SUCCESS);
    EXPECT_EQ(XY(a), std::make_pair(1.0, 1.0));
    EXPECT_EQ(XY(b), std::make_pair(0.0, 0.0));
    // Reversal applies to the order of the curves as well as to their direction: the twin's first
    // curve is the path's last one, now running from (1, 1) to (1, 0).
    twin->Curve(0)->Curve()->GetEndPoint(a);
    EXPECT_EQ(XY(a), std::make_pair(1.0, 0.0));
    EXPECT_EQ(twin->Curve(0)->ID(), path->ID()) << "reversed curves carry the path's id";

    // Once removed, the path is no longer held by the junction, so the test deletes it itself. The
    // twin stays registered at the end junction and must not keep a pointer to the deleted path.
    start.Remove(path);
    EXPECT_EQ(twin->Twin(), nullptr) << "removing a path unlinks its twin";
    delete path;
}

TEST(BooleanPathTest, ExtendAppendsAndClosesChains)
{
    CJunction j0(C3Point(0, 0, 0)), j1(C3Point(1, 0, 0)), j2(C3Point(1, 1, 0));
    CBooleanPath* a = Polyline({{0, 0}, {1, 0}}, 0);
    CBooleanPath* b = Polyline({{1, 0}, {1, 1}}, 0);
    ASSERT_EQ(j0.Add(a), RC_SUCCESS);
    a->SetEndJunction(&j1);
    ASSERT_EQ(j1.Add(b), RC_SUCCESS);
    b->SetEndJunction(&j2);
    ASSERT_EQ(a->CreateTwin(1e-6), RC_SUCCESS);
    ASSERT_EQ(b->CreateTwin(1e-6), RC_SUCCESS);
    CBooleanPath* aTwin = a->Twin();
    CBooleanPath* bTwin = b->Twin();

    // The forward chain grows at its end, from j0 to j2, by taking b's curve. The reverse chain
    // must match it, so b's twin, which starts at j2, takes over a's twin and becomes the partner
    // of a. The two absorbed paths, b and a's old twin, are struck out with status 4.
    ASSERT_EQ(a->Extend(b), RC_SUCCESS);

    EXPECT_EQ(a->Size(), 2);
    EXPECT_EQ(a->EndJunction(), &j2);
    EXPECT_EQ(b->Status(), 4);
    EXPECT_EQ(aTwin->Status(), 4);
    EXPECT_EQ(bTwin->Status(), 1);
    EXPECT_EQ(a->Twin(), bTwin);
    EXPECT_EQ(bTwin->Size(), 2) << "the reversed chain grows alongside";
    C3Point s, e;
    bTwin->GetEndPoints(s, e);
    EXPECT_EQ(XY(s), std::make_pair(1.0, 1.0));
    EXPECT_EQ(XY(e), std::make_pair(0.0, 0.0));

    // Extending a chain by itself is how a loop is closed. It goes by the identity of the path and
    // not by position, since the ends here are (0, 0) and (1, 1). RC_NO_RESULT tells the caller
    // that there is nothing further to append.
    EXPECT_EQ(a->Extend(a), RC_NO_RESULT);
    EXPECT_EQ(a->Status(), 2);
    EXPECT_EQ(bTwin->Status(), 2);
    EXPECT_EQ(a->Fillable(), 1);
}

TEST(BooleanPathTest, AddClosedPathMergesTheCycle)
{
    CJunction js[4] = {CJunction(C3Point(0, 0, 0)), CJunction(C3Point(0, 1, 0)), CJunction(C3Point(1, 1, 0)),
                       CJunction(C3Point(1, 0, 0))};
    const std::pair<double, double> pts[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    CBooleanPath* paths[4];
    for (int i = 0; i < 4; ++i)
    {
        paths[i] = Polyline({pts[i], pts[(i + 1) % 4]}, 0);
        ASSERT_EQ(js[i].Add(paths[i]), RC_SUCCESS);
        paths[i]->SetEndJunction(&js[(i + 1) % 4]);
    }
    // Links point backwards: paths[1] is linked to paths[0], and so on until paths[0] is linked to
    // paths[3], which completes the cycle.
    for (int i = 0; i < 4; ++i)
        paths[(i + 1) % 4]->LinkTo(paths[i]);
    EXPECT_EQ(paths[0]->Closes(paths[2]), 1);

    CPathList loops;
    CBooleanPath* current = paths[2];
    // The second argument is both read and written. It names the path where the walk stands, and
    // as paths[2] is merged into paths[0] the call has to clear it, or the walk would go on from a
    // path that is gone.
    ASSERT_EQ(paths[0]->AddClosedPath(loops, current), RC_SUCCESS);

    EXPECT_EQ(current, nullptr) << "the walking position was merged away";
    ASSERT_EQ(loops.Size(), 1);
    EXPECT_EQ(loops.Path(0), paths[0]);
    EXPECT_EQ(paths[0]->Size(), 4);
    EXPECT_EQ(paths[0]->Fillable(), 1);
    for (auto& j : js)
        EXPECT_EQ(j.Size(), 0);
    int sign = 0;
    paths[0]->Orientation(sign);
    // The square runs up, right, down and back, so it is clockwise, and the merged loop keeps that
    // direction.
    EXPECT_EQ(sign, -1);
}

TEST(BooleanPathTest, OrientationFromTheFirstTurn)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> pts;
        int closed;
        int sign;
    };
    const Case cases[] = {
        {"counter-clockwise", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, 1},
        {"clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 1, -1},
        {"straight on", {{0, 0}, {1, 0}, {2, 0}}, 0, 0},
        {"single curve", {{0, 0}, {1, 0}}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBooleanPath* p = Polyline(c.pts, c.closed);
        // A value that Orientation never gives, so a call that leaves its output untouched fails
        // even where 0 is expected. The first square turns left at (1, 0) and gives 1; the second
        // turns right at (0, 1) and gives -1.
        int sign = 7;
        EXPECT_EQ(p->Orientation(sign), RC_SUCCESS);
        EXPECT_EQ(sign, c.sign);
        delete p;
    }
}

TEST(BooleanPathTest, DegenerateCurvesAreSkipped)
{
    CBooleanPath p(0, 1, 0);
    CLine* dot = Seg(1, 1, 1, 1);
    EXPECT_EQ(p.AcceptCurve(dot, 1e-6, 0), RC_SUCCESS);
    EXPECT_EQ(p.Size(), 0);
    // AcceptCurve reports success for a curve of no length but does not take it, so it is freed
    // here.
    delete dot;
    p.WrapUp(1e-6);
    EXPECT_EQ(p.Closed(), 0) << "an empty path is left alone";
}

namespace
{
// A closed path of n segments around a circle of radius r at (cx, 0), each curve's id its index.
CBooleanPath* Ring(int n, double cx, double r)
{
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < n; ++i)
        pts.emplace_back(cx + r * std::cos(2 * kPi * i / n), r * std::sin(2 * kPi * i / n));
    return Polyline(pts, 1);
}

// Whether every curve of a Ring(n, cx, r) still holds its own id and box.
bool RingIntact(const CBooleanPath* p, int n, double cx, double r)
{
    // Checked first, since the loop below reads curves by index up to n - 1.
    if (p->Size() != n)
        return false;
    for (int i = 0; i < n; ++i)
    {
        const double x0 = cx + r * std::cos(2 * kPi * i / n), x1 = cx + r * std::cos(2 * kPi * (i + 1) / n);
        const CBooleanCurve* c = p->Curve(i);
        // The box is the segment's own widened by Polyline's default tolerance of 1e-6. The slack
        // of 1e-9 absorbs rounding, as in the last segment, whose end is computed here at the full
        // angle and not taken from the first point. A curve overwritten by another ring's would
        // show a different id or box.
        if (c->ID() != i || std::fabs(c->Extents().MinX() - (std::min(x0, x1) - 1e-6)) > 1e-9)
            return false;
    }
    return true;
}
} // namespace

// Curves are carved from slabs of the thread that makes them; a slab is handed back once its last curve
// has gone, whichever thread lets it go. Paths made on one thread and destroyed on another, while the
// first goes on making curves in the same slab, must leave every other curve as it was.
// Segments read as the engine reads them are made into curves only when asked for: the array handed out
// holds every curve made, each with its segment's ends, id and box; segments moved to another path first
// come along unmade and are made there the same.
TEST(BooleanPathTest, SegmentsReadAreWholeCurvesWhenTheirArrayIsAskedFor)
{
    const std::vector<std::pair<double, double>> pts = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
    const double tol = 1e-6;
    for (bool moved : {false, true})
    {
        SCOPED_TRACE(moved ? "moved to another path" : "as read");
        CBooleanPath read(1, 1, 0);
        for (size_t i = 0; i < pts.size(); ++i)
        {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % pts.size()];
            // The segment is gone at the end of the iteration, so the path has to keep its own
            // copy of the ends, the id and the tolerance until the curves are made.
            const CLine segment(C3Point(a.first, a.second, 0), C3Point(b.first, b.second, 0));
            ASSERT_EQ(read.ReadSegment(segment, tol, static_cast<int64_t>(10 + i)), RC_SUCCESS);
        }
        CBooleanPath other(1, 1, 0);
        if (moved)
            other.Append(&read);
        CBooleanPath& p = moved ? other : read;
        // This call is what makes the curves. The elements are reached through the general array
        // type, hence the cast below to check that they are whole CBooleanCurve objects.
        CGeoObjectArray& curves = p.Curves();
        ASSERT_EQ(curves.Size(), 4);
        for (int i = 0; i < 4; ++i)
        {
            const auto* bc = dynamic_cast<const CBooleanCurve*>(curves[i]);
            ASSERT_NE(bc, nullptr);
            C3Point start, end;
            ASSERT_EQ(bc->EndPoints(start, end), RC_SUCCESS);
            const auto& a = pts[static_cast<size_t>(i)];
            const auto& b = pts[static_cast<size_t>(i + 1) % pts.size()];
            EXPECT_EQ(XY(start), a);
            EXPECT_EQ(XY(end), b);
            EXPECT_EQ(bc->ID(), 10 + i);
            EXPECT_EQ(bc->Extents().MinX(), std::min(a.first, b.first) - tol);
            EXPECT_EQ(bc->Extents().MaxY(), std::max(a.second, b.second) + tol);
        }
    }
}

TEST(BooleanPathTest, CurvesLetGoOnAnotherThreadLeaveTheOthersIntact)
{
    constexpr int n = 3001;
    // The two promises fix the order between the threads: the first hands the path to the
    // destroyer, the second tells the maker that it has been deleted.
    std::promise<CBooleanPath*> first;
    std::promise<void> firstGone;
    CBooleanPath* kept = nullptr;
    bool intact[3] = {false, false, false};
    std::thread maker(
        [&]
        {
            // From here on the destroyer may delete this ring while the maker is still building
            // the second one, which is the overlap under test.
            first.set_value(Ring(n, 0.0, 10.0));
            CBooleanPath* second = Ring(n, 100.0, 20.0);
            firstGone.get_future().wait();
            // Made after the first path's slabs went back: they may be carved again.
            CBooleanPath* third = Ring(n, 200.0, 30.0);
            intact[0] = RingIntact(second, n, 100.0, 20.0);
            intact[1] = RingIntact(third, n, 200.0, 30.0);
            delete second;
            // Handed out alive, to be read by the main thread only after the join.
            kept = third;
        });
    std::thread destroyer(
        [&]
        {
            delete first.get_future().get();
            firstGone.set_value();
        });
    destroyer.join();
    maker.join();
    ASSERT_NE(kept, nullptr);
    // The maker has ended, its last slab retired while the third path's curves still lie in it.
    CBooleanPath* fourth = Ring(n, 300.0, 40.0);
    // Both rings are checked after the fourth is made, so that memory wrongly reused for it would
    // show as damage to the kept one.
    intact[2] = RingIntact(kept, n, 200.0, 30.0) && RingIntact(fourth, n, 300.0, 40.0);
    delete kept;
    delete fourth;
    EXPECT_TRUE(intact[0]) << "a path made while another thread let the first go";
    EXPECT_TRUE(intact[1]) << "a path made after the first was let go";
    EXPECT_TRUE(intact[2]) << "paths outliving the thread that made them";
}
