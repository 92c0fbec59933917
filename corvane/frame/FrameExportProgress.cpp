#include "corvane/frame/FrameExportProgress.h"

#include "corvane/frame/MainFrame.h"
#include "corvane/frame/ProgressDialogs.h"

#include <QProgressBar>

bool CFrameExportProgress::CreateExportProgressDlg()
{
    return m_frame.CreateExportProgressDlg();
}

bool CFrameExportProgress::ShowExportProgressDlg(const QString& strTitle)
{
    return m_frame.ShowExportProgressDlg(strTitle);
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
