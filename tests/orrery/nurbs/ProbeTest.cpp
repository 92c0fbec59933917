/*
 * Exercises curves built by the fixtures through their geometric queries: tessellation, extents,
 * picking, corners, offsets, ray crossings and foot points. Expected values come from shapes with
 * known answers, mainly circles and straight or zigzag control polygons. Tessellation results
 * arrive through a sink that records each point with its parameter, so they can be compared with
 * direct evaluation.
 */
#include "Fixtures.h"
#include "orrery/kernel/Line.h"

#include <gtest/gtest.h>

namespace
{
// Collects what a tessellation sends.
class CCollector : public CCache
{
public:
    int Started() override { return 0; }
    // Points and parameters are stored in step, so params[i] belongs to points[i]; the tests rely
    // on this to evaluate the curve at the same place.
    long Accept(const C3Point& p, double t) override
    {
        points.push_back(p);
        params.push_back(t);
        return RC_SUCCESS;
    }
    std::vector<C3Point> points;
    std::vector<double> params;
};
} // namespace

TEST(ProbeTest, TessellationOfDegreeOneAndOfStraightCubics)
{
    auto poly = MakeCurve(1, {0, 0, 1, 2}, 3,
                          {C3Point(0, 0, 0), C3Point(1, 1, 0), C3Point(2, 0, 0), C3Point(3, 1, 0)});
    CCollector sink;
    ASSERT_EQ(RC_SUCCESS, poly->Linearize(0.01, nullptr, sink));
    // A degree-1 curve is its own control polygon: three spans give four points, and any more
    // would be wasted.
    ASSERT_EQ(4u, sink.points.size());
    for (int i = 0; i < 4; ++i)
        ExpectNear(poly->ControlPoint(i), sink.points[static_cast<size_t>(i)], 1e-12);

    auto straight = MakeCurve(3, {0, 0, 0, 0, 1, 2}, 3,
                              {C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(2, 0, 0), C3Point(3, 0, 0),
                               C3Point(4, 0, 0), C3Point(5, 0, 0)});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(1, straight->RenderingNumber(i, 0.01));
    CCollector s2;
    ASSERT_EQ(RC_SUCCESS, straight->Linearize(0.01, nullptr, s2));
    EXPECT_EQ(4u, s2.points.size()); // one segment per span
}

TEST(ProbeTest, TessellationStaysWithinTheToleranceAndMatchesEvaluation)
{
    auto circle = Circle(10.0);
    for (double tol : {0.1, 0.01, 0.001})
    {
        CCollector sink;
        ASSERT_EQ(RC_SUCCESS, circle->Linearize(tol, nullptr, sink));
        ASSERT_GT(sink.points.size(), 8u);
        for (size_t i = 0; i < sink.points.size(); ++i)
        {
            C3Point p;
            circle->Evaluate(sink.params[i], p);
            ExpectNear(p, sink.points[i], 1e-9); // forward differences agree with evaluation
            if (i > 0)
            {
                // The chord's midpoint lies near the circle: the step count is a heuristic of the control
                // polygon, close to the tolerance without a guarantee.
                const C3Point m = (sink.points[i] + sink.points[i - 1]) * 0.5;
                // The circle is centred at the origin, so 10 minus the norm is the gap between
                // chord and arc. The factor admits 15 percent over the tolerance, for example
                // 0.0115 at 0.01.
                EXPECT_LT(10.0 - m.Norm(), tol * 1.15);
            }
        }
        // Exact equality: the last parameter must be the end itself, not a sum of steps that
        // misses it by rounding.
        EXPECT_EQ(circle->End(), sink.params.back());
    }
}

TEST(ProbeTest, ExactExtentsFindTheTangentExtremes)
{
    auto circle = Circle(3.0, C3Point(1, 2, 0));
    CExtents box;
    ASSERT_EQ(RC_SUCCESS, circle->UpdateExtents(1, 0, box, nullptr));
    // Centre (1, 2) and radius 3 give x from -2 to 4 and y from -1 to 5.
    EXPECT_NEAR(-2.0, box.MinX(), 1e-9);
    EXPECT_NEAR(4.0, box.MaxX(), 1e-9);
    EXPECT_NEAR(-1.0, box.MinY(), 1e-9);
    EXPECT_NEAR(5.0, box.MaxY(), 1e-9);
    // A circle rotated by 45 degrees: its extremes are no control points or tessellation points.
    CAffine rot;
    rot.SetRotation(M_PI / 4);
    auto rotated = Circle(3.0);
    rotated->Transform(rot);
    CExtents rbox;
    rotated->UpdateExtents(1, 0, rbox, nullptr);
    // Turning a circle about its centre leaves its box unchanged, so the expected values are still
    // plus and minus the radius.
    EXPECT_NEAR(3.0, rbox.MaxX(), 1e-9);
    EXPECT_NEAR(-3.0, rbox.MinY(), 1e-9);
    CExtents hull;
    circle->UpdateExtents(0, 0, hull, nullptr);
    EXPECT_NEAR(-2.0, hull.MinX(), 1e-12);
    CExtents along;
    ASSERT_EQ(RC_SUCCESS, rotated->UpdateDirectionExtents(C3Point(1, 1, 0), along, nullptr));
    // The extent is measured in multiples of the direction vector, which is not normalized: 3 /
    // sqrt(2) is about 2.12, and 2.12 times (1, 1, 0) has length 3, the radius.
    EXPECT_NEAR(3.0 / std::sqrt(2.0), along.MaxX(), 1e-9);
}

TEST(ProbeTest, PickBesideTheCurveBetweenTessellationPoints)
{
    auto circle = Circle(10.0);
    const double tol = 0.05;
    // Between tessellation points and 0.9 tol outside; then 1.5 tol outside.
    const double a = 0.123;
    const C3Point dir(std::cos(a), std::sin(a), 0);
    // The pick point lies 0.045 outside the arc. Chords run inside the circle, so the distance to
    // a chord is larger, and a test against chords alone could miss this hit.
    EXPECT_EQ(1, circle->HitTest(dir * (10.0 + 0.9 * tol), tol));
    EXPECT_EQ(0, circle->HitTest(dir * (10.0 + 1.5 * tol), tol));
}

TEST(ProbeTest, CornersSlicesAndOffsets)
{
    // The triple knot at 1 makes the cubic pass through (3, 0, 0), where the control polygon turns
    // from direction (1, -1) to (1, 1).
    auto corner = MakeCurve(3, {0, 0, 0, 0, 1, 1, 1}, 2,
                            {C3Point(0, 0, 0), C3Point(1, 1, 0), C3Point(2, 1, 0), C3Point(3, 0, 0),
                             C3Point(4, 1, 0), C3Point(5, 1, 0), C3Point(6, 0, 0)});
    double cusp = -1;
    EXPECT_EQ(RC_SUCCESS, corner->NextCusp(corner->Start(), cusp));
    EXPECT_EQ(1.0, cusp);
    // The search begins after the given parameter, so passing the last cusp back in ends a loop
    // over cusps instead of finding it again.
    EXPECT_EQ(RC_NO_RESULT, corner->NextCusp(1.0, cusp));
    // Same knots, but the points around (3, 1, 0) lie on a line with equal spacing: a triple knot
    // alone is no cusp, the tangent has to turn.
    auto smooth = MakeCurve(3, {0, 0, 0, 0, 1, 1, 1}, 2,
                            {C3Point(0, 0, 0), C3Point(1, 1, 0), C3Point(2, 1, 0), C3Point(3, 1, 0),
                             C3Point(4, 1, 0), C3Point(5, 1, 0), C3Point(6, 0, 0)});
    EXPECT_EQ(RC_NO_RESULT, smooth->NextCusp(smooth->Start(), cusp));

    int count = 0;
    CCurve* slice = nullptr;
    ASSERT_EQ(RC_SUCCESS, corner->NextSlice(count, slice));
    // The slice is a new curve owned by the caller. NextSlice also shortens the source, which
    // starts at 1 afterwards.
    std::unique_ptr<CCurve> first(slice);
    EXPECT_EQ(1, count);
    EXPECT_EQ(1.0, first->End());
    EXPECT_EQ(1.0, corner->Start());
    CNURBS* raw = smooth.get();
    EXPECT_EQ(RC_NO_RESULT, raw->NextSlice(count, slice));
    // Without a cusp the slice is the curve itself and not a copy. It still belongs to smooth, so
    // taking ownership here would delete it twice.
    EXPECT_EQ(raw, slice);

    auto ccw = Circle(5.0);
    // Positive offsets go inward on this circle: 6 exceeds the radius 5 and is refused and 4 fits,
    // while -6 goes outward and has no such limit.
    EXPECT_EQ(RC_OFFSET_TOO_LARGE, ccw->AdmitOffset(6.0, 1e-3, nullptr));
    EXPECT_EQ(RC_SUCCESS, ccw->AdmitOffset(-6.0, 1e-3, nullptr));
    EXPECT_EQ(RC_SUCCESS, ccw->AdmitOffset(4.0, 1e-3, nullptr));
    CNURBS empty;
    EXPECT_EQ(RC_BAD_INPUT, empty.AdmitOffset(1.0, 1e-3, nullptr));
}

TEST(ProbeTest, RayCrossingsCountedOncePerPassage)
{
    auto circle = Circle(2.0);
    const struct
    {
        const char* name;
        C3Point origin, dir;
        int crossings;
    } cases[] = {
        {"from the centre", C3Point(0, 0, 0), C3Point(1, 0.3, 0), 1},
        {"from outside through", C3Point(-5, 0.5, 0), C3Point(1, 0, 0), 2},
        {"from outside away", C3Point(-5, 0.5, 0), C3Point(-1, 0, 0), 0},
        {"through a knot point", C3Point(0, 0, 0), C3Point(0, 1, 0), 1},
        {"through the top knot point", C3Point(0, -5, 0), C3Point(0, 1, 0), 2},
    };
    for (const auto& c : cases)
    {
        CRay ray(c.origin, c.dir);
        int n = 0;
        ASSERT_EQ(RC_SUCCESS, circle->UpdateIntercepts(&ray, n)) << c.name;
        EXPECT_EQ(c.crossings, n) << c.name;
    }
    // A degree-1 curve whose vertex lies exactly on the ray.
    auto vee = MakeCurve(1, {0, 0, 1}, 2, {C3Point(-1, -1, 0), C3Point(0, 1, 0), C3Point(1, -1, 0)});
    CRay ray(C3Point(-3, 1, 0), C3Point(1, 0, 0));
    int n = 0;
    ASSERT_EQ(RC_SUCCESS, vee->UpdateIntercepts(&ray, n));
    // The ray only touches the vertex at (0, 1), so 0 and 1 are both accepted; 2 would mean that
    // each of the two segments counted it.
    EXPECT_LE(n, 1);
}

TEST(ProbeTest, SeedsAndPerpendicular)
{
    auto wavy = WavyCubic();
    CRealArray seeds;
    ASSERT_EQ(RC_SUCCESS, wavy->Seeds(seeds, nullptr, nullptr));
    EXPECT_EQ(9, seeds.Size()); // three per span
    // The seeds are the quarter points of each span, so for unit spans from 0 to 3 the first is
    // 0.25 and the last 2.75.
    EXPECT_DOUBLE_EQ(0.25, seeds[0]);
    EXPECT_DOUBLE_EQ(2.75, seeds[8]);
    auto circle = Circle(2.0);
    C3Point foot;
    double t = 0;
    // The opposite point of the circle is perpendicular to (5, 5) as well; the second point, near
    // (1.41, 1.41), selects the foot on its own side.
    ASSERT_EQ(RC_SUCCESS, circle->PerpendicularThru(C3Point(5, 5, 0), C3Point(1.5, 1.5, 0), foot, t));
    ExpectNear(C3Point(std::sqrt(2.0), std::sqrt(2.0), 0), foot, 1e-5);
}

TEST(ProbeTest, FootPointOnALongCurveUsesTheTessellation)
{
    std::vector<C3Point> pts;
    std::vector<double> knots = {0, 0, 0, 0};
    for (int i = 0; i < 30; ++i)
        pts.push_back(C3Point(i, (i % 2) ? 1.0 : -1.0, 0));
    // Four zeros and 26 interior knots match the 30 points; with the end at 27 the curve has 27
    // unit spans.
    for (int i = 1; i <= 26; ++i)
        knots.push_back(i);
    auto c = MakeCurve(3, knots, 27, pts);
    C3Point foot;
    double t = 0, dist = 0;
    // The zigzag gives the distance several local minima along the curve, so a foot search depends
    // on a good starting parameter.
    ASSERT_EQ(RC_SUCCESS, c->PullBack(C3Point(14.3, 5, 0), foot, t, dist, 1e-9, 1e300));
    C3Point on, d;
    c->Evaluate(t, on, d);
    ExpectNear(on, foot, 1e-9);
    EXPECT_NEAR(0.0, (foot - C3Point(14.3, 5, 0)) * d, 1e-6); // a true foot: perpendicular
    EXPECT_NEAR(dist, foot.DistanceTo(C3Point(14.3, 5, 0)), 1e-9);
}
