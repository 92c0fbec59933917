#include "CurveShapes.h"

#include "orrery/algorithms/CurvePair.h"
#include "orrery/kernel/Transform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace curveshapes;

// Where a result may differ from the operation of its operands: only within a few tolerances of a
// boundary. Operands whose wrong answers were once passed for right because their area fitted a band along
// the whole boundary: arc sides of huge radius, self-crossing polygons and splines, equal spline operands, a
// circle against a polygon through it, weighted spikes; and loops dropped on purpose. Each answer is judged
// by GEOS on finely flattened operands and by the result's winding numbers (CurveShapes.h), or against the
// area the operands give exactly; it may be refused, never wrong.

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The box from (x0, y0) to (x1, y1) whose top side is an arc of radius r through its top corners, bulging
// out of the box (up) or into it; its straight sides meet the arc at the arc's own ends.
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

// n points of the unit box in the order drawn: a polygon that crosses itself many times.
std::vector<C3Point> Scattered(std::mt19937& rng, int n, double cx = 0.5, double cy = 0.5, double s = 1.0)
{
    std::uniform_real_distribution<double> unit(-0.5, 0.5);
    std::vector<C3Point> pts;
    for (int k = 0; k < n; ++k)
        pts.push_back(C3Point(cx + s * unit(rng), cy + s * unit(rng), 0));
    return pts;
}

// n points about (cx, cy) at radii from rmin to rmax, in turn round it.
std::vector<C3Point> Around(std::mt19937& rng, int n, double cx, double cy, double rmin, double rmax)
{
    std::uniform_real_distribution<double> radius(rmin, rmax), jitter(-0.3, 0.3);
    std::vector<C3Point> pts;
    for (int k = 0; k < n; ++k)
    {
        const double a = kTwoPi * (k + jitter(rng)) / n;
        const double r = radius(rng);
        pts.push_back(C3Point(cx + r * std::cos(a), cy + r * std::sin(a), 0));
    }
    return pts;
}

// A closed cubic through points about (cx, cy) at radius about r, one of them pulled out to a spike of
// length spike and weighted by weight.
std::shared_ptr<const CCurve> SpikedSpline(std::mt19937& rng, double cx, double cy, double r, double spike,
                                           double weight)
{
    std::vector<C3Point> pts = Around(rng, 8, cx, cy, 0.8 * r, 1.1 * r);
    const double a = std::atan2(pts[0].y - cy, pts[0].x - cx);
    pts[0] = C3Point(cx + spike * std::cos(a), cy + spike * std::sin(a), 0);
    std::vector<double> knots, weights(pts.size(), 1.0);
    weights[0] = weight;
    for (size_t k = 0; k < pts.size(); ++k)
        knots.push_back(static_cast<double>(k));
    return MakeCurve(3, knots, static_cast<double>(pts.size()), pts, weights);
}

// n corners of a regular polygon inscribed in the circle of radius r about (cx, cy), turned by turn.
CurveRing InscribedPolygon(int n, double cx, double cy, double r, double turn)
{
    std::vector<C3Point> pts;
    for (int k = 0; k < n; ++k)
        pts.push_back(
            C3Point(cx + r * std::cos(turn + kTwoPi * k / n), cy + r * std::sin(turn + kTwoPi * k / n), 0));
    return Polygon(pts);
}

using Family = std::function<std::vector<CurveOperand>(std::mt19937&)>;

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

std::vector<CurveOperand> SelfCrossingPolygons(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CurveOperand a = {Polygon(Scattered(rng, 20))};
    if (unit(rng) < 0.5)
        return {a, {Polygon(Scattered(rng, 6 + static_cast<int>(10 * unit(rng))))}};
    const double x = unit(rng) * 0.7, y = unit(rng) * 0.7;
    return {a, {Box(x, y, x + 0.1 + 0.3 * unit(rng), y + 0.1 + 0.3 * unit(rng))}};
}

std::vector<CurveOperand> SelfCrossingSplines(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CurveOperand a = {{PeriodicThrough(3, Scattered(rng, 7 + static_cast<int>(5 * unit(rng))))}};
    const double cx = 0.3 + 0.4 * unit(rng), cy = 0.3 + 0.4 * unit(rng), r = 0.05 + 0.2 * unit(rng);
    return {a, {{PeriodicThrough(3, Around(rng, 7, cx, cy, 0.8 * r, r))}}};
}

std::vector<CurveOperand> EqualSplines(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int deg = unit(rng) < 0.5 ? 2 : 3;
    CurveOperand a = {
        {PeriodicThrough(deg, Around(rng, 6 + static_cast<int>(8 * unit(rng)), 0, 0, 0.6, 1.1))}};
    return {a, a};
}

std::vector<CurveOperand> CircleAndPolygonCircle(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = 8 + static_cast<int>(56 * unit(rng));
    const double dx = 0.1 * (unit(rng) - 0.5), dy = 0.1 * (unit(rng) - 0.5);
    const double r = 1.0 + 0.05 * (unit(rng) - 0.5);
    CurveOperand circle = {{unit(rng) < 0.5 ? RationalCircle(0, 0, 1) : ArcCircle(0, 0, 1)}};
    CurveOperand polygon = {InscribedPolygon(n, dx, dy, r, kTwoPi * unit(rng))};
    return {circle, polygon};
}

std::vector<CurveOperand> WeightedSpikes(std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double weight = std::pow(10.0, 1.0 + 3.0 * unit(rng));
    CurveOperand a = {{SpikedSpline(rng, 0, 0, 0.4, 1.0, weight)}};
    // A bar across the spike, or a box at its base.
    C3Point tip;
    a[0][0]->Evaluate(a[0][0]->Start(), tip);
    const double t = 0.3 + 0.6 * unit(rng), w = 0.02 + 0.1 * unit(rng);
    const double x = t * tip.x, y = t * tip.y;
    return {a, {Box(x - w, y - w, x + w, y + w)}};
}

struct Named
{
    const char* name;
    Family make;
};
const Named kFamilies[] = {
    {"huge arc sides", HugeArcSides},
    {"self-crossing polygons", SelfCrossingPolygons},
    {"self-crossing splines", SelfCrossingSplines},
    {"equal splines", EqualSplines},
    {"circle and polygon circle", CircleAndPolygonCircle},
    {"weighted spikes", WeightedSpikes},
};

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
// Judges the four operations (the union, the intersection and both differences) of the two operands at
// rel times their extent; the first few wrong are described.
int WrongOfFour(const char* name, const std::vector<CurveOperand>& ops, double rel, int seed, int& refused,
                int n = 4096, int side = 64)
{
    const double tol = rel * Size(ops);
    int wrong = 0;
    for (int op : {3, 2, 0, 1})
    {
        std::vector<CurveOperand> o = ops;
        if (op == 1)
            std::swap(o[0], o[1]);
        const Verdict v = Judge(o, op == 1 ? 0 : op, tol, n, side);
        refused += v.Refused();
        if (v.Wrong() && ++wrong <= 2)
            ADD_FAILURE() << name << " seed " << seed << " at " << rel << ", "
                          << (op == 1 ? "the second less the first" : OperationName(op)) << ": " << v.Why();
    }
    return wrong;
}
} // namespace

// Operands whose answers were written wrong with success, each the first of its family to show it: a box
// across a practically straight arc side taken as outside it, and boxes whose arc sides bulge apart; a
// self-crossing polygon's difference written empty; a spline blob inside a self-crossing spline lost; a bar
// across a weighted spline's spike wrong in every operation, and a box at its base taken as outside; two
// equal splines whose union and intersection were written empty, or whose differences were written as open
// arcs of the spline (their ends near one another, not meeting); a circle against a polygon through it.
// Each at the tolerance that showed it: answered right, or refused.
TEST(LocalBoundTest, AnswersOnceWrongAreRightOrRefused)
{
    struct Case
    {
        size_t family;
        double rel;
        std::vector<int> seeds;
    };
    const Case cases[] = {
        {0, 1e-3, {3, 4, 6, 7, 23}},
        {0, 1e-2, {1, 20, 21}},
        {1, 1e-3, {13, 24}},
        {2, 1e-2, {6, 11, 15}},
        {3, 1e-2, {1, 3, 5, 10, 11, 116, 136, 457, 520}},
        {4, 1e-4, {3}},
        {5, 1e-4, {1, 6}},
        {5, 1e-3, {1, 4, 20, 21}},
    };
    for (const Case& c : cases)
        for (int seed : c.seeds)
        {
            std::mt19937 rng(static_cast<unsigned>(seed));
            const std::vector<CurveOperand> ops = kFamilies[c.family].make(rng);
            int refused = 0;
            WrongOfFour(kFamilies[c.family].name, ops, c.rel, seed, refused);
        }
}

// Every family at tolerances from 1e-12 to 1e-2 of the operands' size, a seed of this test's own at each:
// no answer wrong with success.
TEST(LocalBoundTest, FamiliesAtEveryToleranceAreNeverWrong)
{
    for (const Named& f : kFamilies)
    {
        int wrong = 0, refused = 0, cases = 0;
        int seed = 100;
        for (double rel : {1e-12, 1e-9, 1e-6, 1e-4, 1e-3, 1e-2})
        {
            std::mt19937 rng(static_cast<unsigned>(++seed));
            wrong += WrongOfFour(f.name, f.make(rng), rel, seed, refused, 2048, 32);
            cases += 4;
        }
        EXPECT_EQ(wrong, 0) << f.name << ": " << wrong << " wrong and " << refused << " refused of " << cases;
    }
}

// Where the tolerance is above what the coordinates separate, the families are answered: at each tolerance
// from seeds of this test's own, under 5 % of the operations refused, none wrong. Not held to it: arc sides
// of huge radius at 1e-12 (evaluated about a centre that far away, their points stray by more).
TEST(LocalBoundTest, FamiliesAreSeldomRefusedWhereTheCoordinatesHoldTheTolerance)
{
    // The sanitizers take ten times as long: there the same paths are walked for their memory on two seeds a
    // cell, and the rate is left to the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kSeeds = 2;
#else
    constexpr int kSeeds = 16;
#endif
    struct Held
    {
        size_t family;
        std::vector<double> rels;
    };
    const Held held[] = {
        {0, {1e-9, 1e-6, 1e-4, 1e-3, 1e-2}},        {1, {1e-12, 1e-9, 1e-6, 1e-4, 1e-3, 1e-2}},
        {2, {1e-12, 1e-9, 1e-6, 1e-4, 1e-3, 1e-2}}, {3, {1e-12, 1e-9, 1e-6, 1e-4, 1e-3, 1e-2}},
        {4, {1e-12, 1e-9, 1e-6, 1e-4, 1e-3, 1e-2}}, {5, {1e-12, 1e-9, 1e-6, 1e-4, 1e-3, 1e-2}},
    };
    for (const Held& h : held)
        for (double rel : h.rels)
        {
            int wrong = 0, refused = 0, cases = 0;
            for (int seed = 300; seed < 300 + kSeeds; ++seed)
            {
                std::mt19937 rng(static_cast<unsigned>(seed));
                wrong += WrongOfFour(kFamilies[h.family].name, kFamilies[h.family].make(rng), rel, seed,
                                     refused, 2048, 32);
                cases += 4;
            }
            std::printf("%s at %g: %d refused of %d\n", kFamilies[h.family].name, rel, refused, cases);
            EXPECT_EQ(wrong, 0) << kFamilies[h.family].name << " at " << rel;
            if (kSeeds == 16)
            {
                EXPECT_LT(refused * 20, cases)
                    << kFamilies[h.family].name << " at " << rel << ": " << refused << " refused of " << cases;
            }
        }
}

// A spline's own points lie on it at 1e-12 of its size: their nearest points are sought that finely, not
// to the 1e-9 the searches settle at otherwise, so that a spline is seen as equal to itself (a path lying
// along another, a piece duplicating another) however fine the tolerance. The same spline scaled by 2e-11
// about the origin, its points moved by more than 5 tolerances, is still told apart. A spline of 10 points
// (the one that two equal operands were refused for) and one of 24.
TEST(LocalBoundTest, ASplinesOwnPointsLieOnItAtTheFinestTolerance)
{
    std::mt19937 rng(302);
    const std::shared_ptr<const CCurve> splines[] = {EqualSplines(rng)[0][0][0],
                                                     PeriodicThrough(3, Wobbly(24, 0, 0, 1))};
    for (const auto& spline : splines)
    {
        const double tol = 2e-12;
        std::unique_ptr<CCurve> c(spline->Clone()), moved(spline->Clone());
        CAffine scale(1 + 2e-11, 1 + 2e-11);
        ASSERT_EQ(RC_SUCCESS, moved->Transform(scale));
        double worst = 0.0;
        for (int k = 0; k < 200; ++k)
        {
            C3Point p, q;
            ASSERT_EQ(RC_SUCCESS, c->Evaluate(c->Start() + (c->End() - c->Start()) * (k + 0.37) / 200, p));
            double t = 0.0, dist = HUGE_VAL;
            ASSERT_EQ(RC_SUCCESS, NearestPointWithin(c.get(), p, tol, q, t, dist));
            worst = std::max(worst, dist);
        }
        EXPECT_LE(worst, tol);
        for (int k = 0; k < 4; ++k)
        {
            int dup = -1;
            EXPECT_EQ(RC_SUCCESS, AreDuplicates(c.get(), c.get(), tol, dup));
            EXPECT_EQ(dup, 1);
            EXPECT_EQ(RC_SUCCESS, AreDuplicates(c.get(), moved.get(), tol, dup));
            EXPECT_EQ(dup, 0);
        }
    }
}

// A loop of the first operand dropped by the engine (its fault hook), clear of the second: a square of 12,
// 40 and 1,000 tolerances across, at tolerances from 1e-12 to 1e-2 of the operands' extent. However small
// its area against the boundaries' length, the check refuses the result: with the first engine alone at
// fault, the run again answers right; with every engine at fault, nothing is written.
TEST(LocalBoundTest, ALoopDroppedIsRefusedAtEveryTolerance)
{
    struct Case
    {
        const char* name;
        int operation;
        Ring other;
    };
    // The first operand: a box and, apart from it, the small square; the second crosses the box only.
    const Case cases[] = {
        {"union", 3, Rect(0.3, 0, 1.2, 0.5)},
        {"difference", 0, Rect(0.3, 0, 1.2, 0.5)},
        {"intersection", 2, Rect(0.3, 0, 1.2, 0.95)},
    };
    int runs = 0;
    for (double rel = 1e-12; rel < 2e-2; rel *= 10)
        for (const double across : {12.0, 40.0, 1000.0})
        {
            const double side = across * rel;
            if (side > 0.15)
                continue;
            const std::vector<Ring> first = {Rect(0, 0, 0.6, 1), Rect(0.8, 0.75, 0.8 + side, 0.75 + side)};
            for (const Case& c : cases)
            {
                SCOPED_TRACE(std::string(c.name) + " at " + Num(rel) + ", a square " + Num(across) +
                             " tolerances across");
                auto run = [&](RecordingSink& sink)
                {
                    std::unique_ptr<CBoolean> engine = Engine(c.operation, rel, &sink);
                    long rc = FeedOperand(*engine, first, 1);
                    if (rc == RC_SUCCESS)
                        rc = FeedOperand(*engine, {c.other}, 2);
                    return rc == RC_SUCCESS ? engine->WrapUp() : rc;
                };
                // The small square is in the answer: a written path starts by it (its area is below what
                // the others' sums resolve at the finest tolerances).
                auto square = [&](const RecordingSink& sink)
                {
                    int found = 0;
                    for (const auto& s : sink.shapes)
                        for (const auto& p : s.paths)
                        {
                            C3Point a;
                            if (!p.curves.empty() && p.curves[0]->GetStartPoint(a) == RC_SUCCESS &&
                                a.x > 0.7 && a.y > 0.7)
                                ++found;
                        }
                    return found == 1;
                };
                const double clean = c.operation == 3 ? 0.9 : c.operation == 0 ? 0.45 : 0.285;
                RecordingSink right;
                ASSERT_EQ(run(right), RC_SUCCESS);
                ASSERT_TRUE(square(right));
                ASSERT_NEAR(right.Area(), clean + side * side, 1e-9);
                {
                    CBoolean::FaultDecisionsForTests(1, CBoolean::kLoopLost);
                    RecordingSink sink;
                    EXPECT_EQ(run(sink), RC_SUCCESS);
                    EXPECT_TRUE(square(sink)) << "the first run at fault";
                    EXPECT_NEAR(sink.Area(), right.Area(), 1e-9);
                }
                {
                    CBoolean::FaultDecisionsForTests(1000, CBoolean::kLoopLost);
                    RecordingSink sink;
                    const long rc = run(sink);
                    if (rc == RC_SUCCESS)
                        EXPECT_TRUE(square(sink)) << "every run at fault";
                    else
                        EXPECT_EQ(rc, RC_UNRESOLVED);
                }
                CBoolean::FaultDecisionsForTests(0);
                ++runs;
            }
        }
    EXPECT_GT(runs, 40);
}

// Two boxes whose top sides are arcs of radius 1.2e6 through the same corners, one bulging up and one down:
// the second less the first is the lens between the arcs, 40 to 210 tolerances thick at its middle at the
// default tolerance (1e-9 of the width), its area (twice a circular segment's) known exactly. It is answered
// with that area, or refused; never written empty.
TEST(LocalBoundTest, ALensBetweenArcsOfHugeRadiusIsNotLost)
{
    const double r = 1.2e6;
    for (const double width : {0.45, 0.6, 0.8, 1.0})
        for (const double x0 : {0.0, 0.37})
        {
            SCOPED_TRACE("width " + Num(width) + " at " + Num(x0));
            const CurveOperand in = {ArcTopBox(x0, 0, x0 + width, 1, r, false)};
            const CurveOperand out = {ArcTopBox(x0, 0, x0 + width, 1, r, true)};
            // A circular segment's area, r^2 (t - sin t) / 2 for the angle t it spans, by its series.
            const double t = 2.0 * std::asin(width / (2.0 * r));
            const double segment = r * r / 2.0 * (t * t * t / 6.0 - std::pow(t, 5) / 120.0);
            const double tol = 1e-9 * std::max(width, 1.0);
            RecordingSink sink;
            const std::unique_ptr<CBoolean> engine = Engine(0, tol, &sink);
            const long rc = curveshapes::Run(*engine, {out, in});
            if (rc != RC_SUCCESS)
            {
                EXPECT_EQ(rc, RC_UNRESOLVED);
                continue;
            }
            // Each arc may move by a few tolerances along its length.
            EXPECT_NEAR(sink.AreaAbout(C3Point(x0, 1, 0)), 2.0 * segment, 16.0 * tol * width)
                << "the lens is " << 2.0 * segment / width / tol << " tolerances thick";
        }
}
