/*
 * Checks curves defined through another curve: one seen through a transform, one with its
 * parameter mapped by a function, one offset sideways and one parametrised by length. Simple bases
 * such as segments and circles give results that can be worked by hand, and the base must outlive
 * the curve that refers to it. Status values, copies and refused input are checked along with the
 * points. The last test scales a whole drawing and expects the same tessellation.
 */
#include "orrery/kernel/DerivedCurves.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "tests/orrery/kernel/CurveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

TEST(DerivedCurvesTest, TransformedCurveShowsItsBaseThroughTheTransform)
{
    CLine line(C3Point(0, 0, 0), C3Point(1, 0, 0));
    CAffine move;
    move.SetMove(C3Point(1, 2, 3));
    // The odd start value shows that the constructor sets the status itself.
    long status = -7;
    CTransformedCurve seen(&line, &move, status);
    ASSERT_EQ(RC_SUCCESS, status);
    C3Point p, d;
    ASSERT_EQ(RC_SUCCESS, seen.Evaluate(0.0, p));
    EXPECT_EQ(C3Point(1, 2, 3), p);
    EXPECT_EQ(line.Start(), seen.Start());
    EXPECT_EQ(line.End(), seen.End());
    // Only the point can be had through the transform at this call; asking for the derivative as
    // well is refused.
    EXPECT_EQ(RC_FAILURE, seen.Evaluate(0.5, p, d));
    EXPECT_EQ(TYPE_TRANSFORMED, seen.Type());
    std::unique_ptr<CCurve> copy(seen.Clone());
    ASSERT_TRUE(copy);
    copy->Evaluate(1.0, p);
    EXPECT_EQ(C3Point(2, 2, 3), p);
    // Without a base the constructor reports bad input, and the object it leaves can still be
    // asked for a clone, which is null.
    CTransformedCurve none(nullptr, &move, status);
    EXPECT_EQ(RC_BAD_INPUT, status);
    EXPECT_EQ(nullptr, none.Clone());
}

TEST(DerivedCurvesTest, MappedCurveAppliesTheChainRule)
{
    CLine line(C3Point(0, 0, 0), C3Point(4, 2, 0));
    // The function takes 0..10 to 0..1. It is created here and not deleted here, while line stays
    // on the stack.
    CMappedCurve mapped(&line, new CLinearFunction(0, 10, 0, 1));
    EXPECT_EQ(0.0, mapped.Start());
    EXPECT_EQ(10.0, mapped.End());
    EXPECT_EQ(TYPE_MAPPED, mapped.Type());
    C3Point p, d;
    // At 5 the function gives 0.5, hence the middle of the segment. The derivative is (4, 2, 0)
    // times the function's slope 1 / 10.
    ASSERT_EQ(RC_SUCCESS, mapped.Evaluate(5.0, p, d));
    EXPECT_EQ(C3Point(2, 1, 0), p);
    EXPECT_NEAR(0.4, d.x, 1e-15);
    EXPECT_NEAR(0.2, d.y, 1e-15);
    std::unique_ptr<CCurve> copy(mapped.Clone());
    ASSERT_TRUE(copy);
    CMappedCurve assigned;
    // Both curves are destroyed at the end of the test, so the assignment must not leave them
    // freeing the same function.
    assigned = mapped;
    ASSERT_EQ(RC_SUCCESS, assigned.Evaluate(10.0, p));
    EXPECT_EQ(C3Point(4, 2, 0), p);
}

TEST(DerivedCurvesTest, OffsetCurveOfASegmentAndOfACircle)
{
    CLine line(C3Point(0, 0, 0), C3Point(1, 0, 0));
    // A positive distance goes to the left of the direction of travel, here from the x axis up to
    // y = 1.
    COffsetCurve left(&line, 1.0, nullptr);
    C3Point p, d;
    ASSERT_EQ(RC_SUCCESS, left.Evaluate(0.5, p));
    EXPECT_EQ(C3Point(0.5, 1, 0), p);
    ASSERT_EQ(RC_SUCCESS, left.Evaluate(0.5, p, d));
    EXPECT_EQ(C3Point(0.5, 1, 0), p);
    EXPECT_EQ(C3Point(1, 0, 0), d);
    EXPECT_EQ(RC_BAD_INPUT, left.ResetStart(left.End()));
    // A domain of one parameter is accepted; only a reversed one is refused.
    EXPECT_EQ(RC_SUCCESS, left.SetDomain(0.3, 0.3));
    EXPECT_EQ(RC_BAD_INPUT, left.SetDomain(0.4, 0.3));

    long status = 0;
    CEllipArc circle(C3Point(0, 0, 0), 1.0, status);
    // Left of a counter-clockwise circle is its inside, so the radius drops to 0.5 and the
    // curvature is 1 / 0.5.
    COffsetCurve inner(&circle, 0.5, nullptr);
    C3Point T;
    double k = 0, speed = 0;
    ASSERT_EQ(RC_SUCCESS, inner.Evaluate(0.3, p, T, k, &speed, nullptr));
    EXPECT_NEAR(2.0, k, 1e-12);
    EXPECT_NEAR(0.5, p.Norm(), 1e-12);
    // An offset by the whole radius shrinks to the centre: evaluation still succeeds, with no
    // speed and infinite curvature.
    COffsetCurve toCentre(&circle, 1.0, nullptr);
    ASSERT_EQ(RC_SUCCESS, toCentre.Evaluate(0.3, p, T, k, &speed, nullptr));
    EXPECT_TRUE(std::isinf(k));
    EXPECT_NEAR(0.0, speed, 1e-12);
    CRealArray seeds;
    ASSERT_EQ(RC_SUCCESS, left.Seeds(seeds, nullptr, nullptr));
    EXPECT_GT(seeds.Size(), 0);
}

TEST(DerivedCurvesTest, GenericSlotsHandOutDerivedCurves)
{
    long status = 0;
    CEllipArc ellipse(C3Point(0, 0, 0), 4.0, 2.0, 0.0, status);
    CCurve* out = nullptr;
    ASSERT_EQ(RC_SUCCESS, ellipse.Offset(0.5, out, nullptr));
    std::unique_ptr<CCurve> offset(out);
    ASSERT_TRUE(offset);
    C3Point p;
    offset->Evaluate(0.0, p);
    EXPECT_NEAR(3.5, p.Norm(), 1e-12); // inside the counter-clockwise ellipse at its major vertex

    CLine segment(C3Point(0, 0, 0), C3Point(3, 4, 0));
    // The qualified call reaches the base version even if CLine has its own. The new domain is the
    // length, 0 to 5, so 2.5 is halfway along.
    ASSERT_EQ(RC_SUCCESS, segment.CCurve::ArcLengthCopy(0.0, 1.0, out));
    std::unique_ptr<CCurve> byLength(out);
    EXPECT_NEAR(5.0, byLength->End(), 1e-12);
    byLength->Evaluate(2.5, p);
    EXPECT_NEAR(1.5, p.x, 1e-9);
    EXPECT_NEAR(2.0, p.y, 1e-9);
}

// The general tessellation of an offset circle in a drawing scaled by powers of ten (tolerance scaled with
// it): the same points at every size, each chord within the tolerance of the curve.
TEST(DerivedCurvesTest, TessellationAlikeAtEverySize)
{
    size_t count = 0;
    for (double s : {1e-4, 1.0, 1e6})
    {
        SCOPED_TRACE("size " + std::to_string(s));
        long status = 0;
        const C3Point centre(7 * s, -3 * s, 0);
        CEllipArc circle(centre, 1.0 * s, status);
        ASSERT_EQ(status, RC_SUCCESS);
        COffsetCurve ring(&circle, 0.5 * s, nullptr);
        CPoints sink;
        const double tol = 1e-3 * s;
        ASSERT_EQ(ring.Linearize(tol, nullptr, sink), RC_SUCCESS);
        // The first size sets the count that the others must match.
        if (count == 0)
            count = sink.points.size();
        EXPECT_EQ(sink.points.size(), count);
        // A chord with this sagitta is about 0.063 * s long, so some 50 go round the ring and 200
        // is a loose limit.
        EXPECT_LT(sink.points.size(), 200u);
        for (size_t i = 0; i + 1 < sink.points.size(); ++i)
        {
            // The chord's middle lies inside the ring of radius 0.5 by its sagitta, at most the tolerance.
            const C3Point mid = (sink.points[i] + sink.points[i + 1]) * 0.5 - centre;
            EXPECT_LE(0.5 * s - mid.Norm(), tol * 1.0001);
        }
    }
}
