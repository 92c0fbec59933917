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

// Times ours and theirs, interleaved, best of g_nRuns each, and prints one row.
void Row(const std::string& what, const std::function<double()>& ours, const std::function<double()>& theirs)
{
    if (what.find(g_only) == std::string::npos)
        return;
    bench::Timing best[2];
    double answer[2] = {0.0, 0.0};
    for (int round = 0; round < g_nRuns; ++round)
        for (int side = 0; side < 2; ++side)
        {
            const bench::Timing t = bench::BestOf(1, [&] { answer[side] = side == 0 ? ours() : theirs(); });
            best[side].dWall = std::min(best[side].dWall, t.dWall);
            best[side].dCpu = std::min(best[side].dCpu, t.dCpu);
        }
    std::printf(
        "%-44s  ours %9.4f s wall %9.4f s cpu  GEOS %9.4f s wall %9.4f s cpu  ratio %6.2f (cpu %6.2f)  "
        "answers %.10g / %.10g\n",
        what.c_str(), best[0].dWall, best[0].dCpu, best[1].dWall, best[1].dCpu, best[0].dWall / best[1].dWall,
        best[0].dCpu / best[1].dCpu, answer[0], answer[1]);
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
                [&] { return Ours(op, a, b); }, [&] { return Theirs(op, a, b); });
        const Ring w1 = Wavy(n, 100.0, 200, 0.0), w2 = Wavy(n, 100.0, 200, 1.0);
        Row(
            "two wavy rings (~400 crossings), " + std::to_string(n) + ", union",
            [&] { return Ours(Op::Union, w1, w2); }, [&] { return Theirs(Op::Union, w1, w2); });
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
                [&] { return Ours(op, z1, z2); }, [&] { return Theirs(op, z1, z2); });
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
            [&] { return Ours(Op::Union, m1, m2); }, [&] { return Theirs(Op::Union, m1, m2); });
    }
    return 0;
}
