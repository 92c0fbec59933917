// Dense matrix work of the geometry kernel against Eigen, measured in the same run: determinant, inverse
// and solve for n = 3 .. 100. Prints wall-clock and processor time per operation and the ratio to Eigen.
#include "orrery/kernel/Matrix.h"

#include <Eigen/Dense>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>

namespace
{
struct Timing
{
    double wall = 0.0; // seconds per call
    double cpu = 0.0;
};

double CpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Best of three rounds, each repeating the call until it has run for at least 50 ms.
Timing Measure(const std::function<void()>& f)
{
    Timing best{1e30, 1e30};
    for (int round = 0; round < 3; ++round)
    {
        long calls = 0;
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = CpuNow();
        double elapsed = 0.0;
        do
        {
            f();
            ++calls;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        } while (elapsed < 0.05);
        const double cpu = CpuNow() - c0;
        if (elapsed / calls < best.wall)
            best = Timing{elapsed / calls, cpu / calls};
    }
    return best;
}

volatile double g_sink = 0.0;
} // namespace

int main()
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::printf("%-12s %4s %14s %14s %14s %14s %8s\n", "operation", "n", "orrery wall us", "orrery cpu us",
                "eigen wall us", "eigen cpu us", "ratio");
    for (const int n : {3, 4, 6, 10, 20, 50, 100})
    {
        Eigen::MatrixXd e = Eigen::MatrixXd::NullaryExpr(n, n, [&]() { return u(rng); });
        e += Eigen::MatrixXd::Identity(n, n) * n; // well conditioned
        const Eigen::VectorXd b = Eigen::VectorXd::NullaryExpr(n, [&]() { return u(rng); });
        CMatrix m(n, n);
        for (int r = 0; r < n; ++r)
        {
            for (int c = 0; c < n; ++c)
                m(r, c) = e(r, c);
        }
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
                 CLinSolver s;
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
            std::printf("%-12s %4d %14.3f %14.3f %14.3f %14.3f %8.2f\n", row.name, n, a.wall * 1e6,
                        a.cpu * 1e6, p.wall * 1e6, p.cpu * 1e6, a.wall / p.wall);
        }
    }
    return 0;
}
