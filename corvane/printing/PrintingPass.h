#pragma once

#include "corvane/printing/OutputJob.h"
#include "corvane/printing/PrintTask.h"
#include "corvane/printing/SummarySheet.h"
#include "corvane/printing/QueueSpread.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CExportSession;
class CPrintPageSink;
class CPrintSettingConfig;
class CViewContex;
class CViewDevice;
class CPressyardProject;
class CReport;

// The choices of the print dialog for one printer job: the printer, the sheets from and to (counted from
// 1) and the number of copies.
struct CPrintOptions
{
    QString m_strPrinter;
    int m_nFromPage = 1;
    int m_nToPage = 1;
    int m_nMaxPage = 1;
    int m_nCopies = 1;
};

// What a printing pass needs of the batch print view and the application: the sheets, the task, the
// export progress dialog, the application's printer set-up, the abort procedure and the view's messages.
class CPrintingPassHost
{
public:
    virtual ~CPrintingPassHost() = default;
    virtual CPressyardProject* GetProject() = 0;
    virtual const CPrintPageList& GetPages() = 0;
    virtual QString GetDocumentTitle() = 0;
    // The export run that records output folders; null outside a run.
    virtual CExportSession* GetExportSession() { return nullptr; }
    // Non-zero to go on; it also dispatches waiting messages.
    virtual int AbortProc() = 0;
    // The export progress dialog: false when it is wanted and cannot be made.
    virtual bool EnsureExportProgress() { return true; }
    virtual void ShowExportProgress(const QString& /*strTitle*/) {}
    virtual void SetExportProgressRange(int /*nRange*/) {}
    virtual void SetExportProgressText(const QString& /*strFolder*/, const QString& /*strFile*/) {}
    // The output of the job now running, on the folder line without a step: its folder, or nothing for a
    // printer job (its title names the queue), so that no line of an earlier job stays.
    virtual void SetExportProgressOutput(const QString& /*strOutput*/) {}
    virtual void SetExportProgressCaption(const QString& /*strCaption*/) {}
    // The job's document is with the spooler, which converts and prints it: the dialog says so.
    virtual void SetExportProgressWaiting(const QString& /*strText*/) {}
    virtual void StepExportProgress(const QString& /*strLabel*/) {}
    virtual void HideExportProgress() {}
    // The application's printer set-up.
    virtual bool SelectPrinterByName(const QString& strPrinter) = 0;
    virtual bool SetDefaultPrinterPaper(int nLength, int nWidth, int nPaperSize, int nOrientation,
                                        int nQuality) = 0;
    // The view's own arrangement, without a report.
    virtual void Arrange() = 0;
    // Whether the sheets about to print were asked for the stack order and could not keep it; hosts whose
    // every arrangement says so answer false.
    virtual bool StackOrderDropped() { return false; }
    virtual void PostExportStepDone() = 0;
    // The main window takes no input while a job prints; its export progress dialog stays usable, so the
    // user can still cancel. Each disable is matched by one restore, which brings back the states before.
    virtual void DisableMainWindow() {}
    virtual void RestoreMainWindow() {}
    // Who answers for a printer job that waits in its queue; empty when nobody can be asked.
    virtual COutputJob::WaitAsker JobWaitAsker() { return {}; }
    // Whether a printer job that CUPS took is left to its queue now instead of being followed to its end.
    virtual bool LeaveJobsToSpooler() { return false; }
    // A message the user must see, such as a queue's refusal of a job.
    virtual void ShowMessage(const QString& /*strText*/) {}
    // The print dialog of a printer job, offered while the user wants it before printing: false when the
    // user cancels. Without a dialog the job prints as it stands.
    virtual bool AskPrintOptions(CPrintOptions& /*options*/) { return true; }
    // The job about to be reported ended printed with the pass's summary sheets in front of its own.
    virtual void SummaryPrinted(int /*nSheets*/) {}
    // A job has run (whether or not it reached its output), before its log rows are written. A job whose
    // every invoice was left out while it was composed went nowhere and is not told.
    virtual void JobEnded(const CPrintTask& /*task*/, const COutputJob& /*job*/) {}
    // A job with sheets did not run at all (its queue failed earlier in the run and no queue was left to
    // take its sheets, its printer or folder could not be had), for strWhy.
    virtual void JobNotRun(const CPrintTask& /*task*/, const QString& /*strWhy*/) {}
    // An invoice (its file) left out of the pass, before the job it was met in is told: one of its pages
    // could not go out as it stands (strReason, also a record of the pass's report). None of its pages is
    // printed from then on.
    virtual void InvoiceLeftOut(const QString& /*strPath*/, int /*nCode*/, const QString& /*strReason*/) {}
    // A sheet of the pass that holds nothing but invoices left out: no output holds it.
    virtual void SheetLeftOut(const CPrintPage* /*pSheet*/) {}
    // The queues one run of printer jobs is spread over (two or more), in their order; none: the jobs go
    // where the settings say.
    virtual QStringList SpreadQueues() { return {}; }
    // Whether each job's print-log rows are committed as soon as the job is output, so that a crash later
    // in the pass loses none of them; otherwise the pass's rows go in one transaction.
    virtual bool LogEachJob() { return false; }
    // Whether every invoice is out whole or not at all so far; with LogEachJob, rows are committed only
    // then, so that after a crash an invoice is found printed whole or not printed.
    virtual bool NoInvoicePartlyOut() { return true; }
    // The files (path, digest) of jobs that a program that died had handed over, found output and logged as
    // the pass began: the files the pass is to leave out for it, each with why (none by default).
    virtual std::map<QString, QString>
    PrintedMeanwhile(const std::vector<std::pair<QString, QString>>& /*files*/)
    {
        return {};
    }
    // The path the print log keeps for a page of the file read under strPath.
    virtual QString LoggedPath(const QString& strPath) { return strPath; }
    // The rows of the jobs output so far are committed (or could not be): whatever the host does for an
    // invoice printed for good is done now, before the jobs are settled (a crash in between leaves them to
    // be settled again by the next program).
    virtual void InvoicesLogged() {}
    // A job's sheets go to other queues (the job's queue refused, stopped or failed it): one line for the
    // user.
    virtual void SheetsHandedOver(const QString& /*strFromQueue*/, const QStringList& /*toQueues*/) {}
    // A job of a spread run starts on its queue with the sheets from and to (counted from 1 over the pass).
    virtual void SpreadJobStarts(const QString& /*strQueue*/, int /*nFirstSheet*/, int /*nLastSheet*/) {}
    // Whether to print although an invoice comes out smaller than the settings' floor (the question says
    // which and how small): false stops the pass. Without anyone to ask it prints, the warning reported.
    virtual bool AskShrinkBelowFloor(const QString& /*strQuestion*/) { return true; }
};

// Keeps the host's main window disabled for its lifetime, whichever way the scope is left.
class CJobWindowLock
{
public:
    explicit CJobWindowLock(CPrintingPassHost& host) : m_host(host) { m_host.DisableMainWindow(); }
    ~CJobWindowLock() { m_host.RestoreMainWindow(); }
    CJobWindowLock(const CJobWindowLock&) = delete;
    CJobWindowLock& operator=(const CJobWindowLock&) = delete;

private:
    CPrintingPassHost& m_host;
};

// One printing pass of the batch print view without widgets: the sheets are classified into jobs, each
// job's output names are prepared, the printer and paper are set up, and each job is printed through an
// output job (CUPS, our virtual PDF printer or a PLT file) with its records flushed to the output pane.
// Runs on the user-interface thread; the host's abort procedure keeps the user interface alive.
class CPrintingPass
{
public:
    static const QString kSource;

    CPrintingPass(CPrintingPassHost& host, CReport& report);
    ~CPrintingPass();
    CPrintingPass(const CPrintingPass&) = delete;
    CPrintingPass& operator=(const CPrintingPass&) = delete;

    // The pass; posts the step-done message when it ends normally.
    void OnFilePrint();

    // The jobs of the last pass (freed at its end; kept for tests only while the pass runs).
    int GetJobCount() const { return m_nJobCount; }
    // The summary sheets the pass printed in front of its jobs.
    int GetSummarySheets() const { return m_nSummarySheets; }
    // The paper of a job as the printer set-up gets it: width, length (tenths of a millimetre), paper
    // code and orientation (1 portrait, 2 landscape). bCanBeLandscape lets a user-defined paper wider than
    // long turn.
    static void JobPaper(CPrintPage& page, int nKind, int nPaperCode, int bCanBeLandscape, int& nWidth,
                         int& nLength, int& nOrientation);
    // Draws a sheet on a device whose origin is the paper's top-left corner, as a job prints it; the print
    // preview draws with it too, so that preview and print cannot differ.
    // Whether the pass goes on when the sheets print an invoice smaller than the settings' floor: the
    // warning is reported and the host asked; true when every invoice is at the floor or above.
    bool ShrinkAccepted(const CPrintPageList& pages, const CPrintSettingConfig& settings);
    static void DrawSheet(CPrintPage& page, CViewDevice& device, double dUnitsPerMm, int nColorMode,
                          CViewContex& context, CPrintPageSink* pSink, int bPreview);

private:
    // A job's document composed before the pass's first job goes out, with the sheets it was drawn from.
    struct AheadJob;
    int PrintJob(CPrintTask& task, int nJob, int nJobs, int bPerWindowProgress, int& bStop);
    // Where a pass of several jobs has a summary: every job composed before the first goes out, so that the
    // summary knows every invoice that any of them leaves out; composed again until no document holds an
    // invoice that another left out and the summary's job knows them all. False when cancelled.
    bool ComposeJobsAhead(CPrintTaskArray& tasks, int bPerWindowProgress,
                          const std::function<void(int)>& fnShowJob);
    // Whether a job's document composed ahead still stands: none of its invoices left out since, and its
    // summary, if any, made from every invoice left out so far.
    bool AheadStands(const AheadJob& ahead, bool bWithSummary) const;

    CPrintingPassHost& m_host;
    CReport& m_report;
    int m_nJobCount = 0;
    int m_nCurrentPrintTask = -1;
    QString m_strLastPrinter;
    int m_nLastLength = 0;
    int m_nLastWidth = 0;
    int m_nLastCode = 256;
    int m_nLastOrientation = 1;
    // Whether the last job's sheets reached their end.
    bool m_bLastJobOutput = false;
    // Why the last job was not output.
    QString m_strLastJobError;
    // The invoices left out so far, by file, with why.
    std::map<QString, QString> m_leftOut;
    // The pages (from 0) of each file that the pass's jobs put out so far.
    std::map<QString, std::set<int>> m_pagesOut;
    // The pass's invoices for its summary sheet, while no job has printed it yet.
    std::vector<CSummaryInvoice> m_summary;
    bool m_bSummaryDue = false;
    int m_nSummarySheets = 0;
    // The jobs composed ahead, until each goes out.
    std::map<const CPrintTask*, std::unique_ptr<AheadJob>> m_ahead;
};
