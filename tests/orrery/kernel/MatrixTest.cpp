/*
 * Checks CMatrix and CLinSolver against hand-worked values and against Eigen, which serves as the
 * independent reference. Random inputs come from Conditioned, built from a fixed seed so that a
 * failing case repeats. FromEigen, Load and Variables carry data between the two libraries. A
 * solver test follows one order of calls: Construct sets the size, entries, right-hand sides and
 * start values are put, Factor reduces the matrix, Solve moves the variables, and then the counts
 * and variables are read. Expected statuses are 0 for success and -1 for refusal.
 */
#include "orrery/kernel/Matrix.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
// Copies through the (row, column) operators of both classes, so the result does not depend on how
// either one lays out its storage.
CMatrix FromEigen(const Eigen::MatrixXd& e)
{
    CMatrix m(static_cast<int>(e.rows()), static_cast<int>(e.cols()));
    for (int r = 0; r < e.rows(); ++r)
    {
        for (int c = 0; c < e.cols(); ++c)
            m(r, c) = e(r, c);
    }
    return m;
}

// A random n x n matrix with the given condition number (singular values spread geometrically).
Eigen::MatrixXd Conditioned(int n, double cond, std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Both random matrices draw from the caller's generator, which moves on with each call.
    // Adding, removing or reordering draws therefore changes the data of later cases in the same
    // test.
    Eigen::MatrixXd a = Eigen::MatrixXd::NullaryExpr(n, n, [&]() { return u(rng); });
    Eigen::MatrixXd b = Eigen::MatrixXd::NullaryExpr(n, n, [&]() { return u(rng); });
    Eigen::HouseholderQR<Eigen::MatrixXd> qa(a);
    Eigen::HouseholderQR<Eigen::MatrixXd> qb(b);
    // The Q factor of a QR decomposition is orthogonal, so multiplying by U and by the transpose
    // of V turns the diagonal without stretching it. The values in s are then the singular values
    // of the product, up to rounding.
    Eigen::MatrixXd U = qa.householderQ();
    Eigen::MatrixXd V = qb.householderQ();
    // s[i] is cond to the power -i / (n - 1), running from 1 down to 1 / cond. With cond 10 and n
    // 3 that gives 1, 0.316 and 0.1. The n == 1 case is apart because the exponent would be 0 / 0
    // there.
    Eigen::VectorXd s(n);
    for (int i = 0; i < n; ++i)
        s[i] = n == 1 ? 1.0 : std::pow(cond, -static_cast<double>(i) / (n - 1));
    return U * s.asDiagonal() * V.transpose();
}

// Feeds a system to a solver; answers the status of Factor.
long Load(CLinSolver& s, const Eigen::MatrixXd& a, const Eigen::VectorXd& b)
{
    // The function returns a value, so it has to use EXPECT here: a fatal ASSERT expands to a
    // plain return and compiles only in functions returning void. A failed Construct is therefore
    // recorded and the loading goes on.
    EXPECT_EQ(s.Construct(static_cast<short>(a.rows()), static_cast<short>(a.cols())), 0);
    for (int r = 0; r < a.rows(); ++r)
    {
        for (int c = 0; c < a.cols(); ++c)
            s.put_Entry(static_cast<short>(r), static_cast<short>(c), a(r, c));
        s.put_RightHandSide(static_cast<short>(r), b[r]);
    }
    // Factor comes after the entries are in place, and its status is left to the caller to assert.
    // No start values are put, so callers that compare with a minimum-norm answer count on the
    // variables being zero after Construct.
    return s.Factor();
}

// Reads the variables back one by one. Before Solve they would be the start values, so callers use
// it after Solve has succeeded.
Eigen::VectorXd Variables(const CLinSolver& s, int n)
{
    Eigen::VectorXd x(n);
    for (int c = 0; c < n; ++c)
        s.get_Variable(static_cast<short>(c), &x[c]);
    return x;
}
} // namespace

TEST(MatrixTest, WorkedExamples)
{
    // Each entry of the product sums three products of 1 * 1, which gives 3. Small whole numbers
    // are exact in binary, so EXPECT_EQ can compare without a tolerance.
    const CMatrix p = CMatrix(2, 3, 1.0) * CMatrix(3, 2, 1.0);
    EXPECT_EQ(p, CMatrix(2, 2, 3.0));

    // The diagonal holds powers of two, so the reciprocals 0.5, 0.25 and 0.125 and the determinant
    // 2 * 4 * 8 = 64 have exact doubles. Any rounding introduced by the elimination would show up
    // as a failure.
    CMatrix d(3, 3, 0.0);
    d(0, 0) = 2;
    d(1, 1) = 4;
    d(2, 2) = 8;
    CMatrix expected(3, 3, 0.0);
    expected(0, 0) = 0.5;
    expected(1, 1) = 0.25;
    expected(2, 2) = 0.125;
    EXPECT_EQ(d.Inverse(), expected);
    EXPECT_EQ(d.Determinant(), 64.0);

    // The determinant is 1e-7 and a true inverse would hold 1e7 in its first entry, yet the
    // expected answer is the zero matrix. Inverse thus has to treat a matrix this close to
    // singular as singular, and callers can recognise that by the zeros.
    CMatrix small(3, 3, 0.0);
    small(0, 0) = 1e-7;
    small(1, 1) = 1.0;
    small(2, 2) = 1.0;
    EXPECT_EQ(small.Inverse(), CMatrix(3, 3, 0.0));

    // Assigning an empty matrix must take over its 0 x 0 size too, not merely leave the old 3 x 3
    // in place.
    CMatrix m(3, 3, 2.0);
    m = CMatrix();
    EXPECT_EQ(m.RowNumber(), 0);
    EXPECT_EQ(m.ColumnNumber(), 0);
}

TEST(MatrixTest, SmallShapesAndTranspose)
{
    CMatrix one(1, 1, 5.0);
    EXPECT_EQ(one.Determinant(), 5.0);
    // The determinant of the empty matrix is the empty product, 1, and not 0.
    EXPECT_EQ(CMatrix().Determinant(), 1.0);
    // The determinant is 1 * 4 - 2 * 3 = -2. Swapping the diagonal and negating the rest gives (4,
    // -2; -3, 1), and dividing by -2 gives the inverse (-2, 1; 1.5, -0.5) checked here.
    CMatrix two(2, 2);
    two(0, 0) = 1;
    two(0, 1) = 2;
    two(1, 0) = 3;
    two(1, 1) = 4;
    EXPECT_EQ(two.Determinant(), -2.0);
    const CMatrix inv = two.Inverse();
    EXPECT_NEAR(inv(0, 0), -2.0, 1e-15);
    EXPECT_NEAR(inv(0, 1), 1.0, 1e-15);
    EXPECT_NEAR(inv(1, 0), 1.5, 1e-15);
    EXPECT_NEAR(inv(1, 1), -0.5, 1e-15);
    two.Transpose();
    EXPECT_EQ(two(0, 1), 3.0);
    EXPECT_EQ(two(1, 0), 2.0);

    // Filled row by row with 0 to 5, so the 5 sits at (1, 2) and the 1 at (0, 1). After the
    // in-place transpose the size is 3 x 2 and they must be at (2, 1) and (1, 0). The sizes are
    // asserted first because the reads below rely on them.
    CMatrix wide(2, 3);
    for (int i = 0; i < 6; ++i)
        wide(i / 3, i % 3) = i;
    wide.Transpose();
    ASSERT_EQ(wide.RowNumber(), 3);
    ASSERT_EQ(wide.ColumnNumber(), 2);
    EXPECT_EQ(wide(2, 1), 5.0);
    EXPECT_EQ(wide(1, 0), 1.0);

    // Cofactor answers a matrix one row and one column smaller, with no sign applied: the entries
    // stay +1 although 1 + 2 is odd. Since the source is all ones, this fixes the size and the
    // sign but not which row and column were left out.
    const CMatrix minor = CMatrix(3, 3, 1.0).Cofactor(1, 2);
    EXPECT_EQ(minor, CMatrix(2, 2, 1.0));
}

TEST(MatrixTest, DeterminantAndInverseAgreeWithEigen)
{
    std::mt19937 rng(7);
    for (const int n : {3, 4, 5, 8, 13, 25, 50, 100})
    {
        SCOPED_TRACE(n);
        // The singular values multiply to 10^(-n/2), which is 1e-50 at n = 100. Times 3 the
        // determinant has size (3 / sqrt(10))^n, about 0.005 at n = 100, so it stays in a moderate
        // range over the sizes tested.
        const Eigen::MatrixXd e = Conditioned(n, 10.0, rng) * 3.0;
        const CMatrix m = FromEigen(e);
        const double det = e.determinant();
        // The tolerance is relative to the determinant, whose size changes with n.
        EXPECT_NEAR(m.Determinant(), det, std::fabs(det) * 1e-10);
        const CMatrix inv = m.Inverse();
        const Eigen::MatrixXd ei = e.inverse();
        double worst = 0.0;
        for (int r = 0; r < n; ++r)
        {
            for (int c = 0; c < n; ++c)
                worst = std::max(worst, std::fabs(inv(r, c) - ei(r, c)));
        }
        // The worst entry error is measured against the largest entry of the reference inverse.
        // Small entries are thus not held to ten digits of their own, which elimination could not
        // promise.
        EXPECT_LT(worst, 1e-10 * ei.cwiseAbs().maxCoeff());
    }
}

TEST(MatrixTest, SingularMatrixInverseIsZeroNeverNaN)
{
    // r + c is the sum of a matrix that depends on the row alone and one that depends on the
    // column alone, hence rank 2. Elimination may leave a tiny remainder in place of a zero pivot,
    // so the determinant gets a tolerance, while Inverse must answer exact zeros and not divide by
    // that remainder.
    CMatrix m(4, 4);
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            m(r, c) = r + c; // rank 2
    }
    EXPECT_NEAR(m.Determinant(), 0.0, 1e-12);
    EXPECT_EQ(m.Inverse(), CMatrix(4, 4, 0.0));
}

TEST(LinSolverTest, ConstructBounds)
{
    // A system may have up to 100 rows and 100 columns, so the valid indices after Construct(100,
    // 100) are 0 to 99. The same object is used after two refused sizes, which shows that a
    // refusal does not spoil it.
    CLinSolver s;
    EXPECT_EQ(s.Construct(101, 5), -1);
    EXPECT_EQ(s.Construct(5, 101), -1);
    EXPECT_EQ(s.Construct(100, 100), 0);
    EXPECT_EQ(s.put_Entry(100, 0, 1.0), -1);
    EXPECT_EQ(s.put_Entry(0, -1, 1.0), -1);
    EXPECT_EQ(s.put_RightHandSide(100, 1.0), -1);
    EXPECT_EQ(s.put_Variable(100, 1.0), -1);
    // Nothing has been solved yet, so the list of redundant rows is empty and even its index 0 is
    // out of range.
    short row = 0;
    EXPECT_EQ(s.get_Redundant(0, &row), -1);
    // Solve on an object that was never constructed must report failure.
    CLinSolver fresh;
    EXPECT_EQ(fresh.Solve(), -1);
}

TEST(LinSolverTest, WorkedExamples)
{
    struct Case
    {
        // One system: a and b are the equations, x0 the start values. good, redundant and x are
        // what must be read after Solve.
        const char* name;
        double a[2][2];
        double b[2];
        double x0[2];
        short good;
        short redundant;
        double x[2];
    };
    // In the first case (3, 1) sums to 4, which is 2 too much; the smallest change takes 1 from
    // each variable and gives (2, 0). In the second the start (0, 0) moves to (1, 1), which meets
    // x + y = 2 but not x + y = 3. In the third, 2 * 0.8 + 1.4 = 3 and 0.8 + 3 * 1.4 = 5.
    const Case cases[] = {
        // Identical equations x + y = 2 from (3, 1): nearest point on the line is (2, 0).
        {"identical", {{1, 1}, {1, 1}}, {2, 2}, {3, 1}, 2, 0, {2, 0}},
        // Contradictory parallels: the second stays redundant.
        {"contradictory", {{1, 1}, {1, 1}}, {2, 3}, {0, 0}, 1, 1, {1, 1}},
        // A square system.
        {"square", {{2, 1}, {1, 3}}, {3, 5}, {0, 0}, 2, 0, {0.8, 1.4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLinSolver s;
        ASSERT_EQ(s.Construct(2, 2), 0);
        for (short r = 0; r < 2; ++r)
        {
            for (short k = 0; k < 2; ++k)
                s.put_Entry(r, k, c.a[r][k]);
            s.put_RightHandSide(r, c.b[r]);
            s.put_Variable(r, c.x0[r]);
        }
        ASSERT_EQ(s.Factor(), 0);
        ASSERT_EQ(s.Solve(), 0);
        short good = 0;
        short redundant = 0;
        // The counts are read after Solve, when an equation that depends on others is good as long
        // as the answer satisfies it. That is why the identical pair counts 2 good rows although
        // its rank is 1.
        s.get_GoodRowCount(&good);
        s.get_RedundantCount(&redundant);
        EXPECT_EQ(good, c.good);
        EXPECT_EQ(redundant, c.redundant);
        // The contradictory case alone gets here. get_Redundant maps a position in the redundant
        // list to a row number, so position 0 must answer row 1.
        if (redundant == 1)
        {
            short row = -1;
            EXPECT_EQ(s.get_Redundant(0, &row), 0);
            EXPECT_EQ(row, 1);
        }
        for (short k = 0; k < 2; ++k)
        {
            double v = 0;
            s.get_Variable(k, &v);
            EXPECT_NEAR(v, c.x[k], 1e-12);
        }
    }
}

TEST(LinSolverTest, ZeroColumnIsIrrelevantAndKeepsItsValue)
{
    // Column 1 gets no entry, and the test relies on Construct leaving unset entries at zero. The
    // equations are then x0 = 4 and x2 = 5, and nothing constrains variable 1, so it must keep its
    // 7.5 exactly.
    CLinSolver s;
    ASSERT_EQ(s.Construct(2, 3), 0);
    s.put_Entry(0, 0, 1);
    s.put_Entry(1, 2, 1);
    s.put_RightHandSide(0, 4);
    s.put_RightHandSide(1, 5);
    s.put_Variable(1, 7.5);
    ASSERT_EQ(s.Factor(), 0);
    ASSERT_EQ(s.Solve(), 0);
    // The flag starts at 1 and the count at 0, the opposite of what is expected, so a getter that
    // wrote nothing would fail.
    short flag = 1;
    short count = 0;
    s.get_Relevant(1, &flag);
    s.get_RelevantCount(&count);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(count, 2);
    double v[3];
    for (short k = 0; k < 3; ++k)
        s.get_Variable(k, &v[k]);
    EXPECT_EQ(v[0], 4.0);
    EXPECT_EQ(v[1], 7.5);
    EXPECT_EQ(v[2], 5.0);
}

TEST(LinSolverTest, AllZeroSystemCountsOnlyHomogeneousRowsGood)
{
    // With no entries put, the rows read 0 = 0, 0 = 1 and 0 = 1e-10. The first holds, the third
    // holds within the solver's tolerance, and the second cannot hold, which leaves two good rows
    // and row 1 redundant. No variable is relevant, so variable 0 keeps its start value of 3.
    CLinSolver s;
    ASSERT_EQ(s.Construct(3, 2), 0);
    s.put_RightHandSide(0, 0.0);
    s.put_RightHandSide(1, 1.0);
    s.put_RightHandSide(2, 1e-10);
    s.put_Variable(0, 3.0);
    ASSERT_EQ(s.Factor(), 0);
    short count = 9;
    s.get_RelevantCount(&count);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(s.Solve(), 0);
    short good = 0;
    s.get_GoodRowCount(&good);
    EXPECT_EQ(good, 2);
    short row = -1;
    s.get_Redundant(0, &row);
    EXPECT_EQ(row, 1);
    double v = 0;
    s.get_Variable(0, &v);
    EXPECT_EQ(v, 3.0);
}

TEST(LinSolverTest, SquareSystemsAgreeWithEigen)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    struct Case
    {
        double cond;
        double tol; // relative error allowed in x
    };
    // The error in x grows roughly as the condition number times the rounding unit of about 2e-16.
    // At 1e6 that is near 2e-10 and at 1e10 near 2e-6, so the tolerances loosen with the condition
    // and leave a margin.
    for (const Case& c : {Case{10.0, 1e-11}, Case{1e6, 1e-7}, Case{1e10, 1e-3}})
    {
        for (const int n : {3, 6, 10, 30, 60, 100})
        {
            SCOPED_TRACE(testing::Message() << "cond " << c.cond << " n " << n);
            const Eigen::MatrixXd a = Conditioned(n, c.cond, rng);
            const Eigen::VectorXd xTrue = Eigen::VectorXd::NullaryExpr(n, [&]() { return u(rng); });
            const Eigen::VectorXd b = a * xTrue;
            CLinSolver s;
            ASSERT_EQ(Load(s, a, b), 0);
            // Pivots at or below 1e-9 make an equation dependent (read before Solve, which counts the
            // equations its answer satisfies); the result must still be a solution.
            short good = 0;
            s.get_GoodRowCount(&good);
            ASSERT_EQ(s.Solve(), 0);
            const Eigen::VectorXd x = Variables(s, n);
            ASSERT_TRUE(x.allFinite());
            const Eigen::VectorXd xe = a.partialPivLu().solve(b);
            // The residual is checked whatever the rank the solver found, because any answer must
            // satisfy the equations it was given.
            EXPECT_LT((a * x - b).norm(), 1e-9 * (1.0 + b.norm()));
            // If Factor dropped an equation as dependent, many vectors satisfy the system within
            // tolerance and x may differ from Eigen's answer. The variables are therefore compared
            // only at full rank. With condition 1e10 the smallest singular value is 1e-10, so such
            // a drop is possible.
            if (good == n)
            {
                EXPECT_LT((x - xe).norm(), c.tol * xe.norm());
            }
        }
    }
}

TEST(LinSolverTest, RedundantRowsAndMinimumNormAgreeWithEigen)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const int n : {4, 10, 40, 100})
    {
        SCOPED_TRACE(n);
        const int rank = n / 2;
        // m = n equations of rank n/2: the second half repeats combinations of the first half.
        Eigen::MatrixXd base = Eigen::MatrixXd::NullaryExpr(rank, n, [&]() { return u(rng); });
        Eigen::MatrixXd mix = Eigen::MatrixXd::NullaryExpr(n - rank, rank, [&]() { return u(rng); });
        Eigen::MatrixXd a(n, n);
        // Eigen's comma initialiser stacks the two blocks: the first n/2 rows are independent, the
        // remaining n - rank rows are their combinations. As b is computed from a, the dependent
        // equations are consistent with the others.
        a << base, mix * base;
        const Eigen::VectorXd xTrue = Eigen::VectorXd::NullaryExpr(n, [&]() { return u(rng); });
        Eigen::VectorXd b = a * xTrue;
        CLinSolver s;
        ASSERT_EQ(Load(s, a, b), 0);
        ASSERT_EQ(s.Solve(), 0);
        short good = 0;
        short redundant = 0;
        s.get_GoodRowCount(&good);
        s.get_RedundantCount(&redundant);
        // All n equations count as good although the rank is n/2, since the count after Solve
        // covers the dependent rows that the answer satisfies.
        EXPECT_EQ(good, n);
        EXPECT_EQ(redundant, 0);
        const Eigen::VectorXd x = Variables(s, n);
        ASSERT_TRUE(x.allFinite());
        // From a zero start the smallest change is the minimum-norm solution.
        const Eigen::VectorXd xe = a.completeOrthogonalDecomposition().solve(b);
        EXPECT_LT((x - xe).norm(), 1e-8 * xe.norm());

        // Breaking one dependent equation leaves exactly that row redundant.
        b[n - 1] += 1.0;
        CLinSolver t;
        ASSERT_EQ(Load(t, a, b), 0);
        ASSERT_EQ(t.Solve(), 0);
        t.get_RedundantCount(&redundant);
        EXPECT_EQ(redundant, 1);
        // The answer must be the row number under which the equation was put, whatever order the
        // elimination took the rows in.
        short row = -1;
        t.get_Redundant(0, &row);
        EXPECT_EQ(row, n - 1);
    }
}

TEST(LinSolverTest, OverflowIsNotReportedAsSuccess)
{
    // The first equation gives x0 = 1e308 / 1e-8 = 1e316, beyond the largest double of about
    // 1.8e308. The matrix itself is harmless, so Factor succeeds, and it is Solve that must notice
    // the infinite result.
    CLinSolver s;
    ASSERT_EQ(s.Construct(2, 2), 0);
    s.put_Entry(0, 0, 1e-8);
    s.put_Entry(0, 1, 0.0);
    s.put_Entry(1, 0, 0.0);
    s.put_Entry(1, 1, 1.0);
    s.put_RightHandSide(0, 1e308);
    s.put_RightHandSide(1, 1.0);
    ASSERT_EQ(s.Factor(), 0);
    EXPECT_EQ(s.Solve(), -1);
}

TEST(LinSolverTest, ScaledSystemsAreSolvedAlikeAtEveryScale)
{
    // The same well-conditioned systems, full rank and rank-deficient, multiplied through by a scale: the
    // solution, the good rows and the redundant row must not depend on the scale.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const int n : {3, 10, 100})
        for (const double scale : {1e-10, 1e-4, 1.0, 1e6})
        {
            SCOPED_TRACE(testing::Message() << "n " << n << " scale " << scale);
            // Scaling a also scales b, which is computed from it, so xTrue stays the solution at
            // each scale. A fixed pivot threshold would fail here: at scale 1e-10 no singular
            // value exceeds 1e-10, though the condition number is still 10.
            const Eigen::MatrixXd a = Conditioned(n, 10.0, rng) * scale;
            const Eigen::VectorXd xTrue = Eigen::VectorXd::NullaryExpr(n, [&]() { return u(rng); });
            const Eigen::VectorXd b = a * xTrue;
            CLinSolver s;
            ASSERT_EQ(Load(s, a, b), 0);
            ASSERT_EQ(s.Solve(), 0);
            short good = 0;
            s.get_GoodRowCount(&good);
            EXPECT_EQ(n, good);
            const Eigen::VectorXd x = Variables(s, n);
            const Eigen::VectorXd xe = a.partialPivLu().solve(b);
            EXPECT_LT((x - xe).norm(), 1e-12 * xe.norm());
            EXPECT_LT((x - xTrue).norm(), 1e-12 * xTrue.norm());

            // Rank n/2 + 1: the last rows combine the first ones; from a zero start the minimum-norm answer.
            const int rank = n / 2 + 1;
            Eigen::MatrixXd base = Eigen::MatrixXd::NullaryExpr(rank, n, [&]() { return u(rng); });
            Eigen::MatrixXd mix = Eigen::MatrixXd::NullaryExpr(n - rank, rank, [&]() { return u(rng); });
            Eigen::MatrixXd deficient(n, n);
            deficient << base, mix * base;
            deficient *= scale;
            Eigen::VectorXd rhs = deficient * xTrue;
            CLinSolver t;
            ASSERT_EQ(Load(t, deficient, rhs), 0);
            ASSERT_EQ(t.Solve(), 0);
            short redundant = -1;
            t.get_RedundantCount(&redundant);
            EXPECT_EQ(0, redundant);
            const Eigen::VectorXd y = Variables(t, n);
            const Eigen::VectorXd ye = deficient.completeOrthogonalDecomposition().solve(rhs);
            EXPECT_LT((y - ye).norm(), 1e-9 * ye.norm());
            // At n = 1 or 2 the rank would equal n, and there would be no dependent equation to
            // break.
            if (n == rank)
                continue;
            // One dependent equation made inconsistent by a change of its own size stays redundant.
            rhs[n - 1] += scale;
            // At scale 1e-10 the change to the right-hand side is itself 1e-10, so a fixed
            // tolerance would let it pass as rounding. The inconsistency has to be judged against
            // the size of the equation.
            CLinSolver w;
            ASSERT_EQ(Load(w, deficient, rhs), 0);
            ASSERT_EQ(w.Solve(), 0);
            w.get_RedundantCount(&redundant);
            EXPECT_EQ(1, redundant);
            short row = -1;
            w.get_Redundant(0, &row);
            EXPECT_EQ(n - 1, row);
        }
}

TEST(LinSolverTest, EquationsAndVariablesOfVeryDifferentSizesAreSolvedRightOrStayRedundant)
{
    // diag(1e9, 1) x = (1e9, 1): the small equation is not zero beside the large one.
    {
        // The second pivot is 1e-9 of the first. A solver that measured pivots against the largest
        // entry of the matrix could drop the second equation and leave x[1] at its start value of
        // 0.
        CLinSolver s;
        ASSERT_EQ(Load(s, Eigen::Vector2d(1e9, 1.0).asDiagonal().toDenseMatrix(), Eigen::Vector2d(1e9, 1.0)),
                  0);
        ASSERT_EQ(s.Solve(), 0);
        const Eigen::VectorXd x = Variables(s, 2);
        EXPECT_DOUBLE_EQ(x[0], 1.0);
        EXPECT_DOUBLE_EQ(x[1], 1.0);
    }
    // Well-conditioned systems with their equations (rows), their variables (columns) or both multiplied by
    // factors spread geometrically over a range and shuffled; the answer is known, and is checked
    // component by component, as the small ones would vanish in a norm.
    enum Kind
    {
        // The values are bits: Both is Rows | Columns, so the tests kind & Rows and kind & Columns
        // below hold for it as well.
        Rows = 1,
        Columns = 2,
        Both = 3
    };
    const struct
    {
        double lo, hi;
    } ranges[] = {{1e-6, 1.0}, {1.0, 1e9}, {1e-6, 1e9}};
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> u(0.5, 2.0);
    for (const int n : {2, 6, 30})
        for (const Kind kind : {Rows, Columns, Both})
            for (const auto& range : ranges)
            {
                SCOPED_TRACE(testing::Message()
                             << "n " << n << " kind " << kind << " range " << range.lo << " " << range.hi);
                // Steps from lo to hi by a constant ratio. For 1e-6 to 1e9 and n = 6 the factors
                // are 1e-6, 1e-3, 1, 1e3, 1e6 and 1e9. The shuffle keeps the sizes from following
                // the row or column order. n must be at least 2, or the exponent divides by zero.
                auto factors = [&]
                {
                    Eigen::VectorXd d(n);
                    for (int i = 0; i < n; ++i)
                        d[i] = range.lo * std::pow(range.hi / range.lo, static_cast<double>(i) / (n - 1));
                    std::shuffle(d.data(), d.data() + n, rng);
                    return d;
                };
                const Eigen::VectorXd dr = (kind & Rows) ? factors() : Eigen::VectorXd::Ones(n);
                const Eigen::VectorXd dc = (kind & Columns) ? factors() : Eigen::VectorXd::Ones(n);
                const Eigen::MatrixXd a = dr.asDiagonal() * Conditioned(n, 10.0, rng) * dc.asDiagonal();
                Eigen::VectorXd xTrue(n);
                // Dividing by dc[i] cancels the column factor, so every product dc[i] * xTrue[i]
                // has a size between 0.5 and 2. Each variable then contributes to the equations on
                // equal terms, and none is lost to rounding behind a larger one.
                for (int i = 0; i < n; ++i)
                    xTrue[i] = (rng() % 2 ? 1 : -1) * u(rng) / dc[i];
                // The right-hand sides rounded once from exact products.
                auto times = [&](const Eigen::MatrixXd& m, const Eigen::VectorXd& x)
                {
                    Eigen::VectorXd b(m.rows());
                    for (int r = 0; r < m.rows(); ++r)
                    {
                        long double sum = 0;
                        for (int c = 0; c < m.cols(); ++c)
                            sum += static_cast<long double>(m(r, c)) * x[c];
                        b[r] = static_cast<double>(sum);
                    }
                    return b;
                };
                CLinSolver s;
                ASSERT_EQ(Load(s, a, times(a, xTrue)), 0);
                ASSERT_EQ(s.Solve(), 0);
                short good = 0;
                s.get_GoodRowCount(&good);
                EXPECT_EQ(good, n);
                const Eigen::VectorXd x = Variables(s, n);
                for (int i = 0; i < n; ++i)
                    EXPECT_NEAR(x[i], xTrue[i], 1e-9 * std::fabs(xTrue[i])) << "variable " << i;

                // The last equation made the sum of the first two, at its own size: a singular system. From
                // a consistent right-hand side every equation holds; moved by a thousandth of its own size
                // it stays redundant, whatever the sizes of the others.
                Eigen::MatrixXd singular = a;
                if (n > 2)
                    singular.row(n - 1) = (kind & Rows ? dr[n - 1] / std::max(dr[0], dr[1]) : 1.0) *
                                          (a.row(0) + a.row(1));
                else
                    singular.row(1) = (kind & Rows ? dr[1] / dr[0] : 1.0) * a.row(0);
                Eigen::VectorXd rhs = times(singular, xTrue);
                CLinSolver t;
                ASSERT_EQ(Load(t, singular, rhs), 0);
                ASSERT_EQ(t.Solve(), 0);
                short redundant = -1;
                t.get_RedundantCount(&redundant);
                EXPECT_EQ(redundant, 0);
                const Eigen::VectorXd y = Variables(t, n);
                const Eigen::VectorXd residual = singular * y - rhs;
                // Each residual is compared with the sum of the absolute terms of its own
                // equation. One norm over all rows would let a small equation fail unnoticed
                // beside a row 1e15 times larger.
                for (int r = 0; r < n; ++r)
                    EXPECT_LE(std::fabs(residual[r]),
                              1e-9 * (singular.row(r).cwiseAbs() * y.cwiseAbs()).sum())
                        << "equation " << r;
                rhs[n - 1] += 1e-3 * (singular.row(n - 1).cwiseAbs() * xTrue.cwiseAbs()).sum();
                CLinSolver w;
                ASSERT_EQ(Load(w, singular, rhs), 0);
                ASSERT_EQ(w.Solve(), 0);
                w.get_RedundantCount(&redundant);
                EXPECT_EQ(redundant, 1);
                short row = -1;
                w.get_Redundant(0, &row);
                EXPECT_EQ(row, n - 1);
            }
}
