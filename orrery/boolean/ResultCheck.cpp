#include "orrery/boolean/ResultCheck.h"

#include "orrery/boolean/WindingSweep.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/Transform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <typeinfo>
#include <unordered_map>

// ---------------------------------------------------------------------------------------------------------
// The operands as read

namespace
{
// The items' array of the thread's last tape, kept for the next (up to 1M items, 32 MiB), so that reading a
// large operand onto the tape does not fault in fresh pages at every operation.
thread_local std::vector<CBooleanTape::Item> t_spareItems;
constexpr size_t kKeptItems = size_t(1) << 20;
// The same for the curves of a held result, their ids and their ends (up to 1M curves, 49 MiB).
thread_local std::vector<CCurve*> t_spareCurves;
thread_local std::vector<int64_t> t_spareIds;
thread_local std::vector<CHeldResult::Segment> t_spareSegments;
thread_local std::vector<unsigned char> t_spareLines;
constexpr size_t kKeptSegments = size_t(1) << 20;
} // namespace

CBooleanTape::CBooleanTape()
{
    m_items.swap(t_spareItems);
    m_items.clear();
}

CBooleanTape::~CBooleanTape()
{
    m_items.clear();
    if (m_items.capacity() <= kKeptItems && m_items.capacity() > t_spareItems.capacity())
        m_items.swap(t_spareItems);
}

void CBooleanTape::NewPath(int64_t id)
{
    Path p;
    p.id = id;
    p.first = m_items.size();
    m_paths.push_back(p);
}

void CBooleanTape::AddOdd(const C3Point& a, const C3Point& b, int64_t id, int32_t curve)
{
    const size_t i = m_items.size();
    if (id != m_nLastId)
    {
        m_idRuns.emplace_back(i, id);
        m_nLastId = id;
    }
    if (curve >= 0 || a.z != 0.0 || b.z != 0.0)
        m_odd.push_back({i, curve, a.z, b.z});
}

void CBooleanTape::AddCurve(std::unique_ptr<CCurve> curve, int64_t id)
{
    C3Point a, b;
    curve->GetStartPoint(a);
    curve->GetEndPoint(b);
    AddOdd(a, b, id, static_cast<int32_t>(m_curves.size()));
    m_curves.push_back(std::move(curve));
    m_items.push_back({{a.x, a.y}, {b.x, b.y}});
    if (!m_paths.empty())
    {
        ++m_paths.back().count;
        m_paths.back().curved = true;
    }
    m_bStraight = false;
}

const CBooleanTape::Odd* CBooleanTape::FindOdd(size_t i) const
{
    const auto at =
        std::lower_bound(m_odd.begin(), m_odd.end(), i, [](const Odd& o, size_t k) { return o.index < k; });
    return at != m_odd.end() && at->index == i ? &*at : nullptr;
}

const CCurve* CBooleanTape::Curve(size_t i) const
{
    if (m_bStraight)
        return nullptr;
    const Odd* odd = FindOdd(i);
    return odd && odd->curve >= 0 ? m_curves[static_cast<size_t>(odd->curve)].get() : nullptr;
}

int64_t CBooleanTape::Id(size_t i) const
{
    const auto at =
        std::upper_bound(m_idRuns.begin(), m_idRuns.end(), i,
                         [](size_t k, const std::pair<size_t, int64_t>& r) { return k < r.first; });
    return at == m_idRuns.begin() ? 0 : std::prev(at)->second;
}

C3Point CBooleanTape::Start(size_t i) const
{
    const Odd* odd = FindOdd(i);
    return C3Point(m_items[i].a.x, m_items[i].a.y, odd ? odd->az : 0.0);
}

C3Point CBooleanTape::End(size_t i) const
{
    const Odd* odd = FindOdd(i);
    return C3Point(m_items[i].b.x, m_items[i].b.y, odd ? odd->bz : 0.0);
}

void CBooleanTape::OperandItems(size_t i, size_t& from, size_t& to) const
{
    from = to = 0;
    if (i >= m_operands.size() || m_operands[i].pathCount == 0)
        return;
    const Operand& op = m_operands[i];
    from = m_paths[op.firstPath].first;
    const Path& last = m_paths[op.firstPath + op.pathCount - 1];
    to = last.first + last.count;
}

void CBooleanTape::EndOperand(int64_t id)
{
    Operand op;
    op.id = id;
    op.firstPath = m_nOperandStart;
    op.pathCount = m_paths.size() - m_nOperandStart;
    op.firstItem = m_nOperandItem;
    m_operands.push_back(op);
    m_nOperandStart = m_paths.size();
    m_nOperandItem = m_items.size();
}

void CBooleanTape::Measure(double area, double reach)
{
    if (m_operands.empty())
        return;
    m_operands.back().measured = true;
    m_operands.back().area = area;
    m_operands.back().reach = reach;
}

bool CBooleanTape::RingArea(size_t i, double& area) const
{
    if (i >= m_operands.size() || m_operands[i].pathCount != 1)
        return false;
    const Path& path = m_paths[m_operands[i].firstPath];
    if (path.count == 0 || path.curved)
        return false;
    // About the ring's first point, so that the products stay of the ring's own size wherever it lies.
    const XY o = m_items[path.first].a;
    double twice = 0.0;
    for (size_t j = path.first; j < path.first + path.count; ++j)
    {
        const XY& a = m_items[j].a;
        const XY& b = m_items[j].b;
        twice += (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
    }
    area = std::fabs(twice) / 2.0;
    return std::isfinite(area);
}

// ---------------------------------------------------------------------------------------------------------
// The result held back

long CHeldResult::Move(const C3Point& v)
{
    for (Segment& e : m_segments)
        e.ax += v.x, e.ay += v.y, e.bx += v.x, e.by += v.y;
    if (v.z != 0.0)
    {
        // Every segment's ends leave the plane (or move along the normal): each listed.
        std::vector<Heights> heights;
        size_t h = 0;
        for (size_t i = 0; i < m_lines.size(); ++i)
        {
            if (!m_lines[i])
                continue;
            double az = 0.0, bz = 0.0;
            if (h < m_heights.size() && m_heights[h].index == i)
                az = m_heights[h].az, bz = m_heights[h].bz, ++h;
            heights.push_back({i, az + v.z, bz + v.z});
        }
        m_heights.swap(heights);
    }
    for (CCurve* c : m_curves)
        if (c)
            if (const long rc = c->Move(v); rc != RC_SUCCESS)
                return rc;
    return RC_SUCCESS;
}

long CHeldResult::Scale(double k)
{
    for (Segment& e : m_segments)
        e.ax *= k, e.ay *= k, e.bx *= k, e.by *= k;
    for (Heights& h : m_heights)
        h.az *= k, h.bz *= k;
    CAffine scale;
    scale.SetScale(k);
    for (CCurve* c : m_curves)
        if (c)
            if (const long rc = c->Transform(scale); rc != RC_SUCCESS)
                return rc;
    return RC_SUCCESS;
}

namespace
{
template <class T> void TakeSpare(std::vector<T>& v, std::vector<T>& spare)
{
    v.swap(spare);
    v.clear();
}

template <class T> void GiveSpare(std::vector<T>& v, std::vector<T>& spare)
{
    v.clear();
    if (v.capacity() <= kKeptSegments && v.capacity() > spare.capacity())
        v.swap(spare);
}
} // namespace

CHeldResult::CHeldResult()
{
    TakeSpare(m_curves, t_spareCurves);
    TakeSpare(m_ids, t_spareIds);
    TakeSpare(m_segments, t_spareSegments);
    TakeSpare(m_lines, t_spareLines);
}

CHeldResult::~CHeldResult()
{
    for (CCurve* c : m_curves)
        delete c;
    GiveSpare(m_curves, t_spareCurves);
    GiveSpare(m_ids, t_spareIds);
    GiveSpare(m_segments, t_spareSegments);
    GiveSpare(m_lines, t_spareLines);
}

long CHeldResult::NewShape()
{
    m_shapes.emplace_back();
    return RC_SUCCESS;
}

long CHeldResult::NewPath(int flag)
{
    if (m_shapes.empty())
        m_shapes.emplace_back();
    m_shapes.back().paths.emplace_back();
    m_shapes.back().paths.back().flag = flag;
    m_shapes.back().paths.back().first = m_curves.size();
    return RC_SUCCESS;
}

long CHeldResult::AcceptSegment(const C3Point& a, const C3Point& b, int64_t id)
{
    if (m_shapes.empty() || m_shapes.back().paths.empty())
        return RC_FAILURE;
    if (a.z != 0.0 || b.z != 0.0)
        m_heights.push_back({m_segments.size(), a.z, b.z});
    m_curves.push_back(nullptr);
    ++m_shapes.back().paths.back().count;
    m_ids.push_back(id);
    m_segments.push_back({a.x, a.y, b.x, b.y});
    m_lines.push_back(1);
    return RC_SUCCESS;
}

long CHeldResult::AcceptCurve(CCurve* curve, int64_t id)
{
    if (m_shapes.empty() || m_shapes.back().paths.empty())
    {
        delete curve;
        return RC_FAILURE;
    }
    if (curve && &typeid(*curve) == &typeid(CLine))
    {
        // A segment is held by its ends and made again as it is handed on.
        const std::unique_ptr<CCurve> written(curve);
        const CLine* segment = static_cast<const CLine*>(curve);
        return AcceptSegment(segment->StartPoint(), segment->EndPoint(), id);
    }
    try
    {
        m_curves.push_back(curve);
    }
    catch (...)
    {
        delete curve;
        throw;
    }
    ++m_shapes.back().paths.back().count;
    m_ids.push_back(id);
    C3Point a, b;
    if (!curve || curve->GetStartPoint(a) != RC_SUCCESS || curve->GetEndPoint(b) != RC_SUCCESS)
        m_bEndless = true;
    m_segments.push_back({a.x, a.y, b.x, b.y});
    m_lines.push_back(0);
    return RC_SUCCESS;
}

long CHeldResult::WrapUpShape(int64_t id, int a, int b)
{
    if (m_shapes.empty())
        return RC_FAILURE;
    m_shapes.back().id = id;
    m_shapes.back().a = a;
    m_shapes.back().b = b;
    m_shapes.back().wrapped = true;
    return RC_SUCCESS;
}

long CHeldResult::Forward(CStorage* sink)
{
    if (!sink)
        return m_shapes.empty() ? RC_SUCCESS : RC_BAD_INPUT;
    size_t nextHeight = 0;
    for (HeldShape& s : m_shapes)
    {
        long rc = sink->NewShape();
        if (rc != RC_SUCCESS)
            return rc;
        for (HeldPath& p : s.paths)
        {
            if ((rc = sink->NewPath(p.flag)) != RC_SUCCESS)
                return rc;
            // Each curve is handed on once the next is made: a sink reading a segment's points right after
            // they were written would wait on their stores, which do not match its reads.
            CCurve* pending = nullptr;
            int64_t pendingId = 0;
            for (size_t i = p.first; i < p.first + p.count; ++i)
            {
                CCurve* c = m_curves[i];
                m_curves[i] = nullptr;
                if (m_lines[i])
                {
                    const Segment& e = m_segments[i];
                    double az = 0.0, bz = 0.0;
                    if (nextHeight < m_heights.size() && m_heights[nextHeight].index == i)
                        az = m_heights[nextHeight].az, bz = m_heights[nextHeight].bz, ++nextHeight;
                    c = new (std::nothrow) CLine(C3Point(e.ax, e.ay, az), C3Point(e.bx, e.by, bz));
                    if (!c)
                    {
                        delete pending;
                        return RC_NO_MEMORY;
                    }
                }
                if (pending && (rc = sink->AcceptCurve(pending, pendingId)) != RC_SUCCESS)
                {
                    delete c;
                    return rc;
                }
                pending = c;
                pendingId = m_ids[i];
            }
            if (pending && (rc = sink->AcceptCurve(pending, pendingId)) != RC_SUCCESS)
                return rc;
            if ((rc = sink->WrapUpPath()) != RC_SUCCESS)
                return rc;
        }
        if (s.wrapped && (rc = sink->WrapUpShape(s.id, s.a, s.b)) != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

// ---------------------------------------------------------------------------------------------------------
// The check

namespace
{
struct End
{
    C3Point start, end;
};

bool Ends(const CCurve* c, End& e)
{
    if (&typeid(*c) == &typeid(CLine))
    {
        const CLine* line = static_cast<const CLine*>(c);
        e.start = line->StartPoint();
        e.end = line->EndPoint();
        return true;
    }
    return c->GetStartPoint(e.start) == RC_SUCCESS && c->GetEndPoint(e.end) == RC_SUCCESS;
}

// Whether every end of a curve is the start of another within reach, each start used once: the written
// boundary is made of closed loops. partner (when given) receives, for each end, the place of the start it
// meets.
bool Closed(const std::vector<End>& ends, const C3Point& origin, double reach,
            std::vector<size_t>* partner = nullptr)
{
    const double cell = reach > 0.0 ? 2.0 * reach : 1.0;
    // Cells counted within +-2^62 (NaN as 0): ends farther out share the outermost cells, where their
    // distances are still compared in full, and no cell number leaves the integers.
    auto cellOf = [&](double d)
    {
        const double q = std::floor(d / cell);
        constexpr double kEdge = 4611686018427387904.0; // 2^62
        if (q >= kEdge)
            return INT64_C(1) << 62;
        if (q <= -kEdge)
            return -(INT64_C(1) << 62);
        return q == q ? static_cast<int64_t>(q) : INT64_C(0);
    };
    auto key = [&](double x, double y)
    {
        const int64_t ix = cellOf(x - origin.x), iy = cellOf(y - origin.y);
        return (static_cast<uint64_t>(ix) * 0x9E3779B97F4A7C15ULL) ^ static_cast<uint64_t>(iy);
    };
    std::unordered_multimap<uint64_t, size_t> starts;
    starts.reserve(ends.size());
    for (size_t i = 0; i < ends.size(); ++i)
        starts.emplace(key(ends[i].start.x, ends[i].start.y), i);
    std::vector<char> used(ends.size(), 0), met(ends.size(), 0);
    if (partner)
        partner->assign(ends.size(), 0);
    auto take = [&](size_t n, size_t start)
    {
        used[start] = met[n] = 1;
        if (partner)
            (*partner)[n] = start;
    };
    // Ends that meet a start exactly first, as written pieces share their ends: several pieces may end and
    // start at one point, and an end that only comes near must not take a start another meets exactly.
    for (size_t n = 0; n < ends.size(); ++n)
    {
        const C3Point& e = ends[n].end;
        const auto range = starts.equal_range(key(e.x, e.y));
        for (auto it = range.first; it != range.second; ++it)
            if (!used[it->second] && ends[it->second].start.x == e.x && ends[it->second].start.y == e.y)
            {
                take(n, it->second);
                break;
            }
    }
    // Then each end left meets the nearest start left within reach (the larger of the two distances).
    for (size_t n = 0; n < ends.size(); ++n)
    {
        if (met[n])
            continue;
        const C3Point& e = ends[n].end;
        size_t best = 0;
        double nearest = HUGE_VAL;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
            {
                const auto range = starts.equal_range(key(e.x + dx * cell / 2.0, e.y + dy * cell / 2.0));
                for (auto it = range.first; it != range.second; ++it)
                {
                    const C3Point& s = ends[it->second].start;
                    const double d = std::max(std::fabs(s.x - e.x), std::fabs(s.y - e.y));
                    if (!used[it->second] && d <= reach && d < nearest)
                        nearest = d, best = it->second;
                }
            }
        if (!(nearest <= reach))
            return false;
        take(n, best);
    }
    return true;
}

using Edge = CHeldResult::Segment;

inline double Ax(const Edge& e)
{
    return e.ax;
}
inline double Ay(const Edge& e)
{
    return e.ay;
}
inline double Bx(const Edge& e)
{
    return e.bx;
}
inline double By(const Edge& e)
{
    return e.by;
}
inline double Ax(const CBooleanTape::Item& e)
{
    return e.a.x;
}
inline double Ay(const CBooleanTape::Item& e)
{
    return e.a.y;
}
inline double Bx(const CBooleanTape::Item& e)
{
    return e.b.x;
}
inline double By(const CBooleanTape::Item& e)
{
    return e.b.y;
}

// Edges in runs of kBlock with the box of each run, so that a probe passes over the runs it cannot meet.
constexpr size_t kBlock = CBooleanTape::kRun;

using Block = CBooleanTape::Box;

// The check's arrays, kept by the thread from one result to the next (as the tape's), so that a check of a
// small result allocates nothing.
struct Scratch
{
    std::vector<Edge> edges, chords;
    std::vector<End> joints;
    std::vector<Block> blocks;
    std::vector<size_t> chordStart;
    struct Range
    {
        size_t from, to, block;
    };
    std::vector<Range> ranges;
};

// Appends the boxes of the runs of n edges to blocks.
template <class E> void Boxes(const E* edges, size_t n, std::vector<Block>& blocks)
{
    for (size_t i = 0; i < n; i += kBlock)
    {
        Block b{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (size_t j = i; j < std::min(n, i + kBlock); ++j)
        {
            const E& e = edges[j];
            b.x0 = std::min({b.x0, Ax(e), Bx(e)});
            b.x1 = std::max({b.x1, Ax(e), Bx(e)});
            b.y0 = std::min({b.y0, Ay(e), By(e)});
            b.y1 = std::max({b.y1, Ay(e), By(e)});
        }
        blocks.push_back(b);
    }
}

// Crossing parity of a ray towards +x from (x, y) over n edges (towards -x where left), and whether any of
// them passes within clear of the point.
template <class E>
void Probe(const E* edges, size_t n, const Block* blocks, double x, double y, double clear, bool& inside,
           bool& near, bool left = false)
{
    const double clear2 = clear * clear;
    for (size_t i = 0; i < n; i += kBlock)
    {
        const size_t end = std::min(n, i + kBlock);
        const Block& b = blocks[i / kBlock];
        const bool crossable = b.y0 <= y && y <= b.y1 && (left ? b.x0 < x : b.x1 > x);
        const bool reachable =
            !near && b.x0 - clear <= x && x <= b.x1 + clear && b.y0 - clear <= y && y <= b.y1 + clear;
        if (!crossable && !reachable)
            continue;
        for (size_t k = i; k < end; ++k)
        {
            const E& e = edges[k];
            const double ax = Ax(e), ay = Ay(e), bx = Bx(e), by = By(e);
            // Most edges span neither the point's height nor its band: they neither cross nor come near.
            if (std::max(ay, by) < y - clear || std::min(ay, by) > y + clear)
                continue;
            // The edge crosses the ray where it spans y and passes to the right of the point (to the left for
            // a ray towards -x): the sign of the point's side of it against the edge's direction, without a
            // division.
            if (crossable && (ay > y) != (by > y))
            {
                const double side = (bx - ax) * (y - ay) - (x - ax) * (by - ay);
                if ((by > ay) != left ? side > 0.0 : side < 0.0)
                    inside = !inside;
            }
            if (reachable && !near && std::min(ax, bx) - clear <= x && x <= std::max(ax, bx) + clear &&
                std::min(ay, by) - clear <= y && y <= std::max(ay, by) + clear)
            {
                const double dx = bx - ax, dy = by - ay;
                const double len2 = dx * dx + dy * dy;
                double t = len2 > 0.0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0.0;
                t = std::max(0.0, std::min(1.0, t));
                const double px = x - ax - t * dx, py = y - ay - t * dy;
                near = px * px + py * py <= clear2;
            }
        }
    }
}

// A bound on how far an elliptical arc's points reach from its centre, or 0 for other curves and arcs that
// do not lie flat.
double ArcReach(const CCurve* c)
{
    const CEllipArc* arc = c->Type() == TYPE_ELLIPSE ? dynamic_cast<const CEllipArc*>(c) : nullptr;
    if (!arc || arc->MajorAxis().z != 0.0 || arc->MinorAxis().z != 0.0)
        return 0.0;
    // |M cos t + m sin t| <= sqrt(|M|^2 + |m|^2) whether or not the axes are perpendicular.
    const double reach = std::sqrt(arc->MajorAxis() * arc->MajorAxis() + arc->MinorAxis() * arc->MinorAxis());
    return std::isfinite(reach) ? reach : 0.0;
}

// The most chords one curve of another kind is probed as; a curve that needs more is not probed.
constexpr size_t kMostChords = 2048;

// Appends the chords of a flat curve other than a segment or an elliptical arc: its domain cut at its
// breaks (a polyline's corners, a spline's knots), each span in 8 where there are few, and each chord halved
// until the curve at a quarter, half and three quarters of it lies within dev / 2 of it. Sampled, not
// bounded: a wiggle between the samples can stray further; false for a curve that does not lie flat or needs
// too many chords.
bool FlattenSampled(const CCurve* c, double dev, std::vector<Edge>& out)
{
    const double s = c->Start(), e = c->End();
    if (!(s < e) || !std::isfinite(s) || !std::isfinite(e))
        return false;
    std::vector<double> cuts;
    CRealArray* breaks = nullptr;
    if (c->Breaks(0, breaks) == RC_SUCCESS && breaks)
    {
        for (int i = 0; i < breaks->Size() && cuts.size() <= kMostChords; ++i)
            if ((*breaks)[i] > s && (*breaks)[i] < e)
                cuts.push_back((*breaks)[i]);
    }
    delete breaks;
    if (cuts.size() >= kMostChords)
        return false;
    // A curve of few breaks (a spline of few spans) is cut in 8 between them before it is halved, so that a
    // bend between two samples is not missed; many breaks (a polyline's corners) are cuts enough.
    const int parts = cuts.size() <= 32 ? 8 : 1;
    cuts.push_back(s);
    cuts.push_back(e);
    std::sort(cuts.begin(), cuts.end());
    auto at = [&](double t, C3Point& p) { return c->Evaluate(t, p) == RC_SUCCESS && p.z == 0.0; };
    struct Span
    {
        double t0, t1;
        C3Point p0, p1;
        int depth;
    };
    std::vector<Span> stack;
    const size_t first = out.size();
    for (size_t i = 0; i + 1 < cuts.size(); ++i)
    {
        if (!(cuts[i] < cuts[i + 1]))
            continue;
        C3Point from;
        if (!at(cuts[i], from))
            return false;
        // Spans in parts, pushed last first so that chords come out in order.
        C3Point points[9];
        points[0] = from;
        for (int k = 1; k <= parts; ++k)
            if (!at(cuts[i] + (cuts[i + 1] - cuts[i]) * k / parts, points[k]))
                return false;
        for (int k = parts; k >= 1; --k)
            stack.push_back({cuts[i] + (cuts[i + 1] - cuts[i]) * (k - 1) / parts,
                             cuts[i] + (cuts[i + 1] - cuts[i]) * k / parts, points[k - 1], points[k], 0});
        while (!stack.empty())
        {
            const Span span = stack.back();
            stack.pop_back();
            const double dx = span.p1.x - span.p0.x, dy = span.p1.y - span.p0.y;
            const double len2 = dx * dx + dy * dy;
            bool within = true;
            C3Point mid;
            for (double f : {0.5, 0.25, 0.75})
            {
                C3Point q;
                if (!at(span.t0 + (span.t1 - span.t0) * f, q))
                    return false;
                if (f == 0.5)
                    mid = q;
                const double qx = q.x - span.p0.x, qy = q.y - span.p0.y;
                double t = len2 > 0.0 ? (qx * dx + qy * dy) / len2 : 0.0;
                t = std::max(0.0, std::min(1.0, t));
                const double px = qx - t * dx, py = qy - t * dy;
                within = within && px * px + py * py <= dev * dev / 4.0;
            }
            if (within || span.depth >= 16)
            {
                out.push_back({span.p0.x, span.p0.y, span.p1.x, span.p1.y});
                if (out.size() - first > kMostChords)
                    return false;
                continue;
            }
            const double tm = (span.t0 + span.t1) / 2.0;
            stack.push_back({tm, span.t1, mid, span.p1, span.depth + 1});
            stack.push_back({span.t0, tm, span.p0, mid, span.depth + 1});
        }
    }
    return out.size() > first;
}

// Appends the chords of a segment or a flat elliptical arc, no point of which lies farther than dev from
// them (a chord of parameter step h strays at most reach h^2 / 8), or of another flat curve, sampled
// (FlattenSampled); false for a curve that cannot be probed.
bool Flatten(const CCurve* c, double dev, std::vector<Edge>& out)
{
    End e;
    if (&typeid(*c) == &typeid(CLine))
    {
        if (!Ends(c, e))
            return false;
        out.push_back({e.start.x, e.start.y, e.end.x, e.end.y});
        return true;
    }
    const double reach = ArcReach(c);
    if (!(reach > 0.0) && c->Type() != TYPE_ELLIPSE && dev > 0.0)
        return FlattenSampled(c, dev, out);
    if (!(reach > 0.0) || !(dev > 0.0) || !Ends(c, e))
        return false;
    const double s = c->Start(), span = c->End() - s;
    // An arc of more than one turn is refused by the engine; the tape holds it as given.
    if (!(span > 0.0) || !(span <= CEllipArc::kPeriod))
        return false;
    const double pieces = std::ceil(span / std::sqrt(8.0 * dev / reach));
    if (!(pieces <= 4096.0))
        return false;
    const int n = std::max(1, static_cast<int>(pieces));
    C3Point from = e.start;
    for (int k = 1; k <= n; ++k)
    {
        C3Point to = e.end;
        if (k < n && c->Evaluate(s + span * k / n, to) != RC_SUCCESS)
            return false;
        out.push_back({from.x, from.y, to.x, to.y});
        from = to;
    }
    return true;
}
} // namespace

namespace
{
// Where a curve of the tape reaches: its ends and, for a flat elliptical arc, its whole ellipse; for
// another curve, 65 points along it. False for a curve that gives none.
bool Reach(const CBooleanTape::Item& item, const CCurve* curve, double& x0, double& y0, double& x1,
           double& y1)
{
    auto take = [&](const C3Point& p, double grow)
    {
        x0 = std::min(x0, p.x - grow), y0 = std::min(y0, p.y - grow);
        x1 = std::max(x1, p.x + grow), y1 = std::max(y1, p.y + grow);
    };
    take(C3Point(item.a.x, item.a.y, 0.0), 0.0);
    take(C3Point(item.b.x, item.b.y, 0.0), 0.0);
    if (!curve)
        return true;
    if (const double grow = ArcReach(curve))
    {
        take(static_cast<const CEllipArc*>(curve)->Center(), grow);
        return true;
    }
    if (curve->Type() == TYPE_ELLIPSE)
        return false;
    const double s = curve->Start(), e = curve->End();
    if (!(s < e) || !std::isfinite(e - s))
        return false;
    constexpr int kSamples = 64;
    for (int k = 0; k <= kSamples; ++k)
    {
        C3Point p;
        if (curve->Evaluate(s + (e - s) * k / kSamples, p) != RC_SUCCESS)
            return false;
        take(p, 0.0);
    }
    return true;
}

// Appends the chords of operand k's paths (its segments as they are, other curves flattened within dev),
// each path's chords chained end to start and its last ended at its first start: the ends of curves read
// one after another meet within rounding, and a ray through such a gap would pass between them.
bool PathChords(const CBooleanTape& tape, size_t k, double dev, std::vector<CHeldResult::Segment>& chords)
{
    const CBooleanTape::Operand& op = tape.Operands()[k];
    for (size_t i = op.firstPath; i < op.firstPath + op.pathCount; ++i)
    {
        const CBooleanTape::Path& path = tape.Paths()[i];
        const size_t first = chords.size();
        for (size_t j = path.first; j < path.first + path.count; ++j)
        {
            const CBooleanTape::Item& item = tape.Items()[j];
            if (const CCurve* curve = tape.Curve(item))
            {
                if (!Flatten(curve, dev, chords))
                    return false;
            }
            else
                chords.push_back({item.a.x, item.a.y, item.b.x, item.b.y});
        }
        for (size_t j = first + 1; j < chords.size(); ++j)
            chords[j].ax = chords[j - 1].bx, chords[j].ay = chords[j - 1].by;
        if (chords.size() > first)
            chords.back().bx = chords[first].ax, chords.back().by = chords[first].ay;
    }
    return true;
}

// The chords of every operand of the tape, side by side (chordStart: where each begins, and the end), no
// farther than dev from their curves (1e-4 of the operands' extent, at least clear); false when a curve
// cannot be probed.
bool ChordsOfOperands(const CBooleanTape& tape, double clear, double& dev,
                      std::vector<CHeldResult::Segment>& chords, std::vector<size_t>& chordStart)
{
    const auto& operands = tape.Operands();
    chords.clear();
    chordStart.assign(operands.size() + 1, 0);
    double bx0 = HUGE_VAL, by0 = HUGE_VAL, bx1 = -HUGE_VAL, by1 = -HUGE_VAL;
    for (const CBooleanTape::Item& item : tape.Items())
        if (!Reach(item, tape.Curve(item), bx0, by0, bx1, by1))
            return false;
    dev = std::max(clear, 1e-4 * std::max(bx1 - bx0, by1 - by0));
    if (!std::isfinite(dev))
        return false;
    for (size_t k = 0; k < operands.size(); ++k)
    {
        chordStart[k] = chords.size();
        if (!PathChords(tape, k, dev, chords))
            return false;
    }
    chordStart[operands.size()] = chords.size();
    return true;
}
} // namespace

namespace
{
// The most chords one curve is flattened into: a curve that needs more at the stray asked for is flattened
// at a larger one, which the check's band then counts.
constexpr size_t kCurveChords = size_t(1) << 16;

// Appends to the sweep the points along a curve from its start to its end, moved by -origin, in x and y; no
// chord strays from the curve by more than dev. Elliptical arcs are bounded (a chord of parameter step h
// strays at most reach h^2 / 8); other curves are cut at their breaks (knots, corners), each span in 8 and
// each piece halved until the curve at a quarter, half and three quarters of it lies within dev / 2 of its
// chord. used receives the stray reached, length the chords' length, final the last point; false for a
// curve that cannot be evaluated.
bool FlattenInto(const CCurve* c, const CHeldResult::Segment& ends, double dev, const C3Point& origin,
                 CWindingSweep& sweep, double& used, double& length, C3Point& final)
{
    used = dev;
    length = 0.0;
    const double s = c->Start(), e = c->End();
    if (!(s <= e) || !std::isfinite(s) || !std::isfinite(e) || !(dev > 0.0) || !std::isfinite(dev))
        return false;
    CWindingSweep::Point last{HUGE_VAL, HUGE_VAL};
    const size_t mark = sweep.PointCount();
    // The chords begin and end at the curve's ends as they were taken (ends) where its evaluation there
    // comes within the stray of them: the next curve or piece goes on from that point, and a point a few
    // units of rounding away (a curve moved after its ends were taken) would leave a gap of that width
    // between them, which the sweep reads as a strip wound wrongly across the whole region.
    auto evaluate = [&](double t, C3Point& p)
    {
        if (c->Evaluate(t, p) != RC_SUCCESS)
            return false;
        if (t == s || t == e)
        {
            const double qx = t == s ? ends.ax : ends.bx, qy = t == s ? ends.ay : ends.by;
            if (std::fabs(qx - p.x) <= dev && std::fabs(qy - p.y) <= dev)
                p.x = qx, p.y = qy;
        }
        return true;
    };
    auto push = [&](const C3Point& p)
    {
        const CWindingSweep::Point q{p.x - origin.x, p.y - origin.y};
        if (last.x != HUGE_VAL)
            length += std::sqrt((q.x - last.x) * (q.x - last.x) + (q.y - last.y) * (q.y - last.y));
        sweep.Push(q.x, q.y);
        last = q;
        final = p;
    };
    const double reach = ArcReach(c);
    if (reach > 0.0)
    {
        const double span = e - s;
        double pieces = std::ceil(span / std::sqrt(8.0 * dev / reach));
        if (!(pieces <= static_cast<double>(kCurveChords)))
        {
            pieces = static_cast<double>(kCurveChords);
            const double h = span / pieces;
            used = std::max(dev, reach * h * h / 8.0);
        }
        const int n = std::max(1, static_cast<int>(pieces));
        // The points between the ends turned on from one to the next (a rotation of cosine and sine),
        // taken afresh every 256 steps so that rounding does not build up.
        const CEllipArc* arc = static_cast<const CEllipArc*>(c);
        const C3Point centre = arc->Center(), major = arc->MajorAxis(), minor = arc->MinorAxis();
        const double h = span / n, ch = std::cos(h), sh = std::sin(h);
        double cs = 1.0, sn = 0.0;
        for (int k = 0; k <= n; ++k)
        {
            C3Point p;
            if (k == 0 || k == n)
            {
                if (!evaluate(k == n ? e : s, p))
                    return false;
            }
            else
            {
                if (k % 256 == 1)
                    cs = std::cos(s + h * k), sn = std::sin(s + h * k);
                else
                {
                    const double next = cs * ch - sn * sh;
                    sn = sn * ch + cs * sh;
                    cs = next;
                }
                p = centre + major * cs + minor * sn;
            }
            push(p);
        }
        return true;
    }
    if (c->Type() == TYPE_ELLIPSE && !dynamic_cast<const CEllipArc*>(c))
        return false;
    std::vector<double> cuts;
    CRealArray* breaks = nullptr;
    if (c->Breaks(0, breaks) == RC_SUCCESS && breaks)
    {
        for (int i = 0; i < breaks->Size(); ++i)
            if ((*breaks)[i] > s && (*breaks)[i] < e)
                cuts.push_back((*breaks)[i]);
    }
    delete breaks;
    cuts.push_back(s);
    cuts.push_back(e);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    auto at = [&](double t, C3Point& p)
    { return evaluate(t, p) && std::isfinite(p.x) && std::isfinite(p.y); };
    // How far the point q strays from the chord p0 p1, squared.
    auto stray2 = [](const C3Point& p0, const C3Point& p1, const C3Point& q)
    {
        const double dx = p1.x - p0.x, dy = p1.y - p0.y, qx = q.x - p0.x, qy = q.y - p0.y;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0.0 ? (qx * dx + qy * dy) / len2 : 0.0;
        t = std::max(0.0, std::min(1.0, t));
        const double px = qx - t * dx, py = qy - t * dy;
        return px * px + py * py;
    };
    // Each span between breaks: its bend (|C''|, from second differences of 9 points, grown by their change
    // to reach its ends, and by half again) sets how many equal chords keep within the stray (a chord of
    // parameter step h strays at most |C''| h^2 / 8); every chord is then tested at its middle, and one
    // that strays further is halved until it does not (a span's bend can hide between the 9 points).
    struct Span
    {
        double t0, t1;
        C3Point p0, p1;
        int depth;
    };
    std::vector<Span> stack;
    std::vector<double> bends;
    bends.reserve(cuts.size());
    for (size_t i = 0; i + 1 < cuts.size(); ++i)
    {
        C3Point q[9];
        const double a = cuts[i], b = cuts[i + 1], h = (b - a) / 8.0;
        for (int k = 0; k <= 8; ++k)
            if (!at(k == 8 ? b : a + h * k, q[k]))
                return false;
        double most = 0.0, change = 0.0, before = -1.0;
        for (int k = 1; k < 8; ++k)
        {
            const double dx = q[k - 1].x - 2.0 * q[k].x + q[k + 1].x,
                         dy = q[k - 1].y - 2.0 * q[k].y + q[k + 1].y;
            const double d2 = std::hypot(dx, dy) / (h * h);
            most = std::max(most, d2);
            if (before >= 0.0)
                change = std::max(change, std::fabs(d2 - before));
            before = d2;
        }
        bends.push_back(1.5 * (most + change));
    }
    for (double stray = dev;; stray *= 4.0)
    {
        used = stray;
        length = 0.0;
        last = {HUGE_VAL, HUGE_VAL};
        size_t chords = 0;
        bool full = false;
        C3Point from;
        if (!at(cuts.front(), from))
            return false;
        push(from);
        for (size_t i = 0; i + 1 < cuts.size() && !full; ++i)
        {
            const double a = cuts[i], b = cuts[i + 1];
            const double want = (b - a) * std::sqrt(bends[i] / (8.0 * stray));
            if (!(want <= static_cast<double>(kCurveChords)) ||
                chords + static_cast<size_t>(want) > kCurveChords)
            {
                full = true;
                break;
            }
            const int n = std::max(1, static_cast<int>(std::ceil(want)));
            C3Point p0 = from;
            for (int k = 1; k <= n; ++k)
            {
                C3Point p1;
                const double t0 = a + (b - a) * (k - 1) / n, t1 = k == n ? b : a + (b - a) * k / n;
                if (!at(t1, p1))
                    return false;
                stack.clear();
                stack.push_back({t0, t1, p0, p1, 0});
                while (!stack.empty())
                {
                    const Span span = stack.back();
                    stack.pop_back();
                    const double tm = (span.t0 + span.t1) / 2.0;
                    C3Point mid;
                    if (!at(tm, mid))
                        return false;
                    if (stray2(span.p0, span.p1, mid) <= stray * stray / 4.0 || span.depth >= 24 ||
                        !(span.t0 < tm && tm < span.t1))
                    {
                        push(span.p1);
                        if (++chords > kCurveChords)
                        {
                            full = true;
                            break;
                        }
                        continue;
                    }
                    stack.push_back({tm, span.t1, mid, span.p1, span.depth + 1});
                    stack.push_back({span.t0, tm, span.p0, mid, span.depth + 1});
                }
                if (full)
                    break;
                p0 = p1;
            }
            from = p0;
        }
        if (!full)
            return true;
        sweep.Truncate(mark);
    }
}
} // namespace

void CPieceTally::Move(const C3Point& v)
{
    for (Sample& s : samples)
        s.x += v.x, s.y += v.y;
    origin = origin + v;
}

void CPieceTally::Scale(double k)
{
    for (Sample& s : samples)
        s.x *= k, s.y *= k;
    origin = origin * k;
    for (auto& operand : area)
        for (double& a : operand)
            a *= k * k;
    reach *= k;
}

namespace
{
// The runs of a set of edges by band of height, so that a ray along +x at y looks only at the runs listed
// in y's band (each run listed in every band its box, grown by clear, reaches): a piece's side is tested
// against a boundary of many rings without passing over every run of it.
struct Bands
{
    double y0 = 0.0, height = 0.0;
    size_t count = 0;
    std::vector<uint32_t> start, runs;

    size_t Band(double y) const
    {
        if (!(height > 0.0))
            return 0;
        const double q = std::floor((y - y0) / height);
        if (!(q > 0.0))
            return 0;
        return q >= static_cast<double>(count - 1) ? count - 1 : static_cast<size_t>(q);
    }

    void Build(const Block* blocks, size_t n, double clear)
    {
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (size_t i = 0; i < n; ++i)
            lo = std::min(lo, blocks[i].y0 - clear), hi = std::max(hi, blocks[i].y1 + clear);
        y0 = lo;
        count = std::max<size_t>(1, std::min<size_t>(n, size_t(1) << 16));
        for (;;)
        {
            height = hi > lo && std::isfinite(hi - lo) ? (hi - lo) / static_cast<double>(count) : 0.0;
            if (!(height > 0.0))
                count = 1;
            size_t listed = 0;
            for (size_t i = 0; i < n; ++i)
                listed += Band(blocks[i].y1 + clear) - Band(blocks[i].y0 - clear) + 1;
            // Runs that stand tall across many bands: fewer bands.
            if (count == 1 || listed <= 8 * n + 64)
                break;
            count = std::max<size_t>(1, count / 4);
        }
        start.assign(count + 1, 0);
        for (size_t i = 0; i < n; ++i)
            for (size_t b = Band(blocks[i].y0 - clear), last = Band(blocks[i].y1 + clear); b <= last; ++b)
                ++start[b + 1];
        for (size_t b = 0; b < count; ++b)
            start[b + 1] += start[b];
        runs.assign(start[count], 0);
        std::vector<uint32_t> at(start.begin(), start.end() - 1);
        for (size_t i = 0; i < n; ++i)
            for (size_t b = Band(blocks[i].y0 - clear), last = Band(blocks[i].y1 + clear); b <= last; ++b)
                runs[at[b]++] = static_cast<uint32_t>(i);
    }
};

// Probe over the runs of y's band only.
template <class E>
void ProbeBands(const E* edges, size_t n, const Block* blocks, const Bands& bands, double x, double y,
                double clear, bool& inside, bool& near, bool left)
{
    const size_t b = bands.Band(y);
    for (uint32_t k = bands.start[b]; k < bands.start[b + 1]; ++k)
    {
        const size_t run = bands.runs[k];
        const size_t i = run * kBlock;
        Probe(edges + i, std::min(kBlock, n - i), blocks + run, x, y, clear, inside, near, left);
    }
}
} // namespace

const char* CResultCheck::Partner(double area, double reach, const CPieceTally& tally,
                                  const CBooleanTape& tape) const
{
    const auto& operands = tape.Operands();
    if (operands.size() != 2 || !operands[0].measured || !operands[1].measured || !tally.complete)
        return nullptr;
    const double step = tol + snap;
    const double a = operands[0].area, b = operands[1].area;
    const double band = 2.0 * step * (operands[0].reach + operands[1].reach + reach + tally.reach);
    using T = CPieceTally;
    const double(&f)[T::kSides] = tally.area[0];
    const double(&t)[T::kSides] = tally.area[1];
    // A stretch along both boundaries the same way bounds the union and the intersection once, from
    // whichever operand kept it (its twin is struck out).
    const double along = f[T::kAlong] + t[T::kAlong];
    const double meet = f[T::kInside] + t[T::kInside] + along;
    const double join = f[T::kOutside] + t[T::kOutside] + along;
    if (!std::isfinite(meet) || !std::isfinite(join))
        return "the pieces' areas are not finite";
    switch (operation)
    {
    case 2:
        if (!(std::fabs(area + join - (a + b)) <= band))
            return "the intersection and the union of the pieces together differ from the operands together";
        break;
    case 3:
        if (!(std::fabs(area + meet - (a + b)) <= band))
            return "the union and the intersection of the pieces together differ from the operands together";
        break;
    default:
        if (!(std::fabs(area - (a - meet)) <= band))
            return "the difference differs from the first operand less the intersection of the pieces";
        break;
    }

    // Each piece's side at its point, against the other operand as read (even-odd), where the point lies
    // clear of that operand's boundary by the probes' clearance (and the chords' stray).
    size_t counts[2] = {0, 0};
    for (const T::Sample& sample : tally.samples)
        if ((sample.side == T::kOutside || sample.side == T::kInside) && sample.operand <= 1)
            ++counts[1 - sample.operand];
    if (counts[0] + counts[1] == 0)
        return nullptr;
    const double clear = 8.0 * step;
    thread_local Scratch t_scratch;
    Scratch& scratch = t_scratch;
    double dev = 0.0;
    const bool flat = tape.Straight();
    std::vector<size_t>& chordStart = scratch.chordStart;
    std::vector<Edge>& chords = scratch.chords;
    if (!flat && !ChordsOfOperands(tape, clear, dev, chords, chordStart))
        return nullptr;
    const double near0 = clear + dev;
    // Each operand's boundary as probed along +x: the tape's segments and the boxes of their runs made as
    // they were read, or the chords and their boxes.
    const CBooleanTape::Item* items = tape.Items().data();
    std::vector<Block>& blocks = scratch.blocks;
    blocks.clear();
    size_t from[2] = {0, 0}, to[2] = {0, 0}, firstBlock[2] = {0, 0};
    const Block* runs[2] = {nullptr, nullptr};
    for (size_t k = 0; k < 2; ++k)
    {
        firstBlock[k] = blocks.size();
        if (flat)
        {
            tape.OperandItems(k, from[k], to[k]);
            Boxes(items + from[k], to[k] - from[k], blocks);
        }
        else
        {
            from[k] = chordStart[k];
            to[k] = chordStart[k + 1];
            Boxes(chords.data() + from[k], to[k] - from[k], blocks);
        }
    }
    for (size_t k = 0; k < 2; ++k)
        runs[k] = blocks.data() + firstBlock[k];
    // A few points pass over every run; more go by bands of height, and where a band lists many runs (tall
    // teeth side by side), by bands of width over the boundary with x and y swapped (a reflection keeps the
    // count of crossings and the distances), made when first needed.
    constexpr size_t kFewPoints = 8, kManyRuns = 32;
    Bands across[2], up[2];
    std::vector<Edge> swapped[2];
    std::vector<Block> swappedRuns[2];
    // Each operand's extent, so that a ray goes towards the nearer side of it and meets fewer runs.
    double x0[2], x1[2], y0[2], y1[2];
    for (size_t k = 0; k < 2; ++k)
    {
        x0[k] = y0[k] = HUGE_VAL;
        x1[k] = y1[k] = -HUGE_VAL;
        for (size_t i = 0, m = (to[k] - from[k] + kBlock - 1) / kBlock; i < m; ++i)
        {
            const Block& b = runs[k][i];
            x0[k] = std::min(x0[k], b.x0), x1[k] = std::max(x1[k], b.x1);
            y0[k] = std::min(y0[k], b.y0), y1[k] = std::max(y1[k], b.y1);
        }
    }
    for (size_t k = 0; k < 2; ++k)
        if (counts[k] > kFewPoints)
            across[k].Build(runs[k], (to[k] - from[k] + kBlock - 1) / kBlock, near0);
    auto probe = [&](const auto* edges, size_t k, double x, double y, bool& in, bool& near)
    {
        const size_t n = to[k] - from[k];
        const bool left = x - x0[k] < x1[k] - x;
        if (counts[k] <= kFewPoints)
        {
            Probe(edges, n, runs[k], x, y, near0, in, near, left);
            return;
        }
        const size_t b = across[k].Band(y);
        if (across[k].start[b + 1] - across[k].start[b] > kManyRuns)
        {
            if (swapped[k].empty())
            {
                swapped[k].reserve(n);
                for (size_t i = 0; i < n; ++i)
                    swapped[k].push_back({Ay(edges[i]), Ax(edges[i]), By(edges[i]), Bx(edges[i])});
                Boxes(swapped[k].data(), n, swappedRuns[k]);
                up[k].Build(swappedRuns[k].data(), swappedRuns[k].size(), near0);
            }
            const size_t c = up[k].Band(x);
            if (up[k].start[c + 1] - up[k].start[c] < across[k].start[b + 1] - across[k].start[b])
            {
                ProbeBands(swapped[k].data(), n, swappedRuns[k].data(), up[k], y, x, near0, in, near,
                           y - y0[k] < y1[k] - y);
                return;
            }
        }
        ProbeBands(edges, n, runs[k], across[k], x, y, near0, in, near, left);
    };
    for (const T::Sample& sample : tally.samples)
    {
        if ((sample.side != T::kOutside && sample.side != T::kInside) || sample.operand > 1)
            continue;
        const size_t k = 1 - sample.operand;
        bool in = false, near = false;
        if (flat)
            probe(items + from[k], k, sample.x, sample.y, in, near);
        else
            probe(chords.data() + from[k], k, sample.x, sample.y, in, near);
        if (!near && in != (sample.side == T::kInside))
            return "a piece of an operand took the wrong side of the other";
    }
    return nullptr;
}

namespace
{
// The finest stray a curve is flattened at, as a share of the operands' extent: finer chords would cost more
// than the curves' own evaluation can tell apart.
constexpr double kFinestStray = 1e-9;
// Chains nearer to each other than this share of the tolerance are taken in either order by the sweep.
constexpr double kTieShare = 1.0 / 16.0;
// How far from every boundary, in tolerances, a point where the result differs from the operation may lie
// (besides the chords' stray): what the engine moves a boundary by (shared ends, joined loose ends, loops
// thinner than the tolerance dropped) stays within it.
constexpr double kNearReach = 4.0;
} // namespace

namespace
{
// The sums of the long loops over points are kept in helpers without calls: the floating registers are
// all the caller's to keep, so that a loop that may call keeps its sums in memory, each step waiting on
// the store of the last.

// The written segments from k on up to the first other curve (or end): their area about (ox, oy), when
// area is given, and their length along the axes added; answers where it stopped.
[[gnu::noinline]] size_t StraightRun(const CHeldResult::Segment* e, const unsigned char* lines, size_t k,
                                     size_t count, double ox, double oy, double* area, double& reach)
{
    double a = area ? *area : 0.0, r = reach;
    for (; k < count && lines[k]; ++k)
    {
        if (area)
        {
            const double ax = e[k].ax - ox, ay = e[k].ay - oy;
            const double bx = e[k].bx - ox, by = e[k].by - oy;
            a += ax * by - bx * ay;
        }
        r += std::fabs(e[k].bx - e[k].ax) + std::fabs(e[k].by - e[k].ay);
    }
    if (area)
        *area = a;
    reach = r;
    return k;
}

// The box of a run of up to kRingRun points of an operand's ring, as the look-up of the result's stretches
// along the rings takes them.
constexpr size_t kRingRun = 32;
struct RunBox
{
    double x0, y0, x1, y1;
};

// A ring of count segments into out, less (sx, sy): each segment's start, and its end where the next does
// not start there, then the first start again; answers the points written, and adds the ring's length
// along the axes to reach. Each run of kRingRun points written is boxed into boxes while it is at hand (up
// to (2 count + 1) / kRingRun + 1 of them), so that the look-up need not read the ring again, and nan
// is left not a number where a point is not finite.
[[gnu::noinline]] size_t RingInto(const CBooleanTape::Item* ring, size_t count, double sx, double sy,
                                  CWindingSweep::Point* out, RunBox* boxes, double& reach, double& nan)
{
    size_t n = 0, boxed = 0;
    RunBox* box = boxes;
    auto boxTo = [&](size_t to)
    {
        RunBox b{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        double z = 0.0;
        for (size_t k = boxed; k < to; ++k)
        {
            b.x0 = std::min(b.x0, out[k].x), b.y0 = std::min(b.y0, out[k].y), b.x1 = std::max(b.x1, out[k].x),
            b.y1 = std::max(b.y1, out[k].y);
            // Not a number where a coordinate is not finite.
            z += (out[k].x - out[k].x) + (out[k].y - out[k].y);
        }
        *box++ = b;
        nan += z;
        boxed = to;
    };
    // Two sums, so that neither waits on the other's additions.
    double rx = 0.0, ry = 0.0;
    for (size_t j = 0; j < count; ++j)
    {
        const CBooleanTape::Item& item = ring[j];
        const CBooleanTape::XY& on = ring[j + 1 < count ? j + 1 : 0].a;
        out[n].x = item.a.x - sx;
        out[n].y = item.a.y - sy;
        ++n;
        rx += std::fabs(item.b.x - item.a.x);
        ry += std::fabs(item.b.y - item.a.y);
        if (on.x != item.b.x || on.y != item.b.y)
        {
            out[n].x = item.b.x - sx;
            out[n].y = item.b.y - sy;
            ++n;
        }
        if (n - boxed >= kRingRun)
            boxTo(boxed + kRingRun);
    }
    out[n++] = {ring[0].a.x - sx, ring[0].a.y - sy};
    while (boxed < n)
        boxTo(std::min(n, boxed + kRingRun));
    reach += rx + ry;
    return n;
}
} // namespace

namespace
{
// The thread's kept T, its address found by one call: in a shared library the address of a thread's
// variable costs a call, which the compiler would otherwise make again at each use.
template <class T> [[gnu::noinline]] T& Kept()
{
    thread_local T t;
    return t;
}

// The points of the operands' rings as the sweep holds them, found by place: boxes of runs of 32 points
// of a ring, listed in the cells of a grid over them, so that a point of the result is looked for among
// the few runs whose boxes hold it.
class CRingPoints
{
public:
    // Forgets the boxes given.
    void Clear()
    {
        m_given.clear();
        m_givenAt.clear();
    }
    // Room for the boxes of a ring of up to points points, boxed as it is written; Given() then says which
    // ring they were and how many points it has.
    RunBox* Room(size_t points)
    {
        m_nRoom = m_given.size();
        m_given.resize(m_nRoom + points / kRun + 2);
        return m_given.data() + m_nRoom;
    }
    void Given(size_t ring, size_t points)
    {
        m_given.resize(m_nRoom + (points + kRun - 1) / kRun);
        if (m_givenAt.size() <= ring)
            m_givenAt.resize(ring + 1, SIZE_MAX);
        m_givenAt[ring] = m_nRoom;
    }
    void Dropped() { m_given.resize(m_nRoom); }
    // The box of every box given.
    void GivenBox(double& x0, double& y0, double& x1, double& y1) const
    {
        x0 = y0 = HUGE_VAL, x1 = y1 = -HUGE_VAL;
        for (const RunBox& b : m_given)
            x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1),
            y1 = std::max(y1, b.y1);
    }

    void Build(const CWindingSweep& sweep, const std::vector<size_t>& rings)
    {
        m_boxes.clear();
        m_cells.clear();
        m_start.clear();
        m_wide.clear();
        double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
        for (size_t r : rings)
        {
            const CWindingSweep::Point* p = sweep.Points(r);
            const size_t n = sweep.Count(r);
            const RunBox* given =
                r < m_givenAt.size() && m_givenAt[r] != SIZE_MAX ? m_given.data() + m_givenAt[r] : nullptr;
            for (size_t i = 0; i < n; i += kRun)
            {
                Box b{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, r, i, std::min(n, i + kRun)};
                if (given)
                {
                    const RunBox& g = given[i / kRun];
                    b.x0 = g.x0, b.y0 = g.y0, b.x1 = g.x1, b.y1 = g.y1;
                }
                else
                    for (size_t k = i; k < b.to; ++k)
                        b.x0 = std::min(b.x0, p[k].x), b.y0 = std::min(b.y0, p[k].y),
                        b.x1 = std::max(b.x1, p[k].x), b.y1 = std::max(b.y1, p[k].y);
                m_boxes.push_back(b);
                x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1),
                y1 = std::max(y1, b.y1);
            }
        }
        m_side = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(m_boxes.size()))));
        m_side = std::max<size_t>(1, std::min<size_t>(m_side, 1024));
        // A few boxes are looked through, not placed in cells.
        if (m_boxes.size() <= kFewBoxes)
        {
            m_wide.resize(m_boxes.size());
            for (uint32_t k = 0; k < m_boxes.size(); ++k)
                m_wide[k] = k;
            m_side = 1, m_x0 = HUGE_VAL, m_y0 = HUGE_VAL;
            m_start.assign(2, 0);
            return;
        }
        m_x0 = x0, m_y0 = y0;
        m_w = x1 > x0 ? (x1 - x0) / static_cast<double>(m_side) : 1.0;
        m_h = y1 > y0 ? (y1 - y0) / static_cast<double>(m_side) : 1.0;
        if (!std::isfinite(m_w) || !std::isfinite(m_h) || !(m_w > 0.0) || !(m_h > 0.0))
            m_side = 1, m_w = m_h = 1.0;
        // Boxes counted into their cells, then listed (a box over many cells is listed apart, for all).
        m_start.assign(m_side * m_side + 1, 0);
        auto span = [&](const Box& b, size_t& cx0, size_t& cy0, size_t& cx1, size_t& cy1)
        {
            cx0 = Cell(b.x0, m_x0, m_w), cx1 = Cell(b.x1, m_x0, m_w);
            cy0 = Cell(b.y0, m_y0, m_h), cy1 = Cell(b.y1, m_y0, m_h);
            return (cx1 - cx0 + 1) * (cy1 - cy0 + 1) <= 16;
        };
        for (uint32_t k = 0; k < m_boxes.size(); ++k)
        {
            size_t cx0, cy0, cx1, cy1;
            if (!span(m_boxes[k], cx0, cy0, cx1, cy1))
            {
                m_wide.push_back(k);
                continue;
            }
            for (size_t cy = cy0; cy <= cy1; ++cy)
                for (size_t cx = cx0; cx <= cx1; ++cx)
                    ++m_start[cy * m_side + cx + 1];
        }
        for (size_t c = 0; c < m_side * m_side; ++c)
            m_start[c + 1] += m_start[c];
        m_cells.assign(m_start.back(), 0);
        std::vector<uint32_t>& at = m_at;
        at.assign(m_start.begin(), m_start.end() - 1);
        for (uint32_t k = 0; k < m_boxes.size(); ++k)
        {
            size_t cx0, cy0, cx1, cy1;
            if (!span(m_boxes[k], cx0, cy0, cx1, cy1))
                continue;
            for (size_t cy = cy0; cy <= cy1; ++cy)
                for (size_t cx = cx0; cx <= cx1; ++cx)
                    m_cells[at[cy * m_side + cx]++] = k;
        }
    }

    // Hands the result's polyline (points as the sweep holds them) to the sweep: each stretch of its
    // segments that runs along an operand's ring point for point is shared with that ring, the rest swept
    // on its own. A point not found is not looked for again for a while (twice as long each time), so that
    // a result far from its operands' points (a run again on a grid) costs little more than sweeping it.
    void Run(CWindingSweep& sweep, const std::vector<CWindingSweep::Point>& rp)
    {
        const size_t m = rp.size() > 0 ? rp.size() - 1 : 0;
        bool open = false;
        size_t skip = 0, misses = 0;
        auto ownSegment = [&](size_t i)
        {
            if (!open)
            {
                sweep.Begin();
                sweep.Push(rp[i].x, rp[i].y);
                open = true;
            }
            sweep.Push(rp[i + 1].x, rp[i + 1].y);
        };
        for (size_t i = 0; i < m;)
        {
            size_t ring = 0, from = 0, count = 0;
            int sense = 0;
            if (skip == 0 && Find(sweep, rp, i, ring, from, count, sense))
            {
                if (open)
                    sweep.End(-1);
                open = false;
                sweep.Share(ring, from, count, sense);
                i += count;
                misses = 0;
                continue;
            }
            if (skip > 0)
                --skip;
            else
                skip = (size_t(1) << std::min<size_t>(++misses, 12)) - 1;
            ownSegment(i);
            ++i;
        }
        if (open)
            sweep.End(-1);
    }

private:
    static constexpr size_t kRun = kRingRun;
    static constexpr size_t kFewBoxes = 8;
    // Boxes given by the rings' writing, and where each ring's begin (SIZE_MAX for rings not given).
    std::vector<RunBox> m_given;
    std::vector<size_t> m_givenAt;
    size_t m_nRoom = 0;
    struct Box
    {
        double x0, y0, x1, y1;
        size_t ring, from, to;
    };
    std::vector<Box> m_boxes;
    std::vector<uint32_t> m_cells, m_start, m_wide, m_at;
    size_t m_side = 1;
    double m_x0 = 0.0, m_y0 = 0.0, m_w = 1.0, m_h = 1.0;

    size_t Cell(double v, double v0, double w) const
    {
        const double q = std::floor((v - v0) / w);
        if (!(q > 0.0))
            return 0;
        return q >= static_cast<double>(m_side - 1) ? m_side - 1 : static_cast<size_t>(q);
    }

    // The stretch of an operand's ring that the result's segments from i on run along: its ring, first
    // segment, how many, and which way.
    bool Find(const CWindingSweep& sweep, const std::vector<CWindingSweep::Point>& rp, size_t i, size_t& ring,
              size_t& from, size_t& count, int& sense) const
    {
        const CWindingSweep::Point& p = rp[i];
        const CWindingSweep::Point& q = rp[i + 1];
        auto look = [&](uint32_t k)
        {
            const Box& b = m_boxes[k];
            if (p.x < b.x0 || p.x > b.x1 || p.y < b.y0 || p.y > b.y1)
                return false;
            const CWindingSweep::Point* pts = sweep.Points(b.ring);
            const size_t n = sweep.Count(b.ring) - 1;
            for (size_t c = b.from; c < b.to; ++c)
            {
                if (pts[c].x != p.x || pts[c].y != p.y)
                    continue;
                const size_t at = c == n ? 0 : c;
                const size_t ahead = at + 1, behind = at == 0 ? n - 1 : at - 1;
                int way = 0;
                if (pts[ahead].x == q.x && pts[ahead].y == q.y)
                    way = 1;
                else if (pts[behind].x == q.x && pts[behind].y == q.y)
                    way = -1;
                if (way == 0)
                    continue;
                // On along the ring while the result's points follow it.
                size_t here = way > 0 ? ahead : behind, j = i + 1, taken = 1;
                while (j + 1 < rp.size() && taken < n)
                {
                    const size_t next =
                        way > 0 ? (here + 1 > n ? 1 : here + 1) : (here == 0 ? n - 1 : here - 1);
                    const size_t to = way > 0 && here == n ? 1 : next;
                    if (pts[to].x != rp[j + 1].x || pts[to].y != rp[j + 1].y)
                        break;
                    here = to;
                    ++j;
                    ++taken;
                }
                ring = b.ring;
                sense = way;
                count = taken;
                from = way > 0 ? at : (at + n - taken) % n;
                return true;
            }
            return false;
        };
        if (p.x >= m_x0 && p.y >= m_y0)
        {
            const size_t c = Cell(p.y, m_y0, m_h) * m_side + Cell(p.x, m_x0, m_w);
            for (uint32_t k = m_start[c]; k < m_start[c + 1]; ++k)
                if (look(m_cells[k]))
                    return true;
        }
        for (uint32_t k : m_wide)
            if (look(k))
                return true;
        return false;
    }
};

} // namespace

const char* CResultCheck::Run(const CHeldResult& result, const CBooleanTape& tape, double* measuredArea,
                              double* measuredReach) const
{
    const double step = tol + snap;
    const double joint = 2.0 * step;
    if (result.Endless())
        return "a written curve has no ends";
    // One walk over the written curves' ends, as the held result took them: the result's area about the
    // origin and its boundary's length along the axes, and its pieces: runs of a path's curves that follow
    // one another within the joint. A piece that does not close on itself must meet the start of another.
    Scratch& scratch = Kept<Scratch>();
    std::vector<End>& joints = scratch.joints;
    joints.clear();
    struct Piece
    {
        const CHeldResult::HeldPath* path;
        size_t from, to;
        // Where its end goes on: its own start, or the start of the piece it meets.
        double nx, ny;
    };
    std::vector<Piece>& pieces = Kept<std::vector<Piece>>();
    pieces.clear();
    std::vector<size_t> open;
    const std::vector<Edge>& segments = result.Segments();
    const std::vector<unsigned char>& lines = result.Lines();
    double area = 0.0, reach = 0.0;
    for (const auto& sh : result.Shapes())
        for (const auto& p : sh.paths)
        {
            const Edge* pe = segments.data() + p.first;
            const unsigned char* pl = lines.data() + p.first;
            for (size_t k = 0; k < p.count;)
            {
                k = StraightRun(pe, pl, k, p.count, origin.x, origin.y, measuredArea ? &area : nullptr,
                                reach);
                if (k == p.count)
                    break;
                const CCurve* c = result.Curves()[p.first + k];
                double len = 0.0, a = area;
                if (!c || (measuredArea && c->UpdateAreaIntegralAbout(origin, a) != RC_SUCCESS) ||
                    c->Length(len) != RC_SUCCESS)
                    return "a written curve has no area or length";
                area = a;
                reach += 1.5 * len;
                ++k;
            }
            for (size_t k = 0; k < p.count; ++k)
            {
                const size_t i = p.first + k;
                const Edge& e = segments[i];
                const bool follows = k > 0 && std::fabs(segments[i - 1].bx - e.ax) <= joint &&
                                     std::fabs(segments[i - 1].by - e.ay) <= joint;
                if (!follows)
                    pieces.push_back({&p, k, k + 1, 0.0, 0.0});
                else
                    pieces.back().to = k + 1;
            }
        }
    area /= 2.0;
    if (!std::isfinite(area) || !std::isfinite(reach))
        return "the result's area is not finite";
    if (measuredArea)
        *measuredArea = area;
    if (measuredReach)
        *measuredReach = reach;
    for (size_t n = 0; n < pieces.size(); ++n)
    {
        Piece& piece = pieces[n];
        const Edge& first = segments[piece.path->first + piece.from];
        const Edge& last = segments[piece.path->first + piece.to - 1];
        piece.nx = first.ax, piece.ny = first.ay;
        if (first.ax != last.bx || first.ay != last.by)
        {
            open.push_back(n);
            joints.push_back({C3Point(first.ax, first.ay, 0.0), C3Point(last.bx, last.by, 0.0)});
        }
    }
    std::vector<size_t>& partner = scratch.chordStart;
    if (!joints.empty())
    {
        if (!Closed(joints, origin, joint, &partner))
            return "an end of the written boundary meets no other";
        for (size_t j = 0; j < open.size(); ++j)
        {
            const End& to = joints[partner[j]];
            pieces[open[j]].nx = to.start.x, pieces[open[j]].ny = to.start.y;
        }
    }

    // Every boundary flattened: the operands' rings as they were read (segments as their points, other
    // curves by their own evaluation), the result's pieces each led on to the start it meets.
    const auto& operands = tape.Operands();
    // The operands' extent, where the caller did not give it: their items' ends and curves.
    double extent = span;
    if (!(extent > 0.0) && !tape.Straight())
    {
        double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
        for (const CBooleanTape::Item& item : tape.Items())
            if (!Reach(item, tape.Curve(item), x0, y0, x1, y1))
                return "a curve of the operands has no extent";
        extent = x1 >= x0 ? std::max(x1 - x0, y1 - y0) : 0.0;
    }
    const double dev = std::max(step, kFinestStray * extent);
    CWindingSweep& sweep = Kept<CWindingSweep>();
    sweep.Clear();
    double operandReach = 0.0, stray = 0.0;
    const double ox = origin.x, oy = origin.y;
    double lx = HUGE_VAL, ly = HUGE_VAL;
    auto point = [&](double x, double y)
    {
        if (x == lx && y == ly)
            return;
        sweep.Push(x - ox, y - oy);
        lx = x, ly = y;
    };
    // A ring or piece with curves lies within the chords' stray of another flattened alike, on either side.
    const double curveTie = 2.0 * dev;
    double tieReach = 0.0, polyReach = 0.0;
    // The largest stray a curve was flattened at (more than dev where it needed more chords than allowed).
    double widest = dev;
    bool curved = false;
    auto curve = [&](const CCurve* c, const Edge& ends, double& reached) -> bool
    {
        curved = true;
        double used = 0.0, length = 0.0;
        C3Point end;
        if (!FlattenInto(c, ends, dev, origin, sweep, used, length, end))
            return false;
        lx = end.x, ly = end.y;
        stray += used * length;
        widest = std::max(widest, used);
        reached += 1.5 * length;
        polyReach += 1.5 * length;
        return true;
    };
    auto end = [&](int32_t source)
    {
        const long poly = sweep.End(source, curved ? curveTie : 0.0);
        if (curved)
            tieReach += curveTie * polyReach;
        curved = false;
        polyReach = 0.0;
        return poly;
    };
    const CBooleanTape::Item* items = tape.Items().data();
    std::vector<size_t>& rings = Kept<std::vector<size_t>>();
    rings.clear();
    CRingPoints& lookup = Kept<CRingPoints>();
    lookup.Clear();
    // Whether every operand's ring is of segments, and not a number where a point of them is not finite.
    bool allRings = true;
    double ringsNan = 0.0;
    for (size_t k = 0; k < operands.size(); ++k)
        for (size_t i = operands[k].firstPath; i < operands[k].firstPath + operands[k].pathCount; ++i)
        {
            const CBooleanTape::Path& path = tape.Paths()[i];
            if (path.count == 0)
                continue;
            sweep.Begin();
            lx = ly = HUGE_VAL;
            if (!path.curved)
            {
                // A ring of segments, the common case, in one pass: each segment's start, and its end
                // where the next does not start there.
                const CBooleanTape::Item* ring = items + path.first;
                const size_t count = path.count;
                CWindingSweep::Point* out = sweep.Room(count * 2 + 1);
                const size_t n =
                    RingInto(ring, count, ox, oy, out, lookup.Room(count * 2 + 1), operandReach, ringsNan);
                sweep.Used(n);
                if (const long poly = end(static_cast<int32_t>(k)); poly >= 0)
                {
                    rings.push_back(static_cast<size_t>(poly));
                    lookup.Given(static_cast<size_t>(poly), n);
                }
                else
                    lookup.Dropped();
                continue;
            }
            allRings = false;
            for (size_t j = path.first; j < path.first + path.count; ++j)
            {
                const CBooleanTape::Item& item = items[j];
                if (const CCurve* c = tape.Curve(item))
                {
                    if (!curve(c, {item.a.x, item.a.y, item.b.x, item.b.y}, operandReach))
                        return "a curve of the operands cannot be flattened";
                    continue;
                }
                point(item.a.x, item.a.y);
                point(item.b.x, item.b.y);
                const double r = std::fabs(item.b.x - item.a.x) + std::fabs(item.b.y - item.a.y);
                operandReach += r;
                polyReach += r;
            }
            const CBooleanTape::Item& first = items[path.first];
            point(first.a.x, first.a.y);
            if (const long poly = end(static_cast<int32_t>(k)); poly >= 0)
                rings.push_back(static_cast<size_t>(poly));
        }
    // The rings' points were boxed as they were written: the measure reads only the result's for its
    // extent and for coordinates that are not finite.
    if (allRings && ringsNan == 0.0)
    {
        double x0, y0, x1, y1;
        lookup.GivenBox(x0, y0, x1, y1);
        sweep.Known(x0, y0, x1, y1);
    }
    // The result's pieces of segments are run along the operands' rings where they share their points
    // exactly (as the engine writes the stretches it does not cut): such stretches are swept once, for
    // both; the rest, and pieces with other curves, are swept on their own.
    // Where the slabs will measure, stretches are not looked for: a segment lying on another adds a gap of
    // no width, which costs the slabs less than the look-up.
    const bool few = sweep.PointCount() + 2 * segments.size() <= CWindingSweep::kSlabPoints;
    if (!few)
        lookup.Build(sweep, rings);
    double resultReach = 0.0;
    std::vector<CWindingSweep::Point>& own = Kept<std::vector<CWindingSweep::Point>>();
    for (const Piece& piece : pieces)
    {
        bool straight = true;
        for (size_t k = piece.from; k < piece.to && straight; ++k)
            straight = lines[piece.path->first + k] != 0;
        if (!straight)
        {
            sweep.Begin();
            lx = ly = HUGE_VAL;
            for (size_t k = piece.from; k < piece.to; ++k)
            {
                const size_t i = piece.path->first + k;
                if (lines[i])
                {
                    point(segments[i].ax, segments[i].ay);
                    point(segments[i].bx, segments[i].by);
                    polyReach += std::fabs(segments[i].bx - segments[i].ax) +
                                 std::fabs(segments[i].by - segments[i].ay);
                }
                else if (!curve(result.Curves()[i], segments[i], resultReach))
                    return "a written curve cannot be flattened";
            }
            point(piece.nx, piece.ny);
            end(-1);
            continue;
        }
        // Each segment's start, and its end where the next does not start there, then the start it meets.
        own.resize(2 * (piece.to - piece.from) + 1);
        size_t n = 0;
        const Edge* e = segments.data() + piece.path->first;
        for (size_t k = piece.from; k < piece.to; ++k)
        {
            own[n++] = {e[k].ax - ox, e[k].ay - oy};
            const double nx = k + 1 < piece.to ? e[k + 1].ax : piece.nx,
                         ny = k + 1 < piece.to ? e[k + 1].ay : piece.ny;
            if (nx != e[k].bx || ny != e[k].by)
                own[n++] = {e[k].bx - ox, e[k].by - oy};
        }
        own[n++] = {piece.nx - ox, piece.ny - oy};
        own.resize(n);
        if (few)
            sweep.Add(-1, own.data(), own.size());
        else
            lookup.Run(sweep, own);
    }
    if (!(extent > 0.0))
        extent = sweep.Extent();
    // The local bound: where the result differs from the operation, no point may lie farther than the
    // reach from a boundary of an operand or of the result, whatever the area of the difference.
    const double nearReach = kNearReach * step + (stray > 0.0 || tieReach > 0.0 ? 2.0 * widest : 0.0) +
                             64.0 * DBL_EPSILON * extent;
    sweep.SetReach(nearReach);
    const CWindingSweep::Measures m = sweep.Measure(operation, operands.size(), kTieShare * step);
    if (!m.finite)
        return "the result's area is not finite";
    // The band: the tolerance (and the snapping) along every boundary involved, the chords' stray along the
    // curves, and the rounding of the sweep's sums.
    const double band = 2.0 * step * (operandReach + reach) + 2.0 * stray + 2.0 * tieReach +
                        64.0 * DBL_EPSILON * extent * (operandReach + reach);
    if (!(m.mismatch <= band))
        return m.misWound > band / 2.0
                   ? "the result winds twice or backwards somewhere"
                   : "the result differs from the operands' operation by more than the band";
    if (m.far)
        return "the result differs from the operands' operation away from every boundary";
    return nullptr;
}
