// The region engine and polyline crossings against GEOS on identical inputs, timed in one run as ratios:
// booleans of two large polygons (two circles, crossing twice; two wavy rings, crossing hundreds of times)
// and the crossings of two random-walk polylines and of two steep zigzags, at 1,000, 10,000 and 100,000
// vertices each, and the union of two wavy rings crossing a third as often as they have vertices, at 6,000
// and 60,000. Both sides start from the same coordinates: the engine is fed segments and writes its pieces
// into a sink that measures their area, GEOS builds its geometries and computes the same. Best of 3,
// interleaved; wall-clock and processor seconds.
#include "bench/AreaSink.h"
#include "bench/BenchSupport.h"
#include "orrery/algorithms/CurvePair.h"
#include "orrery/boolean/Boolean.h"
#include "orrery/boolean/ResultCheck.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/PolyLine.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
struct XY
{
    double x, y;
};
using Ring = std::vector<XY>;

Ring Circle(int n, double cx, double cy, double r)
{
    Ring ring;
    for (int i = 0; i < n; ++i)
    {
        const double a = 6.283185307179586 * i / n;
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return ring;
}

// A ring whose radius waves k times around, turned by phase: two of them cross about 2k times.
Ring Wavy(int n, double r, int k, double phase)
{
    Ring ring;
    for (int i = 0; i < n; ++i)
    {
        const double a = 6.283185307179586 * i / n;
        const double rr = r * (1.0 + 0.1 * std::sin(k * a + phase));
        ring.push_back({rr * std::cos(a), rr * std::sin(a)});
    }
    return ring;
}

// A random walk of n unit steps over a square of side sqrt(n) (drawn back towards its middle): two of them
// cross about n times, so that the crossings grow with the vertices.
Ring Walk(std::mt19937& rng, int n)
{
    const double side = std::sqrt(static_cast<double>(n));
    std::uniform_real_distribution<double> step(-1.0, 1.0), start(0.0, side);
    Ring c;
    double x = start(rng), y = start(rng);
    for (int i = 0; i < n; ++i)
    {
        c.push_back({x, y});
        x += step(rng) + 0.02 * (side / 2 - x) / std::max(1.0, side / 10);
        y += step(rng) + 0.02 * (side / 2 - y) / std::max(1.0, side / 10);
    }
    return c;
}

// A zigzag of n vertices whose teeth are 1 wide and 100 high, leaning by angle; the second a half step
// along and turned over, so that each tooth crosses one of the other's. Upright, each is one run of boxes
// rising in x; leaning, the box of each tooth holds the boxes of about a hundred of the other's.
Ring SteepZigzag(int n, bool second, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    Ring ring;
    for (int k = 0; k < n; ++k)
    {
        const double along = k + (second ? 0.5 : 0.0), across = k % 2 == (second ? 0 : 1) ? 100.0 : 0.0;
        ring.push_back({along * c - across * s, along * s + across * c});
    }
    return ring;
}

// A ring whose top edge is a steep zigzag of n vertices (teeth 1 wide and 100 high), closed below by a
// base; the second is turned over, a half step along and closed above, so that each tooth crosses one of
// the other's and the result holds a diamond between every two crossings. Every piece between crossings
// is long and steep, and a ray across the teeth meets many of them.
Ring SteepZigzagRing(int n, bool second)
{
    Ring ring = SteepZigzag(n, second, 0.0);
    const double base = second ? 110.0 : -10.0, end = ring.back().x;
    ring.push_back({end, base});
    ring.push_back({ring.front().x, base});
    return ring;
}

enum class Op
{
    Union = 3,
    Intersection = 2,
    Difference = 0
};

const char* Name(Op op)
{
    return op == Op::Union ? "union" : op == Op::Intersection ? "intersection" : "difference";
}

// Ours on operands of many rings each (a grid of small squares).
double OursRings(Op op, const std::vector<Ring>& a, const std::vector<Ring>& b)
{
    AreaSink sink;
    std::unique_ptr<CBoolean> engine;
    if (op == Op::Difference)
        engine = std::make_unique<CSubtract>(1e-9 * 100.0, &sink);
    else
        engine = std::make_unique<CBoolean>(static_cast<int>(op), 1e-9 * 100.0, &sink);
    for (const std::vector<Ring>* rings : {&a, &b})
    {
        for (const Ring& r : *rings)
        {
            engine->NewPathIn(1, 1, 0);
            for (size_t i = 0; i < r.size(); ++i)
            {
                const XY& p = r[i];
                const XY& q = r[(i + 1) % r.size()];
                engine->AcceptCurve(new CLine(C3Point(p.x, p.y, 0), C3Point(q.x, q.y, 0)), 0);
            }
            engine->EndPathIn();
        }
        engine->Operate(0);
    }
    engine->WrapUp();
    return sink.Area();
}

// A grid of k by k squares of side 0.6 on a pitch of 1, its corner at (x, y): a grid at (0.5, 0.5) has
// each of its squares over four of the one at the origin.
std::vector<Ring> Squares(int k, double x, double y)
{
    std::vector<Ring> out;
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
        {
            const double x0 = x + i, y0 = y + j;
            out.push_back({{x0, y0}, {x0 + 0.6, y0}, {x0 + 0.6, y0 + 0.6}, {x0, y0 + 0.6}});
        }
    return out;
}

double Ours(Op op, const Ring& a, const Ring& b)
{
    AreaSink sink;
    std::unique_ptr<CBoolean> engine;
    if (op == Op::Difference)
        engine = std::make_unique<CSubtract>(1e-9 * 100.0, &sink);
    else
        engine = std::make_unique<CBoolean>(static_cast<int>(op), 1e-9 * 100.0, &sink);
    for (const Ring* r : {&a, &b})
    {
        engine->NewPathIn(1, 1, 0);
        for (size_t i = 0; i < r->size(); ++i)
        {
            const XY& p = (*r)[i];
            const XY& q = (*r)[(i + 1) % r->size()];
            engine->AcceptCurve(new CLine(C3Point(p.x, p.y, 0), C3Point(q.x, q.y, 0)), 0);
        }
        engine->EndPathIn();
        engine->Operate(0);
    }
    engine->WrapUp();
    return sink.Area();
}

GEOSContextHandle_t Geos()
{
    static GEOSContextHandle_t h = GEOS_init_r();
    return h;
}

GEOSCoordSequence* Sequence(const Ring& r, bool close)
{
    const size_t n = r.size() + (close ? 1 : 0);
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(Geos(), static_cast<unsigned>(n), 2);
    for (size_t i = 0; i < n; ++i)
        GEOSCoordSeq_setXY_r(Geos(), s, static_cast<unsigned>(i), r[i % r.size()].x, r[i % r.size()].y);
    return s;
}

double Theirs(Op op, const Ring& a, const Ring& b)
{
    GEOSGeometry* ga =
        GEOSGeom_createPolygon_r(Geos(), GEOSGeom_createLinearRing_r(Geos(), Sequence(a, true)), nullptr, 0);
    GEOSGeometry* gb =
        GEOSGeom_createPolygon_r(Geos(), GEOSGeom_createLinearRing_r(Geos(), Sequence(b, true)), nullptr, 0);
    GEOSGeometry* r = op == Op::Union          ? GEOSUnion_r(Geos(), ga, gb)
                      : op == Op::Intersection ? GEOSIntersection_r(Geos(), ga, gb)
                                               : GEOSDifference_r(Geos(), ga, gb);
    double area = 0.0;
    GEOSArea_r(Geos(), r, &area);
    GEOSGeom_destroy_r(Geos(), r);
    GEOSGeom_destroy_r(Geos(), ga);
    GEOSGeom_destroy_r(Geos(), gb);
    return area;
}

GEOSGeometry* MultiPolygon(const std::vector<Ring>& rings)
{
    std::vector<GEOSGeometry*> parts;
    for (const Ring& r : rings)
        parts.push_back(
            GEOSGeom_createPolygon_r(Geos(), GEOSGeom_createLinearRing_r(Geos(), Sequence(r, true)), nullptr, 0));
    return GEOSGeom_createCollection_r(Geos(), GEOS_MULTIPOLYGON, parts.data(), static_cast<unsigned>(parts.size()));
}

// The first ring with the others as its holes.
GEOSGeometry* PolygonWithHoles(const std::vector<Ring>& rings)
{
    std::vector<GEOSGeometry*> holes;
    for (size_t i = 1; i < rings.size(); ++i)
        holes.push_back(GEOSGeom_createLinearRing_r(Geos(), Sequence(rings[i], true)));
    return GEOSGeom_createPolygon_r(Geos(), GEOSGeom_createLinearRing_r(Geos(), Sequence(rings[0], true)),
                                    holes.data(), static_cast<unsigned>(holes.size()));
}

// Operands of many rings: side by side (a multipolygon) or, with holes, the first ring less the others.
double TheirsRings(Op op, const std::vector<Ring>& a, const std::vector<Ring>& b, bool holes = false)
{
    GEOSGeometry* ga = holes ? PolygonWithHoles(a) : MultiPolygon(a);
    GEOSGeometry* gb = holes ? PolygonWithHoles(b) : MultiPolygon(b);
    GEOSGeometry* r = op == Op::Union          ? GEOSUnion_r(Geos(), ga, gb)
                      : op == Op::Intersection ? GEOSIntersection_r(Geos(), ga, gb)
                                               : GEOSDifference_r(Geos(), ga, gb);
    double area = std::nan("");
    if (r)
        GEOSArea_r(Geos(), r, &area);
    GEOSGeom_destroy_r(Geos(), r);
    GEOSGeom_destroy_r(Geos(), ga);
    GEOSGeom_destroy_r(Geos(), gb);
    return area;
}

int OurCrossings(const Ring& a, const Ring& b)
{
    long status = RC_SUCCESS;
    CPolyLine pa(static_cast<int>(a.size()), status), pb(static_cast<int>(b.size()), status);
    for (size_t i = 0; i < a.size(); ++i)
        pa[static_cast<int>(i)] = C3Point(a[i].x, a[i].y, 0);
    for (size_t i = 0; i < b.size(); ++i)
        pb[static_cast<int>(i)] = C3Point(b[i].x, b[i].y, 0);
    CRealArray t1, t2;
    Intersect(&pa, &pb, t1, t2, 1e-9, 0);
    return t1.Size();
}

int TheirCrossings(const Ring& a, const Ring& b)
{
    GEOSGeometry* la = GEOSGeom_createLineString_r(Geos(), Sequence(a, false));
    GEOSGeometry* lb = GEOSGeom_createLineString_r(Geos(), Sequence(b, false));
    GEOSGeometry* x = GEOSIntersection_r(Geos(), la, lb);
    const int n = GEOSGetNumGeometries_r(Geos(), x);
    GEOSGeom_destroy_r(Geos(), x);
    GEOSGeom_destroy_r(Geos(), la);
    GEOSGeom_destroy_r(Geos(), lb);
    return n;
}

// Rows whose name holds this text are run (all when empty).
std::string g_only;
// Runs of each side in a row, the best of them kept: more than 3 measures a warm process.
int g_nRuns = 3;

// Times ours and theirs, interleaved, best of g_nRuns each, and prints one row. Rows of the region engine
// (checked: the result's check and the partners' tally, as the engine runs by default) also time ours with
// the results' check turned off and with the partners turned off (the check alone), in the same rounds, and
// print what the check and its tape cost as a share of the unchecked processor time, and what the partners
// cost over the check alone, from the medians of the rounds (wall-clock and processor time).
void Row(const std::string& what, const std::function<double()>& ours, const std::function<double()>& theirs,
         bool checked = false)
{
    if (what.find(g_only) == std::string::npos)
        return;
    bench::Timing best[4];
    std::vector<double> walls[4], cpus[4];
    double answer[4] = {0.0, 0.0, 0.0, 0.0};
    const int sides = checked ? 4 : 2;
    for (int round = 0; round < g_nRuns; ++round)
        for (int side = 0; side < sides; ++side)
        {
            CBoolean::CheckResultsForBenchmarks(side != 2);
            CBoolean::CheckPartnersByDefault(side != 3);
            const bench::Timing t =
                bench::BestOf(1, [&] { answer[side] = side == 1 ? theirs() : ours(); });
            best[side].dWall = std::min(best[side].dWall, t.dWall);
            best[side].dCpu = std::min(best[side].dCpu, t.dCpu);
            walls[side].push_back(t.dWall);
            cpus[side].push_back(t.dCpu);
        }
    CBoolean::CheckResultsForBenchmarks(true);
    CBoolean::CheckPartnersByDefault(false);
    auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
    };
    std::printf(
        "%-44s  ours %9.4f s wall %9.4f s cpu  GEOS %9.4f s wall %9.4f s cpu  ratio %6.2f (cpu %6.2f)  "
        "answers %.10g / %.10g",
        what.c_str(), best[0].dWall, best[0].dCpu, best[1].dWall, best[1].dCpu, best[0].dWall / best[1].dWall,
        best[0].dCpu / best[1].dCpu, answer[0], answer[1]);
    if (checked)
    {
        const double w0 = median(walls[0]), c0 = median(cpus[0]), w2 = median(walls[2]), c2 = median(cpus[2]);
        const double w3 = median(walls[3]), c3 = median(cpus[3]);
        std::printf(
            "  unchecked %9.4f s cpu, check and partners %+.1f %%; medians: ours %9.4f s wall %9.4f s cpu, "
            "without partners %9.4f s wall %9.4f s cpu, partners %.3f wall %.3f cpu of the check alone, "
            "unchecked %9.4f s wall %9.4f s cpu (answer without partners %.10g)",
            best[2].dCpu, 100.0 * (best[0].dCpu - best[2].dCpu) / best[2].dCpu, w0, c0, w3, c3, w0 / w3, c0 / c3,
            w2, c2, answer[3]);
    }
    std::printf("\n");
    std::fflush(stdout);
}
// The check by itself, as the engine makes it after an operation: the operands taped as they are read
// (each ring's area summed, the boxes of its runs), then the result (written by an unchecked engine) walked
// and probed. Prints the processor time of each per operation, best of g_nRuns rounds of reps passes over
// the cases.
struct CheckCase
{
    Op op;
    std::vector<std::vector<Ring>> operands;
};

void TapeOperands(const CheckCase& c, CBooleanTape& t)
{
    for (const auto& rings : c.operands)
    {
        // The first ring is the outline, any later ones its holes (as the rows here make them).
        double area = 0.0, reach = 0.0;
        for (const Ring& r : rings)
        {
            t.NewPath(0);
            double ringArea = 0.0;
            for (size_t i = 0; i < r.size(); ++i)
            {
                const XY& p = r[i];
                const XY& q = r[(i + 1) % r.size()];
                t.AddSegment(C3Point(p.x, p.y, 0), C3Point(q.x, q.y, 0), 0);
                ringArea += p.x * q.y - q.x * p.y;
                reach += std::fabs(q.x - p.x) + std::fabs(q.y - p.y);
            }
            area += (&r == &rings.front() ? 1.0 : -1.0) * std::fabs(ringArea) / 2.0;
        }
        t.EndOperand(0);
        t.Measure(area, reach);
    }
}

void CheckAlone(const std::string& what, const std::vector<CheckCase>& cases, int reps)
{
    if (what.find(g_only) == std::string::npos)
        return;
    const double tol = 1e-9 * 100.0;
    CBoolean::CheckResultsForBenchmarks(false);
    std::vector<std::unique_ptr<CHeldResult>> held;
    std::vector<std::unique_ptr<CBooleanTape>> tapes;
    std::vector<CResultCheck> checks;
    for (const CheckCase& c : cases)
    {
        held.push_back(std::make_unique<CHeldResult>());
        std::unique_ptr<CBoolean> engine;
        if (c.op == Op::Difference)
            engine = std::make_unique<CSubtract>(tol, held.back().get());
        else
            engine = std::make_unique<CBoolean>(static_cast<int>(c.op), tol, held.back().get());
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const auto& rings : c.operands)
        {
            for (const Ring& r : rings)
            {
                engine->NewPathIn(1, 1, 0);
                for (size_t i = 0; i < r.size(); ++i)
                {
                    const XY& p = r[i];
                    const XY& q = r[(i + 1) % r.size()];
                    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
                    y1 = std::max(y1, p.y);
                    engine->AcceptCurve(new CLine(C3Point(p.x, p.y, 0), C3Point(q.x, q.y, 0)), 0);
                }
                engine->EndPathIn();
            }
            engine->Operate(0);
        }
        engine->WrapUp();
        tapes.push_back(std::make_unique<CBooleanTape>());
        TapeOperands(c, *tapes.back());
        CResultCheck check;
        check.operation = c.op == Op::Difference ? 0 : static_cast<int>(c.op);
        check.tol = tol;
        check.origin = C3Point((x0 + x1) / 2.0, (y0 + y1) / 2.0, 0.0);
        checks.push_back(check);
    }
    CBoolean::CheckResultsForBenchmarks(true);
    const bench::Timing taping = bench::BestOf(g_nRuns,
                                               [&]
                                               {
                                                   for (int k = 0; k < reps; ++k)
                                                       for (const CheckCase& c : cases)
                                                       {
                                                           CBooleanTape t;
                                                           TapeOperands(c, t);
                                                       }
                                               });
    int failed = 0;
    const bench::Timing checking =
        bench::BestOf(g_nRuns,
                      [&]
                      {
                          failed = 0;
                          for (int k = 0; k < reps; ++k)
                              for (size_t i = 0; i < cases.size(); ++i)
                                  failed += checks[i].Run(*held[i], *tapes[i]) != nullptr;
                      });
    const double per = 1e6 / (static_cast<double>(reps) * static_cast<double>(cases.size()));
    std::printf("%-44s  per operation: taping %9.3f us cpu, walk and probes %9.3f us cpu%s\n", what.c_str(),
                per * taping.dCpu, per * checking.dCpu, failed ? " (a check FAILED)" : "");
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    const int largest = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (argc > 2)
        g_only = argv[2];
    if (argc > 3)
        g_nRuns = std::max(1, std::atoi(argv[3]));
    std::printf("Region engine and polyline crossings against GEOS %s (ratio: ours over GEOS, wall-clock)\n",
                GEOSversion());
    for (int n = 1000; n <= largest; n *= 10)
    {
        const Ring a = Circle(n, 0.0, 0.0, 100.0), b = Circle(n, 50.0, 10.0, 100.0);
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
            Row(
                "two circles, " + std::to_string(n) + " vertices each, " + Name(op),
                [&] { return Ours(op, a, b); }, [&] { return Theirs(op, a, b); }, true);
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
            CheckAlone("the check alone, two circles, " + std::to_string(n) + ", " + Name(op),
                       {{op, {{a}, {b}}}}, std::max(1, 200000 / n));
        const Ring w1 = Wavy(n, 100.0, 200, 0.0), w2 = Wavy(n, 100.0, 200, 1.0);
        Row(
            "two wavy rings (~400 crossings), " + std::to_string(n) + ", union",
            [&] { return Ours(Op::Union, w1, w2); }, [&] { return Theirs(Op::Union, w1, w2); }, true);
        std::mt19937 rng(41);
        const Ring p = Walk(rng, n), q = Walk(rng, n);
        Row(
            "polyline crossings, " + std::to_string(n) + " vertices each",
            [&] { return static_cast<double>(OurCrossings(p, q)); },
            [&] { return static_cast<double>(TheirCrossings(p, q)); });
        for (double angle : {0.0, 0.6})
        {
            const Ring z1 = SteepZigzag(n, false, angle), z2 = SteepZigzag(n, true, angle);
            Row(
                std::string(angle == 0.0 ? "steep" : "leaning steep") + " zigzag crossings, " +
                    std::to_string(n) + " vertices each",
                [&] { return static_cast<double>(OurCrossings(z1, z2)); },
                [&] { return static_cast<double>(TheirCrossings(z1, z2)); });
        }
    }
    // Rings crossing at every tooth of their steep zigzag edges.
    for (int n = 1000; n <= largest; n *= 10)
    {
        const Ring z1 = SteepZigzagRing(n, false), z2 = SteepZigzagRing(n, true);
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
            Row(
                "two steep zigzag rings, " + std::to_string(n) + ", " + Name(op),
                [&] { return Ours(op, z1, z2); }, [&] { return Theirs(op, z1, z2); }, true);
    }
    // Rings crossing about a third as often as they have vertices: each crossing cuts a piece, and every
    // piece is classified, so these rows show how the classification grows with the crossings.
    for (int n : {6000, 60000})
    {
        if (n > largest)
            break;
        const Ring m1 = Wavy(n, 100.0, n / 6, 0.0), m2 = Wavy(n, 100.0, n / 6, 1.0);
        Row(
            "two wavy rings (~n/3 crossings), " + std::to_string(n) + ", union",
            [&] { return Ours(Op::Union, m1, m2); }, [&] { return Theirs(Op::Union, m1, m2); }, true);
    }
    // Many small operations, as a suite of overlay cases is: 1,000 pairs of random stars of 3 to 16 corners
    // (and rectangles with a hole against a rectangle), each at one of the three operations.
    {
        std::mt19937 rng(65);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_int_distribution<int> corners(3, 16), grid(0, 6);
        std::vector<std::pair<std::vector<Ring>, std::vector<Ring>>> pairs;
        auto star = [&](double cx, double cy)
        {
            Ring r;
            const int n = corners(rng);
            for (int i = 0; i < n; ++i)
            {
                const double a = 6.283185307179586 * i / n, rr = 10.0 + 30.0 * unit(rng);
                r.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
            }
            return r;
        };
        for (int i = 0; i < 1000; ++i)
        {
            if (i % 4 == 3)
            {
                const double x = 10.0 * grid(rng), y = 10.0 * grid(rng), u = 10.0 * grid(rng), v = 10.0 * grid(rng);
                pairs.push_back({{{{x, y}, {x + 40, y}, {x + 40, y + 40}, {x, y + 40}},
                                  {{x + 10, y + 10}, {x + 30, y + 10}, {x + 30, y + 30}, {x + 10, y + 30}}},
                                 {{{u, v}, {u + 20, v}, {u + 20, v + 30}, {u, v + 30}}}});
            }
            else
                pairs.push_back({{star(50 + 20 * unit(rng), 50 + 20 * unit(rng))},
                                 {star(50 + 20 * unit(rng), 50 + 20 * unit(rng))}});
        }
        const Op ops[] = {Op::Union, Op::Intersection, Op::Difference};
        Row(
            "1,000 small random pairs, each operation",
            [&]
            {
                double sum = 0.0;
                for (size_t i = 0; i < pairs.size(); ++i)
                    for (Op op : ops)
                        sum += OursRings(op, pairs[i].first, pairs[i].second);
                return sum;
            },
            [&]
            {
                double sum = 0.0;
                for (size_t i = 0; i < pairs.size(); ++i)
                    for (Op op : ops)
                        sum += TheirsRings(op, pairs[i].first, pairs[i].second, true);
                return sum;
            },
            true);
        std::vector<CheckCase> cases;
        for (const auto& [a, b] : pairs)
            for (Op op : ops)
                cases.push_back({op, {a, b}});
        CheckAlone("the check alone, 1,000 small random pairs", cases, 5);
    }
    // Many small rings: two grids of k by k squares, each square of one over four of the other.
    for (int k : {10, 20, 40, 80})
    {
        if (k * k * 8 > largest)
            break;
        const std::vector<Ring> a = Squares(k, 0.0, 0.0), b = Squares(k, 0.5, 0.5);
        Row(
            "two grids of " + std::to_string(k * k) + " small squares, union",
            [&] { return OursRings(Op::Union, a, b); }, [&] { return TheirsRings(Op::Union, a, b); }, true);
    }
    return 0;
}
