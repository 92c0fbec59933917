#pragma once

#include "orrery/algorithms/Knots.h"
#include "orrery/kernel/Curve.h"

class CNURBS;

// The periodic cubic through points (the last repeating the first) over the given knots; out receives a
// new curve even when its validation fails (then empty); untouched when an earlier step fails.
long GetPeriodicSpline(CKnots* knots, CPointArray* points, CNURBS*& out);

// A non-uniform rational B-spline: a knot vector, one control point per stored knot and, for a rational
// curve, one weight per point. Rational control points are stored weighted (w x, w y, w z). Owns its knots,
// points and weights. Evaluation rewrites the knot vector's span cache, so a curve is used by one thread at
// a time.
class CNURBS : public CCurve
{
public:
    // Stream tag of a non-rational curve, and of a rational one (whose weights follow its points).
    static constexpr int32_t kStreamTag = TYPE_NURBS;
    static constexpr int32_t kRationalStreamTag = 105;

    CNURBS();
    CNURBS(int degree, int count, long& status);
    // Takes both; on a validation failure both are destroyed at once.
    CNURBS(CKnots*& knots, CControlPoints*& points, long& status);
    CNURBS(CKnots* knots, CControlPoints* points, CRealArray* weights, long& status);
    CNURBS(CKnots* knots, CControlPoints* points, CRealArray* weights, double start, double end,
           double period, long& status);
    CNURBS(const CNURBS& other, long& status);
    // Reads the stream after its tag; the caller vouches that the bytes are there.
    CNURBS(unsigned char*& cursor, long& status);
    // Reads the stream after its tag without reading at or beyond end; hostile counts are refused with
    // RC_BAD_INPUT before anything is allocated. rational says which tag was read.
    CNURBS(unsigned char*& cursor, const unsigned char* end, bool rational, long& status);
    // Fitting and conversion.
    CNURBS(CPointArray& points, CRealArray& params, int periodic, long& status);
    CNURBS(CPointArray& points, CRealArray& params, CRealArray& knots, int periodic, long& status);
    CNURBS(CCurve& curve, double tol, long& status);
    CNURBS(const CNURBS& other, int degree, long& status);
    CNURBS(const CNURBS& other, BEZTYPE kind, long& status);
    CNURBS(const CNURBS&) = delete;
    CNURBS& operator=(const CNURBS&) = delete;
    ~CNURBS() override;

    // Reads a tag and the curve it names (5 or 105); null with status for any other tag.
    static CNURBS* Read(unsigned char*& cursor, const unsigned char* end, long& status);

    // The curve interface.
    CCurve* Clone() const override;
    double Start() const override { return m_dStart; }
    double End() const override { return m_dEnd; }
    double Period() const override { return m_dPeriod; }
    using CCurve::Evaluate;
    long Evaluate(double t, int count, C3Point* out) const override;
    long Evaluate(double t, C3Point& p, C3Point& d) const override;
    long Evaluate(double t, C3Point& p) const override;
    CURVETYPE Type() const override { return TYPE_NURBS; }
    int Complexity() const override;
    int Planar() const override { return m_nPlanar; }
    int AffineInvariant() const override { return 1; }
    int Rational() const override { return m_pWeights != nullptr; }
    long EvaluateHomogeneous(double t, C3Point& p, double& w) const override;
    long SnapEnd(SIDE side, const C3Point& p) override;
    long UpdateExtents(int exact, int flat, CExtents& box, CAffine* xf) override;
    long PullBack(C3Point p, C3Point& foot, double& t, double& dist, double tol,
                  double exclude) const override;
    using CCurve::PullBack;
    int HitTest(const C3Point& p, double tol) override;
    using CCurve::HitTest;
    long LinearizePart(double from, double to, double tol, CAffine* xf, CCache& sink) const override;
    int Closed() const override;
    long Seeds(CRealArray& seeds, double* from, double* to) const override;
    long SetDomain(double a, double b) override;
    long ResetStart(double t) override;
    long ResetEnd(double t) override;
    long ReplaceWithRestriction(double from, double to, CCurve*& out) override;
    long Breaks(int smoothness, CRealArray*& out) const override;
    long ArcLengthCopy(double from, double to, CCurve*& out) override;
    long NextCusp(double t, double& cusp) override;
    long Transform(CTransform& t) override;
    long Reverse() override;
    long SelfIntersect(CRealArray& params, double tol) override;
    long Integrate(CRealFunction& f, double from, double to, double& result) const override;
    long Pack(unsigned char*& cursor) const override;
    int PackingSize() const override;
    long Move(const C3Point& delta) override;
    long GetApproximation(double tol, CCurve*& out) override;
    long InitiatePath(CStorage* s) const override { return s->InitiateNURBS(this); }
    long Persist(CStorage* s) const override { return s->AcceptNURBS(this); }
    long AdmitOffset(double dist, double tol, C3Point* normal) override;
    long PerpendicularThru(const C3Point& p, const C3Point& near, C3Point& foot, double& t) const override;
    long UpdateIntercepts(CRay* ray, int& crossings) override;
    long UpdateIntercepts(CUnboundedLine* line, int keepZero, double* minPos, double* maxPos, double* maxNeg,
                          double* minNeg) override;
    long NextSlice(int& count, CCurve*& slice) override;
    CCurve* ProjectTo(const CPlane& plane, const C3Vector& dir, bool flag) const override;

    // Own virtual operations.
    virtual long InsertKnot(double& t, int smoothness, int& at, int& added);
    virtual long SwapDataWith(CNURBS& other);
    virtual void Initialize();

    // Accessors.
    int Degree() const { return m_pKnots ? m_pKnots->Degree() : 0; }
    void SetDegree(int p)
    {
        if (m_pKnots)
            m_pKnots->SetDegree(p);
    }
    int KnotCount() const { return m_pKnots ? m_pKnots->KnotCount() : 0; }
    int LastKnot() const { return m_pKnots ? m_pKnots->Size() : 0; }
    int PointCount() const { return m_pPoints ? m_pPoints->Size() : 0; }
    double Knot(int i) const { return m_pKnots->Knot(i); }
    void SetKnot(int i, double x) { m_pKnots->Set(i, x); }
    const CKnots* Knots() const { return m_pKnots; }
    const CControlPoints* ControlPoints() const { return m_pPoints; }
    const CRealArray* Weights() const { return m_pWeights; }
    C3Point& ControlPoint(int i) const { return (*m_pPoints)[i]; }
    C3Point ControlPointGeom(int i) const;
    void SetControlPoint(int i, C3Point p, double* w);
    double Weight(int i) const;
    long SetWeight(int i, double w);
    long Rationalize();
    void SetPlanar(int planar) { m_nPlanar = planar; }
    int GetNormal(C3Point& n) const;
    void SetInterval();
    void Purge();
    long Sanitize();
    long GetLength(double from, double to, double& length) const override;
    double GetLength(double from, double to) const;
    double GetLength() const { return GetLength(m_dStart, m_dEnd); }

    // Editing.
    long InsertKnot(double& t, int smoothness);
    long Elevate();
    // A t within 1e-6 of an end of the domain is that end: no piece is made on its far side, the whole curve
    // on its near side.
    long Split(double t, SIDE side, CCurve*& first, CCurve*& second) const;
    // The stretch from .. to, cut where asked to within 1e-9 of the parameter: a heavily weighted curve runs
    // a long way in a millionth of it.
    long Subset(double from, double to, CCurve*& out) const;
    long JoinWith(CNURBS*& other);
    long Reparameterized(double start);
    long Reparameterized(double a, double b);
    long Normalized();
    long SnapClosed(double tol);
    long AddSpan(double t, const C3Point& p);

    // Fitting.
    long Approximate(const CCurve& source, int first, int count);
    long InvertNotAKnot(CRealArray& params);
    long InvertPeriodic();
    long LeastSquares(CPointArray& points, CRealArray& params);
    long PeriodicLeastSquares(CPointArray& points, CRealArray& params);
    long ReDoEnd(CRealArray& params, CPointArray& points);

    // Probes.
    long UpdateDirectionExtents(const C3Point& d, CExtents& box, CAffine* xf);
    int RenderingNumber(int i, double tol) const;
    // Whether spans i and j (knot indices) cannot cross each other away from a knot they share: next to
    // each other, or with control points' boxes apart.
    bool DisjointSpans(int i, int j) const;

private:
    // Split with ends snapped within snap of the parameter.
    long Split(double t, SIDE side, CCurve*& first, CCurve*& second, double snap) const;
    long Adopt(CKnots* knots, CControlPoints* points, CRealArray* weights);
    long CopyFrom(const CNURBS& other);
    long SpanOf(double t, int& span) const;
    long EvaluateDerivatives(double t, int count, C3Point* out) const;
    // Control points first .. first + count - 1 (read around for a periodic curve) and their weights
    // (only for a rational curve) into local arrays.
    void GatherSpan(int first, int count, C3Point* pts, double* w) const;
    void ReadStream(unsigned char*& cursor, const unsigned char* end, bool rational, long& status);
    // What a read record must hold to be evaluated: a degree of 1 to 9, one knot and one weight per
    // point, finite numbers only.
    long CheckReadable() const;
    long PeriodicSubset(double from, double to, CCurve*& out) const;

    double m_dStart = 0.0;
    double m_dEnd = 0.0;
    double m_dPeriod = 0.0;
    int m_nPlanar = 1;
    CKnots* m_pKnots = nullptr;
    CControlPoints* m_pPoints = nullptr;
    CRealArray* m_pWeights = nullptr;
};
