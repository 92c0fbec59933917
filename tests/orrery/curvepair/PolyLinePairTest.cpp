// Polylines against polylines and lines, segment against segment, against GEOS's crossing points of the
// same chains at sizes 1e-4, 1 and 1e6, on chains far longer than the seeded search takes.
#include "orrery/algorithms/CurvePair.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/PolyLine.h"
#include "tests/orrery/GeosPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace
{
std::unique_ptr<CPolyLine> Poly(const geospeer::Chain& c)
{
    long status = RC_SUCCESS;
    auto p = std::make_unique<CPolyLine>(static_cast<int>(c.size()), status);
    EXPECT_EQ(status, RC_SUCCESS);
    for (size_t i = 0; i < c.size(); ++i)
        (*p)[static_cast<int>(i)] = C3Point(c[i].x, c[i].y, 0);
    return p;
}

// A random walk of n steps about the box [0, 10]^2, moved and scaled by s.
geospeer::Chain Walk(std::mt19937& rng, int n, double s)
{
    std::uniform_real_distribution<double> step(-1.0, 1.0), start(0.0, 10.0);
    geospeer::Chain c;
    double x = start(rng), y = start(rng);
    const double len = 10.0 / std::sqrt(static_cast<double>(n));
    for (int i = 0; i < n; ++i)
    {
        c.push_back({(x + 5.0) * s, (y - 2.0) * s});
        // Drawn back towards the middle instead of cut at the box, which would lay segments along its sides
        // (GEOS answers shared stretches as lines, not points).
        x += len * step(rng) + 0.02 * len * (5.0 - x);
        y += len * step(rng) + 0.02 * len * (5.0 - y);
    }
    return c;
}

// Every crossing GEOS finds is found once, nowhere else, and each pair of parameters names one point.
void CompareCrossings(CCurve* a, CCurve* b, const geospeer::Chain& ca, const geospeer::Chain& cb, double s)
{
    CRealArray t1, t2;
    ASSERT_EQ(Intersect(a, b, t1, t2, 1e-12 * s, 0), RC_SUCCESS);
    ASSERT_EQ(t1.Size(), t2.Size());
    const std::vector<geospeer::XY> theirs = geospeer::Crossings(ca, cb);
    ASSERT_EQ(static_cast<size_t>(t1.Size()), theirs.size());
    // Matched by position: both lists sorted along x, each of ours looked for near its place in theirs.
    std::vector<geospeer::XY> sorted = theirs;
    std::sort(sorted.begin(), sorted.end(),
              [](const geospeer::XY& p, const geospeer::XY& q) { return p.x < q.x; });
    std::vector<bool> used(sorted.size(), false);
    const double near = 1e-9 * s;
    for (int k = 0; k < t1.Size(); ++k)
    {
        C3Point p, q;
        ASSERT_EQ(a->Evaluate(t1[k], p), RC_SUCCESS);
        ASSERT_EQ(b->Evaluate(t2[k], q), RC_SUCCESS);
        EXPECT_LE(std::hypot(p.x - q.x, p.y - q.y), near) << "parameters " << t1[k] << ", " << t2[k];
        auto it = std::lower_bound(sorted.begin(), sorted.end(), p.x - near,
                                   [](const geospeer::XY& e, double x) { return e.x < x; });
        bool found = false;
        for (; it != sorted.end() && it->x <= p.x + near && !found; ++it)
        {
            const size_t i = static_cast<size_t>(it - sorted.begin());
            if (!used[i] && std::hypot(p.x - it->x, p.y - it->y) <= near)
                used[i] = found = true;
        }
        EXPECT_TRUE(found) << "crossing at " << p.x << ", " << p.y;
    }
}
} // namespace

TEST(PolyLinePairTest, RandomWalksAgainstGeosAtEverySize)
{
    std::mt19937 rng(31);
    for (double s : {1e-4, 1.0, 1e6})
        for (int n : {40, 1200})
        {
            SCOPED_TRACE(std::to_string(n) + " vertices at size " + std::to_string(s));
            const geospeer::Chain ca = Walk(rng, n, s), cb = Walk(rng, n, s);
            auto a = Poly(ca), b = Poly(cb);
            CompareCrossings(a.get(), b.get(), ca, cb, s);
            // The other order reports the same crossings with the parameters exchanged.
            CompareCrossings(b.get(), a.get(), cb, ca, s);
        }
}

TEST(PolyLinePairTest, SegmentsAndRaysAgainstALongChain)
{
    std::mt19937 rng(32);
    const geospeer::Chain chain = Walk(rng, 3000, 1.0);
    auto poly = Poly(chain);
    const geospeer::Chain across = {{4.0, -3.0}, {16.0, 9.0}};
    CLine segment(C3Point(across[0].x, across[0].y, 0), C3Point(across[1].x, across[1].y, 0));
    CompareCrossings(&segment, poly.get(), across, chain, 1.0);
    // A ray and an unbounded line meet the chain where a segment through the whole box does.
    const geospeer::Chain through = {{-100.0, -109.0}, {100.0, 91.0}};
    CRay ray(C3Point(-100.0, -109.0, 0), C3Point(1.0, 1.0, 0));
    CUnboundedLine line(C3Point(0.0, -9.0, 0), C3Point(1.0, 1.0, 0));
    CompareCrossings(&ray, poly.get(), through, chain, 1.0);
    CompareCrossings(poly.get(), &line, chain, through, 1.0);
}

TEST(PolyLinePairTest, SharedStretchEndsAndACrossing)
{
    // Two chains that run along the same segment from (2, 0) to (3, 0), and cross once elsewhere.
    auto a = Poly({{0, 0}, {3, 0}, {3, 3}});
    auto b = Poly({{2, 0}, {5, 0}, {5, 1}, {1, 1}});
    CRealArray t1, t2;
    ASSERT_EQ(Intersect(a.get(), b.get(), t1, t2, 1e-9, 1), RC_SUCCESS);
    std::vector<std::pair<double, double>> got;
    for (int k = 0; k < t1.Size(); ++k)
        got.emplace_back(t1[k], t2[k]);
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<double, double>> want = {
        {2.0 / 3.0, 0.0}, {1.0, 1.0 / 3.0}, {4.0 / 3.0, 2.5}};
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k)
    {
        EXPECT_NEAR(got[k].first, want[k].first, 1e-12);
        EXPECT_NEAR(got[k].second, want[k].second, 1e-12);
    }
}

// Chains whose segments cross at tiny angles, wherever their crossings lie clearly inside both segments:
// every crossing GEOS finds, at every place and size.
TEST(PolyLinePairTest, ShallowCrossingsAgainstGeos)
{
    const double pi = 3.14159265358979323846;
    auto shallowX = [](double s, double o) -> std::pair<geospeer::Chain, geospeer::Chain>
    {
        return {{{o, o + 0.5 * s}, {o + 2e-5 * s, o - 0.5 * s}},
                {{o, o - 0.5 * s}, {o + 2e-5 * s, o + 0.5 * s}}};
    };
    // Teeth 1 long and 1e-5 high against a chain along their middle: every tooth crossed at an angle of
    // 1e-5.
    auto zigzag = [](double s, double o) -> std::pair<geospeer::Chain, geospeer::Chain>
    {
        geospeer::Chain a;
        for (int k = 0; k < 100000; ++k)
            a.push_back({o + k * s, o + (k % 2 ? 1e-5 : 0.0) * s});
        return {
            a, {{o - 0.5 * s, o + 0.4e-5 * s}, {o + 5e4 * s, o + 0.5e-5 * s}, {o + 1e5 * s, o + 0.6e-5 * s}}};
    };
    // Teeth 1 wide and 100 high against the same teeth half a step along and turned over: every tooth
    // crossed once, each chain one run of boxes rising in x, 50,000 boxes against 50,000.
    auto steep = [](double s, double o) -> std::pair<geospeer::Chain, geospeer::Chain>
    {
        geospeer::Chain a, b;
        for (int k = 0; k < 50000; ++k)
        {
            a.push_back({o + k * s, o + (k % 2 ? 100.0 : 0.0) * s});
            b.push_back({o + (k + 0.5) * s, o + (k % 2 ? 0.0 : 100.0) * s});
        }
        return {a, b};
    };
    // The same teeth 100 high leaning at 0.6 radians, 10,000 vertices each: the box of each tooth holds
    // the boxes of about a hundred of the other's teeth unless the frame is turned to the teeth.
    auto leaning = [](double s, double o) -> std::pair<geospeer::Chain, geospeer::Chain>
    {
        const double c = std::cos(0.6), n = std::sin(0.6);
        geospeer::Chain a, b;
        for (int k = 0; k < 10000; ++k)
            for (int w = 0; w < 2; ++w)
            {
                const double along = k + 0.5 * w, across = k % 2 == 1 - w ? 100.0 : 0.0;
                (w ? b : a).push_back({o + (along * c - across * n) * s, o + (along * n + across * c) * s});
            }
        return {a, b};
    };
    // A wave of 100,000 vertices against a slightly longer wave: they cross at angles from clear to tiny.
    auto wave = [pi](double s, double o) -> std::pair<geospeer::Chain, geospeer::Chain>
    {
        geospeer::Chain a, b;
        for (int k = 0; k < 100000; ++k)
        {
            const double x = k * 1e-4;
            a.push_back({o + x * s, o + std::sin(2 * pi * 200 * x) * s});
            b.push_back({o + (x + 0.3e-4) * s, o + std::sin(2 * pi * 200.3 * x + 0.1) * s});
        }
        return {a, b};
    };
    const struct
    {
        const char* name;
        std::function<std::pair<geospeer::Chain, geospeer::Chain>(double, double)> make;
        size_t atLeast;
        // Whether GEOS is asked (it takes seconds over the zigzag's line): otherwise each tooth must be
        // crossed once, where the two chains meet.
        bool peer;
    } cases[] = {
        {"a shallow X", shallowX, 1, true},
        {"a zigzag of 100,000 vertices", zigzag, 99999, false},
        {"waves of 100,000 vertices", wave, 1000, true},
        {"steep zigzags of 50,000 vertices", steep, 49999, true},
        {"leaning steep zigzags", leaning, 9999, true},
    };
    for (const auto& c : cases)
        for (const auto& [s, o] : {std::pair{1.0, 0.0}, std::pair{1e3, 1e6}})
        {
            SCOPED_TRACE(std::string(c.name) + " at size " + std::to_string(s) + ", offset " +
                         std::to_string(o));
            const auto [ca, cb] = c.make(s, o);
            auto a = Poly(ca), b = Poly(cb);
            CRealArray t1, t2;
            ASSERT_EQ(Intersect(a.get(), b.get(), t1, t2, 1e-12 * s, 0), RC_SUCCESS);
            EXPECT_GE(static_cast<size_t>(t1.Size()), c.atLeast);
            if (c.peer)
            {
                CompareCrossings(a.get(), b.get(), ca, cb, s);
                continue;
            }
            ASSERT_EQ(static_cast<size_t>(t1.Size()), c.atLeast);
            std::vector<int> teeth;
            for (int k = 0; k < t1.Size(); ++k)
            {
                C3Point p, q;
                ASSERT_EQ(a->Evaluate(t1[k], p), RC_SUCCESS);
                ASSERT_EQ(b->Evaluate(t2[k], q), RC_SUCCESS);
                EXPECT_LE(std::hypot(p.x - q.x, p.y - q.y), 1e-9 * s);
                teeth.push_back(static_cast<int>(std::floor(t1[k])));
            }
            std::sort(teeth.begin(), teeth.end());
            for (size_t k = 0; k < teeth.size(); ++k)
                ASSERT_EQ(teeth[k], static_cast<int>(k));
        }
}
