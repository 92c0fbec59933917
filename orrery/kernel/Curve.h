#pragma once

#include "orrery/kernel/Extents.h"
#include "orrery/kernel/GeoArray.h"
#include "orrery/kernel/Point.h"
#include "orrery/kernel/PointArray.h"
#include "orrery/kernel/RealFunction.h"
#include "orrery/kernel/Sinks.h"
#include "orrery/kernel/Transform.h"

class CKnots;
class CPlane;
class CRay;
class CUnboundedLine;

enum CURVETYPE
{
    TYPE_LINE = 0,
    TYPE_RAY = 1,
    TYPE_UNBOUNDED_LINE = 2,
    TYPE_ELLIPSE = 4,
    TYPE_NURBS = 5,
    TYPE_POLYLINE = 6,
    TYPE_GAP = 7,
    TYPE_TRANSFORMED = 8,
    TYPE_COMPOSITE = 9,
    TYPE_MAPPED = 10,
    TYPE_FRAME = 11,
    TYPE_OFFSET = 12,
};

// An end of a curve: -1 the start, 1 the end, 2 both.
enum SIDE
{
    SIDE_START = -1,
    SIDE_END = 1,
    SIDE_BOTH = 2,
};

enum VISIBILITY : int32_t
{
    VISIBILITY_DEFAULT = 0,
};

// The abstract parametric curve: a point for each parameter of [Start(), End()]. The base implements every
// operation that can be built on evaluation alone; the kinds override what they do exactly. Owns a cached
// box, built on first request and never shared. Used by one thread at a time.
class CCurve : public CGeoObject
{
public:
    CCurve() = default;
    CCurve(const CCurve& other);
    CCurve& operator=(const CCurve& other);
    // Reads the 4-byte user data of the curve byte stream.
    explicit CCurve(unsigned char*& cursor);
    ~CCurve() override;

    virtual CCurve* Clone() const = 0;
    virtual double Start() const = 0;
    virtual double End() const = 0;
    virtual double Period() const = 0;
    // Point, unit tangent, signed curvature about the normal (z when null) and, when asked, the speed.
    virtual long Evaluate(double t, C3Point& P, C3Point& T, double& k, double* speed, C3Point* normal) const;
    // out[0] the point, out[1 .. n] the first n derivatives.
    virtual long Evaluate(double, int, C3Point*) const { return RC_FAILURE; }
    virtual long Evaluate(double, C3Point&, C3Point&) const { return RC_FAILURE; }
    virtual long Evaluate(double, C3Point&) const { return RC_FAILURE; }
    virtual CURVETYPE Type() const { return TYPE_OFFSET; }
    virtual int Complexity() const { return 10000000; }
    virtual int PullIntoDomain(double& t, double tol) const;
    virtual int Planar() const { return 0; }
    virtual int AffineInvariant() const { return 0; }
    virtual int Rational() const { return 0; }
    virtual int Degenerate() const { return End() < Start() + 1e-9; }
    virtual long EvaluateHomogeneous(double t, C3Point& P, double& w) const;
    virtual long SnapEnd(SIDE, const C3Point&) { return RC_SUCCESS; }
    // Grows the box by the curve, its points mapped by the transform when given; skipStart leaves the start
    // point out because the caller holds it already.
    virtual long UpdateExtents(int, int, CExtents&, CAffine*) { return RC_FAILURE; }
    virtual long Wireframe(int skipStart, CExtents& box, CAffine* transform)
    {
        return UpdateExtents(1, skipStart, box, transform);
    }
    virtual long Length(double& length) const;
    virtual long UpdateAreaIntegral(double& area, C3Point* normal) const;
    // UpdateAreaIntegral about origin instead of the coordinates' own origin (about z): summed over a loop
    // whose ends meet only within rounding, the products stay of the loop's size wherever it lies.
    virtual long UpdateAreaIntegralAbout(const C3Point& origin, double& area) const;
    // The nearest foot point among the break points and the Newton feet from the seeds (dist a distance);
    // parameters within 1e-6 of except are refused.
    virtual long PullBack(C3Point p, C3Point& foot, double& t, double& dist, double tol, double except) const;
    // Newton foot point from a seed; dist2 is the squared distance.
    virtual long PullBack(const C3Point& p, double seed, C3Point& foot, double& t, double& dist2,
                          double tol) const;
    virtual long NearestPoint(C3Point p, C3Point& q, double& t, double& dist, int skipStart) const;
    virtual int HitTest(const C3Point& p, double tol);
    // Picks the curve along a view direction.
    virtual int HitTest(const C3Point& p, const C3Vector& view, double tol, double& t);
    virtual long Linearize(double tol, CAffine* transform, CCache& sink) const
    {
        return LinearizePart(Start(), End(), tol, transform, sink);
    }
    virtual long LinearizePart(double from, double to, double tol, CAffine* transform, CCache& sink) const;
    virtual int Closed() const;
    virtual long Seeds(CRealArray& seeds, double* from, double* to) const;
    virtual long SetDomain(double, double) { return RC_FAILURE; }
    virtual long ResetStart(double) { return RC_FAILURE; }
    virtual long ResetEnd(double) { return RC_FAILURE; }
    virtual long ReplaceWithRestriction(double from, double to, CCurve*& out);
    virtual long Breaks(int, CRealArray*& breaks) const;
    // A new curve of the piece [from, to] parametrized by arc length.
    virtual long ArcLengthCopy(double from, double to, CCurve*& out);
    virtual long NextCusp(double t, double& cusp);
    // The knot vector of a cubic approximation within tol; a new vector owned by the caller.
    virtual long CubicKnots(double tol, CKnots*& knots);
    virtual long CubicError(double from, double span, double tol, C3Point* pts, double& err);
    virtual long Transform(CTransform&) { return RC_FAILURE; }
    // A transformed copy owned by the caller: a clone moved by an affine transform when the kind allows.
    virtual long TransformCopy(CTransform& T, CCurve*& out) const;
    virtual long Reverse() { return RC_FAILURE; }
    virtual long SelfIntersect(CRealArray& params, double tol);
    virtual long ProjSelfIntersect(CRealArray& params, double tol, const C3Vector& dir,
                                   const C3Point* origin);
    virtual long Integrate(CRealFunction& f, double from, double to, double& result) const;
    virtual long Pack(unsigned char*& cursor) const;
    virtual int PackingSize() const { return 4; }
    virtual long GetCurvature(double t, double& k, C3Point* normal) const;
    virtual long Move(const C3Point&) { return RC_FAILURE; }
    // A new cubic NURBS approximation within tol.
    virtual long GetApproximation(double tol, CCurve*& out);
    // A new curve at the given distance to the left of this one about the normal (z when null).
    virtual long Offset(double dist, CCurve*& out, C3Point* normal) const;
    virtual long InitiatePath(CStorage* sink) const { return sink->InitiateCurve(this); }
    virtual long Persist(CStorage*) const { return RC_FAILURE; }
    virtual int HorizontalBorder(int, double) { return 0; }
    virtual long AdmitOffset(double, double, C3Point*) { return RC_FAILURE; }
    virtual long GetStartPoint(C3Point& p) const { return Evaluate(Start(), p); }
    virtual long GetEndPoint(C3Point& p) const { return Evaluate(End(), p); }
    virtual int Bounded() const;
    virtual long TangentThru(const C3Point& p, double seed, double& t);
    virtual long PerpendicularThru(const C3Point&, const C3Point&, C3Point&, double&) const
    {
        return RC_SUCCESS;
    }
    // Folds the line's crossings with the curve into the four optional bounds.
    virtual long UpdateIntercepts(CUnboundedLine* line, int keepZero, double* minPos, double* maxPos,
                                  double* maxNeg, double* minNeg);
    // Adds the number of crossings of the ray with the curve.
    virtual long UpdateIntercepts(CRay*, int&) { return RC_FAILURE; }
    virtual long GetPolylineEdges(C3Point*, double*, int&) { return RC_FAILURE; }
    virtual long NextSlice(int& index, CCurve*& slice);
    virtual int CoalescedWith(CCurve*) { return 0; }
    virtual CCurve* ProjectTo(const CPlane&, const C3Vector&, bool) const { return nullptr; }
    virtual long GetLength(double from, double to, double& length) const;
    virtual long FindPointByLength(double length, double& t, C3Point& P) const;
    virtual long GetPointsWithEqualInterval(int n, CPointArray& pts, CRealArray& params) const;
    virtual long GetPointsWithEqualArcLength(int n, CPointArray& pts, CRealArray& params) const;
    virtual long GetUserData() const { return m_lUserData; }
    virtual void SetUserData(long v) { m_lUserData = static_cast<int32_t>(v); }

    // The cached box: computed by UpdateExtents on first request, then copied out.
    CExtents GetExtents();
    // Takes ownership; null clears the cache so the next request computes again.
    void SetExtents(CExtents* e);
    bool Is2DCurve() const { return m_b2DCurve; }
    void SetAs2DCurve(bool b) { m_b2DCurve = b; }
    VISIBILITY Visibiity() const { return m_eVisibility; }
    void SetVisibility(VISIBILITY v) { m_eVisibility = v; }
    // A parameter between 8 % and 88 % of the domain from the library's repeatable random sequence.
    long RandomPoint(double& t, C3Point& P, C3Point& T) const;
    long RandomPoint(double& t, C3Point& P) const;
    int SnapParameter(double t0, double tol, double& t) const;
    long CubicNextKnot(double tol, double minStep, double& t, C3Point* pts, double& step, int& atEnd);

private:
    long Send(CCache& sink, const C3Point& p, double t, CAffine* transform) const;
    long ChordTest(double a, const C3Point& A, double b, const C3Point& B, double tol2, double& dev,
                   bool& ok) const;

    int32_t m_lUserData = 0;
    bool m_b2DCurve = false;
    VISIBILITY m_eVisibility = VISIBILITY_DEFAULT;
    CExtents* m_pExtents = nullptr;
};

// |P'(t)| of a curve (not owned), over the curve's domain: the arc-length integrand.
class CSpeed : public CRealFunction
{
public:
    explicit CSpeed(const CCurve* curve);
    CRealFunction* Clone() const override;
    long Evaluate(double t, double& value, double& derivative) override;
    long Evaluate(double t, double& value) override;
    // r = 1 / speed; RC_FAILURE when the speed is 1e-9 or less.
    long EvaluateInverse(double t, double& r);

private:
    const CCurve* m_pCurve;
};

// (P(t) x P'(t)) . normal: integrated over a closed loop it gives twice the signed area.
class CCurl : public CRealFunction
{
public:
    CCurl(const CCurve* curve, const C3Point* normal);
    CRealFunction* Clone() const override;
    long Evaluate(double t, double& value, double& derivative) override;
    long Evaluate(double t, double& value) override;

private:
    const CCurve* m_pCurve;
    CNormal m_normal;
};

// (P(t) - p) x P'(t) in x and y, zero where the tangent line passes through p; with its derivative.
class CAngleToTangent : public CRealFunction
{
public:
    CAngleToTangent(const CCurve* curve, const C3Point& p);
    CRealFunction* Clone() const override;
    long Evaluate(double t, double& value, double& derivative) override;
    long Evaluate(double t, double& value) override;

private:
    const CCurve* m_pCurve;
    C3Point m_pt;
};
