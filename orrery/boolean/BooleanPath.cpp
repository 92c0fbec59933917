#include "orrery/boolean/BooleanPath.h"

#include "orrery/boolean/PathIndex.h"

#include "orrery/kernel/Line.h"
#include "orrery/kernel/QvRand.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace
{
constexpr double kCutMargin = 1e-7;
constexpr int kMaxMergedPaths = 50000;
} // namespace

long UnitTangent(const CCurve* curve, double t, C3Point& tangent)
{
    C3Point p;
    long rc = curve->Evaluate(t, p, tangent);
    if (rc != RC_SUCCESS)
        return rc;
    return tangent.Unitize();
}

// ---------------------------------------------------------------------------------------------------------
// CBooleanCurve

CBooleanCurve::CBooleanCurve(CCurve* curve, double tol, int64_t id) : m_nID(id), m_dTol(tol)
{
    SetCurve(curve);
    UpdateExtents(tol);
}

void CBooleanCurve::SetCurve(CCurve* curve)
{
    m_pCurve = curve;
    m_pLine = nullptr;
    if (curve)
    {
        const CURVETYPE t = curve->Type();
        if (t == TYPE_LINE || t == TYPE_RAY || t == TYPE_UNBOUNDED_LINE)
            m_pLine = dynamic_cast<CLine*>(curve);
    }
}

bool CanDrawPoint(double start, double end)
{
    const double span = 0.8 * (end - start);
    return std::isfinite(span) && span != 0.0;
}

long CBooleanCurve::RandomPoint(double& t, C3Point& p) const
{
    if (!CanDrawPoint(Start(), End()))
        return RC_FAILURE;
    t = Start() + 0.8 * (End() - Start()) * (static_cast<double>(QvRand()) / QV_RAND_MAX + 0.1);
    return m_pCurve->Evaluate(t, p);
}

CBooleanCurve::~CBooleanCurve()
{
    delete m_pCurve;
}

CCurve* CBooleanCurve::DetachCurve()
{
    CCurve* c = m_pCurve;
    m_pCurve = nullptr;
    m_pLine = nullptr;
    return c;
}

void CBooleanCurve::UpdateExtents(double tol)
{
    m_extents.Reset();
    if (!m_pCurve)
        return;
    const double s = m_pLine ? m_pLine->Start() : 0.0, e = m_pLine ? m_pLine->End() : 0.0;
    if (m_pLine && std::isfinite(s) && std::isfinite(e))
    {
        // A straight piece's box is that of its two ends, found without the kernel's general walk.
        const C3Point o = m_pLine->Origin(), v = m_pLine->Velocity();
        m_extents.Update(o + v * s);
        m_extents.Update(o + v * e);
    }
    else
    {
        m_pCurve->UpdateExtents(1, 0, m_extents, nullptr);
    }
    m_extents.Inflate(tol);
}

long CBooleanCurve::RecordSplit(double t, double tol)
{
    const int n = m_splits.Size();
    if (n > 0)
    {
        // Last split not above t, or the first one when t lies below them all.
        int k = m_splits.BinarySearch(t, 0, n - 1);
        if (k < 0 || m_splits[k] > t)
            k = 0;
        double probe = t;
        if (SnapCurveParameter(m_pCurve, m_splits[k], tol, probe))
            return RC_SUCCESS;
    }
    int index = 0;
    while (index < n && m_splits[index] < t)
        ++index;
    const long rc = m_splits.Insert(t, index);
    m_splits.SetSorted(true);
    return rc;
}

long CBooleanCurve::GetNewCurve(double t, CCurve*& piece, int& kind, int& rotate)
{
    return GetNewCurve(t, kCutMargin, piece, kind, rotate);
}

double CBooleanCurve::CutMargin(double t, double tol) const
{
    // The tolerance as a parameter step at t, so that a cut is refused only where the piece cut off would
    // be no longer than the tolerance; at least a few units of rounding of the parameter.
    C3Point P, d;
    const double span = std::fabs(End() - Start());
    const double rounding = 64.0 * DBL_EPSILON * std::max({std::fabs(Start()), std::fabs(End()), span});
    if (m_pCurve->Evaluate(t, P, d) != RC_SUCCESS)
        return std::max(rounding, kCutMargin * span);
    const double speed = std::sqrt(d * d);
    if (!(speed > 0.0) || !(tol > 0.0))
        return rounding;
    return std::max(rounding, std::min(tol / speed, 0.25 * span));
}

long CBooleanCurve::GetNewCurve(double t, double margin, CCurve*& piece, int& kind, int& rotate)
{
    piece = nullptr;
    const double start = Start();
    const double end = End();
    if (rotate)
    {
        kind = 4;
        rotate = 0;
        return m_pCurve->SetDomain(t, t + (end - start));
    }
    if (t < start + margin)
    {
        kind = 1;
        return RC_SUCCESS;
    }
    if (t > end - margin)
    {
        kind = 2;
        return RC_SUCCESS;
    }
    kind = 3;
    piece = m_pCurve->Clone();
    if (!piece)
        return RC_NO_MEMORY;
    long rc = m_pCurve->ResetEnd(t);
    if (rc == RC_SUCCESS)
        rc = piece->ResetStart(t);
    if (rc != RC_SUCCESS)
    {
        delete piece;
        piece = nullptr;
    }
    return rc;
}

void CBooleanCurve::UpdateIntersections()
{
    const double start = Start();
    const double end = End();
    const double period = end - start;
    if (!(period > 0.0))
        return;
    for (int i = 0; i < m_splits.Size(); ++i)
    {
        double& t = m_splits[i];
        if (!std::isfinite(t))
            continue;
        // Whole periods at once so that a far parameter does not loop for long.
        if (t < start)
            t += std::ceil((start - t) / period) * period;
        else if (t > end)
            t -= std::ceil((t - end) / period) * period;
    }
    m_splits.SetSorted(false);
    m_splits.Sort();
}

long CBooleanCurve::Split(int index, int lastIndex, double tol, int& kind, CBooleanCurve*& piece,
                          int& pathClosed)
{
    piece = nullptr;
    kind = 0;
    int rotate = (pathClosed && lastIndex == 0 && m_pCurve->Closed()) ? 1 : 0;
    while (m_splits.Size() > 0)
    {
        const double t = m_splits.Pop();
        double oldLength = 0.0;
        const bool isLine = Type() == TYPE_LINE;
        if (isLine)
            m_pCurve->Length(oldLength);
        CCurve* newCurve = nullptr;
        const long rc = GetNewCurve(t, CutMargin(t, tol), newCurve, kind, rotate);
        if (rc != RC_SUCCESS)
            return rc;
        switch (kind)
        {
        case 1:
            if (index == 0)
                kind = 0;
            return RC_SUCCESS;
        case 2:
            if (index == lastIndex)
            {
                kind = 0;
                continue;
            }
            return RC_SUCCESS;
        case 3:
        {
            piece = new (std::nothrow) CBooleanCurve(newCurve, tol, m_nID);
            if (!piece)
            {
                delete newCurve;
                return RC_NO_MEMORY;
            }
            UpdateExtents(tol);
            if (isLine)
            {
                double newLength = 0.0;
                m_pCurve->Length(newLength);
                if (oldLength > 1e-9 && newLength > 1e-9)
                {
                    for (int i = 0; i < m_splits.Size(); ++i)
                        m_splits[i] *= oldLength / newLength;
                }
            }
            return RC_SUCCESS;
        }
        case 4:
            UpdateIntersections();
            UpdateExtents(tol);
            pathClosed = 0;
            kind = 0;
            continue;
        default:
            return RC_FAILURE;
        }
    }
    kind = 0;
    return RC_SUCCESS;
}

// ---------------------------------------------------------------------------------------------------------
// CPathList

long CPathList::Add(CGeoObject* path)
{
    SetGrowBy(std::max(10, Size()));
    return CGeoObjectArray::Add(path);
}

CBooleanPath* CPathList::Path(int i) const
{
    return static_cast<CBooleanPath*>((*this)[i]);
}

CBooleanPath* CPathList::Pop()
{
    if (Size() == 0)
        return nullptr;
    return static_cast<CBooleanPath*>(CGeoObjectArray::Pop());
}

void CPathList::Reset()
{
    for (int i = 0; i < Size(); ++i)
        Path(i)->SetStatus(0);
}

void CPathList::UpdateExtents(double tol)
{
    m_extents.Reset();
    for (int i = 0; i < Size(); ++i)
    {
        CBooleanPath* p = Path(i);
        for (int k = 0; k < p->Size(); ++k)
            m_extents.Update(p->Curve(k)->Extents());
    }
    m_extents.Inflate(tol);
}

int CPathList::Find(const CBooleanPath* path) const
{
    for (int i = 0; i < Size(); ++i)
        if (Path(i) == path)
            return i;
    return -1;
}

int CPathList::Detach(const CBooleanPath* path)
{
    const int i = Find(path);
    if (i < 0)
        return 0;
    Remove(i);
    return 1;
}

namespace
{
// Splits path at all its pending cuts, appending the pieces cut off to list.
long SplitPath(CPathList& list, CBooleanPath* path, double tol)
{
    // Most paths of a long list have nothing to split; looking costs less than asking each curve.
    bool pending = false;
    for (int k = 0; k < path->Size() && !pending; ++k)
        pending = path->Curve(k)->Splits().Size() > 0;
    if (!pending)
        return RC_SUCCESS;
    // Every round consumes at least one split parameter, so this ends. The path's box is found once, when
    // it has been cut wherever it is to be: a long path cut many times is walked once, not at every cut.
    for (;;)
    {
        CBooleanPath* piece = nullptr;
        const long rc = path->SplitOnce(tol, piece);
        if (rc != RC_SUCCESS)
            path->RecomputeExtents();
        if (rc == RC_NO_RESULT)
            return RC_SUCCESS;
        if (rc != RC_SUCCESS)
        {
            delete piece;
            return rc;
        }
        if (piece)
        {
            const long added = list.Add(piece);
            if (added != RC_SUCCESS)
            {
                delete piece;
                return added;
            }
        }
    }
}
} // namespace

long CPathList::SplitAtIntersections(double tol)
{
    for (int i = Size() - 1; i >= 0; --i)
    {
        const long rc = SplitPath(*this, Path(i), tol);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

long CPathList::SplitPaths(const std::vector<CBooleanPath*>& paths, double tol)
{
    // From the last, as SplitAtIntersections goes, so that the pieces are appended in the same order.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
    {
        const long rc = SplitPath(*this, *it, tol);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

long CPathList::GetArea(double& area) const
{
    double sum = 0.0;
    for (int i = 0; i < Size(); ++i)
    {
        CBooleanPath* p = Path(i);
        for (int k = 0; k < p->Size(); ++k)
        {
            const long rc = p->Curve(k)->Curve()->UpdateAreaIntegral(sum, nullptr);
            if (rc != RC_SUCCESS)
                return rc;
        }
    }
    area = sum / 2.0;
    if (area < 0.0)
        area = 0.0;
    return RC_SUCCESS;
}

namespace
{
// Whether every point of the path lies within tol of every other on each axis: the curves' exact boxes
// (their boxes less the tolerance they were widened by) together no wider than tol.
bool PointLike(const CBooleanPath* path, double tol)
{
    if (path->Size() == 0)
        return false;
    // The path's box is the union of its curves' boxes, each widened by its tolerance: one much wider
    // than the tolerance holds no point-like path.
    const CExtents& all = path->Extents();
    const double reach = tol + 2.0 * path->Curve(0)->Tolerance();
    if (all.MaxX() - all.MinX() > 2.0 * reach || all.MaxY() - all.MinY() > 2.0 * reach)
        return false;
    CExtents box;
    for (int k = 0; k < path->Size(); ++k)
    {
        CExtents b = path->Curve(k)->Extents();
        b.Inflate(-path->Curve(k)->Tolerance());
        box.Update(b);
    }
    return box.MaxX() - box.MinX() <= tol && box.MaxY() - box.MinY() <= tol && box.MaxZ() - box.MinZ() <= tol;
}
} // namespace

void CPathList::DropPoints(double tol, CPathIndex* index, std::vector<CBooleanPath*>* among)
{
    if (!(tol > 0.0))
        return;
    std::vector<CBooleanPath*> doomed;
    if (among)
    {
        auto keep = among->begin();
        for (CBooleanPath* p : *among)
            if (PointLike(p, tol))
                doomed.push_back(p);
            else
                *keep++ = p;
        among->erase(keep, among->end());
    }
    else
    {
        for (int i = 0; i < Size(); ++i)
            if (PointLike(Path(i), tol))
                doomed.push_back(Path(i));
    }
    if (doomed.empty())
        return;
    std::sort(doomed.begin(), doomed.end());
    CGeoObject** items = GetData();
    const int n = Size();
    int to = 0;
    for (int i = 0; i < n; ++i)
    {
        CBooleanPath* p = Path(i);
        if (std::binary_search(doomed.begin(), doomed.end(), p))
        {
            if (index)
                index->Erase(p);
            delete p;
        }
        else
        {
            items[to++] = items[i];
        }
    }
    Remove(to, n - to);
}

void CPathList::UnionOrIntersect(int operation)
{
    KeepStatuses(operation, 1);
}

void CPathList::KeepStatuses(int a, int b, CPathIndex* index)
{
    // One pass: removing paths one at a time would move the rest of a long list for each.
    CGeoObject** items = GetData();
    const int n = Size();
    int kept = 0;
    for (int i = 0; i < n; ++i)
    {
        const int s = Path(i)->Status();
        if (s == a || s == b)
            ++kept;
    }
    if (kept == n)
        return;
    for (int i = n - 1; i >= 0; --i)
    {
        CBooleanPath* p = Path(i);
        if (p->Status() != a && p->Status() != b)
        {
            if (index)
                index->Erase(p);
            delete p;
            items[i] = nullptr;
        }
    }
    int to = 0;
    for (int i = 0; i < n; ++i)
        if (items[i])
            items[to++] = items[i];
    Remove(kept, n - kept);
}

// ---------------------------------------------------------------------------------------------------------
// CBooleanPath

CBooleanPath::CBooleanPath(int closed, int fillable, int64_t id)
    : m_bFillable(fillable ? 1 : 0), m_bClosed(closed ? 1 : 0), m_nID(id)
{
}

CBooleanPath::CBooleanPath(CBooleanPath* model)
    : m_bFillable(model->m_bFillable), m_bClosed(model->m_bClosed), m_nID(model->m_nID)
{
}

CBooleanPath::~CBooleanPath()
{
    Unlink();
}

void CBooleanPath::LinkTo(CBooleanPath* p)
{
    // Former partners let go of this path and of p, so that no link is left pointing one way only.
    if (m_pPrevious && m_pPrevious->m_pNext == this)
        m_pPrevious->m_pNext = nullptr;
    m_pPrevious = p;
    if (p)
    {
        if (p->m_pNext && p->m_pNext != this && p->m_pNext->m_pPrevious == p)
            p->m_pNext->m_pPrevious = nullptr;
        p->m_pNext = this;
    }
}

void CBooleanPath::UnlinkChain()
{
    if (m_pPrevious && m_pPrevious->m_pNext == this)
        m_pPrevious->m_pNext = nullptr;
    if (m_pNext && m_pNext->m_pPrevious == this)
        m_pNext->m_pPrevious = nullptr;
    m_pPrevious = m_pNext = nullptr;
}

void CBooleanPath::Unlink()
{
    UnlinkChain();
    if (m_pTwin && m_pTwin->m_pTwin == this)
        m_pTwin->m_pTwin = nullptr;
    m_pPrevious = m_pNext = m_pTwin = nullptr;
}

void CBooleanPath::SetTwin(CBooleanPath* twin)
{
    if (m_pTwin && m_pTwin->m_pTwin == this)
        m_pTwin->m_pTwin = nullptr;
    m_pTwin = twin;
    if (twin)
    {
        if (twin->m_pTwin && twin->m_pTwin != this && twin->m_pTwin->m_pTwin == twin)
            twin->m_pTwin->m_pTwin = nullptr;
        twin->m_pTwin = this;
    }
}

CCurve* CBooleanPath::FirstCurve() const
{
    return Size() > 0 ? Curve(0)->Curve() : nullptr;
}

CCurve* CBooleanPath::LastCurve() const
{
    return Size() > 0 ? Curve(Size() - 1)->Curve() : nullptr;
}

int CBooleanPath::PathHead()
{
    if (m_nStatus == 0)
    {
        m_nStatus = 1;
        if (m_pTwin)
            m_pTwin->m_nStatus = 1;
        return 1;
    }
    return m_nStatus == 1 ? 1 : 0;
}

void CBooleanPath::StrikeOut()
{
    m_nStatus = 4;
    if (m_pTwin)
        m_pTwin->m_nStatus = 4;
}

long CBooleanPath::AcceptCurve(CCurve* curve, double tol, int64_t id)
{
    if (curve->Degenerate())
        return RC_SUCCESS;
    CBooleanCurve* bc = new (std::nothrow) CBooleanCurve(curve, tol, id);
    if (!bc)
        return RC_NO_MEMORY;
    const long rc = Add(bc);
    if (rc != RC_SUCCESS)
    {
        bc->DetachCurve();
        delete bc;
    }
    return rc;
}

long CBooleanPath::Add(CBooleanCurve* curve)
{
    Changed();
    m_curves.SetGrowBy(std::max(10, m_curves.Size()));
    const long rc = m_curves.Add(curve);
    if (rc == RC_SUCCESS)
        m_extents.Update(curve->Extents());
    return rc;
}

long CBooleanPath::Length(double& len) const
{
    len = 0.0;
    for (int i = 0; i < Size(); ++i)
    {
        double l = 0.0;
        if (Curve(i)->Curve()->Length(l) != RC_SUCCESS)
            return RC_FAILURE;
        len += l;
    }
    return RC_SUCCESS;
}

long CBooleanPath::GetEndPoints(C3Point& start, C3Point& end) const
{
    if (Size() == 0)
        return RC_FAILURE;
    const long rc = FirstCurve()->GetStartPoint(start);
    if (rc != RC_SUCCESS)
        return rc;
    return LastCurve()->GetEndPoint(end);
}

int CBooleanPath::Bounded() const
{
    for (int i = 0; i < Size(); ++i)
        if (!Curve(i)->Curve()->Bounded())
            return 0;
    return 1;
}

long CBooleanPath::Reverse()
{
    Changed();
    for (int i = 0; i < Size(); ++i)
    {
        const long rc = Curve(i)->Curve()->Reverse();
        if (rc != RC_SUCCESS)
            return rc;
    }
    m_curves.Reverse();
    Changed();
    return RC_SUCCESS;
}

void CBooleanPath::RecomputeExtents()
{
    Changed();
    m_extents.Reset();
    for (int i = 0; i < Size(); ++i)
        m_extents.Update(Curve(i)->Extents());
}

void CBooleanPath::UpdateExtents(double tol)
{
    Changed();
    m_extents.Reset();
    for (int i = 0; i < Size(); ++i)
    {
        Curve(i)->UpdateExtents(tol);
        m_extents.Update(Curve(i)->Extents());
    }
}

void CBooleanPath::WrapUp(double tol)
{
    if (Size() == 0)
        return;
    C3Point a, b;
    if (GetEndPoints(a, b) == RC_SUCCESS && PointDistance(a, b) < tol)
        m_bClosed = 1;
}

long CBooleanPath::Split(double tol, CBooleanPath*& piece)
{
    const long rc = SplitOnce(tol, piece);
    RecomputeExtents();
    return rc;
}

long CBooleanPath::SplitOnce(double tol, CBooleanPath*& piece)
{
    Changed();
    piece = nullptr;
    const int last = Size() - 1;
    int pathClosed = m_bClosed;
    for (int i = last; i >= 0; --i)
    {
        int kind = 0;
        CBooleanCurve* bcPiece = nullptr;
        const long rc = Curve(i)->Split(i, last, tol, kind, bcPiece, pathClosed);
        if (!pathClosed)
            m_bClosed = 0;
        if (rc != RC_SUCCESS)
            return rc;
        if (kind == 0)
            continue;

        CBooleanPath* cut = new (std::nothrow) CBooleanPath(this);
        if (!cut)
        {
            delete bcPiece;
            return RC_NO_MEMORY;
        }
        long status = RC_SUCCESS;
        if (bcPiece)
            status = cut->m_curves.Add(bcPiece);
        if (status != RC_SUCCESS)
        {
            delete bcPiece;
            delete cut;
            return status;
        }
        // Curves from the cut point on move to the new path.
        const int from = kind == 1 ? i : i + 1;
        if (from <= last)
        {
            status = cut->m_curves.Copy(m_curves, from, last - from + 1);
            if (status != RC_SUCCESS)
            {
                delete cut;
                return status;
            }
            m_curves.Remove(from, last - from + 1);
        }
        if (m_bClosed)
        {
            // A closed path is re-started at the cut instead of being cut in two.
            status = cut->m_curves.Copy(m_curves, 0, m_curves.Size());
            if (status != RC_SUCCESS)
            {
                // Give the moved curves back so that nothing is lost.
                m_curves.Copy(cut->m_curves, 0, cut->m_curves.Size() - m_curves.Size());
                cut->m_curves.RemoveAll();
                delete cut;
                return status;
            }
            m_curves.RemoveAll();
            m_curves.Copy(cut->m_curves, 0, cut->m_curves.Size());
            cut->m_curves.RemoveAll();
            delete cut;
            cut = nullptr;
        }
        else
        {
            m_bFillable = 0;
        }
        m_bClosed = 0;
        // The curves' boxes are current (the cut one was rebuilt by its split): the piece's box is their
        // union; this path's own is found by the caller once it has been cut wherever it is to be.
        if (cut)
        {
            cut->m_bClosed = 0;
            cut->RecomputeExtents();
        }
        piece = cut;
        return RC_SUCCESS;
    }
    return RC_NO_RESULT;
}

long CBooleanPath::CreateTwin(double tol)
{
    if (m_pTwin)
        return RC_SUCCESS;
    CBooleanPath* twin = new (std::nothrow) CBooleanPath(this);
    if (!twin)
        return RC_NO_MEMORY;
    for (int i = Size() - 1; i >= 0; --i)
    {
        CCurve* c = Curve(i)->Curve()->Clone();
        if (!c)
        {
            delete twin;
            return RC_NO_MEMORY;
        }
        long rc = c->Reverse();
        if (rc != RC_SUCCESS)
        {
            delete c;
            delete twin;
            return rc;
        }
        CBooleanCurve* bc = new (std::nothrow) CBooleanCurve(c, tol, m_nID);
        if (!bc)
        {
            delete c;
            delete twin;
            return RC_NO_MEMORY;
        }
        rc = twin->Add(bc);
        if (rc != RC_SUCCESS)
        {
            delete bc;
            delete twin;
            return rc;
        }
    }
    if (m_pEndJunction)
    {
        const long rc = m_pEndJunction->Add(twin);
        if (rc != RC_SUCCESS)
        {
            delete twin;
            return rc;
        }
    }
    twin->m_pEndJunction = m_pStartJunction;
    twin->m_pStartJunction = m_pEndJunction;
    SetTwin(twin);
    return RC_SUCCESS;
}

void CBooleanPath::Append(CBooleanPath* other)
{
    for (int i = 0; i < other->Size(); ++i)
        Add(other->Curve(i));
    other->m_curves.RemoveAll();
    other->Changed();
    m_pEndJunction = other->m_pEndJunction;
    CBooleanPath* next = other->m_pNext;
    other->m_pNext = nullptr;
    if (next && next->m_pPrevious == other)
        next->m_pPrevious = nullptr;
    if (m_pNext && m_pNext->m_pPrevious == this)
        m_pNext->m_pPrevious = nullptr;
    m_pNext = nullptr;
    if (next && next != this)
    {
        m_pNext = next;
        next->m_pPrevious = this;
    }
}

int CBooleanPath::Closes(CBooleanPath* p) const
{
    CBooleanPath* q = p;
    // A chain can be no longer than the number of paths ever linked; the bound guards broken links.
    for (int steps = 0; q && steps <= kMaxMergedPaths; ++steps)
    {
        if (q == this)
            return 1;
        q = q->m_pNext;
        if (q == p)
            return 0;
    }
    return 0;
}

long CBooleanPath::AddClosedPath(CPathList& list, CBooleanPath*& current)
{
    if (m_pStartJunction)
        m_pStartJunction->Paths().Detach(this);
    if (current == this)
        current = nullptr;
    CBooleanPath* p = m_pNext;
    int merged = 0;
    while (p && p != this && merged < kMaxMergedPaths)
    {
        CBooleanPath* next = p->m_pNext;
        if (p->m_pStartJunction)
            p->m_pStartJunction->Paths().Detach(p);
        for (int i = 0; i < p->Size(); ++i)
            Add(p->Curve(i));
        p->m_curves.RemoveAll();
        if (current == p)
            current = nullptr;
        delete p;
        p = next;
        ++merged;
    }
    UnlinkChain();
    m_bFillable = 1;
    return list.Add(this);
}

long CBooleanPath::Extend(CBooleanPath* other)
{
    if (other == this)
    {
        m_nStatus = 2;
        m_bFillable = 1;
        if (m_pTwin)
        {
            m_pTwin->m_nStatus = 2;
            m_pTwin->m_bFillable = 1;
        }
        return RC_NO_RESULT;
    }
    CBooleanPath* otherTwin = other->m_pTwin;
    CBooleanPath* myTwin = m_pTwin;
    other->m_nStatus = 4;
    if (otherTwin)
        otherTwin->m_nStatus = 1;
    if (myTwin)
        myTwin->m_nStatus = 4;
    Append(other);
    if (otherTwin && myTwin && otherTwin != myTwin)
        otherTwin->Append(myTwin);
    if (otherTwin)
        SetTwin(otherTwin);
    else
        SetTwin(nullptr);
    return RC_SUCCESS;
}

long CBooleanPath::Orientation(int& sign) const
{
    sign = 0;
    if (Size() < 2)
        return RC_SUCCESS;
    C3Point a0, a1, b0, b1;
    if (FirstCurve()->GetStartPoint(a0) != RC_SUCCESS || FirstCurve()->GetEndPoint(a1) != RC_SUCCESS ||
        Curve(1)->Curve()->GetStartPoint(b0) != RC_SUCCESS ||
        Curve(1)->Curve()->GetEndPoint(b1) != RC_SUCCESS)
        return RC_SUCCESS;
    const double z = Determinant(a1 - a0, b1 - b0, nullptr);
    if (z > 0.0)
        sign = 1;
    else if (z < 0.0)
        sign = -1;
    return RC_SUCCESS;
}

// ---------------------------------------------------------------------------------------------------------
// CJunction

CBooleanPath* CJunction::Pop()
{
    CBooleanPath* p = m_paths.Pop();
    if (p && p->StartJunction() == this)
        p->SetStartJunction(nullptr);
    return p;
}

long CJunction::Add(CBooleanPath* path)
{
    const long rc = m_paths.Add(path);
    if (rc == RC_SUCCESS)
        path->SetStartJunction(this);
    return rc;
}

void CJunction::Remove(CBooleanPath* path)
{
    m_paths.Detach(path);
    path->Unlink();
}
