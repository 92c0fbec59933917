/*
 * Checks CPolynomial against values worked out by hand: roots, evaluation, derivative, products
 * and comparison. Coefficients are given with the constant first. FindRoots is more than a query,
 * because it may lower the degree of its object, so tests that look at Degree depend on whether it
 * has run. The interval search is checked on a quartic with the roots 1 to 4.
 */
#include "orrery/algorithms/Polynomial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
struct RootCase
{
    const char* name;
    double c[5];
    // Expected return value of FindRoots. It is false without real roots, but also for a linear
    // polynomial, although 1 + 2x does have a root.
    bool found;
    std::vector<double> roots; // in the order the closed forms give them, or sorted when sortIt
    bool sortIt;
};

} // namespace

TEST(PolynomialTest, ClosedFormRootsOfTheWorkedExamples)
{
    const RootCase cases[] = {
        {"x^2 - 1: 1 then -1", {-1, 0, 1, 0, 0}, true, {1, -1}, false},
        {"x^2 - 2x + 1: one root", {1, -2, 1, 0, 0}, true, {1}, false},
        {"x^3 - x: zero once and +-1", {0, -1, 0, 1, 0}, true, {-1, 0, 1}, true},
        {"x^3 + x: only zero", {0, 1, 0, 1, 0}, true, {0}, false},
        {"negligible quartic term dropped", {-4, 0, 1, 0, 1e-7}, true, {2, -2}, false},
        {"linear: no root", {1, 2, 0, 0, 0}, false, {}, false},
        {"(x-1)(x-2)(x-3)(x-4)", {24, -50, 35, -10, 1}, true, {1, 2, 3, 4}, true},
        {"x^2 + 1: none", {1, 0, 1, 0, 0}, false, {}, false},
        {"x^4 + 1: none", {1, 0, 0, 0, 1}, false, {}, false},
    };
    for (const RootCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPolynomial poly(c.c[0], c.c[1], c.c[2], c.c[3], c.c[4]);
        // The leftover value shows that FindRoots empties the vector first: the cases without
        // roots expect size 0 afterwards.
        std::vector<double> roots{42.0};
        EXPECT_EQ(c.found, poly.FindRoots(roots));
        if (c.sortIt)
            std::sort(roots.begin(), roots.end());
        ASSERT_EQ(c.roots.size(), roots.size());
        for (size_t i = 0; i < roots.size(); ++i)
            EXPECT_NEAR(c.roots[i], roots[i], 1e-9);
    }
}

TEST(PolynomialTest, FindRootsDropsNegligibleLeadingCoefficientsForGood)
{
    CPolynomial poly(-4, 0, 1, 0, 1e-7);
    EXPECT_EQ(4, poly.Degree());
    std::vector<double> roots;
    poly.FindRoots(roots);
    EXPECT_EQ(2, poly.Degree());
}

TEST(PolynomialTest, EvaluateDerivativeAndArithmetic)
{
    CPolynomial p(1, 2, 3); // 1 + 2x + 3x^2
    EXPECT_DOUBLE_EQ(1 + 4 + 12, p.Evaluate(2));
    // The derivative is a new object that belongs to the caller, hence the delete below.
    CPolynomial* d = p.Derivative();
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(1, d->Degree());
    EXPECT_DOUBLE_EQ(2 + 6 * 2, d->Evaluate(2));
    delete d;
    CPolynomial q(1); // x - 1
    q.SetCoefficient(0, -1);
    q.SetCoefficient(1, 1);
    CPolynomial r(p);
    r *= q;
    EXPECT_EQ(3, r.Degree());
    // q(3) is 2 and p(3) is 34, so the product gives 68, and 136 once doubled.
    EXPECT_DOUBLE_EQ(p.Evaluate(3) * 2, r.Evaluate(3));
    r *= 2.0;
    EXPECT_DOUBLE_EQ(p.Evaluate(3) * 4, r.Evaluate(3));
    EXPECT_TRUE(CPolynomial(1, 2, 3) == p);
    EXPECT_TRUE(r != p);
    CPolynomial empty(-1);
    EXPECT_EQ(-1, empty.Degree());
    EXPECT_EQ(0.0, empty.Evaluate(5));
}

TEST(PolynomialTest, RootsInIntervalFindsOnlyTheRootsInside)
{
    CPolynomial p(24, -50, 35, -10, 1);
    std::vector<double> roots;
    EXPECT_TRUE(p.RootsInInterval(roots, 1.5, 3.5));
    ASSERT_EQ(2u, roots.size());
    EXPECT_NEAR(2.0, roots[0], 1e-9);
    EXPECT_NEAR(3.0, roots[1], 1e-9);
    EXPECT_FALSE(p.RootsInInterval(roots, 4.5, 9.0));
    // The interval includes its ends. The vector held two roots before and now holds one, so
    // results replace the old content.
    EXPECT_TRUE(p.RootsInInterval(roots, 0.0, 1.0)); // the end itself
    ASSERT_EQ(1u, roots.size());
    EXPECT_NEAR(1.0, roots[0], 1e-9);
}
