#include "morrowfen/drawing/ArrangeHelper.h"

#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

void CDrawingRect::Turn()
{
    std::swap(m_dWidth, m_dLength);
    m_bRotated = !m_bRotated;
}

namespace
{
constexpr double kEpsilon = 1e-10;
// Results of sub-regions are remembered only up to this size: they are the ones met again.
constexpr size_t kMemoLimit = 256;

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

struct Item
{
    CDrawingWindow* pWindow;
    double w;
    double l;
    int bRotated;
    bool bCanRotate;
    int nType;
};

void Append(PlacedList& to, const PlacedList& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// The two packings. Both are exhaustive depth-first searches whose marks of used windows are the
// Arranged flags (kept here as m_marked and written to the windows at the end). A call's result depends
// only on its region, its extra region, whether it starts at the left edge, and the sizes of the windows
// not yet marked in list order; away from the left edge it does not touch the cut base. Such calls are
// remembered by those inputs and replayed, translated, when the search meets them again, which gives the
// results of the plain search in a fraction of its time.
class CPacker
{
public:
    CPacker(std::vector<Item> items, double dGh, double dGv, double dLimit, double& dCutBase)
        : m_items(std::move(items)), m_marked(m_items.size(), 0), m_dGh(dGh), m_dGv(dGv), m_dLimit(dLimit),
          m_dCutBase(dCutBase)
    {
        AssignTypes();
    }

    double ArrangeSolution1(double x, double y, double W, double L, double ex, double ey, double eW,
                            double eL, PlacedList& out);
    double ArrangeSolution2(double x, double y, double W, double L, PlacedList& out);
    const Item& ItemAt(int i) const { return m_items[static_cast<size_t>(i)]; }

private:
    struct MemoRect
    {
        int nRank;
        double dx;
        double dy;
        double w;
        double l;
        int bRotated;
    };
    struct MemoEntry
    {
        double dArea;
        std::vector<MemoRect> rects;
    };

    void AssignTypes();
    void SetMarks(const PlacedList& list, char value)
    {
        for (const Placed& p : list)
            m_marked[static_cast<size_t>(p.nItem)] = value;
    }
    int UnmarkedCount() const { return static_cast<int>(std::count(m_marked.begin(), m_marked.end(), 0)); }
    std::string MakeKey(char cMode, std::initializer_list<double> values, std::vector<int>& unmarked) const;
    bool Replay(const std::string& key, const std::vector<int>& unmarked, double x, double y, PlacedList& out,
                double& dArea);
    void Remember(std::string&& key, const std::vector<int>& unmarked, double x, double y,
                  const PlacedList& result, double dArea);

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

    template <class Evaluate> Corner TryCorner(double W, double L, Evaluate&& evaluate, CornerChoice& choice);
    Placed CornerPlaced(const CornerChoice& choice, double x, double y) const;
    void TakeCorner(const CornerChoice& choice, double x, double y, RowStart& row) const;
    bool StartRow(double x, double y, double W, double L, double dExtraArea, RowStart& row);
    bool StartRowInExtra(double x, double y, double L, double ex, double ey, double eW, double eL,
                         RowStart& row);
    void LookAhead(double W3, double W4, double eW, bool& f3, bool& f4, bool& fe) const;
    double Solution1(double x, double y, double W, double L, double ex, double ey, double eW, double eL,
                     PlacedList& out);
    double Solution2(double x, double y, double W, double L, PlacedList& out);

    std::vector<Item> m_items;
    std::vector<char> m_marked;
    double m_dGh;
    double m_dGv;
    double m_dLimit;
    double& m_dCutBase;
    std::unordered_map<std::string, MemoEntry> m_memo;
};

void CPacker::AssignTypes()
{
    std::vector<const Item*> kinds;
    for (Item& item : m_items)
    {
        item.nType = -1;
        for (size_t k = 0; k < kinds.size(); ++k)
        {
            const Item& kind = *kinds[k];
            if (kind.w == item.w && kind.l == item.l && kind.bCanRotate == item.bCanRotate)
            {
                item.nType = static_cast<int>(k);
                break;
            }
        }
        if (item.nType < 0)
        {
            item.nType = static_cast<int>(kinds.size());
            kinds.push_back(&item);
        }
    }
}

std::string CPacker::MakeKey(char cMode, std::initializer_list<double> values,
                             std::vector<int>& unmarked) const
{
    std::string key(1, cMode);
    for (double d : values)
        key.append(reinterpret_cast<const char*>(&d), sizeof d);
    unmarked.clear();
    int32_t run[2] = {-1, 0};
    for (size_t i = 0; i < m_items.size(); ++i)
    {
        if (m_marked[i])
            continue;
        unmarked.push_back(static_cast<int>(i));
        if (m_items[i].nType == run[0])
        {
            ++run[1];
            continue;
        }
        if (run[1])
            key.append(reinterpret_cast<const char*>(run), sizeof run);
        run[0] = m_items[i].nType;
        run[1] = 1;
    }
    if (run[1])
        key.append(reinterpret_cast<const char*>(run), sizeof run);
    return key;
}

bool CPacker::Replay(const std::string& key, const std::vector<int>& unmarked, double x, double y,
                     PlacedList& out, double& dArea)
{
    auto it = m_memo.find(key);
    if (it == m_memo.end())
        return false;
    for (const MemoRect& r : it->second.rects)
    {
        const int nItem = unmarked[static_cast<size_t>(r.nRank)];
        m_marked[static_cast<size_t>(nItem)] = 1;
        out.push_back(Placed{nItem, x + r.dx, y + r.dy, r.w, r.l, r.bRotated});
    }
    dArea = it->second.dArea;
    return true;
}

void CPacker::Remember(std::string&& key, const std::vector<int>& unmarked, double x, double y,
                       const PlacedList& result, double dArea)
{
    if (result.size() > kMemoLimit)
        return;
    MemoEntry entry{dArea, {}};
    entry.rects.reserve(result.size());
    for (const Placed& p : result)
    {
        const int nRank =
            static_cast<int>(std::lower_bound(unmarked.begin(), unmarked.end(), p.nItem) - unmarked.begin());
        entry.rects.push_back(MemoRect{nRank, p.x - x, p.y - y, p.w, p.l, p.bRotated});
    }
    m_memo.emplace(std::move(key), std::move(entry));
}

// The corner step shared by both packings: the first unmarked window in list order that fits the region's
// top-left corner is tried as it lies and turned, each trial packing what follows it; the trial with the
// smaller waste ratio wins (as it lies on a tie) and its windows stay marked.
template <class Evaluate>
CPacker::Corner CPacker::TryCorner(double W, double L, Evaluate&& evaluate, CornerChoice& choice)
{
    for (size_t i = 0; i < m_items.size(); ++i)
    {
        if (m_marked[i])
            continue;
        const Item& R = m_items[i];
        const double w = R.w;
        const double l = R.l;
        // Turnable windows lie with their longer side across; one that does not is left to the caller.
        if (R.bCanRotate && l > w)
            return Corner::Stop;
        const bool bBoth =
            R.bCanRotate && W > w - kEpsilon && L > l - kEpsilon && W > l - kEpsilon && L > w - kEpsilon;
        const bool bAsItLies = W > w - kEpsilon && L > l - kEpsilon;
        const bool bTurned = R.bCanRotate && W > l - kEpsilon && L > w - kEpsilon;
        if (!bBoth && !bAsItLies && !bTurned)
            continue;

        CornerTrial a;
        CornerTrial b;
        if (bBoth || bAsItLies)
        {
            m_marked[i] = 1;
            evaluate(i, w, l, a);
        }
        if (bBoth)
            SetMarks(a.X, 0);
        if (bBoth || (!bAsItLies && bTurned))
        {
            m_marked[i] = 1;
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
        SetMarks(bTakeA ? b.X : a.X, 0);
        SetMarks(taken.X, 1);
        choice.nItem = i;
        choice.bTurned = !bTakeA;
        choice.trial = std::move(taken);
        return Corner::Placed;
    }
    return Corner::NothingFits;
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
    if (x < kEpsilon)
        return Solution2(x, y, W, L, out);
    std::vector<int> unmarked;
    std::string key = MakeKey('2', {W, L}, unmarked);
    double dArea = 0;
    if (Replay(key, unmarked, x, y, out, dArea))
        return dArea;
    PlacedList result;
    dArea = Solution2(x, y, W, L, result);
    Remember(std::move(key), unmarked, x, y, result, dArea);
    Append(out, result);
    return dArea;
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

        const double dBelow = L - placed.l - m_dGv;
        if (!(dBelow > kEpsilon))
            return dTotal;
        y = y + placed.l + m_dGv;
        L = dBelow;
    }
}

double CPacker::ArrangeSolution1(double x, double y, double W, double L, double ex, double ey, double eW,
                                 double eL, PlacedList& out)
{
    // At the left edge the packing reads and moves the cut base: those calls are not remembered.
    if (x < kEpsilon)
        return Solution1(x, y, W, L, ex, ey, eW, eL, out);
    std::vector<int> unmarked;
    std::string key = MakeKey('1', {W, L, ex - x, ey - y, eW, eL}, unmarked);
    double dArea = 0;
    if (Replay(key, unmarked, x, y, out, dArea))
        return dArea;
    PlacedList result;
    dArea = Solution1(x, y, W, L, ex, ey, eW, eL, result);
    Remember(std::move(key), unmarked, x, y, result, dArea);
    Append(out, result);
    return dArea;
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
        TakeCorner(choice, x, y, row);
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
            const bool bBelowRow =
                std::any_of(v.X.begin() + static_cast<std::ptrdiff_t>(nFirst), v.X.end(),
                            [&](const Placed& r) { return r.y + r.l > y + pl + kEpsilon; });
            if (bBelowRow)
            {
                PlacedList again(v.X.begin() + static_cast<std::ptrdiff_t>(nFirst), v.X.end());
                SetMarks(again, 0);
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
        m_marked[choice.nItem] = 1;
    }
    return true;
}

namespace
{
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
} // namespace

// Whether some window not yet marked fits across each of the widths W3, W4 and eW.
void CPacker::LookAhead(double W3, double W4, double eW, bool& f3, bool& f4, bool& fe) const
{
    f3 = false;
    f4 = false;
    fe = false;
    for (size_t i = 0; i < m_items.size() && !(f3 && f4 && fe); ++i)
    {
        if (m_marked[i])
            continue;
        const Item& r = m_items[i];
        auto fits = [&r](double X) { return X >= r.w || (r.bCanRotate && X >= r.l); };
        const bool b3 = fits(W3);
        f3 = f3 || b3;
        f4 = f4 || (b3 && fits(W4));
        fe = fe || fits(eW);
    }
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
        const bool bUsable = eW > Gh && eW > kEpsilon && eL > Gv && eL > kEpsilon && x + W > ex;
        RowStart plain;
        if (!StartRow(x, y, W, L, eW * eL, plain))
            return dTotal;
        RowStart extra;
        extra.dRatio = plain.dRatio + 10;
        if (bUsable && !StartRowInExtra(x, y, L, ex, ey, eW, eL, extra))
            return dTotal;

        // Choose the start.
        PlacedList& C1 = plain.list;
        PlacedList& C2 = extra.list;
        if (C1.empty() && C2.empty())
            return dTotal;
        bool bExtraUsed = extra.bExtraUsed;
        bool bLimitExceeded = x < kEpsilon && !C1.empty() && !C2.empty() && bExtraUsed &&
                              C2.front().l + y - m_dCutBase > m_dLimit;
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
        if (eW2 > kEpsilon && UnmarkedCount() == 1)
        {
            PlacedList Z;
            const double sub = ArrangeSolution1(ex2, ey2, eW2, (L - P.l) + eL2, 0, 0, 0, 0, Z);
            if (!Z.empty())
            {
                SetMarks(Z, 1);
                Append(out, Z);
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

// True when no two results share any stretch of y: every window went on a row of its own.
bool IsSequentialTypesetting(const PlacedList& list)
{
    const double e = 1e-4;
    auto within = [e](double v, double top, double length) { return v > top - e && v < top + length + e; };
    for (size_t i = 0; i < list.size(); ++i)
    {
        const Placed& a = list[i];
        for (size_t j = i + 1; j < list.size(); ++j)
        {
            const Placed& b = list[j];
            if (within(b.y, a.y, a.l) || within(b.y + b.l, a.y, a.l) || within(a.y, b.y, b.l) ||
                within(a.y + a.l, b.y, b.l))
                return false;
        }
    }
    return true;
}

bool IsDegenerate(const DwSize& trimmed)
{
    return !(trimmed.x > 0.0) || !(trimmed.y > 0.0) || !std::isfinite(trimmed.x) || !std::isfinite(trimmed.y);
}
using WindowPtr = QvSmartPtr<CDrawingWindow>;

// Sizes come through unit conversions (a page of 595.276 pt is 210.00014 mm wide): what exceeds the paper by
// less than a micrometre, far below printing precision, fits as it stands.
constexpr double kFitTolerance = 1e-3;

// What one arrangement works with: the paper, where the windows start, the gaps and the limit.
struct Layout
{
    double x0;
    double y0;
    double paperW;
    double paperL;
    double availW;
    double availL;
    double Gh;
    double Gv;
    double dLimit;
    int bAutoFit;
    bool Portrait() const { return availL > availW; }
    // The widths and lengths a window may reach and still fit.
    double FitW() const { return availW + kFitTolerance; }
    double FitL() const { return availL + kFitTolerance; }
};

// The print-enabled windows, reset to their unturned size at scale 1: those to place (widest first, then
// longest, unless sequential), those too wide for the paper, and those of no size, which take no room and
// follow the others without entering a packing.
struct SortedWindows
{
    std::vector<WindowPtr> placement;
    std::vector<WindowPtr> tooWide;
    std::vector<WindowPtr> degenerate;
};

SortedWindows SortWindows(const std::list<CInforDbObjectID>& ids, bool bSequential, double fitW)
{
    SortedWindows sorted;
    for (const CInforDbObjectID& id : ids)
    {
        WindowPtr window = id.SafeOpenObject(QvDw::eWrite);
        if (!window || !window->EnablePrint())
            continue;
        window->SetAutoFitScale(1.0);
        if (window->IsRotated())
            window->SetRotated(0, 0);
        window->SetArranged(0);
        const DwSize size = window->GetSize(1);
        if (IsDegenerate(size))
        {
            sorted.degenerate.push_back(window);
            continue;
        }
        if (bSequential)
        {
            sorted.placement.push_back(window);
            continue;
        }
        if (std::min(size.x, size.y) > fitW || (!window->CanRotate() && size.x > fitW))
        {
            sorted.tooWide.push_back(window);
            continue;
        }
        if (window->CanRotate() && size.y > size.x)
            window->Rotate();
        const DwSize turned = window->GetSize(1);
        auto before = std::find_if(sorted.placement.begin(), sorted.placement.end(),
                                   [&turned](const WindowPtr& e)
                                   {
                                       const DwSize other = e->GetSize(1);
                                       if (std::fabs(other.x - turned.x) >= 0.01)
                                           return other.x < turned.x;
                                       return other.y - turned.y < -0.01;
                                   });
        sorted.placement.insert(before, window);
    }
    return sorted;
}

// One window a row, downwards from y; answers where the next one would go. In the rerun of a packing
// that came out sequential, fitting windows lie with their longer side across.
double LaySequential(const std::vector<WindowPtr>& placement, const Layout& lay, double y,
                     bool bTurnLongAcross)
{
    for (const WindowPtr& window : placement)
    {
        DwSize size = window->GetSize(1);
        double dAdvance = 0;
        if (std::min(size.x, size.y) > lay.FitW() || (!window->CanRotate() && size.x > lay.FitW()))
        {
            if (!window->CanRotate())
            {
                dAdvance = size.y;
            }
            else
            {
                const DwSize full = window->GetSize(0);
                if (!(lay.Portrait() && full.y > full.x))
                    window->Rotate();
                size = window->GetSize(1);
                if (lay.bAutoFit)
                    window->SetAutoFitScale(std::min(lay.availW / size.x, lay.availL / size.y));
                dAdvance = size.y * window->GetAutoFitScale();
            }
        }
        else if (!window->CanRotate())
        {
            dAdvance = size.y;
        }
        else if (size.x > lay.FitW() || size.y > lay.FitL())
        {
            if (lay.Portrait() ? size.y <= size.x : size.y > size.x)
                window->Rotate();
            dAdvance = window->GetSize(1).y;
        }
        else
        {
            if (bTurnLongAcross && size.x < lay.availW && size.y < lay.availW && size.y > size.x)
                window->Rotate();
            dAdvance = window->GetSize(1).y;
        }
        window->SetPosition(DwPoint(lay.x0, y));
        y += lay.Gv + dAdvance;
    }
    return y;
}

// Packs the windows to place; false, placing nothing, when the result would be one window a row and the
// caller should rerun sequentially. Otherwise y becomes where the next window would go.
bool LayPacked(const std::vector<WindowPtr>& placement, const Layout& lay, bool bSavePaper, bool bRerun,
               double& dCutBase, double& y)
{
    std::vector<Item> items;
    items.reserve(placement.size());
    for (const WindowPtr& window : placement)
    {
        const DwSize size = window->GetSize(1);
        items.push_back(Item{window.Get(), size.x, size.y, window->IsRotated(), window->CanRotate() != 0, 0});
    }
    CPacker packer(std::move(items), lay.Gh, lay.Gv, lay.dLimit, dCutBase);
    PlacedList result;
    if (bSavePaper)
        packer.ArrangeSolution1(lay.x0, lay.y0, lay.paperW + kFitTolerance, lay.paperL + kFitTolerance, 0, 0,
                                0, 0, result);
    else
        packer.ArrangeSolution2(lay.x0, lay.y0, lay.paperW + kFitTolerance, lay.paperL + kFitTolerance,
                                result);

    if (!bRerun && IsSequentialTypesetting(result))
        return false;
    for (const Placed& p : result)
    {
        CDrawingWindow* pWindow = packer.ItemAt(p.nItem).pWindow;
        pWindow->SetPosition(DwPoint(p.x, p.y));
        if (p.bRotated != pWindow->IsRotated())
            pWindow->SetRotated(p.bRotated, 0);
        pWindow->SetArranged(1);
        y = std::max(y, p.y + p.l);
    }
    if (y - lay.y0 > kEpsilon)
        y += lay.Gv;
    // A window the packing found no room for (the paper is too short) would keep a stale position over the
    // others: it follows below, one per row, like the too-wide ones.
    for (const WindowPtr& window : placement)
    {
        if (window->IsArranged())
            continue;
        if (window->CanRotate() && window->GetSize(1).x > lay.FitW())
            window->Rotate();
        window->SetPosition(DwPoint(lay.x0, y));
        y += lay.Gv + window->GetSize(1).y;
    }
    return true;
}

// Below the placed windows, one a row: the too-wide turnable ones turned (and shrunk to fit when asked),
// then the too-wide ones that may not turn, then those of no size.
void LayFollowers(const SortedWindows& sorted, const Layout& lay, double y)
{
    for (const WindowPtr& window : sorted.tooWide)
    {
        if (!window->CanRotate())
            continue;
        const DwSize size = window->GetSize(1);
        if (lay.Portrait() ? size.y <= size.x : true)
            window->Rotate();
        const DwSize turned = window->GetSize(1);
        if (lay.bAutoFit)
            window->SetAutoFitScale(std::min(lay.availW / turned.x, lay.availL / turned.y));
        window->SetPosition(DwPoint(lay.x0, y));
        y += lay.Gv + turned.y * window->GetAutoFitScale();
    }
    for (const WindowPtr& window : sorted.tooWide)
    {
        if (window->CanRotate())
            continue;
        window->SetPosition(DwPoint(lay.x0, y));
        y += lay.Gv + window->GetSize(1).y;
    }
    for (const WindowPtr& window : sorted.degenerate)
    {
        window->SetPosition(DwPoint(lay.x0, y));
        y += lay.Gv + std::max(0.0, window->GetSize(1).y);
    }
}
} // namespace

void CArrangeHelper::InitSetting(DwSize& paper, double dHorizontalGap, double dVerticalGap,
                                 double dLengthLimit)
{
    m_dPaperWidth = paper.x;
    m_dPaperLength = paper.y;
    m_dHorizontalGap = dHorizontalGap;
    m_dVerticalGap = dVerticalGap;
    m_dLengthLimit = dLengthLimit;
    m_dCutBase = 0.0;
}

int CArrangeHelper::Arrange(std::list<CInforDbObjectID>* pWindows, ArrangMode mode, int bAutoFit)
{
    if (!pWindows)
        return 1;
    const Layout lay{m_dX0,
                     m_dY0,
                     m_dPaperWidth,
                     m_dPaperLength,
                     m_dPaperWidth - m_dX0,
                     m_dPaperLength - m_dY0,
                     m_dHorizontalGap,
                     m_dVerticalGap,
                     m_dLengthLimit,
                     bAutoFit};
    try
    {
        // A packing that comes out one window a row is done again as a sequential arrangement.
        bool bRerun = false;
        for (;;)
        {
            const bool bSequential = mode == eArrangeSequential || bRerun;
            const SortedWindows sorted = SortWindows(*pWindows, bSequential, lay.FitW());
            double y = lay.y0;
            if (bSequential)
            {
                y = LaySequential(sorted.placement, lay, y, mode != eArrangeSequential && bRerun);
            }
            else if (!LayPacked(sorted.placement, lay, mode == eArrangeSavePaper, bRerun, m_dCutBase, y))
            {
                bRerun = true;
                continue;
            }
            LayFollowers(sorted, lay, y);
            return 1;
        }
    }
    catch (const std::bad_alloc&)
    {
        CSharedGlobals::SetLastErrorCode(eMemoryAllocError);
        return 0;
    }
}
