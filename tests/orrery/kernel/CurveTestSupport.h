#pragma once

#include "orrery/kernel/Curve.h"
#include "orrery/kernel/Sinks.h"

#include <gtest/gtest.h>

#include <vector>

// Collects the points a curve hands to a cache, with their parameters. Started answers started; the
// Accept that would add point number failAt answers 77 instead.
class CPoints : public CCache
{
public:
    using CCache::Accept;
    explicit CPoints(int started = 0, int failAt = -1) : m_nStarted(started), m_nFailAt(failAt) {}
    long Accept(const C3Point& p, double t) override
    {
        if (static_cast<int>(points.size()) == m_nFailAt)
            return 77;
        points.push_back(p);
        params.push_back(t);
        return 0;
    }
    int Started() override { return m_nStarted; }
    std::vector<C3Point> points;
    std::vector<double> params;

private:
    int m_nStarted;
    int m_nFailAt;
};

inline void ExpectNear(const C3Point& a, const C3Point& b, double tol = 1e-9)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The curve's point at t; the evaluation is expected to succeed.
inline C3Point At(const CCurve& c, double t)
{
    C3Point p;
    EXPECT_EQ(RC_SUCCESS, c.Evaluate(t, p)) << t;
    return p;
}
