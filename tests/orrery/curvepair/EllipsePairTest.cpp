// Two ellipses against hand computations and against dense sampling, at random angles, centres and sizes,
// at the scales 1e-4, 1 and 1e6.
#include "Shapes.h"
#include "orrery/kernel/DerivedCurves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
CEllipArc Placed(double scale, const C3Point& shift, double cx, double cy, double a, double b, double angle,
                 double s = 0.0, double e = CEllipArc::kPeriod)
{
    const double c = std::cos(angle), n = std::sin(angle);
    return CEllipArc(C3Point(cx, cy, 0) * scale + shift, C3Point(a * c, a * n, 0) * scale,
                     C3Point(-b * n, b * c, 0) * scale, s, e);
}
} // namespace

TEST(EllipsePairTest, CongruentEllipsesTurnedOnOneCentreCrossOnTheBisectors)
{
    // An ellipse and the same turned by phi about its centre are mirror images across the two bisectors of
    // their axes: they cross exactly where the bisectors meet them, four points. Also with the second
    // centre moved by 1e-9 of the size, which keeps the four crossings within 1e-8.
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> turn(0.05, CEllipArc::kHalf - 0.05), ratio(0.15, 0.9),
        place(-5, 5);
    std::vector<double> phis = {CEllipArc::kQuarter, 0.7};
    for (int i = 0; i < 10; ++i)
        phis.push_back(turn(rng));
    for (double scale : {1e-4, 1.0, 1e6})
        for (const double phi : phis)
            for (const double nudge : {0.0, 1e-9})
            {
                const double a = 3.0, b = 3.0 * ratio(rng);
                const C3Point shift(place(rng) * scale, place(rng) * scale, 0);
                SCOPED_TRACE(::testing::Message()
                             << "scale " << scale << " phi " << phi << " b " << b << " nudge " << nudge);
                CEllipArc A = Placed(scale, shift, 0, 0, a, b, 0.0);
                CEllipArc B = Placed(scale, shift, nudge, 0, a, b, phi);
                const Crossings x = Cross(A, B, 1e-9 * scale);
                ASSERT_EQ(RC_SUCCESS, x.rc);
                ASSERT_EQ(4u, x.pairs.size());
                ExpectPairsMeet(A, B, x, 1e-9 * scale);
                for (int k = 0; k < 4; ++k)
                {
                    // The k-th bisector direction, and A's point on it (polar radius of the ellipse).
                    const double theta = phi / 2 + k * CEllipArc::kQuarter;
                    const double r = a * b / std::hypot(b * std::cos(theta), a * std::sin(theta));
                    const C3Point expected =
                        shift + C3Point(std::cos(theta), std::sin(theta), 0) * (r * scale);
                    double best = 1e300;
                    for (const auto& pr : x.pairs)
                        best = std::min(best, At(A, pr.first).DistanceTo(expected));
                    EXPECT_LE(best, (nudge > 0 ? 1e-8 : 1e-12) * 3 * scale) << k;
                }
            }
}

TEST(EllipsePairTest, RandomEllipsePairsAgreeWithDenseSampling)
{
    // Random ellipses and elliptic arcs, unit-sized, compared with the crossings of dense polylines of the
    // same curves; then the same pairs scaled by 1e-4 and 1e6 and moved must give the same parameters.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> centre(-1, 1), axis(0.3, 2.0), squash(0.1, 0.95),
        angle(0, CEllipArc::kPeriod), sweep(1.0, 5.5);
    int compared = 0;
    for (int trial = 0; trial < 60; ++trial)
    {
        const double a1 = axis(rng), b1 = a1 * squash(rng), a2 = axis(rng), b2 = a2 * squash(rng);
        const double x1 = centre(rng), y1 = centre(rng), x2 = centre(rng), y2 = centre(rng);
        const double r1 = angle(rng), r2 = angle(rng);
        const bool arcs = trial % 3 == 2;
        const double s1 = arcs ? angle(rng) : 0.0, e1 = arcs ? s1 + sweep(rng) : CEllipArc::kPeriod;
        const double s2 = arcs ? angle(rng) : 0.0, e2 = arcs ? s2 + sweep(rng) : CEllipArc::kPeriod;
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        CEllipArc A = Placed(1.0, C3Point(0, 0, 0), x1, y1, a1, b1, r1, s1, e1);
        CEllipArc B = Placed(1.0, C3Point(0, 0, 0), x2, y2, a2, b2, r2, s2, e2);
        const Crossings x = Cross(A, B, 1e-9);
        ASSERT_EQ(RC_SUCCESS, x.rc);
        ExpectPairsMeet(A, B, x, 1e-9);
        const std::vector<Sampled> dense = DenseCrossings(A, B, 1500);
        bool grazing = false;
        for (const Sampled& s : dense)
        {
            if (s.sine < 0.05)
            {
                grazing = true;
                continue;
            }
            bool found = false;
            for (const auto& pr : x.pairs)
                found = found || At(A, pr.first).DistanceTo(s.p) < 1e-4;
            EXPECT_TRUE(found) << "missed near (" << s.p.x << ", " << s.p.y << ")";
        }
        for (const auto& pr : x.pairs)
        {
            const C3Point p = At(A, pr.first);
            bool near = false;
            for (const Sampled& s : dense)
                near = near || p.DistanceTo(s.p) < 1e-3;
            // A crossing at a grazing angle or at an arc's end may fall between the samples.
            EXPECT_TRUE(near || grazing || arcs) << "extra at (" << p.x << ", " << p.y << ")";
        }
        if (!grazing)
        {
            EXPECT_EQ(dense.size(), x.pairs.size());
        }
        ++compared;
        for (double scale : {1e-4, 1e6})
        {
            SCOPED_TRACE(::testing::Message() << "scale " << scale);
            const C3Point shift(7.0 * scale, -3.0 * scale, 0);
            CEllipArc As = Placed(scale, shift, x1, y1, a1, b1, r1, s1, e1);
            CEllipArc Bs = Placed(scale, shift, x2, y2, a2, b2, r2, s2, e2);
            const Crossings xs = Cross(As, Bs, 1e-9 * scale);
            ASSERT_EQ(RC_SUCCESS, xs.rc);
            ASSERT_EQ(x.pairs.size(), xs.pairs.size());
            auto unit = x.pairs, placed = xs.pairs;
            std::sort(unit.begin(), unit.end());
            std::sort(placed.begin(), placed.end());
            for (size_t k = 0; k < placed.size(); ++k)
            {
                EXPECT_NEAR(unit[k].first, placed[k].first, 1e-8);
                EXPECT_NEAR(unit[k].second, placed[k].second, 1e-8);
            }
        }
    }
    EXPECT_EQ(60, compared);
}

TEST(EllipsePairTest, TouchingAndOneEllipse)
{
    // Two ellipses touching at one point (tangent at (2, 0)): the touch is one crossing. An arc of an
    // ellipse against the whole: the arc's two ends, as contacts or as the ends of the common stretch.
    for (double scale : {1e-4, 1.0, 1e6})
    {
        SCOPED_TRACE(scale);
        CEllipArc A = Placed(scale, C3Point(0, 0, 0), 0, 0, 2, 1, 0);
        CEllipArc B = Placed(scale, C3Point(0, 0, 0), 3, 0, 1, 0.5, 0);
        const Crossings touch = Cross(A, B, 1e-9 * scale);
        ASSERT_EQ(RC_SUCCESS, touch.rc);
        ASSERT_EQ(1u, touch.pairs.size());
        EXPECT_LE(At(A, touch.pairs[0].first).DistanceTo(C3Point(2, 0, 0) * scale), 1e-6 * scale);

        CEllipArc whole = Placed(scale, C3Point(0, 0, 0), 0.5, 0.5, 2, 1, 0.3);
        CEllipArc part = Placed(scale, C3Point(0, 0, 0), 0.5, 0.5, 2, 1, 0.3, 1.0, 2.5);
        for (int coincident : {0, 1})
        {
            const Crossings ends = Cross(whole, part, 1e-9 * scale, coincident);
            ASSERT_EQ(2u, ends.pairs.size());
            for (const auto& [t1, t2] : ends.pairs)
                EXPECT_NEAR(t1, t2, 1e-9);
        }
    }
}

TEST(EllipsePairTest, SeededSearchFindsCrossingsOfCongruentCurves)
{
    // An ellipse against the same ellipse turned by a quarter, seen as an offset curve at distance 0 (a
    // pair the seeded search solves): at the four crossings on the bisectors both curves bend alike, which
    // must not count as a singular solution.
    for (double scale : {1e-4, 1.0, 1e6})
    {
        SCOPED_TRACE(scale);
        CEllipArc A = Placed(scale, C3Point(0, 0, 0), 0, 0, 3, 1, 0.0);
        CEllipArc B = Placed(scale, C3Point(0, 0, 0), 0, 0, 3, 1, CEllipArc::kQuarter);
        COffsetCurve turned(&B, 0.0, nullptr);
        const Crossings x = Cross(A, turned, 1e-9 * scale);
        ASSERT_EQ(RC_SUCCESS, x.rc);
        ASSERT_EQ(4u, x.pairs.size());
        ExpectPairsMeet(A, turned, x, 1e-9 * scale);
        const double r = 3.0 / std::hypot(1.0, 3.0) * std::sqrt(2.0); // polar radius at 45 degrees
        for (const auto& pr : x.pairs)
        {
            const C3Point p = At(A, pr.first);
            EXPECT_NEAR(std::fabs(p.x), std::fabs(p.y), 1e-9 * scale);
            EXPECT_NEAR(r * scale, p.Norm(), 1e-9 * scale);
        }
    }
}
