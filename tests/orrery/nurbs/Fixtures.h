#pragma once

#include "orrery/algorithms/NURBS.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// A curve from stored knots, interval, geometric control points and optional weights (stored weighted).
inline std::unique_ptr<CNURBS> MakeCurve(int degree, const std::vector<double>& stored, double L,
                                         const std::vector<C3Point>& points,
                                         const std::vector<double>& weights = {}, long* statusOut = nullptr)
{
    long status = 0;
    CKnots* k = new CKnots(degree, static_cast<int>(stored.size()), status);
    for (size_t i = 0; i < stored.size(); ++i)
        k->Set(static_cast<int>(i), stored[i]);
    k->SetInterval(L);
    CControlPoints* p = new CControlPoints(static_cast<int>(points.size()), status);
    for (size_t i = 0; i < points.size(); ++i)
        p->Set(static_cast<int>(i), points[i] * (weights.empty() ? 1.0 : weights[i]));
    CRealArray* w = nullptr;
    if (!weights.empty())
    {
        w = new CRealArray(static_cast<int>(weights.size()), status);
        for (size_t i = 0; i < weights.size(); ++i)
            (*w)[static_cast<int>(i)] = weights[i];
    }
    auto c = std::make_unique<CNURBS>(k, p, w, status);
    if (statusOut)
        *statusOut = status;
    else
        EXPECT_EQ(RC_SUCCESS, status);
    return c;
}

// The rational quarter circle of radius 1 about the origin, from (1, 0) to (0, 1).
inline std::unique_ptr<CNURBS> QuarterCircle()
{
    return MakeCurve(2, {0, 0, 0}, 1, {C3Point(1, 0, 0), C3Point(1, 1, 0), C3Point(0, 1, 0)},
                     {1, std::sqrt(0.5), 1});
}

// A full circle of radius r about c: four rational quarters joined with double knots.
inline std::unique_ptr<CNURBS> Circle(double r, C3Point c = C3Point(0, 0, 0))
{
    const double s = std::sqrt(0.5);
    std::vector<C3Point> pts = {C3Point(1, 0, 0),  C3Point(1, 1, 0),  C3Point(0, 1, 0),
                                C3Point(-1, 1, 0), C3Point(-1, 0, 0), C3Point(-1, -1, 0),
                                C3Point(0, -1, 0), C3Point(1, -1, 0), C3Point(1, 0, 0)};
    for (C3Point& p : pts)
        p = c + p * r;
    return MakeCurve(2, {0, 0, 0, 1, 1, 2, 2, 3, 3}, 4, pts, {1, s, 1, s, 1, s, 1, s, 1});
}

// A clamped cubic with interior knots 1 and 2 over [0, 3] through a wavy polygon.
inline std::unique_ptr<CNURBS> WavyCubic()
{
    return MakeCurve(3, {0, 0, 0, 0, 1, 2}, 3,
                     {C3Point(0, 0, 0), C3Point(1, 2, 0), C3Point(2, -1, 0), C3Point(3, 3, 0),
                      C3Point(4, 0, 0), C3Point(5, 1, 0)});
}

inline void ExpectNear(const C3Point& a, const C3Point& b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Both curves give the same points over the first's domain.
inline void ExpectSameShape(const CCurve& a, const CCurve& b, double tol, int samples = 37)
{
    for (int i = 0; i <= samples; ++i)
    {
        const double t = a.Start() + (a.End() - a.Start()) * i / samples;
        C3Point p, q;
        ASSERT_EQ(RC_SUCCESS, a.Evaluate(t, p));
        ASSERT_EQ(RC_SUCCESS, b.Evaluate(t, q));
        SCOPED_TRACE(t);
        ExpectNear(p, q, tol);
    }
}
