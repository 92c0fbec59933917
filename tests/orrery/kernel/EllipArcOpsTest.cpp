/*
 * Checks the operations of elliptical arcs: nearest points, tangents, ray crossings, boxes,
 * polyline edges, offsets, tessellation, extension and projection. Most arcs are built from a
 * centre, two axis vectors and a parameter range, with the parameter running from the first axis
 * towards the second. Circles are compared with hand-worked values, while ellipses are also
 * compared with dense sampling or with a polygon in Boost. Operations that change an arc work on a
 * copy or on an arc built for that case, so the cases do not affect one another.
 */
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/Plane.h"
#include "tests/orrery/kernel/CurveTestSupport.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace bg = boost::geometry;

namespace
{
const double kPi = 3.14159265358979323846;
const double kInf = std::numeric_limits<double>::infinity();

// Counter-clockwise from (1, 0) towards (0, 1), a full turn unless a range is given.
CEllipArc UnitCircle(double s = 0, double e = CEllipArc::kPeriod)
{
    return CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), s, e);
}
} // namespace

TEST(EllipArcOpsTest, PullBackOfCircles)
{
    const CEllipArc quarter(C3Point(1, 1, 0), C3Point(2, 0, 0), C3Point(0, 2, 0), 0, kPi / 2);
    C3Point foot;
    double t = 0;
    double d = 0;
    // From the centre every point of the arc is equally near, so the answer is the middle of the
    // range at the radius 2. The last argument is a parameter to leave out; infinity leaves out
    // none.
    ASSERT_EQ(quarter.PullBack(C3Point(1, 1, 0), foot, t, d, 1e-9, kInf), 0);
    EXPECT_NEAR(t, kPi / 4, 1e-15);
    EXPECT_NEAR(d, 2, 1e-15);
    // The nearest point lies at 45 degrees, where each coordinate is 1 + 2 * cos(pi / 4).
    ASSERT_EQ(quarter.PullBack(C3Point(4, 4, 0), foot, t, d, 1e-9, kInf), 0);
    ExpectNear(foot, C3Point(1 + std::sqrt(2), 1 + std::sqrt(2), 0));
    // A foot outside the range, and a foot at the excluded parameter.
    EXPECT_EQ(quarter.PullBack(C3Point(-4, -4, 0), foot, t, d, 1e-9, kInf), RC_NO_RESULT);
    // When there is no foot the distance becomes infinite.
    EXPECT_EQ(d, kInf);
    // The foot of (5, 1) is the arc's start at t = 0, which is exactly the parameter left out.
    EXPECT_EQ(quarter.PullBack(C3Point(5, 1, 0), foot, t, d, 1e-9, 0.0), RC_NO_RESULT);
    // A degenerate arc answers its centre.
    const CEllipArc dot(C3Point(1, 1, 0), C3Point(0, 0, 0), C3Point(0, 0, 0), 0.5, 1);
    // The answer comes with the start parameter 0.5, and the distance from (1, 1) to (4, 5) is 5.
    ASSERT_EQ(dot.PullBack(C3Point(4, 5, 0), foot, t, d, 1e-9, kInf), 0);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(d, 5);
}

// A drawing and the same scaled by powers of ten (centres moved with it): small circles and ellipses are
// made, and feet found on them, alike at every size; radii lost in the centre's coordinates are refused
// at every size.
TEST(EllipArcOpsTest, SmallArcsAlikeAtEverySize)
{
    for (double s : {1e-4, 1.0, 1e6})
    {
        SCOPED_TRACE("size " + std::to_string(s));
        const C3Point centre(7 * s, -3 * s, 0);
        // A radius about 7600 times smaller than the centre's distance from the origin, yet still
        // large enough to be accepted.
        const double r = 1e-3 * s;
        // The odd start values show that each constructor sets its own status.
        long status[4] = {-99, -99, -99, -99};
        // Four ways to make a circle of the same centre and radius: two full ones and two from 0
        // to 2. All of them hold the parameter 0.4 used below.
        CEllipArc made[] = {CEllipArc(centre, r, status[0]),
                            CEllipArc(centre, r, C3Vector(0, 0, 1), status[1]),
                            CEllipArc(r, centre, C3Vector(0, 0, 1), 0.0, 2.0, status[2]),
                            CEllipArc(r, centre, 0.0, 2.0, status[3])};
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(status[k], RC_SUCCESS) << "constructor " << k;
            C3Point foot;
            double t = 0.0, d = 0.0;
            // Lies at 1.5 radii in the direction 0.4, so the foot is at that parameter and half a
            // radius away.
            const C3Point p = centre + C3Point(std::cos(0.4), std::sin(0.4), 0) * (1.5 * r);
            ASSERT_EQ(made[k].PullBack(p, foot, t, d, 1e-9, HUGE_VAL), RC_SUCCESS) << "constructor " << k;
            EXPECT_NEAR(d, 0.5 * r, 1e-12 * r) << "constructor " << k;
            EXPECT_NEAR(t, 0.4, 1e-12) << "constructor " << k;
        }
        // From the centre a ray leaves a full circle once: the crossing behind it is behind at any size.
        CRay ray(centre, C3Point(std::cos(0.3), std::sin(0.3), 0));
        int crossings = 0;
        ASSERT_EQ(made[0].UpdateIntercepts(&ray, crossings), RC_SUCCESS);
        EXPECT_EQ(crossings, 1);
        CEllipArc ellipse(centre, 2 * r, r, 0.3, status[0]);
        C3Point foot;
        double t = 0.0, d = 0.0;
        ASSERT_EQ(ellipse.PullBack(centre + C3Point(3 * r, 0.5 * r, 0), foot, t, d, 1e-9, HUGE_VAL),
                  RC_SUCCESS);
        // Dividing by r removes the scale, so one number serves every size.
        EXPECT_NEAR(d / r, 1.067794887109, 1e-9);
        // This radius is only about 1.3e-8 of the centre's distance from the origin.
        CEllipArc(centre, 1e-7 * s, status[0]);
        EXPECT_EQ(status[0], RC_FAILURE);
    }
}

TEST(EllipArcOpsTest, PullBackOfEllipsesMatchesDenseSampling)
{
    long status = 0;
    const CEllipArc ellipse(C3Point(1, -1, 0), 3.0, 1.2, 0.3, status);
    CEllipArc arc(ellipse);
    // The shorter range leaves out part of the ellipse, so the nearest point may be an end of the
    // arc; the sampling below includes both ends.
    arc.SetDomain(0.4, 3.9);
    // The fixed seed repeats the same points in each run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-6, 6);
    for (const CEllipArc* c : {static_cast<const CEllipArc*>(&ellipse), static_cast<const CEllipArc*>(&arc)})
    {
        for (int i = 0; i < 60; ++i)
        {
            const C3Point p(u(rng), u(rng), 0);
            C3Point foot;
            double t = 0;
            double d = 0;
            ASSERT_EQ(c->PullBack(p, foot, t, d, 1e-9, kInf), 0);
            // The foot must be the point at the returned parameter, not just a point at the right
            // distance.
            ExpectNear(foot, At(*c, t), 1e-12);
            double best = kInf;
            for (int k = 0; k <= 20000; ++k)
                best =
                    std::min(best, (At(*c, c->Start() + (c->End() - c->Start()) * k / 20000.0) - p).Norm());
            // Samples lie on the arc, so their best distance can be slightly larger than the true
            // one but not smaller, apart from rounding.
            EXPECT_LE(d, best + 1e-12);
            EXPECT_NEAR(d, best, 1e-5);
        }
    }
}

TEST(EllipArcOpsTest, TangentThruAPoint)
{
    CEllipArc circle = UnitCircle();
    double t = 0;
    // The tangents from (2, 0, 0) touch at pi / 3 and 5 pi / 3. The guess decides: 1.0 is nearer
    // to the first, 5.0 to the second.
    ASSERT_EQ(circle.TangentThru(C3Point(2, 0, 0), 1.0, t), 0);
    EXPECT_NEAR(t, kPi / 3, 1e-12);
    ASSERT_EQ(circle.TangentThru(C3Point(2, 0, 0), 5.0, t), 0);
    EXPECT_NEAR(t, 2 * kPi - kPi / 3, 1e-12);
    // No tangent passes through a point inside the circle. The centre gets a different answer, -1.
    EXPECT_EQ(circle.TangentThru(C3Point(0.5, 0, 0), 1.0, t), RC_NO_RESULT);
    EXPECT_EQ(circle.TangentThru(C3Point(0, 0, 0), 1.0, t), -1);
    // Only the second root lies on the arc.
    CEllipArc upper = UnitCircle(0, kPi);
    // The guess -1 is nearer to -pi / 3, but that point is not on the upper half.
    ASSERT_EQ(upper.TangentThru(C3Point(2, 0, 0), -1.0, t), 0);
    EXPECT_NEAR(t, kPi / 3, 1e-12);
    // This arc covers 180 to 252 degrees, and both touching points, at 60 and 300 degrees, lie
    // outside it.
    CEllipArc lowLeft = UnitCircle(kPi, 1.4 * kPi);
    EXPECT_EQ(lowLeft.TangentThru(C3Point(2, 0, 0), 1.0, t), RC_NO_RESULT);
    // An ellipse: the tangent line at t passes p.
    long status = 0;
    CEllipArc ellipse(C3Point(1, 1, 0), 3.0, 1.0, 0.5, status);
    const C3Point p(6, 4, 0);
    ASSERT_EQ(ellipse.TangentThru(p, 0.0, t), 0);
    C3Point P;
    C3Point D;
    ellipse.Evaluate(t, P, D);
    // The cross product of the line from p to the touching point with the derivative there is zero
    // when the two are parallel.
    EXPECT_NEAR((P - p).x * D.y - (P - p).y * D.x, 0, 1e-9);
}

TEST(EllipArcOpsTest, RayCrossings)
{
    struct Case
    {
        const char* name;
        double s;
        double e;
        C3Point origin;
        C3Point direction;
        long status;
        int crossings;
    };
    // No crossing at all is a definite answer with status 0. RC_NO_RESULT stands for a ray that
    // cannot be counted: one that meets the circle where its range begins and ends, or one that
    // only grazes it. For the upper half, the ray at x = 0.5 also meets the full circle at -60
    // degrees, but only the crossing at 60 degrees lies on the arc.
    const Case cases[] = {
        {"up from the centre", 0, CEllipArc::kPeriod, C3Point(0, 0, 0), C3Point(0, 1, 0), 0, 1},
        {"through the start point", 0, CEllipArc::kPeriod, C3Point(0, 0, 0), C3Point(1, 0, 0), RC_NO_RESULT,
         0},
        {"touching", 0, CEllipArc::kPeriod, C3Point(-5, 1, 0), C3Point(1, 0, 0), RC_NO_RESULT, 0},
        {"through both sides", 0.1, CEllipArc::kPeriod + 0.1, C3Point(-5, 0.5, 0), C3Point(1, 0, 0), 0, 2},
        {"missing", 0, CEllipArc::kPeriod, C3Point(-5, 2, 0), C3Point(1, 0, 0), 0, 0},
        {"behind", 0, CEllipArc::kPeriod, C3Point(5, 0.5, 0), C3Point(1, 0, 0), 0, 0},
        {"upper half only", 0, kPi, C3Point(0.5, -5, 0), C3Point(0, 1, 0), 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEllipArc arc = UnitCircle(c.s, c.e);
        CRay ray(c.origin, c.direction);
        int crossings = 0;
        EXPECT_EQ(arc.UpdateIntercepts(&ray, crossings), c.status);
        // With any other status the count carries no meaning and is not compared.
        if (c.status == 0)
        {
            EXPECT_EQ(crossings, c.crossings);
        }
    }
}

TEST(EllipArcOpsTest, RayParityAgreesWithBoostWithin)
{
    long status = 0;
    CEllipArc ellipse(C3Point(0.5, -0.2, 0), 2.0, 0.8, 0.7, status);
    // Moves the start of the full turn away from the end of the long axis; the shape stays the
    // same.
    ellipse.SetDomain(0.3, 0.3 + CEllipArc::kPeriod);
    using P2 = bg::model::d2::point_xy<double>;
    // The second template argument, false, declares the ring counter-clockwise, the direction in
    // which this ellipse runs.
    bg::model::polygon<P2, false> poly;
    CPoints pts;
    ellipse.LinearizePart(ellipse.Start(), ellipse.End(), 1e-9, nullptr, pts);
    // The range is a full period, so the last point meets the first and closes the ring.
    for (const C3Point& p : pts.points)
        bg::append(poly.outer(), P2(p.x, p.y));
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-3, 3);
    int tested = 0;
    for (int i = 0; i < 400; ++i)
    {
        const C3Point p(u(rng), u(rng), 0);
        CRay ray(p, C3Point(0.31, 0.95, 0));
        int crossings = 0;
        // A ray through the start or one that only touches gives no usable count.
        if (ellipse.UpdateIntercepts(&ray, crossings) != 0)
            continue;
        // Points within the linearisation's tolerance of the boundary are not compared.
        if (std::fabs(bg::distance(P2(p.x, p.y), poly.outer())) < 1e-6)
            continue;
        ++tested;
        EXPECT_EQ(crossings % 2 == 1, bg::within(P2(p.x, p.y), poly)) << p.x << " " << p.y;
    }
    EXPECT_GT(tested, 300);
}

TEST(EllipArcOpsTest, ExtentsAgainstClosedFormsAndSampling)
{
    long status = 0;
    // A full rotated ellipse: half-widths sqrt(Mx^2 + mx^2) and sqrt(My^2 + my^2).
    CEllipArc ellipse(C3Point(1, 2, 0), 3.0, 1.0, 0.6, status);
    CExtents box;
    ASSERT_EQ(ellipse.UpdateExtents(1, 0, box, nullptr), 0);
    const C3Point& M = ellipse.MajorAxis();
    const C3Point& m = ellipse.MinorAxis();
    // Along x the ellipse is 1 + M.x * cos t + m.x * sin t, and such a sum swings by the length of
    // (M.x, m.x).
    EXPECT_NEAR(box.MaxX() - 1, std::hypot(M.x, m.x), 1e-12);
    EXPECT_NEAR(1 - box.MinX(), std::hypot(M.x, m.x), 1e-12);
    EXPECT_NEAR(box.MaxY() - 2, std::hypot(M.y, m.y), 1e-12);
    EXPECT_NEAR(2 - box.MinY(), std::hypot(M.y, m.y), 1e-12);

    CAffine shear;
    shear.SetFromScratch(1, 0.8, 0.1, 1.2, 3, 0);
    // The ranges include a short one, one that starts below zero and a full turn that starts at 3,
    // so turning points have to be found wherever the range begins.
    const double ranges[][2] = {{0.2, 1.1}, {-2, 2}, {1, 5.5}, {3, 3 + CEllipArc::kPeriod}};
    for (const auto& r : ranges)
    {
        for (CAffine* T : {static_cast<CAffine*>(nullptr), &shear})
        {
            // SetDomain changes the arc, so each case starts from a copy of the full ellipse.
            CEllipArc arc(ellipse);
            arc.SetDomain(r[0], r[1]);
            CExtents got;
            ASSERT_EQ(arc.UpdateExtents(1, 0, got, T), 0);
            double lo[2] = {kInf, kInf};
            double hi[2] = {-kInf, -kInf};
            // Near a turning point the error grows with the square of the step. The widest step is
            // 6.3e-5, which leaves a few 1e-9, below the 1e-8 allowed.
            for (int k = 0; k <= 100000; ++k)
            {
                C3Point p = At(arc, r[0] + (r[1] - r[0]) * k / 100000.0);
                if (T)
                    T->ApplyToPoint(p, p);
                lo[0] = std::min(lo[0], p.x);
                lo[1] = std::min(lo[1], p.y);
                hi[0] = std::max(hi[0], p.x);
                hi[1] = std::max(hi[1], p.y);
            }
            EXPECT_NEAR(got.MinX(), lo[0], 1e-8);
            EXPECT_NEAR(got.MinY(), lo[1], 1e-8);
            EXPECT_NEAR(got.MaxX(), hi[0], 1e-8);
            EXPECT_NEAR(got.MaxY(), hi[1], 1e-8);
        }
    }
}

TEST(EllipArcOpsTest, PolylineEdgesAndBulges)
{
    struct Case
    {
        double s;
        double e;
        bool clockwise;
        int count;
        double bulge;
    };
    // A bulge is the tangent of a quarter of the edge's sweep, negative when clockwise: a quarter
    // circle gives tan(pi / 8), about 0.414. The full turn is cut into two half circles with bulge
    // 1, and so is a sweep of 6.2825, which falls just short of it. A sweep of 1e-7 gives no edge
    // and a bulge of zero.
    const Case cases[] = {
        {0, CEllipArc::kPeriod, false, 2, 1},
        {0, kPi / 2, false, 1, std::tan(kPi / 8)},
        {0, kPi / 2, true, 1, -std::tan(kPi / 8)},
        {0, 6.2825, false, 2, std::tan(6.2825 / 8)},
        {1, 1 + 1e-7, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.e);
        CEllipArc arc(C3Point(1, 1, 0), C3Point(2, 0, 0), C3Point(0, c.clockwise ? -2 : 2, 0), c.s, c.e);
        C3Point points[2];
        double bulges[2] = {9, 9};
        int count = -1;
        ASSERT_EQ(arc.GetPolylineEdges(points, bulges, count), 0);
        EXPECT_EQ(count, c.count);
        EXPECT_NEAR(bulges[0], c.bulge, 1e-12);
        ExpectNear(points[0], At(arc, c.s));
        if (count == 2)
        {
            EXPECT_EQ(bulges[1], bulges[0]);
            // The second edge starts at the middle of the range, so both edges have the same sweep
            // and the same bulge.
            ExpectNear(points[1], At(arc, (c.s + c.e) / 2));
        }
    }
    CEllipArc ellipse(C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(0, 1, 0), 0, 1);
    C3Point points[2];
    double bulges[2];
    int count = 0;
    // A bulge describes a circular edge, so a true ellipse is refused.
    EXPECT_EQ(ellipse.GetPolylineEdges(points, bulges, count), -1);
    // Bulged edges rebuild the same arc.
    CEllipArc quarter(C3Point(1, 1, 0), C3Point(2, 0, 0), C3Point(0, 2, 0), 0.3, 2.0);
    ASSERT_EQ(quarter.GetPolylineEdges(points, bulges, count), 0);
    long status = 0;
    // The sweep of 1.7 fits in one edge. Its two ends and its bulge, tan(0.425), fix the circle,
    // so the centre must come out the same.
    CEllipArc rebuilt(points[0], At(quarter, 2.0), bulges[0], status, nullptr);
    ASSERT_EQ(status, 0);
    ExpectNear(rebuilt.Center(), quarter.Center());
}

TEST(EllipArcOpsTest, OffsetsAndWhetherTheyAreAdmitted)
{
    struct Case
    {
        bool clockwise;
        double distance;
        double radius;
    };
    // A positive distance goes to the left of travel: inwards on the counter-clockwise arc, 2 -
    // 0.5, and outwards on the clockwise one, 2 + 0.5. A negative distance reverses this, 2 + 1.
    for (const Case& c : {Case{false, 0.5, 1.5}, Case{true, 0.5, 2.5}, Case{false, -1, 3}})
    {
        CEllipArc arc(C3Point(1, 1, 0), C3Point(2, 0, 0), C3Point(0, c.clockwise ? -2 : 2, 0), 0, 1);
        CCurve* out = nullptr;
        ASSERT_EQ(arc.Offset(c.distance, out, nullptr), 0);
        std::unique_ptr<CCurve> owned(out);
        // The offset of a circular arc must again be an arc of this class, not a general offset
        // curve.
        auto* offset = dynamic_cast<CEllipArc*>(out);
        ASSERT_NE(offset, nullptr);
        EXPECT_NEAR(offset->Radius(), c.radius, 1e-12);
        ExpectNear(offset->Center(), arc.Center());
    }
    // With a radius of only 1e-7 the offset is refused, and no curve is handed out.
    CEllipArc tiny(C3Point(0, 0, 0), C3Point(1e-7, 0, 0), C3Point(0, 1e-7, 0), 0, 1);
    CCurve* out = nullptr;
    EXPECT_EQ(tiny.Offset(1, out, nullptr), RC_ZERO_DERIVATIVE);
    EXPECT_EQ(out, nullptr);

    struct Admit
    {
        double distance;
        long status;
    };
    CEllipArc circle = UnitCircle();
    // An inward offset of 2 passes the centre of the unit circle and is refused; outwards there is
    // no such limit, so -5 is admitted.
    for (const Admit& a : {Admit{0.5, 0}, Admit{2, RC_OFFSET_TOO_LARGE}, Admit{-5, 0}, Admit{0, 0}})
        EXPECT_EQ(circle.AdmitOffset(a.distance, 0, nullptr), a.status) << a.distance;
    // An ellipse 2 x 1: the curvature at the ends of the long axis is 2 / 1.
    CEllipArc ellipse(C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(0, 1, 0), 0, CEllipArc::kPeriod);
    // The smallest radius of curvature is 1 / 2, which lies between the admitted 0.45 and the
    // refused 0.55.
    EXPECT_EQ(ellipse.AdmitOffset(0.45, 0, nullptr), 0);
    EXPECT_EQ(ellipse.AdmitOffset(0.55, 0, nullptr), RC_OFFSET_TOO_LARGE);
    // Without the long axis's ends the curvature at the arc's ends decides (0.25 near the short axis).
    CEllipArc flat(C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(0, 1, 0), 1.5, 1.65);
    EXPECT_EQ(flat.AdmitOffset(0.55, 0, nullptr), 0);
}

TEST(EllipArcOpsTest, LinearizeWithinTheTolerance)
{
    long status = 0;
    CEllipArc arc(C3Point(1, 2, 0), 3.0, 1.0, 0.4, status);
    arc.SetDomain(0.5, 4.0);
    for (double tol : {0.1, 1e-3, 1e-5})
    {
        CPoints pts;
        ASSERT_EQ(arc.LinearizePart(0.5, 4.0, tol, nullptr, pts), 0);
        ASSERT_LE(pts.points.size(), 1001u);
        ExpectNear(pts.points.front(), At(arc, 0.5), 1e-12);
        // The end point must match its evaluation more closely than the start point.
        ExpectNear(pts.points.back(), At(arc, 4.0), 1e-15);
        for (size_t i = 0; i < pts.points.size(); ++i)
            ExpectNear(pts.points[i], At(arc, pts.params[i]), 1e-9);
        // Chord deviation at the middle of each edge.
        for (size_t i = 1; i < pts.points.size(); ++i)
        {
            const C3Point mid = At(arc, (pts.params[i - 1] + pts.params[i]) / 2);
            const C3Point chordMid = (pts.points[i - 1] + pts.points[i]) * 0.5;
            // Subtracting the chord's middle from the point at the middle parameter gives a
            // distance no shorter than the perpendicular deviation, so this is the stricter
            // measure.
            EXPECT_LE((mid - chordMid).Norm(), tol);
        }
    }
    CPoints started(1);
    ASSERT_EQ(arc.LinearizePart(0.5, 4.0, 0.1, nullptr, started), 0);
    CPoints fresh;
    arc.LinearizePart(0.5, 4.0, 0.1, nullptr, fresh);
    // A sink that already has a start point gets one point fewer, because the first is left out.
    EXPECT_EQ(started.points.size() + 1, fresh.points.size());
    EXPECT_GT(started.params.front(), 0.5);
    // A transform moves the points.
    CAffine move;
    move.SetMove(C3Point(10, 0, 0));
    CPoints moved;
    arc.LinearizePart(0.5, 4.0, 0.1, &move, moved);
    // The transform must not change the choice of parameters, so the points at one index
    // correspond.
    ExpectNear(moved.points[3], fresh.points[3] + C3Point(10, 0, 0), 1e-12);
}

TEST(EllipArcOpsTest, ExtendToAPoint)
{
    struct Case
    {
        const char* name;
        double s;
        double e;
        C3Point p;
        int answer;
        int side;
        double ns;
        double ne;
    };
    // The arc grows at the end nearer to the point's angle: from 0..pi / 2 to the angle pi is a
    // quarter turn past the end but a half turn before the start. In these rows side is 0 when the
    // end moves and 1 when the start moves, and it keeps its preset -7 when nothing changes. The
    // point (1, -1) has the angle -pi / 4 or 7 pi / 4, and the arc must recognise it either way.
    const Case cases[] = {
        {"past the end", 0, kPi / 2, C3Point(-1, 0, 0), 1, 0, 0, kPi},
        {"on the arc", 0, kPi / 2, C3Point(0.70710678, 0.70710678, 0), 0, -7, 0, kPi / 2},
        {"on the arc a turn away", -kPi / 2, 0, C3Point(1, -1, 0), 0, -7, -kPi / 2, 0},
        {"before the start", kPi / 2, kPi, C3Point(1, 0.1, 0), 1, 1, std::atan2(0.1, 1), kPi},
        {"closed", 0, CEllipArc::kPeriod, C3Point(5, 5, 0), 0, -7, 0, CEllipArc::kPeriod},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEllipArc arc = UnitCircle(c.s, c.e);
        int side = -7;
        EXPECT_EQ(arc.ExtendTo(c.p, side), c.answer);
        EXPECT_EQ(side, c.side);
        EXPECT_NEAR(arc.Start(), c.ns, 1e-9);
        EXPECT_NEAR(arc.End(), c.ne, 1e-9);
    }
    CEllipArc arc = UnitCircle(0, kPi / 2);
    // The result is only the added piece, from the old end at pi / 2 to the angle of the point,
    // and the caller owns it.
    std::unique_ptr<CCurve> ext(arc.GetExtensionCurve(C3Point(-1, 0.2, 0), nullptr));
    ASSERT_NE(ext, nullptr);
    EXPECT_NEAR(ext->Start(), kPi / 2, 1e-12);
    EXPECT_NEAR(ext->End(), std::atan2(0.2, -1), 1e-9);
    std::unique_ptr<CCurve> before(arc.GetExtensionCurve(C3Point(1, -0.2, 0), nullptr));
    ASSERT_NE(before, nullptr);
    // The piece before the start is given one turn higher, so it ends at 2 pi where the arc itself
    // starts at 0.
    EXPECT_NEAR(before->End(), CEllipArc::kPeriod, 1e-12);
    EXPECT_NEAR(before->Start(), CEllipArc::kPeriod + std::atan2(-0.2, 1), 1e-9);
    // The point is off the circle, but its angle of 45 degrees lies within the arc, so there is
    // nothing to add.
    EXPECT_EQ(arc.GetExtensionCurve(C3Point(0.6, 0.6, 0), nullptr), nullptr);
}

TEST(EllipArcOpsTest, ProjectOntoAPlane)
{
    // An arc in the XZ plane seen from above is a segment between its turning point in x and its farther end.
    const CEllipArc upright(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 0, 1), -0.5, 2.0);
    const CPlane xy(C3Point(0, 0, 0), C3Vector(0, 0, 1), C3Vector(1, 0, 0));
    std::unique_ptr<CCurve> seg(upright.ProjectTo(xy, C3Vector(0, 0, -1), false));
    ASSERT_NE(seg, nullptr);
    ASSERT_EQ(seg->Type(), TYPE_LINE);
    C3Point a;
    C3Point b;
    seg->GetStartPoint(a);
    seg->GetEndPoint(b);
    // Seen from above x is cos t, which rises to 1 at t = 0 and falls to cos(2), about -0.416. The
    // other end, cos(-0.5), about 0.878, lies inside that segment.
    EXPECT_NEAR(a.x, 1, 1e-7);
    EXPECT_NEAR(b.x, std::cos(2.0), 1e-9);
    // Oblique: the projected arc holds the projections of the arc's points.
    long status = 0;
    CEllipArc tilted(1.5, C3Point(1, 1, 2), C3Vector(0.3, -0.2, 1), 0.2, 2.5, status);
    const C3Vector dir(0.2, 0.1, -1);
    std::unique_ptr<CCurve> proj(tilted.ProjectTo(xy, dir, false));
    auto* arc = dynamic_cast<CEllipArc*>(proj.get());
    ASSERT_NE(arc, nullptr);
    // The product is the dot product. Perpendicular axes seldom stay perpendicular under an
    // oblique projection, so new ones must be found for the projected ellipse.
    EXPECT_NEAR(arc->MajorAxis() * arc->MinorAxis(), 0, 1e-9);
    // With new axes the parameters no longer correspond, so each projected point is looked up by
    // its distance from the arc and not by its parameter.
    for (double t : {0.2, 1.0, 2.5})
    {
        C3Point q;
        ASSERT_EQ(xy.ProjectPoint(At(tilted, t), dir, q, false), 0);
        C3Point foot;
        double u = 0;
        double d = 0;
        ASSERT_EQ(arc->PullBack(q, foot, u, d, 1e-9, kInf), 0);
        EXPECT_LT(d, 1e-7);
    }
    // A direction within the plane is refused.
    EXPECT_EQ(tilted.ProjectTo(xy, C3Vector(1, 0, 0), false), nullptr);
}
