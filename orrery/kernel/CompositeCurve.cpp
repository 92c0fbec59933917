#include "orrery/kernel/CompositeCurve.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace
{
constexpr double kInfinity = std::numeric_limits<double>::infinity();
}

CCompositeCurve::CCompositeCurve(const CCompositeCurve& other)
    : CCurve(other), m_breaks(other.m_breaks), m_dStart(other.m_dStart), m_dEnd(other.m_dEnd)
{
    m_segments = other.m_segments;
}

CCompositeCurve& CCompositeCurve::operator=(const CCompositeCurve& other)
{
    if (this == &other)
        return *this;
    CCurve::operator=(other);
    m_segments = other.m_segments;
    m_breaks = other.m_breaks;
    m_dStart = other.m_dStart;
    m_dEnd = other.m_dEnd;
    return *this;
}

CCompositeCurve::CCompositeCurve(CPath* path, int first, int last, long& status)
{
    status = RC_SUCCESS;
    if (last < first)
        return;
    if (!path || first < 0 || last >= path->Size())
    {
        status = RC_BAD_INPUT;
        return;
    }
    const int pathLast = path->Size() - 1;
    for (int i = first; i <= last; ++i)
    {
        CCurve* curve = path->Curve(i);
        if (!curve)
        {
            status = RC_BAD_INPUT;
            return;
        }
        const double a = i == 0 ? path->StartTrim() : curve->Start();
        const double b = i == pathLast ? path->EndTrim() : curve->End();
        status = Add(curve, a, b);
        if (status != RC_SUCCESS)
            return;
    }
}

CCurve* CCompositeCurve::Clone() const
{
    CCompositeCurve* copy = new (std::nothrow) CCompositeCurve(*this);
    // A copy that lost segments or breaks on the way is no copy.
    if (copy && (copy->m_segments.Size() != m_segments.Size() || copy->m_breaks.Size() != m_breaks.Size()))
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

long CCompositeCurve::Add(CCurve* curve, double a, double b)
{
    if (!curve)
        return RC_BAD_INPUT;
    if (!curve->PullIntoDomain(a, 1e-9) || !curve->PullIntoDomain(b, 1e-9))
        return RC_BAD_INPUT;
    if (m_segments.Size() > 0)
    {
        const long status = m_breaks.Add(m_dEnd);
        if (status != RC_SUCCESS)
            return status;
    }
    CCurve* copy = curve->Clone();
    if (!copy)
        return RC_NO_MEMORY;
    copy->SetDomain(a, b);
    const long status = m_segments.Add(copy, 1);
    if (status != RC_SUCCESS)
    {
        delete copy;
        return status;
    }
    m_dEnd += copy->End() - copy->Start();
    return RC_SUCCESS;
}

int CCompositeCurve::FindSegment(double s) const
{
    // The breaks increase, so the count of those at or below s is found by bisection.
    int lo = 0, hi = m_breaks.Size();
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (m_breaks[mid] <= s)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

long CCompositeCurve::GetSegmentDomain(int k, double& s0, double& s1) const
{
    if (k < 0 || k >= m_segments.Size())
        return RC_BAD_INPUT;
    s0 = SegmentStart(k);
    s1 = k < m_breaks.Size() ? m_breaks[k] : m_dEnd;
    return RC_SUCCESS;
}

long CCompositeCurve::SegmentToCurve(int segment, double t, double& s) const
{
    if (segment < 1 || segment > m_breaks.Size() + 1 || segment > m_segments.Size())
        return RC_FAILURE;
    s = SegmentStart(segment - 1) + (t - Segment(segment - 1)->Start());
    return RC_SUCCESS;
}

long CCompositeCurve::CurveToSegment(double s, int& segment, double& t) const
{
    if (m_segments.Size() == 0)
        return RC_FAILURE;
    const int k = FindSpan(s);
    if (k < 0)
    {
        segment = 1;
        t = Segment(0)->Start() + (s - m_dStart);
        return RC_SUCCESS;
    }
    const double d = s - m_breaks[k];
    if (std::fabs(d) <= 1e-6)
    {
        // Just after a break: the segment ending there, at its own end parameter plus the small excess, so
        // that SegmentToCurve gives s back.
        segment = k + 1;
        t = Segment(k)->End() + d;
    }
    else
    {
        segment = k + 2;
        t = Segment(k + 1)->Start() + d;
    }
    return RC_SUCCESS;
}

bool CCompositeCurve::Wrap(double& s) const
{
    if (!std::isfinite(s))
        return false;
    if (s < m_dStart)
        s += m_dEnd;
    else if (s > m_dEnd)
        s -= m_dEnd;
    return true;
}

long CCompositeCurve::Evaluate(double s, C3Point& p) const
{
    if (std::isnan(s))
        return RC_BAD_INPUT;
    if (m_segments.Size() == 0)
        return RC_FAILURE;
    if (Closed())
    {
        if (!Wrap(s))
            return RC_BAD_INPUT;
    }
    else if (s < m_dStart || s > m_dEnd)
        return RC_FAILURE;
    const int k = FindSpan(s);
    const CCurve* segment = Segment(k + 1);
    return segment->Evaluate(segment->Start() + s - (k < 0 ? m_dStart : m_breaks[k]), p);
}

long CCompositeCurve::Evaluate(double s, C3Point& p, C3Point& d) const
{
    if (!std::isfinite(s))
        return RC_BAD_INPUT;
    if (m_segments.Size() == 0)
        return RC_FAILURE;
    if (Closed())
        Wrap(s);
    const int k = FindSpan(s);
    const CCurve* segment = Segment(k + 1);
    return segment->Evaluate(segment->Start() + s - (k < 0 ? m_dStart : m_breaks[k]), p, d);
}

long CCompositeCurve::GetStartPoint(C3Point& p) const
{
    return m_segments.Size() == 0 ? RC_FAILURE : Segment(0)->GetStartPoint(p);
}

long CCompositeCurve::GetEndPoint(C3Point& p) const
{
    return m_segments.Size() == 0 ? RC_FAILURE : Segment(m_segments.Size() - 1)->GetEndPoint(p);
}

int CCompositeCurve::HitTest(const C3Point& p, const C3Vector& view, double tolerance, double& t)
{
    for (int k = 0; k < m_segments.Size(); ++k)
    {
        CCurve* segment = Segment(k);
        double u = 0.0;
        if (segment->HitTest(p, view, tolerance, u))
        {
            t = SegmentStart(k) + (u - segment->Start());
            return 1;
        }
    }
    return 0;
}

long CCompositeCurve::PullBack(C3Point p, C3Point& foot, double& t, double& distance, double tolerance,
                               double except) const
{
    distance = kInfinity;
    for (int k = 0; k < m_segments.Size(); ++k)
    {
        const CCurve* segment = Segment(k);
        C3Point q;
        double u = 0.0, d = kInfinity;
        if (segment->PullBack(p, q, u, d, tolerance, except) == RC_SUCCESS && d < distance)
        {
            distance = d;
            foot = q;
            t = SegmentStart(k) + (u - segment->Start());
        }
    }
    return RC_SUCCESS;
}

long CCompositeCurve::PullBack(const C3Point& p, double seed, C3Point& foot, double& t, double& distance)
{
    distance = kInfinity;
    for (int k = 0; k < m_segments.Size(); ++k)
    {
        const CCurve* segment = Segment(k);
        double s0 = 0.0, s1 = 0.0;
        GetSegmentDomain(k, s0, s1);
        double local = segment->Start() + (seed - s0);
        if (seed < s0)
            local = segment->Start();
        else if (seed > s1)
            local = segment->End();
        C3Point q;
        double u = 0.0, d2 = kInfinity;
        if (segment->PullBack(p, local, q, u, d2, 1e-9) == RC_SUCCESS && d2 < distance)
        {
            distance = d2;
            foot = q;
            t = s0 + (u - segment->Start());
        }
    }
    return RC_SUCCESS;
}

long CCompositeCurve::Transform(CTransform& T)
{
    return m_segments.Transform(&T);
}

long CCompositeCurve::TransformCopy(CTransform& T, CCurve*& out) const
{
    out = Clone();
    if (!out)
        return RC_FAILURE;
    const long status = out->Transform(T);
    if (status != RC_SUCCESS)
    {
        delete out;
        out = nullptr;
    }
    return status;
}

void CCompositeCurve::RebuildBreaks()
{
    m_breaks.RemoveAll();
    double s = m_dStart;
    const int n = m_segments.Size();
    for (int k = 0; k < n; ++k)
    {
        const CCurve* segment = Segment(k);
        s += segment->End() - segment->Start();
        if (k + 1 < n)
            m_breaks.Add(s);
    }
    m_dEnd = s;
}

long CCompositeCurve::Reverse()
{
    const long status = m_segments.Reverse();
    RebuildBreaks();
    return status;
}

CCurve* CCompositeCurve::ProjectTo(const CPlane& plane, const C3Vector& direction,
                                   bool planeCoordinates) const
{
    if (m_segments.Size() == 0)
        return nullptr;
    CPath projections;
    for (int k = 0; k < m_segments.Size(); ++k)
    {
        CCurve* projection = Segment(k)->ProjectTo(plane, direction, planeCoordinates);
        if (!projection)
            return nullptr;
        if (projections.Add(projection, 1) != RC_SUCCESS)
        {
            delete projection;
            return nullptr;
        }
    }
    projections.WrapUp();
    long status = RC_SUCCESS;
    auto out = std::unique_ptr<CCompositeCurve>(
        new (std::nothrow) CCompositeCurve(&projections, 0, projections.Size() - 1, status));
    if (!out || status != RC_SUCCESS)
        return nullptr;
    return out.release();
}
