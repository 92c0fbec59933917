#include "corvane/frame/FrameExportProgress.h"

#include "corvane/frame/MainFrame.h"
#include "corvane/frame/ProgressDialogs.h"
#include "corvane/frame/WindowDisabler.h"

#include <QProgressBar>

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
        pDialog->SetFile(strFolder, strName);
        pDialog->repaint();
    }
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
