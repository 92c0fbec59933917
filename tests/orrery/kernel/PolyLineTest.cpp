/*
 * Checks CPolyLine first on small figures worked out by hand, then on seeded random data with
 * Boost.Geometry as an independent peer. A polyline's parameter is the vertex index plus the
 * fraction along the next piece, and evaluation, length, trimming and foot points are all tested
 * in those terms. The random tests build the same figure in both libraries and compare
 * containment, length, line intersections and thinning. Inputs on which the two may rightly differ
 * are skipped, and minimum counts in the containment and intersection tests make sure that enough
 * cases remain.
 */
#include "orrery/kernel/PolyLine.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, true>; // counter-clockwise, closed
using BLine = bg::model::linestring<BPoint>;

namespace
{
CPolyLine Make(std::initializer_list<C3Point> pts)
{
    CPolyLine p;
    for (const C3Point& q : pts)
        p.Add(q);
    return p;
}

void ExpectPoint(const C3Point& p, double x, double y, double z = 0.0, double tol = 1e-12)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}
} // namespace

TEST(PolyLineTest, EvaluationAndLengths)
{
    // Two pieces of length 2 with a corner at parameter 1, so one unit of parameter is two units
    // of length.
    const CPolyLine p = Make({C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(2, 2, 0)});
    EXPECT_EQ(p.End(), 2.0);
    C3Point P;
    p.Evaluate(1.5, P);
    ExpectPoint(P, 2, 1);
    // A parameter below 0 extends the first piece backwards: -0.5 * (2, 0) gives (-1, 0).
    p.Evaluate(-0.5, P);
    ExpectPoint(P, -1, 0);
    double L = 0;
    ASSERT_EQ(p.Length(L), 0);
    EXPECT_NEAR(L, 4.0, 1e-14);
    struct Case
    {
        double len;
        long rc;
        double t;
    };
    // Length 3 uses up the first piece and half of the second, giving 1.5. Length 2 falls exactly
    // on the corner, and lengths below 0 or above the total of 4 fail.
    for (const Case& c : {Case{3, 0, 1.5}, Case{2, 0, 1}, Case{4, 0, 2}, Case{0, 0, 0},
                          Case{4.5, RC_FAILURE, 0}, Case{-1, RC_FAILURE, 0}})
    {
        SCOPED_TRACE(c.len);
        double t = -1;
        EXPECT_EQ(p.FindPointByLength(c.len, t, P), c.rc);
        if (c.rc == 0)
        {
            EXPECT_NEAR(t, c.t, 1e-12);
        }
    }
    // L receives the parameter here, which overwrites the total length it held.
    p.FindPointByLength(2, L, P);
    ExpectPoint(P, 2, 0);
    double len = 0;
    // The range spans the corner, so half of each piece is added: 1 + 1 = 2. The next range stays
    // inside one piece.
    ASSERT_EQ(p.GetLength(0.5, 1.5, len), 0);
    EXPECT_NEAR(len, 2.0, 1e-14);
    ASSERT_EQ(p.GetLength(0.25, 0.75, len), 0);
    EXPECT_NEAR(len, 1.0, 1e-14);
    CSpeed speed(&p);
    double integral = 0;
    // The speed is 2 on both pieces, so the integral over [0, 2] must equal the total length.
    ASSERT_EQ(p.Integrate(speed, 0, 2, integral), 0);
    EXPECT_NEAR(integral, 4.0, 1e-14);
    double cusp = 0;
    EXPECT_EQ(const_cast<CPolyLine&>(p).NextCusp(0.2, cusp), 0);
    EXPECT_EQ(cusp, 1.0);
    // With no corner left after 1.2 the call reports no result but still sets cusp to the end
    // parameter.
    EXPECT_EQ(const_cast<CPolyLine&>(p).NextCusp(1.2, cusp), RC_NO_RESULT);
    EXPECT_EQ(cusp, 2.0);
    EXPECT_EQ(p.Complexity(), 3);
    EXPECT_EQ(p.Type(), TYPE_POLYLINE);
    EXPECT_EQ(p.PackingSize(), 4);
}

TEST(PolyLineTest, Trimming)
{
    CPolyLine end = Make({C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(2, 2, 0)});
    // The cut falls inside the last piece, so the vertex count stays at 3 and only the end point
    // moves.
    ASSERT_EQ(end.ResetEnd(1.5), 0);
    ASSERT_EQ(end.Size(), 3);
    ExpectPoint(end[2], 2, 1);
    CPolyLine start = Make({C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(2, 2, 0)});
    ASSERT_EQ(start.ResetStart(0.5), 0);
    ASSERT_EQ(start.Size(), 3);
    ExpectPoint(start[0], 1, 0);
    CPolyLine late = Make({C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(2, 2, 0)});
    // The cut lies beyond the corner, so the whole first piece goes and two vertices remain.
    late.ResetStart(1.5);
    ASSERT_EQ(late.Size(), 2);
    ExpectPoint(late[0], 2, 1);
    CPolyLine early = Make({C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(2, 2, 0)});
    early.ResetEnd(0.5);
    ASSERT_EQ(early.Size(), 2);
    ExpectPoint(early[1], 1, 0);
}

TEST(PolyLineTest, FootPoints)
{
    const CPolyLine p = Make({C3Point(0, 0, 0), C3Point(2, 0, 0), C3Point(2, 2, 0)});
    C3Point foot;
    double t = 0, dist = 0;
    // Both pieces are at distance 1, with feet at parameters 0.5 and 1.5, so only the distance is
    // checked for this tie.
    ASSERT_EQ(p.PullBack(C3Point(1, 1, 0), foot, t, dist, 1e-9, 1e300), 0);
    EXPECT_NEAR(dist, 1.0, 1e-15);
    ASSERT_EQ(p.PullBack(C3Point(3, -1, 0), foot, t, dist, 1e-9, 1e300), 0);
    ExpectPoint(foot, 2, 0); // the corner, which no piece's interior reaches
    EXPECT_EQ(t, 1.0);
    // The last argument is a parameter to exclude; the 1e300 passed in the other calls matches no
    // foot and so excludes nothing.
    ASSERT_EQ(p.PullBack(C3Point(1, 1, 0), foot, t, dist, 1e-9, 0.5), 0);
    EXPECT_NEAR(t, 1.5, 1e-15); // the nearest foot excluded, the other piece answers
}

TEST(PolyLineTest, PointInsideWorkedExamples)
{
    // A ring is closed by repeating its first point at the end.
    const CPolyLine square =
        Make({C3Point(0, 0, 0), C3Point(4, 0, 0), C3Point(4, 4, 0), C3Point(0, 4, 0), C3Point(0, 0, 0)});
    const CPolyLine diamond =
        Make({C3Point(2, 0, 0), C3Point(4, 2, 0), C3Point(2, 4, 0), C3Point(0, 2, 0), C3Point(2, 0, 0)});
    struct Case
    {
        const char* name;
        const CPolyLine* ring;
        C3Point p;
        int inside;
    };
    // Points on the boundary count as inside. The diamond cases put the point level with a corner:
    // at height 2 a corner where the ring passes through must count as one crossing, and at height
    // 4 the tip is only touched and must not change the answer.
    const Case cases[] = {
        {"centre", &square, C3Point(2, 2, 0), 1},
        {"right of it", &square, C3Point(5, 2, 0), 0},
        {"on an edge", &square, C3Point(4, 2, 0), 1},
        {"corner height outside", &square, C3Point(-1, 4, 0), 0},
        {"top edge", &square, C3Point(2, 4, 0), 1},
        {"ray through a corner", &diamond, C3Point(1, 2, 0), 1},
        {"ray touching a corner", &diamond, C3Point(1, 4, 0), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ring->IsPointInside(c.p), c.inside);
    }
    EXPECT_FALSE(square.IsClockwiseProjection());
    CPolyLine reversed(square);
    reversed.Reverse();
    EXPECT_TRUE(reversed.IsClockwiseProjection());
}

TEST(PolyLineTest, ThinningAndCrossings)
{
    CPolyLine p =
        Make({C3Point(0, 0, 0), C3Point(1, 0.01, 0), C3Point(2, 0, 0), C3Point(3, 0.5, 0), C3Point(4, 0, 0)});
    // (1, 0.01) lies within 0.1 of the chord from (0, 0) to (2, 0) and is dropped, while the peak
    // of height 0.5 stays.
    p.Simplified(0.1);
    ASSERT_EQ(p.Size(), 4);
    ExpectPoint(p[1], 2, 0);
    ExpectPoint(p[2], 3, 0.5);

    CRay ray(C3Point(-1, 1, 0), C3Point(1, 0, 0));
    // The ray runs along y = 1 and meets the sides x = 0 and x = 2; the top at y = 2 is out of its
    // way.
    CPolyLine open = Make({C3Point(0, 0, 0), C3Point(0, 2, 0), C3Point(2, 2, 0), C3Point(2, 0, 0)});
    int crossings = 0;
    ASSERT_EQ(open.UpdateIntercepts(&ray, crossings), 0);
    EXPECT_EQ(crossings, 2);
    // One edge only ends on the ray and the other lies along it, and neither counts as a crossing.
    CPolyLine atVertex = Make({C3Point(0, 0, 0), C3Point(0, 1, 0), C3Point(1, 1, 0)});
    crossings = 0;
    ASSERT_EQ(atVertex.UpdateIntercepts(&ray, crossings), 0);
    EXPECT_EQ(crossings, 0);

    CUnboundedLine line(C3Point(1, 1, 0), C3Point(1, 0, 0));
    // The minima start high and the maxima low, so that a real crossing replaces them. From (1, 1)
    // the sides lie at parameters -1 and 1.
    double minPos = 1e9, maxPos = -1e9, maxNeg = -1e9, minNeg = 1e9;
    ASSERT_EQ(open.UpdateIntercepts(&line, 0, &minPos, &maxPos, &maxNeg, &minNeg), 0);
    EXPECT_NEAR(minPos, 1.0, 1e-12);
    EXPECT_NEAR(maxNeg, -1.0, 1e-12);

    // A probe's direction may be of any length: the crossings are the same points, counted in its lengths.
    for (double speed : {1e-6, 1.0, 1e6})
    {
        SCOPED_TRACE("direction of length " + std::to_string(speed));
        CUnboundedLine probe(C3Point(1, 1, 0), C3Point(speed, 0, 0));
        minPos = 1e300, maxNeg = -1e300;
        // Null is passed for the extremes that are not wanted. With a direction of length 1e-6 the
        // crossing is at parameter 1e6, and multiplying by the length gives the distance 1 again.
        ASSERT_EQ(open.UpdateIntercepts(&probe, 0, &minPos, nullptr, &maxNeg, nullptr), 0);
        EXPECT_NEAR(minPos * speed, 1.0, 1e-12);
        EXPECT_NEAR(maxNeg * speed, -1.0, 1e-12);
    }

    // The polyline must be on the heap and must not be deleted or used after the loop, because
    // NextSlice frees it.
    CPolyLine* pHeap = new CPolyLine(open);
    int index = 0;
    CCurve* slice = nullptr;
    std::vector<std::unique_ptr<CCurve>> slices;
    long rc = 0;
    do
    {
        rc = pHeap->NextSlice(index, slice);
        // The slice is stored before rc is tested, since the call that returns RC_NO_RESULT also
        // delivers the last piece. Four vertices give three slices.
        slices.emplace_back(slice);
    } while (rc == 0);
    EXPECT_EQ(rc, RC_NO_RESULT); // the polyline deleted itself with its last piece
    ASSERT_EQ(slices.size(), 3u);
    C3Point e;
    slices[2]->GetEndPoint(e);
    ExpectPoint(e, 2, 0);
}

TEST(PolyLineTest, PointInPolygonAgreesWithBoostOnGridPolygons)
{
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> coord(0, 8);
    int polygons = 0;
    int checked = 0;
    for (int attempt = 0; attempt < 400 && polygons < 120; ++attempt)
    {
        // A star-shaped ring around (4, 4) through grid corners: collinear edges, vertices at the probe
        // heights and points on the boundary are all common.
        const int n = 3 + attempt % 9;
        std::vector<std::pair<double, C3Point>> corners;
        for (int i = 0; i < n; ++i)
        {
            const C3Point q(coord(rng), coord(rng), 0);
            // The centre itself has no direction to sort by, so a ring may end up with fewer than
            // n corners.
            if (q.x == 4 && q.y == 4)
                continue;
            corners.emplace_back(std::atan2(q.y - 4, q.x - 4), q);
        }
        // Sorting by angle around (4, 4) puts the corners in counter-clockwise order, as BPolygon
        // expects.
        std::sort(corners.begin(), corners.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        BPolygon poly;
        CPolyLine ring;
        for (const auto& c : corners)
        {
            bg::append(poly.outer(), BPoint(c.second.x, c.second.y));
            ring.Add(c.second);
        }
        if (corners.size() < 3)
            continue;
        bg::append(poly.outer(), BPoint(corners[0].second.x, corners[0].second.y));
        ring.Add(corners[0].second);
        // Repeated corners at one angle or a wide gap can leave spikes or the wrong orientation,
        // for which the peer's answer would mean nothing.
        if (!bg::is_valid(poly))
            continue;
        ++polygons;
        for (double x = -1; x <= 9; x += 0.5)
        {
            for (double y = -1; y <= 9; y += 0.5)
            {
                // covered_by includes the boundary, as IsPointInside does; within would disagree
                // on edge points. Steps of 0.5 are exact in binary, so such points are hit
                // exactly.
                const bool peer = bg::covered_by(BPoint(x, y), poly);
                ASSERT_EQ(ring.IsPointInside(C3Point(x, y, 0)), peer ? 1 : 0)
                    << "polygon " << bg::wkt(poly) << " point " << x << " " << y;
                ++checked;
            }
        }
    }
    // These limits keep the test from passing on too few rings. Each ring is probed at 21 * 21 =
    // 441 points, so 51 rings already give 22491 checks.
    EXPECT_GT(polygons, 50);
    EXPECT_GT(checked, 20000);
}

TEST(PolyLineTest, LengthsAndRandomPointsAgreeWithBoost)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(-100.0, 100.0);
    for (int trial = 0; trial < 50; ++trial)
    {
        const int n = 2 + trial * 7;
        CPolyLine p;
        BLine line;
        BPolygon poly;
        for (int i = 0; i < n; ++i)
        {
            const C3Point q(u(rng), u(rng), 0);
            p.Add(q);
            bg::append(line, BPoint(q.x, q.y));
        }
        double L = 0;
        ASSERT_EQ(p.Length(L), 0);
        // The tolerance is relative, because the length grows with the vertex count, which runs
        // from 2 to 345.
        EXPECT_NEAR(L, bg::length(line), 1e-9 * L);

        // A random star polygon against random real points away from its boundary.
        CPolyLine ring;
        std::vector<double> angles;
        for (int i = 0; i < std::max(3, n); ++i)
            angles.push_back(std::uniform_real_distribution<double>(0, 6.283185307179586)(rng));
        std::sort(angles.begin(), angles.end());
        for (const double a : angles)
        {
            // The radius stays between 10 and 110, so no corner falls on the origin.
            const double r = 10 + std::fabs(u(rng));
            ring.Add(C3Point(r * std::cos(a), r * std::sin(a), 0));
            bg::append(poly.outer(), BPoint(r * std::cos(a), r * std::sin(a)));
        }
        ring.Add(ring[0]);
        bg::append(poly.outer(), BPoint(ring[0].x, ring[0].y));
        for (int k = 0; k < 200; ++k)
        {
            const BPoint q(u(rng), u(rng));
            // Within 1e-6 of the boundary rounding could decide the answer, so those points are
            // skipped. This also makes it harmless that within leaves out the boundary.
            if (bg::distance(q, poly.outer()) < 1e-6)
                continue;
            ASSERT_EQ(ring.IsPointInside(C3Point(q.x(), q.y(), 0)), bg::within(q, poly) ? 1 : 0);
        }
    }
}

TEST(PolyLineTest, SegmentIntersectionsAgreeWithBoost)
{
    std::mt19937 rng(29);
    // The small integer grid makes shared end points, touching, parallel and overlapping segments
    // frequent.
    std::uniform_int_distribution<int> coord(-5, 5);
    int crossing = 0;
    for (int trial = 0; trial < 3000; ++trial)
    {
        const C3Point a(coord(rng), coord(rng), 0), b(coord(rng), coord(rng), 0);
        const C3Point c(coord(rng), coord(rng), 0), d(coord(rng), coord(rng), 0);
        if (a == b || c == d)
            continue;
        using BSegment = bg::model::segment<BPoint>;
        const BSegment s1(BPoint(a.x, a.y), BPoint(b.x, b.y));
        const BSegment s2(BPoint(c.x, c.y), BPoint(d.x, d.y));
        std::vector<BPoint> peer;
        bg::intersection(s1, s2, peer);
        C3Point x;
        // IntersectLines works on the unbounded lines given by a point and a direction, so x may
        // lie outside either segment.
        const long rc = IntersectLines(a, b - a, c, d - c, x);
        if (rc != 0)
        {
            // Parallel: the peer finds a point only for overlapping collinear segments.
            EXPECT_TRUE(peer.empty() || Collinear(a, b, c, 1e-9));
            continue;
        }
        const CLine s(a, b);
        const CLine t(c, d);
        C3Point foot;
        double p1 = 0, p2 = 0, dist = 0;
        // x belongs to a segment when its foot there is closer than 1e-9. The && order matters
        // because dist is reused: the first result is tested before the second PullBack overwrites
        // it.
        const bool onBoth = s.PullBack(x, foot, p1, dist, 1e-9, 1e300) == 0 && dist < 1e-9 &&
                            t.PullBack(x, foot, p2, dist, 1e-9, 1e300) == 0 && dist < 1e-9;
        ASSERT_EQ(onBoth, !peer.empty()) << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << ","
                                         << c.y << " " << d.x << "," << d.y;
        if (onBoth)
        {
            ++crossing;
            // Segments that are not parallel share at most one point, so peer[0] is the one to
            // compare.
            EXPECT_NEAR(x.x, bg::get<0>(peer[0]), 1e-9);
            EXPECT_NEAR(x.y, bg::get<1>(peer[0]), 1e-9);
        }
    }
    EXPECT_GT(crossing, 300);
}

TEST(PolyLineTest, ThinningKeepsEndsAndShape)
{
    std::mt19937 rng(31);
    // The noise is a fifth of the tolerance used below, so most of it should be thinned away while
    // the sine shape stays.
    std::normal_distribution<double> noise(0.0, 0.002);
    CPolyLine p;
    BLine line;
    for (int i = 0; i <= 1000; ++i)
    {
        const C3Point q(i * 0.01, std::sin(i * 0.01) + noise(rng), 0);
        p.Add(q);
        bg::append(line, BPoint(q.x, q.y));
    }
    // The ends are copied by value because Simplified changes p in place.
    const C3Point first = p[0];
    const C3Point last = p.Last();
    const double tol = 0.01;
    p.Simplified(tol);
    BLine peer;
    bg::simplify(line, peer, tol);
    EXPECT_EQ(p[0], first);
    EXPECT_EQ(p.Last(), last);
    // Both thin the noisy curve to a small fraction of its vertices, in comparable numbers.
    EXPECT_LT(p.Size(), 200);
    // The two results need not pick the same vertices, so only their numbers are compared, within
    // a factor of four.
    EXPECT_LT(static_cast<double>(p.Size()), 4.0 * peer.size());
    // The kept vertices are original vertices in their order; the curve stays near the original.
    BLine kept;
    for (int i = 0; i < p.Size(); ++i)
        bg::append(kept, BPoint(p[i].x, p[i].y));
    // Distances run from each original vertex to the thinned line, so a lost bend would show up.
    // The bound of 0.1 is deliberately wider than the thinning tolerance.
    for (const BPoint& q : line)
        EXPECT_LT(bg::distance(q, kept), 10 * tol);
}
