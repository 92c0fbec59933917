#pragma once

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A uniform grid over boxes in the xy plane, so that the pairs of boxes that overlap, the boxes near a box
// and the boxes along a ray are found by looking at the few boxes registered in the same cells instead of
// at every box: many thousands of segments cut against one another, or a ray tested against a long
// boundary. A box spread over many cells is kept apart and met by every search instead, so that a few
// long boxes cannot fill the grid with copies. Boxes that are not finite are kept apart in the same way.
// Answers are box indices; the caller keeps whatever the indices stand for.
class CBoxGrid
{
public:
    struct Box
    {
        double x0, y0, x1, y1;
    };

    // Registers the boxes; boxes that come within margin of each other count as overlapping.
    void Build(const std::vector<Box>& boxes, double margin);
    int Size() const { return static_cast<int>(m_boxes.size()); }
    const Box& At(int i) const { return m_boxes[static_cast<size_t>(i)]; }
    // Whether boxes i and j overlap within the margin.
    bool Overlap(int i, int j) const;

    // Every pair (i, j), i < j, of overlapping boxes, each once, in no particular order; with sides given
    // (one per box), only pairs of boxes on different sides.
    void Pairs(std::vector<std::pair<int, int>>& out, const std::vector<int>* sides = nullptr) const;
    // The boxes that overlap box within the margin, ascending.
    void Near(const Box& box, std::vector<int>& out) const;
    // The boxes that the ray o + t d, t >= 0, may meet (within the margin), ascending; every box when
    // the ray is not finite.
    void Along(const double o[2], const double d[2], std::vector<int>& out) const;

private:
    void Cells(double lo, double hi, bool xAxis, int& first, int& last) const;
    int CellOf(double v, bool xAxis) const;
    static void Finish(std::vector<int>& out);

    std::vector<Box> m_boxes;
    double m_dMargin = 0.0;
    double m_dX0 = 0.0, m_dY0 = 0.0, m_dCellX = 1.0, m_dCellY = 1.0;
    int m_nX = 0, m_nY = 0;
    // Box indices per cell, ascending within each cell.
    std::vector<int> m_start;
    std::vector<int> m_items;
    // Boxes spread over many cells or not finite, ascending.
    std::vector<int> m_apart;
};

// Whether two boxes come within margin of each other. Either rounding of the margin's sum counts, so that
// the answer does not depend on which box is named first.
inline bool BoxesOverlap(const CBoxGrid::Box& a, const CBoxGrid::Box& b, double m)
{
    const bool apart = (b.x0 - m > a.x1 && b.x0 > a.x1 + m) || (a.x0 > b.x1 + m && a.x0 - m > b.x1) ||
                       (b.y0 - m > a.y1 && b.y0 > a.y1 + m) || (a.y0 > b.y1 + m && a.y0 - m > b.y1);
    return !apart;
}

// Every pair (i, j), i < j, of boxes that overlap within margin, each once, in no particular order; with
// sides given (one per box), only pairs of boxes on different sides. Boxes in the order of a boundary are
// taken a chain at a time (CBoxChains).
void OverlappingPairs(const std::vector<CBoxGrid::Box>& boxes, double margin, const std::vector<int>* sides,
                      std::vector<std::pair<int, int>>& out);
// The same found by a sweep of the boxes one by one.
void SweptPairs(const std::vector<CBoxGrid::Box>& boxes, double margin, const std::vector<int>* sides,
                std::vector<std::pair<int, int>>& out);

// The stretch t0..t1 of the ray org + t·dir (t from 0 on) inside the box lo..hi, in x and y; t1 < t0 when
// the ray misses the box.
inline void RayStretchInBox(const double org[2], const double dir[2], const double lo[2], const double hi[2],
                            double& t0, double& t1)
{
    t0 = 0.0;
    t1 = DBL_MAX;
    for (int i = 0; i < 2; ++i)
    {
        if (dir[i] == 0.0)
        {
            if (org[i] < lo[i] || org[i] > hi[i])
            {
                t1 = -1.0;
                return;
            }
            continue;
        }
        double ta = (lo[i] - org[i]) / dir[i];
        double tb = (hi[i] - org[i]) / dir[i];
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
}

// Walks the rows of a uniform grid (rows from y0, cellY high, nY of them) that the stretch t0..t1 of the ray
// o + t d passes within margin of, and in each row the columns the ray spans there: cells(lo, hi, xAxis,
// first, last) names the grid's cells over a stretch of an axis, visit(row, firstColumn, lastColumn) takes
// them. The first and last rows also hold what lies beyond the grid on their side.
template <class Cells, class Visit>
void WalkRayRows(const double o[2], const double d[2], double t0, double t1, double y0, double cellY, int nY,
                 double margin, Cells cells, Visit visit)
{
    const double ya = o[1] + t0 * d[1], yb = o[1] + t1 * d[1];
    int r0 = 0, r1 = -1;
    cells(std::min(ya, yb), std::max(ya, yb), false, r0, r1);
    for (int r = r0; r <= r1; ++r)
    {
        double s0 = t0, s1 = t1;
        if (d[1] != 0.0)
        {
            const double rowLo = r == 0 ? -DBL_MAX : y0 + r * cellY - margin;
            const double rowHi = r == nY - 1 ? DBL_MAX : y0 + (r + 1) * cellY + margin;
            double ta = (rowLo - o[1]) / d[1];
            double tb = (rowHi - o[1]) / d[1];
            if (ta > tb)
                std::swap(ta, tb);
            s0 = std::max(s0, ta);
            s1 = std::min(s1, tb);
            if (s0 > s1)
                continue;
        }
        const double xa = o[0] + s0 * d[0], xb = o[0] + s1 * d[0];
        int c0 = 0, c1 = -1;
        cells(std::min(xa, xb), std::max(xa, xb), true, c0, c1);
        visit(r, c0, c1);
    }
}
