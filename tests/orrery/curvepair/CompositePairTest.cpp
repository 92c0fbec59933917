#include "Shapes.h"
#include "orrery/kernel/CompositeCurve.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// A composite of whole copies of the given curves.
std::unique_ptr<CCompositeCurve> Chain(std::vector<CCurve*> curves)
{
    auto c = std::make_unique<CCompositeCurve>();
    for (CCurve* curve : curves)
        EXPECT_EQ(RC_SUCCESS, c->Add(curve, curve->Start(), curve->End()));
    return c;
}

void ExpectValues(const std::vector<double>& want, const CRealArray& got)
{
    ASSERT_EQ(want.size(), static_cast<size_t>(got.Size()));
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(want[k], got[static_cast<int>(k)], 1e-9) << k;
}

TEST(CurvePairCompositeTest, CrossingsAreMappedToCompositeParameters)
{
    // An L from (0,0) to (2,0) to (2,2), composite parameters 0..1 and 1..2.
    CLine east = Seg(0, 0, 2, 0), north = Seg(2, 0, 2, 2);
    auto ell = Chain({&east, &north});
    struct Case
    {
        const char* name;
        CLine line;
        std::vector<double> lineParams, compositeParams;
    } cases[] = {
        {"across both legs", Seg(0, -1, 3, 2), {1.0 / 3, 2.0 / 3}, {0.5, 1.5}},
        {"through the corner", Seg(1, 1, 3, -1), {0.5}, {1.0}},
        {"missing", Seg(-1, 1, 1, 3), {}, {}},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRealArray t1, t2;
        // No crossing at all is an answer, not a failure.
        ASSERT_EQ(RC_SUCCESS, Intersect(&c.line, ell.get(), t1, t2, 1e-9, 0));
        ExpectValues(c.lineParams, t1);
        ExpectValues(c.compositeParams, t2);
        ASSERT_EQ(RC_SUCCESS, Intersect(ell.get(), &c.line, t1, t2, 1e-9, 0));
        ExpectValues(c.compositeParams, t1);
        ExpectValues(c.lineParams, t2);
    }
}

TEST(CurvePairCompositeTest, TwoComposites)
{
    CLine east = Seg(0, 0, 2, 0), north = Seg(2, 0, 2, 2);
    CEllipArc bend = Arc(2, 2, 1, 0, kPi); // from (3,2) over the top to (1,2)
    CLine down = Seg(1, 2, 1, -1);
    auto ell = Chain({&east, &north});
    auto hook = Chain({&bend, &down});
    CRealArray t1, t2;
    ASSERT_EQ(RC_SUCCESS, Intersect(ell.get(), hook.get(), t1, t2, 1e-9, 0));
    // The hook's arc passes above the L; its straight leg crosses the L's first leg at (1, 0).
    ExpectValues({0.5}, t1);
    ExpectValues({kPi + 2.0 / 3}, t2);
    ASSERT_EQ(RC_SUCCESS, Intersect(hook.get(), ell.get(), t1, t2, 1e-9, 0));
    ExpectValues({kPi + 2.0 / 3}, t1);
    ExpectValues({0.5}, t2);
}

TEST(CurvePairCompositeTest, ASegmentThatFailsDoesNotFailThePair)
{
    // The vertical line pierces the plane of the arc segment away from the arc, which that segment's
    // pair answers with a failure; the straight segment is crossed.
    CLine flat = Seg(-1, 0, 4, 0);
    CEllipArc arc = Arc(5, 0, 1, kPi, 2 * kPi);
    auto path = Chain({&flat, &arc});
    CLine vertical(C3Point(0, 0, -1), C3Point(0, 0, 1));
    CRealArray t1, t2;
    ASSERT_EQ(RC_SUCCESS, Intersect(&vertical, path.get(), t1, t2, 1e-9, 0));
    ExpectValues({0.5}, t1);
    ExpectValues({0.2}, t2);

    // Two composites: the last segment of the first fails against the whole second one.
    CLine across = Seg(5, -2, 5, 0);
    CLine pierce(C3Point(3, 3, -1), C3Point(3, 3, 1));
    auto first = Chain({&across, &pierce});
    auto second = Chain({&arc});
    ASSERT_EQ(RC_SUCCESS, Intersect(first.get(), second.get(), t1, t2, 1e-9, 0));
    ExpectValues({0.5}, t1);
    ExpectValues({kPi / 2}, t2);

    // When every segment fails, the failure is the answer.
    auto lone = Chain({&pierce});
    EXPECT_EQ(RC_FAILURE, Intersect(lone.get(), second.get(), t1, t2, 1e-9, 0));
}

TEST(CurvePairCompositeTest, RaysCountCrossingsOfAClosedComposite)
{
    // A closed outline of three segments and an arc; rays from inside cross it once, from outside twice
    // or not at all.
    CLine a = Seg(0, 0, 4, 0), b = Seg(4, 0, 4, 2), c = Seg(0, 2, 0, 0);
    CEllipArc top = Arc(2, 2, 2, 0, kPi);
    auto outline = Chain({&a, &b, &top, &c});
    outline->SetClosed(1);
    struct Case
    {
        const char* name;
        CRay ray;
        int crossings;
    } cases[] = {
        {"inside, up", CRay(C3Point(1, 1, 0), C3Point(0.1, 1, 0)), 1},
        {"inside, right", CRay(C3Point(1, 1, 0), C3Point(1, 0.05, 0)), 1},
        {"outside, through", CRay(C3Point(-1, 1, 0), C3Point(1, 0.1, 0)), 2},
        {"outside, away", CRay(C3Point(-1, 1, 0), C3Point(-1, 0.1, 0)), 0},
    };
    for (Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        CRealArray t1, t2;
        ASSERT_EQ(RC_SUCCESS, Intersect(&k.ray, outline.get(), t1, t2, 1e-9, 0));
        EXPECT_EQ(k.crossings, t1.Size());
        EXPECT_EQ(k.crossings, t2.Size());
        // Each list is sorted on its own: every ray parameter has its point among the outline's.
        for (int i = 0; i < t1.Size(); ++i)
        {
            bool met = false;
            for (int j = 0; j < t2.Size(); ++j)
                met = met || At(k.ray, t1[i]).DistanceTo(At(*outline, t2[j])) <= 1e-9;
            EXPECT_TRUE(met) << t1[i];
        }
        for (int i = 1; i < t2.Size(); ++i)
            EXPECT_LT(t2[i - 1], t2[i]);
    }
}

TEST(CurvePairCompositeTest, ApparentCrossingsOfAComposite)
{
    CLine east = Seg(0, 0, 2, 0), north = Seg(2, 0, 2, 2);
    auto ell = Chain({&east, &north});
    CLine high(C3Point(0, 1, 5), C3Point(3, 1, 5));
    CRealArray t1, t2;
    ASSERT_EQ(RC_SUCCESS, ProjIntersect(&high, ell.get(), C3Vector(0, 0, 1), t1, t2, 0));
    ExpectValues({2.0 / 3}, t1);
    ExpectValues({1.5}, t2);
    auto raised = Chain({&high});
    ASSERT_EQ(RC_SUCCESS, ProjIntersect(ell.get(), raised.get(), C3Vector(0, 0, 1), t1, t2, 0));
    ExpectValues({1.5}, t1);
    ExpectValues({2.0 / 3}, t2);
}
} // namespace
