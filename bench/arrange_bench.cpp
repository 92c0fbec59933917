// Times the arrangement engine against the number of windows on one paper, for invoice-sized, A5, mixed,
// ticket and label windows on A4 and A3 strips and on rolls, in the three modes, beside a plain MaxRects
// packing (best short side fit) of the same windows in the same run: its processor time, the ratio of the
// engine's to it, the paper each uses (and bottom-left MaxRects' paper), and how the times grow from 1,000
// to the largest count. Usage:
//   arrange_bench [largest window count, default 10000] [window set, default all]
//   arrange_bench one KIND PAPER N MODE   one arrangement in a fresh process, for timing whole processes:
//     KIND invoice|A5|mixed|ticket|label, PAPER 0..3 (A4 strip, A3 strip, roll 610, roll 914),
//     MODE save|easy|seq|bssf (bssf: the MaxRects packer instead of the engine); prints the paper used.
// Built twice: arrange_bench with the program's allocator, arrange_bench_libc with the C library's.

#include "bench/ArrangeInputs.h"
#include "bench/BenchSupport.h"
#include "morrowfen/drawing/ArrangeHelper.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/InforProject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <string>
#include <vector>

namespace
{
using namespace arrange_inputs;

// The figure is a least, not a mean: BestOf takes the smallest wall-clock and the smallest
// processor time apart, so the two may come from different runs.
constexpr int kRepetitions = 3;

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

    // The search starts from one free rectangle, the whole bin. Each window carries a gap on its
    // right and far side, so the bin is one gap wider to let the last window in a row reach the
    // paper's edge: on 190 mm, two 94 mm windows become 96 + 96 = 192, which just fits.
    CMaxRects(double dWidth, Rule rule) : m_rule(rule) { m_free.push_back({0, 0, dWidth + kGap, kStrip}); }

    // The length used, or -1 when a rectangle found no room.
    double Pack(std::vector<Size> sizes)
    {
        // A stable sort keeps windows with equal longer sides in their given order, so the
        // placement does not depend on the library's sort.
        std::stable_sort(sizes.begin(), sizes.end(),
                         [](const Size& a, const Size& b)
                         { return std::max(a.w, a.l) > std::max(b.w, b.l); });
        double dUsed = 0;
        for (const Size& s : sizes)
        {
            // This holds a real place only once dScore1 has dropped below its starting maximum,
            // which is tested after the search.
            Rect best{};
            double dScore1 = std::numeric_limits<double>::max();
            double dScore2 = std::numeric_limits<double>::max();
            const double w = s.w + kGap;
            const double l = s.l + kGap;
            for (const Rect& f : m_free)
            {
                // The unturned position is tried first and a later candidate must score strictly
                // better, so a square label, which scores the same both ways, stays unturned.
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
                        // The smaller leftover counts first and the larger breaks ties. An invoice
                        // inflated to 242 x 142 fits an empty A4 strip (192 wide) only when
                        // turned: 50 is left across and 9999758 along, so a is 50.
                        a = std::min(f.w - rw, f.l - rl);
                        b = std::max(f.w - rw, f.l - rl);
                    }
                    else
                    {
                        // The lowest far edge wins, then the leftmost place.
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
            // No free rectangle took the window either way. The whole packing is given up, not
            // just this window.
            if (dScore1 == std::numeric_limits<double>::max())
                return -1;
            Place(best);
            // The gap behind the window is not paper used: a turned invoice at y = 0 ends at 242 -
            // 2 = 240.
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

    // Shared edges count as inside, so two equal rectangles contain each other. Place has to break
    // that tie itself.
    static bool Contains(const Rect& a, const Rect& b)
    {
        return b.x >= a.x && b.y >= a.y && b.x + b.w <= a.x + a.w && b.y + b.l <= a.y + a.l;
    }

    // Takes the used area out of the free space. Free rectangles overlap one another, so each of
    // them has to be checked, not only the one the window was placed in.
    void Place(const Rect& used)
    {
        std::vector<Rect> next;
        for (const Rect& f : m_free)
        {
            // Rectangles that merely touch the used area count as apart and are kept whole.
            if (used.x >= f.x + f.w || used.x + used.w <= f.x || used.y >= f.y + f.l ||
                used.y + used.l <= f.y)
            {
                next.push_back(f);
                continue;
            }
            // Up to four strips remain, each as large as the old rectangle allows, so they overlap
            // at the corners. With 142 x 242 used at the origin of a 192 wide bin, one strip is 50
            // wide over the full length and another is 192 wide from y = 242 on.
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
                // Of two equal rectangles the earlier one stays; without the index test each would
                // remove the other and free space would be lost. Testing against next, which still
                // holds the dropped ones, is sound because containment carries over.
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

// What one row of the table needs from a packer. Only RunEngine fills in bOverlap; for the peer it
// stays false without a check.
struct Outcome
{
    bench::Timing time;
    double dUsed;
    bool bOverlap;
};

// The windows of a set in a project of their own, the ids in order.
struct Task
{
    CInforProject project;
    std::list<CInforDbObjectID> ids;
    // Plain pointers for reading the placements back. They outlive the smart pointers that made
    // the windows, so they rely on the project holding the objects.
    std::vector<CDrawingWindow*> windows;

    explicit Task(const std::vector<Size>& sizes)
    {
        for (const Size& s : sizes)
        {
            QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
            window->SetSize(DwSize(s.w, s.l));
            ids.push_back(project.AppendInforObject(window));
            windows.push_back(window.Get());
        }
    }

    // Places the windows in place; Used and Overlap read the result afterwards. The helper is
    // built anew on each call, so its set-up is part of the time measured.
    void Arrange(double dWidth, CArrangeHelper::ArrangMode mode)
    {
        CArrangeHelper helper;
        DwSize paper(dWidth, kStrip);
        helper.InitSetting(paper, kGap, kGap, kLimit);
        helper.Arrange(&ids, mode, 1);
    }

    // The far edge of the furthest window, or 0 for an empty set.
    double Used() const
    {
        double dUsed = 0;
        for (const CDrawingWindow* pWindow : windows)
            dUsed = std::max(dUsed, pWindow->GetRect().bottom());
        return dUsed;
    }

    // A cheap sweep is enough here: the property test checks overlaps thoroughly.
    bool Overlap() const
    {
        std::vector<DwRect> rects;
        for (const CDrawingWindow* pWindow : windows)
            rects.push_back(pWindow->GetRect());
        // With the windows in order of their top edge, the inner loop can stop at the first one
        // that starts at or below the current one's bottom. The tolerance of 1e-6 keeps windows
        // that only touch from counting as overlapping.
        std::sort(rects.begin(), rects.end(),
                  [](const DwRect& a, const DwRect& b) { return a.top() < b.top(); });
        for (size_t i = 0; i < rects.size(); ++i)
        {
            for (size_t j = i + 1; j < rects.size() && rects[j].top() < rects[i].bottom() - 1e-6; ++j)
            {
                if (std::min(rects[i].right(), rects[j].right()) -
                        std::max(rects[i].left(), rects[j].left()) >
                    1e-6)
                    return true;
            }
        }
        return false;
    }
};

// All repetitions arrange the same task, so later runs start from windows the earlier ones have
// already placed. The length and the overlap check describe the last run and lie outside the
// timing.
Outcome RunEngine(const std::vector<Size>& sizes, double dWidth, CArrangeHelper::ArrangMode mode)
{
    Task task(sizes);
    Outcome outcome{bench::BestOf(kRepetitions, [&] { task.Arrange(dWidth, mode); }), 0, false};
    outcome.dUsed = task.Used();
    outcome.bOverlap = task.Overlap();
    return outcome;
}

// Windows too wide either way are shrunk to the paper's width, as the engine does.
std::vector<Size> Fitted(std::vector<Size> sizes, double dWidth)
{
    for (Size& s : sizes)
    {
        // The shorter side decides, since a window may turn. On a 190 mm strip an A5 page (148
        // short) is left alone, while 210 x 297 is scaled by 190/210 to 190 x 268.7.
        const double dShort = std::min(s.w, s.l);
        if (dShort > dWidth)
        {
            s.w *= dWidth / dShort;
            s.l *= dWidth / dShort;
        }
    }
    return sizes;
}

// Shrinking is done once, before the clock starts. The packer is made anew in every run because
// Pack uses up its free rectangles.
Outcome RunPeer(const std::vector<Size>& sizes, double dWidth, CMaxRects::Rule rule)
{
    const std::vector<Size> fitted = Fitted(sizes, dWidth);
    Outcome outcome{{}, 0, false};
    outcome.time = bench::BestOf(kRepetitions, [&] { outcome.dUsed = CMaxRects(dWidth, rule).Pack(fitted); });
    return outcome;
}

// Does a single run without timing it, since the caller times the whole process. Bad arguments end
// with code 2.
int RunOne(int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf(stderr, "usage: arrange_bench one KIND PAPER N MODE\n");
        return 2;
    }
    const std::string kind = argv[2];
    const int nPaper = std::atoi(argv[3]);
    const int n = std::atoi(argv[4]);
    const std::string mode = argv[5];
    if (nPaper < 0 || nPaper > 3 || n < 0)
        return 2;
    const double dWidth = kPapers[nPaper].width;
    const std::vector<Size> sizes = MakeSizes(kind, n);
    if (mode == "bssf")
    {
        std::printf("%.0f\n", CMaxRects(dWidth, CMaxRects::eBestShortSideFit).Pack(Fitted(sizes, dWidth)));
        return 0;
    }
    // A mode other than save, easy or bssf is taken as sequential.
    const CArrangeHelper::ArrangMode m = mode == "save"   ? CArrangeHelper::eArrangeSavePaper
                                         : mode == "easy" ? CArrangeHelper::eArrangeEasyCutting
                                                          : CArrangeHelper::eArrangeSequential;
    Task task(sizes);
    task.Arrange(dWidth, m);
    std::printf("%.0f\n", task.Used());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "one") == 0)
        return RunOne(argc, argv);
    const int nLargest = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string only = argc > 2 ? argv[2] : "";
    // Only the listed counts up to the limit are run: 3000 gives 10, 100, 1000 and 2000, and a
    // limit below 10 gives no rows.
    std::vector<int> counts;
    for (int n : {10, 100, 1000, 2000, 5000, 10000})
    {
        if (n <= nLargest)
            counts.push_back(n);
    }

    std::printf(
        "Arrangement of n windows on one strip, best of %d; processor milliseconds (wall in brackets) and "
        "paper "
        "used in mm; ratios: the engine's processor time over MaxRects best short side fit's, and its paper "
        "over that packer's\n",
        kRepetitions);
    std::printf("%-8s %-9s %5s | %-28s | %-28s | %-16s | %-20s %9s | %-17s | %s\n", "windows", "paper", "n",
                "save: cpu (wall) / used", "easy: cpu (wall) / used", "seq: cpu / used",
                "BSSF: cpu (wall) / used", "BL used", "cpu save  easy", "paper save easy");
    // Processor times in the order save, easy, BSSF, at 1,000 windows and at the largest count.
    // The sequential mode is not followed here.
    struct Growth
    {
        std::string name;
        double t1000[3];
        double tLast[3];
    };
    std::vector<Growth> growth;
    for (const char* kind : kKinds)
    {
        if (!only.empty() && only != kind)
            continue;
        for (const Paper& paper : kPapers)
        {
            Growth g{std::string(kind) + " " + paper.name, {0, 0, 0}, {0, 0, 0}};
            for (int n : counts)
            {
                const std::vector<Size> sizes = MakeSizes(kind, n);
                Outcome outcomes[3];
                // The index is cast straight to the engine's mode, and the columns below read 0 as
                // save, 1 as easy and 2 as sequential, so this loop depends on the order of that
                // enum.
                for (int m = 0; m < 3; ++m)
                    outcomes[m] = RunEngine(sizes, paper.width, static_cast<CArrangeHelper::ArrangMode>(m));
                const Outcome bssf = RunPeer(sizes, paper.width, CMaxRects::eBestShortSideFit);
                const Outcome bl = RunPeer(sizes, paper.width, CMaxRects::eBottomLeft);
                std::printf("%-8s %-9s %5d |", kind, paper.name, n);
                for (int m = 0; m < 2; ++m)
                    std::printf(" %8.2f (%8.2f) / %7.0f%s |", outcomes[m].time.dCpu * 1e3,
                                outcomes[m].time.dWall * 1e3, outcomes[m].dUsed,
                                outcomes[m].bOverlap ? "!" : " ");
                std::printf(" %6.2f / %7.0f%s |", outcomes[2].time.dCpu * 1e3, outcomes[2].dUsed,
                            outcomes[2].bOverlap ? "!" : " ");
                std::printf(" %7.2f (%7.2f) / %7.0f %9.0f |", bssf.time.dCpu * 1e3, bssf.time.dWall * 1e3,
                            bssf.dUsed, bl.dUsed);
                // Small sets may take no measurable processor time; the floor keeps the ratios
                // from dividing by zero.
                const double dPeer = std::max(bssf.time.dCpu, 1e-6);
                std::printf("     %6.2f %6.2f | %6.3f %6.3f\n", outcomes[0].time.dCpu / dPeer,
                            outcomes[1].time.dCpu / dPeer, outcomes[0].dUsed / bssf.dUsed,
                            outcomes[1].dUsed / bssf.dUsed);
                // Shows each row as soon as it is measured, also when the output goes to a pipe.
                std::fflush(stdout);
                const double t[3] = {outcomes[0].time.dCpu, outcomes[1].time.dCpu, bssf.time.dCpu};
                for (int k = 0; k < 3; ++k)
                {
                    if (n == 1000)
                        g.t1000[k] = t[k];
                    // Overwritten at every count, so the largest count's time is left at the end.
                    g.tLast[k] = t[k];
                }
            }
            growth.push_back(g);
        }
    }
    const int nLast = counts.empty() ? 0 : counts.back();
    if (nLast > 1000)
    {
        // The exponent is the slope on logarithmic axes: log(time ratio) / log(count ratio). From
        // 1,000 to 10,000 windows a time 20 times as long gives 1.30, and n log n gives 1.125. The
        // test for more than 1,000 keeps this divisor above zero.
        const double dSpan = std::log(nLast / 1000.0);
        std::printf("\nGrowth of processor time from 1,000 to %d windows as an exponent of n (n log n is "
                    "%.3f here)\n",
                    nLast, 1 + std::log(std::log(nLast) / std::log(1000.0)) / dSpan);
        std::printf("%-20s %6s %6s %6s\n", "", "save", "easy", "BSSF");
        for (const Growth& g : growth)
        {
            std::printf("%-20s", g.name.c_str());
            // A time of zero has no logarithm, so 0.00 is printed in its place.
            for (int k = 0; k < 3; ++k)
                std::printf(" %6.2f", g.t1000[k] > 0 && g.tLast[k] > 0
                                          ? std::log(g.tLast[k] / g.t1000[k]) / dSpan
                                          : 0.0);
            std::printf("\n");
        }
    }
    return 0;
}
