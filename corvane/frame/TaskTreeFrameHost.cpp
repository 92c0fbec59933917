#include "corvane/frame/TaskTreeFrameHost.h"

#include "corvane/frame/MainFrame.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/shell/PressyardTaskDocument.h"

CTaskTreeFrameHost::CTaskTreeFrameHost(CMainFrame* pFrame) : QObject(pFrame), m_pFrame(pFrame) {}

CPressyardDoc* CTaskTreeFrameHost::ActiveDocument()
{
    auto* pDocument = dynamic_cast<CPressyardTaskDocument*>(m_pFrame->GetActiveTaskDocument());
    return pDocument ? &pDocument->Document() : nullptr;
}

int CTaskTreeFrameHost::ActiveViewKind()
{
    CTaskChildFrame* pChild = m_pFrame->ActiveChild();
    if (!pChild)
        return eViewOther;
    return pChild->ActiveViewKind() == 1 ? eViewBrowser : eViewSheafrun;
}

bool CTaskTreeFrameHost::EnsureBackgroundIdle()
{
    return m_pFrame->EnsureBackgroundIdle();
}

void CTaskTreeFrameHost::ForwardCommand(int nId)
{
    m_pFrame->OnCommand(nId);
}

void CTaskTreeFrameHost::OutputMessage(const QString& strText, int nCode)
{
    m_pFrame->OutputMessage(strText, nCode);
}

void CTaskTreeFrameHost::ShowReport(const CReport& report)
{
    m_pFrame->ShowReport(&report);
}
