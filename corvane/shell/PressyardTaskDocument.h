#pragma once

#include "corvane/shell/KestrinProgressMeter.h"
#include "corvane/shell/PressyardDoc.h"
#include "corvane/shell/TaskDocument.h"

#include <atomic>
#include <functional>
#include <memory>

// The frame's task document: the task document with its intake, answering the frame's calls. The
// records the document shows are handed to the report of the frame's call that caused them, so the frame
// shows them in its output pane. User-interface thread.
class CPressyardTaskDocument : public CTaskDocument, private CPressyardDocHost
{
public:
    CPressyardTaskDocument();
    ~CPressyardTaskDocument() override;

    // The questions a task asks its user, answered by the main frame's dialogs. Without them a new task
    // takes the default settings and the add-invoices command chooses nothing.
    struct Dialogs
    {
        // The layout-and-print settings step of a new task: false cancels the new task.
        std::function<bool()> m_fnPageSettings;
        // The add-invoices dialog: 1 OK with the chosen paths, 0 cancelled, -1 too many files.
        std::function<int(const QString& strFilter, const QString& strInitialFolder, QStringList& paths)>
            m_fnInvoiceFiles;
        // The main frame's busy guard, which the task's views ask before they draw or scroll.
        std::function<bool()> m_fnEnsureBackgroundIdle;
        // The output pane, for records that come outside a call of the frame (output runs from messages).
        std::function<void(const CReport& report)> m_fnShowReport;
        // The frame's background work: idle now, without waiting.
        std::function<bool()> m_fnIsBackgroundIdle;
        // An intake of the frame is going on, its end's steps included.
        std::function<bool()> m_fnIsIntakeUnderWay;
        // The batch print view may draw and scroll now (see CPressyardDocHost::IsViewFree).
        std::function<bool()> m_fnIsViewFree;
        // One file to the background loading scheduler for the task (see CPressyardDocHost::QueueFile).
        std::function<int(CPressyardTaskDocument* pTask, const QString& strPath, const QString& strHash,
                          int nFlags, const std::shared_ptr<CPdfSource>& source)>
            m_fnQueueFile;
        // The files of an intake went to the scheduler; the summary is printed when it ends.
        std::function<void(CPressyardTaskDocument* pTask, const LoadSummary& summary)> m_fnIntakeQueued;
        // Runs an intake's queueing steps (see CPressyardDocHost::FeedIntake); without it they run at once.
        std::function<void(CPressyardTaskDocument* pTask, const std::function<bool()>& fnStep,
                           const std::function<void()>& fnDone)>
            m_fnFeedIntake;
        // The save dialog: false when the user cancelled.
        std::function<bool(const QString& strProposedName, bool bSaveAs, QString& strPath)> m_fnAskSavePath;
        // The add-folder browse dialog: false when cancelled.
        std::function<bool(QStringList& paths)> m_fnAskFolderFiles;
        std::function<void(const QString& strText)> m_fnShowMessage;
        std::function<void(bool bWait)> m_fnSetWaitCursor;
        // The cancel of writing or reading a task file, offered while it runs; asked between its objects
        // whether the user took it.
        std::function<void(bool bOffered)> m_fnOfferCancel;
        std::function<bool()> m_fnCancelRequested;
        // Cancels the background loading that reads files for the task, waiting for its workers or not.
        std::function<void(CPressyardTaskDocument* pTask, bool bWait)> m_fnCancelLoading;
        // The task's title, path or modified flag changed.
        std::function<void(CTaskDocument* pDocument)> m_fnTaskChanged;
        std::function<void(const QString& strPath)> m_fnAddToRecentFiles;
        // The task's views after a change: eViewsUpdate all of them, eStructureReset the product-structure
        // view emptied before its structure is rebuilt, eStructureUpdate that view filled again.
        enum ViewsChange
        {
            eViewsUpdate,
            eStructureReset,
            eStructureUpdate,
        };
        std::function<void(CPressyardDoc* pDocument, ViewsChange eChange)> m_fnViewsChanged;
        // The information table pane lets go of what it shows of the task.
        std::function<void()> m_fnClearInforTablePane;
    };
    static void SetDialogs(Dialogs dialogs);
    // While held (holds nest), the tasks' requests to refill the task tree are dropped: the caller refills
    // it itself afterwards, on a later turn of the event loop.
    static void HoldTaskTreeFills(bool bHold);

    bool OnNewDocument(CReport& report) override;
    bool OnOpenDocument(const QString& strPath, CReport& report) override;
    bool OnSaveDocument(const QString& strPath, CReport& report) override;
    void OnFileSave(CReport& report) override;
    void OnFileSaveAs(CReport& report) override;
    void OnCloseDocument() override { m_doc.OnCloseDocument(); }
    QString GetPathName() const override { return m_doc.GetPathName(); }
    QString GetTitle() const override;
    bool IsModified() const override { return m_doc.IsModified() != 0; }
    bool WasCancelled() const override { return m_doc.WasCancelled(); }
    CInforProject* GetProject() override { return &m_doc.Project(); }
    int AddFile(const QString& strPath, CReport& report) override;
    // The files of the add-folder command, in order, finished as the add commands finish.
    int AddFiles(const QStringList& paths, CReport& report);
    // The add-folder command: the browse dialog and the files chosen there.
    void AddFolder(CReport& report);
    // The add-invoices command: the dialog, the chosen files and the load summary.
    void AddInvoices(CReport& report);
    // A call (a dialog over the task) whose records the task hands to the report.
    void RunReporting(CReport& report, const std::function<void()>& call)
    {
        ReportScope scope(*this, report);
        call();
    }
    void AddLoadedDrawingDoc(CDrawingDoc* pDocument, const QString& strHash) override;
    int DocumentCount() const override;
    int WindowCount() const override;
    void CopySettingsToDefaults() override { m_doc.CopySettingsToDefaults(); }
    int ApplySettingsSet(const QString& strSetName) override { return m_doc.ApplySettingsSet(strSetName); }

    CPressyardDoc& Document() { return m_doc; }
    // The main window's handler of UM_INVOICE_IDENTITIES (lParam as InvoiceIdentitiesArrived posted it).
    static void OnIdentitiesMessage(void* lParam);

private:
    // CPressyardDocHost: records and lines into the report of the call in progress.
    void ShowReport(const CReport& report) override;
    void OutputMessage(const QString& strText, int nCode) override;
    // The program's task tree, when there is one.
    void FillTaskTree(CPressyardDoc* pDocument, int bForce) override;
    // Built a few milliseconds a turn of the event loop, then shown whole; asked again meanwhile, it is built
    // once more afterwards.
    void RefillTaskTreeInSteps(CPressyardDoc* pDocument) override;
    static void StepTaskTreeFill(const std::weak_ptr<CPressyardTaskDocument*>& alive);
    void StopRenderer() override;
    void CancelBackgroundLoading(bool bWait) override;
    // Long operations of the task (reading and writing its file) meter their progress in the status bar.
    CHostAppProgressMeter* ProgressMeter() override { return &m_meter; }
    // The summary of the selection, on the registered drawing property grid.
    void ShowPropertySummary(const DrawingPropertySummary* pSummary) override;
    bool RunPageSettings() override;
    bool EnsureBackgroundIdle() override;
    bool IsBackgroundIdle() override;
    bool IsViewFree() override;
    int QueueFile(const QString& strPath, const QString& strHash, int nFlags,
                  const std::shared_ptr<CPdfSource>& source) override;
    bool QueuesFiles() override;
    void IntakeQueued(const LoadSummary& summary) override;
    void FeedIntake(const std::function<bool()>& fnStep, const std::function<void()>& fnDone) override;
    int AskInvoiceFiles(const QString& strFilter, const QString& strInitialFolder,
                        QStringList& paths) override;
    bool AskSaveTaskPath(const QString& strProposedName, bool bSaveAs, QString& strPath) override;
    bool AskFolderFiles(QStringList& paths) override;
    void ShowMessage(const QString& strText) override;
    void SetWaitCursor(bool bWait) override;
    void OfferCancel(bool bOffered) override;
    bool CancelRequested() override;
    void UpdateAllViews(CPressyardDoc* pDocument) override;
    void ClearInforTablePane() override;
    void ResetProductStructureView(CPressyardDoc* pDocument) override;
    void UpdateProductStructureView(CPressyardDoc* pDocument) override;
    void AddToRecentFiles(const QString& strPath) override;
    void TitleChanged(CPressyardDoc* pDocument) override;
    void ModifiedChanged(CPressyardDoc* pDocument) override;
    bool InvoiceIdentitiesInBackground() override;
    bool IsIntakeUnderWay() override;
    void InvoiceIdentitiesArrived(CPressyardDoc* pDocument) override;
    // The arrived identities applied, and again a little later while the views wait for background work
    // to end. User-interface thread.
    static void ApplyArrivedIdentities(const std::weak_ptr<CPressyardTaskDocument*>& alive);

    // The report of the frame's call in progress, for the length of the call.
    class ReportScope
    {
    public:
        ReportScope(CPressyardTaskDocument& owner, CReport& report)
            : m_owner(owner), m_pSaved(owner.m_pReport)
        {
            owner.m_pReport = &report;
        }
        ~ReportScope() { m_owner.m_pReport = m_pSaved; }
        ReportScope(const ReportScope&) = delete;
        ReportScope& operator=(const ReportScope&) = delete;

    private:
        CPressyardTaskDocument& m_owner;
        CReport* m_pSaved;
    };

    // Outlive the document, whose background reads tell of their results until it is gone: the posts
    // reach this object only while it lives.
    std::shared_ptr<CPressyardTaskDocument*> m_pAlive;
    std::atomic<bool> m_bIdentitiesPosted{false};
    bool m_bViewsRetry = false;
    // A refill in steps going on, and one asked for meanwhile.
    bool m_bTreeStepping = false;
    bool m_bTreeStepsAgain = false;
    CKestrinProgressMeter m_meter;
    CPressyardDoc m_doc;
    CReport* m_pReport = nullptr;
    int m_nUntitled = 0;
};
