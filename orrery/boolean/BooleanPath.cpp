#include "orrery/boolean/BooleanPath.h"

#include "orrery/boolean/PathIndex.h"

#include "orrery/kernel/Line.h"
#include "orrery/kernel/QvRand.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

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

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer every curve has a block of its own, so that misuse is caught.
constexpr bool kSlabs = false;
#else
constexpr bool kSlabs = true;
#endif

// A slab of curves: its header, then the curves. Slabs are aligned on their size, so that a curve's slab is
// found from its address rather than from a word kept beside every curve.
struct Slab
{
    // The curves alive in the slab, plus kRetired once its thread has moved on to another slab: the slab
    // goes when both hold, by whichever comes last. While the slab is its thread's current one, the curves
    // carved from it since it was taken up are counted apart by the thread (CurrentSlab::pending) and added
    // when it is retired, so that carving a curve takes no locked instruction; frees only subtract.
    std::atomic<int64_t> state{0};
    size_t used = 0;
};
constexpr int64_t kRetired = int64_t{1} << 40;
constexpr size_t kSlabBytes = 64 * 1024;
constexpr size_t kAlign = 16;
constexpr size_t kHeader = (sizeof(Slab) + kAlign - 1) / kAlign * kAlign;
static_assert((kSlabBytes & (kSlabBytes - 1)) == 0, "slabs are found by masking an address");

Slab* SlabOf(void* p)
{
    return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{kSlabBytes - 1});
}

void FreeSlab(Slab* slab)
{
    slab->~Slab();
    std::free(slab);
}

// Marks the slab retired with the curves its thread carved from it that were not counted yet.
void Retire(Slab* slab, int64_t pending)
{
    if (!slab)
        return;
    const int64_t add = kRetired + pending;
    if (slab->state.fetch_add(add, std::memory_order_acq_rel) + add == kRetired)
        FreeSlab(slab);
}

// count curves of the slab have gone.
void Release(Slab* slab, int64_t count)
{
    if (slab->state.fetch_sub(count, std::memory_order_acq_rel) - count == kRetired)
        FreeSlab(slab);
}

// The slab a thread carves its curves from, and how many it carved from it that the slab does not count
// yet. Plain data without a guard: a guarded object was looked up through the dynamic loader three times a
// curve made, this is looked up once. Retired when the thread ends by a SlabRetirer, made when the thread
// takes up its first slab.
struct CurrentSlab
{
    Slab* slab;
    int64_t pending;
};
thread_local CurrentSlab t_slab = {nullptr, 0};

struct SlabRetirer
{
    ~SlabRetirer()
    {
        Retire(t_slab.slab, t_slab.pending);
        t_slab.slab = nullptr;
        t_slab.pending = 0;
    }
};

void* SlabAllocate(size_t size) noexcept
{
    const size_t need = (size + kAlign - 1) / kAlign * kAlign;
    if (need > kSlabBytes - kHeader)
        return nullptr;
    // The thread's block is looked up once a curve: the compiler would otherwise look it up again for every
    // use, each a call into the dynamic loader.
    CurrentSlab* here = &t_slab;
    asm("" : "+r"(here));
    CurrentSlab& current = *here;
    Slab* slab = current.slab;
    if (slab && slab->used + need > kSlabBytes)
    {
        // Nothing alive in it any more (and none of this thread's to come): carved again from its start.
        if (slab->state.load(std::memory_order_acquire) + current.pending == 0)
            slab->used = kHeader;
        else
            slab = nullptr;
    }
    if (!slab)
    {
        void* memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
        if (!memory)
            return nullptr;
        slab = new (memory) Slab();
        slab->used = kHeader;
        thread_local SlabRetirer retirer;
        static_cast<void>(&retirer);
        Retire(current.slab, current.pending);
        current.slab = slab;
        current.pending = 0;
    }
    char* at = reinterpret_cast<char*>(slab) + slab->used;
    slab->used += need;
    ++current.pending;
    return at;
}

void SlabRelease(void* p) noexcept
{
    Release(SlabOf(p), 1);
}

// Segments read are kept in the curve slabs too, or on the heap where curves are.
void* RecordAllocate(size_t size) noexcept
{
    return kSlabs ? SlabAllocate(size) : ::operator new(size, std::nothrow);
}

void RecordFree(void* p) noexcept
{
    if (kSlabs)
        SlabRelease(p);
    else
        ::operator delete(p);
}
} // namespace

void* CBooleanCurve::operator new(std::size_t size)
{
    void* p = operator new(size, std::nothrow);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* CBooleanCurve::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return kSlabs ? SlabAllocate(size) : ::operator new(size, std::nothrow);
}

void CBooleanCurve::operator delete(void* p) noexcept
{
    if (!p)
        return;
    if (kSlabs)
        SlabRelease(p);
    else
        ::operator delete(p);
}

void CBooleanCurve::operator delete(void* p, const std::nothrow_t&) noexcept
{
    operator delete(p);
}

void CBooleanCurve::Batch::Flush()
{
    if (m_pSlab && m_nCount > 0)
        Release(static_cast<Slab*>(m_pSlab), m_nCount);
    m_pSlab = nullptr;
    m_nCount = 0;
}

void CBooleanCurve::Destroy(CBooleanCurve* curve, Batch& batch)
{
    if (!curve)
        return;
    if (!kSlabs)
    {
        delete curve;
        return;
    }
    curve->~CBooleanCurve();
    Slab* slab = SlabOf(curve);
    if (slab != batch.m_pSlab)
    {
        batch.Flush();
        batch.m_pSlab = slab;
    }
    ++batch.m_nCount;
}

CBooleanCurve::CBooleanCurve(CCurve* curve, double tol, int64_t id) : m_nID(id), m_dTol(tol)
{
    SetCurve(curve);
    UpdateExtents(tol);
}

namespace
{
// UpdateExtents' box of the two ends of the line over 0 to 1, without its general steps: a large operand is
// read by the hundred thousand segments.
CExtents SegmentBox(const C3Point& o, const C3Point& v, double tol)
{
    const C3Point a = o + v * 0.0, b = o + v * 1.0;
    return CExtents(std::min(a.x, b.x) - tol, std::max(a.x, b.x) + tol, std::min(a.y, b.y) - tol,
                    std::max(a.y, b.y) + tol, std::min(a.z, b.z) - tol, std::max(a.z, b.z) + tol);
}
} // namespace

CBooleanCurve::CBooleanCurve(const CLine& segment, double tol, int64_t id)
    : CBooleanCurve(segment.StartPoint(), segment.EndPoint() - segment.StartPoint(), tol, id)
{
}

CBooleanCurve::CBooleanCurve(const C3Point& origin, const C3Point& velocity, double tol, int64_t id)
    : m_nID(id), m_dTol(tol), m_line(origin, velocity, 0.0, 1.0), m_extents(SegmentBox(origin, velocity, tol))
{
    m_pCurve = &m_line;
    m_pLine = &m_line;
}

void CBooleanCurve::SetCurve(CCurve* curve)
{
    m_pCurve = curve;
    m_pLine = nullptr;
    if (curve)
    {
        const CURVETYPE t = curve->Type();
        if (t == TYPE_LINE || t == TYPE_RAY || t == TYPE_UNBOUNDED_LINE)
            m_pLine = AsLine(curve);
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
    DropCurve();
}

CCurve* CBooleanCurve::DetachCurve()
{
    CCurve* c = Inside() ? new (std::nothrow) CUnboundedLine(m_line) : m_pCurve;
    m_pCurve = nullptr;
    m_pLine = nullptr;
    return c;
}

void CBooleanCurve::DropCurve()
{
    if (!Inside())
        delete m_pCurve;
    m_pCurve = nullptr;
    m_pLine = nullptr;
}

long CBooleanCurve::CurveEndPoints(C3Point& start, C3Point& end) const
{
    const long rc = m_pCurve->Evaluate(m_pCurve->Start(), start);
    return rc == RC_SUCCESS ? m_pCurve->Evaluate(m_pCurve->End(), end) : rc;
}

void CBooleanCurve::UpdateExtents(double tol)
{
    m_extents.Reset();
    if (!m_pCurve)
        return;
    CBoundLine line;
    if (BoundedLine(line))
    {
        // A straight piece's box is that of its two ends, found without the kernel's general walk.
        m_extents.Update(line.o + line.v * line.s);
        m_extents.Update(line.o + line.v * line.e);
    }
    else
    {
        m_pCurve->UpdateExtents(1, 0, m_extents, nullptr);
    }
    m_extents.Inflate(tol);
}

bool CBooleanCurve::BoundedLine(C3Point& origin, C3Point& velocity, double& start, double& end) const
{
    if (Inside())
    {
        // The line kept inside is read without a virtual call: every piece read is boxed and joined.
        start = m_line.CUnboundedLine::Start();
        end = m_line.CUnboundedLine::End();
        origin = m_line.StartPoint();
        velocity = m_line.EndPoint();
    }
    else if (m_pLine)
    {
        start = m_pLine->Start();
        end = m_pLine->End();
        origin = m_pLine->Origin();
        velocity = m_pLine->Velocity();
    }
    else
    {
        return false;
    }
    return std::isfinite(start) && std::isfinite(end);
}

CRealArray& CBooleanCurve::Splits()
{
    if (!m_pSplits)
        m_pSplits = std::make_unique<CRealArray>();
    return *m_pSplits;
}

const CRealArray& CBooleanCurve::Splits() const
{
    static const CRealArray none;
    return m_pSplits ? *m_pSplits : none;
}

long CBooleanCurve::RecordSplit(double t, double tol)
{
    if (!m_pSplits)
    {
        m_pSplits.reset(new (std::nothrow) CRealArray());
        if (!m_pSplits)
            return RC_NO_MEMORY;
    }
    CRealArray& splits = *m_pSplits;
    const int n = splits.Size();
    if (n > 0)
    {
        // Last split not above t, or the first one when t lies below them all.
        int k = splits.BinarySearch(t, 0, n - 1);
        if (k < 0 || splits[k] > t)
            k = 0;
        double probe = t;
        if (SnapCurveParameter(m_pCurve, splits[k], tol, probe))
            return RC_SUCCESS;
    }
    int index = 0;
    while (index < n && splits[index] < t)
        ++index;
    const long rc = splits.Insert(t, index);
    splits.SetSorted(true);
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

double CBooleanCurve::Turn() const
{
    // A closed curve whose domain spans its period within 1e-9 is read around by that period, which an arc
    // evaluates beyond by (a 13-decimal literal, not the double nearest a turn): a domain and cuts moved by
    // the span instead would name points 1.4e-14 of a radian away, and the turned curve's end would miss
    // its start by as much.
    const double span = End() - Start();
    const double period = m_pCurve->Period();
    return period > 0.0 && std::fabs(span - period) <= 1e-9 ? period : span;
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
        return m_pCurve->SetDomain(t, t + Turn());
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
    const double period = Turn();
    if (!(period > 0.0) || !m_pSplits)
        return;
    CRealArray& splits = *m_pSplits;
    for (int i = 0; i < splits.Size(); ++i)
    {
        double& t = splits[i];
        if (!std::isfinite(t))
            continue;
        // Whole periods at once so that a far parameter does not loop for long.
        if (t < start)
            t += std::ceil((start - t) / period) * period;
        else if (t > end)
            t -= std::ceil((t - end) / period) * period;
    }
    splits.SetSorted(false);
    splits.Sort();
}

long CBooleanCurve::Split(int index, int lastIndex, double tol, int& kind, CBooleanCurve*& piece,
                          int& pathClosed)
{
    piece = nullptr;
    kind = 0;
    // A closed curve alone in its path is turned to start at its first cut only where its parameter runs
    // around (an arc, a periodic spline): a clamped spline whose ends meet has nothing beyond its domain,
    // and is cut at its cuts as any curve of a closed path.
    int rotate = (pathClosed && lastIndex == 0 && m_pCurve->Closed() && m_pCurve->Period() > 0.0) ? 1 : 0;
    while (SplitCount() > 0)
    {
        const double t = m_pSplits->Pop();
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
            // A cut at a path's start divides nothing; a closed path is opened there, so that a later cut
            // that re-starts it elsewhere keeps this point as an end of its pieces.
            if (index == 0)
            {
                kind = 0;
                pathClosed = 0;
            }
            return RC_SUCCESS;
        case 2:
            if (index == lastIndex)
            {
                kind = 0;
                pathClosed = 0;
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
                    for (int i = 0; i < SplitCount(); ++i)
                        (*m_pSplits)[i] *= oldLength / newLength;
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
            m_extents.Update(p->CurveExtents(k));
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
// Room to set the shorter stretch of an array aside while a path is re-started at a cut, kept by its thread
// up to a bound: a copy made in fresh memory faulted its pages in at every operation once the heap had given
// them back.
unsigned char* AsideRoom(size_t bytes, std::unique_ptr<unsigned char[]>& own)
{
    constexpr size_t kKept = size_t{16} << 20;
    thread_local std::unique_ptr<unsigned char[]> kept;
    thread_local size_t keptBytes = 0;
    if (bytes <= keptBytes)
        return kept.get();
    const size_t want = bytes > kKept ? bytes : std::min(kKept, std::max(bytes, 2 * keptBytes));
    std::unique_ptr<unsigned char[]>& room = bytes <= kKept ? kept : own;
    room.reset(new unsigned char[want]);
    if (&room == &kept)
        keptBytes = want;
    return room.get();
}

// Re-orders the n items at data as [piece, from..n-1, 0..from-1] when piece is given (its room made at
// data[n]), else as [from..n-1, 0..from-1], by copying the shorter stretch aside and moving the longer one
// in one piece: a long path re-started at a cut moves its arrays once, at copying speed.
template <class T> void RestartAt(T* data, size_t n, size_t from, const T* piece)
{
    static_assert(std::is_trivially_copyable<T>::value, "moved as bytes");
    const size_t shift = piece ? 1 : 0, head = from, tail = n - from;
    // An empty stretch is not copied at all: its data may be null.
    auto move = [](void* to, const void* source, size_t count)
    {
        if (count > 0)
            std::memmove(to, source, count * sizeof(T));
    };
    std::unique_ptr<unsigned char[]> own;
    unsigned char* aside = AsideRoom(std::min(head, tail) * sizeof(T), own);
    if (head <= tail)
    {
        move(aside, data, head);
        move(data + shift, data + from, tail);
        move(data + shift + tail, aside, head);
    }
    else
    {
        move(aside, data + from, tail);
        move(data + shift + tail, data, head);
        move(data + shift, aside, tail);
    }
    if (piece)
        data[0] = *piece;
}

// Splits path at all its pending cuts, appending the pieces cut off to list.
long SplitPath(CPathList& list, CBooleanPath* path, double tol)
{
    // Most paths of a long list have nothing to split; looking costs less than asking each curve.
    if (!path->MayHoldSplits())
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
    // About a point of the list, so that loops far from the coordinates' origin keep their digits.
    C3Point origin(0.0, 0.0, 0.0);
    if (Size() > 0 && Path(0)->Size() > 0)
        Path(0)->FirstCurve()->GetStartPoint(origin);
    double sum = 0.0;
    for (int i = 0; i < Size(); ++i)
    {
        CBooleanPath* p = Path(i);
        for (int k = 0; k < p->Size(); ++k)
        {
            const long rc = p->Curve(k)->Curve()->UpdateAreaIntegralAbout(origin, sum);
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

void CPathList::DropSlivers(double tol)
{
    if (!(tol > 0.0))
        return;
    CGeoObject** items = GetData();
    const int n = Size();
    int to = 0;
    for (int i = 0; i < n; ++i)
    {
        CBooleanPath* p = Path(i);
        // Its length along the axes overstates the true one by at most 1.42 times: so is the width allowed.
        double area = 0.0, length = 0.0;
        if (p->StraightLoopArea(area, &length) && std::fabs(area) <= tol * length / 2.0)
            delete p;
        else
            items[to++] = items[i];
    }
    if (to < n)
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

namespace
{
// The summary arrays of long paths, kept by each thread when a path goes for the next long path it reads or
// cuts: a long path otherwise grows its arrays by copying them again and again into memory the heap hands
// out afresh, each of whose pages faults in. The largest are kept, up to a bound.
template <class T> class SpareArrays
{
public:
    static SpareArrays& Mine()
    {
        thread_local SpareArrays spare;
        return spare;
    }
    void Give(std::vector<T>& v)
    {
        const size_t bytes = v.capacity() * sizeof(T);
        if (v.capacity() < kFrom || bytes > kBytes)
            return;
        while (m_nBytes + bytes > kBytes)
        {
            // The smallest kept goes, when it is smaller than this one.
            auto smallest =
                std::min_element(m_kept.begin(), m_kept.end(),
                                 [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
            if (smallest == m_kept.end() || smallest->capacity() >= v.capacity())
                return;
            m_nBytes -= smallest->capacity() * sizeof(T);
            m_kept.erase(smallest);
        }
        try
        {
            m_kept.emplace_back();
        }
        catch (const std::bad_alloc&)
        {
            return;
        }
        m_kept.back().swap(v);
        m_kept.back().clear();
        m_nBytes += bytes;
    }
    // Room for need items in v: the largest kept array, when it holds them, else twice the room.
    void Grow(std::vector<T>& v, size_t need)
    {
        auto largest =
            std::max_element(m_kept.begin(), m_kept.end(),
                             [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
        if (largest != m_kept.end() && largest->capacity() >= need && largest->capacity() > v.capacity())
        {
            largest->assign(v.begin(), v.end());
            v.swap(*largest);
            m_nBytes -= v.capacity() * sizeof(T);
            m_kept.erase(largest);
            return;
        }
        v.reserve(std::max(need, 2 * v.capacity()));
    }
    // Paths shorter than this never ask for kept arrays.
    static constexpr size_t kAsk = 1024;

private:
    static constexpr size_t kFrom = 4096;
    static constexpr size_t kBytes = size_t{16} << 20;
    std::vector<std::vector<T>> m_kept;
    size_t m_nBytes = 0;
};

// Room for one more item at the end of v.
template <class T> void RoomForOne(std::vector<T>& v)
{
    if (v.size() == v.capacity() && v.size() >= SpareArrays<T>::kAsk)
        SpareArrays<T>::Mine().Grow(v, 2 * v.size());
}

// Room for count more items at the end of v.
template <class T> void RoomFor(std::vector<T>& v, size_t count)
{
    if (v.size() + count > v.capacity() && v.size() + count >= SpareArrays<T>::kAsk)
        SpareArrays<T>::Mine().Grow(v, v.size() + count);
}
} // namespace

// Everything a path's end calls is inlined here (flatten): a long path lets go of its curves by the hundred
// thousand, each otherwise a call of its own.
__attribute__((flatten)) CBooleanPath::~CBooleanPath()
{
    Unlink();
    SpareArrays<CBoxGrid::Box>::Mine().Give(m_boxes);
    SpareArrays<CurveFacts>::Mine().Give(m_facts);
    // Curves made one after another lie together in their slabs: let go of them a slab at a time.
    CBooleanCurve::Batch batch;
    CGeoObject** items = m_curves.GetData();
    for (int i = 0; i < m_curves.Size(); ++i)
        DestroyItem(items[i], batch);
    m_curves.RemoveAll();
}

void CBooleanPath::DestroyItem(CGeoObject* item, CBooleanCurve::Batch& batch)
{
    SegmentRecord* r = RecordOf(item);
    if (!r)
    {
        CBooleanCurve::Destroy(static_cast<CBooleanCurve*>(item), batch);
        return;
    }
    if (!kSlabs)
    {
        RecordFree(r);
        return;
    }
    Slab* slab = SlabOf(r);
    if (slab != batch.m_pSlab)
    {
        batch.Flush();
        batch.m_pSlab = slab;
    }
    ++batch.m_nCount;
}

CBooleanCurve* CBooleanPath::MakeCurve(int i) const
{
    CGeoObject*& item = m_curves.GetData()[i];
    SegmentRecord* r = RecordOf(item);
    CBooleanCurve* curve = new CBooleanCurve(r->o, r->v, r->tol, r->id);
    RecordFree(r);
    item = curve;
    return curve;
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
    const bool chained = m_rayChains && m_nChainsRevision == m_nRevision && m_bSummary;
    Changed();
    m_curves.SetGrowBy(std::max(10, m_curves.Size()));
    const long rc = m_curves.Add(curve);
    if (rc == RC_SUCCESS)
    {
        m_extents.Update(curve->Extents());
        SummarizeLast();
        if (chained)
        {
            m_rayChains->Append();
            m_nChainsRevision = m_nRevision;
        }
    }
    return rc;
}

void CBooleanPath::ChainAsRead()
{
    if (Size() > 0 || !m_bSummary)
        return;
    if (!m_rayChains)
        m_rayChains.reset(new (std::nothrow) CBoxChains());
    if (!m_rayChains)
        return;
    m_rayChains->Build(m_boxes);
    m_nChainsRevision = m_nRevision;
}

// ---------------------------------------------------------------------------------------------------------
// The summary of the curves

namespace
{
CBoxGrid::Box XYBox(const CExtents& e)
{
    return {e.MinX(), e.MinY(), e.MaxX(), e.MaxY()};
}
} // namespace

inline void CBooleanPath::JointFacts(const CBoundLine& a, const CBoundLine& b, CurveFacts& f)
{
    f.flags = static_cast<unsigned char>(f.flags & ~kSmoothJoint);
    f.joint = 0.0;
    if (!a.straight || !b.straight)
        return;
    const C3Point gap = (b.o + b.v * b.s) - (a.o + a.v * a.e);
    const double g = std::sqrt(gap * gap);
    const double d = a.v * b.v * (a.e - a.s) * (b.e - b.s);
    if (d >= 0.0 && !std::isnan(g))
    {
        f.flags = static_cast<unsigned char>(f.flags | kSmoothJoint);
        f.joint = g;
    }
}

void CBooleanPath::CurveFactsOf(const CBooleanCurve* c, CBoundLine& line, CurveFacts& f)
{
    const CExtents& e = c->Extents();
    f.z0 = e.MinZ();
    f.z1 = e.MaxZ();
    f.joint = 0.0;
    f.flags = 0;
    if (c->Line())
        f.flags |= kLineCurve;
    if (c->BoundedLine(line))
        f.flags |= kBoundedLine;
    if (line.straight ? CanDrawPoint(line.s, line.e) : CanDrawPoint(c->Start(), c->End()))
        f.flags |= kDrawable;
    if (c->SplitCount() > 0)
        f.flags |= kSplits;
}

inline void CBooleanPath::AppendFacts(const CBoxGrid::Box& box, const CurveFacts& f, const CBoundLine& line)
{
    RoomForOne(m_boxes);
    RoomForOne(m_facts);
    m_boxes.push_back(box);
    m_facts.push_back(f);
    const size_t n = m_facts.size();
    if (m_bJoints)
    {
        if (n > 1)
            JointFacts(m_lastLine, line, m_facts[n - 2]);
        m_lastLine = line;
    }
}

void CBooleanPath::SummarizeLast()
{
    if (!m_bSummary)
        return;
    const int n = Size();
    const CBooleanCurve* c = Curve(n - 1);
    CBoundLine line;
    CurveFacts f;
    CurveFactsOf(c, line, f);
    AppendFacts(XYBox(c->Extents()), f, line);
}

void CBooleanPath::RecordLine(const SegmentRecord& r, CBoundLine& line)
{
    line.o = r.o;
    line.v = r.v;
    line.s = 0.0;
    line.e = 1.0;
    line.straight = true;
}

CBooleanPath::CurveFacts CBooleanPath::RecordFacts(const CExtents& e)
{
    // CurveFactsOf's answers for a line over 0 to 1: a line, bounded, a point can be drawn, no splits.
    CurveFacts f;
    f.z0 = e.MinZ();
    f.z1 = e.MaxZ();
    f.flags = kLineCurve | kBoundedLine | kDrawable;
    return f;
}

bool CBooleanPath::CurveLine(int i, CBoundLine& line) const
{
    if (const SegmentRecord* r = RecordOf(m_curves.GetData()[i]))
    {
        RecordLine(*r, line);
        return true;
    }
    return Curve(i)->BoundedLine(line);
}

CExtents CBooleanPath::CurveExtents(int i) const
{
    if (const SegmentRecord* r = RecordOf(m_curves.GetData()[i]))
        return SegmentBox(r->o, r->v, r->tol);
    return Curve(i)->Extents();
}

long CBooleanPath::AddItem(CGeoObject* item)
{
    const SegmentRecord* r = RecordOf(item);
    if (!r)
        return Add(static_cast<CBooleanCurve*>(item));
    // As Add adds the record's curve, without making it.
    const bool chained = m_rayChains && m_nChainsRevision == m_nRevision && m_bSummary;
    Changed();
    m_curves.SetGrowBy(std::max(10, m_curves.Size()));
    const long rc = m_curves.Add(item);
    if (rc != RC_SUCCESS)
        return rc;
    const CExtents e = SegmentBox(r->o, r->v, r->tol);
    m_extents.Update(e);
    if (m_bSummary)
    {
        CBoundLine line;
        RecordLine(*r, line);
        AppendFacts(XYBox(e), RecordFacts(e), line);
    }
    if (chained)
    {
        m_rayChains->Append();
        m_nChainsRevision = m_nRevision;
    }
    return RC_SUCCESS;
}

// Everything reading a segment calls is inlined here (flatten): the appends to the summary's arrays and to
// the chains were calls of their own for each of a large operand's segments.
__attribute__((flatten)) long CBooleanPath::AddSegment(CBooleanCurve* curve)
{
    if (!m_bSummary)
        return Add(curve);
    CBoundLine line;
    curve->BoundedLine(line);
    return AppendSegment(curve, curve->Extents(), line);
}

inline long CBooleanPath::AppendSegment(CGeoObject* item, const CExtents& e, const CBoundLine& line)
{
    const bool chained = m_rayChains && m_nChainsRevision == m_nRevision;
    // The loop's area and length grow with each segment read, while it is at hand.
    const bool looped = Size() == 0 || (m_nLoopRevision == m_nRevision && m_nLoopSize == Size());
    Changed();
    m_curves.SetGrowBy(std::max(10, m_curves.Size()));
    const long rc = m_curves.Add(item);
    if (rc != RC_SUCCESS)
        return rc;
    m_extents.Update(e);
    AppendFacts(XYBox(e), RecordFacts(e), line);
    const size_t n = m_facts.size();
    if (chained)
    {
        m_rayChains->Append();
        m_nChainsRevision = m_nRevision;
    }
    if (looped && line.straight)
    {
        const C3Point a = line.o + line.v * line.s, b = line.o + line.v * line.e;
        if (n == 1)
        {
            m_loopOrigin = a;
            m_dLoopArea = m_dLoopReach = 0.0;
            m_bLoopStraight = true;
        }
        const C3Point& o = m_loopOrigin;
        m_dLoopArea += ((a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y)) / 2.0;
        m_dLoopReach += std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
        m_nLoopRevision = m_nRevision;
        m_nLoopSize = Size();
    }
    return RC_SUCCESS;
}

// The record's making and its adding are inlined into one another (flatten), as AddSegment's own calls are.
// What the summary reads of the segment is what its curve, once made, holds: the line over 0 to 1 from its
// start, and that line's box.
__attribute__((flatten)) long CBooleanPath::ReadSegment(const CLine& segment, double tol, int64_t id)
{
    if (!m_bSummary)
    {
        CBooleanCurve* bc = new (std::nothrow) CBooleanCurve(segment, tol, id);
        if (!bc)
            return RC_NO_MEMORY;
        const long added = Add(bc);
        if (added != RC_SUCCESS)
            delete bc;
        return added;
    }
    void* memory = RecordAllocate(sizeof(SegmentRecord));
    if (!memory)
        return RC_NO_MEMORY;
    SegmentRecord* r =
        new (memory) SegmentRecord{segment.StartPoint(), segment.EndPoint() - segment.StartPoint(), id, tol};
    CBoundLine line;
    RecordLine(*r, line);
    const long added = AppendSegment(reinterpret_cast<CGeoObject*>(reinterpret_cast<uintptr_t>(r) | kUnmade),
                                     SegmentBox(r->o, r->v, tol), line);
    if (added != RC_SUCCESS)
        RecordFree(r);
    return added;
}

void CBooleanPath::Resummarize(int i)
{
    if (!m_bSummary)
        return;
    const CBooleanCurve* c = Curve(i);
    CBoundLine line;
    CurveFactsOf(c, line, m_facts[static_cast<size_t>(i)]);
    m_boxes[static_cast<size_t>(i)] = XYBox(c->Extents());
    m_bJoints = false;
}

void CBooleanPath::Summarize() const
{
    if (m_bSummary && m_bJoints)
        return;
    // The boxes are read by chains and grids that are made again at every change of the revision; chains
    // stay current when only the joints are found again.
    const bool chained = m_bSummary && m_nChainsRevision == m_nRevision;
    ++m_nRevision;
    if (chained)
        m_nChainsRevision = m_nRevision;
    const int n = Size();
    if (!m_bSummary)
    {
        m_boxes.resize(static_cast<size_t>(n));
        m_facts.resize(static_cast<size_t>(n));
    }
    CBoundLine previous;
    CGeoObject* const* items = m_curves.GetData();
    for (int i = 0; i < n; ++i)
    {
        CBoundLine line;
        if (const SegmentRecord* r = RecordOf(items[i]))
        {
            RecordLine(*r, line);
            if (!m_bSummary)
            {
                const CExtents e = SegmentBox(r->o, r->v, r->tol);
                m_facts[static_cast<size_t>(i)] = RecordFacts(e);
                m_boxes[static_cast<size_t>(i)] = XYBox(e);
            }
        }
        else if (!m_bSummary)
        {
            const CBooleanCurve* c = Curve(i);
            CurveFactsOf(c, line, m_facts[static_cast<size_t>(i)]);
            m_boxes[static_cast<size_t>(i)] = XYBox(c->Extents());
        }
        else
        {
            Curve(i)->BoundedLine(line);
        }
        if (i > 0)
            JointFacts(previous, line, m_facts[static_cast<size_t>(i - 1)]);
        previous = line;
    }
    m_lastLine = previous;
    m_bSummary = m_bJoints = true;
}

const std::vector<CBoxGrid::Box>& CBooleanPath::CurveBoxes() const
{
    if (!m_bSummary)
        Summarize();
    return m_boxes;
}

bool CBooleanPath::MayHoldSplits() const
{
    if (m_bSummary)
    {
        for (const CurveFacts& f : m_facts)
            if (f.flags & kSplits)
                return true;
        return false;
    }
    for (int k = 0; k < Size(); ++k)
        if (!RecordOf(m_curves.GetData()[k]) && Curve(k)->SplitCount() > 0)
            return true;
    return false;
}

bool CBooleanPath::DrawableCurve(int i) const
{
    if (!m_bSummary)
        Summarize();
    return (m_facts[static_cast<size_t>(i)].flags & kDrawable) != 0;
}

bool CBooleanPath::LastJointPlain(double tol) const
{
    const int n = Size();
    CBoundLine a, b;
    CurveLine(n - 1, a);
    CurveLine(0, b);
    CurveFacts f;
    JointFacts(a, b, f);
    return (f.flags & kSmoothJoint) && f.joint <= tol;
}

long CBooleanPath::TakeCurves(CBooleanPath* from, int first, int count)
{
    if (count <= 0)
        return RC_SUCCESS;
    Changed();
    const long rc = m_curves.Copy(from->m_curves, first, count);
    if (rc != RC_SUCCESS)
        return rc;
    if (m_bSummary && from->m_bSummary)
    {
        RoomFor(m_boxes, static_cast<size_t>(count));
        RoomFor(m_facts, static_cast<size_t>(count));
        m_boxes.insert(m_boxes.end(), from->m_boxes.begin() + first, from->m_boxes.begin() + first + count);
        m_facts.insert(m_facts.end(), from->m_facts.begin() + first, from->m_facts.begin() + first + count);
        m_bJoints = false;
    }
    else
    {
        Forget();
    }
    return RC_SUCCESS;
}

void CBooleanPath::LetCurvesGo()
{
    Changed();
    m_curves.RemoveAll();
    m_boxes.clear();
    m_facts.clear();
    m_bSummary = m_bJoints = true;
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
        {
            m_bJoints = false;
            return rc;
        }
    }
    m_curves.Reverse();
    Changed();
    if (m_bSummary)
    {
        std::reverse(m_boxes.begin(), m_boxes.end());
        std::reverse(m_facts.begin(), m_facts.end());
    }
    m_bJoints = false;
    return RC_SUCCESS;
}

void CBooleanPath::RecomputeExtents()
{
    // The boxes stay as they are: chains made of them stay current.
    const bool chained = m_nChainsRevision == m_nRevision && m_bSummary;
    Changed();
    if (chained)
        m_nChainsRevision = m_nRevision;
    m_extents.Reset();
    CurveBoxes();
    for (size_t i = 0; i < m_boxes.size(); ++i)
    {
        const CBoxGrid::Box& b = m_boxes[i];
        m_extents.Update(CExtents(b.x0, b.x1, b.y0, b.y1, m_facts[i].z0, m_facts[i].z1));
    }
}

void CBooleanPath::UpdateExtents(double tol)
{
    Changed();
    Forget();
    m_extents.Reset();
    for (int i = 0; i < Size(); ++i)
    {
        Curve(i)->UpdateExtents(tol);
        m_extents.Update(Curve(i)->Extents());
    }
}

void CBooleanPath::SetTolerance(double tol)
{
    Changed();
    Forget();
    m_extents.Reset();
    for (int i = 0; i < Size(); ++i)
    {
        Curve(i)->SetTolerance(tol);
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
    // The chains of the boxes, when they are current, are carried over to what the cut leaves instead of
    // being made again: only the cut curve's box and the piece cut off stand alone.
    const bool chained = m_rayChains && m_nChainsRevision == m_nRevision && m_bSummary;
    Changed();
    piece = nullptr;
    const int last = Size() - 1;
    int pathClosed = m_bClosed;
    for (int i = last; i >= 0; --i)
    {
        // A curve with nothing to cut reports nothing; a long path has few curves to cut, found in the
        // summary without visiting the others.
        if ((m_bSummary && !(m_facts[static_cast<size_t>(i)].flags & kSplits)) || !CurveMade(i) ||
            Curve(i)->SplitCount() == 0)
            continue;
        int kind = 0;
        CBooleanCurve* bcPiece = nullptr;
        const long rc = Curve(i)->Split(i, last, tol, kind, bcPiece, pathClosed);
        if (!pathClosed)
            m_bClosed = 0;
        if (rc != RC_SUCCESS)
        {
            Forget();
            return rc;
        }
        // Its split may have shortened or turned the curve.
        Resummarize(i);
        // The stretch first..end of the boxes as they were, with the cut curve's own.
        auto stretch = [i](std::vector<CBoxChains::Stretch>& stretches, int first, int end)
        {
            if (first > end)
                return;
            if (i < first || i > end)
            {
                stretches.push_back({first, end});
                return;
            }
            if (first < i)
                stretches.push_back({first, i - 1});
            stretches.push_back({-1, -1});
            if (i < end)
                stretches.push_back({i + 1, end});
        };
        std::vector<CBoxChains::Stretch> stretches;
        if (kind == 0)
        {
            if (chained && m_bSummary)
            {
                m_rayChains->Isolate(i);
                m_nChainsRevision = m_nRevision;
            }
            continue;
        }

        // Curves from the cut point on come first: into a new path, or, for a closed path, which is
        // re-started at the cut instead of being cut in two, to the front of this one.
        const int from = kind == 1 ? i : i + 1;
        if (m_bClosed)
        {
            // [0..from-1, from..last] becomes [piece, from..last, 0..from-1].
            const size_t n = static_cast<size_t>(last + 1);
            if (bcPiece)
            {
                const long status = m_curves.MakeRoom(last + 1, 1);
                if (status != RC_SUCCESS)
                {
                    delete bcPiece;
                    return status;
                }
            }
            CGeoObject* piece = bcPiece;
            RestartAt(m_curves.GetData(), n, static_cast<size_t>(from), bcPiece ? &piece : nullptr);
            if (m_bSummary)
            {
                CBoxGrid::Box box{};
                CurveFacts f;
                if (bcPiece)
                {
                    CBoundLine line;
                    CurveFactsOf(bcPiece, line, f);
                    box = XYBox(bcPiece->Extents());
                    m_boxes.emplace_back();
                    m_facts.emplace_back();
                }
                RestartAt(m_boxes.data(), n, static_cast<size_t>(from), bcPiece ? &box : nullptr);
                RestartAt(m_facts.data(), n, static_cast<size_t>(from), bcPiece ? &f : nullptr);
                if (chained)
                {
                    if (bcPiece)
                        stretches.push_back({-1, -1});
                    stretch(stretches, from, last);
                    stretch(stretches, 0, from - 1);
                    m_rayChains->Derive(*m_rayChains, stretches, m_boxes);
                    m_nChainsRevision = m_nRevision;
                }
            }
            m_bJoints = false;
            m_bClosed = 0;
            return RC_SUCCESS;
        }
        CBooleanPath* cut = new (std::nothrow) CBooleanPath(this);
        if (!cut)
        {
            delete bcPiece;
            return RC_NO_MEMORY;
        }
        long status = RC_SUCCESS;
        if (bcPiece)
            status = cut->Add(bcPiece);
        if (status != RC_SUCCESS)
        {
            delete bcPiece;
            delete cut;
            return status;
        }
        if (from <= last)
        {
            status = cut->TakeCurves(this, from, last - from + 1);
            if (status != RC_SUCCESS)
            {
                delete cut;
                return status;
            }
            m_curves.Remove(from, last - from + 1);
            if (m_bSummary)
            {
                m_boxes.resize(static_cast<size_t>(from));
                m_facts.resize(static_cast<size_t>(from));
            }
            m_bJoints = false;
        }
        m_bFillable = 0;
        m_bClosed = 0;
        // The curves' boxes are current (the cut one was rebuilt by its split): the piece's box is their
        // union; this path's own is found by the caller once it has been cut wherever it is to be.
        cut->m_bClosed = 0;
        if (chained && m_bSummary && cut->m_bSummary)
        {
            if (bcPiece)
                stretches.push_back({-1, -1});
            stretch(stretches, from, last);
            cut->m_rayChains.reset(new (std::nothrow) CBoxChains());
            if (cut->m_rayChains)
            {
                cut->m_rayChains->Derive(*m_rayChains, stretches, cut->m_boxes);
                cut->m_nChainsRevision = cut->m_nRevision;
            }
            // What is left of this path is cut from the end, one cut at a time: its chains are cut back
            // rather than made again.
            m_rayChains->Truncate(from);
            if (i < from)
                m_rayChains->Isolate(i);
            m_nChainsRevision = m_nRevision;
        }
        cut->RecomputeExtents();
        piece = cut;
        return RC_SUCCESS;
    }
    // Nothing was cut: the chains are as current as they were.
    if (chained && m_bSummary)
        m_nChainsRevision = m_nRevision;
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
        AddItem(other->m_curves.GetData()[i]);
    other->LetCurvesGo();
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
            AddItem(p->m_curves.GetData()[i]);
        p->LetCurvesGo();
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
