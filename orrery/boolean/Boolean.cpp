#include "orrery/boolean/Boolean.h"

#include "orrery/algorithms/NURBS.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/NoThrow.h"
#include "orrery/kernel/QvRand.h"
#include "orrery/kernel/Transform.h"
#include "orrery/kernel/User.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <tuple>
#include <typeinfo>

namespace
{
constexpr int kMaxWalkSteps = 50000;
constexpr double kRightAngle = -1.5707963267949;
constexpr double kAngleTol = 3e-4;
// The least tolerance in units of rounding of the largest coordinate (ResolvableTolerance): crossings and
// feet are found to a few units, and the grids of points stay within 2^53 cells across.
constexpr double kResolution = 16.0;
// The largest share of the operands' extent that the least tolerance may take: operands only a few thousand
// units of rounding across are too coarse to cut, and are refused.
constexpr double kResolvableShare = 1e-4;
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction

namespace
{
// Engines still to be made faulty (FaultDecisionsForTests).
std::atomic<int> g_faultyEngines{0};
std::atomic<int> g_faultKind{0};
// Whether engines made from now on check their results (CheckResultsForBenchmarks).
std::atomic<bool> g_checkResults{true};
// Whether engines made from now on check their results against the partner operation too.
std::atomic<bool> g_checkPartners{false};

int TakeFault()
{
    int n = g_faultyEngines.load(std::memory_order_relaxed);
    while (n > 0 && !g_faultyEngines.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
    {
    }
    return n > 0 ? 1 : 0;
}
} // namespace

void CBoolean::FaultDecisionsForTests(int n, Fault kind)
{
    g_faultKind.store(kind, std::memory_order_relaxed);
    g_faultyEngines.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

void CBoolean::CheckResultsForBenchmarks(bool on)
{
    g_checkResults.store(on, std::memory_order_relaxed);
}

void CBoolean::CheckPartnersByDefault(bool on)
{
    g_checkPartners.store(on, std::memory_order_relaxed);
}

void CBoolean::SetCheckPartners(bool on)
{
    m_bCheckPartners = on && m_tape;
    if (!m_bCheckPartners)
        m_tally.reset();
    else if (!m_tally)
    {
        // Without room for the tally the engine checks as it would with partners off.
        m_tally.reset(new (std::nothrow) CPieceTally);
        m_bCheckPartners = m_tally != nullptr;
    }
}

CBoolean::CBoolean(int operation, double tol, CStorage* sink)
    : m_pCurrentList(&m_first), m_nOperation(operation), m_dTol(tol), m_pSink(sink),
      m_bFarKept(operation == 3)
{
    QvSrand(0);
    if (operation == 2 || operation == 3)
    {
        m_bFaulty = TakeFault();
        m_nFault = static_cast<Fault>(g_faultKind.load(std::memory_order_relaxed));
    }
    if ((operation == 2 || operation == 3) && g_checkResults.load(std::memory_order_relaxed))
    {
        m_tape = std::make_unique<CBooleanTape>();
        SetCheckPartners(g_checkPartners.load(std::memory_order_relaxed));
    }
}

CBoolean::CBoolean() : m_pCurrentList(&m_first)
{
    QvSrand(0);
}

CBoolean::~CBoolean()
{
    DropCurrentPath();
    // Junctions own the paths listed in them; their twins and chains refer across junctions, and every
    // path clears the links to it when it goes.
    m_junctions.Purge();
    m_first.Purge();
    m_second.Purge();
    m_third.Purge();
}

void CBoolean::DropCurrentPath()
{
    delete m_pCurrentPath;
    m_pCurrentPath = nullptr;
}

CSubtract::CSubtract(double tol, CStorage* sink) : CBoolean(0, tol, sink)
{
    // A difference keeps the first operand's paths outside the later ones.
    m_bFarKept = 1;
    m_bFaulty = TakeFault();
    m_nFault = static_cast<Fault>(g_faultKind.load(std::memory_order_relaxed));
    if (g_checkResults.load(std::memory_order_relaxed))
    {
        m_tape = std::make_unique<CBooleanTape>();
        SetCheckPartners(g_checkPartners.load(std::memory_order_relaxed));
    }
}

CBoolean* CBoolean::NewAttempt(double tol, CStorage* sink) const
{
    return new CBoolean(m_nOperation, tol, sink);
}

CBoolean* CSubtract::NewAttempt(double tol, CStorage* sink) const
{
    return new CSubtract(tol, sink);
}

CCombine::CCombine(CStorage* sink) : CBoolean(0, 0.0, sink) {}

CCombine::CCombine() : CBoolean(0, 0.0, nullptr) {}

// ---------------------------------------------------------------------------------------------------------
// Reading

namespace
{
// Coordinates beyond this square beyond the largest double.
constexpr double kLargestCoordinate = 1e150;
} // namespace

long CheckInputCurve(CCurve* curve)
{
    auto finite = [](const C3Point& p)
    { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
    if (!curve)
        return RC_BAD_INPUT;
    auto sane = [&](const C3Point& p)
    {
        return finite(p) && std::fabs(p.x) <= kLargestCoordinate && std::fabs(p.y) <= kLargestCoordinate &&
               std::fabs(p.z) <= kLargestCoordinate;
    };
    if (curve->Type() == TYPE_LINE)
    {
        // A segment is its two points.
        if (const CLine* line = AsLine(curve))
            return sane(line->StartPoint()) && sane(line->EndPoint()) ? RC_SUCCESS : RC_BAD_INPUT;
    }
    if (!curve->Bounded())
    {
        double t = 0.0;
        if (std::isfinite(curve->Start()))
            t = curve->Start();
        else if (std::isfinite(curve->End()))
            t = curve->End();
        C3Point p, d;
        if (curve->Evaluate(t, p, d) != RC_SUCCESS || !finite(p) || !finite(d))
            return RC_BAD_INPUT;
        return RC_SUCCESS;
    }
    if (!std::isfinite(curve->Start()) || !std::isfinite(curve->End()))
        return RC_BAD_INPUT;
    // A periodic curve (an arc) that runs around more than twice bounds nothing a single turn would not,
    // and every search along it grows with its turns.
    const double period = curve->Period();
    if (period > 0.0 && !(std::fabs(curve->End() - curve->Start()) <= 2.0 * period))
        return RC_BAD_INPUT;
    // A box ignores NaN coordinates, so the ends and the middle are looked at as well.
    C3Point a, b, m;
    if (curve->GetStartPoint(a) != RC_SUCCESS || curve->GetEndPoint(b) != RC_SUCCESS ||
        curve->Evaluate((curve->Start() + curve->End()) / 2.0, m) != RC_SUCCESS || !finite(a) || !finite(b) ||
        !finite(m))
        return RC_BAD_INPUT;
    CExtents box;
    if (curve->UpdateExtents(1, 0, box, nullptr) != RC_SUCCESS)
        return RC_BAD_INPUT;
    if (!finite(C3Point(box.MinX(), box.MinY(), box.MinZ())) ||
        !finite(C3Point(box.MaxX(), box.MaxY(), box.MaxZ())))
        return RC_BAD_INPUT;
    // Products of two coordinates (cross products, areas) must stay finite.
    for (double v : {box.MinX(), box.MinY(), box.MinZ(), box.MaxX(), box.MaxY(), box.MaxZ()})
        if (!(std::fabs(v) <= kLargestCoordinate))
            return RC_BAD_INPUT;
    return RC_SUCCESS;
}

namespace
{
bool SegmentHasLength(const CCurve* curve)
{
    const CLine* line = AsLine(curve);
    if (!line)
        return !curve->Degenerate();
    const C3Point d = line->EndPoint() - line->StartPoint();
    return d * d > 0.0;
}
} // namespace

long CBoolean::NewPathIn(int closed, int fillable, int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            if (!closed || !fillable)
                return RC_NO_RESULT;
            DropCurrentPath();
            m_pCurrentPath = new (std::nothrow) CBooleanPath(closed, fillable, id);
            if (!m_pCurrentPath)
                return RC_NO_MEMORY;
            m_pCurrentPath->ChainAsRead();
            if (m_tape)
                m_tape->NewPath(id);
            return RC_SUCCESS;
        });
}

long CCombine::NewPathIn(int closed, int fillable, int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            DropCurrentPath();
            m_pCurrentPath = new (std::nothrow) CBooleanPath(closed, fillable, id);
            return m_pCurrentPath ? RC_SUCCESS : RC_NO_MEMORY;
        });
}

long CBoolean::AcceptCurve(CCurve* curve, int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            if (!m_pCurrentPath)
            {
                // The engine owns every curve it is given, refused or not.
                delete curve;
                return RC_BAD_INPUT;
            }
            if (curve && &typeid(*curve) == &typeid(CLine))
            {
                // A segment, the common case, checked and read without asking the curve anything: its two
                // points within reach, some length between them, and the unbounded line over them made in
                // place.
                const CLine* segment = static_cast<const CLine*>(curve);
                auto sane = [](const C3Point& p)
                {
                    return std::fabs(p.x) <= kLargestCoordinate && std::fabs(p.y) <= kLargestCoordinate &&
                           std::fabs(p.z) <= kLargestCoordinate;
                };
                const C3Point start = segment->StartPoint(), end = segment->EndPoint();
                if (!sane(start) || !sane(end))
                {
                    delete curve;
                    return RC_BAD_INPUT;
                }
                // The operand as read keeps what the engine reads, and nothing it refuses.
                if (m_tape)
                    m_tape->AddSegment(start, end, id);
                const C3Point d = end - start;
                if (!(d * d > 0.0))
                {
                    delete curve;
                    return RC_SUCCESS;
                }
                // The caller's segment goes once read, also when reading it runs out of memory.
                const std::unique_ptr<CCurve> read(curve);
                return m_pCurrentPath->ReadSegment(*segment, m_dTol, id);
            }
            if (CheckInputCurve(curve) != RC_SUCCESS)
            {
                delete curve;
                return RC_BAD_INPUT;
            }
            if (m_tape)
            {
                std::unique_ptr<CCurve> copy(curve->Clone());
                if (!copy)
                {
                    delete curve;
                    return RC_NO_MEMORY;
                }
                m_tape->AddCurve(std::move(copy), id);
            }
            if (const long chords = ReadArcAsChords(curve, id); chords != RC_NO_RESULT)
            {
                delete curve;
                return chords;
            }
            // Slices are judged by their domain alone: a segment of no length would become a line piece of
            // full domain, so the whole curve is judged first. A segment's length is measured in full (the
            // kernel's test reads lengths below about 3e-8 as none, which would open every small drawing).
            if (curve->Type() == TYPE_LINE ? !SegmentHasLength(curve) : curve->Degenerate())
            {
                delete curve;
                return RC_SUCCESS;
            }
            int index = 0;
            for (;;)
            {
                CCurve* slice = nullptr;
                const long rc = curve->NextSlice(index, slice);
                if (rc != RC_SUCCESS && rc != RC_NO_RESULT)
                {
                    // A failed slice leaves the curve in place; the engine owns it and lets it go.
                    if (slice != curve)
                        delete slice;
                    delete curve;
                    return rc;
                }
                if (slice)
                {
                    if (slice->Degenerate())
                    {
                        delete slice;
                    }
                    else if (const long added = AddSlice(slice, id); added != RC_SUCCESS)
                        return added;
                }
                if (rc == RC_NO_RESULT)
                    return RC_SUCCESS;
            }
        });
}

namespace
{
// Where a rational spline whose weights differ more than 64-fold is to be cut so that each piece runs about
// evenly along its parameter: the spline dwells at a heavy weight and runs to and from it within slivers of
// its domain, where the seeds of every search along it would fall in the dwelling and miss the run. From 8
// equal parts, a part is halved while one half's chord is over three times the other's or its speed over
// half the part runs over four times the chords, and its chords are longer than tol; the ends of the parts
// left, interior to the domain, go to cuts (none for other curves).
void UnevenCuts(const CCurve* c, double tol, std::vector<double>& cuts)
{
    cuts.clear();
    const CNURBS* spline = c->Type() == TYPE_NURBS ? dynamic_cast<const CNURBS*>(c) : nullptr;
    const CRealArray* weights = spline ? spline->Weights() : nullptr;
    if (!weights || weights->Size() == 0 || !(tol > 0.0))
        return;
    double lo = HUGE_VAL, hi = 0.0;
    for (int i = 0; i < weights->Size(); ++i)
        lo = std::min(lo, (*weights)[i]), hi = std::max(hi, (*weights)[i]);
    if (!(lo > 0.0) || !(hi > 64.0 * lo))
        return;
    const double s = c->Start(), e = c->End();
    if (!(s < e) || !std::isfinite(e - s))
        return;
    struct Part
    {
        double a, b;
        int depth;
    };
    // Chords shorter than a millionth of the spline's extent, or than the tolerance, are not looked into.
    CExtents box;
    if (const_cast<CCurve*>(c)->UpdateExtents(1, 0, box, nullptr) != RC_SUCCESS)
        return;
    const double least = std::min(tol, 1e-6 * std::max(box.MaxX() - box.MinX(), box.MaxY() - box.MinY()));
    std::vector<Part> parts;
    for (int k = 7; k >= 0; --k)
        parts.push_back({s + (e - s) * k / 8.0, k == 7 ? e : s + (e - s) * (k + 1) / 8.0, 0});
    constexpr size_t kMostCuts = 512;
    while (!parts.empty())
    {
        const Part part = parts.back();
        parts.pop_back();
        const double m = 0.5 * (part.a + part.b);
        C3Point pa, pm, pb, da, dm, db;
        bool uneven = false;
        if (part.depth < 48 && cuts.size() < kMostCuts && part.a < m && m < part.b &&
            c->Evaluate(part.a, pa, da) == RC_SUCCESS && c->Evaluate(m, pm, dm) == RC_SUCCESS &&
            c->Evaluate(part.b, pb, db) == RC_SUCCESS)
        {
            const double h1 = (pm - pa).Norm(), h2 = (pb - pm).Norm();
            const double run = std::max({da.Norm(), dm.Norm(), db.Norm()}) * 0.5 * (part.b - part.a);
            uneven = std::max(h1, h2) > least &&
                     (std::max(h1, h2) > 3.0 * std::min(h1, h2) || run > 4.0 * (h1 + h2));
        }
        if (uneven)
        {
            parts.push_back({m, part.b, part.depth + 1});
            parts.push_back({part.a, m, part.depth + 1});
            continue;
        }
        if (part.b < e)
            cuts.push_back(part.b);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
}
} // namespace

long CBoolean::AddSlice(CCurve* slice, int64_t id)
{
    std::vector<double> cuts;
    UnevenCuts(slice, m_dTol, cuts);
    cuts.push_back(slice->End());
    double from = slice->Start();
    for (size_t k = 0; k < cuts.size(); ++k)
    {
        CCurve* piece = k + 1 < cuts.size() ? slice->Clone() : slice;
        if (!piece)
        {
            delete slice;
            return RC_NO_MEMORY;
        }
        long rc = cuts.size() > 1 ? piece->SetDomain(from, cuts[k]) : RC_SUCCESS;
        from = cuts[k];
        if (rc != RC_SUCCESS)
        {
            if (piece != slice)
                delete piece;
            delete slice;
            return rc;
        }
        CBooleanCurve* bc = new (std::nothrow) CBooleanCurve(piece, m_dTol, id);
        if (!bc)
        {
            delete piece;
            if (piece != slice)
                delete slice;
            return RC_NO_MEMORY;
        }
        rc = m_pCurrentPath->Add(bc);
        if (rc != RC_SUCCESS)
        {
            delete bc;
            if (piece != slice)
                delete slice;
            return rc;
        }
    }
    return RC_SUCCESS;
}

long CBoolean::ReadArcAsChords(const CCurve* curve, int64_t id)
{
    const CEllipArc* arc = curve->Type() == TYPE_ELLIPSE ? dynamic_cast<const CEllipArc*>(curve) : nullptr;
    if (!arc || !(m_dTol > 0.0) || arc->Center().z != 0.0 || arc->MajorAxis().z != 0.0 ||
        arc->MinorAxis().z != 0.0)
        return RC_NO_RESULT;
    const C3Point major = arc->MajorAxis(), minor = arc->MinorAxis();
    const double reach = std::sqrt(major * major + minor * minor);
    const double span = arc->End() - arc->Start();
    if (!(reach > 0.0) || !(span > 0.0) || !std::isfinite(reach * span))
        return RC_NO_RESULT;
    // A chord of parameter step h strays at most reach h^2 / 8 from the arc.
    const double stray = m_dTol / 8.0;
    const double pieces = std::ceil(span / std::sqrt(8.0 * stray / reach));
    // An arc that strays from its chord by less than that is a segment to the engine. One of huge radius
    // against the tolerance is evaluated about a centre far away, rounded by units of its radius, so that
    // crossings found on it stray by more than those units from the ends it was read with: a few chords
    // through its evaluated points (each within the rounding of the arc as given) hold it within the
    // tolerance, where the arc itself cannot be cut to it.
    const bool flat = pieces <= 1.0;
    const bool huge = pieces <= 64.0 && reach * DBL_EPSILON * 4096.0 > m_dTol;
    if (!flat && !huge)
        return RC_NO_RESULT;
    const int n = std::max(1, static_cast<int>(pieces));
    C3Point from;
    if (arc->GetStartPoint(from) != RC_SUCCESS)
        return RC_FAILURE;
    for (int k = 1; k <= n; ++k)
    {
        C3Point to;
        if ((k == n ? arc->GetEndPoint(to) : arc->Evaluate(arc->Start() + span * k / n, to)) != RC_SUCCESS)
            return RC_FAILURE;
        const C3Point d = to - from;
        if (d * d > 0.0)
        {
            const long rc = m_pCurrentPath->ReadSegment(CLine(from, to), m_dTol, id);
            if (rc != RC_SUCCESS)
                return rc;
        }
        from = to;
    }
    return RC_SUCCESS;
}

long CCombine::AcceptCurve(CCurve* curve, int64_t id)
{
    return AcceptWholeCurve(curve, id);
}

long CBoolean::AcceptWholeCurve(CCurve* curve, int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            if (!m_pCurrentPath || CheckInputCurve(curve) != RC_SUCCESS)
            {
                delete curve;
                return RC_BAD_INPUT;
            }
            const bool degenerate = curve->Degenerate();
            const long rc = m_pCurrentPath->AcceptCurve(curve, m_dTol, id);
            if (rc != RC_SUCCESS || degenerate)
                delete curve;
            return rc;
        });
}

long CBoolean::EndPathIn()
{
    return StatusOf(
        [&]() -> long
        {
            if (!m_pCurrentPath)
                return RC_SUCCESS;
            CBooleanPath* path = m_pCurrentPath;
            m_pCurrentPath = nullptr;
            path->Update(m_inputBox);
            if (path->Size() == 0)
            {
                delete path;
                return RC_SUCCESS;
            }
            const long rc = m_pCurrentList->Add(path);
            if (rc != RC_SUCCESS)
                delete path;
            return rc;
        });
}

// ---------------------------------------------------------------------------------------------------------
// Operands

double CBoolean::RealisticTolerance() const
{
    // Relative to the largest coordinate, where rounding happens: a floor of 1 would make the tolerance of
    // small drawings far coarser than that of the same drawing at unit size.
    double m = 0.0;
    if (m_inputBox.MinX() <= m_inputBox.MaxX())
        m = std::max({-m_inputBox.MinX(), -m_inputBox.MinY(), m_inputBox.MaxX(), m_inputBox.MaxY()});
    return std::max(m_dTol, 1e-9 * m);
}

double CBoolean::ResolvableTolerance() const
{
    double m = 0.0;
    if (m_inputBox.MinX() <= m_inputBox.MaxX())
        m = std::max({-m_inputBox.MinX(), -m_inputBox.MinY(), -m_inputBox.MinZ(), m_inputBox.MaxX(),
                      m_inputBox.MaxY(), m_inputBox.MaxZ()});
    return kResolution * DBL_EPSILON * m;
}

long CBoolean::RaiseTolerance()
{
    const double floor = ResolvableTolerance();
    if (!std::isfinite(floor))
        return RC_SUCCESS;
    if (m_inputBox.MinX() <= m_inputBox.MaxX())
    {
        const double extent =
            std::max(m_inputBox.MaxX() - m_inputBox.MinX(), m_inputBox.MaxY() - m_inputBox.MinY());
        if (floor > kResolvableShare * extent)
            return RC_BAD_INPUT;
    }
    if (!(floor > m_dTol))
        return RC_SUCCESS;
    m_dTol = floor;
    m_bToleranceRaised = true;
    std::vector<CPathList*> lists = {&m_first, &m_second, &m_third};
    if (m_pCurrentList && m_pCurrentList != &m_first && m_pCurrentList != &m_second &&
        m_pCurrentList != &m_third)
        lists.push_back(m_pCurrentList);
    OtherLists(lists);
    for (CPathList* list : lists)
        for (int i = 0; i < list->Size(); ++i)
            list->Path(i)->SetTolerance(m_dTol);
    if (m_pCurrentPath)
        m_pCurrentPath->SetTolerance(m_dTol);
    // The index holds the paths' boxes, which have grown.
    ForgetFirstIndex();
    return RC_SUCCESS;
}

long CBoolean::Organize(int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            // Engines that write their pieces whole (no trimming) compare nothing within the tolerance.
            if (const long raised = Trim() == 1 ? RaiseTolerance() : RC_SUCCESS; raised != RC_SUCCESS)
                return raised;
            m_pCurrentList->SetID(id);
            // The tolerance in force already covers what the coordinates resolve; a floor of 1e-9 of the
            // largest coordinate (RealisticTolerance) would join an operand's own edges a few thousand
            // units of rounding apart, coarse against a small operand far from the origin.
            long rc =
                m_pCurrentList->GetIntersections(m_pCurrentList, Trim() == 1 ? m_dTol : RealisticTolerance());
            if (rc != RC_SUCCESS)
                return rc;
            rc = m_pCurrentList->SplitAtIntersections(m_dTol);
            if (rc != RC_SUCCESS)
                return rc;
            m_pCurrentList->DropPoints(m_dTol);
            m_pCurrentList->DropSlivers(m_dTol);
            return m_pCurrentList->Orient();
        });
}

int CBoolean::EmptyIntersection()
{
    if (!m_bEmpty)
    {
        if (m_nOperation == 2 && m_pCurrentList->Size() == 0)
            m_bEmpty = 1;
    }
    else
    {
        m_first.Purge();
        ForgetFirstIndex();
    }
    return m_bEmpty;
}

long CBoolean::Process(int classify)
{
    // Against a long first list only the paths near the operand are cut, and rays look only at the
    // paths along them; the order of every walk, and so every random draw, stays that of the whole list.
    if (classify && m_first.Size() >= m_nIndexFrom)
        return ProcessIndexed();
    ForgetFirstIndex();
    long rc = m_first.GetIntersections(&m_third, m_dTol);
    if (rc == RC_SUCCESS)
        rc = m_first.SplitAtIntersections(m_dTol);
    if (rc == RC_SUCCESS)
        rc = m_third.SplitAtIntersections(m_dTol);
    if (rc != RC_SUCCESS || !classify)
        return rc;
    m_first.DropPoints(m_dTol);
    m_third.DropPoints(m_dTol);
    rc = m_first.Classify(m_third);
    if (rc == RC_SUCCESS)
        rc = m_third.Classify(m_first);
    return rc;
}

long CBoolean::ProcessIndexed()
{
    if (!m_firstIndex.Describes(m_first))
        m_firstIndex.Build(m_first);
    m_touched.clear();
    m_bTouchedOnly = 0;
    std::vector<CBooleanPath*> near;
    long rc = m_first.GetIntersections(&m_third, m_dTol, m_firstIndex, near);
    const int before = m_first.Size();
    if (rc == RC_SUCCESS)
        rc = m_first.SplitPaths(near, m_dTol);
    for (CBooleanPath* p : near)
        m_firstIndex.Refresh(p);
    // Pieces cut off are appended to the list, whether or not the splitting went through.
    for (int i = before; i < m_first.Size(); ++i)
    {
        m_firstIndex.Append(m_first.Path(i));
        near.push_back(m_first.Path(i));
    }
    m_firstIndex.Seal(m_first);
    if (rc == RC_SUCCESS)
        rc = m_third.SplitAtIntersections(m_dTol);
    if (rc != RC_SUCCESS)
        return rc;
    m_first.DropPoints(m_dTol, &m_firstIndex, &near);
    m_firstIndex.Seal(m_first);
    m_third.DropPoints(m_dTol);
    if (m_bFarKept)
    {
        // A path clear of the operand's box is outside it and is kept as it is: only the paths near the
        // operand are classified, and the far ones' random draws are skipped in their places.
        std::vector<CBooleanPath*> rayless;
        m_firstIndex.RaylessPaths(rayless);
        near.insert(near.end(), rayless.begin(), rayless.end());
        SortByPosition(near);
        rc = m_first.ClassifyNear(m_third, near, m_firstIndex);
        m_touched = near;
        m_bTouchedOnly = 1;
    }
    else
    {
        rc = m_first.Classify(m_third);
    }
    if (rc == RC_SUCCESS)
        rc = m_third.Classify(m_first, &m_firstIndex, &m_touched);
    return rc;
}

void CBoolean::SortByPosition(std::vector<CBooleanPath*>& paths) const
{
    std::vector<std::pair<int, CBooleanPath*>> placed;
    placed.reserve(paths.size());
    for (CBooleanPath* p : paths)
        placed.emplace_back(m_firstIndex.Position(p), p);
    std::sort(placed.begin(), placed.end());
    placed.erase(std::unique(placed.begin(), placed.end()), placed.end());
    paths.clear();
    for (const auto& pp : placed)
        paths.push_back(pp.second);
}

void CBoolean::ForgetFirstIndex()
{
    m_firstIndex.Clear();
    m_touched.clear();
    m_bTouchedOnly = 0;
}

void CBoolean::KeepFirst(int a, int b)
{
    if (!m_bTouchedOnly)
    {
        m_first.KeepStatuses(a, b, m_firstIndex.Active() ? &m_firstIndex : nullptr);
        if (m_firstIndex.Active())
            m_firstIndex.Seal(m_first);
        return;
    }
    // Only the paths near the operand (and any struck out by its rays) carry a status; the others are
    // outside it, and kept.
    SortByPosition(m_touched);
    std::vector<int> doomed;
    std::vector<CBooleanPath*> kept;
    for (CBooleanPath* p : m_touched)
    {
        if (p->Status() == a || p->Status() == b)
            kept.push_back(p);
        else
            doomed.push_back(m_firstIndex.Position(p));
    }
    m_touched.swap(kept);
    if (doomed.empty())
        return;
    CGeoObject** items = m_first.GetData();
    const int n = m_first.Size();
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
    {
        CBooleanPath* p = m_first.Path(*it);
        m_firstIndex.Erase(p);
        delete p;
        items[*it] = nullptr;
    }
    int to = doomed.front();
    for (int i = doomed.front(); i < n; ++i)
        if (items[i])
            items[to++] = items[i];
    m_first.Remove(to, n - to);
    m_firstIndex.Seal(m_first);
}

void CBoolean::ResetFirst()
{
    if (m_bTouchedOnly)
    {
        for (CBooleanPath* p : m_touched)
            p->SetStatus(0);
    }
    else
    {
        m_first.Reset();
    }
    m_touched.clear();
    m_bTouchedOnly = 0;
}

long CBoolean::MoveThirdToFirst()
{
    const int before = m_first.Size();
    const long rc = m_first.Copy(m_third, 0, m_third.Size());
    if (rc == RC_SUCCESS)
        m_third.RemoveAll();
    for (int i = before; i < m_first.Size(); ++i)
    {
        if (m_firstIndex.Active())
            m_firstIndex.Append(m_first.Path(i));
        if (m_bTouchedOnly)
            m_touched.push_back(m_first.Path(i));
    }
    if (m_firstIndex.Active())
        m_firstIndex.Seal(m_first);
    return rc;
}

long CBoolean::Operate(int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            TapeOperand(id);
            if (!m_bEmpty && m_nOperation == 2 && m_pCurrentList->Size() == 0)
                m_bEmpty = 1;
            if (m_bEmpty)
            {
                m_first.Purge();
                ForgetFirstIndex();
                return RC_SUCCESS;
            }
            if (m_pCurrentList == &m_first)
            {
                const long rc = Organize(id);
                if (rc == RC_SUCCESS)
                    MeasureOperand(m_first);
                if (m_first.Size() > 0)
                    m_pCurrentList = &m_third;
                else if (rc == RC_SUCCESS && m_nOperation == 2)
                    // Everything it held was thinner than the tolerance: an empty operand, as if none came.
                    m_bEmpty = 1;
                return rc;
            }
            long rc = Organize(id);
            if (rc == RC_SUCCESS)
            {
                MeasureOperand(m_third);
                rc = Process(1);
            }
            if (rc != RC_SUCCESS)
                return rc;
            FaultDecision();
            TallyPieces();
            KeepFirst(m_nOperation, 1);
            m_third.UnionOrIntersect(m_nOperation);
            rc = MoveThirdToFirst();
            ResetFirst();
            return rc;
        });
}

long CSubtract::Operate(int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            TapeOperand(id);
            if (m_pCurrentList == &m_first)
            {
                const long rc = Organize(id);
                if (rc == RC_SUCCESS)
                    MeasureOperand(m_first);
                m_pCurrentList = &m_third;
                return rc;
            }
            if (m_first.Size() == 0)
            {
                // Nothing is left to subtract from; this operand can never matter.
                m_third.Purge();
                return RC_SUCCESS;
            }
            long rc = Organize(id);
            if (rc == RC_SUCCESS)
            {
                MeasureOperand(m_third);
                rc = Process(1);
            }
            if (rc != RC_SUCCESS)
                return rc;
            FaultDecision();
            TallyPieces();
            // Where the two boundaries lie along each other in opposite directions, the operands meet there
            // from either side and the stretch bounds the difference: it is kept from whichever side took it.
            KeepFirst(3, -1);
            m_third.KeepStatuses(2, -1);
            for (int i = 0; i < m_third.Size(); ++i)
            {
                rc = m_third.Path(i)->Reverse();
                if (rc != RC_SUCCESS)
                    return rc;
            }
            rc = MoveThirdToFirst();
            ResetFirst();
            return rc;
        });
}

long CBoolean::GetArea(double& area)
{
    return StatusOf(
        [&]() -> long
        {
            const long rc = Organize(0);
            if (rc != RC_SUCCESS)
                return rc;
            return m_first.GetArea(area);
        });
}

void CBoolean::Purge()
{
    m_first.Purge();
    ForgetFirstIndex();
    m_second.Purge();
    m_third.Purge();
}

// ---------------------------------------------------------------------------------------------------------
// Junction graph

namespace
{
constexpr double kMaxCell = 1e15;

bool CellOf(const C3Point& p, double tol, int64_t cell[3])
{
    if (!(tol > 0.0))
        return false;
    for (int i = 0; i < 3; ++i)
    {
        const double c = std::floor(p.Coordinate(i) / tol);
        if (!(std::fabs(c) < kMaxCell))
            return false;
        cell[i] = static_cast<int64_t>(c);
    }
    return true;
}

uint64_t CellKey(int64_t x, int64_t y, int64_t z)
{
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return h;
}
} // namespace

CJunction* CBoolean::GetJunction(const C3Point& p)
{
    auto near = [&](const CJunction* j)
    {
        const C3Point& q = j->Point();
        return std::fabs(q.x - p.x) < m_dTol && std::fabs(q.y - p.y) < m_dTol &&
               std::fabs(q.z - p.z) < m_dTol;
    };
    int64_t cell[3] = {0, 0, 0};
    const bool hashed = CellOf(p, m_dTol, cell);
    if (hashed)
    {
        // The first junction in creation order among those near enough, as a scan of all would find.
        int best = -1;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz)
                {
                    const auto it = m_junctionCells.find(CellKey(cell[0] + dx, cell[1] + dy, cell[2] + dz));
                    if (it == m_junctionCells.end())
                        continue;
                    for (int index : it->second)
                        if ((best < 0 || index < best) && near(Junction(index)))
                            best = index;
                }
        if (best >= 0)
            return Junction(best);
    }
    else if (m_dTol > 0.0)
    {
        for (int i = 0; i < m_junctions.Size(); ++i)
            if (near(Junction(i)))
                return Junction(i);
    }
    CJunction* j = new (std::nothrow) CJunction(p);
    if (!j)
        return nullptr;
    m_junctions.SetGrowBy(std::max(10, m_junctions.Size()));
    if (m_junctions.Add(j) != RC_SUCCESS)
    {
        delete j;
        return nullptr;
    }
    if (hashed)
    {
        try
        {
            m_junctionCells[CellKey(cell[0], cell[1], cell[2])].push_back(m_junctions.Size() - 1);
        }
        catch (const std::bad_alloc&)
        {
            m_junctions.Pop();
            delete j;
            return nullptr;
        }
    }
    return j;
}

long CBoolean::AddPathToJunction(CBooleanPath* path, CJunction* junction)
{
    return junction->Add(path);
}

long CBoolean::ConstructGraph(CGeoOperationContext* context)
{
    return StatusOf(
        [&]() -> long
        {
            CStage stage(context, kStageConstructGraph, m_pCurrentList ? m_pCurrentList->Size() : 0);
            if (!m_pCurrentList)
                return RC_SUCCESS;
            for (;;)
            {
                if (m_pCurrentList->Size() == 0)
                    return GetUser()->Canceled() ? RC_CANCELLED : RC_SUCCESS;
                long rc = stage.Check();
                if (rc != RC_SUCCESS)
                    return rc;
                CBooleanPath* path = m_pCurrentList->Pop();
                C3Point start, end;
                if (path->Size() == 0 || path->GetEndPoints(start, end) != RC_SUCCESS)
                {
                    delete path;
                    continue;
                }
                if (path->Size() == 1 && std::fabs(start.x - end.x) < m_dTol &&
                    std::fabs(start.y - end.y) < m_dTol && std::fabs(start.z - end.z) < m_dTol)
                {
                    CCurve* c = path->FirstCurve();
                    if (c->Type() == TYPE_LINE)
                    {
                        delete path;
                        continue;
                    }
                    C3Point mid, d;
                    rc = c->Evaluate((c->Start() + c->End()) / 2.0, mid, d);
                    if (rc != RC_SUCCESS)
                    {
                        delete path;
                        return rc;
                    }
                    if (d.Norm() * (c->End() - c->Start()) <= m_dTol)
                    {
                        delete path;
                        continue;
                    }
                }
                CJunction* endJunction = GetJunction(end);
                CJunction* startJunction = endJunction ? GetJunction(start) : nullptr;
                if (!startJunction)
                {
                    delete path;
                    return RC_NO_MEMORY;
                }
                path->SetEndJunction(endJunction);
                rc = AddPathToJunction(path, startJunction);
                if (rc != RC_SUCCESS)
                {
                    delete path;
                    return rc;
                }
                stage.Step();
            }
        });
}

long CJunction::Forward(CBooleanPath*& incoming, CBooleanPath*& chosen)
{
    chosen = nullptr;
    if (!incoming)
    {
        chosen = Size() > 0 ? Path(0) : nullptr;
        return 0;
    }
    CCurve* last = incoming->LastCurve();
    C3Point u;
    if (!last || UnitTangent(last, last->End(), u) != RC_SUCCESS)
        return 0;
    double bestLength = 0.0;
    for (int i = 0; i < Size(); ++i)
    {
        CBooleanPath* p = Path(i);
        if (p == incoming->Twin() || p->Size() == 0)
            continue;
        CCurve* first = p->FirstCurve();
        C3Point v;
        if (UnitTangent(first, first->Start(), v) != RC_SUCCESS)
            continue;
        double angle = 0.0;
        if (Angle(u, v, angle, nullptr) != RC_SUCCESS || std::fabs(angle - kRightAngle) > kAngleTol)
            continue;
        double length = 0.0;
        p->Length(length);
        if (!chosen || length > bestLength)
        {
            chosen = p;
            bestLength = length;
        }
    }
    if (!chosen)
        return 0;
    CBooleanPath* formerPrevious = chosen->Previous();
    chosen->LinkTo(incoming);
    if (formerPrevious)
    {
        incoming = formerPrevious;
        return 1;
    }
    return 0;
}

long CBoolean::Assemble(CGeoOperationContext* context)
{
    return StatusOf(
        [&]() -> long
        {
            if (!m_pCurrentList)
                return RC_SUCCESS;
            CStage stage(context, kStageAssemble, m_junctions.Size());
            for (int i = 0; i < m_junctions.Size(); ++i)
            {
                long rc = stage.Check();
                if (rc != RC_SUCCESS)
                    return rc;
                CJunction* at = Junction(i);
                CBooleanPath* incoming = nullptr;
                for (int step = 0; step < kMaxWalkSteps && at; ++step)
                {
                    CBooleanPath* chosen = nullptr;
                    const long cycle = at->Forward(incoming, chosen);
                    if (chosen && cycle)
                    {
                        rc = chosen->AddClosedPath(*m_pCurrentList, incoming);
                        if (rc != RC_SUCCESS)
                        {
                            delete chosen;
                            return rc;
                        }
                    }
                    else if (chosen)
                    {
                        at = chosen->EndJunction();
                        incoming = chosen;
                    }
                    else if (incoming)
                    {
                        // Dead end: back up and drop the path that led here.
                        CJunction* back = incoming->StartJunction();
                        CBooleanPath* previous = incoming->Previous();
                        if (back)
                            back->Remove(incoming);
                        delete incoming;
                        incoming = previous;
                        at = back;
                    }
                    else
                    {
                        break;
                    }
                }
                stage.Step();
            }
            for (int i = 0; i < m_pCurrentList->Size(); ++i)
            {
                CBooleanPath* p = m_pCurrentList->Path(i);
                CExtents box;
                for (int k = 0; k < p->Size(); ++k)
                    box.Update(p->CurveExtents(k));
                // 1e-9 of the loop's size (of a unit loop, 1e-9 itself), so that the margin means the same at
                // every size.
                box.Inflate(1e-9 * std::max(box.MaxX() - box.MinX(), box.MaxY() - box.MinY()));
                p->SetExtents(box);
            }
            return RC_SUCCESS;
        });
}

// ---------------------------------------------------------------------------------------------------------
// Writing

long CBoolean::NewPathOut(CBooleanPath*)
{
    return m_pSink->NewPath(1);
}

long CCombine::NewPathOut(CBooleanPath* path)
{
    return m_pSink->NewPath(path->Fillable());
}

namespace
{
bool IsStraight(const CBooleanCurve* bc)
{
    return bc->Straight();
}

bool FinitePoint(const C3Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
} // namespace

C3Point CBoolean::SharedPoint(const C3Point& p)
{
    // Cells twice the tolerance wide: the points within the tolerance of p lie in the cell of p or in the
    // neighbour on the side p is nearer to, on each axis.
    const double cell = 2.0 * m_dTol;
    int64_t c[3] = {0, 0, 0};
    if (!FinitePoint(p) || !CellOf(p, cell, c))
        return p;
    int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
    {
        const double v = p.Coordinate(a);
        lo[a] = std::floor((v - m_dTol) / cell) < static_cast<double>(c[a]) ? c[a] - 1 : c[a];
        hi[a] = std::floor((v + m_dTol) / cell) > static_cast<double>(c[a]) ? c[a] + 1 : c[a];
    }
    int best = -1;
    for (int64_t x = lo[0]; x <= hi[0]; ++x)
        for (int64_t y = lo[1]; y <= hi[1]; ++y)
            for (int64_t z = lo[2]; z <= hi[2]; ++z)
            {
                const auto it = m_sharedHead.find(CellKey(x, y, z));
                if (it == m_sharedHead.end())
                    continue;
                for (int k = it->second; k >= 0; k = m_sharedNext[static_cast<size_t>(k)])
                {
                    const C3Point& q = m_sharedPoints[static_cast<size_t>(k)];
                    if (std::fabs(q.x - p.x) <= m_dTol && std::fabs(q.y - p.y) <= m_dTol &&
                        std::fabs(q.z - p.z) <= m_dTol && (best < 0 || k < best))
                        best = k;
                }
            }
    if (best >= 0)
        return m_sharedPoints[static_cast<size_t>(best)];
    try
    {
        const int k = static_cast<int>(m_sharedPoints.size());
        auto [it, fresh] = m_sharedHead.emplace(CellKey(c[0], c[1], c[2]), k);
        m_sharedPoints.push_back(p);
        m_sharedNext.push_back(fresh ? -1 : it->second);
        it->second = k;
    }
    catch (const std::bad_alloc&)
    {
    }
    return p;
}

long CBoolean::PathJoints(CBooleanPath* path, std::vector<C3Point>& starts, std::vector<C3Point>& ends)
{
    // Each joint of the path is one point for both curves that meet there: the end of a curve that cannot
    // be moved, else the start of the next; the path's own ends are shared with other paths. Curves that
    // do not meet within the tolerance keep their own ends.
    const int n = path->Size();
    starts.resize(static_cast<size_t>(n));
    ends.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
    {
        const long rc =
            path->Curve(k)->EndPoints(starts[static_cast<size_t>(k)], ends[static_cast<size_t>(k)]);
        if (rc != RC_SUCCESS)
            return rc;
    }
    auto near = [this](const C3Point& a, const C3Point& b)
    {
        return std::fabs(a.x - b.x) <= m_dTol && std::fabs(a.y - b.y) <= m_dTol &&
               std::fabs(a.z - b.z) <= m_dTol;
    };
    for (int k = 0; k + 1 < n; ++k)
    {
        C3Point& a = ends[static_cast<size_t>(k)];
        C3Point& b = starts[static_cast<size_t>(k + 1)];
        if (!near(a, b))
            continue;
        if (IsStraight(path->Curve(k + 1)))
            b = a;
        else
            a = b;
    }
    if (const auto it = m_startAt.find(path); it != m_startAt.end())
        starts.front() = it->second;
    if (const auto it = m_endAt.find(path); it != m_endAt.end())
        ends.back() = it->second;
    starts.front() = SharedPoint(starts.front());
    ends.back() = SharedPoint(ends.back());
    return RC_SUCCESS;
}

namespace
{
// A piece this many tolerances long, or shorter, may be kept or dropped on either side of the other
// operand's boundary it lies next to.
constexpr double kLooseReach = 4.0;
// Ends left alone this many tolerances apart, or nearer, are joined: the pieces between them lay next to
// the other operand's boundary, within a few tolerances of it on either side (a corner of each).
constexpr double kPairReach = 8.0;
} // namespace

void CBoolean::JoinLooseEnds(CPathList& list)
{
    m_startAt.clear();
    m_endAt.clear();
    m_unwritten.clear();
    struct End
    {
        C3Point p;
        CBooleanPath* path;
        bool start;
        bool straight;
    };
    std::vector<End> ends;
    for (int i = 0; i < list.Size(); ++i)
    {
        CBooleanPath* path = list.Path(i);
        C3Point a, b;
        if (path->Size() == 0 || path->GetEndPoints(a, b) != RC_SUCCESS || !FinitePoint(a) || !FinitePoint(b))
            continue;
        ends.push_back({a, path, true, IsStraight(path->Curve(0))});
        ends.push_back({b, path, false, IsStraight(path->Curve(path->Size() - 1))});
    }
    // Ends by grid cell of the pairing reach, so that only near ends are compared.
    const double reach = kLooseReach * m_dTol, pairReach = kPairReach * m_dTol;
    std::unordered_map<uint64_t, std::vector<int>> cells;
    // Ends all in one layer of cells (flat drawings) need no look above or below it.
    int64_t layers[2] = {INT64_MAX, INT64_MIN};
    for (size_t k = 0; k < ends.size(); ++k)
    {
        int64_t c[3];
        if (CellOf(ends[k].p, pairReach, c))
        {
            cells[CellKey(c[0], c[1], c[2])].push_back(static_cast<int>(k));
            layers[0] = std::min(layers[0], c[2]);
            layers[1] = std::max(layers[1], c[2]);
        }
    }
    const int64_t depth = layers[0] == layers[1] ? 0 : 1;
    auto near = [&](size_t k, auto visit)
    {
        int64_t c[3];
        if (!CellOf(ends[k].p, pairReach, c))
            return;
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -depth; dz <= depth; ++dz)
                    if (const auto it = cells.find(CellKey(c[0] + dx, c[1] + dy, c[2] + dz));
                        it != cells.end())
                        for (int j : it->second)
                            visit(static_cast<size_t>(j));
    };
    // Ends within the tolerance of each other on every axis are written as one point: such groups, and in
    // each the starts less the ends, which a closed boundary balances.
    std::vector<size_t> group(ends.size());
    for (size_t k = 0; k < ends.size(); ++k)
        group[k] = k;
    auto root = [&](size_t k)
    {
        while (group[k] != k)
            k = group[k] = group[group[k]];
        return k;
    };
    for (size_t k = 0; k < ends.size(); ++k)
        near(k,
             [&](size_t j)
             {
                 const C3Point d = ends[j].p - ends[k].p;
                 if (std::fabs(d.x) <= m_dTol && std::fabs(d.y) <= m_dTol && std::fabs(d.z) <= m_dTol)
                     group[root(j)] = root(k);
             });
    std::vector<int> balance(ends.size(), 0);
    for (size_t k = 0; k < ends.size(); ++k)
        balance[root(k)] += ends[k].start ? 1 : -1;
    // A piece no longer than the reach that leads from a point left with a start too many to one left with
    // an end too many is a spur the other operand's boundary next to it should have taken: not written.
    for (size_t k = 0; k + 1 < ends.size(); k += 2)
    {
        int& from = balance[root(k)];
        int& to = balance[root(k + 1)];
        const CExtents& box = ends[k].path->Extents();
        const double span = reach + 2.0 * m_dTol;
        const bool small = box.MaxX() - box.MinX() <= span && box.MaxY() - box.MinY() <= span &&
                           box.MaxZ() - box.MinZ() <= span;
        if (small && from > 0 && to < 0)
        {
            m_unwritten.insert(ends[k].path);
            --from;
            ++to;
        }
        // One that leads back to the point it left encloses nothing and would leave two ends that no longer
        // meet once its point is taken for one and not the other.
        else if (small && root(k) == root(k + 1))
            m_unwritten.insert(ends[k].path);
    }
    // An end left alone goes to the nearest start left alone within the pairing reach.
    std::vector<std::tuple<double, size_t, size_t>> pairs;
    for (size_t k = 0; k < ends.size(); ++k)
    {
        if (ends[k].start || balance[root(k)] >= 0 || m_unwritten.count(ends[k].path))
            continue;
        near(k,
             [&](size_t j)
             {
                 if (!ends[j].start || balance[root(j)] <= 0 || m_unwritten.count(ends[j].path))
                     return;
                 const double d = ends[j].p.DistanceTo(ends[k].p);
                 if (d <= pairReach)
                     pairs.emplace_back(d, k, j);
             });
    }
    // A curve's end cannot move: two groups that each hold one stay apart.
    std::vector<char> fixed(ends.size(), 0);
    for (size_t k = 0; k < ends.size(); ++k)
        if (!ends[k].straight && !m_unwritten.count(ends[k].path))
            fixed[root(k)] = 1;
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [d, k, j] : pairs)
    {
        const size_t loose = root(k), free = root(j);
        if (loose == free || balance[loose] >= 0 || balance[free] <= 0 || (fixed[loose] && fixed[free]))
            continue;
        group[free] = loose;
        balance[loose] += balance[free];
        fixed[loose] = fixed[loose] || fixed[free];
    }
    // Every straight end of a group goes to one point of it, a curve's end where there is one: ends chained
    // by the tolerance, or paired above, may lie further apart than the tolerance.
    std::vector<long> chosen(ends.size(), -1);
    for (size_t k = 0; k < ends.size(); ++k)
    {
        if (m_unwritten.count(ends[k].path))
            continue;
        long& c = chosen[root(k)];
        if (c < 0 || (!ends[k].straight && ends[static_cast<size_t>(c)].straight))
            c = static_cast<long>(k);
    }
    std::vector<char> spread(ends.size(), 0);
    for (size_t k = 0; k < ends.size(); ++k)
    {
        const long c = chosen[root(k)];
        if (c < 0 || m_unwritten.count(ends[k].path))
            continue;
        const C3Point d = ends[k].p - ends[static_cast<size_t>(c)].p;
        if (std::fabs(d.x) > m_dTol || std::fabs(d.y) > m_dTol || std::fabs(d.z) > m_dTol)
            spread[root(k)] = 1;
    }
    for (size_t k = 0; k < ends.size(); ++k)
    {
        const long c = chosen[root(k)];
        if (c < 0 || !spread[root(k)] || !ends[k].straight || m_unwritten.count(ends[k].path))
            continue;
        (ends[k].start ? m_startAt : m_endAt)[ends[k].path] = ends[static_cast<size_t>(c)].p;
    }
}

long CBoolean::WriteStraightPath(CBooleanPath* path, CStorage* sink)
{
    // As PathJoints and the writing of straight pieces in CreateShape, in one walk along the path: each
    // curve's ends are found, joined to the next curve's start, written and let go while it is at hand.
    // The ends of a line over a finite domain are found without fail.
    const int n = path->Size();
    auto near = [this](const C3Point& a, const C3Point& b)
    {
        return std::fabs(a.x - b.x) <= m_dTol && std::fabs(a.y - b.y) <= m_dTol &&
               std::fabs(a.z - b.z) <= m_dTol;
    };
    C3Point start, end, lastStart, back;
    path->CurveEndPoints(0, start, end);
    path->CurveEndPoints(n - 1, lastStart, back);
    if (const auto it = m_startAt.find(path); it != m_startAt.end())
        start = it->second;
    if (const auto it = m_endAt.find(path); it != m_endAt.end())
        back = it->second;
    start = SharedPoint(start);
    back = SharedPoint(back);
    long rc = NewPathOut(path);
    // A result held for its check takes the segments' ends as they are; it makes each segment when it hands
    // it on.
    CHeldResult* const held = dynamic_cast<CHeldResult*>(sink);
    C3Point nextStart, nextEnd;
    CBooleanCurve::Batch batch;
    for (int k = 0; k < n && rc == RC_SUCCESS; ++k)
    {
        if (k + 1 < n)
        {
            path->CurveEndPoints(k + 1, nextStart, nextEnd);
            // The joint is the end of this piece when the next one starts within the tolerance of it.
            if (near(end, nextStart))
                nextStart = end;
        }
        const C3Point& p = start;
        const C3Point& q = k + 1 < n ? end : back;
        // A piece no longer than the tolerance is one shared point: nothing to write.
        if (!(p.x == q.x && p.y == q.y && p.z == q.z))
        {
            const int64_t id = path->CurveID(k);
            if (held)
            {
                path->DropWrittenCurve(k, batch);
                rc = held->AcceptSegment(p, q, id);
                start = nextStart;
                end = nextEnd;
                continue;
            }
            CLine* segment = new (std::nothrow) CLine(p, q);
            if (!segment)
                return RC_NO_MEMORY;
            path->DropWrittenCurve(k, batch);
            rc = sink->AcceptCurve(segment, id);
        }
        start = nextStart;
        end = nextEnd;
    }
    return rc == RC_SUCCESS ? sink->WrapUpPath() : rc;
}

long CBoolean::CreateShape(int64_t id, int a, int b, CPathList& list, CStorage* sink)
{
    return StatusOf(
        [&]() -> long
        {
            if (list.Size() == 0)
            {
                list.RemoveAll();
                return RC_SUCCESS;
            }
            if (!sink)
                return RC_BAD_INPUT;
            // Written pieces meet at shared points: every end within the tolerance of an end written before
            // is written as that very point, so that the pieces of one boundary, however their ends were
            // computed (from either curve at a crossing), join by equality. Ends of curves that cannot be
            // moved (arcs and the like) are taken first; straight pieces are written as segments between
            // shared points.
            const bool share = Trim() == 1 && m_dTol > 0.0;
            if (share)
                for (int i = 0; i < list.Size(); ++i)
                {
                    // The ends of paths are shared with other paths; those of curves that cannot be moved
                    // first.
                    CBooleanPath* path = list.Path(i);
                    C3Point p;
                    if (path->Size() > 0 && !IsStraight(path->Curve(0)) &&
                        path->FirstCurve()->GetStartPoint(p) == RC_SUCCESS)
                        SharedPoint(p);
                    if (path->Size() > 0 && !IsStraight(path->Curve(path->Size() - 1)) &&
                        path->LastCurve()->GetEndPoint(p) == RC_SUCCESS)
                        SharedPoint(p);
                }
            if (share)
                JoinLooseEnds(list);
            long rc = sink->NewShape();
            if (rc != RC_SUCCESS)
                return rc;
            int written = 0;
            std::vector<C3Point> starts, ends;
            CBooleanCurve::Batch batch;
            for (; written < list.Size() && rc == RC_SUCCESS; ++written)
            {
                CBooleanPath* path = list.Path(written);
                if (path->Size() == 0 || m_unwritten.count(path))
                    continue;
                path->WrapUp(m_dTol);
                if (share && path->KnownStraight())
                {
                    rc = WriteStraightPath(path, sink);
                    continue;
                }
                if (share && (rc = PathJoints(path, starts, ends)) != RC_SUCCESS)
                    break;
                rc = NewPathOut(path);
                for (int k = 0; k < path->Size() && rc == RC_SUCCESS; ++k)
                {
                    CBooleanCurve* bc = path->Curve(k);
                    CCurve* curve = bc->Curve();
                    if (share && IsStraight(bc))
                    {
                        const C3Point& p = starts[static_cast<size_t>(k)];
                        const C3Point& q = ends[static_cast<size_t>(k)];
                        // A piece no longer than the tolerance is one shared point: nothing to write.
                        if (p.x == q.x && p.y == q.y && p.z == q.z)
                            continue;
                        CLine* segment = new (std::nothrow) CLine(p, q);
                        if (!segment)
                        {
                            rc = RC_NO_MEMORY;
                            break;
                        }
                        const int64_t id = bc->ID();
                        path->DropWrittenCurve(k, batch);
                        rc = sink->AcceptCurve(segment, id);
                        continue;
                    }
                    if (Trim() == 1)
                    {
                        CCurve* restricted = nullptr;
                        rc = curve->ReplaceWithRestriction(curve->Start(), curve->End(), restricted);
                        if (rc != RC_SUCCESS)
                            break;
                        bc->SetCurve(restricted);
                    }
                    curve = bc->DetachCurve();
                    if (!curve)
                    {
                        rc = RC_NO_MEMORY;
                        break;
                    }
                    rc = sink->AcceptCurve(curve, bc->ID());
                }
                if (rc == RC_SUCCESS)
                    rc = sink->WrapUpPath();
            }
            for (int i = 0; i < written; ++i)
                delete list.Path(i);
            list.Remove(0, written);
            if (rc != RC_SUCCESS)
                return rc;
            list.Purge();
            return sink->WrapUpShape(id, a, b);
        });
}

long CBoolean::WriteResult()
{
    if (m_first.Size() == 0)
        return RC_SUCCESS;
    long rc = ConstructGraph(nullptr);
    if (rc != RC_SUCCESS)
        return rc;
    rc = Assemble(nullptr);
    if (rc != RC_SUCCESS)
        return rc;
    if (m_first.Size() == 0)
        return RC_SUCCESS;
    return CreateShape(m_nID, 0, 0, m_first, m_pSink);
}

long CBoolean::WrapUp()
{
    return StatusOf(
        [&]() -> long
        {
            if (!m_tape)
                return WriteResult();
            CHeldResult held;
            CStorage* const caller = m_pSink;
            m_pSink = &held;
            const long rc = WriteResult();
            m_pSink = caller;
            if (rc == RC_NO_MEMORY || rc == RC_CANCELLED)
                return rc;
            double area = 0.0, reach = 0.0;
            if (rc == RC_SUCCESS && !Check(held, m_dTol, area, reach) &&
                !CheckPartner(area, reach, m_tally.get(), m_dTol, 0.0))
                return held.Forward(caller);
            return RunAgain(caller);
        });
}

namespace
{
// The middle of the operands' box, about which areas are summed.
C3Point BoxMiddle(const CExtents& box)
{
    if (!(box.MinX() <= box.MaxX()))
        return C3Point(0.0, 0.0, 0.0);
    return C3Point((box.MinX() + box.MaxX()) / 2.0, (box.MinY() + box.MaxY()) / 2.0, 0.0);
}

double BoxSpan(const CExtents& box)
{
    if (!(box.MinX() <= box.MaxX()))
        return 0.0;
    const double span = std::max(box.MaxX() - box.MinX(), box.MaxY() - box.MinY());
    return std::isfinite(span) ? span : 0.0;
}
} // namespace

const char* CBoolean::Check(const CHeldResult& result, double tol, double& area, double& reach) const
{
    CResultCheck check;
    check.operation = m_nOperation;
    check.tol = tol;
    check.origin = BoxMiddle(m_inputBox);
    check.span = BoxSpan(m_inputBox);
    // The result's area serves the partners alone.
    return check.Run(result, *m_tape, m_bCheckPartners ? &area : nullptr, &reach);
}

long CBoolean::RunAgain(CStorage* sink)
{
    const double tol = m_dTol;
    struct Attempt
    {
        double grid;
    };
    std::vector<Attempt> attempts = {{tol}};
    // The runs take place next to the origin, where the coordinates resolve to the operands' extent rather
    // than to their largest coordinate: a finer grid than the tolerance in force can be taken there.
    const double extent =
        m_inputBox.MinX() <= m_inputBox.MaxX()
            ? std::max(m_inputBox.MaxX() - m_inputBox.MinX(), m_inputBox.MaxY() - m_inputBox.MinY())
            : 0.0;
    for (const double finer : {16.0, 256.0})
        if (tol / finer >= kResolution * DBL_EPSILON * extent)
            attempts.push_back({tol / finer});
    attempts.push_back({4.0 * tol});
    attempts.push_back({16.0 * tol});
    attempts.push_back({64.0 * tol});
    for (const Attempt& attempt : attempts)
    {
        const double g = attempt.grid;
        CHeldResult out;
        const std::unique_ptr<CBoolean> engine(NewAttempt(g * ReplayScale(), &out));
        if (!engine)
            return RC_NO_MEMORY;
        long rc = Replay(*engine, &g, out);
        if (rc == RC_NO_MEMORY || rc == RC_CANCELLED)
            return rc;
        // Held to the tolerance in force here (the caller's, raised where the coordinates cannot resolve it),
        // not to the grid's: a coarse grid that moves the result further than that is no answer.
        double area = 0.0, reach = 0.0;
        if (rc != RC_SUCCESS || Check(out, tol, area, reach))
            continue;
        if (!CheckPartner(area, reach, engine->m_tally.get(), tol, g))
            return out.Forward(sink);
    }
    return RC_UNRESOLVED;
}

long CBoolean::Replay(CBoolean& engine, const double* grid, CHeldResult& out) const
{
    engine.m_tape.reset();
    // A run again tallies its pieces where this engine checks partners.
    engine.m_tally.reset();
    if (m_bCheckPartners)
    {
        engine.m_tally.reset(new (std::nothrow) CPieceTally);
        if (!engine.m_tally)
            return RC_NO_MEMORY;
    }
    engine.SetID(m_nID);
    // On a grid, whole units of it from the lower corner: the run takes place next to the origin, where the
    // coordinates resolve far finer than the tolerance, and its result is moved back.
    const bool box = grid && m_inputBox.MinX() <= m_inputBox.MaxX();
    const double x0 = box ? m_inputBox.MinX() : 0.0, y0 = box ? m_inputBox.MinY() : 0.0;
    const double g = grid ? *grid : 0.0;
    // On a grid the run also takes place at about unit size (see ReplayScale).
    const double unit = grid ? ReplayScale() : 1.0;
    auto snapped = [&](const C3Point& p)
    {
        if (!grid)
            return p;
        return C3Point(std::nearbyint((p.x - x0) / g) * g * unit, std::nearbyint((p.y - y0) / g) * g * unit,
                       p.z * unit);
    };
    long rc = RC_SUCCESS;
    const auto& paths = m_tape->Paths();
    for (const auto& operand : m_tape->Operands())
    {
        for (size_t k = operand.firstPath; k < operand.firstPath + operand.pathCount && rc == RC_SUCCESS; ++k)
        {
            const auto& path = paths[k];
            rc = engine.NewPathIn(1, 1, path.id);
            for (size_t j = path.first; j < path.first + path.count && rc == RC_SUCCESS; ++j)
            {
                const CCurve* read = m_tape->Curve(j);
                CCurve* curve = read ? read->Clone()
                                     : new (std::nothrow)
                                           CLine(snapped(m_tape->Start(j)), snapped(m_tape->End(j)));
                if (!curve)
                    return RC_NO_MEMORY;
                if (read && grid && curve->Move(C3Point(-x0, -y0, 0.0)) != RC_SUCCESS)
                {
                    delete curve;
                    rc = RC_FAILURE;
                    break;
                }
                if (read && unit != 1.0)
                {
                    CAffine scale;
                    scale.SetScale(unit);
                    if (curve->Transform(scale) != RC_SUCCESS)
                    {
                        delete curve;
                        rc = RC_FAILURE;
                        break;
                    }
                }
                rc = engine.AcceptCurve(curve, m_tape->Id(j));
            }
            if (rc == RC_SUCCESS)
                rc = engine.EndPathIn();
        }
        if (rc == RC_SUCCESS)
            rc = engine.Operate(operand.id);
        if (rc != RC_SUCCESS)
            break;
    }
    if (rc == RC_SUCCESS)
        rc = engine.WrapUp();
    if (rc == RC_SUCCESS && grid)
    {
        if (unit != 1.0)
        {
            rc = out.Scale(1.0 / unit);
            if (engine.m_tally)
                engine.m_tally->Scale(1.0 / unit);
        }
        if (rc == RC_SUCCESS)
            rc = out.Move(C3Point(x0, y0, 0.0));
        if (engine.m_tally)
            engine.m_tally->Move(C3Point(x0, y0, 0.0));
    }
    return rc;
}

double CBoolean::ReplayScale() const
{
    if (!(m_inputBox.MinX() <= m_inputBox.MaxX()))
        return 1.0;
    const double extent =
        std::max(m_inputBox.MaxX() - m_inputBox.MinX(), m_inputBox.MaxY() - m_inputBox.MinY());
    if (!(extent > 0.0) || !std::isfinite(extent) || (extent >= 1.0 / 16.0 && extent <= 16.0))
        return 1.0;
    int e = 0;
    std::frexp(extent, &e);
    // Within what doubles scale exactly, with room for every product of two coordinates.
    e = std::max(-400, std::min(400, e));
    return std::ldexp(1.0, -e);
}

const char* CBoolean::CheckPartner(double area, double reach, const CPieceTally* tally, double tol,
                                   double snap) const
{
    if (!m_bCheckPartners || !m_tape || !tally)
        return nullptr;
    CResultCheck check;
    check.operation = m_nOperation;
    check.tol = tol;
    check.snap = snap;
    check.origin = BoxMiddle(m_inputBox);
    return check.Partner(area, reach, *tally, *m_tape);
}

void CBoolean::TallyPieces()
{
    if (!m_tally)
        return;
    CPieceTally& tally = *m_tally;
    tally.complete = false;
    // Past the first merge the tally no longer describes two operands.
    if (m_nMerges++ > 0)
        return;
    tally.samples.clear();
    tally.reach = 0.0;
    const C3Point origin = BoxMiddle(m_inputBox);
    tally.origin = origin;
    double sums[2][CPieceTally::kSides] = {};
    for (int list = 0; list < 2; ++list)
    {
        const CPathList& paths = list == 0 ? m_first : m_third;
        tally.samples.reserve(tally.samples.size() + static_cast<size_t>(paths.Size()));
        for (int i = 0; i < paths.Size(); ++i)
        {
            const CBooleanPath* path = paths.Path(i);
            CPieceTally::Side side = CPieceTally::kOutside;
            switch (path->Status())
            {
            case 2:
                side = CPieceTally::kInside;
                break;
            case 1:
                side = CPieceTally::kAlong;
                break;
            case -1:
                side = CPieceTally::kAgainst;
                break;
            case 4:
                side = CPieceTally::kStruck;
                break;
            default:
                // 3, and 0 for the first list's paths clear of the operand, which are outside it.
                break;
            }
            const auto tag = [&](const C3Point& m) {
                tally.samples.push_back(
                    {m.x, m.y, static_cast<unsigned char>(list), static_cast<unsigned char>(side)});
            };
            double& sum = sums[list][side];
            const int n = path->Size();
            // Only the partner's pieces are summed (the result holds the others, and the identity sets both
            // against the operands as read); the rest give their point alone.
            const CPieceTally::Side partner =
                m_nOperation == 2 ? CPieceTally::kOutside : CPieceTally::kInside;
            const bool summed = side == CPieceTally::kAlong || side == partner;
            for (int k = summed ? 0 : n / 2; k < (summed ? n : std::min(n, n / 2 + 1)); ++k)
            {
                CBoundLine line;
                C3Point a, b;
                bool straight = !path->CurveMade(k) && path->CurveEndPoints(k, a, b) == RC_SUCCESS;
                if (!straight && path->CurveLine(k, line))
                {
                    a = line.o + line.v * line.s;
                    b = line.o + line.v * line.e;
                    straight = true;
                }
                if (straight)
                {
                    a = a - origin;
                    b = b - origin;
                    sum += a.x * b.y - b.x * a.y;
                    tally.reach += std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
                    if (k == n / 2)
                        tag((a + b) * 0.5 + origin);
                    continue;
                }
                const CCurve* curve = path->Curve(k)->Curve();
                double len = 0.0;
                if (!curve || curve->UpdateAreaIntegralAbout(origin, sum) != RC_SUCCESS ||
                    curve->Length(len) != RC_SUCCESS)
                    return;
                tally.reach += 1.5 * len;
                C3Point m;
                if (k == n / 2 && curve->Evaluate((curve->Start() + curve->End()) / 2.0, m) == RC_SUCCESS)
                    tag(m);
            }
        }
    }
    for (int list = 0; list < 2; ++list)
        for (int side = 0; side < CPieceTally::kSides; ++side)
            tally.area[list][side] = sums[list][side] / 2.0;
    tally.complete = std::isfinite(tally.reach);
}

void CBoolean::TapeOperand(int64_t id)
{
    if (m_tape)
        m_tape->EndOperand(id);
}

void CBoolean::MeasureOperand(const CPathList& list)
{
    // The measures serve the partners alone.
    if (!m_tape || !m_bCheckPartners || m_tape->Operands().empty())
        return;
    double area = 0.0, reach = 0.0;
    // Pieces that are not whole loops are summed about one point, next to the operands.
    const C3Point origin = BoxMiddle(m_inputBox);
    double sum = 0.0;
    for (int i = 0; i < list.Size(); ++i)
    {
        const CBooleanPath* path = list.Path(i);
        // An operand cut against itself (rings that touch or cross themselves, spikes along their own
        // edges) is left unmeasured: its pieces close only together with those its orientation struck out.
        if (!path->Closed())
            return;
        double a = 0.0, r = 0.0;
        if (path->StraightLoopArea(a, &r))
        {
            area += a;
            reach += r;
            continue;
        }
        for (int k = 0; k < path->Size(); ++k)
        {
            const CCurve* curve = path->Curve(k)->Curve();
            double len = 0.0;
            if (curve->UpdateAreaIntegralAbout(origin, sum) != RC_SUCCESS || curve->Length(len) != RC_SUCCESS)
                return;
            reach += 1.5 * len;
        }
    }
    area += sum / 2.0;
    // An operand of one ring that the engine found whole is measured from the ring as read, so that a
    // fault in organizing it does not hide in the measure the result is checked against.
    double read = 0.0;
    if (m_tape->RingArea(m_tape->Operands().size() - 1, read))
        area = read;
    m_tape->Measure(area, reach);
}

void CBoolean::FaultDecision()
{
    if (!m_bFaulty)
        return;
    if (m_nFault == kLoopLost)
    {
        for (int i = 0; i < m_first.Size(); ++i)
        {
            CBooleanPath* p = m_first.Path(i);
            if (p->Closed() && (p->Status() == 2 || p->Status() == 3))
            {
                p->SetStatus(4);
                m_bFaulty = 0;
                return;
            }
        }
        return;
    }
    // The first piece whose side was found, and the pieces of the same input path on the same side with
    // it (a loop read as several curves may come out as several pieces).
    const CBooleanPath* first = nullptr;
    for (int i = 0; i < m_third.Size() && !first; ++i)
        if (m_third.Path(i)->Status() == 2 || m_third.Path(i)->Status() == 3)
            first = m_third.Path(i);
    if (!first)
        return;
    const int status = first->Status();
    const int64_t id = first->ID();
    for (int i = 0; i < m_third.Size(); ++i)
    {
        CBooleanPath* p = m_third.Path(i);
        if (p->Status() == status && p->ID() == id)
            p->SetStatus(5 - status);
    }
    m_bFaulty = 0;
}

long CCombine::WrapUp()
{
    return StatusOf([&]() -> long { return CreateShape(m_nID, 0, 0, m_first, m_pSink); });
}
