#include "orrery/kernel/Line.h"

#include <utility>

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
