#include "CgalPeer.h"
#include "Shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Segments and circular arcs, and pairs of circular arcs, against CGAL's exact crossings: the crossings the
// signs demand are never more than the exact ones, and an intersection that answers success never has fewer
// than the exact crossings clear of tangency and of the arcs' ends.

namespace
{
struct ArcSpec
{
    double cx, cy, r, s, e;
};

CEllipArc Make(const ArcSpec& a)
{
    return Arc(a.cx, a.cy, a.r, a.s, a.e);
}

// Where an exact crossing lies on the arc: 1 inside its angular range, 0 outside, -1 within margin radians
// of an end.
int OnArc(const ArcSpec& a, const peer::Point& p, double margin)
{
    if (a.e - a.s >= CEllipArc::kFullTurn)
        return 1;
    double w = std::atan2(p.y - a.cy, p.x - a.cx) - a.s;
    w -= 2 * kPi * std::floor(w / (2 * kPi));
    if (w < margin || std::fabs(w - (a.e - a.s)) < margin || 2 * kPi - w < margin)
        return -1;
    return w <= a.e - a.s ? 1 : 0;
}

// The exact crossings on the arcs: how many lie clearly on them, and whether any is too near an end (or a
// double point, a tangency) to count.
struct Exact
{
    int count = 0;
    bool unclear = false;
};

Exact Count(const peer::Answer& answer, const ArcSpec* a, const ArcSpec& b, double margin)
{
    Exact out;
    for (const peer::Point& p : answer.points)
    {
        const int onB = OnArc(b, p, margin);
        const int onA = a ? OnArc(*a, p, margin) : 1;
        if (onA < 0 || onB < 0 || p.multiplicity > 1)
            out.unclear = true;
        else
            out.count += onA && onB;
    }
    return out;
}

Exact SegmentExact(const CLine& s, const ArcSpec& a, double margin)
{
    const C3Point p = s.StartPoint(), q = s.EndPoint();
    return Count(peer::SegmentCircle(p.x, p.y, q.x, q.y, a.cx, a.cy, a.r), nullptr, a, margin);
}

Exact ArcsExact(const ArcSpec& a, const ArcSpec& b, double margin)
{
    return Count(peer::Circles(a.cx, a.cy, a.r, b.cx, b.cy, b.r), &a, b, margin);
}

std::string Describe(const ArcSpec& a)
{
    std::ostringstream s;
    s.precision(17);
    s << "arc c (" << a.cx << ", " << a.cy << ") r " << a.r << " from " << a.s << " to " << a.e;
    return s.str();
}

constexpr double kHalfPi = kPi / 2;
} // namespace

// Near tangency and next to an arc's end, at small, unit and large sizes and far from the origin: where the
// case is clear of both by far more than the coordinates resolve, the signs demand exactly the exact count
// and the intersection finds it; within the tolerance of touching they demand nothing and a touch is found.
TEST(ArcCheckTest, CrossingsDemandedNearTangencyAndArcEnds)
{
    struct SegmentCase
    {
        const char* name;
        double x1, y1, x2, y2; // on the unit circle about the origin
        double s, e;           // the arc's range
        int exact;             // -1: within the tolerance of touching
    };
    const double at = std::asin(0.5); // where y = 0.5 meets the circle
    const SegmentCase segments[] = {
        {"across the arc's middle", -2, 0.5, 2, 0.5, 0, kPi, 2},
        {"one crossing on the arc, one beyond its end", -2, 0.5, 2, 0.5, 0, kHalfPi, 1},
        {"crossing 1e-4 radians inside the arc's end", -2, 0.5, 0, 0.5, 0, kPi - at + 1e-4, 1},
        {"crossing 1e-4 radians beyond the arc's end", -2, 0.5, 0, 0.5, 0, kPi - at - 1e-4, 0},
        {"from inside, out through the arc", 0, 0, 2, 0.5, -1, 1, 1},
        {"from inside, out beside the arc", 0, 0, 2, 0.5, 1, 2, 0},
        {"1e-6 of the radius inside tangency", -2, 1 - 1e-6, 2, 1 - 1e-6, 0, kPi, 2},
        {"1e-6 of the radius outside tangency", -2, 1 + 1e-6, 2, 1 + 1e-6, 0, kPi, 0},
        {"1e-12 of the radius inside tangency", -2, 1 - 1e-12, 2, 1 - 1e-12, 0, kPi, -1},
    };
    struct ArcCase
    {
        const char* name;
        ArcSpec a, b; // b's radius 1 about the origin, a about (d, 0)
        int exact;
    };
    const ArcCase arcs[] = {
        {"two whole circles crossing", {1, 0, 1, 0, CEllipArc::kPeriod}, {0, 0, 1, 0, CEllipArc::kPeriod}, 2},
        {"one crossing off an arc", {1, 0, 1, 0, CEllipArc::kPeriod}, {0, 0, 1, 0, kPi}, 1},
        {"crossing 1e-4 radians inside an arc's end",
         {1, 0, 1, 0, CEllipArc::kPeriod},
         {0, 0, 1, 0, kPi / 3 + 1e-4},
         1},
        {"crossing 1e-4 radians beyond an arc's end",
         {1, 0, 1, 0, CEllipArc::kPeriod},
         {0, 0, 1, 0, kPi / 3 - 1e-4},
         0},
        {"1e-6 inside external tangency",
         {2 - 1e-6, 0, 1, 0, CEllipArc::kPeriod},
         {0, 0, 1, 0, CEllipArc::kPeriod},
         2},
        {"1e-6 outside external tangency",
         {2 + 1e-6, 0, 1, 0, CEllipArc::kPeriod},
         {0, 0, 1, 0, CEllipArc::kPeriod},
         0},
        {"1e-6 past internal tangency",
         {0.2 + 1e-6, 0, 0.8, 0, CEllipArc::kPeriod},
         {0, 0, 1, 0, CEllipArc::kPeriod},
         2},
        {"1e-6 short of internal tangency",
         {0.2 - 1e-6, 0, 0.8, 0, CEllipArc::kPeriod},
         {0, 0, 1, 0, CEllipArc::kPeriod},
         0},
        {"near internal tangency, crossings on both arcs",
         {0.2 + 1e-6, 0, 0.8, -kHalfPi, kHalfPi},
         {0, 0, 1, -1, 1},
         2},
        {"1e-12 outside external tangency",
         {2 + 1e-12, 0, 1, 0, CEllipArc::kPeriod},
         {0, 0, 1, 0, CEllipArc::kPeriod},
         -1},
    };
    for (double size : {1e-4, 1.0, 1e4})
        for (double place : {0.0, 1e3})
        {
            const double o = place * size, tol = 1e-9 * size;
            auto scaled = [&](ArcSpec a) {
                return ArcSpec{o + a.cx * size, o + a.cy * size, a.r * size, a.s, a.e};
            };
            for (const SegmentCase& c : segments)
            {
                SCOPED_TRACE(std::string(c.name) + " at size " + std::to_string(size) + ", offset " +
                             std::to_string(o));
                const ArcSpec a = scaled({0, 0, 1, c.s, c.e});
                CEllipArc arc = Make(a);
                CLine seg = Seg(o + c.x1 * size, o + c.y1 * size, o + c.x2 * size, o + c.y2 * size);
                const Exact exact = SegmentExact(seg, a, 1e-7);
                ASSERT_FALSE(exact.unclear);
                if (c.exact >= 0)
                {
                    ASSERT_EQ(c.exact, exact.count);
                }
                for (int order = 0; order < 2; ++order)
                {
                    const int demanded =
                        order ? CrossingsDemanded(&arc, &seg, tol) : CrossingsDemanded(&seg, &arc, tol);
                    EXPECT_EQ(c.exact, demanded);
                    const Crossings x = order ? Cross(arc, seg, tol) : Cross(seg, arc, tol);
                    ASSERT_EQ(RC_SUCCESS, x.rc);
                    if (c.exact >= 0)
                        EXPECT_EQ(static_cast<size_t>(c.exact), x.pairs.size());
                    else
                        EXPECT_EQ(1u, x.pairs.size());
                    ExpectPairsMeet(order ? static_cast<CCurve&>(arc) : seg,
                                    order ? static_cast<CCurve&>(seg) : arc, x, 1e-8 * size);
                }
            }
            for (const ArcCase& c : arcs)
            {
                SCOPED_TRACE(std::string(c.name) + " at size " + std::to_string(size) + ", offset " +
                             std::to_string(o));
                const ArcSpec a = scaled(c.a), b = scaled(c.b);
                CEllipArc A = Make(a), B = Make(b);
                const Exact exact = ArcsExact(a, b, 1e-7);
                ASSERT_FALSE(exact.unclear);
                if (c.exact >= 0)
                {
                    ASSERT_EQ(c.exact, exact.count);
                }
                for (int order = 0; order < 2; ++order)
                {
                    EXPECT_EQ(c.exact,
                              order ? CrossingsDemanded(&B, &A, tol) : CrossingsDemanded(&A, &B, tol));
                    const Crossings x = order ? Cross(B, A, tol) : Cross(A, B, tol);
                    ASSERT_EQ(RC_SUCCESS, x.rc);
                    if (c.exact >= 0)
                        EXPECT_EQ(static_cast<size_t>(c.exact), x.pairs.size());
                    else
                        EXPECT_EQ(1u, x.pairs.size());
                    ExpectPairsMeet(order ? B : A, order ? A : B, x, 1e-8 * size);
                }
            }
        }
}

// A crossing search that loses a crossing is caught: looked for again, and refused when it is lost again.
TEST(ArcCheckTest, ALostCrossingIsFoundAgainOrRefused)
{
    CEllipArc arc = Arc(0, 0, 1, 0, kPi), other = Arc(1, 0, 1);
    CEllipArc far = Arc(1e8, 1e8, 1, 0, kPi);
    CLine seg = Seg(-2, 0.5, 2, 0.5), farSeg = Seg(1e8 - 2, 1e8 + 0.5, 1e8 + 2, 1e8 + 0.5);
    CEllipArc whole = Arc(0, 0, 1);
    struct Case
    {
        const char* name;
        CCurve* a;
        CCurve* b;
        size_t crossings;
    } cases[] = {
        {"segment and arc", &seg, &arc, 2},
        {"segment and arc at 1e8", &farSeg, &far, 2},
        {"arc and circle", &other, &whole, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FaultCrossingsForTests(1);
        Crossings x = Cross(*c.a, *c.b, 1e-9);
        EXPECT_EQ(RC_SUCCESS, x.rc);
        EXPECT_EQ(c.crossings, x.pairs.size());
        FaultCrossingsForTests(2);
        x = Cross(*c.a, *c.b, 1e-9);
        EXPECT_EQ(RC_UNRESOLVED, x.rc);
        FaultCrossingsForTests(0);
    }
}

// Random pairs near tangency and with arc ends next to their crossings, at sizes from 1e-4 to 1e4 and offsets
// to 1e6 with the caller's tolerance fixed at 1e-9: an answer of success never has fewer crossings than the
// exact ones clear of the arcs' ends and farther apart than the tolerance, and what the signs demand is never
// more than the exact count.
TEST(ArcCheckTest, RandomNearTangencyAgainstExactCrossings)
{
    std::mt19937 rng(65);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    int demandedCases = 0, unresolved = 0, failures = 0;
    std::ostringstream first;
    for (int i = 0; i < 4000; ++i)
    {
        const double size = std::pow(10.0, real(-4, 4));
        const double o = i % 3 == 0 ? 0.0 : std::pow(10.0, real(0, 6)) * (i % 2 ? 1 : -1);
        const double tol = 1e-9;
        // How far from tangency, relative to the radius: 1e-12 to 1e-2, either side.
        const double gap = std::pow(10.0, real(-12, -2)) * (rng() % 2 ? 1 : -1);
        const double phi = real(-kPi, kPi);
        ArcSpec b{o + real(-1, 1) * size, o + real(-1, 1) * size, size * real(0.5, 2), 0, CEllipArc::kPeriod};
        // Arc ends next to where the crossings are, or anywhere.
        auto range = [&](ArcSpec& a, double near)
        {
            if (rng() % 3 == 0)
                return;
            a.s = rng() % 2 ? near + real(-1e-3, 1e-3) : real(-kPi, kPi);
            a.e = a.s + real(0.2, 6.0);
        };
        bool ok = true;
        std::string label;
        int demanded = -1;
        Exact exact;
        Crossings x;
        const double margin = 1e-7 + 1e-14 * (std::fabs(o) + size) / b.r;
        if (i % 2 == 0)
        {
            // A segment whose line passes gap of the radius from tangency, along direction phi + 90 degrees.
            const double dist = b.r * (1 - gap);
            const double fx = b.cx + dist * std::cos(phi), fy = b.cy + dist * std::sin(phi);
            const double tx = -std::sin(phi), ty = std::cos(phi);
            const double l1 = real(-3, 1) * b.r, l2 = real(-1, 3) * b.r;
            CLine seg = Seg(fx + l1 * tx, fy + l1 * ty, fx + l2 * tx, fy + l2 * ty);
            range(b, phi);
            CEllipArc arc = Make(b);
            exact = SegmentExact(seg, b, margin);
            demanded = CrossingsDemanded(&seg, &arc, tol);
            x = Cross(seg, arc, tol);
            std::ostringstream s;
            s.precision(17);
            s << "segment (" << seg.StartPoint().x << ", " << seg.StartPoint().y << ") (" << seg.EndPoint().x
              << ", " << seg.EndPoint().y << ") " << Describe(b);
            label = s.str();
        }
        else
        {
            // Circles gap of the smaller radius from external or internal tangency.
            ArcSpec a = b;
            a.r = size * real(0.5, 2);
            const bool inner = rng() % 2;
            // A positive gap crosses.
            const double d = inner ? std::fabs(a.r - b.r) + gap * std::min(a.r, b.r)
                                   : (a.r + b.r) - gap * std::min(a.r, b.r);
            if (!(d > 1e-3 * size))
                continue;
            a.cx = b.cx + d * std::cos(phi);
            a.cy = b.cy + d * std::sin(phi);
            range(a, phi + kPi);
            range(b, phi);
            CEllipArc A = Make(a), B = Make(b);
            exact = ArcsExact(a, b, margin);
            demanded = CrossingsDemanded(&A, &B, tol);
            x = Cross(A, B, tol);
            label = Describe(a) + " against " + Describe(b);
        }
        if (demanded >= 0)
        {
            ++demandedCases;
            ok = ok && (exact.unclear || demanded == exact.count);
        }
        if (x.rc == RC_UNRESOLVED)
        {
            if (++unresolved <= 8)
                first << label << ": unresolved, exact " << exact.count << (exact.unclear ? " (unclear)" : "")
                      << ", demanded " << demanded << ", gap " << gap << "\n";
        }
        else if (x.rc != RC_SUCCESS)
            ok = false;
        // Within the tolerance of tangency two crossings may be one touch; clear of it, none is lost.
        else if (!exact.unclear && std::fabs(gap) > 1e-11 &&
                 std::fabs(gap) * 0.5 * size > 64 * std::max(tol, 16 * 2.2e-16 * (std::fabs(o) + 4 * size)) &&
                 x.pairs.size() < static_cast<size_t>(exact.count))
            ok = false;
        if (!ok && ++failures <= 8)
            first << label << ": status " << x.rc << ", " << x.pairs.size() << " crossings, exact "
                  << exact.count << (exact.unclear ? " (unclear)" : "") << ", demanded " << demanded << "\n";
    }
    EXPECT_EQ(0, failures) << first.str();
    // The signs decide most cases, and the crossings are found without refusal.
    EXPECT_GT(demandedCases, 2000);
    EXPECT_EQ(0, unresolved) << first.str();
}
