#pragma once

#include "orrery/kernel/Path.h"

// Segment curves joined into one curve with one parameter: each segment contributes the length of its own
// parameter range. Segment k covers [s0(k), s1(k)] of the composite parameter; a composite parameter s in it
// is the segment parameter Start(k) + (s - s0(k)). The segments are copies owned by the composite. Segment
// numbers are 0-based except in SegmentToCurve and CurveToSegment, which count from 1.
class CCompositeCurve : public CCurve
{
public:
    CCompositeCurve() = default;
    CCompositeCurve(const CCompositeCurve& other);
    CCompositeCurve& operator=(const CCompositeCurve& other);
    // Copies of the path's curves first to last, the first from the path's start trim when it is the path's
    // first curve and the last to its end trim when it is the path's last; status is that of the first
    // failing Add (RC_BAD_INPUT for a missing path or indices outside it).
    CCompositeCurve(CPath* path, int first, int last, long& status);
    ~CCompositeCurve() override = default;

    CCurve* Clone() const override;
    double Start() const override { return m_dStart; }
    double End() const override { return m_dEnd; }
    double Period() const override { return m_dEnd - m_dStart; }
    using CCurve::Evaluate;
    // Outside [Start(), End()] a closed composite wraps once; an open one extends its end segments.
    long Evaluate(double s, C3Point& p, C3Point& d) const override;
    // Outside [Start(), End()] a closed composite wraps once; an open one answers RC_FAILURE.
    long Evaluate(double s, C3Point& p) const override;
    CURVETYPE Type() const override { return TYPE_COMPOSITE; }
    using CCurve::PullBack;
    long PullBack(C3Point p, C3Point& foot, double& t, double& distance, double tolerance,
                  double except) const override;
    using CCurve::HitTest;
    int HitTest(const C3Point& p, const C3Vector& view, double tolerance, double& t) override;
    int Closed() const override { return (m_segments.Properties() & CPath::PATH_CLOSED) != 0; }
    long Transform(CTransform& T) override;
    long TransformCopy(CTransform& T, CCurve*& out) const override;
    long Reverse() override;
    long SelfIntersect(CRealArray& params, double tolerance) override;
    long GetStartPoint(C3Point& p) const override;
    long GetEndPoint(C3Point& p) const override;
    CCurve* ProjectTo(const CPlane& plane, const C3Vector& direction, bool planeCoordinates) const override;
    // The foot of p nearest over the segments, each searched from the seed carried into its range; distance
    // is the squared distance.
    virtual long PullBack(const C3Point& p, double seed, C3Point& foot, double& t, double& distance);

    // Appends a copy of curve restricted to [a, b]; the caller keeps curve.
    long Add(CCurve* curve, double a, double b);
    int SegmentCount() const { return m_segments.Size(); }
    // Segment k (0-based), or null outside the range.
    CCurve* Segment(int k) const { return m_segments.Curve(k); }
    const CPath& Segments() const { return m_segments; }
    // The index of the segment holding s: the number of breaks at or below s.
    int FindSegment(double s) const;
    // The composite range of segment k (0-based); RC_BAD_INPUT outside the range.
    long GetSegmentDomain(int k, double& s0, double& s1) const;
    // The composite parameter of parameter t of segment (1-based); RC_FAILURE for a segment out of range.
    long SegmentToCurve(int segment, double t, double& s) const;
    // The segment (1-based) and its parameter at composite parameter s. A parameter within 1e-6 after a
    // break counts to the segment ending there, with that segment's parameter. RC_FAILURE when empty.
    long CurveToSegment(double s, int& segment, double& t) const;
    void SetClosed(int on) { m_segments.SetProperty(CPath::PATH_CLOSED, on); }

private:
    int FindSpan(double s) const { return FindSegment(s) - 1; }
    double SegmentStart(int k) const { return k == 0 ? m_dStart : m_breaks[k - 1]; }
    // The composite parameter carried into the wrapped range for a closed composite.
    bool Wrap(double& s) const;
    void RebuildBreaks();

    CPath m_segments;
    CRealArray m_breaks;
    double m_dStart = 0.0;
    double m_dEnd = 0.0;
};
