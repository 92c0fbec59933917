/*
 * Checks segments, gaps, rays and unbounded lines as curves: measuring, foot points, merging,
 * restriction, reversal, crossing counts, linearisation, projection and storage, with a few tests
 * of planes. Many tests are tables whose rows name a case and give the expected return code beside
 * the expected geometry. Small recording sinks stand in for the receivers of points and stored
 * curves, so a test can see which call a curve made. Several tests repeat the same figure at
 * scales from 1e-4 to 1e6, to catch tolerances that do not scale with the drawing.
 */
#include "orrery/kernel/Line.h"
#include "orrery/kernel/Plane.h"
#include "tests/orrery/kernel/CurveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Serves as the open end of a ray's domain and, in foot-point searches, as an excluded parameter
// that matches no foot.
const double kInf = std::numeric_limits<double>::infinity();

// Keeps the moves without drawing apart from the points.
class CPointsAndSkips : public CPoints
{
public:
    using CPoints::CPoints;
    long SkipTo(const C3Point& p) override
    {
        skips.push_back(p);
        return 0;
    }
    std::vector<C3Point> skips;
};

// Each override returns its own number, so the value passed back by Persist or InitiatePath shows
// which of them was reached.
class CKinds : public CStorage
{
public:
    long AcceptLine(const CLine*) override { return 10; }
    long AcceptUnboundedLine(const CLine*) override { return 12; }
    long AcceptGap(const CGap*) override { return 17; }
    long InitiateCurve(const CCurve*) override { return 21; }
};
} // namespace

TEST(LineTest, SegmentMeasures)
{
    CLine seg(C3Point(0, 0, 0), C3Point(3, 4, 0));
    double L = 0;
    ASSERT_EQ(seg.Length(L), 0);
    EXPECT_EQ(L, 5.0);
    EXPECT_EQ(seg.Direction(), C3Point(0.6, 0.8, 0));
    double t = 0;
    C3Point P;
    // Half of the length 5 is 2.5, so t is 0.5. The next two calls show that lengths at either
    // end, 0 and 5, are refused: the point must lie strictly inside.
    ASSERT_EQ(seg.FindPointByLength(2.5, t, P), 0);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(P, C3Point(1.5, 2, 0));
    EXPECT_EQ(seg.FindPointByLength(5, t, P), RC_FAILURE);
    EXPECT_EQ(seg.FindPointByLength(0, t, P), RC_FAILURE);
    // With coincident ends, Direction falls back to the x axis while Evaluate reports the missing
    // derivative; callers that need to know must use the latter.
    EXPECT_EQ(CLine(C3Point(1, 1, 1), C3Point(1, 1, 1)).Direction(), C3Point(1, 0, 0));
    C3Point T;
    double k = 1;
    EXPECT_EQ(CLine(C3Point(1, 1, 1), C3Point(1, 1, 1)).Evaluate(0.5, P, T, k, nullptr), RC_ZERO_DERIVATIVE);
    EXPECT_EQ(seg.Evaluate(0.5, P, T, k, nullptr), 0);
    EXPECT_EQ(k, 0.0);
    double area = 1;
    // The integral is added to the value passed in, so the 1 must survive.
    seg.UpdateAreaIntegral(area, nullptr);
    EXPECT_EQ(area, 1.0); // a segment through the origin sweeps no area
    EXPECT_TRUE(CLine(C3Point(0, 0, 0), C3Point(1e-10, 0, 0)).Degenerate());
    EXPECT_TRUE(CLine(C3Point(0, 0, 0), C3Point(1e-7, 0, 0)).IsDegenerated());
    double len = 0;
    // (0.6 - 0.2) * 5 = 2.
    ASSERT_EQ(seg.GetLength(0.2, 0.6, len), 0);
    EXPECT_NEAR(len, 2.0, 1e-15);
}

TEST(LineTest, FootPointsAndPicks)
{
    const CLine seg(C3Point(0, 0, 0), C3Point(4, 0, 0));
    // except is a parameter at which a foot must not be reported, such as 0.25 for the foot at (1,
    // 0, 0). The last three fields matter only when rc is 0.
    struct Case
    {
        const char* name;
        C3Point p;
        double except;
        long rc;
        C3Point foot;
        double t, dist;
    };
    const Case cases[] = {
        {"inside", C3Point(1, 5, 0), kInf, 0, C3Point(1, 0, 0), 0.25, 5},
        {"beyond the end", C3Point(6, 1, 0), kInf, RC_NO_RESULT, C3Point(), 0, 0},
        {"excluded", C3Point(1, 5, 0), 0.25, RC_NO_RESULT, C3Point(), 0, 0},
        {"near the end", C3Point(4 + 1e-12, 3, 0), kInf, 0, C3Point(4, 0, 0), 1, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        C3Point foot;
        double t = -1, dist = -1;
        EXPECT_EQ(seg.PullBack(c.p, foot, t, dist, 1e-9, c.except), c.rc);
        if (c.rc == 0)
        {
            EXPECT_EQ(foot, c.foot);
            EXPECT_NEAR(t, c.t, 1e-12);
            EXPECT_NEAR(dist, c.dist, 1e-12);
        }
    }
    C3Point q;
    double t = 0, dist = 0;
    // The same point made PullBack fail; NearestPoint settles for the closest end instead.
    ASSERT_EQ(seg.NearestPoint(C3Point(6, 1, 0), q, t, dist, 0), 0);
    EXPECT_EQ(q, C3Point(4, 0, 0));
    EXPECT_EQ(t, 1.0);
    CLine copy(seg);
    EXPECT_TRUE(copy.HitTest(C3Point(2, 0.05, 0), 0.1));
    EXPECT_FALSE(copy.HitTest(C3Point(2, 0.5, 0), 0.1));
    // Seen along (0, 1, 1) the point (2, 1, 1) lies on the segment's line of sight, (2, 1, -1) does not.
    EXPECT_TRUE(copy.HitTest(C3Point(2, 1, 1), C3Vector(0, 1, 1), 1e-6, t));
    // Moving (2, 1, 1) back by (0, 1, 1) reaches (2, 0, 0), and 2 / 4 = 0.5.
    EXPECT_NEAR(t, 0.5, 1e-12);
    EXPECT_FALSE(copy.HitTest(C3Point(2, 1, -1), C3Vector(0, 1, 1), 1e-6, t));
    CGap gap(C3Point(0, 0, 0), C3Point(4, 0, 0));
    C3Point foot;
    // The foot would fall at (1, 0, 0), inside the gap, yet a gap offers no foot points.
    EXPECT_EQ(gap.PullBack(C3Point(1, 1, 0), foot, t, dist, 1e-9, kInf), RC_NO_RESULT);

    const CRay ray(C3Point(0, 0, 0), C3Point(1, 0, 0));
    C3Point perp;
    EXPECT_EQ(ray.PerpendicularThru(C3Point(3, 2, 0), C3Point(), perp, t), 0);
    EXPECT_EQ(perp, C3Point(3, 0, 0));
    // The foot would be at x = -3, behind the ray's origin.
    EXPECT_EQ(ray.PerpendicularThru(C3Point(-3, 2, 0), C3Point(), perp, t), RC_NO_RESULT);
}

TEST(LineTest, Coalescing)
{
    // a and b are the ends of the second piece, which starts where the first one stops. end is the
    // first piece's end afterwards, unchanged if the merge is refused.
    struct Case
    {
        const char* name;
        C3Point a, b;
        int merged;
        C3Point end;
    };
    const Case cases[] = {
        {"continues", C3Point(1, 0, 0), C3Point(3, 0, 0), 1, C3Point(3, 0, 0)},
        {"turns back", C3Point(1, 0, 0), C3Point(0.5, 0, 0), 0, C3Point(1, 0, 0)},
        {"bends", C3Point(1, 0, 0), C3Point(2, 1, 0), 0, C3Point(1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLine first(C3Point(0, 0, 0), C3Point(1, 0, 0));
        CLine next(c.a, c.b);
        EXPECT_EQ(first.CoalescedWith(&next), c.merged);
        EXPECT_EQ(first.EndPoint(), c.end);
        // Gaps merge with gaps by the same rule as segments with segments.
        CGap g1(C3Point(0, 0, 0), C3Point(1, 0, 0));
        CGap g2(c.a, c.b);
        EXPECT_EQ(g1.CoalescedWith(&g2), c.merged);
        EXPECT_EQ(g1.EndPoint(), c.end);
    }
    CGap gap(C3Point(0, 0, 0), C3Point(1, 0, 0));
    CLine seg(C3Point(1, 0, 0), C3Point(2, 0, 0));
    // The pieces line up and point the same way, but a gap and a segment must stay apart,
    // whichever is asked.
    EXPECT_EQ(gap.CoalescedWith(&seg), 0);
    EXPECT_EQ(seg.CoalescedWith(&gap), 0);
}

TEST(LineTest, RaysAndUnboundedLines)
{
    CRay ray(C3Point(1, 1, 0), C3Point(2, 0, 0));
    C3Point P;
    EXPECT_EQ(ray.Evaluate(kInf, P), RC_BAD_INPUT);
    C3Point a(9, 9, 9), b(9, 9, 9);
    // The finite end is still written; only b, which has no value, keeps its old content.
    EXPECT_EQ(ray.GetEnds(a, b), RC_NO_RESULT);
    EXPECT_EQ(a, C3Point(1, 1, 0));
    EXPECT_EQ(b, C3Point(9, 9, 9));
    EXPECT_FALSE(ray.Bounded());
    EXPECT_EQ(ray.GetEndPoint(P), RC_NO_RESULT);
    double L = 0;
    EXPECT_EQ(ray.Length(L), RC_FAILURE);
    double t = -1e-10;
    // A parameter within the tolerance before the start is moved to exactly 0.
    EXPECT_TRUE(ray.PullIntoDomain(t, 1e-9));
    EXPECT_EQ(t, 0.0);
    CExtents box;
    ray.GetExtents();
    ray.UpdateExtents(1, 0, box, nullptr);
    EXPECT_EQ(box.MaxX(), kInf);
    EXPECT_EQ(box.MaxY(), 1.0); // no NaN from a zero component
    EXPECT_EQ(box.MinY(), 1.0);
    CCurve* out = nullptr;
    // A ray has to stay open at its far end, so a finite upper limit is refused.
    EXPECT_EQ(ray.ReplaceWithRestriction(0.5, 2.0, out), RC_FAILURE);
    EXPECT_EQ(out, nullptr);
    // The ray is changed in place and handed back as out, so out must not be deleted separately.
    // The new origin is 1 + 0.5 * 2 = 2 in x.
    ASSERT_EQ(ray.ReplaceWithRestriction(0.5, kInf, out), 0);
    EXPECT_EQ(out, &ray);
    EXPECT_EQ(ray.Origin(), C3Point(2, 1, 0));

    CUnboundedLine line(C3Point(0, 0, 0), C3Point(1, 2, 0));
    ASSERT_EQ(line.SetDomain(1, 4), 0);
    C3Point s0, e0, s1, e1;
    line.GetStartPoint(s0);
    line.GetEndPoint(e0);
    // Reversal turns the direction round and also negates and swaps the limits, [1, 4] to [-4,
    // -1], so that the same points are covered backwards.
    ASSERT_EQ(line.Reverse(), 0);
    EXPECT_EQ(line.Start(), -4.0);
    EXPECT_EQ(line.End(), -1.0);
    line.GetStartPoint(s1);
    line.GetEndPoint(e1);
    EXPECT_EQ(s1, e0);
    EXPECT_EQ(e1, s0);
    EXPECT_EQ(line.SetDomain(2, 2), RC_FAILURE);
    // The domain is now [-4, -1], so a start of 0 would lie past the end.
    EXPECT_EQ(line.ResetStart(0), RC_FAILURE);
    line.Length(L);
    // The direction (1, 2, 0) is not a unit vector: the parameter span of 3 is multiplied by its
    // length, the root of 5.
    EXPECT_NEAR(L, 3 * std::sqrt(5.0), 1e-12);
    CUnboundedLine infinite(C3Point(0, 0, 0), C3Point(1, 0, 0));
    EXPECT_EQ(infinite.Length(L), RC_NO_RESULT);
    EXPECT_EQ(L, kInf);
    CKinds kinds;
    // What is stored depends on the domain: without limits the line goes to AcceptUnboundedLine,
    // with limits to AcceptLine.
    EXPECT_EQ(infinite.Persist(&kinds), 12);
    EXPECT_EQ(line.Persist(&kinds), 10);
    // A line without ends has no point to start a path from, so the sink is not called and 0 comes
    // back.
    EXPECT_EQ(infinite.InitiatePath(&kinds), 0);
    EXPECT_EQ(line.InitiatePath(&kinds), 21);
    EXPECT_EQ(CGap().Persist(&kinds), 17);
    EXPECT_EQ(CLine().Persist(&kinds), 10);
    EXPECT_EQ(ray.Persist(&kinds), RC_FAILURE);
}

TEST(LineTest, RayCrossingsAndLineIntersections)
{
    CRay ray(C3Point(0, 0, 0), C3Point(1, 0, 0));
    // rc 0 with no crossings means a clear miss. RC_NO_RESULT means this ray cannot decide,
    // because it meets an end or runs parallel, and the count is left alone.
    struct Case
    {
        const char* name;
        C3Point a, b;
        long rc;
        int crossings;
    };
    const Case cases[] = {
        {"crossing", C3Point(2, -1, 0), C3Point(2, 1, 0), 0, 1},
        {"at an end", C3Point(2, 0, 0), C3Point(2, 1, 0), RC_NO_RESULT, 0},
        {"behind the ray", C3Point(-2, -1, 0), C3Point(-2, 1, 0), 0, 0},
        {"parallel", C3Point(0, 1, 0), C3Point(5, 1, 0), RC_NO_RESULT, 0},
        {"missed", C3Point(2, 1, 0), C3Point(2, 3, 0), 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLine seg(c.a, c.b);
        int crossings = 0;
        EXPECT_EQ(seg.UpdateIntercepts(&ray, crossings), c.rc);
        EXPECT_EQ(crossings, c.crossings);
    }
    C3Point out(9, 9, 9);
    // Each line is given as a point and a direction: from (1, -1, 0) along y the x axis is met at
    // (1, 0, 0). Parallel lines leave out untouched.
    ASSERT_EQ(IntersectLines(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(1, -1, 0), C3Point(0, 1, 0), out),
              0);
    EXPECT_EQ(out, C3Point(1, 0, 0));
    out = C3Point(9, 9, 9);
    EXPECT_EQ(IntersectLines(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(0, 1, 0), C3Point(2, 0, 0), out),
              RC_NO_RESULT);
    EXPECT_EQ(out, C3Point(9, 9, 9));
}

// A ray crossing short segments at a shallow angle, in a drawing scaled by powers of ten (the ray's origin
// moved with it, its direction a unit vector): counted alike at every size, and a segment parallel to the
// ray within 1e-9 of the sine between them is still a retry.
TEST(LineTest, RayCrossingsAlikeAtEverySize)
{
    for (double s : {1e-4, 1.0, 1e6})
    {
        SCOPED_TRACE("size " + std::to_string(s));
        const C3Point origin(7 * s, -3 * s, 0);
        CRay ray(origin, C3Point(1, 0, 0));
        struct Case
        {
            const char* name;
            // along and length are in units of s; angle is in radians against the ray.
            double along, angle, length;
            long rc;
            int crossings;
        };
        const Case cases[] = {
            {"shallow crossing", 0.5, 1e-4, 1e-3, 0, 1},
            {"steep short crossing", 0.5, 1.0, 1e-6, 0, 1},
            {"shallow crossing behind", -0.5, 1e-4, 1e-3, 0, 0},
            {"parallel within 1e-9", 0.5, 1e-10, 1e-3, RC_NO_RESULT, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const C3Point mid = origin + C3Point(c.along * s, 0, 0);
            // The segment is centred on mid, which lies on the ray's line, so it crosses there at
            // the given angle. In the shallow case the ends are only about 5e-8 * s off the ray.
            const C3Point half = C3Point(std::cos(c.angle), std::sin(c.angle), 0) * (0.5 * c.length * s);
            CLine seg(mid - half, mid + half);
            int crossings = 0;
            EXPECT_EQ(seg.UpdateIntercepts(&ray, crossings), c.rc);
            EXPECT_EQ(crossings, c.crossings);
        }
    }
}

// A short segment, and a ray with a short direction, extended to a point further along, in a drawing
// scaled by powers of ten: extended alike at every size.
TEST(LineTest, ShortLinesExtendAtEverySize)
{
    for (double s : {1e-4, 1.0, 1e6})
    {
        SCOPED_TRACE("size " + std::to_string(s));
        // far is three segment lengths from a, so the end has to move by two.
        const C3Point a(7 * s, -3 * s, 0), b = a + C3Point(1e-3 * s, 0, 0), far = a + C3Point(3e-3 * s, 0, 0);
        CLine seg(a, b);
        int side = -1;
        ASSERT_EQ(seg.ExtendTo(far, side), 1);
        // side tells which end moved: 0 for the end, 1 for the start. The -1 set beforehand shows
        // that it was written.
        EXPECT_EQ(side, 0);
        EXPECT_NEAR(seg.EndPoint().DistanceTo(far), 0.0, 1e-12 * s);
        CRay ray(a, C3Point(1e-3 * s, 0, 0));
        side = -1;
        // The target lies behind the origin, so it is the origin that moves back to it.
        ASSERT_EQ(ray.ExtendTo(a - C3Point(2e-3 * s, 0, 0), side), 1);
        EXPECT_EQ(side, 1);
        EXPECT_NEAR(ray.Origin().DistanceTo(a - C3Point(2e-3 * s, 0, 0)), 0.0, 1e-12 * s);
    }
}

TEST(LineTest, LinearisationAndSlices)
{
    const CLine seg(C3Point(0, 0, 0), C3Point(2, 0, 0));
    CPointsAndSkips fresh;
    ASSERT_EQ(seg.Linearize(0.1, nullptr, fresh), 0);
    ASSERT_EQ(fresh.points.size(), 2u);
    EXPECT_EQ(fresh.params[1], 1.0);
    // A sink built with 1 receives only the far end: parameter 0.75 of length 2 gives x = 1.5.
    CPointsAndSkips part(1);
    ASSERT_EQ(seg.LinearizePart(0.25, 0.75, 0.1, nullptr, part), 0);
    ASSERT_EQ(part.points.size(), 1u);
    EXPECT_EQ(part.points[0], C3Point(1.5, 0, 0));

    CPointsAndSkips gapSink;
    // The start arrives as a point and the end as a move without drawing, so the sink can leave
    // the gap open.
    CGap(C3Point(0, 0, 0), C3Point(1, 1, 0)).Linearize(0.1, nullptr, gapSink);
    EXPECT_EQ(gapSink.points.size(), 1u);
    ASSERT_EQ(gapSink.skips.size(), 1u);
    EXPECT_EQ(gapSink.skips[0], C3Point(1, 1, 0));

    CPointsAndSkips raySink;
    CRay(C3Point(0, 0, 0), C3Point(1, 0, 0)).Linearize(0.1, nullptr, raySink);
    // An infinite ray is cut off at 32767 to give a drawable end.
    ASSERT_EQ(raySink.points.size(), 2u);
    EXPECT_EQ(raySink.points[1], C3Point(32767, 0, 0));
    // Unlike the bounded part above, an unbounded line sends both points even to a sink built with
    // 1.
    CPointsAndSkips lineSink(1);
    CUnboundedLine(C3Point(0, 0, 0), C3Point(0, 1, 0)).Linearize(0.1, nullptr, lineSink);
    ASSERT_EQ(lineSink.points.size(), 2u);
    EXPECT_EQ(lineSink.points[0], C3Point(0, 32767, 0));
    EXPECT_EQ(lineSink.points[1], C3Point(0, -32767, 0)); // x, along which it does not move, caps the factor

    // The segment has to be on the heap because NextSlice deletes it; using pSeg after the call
    // would be an error. The slice it hands out belongs to the caller.
    CLine* pSeg = new CLine(C3Point(1, 1, 0), C3Point(3, 1, 0));
    int index = 0;
    CCurve* slice = nullptr;
    EXPECT_EQ(pSeg->NextSlice(index, slice), RC_NO_RESULT); // the segment is gone now
    std::unique_ptr<CCurve> owned(slice);
    ASSERT_NE(slice, nullptr);
    // The slice is an unbounded line restricted to [0, 1], which covers the same points as the
    // segment did.
    EXPECT_EQ(slice->Type(), TYPE_UNBOUNDED_LINE);
    EXPECT_EQ(slice->Start(), 0.0);
    EXPECT_EQ(slice->End(), 1.0);
    C3Point e;
    slice->GetEndPoint(e);
    EXPECT_EQ(e, C3Point(3, 1, 0));
    EXPECT_EQ(index, 1);
}

TEST(LineTest, EditingAndProjection)
{
    CLine seg(C3Point(0, 0, 0), C3Point(4, 0, 0));
    CCurve* out = nullptr;
    // A reversed range must leave the segment whole, since the next call counts from the original
    // length: 0.25 * 4 = 1 and 0.75 * 4 = 3.
    EXPECT_EQ(seg.ReplaceWithRestriction(0.75, 0.25, out), RC_BAD_INPUT);
    ASSERT_EQ(seg.ReplaceWithRestriction(0.25, 0.75, out), 0);
    EXPECT_EQ(seg.StartPoint(), C3Point(1, 0, 0));
    EXPECT_EQ(seg.EndPoint(), C3Point(3, 0, 0));

    CCurve* off = nullptr;
    // A positive distance goes to the left of the direction of travel, here towards +y.
    ASSERT_EQ(seg.Offset(2, off, nullptr), 0);
    std::unique_ptr<CCurve> owned(off);
    C3Point s;
    off->GetStartPoint(s);
    EXPECT_EQ(s, C3Point(1, 2, 0));
    // On failure off is set to null. The earlier curve is already held by owned, so it isn't lost.
    EXPECT_EQ(CLine(C3Point(1, 1, 1), C3Point(1, 1, 1)).Offset(2, off, nullptr), RC_ZERO_DERIVATIVE);
    EXPECT_EQ(off, nullptr);

    int side = -1;
    // The target is off the line; its foot (5, 0, 0) becomes the new end.
    EXPECT_TRUE(seg.ExtendTo(C3Point(5, 1, 0), side));
    EXPECT_EQ(side, 0);
    EXPECT_EQ(seg.EndPoint(), C3Point(5, 0, 0));
    // Here the extension comes as a separate piece that the caller owns, running from the foot at
    // x = -1 up to the segment's start at x = 1. A foot that already lies on the segment gives
    // null.
    std::unique_ptr<CLine> piece(seg.GetExtensionCurve(C3Point(-1, 3, 0), nullptr));
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->StartPoint(), C3Point(-1, 0, 0));
    EXPECT_EQ(piece->EndPoint(), C3Point(1, 0, 0));
    EXPECT_EQ(seg.GetExtensionCurve(C3Point(2, 3, 0), nullptr), nullptr);

    EXPECT_TRUE(CLine(C3Point(0, 2, 0), C3Point(5, 2, 0)).HorizontalBorder(0, 0));
    EXPECT_TRUE(CLine(C3Point(7, 0, 0), C3Point(7, 5, 0)).HorizontalBorder(0, 7));
    EXPECT_FALSE(CLine(C3Point(7, 0, 0), C3Point(7, 5, 0)).HorizontalBorder(1, 7));

    const CLine lifted(C3Point(1, 2, 3), C3Point(4, 5, 6));
    // On the ZX plane z becomes the first coordinate and x the second, so (1, 2, 3) turns into (3,
    // 1, 0). A zero vector asks for projection square to the plane.
    std::unique_ptr<CCurve> zx(lifted.ProjectTo(CPlane(PLANE_ZX), C3Vector(0, 0, 0), true));
    ASSERT_TRUE(zx);
    EXPECT_TRUE(zx->Is2DCurve());
    zx->GetStartPoint(s);
    EXPECT_EQ(s, C3Point(3, 1, 0));
    std::unique_ptr<CCurve> down(lifted.ProjectTo(CPlane(), C3Vector(0, 0, -1), false));
    down->GetEndPoint(s);
    EXPECT_EQ(s, C3Point(4, 5, 0));
    std::unique_ptr<CCurve> rayShadow(
        CRay(C3Point(1, 2, 3), C3Point(0, 1, 1)).ProjectTo(CPlane(), C3Vector(0, 0, 0), false));
    ASSERT_TRUE(rayShadow);
    EXPECT_EQ(rayShadow->Type(), TYPE_RAY);
    EXPECT_EQ(static_cast<CRay*>(rayShadow.get())->Direction(), C3Point(0, 1, 0));

    CAffine move;
    move.SetMove(C3Point(1, 1, 1));
    CLine moved(C3Point(0, 0, 0), C3Point(1, 0, 0));
    ASSERT_EQ(moved.Transform(move), 0);
    EXPECT_EQ(moved.EndPoint(), C3Point(2, 1, 1));
    CRay movedRay(C3Point(0, 0, 0), C3Point(1, 0, 0));
    // The move shifts points but must not alter a direction.
    movedRay.Transform(move);
    EXPECT_EQ(movedRay.Direction(), C3Point(1, 0, 0));
}

TEST(PlaneTest, RayHitsAndCommonLines)
{
    const CPlane xy;
    // The plane is hit whichever way the ray points, and the distance is positive both times: the
    // ray counts as a whole line here.
    for (const C3Point dir : {C3Point(0, 0, -1), C3Point(0, 0, 1)})
    {
        double distance = 0;
        EXPECT_EQ(xy.HitTest(CRay(C3Point(0, 0, 5), dir), distance), 1);
        EXPECT_NEAR(distance, 5.0, 1e-12);
    }
    double distance = -1;
    EXPECT_EQ(xy.HitTest(CRay(C3Point(0, 0, 5), C3Point(1, 0, 0)), distance), 0);

    const CPlane z1(C3Point(0, 0, 1), C3Vector(0, 0, 1), nullptr);
    const CPlane x2(C3Point(2, 0, 0), C3Vector(1, 0, 0), nullptr);
    // The planes z = 1 and x = 2 share the points (2, y, 1), so the line runs along y. The caller
    // owns it; parallel planes, even with opposite normals, give null.
    std::unique_ptr<CLine> line(z1.IntersectWith(x2));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Type(), TYPE_UNBOUNDED_LINE);
    EXPECT_EQ(line->Origin(), C3Point(2, 0, 1));
    EXPECT_EQ(line->Direction(), C3Point(0, 1, 0));
    EXPECT_EQ(z1.IntersectWith(CPlane(C3Vector(0, 0, -1))), nullptr);
}

// A ray's parameter counts lengths of its direction: a foot a little along it stays where it is, however
// small the drawing, and only a foot just before its origin is pulled onto it.
TEST(LineTest, RayFootNextToItsOriginStaysWhereItIs)
{
    // The direction has length 1, as 0.36 + 0.64 = 1, so the parameter t equals the distance from
    // the origin.
    const CRay ray(C3Point(-1e-3, 3e-5, 0), C3Point(0.6, 0.8, 0));
    struct Case
    {
        double along;
        long rc;
        double t;
    } cases[] = {
        {1.9e-10, RC_SUCCESS, 1.9e-10}, {1e-13, RC_SUCCESS, 1e-13}, {2.5, RC_SUCCESS, 2.5},
        {-5e-10, RC_SUCCESS, 0.0},      {-1e-3, RC_NO_RESULT, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.along);
        // A point beside the ray, whose foot lies c.along from its origin.
        const C3Point p = C3Point(-1e-3, 3e-5, 0) + C3Point(0.6, 0.8, 0) * c.along + C3Point(-0.8, 0.6, 0) * 1e-7;
        C3Point foot;
        double t = -1.0, dist = -1.0;
        // The tolerance of 1e-9 applies only before the origin: -5e-10 is pulled to 0 and -1e-3 is
        // refused, while 1e-13 must not be rounded to 0.
        ASSERT_EQ(ray.PullBack(p, foot, t, dist, 1e-9, 1e300), c.rc);
        if (c.rc == RC_SUCCESS)
        {
            EXPECT_NEAR(t, c.t, 1e-15);
            // When the foot was pulled to the origin, the distance also includes the step along
            // the ray: for -5e-10 that adds about 1.25e-12 to 1e-7, which the 1e-15 tolerance can
            // see.
            EXPECT_NEAR(dist, std::hypot(1e-7, c.t == 0.0 ? c.along : 0.0), 1e-15);
        }
    }
}
