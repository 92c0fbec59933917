#pragma once

#include "orrery/algorithms/BoxGrid.h"
#include "orrery/kernel/Extents.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CBooleanPath;
class CPathList;
class CRay;

// A uniform grid over the boxes of one path list's paths, so that a search near a box or along a ray
// visits only the paths registered in the cells it crosses instead of every path of the list. Each path
// carries an order key that rises along the list, and every answer comes in list order, so that callers
// walk their candidates in the order a walk of the whole list would meet them. Kept up to date by its owner
// as paths are appended to the list or destroyed; a path whose box shrinks keeps its wider cells. Does not
// own the paths. Single-threaded, like the engine that owns it.
class CPathIndex
{
public:
    // Registers every path of list, the order keys following the list.
    void Build(const CPathList& list);
    void Clear();
    // Registers a path appended at the end of the indexed list.
    void Append(CBooleanPath* path);
    // Forgets a path before it is destroyed or leaves the list.
    void Erase(const CBooleanPath* path);
    // Records list's length and ends after the owner's changes, so that Describes can tell whether the
    // list was changed behind the index's back.
    void Seal(const CPathList& list);
    // Whether the index still describes list: as many paths, the same first and last as when sealed.
    bool Describes(const CPathList& list) const;
    int Size() const { return static_cast<int>(m_slots.size()); }
    // Whether the index has been built and not cleared since.
    bool Active() const { return m_nSealedSize >= 0; }

    // Takes note again of whether path can cast a ray (after its curves were cut).
    void Refresh(CBooleanPath* path);
    // The number of registered paths before path in list order.
    int Position(const CBooleanPath* path) const;
    // Whether a curve of path is long enough to cast a ray from (each such ray takes two draws).
    bool CastsRays(const CBooleanPath* path) const;
    // The number of paths that can cast a ray, before path in list order or in all.
    int RayPathsBefore(const CBooleanPath* path) const;
    int RayPaths() const { return m_nRayPaths; }
    // The paths that cannot cast a ray, in list order.
    void RaylessPaths(std::vector<CBooleanPath*>& found) const;

    // The paths whose boxes may overlap box (with the box test's margin), in list order.
    void Near(const CExtents& box, std::vector<CBooleanPath*>& found) const;
    // The paths whose boxes the ray may meet, in list order; false when the ray is not finite (every path
    // must then be tested).
    bool Along(const CRay& ray, std::vector<CBooleanPath*>& found) const;

private:
    struct Entry
    {
        int64_t order;
        CBooleanPath* path;
    };
    struct Slot
    {
        int64_t order;
        int x0, x1, y0, y1;
        bool rays;
    };
    // Counts by order key, for the number of keys below a given one.
    struct Counts
    {
        std::vector<int> tree;
        void Add(int64_t key, int v);
        int Below(int64_t key) const;
    };
    void Count(const Slot& slot, int sign);

    void Cells(double lo, double hi, bool xAxis, int& first, int& last) const;
    void Collect(int x0, int x1, int y0, int y1, std::vector<Entry>& out) const;
    static void Finish(std::vector<Entry>& entries, std::vector<CBooleanPath*>& found);

    double m_dX0 = 0.0, m_dY0 = 0.0, m_dCellX = 1.0, m_dCellY = 1.0, m_dMargin = 1e-6;
    int m_nX = 0, m_nY = 0;
    // Everything registered lies within this box: rays are clipped to it.
    CExtents m_all;
    std::vector<std::vector<Entry>> m_cells;
    // Paths without a proper box, met by every search.
    std::vector<Entry> m_always;
    std::unordered_map<const CBooleanPath*, Slot> m_slots;
    int64_t m_nNextOrder = 0;
    Counts m_present;
    Counts m_rays;
    int m_nRayPaths = 0;
    std::vector<Entry> m_rayless;
    int m_nBuiltSize = 0;
    int m_nSealedSize = -1;
    const CBooleanPath* m_pFirst = nullptr;
    const CBooleanPath* m_pLast = nullptr;
    mutable std::vector<Entry> m_scratch;
};
