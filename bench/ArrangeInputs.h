#pragma once

// The window sets the arrangement benchmarks measure, shared with the tests that hold the engine's
// placements on them fixed. Sizes are in millimetres, as the windows lie before arranging.

#include "orrery/kernel/QvRand.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace arrange_inputs
{
struct Size
{
    double w;
    double l;
};

struct Paper
{
    const char* name;
    double width;
};

// Printable widths of A4 and A3 strips and of 610 mm and 914 mm rolls.
inline const Paper kPapers[] = {
    {"A4 strip", 190.0}, {"A3 strip", 277.0}, {"roll 610", 600.0}, {"roll 914", 904.0}};
inline const char* const kKinds[] = {"invoice", "A5", "mixed", "ticket", "label"};
constexpr double kGap = 2.0;
constexpr double kLimit = 1200.0;
// Strips and rolls are given a length that no set here reaches, so that nothing overflows the packing
// region (the print view passes 65535 for a roll).
constexpr double kStrip = 1e7;

// A window set of n windows: e-invoices (240 x 140 mm), A5 pages, a repeatable mix of invoices, A5, A4
// and receipts, tickets (100 x 60 mm, many to a row) or square labels (50 x 50 mm, which fit either way
// everywhere and make the plain search branch at every rectangle).
inline std::vector<Size> MakeSizes(const std::string& kind, int n)
{
    std::vector<Size> sizes;
    QvSrand(0);
    for (int i = 0; i < n; ++i)
    {
        if (kind == "invoice")
            sizes.push_back({240, 140});
        else if (kind == "A5")
            sizes.push_back({210, 148});
        else if (kind == "ticket")
            sizes.push_back({100, 60});
        else if (kind == "label")
            sizes.push_back({50, 50});
        else
        {
            static const Size kMix[] = {{240, 140}, {210, 148}, {210, 297}, {80, 160}, {241, 93}};
            sizes.push_back(kMix[QvRand() % 5]);
        }
    }
    return sizes;
}

// Windows of a varied task: sizes from a few kinds or at random, some that may not turn, some trimmed,
// some disabled, some too wide for the paper; the paper short or endless, gaps and the run limit varied.
struct VariedWindow
{
    double w;
    double l;
    int bCanRotate;
    int bEnablePrint;
    int bRotated;
    double deflate[4];
};

struct VariedCase
{
    double dWidth;
    double dLength;
    double dGap;
    double dLimit;
    int bAutoFit;
    std::vector<VariedWindow> windows;
};

inline VariedCase MakeVaried(uint32_t nSeed, int n)
{
    // The engine's raw output is the same on every standard library, unlike its distributions.
    std::mt19937 engine(nSeed);
    auto next = [&engine](uint32_t k) { return static_cast<uint32_t>(engine() % k); };
    auto between = [&engine](double lo, double hi) { return lo + (hi - lo) * (engine() % 1000000) / 1e6; };
    VariedCase c;
    c.dWidth = 150 + next(800);
    c.dLength = next(4) == 0 ? between(300, 3000) : 65535.0;
    c.dGap = next(5) == 0 ? 0.0 : static_cast<double>(1 + next(4));
    c.dLimit = 100 + next(2000);
    c.bAutoFit = static_cast<int>(next(2));
    const bool bFewKinds = next(2) == 0;
    Size kinds[4];
    for (Size& k : kinds)
        k = {static_cast<double>(20 + next(200)), static_cast<double>(20 + next(200))};
    for (int i = 0; i < n; ++i)
    {
        VariedWindow v{};
        if (bFewKinds)
        {
            const Size& k = kinds[next(4)];
            v.w = k.w;
            v.l = k.l;
        }
        else
        {
            const double dMax = next(40) == 0 ? c.dWidth * 1.5 : c.dWidth * 0.45;
            v.w = between(15, dMax);
            v.l = between(15, dMax);
        }
        v.bCanRotate = next(6) != 0;
        v.bEnablePrint = next(30) != 0;
        v.bRotated = next(8) == 0;
        if (next(6) == 0)
            for (double& d : v.deflate)
                d = between(0, 4);
        c.windows.push_back(v);
    }
    return c;
}
} // namespace arrange_inputs
