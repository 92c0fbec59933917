/*
 * Tests a curve made of several trimmed curves laid end to end under one parameter. That parameter
 * starts at 0, and each segment takes up as much of it as its own range is long, so most checks
 * translate between a composite parameter and a segment's own. Two numberings are in use: Segment,
 * FindSegment and GetSegmentDomain count from 0, while SegmentToCurve and CurveToSegment count
 * from 1. The small composites come from two helpers with known break values, and the last test
 * compares random ones with a polyline and with Boost.Geometry.
 */
#include "orrery/kernel/CompositeCurve.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/Plane.h"
#include "orrery/kernel/PolyLine.h"
#include "tests/orrery/kernel/CurveTestSupport.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace bg = boost::geometry;

namespace
{
// Passed to PullBack as its last argument where the search distance is to have no limit, and also
// the distance expected back when there is no foot.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two unit segments along x then y: (0,0) -> (1,0) -> (1,1).
CCompositeCurve TwoUnitLines()
{
    CCompositeCurve c;
    // These lines die when the function returns, so the composite handed back works only because
    // Add stores copies.
    CLine a(C3Point(0, 0, 0), C3Point(1, 0, 0));
    CLine b(C3Point(1, 0, 0), C3Point(1, 1, 0));
    EXPECT_EQ(RC_SUCCESS, c.Add(&a, 0, 1));
    EXPECT_EQ(RC_SUCCESS, c.Add(&b, 0, 1));
    return c;
}

// The unit circle about (2, 0) restricted to [0.5, 2] follows a segment [0, 1].
CCompositeCurve LineAndArc(CEllipArc& arc)
{
    // Assigned through the reference so that the caller can evaluate the full circle at an angle
    // and compare it with the composite.
    arc = CEllipArc(C3Point(2, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), 0, CEllipArc::kPeriod);
    CLine line(C3Point(0, 0, 0), C3Point(1, 0, 0));
    CCompositeCurve c;
    EXPECT_EQ(RC_SUCCESS, c.Add(&line, 0, 1));
    // The arc's range is 1.5 long, so it covers composite 1 to 2.5, and composite s is angle s -
    // 0.5. It begins at angle 0.5, near (2.88, 0.48), and not where the line ends: Add accepts a
    // gap between segments.
    EXPECT_EQ(RC_SUCCESS, c.Add(&arc, 0.5, 2));
    return c;
}
} // namespace

TEST(CompositeCurveTest, BreaksAndSegmentLookupOfTwoUnitLines)
{
    CCompositeCurve c = TwoUnitLines();
    EXPECT_EQ(TYPE_COMPOSITE, c.Type());
    EXPECT_EQ(2, c.SegmentCount());
    EXPECT_EQ(0.0, c.Start());
    EXPECT_EQ(2.0, c.End());
    EXPECT_EQ(2.0, c.Period());
    struct Case
    {
        double s;
        int segment;
    };
    // A break belongs to the segment that starts there, so 1 gives index 1. The end 2 has no
    // segment after it and stays with the last one, and values outside the range go to the nearest
    // end segment.
    const Case cases[] = {{-1, 0}, {0, 0}, {0.5, 0}, {0.999999, 0}, {1, 1}, {1.5, 1}, {2, 1}, {2.5, 1}};
    for (const Case& k : cases)
        EXPECT_EQ(k.segment, c.FindSegment(k.s)) << k.s;
    double s0 = 0, s1 = 0;
    ASSERT_EQ(RC_SUCCESS, c.GetSegmentDomain(1, s0, s1));
    EXPECT_EQ(1.0, s0);
    EXPECT_EQ(2.0, s1);
    ASSERT_EQ(RC_SUCCESS, c.GetSegmentDomain(0, s0, s1));
    EXPECT_EQ(0.0, s0);
    EXPECT_EQ(1.0, s1);
    // Unlike FindSegment, access by index does not clamp: an index outside 0 to 1 gives a status,
    // or null from Segment.
    EXPECT_EQ(RC_BAD_INPUT, c.GetSegmentDomain(2, s0, s1));
    EXPECT_EQ(RC_BAD_INPUT, c.GetSegmentDomain(-1, s0, s1));
    EXPECT_EQ(nullptr, c.Segment(2));
    ExpectNear(C3Point(0.5, 0, 0), At(c, 0.5));
    ExpectNear(C3Point(1, 0, 0), At(c, 1.0));
    ExpectNear(C3Point(1, 0.25, 0), At(c, 1.25));
    C3Point p;
    ASSERT_EQ(RC_SUCCESS, c.GetStartPoint(p));
    ExpectNear(C3Point(0, 0, 0), p);
    ASSERT_EQ(RC_SUCCESS, c.GetEndPoint(p));
    ExpectNear(C3Point(1, 1, 0), p);
}

TEST(CompositeCurveTest, ALineAndAnArcMapTheirParametersBothWays)
{
    CEllipArc arc;
    CCompositeCurve c = LineAndArc(arc);
    EXPECT_DOUBLE_EQ(2.5, c.End());
    // The caller keeps its curve: the composite holds a copy with the range it was given.
    EXPECT_EQ(0.0, arc.Start());
    EXPECT_EQ(0.5, c.Segment(1)->Start());
    EXPECT_EQ(2.0, c.Segment(1)->End());
    // Composite 1.25 lies 0.25 past the break, and the arc starts at 0.5, so its angle is 0.75.
    ExpectNear(At(arc, 0.75), At(c, 1.25));
    double s = 0;
    // Segment 2 is the arc here, as this call counts from 1: 1 + (0.75 - 0.5) = 1.25.
    ASSERT_EQ(RC_SUCCESS, c.SegmentToCurve(2, 0.75, s));
    EXPECT_DOUBLE_EQ(1.25, s);
    ASSERT_EQ(RC_SUCCESS, c.SegmentToCurve(1, 0.25, s));
    EXPECT_DOUBLE_EQ(0.25, s);
    // With two segments, 0 and 3 are the first numbers out of range on either side.
    EXPECT_EQ(RC_FAILURE, c.SegmentToCurve(0, 0.5, s));
    EXPECT_EQ(RC_FAILURE, c.SegmentToCurve(3, 0.5, s));

    // A point outside the circle on the ray at angle 0.75 has its foot there.
    const C3Point p = C3Point(2, 0, 0) + (At(arc, 0.75) - C3Point(2, 0, 0)) * 1.5;
    C3Point foot;
    double t = 0, d = 0;
    // The point is 1.5 from the centre of a circle of radius 1, so this overload reports the plain
    // distance 0.5. The seeded one further down reports 0.25 for the same foot; the two results
    // must not be compared directly.
    ASSERT_EQ(RC_SUCCESS, c.PullBack(p, foot, t, d, 1e-9, kInf));
    EXPECT_NEAR(1.25, t, 1e-9);
    EXPECT_NEAR(0.5, d, 1e-9);
    ExpectNear(At(arc, 0.75), foot);
    // The seeded search from a seed on the line still finds the arc's foot; it answers the squared distance.
    ASSERT_EQ(RC_SUCCESS, c.PullBack(p, 0.2, foot, t, d));
    EXPECT_NEAR(1.25, t, 1e-7);
    EXPECT_NEAR(0.25, d, 1e-9);
    // A point above the line projects onto it.
    ASSERT_EQ(RC_SUCCESS, c.PullBack(C3Point(0.3, 0.2, 0), foot, t, d, 1e-9, kInf));
    // Only the line can answer: the circle's nearest point is at an angle of about 3.02, outside
    // the arc's range of 0.5 to 2.
    EXPECT_NEAR(0.3, t, 1e-9);
    EXPECT_NEAR(0.2, d, 1e-9);
}

TEST(CompositeCurveTest, CurveToSegmentAgreesWithSegmentToCurve)
{
    CEllipArc arc;
    CCompositeCurve c = LineAndArc(arc);
    struct Case
    {
        double s;
        int segment;
        double t;
    };
    // At a break this lookup picks the segment that ends there, where FindSegment picks the one
    // that starts there. Parameters are not clamped: -0.5 and 1 + 5e-7 come back as they are,
    // which is what lets the round trip below return to the same value.
    const Case cases[] = {
        {-0.5, 1, -0.5},                          // below the first break: the first segment
        {0.25, 1, 0.25},           {1.0, 1, 1.0}, // at the break: the segment ending there
        {1.0 + 5e-7, 1, 1 + 5e-7}, // just after it, within 1e-6: still that segment, at its end parameter
        {1.25, 2, 0.75},           {2.5, 2, 2.0},
    };
    for (const Case& k : cases)
    {
        int segment = 0;
        double t = 0;
        ASSERT_EQ(RC_SUCCESS, c.CurveToSegment(k.s, segment, t));
        EXPECT_EQ(k.segment, segment) << k.s;
        EXPECT_NEAR(k.t, t, 1e-12) << k.s;
        double back = 0;
        ASSERT_EQ(RC_SUCCESS, c.SegmentToCurve(segment, t, back));
        EXPECT_NEAR(k.s, back, 1e-12);
    }
}

TEST(CompositeCurveTest, OutsideTheRangeOpenRefusesOrExtendsAndClosedWraps)
{
    CCompositeCurve c = TwoUnitLines();
    C3Point p, d;
    // The overload that yields only a point refuses parameters outside an open curve. The one that
    // also yields a derivative continues the end segment instead, so -0.1 gives (-0.1, 0) and 2.1
    // gives (1, 1.1).
    EXPECT_EQ(RC_FAILURE, c.Evaluate(-0.1, p));
    EXPECT_EQ(RC_FAILURE, c.Evaluate(2.1, p));
    ASSERT_EQ(RC_SUCCESS, c.Evaluate(-0.1, p, d));
    ExpectNear(C3Point(-0.1, 0, 0), p);
    ExpectNear(C3Point(1, 0, 0), d);
    ASSERT_EQ(RC_SUCCESS, c.Evaluate(2.1, p, d));
    ExpectNear(C3Point(1, 1.1, 0), p);

    EXPECT_FALSE(c.Closed());
    // Closing only switches on wrapping by the period 2; the ends (0, 0) and (1, 1) need not meet.
    // Then -0.1 means 1.9 and 2.25 means 0.25, and the derivative overload wraps as well instead
    // of extending.
    c.SetClosed(1);
    EXPECT_TRUE(c.Closed());
    ASSERT_EQ(RC_SUCCESS, c.Evaluate(-0.1, p));
    ExpectNear(At(c, 1.9), p);
    ASSERT_EQ(RC_SUCCESS, c.Evaluate(2.25, p));
    ExpectNear(At(c, 0.25), p);
    ASSERT_EQ(RC_SUCCESS, c.Evaluate(-0.1, p, d));
    ExpectNear(C3Point(1, 0.9, 0), p);
    c.SetClosed(0);
    EXPECT_FALSE(c.Closed());
}

TEST(CompositeCurveTest, ReverseRebuildsTheBreaksForTheNewOrder)
{
    CLine line(C3Point(0, 0, 0), C3Point(1, 0, 0));
    // The axes are chosen so that angle 0 is (1, 0), the end of the line. Its range of 3 against
    // the line's 1 makes the breaks uneven, so breaks left in the old order would show.
    CEllipArc arc(C3Point(1, 1, 0), C3Point(0, -1, 0), C3Point(1, 0, 0), 0, 3);
    CCompositeCurve c;
    ASSERT_EQ(RC_SUCCESS, c.Add(&line, 0, 1));
    ASSERT_EQ(RC_SUCCESS, c.Add(&arc, 0, 3));
    const C3Point before = At(c, 2.5);
    ASSERT_EQ(RC_SUCCESS, c.Reverse());
    EXPECT_DOUBLE_EQ(4.0, c.End());
    double s0 = 0, s1 = 0;
    // The arc now comes first and covers 0 to 3; before, the first break was at 1.
    c.GetSegmentDomain(0, s0, s1);
    EXPECT_DOUBLE_EQ(3.0, s1);
    EXPECT_EQ(TYPE_ELLIPSE, c.Segment(0)->Type());
    // The point at s lies at 4 - s afterwards.
    ExpectNear(before, At(c, 1.5));
    ExpectNear(C3Point(0, 0, 0), At(c, 4.0));
}

TEST(CompositeCurveTest, TheConstructorFromAPathTakesTrimsOnlyAtThePathsEnds)
{
    CPath path;
    path.Add(new CEllipArc(C3Point(0, 1, 0), C3Point(0, -1, 0), C3Point(1, 0, 0), 0, 1.5), 1);
    path.Add(new CLine(C3Point(1, 1, 0), C3Point(1, 2, 0)), 1);
    // The pointer is kept so that the arc can be changed after it has been added to the path.
    auto* last = new CEllipArc(C3Point(2, 2, 0), C3Point(-1, 0, 0), C3Point(0, 1, 0), 0, 1);
    path.Add(last, 1);
    path.WrapUp();
    path.SetStartTrim(0.5);
    // The last arc grows after the path was finished: the path still ends at its end trim 1.
    ASSERT_EQ(RC_SUCCESS, last->ResetEnd(2.0));
    ASSERT_EQ(1.0, path.EndTrim());

    long status = -1;
    // First and last are both included, and indices count from 0: 1 to 2 takes the line and the
    // last arc, each with a range of 1.
    CCompositeCurve tail(&path, 1, 2, status);
    ASSERT_EQ(RC_SUCCESS, status);
    ASSERT_EQ(2, tail.SegmentCount());
    EXPECT_EQ(0.0, tail.Segment(0)->Start()); // the curve's own start, not the path's start trim
    EXPECT_EQ(1.0, tail.Segment(1)->End());   // the path's end trim, not the curve's end
    EXPECT_DOUBLE_EQ(2.0, tail.End());

    CCompositeCurve head(&path, 0, 1, status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_EQ(0.5, head.Segment(0)->Start());
    // The first arc runs from the start trim 0.5 to 1.5, which is 1 long, and the line adds
    // another 1.
    EXPECT_DOUBLE_EQ(1.0 + 1.0, head.End());
    C3Point trimmed;
    path.Curve(0)->Evaluate(0.5, trimmed);
    ExpectNear(trimmed, At(head, 0));

    // A first index above the last is an empty selection, not an error.
    CCompositeCurve none(&path, 2, 1, status);
    EXPECT_EQ(RC_SUCCESS, status);
    EXPECT_EQ(0, none.SegmentCount());
    struct Bad
    {
        CPath* path;
        int first, last;
    };
    // A null path, an index below 0 and one past the three curves must each set the status, since
    // a constructor has no return value to report with.
    const Bad bad[] = {{nullptr, 0, 0}, {&path, -1, 1}, {&path, 0, 4}};
    for (const Bad& b : bad)
    {
        CCompositeCurve refused(b.path, b.first, b.last, status);
        EXPECT_EQ(RC_BAD_INPUT, status) << b.first << " " << b.last;
    }
}

TEST(CompositeCurveTest, SelfIntersectPassesOverJointsAndReportsCrossings)
{
    CCompositeCurve corner = TwoUnitLines();
    CRealArray params;
    // The segments share the point (1, 0), but neighbours meeting at a joint do not count as a
    // crossing. Finding none is answered with RC_FAILURE, so that status alone does not mean bad
    // input.
    EXPECT_EQ(RC_FAILURE, corner.SelfIntersect(params, 1e-9));
    EXPECT_EQ(0, params.Size());

    // A Z folded back over itself: the third segment crosses the first at (0.5, 0).
    CCompositeCurve folded;
    CLine a(C3Point(0, 0, 0), C3Point(1, 0, 0));
    CLine b(C3Point(1, 0, 0), C3Point(1, 1, 0));
    // Halfway from (1, 1) to (0, -1) is (0.5, 0), on the first segment. The third segment starts
    // at composite 2, so the crossing is at 0.5 and 2.5.
    CLine c(C3Point(1, 1, 0), C3Point(0, -1, 0));
    folded.Add(&a, 0, 1);
    folded.Add(&b, 0, 1);
    folded.Add(&c, 0, 1);
    ASSERT_EQ(RC_SUCCESS, folded.SelfIntersect(params, 1e-9));
    // One crossing adds two entries, the two composite parameters of the same point.
    ASSERT_EQ(2, params.Size());
    EXPECT_NEAR(0.5, params[0], 1e-9);
    EXPECT_NEAR(2.5, params[1], 1e-9);
    ExpectNear(At(folded, params[0]), At(folded, params[1]));
}

TEST(CompositeCurveTest, CopiesAreDeepAndTransformsMoveEverySegment)
{
    CEllipArc arc;
    CCompositeCurve c = LineAndArc(arc);
    c.SetUserData(42);
    std::unique_ptr<CCurve> clone(c.Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(TYPE_COMPOSITE, clone->Type());
    EXPECT_EQ(42, clone->GetUserData());
    // The cast relies on the type check above; a failed expectation there does not stop the test.
    auto* copy = static_cast<CCompositeCurve*>(clone.get());
    // Different addresses show that the clone has segments of its own, so deleting or moving one
    // composite leaves the other intact.
    EXPECT_NE(c.Segment(0), copy->Segment(0));
    EXPECT_EQ(c.End(), copy->End());

    CAffine shift;
    shift.SetMove(C3Point(0, 0, 3));
    CCurve* moved = nullptr;
    ASSERT_EQ(RC_SUCCESS, c.TransformCopy(shift, moved));
    // TransformCopy hands over a new curve through the pointer, and this takes charge of deleting
    // it.
    std::unique_ptr<CCurve> own(moved);
    // Covers the start, the inside of both segments, the joint and the end; a shift must not alter
    // the parameters.
    for (double s : {0.0, 0.7, 1.0, 1.9, 2.5})
        ExpectNear(At(c, s) + C3Point(0, 0, 3), At(*moved, s));
    ASSERT_EQ(RC_SUCCESS, copy->Transform(shift));
    // This also proves the clone independent: had it shared segments with the original, both would
    // have moved and the offset of 3 would be gone.
    ExpectNear(At(c, 2.0) + C3Point(0, 0, 3), At(*copy, 2.0));

    CCompositeCurve assigned;
    assigned = c;
    EXPECT_EQ(2, assigned.SegmentCount());
    EXPECT_NE(c.Segment(1), assigned.Segment(1));
    ExpectNear(At(c, 1.6), At(assigned, 1.6));
}

TEST(CompositeCurveTest, HitTestAlongTheViewAnswersTheCompositeParameter)
{
    CEllipArc arc;
    CCompositeCurve c = LineAndArc(arc);
    double t = 0;
    // Seen from above, a point just off the arc at angle 1.5 (composite 2.0).
    const C3Point p = At(arc, 1.5) * 1.0 + C3Point(0, 0.001, 5);
    // The height of 5 lies along the view direction and does not count; seen from above the point
    // is 0.001 off, within the tolerance of 0.01. Angle 1.5 is composite 1 + (1.5 - 0.5) = 2.0.
    // The offset in y is almost radial there, moving the foot by only about 0.00007, so 1e-3 is
    // ample.
    ASSERT_EQ(1, c.HitTest(p, C3Vector(0, 0, 1), 0.01, t));
    EXPECT_NEAR(2.0, t, 1e-3);
    ASSERT_EQ(1, c.HitTest(C3Point(0.4, 0.001, -2), C3Vector(0, 0, 1), 0.01, t));
    EXPECT_NEAR(0.4, t, 1e-9);
    // 0.5 from the line and about 0.68 from the circle, both far beyond the tolerance.
    EXPECT_EQ(0, c.HitTest(C3Point(0.4, 0.5, 0), C3Vector(0, 0, 1), 0.01, t));
}

TEST(CompositeCurveTest, ProjectionIsACompositeOfTheSegmentsProjections)
{
    // The line climbs from z = 1 to z = 2, so projecting shortens it, yet it must keep its
    // parameter range of 1. That is why the flat curve can be compared at equal s below.
    CLine line(C3Point(0, 0, 1), C3Point(1, 0, 2));
    CEllipArc arc(C3Point(1, 1, 2), C3Point(0, -1, 0), C3Point(1, 0, 0), 0, 1.5);
    CCompositeCurve c;
    c.Add(&line, 0, 1);
    c.Add(&arc, 0, 1.5);
    std::unique_ptr<CCurve> flat(c.ProjectTo(CPlane(), C3Vector(0, 0, -1), false));
    ASSERT_TRUE(flat);
    ASSERT_EQ(TYPE_COMPOSITE, flat->Type());
    EXPECT_DOUBLE_EQ(c.End(), flat->End());
    for (double s : {0.0, 0.5, 1.0, 1.7, 2.5})
    {
        const C3Point p = At(c, s);
        ExpectNear(C3Point(p.x, p.y, 0), At(*flat, s));
    }
    CCompositeCurve empty;
    // With no segments there is nothing to build, and callers must expect null.
    EXPECT_EQ(nullptr, empty.ProjectTo(CPlane(), C3Vector(0, 0, -1), false));
}

TEST(CompositeCurveTest, BadInputAnswersAStatus)
{
    CCompositeCurve empty;
    C3Point p, d;
    int segment = 0;
    double t = 0, s = 0;
    EXPECT_EQ(RC_FAILURE, empty.Evaluate(0.0, p));
    EXPECT_EQ(RC_FAILURE, empty.Evaluate(0.0, p, d));
    EXPECT_EQ(RC_FAILURE, empty.GetStartPoint(p));
    EXPECT_EQ(RC_FAILURE, empty.GetEndPoint(p));
    EXPECT_EQ(RC_FAILURE, empty.CurveToSegment(0.0, segment, t));
    EXPECT_EQ(RC_FAILURE, empty.SegmentToCurve(1, 0.0, s));
    // Index 0 also comes back when there are no segments, so it is not proof that segment 0
    // exists.
    EXPECT_EQ(0, empty.FindSegment(3.0));
    EXPECT_EQ(RC_SUCCESS, empty.Reverse());
    EXPECT_EQ(0.0, empty.End());
    double dist = 0;
    // Having no foot still counts as success. Only the infinite distance tells the caller that the
    // foot and parameter mean nothing.
    EXPECT_EQ(RC_SUCCESS, empty.PullBack(C3Point(1, 1, 0), p, t, dist, 1e-9, kInf));
    EXPECT_EQ(kInf, dist);
    EXPECT_EQ(0, empty.HitTest(C3Point(0, 0, 0), C3Vector(0, 0, 1), 1.0, t));
    CRealArray params;
    EXPECT_EQ(RC_FAILURE, empty.SelfIntersect(params, 1e-9));

    CCompositeCurve c = TwoUnitLines();
    CLine line(C3Point(0, 0, 0), C3Point(1, 0, 0));
    EXPECT_EQ(RC_BAD_INPUT, c.Add(nullptr, 0, 1));
    EXPECT_NE(RC_SUCCESS, c.Add(&line, kNaN, 1));
    EXPECT_NE(RC_SUCCESS, c.Add(&line, 0, 5)); // beyond the segment's range
    // Refused additions must leave the composite unchanged, with no half-added segment.
    EXPECT_EQ(2, c.SegmentCount());
    EXPECT_EQ(RC_BAD_INPUT, c.Evaluate(kNaN, p));
    EXPECT_EQ(RC_BAD_INPUT, c.Evaluate(kNaN, p, d));
    // On an open curve infinity is merely outside the range, while NaN is bad input. Once closed,
    // an infinite parameter cannot be wrapped into the period, so it becomes bad input too.
    EXPECT_EQ(RC_FAILURE, c.Evaluate(kInf, p));
    c.SetClosed(1);
    EXPECT_EQ(RC_BAD_INPUT, c.Evaluate(-kInf, p));
    c.SetClosed(0);

    // A zero-length segment (a degenerate line) in the middle changes no parameter of the others.
    CCompositeCurve withPoint;
    CLine a(C3Point(0, 0, 0), C3Point(1, 0, 0));
    // Although it has no length, this line still takes up parameters 1 to 2, and all of them give
    // (1, 0). The last segment therefore covers 2 to 3, and 2.5 is its middle.
    CLine dot(C3Point(1, 0, 0), C3Point(1, 0, 0));
    CLine b(C3Point(1, 0, 0), C3Point(1, 1, 0));
    ASSERT_EQ(RC_SUCCESS, withPoint.Add(&a, 0, 1));
    ASSERT_EQ(RC_SUCCESS, withPoint.Add(&dot, 0, 1));
    ASSERT_EQ(RC_SUCCESS, withPoint.Add(&b, 0, 1));
    EXPECT_DOUBLE_EQ(3.0, withPoint.End());
    ExpectNear(C3Point(1, 0, 0), At(withPoint, 1.5));
    ExpectNear(C3Point(1, 0.5, 0), At(withPoint, 2.5));
}

TEST(CompositeCurveTest, PacksOnlyTheCurveRecord)
{
    CCompositeCurve c = TwoUnitLines();
    c.SetUserData(-7);
    // Four bytes are the user data alone: the segments are not written, so a composite cannot be
    // restored from this record.
    EXPECT_EQ(4, c.PackingSize());
    // The AA filler shows whether Pack writes past its four bytes. In little-endian two's
    // complement -7 is F9 FF FF FF.
    unsigned char buffer[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    unsigned char* cursor = buffer;
    ASSERT_EQ(RC_SUCCESS, c.Pack(cursor));
    EXPECT_EQ(buffer + 4, cursor);
    const unsigned char expected[8] = {0xF9, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(0, std::memcmp(expected, buffer, 8));
}

TEST(CompositeCurveTest, ACompositeOfRandomSegmentsMatchesThePolylineAndThePeer)
{
    using BPoint = bg::model::d2::point_xy<double>;
    // The fixed seed lets a failing round be repeated.
    std::mt19937 rng(2119);
    std::uniform_real_distribution<double> coord(-50, 50);
    for (int round = 0; round < 40; ++round)
    {
        // Vertex counts run from 2 to 12, so a composite of a single segment is covered as well.
        const int n = 2 + round % 11;
        long status = 0;
        CPolyLine poly(0, status);
        CCompositeCurve c;
        bg::model::linestring<BPoint> peer;
        C3Point prev(coord(rng), coord(rng), 0);
        poly.Add(prev);
        bg::append(peer, BPoint(prev.x, prev.y));
        for (int i = 1; i < n; ++i)
        {
            const C3Point next(coord(rng), coord(rng), 0);
            CLine segment(prev, next);
            ASSERT_EQ(RC_SUCCESS, c.Add(&segment, 0, 1));
            poly.Add(next);
            bg::append(peer, BPoint(next.x, next.y));
            prev = next;
        }
        // One parameter per segment, as the polyline has.
        ASSERT_DOUBLE_EQ(poly.End(), c.End());
        // Multiples of 0.37 meet no whole number between 0 and 11, the longest range here, so
        // after the start every sample falls inside a segment.
        for (double s = 0; s <= c.End(); s += 0.37)
        {
            C3Point a, b;
            ASSERT_EQ(RC_SUCCESS, poly.Evaluate(s, a));
            ASSERT_EQ(RC_SUCCESS, c.Evaluate(s, b));
            ExpectNear(a, b, 1e-9);
        }
        double length = 0;
        ASSERT_EQ(RC_SUCCESS, c.Segments().Length(length));
        // The tolerance grows with the length, as rounding error does when up to 11 segments are
        // summed.
        EXPECT_NEAR(bg::length(peer), length, 1e-9 * length);
        CExtents box;
        ASSERT_EQ(RC_SUCCESS, c.Segments().UpdateExtents(1, box, nullptr));
        bg::model::box<BPoint> envelope;
        bg::envelope(peer, envelope);
        EXPECT_DOUBLE_EQ(envelope.min_corner().x(), box.MinX());
        EXPECT_DOUBLE_EQ(envelope.max_corner().y(), box.MaxY());
        const C3Point q(coord(rng), coord(rng), 0);
        C3Point foot;
        double t = 0, d = 0;
        ASSERT_EQ(RC_SUCCESS, c.PullBack(q, foot, t, d, 1e-9, kInf));
        // Feet beyond a segment's ends are not feet; the nearest vertex is then the nearest point.
        double nearest = d;
        for (int i = 0; i < poly.Size(); ++i)
            nearest = std::min(nearest, q.DistanceTo(poly[i]));
        EXPECT_NEAR(bg::distance(BPoint(q.x, q.y), peer), nearest, 1e-9) << round;
    }
}
