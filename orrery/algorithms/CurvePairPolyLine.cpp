// Polylines against polylines and lines: segment against segment, the pairs to try found by a sweep of
// the segments' boxes, so that chains of any length are cut without seeds.
#include "orrery/algorithms/CurvePair.h"

#include "orrery/algorithms/BoxGrid.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/PolyLine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
// One straight piece of a curve: its ends and the curve's parameters there.
struct Piece
{
    C3Point a, b;
    double ta, tb;
};

bool FinitePoint(const C3Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The pieces of a polyline, or of a line cut to the stretch that can reach box (widened by tol): a ray or
// an unbounded line is finite there. False when the curve has no usable pieces.
bool Pieces(const CCurve* c, const CExtents& box, double tol, std::vector<Piece>& out)
{
    out.clear();
    if (const CPolyLine* poly = c->Type() == TYPE_POLYLINE ? dynamic_cast<const CPolyLine*>(c) : nullptr)
    {
        for (int k = 0; k < poly->SegmentCount(); ++k)
            out.push_back({poly->Vertex(k), poly->Vertex(k + 1), static_cast<double>(k), k + 1.0});
        return true;
    }
    const CLine* line = AsLine(c);
    if (!line)
        return false;
    const C3Point o = line->Origin(), v = line->Velocity();
    double s = line->Start(), e = line->End();
    if (!std::isfinite(s) || !std::isfinite(e))
    {
        // Only the stretch inside the other curve's box can meet it.
        const double lo[2] = {box.MinX() - tol, box.MinY() - tol};
        const double hi[2] = {box.MaxX() + tol, box.MaxY() + tol};
        const double org[2] = {o.x, o.y}, dir[2] = {v.x, v.y};
        double t0 = 0.0, t1 = 0.0;
        // The ray from the origin forwards, then backwards (negated), covers the whole line.
        double a = 0.0, b = -1.0;
        RayStretchInBox(org, dir, lo, hi, t0, t1);
        if (t0 <= t1)
            a = t0, b = t1;
        const double back[2] = {-v.x, -v.y};
        RayStretchInBox(org, back, lo, hi, t0, t1);
        if (t0 <= t1)
        {
            if (b < a)
                a = -t1, b = -t0;
            else
                a = std::min(a, -t1), b = std::max(b, -t0);
        }
        if (b < a)
            return true;
        s = std::max(s, a);
        e = std::min(e, b);
        if (!(s <= e))
            return true;
    }
    out.push_back({o + v * s, o + v * e, s, e});
    return true;
}
} // namespace

long CPolyLinePolyLine::Intersect(CRealArray& t1s, CRealArray& t2s, double tol)
{
    t1s.RemoveAll();
    t2s.RemoveAll();
    CExtents box1, box2;
    if (m_pFirst->UpdateExtents(1, 0, box1, nullptr) != RC_SUCCESS)
        box1.Reset();
    if (m_pSecond->UpdateExtents(1, 0, box2, nullptr) != RC_SUCCESS)
        box2.Reset();
    std::vector<Piece> first, second;
    if (!Pieces(m_pFirst, box2, tol, first) || !Pieces(m_pSecond, box1, tol, second))
        return SeededIntersect(m_pFirst, m_pSecond, t1s, t2s, tol);
    // The segments' main direction (their directions' doubled angles summed, weighted by length) and how
    // much their boxes would cover along it and across it against along the axes.
    double cos2 = 0.0, sin2 = 0.0, largest = 0.0;
    for (const std::vector<Piece>* side : {&first, &second})
        for (const Piece& p : *side)
        {
            if (!FinitePoint(p.a) || !FinitePoint(p.b))
                return RC_BAD_INPUT;
            const double dx = p.b.x - p.a.x, dy = p.b.y - p.a.y;
            cos2 += dx * dx - dy * dy;
            sin2 += 2.0 * dx * dy;
            largest =
                std::max({largest, std::fabs(p.a.x), std::fabs(p.a.y), std::fabs(p.b.x), std::fabs(p.b.y)});
        }
    const double turn = 0.5 * std::atan2(sin2, cos2);
    double c = std::cos(turn), s = std::sin(turn);
    if (std::isfinite(c) && std::isfinite(s))
    {
        double axes = 0.0, turned = 0.0;
        for (const std::vector<Piece>* side : {&first, &second})
            for (const Piece& p : *side)
            {
                const double dx = p.b.x - p.a.x, dy = p.b.y - p.a.y;
                axes += std::fabs(dx * dy);
                turned += std::fabs((c * dx + s * dy) * (c * dy - s * dx));
            }
        // Slanted segments side by side: the box of each holds the boxes of many others along the axes,
        // and few in a frame turned to their direction.
        if (!(turned * 4.0 < axes))
            c = 1.0, s = 0.0;
    }
    else
    {
        c = 1.0, s = 0.0;
    }
    // In a turned frame two points within tol on each axis are within tol·√2, and the turned coordinates
    // are a few units of rounding of the largest coordinate off.
    const double margin =
        s == 0.0 ? std::max(tol, 0.0) : std::max(tol, 0.0) * std::sqrt(2.0) + 8.0 * DBL_EPSILON * largest;
    std::vector<CBoxGrid::Box> boxes;
    std::vector<int> sides;
    boxes.reserve(first.size() + second.size());
    for (const std::vector<Piece>* side : {&first, &second})
        for (const Piece& p : *side)
        {
            const double ax = c * p.a.x + s * p.a.y, ay = c * p.a.y - s * p.a.x;
            const double bx = c * p.b.x + s * p.b.y, by = c * p.b.y - s * p.b.x;
            boxes.push_back({std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)});
            sides.push_back(side == &first ? 0 : 1);
        }
    std::vector<std::pair<int, int>> pairs;
    OverlappingPairs(boxes, margin, &sides, pairs);
    std::sort(pairs.begin(), pairs.end(),
              [](const std::pair<int, int>& a, const std::pair<int, int>& b)
              { return a.first < b.first || (a.first == b.first && a.second < b.second); });
    const int n1 = static_cast<int>(first.size());
    // A crossing at a vertex is found from both segments that meet there (and from both of the other
    // chain's when it passes a vertex of its own): the same two parameters, kept once. Distinct crossings
    // that lie close together along a long chain are all kept.
    std::vector<std::pair<double, double>> found;
    CRealArray u, v;
    for (const auto& [i, j] : pairs)
    {
        const Piece& p = first[static_cast<size_t>(i)];
        const Piece& q = second[static_cast<size_t>(j - n1)];
        CLine a(p.a, p.b), b(q.a, q.b);
        const long rc = IntersectStraight(&a, &b, u, v, tol, m_bCoincident);
        if (rc != RC_SUCCESS)
            return rc;
        for (int k = 0; k < u.Size() && k < v.Size(); ++k)
            found.emplace_back(p.ta + u[k] * (p.tb - p.ta), q.ta + v[k] * (q.tb - q.ta));
    }
    std::sort(found.begin(), found.end());
    // The lists grow by a fixed step; a long chain's crossings would be copied over and over.
    t1s.SetGrowBy(std::max(10, static_cast<int>(found.size())));
    t2s.SetGrowBy(std::max(10, static_cast<int>(found.size())));
    auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * (1.0 + std::fabs(a)); };
    for (size_t k = 0; k < found.size(); ++k)
    {
        bool repeat = false;
        for (size_t m = k; m-- > 0 && same(found[m].first, found[k].first) && !repeat;)
            repeat = same(found[m].second, found[k].second);
        if (repeat)
            continue;
        double t1 = found[k].first, t2 = found[k].second;
        if (m_bSwapped)
            std::swap(t1, t2);
        long added = t1s.Add(t1);
        if (added == RC_SUCCESS && (added = t2s.Add(t2)) != RC_SUCCESS)
            t1s.Pop();
        if (added != RC_SUCCESS)
            return added;
    }
    return RC_SUCCESS;
}
