/*
 * Checks how CEllipArc and CEllipse are built, evaluated, edited, transformed, measured and
 * written out. An arc is a centre, two axis vectors and a parameter range, and much of the testing
 * asks whether the same points are still named after the axes or the range have changed.
 * Constructors report through a status argument, which the tests preset to a value that the
 * constructor has to overwrite. OnArc decides whether a point belongs to an arc, and CKinds shows
 * which storage callback an arc chose. Lengths and areas are compared with closed forms or with a
 * fine polygon.
 */
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/Plane.h"
#include "orrery/kernel/QvRand.h"
#include "tests/orrery/kernel/CurveTestSupport.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace bg = boost::geometry;

namespace
{
const double kPi = 3.14159265358979323846;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Answers each callback with a code of its own. The arc passes that code on as its result, so a
// test can read from the return value which callback was called, and from last the start of the
// arc that was handed over.
class CKinds : public CStorage
{
public:
    long InitiateCurve(const CCurve*) override { return 21; }
    long AcceptEllipArc(const CEllipArc* a) override
    {
        last = a->Start();
        return 31;
    }
    long AcceptEllipse(const CEllipArc*) override { return 32; }
    double last = 0;
};

// A point lies on the arc: on its ellipse and within its range.
bool OnArc(const CEllipArc& arc, const C3Point& p)
{
    C3Point foot;
    double t = 0;
    double d = 0;
    // PullBack finds the foot within the arc's range, so a point on the ellipse but beyond an end
    // gets a distance above the bound below and is rejected.
    if (arc.PullBack(p, foot, t, d, 1e-9, kInf) != 0)
        return false;
    return d < 1e-7;
}
} // namespace

TEST(EllipArcTest, ConstructorsFromTheWorkedExamples)
{
    struct Case
    {
        const char* name;
        std::function<CEllipArc(long&)> make;
        C3Point centre;
        double start;
        double end;
        C3Point through; // a point the arc must pass
    };
    // A bulge is the tangent of a quarter of the sweep, so bulge 1 gives 4 * atan(1) = pi: from
    // (2, 0) over (1, 1) to (0, 0). The start direction case leaves (0, 0) towards +X with radius
    // 1, which puts the centre at (0, 1) and the range at -pi / 2 to 0. Three points given
    // clockwise, as in "three points right", still yield an increasing range, so the arc runs from
    // the third point to the first.
    const Case cases[] = {
        {"circle", [](long& s) { return CEllipArc(C3Point(0, 0, 0), 2.0, s); }, C3Point(0, 0, 0), 0,
         CEllipArc::kPeriod, C3Point(0, 2, 0)},
        {"bulge 1", [](long& s) { return CEllipArc(C3Point(2, 0, 0), C3Point(0, 0, 0), 1.0, s, nullptr); },
         C3Point(1, 0, 0), 0, kPi, C3Point(1, 1, 0)},
        {"sagitta 1", [](long& s) { return CEllipArc(C3Point(0, 0, 0), 1.0, C3Point(2, 0, 0), s); },
         C3Point(1, 0, 0), -kPi, 0, C3Point(1, -1, 0)},
        {"start direction",
         [](long& s) { return CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(1, 1, 0), 1.0, s); },
         C3Point(0, 1, 0), -kPi / 2, 0, C3Point(std::sqrt(0.5), 1 - std::sqrt(0.5), 0)},
        {"three points upper",
         [](long& s) { return CEllipArc(C3Point(1, 0, 0), C3Point(0, 1, 0), C3Point(-1, 0, 0), 0, 1, s); },
         C3Point(0, 0, 0), 0, kPi, C3Point(0, 1, 0)},
        {"three points right",
         [](long& s) { return CEllipArc(C3Point(0, 1, 0), C3Point(1, 0, 0), C3Point(0, -1, 0), 0, 1, s); },
         C3Point(0, 0, 0), -kPi / 2, kPi / 2, C3Point(1, 0, 0)},
        {"three points three quarters",
         [](long& s) { return CEllipArc(C3Point(0, 1, 0), C3Point(-1, 0, 0), C3Point(1, 0, 0), 0, 1, s); },
         C3Point(0, 0, 0), -3 * kPi / 2, 0, C3Point(0, -1, 0)},
        {"quarter ellipse",
         [](long& s)
         {
             // This constructor takes no status argument, so the lambda reports success itself to
             // fit the shared check. Index 1 selects the range from kQuarter to kHalf, which ends
             // at angle pi in (1 - 3, 1) = (-2, 1).
             s = 0;
             return CEllipArc(1, C3Point(1, 1, 0), 3.0, 2.0);
         },
         C3Point(1, 1, 0), CEllipArc::kQuarter, CEllipArc::kHalf, C3Point(-2, 1, 0)},
        {"box",
         [](long& s)
         {
             s = 0;
             return CEllipArc(0.0, 4.0, 6.0, 0.0);
         },
         C3Point(3, 2, 0), 0, CEllipArc::kPeriod, C3Point(6, 2, 0)},
        {"negative sweep", [](long& s) { return CEllipArc(1.0, C3Point(0, 0, 0), 0.5, -1.0, s); },
         C3Point(0, 0, 0), -0.5, 0.5, C3Point(std::cos(0.2), std::sin(0.2), 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No constructor here is expected to answer -99, so a status left unwritten fails the
        // check.
        long status = -99;
        const CEllipArc arc = c.make(status);
        ASSERT_EQ(status, 0);
        ExpectNear(arc.Center(), c.centre);
        EXPECT_NEAR(arc.Start(), c.start, 1e-9);
        EXPECT_NEAR(arc.End(), c.end, 1e-9);
        EXPECT_TRUE(OnArc(arc, c.through));
    }
}

TEST(EllipArcTest, ConstructorsKeepTheirEndPoints)
{
    long status = -99;
    const C3Point S(0.3, -1.2, 0);
    const C3Point E(2.5, 0.7, 0);
    // The bulges cover arcs on both sides of a half turn: 0.2 sweeps 4 * atan(0.2) = 0.79, while
    // 3.5 sweeps 5.17. For either sign the arc starts at S and ends at E, and its parameter range
    // grows.
    for (double bulge : {0.2, 1.0, 3.5, -0.4, -2.0})
    {
        SCOPED_TRACE(bulge);
        CEllipArc arc(S, E, bulge, status, nullptr);
        ASSERT_EQ(status, 0);
        ExpectNear(At(arc, arc.Start()), S);
        ExpectNear(At(arc, arc.End()), E);
        // Counterclockwise about +Z for a positive bulge: the arc bends to the right of S -> E.
        const C3Point mid = At(arc, (arc.Start() + arc.End()) / 2);
        // This is the Z part of the cross product of the chord with the vector from S to the arc's
        // middle. It is negative when the middle lies to the right of S -> E.
        const double side = (E - S).x * (mid - S).y - (E - S).y * (mid - S).x;
        EXPECT_EQ(side<0, bulge> 0);
        EXPECT_NEAR(arc.End() - arc.Start(), 4 * std::atan(std::fabs(bulge)), 1e-12);
    }
    // The chord is sqrt(2.2^2 + 1.9^2) = 2.91 long, so a sagitta of 3 exceeds half of it and asks
    // for more than a half circle, while 0.5 gives a shallow arc.
    for (double h : {0.5, -0.5, 3.0, -3.0})
    {
        SCOPED_TRACE(h);
        CEllipArc arc(S, h, E, status);
        ASSERT_EQ(status, 0);
        EXPECT_LT(arc.Start(), arc.End());
        const C3Point a = At(arc, arc.Start());
        const C3Point b = At(arc, arc.End());
        // Unlike the bulge constructor, this one may put either point at the start. What it keeps
        // is an increasing range whose two ends are the given points.
        EXPECT_TRUE((a == S && b == E) || (a == E && b == S));
        // The arc's middle lies |h| from the chord.
        const C3Point mid = At(arc, (arc.Start() + arc.End()) / 2);
        const C3Point d = E - S;
        // The cross product divided by the chord's length is the signed distance from the chord,
        // positive to the left of S -> E. A positive sagitta therefore has to give a negative
        // value of the same size.
        const double dist = (d.x * (mid - S).y - d.y * (mid - S).x) / d.Norm();
        EXPECT_NEAR(dist, -h, 1e-9);
    }
    // Three points on a rotated ellipse with axis ratio 2.
    const double phi = 0.6;
    const CEllipArc source(C3Point(1, 2, 0), 4.0, 2.0, phi, status);
    // With the direction and the ratio of the axes given, three points settle the centre and the
    // size. The rows visit the source both ways round: -1, 2, 0.5 runs backwards, since -1 names
    // the same point as 5.28. The new arc must pass the middle point in both cases and keep start
    // before end.
    const double params[][3] = {{0.2, 1.0, 2.5}, {2.5, 1.0, 0.2}, {-1.0, 2.0, 0.5}, {0.5, 2.0, -1.0}};
    for (const auto& t : params)
    {
        const C3Point p1 = At(source, t[0]);
        const C3Point p2 = At(source, t[1]);
        const C3Point p3 = At(source, t[2]);
        CEllipArc arc(p1, p2, p3, phi, 2.0, status);
        ASSERT_EQ(status, 0);
        EXPECT_LT(arc.Start(), arc.End());
        ExpectNear(arc.Center(), source.Center(), 1e-9);
        EXPECT_TRUE(OnArc(arc, p1));
        EXPECT_TRUE(OnArc(arc, p2));
        EXPECT_TRUE(OnArc(arc, p3));
    }
}

TEST(EllipArcTest, ConstructorsRefuseDegenerateInput)
{
    struct Case
    {
        const char* name;
        std::function<void(long&)> make;
        long status;
    };
    // The refusals do not share one code: some constructors answer -1 and others a named status,
    // and callers may tell them apart, so each row pins its exact value. The degenerate rows fail
    // for want of a radius, a chord, a direction or a height. For example, the box from (0, 0) to
    // (4, 2) has its centre at (2, 1), so a point given there yields no axis.
    const Case cases[] = {
        {"zero circle", [](long& s) { CEllipArc(C3Point(0, 0, 0), 0.0, s); }, -1},
        // Within 1e-6 of the size of the centre's coordinates.
        {"radius lost in the centre", [](long& s) { CEllipArc(C3Point(1, -3, 0), 1e-6, s); }, -1},
        {"zero circle about normal", [](long& s) { CEllipArc(C3Point(0, 0, 0), 0.0, C3Vector(1, 0, 0), s); },
         -1},
        {"zero arc", [](long& s) { CEllipArc(0.0, C3Point(0, 0, 0), 0.0, 1.0, s); }, RC_ZERO_VECTOR},
        {"zero arc about normal",
         [](long& s) { CEllipArc(1e-8, C3Point(1, 0, 0), C3Vector(0, 0, 1), 0.0, 1.0, s); }, RC_ZERO_VECTOR},
        {"bulge 0", [](long& s) { CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), 0.0, s, nullptr); },
         RC_BAD_INPUT},
        {"bulge infinite", [](long& s) { CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), kInf, s, nullptr); },
         RC_BAD_INPUT},
        {"sagitta 0", [](long& s) { CEllipArc(C3Point(0, 0, 0), 0.0, C3Point(2, 0, 0), s); }, -1},
        {"sagitta on one point", [](long& s) { CEllipArc(C3Point(1, 1, 0), 1.0, C3Point(1, 1, 0), s); }, -1},
        {"direction along chord",
         [](long& s) { CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(3, 0, 0), 1.0, s); },
         RC_NO_RESULT},
        {"direction radius 0",
         [](long& s) { CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(1, 1, 0), 0.0, s); },
         RC_NO_RESULT},
        {"direction end at centre",
         [](long& s) { CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), 1.0, s); }, -1},
        {"three collinear",
         [](long& s) { CEllipArc(C3Point(0, 0, 0), C3Point(1, 1, 0), C3Point(2, 2, 0), 0.0, 1.0, s); },
         RC_NO_RESULT},
        {"flat box", [](long& s) { CEllipArc(0, 0, 4, 1e-7, C3Point(1, 0, 0), C3Point(0, 1, 0), s); },
         RC_ZERO_VECTOR},
        {"box point at centre", [](long& s) { CEllipArc(0, 0, 4, 2, C3Point(2, 1, 0), C3Point(0, 1, 0), s); },
         RC_ZERO_VECTOR},
        // Numbers that are not finite are refused before any test could let them through.
        {"NaN radius", [](long& s) { CEllipArc(C3Point(0, 0, 0), kNaN, s); }, RC_BAD_INPUT},
        {"NaN radius of a circle", [](long& s) { CEllipse(C3Point(0, 0, 0), kNaN, s); }, RC_BAD_INPUT},
        {"infinite centre", [](long& s) { CEllipArc(C3Point(kInf, 0, 0), 1.0, s); }, RC_BAD_INPUT},
        {"NaN normal", [](long& s) { CEllipArc(C3Point(0, 0, 0), 1.0, C3Vector(kNaN, 0, 1), s); },
         RC_BAD_INPUT},
        {"NaN axis", [](long& s) { CEllipArc(C3Point(0, 0, 0), 2.0, kNaN, 0.3, s); }, RC_BAD_INPUT},
        {"NaN arc radius", [](long& s) { CEllipArc(kNaN, C3Point(0, 0, 0), 0.0, 1.0, s); }, RC_BAD_INPUT},
        {"NaN sweep about normal",
         [](long& s) { CEllipArc(1.0, C3Point(0, 0, 0), C3Vector(0, 0, 1), 0.0, kNaN, s); }, RC_BAD_INPUT},
        {"NaN box", [](long& s) { CEllipArc(0, 0, kNaN, 2, C3Point(1, 0, 0), C3Point(0, 1, 0), s); },
         RC_BAD_INPUT},
        {"NaN direction",
         [](long& s) { CEllipArc(C3Point(0, 0, 0), C3Point(kNaN, 0, 0), C3Point(1, 1, 0), 1.0, s); },
         RC_BAD_INPUT},
        {"NaN sagitta", [](long& s) { CEllipArc(C3Point(0, 0, 0), kNaN, C3Point(2, 0, 0), s); },
         RC_BAD_INPUT},
        {"NaN bulge", [](long& s) { CEllipArc(C3Point(0, 0, 0), C3Point(1, 0, 0), kNaN, s, nullptr); },
         RC_BAD_INPUT},
        {"NaN ratio",
         [](long& s) { CEllipArc(C3Point(1, 0, 0), C3Point(0, 1, 0), C3Point(-1, 0, 0), 0.0, kNaN, s); },
         RC_BAD_INPUT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        long status = -99;
        c.make(status);
        EXPECT_EQ(status, c.status);
    }
}

TEST(EllipArcTest, ParametersFarFromZeroAreMovedByWholePeriods)
{
    // Near 1e17 one period is below the spacing of doubles: the parameter must be moved by whole periods
    // at once, not a period at a time (which never changes it).
    const double start = 1e17;
    // Doubles around 1e17 lie 16 apart, so adding one period of 6.28 rounds back to the same
    // number. The range of 64 and the offsets tried below are multiples of 16 and are held without
    // loss.
    const CEllipArc far(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), start, start + 64.0);
    for (double t : {start + 256.0, start - 512.0, start + 32.0})
    {
        double u = t;
        // Rounding decides whether a parameter lands in the range at this size, so both answers
        // are accepted. On success the result must lie within the ends, and on failure the
        // parameter must come back unchanged.
        const int in = far.PullIntoDomain(u, 1e-9);
        if (in)
        {
            EXPECT_GE(u, far.Start());
            EXPECT_LE(u, far.End());
        }
        else
        {
            EXPECT_EQ(t, u);
        }
    }
    // Near zero the same rule moves by exactly the periods needed.
    const CEllipArc arc(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), 0.5, 2.0);
    // The parameter is moved down by 500 periods here and up by 999 below, so both directions are
    // covered.
    double u = 1.0 + 500 * arc.Period();
    EXPECT_EQ(1, arc.PullIntoDomain(u, 1e-9));
    EXPECT_NEAR(1.0, u, 1e-9);
    u = 1.0 - 999 * arc.Period();
    EXPECT_EQ(1, arc.PullIntoDomain(u, 1e-9));
    EXPECT_NEAR(1.0, u, 1e-9);
}

// An angle moved into a circle's domain names the same point: on a circle of radius 1e7 the period's
// 1.4e-14 above a turn would move it by 1.4e-7, far beyond a tolerance of 1e-8 there. Domains of one
// period and of one turn (as callers give a full circle), reversed, and turned to start elsewhere.
TEST(EllipArcTest, AnglesMovedIntoTheDomainKeepTheirPoint)
{
    const double r = 1e7, turn = 2 * kPi;
    struct Case
    {
        const char* name;
        C3Point minor;
        double start, end;
    };
    // A negated minor axis with the range -turn to 0 describes the same circle run the other way.
    // The last row needs a shift by one or more turns before an angle can fall into it at all.
    const Case cases[] = {
        {"one period", C3Point(0, r, 0), 0.0, CEllipArc::kPeriod},
        {"one turn", C3Point(0, r, 0), 0.0, turn},
        {"reversed", C3Point(0, -r, 0), -turn, 0.0},
        {"turned", C3Point(0, r, 0), 4.0, 4.0 + CEllipArc::kPeriod},
        {"an arc past a period", C3Point(0, r, 0), 7.0, 9.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CEllipArc arc(C3Point(3e6, -2e6, 0), C3Point(r, 0, 0), c.minor, c.start, c.end);
        for (double angle : {-2.5, -0.6045033124722396, 0.3, 1.2480044212655235, 2.9, -4.35})
        {
            C3Point want;
            ASSERT_EQ(arc.Evaluate(angle, want), RC_SUCCESS);
            double t = angle;
            // Not every angle has a place on the short arc. With the range 7 to 9, the angle 0.3
            // moves to 6.58 and stays outside, while 1.248 moves to 7.53 and is checked.
            if (!arc.PullIntoDomain(t, 1e-9))
                continue;
            C3Point got;
            ASSERT_EQ(arc.Evaluate(t, got), RC_SUCCESS);
            EXPECT_GE(t, arc.Start());
            EXPECT_LE(t, arc.End());
            // Comparing points rather than parameters is the real test: at this radius an error of
            // 1e-14 in the angle already moves the point by 1e-7, ten times the bound.
            EXPECT_LE(got.DistanceTo(want), 1e-8) << angle << " -> " << t;
        }
    }
}

TEST(EllipArcTest, CircleAboutANormalFollowsTheAxisRule)
{
    // The normals take in both directions of Z, one slightly tilted from it, a general one and one
    // in the XY plane. The axes must be perpendicular and as long as the radius each time, and the
    // arc's own normal must point the same way as the one given.
    const C3Vector normals[] = {C3Vector(0, 0, 1), C3Vector(0, 0, -1), C3Vector(0.01, 0.0, 1),
                                C3Vector(1, 2, 3), C3Vector(1, 0, 0)};
    for (const C3Vector& n : normals)
    {
        long status = -99;
        CEllipArc arc(C3Point(1, 2, 3), 2.5, n, status);
        ASSERT_EQ(status, 0);
        EXPECT_NEAR(arc.MajorAxis().Norm(), 2.5, 1e-12);
        EXPECT_NEAR(arc.MinorAxis().Norm(), 2.5, 1e-12);
        EXPECT_NEAR(arc.MajorAxis() * arc.MinorAxis(), 0, 1e-12);
        C3Point unit = n.AsPoint();
        unit.Unitize();
        ExpectNear(arc.GetNormal().AsPoint(), unit, 1e-12);
    }
    long status = 0;
    // Near the Z axis the X axis comes from world Y x n.
    CEllipArc tilted(C3Point(0, 0, 0), 1.0, C3Vector(0.01, 0, 1), status);
    EXPECT_NEAR(tilted.MajorAxis().y, 0, 1e-12);
    EXPECT_GT(tilted.MajorAxis().x, 0.99);
}

TEST(EllipArcTest, EvaluateDerivativesAndRange)
{
    // The axes are deliberately not perpendicular. The point is centre + major * cos t + minor *
    // sin t for any pair of axes, so the second derivative is still centre minus point, and the
    // derivatives repeat after four.
    const CEllipArc arc(C3Point(1, 2, 3), C3Point(2, 0, 0), C3Point(0.5, 1, 0), 0, 2);
    // Five derivatives need six places, because the point itself comes first.
    C3Point v[6];
    ASSERT_EQ(arc.Evaluate(0.7, 5, v), 0);
    ExpectNear(v[4], v[0] - arc.Center(), 1e-12);
    ExpectNear(v[5], v[1], 1e-12);
    ExpectNear(v[2], arc.Center() - v[0], 1e-12);
    ExpectNear(v[3], -v[1], 1e-12);
    // First derivative by central differences.
    const double h = 1e-6;
    ExpectNear(v[1], (At(arc, 0.7 + h) - At(arc, 0.7 - h)) / (2 * h), 1e-8);
    C3Point p;
    C3Point d;
    // A parameter of 1000.5 is refused, but the point is still set, to the one at angle 0. At
    // -1000.0 the call succeeds after whole periods are removed: 159 turns make 999.03, which
    // leaves about -0.97.
    EXPECT_EQ(arc.Evaluate(1000.5, p, d), -1);
    ExpectNear(p, arc.Center() + arc.MajorAxis());
    EXPECT_EQ(arc.Evaluate(-1000.0, p), 0);
    ExpectNear(p, At(arc, std::fmod(-1000.0, CEllipArc::kPeriod)));
}

TEST(EllipArcTest, DomainEditsAndOrientationChanges)
{
    CEllipArc arc(C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(0, 1, 0), 0.5, 2);
    const C3Point a = At(arc, 0.5);
    const C3Point b = At(arc, 2);
    // Reverse negates the two parameters and exchanges them, so 0.5 to 2 becomes -2 to -0.5. The
    // range still increases while the arc runs from its old end to its old start.
    ASSERT_EQ(arc.Reverse(), 0);
    EXPECT_DOUBLE_EQ(arc.Start(), -2);
    EXPECT_DOUBLE_EQ(arc.End(), -0.5);
    ExpectNear(At(arc, arc.Start()), b);
    ExpectNear(At(arc, arc.End()), a);

    CEllipArc swapped(C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(0, 1, 0), 0.5, 2);
    // Once the old minor axis leads, each point is named by an angle a quarter turn smaller, so
    // the range moves with the axes and both end points stay where they were.
    EXPECT_EQ(swapped.SwapAxes(), 1);
    EXPECT_NEAR(swapped.Start(), 0.5 - CEllipArc::kQuarter, 1e-15);
    ExpectNear(At(swapped, swapped.Start()), a);
    ExpectNear(At(swapped, swapped.End()), b);
    // A whole ellipse keeps its range from 0 to one period when its axes are swapped, instead of
    // moving it by a quarter turn.
    CEllipse whole(C3Point(0, 0, 0), C3Vector(2, 0, 0), C3Vector(0, 1, 0));
    whole.SwapAxes();
    EXPECT_EQ(whole.Start(), 0);
    EXPECT_EQ(whole.End(), CEllipArc::kPeriod);

    CEllipArc flipped(C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(0, 1, 0), 0.5, 2);
    // The parameters are negated but not exchanged, in contrast to Reverse. The start keeps its
    // point, and the range now decreases from -0.5 to -2, which a caller has to allow for.
    flipped.FlipMinorAxis();
    EXPECT_EQ(flipped.Start(), -0.5);
    EXPECT_EQ(flipped.End(), -2);
    ExpectNear(At(flipped, -0.5), a);

    struct Edit
    {
        const char* name;
        std::function<long(CEllipArc&)> edit;
        long status;
        double start;
        double end;
    };
    // A refused edit must leave the range at 0.5 to 2. ResetStart and ResetEnd accept a range
    // shrunk to a single parameter, whereas SetDomain refuses even one that is 1e-7 long.
    const Edit edits[] = {
        {"domain", [](CEllipArc& c) { return c.SetDomain(-1, 1); }, 0, -1, 1},
        {"domain too short", [](CEllipArc& c) { return c.SetDomain(1, 1 + 1e-7); }, -1, 0.5, 2},
        {"domain reversed", [](CEllipArc& c) { return c.SetDomain(2, 1); }, -1, 0.5, 2},
        {"start", [](CEllipArc& c) { return c.ResetStart(2); }, 0, 2, 2},
        {"start past end", [](CEllipArc& c) { return c.ResetStart(2.1); }, -1, 0.5, 2},
        {"end", [](CEllipArc& c) { return c.ResetEnd(0.5); }, 0, 0.5, 0.5},
        {"end before start", [](CEllipArc& c) { return c.ResetEnd(0.4); }, -1, 0.5, 2},
    };
    for (const Edit& e : edits)
    {
        SCOPED_TRACE(e.name);
        CEllipArc c(C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(0, 1, 0), 0.5, 2);
        EXPECT_EQ(e.edit(c), e.status);
        EXPECT_EQ(c.Start(), e.start);
        EXPECT_EQ(c.End(), e.end);
    }
}

TEST(EllipArcTest, AngleFunctions)
{
    CEllipArc arc(C3Point(1, 1, 0), C3Point(2, 0, 0), C3Point(0, 3, 0), 0, 1);
    // The two functions treat a point at the centre differently: AngleToPoint leaves the angle as
    // it was, here 5, while RayAngle sets it to 0 and answers another code.
    double angle = 5;
    EXPECT_EQ(arc.AngleToPoint(C3Point(1, 1, 0), angle), -1);
    EXPECT_EQ(angle, 5);
    ASSERT_EQ(arc.AngleToPoint(C3Point(1, 4, 0), angle), 0);
    EXPECT_NEAR(angle, kPi / 2, 1e-15);
    EXPECT_EQ(arc.RayAngle(C3Point(1, 1, 0), angle), RC_ZERO_VECTOR);
    EXPECT_EQ(angle, 0);
    ASSERT_EQ(arc.RayAngle(C3Point(0, 1, 0), angle), 0);
    EXPECT_NEAR(angle, kPi, 1e-15);
    double r = 0;
    // Even when the answer is no, r is set to the length of the longer axis, 3 here, which is also
    // what Radius returns.
    EXPECT_FALSE(arc.IsCircular(r));
    EXPECT_NEAR(r, 3, 1e-15);
    EXPECT_NEAR(arc.Radius(), 3, 1e-15);
    EXPECT_TRUE(arc.IsOnXYPlane());
    EXPECT_TRUE(arc.IsOnPlane(C3Point(7, -3, 1e-7)));
    EXPECT_FALSE(arc.IsOnPlane(C3Point(7, -3, 1e-3)));
    CEllipArc other(C3Point(5, 5, 0), C3Point(1, 1, 0), C3Point(-1, 1, 0), 0, 1);
    EXPECT_TRUE(arc.IsCoplanarWith(other));
    // MinorAxis gives access to the arc's own axis, so this assignment tilts the arc out of the XY
    // plane and ends the agreement with the first one.
    other.MinorAxis() = C3Point(0, 1, 1);
    EXPECT_FALSE(arc.IsCoplanarWith(other));
    C3Point tip;
    double param = 0;
    double dist = 0;
    EXPECT_EQ(arc.TryAxisTip(0.5, arc.MinorAxis(), tip, param, dist), 0);
    EXPECT_NEAR(dist, 3, 1e-15);
    // The tip of the minor axis is 3 from the centre. A first argument equal to that distance
    // already yields no result, while 0.5 is accepted.
    EXPECT_EQ(arc.TryAxisTip(3.0, arc.MinorAxis(), tip, param, dist), RC_NO_RESULT);
}

TEST(EllipArcTest, RecalcAxesMakesPerpendicularAxesWithTheSamePoints)
{
    CEllipArc arc(C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(1, 1, 0), 0, 1);
    const CEllipArc before(arc);
    // The angle theta is the old parameter at which the new major axis starts, so old t becomes t
    // - theta. With |M|^2 = 4, |N|^2 = 2 and M * N = 2, tan(2 theta) = 4 / (4 - 2) = 2, which
    // gives 0.554 up to quarter turns. A caller must shift its stored parameters by the same
    // amount.
    double theta = 0;
    ASSERT_EQ(arc.RecalcAxes(theta), 1);
    EXPECT_NEAR(arc.MajorAxis() * arc.MinorAxis(), 0, 1e-12);
    for (double t : {-1.0, 0.0, 0.4, 2.0})
        ExpectNear(At(arc, t - theta), At(before, t), 1e-12);
    // The axes are perpendicular after the first call, so the second finds nothing to change and
    // answers 0.
    EXPECT_EQ(arc.RecalcAxes(theta), 0);
}

TEST(EllipArcTest, TransformKeepsThePoints)
{
    CAffine rotation;
    rotation.SetRotation(0.8);
    CAffine shear;
    shear.SetFromScratch(1, 0.7, 0.2, 1.3, 4, -1);
    CAffine mirror;
    // The determinant is -1, so this map turns the orientation round, while the shear above has
    // 1.3 - 0.14 = 1.16 and keeps it.
    mirror.SetFromScratch(-1, 0.3, 0, 1, 0, 0);
    const CAffine* transforms[] = {&rotation, &shear, &mirror};
    for (const CAffine* T : transforms)
    {
        CEllipArc arc(C3Point(1, 2, 0), C3Point(2, 0, 0), C3Point(0, 1, 0), 0.3, 2.2);
        const CEllipArc before(arc);
        CAffine copy(*T);
        ASSERT_EQ(arc.Transform(copy), 0);
        EXPECT_NEAR(arc.MajorAxis() * arc.MinorAxis(), 0, 1e-9);
        EXPECT_LT(arc.Start(), arc.End());
        C3Point a;
        C3Point b;
        T->ApplyToPoint(At(before, before.Start()), a);
        T->ApplyToPoint(At(before, before.End()), b);
        const C3Point s = At(arc, arc.Start());
        const C3Point e = At(arc, arc.End());
        // A mapping may exchange the arc's ends, because the range has to go on increasing. The
        // ends are therefore compared as a pair, in either order.
        EXPECT_TRUE((s.Equal(a, 1e-9) && e.Equal(b, 1e-9)) || (s.Equal(b, 1e-9) && e.Equal(a, 1e-9)));
        // The parameters may shift when the axes are made perpendicular again, so the mapped
        // points are only required to lie somewhere on the new arc, not at the same t.
        for (double t = before.Start(); t <= before.End(); t += 0.1)
        {
            C3Point q;
            T->ApplyToPoint(At(before, t), q);
            EXPECT_TRUE(OnArc(arc, q));
        }
    }
    // A rotation keeps the axes perpendicular and the angles.
    CEllipArc arc(C3Point(1, 2, 0), C3Point(2, 0, 0), C3Point(0, 1, 0), 0.3, 2.2);
    arc.Transform(rotation);
    EXPECT_EQ(arc.Start(), 0.3);
    EXPECT_EQ(arc.End(), 2.2);
    arc.Move(C3Point(1, 1, 1));
    // The rotation turns the centre about the origin, not in place: (1, 2) goes to about (-0.74,
    // 2.11), and the move by 1 then gives (0.26, 3.11, 1).
    ExpectNear(arc.Center(),
               C3Point(std::cos(0.8) - 2 * std::sin(0.8) + 1, std::sin(0.8) + 2 * std::cos(0.8) + 1, 1));
}

TEST(EllipArcTest, LengthAndAreaAgainstClosedForms)
{
    long status = 0;
    CEllipArc circle(C3Point(0, 0, 0), 2.0, status);
    double L = 0;
    ASSERT_EQ(circle.Length(L), 0);
    EXPECT_NEAR(L, 2 * CEllipArc::kPeriod, 1e-15);
    EXPECT_TRUE(circle.Closed());
    // A full ellipse: 4 a E(e) with the complete elliptic integral of the second kind.
    for (const auto& ab : {std::pair{3.0, 2.0}, std::pair{5.0, 1.0}, std::pair{1.0, 4.0}})
    {
        // The closed form needs the longer half axis as a. The third pair gives the longer one as
        // the minor axis, so the two are sorted first.
        const double a = std::max(ab.first, ab.second);
        const double b = std::min(ab.first, ab.second);
        CEllipArc e(C3Point(1, 1, 0), ab.first, ab.second, 0.4, status);
        ASSERT_EQ(e.Length(L), 0);
        EXPECT_NEAR(L, 4 * a * std::comp_ellint_2(std::sqrt(1 - b * b / (a * a))), 1e-6 * L);
        double sum = 0;
        ASSERT_EQ(e.UpdateAreaIntegral(sum, nullptr), 0);
        // The integral adds up x dy - y dx, which is twice the enclosed area of a closed curve,
        // hence the half. The centre at (1, 1) has no influence because the curve closes. The
        // method adds to sum, so it has to start at zero.
        EXPECT_NEAR(sum / 2, kPi * a * b, 1e-9);
    }
    // An arc closed by its chord: the integral's area against the polygon of a fine linearisation.
    CEllipArc arc(C3Point(2, -1, 0), C3Point(3, 1, 0), C3Point(-0.5, 1.5, 0), 0.4, 4.0);
    double sum = 0;
    arc.UpdateAreaIntegral(sum, nullptr);
    // In pieces: one call emits at most 1001 points.
    CPoints pts;
    for (int i = 0; i < 20; ++i)
    {
        const double step = (arc.End() - arc.Start()) / 20;
        CPoints piece(i > 0);
        ASSERT_EQ(
            arc.LinearizePart(arc.Start() + i * step, arc.Start() + (i + 1) * step, 1e-9, nullptr, piece), 0);
        // Neighbouring pieces meet at the same parameter, so together they cover the whole range
        // without a gap. A vertex that appeared twice at a joint would not change the polygon's
        // area.
        pts.points.insert(pts.points.end(), piece.points.begin(), piece.points.end());
    }
    using P2 = bg::model::d2::point_xy<double>;
    // The second template argument false declares a counterclockwise ring, so the area comes out
    // positive for this arc. Such a ring is closed by default, which is why the first point is
    // appended again at the end.
    bg::model::polygon<P2, false> poly;
    for (const C3Point& p : pts.points)
        bg::append(poly.outer(), P2(p.x, p.y));
    bg::append(poly.outer(), P2(pts.points.front().x, pts.points.front().y));
    // The chord back from the end closes the loop; its own integral (P x P') over the chord adds
    // det(end, start).
    const C3Point s = At(arc, arc.Start());
    const C3Point e = At(arc, arc.End());
    EXPECT_NEAR((sum + (e.x * s.y - e.y * s.x)) / 2, bg::area(poly), 1e-7);
}

TEST(EllipArcTest, OutputAndRestriction)
{
    long status = 0;
    CKinds kinds;
    CEllipArc circle(C3Point(0, 0, 0), 2.0, status);
    // A full turn is stored as an ellipse, and InitiatePath answers 0 without calling the storage,
    // as a closed ellipse has no starting point to announce. The partial arc below is stored as an
    // arc and does initiate a curve.
    EXPECT_EQ(circle.Persist(&kinds), 32);
    EXPECT_EQ(circle.InitiatePath(&kinds), 0);
    CEllipArc arc(1.0, C3Point(0, 0, 0), 0.25, 2.0, status);
    EXPECT_EQ(arc.Persist(&kinds), 31);
    EXPECT_EQ(kinds.last, 0.25);
    EXPECT_EQ(arc.InitiatePath(&kinds), 21);
    // Built from a partial arc, a CEllipse is still stored as a whole ellipse, and its clone must
    // keep that class rather than fall back to a plain arc.
    CEllipse ellipse(arc);
    EXPECT_EQ(ellipse.Persist(&kinds), 32);
    std::unique_ptr<CCurve> clone(ellipse.Clone());
    EXPECT_NE(dynamic_cast<CEllipse*>(clone.get()), nullptr);
    CCurve* approx = nullptr;
    EXPECT_EQ(arc.GetApproximation(0.1, approx), 0);
    std::unique_ptr<CCurve> owned(approx);
    EXPECT_EQ(approx->Type(), TYPE_ELLIPSE);

    // The ellipse is made with new because the restriction is to replace it. The refused empty
    // range leaves it usable for the next call. After the successful call the test lets go of
    // whole and owns out alone.
    auto* whole = new CEllipse(C3Point(0, 0, 0), 1.0, status);
    CCurve* out = nullptr;
    EXPECT_EQ(whole->ReplaceWithRestriction(1, 1, out), -1);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(whole->ReplaceWithRestriction(1, 2, out), 0);
    std::unique_ptr<CCurve> piece(out);
    // The piece from 1 to 2 is no longer a whole ellipse, so it must come back as a different
    // class, with just that range.
    EXPECT_EQ(dynamic_cast<CEllipse*>(out), nullptr);
    EXPECT_EQ(out->Start(), 1);
    EXPECT_EQ(out->End(), 2);

    // Two points whose conjugate axes are made perpendicular.
    CEllipse fromPoints(C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(1, 1, 0));
    EXPECT_NEAR(fromPoints.MajorAxis() * fromPoints.MinorAxis(), 0, 1e-12);
    EXPECT_TRUE(fromPoints.Closed());
}

// The area integral of an arc about a point next to it: the same for the arc at the origin and moved to
// 1e8, where the integral about the coordinates' origin holds products of 1e8 and loses the area of a
// lens to their rounding; a loop of two arcs whose ends meet only within rounding keeps its area.
TEST(EllipArcTest, AreaIntegralAboutALocalOrigin)
{
    const CEllipArc nearOrigin(C3Point(0.3, -0.2, 0), C3Point(1.5, 0, 0), C3Point(0, 1.5, 0), 0.4, 2.9);
    double want = 0.0;
    ASSERT_EQ(nearOrigin.UpdateAreaIntegralAbout(C3Point(0, 0, 0), want), RC_SUCCESS);
    double direct = 0.0;
    ASSERT_EQ(nearOrigin.UpdateAreaIntegral(direct, nullptr), RC_SUCCESS);
    EXPECT_NEAR(want, direct, 1e-13);
    for (double offset : {1e6, 1e8, -3e9})
    {
        SCOPED_TRACE(offset);
        CEllipArc far(nearOrigin);
        // The arc and the point of reference move by the same vector, so the integral must stay
        // the same apart from rounding.
        ASSERT_EQ(far.Move(C3Point(offset, 0.7 * offset, 0)), RC_SUCCESS);
        double got = 0.0;
        ASSERT_EQ(far.UpdateAreaIntegralAbout(C3Point(offset, 0.7 * offset, 0), got), RC_SUCCESS);
        // The allowance grows with the offset because the moved centre is itself rounded. Near 1e8
        // doubles lie about 1.5e-8 apart, and the bound there is 1e-7.
        EXPECT_NEAR(got, want, 1e-15 * std::fabs(offset));
    }
    // A lens of two unit circles 1.2 apart at 1e8, each arc's ends from its own parameters: about the
    // origin the two arcs' ends part by rounding times 1e8.
    const double pi = 3.14159265358979323846, d = 1.2, half = std::acos(d / 2);
    const double lens = 2.0 * (half - std::sin(2.0 * half) / 2.0);
    for (double offset : {0.0, 1e6, 1e8})
    {
        SCOPED_TRACE(offset);
        const CEllipArc right(C3Point(offset, offset, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), -half, half);
        // The second arc is centred on the right-hand circle and faces left around angle pi.
        // Without the offset it starts at (1.2 - 0.6, 0.8), where the first arc ends, so both run
        // counterclockwise and close the loop.
        const CEllipArc left(C3Point(offset + d, offset, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), pi - half,
                             pi + half);
        double sum = 0.0;
        // Both calls add to the same sum and use the same point of reference. With different
        // points the two parts would not combine into the area of one loop.
        ASSERT_EQ(right.UpdateAreaIntegralAbout(C3Point(offset, offset, 0), sum), RC_SUCCESS);
        ASSERT_EQ(left.UpdateAreaIntegralAbout(C3Point(offset, offset, 0), sum), RC_SUCCESS);
        EXPECT_NEAR(sum / 2.0, lens, 1e-6);
    }
}
