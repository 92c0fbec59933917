/*
 * Drives CPath, an ordered chain of curves, through building, editing, measuring, flattening and
 * hit-testing. Expected values come from shapes small enough to work out by hand and, for random
 * chains, from Boost.Geometry. AddLines builds the segment paths, Start and EndOf read curve ends,
 * CStartedPoints collects flattened points and CTestPath opens the property bits. Paths are filled
 * first, and WrapUp then sets the trims and the closed bit from the curves, so tests that read
 * those call it before looking. Many outputs are seeded with values that cannot be right, to tell
 * written from untouched.
 */
#include "orrery/kernel/Path.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/PolyLine.h"
#include "tests/orrery/kernel/CurveTestSupport.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace bg = boost::geometry;

namespace
{
// The distance expected when a path has no curve to measure to.
const double kInf = std::numeric_limits<double>::infinity();
const double kPi = 3.14159265358979323846;

// Exposes the protected property setter, as the region engine's own path classes use it.
class CTestPath : public CPath
{
public:
    using CPath::SetProperty;
};

// Started once a point has come.
class CStartedPoints : public CCache
{
public:
    using CCache::Accept;
    // The using-declaration keeps the base class's other Accept overloads visible, which this
    // override would hide. The double is ignored, as the tests look at positions alone.
    long Accept(const C3Point& p, double) override
    {
        points.push_back(p);
        return 0;
    }
    int Started() override { return points.empty() ? 0 : 1; }
    std::vector<C3Point> points;
};

// A path of segments through the points, in order.
void AddLines(CPath& path, const std::vector<C3Point>& pts)
{
    // n points give n - 1 segments. Writing i + 1 < size() avoids size() - 1, which would wrap
    // round for an empty list. A failing ASSERT leaves this helper but not the test that called
    // it. The path is handed each new curve, and nothing here deletes one.
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        ASSERT_EQ(RC_SUCCESS, path.Add(new CLine(pts[i], pts[i + 1]), 1));
}

C3Point Start(const CCurve* c)
{
    C3Point p;
    c->GetStartPoint(p);
    return p;
}

C3Point EndOf(const CCurve* c)
{
    C3Point p;
    c->GetEndPoint(p);
    return p;
}
} // namespace

TEST(PathTest, PropertiesStartClearAndEachBitAnswersItsAccessor)
{
    // A zero property byte means fillable, bordered, snappable, visible and without gaps. Three of
    // the bits are stored as negatives, so their accessors answer true while the bit is clear.
    CTestPath path;
    EXPECT_TRUE(path.Fillable());
    EXPECT_TRUE(path.ShowBorder());
    EXPECT_FALSE(path.Hidden());
    EXPECT_TRUE(path.Snappable());
    EXPECT_FALSE(path.HasGaps());
    EXPECT_EQ(0, path.Properties());
    EXPECT_EQ(0.0, path.StartTrim());
    EXPECT_EQ(0.0, path.EndTrim());

    struct Case
    {
        // setAnswers is what the accessor must say while the bit is set: false for the bits that
        // switch something off, true for PATH_HIDDEN and PATH_HAS_GAPS.
        unsigned char bit;
        int (CPath::*accessor)() const;
        bool setAnswers;
    };
    const Case cases[] = {
        {CPath::PATH_NOT_FILLABLE, &CPath::Fillable, false},
        {CPath::PATH_NO_BORDER, &CPath::ShowBorder, false},
        {CPath::PATH_HIDDEN, &CPath::Hidden, true},
        {CPath::PATH_NOT_SNAPPABLE, &CPath::Snappable, false},
        {CPath::PATH_HAS_GAPS, &CPath::HasGaps, true},
    };
    // One bit is set at a time and cleared before the next. Comparing the whole property byte with
    // the bit shows that no other bit changed along with it.
    for (const Case& c : cases)
    {
        path.SetProperty(c.bit, 1);
        EXPECT_EQ(c.setAnswers, (path.*c.accessor)() != 0) << int(c.bit);
        EXPECT_EQ(c.bit, path.Properties());
        path.SetProperty(c.bit, 0);
        EXPECT_EQ(!c.setAnswers, (path.*c.accessor)() != 0) << int(c.bit);
        EXPECT_EQ(0, path.Properties());
    }
}

TEST(PathTest, AddMarksGapsOnlyForUnconnectedCurvesAndRefusesNull)
{
    CPath path;
    ASSERT_EQ(RC_SUCCESS, path.Add(new CLine(C3Point(0, 0, 0), C3Point(1, 0, 0)), 1));
    EXPECT_FALSE(path.HasGaps());
    // This line starts one unit beyond the end of the first and is added with 0 as the second
    // argument, which marks it as unconnected and must raise the gap property.
    ASSERT_EQ(RC_SUCCESS, path.Add(new CLine(C3Point(2, 0, 0), C3Point(3, 0, 0)), 0));
    EXPECT_TRUE(path.HasGaps());
    // A refused null must not take up a slot: the size stays 2, and index 2, like -1, answers
    // null.
    EXPECT_EQ(RC_BAD_INPUT, path.Add(nullptr, 1));
    EXPECT_EQ(2, path.Size());
    EXPECT_EQ(nullptr, path.Curve(2));
    EXPECT_EQ(nullptr, path.Curve(-1));
    EXPECT_EQ(2, path.Complexity());
}

TEST(PathTest, WrapUpSetsTrimsAndTheClosedBitFromTheEndPoints)
{
    struct Case
    {
        C3Point lastEnd;
        bool closed;
    };
    // The path starts at the origin, so the z of its last point is the gap between the ends: 1e-5
    // is above the 1e-6 limit and stays open, 9e-7 is below it and counts as closed.
    const Case cases[] = {
        {C3Point(0, 0, 0), true},
        {C3Point(0, 0, 1e-5), false},
        {C3Point(0, 0, 9e-7), true}, // closer than 1e-6
    };
    for (const Case& c : cases)
    {
        CPath path;
        AddLines(path, {C3Point(0, 0, 0), C3Point(1, 0, 0), c.lastEnd});
        ASSERT_EQ(RC_SUCCESS, path.WrapUp());
        EXPECT_EQ(c.closed, (path.Properties() & CPath::PATH_CLOSED) != 0) << c.lastEnd.z;
        // A segment runs from parameter 0 to 1, so the trims are the start parameter of the first
        // curve and the end parameter of the last.
        EXPECT_EQ(0.0, path.StartTrim());
        EXPECT_EQ(1.0, path.EndTrim());
    }
    // A closed path that is opened again clears the bit.
    CPath path;
    AddLines(path, {C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 0, 0)});
    path.WrapUp();
    ASSERT_TRUE(path.Properties() & CPath::PATH_CLOSED);
    // SnapEnds moves the start of the first curve and the end of the last one and then judges
    // closure afresh. Ends a unit apart clear the bit; the next call puts both on (5, 5, 0) and
    // must set it again.
    ASSERT_EQ(RC_SUCCESS, path.SnapEnds(C3Point(0, 0, 0), C3Point(0, 1, 0)));
    EXPECT_FALSE(path.Properties() & CPath::PATH_CLOSED);
    ExpectNear(C3Point(0, 1, 0), EndOf(path.Curve(1)));
    ASSERT_EQ(RC_SUCCESS, path.SnapEnds(C3Point(5, 5, 0), C3Point(5, 5, 0)));
    EXPECT_TRUE(path.Properties() & CPath::PATH_CLOSED);
    ExpectNear(C3Point(5, 5, 0), Start(path.Curve(0)));
}

TEST(PathTest, AnEmptyPathAnswersEachOperationWithItsStatus)
{
    CTestPath path;
    C3Point a, b;
    // The seeds 7 here and 3 for crossings tell two behaviours apart: Length must overwrite its
    // output with 0, while UpdateIntercepts adds to a running count and must leave the 3 alone.
    double k = 0, length = 7;
    CExtents box;
    int crossings = 3;
    CRay ray(C3Point(0, 0, 0), C3Point(1, 0, 0));
    CAffine shift;
    shift.SetMove(C3Point(1, 1, 0));
    CStartedPoints sink;
    // Questions about an end point have no answer without a curve and fail, and snapping the ends
    // is bad input. Operations that would merely visit each curve have nothing to do and succeed.
    EXPECT_EQ(RC_FAILURE, path.EndPoints(a, b));
    EXPECT_EQ(RC_FAILURE, path.EndPointGeometry(1, a, b, k));
    EXPECT_EQ(RC_FAILURE, path.GetStartPoint(a));
    EXPECT_EQ(RC_BAD_INPUT, path.SnapEnds(a, b));
    EXPECT_EQ(RC_SUCCESS, path.Length(length));
    EXPECT_EQ(0.0, length);
    EXPECT_EQ(RC_SUCCESS, path.UpdateExtents(1, box, nullptr));
    EXPECT_EQ(RC_SUCCESS, path.Move(C3Point(1, 0, 0)));
    EXPECT_EQ(RC_SUCCESS, path.Transform(&shift));
    EXPECT_EQ(RC_SUCCESS, path.Reverse());
    EXPECT_EQ(RC_SUCCESS, path.Linearize(0.1, nullptr, nullptr, sink));
    EXPECT_TRUE(sink.points.empty());
    EXPECT_EQ(RC_SUCCESS, path.UpdateIntercepts(&ray, crossings));
    EXPECT_EQ(3, crossings);
    EXPECT_EQ(0, path.HitTest(C3Point(0, 0, 0), 1.0));
    double d = 0;
    // index and curve start with values that look like real answers, so NearestPoint has to reset
    // them to -1 and null along with the infinite distance. Callers must test the index or curve
    // before using the foot point, since the status is still success.
    int index = 5;
    CCurve* curve = &ray;
    EXPECT_EQ(RC_SUCCESS, path.NearestPoint(C3Point(0, 0, 0), &a, &d, &curve, &k, &index));
    EXPECT_EQ(kInf, d);
    EXPECT_EQ(-1, index);
    EXPECT_EQ(nullptr, curve);
    EXPECT_EQ(RC_NO_RESULT, path.WrapUp());
    // A path whose only slot was emptied counts as empty, and Purge leaves nothing.
    path.Add(new CLine(C3Point(0, 0, 0), C3Point(1, 0, 0)), 1);
    // The slot is emptied but may still be in the list, so EndPoints must look for actual curves
    // and not just at the size. The size is checked after WrapUp, when the empty slot must be
    // gone.
    path.DeleteObject(0);
    EXPECT_EQ(RC_FAILURE, path.EndPoints(a, b));
    EXPECT_EQ(RC_NO_RESULT, path.WrapUp());
    EXPECT_EQ(0, path.Size());
}

TEST(PathTest, HitTestTakesTheStartWithinToleranceInclusiveAndTheCurvesOtherwise)
{
    CPath path;
    AddLines(path, {C3Point(0, 0, 0), C3Point(4, 0, 0), C3Point(4, 3, 0)});
    struct Case
    {
        C3Point p;
        double tol;
        int hit;
    };
    // The values 0.5 and -0.5 are exact in binary, so the boundary cases really sit on the
    // tolerance. The start point has an inclusive check of its own; the last end has none, so the
    // outcome there depends on the segment's hit test. The point (2, 2, 0) is 2 away from both
    // segments.
    const Case cases[] = {
        {C3Point(-0.5, 0, 0), 0.5, 1},    // exactly at tolerance from the start point
        {C3Point(-0.5, 0, 0), 0.4999, 0}, // just beyond it
        {C3Point(2, 0.1, 0), 0.2, 1},     // near the first segment's interior
        {C3Point(4.1, 1.5, 0), 0.2, 1},   // near the second segment
        {C3Point(4, 3.5, 0), 0.5, 0},     // at tolerance from the last end, beyond the segment: its own test
        {C3Point(4.5, 3, 0), 0.5, 1},     // at tolerance from the last end, beside the segment: its own test
        {C3Point(2, 2, 0), 0.5, 0},       // inside the corner, far from both
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hit, path.HitTest(c.p, c.tol)) << c.p.x << " " << c.p.y << " " << c.tol;
}

TEST(PathTest, NearestPointFindsTheCurveIndexAndParameter)
{
    CPath path;
    AddLines(path, {C3Point(0, 0, 0), C3Point(4, 0, 0), C3Point(4, 3, 0)});
    struct Case
    {
        C3Point p;
        C3Point foot;
        double distance;
        int index;
        double t;
    };
    // The foot is clamped to the ends of the chain: (-2, 1) lands on the start at sqrt(4 + 1), and
    // (5, 5) on the end at sqrt(1 + 4). Inside a segment, t is the fraction along it: 1 of 4 units
    // gives 0.25, and 1.5 of 3 gives 0.5.
    const Case cases[] = {
        {C3Point(-2, 1, 0), C3Point(0, 0, 0), std::sqrt(5.0), 0, 0.0}, // beyond the start of the open path
        {C3Point(1, -1, 0), C3Point(1, 0, 0), 1.0, 0, 0.25},
        {C3Point(6, 1.5, 0), C3Point(4, 1.5, 0), 2.0, 1, 0.5},
        {C3Point(5, 5, 0), C3Point(4, 3, 0), std::sqrt(5.0), 1, 1.0},
    };
    for (const Case& c : cases)
    {
        C3Point foot;
        double d = 0, t = 0;
        // Starts at -2, because -1 is the answer for an empty path and 0 and 1 are expected here.
        int index = -2;
        CCurve* curve = nullptr;
        ASSERT_EQ(RC_SUCCESS, path.NearestPoint(c.p, &foot, &d, &curve, &t, &index));
        ExpectNear(c.foot, foot);
        EXPECT_NEAR(c.distance, d, 1e-9);
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(path.Curve(c.index), curve);
        EXPECT_NEAR(c.t, t, 1e-9);
    }
    // Every output may be left out.
    EXPECT_EQ(RC_SUCCESS, path.NearestPoint(C3Point(1, 1, 0), nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(PathTest, ReverseReversesEachCurveAndTheirOrderButKeepsTheTrims)
{
    CPath path;
    // The pointers are kept to show that Reverse turns and reorders the same objects without
    // replacing them. Both steps are needed for the chain to stay joined: b now runs from (1, 2)
    // to (1, 0), and a from there to the origin.
    CLine* a = new CLine(C3Point(0, 0, 0), C3Point(1, 0, 0));
    CLine* b = new CLine(C3Point(1, 0, 0), C3Point(1, 2, 0));
    path.Add(a, 1);
    path.Add(b, 1);
    path.SetStartTrim(0.25);
    ASSERT_EQ(RC_SUCCESS, path.Reverse());
    ASSERT_EQ(b, path.Curve(0));
    ASSERT_EQ(a, path.Curve(1));
    ExpectNear(C3Point(1, 2, 0), Start(path.Curve(0)));
    ExpectNear(C3Point(1, 0, 0), EndOf(path.Curve(0)));
    ExpectNear(C3Point(0, 0, 0), EndOf(path.Curve(1)));
    // The start trim belongs to the path and stays where it was. It is neither moved to the other
    // end nor recomputed, so a caller who reverses a trimmed path has to set the trims again.
    EXPECT_EQ(0.25, path.StartTrim());
}

TEST(PathTest, CopiesCloneTheCurvesAndAppendMovesThem)
{
    CPath path;
    AddLines(path, {C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(1, 1, 0)});
    path.WrapUp();
    long status = -1;
    // A constructor cannot return a status, so it comes back through the reference. It starts at
    // -1 to show that the constructor wrote it.
    CPath copy(path, status);
    ASSERT_EQ(RC_SUCCESS, status);
    ASSERT_EQ(2, copy.Size());
    EXPECT_NE(path.Curve(0), copy.Curve(0));
    EXPECT_EQ(path.Properties(), copy.Properties());
    EXPECT_EQ(path.EndTrim(), copy.EndTrim());
    // Moving the copy must leave the original at z = 0, which would fail if the two shared curves.
    copy.Move(C3Point(0, 0, 1));
    ExpectNear(C3Point(0, 0, 0), Start(path.Curve(0)));

    // The target already holds a curve, so assignment has to replace the old content: the result
    // has 2 curves, not 3.
    CPath assigned;
    AddLines(assigned, {C3Point(9, 9, 9), C3Point(8, 8, 8)});
    assigned = path;
    ASSERT_EQ(2, assigned.Size());
    ExpectNear(C3Point(1, 1, 0), EndOf(assigned.Curve(1)));
    EXPECT_NE(path.Curve(1), assigned.Curve(1));

    CPath tail;
    // The point at angle t is the centre plus cos t times the first axis plus sin t times the
    // second. At t = 0 that is (1, 2) + (0, -1) = (1, 1), where the path ends, so the arc
    // continues it.
    CEllipArc* arc = new CEllipArc(C3Point(1, 2, 0), C3Point(0, -1, 0), C3Point(-1, 0, 0), 0, 1.0);
    tail.Add(arc, 1);
    ASSERT_EQ(RC_SUCCESS, path.Append(tail));
    // Append hands the curves over without cloning: the tail is left empty and the arc keeps its
    // address. After this call the path owns the arc, and the tail no longer refers to it.
    EXPECT_EQ(0, tail.Size());
    ASSERT_EQ(3, path.Size());
    EXPECT_EQ(arc, path.Curve(2));
    EXPECT_EQ(1.0, path.EndTrim());
    // Appending a path to itself would empty the list it is filling, so it is refused and the
    // three curves stay.
    EXPECT_EQ(RC_BAD_INPUT, path.Append(path));
    EXPECT_EQ(3, path.Size());
}

TEST(PathTest, LinearizeRunsFromTheStartTrimToTheEndTrimThroughTheTransform)
{
    CPath path;
    AddLines(path, {C3Point(0, 0, 0), C3Point(4, 0, 0), C3Point(4, 4, 0), C3Point(0, 4, 0)});
    path.WrapUp();
    path.SetStartTrim(0.5);
    // The end trim comes from the last curve; trim it by a copy that ends early.
    CPath trimmed;
    AddLines(trimmed, {C3Point(0, 4, 0), C3Point(0, 2, 0)});
    trimmed.SetStartTrim(0.25);
    path.Append(trimmed);

    CStartedPoints plain;
    ASSERT_EQ(RC_SUCCESS, path.Linearize(0.01, nullptr, nullptr, plain));
    ASSERT_GE(plain.points.size(), 2u);
    // A start trim of 0.5 on the first segment, from x = 0 to x = 4, begins the output at x = 2.
    // The output ends at (0, 2, 0), the end of the appended segment.
    ExpectNear(C3Point(2, 0, 0), plain.points.front());
    ExpectNear(C3Point(0, 2, 0), plain.points.back());

    CAffine shift;
    shift.SetMove(C3Point(10, 0, 0));
    CStartedPoints moved;
    ASSERT_EQ(RC_SUCCESS, path.Linearize(0.01, nullptr, &shift, moved));
    // A pure shift changes no shape, so the flattening must give the same number of points, each
    // moved by 10 in x.
    ASSERT_EQ(plain.points.size(), moved.points.size());
    for (size_t i = 0; i < moved.points.size(); ++i)
        ExpectNear(plain.points[i] + C3Point(10, 0, 0), moved.points[i]);

    // One curve alone runs from the start trim to the end trim.
    CPath single;
    // The arc's parameter is its angle. Trimming the start to pi / 2 leaves the second quarter of
    // the circle, from (0, 1) to (-1, 0), and the one curve has to respect both trims at once.
    single.Add(new CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), 0, kPi), 1);
    single.WrapUp();
    single.SetStartTrim(kPi / 2);
    CStartedPoints half;
    ASSERT_EQ(RC_SUCCESS, single.Linearize(1e-3, nullptr, nullptr, half));
    ExpectNear(C3Point(0, 1, 0), half.points.front(), 1e-12);
    ExpectNear(C3Point(-1, 0, 0), half.points.back(), 1e-12);
}

TEST(PathTest, RayCrossingsCountOverTheCurvesUnlessHiddenOrNotFillable)
{
    CTestPath square;
    AddLines(square,
             {C3Point(0, 0, 0), C3Point(4, 0, 0), C3Point(4, 4, 0), C3Point(0, 4, 0), C3Point(0, 0, 0)});
    square.WrapUp();
    struct Case
    {
        unsigned char bits;
        int crossings;
    };
    const Case cases[] = {
        {0, 1}, {CPath::PATH_HIDDEN, 0}, {CPath::PATH_NOT_FILLABLE, 0}, {CPath::PATH_NO_BORDER, 1}};
    for (const Case& c : cases)
    {
        // Clears the whole byte, the closed bit from WrapUp included, so that a case sees its own
        // bits alone. For the first case the next call sets no bit and the property byte stays 0.
        square.SetProperty(0xff, 0);
        square.SetProperty(c.bits, 1);
        // The ray starts inside the square and so leaves it through the outline once. A hidden or
        // unfillable path must add no crossing, whereas a missing border does not matter to the
        // count.
        CRay ray(C3Point(1, 1.5, 0), C3Point(1, 0.1, 0));
        int crossings = 0;
        ASSERT_EQ(RC_SUCCESS, square.UpdateIntercepts(&ray, crossings));
        EXPECT_EQ(c.crossings, crossings) << int(c.bits);
    }
}

TEST(PathTest, SplitAtCuspsReplacesEachCurveByItsSlicesInOrder)
{
    CPath path;
    long status = 0;
    // The polyline turns at (1, 0, 0), so it yields two slices. With one each from the line and
    // the arc, the path grows from 3 curves to 4.
    CPolyLine* poly = new CPolyLine(0, status);
    poly->Add(C3Point(0, 0, 0));
    poly->Add(C3Point(1, 0, 0));
    poly->Add(C3Point(1, 1, 0));
    path.Add(poly, 1);
    path.Add(new CLine(C3Point(1, 1, 0), C3Point(0, 1, 0)), 1);
    CEllipArc* arc = new CEllipArc(C3Point(0, 0.5, 0), C3Point(0, 0.5, 0), C3Point(-0.5, 0, 0), 0, kPi);
    path.Add(arc, 1);
    ASSERT_EQ(RC_SUCCESS, path.SplitAtCusps());
    ASSERT_EQ(4, path.Size());
    const C3Point starts[] = {C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(1, 1, 0)};
    for (int i = 0; i < 3; ++i)
    {
        // The two polyline slices must answer the same type as the plain CLine that follows them
        // at index 2.
        EXPECT_EQ(TYPE_UNBOUNDED_LINE, path.Curve(i)->Type()) << i;
        ExpectNear(starts[i], Start(path.Curve(i)));
    }
    // A curve that is its own only slice stays in place.
    EXPECT_EQ(arc, path.Curve(3));
}

TEST(PathTest, ExtentsAndLengthOfArcsAgreeWithClosedForms)
{
    // A quarter circle of radius 2 about (1, 1) from angle 0, then a segment back to the centre.
    CPath path;
    // The arc contributes 2 * pi / 2 = pi to the length and the segment 2. The arc runs from (3,
    // 1) to (1, 3), so the box spans 1 to 3 both ways. Its curvature is 1 / 2.
    path.Add(new CEllipArc(C3Point(1, 1, 0), C3Point(2, 0, 0), C3Point(0, 2, 0), 0, kPi / 2), 1);
    path.Add(new CLine(C3Point(1, 3, 0), C3Point(1, 1, 0)), 1);
    double length = 0;
    ASSERT_EQ(RC_SUCCESS, path.Length(length));
    EXPECT_NEAR(kPi + 2.0, length, 1e-9);
    CExtents box;
    ASSERT_EQ(RC_SUCCESS, path.UpdateExtents(1, box, nullptr));
    EXPECT_NEAR(1, box.MinX(), 1e-9);
    EXPECT_NEAR(3, box.MaxX(), 1e-9);
    EXPECT_NEAR(1, box.MinY(), 1e-9);
    EXPECT_NEAR(3, box.MaxY(), 1e-9);
    CExtents frame;
    ASSERT_EQ(RC_SUCCESS, path.Wireframe(frame, nullptr));
    EXPECT_NEAR(3, frame.MaxY(), 1e-9);
    C3Point p, tangent;
    double k = 0;
    // The first argument selects the end: 0 is the start of the path and 1 its end. Tangents point
    // along the direction of travel, so the end of the segment from (1, 3) to (1, 1) answers (0,
    // -1, 0).
    ASSERT_EQ(RC_SUCCESS, path.EndPointGeometry(0, p, tangent, k));
    ExpectNear(C3Point(3, 1, 0), p);
    ExpectNear(C3Point(0, 1, 0), tangent);
    EXPECT_NEAR(0.5, k, 1e-9);
    ASSERT_EQ(RC_SUCCESS, path.EndPointGeometry(1, p, tangent, k));
    ExpectNear(C3Point(1, 1, 0), p);
    ExpectNear(C3Point(0, -1, 0), tangent);
    EXPECT_NEAR(0.0, k, 1e-9);
}

TEST(PathTest, LengthAndExtentsOfRandomChainsMatchThePeer)
{
    using BPoint = bg::model::d2::point_xy<double>;
    std::mt19937 rng(25);
    std::uniform_real_distribution<double> coord(-100, 100);
    for (int round = 0; round < 50; ++round)
    {
        // Chains have 2 to 18 points, cycling with the round.
        const int n = 2 + round % 17;
        std::vector<C3Point> pts;
        bg::model::linestring<BPoint> peer;
        for (int i = 0; i < n; ++i)
        {
            // Repeated and collinear vertices are part of the mix.
            C3Point p =
                (i > 0 && round % 5 == 0 && i % 3 == 0) ? pts.back() : C3Point(coord(rng), coord(rng), 0);
            // Adds the last step once more. On each seventh round this holds from the third point
            // on, so the whole chain is one straight line of equal steps, and it may run beyond
            // the range of 100. It also overrides a repeated vertex chosen just above.
            if (round % 7 == 0 && i >= 2)
                p = pts[i - 1] + (pts[i - 1] - pts[i - 2]);
            pts.push_back(p);
            bg::append(peer, BPoint(p.x, p.y));
        }
        CPath path;
        AddLines(path, pts);
        double length = 0;
        ASSERT_EQ(RC_SUCCESS, path.Length(length));
        EXPECT_NEAR(bg::length(peer), length, 1e-9 * (1 + length)) << round;
        CExtents box;
        ASSERT_EQ(RC_SUCCESS, path.UpdateExtents(1, box, nullptr));
        bg::model::box<BPoint> envelope;
        bg::envelope(peer, envelope);
        // The extents of a chain of segments are the smallest and largest of its vertex
        // coordinates, taken without arithmetic, so they must agree almost to the last bit, unlike
        // the summed length.
        EXPECT_DOUBLE_EQ(envelope.min_corner().x(), box.MinX());
        EXPECT_DOUBLE_EQ(envelope.max_corner().x(), box.MaxX());
        EXPECT_DOUBLE_EQ(envelope.min_corner().y(), box.MinY());
        EXPECT_DOUBLE_EQ(envelope.max_corner().y(), box.MaxY());
        // The distance from a random point to the chain.
        const C3Point q(coord(rng), coord(rng), 0);
        double d = 0;
        path.NearestPoint(q, nullptr, &d, nullptr, nullptr, nullptr);
        EXPECT_NEAR(bg::distance(BPoint(q.x, q.y), peer), d, 1e-9) << round;
    }
}

TEST(PathTest, PathDistanceMeasuresBetweenTheChains)
{
    struct Case
    {
        std::vector<C3Point> a, b;
        double distance;
    };
    // In the last two cases the end (3, 2.5) lies 1 from the side x = 4, while the side y = 0 is
    // 2.5 away. Both argument orders are tried because a search started from the vertices of one
    // chain alone could miss this.
    const Case cases[] = {
        {{C3Point(0, 0, 0), C3Point(1, 0, 0)},
         {C3Point(0, 1, 0), C3Point(1, 1, 0)},
         1.0}, // parallel, one apart
        {{C3Point(0, 0, 0), C3Point(1, 0, 0)}, {C3Point(3, 0, 0), C3Point(3, 5, 0)}, 2.0},
        {{C3Point(0, 0, 0), C3Point(2, 2, 0)}, {C3Point(0, 2, 0), C3Point(2, 0, 0)}, 0.0}, // crossing
        // The nearest point of the second chain is its end, facing the inside of the first.
        {{C3Point(0, 0, 0), C3Point(4, 0, 0), C3Point(4, 4, 0)},
         {C3Point(1, 2.5, 0), C3Point(3, 2.5, 0)},
         1.0},
        {{C3Point(1, 2.5, 0), C3Point(3, 2.5, 0)},
         {C3Point(0, 0, 0), C3Point(4, 0, 0), C3Point(4, 4, 0)},
         1.0},
    };
    for (const Case& c : cases)
    {
        CPath a, b;
        AddLines(a, c.a);
        AddLines(b, c.b);
        // Starts negative, so a call that left the distance unset could not match any case.
        double d = -1;
        const long status = PathDistance(&a, &b, d, 1e-9);
        // Either status is accepted, as the distance is what the test fixes.
        EXPECT_TRUE(status == RC_SUCCESS || status == RC_NO_RESULT) << status;
        EXPECT_NEAR(c.distance, d, 1e-7);
    }
    // With an empty path on either side the call still succeeds, and infinity says that there was
    // nothing to measure.
    CPath empty, one;
    AddLines(one, {C3Point(0, 0, 0), C3Point(1, 0, 0)});
    double d = 0;
    EXPECT_EQ(RC_SUCCESS, PathDistance(&empty, &one, d, 1e-9));
    EXPECT_EQ(kInf, d);
    EXPECT_EQ(RC_SUCCESS, PathDistance(&one, &empty, d, 1e-9));
    EXPECT_EQ(kInf, d);
}
