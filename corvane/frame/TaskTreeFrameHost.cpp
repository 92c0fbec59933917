/*
 * Answers the task tree and a click in the batch print view by reaching through the main frame to
 * its active child, its dock panes and its browser. It stores only the frame pointer: document,
 * view and panes are looked up again on every use, so they may come and go between calls. Two
 * paths fill the panes from a drawing window: ShowWindowInformation fills them as they stand,
 * while ShowWindowDetails refreshes each pane for the document first and passes over hidden ones.
 * Both take their tables from ListTables, which follows the order of the task's configuration.
 */
#include "corvane/frame/TaskTreeFrameHost.h"

#include "corvane/frame/MainFrame.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/panes/DrawingPropGridCtrl.h"
#include "corvane/panes/InforProperViewBar.h"
#include "corvane/panes/InforTableViewBar.h"
#include "corvane/panes/PaneFeeds.h"
#include "corvane/panes/PropertiesWnd.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/views/BrowserView.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructureNode.h"

#include <QDockWidget>
#include <QTabWidget>

CTaskTreeFrameHost::CTaskTreeFrameHost(CMainFrame* pFrame) : QObject(pFrame), m_pFrame(pFrame)
{
    // The slot holds one host at a time; a host made later takes it over.
    TheInforPanesSlot() = this;
}

CTaskTreeFrameHost::~CTaskTreeFrameHost()
{
    // Only the host still in the slot empties it. If another has registered since, its pointer has
    // to survive this destructor.
    if (TheInforPanesSlot() == this)
        TheInforPanesSlot() = nullptr;
}

CPressyardDoc* CTaskTreeFrameHost::ActiveDocument()
{
    // The cast gives null both when no task is active and when the active one has another document
    // class, so callers need a single null test.
    auto* pDocument = dynamic_cast<CPressyardTaskDocument*>(m_pFrame->GetActiveTaskDocument());
    return pDocument ? &pDocument->Document() : nullptr;
}

int CTaskTreeFrameHost::ActiveViewKind()
{
    CTaskChildFrame* pChild = m_pFrame->ActiveChild();
    if (!pChild)
        return eViewOther;
    // The child answers 1 for its browser tab. Its 2, a summary table, falls through and ends as
    // eViewOther, because the current widget is then not the batch print view.
    if (pChild->ActiveViewKind() == 1)
        return eViewBrowser;
    // A product-structure or bill-of-materials tab hides the batch print view: the tree's commands that
    // act on a view do not reach through it.
    CSheafrunView* pView = pChild->SheafrunView();
    return pView && pChild->TabView() && pChild->TabView()->currentWidget() == pView ? eViewSheafrun
                                                                                     : eViewOther;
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

CInforProperViewBar* CTaskTreeFrameHost::PropertyPane() const
{
    // IsPaneShown is asked with the same number, so the two must change together. The cast gives
    // null when the dock holds another kind of widget.
    QDockWidget* pPane = m_pFrame->Pane(179);
    return pPane ? qobject_cast<CInforProperViewBar*>(pPane->widget()) : nullptr;
}

CInforTableViewBar* CTaskTreeFrameHost::TablePane() const
{
    QDockWidget* pPane = m_pFrame->Pane(185);
    return pPane ? qobject_cast<CInforTableViewBar*>(pPane->widget()) : nullptr;
}

template <class Source>
QList<CInforTable*> CTaskTreeFrameHost::ListTables(CPressyardDoc* pDocument, Source* pSource)
{
    QList<CInforTable*> tables;
    QvSmartPtr<CInforKestrinConfig> config(
        pDocument->Project().InforKestrinConfig().SafeOpenObject(QvDw::eRead, false));
    // Each active table that is not a property table adds exactly one entry, null or not. With
    // three active tables of which the second is a property table, the list has two entries, from
    // positions 0 and 2. If the configuration does not open, the list stays empty.
    for (int i = 0; config && i < config->GetTableConfigsCount(); ++i)
    {
        const CInforTableConfig& table = config->GetTableConfigAt(i);
        if (table.IsActive() && !table.IsPropertyTable())
            tables.append(pSource ? pSource->GetInforTableFromName(table.m_strName) : nullptr);
    }
    return tables;
}

void CTaskTreeFrameHost::UpdateInforProperViewBar(CPressyardDoc* pDocument)
{
    // The leading :: reaches the free function, which this method's own name would otherwise hide.
    if (CInforProperViewBar* pPane = PropertyPane())
        ::UpdateInforProperViewBar(*pPane, pDocument);
}

void CTaskTreeFrameHost::UpdateInforTableViewBar(CPressyardDoc* pDocument, int nType)
{
    if (CInforTableViewBar* pPane = TablePane())
        ::UpdateInforTableViewBar(*pPane, pDocument, nType);
}

void CTaskTreeFrameHost::SetWindowProperties(CInforProperViewBar& pane, CPressyardDoc* pDocument,
                                             CDrawingWindow* pWindow)
{
    CKestrinContex context;
    context.m_pProject = &pDocument->Project();
    CTableRecord general;
    pWindow->GetGeneralProperties(general, &context);
    pane.SetPropertyValues(&general);
    // The smart pointer keeps the configuration open until the function returns, past
    // GetDrawingProperties, which gets only the raw pointer.
    QvSmartPtr<CInforKestrinConfig> config(
        pDocument->Project().InforKestrinConfig().SafeOpenObject(QvDw::eRead, false));
    // An empty field list asks for every value of the title block, in its own field order.
    CTablePrototype all;
    CTableRecord drawing;
    pWindow->GetDrawingProperties(all, drawing.m_values, config.Get());
    pane.SetTableProperties(&drawing);
}

void CTaskTreeFrameHost::ShowWindowInformation(CPressyardDoc* pDocument, CDrawingWindow* pWindow)
{
    // With DigInformation off the panes keep what they hold; nothing is cleared here.
    if (!pDocument || !pWindow || !pDocument->Project().DigInformation)
        return;
    if (CInforProperViewBar* pPane = PropertyPane())
        SetWindowProperties(*pPane, pDocument, pWindow);
    if (CInforTableViewBar* pPane = TablePane())
        pPane->ShowRecords(pWindow, ListTables(pDocument, pWindow));
}

void CTaskTreeFrameHost::ShowNodeInformation(CPressyardDoc* pDocument, CProductStructureNode* pNode,
                                             CDrawingWindow*)
{
    // The same conditions as for a window. The third argument is not used: everything shown comes
    // from the node.
    if (!pDocument || !pNode || !pDocument->Project().DigInformation)
        return;
    CKestrinContex context;
    context.m_pProject = &pDocument->Project();
    if (CInforProperViewBar* pPane = PropertyPane())
    {
        CTableRecord general;
        pNode->GetGeneralProperties(general, &context);
        pPane->SetPropertyValues(&general);
        // The node's title properties go to the group that holds the title block's values when a
        // window is shown.
        CTableRecord title;
        pNode->GetTitleProperties(title, &context);
        pPane->SetTableProperties(&title);
    }
    if (CInforTableViewBar* pPane = TablePane())
        pPane->ShowRecords(pNode, ListTables(pDocument, pNode));
}

void CTaskTreeFrameHost::ClearInformation(CPressyardDoc* pDocument)
{
    if (CInforProperViewBar* pPane = PropertyPane())
    {
        pPane->SetPropertyValues(nullptr);
        pPane->SetTableProperties(nullptr);
    }
    // Source is spelled out because nullptr gives the compiler nothing to deduce it from. The list
    // then holds a null for each active list table, so its length is the same as when the pane is
    // filled. Building it needs the project, so without a document only the property pane is
    // emptied.
    if (CInforTableViewBar* pPane = TablePane(); pPane && pDocument)
        pPane->ShowRecords(nullptr, ListTables<CDrawingWindow>(pDocument, nullptr));
}

void CTaskTreeFrameHost::ShowInBrowser(CDrawingWindow* pWindow)
{
    CTaskChildFrame* pChild = m_pFrame->ActiveChild();
    if (pChild && pChild->BrowserView())
        CBrowserView::ShowInTaskBrowser(pChild->BrowserView(), pWindow);
}

bool CTaskTreeFrameHost::IsPaneShown(int nId) const
{
    QDockWidget* pPane = m_pFrame->Pane(nId);
    // isHidden looks at the pane's own state, so a pane that was not hidden itself still counts as
    // shown while the main window is not visible.
    return pPane && !pPane->isHidden();
}

void CTaskTreeFrameHost::ShowWindowDetails(CDrawingWindow* pWindow)
{
    CPressyardDoc* pDocument = ActiveDocument();
    if (!pDocument || !pWindow)
        return;
    // Keep the order: the pane is refreshed for the document, then given the window's values.
    // DigInformation is not consulted on this path.
    if (CInforProperViewBar* pPane = PropertyPane(); pPane && IsPaneShown(179))
    {
        ::UpdateInforProperViewBar(*pPane, pDocument);
        SetWindowProperties(*pPane, pDocument, pWindow);
    }
    if (CInforTableViewBar* pPane = TablePane(); pPane && IsPaneShown(185))
    {
        ::UpdateInforTableViewBar(*pPane, pDocument, 1);
        pPane->ShowRecords(pWindow, ListTables(pDocument, pWindow));
    }
}

void CTaskTreeFrameHost::ClearWindowDetails()
{
    // Only the property pane is emptied; the table pane keeps its records, unlike in
    // ClearInformation.
    if (CInforProperViewBar* pPane = PropertyPane())
    {
        pPane->SetPropertyValues(nullptr);
        pPane->SetTableProperties(nullptr);
    }
}

void CTaskTreeFrameHost::EnableTaskPanes(bool bEnable)
{
    if (QDockWidget* pTree = m_pFrame->Pane(171))
        pTree->widget()->setEnabled(bEnable);
    QDockWidget* pProperties = m_pFrame->Pane(220);
    auto* pWnd = pProperties ? qobject_cast<CPropertiesWnd*>(pProperties->widget()) : nullptr;
    if (!pWnd)
        return;
    // The grid keeps the enabled states of its own properties: the three editable ones come back with it.
    pWnd->setEnabled(bEnable);
    // Index 6 exists only from seven properties on, hence more than 6.
    if (bEnable && pWnd->Grid()->PropertyCount() > 6)
    {
        for (int nProperty : {4, 5, 6})
            pWnd->Grid()->Enable(nProperty, true);
    }
}
