/*
 * Checks the solvers of CEllipArc: the perpendicular foot from a point, picking along a view
 * direction, cubic knots and the approximation built on them, and copies that run by arc length.
 * Tables of hand-computed cases come first in a test, and several tests then compare the solver
 * with an independent measure, such as dense sampling or PullBack. The Ellipse helper builds the
 * axis-aligned arcs of nearly all cases, and NormalResidual tells whether a parameter is a true
 * foot. The random tests use fixed seeds, so a failure can be repeated.
 */
#include "orrery/algorithms/Knots.h"
#include "orrery/algorithms/NURBS.h"
#include "orrery/kernel/EllipArc.h"
#include "tests/orrery/kernel/CurveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace
{
const double kPi = 3.14159265358979323846;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The axes lie along X and Y through the origin, so parameter t names the point (a cos t, b sin
// t). Without a range the arc is a whole ellipse.
CEllipArc Ellipse(double a, double b, double s = 0, double e = CEllipArc::kPeriod)
{
    return CEllipArc(C3Point(0, 0, 0), C3Point(a, 0, 0), C3Point(0, b, 0), s, e);
}

// The residual of the normal condition: (p - foot) along the tangent at t.
double NormalResidual(const CEllipArc& arc, const C3Point& p, double t)
{
    C3Point P, D;
    arc.Evaluate(t, P, D);
    // The tangent D is not normalised, so the value grows with the size of the ellipse and the
    // distance of p. It is zero at a farthest foot as well as at a nearest one, which is why the
    // tests also check distances or angles.
    return (p - P) * D;
}
} // namespace

TEST(EllipArcSolversTest, PerpendicularThruWorkedCases)
{
    struct Case
    {
        const char* name;
        CEllipArc arc;
        C3Point p;
        C3Point foot;
        double t;
    };
    // On the circle of radius 2 the point (3, 4) is 5 from the centre, so its foot is (3, 4) * 2/5
    // = (1.2, 1.6). In the turned frame the point lies (0, 3, 0) from the centre, along the major
    // axis, which gives parameter 0 and the foot (1, 2, 2).
    const Case cases[] = {
        {"on the minor axis line", Ellipse(1, 1), C3Point(0, 5, 0), C3Point(0, 1, 0), 1.5707963267949},
        {"below, on the minor axis line", Ellipse(2, 1), C3Point(0, -3, 0), C3Point(0, -1, 0),
         4.7123889803847},
        {"on the major axis line", Ellipse(2, 1), C3Point(5, 0, 0), C3Point(2, 0, 0), 0.0},
        {"left on the major axis line", Ellipse(2, 1), C3Point(-5, 0, 0), C3Point(-2, 0, 0), kPi},
        {"circle, general position", Ellipse(2, 2), C3Point(3, 4, 0), C3Point(1.2, 1.6, 0),
         std::atan2(4.0, 3.0)},
        // An arc across the angle 0 keeps its range.
        {"arc across angle 0", Ellipse(1, 1, -0.5, 0.5), C3Point(3, 1, 0),
         C3Point(3, 1, 0) * (1 / std::sqrt(10.0)), std::atan2(1.0, 3.0)},
        // A lifted and turned frame.
        {"turned circle",
         CEllipArc(C3Point(1, 1, 2), C3Point(0, 1, 0), C3Point(-1, 0, 0), 0, CEllipArc::kPeriod),
         C3Point(1, 4, 2), C3Point(1, 2, 2), 0.0},
    };
    for (const Case& c : cases)
    {
        C3Point foot;
        double t = -1;
        ASSERT_EQ(RC_SUCCESS, c.arc.PerpendicularThru(c.p, nullptr, foot, t)) << c.name;
        ExpectNear(c.foot, foot, 1e-9);
        EXPECT_NEAR(c.t, t, 1e-9) << c.name;
    }
}

TEST(EllipArcSolversTest, PerpendicularThruAnEllipseMeetsTheNormalCondition)
{
    const CEllipArc arc = Ellipse(2, 1);
    C3Point foot;
    double t = 0;
    const C3Point p(3, 1, 0);
    ASSERT_EQ(RC_SUCCESS, arc.PerpendicularThru(p, nullptr, foot, t));
    EXPECT_NEAR(0, NormalResidual(arc, p, t), 1e-6);
    ExpectNear(At(arc, t), foot, 1e-9);
    // Without a near point the foot is the nearest one: it agrees with the foot-point search.
    C3Point nearest;
    double u = 0, d = 0;
    ASSERT_EQ(RC_SUCCESS, arc.PullBack(p, nearest, u, d, 1e-9, 1e300));
    ExpectNear(nearest, foot, 1e-7);

    // Random points off the axes, against dense sampling of the distance.
    std::mt19937 rng(121);
    std::uniform_real_distribution<double> coord(-4, 4);
    for (int i = 0; i < 200; ++i)
    {
        const C3Point q(coord(rng), coord(rng), 0);
        // Points almost on an axis are left out, so that this loop covers general positions only;
        // the worked cases of the test above hold the axis lines.
        if (std::fabs(q.x) < 1e-3 || std::fabs(q.y) < 1e-3)
            continue;
        ASSERT_EQ(RC_SUCCESS, arc.PerpendicularThru(q, nullptr, foot, t)) << q.x << " " << q.y;
        // Dividing by 1 + |q| makes the bound relative for far points, whose residual grows with
        // their distance, and still keeps it usable near the centre.
        EXPECT_NEAR(0, NormalResidual(arc, q, t) / (1 + q.Norm()), 1e-6);
        double best = 1e300;
        for (int k = 0; k < 20000; ++k)
            best = std::min(best, q.DistanceTo(At(arc, k * 2 * kPi / 20000)));
        // The residual alone would accept any of the normals through q. Comparing distances with
        // the sampled minimum makes sure that the foot is the nearest one.
        EXPECT_NEAR(best, q.DistanceTo(foot), 1e-6) << q.x << " " << q.y;
    }
}

TEST(EllipArcSolversTest, PerpendicularThruPrefersTheFootNearestToTheNearPoint)
{
    // Inside an ellipse a point has four normals; the near point picks among them by angle.
    const CEllipArc arc = Ellipse(3, 1);
    // The point has four normals while (a x)^(2/3) + (b y)^(2/3) stays below (a^2 - b^2)^(2/3).
    // Here 1.5^(2/3) + 0.2^(2/3) is about 1.65, well below 8^(2/3) = 4. The near points then sit
    // by the four axis ends in turn.
    const C3Point p(0.5, 0.2, 0);
    for (const C3Point near :
         {C3Point(3, 0.1, 0), C3Point(-3, 0.1, 0), C3Point(0.3, 1, 0), C3Point(0.3, -1, 0)})
    {
        C3Point foot;
        double t = 0;
        ASSERT_EQ(RC_SUCCESS, arc.PerpendicularThru(p, near, foot, t));
        EXPECT_NEAR(0, NormalResidual(arc, p, t), 1e-6);
        // No other normal foot is closer in angle to the near point's foot.
        C3Point nearFoot;
        double tn = 0, d = 0;
        arc.PullBack(near, nearFoot, tn, d, 1e-9, 1e300);
        // The gap is taken the shorter way round. Parameters 0.1 and 6.2 differ by 6.1, but their
        // gap is 2 pi - 6.1, about 0.18.
        const double gap = std::min(std::fabs(t - tn), 2 * kPi - std::fabs(t - tn));
        for (int k = 0; k < 3600; ++k)
        {
            const double u = k * 2 * kPi / 3600;
            // A grid angle with a tiny residual stands for another normal foot. Angles within 0.05
            // of t belong to the chosen foot itself, and the slack of 0.01 below covers the
            // coarseness of the grid.
            if (std::fabs(NormalResidual(arc, p, u)) < 1e-3 && std::fabs(u - t) > 0.05)
            {
                const double other = std::min(std::fabs(u - tn), 2 * kPi - std::fabs(u - tn));
                EXPECT_GE(other, gap - 0.01) << near.x << " " << near.y << " " << u;
            }
        }
    }
}

TEST(EllipArcSolversTest, PerpendicularThruWithoutAFootOnTheArcAnswersNoResult)
{
    struct Case
    {
        const char* name;
        CEllipArc arc;
        C3Point p;
    };
    // In the first case the far axis end (0, 1) does lie on the quarter arc at pi / 2, yet it must
    // not replace the nearer end. In the second the normals meet the unit circle at the angles 2
    // and 2 + pi, both outside the range 0 to 0.5.
    const Case cases[] = {
        // The nearer end of the minor axis is (0, -1), which the quarter arc does not hold.
        {"axis end off the arc", Ellipse(1, 1, 0, kPi / 2), C3Point(0, -5, 0)},
        {"general feet off the arc", Ellipse(1, 1, 0, 0.5), C3Point(3 * std::cos(2.0), 3 * std::sin(2.0), 0)},
        {"not a number", Ellipse(2, 1), C3Point(kNaN, 1, 0)},
        {"degenerate arc", CEllipArc(C3Point(0, 0, 0), C3Point(0, 0, 0), C3Point(0, 0, 0), 0, 1),
         C3Point(1, 1, 0)},
    };
    for (const Case& c : cases)
    {
        // The outputs start at values that no solution would give, so the checks below prove that
        // a refused call leaves both of them as they were.
        C3Point foot(7, 7, 7);
        double t = 9;
        EXPECT_EQ(RC_NO_RESULT, c.arc.PerpendicularThru(c.p, nullptr, foot, t)) << c.name;
        EXPECT_EQ(C3Point(7, 7, 7), foot) << c.name;
        EXPECT_EQ(9, t) << c.name;
    }
}

TEST(EllipArcSolversTest, HitTestAlongTheView)
{
    CEllipArc arc = Ellipse(2, 1, 0, kPi);
    struct Case
    {
        C3Point p;
        C3Vector view;
        double tol;
        int hit;
        double t;
    };
    const double s = std::sqrt(0.5);
    // The height above the arc's plane does not count when looking along Z, so the first point
    // misses the top by 0.05 only. In the oblique case, going back 5 units along the view from (0,
    // 5, 3) gives (0, 5 - 4, 3 - 3), the top itself. Starting 0.5 higher, the line passes the top
    // at 0.5 * 0.8 = 0.4, far over the tolerance of 0.01.
    const Case cases[] = {
        {C3Point(0, 1.05, 7), C3Vector(0, 0, 1), 0.1, 1, kPi / 2},    // above the top, seen from above
        {C3Point(0, 1.2, 0), C3Vector(0, 0, 1), 0.1, 0, 0},           // too far
        {C3Point(0, -1.0, 0), C3Vector(0, 0, 1), 0.1, 0, 0},          // on the ellipse, off the arc
        {C3Point(2 * s, s, 0), C3Vector(0, 0, -1), 1e-6, 1, kPi / 4}, // on the arc, seen from below
        {C3Point(-2, 0, 5), C3Vector(0, 0, 1), 1e-6, 1, kPi},         // the end point
        {C3Point(0, 5, 3), C3Vector(0, 0.8, 0.6), 0.01, 1, kPi / 2},  // an oblique view through the top
        {C3Point(0, 5, 3.5), C3Vector(0, 0.8, 0.6), 0.01, 0, 0},      // the same view passing above it
        {C3Point(0, 5, 0), C3Vector(0, 1, 0), 0.01, 0, 0},            // edge-on arcs are not picked
    };
    for (const Case& c : cases)
    {
        double t = -1;
        EXPECT_EQ(c.hit, arc.HitTest(c.p, c.view, c.tol, t)) << c.p.x << " " << c.p.y << " " << c.p.z;
        // The table's parameter means nothing for a miss, so it is compared for hits only.
        if (c.hit)
        {
            EXPECT_NEAR(c.t, t, 1e-4);
        }
    }
    // An arc with zero axes is not picked even at its own point and with a wide tolerance.
    CEllipArc dot(C3Point(0, 0, 0), C3Point(0, 0, 0), C3Point(0, 0, 0), 0, 1);
    double t = 0;
    EXPECT_EQ(0, dot.HitTest(C3Point(0, 0, 0), C3Vector(0, 0, 1), 1.0, t));
    EXPECT_EQ(0, arc.HitTest(C3Point(kNaN, 0, 0), C3Vector(0, 0, 1), 1.0, t));
}

TEST(EllipArcSolversTest, HitTestFromAboveAgreesWithTheSampledDistance)
{
    CEllipArc arc(C3Point(1, -1, 0), C3Point(2, 1, 0), C3Point(-0.5, 1, 0), 0.3, 4.0);
    std::mt19937 rng(26);
    std::uniform_real_distribution<double> coord(-3, 5);
    const double tol = 0.2;
    for (int i = 0; i < 300; ++i)
    {
        // The shift by -2 centres the square of samples on the arc's centre (1, -1). The random
        // height must make no difference, because the view runs along Z and the sampled distance
        // uses x and y alone.
        const C3Point p(coord(rng), coord(rng) - 2, coord(rng));
        double best = 1e300;
        for (int k = 0; k <= 4000; ++k)
        {
            const C3Point q = At(arc, 0.3 + k * 3.7 / 4000);
            best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
        }
        if (std::fabs(best - tol) < 1e-3)
            continue; // too close to the edge for the sampling to decide
        double t = 0;
        EXPECT_EQ(best < tol ? 1 : 0, arc.HitTest(p, C3Vector(0, 0, 1), tol, t)) << p.x << " " << p.y;
    }
}

TEST(EllipArcSolversTest, CubicKnotsOfCirclesAndArcs)
{
    struct Case
    {
        const char* name;
        CEllipArc arc;
        double tol;
        int stored;
        bool periodic;
    };
    // A clamped cubic vector stores spans + 3 knots and a periodic one stores just the spans. The
    // counts fit longer axis * range / (64 * tolerance), cut to a whole number: 6.283 / 0.064 =
    // 98.2 gives 98 spans and 101 knots.
    const Case cases[] = {
        {"unit circle", Ellipse(1, 1), 1e-3, 101, false},            // 98 spans
        {"small quarter", Ellipse(1, 1, 0, kPi / 2), 1.0, 4, false}, // one span
        {"half turn, loose", Ellipse(1, 1, 0, kPi), 1.0, 5, false},  // at least two spans past a quarter
        {"two whole turns", Ellipse(1, 1, 0, 2 * CEllipArc::kPeriod), 1.0, 2, true},
        {"ellipse by its longer axis", Ellipse(1, 3, 0.5, 2.5), 1e-2, 3 + 9, false}, // 3*2/0.64 = 9.4
    };
    for (const Case& c : cases)
    {
        CKnots* raw = nullptr;
        CEllipArc arc = c.arc;
        ASSERT_EQ(RC_SUCCESS, arc.CubicKnots(c.tol, raw)) << c.name;
        // The caller owns the knot vector that CubicKnots hands out.
        std::unique_ptr<CKnots> knots(raw);
        ASSERT_EQ(c.stored, knots->Size()) << c.name;
        EXPECT_EQ(3, knots->Degree());
        EXPECT_NEAR(arc.End() - arc.Start(), knots->Interval(), 1e-12) << c.name;
        const int spans = c.periodic ? c.stored : c.stored - 3;
        const double step = (arc.End() - arc.Start()) / spans;
        if (c.periodic)
            for (int k = 0; k < spans; ++k)
                EXPECT_NEAR(arc.Start() + k * step, (*knots)[k], 1e-12) << c.name;
        else
        {
            // The start value fills the first four places and the inner knots follow from index 4.
            // With spans + 3 places the last inner knot takes the last one, so the end value is
            // not among the stored knots and is checked through Interval above. A single span
            // stores four equal knots.
            for (int k = 0; k <= 3; ++k)
                EXPECT_EQ(arc.Start(), (*knots)[k]) << c.name;
            for (int k = 1; k < spans; ++k)
                EXPECT_NEAR(arc.Start() + k * step, (*knots)[3 + k], 1e-12) << c.name;
        }
    }
    CEllipArc circle = Ellipse(1, 1);
    CKnots* knots = nullptr;
    // A tolerance of 1e-9 counts as zero here and is refused just like a negative one or a NaN,
    // with no knot vector handed out.
    for (double bad : {1e-9, 0.0, -1.0, kNaN})
    {
        EXPECT_EQ(RC_ZERO_VECTOR, circle.CubicKnots(bad, knots)) << bad;
        EXPECT_EQ(nullptr, knots);
    }
    // More spans than a knot vector holds, even as few as keep the cubic within the tolerance.
    CEllipArc huge = Ellipse(1e6, 1e6);
    EXPECT_EQ(RC_BAD_KNOTS, huge.CubicKnots(1e-6, knots));
    EXPECT_EQ(nullptr, knots);
}

TEST(EllipArcSolversTest, CubicApproximationOnTheKnotsStaysWithinTheTolerance)
{
    // Fine tolerances on larger curves need more spans than the linear count allows a knot vector; the
    // approximation then takes as many as its error needs and still keeps within the tolerance.
    const struct
    {
        const char* name;
        CEllipArc arc;
        double tol;
    } cases[] = {
        {"elliptic arc", Ellipse(3, 1, 0.2, 2.9), 1e-4},
        {"circle of radius 5", Ellipse(5, 5), 1e-4},
        {"circle of radius 5, finer", Ellipse(5, 5), 1e-6},
        {"unit circle, very fine", Ellipse(1, 1), 1e-8},
        {"ellipse 5 by 1", Ellipse(5, 1), 1e-5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEllipArc arc = c.arc;
        long status = -1;
        CNURBS nurbs(arc, c.tol, status);
        ASSERT_EQ(RC_SUCCESS, status);
        double worst = 0;
        for (int k = 0; k <= 4000; ++k)
        {
            // The samples run over the approximation's own domain and are pulled back to the arc,
            // so the two curves need not agree in their parameters; only the distance between them
            // counts.
            const C3Point q = At(nurbs, nurbs.Start() + k * (nurbs.End() - nurbs.Start()) / 4000);
            C3Point foot;
            double t = 0, d = 0;
            ASSERT_EQ(RC_SUCCESS, arc.PullBack(q, foot, t, d, 1e-9, 1e300));
            worst = std::max(worst, d);
        }
        EXPECT_LT(worst, c.tol);
    }
}

TEST(EllipArcSolversTest, ArcLengthCopiesRunAtUnitSpeed)
{
    struct Case
    {
        CEllipArc arc;
        double from, to;
    };
    // On the circle of radius 2 the expected lengths are 2 * pi / 2 = pi and 2 * (3 - 1) = 4. The
    // copy's domain must run from 0 to that length.
    const Case cases[] = {
        {Ellipse(2, 2), 0.0, kPi / 2},
        {Ellipse(2, 2), 1.0, 3.0},
        {Ellipse(3, 1), 0.0, kPi / 2}, // not circular: the general construction
    };
    for (const Case& c : cases)
    {
        CEllipArc arc = c.arc;
        CCurve* raw = nullptr;
        ASSERT_EQ(RC_SUCCESS, arc.ArcLengthCopy(c.from, c.to, raw));
        std::unique_ptr<CCurve> copy(raw);
        ASSERT_EQ(TYPE_MAPPED, copy->Type());
        double length = 0;
        arc.GetLength(c.from, c.to, length);
        EXPECT_NEAR(0.0, copy->Start(), 1e-12);
        EXPECT_NEAR(length, copy->End(), 1e-6 * length);
        ExpectNear(At(arc, c.from), At(*copy, copy->Start()), 1e-9);
        ExpectNear(At(arc, c.to), At(*copy, copy->End()), 1e-6);
        for (double s : {0.25, 0.5, 0.75})
        {
            C3Point P, D;
            ASSERT_EQ(RC_SUCCESS, copy->Evaluate(s * copy->End(), P, D));
            // A derivative of length 1 means that equal steps of the parameter cover equal lengths
            // of the curve. It is sampled at inner points, as matching ends alone would not show
            // an uneven speed between them.
            EXPECT_NEAR(1.0, D.Norm(), 1e-3);
        }
    }
}
