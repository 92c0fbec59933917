#include "orrery/algorithms/CurvePair.h"
#include "orrery/kernel/CompositeCurve.h"

namespace
{
long AddSorted(CRealArray& list, double value)
{
    int at = 0;
    return list.AddSort(value, 1e-6, at);
}

// Runs one segment's search and files its answers, the segment's parameters mapped to the composite's.
// A segment whose search fails is passed over: the pair succeeds when any of its segments did, and a pair
// without a crossing succeeds with empty lists.
class CSegmentRun
{
public:
    CSegmentRun(CRealArray& first, CRealArray& second) : m_first(first), m_second(second) {}

    // u belongs to the first list's curve, v to the second's; mapFirst or mapSecond (when not null) map
    // the values of the segment numbered segment (from 1) to their composite.
    long File(long rc, const CRealArray& u, const CRealArray& v, const CCompositeCurve* mapFirst,
              const CCompositeCurve* mapSecond, int segment)
    {
        if (rc != RC_SUCCESS || u.Size() != v.Size())
        {
            m_last = rc != RC_SUCCESS ? rc : RC_FAILURE;
            return RC_SUCCESS;
        }
        m_any = true;
        for (int k = 0; k < u.Size(); ++k)
        {
            double a = u[k], b = v[k];
            if ((mapFirst && (rc = mapFirst->SegmentToCurve(segment, a, a)) != RC_SUCCESS) ||
                (mapSecond && (rc = mapSecond->SegmentToCurve(segment, b, b)) != RC_SUCCESS))
                return rc;
            if ((rc = AddSorted(m_first, a)) != RC_SUCCESS || (rc = AddSorted(m_second, b)) != RC_SUCCESS)
                return rc;
        }
        return RC_SUCCESS;
    }

    long Result(int segments) const { return m_any || segments == 0 ? RC_SUCCESS : m_last; }

private:
    CRealArray& m_first;
    CRealArray& m_second;
    bool m_any = false;
    long m_last = RC_SUCCESS;
};

// Searches the other curve against every segment of the composite, which is the pair's first curve when
// compositeFirst, and files the answers in the caller's order.
template <class SegmentSearch>
long SearchSegments(const CCompositeCurve* composite, bool compositeFirst, bool swapped, CRealArray& t1s,
                    CRealArray& t2s, SegmentSearch search)
{
    t1s.RemoveAll();
    t2s.RemoveAll();
    CSegmentRun run(swapped ? t2s : t1s, swapped ? t1s : t2s);
    const int n = composite->SegmentCount();
    for (int k = 0; k < n; ++k)
    {
        CCurve* segment = composite->Segment(k);
        if (!segment)
            continue;
        CRealArray u, v;
        const long found = search(segment, u, v);
        const long rc = compositeFirst ? run.File(found, u, v, composite, nullptr, k + 1)
                                       : run.File(found, u, v, nullptr, composite, k + 1);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return run.Result(n);
}
} // namespace

CCompositeCurve* CCurveCompositeCurve::Second() const
{
    return static_cast<CCompositeCurve*>(m_pSecond);
}

long CCurveCompositeCurve::Intersect(CRealArray& t1s, CRealArray& t2s, double tol)
{
    return SearchSegments(Second(), false, m_bSwapped, t1s, t2s,
                          [&](CCurve* segment, CRealArray& u, CRealArray& v)
                          { return ::Intersect(m_pFirst, segment, u, v, tol, 0); });
}

long CCurveCompositeCurve::ProjIntersect(const C3Vector& direction, CRealArray& t1s, CRealArray& t2s,
                                         double tol)
{
    return SearchSegments(Second(), false, m_bSwapped, t1s, t2s,
                          [&](CCurve* segment, CRealArray& u, CRealArray& v)
                          { return ::ProjIntersect(m_pFirst, segment, direction, u, v, tol); });
}

CCompositeCurve* CCurveCompositeCompositeCurve::First() const
{
    return static_cast<CCompositeCurve*>(m_pFirst);
}

CCompositeCurve* CCurveCompositeCompositeCurve::Second() const
{
    return static_cast<CCompositeCurve*>(m_pSecond);
}

// The second composite's values come back as its own parameters already.
long CCurveCompositeCompositeCurve::Intersect(CRealArray& t1s, CRealArray& t2s, double tol)
{
    return SearchSegments(First(), true, m_bSwapped, t1s, t2s,
                          [&](CCurve* segment, CRealArray& u, CRealArray& v)
                          { return ::Intersect(segment, m_pSecond, u, v, tol, 0); });
}

long CCurveCompositeCompositeCurve::ProjIntersect(const C3Vector& direction, CRealArray& t1s, CRealArray& t2s,
                                                  double tol)
{
    return SearchSegments(First(), true, m_bSwapped, t1s, t2s,
                          [&](CCurve* segment, CRealArray& u, CRealArray& v)
                          { return ::ProjIntersect(segment, m_pSecond, direction, u, v, tol); });
}
