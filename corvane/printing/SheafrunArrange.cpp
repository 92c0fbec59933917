/*
 * Sorts drawing windows, packs them onto a strip as wide as the paper and cuts the strip into
 * pages; PDF output gets a page per window instead. Arrange does it in one go, while Begin and
 * repeated Continue do the same in slices, with Work and SheetWork holding the phase and place
 * between them. Deflates are set first, then windows are ordered and grouped by paper, and each
 * group is placed, cut into sheets and, if asked, stacked. Windows are passed as ids and opened
 * where needed. The window list must stay unchanged until the last slice.
 */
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
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace
{
// A length below this counts as nothing: an open row or page whose running length is under it is
// taken as still empty, and windows overlapping by no more than this do not share a row.
constexpr double kTolerance = 1e-10;
// Strip length for the arrange modes other than 2; the strip is then cut into sheets afterwards,
// so the paper's own length does not bound the placing.
constexpr double kEndlessStrip = 65535.0;
// These codes go into the report and also select the translated text in CodeText, so changing one
// changes both.
constexpr int kCodeNoCandidatePaper = 31;
constexpr int kCodeLargerThanPaper = 32;
constexpr int kCodeNotArranged = 33;

using WindowPtr = QvSmartPtr<CDrawingWindow>;

// Opens for reading unless told otherwise; code that sets a position, scale, turn or deflate asks
// for eWrite. Callers test the result for null before using it.
WindowPtr OpenWindow(const CInforDbObjectID& id, QvDw::OpenMode mode = QvDw::eRead)
{
    return WindowPtr(id.SafeOpenObject(mode, false));
}

// Callers test for null and go on with default-constructed settings, or without a candidate list.
template <class T> QvSmartPtr<T> OpenSettings(const CInforDbObjectID& id)
{
    return QvSmartPtr<T>(id.SafeOpenObject(QvDw::eRead, false));
}

// The text of a report code: the language's string, else the built-in default.
QString CodeText(int nCode, const QString& strDefault)
{
    // Id 0 means the code has no string resource. A resource that loads as empty text ends in the
    // default as well.
    const int nId = CSharedGlobals::ResourceIDFromErrorWarningCode(nCode);
    QString strText = nId ? LoadResString(nId) : QString();
    return strText.isEmpty() ? strDefault : strText;
}

QString NotArrangedText()
{
    return CodeText(kCodeNotArranged,
                    QStringLiteral("图纸排版警告-图纸没有被排版，可能是由于找不到合适的纸张排版该图纸"));
}

// Guards g_sortLocale, because LabelOrder reads the locale on a worker thread when the arrangement
// runs in slices.
std::mutex g_localeLock;
// Empty until SetSortLocale is called; the system locale is used until then.
std::optional<QLocale> g_sortLocale;

// The extent of a row including the gap below it.
double Extent(const CPrintPageRow& row)
{
    // Windows reaching from 0 to 200 with the next row starting at 210 give m_dY1 210 and so an
    // extent of 210. The last row ends with its windows.
    return row.m_dY1 - row.m_dY0;
}

// Length of roll the rows of a page take, gaps included. It is used to even out the last two
// pieces of a roll before FitRows has run.
double SummedExtents(const CPrintPage& page)
{
    double d = 0.0;
    for (const CPrintPageRow* pRow : page.m_rows)
        d += Extent(*pRow);
    return d;
}
} // namespace

// The settings hold lengths in tenths, so a width of 2100 becomes 210, while the printer geometry
// is copied without scaling.
CPaperRecord CPaperRecord::FromSettings(const CPrintSettingConfig& settings, const CPressyardProject& project)
{
    CPaperRecord p;
    p.m_dWidth = settings.m_nPaperWidth * 0.1;
    p.m_dLength = settings.m_nPaperLength * 0.1;
    p.m_nSizeCode = settings.m_nPaperSize;
    // Media type 0 is a roll; other values are sheets, which have a fixed length.
    p.m_bRoll = settings.m_nMediaType == 0 ? 1 : 0;
    p.m_bCanTurn = settings.m_bCanBeLandscape ? 1 : 0;
    const std::array<double, 12>& g = project.m_dPrinterGeometry;
    // Stored as left, right, top, bottom, each portrait then landscape.
    for (int i = 0; i < 4; ++i)
    {
        // For the right margin (i = 1) this takes g[2] for portrait and g[3] for landscape. Only
        // the first eight of the twelve values are read.
        p.m_dPortrait[i] = g[2 * i];
        p.m_dLandscape[i] = g[2 * i + 1];
    }
    // With the switch off the additional margins stay as a new record has them, whatever numbers
    // the settings still hold.
    if (settings.m_bAdditionalMargin)
    {
        p.m_dAdditional[0] = settings.m_nALMargin * 0.1;
        p.m_dAdditional[1] = settings.m_nARMargin * 0.1;
        p.m_dAdditional[2] = settings.m_nATMargin * 0.1;
        p.m_dAdditional[3] = settings.m_nABMargin * 0.1;
    }
    return p;
}

// Gives the same kind of record as FromSettings, but the printer margins belong to the candidate
// paper itself, index 0 for portrait and 1 for landscape, instead of coming from the project.
CPaperRecord CPaperRecord::FromCandidate(const CCandidatePaper& paper)
{
    CPaperRecord p;
    p.m_dWidth = paper.m_nWidth * 0.1;
    p.m_dLength = paper.m_nLength * 0.1;
    p.m_nSizeCode = paper.m_nSizeId;
    p.m_bRoll = paper.m_nMediaType == 0 ? 1 : 0;
    p.m_bCanTurn = paper.m_bCanBeLandscape ? 1 : 0;
    // The order left, right, top, bottom must match the one MakePage reads the arrays in.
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

// Width and length stay those of the upright paper even on a turned page. Only m_bPortrait and the
// printer margins follow the turn; the additional margins are the same both ways.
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
    // The page takes over the rows put into it, so callers hand it raw pointers they no longer
    // own.
    pPage->m_bOwnsRows = 1;
    return pPage;
}

// Only references are kept: the document and both lists must outlive this object. Between Begin
// and the last Continue the window list must not change, as Work holds iterators into it.
CSheafrunArrange::CSheafrunArrange(CPressyardDoc& document, std::list<CInforDbObjectID>& windows,
                                   CPrintPageList& pages)
    : m_document(document), m_windows(windows), m_pages(pages)
{
}

void CSheafrunArrange::SetSortLocale(const QLocale& locale)
{
    std::lock_guard<std::mutex> lock(g_localeLock);
    // Takes effect with the next sort; a sort already running keeps the locale its collator was
    // made with.
    g_sortLocale = locale;
}

// Returns a copy made under the lock, so that a long sort does not hold the lock.
QLocale CSheafrunArrange::SortLocale()
{
    std::lock_guard<std::mutex> lock(g_localeLock);
    return g_sortLocale ? *g_sortLocale : QLocale::system();
}

// Adds 15 to widths up to 190, above 190 and below 212, and above 270 and below 305. So 200
// becomes 215 and 297 becomes 312, while 212, 250 and 305 stay as they are.
double CSheafrunArrange::WidenStripWidth(double w)
{
    if (w > 270 && w < 305)
        w += 15;
    // The bands are tested from wide to narrow so that no width is widened twice: 180 becomes 195
    // in the last test, and 195 would have passed this one had it come later.
    if (w <= 270 && w > 190 && w < 212)
        w += 15;
    if (w <= 190)
        w += 15;
    return w;
}

// Appends to out without clearing it. Mode 0 keeps the given order and spares reading the labels.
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

// Returns one label per window in list order. A window that does not open gets an empty label, so
// that label i still belongs to window i.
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

// Returns, for each place in the sorted order, the index of the window that goes there. Besides
// its arguments it reads only the locale, which is behind a lock; that is what lets Step run it on
// another thread.
std::vector<std::size_t> CSheafrunArrange::LabelOrder(const std::vector<QString>& labels, int nSortMode)
{
    std::vector<std::size_t> order(labels.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    QCollator collator(SortLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Mode 1 sorts ascending and other values descending. Mode 0, unsorted, has to be handled by
    // the caller.
    const bool bAscending = nSortMode == 1;
    // Stable: the pages of one file share its label and go on in their own order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b)
                     {
                         const int n = BlendCompare(labels[a], labels[b], collator);
                         // Descending turns the comparison round instead of reversing the finished
                         // order, which would also reverse windows with equal labels.
                         return bAscending ? n < 0 : n > 0;
                     });
    return order;
}

// The labels must come from the same list in the same order, one for each window, since the sorted
// indices are used to look up the ids.
void CSheafrunArrange::SortWindowIds(const std::list<CInforDbObjectID>& in,
                                     const std::vector<QString>& labels, int nSortMode,
                                     std::list<CInforDbObjectID>& out)
{
    const std::vector<CInforDbObjectID> ids(in.begin(), in.end());
    for (std::size_t i : LabelOrder(labels, nSortMode))
        out.push_back(ids[i]);
}

// Reorders the list in place by the identity read from each window. With eSortNone the list is
// left alone and no window is opened. It runs after the label sort, on that sort's result.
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
        // A window that does not open still gets an empty identity, keeping identities and ids in
        // step for the index lookup below.
        identities.push_back(window ? window->GetInvoiceIdentity() : DwInvoiceIdentity());
    }
    windows.clear();
    for (size_t i : InvoiceIdentity::SortOrder(identities, nKey))
        windows.push_back(ids[i]);
}

// In arrange mode 1 the first and second halves are dealt out alternately; other modes copy the
// order unchanged. Ids are appended to out.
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
    // Rounded up so that an odd count leaves the extra window in the first half. For five windows
    // h is 3 and the result is 0, 3, 1, 4, 2.
    const size_t h = (n + 1) / 2;
    for (size_t k = 0; k < n; ++k)
        out.push_back(k % 2 == 0 ? ids[k / 2] : ids[h + k / 2]);
}

// Appends the ids by rising y. A window that does not open counts as y 0 and is kept in the list.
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

// An index outside the candidate list, including the -1 that stands for no candidate paper, gives
// the paper of the print settings.
CPaperRecord CSheafrunArrange::PaperOf(int nPaperIndex, const CPrintSettingConfig& settings) const
{
    CPressyardProject& project = m_document.Project();
    QvSmartPtr<CCandidatePaperList> papers = OpenSettings<CCandidatePaperList>(project.CandidatePaperList());
    const bool bCandidate = papers && nPaperIndex >= 0 && nPaperIndex < papers->GetSize();
    return bCandidate ? CPaperRecord::FromCandidate(papers->GetAt(nPaperIndex))
                      : CPaperRecord::FromSettings(settings, project);
}

// For a roll this is the length limit of the settings; for a sheet, its length plus two vertical
// gaps, so 297 with a gap of 5 gives 307. Both PlaceOnStrip and BeginSheets take the limit from
// here, which keeps placing and cutting in agreement on sheets.
double CSheafrunArrange::SheetLengthLimit(const CPaperRecord& paper, const CPrintSettingConfig& settings)
{
    return paper.m_bRoll ? settings.m_nPaperLengthLimit : paper.m_dLength + 2.0 * settings.m_nVGap;
}

// Has the helper place the windows on the strip. SheetsStep later builds its rows from the
// positions and rectangles of these windows, so this must come before the sheets of the same list
// are made.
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
        // The 20 is the same length limit BeginSheets sets for this case, and the placing is
        // sequential whatever the arrange mode in the settings.
        helper.InitSetting(strip, ps.m_nHGap, ps.m_nVGap, 20.0);
        helper.Arrange(&windows, CArrangeHelper::eArrangeSequential, ps.m_bAutoFit);
    }
    else
    {
        // Rows interlocked over more than a sheet could only be shrunk onto one sheet or cut apart with
        // invoices placed later above earlier ones: on sheets a run of them ends within a sheet's length.
        double dLimit = ps.m_nPaperLengthLimit;
        const CPaperRecord paper = PaperOf(nPaperIndex, ps);
        // With a setting of 5000, a 297 long sheet and a gap of 5, the limit drops to 307; a roll
        // keeps the 5000.
        if (!paper.m_bRoll)
            dLimit = std::min(dLimit, SheetLengthLimit(paper, ps));
        helper.InitSetting(strip, ps.m_nHGap, ps.m_nVGap, dLimit);
        helper.Arrange(&windows, static_cast<CArrangeHelper::ArrangMode>(ps.m_nArrangeMode), ps.m_bAutoFit);
    }
}

// Works out the placing order without placing anything. The windows, settings and labels it rests
// on are stored beside the result, so that Begin can tell whether the order still holds.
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
        // The labels are kept in the order as well as used for sorting, because Begin compares
        // them with freshly read ones.
        order.m_labels = ReadLabels(m_windows);
        SortWindowIds(m_windows, order.m_labels, order.m_nSortMode, sorted);
    }
    SortWindowsByInvoice(sorted, order.m_nInvoiceSortKey);
    // Stacking puts the sorted windows into their places after the sheets are made.
    InterleaveWindowIds(sorted, order.m_bStackOrder ? 0 : order.m_nArrangeMode, order.m_ordered);
    return order;
}

// What an arrangement keeps from one part to the next: the phase it is in and the place in the list that
// phase walks.
struct CSheafrunArrange::SheetWork
{
    enum Phase
    {
        eTops,
        eRows,
        eMakeRows,
        eCut,
        eFit,
        eDone
    };
    // Starting as eDone means that work for which BeginSheets finds nothing to do is finished at
    // the first SheetsStep.
    Phase nPhase = eDone;
    int nPaperIndex = -1;
    // Not owned. In a sliced run it points into Work::groups, which therefore must not be resized
    // while sheets are being made.
    std::list<CInforDbObjectID>* pWindows = nullptr;
    CPaperRecord P;
    double L = 0.0;
    int M = 0;
    bool bPltPerDrawing = false;
    std::list<CInforDbObjectID>::const_iterator next;
    std::vector<std::pair<double, CInforDbObjectID>> byTop;
    // Each window's position in the placing order. Rows are gathered by height, and this rank
    // shows when that differs from the order the windows were placed in.
    std::map<CInforDbObjectID, std::size_t> placingRank;
    struct RowWindow
    {
        CInforDbObjectID id;
        double x0, y0, x1, y1;
        std::size_t nRank;
    };
    // A row being gathered: y0 is its top on the strip and e the lowest end of its windows. An e
    // of 0 marks the first row while it is still empty.
    struct RowBuild
    {
        double y0 = 0.0;
        double e = 0.0;
        std::vector<RowWindow> windows;
    };
    std::vector<RowBuild> building;
    // Rows stay owned here until eCut hands them to a page, so dropping the work before that frees
    // them.
    std::vector<std::unique_ptr<CPrintPageRow>> rows;
    std::vector<std::unique_ptr<CPrintPage>> sheets;
    std::unique_ptr<CPrintPage> pCurrent;
    // Length used on pCurrent so far, including the gap below its last row.
    double a = 0.0;
    // 1 while pCurrent is a turned page, which takes no second row.
    int t = 0;
    // Place in the list the current phase walks: windows by height, gathered rows, finished rows
    // or sheets. Each phase sets it back to 0 for the next.
    std::size_t n = 0;
};

// Everything an arrangement needs between slices. Dropping it while the labels are still being
// sorted waits for that thread, since a future from std::async blocks in its destructor until the
// task ends.
struct CSheafrunArrange::Work
{
    enum Phase
    {
        eDeflates,
        eLabels,
        eSort,
        eOrder,
        eGroups,
        eGroup,
        eSheets,
        eLarger,
        eDone
    };
    Phase nPhase = eDeflates;
    CReport* pReport = nullptr;
    double dDeflate[4] = {0, 0, 0, 0};
    // Walks m_windows for the deflates and labels, and later the member list ordered for the
    // grouping.
    std::list<CInforDbObjectID>::const_iterator next;
    PlacingOrder order;
    // The labels' order, worked out on another thread from a copy of them.
    std::future<std::vector<std::size_t>> labelOrder;
    std::list<CInforDbObjectID> sorted;
    bool bSorted = false;
    std::list<CInforDbObjectID> ordered;
    struct Group
    {
        int nPaperIndex = -1;
        std::list<CInforDbObjectID> windows;
    };
    std::vector<Group> groups;
    std::size_t nGroup = 0;
    // Index in m_pages of the current group's first page, so that stacking leaves the pages of
    // earlier groups alone.
    std::size_t nFirstSheet = 0;
    SheetWork sheets;
    // Turns false as soon as one group cannot be stacked and stays so until the result is
    // reported.
    bool bStacked = true;
    CPrintPageList::const_iterator nextPage;
};

namespace
{
// Windows are taken a few at a time between looks at the clock.
constexpr int kWindowsBetweenLooks = 8;

// Made anew for every slice. Through Up alone the deadline is first read at the 16th call: the
// eighth reaches UpNow, which lets the first look pass, and the real look follows eight calls
// later. At least 15 windows are thus handled in a slice, even with a deadline already past.
class CSliceClock
{
public:
    explicit CSliceClock(const QDeadlineTimer& deadline) : m_deadline(deadline) {}
    // True when the time is up, the clock read every few calls; never before a part was done, so that
    // every slice gets on.
    bool Up()
    {
        if (++m_nCalls < kWindowsBetweenLooks)
            return false;
        m_nCalls = 0;
        return UpNow();
    }
    bool UpNow()
    {
        if (m_bFirst)
        {
            // The first look is given away whatever the deadline says, so that a step too big to
            // cut is still done when the slice starts late.
            m_bFirst = false;
            return false;
        }
        return m_deadline.hasExpired();
    }

private:
    QDeadlineTimer m_deadline;
    int m_nCalls = 0;
    bool m_bFirst = true;
};
} // namespace

// Defined here because deleting m_pWork needs the complete Work type.
CSheafrunArrange::~CSheafrunArrange() = default;

// With a deadline that never expires Continue comes back only when all is done, and the labels are
// sorted on the calling thread.
int CSheafrunArrange::Arrange(CReport* pReport, const PlacingOrder* pOrder)
{
    Begin(pReport, pOrder);
    Continue(QDeadlineTimer(QDeadlineTimer::Forever));
    return m_bResult;
}

// Collects settings and the starting place without changing a window; that begins with Continue. A
// second call drops unfinished work and starts over. The report is kept as a pointer, possibly
// null, and must live until the last slice.
void CSheafrunArrange::Begin(CReport* pReport, const PlacingOrder* pOrder)
{
    CPressyardProject& project = m_document.Project();
    QvSmartPtr<CPrintSettingConfig> print = OpenSettings<CPrintSettingConfig>(project.PrintSettingConfig());
    const CPrintSettingConfig defaults;
    const CPrintSettingConfig& ps = print ? *print : defaults;

    m_pWork = std::make_unique<Work>();
    Work& work = *m_pWork;
    work.pReport = pReport;
    m_pages.clear();
    m_bStackOrderDropped = false;
    m_bResult = 1;

    // PDF output takes its deflates from its own settings, other output from the print settings,
    // both in tenths. When switched off the four values stay 0 and are still written to the
    // windows, which clears what an earlier arrangement set.
    if (project.TaskType == QvOutputKind::Pdf)
    {
        QvSmartPtr<CPdfConvertConfig> pdf = OpenSettings<CPdfConvertConfig>(project.PdfConvertConfig());
        if (pdf && pdf->m_bDeflate)
        {
            work.dDeflate[0] = pdf->m_nLeftDeflate * 0.1;
            work.dDeflate[1] = pdf->m_nRightDeflate * 0.1;
            work.dDeflate[2] = pdf->m_nTopDeflate * 0.1;
            work.dDeflate[3] = pdf->m_nBottomDeflate * 0.1;
        }
    }
    else if (print && print->m_bDeflate)
    {
        work.dDeflate[0] = print->m_nLeftDeflate * 0.1;
        work.dDeflate[1] = print->m_nRightDeflate * 0.1;
        work.dDeflate[2] = print->m_nTopDeflate * 0.1;
        work.dDeflate[3] = print->m_nBottomDeflate * 0.1;
    }
    work.next = m_windows.cbegin();

    // A given order is reused only if the windows, sort mode, arrange mode and stacking are the
    // same, the labels read now equal the stored ones, and neither side sorts by invoice, since
    // invoice identities are not stored for comparison. Otherwise m_ordered is left empty, which
    // tells Step to work the order out.
    work.order.m_windows.assign(m_windows.begin(), m_windows.end());
    work.order.m_nSortMode = ps.m_nArrangeSortMode;
    work.order.m_nInvoiceSortKey = ps.m_nInvoiceSortKey;
    work.order.m_nArrangeMode = ps.m_nArrangeMode;
    work.order.m_bStackOrder = ps.m_bStackOrder ? 1 : 0;
    // Reading the labels again is a small part of sorting them.
    if (project.TaskType != QvOutputKind::Pdf && pOrder && pOrder->m_nSortMode == ps.m_nArrangeSortMode &&
        pOrder->m_nInvoiceSortKey == 0 && ps.m_nInvoiceSortKey == 0 &&
        pOrder->m_nArrangeMode == ps.m_nArrangeMode && pOrder->m_bStackOrder == (ps.m_bStackOrder ? 1 : 0) &&
        std::equal(m_windows.begin(), m_windows.end(), pOrder->m_windows.begin(), pOrder->m_windows.end()) &&
        (pOrder->m_nSortMode == 0 || ReadLabels(m_windows) == pOrder->m_labels))
        work.order = *pOrder;
    else
        work.order.m_ordered.clear();
}

// Returns true once the arrangement is complete, and also when nothing was begun. False means the
// deadline cut the work short and another call is needed; the pages and result are final only
// after true.
bool CSheafrunArrange::Continue(const QDeadlineTimer& deadline)
{
    if (!m_pWork)
        return true;
    if (!Step(*m_pWork, deadline))
        return false;
    m_pWork.reset();
    return true;
}

// Runs phases until all is done or the time is up. Settings and papers are opened afresh in each
// slice, while the place reached is kept in work.
bool CSheafrunArrange::Step(Work& work, const QDeadlineTimer& deadline)
{
    CPressyardProject& project = m_document.Project();
    QvSmartPtr<CPrintSettingConfig> print = OpenSettings<CPrintSettingConfig>(project.PrintSettingConfig());
    QvSmartPtr<CCandidatePaperList> papers = OpenSettings<CCandidatePaperList>(project.CandidatePaperList());
    const CPrintSettingConfig defaults;
    const CPrintSettingConfig& ps = print ? *print : defaults;
    CSliceClock clock(deadline);

    // Each phase ends by going on to the next; a phase cut short leaves its place and returns.
    for (;;)
    {
        switch (work.nPhase)
        {
        case Work::eDeflates:
            for (; work.next != m_windows.cend(); ++work.next)
            {
                // Asked before the window is handled and before next moves on, so the window at
                // which a slice stops is the first one of the next slice.
                if (clock.Up())
                    return false;
                if (WindowPtr window = OpenWindow(*work.next, QvDw::eWrite))
                    window->SetDeflate(work.dDeflate[0], work.dDeflate[1], work.dDeflate[2],
                                       work.dDeflate[3]);
            }
            // PDF pages are made in one piece after all deflates are set; the ordering and
            // grouping phases below are not used for them.
            if (project.TaskType == QvOutputKind::Pdf)
            {
                MakePdfSheets();
                work.nPhase = Work::eDone;
                return true;
            }
            work.next = m_windows.cbegin();
            // Labels are needed only if the order must be worked out and the sort mode asks for
            // them. A reused order, an empty list and mode 0 go straight on.
            work.nPhase = !work.order.m_ordered.empty() || m_windows.empty() || work.order.m_nSortMode == 0
                              ? Work::eOrder
                              : Work::eLabels;
            if (work.nPhase == Work::eLabels)
                work.order.m_labels.reserve(m_windows.size());
            break;
        case Work::eLabels:
            // Labels are read once: a label may open the window's document.
            for (; work.next != m_windows.cend(); ++work.next)
            {
                if (clock.Up())
                    return false;
                QString strLabel;
                if (WindowPtr window = OpenWindow(*work.next))
                    window->GetLabel(strLabel);
                // Pushed even when the window did not open, so that the labels stay in step with
                // m_windows.
                work.order.m_labels.push_back(strLabel);
            }
            // Sorting copied labels needs nothing of the task: in slices it runs beside them.
            if (!deadline.isForever())
                work.labelOrder = std::async(std::launch::async, &CSheafrunArrange::LabelOrder,
                                             work.order.m_labels, work.order.m_nSortMode);
            // With a real deadline the worker started above sorts a copy of the labels while later
            // slices ask for the result; without one the next phase sorts on the spot.
            work.nPhase = Work::eSort;
            break;
        case Work::eSort:
        {
            std::vector<std::size_t> order;
            if (work.labelOrder.valid())
            {
                // Gives the slice back instead of blocking while the worker is busy. A call
                // without a deadline skips this test and waits in get.
                if (!deadline.isForever() &&
                    work.labelOrder.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                    return false;
                order = work.labelOrder.get();
            }
            else
                order = LabelOrder(work.order.m_labels, work.order.m_nSortMode);
            // The indices refer to the order in which the labels were read, so m_windows must
            // still be the same list as in the label phase.
            const std::vector<CInforDbObjectID> ids(m_windows.begin(), m_windows.end());
            work.sorted.clear();
            for (std::size_t i : order)
                work.sorted.push_back(ids[i]);
            work.bSorted = true;
            work.nPhase = Work::eOrder;
            break;
        }
        case Work::eOrder:
            // Ordering is one piece that cannot be cut, so the clock is read directly before it
            // starts.
            if (clock.UpNow())
                return false;
            // Passed over when Begin accepted a given order, whose list is then used as it is.
            if (work.order.m_ordered.empty() && !m_windows.empty())
            {
                std::list<CInforDbObjectID> sorted;
                if (work.bSorted)
                    sorted = std::move(work.sorted);
                else if (work.order.m_nSortMode == 0)
                    sorted = m_windows;
                else
                    SortWindowIds(m_windows, work.order.m_labels, work.order.m_nSortMode, sorted);
                SortWindowsByInvoice(sorted, work.order.m_nInvoiceSortKey);
                // Stacking puts the sorted windows into their places after the sheets are made.
                InterleaveWindowIds(sorted, work.order.m_bStackOrder ? 0 : work.order.m_nArrangeMode,
                                    work.order.m_ordered);
            }
            work.ordered = std::move(work.order.m_ordered);
            work.next = work.ordered.cbegin();
            // Printer option 0 puts all windows into one group on the paper of the settings,
            // marked by index -1. Otherwise there is a group for each candidate paper, its place
            // in the vector being the paper's index.
            if (ps.m_nPrinterOption == 0)
            {
                work.groups.push_back({-1, std::move(work.ordered)});
                work.nPhase = Work::eGroup;
                break;
            }
            work.groups.resize(static_cast<std::size_t>(papers ? papers->GetSize() : 0));
            for (std::size_t i = 0; i < work.groups.size(); ++i)
                work.groups[i].nPaperIndex = static_cast<int>(i);
            // Reported once here; with no groups, each window that opens is then also reported by
            // file name in the next phase.
            if (work.groups.empty() && !work.ordered.empty() && work.pReport)
                work.pReport->addRecord(
                    kCodeNoCandidatePaper,
                    CodeText(kCodeNoCandidatePaper, QStringLiteral("图纸排版警告-没有任何备选纸张设置")));
            work.nPhase = Work::eGroups;
            break;
        case Work::eGroups:
        {
            const int nPapers = static_cast<int>(work.groups.size());
            for (; work.next != work.ordered.cend(); ++work.next)
            {
                if (clock.Up())
                    return false;
                WindowPtr window = OpenWindow(*work.next);
                if (!window)
                    continue;
                const DwSize s = window->GetSize(1);
                // A window wider than tall that may not be rotated has to be matched against the
                // paper as turned.
                const int bTurned = s.x > s.y && !window->CanRotate() ? 1 : 0;
                const int i = nPapers > 0 ? papers->Match(s.x, s.y, bTurned, ps.m_bAutoFit) : -1;
                // A window without a fitting paper is reported and makes the overall result 0, but
                // the others are still arranged.
                if (i < 0 || i >= nPapers)
                {
                    if (work.pReport)
                        work.pReport->addRecord(kCodeNotArranged, NotArrangedText(), window->GetFileName());
                    m_bResult = 0;
                    continue;
                }
                work.groups[static_cast<std::size_t>(i)].windows.push_back(*work.next);
            }
            work.nPhase = Work::eGroup;
            break;
        }
        case Work::eGroup:
        {
            // Papers that no window was matched to are passed over and make no page.
            while (work.nGroup < work.groups.size() && work.groups[work.nGroup].windows.empty())
                ++work.nGroup;
            if (work.nGroup == work.groups.size())
            {
                work.nextPage = m_pages.cbegin();
                work.nPhase = Work::eLarger;
                break;
            }
            // Placing a group cannot be cut either, so the clock is read before it and the group
            // is left for the next slice if the time is up.
            if (clock.UpNow())
                return false;
            Work::Group& group = work.groups[work.nGroup];
            double w = 0.0;
            double l = 0.0;
            if (group.nPaperIndex < 0)
            {
                const std::array<double, 12>& g = project.m_dPrinterGeometry;
                // These entries are the portrait left, right, top and bottom margins. A width
                // setting of 2100 with 3 on each side gives 204, which WidenStripWidth then turns
                // into 219.
                w = ps.m_nPaperWidth * 0.1 - (g[0] + g[2]);
                l = ps.m_nPaperLength * 0.1 - (g[4] + g[6]);
                if (ps.m_bAdditionalMargin)
                {
                    w -= ps.m_nARMargin * 0.1 + ps.m_nALMargin * 0.1;
                    l -= ps.m_nABMargin * 0.1 + ps.m_nATMargin * 0.1;
                }
                w = WidenStripWidth(w);
            }
            else
            {
                const CCandidatePaper& paper = papers->GetAt(group.nPaperIndex);
                w = paper.GetPrintableWidth(0);
                l = paper.GetPrintableLength(0);
                // A candidate paper's strip is widened only when fitting is on and the arrange
                // mode is 0; the strip for the paper of the settings is widened regardless.
                if (ps.m_bAutoFit && ps.m_nArrangeMode == 0)
                    w = WidenStripWidth(w);
            }
            // Only mode 2 places on a strip that ends with the printable length of the paper.
            if (ps.m_nArrangeMode != 2)
                l = kEndlessStrip;
            PlaceOnStrip(group.windows, w, l, group.nPaperIndex);
            work.nFirstSheet = m_pages.size();
            BeginSheets(work.sheets, group.nPaperIndex, &group.windows);
            work.nPhase = Work::eSheets;
            break;
        }
        case Work::eSheets:
            if (!SheetsStep(work.sheets, deadline))
                return false;
            // Done once all sheets of the group exist, as they are compared with each other. A
            // group that cannot be stacked keeps its sheets as they were.
            if (ps.m_bStackOrder && !StackSheets(work.nFirstSheet))
                work.bStacked = false;
            ++work.nGroup;
            work.nPhase = Work::eGroup;
            break;
        case Work::eLarger:
            // Without shrinking, a window larger than the paper it was given prints cut off; say so rather
            // than let the output look complete.
            for (; work.nextPage != m_pages.cend(); ++work.nextPage)
            {
                if (clock.UpNow())
                    return false;
                if (work.pReport)
                    ReportWindowsLargerThanPaper(**work.nextPage, *work.pReport);
            }
            m_bStackOrderDropped = !work.bStacked;
            if (!work.bStacked && work.pReport)
                work.pReport->addRecord(QvCode::StackOrderNotPossible, LoadResString(IDS_STACK_ORDER_MIXED));
            // A closing record without a file name, in addition to the one for each window left
            // out.
            if (!m_bResult && work.pReport)
                work.pReport->addRecord(kCodeNotArranged, NotArrangedText());
            work.nPhase = Work::eDone;
            return true;
        case Work::eDone:
            return true;
        }
    }
}

// Compares each window at its row's scale with the page's extents: on an across extent of 287 a
// window 300 wide is reported at scale 1, but not at 0.95, where it takes 285. The slack keeps
// rounding in a fitted scale from raising the warning.
void CSheafrunArrange::ReportWindowsLargerThanPaper(const CPrintPage& page, CReport& report)
{
    constexpr double kSlack = 1e-6;
    const double A = page.AcrossExtent();
    const double D = page.DownExtent();
    for (const CPrintPageRow* pRow : page.m_rows)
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

// Makes the sheets of one group in one go and appends them to m_pages. The windows must already
// have been placed.
void CSheafrunArrange::MakeSheets(int nPaperIndex, std::list<CInforDbObjectID>* pWindows)
{
    SheetWork sheets;
    BeginSheets(sheets, nPaperIndex, pWindows);
    SheetsStep(sheets, QDeadlineTimer(QDeadlineTimer::Forever));
}

// Sets up the state for one group, resetting whatever the group before left in it. No window is
// read before SheetsStep.
void CSheafrunArrange::BeginSheets(SheetWork& w, int nPaperIndex, std::list<CInforDbObjectID>* pWindows)
{
    CPressyardProject& project = m_document.Project();
    QvSmartPtr<CPrintSettingConfig> print = OpenSettings<CPrintSettingConfig>(project.PrintSettingConfig());
    const CPrintSettingConfig defaults;
    const CPrintSettingConfig& ps = print ? *print : defaults;
    w = SheetWork();
    w.nPaperIndex = nPaperIndex;
    w.pWindows = pWindows;
    w.P = PaperOf(nPaperIndex, ps);
    w.L = SheetLengthLimit(w.P, ps);
    w.M = ps.m_nArrangeMode;
    w.bPltPerDrawing = ps.m_bPrintToPltFile && ps.m_nTaskToPLTOption == 0;
    // Mode 2 gives each row a page of its own on sheets; on a roll rows still share a piece, but
    // only within a length of 20.
    if (w.bPltPerDrawing)
    {
        w.M = 2;
        w.L = 20;
    }
    // Returning here leaves the phase at eDone, so no page is made.
    if (m_windows.empty() || w.L < kTolerance || !pWindows)
        return;
    w.nPhase = SheetWork::eTops;
    w.next = pWindows->cbegin();
    w.byTop.reserve(pWindows->size());
}

// Turns placed windows into pages: sorts them by height, gathers them into rows, cuts the rows
// into sheets and fits each sheet. m_pages is touched only at the very end, so a slice cut short
// leaves no partial group there. False means there is more to do.
bool CSheafrunArrange::SheetsStep(SheetWork& w, const QDeadlineTimer& deadline)
{
    using RowWindow = SheetWork::RowWindow;
    using RowBuild = SheetWork::RowBuild;
    const CPaperRecord& P = w.P;
    const double L = w.L;
    CSliceClock clock(deadline);
    // Compares width and length either way round, so a window of 210 by 140 equals one of 140 by
    // 210.
    const auto SameSize = [](const RowWindow& a, const RowWindow& b)
    {
        const double aw = a.x1 - a.x0, al = a.y1 - a.y0, bw = b.x1 - b.x0, bl = b.y1 - b.y0;
        constexpr double kSame = 0.01;
        return (std::fabs(aw - bw) < kSame && std::fabs(al - bl) < kSame) ||
               (std::fabs(aw - bl) < kSame && std::fabs(al - bw) < kSame);
    };
    const double dPortraitAcross = P.m_dWidth - P.m_dPortrait[0] - P.m_dPortrait[1];
    // A row turns the paper only if the paper can turn, the row has a fixed window, and it reaches
    // past the portrait width while being wider than tall. With 210 wide paper and 3 on each side
    // the limit is 204: a row reaching 280 at a height of 150 turns, one reaching 200 does not.
    const auto NeedsLandscape = [&](const CPrintPageRow& row)
    {
        if (!P.m_bCanTurn || !row.HasFixedWindow())
            return false;
        const double R = row.GetMaxRight();
        return R > dPortraitAcross && R > row.RowHeight();
    };

    for (;;)
    {
        switch (w.nPhase)
        {
        case SheetWork::eTops:
            // Rows: windows that start above the end of the open row belong to it; they are taken by the
            // y of each window's position, equal positions in their order.
            for (; w.next != w.pWindows->cend(); ++w.next)
            {
                if (clock.Up())
                    return false;
                WindowPtr window = OpenWindow(*w.next);
                w.byTop.emplace_back(window ? window->GetPosition().y : 0.0, *w.next);
            }
            std::stable_sort(w.byTop.begin(), w.byTop.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // The size before the insertion is the next rank, giving 0, 1, 2 and so on. An id
            // already in the map keeps its first rank.
            for (const CInforDbObjectID& id : *w.pWindows)
                w.placingRank.emplace(id, w.placingRank.size());
            // One empty row to start with, so that back() below has something to return.
            w.building.resize(1);
            w.n = 0;
            w.nPhase = SheetWork::eRows;
            break;
        case SheetWork::eRows:
            for (; w.n < w.byTop.size(); ++w.n)
            {
                if (clock.Up())
                    return false;
                const CInforDbObjectID& id = w.byTop[w.n].second;
                // Windows that do not open or are not to be printed take no part in any row and so
                // appear on no page.
                WindowPtr window = OpenWindow(id);
                if (!window || !window->EnablePrint())
                    continue;
                RowWindow rw{id, 0, 0, 0, 0, w.placingRank[id]};
                window->GetRect(rw.x0, rw.y0, rw.x1, rw.y1);
                RowBuild& open = w.building.back();
                // On sheets, windows packed beside each other at staggered heights would chain into a row
                // longer than the sheet, which would then be shrunk although each of them fits: the window
                // that would carry a row that fits past the sheet's length opens a row of its own on the
                // next sheet.
                const bool bPastSheet = !P.m_bRoll && !w.bPltPerDrawing && open.e - open.y0 <= L &&
                                        rw.y1 - open.y0 > L && rw.y1 - rw.y0 <= L;
                // The first window fills the empty row; later ones join when they start above its
                // end. With L 307 and an open row from 0 to 200, a window from 150 to 350 overlaps
                // it but would make it 350 long, so on sheets it is kept out.
                if (open.e < kTolerance || (open.e - rw.y0 > kTolerance && !bPastSheet))
                {
                    open.e = open.e < kTolerance ? rw.y1 : std::max(open.e, rw.y1);
                    open.windows.push_back(rw);
                    continue;
                }
                // A window of the same size placed after this one but lying above it was packed into the
                // room beside the rows above: those rows stay with this one, as far as a sheet reaches, so
                // that no sheet holds a page placed after one of a later sheet.
                std::size_t nMerge = w.building.size();
                double e = rw.y1;
                // Goes up from the last row while the joined span stays within L, and nMerge ends
                // at the topmost row holding such a window; the rows in between join too. A window
                // kept out for passing the sheet's length stops the walk at the first row, so it
                // cannot be merged back.
                for (std::size_t r = w.building.size(); r-- > 0;)
                {
                    e = std::max(e, w.building[r].e);
                    if (e - w.building[r].y0 > L)
                        break;
                    if (std::any_of(w.building[r].windows.begin(), w.building[r].windows.end(),
                                    [&](const RowWindow& other)
                                    { return other.nRank > rw.nRank && SameSize(other, rw); }))
                        nMerge = r;
                }
                if (nMerge < w.building.size())
                {
                    RowBuild& merged = w.building[nMerge];
                    for (std::size_t r = nMerge + 1; r < w.building.size(); ++r)
                    {
                        merged.e = std::max(merged.e, w.building[r].e);
                        merged.windows.insert(merged.windows.end(), w.building[r].windows.begin(),
                                              w.building[r].windows.end());
                    }
                    // The rows below have been copied into the merged one and are dropped. The
                    // merged row is now the last and remains open for the windows that follow.
                    w.building.resize(nMerge + 1);
                    merged.e = std::max(merged.e, rw.y1);
                    merged.windows.push_back(rw);
                    continue;
                }
                RowBuild next;
                next.y0 = rw.y0;
                next.e = rw.y1;
                next.windows.push_back(rw);
                w.building.push_back(std::move(next));
            }
            w.n = 0;
            w.nPhase = SheetWork::eMakeRows;
            break;
        case SheetWork::eMakeRows:
            for (; w.n < w.building.size(); ++w.n)
            {
                if (clock.Up())
                    return false;
                const std::size_t r = w.n;
                const RowBuild& b = w.building[r];
                if (b.windows.empty())
                    continue;
                auto pRow = std::make_unique<CPrintPageRow>();
                pRow->m_pDocument = &m_document;
                // The first row begins at 0, the top of the strip, even if its first window lies
                // lower.
                pRow->m_dY0 = b.y0;
                pRow->m_dX0 = 1e38;
                pRow->m_dX1 = -1e38;
                // A row reaches down to where the next one starts; the gap below it is what lies between.
                const bool bLast = r + 1 == w.building.size();
                pRow->m_dY1 = bLast ? b.e : w.building[r + 1].y0;
                // Negative when the next row starts above this one's end: windows down to 200
                // followed by a row at 150 give m_dY1 150 and a gap of -50.
                pRow->m_dGap = bLast ? 0.0 : w.building[r + 1].y0 - b.e;
                for (const RowWindow& rw : b.windows)
                {
                    pRow->m_windows.push_back(rw.id);
                    pRow->m_dX0 = std::min(pRow->m_dX0, rw.x0);
                    pRow->m_dX1 = std::max(pRow->m_dX1, rw.x1);
                }
                w.rows.push_back(std::move(pRow));
            }
            w.pCurrent = P.MakePage(w.nPaperIndex, 0);
            w.a = 0.0;
            w.t = 0;
            w.n = 0;
            w.nPhase = SheetWork::eCut;
            break;
        case SheetWork::eCut:
            for (; w.n < w.rows.size(); ++w.n)
            {
                if (clock.Up())
                    return false;
                // The row leaves its unique_ptr here, and each path below puts it into exactly one
                // page, which then owns it.
                CPrintPageRow* pRow = w.rows[w.n].release();
                const bool bLandscape = NeedsLandscape(*pRow);
                if (w.a < kTolerance)
                {
                    // The page is still empty, so a turned one replaces it and no blank upright
                    // page is left behind.
                    if (bLandscape)
                    {
                        w.pCurrent = P.MakePage(w.nPaperIndex, 1);
                        w.t = 1;
                    }
                    w.pCurrent->m_rows.push_back(pRow);
                    w.a = Extent(*pRow);
                    continue;
                }
                // The gap below the row is left out, since it need not fit at the end of a sheet.
                // With L 307 and rows 140 high with gaps of 10, the second gives 150 + 140 = 290
                // and fits; the third gives 300 + 140 = 440 and opens a new page.
                const double c = w.a + pRow->RowHeight();
                // On sheets mode 2 never puts two rows on a page, and a turned page is closed
                // after its one row in any mode.
                if ((P.m_bRoll || w.M != 2) && c <= L && w.t == 0)
                {
                    if (bLandscape)
                    {
                        w.sheets.push_back(std::move(w.pCurrent));
                        w.pCurrent = P.MakePage(w.nPaperIndex, 1);
                        w.pCurrent->m_rows.push_back(pRow);
                        w.a = Extent(*pRow);
                        w.t = 1;
                    }
                    else
                    {
                        w.pCurrent->m_rows.push_back(pRow);
                        w.a = c + pRow->m_dGap;
                    }
                    continue;
                }
                w.sheets.push_back(std::move(w.pCurrent));
                w.pCurrent = P.MakePage(w.nPaperIndex, bLandscape ? 1 : 0);
                w.pCurrent->m_rows.push_back(pRow);
                w.a = Extent(*pRow);
                w.t = bLandscape ? 1 : 0;
            }
            w.rows.clear();
            // The page still being filled is not in the list yet.
            w.sheets.push_back(std::move(w.pCurrent));
            // The last piece of a roll takes rows from the piece before it until it is as long as the paper
            // is wide, so that no short offcut is left.
            if (P.m_bRoll && !w.bPltPerDrawing && w.sheets.size() >= 2)
            {
                CPrintPage& last = *w.sheets[w.sheets.size() - 1];
                CPrintPage& before = *w.sheets[w.sheets.size() - 2];
                if (last.m_bPortrait && before.m_bPortrait)
                {
                    // With a width of 297, a piece of rows 150, 150 and 200 followed by one of 100
                    // gives up its 200: 300 remains, still at least 297, and the last piece grows
                    // to 300, which ends the loop. A row is not moved if that would leave the
                    // earlier piece shorter than the width.
                    while (SummedExtents(last) < P.m_dWidth && before.m_rows.size() >= 2 &&
                           SummedExtents(before) - Extent(*before.m_rows.back()) >= P.m_dWidth)
                    {
                        // Taken from the back and put in at the front, so that the rows keep their
                        // order along the roll.
                        last.m_rows.push_front(before.m_rows.back());
                        before.m_rows.pop_back();
                    }
                }
            }
            w.n = 0;
            w.nPhase = SheetWork::eFit;
            break;
        case SheetWork::eFit:
            for (; w.n < w.sheets.size(); ++w.n)
            {
                if (clock.Up())
                    return false;
                CPrintPage* pSheet = w.sheets[w.n].get();
                pSheet->m_nPaperIndex = w.nPaperIndex;
                pSheet->FitRows(P.m_bRoll);
                // A roll piece of size code 256 holding a single window takes the size that window
                // needs instead of the paper's. This follows FitRows, as the needed size is asked
                // of the fitted page.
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
            // Upright pages go first and turned ones after them, each kind in its own order.
            // Pointers moved out here are null, which is how the second loop knows what is left.
            for (std::unique_ptr<CPrintPage>& pSheet : w.sheets)
            {
                if (pSheet->m_bPortrait)
                    m_pages.push_back(std::move(pSheet));
            }
            for (std::unique_ptr<CPrintPage>& pSheet : w.sheets)
            {
                if (pSheet)
                    m_pages.push_back(std::move(pSheet));
            }
            w.sheets.clear();
            w.nPhase = SheetWork::eDone;
            return true;
        case SheetWork::eDone:
            return true;
        }
    }
}

// Works on its own copy of the window list, so the caller's list may change between slices. The
// arrangement refers to this object's members, and Begin has run by the time the constructor
// returns.
CSheafrunArrangeSlices::CSheafrunArrangeSlices(CPressyardDoc& document,
                                               const std::list<CInforDbObjectID>& windows)
    : m_windows(windows), m_arrange(document, m_windows, m_pages)
{
    m_arrange.Begin(&m_report);
}

// Once done it keeps returning true without calling the arrangement again.
bool CSheafrunArrangeSlices::Step(const QDeadlineTimer& deadline)
{
    if (!m_bDone)
        m_bDone = m_arrange.Continue(deadline);
    return m_bDone;
}

// Makes one page for each printable window, sorted by label and invoice as for printing but
// without interleaving or strip placing. The page is sized after the window, or after the set
// paper when the window comes close to it.
void CSheafrunArrange::MakePdfSheets()
{
    m_pages.clear();
    CPressyardProject& project = m_document.Project();
    QvSmartPtr<CPrintSettingConfig> print = OpenSettings<CPrintSettingConfig>(project.PrintSettingConfig());
    QvSmartPtr<CPdfConvertConfig> pdf = OpenSettings<CPdfConvertConfig>(project.PdfConvertConfig());
    const CPdfConvertConfig defaults;
    const CPdfConvertConfig& pc = pdf ? *pdf : defaults;

    double m[4] = {0.2, 0.2, 0.2, 0.2};
    // Margins are at least 0.2 on every side: a setting of 1 means 0.1 and is raised to 0.2, while
    // 10 gives 1.0.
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
        // Undoes the scale and turn an earlier arrangement may have left, before the window is
        // measured.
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
        // With option 0 the page is the window plus its margins, and the margins count in deciding
        // whether it stands upright. Otherwise the window's own sides decide.
        if (pc.m_nOutputFormSizeOption == 0)
            bUpright = top + bottom + h > left + right + w;
        else
        {
            bUpright = h > w;
            bool bReplaced = false;
            // A paper of no size cannot stand for any window.
            if (pw > 0 && pl > 0)
            {
                // One side above 85 percent of the paper is enough to take the paper's size. On
                // 210 by 297, a window of 190 by 250 has 190 / 210 = 0.90 and gets the paper; one
                // of 150 by 200 stays under on both sides and keeps its own size. A window larger
                // than the paper gets the paper's size too.
                if (bUpright && (w / pw > 0.85 || h / pl > 0.85))
                {
                    w = pw;
                    h = pl;
                    bReplaced = true;
                }
                else if (!bUpright && (h / pw > 0.85 || w / pl > 0.85))
                {
                    // A lying window is compared with the paper turned, its height against the
                    // paper's width.
                    w = pl;
                    h = pw;
                    bReplaced = true;
                }
            }
            // Deflates are taken off only when the paper's size replaced the window's own.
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
        // Stored as for upright paper, with the turn in the flag alone: a lying page 297 wide and
        // 210 high has width 210, length 297 and m_bPortrait 0.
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

// Redistributes the windows of the pages from nFirst on, so that the stacks left after cutting the
// pile read in order one after the other. Returns false if the sheets are not alike. All checks
// come before the first change, so false leaves pages and windows as they were.
bool CSheafrunArrange::StackSheets(std::size_t nFirst)
{
    struct Place
    {
        // Points into the row's window list, so that another id can be written to this place
        // without changing the list's structure.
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
        // The rectangles are matched to the windows by counting through the rows and their windows
        // in order.
        const std::vector<QRectF> rects = page.PlacedRects(DwPoint());
        std::vector<Place> places;
        std::size_t k = 0;
        for (CPrintPageRow* pRow : page.m_rows)
            for (auto it = pRow->m_windows.begin(); it != pRow->m_windows.end(); ++it, ++k)
            {
                WindowPtr window = OpenWindow(*it);
                if (!window || k >= rects.size())
                    return false;
                places.push_back(
                    {it, rects[k], window->IsRotated(), window->GetPosition(), window->GetAutoFitScale()});
            }
        sheets.push_back(std::move(places));
    }
    // A single sheet already reads in order, so this counts as success.
    if (sheets.size() < 2 || sheets.front().empty())
        return true;
    // A sheet is alike when its windows, of the first window's size and turn, lie in the first sheet's
    // first places.
    constexpr double kSame = 0.05;
    // All windows are measured against the first one in size and turn, because any window may end
    // up in any place.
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
                std::fabs(a.height() - model.rect.height()) > kSame ||
                std::fabs(a.left() - b.left()) > kSame || std::fabs(a.top() - b.top()) > kSame)
                return false;
        }
        return true;
    };
    const std::size_t P = sheets.front().size();
    // Every sheet but the last must be full. The first is checked as well, which makes sure that
    // its own windows are all of one size and turn.
    for (std::size_t s = 0; s + 1 < sheets.size(); ++s)
        if (sheets[s].size() != P || !Alike(sheets[s]))
            return false;
    // A last sheet laid out otherwise (a lone invoice turned, say) keeps the last invoices and goes at
    // the bottom of the pile; the stacks above it still read in order.
    if (!Alike(sheets.back()))
        sheets.pop_back();
    if (sheets.size() < 2)
        return true;
    // The ids are copied in their present order first, since the loop below overwrites them in the
    // pages.
    std::vector<CInforDbObjectID> order;
    for (const std::vector<Place>& sheet : sheets)
        for (const Place& place : sheet)
            order.push_back(*place.it);
    const std::size_t S = sheets.size();
    const std::size_t nInLast = sheets.back().size();
    std::size_t n = 0;
    for (std::size_t p = 0; p < P; ++p)
    {
        // Places the last sheet lacks get one window fewer. With sheets 0 1, 2 3 and 4, the first
        // place receives 0, 1, 2 on all three sheets and the second 3, 4 on the first two.
        const std::size_t nSheets = p < nInLast ? S : S - 1;
        for (std::size_t s = 0; s < nSheets; ++s)
        {
            Place& place = sheets[s][p];
            const CInforDbObjectID id = order[n++];
            *place.it = id;
            // Position and scale belong to the place, so the incoming window takes those of the
            // window it replaces. The turn needs no change, as it was checked to be the same for
            // all.
            if (WindowPtr window = OpenWindow(id, QvDw::eWrite))
            {
                window->SetPosition(place.position);
                window->SetAutoFitScale(place.dAutoFit);
            }
        }
    }
    return true;
}
