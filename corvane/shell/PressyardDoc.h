#pragma once

#include "corvane/shell/PressyardProject.h"
#include "morrowfen/invoice/InvoiceIdentity.h"
#include "morrowfen/objectmodel/Report.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>

class CAppPrinter;
class CBOMTable;
class CBomDefine;
class CInforKestrinConfig;
class CDrawingDoc;
class CDrawingWindow;
class CFileAcceptHelper;
class CHostAppProgressMeter;
class CIntakeReadAhead;
class CInvoiceIdentityReads;
class CPdfSource;
class CPressyardDoc;
class CSettingConfig;

// What the selected drawing windows share, for the drawing property grid. A value that differs between
// the windows has its flag bit clear and, for numbers, -1.
struct DrawingPropertySummary
{
    enum
    {
        eSameFileName = 0x1,
        eSameOriginalSheet = 0x2,
        eSameFrameWidth = 0x4,
        eSameFrameHeight = 0x8,
        eSameScaleNumerator = 0x10,
        eSameScaleDenominator = 0x20,
        eSameOutputSheet = 0x40,
        eSameOutputScale = 0x80,
        eSameInvoice = 0x100,
    };
    int m_nFlags = 0;
    QString m_strFileName;
    QString m_strOriginalSheet;
    double m_dFrameWidth = -1;
    double m_dFrameHeight = -1;
    double m_dScaleNumerator = -1;
    double m_dScaleDenominator = -1;
    QString m_strOutputSheet;
    double m_dOutputScale = -1.0;
    // The identity of the invoice the windows show (unknown where not read).
    DwInvoiceIdentity m_invoice;
};

// The counts behind the load summary printed after an intake.
struct LoadSummary
{
    CPressyardDoc* m_pDocument = nullptr;
    int m_nFilesHanded = 0;
    int m_nDocumentsBefore = 0;
    int m_nWindowsBefore = 0;
};

// The batch print view as the task document uses it. The view holds the arranged drawing windows and the
// selection; until the view is built, a document without one keeps its windows in the project's lists.
class CSheafrunViewLink
{
public:
    virtual ~CSheafrunViewLink() = default;
    // The arranged windows, saved with the task.
    virtual std::list<CInforDbObjectID>& ArrangedWindows() = 0;
    // 0 when the window could not be taken.
    virtual int AddDrawingWindow(CDrawingWindow* pWindow, int nFlags, CKestrinContex* pContext) = 0;
    // Negative on failure.
    virtual int RemoveWindowsOfDocument(CDrawingDoc* pDocument) = 0;
    virtual int RemoveWindowsOfViewPort(CDrawingWindow* pWindow, int bFinal) = 0;
    virtual void Arrange(CReport* pReport) = 0;
    virtual int FindDrawingWindow(CDrawingWindow* pWindow) = 0;
    virtual int IsViewPortInView(CDrawingWindow* pWindow) = 0;
    virtual void CollectWindowsOfViewPort(CDrawingWindow* pWindow, std::list<CInforDbObjectID>& out) = 0;
    virtual int IsWindowSelected(CInforObject* pWindow) = 0;
    virtual void SelectDrawingWindow(CDrawingWindow* pWindow, int nFlags, int bSingle) = 0;
    virtual void DeselectDrawingWindow(CDrawingWindow* pWindow, int bSingle) = 0;
    virtual std::list<CInforDbObjectID> Selection() = 0;
    virtual void Invalidate() = 0;
    virtual void QueueOutputKind(int nKind) = 0;
    // Posts the view's export start message to itself.
    virtual void PostExportStart() = 0;
    // Posts the re-arrange command to itself.
    virtual void PostReArrange() = 0;
};

// What the task document needs of the main frame and the user: output lines, the busy guard, background
// work, progress, and the questions it asks. The defaults answer as a frame without panes would and
// decline every question, so a document works without a frame (tests, tools).
class CPressyardDocHost
{
public:
    virtual ~CPressyardDocHost() = default;

    // One output line per record, as the output pane shows them.
    virtual void ShowReport(const CReport& report);
    // One line of the output pane: kind 0 plain, 1 error, 2 warning.
    virtual void AddOutputLine(const QString& /*strLine*/, int /*nKind*/) {}
    // One line: a negative code shows the text alone, 0 to 23 "E%d:" and 24 on "W%d:" before it.
    virtual void OutputMessage(const QString& strText, int nCode);
    // The busy guard: false (after reporting code 45) while background work does not end.
    virtual bool EnsureBackgroundIdle() { return true; }
    // Whether background work is idle now, without waiting or telling anyone: the views ask it before
    // they draw or scroll.
    virtual bool IsBackgroundIdle() { return true; }
    // Whether the batch print view may draw, scroll and zoom now without waiting: files being read in the
    // background only add to the task, so the sheets arranged so far may be shown and moved meanwhile;
    // other background work has the view wait. Without a distinction, when the background is idle.
    virtual bool IsViewFree() { return IsBackgroundIdle(); }
    virtual void CancelBackgroundLoading(bool /*bWait*/) {}
    // Hands one file to the background loading scheduler: 1 queued, -1 when the task cannot be made, 0
    // when files are read at once (no scheduler takes them). The file's source goes along when the intake
    // read it ahead (null otherwise), so that it is not read again.
    virtual int QueueFile(const QString& /*strPath*/, const QString& /*strHash*/, int /*nFlags*/,
                          const std::shared_ptr<CPdfSource>& /*source*/)
    {
        return 0;
    }
    // Whether QueueFile may take files at all: the files of a host that queues them are read by its
    // workers, not ahead of the queueing.
    virtual bool QueuesFiles() { return false; }
    // Each file of an intake as its turn comes, before anything is said about it: what the intake reports
    // until the next call is about this file.
    virtual void IntakeFileBegins(const QString& /*strPath*/) {}
    // The files of an intake went to the scheduler: its end arranges the task and prints this summary.
    virtual void IntakeQueued(const LoadSummary& /*summary*/) {}
    // Whether an intake that reads its files at once stops before its next file (the program is asked to
    // end): the files read so far stay in the task, and the intake ends as usual.
    virtual bool IntakeStopped() { return false; }
    // Runs the queueing of an intake: fnStep hands the next file on and returns whether any is left, fnDone
    // ends the queueing. A host with an event loop spreads the steps over its turns and stops them when the
    // loading is cancelled (fnDone still runs); the default takes every step at once.
    virtual void FeedIntake(const std::function<bool()>& fnStep, const std::function<void()>& fnDone)
    {
        while (fnStep())
        {
        }
        fnDone();
    }
    virtual void StopRenderer() {}
    virtual CHostAppProgressMeter* ProgressMeter() { return nullptr; }
    // Writing and reading the task file may be cancelled by the user: the host offers the cancel while
    // one runs, and is asked between its objects whether the user took it (letting the user's input in).
    virtual void OfferCancel(bool /*bOffered*/) {}
    virtual bool CancelRequested() { return false; }
    // Measures the task's printers; the default uses one application printer.
    virtual int CheckPrinters(CPressyardProject& project);

    // The layout-and-print settings of a new task: false cancels the new task.
    virtual bool RunPageSettings() { return true; }
    // A save path for the task; false when the user cancelled.
    virtual bool AskSaveTaskPath(const QString& /*strProposedName*/, bool /*bSaveAs*/, QString& /*strPath*/)
    {
        return false;
    }
    // The invoice files chosen in the add-invoices dialog, in the dialog's order: 1 OK, 0 cancelled, -1 too
    // many files for one choice.
    virtual int AskInvoiceFiles(const QString& /*strFilter*/, const QString& /*strInitialFolder*/,
                                QStringList& /*paths*/)
    {
        return 0;
    }
    // The files of the add-folder browse dialog, in order; false when cancelled.
    virtual bool AskFolderFiles(QStringList& /*paths*/) { return false; }
    virtual void ShowMessage(const QString& /*strText*/) {}
    virtual void SetWaitCursor(bool /*bWait*/) {}

    virtual void FillTaskTree(CPressyardDoc* /*pDocument*/, int /*bForce*/) {}
    virtual void UpdateAllViews(CPressyardDoc* /*pDocument*/) {}
    virtual void ShowPropertySummary(const DrawingPropertySummary* /*pSummary*/) {}
    virtual void ClearInforTablePane() {}
    virtual void ResetProductStructureView(CPressyardDoc* /*pDocument*/) {}
    virtual void UpdateProductStructureView(CPressyardDoc* /*pDocument*/) {}
    virtual void AddToRecentFiles(const QString& /*strPath*/) {}
    // A tab for a bill-of-materials table of an opened task.
    virtual void AddBomView(CPressyardDoc* /*pDocument*/, CBOMTable* /*pTable*/, CBomDefine* /*pDefine*/) {}
    // Whether the identities of the invoices taken in are read in the background: the intake then adds
    // the invoices at once and InvoiceIdentitiesArrived tells, on a thread of the reads, that results wait;
    // the host has CPressyardDoc::ApplyArrivedInvoiceIdentities run on the document's thread. Otherwise
    // every identity is read before its file is added, as a host without an event loop needs.
    virtual bool InvoiceIdentitiesInBackground() { return false; }
    // Whether an intake of the host is still going on, its end's steps (arrangement, views, task tree,
    // summary) included: identities applied meanwhile are shown by that end.
    virtual bool IsIntakeUnderWay() { return false; }
    virtual void InvoiceIdentitiesArrived(CPressyardDoc* /*pDocument*/) {}
    virtual void TitleChanged(CPressyardDoc* /*pDocument*/) {}
    virtual void ModifiedChanged(CPressyardDoc* /*pDocument*/) {}

    // The host that does nothing.
    static CPressyardDocHost& Null();
};

// A report whose Flush shows its records through the document's host and empties it.
class CDocReport : public CReport
{
public:
    explicit CDocReport(CPressyardDocHost& host) : m_host(host) {}
    void Flush() override;

private:
    CPressyardDocHost& m_host;
};

// One open task: its project, its path, title and modified flag, and the commands that create, open, save,
// fill and change it. Widget-free; the frame attaches itself through the host and the batch print view
// through its link. User-interface thread only.
class CPressyardDoc : public CPressyardProjectOwner
{
public:
    enum
    {
        kRemoveFailed = 0x8000,
        kRemoveRearrange = 1,
        kRemoveRebuild = 2,
    };
    // The change mask of applying settings.
    enum
    {
        eChangedPrint = 0x1,
        eChangedInforKestrin = 0x2,
        eChangedBom = 0x4,
        eChangedForms = 0x8,
        eChangedProportions = 0x10,
        eChangedPapers = 0x20,
        eChangedPdfConvert = 0x40,
        eChangedPdfSettings = 0x100,
    };
    static constexpr int kExportStartMessage = 0x9FC8;
    static constexpr int kRearrangeCommand = 33079;

    explicit CPressyardDoc(CPressyardDocHost* pHost = nullptr);
    ~CPressyardDoc() override;
    CPressyardDoc(const CPressyardDoc&) = delete;
    CPressyardDoc& operator=(const CPressyardDoc&) = delete;

    CPressyardProject& Project() { return *m_pProject; }
    CPressyardDocHost& Host() { return *m_pHost; }
    void SetHost(CPressyardDocHost* pHost) { m_pHost = pHost ? pHost : &CPressyardDocHost::Null(); }
    CSheafrunViewLink* GetSheafrunView() { return m_pView; }
    // A view attached after a task file was read takes the arranged windows the file named.
    void SetSheafrunView(CSheafrunViewLink* pView);
    bool HasBrowserView() const { return m_bHasBrowserView; }
    void SetHasBrowserView(bool bHas) { m_bHasBrowserView = bHas; }

    // CPressyardProjectOwner
    void SetModifiedFlag(int bModified) override;
    std::list<CInforDbObjectID>* PrintingWindowList() override;
    QString TaskName() const override { return m_strTitle; }
    int IsModified() const { return m_bModified ? 1 : 0; }

    const QString& GetPathName() const { return m_strPathName; }
    const CPressyardProject& Project() const { return *m_pProject; }
    void SetPathName(const QString& strPath, bool bAddToRecent = true);
    const QString& GetTitle() const { return m_strTitle; }
    // Drops a trailing ".qzt" (any case) from titles longer than the extension.
    void SetTitle(const QString& strTitle);

    // New task: false when the settings step was cancelled.
    bool OnNewDocument();
    // Opens a task file. False, with code 9 in the output, for a name that does not end in ".qzt" or a file
    // that cannot be opened. A damaged task file is reported with its code and leaves a new, empty task
    // that has no path, so that saving it can never overwrite the damaged file. A reading the user
    // cancels opens nothing (false, WasCancelled).
    bool OnOpenDocument(const QString& strPath);
    // Whether the user cancelled the last writing or reading of the task file.
    bool WasCancelled() const { return m_bCancelled; }
    // Stops background work before the task goes.
    void OnCloseDocument();
    // Writes the task file: true when it was written; a failed or cancelled write keeps the old file.
    bool SaveTaskFile(const QString& strPath);
    // Save and save as. A failed write is reported and leaves the task modified and its path unchanged.
    void OnFileSave();
    void OnFileSaveAs();
    bool DoFileSave();
    // Writes the task to a path and takes it as the task's path: false (reported, the task still
    // modified) when the file could not be written.
    bool SaveDocument(const QString& strPath);
    bool CanSave() const { return m_bModified; }
    void OnSortNone() { SetSortMode(0); }
    void OnSortByNameAscending() { SetSortMode(1); }
    void OnSortByNameDescending() { SetSortMode(2); }
    void SetReservedValue(int nValue) { m_nReservedValue = nValue; }
    int QueueOutputKinds(int nFlags);

    // Intake.
    // 0 not added, 2 added.
    int AddFile(const QString& strPath);
    void AddDrawingDoc(CDrawingDoc* pDocument);
    // The duplicate warnings of an invoice read: printed before (named by its first print) or carried by
    // another file of the task. False when the duplicate setting skips invoices printed before: the caller
    // then leaves the document out.
    bool CheckInvoiceIdentity(const CDrawingDoc& document);
    // Identities read in the background: applies those arrived, in the intake's order (the identity, the
    // reader's records, the duplicate warnings; a duplicate that the setting skips is taken out of the
    // task again) and, unless background work is going on, updates the views; how many were applied.
    int ApplyArrivedInvoiceIdentities();
    // Invoices of the task whose identities are still being read.
    int PendingInvoiceIdentities() const;
    // Holds the background reads while an intake adds files (BeginIntake holds them, FinishIntake and a
    // host's own end of an intake release them), so that the intake keeps the machine to itself.
    void HoldInvoiceIdentityReads(bool bHold);
    // Whether applied identities still wait for the views to show them (background work was going on).
    bool InvoiceIdentityViewsStale() const { return m_bIdentityViewsStale; }
    // Waits until every invoice of the task has its identity applied, so that output sees every duplicate:
    // fnTurn (may be empty) is called every few tens of milliseconds with the identities read and the
    // number waited for, and a false answer stops the wait. False when stopped.
    bool WaitForInvoiceIdentities(const std::function<bool(int, int)>& fnTurn = {});
    // Takes a document read, its pages included, out of the project again, without changing the task.
    void DropDrawingDoc(CDrawingDoc* pDocument);
    void AddDrawingWindowFromDrawingDoc(CDrawingDoc* pDocument);
    int FindDrawingDocByFileName(const QString& strPath);
    int RemoveFile(const QString& strPath);
    int RemoveDrawingDocument(CDrawingDoc* pDocument, int* pWindowsRemoved, int bDestroy);
    void CollectWindowsOfDrawingDoc(CDrawingDoc* pDocument, std::list<CInforDbObjectID>& out, int nSource);
    void OnAddInvoices();
    void OnAddFolder();
    // Adds the paths in order and finishes as the add commands do; the number of paths handed.
    int AddFiles(const QStringList& paths);
    // The add commands' ending: arrangement, views, task tree and the load summary.
    void FinishIntake(const LoadSummary& summary);
    LoadSummary BeginIntake();
    // The two lines of the load summary.
    static QStringList LoadSummaryLines(const LoadSummary& summary, int nDocumentsNow, int nWindowsNow);

    // Settings.
    int ApplyConfigs(CSettingConfig** ppConfigs, int nCount, CKestrinContex* pContext);
    int ApplySettingsSet(const QString& strSetName = QString());
    int CopySettingsToDefaults();

    // Selection and check lists.
    int IsWindowPrinted(CDrawingWindow* pWindow);
    int IsWindowViewPortArranged(CDrawingWindow* pWindow);
    int IsViewPortPrintDisabled(CDrawingWindow* pWindow);
    int GetWindowCheckState(CInforObject* pWindow);
    int AreAllWindowsArranged();
    void CollectArrangedWindowsOfDrawingDocs(const std::list<CInforDbObjectID>& documents,
                                             std::list<CInforDbObjectID>& out);
    void CollectWaitingWindows(std::list<CInforDbObjectID>& out);
    void SelectWindows(const std::list<CInforDbObjectID>& windows);
    void DeselectWindows(const std::list<CInforDbObjectID>& windows);
    void AddCheckedDrawingDocs(const std::list<CInforDbObjectID>& documents, int bReplace);
    void RemoveCheckedDrawingDocs(const std::list<CInforDbObjectID>& documents);
    void AddCheckedProductNodes(const std::list<CInforDbObjectID>& nodes, int bReplace);
    int RemoveDrawingDocs(const std::list<CInforDbObjectID>& documents);
    int RemoveDrawingWindow(CDrawingWindow* pWindow, int bDestroy, CKestrinContex* pContext, int bFinal);
    int RemoveDrawingWindows(const std::list<CInforDbObjectID>& windows, CKestrinContex* pContext);
    int PurgeUnreferencedDrawingDocs();
    // Fills the summary of the selected or checked windows and shows it; false when there is none.
    bool FillPropertySummary(DrawingPropertySummary* pOut = nullptr);
    static int ResetTaskTree(CPressyardDoc* pDocument);

    // The reader of invoice files: the PDF reader unless a test sets another (not owned).
    static void SetPdfReader(CFileAcceptHelper* pReader);

    // The spreadsheet files the table export wrote for this task, for packaging.
    QStringList m_arrExportedTableFiles;

private:
    void SetSortMode(int nMode);
    void SaveTo(const QString& strPath);
    void ResetProject();
    // Extraction again after the table configurations changed in more than their names.
    void ReExtract(CInforKestrinConfig& task, const CInforKestrinConfig& entry, CKestrinContex* pContext);
    // The position index of the documents' file names, brought up to date with DrawingDocList.
    void RefreshNameIndex();

    CPressyardDocHost* m_pHost;
    // Replaced as a whole when a task file fails to load.
    std::unique_ptr<CPressyardProject> m_pProject;
    CSheafrunViewLink* m_pView = nullptr;
    // The arranged windows read while no view was attached, until one is.
    std::list<CInforDbObjectID> m_waitingForView;
    bool m_bHasBrowserView = false;
    int m_nReservedValue = 0;
    // Set also by the background reading's worker threads, as they add to the project.
    std::atomic<bool> m_bModified = false;
    bool m_bCancelled = false;
    QString m_strPathName;
    QString m_strTitle;
    // File name -> first position in DrawingDocList; valid while the list has the remembered size and
    // last id.
    QHash<QString, int> m_nameIndex;
    // The file of the task that carries each invoice key, the first of them; kept with the name index.
    QHash<QString, QString> m_invoiceIndex;
    size_t m_nIndexedCount = 0;
    CInforDbObjectID m_indexedLast;
    // The files of the intake in progress, read ahead of AddFile.
    std::unique_ptr<CIntakeReadAhead> m_pReadAhead;
    // The identities being read in the background, with the document each read is for; gone before the
    // project, which the documents belong to.
    void SubmitIdentityRead(CDrawingDoc* pDocument);
    void CancelIdentityReads();
    std::map<quint64, QvSmartPtr<CDrawingDoc>> m_identityTickets;
    int m_nIdentitiesWaited = 0;
    bool m_bIdentityViewsStale = false;
    bool m_bIdentityReadsHeld = false;
    std::unique_ptr<CInvoiceIdentityReads> m_pIdentityReads;
};
