#pragma once

#include "orrery/kernel/Curve.h"
#include "orrery/kernel/Vector.h"

class CEllipse;

// Circles, circular arcs, ellipses and elliptical arcs: centre + major cos t + minor sin t for t in
// [start, end]. The axes are conjugate semi-diameters, not necessarily perpendicular; "major" and "minor"
// name their roles, not their lengths. Points run counterclockwise about major x minor.
class CEllipArc : public CCurve
{
public:
    static constexpr double kPeriod = 6.2831853071796;
    static constexpr double kQuarter = 1.5707963267949;
    static constexpr double kHalf = 3.1415926535898;
    // What output treats as a full turn: the period less 1e-9.
    static constexpr double kFullTurn = 6.2831853061796;

    CEllipArc();
    CEllipArc(const CEllipArc& other);
    CEllipArc(const C3Point& centre, const C3Point& major, const C3Point& minor, double start, double end);
    CEllipArc(const C3Point& centre, double r, long& status);
    CEllipArc(const C3Point& centre, double r, const C3Vector& normal, long& status);
    CEllipArc(const C3Point& centre, double a, double b, double angle, long& status);
    CEllipArc(int quadrant, const C3Point& centre, double a, double b);
    CEllipArc(double r, const C3Point& centre, const C3Vector& normal, double start, double sweep,
              long& status);
    CEllipArc(double r, const C3Point& centre, double start, double sweep, long& status);
    CEllipArc(double x1, double y1, double x2, double y2);
    CEllipArc(double x1, double y1, double x2, double y2, const C3Point& startPoint, const C3Point& endPoint,
              long& status);
    CEllipArc(const C3Point& start, const C3Point& direction, const C3Point& end, double r, long& status);
    CEllipArc(const C3Point& start, double sagitta, const C3Point& end, long& status);
    CEllipArc(const C3Point& start, const C3Point& end, double bulge, long& status, C3Point* normal);
    CEllipArc(const C3Point& p1, const C3Point& p2, const C3Point& p3, double angle, double ratio,
              long& status);
    CEllipArc& operator=(const CEllipArc& other);

    CCurve* Clone() const override;
    double Start() const override { return m_dStart; }
    double End() const override { return m_dEnd; }
    double Period() const override { return kPeriod; }
    // The generic move by whole periods, then on to the parameter that names the same point as t did (see
    // the definition).
    int PullIntoDomain(double& t, double tol) const override;
    using CCurve::Evaluate;
    long Evaluate(double t, int n, C3Point* values) const override;
    long Evaluate(double t, C3Point& p, C3Point& d) const override;
    long Evaluate(double t, C3Point& p) const override;
    CURVETYPE Type() const override { return TYPE_ELLIPSE; }
    int Complexity() const override { return 4; }
    int Planar() const override { return 1; }
    int AffineInvariant() const override { return 1; }
    long UpdateExtents(int, int skipStart, CExtents& box, CAffine* transform) override;
    long Length(double& length) const override;
    long UpdateAreaIntegral(double& sum, C3Point* normal) const override;
    long UpdateAreaIntegralAbout(const C3Point& origin, double& sum) const override;
    // The nearest foot point on the arc; the tolerance argument is not used; a foot at except answers
    // RC_NO_RESULT.
    long PullBack(C3Point p, C3Point& foot, double& t, double& distance, double tolerance,
                  double except) const override;
    using CCurve::HitTest;
    // Picks the arc along the view direction: 1 when its nearest point across the view lies within tolerance.
    int HitTest(const C3Point& p, const C3Vector& view, double tolerance, double& t) override;
    long LinearizePart(double t0, double t1, double tolerance, CAffine* transform,
                       CCache& cache) const override;
    // A circular arc maps arc length linearly onto its angle; other arcs take the general construction.
    long ArcLengthCopy(double from, double to, CCurve*& out) override;
    // Knots of a cubic approximation: spans by the longer axis, the sweep and the tolerance.
    long CubicKnots(double tolerance, CKnots*& out) override;
    int Closed() const override;
    long SetDomain(double a, double b) override;
    long ResetStart(double x) override;
    long ResetEnd(double x) override;
    long Transform(CTransform& T) override;
    long Reverse() override;
    long SelfIntersect(CRealArray&, double) override { return RC_SUCCESS; }
    long ProjSelfIntersect(CRealArray&, double, const C3Vector&, const C3Point*) override
    {
        return RC_FAILURE;
    }
    long Move(const C3Point& v) override;
    long GetApproximation(double, CCurve*& out) override;
    long Offset(double distance, CCurve*& out, C3Point* normal) const override;
    long InitiatePath(CStorage* storage) const override;
    long Persist(CStorage* storage) const override;
    long AdmitOffset(double distance, double, C3Point* normal) override;
    long TangentThru(const C3Point& p, double seed, double& t) override;
    // The foot of the perpendicular from p, the one nearest to near (by angle) when near is given, else the
    // nearest to p; RC_NO_RESULT when no foot lies on the arc.
    long PerpendicularThru(const C3Point& p, const C3Point& near, C3Point& foot, double& t) const override;
    long PerpendicularThru(const C3Point& p, const C3Point* near, C3Point& foot, double& t) const;
    long UpdateIntercepts(CRay* ray, int& crossings) override;
    long GetPolylineEdges(C3Point* points, double* bulges, int& count) override;
    CCurve* ProjectTo(const CPlane& plane, const C3Vector& direction, bool planeCoordinates) const override;

    C3Point& Center() { return m_ptCenter; }
    const C3Point& Center() const { return m_ptCenter; }
    C3Point& MajorAxis() { return m_ptMajorAxis; }
    const C3Point& MajorAxis() const { return m_ptMajorAxis; }
    C3Point& MinorAxis() { return m_ptMinorAxis; }
    const C3Point& MinorAxis() const { return m_ptMinorAxis; }
    double Radius() const;
    int IsCircular(double& r) const;
    C3Vector GetNormal() const;
    int IsOnXYPlane() const;
    int IsOnPlane(const C3Point& p) const;
    int IsCoplanarWith(const CEllipArc& other) const;
    long AngleToPoint(const C3Point& p, double& angle) const;
    long RayAngle(C3Point p, double& angle) const;
    long CenterFrom3Pts(const C3Point& p1, const C3Point& p2, const C3Point& p3);
    long GetAngles(const C3Point& p1, const C3Point& p2, const C3Point& p3);
    int RecalcAxes(double& angle);
    int SwapAxes();
    void FlipMinorAxis();
    long TryAxisTip(double t, const C3Point& axis, C3Point& point, double& param, double& distance) const;

    // Lengthens the arc along its ellipse to the foot of p; side 1 when the start moved, 0 the end.
    int ExtendTo(const C3Point& p, int& side);
    // The piece of the ellipse joining the arc to the foot of p (the caller owns it), or null.
    CCurve* GetExtensionCurve(const C3Point& p, CTransform* transform) const;

protected:
    // The frame (centre, unit major, unit minor, their cross product).
    CAffine Frame() const;
    // Nearest point of the full ellipse by Newton's method on (P - p).P' from seed, kept in the range.
    long SeededFoot(const C3Point& p, double& t, C3Point& foot, double& distance) const;
    // A parameter in [a, b] where the derivative is perpendicular to w, by bisection.
    int TurningPoint(double a, double b, const C3Point& w, int depth, double& result) const;

    double m_dStart = 0.0;
    double m_dEnd = kPeriod;
    C3Point m_ptCenter;
    C3Point m_ptMajorAxis;
    C3Point m_ptMinorAxis;
};

// An elliptical arc marked as the whole ellipse.
class CEllipse : public CEllipArc
{
public:
    CEllipse() = default;
    CEllipse(const CEllipArc& arc) : CEllipArc(arc) {}
    CEllipse(const C3Point& centre, const C3Vector& major, const C3Vector& minor);
    CEllipse(const C3Point& centre, double r, long& status) : CEllipArc(centre, r, status) {}
    CEllipse(const C3Point& centre, double r, const C3Vector& normal, long& status)
        : CEllipArc(centre, r, normal, status)
    {
    }
    CEllipse(const C3Point& centre, const C3Point& p1, const C3Point& p2);

    CCurve* Clone() const override;
    long ReplaceWithRestriction(double a, double b, CCurve*& out) override;
    long Persist(CStorage* storage) const override;
};
