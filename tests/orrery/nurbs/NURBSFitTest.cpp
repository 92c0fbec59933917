/*
 * Checks the ways of building a spline from other data: interpolation through points, periodic
 * interpolation, least squares fits, change of degree, Bezier form and approximation of other
 * curves, along with the monotone rational function. Constructors report through a status
 * argument, often preset to -7 so that one left unwritten cannot pass for success. Results are
 * then evaluated at the parameters of the input and compared with it.
 */
#include "Fixtures.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/SqArray.h"

#include <gtest/gtest.h>

namespace
{
// Points and their parameters, matched by index; both arrays must keep the same length.
struct Data
{
    CPointArray points;
    CRealArray params;
};

// Takes m evenly spaced samples over parameters 0 to 4, from an ellipse or an open wave. It needs
// m >= 2, as the step divides by m - 1.
Data Samples(int m, bool closed)
{
    Data d;
    for (int i = 0; i < m; ++i)
    {
        const double u = i * 1.0 / (m - 1);
        d.params.Add(u * 4.0);
        const double a = 2 * M_PI * u;
        d.points.Add(closed ? C3Point(3 * std::cos(a), 2 * std::sin(a), 0)
                            : C3Point(u * 10, std::sin(a) * 3, u));
    }
    // sin(2 pi) is not exactly 0 in floating point, so the last point is copied from the first to
    // make the ring close exactly.
    if (closed)
        d.points[m - 1] = d.points[0];
    return d;
}
} // namespace

// The degree follows the number of points: 1 for two, 2 for three and 3 from there on, as a cubic
// needs four control points.
TEST(NURBSFitTest, InterpolationThroughTwoThreeAndManyPoints)
{
    Data two = Samples(2, false);
    long status = -7;
    CNURBS line(two.points, two.params, 0, status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_EQ(1, line.Degree());
    ExpectNear(two.points[0], line.ControlPoint(0), 0);
    ExpectNear(two.points[1], line.ControlPoint(1), 0);

    CPointArray three;
    three.Add(C3Point(0, 0, 0));
    three.Add(C3Point(1, 2, 0));
    three.Add(C3Point(2, 0, 0));
    CRealArray half;
    half.Add(0);
    half.Add(0.5);
    half.Add(1);
    CNURBS quad(three, half, 0, status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_EQ(2, quad.Degree());
    EXPECT_EQ(3, quad.PointCount());
    // A quadratic Bezier passes its middle at (P0 + 2 C + P2) / 4. Solving for C with the middle
    // at (1, 2, 0) gives (1, 4, 0).
    ExpectNear(three[1] * 2 - (three[0] + three[2]) / 2, quad.ControlPoint(1), 1e-12);

    Data many = Samples(9, false);
    CNURBS cubic(many.points, many.params, 0, status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_EQ(3, cubic.Degree());
    EXPECT_EQ(9, cubic.PointCount());
    for (int i = 0; i < 9; ++i)
    {
        C3Point p;
        ASSERT_EQ(RC_SUCCESS, cubic.Evaluate(many.params[i], p));
        ExpectNear(many.points[i], p, 1e-12);
    }
    // 4-fold end knots, and no knots at u1 and u(m-2).
    CRealArray* all = cubic.Knots()->GetAllKnots();
    // Nine points and degree 3 need 9 + 4 = 13 knots: four at each end and five inside. There are
    // seven inner parameters, so two of them get no knot, the ones next to the ends. The array is
    // a new one that the caller deletes.
    ASSERT_EQ(13, all->Size());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0.0, (*all)[i]);
    for (int i = 0; i < all->Size(); ++i)
    {
        EXPECT_NE(many.params[1], (*all)[i]);
        EXPECT_NE(many.params[7], (*all)[i]);
    }
    delete all;
}

TEST(NURBSFitTest, PeriodicInterpolationAndItsRefusals)
{
    Data ring = Samples(5, true);
    long status = -7;
    CNURBS periodic(ring.points, ring.params, 1, status);
    ASSERT_EQ(RC_SUCCESS, status);
    // The fifth sample repeats the first, so four control points are enough and the parameter
    // range 4 becomes the period.
    EXPECT_EQ(4, periodic.PointCount());
    EXPECT_EQ(4.0, periodic.Period());
    for (int i = 0; i < 5; ++i)
    {
        C3Point p;
        ASSERT_EQ(RC_SUCCESS, periodic.Evaluate(ring.params[i], p));
        ExpectNear(ring.points[i], p, 1e-12);
    }
    // Three closed samples hold just two distinct points, too few for a periodic curve. The
    // refused object is left with no points.
    Data three = Samples(3, true);
    CNURBS bad(three.points, three.params, 1, status);
    EXPECT_EQ(RC_BAD_INPUT, status);
    EXPECT_EQ(0, bad.PointCount());
    Data one = Samples(2, false);
    one.points.Remove(1, 1);
    one.params.Remove(1);
    CNURBS single(one.points, one.params, 0, status);
    EXPECT_EQ(RC_BAD_KNOTS, status);

    Data big = Samples(12, true);
    CKnots knots;
    long ks = 0;
    // Knots are given for the 11 distinct points only; the parameter of the repeated twelfth comes
    // from the interval of 4.
    CKnots given(3, 11, ks);
    for (int i = 0; i < 11; ++i)
        given.Set(i, big.params[i]);
    given.SetInterval(4.0);
    CNURBS* spline = nullptr;
    ASSERT_EQ(RC_SUCCESS, GetPeriodicSpline(&given, &big.points, spline));
    std::unique_ptr<CNURBS> owned(spline);
    for (int i = 0; i < 12; ++i)
    {
        C3Point p;
        ASSERT_EQ(RC_SUCCESS, spline->Evaluate(big.params[i], p));
        ExpectNear(big.points[i], p, 1e-12);
    }
}

// With 40 samples and knots only at 0 to 4 the curve cannot pass through all the data. The two
// ends are still met to 1e-12, and the inside is held to a bound on the worst distance.
TEST(NURBSFitTest, LeastSquaresKeepsTheEndsAndFollowsTheData)
{
    Data d = Samples(40, false);
    CRealArray knots;
    for (double k : {0.0, 1.0, 2.0, 3.0, 4.0})
        knots.Add(k);
    long status = -7;
    CNURBS fit(d.points, d.params, knots, 0, status);
    ASSERT_EQ(RC_SUCCESS, status);
    C3Point p;
    fit.Evaluate(0.0, p);
    ExpectNear(d.points[0], p, 1e-12);
    fit.Evaluate(4.0, p);
    ExpectNear(d.points[39], p, 1e-12);
    double worst = 0;
    for (int i = 0; i < 40; ++i)
    {
        fit.Evaluate(d.params[i], p);
        worst = std::max(worst, p.DistanceTo(d.points[i]));
    }
    EXPECT_LT(worst, 0.1);

    Data ring = Samples(40, true);
    // Only the ends of the period are given. A periodic spline with one simple knot per period is
    // a single point and would miss the ellipse by about 3, so the 0.3 bound also shows that the
    // fit is richer than that.
    CRealArray pk;
    pk.Add(0.0);
    pk.Add(4.0);
    CNURBS pfit(ring.points, ring.params, pk, 1, status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_NE(0.0, pfit.Period());
    worst = 0;
    for (int i = 0; i < 40; ++i)
    {
        pfit.Evaluate(ring.params[i], p);
        worst = std::max(worst, p.DistanceTo(ring.points[i]));
    }
    EXPECT_LT(worst, 0.3);
}

// The raised and Bezier forms are exact rewrites, checked to 1e-12, while approximations are held
// to their tolerance.
TEST(NURBSFitTest, RegradeBezierAndApproximationOfOtherCurves)
{
    auto quad = MakeCurve(
        2, {0, 0, 0, 1, 2}, 3,
        {C3Point(0, 0, 0), C3Point(1, 2, 0), C3Point(2, -1, 0), C3Point(3, 3, 0), C3Point(4, 0, 1)});
    long status = -7;
    CNURBS cubic(*quad, 3, status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_EQ(3, cubic.Degree());
    ExpectSameShape(*quad, cubic, 1e-12);
    CNURBS same(*quad, 2, status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_EQ(quad->PointCount(), same.PointCount());
    CNURBS zero(*quad, 0, status);
    EXPECT_EQ(RC_BAD_INPUT, status);
    auto wavy = WavyCubic();
    CNURBS bez(*wavy, BEZIER, status);
    ASSERT_EQ(RC_SUCCESS, status);
    // Three spans of degree 3 sharing their end points: 3 * 3 + 1 = 10.
    EXPECT_EQ(10, bez.PointCount());
    ExpectSameShape(*wavy, bez, 1e-12);
    auto circle = Circle(2.0);
    CNURBS rbez(*circle, BEZIER, status);
    ASSERT_EQ(RC_SUCCESS, status);
    ExpectSameShape(*circle, rbez, 1e-12);

    CLine segment(C3Point(0, 0, 0), C3Point(6, 8, 0));
    CNURBS approx(segment, 5.0, status);
    ASSERT_EQ(RC_SUCCESS, status);
    C3Point p, d, q, e;
    // Whole derivative vectors are compared, so the speed at the ends has to match as well as the
    // direction.
    approx.Evaluate(approx.Start(), p, d);
    segment.Evaluate(segment.Start(), q, e);
    ExpectNear(q, p, 1e-12);
    ExpectNear(e, d, 1e-12);
    approx.Evaluate(approx.End(), p, d);
    segment.Evaluate(segment.End(), q, e);
    ExpectNear(q, p, 1e-12);
    ExpectNear(e, d, 1e-12);

    // Any bounded curve through the generic approximation: a half and a whole circle of radius 5 within the
    // tolerance, and the same moved and scaled with the tolerance in proportion.
    for (const double scale : {1.0, 1e-4, 1e6})
        for (const double sweep : {M_PI, 2 * M_PI})
        {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << " sweep " << sweep);
            const C3Point centre = C3Point(3, -2, 0) * scale;
            CEllipArc arc(centre, C3Point(5 * scale, 0, 0), C3Point(0, 5 * scale, 0), 0.0, sweep);
            CCurve* out = nullptr;
            // The qualified call bypasses virtual dispatch, so the base class version runs even
            // where the arc has one of its own.
            ASSERT_EQ(RC_SUCCESS, static_cast<CCurve&>(arc).CCurve::GetApproximation(1e-3 * scale, out));
            std::unique_ptr<CCurve> owned(out);
            ASSERT_EQ(TYPE_NURBS, out->Type());
            for (int i = 0; i <= 50; ++i)
            {
                const double t = out->Start() + (out->End() - out->Start()) * i / 50;
                C3Point a;
                out->Evaluate(t, a);
                // Measures the distance to the circle, not to the arc at equal t, so it does not
                // test how the parameter runs along it.
                EXPECT_NEAR(5.0 * scale, a.DistanceTo(centre), 1e-3 * scale);
            }
        }
}

TEST(NURBSFitTest, Real2DArrayWithoutEntries)
{
    long status = -7;
    CReal2DArray a(0, 5, status);
    EXPECT_EQ(RC_SUCCESS, status);
    EXPECT_EQ(0, a.RowCount());
}

// Between t = 1 and 3 the mean slope is 0.5 while the slope asked for at 1 is 3. A cubic through
// the same values and slopes would turn back there, so the increase checked below is a real
// demand.
TEST(NURBSFitTest, RationalFunctionInterpolatesValuesAndSlopes)
{
    CRealArray t, v, w;
    for (double x : {0.0, 1.0, 3.0})
        t.Add(x);
    for (double x : {0.0, 2.0, 3.0})
        v.Add(x);
    for (double x : {1.0, 3.0, 0.5})
        w.Add(x);
    long status = -7;
    CRationalFunction f(t, v, w, status);
    ASSERT_EQ(RC_SUCCESS, status);
    EXPECT_EQ(0.0, f.Start());
    EXPECT_EQ(3.0, f.End());
    for (int i = 0; i < 3; ++i)
    {
        double value = 0, slope = 0;
        ASSERT_EQ(RC_SUCCESS, f.Evaluate(t[i], value, slope));
        EXPECT_NEAR(v[i], value, 1e-12);
        EXPECT_NEAR(w[i], slope, 1e-9);
    }
    double prev = -1;
    for (int i = 0; i <= 60; ++i)
    {
        double value = 0;
        ASSERT_EQ(RC_SUCCESS, f.Evaluate(3.0 * i / 60, value));
        EXPECT_GT(value, prev); // strictly increasing
        prev = value;
    }
    double clamped = 0;
    // Beyond the last parameter the function holds its end value instead of extrapolating.
    f.Evaluate(7.0, clamped);
    EXPECT_NEAR(3.0, clamped, 1e-12);
    std::unique_ptr<CRealFunction> copy(f.Clone());
    ASSERT_TRUE(copy);
    double a = 0, b = 0;
    f.Evaluate(1.7, a);
    copy->Evaluate(1.7, b);
    EXPECT_EQ(a, b);

    // Values that fall, or a slope of 0 as in the next case, contradict a strictly increasing
    // function and are refused at construction.
    CRealArray bad;
    for (double x : {0.0, 2.0, 1.0})
        bad.Add(x);
    CRationalFunction g(t, bad, w, status);
    EXPECT_EQ(RC_BAD_INPUT, status);
    CRealArray zero;
    for (double x : {0.0, 1.0, 1.0})
        zero.Add(x);
    CRationalFunction h(t, v, zero, status);
    EXPECT_EQ(RC_BAD_INPUT, status);
}
