#include "corvane/frame/TablePanesHost.h"

#include "corvane/frame/CommandIds.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/panes/InforProperViewBar.h"
#include "corvane/panes/InforTableViewBar.h"
#include "corvane/panes/PaneFeeds.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/views/BrowserView.h"

#include <QDockWidget>

CTablePanesHost::CTablePanesHost(CMainFrame* pFrame) : QObject(pFrame), m_pFrame(pFrame)
{
    TheTablePanesSlot() = this;
}

CTablePanesHost::~CTablePanesHost()
{
    if (TheTablePanesSlot() == this)
        TheTablePanesSlot() = nullptr;
}

CPressyardDoc* CTablePanesHost::ActiveDocument() const
{
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(m_pFrame->GetActiveTaskDocument());
    return pTask ? &pTask->Document() : nullptr;
}

CInforProperViewBar* CTablePanesHost::PropertyPane() const
{
    QDockWidget* pPane = m_pFrame->Pane(179);
    return pPane ? qobject_cast<CInforProperViewBar*>(pPane->widget()) : nullptr;
}

CInforTableViewBar* CTablePanesHost::TablePane() const
{
    QDockWidget* pPane = m_pFrame->Pane(185);
    return pPane ? qobject_cast<CInforTableViewBar*>(pPane->widget()) : nullptr;
}

void CTablePanesHost::ShowDrawingWindow(CDrawingWindow* pWindow)
{
    CTaskChildFrame* pChild = m_pFrame->ActiveChild();
    if (pChild && pChild->ActiveViewKind() == 1 && pChild->BrowserView())
        pChild->BrowserView()->SetDrawingWindow(pWindow);
}

bool CTablePanesHost::IsInforTablePaneVisible()
{
    QDockWidget* pPane = m_pFrame->Pane(185);
    return pPane && !pPane->isHidden() && TablePane();
}

void CTablePanesHost::ShowInforTables(CInforProject* pProject, const std::vector<CInforTable*>& tables,
                                      int nType)
{
    CInforTableViewBar* pPane = TablePane();
    if (!pPane)
        return;
    const QList<CInforTable*> list(tables.begin(), tables.end());
    if (nType == 0)
        pPane->SetTables(pProject, 0, list);
    else if (CPressyardDoc* pDocument = ActiveDocument())
        ::UpdateInforTableViewBar(*pPane, pDocument, nType);
    pPane->ShowRecords(nullptr, list);
}

bool CTablePanesHost::HasInforPropertyPane()
{
    return PropertyPane() != nullptr;
}

void CTablePanesHost::ShowNodeProperties(const CTableRecord* pGeneral, const CTableRecord* pTitle)
{
    CInforProperViewBar* pPane = PropertyPane();
    if (!pPane)
        return;
    if (pGeneral || pTitle)
        ::UpdateInforProperViewBar(*pPane, ActiveDocument());
    pPane->SetPropertyValues(pGeneral);
    pPane->SetTableProperties(pTitle);
}

bool CTablePanesHost::EnsureBackgroundIdle()
{
    return m_pFrame->EnsureBackgroundIdle();
}

void CTablePanesHost::AddInvoices()
{
    m_pFrame->OnCommand(ID_ADD_INVOICES);
}
