#include "morrowfen/drawing/ArrangePacker.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace arrange
{
namespace
{
// Results of sub-regions are remembered only up to this size: they are the ones met again.
constexpr size_t kMemoLimit = 256;
constexpr double kNone = std::numeric_limits<double>::infinity();

uint64_t Mix(uint64_t h)
{
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

uint64_t Bits(double d)
{
    uint64_t n = 0;
    std::memcpy(&n, &d, sizeof n);
    return n;
}

// Where a row taken at (x, y) ends. The first rectangle P sets the row's length; rectangles that reach P's
// bottom bound the strip to the right of the row as well as the shorter ones do: otherwise that strip
// would cover them.
struct RowOutline
{
    double xLast;     // right of the last rectangle that reaches P's bottom, with the gap
    double xRmax;     // right of every rectangle of the row, with the gap
    double bottomMax; // below the shorter rectangles, with the gap
};

RowOutline OutlineOf(const PlacedList& list, size_t nRow, double x, double y, double Gh, double Gv)
{
    const Placed& P = list[nRow];
    RowOutline o{P.w + x + Gh, P.w + x + Gh, y};
    double xReachMax = o.xLast;
    for (size_t k = nRow + 1; k < list.size(); ++k)
    {
        const Placed& r = list[k];
        if (r.y + r.l + kEpsilon < P.y + P.l)
        {
            o.bottomMax = std::max(o.bottomMax, r.y + r.l + Gv);
            o.xRmax = std::max(o.xRmax, r.x + r.w + Gh);
        }
        else
        {
            o.xLast = r.x + r.w + Gh;
            xReachMax = std::max(xReachMax, o.xLast);
        }
    }
    o.xRmax = std::max(o.xRmax, xReachMax);
    return o;
}

// Which free space the rest of the region gets as its extra region: 1 the space below the row's shorter
// rectangles right of its last full-length one, 2 the strip right of the whole row, 3 the incoming extra
// region lengthened by the row, 0 none. f3, f4 and fe tell whether some window left fits the widths of 1, 2
// and 3; the larger area wins.
int ChooseExtraOption(bool f3, bool f4, bool fe, bool bLimitExceeded, double dArea1, double dArea2,
                      double dArea3)
{
    if (!f3)
        return 0;
    if (!fe || bLimitExceeded)
        return (f4 && dArea2 > dArea1) ? 2 : 1;
    if (!f4)
        return 1;
    int nOption = 1;
    double dBest = dArea1;
    if (dArea2 > dArea1)
    {
        nOption = 2;
        dBest = dArea2;
    }
    if (dArea3 > dBest)
        nOption = 3;
    return nOption;
}

// Counts the calls of the packings in progress.
struct DepthGuard
{
    explicit DepthGuard(int& nDepth) : m_nDepth(nDepth) { ++m_nDepth; }
    ~DepthGuard() { --m_nDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    int& m_nDepth;
};
} // namespace

void CFitIndex::Build(const std::vector<Item>& items)
{
    m_nLeaves = 1;
    while (m_nLeaves < items.size())
        m_nLeaves *= 2;
    m_nodes.assign(2 * m_nLeaves, Node{kNone, kNone, kNone, kNone});
    for (size_t i = 0; i < items.size(); ++i)
    {
        const Item& item = items[i];
        m_nodes[m_nLeaves + i] =
            Node{item.w, item.l, item.bCanRotate ? item.w : kNone, item.bCanRotate ? item.l : kNone};
    }
    for (size_t n = m_nLeaves - 1; n >= 1; --n)
    {
        const Node& a = m_nodes[2 * n];
        const Node& b = m_nodes[2 * n + 1];
        m_nodes[n] =
            Node{std::min(a.w, b.w), std::min(a.l, b.l), std::min(a.rotW, b.rotW), std::min(a.rotL, b.rotL)};
    }
}

void CFitIndex::Set(size_t i, const Item* pItem)
{
    size_t n = m_nLeaves + i;
    m_nodes[n] = pItem ? Node{pItem->w, pItem->l, pItem->bCanRotate ? pItem->w : kNone,
                              pItem->bCanRotate ? pItem->l : kNone}
                       : Node{kNone, kNone, kNone, kNone};
    for (n /= 2; n >= 1; n /= 2)
    {
        const Node& a = m_nodes[2 * n];
        const Node& b = m_nodes[2 * n + 1];
        const Node next{std::min(a.w, b.w), std::min(a.l, b.l), std::min(a.rotW, b.rotW),
                        std::min(a.rotL, b.rotL)};
        Node& node = m_nodes[n];
        // Above an unchanged node nothing changes either.
        if (next.w == node.w && next.l == node.l && next.rotW == node.rotW && next.rotL == node.rotL)
            return;
        node = next;
    }
}

CPacker::CPacker(std::vector<Item> items, double dGh, double dGv, double dLimit, double& dCutBase)
    : m_items(std::move(items)), m_marked(m_items.size(), 0), m_nUnmarked(m_items.size()), m_dGh(dGh),
      m_dGv(dGv), m_dLimit(dLimit), m_dCutBase(dCutBase)
{
    // Every window is placed once, and trials add a row's worth at a time.
    m_arena.reserve(m_items.size() + 256);
    m_hash.reserve(m_items.size());
    m_hash2.reserve(m_items.size());
    m_runOf.reserve(m_items.size());
    std::vector<Item> kinds;
    for (size_t i = 0; i < m_items.size(); ++i)
    {
        const Item& item = m_items[i];
        if (item.bCanRotate && item.l > item.w)
            m_bAnyStops = true;
        if (item.bCanRotate && item.l == item.w)
            m_bSquares = true;
        m_hash.push_back(Mix(2 * i + 1));
        m_hash2.push_back(Mix(2 * i + 2));
        const Item* pLast = kinds.empty() ? nullptr : &kinds.back();
        if (!pLast || pLast->w != item.w || pLast->l != item.l || pLast->bCanRotate != item.bCanRotate)
        {
            kinds.push_back(item);
            const auto n = static_cast<uint32_t>(i);
            m_runs.push_back(Run{n, n, 0, n});
        }
        m_runOf.push_back(static_cast<uint32_t>(m_runs.size() - 1));
        ++m_runs.back().nEnd;
        ++m_runs.back().nUnmarked;
    }
    m_index.Build(kinds);
    m_indexed.assign(m_runs.size(), 0);
    m_pendingFlag.assign(m_runs.size(), 0);
}

void CPacker::SetMark(size_t i, char value)
{
    if (m_marked[i] == value)
        return;
    m_marked[i] = value;
    ++m_nMarkChanges;
    const uint32_t r = m_runOf[i];
    Run& run = m_runs[r];
    bool bChanged = false;
    if (value)
    {
        --m_nUnmarked;
        ++m_nRowMarks;
        m_nRowSum += m_hash[i];
        m_nRowSum2 += m_hash2[i];
        bChanged = --run.nUnmarked == 0;
    }
    else
    {
        ++m_nUnmarked;
        --m_nRowMarks;
        m_nRowSum -= m_hash[i];
        m_nRowSum2 -= m_hash2[i];
        bChanged = ++run.nUnmarked == 1;
        run.nFirst = std::min(run.nFirst, static_cast<uint32_t>(i));
    }
    // The index follows when it is next asked: a trial's marks are often undone before that.
    if (bChanged && !m_pendingFlag[r])
    {
        m_pendingFlag[r] = 1;
        m_pending.push_back(r);
    }
}

void CPacker::SyncIndex()
{
    for (uint32_t r : m_pending)
    {
        m_pendingFlag[r] = 0;
        const char bMarked = m_runs[r].nUnmarked == 0 ? 1 : 0;
        if (m_indexed[r] != bMarked)
        {
            m_indexed[r] = bMarked;
            m_index.Set(r, bMarked ? nullptr : &m_items[m_runs[r].nBegin]);
        }
    }
    m_pending.clear();
}

size_t CPacker::FirstFit(double W, double L)
{
    // A call asks first whether anything fits, and its corner step then asks the same.
    if (m_nMarkChanges == m_lastFit.nMarkChanges && Bits(W) == Bits(m_lastFit.W) &&
        Bits(L) == Bits(m_lastFit.L))
        return m_lastFit.i;
    if (!m_pending.empty())
        SyncIndex();
    const size_t r = m_index.FirstFit(W, L);
    size_t i = CFitIndex::npos;
    if (r != CFitIndex::npos)
    {
        Run& run = m_runs[r];
        uint32_t n = run.nFirst;
        while (m_marked[n])
            ++n;
        run.nFirst = n;
        i = n;
    }
    m_lastFit = LastFit{W, L, m_nMarkChanges, i};
    return i;
}

// The first unmarked window that would stop a packing; npos if none.
size_t CPacker::FirstStop() const
{
    if (!m_bAnyStops)
        return CFitIndex::npos;
    for (size_t i = 0; i < m_items.size(); ++i)
    {
        if (!m_marked[i] && m_items[i].bCanRotate && m_items[i].l > m_items[i].w)
            return i;
    }
    return CFitIndex::npos;
}

// A new row of the outermost region: what is marked now stays marked, and nothing remembered so far
// will be met again.
void CPacker::BeginRow()
{
    m_nRowMarks = 0;
    m_nRowSum = 0;
    m_nRowSum2 = 0;
    for (uint32_t nSlot : m_usedSlots)
        m_slots[nSlot] = 0;
    m_usedSlots.clear();
    for (uint32_t nSlot : m_seenUsed)
        m_seen[nSlot] = 0;
    m_seenUsed.clear();
    m_memo.clear();
    m_memoRects.clear();
}

uint64_t CPacker::MemoHash(char cMode, const double (&key)[6]) const
{
    // Each part by its own odd multiplier, summed, then mixed once.
    const uint64_t nHash = m_nRowSum +
                           (static_cast<uint64_t>(m_nRowMarks) << 8 | static_cast<unsigned char>(cMode)) *
                               0x9e3779b97f4a7c15ull +
                           Bits(key[0]) * 0xff51afd7ed558ccdull + Bits(key[1]) * 0xc4ceb9fe1a85ec53ull +
                           Bits(key[2]) * 0x87c37b91114253d5ull + Bits(key[3]) * 0x4cf5ad432745937full +
                           Bits(key[4]) * 0xd6e8feb86659fd93ull + Bits(key[5]) * 0xa0761d6478bd642full;
    return Mix(nHash);
}

bool CPacker::SeenBefore(uint64_t nHash)
{
    if (2 * (m_seenUsed.size() + 1) > m_seen.size())
    {
        std::vector<uint64_t> old;
        old.swap(m_seen);
        m_seen.assign(std::max<size_t>(64, 2 * old.size()), 0);
        m_seenUsed.clear();
        for (uint64_t n : old)
        {
            if (n)
                SeenBefore(n);
        }
    }
    const uint64_t nMark = nHash | 1;
    const size_t nMask = m_seen.size() - 1;
    size_t nSlot = (nHash >> 7) & nMask;
    for (; m_seen[nSlot]; nSlot = (nSlot + 1) & nMask)
    {
        if (m_seen[nSlot] == nMark)
            return true;
    }
    m_seen[nSlot] = nMark;
    m_seenUsed.push_back(static_cast<uint32_t>(nSlot));
    return false;
}

int CPacker::FindMemo(uint64_t nHash, char cMode, const double (&key)[6]) const
{
    if (m_slots.empty())
        return -1;
    const size_t nMask = m_slots.size() - 1;
    for (size_t nSlot = nHash & nMask;; nSlot = (nSlot + 1) & nMask)
    {
        const uint32_t nEntry = m_slots[nSlot];
        if (nEntry == 0)
            return -1;
        const MemoEntry& e = m_memo[nEntry - 1];
        if (e.nHash != nHash || e.cMode != cMode || e.nMarksCount != m_nRowMarks ||
            e.nMarksSum != m_nRowSum || e.nMarksSum2 != m_nRowSum2)
            continue;
        bool bSame = true;
        for (int k = 0; k < 6 && bSame; ++k)
            bSame = Bits(e.key[k]) == Bits(key[k]);
        if (bSame)
            return static_cast<int>(nEntry - 1);
    }
}

void CPacker::AddMemo(MemoEntry entry)
{
    if (2 * (m_memo.size() + 1) > m_slots.size())
    {
        // Grow and place every entry of the row again.
        const size_t nSize = std::max<size_t>(64, 2 * m_slots.size());
        m_slots.assign(nSize, 0);
        m_usedSlots.clear();
        for (size_t k = 0; k < m_memo.size(); ++k)
        {
            size_t nSlot = m_memo[k].nHash & (nSize - 1);
            while (m_slots[nSlot])
                nSlot = (nSlot + 1) & (nSize - 1);
            m_slots[nSlot] = static_cast<uint32_t>(k + 1);
            m_usedSlots.push_back(static_cast<uint32_t>(nSlot));
        }
    }
    const size_t nMask = m_slots.size() - 1;
    size_t nSlot = entry.nHash & nMask;
    while (m_slots[nSlot])
        nSlot = (nSlot + 1) & nMask;
    m_memo.push_back(entry);
    m_slots[nSlot] = static_cast<uint32_t>(m_memo.size());
    m_usedSlots.push_back(static_cast<uint32_t>(nSlot));
}

// A call away from the left edge: replayed from what the row remembers, or computed and remembered.
template <class Compute>
double CPacker::Memoized(char cMode, const double (&key)[6], double x, double y, Compute&& compute)
{
    const uint64_t nHash = MemoHash(cMode, key);
    const int nFound = FindMemo(nHash, cMode, key);
    if (nFound >= 0)
    {
        const MemoEntry& e = m_memo[static_cast<size_t>(nFound)];
        for (uint32_t k = e.nRectsBegin; k < e.nRectsBegin + e.nRectsCount; ++k)
        {
            const MemoRect& r = m_memoRects[k];
            SetMark(static_cast<size_t>(r.nItem), 1);
            m_arena.push_back(Placed{r.nItem, x + r.dx, y + r.dy, r.w, r.l, r.bRotated});
        }
        return e.dArea;
    }
    // A square window that may turn makes its two trials meet the same calls: those are remembered at once.
    // Otherwise calls are met again only by a coincidence of sizes, and a call is remembered when it is met
    // the second time (its hash seen before: two calls that share one only cost an entry).
    const bool bSeen = m_bSquares || SeenBefore(nHash);
    // The marks change while the call runs: the key holds those it starts from.
    MemoEntry entry{nHash,       m_nRowSum, m_nRowSum2,
                    m_nRowMarks, cMode,     {key[0], key[1], key[2], key[3], key[4], key[5]},
                    0,           0,         0};
    const size_t nFirst = m_arena.size();
    const uint64_t nComputedBefore = ++m_nComputed;
    const double dArea = compute();
    const size_t nCount = m_arena.size() - nFirst;
    // A call that searched no further is as quick to do again as to look up: what is met again is what
    // holds further searches.
    if (bSeen && nCount <= kMemoLimit && m_nComputed != nComputedBefore)
    {
        entry.nRectsBegin = static_cast<uint32_t>(m_memoRects.size());
        entry.nRectsCount = static_cast<uint32_t>(nCount);
        entry.dArea = dArea;
        for (size_t k = nFirst; k < m_arena.size(); ++k)
        {
            const Placed& p = m_arena[k];
            m_memoRects.push_back(MemoRect{p.nItem, p.x - x, p.y - y, p.w, p.l, p.bRotated});
        }
        AddMemo(entry);
    }
    return dArea;
}

// Moves the placements from nFrom on down to nTo and drops what lay between.
void CPacker::Keep(size_t nTo, size_t nFrom)
{
    if (nTo != nFrom)
    {
        std::move(m_arena.begin() + static_cast<std::ptrdiff_t>(nFrom), m_arena.end(),
                  m_arena.begin() + static_cast<std::ptrdiff_t>(nTo));
        m_arena.resize(m_arena.size() - (nFrom - nTo));
    }
}

// The corner step shared by both packings: the first unmarked window in list order that fits the region's
// top-left corner is tried as it lies and turned, each trial packing what follows it; the trial with the
// smaller waste ratio wins (as it lies on a tie) and its windows stay marked. The corner window and the
// chosen trial's windows follow one another at the end of the placements.
template <class Evaluate>
CPacker::Corner CPacker::TryCorner(double x, double y, double W, double L, Evaluate&& evaluate,
                                   CornerChoice& choice)
{
    const size_t i = FirstFit(W, L);
    // Turnable windows lie with their longer side across; one met before a fitting window that does not is
    // left to the caller.
    if (m_bAnyStops)
    {
        const size_t nStop = FirstStop();
        if (nStop != CFitIndex::npos && (i == CFitIndex::npos || nStop <= i))
            return Corner::Stop;
    }
    if (i == CFitIndex::npos)
        return Corner::NothingFits;
    const Item& R = m_items[i];
    const double w = R.w;
    const double l = R.l;
    const bool bBoth =
        R.bCanRotate && W > w - kEpsilon && L > l - kEpsilon && W > l - kEpsilon && L > w - kEpsilon;
    const bool bAsItLies = W > w - kEpsilon && L > l - kEpsilon;
    const bool bTurned = R.bCanRotate && W > l - kEpsilon && L > w - kEpsilon;

    // The corner's place is kept while the trials run; which way it lies is known after them.
    const size_t nCorner = m_arena.size();
    m_arena.push_back(Placed{static_cast<int>(i), x, y, w, l, R.bRotated});
    CornerTrial a;
    CornerTrial b;
    if (bBoth || bAsItLies)
    {
        SetMark(i, 1);
        a.nBegin = m_arena.size();
        evaluate(i, w, l, a);
        a.nEnd = m_arena.size();
    }
    if (bBoth)
        SetMarks(a.nBegin, a.nEnd, 0);
    if (bBoth || (!bAsItLies && bTurned))
    {
        SetMark(i, 1);
        b.nBegin = m_arena.size();
        evaluate(i, l, w, b);
        b.nEnd = m_arena.size();
    }
    if (!bBoth)
    {
        if (bAsItLies)
            b.dRatio = a.dRatio + 10;
        else
            a.dRatio = b.dRatio + 10;
    }
    const bool bTakeA = a.dRatio < b.dRatio + kEpsilon;
    // Each trial leaves marked what it placed; the first trial's marks were undone before the second ran.
    // So only taking the first of two trials changes marks.
    if (bBoth && bTakeA)
    {
        SetMarks(b.nBegin, b.nEnd, 0);
        SetMarks(a.nBegin, a.nEnd, 1);
        m_arena.resize(a.nEnd);
    }
    else if (bBoth)
    {
        Keep(nCorner + 1, b.nBegin);
        b.nEnd -= b.nBegin - (nCorner + 1);
        b.nBegin = nCorner + 1;
    }
    choice.nItem = i;
    choice.bTurned = !bTakeA;
    choice.trial = bTakeA ? a : b;
    m_arena[nCorner] = choice.bTurned ? Placed{static_cast<int>(i), x, y, l, w, !R.bRotated}
                                      : Placed{static_cast<int>(i), x, y, w, l, R.bRotated};
    return Corner::Placed;
}

// The row start that the chosen corner trial makes.
void CPacker::TakeCorner(const CornerChoice& choice, RowStart& row) const
{
    const Item& R = m_items[choice.nItem];
    row.nEnd = m_arena.size();
    row.dArea = R.l * R.w + choice.trial.dSub + choice.trial.dSubExtra;
    row.dRatio = choice.trial.dRatio;
    row.bExtraUsed = choice.trial.dSubExtra > kEpsilon;
}

double CPacker::ArrangeSolution1(double x, double y, double W, double L, double ex, double ey, double eW,
                                 double eL, PlacedList& out)
{
    m_arena.clear();
    const double dArea = Pack1(x, y, W, L, ex, ey, eW, eL);
    if (out.empty())
        out.swap(m_arena);
    else
        out.insert(out.end(), m_arena.begin(), m_arena.end());
    m_arena.clear();
    return dArea;
}

double CPacker::ArrangeSolution2(double x, double y, double W, double L, PlacedList& out)
{
    m_arena.clear();
    const double dArea = Pack2(x, y, W, L);
    if (out.empty())
        out.swap(m_arena);
    else
        out.insert(out.end(), m_arena.begin(), m_arena.end());
    m_arena.clear();
    return dArea;
}

double CPacker::Pack2(double x, double y, double W, double L)
{
    DepthGuard depth(m_nDepth);
    if (x < kEpsilon || m_nDepth == 1)
        return Solution2(x, y, W, L);
    // Where nothing fits, the packing places nothing and marks nothing.
    if (FirstFit(W, L) == CFitIndex::npos)
        return 0;
    const double key[6] = {W, L, 0, 0, 0, 0};
    return Memoized('2', key, x, y, [&] { return Solution2(x, y, W, L); });
}

// The easy-cutting packing: one rectangle at the region's top-left corner, the rest of its row to its
// right, the rest of the region below the row.
double CPacker::Solution2(double x, double y, double W, double L)
{
    if (m_items.empty())
        return 0;
    // The rest of the region below each row is packed in the next turn of this loop rather than by a
    // recursive call: a long paper has thousands of rows.
    double dTotal = 0;
    for (;;)
    {
        if (m_nDepth == 1)
            BeginRow();
        // At the left edge the waste counts only the row's own length.
        auto evaluate = [&](size_t i, double pw, double pl, CornerTrial& t)
        {
            const Item& R = m_items[i];
            const double s = x < kEpsilon ? pl : L;
            t.dSub = Pack2(x + pw + m_dGh, y, W - pw - m_dGh, pl);
            t.dRatio = (s * W - t.dSub - R.l * R.w) / (s * W);
        };
        CornerChoice choice;
        const size_t nRow = m_arena.size();
        if (TryCorner(x, y, W, L, evaluate, choice) != Corner::Placed)
            return dTotal;

        const Item& R = m_items[choice.nItem];
        const double dPlacedLength = m_arena[nRow].l;
        dTotal += R.l * R.w + choice.trial.dSub;

        const double dBelow = L - dPlacedLength - m_dGv;
        if (!(dBelow > kEpsilon))
            return dTotal;
        y = y + dPlacedLength + m_dGv;
        L = dBelow;
    }
}

double CPacker::Pack1(double x, double y, double W, double L, double ex, double ey, double eW, double eL)
{
    DepthGuard depth(m_nDepth);
    // At the left edge the packing reads and moves the cut base: those calls are not remembered.
    if (x < kEpsilon || m_nDepth == 1)
        return Solution1(x, y, W, L, ex, ey, eW, eL);
    // Where nothing fits and the extra region cannot be used, the packing places nothing and marks nothing.
    const bool bUsable = eW > m_dGh && eW > kEpsilon && eL > m_dGv && eL > kEpsilon && x + W > ex;
    if (!bUsable && FirstFit(W, L) == CFitIndex::npos)
        return 0;
    const double key[6] = {W, L, ex - x, ey - y, eW, eL};
    return Memoized('1', key, x, y, [&] { return Solution1(x, y, W, L, ex, ey, eW, eL); });
}

// A row started at the region's corner without the extra region: the easy-cutting step, with the extra
// region counted in the waste. False when the packing has to stop.
bool CPacker::StartRow(double x, double y, double W, double L, double dExtraArea, RowStart& row,
                       bool bOnlyStart)
{
    auto evaluate = [&](size_t i, double pw, double pl, CornerTrial& t)
    {
        const Item& R = m_items[i];
        const double s = x < kEpsilon ? pl : L;
        t.dSub = Pack1(x + pw + m_dGh, y, W - pw - m_dGh, pl, 0, 0, 0, 0);
        t.dRatio = (s * W + dExtraArea - t.dSub - R.l * R.w) / (s * W + dExtraArea);
    };
    row.nBegin = row.nEnd = m_arena.size();
    CornerChoice choice;
    const Corner result = TryCorner(x, y, W, L, evaluate, choice);
    if (result == Corner::Stop)
        return false;
    if (result == Corner::Placed)
        TakeCorner(choice, row);
    // Only a trial, unless it is the only start: the other start may win.
    if (!bOnlyStart)
        SetMarks(row.nBegin, row.nEnd, 0);
    return true;
}

// A row started at the region's corner whose rest reaches into the extra region (ex, ey, eW, eL) that the
// row above left free. False when the packing has to stop.
bool CPacker::StartRowInExtra(double x, double y, double L, double ex, double ey, double eW, double eL,
                              RowStart& row)
{
    const double Gh = m_dGh;
    const double W2 = (ex - x - Gh) + 3 * Gh;
    auto evaluate = [&](size_t i, double pw, double pl, CornerTrial& v)
    {
        const Item& R = m_items[i];
        double s2 = x < kEpsilon ? pl : L;
        const size_t nBegin = m_arena.size();
        v.dSub = Pack1(x + pw + Gh, y, W2 - pw - Gh, pl, 0, 0, 0, 0);
        double exs = ex;
        double eWs = eW;
        for (size_t k = nBegin; k < m_arena.size(); ++k)
        {
            const Placed& r = m_arena[k];
            const double right = r.x + r.w + Gh;
            if (right > exs)
            {
                eWs -= right - exs;
                exs = right;
            }
        }
        // The corner rectangle may itself reach into the extra region: keep the region clear of it.
        if (x + pw > exs)
        {
            eWs -= x + pw + Gh - exs;
            exs = x + pw + Gh;
        }
        const size_t nFirst = m_arena.size();
        v.dSubExtra = Pack1(exs, ey, eWs, s2 + eL, 0, 0, 0, 0);
        // Inside a sub-region the extra region reaches down to the region's bottom, which the row below
        // fills across the whole width: when anything was placed below this row, pack the extra region
        // again within the row.
        if (x >= kEpsilon && s2 > pl)
        {
            const bool bBelowRow =
                std::any_of(m_arena.begin() + static_cast<std::ptrdiff_t>(nFirst), m_arena.end(),
                            [&](const Placed& r) { return r.y + r.l > y + pl + kEpsilon; });
            if (bBelowRow)
            {
                SetMarks(nFirst, m_arena.size(), 0);
                m_arena.resize(nFirst);
                s2 = pl;
                v.dSubExtra = Pack1(exs, ey, eWs, s2 + eL, 0, 0, 0, 0);
            }
        }
        const double area = ((W2 - 3 * Gh) + Gh) * s2 + (s2 + eL) * eW;
        v.dRatio = (area - v.dSub - v.dSubExtra - R.l * R.w) / area;
    };
    row.dRatio = 1.0;
    row.nBegin = row.nEnd = m_arena.size();
    CornerChoice choice;
    const Corner result = TryCorner(x, y, W2, L, evaluate, choice);
    if (result == Corner::Stop)
        return false;
    if (result == Corner::Placed)
    {
        TakeCorner(choice, row);
        SetMark(choice.nItem, 1);
    }
    return true;
}

// Whether some window not yet marked fits across each of the widths W3, W4 and eW. A window that fits
// across a width fits across every wider one, so one fitting both W3 and W4 fits the narrower of them.
void CPacker::LookAhead(double W3, double W4, double eW, bool& f3, bool& f4, bool& fe)
{
    SyncIndex();
    f3 = m_index.AnyAcross(W3);
    f4 = m_index.AnyAcross(std::min(W3, W4));
    fe = m_index.AnyAcross(eW);
}

// The paper-saving packing: the easy-cutting packing extended by an extra region, the free space that the
// row above leaves beside its shorter rectangles, into which the next row may reach.
double CPacker::Solution1(double x, double y, double W, double L, double ex, double ey, double eW, double eL)
{
    const double Gh = m_dGh;
    const double Gv = m_dGv;
    // Row by row, as the easy-cutting packing goes, each turn with the extra region the row above left.
    double dTotal = 0;
    for (;;)
    {
        if (m_nDepth == 1)
            BeginRow();
        const bool bUsable = eW > Gh && eW > kEpsilon && eL > Gv && eL > kEpsilon && x + W > ex;
        // The two starts follow one another at the end of the placements; the one taken stays.
        RowStart plain;
        RowStart extra;
        if (!StartRow(x, y, W, L, eW * eL, plain, !bUsable))
        {
            m_arena.resize(plain.nBegin);
            return dTotal;
        }
        extra.dRatio = plain.dRatio + 10;
        extra.nBegin = extra.nEnd = m_arena.size();
        if (bUsable && !StartRowInExtra(x, y, L, ex, ey, eW, eL, extra))
        {
            m_arena.resize(plain.nBegin);
            return dTotal;
        }

        // Choose the start.
        const bool bEmpty1 = plain.nBegin == plain.nEnd;
        const bool bEmpty2 = extra.nBegin == extra.nEnd;
        if (bEmpty1 && bEmpty2)
        {
            m_arena.resize(plain.nBegin);
            return dTotal;
        }
        bool bExtraUsed = extra.bExtraUsed;
        bool bLimitExceeded = x < kEpsilon && !bEmpty1 && !bEmpty2 && bExtraUsed &&
                              m_arena[extra.nBegin].l + y - m_dCutBase > m_dLimit;
        double dArea = 0;
        const size_t nRow = plain.nBegin;
        if (extra.dRatio - kEpsilon > plain.dRatio || bLimitExceeded || bEmpty2)
        {
            // Without a second start the first kept its marks.
            if (bUsable)
            {
                SetMarks(extra.nBegin, extra.nEnd, 0);
                SetMarks(plain.nBegin, plain.nEnd, 1);
            }
            m_arena.resize(plain.nEnd);
            bExtraUsed = false;
            dArea = plain.dArea;
        }
        else
        {
            Keep(nRow, extra.nBegin);
            dArea = extra.dArea;
        }
        const Placed P = m_arena[nRow];
        if (x < kEpsilon && P.l + y - m_dCutBase > m_dLimit)
            bLimitExceeded = true;

        const RowOutline o = OutlineOf(m_arena, nRow, x, y, Gh, Gv);

        const double W3 = W - (o.xLast - x);
        const double W4 = W - (o.xRmax - x);
        const double Lrow = P.l + Gv;
        const double L5 = Lrow - (o.bottomMax - y);
        // The incoming extra region is clipped to the right of this row, also when it is too narrow to use:
        // it may still be passed on.
        {
            const double exNew = std::max(ex, o.xRmax);
            eW = std::min(ex + eW, x + W) - exNew;
            ex = exNew;
        }

        // The extra region for the rest of the region.
        bool f3 = false;
        bool f4 = false;
        bool fe = false;
        if (Lrow > 3 * Gv)
            LookAhead(W3, W4, eW, f3, f4, fe);
        double ex2 = 0;
        double ey2 = 0;
        double eW2 = 0;
        double eL2 = 0;
        const int nOption =
            ChooseExtraOption(f3, f4, fe, bLimitExceeded, L5 * W3, Lrow * W4, (Lrow + eL) * eW);
        switch (nOption)
        {
        case 1:
            ex2 = o.xLast;
            ey2 = o.bottomMax;
            eW2 = W3;
            eL2 = L5;
            break;
        case 2:
            ex2 = o.xRmax;
            ey2 = y;
            eW2 = W4;
            eL2 = Lrow;
            break;
        case 3:
            ex2 = ex;
            ey2 = ey;
            eW2 = eW;
            eL2 = Lrow + eL;
            break;
        default:
            break;
        }
        if (nOption != 3 && !bExtraUsed && x < kEpsilon)
            m_dCutBase = y;

        // The last rectangle may go into the extra region lengthened to the bottom of the region.
        if (eW2 > kEpsilon && m_nUnmarked == 1)
        {
            const size_t nFirst = m_arena.size();
            const double sub = Pack1(ex2, ey2, eW2, (L - P.l) + eL2, 0, 0, 0, 0);
            if (m_arena.size() > nFirst)
            {
                SetMarks(nFirst, m_arena.size(), 1);
                return dTotal + dArea + sub;
            }
        }

        dTotal += dArea;
        const double dBelow = L - P.l - Gv;
        if (!(dBelow > kEpsilon))
            return dTotal;
        y = y + P.l + Gv;
        L = dBelow;
        ex = ex2;
        ey = ey2;
        eW = eW2;
        eL = eL2;
    }
}

bool IsSequentialTypesetting(const PlacedList& list)
{
    const double e = 1e-4;
    // Packings list a row's windows together: two neighbours in the list usually settle it.
    auto within = [e](double v, double top, double length) { return v > top - e && v < top + length + e; };
    for (size_t k = 1; k < list.size(); ++k)
    {
        const Placed& a = list[k - 1];
        const Placed& b = list[k];
        if (within(b.y, a.y, a.l) || within(b.y + b.l, a.y, a.l) || within(a.y, b.y, b.l) ||
            within(a.y + a.l, b.y, b.l))
            return false;
    }
    // Two rectangles share a stretch of y, within e, when the one that starts lower starts above the
    // other's bottom plus e. In order of their tops, that is a start above the lowest bottom so far.
    std::vector<std::pair<double, double>> spans;
    spans.reserve(list.size());
    for (const Placed& p : list)
        spans.emplace_back(p.y, p.y + p.l);
    std::sort(spans.begin(), spans.end());
    for (size_t k = 1; k < spans.size(); ++k)
    {
        if (spans[k].first < spans[k - 1].second + e)
            return false;
        spans[k].second = std::max(spans[k].second, spans[k - 1].second);
    }
    return true;
}
} // namespace arrange
