#pragma once

#include "orrery/kernel/Curve.h"

class CUnboundedLine;

// The segment between two points, parameter 0 to 1. A ray and an unbounded line reuse the two points as
// origin and direction.
class CLine : public CCurve
{
public:
    CLine() = default;
    CLine(const C3Point& start, const C3Point& end) : m_ptStart(start), m_ptEnd(end) {}
    CLine(const CLine&) = default;
    CLine& operator=(const CLine&) = default;
    // The segment between the line's end points; RC_NO_RESULT when an end is infinite.
    CLine(const CUnboundedLine* line, long& status);
    // From the byte stream: user data, first and second point (52 bytes, no tag word).
    explicit CLine(unsigned char*& cursor);
    // The same, refusing with RC_BAD_INPUT (cursor unchanged) when fewer than 52 bytes are left before end.
    CLine(unsigned char*& cursor, const unsigned char* end, long& status);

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
    int AffineInvariant() const override { return 1; }
    int Degenerate() const override;
    long SnapEnd(SIDE side, const C3Point& p) override;
    long UpdateExtents(int exact, int skipStart, CExtents& box, CAffine* transform) override;
    long Length(double& length) const override;
    long UpdateAreaIntegral(double& area, C3Point* normal) const override;
    long UpdateAreaIntegralAbout(const C3Point& origin, double& area) const override;
    long PullBack(C3Point p, C3Point& foot, double& t, double& dist, double tol,
                  double except) const override;
    using CCurve::HitTest;
    int HitTest(const C3Point& p, const C3Vector& view, double tol, double& t) override;
    long Linearize(double tol, CAffine* transform, CCache& sink) const override;
    long LinearizePart(double from, double to, double tol, CAffine* transform, CCache& sink) const override;
    long Seeds(CRealArray& seeds, double* from, double* to) const override;
    long ResetStart(double t) override;
    long ResetEnd(double t) override;
    long ReplaceWithRestriction(double from, double to, CCurve*& out) override;
    long Transform(CTransform& T) override;
    long Reverse() override;
    long SelfIntersect(CRealArray&, double) override { return RC_SUCCESS; }
    long ProjSelfIntersect(CRealArray&, double, const C3Vector&, const C3Point*) override
    {
        return RC_FAILURE;
    }
    long Move(const C3Point& delta) override;
    long GetApproximation(double tol, CCurve*& out) override;
    long Offset(double dist, CCurve*& out, C3Point* normal) const override;
    long Persist(CStorage* sink) const override { return sink->AcceptLine(this); }
    // User data, the tag 0 and the two points: 56 bytes.
    long Pack(unsigned char*& cursor) const override;
    int PackingSize() const override { return 56; }
    int HorizontalBorder(int a, double x) override;
    long AdmitOffset(double, double, C3Point*) override { return RC_SUCCESS; }
    long GetStartPoint(C3Point& point) const override;
    long GetEndPoint(C3Point& point) const override;
    long PerpendicularThru(const C3Point& p, const C3Point& near, C3Point& foot, double& t) const override;
    long UpdateIntercepts(CRay* ray, int& crossings) override;
    long GetPolylineEdges(C3Point* pts, double* params, int& count) override;
    long NextSlice(int& index, CCurve*& slice) override;
    int CoalescedWith(CCurve* next) override;
    CCurve* ProjectTo(const CPlane& plane, const C3Vector& dir, bool planeCoords) const override;
    long GetLength(double from, double to, double& length) const override;
    long FindPointByLength(double length, double& t, C3Point& P) const override;
    long GetPointsWithEqualArcLength(int n, CPointArray& pts, CRealArray& params) const override
    {
        return GetPointsWithEqualInterval(n, pts, params);
    }

    virtual void SetStartPoint(const C3Point& p) { m_ptStart = p; }
    virtual const C3Point& Origin() const { return m_ptStart; }
    virtual C3Point Direction() const;
    virtual long GetEnds(C3Point& a, C3Point& b) const;
    virtual C3Point Velocity() const { return m_ptEnd - m_ptStart; }
    virtual void SetOrigin(const C3Point& p) { SetStartPoint(p); }
    virtual void SetEndPoint(const C3Point& p) { m_ptEnd = p; }
    // Point, unit direction and zero curvature.
    virtual long Evaluate(double t, C3Point& P, C3Point& T, double& k, C3Point* normal) const;
    virtual int ProjectToXYPlane();
    virtual int IsDegenerated() const;

    C3Point& StartPoint() { return m_ptStart; }
    C3Point& EndPoint() { return m_ptEnd; }
    const C3Point& StartPoint() const { return m_ptStart; }
    const C3Point& EndPoint() const { return m_ptEnd; }
    // Lengthens the segment to the foot of p on its line; side 1 when the start moved, 0 the end.
    int ExtendTo(const C3Point& p, int& side);
    // The piece that ExtendTo would add, mapped by the transform when given; null when the foot is inside.
    CLine* GetExtensionCurve(const C3Point& p, CTransform* t);

protected:
    // Takes next's end point when next continues this segment in its direction.
    int Coalesce(CCurve* next);
    // The foot of p on the supporting line (parameter along Velocity from Origin).
    double FootParameter(const C3Point& p) const;

    C3Point m_ptStart;
    C3Point m_ptEnd;
};

// The ray origin + t direction, t in [0, +infinity); the second point holds the direction.
class CRay : public CLine
{
public:
    CRay() = default;
    CRay(const C3Point& origin, const C3Point& direction) : CLine(origin, direction) {}
    CRay(const CRay&) = default;
    CRay& operator=(const CRay&) = default;
    explicit CRay(unsigned char*& cursor) : CLine(cursor) {}
    CRay(unsigned char*& cursor, const unsigned char* end, long& status) : CLine(cursor, end, status) {}

    CCurve* Clone() const override;
    double End() const override;
    long Evaluate(double t, int n, C3Point* out) const override;
    long Evaluate(double t, C3Point& P, C3Point& d1) const override;
    long Evaluate(double t, C3Point& P) const override;
    using CLine::Evaluate;
    CURVETYPE Type() const override { return TYPE_RAY; }
    int PullIntoDomain(double& t, double tol) const override;
    int Degenerate() const override { return 0; }
    long UpdateExtents(int exact, int skipStart, CExtents& box, CAffine* transform) override;
    long Wireframe(int skipStart, CExtents& box, CAffine* transform) override;
    long Length(double&) const override { return RC_FAILURE; }
    long UpdateAreaIntegral(double&, C3Point*) const override { return RC_FAILURE; }
    long Linearize(double tol, CAffine* transform, CCache& sink) const override;
    long LinearizePart(double from, double to, double tol, CAffine* transform, CCache& sink) const override;
    long ReplaceWithRestriction(double from, double to, CCurve*& out) override;
    long Transform(CTransform& T) override;
    long Reverse() override { return RC_FAILURE; }
    long Move(const C3Point& delta) override;
    long InitiatePath(CStorage*) const override { return RC_FAILURE; }
    long Persist(CStorage*) const override { return RC_FAILURE; }
    long GetEndPoint(C3Point&) const override { return RC_NO_RESULT; }
    long GetPolylineEdges(C3Point*, double*, int&) override { return RC_FAILURE; }
    long GetPointsWithEqualInterval(int, CPointArray&, CRealArray&) const override { return RC_FAILURE; }
    long GetPointsWithEqualArcLength(int, CPointArray&, CRealArray&) const override { return RC_FAILURE; }
    long NextSlice(int& index, CCurve*& slice) override { return CCurve::NextSlice(index, slice); }
    int CoalescedWith(CCurve*) override { return 0; }
    CCurve* ProjectTo(const CPlane& plane, const C3Vector& dir, bool planeCoords) const override;

    C3Point Direction() const override { return m_ptEnd; }
    long GetEnds(C3Point& a, C3Point& b) const override;
    C3Point Velocity() const override { return m_ptEnd; }
    void SetEndPoint(const C3Point& p) override { m_ptEnd = p - m_ptStart; }
    int IsDegenerated() const override { return 0; }
    // Point, direction and zero curvature; RC_BAD_INPUT for an infinite t.
    virtual long Evaluate(double t, C3Point& P, C3Point& d1, double& k) const;

    void SetDirection(const C3Point& p) { m_ptEnd = p; }
    int ExtendTo(const C3Point& p, int& side);
    CLine* GetExtensionCurve(const C3Point& p, CTransform* t);
};

// origin + t direction over [m_dStart, m_dEnd], either end possibly infinite.
class CUnboundedLine : public CRay
{
public:
    CUnboundedLine() = default;
    CUnboundedLine(const C3Point& origin, const C3Point& direction);
    // The same points as the segment, domain [0, 1].
    explicit CUnboundedLine(const CLine* segment);
    // origin + t direction over [start, end].
    CUnboundedLine(const C3Point& origin, const C3Point& direction, double start, double end)
        : CRay(origin, direction), m_dStart(start), m_dEnd(end)
    {
    }
    CUnboundedLine(const CUnboundedLine&) = default;
    CUnboundedLine& operator=(const CUnboundedLine&) = default;
    // The record holds no domain: the rebuilt line is the full line.
    explicit CUnboundedLine(unsigned char*& cursor);
    CUnboundedLine(unsigned char*& cursor, const unsigned char* end, long& status);

    CCurve* Clone() const override;
    double Start() const override { return m_dStart; }
    double End() const override { return m_dEnd; }
    CURVETYPE Type() const override { return TYPE_UNBOUNDED_LINE; }
    int PullIntoDomain(double& t, double tol) const override { return CCurve::PullIntoDomain(t, tol); }
    int Degenerate() const override { return CCurve::Degenerate(); }
    long UpdateExtents(int exact, int skipStart, CExtents& box, CAffine* transform) override;
    long Length(double& length) const override;
    long UpdateAreaIntegral(double& area, C3Point* normal) const override;
    long Linearize(double tol, CAffine* transform, CCache& sink) const override;
    long LinearizePart(double from, double to, double tol, CAffine* transform, CCache& sink) const override;
    long SetDomain(double a, double b) override;
    long ResetStart(double t) override;
    long ResetEnd(double t) override;
    long ReplaceWithRestriction(double from, double to, CCurve*& out) override
    {
        return CCurve::ReplaceWithRestriction(from, to, out);
    }
    long Reverse() override;
    long InitiatePath(CStorage* sink) const override;
    long Persist(CStorage* sink) const override;
    long GetStartPoint(C3Point& p) const override;
    long GetEndPoint(C3Point& p) const override;
    long GetPolylineEdges(C3Point* pts, double* params, int& count) override;
    CCurve* ProjectTo(const CPlane& plane, const C3Vector& dir, bool planeCoords) const override;
    long GetEnds(C3Point& a, C3Point& b) const override;
    int IsDegenerated() const override;

    int ExtendTo(const C3Point&, int&) { return 0; }
    CLine* GetExtensionCurve(const C3Point&, CTransform*) { return nullptr; }

private:
    double m_dStart = 0.0;
    double m_dEnd = 0.0;
};

// A pen-up move between two pieces of a path: a segment that draws nothing and has no foot points.
class CGap : public CLine
{
public:
    CGap() = default;
    CGap(const C3Point& start, const C3Point& end) : CLine(start, end) {}
    CGap(const CGap&) = default;
    CGap& operator=(const CGap&) = default;

    CCurve* Clone() const override;
    CURVETYPE Type() const override { return TYPE_GAP; }
    long Length(double& length) const override
    {
        length = 0.0;
        return RC_SUCCESS;
    }
    long PullBack(C3Point, C3Point&, double&, double&, double, double) const override { return RC_NO_RESULT; }
    long Linearize(double tol, CAffine* transform, CCache& sink) const override;
    long LinearizePart(double from, double to, double tol, CAffine* transform, CCache& sink) const override;
    long Persist(CStorage* sink) const override { return sink->AcceptGap(this); }
    int CoalescedWith(CCurve* next) override;
};

// The intersection of the lines p1 + s d1 and p2 + u d2 in the xy plane; RC_NO_RESULT when parallel.
long IntersectLines(const C3Point& p1, const C3Point& d1, const C3Point& p2, const C3Point& d2, C3Point& out);

// The curve as a member of the straight family (segment, ray, unbounded line, gap), or null. The kernel's
// own classes are known by their exact type without a search of the class tree: the region engine asks this
// of every piece it reads.
const CLine* AsLine(const CCurve* curve);
inline CLine* AsLine(CCurve* curve)
{
    return const_cast<CLine*>(AsLine(static_cast<const CCurve*>(curve)));
}
