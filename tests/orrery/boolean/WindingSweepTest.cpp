#include "orrery/boolean/WindingSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using Point = CWindingSweep::Point;
using Way = CWindingSweep::Way;

void Ring(CWindingSweep& sweep, int32_t source, std::vector<Point> pts)
{
    pts.push_back(pts.front());
    sweep.Add(source, pts.data(), pts.size());
}

std::vector<Point> Box(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::vector<Point> Reversed(std::vector<Point> pts)
{
    std::reverse(pts.begin(), pts.end());
    return pts;
}
} // namespace

// Both ways give the measures worked out by hand: results right, wrong by a known area, wound twice and
// wound backwards, with operands that cross themselves read by the even-odd rule.
TEST(WindingSweepTest, BothWaysMeasureKnownCases)
{
    struct Case
    {
        std::string name;
        int operation;
        std::vector<std::vector<Point>> operands;
        // The result's rings, and the stretch of operand 0's first ring it shares (count 0: none).
        std::vector<std::vector<Point>> result;
        size_t shareFrom, shareCount;
        int shareSense;
        double mismatch, misWound;
    };
    const std::vector<Point> a = Box(0, 0, 1, 1), b = Box(0.5, 0, 1.5, 1);
    // A bow tie of two triangles meeting at (1, 1): even-odd, its two halves are in.
    const std::vector<Point> bow = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
    const std::vector<Case> cases = {
        {"union right", 3, {a, b}, {Box(0, 0, 1.5, 1)}, 0, 0, 0, 0.0, 0.0},
        {"a union written for an intersection", 2, {a, b}, {Box(0, 0, 1.5, 1)}, 0, 0, 0, 1.0, 0.0},
        {"difference right", 0, {a, b}, {Box(0, 0, 0.5, 1)}, 0, 0, 0, 0.0, 0.0},
        {"difference wound twice", 0, {a, b}, {Box(0, 0, 0.5, 1), Box(0, 0, 0.5, 1)}, 0, 0, 0, 0.5, 0.5},
        {"intersection wound backwards", 2, {a, b}, {Reversed(Box(0.5, 0, 1, 1))}, 0, 0, 0, 1.0, 1.0},
        {"an operand's ring shared whole", 3, {a}, {}, 0, 4, 1, 0.0, 0.0},
        {"an operand's ring shared the other way", 3, {a}, {}, 0, 4, -1, 2.0, 2.0},
        {"a bow tie's halves",
         3,
         {bow},
         {{{0, 0}, {1, 1}, {0, 2}}, {{2, 0}, {2, 2}, {1, 1}}},
         0,
         0,
         0,
         0.0,
         0.0},
        {"a bow tie wound as written: one half backwards", 3, {bow}, {bow}, 0, 0, 0, 2.0, 2.0},
    };
    for (const Case& c : cases)
        for (Way way : {Way::kSweep, Way::kSlabs, Way::kChosen})
        {
            CWindingSweep sweep;
            for (size_t k = 0; k < c.operands.size(); ++k)
                Ring(sweep, static_cast<int32_t>(k), c.operands[k]);
            for (const auto& r : c.result)
                Ring(sweep, -1, r);
            if (c.shareCount > 0)
                sweep.Share(0, c.shareFrom, c.shareCount, c.shareSense);
            const CWindingSweep::Measures m = sweep.Measure(c.operation, c.operands.size(), 0.0, way);
            SCOPED_TRACE(c.name + ", way " + std::to_string(static_cast<int>(way)));
            EXPECT_TRUE(m.finite);
            EXPECT_NEAR(m.mismatch, c.mismatch, 1e-12);
            EXPECT_NEAR(m.misWound, c.misWound, 1e-12);
        }
}

// The slabs measure what the sweep measures: random operands (crossing and touching themselves, on a coarse
// grid where points share heights and segments lie along each other, or anywhere), random results of rings
// of their own and of stretches shared with the operands' rings either way, every operation, one to five
// operands. Both ways are held to the same measures within the rounding (and the sweep's tie).
TEST(WindingSweepTest, SlabsAgreeWithTheSweepOnRandomInput)
{
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int worked = 0;
    for (int round = 0; round < 3000; ++round)
    {
        const bool grid = round % 2 == 0;
        const double scale = round % 3 == 0 ? 1e6 : 1.0, at = round % 5 == 0 ? 1e4 * scale : 0.0;
        auto coordinate = [&] { return at + scale * (grid ? std::floor(unit(rng) * 6.0) / 6.0 : unit(rng)); };
        auto ring = [&]
        {
            std::vector<Point> r(3 + rng() % 10);
            for (Point& p : r)
                p = {coordinate(), coordinate()};
            return r;
        };
        CWindingSweep sweep;
        const size_t operands = 1 + rng() % 5;
        std::vector<size_t> rings;
        for (size_t k = 0; k < operands; ++k)
            for (size_t n = 1 + rng() % 3; n-- > 0;)
            {
                rings.push_back(k);
                Ring(sweep, static_cast<int32_t>(k), ring());
            }
        for (size_t n = rng() % 4; n-- > 0;)
            Ring(sweep, -1, ring());
        // A stretch of an operand's ring either way, closed by a chord of the result's own.
        for (size_t n = rng() % 4; n-- > 0;)
        {
            const size_t poly = rng() % rings.size();
            const size_t segments = sweep.Count(poly) - 1;
            const size_t from = rng() % segments, count = 1 + rng() % segments;
            const int sense = rng() % 2 ? 1 : -1;
            sweep.Share(poly, from, count, sense);
            const Point* p = sweep.Points(poly);
            const Point start = p[from], end = p[(from + count) % segments];
            const std::vector<Point> chord =
                sense > 0 ? std::vector<Point>{end, start} : std::vector<Point>{start, end};
            sweep.Add(-1, chord.data(), chord.size());
        }
        const int operation = std::vector<int>{0, 2, 3}[rng() % 3];
        // The sweep as the check runs it, with a tie (at none, chains that run along each other from a
        // shared point can be taken in an order that their parting then does not set right).
        const double tie = 1e-9 * scale;
        const CWindingSweep::Measures swept = sweep.Measure(operation, operands, tie, Way::kSweep);
        const CWindingSweep::Measures slabs = sweep.Measure(operation, operands, tie, Way::kSlabs);
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(swept.finite);
        ASSERT_TRUE(slabs.finite);
        const double near = 1e-9 * scale * scale;
        ASSERT_NEAR(slabs.mismatch, swept.mismatch, near);
        ASSERT_NEAR(slabs.misWound, swept.misWound, near);
        worked += swept.mismatch > near;
    }
    // Most rounds measure something, so that agreeing is not agreeing on nothing.
    EXPECT_GT(worked, 2000);
}

// Coordinates that are not finite are told so either way.
TEST(WindingSweepTest, BothWaysTellCoordinatesThatAreNotFinite)
{
    for (Way way : {Way::kSweep, Way::kSlabs})
    {
        CWindingSweep sweep;
        Ring(sweep, 0, Box(0, 0, 1, 1));
        Ring(sweep, -1, {{0, 0}, {HUGE_VAL, 0}, {1, 1}});
        EXPECT_FALSE(sweep.Measure(3, 1, 0.0, way).finite);
    }
}

// Where the result differs from the operation, both ways locate it: a square lost, an empty result, a result
// turned backwards, each with a point farther than one and a half reaches from every boundary, are far; the
// square at a reach over half its side is near; a slanted ring moved across by a tenth of the reach, and a
// box's top edge moved by less than the reach beside a comb of small rings, are near however long the
// boundary, though their areas are not small; the slanted ring moved by three reaches is far.
TEST(WindingSweepTest, MismatchesFarFromEveryBoundaryAreLocated)
{
    struct Case
    {
        std::string name;
        int operation;
        std::vector<std::vector<std::vector<Point>>> operands;
        std::vector<std::vector<Point>> result;
        double reach;
        bool far;
    };
    const std::vector<Point> big = Box(0, 0, 10, 10), small = Box(20, 4, 21, 5);
    // A slanted quadrilateral and the same moved across its long sides by 0.01.
    const std::vector<Point> slant = {{0, 0}, {10, 1}, {10, 2}, {0, 1}};
    const std::vector<Point> moved = {{0, 0.01}, {10, 1.01}, {10, 2.01}, {0, 1.01}};
    std::vector<std::vector<Point>> comb = {big};
    for (int k = 0; k < 40; ++k)
        comb.push_back(Box(30, 0.05 * k, 30.01, 0.05 * k + 0.01));
    std::vector<std::vector<Point>> combResult = comb;
    combResult[0] = Box(0, 0, 10, 10.02);
    const std::vector<Case> cases = {
        {"a square lost", 3, {{big, small}}, {big}, 0.3, true},
        {"a square lost, a coarse reach", 3, {{big, small}}, {big}, 0.6, false},
        {"an empty result", 3, {{big}}, {}, 1.0, true},
        {"a result turned backwards", 3, {{big}}, {Reversed(big)}, 1.0, true},
        {"a slanted edge moved by a tenth of the reach", 3, {{slant}}, {moved}, 0.1, false},
        {"a slanted edge moved by three times the reach", 3, {{slant}}, {moved}, 0.002, true},
        {"an edge moved beside a comb", 3, {comb}, combResult, 0.05, false},
    };
    for (const Case& c : cases)
        for (Way way : {Way::kSweep, Way::kSlabs})
        {
            SCOPED_TRACE(c.name + (way == Way::kSweep ? ", the sweep" : ", the slabs"));
            CWindingSweep sweep;
            for (size_t k = 0; k < c.operands.size(); ++k)
                for (const auto& ring : c.operands[k])
                    Ring(sweep, static_cast<int32_t>(k), ring);
            for (const auto& ring : c.result)
                Ring(sweep, -1, ring);
            sweep.SetReach(c.reach);
            const CWindingSweep::Measures m = sweep.Measure(c.operation, c.operands.size(), 0.0, way);
            EXPECT_EQ(m.far, c.far) << "mismatch " << m.mismatch << ", at " << m.farX << ", " << m.farY;
            EXPECT_GT(m.mismatch, 0.0);
        }
}
