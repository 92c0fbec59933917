/*
 * Checks functions of one variable, the Newton search that runs on them, and two closed-form
 * equation solvers. An adapter wraps a pair of lambdas as a function with a domain and an optional
 * period, so that the search and its clipping step can run on formulas whose answers are known.
 * Return codes are tested beside the values, because some failing calls still write their outputs.
 * The solver tests run tables of coefficients, and the trigonometric roots are also put back into
 * their equation.
 */
#include "orrery/kernel/RealFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
// f over a domain, with an optional period, for the Newton search.
class CTestFunction : public CRealFunction
{
public:
    // The derivative comes from the caller and isn't compared with f. With the default period of
    // 0, Clip clamps to the domain instead of wrapping.
    CTestFunction(double start, double end, std::function<double(double)> f, std::function<double(double)> df,
                  double period = 0.0)
        : m_f(std::move(f)), m_df(std::move(df)), m_dPeriod(period)
    {
        // The domain ends are inherited members, which an initialiser list can't name, so they are
        // assigned in the body.
        m_dStart = start;
        m_dEnd = end;
    }
    CRealFunction* Clone() const override { return new CTestFunction(*this); }
    double Period() const override { return m_dPeriod; }
    long Evaluate(double t, double& value, double& derivative) override
    {
        value = m_f(t);
        derivative = m_df(t);
        return 0;
    }

private:
    std::function<double(double)> m_f;
    std::function<double(double)> m_df;
    double m_dPeriod;
};
} // namespace

TEST(RealFunctionTest, LinearFunction)
{
    // The domain 0..2 maps to 10..20, a slope of 5, so t = 1 gives 15. The domain isn't enforced:
    // t = 3 extrapolates to 25.
    CLinearFunction f(0, 2, 10, 20);
    double v = 0, d = 0;
    ASSERT_EQ(f.Evaluate(1, v, d), 0);
    EXPECT_EQ(v, 15.0);
    EXPECT_EQ(d, 5.0);
    ASSERT_EQ(f.Evaluate(3, v), 0);
    EXPECT_EQ(v, 25.0);
    std::unique_ptr<CRealFunction> copy(f.Clone());
    ASSERT_EQ(copy->Evaluate(0, v), 0);
    EXPECT_EQ(v, 10.0);

    // A domain only 1e-10 long counts as having no length. The call fails, yet still writes the
    // start value and a zero derivative in place of a huge slope.
    CLinearFunction flat(1, 1 + 1e-10, 3, 4);
    EXPECT_EQ(flat.Evaluate(1, v, d), -1);
    EXPECT_EQ(v, 3.0);
    EXPECT_EQ(d, 0.0);
    CLinearFunction identity;
    ASSERT_EQ(identity.Evaluate(0.25, v), 0);
    EXPECT_EQ(v, 0.25);
}

TEST(RealFunctionTest, NewtonRaphson)
{
    CTestFunction sqrt2(
        0, 10, [](double t) { return t * t - 2; }, [](double t) { return 2 * t; });
    double root = 0;
    EXPECT_EQ(sqrt2.NewtonRaphson(1, root), 0);
    EXPECT_NEAR(root, std::sqrt(2.0), 1e-15);

    // From 1 the step is 2 / 2, which lands on 0, where the derivative vanishes and no further
    // step exists. The failed search still writes that last iterate to root.
    CTestFunction none(
        0, 10, [](double t) { return t * t + 1; }, [](double t) { return 2 * t; });
    EXPECT_EQ(none.NewtonRaphson(1, root), RC_NO_RESULT);
    EXPECT_EQ(root, 0.0);

    // A line whose root lies below the domain: the first step is clipped to start, the second ends the
    // search with its out-of-domain value.
    CTestFunction below(
        0, 10, [](double t) { return t + 5; }, [](double) { return 1.0; });
    EXPECT_EQ(below.NewtonRaphson(3, root), RC_NO_RESULT);
    EXPECT_EQ(root, -5.0);
}

TEST(RealFunctionTest, ClipKeepsIteratesInTheDomain)
{
    const double twoPi = 6.2831853071796;
    CTestFunction periodic(
        0, twoPi, [](double) { return 0.0; }, [](double) { return 1.0; }, twoPi);
    // One period added to -7 gives about -0.72, still below the domain, so a second is needed to
    // reach about 5.57.
    double t = -7;
    int lo = 0, hi = 0;
    EXPECT_EQ(periodic.Clip(t, lo, hi), 0);
    EXPECT_NEAR(t, -7 + 2 * twoPi, 1e-12);
    t = 3 * twoPi + 1;
    EXPECT_EQ(periodic.Clip(t, lo, hi), 0);
    EXPECT_NEAR(t, 1.0, 1e-9);

    CTestFunction plain(
        0, 1, [](double) { return 0.0; }, [](double) { return 1.0; });
    t = 2;
    EXPECT_EQ(plain.Clip(t, lo, hi), 0);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(hi, 1);
    // A value inside the domain clears the overshoot count, so the next overshoot is again clamped
    // as a first one.
    t = 0.5;
    EXPECT_EQ(plain.Clip(t, lo, hi), 0);
    EXPECT_EQ(hi, 0);
    t = 2;
    plain.Clip(t, lo, hi);
    // The second overshoot in a row returns 1, which ends a search, and leaves t at 3 instead of
    // clamping it.
    t = 3;
    EXPECT_EQ(plain.Clip(t, lo, hi), 1);
    EXPECT_EQ(t, 3.0);
}

TEST(SolverTest, Quadratic)
{
    struct Case
    {
        const char* name;
        double a, b, c;
        long rc;
        double r1, r2;
    };
    const double s7 = std::sqrt(7.0);
    // The middle coefficient is halved: the equation is a t^2 + 2b t + c = 0. So 1, -3, 2 means
    // t^2 - 6t + 2 with roots 3 -+ sqrt(7), and 0, 1, 4 means 2t + 4 with root -2, reported twice.
    const Case cases[] = {
        {"two roots", 1, -3, 2, 0, 3 - s7, 3 + s7},    {"linear", 0, 1, 4, 0, -2, -2},
        {"no real root", 1, 0, 1, RC_NO_RESULT, 0, 0}, {"double root at zero", 1, 0, 0, 0, 0, 0},
        {"nothing left", 0, 0, 0, RC_NO_RESULT, 0, 0}, {"constant", 0, 0, 1, RC_NO_RESULT, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        double r1 = 0, r2 = 0;
        EXPECT_EQ(SolveQuadratic(c.a, c.b, c.c, r1, r2), c.rc);
        if (c.rc == 0)
        {
            EXPECT_NEAR(r1, c.r1, 1e-14);
            EXPECT_NEAR(r2, c.r2, 1e-14);
        }
    }
}

TEST(SolverTest, TrigEquation)
{
    struct Case
    {
        const char* name;
        double a, b, c;
        long rc;
        int count;
        double t1, t2;
    };
    const double pi = 3.14159265358979;
    // The equation is a cos t + b sin t + c = 0. An equation without a solution, such as cos t =
    // -2, succeeds with a count of 0, while one without any t term fails with -1.
    const Case cases[] = {
        {"cos t = 1", 1, 0, -1, 0, 1, 0, 0},
        {"cos t = 0", 1, 0, 0, 0, 2, -pi / 2, pi / 2},
        {"no solution", 1, 0, 2, 0, 0, 0, 0},
        {"cos t = -1", 1, 0, 1, 0, 1, 3.1415926535898, 0},
        {"sin t = 0.5", 0, 1, -0.5, 0, 2, pi / 2 - std::acos(0.5), pi / 2 + std::acos(0.5)},
        {"degenerate", 0, 0, 1, -1, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starting at -1 shows that the count is written even when the call fails.
        int count = -1;
        double t1 = 0, t2 = 0;
        EXPECT_EQ(SolveTrigEquation1(c.a, c.b, c.c, count, t1, t2), c.rc);
        EXPECT_EQ(count, c.count);
        if (count >= 1)
        {
            EXPECT_NEAR(t1, c.t1, 1e-12);
        }
        if (count == 2)
        {
            EXPECT_NEAR(t2, c.t2, 1e-12);
        }
        for (int k = 0; k < count; ++k)
        {
            const double t = k == 0 ? t1 : t2;
            EXPECT_NEAR(c.a * std::cos(t) + c.b * std::sin(t) + c.c, 0.0, 1e-12);
        }
    }
}
