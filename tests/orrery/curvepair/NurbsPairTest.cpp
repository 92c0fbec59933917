#include "Shapes.h"
#include "tests/orrery/nurbs/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

namespace
{
// A clamped cubic through n random control points over [x0, x0 + width].
std::unique_ptr<CNURBS> RandomCubic(std::mt19937& rng, int n, double x0, double width)
{
    std::uniform_real_distribution<double> y(-2, 2);
    std::vector<C3Point> pts;
    std::vector<double> knots = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i)
        pts.emplace_back(x0 + width * i / (n - 1), y(rng), 0);
    for (int i = 1; i <= n - 4; ++i)
        knots.push_back(i);
    return MakeCurve(3, knots, n - 3, pts);
}

// Every crossing of the dense samples away from grazing contacts is found, and every crossing found is a
// point of both curves near a sampled crossing.
void ExpectLikeSamples(CCurve& a, CCurve& b, const char* label)
{
    SCOPED_TRACE(label);
    const Crossings x = Cross(a, b, 1e-9);
    ASSERT_EQ(RC_SUCCESS, x.rc);
    ExpectPairsMeet(a, b, x, 1e-9);
    const std::vector<Sampled> dense = DenseCrossings(a, b, 1500);
    for (const Sampled& s : dense)
    {
        if (s.sine < 0.05)
            continue;
        bool found = false;
        for (const auto& pr : x.pairs)
            found = found || At(a, pr.first).DistanceTo(s.p) < 1e-3;
        EXPECT_TRUE(found) << "missed near (" << s.p.x << ", " << s.p.y << ")";
    }
    for (const auto& pr : x.pairs)
    {
        const C3Point p = At(a, pr.first);
        bool near = false;
        for (const Sampled& s : dense)
            near = near || p.DistanceTo(s.p) < 1e-2;
        EXPECT_TRUE(near) << "extra at (" << p.x << ", " << p.y << ")";
    }
}

TEST(CurvePairNurbsTest, NurbsPairsAgreeWithDenseSampling)
{
    std::mt19937 rng(5);
    auto wavy = WavyCubic();
    auto circle = Circle(1.5, C3Point(2.5, 0.5, 0));
    CLine across = Seg(-1, 0.3, 6, 0.7);
    CLine steep = Seg(1.2, -3, 1.9, 4);
    CEllipArc arc = Arc(2.5, 0, 2, 0.2, 5.5);
    CEllipArc ellipse = Ellipse(2.5, 0.5, 3, 1.2, 0.3);
    ExpectLikeSamples(*wavy, across, "wavy cubic and a segment");
    ExpectLikeSamples(steep, *wavy, "segment and wavy cubic");
    ExpectLikeSamples(*wavy, arc, "wavy cubic and an arc");
    ExpectLikeSamples(ellipse, *wavy, "ellipse and wavy cubic");
    ExpectLikeSamples(*wavy, *circle, "wavy cubic and a rational circle");
    for (int i = 0; i < 12; ++i)
    {
        auto a = RandomCubic(rng, 6 + i % 5, 0, 5);
        auto b = RandomCubic(rng, 5 + i % 4, 0.3, 4.4);
        ExpectLikeSamples(*a, *b, "random cubics");
    }
}

TEST(CurvePairNurbsTest, NurbsEndOnACurveIsAContact)
{
    // The cubic starts at (0, 0), which lies on the segment.
    auto wavy = WavyCubic();
    CLine seg = Seg(-1, 0, 1, 0);
    const Crossings x = Cross(*wavy, seg, 1e-9);
    ASSERT_EQ(RC_SUCCESS, x.rc);
    ASSERT_FALSE(x.pairs.empty());
    EXPECT_NEAR(wavy->Start(), x.pairs[0].first, 1e-9);
    EXPECT_NEAR(0.5, x.pairs[0].second, 1e-9);
    ExpectPairsMeet(*wavy, seg, x, 1e-9);
}

// The sides of polygons inscribed in circles close to the unit circle (radius within 2.5 %, centre within
// 0.05), against the rational unit circle, either way round: each side is cut exactly where it crosses the
// circle, as the quadratic of the side's line says. The seeded search led from a side's one seed to the
// other crossing of its line, beyond the side, and missed the one on it. Sides whose crossings lie within
// 1e-6 of one of their ends, or that graze the circle, are left out: their count is a matter of tolerance.
TEST(CurvePairNurbsTest, SidesOfAPolygonCircleCrossTheRationalCircleWhereTheQuadraticSays)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto circle = Circle(1.0);
    int sides = 0;
    for (int polygon = 0; polygon < 60; ++polygon)
    {
        const int n = 8 + static_cast<int>(56 * unit(rng));
        const double cx = 0.1 * (unit(rng) - 0.5), cy = 0.1 * (unit(rng) - 0.5);
        const double r = 1.0 + 0.05 * (unit(rng) - 0.5), turn = 2.0 * kPi * unit(rng);
        for (int k = 0; k < n; ++k)
        {
            const double a = turn + 2.0 * kPi * k / n, b = turn + 2.0 * kPi * (k + 1) / n;
            CLine side = Seg(cx + r * std::cos(a), cy + r * std::sin(a), cx + r * std::cos(b), cy + r * std::sin(b));
            const C3Point p = side.Origin() + side.Velocity() * side.Start();
            const C3Point q = side.Origin() + side.Velocity() * side.End();
            // |p + s (q - p)| = 1 for s in [0, 1].
            const long double vx = q.x - p.x, vy = q.y - p.y;
            const long double A = vx * vx + vy * vy, B = 2 * (p.x * vx + p.y * vy);
            const long double C = static_cast<long double>(p.x) * p.x + static_cast<long double>(p.y) * p.y - 1;
            const long double D = B * B - 4 * A * C;
            if (!(D > 1e-8L * A))
                continue;
            size_t want = 0;
            bool clear = true;
            for (const long double s : {(-B - std::sqrt(D)) / (2 * A), (-B + std::sqrt(D)) / (2 * A)})
            {
                clear = clear && std::fabs(s) > 1e-6L && std::fabs(s - 1) > 1e-6L;
                want += s > 0 && s < 1;
            }
            if (!clear)
                continue;
            ++sides;
            SCOPED_TRACE("polygon " + std::to_string(polygon) + ", side " + std::to_string(k) + " of " +
                         std::to_string(n));
            const Crossings x = Cross(side, *circle, 1e-9);
            ASSERT_EQ(RC_SUCCESS, x.rc);
            EXPECT_EQ(want, x.pairs.size());
            ExpectPairsMeet(side, *circle, x, 1e-9);
            const Crossings y = Cross(*circle, side, 1e-9);
            ASSERT_EQ(RC_SUCCESS, y.rc);
            EXPECT_EQ(want, y.pairs.size());
        }
    }
    EXPECT_GT(sides, 1000);
}

TEST(CurvePairNurbsTest, TooManySeedPairsFail)
{
    // Dense control polygons give thousands of seeds each.
    std::mt19937 rng(9);
    auto a = RandomCubic(rng, 400, 0, 5);
    auto b = RandomCubic(rng, 400, 0, 5);
    CRealArray t1, t2;
    EXPECT_EQ(RC_FAILURE, Intersect(a.get(), b.get(), t1, t2, 1e-9, 0));
}
} // namespace
