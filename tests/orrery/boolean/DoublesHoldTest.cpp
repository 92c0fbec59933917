#include "CurveShapes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace curveshapes;

// Operands whose answers doubles hold, once refused wholesale: boxes with arc sides of huge radius, closed
// splines with one heavily weighted control point, and splines a ten-millionth of a unit across. Each
// answer is judged by GEOS on finely flattened operands and by the result's winding numbers (CurveShapes.h):
// it may be refused, never wrong.

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The box from (x0, y0) to (x1, y1) whose top side is an arc of radius r through its top corners, bulging
// out of the box (up) or into it.
CurveRing ArcTopBox(double x0, double y0, double x1, double y1, double r, bool up)
{
    const double h = 0.5 * (x1 - x0), cx = 0.5 * (x0 + x1);
    const double d = std::sqrt(r * r - h * h), da = std::asin(h / r);
    std::shared_ptr<const CCurve> arc;
    if (up)
        arc = std::make_shared<CEllipArc>(C3Point(cx, y1 - d, 0), C3Point(r, 0, 0), C3Point(0, r, 0),
                                          kPi / 2 - da, kPi / 2 + da);
    else
    {
        auto a = std::make_shared<CEllipArc>(C3Point(cx, y1 + d, 0), C3Point(r, 0, 0), C3Point(0, r, 0),
                                             1.5 * kPi - da, 1.5 * kPi + da);
        a->Reverse();
        arc = a;
    }
    C3Point s, e;
    arc->GetStartPoint(s);
    arc->GetEndPoint(e);
    return {std::make_shared<CLine>(C3Point(x0, y0, 0), C3Point(x1, y0, 0)),
            std::make_shared<CLine>(C3Point(x1, y0, 0), s), arc,
            std::make_shared<CLine>(e, C3Point(x0, y0, 0))};
}

std::vector<C3Point> Around(std::mt19937& rng, int n, double cx, double cy, double rmin, double rmax,
                            bool cw = false)
{
    std::uniform_real_distribution<double> radius(rmin, rmax), jitter(-0.3, 0.3);
    std::vector<C3Point> pts;
    for (int k = 0; k < n; ++k)
    {
        const double a = (cw ? -1 : 1) * kTwoPi * (k + jitter(rng)) / n;
        const double r = radius(rng);
        pts.push_back(C3Point(cx + r * std::cos(a), cy + r * std::sin(a), 0));
    }
    return pts;
}

// A box with an arc side of radius 1e6 to 1e9 against another such box, or a box across its arc side.
std::vector<CurveOperand> HugeArcSides(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double r = std::pow(10.0, 6.0 + 3.0 * unit(rng));
    const bool upA = unit(rng) < 0.5, upB = unit(rng) < 0.5;
    const int kind = static_cast<int>(3 * unit(rng));
    CurveOperand a = {ArcTopBox(0, 0, 1, 1, r, upA)};
    if (kind == 0)
        return {a, {ArcTopBox(0, 0, 1, 1, r * (0.5 + unit(rng)), upB)}};
    if (kind == 1)
    {
        const double x = 0.1 + 0.5 * unit(rng), h = 0.05 + 0.2 * unit(rng);
        return {a, {Box(x, 1 - h, x + 0.1 + 0.3 * unit(rng), 1 + h)}};
    }
    return {a, {ArcTopBox(0.2 * unit(rng), 0.5 * unit(rng), 0.8 + 0.2 * unit(rng), 1, r, upB)}};
}

// A closed clamped cubic: its first and last control points one, one other weighted by weight.
std::shared_ptr<const CCurve> ClosedClamped(std::mt19937& rng, double cx, double cy, double r, double weight)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<C3Point> pts = Around(rng, 6 + static_cast<int>(5 * unit(rng)), cx, cy, 0.7 * r, 1.1 * r);
    pts.push_back(pts.front());
    const int n = static_cast<int>(pts.size());
    std::vector<double> weights(pts.size(), 1.0);
    weights[1 + static_cast<size_t>(unit(rng) * (n - 2))] = weight;
    std::vector<double> knots = {0, 0, 0, 0};
    for (int k = 1; k <= n - 4; ++k)
        knots.push_back(k);
    return MakeCurve(3, knots, static_cast<double>(n - 3), pts, weights);
}

// A closed clamped cubic with a weight of 1e3 to 1e5 against a box, a circle or another such spline.
std::vector<CurveOperand> WeightedClamped(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double weight = std::pow(10.0, 3.0 + 2.0 * unit(rng));
    CurveOperand a = {{ClosedClamped(rng, 0, 0, 1, weight)}};
    const double k = unit(rng);
    if (k < 0.4)
    {
        const double x = unit(rng) - 0.5, y = unit(rng) - 0.5, w = 0.1 + 0.4 * unit(rng);
        return {a, {Box(x - w, y - w, x + w, y + w)}};
    }
    if (k < 0.7)
        return {a, {{RationalCircle(unit(rng) - 0.5, unit(rng) - 0.5, 0.3 + 0.5 * unit(rng))}}};
    return {a, {{ClosedClamped(rng, unit(rng) - 0.5, unit(rng) - 0.5, 0.8, unit(rng) < 0.5 ? 1.0 : weight)}}};
}

// A spline shell with big holes of splines and circles, against a spline or a box.
std::vector<CurveOperand> BigHoles(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CurveOperand a;
    a.push_back({PeriodicThrough(3, Around(rng, 10 + static_cast<int>(6 * unit(rng)), 0, 0, 0.9, 1.1))});
    const int holes = 2 + static_cast<int>(3 * unit(rng));
    for (int h = 0; h < holes; ++h)
    {
        const double ang = kTwoPi * h / holes, cx = 0.45 * std::cos(ang), cy = 0.45 * std::sin(ang);
        if (unit(rng) < 0.5)
            a.push_back({RationalCircle(cx, cy, 0.3, unit(rng) < 0.5)});
        else
            a.push_back({PeriodicThrough(3, Around(rng, 7, cx, cy, 0.22, 0.33, unit(rng) < 0.5))});
    }
    if (unit(rng) < 0.5)
        return {a, {{PeriodicThrough(3, Around(rng, 9, 0.5 * unit(rng), 0.5 * unit(rng), 0.4, 0.9))}}};
    const double x = unit(rng) - 0.5, y = unit(rng) - 0.5;
    return {a, {Box(x - 0.5, y - 0.3, x + 0.5, y + 0.3)}};
}

// Two closed splines across each other.
std::vector<CurveOperand> SplineShells(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int deg = unit(rng) < 0.5 ? 2 : 3;
    CurveOperand a = {
        {PeriodicThrough(deg, Around(rng, 8 + static_cast<int>(8 * unit(rng)), 0, 0, 0.8, 1.1))}};
    CurveOperand b = {{PeriodicThrough(3, Around(rng, 9, unit(rng) - 0.5, unit(rng) - 0.5, 0.4, 0.9))}};
    return {a, b};
}

// The operand scaled by s about the origin.
CurveOperand Scaled(const CurveOperand& op, double s)
{
    CurveOperand out;
    for (const CurveRing& r : op)
    {
        CurveRing ring;
        for (const auto& c : r)
        {
            std::unique_ptr<CCurve> copy(c->Clone());
            CAffine t;
            t.SetScale(s);
            copy->Transform(t);
            ring.push_back(std::shared_ptr<const CCurve>(std::move(copy)));
        }
        out.push_back(ring);
    }
    return out;
}

double Size(const std::vector<CurveOperand>& ops)
{
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const CurveOperand& op : ops)
        for (const auto& ring : Flattened(op, 64))
            for (const auto& p : ring)
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
                y1 = std::max(y1, p.y);
    return std::max(x1 - x0, y1 - y0);
}
} // namespace

namespace
{
// The operand with every spline cut where it runs unevenly along its parameter (a part halved while one
// half's chord is over twice the other's, or its speed over half of it runs over three times its chords), so
// that even samples of each piece follow the curve.
CurveOperand CutEvenly(const CurveOperand& op)
{
    CurveOperand out;
    for (const CurveRing& ring : op)
    {
        CurveRing cut;
        for (const auto& c : ring)
        {
            if (c->Type() != TYPE_NURBS)
            {
                cut.push_back(c);
                continue;
            }
            struct Part
            {
                double a, b;
                int depth;
            };
            std::vector<Part> parts;
            const double s = c->Start(), e = c->End();
            for (int k = 63; k >= 0; --k)
                parts.push_back({s + (e - s) * k / 64, k == 63 ? e : s + (e - s) * (k + 1) / 64, 0});
            while (!parts.empty())
            {
                const Part part = parts.back();
                parts.pop_back();
                const double m = 0.5 * (part.a + part.b);
                C3Point pa, pm, pb, da, dm, db;
                c->Evaluate(part.a, pa, da);
                c->Evaluate(m, pm, dm);
                c->Evaluate(part.b, pb, db);
                const double h1 = (pm - pa).Norm(), h2 = (pb - pm).Norm();
                const double run = std::max({da.Norm(), dm.Norm(), db.Norm()}) * 0.5 * (part.b - part.a);
                if (part.depth < 50 && std::max(h1, h2) > 1e-9 &&
                    (std::max(h1, h2) > 2.0 * std::min(h1, h2) || run > 3.0 * (h1 + h2)))
                {
                    parts.push_back({m, part.b, part.depth + 1});
                    parts.push_back({part.a, m, part.depth + 1});
                    continue;
                }
                std::unique_ptr<CCurve> piece(c->Clone());
                EXPECT_EQ(piece->SetDomain(part.a, part.b), RC_SUCCESS);
                cut.push_back(std::shared_ptr<const CCurve>(std::move(piece)));
            }
        }
        out.push_back(cut);
    }
    return out;
}

struct Count
{
    int wrong = 0, refused = 0, cases = 0;
};

// Judges the four operations of the operands (both differences) at rel times their size into count, the
// operands drawn cut evenly where cut is set; the first few wrong are described, and every refusal's status
// is handed to seen.
void JudgeFour(const char* name, const std::vector<CurveOperand>& ops, double rel, int seed, Count& count,
               const std::function<void(long)>& seen = {}, bool cut = false)
{
    const double tol = rel * Size(ops);
    for (int op : {3, 2, 0, 1})
    {
        std::vector<CurveOperand> o = ops;
        if (op == 1)
            std::swap(o[0], o[1]);
        std::vector<CurveOperand> drawn;
        if (cut)
            for (const CurveOperand& operand : o)
                drawn.push_back(CutEvenly(operand));
        const Verdict v = Judge(o, op == 1 ? 0 : op, tol, 2048, 32, cut ? &drawn : nullptr);
        ++count.cases;
        if (v.Refused())
        {
            ++count.refused;
            if (seen)
                seen(v.status);
        }
        if (v.Wrong() && ++count.wrong <= 3)
            ADD_FAILURE() << name << " seed " << seed << " at " << rel << ", "
                          << (op == 1 ? "the second less the first" : OperationName(op)) << ": " << v.Why();
    }
}
} // namespace

// Boxes with an arc side of radius 1e6 to 1e9, against each other or a box across the arc, at tolerances
// from 2.6e-9 to 1e-3 of their size (all above what their coordinates resolve): the arc, evaluated about a
// centre that far away, strays from its own ends by units of rounding of its radius, and crossings on it
// could not be found within the tolerance. Never wrong, refused in under 5 % at every tolerance.
TEST(DoublesHoldTest, ArcSidesOfHugeRadiusAreAnswered)
{
    for (const double rel : {2.6e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3})
    {
        Count count;
        for (int seed = 300; seed < 310; ++seed)
        {
            std::mt19937 rng(static_cast<unsigned>(seed));
            JudgeFour("huge arc sides", HugeArcSides(rng), rel, seed, count);
        }
        EXPECT_EQ(count.wrong, 0) << "at " << rel;
        EXPECT_LT(count.refused * 20, count.cases)
            << "at " << rel << ": " << count.refused << " refused of " << count.cases;
    }
}

// Closed clamped cubics with one weight of 1e3 to 1e5: the curve dwells at the weighted point and runs to
// and from it within a sliver of its domain. The search for its crossings with itself stopped where it
// dwells with a zero derivative for the whole operation, and seeds spread evenly over its domain missed the
// crossings where it runs: most answers were wrong and refused. A piece of it cut within a millionth of its
// parameter from an end, where it runs a long way, was refused when written, and no run again could answer.
// Such an operation is answered or refused as unresolved, never refused for a derivative, never wrong, and
// answered at tolerances of 1e-9, 1e-6 and 1e-4 of the operands' size in over 95 % of the operations. The
// judge draws the splines cut where they run unevenly: even samples of the whole curve cut across its runs
// by more than the answer's band.
TEST(DoublesHoldTest, HeavilyWeightedSplinesAreAnswered)
{
    for (const double rel : {1e-9, 1e-6, 1e-4})
    {
        Count count;
        int derivative = 0;
        for (int seed = 400; seed < 408; ++seed)
        {
            std::mt19937 rng(static_cast<unsigned>(seed));
            JudgeFour(
                "weighted splines", WeightedClamped(rng), rel, seed, count,
                [&](long status)
                {
                    derivative += status == RC_ZERO_DERIVATIVE;
                    EXPECT_TRUE(status == RC_UNRESOLVED || status == RC_ZERO_DERIVATIVE) << status;
                },
                true);
        }
        EXPECT_EQ(count.wrong, 0) << "at " << rel;
        EXPECT_EQ(derivative, 0) << "at " << rel << ": " << derivative << " of " << count.cases;
        EXPECT_LT(count.refused * 20, count.cases)
            << "at " << rel << ": " << count.refused << " refused of " << count.cases;
        std::printf("weighted splines at %g: %d refused of %d\n", rel, count.refused, count.cases);
    }
}

// An operation whose first result is wrong (the engine's fault hook turns one decision) is run again on a
// grid, next to the origin and scaled to about unit size: the kernel's searches stop at distances of fixed
// size, within which splines a ten-millionth of a unit across lie wholly, and every run again of them failed.
// Splines with holes and splines across each other at 2^-23 of their size (about 1.2e-7), at 1e-6 of it:
// never wrong, and answered in over 95 % of the operations. The first run's search for where a small closed
// spline crosses itself could step periods away from its domain, and that failed the whole operation.
TEST(DoublesHoldTest, ARunAgainOfSmallSplinesIsAnswered)
{
    // The sanitizers take ten times as long: there the paths are walked on six seeds, and the rate is left
    // to the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kSeeds = 6;
#else
    constexpr int kSeeds = 16;
#endif
    Count count;
    for (int seed = 500; seed < 500 + kSeeds; ++seed)
        for (const CBoolean::Fault fault : {CBoolean::kSide, CBoolean::kLoopLost})
        {
            std::mt19937 rng(static_cast<unsigned>(seed));
            std::vector<CurveOperand> ops = seed % 2 ? BigHoles(rng) : SplineShells(rng);
            for (CurveOperand& o : ops)
                o = Scaled(o, std::ldexp(1.0, -23));
            for (int op : {3, 2, 0})
            {
                CBoolean::FaultDecisionsForTests(1, fault);
                const Verdict v = Judge(ops, op, 1e-6 * Size(ops), 2048, 32);
                CBoolean::FaultDecisionsForTests(0);
                ++count.cases;
                count.refused += v.Refused();
                if (v.Wrong() && ++count.wrong <= 3)
                    ADD_FAILURE() << "seed " << seed << " " << OperationName(op) << ": " << v.Why();
            }
        }
    std::printf("small splines run again: %d refused of %d\n", count.refused, count.cases);
    EXPECT_EQ(count.wrong, 0);
    if (kSeeds == 16)
    {
        EXPECT_LT(count.refused * 20, count.cases);
    }
}
