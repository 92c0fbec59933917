/*
 * Finds which paths of a list may touch a box or a ray without visiting the whole list, and counts
 * how many registered paths come before a given one. Append gives a path a rising order key,
 * enters it in the grid cells its box covers and records key and cells in a slot, which Erase
 * later uses to undo the work. Near and Along gather entries into one shared scratch list, and
 * Finish sorts them by key and drops repeats. The owner has to call Seal after its changes, since
 * Describes compares the list with the length and ends recorded there.
 */
#include "orrery/boolean/PathIndex.h"

#include "orrery/boolean/BooleanPath.h"
#include "orrery/kernel/Line.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// A block of 8 by 8 cells is still registered cell by cell; 5 by 13, which makes 65, sends the
// path to m_always.
constexpr int64_t kMaxCellsPerPath = 64;

// Whether the path has a curve from which a random ray can be cast (CBooleanCurve::CastRay's own test).
bool CanCastRay(const CBooleanPath* path)
{
    for (int i = 0; i < path->Size(); ++i)
    {
        const CBooleanCurve* c = path->Curve(i);
        if (CanDrawPoint(c->Start(), c->End()))
            return true;
    }
    // An empty path ends here too, so it counts as unable to cast a ray.
    return false;
}

// Rejects NaN and infinite sides and boxes whose minimum exceeds their maximum. Zero width or
// height passes, so a horizontal or vertical line still gets cells.
bool ProperBox(const CExtents& b)
{
    return std::isfinite(b.MinX()) && std::isfinite(b.MinY()) && std::isfinite(b.MaxX()) &&
           std::isfinite(b.MaxY()) && b.MinX() <= b.MaxX() && b.MinY() <= b.MaxY();
}
} // namespace

void CPathIndex::Clear()
{
    m_cells.clear();
    m_always.clear();
    m_slots.clear();
    m_all.Reset();
    m_nX = m_nY = 0;
    m_nNextOrder = 0;
    m_nBuiltSize = 0;
    // No list has -1 paths, so from here on Active is false and Describes refuses even an empty
    // list until the next Seal.
    m_nSealedSize = -1;
    m_pFirst = m_pLast = nullptr;
    m_present.tree.clear();
    m_rays.tree.clear();
    m_nRayPaths = 0;
    m_rayless.clear();
}

// A binary indexed tree: key k sits at position k + 1, and i & (~i + 1) is the lowest set bit of
// i. Key 4 updates positions 5, 6, 8, 16 and so on to the end of the tree, which keeps the number
// of steps logarithmic.
void CPathIndex::Counts::Add(int64_t key, int v)
{
    for (size_t i = static_cast<size_t>(key) + 1; i < tree.size(); i += i & (~i + 1))
        tree[i] += v;
}

// Counts the keys strictly below key, because positions 1 to key stand for keys 0 to key - 1. For
// key 5 it adds positions 5 and 4. Callers pass the order of a registered path, for which Append
// has already made the tree large enough.
int CPathIndex::Counts::Below(int64_t key) const
{
    int sum = 0;
    for (size_t i = std::min(static_cast<size_t>(key), tree.size() - 1); i > 0; i -= i & (~i + 1))
        sum += tree[i];
    return sum;
}

void CPathIndex::Count(const Slot& slot, int sign)
{
    m_present.Add(slot.order, sign);
    if (slot.rays)
    {
        m_rays.Add(slot.order, sign);
        m_nRayPaths += sign;
    }
}

void CPathIndex::Build(const CPathList& list)
{
    Clear();
    const int n = list.Size();
    CExtents all;
    all.Reset();
    // Improper boxes stay out of the grid's bounds, as one infinite side would spoil the cell
    // size; Append puts such paths in m_always.
    for (int i = 0; i < n; ++i)
        if (ProperBox(list.Path(i)->Extents()))
            all.Update(list.Path(i)->Extents());
    if (ProperBox(all))
    {
        const double w = all.MaxX() - all.MinX();
        const double h = all.MaxY() - all.MinY();
        const double scale = std::max({1.0, std::fabs(all.MinX()), std::fabs(all.MaxX()),
                                       std::fabs(all.MinY()), std::fabs(all.MaxY())});
        // Wide enough to cover the box and ray tests' own margins and the rounding of the cell arithmetic.
        m_dMargin = 1e-6 * scale;
        // About one path per cell, and never a grid so fine that its cells outnumber the paths much.
        const double side = std::sqrt(std::max(w * h, 1e-300) / std::max(1, n));
        // With w = 100, h = 50 and 50 paths the side is 10, giving 10 columns and 5 rows. When all
        // boxes lie on one vertical line, w is 0 and the side almost 0, so the limits yield 1
        // column and 512 rows.
        m_nX = static_cast<int>(std::min(512.0, std::max(1.0, w / std::max(side, 1e-300))));
        m_nY = static_cast<int>(std::min(512.0, std::max(1.0, h / std::max(side, 1e-300))));
        m_dX0 = all.MinX();
        m_dY0 = all.MinY();
        // A flat extent gets a cell size of 1 so that Cells does not divide by zero.
        m_dCellX = w > 0.0 ? w / m_nX : 1.0;
        m_dCellY = h > 0.0 ? h / m_nY : 1.0;
        m_cells.assign(static_cast<size_t>(m_nX) * m_nY, {});
    }
    m_slots.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i)
        Append(list.Path(i));
    m_nBuiltSize = n;
    Seal(list);
}

// Gives the inclusive range of columns or rows that lo to hi covers once widened by the margin.
// With origin 0, cells of 10 and 10 columns, 12 to 25 gives 1 to 2, and 150 to 160 gives 9 to 9.
// Paths and searches beyond the grid are clamped to the same edge cells, so paths appended outside
// the original bounds are still found. Clamping comes before the cast to keep huge values within
// int.
void CPathIndex::Cells(double lo, double hi, bool xAxis, int& first, int& last) const
{
    const double origin = xAxis ? m_dX0 : m_dY0;
    const double cell = xAxis ? m_dCellX : m_dCellY;
    const int count = xAxis ? m_nX : m_nY;
    const double a = std::floor((lo - m_dMargin - origin) / cell);
    const double b = std::floor((hi + m_dMargin - origin) / cell);
    first = static_cast<int>(std::max(0.0, std::min(a, count - 1.0)));
    last = static_cast<int>(std::max(0.0, std::min(b, count - 1.0)));
}

// Keys are not reused after an Erase, so gaps appear and a key alone is no list position. The path
// must not be registered already, or its earlier entries would be left behind when it is erased.
void CPathIndex::Append(CBooleanPath* path)
{
    const int64_t order = m_nNextOrder++;
    if (static_cast<size_t>(order) + 1 >= m_present.tree.size())
    {
        // The counts grow by doubling, recounted from the slots.
        const size_t size = std::max<size_t>(1024, 2 * (static_cast<size_t>(order) + 1));
        // Padding the old tree with zeros would not do, because its new upper positions would lack
        // the earlier additions. The new path is not in m_slots yet, so the recount leaves it out
        // and the Count further down adds it once.
        m_present.tree.assign(size, 0);
        m_rays.tree.assign(size, 0);
        m_nRayPaths = 0;
        for (const auto& kv : m_slots)
            Count(kv.second, 1);
    }
    const CExtents& b = path->Extents();
    // The column range 0 to -1 is empty and stays so for a path that goes to m_always; Erase tells
    // the two cases apart by it.
    Slot slot{order, 0, -1, 0, -1, CanCastRay(path)};
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    if (m_nX > 0 && ProperBox(b))
    {
        Cells(b.MinX(), b.MaxX(), true, x0, x1);
        Cells(b.MinY(), b.MaxY(), false, y0, y1);
    }
    // A path spread over many cells is met by every search instead: registering it in each would let a
    // list of many large paths fill the grid with copies.
    if (x1 >= x0 && static_cast<int64_t>(x1 - x0 + 1) * (y1 - y0 + 1) <= kMaxCellsPerPath)
    {
        slot.x0 = x0;
        slot.x1 = x1;
        slot.y0 = y0;
        slot.y1 = y1;
        // Keys rise, so adding at the end keeps each cell sorted, which the binary search in Erase
        // depends on.
        for (int y = slot.y0; y <= slot.y1; ++y)
            for (int x = slot.x0; x <= slot.x1; ++x)
                m_cells[static_cast<size_t>(y) * m_nX + x].push_back({order, path});
        // Paths in m_always do not widen this box; searches return them without consulting it.
        m_all.Update(b);
    }
    else
    {
        m_always.push_back({order, path});
    }
    m_slots[path] = slot;
    Count(slot, 1);
    if (!slot.rays)
        m_rayless.push_back({order, path});
}

void CPathIndex::Refresh(CBooleanPath* path)
{
    const auto it = m_slots.find(path);
    if (it == m_slots.end() || it->second.rays == CanCastRay(path))
        return;
    Slot& slot = it->second;
    // Count reads slot.rays, so the path is taken out under its old flag and put back under the
    // new one. The number of present paths ends unchanged.
    Count(slot, -1);
    slot.rays = !slot.rays;
    Count(slot, 1);
    // RaylessPaths hands the list out as it stands, so a path that can no longer cast rays is
    // inserted at its key's place, not at the end.
    if (slot.rays)
        m_rayless.erase(std::remove_if(m_rayless.begin(), m_rayless.end(),
                                       [&](const Entry& e) { return e.order == slot.order; }),
                        m_rayless.end());
    else
        m_rayless.insert(std::upper_bound(m_rayless.begin(), m_rayless.end(), slot.order,
                                          [](int64_t order, const Entry& e) { return order < e.order; }),
                         {slot.order, path});
}

// With keys 0, 1 and 2 and key 1 erased, the path with key 2 is at position 1. An unregistered
// path gives -1.
int CPathIndex::Position(const CBooleanPath* path) const
{
    const auto it = m_slots.find(path);
    return it == m_slots.end() ? -1 : m_present.Below(it->second.order);
}

bool CPathIndex::CastsRays(const CBooleanPath* path) const
{
    const auto it = m_slots.find(path);
    return it != m_slots.end() && it->second.rays;
}

int CPathIndex::RayPathsBefore(const CBooleanPath* path) const
{
    const auto it = m_slots.find(path);
    return it == m_slots.end() ? 0 : m_rays.Below(it->second.order);
}

void CPathIndex::RaylessPaths(std::vector<CBooleanPath*>& found) const
{
    found.clear();
    for (const Entry& e : m_rayless)
        found.push_back(e.path);
}

// The pointer serves only as a lookup key, and the cells come from the slot rather than the path's
// box, which may have shrunk since Append. An unregistered path is ignored.
void CPathIndex::Erase(const CBooleanPath* path)
{
    const auto it = m_slots.find(path);
    if (it == m_slots.end())
        return;
    // Copied, because erasing the map entry destroys the original.
    const Slot slot = it->second;
    m_slots.erase(it);
    Count(slot, -1);
    if (!slot.rays)
        m_rayless.erase(std::remove_if(m_rayless.begin(), m_rayless.end(),
                                       [&](const Entry& e) { return e.order == slot.order; }),
                        m_rayless.end());
    auto drop = [&](std::vector<Entry>& v)
    {
        // Entries stay in order: the one to go is found by its key.
        const auto at = std::lower_bound(v.begin(), v.end(), slot.order,
                                         [](const Entry& e, int64_t order) { return e.order < order; });
        if (at != v.end() && at->order == slot.order)
            v.erase(at);
    };
    if (slot.x1 < slot.x0)
    {
        drop(m_always);
        return;
    }
    for (int y = slot.y0; y <= slot.y1; ++y)
        for (int x = slot.x0; x <= slot.x1; ++x)
            drop(m_cells[static_cast<size_t>(y) * m_nX + x]);
}

void CPathIndex::Seal(const CPathList& list)
{
    m_nSealedSize = list.Size();
    m_pFirst = list.Size() ? list.Path(0) : nullptr;
    m_pLast = list.Size() ? list.Path(list.Size() - 1) : nullptr;
}

// Compares only counts and both ends, so changes in the middle must be reported through Append and
// Erase. An index built for 100 paths is accepted from 25 to 400 paths, one built for 10 from 3 to
// 256.
bool CPathIndex::Describes(const CPathList& list) const
{
    if (m_nSealedSize != list.Size() || Size() != list.Size())
        return false;
    if (list.Size() == 0)
        return true;
    // A grid built for far fewer or far more paths has lost its balance.
    if (list.Size() > 4 * std::max(m_nBuiltSize, 64) || 4 * list.Size() < m_nBuiltSize)
        return false;
    return list.Path(0) == m_pFirst && list.Path(list.Size() - 1) == m_pLast;
}

void CPathIndex::Collect(int x0, int x1, int y0, int y1, std::vector<Entry>& out) const
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
        {
            const std::vector<Entry>& cell = m_cells[static_cast<size_t>(y) * m_nX + x];
            out.insert(out.end(), cell.begin(), cell.end());
        }
}

// A path registered in several cells appears once per cell with the same key, so sorting brings
// its copies together and one is kept. Keys start at 0, which makes -1 a starting value that
// matches none.
void CPathIndex::Finish(std::vector<Entry>& entries, std::vector<CBooleanPath*>& found)
{
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.order < b.order; });
    found.clear();
    int64_t last = -1;
    for (const Entry& e : entries)
        if (e.order != last)
        {
            found.push_back(e.path);
            last = e.order;
        }
}

void CPathIndex::Near(const CExtents& box, std::vector<CBooleanPath*>& found) const
{
    // These paths have no cells, so they are candidates whatever the box.
    m_scratch.assign(m_always.begin(), m_always.end());
    if (m_nX > 0 && ProperBox(m_all) && ProperBox(box))
    {
        // The box test lets boxes 1e-6 apart count as overlapping.
        const double t = 1e-6;
        if (!(box.MinX() - t > m_all.MaxX() || m_all.MinX() > box.MaxX() + t ||
              box.MinY() - t > m_all.MaxY() || m_all.MinY() > box.MaxY() + t))
        {
            int x0, x1, y0, y1;
            Cells(box.MinX() - t, box.MaxX() + t, true, x0, x1);
            Cells(box.MinY() - t, box.MaxY() + t, false, y0, y1);
            Collect(x0, x1, y0, y1, m_scratch);
        }
    }
    else if (m_nX > 0)
    {
        // An improper box can rule nothing out, so the whole grid is returned.
        Collect(0, m_nX - 1, 0, m_nY - 1, m_scratch);
    }
    Finish(m_scratch, found);
}

bool CPathIndex::Along(const CRay& ray, std::vector<CBooleanPath*>& found) const
{
    found.clear();
    const C3Point o = ray.Origin();
    const C3Point d = ray.Direction();
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(d.x) || !std::isfinite(d.y))
        return false;
    m_scratch.assign(m_always.begin(), m_always.end());
    if (m_nX == 0 || !ProperBox(m_all))
    {
        Finish(m_scratch, found);
        return true;
    }
    // The part of the ray inside the box of everything registered, widened by the margin.
    const double lo[2] = {m_all.MinX() - m_dMargin, m_all.MinY() - m_dMargin};
    const double hi[2] = {m_all.MaxX() + m_dMargin, m_all.MaxY() + m_dMargin};
    const double org[2] = {o.x, o.y};
    const double dir[2] = {d.x, d.y};
    double t0, t1;
    RayStretchInBox(org, dir, lo, hi, t0, t1);
    // When t0 exceeds t1 the ray misses the widened box, and only the paths of m_always remain as
    // candidates.
    if (t0 <= t1)
    {
        // Row by row: the stretch of the ray within a row (widened by the margin) gives its columns.
        WalkRayRows(
            org, dir, t0, t1, m_dY0, m_dCellY, m_nY, m_dMargin,
            [this](double a, double b, bool xAxis, int& first, int& last)
            { Cells(a, b, xAxis, first, last); },
            [this](int r, int c0, int c1) { Collect(c0, c1, r, r, m_scratch); });
    }
    Finish(m_scratch, found);
    return true;
}
