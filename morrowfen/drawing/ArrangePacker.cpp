#include "morrowfen/drawing/ArrangePacker.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace arrange
{
namespace
{
constexpr double kEpsilon = 1e-10;
// Results of sub-regions are remembered only up to this size: they are the ones met again.
constexpr size_t kMemoLimit = 256;
constexpr double kNone = std::numeric_limits<double>::infinity();

void Append(PlacedList& to, const PlacedList& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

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

RowOutline OutlineOf(const PlacedList& row, double x, double y, double Gh, double Gv)
{
    const Placed& P = row.front();
    RowOutline o{P.w + x + Gh, P.w + x + Gh, y};
    double xReachMax = o.xLast;
    for (size_t k = 1; k < row.size(); ++k)
    {
        const Placed& r = row[k];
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
int ChooseExtraOption(bool f3, bool f4, bool fe, bool bLimitExceeded, double dArea1, double dArea2, double dArea3)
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
        const Node next{std::min(a.w, b.w), std::min(a.l, b.l), std::min(a.rotW, b.rotW), std::min(a.rotL, b.rotL)};
        Node& node = m_nodes[n];
        // Above an unchanged node nothing changes either.
        if (next.w == node.w && next.l == node.l && next.rotW == node.rotW && next.rotL == node.rotL)
            return;
        node = next;
    }
}

// The tests of the corner step, on a subtree's minima: as they lie, or turned. At a leaf they are the
// window's own tests; above, a subtree that fails both holds no window that passes.
inline bool CFitIndex::MayFit(const Node& n, double W, double L)
{
    return (W > n.w - kEpsilon && L > n.l - kEpsilon) || (W > n.rotL - kEpsilon && L > n.rotW - kEpsilon);
}

size_t CFitIndex::FirstFit(double W, double L) const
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

CPacker::CPacker(std::vector<Item> items, double dGh, double dGv, double dLimit, double& dCutBase)
    : m_items(std::move(items)), m_marked(m_items.size(), 0), m_nUnmarked(m_items.size()),
      m_indexed(m_items.size(), 0), m_pendingFlag(m_items.size(), 0), m_dGh(dGh), m_dGv(dGv), m_dLimit(dLimit),
      m_dCutBase(dCutBase)
{
    m_index.Build(m_items);
    for (const Item& item : m_items)
    {
        if (item.bCanRotate && item.l > item.w)
            ++m_nStops;
    }
}

void CPacker::SetMark(size_t i, char value)
{
    if (m_marked[i] == value)
        return;
    m_marked[i] = value;
    const Item& item = m_items[i];
    const size_t nStop = item.bCanRotate && item.l > item.w ? 1 : 0;
    const uint64_t h = Mix(2 * i + 1);
    const uint64_t h2 = Mix(2 * i + 2);
    if (value)
    {
        --m_nUnmarked;
        m_nStops -= nStop;
        ++m_nRowMarks;
        m_nRowSum += h;
        m_nRowSum2 += h2;
    }
    else
    {
        ++m_nUnmarked;
        m_nStops += nStop;
        --m_nRowMarks;
        m_nRowSum -= h;
        m_nRowSum2 -= h2;
    }
    // The index follows when it is next asked: a trial's marks are often undone before that.
    if (!m_pendingFlag[i])
    {
        m_pendingFlag[i] = 1;
        m_pending.push_back(static_cast<uint32_t>(i));
    }
}

void CPacker::SyncIndex()
{
    for (uint32_t i : m_pending)
    {
        m_pendingFlag[i] = 0;
        if (m_indexed[i] != m_marked[i])
        {
            m_indexed[i] = m_marked[i];
            m_index.Set(i, m_marked[i] ? nullptr : &m_items[i]);
        }
    }
    m_pending.clear();
}

size_t CPacker::FirstFit(double W, double L)
{
    SyncIndex();
    return m_index.FirstFit(W, L);
}

PlacedList CPacker::TakeList()
{
    if (m_spares.empty())
        return PlacedList();
    PlacedList list = std::move(m_spares.back());
    m_spares.pop_back();
    return list;
}

void CPacker::GiveList(PlacedList& list)
{
    if (list.capacity() == 0)
        return;
    list.clear();
    m_spares.push_back(std::move(list));
    list = PlacedList();
}

// The first unmarked window that would stop a packing; npos if none.
size_t CPacker::FirstStop() const
{
    if (m_nStops == 0)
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
    m_memo.clear();
    m_memoRects.clear();
}

uint64_t CPacker::MemoHash(char cMode, const double (&key)[6]) const
{
    uint64_t nHash = Mix(static_cast<uint64_t>(cMode) ^ (static_cast<uint64_t>(m_nRowMarks) << 8));
    nHash = Mix(nHash ^ m_nRowSum);
    for (double d : key)
        nHash = Mix(nHash ^ Bits(d));
    return nHash;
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
        if (e.nHash != nHash || e.cMode != cMode || e.nMarksCount != m_nRowMarks || e.nMarksSum != m_nRowSum ||
            e.nMarksSum2 != m_nRowSum2)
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

// A call away from the left edge: replayed from what the row remembers, or computed (into out, where
// the caller would have appended it) and remembered.
template <class Compute>
double CPacker::Memoized(char cMode, const double (&key)[6], double x, double y, PlacedList& out, Compute&& compute)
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
            out.push_back(Placed{r.nItem, x + r.dx, y + r.dy, r.w, r.l, r.bRotated});
        }
        return e.dArea;
    }
    // The marks change while the call runs: the key holds those it starts from.
    MemoEntry entry{nHash, m_nRowSum, m_nRowSum2, m_nRowMarks, cMode, {key[0], key[1], key[2], key[3], key[4], key[5]},
                    0, 0, 0};
    const size_t nFirst = out.size();
    const double dArea = compute(out);
    const size_t nCount = out.size() - nFirst;
    if (nCount <= kMemoLimit)
    {
        entry.nRectsBegin = static_cast<uint32_t>(m_memoRects.size());
        entry.nRectsCount = static_cast<uint32_t>(nCount);
        entry.dArea = dArea;
        for (size_t k = nFirst; k < out.size(); ++k)
        {
            const Placed& p = out[k];
            m_memoRects.push_back(MemoRect{p.nItem, p.x - x, p.y - y, p.w, p.l, p.bRotated});
        }
        AddMemo(entry);
    }
    return dArea;
}

// The corner step shared by both packings: the first unmarked window in list order that fits the region's
// top-left corner is tried as it lies and turned, each trial packing what follows it; the trial with the
// smaller waste ratio wins (as it lies on a tie) and its windows stay marked.
template <class Evaluate>
CPacker::Corner CPacker::TryCorner(double W, double L, Evaluate&& evaluate, CornerChoice& choice)
{
    const size_t i = FirstFit(W, L);
    // Turnable windows lie with their longer side across; one met before a fitting window that does not is
    // left to the caller.
    const size_t nStop = FirstStop();
    if (nStop != CFitIndex::npos && (i == CFitIndex::npos || nStop <= i))
        return Corner::Stop;
    if (i == CFitIndex::npos)
        return Corner::NothingFits;
    const Item& R = m_items[i];
    const double w = R.w;
    const double l = R.l;
    const bool bBoth = R.bCanRotate && W > w - kEpsilon && L > l - kEpsilon && W > l - kEpsilon && L > w - kEpsilon;
    const bool bAsItLies = W > w - kEpsilon && L > l - kEpsilon;
    const bool bTurned = R.bCanRotate && W > l - kEpsilon && L > w - kEpsilon;

    CornerTrial a;
    CornerTrial b;
    a.X = TakeList();
    b.X = TakeList();
    if (bBoth || bAsItLies)
    {
        SetMark(i, 1);
        evaluate(i, w, l, a);
    }
    if (bBoth)
        SetMarks(a.X, 0);
    if (bBoth || (!bAsItLies && bTurned))
    {
        SetMark(i, 1);
        evaluate(i, l, w, b);
    }
    if (!bBoth)
    {
        if (bAsItLies)
            b.dRatio = a.dRatio + 10;
        else
            a.dRatio = b.dRatio + 10;
    }
    const bool bTakeA = a.dRatio < b.dRatio + kEpsilon;
    CornerTrial& taken = bTakeA ? a : b;
    CornerTrial& other = bTakeA ? b : a;
    SetMarks(other.X, 0);
    SetMarks(taken.X, 1);
    GiveList(other.X);
    choice.nItem = i;
    choice.bTurned = !bTakeA;
    choice.trial = std::move(taken);
    return Corner::Placed;
}

// The corner window as the choice places it, at (x, y).
Placed CPacker::CornerPlaced(const CornerChoice& choice, double x, double y) const
{
    const Item& R = m_items[choice.nItem];
    if (choice.bTurned)
        return Placed{static_cast<int>(choice.nItem), x, y, R.l, R.w, !R.bRotated};
    return Placed{static_cast<int>(choice.nItem), x, y, R.w, R.l, R.bRotated};
}

// The row start that the chosen corner trial makes.
void CPacker::TakeCorner(const CornerChoice& choice, double x, double y, RowStart& row) const
{
    const Item& R = m_items[choice.nItem];
    row.list.push_back(CornerPlaced(choice, x, y));
    Append(row.list, choice.trial.X);
    row.dArea = R.l * R.w + choice.trial.dSub + choice.trial.dSubExtra;
    row.dRatio = choice.trial.dRatio;
    row.bExtraUsed = choice.trial.dSubExtra > kEpsilon;
}

double CPacker::ArrangeSolution2(double x, double y, double W, double L, PlacedList& out)
{
    DepthGuard depth(m_nDepth);
    if (x < kEpsilon || m_nDepth == 1)
        return Solution2(x, y, W, L, out);
    const double key[6] = {W, L, 0, 0, 0, 0};
    return Memoized('2', key, x, y, out, [&](PlacedList& result) { return Solution2(x, y, W, L, result); });
}

// The easy-cutting packing: one rectangle at the region's top-left corner, the rest of its row to its
// right, the rest of the region below the row.
double CPacker::Solution2(double x, double y, double W, double L, PlacedList& out)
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
            t.dSub = ArrangeSolution2(x + pw + m_dGh, y, W - pw - m_dGh, pl, t.X);
            t.dRatio = (s * W - t.dSub - R.l * R.w) / (s * W);
        };
        CornerChoice choice;
        if (TryCorner(W, L, evaluate, choice) != Corner::Placed)
            return dTotal;

        const Item& R = m_items[choice.nItem];
        const Placed placed = CornerPlaced(choice, x, y);
        dTotal += R.l * R.w + choice.trial.dSub;
        out.push_back(placed);
        Append(out, choice.trial.X);
        GiveList(choice.trial.X);

        const double dBelow = L - placed.l - m_dGv;
        if (!(dBelow > kEpsilon))
            return dTotal;
        y = y + placed.l + m_dGv;
        L = dBelow;
    }
}

double CPacker::ArrangeSolution1(double x, double y, double W, double L, double ex, double ey, double eW, double eL,
                                 PlacedList& out)
{
    DepthGuard depth(m_nDepth);
    // At the left edge the packing reads and moves the cut base: those calls are not remembered.
    if (x < kEpsilon || m_nDepth == 1)
        return Solution1(x, y, W, L, ex, ey, eW, eL, out);
    const double key[6] = {W, L, ex - x, ey - y, eW, eL};
    return Memoized('1', key, x, y, out,
                    [&](PlacedList& result) { return Solution1(x, y, W, L, ex, ey, eW, eL, result); });
}

// A row started at the region's corner without the extra region: the easy-cutting step, with the extra
// region counted in the waste. False when the packing has to stop.
bool CPacker::StartRow(double x, double y, double W, double L, double dExtraArea, RowStart& row)
{
    auto evaluate = [&](size_t i, double pw, double pl, CornerTrial& t)
    {
        const Item& R = m_items[i];
        const double s = x < kEpsilon ? pl : L;
        t.dSub = ArrangeSolution1(x + pw + m_dGh, y, W - pw - m_dGh, pl, 0, 0, 0, 0, t.X);
        t.dRatio = (s * W + dExtraArea - t.dSub - R.l * R.w) / (s * W + dExtraArea);
    };
    CornerChoice choice;
    const Corner result = TryCorner(W, L, evaluate, choice);
    if (result == Corner::Stop)
        return false;
    if (result == Corner::Placed)
    {
        TakeCorner(choice, x, y, row);
        GiveList(choice.trial.X);
    }
    // Only a trial: the other start may win.
    SetMarks(row.list, 0);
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
        v.dSub = ArrangeSolution1(x + pw + Gh, y, W2 - pw - Gh, pl, 0, 0, 0, 0, v.X);
        double exs = ex;
        double eWs = eW;
        for (const Placed& r : v.X)
        {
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
        const size_t nFirst = v.X.size();
        v.dSubExtra = ArrangeSolution1(exs, ey, eWs, s2 + eL, 0, 0, 0, 0, v.X);
        // Inside a sub-region the extra region reaches down to the region's bottom, which the row below
        // fills across the whole width: when anything was placed below this row, pack the extra region
        // again within the row.
        if (x >= kEpsilon && s2 > pl)
        {
            const bool bBelowRow = std::any_of(v.X.begin() + static_cast<std::ptrdiff_t>(nFirst), v.X.end(),
                                               [&](const Placed& r) { return r.y + r.l > y + pl + kEpsilon; });
            if (bBelowRow)
            {
                SetMarks(v.X, 0, nFirst);
                v.X.resize(nFirst);
                s2 = pl;
                v.dSubExtra = ArrangeSolution1(exs, ey, eWs, s2 + eL, 0, 0, 0, 0, v.X);
            }
        }
        const double area = ((W2 - 3 * Gh) + Gh) * s2 + (s2 + eL) * eW;
        v.dRatio = (area - v.dSub - v.dSubExtra - R.l * R.w) / area;
    };
    row.dRatio = 1.0;
    CornerChoice choice;
    const Corner result = TryCorner(W2, L, evaluate, choice);
    if (result == Corner::Stop)
        return false;
    if (result == Corner::Placed)
    {
        TakeCorner(choice, x, y, row);
        GiveList(choice.trial.X);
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
double CPacker::Solution1(double x, double y, double W, double L, double ex, double ey, double eW, double eL,
                          PlacedList& out)
{
    const double Gh = m_dGh;
    const double Gv = m_dGv;
    if (m_items.empty())
        return 0;
    // The rest of the region below each row is packed in the next turn of this loop rather than by a
    // recursive call: a long paper has thousands of rows.
    double dTotal = 0;
    for (;;)
    {
        if (m_nDepth == 1)
            BeginRow();
        const bool bUsable = eW > Gh && eW > kEpsilon && eL > Gv && eL > kEpsilon && x + W > ex;
        RowStart plain;
        RowStart extra;
        plain.list = TakeList();
        extra.list = TakeList();
        // The row starts' lists go back to the spares however the turn ends.
        struct GiveBack
        {
            CPacker& packer;
            RowStart& a;
            RowStart& b;
            ~GiveBack()
            {
                packer.GiveList(a.list);
                packer.GiveList(b.list);
            }
        } giveBack{*this, plain, extra};
        if (!StartRow(x, y, W, L, eW * eL, plain))
            return dTotal;
        extra.dRatio = plain.dRatio + 10;
        if (bUsable && !StartRowInExtra(x, y, L, ex, ey, eW, eL, extra))
            return dTotal;

        // Choose the start.
        PlacedList& C1 = plain.list;
        PlacedList& C2 = extra.list;
        if (C1.empty() && C2.empty())
            return dTotal;
        bool bExtraUsed = extra.bExtraUsed;
        bool bLimitExceeded =
            x < kEpsilon && !C1.empty() && !C2.empty() && bExtraUsed && C2.front().l + y - m_dCutBase > m_dLimit;
        double dArea = 0;
        PlacedList* pTaken = nullptr;
        if (extra.dRatio - kEpsilon > plain.dRatio || bLimitExceeded || C2.empty())
        {
            SetMarks(C2, 0);
            SetMarks(C1, 1);
            bExtraUsed = false;
            dArea = plain.dArea;
            pTaken = &C1;
        }
        else
        {
            dArea = extra.dArea;
            pTaken = &C2;
        }
        const Placed P = pTaken->front();
        if (x < kEpsilon && P.l + y - m_dCutBase > m_dLimit)
            bLimitExceeded = true;

        const RowOutline o = OutlineOf(*pTaken, x, y, Gh, Gv);
        Append(out, *pTaken);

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
        const int nOption = ChooseExtraOption(f3, f4, fe, bLimitExceeded, L5 * W3, Lrow * W4, (Lrow + eL) * eW);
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
            const size_t nFirst = out.size();
            const double sub = ArrangeSolution1(ex2, ey2, eW2, (L - P.l) + eL2, 0, 0, 0, 0, out);
            if (out.size() > nFirst)
            {
                SetMarks(out, 1, nFirst);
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
    // Two rectangles share a stretch of y, within e, when the one that starts lower starts above the
    // other's bottom plus e. In order of their tops, that is a start above the lowest bottom so far.
    const double e = 1e-4;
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
