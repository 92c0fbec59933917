#pragma once

#include "orrery/algorithms/BoxGrid.h"

#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

// The boxes of a boundary's pieces, in their order along it, held in one array and cut into chains: runs of
// consecutive boxes whose bounds move one way in x and one way in y. The union of any stretch of a chain is
// then the box spanned by its first and last members, so that a search looks at a chain (and at halves of
// it) instead of at every box: a circle of a hundred thousand segments is four chains. Boxes that are not
// finite stand alone and are met by every search.
class CBoxChains
{
public:
    using Box = CBoxGrid::Box;

    CBoxChains() = default;
    CBoxChains(const CBoxChains&) = delete;
    CBoxChains& operator=(const CBoxChains&) = delete;

    // Chains the boxes, which must outlive the chains (or are taken over); with sides given (one per box),
    // no chain spans a change of side.
    void Build(const std::vector<Box>& boxes, const std::vector<int>* sides = nullptr);
    void Build(std::vector<Box>&& boxes, const std::vector<int>* sides = nullptr);
    // The chains as Build would make them after the last box of the boxes given to Build (without sides)
    // was added to them: a boundary read piece by piece is chained while its boxes are at hand.
    void Append()
    {
        const int i = Size() - 1;
        if (i < 0)
            return;
        const Box* box = m_pBoxes->data();
        const Box& b = box[i];
        if (!Finite(b))
            return StartChain(i, true);
        if (m_chains.empty() || m_chains.back().odd)
            return StartChain(i, false);
        const Box& a = box[i - 1];
        const int x = m_nWayX & Move(a.x0, a.x1, b.x0, b.x1);
        const int y = m_nWayY & Move(a.y0, a.y1, b.y0, b.y1);
        if (!x || !y)
            return StartChain(i, false);
        Chain& c = m_chains.back();
        c.last = i;
        c.upX = (x & 1) != 0;
        c.upY = (y & 1) != 0;
        m_nWayX = x;
        m_nWayY = y;
    }
    // A stretch first..last of the boxes another set of chains was built over, or a box of its own (first
    // below 0).
    struct Stretch
    {
        int first, last;
    };
    // Chains over boxes (which must outlive them) laid out as the stretches say, in order, from the chains of
    // from (which may be these): from's chains are cut at the ends of each stretch, and a box of its own
    // stands alone, so that a boundary cut or turned around is not chained again. Boxes appended later start
    // chains of their own.
    void Derive(const CBoxChains& from, const std::vector<Stretch>& stretches, const std::vector<Box>& boxes);
    // Only the first count boxes are left (the caller cuts the boxes themselves).
    void Truncate(int count);
    // Box i, changed, stands alone (or joins the chain before or after it where it moves that chain's way).
    void Isolate(int i);
    int Size() const { return m_pBoxes ? static_cast<int>(m_pBoxes->size()) : 0; }
    int Chains() const { return static_cast<int>(m_chains.size()); }
    const Box& At(int i) const { return (*m_pBoxes)[static_cast<size_t>(i)]; }

    // Every pair (i, j), i < j, of boxes that overlap within margin, each once, in no particular order; with
    // sides (those given to Build), only pairs on different sides. The same pairs as OverlappingPairs.
    void Pairs(double margin, const std::vector<int>* sides, std::vector<std::pair<int, int>>& out) const;

    // One set of chains among several searched together: its boxes are numbered from offset on, and it
    // lies on side.
    struct Part
    {
        const CBoxChains* chains;
        int offset;
        int side;
    };
    // Every pair of boxes of parts on different sides that overlap within margin, each once as (lower,
    // higher number), in no particular order: the same pairs as OverlappingPairs over all the parts' boxes
    // numbered so, with their sides, without copying the boxes or chaining them again.
    static void PairsAcross(const std::vector<Part>& parts, double margin,
                            std::vector<std::pair<int, int>>& out);

    // The boxes for which meets(box) holds, ascending, together with every box that is not finite; meets
    // must hold for a box whenever it holds for a box inside it (it is asked of the unions of stretches).
    template <class Meets> void Find(Meets meets, std::vector<int>& out) const
    {
        out.clear();
        for (const Chain& c : m_chains)
        {
            if (c.odd)
                out.push_back(c.first);
            else
                FindIn(c, c.first, c.last, meets, out);
        }
    }

    // Whether a box has finite bounds, low below high: only such boxes are chained.
    static bool Finite(const Box& b)
    {
        return std::fabs(b.x0) <= DBL_MAX && std::fabs(b.y0) <= DBL_MAX && std::fabs(b.x1) <= DBL_MAX &&
               std::fabs(b.y1) <= DBL_MAX && b.x0 <= b.x1 && b.y0 <= b.y1;
    }
    // How the bounds on one axis move from one box to the next: 1 up (or level), 2 down (or level), 3
    // level.
    static int Move(double lo0, double hi0, double lo1, double hi1)
    {
        return (lo1 >= lo0 && hi1 >= hi0 ? 1 : 0) | (lo1 <= lo0 && hi1 <= hi0 ? 2 : 0);
    }

private:
    // Opens a chain at box i (alone when odd).
    void StartChain(int i, bool odd);
    struct Chain
    {
        int first, last;
        bool upX, upY, odd;
        int side;
    };
    // Joins b, which follows a, to a when one of them is a single box that moves the other's way.
    bool TryJoin(Chain& a, const Chain& b) const;
    // The union of the boxes first..last of chain c.
    Box Span(const Chain& c, int first, int last) const
    {
        const Box& a = At(first);
        const Box& b = At(last);
        return {c.upX ? a.x0 : b.x0, c.upY ? a.y0 : b.y0, c.upX ? b.x1 : a.x1, c.upY ? b.y1 : a.y1};
    }
    template <class Meets>
    void FindIn(const Chain& c, int first, int last, Meets& meets, std::vector<int>& out) const
    {
        if (!meets(Span(c, first, last)))
            return;
        if (last - first < 4)
        {
            for (int i = first; i <= last; ++i)
                if (meets(At(i)))
                    out.push_back(i);
            return;
        }
        const int mid = first + (last - first) / 2;
        FindIn(c, first, mid, meets, out);
        FindIn(c, mid + 1, last, meets, out);
    }
    void Link(const std::vector<int>* sides);
    // The pairs of boxes a0..a1 of chain a (of A, numbered from offsetA) and b0..b1 of chain b (of B, from
    // offsetB) that overlap within margin.
    static void Expand(const CBoxChains& A, const Chain& a, int a0, int a1, int offsetA, const CBoxChains& B,
                       const Chain& b, int b0, int b1, int offsetB, double margin,
                       std::vector<std::pair<int, int>>& out);

    const std::vector<Box>* m_pBoxes = nullptr;
    std::vector<Box> m_own;
    std::vector<Chain> m_chains;
    // The ways the last chain's bounds may still move on each axis (see Link).
    int m_nWayX = 3, m_nWayY = 3;
};
