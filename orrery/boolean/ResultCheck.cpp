#include "orrery/boolean/ResultCheck.h"

#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <typeinfo>
#include <unordered_map>

// ---------------------------------------------------------------------------------------------------------
// The operands as read

namespace
{
// The items' array of the thread's last tape, kept for the next (up to 1M items, 64 MiB), so that reading a
// large operand onto the tape does not fault in fresh pages at every operation.
thread_local std::vector<CBooleanTape::Item> t_spareItems;
constexpr size_t kKeptItems = size_t(1) << 20;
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

void CBooleanTape::Extend(const C3Point& a, const C3Point& b)
{
    // Runs are counted from the operand's first item, so that its items and boxes line up.
    if ((m_items.size() - m_nOperandItem) % kRun == 0)
        m_boxes.push_back({HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL});
    Box& box = m_boxes.back();
    box.x0 = std::min({box.x0, a.x, b.x});
    box.y0 = std::min({box.y0, a.y, b.y});
    box.x1 = std::max({box.x1, a.x, b.x});
    box.y1 = std::max({box.y1, a.y, b.y});
}

void CBooleanTape::AddSegment(const C3Point& a, const C3Point& b, int64_t id)
{
    Item item;
    item.a = a;
    item.b = b;
    item.id = id;
    Extend(a, b);
    m_items.push_back(item);
    if (m_paths.empty())
        return;
    Path& path = m_paths.back();
    if (path.count++ == 0)
        path.origin = a;
    const C3Point& o = path.origin;
    path.area += (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
}

void CBooleanTape::AddCurve(std::unique_ptr<CCurve> curve, int64_t id)
{
    Item item;
    curve->GetStartPoint(item.a);
    curve->GetEndPoint(item.b);
    item.id = id;
    item.curve = static_cast<int32_t>(m_curves.size());
    m_curves.push_back(std::move(curve));
    Extend(item.a, item.b);
    m_items.push_back(item);
    if (!m_paths.empty())
    {
        ++m_paths.back().count;
        m_paths.back().curved = true;
    }
    m_bStraight = false;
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
    op.firstBox = m_nOperandBox;
    op.firstItem = m_nOperandItem;
    m_operands.push_back(op);
    m_nOperandStart = m_paths.size();
    m_nOperandItem = m_items.size();
    m_nOperandBox = m_boxes.size();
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
    area = std::fabs(path.area) / 2.0;
    return std::isfinite(area);
}

// ---------------------------------------------------------------------------------------------------------
// The result held back

long CHeldResult::Move(const C3Point& v)
{
    for (Segment& e : m_segments)
        e.ax += v.x, e.ay += v.y, e.bx += v.x, e.by += v.y;
    for (HeldShape& s : m_shapes)
        for (HeldPath& p : s.paths)
            for (CCurve* c : p.curves)
                if (const long rc = c->Move(v); rc != RC_SUCCESS)
                    return rc;
    return RC_SUCCESS;
}

CHeldResult::~CHeldResult()
{
    for (HeldShape& s : m_shapes)
        for (HeldPath& p : s.paths)
            for (CCurve* c : p.curves)
                delete c;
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
    m_shapes.back().paths.back().first = m_segments.size();
    return RC_SUCCESS;
}

long CHeldResult::AcceptCurve(CCurve* curve, int64_t id)
{
    if (m_shapes.empty() || m_shapes.back().paths.empty())
    {
        delete curve;
        return RC_FAILURE;
    }
    HeldPath& p = m_shapes.back().paths.back();
    p.curves.push_back(curve);
    p.ids.push_back(id);
    C3Point a, b;
    const bool line = curve && &typeid(*curve) == &typeid(CLine);
    if (line)
    {
        a = static_cast<const CLine*>(curve)->StartPoint();
        b = static_cast<const CLine*>(curve)->EndPoint();
    }
    else if (!curve || curve->GetStartPoint(a) != RC_SUCCESS || curve->GetEndPoint(b) != RC_SUCCESS)
        m_bEndless = true;
    m_segments.push_back({a.x, a.y, b.x, b.y});
    m_lines.push_back(line ? 1 : 0);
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
    for (HeldShape& s : m_shapes)
    {
        long rc = sink->NewShape();
        if (rc != RC_SUCCESS)
            return rc;
        for (HeldPath& p : s.paths)
        {
            if ((rc = sink->NewPath(p.flag)) != RC_SUCCESS)
                return rc;
            for (size_t i = 0; i < p.curves.size(); ++i)
            {
                CCurve* c = p.curves[i];
                p.curves[i] = nullptr;
                if ((rc = sink->AcceptCurve(c, p.ids[i])) != RC_SUCCESS)
                    return rc;
            }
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
// boundary is made of closed loops.
bool Closed(const std::vector<End>& ends, const C3Point& origin, double reach)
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
    std::vector<char> used(ends.size(), 0);
    for (const End& e : ends)
    {
        bool found = false;
        // The exact point first, as written pieces share their ends; then the neighbouring cells.
        for (int pass = 0; pass < 2 && !found; ++pass)
            for (int dx = -1; dx <= 1 && !found; ++dx)
                for (int dy = -1; dy <= 1 && !found; ++dy)
                {
                    const auto range =
                        starts.equal_range(key(e.end.x + dx * cell / 2.0, e.end.y + dy * cell / 2.0));
                    for (auto it = range.first; it != range.second && !found; ++it)
                    {
                        const C3Point& s = ends[it->second].start;
                        if (used[it->second])
                            continue;
                        const bool meets = pass == 0 ? (s.x == e.end.x && s.y == e.end.y)
                                                     : (std::fabs(s.x - e.end.x) <= reach &&
                                                        std::fabs(s.y - e.end.y) <= reach);
                        if (meets)
                        {
                            used[it->second] = 1;
                            found = true;
                        }
                    }
                }
        if (!found)
            return false;
    }
    return true;
}

using Edge = CHeldResult::Segment;

inline double Ax(const Edge& e) { return e.ax; }
inline double Ay(const Edge& e) { return e.ay; }
inline double Bx(const Edge& e) { return e.bx; }
inline double By(const Edge& e) { return e.by; }
inline double Ax(const CBooleanTape::Item& e) { return e.a.x; }
inline double Ay(const CBooleanTape::Item& e) { return e.a.y; }
inline double Bx(const CBooleanTape::Item& e) { return e.b.x; }
inline double By(const CBooleanTape::Item& e) { return e.b.y; }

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
    take(item.a, 0.0);
    take(item.b, 0.0);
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

void CPieceTally::Move(const C3Point& v)
{
    for (Sample& s : samples)
        s.x += v.x, s.y += v.y;
    origin = origin + v;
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
            const size_t first = operands[k].firstBox, count = (to[k] - from[k] + kBlock - 1) / kBlock;
            if (from[k] == operands[k].firstItem && first + count <= tape.Boxes().size())
                continue;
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
    {
        const size_t count = (to[k] - from[k] + kBlock - 1) / kBlock;
        runs[k] =
            flat && from[k] == operands[k].firstItem && operands[k].firstBox + count <= tape.Boxes().size()
                ? tape.Boxes().data() + operands[k].firstBox
                : blocks.data() + firstBlock[k];
    }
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

const char* CResultCheck::Run(const CHeldResult& result, const CBooleanTape& tape, double* measuredArea,
                              double* measuredReach) const
{
    const double step = tol + snap;
    const double joint = 2.0 * step;
    // One walk over the written curves' ends, as the held result took them: each path's curves following
    // one another, the result's area about the origin, its boundary's length along the axes; the segments
    // are probed where the held result keeps them.
    thread_local Scratch t_scratch;
    Scratch& scratch = t_scratch;
    std::vector<End>& joints = scratch.joints;
    joints.clear();
    if (result.Endless())
        return "a written curve has no ends";
    const std::vector<Edge>& segments = result.Segments();
    const std::vector<unsigned char>& lines = result.Lines();
    double area = 0.0, reach = 0.0;
    bool straight = true, follow = true;
    for (const auto& s : result.Shapes())
        for (const auto& p : s.paths)
        {
            double fx = 0.0, fy = 0.0, lx = 0.0, ly = 0.0;
            for (size_t k = 0; k < p.curves.size(); ++k)
            {
                const size_t i = p.first + k;
                const Edge& e = segments[i];
                if (lines[i])
                {
                    const double ax = e.ax - origin.x, ay = e.ay - origin.y;
                    const double bx = e.bx - origin.x, by = e.by - origin.y;
                    area += ax * by - bx * ay;
                    reach += std::fabs(e.bx - e.ax) + std::fabs(e.by - e.ay);
                }
                else
                {
                    const CCurve* c = p.curves[k];
                    double len = 0.0;
                    if (!c || c->UpdateAreaIntegralAbout(origin, area) != RC_SUCCESS ||
                        c->Length(len) != RC_SUCCESS)
                        return "a written curve has no area or length";
                    reach += 1.5 * len;
                    straight = false;
                }
                if (k == 0)
                    fx = e.ax, fy = e.ay;
                else if (!(std::fabs(lx - e.ax) <= joint && std::fabs(ly - e.ay) <= joint))
                    follow = false;
                lx = e.bx, ly = e.by;
            }
            // A path that closes on itself needs no partner.
            if (!p.curves.empty() && !(std::fabs(fx - lx) <= joint && std::fabs(fy - ly) <= joint))
                joints.push_back({C3Point(fx, fy, 0.0), C3Point(lx, ly, 0.0)});
        }
    area /= 2.0;
    if (!std::isfinite(area) || !std::isfinite(reach))
        return "the result's area is not finite";
    if (measuredArea)
        *measuredArea = area;
    if (measuredReach)
        *measuredReach = reach;
    if (!follow)
    {
        // Ends paired across all curves, whichever path holds them.
        joints.clear();
        for (const Edge& e : segments)
            joints.push_back({C3Point(e.ax, e.ay, 0.0), C3Point(e.bx, e.by, 0.0)});
    }
    if (!joints.empty() && !Closed(joints, origin, joint))
        return "an end of the written boundary meets no other";

    // The band areas may move within: the tolerance (and the snapping) along every boundary involved.
    double operandReach = 0.0;
    double sum = 0.0, least = HUGE_VAL, most = 0.0, firstArea = 0.0;
    bool all = true;
    const auto& operands = tape.Operands();
    for (size_t i = 0; i < operands.size(); ++i)
    {
        const auto& op = operands[i];
        if (!op.measured)
        {
            all = false;
            continue;
        }
        operandReach += op.reach;
        sum += op.area;
        least = std::min(least, op.area);
        most = std::max(most, op.area);
        if (i == 0)
            firstArea = op.area;
    }
    const double band = 2.0 * step * (operandReach + reach);
    if (area < -band)
        return "the result's loops turn the wrong way (negative area)";
    const bool firstMeasured = !operands.empty() && operands[0].measured;
    switch (operation)
    {
    case 2:
        if (least < HUGE_VAL && area > least + band)
            return "the intersection is larger than an operand";
        break;
    case 3:
        if (area < most - band)
            return "the union is smaller than an operand";
        if (all && area > sum + band)
            return "the union is larger than the operands together";
        break;
    default:
        if (firstMeasured && area > firstArea + band)
            return "the difference is larger than the first operand";
        if (firstMeasured && all && area < firstArea - (sum - firstArea) - band)
            return "the difference is smaller than the first operand less the others";
        break;
    }

    // Inside and outside at a few points clear of every boundary, against the operands as read (even-odd),
    // whose segments are probed where the tape holds them. Where arcs are read or written, every boundary is
    // probed as chords that stray at most dev from it (1e-4 of the operands' extent, at least the clearance),
    // and points within dev more of them are left out: beyond that, chords and arcs put a point on one side.
    if (operands.empty())
        return nullptr;
    const double clear = 8.0 * step;
    const bool flat = straight && tape.Straight();
    std::vector<Edge>& chords = scratch.chords;
    chords.clear();
    double dev = 0.0;
    std::vector<size_t>& chordStart = scratch.chordStart;
    chordStart.assign(operands.size() + 1, 0);
    if (!flat)
    {
        if (!ChordsOfOperands(tape, clear, dev, chords, chordStart))
            return nullptr;
        scratch.edges.clear();
        for (const auto& s : result.Shapes())
            for (const auto& p : s.paths)
                for (const CCurve* c : p.curves)
                    if (!Flatten(c, dev, scratch.edges))
                        return nullptr;
    }
    const CBooleanTape::Item* items = tape.Items().data();
    using Range = Scratch::Range;
    std::vector<Range>& ranges = scratch.ranges;
    ranges.resize(operands.size());
    std::vector<Block>& blocks = scratch.blocks;
    blocks.clear();
    for (size_t k = 0; k < operands.size(); ++k)
    {
        Range& r = ranges[k];
        r.block = blocks.size();
        if (flat)
        {
            // The tape's own boxes, made as the items were read.
            tape.OperandItems(k, r.from, r.to);
            const size_t first = operands[k].firstBox, count = (r.to - r.from + kBlock - 1) / kBlock;
            if (r.from == operands[k].firstItem && first + count <= tape.Boxes().size())
                blocks.insert(blocks.end(), tape.Boxes().begin() + first,
                              tape.Boxes().begin() + first + count);
            else
                Boxes(items + r.from, r.to - r.from, blocks);
        }
        else
        {
            r.from = chordStart[k];
            r.to = chordStart[k + 1];
            Boxes(chords.data() + r.from, r.to - r.from, blocks);
        }
    }
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const Block& b : blocks)
        x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
    if (!(x0 < x1) || !(y0 < y1))
        return nullptr;
    // The written boundary as probed: the held segments, or the chords of every curve.
    const std::vector<Edge>& edges = flat ? segments : scratch.edges;
    const size_t written = blocks.size();
    Boxes(edges.data(), edges.size(), blocks);
    // Clear of the boundaries by a few tolerances, where the result may differ from the operands by
    // rounding or by the tolerance, and by the chords' stray.
    const double near0 = clear + dev;
    // A fixed pattern of points (the engine's random sequence is left alone).
    constexpr int kSide = 4;
    uint64_t state = 0x2545F4914F6CDD1DULL;
    auto next = [&state]()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int i = 0; i < kSide * kSide; ++i)
    {
        const double x = x0 + (x1 - x0) * ((i % kSide) + next()) / kSide;
        const double y = y0 + (y1 - y0) * ((i / kSide) + next()) / kSide;
        bool near = false;
        bool expected = operation == 2;
        for (size_t k = 0; k < operands.size(); ++k)
        {
            bool in = false;
            const Range& r = ranges[k];
            if (flat)
                Probe(items + r.from, r.to - r.from, blocks.data() + r.block, x, y, near0, in, near);
            else
                Probe(chords.data() + r.from, r.to - r.from, blocks.data() + r.block, x, y, near0, in, near);
            if (operation == 2)
                expected = expected && in;
            else if (operation == 3)
                expected = expected || in;
            else
                expected = k == 0 ? in : expected && !in;
        }
        bool got = false;
        Probe(edges.data(), edges.size(), blocks.data() + written, x, y, near0, got, near);
        if (near)
            continue;
        if (got != expected)
            return "a point clear of every boundary lies on the wrong side of the result";
    }
    return nullptr;
}
