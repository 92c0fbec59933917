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
#include <QMessageBox>

CSheafrunExportLink::CSheafrunExportLink(CSheafrunView& view) : m_view(view) {}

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
    if (!WaitForInvoiceIdentities())
    {
        m_session.Reset();
        return;
    }
    m_session.Begin();
}

bool CSheafrunExportLink::WaitForInvoiceIdentities()
{
    CPressyardDoc* pDocument = m_view.GetDocument();
    if (!pDocument)
        return true;
    pDocument->ApplyArrivedInvoiceIdentities();
    if (pDocument->PendingInvoiceIdentities() == 0)
        return true;
    // Output waits for the identities still being read, so that every duplicate is warned (or left out)
    // before its invoice is printed.
    ClearUserAbort();
    const bool bProgress = EnsureExportProgress();
    if (bProgress)
        ShowExportProgress(LoadResString(IDS_IDENTITIES_WAIT_TITLE));
    const bool bRead = pDocument->WaitForInvoiceIdentities(
        [&](int nDone, int nTotal)
        {
            if (bProgress)
            {
                SetExportProgressRange(nTotal);
                SetExportProgressWaiting(LoadResString(IDS_IDENTITIES_WAITING).arg(nDone).arg(nTotal));
            }
            return AbortProc() != 0;
        });
    if (bProgress)
        HideExportProgress();
    if (!bRead)
    {
        ClearUserAbort();
        OutputLine(LoadResString(IDS_IDENTITIES_WAIT_CANCELLED));
    }
    return bRead;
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
    // Said in the output pane and in a box, whenever the desktop gives up; the box waits beside the window,
    // as the output it follows has ended.
    OpenFolderOnDesktop(strFolder, &m_view,
                        [this](const QString& strWhyNot)
                        {
                            OutputLine(strWhyNot);
                            auto* pBox = new QMessageBox(QMessageBox::Information, QString(), strWhyNot,
                                                         QMessageBox::Ok, m_view.window());
                            pBox->setObjectName(QStringLiteral("FolderNotOpened"));
                            pBox->setAttribute(Qt::WA_DeleteOnClose);
                            pBox->setModal(false);
                            pBox->show();
                        });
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
