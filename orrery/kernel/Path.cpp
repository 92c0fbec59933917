/*
 * Keeps an owned chain of curves and answers questions about the whole by walking the slots,
 * skipping nulls and asking each curve in turn. Curves arrive through Add, Append or cloning;
 * WrapUp then takes the trims and the closed bit from the two end curves, which FirstIndex and
 * LastIndex locate. Of the geometric methods Linearize alone applies the trims; the others work on
 * full curves. Edits act on the curves in place, so a failure part-way leaves the chain partly
 * changed.
 */
#include "orrery/kernel/Path.h"

#include "orrery/kernel/DerivedCurves.h"

#include <limits>

namespace
{
constexpr double kInfinity = std::numeric_limits<double>::infinity();
}

CPath::CPath(int growBy)
{
    SetGrowBy(growBy);
}

// The status comes back by reference because a constructor returns nothing; after a failure the
// path holds the clones made so far. Null slots are dropped, so a source with A, null, B gives a
// copy with B at index 1.
CPath::CPath(const CPath& other, long& status)
    : CGeoObjectArray(), m_nProperties(other.m_nProperties), m_dStartTrim(other.m_dStartTrim),
      m_dEndTrim(other.m_dEndTrim)
{
    status = RC_SUCCESS;
    for (int i = 0; i < other.Size(); ++i)
    {
        const CCurve* source = other.Curve(i);
        if (!source)
            continue;
        CCurve* clone = source->Clone();
        if (!clone)
        {
            status = RC_NO_MEMORY;
            return;
        }
        status = CGeoObjectArray::Add(clone);
        if (status != RC_SUCCESS)
        {
            delete clone;
            return;
        }
    }
}

CPath& CPath::operator=(const CPath& other)
{
    if (this == &other)
        return *this;
    m_nProperties = other.m_nProperties;
    m_dStartTrim = other.m_dStartTrim;
    m_dEndTrim = other.m_dEndTrim;
    // Without the self-assignment test above, this would delete the curves about to be cloned.
    // There is no status to return, so a failed clone shows only as a shorter chain.
    Purge();
    for (int i = 0; i < other.Size(); ++i)
    {
        const CCurve* source = other.Curve(i);
        if (!source)
            continue;
        CCurve* clone = source->Clone();
        if (!clone)
            break;
        if (CGeoObjectArray::Add(clone) != RC_SUCCESS)
        {
            delete clone;
            break;
        }
    }
    return *this;
}

void CPath::SetProperty(unsigned char bits, int on)
{
    if (on)
        m_nProperties = static_cast<unsigned char>(m_nProperties | bits);
    else
        m_nProperties = static_cast<unsigned char>(m_nProperties & ~bits);
}

// One live curve makes both this and LastIndex succeed, which is why callers may test the first
// index alone for -1 before using either.
int CPath::FirstIndex() const
{
    for (int i = 0; i < Size(); ++i)
        if (Curve(i))
            return i;
    return -1;
}

int CPath::LastIndex() const
{
    for (int i = Size() - 1; i >= 0; --i)
        if (Curve(i))
            return i;
    return -1;
}

long CPath::Add(CCurve* curve, int connected)
{
    if (!curve)
        return RC_BAD_INPUT;
    // Ownership passes only on success; after a failure the curve is still the caller's. A later
    // connected curve does not clear the gap bit.
    const long status = CGeoObjectArray::Add(curve);
    if (status == RC_SUCCESS && !connected)
        SetProperty(PATH_HAS_GAPS, 1);
    return status;
}

long CPath::Append(CPath& other)
{
    if (&other == this)
        return RC_BAD_INPUT;
    const int count = other.Size();
    const long status = Copy(other, 0, count);
    if (status != RC_SUCCESS)
        return status;
    // The curves now belong here: the other path lets go of them without deleting.
    other.RemoveAll();
    // The end trim is a parameter on the last curve, so a value kept from the former last curve
    // would mean nothing on the new one.
    const int last = LastIndex();
    if (last >= 0)
        m_dEndTrim = Curve(last)->End();
    return RC_SUCCESS;
}

// Call this once the curves are in: the trims start at zero and Add leaves them alone, so without
// it Linearize would run a lone curve from 0 to 0.
long CPath::WrapUp()
{
    const int first = FirstIndex();
    if (first < 0)
    {
        Purge();
        return RC_NO_RESULT;
    }
    const CCurve* firstCurve = Curve(first);
    const CCurve* lastCurve = Curve(LastIndex());
    m_dStartTrim = firstCurve->Start();
    m_dEndTrim = lastCurve->End();
    C3Point s, e;
    // A gap of 5e-7 closes the path, one of 2e-6 does not. An end point that cannot be computed
    // leaves the path open instead of failing the call.
    const bool closed = firstCurve->GetStartPoint(s) == RC_SUCCESS &&
                        lastCurve->GetEndPoint(e) == RC_SUCCESS && PointDistance(s, e) < 1e-6;
    SetProperty(PATH_CLOSED, closed);
    return ReallocateToSize();
}

long CPath::SnapEnds(const C3Point& start, const C3Point& end)
{
    const int first = FirstIndex();
    if (first < 0)
        return RC_BAD_INPUT;
    long status = Curve(first)->SnapEnd(SIDE_START, start);
    if (status != RC_SUCCESS)
        return status;
    // A lone curve gets both snaps. If this one fails, the start has already been snapped and the
    // closed bit keeps its old value.
    status = Curve(LastIndex())->SnapEnd(SIDE_END, end);
    if (status != RC_SUCCESS)
        return status;
    SetProperty(PATH_CLOSED, start == end);
    return RC_SUCCESS;
}

// Slices go in front of their source curve, which keeps the order and pushes the source one slot
// on. If the curve in slot 2 yields three slices, two land in slots 2 and 3, the third replaces
// the source, by then in slot 4, and the walk goes on at 5.
long CPath::SplitAtCusps()
{
    int i = 0;
    while (i < Size())
    {
        CCurve* curve = Curve(i);
        if (!curve)
        {
            ++i;
            continue;
        }
        int cursor = 0;
        for (;;)
        {
            CCurve* piece = nullptr;
            // The curve may hand itself out, or delete itself with its last slice.
            const long status = curve->NextSlice(cursor, piece);
            if (status == RC_SUCCESS)
            {
                const long rc = Insert(piece, i);
                if (rc != RC_SUCCESS)
                {
                    delete piece;
                    return rc;
                }
                ++i;
                continue;
            }
            if (status == RC_NO_RESULT)
            {
                // RC_NO_RESULT is the normal end and carries the last piece. The slot is
                // overwritten without a delete because the source is either this piece or already
                // gone, so curve must not be used from here on.
                GetData()[i] = piece;
                ++i;
                break;
            }
            return status;
        }
    }
    return RC_SUCCESS;
}

int CPath::Complexity() const
{
    int sum = 0;
    for (int i = 0; i < Size(); ++i)
        if (const CCurve* curve = Curve(i))
            sum += curve->Complexity();
    return sum;
}

long CPath::GetStartPoint(C3Point& p) const
{
    const int first = FirstIndex();
    return first < 0 ? RC_FAILURE : Curve(first)->GetStartPoint(p);
}

long CPath::GetEndPoint(C3Point& p) const
{
    const int last = LastIndex();
    return last < 0 ? RC_FAILURE : Curve(last)->GetEndPoint(p);
}

long CPath::EndPoints(C3Point& start, C3Point& end) const
{
    if (FirstIndex() < 0)
        return RC_FAILURE;
    const long status = GetStartPoint(start);
    return status != RC_SUCCESS ? status : GetEndPoint(end);
}

long CPath::EndPointGeometry(int atEnd, C3Point& point, C3Point& tangent, double& curvature) const
{
    const int first = FirstIndex();
    if (first < 0)
        return RC_FAILURE;
    const CCurve* curve = Curve(atEnd ? LastIndex() : first);
    return curve->Evaluate(atEnd ? curve->End() : curve->Start(), point, tangent, curvature, nullptr,
                           nullptr);
}

// An empty path has length 0 and succeeds. After a failure, length holds the sum of the curves
// before the failing one.
long CPath::Length(double& length) const
{
    length = 0.0;
    for (int i = 0; i < Size(); ++i)
    {
        const CCurve* curve = Curve(i);
        if (!curve)
            continue;
        double part = 0.0;
        const long status = curve->Length(part);
        if (status != RC_SUCCESS)
            return status;
        length += part;
    }
    return RC_SUCCESS;
}

// Each curve's end point is tried before its body. Distances are compared squared, which saves the
// roots: tolerance 0.5 gives 0.25, so an end 0.4 away (0.16) is a hit. An end point answers 1, a
// body whatever nonzero code the curve returns.
int CPath::HitTest(const C3Point& p, double tolerance) const
{
    const int first = FirstIndex();
    if (first < 0)
        return 0;
    const double tol2 = tolerance * tolerance;
    C3Point s;
    if (Curve(first)->GetStartPoint(s) == RC_SUCCESS && (s - p) * (s - p) <= tol2)
        return 1;
    int hit = 0;
    for (int i = first; i < Size(); ++i)
    {
        CCurve* curve = Curve(i);
        if (!curve)
            continue;
        C3Point e;
        if (curve->GetEndPoint(e) == RC_SUCCESS && (e - p) * (e - p) < tol2)
            return 1;
        hit = curve->HitTest(p, tolerance);
        if (hit)
            return hit;
    }
    return hit;
}

// A failing curve is skipped, and the answer is RC_SUCCESS even if no curve gave a point: callers
// recognise that by index -1, a null curve or an infinite distance. On equal distances the earlier
// curve wins. The curve handed out still belongs to the path.
long CPath::NearestPoint(C3Point p, C3Point* foot, double* distance, CCurve** curve, double* t,
                         int* index) const
{
    double best = kInfinity;
    C3Point bestFoot(0, 0, 0);
    CCurve* bestCurve = nullptr;
    double bestT = 0.0;
    int bestIndex = -1;
    const int first = FirstIndex();
    for (int i = 0; i < Size(); ++i)
    {
        CCurve* c = Curve(i);
        if (!c)
            continue;
        C3Point q;
        double u = 0.0, d = kInfinity;
        // A later curve starts where the previous one ended, which was tried already.
        if (c->NearestPoint(p, q, u, d, i == first ? 0 : 1) == RC_SUCCESS && d < best)
        {
            best = d;
            bestFoot = q;
            bestCurve = c;
            bestT = u;
            bestIndex = i;
        }
    }
    if (distance)
        *distance = best;
    if (foot)
        *foot = bestFoot;
    if (curve)
        *curve = bestCurve;
    if (t)
        *t = bestT;
    if (index)
        *index = bestIndex;
    return RC_SUCCESS;
}

// The flag is tied to the first live curve, not to slot 0; otherwise a leading null slot would
// leave no curve with flag 0. The box is passed on as the caller set it up, without a reset.
long CPath::UpdateExtents(int a, CExtents& box, CAffine* transform) const
{
    const int first = FirstIndex();
    for (int i = 0; i < Size(); ++i)
    {
        CCurve* curve = Curve(i);
        if (!curve)
            continue;
        const long status = curve->UpdateExtents(a, i == first ? 0 : 1, box, transform);
        if (status != RC_SUCCESS)
            return status;
    }
    return RC_SUCCESS;
}

long CPath::Wireframe(CExtents& box, CAffine* transform) const
{
    const int first = FirstIndex();
    for (int i = 0; i < Size(); ++i)
    {
        CCurve* curve = Curve(i);
        if (!curve)
            continue;
        const long status = curve->Wireframe(i == first ? 0 : 1, box, transform);
        if (status != RC_SUCCESS)
            return status;
    }
    return RC_SUCCESS;
}

long CPath::UpdateIntercepts(CRay* ray, int& crossings) const
{
    if (Hidden() || !Fillable())
        return RC_SUCCESS;
    for (int i = 0; i < Size(); ++i)
    {
        CCurve* curve = Curve(i);
        if (!curve)
            continue;
        const long status = curve->UpdateIntercepts(ray, crossings);
        if (status != RC_SUCCESS)
            return status;
    }
    return RC_SUCCESS;
}

// Unlike the ray version, this one also takes in paths that are not fillable.
long CPath::UpdateIntercepts(CUnboundedLine* line, int keepZero, double* minPos, double* maxPos,
                             double* maxNeg, double* minNeg)
{
    if (Hidden())
        return RC_SUCCESS;
    for (int i = 0; i < Size(); ++i)
    {
        CCurve* curve = Curve(i);
        if (!curve)
            continue;
        const long status = curve->UpdateIntercepts(line, keepZero, minPos, maxPos, maxNeg, minNeg);
        if (status != RC_SUCCESS)
            return status;
    }
    return RC_SUCCESS;
}

long CPath::Move(const C3Point& v)
{
    for (int i = 0; i < Size(); ++i)
    {
        CCurve* curve = Curve(i);
        if (!curve)
            continue;
        const long status = curve->Move(v);
        if (status != RC_SUCCESS)
            return status;
    }
    return RC_SUCCESS;
}

long CPath::Transform(CTransform* transform)
{
    if (!transform)
        return RC_SUCCESS;
    for (int i = 0; i < Size(); ++i)
    {
        CCurve* curve = Curve(i);
        if (!curve)
            continue;
        const long status = curve->Transform(*transform);
        if (status != RC_SUCCESS)
            return status;
    }
    return RC_SUCCESS;
}

// Both steps are needed: a chain A-B, B-C becomes B-A, C-B after the curves are reversed, and only
// turning the order gives the connected C-B, B-A. The order is left alone if a curve fails.
long CPath::Reverse()
{
    for (int i = 0; i < Size(); ++i)
    {
        CCurve* curve = Curve(i);
        if (!curve)
            continue;
        const long status = curve->Reverse();
        if (status != RC_SUCCESS)
            return status;
    }
    CGeoObjectArray::Reverse();
    return RC_SUCCESS;
}

// Covers the chain between the trims. With three curves and trims 0.2 and 0.7, the first runs from
// 0.2 to its end, the second whole and the third from its start to 0.7. A lone curve is first and
// last at once, so it takes both trims in one call.
long CPath::Linearize(double tolerance, CAffine* affine, CTransform* transform, CCache& cache) const
{
    const int first = FirstIndex();
    if (first < 0)
        return RC_SUCCESS;
    const int last = LastIndex();
    for (int i = first; i <= last; ++i)
    {
        const CCurve* curve = Curve(i);
        if (!curve)
            continue;
        // Declared outside the block below because curve may point to it until the end of this
        // pass.
        CTransformedCurve seen;
        if (transform)
        {
            long status = RC_SUCCESS;
            seen = CTransformedCurve(curve, transform, status);
            if (status != RC_SUCCESS)
                return status;
            curve = &seen;
        }
        long status = RC_SUCCESS;
        if (i == first)
            status = curve->LinearizePart(m_dStartTrim, first == last ? m_dEndTrim : curve->End(), tolerance,
                                          affine, cache);
        else if (i == last)
            status = curve->LinearizePart(curve->Start(), m_dEndTrim, tolerance, affine, cache);
        else
            status = curve->Linearize(tolerance, affine, cache);
        if (status != RC_SUCCESS)
            return status;
    }
    return RC_SUCCESS;
}
