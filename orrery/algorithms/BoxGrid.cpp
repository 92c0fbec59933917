#include "orrery/algorithms/BoxGrid.h"

#include "orrery/algorithms/BoxChains.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
// A box over more cells than this is kept apart.
constexpr int64_t kMaxCellsPerBox = 64;
constexpr int kMaxSide = 2048;

bool FiniteBox(const CBoxGrid::Box& b)
{
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1) &&
           b.x0 <= b.x1 && b.y0 <= b.y1;
}

int Side(double extent, double cell, int count)
{
    if (!(extent > 0.0))
        return 1;
    const double n = cell > 0.0 ? std::ceil(extent / cell) : static_cast<double>(count);
    return static_cast<int>(std::max(
        1.0, std::min<double>({n, static_cast<double>(kMaxSide), static_cast<double>(std::max(1, count))})));
}
} // namespace

namespace
{
// Sorts by the doubles (none NaN) in four passes of 16 bits over their bits made to sort as unsigned
// integers: for the hundreds of thousands of boxes of a long boundary, faster than comparing.
void SortByKey(std::vector<std::pair<double, int>>& items)
{
    const size_t n = items.size();
    if (n < 4096)
    {
        std::sort(items.begin(), items.end(),
                  [](const std::pair<double, int>& a, const std::pair<double, int>& b)
                  { return a.first < b.first; });
        return;
    }
    std::vector<std::pair<uint64_t, int>> a(n), b(n);
    for (size_t i = 0; i < n; ++i)
    {
        uint64_t u = 0;
        std::memcpy(&u, &items[i].first, sizeof u);
        // Negative numbers reverse their order; positive ones keep it, above them.
        u = (u & 0x8000000000000000ull) ? ~u : (u | 0x8000000000000000ull);
        a[i] = {u, items[i].second};
    }
    std::vector<size_t> count(65537);
    for (int shift = 0; shift < 64; shift += 16)
    {
        std::fill(count.begin(), count.end(), 0);
        for (const auto& e : a)
            ++count[((e.first >> shift) & 0xFFFF) + 1];
        for (size_t k = 1; k < count.size(); ++k)
            count[k] += count[k - 1];
        for (const auto& e : a)
            b[count[(e.first >> shift) & 0xFFFF]++] = e;
        a.swap(b);
    }
    for (size_t i = 0; i < n; ++i)
    {
        uint64_t u = a[i].first;
        u = (u & 0x8000000000000000ull) ? (u & ~0x8000000000000000ull) : ~u;
        std::memcpy(&items[i].first, &u, sizeof u);
        items[i].second = a[i].second;
    }
}
} // namespace

void CBoxGrid::Build(const std::vector<Box>& boxes, double margin)
{
    m_boxes = boxes;
    m_dMargin = std::isfinite(margin) && margin > 0.0 ? margin : 0.0;
    m_start.clear();
    m_items.clear();
    m_apart.clear();
    double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
    int finite = 0;
    for (const Box& b : m_boxes)
        if (FiniteBox(b))
        {
            x0 = std::min(x0, b.x0);
            y0 = std::min(y0, b.y0);
            x1 = std::max(x1, b.x1);
            y1 = std::max(y1, b.y1);
            ++finite;
        }
    m_nX = m_nY = 0;
    if (finite > 0)
    {
        const double w = x1 - x0, h = y1 - y0;
        // About one box per cell.
        const double cell = w > 0.0 && h > 0.0 ? std::sqrt(w * h / finite) : 0.0;
        m_nX = Side(w, cell, finite);
        m_nY = Side(h, cell, finite);
        m_dX0 = x0;
        m_dY0 = y0;
        m_dCellX = w > 0.0 ? w / m_nX : 1.0;
        m_dCellY = h > 0.0 ? h / m_nY : 1.0;
    }
    const size_t cells = static_cast<size_t>(m_nX) * static_cast<size_t>(m_nY);
    std::vector<int> count(cells + 1, 0);
    struct Span
    {
        int cx0, cx1, cy0, cy1;
    };
    std::vector<Span> spans(m_boxes.size(), Span{0, -1, 0, -1});
    for (size_t i = 0; i < m_boxes.size(); ++i)
    {
        const Box& b = m_boxes[i];
        if (cells == 0 || !FiniteBox(b))
        {
            m_apart.push_back(static_cast<int>(i));
            continue;
        }
        Span s;
        Cells(b.x0, b.x1, true, s.cx0, s.cx1);
        Cells(b.y0, b.y1, false, s.cy0, s.cy1);
        if (static_cast<int64_t>(s.cx1 - s.cx0 + 1) * (s.cy1 - s.cy0 + 1) > kMaxCellsPerBox)
        {
            m_apart.push_back(static_cast<int>(i));
            continue;
        }
        spans[i] = s;
        for (int y = s.cy0; y <= s.cy1; ++y)
            for (int x = s.cx0; x <= s.cx1; ++x)
                ++count[static_cast<size_t>(y) * m_nX + x + 1];
    }
    for (size_t c = 1; c <= cells; ++c)
        count[c] += count[c - 1];
    m_start = count;
    m_items.assign(static_cast<size_t>(count[cells]), 0);
    for (size_t i = 0; i < m_boxes.size(); ++i)
    {
        const Span& s = spans[i];
        for (int y = s.cy0; y <= s.cy1; ++y)
            for (int x = s.cx0; x <= s.cx1; ++x)
                m_items[static_cast<size_t>(count[static_cast<size_t>(y) * m_nX + x]++)] =
                    static_cast<int>(i);
    }
}

int CBoxGrid::CellOf(double v, bool xAxis) const
{
    const double origin = xAxis ? m_dX0 : m_dY0;
    const double cell = xAxis ? m_dCellX : m_dCellY;
    const int n = xAxis ? m_nX : m_nY;
    const double c = std::floor((v - origin) / cell);
    return static_cast<int>(std::max(0.0, std::min(c, n - 1.0)));
}

void CBoxGrid::Cells(double lo, double hi, bool xAxis, int& first, int& last) const
{
    // Registered over the box widened by half the margin: two boxes within the margin share a cell.
    first = CellOf(lo - 0.5 * m_dMargin, xAxis);
    last = CellOf(hi + 0.5 * m_dMargin, xAxis);
}

bool CBoxGrid::Overlap(int i, int j) const
{
    return BoxesOverlap(m_boxes[static_cast<size_t>(i)], m_boxes[static_cast<size_t>(j)], m_dMargin);
}

void CBoxGrid::Pairs(std::vector<std::pair<int, int>>& out, const std::vector<int>* sides) const
{
    OverlappingPairs(m_boxes, m_dMargin, sides, out);
}

void OverlappingPairs(const std::vector<CBoxGrid::Box>& boxes, double margin, const std::vector<int>* sides,
                      std::vector<std::pair<int, int>>& out)
{
    CBoxChains chains;
    chains.Build(boxes, sides);
    chains.Pairs(margin, sides, out);
}

void SweptPairs(const std::vector<CBoxGrid::Box>& boxes, double margin, const std::vector<int>* sides,
                std::vector<std::pair<int, int>>& out)
{
    using Box = CBoxGrid::Box;
    const std::vector<Box>& m_boxes = boxes;
    const double m = std::isfinite(margin) && margin > 0.0 ? margin : 0.0;
    auto Overlap = [&](int i, int j)
    { return BoxesOverlap(m_boxes[static_cast<size_t>(i)], m_boxes[static_cast<size_t>(j)], m); };
    // A sweep along the axis on which the boxes overlap least: boxes taken by their low end, each paired
    // with the boxes still open there. The open boxes are kept in bands across the sweep (each box in the
    // bands it spans), so that a box meets only the open boxes of its own bands: boundaries are chains of
    // small boxes, open in many places across the sweep at once but few in any one band.
    out.clear();
    auto sameSide = [sides](int i, int j)
    { return sides && (*sides)[static_cast<size_t>(i)] == (*sides)[static_cast<size_t>(j)]; };
    const int n = static_cast<int>(m_boxes.size());
    double x0 = DBL_MAX, x1 = -DBL_MAX, y0 = DBL_MAX, y1 = -DBL_MAX, sumX = 0.0, sumY = 0.0;
    int finite = 0;
    for (int i = 0; i < n; ++i)
    {
        const Box& b = m_boxes[static_cast<size_t>(i)];
        if (!FiniteBox(b))
            continue;
        x0 = std::min(x0, b.x0), x1 = std::max(x1, b.x1), y0 = std::min(y0, b.y0), y1 = std::max(y1, b.y1);
        sumX += b.x1 - b.x0;
        sumY += b.y1 - b.y0;
        ++finite;
    }
    const double spanX = x1 - x0, spanY = y1 - y0;
    // Overlap on an axis: the summed extents over the whole extent.
    const bool alongX = !(spanY > 0.0) || (spanX > 0.0 && sumX * spanY <= sumY * spanX);
    auto lo = [&](const Box& b) { return alongX ? b.x0 : b.y0; };
    auto hi = [&](const Box& b) { return alongX ? b.x1 : b.y1; };
    auto across0 = [&](const Box& b) { return alongX ? b.y0 : b.x0; };
    auto across1 = [&](const Box& b) { return alongX ? b.y1 : b.x1; };
    // Bands about twice as wide as the average box across the sweep, and not many more than the square root
    // of the boxes: a boundary is open in about that many places at once.
    const double spanAcross = alongX ? spanY : spanX;
    const double meanAcross = finite > 0 ? (alongX ? sumY : sumX) / finite : 0.0;
    int bands = 1;
    if (spanAcross > 0.0 && std::isfinite(spanAcross))
    {
        const double wide = std::max(2.0 * meanAcross + m, spanAcross / std::max(1, finite));
        const double most = 16.0 + 4.0 * std::sqrt(static_cast<double>(finite));
        bands = static_cast<int>(std::min(spanAcross / wide + 1.0, most));
        bands = std::max(1, bands);
    }
    const double base = alongX ? y0 : x0;
    const double bandWidth = bands > 1 ? spanAcross / bands : 1.0;
    auto band = [&](double v)
    {
        if (bands == 1)
            return 0;
        const double c = std::floor((v - base) / bandWidth);
        return static_cast<int>(std::max(0.0, std::min(c, bands - 1.0)));
    };
    std::vector<std::pair<double, int>> order;
    std::vector<int> odd;
    order.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const Box& b = m_boxes[static_cast<size_t>(i)];
        if (FiniteBox(b))
            order.emplace_back(lo(b), i);
        else
            odd.push_back(i);
    }
    // By the low end alone: the order among equal ends changes no pair found.
    SortByKey(order);
    std::vector<std::vector<int>> open(static_cast<size_t>(bands));
    for (const auto& [start, i] : order)
    {
        const Box& b = m_boxes[static_cast<size_t>(i)];
        // Registered over the box widened by half the margin, so that two boxes within the margin share a
        // band; a pair sharing several bands is reported by the band of the lower edge of their common part.
        const int first = band(across0(b) - 0.5 * m), last = band(across1(b) + 0.5 * m);
        for (int r = first; r <= last; ++r)
        {
            std::vector<int>& row = open[static_cast<size_t>(r)];
            size_t kept = 0;
            for (size_t k = 0; k < row.size(); ++k)
            {
                const int j = row[k];
                const Box& o = m_boxes[static_cast<size_t>(j)];
                // Boxes that end before this one starts (beyond the margin) are closed.
                if (hi(o) + m < start && hi(o) < start - m)
                    continue;
                row[kept++] = j;
                if (sameSide(i, j) || !Overlap(i, j))
                    continue;
                if (band(std::max(across0(b), across0(o)) - 0.5 * m) == r)
                    out.emplace_back(std::min(i, j), std::max(i, j));
            }
            row.resize(kept);
            row.push_back(i);
        }
    }
    // Boxes that are not finite are paired with every other box.
    for (size_t k = 0; k < odd.size(); ++k)
        for (int j = 0; j < n; ++j)
        {
            const int i = odd[k];
            if (j == i || sameSide(i, j))
                continue;
            if (!FiniteBox(m_boxes[static_cast<size_t>(j)]) && j < i)
                continue;
            out.emplace_back(std::min(i, j), std::max(i, j));
        }
}

void CBoxGrid::Finish(std::vector<int>& out)
{
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void CBoxGrid::Near(const Box& box, std::vector<int>& out) const
{
    out.clear();
    out.insert(out.end(), m_apart.begin(), m_apart.end());
    if (m_nX > 0 && FiniteBox(box))
    {
        int x0, x1, y0, y1;
        Cells(box.x0 - 0.5 * m_dMargin, box.x1 + 0.5 * m_dMargin, true, x0, x1);
        Cells(box.y0 - 0.5 * m_dMargin, box.y1 + 0.5 * m_dMargin, false, y0, y1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
            {
                const size_t c = static_cast<size_t>(y) * m_nX + x;
                out.insert(out.end(), m_items.begin() + m_start[c], m_items.begin() + m_start[c + 1]);
            }
    }
    else if (m_nX > 0)
    {
        out.insert(out.end(), m_items.begin(), m_items.end());
    }
    Finish(out);
    const double t = m_dMargin;
    const bool finite = FiniteBox(box);
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](int i)
                             {
                                 const Box& b = m_boxes[static_cast<size_t>(i)];
                                 if (!finite || !FiniteBox(b))
                                     return false;
                                 return b.x0 - t > box.x1 || box.x0 > b.x1 + t || b.y0 - t > box.y1 ||
                                        box.y0 > b.y1 + t;
                             }),
              out.end());
}

void CBoxGrid::Along(const double o[2], const double d[2], std::vector<int>& out) const
{
    out.clear();
    if (!std::isfinite(o[0]) || !std::isfinite(o[1]) || !std::isfinite(d[0]) || !std::isfinite(d[1]))
    {
        for (int i = 0; i < Size(); ++i)
            out.push_back(i);
        return;
    }
    out.insert(out.end(), m_apart.begin(), m_apart.end());
    if (m_nX > 0)
    {
        const double m = m_dMargin;
        const double lo[2] = {m_dX0 - m, m_dY0 - m};
        const double hi[2] = {m_dX0 + m_nX * m_dCellX + m, m_dY0 + m_nY * m_dCellY + m};
        double t0, t1;
        RayStretchInBox(o, d, lo, hi, t0, t1);
        if (t0 <= t1)
        {
            // Row by row: the stretch of the ray within a row (widened by the margin) gives its columns.
            WalkRayRows(
                o, d, t0, t1, m_dY0, m_dCellY, m_nY, m,
                [this](double a, double b, bool xAxis, int& first, int& last)
                { Cells(a, b, xAxis, first, last); },
                [&](int r, int c0, int c1)
                {
                    for (int c = c0; c <= c1; ++c)
                    {
                        const size_t cell = static_cast<size_t>(r) * m_nX + c;
                        out.insert(out.end(), m_items.begin() + m_start[cell],
                                   m_items.begin() + m_start[cell + 1]);
                    }
                });
        }
    }
    Finish(out);
    const double m = m_dMargin;
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](int i)
                             {
                                 const Box& b = m_boxes[static_cast<size_t>(i)];
                                 if (!FiniteBox(b))
                                     return false;
                                 const double blo[2] = {b.x0 - m, b.y0 - m};
                                 const double bhi[2] = {b.x1 + m, b.y1 + m};
                                 double a0, a1;
                                 RayStretchInBox(o, d, blo, bhi, a0, a1);
                                 return !(a0 <= a1 + m);
                             }),
              out.end());
}
