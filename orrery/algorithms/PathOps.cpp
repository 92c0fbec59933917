#include "orrery/algorithms/CurvePair.h"
#include "orrery/algorithms/CurveSolvers.h"
#include "orrery/kernel/CompositeCurve.h"

#include <cmath>
#include <limits>

long PathDistance(CPath* a, CPath* b, double& distance, double tolerance)
{
    distance = std::numeric_limits<double>::infinity();
    if (!a || !b || a->FirstIndex() < 0 || b->FirstIndex() < 0)
        return RC_SUCCESS;
    auto candidate = [&](const C3Point& p, const CPath* onto)
    {
        double d = std::numeric_limits<double>::infinity();
        onto->NearestPoint(p, nullptr, &d, nullptr, nullptr, nullptr);
        if (d < distance)
            distance = d;
    };
    C3Point start;
    if (a->GetStartPoint(start) == RC_SUCCESS)
        candidate(start, b);
    // The curve-pair distance does not try the ends of the curves, so the end points of b are measured
    // against a as those of a are against b; otherwise an end of b nearest to the inside of a is missed.
    if (b->GetStartPoint(start) == RC_SUCCESS)
        candidate(start, a);
    for (int j = 0; j < b->Size(); ++j)
    {
        C3Point end;
        if (b->Curve(j) && b->Curve(j)->GetEndPoint(end) == RC_SUCCESS)
            candidate(end, a);
    }
    long status = RC_SUCCESS;
    for (int i = 0; i < a->Size(); ++i)
    {
        CCurve* x = a->Curve(i);
        if (!x)
            continue;
        C3Point end;
        if (x->GetEndPoint(end) == RC_SUCCESS)
            candidate(end, b);
        for (int j = 0; j < b->Size(); ++j)
        {
            CCurve* y = b->Curve(j);
            if (!y)
                continue;
            double d = std::numeric_limits<double>::infinity(), tx = 0.0, ty = 0.0;
            C3Point px, py;
            status = Distance(x, y, d, tx, ty, px, py, tolerance);
            if (status == RC_NO_RESULT)
                continue;
            if (status != RC_SUCCESS)
                return status;
            if (d < distance)
                distance = d;
        }
    }
    return status;
}

long CCompositeCurve::SelfIntersect(CRealArray& params, double tolerance)
{
    params.RemoveAll();
    const int n = m_segments.Size();
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
        {
            CCurve* first = Segment(i);
            CCurve* second = Segment(j);
            CRealArray ti, tj;
            if (Intersect(first, second, ti, tj, tolerance, 0) != RC_SUCCESS || ti.Size() != tj.Size())
                continue;
            for (int k = 0; k < ti.Size(); ++k)
            {
                // The end of one segment meeting the start of a later one is a joint, not a crossing.
                if (std::fabs(ti[k] - first->End()) <= tolerance &&
                    std::fabs(tj[k] - second->Start()) <= tolerance)
                    continue;
                double s = 0.0;
                int index = 0;
                if (SegmentToCurve(i + 1, ti[k], s) == RC_SUCCESS)
                    params.AddSort(s, 1e-6, index);
                if (SegmentToCurve(j + 1, tj[k], s) == RC_SUCCESS)
                    params.AddSort(s, 1e-6, index);
            }
        }
    return params.Size() == 0 ? RC_FAILURE : RC_SUCCESS;
}
