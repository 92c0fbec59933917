#pragma once

#include "orrery/algorithms/CurvePair.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

constexpr double kPi = 3.14159265358979323846;

inline CLine Seg(double x1, double y1, double x2, double y2)
{
    return CLine(C3Point(x1, y1, 0), C3Point(x2, y2, 0));
}

// A circular arc about (cx, cy) counter-clockwise from angle s to angle e.
inline CEllipArc Arc(double cx, double cy, double r, double s = 0.0, double e = CEllipArc::kPeriod)
{
    return CEllipArc(C3Point(cx, cy, 0), C3Point(r, 0, 0), C3Point(0, r, 0), s, e);
}

// An ellipse about (cx, cy) with semi-axes a, b, its first axis turned by angle.
inline CEllipArc Ellipse(double cx, double cy, double a, double b, double angle = 0.0, double s = 0.0,
                         double e = CEllipArc::kPeriod)
{
    const double c = std::cos(angle), n = std::sin(angle);
    return CEllipArc(C3Point(cx, cy, 0), C3Point(a * c, a * n, 0), C3Point(-b * n, b * c, 0), s, e);
}

struct Crossings
{
    long rc = RC_FAILURE;
    std::vector<std::pair<double, double>> pairs;
};

inline Crossings Cross(CCurve& a, CCurve& b, double tol = 1e-9, int coincident = 0)
{
    CRealArray t1, t2;
    Crossings out;
    out.rc = Intersect(&a, &b, t1, t2, tol, coincident);
    EXPECT_EQ(t1.Size(), t2.Size());
    for (int k = 0; k < t1.Size() && k < t2.Size(); ++k)
        out.pairs.emplace_back(t1[k], t2[k]);
    return out;
}

inline C3Point At(const CCurve& c, double t)
{
    C3Point p;
    EXPECT_EQ(RC_SUCCESS, c.Evaluate(t, p));
    return p;
}

// Every reported pair names one point of both curves.
inline void ExpectPairsMeet(const CCurve& a, const CCurve& b, const Crossings& x, double tol)
{
    for (const auto& [t1, t2] : x.pairs)
        EXPECT_LE(At(a, t1).DistanceTo(At(b, t2)), tol) << "t1 " << t1 << " t2 " << t2;
}

// A crossing of two dense polylines of curves, with |sin| of the angle between them there (small means
// grazing): the sampled oracle that crossings found in closed form or by search are held against.
struct Sampled
{
    C3Point p;
    double sine;
};

// The crossings in the xy plane of the polylines through n + 1 evenly spaced points of each curve.
inline std::vector<Sampled> DenseCrossings(const CCurve& a, const CCurve& b, int n)
{
    auto samples = [n](const CCurve& c)
    {
        std::vector<C3Point> pts;
        for (int i = 0; i <= n; ++i)
            pts.push_back(At(c, c.Start() + (c.End() - c.Start()) * i / n));
        return pts;
    };
    const std::vector<C3Point> pa = samples(a), pb = samples(b);
    std::vector<Sampled> out;
    for (size_t i = 0; i + 1 < pa.size(); ++i)
    {
        const C3Point d1 = pa[i + 1] - pa[i];
        for (size_t j = 0; j + 1 < pb.size(); ++j)
        {
            const C3Point d2 = pb[j + 1] - pb[j];
            const double den = d1.x * d2.y - d1.y * d2.x;
            if (den == 0)
                continue;
            const C3Point w = pb[j] - pa[i];
            const double s = (w.x * d2.y - w.y * d2.x) / den, u = (w.x * d1.y - w.y * d1.x) / den;
            if (s < 0 || s >= 1 || u < 0 || u >= 1)
                continue;
            out.push_back({pa[i] + d1 * s, std::fabs(den) / (d1.Norm() * d2.Norm())});
        }
    }
    return out;
}
