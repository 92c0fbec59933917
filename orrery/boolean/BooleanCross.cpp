// Crossings between boolean paths: pairwise intersections that split them, ray casting that classifies,
// orients and locates them.
#include "orrery/boolean/BooleanPath.h"

#include "orrery/boolean/PathIndex.h"

#include "orrery/algorithms/BoxChains.h"
#include "orrery/algorithms/BoxGrid.h"
#include "orrery/algorithms/CurvePair.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/QvRand.h"
#include "orrery/kernel/User.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
// The z component of the cross product of a and b over the product of their lengths in the xy plane: the
// sine of the angle from a to b, 0 when either vanishes.
double SineXY(const C3Point& a, const C3Point& b)
{
    const double na = std::hypot(a.x, a.y);
    const double nb = std::hypot(b.x, b.y);
    if (!(na > 0.0) || !(nb > 0.0))
        return 0.0;
    return (a.x / na) * (b.y / nb) - (a.y / na) * (b.x / nb);
}

constexpr double kRepeatGap = 0.001;
constexpr int kMaxCollapsed = 100;
constexpr double kRayTol = 1e-9;
// Sine of the angle between a curve and a ray below which their meeting is a touch, not a crossing. The
// cross product is taken of unit vectors so that the test does not depend on how long the curve or the
// ray's direction vector is (an absolute test drops every crossing of short edges).
constexpr double kGrazing = 1e-6;
constexpr double kTie = 3e-4;
constexpr int kRetries = 50;
// A ray that starts on the other boundary (not along it) or passes within reach of a curve's end tells
// nothing: the curves on either side of that end may both count the crossing there, or neither, by
// rounding. Such rays are cast again from elsewhere, up to this many for each path a pass gives a side;
// after them a ray is counted as it comes, so that a piece all of whose rays do so still takes one.
constexpr int kRefusals = 16;
thread_local int t_refusals = 0;
// Rays that pass within reach of a curve's end are refused from a budget of their own: a piece lying a few
// tolerances beside the other boundary, which every ray it casts meets next to its start, used up the
// shared one, and its last ray, passing a corner of the other boundary, counted both curves there.
thread_local int t_endRefusals = 0;
// Set by Intercept where it counts a crossing a few tolerances from the ray's start.
thread_local bool t_nearStart = false;
// Set where such a crossing was counted all the same (along the path the ray is cast from, or with no
// refusal left): the side the ray gives went by rounding.
thread_local bool t_unsure = false;

// Allows refusals of rays that tell nothing while it lives (none outside the passes that set one).
class RayRefusals
{
public:
    explicit RayRefusals(int count) : m_saved(t_refusals), m_savedEnds(t_endRefusals)
    {
        t_refusals = count;
        t_endRefusals = count;
    }
    ~RayRefusals()
    {
        t_refusals = m_saved;
        t_endRefusals = m_savedEnds;
    }
    RayRefusals(const RayRefusals&) = delete;
    RayRefusals& operator=(const RayRefusals&) = delete;

private:
    int m_saved;
    int m_savedEnds;
};

// Whether a refusal is left, using it up.
bool Refuse()
{
    if (t_refusals <= 0)
        return false;
    --t_refusals;
    return true;
}

// Refuse for a ray passing a curve's end.
bool RefuseAtEnd()
{
    if (t_endRefusals <= 0)
        return false;
    --t_endRefusals;
    return true;
}

// The refusals left of both kinds: a ray that used one is cast again from the same curve.
int RefusalsLeft()
{
    return t_refusals + t_endRefusals;
}
constexpr int kGridRays = 8;
constexpr int kLongList = 32;
// From this many curves on, a path finds the curves along a ray through a grid of their boxes, once this many
// rays have walked them since the path last changed.
constexpr int kRayGridCurves = 64;
constexpr int kRaysBeforeGrid = 8;
// From this many curves on, the rays before the grid look at the curves a chain of boxes at a time.
constexpr int kRayChainCurves = 16;
// A path whose chains hold this many curves each on average is searched through them rather than a grid.
constexpr int kCurvesPerChain = 16;

// Cuts a against the paths of the list from index from on whose boxes its box meets.
long CutAgainst(CBooleanPath* a, CPathList& list, int from, double tol)
{
    for (int j = from; j < list.Size(); ++j)
    {
        CBooleanPath* b = list.Path(j);
        if (!a->Extents().Overlap(b->Extents(), 1))
            continue;
        const long rc = a->GetIntersections(b, tol);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

// Removes near repeats from two parallel lists of intersection parameters; false when the lists differ
// in length (the pair is then ignored).
bool CollapseRepeats(CRealArray& t1, CRealArray& t2)
{
    if (t1.Size() != t2.Size())
        return false;
    if (t1.Size() > kMaxCollapsed)
        return true;
    for (int k = 0; k < t1.Size(); ++k)
    {
        int lastRepeat = -1;
        for (int m = k + 1; m < t1.Size() && std::fabs(t1[m] - t1[k]) <= kRepeatGap; ++m)
            if (std::fabs(t2[m] - t2[k]) <= kRepeatGap)
                lastRepeat = m;
        if (lastRepeat > k)
        {
            t1.Remove(k + 1, lastRepeat - k);
            t2.Remove(k + 1, lastRepeat - k);
        }
    }
    return true;
}
// Whether the ray can meet the box in x and y (slab test with a small margin); a box or ray that is not
// finite is left to the exact test.
// A ray's origin and direction in the plane, read once for the many boxes tested against it.
struct RayView
{
    double org[2] = {0.0, 0.0}, dir[2] = {0.0, 0.0};
    bool finite = false;
    explicit RayView(const CRay* ray)
    {
        const C3Point o = ray->Origin(), d = ray->Direction();
        org[0] = o.x, org[1] = o.y, dir[0] = d.x, dir[1] = d.y;
        finite = std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(d.x) && std::isfinite(d.y);
    }
    bool Meets(double x0, double y0, double x1, double y1) const
    {
        const double lo[2] = {x0 - kRayTol, y0 - kRayTol};
        const double hi[2] = {x1 + kRayTol, y1 + kRayTol};
        if (!finite || !std::isfinite(lo[0]) || !std::isfinite(lo[1]) || !std::isfinite(hi[0]) ||
            !std::isfinite(hi[1]))
            return true;
        double t0, t1;
        RayStretchInBox(org, dir, lo, hi, t0, t1);
        return t0 <= t1 + kRayTol;
    }
    bool Meets(const CBoxGrid::Box& b) const { return Meets(b.x0, b.y0, b.x1, b.y1); }
    bool Meets(const CExtents& b) const { return Meets(b.MinX(), b.MinY(), b.MaxX(), b.MaxY()); }
};

bool RayMeetsBox(const CRay* ray, const CExtents& box)
{
    return RayView(ray).Meets(box);
}

bool ProperBox(const CExtents& b)
{
    return std::isfinite(b.MinX()) && std::isfinite(b.MinY()) && std::isfinite(b.MaxX()) &&
           std::isfinite(b.MaxY()) && b.MinX() <= b.MaxX() && b.MinY() <= b.MaxY();
}

// Whether the ray's origin lies farther than margin outside box (false for anything not finite).
bool StartsClearOf(const CRay* ray, const CExtents& box, double margin)
{
    const C3Point o = ray->Origin();
    if (!ProperBox(box) || !std::isfinite(o.x) || !std::isfinite(o.y) || !(margin >= 0.0) ||
        !std::isfinite(margin))
        return false;
    // Widened by rounding of the box's own coordinates, so that far from the origin the margin still counts.
    const double m = margin + 1e-12 * (std::fabs(box.MinX()) + std::fabs(box.MaxX()) + std::fabs(box.MinY()) +
                                       std::fabs(box.MaxY()));
    return o.x < box.MinX() - m || o.x > box.MaxX() + m || o.y < box.MinY() - m || o.y > box.MaxY() + m;
}

// The box of all paths of a list; false for an empty list or one with a path without a proper box, for
// which no shortcut is taken.
bool ListBox(const CPathList& list, CExtents& box)
{
    box.Reset();
    for (int i = 0; i < list.Size(); ++i)
    {
        const CExtents& b = list.Path(i)->Extents();
        if (!ProperBox(b))
            return false;
        box.Update(b);
    }
    return list.Size() > 0;
}

// The paths of one list gathered into loops for a pass of rays across it: each whole loop on its own, and
// the open pieces grouped by their shared ends (equal points), a group kept while it lies closed (every end
// met an even number of times), so that its pieces make whole loops. A ray that starts clear of a loop's
// box crosses it an even number of times (CBooleanPath::PassedOver): a field of small rings cut into pieces
// is then asked, for each ray, only about the loops whose boxes hold the ray's start (a grid of those
// boxes) and the pieces of no loop along it (an index of those), instead of every ring the ray passes.
// The marks on the pieces are cleared when the pass ends.
class CLoopGroups
{
public:
    CLoopGroups() = default;
    CLoopGroups(const CLoopGroups&) = delete;
    CLoopGroups& operator=(const CLoopGroups&) = delete;
    ~CLoopGroups()
    {
        for (CBooleanPath* p : m_marked)
            p->ClearLoopGroup();
        m_rest.RemoveAll();
        if (t_groups == this)
            t_groups = m_previous;
    }

    // The groups of the list that the rays of this pass cross (CLoopGroups::For finds them).
    void Mark(const CPathList& list)
    {
        m_list = &list;
        struct End
        {
            double x, y;
            int path;
        };
        std::vector<End> ends;
        std::vector<int> pieces;
        const int n = list.Size();
        // Where each path goes: a loop of its own (-2), a piece (its number), or neither (-1).
        std::vector<int> kind(static_cast<size_t>(n), -1);
        for (int i = 0; i < n; ++i)
        {
            CBooleanPath* p = list.Path(i);
            p->SetPassPlace(i);
            if (p->Size() == 0 || !ProperBox(p->Extents()) || !(p->Curve(0)->Tolerance() > 0.0) ||
                !std::isfinite(p->Curve(0)->Tolerance()))
                continue;
            if (p->Closed())
            {
                kind[static_cast<size_t>(i)] = -2;
                continue;
            }
            C3Point a, b;
            if (p->GetEndPoints(a, b) != RC_SUCCESS || !std::isfinite(a.x) || !std::isfinite(a.y) ||
                !std::isfinite(b.x) || !std::isfinite(b.y))
                continue;
            kind[static_cast<size_t>(i)] = static_cast<int>(pieces.size());
            ends.push_back({a.x, a.y, static_cast<int>(pieces.size())});
            ends.push_back({b.x, b.y, static_cast<int>(pieces.size())});
            pieces.push_back(i);
        }
        std::sort(ends.begin(), ends.end(),
                  [](const End& u, const End& v) { return u.x < v.x || (u.x == v.x && u.y < v.y); });
        std::vector<int> parent(pieces.size());
        for (size_t k = 0; k < parent.size(); ++k)
            parent[k] = static_cast<int>(k);
        auto root = [&parent](int k)
        {
            while (parent[static_cast<size_t>(k)] != k)
                k = parent[static_cast<size_t>(k)] =
                    parent[static_cast<size_t>(parent[static_cast<size_t>(k)])];
            return k;
        };
        // Pieces sharing a point are joined; a point met an odd number of times leaves its group open.
        std::vector<int> oddAt;
        for (size_t a = 0; a < ends.size();)
        {
            size_t e = a + 1;
            while (e < ends.size() && ends[e].x == ends[a].x && ends[e].y == ends[a].y)
            {
                const int u = root(ends[a].path), v = root(ends[e].path);
                if (u != v)
                    parent[static_cast<size_t>(u)] = v;
                ++e;
            }
            if ((e - a) % 2)
                oddAt.push_back(ends[a].path);
            a = e;
        }
        std::vector<char> open(pieces.size(), 0);
        for (int k : oddAt)
            open[static_cast<size_t>(root(k))] = 1;
        // Groups numbered in the order of their first path, members in list order.
        std::vector<int> groupOf(pieces.size(), -1);
        std::vector<int> place(static_cast<size_t>(n), -1);
        for (int i = 0; i < n; ++i)
        {
            const int k = kind[static_cast<size_t>(i)];
            CBooleanPath* p = list.Path(i);
            int g = -1;
            if (k == -2)
            {
                g = static_cast<int>(m_groups.size());
                m_groups.push_back({p->Extents(), p->Curve(0)->Tolerance(), {}});
            }
            else if (k >= 0 && !open[static_cast<size_t>(root(k))])
            {
                int& r = groupOf[static_cast<size_t>(root(k))];
                if (r < 0)
                {
                    r = static_cast<int>(m_groups.size());
                    m_groups.push_back({CExtents(), 0.0, {}});
                }
                g = r;
                Group& group = m_groups[static_cast<size_t>(g)];
                group.box.Update(p->Extents());
                group.tol = std::max(group.tol, p->Curve(0)->Tolerance());
            }
            place[static_cast<size_t>(i)] = g;
            if (g >= 0)
                m_groups[static_cast<size_t>(g)].members.push_back(p);
        }
        for (Group& group : m_groups)
            if (!group.members.front()->Closed())
                for (CBooleanPath* p : group.members)
                {
                    // Noted before it is marked, so that no mark outlives the pass.
                    m_marked.push_back(p);
                    p->SetLoopGroup(group.box, group.tol);
                }
        // A loop of many pieces (a long ring cut many times) is asked along the ray through the index, piece
        // by piece, as are the pieces of no loop: a ray from inside its box meets only a few of them.
        std::vector<Group> small;
        std::vector<int> renumber(m_groups.size(), -1);
        for (size_t g = 0; g < m_groups.size(); ++g)
            if (m_groups[g].members.size() <= kGridPaths)
            {
                renumber[g] = static_cast<int>(small.size());
                small.push_back(std::move(m_groups[g]));
            }
        bool whole = true;
        for (int i = 0; i < n && whole; ++i)
            if (place[static_cast<size_t>(i)] < 0 ||
                renumber[static_cast<size_t>(place[static_cast<size_t>(i)])] < 0)
                whole = m_rest.Add(list.Path(i)) == RC_SUCCESS;
        m_groups = std::move(small);
        // With no small loops, or without every other path at hand, the rays go through the caller's index
        // as they would without the groups.
        if (m_groups.empty() || !whole)
        {
            m_groups.clear();
            m_rest.RemoveAll();
        }
        BuildGrid();
        if (m_rest.Size() > 0)
            m_restIndex.Build(m_rest);
        m_previous = t_groups;
        t_groups = this;
    }

    // The groups marked for list in this thread, if any.
    static const CLoopGroups* For(const CPathList& list)
    {
        for (const CLoopGroups* g = t_groups; g; g = g->m_previous)
            if (g->m_list == &list)
                return g->m_groups.empty() ? nullptr : g;
        return nullptr;
    }

    // The paths a ray must be tested against, in list order: those of the loops whose boxes do not let the
    // ray pass over them, and the pieces of no loop whose boxes it may meet. False when the ray is not
    // finite (every path must then be tested).
    bool Along(const CRay& ray, std::vector<CBooleanPath*>& found) const
    {
        found.clear();
        const C3Point o = ray.Origin();
        if (!std::isfinite(o.x) || !std::isfinite(o.y))
            return false;
        if (m_rest.Size() > 0 && !m_restIndex.Along(ray, found))
            return false;
        const size_t rest = found.size();
        if (m_nX > 0)
        {
            const double cx = std::floor((o.x - m_dX0) / m_dCellX), cy = std::floor((o.y - m_dY0) / m_dCellY);
            if (cx >= 0.0 && cy >= 0.0 && cx < m_nX && cy < m_nY)
            {
                const size_t cell =
                    static_cast<size_t>(cy) * static_cast<size_t>(m_nX) + static_cast<size_t>(cx);
                for (int c = m_cellStart[cell]; c < m_cellStart[cell + 1]; ++c)
                {
                    const Group& group = m_groups[static_cast<size_t>(m_cellGroups[static_cast<size_t>(c)])];
                    if (!group.members.front()->PassedOver(&ray))
                        found.insert(found.end(), group.members.begin(), group.members.end());
                }
            }
        }
        for (const Group& group : m_far)
            if (!group.members.front()->PassedOver(&ray))
                found.insert(found.end(), group.members.begin(), group.members.end());
        if (found.size() > rest)
            std::sort(found.begin(), found.end(),
                      [](const CBooleanPath* a, const CBooleanPath* b)
                      { return a->PassPlace() < b->PassPlace(); });
        return true;
    }

    // Whether a ray meets few paths wherever it starts: the loops' paths weighed by the share of the field
    // their boxes cover, and every path of no loop, come to a handful.
    bool RaysCheap() const { return m_nX > 0 && m_dPathsPerRay + m_rest.Size() <= kCheapRayPaths; }

private:
    static constexpr double kCheapRayPaths = 16.0;
    static constexpr size_t kGridPaths = 16;
    struct Group
    {
        CExtents box;
        double tol;
        std::vector<CBooleanPath*> members;
    };

    // Each group's box, widened by what PassedOver lets pass and the rounding of the cells, in every cell
    // it reaches; boxes too wide for the grid's arithmetic are tried by every ray.
    void BuildGrid()
    {
        CExtents all;
        for (const Group& group : m_groups)
            all.Update(group.box);
        if (m_groups.empty() || !ProperBox(all))
            return;
        const double scale = std::max({1.0, std::fabs(all.MinX()), std::fabs(all.MaxX()),
                                       std::fabs(all.MinY()), std::fabs(all.MaxY())});
        double pad = 0.0;
        for (const Group& group : m_groups)
            pad = std::max(pad, 8.0 * group.tol);
        pad += 1e-9 * scale;
        if (!std::isfinite(pad))
            return;
        m_dX0 = all.MinX() - pad;
        m_dY0 = all.MinY() - pad;
        const double w = all.MaxX() - all.MinX() + 2.0 * pad, h = all.MaxY() - all.MinY() + 2.0 * pad;
        const double side = std::sqrt(std::max(w * h, 1e-300) / static_cast<double>(m_groups.size()));
        m_nX = static_cast<int>(std::min(1024.0, std::max(1.0, w / std::max(side, 1e-300))));
        m_nY = static_cast<int>(std::min(1024.0, std::max(1.0, h / std::max(side, 1e-300))));
        m_dCellX = w / m_nX;
        m_dCellY = h / m_nY;
        m_dPathsPerRay = 0.0;
        for (const Group& group : m_groups)
            m_dPathsPerRay += static_cast<double>(group.members.size()) *
                              (group.box.MaxX() - group.box.MinX() + 2.0 * pad) *
                              (group.box.MaxY() - group.box.MinY() + 2.0 * pad) / (w * h);
        if (!std::isfinite(m_dPathsPerRay))
            m_dPathsPerRay = HUGE_VAL;
        if (!(m_dCellX > 0.0) || !(m_dCellY > 0.0) || !std::isfinite(m_dCellX) || !std::isfinite(m_dCellY))
        {
            m_nX = m_nY = 0;
            for (const Group& group : m_groups)
                m_far.push_back(group);
            return;
        }
        auto cells = [&](const Group& group, int& x0, int& x1, int& y0, int& y1)
        {
            auto clamp = [](double v, int n)
            { return static_cast<int>(std::min<double>(n - 1, std::max(0.0, v))); };
            x0 = clamp(std::floor((group.box.MinX() - pad - m_dX0) / m_dCellX) - 1.0, m_nX);
            x1 = clamp(std::floor((group.box.MaxX() + pad - m_dX0) / m_dCellX) + 1.0, m_nX);
            y0 = clamp(std::floor((group.box.MinY() - pad - m_dY0) / m_dCellY) - 1.0, m_nY);
            y1 = clamp(std::floor((group.box.MaxY() + pad - m_dY0) / m_dCellY) + 1.0, m_nY);
        };
        const size_t count = static_cast<size_t>(m_nX) * static_cast<size_t>(m_nY);
        m_cellStart.assign(count + 1, 0);
        for (const Group& group : m_groups)
        {
            int x0, x1, y0, y1;
            cells(group, x0, x1, y0, y1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    ++m_cellStart[static_cast<size_t>(y) * static_cast<size_t>(m_nX) +
                                  static_cast<size_t>(x) + 1];
        }
        for (size_t c = 0; c < count; ++c)
            m_cellStart[c + 1] += m_cellStart[c];
        m_cellGroups.assign(static_cast<size_t>(m_cellStart[count]), 0);
        std::vector<int> fill(m_cellStart.begin(), m_cellStart.end() - 1);
        for (size_t g = 0; g < m_groups.size(); ++g)
        {
            int x0, x1, y0, y1;
            cells(m_groups[g], x0, x1, y0, y1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    m_cellGroups[static_cast<size_t>(fill[static_cast<size_t>(y) * static_cast<size_t>(m_nX) +
                                                          static_cast<size_t>(x)]++)] = static_cast<int>(g);
        }
    }

    static thread_local const CLoopGroups* t_groups;
    const CLoopGroups* m_previous = nullptr;
    const CPathList* m_list = nullptr;
    std::vector<Group> m_groups;
    std::vector<Group> m_far;
    std::vector<CBooleanPath*> m_marked;
    // The paths of no group, in list order, and their index; the list does not own them.
    CPathList m_rest;
    CPathIndex m_restIndex;
    double m_dX0 = 0.0, m_dY0 = 0.0, m_dCellX = 1.0, m_dCellY = 1.0;
    double m_dPathsPerRay = HUGE_VAL;
    int m_nX = 0, m_nY = 0;
    std::vector<int> m_cellStart;
    std::vector<int> m_cellGroups;
};
thread_local const CLoopGroups* CLoopGroups::t_groups = nullptr;
} // namespace

C3Point RandomRayDirection()
{
    const double angle = static_cast<double>(QvRand()) / QV_RAND_MAX * 6.2831853071796;
    return C3Point(std::cos(angle), std::sin(angle), 0.0);
}

// ---------------------------------------------------------------------------------------------------------
// Pairwise intersections

int SnapCurveParameter(const CCurve* curve, double t0, double tol, double& t)
{
    // The kernel's rule (the distance along the curve, as speed at the middle times the parameter step),
    // with the speed measured in full: the kernel's norm reads speeds below about 3e-8 as 0, which would
    // snap every parameter of a short segment of a small drawing to its ends.
    C3Point P, d;
    if (curve->Evaluate((t + t0) / 2.0, P, d) != RC_SUCCESS)
        return 0;
    if (std::sqrt(d * d) * std::fabs(t - t0) <= tol)
    {
        t = t0;
        return 1;
    }
    return 0;
}

namespace
{
// From this many curves on, the curve pairs to intersect are found through a grid of their boxes instead
// of pair by pair.
constexpr int kGridCurves = 48;
// Esc is polled after this many curve pairs.
constexpr int kPollPairs = 256;

// The curve as a line of the family with a bounded domain, or null.
CLine* Straight(const CBooleanCurve* c)
{
    CLine* line = c->Line();
    return line && std::isfinite(line->Start()) && std::isfinite(line->End()) ? line : nullptr;
}

// Whether two straight pieces that meet at a joint (the end of first at the start of second, within the
// tolerance) can meet anywhere else: only when they leave the joint at less than a right angle, so that the
// second may turn back along the first. Pieces that do not meet at such a joint may cross anywhere.
bool MayMeetBesidesJoint(const CBoundLine& first, const CBoundLine& second, double tol)
{
    const C3Point a = first.o + first.v * first.e;
    const C3Point b = second.o + second.v * second.s;
    const C3Point gap = b - a;
    if (!(std::sqrt(gap * gap) <= tol))
        return true;
    const double d = first.v * second.v * (first.e - first.s) * (second.e - second.s);
    // Leaving the joint along -first and +second: less than a right angle apart when d < 0.
    return !(d >= 0.0);
}

bool MayMeetBesidesJoint(const CLine* first, const CLine* second, double tol)
{
    CBoundLine a, b;
    a.o = first->Origin(), a.v = first->Velocity(), a.s = first->Start(), a.e = first->End();
    b.o = second->Origin(), b.v = second->Velocity(), b.s = second->Start(), b.e = second->End();
    return MayMeetBesidesJoint(a, b, tol);
}

// Intersects curve i of a with curve j of b (a may be b, with i < j) and records the crossings on both.
long CutCurvePair(CBooleanPath* a, int i, CBooleanPath* b, int j, double tol)
{
    // Two segments read are boxed, joined, met and snapped as read, their lines made on the stack as their
    // curves would hold them: the curves are made only for a pair that crosses.
    {
        // CExtents::Overlap in x and y, with its margin.
        constexpr double margin = 1e-6;
        const CBoxGrid::Box p = a->CurveBox(i), q = b->CurveBox(j);
        if (q.x0 - margin > p.x1 || p.x0 > q.x1 + margin || q.y0 - margin > p.y1 || p.y0 > q.y1 + margin)
            return RC_SUCCESS;
    }
    const bool self = a == b;
    const int n = a->Size();
    // Each side is the line of a segment read, or the curve.
    CBoundLine read1, read2;
    CUnboundedLine readLine1, readLine2;
    CBooleanCurve* ci = nullptr;
    CBooleanCurve* cj = nullptr;
    CLine* line1 = nullptr;
    CLine* line2 = nullptr;
    CCurve* curve1 = nullptr;
    CCurve* curve2 = nullptr;
    if (a->UnmadeLine(i, read1))
    {
        readLine1 = CUnboundedLine(read1.o, read1.v, read1.s, read1.e);
        curve1 = line1 = &readLine1;
    }
    else
    {
        ci = a->Curve(i);
        line1 = Straight(ci);
        curve1 = ci->Curve();
    }
    if (line1 && b->UnmadeLine(j, read2))
    {
        readLine2 = CUnboundedLine(read2.o, read2.v, read2.s, read2.e);
        curve2 = line2 = &readLine2;
    }
    else
    {
        cj = b->Curve(j);
        line2 = line1 ? Straight(cj) : nullptr;
        curve2 = cj->Curve();
    }
    // A curve that is not straight is met through the general pair, with both curves made.
    if (!line2 && !ci)
    {
        ci = a->Curve(i);
        curve1 = ci->Curve();
    }
    // Two consecutive straight pieces of one path meet at their joint, and elsewhere only when the second
    // turns back along the first; with an angle of 90 degrees or more between them at the joint it cannot.
    if (self && line2 && n > 2 &&
        ((j == i + 1 && !MayMeetBesidesJoint(line1, line2, tol)) ||
         (i == 0 && j == n - 1 && !MayMeetBesidesJoint(line2, line1, tol))))
        return RC_SUCCESS;
    CRealArray t1s, t2s;
    long rc = line2 ? IntersectStraight(line1, line2, t1s, t2s, tol, 1)
                    : Intersect(curve1, curve2, t1s, t2s, tol, 1);
    if (rc != RC_SUCCESS)
        return rc;
    if (!CollapseRepeats(t1s, t2s))
        return RC_SUCCESS;
    for (int k = 0; k < t1s.Size(); ++k)
    {
        double t1 = t1s[k];
        double t2 = t2s[k];
        SnapCurveParameter(curve1, curve1->Start(), tol, t1);
        SnapCurveParameter(curve1, curve1->End(), tol, t1);
        SnapCurveParameter(curve2, curve2->Start(), tol, t2);
        SnapCurveParameter(curve2, curve2->End(), tol, t2);
        if (self && t1s.Size() == 1)
        {
            // The joint of two consecutive curves is no crossing. Where they also meet elsewhere (the second
            // runs back along the first), the joint is an end of their common stretch and is cut like the
            // other end, so that the stretch's two sides become pieces of their own.
            if (j == i + 1 && t1 == curve1->End() && t2 == curve2->Start())
                continue;
            if (i == 0 && j == n - 1 && t2 == curve2->End() && t1 == curve1->Start())
                continue;
        }
        if (!ci)
            ci = a->Curve(i);
        if (!cj)
            cj = b->Curve(j);
        a->NoteSplit(i);
        b->NoteSplit(j);
        rc = ci->RecordSplit(t1, tol);
        if (rc == RC_SUCCESS)
            rc = cj->RecordSplit(t2, tol);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

// Records the self-intersections of one curve.
long CutSelf(CBooleanCurve* ci, double tol)
{
    // A straight piece never meets itself.
    if (ci->Line())
        return RC_SUCCESS;
    CCurve* curve = ci->Curve();
    CRealArray params;
    long rc = curve->SelfIntersect(params, tol);
    if (rc != RC_SUCCESS)
        return rc;
    for (int k = 0; k < params.Size(); ++k)
    {
        double t = params[k];
        SnapCurveParameter(curve, curve->Start(), tol, t);
        SnapCurveParameter(curve, curve->End(), tol, t);
        if ((rc = ci->RecordSplit(t, tol)) != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

// Records the self-intersections of every curve of the paths.
long CutSelf(const std::vector<CBooleanPath*>& paths, double tol)
{
    for (CBooleanPath* p : paths)
        for (int i = 0; i < p->Size(); ++i)
        {
            p->NoteSplit(i);
            // A segment read is straight.
            if (!p->CurveMade(i))
                continue;
            const long rc = CutSelf(p->Curve(i), tol);
            if (rc != RC_SUCCESS)
                return rc;
        }
    return RC_SUCCESS;
}

int CurveCount(const std::vector<CBooleanPath*>& paths)
{
    int n = 0;
    for (const CBooleanPath* p : paths)
        n += p->Size();
    return n;
}

// The array of box pairs a search fills, kept by its thread for the next search: a long path's own search
// offers a pair for every joint, and an array grown afresh for them faulted its pages in at every operation
// once the heap had given them back. Arrays beyond the bound are let go.
class KeptPairs
{
public:
    KeptPairs() { m_pairs.swap(Spare()); }
    KeptPairs(const KeptPairs&) = delete;
    KeptPairs& operator=(const KeptPairs&) = delete;
    ~KeptPairs()
    {
        std::vector<std::pair<int, int>>& spare = Spare();
        if (m_pairs.capacity() > spare.capacity() && m_pairs.capacity() * sizeof(m_pairs[0]) <= kBytes)
        {
            m_pairs.clear();
            spare.swap(m_pairs);
        }
    }
    std::vector<std::pair<int, int>>& Pairs() { return m_pairs; }

private:
    static constexpr size_t kBytes = size_t{16} << 20;
    static std::vector<std::pair<int, int>>& Spare()
    {
        thread_local std::vector<std::pair<int, int>> spare;
        return spare;
    }
    std::vector<std::pair<int, int>> m_pairs;
};

// Cuts the curves of the paths mine against those of theirs, or, without theirs, against each other (each
// path against itself included), through a grid of the curves' boxes: only the pairs whose boxes meet are
// intersected, in the order a walk of the paths and their curves would take them.
long CutThroughGrid(const std::vector<CBooleanPath*>& mine, const std::vector<CBooleanPath*>* theirs,
                    double tol, bool poll, bool cutSelf)
{
    // The curves are numbered in the order of a walk (mine, then theirs; path by path, curve by curve), so
    // that ordering the pairs by their numbers orders them as the walk would meet them.
    std::vector<CBooleanPath*> paths(mine);
    if (theirs)
        paths.insert(paths.end(), theirs->begin(), theirs->end());
    std::vector<int> firsts;
    firsts.reserve(paths.size());
    int count = 0;
    for (const CBooleanPath* path : paths)
    {
        firsts.push_back(count);
        count += path->Size();
    }
    auto locate = [&](int x)
    {
        const size_t p =
            static_cast<size_t>(std::upper_bound(firsts.begin(), firsts.end(), x) - firsts.begin()) - 1;
        return std::pair<CBooleanPath*, int>(paths[p], x - firsts[p]);
    };
    // The margin of the kernel's box test, so that the search offers every pair that test would pass.
    constexpr double kMargin = 1e-6;
    KeptPairs kept;
    std::vector<std::pair<int, int>>& pairs = kept.Pairs();
    if (theirs)
    {
        // Each path's own chains (those its own search and its rays read, or made here for a short path)
        // are paired across the two sides: the boxes are neither copied nor chained again.
        std::vector<std::unique_ptr<CBoxChains>> made;
        std::vector<CBoxChains::Part> parts;
        for (size_t p = 0; p < paths.size(); ++p)
        {
            const CBoxChains* chains = paths[p]->CurveChains();
            if (!chains)
            {
                made.push_back(std::make_unique<CBoxChains>());
                made.back()->Build(paths[p]->CurveBoxes());
                chains = made.back().get();
            }
            parts.push_back({chains, firsts[p], p < mine.size() ? 0 : 1});
        }
        CBoxChains::PairsAcross(parts, kMargin, pairs);
    }
    else
    {
        // The joints' facts are made before the chains are asked for, so that making them does not leave
        // the chains behind the path's revision.
        std::vector<CBooleanPath*> curved;
        for (CBooleanPath* path : mine)
        {
            const int n = path->Size();
            if (n > 2)
                path->PlainJoint(0, tol);
            // The paths with a curve that is not straight, which alone can meet themselves.
            bool anyCurved = false;
            for (int i = 0; i < n && cutSelf && !anyCurved; ++i)
                anyCurved = !path->StraightCurve(i);
            if (cutSelf && anyCurved)
                curved.push_back(path);
        }
        // A path cut against itself alone is paired through its own chains, which the rays cast from it
        // read afterwards, instead of through chains made for this search only.
        const CBoxChains* own = mine.size() == 1 ? mine[0]->CurveChains() : nullptr;
        std::vector<CBoxGrid::Box> boxes;
        if (!own)
        {
            boxes.reserve(static_cast<size_t>(count));
            for (CBooleanPath* path : mine)
            {
                const std::vector<CBoxGrid::Box>& curveBoxes = path->CurveBoxes();
                boxes.insert(boxes.end(), curveBoxes.begin(), curveBoxes.end());
            }
        }
        // Self-intersections of single curves come first, as a walk of the paths would record them.
        if (cutSelf)
        {
            const long rc = CutSelf(curved, tol);
            if (rc != RC_SUCCESS)
                return rc;
        }
        if (own)
            own->Pairs(kMargin, nullptr, pairs);
        else
            OverlappingPairs(boxes, kMargin, nullptr, pairs);
        // A pair of neighbours whose joint is all the two straight pieces can have in common is dropped
        // before the pairs are sorted.
        auto plainNeighbours = [tol](const CBooleanPath* path, int a, int b)
        {
            const int n = path->Size();
            if (n <= 2)
                return false;
            if (b == a + 1)
                return path->PlainJoint(a, tol);
            return a == 0 && b == n - 1 && path->PlainJoint(b, tol);
        };
        if (own)
            pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                       [&](const std::pair<int, int>& xy)
                                       { return plainNeighbours(mine[0], xy.first, xy.second); }),
                        pairs.end());
        else
            pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                       [&](const std::pair<int, int>& xy)
                                       {
                                           const auto [pa, a] = locate(xy.first);
                                           const auto [pb, b] = locate(xy.second);
                                           return pa == pb && plainNeighbours(pa, a, b);
                                       }),
                        pairs.end());
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const std::pair<int, int>& a, const std::pair<int, int>& b)
              { return a.first < b.first || (a.first == b.first && a.second < b.second); });
    int done = 0;
    for (const auto& [x, y] : pairs)
    {
        const auto [a, i] = locate(x);
        const auto [b, j] = locate(y);
        const long rc = CutCurvePair(a, i, b, j, tol);
        if (rc != RC_SUCCESS)
            return rc;
        if (poll && ++done % kPollPairs == 0 && GetUser()->Canceled())
            return RC_CANCELLED;
    }
    return poll && GetUser()->Canceled() ? RC_CANCELLED : RC_SUCCESS;
}

} // namespace

long CBooleanPath::GetIntersections(CBooleanPath* other, double tol)
{
    const bool self = other == this;
    const int n = Size();
    const int m = other->Size();
    if (n + (self ? 0 : m) >= kGridCurves)
    {
        const std::vector<CBooleanPath*> mine{this}, theirs{other};
        return CutThroughGrid(mine, self ? nullptr : &theirs, tol, false, self);
    }
    for (int i = 0; i < n; ++i)
    {
        if (self)
        {
            NoteSplit(i);
            const long rc = CurveMade(i) ? CutSelf(Curve(i), tol) : RC_SUCCESS;
            if (rc != RC_SUCCESS)
                return rc;
        }
        for (int j = self ? i + 1 : 0; j < m; ++j)
        {
            const long rc = CutCurvePair(this, i, other, j, tol);
            if (rc != RC_SUCCESS)
                return rc;
        }
    }
    return RC_SUCCESS;
}

long CPathList::GetIntersections(CPathList* other, double tol)
{
    const bool self = other == this;
    // A path clear of the other list's whole box meets none of its paths; against a short list this keeps
    // a long one from being walked pair by pair.
    CExtents otherBox;
    const bool boxed = !self && ListBox(*other, otherBox);
    std::vector<CBooleanPath*> mine, theirs;
    for (int i = 0; i < Size(); ++i)
        if (!boxed || Path(i)->Extents().Overlap(otherBox, 1))
            mine.push_back(Path(i));
    if (!self)
        for (int j = 0; j < other->Size(); ++j)
            theirs.push_back(other->Path(j));
    if (CurveCount(mine) + CurveCount(theirs) >= kGridCurves)
    {
        // Many curves: only those whose boxes meet are paired, through a grid of their boxes.
        return CutThroughGrid(mine, self ? nullptr : &theirs, tol, true, self);
    }
    for (int i = 0; i < Size(); ++i)
    {
        CBooleanPath* a = Path(i);
        if (!boxed || a->Extents().Overlap(otherBox, 1))
        {
            const long rc = CutAgainst(a, *other, self ? i : 0, tol);
            if (rc != RC_SUCCESS)
                return rc;
        }
        if (GetUser()->Canceled())
            return RC_CANCELLED;
    }
    return RC_SUCCESS;
}

long CPathList::GetIntersections(CPathList* other, double tol, const CPathIndex& index,
                                 std::vector<CBooleanPath*>& near)
{
    CExtents otherBox;
    if (ListBox(*other, otherBox))
    {
        index.Near(otherBox, near);
    }
    else
    {
        near.clear();
        for (int i = 0; i < Size(); ++i)
            near.push_back(Path(i));
    }
    std::vector<CBooleanPath*> theirs;
    for (int j = 0; j < other->Size(); ++j)
        theirs.push_back(other->Path(j));
    if (CurveCount(near) + CurveCount(theirs) >= kGridCurves)
        return CutThroughGrid(near, &theirs, tol, true, false);
    for (CBooleanPath* a : near)
    {
        const long rc = CutAgainst(a, *other, 0, tol);
        if (rc != RC_SUCCESS)
            return rc;
        if (GetUser()->Canceled())
            return RC_CANCELLED;
    }
    return RC_SUCCESS;
}

long CBooleanPath::TestForDuplicate(CBooleanPath* other, double tol, int& dup)
{
    dup = 0;
    if (Size() > 1 || other->Size() > 1)
        return RC_SUCCESS;
    if (Size() == 0 || other->Size() == 0)
        return RC_SUCCESS;
    return AreDuplicates(FirstCurve(), other->FirstCurve(), tol, dup);
}

// ---------------------------------------------------------------------------------------------------------
// Rays

long CBooleanCurve::CastRay(CRay*& ray) const
{
    ray = nullptr;
    CRay made;
    const long rc = CastRay(made);
    if (rc != RC_SUCCESS)
        return rc;
    ray = new (std::nothrow) CRay(made);
    return ray ? RC_SUCCESS : RC_NO_MEMORY;
}

long CBooleanCurve::CastRay(CRay& ray) const
{
    // The kernel's draw of a point and tangent, without its refusal of a parameter range below 1e-9: a
    // piece of a long edge cut a little more than the tolerance from a corner has such a range.
    if (!CanDrawPoint(Start(), End()))
        return RC_FAILURE;
    const double t = Start() + 0.8 * (End() - Start()) * (static_cast<double>(QvRand()) / QV_RAND_MAX + 0.1);
    C3Point p, tangent;
    const long rc = m_pCurve->Evaluate(t, p, tangent);
    if (rc != RC_SUCCESS)
        return rc;
    tangent.RandomTurnLeft();
    // A unit direction: ray parameters are then distances, and the pairs' tests on the direction (whose
    // length would be the curve's speed, tiny on a small drawing) mean the same at every size.
    const double length = std::sqrt(tangent * tangent);
    if (!(length > 0.0) || !std::isfinite(length))
        return RC_ZERO_DERIVATIVE;
    ray = CRay(p, tangent / length);
    return RC_SUCCESS;
}

namespace
{
// The distance within which a ray's origin lies on curve: the curve's own tolerance, or, without one, 1e-9
// of the ray's direction vector (ray parameters count in its lengths).
double OnDistance(const CBooleanCurve* curve, const C3Point& dir)
{
    const double tol = curve->Tolerance();
    return tol > 0.0 ? tol : kRayTol * std::sqrt(dir * dir);
}

// Whether a crossing at ray parameter d is where the ray starts: within the on-distance, widened for the
// slant at which a ray leaves the curve it is cast from (60 to 120 degrees).
bool AtRayStart(double d, const C3Point& dir, double onDistance)
{
    return std::fabs(d) * std::sqrt(dir * dir) <= 1.2 * onDistance;
}
} // namespace

namespace
{
// How near an end of curve a parameter lies at its joint with the next curve: 1e-9, or of a straight piece
// cut from a long line (whose parameters keep the line's) that fraction of its own span, and no less than
// the rounding of its coordinates. A fixed 1e-9 is a stretch of several tolerances along a long line, and
// would take a crossing there for one the next piece counts.
double JointReach(const CBooleanCurve* c)
{
    const CLine* line = c->Line();
    if (!line)
        return kRayTol;
    const double span = std::fabs(c->End() - c->Start());
    const C3Point v = line->Velocity(), o = line->Origin() + v * c->End();
    const double speed = std::hypot(v.x, v.y);
    double reach = kRayTol * std::min(1.0, span);
    if (speed > 0.0)
        reach = std::max(reach, 16.0 * DBL_EPSILON * std::max(std::fabs(o.x), std::fabs(o.y)) / speed);
    return reach;
}

// Whether both ends of a straight piece lie on one side of the ray's line, beyond the rounding of their
// coordinates: the piece's own line then crosses the ray's beyond it.
bool BothEndsBeside(const CRay* ray, const CBooleanCurve* curve)
{
    CBoundLine line;
    if (!curve->BoundedLine(line))
        return false;
    const C3Point o = ray->Origin(), d = ray->Direction();
    const C3Point a = line.o + line.v * line.s, b = line.o + line.v * line.e;
    const double ca = d.x * (a.y - o.y) - d.y * (a.x - o.x), cb = d.x * (b.y - o.y) - d.y * (b.x - o.x);
    const double size = std::max(
        {std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y), std::fabs(o.x), std::fabs(o.y)});
    const double rounding = 64.0 * DBL_EPSILON * size * std::hypot(d.x, d.y);
    return (ca > rounding && cb > rounding) || (ca < -rounding && cb < -rounding);
}

// Whether a straight piece lies on one side of the ray's line, both its ends farther from it than twice the
// distance within which the pair reports a meeting (crossing or end contact): the ray can then meet it
// nowhere, and the pair need not be asked.
bool ClearOfRayLine(const CRay* ray, const CBooleanCurve* curve, double on)
{
    CBoundLine line;
    if (!curve->BoundedLine(line))
        return false;
    const C3Point o = ray->Origin(), d = ray->Direction();
    const double length = std::hypot(d.x, d.y);
    if (!(length > 0.0) || !std::isfinite(length) || !(on >= 0.0))
        return false;
    const C3Point a = line.o + line.v * line.s - o, b = line.o + line.v * line.e - o;
    const double ca = d.x * a.y - d.y * a.x, cb = d.x * b.y - d.y * b.x;
    const double reach = 2.0 * on * length;
    return (ca > reach && cb > reach) || (ca < -reach && cb < -reach);
}
} // namespace

long CBooleanPath::CurveCrossings(CRay* ray, int index, int sameCount, CRealArray& rayParams,
                                  CRealArray& curveParams, bool boxMet)
{
    CCurve* curve = Curve(index)->Curve();
    rayParams.Clear();
    curveParams.Clear();
    // A ray that misses the curve's box cannot cross it; this keeps classification from intersecting
    // the ray with every curve of the other operand.
    if (!boxMet && !RayMeetsBox(ray, Curve(index)->Extents()))
        return RC_SUCCESS;
    const C3Point dir = ray->Direction();
    const double on = OnDistance(Curve(index), dir);
    if (ClearOfRayLine(ray, Curve(index), on))
        return RC_SUCCESS;
    // A straight piece meets the ray as two lines do, without the general pair's checks and end contacts
    // found through the kernel: rays ask this of every piece they pass.
    CLine* line = Curve(index)->Line();
    long rc = line ? IntersectStraight(ray, line, rayParams, curveParams, on, 0)
                   : Intersect(ray, curve, rayParams, curveParams, on, 0);
    if (rc != RC_SUCCESS)
        return rc;
    const bool paired = rayParams.Size() == curveParams.Size();
    if (sameCount && !paired)
        return RC_SUCCESS;
    for (int k = std::min(rayParams.Size(), curveParams.Size()) - 1; k >= 0; --k)
    {
        const double s = curveParams[k];
        bool drop = Size() > 1 && std::fabs(s - curve->End()) <= JointReach(Curve(index)) &&
                    MetAgainAtJoint(ray, index, rayParams[k]);
        if (!drop)
        {
            C3Point p, d;
            rc = curve->Evaluate(s, p, d);
            if (rc != RC_SUCCESS)
                return rc;
            drop = std::fabs(SineXY(d, dir)) <= kGrazing;
            // The pair pulls a crossing found within 1e-9 of a parameter beyond either end onto that end:
            // along a long edge, or a ray with a long direction vector, that is a long way. A crossing
            // counts only where the curve's point lies on the ray within the on-distance (and at its origin
            // when it is reported there).
            if (!drop)
            {
                const C3Point gap = p - ray->Origin();
                const double across = std::fabs(SineXY(gap, dir)) * std::hypot(gap.x, gap.y);
                const bool atStart = AtRayStart(rayParams[k], dir, on);
                const double reach = std::sqrt(gap * gap);
                // Reported at the start by the ray's parameter, and beyond it by a hair by the point (far
                // from the origin, their roundings differ): the ray starts next to this curve.
                if (atStart && !(reach <= 1.2 * on) && reach <= 2.4 * on && Refuse())
                    return RC_NO_RESULT;
                drop = !(across <= 1.2 * on) || (atStart && !(reach <= 1.2 * on));
            }
            // Pulled onto an end of a straight piece, a crossing that lies beyond it, both ends clearly on
            // one side of the ray's line, is the next piece's to count.
            if (!drop && line && (s == curve->Start() || s == curve->End()))
                drop = BothEndsBeside(ray, Curve(index));
        }
        if (drop)
        {
            rayParams.Remove(k);
            curveParams.Remove(k);
        }
    }
    return RC_SUCCESS;
}

const CBoxGrid* CBooleanPath::RayGrid() const
{
    if (Size() < kRayGridCurves)
        return nullptr;
    if (m_rayGrid && m_nGridRevision == m_nRevision)
        return m_rayGrid.get();
    // A grid costs about as much to build as a few rays cost to test against every curve: the first rays
    // after a change walk the curves, later ones build it.
    if (m_nRaysRevision != m_nRevision)
    {
        m_nRaysRevision = m_nRevision;
        m_nRays = 0;
    }
    if (++m_nRays <= kRaysBeforeGrid)
        return nullptr;
    // Long chains are searched by halves as fast as a grid is: the grid is for a path of many short ones.
    if (const CBoxChains* chains = RayChains(); chains && chains->Chains() * kCurvesPerChain <= Size())
        return nullptr;
    const std::vector<CBoxGrid::Box>& boxes = CurveBoxes();
    if (!m_rayGrid)
        m_rayGrid = std::make_unique<CBoxGrid>();
    // RayMeetsBox's margin, so that the grid offers every curve that test would pass.
    m_rayGrid->Build(boxes, kRayTol);
    m_nGridRevision = m_nRevision;
    return m_rayGrid.get();
}

void CBooleanPath::CurvesAlong(CRay* ray, std::vector<int>& indices) const
{
    // Only the curves whose boxes the ray meets (RayMeetsBox), in path order.
    indices.clear();
    const RayView view(ray);
    const CBoxGrid* grid = RayGrid();
    if (grid)
    {
        const double org[2] = {view.org[0], view.org[1]}, dir[2] = {view.dir[0], view.dir[1]};
        grid->Along(org, dir, indices);
        const std::vector<CBoxGrid::Box>& boxes = CurveBoxes();
        indices.erase(std::remove_if(indices.begin(), indices.end(),
                                     [&](int i) { return !view.Meets(boxes[static_cast<size_t>(i)]); }),
                      indices.end());
        return;
    }
    const CBoxChains* chains = RayChains();
    if (chains)
    {
        // A chain whose span the ray misses holds no curve whose box it meets.
        chains->Find([&view](const CBoxChains::Box& b) { return view.Meets(b); }, indices);
        return;
    }
    const std::vector<CBoxGrid::Box>& boxes = CurveBoxes();
    for (int i = 0; i < Size(); ++i)
        if (view.Meets(boxes[static_cast<size_t>(i)]))
            indices.push_back(i);
}

const CBoxChains* CBooleanPath::RayChains() const
{
    if (Size() < kRayChainCurves)
        return nullptr;
    if (m_rayChains && m_nChainsRevision == m_nRevision)
        return m_rayChains.get();
    const std::vector<CBoxGrid::Box>& boxes = CurveBoxes();
    if (!m_rayChains)
        m_rayChains = std::make_unique<CBoxChains>();
    // The chains read the path's own boxes, which change only with the revision.
    m_rayChains->Build(boxes);
    m_nChainsRevision = m_nRevision;
    return m_rayChains.get();
}

bool CBooleanPath::MetAgainAtJoint(CRay* ray, int index, double rayParam)
{
    // The next curve is the one that starts where this one ends: the following one, or for the last curve
    // the first when the path closes there. Without one, the path's end is the start of the next piece,
    // which counts the crossing.
    int next = index + 1;
    if (next == Size())
    {
        C3Point a, b;
        if (LastCurve()->GetEndPoint(a) != RC_SUCCESS || FirstCurve()->GetStartPoint(b) != RC_SUCCESS)
            return true;
        const C3Point gap = a - b;
        if (!(std::sqrt(gap * gap) <= OnDistance(Curve(0), ray->Direction())))
            return true;
        next = 0;
    }
    // A ray through the joint meets the next curve at its start, at the same place along the ray; a ray
    // that passes beside the joint meets only one of the two curves there, and that crossing counts.
    CCurve* c = Curve(next)->Curve();
    if (!RayMeetsBox(ray, Curve(next)->Extents()))
        return false;
    CRealArray r, t;
    if (Intersect(ray, c, r, t, OnDistance(Curve(next), ray->Direction()), 0) != RC_SUCCESS)
        return true;
    for (int k = 0; k < r.Size() && k < t.Size(); ++k)
        if (std::fabs(t[k] - c->Start()) <= JointReach(Curve(next)) &&
            std::fabs(r[k] - rayParam) <= 1e-9 * (1.0 + std::fabs(rayParam)))
            return true;
    return false;
}

long CBooleanPath::Intercept(CRay* ray, int countOnPath, int& crossings, int& onPath)
{
    return Intercept(ray, countOnPath, false, crossings, onPath);
}

namespace
{
// Whether the ray passes an end of curve ahead of its origin within twice the distance at which it meets a
// curve. Ends next to the origin are where the ray starts, which the crossings at its start decide.
bool PassesEnd(const CRay* ray, const CBooleanCurve* curve)
{
    const C3Point o = ray->Origin(), d = ray->Direction();
    const double length = std::hypot(d.x, d.y);
    if (!(length > 0.0) || !std::isfinite(length))
        return false;
    const double on = OnDistance(curve, d);
    C3Point ends[2];
    CBoundLine line;
    if (curve->BoundedLine(line))
    {
        ends[0] = line.o + line.v * line.s;
        ends[1] = line.o + line.v * line.e;
    }
    else if (curve->Curve()->GetStartPoint(ends[0]) != RC_SUCCESS ||
             curve->Curve()->GetEndPoint(ends[1]) != RC_SUCCESS)
        return false;
    for (const C3Point& x : ends)
    {
        const double along = (d.x * (x.x - o.x) + d.y * (x.y - o.y)) / length;
        const double across = std::fabs(d.x * (x.y - o.y) - d.y * (x.x - o.x)) / length;
        if (along > 4.0 * on && across <= 2.0 * on)
            return true;
    }
    return false;
}
} // namespace

long CBooleanPath::Intercept(CRay* ray, int countOnPath, bool plainStart, int& crossings, int& onPath)
{
    onPath = 0;
    if (!RayMeetsBox(ray, m_extents))
        return RC_SUCCESS;
    const C3Point dir = ray->Direction();
    CRealArray rayParams, curveParams;
    std::vector<int> along;
    CurvesAlong(ray, along);
    for (int i : along)
    {
        if (t_endRefusals > 0 && PassesEnd(ray, Curve(i)) && RefuseAtEnd())
            return RC_NO_RESULT;
        long rc = CurveCrossings(ray, i, 0, rayParams, curveParams, true);
        if (rc != RC_SUCCESS)
            return rc;
        const double on = OnDistance(Curve(i), dir);
        const int count = std::min(rayParams.Size(), curveParams.Size());
        for (int k = 0; k < count; ++k)
        {
            if (!AtRayStart(rayParams[k], dir, on))
            {
                // Behind the origin within the tolerance is where the ray starts; further behind is no
                // crossing (the pair reports only the ray's own domain).
                if (rayParams[k] > 0.0)
                {
                    ++crossings;
                    t_nearStart = t_nearStart || AtRayStart(rayParams[k], dir, 4.0 * on);
                }
                continue;
            }
            if (plainStart)
            {
                // Counted as any other crossing: where it lies along the ray decides.
                if (rayParams[k] > 0.0)
                    ++crossings;
                continue;
            }
            if (countOnPath)
            {
                // The ray starts on this path: once, however many of its curves meet the origin.
                onPath = 1;
                continue;
            }
            C3Point p, d;
            rc = Curve(i)->Curve()->Evaluate(curveParams[k], p, d);
            if (rc != RC_SUCCESS)
                return rc;
            const double s = SineXY(d, dir);
            if (std::fabs(s) <= kRayTol)
                return RC_NO_RESULT;
            onPath = s > 0.0 ? 1 : -1;
            return RC_SUCCESS;
        }
    }
    return RC_SUCCESS;
}

long CBooleanPath::LocateImpl(CRay* ray, double& nearest, int& where, int* inside)
{
    where = 0;
    if (!RayMeetsBox(ray, m_extents))
        return RC_SUCCESS;
    int total = 0;
    double distance = DBL_MAX;
    CRealArray rayParams, curveParams;
    std::vector<int> along;
    CurvesAlong(ray, along);
    for (int i : along)
    {
        const long rc = CurveCrossings(ray, i, 1, rayParams, curveParams, true);
        if (rc != RC_SUCCESS)
            return rc;
        const int count = std::min(rayParams.Size(), curveParams.Size());
        if (count == 0)
            continue;
        if (AtRayStart(rayParams[0], ray->Direction(), OnDistance(Curve(i), ray->Direction())))
            return RC_SUCCESS;
        total += count;
        distance = std::min(distance, rayParams[0]);
    }
    if (total % 2 == 0)
        return RC_SUCCESS;
    // Distances along the ray count in lengths of its direction vector; a tie is 3e-4 of the loop's size
    // (of a unit loop, 3e-4 itself).
    const double unit = std::sqrt(ray->Direction() * ray->Direction());
    const double size = std::max(m_extents.MaxX() - m_extents.MinX(), m_extents.MaxY() - m_extents.MinY());
    const double tie = unit > 0.0 && std::isfinite(size) ? kTie * size / unit : kTie;
    if (inside)
    {
        *inside = 1;
        if (distance <= nearest + tie)
        {
            where = distance > nearest - tie ? 2 : 1;
            nearest = distance;
        }
    }
    else if (distance < nearest)
    {
        where = 1;
        nearest = distance;
    }
    return RC_SUCCESS;
}

long CBooleanPath::Locate(CRay* ray, double& nearest, int& where)
{
    return LocateImpl(ray, nearest, where, nullptr);
}

long CBooleanPath::Locate(CRay* ray, double& nearest, int& where, int& inside)
{
    return LocateImpl(ray, nearest, where, &inside);
}

long CPathList::UpdateInOrOut(CRay* ray, int& onPath, int& crossings)
{
    return UpdateInOrOut(ray, onPath, crossings, nullptr);
}

long CPathList::UpdateInOrOut(CRay* ray, int& onPath, int& crossings, const CBooleanPath* from)
{
    crossings = 0;
    for (int i = 0; i < Size(); ++i)
    {
        CBooleanPath* p = Path(i);
        const long rc = p->InterceptFrom(ray, from, crossings, onPath);
        if (rc != RC_SUCCESS)
            return rc;
        if (onPath != 0)
        {
            p->SetStatus(4);
            break;
        }
    }
    return RC_SUCCESS;
}

namespace
{
// The distance from a point to a path: to its straight pieces in full, to other curves through their
// nearest points, sought finely enough to be told against reach.
double DistanceToPath(const C3Point& x, const CBooleanPath* path, double reach)
{
    double best = HUGE_VAL;
    for (int i = 0; i < path->Size(); ++i)
    {
        const CBooleanCurve* c = path->Curve(i);
        CBoundLine line;
        if (c->BoundedLine(line))
        {
            const C3Point a = line.o + line.v * line.s, b = line.o + line.v * line.e;
            const C3Point ab = b - a, ax = x - a;
            const double q = ab * ab;
            const double t = q > 0.0 ? std::max(0.0, std::min(1.0, (ab * ax) / q)) : 0.0;
            const C3Point gap = ax - ab * t;
            best = std::min(best, std::sqrt(gap * gap));
            continue;
        }
        C3Point foot;
        double t = 0.0, dist = HUGE_VAL;
        if (NearestPointWithin(c->Curve(), x, 0.5 * reach, foot, t, dist) == RC_SUCCESS)
            best = std::min(best, dist);
    }
    return best;
}

// Whether two paths lie along each other end to end: the ends of each within reach of the other, and the
// middles of its curves (up to a few dozen, spread along the path) within three quarters of it. Outlines
// whose corners moved by up to twice the tolerance have their edges' middles within less than three
// tolerances of each other; outlines moved by a few tolerances have their ends within reach where they
// cross, and corners within it too, while some of their edges lie clearly apart.
bool LieAlong(const CBooleanPath* p, const CBooleanPath* q, double reach)
{
    constexpr int kMiddles = 32;
    for (const CBooleanPath* a : {p, q})
    {
        const CBooleanPath* b = a == p ? q : p;
        C3Point s, e;
        if (a->GetEndPoints(s, e) != RC_SUCCESS)
            return true;
        for (const C3Point& x : {s, e})
            if (!(DistanceToPath(x, b, reach) <= reach))
                return false;
        const int n = a->Size(), count = std::min(n, kMiddles);
        for (int k = 0; k < count; ++k)
        {
            const CCurve* c = a->Curve(static_cast<int>(static_cast<long>(k) * n / count))->Curve();
            C3Point m;
            if (c->Evaluate((c->Start() + c->End()) / 2.0, m) == RC_SUCCESS &&
                !(DistanceToPath(m, b, reach) <= 0.75 * reach))
                return false;
        }
    }
    // Pieces no longer than a few reaches lie within it of anything near them end to end, and so of the
    // piece that follows them along the same edge; along each other they also overlap, for at least half
    // the shorter one's length along the longer one's chord.
    C3Point ps, pe, qs, qe;
    if (p->GetEndPoints(ps, pe) != RC_SUCCESS || q->GetEndPoints(qs, qe) != RC_SUCCESS)
        return true;
    const C3Point pc = pe - ps, qc = qe - qs;
    const double pl = std::sqrt(pc * pc), ql = std::sqrt(qc * qc);
    const double shorter = std::min(pl, ql);
    if (!(shorter > 0.0) || !(shorter <= 2.0 * reach))
        return true;
    const C3Point base = pl >= ql ? ps : qs;
    const C3Point u = (pl >= ql ? pc : qc) / std::max(pl, ql);
    const double p0 = (ps - base) * u, p1 = (pe - base) * u, q0 = (qs - base) * u, q1 = (qe - base) * u;
    const double overlap =
        std::min(std::max(p0, p1), std::max(q0, q1)) - std::max(std::min(p0, p1), std::min(q0, q1));
    return overlap >= 0.5 * shorter;
}
} // namespace

bool CBooleanPath::PassedOver(const CRay* ray) const
{
    // A whole loop, or a group of pieces making whole loops, that the ray starts clearly outside the box of
    // is crossed an even number of times and comes nowhere near the start: it changes no side. A ray across
    // a field of small rings then asks only the few whose boxes hold its start instead of every ring it
    // passes (and the ends it grazes there).
    if (Size() == 0 || (!m_bClosed && !m_bLoopGroup))
        return false;
    if (!m_bClosed && !(m_dLoopGroupTol > 0.0))
        return false;
    const double on = OnDistance(Curve(0), ray->Direction());
    // The pieces of a group all let a ray pass by the same margin, or its crossings would not pair off.
    return m_bClosed ? StartsClearOf(ray, m_extents, 8.0 * on)
                     : StartsClearOf(ray, m_loopBox, 8.0 * m_dLoopGroupTol);
}

long CBooleanPath::InterceptFrom(CRay* ray, const CBooleanPath* from, int& crossings, int& onPath)
{
    onPath = 0;
    if (PassedOver(ray))
        return RC_SUCCESS;
    const int before = crossings;
    t_nearStart = false;
    long rc = Intercept(ray, 0, false, crossings, onPath);
    // A crossing a few tolerances from the start of a ray cast from a path that does not lie along this
    // one: the ray starts next to this path, on whichever side rounding puts it.
    if (rc == RC_SUCCESS && onPath == 0 && from && t_nearStart)
    {
        if (t_refusals > 0 &&
            !LieAlong(from, this, 4.0 * std::max(Curve(0)->Tolerance(), from->Curve(0)->Tolerance())) &&
            Refuse())
        {
            crossings = before;
            return RC_NO_RESULT;
        }
        t_unsure = true;
    }
    if (rc != RC_SUCCESS || onPath == 0 || !from)
        return rc;
    // The ray starts on this path. It coincides with the path the ray is cast from, which then takes its
    // side and strikes this one out, only where the two lie along each other: a piece shorter than a few
    // tolerances next to a corner starts within the tolerance of it without being any of its pieces, and
    // striking one out would drop a stretch of boundary. Otherwise the crossing at the start counts as any
    // other, by where it lies on the ray. Along each other means within a few tolerances end to end: two
    // outlines whose corners were each moved by up to twice the tolerance run that far apart, and a ray from
    // one that starts within the tolerance of the other would be counted as crossing it or not by rounding.
    const double reach = 4.0 * std::max(Size() > 0 ? Curve(0)->Tolerance() : 0.0,
                                        from->Size() > 0 ? from->Curve(0)->Tolerance() : 0.0);
    if (LieAlong(from, this, reach))
    {
        // Which way they run is told by which ends meet, where the ends lie clearly apart: the curve the ray
        // meets may be a piece of a few tolerances turning a corner the other path cuts across.
        C3Point fs, fe, ts, te;
        if (from->GetEndPoints(fs, fe) == RC_SUCCESS && GetEndPoints(ts, te) == RC_SUCCESS)
        {
            const double same = fs.DistanceTo(ts) + fe.DistanceTo(te);
            const double crossed = fs.DistanceTo(te) + fe.DistanceTo(ts);
            if (std::fabs(same - crossed) > 4.0 * reach)
                onPath = same < crossed ? 1 : -1;
        }
        return rc;
    }
    crossings = before;
    onPath = 0;
    if (Refuse())
        return RC_NO_RESULT;
    return Intercept(ray, 0, true, crossings, onPath);
}

int CBooleanPath::CastOrder(int k) const
{
    // The largest curve first: a ray from a short piece next to a crossing starts within the tolerance of
    // the other operand's curves and would take the piece for a part of their boundary. The others follow
    // in path order.
    if (m_nLargestRevision != m_nRevision)
    {
        int largest = 0;
        double size = -1.0;
        const std::vector<CBoxGrid::Box>& boxes = CurveBoxes();
        for (int i = 0; i < Size(); ++i)
        {
            const CBoxGrid::Box& b = boxes[static_cast<size_t>(i)];
            const double s = std::max(b.x1 - b.x0, b.y1 - b.y0);
            if (s > size && DrawableCurve(i))
            {
                size = s;
                largest = i;
            }
        }
        m_nLargest = largest;
        m_nLargestRevision = m_nRevision;
    }
    const int largest = m_nLargest;
    if (k == 0)
        return largest;
    return k <= largest ? k - 1 : k;
}

long CBooleanPath::Classify(CPathList& other)
{
    long rc = RC_FAILURE;
    int crossings = 0;
    // A refused ray is cast again from the same curve: the largest is the one to cast from.
    for (int k = 0; k < Size(); ++k)
    {
        const int i = CastOrder(k);
        CRay* ray = nullptr;
        rc = Curve(i)->CastRay(ray);
        if (rc != RC_SUCCESS)
            continue;
        const int left = RefusalsLeft();
        rc = other.UpdateInOrOut(ray, m_nStatus, crossings, this);
        delete ray;
        if (rc == RC_SUCCESS)
            break;
        if (RefusalsLeft() < left)
            --k;
    }
    if (rc != RC_SUCCESS)
        return rc;
    if (m_nStatus == 0)
        m_nStatus = crossings % 2 ? 2 : 3;
    return RC_SUCCESS;
}

long CBooleanPath::ClassifyIn(CPathList& other, const CExtents* box, const CPathIndex* index,
                              std::vector<CBooleanPath*>& found, std::vector<CBooleanPath*>* struck)
{
    // As Classify, with the same random draws: a ray that misses the other list's box crosses nothing,
    // and one that meets it is tested only against the paths the index puts along it, in list order.
    long rc = RC_FAILURE;
    int crossings = 0;
    for (int k = 0; k < Size(); ++k)
    {
        const int i = CastOrder(k);
        CRay ray;
        rc = Curve(i)->CastRay(ray);
        if (rc != RC_SUCCESS)
            continue;
        crossings = 0;
        if (box && !RayMeetsBox(&ray, *box))
            break;
        const int left = RefusalsLeft();
        const CLoopGroups* groups = index ? CLoopGroups::For(other) : nullptr;
        if (!index || !(groups ? groups->Along(ray, found) : index->Along(ray, found)))
        {
            rc = other.UpdateInOrOut(&ray, m_nStatus, crossings, this);
            if (rc == RC_SUCCESS && m_nStatus != 0 && struck)
                for (int k = 0; k < other.Size(); ++k)
                    if (other.Path(k)->Status() == 4)
                        struck->push_back(other.Path(k));
        }
        else
        {
            for (CBooleanPath* p : found)
            {
                rc = p->InterceptFrom(&ray, this, crossings, m_nStatus);
                if (rc != RC_SUCCESS)
                    break;
                if (m_nStatus != 0)
                {
                    p->SetStatus(4);
                    if (struck)
                        struck->push_back(p);
                    break;
                }
            }
        }
        if (rc == RC_SUCCESS)
            break;
        if (RefusalsLeft() < left)
            --k;
    }
    if (rc != RC_SUCCESS)
        return rc;
    if (m_nStatus == 0)
        m_nStatus = crossings % 2 ? 2 : 3;
    return RC_SUCCESS;
}

long CPathList::Classify(CPathList& other)
{
    return Classify(other, nullptr);
}

namespace
{
// From this many paths waiting for a side on, pieces joined at a clear crossing of the other list take
// their side from a neighbour instead of casting rays of their own: a ray across a boundary that winds
// many times meets a share of all its pieces, so that a ray for every piece grows with the square.
constexpr int kCarryFrom = 2;
// Ends within this many tolerances of a joint are at it; the joint is clear only with no others within
// twice that.
constexpr double kJointReach = 4.0;
// The least angle, in radians, between any two of the four directions leaving a clear crossing.
constexpr double kClearAngle = 0.02;
// Where all four pieces leave the crossing along straight curves, the angle that is clear follows their
// length instead: the curves must run this many times the reach of a joint apart within it (a steep zigzag
// crosses its twin at a hundredth of a radian, and every piece would cast a ray across the teeth; short
// pieces at a large tolerance are not clear even at a wide angle). Never below the least angle, which the
// rounding of directions cannot blur.
constexpr double kClearSpread = 4.0;
constexpr double kLeastClearAngle = 1e-6;

// The ends of the paths of two lists, found by where they lie: a piece's side is carried across a joint
// to its neighbour where the other list's boundary crosses there and nothing else ends near it.
class CJointSides
{
public:
    // False when the lists give no scale to find ends by (no tolerance, coordinates beyond a grid).
    bool Build(const CPathList& own, const CPathList& other)
    {
        double tol = 0.0;
        for (const CPathList* list : {&own, &other})
            for (int i = 0; i < list->Size(); ++i)
                if (list->Path(i)->Size() > 0)
                    tol = std::max(tol, list->Path(i)->Curve(0)->Tolerance());
        if (!(tol > 0.0) || !std::isfinite(tol))
            return false;
        m_reach = kJointReach * tol;
        m_cell = 2.0 * m_reach;
        for (int side = 0; side < 2; ++side)
        {
            const CPathList& list = side == 0 ? own : other;
            for (int i = 0; i < list.Size(); ++i)
            {
                C3Point a, b;
                if (list.Path(i)->Size() == 0 || list.Path(i)->GetEndPoints(a, b) != RC_SUCCESS)
                {
                    m_unknown = true;
                    continue;
                }
                for (int end = 0; end < 2; ++end)
                {
                    const C3Point& x = end == 0 ? a : b;
                    int64_t cx = 0, cy = 0;
                    if (!CellOf(x, cx, cy))
                    {
                        m_unknown = true;
                        continue;
                    }
                    m_ends.push_back({cx, cy, x.x, x.y, side, i, end});
                }
            }
        }
        std::sort(m_ends.begin(), m_ends.end(),
                  [](const End& u, const End& v) { return std::tie(u.cx, u.cy) < std::tie(v.cx, v.cy); });
        return !m_unknown;
    }

    // The side (2 inside, 3 outside) path i of the own list takes from a neighbour whose side is known
    // (known[j] set), or 0 where no joint of the path is clearly a crossing or its joints disagree. loose:
    // a crossing whose directions lie the least angle apart is taken however short its straight curves,
    // for a piece whose ray went by rounding (see Classify).
    int Carried(const CPathList& own, const CPathList& other, int i, const std::vector<char>& known,
                bool loose = false) const
    {
        const CBooleanPath* p = own.Path(i);
        C3Point a, b;
        if (p->Size() == 0 || p->GetEndPoints(a, b) != RC_SUCCESS)
            return 0;
        int side = 0;
        for (int end = 0; end < 2; ++end)
        {
            const int s = AcrossJoint(own, other, i, end, end == 0 ? a : b, known, loose);
            if (s < 0 || (s != 0 && side != 0 && s != side))
                return 0;
            if (s != 0)
                side = s;
        }
        return side;
    }

private:
    struct End
    {
        int64_t cx, cy;
        double x, y;
        int side, path, end;
    };

    bool CellOf(const C3Point& x, int64_t& cx, int64_t& cy) const
    {
        const double fx = std::floor(x.x / m_cell), fy = std::floor(x.y / m_cell);
        if (!(std::fabs(fx) < 1e15) || !(std::fabs(fy) < 1e15))
            return false;
        cx = static_cast<int64_t>(fx);
        cy = static_cast<int64_t>(fy);
        return true;
    }

    // The direction leaving the joint along a path's end: into the path at its start, back along it at
    // its end; false for a path that does not move there. run: the length of that end's curve where it is
    // straight (it leaves the joint along that direction all the way), else -1.
    static bool Leaving(const CBooleanPath* path, int end, C3Point& dir, double& run)
    {
        const CCurve* c = end == 0 ? path->FirstCurve() : path->LastCurve();
        C3Point x;
        if (c->Evaluate(end == 0 ? c->Start() : c->End(), x, dir) != RC_SUCCESS)
            return false;
        if (end == 1)
            dir = dir * -1.0;
        run = -1.0;
        CBoundLine line;
        if (path->Curve(end == 0 ? 0 : path->Size() - 1)->BoundedLine(line))
        {
            const C3Point span = line.v * (line.e - line.s);
            run = std::hypot(span.x, span.y);
            if (!std::isfinite(run))
                run = 0.0;
        }
        return std::hypot(dir.x, dir.y) > 0.0 && std::isfinite(dir.x) && std::isfinite(dir.y);
    }

    // The side carried to path i across its end (0 start, 1 end) at x: 0 where no neighbour's side is
    // known there, -1 where the joint is not clearly a crossing of the other list.
    int AcrossJoint(const CPathList& own, const CPathList& other, int i, int end, const C3Point& x,
                    const std::vector<char>& known, bool loose) const
    {
        int64_t cx = 0, cy = 0;
        if (!CellOf(x, cx, cy))
            return -1;
        // Every end within twice the reach: exactly the path's own end, one own neighbour and two ends of
        // the other list, all within the reach.
        const End* found[4];
        int count = 0;
        // The ends are sorted by column, then row: the three cells of a column lie in one run.
        for (int64_t gx = cx - 1; gx <= cx + 1; ++gx)
        {
            const End key{gx, cy - 1, 0.0, 0.0, 0, 0, 0};
            auto first = std::lower_bound(m_ends.begin(), m_ends.end(), key,
                                          [](const End& u, const End& v)
                                          { return std::tie(u.cx, u.cy) < std::tie(v.cx, v.cy); });
            for (auto it = first; it != m_ends.end() && it->cx == gx && it->cy <= cy + 1; ++it)
            {
                const double d = std::hypot(it->x - x.x, it->y - x.y);
                if (!(d <= 2.0 * m_reach))
                    continue;
                if (!(d <= m_reach) || count == 4)
                    return -1;
                found[count++] = &*it;
            }
        }
        if (count != 4)
            return -1;
        const End* neighbour = nullptr;
        int owns = 0, others = 0;
        for (const End* e : found)
        {
            if (e->side == 0)
            {
                ++owns;
                if (!(e->path == i && e->end == end))
                    neighbour = e;
            }
            else
                ++others;
        }
        if (owns != 2 || others != 2 || !neighbour || neighbour->path == i)
            return -1;
        const CBooleanPath* q = own.Path(neighbour->path);
        const int qs = q->Status();
        if (!known[static_cast<size_t>(neighbour->path)] || (qs != 2 && qs != 3))
            return 0;
        // The four directions leaving the joint, in turn around it, must alternate between the lists and
        // lie clearly apart: the other list's boundary then runs between the two own pieces.
        std::pair<double, int> turn[4];
        // The radius about the joint within which all four leave along straight curves, and whether one
        // leaves along a curve that is not straight.
        double straight = HUGE_VAL;
        bool curved = false, empty = false;
        for (int k = 0; k < 4; ++k)
        {
            const CBooleanPath* path =
                found[k]->side == 0 ? own.Path(found[k]->path) : other.Path(found[k]->path);
            C3Point dir;
            double run = 0.0;
            if (!Leaving(path, found[k]->end, dir, run))
                return -1;
            turn[k] = {std::atan2(dir.y, dir.x), found[k]->side};
            straight = std::min(straight, run - m_reach);
            curved = curved || run < 0.0;
            empty = empty || run == 0.0;
        }
        // The four straight curves start within the reach of the joint: on a circle about it of radius
        // straight they lie in the turn of their directions when each two neighbours part by more than
        // twice the angle the reach takes there, and the other boundary then runs between the own pieces
        // however their ends lie within the reach. Curves shorter than that are not clear at any angle:
        // a star crossing its copy turned by a fiftieth of a radian at a large tolerance carried sides
        // along short pieces whose ends the reach blurs, and put a piece and its neighbour across a
        // crossing on one side.
        const double spread = straight > 0.0 ? kClearSpread * m_reach / straight : HUGE_VAL;
        double least = curved ? kClearAngle : std::max(kLeastClearAngle, spread);
        // A straight curve of no length leaves in no direction of its own, loose or not.
        if (loose && !empty)
            least = std::min(least, kClearAngle);
        std::sort(turn, turn + 4);
        for (int k = 0; k < 4; ++k)
        {
            const std::pair<double, int>& u = turn[k];
            const std::pair<double, int>& v = turn[(k + 1) % 4];
            double gap = v.first - u.first;
            if (k == 3)
                gap += 6.283185307179586;
            if (!(gap >= least) || u.second == v.second)
                return -1;
        }
        return qs == 2 ? 3 : 2;
    }

    std::vector<End> m_ends;
    double m_reach = 0.0;
    double m_cell = 0.0;
    bool m_unknown = false;
};

// Whether joints can be asked: built before the pass, or, where rays are cheap, now, once (built is 0
// before that, 1 when it found the ends, -1 when it could not).
bool JointsAtHand(CJointSides& joints, int& built, bool later, const CPathList& own, const CPathList& other)
{
    if (!later)
        return true;
    if (built == 0)
        built = joints.Build(own, other) ? 1 : -1;
    return built > 0;
}
} // namespace

long CPathList::Classify(CPathList& other, const CPathIndex* otherIndex, std::vector<CBooleanPath*>* struck)
{
    // Building an index costs about as much as a few rays tested against every box of the list, so one is
    // built here only when many paths are to be classified against a long list. The list's box pays off
    // only against a short list, where most rays miss it; finding a long list's box costs a walk of it.
    int pending = 0;
    for (int i = 0; i < Size() && pending < kGridRays; ++i)
        pending += Path(i)->Status() == 0 ? 1 : 0;
    std::unique_ptr<CPathIndex> own;
    if (!otherIndex && other.Size() >= kLongList && pending >= kGridRays)
    {
        own = std::make_unique<CPathIndex>();
        own->Build(other);
        otherIndex = own.get();
    }
    CExtents box;
    const bool boxed = other.Size() < kLongList && ListBox(other, box);
    // Grouping the other list's pieces into loops costs a sort of their ends: worth it where many rays
    // cross a long list of comparable length.
    CLoopGroups groups;
    if (pending >= kGridRays && other.Size() >= kLongList && other.Size() <= 4 * Size())
        groups.Mark(other);
    std::vector<CBooleanPath*> found;
    // Which paths took their side in this pass, by ray or from a neighbour: only those carry it on.
    CJointSides joints;
    std::vector<char> known;
    // Where one list is much longer than the other (an operand merged into a long list), the rays go
    // through an index or meet few pieces, and finding the ends of the long list would cost more than they
    // do.
    // Where the loops let a ray pass over nearly all of them, a ray costs less than carrying a side across a
    // joint: the ends are found only if a ray went by rounding and its side is to be checked.
    const bool cheapRays = groups.RaysCheap();
    int jointsBuilt = 0;
    if (pending >= kCarryFrom && other.Size() <= 4 * Size() && Size() <= 4 * other.Size() &&
        (cheapRays || joints.Build(*this, other)))
        known.assign(static_cast<size_t>(Size()), 0);
    long rc = RC_SUCCESS;
    for (int i = 0; i < Size(); ++i)
    {
        CBooleanPath* p = Path(i);
        if (p->Status() != 0)
            continue;
        if (!known.empty() && !cheapRays)
        {
            if (const int side = joints.Carried(*this, other, i, known))
            {
                // The draws of the ray it would have cast are skipped, so that the rays after it go as
                // they would.
                p->SetStatus(side);
                known[static_cast<size_t>(i)] = 1;
                QvRandSkip(2);
                continue;
            }
        }
        const RayRefusals refusals(kRefusals);
        t_unsure = false;
        for (int attempt = 0; attempt < kRetries; ++attempt)
        {
            rc = boxed || otherIndex ? p->ClassifyIn(other, boxed ? &box : nullptr, otherIndex, found, struck)
                                     : p->Classify(other);
            if (rc == RC_SUCCESS)
                break;
        }
        if (known.empty() || rc != RC_SUCCESS)
            continue;
        // A ray that met the other boundary a few tolerances from its start, counted because the piece
        // lies along it or no refusal was left (a piece a few reaches long around a corner that pokes out
        // of the other boundary by a few tolerances), went by rounding: one passing there beside a joint
        // is counted by both pieces. A neighbour's side across a crossing whose directions lie clearly
        // apart holds the two pieces of each boundary there on opposite sides, which rounding need not.
        const int ray = p->Status();
        if ((t_unsure || t_refusals == 0 || t_endRefusals == 0) && (ray == 2 || ray == 3) &&
            JointsAtHand(joints, jointsBuilt, cheapRays, *this, other))
            if (const int side = joints.Carried(*this, other, i, known, true))
                p->SetStatus(side);
        known[static_cast<size_t>(i)] = 1;
    }
    return rc;
}

long CPathList::ClassifyNear(CPathList& other, const std::vector<CBooleanPath*>& near,
                             const CPathIndex& index)
{
    CExtents box;
    const bool boxed = other.Size() < kLongList && ListBox(other, box);
    // Against a long operand (many small rings) the rays look only at its paths along them, as Classify's.
    std::unique_ptr<CPathIndex> own;
    if (!boxed && other.Size() >= kLongList && near.size() >= static_cast<size_t>(kGridRays))
    {
        own = std::make_unique<CPathIndex>();
        own->Build(other);
    }
    CLoopGroups groups;
    if (own && static_cast<size_t>(other.Size()) <= 4 * near.size())
        groups.Mark(other);
    std::vector<CBooleanPath*> found;
    // Sides carried across clear crossings, as Classify carries them, between lists of comparable length
    // (an operand of many rings crossing as many of the list's): one ray for each group of pieces joined
    // at such crossings instead of one for each piece.
    CJointSides joints;
    std::vector<char> known;
    int pending = 0;
    for (size_t k = 0; k < near.size() && pending < kCarryFrom; ++k)
        pending += near[k]->Status() == 0 ? 1 : 0;
    const bool cheapRays = groups.RaysCheap();
    int jointsBuilt = 0;
    if (pending >= kCarryFrom && other.Size() <= 4 * Size() && Size() <= 4 * other.Size() &&
        (cheapRays || joints.Build(*this, other)))
        known.assign(static_cast<size_t>(Size()), 0);
    long rc = RC_SUCCESS;
    int nearRays = 0;
    int skipped = 0;
    // The near paths come in list order: their places are found by one walk of the list.
    int place = 0;
    for (CBooleanPath* p : near)
    {
        // A path far from other casts one ray, of two draws, from its first curve that can cast one.
        const int farBefore = index.RayPathsBefore(p) - nearRays;
        QvRandSkip(2 * static_cast<uint64_t>(farBefore - skipped));
        skipped = farBefore;
        if (index.CastsRays(p))
            ++nearRays;
        if (!known.empty())
            while (place < Size() && Path(place) != p)
                ++place;
        const bool placed = !known.empty() && place < Size();
        if (p->Status() != 0)
            continue;
        if (placed && !cheapRays)
        {
            if (const int side = joints.Carried(*this, other, place, known))
            {
                p->SetStatus(side);
                known[static_cast<size_t>(place)] = 1;
                QvRandSkip(2);
                continue;
            }
        }
        const RayRefusals refusals(kRefusals);
        t_unsure = false;
        for (int attempt = 0; attempt < kRetries; ++attempt)
        {
            rc = boxed || own ? p->ClassifyIn(other, boxed ? &box : nullptr, own.get(), found, nullptr)
                              : p->Classify(other);
            if (rc == RC_SUCCESS)
                break;
        }
        if (!placed || rc != RC_SUCCESS)
            continue;
        const int ray = p->Status();
        if ((t_unsure || t_refusals == 0 || t_endRefusals == 0) && (ray == 2 || ray == 3) &&
            JointsAtHand(joints, jointsBuilt, cheapRays, *this, other))
            if (const int side = joints.Carried(*this, other, place, known, true))
                p->SetStatus(side);
        known[static_cast<size_t>(place)] = 1;
    }
    QvRandSkip(2 * static_cast<uint64_t>(index.RayPaths() - nearRays - skipped));
    // A walk of the whole list answers for the last path it classifies; a far one never fails.
    if (Size() > 0 && (near.empty() || near.back() != Path(Size() - 1)))
        return RC_SUCCESS;
    return rc;
}

long CBooleanPath::Orient(CPathList& list)
{
    std::vector<CBooleanPath*> found;
    return OrientIn(list, nullptr, found);
}

bool CBooleanPath::StraightLoopArea(double& area, double* length) const
{
    area = 0.0;
    if (!Closed() || Size() == 0)
        return false;
    // Found as the path is read, or once for the sliver test and the orientation that follows it.
    if (m_nLoopRevision == m_nRevision && m_nLoopSize == Size())
    {
        area = m_dLoopArea;
        if (length)
            *length = m_dLoopReach;
        return m_bLoopStraight && std::isfinite(area) && std::isfinite(m_dLoopReach);
    }
    m_nLoopRevision = m_nRevision;
    m_nLoopSize = Size();
    m_bLoopStraight = false;
    double reach = 0.0;
    // About the first point, so that the products stay of the loop's own size wherever it lies.
    C3Point origin;
    bool first = true;
    for (int i = 0; i < Size(); ++i)
    {
        CBoundLine line;
        if (!CurveLine(i, line))
            return false;
        const C3Point a = line.o + line.v * line.s, b = line.o + line.v * line.e;
        if (first)
            origin = a, first = false;
        area += (a.x - origin.x) * (b.y - origin.y) - (b.x - origin.x) * (a.y - origin.y);
        reach += std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
    }
    area /= 2.0;
    if (length)
        *length = reach;
    m_dLoopArea = area;
    m_dLoopReach = reach;
    m_bLoopStraight = std::isfinite(area) && std::isfinite(reach);
    return m_bLoopStraight;
}

long CBooleanPath::OrientIn(CPathList& list, const CPathIndex* index, std::vector<CBooleanPath*>& found)
{
    // A loop of straight pieces turns the way its area's sign says, exactly where a ray from it would pass
    // within the tolerance of its own other side (a sliver): the rays then only count the other paths
    // around it.
    double area = 0.0;
    const bool byArea = StraightLoopArea(area, nullptr) && area != 0.0;
    long rc = RC_FAILURE;
    std::vector<CBooleanPath*> struck;
    for (int k = 0; k < Size(); ++k)
    {
        const int i = CastOrder(k);
        CRay ray;
        rc = Curve(i)->CastRay(ray);
        if (rc != RC_SUCCESS)
            continue;
        int crossings = 0;
        int duplicates = 0;
        // With an index only the paths along the ray are asked, in list order; the others add nothing.
        const CLoopGroups* groups = index ? CLoopGroups::For(list) : nullptr;
        const bool along = index && (groups ? groups->Along(ray, found) : index->Along(ray, found));
        const int count = along ? static_cast<int>(found.size()) : list.Size();
        // Struck out only once the ray has counted every path: a ray refused half-way strikes nothing, and
        // the next is cast from the same curve.
        struck.clear();
        const int left = RefusalsLeft();
        for (int k = 0; k < count && rc == RC_SUCCESS; ++k)
        {
            CBooleanPath* p = along ? found[k] : list.Path(k);
            if ((byArea && p == this) || (p != this && p->PassedOver(&ray)))
                continue;
            int hits = 0;
            rc = p->Intercept(&ray, 1, crossings, hits);
            if (rc == RC_SUCCESS && p != this && hits != 0)
            {
                struck.push_back(p);
                duplicates += hits;
            }
        }
        if (rc != RC_SUCCESS)
        {
            if (RefusalsLeft() < left)
                --k;
            continue;
        }
        for (CBooleanPath* p : struck)
            p->SetStatus(4);
        if (duplicates % 2)
            m_nStatus = 4;
        else if (byArea ? (area > 0.0) == (crossings % 2 == 1) : crossings % 2 == 0)
            rc = Reverse();
        return rc;
    }
    return rc;
}

long CPathList::Orient()
{
    // Every path casts a ray across the list; in a long list the rays look only at the paths along them.
    // Orienting reverses paths and strikes them out but moves none, so one index serves the whole pass.
    std::unique_ptr<CPathIndex> index;
    if (Size() >= kLongList)
    {
        index = std::make_unique<CPathIndex>();
        index->Build(*this);
    }
    {
        // The groups clear their marks on the paths when they go: before any path is deleted below.
        CLoopGroups groups;
        if (index)
            groups.Mark(*this);
        std::vector<CBooleanPath*> found;
        for (int i = 0; i < Size(); ++i)
        {
            // A piece cut from a boundary and struck out as lying on another piece casts no ray of its own:
            // of three pieces on one stretch (a boundary that runs out along an edge, back, and along it
            // again) one must stay, as the boundary runs there once. Whole loops are all oriented, struck or
            // not.
            if (Path(i)->Status() == 4 && !Path(i)->Closed())
                continue;
            long rc = RC_FAILURE;
            const RayRefusals refusals(kRefusals);
            for (int attempt = 0; attempt < kRetries && rc != RC_SUCCESS; ++attempt)
                rc = Path(i)->OrientIn(*this, index.get(), found);
            if (rc != RC_SUCCESS)
                return rc;
        }
    }
    for (int i = Size() - 1; i >= 0; --i)
    {
        CBooleanPath* p = Path(i);
        if (p->Status() == 4)
        {
            Remove(i);
            delete p;
        }
    }
    return RC_SUCCESS;
}

int CPathList::HitTest(const C3Point& p)
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        CRay ray(p, RandomRayDirection());
        int crossings = 0;
        int onPath = 0;
        bool failed = false;
        for (int i = 0; i < Size() && !failed; ++i)
        {
            int hits = 0;
            failed = Path(i)->Intercept(&ray, 1, crossings, hits) != RC_SUCCESS;
            onPath += hits;
        }
        if (failed)
            continue;
        if (onPath != 0)
            return 0;
        return crossings % 2;
    }
    return 0;
}
