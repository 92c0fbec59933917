#pragma once

// The two packings behind the arrangement engine's save-paper and easy-cutting modes, on plain records
// of the windows to place. Internal to the engine.

#include <cstddef>
#include <cstdint>
#include <vector>

class CDrawingWindow;

namespace arrange
{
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

// The windows not yet placed, in list order, indexed for the two questions the packings ask again and
// again: which is the first that fits a region (as it lies or turned), and does any fit across a width.
// A tree of minima over the sizes: a subtree whose smallest sizes cannot fit holds nothing that does.
class CFitIndex
{
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    void Build(const std::vector<Item>& items);
    // Takes the window out of the index (placed) or puts it back.
    void Set(size_t i, const Item* pItem);
    // The first window in list order that fits W x L as it lies or, when it may turn, turned; npos if none.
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

    double ArrangeSolution1(double x, double y, double W, double L, double ex, double ey, double eW, double eL,
                            PlacedList& out);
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

    // One trial of the corner step: the windows packed beside the corner window (and into the extra
    // region), their areas, and the waste ratio that decides between trials.
    struct CornerTrial
    {
        PlacedList X;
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
    // One candidate start of a row: the corner window first, then the rest of the row.
    struct RowStart
    {
        PlacedList list;
        double dArea = 0;
        double dRatio = 1.0;
        bool bExtraUsed = false;
    };

    void SetMark(size_t i, char value);
    void SetMarks(const PlacedList& list, char value, size_t nFrom = 0)
    {
        for (size_t k = nFrom; k < list.size(); ++k)
            SetMark(static_cast<size_t>(list[k].nItem), value);
    }
    // Brings the index up to the marks before it is asked.
    void SyncIndex();
    size_t FirstFit(double W, double L);
    size_t FirstStop() const;
    // Work lists are taken from and given back to a store of spares, so that the search allocates nothing
    // once it has run for a while.
    PlacedList TakeList();
    void GiveList(PlacedList& list);
    void BeginRow();
    template <class Compute>
    double Memoized(char cMode, const double (&key)[6], double x, double y, PlacedList& out, Compute&& compute);
    int FindMemo(uint64_t nHash, char cMode, const double (&key)[6]) const;
    uint64_t MemoHash(char cMode, const double (&key)[6]) const;
    void AddMemo(MemoEntry entry);

    template <class Evaluate> Corner TryCorner(double W, double L, Evaluate&& evaluate, CornerChoice& choice);
    Placed CornerPlaced(const CornerChoice& choice, double x, double y) const;
    void TakeCorner(const CornerChoice& choice, double x, double y, RowStart& row) const;
    bool StartRow(double x, double y, double W, double L, double dExtraArea, RowStart& row);
    bool StartRowInExtra(double x, double y, double L, double ex, double ey, double eW, double eL, RowStart& row);
    void LookAhead(double W3, double W4, double eW, bool& f3, bool& f4, bool& fe);
    double Solution1(double x, double y, double W, double L, double ex, double ey, double eW, double eL,
                     PlacedList& out);
    double Solution2(double x, double y, double W, double L, PlacedList& out);

    std::vector<Item> m_items;
    std::vector<char> m_marked;
    size_t m_nUnmarked = 0;
    // Unmarked turnable windows lying with their longer side along: meeting one stops a packing.
    size_t m_nStops = 0;
    CFitIndex m_index;
    // Per window: whether the index holds it as marked, and whether its mark changed since the index
    // was last brought up to date; the windows whose marks changed.
    std::vector<char> m_indexed;
    std::vector<char> m_pendingFlag;
    std::vector<uint32_t> m_pending;
    std::vector<PlacedList> m_spares;
    double m_dGh;
    double m_dGv;
    double m_dLimit;
    double& m_dCutBase;
    int m_nDepth = 0;

    // The windows marked since the outermost row began: their count and two sums of hashes.
    uint32_t m_nRowMarks = 0;
    uint64_t m_nRowSum = 0;
    uint64_t m_nRowSum2 = 0;
    // What this row remembers: entries, the rectangles they hold, and an open-addressed table of entry
    // numbers plus one (0 empty) with the slots in use, cleared when the next row begins.
    std::vector<MemoEntry> m_memo;
    std::vector<MemoRect> m_memoRects;
    std::vector<uint32_t> m_slots;
    std::vector<uint32_t> m_usedSlots;
};

// True when no two results share any stretch of y: every window went on a row of its own.
bool IsSequentialTypesetting(const PlacedList& list);
} // namespace arrange
