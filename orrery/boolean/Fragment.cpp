/*
 * Turns loose curves into finished shapes by splitting paths at their intersections, joining them
 * through a graph of junctions and sorting the results into outer boundaries and the holes inside
 * them. Paths move between member lists as the stages run, and m_pCurrentList names the list that
 * the next stage works on. Tolerance is raised before the graph is built, twins are made on the
 * built graph, and outer boundaries are collected before holes are located against them. Variants
 * use the same stages to pick one region, find rectangular frames, trim against earlier batches or
 * join curves end to end.
 */
#include "orrery/boolean/Fragment.h"

#include "orrery/kernel/Line.h"
#include "orrery/kernel/NoThrow.h"
#include "orrery/kernel/QvRand.h"
#include "orrery/kernel/User.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <unordered_map>
#include <vector>

namespace
{
// Two cosines closer than this count as the same direction, and curvature then decides. Near
// straight ahead that is about 1.4 degrees: candidates at 0 and 1 degree tie (difference 0.00015),
// while 0 and 2 degrees do not (0.0006).
constexpr double kSmooth = 3e-4;
// Upper limit on new rays when several boundaries tie. A path that is still tied after the last
// one counts as unlocated, so the loop ends for every input.
constexpr int kLocateAttempts = 11;
constexpr int kPickAttempts = 10;
constexpr double kNestFraction = 1e-6;

// The larger side of the box around every path of the list, or 1 when there is none.
double ListSize(const CPathList& list)
{
    CExtents box;
    for (int i = 0; i < list.Size(); ++i)
        box.Update(list.Path(i)->Extents());
    const double size = std::max(box.MaxX() - box.MinX(), box.MaxY() - box.MinY());
    // A size that is not finite or not positive falls back to 1, so a margin scaled from the
    // result stays positive.
    return std::isfinite(size) && size > 0.0 ? size : 1.0;
}

// The last path of p's chain of next links (bounded, in case of a broken chain).
CBooleanPath* ChainTail(CBooleanPath* p)
{
    CBooleanPath* tail = p;
    // Both kinds of chain are accepted: an open one ends at a null link, and a ring ends at the
    // path whose next link is p again. For p, a, b and back to p the result is b.
    for (int i = 0; i < 10000000 && tail->Next() && tail->Next() != p; ++i)
        tail = tail->Next();
    return tail;
}

// Puts every path that hangs in a chain below a listed path back into the list, so that the list owns it.
void FlattenChains(CPathList& list)
{
    // The count is taken before anything is appended. Paths added during the walk land behind n
    // and are already part of a chain being walked, so they must not start walks of their own.
    const int n = list.Size();
    for (int i = 0; i < n; ++i)
    {
        CBooleanPath* p = list.Path(i);
        CBooleanPath* q = p->Next();
        while (q && q != p)
        {
            CBooleanPath* next = q->Next();
            if (list.Add(q) != RC_SUCCESS)
                break;
            q = next;
        }
    }
    // Links are cut in a second pass, over the grown list, because the first pass still needs them
    // to find the rest of each chain.
    for (int i = 0; i < list.Size(); ++i)
        list.Path(i)->UnlinkChain();
}

// Limits both how many cells one box is entered in and how many cells one query visits.
constexpr int kMaxCellsPerBox = 64;
// Stays below 2^53, so a floored double up to this size is an exact whole number and its
// conversion to int64_t loses nothing.
constexpr double kMaxCellIndex = 1e15;

// Mixes both indices into one key. The same cell gives the same key, but two different cells may
// share one, so a lookup can return extra boxes and callers must still test each box they get.
// Negative indices wrap modulo 2^64, which is well defined for the unsigned type.
uint64_t CellKey(int64_t x, int64_t y)
{
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    return h;
}

bool CellIndex(double v, double cell, int64_t& index)
{
    // Floor, not truncation: with a cell of 1, the value -0.5 belongs to cell -1 and 0.5 to cell
    // 0. Truncation would put both into cell 0 and make that cell twice as wide.
    const double c = std::floor(v / cell);
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with values that are too large.
    if (!(std::fabs(c) < kMaxCellIndex))
        return false;
    index = static_cast<int64_t>(c);
    return true;
}

// Boxes by the cells of a uniform grid that they cover, so that the boxes meeting a query box are found
// without looking at all of them. Boxes covering many cells are offered to every query.
class CNestGrid
{
public:
    // false when a box is not finite or the cell size is unusable; the caller then scans everything.
    bool Build(const std::vector<CExtents>& boxes, double cell)
    {
        if (!(cell > 0.0) || !std::isfinite(cell))
            return false;
        m_dCell = cell;
        // Query numbers start at 1, so a stamp of -1 matches no query and each box counts as not
        // yet offered.
        m_stamp.assign(boxes.size(), -1);
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            int64_t x0, x1, y0, y1;
            // The boxes before this one are already entered, so after a false return the grid is
            // only partly filled and must not be queried.
            if (!Range(boxes[i], x0, x1, y0, y1))
                return false;
            // With a cell of 1, a box from 0 to 7 on both axes covers 8 by 8 = 64 cells and is
            // entered in each of them. One from 0 to 8 covers 81 and goes to m_big.
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerBox)
            {
                m_big.push_back(static_cast<int>(i));
                continue;
            }
            // A box is entered in each cell it covers. Two boxes that meet share a point, that
            // point lies in one cell, and so a query visiting its own cells comes across the other
            // box.
            for (int64_t x = x0; x <= x1; ++x)
                for (int64_t y = y0; y <= y1; ++y)
                    m_cells[CellKey(x, y)].push_back(static_cast<int>(i));
        }
        return true;
    }

    // Every box meeting the query box (and perhaps a few more), each once; false when the query is too
    // large to be worth it (the caller then scans everything).
    bool Query(const CExtents& box, std::vector<int>& out)
    {
        out.clear();
        // A new query number makes all older stamps stale at once, so the stamp array needs no
        // clearing between queries.
        ++m_nQuery;
        int64_t x0, x1, y0, y1;
        if (!Range(box, x0, x1, y0, y1) || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerBox)
            return false;
        // A box can sit in several of the visited cells; the stamp lets it through the first time
        // only, which keeps out free of duplicates.
        auto offer = [&](int i)
        {
            if (m_stamp[i] != m_nQuery)
            {
                m_stamp[i] = m_nQuery;
                out.push_back(i);
            }
        };
        for (int i : m_big)
            offer(i);
        for (int64_t x = x0; x <= x1; ++x)
            for (int64_t y = y0; y <= y1; ++y)
            {
                // Uses find because operator[] would insert an empty entry for every vacant cell a
                // query touches.
                const auto it = m_cells.find(CellKey(x, y));
                if (it != m_cells.end())
                    for (int i : it->second)
                        offer(i);
            }
        return true;
    }

private:
    // Fails for bounds that CellIndex refuses and for an inverted box, whose minimum cell lies
    // above its maximum. On failure some of the outputs may be unset, so callers use them only
    // after true.
    bool Range(const CExtents& b, int64_t& x0, int64_t& x1, int64_t& y0, int64_t& y1) const
    {
        return CellIndex(b.MinX(), m_dCell, x0) && CellIndex(b.MaxX(), m_dCell, x1) &&
               CellIndex(b.MinY(), m_dCell, y0) && CellIndex(b.MaxY(), m_dCell, y1) && x0 <= x1 && y0 <= y1;
    }

    double m_dCell = 0.0;
    std::unordered_map<uint64_t, std::vector<int>> m_cells;
    // Positions of boxes that cover too many cells to be entered one by one.
    std::vector<int> m_big;
    // For each box, the number of the last query that returned it.
    std::vector<int> m_stamp;
    int m_nQuery = 0;
};

// Box of a path widened on all six bounds.
CExtents Widened(const CExtents& e, double d)
{
    CExtents w = e;
    w.Inflate(d);
    return w;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// CFragment

CFragment::CFragment(double tol, CStorage* sink) : CBoolean(0, tol, sink) {}

CFragment::CFragment() : CBoolean(0, 0.0, nullptr) {}

CFragment::~CFragment()
{
    // The picked and inside lists name paths that m_first may hold as well, so they are emptied
    // without deleting anything before the owning lists go.
    ClearReferences();
    // SortPathList leaves nested paths reachable only through the chain of the path that stayed in
    // the list. They must be listed again here, or deleting the lists would miss them.
    FlattenChains(m_first);
    for (int i = 0; i < m_groups.Size(); ++i)
        FlattenChains(*Group(i));
    // A group opened by NewGroupIn but not yet ended is held by m_pCurrentList alone and has to be
    // deleted here. IdentifyFrames, however, leaves m_pCurrentList on a list that may be in
    // m_groups, so ownership is looked up first to avoid deleting it twice.
    if (m_pCurrentList && m_pCurrentList != &m_first && m_pCurrentList != &m_third)
    {
        bool owned = false;
        for (int i = 0; i < m_groups.Size() && !owned; ++i)
            owned = Group(i) == m_pCurrentList;
        for (int i = 0; i < m_shapes.Size() && !owned; ++i)
            owned = Shape(i) == m_pCurrentList;
        if (!owned)
            delete m_pCurrentList;
        m_pCurrentList = &m_first;
    }
    m_groups.Purge();
    m_shapes.Purge();
}

// Appends to the caller's vector without clearing it, and the pointers stay owned by m_groups and
// m_shapes.
void CFragment::OtherLists(std::vector<CPathList*>& lists) const
{
    for (int i = 0; i < m_groups.Size(); ++i)
        lists.push_back(Group(i));
    for (int i = 0; i < m_shapes.Size(); ++i)
        lists.push_back(Shape(i));
}

void CFragment::ClearReferences()
{
    m_picked.RemoveAll();
    m_inside.RemoveAll();
    m_unlocated.RemoveAll();
}

// SortOut starts a shape with its outer path and Locate only appends holes, so position 0 is the
// boundary. An empty shape gives null.
CBooleanPath* CFragment::ShapeBoundary(int i) const
{
    CPathList* shape = Shape(i);
    return shape && shape->Size() > 0 ? shape->Path(0) : nullptr;
}

void CFragment::SetIsDoingReactorUpdate(bool on)
{
    GetUser()->SetIsDoingReactorUpdate(on);
}

long CFragment::NewPathIn(int closed, int fillable, int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            DropCurrentPath();
            m_pCurrentPath = new (std::nothrow) CBooleanPath(closed, fillable, id);
            return m_pCurrentPath ? RC_SUCCESS : RC_NO_MEMORY;
        });
}

long CFragment::Organize(int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            // The raised tolerance already covers what the coordinates resolve; a floor of 1e-9 of the
            // largest coordinate would melt a unit square far from the origin into its own edges.
            long rc = RaiseTolerance();
            // The list is passed as its own partner, so its paths are intersected with each other.
            // This has to come before the split below, which cuts at the intersections found here.
            if (rc == RC_SUCCESS)
                rc = m_pCurrentList->GetIntersections(m_pCurrentList, m_dTol);
            if (rc != RC_SUCCESS)
                return rc;
            m_pCurrentList->SetID(id);
            // Cancellation is polled between the two costly stages, so a request takes effect once
            // the running stage has returned.
            if (GetUser()->Canceled())
                return RC_CANCELLED;
            rc = m_pCurrentList->SplitAtIntersections(m_dTol);
            if (rc != RC_SUCCESS)
                return rc;
            return GetUser()->Canceled() ? RC_CANCELLED : RC_SUCCESS;
        });
}

long CFragment::Operate(int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            long rc = Organize(id);
            if (rc != RC_SUCCESS)
                return rc;
            // Process runs with m_third as the current list. What m_third then holds is copied to
            // m_first, and m_third is emptied without deleting, so that each path ends up with one
            // owner. If the copy fails, m_third keeps its entries.
            m_pCurrentList = &m_third;
            rc = Process(0);
            if (rc != RC_SUCCESS)
                return rc;
            rc = m_first.Copy(m_third, 0, m_third.Size());
            if (rc == RC_SUCCESS)
                m_third.RemoveAll();
            return rc;
        });
}

// Takes over the path when it succeeds: the path is either stored in the junction or deleted as a
// duplicate, and both return RC_SUCCESS, so the caller must not use it afterwards. When the
// duplicate test itself fails, the path is neither stored nor deleted.
long CFragment::AddPathToJunction(CBooleanPath* path, CJunction* junction)
{
    CJunction* end = path->EndJunction();
    for (int pass = 0; pass < 2; ++pass)
    {
        // The first pass looks at paths that leave this junction for the same end, the second at
        // paths that leave the end and arrive here, which catches the same stretch entered in the
        // opposite direction. Without an end junction the second pass has nothing to search.
        CJunction* from = pass == 0 ? junction : end;
        CJunction* to = pass == 0 ? end : junction;
        if (!from)
            continue;
        for (int i = 0; i < from->Size(); ++i)
        {
            CBooleanPath* q = from->Path(i);
            if (q->EndJunction() != to)
                continue;
            int dup = 0;
            const long rc = path->TestForDuplicate(q, m_dTol, dup);
            if (rc != RC_SUCCESS)
                return rc;
            if (dup)
            {
                delete path;
                return RC_SUCCESS;
            }
        }
    }
    return junction->Add(path);
}

// Needs the junctions that ConstructGraph fills, since it reaches the paths through them. The
// stage is checked before each junction, so a stop is noticed between junctions and not within
// one.
long CFragment::CreateTwins(CGeoOperationContext* context)
{
    CStage stage(context, kStageCreateTwins, m_junctions.Size());
    for (int i = 0; i < m_junctions.Size(); ++i)
    {
        long rc = stage.Check();
        if (rc != RC_SUCCESS)
            return rc;
        CJunction* j = Junction(i);
        for (int k = 0; k < j->Size(); ++k)
        {
            rc = j->Path(k)->CreateTwin(m_dTol);
            if (rc != RC_SUCCESS)
                return rc;
        }
        stage.Step();
    }
    return RC_SUCCESS;
}

long CFragment::GraphAndAssemble(CGeoOperationContext* context)
{
    // Nothing to assemble counts as success, and the graph is not touched.
    if (!m_pCurrentList || m_pCurrentList->Size() == 0)
        return RC_SUCCESS;
    long rc = ConstructGraph(context);
    if (rc == RC_SUCCESS)
        rc = CreateTwins(context);
    if (rc == RC_SUCCESS)
        rc = Assemble(context);
    return rc;
}

long CFragment::WrapUp()
{
    return StatusOf(
        [&]() -> long
        {
            if (m_first.Size() == 0)
                return RC_SUCCESS;
            long rc = RaiseTolerance();
            if (rc == RC_SUCCESS)
                rc = ConstructGraph(nullptr);
            if (rc == RC_SUCCESS)
                rc = CreateTwins(nullptr);
            if (rc == RC_SUCCESS)
                rc = Assemble(nullptr);
            if (rc == RC_SUCCESS)
                rc = SortOut();
            if (rc == RC_SUCCESS)
                rc = ProduceResults();
            return rc;
        });
}

long CFragment::SortOut()
{
    // m_second holds paths only after PreSort has moved a picked region there; in that case just
    // those are sorted and the rest of m_first is left out.
    CPathList* list = m_second.Size() > 0 ? &m_second : &m_first;
    if (list->Size() == 0)
        return RC_FAILURE;
    // Runs from the end because Remove(i) shifts the later entries down. Orientation decides the
    // fate of each path: 1 starts a new shape as its outer boundary, 0 is deleted, and anything
    // else stays in the list as a hole for the second loop.
    for (int i = list->Size() - 1; i >= 0; --i)
    {
        CBooleanPath* p = list->Path(i);
        int sign = 0;
        long rc = p->Orientation(sign);
        if (rc != RC_SUCCESS)
            return rc;
        if (sign == 1)
        {
            CPathList* shape = new (std::nothrow) CPathList;
            if (!shape)
                return RC_NO_MEMORY;
            rc = shape->Add(p);
            if (rc == RC_SUCCESS)
                rc = m_shapes.Add(shape);
            if (rc != RC_SUCCESS)
            {
                // The path is still in the source list at this point, so the shape has to let go
                // of it before being deleted; otherwise the list would keep a dangling pointer.
                shape->RemoveAll();
                delete shape;
                return rc;
            }
            list->Remove(i);
        }
        else if (sign == 0)
        {
            list->Remove(i);
            delete p;
        }
    }
    // Starts only when every outer boundary is in m_shapes, because a hole is matched against all
    // of them. With boundary A, a hole h inside it and a stray hole s, this leaves one shape {A,
    // h} and hands s back through m_unlocated to m_first.
    while (list->Size() > 0)
    {
        CBooleanPath* p = list->Pop();
        const long rc = Locate(p);
        if (rc != RC_SUCCESS)
        {
            // Once popped, the path is in no list until Locate stores it, so a failure has to free
            // it here.
            delete p;
            return rc;
        }
    }
    const long rc = m_first.Copy(m_unlocated, 0, m_unlocated.Size());
    if (rc == RC_SUCCESS)
        m_unlocated.RemoveAll();
    return rc;
}

// Finds the shape whose boundary most closely surrounds the path. A random point of the path sends
// out a ray, and the boundaries it meets compete on distance. A single winner takes the path; no
// winner, a tie that persists or a failed curve test sends it to m_unlocated. The return value
// therefore reports only whether the path could be stored.
long CFragment::Locate(CBooleanPath* path)
{
    std::vector<CPathList*> search;
    for (int i = 0; i < m_shapes.Size(); ++i)
        search.push_back(Shape(i));
    std::vector<CPathList*> candidates;
    long rc = RC_SUCCESS;
    for (int attempt = 0; attempt < kLocateAttempts && path->Size() > 0; ++attempt)
    {
        double t = 0.0;
        C3Point p;
        // Each retry moves on to the next curve: a path of 3 curves uses 0, 1, 2, 0, 1 and so on.
        // A new point and a new direction avoid repeating the ray that caused the tie.
        rc = path->Curve(attempt % path->Size())->RandomPoint(t, p);
        if (rc != RC_SUCCESS)
            break;
        CRay ray(p, RandomRayDirection());
        // Shared by all the boundary tests of one ray, which pass it by reference so that each
        // boundary is judged against the closest hit so far. It restarts with each ray, since
        // distances along different rays cannot be compared.
        double nearest = DBL_MAX;
        candidates.clear();
        for (CPathList* shape : search)
        {
            CBooleanPath* outer = shape->Size() > 0 ? shape->Path(0) : nullptr;
            // A cheap box test first: a boundary whose box does not contain the point cannot
            // surround it.
            if (!outer || !outer->Extents().Contain(p, 1))
                continue;
            int where = 0;
            int inside = 0;
            rc = outer->Locate(&ray, nearest, where, inside);
            if (rc != RC_SUCCESS)
                break;
            // A result of 1 makes this shape the sole candidate and drops the earlier ones, 2 adds
            // it to those already tied, and anything else leaves the candidates alone.
            if (where == 1)
                candidates.assign(1, shape);
            else if (where == 2)
                candidates.push_back(shape);
        }
        if (rc != RC_SUCCESS || candidates.size() < 2)
            break;
        // The next ray is tried only on the shapes that tied, so the search can shrink but never
        // grow.
        search = candidates;
    }
    if (rc == RC_SUCCESS && candidates.size() == 1)
        return candidates[0]->Add(path);
    return m_unlocated.Add(path);
}

long CFragment::ProduceResults()
{
    return StatusOf(
        [&]() -> long
        {
            for (int i = 0; i < m_shapes.Size(); ++i)
            {
                const long rc = CreateShape(m_nID, 1, 0, *Shape(i), m_pSink);
                if (rc != RC_SUCCESS)
                    return rc;
                if (GetUser()->Canceled())
                    return RC_CANCELLED;
            }
            // Shapes are deleted only after all of them have been written. After a failure or a
            // cancel they stay in m_shapes until the destructor removes them.
            m_shapes.Purge();
            return RC_SUCCESS;
        });
}

// Finds the paths of m_first around a point and those that may be holes in the picked region, and
// returns how many were found in total. Both result lists only refer to paths that m_first keeps,
// so they are valid only while m_first holds those paths. A failed ray test empties both and
// returns 0.
int CFragment::GetPickedPathNum(const C3Point& point)
{
    m_picked.RemoveAll();
    m_inside.RemoveAll();
    std::vector<CBooleanPath*> candidates;
    for (int i = 0; i < m_first.Size(); ++i)
        candidates.push_back(m_first.Path(i));
    bool failed = false;
    for (int attempt = 0; attempt < kPickAttempts && !failed; ++attempt)
    {
        CRay ray(point, RandomRayDirection());
        double nearest = DBL_MAX;
        m_picked.RemoveAll();
        for (int k = static_cast<int>(candidates.size()) - 1; k >= 0; --k)
        {
            CBooleanPath* c = candidates[k];
            int inside = 0;
            if (c->Extents().Contain(point, 1))
            {
                int where = 0;
                if (c->Locate(&ray, nearest, where, inside) != RC_SUCCESS)
                {
                    failed = true;
                    break;
                }
                if (where == 1)
                {
                    m_picked.RemoveAll();
                    m_picked.Add(c);
                }
                else if (where == 2)
                {
                    m_picked.Add(c);
                }
            }
            // Filled in the first round only, while all the paths of m_first are still candidates.
            // A path that does not contain the point cannot surround it but may be a hole, even
            // when its box misses the point.
            if (attempt == 0 && !inside)
                m_inside.Add(c);
        }
        // One or two picks are passed on to the orientation filter below; three or more call for
        // another ray.
        if (failed || m_picked.Size() < 3)
            break;
        // Copied out because the next round empties m_picked before it tests anything.
        candidates.clear();
        for (int i = 0; i < m_picked.Size(); ++i)
            candidates.push_back(m_picked.Path(i));
    }
    if (failed)
    {
        m_picked.RemoveAll();
        m_inside.RemoveAll();
        return 0;
    }
    for (int i = m_picked.Size() - 1; i >= 0; --i)
    {
        int sign = 0;
        if (m_picked.Path(i)->Orientation(sign) != RC_SUCCESS)
        {
            m_picked.Remove(i);
            break;
        }
        if (sign != 1)
            m_picked.Remove(i);
    }
    if (m_picked.Size() > 0)
    {
        const CExtents& box = m_picked.Path(0)->Extents();
        // Paths whose boxes stick out of the picked boundary's box cannot lie inside it, so they
        // are dropped from the possible holes.
        for (int i = m_inside.Size() - 1; i >= 0; --i)
            if (!box.Contain(m_inside.Path(i)->Extents(), 1))
                m_inside.Remove(i);
    }
    return m_inside.Size() + m_picked.Size();
}

// Moves the picked boundary and the holes truly inside it from m_first to m_second, where SortOut
// looks first. It relies on the lists left by GetPickedPathNum and does nothing when no path was
// picked. On failure or cancel the lists are cleared, so no stale references remain for a later
// call.
long CFragment::PreSort()
{
    if (m_picked.Size() == 0)
        return RC_SUCCESS;
    CBooleanPath* outer = m_picked.Path(0);
    const CExtents& box = outer->Extents();
    for (int i = m_inside.Size() - 1; i >= 0; --i)
    {
        CBooleanPath* p = m_inside.Path(i);
        if (!box.Contain(p->Extents(), 1))
        {
            m_inside.Remove(i);
        }
        else if (p->Size() > 0)
        {
            // A box inside the boundary's box does not prove that the path is inside the boundary,
            // as with a path in the notch of an L. One point of the path is therefore tested with
            // a ray, and only a result of 1 keeps it.
            double t = 0.0;
            C3Point pt;
            long rc = p->Curve(0)->RandomPoint(t, pt);
            int where = 0;
            if (rc == RC_SUCCESS)
            {
                CRay ray(pt, RandomRayDirection());
                double nearest = DBL_MAX;
                rc = outer->Locate(&ray, nearest, where);
            }
            if (rc != RC_SUCCESS)
            {
                ClearReferences();
                return rc;
            }
            if (where != 1)
                m_inside.Remove(i);
        }
        if (GetUser()->Canceled())
        {
            ClearReferences();
            return RC_CANCELLED;
        }
    }
    CPathList* lists[2] = {&m_picked, &m_inside};
    for (CPathList* list : lists)
    {
        for (int i = list->Size() - 1; i >= 0; --i)
        {
            CBooleanPath* p = list->Path(i);
            // Only paths actually taken out of m_first move on, so a path named by both lists is
            // transferred once.
            if (!m_first.Detach(p))
                continue;
            const long rc = m_second.Add(p);
            if (rc != RC_SUCCESS)
            {
                // The path was already detached, so it returns to m_first to keep an owner.
                m_first.Add(p);
                ClearReferences();
                return rc;
            }
        }
    }
    m_picked.RemoveAll();
    m_inside.RemoveAll();
    return RC_SUCCESS;
}

// Builds no graph of its own, unlike WrapUp: m_first must already hold assembled paths, and
// GetPickedPathNum must have made the pick. Without a pick m_second stays empty and the call
// succeeds with no output.
long CFragment::WrapUpWithPick()
{
    return StatusOf(
        [&]() -> long
        {
            if (m_first.Size() == 0)
                return RC_SUCCESS;
            long rc = RaiseTolerance();
            if (rc == RC_SUCCESS)
                rc = PreSort();
            if (rc != RC_SUCCESS || m_second.Size() == 0)
                return rc;
            rc = SortOut();
            if (rc == RC_SUCCESS)
                rc = ProduceResults();
            return rc;
        });
}

long CFragment::CotinueWrapUpWithPick(const C3Point&)
{
    return WrapUpWithPick();
}

// ---------------------------------------------------------------------------------------------------------
// Groups and frames

long CFragment::NewGroupIn(int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            // A group that is still open is ended first, since m_pCurrentList is the only pointer
            // to it and is about to be overwritten.
            if (m_pCurrentList != &m_first && m_pCurrentList != &m_third)
                EndGroupIn();
            CPathList* group = new (std::nothrow) CPathList;
            if (!group)
                return RC_NO_MEMORY;
            group->SetID(id);
            m_pCurrentList = group;
            return RC_SUCCESS;
        });
}

long CFragment::EndGroupIn()
{
    return StatusOf(
        [&]() -> long
        {
            CPathList* group = m_pCurrentList;
            if (!group || group == &m_first || group == &m_third)
                return RC_SUCCESS;
            // Reset before the group is stored or deleted, so the current list cannot be left
            // pointing at a deleted group.
            m_pCurrentList = &m_first;
            if (group->Size() == 0)
            {
                delete group;
                return RC_SUCCESS;
            }
            const long rc = m_groups.Add(group);
            if (rc != RC_SUCCESS)
                delete group;
            return rc;
        });
}

// An id of 0 means the ungrouped paths in m_first. For other ids the first group with that id
// answers, and an unknown id leaves box unchanged and returns RC_FAILURE.
long CFragment::GroupExtends(int64_t id, CExtents& box)
{
    if (id == 0)
    {
        box = m_first.Extents();
        return RC_SUCCESS;
    }
    for (int i = 0; i < m_groups.Size(); ++i)
    {
        if (Group(i)->ID() == id)
        {
            box = Group(i)->Extents();
            return RC_SUCCESS;
        }
    }
    return RC_FAILURE;
}

// Reduces the groups to the outermost ones by box. If out holds a group spanning 0 to 10 on both
// axes, a group spanning 0 to 20 replaces it, and a later one spanning 5 to 6 is not added. The
// entries still belong to m_groups, so out must not outlive them. Groups thinner than the
// tolerance in either direction are left out.
long CFragment::GroupInfo(CGeoObjectArray& out)
{
    return StatusOf(
        [&]() -> long
        {
            for (int g = 0; g < m_groups.Size(); ++g)
            {
                CPathList* group = Group(g);
                const CExtents& box = group->Extents();
                if (box.MaxX() - box.MinX() < m_dTol || box.MaxY() - box.MinY() < m_dTol)
                    continue;
                bool add = true;
                if (out.Size() > 0)
                {
                    bool removed = false;
                    for (int i = out.Size() - 1; i >= 0; --i)
                    {
                        // The cast is unchecked, so out may hold nothing but path lists when it is
                        // passed in.
                        CPathList* entry = static_cast<CPathList*>(out[i]);
                        if (box.Contain(entry->Extents(), 1))
                        {
                            out.Remove(i);
                            removed = true;
                        }
                        else if (!removed && entry->Extents().Contain(box, 1))
                        {
                            add = false;
                            break;
                        }
                    }
                }
                if (add)
                {
                    const long rc = out.Add(group);
                    if (rc != RC_SUCCESS)
                        return rc;
                }
            }
            return RC_SUCCESS;
        });
}

// Writes the list's ID onto its paths. SortCandidate pools the paths of all groups into m_first,
// and after that the path's own ID is what still tells where it came from.
void CFragment::SetPathID(CPathList* list)
{
    for (int i = 0; i < list->Size(); ++i)
        list->Path(i)->SetID(list->ID());
}

long CFragment::IdentifyFrames(CGeoOperationContext* context, double duplicateTol, double minRatio)
{
    return StatusOf(
        [&]() -> long
        {
            if (const long raised = RaiseTolerance(); raised != RC_SUCCESS)
                return raised;
            const int groups = m_groups.Size();
            // Index -1 stands for m_first and the rest for the groups. Each list gets its own pass
            // through graph, twins and assembly before SortCandidate compares frames across lists.
            for (int g = -1; g < groups; ++g)
            {
                CPathList* list = g < 0 ? &m_first : Group(g);
                m_pCurrentList = list;
                list->UpdateExtents(0.0);
                if (list->Size() == 0)
                    continue;
                long rc = ConstructGraph(context);
                if (rc == RC_SUCCESS)
                    rc = CreateTwins(context);
                if (rc == RC_SUCCESS)
                    rc = Assemble(context);
                if (rc != RC_SUCCESS)
                    return rc;
                FilterCandidate(duplicateTol, minRatio);
            }
            return SortCandidate(context);
        });
}

// Works on m_pCurrentList and deletes every path that cannot be a frame: it must have exactly 4
// curves, a large enough box and sides in proportion. With minRatio 0.1, a box of 100 by 5 has
// ratio 0.05 and goes. Near-copies of earlier paths are deleted next.
long CFragment::FilterCandidate(double duplicateTol, double minRatio)
{
    CPathList& list = *m_pCurrentList;
    // A frame is at least 1e-6 of the drawing's size (of a unit drawing, 1e-6 itself).
    const double minSize = 1e-6 * ListSize(list);
    for (int i = list.Size() - 1; i >= 0; --i)
    {
        CBooleanPath* p = list.Path(i);
        const CExtents& box = p->Extents();
        const double w = box.MaxX() - box.MinX();
        const double h = box.MaxY() - box.MinY();
        const double big = std::max(w, h);
        // The test for big > 0 stands before the division, so a box without any size is rejected
        // instead of dividing by zero.
        const bool keep = p->Size() == 4 && big >= minSize && big > 0.0 && std::min(w, h) / big >= minRatio;
        if (!keep)
        {
            list.Remove(i);
            delete p;
        }
    }
    // A path goes when an earlier one has an equal box within duplicateTol. Near boxes share or neighbour
    // a cell of that size, so only those are compared.
    const int n = list.Size();
    // Duplicates are only marked in this loop, since cells stores positions in the list and
    // removing a path would shift them.
    std::vector<char> dead(n, 0);
    std::unordered_map<uint64_t, std::vector<int>> cells;
    // A tolerance that is zero, negative or not finite cannot serve as a cell size; each path is
    // then compared with all earlier ones.
    const bool hashed = duplicateTol > 0.0 && std::isfinite(duplicateTol);
    for (int i = 0; i < n; ++i)
    {
        const CExtents& box = list.Path(i)->Extents();
        int64_t cx = 0, cy = 0;
        if (hashed && CellIndex(box.MinX(), duplicateTol, cx) && CellIndex(box.MinY(), duplicateTol, cy))
        {
            // Corners no more than duplicateTol apart lie at most one cell apart, so two cells
            // each way leave one to spare for rounding in the division. With a tolerance of 0.5,
            // 0.9 falls in cell 1 and 1.4 in cell 2.
            for (int64_t dx = -2; dx <= 2 && !dead[i]; ++dx)
                for (int64_t dy = -2; dy <= 2 && !dead[i]; ++dy)
                {
                    const auto it = cells.find(CellKey(cx + dx, cy + dy));
                    if (it == cells.end())
                        continue;
                    for (int k : it->second)
                        if (list.Path(k)->Extents().Equal(box, duplicateTol, 1))
                        {
                            dead[i] = 1;
                            break;
                        }
                }
            // Entered even when marked as dead, so closeness carries along a row. With a tolerance
            // of 1 and boxes starting at 0, 0.8 and 1.6, the second matches the first and the
            // third matches the second, and only the first stays.
            cells[CellKey(cx, cy)].push_back(i);
        }
        else
        {
            for (int k = 0; k < i && !dead[i]; ++k)
                dead[i] = list.Path(k)->Extents().Equal(box, duplicateTol, 1) ? 1 : 0;
        }
    }
    for (int i = n - 1; i >= 0; --i)
    {
        if (dead[i])
        {
            CBooleanPath* p = list.Path(i);
            list.Remove(i);
            delete p;
        }
    }
    return RC_SUCCESS;
}

// Leaves only the outermost paths in the list and links each nested path to the chain of the one
// around it. For a 10-unit square with a 4-unit square inside, the list ends with the large one,
// and the small one hangs from its chain. The paths taken out are no longer owned by the list
// until FlattenChains or SortCandidate collects them.
void CFragment::SortPathList(CPathList* list)
{
    // Works on positions with a flag for the paths that have left the list, which keeps the order of the
    // rest; only paths whose boxes meet p's widened box can nest with it, and a grid finds those.
    const int n = list->Size();
    if (n < 2)
        return;
    std::vector<CBooleanPath*> items(n);
    std::vector<CExtents> boxes(n);
    std::vector<double> sizes(n);
    for (int i = 0; i < n; ++i)
    {
        items[i] = list->Path(i);
        boxes[i] = items[i]->Extents();
        sizes[i] = std::max(boxes[i].MaxX() - boxes[i].MinX(), boxes[i].MaxY() - boxes[i].MinY());
    }
    // The nesting margin is 1e-6 of the drawing's size (of a unit drawing, 1e-6 itself).
    const double nestMargin = kNestFraction * ListSize(*list);
    // Puts the median size at position n / 2 and shuffles the other sizes, so sizes no longer
    // matches items and is used only for the cell size.
    std::nth_element(sizes.begin(), sizes.begin() + n / 2, sizes.end());
    CNestGrid grid;
    // With this cell size a box of median size, widened by the margin on both sides, is no wider
    // than one cell and so touches at most 2 cells per axis, 4 in all.
    const bool indexed = grid.Build(boxes, sizes[n / 2] + 2 * nestMargin);
    std::vector<char> alive(n, 1);
    std::vector<int> candidates;
    for (int i = n - 1; i > 0; --i)
    {
        if (!alive[i])
            continue;
        CBooleanPath* p = items[i];
        // One query with the widened box serves both tests below. If q widened by the margin
        // contains p, then q's own box reaches to within the margin of p and therefore meets wp.
        const CExtents wp = Widened(boxes[i], nestMargin);
        if (!indexed || !grid.Query(wp, candidates))
        {
            candidates.clear();
            for (int k = 0; k < i; ++k)
                candidates.push_back(k);
        }
        // Grid results come in no useful order. Sorting them from high to low gives the same order
        // of comparison however they are stored, so the nesting does not depend on the cell
        // layout.
        std::sort(candidates.begin(), candidates.end(), [](int a, int b) { return a > b; });
        for (int k : candidates)
        {
            // The grid knows all boxes, so it also returns p itself, later positions and paths
            // already taken out of the list.
            if (k >= i || !alive[k])
                continue;
            CBooleanPath* q = items[k];
            // Tested first, so when both boxes fit within the margin the later path p takes in the
            // earlier q.
            if (wp.Contain(boxes[k], 1))
            {
                alive[k] = 0;
                q->LinkTo(ChainTail(p));
            }
            else if (Widened(boxes[k], nestMargin).Contain(boxes[i], 1))
            {
                alive[i] = 0;
                p->LinkTo(ChainTail(q));
                // Once p hangs below q it is no longer an outermost path, and comparing it further
                // could link it a second time.
                break;
            }
        }
    }
    // Packs the remaining paths at the front in their old order and then cuts off the tail.
    // Writing in place works because the pointers are read from the items copy, not from the array
    // being overwritten.
    CGeoObject** data = list->GetData();
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (alive[i])
            data[kept++] = items[i];
    if (kept < n)
        list->Remove(kept, n - kept);
}

// Turns the frames into shapes: each list is nested on its own, all groups are pooled into
// m_first, and the pool is nested again to find frames inside frames of other lists. IDs are
// written before the pooling, because afterwards a path's list no longer shows its group. On
// success m_first is empty and m_shapes owns the paths.
long CFragment::SortCandidate(CGeoOperationContext* context)
{
    CStage stage(context, kStageSortCandidate, m_groups.Size() + 5);
    long rc = stage.Check();
    if (rc != RC_SUCCESS)
        return rc;
    SetPathID(&m_first);
    stage.Step();
    if ((rc = stage.Check()) != RC_SUCCESS)
        return rc;
    SortPathList(&m_first);
    stage.Step();
    if ((rc = stage.Check()) != RC_SUCCESS)
        return rc;
    for (int g = 0; g < m_groups.Size(); ++g)
    {
        SetPathID(Group(g));
        SortPathList(Group(g));
        stage.Step();
        if ((rc = stage.Check()) != RC_SUCCESS)
            return rc;
    }
    for (int g = 0; g < m_groups.Size(); ++g)
    {
        CPathList* group = Group(g);
        while (group->Size() > 0)
        {
            CBooleanPath* p = group->Pop();
            rc = m_first.Add(p);
            if (rc != RC_SUCCESS)
            {
                // Popped but not stored, the path goes back to its group so that it keeps an
                // owner.
                group->Add(p);
                return rc;
            }
        }
    }
    stage.Step();
    if ((rc = stage.Check()) != RC_SUCCESS)
        return rc;
    SortPathList(&m_first);
    stage.Step();
    if ((rc = stage.Check()) != RC_SUCCESS)
        return rc;
    // Each path still listed is an outermost frame. Its chain is copied into one shape starting
    // with the frame itself, and the walk ends at a null link or when a ring comes back to the
    // head.
    for (int i = m_first.Size() - 1; i >= 0; --i)
    {
        CBooleanPath* head = m_first.Path(i);
        CPathList* shape = new (std::nothrow) CPathList;
        if (!shape)
            return RC_NO_MEMORY;
        shape->SetID(m_first.ID());
        CBooleanPath* p = head;
        rc = RC_SUCCESS;
        while (p && rc == RC_SUCCESS)
        {
            CBooleanPath* next = p->Next();
            rc = shape->Add(p);
            p = next == head ? nullptr : next;
        }
        if (rc == RC_SUCCESS)
            rc = m_shapes.Add(shape);
        if (rc != RC_SUCCESS)
        {
            // Lets go of the paths before deleting the shape, since m_first still lists the head
            // and reaches the others through its chain.
            shape->RemoveAll();
            delete shape;
            return RC_NO_MEMORY;
        }
        // The chain is cut only after the shape is stored. Had an earlier step failed, the links
        // would still be needed to find these paths from m_first.
        for (int k = 0; k < shape->Size(); ++k)
            shape->Path(k)->UnlinkChain();
        m_first.Remove(i);
    }
    stage.Stop();
    return RC_SUCCESS;
}

// ---------------------------------------------------------------------------------------------------------
// CDrawRegion

CDrawRegion::CDrawRegion(double tol, CStorage* sink, C3Point* pick) : CFragment(tol, sink), m_pPick(pick) {}

CDrawRegion::CDrawRegion() : CFragment() {}

long CDrawRegion::ProduceResults()
{
    return StatusOf(
        [&]() -> long
        {
            if (m_pPick)
            {
                // Only the first shape hit by the point is written, in the order of m_shapes, even
                // if later ones contain it too.
                for (int i = 0; i < m_shapes.Size(); ++i)
                    if (Shape(i)->HitTest(*m_pPick))
                        return CreateShape(m_nID, 1, 0, *Shape(i), m_pSink);
            }
            return CreateShape(m_nID, 1, 0, m_unlocated, m_pSink);
        });
}

// ---------------------------------------------------------------------------------------------------------
// CTrim

CTrim::CTrim(double tol, CStorage* sink) : CFragment(tol, sink)
{
    // A null current list means that no batch is open, where the base class would use m_first.
    // NewPathIn creates the batch with its first path.
    m_pCurrentList = nullptr;
}

CTrim::~CTrim()
{
    DropCurrentPath();
    // Frees a batch that Operate has not stored yet. Setting the pointer to null afterwards makes
    // the base destructor skip its own check of the current list.
    delete m_pCurrentList;
    m_pCurrentList = nullptr;
}

long CTrim::NewPathIn(int closed, int fillable, int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            if (!m_pCurrentList)
            {
                m_pCurrentList = new (std::nothrow) CPathList;
                if (!m_pCurrentList)
                    return RC_NO_MEMORY;
            }
            // An open path is ended here because the base method begins by dropping the current
            // path.
            if (m_pCurrentPath)
            {
                const long rc = EndPathIn();
                if (rc != RC_SUCCESS)
                    return rc;
            }
            return CFragment::NewPathIn(closed, fillable, id);
        });
}

// Cuts the new batch and all earlier batches at their mutual intersections, then stores the new
// one with them. On an error before that the batch remains the current list, which the destructor
// deletes.
long CTrim::Operate(int64_t id)
{
    return StatusOf(
        [&]() -> long
        {
            if (!m_pCurrentList)
                return RC_SUCCESS;
            CPathList* pending = m_pCurrentList;
            long rc = Organize(id);
            for (int i = 0; i < m_shapes.Size() && rc == RC_SUCCESS; ++i)
            {
                // Each earlier batch is split as soon as it has been intersected, but pending only
                // after the loop. With two earlier batches, pending collects the intersections
                // with both and is then split once.
                rc = Shape(i)->GetIntersections(pending, m_dTol);
                if (rc == RC_SUCCESS)
                    rc = Shape(i)->SplitAtIntersections(m_dTol);
            }
            if (rc == RC_SUCCESS)
                rc = pending->SplitAtIntersections(m_dTol);
            if (rc != RC_SUCCESS)
                return rc;
            // Cleared before the batch is stored, so the next NewPathIn opens a new batch and a
            // failed Add can delete pending without leaving a dangling pointer.
            m_pCurrentList = nullptr;
            rc = m_shapes.Add(pending);
            if (rc != RC_SUCCESS)
                delete pending;
            return rc;
        });
}

// Hands the most recently stored batch to the caller, who then has to delete it; null when none is
// left.
CPathList* CTrim::Pop()
{
    if (m_shapes.Size() == 0)
        return nullptr;
    return static_cast<CPathList*>(m_shapes.Pop());
}

long CTrim::WrapUp()
{
    return StatusOf(
        [&]() -> long
        {
            if (const long raised = RaiseTolerance(); raised != RC_SUCCESS)
                return raised;
            while (m_shapes.Size() > 0)
            {
                CPathList* batch = Pop();
                while (batch->Size() > 0)
                {
                    CBooleanPath* path = batch->Pop();
                    // Paths that are not bounded are discarded; each of the others becomes a shape
                    // of its own with the ID of its batch.
                    if (!path->Bounded())
                    {
                        delete path;
                        continue;
                    }
                    CPathList one;
                    long rc = one.Add(path);
                    if (rc == RC_SUCCESS)
                        rc = CreateShape(batch->ID(), 1, 0, one, m_pSink);
                    else
                        delete path;
                    if (rc != RC_SUCCESS)
                    {
                        delete batch;
                        return rc;
                    }
                }
                delete batch;
            }
            return RC_SUCCESS;
        });
}

// ---------------------------------------------------------------------------------------------------------
// CJoin

CJoin::CJoin(double tol, CStorage* sink) : CFragment(tol, sink) {}

long CJoin::AcceptCurve(CCurve* curve, int64_t id)
{
    return AcceptWholeCurve(curve, id);
}

// Grows each usable path from its end junction, one continuation at a time, until no junction
// offers another, then gathers the results in m_third.
long CJoin::Assemble()
{
    long failure = RC_SUCCESS;
    for (int j = 0; j < m_junctions.Size() && failure == RC_SUCCESS; ++j)
    {
        CJunction* junction = Junction(j);
        for (int k = 0; k < junction->Size() && failure == RC_SUCCESS; ++k)
        {
            CBooleanPath* head = junction->Path(k);
            if (head->Status() != 0 && head->Status() != 1)
                continue;
            head->PathHead();
            // Each successful step uses up one more path, so the walk is bounded by the paths there are.
            for (;;)
            {
                // Read anew on every round, because a successful Extend moves the end of the path
                // to another junction.
                CJunction* end = head->EndJunction();
                const long rc = end ? end->Extend(head) : RC_NO_RESULT;
                if (rc == RC_NO_RESULT)
                    break;
                if (rc != RC_SUCCESS)
                {
                    failure = rc;
                    break;
                }
            }
        }
    }
    // Runs even after a failure so that the junctions still give up their paths; the first error
    // is the one returned.
    for (int j = 0; j < m_junctions.Size(); ++j)
    {
        const long rc = Junction(j)->YieldPaths(m_third);
        if (rc != RC_SUCCESS && failure == RC_SUCCESS)
            failure = rc;
    }
    m_first.Purge();
    return failure;
}

long CJoin::WrapUp()
{
    return StatusOf(
        [&]() -> long
        {
            long rc = RaiseTolerance();
            if (rc == RC_SUCCESS)
                rc = ConstructGraph(nullptr);
            if (rc == RC_SUCCESS)
                rc = CreateTwins(nullptr);
            // The qualified name calls the joining version that takes no context, directly and
            // without virtual dispatch.
            if (rc == RC_SUCCESS)
                rc = CJoin::Assemble();
            if (rc == RC_SUCCESS && m_third.Size() > 0)
                rc = CreateShape(m_nID, 0, 1, m_third, m_pSink);
            return rc;
        });
}

// ---------------------------------------------------------------------------------------------------------
// CJunction: smooth continuation and yielding

long CJunction::Extend(CBooleanPath* path)
{
    // Chooses the smoothest continuation: the candidate whose start direction has the largest
    // cosine with the path's end direction, so one turning 30 degrees (0.87) beats one turning 90
    // (0). Candidates that tie are compared by curvature. RC_NO_RESULT means there is nothing to
    // continue with, which ends the walk in CJoin::Assemble.
    CCurve* last = path->LastCurve();
    C3Point t;
    const bool haveT = last && UnitTangent(last, last->End(), t) == RC_SUCCESS;
    double pathK = 0.0;
    const bool haveK = last && last->GetCurvature(last->End(), pathK, nullptr) == RC_SUCCESS;
    CBooleanPath* best = nullptr;
    double bestCos = 0.0;
    bool bestCosOk = false;
    for (int i = 0; i < Size(); ++i)
    {
        CBooleanPath* c = Path(i);
        // The path's own twin is left out, as taking it would lead straight back along the path.
        if ((c->Status() != 0 && c->Status() != 1) || c == path->Twin() || c->Size() == 0)
            continue;
        CCurve* first = c->FirstCurve();
        C3Point a;
        double cosA = 0.0;
        const bool cosOk = haveT && UnitTangent(first, first->Start(), a) == RC_SUCCESS &&
                           CosAngle(t, a, cosA) == RC_SUCCESS;
        // The first usable candidate is taken even when its direction is unknown, so a path can
        // still go on where tangents cannot be computed.
        if (!best)
        {
            best = c;
            bestCos = cosA;
            bestCosOk = cosOk;
            continue;
        }
        // Past this line both cosines are known, so bestCosOk stays true and needs no update when
        // best changes.
        if (!cosOk || !bestCosOk)
            continue;
        if (std::fabs(cosA - bestCos) > kSmooth)
        {
            if (cosA > bestCos)
            {
                best = c;
                bestCos = cosA;
            }
            continue;
        }
        double kBest = 0.0;
        double kC = 0.0;
        CCurve* bestFirst = best->FirstCurve();
        if (!haveK || bestFirst->GetCurvature(bestFirst->Start(), kBest, nullptr) != RC_SUCCESS ||
            first->GetCurvature(first->Start(), kC, nullptr) != RC_SUCCESS)
            continue;
        // The closer curvature wins: if the path ends with 0.5, a candidate at 0.4 (off by 0.1)
        // replaces a best at 0 (off by 0.5). If any of the curvatures is missing, the earlier
        // candidate stays.
        if (std::fabs(kC - pathK) < std::fabs(kBest - pathK))
        {
            best = c;
            bestCos = cosA;
        }
    }
    if (!best)
        return RC_NO_RESULT;
    return path->Extend(best);
}

// Empties the junction: paths with status 1 or 2 go to the list and the others are deleted. If
// storing one fails, that path is deleted and the rest stay in the junction.
long CJunction::YieldPaths(CPathList& list)
{
    while (Size() > 0)
    {
        CBooleanPath* p = Pop();
        if (p->Status() == 1 || p->Status() == 2)
        {
            const long rc = list.Add(p);
            if (rc != RC_SUCCESS)
            {
                delete p;
                return rc;
            }
            p->StrikeOut();
        }
        else
        {
            delete p;
        }
    }
    return RC_SUCCESS;
}
