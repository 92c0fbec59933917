#pragma once

// Timing and memory figures shared by the benchmark programs: processor time, peak resident memory and
// the best of repeated runs. Standard library and Linux only, so that every benchmark can use it.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace bench
{
enum class CpuOf
{
    Self,
    // Also the finished children that were waited for: a peer run as a separate program.
    SelfAndChildren,
};

inline double RusageSeconds(int nWho)
{
    rusage usage{};
    getrusage(nWho, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time (user and system, every thread) used so far, in seconds.
inline double CpuSeconds(CpuOf of = CpuOf::Self)
{
    return RusageSeconds(RUSAGE_SELF) + (of == CpuOf::SelfAndChildren ? RusageSeconds(RUSAGE_CHILDREN) : 0.0);
}

// Peak resident memory of this process in KiB, or -1 when the system does not say.
inline long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string strLine;
    while (std::getline(status, strLine))
    {
        if (strLine.compare(0, 6, "VmHWM:") == 0)
            return std::strtol(strLine.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Wall-clock seconds since a start.
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timing
{
    double dWall = 1e300; // seconds
    double dCpu = 1e300;  // seconds
};

// The least wall-clock and the least processor time over nRuns calls of run, each call timed alone.
inline Timing BestOf(int nRuns, const std::function<void()>& run, CpuOf of = CpuOf::Self)
{
    Timing best;
    for (int i = 0; i < nRuns; ++i)
    {
        const double dCpu0 = CpuSeconds(of);
        const auto wall0 = std::chrono::steady_clock::now();
        run();
        best.dWall = std::min(best.dWall, SecondsSince(wall0));
        best.dCpu = std::min(best.dCpu, CpuSeconds(of) - dCpu0);
    }
    return best;
}

// Times per call of a call too quick to time alone: each of nRounds rounds repeats it until dMinSeconds
// of wall-clock time have passed; the least time per call over the rounds.
inline Timing BestPerCall(int nRounds, double dMinSeconds, const std::function<void()>& call)
{
    Timing best;
    for (int r = 0; r < nRounds; ++r)
    {
        long nCalls = 0;
        const double dCpu0 = CpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        double dElapsed = 0;
        do
        {
            call();
            ++nCalls;
            dElapsed = SecondsSince(wall0);
        } while (dElapsed < dMinSeconds);
        best.dWall = std::min(best.dWall, dElapsed / nCalls);
        best.dCpu = std::min(best.dCpu, (CpuSeconds() - dCpu0) / nCalls);
    }
    return best;
}
} // namespace bench
