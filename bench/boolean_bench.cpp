// Region booleans and frame finding of the geometry library beside peers measured in the same run:
// the union of k random polygons (k = 10 ... 5,000) against Boost.Geometry and GEOS, and the frames of
// generated table grids against GEOS's polygonizer. Prints wall-clock and processor seconds per stage.
#include "bench/AreaSink.h"
#include "orrery/boolean/Fragment.h"
#include "orrery/kernel/Line.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <geos_c.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, false>;
using BMulti = bg::model::multi_polygon<BPolygon>;

namespace
{
struct Pt
{
    double x, y;
};
using Ring = std::vector<Pt>;

struct Times
{
    double wall = 0.0;
    double cpu = 0.0;
};

Times Measure(const std::function<void()>& f)
{
    const auto w0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    f();
    const std::clock_t c1 = std::clock();
    const auto w1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(w1 - w0).count(), double(c1 - c0) / CLOCKS_PER_SEC};
}

std::vector<Ring> RandomPolygons(int k)
{
    std::mt19937 rng(7);
    const double side = 3.0 * std::sqrt(static_cast<double>(k));
    std::uniform_real_distribution<double> c(0.0, side);
    std::uniform_real_distribution<double> r(0.6, 2.0);
    std::uniform_int_distribution<int> n(3, 10);
    std::vector<Ring> out;
    for (int i = 0; i < k; ++i)
    {
        const double cx = c(rng), cy = c(rng);
        const int m = n(rng);
        Ring ring;
        for (int j = 0; j < m; ++j)
        {
            const double a = 6.283185307179586 * j / m;
            const double rr = r(rng);
            ring.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
        }
        out.push_back(ring);
    }
    return out;
}

// Processor seconds of each union, by k, for the growth exponents printed at the end.
struct UnionRun
{
    int k;
    double engine, boost, geos;
};
std::vector<UnionRun> g_runs;

void UnionBench(int k)
{
    const std::vector<Ring> polys = RandomPolygons(k);
    AreaSink sink;
    Times operate, wrap;
    long rc = RC_SUCCESS;
    {
        CBoolean engine(3, 1e-9, &sink);
        operate = Measure(
            [&]
            {
                for (const Ring& ring : polys)
                {
                    engine.NewPathIn(1, 1, 0);
                    for (size_t i = 0; i < ring.size(); ++i)
                    {
                        const Pt a = ring[i], b = ring[(i + 1) % ring.size()];
                        engine.AcceptCurve(new CLine(C3Point(a.x, a.y, 0), C3Point(b.x, b.y, 0)), 0);
                    }
                    engine.EndPathIn();
                    const long r = engine.Operate(0);
                    if (r != RC_SUCCESS)
                        rc = r;
                }
            });
        wrap = Measure([&] { rc = rc ? rc : engine.WrapUp(); });
    }

    BMulti result;
    const Times boost = Measure(
        [&]
        {
            for (const Ring& ring : polys)
            {
                BPolygon p;
                for (const Pt& q : ring)
                    p.outer().push_back(BPoint(q.x, q.y));
                bg::correct(p);
                BMulti next;
                bg::union_(result, p, next);
                result.swap(next);
            }
        });

    GEOSContextHandle_t h = GEOS_init_r();
    double geosArea = 0.0;
    const Times geos = Measure(
        [&]
        {
            std::vector<GEOSGeometry*> gs;
            for (const Ring& ring : polys)
            {
                GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(ring.size() + 1), 2);
                for (size_t i = 0; i <= ring.size(); ++i)
                    GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), ring[i % ring.size()].x,
                                         ring[i % ring.size()].y);
                gs.push_back(GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0));
            }
            GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, gs.data(),
                                                            static_cast<unsigned>(gs.size()));
            GEOSGeometry* u = GEOSUnaryUnion_r(h, all);
            GEOSArea_r(h, u, &geosArea);
            GEOSGeom_destroy_r(h, u);
            GEOSGeom_destroy_r(h, all);
        });
    GEOS_finish_r(h);

    std::printf(
        "union k=%5d  engine read+operate %8.3f s (cpu %8.3f)  wrap-up %7.3f s (cpu %7.3f)  area %10.3f "
        "rc %ld | boost %8.3f s (cpu %8.3f) area %10.3f  ratio %6.2f | geos %7.3f s (cpu %7.3f) area %10.3f  "
        "ratio %6.2f\n",
        k, operate.wall, operate.cpu, wrap.wall, wrap.cpu, sink.Area(), rc, boost.wall, boost.cpu,
        bg::area(result), (operate.wall + wrap.wall) / boost.wall, geos.wall, geos.cpu, geosArea,
        (operate.wall + wrap.wall) / geos.wall);
    g_runs.push_back({k, operate.cpu + wrap.cpu, boost.cpu, geos.cpu});
}

// The log-log slope of processor time between the smallest and the largest k of at least 1,000.
void PrintGrowth()
{
    const UnionRun* lo = nullptr;
    const UnionRun* hi = nullptr;
    for (const UnionRun& r : g_runs)
        if (r.k >= 1000)
        {
            if (!lo)
                lo = &r;
            hi = &r;
        }
    if (!lo || hi == lo)
        return;
    auto slope = [&](double a, double b)
    { return a > 0.0 && b > 0.0 ? std::log(b / a) / std::log(double(hi->k) / lo->k) : NAN; };
    std::printf(
        "union growth k=%d..%d (log-log slope of processor time): engine %.2f  boost %.2f  geos %.2f\n",
        lo->k, hi->k, slope(lo->engine, hi->engine), slope(lo->boost, hi->boost), slope(lo->geos, hi->geos));
}

void GridBench(int n)
{
    auto feed = [n](CFragment& engine)
    {
        auto seg = [&](double x0, double y0, double x1, double y1)
        {
            engine.NewPathIn(0, 0, 0);
            engine.AcceptCurve(new CLine(C3Point(x0, y0, 0), C3Point(x1, y1, 0)), 0);
            engine.EndPathIn();
        };
        for (int i = 0; i <= n; ++i)
        {
            for (int k = 0; k < (i % 7 == 3 ? 2 : 1); ++k)
            {
                seg(0, i, n, i);
                seg(i, 0, i, n);
            }
        }
        for (int i = 0; i < n; i += 3)
            for (int j = (i / 3) % 2; j < n; j += 2)
                seg(i + 0.2, j + 0.3, i + 0.7, j + 0.6);
    };
    int frames = 0;
    Times organize, identify;
    {
        CFragment engine(1e-6, nullptr);
        feed(engine);
        organize = Measure([&] { engine.Organize(0); });
        identify = Measure([&] { engine.IdentifyFrames(nullptr, 0.01, 0.05); });
        for (int s = 0; s < engine.ShapArraySize(); ++s)
            frames += engine.Shape(s)->Size();
    }

    GEOSContextHandle_t h = GEOS_init_r();
    int polygons = 0;
    const Times geos = Measure(
        [&]
        {
            std::vector<GEOSGeometry*> lines;
            auto add = [&](double x0, double y0, double x1, double y1)
            {
                GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, 2, 2);
                GEOSCoordSeq_setXY_r(h, seq, 0, x0, y0);
                GEOSCoordSeq_setXY_r(h, seq, 1, x1, y1);
                lines.push_back(GEOSGeom_createLineString_r(h, seq));
            };
            for (int i = 0; i <= n; ++i)
                for (int k = 0; k < (i % 7 == 3 ? 2 : 1); ++k)
                {
                    add(0, i, n, i);
                    add(i, 0, i, n);
                }
            for (int i = 0; i < n; i += 3)
                for (int j = (i / 3) % 2; j < n; j += 2)
                    add(i + 0.2, j + 0.3, i + 0.7, j + 0.6);
            GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_MULTILINESTRING, lines.data(),
                                                            static_cast<unsigned>(lines.size()));
            GEOSGeometry* noded = GEOSUnaryUnion_r(h, all);
            const GEOSGeometry* one[1] = {noded};
            GEOSGeometry* polys = GEOSPolygonize_r(h, one, 1);
            polygons = GEOSGetNumGeometries_r(h, polys);
            GEOSGeom_destroy_r(h, polys);
            GEOSGeom_destroy_r(h, noded);
            GEOSGeom_destroy_r(h, all);
        });
    GEOS_finish_r(h);
    std::printf(
        "grid %3dx%-3d  engine organize %7.3f s (cpu %7.3f)  identify %7.3f s (cpu %7.3f)  frames %6d | "
        "geos node+polygonize %7.3f s polygons %6d  ratio %6.2f\n",
        n, n, organize.wall, organize.cpu, identify.wall, identify.cpu, frames, geos.wall, polygons,
        (organize.wall + identify.wall) / geos.wall);
}
} // namespace

int main(int argc, char** argv)
{
    const int largest = argc > 1 ? std::atoi(argv[1]) : 5000;
    for (int k : {10, 100, 1000, 2000, 5000})
        if (k <= largest)
            UnionBench(k);
    PrintGrowth();
    for (int n : {10, 30, 100})
        GridBench(n);
    return 0;
}
