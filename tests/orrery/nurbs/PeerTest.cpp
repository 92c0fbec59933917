// Differential tests against established implementations: SISL for B-spline evaluation, derivatives, knot
// insertion and degree elevation; GSL for polynomial roots and for the B-spline basis of interpolation.
#include "Fixtures.h"
#include "orrery/algorithms/Polynomial.h"
#include "tests/orrery/nurbs/SislPeer.h"

#include <gtest/gtest.h>

#include <gsl/gsl_bspline.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_poly.h>

#include <algorithm>
#include <random>

namespace
{
// A clamped curve of the given degree with random points and random interior knots.
std::unique_ptr<CNURBS> RandomCurve(std::mt19937& rng, int degree, int count)
{
    // Every draw comes from the caller's generator, so the order of draws matters: an extra one
    // here changes each curve that a test builds afterwards.
    std::uniform_real_distribution<double> coord(-10, 10);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> interior;
    // Together with the degree + 1 zeros below this makes exactly count stored knots. Degree 3
    // with 11 points gives 4 zeros and 7 interior knots; the end value 5 is not stored but passed
    // to MakeCurve on its own.
    for (int i = 0; i < count - degree - 1; ++i)
        interior.push_back(unit(rng) * 5);
    // The draws come in random order, but a knot vector must not decrease. Two knots may lie very
    // close together, which makes derivatives large; the callers' tolerances have to allow for
    // that.
    std::sort(interior.begin(), interior.end());
    std::vector<double> stored(static_cast<size_t>(degree) + 1, 0.0);
    stored.insert(stored.end(), interior.begin(), interior.end());
    std::vector<C3Point> pts;
    for (int i = 0; i < count; ++i)
        pts.push_back(C3Point(coord(rng), coord(rng), coord(rng)));
    return MakeCurve(degree, stored, 5.0, pts);
}

using peer::SislCurve;
using peer::ToSisl;
} // namespace

TEST(PeerTest, EvaluationAndDerivativesAgreeWithSisl)
{
    // A fixed seed repeats the same curves on each run with the same standard library, so a
    // failure can be reproduced from its degree and t alone.
    std::mt19937 rng(7);
    for (int degree : {1, 2, 3, 5, 9})
        for (int trial = 0; trial < 5; ++trial)
        {
            // Seven points more than the degree + 1 of a single span give seven interior knots,
            // hence eight spans at each degree.
            auto curve = RandomCurve(rng, degree, degree + 1 + 7);
            SislCurve peer{ToSisl(*curve)};
            ASSERT_NE(nullptr, peer.c);
            // The 41 samples include both ends. At i = 40 the parameter is exactly 5, where
            // evaluation has to use the last span although no span starts there.
            for (int i = 0; i <= 40; ++i)
            {
                const double t = 5.0 * i / 40;
                int left = 0, stat = 0;
                // s1227 writes the point, then the first and the second derivative, three
                // coordinates each. Asking for 2 derivatives therefore needs all nine places, and
                // derivative k starts at 3 * k.
                double derive[9];
                s1227(peer.c, 2, t, &left, derive, &stat);
                // SISL reports errors as negative status and warnings as positive, so only a
                // negative value makes the result unusable.
                ASSERT_GE(stat, 0);
                C3Point out[3];
                ASSERT_EQ(RC_SUCCESS, curve->Evaluate(t, 2, out));
                SCOPED_TRACE(::testing::Message() << "degree " << degree << " t " << t);
                // Rounding in derivatives grows with the degree, so the relative part of the
                // tolerance grows too: about 3e-9 for degree 1 and 3e-5 for degree 9. The points
                // themselves are held to 1e-9 at every degree.
                const double scale = 1e-9 * std::pow(10.0, degree / 2.0);
                for (int d = 0; d < 3; ++d)
                {
                    EXPECT_NEAR(derive[d], out[0].Coordinate(d), 1e-9);
                    EXPECT_NEAR(derive[3 + d], out[1].Coordinate(d), 1e-7 + scale * std::fabs(derive[3 + d]));
                    // The second derivative of a degree-1 curve vanishes inside its spans and says
                    // nothing about accuracy, so it is compared from degree 2 on.
                    if (degree >= 2)
                    {
                        EXPECT_NEAR(derive[6 + d], out[2].Coordinate(d),
                                    1e-5 + scale * std::fabs(derive[6 + d]));
                    }
                }
            }
        }
}

TEST(PeerTest, PointsOfRationalAndPlainCurvesAgreeWithSislAtEveryScale)
{
    // The point alone and the point with derivatives, plain and rational, against SISL on the same curves
    // moved and scaled: evaluation must not depend on where the curve lies or how large it is.
    std::mt19937 rng(23);
    // Weights stay positive and well away from zero, so the denominator of the rational curve
    // cannot vanish and the tolerances below hold for both kinds.
    std::uniform_real_distribution<double> weight(0.3, 3.0);
    for (int degree : {1, 3, 9})
        for (double scale : {1e-4, 1.0, 1e6})
        {
            auto plain = RandomCurve(rng, degree, degree + 9);
            std::vector<double> stored, w;
            std::vector<C3Point> pts;
            // The shift grows with the scale, so the curve lies off the origin by a distance like
            // its own size. At scale 1e6 it moves by (3e6, -7e6, 5e5).
            const C3Point shift(3.0 * scale, -7.0 * scale, 0.5 * scale);
            // LastKnot serves as the number of stored knots: the loop stops before that index, and
            // the end value 5 goes to MakeCurve separately, as in RandomCurve.
            for (int i = 0; i < plain->LastKnot(); ++i)
                stored.push_back(plain->Knot(i));
            for (int i = 0; i < plain->PointCount(); ++i)
            {
                pts.push_back(plain->ControlPoint(i) * scale + shift);
                w.push_back(weight(rng));
            }
            // Both passes use the same knots, points and weights, so a failure in the rational
            // pass alone points at the handling of weights.
            for (const bool rational : {false, true})
            {
                SCOPED_TRACE(::testing::Message() << "degree " << degree << " scale " << scale
                                                  << (rational ? " rational" : " plain"));
                auto curve = MakeCurve(degree, stored, 5.0, pts, rational ? w : std::vector<double>{});
                // SISL takes the full knot vector, including the knots at the end that the stored
                // list leaves out, so all KnotCount values are read back from the curve.
                std::vector<double> et(static_cast<size_t>(curve->KnotCount()));
                for (int i = 0; i < curve->KnotCount(); ++i)
                    et[static_cast<size_t>(i)] = curve->Knot(i);
                // SISL reads the coefficients as one flat array: three numbers per point for a
                // plain curve and four for a rational one, the weight last. Leaving out the weight
                // or adding it in the wrong pass would shift every later point.
                std::vector<double> coef;
                for (int i = 0; i < curve->PointCount(); ++i)
                {
                    for (int d = 0; d < 3; ++d)
                        coef.push_back(curve->ControlPoint(i).Coordinate(d));
                    if (rational)
                        coef.push_back(w[static_cast<size_t>(i)]);
                }
                // SISL wants the order, which is degree + 1, then kind 2 for rational or 1 for
                // plain, and the dimension 3 without the weight. The final 1 makes it copy the
                // arrays, so the curve does not depend on et and coef.
                SislCurve peer{newCurve(curve->PointCount(), degree + 1, et.data(), coef.data(),
                                        rational ? 2 : 1, 3, 1)};
                ASSERT_NE(nullptr, peer.c);
                // The random coordinates span -10 to 10, so 20 times the scale measures the curve.
                // The point tolerance of 1e-12 * size is 2e-15 at scale 1e-4 and 2e-5 at scale
                // 1e6.
                const double size = scale * 20.0;
                for (int i = 0; i <= 50; ++i)
                {
                    const double t = 5.0 * i / 50;
                    int left = 0, stat = 0;
                    double derive[9];
                    // With one derivative requested only the first six numbers of derive are
                    // filled; the last three must not be read here.
                    s1227(peer.c, 1, t, &left, derive, &stat);
                    ASSERT_GE(stat, 0);
                    C3Point P, Q, D, H;
                    double hw = 0.0;
                    ASSERT_EQ(RC_SUCCESS, curve->Evaluate(t, P));
                    ASSERT_EQ(RC_SUCCESS, curve->Evaluate(t, Q, D));
                    // The homogeneous point carries its weight as a factor, so it must be divided
                    // by hw before it can be compared with the other results.
                    ASSERT_EQ(RC_SUCCESS, curve->EvaluateHomogeneous(t, H, hw));
                    for (int d = 0; d < 3; ++d)
                    {
                        EXPECT_NEAR(derive[d], P.Coordinate(d), 1e-12 * size) << t;
                        EXPECT_NEAR(derive[d], Q.Coordinate(d), 1e-12 * size) << t;
                        EXPECT_NEAR(derive[d], H.Coordinate(d) / hw, 1e-12 * size) << t;
                        EXPECT_NEAR(derive[3 + d], D.Coordinate(d),
                                    1e-9 * size * std::pow(10.0, degree / 2.0))
                            << t;
                    }
                }
            }
        }
}

TEST(PeerTest, PeriodicCurvesRepeatEveryPeriod)
{
    // A periodic cubic evaluated whole periods away, also where its span reaches past the stored points,
    // gives the point of the first period; the point alone agrees with the point from the derivatives.
    auto curve = MakeCurve(3, {0, 1, 2.5, 3, 4.5, 5}, 6,
                           {C3Point(0, 0, 0), C3Point(2, 1, 0), C3Point(3, 4, 1), C3Point(1, 5, 0),
                            C3Point(-2, 3, 2), C3Point(-1, 1, 0)},
                           {1, 2, 0.5, 1, 1.5, 1});
    // The shifts below are written as multiples of 6, so they are whole periods only if this
    // holds; hence an assertion that stops the test.
    ASSERT_EQ(6.0, curve->Period());
    // The parameters cover the seam itself, a knot at 1.0, places inside spans, and 5.999 just
    // before the seam. With k = -3 the parameter 0.4 becomes -17.6, far below the first knot.
    for (double t : {0.0, 0.4, 1.0, 2.7, 4.9, 5.5, 5.999})
        for (int k : {-3, -1, 1, 3})
        {
            SCOPED_TRACE(::testing::Message() << t << " + " << k << " periods");
            C3Point a, b, out[3];
            ASSERT_EQ(RC_SUCCESS, curve->Evaluate(t, a));
            ASSERT_EQ(RC_SUCCESS, curve->Evaluate(t + 6.0 * k, b));
            ASSERT_EQ(RC_SUCCESS, curve->Evaluate(t + 6.0 * k, 2, out));
            // t + 6 * k is rounded, so the reduced parameter can differ from t in its last digits;
            // exact equality would be too strict.
            ExpectNear(a, b, 1e-12);
            ExpectNear(a, out[0], 1e-12);
        }
}

TEST(PeerTest, KnotInsertionAndDegreeElevationAgreeWithSisl)
{
    std::mt19937 rng(11);
    // The new knot stays away from 0 and 5, where knots are already repeated and an insertion
    // would be a different case.
    std::uniform_real_distribution<double> where(0.1, 4.9);
    for (int degree : {2, 3, 4})
        for (int trial = 0; trial < 5; ++trial)
        {
            auto curve = RandomCurve(rng, degree, degree + 6);
            SislCurve peer{ToSisl(*curve)};
            double t = where(rng);
            SislCurve inserted;
            int stat = 0;
            // s1017 leaves peer.c as it is and returns a new curve, whereas InsertKnot below
            // changes its curve in place. The SISL copy therefore has to be made before the
            // insertion.
            s1017(peer.c, &inserted.c, t, &stat);
            ASSERT_GE(stat, 0);
            int at = 0, added = 0;
            ASSERT_EQ(RC_SUCCESS, curve->InsertKnot(t, degree - 1, at, added));
            ASSERT_EQ(1, added);
            // The loop below indexes SISL's array by our point count, so the counts must match
            // before any coefficient is read.
            ASSERT_EQ(inserted.c->in, curve->PointCount());
            // On equal knots a spline has only one set of control points, so comparing them tests
            // the whole curve and not just samples of it. The curves are not rational, so ecoef
            // holds three numbers per point.
            for (int i = 0; i < curve->PointCount(); ++i)
                for (int d = 0; d < 3; ++d)
                    EXPECT_NEAR(inserted.c->ecoef[3 * i + d], curve->ControlPoint(i).Coordinate(d), 1e-9)
                        << degree << " " << i;

            SislCurve raised;
            s1750(peer.c, degree + 2, &raised.c, &stat);
            ASSERT_GE(stat, 0);
            auto fresh = ToSisl(*curve); // not used for elevation: the curve changed by insertion
            freeCurve(fresh);
            auto again = RandomCurve(rng, degree, degree + 6);
            SislCurve peer2{ToSisl(*again)};
            SislCurve raised2;
            // s1750 takes the order wanted, not the degree: a curve of degree 2 has order 3, and
            // raising it by one degree means order 4, which is degree + 2.
            s1750(peer2.c, degree + 2, &raised2.c, &stat);
            ASSERT_GE(stat, 0);
            ASSERT_EQ(RC_SUCCESS, again->Elevate());
            // Raising the degree while keeping the continuity adds one point per span. Degree 2
            // starts here with 8 points and 6 spans, as its five interior knots are distinct, and
            // ends with 14.
            ASSERT_EQ(raised2.c->in, again->PointCount());
            for (int i = 0; i < again->PointCount(); ++i)
                for (int d = 0; d < 3; ++d)
                    EXPECT_NEAR(raised2.c->ecoef[3 * i + d], again->ControlPoint(i).Coordinate(d), 1e-8)
                        << degree << " " << i;
        }
}

TEST(PeerTest, InterpolationMatchesACollocationSolveOnGslBasis)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> step(0.2, 1.5), coord(-4, 4);
    for (int m : {4, 5, 8, 20, 60})
    {
        CPointArray pts;
        CRealArray params;
        double u = 0;
        for (int i = 0; i < m; ++i)
        {
            params.Add(u);
            pts.Add(C3Point(coord(rng), coord(rng), coord(rng)));
            // Each step is at least 0.2, so the parameters strictly increase. Equal parameters
            // would give equal rows in the collocation matrix and make it singular.
            u += step(rng);
        }
        // The constructor reports through status; a start value that differs from success shows
        // that it was really written.
        long status = -7;
        CNURBS fit(pts, params, 0, status);
        ASSERT_EQ(RC_SUCCESS, status);
        // Not-a-knot: the breakpoints are u0, u2 .. u(m-3), u(m-1), all simple inside.
        const size_t nbreak = static_cast<size_t>(m - 2);
        gsl_bspline_workspace* w = gsl_bspline_alloc(4, nbreak);
        gsl_vector* breaks = gsl_vector_alloc(nbreak);
        // For m = 8 the six breakpoints are u0, u2, u3, u4, u5, u7: u1 and u6 are left out. For m
        // = 4 only the two ends remain, the loop does not run, and one cubic passes through all
        // four points.
        gsl_vector_set(breaks, 0, params[0]);
        for (size_t i = 1; i + 1 < nbreak; ++i)
            gsl_vector_set(breaks, i, params[static_cast<int>(i) + 1]);
        gsl_vector_set(breaks, nbreak - 1, params[m - 1]);
        gsl_bspline_knots(breaks, w);
        // A cubic basis on m - 2 breakpoints has m functions, as many as there are points. Without
        // this the system would not be square and the loops below would run past the vectors.
        ASSERT_EQ(static_cast<size_t>(m), gsl_bspline_ncoeffs(w));
        gsl_matrix* A = gsl_matrix_alloc(static_cast<size_t>(m), static_cast<size_t>(m));
        gsl_vector* B = gsl_vector_alloc(static_cast<size_t>(m));
        // Row r holds all basis functions at parameter r, so the product of A and the coefficients
        // gives the curve at the data parameters.
        for (int r = 0; r < m; ++r)
        {
            gsl_bspline_eval(params[r], B, w);
            for (int c = 0; c < m; ++c)
                gsl_matrix_set(A, static_cast<size_t>(r), static_cast<size_t>(c),
                               gsl_vector_get(B, static_cast<size_t>(c)));
        }
        gsl_permutation* perm = gsl_permutation_alloc(static_cast<size_t>(m));
        int sign = 0;
        // The factorization overwrites A with its factors. It is done once and then serves the
        // three right-hand sides, one for each coordinate, since the basis does not depend on the
        // coordinate.
        gsl_linalg_LU_decomp(A, perm, &sign);
        gsl_vector* rhs = gsl_vector_alloc(static_cast<size_t>(m));
        gsl_vector* x = gsl_vector_alloc(static_cast<size_t>(m));
        for (int d = 0; d < 3; ++d)
        {
            for (int r = 0; r < m; ++r)
                gsl_vector_set(rhs, static_cast<size_t>(r), pts[r].Coordinate(d));
            gsl_linalg_LU_solve(A, perm, rhs, x);
            // The same knots and the same interpolation conditions leave only one solution, so the
            // solved coefficients must be the control points of the fit.
            for (int c = 0; c < m; ++c)
                EXPECT_NEAR(gsl_vector_get(x, static_cast<size_t>(c)), fit.ControlPoint(c).Coordinate(d),
                            1e-9)
                    << "m " << m << " point " << c;
        }
        gsl_vector_free(x);
        gsl_vector_free(rhs);
        gsl_permutation_free(perm);
        gsl_vector_free(B);
        gsl_matrix_free(A);
        gsl_vector_free(breaks);
        gsl_bspline_free(w);
    }
}

namespace
{
// GSL's real roots (imaginary part small against the root's size).
std::vector<double> GslRealRoots(const std::vector<double>& c, double imagTol)
{
    int n = static_cast<int>(c.size());
    // GSL's solver requires a nonzero leading coefficient, so zeros at the top are cut off: {-4,
    // 0, 1, 0, 0} becomes a quadratic with n = 3. At least two coefficients must remain, as a
    // constant cannot be solved.
    while (n > 1 && c[static_cast<size_t>(n) - 1] == 0.0)
        --n;
    std::vector<double> z(2 * static_cast<size_t>(n));
    gsl_poly_complex_workspace* w = gsl_poly_complex_workspace_alloc(static_cast<size_t>(n));
    gsl_poly_complex_solve(c.data(), static_cast<size_t>(n), w, z.data());
    gsl_poly_complex_workspace_free(w);
    std::vector<double> roots;
    // n coefficients give n - 1 complex roots, stored as real and imaginary part in turn. The
    // bound is relative only above 1: with imagTol 1e-3 a root near 300 may have an imaginary part
    // of 0.3, one near 0.5 only 0.001.
    for (int i = 0; i < n - 1; ++i)
        if (std::fabs(z[2 * i + 1]) <= imagTol * std::max(1.0, std::fabs(z[2 * i])))
            roots.push_back(z[2 * i]);
    // The roots keep the order GSL gives them and repeated ones are not merged; callers that
    // compare by index sort first.
    return roots;
}

// Multiplies lead by (x - r) for each root and returns the coefficients with the constant first,
// one more than there are roots. Roots 2 and 3 with lead 1 go from {1} to {-2, 1} to {6, -5, 1}.
std::vector<double> FromRoots(const std::vector<double>& r, double lead)
{
    std::vector<double> c = {lead};
    for (double x : r)
    {
        // The product needs the old coefficients for both terms, so it is built in a second
        // vector: c[i] moves up one power for the factor x, and its multiple by the root is
        // subtracted in place.
        std::vector<double> next(c.size() + 1, 0.0);
        for (size_t i = 0; i < c.size(); ++i)
        {
            next[i + 1] += c[i];
            next[i] -= x * c[i];
        }
        c = next;
    }
    return c;
}
} // namespace

TEST(PeerTest, PolynomialRootsAgreeWithGsl)
{
    // The tolerance follows the multiplicity: a small change e in the coefficients moves a double
    // root by about the square root of e and a triple root by its cube root, so repeated roots
    // keep far fewer digits.
    const struct
    {
        const char* name;
        std::vector<double> roots;
        double lead;
        double tol;
    } cases[] = {
        {"four distinct", {-3.5, -0.25, 1.75, 4.0}, 1.0, 1e-9},
        {"four distinct, large leading coefficient", {-2, -1, 0.5, 3}, 250.0, 1e-9},
        {"double root", {1.5, 1.5, -2, 3}, 1.0, 2e-4},
        {"triple root", {2, 2, 2, -1}, 1.0, 1e-2},
        {"two double roots", {-1, -1, 2, 2}, 1.0, 2e-3},
        {"cubic, three distinct", {-4, 0.5, 6}, 1.0, 1e-9},
        {"cubic with a double root", {-1, 3, 3}, 1.0, 2e-3},
        {"badly scaled: roots over four decades", {0.01, 0.5, 20, 300}, 1.0, 1e-6},
        {"badly scaled: small leading, large constant", {-40, -30, 25, 50}, 1e-3, 1e-6},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<double> coef = FromRoots(c.roots, c.lead);
        // CPolynomial takes five coefficients here, so a cubic gets a zero as its quartic term,
        // and FindRoots has to recognize the lower degree.
        coef.resize(5, 0.0);
        CPolynomial poly(coef[0], coef[1], coef[2], coef[3], coef[4]);
        std::vector<double> mine;
        ASSERT_TRUE(poly.FindRoots(mine));
        // The wide bound of 1e-3 is meant for repeated roots: rounding can split a double root
        // into a complex pair with small imaginary parts, which a tight bound would throw away.
        std::vector<double> peer = GslRealRoots(FromRoots(c.roots, c.lead), 1e-3);
        // Every root either side finds has a partner on the other side.
        for (double x : mine)
        {
            // If the other side found nothing, best stays at 1e300 and the check fails instead of
            // passing for lack of partners.
            double best = 1e300;
            for (double y : peer)
                best = std::min(best, std::fabs(x - y));
            EXPECT_LE(best, c.tol * std::max(1.0, std::fabs(x))) << x;
        }
        // The reverse direction is needed to notice missing roots: if FindRoots left out -1 in the
        // triple root case, every root it did find would still have a partner.
        for (double y : peer)
        {
            double best = 1e300;
            for (double x : mine)
                best = std::min(best, std::fabs(x - y));
            EXPECT_LE(best, c.tol * std::max(1.0, std::fabs(y))) << y;
        }
    }
}

TEST(PeerTest, RandomQuarticsAgreeWithGsl)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> root(-5, 5);
    int compared = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        std::vector<double> r = {root(rng), root(rng), root(rng), root(rng)};
        std::sort(r.begin(), r.end());
        bool separated = true;
        // After sorting, neighbouring gaps are enough to check. Roots closer than 0.05 are skipped
        // because they are ill-conditioned and could miss the 1e-7 below without an error in
        // either solver.
        for (size_t i = 1; i < r.size(); ++i)
            separated = separated && r[i] - r[i - 1] > 0.05;
        if (!separated)
            continue;
        std::vector<double> coef = FromRoots(r, 1.0);
        CPolynomial poly(coef[0], coef[1], coef[2], coef[3], coef[4]);
        std::vector<double> mine;
        ASSERT_TRUE(poly.FindRoots(mine));
        std::sort(mine.begin(), mine.end());
        // Four separated real roots must all be found. The count also has to hold before mine is
        // read by index below.
        ASSERT_EQ(4u, mine.size()) << trial;
        std::vector<double> peer = GslRealRoots(coef, 1e-9);
        std::sort(peer.begin(), peer.end());
        ASSERT_EQ(4u, peer.size());
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(peer[i], mine[i], 1e-7) << trial;
        ++compared;
    }
    // Guards against a test that passes because nearly every trial was skipped.
    EXPECT_GT(compared, 100);
}

TEST(PeerTest, RootsAreFoundAtEveryScale)
{
    // Each case's roots, scaled by powers of ten: the polynomial's own size must not decide which roots
    // are found or how many digits they keep.
    const struct
    {
        const char* name;
        std::vector<double> roots;
        // The number of roots FindRoots must return, each repeated root counted once: {-1, -1, 2,
        // 2} has 2.
        size_t distinct;
        double tol; // relative to the roots' scale
    } cases[] = {
        {"quartic, four distinct", {-3.5, -0.25, 1.75, 4.0}, 4, 1e-11},
        {"cubic, three distinct", {-4, 0.5, 6}, 3, 1e-11},
        {"quadratic", {-1.5, 2}, 2, 1e-12},
        {"two double roots", {-1, -1, 2, 2}, 2, 1e-7},
        // Clustered roots are ill-conditioned: rounding the coefficients alone moves them by about 1e-7.
        {"roots near one thousand", {998, 999.5, 1001, 1003}, 4, 1e-6},
        {"roots near a thousandth", {0.001, 0.0015, 0.002, 0.004}, 4, 1e-9},
    };
    for (const auto& c : cases)
        for (double scale : {1e-4, 1e-3, 1.0, 1e3, 1e6})
            for (double lead : {1.0, 1e-3, 40.0})
            {
                SCOPED_TRACE(::testing::Message() << c.name << " scale " << scale << " lead " << lead);
                std::vector<double> r = c.roots;
                double size = 0.0;
                for (double& x : r)
                {
                    x *= scale;
                    // The largest root sets the unit for the tolerance: roots up to 4 at scale 1e6
                    // give size 4e6, so a tolerance of 1e-11 allows 4e-5.
                    size = std::max(size, std::fabs(x));
                }
                std::vector<double> coef = FromRoots(r, lead);
                coef.resize(5, 0.0);
                CPolynomial poly(coef[0], coef[1], coef[2], coef[3], coef[4]);
                std::vector<double> mine;
                ASSERT_TRUE(poly.FindRoots(mine));
                std::sort(mine.begin(), mine.end());
                ASSERT_EQ(c.distinct, mine.size());
                std::sort(r.begin(), r.end());
                // Equal roots were multiplied by the same factor and are still exactly equal, so
                // unique can merge them without a tolerance.
                r.erase(std::unique(r.begin(), r.end()), r.end());
                for (size_t i = 0; i < r.size(); ++i)
                    EXPECT_NEAR(r[i], mine[i], c.tol * size);
                // With repeated roots GSL returns each copy, perhaps as a complex pair, so the
                // counts would not match; those cases are checked against the known roots only.
                if (c.distinct != c.roots.size())
                    continue;
                std::vector<double> peer = GslRealRoots(FromRoots(r, lead), 1e-9);
                std::sort(peer.begin(), peer.end());
                ASSERT_EQ(mine.size(), peer.size());
                // GSL is allowed at least 1e-9 even where FindRoots is held to 1e-11 against the
                // known roots.
                for (size_t i = 0; i < peer.size(); ++i)
                    EXPECT_NEAR(peer[i], mine[i], std::max(c.tol, 1e-9) * size);
            }
}

TEST(PeerTest, OnlyLeadingCoefficientsNegligibleAtTheRootsScaleAreDropped)
{
    // x^2 - 4 plus a quartic term: at unit size 1e-7 is dropped (its roots lie beyond 3000); the same
    // polynomial with x scaled by 1e-4 (coefficients 1e-8 x^2 ...) keeps its terms and its roots scale.
    for (double scale : {1e-4, 1.0, 1e3})
    {
        SCOPED_TRACE(scale);
        // With x = scale * y each case becomes y^2 - 4 + 1e-7 y^4. At scale 1e-4 the quartic
        // coefficient is 1e9 and the quadratic one 1e8, so comparing bare coefficients would keep
        // the term that has to go.
        CPolynomial poly(-4.0, 0.0, 1.0 / (scale * scale), 0.0, 1e-7 / std::pow(scale, 4));
        std::vector<double> roots;
        ASSERT_TRUE(poly.FindRoots(roots));
        EXPECT_EQ(2, poly.Degree());
        ASSERT_EQ(2u, roots.size());
        // Keeping the quartic term would move the root to about 2 - 4e-7 times the scale, so 1e-12
        // shows that it was really dropped. The larger root comes first and nothing is sorted
        // here.
        EXPECT_NEAR(2.0 * scale, roots[0], 1e-12 * scale);
        EXPECT_NEAR(-2.0 * scale, roots[1], 1e-12 * scale);
    }
    // A small leading coefficient that is not negligible against the others at their roots' size stays.
    CPolynomial small(1e-6 * 6.0, -1e-6 * 5.0, 1e-6, 0.0, 0.0); // 1e-6 (x - 2)(x - 3)
    std::vector<double> roots;
    ASSERT_TRUE(small.FindRoots(roots));
    ASSERT_EQ(2u, roots.size());
    EXPECT_NEAR(3.0, roots[0], 1e-12);
    EXPECT_NEAR(2.0, roots[1], 1e-12);
}
