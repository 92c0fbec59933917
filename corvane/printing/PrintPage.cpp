/*
 * Fits rows of drawing windows onto a sheet of paper, then draws that sheet on the screen or a
 * print device and records what was printed. FitRows works out a scale for each row, writes it
 * into the windows through ApplyScale and places the rows with AlignRows, so it has to run before
 * drawing or measuring. Drawing, printing, hit rectangles and cut guides then share one mapping:
 * window position less the row's corner, times the row's scale, plus the sheet origin and the
 * row's offset. Task settings are read afresh for each operation from the document of the first
 * row.
 */
#include "corvane/printing/PrintPage.h"

#include "corvane/shell/AppEvent.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/LogManager.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/drawing/CutPlan.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/drawing/ViewDevice.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "quillstone/reader/PdfViewPort.h"

#include <QDateTime>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
// Serves both to tell whether a scale is 1 and to keep extents of practically zero out of
// divisions.
constexpr double kTolerance = 1e-10;

using WindowPtr = QvSmartPtr<CDrawingWindow>;

// Opens for reading unless told otherwise; an id that cannot be opened gives a null pointer, so
// callers test the result before using it.
WindowPtr OpenWindow(const CInforDbObjectID& id, QvDw::OpenMode mode = QvDw::eRead)
{
    return WindowPtr(id.SafeOpenObject(mode, false));
}

// The settings a page's operations read, from the document of its first row.
struct PageSettings
{
    int bAutoFit = 0;
    int bPdfTask = 0;
    int nAlignMode = 0;
    // A negative value means no fixed line factor is set, and Print then derives one from the
    // window's scale.
    int nLineWithScale = -1;
    double dPrecision = 1.0;
    int nCutLines = 0;
    int bCutOrder = 0;
};

// An empty list, a row without a document or a configuration that cannot be opened leaves the
// defaults above in force, so callers need no error path.
PageSettings SettingsOf(const std::list<CPrintPageRow*>& rows)
{
    PageSettings out;
    if (rows.empty() || !rows.front()->m_pDocument)
        return out;
    CPressyardProject& project = rows.front()->m_pDocument->Project();
    // Every kind of output other than the printer counts as a PDF task here.
    out.bPdfTask = project.TaskType != QvOutputKind::Printer ? 1 : 0;
    QvSmartPtr<CPrintSettingConfig> print(project.PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
    if (print)
    {
        out.bAutoFit = print->m_bAutoFit ? 1 : 0;
        out.nAlignMode = print->m_nAlignMode;
        // Auto-fit and alignment come from the print settings for both kinds of task, but line
        // factor, precision and cut guides are taken from them only when printing on paper.
        if (!out.bPdfTask)
        {
            out.nLineWithScale = print->m_nLineWithScale;
            out.dPrecision = print->m_nPrintPrecision;
            out.nCutLines = print->m_nCutLines;
            out.bCutOrder = print->m_bCutOrder ? 1 : 0;
        }
    }
    // The PDF configuration fills in just the line factor and the precision, so a PDF task keeps
    // the cut guide defaults.
    if (out.bPdfTask)
    {
        QvSmartPtr<CPdfConvertConfig> pdf(project.PdfConvertConfig().SafeOpenObject(QvDw::eRead, false));
        if (pdf)
        {
            out.nLineWithScale = pdf->m_nLineWithScale;
            out.dPrecision = pdf->m_nPrintPrecision;
        }
    }
    return out;
}

// The right and bottom edges are exclusive: edges 10 and 30 give a width of 20, where QRect's
// constructor from two corner points would count both ends and give 21.
QRect RectFromEdges(int nLeft, int nTop, int nRight, int nBottom)
{
    return QRect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
}

// Sets only the pen's colour and draws an open polyline; the first and last points are not joined.
void Line(CViewDevice* pDC, const QColor& color, std::initializer_list<QPointF> points)
{
    CViewPen pen;
    pen.m_color = color;
    pDC->DrawPolyline(QPolygonF(QList<QPointF>(points)), pen);
}

// A raised box: light edges top and left, dark ones bottom and right, and the inverse inside.
void DrawFrame(CViewDevice* pDC, const QRect& rc, int k)
{
    pDC->FillRect(QRectF(rc), QColor(192, 192, 192));
    // Right and bottom are the last pixels inside the rectangle, so the dark edges stay within the
    // filled area.
    const double l = rc.left(), t = rc.top(), r = rc.left() + rc.width() - 1, b = rc.top() + rc.height() - 1;
    Line(pDC, Qt::white, {{l, b}, {l, t}, {r, t}});
    Line(pDC, Qt::black, {{r, t}, {r, b}, {l, b}});
    Line(pDC, Qt::black, {{l + k, b - k}, {l + k, t + k}, {r - k, t + k}});
    Line(pDC, Qt::white, {{r - k, t + k}, {r - k, b - k}, {l + k, b - k}});
}
} // namespace

// Builds the record without writing it, so that a caller can hold it back; LogPrintedWindow is the
// variant that writes at once. If the view port or its document cannot be opened, the file, page
// and invoice fields stay at their defaults, while size, scale and job are still filled in.
QvSmartPtr<CAppEvent> PrintedWindowEvent(const CDrawingWindow& window, int nTaskType, CViewContex* pContext,
                                         const QString& strQueue, const CPrintedAs& printedAs)
{
    QvSmartPtr<CAppEvent> event(new CAppEvent);
    event->m_nEventLevel = 0;
    event->m_EventTime = QDateTime::currentDateTimeUtc();
    event->m_nEventType = nTaskType;
    QvSmartPtr<CDrawingEventData> data(new CDrawingEventData);
    data->m_strDataKey = window.GetKey();
    if (QvSmartPtr<CViewPort> viewPort = QvSmartPtr<CViewPort>(window.GetViewPort().SafeOpenObject()))
    {
        if (QvSmartPtr<CDrawingDoc> doc = QvSmartPtr<CDrawingDoc>(viewPort->GetDrawingDoc().SafeOpenObject()))
        {
            data->m_strFullPath = doc->GetFileName();
            data->m_strHash = doc->GetHashValue(0);
            const std::vector<CInforDbObjectID>& pages = *doc->GetViewPorts();
            const auto it = std::find(pages.begin(), pages.end(), window.GetViewPort());
            // Page numbers start at 1, and 0 says that the view port is not among the document's
            // pages. The third entry has index 2 and is recorded as 3.
            data->m_nPage = it == pages.end() ? 0 : static_cast<int>(it - pages.begin()) + 1;
            const DwInvoiceIdentity& identity = doc->GetInvoiceIdentity();
            data->m_strInvoice = InvoiceIdentity::ToStored(identity);
            // Seller fields are filled only for a known identity, although the stored form of the
            // identity is recorded either way.
            if (identity.IsKnown())
            {
                data->m_strSellerName = identity.m_strSellerName;
                data->m_strSellerTaxId = identity.m_strSellerTaxId;
            }
        }
    }
    // The cast gives null for any other kind of project, and the task name is then left unset, as
    // it is without a context.
    if (const auto* pProject =
            pContext ? dynamic_cast<const CPressyardProject*>(pContext->m_pProject) : nullptr;
        pProject && pProject->m_pDocument)
        data->m_strTaskName = pProject->m_pDocument->TaskName();
    // Sizes are stored as whole tenths and the cast drops the remainder: 210.06 becomes 2100.
    data->m_nDrawingLength = static_cast<int>(window.GetLonger(0) * 10);
    data->m_nDrawingWidth = static_cast<int>(window.GetShort(0) * 10);
    data->m_strQueue = strQueue;
    data->m_dScale = printedAs.m_dScale;
    data->m_bTurned = printedAs.m_bTurned;
    data->m_nJobSheets = printedAs.m_nJobSheets;
    data->m_nJobPages = printedAs.m_nJobPages;
    data->m_strJob = printedAs.m_strJob;
    event->SetDrawingData(data);
    return event;
}

void LogPrintedWindow(const CDrawingWindow& window, int nTaskType, CViewContex* pContext,
                      const QString& strQueue, const CPrintedAs& printedAs)
{
    QvSmartPtr<CAppEvent> event = PrintedWindowEvent(window, nTaskType, pContext, strQueue, printedAs);
    // The log needs an object-model context rather than a view context, so only the project and
    // the report are carried over.
    CKestrinContex context;
    if (pContext)
    {
        context.m_pProject = pContext->m_pProject;
        context.m_pReport = pContext->m_pReport;
    }
    CLogManager::AddRecord(event, &context);
}

// Makes the pending scale permanent in windows opened for writing. Resetting the scale to 1 at the
// end keeps a second call, or a later drawing that multiplies by it, from shrinking the windows
// twice.
void CPrintPageRow::ApplyScale()
{
    if (std::fabs(m_dScale - 1.0) < kTolerance)
        return;
    for (const CInforDbObjectID& id : m_windows)
    {
        WindowPtr window = OpenWindow(id, QvDw::eWrite);
        if (!window)
            continue;
        const DwPoint p = window->GetPosition();
        // Scaling the distance from the row's corner keeps that corner fixed: with the corner at
        // 10 and a scale of 0.5, a window at 50 moves to 30.
        window->SetPosition(DwPoint(m_dX0 + (p.x - m_dX0) * m_dScale, m_dY0 + (p.y - m_dY0) * m_dScale));
        window->SetAutoFitScale(window->GetAutoFitScale() * m_dScale);
    }
    m_dX1 = m_dX0 + (m_dX1 - m_dX0) * m_dScale;
    // The gap below the row is taken out before scaling and added back whole. With top 10, bottom
    // 115, gap 5 and scale 0.5 the new bottom is 10 + 5 + 100 * 0.5 = 65, which is 50 of content
    // and the same gap of 5.
    m_dY1 = m_dY0 + m_dGap + (m_dY1 - m_dGap - m_dY0) * m_dScale;
    m_dScale = 1.0;
}

double CPrintPageRow::GetMaxRight() const
{
    double dRight = 0.0;
    for (const CInforDbObjectID& id : m_windows)
    {
        if (WindowPtr window = OpenWindow(id))
        {
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            window->GetRect(x0, y0, x1, y1);
            dRight = std::max(dRight, x1);
        }
    }
    return dRight;
}

// A window that cannot be opened is passed over and does not make the row fixed.
int CPrintPageRow::HasFixedWindow() const
{
    for (const CInforDbObjectID& id : m_windows)
    {
        WindowPtr window = OpenWindow(id);
        if (window && !window->CanRotate())
            return 1;
    }
    return 0;
}

// The list holds plain pointers, so rows are deleted one by one. Rows that two pages share must be
// owned by only one of them, or they would be deleted twice.
CPrintPage::~CPrintPage()
{
    if (m_bOwnsRows)
    {
        for (CPrintPageRow* pRow : m_rows)
            delete pRow;
    }
}

CInforDbObjectID CPrintPage::GetWindowAt(unsigned n) const
{
    for (const CPrintPageRow* pRow : m_rows)
    {
        if (n < pRow->m_windows.size())
            return *std::next(pRow->m_windows.begin(), n);
        // The index becomes relative to the next row: with rows of 3 and 2 windows, n = 4 turns
        // into 1 and picks the second window of the second row.
        n -= static_cast<unsigned>(pRow->m_windows.size());
    }
    return CInforDbObjectID();
}

// In landscape the paper's length lies across, so the top and bottom margins reduce it, while the
// additional margins keep their sides as the sheet is shown. A 210 by 297 sheet with margins of 5
// and no additional ones gives 200 across in portrait and 287 in landscape.
double CPrintPage::AcrossExtent() const
{
    if (m_bPortrait)
        return m_dWidth - m_dLeftMargin - m_dRightMargin - m_dAddLeftMargin - m_dAddRightMargin;
    return m_dLength - m_dTopMargin - m_dBottomMargin - m_dAddLeftMargin - m_dAddRightMargin;
}

double CPrintPage::DownExtent() const
{
    if (m_bPortrait)
        return m_dLength - m_dTopMargin - m_dBottomMargin - m_dAddTopMargin - m_dAddBottomMargin;
    return m_dWidth - m_dLeftMargin - m_dRightMargin - m_dAddTopMargin - m_dAddBottomMargin;
}

// Counts from the corner of the paper and so includes the printer's margins; PrintOrigin leaves
// them out because a print device starts at its printable corner.
DwPoint CPrintPage::ScreenOrigin() const
{
    if (m_bPortrait)
        return DwPoint(m_dAddLeftMargin + m_dLeftMargin, m_dAddTopMargin + m_dTopMargin);
    return DwPoint(m_dAddLeftMargin + m_dTopMargin, m_dAddTopMargin + m_dRightMargin);
}

DwPoint CPrintPage::PrintOrigin() const
{
    return DwPoint(m_dAddLeftMargin + m_dPrintOffsetX, m_dAddTopMargin + m_dPrintOffsetY);
}

// Stacks the rows downward from a start chosen by the mode and places each one across by its own
// width. Rows taller together than the sheet get a negative start when aligned to the bottom or
// centred.
void CPrintPage::AlignRows(int nAlignMode)
{
    if (m_rows.empty())
        return;
    const double A = AcrossExtent();
    const double D = DownExtent();
    double H = 0.0;
    for (const CPrintPageRow* pRow : m_rows)
        H += pRow->RowHeight() + pRow->m_dGap;
    // The gap below the last row separates nothing, so it must not push the block off the bottom
    // or off centre.
    H -= m_rows.back()->m_dGap;
    double dDown = 0.0;
    // Rows of 100 and 50 with gaps of 5 make H = 155. In a down extent of 277 they start at 122
    // when aligned to the bottom and at 61 when centred; the second centred row then lies at 61 +
    // 105 = 166.
    if (nAlignMode == 2 || nAlignMode == 3)
        dDown = D - H;
    else if (nAlignMode == 4)
        dDown = (D - H) * 0.5;
    for (CPrintPageRow* pRow : m_rows)
    {
        pRow->m_offset.y = dDown;
        if (nAlignMode == 1 || nAlignMode == 3)
            pRow->m_offset.x = A - pRow->RowWidth();
        else if (nAlignMode == 4)
            pRow->m_offset.x = (A - pRow->RowWidth()) * 0.5;
        else
            pRow->m_offset.x = 0.0;
        dDown += pRow->RowHeight() + pRow->m_dGap;
    }
}

// Decides the scales in two steps, first each row against one extent, then all rows together
// against the other, before any window is changed. Does nothing on a page without rows, whose size
// then stays as it was even on a roll.
void CPrintPage::FitRows(int bRollPaper)
{
    if (m_rows.empty())
        return;
    // The start values lie beyond any real coordinate, so the first row replaces both. These
    // bounds are taken before ApplyScale and describe the arrangement unscaled.
    m_dContentX0 = 1e38;
    m_dContentX1 = -1e38;
    for (const CPrintPageRow* pRow : m_rows)
    {
        m_dContentX0 = std::min(m_dContentX0, pRow->m_dX0);
        m_dContentX1 = std::max(m_dContentX1, pRow->m_dX1);
    }
    m_dContentY0 = m_rows.front()->m_dY0;
    m_dContentY1 = m_rows.back()->m_dY1 - m_rows.back()->m_dGap;

    double E1 = m_dWidth - m_dLeftMargin - m_dRightMargin;
    double E2 = m_dLength - m_dTopMargin - m_dBottomMargin;
    if (m_bPortrait)
    {
        E1 -= m_dAddLeftMargin + m_dAddRightMargin;
        E2 -= m_dAddTopMargin + m_dAddBottomMargin;
    }
    else
    {
        E1 -= m_dAddTopMargin + m_dAddBottomMargin;
        E2 -= m_dAddLeftMargin + m_dAddRightMargin;
    }

    const PageSettings settings = SettingsOf(m_rows);
    // A PDF task shrinks oversized content even with auto-fit off. Content is only ever made
    // smaller here, never enlarged.
    const bool bShrink = settings.bAutoFit || settings.bPdfTask;
    for (CPrintPageRow* pRow : m_rows)
    {
        const double w = m_bPortrait ? pRow->m_dX1 - pRow->m_dX0 : pRow->m_dY1 - pRow->m_dY0 - pRow->m_dGap;
        // Margins larger than the paper leave nothing to fit into; a scale of 0 or below would turn the
        // windows inside out and be saved with the task.
        pRow->m_dScale = bShrink && w > E1 && E1 > kTolerance ? E1 / w : 1.0;
    }

    // S is the total extent with the row scales applied and G the part of it made of gaps; both
    // drop the gap after the last row.
    double S = 0.0;
    double G = 0.0;
    for (const CPrintPageRow* pRow : m_rows)
    {
        const double dExtent =
            m_bPortrait ? pRow->m_dY1 - pRow->m_dY0 - pRow->m_dGap : pRow->m_dX1 - pRow->m_dX0;
        S += dExtent * pRow->m_dScale + pRow->m_dGap;
        G += pRow->m_dGap;
    }
    S -= m_rows.back()->m_dGap;
    G -= m_rows.back()->m_dGap;

    // A roll has no fixed length to fit into, so the sheet grows or shrinks to the content and its
    // margins, and the common factor below is not needed.
    if (bRollPaper)
        m_dLength = m_dAddTopMargin + m_dTopMargin + S + m_dBottomMargin + m_dAddBottomMargin;
    else if (bShrink && S > E2 && S - G > kTolerance && E2 - G > kTolerance)
    {
        // The gaps keep their size; only the windows shrink.
        const double dFactor = (E2 - G) / (S - G);
        // Multiplies onto the scale found for each row above. Contents of 200 and 100 with a gap
        // of 10 give S = 310 and G = 10; for E2 = 250 the factor is 240 / 300 = 0.8, and 160 + 10
        // + 80 fills the 250 exactly.
        for (CPrintPageRow* pRow : m_rows)
            pRow->m_dScale *= dFactor;
    }

    for (CPrintPageRow* pRow : m_rows)
        pRow->ApplyScale();
    AlignRows(settings.nAlignMode);
}

// Relies on the offsets from AlignRows, so empty space before an aligned or centred block counts
// as needed. Offsets already accumulate down the sheet, which is why the largest end is taken and
// not a sum.
void CPrintPage::GetNeededSize(double& dWidth, double& dLength) const
{
    double a = 0.0;
    double b = 0.0;
    for (const CPrintPageRow* pRow : m_rows)
    {
        a = std::max(a, pRow->RowHeight() + pRow->m_offset.y);
        b = std::max(b, pRow->RowWidth() + pRow->m_offset.x);
    }
    if (m_bPortrait)
    {
        dWidth = m_dAddLeftMargin + m_dLeftMargin + b + m_dAddRightMargin + m_dRightMargin;
        dLength = m_dAddBottomMargin + m_dBottomMargin + a + m_dAddTopMargin + m_dTopMargin;
    }
    else
    {
        dWidth = m_dAddBottomMargin + m_dBottomMargin + a + m_dAddTopMargin + m_dTopMargin;
        dLength = m_dAddLeftMargin + m_dLeftMargin + b + m_dAddRightMargin + m_dRightMargin;
    }
    // Only the width is limited to the paper; the length may come out longer than the sheet.
    dWidth = std::min(dWidth, m_dWidth);
}

// Rounds up to whole tenths so that the paper is never too small: 210.01 gives 2101, while
// 210.00000000000003 still gives 2100.
void CPrintPage::GetNeededSizeTenths(int& nWidth, int& nLength) const
{
    double dWidth = 0.0;
    double dLength = 0.0;
    GetNeededSize(dWidth, dLength);
    // Sums of millimetres land a rounding error above whole tenths; that must not add a tenth.
    nWidth = static_cast<int>(std::ceil(dWidth * 10 - 1e-7));
    nLength = static_cast<int>(std::ceil(dLength * 10 - 1e-7));
}

QRect CPrintPage::WindowRectOnDevice(const CPrintPageRow& row, const CDrawingWindow& window, double dZoom,
                                     int nCornerX, int nCornerY) const
{
    double wx0 = 0, wy0 = 0, wx1 = 0, wy1 = 0;
    window.GetRect(wx0, wy0, wx1, wy1);
    const DwPoint origin = ScreenOrigin();
    const double s = row.m_dScale * dZoom;
    const double ox = dZoom * (origin.x + row.m_offset.x);
    const double oy = dZoom * (origin.y + row.m_offset.y);
    // The corner is added after truncation, so scrolling moves a rectangle by whole pixels without
    // changing its size. With zoom 2, scale 1, origin 5 and corner 100, a window from 10 to 60 in
    // a row starting at 0 covers 130 to 230.
    return RectFromEdges(nCornerX + static_cast<int>((wx0 - row.m_dX0) * s + ox),
                         nCornerY + static_cast<int>((wy0 - row.m_dY0) * s + oy),
                         nCornerX + static_cast<int>((wx1 - row.m_dX0) * s + ox),
                         nCornerY + static_cast<int>((wy1 - row.m_dY0) * s + oy));
}

// Paints from back to front: shadow, paper, windows, cut guides. The clip found on entry is in
// force again on return.
void CPrintPage::DrawOnScreen(double dZoom, CViewDevice* pDC, int nCornerX, int nCornerY, int nColorMode,
                              int bFramesOnly, CViewContex* pContext)
{
    m_nScreenX = nCornerX;
    m_nScreenY = nCornerY;
    const QRect rcDeviceClip = pDC->GetClipBox();
    const int nGrow = static_cast<int>(dZoom * 2);
    // Grown by 2 mm at the current zoom, so that rounding at the border of a repaint does not
    // leave a sliver undrawn.
    const QRect rcClip = rcDeviceClip.adjusted(-nGrow, -nGrow, nGrow, nGrow);

    const QRect rcPaper =
        RectFromEdges(nCornerX, nCornerY, nCornerX + static_cast<int>(PaperAcross() * dZoom),
                      static_cast<int>(nCornerY + PaperDown() * dZoom));
    // A shadow of 10 mm at the sheet's scale would be a black band tens of pixels wide beside every
    // sheet; a few pixels of dark grey lift the paper off the ground at any zoom.
    const int nShadow = std::min(static_cast<int>(dZoom * 10), kShadowPixels);
    // The shadow goes down before the white paper, which then covers all but the strip to the
    // right and below.
    const QRect rcShadow = rcPaper.translated(nShadow, nShadow).intersected(rcClip);
    if (nShadow > 0 && !rcShadow.isEmpty())
        pDC->FillRect(QRectF(rcShadow), ShadowColour());
    const QRect rcWhite = rcPaper.intersected(rcClip);
    // Leaving here is possible without restoring anything because no clip has been set yet.
    if (rcWhite.isEmpty())
        return;
    pDC->FillRect(QRectF(rcWhite), Qt::white);

    // Edges are rounded outward and the area is widened by another 2 mm, so content that ends
    // exactly at the margin keeps its last pixels.
    QRect rcPrintable;
    if (m_bPortrait)
        rcPrintable = RectFromEdges(static_cast<int>(std::floor(m_dLeftMargin * dZoom)),
                                    static_cast<int>(std::floor(m_dTopMargin * dZoom)),
                                    static_cast<int>(std::ceil((m_dWidth - m_dRightMargin) * dZoom)),
                                    static_cast<int>(std::ceil((m_dLength - m_dBottomMargin) * dZoom)));
    else
        rcPrintable = RectFromEdges(static_cast<int>(std::floor(m_dTopMargin * dZoom)),
                                    static_cast<int>(std::floor(m_dLeftMargin * dZoom)),
                                    static_cast<int>(std::ceil((m_dLength - m_dBottomMargin) * dZoom)),
                                    static_cast<int>(std::ceil((m_dWidth - m_dRightMargin) * dZoom)));
    rcPrintable = rcPrintable.adjusted(-nGrow, -nGrow, nGrow, nGrow)
                      .translated(nCornerX, nCornerY)
                      .intersected(rcDeviceClip);

    // Distance of the inner bevel from the outer one in millimetres, scaled with the row: at zoom
    // 4 and row scale 0.5 it is 10 pixels.
    const int k0 = 5;
    for (const CPrintPageRow* pRow : m_rows)
    {
        const unsigned long nFlags = 0;
        for (const CInforDbObjectID& id : pRow->m_windows)
        {
            WindowPtr window = OpenWindow(id);
            if (!window)
                break;
            const QRect rc = WindowRectOnDevice(*pRow, *window, dZoom, nCornerX, nCornerY);
            // A window's drawing clears the clip when it ends, so each window gets the printable area anew.
            pDC->SetClipRect(rcPrintable);
            if (bFramesOnly)
                DrawFrame(pDC, rc, static_cast<int>(pRow->m_dScale * dZoom * k0));
            else
                window->Draw(pDC, rc.left(), rc.top(), pRow->m_dScale * dZoom, 1, 1, nColorMode, nFlags,
                             pContext);
        }
    }
    // The cutting order is numbered in the margin, outside the printable area.
    pDC->SetClipRect(rcPaper.intersected(rcDeviceClip));
    if (!bFramesOnly)
        DrawCutGuides(pDC, dZoom, QPointF(nCornerX, nCornerY), ScreenOrigin());
    pDC->ClearClip();
    // Clearing may leave a wider clip than the caller had, so the saved box is set again when the
    // two differ.
    if (rcDeviceClip != pDC->GetClipBox())
        pDC->SetClipRect(rcDeviceClip);
}

// A separate pass that uses the same rectangles as DrawOnScreen, so each message starts at its
// window's top-left corner. It has to be given the same zoom and corner.
void CPrintPage::DrawCaptions(double dZoom, CViewDevice* pDC, int nCornerX, int nCornerY)
{
    m_nScreenX = nCornerX;
    m_nScreenY = nCornerY;
    const int nGrow = static_cast<int>(dZoom * 2);
    const QRect rcClip = pDC->GetClipBox().adjusted(-nGrow, -nGrow, nGrow, nGrow);
    const QRect rcPaper =
        RectFromEdges(nCornerX, nCornerY, nCornerX + static_cast<int>(PaperAcross() * dZoom),
                      static_cast<int>(nCornerY + PaperDown() * dZoom));
    if (rcPaper.intersected(rcClip).isEmpty())
        return;
    for (const CPrintPageRow* pRow : m_rows)
    {
        for (const CInforDbObjectID& id : pRow->m_windows)
        {
            WindowPtr window = OpenWindow(id);
            if (!window)
                break;
            const QRect rc = WindowRectOnDevice(*pRow, *window, dZoom, nCornerX, nCornerY);
            window->DispMessage(pDC, rc.left(), rc.top(), pRow->m_dScale * dZoom);
        }
    }
}

// Stores the rectangles in the windows, which is why they are opened for writing. They hold for
// one zoom, corner and set of row offsets, and must be set again when one of these changes.
void CPrintPage::SetWindowScreenRects(double dZoom, int nCornerX, int nCornerY)
{
    for (const CPrintPageRow* pRow : m_rows)
    {
        for (const CInforDbObjectID& id : pRow->m_windows)
        {
            if (WindowPtr window = OpenWindow(id, QvDw::eWrite))
                window->SetLogRectOnScreen(WindowRectOnDevice(*pRow, *window, dZoom, nCornerX, nCornerY));
        }
    }
}

void CPrintPage::Print(double dUnitsPerMm, CViewDevice* pDC, int nColorMode, CViewContex* pContext,
                       CPrintPageSink* pSink, int bPreview, const DwPoint& shift)
{
    const PageSettings settings = SettingsOf(m_rows);
    const DwPoint origin(PrintOrigin().x + shift.x, PrintOrigin().y + shift.y);
    // Gates both the progress labels and the print log, so previews and devices that do not print
    // produce neither.
    const bool bLog = pDC->IsPrinting() && !bPreview;
    for (const CPrintPageRow* pRow : m_rows)
    {
        for (const CInforDbObjectID& id : pRow->m_windows)
        {
            // Asked before the window is opened, so a skipped window is neither drawn, reported
            // nor logged.
            if (pSink && pSink->SkipWindow(id))
                continue;
            WindowPtr window = OpenWindow(id);
            if (!window)
                continue;
            double wx0 = 0, wy0 = 0, wx1 = 0, wy1 = 0;
            window->GetRect(wx0, wy0, wx1, wy1);
            // The row's place on the sheet counts on paper as it does on screen: without it every row would
            // print at the top of the sheet.
            const double x =
                ((wx0 - pRow->m_dX0) * pRow->m_dScale + origin.x + pRow->m_offset.x) * dUnitsPerMm;
            const double y =
                ((wy0 - pRow->m_dY0) * pRow->m_dScale + origin.y + pRow->m_offset.y) * dUnitsPerMm;
            // A setting of 50 gives a factor of 1 and 25 gives 0.5. Without a setting the factor
            // follows the total reduction, including the part ApplyScale moved into the window,
            // and is capped at 1 so that enlarged windows do not get heavier lines.
            const double dLineFactor = settings.nLineWithScale >= 0
                                           ? settings.nLineWithScale * 0.02
                                           : std::min(1.0, pRow->m_dScale * window->GetAutoFitScale());
            // A page that fails is noticed by this shared counter changing across Draw, so nothing
            // else may draw PDF pages between the two readings.
            const int nNotPrinted = CPdfViewPort::GetPagesNotPrinted();
            window->Draw(pDC, x, y, pRow->m_dScale * dUnitsPerMm, settings.dPrecision, dLineFactor,
                         nColorMode, 0, pContext);
            const bool bDrawn = CPdfViewPort::GetPagesNotPrinted() == nNotPrinted;
            if (!bDrawn && pSink)
                pSink->WindowNotDrawn(id, CPdfViewPort::GetLastNotPrintedWhy());
            if (bLog)
            {
                if (pSink && pSink->WantsWindowProgress())
                {
                    QString strLabel;
                    window->GetLabel(strLabel);
                    pSink->ShowWindowLabel(strLabel);
                }
                // A page not drawn was not printed.
                if (bDrawn && !MainUserPreference::m_bDisablePrintLog &&
                    !(pSink && pSink->HoldPrintLog(id, settings.bPdfTask)))
                {
                    CPrintedAs as;
                    // Both factors are needed, since after ApplyScale the row's own scale is 1 and
                    // the reduction sits in the window.
                    as.m_dScale = pRow->m_dScale * window->GetAutoFitScale();
                    as.m_bTurned = window->IsRotated() != 0;
                    LogPrintedWindow(*window, settings.bPdfTask, pContext, QString(), as);
                }
            }
            // Checked after the window has been drawn and logged, so a stop never loses the record
            // of a finished window. The cut guides are then left off.
            if (pSink && pSink->IsAborted())
                return;
        }
    }
    // The origin already contains the shift, so the guides move together with the windows.
    DrawCutGuides(pDC, dUnitsPerMm, QPointF(), origin);
}

// Windows that cannot be opened are left out, so positions in the result need not match the count
// used by GetWindowAt.
std::vector<QRectF> CPrintPage::PlacedRects(const DwPoint& origin) const
{
    std::vector<QRectF> rects;
    for (const CPrintPageRow* pRow : m_rows)
    {
        for (const CInforDbObjectID& id : pRow->m_windows)
        {
            WindowPtr window = OpenWindow(id);
            if (!window)
                continue;
            double wx0 = 0, wy0 = 0, wx1 = 0, wy1 = 0;
            window->GetRect(wx0, wy0, wx1, wy1);
            const double s = pRow->m_dScale;
            rects.emplace_back((wx0 - pRow->m_dX0) * s + origin.x + pRow->m_offset.x,
                               (wy0 - pRow->m_dY0) * s + origin.y + pRow->m_offset.y, (wx1 - wx0) * s,
                               (wy1 - wy0) * s);
        }
    }
    return rects;
}

void CPrintPage::DrawCutGuides(CViewDevice* pDC, double dUnitsPerMm, const QPointF& at,
                               const DwPoint& origin) const
{
    const PageSettings settings = SettingsOf(m_rows);
    if (settings.bPdfTask || (settings.nCutLines == CCutPlan::eCutLinesOff && !settings.bCutOrder))
        return;
    const std::vector<QRectF> rects = PlacedRects(origin);
    // With fewer than two windows there is nothing to cut apart.
    if (rects.size() < 2)
        return;
    QRectF content = rects.front();
    for (const QRectF& r : rects)
        content = content.united(r);
    // Cuts run across the printable area, past the invoices, so that they are easy to line up.
    const CCutPlan plan =
        CCutPlan::Make(rects, QRectF(origin.x, origin.y, AcrossExtent(), DownExtent()).united(content));
    // Turns sheet millimetres into device units, so everything below can be laid out in
    // millimetres for screen and paper alike.
    const auto Device = [&](const QPointF& mm) { return at + mm * dUnitsPerMm; };

    // The width is at least one unit: at 2 units per millimetre 0.2 mm rounds to 0 and is raised
    // to 1, while at 12 it comes to 2.
    CViewPen pen;
    pen.m_color = Qt::black;
    // A fifth of a millimetre: seen on paper, thin beside an invoice's own rules.
    pen.m_nWidth = std::max(1, static_cast<int>(std::lround(0.2 * dUnitsPerMm)));
    // Stays empty when only the cutting order is wanted, and the drawing loop then does nothing.
    std::vector<QLineF> strokes;
    if (settings.nCutLines == CCutPlan::eCutLinesDashed)
    {
        for (const QLineF& line : plan.Lines())
            for (const QLineF& dash : CCutPlan::Dashes(line, 3.0, 2.0))
                strokes.push_back(dash);
    }
    else if (settings.nCutLines == CCutPlan::eCutLinesCornerMarks)
        strokes = plan.CornerMarks(4.0);
    for (const QLineF& line : strokes)
        pDC->DrawPolyline(QPolygonF({Device(line.p1()), Device(line.p2())}), pen);

    if (!settings.bCutOrder)
        return;
    CViewFont font;
    font.m_strFace = QStringLiteral("Arial");
    font.m_nHeight = std::max(1, static_cast<int>(std::lround(3.0 * dUnitsPerMm)));
    const QColor colour(Qt::black);
    // Without a sequence of straight through cuts there is no order to number, so a notice 1 mm
    // above the content takes the place of the labels.
    if (!plan.IsGuillotine())
    {
        pDC->DrawText(Device(QPointF(content.left(), content.top() - 1.0)),
                      LoadResString(IDS_CUTS_NOT_GUILLOTINE), font, colour, eAlignLeft | eAlignBottom);
        return;
    }
    // Cuts of separate pieces that lie on one line share one label in the margin.
    std::map<std::pair<bool, long>, QString> labels;
    // Filled with the same keys as the labels, so the lookup while drawing always finds an entry.
    std::map<std::pair<bool, long>, double> places;
    for (const CCutPlan::Cut& cut : plan.Cuts())
    {
        const double d = cut.m_bAcross ? cut.m_line.y1() : cut.m_line.x1();
        // Rounding to tenths of a millimetre merges cuts that differ only slightly: 100.02 and
        // 100.04 both give 1000. The direction is part of the key, so a cut across and a cut down
        // at equal distances stay apart.
        const std::pair<bool, long> key(cut.m_bAcross, std::lround(d * 10));
        // The first cut on a line creates an empty label; later ones append after a slash, so cuts
        // 2 and 5 on one line read 2/5.
        QString& strLabel = labels[key];
        if (!strLabel.isEmpty())
            strLabel += QLatin1Char('/');
        strLabel += QString::number(cut.m_nOrder);
        places[key] = d;
    }
    for (const auto& [key, strLabel] : labels)
    {
        const double d = places[key];
        // Cuts across are numbered to the left of the content, with the baseline 1 mm below the
        // line so that the 3 mm figures sit around it. Cuts down are numbered centred above the
        // content.
        if (key.first)
            pDC->DrawText(Device(QPointF(content.left() - 1.0, d + 1.0)), strLabel, font, colour,
                          eAlignRight | eAlignBaseline);
        else
            pDC->DrawText(Device(QPointF(d, content.top() - 1.0)), strLabel, font, colour,
                          eAlignCenter | eAlignBottom);
    }
}
