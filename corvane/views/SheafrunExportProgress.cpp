/*
 * Forwards export progress to a target the view owns, once a shared test confirms the dialog is
 * there.
 */
#include "corvane/views/ExportProgressTarget.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/settings/MainUserPreference.h"

void CSheafrunView::SetExportProgressTarget(std::unique_ptr<CExportProgressTarget> pTarget)
{
    // Destroys the previous target; null switches progress off.
    m_pExportProgress = std::move(pTarget);
}

bool CSheafrunView::IsExportProgressPresent()
{
    // Not a plain query: with the preference on and a target set, every call runs
    // CreateExportProgressDlg.
    return MainUserPreference::m_bShowDrawingExportProgressDlg && m_pExportProgress &&
           m_pExportProgress->CreateExportProgressDlg();
}

void CSheafrunView::HideExportProgress()
{
    if (IsExportProgressPresent())
        m_pExportProgress->ResetAndHide();
}

void CSheafrunView::SetExportProgressText(const QString& strLine1, const QString& strLine2)
{
    if (IsExportProgressPresent())
        m_pExportProgress->SetFile(strLine1, strLine2);
}

void CSheafrunView::SetExportProgressRange(int nCount)
{
    // A range given while the test fails is dropped, not kept for later.
    if (IsExportProgressPresent())
        m_pExportProgress->SetRange(nCount);
}
