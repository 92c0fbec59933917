/*
 * Answers containment, overlap and equality questions about an axis-aligned box, and classifies a
 * point against a rectangle given by three corners. A nonzero flat leaves z out of a test, so
 * planar callers need not keep z meaningful. The queries answer an int as a truth value and change
 * nothing.
 */
#include "orrery/kernel/Extents.h"

#include "orrery/kernel/Transform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

int CExtents::Contain(const CExtents& e, int flat) const
{
    if (e.m_dMinX < m_dMinX || e.m_dMaxX > m_dMaxX || e.m_dMinY < m_dMinY || e.m_dMaxY > m_dMaxY)
        return 0;
    if (!flat && (e.m_dMinZ < m_dMinZ || e.m_dMaxZ > m_dMaxZ))
        return 0;
    return 1;
}

int CExtents::Contain(const C3Point& p, int flat) const
{
    if (!(m_dMinX < p.x && p.x < m_dMaxX && m_dMinY < p.y && p.y < m_dMaxY))
        return 0;
    if (!flat && !(m_dMinZ < p.z && p.z < m_dMaxZ))
        return 0;
    return 1;
}

int CExtents::Overlap(const CExtents& e, int flat) const
{
    // The slack lets boxes that touch or miss by rounding overlap: a maximum of 1 meets a minimum
    // of 1.0000005.
    const double t = 1e-6;
    if (e.m_dMinX - t > m_dMaxX || m_dMinX > e.m_dMaxX + t)
        return 0;
    if (e.m_dMinY - t > m_dMaxY || m_dMinY > e.m_dMaxY + t)
        return 0;
    if (!flat && (e.m_dMinZ - t > m_dMaxZ || m_dMinZ > e.m_dMaxZ + t))
        return 0;
    return 1;
}

int CExtents::Equal(const CExtents& e, double tol, int flat) const
{
    if (std::fabs(m_dMinX - e.m_dMinX) > tol || std::fabs(m_dMaxX - e.m_dMaxX) > tol ||
        std::fabs(m_dMinY - e.m_dMinY) > tol || std::fabs(m_dMaxY - e.m_dMaxY) > tol)
        return 0;
    if (!flat && (std::fabs(m_dMinZ - e.m_dMinZ) > tol || std::fabs(m_dMaxZ - e.m_dMaxZ) > tol))
        return 0;
    return 1;
}

// A linear function has its extremes at corners, so the four xy corners are enough; z plays no
// part, and the length of dir scales both results.
void CExtents::GetMinMax(const C3Point& dir, double& lo, double& hi) const
{
    const double xs[2] = {m_dMinX, m_dMaxX};
    const double ys[2] = {m_dMinY, m_dMaxY};
    lo = DBL_MAX;
    hi = -DBL_MAX;
    for (double x : xs)
    {
        for (double y : ys)
        {
            const double d = dir.x * x + dir.y * y;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
    }
}

PointBoxPosition IsPointIn2DBox(const C3Point& p, C3Point* box, double tol)
{
    C3Point u = box[0] - box[1];
    C3Point v = box[2] - box[1];
    double a = u.Norm();
    double b = v.Norm();
    const C3Point w = p - box[1];
    // A side this short has no direction to divide by, so the other side takes its place in u; if
    // both are, the box is a point.
    if (a < 1e-9)
    {
        if (b < 1e-9)
            return w.Norm() < tol ? PB_ON_CORNER : PB_OUTSIDE;
        std::swap(u, v);
        std::swap(a, b);
    }
    u = u / a;
    // The box is a segment here: b stays near zero, so with a tol above 1e-9 each p that passes
    // the range tests has e2 true and is never PB_INSIDE.
    if (b < 1e-9)
    {
        v = u;
        v.TurnLeft(nullptr);
    }
    else
    {
        v = v / b;
    }
    const double c = w * u;
    if (c < -tol || c > a + tol)
        return PB_OUTSIDE;
    const bool e1 = c < tol || c > a - tol;
    const double d = w * v;
    if (d < -tol || d > b + tol)
        return PB_OUTSIDE;
    const bool e2 = d < tol || d > b - tol;
    if (e1 && e2)
        return PB_ON_CORNER;
    if (!e1 && !e2)
        return PB_INSIDE;
    return PB_ON_EDGE;
}

void CExtents::Update(const C3Point& p, CTransform* T)
{
    if (!T)
    {
        Update(p);
        return;
    }
    C3Point q = p;
    T->ApplyToPoint(p, q);
    Update(q);
}
