// NURBS curves against SISL in the same run: evaluations per second at degree 3 and 9, tessellation points
// per second, and interpolation time against the point count. Prints wall-clock and processor time.
#include "bench/BenchSupport.h"
#include "orrery/algorithms/NURBS.h"
#include "tests/orrery/nurbs/SislPeer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
using bench::Timing;

// Best of three rounds of at least 100 ms each; times are per call.
Timing Measure(const std::function<void()>& f)
{
    // f runs many times within a round, so whatever is passed here must be repeatable and release
    // what it allocates before it returns.
    return bench::BestPerCall(3, 0.1, f);
}

// Draws from the caller's generator, so each call advances it and the order of the calls in main
// decides which curve each table measures. All points have z = 0.
std::unique_ptr<CNURBS> RandomCurve(int degree, int count, std::mt19937& rng)
{
    std::uniform_real_distribution<double> coord(-100, 100);
    long status = 0;
    CKnots* k = new CKnots(degree, count, status);
    for (int i = 0; i <= degree; ++i)
        k->Set(i, 0.0);
    // Inner knots rise by one: with degree 3 and count 200, indices 4 to 199 get 1 to 196, and the
    // interval of 197 set below lies one step past the last of them.
    for (int i = degree + 1; i < count; ++i)
        k->Set(i, i - degree);
    k->SetInterval(count - degree);
    CControlPoints* p = new CControlPoints(count, status);
    for (int i = 0; i < count; ++i)
        p->Set(i, C3Point(coord(rng), coord(rng), 0.0));
    auto c = std::make_unique<CNURBS>(k, p, nullptr, status);
    if (status != RC_SUCCESS)
        std::abort();
    return c;
}

using peer::ToSisl;

// Counts the points it is handed and keeps none, so the time measured for Linearize holds no
// storage of points.
class CCounter : public CCache
{
public:
    int Started() override { return 0; }
    long Accept(const C3Point&, double) override
    {
        ++count;
        return RC_SUCCESS;
    }
    long count = 0;
};

// Every evaluation feeds this volatile, so the compiler cannot drop the measured calls as unused.
volatile double g_sink = 0.0;
} // namespace

int main()
{
    // Line buffering shows each finished row at once, even when the output goes to a pipe or a
    // file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::mt19937 rng(1);
    std::printf("Evaluation at 1000 parameters per call on random clamped curves of 200 control points\n");
    std::printf("%-22s %8s %14s %14s %14s %14s %8s\n", "what", "degree", "ours ev/s", "ours cpu us",
                "SISL ev/s", "SISL cpu us", "ratio");
    for (int degree : {3, 9})
    {
        auto curve = RandomCurve(degree, 200, rng);
        SISLCurve* peer = ToSisl(*curve);
        const double end = curve->End();
        // 7919 shares no factor with 1000, so the loop visits each of the fractions 0.000 to 0.999
        // of the range once, in scattered order: i = 1 gives 0.919, i = 2 gives 0.838. The end
        // itself is not evaluated.
        std::vector<double> ts(1000);
        for (size_t i = 0; i < ts.size(); ++i)
            ts[i] = end * static_cast<double>((i * 7919) % 1000) / 1000.0;
        // Point alone (CNURBS::Evaluate(t, P) against s1227 with no derivative) and point with two
        // derivatives (Evaluate(t, 2, out) against s1227 with two); the ratio is ours over SISL's wall time.
        for (int derivatives : {0, 2})
        {
            const Timing ours = Measure(
                [&]
                {
                    C3Point out[3];
                    for (double t : ts)
                    {
                        if (derivatives == 0)
                            curve->Evaluate(t, out[0]);
                        else
                            curve->Evaluate(t, 2, out);
                        g_sink = g_sink + out[0].x;
                    }
                });
            const Timing sisl = Measure(
                [&]
                {
                    // Room for the point and two derivatives of three coordinates each. s1227
                    // reads left as a hint for the knot interval and updates it, so it is kept
                    // across the loop.
                    double derive[9];
                    int left = 0, stat = 0;
                    for (double t : ts)
                    {
                        s1227(peer, derivatives, t, &left, derive, &stat);
                        g_sink = g_sink + derive[0];
                    }
                });
            // One call makes 1000 evaluations: at 0.0001 s a call that is 10,000,000 evaluations
            // per second, while the processor column shows 100 us for the whole call. A ratio
            // below 1 means ours is faster.
            std::printf("%-22s %8d %14.0f %14.2f %14.0f %14.2f %8.2f\n",
                        derivatives == 0 ? "point" : "point, 2 derivatives", degree, 1000.0 / ours.dWall,
                        ours.dCpu * 1e6, 1000.0 / sisl.dWall, sisl.dCpu * 1e6, ours.dWall / sisl.dWall);
        }
        freeCurve(peer);
    }

    std::printf("\nTessellation of a cubic of 200 control points (ours: forward differences; SISL s1613)\n");
    std::printf("%-8s %10s %14s %12s %10s %14s %12s\n", "tol", "ours pts", "ours pts/s", "ours cpu ms",
                "SISL pts", "SISL pts/s", "SISL cpu ms");
    // The generator has moved on, so this is not the cubic evaluated above.
    auto cubic = RandomCurve(3, 200, rng);
    SISLCurve* peer = ToSisl(*cubic);
    for (double tol : {1.0, 0.1, 0.01})
    {
        long ourPoints = 0;
        const Timing ours = Measure(
            [&]
            {
                CCounter counter;
                cubic->Linearize(tol, nullptr, counter);
                // Assigned, not added up: the count stays that of one call, as the time it is
                // divided by does.
                ourPoints = counter.count;
            });
        int sislPoints = 0;
        const Timing sisl = Measure(
            [&]
            {
                double* pts = nullptr;
                int stat = 0;
                // s1613 allocates the points itself, so they are freed in each call and that cost
                // is part of its time.
                s1613(peer, tol, &pts, &sislPoints, &stat);
                std::free(pts);
            });
        std::printf("%-8g %10ld %14.0f %12.3f %10d %14.0f %12.3f\n", tol, ourPoints, ourPoints / ours.dWall,
                    ours.dCpu * 1e3, sislPoints, sislPoints / sisl.dWall, sisl.dCpu * 1e3);
    }
    freeCurve(peer);

    std::printf("\nCubic interpolation of n points (ours: not-a-knot, banded solve; SISL s1356)\n");
    std::printf("%-8s %14s %14s %14s %14s\n", "n", "ours wall ms", "ours cpu ms", "SISL wall ms",
                "SISL cpu ms");
    for (int n : {10, 100, 1000, 1600})
    {
        CPointArray pts;
        CRealArray params;
        std::vector<double> flat;
        for (int i = 0; i < n; ++i)
        {
            // Points on a sine wave with x equal to the parameter i, so the parameters are evenly
            // spaced.
            const C3Point p(i, std::sin(i * 0.1) * 10, 0);
            pts.Add(p);
            params.Add(i);
            flat.insert(flat.end(), {p.x, p.y, p.z});
        }
        const Timing ours = Measure(
            [&]
            {
                long status = 0;
                CNURBS fit(pts, params, 0, status);
                if (status != RC_SUCCESS)
                    std::abort();
            });
        // Type 1 marks an ordinary point to pass through, with no derivative condition.
        std::vector<int> types(static_cast<size_t>(n), 1);
        const Timing sisl = Measure(
            [&]
            {
                SISLCurve* out = nullptr;
                double* gpar = nullptr;
                double endpar = 0;
                int npar = 0, stat = 0;
                // Three coordinates a point, no extra end conditions, an open curve of order 4,
                // which is degree 3. It takes no parameter values but returns its own in gpar,
                // whereas ours is given params.
                s1356(flat.data(), n, 3, types.data(), 0, 0, 1, 4, 0.0, &endpar, &out, &gpar, &npar, &stat);
                freeCurve(out);
                std::free(gpar);
            });
        std::printf("%-8d %14.3f %14.3f %14.3f %14.3f\n", n, ours.dWall * 1e3, ours.dCpu * 1e3,
                    sisl.dWall * 1e3, sisl.dCpu * 1e3);
    }
    return 0;
}
