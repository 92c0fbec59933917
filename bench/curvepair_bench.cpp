// Curve-pair intersection against CGAL in the same run: intersections of 1,000 random pairs per pair type
// (segments, segment and arc, two arcs, circle and ellipse, segment and cubic NURBS, two cubic NURBS), as
// pairs per second with wall-clock and processor time. CGAL answers segments with its exact-constructions
// kernel and circles with its exact circular kernel; it has no ellipse or NURBS pair, so those rows have no
// peer.
#include "bench/BenchSupport.h"
#include "orrery/algorithms/CurvePair.h"
#include "orrery/algorithms/NURBS.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "tests/orrery/curvepair/CgalPeer.h"

#include <algorithm>
#include <array>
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

// Best of three rounds of at least 200 ms each; times are per round over all pairs.
Timing Measure(const std::function<void()>& f)
{
    return bench::BestPerCall(3, 0.2, f);
}

constexpr int kPairs = 1000;
constexpr double kTwoPi = 6.283185307179586;

struct Disc
{
    double cx, cy, r;
};

std::unique_ptr<CNURBS> RandomCubic(std::mt19937& rng, int count)
{
    std::uniform_real_distribution<double> coord(-10, 10);
    long status = 0;
    CKnots* k = new CKnots(3, count, status);
    for (int i = 0; i <= 3; ++i)
        k->Set(i, 0.0);
    for (int i = 4; i < count; ++i)
        k->Set(i, i - 3);
    k->SetInterval(count - 3);
    CControlPoints* p = new CControlPoints(count, status);
    for (int i = 0; i < count; ++i)
        p->Set(i, C3Point(-10 + 20.0 * i / (count - 1), coord(rng), 0.0));
    auto c = std::make_unique<CNURBS>(k, p, nullptr, status);
    if (status != RC_SUCCESS)
        std::abort();
    return c;
}

long g_found = 0;

void Ours(std::vector<std::unique_ptr<CCurve>>& a, std::vector<std::unique_ptr<CCurve>>& b)
{
    CRealArray t1, t2;
    for (size_t i = 0; i < a.size(); ++i)
        if (Intersect(a[i].get(), b[i].get(), t1, t2, 1e-9, 1) == RC_SUCCESS)
            g_found += t1.Size();
}

void Row(const char* name, std::vector<std::unique_ptr<CCurve>>& a, std::vector<std::unique_ptr<CCurve>>& b,
         const std::function<void()>& peerRound)
{
    const Timing ours = Measure([&] { Ours(a, b); });
    std::printf("%-22s %12.0f %9.3f %9.3f", name, a.size() / ours.dWall, ours.dWall * 1e3, ours.dCpu * 1e3);
    if (peerRound)
    {
        const Timing peer = Measure(peerRound);
        std::printf(" %12.0f %9.3f %9.3f %7.2f", a.size() / peer.dWall, peer.dWall * 1e3, peer.dCpu * 1e3,
                    peer.dWall / ours.dWall);
    }
    std::printf("\n");
}
} // namespace

int main()
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> coord(-10, 10), radius(0.5, 8), angle(0, kTwoPi);
    std::vector<std::unique_ptr<CCurve>> a, b;
    std::vector<std::array<double, 4>> segA, segB;
    std::vector<Disc> discA, discB;
    auto segment = [&](std::vector<std::array<double, 4>>& keep)
    {
        std::array<double, 4> s{coord(rng), coord(rng), coord(rng), coord(rng)};
        keep.push_back(s);
        return std::make_unique<CLine>(C3Point(s[0], s[1], 0), C3Point(s[2], s[3], 0));
    };
    auto circle = [&](std::vector<Disc>& keep)
    {
        const Disc d{coord(rng), coord(rng), radius(rng)};
        keep.push_back(d);
        return std::make_unique<CEllipArc>(C3Point(d.cx, d.cy, 0), C3Point(d.r, 0, 0), C3Point(0, d.r, 0),
                                           0.0, CEllipArc::kPeriod);
    };

    std::printf("%d random pairs per round; pairs/s, wall ms and processor ms per round; ratio = CGAL wall / "
                "ours\n",
                kPairs);
    std::printf("%-22s %12s %9s %9s %12s %9s %9s %7s\n", "pair", "ours/s", "wall", "cpu", "CGAL/s", "wall",
                "cpu", "ratio");

    for (int i = 0; i < kPairs; ++i)
    {
        a.push_back(segment(segA));
        b.push_back(segment(segB));
    }
    Row("segment/segment", a, b,
        [&]
        {
            for (int i = 0; i < kPairs; ++i)
                g_found += static_cast<long>(peer::Segments(segA[i][0], segA[i][1], segA[i][2], segA[i][3],
                                                            segB[i][0], segB[i][1], segB[i][2], segB[i][3])
                                                 .points.size());
        });

    a.clear();
    b.clear();
    segA.clear();
    for (int i = 0; i < kPairs; ++i)
    {
        a.push_back(segment(segA));
        b.push_back(circle(discB));
    }
    Row("segment/circle", a, b,
        [&]
        {
            for (int i = 0; i < kPairs; ++i)
                g_found +=
                    static_cast<long>(peer::SegmentCircle(segA[i][0], segA[i][1], segA[i][2], segA[i][3],
                                                          discB[i].cx, discB[i].cy, discB[i].r)
                                          .points.size());
        });

    a.clear();
    b.clear();
    discA.clear();
    discB.clear();
    for (int i = 0; i < kPairs; ++i)
    {
        a.push_back(circle(discA));
        b.push_back(circle(discB));
    }
    Row("circle/circle", a, b,
        [&]
        {
            for (int i = 0; i < kPairs; ++i)
                g_found += static_cast<long>(
                    peer::Circles(discA[i].cx, discA[i].cy, discA[i].r, discB[i].cx, discB[i].cy, discB[i].r)
                        .points.size());
        });

    b.clear();
    for (int i = 0; i < kPairs; ++i)
    {
        const double t = angle(rng), ea = radius(rng), eb = radius(rng);
        b.push_back(std::make_unique<CEllipArc>(
            C3Point(coord(rng), coord(rng), 0), C3Point(ea * std::cos(t), ea * std::sin(t), 0),
            C3Point(-eb * std::sin(t), eb * std::cos(t), 0), 0.0, CEllipArc::kPeriod));
    }
    Row("circle/ellipse", a, b, nullptr);

    a.clear();
    b.clear();
    for (int i = 0; i < kPairs / 10; ++i)
    {
        a.push_back(segment(segA));
        b.push_back(RandomCubic(rng, 12));
    }
    Row("segment/cubic (100)", a, b, nullptr);

    a.clear();
    b.clear();
    for (int i = 0; i < kPairs / 10; ++i)
    {
        a.push_back(RandomCubic(rng, 8));
        b.push_back(RandomCubic(rng, 8));
    }
    Row("cubic/cubic (100)", a, b, nullptr);
    std::printf("(%ld crossings counted)\n", g_found);
    return 0;
}
