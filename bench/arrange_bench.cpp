// Times the arrangement engine against the number of windows on one paper, for invoice-sized, A5 and
// mixed windows on A4 and A3 strips and on rolls, in the three modes, and compares the paper used with a
// plain MaxRects packing (best short side fit, and bottom-left) of the same windows measured in the same
// run. Usage: arrange_bench [largest window count, default 2000]

#include "morrowfen/drawing/ArrangeHelper.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "orrery/kernel/QvRand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <list>
#include <string>
#include <vector>

namespace
{

constexpr double kGap = 2.0;
// Strips and rolls are given a length that no set here reaches, so that nothing overflows the packing
// region (the print view passes 65535 for a roll).
constexpr double kStrip = 1e7;
constexpr int kRepetitions = 3;

struct Size
{
    double w;
    double l;
};

struct WindowSet
{
    const char* name;
    std::vector<Size> sizes;
};

struct Paper
{
    const char* name;
    double width;
};

// A window set of n windows: e-invoices (240 x 140 mm), A5 pages, a repeatable mix of invoices, A5, A4
// and receipts, tickets (100 x 60 mm, many to a row) or square labels (50 x 50 mm, which fit either way
// everywhere and make the plain search branch at every rectangle).
std::vector<Size> MakeSizes(const char* kind, int n)
{
    std::vector<Size> sizes;
    const std::string strKind = kind;
    QvSrand(0);
    for (int i = 0; i < n; ++i)
    {
        if (strKind == "invoice")
            sizes.push_back({240, 140});
        else if (strKind == "A5")
            sizes.push_back({210, 148});
        else if (strKind == "ticket")
            sizes.push_back({100, 60});
        else if (strKind == "label")
            sizes.push_back({50, 50});
        else
        {
            static const Size kMix[] = {{240, 140}, {210, 148}, {210, 297}, {80, 160}, {241, 93}};
            sizes.push_back(kMix[QvRand() % 5]);
        }
    }
    return sizes;
}

// MaxRects with the rectangles inflated by the gaps, on a bin of the paper's width (plus one gap) and
// unlimited length; each rectangle may turn. Rectangles go in order of decreasing longer side.
class CMaxRects
{
public:
    enum Rule
    {
        eBestShortSideFit,
        eBottomLeft,
    };

    CMaxRects(double dWidth, Rule rule) : m_rule(rule) { m_free.push_back({0, 0, dWidth + kGap, kStrip}); }

    // The length used, or -1 when a rectangle found no room.
    double Pack(std::vector<Size> sizes)
    {
        std::stable_sort(sizes.begin(), sizes.end(),
                         [](const Size& a, const Size& b)
                         { return std::max(a.w, a.l) > std::max(b.w, b.l); });
        double dUsed = 0;
        for (const Size& s : sizes)
        {
            Rect best{};
            double dScore1 = std::numeric_limits<double>::max();
            double dScore2 = std::numeric_limits<double>::max();
            const double w = s.w + kGap;
            const double l = s.l + kGap;
            for (const Rect& f : m_free)
            {
                for (int turn = 0; turn < 2; ++turn)
                {
                    const double rw = turn ? l : w;
                    const double rl = turn ? w : l;
                    if (rw > f.w || rl > f.l)
                        continue;
                    double a = 0;
                    double b = 0;
                    if (m_rule == eBestShortSideFit)
                    {
                        a = std::min(f.w - rw, f.l - rl);
                        b = std::max(f.w - rw, f.l - rl);
                    }
                    else
                    {
                        a = f.y + rl;
                        b = f.x;
                    }
                    if (a < dScore1 || (a == dScore1 && b < dScore2))
                    {
                        dScore1 = a;
                        dScore2 = b;
                        best = {f.x, f.y, rw, rl};
                    }
                }
            }
            if (dScore1 == std::numeric_limits<double>::max())
                return -1;
            Place(best);
            dUsed = std::max(dUsed, best.y + best.l - kGap);
        }
        return dUsed;
    }

private:
    struct Rect
    {
        double x;
        double y;
        double w;
        double l;
    };

    static bool Contains(const Rect& a, const Rect& b)
    {
        return b.x >= a.x && b.y >= a.y && b.x + b.w <= a.x + a.w && b.y + b.l <= a.y + a.l;
    }

    void Place(const Rect& used)
    {
        std::vector<Rect> next;
        for (const Rect& f : m_free)
        {
            if (used.x >= f.x + f.w || used.x + used.w <= f.x || used.y >= f.y + f.l ||
                used.y + used.l <= f.y)
            {
                next.push_back(f);
                continue;
            }
            if (used.x > f.x)
                next.push_back({f.x, f.y, used.x - f.x, f.l});
            if (used.x + used.w < f.x + f.w)
                next.push_back({used.x + used.w, f.y, f.x + f.w - used.x - used.w, f.l});
            if (used.y > f.y)
                next.push_back({f.x, f.y, f.w, used.y - f.y});
            if (used.y + used.l < f.y + f.l)
                next.push_back({f.x, used.y + used.l, f.w, f.y + f.l - used.y - used.l});
        }
        m_free.clear();
        for (size_t i = 0; i < next.size(); ++i)
        {
            bool bContained = false;
            for (size_t j = 0; j < next.size() && !bContained; ++j)
            {
                if (i != j && Contains(next[j], next[i]) && (!Contains(next[i], next[j]) || j < i))
                    bContained = true;
            }
            if (!bContained)
                m_free.push_back(next[i]);
        }
    }

    Rule m_rule;
    std::vector<Rect> m_free;
};

struct Outcome
{
    double dMilliseconds;
    double dUsed;
    bool bOverlap;
};

Outcome RunEngine(const std::vector<Size>& sizes, double dWidth, CArrangeHelper::ArrangMode mode)
{
    CInforProject project;
    std::list<CInforDbObjectID> ids;
    std::vector<CDrawingWindow*> windows;
    for (const Size& s : sizes)
    {
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetSize(DwSize(s.w, s.l));
        ids.push_back(project.AppendInforObject(window));
        windows.push_back(window.Get());
    }
    double dBest = std::numeric_limits<double>::max();
    for (int i = 0; i < kRepetitions; ++i)
    {
        CArrangeHelper helper;
        DwSize paper(dWidth, kStrip);
        helper.InitSetting(paper, kGap, kGap, 1200.0);
        const auto start = std::chrono::steady_clock::now();
        helper.Arrange(&ids, mode, 1);
        const auto stop = std::chrono::steady_clock::now();
        dBest = std::min(dBest, std::chrono::duration<double, std::milli>(stop - start).count());
    }
    Outcome outcome{dBest, 0, false};
    std::vector<DwRect> rects;
    for (const CDrawingWindow* pWindow : windows)
    {
        rects.push_back(pWindow->GetRect());
        outcome.dUsed = std::max(outcome.dUsed, rects.back().bottom());
    }
    // A cheap sweep is enough here: the property test checks overlaps thoroughly.
    std::sort(rects.begin(), rects.end(), [](const DwRect& a, const DwRect& b) { return a.top() < b.top(); });
    for (size_t i = 0; i < rects.size() && !outcome.bOverlap; ++i)
    {
        for (size_t j = i + 1; j < rects.size() && rects[j].top() < rects[i].bottom() - 1e-6; ++j)
        {
            if (std::min(rects[i].right(), rects[j].right()) - std::max(rects[i].left(), rects[j].left()) >
                1e-6)
                outcome.bOverlap = true;
        }
    }
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    const int nLargest = argc > 1 ? std::atoi(argv[1]) : 2000;
    const Paper papers[] = {
        {"A4 strip", 190.0}, {"A3 strip", 277.0}, {"roll 610", 600.0}, {"roll 914", 904.0}};
    const char* kinds[] = {"invoice", "A5", "mixed", "ticket", "label"};
    std::vector<int> counts;
    for (int n : {10, 100, 500, 1000, 2000})
    {
        if (n <= nLargest)
            counts.push_back(n);
    }

    std::printf("%-8s %-9s %5s | %-24s | %-24s | %-24s | %9s %9s | %s\n", "windows", "paper", "n",
                "save: ms / used mm", "easy: ms / used mm", "seq: ms / used mm", "BSSF mm", "BL mm",
                "save/BL easy/BL");
    for (const char* kind : kinds)
    {
        for (const Paper& paper : papers)
        {
            for (int n : counts)
            {
                const std::vector<Size> sizes = MakeSizes(kind, n);
                Outcome outcomes[3];
                for (int m = 0; m < 3; ++m)
                    outcomes[m] = RunEngine(sizes, paper.width, static_cast<CArrangeHelper::ArrangMode>(m));
                // Windows too wide either way are shrunk to the paper's width, as the engine does.
                std::vector<Size> fitted = sizes;
                for (Size& s : fitted)
                {
                    const double dShort = std::min(s.w, s.l);
                    if (dShort > paper.width)
                    {
                        s.w *= paper.width / dShort;
                        s.l *= paper.width / dShort;
                    }
                }
                const double dBssf = CMaxRects(paper.width, CMaxRects::eBestShortSideFit).Pack(fitted);
                const double dBl = CMaxRects(paper.width, CMaxRects::eBottomLeft).Pack(fitted);
                std::printf("%-8s %-9s %5d |", kind, paper.name, n);
                for (const Outcome& o : outcomes)
                    std::printf(" %9.2f / %10.0f%s |", o.dMilliseconds, o.dUsed, o.bOverlap ? "!" : " ");
                std::printf(" %9.0f %9.0f | %5.3f %5.3f\n", dBssf, dBl, outcomes[0].dUsed / dBl,
                            outcomes[1].dUsed / dBl);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
