// The chains of boxes that pair a boundary's pieces and walk rays along it give the same answers as looking
// at every box.
#include "orrery/algorithms/BoxChains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Box = CBoxGrid::Box;

bool Finite(const Box& b)
{
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1) &&
           b.x0 <= b.x1 && b.y0 <= b.y1;
}

// The boxes of the segments of a closed boundary, widened by w.
std::vector<Box> SegmentBoxes(const std::vector<std::pair<double, double>>& pts, double w)
{
    std::vector<Box> boxes;
    for (size_t i = 0; i < pts.size(); ++i)
    {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        boxes.push_back({std::min(a.first, b.first) - w, std::min(a.second, b.second) - w,
                         std::max(a.first, b.first) + w, std::max(a.second, b.second) + w});
    }
    return boxes;
}

std::vector<std::pair<int, int>> Sorted(std::vector<std::pair<int, int>> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::pair<int, int>> EveryPair(const std::vector<Box>& boxes, double m,
                                           const std::vector<int>* sides)
{
    std::vector<std::pair<int, int>> out;
    const int n = static_cast<int>(boxes.size());
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
        {
            if (sides && (*sides)[static_cast<size_t>(i)] == (*sides)[static_cast<size_t>(j)])
                continue;
            if (!Finite(boxes[static_cast<size_t>(i)]) || !Finite(boxes[static_cast<size_t>(j)]) ||
                BoxesOverlap(boxes[static_cast<size_t>(i)], boxes[static_cast<size_t>(j)], m))
                out.emplace_back(i, j);
        }
    return out;
}

// Boundaries that chains cut differently: a circle (four long chains), a random walk whose steps are now
// and then far below the margin (boxes two or more apart along a chain meet), one with repeated points
// and a box that is not finite.
std::vector<std::vector<Box>> Boundaries()
{
    std::vector<std::vector<Box>> all;
    std::vector<std::pair<double, double>> circle;
    for (int i = 0; i < 400; ++i)
        circle.emplace_back(std::cos(6.283185307179586 * i / 400), std::sin(6.283185307179586 * i / 400));
    all.push_back(SegmentBoxes(circle, 1e-7));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(-1.0, 1.0);
    std::uniform_int_distribution<int> tiny(0, 5);
    std::vector<std::pair<double, double>> walk;
    double x = 0.0, y = 0.0;
    for (int i = 0; i < 600; ++i)
    {
        walk.emplace_back(x, y);
        const double s = tiny(rng) == 0 ? 1e-9 : 0.05;
        x += s * step(rng);
        y += s * step(rng);
    }
    all.push_back(SegmentBoxes(walk, 1e-6));
    std::vector<std::pair<double, double>> square = {{0, 0}, {1, 0}, {1, 0},  {1, 1},
                                                     {0, 1}, {0, 1}, {0, 0.5}};
    std::vector<Box> odd = SegmentBoxes(square, 0.0);
    odd.insert(odd.begin() + 3, Box{std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0, 1.0});
    odd.push_back({-std::numeric_limits<double>::infinity(), 0.0, 0.0, 1.0});
    all.push_back(odd);
    return all;
}
} // namespace

TEST(BoxChainsTest, PairsAreThoseOfEveryBoxAgainstEveryOther)
{
    for (const std::vector<Box>& boxes : Boundaries())
        for (double margin : {0.0, 1e-6, 0.01})
        {
            std::vector<std::pair<int, int>> found;
            OverlappingPairs(boxes, margin, nullptr, found);
            EXPECT_EQ(Sorted(found), EveryPair(boxes, margin, nullptr))
                << boxes.size() << " boxes, " << margin;
            // Two sides: the first and the second half of the boundary, and alternating runs.
            for (int run : {static_cast<int>(boxes.size() / 2), 3})
            {
                std::vector<int> sides;
                for (size_t i = 0; i < boxes.size(); ++i)
                    sides.push_back(static_cast<int>(i / static_cast<size_t>(run)) % 2);
                OverlappingPairs(boxes, margin, &sides, found);
                EXPECT_EQ(Sorted(found), EveryPair(boxes, margin, &sides))
                    << boxes.size() << " boxes, " << run;
            }
        }
}

TEST(BoxChainsTest, PairsAcrossSetsOfChainsAreThoseOfEveryBoxAgainstEveryOther)
{
    // The boundaries chained apart, each in one or two parts on alternating sides (so that a side holds
    // several parts, one of them with boxes that are not finite), numbered one after another.
    const std::vector<std::vector<Box>> boundaries = Boundaries();
    std::vector<std::vector<Box>> pieces;
    for (const std::vector<Box>& boxes : boundaries)
    {
        const auto half = boxes.begin() + static_cast<std::ptrdiff_t>(boxes.size() / 2);
        pieces.emplace_back(boxes.begin(), half);
        pieces.emplace_back(half, boxes.end());
    }
    for (int layout = 0; layout < 2; ++layout)
        for (double margin : {0.0, 1e-6, 0.01})
        {
            std::vector<CBoxChains> chains(pieces.size());
            std::vector<CBoxChains::Part> parts;
            std::vector<Box> all;
            std::vector<int> sides;
            for (size_t k = 0; k < pieces.size(); ++k)
            {
                const int side = layout == 0 ? static_cast<int>(k % 2) : static_cast<int>(k / 3 % 2);
                chains[k].Build(pieces[k]);
                parts.push_back({&chains[k], static_cast<int>(all.size()), side});
                all.insert(all.end(), pieces[k].begin(), pieces[k].end());
                sides.insert(sides.end(), pieces[k].size(), side);
            }
            std::vector<std::pair<int, int>> found;
            CBoxChains::PairsAcross(parts, margin, found);
            EXPECT_EQ(Sorted(found), EveryPair(all, margin, &sides)) << layout << ", " << margin;
        }
}

TEST(BoxChainsTest, BoxesChainedOneByOneAsAddedAreChainedAsAllAtOnce)
{
    for (const std::vector<Box>& boxes : Boundaries())
    {
        CBoxChains whole, grown;
        whole.Build(boxes);
        std::vector<Box> added;
        added.reserve(boxes.size());
        grown.Build(added);
        for (const Box& b : boxes)
        {
            added.push_back(b);
            grown.Append();
        }
        EXPECT_EQ(grown.Chains(), whole.Chains());
        std::vector<std::pair<int, int>> a, b;
        grown.Pairs(1e-6, nullptr, a);
        whole.Pairs(1e-6, nullptr, b);
        EXPECT_EQ(Sorted(a), Sorted(b));
        EXPECT_EQ(Sorted(a), EveryPair(boxes, 1e-6, nullptr));
    }
}

TEST(BoxChainsTest, ChainsDerivedForStretchesOfABoundaryAreThoseOfTheBoxesLaidOutSo)
{
    // A boundary cut and turned around as a path re-started at a cut is: stretches of it in a new order,
    // with boxes of their own between them (a shortened piece, a piece cut off), some of them not finite.
    std::mt19937 rng(11);
    for (const std::vector<Box>& boxes : Boundaries())
        for (int round = 0; round < 20; ++round)
        {
            const int n = static_cast<int>(boxes.size());
            std::uniform_int_distribution<int> at(0, n - 1);
            int a = at(rng), b = at(rng);
            if (a > b)
                std::swap(a, b);
            const std::vector<std::pair<int, int>> order = {{b, n - 1}, {0, a - 1}, {a, b - 1}};
            CBoxChains original;
            original.Build(boxes);
            std::vector<CBoxChains::Stretch> stretches;
            std::vector<Box> laid;
            const Box own[] = {{0.2, 0.2, 0.3, 0.25},
                               {std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0, 1.0}};
            for (size_t k = 0; k < order.size(); ++k)
            {
                stretches.push_back({-1, -1});
                laid.push_back(own[(static_cast<size_t>(round) + k) % 2]);
                if (order[k].first <= order[k].second)
                {
                    stretches.push_back({order[k].first, order[k].second});
                    laid.insert(laid.end(), boxes.begin() + order[k].first,
                                boxes.begin() + order[k].second + 1);
                }
            }
            CBoxChains derived;
            derived.Derive(original, stretches, laid);
            std::vector<std::pair<int, int>> found;
            derived.Pairs(1e-6, nullptr, found);
            EXPECT_EQ(Sorted(found), EveryPair(laid, 1e-6, nullptr)) << a << ".." << b;
            // Derived from itself, and grown afterwards.
            laid.push_back({0.0, 0.0, 2.0, 2.0});
            original.Derive(original, {{0, n - 1}}, boxes);
            original.Pairs(1e-6, nullptr, found);
            EXPECT_EQ(Sorted(found), EveryPair(boxes, 1e-6, nullptr));
            derived.Append();
            derived.Pairs(1e-6, nullptr, found);
            EXPECT_EQ(Sorted(found), EveryPair(laid, 1e-6, nullptr));
        }
}

TEST(BoxChainsTest, ChainsCutBackOrAroundAChangedBoxAreThoseOfTheBoxesLeft)
{
    // A path cut from its end keeps its first boxes; the curve cut there is shortened (its box shrinks
    // towards one corner, or turns into one that is not finite).
    std::mt19937 rng(5);
    for (const std::vector<Box>& original : Boundaries())
        for (int round = 0; round < 20; ++round)
        {
            std::vector<Box> boxes = original;
            CBoxChains chains;
            chains.Build(boxes);
            std::uniform_int_distribution<int> at(1, static_cast<int>(boxes.size()));
            const int count = at(rng);
            boxes.resize(static_cast<size_t>(count));
            chains.Truncate(count);
            const int i = at(rng) % count;
            Box& b = boxes[static_cast<size_t>(i)];
            if (round % 5 == 4)
                b.x1 = std::numeric_limits<double>::infinity();
            else if (round % 2 == 0)
                b.x1 = b.x0 + (b.x1 - b.x0) / 3, b.y1 = b.y0 + (b.y1 - b.y0) / 3;
            else
                b.x0 = b.x1 - (b.x1 - b.x0) / 3, b.y0 = b.y1 - (b.y1 - b.y0) / 3;
            chains.Isolate(i);
            std::vector<std::pair<int, int>> found;
            chains.Pairs(1e-6, nullptr, found);
            EXPECT_EQ(Sorted(found), EveryPair(boxes, 1e-6, nullptr)) << count << ", " << i;
        }
}

TEST(BoxChainsTest, FindOffersTheBoxesARayMeetsInOrder)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.5, 1.5), angle(0.0, 6.283185307179586);
    for (const std::vector<Box>& boxes : Boundaries())
    {
        CBoxChains chains;
        chains.Build(boxes);
        for (int k = 0; k < 50; ++k)
        {
            const double o[2] = {u(rng), u(rng)};
            const double a = angle(rng);
            const double d[2] = {std::cos(a), std::sin(a)};
            auto meets = [&](const Box& b)
            {
                const double lo[2] = {b.x0, b.y0}, hi[2] = {b.x1, b.y1};
                double t0, t1;
                RayStretchInBox(o, d, lo, hi, t0, t1);
                return t0 <= t1;
            };
            std::vector<int> found, expected;
            chains.Find(meets, found);
            for (int i = 0; i < static_cast<int>(boxes.size()); ++i)
                if (!Finite(boxes[static_cast<size_t>(i)]) || meets(boxes[static_cast<size_t>(i)]))
                    expected.push_back(i);
            EXPECT_EQ(found, expected);
        }
    }
}
