#pragma once

#include "orrery/kernel/GeoDefs.h"
#include "orrery/kernel/Point.h"

// A curve of the plane or space with a first and a last point and a direction that can be turned round.
class CCurve : public CGeoObject
{
public:
    virtual void GetStartPoint(C3Point& point) const = 0;
    virtual void GetEndPoint(C3Point& point) const = 0;
    virtual long Reverse() = 0;
};

// A straight segment from its start to its end point.
class CLine : public CCurve
{
public:
    CLine() = default;
    CLine(const C3Point& start, const C3Point& end) : m_ptStart(start), m_ptEnd(end) {}

    void GetStartPoint(C3Point& point) const override { point = m_ptStart; }
    void GetEndPoint(C3Point& point) const override { point = m_ptEnd; }
    long Reverse() override;
    virtual long SetStartPoint(const C3Point& point);
    virtual long SetEndPoint(const C3Point& point);

    const C3Point& Start() const { return m_ptStart; }
    const C3Point& End() const { return m_ptEnd; }

private:
    C3Point m_ptStart;
    C3Point m_ptEnd;
};
