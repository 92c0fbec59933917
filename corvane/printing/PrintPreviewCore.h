#pragma once

#include "corvane/printing/PrintPage.h"
#include "corvane/printing/SummarySheet.h"

#include <QMarginsF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class CAppPrinter;
class CPressyardProject;
class CReport;
class CViewDevice;

// One page of the print preview: a sheet of the view on the paper its print job gives it.
struct CPreviewSheet
{
    CPrintPage* m_pPage = nullptr;
    // The job the sheet prints in (an index into the pass's jobs) and that job's printer.
    int m_nJob = -1;
    QString m_strPrinter;
    // The sheet prints turned: the first sheet of a job on a user-defined paper wider than long.
    int m_bTurned = 0;
    // 1 portrait, 2 landscape, as the job's printer set-up gets it.
    int m_nOrientation = 1;
    // The paper across and down as printed, in millimetres.
    QSizeF m_size;
    // The printer's unprintable margins on this paper, in millimetres, as seen on the page.
    QMarginsF m_margins;
    // A sheet of the summary in front of the first job (from 0), without a page of the view; -1 otherwise.
    int m_nSummaryPage = -1;
};

// The print preview without its window: every sheet of the view laid on the paper its print job would
// use (the job's printer set up with the job's paper, whose unprintable margins the page shows), the page
// shown, the zoom, and the drawing of a page through the printing pass's own sheet drawing. Made when the
// preview opens; it holds pointers into the view's sheets, which stay as they are while it runs.
// User-interface thread.
class CPrintPreviewCore
{
public:
    // Zoom steps in percent of the paper's real size on the screen.
    static const std::vector<int>& ZoomSteps();

    CPrintPreviewCore(const CPrintPageList& pages, CPressyardProject& project, CAppPrinter& printer);

    // Lays every sheet out as its job prints it. The printers of printer jobs are set up one job after
    // another; a job whose printer cannot be set up shows its paper without margins.
    void Build();

    int GetPageCount() const { return static_cast<int>(m_sheets.size()); }
    const CPreviewSheet& GetSheet(int n) const { return m_sheets.at(static_cast<size_t>(n)); }

    // The page shown, from 0; setting it keeps it inside the pages. False when it did not change.
    int GetCurrentPage() const { return m_nCurrent; }
    bool SetCurrentPage(int n);
    bool First() { return SetCurrentPage(0); }
    bool Previous() { return SetCurrentPage(m_nCurrent - 1); }
    bool Next() { return SetCurrentPage(m_nCurrent + 1); }
    bool Last() { return SetCurrentPage(GetPageCount() - 1); }
    bool CanGoBack() const { return m_nCurrent > 0; }
    bool CanGoForward() const { return m_nCurrent + 1 < GetPageCount(); }

    // The zoom: the whole page fitted into the window, or a step in percent. Zooming in from the fitted
    // page goes to the first step above the fitted zoom, and out to the first step below it.
    bool IsFitPage() const { return m_bFit; }
    void SetFitPage() { m_bFit = true; }
    // The zoom factor (1 the real size) for a page fitted in an area of the given size at the given pixels
    // per millimetre.
    double GetZoom(const QSizeF& area, double dPixelsPerMm) const;
    bool ZoomIn(const QSizeF& area, double dPixelsPerMm);
    bool ZoomOut(const QSizeF& area, double dPixelsPerMm);
    bool CanZoomIn(const QSizeF& area, double dPixelsPerMm) const;
    bool CanZoomOut(const QSizeF& area, double dPixelsPerMm) const;

    // Draws page n's windows on a device whose origin is the paper's top-left corner; the sheet stands
    // turned for it as it prints.
    void DrawPage(int n, CViewDevice& device, double dUnitsPerMm, CReport* pReport);

private:
    CPressyardProject& m_project;
    CAppPrinter& m_printer;
    const CPrintPageList& m_pages;
    std::vector<CPreviewSheet> m_sheets;
    int m_nCurrent = 0;
    bool m_bFit = true;
    int m_nZoomPercent = 100;
    std::shared_ptr<const CSummarySheet> m_pSummary;
};
