/*
 * Works out how the sheets of a view would come out of their print jobs, then pages through, zooms
 * and draws them. Build fills m_sheets, and until it has run there is nothing to show or draw. It
 * takes the jobs from ClassifyPrintTask, measures their paper with CPrintingPass::JobPaper, asks
 * the printer for margins, and puts the results back in view order behind any summary pages.
 * Paging, zoom and drawing all read m_sheets, and the fitted zoom depends on the page m_nCurrent
 * points at. The sheets belong to the view, so an orientation flag turned here is put back.
 */
#include "corvane/printing/PrintPreviewCore.h"

#include "corvane/printing/PrintTask.h"
#include "corvane/printing/PrintingPass.h"
#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/PressyardProject.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

namespace
{
// In percent. A zoom that rounding leaves at 99.9999999 counts as 100, so zooming in goes on to
// 150 instead of stopping at 100 again.
const double kZoomTolerance = 1e-6;

// Unprintable margins of the medium (hundredths of a millimetre, portrait) as they fall on a page of the
// given orientation. Landscape turns the page a quarter counter-clockwise on the medium.
QMarginsF PageMargins(const QvMediaSize& media, int nOrientation)
{
    const QMarginsF portrait(media.nLeft / 100.0, media.nTop / 100.0, media.nRight / 100.0,
                             media.nBottom / 100.0);
    if (nOrientation != 2)
        return portrait;
    // The arguments are left, top, right, bottom. Portrait margins of 3, 5, 4 and 12 mm become 12,
    // 3, 5 and 4 in landscape.
    return QMarginsF(portrait.bottom(), portrait.left(), portrait.top(), portrait.right());
}
} // namespace

const std::vector<int>& CPrintPreviewCore::ZoomSteps()
{
    // Must stay ascending: ZoomIn takes the first larger step, ZoomOut searches from the end, and
    // the CanZoom tests take front and back as the limits.
    static const std::vector<int> steps = {10, 25, 50, 75, 100, 150, 200, 300, 400};
    return steps;
}

CPrintPreviewCore::CPrintPreviewCore(const CPrintPageList& pages, CPressyardProject& project,
                                     CAppPrinter& printer)
    : m_project(project), m_printer(printer), m_pages(pages)
{
}

void CPrintPreviewCore::Build()
{
    // A rebuild goes back to the first page but keeps the zoom mode and percentage.
    m_sheets.clear();
    m_nCurrent = 0;
    CPrintTaskArray tasks;
    try
    {
        ClassifyPrintTask(m_pages, m_project, tasks, nullptr);
    }
    catch (const std::exception&)
    {
        // A sheet on a paper the list no longer has: every sheet is shown on its own paper, without a job.
        tasks.clear();
    }
    QvSmartPtr<CPrintSettingConfig> print(m_project.PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
    QvSmartPtr<CCandidatePaperList> papers(m_project.CandidatePaperList().SafeOpenObject(QvDw::eRead, false));
    const CPrintSettingConfig& ps = print ? *print : MainUserPreference::m_cPrintSettingConfig;

    // Keyed by sheet because a job can gather sheets that are not neighbours in the view; the loop
    // over m_pages restores the view's order.
    std::map<const CPrintPage*, CPreviewSheet> laid;
    struct SetUp
    {
        QString strPrinter;
        int nLength, nWidth, nCode, nOrientation;
        bool operator==(const SetUp& o) const
        {
            return strPrinter == o.strPrinter && nLength == o.nLength && nWidth == o.nWidth &&
                   nCode == o.nCode && nOrientation == o.nOrientation;
        }
    } last{};
    bool bHaveLast = false;
    QvMediaSize lastMedia;
    for (size_t j = 0; j < tasks.size(); ++j)
    {
        const CPrintTask& task = *tasks[j];
        if (task.m_pages.empty())
            continue;
        const int nKind = task.m_nKind;
        const bool bPdfKind = nKind == CPrintTask::ePdfPrinter || nKind == CPrintTask::ePdfCreator;
        // The same choice the printing pass makes for its jobs. The code matters to JobPaper,
        // which turns a sheet or lengthens the paper only for code 256 with width above length.
        int nCode = 256;
        if (!bPdfKind)
            nCode = task.m_nPaperIndex >= 0 && papers && task.m_nPaperIndex < papers->GetSize()
                        ? papers->GetAt(task.m_nPaperIndex).m_nSizeId
                        : ps.m_nPaperSize;
        // The job's paper comes from its first sheet, which the job may turn.
        CPrintPage& first = *task.m_pages.front();
        // JobPaper may clear m_bPortrait on the view's own sheet, so the flag is kept here and put
        // back once the paper is measured.
        const int bFirstPortrait = first.m_bPortrait;
        int nWidth = 0, nLength = 0, nOrientation = 1;
        CPrintingPass::JobPaper(first, nKind, nCode, ps.m_bCanBeLandscape, nWidth, nLength, nOrientation);
        const int bTurned = first.m_bPortrait != bFirstPortrait ? 1 : 0;
        // Measured before the flag is restored, so that a turned sheet gets its size as printed.
        // After the next line it would give the unturned size.
        const QSizeF firstSize(first.PaperAcross(), first.PaperDown());
        first.m_bPortrait = bFirstPortrait;

        // Only printer queues have unprintable margins; PLT and our PDF printer take the whole paper.
        QvMediaSize media;
        if (nKind == CPrintTask::ePrinter || nKind == CPrintTask::ePdfPrinter)
        {
            // Jobs one after another on the same printer and paper ask the spooler once, as printing does.
            const SetUp setUp{task.m_strPrinterName, nLength, nWidth, nCode, nOrientation};
            if (!(bHaveLast && setUp == last))
            {
                lastMedia = QvMediaSize();
                if (m_printer.SelectPrinterByName(task.m_strPrinterName) &&
                    m_printer.SetDefaultPrinterPaper(nLength, nWidth, nCode, nOrientation,
                                                     ps.m_nPrintQuality))
                    lastMedia = m_printer.Media();
                // Remembered even when the set-up failed, so a following job with the same set-up
                // is not tried again and also shows no margins.
                last = setUp;
                bHaveLast = true;
            }
            media = lastMedia;
        }
        for (CPrintPage* pPage : task.m_pages)
        {
            CPreviewSheet sheet;
            sheet.m_pPage = pPage;
            sheet.m_nJob = static_cast<int>(j);
            sheet.m_strPrinter = task.m_strPrinterName;
            if (pPage == &first)
            {
                // JobPaper looks at the first sheet only, so its results apply to this one; the
                // job's other sheets keep their own orientation and size.
                sheet.m_bTurned = bTurned;
                sheet.m_nOrientation = nOrientation;
                sheet.m_size = firstSize;
            }
            else
            {
                sheet.m_nOrientation = pPage->m_bPortrait ? 1 : 2;
                sheet.m_size = QSizeF(pPage->PaperAcross(), pPage->PaperDown());
            }
            sheet.m_margins = PageMargins(media, sheet.m_nOrientation);
            laid[pPage] = sheet;
        }
    }
    for (const std::unique_ptr<CPrintPage>& pPage : m_pages)
    {
        auto it = laid.find(pPage.get());
        if (it != laid.end())
        {
            m_sheets.push_back(it->second);
            continue;
        }
        // Reached by sheets in no job, after a failed or incomplete classification. They keep job
        // -1, no printer name and zero margins.
        CPreviewSheet sheet;
        sheet.m_pPage = pPage.get();
        sheet.m_nOrientation = pPage->m_bPortrait ? 1 : 2;
        sheet.m_size = QSizeF(pPage->PaperAcross(), pPage->PaperDown());
        m_sheets.push_back(sheet);
    }
    // The summary prints first, on the paper of the first job.
    m_pSummary.reset();
    if (ps.m_bSummarySheet && !m_sheets.empty())
    {
        std::vector<const CPrintPage*> pages;
        for (const std::unique_ptr<CPrintPage>& pPage : m_pages)
            pages.push_back(pPage.get());
        std::vector<CSummaryInvoice> invoices = CSummarySheet::Collect(pages);
        if (!invoices.empty())
        {
            const CPreviewSheet first = m_sheets.front();
            m_pSummary = std::make_shared<CSummarySheet>(std::move(invoices), first.m_size);
            std::vector<CPreviewSheet> summary;
            for (int n = 0; n < m_pSummary->GetPageCount(); ++n)
            {
                // A summary page takes over the first sheet's job, printer, orientation, size and
                // margins. It has no view sheet to turn, and DrawPage recognises it by
                // m_nSummaryPage before it touches m_pPage.
                CPreviewSheet sheet = first;
                sheet.m_pPage = nullptr;
                sheet.m_bTurned = 0;
                sheet.m_nSummaryPage = n;
                summary.push_back(sheet);
            }
            // Shifts the page numbers: with two summary pages, the view's first sheet becomes page
            // 2, counted from 0.
            m_sheets.insert(m_sheets.begin(), summary.begin(), summary.end());
        }
    }
}

bool CPrintPreviewCore::SetCurrentPage(int n)
{
    // The inner max keeps the upper bound at 0 when there are no pages; std::clamp is undefined
    // for a range from 0 to -1.
    n = std::clamp(n, 0, std::max(0, GetPageCount() - 1));
    if (n == m_nCurrent)
        return false;
    m_nCurrent = n;
    return true;
}

double CPrintPreviewCore::GetZoom(const QSizeF& area, double dPixelsPerMm) const
{
    if (!m_bFit)
        return m_nZoomPercent / 100.0;
    if (m_sheets.empty() || dPixelsPerMm <= 0)
        return 1.0;
    const QSizeF& size = m_sheets[static_cast<size_t>(m_nCurrent)].m_size;
    if (size.width() <= 0 || size.height() <= 0 || area.width() <= 0 || area.height() <= 0)
        return 1.0;
    // The tighter direction decides. Paper of 210 by 297 mm at 4 pixels per mm needs 840 by 1188
    // pixels, so an area of 840 by 594 gives min(1.0, 0.5) = 0.5.
    return std::min(area.width() / (size.width() * dPixelsPerMm),
                    area.height() / (size.height() * dPixelsPerMm));
}

bool CPrintPreviewCore::CanZoomIn(const QSizeF& area, double dPixelsPerMm) const
{
    // The same comparison ZoomIn makes, so this is true exactly when ZoomIn would find a step.
    return GetZoom(area, dPixelsPerMm) * 100 < ZoomSteps().back() - kZoomTolerance;
}

bool CPrintPreviewCore::CanZoomOut(const QSizeF& area, double dPixelsPerMm) const
{
    return GetZoom(area, dPixelsPerMm) * 100 > ZoomSteps().front() + kZoomTolerance;
}

bool CPrintPreviewCore::ZoomIn(const QSizeF& area, double dPixelsPerMm)
{
    // Starts from the zoom in effect, fitted or stepped: a fitted 60 percent goes to 75. When no
    // step is larger, the mode and percentage stay as they are.
    const double dPercent = GetZoom(area, dPixelsPerMm) * 100;
    for (int nStep : ZoomSteps())
    {
        if (nStep > dPercent + kZoomTolerance)
        {
            m_nZoomPercent = nStep;
            m_bFit = false;
            return true;
        }
    }
    return false;
}

bool CPrintPreviewCore::ZoomOut(const QSizeF& area, double dPixelsPerMm)
{
    const double dPercent = GetZoom(area, dPixelsPerMm) * 100;
    const std::vector<int>& steps = ZoomSteps();
    // Searching from the largest step down finds the nearest smaller one: 60 percent goes to 50,
    // and a fitted 450 goes to 400.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
    {
        if (*it < dPercent - kZoomTolerance)
        {
            m_nZoomPercent = *it;
            m_bFit = false;
            return true;
        }
    }
    return false;
}

void CPrintPreviewCore::DrawPage(int n, CViewDevice& device, double dUnitsPerMm, CReport* pReport)
{
    if (n < 0 || n >= GetPageCount())
        return;
    const CPreviewSheet& sheet = m_sheets[static_cast<size_t>(n)];
    if (sheet.m_nSummaryPage >= 0)
    {
        if (m_pSummary)
            m_pSummary->Draw(sheet.m_nSummaryPage, device, dUnitsPerMm);
        return;
    }
    CPrintPage& page = *sheet.m_pPage;
    QvSmartPtr<CPrintSettingConfig> print(m_project.PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
    QvSmartPtr<CPdfConvertConfig> pdf(m_project.PdfConvertConfig().SafeOpenObject(QvDw::eRead, false));
    const CPrintSettingConfig& ps = print ? *print : MainUserPreference::m_cPrintSettingConfig;
    const CPdfConvertConfig& pc = pdf ? *pdf : MainUserPreference::m_cPdfConvertConfig;
    // The task type picks which settings give the colours, as it does when the job is composed for
    // printing.
    const int nColorMode = m_project.TaskType == QvOutputKind::Pdf ? pc.m_nColorMode : ps.m_nColorMode;
    CViewContex context;
    context.m_pProject = &m_project;
    context.m_nOutputKind = m_project.TaskType;
    context.m_pReport = pReport;
    const int bPortrait = page.m_bPortrait;
    // Build put the sheet's flag back after measuring, so it is turned again for the drawing to
    // match m_size.
    if (sheet.m_bTurned)
        page.m_bPortrait = 0;
    struct Restore
    {
        CPrintPage& page;
        int bPortrait;
        // Runs on an exception from the drawing too, so the view's sheet never stays turned.
        ~Restore() { page.m_bPortrait = bPortrait; }
    } restore{page, bPortrait};
    // No sink is passed, so the drawing reports no window progress, abort checks or print-log
    // entries.
    CPrintingPass::DrawSheet(page, device, dUnitsPerMm, nColorMode, context, nullptr, 1);
}
