#pragma once

#include "orrery/kernel/Line.h"

// The curve of straight pieces between consecutive vertices; vertex i sits at parameter i. It is both a
// curve and the point array of its vertices. Parameters outside [0, N - 1] extend the end pieces.
class CPolyLine : public CCurve, public CPointArray
{
public:
    CPolyLine() = default;
    CPolyLine(int n, long& status);
    CPolyLine(const CPolyLine& other, long& status);
    CPolyLine(const CPolyLine& other);
    CPolyLine& operator=(const CPolyLine& other);

    CCurve* Clone() const override;
    double Start() const override { return 0.0; }
    double End() const override { return m_nSize - 1; }
    double Period() const override { return 0.0; }
    long Evaluate(double t, int n, C3Point* out) const override;
    long Evaluate(double t, C3Point& P, C3Point& d1) const override;
    long Evaluate(double t, C3Point& P) const override;
    using CCurve::Evaluate;
    CURVETYPE Type() const override { return TYPE_POLYLINE; }
    int Complexity() const override { return m_nSize; }
    int AffineInvariant() const override { return 1; }
    long SnapEnd(SIDE side, const C3Point& p) override;
    long UpdateExtents(int exact, int skipStart, CExtents& box, CAffine* transform) override;
    long PullBack(C3Point p, C3Point& foot, double& t, double& dist, double tol,
                  double except) const override;
    long Linearize(double tol, CAffine* transform, CCache& sink) const override;
    long LinearizePart(double from, double to, double tol, CAffine* transform, CCache& sink) const override;
    long Seeds(CRealArray& seeds, double* from, double* to) const override;
    long ResetStart(double t) override;
    long ResetEnd(double t) override;
    long Breaks(int, CRealArray*& breaks) const override;
    long NextCusp(double t, double& cusp) override;
    long Transform(CTransform& T) override;
    long Reverse() override { return ReverseOrder(); }
    long Integrate(CRealFunction& f, double from, double to, double& result) const override;
    long Move(const C3Point& delta) override;
    long Persist(CStorage* sink) const override { return sink->AcceptPolyLine(this); }
    long UpdateIntercepts(CRay* ray, int& crossings) override;
    // Folds the crossings of the line with the chain into the four optional bounds.
    long UpdateIntercepts(CLine* line, int keepZero, double* minPos, double* maxPos, double* maxNeg,
                          double* minNeg);
    long UpdateIntercepts(CUnboundedLine* line, int keepZero, double* minPos, double* maxPos, double* maxNeg,
                          double* minNeg) override
    {
        return UpdateIntercepts(static_cast<CLine*>(line), keepZero, minPos, maxPos, maxNeg, minNeg);
    }
    long NextSlice(int& index, CCurve*& slice) override;
    CCurve* ProjectTo(const CPlane& plane, const C3Vector& dir, bool planeCoords) const override;
    long GetLength(double from, double to, double& length) const override;
    long FindPointByLength(double length, double& t, C3Point& P) const override;
    long Pack(unsigned char*& cursor) const override { return CCurve::Pack(cursor); }
    int PackingSize() const override { return CCurve::PackingSize(); }

    const C3Point& Vertex(int i) const { return m_pPoints[i]; }
    int SegmentCount() const { return m_nSize - 1; }
    // The chain read as a closed ring in the xy plane turns clockwise.
    int IsClockwiseProjection() const;
    // Inside the closed ring of corners V[0] .. V[N-2] (the last vertex repeats the first), boundary
    // included, in the xy plane.
    int IsPointInside(const C3Point& P) const;
    // Drops vertices closer than tol to the chord of their neighbours, in passes until none goes.
    void Simplified(double tol);

private:
    // The piece index of t (clamped to 0 .. N - 2); t becomes the parameter within the piece.
    int Localize(double& t) const;
};

// Finds where a chain of points crosses a probe line (a ray or an unbounded line).
class CInterceptor
{
public:
    CInterceptor() = default;
    CInterceptor(CLine* probe, long& status);
    virtual ~CInterceptor() = default;

    // Offers the next point of the chain; yes when the chain crossed the probe line since the previous
    // point, with t the probe parameter and w the weight of the previous point.
    int FindIntercept(C3Point& P, double& t, double& w);

protected:
    CLine* m_pProbe = nullptr;
    C3Point m_n;
    double m_dC = 0.0;
    double m_dVV = 0.0;
    C3Point m_ptPrevious;
    double m_dPrevious = 0.0;
    bool m_bFirst = true;
};

class CPolyInterceptor : public CInterceptor
{
public:
    CPolyInterceptor(CLine* probe, const CPolyLine* polyline, long& status);
    virtual long AcceptIntercept(double t, double w) = 0;
    // Offers every vertex in order; the first non-zero answer of AcceptIntercept ends the scan.
    long Scan();

protected:
    const CPolyLine* m_pPolyLine;
};

// The distinct crossing parameters of a ray, ascending; crossings at vertices or behind the origin are
// left out.
class CPolyInterceptsCounter : public CPolyInterceptor, public CRealArray
{
public:
    CPolyInterceptsCounter(CLine* probe, const CPolyLine* polyline, long& status);
    long AcceptIntercept(double t, double w) override;
};

class CNearestPolyIntercept : public CPolyInterceptor
{
public:
    CNearestPolyIntercept(CLine* probe, const CPolyLine* polyline, double* minPos, double* maxPos,
                          double* maxNeg, double* minNeg, int keepZero, long& status);
    long AcceptIntercept(double t, double w) override;

private:
    double* m_pMinPos;
    double* m_pMaxPos;
    double* m_pMaxNeg;
    double* m_pMinNeg;
    int m_nKeepZero;
};
