#include "corvane/views/SheafrunExportLink.h"

#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardDoc.h"
#include "corvane/views/ExportProgressTarget.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "resources/TextIds.h"

#include <QCoreApplication>

namespace
{
// How often a wait for identities looks for results and for the cancel when no message tells it sooner.
constexpr int kIdentityWaitTurnMilliseconds = 40;
} // namespace

CSheafrunExportLink::CSheafrunExportLink(CSheafrunView& view) : m_view(view)
{
    m_identityTimer.setInterval(kIdentityWaitTurnMilliseconds);
    QObject::connect(&m_identityTimer, &QTimer::timeout, [this] { TurnIdentityWait(); });
}

CSheafrunExportLink::~CSheafrunExportLink()
{
    if (!IsWaitingForIdentities())
        return;
    m_identityTimer.stop();
    m_fnAfterIdentities = nullptr;
    CExportSession::CountWaitingRun(false);
    if (CPressyardDoc* pDocument = m_view.GetDocument())
        pDocument->SetInvoiceIdentitiesWatcher({});
}

void CSheafrunExportLink::StartPrint()
{
    m_session.QueueForPrintCommand();
    m_view.PostExportStart();
}

void CSheafrunExportLink::OnExportStart()
{
    const std::list<int> queued = m_view.TakeExportQueue();
    if (!queued.empty())
    {
        // Kinds queued while no run is going start a run of their own.
        if (!m_session.IsRunning())
            m_session.Reset();
        for (int nKind : queued)
            m_session.AddKind(nKind);
    }
    // A run that waits for identities begins with the kinds queued meanwhile.
    if (IsWaitingForIdentities())
        return;
    AfterInvoiceIdentities([this] { m_session.Begin(); }, [this] { m_session.Reset(); });
}

bool CSheafrunExportLink::AfterInvoiceIdentities(std::function<void()> fnThen,
                                                 std::function<void()> fnCancelled)
{
    if (IsWaitingForIdentities())
        return false;
    CPressyardDoc* pDocument = m_view.GetDocument();
    if (pDocument)
    {
        pDocument->HoldInvoiceIdentityReads(false);
        pDocument->ApplyArrivedInvoiceIdentities();
    }
    if (!pDocument || pDocument->PendingInvoiceIdentities() == 0)
    {
        if (fnThen)
            fnThen();
        return true;
    }
    // Output waits for the identities still being read, so that every duplicate is warned (or left out)
    // before its invoice is printed; the window goes on meanwhile, taking no command that output refuses.
    m_fnAfterIdentities = fnThen ? std::move(fnThen) : [] {};
    m_fnIdentitiesCancelled = std::move(fnCancelled);
    CExportSession::CountWaitingRun(true);
    ClearUserAbort();
    m_bIdentityProgress = EnsureExportProgress();
    if (m_bIdentityProgress)
        ShowExportProgress(LoadResString(IDS_IDENTITIES_WAIT_TITLE));
    // A result taken, by the identities' message or anyone else, has the next turn come at once.
    pDocument->SetInvoiceIdentitiesWatcher([this] { m_identityTimer.start(0); });
    TurnIdentityWait();
    return true;
}

void CSheafrunExportLink::TurnIdentityWait()
{
    if (!IsWaitingForIdentities())
        return;
    CPressyardDoc* pDocument = m_view.GetDocument();
    if (!pDocument)
    {
        EndIdentityWait(true);
        return;
    }
    const int nApplied = pDocument->ApplyArrivedInvoiceIdentities();
    // What arrived is taken: the next turn comes with the next message, or to look for the cancel.
    m_identityTimer.start(kIdentityWaitTurnMilliseconds);
    const int nPending = pDocument->PendingInvoiceIdentities();
    if (nPending == 0)
    {
        // The last ones taken are shown before the run begins, in a turn of their own: the run's start is a
        // long turn already.
        if (nApplied > 0)
        {
            m_identityTimer.start(0);
            return;
        }
        EndIdentityWait(true);
        return;
    }
    const CExportProgressTarget* pProgress = m_view.ExportProgressTarget();
    if (pProgress && pProgress->IsAbortRequested())
    {
        EndIdentityWait(false);
        return;
    }
    if (m_bIdentityProgress)
    {
        const int nDone = pDocument->InvoiceIdentitiesApplied();
        SetExportProgressRange(nDone + nPending);
        SetExportProgressWaiting(LoadResString(IDS_IDENTITIES_WAITING).arg(nDone).arg(nDone + nPending));
    }
}

void CSheafrunExportLink::EndIdentityWait(bool bRead)
{
    m_identityTimer.stop();
    if (CPressyardDoc* pDocument = m_view.GetDocument())
        pDocument->SetInvoiceIdentitiesWatcher({});
    const std::function<void()> fnThen = std::move(m_fnAfterIdentities);
    const std::function<void()> fnCancelled = std::move(m_fnIdentitiesCancelled);
    m_fnAfterIdentities = nullptr;
    m_fnIdentitiesCancelled = nullptr;
    if (m_bIdentityProgress)
        HideExportProgress();
    m_bIdentityProgress = false;
    // What follows runs in this same turn: a run's begin counts itself before the event loop could see
    // output ended in between.
    CExportSession::CountWaitingRun(false);
    if (bRead)
    {
        fnThen();
        return;
    }
    ClearUserAbort();
    if (fnCancelled)
        fnCancelled();
    OutputLine(LoadResString(IDS_IDENTITIES_WAIT_CANCELLED));
}

void CSheafrunExportLink::OnExportStepDone()
{
    m_session.StepDone();
}

CPressyardProject* CSheafrunExportLink::GetProject()
{
    return m_view.GetDocument() ? &m_view.GetDocument()->Project() : nullptr;
}

void CSheafrunExportLink::Arrange()
{
    m_view.Arrange(nullptr);
}

bool CSheafrunExportLink::StackOrderDropped()
{
    return m_view.StackOrderDropped();
}

void CSheafrunExportLink::OnFilePrint()
{
    if (!m_view.GetDocument())
        return;
    // Records reach the output pane as the pass flushes them.
    CDocReport report(m_view.GetDocument()->Host());
    CPrintingPass(*this, report).OnFilePrint();
    report.Flush();
}

int CSheafrunExportLink::AbortProc()
{
    QCoreApplication::processEvents();
    if (CExportProgressTarget* pProgress = m_view.ExportProgressTarget();
        pProgress && pProgress->IsAbortRequested())
        m_bUserAbort = true;
    return m_bUserAbort ? 0 : 1;
}

void CSheafrunExportLink::ClearUserAbort()
{
    m_bUserAbort = false;
    if (CExportProgressTarget* pProgress = m_view.ExportProgressTarget())
        pProgress->ClearAbort();
}

bool CSheafrunExportLink::EnsureExportProgress()
{
    CExportProgressTarget* pProgress = m_view.ExportProgressTarget();
    return !pProgress || pProgress->CreateExportProgressDlg();
}

void CSheafrunExportLink::ShowExportProgress(const QString& strTitle)
{
    if (CExportProgressTarget* pProgress = m_view.ExportProgressTarget())
        pProgress->ShowExportProgressDlg(strTitle);
}

void CSheafrunExportLink::SetExportProgressRange(int nRange)
{
    m_view.SetExportProgressRange(nRange);
}

void CSheafrunExportLink::SetExportProgressText(const QString& strFolder, const QString& strFile)
{
    m_view.SetExportProgressText(strFolder, strFile);
}

void CSheafrunExportLink::SetExportProgressOutput(const QString& strOutput)
{
    if (m_view.IsExportProgressPresent())
        m_view.ExportProgressTarget()->SetOutput(strOutput);
}

void CSheafrunExportLink::SetExportProgressWaiting(const QString& strText)
{
    if (m_view.IsExportProgressPresent())
        m_view.ExportProgressTarget()->ShowWaiting(strText);
}

void CSheafrunExportLink::SetExportProgressCaption(const QString& strCaption)
{
    if (m_view.IsExportProgressPresent())
        m_view.ExportProgressTarget()->SetCaption(strCaption);
}

void CSheafrunExportLink::StepExportProgress(const QString& strLabel)
{
    if (m_view.IsExportProgressPresent())
        m_view.ExportProgressTarget()->SetFile(QString(), strLabel);
}

void CSheafrunExportLink::HideExportProgress()
{
    m_view.HideExportProgress();
}

void CSheafrunExportLink::DisableMainWindow()
{
    if (CExportProgressTarget* pProgress = m_view.ExportProgressTarget())
        pProgress->DisableMainWindow();
}

void CSheafrunExportLink::RestoreMainWindow()
{
    if (CExportProgressTarget* pProgress = m_view.ExportProgressTarget())
        pProgress->RestoreMainWindow();
}

COutputJob::WaitAsker CSheafrunExportLink::JobWaitAsker()
{
    // Over several queues nobody need wait for a stopped queue or a held job: the others print its sheets.
    if (!SpreadQueues().isEmpty())
        return CQueueSpread::TakeBackWaitingJobs();
    CExportProgressTarget* pProgress = m_view.ExportProgressTarget();
    if (!pProgress || !pProgress->CanAskJobWaiting())
        return {};
    return [pProgress](const QString& strQuestion, unsigned nTimeoutMs)
    { return pProgress->AskJobWaiting(strQuestion, nTimeoutMs); };
}

void CSheafrunExportLink::ShowMessage(const QString& strText)
{
    // Over several queues a refusal needs nobody: its record is in the output pane, and its sheets go to the
    // other queues, which the pane says too.
    if (!SpreadQueues().isEmpty())
        return;
    if (CExportProgressTarget* pProgress = m_view.ExportProgressTarget())
        pProgress->ShowMessage(strText);
}

bool CSheafrunExportLink::AskShrinkBelowFloor(const QString& strQuestion)
{
    CExportProgressTarget* pProgress = m_view.ExportProgressTarget();
    return !pProgress || pProgress->AskYesNo(strQuestion);
}

bool CSheafrunExportLink::AskPrintOptions(CPrintOptions& options)
{
    CExportProgressTarget* pProgress = m_view.ExportProgressTarget();
    return !pProgress || pProgress->AskPrintOptions(options);
}

QStringList CSheafrunExportLink::SpreadQueues()
{
    CPressyardProject* pProject = GetProject();
    if (pProject == nullptr || pProject->TaskType == QvOutputKind::Pdf)
        return {};
    QvSmartPtr<CPrintSettingConfig> print(pProject->PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
    return print ? CQueueSpread::QueuesOf(*print) : QStringList();
}

void CSheafrunExportLink::SheetsHandedOver(const QString& strFromQueue, const QStringList& toQueues)
{
    OutputLine(LoadResString(IDS_CLI_HANDED_OVER).arg(strFromQueue, toQueues.join(QStringLiteral(", "))));
}

void CSheafrunExportLink::SpreadJobStarts(const QString& strQueue, int nFirstSheet, int nLastSheet)
{
    OutputLine(LoadResString(IDS_SPREAD_QUEUE_RANGE)
                   .arg(strQueue, QString::number(nFirstSheet), QString::number(nLastSheet)));
}

void CSheafrunExportLink::OutputLine(const QString& strText)
{
    if (m_view.GetDocument())
        m_view.GetDocument()->Host().OutputMessage(strText, -1);
}

void CSheafrunExportLink::OpenFolder(const QString& strFolder)
{
    // Said once in the output pane, whenever the desktop gives up: a box after every output would pile up
    // on a desktop that has no program for folders.
    OpenFolderOnDesktop(strFolder, &m_view, [this](const QString& strWhyNot) { OutputLine(strWhyNot); });
}

const CPrintPageList& CSheafrunExportLink::GetPages()
{
    return m_view.Sheets();
}

QString CSheafrunExportLink::GetDocumentTitle()
{
    return m_view.GetDocument() ? m_view.GetDocument()->GetTitle() : QString();
}

bool CSheafrunExportLink::SelectPrinterByName(const QString& strPrinter)
{
    return TheAppPrinter().SelectPrinterByName(strPrinter);
}

bool CSheafrunExportLink::SetDefaultPrinterPaper(int nLength, int nWidth, int nPaperSize, int nOrientation,
                                                 int nQuality)
{
    return TheAppPrinter().SetDefaultPrinterPaper(nLength, nWidth, nPaperSize, nOrientation, nQuality);
}

void CSheafrunExportLink::PostExportStepDone()
{
    QCoreApplication::postEvent(&m_view, new CSheafrunViewEvent(UM_EXPORT_STEP_DONE, 0, 0));
}
