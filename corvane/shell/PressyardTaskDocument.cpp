/*
 * Stands between the frame and CPressyardDoc: the frame's calls go down to m_doc, and m_doc's
 * questions and notices come back up through the CPressyardDocHost overrides. Most overrides pass
 * on to one set of callbacks shared by all tasks, with a fallback where a callback is not set.
 * Frame calls that can produce records run inside a ReportScope, which sends those records to the
 * caller's report; outside such a call they go to the report callback. Work continued on a later
 * turn of the event loop carries a weak pointer to m_pAlive and locks it again before touching the
 * task.
 */
#include "corvane/shell/PressyardTaskDocument.h"

#include "corvane/printing/ViewRenderer.h"
#include "corvane/shell/AppMessage.h"
#include "corvane/shell/DrawingPropertyTarget.h"
#include "corvane/shell/TaskTreeLink.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace
{
// Counts the new tasks of this run. It is raised before use, so the first is Task1, and it never
// goes down, so a number is not given twice.
int g_nUntitled = 0;

// The one callback set of all tasks. As a function-local static it is built on first use, so it
// does not depend on the order in which other globals are initialized.
CPressyardTaskDocument::Dialogs& TaskDialogs()
{
    static CPressyardTaskDocument::Dialogs s_dialogs;
    return s_dialogs;
}

// An empty resource text counts as missing and gives way to the default. Placeholders such as %s
// are left in the result for the caller to replace.
QString CodeText(int nCode, const char16_t* lpszDefault)
{
    const QString strText =
        CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(nCode), QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(lpszDefault) : strText;
}
} // namespace

// m_pAlive owns only a small cell holding this pointer, not the task. When the task is destroyed
// the cell goes with it, and weak pointers held by waiting messages and timers no longer lock.
CPressyardTaskDocument::CPressyardTaskDocument()
    : m_pAlive(std::make_shared<CPressyardTaskDocument*>(this)), m_doc(this)
{
}

bool CPressyardTaskDocument::InvoiceIdentitiesInBackground()
{
    // The results come back through the main window's messages; without one they are read at once.
    return CAppMessenger::MainWindow() != nullptr;
}

bool CPressyardTaskDocument::IsIntakeUnderWay()
{
    const Dialogs& dialogs = TaskDialogs();
    return dialogs.m_fnIsIntakeUnderWay && dialogs.m_fnIsIntakeUnderWay();
}

// The exchange tests and sets the flag in one step, so two results arriving together from
// different threads cannot both post a message.
void CPressyardTaskDocument::InvoiceIdentitiesArrived(CPressyardDoc* /*pDocument*/)
{
    // One message waits at a time: it takes every result that has arrived by then.
    if (m_bIdentitiesPosted.exchange(true))
        return;
    // The message carries the task as long as it lives; the window's handler applies what arrived.
    auto* pAlive = new std::weak_ptr<CPressyardTaskDocument*>(m_pAlive);
    // The weak pointer lives on the heap while the message is under way. The cleanup function
    // given to Post deletes it, so the message handler must only read it.
    CAppMessenger::Post(UM_INVOICE_IDENTITIES, 0, pAlive, [pAlive] { delete pAlive; });
}

// lParam must be the pointer type that InvoiceIdentitiesArrived posts, because the cast cannot
// check it. A null one is ignored.
void CPressyardTaskDocument::OnIdentitiesMessage(void* lParam)
{
    if (lParam)
        ApplyArrivedIdentities(*static_cast<const std::weak_ptr<CPressyardTaskDocument*>*>(lParam));
}

void CPressyardTaskDocument::ApplyArrivedIdentities(const std::weak_ptr<CPressyardTaskDocument*>& alive)
{
    const std::shared_ptr<CPressyardTaskDocument*> pAlive = alive.lock();
    if (!pAlive)
        return;
    CPressyardTaskDocument& task = **pAlive;
    // Cleared before the results are applied: one that arrives during the work then posts a new
    // message. Cleared afterwards, that result's post would be swallowed and it would wait for the
    // next one.
    task.m_bIdentitiesPosted = false;
    task.m_doc.ApplyArrivedInvoiceIdentities();
    // One later look at a time, however many messages came meanwhile.
    if (task.m_doc.InvoiceIdentityViewsStale() && !task.m_bViewsRetry)
    {
        // Set until the timer fires. The timer clears it before calling this method again, so
        // views that are still stale can arm the next look 250 ms later.
        task.m_bViewsRetry = true;
        QTimer::singleShot(250, CAppMessenger::MainWindow(),
                           [alive]
                           {
                               if (const std::shared_ptr<CPressyardTaskDocument*> pTask = alive.lock())
                                   (*pTask)->m_bViewsRetry = false;
                               ApplyArrivedIdentities(alive);
                           });
    }
}

// Inside a frame call the records are appended one by one, keeping those the caller's report
// already has. Outside one the whole report goes to the callback, and without a callback it is
// dropped.
void CPressyardTaskDocument::ShowReport(const CReport& report)
{
    if (!m_pReport)
    {
        if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnShowReport)
            dialogs.m_fnShowReport(report);
        return;
    }
    for (unsigned i = 0; i < report.nRecords(); ++i)
        m_pReport->addRecord(report.recordCode(i), report.recordDesc(i), report.recordUserMessage1(i),
                             report.recordUserMessage2(i));
}

void CPressyardTaskDocument::ShowPropertySummary(const DrawingPropertySummary* pSummary)
{
    if (CDrawingPropertyDisplay* pDisplay = CDrawingPropertyDisplay::Current())
        pDisplay->ShowDrawingWindows(pSummary);
}

// Takes the same two routes as ShowReport for a single line; outside a frame call it is wrapped in
// a report of its own.
void CPressyardTaskDocument::OutputMessage(const QString& strText, int nCode)
{
    if (m_pReport)
        m_pReport->addRecord(nCode, strText);
    else if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnShowReport)
    {
        CReport report;
        report.addRecord(nCode, strText);
        dialogs.m_fnShowReport(report);
    }
}

CPressyardTaskDocument::~CPressyardTaskDocument()
{
    // The destructor's body runs before the members are destroyed, so the tree is told while m_doc
    // is still whole.
    if (CTaskTreeLink* pTree = TheTaskTree())
        pTree->DocumentClosed(&m_doc);
}

namespace
{
// The depth of nested holds, shared by all tasks; above zero no fill starts and a stepped one does
// not go on.
int g_nTreeFillHolds = 0;
}

void CPressyardTaskDocument::HoldTaskTreeFills(bool bHold)
{
    // Two holds and one release leave 1, so fills stay held. A release without a hold stays at 0
    // and does not cancel a later hold.
    g_nTreeFillHolds = std::max(0, g_nTreeFillHolds + (bHold ? 1 : -1));
}

void CPressyardTaskDocument::FillTaskTree(CPressyardDoc* pDocument, int bForce)
{
    // A request dropped here is not remembered; nothing replays it when the hold ends.
    if (g_nTreeFillHolds > 0)
        return;
    if (CTaskTreeLink* pTree = TheTaskTree())
        pTree->FillTree(pDocument, bForce);
}

void CPressyardTaskDocument::RefillTaskTreeInSteps(CPressyardDoc* /*pDocument*/)
{
    if (g_nTreeFillHolds > 0 || !TheTaskTree())
        return;
    if (m_bTreeStepping)
    {
        // Requests during a running fill are merged: five of them set the same flag and cause one
        // further pass, not five.
        m_bTreeStepsAgain = true;
        return;
    }
    // Set before the first step, which runs within this call, so that a request made during that
    // step is noted instead of starting a second chain of timers.
    m_bTreeStepping = true;
    StepTaskTreeFill(m_pAlive);
}

// One turn of the stepped fill. It either schedules the next turn and leaves m_bTreeStepping set,
// or ends the chain and clears both flags. Each turn locks the task and looks up the tree anew,
// since either may have gone in between.
void CPressyardTaskDocument::StepTaskTreeFill(const std::weak_ptr<CPressyardTaskDocument*>& alive)
{
    const std::shared_ptr<CPressyardTaskDocument*> pAlive = alive.lock();
    if (!pAlive)
        return;
    CPressyardTaskDocument& task = **pAlive;
    CTaskTreeLink* pTree = TheTaskTree();
    // A few milliseconds a turn: a large task's tree is no long turn of the window.
    constexpr int kStepMilliseconds = 8;
    if (pTree && g_nTreeFillHolds == 0 && pTree->FillTreeInSteps(&task.m_doc, kStepMilliseconds) != 0)
    {
        // A timer of zero returns to the event loop first, so input and painting get their turn
        // between steps.
        QTimer::singleShot(0, CAppMessenger::MainWindow(), [alive] { StepTaskTreeFill(alive); });
        return;
    }
    // The flag is cleared as it is read, so a request that comes during the repeated pass is
    // recorded again and earns another one.
    if (pTree && g_nTreeFillHolds == 0 && std::exchange(task.m_bTreeStepsAgain, false))
    {
        QTimer::singleShot(0, CAppMessenger::MainWindow(), [alive] { StepTaskTreeFill(alive); });
        return;
    }
    // Reached when the tree is complete, when there is no tree, or when a hold began in mid-fill.
    // In the last case the pending repeat is dropped too, since the holder refills the tree.
    task.m_bTreeStepping = false;
    task.m_bTreeStepsAgain = false;
}

bool CPressyardTaskDocument::OnNewDocument(CReport& report)
{
    // The scope puts back the previous report on every way out, the early return included. A call
    // nested in another thus reports to its own caller, and the outer one then goes on with its
    // own report.
    ReportScope scope(*this, report);
    // A new task the user cancels takes no number.
    if (!m_doc.OnNewDocument())
        return false;
    m_nUntitled = ++g_nUntitled;
    // The task's name from the start: output files, job titles and exported tables are named by it.
    m_doc.SetTitle(QStringLiteral("Task%1").arg(m_nUntitled));
    return true;
}

// The file is checked before m_doc is touched, so a missing path leaves the current document as it
// was. The record carries the path twice: within the text and as the first user message.
bool CPressyardTaskDocument::OnOpenDocument(const QString& strPath, CReport& report)
{
    ReportScope scope(*this, report);
    const QFileInfo info(strPath);
    if (!info.isFile())
    {
        report.addRecord(
            QvCode::FileNotExist,
            CodeText(QvCode::FileNotExist, u"%s文件未找到").replace(QLatin1String("%s"), strPath), strPath);
        return false;
    }
    // A damaged task file leaves the document an empty task without a path: the frame makes its own new
    // task then, after telling the user why.
    return m_doc.OnOpenDocument(info.absoluteFilePath()) && !m_doc.GetPathName().isEmpty();
}

bool CPressyardTaskDocument::OnSaveDocument(const QString& strPath, CReport& report)
{
    ReportScope scope(*this, report);
    return m_doc.SaveDocument(QFileInfo(strPath).absoluteFilePath());
}

// The document's own title wins. The fallback uses m_nUntitled, which stays 0 until OnNewDocument
// succeeds.
QString CPressyardTaskDocument::GetTitle() const
{
    if (!m_doc.GetTitle().isEmpty())
        return m_doc.GetTitle();
    return QStringLiteral("Task%1").arg(m_nUntitled);
}

int CPressyardTaskDocument::AddFiles(const QStringList& paths, CReport& report)
{
    ReportScope scope(*this, report);
    return m_doc.AddFiles(paths);
}

void CPressyardTaskDocument::AddInvoices(CReport& report)
{
    ReportScope scope(*this, report);
    m_doc.OnAddInvoices();
}

// Replaces the whole set, for all tasks at once. A callback left empty in the new set returns to
// its fallback even if the old set had it.
void CPressyardTaskDocument::SetDialogs(Dialogs dialogs)
{
    TaskDialogs() = std::move(dialogs);
}

bool CPressyardTaskDocument::RunPageSettings()
{
    const Dialogs& dialogs = TaskDialogs();
    return !dialogs.m_fnPageSettings || dialogs.m_fnPageSettings();
}

bool CPressyardTaskDocument::EnsureBackgroundIdle()
{
    const Dialogs& dialogs = TaskDialogs();
    // The yes-or-no guards answer true without a callback, so a task without a frame is not
    // blocked waiting for one.
    return !dialogs.m_fnEnsureBackgroundIdle || dialogs.m_fnEnsureBackgroundIdle();
}

bool CPressyardTaskDocument::IsViewFree()
{
    const Dialogs& dialogs = TaskDialogs();
    // Falls back in two stages: without its own callback the view is free when the background is
    // idle, and without that callback too it counts as free.
    return dialogs.m_fnIsViewFree ? dialogs.m_fnIsViewFree() : IsBackgroundIdle();
}

bool CPressyardTaskDocument::IsBackgroundIdle()
{
    const Dialogs& dialogs = TaskDialogs();
    return !dialogs.m_fnIsBackgroundIdle || dialogs.m_fnIsBackgroundIdle();
}

int CPressyardTaskDocument::QueueFile(const QString& strPath, const QString& strHash, int nFlags,
                                      const std::shared_ptr<CPdfSource>& source)
{
    const Dialogs& dialogs = TaskDialogs();
    return dialogs.m_fnQueueFile ? dialogs.m_fnQueueFile(this, strPath, strHash, nFlags, source) : 0;
}

bool CPressyardTaskDocument::QueuesFiles()
{
    // std::function converts to bool only explicitly, so the return needs the cast.
    return static_cast<bool>(TaskDialogs().m_fnQueueFile);
}

void CPressyardTaskDocument::IntakeQueued(const LoadSummary& summary)
{
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnIntakeQueued)
        dialogs.m_fnIntakeQueued(this, summary);
}

// The qualified call in the else branch runs the base class's own version; unqualified, it would
// call this override again without end.
void CPressyardTaskDocument::FeedIntake(const std::function<bool()>& fnStep,
                                        const std::function<void()>& fnDone)
{
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnFeedIntake)
        dialogs.m_fnFeedIntake(this, fnStep, fnDone);
    else
        CPressyardDocHost::FeedIntake(fnStep, fnDone);
}

int CPressyardTaskDocument::AskInvoiceFiles(const QString& strFilter, const QString& strInitialFolder,
                                            QStringList& paths)
{
    const Dialogs& dialogs = TaskDialogs();
    // Without a dialog the answer is 0, the same as a cancelled one, and paths stays untouched.
    return dialogs.m_fnInvoiceFiles ? dialogs.m_fnInvoiceFiles(strFilter, strInitialFolder, paths) : 0;
}

int CPressyardTaskDocument::AddFile(const QString& strPath, CReport& report)
{
    ReportScope scope(*this, report);
    // Looked up before the add, since afterwards the file just added could be found as its own
    // duplicate.
    const bool bDuplicate = m_doc.FindDrawingDocByFileName(strPath) >= 0;
    // Added, or queued to be added when it has been read.
    const int nResult = m_doc.AddFile(strPath);
    // A duplicate gives -1 whatever AddFile returned. Otherwise 1 and 2 both become 1, and any
    // other result becomes 0.
    return bDuplicate ? -1 : nResult == 2 || nResult == 1 ? 1 : 0;
}

// Takes a document that has already been read. One that fails the identity check is dropped
// through m_doc and must not be used afterwards; an accepted one gets its hash first, so that it
// is already set when the document joins the task.
void CPressyardTaskDocument::AddLoadedDrawingDoc(CDrawingDoc* pDocument, const QString& strHash)
{
    if (!pDocument)
        return;
    if (!m_doc.CheckInvoiceIdentity(*pDocument))
    {
        m_doc.DropDrawingDoc(pDocument);
        return;
    }
    pDocument->SetHashValue(strHash);
    m_doc.AddDrawingDoc(pDocument);
}

int CPressyardTaskDocument::DocumentCount() const
{
    return static_cast<int>(m_doc.Project().DrawingDocList.size());
}

int CPressyardTaskDocument::WindowCount() const
{
    return static_cast<int>(m_doc.Project().DrawingWindowList.size());
}

std::unique_ptr<CTaskDocument> CreateTaskDocument()
{
    return std::make_unique<CPressyardTaskDocument>();
}

void CPressyardTaskDocument::StopRenderer()
{
    CViewRenderer::Stop();
}

void CPressyardTaskDocument::CancelBackgroundLoading(bool bWait)
{
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnCancelLoading)
        dialogs.m_fnCancelLoading(this, bWait);
}

void CPressyardTaskDocument::OnFileSave(CReport& report)
{
    ReportScope scope(*this, report);
    m_doc.OnFileSave();
}

void CPressyardTaskDocument::OnFileSaveAs(CReport& report)
{
    ReportScope scope(*this, report);
    m_doc.OnFileSaveAs();
}

void CPressyardTaskDocument::AddFolder(CReport& report)
{
    ReportScope scope(*this, report);
    m_doc.OnAddFolder();
}

// Without a save dialog the answer is false, as if the user had cancelled, and strPath is not
// written.
bool CPressyardTaskDocument::AskSaveTaskPath(const QString& strProposedName, bool bSaveAs, QString& strPath)
{
    const Dialogs& dialogs = TaskDialogs();
    // A task never saved proposes the name it is shown by.
    return dialogs.m_fnAskSavePath &&
           dialogs.m_fnAskSavePath(strProposedName.isEmpty() ? GetTitle() : strProposedName, bSaveAs,
                                   strPath);
}

bool CPressyardTaskDocument::AskFolderFiles(QStringList& paths)
{
    const Dialogs& dialogs = TaskDialogs();
    return dialogs.m_fnAskFolderFiles && dialogs.m_fnAskFolderFiles(paths);
}

void CPressyardTaskDocument::ShowMessage(const QString& strText)
{
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnShowMessage)
        dialogs.m_fnShowMessage(strText);
}

void CPressyardTaskDocument::SetWaitCursor(bool bWait)
{
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnSetWaitCursor)
        dialogs.m_fnSetWaitCursor(bWait);
}

void CPressyardTaskDocument::OfferCancel(bool bOffered)
{
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnOfferCancel)
        dialogs.m_fnOfferCancel(bOffered);
}

bool CPressyardTaskDocument::CancelRequested()
{
    const Dialogs& dialogs = TaskDialogs();
    // Without the callback this is never true, so the operation that asks runs to its end.
    return dialogs.m_fnCancelRequested && dialogs.m_fnCancelRequested();
}

void CPressyardTaskDocument::UpdateAllViews(CPressyardDoc* pDocument)
{
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnViewsChanged)
        dialogs.m_fnViewsChanged(pDocument, Dialogs::eViewsUpdate);
}

void CPressyardTaskDocument::ResetProductStructureView(CPressyardDoc* pDocument)
{
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnViewsChanged)
        dialogs.m_fnViewsChanged(pDocument, Dialogs::eStructureReset);
}

void CPressyardTaskDocument::UpdateProductStructureView(CPressyardDoc* pDocument)
{
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnViewsChanged)
        dialogs.m_fnViewsChanged(pDocument, Dialogs::eStructureUpdate);
}

void CPressyardTaskDocument::ClearInforTablePane()
{
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnClearInforTablePane)
        dialogs.m_fnClearInforTablePane();
}

void CPressyardTaskDocument::AddToRecentFiles(const QString& strPath)
{
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnAddToRecentFiles)
        dialogs.m_fnAddToRecentFiles(strPath);
}

void CPressyardTaskDocument::TitleChanged(CPressyardDoc*)
{
    // Title and modified changes share one callback that gets only the task, so the receiver has
    // to read the title and the flag from it again.
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnTaskChanged)
        dialogs.m_fnTaskChanged(this);
}

void CPressyardTaskDocument::ModifiedChanged(CPressyardDoc*)
{
    if (const Dialogs& dialogs = TaskDialogs(); dialogs.m_fnTaskChanged)
        dialogs.m_fnTaskChanged(this);
}
