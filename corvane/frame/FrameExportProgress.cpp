#include "corvane/frame/FrameExportProgress.h"

#include "corvane/dialogs/output/PrintOptionsDlg.h"
#include "corvane/dialogs/output/PrinterPaperQuery.h"

#include "corvane/frame/MainFrame.h"
#include "corvane/frame/ProgressDialogs.h"
#include "corvane/frame/WindowDisabler.h"

#include "corvane/shell/LanguageResources.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdint>

CFrameExportProgress::CFrameExportProgress(CMainFrame& frame) : m_frame(frame) {}

CFrameExportProgress::~CFrameExportProgress() = default;

bool CFrameExportProgress::CreateExportProgressDlg()
{
    const bool bMade = m_frame.CreateExportProgressDlg();
    KeepDialogUsable();
    return bMade;
}

bool CFrameExportProgress::ShowExportProgressDlg(const QString& strTitle)
{
    const bool bShown = m_frame.ShowExportProgressDlg(strTitle);
    KeepDialogUsable();
    return bShown;
}

void CFrameExportProgress::DisableMainWindow()
{
    QList<QWidget*> keep;
    if (CExportProgressDlg* pDialog = m_frame.ExportProgressDialog())
        keep << pDialog;
    m_locks.push_back(std::make_unique<CWindowDisabler>(&m_frame, keep));
}

void CFrameExportProgress::RestoreMainWindow()
{
    if (!m_locks.empty())
        m_locks.pop_back();
}

void CFrameExportProgress::KeepDialogUsable()
{
    if (CExportProgressDlg* pDialog = m_frame.ExportProgressDialog(); pDialog && !m_locks.empty())
        m_locks.back()->Keep(pDialog);
}

void CFrameExportProgress::ShowWaiting(const QString& strText)
{
    if (CExportProgressDlg* pDialog = m_frame.ExportProgressDialog())
    {
        pDialog->SetStatusText(strText);
        pDialog->SetRange(0);
    }
}

void CFrameExportProgress::ResetAndHide()
{
    if (CExportProgressDlg* pDialog = m_frame.ExportProgressDialog())
    {
        pDialog->Reset();
        pDialog->hide();
    }
}

void CFrameExportProgress::SetFile(const QString& strFolder, const QString& strName)
{
    if (CExportProgressDlg* pDialog = m_frame.ExportProgressDialog())
    {
        // Painted at the event loop's next turn, which the output gives it at once: many files a second
        // are one paint a turn, not one each.
        pDialog->SetFile(strFolder, strName);
        pDialog->update();
    }
}

void CFrameExportProgress::SetOutput(const QString& strOutput)
{
    if (CExportProgressDlg* pDialog = m_frame.ExportProgressDialog())
        pDialog->FolderLabel()->setText(strOutput);
}

void CFrameExportProgress::SetRange(int nRange)
{
    if (CExportProgressDlg* pDialog = m_frame.ExportProgressDialog())
        pDialog->SetRange(nRange);
}

void CFrameExportProgress::SetCaption(const QString& strCaption)
{
    if (CExportProgressDlg* pDialog = m_frame.ExportProgressDialog())
        pDialog->setWindowTitle(strCaption);
}

bool CFrameExportProgress::IsAbortRequested() const
{
    const CExportProgressDlg* pDialog = m_frame.ExportProgressDialog();
    return pDialog && pDialog->IsAbortRequested();
}

void CFrameExportProgress::ClearAbort()
{
    if (CExportProgressDlg* pDialog = m_frame.ExportProgressDialog())
        pDialog->ClearAbort();
}

int CFrameExportProgress::AskJobWaiting(const QString& strQuestion, unsigned nTimeoutMs)
{
    QMessageBox box(QMessageBox::Question, LoadResString(278), strQuestion, QMessageBox::NoButton, &m_frame);
    box.setObjectName(QString::fromLatin1(kWaitingQuestionName));
    box.setInformativeText(LoadResString(IDS_NO_ANSWER_KEEPS_JOB).arg((nTimeoutMs + 999) / 1000));
    QPushButton* pWait = box.addButton(LoadResString(IDS_KEEP_WAITING), QMessageBox::AcceptRole);
    QPushButton* pCancel = box.addButton(LoadResString(IDS_CANCEL_JOB), QMessageBox::RejectRole);
    box.setDefaultButton(pWait);
    box.setEscapeButton(pWait);
    if (!m_locks.empty())
        m_locks.back()->Keep(&box);
    // Nobody at the machine: the question goes by itself and nothing waits for ever.
    bool bTimedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &box,
                     [&]
                     {
                         bTimedOut = true;
                         box.done(QDialog::Rejected);
                     });
    timer.start(static_cast<int>(std::min<unsigned>(nTimeoutMs, INT32_MAX)));
    box.exec();
    if (bTimedOut)
        return 2;
    return box.clickedButton() == pCancel ? 1 : 0;
}

void CFrameExportProgress::ShowMessage(const QString& strText)
{
    QMessageBox box(QMessageBox::Warning, LoadResString(278), strText, QMessageBox::Ok, &m_frame);
    box.setObjectName(QString::fromLatin1(kMessageName));
    if (!m_locks.empty())
        m_locks.back()->Keep(&box);
    box.exec();
}

bool CFrameExportProgress::AskYesNo(const QString& strQuestion)
{
    QMessageBox box(QMessageBox::Question, LoadResString(278), strQuestion, QMessageBox::Yes | QMessageBox::No,
                    &m_frame);
    box.setObjectName(QString::fromLatin1(kMessageName));
    box.setDefaultButton(QMessageBox::No);
    if (!m_locks.empty())
        m_locks.back()->Keep(&box);
    return box.exec() == QMessageBox::Yes;
}

bool CFrameExportProgress::AskPrintOptions(CPrintOptions& options)
{
    CPrintOptionsDlg dialog(options, CPrinterPaperQuery::EnumPrinterNames(), &m_frame);
    if (!m_locks.empty())
        m_locks.back()->Keep(&dialog);
    return dialog.exec() == QDialog::Accepted;
}
