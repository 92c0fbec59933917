#include "corvane/printing/PrintingPass.h"

#include "corvane/printing/ExportSession.h"
#include "corvane/printing/QueueSpread.h"
#include "corvane/printing/SummarySheet.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/LogManager.h"
#include "corvane/shell/PressyardProject.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/drawing/ViewDevice.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "platform/spooler/Spooler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

const QString CPrintingPass::kSource = QStringLiteral("CSheafrunView::OnFilePrint");

namespace
{
QString Res(int nId, const char16_t* pszDefault)
{
    const QString strText = CResourceString(nId, QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(pszDefault) : strText;
}

QString FormatD(QString strFormat, int n)
{
    return strFormat.replace(QLatin1String("%d"), QString::number(n));
}

int WindowCount(const CPrintTask& task)
{
    int n = 0;
    for (const CPrintPage* pPage : task.m_pages)
        for (const CPrintPageRow* pRow : pPage->m_rows)
            n += static_cast<int>(pRow->m_windows.size());
    return n;
}

CInforDbObjectID FirstWindow(const CPrintTask& task)
{
    for (const CPrintPage* pPage : task.m_pages)
        for (const CPrintPageRow* pRow : pPage->m_rows)
            if (!pRow->m_windows.empty())
                return pRow->m_windows.front();
    return CInforDbObjectID();
}

// A window printed, its print-log record held back.
struct PrintedWindow
{
    CInforDbObjectID m_window;
    int m_nTaskType = 0;
};

// The source page a window shows: its document's file and the place of its viewport among the document's.
bool WindowSourcePage(const CDrawingWindow& window, QString& strPath, int& nPage)
{
    QvSmartPtr<CViewPort> viewPort(window.GetViewPort().SafeOpenObject());
    if (!viewPort)
        return false;
    QvSmartPtr<CDrawingDoc> doc(viewPort->GetDrawingDoc().SafeOpenObject());
    if (!doc)
        return false;
    const std::vector<CInforDbObjectID>& pages = *doc->GetViewPorts();
    const auto it = std::find(pages.begin(), pages.end(), window.GetViewPort());
    if (it == pages.end())
        return false;
    strPath = doc->GetFileName();
    nPage = static_cast<int>(it - pages.begin());
    return true;
}

// The invoices of a pass left out so far, by file, with why: none of their pages goes out in the pass.
using LeftOutInvoices = std::map<QString, QString>;
// The pages (from 0) of each file that the pass's jobs put out so far.
using PagesOut = std::map<QString, std::set<int>>;

// The file of the invoice a window shows; empty when it shows none.
QString WindowFile(const CInforDbObjectID& id)
{
    QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
    QString strPath;
    int nPage = -1;
    if (!window || !WindowSourcePage(*window, strPath, nPage))
        return QString();
    return strPath;
}

// Relays the sheet's per-window progress and the user's abort to the host, keeps the windows printed for
// the print log, leaves out the windows of invoices left out and keeps the pages not drawn.
class PassSink : public CPrintPageSink
{
public:
    PassSink(CPrintingPassHost& host, bool bWindowProgress, std::vector<PrintedWindow>& printed,
             const LeftOutInvoices& leftOut, std::vector<PdfPageNote>& notDrawn)
        : m_host(host), m_bWindowProgress(bWindowProgress), m_printed(printed), m_leftOut(leftOut),
          m_notDrawn(notDrawn)
    {
    }
    bool WantsWindowProgress() override { return m_bWindowProgress; }
    void ShowWindowLabel(const QString& strLabel) override { m_host.StepExportProgress(strLabel); }
    bool IsAborted() override { return m_host.AbortProc() == 0; }
    bool HoldPrintLog(const CInforDbObjectID& window, int nTaskType) override
    {
        m_printed.push_back({window, nTaskType});
        return true;
    }
    bool SkipWindow(const CInforDbObjectID& window) override
    {
        return !m_leftOut.empty() && m_leftOut.count(WindowFile(window)) > 0;
    }
    void WindowNotDrawn(const CInforDbObjectID& id, const QString& strWhy) override
    {
        QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
        PdfPageNote note;
        note.m_eKind = EPdfPageNote::LeftOut;
        note.m_strWhy = strWhy;
        if (window && WindowSourcePage(*window, note.m_strPath, note.m_nPage))
            m_notDrawn.push_back(note);
    }

private:
    CPrintingPassHost& m_host;
    bool m_bWindowProgress;
    std::vector<PrintedWindow>& m_printed;
    const LeftOutInvoices& m_leftOut;
    std::vector<PdfPageNote>& m_notDrawn;
};

// The print-log record of each window printed whose page goes into the job's output, none for a page the
// output leaves out: what the job hands over. fnTurn lets the event loop turn about every frame interval
// meanwhile: a job of many windows makes many rows.
CLogManager::EventList
HandedOverRows(const COutputJob& job, const std::vector<PrintedWindow>& printed, CKestrinContex& context,
               const QString& strQueue, const std::function<void()>& fnTurn,
               const std::function<CPrintedAs(const CInforDbObjectID&, const CDrawingWindow&)>& fnAs)
{
    CLogManager::EventList rows;
    std::set<std::pair<QString, int>> leftOut;
    for (const PdfPageNote& note : job.GetPageNotes())
    {
        if (note.m_eKind == EPdfPageNote::LeftOut)
            leftOut.emplace(note.m_strPath, note.m_nPage);
    }
    CViewContex logContext;
    logContext.m_pProject = context.m_pProject;
    logContext.m_pReport = context.m_pReport;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    for (const PrintedWindow& each : printed)
    {
        if (sinceTurn.elapsed() >= 16)
        {
            fnTurn();
            sinceTurn.restart();
        }
        QvSmartPtr<CDrawingWindow> window(each.m_window.SafeOpenObject(QvDw::eRead, false));
        if (!window)
            continue;
        QString strPath;
        int nPage = -1;
        if (!leftOut.empty() && WindowSourcePage(*window, strPath, nPage) && leftOut.count({strPath, nPage}))
            continue;
        rows.push_back(PrintedWindowEvent(*window, each.m_nTaskType, &logContext, strQueue,
                                          fnAs(each.m_window, *window)));
    }
    return rows;
}

// A job's sheets as the output job draws them. Each sheet is a page as large as its paper; its windows are
// drawn from the printable corner, where a printer's drawing would begin. The windows of the invoices the
// pass left out are not drawn, and a sheet that holds nothing else, or nothing at all, is not among the job's
// pages.
class TaskPages : public COutputJobPages
{
public:
    TaskPages(CPrintTask& task, CPrintingPassHost& host, int nTaskType, bool bWindowProgress,
              LeftOutInvoices& leftOut, const PagesOut& pagesOut)
        : m_sheets(task.m_pages.begin(), task.m_pages.end()), m_host(host), m_nTaskType(nTaskType),
          m_bWindowProgress(bWindowProgress), m_leftOut(leftOut), m_pagesOut(pagesOut)
    {
        Rebuild();
    }
    int GetPageCount() const override
    {
        return m_pages.empty() ? 0 : m_nLead + static_cast<int>(m_pages.size());
    }
    QSizeF GetPageSizeMm(int nPage) const override
    {
        if (nPage < m_nLead)
            return m_pSummary->GetPaperMm();
        nPage -= m_nLead;
        // A blank back is the size of its front.
        const CPrintPage* pPage = m_pages.at(nPage) ? m_pages.at(nPage) : m_pages.at(nPage - 1);
        return QSizeF(pPage->PaperAcross(), pPage->PaperDown());
    }
    int DrawPage(int nPage, CViewDevice& device, double dUnitsPerMm, int nColorMode,
                 CKestrinContex* pContext) override
    {
        if (nPage < m_nLead)
        {
            // The summary's sheets, and a blank back after an odd number of them.
            if (nPage < m_pSummary->GetPageCount())
                m_pSummary->Draw(nPage, device, dUnitsPerMm);
            return m_host.AbortProc() == 0 ? 1 : 0;
        }
        CPrintPage* pPage = m_pages.at(nPage - m_nLead);
        if (!pPage)
            return m_host.AbortProc() == 0 ? 1 : 0;
        if (m_bWindowProgress)
            m_host.SetExportProgressCaption(FormatD(Res(246, u"第 %d 页"), nPage + 1) + QStringLiteral("  ") +
                                            FormatD(Res(245, u"共 %d 页"), GetPageCount()));
        CViewContex context;
        context.m_pProject = pContext ? pContext->m_pProject : nullptr;
        context.m_pReport = pContext ? pContext->m_pReport : nullptr;
        context.m_nOutputKind = m_nTaskType;
        PassSink sink(m_host, m_bWindowProgress, m_printed, m_leftOut, m_notDrawn);
        CPrintingPass::DrawSheet(*pPage, device, dUnitsPerMm, nColorMode, context, &sink, 0);
        return m_host.AbortProc() == 0 ? 1 : 0;
    }
    bool LeaveOutInvoice(const QString& strPath, const QString& strWhy) override
    {
        m_leftOut.emplace(strPath, strWhy);
        // The job is drawn again: what the last drawing held for the log or found undrawn is of no use.
        m_printed.clear();
        m_notDrawn.clear();
        Rebuild();
        // The summary speaks for what goes out.
        if (m_pSummary)
            MakeSummary();
        return true;
    }
    std::vector<PdfPageNote> TakePagesNotDrawn() override { return std::exchange(m_notDrawn, {}); }
    bool HoldsInvoicePage(int nPage) const override
    {
        const CPrintPage* pPage = nPage >= m_nLead ? m_pages.at(nPage - m_nLead) : nullptr;
        return pPage && !HoldsNothing(*pPage) && !OnlyLeftOut(*pPage);
    }
    std::set<int> PagesOutBefore(const QString& strPath) const override
    {
        const auto it = m_pagesOut.find(strPath);
        return it == m_pagesOut.end() ? std::set<int>() : it->second;
    }
    // Adds the pages of the job's output to out: those its sheets show, but for the invoices left out and
    // the pages the composed document lacks (notes).
    void AddPagesOut(const std::vector<PdfPageNote>& notes, PagesOut& out) const
    {
        std::set<std::pair<QString, int>> missing;
        for (const PdfPageNote& note : notes)
        {
            if (note.m_eKind == EPdfPageNote::LeftOut)
                missing.emplace(note.m_strPath, note.m_nPage);
        }
        for (const CPrintPage* pPage : m_pages)
        {
            if (!pPage)
                continue;
            for (const CPrintPageRow* pRow : pPage->m_rows)
                for (const CInforDbObjectID& id : pRow->m_windows)
                {
                    QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
                    QString strPath;
                    int nPage = -1;
                    if (window && WindowSourcePage(*window, strPath, nPage) && !m_leftOut.count(strPath) &&
                        !missing.count({strPath, nPage}))
                        out[strPath].insert(nPage);
                }
        }
    }
    // The summary's sheets in front of the job's own; with blank backs, a blank after an odd number of them,
    // so that the first invoice starts a sheet of paper.
    void SetSummary(std::vector<CSummaryInvoice> invoices, bool bBlankBack)
    {
        m_summaryInvoices = std::move(invoices);
        m_summaryPaperMm = GetPageSizeMm(0);
        m_bSummaryBlankBack = bBlankBack;
        MakeSummary();
    }
    int SummaryPages() const { return m_pSummary && !m_pages.empty() ? m_pSummary->GetPageCount() : 0; }
    // Only the sheets from nFirst to nLast (counted from 0) go out.
    void KeepRange(int nFirst, int nLast)
    {
        nLast = std::min(nLast, static_cast<int>(m_sheets.size()) - 1);
        nFirst = std::clamp(nFirst, 0, std::max(nLast, 0));
        m_sheets = std::vector<CPrintPage*>(m_sheets.begin() + nFirst, m_sheets.begin() + nLast + 1);
        Rebuild();
    }
    // For two-sided printing: a blank page as the back of every sheet whose next sheet holds pages of
    // another invoice (or of several), so that no sheet of paper carries two invoices on its two sides.
    void InsertBlankBacks()
    {
        m_bBlankBacks = true;
        Rebuild();
    }
    // The scale of the row that holds each window on the job's sheets.
    std::map<CInforDbObjectID, double> RowScales() const
    {
        std::map<CInforDbObjectID, double> scales;
        for (const CPrintPage* pPage : m_pages)
        {
            if (!pPage)
                continue;
            for (const CPrintPageRow* pRow : pPage->m_rows)
                for (const CInforDbObjectID& id : pRow->m_windows)
                    scales.emplace(id, pRow->m_dScale);
        }
        return scales;
    }
    // The windows printed, in order, whose print-log records wait for the job's end.
    const std::vector<PrintedWindow>& Printed() const { return m_printed; }
    // The job's sheets that hold nothing but invoices left out, in order: they go nowhere.
    const std::vector<const CPrintPage*>& Dropped() const { return m_dropped; }

private:
    // The file every window of the sheet shows a page of; empty when they come from several files.
    static QString OnlyInvoiceOf(const CPrintPage& page)
    {
        QString strFile;
        for (const CPrintPageRow* pRow : page.m_rows)
            for (const CInforDbObjectID& id : pRow->m_windows)
            {
                const QString strPath = WindowFile(id);
                if (strPath.isEmpty() || (!strFile.isEmpty() && strPath != strFile))
                    return QString();
                strFile = strPath;
            }
        return strFile;
    }
    // Whether the sheet holds no page at all (every page meant for it was left out before it was arranged).
    static bool HoldsNothing(const CPrintPage& page)
    {
        return std::all_of(page.m_rows.begin(), page.m_rows.end(),
                           [](const CPrintPageRow* pRow) { return pRow->m_windows.empty(); });
    }
    // Whether every window of the sheet shows an invoice left out.
    bool OnlyLeftOut(const CPrintPage& page) const
    {
        if (m_leftOut.empty())
            return false;
        bool bAny = false;
        for (const CPrintPageRow* pRow : page.m_rows)
            for (const CInforDbObjectID& id : pRow->m_windows)
            {
                if (!m_leftOut.count(WindowFile(id)))
                    return false;
                bAny = true;
            }
        return bAny;
    }
    // The summary's sheets of the invoices that are not left out.
    void MakeSummary()
    {
        std::set<QString> leftOut;
        for (const auto& [strPath, strWhy] : m_leftOut)
            leftOut.insert(strPath);
        m_pSummary = std::make_unique<CSummarySheet>(m_summaryInvoices, m_summaryPaperMm, leftOut);
        const int nPages = m_pSummary->GetPageCount();
        m_nLead = nPages + (m_bSummaryBlankBack && nPages % 2 ? 1 : 0);
    }
    // The pages from the job's sheets: those left out dropped, blank backs where asked.
    void Rebuild()
    {
        std::vector<CPrintPage*> kept;
        for (CPrintPage* pPage : m_sheets)
        {
            if (!HoldsNothing(*pPage) && !OnlyLeftOut(*pPage))
                kept.push_back(pPage);
            else if (std::find(m_dropped.begin(), m_dropped.end(), pPage) == m_dropped.end())
                m_dropped.push_back(pPage);
        }
        m_pages.clear();
        for (std::size_t i = 0; i < kept.size();)
        {
            m_pages.push_back(kept[i]);
            if (!m_bBlankBacks || i + 1 == kept.size())
            {
                ++i;
                continue;
            }
            const QString strFront = OnlyInvoiceOf(*kept[i]);
            if (!strFront.isEmpty() && strFront == OnlyInvoiceOf(*kept[i + 1]))
            {
                m_pages.push_back(kept[i + 1]);
                i += 2;
            }
            else
            {
                m_pages.push_back(nullptr);
                i += 1;
            }
        }
    }

    // The job's sheets, and the pages drawn of them (a null page: a blank back).
    std::vector<CPrintPage*> m_sheets;
    std::vector<CPrintPage*> m_pages;
    std::vector<const CPrintPage*> m_dropped;
    std::unique_ptr<CSummarySheet> m_pSummary;
    std::vector<CSummaryInvoice> m_summaryInvoices;
    QSizeF m_summaryPaperMm;
    bool m_bSummaryBlankBack = false;
    // The pages in front of the job's sheets: the summary's and its blank back.
    int m_nLead = 0;
    CPrintingPassHost& m_host;
    int m_nTaskType;
    bool m_bWindowProgress;
    bool m_bBlankBacks = false;
    LeftOutInvoices& m_leftOut;
    const PagesOut& m_pagesOut;
    std::vector<PrintedWindow> m_printed;
    std::vector<PdfPageNote> m_notDrawn;
};
// What composing a job takes of its request: its kind, colours, precision and sides.
void SetComposing(COutputJobRequest& request, int nKind, bool bPdfTask, const CPrintSettingConfig& ps,
                  const CPdfConvertConfig& pc)
{
    request.m_nKind = nKind;
    request.m_nColorMode = bPdfTask ? pc.m_nColorMode : ps.m_nColorMode;
    request.m_nQuality = ps.m_nPrintQuality;
    request.m_dUnitsPerMm = std::max(1, bPdfTask ? pc.m_nPrintPrecision : ps.m_nPrintPrecision);
    if (nKind == CPrintTask::ePrinter && !bPdfTask && ps.m_nDuplex >= 1 && ps.m_nDuplex <= 2)
        request.m_nSides = ps.m_nDuplex;
}

// The paper code a job asks its printer for.
int JobPaperCode(const CPrintTask& task, const CPrintSettingConfig& ps, const CCandidatePaperList* pPapers)
{
    if (task.m_nKind == CPrintTask::ePdfPrinter || task.m_nKind == CPrintTask::ePdfCreator)
        return 256;
    return task.m_nPaperIndex >= 0 && pPapers ? pPapers->GetAt(task.m_nPaperIndex).m_nSizeId : ps.m_nPaperSize;
}
} // namespace

struct CPrintingPass::AheadJob
{
    // The job's sheets as drawn into the document, which keep the windows printed for the log.
    std::unique_ptr<TaskPages> m_pPages;
    std::shared_ptr<COutputJob::Composed> m_pComposed;
    bool m_bSummary = false;
    // How many invoices the pass had left out when it was composed.
    std::size_t m_nLeftOutSeen = 0;
    // It could not be composed ahead: it is composed at its turn.
    bool m_bNotComposed = false;
};

CPrintingPass::CPrintingPass(CPrintingPassHost& host, CReport& report) : m_host(host), m_report(report) {}

CPrintingPass::~CPrintingPass() = default;

bool CPrintingPass::AheadStands(const AheadJob& ahead, bool bWithSummary) const
{
    if (!ahead.m_pComposed || !ahead.m_pPages || ahead.m_bSummary != bWithSummary)
        return false;
    if (ahead.m_nLeftOutSeen == m_leftOut.size())
        return true;
    if (ahead.m_bSummary)
        return false;
    for (const PrintedWindow& each : ahead.m_pPages->Printed())
    {
        if (m_leftOut.count(WindowFile(each.m_window)))
            return false;
    }
    return true;
}

bool CPrintingPass::ComposeJobsAhead(CPrintTaskArray& tasks, int bPerWindowProgress,
                                     const std::function<void(int)>& fnShowJob)
{
    CPressyardProject* pProject = m_host.GetProject();
    QvSmartPtr<CPrintSettingConfig> print(pProject->PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
    QvSmartPtr<CPdfConvertConfig> pdf(pProject->PdfConvertConfig().SafeOpenObject(QvDw::eRead, false));
    QvSmartPtr<CCandidatePaperList> papers(pProject->CandidatePaperList().SafeOpenObject(QvDw::eRead, false));
    const CPrintSettingConfig& ps = print ? *print : MainUserPreference::m_cPrintSettingConfig;
    const CPdfConvertConfig& pc = pdf ? *pdf : MainUserPreference::m_cPdfConvertConfig;
    const bool bPdfTask = pProject->TaskType == QvOutputKind::Pdf;
    CKestrinContex context;
    context.m_pProject = pProject;
    context.m_pReport = &m_report;
    // Beside the jobs' own temporary files, so that each document is moved, not copied, into its output.
    QString strFolder;
    GetTempOutputFolder(strFolder);
    for (;;)
    {
        // The summary goes with the first job that is not left empty; it is composed after the others, to
        // know what they leave out.
        std::vector<int> todo;
        int nCarrier = -1;
        for (int i = 0; i < static_cast<int>(tasks.size()); ++i)
        {
            if (tasks[i]->m_pages.empty())
                continue;
            std::unique_ptr<AheadJob>& pAhead = m_ahead[tasks[i].get()];
            if (!pAhead)
                pAhead = std::make_unique<AheadJob>();
            const bool bCarrier = nCarrier < 0 && !(pAhead->m_pComposed && pAhead->m_pComposed->m_bLeftEmpty);
            if (bCarrier)
                nCarrier = i;
            if (!bCarrier && !pAhead->m_bNotComposed && !AheadStands(*pAhead, false))
                todo.push_back(i);
        }
        if (nCarrier >= 0 && !m_ahead[tasks[nCarrier].get()]->m_bNotComposed &&
            !AheadStands(*m_ahead[tasks[nCarrier].get()], true))
            todo.push_back(nCarrier);
        if (todo.empty())
            return true;
        for (const int i : todo)
        {
            CPrintTask& task = *tasks[i];
            AheadJob& ahead = *m_ahead[&task];
            ahead.m_pComposed.reset();
            ahead.m_bSummary = i == nCarrier;
            if (!m_host.AbortProc())
                return false;
            fnShowJob(i);
            COutputJobRequest request;
            SetComposing(request, task.m_nKind, bPdfTask, ps, pc);
            const bool bBlankBacks = request.m_nSides != 0 && ps.m_bBlankBacks;
            // Its first sheet turned for its paper, as at its turn, and back after.
            CPrintPage& first = *task.m_pages.front();
            struct RestorePortrait
            {
                CPrintPage& page;
                int bPortrait;
                ~RestorePortrait() { page.m_bPortrait = bPortrait; }
            } restore{first, first.m_bPortrait};
            int nWidth = 0;
            int nLength = 0;
            int nOrientation = 1;
            JobPaper(first, task.m_nKind, JobPaperCode(task, ps, papers.Get()), ps.m_bCanBeLandscape, nWidth,
                     nLength, nOrientation);
            ahead.m_pPages = std::make_unique<TaskPages>(task, m_host, pProject->TaskType, bPerWindowProgress != 0,
                                                         m_leftOut, m_pagesOut);
            if (bBlankBacks)
                ahead.m_pPages->InsertBlankBacks();
            if (ahead.m_pPages->GetPageCount() == 0)
            {
                // Every sheet holds only invoices left out already.
                ahead.m_pComposed = std::make_shared<COutputJob::Composed>();
                ahead.m_pComposed->m_bLeftEmpty = true;
                ahead.m_bSummary = false;
                ahead.m_nLeftOutSeen = m_leftOut.size();
                continue;
            }
            if (ahead.m_bSummary)
                ahead.m_pPages->SetSummary(m_summary, bBlankBacks);
            COutputJob job(
                request, *ahead.m_pPages, [this] { return m_host.AbortProc(); }, &context);
            const int nResult = job.ComposeAhead(strFolder);
            if (nResult == 0)
                return false;
            ahead.m_nLeftOutSeen = m_leftOut.size();
            ahead.m_pComposed = job.TakeComposed();
            ahead.m_bNotComposed = !ahead.m_pComposed;
        }
    }
}

void CPrintingPass::JobPaper(CPrintPage& page, int nKind, int nPaperCode, int bCanBeLandscape, int& nWidth,
                             int& nLength, int& nOrientation)
{
    nWidth = static_cast<int>(std::ceil(page.m_dWidth * 10.0 - 1e-9));
    nLength = static_cast<int>(std::ceil(page.m_dLength * 10.0 - 1e-9));
    (void)nKind;
    if (nPaperCode == 256 && nWidth > nLength)
    {
        if (bCanBeLandscape && page.m_bPortrait)
        {
            page.m_bPortrait = 0;
            page.GetNeededSizeTenths(nWidth, nLength);
            if (nWidth > nLength)
                nLength = nWidth + 10;
        }
        else
            nLength = nWidth + 10;
    }
    nOrientation = page.m_bPortrait ? 1 : 2;
}

bool CPrintingPass::ShrinkAccepted(const CPrintPageList& pages, const CPrintSettingConfig& settings)
{
    const double dFloor = settings.m_nShrinkFloor / 100.0;
    double dSmallest = 1.0;
    QString strLabel;
    for (const auto& pPage : pages)
        for (const CPrintPageRow* pRow : pPage->m_rows)
            for (const CInforDbObjectID& id : pRow->m_windows)
            {
                QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
                if (!window || window->GetAutoFitScale() * pRow->m_dScale >= dSmallest)
                    continue;
                dSmallest = window->GetAutoFitScale() * pRow->m_dScale;
                window->GetLabel(strLabel);
            }
    if (dSmallest >= dFloor - 1e-9)
        return true;
    const QString strText = LoadResString(IDS_SHRUNK_BELOW_FLOOR)
                                .arg(strLabel, QString::number(qRound(dSmallest * 100)),
                                     QString::number(settings.m_nShrinkFloor));
    m_report.addRecord(QvCode::ShrunkBelowFloor, strText);
    m_report.Flush();
    return m_host.AskShrinkBelowFloor(strText + LoadResString(IDS_PRINT_ANYWAY));
}

void CPrintingPass::DrawSheet(CPrintPage& page, CViewDevice& device, double dUnitsPerMm, int nColorMode,
                              CViewContex& context, CPrintPageSink* pSink, int bPreview)
{
    const DwPoint screen = page.ScreenOrigin();
    const double dx = screen.x - page.m_dAddLeftMargin;
    const double dy = screen.y - page.m_dAddTopMargin;
    page.Print(dUnitsPerMm, &device, nColorMode, &context, pSink, bPreview, DwPoint(dx, dy));
}

void CPrintingPass::OnFilePrint()
{
    CPressyardProject* pProject = m_host.GetProject();
    if (pProject == nullptr)
        return;
    CPrintTaskArray tasks;
    ClassifyPrintTask(m_host.GetPages(), *pProject, tasks, &m_report);
    // A run over several queues: each printer job is cut into one job per queue.
    CQueueSpread spread(m_host.SpreadQueues());
    const bool bSpread = spread.IsActive();
    spread.Spread(tasks);
    // Each sheet's number in the pass, for the ranges the queues print.
    std::map<const CPrintPage*, int> sheetNumbers;
    if (bSpread)
    {
        int nSheet = 0;
        for (const auto& pPage : m_host.GetPages())
            sheetNumbers[pPage.get()] = ++nSheet;
    }
    m_nJobCount = static_cast<int>(tasks.size());
    m_leftOut.clear();
    m_pagesOut.clear();
    // A pass without jobs still ends its step of the run; otherwise the run would stay open and hold the
    // print log and the program until the next print command.
    if (tasks.empty())
    {
        m_host.PostExportStepDone();
        return;
    }

    QvSmartPtr<CPrintSettingConfig> print(pProject->PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
    QvSmartPtr<CPdfConvertConfig> pdf(pProject->PdfConvertConfig().SafeOpenObject(QvDw::eRead, false));
    const CPrintSettingConfig& ps = print ? *print : MainUserPreference::m_cPrintSettingConfig;
    const CPdfConvertConfig& pc = pdf ? *pdf : MainUserPreference::m_cPdfConvertConfig;
    const int K = tasks.front()->m_nKind;

    // The order the user asked for is not the order that prints: said with every print, not only when the
    // invoices came in.
    if (m_host.StackOrderDropped())
    {
        m_report.addRecord(QvCode::StackOrderNotPossible, LoadResString(IDS_STACK_ORDER_MIXED));
        m_report.Flush();
    }
    if (!ShrinkAccepted(m_host.GetPages(), ps))
    {
        m_host.PostExportStepDone();
        return;
    }
    // One summary for the whole pass, in front of its first job that reaches its output.
    m_summary.clear();
    m_bSummaryDue = ps.m_bSummarySheet != 0;
    if (m_bSummaryDue)
    {
        std::vector<const CPrintPage*> sheets;
        for (const auto& pPage : m_host.GetPages())
            sheets.push_back(pPage.get());
        m_summary = CSummarySheet::Collect(sheets);
        m_bSummaryDue = !m_summary.empty();
    }

    const bool bWantDialog = MainUserPreference::m_bShowDrawingExportProgressDlg;
    if (bWantDialog && !m_host.EnsureExportProgress())
    {
        m_host.PostExportStepDone();
        return;
    }
    int bPerWindow = 1;
    if ((K == CPrintTask::ePltFile && ps.m_nTaskToPLTOption == 0) ||
        ((K == CPrintTask::ePdfPrinter || K == CPrintTask::ePdfCreator) && pc.m_nTaskToPDFOption == 0))
        bPerWindow = 0;
    // A printer job's title names its queue in the program's words.
    const auto title = [&](const QString& strPrinter)
    {
        const QString strWhat = pProject->TaskType == QvOutputKind::Pdf ? QStringLiteral("PDF")
                                : ps.m_bPrintToPltFile                  ? QStringLiteral("PLT")
                                                       : LoadResString(IDS_OUTPUT_TO_PRINTER).arg(strPrinter);
        return Res(244, u"正在输出%s").replace(QLatin1String("%s"), strWhat);
    };
    const QString strTitle = title(ps.m_strPrinterName);
    if (!bPerWindow)
    {
        m_host.ShowExportProgress(strTitle);
        m_host.SetExportProgressRange(static_cast<int>(tasks.size()));
    }

    ResetOutputNameCounters();
    m_strLastPrinter.clear();
    m_nLastLength = 0;
    m_nLastWidth = 0;
    m_nLastCode = 256;
    m_nLastOrientation = 1;
    // The pass's log rows go in one transaction, after what a program that died left handed over is settled:
    // nothing of it prints again unnoticed.
    CKestrinContex logContext;
    logContext.m_pProject = pProject;
    logContext.m_pReport = &m_report;
    std::vector<std::pair<QString, QString>> settled;
    CLogManager::SettleLeftHandOvers(&logContext, &settled);
    if (!settled.empty())
    {
        for (auto& [strPath, strWhy] : m_host.PrintedMeanwhile(settled))
            m_leftOut.emplace(strPath, strWhy);
    }
    CLogManager::BeginBatch(&logContext);
    // Readying the pass and holding the window, which paints all of it again, are each a long turn of the
    // window's thread: the events of the moment, not the user's input, run in between.
    CExportSession::LetWindowPaint();
    // The main window takes no input for the whole pass: a second print, a close or a change of the
    // sheets while a job is followed or its file awaited would pull the pass's sheets from under it.
    std::optional<CJobWindowLock> passLock;
    passLock.emplace(m_host);
    const auto showJob = [&](int i)
    {
        if (!bPerWindow)
            return;
        const CPrintTask& task = *tasks[i];
        QString strJobTitle = strTitle;
        if (task.m_nKind == CPrintTask::ePrinter)
        {
            strJobTitle = title(task.m_strPrinterName);
            if (tasks.size() >= 2)
                strJobTitle += QStringLiteral("(%1/%2)").arg(i + 1).arg(tasks.size());
        }
        m_host.ShowExportProgress(strJobTitle);
        m_host.SetExportProgressRange(WindowCount(task));
    };
    try
    {
        // The summary speaks for every job, so it knows what each of them leaves out before the first goes.
        bool bComposed = true;
        if (m_bSummaryDue && tasks.size() >= 2)
        {
            bComposed = ComposeJobsAhead(tasks, bPerWindow, showJob);
            if (!bComposed)
            {
                m_ahead.clear();
                m_report.addRecord(QvCode::FileOutputCancelled,
                                   OutputCodeText(QvCode::FileOutputCancelled, u"文件输出被取消"),
                                   COutputJob::kSource, QString());
                m_report.Flush();
            }
        }
        for (int i = 0; i < static_cast<int>(tasks.size()) && bComposed && m_host.AbortProc(); ++i)
        {
            m_nCurrentPrintTask = i;
            CPrintTask& task = *tasks[i];
            int bStop = 0;
            // The sheets of a queue that refused, stopped or failed a job go to the queues still printing, in
            // contiguous ranges again, as jobs right after this one; none is printed twice, none is lost.
            const auto handOver = [&](const QString& strWhy)
            {
                QStringList left;
                std::vector<std::unique_ptr<CPrintTask>> parts = spread.HandOver(task, left, strWhy);
                if (left.isEmpty())
                    return false;
                m_host.SheetsHandedOver(task.m_strPrinterName, left);
                for (std::size_t p = 0; p < parts.size(); ++p)
                    tasks.insert(tasks.begin() + i + 1 + static_cast<std::ptrdiff_t>(p), std::move(parts[p]));
                return true;
            };
            if (bSpread && task.m_nKind == CPrintTask::ePrinter && spread.HasFailed(task.m_strPrinterName))
            {
                // With no queue left, the sheets stay with the failed queue they were meant for.
                if (!handOver(QString()) && !task.m_pages.empty())
                    m_host.JobNotRun(task, spread.FailureOf(task.m_strPrinterName));
                continue;
            }
            if (bSpread && task.m_nKind == CPrintTask::ePrinter && !task.m_pages.empty())
            {
                const auto first = sheetNumbers.find(task.m_pages.front());
                const auto last = sheetNumbers.find(task.m_pages.back());
                if (first != sheetNumbers.end() && last != sheetNumbers.end())
                    m_host.SpreadJobStarts(task.m_strPrinterName, first->second, last->second);
            }
            showJob(i);
            // The dialog stays up from job to job, shown again for the next; hidden and shown for each of
            // a thousand files it had the window under it painted again for each.
            const int nResult = PrintJob(task, i, static_cast<int>(tasks.size()), bPerWindow, bStop);
            if (bSpread && task.m_nKind == CPrintTask::ePrinter && !m_bLastJobOutput && m_host.AbortProc())
            {
                handOver(m_strLastJobError);
                continue;
            }
            if (nResult == 0 || bStop)
                break;
        }
    }
    catch (const std::exception&)
    {
        m_report.addRecord(QvCode::UnknownError, Res(40631, u"未知错误"), kSource, QString());
        m_report.Flush();
    }
    // The documents of jobs that did not run take no room.
    m_ahead.clear();
    CLogManager::EndBatch(&logContext);
    m_host.InvoicesLogged();
    CLogManager::SettleCommittedHandOvers();
    m_host.HideExportProgress();
    tasks.clear();
    // The log's end, giving the window back (which paints all of it again) and the arranging are each a
    // long turn of the window's thread.
    CExportSession::LetWindowPaint();
    passLock.reset();
    CExportSession::LetWindowPaint();
    m_host.Arrange();
    m_host.PostExportStepDone();
}

int CPrintingPass::PrintJob(CPrintTask& task, int nJob, int nJobs, int bPerWindowProgress, int& bStop)
{
    CPressyardProject* pProject = m_host.GetProject();
    QvSmartPtr<CPrintSettingConfig> print(pProject->PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
    QvSmartPtr<CPdfConvertConfig> pdf(pProject->PdfConvertConfig().SafeOpenObject(QvDw::eRead, false));
    QvSmartPtr<CCandidatePaperList> papers(pProject->CandidatePaperList().SafeOpenObject(QvDw::eRead, false));
    const CPrintSettingConfig& ps = print ? *print : MainUserPreference::m_cPrintSettingConfig;
    const CPdfConvertConfig& pc = pdf ? *pdf : MainUserPreference::m_cPdfConvertConfig;
    const bool bPdfTask = pProject->TaskType == QvOutputKind::Pdf;
    m_bLastJobOutput = task.m_pages.empty();
    m_strLastJobError.clear();
    if (task.m_pages.empty())
        return 1;

    CKestrinContex context;
    context.m_pProject = pProject;
    context.m_pReport = &m_report;
    const int nKind = task.m_nKind;
    const bool bFileJob = nKind != CPrintTask::ePrinter;
    bool bMadeFolder = false;
    // A folder made for a job that wrote nothing goes again.
    struct DropEmptyFolder
    {
        const bool& bMade;
        const QString& strFolder;
        bool bKeep = false;
        ~DropEmptyFolder()
        {
            if (bMade && !bKeep)
                QDir().rmdir(strFolder);
        }
    } dropFolder{bMadeFolder, task.m_strOutputFolder};
    if (bFileJob)
    {
        // The output names, then the temporary name; a job without them is skipped.
        QvSmartPtr<CDrawingWindow> window(FirstWindow(task).SafeOpenObject(QvDw::eRead));
        const COutputNameRule rule =
            nKind == CPrintTask::ePltFile ? COutputNameRule::FromPlt(ps) : COutputNameRule::FromPdf(pc);
        if (!window || BuildOutputNames(rule, window.Get(), m_host.GetDocumentTitle(), task.m_strPrinterName,
                                        task.m_strOutputFolder, task.m_strOutputFileName, &context) != 0)
            return 1;
        // The temporary name before the output folder: a job that cannot have one ends here with the reason
        // and leaves no folder behind.
        GetTempOutputFolder(task.m_strTempFolder);
        task.m_strTempFileName =
            MakeTempFileName(task.m_strTempFolder,
                             nKind == CPrintTask::ePltFile ? QStringLiteral(".plt") : QStringLiteral(".pdf"));
        if (task.m_strTempFileName.isEmpty())
        {
            m_report.addRecord(QvCode::ErrorExportFile,
                               OutputCodeText(QvCode::ErrorExportFile, u"文件输出错误") +
                                   QStringLiteral("：") +
                                   OutputText(41215, u"临时文件夹%s无法使用")
                                       .replace(QLatin1String("%s"), task.m_strTempFolder),
                               COutputJob::kSource, task.m_strTempFolder);
            m_report.Flush();
            task.m_strTempFolder.clear();
            return 1;
        }
        if (EnsureOutputFolder(task.m_strOutputFolder, &context, &bMadeFolder) != 0)
            return 1;
        if (CExportSession* pSession = m_host.GetExportSession())
            pSession->AddOutputFolder(task.m_strOutputFolder);
    }

    CPrintPage& first = *task.m_pages.front();
    const int bFirstPortrait = first.m_bPortrait;
    const int nCode = JobPaperCode(task, ps, papers.Get());
    int nWidth = 0;
    int nLength = 0;
    int nOrientation = 1;
    JobPaper(first, nKind, nCode, ps.m_bCanBeLandscape, nWidth, nLength, nOrientation);

    const bool bSkipSetUp = !m_strLastPrinter.contains(QStringLiteral("Adobe PDF")) &&
                            m_strLastPrinter == task.m_strPrinterName && task.m_nPaperIndex == -1 &&
                            nLength == m_nLastLength && nWidth == m_nLastWidth && nCode == m_nLastCode &&
                            nOrientation == m_nLastOrientation;
    int nResult = 1;
    if (!bSkipSetUp)
    {
        m_strLastPrinter = task.m_strPrinterName;
        // A printer job needs its own queue; our PDF printer and PLT files are no queues.
        if (nKind == CPrintTask::ePrinter || nKind == CPrintTask::ePdfPrinter)
        {
            if (!m_host.SelectPrinterByName(task.m_strPrinterName))
            {
                // Printing elsewhere than asked would waste the paper of another printer: the job is skipped.
                m_report.addRecord(QvCode::PrinterNotFound, Res(242, u"为安装指定的打印机"),
                                   QStringLiteral("CSheafrunView::ClassifyPrintTask"), task.m_strPrinterName);
                m_report.Flush();
                first.m_bPortrait = bFirstPortrait;
                m_strLastPrinter.clear();
                m_strLastJobError =
                    Res(242, u"为安装指定的打印机") + QStringLiteral("：") + task.m_strPrinterName;
                m_host.JobNotRun(task, m_strLastJobError);
                return 1;
            }
            if (!m_host.SetDefaultPrinterPaper(nLength, nWidth, nCode, nOrientation, ps.m_nPrintQuality))
            {
                first.m_bPortrait = bFirstPortrait;
                bStop = 1;
                return 1;
            }
        }
        m_nLastLength = nLength;
        m_nLastWidth = nWidth;
        m_nLastCode = nCode;
        m_nLastOrientation = nOrientation;
    }

    // The print dialog, when the user wants it before printing: another printer, some of the sheets, copies.
    CPrintOptions options;
    options.m_strPrinter = task.m_strPrinterName;
    options.m_nMaxPage = static_cast<int>(task.m_pages.size());
    options.m_nToPage = options.m_nMaxPage;
    if (nKind == CPrintTask::ePrinter && MainUserPreference::m_nShowPrintOptionDlg != 0)
    {
        if (!m_host.AskPrintOptions(options))
        {
            first.m_bPortrait = bFirstPortrait;
            return 0;
        }
        if (options.m_strPrinter != task.m_strPrinterName)
        {
            m_strLastPrinter = options.m_strPrinter;
            if (!m_host.SelectPrinterByName(options.m_strPrinter) ||
                !m_host.SetDefaultPrinterPaper(nLength, nWidth, nCode, nOrientation, ps.m_nPrintQuality))
            {
                m_report.addRecord(QvCode::PrinterNotFound, Res(242, u"为安装指定的打印机"),
                                   QStringLiteral("CSheafrunView::ClassifyPrintTask"), options.m_strPrinter);
                m_report.Flush();
                first.m_bPortrait = bFirstPortrait;
                m_strLastPrinter.clear();
                return 1;
            }
            task.m_strPrinterName = options.m_strPrinter;
        }
    }

    COutputJobRequest request;
    SetComposing(request, nKind, bPdfTask, ps, pc);
    request.m_nCopies = std::max(1, options.m_nCopies);
    request.m_strPrinter = task.m_strPrinterName;
    request.m_strDocumentName = m_host.GetDocumentTitle() + QLatin1Char('_') + task.m_strPrinterName;
    if (nJobs >= 2)
        request.m_strDocumentName += QLatin1Char('_') + QString::number(nJob);
    if (nKind == CPrintTask::ePdfPrinter)
        request.m_strDocumentName = task.m_strTempFileName;
    request.m_strTempFolder = task.m_strTempFolder;
    request.m_strTempFileName = task.m_strTempFileName;
    request.m_strOutputFolder = task.m_strOutputFolder;
    request.m_strOutputFileName = task.m_strOutputFileName;
    request.m_bLandscape = nOrientation == 2;
    request.m_nFileTimeoutMs =
        static_cast<unsigned>(std::max(0, int(MainUserPreference::m_nFileOutputTimeout)));
    // The same text on every row of the job; it also finds the job in its queue after a crash.
    const QString strJob = QUuid::createUuid().toString(QUuid::WithoutBraces);
    request.m_strJobKey = strJob;
    // The first page may have been turned for its paper; it stands as before whichever way the job ends.
    struct RestorePortrait
    {
        CPrintPage& page;
        int bPortrait;
        ~RestorePortrait() { page.m_bPortrait = bPortrait; }
    } restore{first, bFirstPortrait};
    // The main window is disabled while the document goes to the spooler or the file, and enabled again
    // before the job is followed or its file awaited.
    std::optional<CJobWindowLock> lock;
    lock.emplace(m_host);
    m_host.SetExportProgressOutput(bFileJob ? task.m_strOutputFolder : QString());
    if (!bPerWindowProgress && bFileJob)
        m_host.SetExportProgressText(task.m_strOutputFolder, task.m_strOutputFileName);

    // The document composed ahead goes as it stands, where nothing it was composed from has changed since:
    // the invoices left out, the summary's place, the sheets asked for.
    std::unique_ptr<AheadJob> pAhead;
    if (const auto it = m_ahead.find(&task); it != m_ahead.end())
    {
        pAhead = std::move(it->second);
        m_ahead.erase(it);
        if (!AheadStands(*pAhead, m_bSummaryDue) || options.m_nFromPage != 1 ||
            options.m_nToPage != options.m_nMaxPage)
            pAhead.reset();
    }
    std::unique_ptr<TaskPages> pOwnPages;
    if (!pAhead)
    {
        pOwnPages = std::make_unique<TaskPages>(task, m_host, pProject->TaskType, bPerWindowProgress != 0,
                                                m_leftOut, m_pagesOut);
        pOwnPages->KeepRange(options.m_nFromPage - 1, options.m_nToPage - 1);
        if (request.m_nSides != 0 && ps.m_bBlankBacks)
            pOwnPages->InsertBlankBacks();
    }
    TaskPages& pages = pAhead ? *pAhead->m_pPages : *pOwnPages;
    const auto tellDropped = [&]
    {
        for (const CPrintPage* pSheet : pages.Dropped())
            m_host.SheetLeftOut(pSheet);
    };
    if (!pAhead && pages.GetPageCount() == 0)
    {
        // Every sheet of the job holds only invoices the pass left out already.
        tellDropped();
        m_bLastJobOutput = true;
        return 1;
    }
    if (m_bSummaryDue && !pAhead)
        pages.SetSummary(m_summary, request.m_nSides != 0 && ps.m_bBlankBacks);
    COutputJob job(
        request, pages, [this] { return m_host.AbortProc(); }, &context);
    if (pAhead)
        job.UseComposed(std::move(pAhead->m_pComposed));
    const bool bPrinterJob = nKind == CPrintTask::ePrinter;
    const QString strWaiting = LoadResString(IDS_JOB_WITH_PRINTER).arg(task.m_strPrinterName);
    job.SetDocumentEnded(
        [&lock, this, bPrinterJob, strWaiting]
        {
            lock.reset();
            // CUPS now converts and prints the document, which may take long after the last page was drawn.
            if (bPrinterJob)
                m_host.SetExportProgressWaiting(strWaiting);
        });
    job.SetWaitAsker(m_host.JobWaitAsker());
    job.SetLeaveToSpooler([this] { return m_host.LeaveJobsToSpooler(); });
    job.SetMessageShower([this](const QString& strText) { m_host.ShowMessage(strText); });
    // The job as printed: pages (blank backs included) and sheets of paper, every copy counted; a queue
    // without the sides asked for prints one side.
    const bool bTwoSided =
        bPrinterJob && request.m_nSides != 0 &&
        QvSpooler::Make()->OffersSides(task.m_strPrinterName.toStdString(), request.m_nSides);
    const std::map<CInforDbObjectID, double> rowScales = pages.RowScales();
    // Its rows are kept on this machine before it goes, and logged once it is output. The sync waits for the
    // disk beside the event loop: a slow disk holds the job, never the window.
    const CLogManager::DiskWait besideEventLoop = [this](const std::function<void()>& fnWork) {
        RunBesideEventLoop([&](const std::atomic<bool>&) { fnWork(); },
                           [this] { return m_host.AbortProc(); });
    };
    job.SetHandOverKeeper(
        [&](const COutputJob::HandOver& what, QString& strError)
        {
            const int nDrawn = pages.GetPageCount();
            const int nJobPages = nDrawn * request.m_nCopies;
            const int nJobSheets = (bTwoSided ? (nDrawn + 1) / 2 : nDrawn) * request.m_nCopies;
            CLogManager::HandOver handOver{strJob,         what.m_strQueue,  what.m_strTitle,
                                           what.m_strFile, what.m_nFileSize, {}};
            handOver.rows = HandedOverRows(
                job, pages.Printed(), context, bPrinterJob ? task.m_strPrinterName : QString(),
                [this] { m_host.AbortProc(); },
                [&](const CInforDbObjectID& id, const CDrawingWindow& window)
                {
                    const auto it = rowScales.find(id);
                    const double dRow = it == rowScales.end() ? 1.0 : it->second;
                    return CPrintedAs{dRow * window.GetAutoFitScale(), window.IsRotated() != 0, nJobSheets,
                                      nJobPages, strJob};
                });
            for (const QvSmartPtr<CAppEvent>& row : handOver.rows)
            {
                if (const QvSmartPtr<CDrawingEventData> data =
                        row ? row->GetDrawingData() : QvSmartPtr<CDrawingEventData>())
                    data->m_strFullPath = m_host.LoggedPath(data->m_strFullPath);
            }
            return handOver.rows.empty() ||
                   CLogManager::RecordHandOver(handOver, strError, besideEventLoop) == 0;
        },
        [&](int nSpoolerJob) { CLogManager::HandedOverAs(strJob, nSpoolerJob, besideEventLoop); });
    nResult = job.Run();
    // An invoice left out costs only itself (the job said which, and why).
    for (const PdfPageNote& invoice : job.GetInvoicesLeftOut())
        m_host.InvoiceLeftOut(invoice.m_strPath, QvCode::ErrorExportFile,
                              InvoiceLeftOutText(invoice, pages.PagesOutBefore(invoice.m_strPath)));
    // What went out stays out: an invoice that a later job leaves out is said with the pages it has out.
    if (job.IsOutput() && nJob + 1 < nJobs)
        pages.AddPagesOut(job.GetPageNotes(), m_pagesOut);
    tellDropped();
    m_bLastJobOutput = job.IsOutput() || job.IsLeftEmpty();
    m_strLastJobError = job.GetLastError();
    if (job.IsOutput() && pages.SummaryPages() > 0)
    {
        m_bSummaryDue = false;
        m_nSummarySheets += pages.SummaryPages();
        m_host.SummaryPrinted(pages.SummaryPages());
    }
    if (!job.IsLeftEmpty())
        m_host.JobEnded(task, job);
    // The job is over: a cancel meanwhile stops the pass at its next job, never these rows.
    CLogManager::HandOverEnded(strJob, job.IsOutput(), &context);
    if (m_host.LogEachJob() && m_host.NoInvoicePartlyOut())
    {
        CLogManager::EndBatch(&context);
        m_host.InvoicesLogged();
        CLogManager::SettleCommittedHandOvers();
        CLogManager::BeginBatch(&context);
    }
    if (bFileJob && job.IsOutput())
    {
        dropFolder.bKeep = true;
        // The task keeps what it wrote, for its package.
        (nKind == CPrintTask::ePltFile ? pProject->m_arrPltOutputFiles : pProject->m_arrPdfOutputFiles)
            .append(job.FinalPath());
    }
    return nResult;
}
