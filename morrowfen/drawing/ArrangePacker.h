#pragma once

// The two packings behind the arrangement engine's save-paper and easy-cutting modes, on plain records
// of the windows to place. Internal to the engine.

#include <cstddef>
#include <cstdint>
#include <vector>

class CDrawingWindow;

namespace arrange
{
// The tolerance of the packings' comparisons of lengths.
constexpr double kEpsilon = 1e-10;

// One rectangle placed by a packing; nItem indexes the packer's items.
struct Placed
{
    int nItem;
    double x;
    double y;
    double w;
    double l;
    int bRotated;
};
using PlacedList = std::vector<Placed>;

// A window to place, with its trimmed size as it lies.
struct Item
{
    CDrawingWindow* pWindow;
    double w;
    double l;
    int bRotated;
    bool bCanRotate;
};

// Sizes in list order, indexed for the two questions the packings ask again and again: which is the
// first that fits a region (as it lies or turned), and does any fit across a width. A tree of minima over
// the sizes: a subtree whose smallest sizes cannot fit holds nothing that does.
class CFitIndex
{
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    void Build(const std::vector<Item>& items);
    // Takes an entry out of the index or puts it back.
    void Set(size_t i, const Item* pItem);
    // The first entry in list order that fits W x L as it lies or, when it may turn, turned; npos if none.
    size_t FirstFit(double W, double L) const;
    // Whether some window fits across the width X as it lies or, when it may turn, turned.
    bool AnyAcross(double X) const { return X >= m_nodes[1].w || X >= m_nodes[1].rotL; }

private:
    // Minima over the windows of a subtree: width and length as they lie, and of those that may turn.
    struct Node
    {
        double w;
        double l;
        double rotW;
        double rotL;
    };
    static bool MayFit(const Node& n, double W, double L);

    std::vector<Node> m_nodes;
    size_t m_nLeaves = 1;
};

// The packings. Both are depth-first searches whose marks of used windows are the Arranged flags (kept
// here and written to the windows by the caller). A call's result depends only on its region, its extra
// region, and the windows not yet marked; away from the left edge it does not touch the cut base. Such
// calls are remembered and replayed, translated, when the search meets them again. Every call happens
// within one row of the outermost region, and what is remembered lives for that row, keyed by the windows
// marked since the row began (two independent 64-bit sums over them: for two different sets to agree in
// both is a chance of about 2^-128).
class CPacker
{
public:
    CPacker(std::vector<Item> items, double dGh, double dGv, double dLimit, double& dCutBase);

    double ArrangeSolution1(double x, double y, double W, double L, double ex, double ey, double eW,
                            double eL, PlacedList& out);
    double ArrangeSolution2(double x, double y, double W, double L, PlacedList& out);
    const Item& ItemAt(int i) const { return m_items[static_cast<size_t>(i)]; }

private:
    struct MemoRect
    {
        int nItem;
        double dx;
        double dy;
        double w;
        double l;
        int bRotated;
    };
    struct MemoEntry
    {
        uint64_t nHash;
        uint64_t nMarksSum;
        uint64_t nMarksSum2;
        uint32_t nMarksCount;
        char cMode;
        double key[6];
        uint32_t nRectsBegin;
        uint32_t nRectsCount;
        double dArea;
    };

    // One trial of the corner step: where the windows packed beside the corner window (and into the extra
    // region) lie among the placements, their areas, and the waste ratio that decides between trials.
    struct CornerTrial
    {
        size_t nBegin = 0;
        size_t nEnd = 0;
        double dSub = 0;
        double dSubExtra = 0;
        double dRatio = 0;
    };
    struct CornerChoice
    {
        size_t nItem = 0;
        bool bTurned = false;
        CornerTrial trial;
    };
    enum class Corner
    {
        Placed,
        NothingFits,
        Stop
    };
    // One candidate start of a row, among the placements: the corner window first, then the rest of the
    // row; empty when nothing was placed.
    struct RowStart
    {
        size_t nBegin = 0;
        size_t nEnd = 0;
        double dArea = 0;
        double dRatio = 1.0;
        bool bExtraUsed = false;
    };

    void SetMark(size_t i, char value);
    void SetMarks(size_t nBegin, size_t nEnd, char value)
    {
        for (size_t k = nBegin; k < nEnd; ++k)
            SetMark(static_cast<size_t>(m_arena[k].nItem), value);
    }
    // Brings the index up to the marks before it is asked.
    void SyncIndex();
    // The first unmarked window in list order that fits W x L as it lies or turned; npos if none.
    size_t FirstFit(double W, double L);
    size_t FirstStop() const;
    void Keep(size_t nTo, size_t nFrom);
    void BeginRow();
    template <class Compute>
    double Memoized(char cMode, const double (&key)[6], double x, double y, Compute&& compute);
    int FindMemo(uint64_t nHash, char cMode, const double (&key)[6]) const;
    // Whether a call of this hash was met before in this row; notes it when not.
    bool SeenBefore(uint64_t nHash);
    uint64_t MemoHash(char cMode, const double (&key)[6]) const;
    void AddMemo(MemoEntry entry);

    template <class Evaluate>
    Corner TryCorner(double x, double y, double W, double L, Evaluate&& evaluate, CornerChoice& choice);
    void TakeCorner(const CornerChoice& choice, RowStart& row) const;
    double Pack1(double x, double y, double W, double L, double ex, double ey, double eW, double eL);
    double Pack2(double x, double y, double W, double L);
    bool StartRow(double x, double y, double W, double L, double dExtraArea, RowStart& row, bool bOnlyStart);
    bool StartRowInExtra(double x, double y, double L, double ex, double ey, double eW, double eL,
                         RowStart& row);
    void LookAhead(double W3, double W4, double eW, bool& f3, bool& f4, bool& fe);
    double Solution1(double x, double y, double W, double L, double ex, double ey, double eW, double eL);
    double Solution2(double x, double y, double W, double L);

    // Consecutive windows of the same size and turnability: they fit alike, so the first that fits a
    // region is the first unmarked one of the first run that fits and has one.
    struct Run
    {
        uint32_t nBegin;
        uint32_t nEnd;
        uint32_t nUnmarked;
        uint32_t nFirst; // no unmarked window of the run lies before it
    };

    std::vector<Item> m_items;
    std::vector<char> m_marked;
    // Per window, sums the marks since the row began are kept of.
    std::vector<uint64_t> m_hash;
    std::vector<uint64_t> m_hash2;
    size_t m_nUnmarked = 0;
    // Some turnable window lies with its longer side along: meeting one unmarked stops a packing.
    bool m_bAnyStops = false;
    // Some turnable window is square.
    bool m_bSquares = false;
    std::vector<uint32_t> m_runOf;
    std::vector<Run> m_runs;
    // The index holds the runs with unmarked windows. Per run: whether the index holds it, and whether
    // that may have changed since the index was last brought up to date; the runs that may have.
    CFitIndex m_index;
    std::vector<char> m_indexed;
    std::vector<char> m_pendingFlag;
    std::vector<uint32_t> m_pending;
    // Every placement of the search, in the order the packings list them: a call appends its own, and of
    // two trials the one not chosen is dropped.
    PlacedList m_arena;
    double m_dGh;
    double m_dGv;
    double m_dLimit;
    double& m_dCutBase;
    int m_nDepth = 0;

    // The windows marked since the outermost row began: their count and two sums of hashes.
    uint32_t m_nRowMarks = 0;
    // Counts every change of a mark, and every call computed; the last question to the index.
    uint64_t m_nMarkChanges = 0;
    uint64_t m_nComputed = 0;
    struct LastFit
    {
        double W;
        double L;
        uint64_t nMarkChanges;
        size_t i;
    };
    LastFit m_lastFit{0, 0, ~uint64_t(0), 0};
    uint64_t m_nRowSum = 0;
    uint64_t m_nRowSum2 = 0;
    // What this row remembers: entries, the rectangles they hold, and an open-addressed table of entry
    // numbers plus one (0 empty) with the slots in use, cleared when the next row begins.
    std::vector<MemoEntry> m_memo;
    std::vector<MemoRect> m_memoRects;
    std::vector<uint32_t> m_slots;
    std::vector<uint32_t> m_usedSlots;
    // The hashes of the calls this row has met (0 empty; the lowest bit always set) and the slots in use.
    std::vector<uint64_t> m_seen;
    std::vector<uint32_t> m_seenUsed;
};

// The tests of the corner step, on a subtree's minima: as they lie, or turned. At a leaf they are the
// window's own tests; above, a subtree that fails both holds no window that passes.
inline bool CFitIndex::MayFit(const Node& n, double W, double L)
{
    return (W > n.w - kEpsilon && L > n.l - kEpsilon) || (W > n.rotL - kEpsilon && L > n.rotW - kEpsilon);
}

inline size_t CFitIndex::FirstFit(double W, double L) const
{
    // Depth first, left before right: down into a subtree that may fit, else on to the next subtree to
    // the right (up while coming from a right child).
    size_t node = 1;
    for (;;)
    {
        if (MayFit(m_nodes[node], W, L))
        {
            if (node >= m_nLeaves)
                return node - m_nLeaves;
            node *= 2;
            continue;
        }
        while (node & 1)
            node >>= 1;
        if (node == 0)
            return npos;
        ++node;
    }
}

// True when no two results share any stretch of y: every window went on a row of its own.
bool IsSequentialTypesetting(const PlacedList& list);
} // namespace arrange
