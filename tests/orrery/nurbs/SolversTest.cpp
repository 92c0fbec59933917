/*
 * Checks the curve solvers against lines, circles and small curves whose answers can be worked out
 * by hand: foot points, nearest points of two curves, crossings, common tangents, view picks and
 * the bounds of crossings with a probe line. The solver classes are built on borrowed curves, then
 * given start parameters through Solve(), and only after that asked for parameters, points and
 * squared distances. The free functions do the same in one call and hand results back through
 * reference arguments. Seeds matter, since they decide which of several solutions is reached.
 */
#include "Fixtures.h"
#include "orrery/algorithms/CurvePair.h"
#include "orrery/algorithms/CurveSolvers.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/PolyLine.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<CEllipArc> MakeCircle(double cx, double cy, double r)
{
    long status = 0;
    auto c = std::make_unique<CEllipArc>(C3Point(cx, cy, 0), r, status);
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
    // returns void.
    EXPECT_EQ(RC_SUCCESS, status);
    return c;
}
} // namespace

TEST(SolversTest, PullBackOnLinesAndCircles)
{
    CLine line(C3Point(0, 0, 0), C3Point(10, 0, 0));
    // The foot of (4, 3) is (4, 0), parameter 4/10 = 0.4, and the squared distance is 3 * 3 = 9.
    // Seeds on both sides of the foot must reach the same result.
    for (double seed : {0.0, 0.3, 0.95})
    {
        CPullBack solver(&line, C3Point(4, 3, 0), 0.0);
        ASSERT_EQ(RC_SUCCESS, solver.Solve(seed));
        EXPECT_NEAR(0.4, solver.Parameter(), 1e-15);
        EXPECT_NEAR(9.0, solver.SqDistance(), 1e-12);
    }
    auto circle = MakeCircle(0, 0, 2);
    CPullBack onCircle(circle.get(), C3Point(3, 3, 0), 0.0);
    ASSERT_EQ(RC_SUCCESS, onCircle.Solve(0.2));
    EXPECT_NEAR(M_PI / 4, onCircle.Parameter(), 1e-12);
    // The target at the centre: no angle, the solver stops at the seed.
    CPullBack atCentre(circle.get(), C3Point(0, 0, 0), 0.0);
    ASSERT_EQ(RC_SUCCESS, atCentre.Solve(1.0));
    EXPECT_DOUBLE_EQ(1.0, atCentre.Parameter());
    ExpectNear(C3Point(2 * std::cos(1.0), 2 * std::sin(1.0), 0), atCentre.Point(), 1e-12);
    // Leading out of an open curve's domain.
    CPullBack outside(&line, C3Point(-5, 1, 0), 0.0);
    EXPECT_EQ(RC_NO_RESULT, outside.Solve(0.5));
    // The target's height of 7 must not count: in space the squared distance would be 9 + 49 = 58,
    // in the plane it stays 9.
    CXYPullBack xy(&line, C3Point(4, 3, 7), 0.0);
    ASSERT_EQ(RC_SUCCESS, xy.Solve(0.9));
    EXPECT_NEAR(0.4, xy.Parameter(), 1e-15);
    EXPECT_NEAR(9.0, xy.SqDistance(), 1e-12);
    // The generic foot point over a whole NURBS curve.
    auto q = QuarterCircle();
    C3Point foot;
    double t = 0, dist = 0;
    ASSERT_EQ(RC_SUCCESS, q->PullBack(C3Point(2, 2, 0), foot, t, dist, 1e-9, 1e300));
    ExpectNear(C3Point(std::sqrt(0.5), std::sqrt(0.5), 0), foot, 1e-9);
    // Unlike SqDistance(), this distance is not squared: the target is 2 * sqrt(2) from the
    // centre, less the radius 1.
    EXPECT_NEAR(2 * std::sqrt(2.0) - 1, dist, 1e-9);
}

TEST(SolversTest, CurvesDistanceOnCirclePairs)
{
    auto a = MakeCircle(0, 0, 1);
    auto b = MakeCircle(5, 0, 2);
    CCurvesDistance apart(a.get(), b.get(), 1e-9);
    // The seeds are angles close to the facing points, 0 on the first circle and pi on the second.
    // The gap is 5 - 1 - 2 = 2, so the squared distance is 4.
    ASSERT_EQ(RC_SUCCESS, apart.Solve(0.3, 2.5));
    ExpectNear(C3Point(1, 0, 0), apart.Point(0), 1e-9);
    ExpectNear(C3Point(3, 0, 0), apart.Point(1), 1e-9);
    EXPECT_NEAR(4.0, apart.SqDist(), 1e-9);

    auto c = MakeCircle(1.5, 0, 1);
    CCurvesDistance crossing(a.get(), c.get(), 1e-9);
    // Unit circles with centres 1.5 apart cross halfway, at x = 0.75. The limit 1e-18 below is the
    // tolerance 1e-9 squared.
    ASSERT_EQ(RC_SUCCESS, crossing.Solve(1.0, 2.0));
    EXPECT_LE(crossing.SqDist(), 1e-18);
    EXPECT_NEAR(0.75, crossing.Point(0).x, 1e-9);

    auto d = MakeCircle(0, 0, 1);
    auto e = MakeCircle(0, 0, 3);
    CCurvesDistance concentricSame(a.get(), d.get(), 1e-9);
    // The return code is left unchecked here and in the other degenerate cases; only the state
    // after the attempt counts.
    concentricSame.Solve(0.5, 2.0);
    EXPECT_EQ(1, concentricSame.Singular());
    CCurvesDistance concentric(a.get(), e.get(), 1e-9);
    concentric.Solve(0.5, 2.0);
    // Stopped at once, at the seeds; singular only with equal radii.
    EXPECT_DOUBLE_EQ(0.5, concentric.Parameter(0));
    EXPECT_DOUBLE_EQ(2.0, concentric.Parameter(1));
    EXPECT_EQ(0, concentric.Singular());
    auto f = MakeCircle(0, 0, 2);
    CCurvesDistance radiiOneAndTwo(a.get(), f.get(), 1e-9);
    radiiOneAndTwo.Solve(0.5, 0.5);
    EXPECT_EQ(0, radiiOneAndTwo.Singular());
}

TEST(SolversTest, PerpendicularStraightPiecesMeetInBothOrientations)
{
    CLine horizontal(C3Point(-2, 0, 0), C3Point(2, 0, 0));
    CLine upward(C3Point(0.5, -2, 0), C3Point(0.5, 2, 0));
    CLine downward(C3Point(0.5, 2, 0), C3Point(0.5, -2, 0));
    for (CLine* other : {&upward, &downward})
    {
        double t1 = 0, t2 = 0;
        // The crossing (0.5, 0) lies 2.5 along a length of 4, so t1 = 0.625. It halves the other
        // line, so t2 is 0.5 whichever way that line runs.
        ASSERT_EQ(RC_SUCCESS, Intersect(&horizontal, other, 0.1, 0.9, t1, t2, 1e-9));
        EXPECT_NEAR(0.625, t1, 1e-12);
        EXPECT_NEAR(0.5, t2, 1e-12);
    }
}

TEST(SolversTest, SingularCases)
{
    CLine a(C3Point(0, 0, 0), C3Point(10, 0, 0));
    CLine b(C3Point(0, 1, 0), C3Point(10, 1, 0));
    CCurvesDistance lines(&a, &b, 1e-9);
    // Parallel lines have no single nearest pair, as each point faces another at distance 1.
    lines.Solve(0.5, 0.5);
    EXPECT_EQ(1, lines.Singular());
    // A cubic whose element is straight (collinear control points) parallel to a line kind: not singular.
    auto straight = MakeCurve(3, {0, 0, 0, 0}, 1,
                              {C3Point(0, 1, 0), C3Point(3, 1, 0), C3Point(6, 1, 0), C3Point(9, 1, 0)});
    CCurvesDistance mixed(&a, straight.get(), 1e-9);
    mixed.Solve(0.5, 0.5);
    EXPECT_EQ(0, mixed.Singular());
    // Two equal circles crossing: equal radii alone are no degeneracy; one circle twice is.
    auto c1 = MakeCircle(0, 0, 1), c2 = MakeCircle(1, 0, 1), c3 = MakeCircle(0, 0, 1);
    CCurvesDistance crossing(c1.get(), c2.get(), 1e-9);
    // Centres 1 apart with radius 1 give two separate crossings at x = 0.5; the seeds lead to one
    // of them.
    ASSERT_EQ(RC_SUCCESS, crossing.Solve(1.0, 2.0));
    EXPECT_LE(crossing.SqDist(), 1e-18);
    EXPECT_EQ(0, crossing.Singular());
    CCurvesDistance same(c1.get(), c3.get(), 1e-9);
    same.Solve(1.0, 1.2);
    EXPECT_EQ(1, same.Singular());
}

TEST(SolversTest, CommonTangentsOfTwoEqualCircles)
{
    auto a = MakeCircle(0, 0, 1);
    auto b = MakeCircle(4, 0, 1);
    double t1 = 0, t2 = 0;
    // Both seeds are near pi/2, the tops of the circles, which selects the outer tangent.
    ASSERT_EQ(RC_SUCCESS, CommonTangent(a.get(), b.get(), 1.2, 1.9, t1, t2));
    C3Point p, q;
    a->Evaluate(t1, p);
    b->Evaluate(t2, q);
    EXPECT_NEAR(1.0, p.y, 1e-4); // the outer tangent y = 1
    EXPECT_NEAR(1.0, q.y, 1e-4);
    // Seeds at the upper right of one circle and the lower left of the other select an inner
    // tangent. It passes through (2, 0), so the contact angle has cosine 1/2, which gives x = 0.5
    // and x = 4 - 0.5 = 3.5.
    ASSERT_EQ(RC_SUCCESS, CommonTangent(a.get(), b.get(), 0.8, 4.0, t1, t2));
    a->Evaluate(t1, p);
    b->Evaluate(t2, q);
    EXPECT_GT(p.y, 0.0); // an inner tangent crosses between the circles
    EXPECT_LT(q.y, 0.0);
    EXPECT_NEAR(0.5, p.x, 1e-3);
    EXPECT_NEAR(3.5, q.x, 1e-3);
}

TEST(SolversTest, DistanceOfTwoCurves)
{
    auto a = MakeCircle(0, 0, 1);
    CLine line(C3Point(-5, 3, 0), C3Point(5, 3, 0));
    // The distance is input as well as output: only something nearer than the value passed in is
    // reported, so it starts huge.
    double dist = 1e300, t1 = 0, t2 = 0;
    C3Point p1, p2;
    ASSERT_EQ(RC_SUCCESS, Distance(a.get(), &line, dist, t1, t2, p1, p2, 1e-9));
    EXPECT_NEAR(2.0, dist, 1e-9);
    ExpectNear(C3Point(0, 1, 0), p1, 1e-6);
    ExpectNear(C3Point(0, 3, 0), p2, 1e-6);
    // Two circles apart, and two concentric ones: the gap between them, whichever comes first.
    const struct
    {
        double cx, r, dist;
    } pairs[] = {{5, 2, 2}, {0, 2, 1}};
    for (const auto& pr : pairs)
    {
        auto other = MakeCircle(pr.cx, 0, pr.r);
        for (const bool swapped : {false, true})
        {
            // Set anew for each call, or the result of the previous order would be the bound to
            // beat.
            double d = 1e300;
            ASSERT_EQ(RC_SUCCESS, swapped ? Distance(other.get(), a.get(), d, t1, t2, p1, p2, 1e-9)
                                          : Distance(a.get(), other.get(), d, t1, t2, p1, p2, 1e-9));
            EXPECT_NEAR(pr.dist, d, 1e-9) << pr.cx << " " << swapped;
            EXPECT_NEAR(pr.dist, p1.DistanceTo(p2), 1e-9);
        }
    }
    // A large tolerance: the first success ends the search.
    double quick = 1e300;
    ASSERT_EQ(RC_SUCCESS, Distance(a.get(), &line, quick, t1, t2, p1, p2, 100.0));
    // Only the bound is checked, because a search that ends early need not have found the minimum
    // of 2.
    EXPECT_LT(quick, 100.0);
    // Nothing nearer than what the caller passes in: nothing changes.
    double small = 0.5;
    // A mark that shows whether the parameter was written; the true distance 2 is more than the
    // 0.5 passed in.
    t1 = -1;
    ASSERT_EQ(RC_SUCCESS, Distance(a.get(), &line, small, t1, t2, p1, p2, 1e-9));
    EXPECT_EQ(0.5, small);
    EXPECT_EQ(-1.0, t1);
}

TEST(SolversTest, ViewPickAndCrossingBoundsThroughTheGenericSlots)
{
    auto q = QuarterCircle();
    double t = -1;
    EXPECT_EQ(1, q->HitTest(C3Point(std::sqrt(0.5), std::sqrt(0.5), 5), C3Vector(0, 0, 1), 1e-6, t));
    EXPECT_NEAR(0.5, t, 1e-6);
    // This view line passes about 0.29 inside the arc, far beyond the tolerance.
    EXPECT_EQ(0, q->HitTest(C3Point(0.5, 0.5, 5), C3Vector(0, 0, 1), 1e-3, t));

    CUnboundedLine probe(C3Point(0, 0, 0), C3Point(1, 1, 0));
    probe.SetDomain(-1e300, 1e300);
    // Each minimum starts huge and each maximum hugely negative, so that the first crossing found
    // replaces them.
    double minPos = 1e300, maxPos = -1e300, maxNeg = -1e300, minNeg = 1e300;
    auto circle = Circle(2.0);
    // The qualified name runs CCurve's own version without virtual dispatch. The probe's direction
    // has length sqrt(2), so radius 2 is met at parameter 2 / sqrt(2) = sqrt(2) on either side.
    ASSERT_EQ(RC_SUCCESS, circle->CCurve::UpdateIntercepts(&probe, 0, &minPos, &maxPos, &maxNeg, &minNeg));
    EXPECT_NEAR(std::sqrt(2.0), minPos, 1e-9);
    EXPECT_NEAR(std::sqrt(2.0), maxPos, 1e-9);
    EXPECT_NEAR(-std::sqrt(2.0), maxNeg, 1e-9);
    EXPECT_NEAR(-std::sqrt(2.0), minNeg, 1e-9);
}

TEST(SolversTest, CrossingBoundsOfAPolylineThroughTheCurveInterface)
{
    CPolyLine square;
    for (const C3Point& p :
         {C3Point(-1, -1, 0), C3Point(1, -1, 0), C3Point(1, 1, 0), C3Point(-1, 1, 0), C3Point(-1, -1, 0)})
        square.Add(p);
    CCurve* curve = &square;
    CUnboundedLine probe(C3Point(0, 0, 0), C3Point(1, 0, 0));
    probe.SetDomain(-1e300, 1e300);
    double minPos = 1e300, maxPos = -1e300, maxNeg = -1e300, minNeg = 1e300;
    // Called through the base pointer, so dispatch picks the version. The probe meets the sides x
    // = 1 and x = -1; the other two run parallel to it.
    ASSERT_EQ(RC_SUCCESS, curve->UpdateIntercepts(&probe, 0, &minPos, &maxPos, &maxNeg, &minNeg));
    EXPECT_NEAR(1.0, minPos, 1e-12);
    EXPECT_NEAR(-1.0, maxNeg, 1e-12);
}
