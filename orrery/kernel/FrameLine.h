/*
 * Declares a curve class whose state is two points, presented over the parameter range 0 to 1. The
 * range agrees with Velocity, which is the whole vector from the first point to the second, not a
 * unit vector. Callers may change the points through the virtual setters or through the plain
 * references, and nothing is cached that would need refreshing.
 */
#pragma once

#include "orrery/kernel/Curve.h"

// A two-point frame entity: boxes, transforms, moves, projections, offsets and the byte stream treat it
// like a segment, but it is not evaluated as a curve (its evaluation slots answer RC_FAILURE).
class COle2Frame : public CCurve
{
public:
    COle2Frame() = default;
    COle2Frame(const C3Point& start, const C3Point& end) : m_ptStart(start), m_ptEnd(end) {}
    COle2Frame(const COle2Frame&) = default;
    COle2Frame& operator=(const COle2Frame&) = default;
    // User data, first and second point (52 bytes, no tag word).
    explicit COle2Frame(unsigned char*& cursor);
    // Reports through status, as a constructor has no return value.
    COle2Frame(unsigned char*& cursor, const unsigned char* end, long& status);

    CCurve* Clone() const override;
    double Start() const override { return 0.0; }
    double End() const override { return 1.0; }
    double Period() const override { return 0.0; }
    CURVETYPE Type() const override { return TYPE_FRAME; }
    int AffineInvariant() const override { return 1; }
    // A fixed limit on the distance between the points, independent of the size of the drawing.
    int Degenerate() const override { return m_ptStart.DistanceTo(m_ptEnd) < 1e-9; }
    long UpdateExtents(int exact, int skipStart, CExtents& box, CAffine* transform) override;
    long Transform(CTransform& T) override;
    long Pack(unsigned char*& cursor) const override;
    // Four bytes more than the cursor constructor reads, for the tag word.
    int PackingSize() const override { return 56; }
    long Move(const C3Point& delta) override;
    long GetApproximation(double tol, CCurve*& out) override;
    long Offset(double dist, CCurve*& out, C3Point* normal) const override;
    // Accepts whatever distance is asked, since two points have no curvature that could limit an
    // offset.
    long AdmitOffset(double, double, C3Point*) override { return RC_SUCCESS; }
    long GetStartPoint(C3Point& p) const override;
    long GetEndPoint(C3Point& p) const override;
    CCurve* ProjectTo(const CPlane& plane, const C3Vector& dir, bool planeCoords) const override;

    virtual void SetStartPoint(const C3Point& p) { m_ptStart = p; }
    virtual const C3Point& Origin() const { return m_ptStart; }
    virtual C3Point Direction() const;
    virtual long GetEnds(C3Point& a, C3Point& b) const;
    virtual C3Point Velocity() const { return m_ptEnd - m_ptStart; }
    // Goes through the virtual SetStartPoint, so a subclass that overrides that one changes both.
    virtual void SetOrigin(const C3Point& p) { SetStartPoint(p); }
    virtual void SetEndPoint(const C3Point& p) { m_ptEnd = p; }
    virtual int ProjectToXYPlane();
    virtual int IsDegenerated() const;

    // Writing through this reference bypasses an overridden SetStartPoint.
    C3Point& StartPoint() { return m_ptStart; }
    C3Point& EndPoint() { return m_ptEnd; }

private:
    C3Point m_ptStart;
    C3Point m_ptEnd;
};
