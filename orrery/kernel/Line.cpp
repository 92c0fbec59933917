#include "orrery/kernel/Line.h"

#include <new>
#include <utility>

CCurve* CLine::Clone() const
{
    return new (std::nothrow) CLine(*this);
}

long CLine::Evaluate(double t, int n, C3Point* out) const
{
    out[0] = m_ptStart + (m_ptEnd - m_ptStart) * t;
    if (n >= 1)
        out[1] = m_ptEnd - m_ptStart;
    for (int i = 2; i <= n; ++i)
        out[i] = C3Point(0.0, 0.0, 0.0);
    return RC_SUCCESS;
}

long CLine::Evaluate(double t, C3Point& P, C3Point& d1) const
{
    d1 = m_ptEnd - m_ptStart;
    P = m_ptStart + d1 * t;
    return RC_SUCCESS;
}

long CLine::Evaluate(double t, C3Point& P) const
{
    P = m_ptStart + (m_ptEnd - m_ptStart) * t;
    return RC_SUCCESS;
}

long CLine::UpdateExtents(int, int skipStart, CExtents& box, CAffine* transform)
{
    if (!skipStart)
        box.Update(m_ptStart, transform);
    box.Update(m_ptEnd, transform);
    return RC_SUCCESS;
}

long CLine::GetStartPoint(C3Point& point) const
{
    point = m_ptStart;
    return RC_SUCCESS;
}

long CLine::GetEndPoint(C3Point& point) const
{
    point = m_ptEnd;
    return RC_SUCCESS;
}

long CLine::Reverse()
{
    std::swap(m_ptStart, m_ptEnd);
    return RC_SUCCESS;
}

long CLine::SetStartPoint(const C3Point& point)
{
    m_ptStart = point;
    return RC_SUCCESS;
}

long CLine::SetEndPoint(const C3Point& point)
{
    m_ptEnd = point;
    return RC_SUCCESS;
}
