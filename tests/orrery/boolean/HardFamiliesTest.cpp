#include "CurveShapes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace curveshapes;

// Families of operands the engine finds hard, each answer judged by GEOS on finely flattened operands and by
// the result's winding numbers (CurveShapes.h): spline shells with spline and circle holes turned either way,
// shapes inside closed splines far from the origin, self-crossing and self-touching operands, many rings and
// holes, coarse tolerances. An answer may be refused (a status other than success); it may never be wrong.

namespace
{
std::vector<C3Point> StarPoints(std::mt19937& rng, int n, double cx, double cy, double rmin, double rmax,
                                bool cw)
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

// The five corners of a regular pentagon taken every second.
std::vector<C3Point> Pentagram(double cx, double cy, double r, double turn)
{
    std::vector<C3Point> pts;
    for (int k = 0; k < 5; ++k)
    {
        const double a = turn + kTwoPi * ((2 * k) % 5) / 5.0 + kTwoPi / 4;
        pts.push_back(C3Point(cx + r * std::cos(a), cy + r * std::sin(a), 0));
    }
    return pts;
}

std::vector<C3Point> Octagon()
{
    std::vector<C3Point> oct;
    for (int k = 0; k < 8; ++k)
        oct.push_back(C3Point(std::cos(kTwoPi * k / 8), std::sin(kTwoPi * k / 8), 0));
    return oct;
}

// The operand scaled by s about the origin, then moved by (dx, dy).
CurveOperand Moved(const CurveOperand& op, double dx, double dy, double s = 1.0)
{
    CurveOperand out;
    for (const CurveRing& r : op)
    {
        CurveRing ring;
        for (const auto& c : r)
        {
            std::unique_ptr<CCurve> copy(c->Clone());
            if (s != 1.0)
            {
                CAffine t;
                t.SetScale(s);
                copy->Transform(t);
            }
            copy->Move(C3Point(dx, dy, 0));
            ring.push_back(std::shared_ptr<const CCurve>(std::move(copy)));
        }
        out.push_back(ring);
    }
    return out;
}

// A spline shell of degree 2 or 3 with a hole, a cubic spline or a rational circle, turned either way, and
// a box beside it.
std::vector<CurveOperand> ShellWithHole(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CurveOperand a;
    const int deg = unit(rng) < 0.5 ? 2 : 3;
    a.push_back(
        {PeriodicThrough(deg, StarPoints(rng, 8 + static_cast<int>(8 * unit(rng)), 0, 0, 0.85, 1.1, false))});
    const bool cw = unit(rng) < 0.5;
    const double hx = 0.2 * (unit(rng) - 0.5), hy = 0.2 * (unit(rng) - 0.5);
    if (unit(rng) < 0.5)
        a.push_back({PeriodicThrough(
            3, StarPoints(rng, 6 + static_cast<int>(6 * unit(rng)), hx, hy, 0.25, 0.4, cw))});
    else
        a.push_back({RationalCircle(hx, hy, 0.35, cw)});
    const double bx = 1.3 + 0.3 * unit(rng);
    return {a, {Box(bx, -0.5, bx + 0.8, 0.5)}};
}

// A box wholly inside a closed cubic spline.
std::vector<CurveOperand> BoxInSpline(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CurveOperand a = {{PeriodicThrough(3, StarPoints(rng, 9, 0, 0, 0.8, 1.1, unit(rng) < 0.5))}};
    const double bx = 0.3 * (unit(rng) - 0.5), by = 0.3 * (unit(rng) - 0.5), w = 0.1 + 0.3 * unit(rng);
    return {a, {Box(bx - w, by - w, bx + w, by + w)}};
}

std::vector<CurveOperand> OctagonAndBox(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double x0 = -1.2 + 1.5 * unit(rng), y0 = -1.2 + 1.5 * unit(rng);
    return {{{PeriodicThrough(2, Octagon())}}, {Box(x0, y0, x0 + 0.3 + unit(rng), y0 + 0.3 + unit(rng))}};
}

// A cubic traced over a pentagram (its middle wound twice, read even-odd) and a circle.
std::vector<CurveOperand> PentagramAndCircle(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CurveOperand a = {{PeriodicThrough(3, Pentagram(0, 0, 1, 0.3 * unit(rng)))}};
    CurveOperand b = {{RationalCircle(0.6 * (unit(rng) - 0.5), 0.6 * (unit(rng) - 0.5), 0.2 + 0.6 * unit(rng),
                                      unit(rng) < 0.5)}};
    return {a, b};
}

// A ring of segments with a thin spike and two small lobes, touching itself where each lobe's neck closes,
// against a star.
std::vector<CurveOperand> SpikeAndLobes(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double s = 0.02 + 0.02 * unit(rng);
    std::vector<C3Point> pts = {C3Point(-1, -1, 0), C3Point(0.2, -1, 0), C3Point(0.25, -1.6, 0),
                                C3Point(0.3, -1, 0), C3Point(1, -1, 0), C3Point(1, 0, 0),
                                // a lobe out of the right side, its neck a single point
                                C3Point(1 + s, -s, 0), C3Point(1 + 2 * s, 0, 0), C3Point(1 + s, s, 0),
                                C3Point(1, 0, 0), C3Point(1, 1, 0), C3Point(0, 1, 0),
                                // a lobe out of the top
                                C3Point(-s, 1 + s, 0), C3Point(0, 1 + 2 * s, 0), C3Point(s, 1 + s, 0),
                                C3Point(0, 1, 0), C3Point(-1, 1, 0)};
    CurveRing ring = Polygon(pts);
    std::vector<C3Point> star = StarPoints(rng, 11, 0.4 * unit(rng), 0.4 * unit(rng), 0.5, 1.4, false);
    return {{ring}, {Polygon(star)}};
}

// Many rings and holes: a grid of boxes with circle and spline holes, against a larger spline.
std::vector<CurveOperand> ManyRings(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CurveOperand a;
    const int n = 3 + static_cast<int>(3 * unit(rng));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            const double x = i * 1.0 / n, y = j * 1.0 / n, w = 0.8 / n;
            a.push_back(Box(x, y, x + w, y + w));
            const bool cw = unit(rng) < 0.5;
            if (unit(rng) < 0.5)
                a.push_back({RationalCircle(x + w / 2, y + w / 2, w / 4, cw)});
            else
                a.push_back({PeriodicThrough(3, StarPoints(rng, 6, x + w / 2, y + w / 2, w / 5, w / 3, cw))});
        }
    CurveOperand b = {{PeriodicThrough(3, StarPoints(rng, 10, 0.5 + 0.3 * unit(rng), 0.5, 0.3, 0.6, false))}};
    return {a, b};
}

// Three operands: a spline, a circle and a ring of segments.
std::vector<CurveOperand> ThreeOperands(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    return {
        {{PeriodicThrough(3, StarPoints(rng, 8, 0, 0, 0.6, 1.0, false))}},
        {{RationalCircle(0.5 + 0.5 * unit(rng), 0.3 * unit(rng), 0.4 + 0.3 * unit(rng), unit(rng) < 0.5)}},
        {Polygon(StarPoints(rng, 9, -0.3 + 0.6 * unit(rng), 0.6, 0.2, 0.7, unit(rng) < 0.5))}};
}

struct Tally
{
    int wrong = 0, refused = 0, cases = 0;
};

// Judges every operation on the operands at tol, counting the wrong and the refused; the first few wrong
// are described.
void JudgeAll(const char* name, const std::vector<CurveOperand>& operands, double tol, Tally& tally,
              const std::vector<int>& ops = {3, 2, 0})
{
    for (int op : ops)
    {
        ++tally.cases;
        const Verdict v = Judge(operands, op, tol, 2048, 32);
        tally.refused += v.Refused();
        if (v.Wrong() && ++tally.wrong <= 3)
            ADD_FAILURE() << name << " " << OperationName(op) << " at " << tol << ": " << v.Why();
    }
}
} // namespace

// A spline shell holding a hole (a closed cubic or a rational circle, given either way round), and a box
// apart from it: the hole counted once in every operation, at 1e-6, 1e-5 and 1e-4.
TEST(HardFamiliesTest, SplineHolesAreCountedOnce)
{
    for (double tol : {1e-6, 1e-5, 1e-4})
    {
        SCOPED_TRACE(tol);
        std::mt19937 rng(5);
        Tally t;
        for (int k = 0; k < 120; ++k)
            JudgeAll("shell with a hole", ShellWithHole(rng), tol, t);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_LE(t.refused * 20, t.cases);
    }
}

// A box wholly inside a closed spline, at coordinates of 1e7 and scaled from 1 to 1e4 with a tolerance of
// 1e-9, and next to the origin at tolerances of 1e-13 and 1e-14 of its size: the answer is right; where the
// tolerance is below what the coordinates resolve, it is raised to that, and the caller can read it.
TEST(HardFamiliesTest, ShapesInsideSplinesFarOutAreInside)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Tally t;
    for (int k = 0; k < 60; ++k)
    {
        const double s = std::pow(10.0, 4.0 * unit(rng));
        const double o = 1e7 * (unit(rng) < 0.5 ? 1 : -1);
        std::vector<CurveOperand> ops = BoxInSpline(rng);
        for (CurveOperand& op : ops)
            op = Moved(op, o, 0.7 * o, s);
        JudgeAll("box in a spline at 1e7", ops, 1e-9, t);
    }
    for (double rel : {1e-13, 1e-14})
        for (int k = 0; k < 30; ++k)
        {
            const double s = std::pow(10.0, 8.0 * unit(rng) - 4.0);
            std::vector<CurveOperand> ops = BoxInSpline(rng);
            for (CurveOperand& op : ops)
                op = Moved(op, 0.1 * s, -0.2 * s, s);
            JudgeAll("box in a spline", ops, rel * s, t);
        }
    EXPECT_EQ(t.wrong, 0);
    EXPECT_LE(t.refused * 20, t.cases);

    std::mt19937 one(3);
    std::vector<CurveOperand> ops = BoxInSpline(one);
    RecordingSink sink;
    CBoolean engine(2, 1e-9, &sink);
    for (CurveOperand& op : ops)
        op = Moved(op, 1e7, 1e7);
    ASSERT_EQ(curveshapes::Run(engine, ops), RC_SUCCESS);
    EXPECT_TRUE(engine.ToleranceRaised());
    EXPECT_GE(engine.Tolerance(), 16.0 * DBL_EPSILON * 1e7);
    CBoolean near(2, 1e-9, &sink);
    ASSERT_EQ(curveshapes::Run(near, BoxInSpline(one)), RC_SUCCESS);
    EXPECT_FALSE(near.ToleranceRaised());
}

// Coarse tolerances, a few hundred to a few thousand of them across the shapes: the octagon's quadratic
// spline against boxes at 3e-3; a ring with a spike and lobes at 2.6e-3; many rings with holes at 2.6e-3;
// three operands at 1e-2.
TEST(HardFamiliesTest, CoarseTolerancesGiveRightAnswers)
{
    struct Family
    {
        const char* name;
        std::function<std::vector<CurveOperand>(std::mt19937&)> make;
        double tol;
        int count;
    };
    const Family families[] = {
        {"octagon and a box", OctagonAndBox, 3e-3, 60},
        {"spike and lobes", SpikeAndLobes, 2.6e-3, 40},
        {"many rings", ManyRings, 2.6e-3, 12},
        {"three operands", ThreeOperands, 1e-2, 40},
    };
    for (const Family& f : families)
    {
        SCOPED_TRACE(f.name);
        std::mt19937 rng(23);
        Tally t;
        for (int k = 0; k < f.count; ++k)
            JudgeAll(f.name, f.make(rng), f.tol, t);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_LE(t.refused * 20, t.cases);
    }
}

// A cubic traced over a pentagram crosses itself; read even-odd its middle is outside. Against circles, at
// the default tolerance and finer.
TEST(HardFamiliesTest, SelfCrossingSplinesAreReadEvenOdd)
{
    for (double tol : {1e-6, 1e-9})
    {
        SCOPED_TRACE(tol);
        std::mt19937 rng(29);
        Tally t;
        for (int k = 0; k < 60; ++k)
            JudgeAll("pentagram and a circle", PentagramAndCircle(rng), tol, t);
        EXPECT_EQ(t.wrong, 0);
        EXPECT_LE(t.refused * 20, t.cases);
    }
}

// Crossing full circles of radius 1e5 to 1e7 at a tolerance of 1e-9 and at the one their coordinates
// resolve (16 units of rounding of the largest, raised to that where 1e-9 is finer); and two combs of 60
// teeth at 1e-3: answered, and right.
TEST(HardFamiliesTest, LargeCirclesAndCombsAreAnswered)
{
    for (double r : {1e5, 3e5, 1e6, 1e7})
    {
        // Full circles as elliptical arcs over a turn either way round and over the arcs' own period (as
        // made from a centre and a radius), and as rational splines.
        for (int kind = 0; kind < 4; ++kind)
        {
            auto circle = [kind](double x, double y, double rr) -> std::shared_ptr<const CCurve>
            {
                if (kind == 3)
                {
                    long status = RC_SUCCESS;
                    return std::make_shared<CEllipArc>(C3Point(x, y, 0), rr, status);
                }
                return kind == 2 ? RationalCircle(x, y, rr) : ArcCircle(x, y, rr, kind == 1);
            };
            const std::vector<CurveOperand> ops = {{{circle(0, 0, r)}},
                                                   {{circle(0.6 * r, 0.2 * r, 0.8 * r)}}};
            // The caller's 1e-9, and the tolerance the largest coordinate (1.4 r) resolves.
            for (double tol : {1e-9, 16.0 * DBL_EPSILON * 1.4 * r})
                for (int op : {3, 2, 0})
                {
                    const Verdict v = Judge(ops, op, tol, 2048, 32);
                    EXPECT_FALSE(v.Refused())
                        << kind << " " << r << " at " << tol << " " << OperationName(op);
                    EXPECT_FALSE(v.Wrong())
                        << kind << " " << r << " at " << tol << " " << OperationName(op) << ": " << v.Why();
                }
        }
    }
    auto comb = [](double dx, double dy, bool down)
    {
        std::vector<C3Point> pts;
        const double h = down ? -1.0 : 1.0;
        pts.push_back(C3Point(dx, dy, 0));
        for (int k = 0; k < 60; ++k)
        {
            const double x = dx + k * 0.1;
            pts.push_back(C3Point(x + 0.02, dy, 0));
            pts.push_back(C3Point(x + 0.05, dy + h, 0));
            pts.push_back(C3Point(x + 0.08, dy, 0));
        }
        pts.push_back(C3Point(dx + 6.0, dy, 0));
        pts.push_back(C3Point(dx + 6.0, dy - 0.3 * h, 0));
        pts.push_back(C3Point(dx, dy - 0.3 * h, 0));
        if (!down)
            std::reverse(pts.begin(), pts.end());
        return Polygon(pts);
    };
    const std::vector<CurveOperand> combs = {{comb(0, 0, false)}, {comb(0.031, 0.7, true)}};
    for (int op : {3, 2, 0})
    {
        const Verdict v = Judge(combs, op, 1e-3, 64, 64);
        EXPECT_FALSE(v.Refused()) << OperationName(op);
        EXPECT_FALSE(v.Wrong()) << OperationName(op) << ": " << v.Why();
    }
}

// Every family at caller tolerances from 1e-12 to 1e-2 of the shapes' size, at random sizes and offsets,
// from seeds of its own: never wrong with success, and refused in under 5 % of the operations whose
// tolerance the coordinates resolve.
TEST(HardFamiliesTest, RandomFamiliesAtEveryTolerance)
{
    const std::function<std::vector<CurveOperand>(std::mt19937&)> makers[] = {
        ShellWithHole, BoxInSpline, OctagonAndBox, PentagramAndCircle,
        SpikeAndLobes, ManyRings,   ThreeOperands,
    };
    const char* names[] = {"shell with a hole",      "box in a spline", "octagon and a box",
                           "pentagram and a circle", "spike and lobes", "many rings",
                           "three operands"};
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int wrong = 0, refused = 0, resolvable = 0, refusedResolvable = 0, cases = 0;
    for (int k = 0; k < 140; ++k)
    {
        const size_t f = static_cast<size_t>(k) % std::size(makers);
        std::vector<CurveOperand> ops = makers[f](rng);
        const double s = std::pow(10.0, 6.0 * unit(rng) - 3.0);
        const double o = (unit(rng) < 0.3 ? 1e6 : 10.0) * s * (unit(rng) - 0.5);
        for (CurveOperand& op : ops)
            op = Moved(op, o, -0.5 * o, s);
        const double rel = std::pow(10.0, -12.0 + 10.0 * unit(rng));
        const double tol = rel * 2.0 * s;
        const bool resolves = tol >= 16.0 * DBL_EPSILON * (std::fabs(o) + 3.0 * s);
        const int op = k / static_cast<int>(std::size(makers)) % 3 == 0 ? 3 : k % 2 ? 2 : 0;
        const Verdict v = Judge(ops, op, tol, 2048, 32);
        ++cases;
        refused += v.Refused();
        if (resolves)
        {
            ++resolvable;
            refusedResolvable += v.Refused();
        }
        if (v.Wrong() && ++wrong <= 5)
            ADD_FAILURE() << names[f] << " " << OperationName(op) << " at " << tol << " size " << s
                          << " offset " << o << ": " << v.Why();
    }
    std::printf("random families: %d wrong, %d refused of %d; %d refused of %d whose tolerance resolves\n",
                wrong, refused, cases, refusedResolvable, resolvable);
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(refusedResolvable * 20, resolvable);
}
