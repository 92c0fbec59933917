/*
 * Runs the print sheet view apart from its drawing: it holds the arranged window copies, the
 * sheets they lie on, the selection and the window under the pointer. Mouse, key and command
 * handlers change windows or settings and then call Arrange, which rebuilds the sheets through
 * CSheafrunArrange, raises m_nArrangement and has the host refill the task tree. That counter
 * tells the cached sheet corners and an arrangement running in slices that they are out of date.
 * m_bUserSelection is set just before a selection call so that the call also updates the tree's
 * check marks; the selection calls reset it, and while it is set two of the removal methods refuse
 * to run.
 */
#include "corvane/printing/SheafrunViewCore.h"

#include "corvane/printing/SheafrunArrange.h"
#include "corvane/shell/HostCallbacks.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PropertySummary.h"
#include "corvane/shell/RemoveAnswers.h"
#include "morrowfen/drawing/CandidatePaper.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "platform/registry/RegKey.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <sstream>

namespace
{
// Sizes, scales and zooms closer than this count as equal, so that rounding alone never triggers a
// resize and a new arrangement.
constexpr double kTolerance = 1e-10;
// Handed to the property summary of the selection; a million times coarser than kTolerance, which
// decides whether an edit changes anything.
constexpr double kShownTolerance = 1e-4;

// Falls back to the given text when the resource for the code is empty, so a report record never
// goes out without a description from this side.
QString CodeText(int nCode, const char16_t* lpszDefault)
{
    const QString strText =
        CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(nCode), QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(lpszDefault) : strText;
}

template <class T> bool Contains(const T& list, const CInforDbObjectID& id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The recommended size of a window's page, turned with the window.
bool RecommendedSize(CDrawingWindow& window, DwSize& size)
{
    QvSmartPtr<CViewPort> viewPort(window.GetViewPort().SafeOpenObject(QvDw::eRead, false));
    if (!viewPort)
        return false;
    // The size follows the current units system, so it is asked for again each time rather than
    // kept with the window.
    size = viewPort->GetRecomendDrawingWindowSize(CSharedGlobals::GetCurrentUnitsSystem());
    if (window.IsRotated())
        std::swap(size.x, size.y);
    return true;
}
} // namespace

namespace SheafrunZoom
{
// The wider the paper, the smaller the first zoom. The tests run from the widest down and the
// first match decides: 2100 tenths of a millimetre gives 1.0, 2970 gives 0.5, 4200 gives 0.3 and
// 8410 gives 0.2.
double InitialZoom(int nPaperWidthTenths)
{
    if (nPaperWidthTenths >= 8410)
        return 0.2;
    if (nPaperWidthTenths >= 4200)
        return 0.3;
    if (nPaperWidthTenths >= 2970)
        return 0.5;
    return 1.0;
}

QString ZoomText(double dZoom)
{
    const double dPercent = dZoom * 100.0;
    // The cast truncates, so the small addition keeps whole percents whole: 0.29 * 100 is slightly
    // under 29 in binary and would show as 28%. A negative or NaN zoom shows as 0%, since casting
    // such a value to unsigned is undefined.
    const unsigned nPercent = dPercent > 0 ? static_cast<unsigned>(dPercent + 1e-9) : 0u;
    return QStringLiteral("%1%").arg(nPercent);
}

// Blank text counts as "5%" and gives 0.05; "50", "50%" and "50%%" all give 0.5. dZoom is written
// on success alone, so a caller's value survives a false return.
bool ParseZoomText(const QString& strText, double& dZoom)
{
    QString strValue = strText.trimmed().isEmpty() ? QStringLiteral("5%") : strText.trimmed();
    while (strValue.endsWith(u'%'))
        strValue.chop(1);
    double dValue = 0;
    // Written as !(dValue > 0) so that NaN is refused along with zero and negative numbers;
    // infinity needs the separate test.
    if (!QvNumber::WholeDouble(strValue, dValue) || !(dValue > 0) || !std::isfinite(dValue))
        return false;
    dZoom = dValue / 100.0;
    return true;
}

// Positive notches zoom in, negative ones out, one step per notch. From 0.25 one notch up gives
// 0.3 and two give 0.5, while one notch down gives 0.2. Zero notches return the zoom unchanged.
double StepZoom(double dZoom, int nNotches)
{
    // The zoom box's steps; a zoom between two steps goes to the next one in the wheel's direction.
    static constexpr double kSteps[] = {0.1, 0.2, 0.3, 0.5, 1.0};
    // Lets a zoom that misses a step by rounding count as being on it; without this a notch could
    // be spent moving from 0.3 to 0.3.
    constexpr double kTolerance = 1e-10;
    for (; nNotches > 0; --nNotches)
    {
        const auto* pNext = std::find_if(std::begin(kSteps), std::end(kSteps),
                                         [dZoom](double dStep) { return dStep > dZoom + kTolerance; });
        // Past the largest step the zoom stays where it is: 1.5 is kept on a notch up rather than
        // pulled back to 1.0.
        dZoom = pNext == std::end(kSteps) ? std::max(dZoom, kSteps[std::size(kSteps) - 1]) : *pNext;
    }
    for (; nNotches < 0; ++nNotches)
    {
        // Searching backwards finds the largest step below the zoom. Below the smallest step
        // nothing is found and the zoom is kept, so 0.05 stays 0.05.
        const auto pNext = std::find_if(std::rbegin(kSteps), std::rend(kSteps),
                                        [dZoom](double dStep) { return dStep < dZoom - kTolerance; });
        dZoom = pNext == std::rend(kSteps) ? std::min(dZoom, kSteps[0]) : *pNext;
    }
    return dZoom;
}

// Carries a scroll position over to a new scale: position 100 at factor 1.5 becomes 150, or 120
// when the limit is 120.
int ScaledScrollPosition(int nPosition, double dFactor, int nLimit)
{
    const int nNew = static_cast<int>(nPosition * dFactor);
    // std::clamp needs its lower bound not above its upper one, so a negative limit is raised to 0
    // first and the answer is then 0.
    return std::clamp(nNew, 0, std::max(nLimit, 0));
}

// Turns a place within nTotal into the same share of the scroll range: 50 of 200 on a range from 0
// to 400 gives 100. An empty total returns nMin and avoids the division by zero.
int ScrollPositionFor(int nLogical, int nTotal, int nMin, int nMax)
{
    if (nTotal <= 0)
        return nMin;
    const int nPos = static_cast<int>(static_cast<double>(nLogical) / nTotal * (nMax - nMin));
    // In this order of min and max, nMin wins if the range is given the wrong way round, where
    // std::clamp would be undefined.
    return std::max(std::min(nPos, nMax), nMin);
}

// The top left corner of each sheet in view pixels, in list order: centred across nTotalWidth,
// with 20 mm above the first sheet and between sheets. At p = 0.5 and a width of 1000, two 210 x
// 297 sheets get (447, 10) and (447, 168). A sheet wider than the view gets a negative x.
std::vector<QPoint> SheetCorners(const CPrintPageList& pages, double p, int nTotalWidth)
{
    std::vector<QPoint> corners;
    int y = static_cast<int>(p * 20);
    for (const std::unique_ptr<CPrintPage>& page : pages)
    {
        const double dAcross = page->PaperAcross();
        const double dDown = page->PaperDown();
        corners.emplace_back(static_cast<int>((nTotalWidth - dAcross * p) * 0.5), y);
        // Each step is truncated by itself, here 317 * 0.5 to 158, so positions worked out from
        // summed millimetres can differ by some pixels from these.
        y += static_cast<int>((dDown + 20) * p);
    }
    return corners;
}

// The extent in millimetres before zooming, with the same 20 mm gaps as SheetCorners plus one
// below the last sheet: two sheets 297 long give 20 + 317 + 317 = 654. No sheets give width 0 and
// height 20. The gaps must change in both functions together.
void SheetExtent(const CPrintPageList& pages, double& dWidth, double& dHeight)
{
    dWidth = 0;
    dHeight = 20;
    for (const std::unique_ptr<CPrintPage>& page : pages)
    {
        dWidth = std::max(dWidth, page->PaperAcross());
        dHeight += page->PaperDown() + 20;
    }
}
} // namespace SheafrunZoom

// The constructor points m_pListener here, which lets the handlers call the listener without
// testing for null.
CSheafrunViewListener CSheafrunViewCore::s_nullListener;

CSheafrunViewCore::CSheafrunViewCore(CPressyardDoc* pDocument) : m_pListener(&s_nullListener)
{
    AttachDocument(pDocument);
}

CSheafrunViewCore::~CSheafrunViewCore()
{
    // The sheets go before the windows, because their rows hold the ids of the windows removed
    // next.
    m_listPrintPage.clear();
    // The view's copies go with it.
    if (m_pDocument)
    {
        for (const CInforDbObjectID& id : m_listDrawingWindow)
            m_pDocument->Project().RemoveInforObject(id);
        // Another view may have registered with the document since; its registration must not be
        // wiped out by this one going away.
        if (m_pDocument->GetSheafrunView() == this)
            m_pDocument->SetSheafrunView(nullptr);
    }
    m_listDrawingWindow.clear();
}

// Moves the registration from the old document to the new one, leaving the old one alone if it
// already names another view. The window list, sheets and selection are not touched here. Null
// detaches.
void CSheafrunViewCore::AttachDocument(CPressyardDoc* pDocument)
{
    if (m_pDocument && m_pDocument->GetSheafrunView() == this)
        m_pDocument->SetSheafrunView(nullptr);
    m_pDocument = pDocument;
    if (m_pDocument)
        m_pDocument->SetSheafrunView(this);
}

// Gives the null host when there is no document, so callers need no test of their own;
// ArrangeSheets relies on this after clearing the sheets.
CPressyardDocHost& CSheafrunViewCore::Host()
{
    return m_pDocument ? m_pDocument->Host() : CPressyardDocHost::Null();
}

// Opens a window for reading unless bWrite is set. The result can be null, for a null id or an
// object that is gone, and must be tested before use.
QvSmartPtr<CDrawingWindow> CSheafrunViewCore::OpenWindow(const CInforDbObjectID& id, bool bWrite)
{
    return QvSmartPtr<CDrawingWindow>(id.SafeOpenObject(bWrite ? QvDw::eWrite : QvDw::eRead, false));
}

QvSmartPtr<CPrintSettingConfig> CSheafrunViewCore::PrintSettings(bool bWrite)
{
    if (!m_pDocument)
        return {};
    return QvSmartPtr<CPrintSettingConfig>(m_pDocument->Project().PrintSettingConfig().SafeOpenObject(
        bWrite ? QvDw::eWrite : QvDw::eRead, false));
}

void CSheafrunViewCore::RemoveFromProject(const CInforDbObjectID& id)
{
    if (m_pDocument)
        m_pDocument->Project().RemoveInforObject(id);
}

// Puts a copy of the source window into the project and its id at the end of the arranged list;
// the source itself is not listed. Returns 1 on success and 0 otherwise. With bArrange 0 the
// sheets stay as they are, so that a caller adding many windows can arrange once at the end.
int CSheafrunViewCore::AddDrawingWindow(CDrawingWindow* pSource, int bArrange, CKestrinContex* pContext)
{
    if (!pSource || !m_pDocument)
        return 0;
    QvSmartPtr<CDrawingWindow> copy;
    try
    {
        copy = QvSmartPtr<CDrawingWindow>(new CDrawingWindow(*pSource));
    }
    catch (const std::bad_alloc&)
    {
    }
    // A failed allocation leaves copy null and so gives a null id, which brings both kinds of
    // failure to the one error path below.
    const CInforDbObjectID id =
        copy ? CInforDbObjectID(m_pDocument->Project().AppendInforObject(copy.Get())) : CInforDbObjectID();
    if (id.IsNull())
    {
        CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
        if (pContext && pContext->m_pReport)
        {
            pContext->m_pReport->addRecord(QvCode::MemoryAllocError,
                                           CodeText(QvCode::MemoryAllocError, u"??"),
                                           QStringLiteral("CPressyardDoc::AddDrawingWindowFromDrawingDoc"));
            pContext->m_pReport->Flush();
        }
        return 0;
    }
    m_listDrawingWindow.push_back(id);
    if (bArrange)
        Arrange(nullptr);
    return 1;
}

void CSheafrunViewCore::Arrange(CReport* pReport)
{
    ArrangeSheets(pReport);
}

// Compared as text by ArrangeSlice to notice a change between slices. A setting that the
// arrangement starts to read must be written here too, or slices begun with its old value would be
// finished and shown. A configuration that cannot be opened is simply left out of the text.
std::string CSheafrunViewCore::ArrangeSettingsText()
{
    // Everything the arrangement reads besides the windows, written out to be compared.
    if (!m_pDocument)
        return {};
    CPressyardProject& project = m_pDocument->Project();
    pugi::xml_document xml;
    pugi::xml_node root = xml.append_child("a");
    if (QvSmartPtr<CPrintSettingConfig> print = PrintSettings())
        print->SaveToXML(root.append_child("p"), 0, nullptr);
    if (QvSmartPtr<CCandidatePaperList> papers{
            project.CandidatePaperList().SafeOpenObject(QvDw::eRead, false)})
        papers->SaveToXML(root.append_child("c"), 0, nullptr);
    if (QvSmartPtr<CPdfConvertConfig> pdf{project.PdfConvertConfig().SafeOpenObject(QvDw::eRead, false)})
        pdf->SaveToXML(root.append_child("d"), 0, nullptr);
    std::ostringstream out;
    xml.save(out, "", pugi::format_raw);
    // The task type and the printer geometry belong to the project itself and appear in none of
    // the configurations saved above.
    out << ' ' << project.TaskType;
    for (double d : project.m_dPrinterGeometry)
        out << ' ' << d;
    return out.str();
}

// Fills in the entries for the ids they already carry. An entry whose window cannot be opened
// keeps the values it had.
void CSheafrunViewCore::ReadPlacements(std::vector<WindowPlacement>& placements)
{
    for (WindowPlacement& placement : placements)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(placement.id);
        if (!window)
            continue;
        placement.position = window->GetPosition();
        placement.dAutoFit = window->GetAutoFitScale();
        placement.bRotated = window->IsRotated();
        placement.bArranged = window->IsArranged();
        window->GetDeflate(&placement.dDeflate[0], &placement.dDeflate[1], &placement.dDeflate[2],
                           &placement.dDeflate[3]);
    }
}

// The reverse of ReadPlacements. The two must cover the same properties: one that is read but not
// written back would leak from the running slices into the sheets shown.
void CSheafrunViewCore::WritePlacements(const std::vector<WindowPlacement>& placements)
{
    for (const WindowPlacement& placement : placements)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(placement.id, true);
        if (!window)
            continue;
        window->SetRotated(placement.bRotated, 0);
        window->SetPosition(placement.position);
        window->SetAutoFitScale(placement.dAutoFit);
        window->SetArranged(placement.bArranged);
        window->SetDeflate(placement.dDeflate[0], placement.dDeflate[1], placement.dDeflate[2],
                           placement.dDeflate[3]);
    }
}

// Starts over from the present task, dropping slices already running. It notes what ArrangeSlice
// later checks against: the arrangement number, the settings text and, inside the slices object, a
// copy of the window list. Nothing is arranged yet, and without a document no slices are left
// behind.
void CSheafrunViewCore::BeginArrangeInSlices()
{
    m_pSlices.reset();
    m_shownPlacements.clear();
    m_slicePlacements.clear();
    if (!m_pDocument)
        return;
    m_pSlices = std::make_unique<CSheafrunArrangeSlices>(*m_pDocument, m_listDrawingWindow);
    m_nSlicesArrangement = m_nArrangement;
    m_strSlicesSettings = ArrangeSettingsText();
    // Collects the windows in the order they lie on the sheets shown. The values given here are
    // placeholders that ReadPlacements replaces for windows that can be opened.
    for (const std::unique_ptr<CPrintPage>& page : m_listPrintPage)
        for (const CPrintPageRow* pRow : page->m_rows)
            for (const CInforDbObjectID& id : pRow->m_windows)
                m_shownPlacements.push_back({id, {}, 1.0, 0, 0, {0, 0, 0, 0}});
    ReadPlacements(m_shownPlacements);
}

// Works on the sliced arrangement for about the given time. False means call again; true means
// there is nothing left to do, whether finished, never begun or dropped. The sheets shown and the
// slices place the same window objects, so the slices' placements are written in before the work
// and the shown ones are put back after it, and painting between two calls sees a consistent
// picture.
bool CSheafrunViewCore::ArrangeSlice(int nMilliseconds, CReport* pReport)
{
    if (!m_pSlices)
        return true;
    // An arrangement made meanwhile is of the task as it is now.
    if (!m_pDocument || m_nArrangement != m_nSlicesArrangement)
    {
        m_pSlices.reset();
        m_shownPlacements.clear();
        m_slicePlacements.clear();
        return true;
    }
    // Never sheets of a task that changed under the slices: they begin again.
    if (m_pSlices->Windows() != m_listDrawingWindow || ArrangeSettingsText() != m_strSlicesSettings)
        BeginArrangeInSlices();
    // Empty on the first slice and after a restart, where the windows still lie as shown and the
    // arrangement starts from that.
    WritePlacements(m_slicePlacements);
    // A negative time is raised to 0, because a QDeadlineTimer made from -1 never expires and the
    // slice would run to the end.
    if (!m_pSlices->Step(QDeadlineTimer(std::max(0, nMilliseconds))))
    {
        // The order matters: the shown list is copied for its ids, the copy is filled with where
        // the slice left the windows, and after that the shown placements are written back.
        // Windows that lie on no shown sheet are in neither list and keep what the slice gave
        // them.
        m_slicePlacements = m_shownPlacements;
        ReadPlacements(m_slicePlacements);
        WritePlacements(m_shownPlacements);
        return false;
    }
    m_shownPlacements.clear();
    m_slicePlacements.clear();
    // Taken out of the member before the calls below, so that a call back into ArrangeSlice finds
    // no slices running. After the swap this object holds the old sheets, and they go with it when
    // the function ends.
    const std::unique_ptr<CSheafrunArrangeSlices> pSlices = std::move(m_pSlices);
    m_listPrintPage.swap(pSlices->Pages());
    m_bStackOrderDropped = pSlices->StackOrderDropped();
    if (pReport)
    {
        // The slices wrote to a report of their own, so its records are copied over once the
        // arrangement has ended; dropped slices leave no trace in the caller's report.
        const CReport& report = pSlices->Report();
        for (unsigned i = 0; i < report.nRecords(); ++i)
            pReport->addRecord(report.recordCode(i), report.recordDesc(i), report.recordUserMessage1(i),
                               report.recordUserMessage2(i));
    }
    // Raised before OnArranged, so that sheet corners asked for from there are worked out anew.
    ++m_nArrangement;
    OnArranged();
    Host().FillTaskTree(m_pDocument, 1);
    return true;
}

// Rebuilds the sheets in one go and returns the answer of CSheafrunArrange::Arrange. Without a
// document the sheets are cleared and the answer is 1. The counter rises in both cases, since the
// sheet list has changed either way.
int CSheafrunViewCore::ArrangeSheets(CReport* pReport)
{
    int nResult = 1;
    // This arrangement stands for any begun in slices, whose windows lie where the sheets shown put them.
    m_pSlices.reset();
    m_shownPlacements.clear();
    m_slicePlacements.clear();
    m_bStackOrderDropped = false;
    if (m_pDocument)
    {
        CSheafrunArrange arrange(*m_pDocument, m_listDrawingWindow, m_listPrintPage);
        nResult = arrange.Arrange(pReport);
        m_bStackOrderDropped = arrange.StackOrderDropped();
    }
    else
        m_listPrintPage.clear();
    ++m_nArrangement;
    OnArranged();
    Host().FillTaskTree(m_pDocument, 1);
    return nResult;
}

void CSheafrunViewCore::UpdateSheetScreenRects(double p, int nTotalWidth)
{
    // Holds one corner per sheet in list order, so the loop can step through both side by side
    // without testing for the end of the corners.
    const std::vector<QPoint>& corners = SheetCornersAt(p, nTotalWidth);
    auto corner = corners.begin();
    for (const std::unique_ptr<CPrintPage>& page : m_listPrintPage)
    {
        page->SetWindowScreenRects(p, corner->x(), corner->y());
        ++corner;
    }
}

// Works the corners out again when the arrangement, the zoom or the width differs from the last
// call. The returned reference is to the cached vector, whose contents change with the next call
// for other values. Code that changes the sheets must raise m_nArrangement, or old corners are
// handed out.
const std::vector<QPoint>& CSheafrunViewCore::SheetCornersAt(double p, int nTotalWidth)
{
    // The size is compared as well, which keeps corners and sheets paired should the list change
    // without the counter. Comparing the zoom exactly is enough, as a near miss merely costs a new
    // calculation.
    if (m_nCornersArrangement == m_nArrangement && m_dCornersZoom == p && m_nCornersWidth == nTotalWidth &&
        m_sheetCorners.size() == m_listPrintPage.size())
        return m_sheetCorners;
    m_sheetCorners = SheafrunZoom::SheetCorners(m_listPrintPage, p, nTotalWidth);
    m_sheetLowestEdges.clear();
    m_sheetLowestEdges.reserve(m_sheetCorners.size());
    int nLowest = std::numeric_limits<int>::min();
    auto corner = m_sheetCorners.begin();
    for (const std::unique_ptr<CPrintPage>& page : m_listPrintPage)
    {
        // The paper's bottom edge as DrawOnScreen finds it.
        nLowest = std::max(nLowest, static_cast<int>(corner->y() + page->PaperDown() * p));
        // The running maximum, not this sheet's own edge: edges of 158, 150 and 330 are stored as
        // 158, 158 and 330. The binary search in SheetsReaching needs values that never fall.
        m_sheetLowestEdges.push_back(nLowest);
        ++corner;
    }
    m_nCornersArrangement = m_nArrangement;
    m_dCornersZoom = p;
    m_nCornersWidth = nTotalWidth;
    return m_sheetCorners;
}

// The sheets that touch the rows from nTop to nBottom, as a half-open index range, found by binary
// search. nReach extends a sheet's bottom edge downwards. With tops 10 and 168 and edges 158 and
// 316, rows 160 to 200 give {1, 2}; a reach of 5 makes the first edge count as 163 and gives {0,
// 2}. Rows 160 to 165 lie in the gap and give the empty range {1, 1}.
std::pair<std::size_t, std::size_t> CSheafrunViewCore::SheetsReaching(double p, int nTotalWidth, int nTop,
                                                                      int nBottom, int nReach)
{
    const std::vector<QPoint>& corners = SheetCornersAt(p, nTotalWidth);
    // Sheets stand one below the other: their tops, and the lowest edges so far, only grow.
    const auto first = std::lower_bound(m_sheetLowestEdges.begin(), m_sheetLowestEdges.end(), nTop,
                                        [nReach](int nEdge, int nRow) { return nEdge + nReach < nRow; });
    const auto last = std::upper_bound(corners.begin(), corners.end(), nBottom,
                                       [](int nRow, const QPoint& corner) { return nRow < corner.y(); });
    const auto nFirst = static_cast<std::size_t>(first - m_sheetLowestEdges.begin());
    const auto nLast = static_cast<std::size_t>(last - corners.begin());
    // Keeps the range from running backwards when nBottom lies above nTop; the result is then
    // empty.
    return {nFirst, std::max(nFirst, nLast)};
}

// The paper to show while there are no sheets, in whole millimetres. It prefers the candidate
// picked by MaxWidthPaper when the printer option is not 0, then the paper of the print settings,
// then 210 x 297 when there are no settings.
void CSheafrunViewCore::EmptyPaperSize(int& nWidth, int& nLength)
{
    nWidth = 210;
    nLength = 297;
    QvSmartPtr<CPrintSettingConfig> settings = PrintSettings();
    if (!settings)
        return;
    if (settings->m_nPrinterOption != 0 && m_pDocument)
    {
        QvSmartPtr<CCandidatePaperList> papers(
            m_pDocument->Project().CandidatePaperList().SafeOpenObject(QvDw::eRead, false));
        const int nPaper = papers ? papers->MaxWidthPaper(1) : -1;
        if (nPaper >= 0)
        {
            // Stored sizes are tenths of a millimetre and the integer division drops the rest:
            // 2159 becomes 215.
            nWidth = papers->GetAt(nPaper).m_nWidth / 10;
            nLength = papers->GetAt(nPaper).m_nLength / 10;
            return;
        }
    }
    nWidth = settings->m_nPaperWidth / 10;
    nLength = settings->m_nPaperLength / 10;
}

void CSheafrunViewCore::QueueOutputKind(int nKind)
{
    m_exportQueue.push_back(nKind);
}

// ---- selection services ----

int CSheafrunViewCore::IsWindowSelected(CInforObject* pObject)
{
    // Answers 1 when this very window is selected, 2 when just another window of the same page is,
    // and 0 otherwise. Callers that mean the window itself must compare with 1, as
    // SelectInRectangle does when it adds.
    if (!pObject)
        return 0;
    const CInforDbObjectID id = pObject->ObjectId();
    if (Contains(m_listSelected, id))
        return 1;
    auto* pWindow = dynamic_cast<CDrawingWindow*>(pObject);
    if (!pWindow || pWindow->GetViewPort().IsNull())
        return 0;
    const CInforDbObjectID viewPort = pWindow->GetViewPort();
    for (const CInforDbObjectID& selected : m_listSelected)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(selected);
        if (window && window->GetViewPort() == viewPort)
            return 2;
    }
    return 0;
}

// Answers 1 for a window in the arranged list, 2 for one outside it whose page has arranged
// windows, such as the task's own window of the page, and 0 otherwise.
int CSheafrunViewCore::FindDrawingWindow(CDrawingWindow* pWindow)
{
    if (!pWindow)
        return 0;
    if (Contains(m_listDrawingWindow, pWindow->ObjectId()))
        return 1;
    return CountWindowsOfViewPort(pWindow) > 0 ? 2 : 0;
}

int CSheafrunViewCore::IsViewPortInView(CDrawingWindow* pWindow)
{
    return pWindow && CountWindowsOfViewPort(pWindow) > 0 ? 1 : 0;
}

int CSheafrunViewCore::IsViewPortInView(const CViewPort* pViewPort)
{
    if (!pViewPort)
        return 0;
    const CInforDbObjectID viewPort = pViewPort->ObjectId();
    for (const CInforDbObjectID& id : m_listDrawingWindow)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id);
        if (window && window->GetViewPort() == viewPort)
            return 1;
    }
    return 0;
}

// Answers 0 when no page of the document has a selected window, 1 when every page has one and -1
// when some have. Pages are counted, not windows: with three pages, five selected copies of one
// page still give -1. A document without pages gives 0.
int CSheafrunViewCore::GetDocumentSelectionState(CDrawingDoc* pDocument)
{
    if (!pDocument || pDocument->GetViewPorts()->empty())
        return 0;
    std::vector<CInforDbObjectID> selectedViewPorts;
    for (const CInforDbObjectID& id : m_listSelected)
    {
        if (QvSmartPtr<CDrawingWindow> window = OpenWindow(id))
            selectedViewPorts.push_back(window->GetViewPort());
    }
    size_t nWith = 0;
    for (const CInforDbObjectID& viewPort : *pDocument->GetViewPorts())
    {
        if (std::find(selectedViewPorts.begin(), selectedViewPorts.end(), viewPort) !=
            selectedViewPorts.end())
            ++nWith;
    }
    if (nWith == 0)
        return 0;
    return nWith == pDocument->GetViewPorts()->size() ? 1 : -1;
}

int CSheafrunViewCore::CountWindowsOfViewPort(CDrawingWindow* pWindow)
{
    std::list<CInforDbObjectID> ids;
    CollectWindowsOfViewPort(pWindow, ids);
    return static_cast<int>(ids.size());
}

// Appends the arranged windows of the same page in arrangement order, pWindow included if it is
// arranged. A null page matches nothing, so windows without a page are not taken for copies of
// each other. The list is not cleared first.
void CSheafrunViewCore::CollectWindowsOfViewPort(CDrawingWindow* pWindow, std::list<CInforDbObjectID>& out)
{
    if (!pWindow || pWindow->GetViewPort().IsNull())
        return;
    const CInforDbObjectID viewPort = pWindow->GetViewPort();
    for (const CInforDbObjectID& id : m_listDrawingWindow)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id);
        if (window && window->GetViewPort() == viewPort)
            out.push_back(id);
    }
}

// Returns the first window in arrangement order that contains the point, or a null id. Windows
// switched off for printing cannot be hit.
CInforDbObjectID CSheafrunViewCore::HitTest(const QPoint& pt)
{
    for (const CInforDbObjectID& id : m_listDrawingWindow)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id);
        if (!window || !window->EnablePrint())
            continue;
        // Left plus width is used because QRect::right() is one less than that; the same holds for
        // the bottom edge.
        const QRect& rc = window->GetLogRectOnScreen();
        // Left and top edges inside, right and bottom outside.
        if (pt.x() >= rc.left() && pt.x() < rc.left() + rc.width() && pt.y() >= rc.top() &&
            pt.y() < rc.top() + rc.height())
            return id;
    }
    return {};
}

// Adds to what is selected without telling the listener, the host or the document; callers such as
// SelectDrawingWindow do that. bDrawGrip asks for a repaint of the windows added.
void CSheafrunViewCore::AddToSelection(CDrawingWindow* pWindow, int bDrawGrip)
{
    if (!pWindow)
        return;
    const CInforDbObjectID id = pWindow->ObjectId();
    if (Contains(m_listDrawingWindow, id))
    {
        // Keeps ids unique in the selection; SelectDrawingWindow counts on this when it takes a
        // list of one entry for a single selection.
        if (!Contains(m_listSelected, id))
        {
            m_listSelected.push_back(id);
            if (bDrawGrip)
                RedrawWindowRect(pWindow->GetLogRectOnScreen());
        }
        return;
    }
    // A window that is not arranged, such as the task's own window of a page: all its arranged copies.
    std::list<CInforDbObjectID> copies;
    CollectWindowsOfViewPort(pWindow, copies);
    for (const CInforDbObjectID& copyId : copies)
    {
        // Every copy not selected itself: a copy selected before must not keep its siblings out.
        QvSmartPtr<CDrawingWindow> copy = OpenWindow(copyId);
        if (copy && !Contains(m_listSelected, copyId))
        {
            m_listSelected.push_back(copyId);
            if (bDrawGrip)
                RedrawWindowRect(copy->GetLogRectOnScreen());
        }
    }
}

// Works as AddToSelection does, in reverse: an arranged window is taken out by its own id, and any
// other window takes out the arranged copies of its page.
void CSheafrunViewCore::RemoveFromSelection(CDrawingWindow* pWindow, int bDrawGrip)
{
    if (!pWindow)
        return;
    const CInforDbObjectID id = pWindow->ObjectId();
    if (Contains(m_listDrawingWindow, id))
    {
        if (Contains(m_listSelected, id))
        {
            m_listSelected.remove(id);
            if (bDrawGrip)
                RedrawWindowRect(pWindow->GetLogRectOnScreen());
        }
        return;
    }
    std::list<CInforDbObjectID> copies;
    CollectWindowsOfViewPort(pWindow, copies);
    for (const CInforDbObjectID& copyId : copies)
    {
        if (!Contains(m_listSelected, copyId))
            continue;
        m_listSelected.remove(copyId);
        if (bDrawGrip)
        {
            if (QvSmartPtr<CDrawingWindow> copy = OpenWindow(copyId))
                RedrawWindowRect(copy->GetLogRectOnScreen());
        }
    }
}

// Acts on deselection alone and must be called after the window has left m_listSelected, because
// it counts what is still selected. If a document has three pages and one stays selected, the
// state is -1 and the document keeps its place among the checked ones.
void CSheafrunViewCore::TreeSelectionChanged(CDrawingWindow* pWindow, int bSelected)
{
    if (!m_pDocument || !pWindow)
        return;
    QvSmartPtr<CViewPort> viewPort(pWindow->GetViewPort().SafeOpenObject(QvDw::eRead, false));
    if (!viewPort || viewPort->GetDrawingDoc().IsNull())
        return;
    const std::list<CInforDbObjectID> documents{viewPort->GetDrawingDoc()};
    if (bSelected)
        return;
    // The document leaves the checked list only when none of its windows stays selected.
    QvSmartPtr<CDrawingDoc> document(viewPort->GetDrawingDoc().SafeOpenObject(QvDw::eRead, false));
    if (document && GetDocumentSelectionState(document.Get()) == 0)
        m_pDocument->RemoveCheckedDrawingDocs(documents);
}

// Selects a window, instead of the present selection when bClearFirst is set, else in addition to
// it. Each way out resets m_bUserSelection: left set, it would make the next call from code look
// like the user's and make RemoveDrawingWindows return 0.
void CSheafrunViewCore::SelectDrawingWindow(CDrawingWindow* pWindow, int bClearFirst, int bRedraw)
{
    if (!pWindow)
    {
        m_bUserSelection = 0;
        return;
    }
    // A window that is already the whole selection needs no repaint and no message to the tree,
    // whatever bClearFirst says.
    if (m_listSelected.size() == 1 && m_listSelected.front() == pWindow->ObjectId())
    {
        m_bUserSelection = 0;
        return;
    }
    if (bClearFirst)
    {
        // Asked for before the list is cleared, while it still names the windows whose marks must
        // vanish.
        if (bRedraw)
            RedrawSelection();
        m_listSelected.clear();
        if (m_bUserSelection && bRedraw)
            m_pListener->CheckAll(0, 0x421);
    }
    AddToSelection(pWindow, bRedraw);
    // A user's choice is passed on to the tree's check marks and to the document's list of checked
    // drawings; a selection made by code leaves both alone.
    if (m_bUserSelection)
    {
        if (bRedraw)
            m_pListener->SetWindowCheck(1, pWindow);
        QvSmartPtr<CViewPort> viewPort(pWindow->GetViewPort().SafeOpenObject(QvDw::eRead, false));
        if (m_pDocument && viewPort && !viewPort->GetDrawingDoc().IsNull())
            m_pDocument->AddCheckedDrawingDocs({viewPort->GetDrawingDoc()}, bClearFirst);
    }
    if (m_bUserSelection && bRedraw)
        ShowSelectionProperties();
    if (bRedraw && m_bShowBriefInfo)
        Invalidate();
    m_bUserSelection = 0;
}

// The window leaves the selection first, since TreeSelectionChanged then counts what remains to
// decide whether its drawing stays checked.
void CSheafrunViewCore::DeselectDrawingWindow(CDrawingWindow* pWindow, int bRedraw)
{
    RemoveFromSelection(pWindow, bRedraw);
    if (m_bUserSelection && pWindow)
    {
        if (bRedraw)
            m_pListener->SetWindowCheck(0, pWindow);
        TreeSelectionChanged(pWindow, 0);
    }
    if (bRedraw)
        ShowSelectionProperties();
    m_bUserSelection = 0;
    if (bRedraw && m_bShowBriefInfo)
        Invalidate();
}

// Takes the whole arranged list, including windows switched off for printing, which the pointer
// and the band pass over.
void CSheafrunViewCore::SelectAll()
{
    m_listSelected = m_listDrawingWindow;
    Invalidate();
    ShowSelectionProperties();
    if (m_bUserSelection)
        m_pListener->CheckRoot();
    m_bUserSelection = 0;
}

// The properties are refreshed only if something was selected, but the tree is told of a user's
// clearing even when the list was empty, as check marks may stand without a selection here.
void CSheafrunViewCore::ClearSelection(int bRedraw)
{
    if (bRedraw)
        RedrawSelection();
    if (!m_listSelected.empty())
    {
        m_listSelected.clear();
        if (bRedraw)
            ShowSelectionProperties();
    }
    if (m_bUserSelection)
    {
        if (bRedraw)
            m_pListener->CheckAll(0, 0x21);
        m_bUserSelection = 0;
    }
    if (bRedraw && m_bShowBriefInfo)
        Invalidate();
}

// Adds (bSelect 1) or removes (0) the windows caught by the band and returns 1 if it caught one,
// even where nothing changed. The listener is told here for each window changed, so
// m_bUserSelection need not be set.
int CSheafrunViewCore::SelectInRectangle(const QPoint& ptStart, const QPoint& ptEnd, int bSelect)
{
    const int nLeft = std::min(ptStart.x(), ptEnd.x());
    const int nRight = std::max(ptStart.x(), ptEnd.x());
    const int nTop = std::min(ptStart.y(), ptEnd.y());
    const int nBottom = std::max(ptStart.y(), ptEnd.y());
    // The direction of the drag picks the rule. Dragged leftwards, from x 100 to x 20, the band
    // takes each window it touches, such as one from 90 to 150; dragged rightwards over the same
    // span it takes just the windows wholly inside and leaves that one out.
    const bool bCrossing = ptEnd.x() < ptStart.x();
    bool bHit = false;
    // Loops over a copy, so that a change of the list during the calls below cannot break the
    // iteration.
    for (const CInforDbObjectID& id : std::list<CInforDbObjectID>(m_listDrawingWindow))
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id);
        if (!window || !window->EnablePrint())
            continue;
        const QRect& rc = window->GetLogRectOnScreen();
        const int l = rc.left(), t = rc.top(), r = rc.left() + rc.width(), b = rc.top() + rc.height();
        // Touching edges count as overlapping.
        const bool bOverlap = l <= nRight && r >= nLeft && t <= nBottom && b >= nTop;
        const bool bInside = l >= nLeft && r <= nRight && t >= nTop && b <= nBottom;
        if (!bOverlap || !(bCrossing || bInside))
            continue;
        bHit = true;
        // A window counts as selected by its own id: a selected copy of its page does not keep it out.
        if (bSelect == 1 && IsWindowSelected(window.Get()) != 1)
        {
            AddToSelection(window.Get(), 1);
            m_pListener->SetWindowCheck(1, window.Get());
        }
        else if (bSelect == 0 && IsWindowSelected(window.Get()) != 0)
        {
            RemoveFromSelection(window.Get(), 1);
            m_pListener->SetWindowCheck(0, window.Get());
        }
    }
    if (bHit)
        ShowSelectionProperties();
    return bHit ? 1 : 0;
}

DrawingPropertySummary CSheafrunViewCore::SelectionSummary()
{
    std::vector<QvSmartPtr<CDrawingWindow>> windows;
    for (const CInforDbObjectID& id : m_listSelected)
        windows.push_back(OpenWindow(id));
    DrawingPropertySummary summary;
    SummarizeDrawingWindows(windows, kShownTolerance, summary);
    return summary;
}

// An empty selection is shown by passing null. Otherwise the host gets the address of a local
// summary, which lives no longer than the call.
void CSheafrunViewCore::ShowSelectionProperties()
{
    if (m_listSelected.empty())
    {
        Host().ShowPropertySummary(nullptr);
        return;
    }
    const DrawingPropertySummary summary = SelectionSummary();
    Host().ShowPropertySummary(&summary);
}

// Applies just the values whose flags are set, then arranges once for the lot. The steps run in
// this order, so where several flags are set a later one works on the sizes left by the one
// before. A sheet name that QueryFormSize does not know is passed over.
void CSheafrunViewCore::ApplyDrawingProperties(const DrawingPropertySummary& edit)
{
    bool bChanged = false;
    if (edit.m_nFlags &
        (DrawingPropertySummary::eSameScaleNumerator | DrawingPropertySummary::eSameScaleDenominator))
        bChanged |= SetDrawingProportion(edit.m_dScaleNumerator, edit.m_dScaleDenominator);
    if (edit.m_nFlags & DrawingPropertySummary::eSameOutputSheet)
    {
        double a = 0, b = 0;
        if (CSharedGlobals::QueryFormSize(edit.m_strOutputSheet, a, b))
            bChanged |= SetOutputSheetSize(a, b);
    }
    if (edit.m_nFlags & DrawingPropertySummary::eSameOutputScale)
        bChanged |= SetOutputScale(edit.m_dOutputScale);
    if (bChanged)
    {
        Arrange(nullptr);
        ShowSelectionProperties();
    }
}

// Works in two passes because the scale belongs to the page and not to the window. The first sets
// it on the pages of the selected windows; the second resizes the arranged windows of those pages,
// selected or not, so that copies stay alike. Returns true when a window got a new size.
bool CSheafrunViewCore::SetDrawingProportion(double dPaper, double dDrawing)
{
    std::vector<CInforDbObjectID> changedViewPorts;
    for (const CInforDbObjectID& id : m_listSelected)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id);
        if (!window)
            continue;
        QvSmartPtr<CViewPort> viewPort(window->GetViewPort().SafeOpenObject(QvDw::eWrite, false));
        if (!viewPort)
            continue;
        if (std::fabs(viewPort->GetScaleNumerator() - dPaper) > kTolerance ||
            std::fabs(viewPort->GetScaleDenominator() - dDrawing) > kTolerance)
        {
            viewPort->SetScaleNumerator(dPaper);
            viewPort->SetScaleDenominator(dDrawing);
            // Noted once per page: a second selected copy finds the new scale already set and does
            // not get here.
            changedViewPorts.push_back(window->GetViewPort());
        }
    }
    bool bResized = false;
    for (const CInforDbObjectID& id : m_listDrawingWindow)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id, true);
        if (!window || std::find(changedViewPorts.begin(), changedViewPorts.end(), window->GetViewPort()) ==
                           changedViewPorts.end())
            continue;
        DwSize size;
        if (RecommendedSize(*window, size))
        {
            window->SetSize(size);
            bResized = true;
        }
    }
    return bResized;
}

// Fits each selected window into a sheet of a by b, keeping the proportions of its page. The order
// of a and b does not matter, as they are sorted into a short and a long side. Returns true if a
// size was set; a side close to zero changes nothing.
bool CSheafrunViewCore::SetOutputSheetSize(double a, double b)
{
    if (a < kTolerance || b < kTolerance)
        return false;
    const double s = std::min(a, b), l = std::max(a, b);
    bool bChanged = false;
    for (const CInforDbObjectID& id : m_listSelected)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id, true);
        if (!window)
            continue;
        if (std::fabs(window->GetShort(0) - s) <= kTolerance &&
            std::fabs(window->GetLonger(0) - l) <= kTolerance)
            continue;
        QvSmartPtr<CViewPort> viewPort(window->GetViewPort().SafeOpenObject(QvDw::eRead, false));
        if (!viewPort)
            continue;
        const double dx = viewPort->GetUpperRight().x - viewPort->GetLowerLeft().x;
        const double dy = viewPort->GetUpperRight().y - viewPort->GetLowerLeft().y;
        // A page without width or height has no proportion to keep, and dy is divided by just
        // below.
        if (dx < kTolerance || dy < kTolerance)
            continue;
        const double k = dx / dy;
        // The sheet is laid the way the page lies: a page wider than high gets the long side
        // across.
        const double x = dx <= dy ? s : l;
        const double y = dx <= dy ? l : s;
        // The side that runs out first decides. On 297 x 210, a page of 400 x 200 has k = 2, and
        // 297 < 420 gives 297 x 148.5; a page of 300 x 250 has k = 1.2, and 297 is not below 252,
        // which gives 252 x 210.
        DwSize size = x < k * y ? DwSize(x, x / k) : DwSize(k * y, y);
        if (window->IsRotated())
            std::swap(size.x, size.y);
        window->SetSize(size);
        bChanged = true;
    }
    return bChanged;
}

bool CSheafrunViewCore::SetOutputScale(double v)
{
    if (v < kTolerance)
        return false;
    bool bChanged = false;
    for (const CInforDbObjectID& id : m_listSelected)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id, true);
        if (window && std::fabs(window->GetOutputScale() - v) > kTolerance)
        {
            window->SetOutputScale(v);
            bChanged = true;
        }
    }
    return bChanged;
}

// ---- mouse and keys ----

void CSheafrunViewCore::ClearHotWindow()
{
    // The window is repainted to take its highlight away and the id forgotten after that, as the
    // id is needed to find the rectangle.
    if (m_hotWindow.IsNull())
        return;
    if (QvSmartPtr<CDrawingWindow> window = OpenWindow(m_hotWindow))
        RedrawWindowRect(window->GetLogRectOnScreen());
    m_hotWindow = {};
}

// Without the button it tracks the window under the pointer; with it, it stretches the selection
// band.
void CSheafrunViewCore::OnMouseMove(const QPoint& pt, bool bLeftDown)
{
    if (!bLeftDown)
    {
        const CInforDbObjectID hit = HitTest(pt);
        // Moving within one window, or over empty ground, ends here and causes no repaint.
        if (hit == m_hotWindow)
            return;
        ClearHotWindow();
        m_hotWindow = hit;
        if (QvSmartPtr<CDrawingWindow> window = OpenWindow(hit))
            RedrawWindowRect(window->GetLogRectOnScreen());
        return;
    }
    // Only a move in both directions changes the band.
    if (pt.x() == m_ptBandEnd.x() || pt.y() == m_ptBandEnd.y())
        return;
    // A drag from (10, 10) to (50, 10) never gets this far, so no band appears and OnLButtonUp
    // treats the release as a click at its end point.
    m_ptBandEnd = pt;
    m_bBandShown = 1;
    RedrawSelection();
}

void CSheafrunViewCore::OnLButtonDown(const QPoint& pt)
{
    m_ptBandStart = pt;
    m_ptBandEnd = pt;
    m_bBandShown = 0;
}

// A shown band means a drag, otherwise it was a click. In both cases Ctrl adds, Shift removes and
// neither replaces the selection. A click that hits no window leaves the selection alone. The
// details pane is filled by a plain click on a window and cleared by any other release.
void CSheafrunViewCore::OnLButtonUp(const QPoint& pt, int nKeys)
{
    // Kept and put back at the end, so the pointer's window stays the same through the redraws and
    // listener calls in between.
    const CInforDbObjectID hot = m_hotWindow;
    bool bPaneFilled = false;
    if (m_bBandShown)
    {
        m_bBandShown = 0;
        RedrawSelection();
        int bSelect = 1;
        if (!(nKeys & eKeyCtrl))
        {
            if (!(nKeys & eKeyShift))
            {
                // Makes ClearSelection uncheck the tree too. It resets the flag itself, so the
                // band selection below starts without it.
                m_bUserSelection = 1;
                ClearSelection(1);
            }
            else
                bSelect = 0;
        }
        SelectInRectangle(m_ptBandStart, pt, bSelect);
    }
    else
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(HitTest(pt));
        if (window)
        {
            m_bUserSelection = 1;
            if (nKeys & eKeyCtrl)
                SelectDrawingWindow(window.Get(), 0, 1);
            else if (nKeys & eKeyShift)
                DeselectDrawingWindow(window.Get(), 1);
            else
            {
                SelectDrawingWindow(window.Get(), 1, 1);
                m_pListener->ShowWindowDetails(window.Get());
                bPaneFilled = true;
            }
        }
    }
    if (!bPaneFilled)
        m_pListener->ClearWindowDetails();
    m_hotWindow = hot;
}

// The wheel shifts what lies under a resting pointer, so the highlight is dropped until the next
// mouse move finds the window again.
void CSheafrunViewCore::OnMouseWheel()
{
    ClearHotWindow();
}

// True means the key was used. A without Ctrl returns false so that the caller can pass it on.
bool CSheafrunViewCore::OnKey(int nQtKey, int nKeys)
{
    switch (nQtKey)
    {
    case Qt::Key_Escape:
        m_bUserSelection = 1;
        ClearSelection(1);
        return true;
    case Qt::Key_Delete:
        OnRemoveDrawings();
        return true;
    case Qt::Key_A:
        if (!(nKeys & eKeyCtrl))
            return false;
        m_bUserSelection = 1;
        SelectAll();
        return true;
    default:
        return false;
    }
}

// ---- commands ----

bool CSheafrunViewCore::OnCommand(int nId)
{
    // Returns false for an id not handled here, which leaves it to the caller; true means handled,
    // even if the command found nothing to change.
    switch (nId)
    {
    case 33136:
        m_bUserSelection = 1;
        ClearSelection(1);
        return true;
    case 418:
        m_bUserSelection = 1;
        SelectAll();
        return true;
    case 33122:
        OnRestoreOriginalSize();
        return true;
    case 1326:
        OnDisablePrint();
        return true;
    case 33121:
        OnBrowse();
        return true;
    case 33135:
        OnSetPrintCopies();
        return true;
    case 349:
        OnRemoveDrawings();
        return true;
    case 32966:
        OnSplitOutput();
        return true;
    case 33112:
        OnOpenInCadProgram();
        return true;
    case 33079:
        Arrange(nullptr);
        return true;
    case 33052:
        ToggleBriefInfo();
        return true;
    // These ids must match the kModes table in SetPrintMode: one listed here but missing there
    // would be reported as handled and do nothing.
    case 32946:
    case 32947:
    case 32948:
    case 32937:
    case 32940:
    case 32941:
    case 41930:
    case 41931:
    case 41932:
    case 41933:
    case 356:
    case 358:
    case 32959:
    case 359:
    case 355:
        SetPrintMode(nId);
        return true;
    default:
        return false;
    }
}

void CSheafrunViewCore::ToggleBriefInfo()
{
    m_bShowBriefInfo = m_bShowBriefInfo ? 0 : 1;
    Invalidate();
}

// Gives the selected windows the recommended size of their pages again, turned ones with their
// sides swapped, and arranges once if a size really differed.
void CSheafrunViewCore::OnRestoreOriginalSize()
{
    bool bChanged = false;
    for (const CInforDbObjectID& id : m_listSelected)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id, true);
        DwSize size;
        if (!window || !RecommendedSize(*window, size))
            continue;
        const DwSize now = window->GetSize(0);
        if (std::fabs(now.x - size.x) > kTolerance || std::fabs(now.y - size.y) > kTolerance)
        {
            window->SetSize(size);
            bChanged = true;
        }
    }
    if (bChanged)
    {
        Arrange(nullptr);
        ShowSelectionProperties();
    }
}

void CSheafrunViewCore::OnDisablePrint()
{
    // True means the listener has dealt with the command for the checked windows, and the
    // selection is then left out of it.
    if (m_pListener->EnablePrintOfCheckedWindows(0))
        return;
    // Without a task tree its check marks are the selection.
    bool bChanged = false;
    for (const CInforDbObjectID& id : m_listSelected)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id, true);
        if (window && window->EnablePrint())
        {
            window->SetEnablePrint(0);
            bChanged = true;
        }
    }
    if (bChanged)
    {
        if (m_pDocument)
            m_pDocument->SetModifiedFlag(1);
        Arrange(nullptr);
    }
}

// Takes the first selected window, or the one under the pointer when nothing is selected. With
// neither, the browser tab still comes to the front but is given no window.
void CSheafrunViewCore::OnBrowse()
{
    const CInforDbObjectID id = !m_listSelected.empty() ? m_listSelected.front() : m_hotWindow;
    QvSmartPtr<CDrawingWindow> window = OpenWindow(id);
    ShowInBrowserTab(window.Get());
}

bool CSheafrunViewCore::ShowInBrowserTab(CDrawingWindow* pWindow)
{
    if (!ActivateBrowserTab())
        return false;
    if (pWindow)
        m_pListener->ShowInBrowser(pWindow);
    return true;
}

// Brings each selected page to the number of arranged windows asked for, adding copies or removing
// some, then arranges and clears the selection. A selected page is changed as a whole, with its
// unselected copies counted too.
void CSheafrunViewCore::OnSetPrintCopies()
{
    if (m_listSelected.empty() || !m_pDocument)
        return;
    // Stays -1 when several windows are selected, as they may have different counts; the dialog
    // gets it as its starting value.
    int nCurrent = -1;
    if (m_listSelected.size() == 1)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(m_listSelected.front());
        nCurrent = window ? CountWindowsOfViewPort(window.Get()) : 0;
    }
    int n = nCurrent;
    // A count the dialog could not read (0, such as OK on "*") would take every selected page off its
    // sheets, and one beyond the spin's range would make more windows than the task can hold.
    if (!AskCopyCount(nCurrent, n) || n < 1 || n > kMaxCopies)
        return;
    CPressyardProject& project = m_pDocument->Project();
    bool bChanged = false;
    // Each page once: a lowered count may remove selected windows that come later.
    std::vector<CInforDbObjectID> visitedViewPorts;
    // Loops over a copy because lowering a count removes ids from m_listSelected while the loop
    // runs.
    for (const CInforDbObjectID& id : std::list<CInforDbObjectID>(m_listSelected))
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id);
        if (!window || !Contains(m_listDrawingWindow, id))
            continue;
        const CInforDbObjectID viewPort = window->GetViewPort();
        if (std::find(visitedViewPorts.begin(), visitedViewPorts.end(), viewPort) != visitedViewPorts.end())
            continue;
        visitedViewPorts.push_back(viewPort);
        std::list<CInforDbObjectID> copies;
        CollectWindowsOfViewPort(window.Get(), copies);
        const int c = static_cast<int>(copies.size());
        // At most one of the two loops runs. With 2 windows and 5 wanted, i goes from 2 to 4 and
        // three copies are added; with 4 and 1 wanted, i goes from 1 to 3 below and three are
        // removed.
        for (int i = c; i < n; ++i)
        {
            QvSmartPtr<CDrawingWindow> copy(new CDrawingWindow(*window));
            const CInforDbObjectID copyId(project.AppendInforObject(copy.Get()));
            if (copyId.IsNull())
                break;
            m_listDrawingWindow.push_back(copyId);
            bChanged = true;
        }
        for (int i = n; i < c && !copies.empty(); ++i)
        {
            // The windows earliest in the arrangement go first, which may include the one this
            // round started from. The id leaves the lists and the pointer's window before the
            // object leaves the project, so nothing here still names a removed object.
            const CInforDbObjectID first = copies.front();
            copies.pop_front();
            m_listDrawingWindow.remove(first);
            m_listSelected.remove(first);
            if (m_hotWindow == first)
                m_hotWindow = {};
            project.RemoveInforObject(first);
            bChanged = true;
        }
    }
    if (!bChanged)
        return;
    m_pDocument->PurgeUnreferencedDrawingDocs();
    Arrange(nullptr);
    Host().FillTaskTree(m_pDocument, 1);
    m_bUserSelection = 1;
    ClearSelection(1);
}

void CSheafrunViewCore::ResetRemoveChoices()
{
    CRemoveAnswers::Reset();
}

// Removes the selected windows or, without a selection, the one under the pointer. Depending on
// the stored answer, their pages leave the task as well.
void CSheafrunViewCore::OnRemoveDrawings()
{
    if (!m_pDocument)
        return;
    if (m_listSelected.empty() && m_hotWindow.IsNull())
        return;
    // The dialog keeps its answers itself, shared with the task tree's removal.
    if (!CRemoveAnswers::s_bNoAskRemoveFile && !AskRemove())
        return;
    CDocReport report(Host());
    CKestrinContex context;
    context.m_pProject = &m_pDocument->Project();
    context.m_pReport = &report;
    if (!m_listSelected.empty())
    {
        // The selection itself is passed by reference; this works because RemoveArrangedWindows
        // takes its own copy before it removes ids from it.
        RemoveDrawingWindows(m_listSelected, CRemoveAnswers::s_bRemoveCompletely, &context);
        m_listSelected.clear();
        m_hotWindow = {};
        ShowSelectionProperties();
    }
    else
    {
        RemoveDrawingWindows({m_hotWindow}, CRemoveAnswers::s_bRemoveCompletely, &context);
        m_hotWindow = {};
    }
    // Runs after the windows are gone, since a drawing may lose its last reference with them. The
    // sheets, the report and the tree follow once the task has its final content.
    m_pDocument->PurgeUnreferencedDrawingDocs();
    Arrange(nullptr);
    report.Flush();
    Host().FillTaskTree(m_pDocument, 1);
}

// Takes the windows off the sheets and, with bRemoveFromTask, the task's windows of the same pages
// out of the document. Without it the pages stay in the task.
int CSheafrunViewCore::RemoveDrawingWindows(const std::list<CInforDbObjectID>& ids, int bRemoveFromTask,
                                            CKestrinContex* pContext)
{
    // The flag doubles as a lock: it is set for the length of the removal, so a nested call of
    // this method or of RemoveWindowsOfViewPort returns 0 instead of changing the lists
    // underneath.
    if (m_bUserSelection || !m_pDocument)
        return 0;
    m_bUserSelection = 1;
    // Pages and task windows are looked up before anything is removed, because a removed window
    // can no longer be opened to ask for its page.
    std::vector<CInforDbObjectID> viewPorts;
    for (const CInforDbObjectID& id : ids)
    {
        if (QvSmartPtr<CDrawingWindow> window = OpenWindow(id))
            viewPorts.push_back(window->GetViewPort());
    }
    std::list<CInforDbObjectID> pages;
    for (const CInforDbObjectID& id : m_pDocument->Project().DrawingWindowList)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id);
        if (window && std::find(viewPorts.begin(), viewPorts.end(), window->GetViewPort()) != viewPorts.end())
            pages.push_back(id);
    }
    pages.unique();
    const int r = RemoveArrangedWindows(ids, 1);
    if (r > 0 && bRemoveFromTask)
        m_pDocument->RemoveDrawingWindows(pages, pContext);
    m_bUserSelection = 0;
    return r;
}

// The ids are taken by value on purpose: the caller may pass m_listSelected, from which the loop
// removes entries. The return value is the number of ids passed in, including those that are not
// arranged.
int CSheafrunViewCore::RemoveArrangedWindows(std::list<CInforDbObjectID> ids, int bRearrange)
{
    for (const CInforDbObjectID& id : ids)
    {
        if (!Contains(m_listDrawingWindow, id))
            continue;
        RemoveFromProject(id);
        if (m_pDocument)
            m_pDocument->Project().DrawingWindowList.remove(id);
        m_listSelected.remove(id);
        m_listDrawingWindow.remove(id);
        if (m_hotWindow == id)
            m_hotWindow = {};
    }
    if (!ids.empty() && bRearrange)
    {
        m_hotWindow = {};
        Arrange(nullptr);
    }
    return static_cast<int>(ids.size());
}

// Removes the arranged windows of the document's pages and arranges once if there were any.
// Returns how many went.
int CSheafrunViewCore::RemoveWindowsOfDocument(CDrawingDoc* pDocument)
{
    if (!pDocument)
        return 0;
    const std::vector<CInforDbObjectID>& viewPorts = *pDocument->GetViewPorts();
    int nRemoved = 0;
    for (auto it = m_listDrawingWindow.begin(); it != m_listDrawingWindow.end();)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(*it);
        if (window && std::find(viewPorts.begin(), viewPorts.end(), window->GetViewPort()) != viewPorts.end())
        {
            // The id is copied because erasing destroys the list entry it sits in, and the window
            // handle is closed before the project removes the object.
            const CInforDbObjectID id = *it;
            window = {};
            it = m_listDrawingWindow.erase(it);
            m_listSelected.remove(id);
            if (m_hotWindow == id)
                m_hotWindow = {};
            RemoveFromProject(id);
            ++nRemoved;
        }
        else
            ++it;
    }
    if (nRemoved)
        Arrange(nullptr);
    return nRemoved;
}

// Removes the window and the other arranged windows of its page from the view and returns their
// number. It does nothing while m_bUserSelection is set, as it is during RemoveDrawingWindows.
// With bRearrange 0 the sheets keep their old layout until the caller arranges.
int CSheafrunViewCore::RemoveWindowsOfViewPort(CDrawingWindow* pWindow, int bRearrange)
{
    if (m_bUserSelection || !pWindow)
        return 0;
    const CInforDbObjectID own = pWindow->ObjectId();
    const CInforDbObjectID viewPort = pWindow->GetViewPort();
    int nRemoved = 0;
    for (auto it = m_listDrawingWindow.begin(); it != m_listDrawingWindow.end();)
    {
        const CInforDbObjectID id = *it;
        // The window is matched by its id first, which finds it even when it has no page; a null
        // page must not match other windows without one.
        bool bOnPage = id == own;
        if (!bOnPage)
        {
            QvSmartPtr<CDrawingWindow> window = OpenWindow(id);
            bOnPage = window && !viewPort.IsNull() && window->GetViewPort() == viewPort;
        }
        if (!bOnPage)
        {
            ++it;
            continue;
        }
        it = m_listDrawingWindow.erase(it);
        m_listSelected.remove(id);
        if (m_hotWindow == id)
            m_hotWindow = {};
        // The window itself belongs to the caller, which removes it.
        if (id != own)
            RemoveFromProject(id);
        ++nRemoved;
    }
    if (bRearrange && nRemoved)
        Arrange(nullptr);
    return nRemoved;
}

// Turns the bits chosen in the dialog into a queue of output kinds and starts the export. The
// queue is emptied before the question, so cancelling leaves none waiting.
void CSheafrunViewCore::OnSplitOutput()
{
    m_exportQueue.clear();
    int nKinds = 0;
    if (!AskOutputTypes(nKinds))
        return;
    // Bit 1 stands for kind 3, bit 2 for kind 1 and bit 4 for kind 2, queued in that order: an
    // answer of 5 queues 3 and then 2.
    if (nKinds & 1)
        m_exportQueue.push_back(3);
    if (nKinds & 2)
        m_exportQueue.push_back(1);
    if (nKinds & 4)
        m_exportQueue.push_back(2);
    if (!m_exportQueue.empty())
        PostExportStart();
}

QStringList CSheafrunViewCore::SplitCommandLine(const QString& strCommand)
{
    // Program and arguments as the registration writes them: quoted parts keep their blanks, "%1" is the
    // file's place and is dropped here because the file goes last as one argument of its own.
    QStringList parts = QProcess::splitCommand(strCommand);
    // Just a part that is exactly "%1" is dropped. The line "C:\Some Apps\cad.exe" /n "%1", with
    // its quotes, becomes the program and /n.
    parts.erase(
        std::remove_if(parts.begin(), parts.end(), [](const QString& s) { return s == QLatin1String("%1"); }),
        parts.end());
    return parts;
}

// An empty answer, when the key or its value cannot be read, becomes an empty command list and
// sends OnOpenInCadProgram to the associated programs. At most 1024 characters are used.
QString CSheafrunViewCore::CadCommandLine()
{
    QvRegKey key;
    if (key.Open(QvRegRoot::ClassesRoot,
                 QStringLiteral("Tarnlow.Drawing\\protocol\\StdFileEditing\\server")) != kRegOk)
        return {};
    QvRegValue value;
    if (key.QueryValue(QString(), value) != kRegOk)
        return {};
    return value.m_strText.left(1024);
}

// Any missing step answers 1, which makes OnOpenInCadProgram ask first. The value may be a number
// or text; text that is not a number gives 0 and the question is left out.
int CSheafrunViewCore::ShowCadDialogPreference()
{
    QString strRoot;
    if (!GetRegistryProfilesRoot(strRoot))
        return 1;
    QvRegKey key;
    if (key.Open(QvRegRoot::CurrentUser, strRoot + QStringLiteral("\\Default\\Config")) != kRegOk)
        return 1;
    QvRegValue value;
    if (key.QueryValue(QStringLiteral("ShowCadDlg"), value) != kRegOk)
        return 1;
    return value.m_eType == QvRegType::DWord ? static_cast<int>(value.m_nDWord) : value.m_strText.toInt();
}

bool CSheafrunViewCore::StartProgram(const QString& strProgram, const QStringList& arguments)
{
    return QProcess::startDetached(strProgram, arguments);
}

bool CSheafrunViewCore::OpenWithAssociatedProgram(const QString& strPath)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(strPath));
}

// Opens the files of the selected windows, three at most, in the registered CAD program. If none
// could be started there, it falls back to the program associated with each file, after asking
// where the preference is 1.
void CSheafrunViewCore::OnOpenInCadProgram()
{
    QStringList files;
    CInforDbObjectID lastDocument;
    for (const CInforDbObjectID& id : m_listSelected)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id);
        if (!window)
            continue;
        QvSmartPtr<CViewPort> viewPort(window->GetViewPort().SafeOpenObject(QvDw::eRead, false));
        // Compared with the drawing of the window before, so neighbouring pages of one drawing add
        // its file once.
        if (!viewPort || viewPort->GetDrawingDoc() == lastDocument)
            continue;
        lastDocument = viewPort->GetDrawingDoc();
        files.append(window->GetFileName());
    }
    const QString strTooMany = LoadResString(IDS_ONLY_FIRST_THREE_OPENED);
    bool bStarted = false;
    const QStringList command = SplitCommandLine(CadCommandLine());
    if (!command.isEmpty())
    {
        if (m_listSelected.size() > 3)
            ShowNotice(strTooMany);
        // mid(1) returns a new list each time, so each start gets the fixed arguments and one file
        // at the end. One success among the three is enough to skip the fallback.
        for (int i = 0; i < std::min<qsizetype>(files.size(), 3); ++i)
            bStarted |= StartProgram(command.front(), command.mid(1) << files[i]);
        // With no file to open, the program is started by itself.
        if (files.isEmpty())
            bStarted = StartProgram(command.front(), command.mid(1));
    }
    if (bStarted || files.isEmpty())
        return;
    if (ShowCadDialogPreference() == 1 && !AskOpenWithoutCad())
        return;
    // With a command present the notice has been shown above, so it is shown here just for the
    // case without one.
    if (command.isEmpty() && files.size() > 3)
        ShowNotice(strTooMany);
    for (int i = 0; i < std::min<qsizetype>(files.size(), 3); ++i)
        OpenWithAssociatedProgram(files[i]);
}

// Sets one print mode from its command id, in the task's settings and in the user's preferences,
// and arranges anew. Id 32941, for example, is field 1 with value 2 and sets m_nArrangeSortMode to
// 2. An id outside the table changes nothing.
void CSheafrunViewCore::SetPrintMode(int nCommand)
{
    struct Mode
    {
        int nCommand;
        int nField; // 0 arrangement, 1 sort, 2 alignment, 3 invoice sort
        int nValue;
    };
    static constexpr Mode kModes[] = {
        {32946, 0, 0}, {32947, 0, 1}, {32948, 0, 2}, {32937, 1, 0}, {32940, 1, 1},
        {32941, 1, 2}, {356, 2, 0},   {358, 2, 1},   {32959, 2, 2}, {359, 2, 3},
        {355, 2, 4},   {41930, 3, 0}, {41931, 3, 1}, {41932, 3, 2}, {41933, 3, 3},
    };
    const Mode* pMode = std::find_if(std::begin(kModes), std::end(kModes),
                                     [nCommand](const Mode& m) { return m.nCommand == nCommand; });
    if (pMode == std::end(kModes))
        return;
    // Returns a reference to the member the table names, so the same choice serves both the task's
    // settings and the user's preferences.
    auto field = [pMode](CPrintSettingConfig& settings) -> int32_t&
    {
        return pMode->nField == 0   ? settings.m_nArrangeMode
               : pMode->nField == 1 ? settings.m_nArrangeSortMode
               : pMode->nField == 3 ? settings.m_nInvoiceSortKey
                                    : settings.m_nAlignMode;
    };
    // The settings are open for writing inside this block alone; the handle is closed again before
    // Arrange opens them to read.
    if (QvSmartPtr<CPrintSettingConfig> settings = PrintSettings(true))
    {
        field(*settings) = pMode->nValue;
        if (m_pDocument)
            m_pDocument->SetModifiedFlag(1);
    }
    Arrange(nullptr);
    field(MainUserPreference::m_cPrintSettingConfig) = pMode->nValue;
    if (pMode->nField != 2)
        Host().FillTaskTree(m_pDocument, 1);
}

// Picks the first zoom from the paper width, taking the candidate found by MaxWidthPaper where the
// printer option is 1. Without settings the width stays 2100 and the zoom becomes 1.0.
void CSheafrunViewCore::InitialUpdateZoom()
{
    int nWidth = 2100;
    if (QvSmartPtr<CPrintSettingConfig> settings = PrintSettings())
    {
        nWidth = settings->m_nPaperWidth;
        // m_pDocument needs no test here, as PrintSettings returns null without a document.
        QvSmartPtr<CCandidatePaperList> papers(
            m_pDocument->Project().CandidatePaperList().SafeOpenObject(QvDw::eRead, false));
        const int nPaper = papers && settings->m_nPrinterOption == 1 ? papers->MaxWidthPaper(1) : -1;
        if (nPaper >= 0)
            nWidth = papers->GetAt(nPaper).m_nWidth;
    }
    m_dZoom = SheafrunZoom::InitialZoom(nWidth);
}

// True means the zoom was changed. Text that cannot be read and text naming the present zoom both
// give false, so "100%" at zoom 1.0 causes no redraw.
bool CSheafrunViewCore::OnZoomText(const QString& strText)
{
    double dZoom = 0;
    if (!SheafrunZoom::ParseZoomText(strText, dZoom))
        return false;
    if (std::fabs(m_dZoom - dZoom) <= kTolerance)
        return false;
    SetZoom(dZoom);
    return true;
}

// Describes the paper for a preview from the first sheet and the print settings, in tenths of a
// millimetre. Returns false, with paper untouched, when there are no sheets, settings or document.
bool CSheafrunViewCore::PreviewPaper(CPreviewPaper& paper)
{
    QvSmartPtr<CPrintSettingConfig> settings = PrintSettings();
    if (m_listPrintPage.empty() || !settings || !m_pDocument)
        return false;
    CPrintPage& first = *m_listPrintPage.front();
    QvSmartPtr<CCandidatePaperList> papers(
        m_pDocument->Project().CandidatePaperList().SafeOpenObject(QvDw::eRead, false));
    // Index -1 means the paper of the print settings, so no candidate is looked up; an index past
    // the end of the list gives null as well. The pointer is into the list, which stays open for
    // the rest of the function.
    const CCandidatePaper* pPaper =
        papers && first.m_nPaperIndex >= 0 && first.m_nPaperIndex < papers->GetSize()
            ? &papers->GetAt(first.m_nPaperIndex)
            : nullptr;
    const bool bPrintTask = m_pDocument->Project().TaskType == QvOutputKind::Printer;
    const bool bSeveral = settings->m_nPrinterOption == 1;
    paper = CPreviewPaper();
    paper.m_nQuality = settings->m_nPrintQuality;
    if (bPrintTask)
        paper.m_printers = {bSeveral && pPaper ? pPaper->m_strPrinter : settings->m_strPrinterName};
    else
        paper.m_printers = {QStringLiteral("PDFCreator"), QStringLiteral("Adobe PDF")};
    if (bPrintTask)
        paper.m_nPaperSize = bSeveral ? (pPaper ? pPaper->m_nSizeId : 256) : settings->m_nPaperSize;
    // With this media type the size comes from the settings as it stands, and the measuring of the
    // sheet below is passed over.
    if (settings->m_nMediaType == 1)
    {
        paper.m_nLength = settings->m_nPaperLength;
        paper.m_nWidth = settings->m_nPaperWidth;
        paper.m_nPaperSize = settings->m_nPaperSize;
        return true;
    }
    // Rounds up so that the paper is never smaller than the sheet: 210.04 mm becomes 2101. Zero
    // and negative lengths give 0.
    auto tenths = [](double dMm) { return dMm * 10 > 0 ? static_cast<int>(std::ceil(dMm * 10)) : 0; };
    paper.m_nWidth = tenths(first.m_dWidth);
    paper.m_nLength = tenths(first.m_dLength);
    // A single sheet wider than it is long is described so that the length is the greater side,
    // either by measuring it turned or by lengthening it.
    if (m_listPrintPage.size() == 1 && paper.m_nWidth > paper.m_nLength)
    {
        if (settings->m_bCanBeLandscape && first.m_bPortrait)
        {
            // GetNeededSizeTenths goes by the sheet's present orientation, so the flag is cleared
            // for the one call. This is the sheet on show, not a copy, and the flag must be set
            // again right after.
            first.m_bPortrait = 0;
            first.GetNeededSizeTenths(paper.m_nWidth, paper.m_nLength);
            first.m_bPortrait = 1;
            // If the turned sheet is still wider than long, the length is made 1 mm greater than
            // the width: a width of 3000 gives a length of 3010.
            if (paper.m_nWidth > paper.m_nLength)
                paper.m_nLength = paper.m_nWidth + 10;
            paper.m_nOrientation = 2;
        }
        else
            paper.m_nLength = paper.m_nWidth + 10;
    }
    if (bPrintTask && bSeveral && pPaper)
        paper.m_nPaperSize = pPaper->m_nSizeId;
    return true;
}
