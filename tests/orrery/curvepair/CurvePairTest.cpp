#include "Shapes.h"

#include "orrery/algorithms/NURBS.h"
#include "orrery/kernel/PolyLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CurvePairTest, PairKindFollowsTheCurveTypes)
{
    CLine seg = Seg(0, 0, 1, 0);
    CRay ray(C3Point(0, 0, 0), C3Point(1, 1, 0));
    CUnboundedLine full(C3Point(0, 0, 0), C3Point(0, 1, 0));
    CEllipArc arc = Arc(0, 0, 1);
    CPolyLine poly;
    struct Case
    {
        const char* name;
        CCurve* c1;
        CCurve* c2;
        int allowSwap;
        const std::type_info& kind;
        int swapped;
    } cases[] = {
        {"segment, ray", &seg, &ray, 1, typeid(CLineLine), 0},
        {"unbounded, segment", &full, &seg, 1, typeid(CLineLine), 1},
        {"unbounded, segment, no swap", &full, &seg, 0, typeid(CCurvePair), 0},
        {"arc, segment", &arc, &seg, 1, typeid(CLineEllipArc), 1},
        {"ray, arc", &ray, &arc, 1, typeid(CLineEllipArc), 0},
        {"arc, arc", &arc, &arc, 1, typeid(CEllipArcEllipArc), 0},
        {"polyline, segment", &poly, &seg, 1, typeid(CPolyLinePolyLine), 1},
        {"polyline, polyline", &poly, &poly, 1, typeid(CPolyLinePolyLine), 0},
        {"segment, polyline", &seg, &poly, 0, typeid(CPolyLinePolyLine), 0},
        {"arc, polyline", &arc, &poly, 1, typeid(CCurvePair), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CCurvePair* pair = nullptr;
        ASSERT_EQ(RC_SUCCESS, GetCurvePair(c.c1, c.c2, c.allowSwap, pair));
        EXPECT_EQ(std::string(c.kind.name()), typeid(*pair).name());
        EXPECT_EQ(c.swapped, pair->Swapped());
        EXPECT_EQ(c.swapped ? c.c2 : c.c1, pair->First());
        DeleteCurvePair(pair);
    }
}

TEST(CurvePairTest, LinePairsInClosedForm)
{
    struct Case
    {
        const char* name;
        CLine a, b;
        std::vector<std::pair<double, double>> expected;
    } cases[] = {
        {"crossing", Seg(0, 0, 2, 2), Seg(0, 2, 2, 0), {{0.5, 0.5}}},
        {"perpendicular", Seg(0, 1, 4, 1), Seg(1, 0, 1, 2), {{0.25, 0.5}}},
        {"perpendicular beyond the first", Seg(0, 1, 4, 1), Seg(5, 0, 5, 2), {}},
        {"end on interior", Seg(0, 0, 4, 0), Seg(1, 3, 1, 0), {{0.25, 1.0}}},
        {"touching ends", Seg(0, 0, 1, 1), Seg(1, 1, 2, 0), {{1.0, 0.0}}},
        {"short of each other", Seg(0, 0, 1, 1), Seg(3, 0, 2, 1), {}},
        {"parallel", Seg(0, 0, 1, 0), Seg(0, 1, 1, 1), {}},
        {"collinear without the flag", Seg(0, 0, 2, 0), Seg(1, 0, 3, 0), {}},
        {"skew in space",
         CLine(C3Point(0, 0, 0), C3Point(2, 2, 0)),
         CLine(C3Point(0, 2, 1), C3Point(2, 0, 1)),
         {}},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Crossings x = Cross(c.a, c.b);
        EXPECT_EQ(RC_SUCCESS, x.rc);
        ASSERT_EQ(c.expected.size(), x.pairs.size());
        for (size_t k = 0; k < c.expected.size(); ++k)
        {
            EXPECT_NEAR(c.expected[k].first, x.pairs[k].first, 1e-12);
            EXPECT_NEAR(c.expected[k].second, x.pairs[k].second, 1e-12);
        }
    }
}

// Line 1 runs from (0,0) to (10,0); line 2's ends are placed below (x < 0), within or above (x > 10).
TEST(CurvePairTest, CollinearOverlapReportsTheEndsOfTheCommonStretch)
{
    struct Case
    {
        const char* name;
        double from, to;
        std::vector<double> t1, t2;
    } cases[] = {
        {"below below", -5, -1, {}, {}},
        {"below above", -5, 15, {0, 1}, {0.25, 0.75}},
        {"below within", -10, 5, {0, 0.5}, {2.0 / 3, 1}},
        {"above below", 15, -5, {0, 1}, {0.75, 0.25}},
        {"above above", 12, 20, {}, {}},
        {"above within", 20, 5, {0.5, 1}, {1, 2.0 / 3}},
        {"within below", 5, -10, {0, 0.5}, {1.0 / 3, 0}},
        {"within within", 8, 2, {0.8, 0.2}, {0, 1}},
        {"within above", 5, 20, {0.5, 1}, {0, 1.0 / 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLine a = Seg(0, 0, 10, 0), b = Seg(c.from, 0, c.to, 0);
        const Crossings x = Cross(a, b, 1e-9, 1);
        EXPECT_EQ(RC_SUCCESS, x.rc);
        ASSERT_EQ(c.t1.size(), x.pairs.size());
        for (size_t k = 0; k < c.t1.size(); ++k)
        {
            EXPECT_NEAR(c.t1[k], x.pairs[k].first, 1e-12);
            EXPECT_NEAR(c.t2[k], x.pairs[k].second, 1e-12);
        }
        // Both ways round, the same crossings in the caller's order.
        const Crossings y = Cross(b, a, 1e-9, 1);
        ASSERT_EQ(x.pairs.size(), y.pairs.size());
        for (const auto& [u, v] : y.pairs)
            EXPECT_TRUE(std::any_of(x.pairs.begin(), x.pairs.end(),
                                    [&](const auto& p) {
                                        return std::fabs(p.first - v) < 1e-12 &&
                                               std::fabs(p.second - u) < 1e-12;
                                    }));
    }
}

// Segments some 50 long at coordinates of a few hundred, whose ends lie a little more than the tolerance on
// either side of each other: they cross at an angle of about 1e-8, where the rounding of the coordinates
// moves the crossing along them by more than the tolerance. The crossing is found, at one point of both.
TEST(CurvePairTest, NearlyParallelSegmentsCrossAtOnePoint)
{
    const double tol = 1e-7;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> at(60.0, 250.0), angle(0.0, 6.283), gap(1.1 * tol, 3.0 * tol);
    for (int trial = 0; trial < 200; ++trial)
    {
        const double x = at(rng), y = at(rng), a = angle(rng), length = 50.0;
        const double ux = std::cos(a), uy = std::sin(a), g1 = gap(rng), g2 = gap(rng);
        CLine first = Seg(x, y, x + length * ux, y + length * uy);
        CLine second = Seg(x - g1 * uy, y + g1 * ux, x + length * ux + g2 * uy, y + length * uy - g2 * ux);
        SCOPED_TRACE("trial " + std::to_string(trial));
        const Crossings c = Cross(first, second, tol, 1);
        EXPECT_EQ(RC_SUCCESS, c.rc);
        ASSERT_EQ(1u, c.pairs.size());
        ExpectPairsMeet(first, second, c, tol);
    }
}

TEST(CurvePairTest, RayAndSegmentGiveTheSameListsInEitherOrder)
{
    CRay ray(C3Point(0, 0, 0), C3Point(2, 1, 0));
    CLine seg = Seg(4, -1, 4, 5);
    const Crossings a = Cross(ray, seg);
    const Crossings b = Cross(seg, ray);
    ASSERT_EQ(1u, a.pairs.size());
    ASSERT_EQ(1u, b.pairs.size());
    EXPECT_NEAR(2.0, a.pairs[0].first, 1e-12);
    EXPECT_NEAR(0.5, a.pairs[0].second, 1e-12);
    EXPECT_EQ(a.pairs[0].first, b.pairs[0].second);
    EXPECT_EQ(a.pairs[0].second, b.pairs[0].first);
    // A ray pointing away from the segment does not reach it.
    CRay away(C3Point(0, 0, 0), C3Point(-2, -1, 0));
    EXPECT_TRUE(Cross(seg, away).pairs.empty());
}

TEST(CurvePairTest, LineAndArc)
{
    struct Case
    {
        const char* name;
        CLine line;
        CEllipArc arc;
        std::vector<C3Point> points;
    } cases[] = {
        {"secant", Seg(-2, 0, 2, 0), Arc(0, 0, 1), {C3Point(-1, 0, 0), C3Point(1, 0, 0)}},
        {"tangent", Seg(-2, 1, 2, 1), Arc(0, 0, 1), {C3Point(0, 1, 0)}},
        {"miss", Seg(-2, 1.5, 2, 1.5), Arc(0, 0, 1), {}},
        {"upper half only", Seg(0, -2, 0, 2), Arc(0, 0, 1, 0, kPi), {C3Point(0, 1, 0)}},
        {"segment ending inside", Seg(0, 0, 3, 0), Arc(0, 0, 1), {C3Point(1, 0, 0)}},
        {"ellipse",
         Seg(-5, 0, 5, 0),
         Ellipse(0, 0, 3, 1, kPi / 6),
         {C3Point(-std::sqrt(3.0), 0, 0), C3Point(std::sqrt(3.0), 0, 0)}},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int order = 0; order < 2; ++order)
        {
            const Crossings x = order ? Cross(c.arc, c.line) : Cross(c.line, c.arc);
            EXPECT_EQ(RC_SUCCESS, x.rc);
            ASSERT_EQ(c.points.size(), x.pairs.size());
            std::vector<C3Point> got;
            for (const auto& [t1, t2] : x.pairs)
            {
                const C3Point p = order ? At(c.arc, t1) : At(c.line, t1);
                const C3Point q = order ? At(c.line, t2) : At(c.arc, t2);
                EXPECT_LE(p.DistanceTo(q), 1e-9);
                got.push_back(p);
            }
            for (const C3Point& want : c.points)
                EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                                        [&](const C3Point& p) { return p.DistanceTo(want) < 1e-7; }))
                    << want.x << "," << want.y;
        }
    }
}

TEST(CurvePairTest, LineAlongTheArcNormal)
{
    CEllipArc arc = Arc(0, 0, 1, 0, kPi);
    CLine through(C3Point(0, 1, -1), C3Point(0, 1, 1));
    const Crossings x = Cross(through, arc);
    EXPECT_EQ(RC_SUCCESS, x.rc);
    ASSERT_EQ(1u, x.pairs.size());
    EXPECT_NEAR(0.5, x.pairs[0].first, 1e-12);
    EXPECT_NEAR(kPi / 2, x.pairs[0].second, 1e-9);
    // Piercing the plane away from the arc is the pair's impossible configuration.
    CLine away(C3Point(0, 0, -1), C3Point(0, 0, 1));
    EXPECT_EQ(RC_FAILURE, Cross(away, arc).rc);
}

TEST(CurvePairTest, ArcEndOnAnotherCurveIsAContactButASegmentEndIsNot)
{
    // The arc's start (1, 0) lies within tol of the segment though the pair's own solution misses it.
    CEllipArc arc = Arc(0, 0, 1, 1e-7, kPi / 2);
    CLine seg = Seg(0, 0, 2, 0);
    const Crossings x = Cross(seg, arc, 1e-6);
    EXPECT_EQ(RC_SUCCESS, x.rc);
    ASSERT_EQ(1u, x.pairs.size());
    EXPECT_NEAR(0.5, x.pairs[0].first, 1e-9);
    EXPECT_NEAR(1e-7, x.pairs[0].second, 1e-12);
    EXPECT_TRUE(Cross(seg, arc, 1e-9).pairs.empty());

    // A segment end near another segment's interior is not added for lines.
    CLine a = Seg(0, 0, 2, 0), b = Seg(1, 1, 1, 1e-7);
    EXPECT_TRUE(Cross(a, b, 1e-6).pairs.empty());

    // An arc ending 5e-7 beyond a segment's end (the segment's foot would lie outside it) is a contact at
    // that end, at any scale with the tolerance in proportion, in either order.
    for (double scale : {1e-3, 1.0, 1e4})
    {
        SCOPED_TRACE(scale);
        CEllipArc quarter = Arc(1 * scale, 1 * scale, 1 * scale, -kPi, -kPi / 2); // from (0, 1) to (1, 0)
        CLine shortSeg = Seg(-2 * scale, 0, (1 - 5e-7) * scale, 0);
        const Crossings near = Cross(shortSeg, quarter, 1e-6 * scale);
        ASSERT_EQ(1u, near.pairs.size());
        EXPECT_DOUBLE_EQ(1.0, near.pairs[0].first);
        EXPECT_NEAR(-kPi / 2, near.pairs[0].second, 1e-12);
        const Crossings swapped = Cross(quarter, shortSeg, 1e-6 * scale);
        ASSERT_EQ(1u, swapped.pairs.size());
        EXPECT_NEAR(-kPi / 2, swapped.pairs[0].first, 1e-12);
        EXPECT_TRUE(Cross(shortSeg, quarter, 1e-7 * scale).pairs.empty());
    }
}

TEST(CurvePairTest, CirclePairs)
{
    struct Case
    {
        const char* name;
        CEllipArc a, b;
        int coincident;
        std::vector<C3Point> points;
    } cases[] = {
        {"touching outside", Arc(0, 0, 1), Arc(3, 0, 2), 0, {C3Point(1, 0, 0)}},
        {"touching inside", Arc(0, 0, 3), Arc(1, 0, 2), 0, {C3Point(3, 0, 0)}},
        {"crossing",
         Arc(0, 0, 1),
         Arc(1, 0, 1),
         0,
         {C3Point(0.5, std::sqrt(0.75), 0), C3Point(0.5, -std::sqrt(0.75), 0)}},
        {"crossing, larger first",
         Arc(0, 0, 2),
         Arc(2, 0, 1),
         0,
         {C3Point(1.75, std::sqrt(4 - 1.75 * 1.75), 0), C3Point(1.75, -std::sqrt(4 - 1.75 * 1.75), 0)}},
        {"apart", Arc(0, 0, 1), Arc(3, 0, 1), 0, {}},
        {"nested", Arc(0, 0, 3), Arc(0.5, 0, 1), 0, {}},
        {"arc misses the crossing", Arc(0, 0, 1, kPi, 2 * kPi), Arc(1, 0, 1, 0, kPi / 2), 0, {}},
        // Without the flag only the open arc's ends reach the lists, as end contacts.
        {"concentric equal without the flag",
         Arc(0, 0, 1, 0, 1),
         Arc(0, 0, 1),
         0,
         {C3Point(1, 0, 0), C3Point(std::cos(1.0), std::sin(1.0), 0)}},
        {"concentric unequal", Arc(0, 0, 1, 0, 1), Arc(0, 0, 1.5), 1, {}},
        {"open arc on a circle",
         Arc(0, 0, 1, 0.5, 2),
         Arc(0, 0, 1),
         1,
         {C3Point(std::cos(0.5), std::sin(0.5), 0), C3Point(std::cos(2.0), std::sin(2.0), 0)}},
        {"two open arcs",
         Arc(0, 0, 1, 0, 2),
         Arc(0, 0, 1, 1, 3),
         1,
         {C3Point(std::cos(1.0), std::sin(1.0), 0), C3Point(std::cos(2.0), std::sin(2.0), 0)}},
        // Nothing from the pair itself; the seam where both circles start is an end contact.
        {"two closed circles", Arc(0, 0, 1), Arc(0, 0, 1), 1, {C3Point(1, 0, 0)}},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Crossings x = Cross(c.a, c.b, 1e-9, c.coincident);
        EXPECT_EQ(RC_SUCCESS, x.rc);
        ExpectPairsMeet(c.a, c.b, x, 1e-9);
        ASSERT_EQ(c.points.size(), x.pairs.size());
        for (const C3Point& want : c.points)
            EXPECT_TRUE(std::any_of(x.pairs.begin(), x.pairs.end(),
                                    [&](const auto& pr)
                                    { return At(c.a, pr.first).DistanceTo(want) < 1e-9; }))
                << want.x << "," << want.y;
    }
}

// A clockwise arc and arcs in another plane go through the same closed forms.
TEST(CurvePairTest, CirclesInATiltedPlaneAndClockwise)
{
    const double s = std::sqrt(0.5);
    // Both circles lie in the plane x = z; centres (0,0,0) and (s, 1, s) one unit apart.
    CEllipArc a(C3Point(0, 0, 0), C3Point(s, 0, s), C3Point(0, -1, 0), 0, CEllipArc::kPeriod);
    CEllipArc b(C3Point(s, 1, s), C3Point(s, 0, s), C3Point(0, 1, 0), 0, CEllipArc::kPeriod);
    const Crossings x = Cross(a, b);
    EXPECT_EQ(RC_SUCCESS, x.rc);
    ASSERT_EQ(2u, x.pairs.size());
    ExpectPairsMeet(a, b, x, 1e-9);
    // Parallel planes apart.
    CEllipArc lifted(C3Point(0, 0, 1), C3Point(1, 0, 0), C3Point(0, 1, 0), 0, CEllipArc::kPeriod);
    CEllipArc flat = Arc(0.5, 0, 1);
    EXPECT_EQ(RC_FAILURE, Cross(lifted, flat).rc);
}

TEST(CurvePairTest, CircleAndEllipse)
{
    struct Case
    {
        const char* name;
        CEllipArc circle, ellipse;
        size_t count;
    } cases[] = {
        // x^2/9 + y^2 = 1 and x^2 + y^2 = 4: x^2 = 27/8, four points.
        {"concentric", Arc(0, 0, 2), Ellipse(0, 0, 3, 1), 4},
        {"concentric, turned", Arc(0, 0, 2), Ellipse(0, 0, 3, 1, 0.7), 4},
        {"tall ellipse", Arc(0, 0, 2), Ellipse(0, 0, 1, 3), 4},
        {"shifted", Arc(2, 1, 1.5), Ellipse(0.3, -0.2, 3, 1, -0.4), 2},
        {"touching at the vertex", Arc(4, 0, 1), Ellipse(0, 0, 3, 1), 1},
        {"inside", Arc(0, 0, 0.5), Ellipse(0, 0, 3, 1), 0},
        {"upper half", Arc(0, 0, 2, 0, kPi), Ellipse(0, 0, 3, 1), 2},
        {"moved off the origin", Arc(10, 20, 2), Ellipse(10, 20, 3, 1, 0.3), 4},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int order = 0; order < 2; ++order)
        {
            CEllipArc& a = order ? c.ellipse : c.circle;
            CEllipArc& b = order ? c.circle : c.ellipse;
            const Crossings x = Cross(a, b);
            EXPECT_EQ(RC_SUCCESS, x.rc);
            EXPECT_EQ(c.count, x.pairs.size());
            ExpectPairsMeet(a, b, x, 1e-7);
            for (size_t k = 1; k < x.pairs.size(); ++k)
                EXPECT_LT(x.pairs[k - 1].first, x.pairs[k].first);
        }
    }
}

TEST(CurvePairTest, AxisAlignedEllipses)
{
    std::vector<C3Point> pts;
    AxisAlignedEllipsesIntersect(0, 0, 3, 1, 0, 0, 2, 2, pts);
    ASSERT_EQ(4u, pts.size());
    for (const C3Point& p : pts)
    {
        EXPECT_NEAR(27.0 / 8, p.x * p.x, 1e-12);
        EXPECT_NEAR(4 - 27.0 / 8, p.y * p.y, 1e-12);
    }
    // Two equal ellipses side by side meet on the line between their centres' middle.
    AxisAlignedEllipsesIntersect(0, 0, 2, 1, 2, 0, 2, 1, pts);
    ASSERT_EQ(2u, pts.size());
    for (const C3Point& p : pts)
    {
        EXPECT_NEAR(1.0, p.x, 1e-12);
        EXPECT_NEAR(std::sqrt(0.75), std::fabs(p.y), 1e-12);
    }
    AxisAlignedEllipsesIntersect(0, 0, 2, 1, 10, 0, 2, 1, pts);
    EXPECT_TRUE(pts.empty());
}

TEST(CurvePairTest, TwoEllipses)
{
    CEllipArc a = Ellipse(0, 0, 3, 1), b = Ellipse(0.5, 0.2, 2.5, 1.2, 1.1);
    const Crossings x = Cross(a, b);
    EXPECT_EQ(RC_SUCCESS, x.rc);
    EXPECT_EQ(4u, x.pairs.size());
    ExpectPairsMeet(a, b, x, 1e-9);
}

TEST(CurvePairTest, FilletOfTwoSegments)
{
    struct Case
    {
        const char* name;
        CLine a, b;
        double radius, frac;
        long rc;
        double radiusOut;
        C3Point from, to;
    } cases[] = {
        {"radius reduced to the segments", Seg(0, 0, 5, 0), Seg(5, 0, 5, 5), 10, 1, RC_SUCCESS, 5,
         C3Point(0, 0, 0), C3Point(5, 5, 0)},
        {"room enough", Seg(0, 0, 5, 0), Seg(5, 0, 5, 5), 1, 1, RC_SUCCESS, 1, C3Point(4, 0, 0),
         C3Point(5, 1, 0)},
        {"turning right", Seg(0, 0, 5, 0), Seg(5, 0, 5, -5), 2, 1, RC_SUCCESS, 2, C3Point(3, 0, 0),
         C3Point(5, -2, 0)},
        {"half fractions", Seg(0, 0, 5, 0), Seg(5, 0, 5, 5), 10, 0.5, RC_SUCCESS, 2.5, C3Point(2.5, 0, 0),
         C3Point(5, 2.5, 0)},
        {"antiparallel", Seg(0, 0, 5, 0), Seg(5, 0, 0, 0), 1, 1, RC_NO_RESULT, 0, C3Point(), C3Point()},
        {"straight on", Seg(0, 0, 5, 0), Seg(5, 0, 9, 0), 1, 1, RC_NO_RESULT, 0, C3Point(), C3Point()},
        {"short segment", Seg(0, 0, 5e-7, 0), Seg(5e-7, 0, 5e-7, 5), 1, 1, RC_NO_RESULT, 0, C3Point(),
         C3Point()},
        {"fraction out of range", Seg(0, 0, 5, 0), Seg(5, 0, 5, 5), 1, 0, RC_FAILURE, 0, C3Point(),
         C3Point()},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEllipArc* arc = nullptr;
        ASSERT_EQ(c.rc, RoundCorner(&c.a, c.frac, &c.b, c.frac, c.radius, arc));
        if (c.rc != RC_SUCCESS)
        {
            EXPECT_EQ(nullptr, arc);
            continue;
        }
        std::unique_ptr<CEllipArc> own(arc);
        double r = 0;
        EXPECT_TRUE(arc->IsCircular(r));
        EXPECT_NEAR(c.radiusOut, r, 1e-9);
        C3Point s, e;
        ASSERT_EQ(RC_SUCCESS, arc->GetStartPoint(s));
        ASSERT_EQ(RC_SUCCESS, arc->GetEndPoint(e));
        EXPECT_LE(s.DistanceTo(c.from), 1e-9);
        EXPECT_LE(e.DistanceTo(c.to), 1e-9);
        // The segments now end and start at the arc.
        EXPECT_LE(c.a.EndPoint().DistanceTo(c.from), 1e-9);
        EXPECT_LE(c.b.StartPoint().DistanceTo(c.to), 1e-9);
    }
}

// A curve pair without a closed form: the fillet centre lies at the radius from both curves.
TEST(CurvePairTest, FilletOfASegmentAndAnArc)
{
    // Heading east into a circle that heads south: a right turn onto the circle's outside.
    CLine down = Seg(-5, 3, 0, 3);
    CEllipArc quarter = Arc(3, 3, 3, kPi, 1.5 * kPi); // from (0,3) down to (3,0)
    CEllipArc* fillet = nullptr;
    ASSERT_EQ(RC_SUCCESS, RoundCorner(&down, 1, &quarter, 1, 0.5, fillet));
    std::unique_ptr<CEllipArc> own(fillet);
    double r = 0;
    EXPECT_TRUE(fillet->IsCircular(r));
    EXPECT_NEAR(0.5, r, 1e-9);
    const C3Point c = fillet->Center();
    EXPECT_NEAR(2.5, c.y, 1e-7);
    EXPECT_NEAR(3.5, c.DistanceTo(C3Point(3, 3, 0)), 1e-7);
    C3Point s, e;
    ASSERT_EQ(RC_SUCCESS, fillet->GetStartPoint(s));
    ASSERT_EQ(RC_SUCCESS, fillet->GetEndPoint(e));
    EXPECT_LE(s.DistanceTo(down.EndPoint()), 1e-9);
    C3Point q;
    ASSERT_EQ(RC_SUCCESS, quarter.GetStartPoint(q));
    EXPECT_LE(e.DistanceTo(q), 1e-9);
}

TEST(CurvePairTest, RelativeDirection)
{
    CLine east = Seg(0, 0, 1, 0), north = Seg(1, 0, 1, 1), south = Seg(1, 0, 1, -1), on = Seg(1, 0, 2, 0);
    CEllipArc left = Arc(1, 1, 1, -kPi / 2, 0);
    struct Case
    {
        const char* name;
        CCurve* b;
        int side;
    } cases[] = {{"left turn", &north, 1},
                 {"right turn", &south, -1},
                 {"straight on, then a left bend", &left, 1},
                 {"straight on, straight", &on, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int side = 0;
        EXPECT_EQ(RC_SUCCESS, RelativeDirection(east, *c.b, east.End(), c.b->Start(), side));
        EXPECT_EQ(c.side, side);
    }
}

TEST(CurvePairTest, Duplicates)
{
    CLine a = Seg(0, 0, 4, 0), reversed = Seg(4, 0, 0, 0), moved = Seg(0, 1e-3, 4, 1e-3),
          longer = Seg(-1, 0, 6, 0);
    CEllipArc circle = Arc(0, 0, 2), same = Arc(0, 0, 2, 1, 1 + CEllipArc::kPeriod), bigger = Arc(0, 0, 2.01);
    struct Case
    {
        const char* name;
        CCurve* a;
        CCurve* b;
        int dup;
    } cases[] = {{"reversed segment", &a, &reversed, 1},
                 {"moved segment", &a, &moved, 0},
                 {"segment inside a longer one", &longer, &a, 1},
                 {"circle started elsewhere", &circle, &same, 1},
                 {"larger circle", &circle, &bigger, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int dup = -1;
        EXPECT_EQ(RC_SUCCESS, AreDuplicates(c.a, c.b, 1e-6, dup));
        EXPECT_EQ(c.dup, dup);
    }
}

TEST(CurvePairTest, ApparentCrossingsAlongAView)
{
    // Two segments at different heights whose plan views cross at (1, 1).
    CLine low(C3Point(0, 0, 0), C3Point(2, 2, 0));
    CLine high(C3Point(0, 2, 5), C3Point(2, 0, 5));
    CRealArray t1, t2;
    EXPECT_TRUE(Cross(low, high).pairs.empty());
    ASSERT_EQ(RC_SUCCESS, ProjIntersect(&low, &high, C3Vector(0, 0, 1), t1, t2, 0));
    ASSERT_EQ(1, t1.Size());
    ASSERT_EQ(1, t2.Size());
    EXPECT_NEAR(0.5, t1[0], 1e-9);
    EXPECT_NEAR(0.5, t2[0], 1e-9);
    // Seen along x they do not cross.
    ASSERT_EQ(RC_SUCCESS, ProjIntersect(&low, &high, C3Vector(1, 0, 0), t1, t2, 0));
    EXPECT_EQ(0, t1.Size());
    // An arc above a segment, seen from above.
    CEllipArc arc(C3Point(0, 0, 3), C3Point(1, 0, 0), C3Point(0, 1, 0), 0, CEllipArc::kPeriod);
    CLine seg = Seg(-2, 0, 2, 0);
    ASSERT_EQ(RC_SUCCESS, ProjIntersect(&arc, &seg, C3Vector(0, 0, -1), t1, t2, 0));
    ASSERT_EQ(2, t1.Size());
    ASSERT_EQ(2, t2.Size());
    for (int k = 0; k < 2; ++k)
    {
        const C3Point p = At(arc, t1[k]), q = At(seg, t2[k]);
        EXPECT_NEAR(p.x, q.x, 1e-9);
        EXPECT_NEAR(p.y, q.y, 1e-9);
    }
}

TEST(CurvePairTest, BadInputGivesAStatus)
{
    CLine good = Seg(0, 0, 1, 1);
    CLine nanLine = Seg(0, kNaN, 1, 1), infLine = Seg(0, 0, kInf, 1), point = Seg(0.5, 0.5, 0.5, 0.5);
    CEllipArc nanArc = Arc(kNaN, 0, 1), infArc = Arc(0, 0, kInf), dot = Arc(0.5, 0.5, 0);
    CEllipArc nanDomain = Arc(0, 0, 1, 0, kNaN);
    CCurve* bad[] = {&nanLine, &infLine, &nanArc, &infArc, &nanDomain};
    for (CCurve* c : bad)
    {
        CRealArray t1, t2;
        EXPECT_EQ(RC_BAD_INPUT, Intersect(&good, c, t1, t2, 1e-9, 1));
        EXPECT_EQ(RC_BAD_INPUT, Intersect(c, &good, t1, t2, 1e-9, 0));
        EXPECT_EQ(0, t1.Size());
        EXPECT_EQ(RC_BAD_INPUT, ProjIntersect(c, &good, C3Vector(0, 0, 1), t1, t2, 0));
        int dup = 7;
        EXPECT_EQ(RC_BAD_INPUT, AreDuplicates(c, &good, 1e-6, dup));
        EXPECT_EQ(0, dup);
        CEllipArc* arc = nullptr;
        EXPECT_EQ(RC_BAD_INPUT, RoundCorner(&good, 1, c, 1, 0.1, arc));
        EXPECT_EQ(nullptr, arc);
    }
    CRealArray t1, t2;
    EXPECT_EQ(RC_BAD_INPUT, Intersect(&good, &good, t1, t2, kNaN, 0));
    EXPECT_EQ(RC_BAD_INPUT, ProjIntersect(&good, &good, C3Vector(0, 0, 0), t1, t2, 0));
    EXPECT_EQ(RC_BAD_INPUT, ProjIntersect(&good, &good, C3Vector(0, kNaN, 1), t1, t2, 0));
    CEllipArc* arc = nullptr;
    CLine next = Seg(1, 1, 2, 0);
    for (double r : {0.0, -1.0, kNaN, kInf})
        EXPECT_EQ(RC_BAD_INPUT, RoundCorner(&good, 1, &next, 1, r, arc));
    EXPECT_EQ(RC_BAD_INPUT, RoundCorner(&good, kNaN, &next, 1, 0.1, arc));
    EXPECT_EQ(nullptr, arc);

    // Zero-length curves are answered, not refused: a point on the other curve is a crossing.
    for (CCurve* c : {static_cast<CCurve*>(&point), static_cast<CCurve*>(&dot)})
    {
        for (int order = 0; order < 2; ++order)
        {
            CRealArray u, v;
            const long rc = order ? Intersect(c, &good, u, v, 1e-9, 1) : Intersect(&good, c, u, v, 1e-9, 1);
            EXPECT_TRUE(rc == RC_SUCCESS || rc == RC_FAILURE || rc == RC_NO_RESULT) << rc;
            EXPECT_EQ(u.Size(), v.Size());
        }
        int dup = 7;
        AreDuplicates(&good, c, 1e-6, dup);
        EXPECT_TRUE(dup == 0 || dup == 1);
        CEllipArc* a = nullptr;
        EXPECT_NE(RC_SUCCESS, RoundCorner(c, 1, &next, 1, 0.1, a));
        EXPECT_EQ(nullptr, a);
    }
}
} // namespace

namespace
{
TEST(CurvePairTest, SeededCrossingAndArcsInCrossingPlanes)
{
    CLine a = Seg(0, 0, 2, 2), b = Seg(0, 2, 2, 0), apart = Seg(3, 0, 4, 1);
    double t1 = -1, t2 = -1;
    ASSERT_EQ(RC_SUCCESS, Intersect(&a, &b, 0.1, 0.9, t1, t2, 1e-9));
    EXPECT_NEAR(0.5, t1, 1e-12);
    EXPECT_NEAR(0.5, t2, 1e-12);
    EXPECT_EQ(RC_NO_RESULT, Intersect(&a, &apart, 0.5, 0.5, t1, t2, 1e-9));

    // A circle in the xy plane and one in the xz plane meet at (1, 0, 0) only, found by the seeded search.
    // Both circles have their seam there, so its end contacts add the same point at the full turn.
    CEllipArc flat = Arc(0, 0, 1);
    CEllipArc upright(C3Point(0.5, 0, 0), C3Point(0.5, 0, 0), C3Point(0, 0, 0.5), 0, CEllipArc::kPeriod);
    CEllipArc turned(C3Point(0.5, 0, 0), C3Point(0, 0, 0.5), C3Point(-0.5, 0, 0), 0, CEllipArc::kPeriod);
    for (CEllipArc* other : {&upright, &turned})
    {
        const Crossings x = Cross(flat, *other, 1e-9);
        EXPECT_EQ(RC_SUCCESS, x.rc);
        ASSERT_FALSE(x.pairs.empty());
        for (const auto& pr : x.pairs)
            EXPECT_LE(At(flat, pr.first).DistanceTo(C3Point(1, 0, 0)), 1e-9);
        ExpectPairsMeet(flat, *other, x, 1e-9);
    }
    // With the seam of the second circle elsewhere the crossing is reported once.
    CEllipArc shifted = Arc(0, 0, 1, 1, 1 + CEllipArc::kPeriod);
    EXPECT_EQ(1u, Cross(shifted, turned).pairs.size());
}

TEST(CurvePairTest, GapsAreNotFilleted)
{
    CLine a = Seg(0, 0, 5, 0);
    CGap gap(C3Point(5, 0, 0), C3Point(5, 5, 0));
    CEllipArc* arc = nullptr;
    EXPECT_EQ(RC_NO_RESULT, RoundCorner(&a, 1, &gap, 1, 1, arc));
    EXPECT_EQ(RC_NO_RESULT, RoundCorner(&gap, 1, &a, 1, 1, arc));
    EXPECT_EQ(nullptr, arc);
    EXPECT_EQ(5, a.EndPoint().x);
}
} // namespace

namespace
{
// Heading east into (0, 0), then up a circle of radius 5 about (-5, 0) that bends left: a fillet of
// radius r touches the segment at x = -5 + sqrt(25 - 10 r), which the unit segment holds only for r <= 0.9.
TEST(CurvePairTest, FilletRadiusIsHalvedUntilItFits)
{
    struct Case
    {
        const char* name;
        double radius;
        long rc;
        double radiusOut;
    } cases[] = {
        {"fits", 0.5, RC_SUCCESS, 0.5},
        {"halved once", 1.6, RC_SUCCESS, 0.8},
        {"halved twice", 3.2, RC_SUCCESS, 0.8},
        {"never fits", 4.0, RC_NO_RESULT, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLine seg = Seg(-1, 0, 0, 0);
        CEllipArc arc = Arc(-5, 0, 5, 0, kPi / 2);
        CEllipArc* fillet = nullptr;
        ASSERT_EQ(c.rc, RoundCorner(&seg, 1, &arc, 1, c.radius, fillet));
        std::unique_ptr<CEllipArc> own(fillet);
        if (c.rc != RC_SUCCESS)
        {
            EXPECT_EQ(nullptr, fillet);
            EXPECT_EQ(0, seg.EndPoint().x);
            EXPECT_EQ(0, arc.Start());
            continue;
        }
        double r = 0;
        EXPECT_TRUE(fillet->IsCircular(r));
        EXPECT_NEAR(c.radiusOut, r, 1e-9);
        const double x = -5 + std::sqrt(25 - 10 * c.radiusOut);
        EXPECT_NEAR(x, fillet->Center().x, 1e-7);
        EXPECT_NEAR(c.radiusOut, fillet->Center().y, 1e-7);
        EXPECT_NEAR(x, seg.EndPoint().x, 1e-7);
        EXPECT_NEAR(std::atan2(c.radiusOut, x + 5), arc.Start(), 1e-7);
        C3Point e;
        ASSERT_EQ(RC_SUCCESS, fillet->GetEndPoint(e));
        EXPECT_LE(e.DistanceTo(At(arc, arc.Start())), 1e-9);
    }
}
} // namespace

// Circles judged at their own size and place: circles clearly apart by far more than the tolerance do not
// touch, circles of any radius that clearly cross meet twice, and circles apart by less than the tolerance
// touch once, whatever their size and wherever they lie.
TEST(CurvePairTest, CirclePairsAtEverySizeAndPlace)
{
    const struct
    {
        const char* name;
        double r1, r2, d;
        size_t count;
    } cases[] = {
        {"apart by 1e-6", 1.0, 1.0, 2.0 + 1e-6, 0},
        {"apart by 1e-7", 1.0, 0.5, 1.5 + 1e-7, 0},
        {"one inside the other, 1e-6 from its edge", 2.0, 1.0, 1.0 - 1e-6, 0},
        {"crossing", 1.0, 1.0, 1.0, 2},
        {"crossing by 1e-6 of the radius", 1.0, 1.0, 2.0 - 1e-6, 2},
        {"apart by a tenth of the tolerance", 1.0, 1.0, 2.0 + 1e-10, 1},
    };
    for (const auto& c : cases)
        for (double s : {1e-6, 1e-3, 1.0, 1e4})
            for (double o : {0.0, 3.0, 1e3})
            {
                SCOPED_TRACE(std::string(c.name) + " at radius scale " + std::to_string(s) + ", offset " +
                             std::to_string(o));
                // Offsets the coordinates cannot resolve the case at are left out.
                if (o > 0.0 && 1e-7 * s < 64 * 2.2e-16 * o)
                    continue;
                CEllipArc a = Arc(o, o, c.r1 * s), b = Arc(o + c.d * s, o, c.r2 * s);
                const Crossings x = Cross(a, b, 1e-9 * s, 0);
                EXPECT_EQ(RC_SUCCESS, x.rc);
                EXPECT_EQ(c.count, x.pairs.size());
                ExpectPairsMeet(a, b, x, 1e-8 * s + 64 * 2.2e-16 * o);
            }
}

// The arc constructors refuse only what the coordinates cannot resolve: the same shallow arcs and small
// radii at every size.
TEST(CurvePairTest, ArcConstructorsAtEverySize)
{
    for (double s : {1e-5, 1e-4, 1.0, 1e4})
    {
        SCOPED_TRACE("size " + std::to_string(s));
        long status = RC_FAILURE;
        // Start, height (a shallow arc, 1e-5 of its chord), end.
        CEllipArc shallow(C3Point(0, 0, 0), 1e-5 * s, C3Point(2 * s, 0, 0), status);
        EXPECT_EQ(RC_SUCCESS, status);
        EXPECT_NEAR(std::fabs(At(shallow, (shallow.Start() + shallow.End()) / 2).y), 1e-5 * s, 1e-9 * s);
        // Start, direction, end and radius.
        CEllipArc tangent(C3Point(0, 0, 0), C3Point(1, 0, 0), C3Point(s, s, 0), s, status);
        EXPECT_EQ(RC_SUCCESS, status);
        EXPECT_NEAR(tangent.Radius(), s, 1e-12 * s);
        // A box ellipse with two radial points.
        CEllipArc box(0, s, 4 * s, 0, C3Point(4 * s, 0.5 * s, 0), C3Point(0, 0.5 * s, 0), status);
        EXPECT_EQ(RC_SUCCESS, status);
        // Three points through a circle, with no turn and no stretch.
        CEllipArc three(C3Point(s, 0, 0), C3Point(0, s, 0), C3Point(-s, 0, 0), 0.0, 1.0, status);
        EXPECT_EQ(RC_SUCCESS, status);
        EXPECT_NEAR(three.Radius(), s, 1e-12 * s);
        // Three points in a line, and a height of none, are refused at every size.
        CEllipArc line(C3Point(0, 0, 0), C3Point(s, 0, 0), C3Point(2 * s, 0, 0), 0.0, 1.0, status);
        EXPECT_NE(RC_SUCCESS, status);
        CEllipArc flat(C3Point(0, 0, 0), 1e-12 * s, C3Point(2 * s, 0, 0), status);
        EXPECT_NE(RC_SUCCESS, status);
    }
}

// Far from the origin, a caller's tolerance finer than the coordinates resolve is raised to what they
// resolve: a segment through a circle of radius 1 at (1e8, 1e8), passing 0.557 from its centre, crosses it
// twice (1.66 apart) at tolerances of 1e-9 and 1e-8, and a segment passing just outside crosses it nowhere.
TEST(CurvePairTest, LineAndCircleFarFromTheOriginAtAFineTolerance)
{
    CEllipArc circle = Arc(1e8, 1e8, 1.0);
    struct Case
    {
        const char* name;
        CLine line;
        size_t crossings;
    } cases[] = {
        {"through", Seg(100000003.04917921, 99999999.886534095, 99999997.113377348, 99999999.011173368), 2},
        {"just outside", Seg(1e8 - 3, 1e8 + 1.000001, 1e8 + 3, 1e8 + 1.000001), 0},
        {"from inside", Seg(1e8, 1e8 + 0.25, 1e8 + 3, 1e8 + 0.25), 1},
    };
    for (Case& c : cases)
        for (double tol : {1e-9, 1e-8, 0.0})
            for (int order = 0; order < 2; ++order)
            {
                SCOPED_TRACE(std::string(c.name) + " at tolerance " + std::to_string(tol));
                const Crossings x = order ? Cross(circle, c.line, tol) : Cross(c.line, circle, tol);
                EXPECT_EQ(x.rc, RC_SUCCESS);
                ASSERT_EQ(x.pairs.size(), c.crossings);
                std::vector<C3Point> points;
                for (const auto& [t1, t2] : x.pairs)
                {
                    const C3Point p = order ? At(circle, t1) : At(c.line, t1);
                    const C3Point q = order ? At(c.line, t2) : At(circle, t2);
                    EXPECT_LE(p.DistanceTo(q), 1e-7);
                    EXPECT_NEAR(p.DistanceTo(C3Point(1e8, 1e8, 0)), 1.0, 1e-7);
                    points.push_back(p);
                }
                if (points.size() == 2)
                {
                    EXPECT_NEAR(points[0].DistanceTo(points[1]), 1.66, 0.01);
                }
            }
}
