#include "corvane/printing/SheafrunArrange.h"

#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/drawing/ArrangeHelper.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include <QCollator>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace
{
constexpr double kTolerance = 1e-10;
constexpr double kEndlessStrip = 65535.0;
constexpr int kCodeNoCandidatePaper = 31;
constexpr int kCodeLargerThanPaper = 32;
constexpr int kCodeNotArranged = 33;

using WindowPtr = QvSmartPtr<CDrawingWindow>;

WindowPtr OpenWindow(const CInforDbObjectID& id, QvDw::OpenMode mode = QvDw::eRead)
{
    return WindowPtr(id.SafeOpenObject(mode, false));
}

template <class T> QvSmartPtr<T> OpenSettings(const CInforDbObjectID& id)
{
    return QvSmartPtr<T>(id.SafeOpenObject(QvDw::eRead, false));
}

// The text of a report code: the language's string, else the built-in default.
QString CodeText(int nCode, const QString& strDefault)
{
    const int nId = CSharedGlobals::ResourceIDFromErrorWarningCode(nCode);
    QString strText = nId ? LoadResString(nId) : QString();
    return strText.isEmpty() ? strDefault : strText;
}

QString NotArrangedText()
{
    return CodeText(kCodeNotArranged,
                    QStringLiteral("图纸排版警告-图纸没有被排版，可能是由于找不到合适的纸张排版该图纸"));
}

std::mutex g_localeLock;
std::optional<QLocale> g_sortLocale;

// The extent of a row including the gap below it.
double Extent(const CPrintPageRow& row)
{
    return row.m_dY1 - row.m_dY0;
}

double SummedExtents(const CPrintPage& page)
{
    double d = 0.0;
    for (const CPrintPageRow* pRow : page.m_rows)
        d += Extent(*pRow);
    return d;
}
} // namespace

CPaperRecord CPaperRecord::FromSettings(const CPrintSettingConfig& settings, const CPressyardProject& project)
{
    CPaperRecord p;
    p.m_dWidth = settings.m_nPaperWidth * 0.1;
    p.m_dLength = settings.m_nPaperLength * 0.1;
    p.m_nSizeCode = settings.m_nPaperSize;
    p.m_bRoll = settings.m_nMediaType == 0 ? 1 : 0;
    p.m_bCanTurn = settings.m_bCanBeLandscape ? 1 : 0;
    const std::array<double, 12>& g = project.m_dPrinterGeometry;
    // Stored as left, right, top, bottom, each portrait then landscape.
    for (int i = 0; i < 4; ++i)
    {
        p.m_dPortrait[i] = g[2 * i];
        p.m_dLandscape[i] = g[2 * i + 1];
    }
    if (settings.m_bAdditionalMargin)
    {
        p.m_dAdditional[0] = settings.m_nALMargin * 0.1;
        p.m_dAdditional[1] = settings.m_nARMargin * 0.1;
        p.m_dAdditional[2] = settings.m_nATMargin * 0.1;
        p.m_dAdditional[3] = settings.m_nABMargin * 0.1;
    }
    return p;
}

CPaperRecord CPaperRecord::FromCandidate(const CCandidatePaper& paper)
{
    CPaperRecord p;
    p.m_dWidth = paper.m_nWidth * 0.1;
    p.m_dLength = paper.m_nLength * 0.1;
    p.m_nSizeCode = paper.m_nSizeId;
    p.m_bRoll = paper.m_nMediaType == 0 ? 1 : 0;
    p.m_bCanTurn = paper.m_bCanBeLandscape ? 1 : 0;
    const double* margins[4] = {paper.m_dLeftMargin, paper.m_dRightMargin, paper.m_dTopMargin,
                                paper.m_dBottomMargin};
    for (int i = 0; i < 4; ++i)
    {
        p.m_dPortrait[i] = margins[i][0];
        p.m_dLandscape[i] = margins[i][1];
    }
    paper.GetAdditionalMargin(p.m_dAdditional[0], p.m_dAdditional[1], p.m_dAdditional[2], p.m_dAdditional[3]);
    return p;
}

std::unique_ptr<CPrintPage> CPaperRecord::MakePage(int nPaperIndex, int bTurned) const
{
    auto pPage = std::make_unique<CPrintPage>();
    pPage->m_dWidth = m_dWidth;
    pPage->m_dLength = m_dLength;
    pPage->m_bPortrait = bTurned ? 0 : 1;
    const double* m = bTurned ? m_dLandscape : m_dPortrait;
    pPage->m_dLeftMargin = m[0];
    pPage->m_dRightMargin = m[1];
    pPage->m_dTopMargin = m[2];
    pPage->m_dBottomMargin = m[3];
    pPage->m_dAddLeftMargin = m_dAdditional[0];
    pPage->m_dAddRightMargin = m_dAdditional[1];
    pPage->m_dAddTopMargin = m_dAdditional[2];
    pPage->m_dAddBottomMargin = m_dAdditional[3];
    pPage->m_nPaperIndex = nPaperIndex;
    pPage->m_bOwnsRows = 1;
    return pPage;
}

CSheafrunArrange::CSheafrunArrange(CPressyardDoc& document, std::list<CInforDbObjectID>& windows,
                                   CPrintPageList& pages)
    : m_document(document), m_windows(windows), m_pages(pages)
{
}

void CSheafrunArrange::SetSortLocale(const QLocale& locale)
{
    std::lock_guard<std::mutex> lock(g_localeLock);
    g_sortLocale = locale;
}

QLocale CSheafrunArrange::SortLocale()
{
    std::lock_guard<std::mutex> lock(g_localeLock);
    return g_sortLocale ? *g_sortLocale : QLocale::system();
}

double CSheafrunArrange::WidenStripWidth(double w)
{
    if (w > 270 && w < 305)
        w += 15;
    if (w <= 270 && w > 190 && w < 212)
        w += 15;
    if (w <= 190)
        w += 15;
    return w;
}

void CSheafrunArrange::SortWindowIds(const std::list<CInforDbObjectID>& in, int nSortMode,
                                     std::list<CInforDbObjectID>& out)
{
    if (nSortMode == 0)
    {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    SortWindowIds(in, ReadLabels(in), nSortMode, out);
}

std::vector<QString> CSheafrunArrange::ReadLabels(const std::list<CInforDbObjectID>& windows)
{
    // Labels are read once: a label may open the window's document.
    std::vector<QString> labels;
    labels.reserve(windows.size());
    for (const CInforDbObjectID& id : windows)
    {
        QString strLabel;
        if (WindowPtr window = OpenWindow(id))
            window->GetLabel(strLabel);
        labels.push_back(strLabel);
    }
    return labels;
}

void CSheafrunArrange::SortWindowIds(const std::list<CInforDbObjectID>& in,
                                     const std::vector<QString>& labels, int nSortMode,
                                     std::list<CInforDbObjectID>& out)
{
    std::vector<std::pair<QString, CInforDbObjectID>> items;
    items.reserve(in.size());
    auto label = labels.begin();
    for (const CInforDbObjectID& id : in)
        items.emplace_back(*label++, id);
    QCollator collator(SortLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool bAscending = nSortMode == 1;
    // Stable: the pages of one file share its label and go on in their own order.
    std::stable_sort(items.begin(), items.end(),
                     [&](const auto& a, const auto& b)
                     {
                         const int n = BlendCompare(a.first, b.first, collator);
                         return bAscending ? n < 0 : n > 0;
                     });
    for (const auto& item : items)
        out.push_back(item.second);
}

void CSheafrunArrange::SortWindowsByInvoice(std::list<CInforDbObjectID>& windows, int nKey)
{
    if (nKey == InvoiceIdentity::eSortNone)
        return;
    std::vector<CInforDbObjectID> ids(windows.begin(), windows.end());
    std::vector<DwInvoiceIdentity> identities;
    identities.reserve(ids.size());
    for (const CInforDbObjectID& id : ids)
    {
        WindowPtr window = OpenWindow(id);
        identities.push_back(window ? window->GetInvoiceIdentity() : DwInvoiceIdentity());
    }
    windows.clear();
    for (size_t i : InvoiceIdentity::SortOrder(identities, nKey))
        windows.push_back(ids[i]);
}

void CSheafrunArrange::InterleaveWindowIds(const std::list<CInforDbObjectID>& in, int nArrangeMode,
                                           std::list<CInforDbObjectID>& out)
{
    if (nArrangeMode != 1)
    {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    const std::vector<CInforDbObjectID> ids(in.begin(), in.end());
    const size_t n = ids.size();
    const size_t h = (n + 1) / 2;
    for (size_t k = 0; k < n; ++k)
        out.push_back(k % 2 == 0 ? ids[k / 2] : ids[h + k / 2]);
}

void CSheafrunArrange::SortWindowsByTop(const std::list<CInforDbObjectID>& in,
                                        std::list<CInforDbObjectID>& out)
{
    std::vector<std::pair<double, CInforDbObjectID>> items;
    items.reserve(in.size());
    for (const CInforDbObjectID& id : in)
    {
        WindowPtr window = OpenWindow(id);
        items.emplace_back(window ? window->GetPosition().y : 0.0, id);
    }
    // Stable: windows at the same height keep their order.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& item : items)
        out.push_back(item.second);
}

void CSheafrunArrange::SetDeflates()
{
    CPressyardProject& project = m_document.Project();
    double d[4] = {0, 0, 0, 0};
    if (project.TaskType == QvOutputKind::Pdf)
    {
        QvSmartPtr<CPdfConvertConfig> pdf = OpenSettings<CPdfConvertConfig>(project.PdfConvertConfig());
        if (pdf && pdf->m_bDeflate)
        {
            d[0] = pdf->m_nLeftDeflate * 0.1;
            d[1] = pdf->m_nRightDeflate * 0.1;
            d[2] = pdf->m_nTopDeflate * 0.1;
            d[3] = pdf->m_nBottomDeflate * 0.1;
        }
    }
    else
    {
        QvSmartPtr<CPrintSettingConfig> print =
            OpenSettings<CPrintSettingConfig>(project.PrintSettingConfig());
        if (print && print->m_bDeflate)
        {
            d[0] = print->m_nLeftDeflate * 0.1;
            d[1] = print->m_nRightDeflate * 0.1;
            d[2] = print->m_nTopDeflate * 0.1;
            d[3] = print->m_nBottomDeflate * 0.1;
        }
    }
    for (const CInforDbObjectID& id : m_windows)
    {
        if (WindowPtr window = OpenWindow(id, QvDw::eWrite))
            window->SetDeflate(d[0], d[1], d[2], d[3]);
    }
}

CPaperRecord CSheafrunArrange::PaperOf(int nPaperIndex, const CPrintSettingConfig& settings) const
{
    CPressyardProject& project = m_document.Project();
    QvSmartPtr<CCandidatePaperList> papers = OpenSettings<CCandidatePaperList>(project.CandidatePaperList());
    const bool bCandidate = papers && nPaperIndex >= 0 && nPaperIndex < papers->GetSize();
    return bCandidate ? CPaperRecord::FromCandidate(papers->GetAt(nPaperIndex))
                      : CPaperRecord::FromSettings(settings, project);
}

double CSheafrunArrange::SheetLengthLimit(const CPaperRecord& paper, const CPrintSettingConfig& settings)
{
    return paper.m_bRoll ? settings.m_nPaperLengthLimit : paper.m_dLength + 2.0 * settings.m_nVGap;
}

void CSheafrunArrange::PlaceOnStrip(std::list<CInforDbObjectID>& windows, double dWidth, double dLength,
                                    int nPaperIndex)
{
    QvSmartPtr<CPrintSettingConfig> print =
        OpenSettings<CPrintSettingConfig>(m_document.Project().PrintSettingConfig());
    const CPrintSettingConfig defaults;
    const CPrintSettingConfig& ps = print ? *print : defaults;
    CArrangeHelper helper;
    DwSize strip(dWidth, dLength);
    if (ps.m_bPrintToPltFile && ps.m_nTaskToPLTOption == 0)
    {
        helper.InitSetting(strip, ps.m_nHGap, ps.m_nVGap, 20.0);
        helper.Arrange(&windows, CArrangeHelper::eArrangeSequential, ps.m_bAutoFit);
    }
    else
    {
        // Rows interlocked over more than a sheet could only be shrunk onto one sheet or cut apart with
        // invoices placed later above earlier ones: on sheets a run of them ends within a sheet's length.
        double dLimit = ps.m_nPaperLengthLimit;
        const CPaperRecord paper = PaperOf(nPaperIndex, ps);
        if (!paper.m_bRoll)
            dLimit = std::min(dLimit, SheetLengthLimit(paper, ps));
        helper.InitSetting(strip, ps.m_nHGap, ps.m_nVGap, dLimit);
        helper.Arrange(&windows, static_cast<CArrangeHelper::ArrangMode>(ps.m_nArrangeMode), ps.m_bAutoFit);
    }
}

CSheafrunArrange::PlacingOrder CSheafrunArrange::OrderWindows() const
{
    QvSmartPtr<CPrintSettingConfig> print =
        OpenSettings<CPrintSettingConfig>(m_document.Project().PrintSettingConfig());
    const CPrintSettingConfig defaults;
    const CPrintSettingConfig& ps = print ? *print : defaults;
    PlacingOrder order;
    order.m_windows.assign(m_windows.begin(), m_windows.end());
    order.m_nSortMode = ps.m_nArrangeSortMode;
    order.m_nInvoiceSortKey = ps.m_nInvoiceSortKey;
    order.m_nArrangeMode = ps.m_nArrangeMode;
    order.m_bStackOrder = ps.m_bStackOrder ? 1 : 0;
    std::list<CInforDbObjectID> sorted;
    if (order.m_nSortMode == 0)
        sorted = m_windows;
    else
    {
        order.m_labels = ReadLabels(m_windows);
        SortWindowIds(m_windows, order.m_labels, order.m_nSortMode, sorted);
    }
    SortWindowsByInvoice(sorted, order.m_nInvoiceSortKey);
    // Stacking puts the sorted windows into their places after the sheets are made.
    InterleaveWindowIds(sorted, order.m_bStackOrder ? 0 : order.m_nArrangeMode, order.m_ordered);
    return order;
}

int CSheafrunArrange::Arrange(CReport* pReport, const PlacingOrder* pOrder)
{
    CPressyardProject& project = m_document.Project();
    QvSmartPtr<CPrintSettingConfig> print = OpenSettings<CPrintSettingConfig>(project.PrintSettingConfig());
    QvSmartPtr<CCandidatePaperList> papers = OpenSettings<CCandidatePaperList>(project.CandidatePaperList());
    const CPrintSettingConfig defaults;
    const CPrintSettingConfig& ps = print ? *print : defaults;

    SetDeflates();
    m_pages.clear();
    m_bStackOrderDropped = false;
    int bResult = 1;

    if (project.TaskType == QvOutputKind::Pdf)
    {
        MakePdfSheets();
        return 1;
    }

    bool bStacked = true;
    std::list<CInforDbObjectID> ordered;
    // Reading the labels again is a small part of sorting them.
    if (pOrder && pOrder->m_nSortMode == ps.m_nArrangeSortMode && pOrder->m_nInvoiceSortKey == 0 &&
        ps.m_nInvoiceSortKey == 0 && pOrder->m_nArrangeMode == ps.m_nArrangeMode &&
        pOrder->m_bStackOrder == (ps.m_bStackOrder ? 1 : 0) &&
        std::equal(m_windows.begin(), m_windows.end(), pOrder->m_windows.begin(), pOrder->m_windows.end()) &&
        (pOrder->m_nSortMode == 0 || ReadLabels(m_windows) == pOrder->m_labels))
        ordered = pOrder->m_ordered;
    else
        ordered = OrderWindows().m_ordered;

    if (ps.m_nPrinterOption == 0)
    {
        const std::array<double, 12>& g = project.m_dPrinterGeometry;
        double w = ps.m_nPaperWidth * 0.1 - (g[0] + g[2]);
        double l = ps.m_nPaperLength * 0.1 - (g[4] + g[6]);
        if (ps.m_bAdditionalMargin)
        {
            w -= ps.m_nARMargin * 0.1 + ps.m_nALMargin * 0.1;
            l -= ps.m_nABMargin * 0.1 + ps.m_nATMargin * 0.1;
        }
        w = WidenStripWidth(w);
        if (ps.m_nArrangeMode != 2)
            l = kEndlessStrip;
        PlaceOnStrip(ordered, w, l, -1);
        MakeSheets(-1, &ordered);
        if (ps.m_bStackOrder && !StackSheets(0))
            bStacked = false;
    }
    else
    {
        const int nPapers = papers ? papers->GetSize() : 0;
        if (nPapers == 0 && !ordered.empty() && pReport)
            pReport->addRecord(
                kCodeNoCandidatePaper,
                CodeText(kCodeNoCandidatePaper, QStringLiteral("图纸排版警告-没有任何备选纸张设置")));
        std::vector<std::list<CInforDbObjectID>> groups(static_cast<size_t>(nPapers));
        for (const CInforDbObjectID& id : ordered)
        {
            WindowPtr window = OpenWindow(id);
            if (!window)
                continue;
            const DwSize s = window->GetSize(1);
            const int bTurned = s.x > s.y && !window->CanRotate() ? 1 : 0;
            const int i = nPapers > 0 ? papers->Match(s.x, s.y, bTurned, ps.m_bAutoFit) : -1;
            if (i < 0 || i >= nPapers)
            {
                if (pReport)
                    pReport->addRecord(kCodeNotArranged, NotArrangedText(), window->GetFileName());
                bResult = 0;
                continue;
            }
            groups[static_cast<size_t>(i)].push_back(id);
        }
        for (int i = 0; i < nPapers; ++i)
        {
            std::list<CInforDbObjectID>& group = groups[static_cast<size_t>(i)];
            if (group.empty())
                continue;
            const CCandidatePaper& paper = papers->GetAt(i);
            double w = paper.GetPrintableWidth(0);
            double l = paper.GetPrintableLength(0);
            if (ps.m_bAutoFit && ps.m_nArrangeMode == 0)
                w = WidenStripWidth(w);
            if (ps.m_nArrangeMode != 2)
                l = kEndlessStrip;
            PlaceOnStrip(group, w, l, i);
            const std::size_t nFirst = m_pages.size();
            MakeSheets(i, &group);
            if (ps.m_bStackOrder && !StackSheets(nFirst))
                bStacked = false;
        }
    }

    if (pReport)
        ReportWindowsLargerThanPaper(*pReport);
    m_bStackOrderDropped = !bStacked;
    if (!bStacked && pReport)
        pReport->addRecord(QvCode::StackOrderNotPossible, LoadResString(IDS_STACK_ORDER_MIXED));
    if (!bResult && pReport)
        pReport->addRecord(kCodeNotArranged, NotArrangedText());
    return bResult;
}

void CSheafrunArrange::ReportWindowsLargerThanPaper(CReport& report) const
{
    // Without shrinking, a window larger than the paper it was given prints cut off; say so rather than
    // let the output look complete.
    constexpr double kSlack = 1e-6;
    for (const std::unique_ptr<CPrintPage>& pPage : m_pages)
    {
        const double A = pPage->AcrossExtent();
        const double D = pPage->DownExtent();
        for (const CPrintPageRow* pRow : pPage->m_rows)
            for (const CInforDbObjectID& id : pRow->m_windows)
            {
                WindowPtr window = OpenWindow(id);
                if (!window)
                    continue;
                double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                window->GetRect(x0, y0, x1, y1);
                if ((x1 - x0) * pRow->m_dScale > A + kSlack || (y1 - y0) * pRow->m_dScale > D + kSlack)
                    report.addRecord(
                        kCodeLargerThanPaper,
                        CodeText(kCodeLargerThanPaper, QStringLiteral("图纸排版警告-图纸幅面超出了纸张大小")),
                        window->GetFileName());
            }
    }
}

void CSheafrunArrange::MakeSheets(int nPaperIndex, std::list<CInforDbObjectID>* pWindows)
{
    CPressyardProject& project = m_document.Project();
    QvSmartPtr<CPrintSettingConfig> print = OpenSettings<CPrintSettingConfig>(project.PrintSettingConfig());
    const CPrintSettingConfig defaults;
    const CPrintSettingConfig& ps = print ? *print : defaults;
    const CPaperRecord P = PaperOf(nPaperIndex, ps);

    double L = SheetLengthLimit(P, ps);
    int M = ps.m_nArrangeMode;
    const bool bPltPerDrawing = ps.m_bPrintToPltFile && ps.m_nTaskToPLTOption == 0;
    if (bPltPerDrawing)
    {
        M = 2;
        L = 20;
    }
    if (m_windows.empty() || L < kTolerance || !pWindows)
        return;

    // Rows: windows that start above the end of the open row belong to it.
    std::list<CInforDbObjectID> byTop;
    SortWindowsByTop(*pWindows, byTop);
    std::map<CInforDbObjectID, std::size_t> placingRank;
    for (const CInforDbObjectID& id : *pWindows)
        placingRank.emplace(id, placingRank.size());
    struct RowWindow
    {
        CInforDbObjectID id;
        double x0, y0, x1, y1;
        std::size_t nRank;
    };
    const auto SameSize = [](const RowWindow& a, const RowWindow& b)
    {
        const double aw = a.x1 - a.x0, al = a.y1 - a.y0, bw = b.x1 - b.x0, bl = b.y1 - b.y0;
        constexpr double kSame = 0.01;
        return (std::fabs(aw - bw) < kSame && std::fabs(al - bl) < kSame) ||
               (std::fabs(aw - bl) < kSame && std::fabs(al - bw) < kSame);
    };
    struct RowBuild
    {
        double y0 = 0.0;
        double e = 0.0;
        std::vector<RowWindow> windows;
    };
    std::vector<RowBuild> building(1);
    for (const CInforDbObjectID& id : byTop)
    {
        WindowPtr window = OpenWindow(id);
        if (!window || !window->EnablePrint())
            continue;
        RowWindow w{id, 0, 0, 0, 0, placingRank[id]};
        window->GetRect(w.x0, w.y0, w.x1, w.y1);
        RowBuild& open = building.back();
        // On sheets, windows packed beside each other at staggered heights would chain into a row longer
        // than the sheet, which would then be shrunk although each of them fits: the window that would
        // carry a row that fits past the sheet's length opens a row of its own on the next sheet.
        const bool bPastSheet =
            !P.m_bRoll && !bPltPerDrawing && open.e - open.y0 <= L && w.y1 - open.y0 > L && w.y1 - w.y0 <= L;
        if (open.e < kTolerance || (open.e - w.y0 > kTolerance && !bPastSheet))
        {
            open.e = open.e < kTolerance ? w.y1 : std::max(open.e, w.y1);
            open.windows.push_back(w);
            continue;
        }
        // A window of the same size placed after this one but lying above it was packed into the room
        // beside the rows above: those rows stay with this one, as far as a sheet reaches, so that no
        // sheet holds a page placed after one of a later sheet.
        std::size_t nMerge = building.size();
        double e = w.y1;
        for (std::size_t r = building.size(); r-- > 0;)
        {
            e = std::max(e, building[r].e);
            if (e - building[r].y0 > L)
                break;
            if (std::any_of(building[r].windows.begin(), building[r].windows.end(),
                            [&](const RowWindow& other)
                            { return other.nRank > w.nRank && SameSize(other, w); }))
                nMerge = r;
        }
        if (nMerge < building.size())
        {
            RowBuild& merged = building[nMerge];
            for (std::size_t r = nMerge + 1; r < building.size(); ++r)
            {
                merged.e = std::max(merged.e, building[r].e);
                merged.windows.insert(merged.windows.end(), building[r].windows.begin(),
                                      building[r].windows.end());
            }
            building.resize(nMerge + 1);
            merged.e = std::max(merged.e, w.y1);
            merged.windows.push_back(w);
            continue;
        }
        RowBuild next;
        next.y0 = w.y0;
        next.e = w.y1;
        next.windows.push_back(w);
        building.push_back(std::move(next));
    }
    std::vector<std::unique_ptr<CPrintPageRow>> rows;
    for (std::size_t r = 0; r < building.size(); ++r)
    {
        const RowBuild& b = building[r];
        if (b.windows.empty())
            continue;
        auto pRow = std::make_unique<CPrintPageRow>();
        pRow->m_pDocument = &m_document;
        pRow->m_dY0 = b.y0;
        pRow->m_dX0 = 1e38;
        pRow->m_dX1 = -1e38;
        // A row reaches down to where the next one starts; the gap below it is what lies between.
        const bool bLast = r + 1 == building.size();
        pRow->m_dY1 = bLast ? b.e : building[r + 1].y0;
        pRow->m_dGap = bLast ? 0.0 : building[r + 1].y0 - b.e;
        for (const RowWindow& w : b.windows)
        {
            pRow->m_windows.push_back(w.id);
            pRow->m_dX0 = std::min(pRow->m_dX0, w.x0);
            pRow->m_dX1 = std::max(pRow->m_dX1, w.x1);
        }
        rows.push_back(std::move(pRow));
    }

    const double dPortraitAcross = P.m_dWidth - P.m_dPortrait[0] - P.m_dPortrait[1];
    const auto NeedsLandscape = [&](const CPrintPageRow& row)
    {
        if (!P.m_bCanTurn || !row.HasFixedWindow())
            return false;
        const double R = row.GetMaxRight();
        return R > dPortraitAcross && R > row.RowHeight();
    };

    std::vector<std::unique_ptr<CPrintPage>> sheets;
    std::unique_ptr<CPrintPage> pCurrent = P.MakePage(nPaperIndex, 0);
    double a = 0.0;
    int t = 0;
    for (std::unique_ptr<CPrintPageRow>& pOwned : rows)
    {
        CPrintPageRow* pRow = pOwned.release();
        const bool bLandscape = NeedsLandscape(*pRow);
        if (a < kTolerance)
        {
            if (bLandscape)
            {
                pCurrent = P.MakePage(nPaperIndex, 1);
                t = 1;
            }
            pCurrent->m_rows.push_back(pRow);
            a = Extent(*pRow);
            continue;
        }
        const double c = a + pRow->RowHeight();
        if ((P.m_bRoll || M != 2) && c <= L && t == 0)
        {
            if (bLandscape)
            {
                sheets.push_back(std::move(pCurrent));
                pCurrent = P.MakePage(nPaperIndex, 1);
                pCurrent->m_rows.push_back(pRow);
                a = Extent(*pRow);
                t = 1;
            }
            else
            {
                pCurrent->m_rows.push_back(pRow);
                a = c + pRow->m_dGap;
            }
            continue;
        }
        sheets.push_back(std::move(pCurrent));
        pCurrent = P.MakePage(nPaperIndex, bLandscape ? 1 : 0);
        pCurrent->m_rows.push_back(pRow);
        a = Extent(*pRow);
        t = bLandscape ? 1 : 0;
    }
    sheets.push_back(std::move(pCurrent));

    // The last piece of a roll takes rows from the piece before it until it is as long as the paper is
    // wide, so that no short offcut is left.
    if (P.m_bRoll && !bPltPerDrawing && sheets.size() >= 2)
    {
        CPrintPage& last = *sheets[sheets.size() - 1];
        CPrintPage& before = *sheets[sheets.size() - 2];
        if (last.m_bPortrait && before.m_bPortrait)
        {
            while (SummedExtents(last) < P.m_dWidth && before.m_rows.size() >= 2 &&
                   SummedExtents(before) - Extent(*before.m_rows.back()) >= P.m_dWidth)
            {
                last.m_rows.push_front(before.m_rows.back());
                before.m_rows.pop_back();
            }
        }
    }

    for (std::unique_ptr<CPrintPage>& pSheet : sheets)
    {
        pSheet->m_nPaperIndex = nPaperIndex;
        pSheet->FitRows(P.m_bRoll);
        if (P.m_bRoll && P.m_nSizeCode == 256 && pSheet->m_rows.size() == 1 &&
            pSheet->m_rows.front()->m_windows.size() == 1)
        {
            double dWidth = 0.0;
            double dLength = 0.0;
            pSheet->GetNeededSize(dWidth, dLength);
            pSheet->m_dWidth = dWidth;
            pSheet->m_dLength = dLength;
        }
    }
    for (std::unique_ptr<CPrintPage>& pSheet : sheets)
    {
        if (pSheet->m_bPortrait)
            m_pages.push_back(std::move(pSheet));
    }
    for (std::unique_ptr<CPrintPage>& pSheet : sheets)
    {
        if (pSheet)
            m_pages.push_back(std::move(pSheet));
    }
}

void CSheafrunArrange::MakePdfSheets()
{
    m_pages.clear();
    CPressyardProject& project = m_document.Project();
    QvSmartPtr<CPrintSettingConfig> print = OpenSettings<CPrintSettingConfig>(project.PrintSettingConfig());
    QvSmartPtr<CPdfConvertConfig> pdf = OpenSettings<CPdfConvertConfig>(project.PdfConvertConfig());
    const CPdfConvertConfig defaults;
    const CPdfConvertConfig& pc = pdf ? *pdf : defaults;

    double m[4] = {0.2, 0.2, 0.2, 0.2};
    if (pc.m_bHaveMargin)
    {
        m[0] = std::max(0.2, pc.m_nLMargin * 0.1);
        m[1] = std::max(0.2, pc.m_nRMargin * 0.1);
        m[2] = std::max(0.2, pc.m_nTMargin * 0.1);
        m[3] = std::max(0.2, pc.m_nBMargin * 0.1);
    }
    const double left = m[0], right = m[1], top = m[2], bottom = m[3];

    std::list<CInforDbObjectID> ordered;
    SortWindowIds(m_windows, print ? print->m_nArrangeSortMode : 0, ordered);
    SortWindowsByInvoice(ordered, print ? print->m_nInvoiceSortKey : 0);
    const double pw = pc.m_nPaperWidth * 0.1;
    const double pl = pc.m_nPaperLength * 0.1;
    for (const CInforDbObjectID& id : ordered)
    {
        WindowPtr window = OpenWindow(id, QvDw::eWrite);
        if (!window || !window->EnablePrint())
            continue;
        window->SetAutoFitScale(1.0);
        window->SetRotated(0, 0);
        auto pRow = new CPrintPageRow;
        pRow->m_pDocument = &m_document;
        window->GetRect(pRow->m_dX0, pRow->m_dY0, pRow->m_dX1, pRow->m_dY1);
        pRow->m_windows.push_back(id);

        const DwSize size = window->GetSize(1);
        double w = size.x;
        double h = size.y;
        bool bUpright = false;
        if (pc.m_nOutputFormSizeOption == 0)
            bUpright = top + bottom + h > left + right + w;
        else
        {
            bUpright = h > w;
            bool bReplaced = false;
            // A paper of no size cannot stand for any window.
            if (pw > 0 && pl > 0)
            {
                if (bUpright && (w / pw > 0.85 || h / pl > 0.85))
                {
                    w = pw;
                    h = pl;
                    bReplaced = true;
                }
                else if (!bUpright && (h / pw > 0.85 || w / pl > 0.85))
                {
                    w = pl;
                    h = pw;
                    bReplaced = true;
                }
            }
            if (bReplaced && pc.m_bDeflate)
            {
                double dl = 0, dr = 0, dt = 0, db = 0;
                window->GetDeflate(&dl, &dr, &dt, &db);
                w -= dl + dr;
                h -= dt + db;
            }
        }
        const double W = left + right + w;
        const double H = top + bottom + h;

        auto pPage = std::make_unique<CPrintPage>();
        pPage->m_dWidth = bUpright ? W : H;
        pPage->m_dLength = bUpright ? H : W;
        pPage->m_bPortrait = bUpright ? 1 : 0;
        pPage->m_dAddLeftMargin = left;
        pPage->m_dAddBottomMargin = bottom;
        pPage->m_dAddRightMargin = right;
        pPage->m_dAddTopMargin = top;
        pPage->m_nPaperIndex = -1;
        pPage->m_bOwnsRows = 1;
        pPage->m_rows.push_back(pRow);
        pPage->FitRows(0);
        m_pages.push_back(std::move(pPage));
    }
}

bool CSheafrunArrange::StackSheets(std::size_t nFirst)
{
    struct Place
    {
        std::list<CInforDbObjectID>::iterator it;
        QRectF rect;
        int bRotated = 0;
        DwPoint position;
        double dAutoFit = 1.0;
    };
    std::vector<std::vector<Place>> sheets;
    for (std::size_t s = nFirst; s < m_pages.size(); ++s)
    {
        CPrintPage& page = *std::next(m_pages.begin(), static_cast<std::ptrdiff_t>(s))->get();
        const std::vector<QRectF> rects = page.PlacedRects(DwPoint());
        std::vector<Place> places;
        std::size_t k = 0;
        for (CPrintPageRow* pRow : page.m_rows)
            for (auto it = pRow->m_windows.begin(); it != pRow->m_windows.end(); ++it, ++k)
            {
                WindowPtr window = OpenWindow(*it);
                if (!window || k >= rects.size())
                    return false;
                places.push_back({it, rects[k], window->IsRotated(), window->GetPosition(),
                                  window->GetAutoFitScale()});
            }
        sheets.push_back(std::move(places));
    }
    if (sheets.size() < 2 || sheets.front().empty())
        return true;
    // A sheet is alike when its windows, of the first window's size and turn, lie in the first sheet's
    // first places.
    constexpr double kSame = 0.05;
    const Place& model = sheets.front().front();
    const auto Alike = [&](const std::vector<Place>& sheet)
    {
        if (sheet.empty() || sheet.size() > sheets.front().size())
            return false;
        for (std::size_t p = 0; p < sheet.size(); ++p)
        {
            const QRectF& a = sheet[p].rect;
            const QRectF& b = sheets.front()[p].rect;
            if (sheet[p].bRotated != model.bRotated || std::fabs(a.width() - model.rect.width()) > kSame ||
                std::fabs(a.height() - model.rect.height()) > kSame || std::fabs(a.left() - b.left()) > kSame ||
                std::fabs(a.top() - b.top()) > kSame)
                return false;
        }
        return true;
    };
    const std::size_t P = sheets.front().size();
    for (std::size_t s = 0; s + 1 < sheets.size(); ++s)
        if (sheets[s].size() != P || !Alike(sheets[s]))
            return false;
    // A last sheet laid out otherwise (a lone invoice turned, say) keeps the last invoices and goes at
    // the bottom of the pile; the stacks above it still read in order.
    if (!Alike(sheets.back()))
        sheets.pop_back();
    if (sheets.size() < 2)
        return true;
    std::vector<CInforDbObjectID> order;
    for (const std::vector<Place>& sheet : sheets)
        for (const Place& place : sheet)
            order.push_back(*place.it);
    const std::size_t S = sheets.size();
    const std::size_t nInLast = sheets.back().size();
    std::size_t n = 0;
    for (std::size_t p = 0; p < P; ++p)
    {
        const std::size_t nSheets = p < nInLast ? S : S - 1;
        for (std::size_t s = 0; s < nSheets; ++s)
        {
            Place& place = sheets[s][p];
            const CInforDbObjectID id = order[n++];
            *place.it = id;
            if (WindowPtr window = OpenWindow(id, QvDw::eWrite))
            {
                window->SetPosition(place.position);
                window->SetAutoFitScale(place.dAutoFit);
            }
        }
    }
    return true;
}
