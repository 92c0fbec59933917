/*
 * Checks the LU solvers for full, banded and bordered matrices, none of which exchanges rows.
 * Small examples with hand-made answers come first, then random matrices compared with Eigen's
 * pivoting solver. The random matrices are given heavy diagonals so that elimination without
 * pivoting stays accurate. The order of calls is the same throughout: fill the entries, factor
 * once, then solve, with the solution replacing the right-hand side.
 */
#include "orrery/kernel/SqArray.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <random>

namespace
{
// Fills a square array and a dense copy with a random diagonally dominant matrix inside the band.
Eigen::MatrixXd Fill(CRealSqArray& a, int n, int w, std::mt19937& rng)
{
    // Each diagonal entry is at least 2w + 1, while its row has at most 2w others of size up to 1.
    // For w = 1 that is 3 or more against at most 2, so no pivot gets close to zero.
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i)
    {
        for (int j = std::max(0, i - w); j <= std::min(n - 1, i + w); ++j)
            m(i, j) = i == j ? 2.0 * w + 2.0 + u(rng) : u(rng);
    }
    for (int i = 0; i < n; ++i)
    {
        for (int j = std::max(0, i - w); j <= std::min(n - 1, i + w); ++j)
            a.Entry(i, j) = m(i, j);
    }
    return m;
}

// Each row becomes one point, so a single solve handles three right-hand sides, one for each
// coordinate. The matrix needs at least three columns.
CPointArray PointsOf(const Eigen::MatrixXd& b)
{
    CPointArray p;
    for (int i = 0; i < b.rows(); ++i)
        p.Add(C3Point(b(i, 0), b(i, 1), b(i, 2)));
    return p;
}

// Gives the largest difference in a single coordinate. The loop runs over the rows of x, so p must
// hold at least that many points.
double Error(const CPointArray& p, const Eigen::MatrixXd& x)
{
    double worst = 0.0;
    for (int i = 0; i < x.rows(); ++i)
    {
        worst = std::max(worst, std::fabs(p[i].x - x(i, 0)));
        worst = std::max(worst, std::fabs(p[i].y - x(i, 1)));
        worst = std::max(worst, std::fabs(p[i].z - x(i, 2)));
    }
    return worst;
}
} // namespace

TEST(SqArrayTest, WorkedExamples)
{
    // Starting at 1 shows that the constructors write the status.
    long status = 1;
    // A width beyond n - 1 is cut to 4, which stores all 25 entries. With width 1, five diagonal
    // entries and four on each side make 13.
    EXPECT_EQ(CBandedArray(5, 9, status).Width(), 4);
    EXPECT_EQ(CBandedArray(5, 9, status).StoredCount(), 25u);
    EXPECT_EQ(CBandedArray(5, 1, status).StoredCount(), 13u);
    EXPECT_EQ(status, 0);

    CFullSqArray full(3, status);
    CBandedArray band(3, 1, status);
    const double m[3][3] = {{4, 1, 0}, {1, 4, 1}, {0, 1, 4}};
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            full.Entry(i, j) = m[i][j];
            // The banded array gets only the entries inside its band; the ones left out are zero
            // in m anyway.
            if (std::abs(i - j) <= 1)
                band.Entry(i, j) = m[i][j];
        }
    }
    for (CRealSqArray* a : {static_cast<CRealSqArray*>(&full), static_cast<CRealSqArray*>(&band)})
    {
        ASSERT_EQ(a->LUFactorNoPivot(), 0);
        // The right-hand side is the row sums, 4 + 1, 1 + 4 + 1 and 1 + 4, so the solution is all
        // ones.
        CRealArray r;
        r.Add(5);
        r.Add(6);
        r.Add(5);
        ASSERT_EQ(a->LUSolveNoPivotR(r), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r[i], 1.0, 1e-15);
        // A second factorisation changes nothing.
        const double before = a->Entry(1, 0);
        EXPECT_EQ(a->LUFactorNoPivot(), 0);
        EXPECT_EQ(a->Entry(1, 0), before);
    }

    // The matrix is invertible, with a determinant near -1, but its first pivot of 1e-10 is too
    // small to divide by and rows aren't exchanged. The refused array must not count as factored.
    CFullSqArray tiny(2, status);
    tiny.Entry(0, 0) = 1e-10;
    tiny.Entry(0, 1) = 1;
    tiny.Entry(1, 0) = 1;
    tiny.Entry(1, 1) = 1;
    EXPECT_EQ(tiny.LUFactorNoPivot(), -1);
    EXPECT_FALSE(tiny.Factored());

    CFullSqArray four(4, status);
    four.Entry(3, 0) = 7.0;
    // A negative index counts back from the end, so row -1 is row 3.
    EXPECT_EQ(four.Entry(-1, 0), 7.0);
    CBandedArray narrow(4, 1, status);
    // Reading outside the band gives zero, although nothing is stored there.
    EXPECT_EQ(narrow.Entry(0, 3), 0.0);
}

TEST(SqArrayTest, SolveBeforeFactorOrWithShortRightHandSideRefused)
{
    long status = 0;
    CFullSqArray full(3, status);
    CRealArray r;
    r.Add(1);
    // Two refusals with different codes: -1 while the array isn't factored, then RC_BAD_INPUT for
    // one value against three unknowns. The short array must come back unchanged.
    EXPECT_EQ(full.LUSolveNoPivotR(r), -1);
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            full.Entry(i, j) = i == j ? 2.0 : 0.0;
    }
    ASSERT_EQ(full.LUFactorNoPivot(), 0);
    EXPECT_EQ(full.LUSolveNoPivotR(r), RC_BAD_INPUT);
    EXPECT_EQ(r[0], 1.0);
}

TEST(SqArrayTest, FullAndBandedAgreeWithEigen)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    for (const int n : {1, 2, 5, 20, 100})
    {
        // Width 0 is a pure diagonal, and 200 exceeds every size here, so it is cut to n - 1 and
        // the band covers the whole matrix.
        for (const int w : {0, 1, 3, 200})
        {
            SCOPED_TRACE(testing::Message() << "n " << n << " w " << w);
            long status = 1;
            CBandedArray band(n, w, status);
            ASSERT_EQ(status, 0);
            CFullSqArray full(n, status);
            ASSERT_EQ(status, 0);
            for (int i = 0; i < n; ++i)
            {
                for (int j = 0; j < n; ++j)
                    full.Entry(i, j) = 0.0;
            }
            // The width after cutting is passed on, since it also sets the size of the diagonal.
            const Eigen::MatrixXd m = Fill(band, n, band.Width(), rng);
            for (int i = 0; i < n; ++i)
            {
                for (int j = 0; j < n; ++j)
                    full.Entry(i, j) = m(i, j);
            }
            // Two extra rows lead the right-hand side, so the banded solve has to start at the
            // offset of 2 it is given. Eigen and the full solve get just the last n rows.
            const Eigen::MatrixXd b = Eigen::MatrixXd::NullaryExpr(n + 2, 3, [&]() { return u(rng); });
            const Eigen::MatrixXd x = m.partialPivLu().solve(b.bottomRows(n));
            ASSERT_EQ(band.LUFactorNoPivot(), 0);
            ASSERT_EQ(full.LUFactorNoPivot(), 0);
            CPointArray pb = PointsOf(b);
            ASSERT_EQ(band.LUSolveNoPivot(pb, 2), 0);
            CPointArray shifted;
            // The solution stays where its right-hand side was, so the n points from index 2 on
            // are taken out for the comparison.
            shifted.Copy(pb, 2, n);
            EXPECT_LT(Error(shifted, x), 1e-12);
            CPointArray pf = PointsOf(b.bottomRows(n));
            ASSERT_EQ(full.LUSolveNoPivotP(pf), 0);
            EXPECT_LT(Error(pf, x), 1e-12);
        }
    }
}

TEST(SqArrayTest, AugmentedAgreesWithEigen)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const int n : {4, 10, 60})
    {
        for (const int e : {1, 2, 3})
        {
            SCOPED_TRACE(testing::Message() << "n " << n << " e " << e);
            const int w = 1;
            long status = 1;
            CBandedArray band(n, w, status);
            // The augmented array borders the n x n band with e full rows and columns, giving size
            // n + e. It works on the caller's band through the pointer, so the band must outlive
            // it.
            CAugmentedArray aug(&band, e, status);
            ASSERT_EQ(status, 0);
            ASSERT_EQ(aug.Size(), n + e);
            const int N = n + e;
            Eigen::MatrixXd m = Eigen::MatrixXd::Zero(N, N);
            for (int i = 0; i < N; ++i)
            {
                for (int j = 0; j < N; ++j)
                {
                    const bool inBand = i < n && j < n && std::abs(i - j) <= w;
                    // Core entries outside the band have no place in storage and stay zero in m.
                    // For n = 4, (0, 2) is skipped but (0, 4) belongs to the border and is filled.
                    if (i < n && j < n && !inBand)
                        continue;
                    // Border entries are halved to keep the core rows dominant: with e = 3 the
                    // diagonal is at least 5, against at most 2 from the band and 1.5 from the
                    // border.
                    m(i, j) = i == j ? 6.0 + u(rng) : u(rng) * (i < n && j < n ? 1.0 : 0.5);
                    aug.Entry(i, j) = m(i, j);
                }
            }
            // Wrapped indices reach the border: (-1, 0) is the last row.
            EXPECT_EQ(aug.Entry(-1, 0), m(N - 1, 0));
            const Eigen::VectorXd b = Eigen::VectorXd::NullaryExpr(N, [&]() { return u(rng); });
            const Eigen::VectorXd x = m.partialPivLu().solve(b);
            ASSERT_EQ(aug.LUFactorNoPivot(), 0);
            CRealArray r;
            for (int i = 0; i < N; ++i)
                r.Add(b[i]);
            ASSERT_EQ(aug.LUSolveNoPivotR(r), 0);
            for (int i = 0; i < N; ++i)
                EXPECT_NEAR(r[i], x[i], 1e-12);
        }
    }
}
