/*
 * Checks affine and projective maps and the routines that fit them to pairs of points. The first
 * tests build maps from normals, angles, moves and matrices and look at the images of chosen
 * points; the later ones fit maps to two, three, four or many pairs. Exact fits must reproduce
 * their targets, while least-squares fits are compared with Eigen's solution of the same model.
 * Refused calls are tested for what they leave alone, since callers may keep using the old map or
 * point.
 */
#include "orrery/kernel/Transform.h"
#include "orrery/kernel/PointArray.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
void ExpectPoint(const C3Point& p, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

// Returning the image by value allows nesting: Image(b, Image(a, p)) applies a first, then b.
C3Point Image(const CAffine& a, const C3Point& p)
{
    C3Point q;
    a.ApplyToPoint(p, q);
    return q;
}
} // namespace

TEST(AffineTest, ArbitraryAxisRule)
{
    struct Case
    {
        const char* name;
        C3Vector normal;
        C3Point xAxis; // first column expected
    };
    const Case cases[] = {
        {"z normal is identity", C3Vector(0, 0, 1), C3Point(1, 0, 0)},
        {"near z uses world Y", C3Vector(0.01, 0, 1), C3Point(0, 0, 0)},
        {"off z uses world Z", C3Vector(0.02, 0, 1), C3Point(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CAffine a(c.normal);
        // Normalized changes the vector it is called on, so it works on a copy of the table's
        // normal.
        C3Vector n(c.normal);
        n.Normalized();
        // These maps have no translation, so the images of the unit points are the columns of the
        // matrix.
        const C3Point X = Image(a, C3Point(1, 0, 0));
        const C3Point Z = Image(a, C3Point(0, 0, 1));
        // The third column must be the unit normal, and the first a unit vector at right angles to
        // it.
        ExpectPoint(Z, n.X(), n.Y(), n.Z());
        EXPECT_NEAR(X.Norm(), 1.0, 1e-12);
        EXPECT_NEAR(X * Z, 0.0, 1e-12);
    }
    EXPECT_EQ(CAffine(C3Vector(0, 0, 1)), CAffine());
    // |N.x| <= 1/64: X is world Y x N, which has no y component; otherwise world Z x N, no z component.
    EXPECT_EQ(Image(CAffine(C3Vector(0.01, 0, 1)), C3Point(1, 0, 0)).y, 0.0);
    // Normalised, N.x is about 0.01, below 1/64 = 0.015625, so X = (N.z, 0, -N.x), about (0.99995,
    // 0, -0.01).
    EXPECT_GT(Image(CAffine(C3Vector(0.01, 0, 1)), C3Point(1, 0, 0)).x, 0.99);
    // Here N.x is about 0.02, above the limit, so world Z x N = (0, N.x, 0), which becomes (0, 1,
    // 0) at unit length. A small tilt of the normal thus swings the X axis by a quarter turn.
    const C3Point X2 = Image(CAffine(C3Vector(0.02, 0, 1)), C3Point(1, 0, 0));
    EXPECT_EQ(X2.z, 0.0);
    ExpectPoint(X2, 0, 1, 0);
    // A zero normal gives no direction to build axes from, and the result is the identity.
    EXPECT_EQ(CAffine(C3Vector(0, 0, 0)), CAffine());
}

TEST(AffineTest, RotationSnapsAndFlips)
{
    CAffine a;
    // The angle is about 9.5e-7 past pi, so its sine isn't zero; the entries are snapped to
    // exactly -1 and 0, hence the exact comparison.
    a.SetRotation(3.1415936);
    EXPECT_EQ(a.Entry(0, 0), -1.0);
    EXPECT_EQ(a.Entry(1, 0), 0.0);
    a.SetRotation(-1.5707963267949);
    EXPECT_EQ(a.Entry(0, 0), 0.0);
    EXPECT_EQ(a.Entry(1, 0), -1.0);

    struct Case
    {
        const char* name;
        double m00, m01, m10, m11;
        double angle;
        FLIP_TYPE flip;
    };
    // A mirror can't be expressed as a rotation, so it is reported through flip and the angle is
    // what remains, 0 here.
    const Case cases[] = {
        {"mirror x", -1, 0, 0, 1, 0.0, FLIP_X},
        {"mirror y", 1, 0, 0, -1, 0.0, FLIP_Y},
        {"rotation", std::cos(0.5), -std::sin(0.5), std::sin(0.5), std::cos(0.5), 0.5, FLIP_NONE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAffine m;
        // The arguments run along the rows of the 2 x 2 part, followed by the x and y translation.
        m.SetFromScratch(c.m00, c.m01, c.m10, c.m11, 0, 0);
        FLIP_TYPE flip = FLIP_NONE;
        EXPECT_NEAR(m.GetRotation(&flip), c.angle, 1e-12);
        EXPECT_EQ(flip, c.flip);
    }
}

TEST(AffineTest, ScaleMovesAndRays)
{
    CAffine a;
    a.SetMove(C3Point(1, 1, 5));
    // Scaling acts after the move, so it also multiplies the translation: (1, 1) becomes (2, 3).
    a.Scale(2, 3);
    ExpectPoint(a.GetTranslation(), 2, 3, 0);

    CAffine r;
    // The ray's start goes to the origin and its direction to +x, so (1, 2), one unit along the
    // ray, lands on (1, 0).
    EXPECT_EQ(r.RayToXAxis(C3Point(1, 1, 0), C3Point(0, 1, 0)), 0);
    ExpectPoint(Image(r, C3Point(1, 1, 0)), 0, 0, 0);
    ExpectPoint(Image(r, C3Point(1, 2, 0)), 1, 0, 0);

    CAffine s;
    s.SetFromScratch(3, 0, 0, 3, 0, 0);
    // The scale is replaced, not multiplied: 3 becomes 2, not 6.
    s.ResetScale(2);
    EXPECT_NEAR(s.GetXScale(), 2.0, 1e-15);

    CAffine turn;
    // Measured from the centre (1, 0), the point (2, 0) is (1, 0); a quarter turn makes it (0, 1),
    // which is (1, 1) after moving back.
    turn.RotateAbout(1.5707963267949, C3Point(1, 0, 0));
    ExpectPoint(Image(turn, C3Point(2, 0, 0)), 1, 1, 0, 1e-12);

    // The constructor takes the axis by pointer and writes to it, so a caller who needs the
    // original length must keep a copy.
    C3Point axis(0, 0, 2);
    const CAffine about(&axis, 1.5707963267949);
    ExpectPoint(axis, 0, 0, 1); // unitised in place
    ExpectPoint(Image(about, C3Point(1, 0, 0)), 0, 1, 0, 1e-12);
}

TEST(AffineTest, InverseAndComposition)
{
    CAffine a;
    a.SetFromScratch(2, 1, 0.5, 3, 4, -1);
    CAffine inv;
    ASSERT_EQ(inv.SetInverse(a), 0);
    const C3Point p(0.3, -0.7, 0.0);
    const C3Point back = Image(inv, Image(a, p));
    ExpectPoint(back, p.x, p.y, p.z);
    C3Point q;
    // The inverse can also be applied straight to a point, without building the inverse map first.
    ASSERT_EQ(a.ApplyInverseToPoint(Image(a, p), q), 0);
    ExpectPoint(q, p.x, p.y, p.z);

    const CAffine before = inv;
    CAffine degenerate;
    // A scale of zero collapses the plane, so no inverse exists. Both routes refuse with the same
    // code, and the target map keeps its earlier value.
    degenerate.SetScale(0.0);
    EXPECT_EQ(inv.SetInverse(degenerate), RC_ZERO_VECTOR);
    EXPECT_EQ(inv, before);
    EXPECT_EQ(degenerate.ApplyInverseToPoint(p, q), RC_ZERO_VECTOR);

    CAffine b;
    b.SetMove(C3Point(1, 2, 3));
    CAffine ab = a;
    ab.Combine(b); // a, then b
    // The order matters: a then b adds (1, 2) at the end, while b then a would send that move
    // through a's matrix and add (4, 6.5).
    const C3Point expected = Image(b, Image(a, p));
    ExpectPoint(Image(ab, p), expected.x, expected.y, expected.z);
}

TEST(AffineTest, PointArraysNeedRoomForTheImages)
{
    long status = 0;
    CPointArray pts(3, status);
    // Two slots can't take three images. The call is refused before anything is written, so out[0]
    // is still the origin.
    CPointArray out(2, status);
    pts.Set(0, C3Point(1, 2, 3));
    CAffine move;
    move.SetMove(C3Point(1, 0, 0));
    EXPECT_EQ(move.ApplyToPointArray(pts, out), RC_BAD_INPUT);
    ExpectPoint(out[0], 0, 0, 0);
    CPointArray enough(3, status);
    EXPECT_EQ(move.ApplyToPointArray(pts, enough), 0);
    ExpectPoint(enough[0], 2, 2, 3);
    EXPECT_EQ(move.ApplyToPointArray(pts), 0);
    // Point 2 was not set, so it started at the origin and shows the bare move.
    ExpectPoint(pts[2], 1, 0, 0);
}

TEST(FitTest, ExactFits)
{
    // Three pairs fix the six unknowns: the origin gives the translation (1, 1), and the
    // differences (2, 1) and (-1, 3) are the matrix columns.
    C3Point src[3] = {C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0)};
    C3Point dst[3] = {C3Point(1, 1, 0), C3Point(3, 2, 0), C3Point(0, 4, 0)};
    CAffine a;
    ASSERT_EQ(Affine3Pt(src, dst, a), 0);
    for (int i = 0; i < 3; ++i)
        ExpectPoint(Image(a, src[i]), dst[i].x, dst[i].y, 0);

    // Two pairs fix a turn, a uniform scale and a move. (1, 0) going to (0, 2) is a quarter turn
    // with scale 2, so (0, 1) must go to (-2, 0).
    C3Point s2[2] = {C3Point(0, 0, 0), C3Point(1, 0, 0)};
    C3Point d2[2] = {C3Point(0, 0, 0), C3Point(0, 2, 0)};
    CAffine o;
    ASSERT_EQ(Orthogonal2Pt(s2, d2, o), 0);
    ExpectPoint(Image(o, C3Point(1, 0, 0)), 0, 2, 0);
    ExpectPoint(Image(o, C3Point(0, 1, 0)), -2, 0, 0);
}

TEST(FitTest, DegenerateFitsRefused)
{
    const CAffine untouched;
    struct Case
    {
        const char* name;
        C3Point src[3];
        C3Point dst[3];
    };
    // Three separate reasons to refuse: a z of 0.001 takes the point out of the plane, collinear
    // sources don't determine a map, and a target collapsed to one point would give a map without
    // an inverse.
    const Case cases[] = {
        {"lifted point",
         {C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0.001)},
         {C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0)}},
        {"collinear source",
         {C3Point(0, 0, 0), C3Point(1, 1, 0), C3Point(2, 2, 0)},
         {C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0)}},
        {"collapsed target",
         {C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0)},
         {C3Point(5, 5, 0), C3Point(5, 5, 0), C3Point(5, 5, 0)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAffine out;
        C3Point s[3] = {c.src[0], c.src[1], c.src[2]};
        C3Point d[3] = {c.dst[0], c.dst[1], c.dst[2]};
        EXPECT_EQ(Affine3Pt(s, d, out), -1);
        EXPECT_EQ(out, untouched);
    }
    // Source points 1e-7 apart count as coincident, as their difference is too short to give a
    // direction and a scale.
    C3Point s2[2] = {C3Point(1, 1, 0), C3Point(1, 1 + 1e-7, 0)};
    C3Point d2[2] = {C3Point(0, 0, 0), C3Point(0, 2, 0)};
    CAffine out;
    EXPECT_EQ(Orthogonal2Pt(s2, d2, out), -1);
    EXPECT_EQ(out, untouched);

    // All four sources lie on one line, and no invertible projective map can bend a line into a
    // square.
    C3Point p4[4] = {C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(2, 0, 0), C3Point(3, 0, 0)};
    C3Point q4[4] = {C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(1, 1, 0), C3Point(0, 1, 0)};
    CProjective proj;
    long status = 0;
    Projective4Pt(p4, q4, proj, status);
    EXPECT_EQ(status, -1);
    // The 9s make sure that the image read below was really written.
    C3Point image(9, 9, 9);
    proj.ApplyToPoint(C3Point(0.5, 0.5, 0), image);
    ExpectPoint(image, 0.5, 0.5, 0); // still the identity
}

TEST(FitTest, LeastSquaresFitsAgreeWithEigen)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (const int n : {4, 10, 100, 1000})
    {
        SCOPED_TRACE(n);
        std::vector<C3Point> src(n), dst(n);
        const double A[6] = {1.5, -0.3, 0.4, 0.8, 2.0, -1.0};
        for (int i = 0; i < n; ++i)
        {
            src[i] = C3Point(u(rng), u(rng), 0);
            // Four points are left without noise, so the affine fit has to be exact there; larger
            // sets get an error that moves x and y by opposite amounts.
            const double e = n == 4 ? 0.0 : noise(rng);
            dst[i] = C3Point(A[0] * src[i].x + A[1] * src[i].y + A[4] + e,
                             A[2] * src[i].x + A[3] * src[i].y + A[5] - e, 0);
        }
        CAffine fit;
        double rms = -1;
        long status = 1;
        ASSERT_EQ(AffineNPt(n, src.data(), dst.data(), fit, &rms, status), 0);
        ASSERT_EQ(status, 0);
        // The peer: the least-squares solution of the same model.
        Eigen::MatrixXd M(2 * n, 6);
        Eigen::VectorXd r(2 * n);
        M.setZero();
        for (int i = 0; i < n; ++i)
        {
            // Each point gives two equations in the six unknowns, the four matrix entries row by
            // row and then the translation.
            M.row(2 * i) << src[i].x, src[i].y, 0, 0, 1, 0;
            M.row(2 * i + 1) << 0, 0, src[i].x, src[i].y, 0, 1;
            r[2 * i] = dst[i].x;
            r[2 * i + 1] = dst[i].y;
        }
        const Eigen::VectorXd p = M.colPivHouseholderQr().solve(r);
        // The sum of squares is divided by the number of points, not of equations: errors of 0.01
        // in both x and y at every point give about 0.0141, not 0.01.
        const double eigenRms = std::sqrt((M * p - r).squaredNorm() / n);
        EXPECT_NEAR(rms, eigenRms, 1e-9);
        EXPECT_NEAR(fit.Entry(0, 0), p[0], 1e-9);
        EXPECT_NEAR(fit.Entry(0, 1), p[1], 1e-9);
        EXPECT_NEAR(fit.Entry(1, 0), p[2], 1e-9);
        EXPECT_NEAR(fit.Entry(1, 1), p[3], 1e-9);
        EXPECT_NEAR(fit.GetTranslation().x, p[4], 1e-9);
        EXPECT_NEAR(fit.GetTranslation().y, p[5], 1e-9);
        if (n == 4)
        {
            EXPECT_LT(rms, 1e-12);
        }

        // Similarity model X = a x - b y + e, Y = b x + a y + f.
        CAffine sim;
        ASSERT_EQ(OrthogonalNPt(n, src.data(), dst.data(), sim, &rms, status), 0);
        Eigen::MatrixXd S(2 * n, 4);
        for (int i = 0; i < n; ++i)
        {
            S.row(2 * i) << src[i].x, -src[i].y, 1, 0;
            S.row(2 * i + 1) << src[i].y, src[i].x, 0, 1;
        }
        // The targets are unchanged, so r is used again. The unknowns are a, b, e and f, and b
        // appears in the matrix twice, with opposite signs.
        const Eigen::VectorXd q = S.colPivHouseholderQr().solve(r);
        EXPECT_NEAR(rms, std::sqrt((S * q - r).squaredNorm() / n), 1e-9);
        EXPECT_NEAR(sim.Entry(0, 0), q[0], 1e-9);
        EXPECT_NEAR(sim.Entry(1, 0), q[1], 1e-9);
        EXPECT_NEAR(sim.Entry(0, 1), -q[1], 1e-9);
    }
}

TEST(FitTest, CollinearLeastSquaresStaysFiniteAndEmptyInputRefused)
{
    C3Point src[5];
    C3Point dst[5];
    for (int i = 0; i < 5; ++i)
    {
        // The sources lie on y = 2x, so many affine maps fit equally well. Only the images and the
        // error are compared, since the entries aren't determined.
        src[i] = C3Point(i, 2.0 * i, 0);
        dst[i] = C3Point(3.0 * i + 1, i, 0);
    }
    CAffine fit;
    double rms = -1;
    long status = 1;
    ASSERT_EQ(AffineNPt(5, src, dst, fit, &rms, status), 0);
    EXPECT_LT(rms, 1e-9);
    for (int i = 0; i < 5; ++i)
        ExpectPoint(Image(fit, src[i]), dst[i].x, dst[i].y, 0, 1e-9);

    // With no points the call is refused, and the -1 set here must survive in rms.
    rms = -1;
    EXPECT_EQ(AffineNPt(0, src, dst, fit, &rms, status), RC_BAD_INPUT);
    EXPECT_EQ(OrthogonalNPt(0, src, dst, fit, &rms, status), RC_BAD_INPUT);
    EXPECT_EQ(rms, -1);
}

TEST(FitTest, ProjectiveFourPoints)
{
    // A rectangle is mapped to a quadrilateral without parallel sides, which an affine map
    // couldn't do since it keeps parallels parallel.
    C3Point src[4] = {C3Point(1, 1, 0), C3Point(3, 1, 0), C3Point(3, 2, 0), C3Point(1, 2, 0)};
    C3Point dst[4] = {C3Point(0, 0, 0), C3Point(4, 0.5, 0), C3Point(3, 3, 0), C3Point(-0.5, 2, 0)};
    CProjective p;
    long status = 1;
    Projective4Pt(src, dst, p, status);
    ASSERT_EQ(status, 0);
    for (int i = 0; i < 4; ++i)
    {
        C3Point q;
        p.ApplyToPoint(src[i], q, status);
        ASSERT_EQ(status, 0);
        ExpectPoint(q, dst[i].x, dst[i].y, 0, 1e-12);
    }
    // A point mapped to infinity is left unwritten.
    CProjective h;
    // With 1, 0, 0 as its bottom row the map divides by x, so every point with x = 0, such as (0,
    // 5), goes to infinity.
    h.Entry(2, 0) = 1.0;
    h.Entry(2, 2) = 0.0;
    C3Point q(7, 7, 7);
    h.ApplyToPoint(C3Point(0, 5, 0), q, status);
    EXPECT_EQ(status, -1);
    ExpectPoint(q, 7, 7, 7);
}

TEST(FitTest, FitsHoldFarFromTheOriginAndAtEveryScale)
{
    // Points spread over a size around a place far from the origin (or tiny, or huge), mapped exactly (in
    // long double, rounded once); both fits must give the map back, never a wrong one with success.
    const struct
    {
        // The hard cases have an offset much larger than the spread: at 1e9 and 1e5 the shape of
        // the point set sits in the low digits of the coordinates.
        double offset, spread;
    } cases[] = {{0, 1e-6}, {0, 1}, {1e4, 10}, {1e5, 100}, {-3e6, 1e3}, {1e7, 1e3}, {1e9, 1e5}, {5e8, 1e9}};
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double angle = 0.7;
    const double scale = 1.3;
    for (const auto& c : cases)
        for (const bool bSimilarity : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "offset " << c.offset << " spread " << c.spread
                                            << (bSimilarity ? " similarity" : " affine"));
            // (a, -b; b, a) or a general matrix, and a translation of the points' own size.
            const double m[6] = {bSimilarity ? scale * std::cos(angle) : 1.5,
                                 bSimilarity ? -scale * std::sin(angle) : -0.3,
                                 bSimilarity ? scale * std::sin(angle) : 0.4,
                                 bSimilarity ? scale * std::cos(angle) : 0.8,
                                 2.5 * c.spread,
                                 -0.75 * c.spread};
            const int n = 12;
            std::vector<C3Point> src(n), dst(n);
            for (int i = 0; i < n; ++i)
            {
                src[i] = C3Point(c.offset + c.spread * u(rng), c.offset * 0.5 + c.spread * u(rng), 0);
                // In double, the products and sums would each round and add errors of their own to
                // the targets.
                const long double x = src[i].x, y = src[i].y;
                dst[i] = C3Point(static_cast<double>(m[0] * x + m[1] * y + m[4]),
                                 static_cast<double>(m[2] * x + m[3] * y + m[5]), 0);
            }
            auto check = [&](const CAffine& fit, const double* want)
            {
                EXPECT_NEAR(fit.Entry(0, 0), want[0], 1e-8);
                EXPECT_NEAR(fit.Entry(0, 1), want[1], 1e-8);
                EXPECT_NEAR(fit.Entry(1, 0), want[2], 1e-8);
                EXPECT_NEAR(fit.Entry(1, 1), want[3], 1e-8);
                // Every image lands on its point, within the rounding of coordinates of that size.
                const double tol = 1e-9 * c.spread + 1e-14 * std::fabs(c.offset);
                // For offset 1e9 and spread 1e5 the tolerance is 1e-4 + 1e-5 = 1.1e-4.
                for (int i = 0; i < n; ++i)
                    ExpectPoint(Image(fit, src[i]), dst[i].x, dst[i].y, 0, tol);
            };
            CAffine fit;
            double rms = -1;
            long status = 1;
            ASSERT_EQ(AffineNPt(n, src.data(), dst.data(), fit, &rms, status), 0);
            EXPECT_EQ(status, 0);
            check(fit, m);
            // A similarity is also affine, so the affine fit runs on both kinds of map, but the
            // similarity fit can only give back a map of its own kind.
            if (bSimilarity)
            {
                CAffine similarity;
                ASSERT_EQ(OrthogonalNPt(n, src.data(), dst.data(), similarity, &rms, status), 0);
                EXPECT_EQ(status, 0);
                check(similarity, m);
            }
        }
}
