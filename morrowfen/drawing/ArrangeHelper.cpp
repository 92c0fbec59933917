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
        double s = L;
        size_t i = 0;
        for (; i < m_items.size(); ++i)
        {
            if (m_marked[i])
                continue;
            const Item& R = m_items[i];
            if (R.bCanRotate && R.l > R.w)
                return dTotal;
            const bool bAsItLies = W > R.w - kEpsilon && L > R.l - kEpsilon;
            const bool bTurned = R.bCanRotate && W > R.l - kEpsilon && L > R.w - kEpsilon;
            if (bAsItLies || bTurned)
                break;
        }
        if (i == m_items.size())
            return dTotal;

        const Item& R = m_items[i];
        const double w = R.w;
        const double l = R.l;
        const bool bBoth =
            R.bCanRotate && W > w - kEpsilon && L > l - kEpsilon && W > l - kEpsilon && L > w - kEpsilon;
        const bool bAsItLies = W > w - kEpsilon && L > l - kEpsilon;
        const bool bTurned = R.bCanRotate && W > l - kEpsilon && L > w - kEpsilon;

        PlacedList listA;
        PlacedList listB;
        double A = 0;
        double B = 0;
        double ratioA = 0;
        double ratioB = 0;
        if (bBoth || bAsItLies)
        {
            if (x < kEpsilon)
                s = l;
            m_marked[i] = 1;
            A = ArrangeSolution2(x + w + m_dGh, y, W - w - m_dGh, l, listA);
            ratioA = (s * W - A - l * w) / (s * W);
        }
        if (bBoth)
        {
            if (x < kEpsilon)
                s = w;
            SetMarks(listA, 0);
        }
        if (bBoth || (!bAsItLies && bTurned))
        {
            if (!bBoth && x < kEpsilon)
                s = w;
            m_marked[i] = 1;
            B = ArrangeSolution2(x + l + m_dGh, y, W - l - m_dGh, w, listB);
            ratioB = (s * W - B - w * l) / (s * W);
        }
        if (!bBoth)
        {
            if (bAsItLies)
                ratioB = ratioA + 10;
            else
                ratioA = ratioB + 10;
        }

        Placed placed{};
        if (ratioA < ratioB + kEpsilon)
        {
            SetMarks(listB, 0);
            SetMarks(listA, 1);
            placed = Placed{static_cast<int>(i), x, y, w, l, R.bRotated};
            dTotal += l * w + A;
            out.push_back(placed);
            Append(out, listA);
        }
        else
        {
            SetMarks(listA, 0);
            SetMarks(listB, 1);
            placed = Placed{static_cast<int>(i), x, y, l, w, !R.bRotated};
            dTotal += l * w + B;
            out.push_back(placed);
            Append(out, listB);
        }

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

        // Row start without the extra region.
        PlacedList C1;
        double area1 = 0;
        double ratio1 = 1.0;
        {
            double s = L;
            const double dExtraArea = eW * eL;
            for (size_t i = 0; i < m_items.size(); ++i)
            {
                if (m_marked[i])
                    continue;
                const Item& R = m_items[i];
                const double w = R.w;
                const double l = R.l;
                if (R.bCanRotate && l > w)
                    return dTotal;
                const bool bBoth = R.bCanRotate && W > w - kEpsilon && L > l - kEpsilon && W > l - kEpsilon &&
                                   L > w - kEpsilon;
                const bool bAsItLies = W > w - kEpsilon && L > l - kEpsilon;
                const bool bTurned = R.bCanRotate && W > l - kEpsilon && L > w - kEpsilon;
                if (!bBoth && !bAsItLies && !bTurned)
                    continue;

                PlacedList listA;
                PlacedList listB;
                double A = 0;
                double B = 0;
                double ratioA = 0;
                double ratioB = 0;
                if (bBoth || bAsItLies)
                {
                    if (x < kEpsilon)
                        s = l;
                    m_marked[i] = 1;
                    A = ArrangeSolution1(x + w + Gh, y, W - w - Gh, l, 0, 0, 0, 0, listA);
                    ratioA = (s * W + dExtraArea - A - l * w) / (s * W + dExtraArea);
                }
                if (bBoth)
                {
                    if (x < kEpsilon)
                        s = w;
                    SetMarks(listA, 0);
                }
                if (bBoth || (!bAsItLies && bTurned))
                {
                    if (!bBoth && x < kEpsilon)
                        s = w;
                    m_marked[i] = 1;
                    B = ArrangeSolution1(x + l + Gh, y, W - l - Gh, w, 0, 0, 0, 0, listB);
                    ratioB = (s * W + dExtraArea - B - w * l) / (s * W + dExtraArea);
                }
                if (!bBoth)
                {
                    if (bAsItLies)
                        ratioB = ratioA + 10;
                    else
                        ratioA = ratioB + 10;
                }
                if (ratioA < ratioB + kEpsilon)
                {
                    SetMarks(listB, 0);
                    SetMarks(listA, 1);
                    C1.push_back(Placed{static_cast<int>(i), x, y, w, l, R.bRotated});
                    Append(C1, listA);
                    area1 = l * w + A;
                    ratio1 = ratioA;
                }
                else
                {
                    SetMarks(listA, 0);
                    SetMarks(listB, 1);
                    C1.push_back(Placed{static_cast<int>(i), x, y, l, w, !R.bRotated});
                    Append(C1, listB);
                    area1 = l * w + B;
                    ratio1 = ratioB;
                }
                break;
            }
            SetMarks(C1, 0);
        }

        // Row start reaching into the extra region.
        PlacedList C2;
        double area2 = 0;
        double ratio2 = ratio1 + 10;
        bool bExtraUsed = false;
        if (bUsable)
        {
            ratio2 = 1.0;
            const double W2 = (ex - x - Gh) + 3 * Gh;
            for (size_t i = 0; i < m_items.size(); ++i)
            {
                if (m_marked[i])
                    continue;
                const Item& R = m_items[i];
                const double w = R.w;
                const double l = R.l;
                if (R.bCanRotate && l > w)
                    return dTotal;
                const bool bBoth = R.bCanRotate && W2 > w - kEpsilon && L > l - kEpsilon &&
                                   W2 > l - kEpsilon && L > w - kEpsilon;
                const bool bAsItLies = W2 > w - kEpsilon && L > l - kEpsilon;
                const bool bTurned = R.bCanRotate && W2 > l - kEpsilon && L > w - kEpsilon;
                if (!bBoth && !bAsItLies && !bTurned)
                    continue;

                struct Variant
                {
                    PlacedList X;
                    double sub1 = 0;
                    double sub2 = 0;
                    double ratio = 0;
                };
                auto evaluate = [&](double pw, double pl, Variant& v)
                {
                    double s2 = x < kEpsilon ? pl : L;
                    m_marked[i] = 1;
                    v.sub1 = ArrangeSolution1(x + pw + Gh, y, W2 - pw - Gh, pl, 0, 0, 0, 0, v.X);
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
                    // The corner rectangle may itself reach into the extra region: keep the region clear of
                    // it.
                    if (x + pw > exs)
                    {
                        eWs -= x + pw + Gh - exs;
                        exs = x + pw + Gh;
                    }
                    const size_t nFirst = v.X.size();
                    v.sub2 = ArrangeSolution1(exs, ey, eWs, s2 + eL, 0, 0, 0, 0, v.X);
                    // Inside a sub-region the extra region reaches down to the region's bottom, which the row
                    // below fills across the whole width: when anything was placed below this row, pack the
                    // extra region again within the row.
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
                            v.sub2 = ArrangeSolution1(exs, ey, eWs, s2 + eL, 0, 0, 0, 0, v.X);
                        }
                    }
                    const double area = ((W2 - 3 * Gh) + Gh) * s2 + (s2 + eL) * eW;
                    v.ratio = (area - v.sub1 - v.sub2 - l * w) / area;
                };

                Variant a;
                Variant b;
                if (bBoth || bAsItLies)
                    evaluate(w, l, a);
                if (bBoth)
                    SetMarks(a.X, 0);
                if (bBoth || (!bAsItLies && bTurned))
                    evaluate(l, w, b);
                if (!bBoth)
                {
                    if (bAsItLies)
                        b.ratio = a.ratio + 10;
                    else
                        a.ratio = b.ratio + 10;
                }
                if (a.ratio < b.ratio + kEpsilon)
                {
                    SetMarks(b.X, 0);
                    SetMarks(a.X, 1);
                    C2.push_back(Placed{static_cast<int>(i), x, y, w, l, R.bRotated});
                    Append(C2, a.X);
                    area2 = l * w + a.sub1 + a.sub2;
                    ratio2 = a.ratio;
                    bExtraUsed = a.sub2 > kEpsilon;
                }
                else
                {
                    SetMarks(a.X, 0);
                    SetMarks(b.X, 1);
                    C2.push_back(Placed{static_cast<int>(i), x, y, l, w, !R.bRotated});
                    Append(C2, b.X);
                    area2 = l * w + b.sub1 + b.sub2;
                    ratio2 = b.ratio;
                    bExtraUsed = b.sub2 > kEpsilon;
                }
                m_marked[i] = 1;
                break;
            }
        }

        // Choose the candidate.
        if (C1.empty() && C2.empty())
            return dTotal;
        bool bLimitExceeded = x < kEpsilon && !C1.empty() && !C2.empty() && bExtraUsed &&
                              C2.front().l + y - m_dCutBase > m_dLimit;
        double dArea = 0;
        PlacedList* pTaken = nullptr;
        if (ratio2 - kEpsilon > ratio1 || bLimitExceeded || C2.empty())
        {
            SetMarks(C2, 0);
            SetMarks(C1, 1);
            bExtraUsed = false;
            dArea = area1;
            pTaken = &C1;
        }
        else
        {
            dArea = area2;
            pTaken = &C2;
        }
        const Placed P = pTaken->front();
        if (x < kEpsilon && P.l + y - m_dCutBase > m_dLimit)
            bLimitExceeded = true;

        // The row's outline. Rectangles that reach P's bottom bound the strip to the right of the row as well
        // as the shorter ones do: otherwise that strip would cover them.
        double xLast = P.w + x + Gh;
        double xRmax = xLast;
        double bottomMax = y;
        double xReachMax = xLast;
        for (size_t k = 1; k < pTaken->size(); ++k)
        {
            const Placed& r = (*pTaken)[k];
            if (r.y + r.l + kEpsilon < P.y + P.l)
            {
                bottomMax = std::max(bottomMax, r.y + r.l + Gv);
                xRmax = std::max(xRmax, r.x + r.w + Gh);
            }
            else
            {
                xLast = r.x + r.w + Gh;
                xReachMax = std::max(xReachMax, xLast);
            }
        }
        xRmax = std::max(xRmax, xReachMax);
        Append(out, *pTaken);

        const double W3 = W - (xLast - x);
        const double W4 = W - (xRmax - x);
        const double Lrow = P.l + Gv;
        const double L5 = Lrow - (bottomMax - y);
        // The incoming extra region is clipped to the right of this row, also when it is too narrow to use:
        // it may still be passed on.
        {
            const double exNew = std::max(ex, xRmax);
            eW = std::min(ex + eW, x + W) - exNew;
            ex = exNew;
        }

        // Look ahead at what the rest could use.
        bool f3 = false;
        bool f4 = false;
        bool fe = false;
        if (Lrow > 3 * Gv)
        {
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

        // The extra region for the rest of the region.
        double ex2 = 0;
        double ey2 = 0;
        double eW2 = 0;
        double eL2 = 0;
        int nOption = 0;
        const double dArea1 = L5 * W3;
        const double dArea2 = Lrow * W4;
        const double dArea3 = (Lrow + eL) * eW;
        if (f3)
        {
            if (fe && !bLimitExceeded)
            {
                if (f4)
                {
                    nOption = 1;
                    double dBest = dArea1;
                    if (dArea2 > dArea1)
                    {
                        nOption = 2;
                        dBest = dArea2;
                    }
                    if (dArea3 > dBest)
                        nOption = 3;
                }
                else
                {
                    nOption = 1;
                }
            }
            else
            {
                nOption = (f4 && dArea2 > dArea1) ? 2 : 1;
            }
        }
        switch (nOption)
        {
        case 1:
            ex2 = xLast;
            ey2 = bottomMax;
            eW2 = W3;
            eL2 = L5;
            break;
        case 2:
            ex2 = xRmax;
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
    const double availW = m_dPaperWidth - m_dX0;
    const double availL = m_dPaperLength - m_dY0;
    // Sizes come through unit conversions (a page of 595.276 pt is 210.00014 mm wide): what exceeds the
    // paper by less than a micrometre, far below printing precision, fits as it stands.
    constexpr double kFitTolerance = 1e-3;
    const double fitW = availW + kFitTolerance;
    const double fitL = availL + kFitTolerance;
    const double x0 = m_dX0;
    const double y0 = m_dY0;
    const double Gv = m_dVerticalGap;
    const bool bPortrait = availL > availW;

    using WindowPtr = QvSmartPtr<CDrawingWindow>;
    int nWorkingMode = mode;
    bool bRerun = false;
    try
    {
        for (;;)
        {
            std::vector<WindowPtr> placement;
            std::vector<WindowPtr> tooWide;
            // Windows of no size take no room; they follow the others without entering a packing.
            std::vector<WindowPtr> degenerate;
            for (const CInforDbObjectID& id : *pWindows)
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
                    degenerate.push_back(window);
                    continue;
                }
                if (nWorkingMode == eArrangeSequential)
                {
                    placement.push_back(window);
                    continue;
                }
                if (std::min(size.x, size.y) > fitW || (!window->CanRotate() && size.x > fitW))
                {
                    tooWide.push_back(window);
                    continue;
                }
                if (window->CanRotate() && size.y > size.x)
                    window->Rotate();
                const DwSize turned = window->GetSize(1);
                auto before = std::find_if(placement.begin(), placement.end(),
                                           [&turned](const WindowPtr& e)
                                           {
                                               const DwSize other = e->GetSize(1);
                                               if (std::fabs(other.x - turned.x) >= 0.01)
                                                   return other.x < turned.x;
                                               return other.y - turned.y < -0.01;
                                           });
                placement.insert(before, window);
            }

            double y = y0;
            if (nWorkingMode == eArrangeSequential)
            {
                for (const WindowPtr& window : placement)
                {
                    DwSize size = window->GetSize(1);
                    double dAdvance = 0;
                    if (std::min(size.x, size.y) > fitW || (!window->CanRotate() && size.x > fitW))
                    {
                        if (!window->CanRotate())
                        {
                            dAdvance = size.y;
                        }
                        else
                        {
                            const DwSize full = window->GetSize(0);
                            if (!(bPortrait && full.y > full.x))
                                window->Rotate();
                            size = window->GetSize(1);
                            if (bAutoFit)
                                window->SetAutoFitScale(std::min(availW / size.x, availL / size.y));
                            dAdvance = size.y * window->GetAutoFitScale();
                        }
                    }
                    else if (!window->CanRotate())
                    {
                        dAdvance = size.y;
                    }
                    else if (size.x > fitW || size.y > fitL)
                    {
                        if (bPortrait ? size.y <= size.x : size.y > size.x)
                            window->Rotate();
                        dAdvance = window->GetSize(1).y;
                    }
                    else
                    {
                        if (mode != eArrangeSequential && bRerun && size.x < availW && size.y < availW &&
                            size.y > size.x)
                            window->Rotate();
                        dAdvance = window->GetSize(1).y;
                    }
                    window->SetPosition(DwPoint(x0, y));
                    y += Gv + dAdvance;
                }
            }
            else
            {
                std::vector<Item> items;
                items.reserve(placement.size());
                for (const WindowPtr& window : placement)
                {
                    const DwSize size = window->GetSize(1);
                    items.push_back(
                        Item{window.Get(), size.x, size.y, window->IsRotated(), window->CanRotate() != 0, 0});
                }
                CPacker packer(std::move(items), m_dHorizontalGap, Gv, m_dLengthLimit, m_dCutBase);
                PlacedList result;
                const double dPackWidth = m_dPaperWidth + kFitTolerance;
                const double dPackLength = m_dPaperLength + kFitTolerance;
                if (nWorkingMode == eArrangeSavePaper)
                    packer.ArrangeSolution1(x0, y0, dPackWidth, dPackLength, 0, 0, 0, 0, result);
                else
                    packer.ArrangeSolution2(x0, y0, dPackWidth, dPackLength, result);

                if (!bRerun && IsSequentialTypesetting(result))
                {
                    nWorkingMode = eArrangeSequential;
                    bRerun = true;
                    continue;
                }
                for (const Placed& p : result)
                {
                    CDrawingWindow* pWindow = packer.ItemAt(p.nItem).pWindow;
                    pWindow->SetPosition(DwPoint(p.x, p.y));
                    if (p.bRotated != pWindow->IsRotated())
                        pWindow->SetRotated(p.bRotated, 0);
                    pWindow->SetArranged(1);
                    y = std::max(y, p.y + p.l);
                }
                if (y - y0 > kEpsilon)
                    y += Gv;
                // A window the packing found no room for (the paper is too short) would keep a stale
                // position over the others: it follows below, one per row, like the too-wide ones.
                for (const WindowPtr& window : placement)
                {
                    if (window->IsArranged())
                        continue;
                    if (window->CanRotate() && window->GetSize(1).x > fitW)
                        window->Rotate();
                    window->SetPosition(DwPoint(x0, y));
                    y += Gv + window->GetSize(1).y;
                }
            }

            for (const WindowPtr& window : tooWide)
            {
                if (!window->CanRotate())
                    continue;
                const DwSize size = window->GetSize(1);
                if (availL > availW ? size.y <= size.x : true)
                    window->Rotate();
                const DwSize turned = window->GetSize(1);
                if (bAutoFit)
                    window->SetAutoFitScale(std::min(availW / turned.x, availL / turned.y));
                window->SetPosition(DwPoint(x0, y));
                y += Gv + turned.y * window->GetAutoFitScale();
            }
            for (const WindowPtr& window : tooWide)
            {
                if (window->CanRotate())
                    continue;
                window->SetPosition(DwPoint(x0, y));
                y += Gv + window->GetSize(1).y;
            }
            for (const WindowPtr& window : degenerate)
            {
                window->SetPosition(DwPoint(x0, y));
                y += Gv + std::max(0.0, window->GetSize(1).y);
            }
            return 1;
        }
    }
    catch (const std::bad_alloc&)
    {
        CSharedGlobals::SetLastErrorCode(eMemoryAllocError);
        return 0;
    }
}
