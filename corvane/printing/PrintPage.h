#pragma once

#include <QColor>

#include "morrowfen/objectmodel/DwRect.h"
#include "morrowfen/objectmodel/InforObject.h"

#include <QRect>
#include <QRectF>
#include <QString>

#include <list>
#include <memory>
#include <vector>

class CAppEvent;
class CDrawingWindow;
class CPressyardDoc;
class CViewContex;
class CViewDevice;

// One row of drawing windows on a sheet, in the arrangement's coordinates (millimetres, y downward). The
// row names its windows by id and opens each one through the project for the time of one operation. A
// plain record owned by its page (or by whoever made it); user-interface thread.
class CPrintPageRow
{
public:
    CPrintPageRow() = default;
    CPrintPageRow(const CPrintPageRow&) = default;
    CPrintPageRow& operator=(const CPrintPageRow&) = default;

    // Moves the row's windows by the pending scale about the row's top-left corner and multiplies their
    // auto-fit scales; the scale is 1 afterwards.
    void ApplyScale();
    // The largest right edge of the row's windows, at least 0.
    double GetMaxRight() const;
    // 1 when a window of the row cannot be rotated.
    int HasFixedWindow() const;

    double RowHeight() const { return (m_dY1 - m_dY0 - m_dGap) * m_dScale; }
    double RowWidth() const { return (m_dX1 - m_dX0) * m_dScale; }

    CPressyardDoc* m_pDocument = nullptr;
    double m_dY0 = 0.0;
    // Includes the gap below the row.
    double m_dY1 = 0.0;
    double m_dGap = 0.0;
    double m_dX0 = 0.0;
    double m_dX1 = 0.0;
    double m_dScale = 1.0;
    // Where the row lies inside the printable area (x across, y down), set by AlignRows.
    DwPoint m_offset;
    std::list<CInforDbObjectID> m_windows;
};

// What printing a sheet tells the export run about each window, and how it learns that the run was
// stopped. The default shows nothing and never stops.
class CPrintPageSink
{
public:
    virtual ~CPrintPageSink() = default;
    // Whether the export progress dialog wants one line per window.
    virtual bool WantsWindowProgress() { return false; }
    virtual void ShowWindowLabel(const QString& /*strLabel*/) {}
    // True stops the sheet before its next window.
    virtual bool IsAborted() { return false; }
    // True when the sink keeps the print-log record of a window just printed in a task of the type, to
    // write it (with LogPrintedWindow) once it knows the window's page reached the output; false writes it
    // at once.
    virtual bool HoldPrintLog(const CInforDbObjectID& /*window*/, int /*nTaskType*/) { return false; }
    // True leaves the window off the sheet: nothing of it is drawn (its invoice is not printed).
    virtual bool SkipWindow(const CInforDbObjectID& /*window*/) { return false; }
    // The window's page did not go onto a printing device as it stands (past its bounds, its file gone or
    // changed, not drawn), for strWhy; the sheet holds a placeholder or nothing in its place.
    virtual void WindowNotDrawn(const CInforDbObjectID& /*window*/, const QString& /*strWhy*/) {}
};

// How a window came out, for its print-log record: its scale as printed (1 its own size; 0 unknown) and
// quarter turn, and its job's sheets of paper and pages (0 unknown).
struct CPrintedAs
{
    double m_dScale = 0.0;
    bool m_bTurned = false;
    int m_nJobSheets = 0;
    int m_nJobPages = 0;
    QString m_strJob;
};

// One print-log record for a window printed in a task of the type (0 print, 1 PDF), by the printer queue
// named (none for files): the record, and the record written.
QvSmartPtr<CAppEvent> PrintedWindowEvent(const CDrawingWindow& window, int nTaskType, CViewContex* pContext,
                                         const QString& strQueue, const CPrintedAs& printedAs);
void LogPrintedWindow(const CDrawingWindow& window, int nTaskType, CViewContex* pContext,
                      const QString& strQueue = QString(), const CPrintedAs& printedAs = CPrintedAs());

// One sheet of paper of the batch print view: its size and orientation, the printer's and the settings'
// margins, and its rows of windows. Made by the arrangement and owned by the view's sheet list; a page
// with m_bOwnsRows set destroys its rows. User-interface thread.
class CPrintPage
{
public:
    CPrintPage() = default;
    ~CPrintPage();
    CPrintPage(const CPrintPage&) = delete;
    CPrintPage& operator=(const CPrintPage&) = delete;

    // The id of the n-th window counted over the rows in order; the null id out of range.
    CInforDbObjectID GetWindowAt(unsigned n) const;
    // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, 4 centred; other values as 0.
    void AlignRows(int nAlignMode);
    // Scales the rows into the printable area as the task's settings ask (a roll page takes the length of
    // its content instead) and aligns them.
    void FitRows(int bRollPaper);
    void GetNeededSize(double& dWidth, double& dLength) const;
    void GetNeededSizeTenths(int& nWidth, int& nLength) const;

    // The across and down extents the rows are aligned in.
    double AcrossExtent() const;
    double DownExtent() const;
    // Where a row offset of (0, 0) lands, in millimetres from the sheet's top-left corner.
    DwPoint ScreenOrigin() const;
    DwPoint PrintOrigin() const;
    // The device rectangle of a window of a row, for a sheet corner and a zoom (device units per mm).
    QRect WindowRectOnDevice(const CPrintPageRow& row, const CDrawingWindow& window, double dZoom,
                             int nCornerX, int nCornerY) const;
    // The paper's extents across and down as the sheet is shown.
    double PaperAcross() const { return m_bPortrait ? m_dWidth : m_dLength; }
    double PaperDown() const { return m_bPortrait ? m_dLength : m_dWidth; }

    // The shadow beside and below a sheet on the screen: its widest offset in pixels (less where the
    // sheet's 10 mm are fewer pixels) and its colour.
    static constexpr int kShadowPixels = 3;
    static QColor ShadowColour() { return QColor(96, 96, 96); }
    void DrawOnScreen(double dZoom, CViewDevice* pDC, int nCornerX, int nCornerY, int nColorMode,
                      int bFramesOnly, CViewContex* pContext);
    void DrawCaptions(double dZoom, CViewDevice* pDC, int nCornerX, int nCornerY);
    // Every window's rectangle as drawn, in millimetres, for rows whose offset (0, 0) lands at origin.
    std::vector<QRectF> PlacedRects(const DwPoint& origin) const;
    // The cut lines or corner marks and the numbered cutting order the task's print settings ask for, in
    // the gaps and the margin of a sheet drawn with its row origin at origin (millimetres) and its
    // millimetre (0, 0) at device point at; nothing for a PDF task.
    void DrawCutGuides(CViewDevice* pDC, double dUnitsPerMm, const QPointF& at, const DwPoint& origin) const;
    void SetWindowScreenRects(double dZoom, int nCornerX, int nCornerY);
    // Draws the sheet's windows on a printer or PDF device whose origin is the printable corner. On a
    // device that prints and is not a preview, each window drawn gets one print-log record unless print
    // statistics are off, and one whose page was not drawn is told to the sink; the sink may leave windows
    // out and stop the sheet between windows.
    // shift (millimetres) moves every window on the device; clips stay with the windows, which a pushed
    // transform would not do, since device clips are never transformed.
    void Print(double dUnitsPerMm, CViewDevice* pDC, int nColorMode, CViewContex* pContext,
               CPrintPageSink* pSink = nullptr, int bPreview = 0, const DwPoint& shift = DwPoint());

    double m_dWidth = 0.0;
    double m_dLength = 0.0;
    // 1: width across and length down; 0 (landscape): length across and width down.
    int m_bPortrait = 1;
    double m_dLeftMargin = 0.0;
    double m_dBottomMargin = 0.0;
    double m_dRightMargin = 0.0;
    double m_dTopMargin = 0.0;
    double m_dAddLeftMargin = 0.0;
    double m_dAddBottomMargin = 0.0;
    double m_dAddRightMargin = 0.0;
    double m_dAddTopMargin = 0.0;
    double m_dPrintOffsetX = 0.0;
    double m_dPrintOffsetY = 0.0;
    double m_dContentX0 = 0.0;
    double m_dContentY0 = 0.0;
    double m_dContentX1 = 0.0;
    double m_dContentY1 = 0.0;
    int m_nScreenX = 0;
    int m_nScreenY = 0;
    // -1: the paper of the print (or PDF) settings, else an index into the candidate paper list.
    int m_nPaperIndex = -1;
    std::list<CPrintPageRow*> m_rows;
    int m_bOwnsRows = 1;
};

// The view's sheets, in their order; the list owns them.
using CPrintPageList = std::list<std::unique_ptr<CPrintPage>>;
