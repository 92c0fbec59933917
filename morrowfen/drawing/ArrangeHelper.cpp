#include "morrowfen/drawing/ArrangeHelper.h"

#include "morrowfen/drawing/ArrangePacker.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>
#include <vector>

void CDrawingRect::Turn()
{
    std::swap(m_dWidth, m_dLength);
    m_bRotated = !m_bRotated;
}

namespace
{
using arrange::Item;
using arrange::Placed;
using arrange::PlacedList;

constexpr double kEpsilon = 1e-10;

bool IsDegenerate(const DwSize& trimmed)
{
    return !(trimmed.x > 0.0) || !(trimmed.y > 0.0) || !std::isfinite(trimmed.x) || !std::isfinite(trimmed.y);
}
// The windows are the project's: they stay alive while they are arranged, so the engine keeps plain pointers.
using WindowPtr = CDrawingWindow*;

// The window an id opens to, null when it opens to nothing; an object of another class throws
// QvErrorNotThatKindOfClass. A window of exactly this class needs no further check.
CDrawingWindow* OpenWindow(const CInforDbObjectID& id)
{
    QvSmartPtr<CInforObject> object = id.SafeOpenObject(QvDw::eWrite);
    if (!object)
        return nullptr;
    if (object->GetRuntimeClass() == CDrawingWindow::GetThisClass())
        return static_cast<CDrawingWindow*>(object.Get());
    return QvSmartPtr<CDrawingWindow>(object).Get();
}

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

// The order windows are placed in: each goes before the first listed window that is narrower by 0.01 mm
// or more or, as wide within 0.01 mm, shorter by more than 0.01 mm, so the widest come first and equal ones
// keep their arrival order.
class CPlacementOrder
{
public:
    void Reserve(size_t n) { m_entries.reserve(n); }
    void Add(double w, double l) { m_entries.push_back(Entry{w, l, m_entries.size()}); }

    // The arrival numbers in placing order.
    std::vector<size_t> Order() const
    {
        std::vector<size_t> order;
        if (!SortedByKind(order))
            order = Inserted();
        return order;
    }

private:
    static constexpr size_t kBlockSize = 64;
    // Beyond this many sizes the windows are ordered by inserting.
    static constexpr size_t kMaxKinds = 64;
    struct Entry
    {
        double w;
        double l;
        size_t n;
    };
    struct Block
    {
        std::vector<Entry> entries;
        double minW = std::numeric_limits<double>::infinity();
        double minL = std::numeric_limits<double>::infinity();
    };
    struct Kind
    {
        double w;
        double l;
        std::vector<size_t> windows;
    };

    // Where no two widths lie within 0.01 of each other unless equal, nor two lengths of one width, "within
    // 0.01" means "equal" and the rule is plain descending order by width, then length, equal sizes in
    // arrival order. Tasks have few sizes: the windows are gathered by size, the sizes ordered. False when
    // there are too many sizes or two lie too close.
    bool SortedByKind(std::vector<size_t>& order) const
    {
        std::vector<Kind> kinds;
        for (const Entry& e : m_entries)
        {
            auto it = std::find_if(kinds.begin(), kinds.end(),
                                   [&](const Kind& k) { return k.w == e.w && k.l == e.l; });
            if (it == kinds.end())
            {
                if (kinds.size() == kMaxKinds)
                    return false;
                kinds.push_back(Kind{e.w, e.l, {}});
                it = kinds.end() - 1;
            }
            it->windows.push_back(e.n);
        }
        std::sort(kinds.begin(), kinds.end(),
                  [](const Kind& a, const Kind& b) { return a.w != b.w ? a.w > b.w : a.l > b.l; });
        for (size_t k = 1; k < kinds.size(); ++k)
        {
            const Kind& a = kinds[k - 1];
            const Kind& b = kinds[k];
            if (a.w != b.w ? !(a.w - b.w >= 0.01) : !(a.l - b.l > 0.01))
                return false;
        }
        order.reserve(m_entries.size());
        for (const Kind& kind : kinds)
            order.insert(order.end(), kind.windows.begin(), kind.windows.end());
        return true;
    }

    // Otherwise the list is built by inserting, as the rule says; it is kept in blocks with their smallest
    // sizes, so that a window passes whole blocks that cannot hold its place.
    std::vector<size_t> Inserted() const
    {
        std::vector<Block> blocks;
        for (const Entry& entry : m_entries)
        {
            const double w = entry.w;
            const double l = entry.l;
            size_t b = 0;
            for (; b < blocks.size(); ++b)
            {
                Block& block = blocks[b];
                // Every window of the block is wider by 0.01 or more, or at least as wide and not shorter by
                // more than 0.01: the new one goes after all of them.
                if (block.minW - w >= 0.01 || (block.minW >= w && block.minL - l >= -0.01))
                    continue;
                const auto at = std::find_if(block.entries.begin(), block.entries.end(),
                                             [&](const Entry& e)
                                             {
                                                 if (std::fabs(e.w - w) >= 0.01)
                                                     return e.w < w;
                                                 return e.l - l < -0.01;
                                             });
                if (at != block.entries.end())
                {
                    block.entries.insert(at, entry);
                    break;
                }
            }
            if (b == blocks.size())
            {
                if (blocks.empty() || blocks.back().entries.size() >= 2 * kBlockSize)
                    blocks.emplace_back();
                b = blocks.size() - 1;
                blocks[b].entries.push_back(entry);
            }
            Block& block = blocks[b];
            block.minW = std::min(block.minW, w);
            block.minL = std::min(block.minL, l);
            if (block.entries.size() > 2 * kBlockSize)
            {
                Block tail;
                tail.entries.assign(block.entries.begin() + kBlockSize, block.entries.end());
                block.entries.resize(kBlockSize);
                Measure(block);
                Measure(tail);
                blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(tail));
            }
        }
        std::vector<size_t> order;
        for (const Block& block : blocks)
            for (const Entry& e : block.entries)
                order.push_back(e.n);
        return order;
    }

    static void Measure(Block& block)
    {
        block.minW = block.minL = std::numeric_limits<double>::infinity();
        for (const Entry& e : block.entries)
        {
            block.minW = std::min(block.minW, e.w);
            block.minL = std::min(block.minL, e.l);
        }
    }

    std::vector<Entry> m_entries;
};

SortedWindows SortWindows(const std::list<CInforDbObjectID>& ids, bool bSequential, double fitW)
{
    SortedWindows sorted;
    std::vector<WindowPtr> arrived;
    CPlacementOrder order;
    arrived.reserve(ids.size());
    order.Reserve(ids.size());
    for (const CInforDbObjectID& id : ids)
    {
        WindowPtr window = OpenWindow(id);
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
        order.Add(turned.x, turned.y);
        arrived.push_back(window);
    }
    if (!bSequential)
    {
        for (size_t n : order.Order())
            sorted.placement.push_back(arrived[n]);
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
        items.push_back(Item{window, size.x, size.y, window->IsRotated(), window->CanRotate() != 0});
    }
    arrange::CPacker packer(std::move(items), lay.Gh, lay.Gv, lay.dLimit, dCutBase);
    PlacedList result;
    if (bSavePaper)
        packer.ArrangeSolution1(lay.x0, lay.y0, lay.paperW + kFitTolerance, lay.paperL + kFitTolerance, 0, 0,
                                0, 0, result);
    else
        packer.ArrangeSolution2(lay.x0, lay.y0, lay.paperW + kFitTolerance, lay.paperL + kFitTolerance,
                                result);

    if (!bRerun && arrange::IsSequentialTypesetting(result))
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
