#pragma once

#include "orrery/kernel/Curve.h"

// The segment between two points, parameter 0 to 1.
class CLine : public CCurve
{
public:
    CLine() = default;
    CLine(const C3Point& start, const C3Point& end) : m_ptStart(start), m_ptEnd(end) {}
    CLine(const CLine&) = default;
    CLine& operator=(const CLine&) = default;

    CCurve* Clone() const override;
    double Start() const override { return 0.0; }
    double End() const override { return 1.0; }
    double Period() const override { return 0.0; }
    long Evaluate(double t, int n, C3Point* out) const override;
    long Evaluate(double t, C3Point& P, C3Point& d1) const override;
    long Evaluate(double t, C3Point& P) const override;
    using CCurve::Evaluate;
    CURVETYPE Type() const override { return TYPE_LINE; }
    int Complexity() const override { return 1; }
    long UpdateExtents(int exact, int skipStart, CExtents& box, CAffine* transform) override;
    long GetStartPoint(C3Point& point) const override;
    long GetEndPoint(C3Point& point) const override;
    long Reverse() override;
    virtual long SetStartPoint(const C3Point& point);
    virtual long SetEndPoint(const C3Point& point);

    C3Point& StartPoint() { return m_ptStart; }
    C3Point& EndPoint() { return m_ptEnd; }
    const C3Point& StartPoint() const { return m_ptStart; }
    const C3Point& EndPoint() const { return m_ptEnd; }

protected:
    C3Point m_ptStart;
    C3Point m_ptEnd;
};
