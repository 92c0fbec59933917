// Dense matrix work of the geometry kernel against Eigen, measured in the same run: determinant, inverse
// and solve for n = 3 .. 100; the generic adaptive linearisation of an arc and of its offset, in points per
// second; point in polygon and polyline thinning for N = 10^3 .. 10^6 vertices against Boost.Geometry.
// Prints wall-clock and processor time.
#include "bench/BenchSupport.h"
#include "orrery/kernel/Curve.h"
#include "orrery/kernel/Matrix.h"
#include "orrery/kernel/PolyLine.h"

#include <Eigen/Dense>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace
{
using bench::Timing;

// Best of three rounds, each repeating the call until it has run for at least 50 ms.
Timing Measure(const std::function<void()>& f)
{
    return bench::BestPerCall(3, 0.05, f);
}

// Results are added to this volatile, so each timed call has an effect the compiler must keep; a
// result nobody reads could let it drop the work being measured.
volatile double g_sink = 0.0;

// An arc of radius r (r + d for its offset) known only by evaluation, so the generic algorithms do the work.
class CArcOnly : public CCurve
{
public:
    CArcOnly(double r, double sweep) : m_dR(r), m_dSweep(sweep) {}
    CCurve* Clone() const override { return new CArcOnly(*this); }
    double Start() const override { return 0.0; }
    // The parameter is the angle in radians, so the sweep is also the end of the range: with
    // radius 100 and sweep 4 the arc is 400 long.
    double End() const override { return m_dSweep; }
    double Period() const override { return 0.0; }
    long Evaluate(double t, C3Point& P) const override
    {
        P = C3Point(m_dR * std::cos(t), m_dR * std::sin(t), 0.0);
        return 0;
    }
    long Evaluate(double t, C3Point& P, C3Point& d) const override
    {
        // The derivative is taken by the angle and has length m_dR, not 1. The point itself comes
        // from the overload above, so the two cannot disagree.
        d = C3Point(-m_dR * std::sin(t), m_dR * std::cos(t), 0.0);
        return Evaluate(t, P);
    }
    using CCurve::Evaluate;

private:
    double m_dR;
    double m_dSweep;
};

// An ellipse offset by d along its normal: the point, and its derivative by a central difference.
class COffsetEllipseOnly : public CCurve
{
public:
    COffsetEllipseOnly(double a, double b, double d) : m_dA(a), m_dB(b), m_dD(d) {}
    CCurve* Clone() const override { return new COffsetEllipseOnly(*this); }
    double Start() const override { return 0.0; }
    // One full turn, 2 pi to thirteen decimals, so the last point meets the first to within
    // rounding.
    double End() const override { return 6.2831853071796; }
    double Period() const override { return 0.0; }
    long Evaluate(double t, C3Point& P) const override
    {
        const C3Point e(m_dA * std::cos(t), m_dB * std::sin(t), 0.0);
        // (b cos t, a sin t) is perpendicular to the ellipse's tangent (-a sin t, b cos t) and
        // points outwards. It has to be scaled to length 1 before m_dD is a distance. With a =
        // 100, b = 40, d = 5, t = 0 gives e = (100, 0), n = (1, 0) and P = (105, 0).
        C3Point n(m_dB * std::cos(t), m_dA * std::sin(t), 0.0);
        n = n / n.Norm();
        P = e + n * m_dD;
        return 0;
    }
    long Evaluate(double t, C3Point& P, C3Point& d) const override
    {
        C3Point a, b;
        // At the ends of the range these two parameters lie just outside it, which is harmless
        // because sine and cosine carry on there. Each call with a derivative thus costs three
        // point evaluations, and that is part of the measured time.
        Evaluate(t - 1e-6, a);
        Evaluate(t + 1e-6, b);
        d = (b - a) / 2e-6;
        return Evaluate(t, P);
    }
    using CCurve::Evaluate;

private:
    double m_dA, m_dB, m_dD;
};

// Counts the points it is handed and stores none, so the linearisation is timed without the cost
// of keeping its output. The count is never reset: use a new object for each run.
class CCounter : public CCache
{
public:
    using CCache::Accept;
    long Accept(const C3Point&, double) override
    {
        ++m_nPoints;
        return 0;
    }
    int Started() override { return 0; }
    long m_nPoints = 0;
};

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;

void PolygonRuns()
{
    // A fixed seed repeats the same data on every run. The one generator serves all sizes in turn,
    // so adding, removing or reordering draws changes all the data that follows.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::printf("\n%-22s %8s %14s %14s %14s %14s %8s %s\n", "polygon work", "N", "orrery wall ms",
                "orrery cpu ms", "boost wall ms", "boost cpu ms", "ratio", "result");
    for (const int n : {1000, 10000, 100000, 1000000})
    {
        // A star-shaped ring of n corners and 100 query points in its box.
        // The arrays grow by a fixed step: size it for the whole ring, as a caller filling many points would.
        CPolyLine ring;
        ring.SetGrowBy(n + 1);
        // The template arguments mean counter-clockwise and closed. The corners are added by
        // rising angle, which gives that direction, and the first corner is repeated at the end to
        // close the ring.
        bg::model::polygon<BPoint, false, true> poly;
        for (int i = 0; i < n; ++i)
        {
            // The angle only grows and the radius stays between 40 and 60, so the outline is
            // jagged but cannot cross itself.
            const double a = 6.283185307179586 * i / n;
            const double r = 50.0 + 10.0 * u(rng);
            ring.Add(C3Point(r * std::cos(a), r * std::sin(a), 0.0));
            bg::append(poly.outer(), BPoint(r * std::cos(a), r * std::sin(a)));
        }
        ring.Add(ring[0]);
        bg::append(poly.outer(), BPoint(ring[0].x, ring[0].y));
        std::vector<C3Point> queries;
        for (int k = 0; k < 100; ++k)
            queries.emplace_back(60.0 * u(rng), 60.0 * u(rng), 0.0);
        int oursInside = 0;
        int peerInside = 0;
        const Timing a = Measure(
            [&]()
            {
                // Measure calls this many times; without the reset the count would add up over the
                // repeats instead of being that of one pass over the queries.
                oursInside = 0;
                for (const C3Point& q : queries)
                    oursInside += ring.IsPointInside(q);
            });
        const Timing b = Measure(
            [&]()
            {
                // covered_by counts a point on the boundary as inside, where Boost's within would
                // not.
                peerInside = 0;
                for (const C3Point& q : queries)
                    peerInside += bg::covered_by(BPoint(q.x, q.y), poly) ? 1 : 0;
            });
        std::printf("%-22s %8d %14.3f %14.3f %14.3f %14.3f %8.2f inside %d / %d\n", "point in polygon x100",
                    n, a.dWall * 1e3, a.dCpu * 1e3, b.dWall * 1e3, b.dCpu * 1e3, a.dWall / b.dWall,
                    oursInside, peerInside);

        // A noisy sine of n vertices thinned to 0.01.
        std::normal_distribution<double> noise(0.0, 0.002);
        CPolyLine wave;
        wave.SetGrowBy(n);
        bg::model::linestring<BPoint> line;
        for (int i = 0; i < n; ++i)
        {
            // The x range stays 0 to 10 for every n, so more vertices mean denser ones: 0.01 apart
            // for n = 1000 and 0.00001 for a million. The noise's deviation of 0.002 is a fifth of
            // the thinning tolerance.
            const double x = 10.0 * i / n;
            const double y = std::sin(x) + noise(rng);
            wave.Add(C3Point(x, y, 0.0));
            bg::append(line, BPoint(x, y));
        }
        int oursKept = 0;
        size_t peerKept = 0;
        const Timing c = Measure(
            [&]()
            {
                // Simplified works in place, so each repeat needs a fresh copy; thinning wave
                // itself would leave later repeats an already thinned line. Boost writes to a
                // separate line and leaves its input alone.
                CPolyLine copy(wave);
                copy.Simplified(0.01);
                oursKept = copy.Size();
            });
        const Timing d = Measure(
            [&]()
            {
                bg::model::linestring<BPoint> out;
                bg::simplify(line, out, 0.01);
                peerKept = out.size();
            });
        std::printf("%-22s %8d %14.3f %14.3f %14.3f %14.3f %8.2f kept %d / %zu\n", "thinning (with copy)", n,
                    c.dWall * 1e3, c.dCpu * 1e3, d.dWall * 1e3, d.dCpu * 1e3, c.dWall / d.dWall, oursKept,
                    peerKept);
    }
}
} // namespace

int main()
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::printf("%-12s %4s %14s %14s %14s %14s %8s\n", "operation", "n", "orrery wall us", "orrery cpu us",
                "eigen wall us", "eigen cpu us", "ratio");
    for (const int n : {3, 4, 6, 10, 20, 50, 100})
    {
        // Storing the expression in a MatrixXd draws the random values once. Kept as auto it would
        // stay an expression that draws new numbers whenever it is read.
        Eigen::MatrixXd e = Eigen::MatrixXd::NullaryExpr(n, n, [&]() { return u(rng); });
        // Each diagonal entry becomes at least n - 1, while the other n - 1 entries of its row are
        // at most 1 in size, so no row is dominated by its off-diagonal part.
        e += Eigen::MatrixXd::Identity(n, n) * n; // well conditioned
        const Eigen::VectorXd b = Eigen::VectorXd::NullaryExpr(n, [&]() { return u(rng); });
        CMatrix m(n, n);
        for (int r = 0; r < n; ++r)
        {
            for (int c = 0; c < n; ++c)
                m(r, c) = e(r, c);
        }
        // The calls capture m, e, b and n by reference, so the rows are valid only within this
        // pass of the loop.
        struct Row
        {
            const char* name;
            std::function<void()> ours;
            std::function<void()> peer;
        };
        const Row rows[] = {
            {"determinant", [&]() { g_sink = g_sink + m.Determinant(); },
             [&]() { g_sink = g_sink + e.partialPivLu().determinant(); }},
            {"inverse", [&]() { g_sink = g_sink + m.Inverse()(0, 0); },
             [&]() { g_sink = g_sink + e.inverse()(0, 0); }},
            {"solve",
             [&]()
             {
                 // The solver is built and filled inside the timed call, so its time includes n *
                 // n + n entry calls, 10100 for n = 100, while Eigen reads its matrix directly.
                 // Both sides factor anew on every call.
                 CLinSolver s;
                 // The solver takes its sizes as short, which the largest n here, 100, fits
                 // easily.
                 s.Construct(static_cast<short>(n), static_cast<short>(n));
                 for (short r = 0; r < n; ++r)
                 {
                     for (short c = 0; c < n; ++c)
                         s.put_Entry(r, c, e(r, c));
                     s.put_RightHandSide(r, b[r]);
                 }
                 s.Factor();
                 s.Solve();
                 double x = 0;
                 s.get_Variable(0, &x);
                 g_sink = g_sink + x;
             },
             [&]() { g_sink = g_sink + e.partialPivLu().solve(b)[0]; }},
        };
        for (const Row& row : rows)
        {
            const Timing a = Measure(row.ours);
            const Timing p = Measure(row.peer);
            // Times are seconds per call, scaled to microseconds. The ratio is of wall-clock
            // times, so above 1 means Eigen was faster.
            std::printf("%-12s %4d %14.3f %14.3f %14.3f %14.3f %8.2f\n", row.name, n, a.dWall * 1e6,
                        a.dCpu * 1e6, p.dWall * 1e6, p.dCpu * 1e6, a.dWall / p.dWall);
        }
    }
    std::printf("\n%-28s %10s %8s %14s %14s %16s\n", "linearisation", "tolerance", "points", "wall us",
                "cpu us", "points per s");
    const CArcOnly arc(100.0, 4.0);
    const COffsetEllipseOnly offset(100.0, 40.0, 5.0);
    // Holds a plain pointer and owns nothing; arc and offset must outlive the loop. Calls go
    // through the base class, so both curves run the same Linearize call.
    struct Lin
    {
        const char* name;
        const CCurve* curve;
    };
    for (const Lin& lin : {Lin{"arc r 100, 4 rad", &arc}, Lin{"ellipse 100 x 40 offset 5", &offset}})
    {
        for (const double tol : {0.1, 0.01, 0.001})
        {
            long points = 0;
            const Timing t = Measure(
                [&]()
                {
                    // A new counter for each repeat makes points the count of one linearisation,
                    // which the rate needs because dWall is also per call: 1000 points in 50 us
                    // would print as 20000000 points per second.
                    CCounter sink;
                    lin.curve->Linearize(tol, nullptr, sink);
                    points = sink.m_nPoints;
                });
            std::printf("%-28s %10.3g %8ld %14.1f %14.1f %16.0f\n", lin.name, tol, points, t.dWall * 1e6,
                        t.dCpu * 1e6, points / t.dWall);
        }
    }
    PolygonRuns();
    return 0;
}
