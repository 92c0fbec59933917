/*
 * Connects the table views of one task with its tab view and with the main frame. Questions about
 * tabs are answered by walking the pages and checking their types, pane requests are passed on to
 * the frame registered in the global slot, and messages appear as boxes. New tables come in
 * through NewBomTab, stored ones through AddStoredBomTabs and AddBomView, and the views made here
 * get this host. On a tab change the old view is deactivated before the new one is activated.
 */
#include "corvane/tables/TaskTabsHost.h"

#include "corvane/dialogs/config/ModifyCurConfig.h"
#include "corvane/printing/ExportSession.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardDoc.h"
#include "corvane/tables/ProductStructureView.h"
#include "corvane/tables/UserBomView.h"
#include "morrowfen/extraction/BOMTable.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QTabWidget>
#include <QUrl>

// The tab view must not be null: it becomes the QObject parent and its current page is read at
// once. Starting from that page lets the first tab change deactivate it properly.
CTaskTabsHost::CTaskTabsHost(CPressyardView* pTabs, CPressyardDoc* pDocument, ReportShower showReport)
    : QObject(pTabs), m_pTabs(pTabs), m_pDocument(pDocument), m_showReport(std::move(showReport)),
      m_pActive(pTabs->currentWidget())
{
    // The tab view makes the views of its bill-of-materials tabs with this host.
    pTabs->SetBomViewFactory(
        [this](CBomDefine* pDefine)
        {
            // The view gets no parent here; it is handed to the tab view that asked for it.
            auto* pView = new CUserBomView(m_pDocument, this);
            pView->SetBomDefine(pDefine);
            return pView;
        });
    // A table view shows its focus row in the panes when its tab comes up, and forgets it when it goes.
    connect(pTabs, &QTabWidget::currentChanged, this,
            [this](int nIndex)
            {
                // When the last tab goes, the index is -1 and the page null. The casts below then
                // give null, so no view is activated.
                QWidget* pNew = m_pTabs->widget(nIndex);
                // m_pActive is a QPointer, so a page deleted in the meantime reads as null and is
                // not called.
                if (m_pActive && m_pActive != pNew)
                {
                    // OnActivateView is not declared in the common base class, so each of the two
                    // view types needs its own cast.
                    if (auto* pBom = qobject_cast<CUserBomView*>(m_pActive.data()))
                        pBom->OnActivateView(false);
                    else if (auto* pStructure = qobject_cast<CProductStructureView*>(m_pActive.data()))
                        pStructure->OnActivateView(false);
                }
                // Recorded before the view is told, so a tab change started from within
                // OnActivateView would already find the right page here.
                m_pActive = pNew;
                if (auto* pBom = qobject_cast<CUserBomView*>(pNew))
                    pBom->OnActivateView(true);
                else if (auto* pStructure = qobject_cast<CProductStructureView*>(pNew))
                    pStructure->OnActivateView(true);
            });
}

// An existing host keeps the document and report shower it was made with; the arguments of later
// calls are then ignored.
CTaskTabsHost* CTaskTabsHost::Of(QTabWidget* pTabs, CPressyardDoc* pDocument, ReportShower showReport)
{
    auto* pView = qobject_cast<CPressyardView*>(pTabs);
    if (!pView)
        return nullptr;
    // Only direct children count, because the constructor makes the host a child of its own tab
    // view. That parentage is also what lets later calls find it.
    if (auto* pHost = pView->findChild<CTaskTabsHost*>(QString(), Qt::FindDirectChildrenOnly))
        return pHost;
    return new CTaskTabsHost(pView, pDocument, std::move(showReport));
}

void CTaskTabsHost::ShowReport(const CReport& report)
{
    // Calling an empty std::function would throw, so without a shower the report is dropped.
    if (m_showReport)
        m_showReport(report);
}

// The slot could hold this very host, and passing a call on to it would recurse without end. Null
// therefore covers both that case and a missing frame, and each forwarding method has to test for
// it.
CTableViewHost* CTaskTabsHost::Frame() const
{
    CTableViewHost* pFrame = TheTablePanesSlot();
    return pFrame != this ? pFrame : nullptr;
}

void CTaskTabsHost::ShowDrawingWindow(CDrawingWindow* pWindow)
{
    if (CTableViewHost* pFrame = Frame())
        pFrame->ShowDrawingWindow(pWindow);
}

bool CTaskTabsHost::IsInforTablePaneVisible()
{
    CTableViewHost* pFrame = Frame();
    return pFrame && pFrame->IsInforTablePaneVisible();
}

void CTaskTabsHost::ShowInforTables(CInforProject* pProject, const std::vector<CInforTable*>& tables,
                                    int nType)
{
    if (CTableViewHost* pFrame = Frame())
        pFrame->ShowInforTables(pProject, tables, nType);
}

bool CTaskTabsHost::HasInforPropertyPane()
{
    CTableViewHost* pFrame = Frame();
    return pFrame && pFrame->HasInforPropertyPane();
}

void CTaskTabsHost::ShowNodeProperties(const CTableRecord* pGeneral, const CTableRecord* pTitle)
{
    if (CTableViewHost* pFrame = Frame())
        pFrame->ShowNodeProperties(pGeneral, pTitle);
}

bool CTaskTabsHost::EnsureBackgroundIdle()
{
    CTableViewHost* pFrame = Frame();
    // Without a frame the answer is yes, unlike the pane questions, which then answer no;
    // otherwise a task without a frame could never change its product structure.
    return !pFrame || pFrame->EnsureBackgroundIdle();
}

void CTaskTabsHost::AddInvoices()
{
    if (CTableViewHost* pFrame = Frame())
        pFrame->AddInvoices();
}

bool CTaskTabsHost::AskOkCancel(QWidget* pParent, const QString& strText)
{
    // Closing the box with Escape counts as Cancel and gives false.
    return QMessageBox::question(pParent, QString(), strText, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void CTaskTabsHost::ShowMessage(QWidget* pParent, const QString& strText)
{
    QMessageBox::information(pParent, QString(), strText);
}

void CTaskTabsHost::OpenFolder(const QString& strFolder)
{
    OpenFolderOnDesktop(strFolder, this,
                        [this](const QString& strWhyNot)
                        {
                            // A failure is turned into a one-record report and takes the same way
                            // as the views' reports, so it needs a report shower to be seen.
                            CReport report;
                            report.addRecord(QvCode::Message, strWhyNot);
                            // The pane's line alone: a box after every export would pile up on a
                            // desktop that has no program for folders.
                            ShowReport(report);
                        });
}

QStringList CTaskTabsHost::TabLabels() const
{
    QStringList labels;
    for (int i = 0; i < m_pTabs->count(); ++i)
        labels << m_pTabs->tabText(i);
    return labels;
}

QString CTaskTabsHost::ActiveTabLabel() const
{
    // The current index is -1 when there are no tabs, which gives an empty label.
    return m_pTabs->currentIndex() >= 0 ? m_pTabs->tabText(m_pTabs->currentIndex()) : QString();
}

// The page type is checked before the label, so another kind of page with the same label is passed
// over and the search goes on. Among equal labels the first in tab order wins.
CUserBomView* CTaskTabsHost::FindUserBomView(const QString& strName) const
{
    for (int i = 0; i < m_pTabs->count(); ++i)
        if (auto* pView = qobject_cast<CUserBomView*>(m_pTabs->widget(i)))
            if (m_pTabs->tabText(i).compare(strName, Qt::CaseInsensitive) == 0)
                return pView;
    return nullptr;
}

CProductStructureView* CTaskTabsHost::GetProductStructureView() const
{
    for (int i = 0; i < m_pTabs->count(); ++i)
        if (auto* pView = qobject_cast<CProductStructureView*>(m_pTabs->widget(i)))
            return pView;
    return nullptr;
}

CUserBomView* CTaskTabsHost::NewBomView(CBomDefine* pDefine)
{
    return NewBomTab(this, pDefine);
}

// Casting to the base class accepts both kinds of table view, so a product-structure tab can be
// found here but not by FindUserBomView.
CTableViewBase* CTaskTabsHost::FindTableView(const QString& strLabel) const
{
    for (int i = 0; i < m_pTabs->count(); ++i)
        if (auto* pView = qobject_cast<CTableViewBase*>(m_pTabs->widget(i)))
            if (m_pTabs->tabText(i).compare(strLabel, Qt::CaseInsensitive) == 0)
                return pView;
    return nullptr;
}

CProductStructureView* CTaskTabsHost::ShowProductStructureView()
{
    CProductStructureView* pView = GetProductStructureView();
    // An existing tab is only brought to the front, without a refill.
    if (!pView)
    {
        pView = new CProductStructureView(m_pDocument, this);
        m_pTabs->addTab(pView, LoadResString(IDS_PRODUCT_STRUCTURE));
        // Filled before setCurrentWidget, so that its activation finds rows. In an empty tab view
        // addTab itself makes the page current, and there the activation comes first.
        pView->OnUpdate();
    }
    m_pTabs->setCurrentWidget(pView);
    return pView;
}

void CTaskTabsHost::UpdateAllViews()
{
    // The product structure first: a summation takes the nodes checked there.
    UpdateProductStructureView();
    // Rebinding is tried only on a view that has a table. Without a table, or when rebinding
    // fails, the view is just refreshed by OnUpdate instead of being summed again.
    for (int i = 0; i < m_pTabs->count(); ++i)
        if (auto* pView = qobject_cast<CUserBomView*>(m_pTabs->widget(i)))
        {
            // A table summed before the task's invoices or definitions changed would show the task as it
            // was; a definition the task no longer has leaves the rows as they are.
            if (pView->GetBomTable() && pView->RebindBomDefine())
                pView->Recalculate();
            else
                pView->OnUpdate();
        }
}

void CTaskTabsHost::ResetProductStructureView()
{
    if (CProductStructureView* pView = GetProductStructureView())
        pView->ResetTree();
}

void CTaskTabsHost::UpdateProductStructureView()
{
    if (CProductStructureView* pView = GetProductStructureView())
        pView->OnUpdate();
}

CUserBomView* CTaskTabsHost::AddBomView(CBOMTable* pTable, CBomDefine* pDefine)
{
    // Accepting null here lets AddStoredBomTabs pass on the results of its casts and lookups
    // untested; null back means no tab was added.
    if (!pTable || !pDefine)
        return nullptr;
    QString strName;
    pTable->GetName(strName);
    auto* pView = new CUserBomView(m_pDocument, this);
    pView->SetBomDefine(pDefine);
    // Definition and table are both set before the tab is added and before OnUpdate fills the
    // grid.
    pView->SetBomTable(pTable);
    m_pTabs->AddStoredBomView(pView, strName, pTable->ObjectId());
    pView->OnUpdate();
    return pView;
}

CUserBomView* NewBomTab(CTaskTabsHost* pHost, CBomDefine* pDefine)
{
    if (!pHost || !pDefine)
        return nullptr;
    // A negative index means that the tab view made no tab, and null is returned.
    const int nTab = pHost->Tabs()->NewBomView(pDefine);
    return nTab >= 0 ? qobject_cast<CUserBomView*>(pHost->Tabs()->widget(nTab)) : nullptr;
}

int AddStoredBomTabs(CTaskTabsHost* pHost)
{
    CPressyardDoc* pDocument = pHost ? pHost->Document() : nullptr;
    if (!pDocument)
        return 0;
    CPressyardProject& project = pDocument->Project();
    // The smart pointer holds the configuration open through the whole loop below, where pConfig
    // is used to look up definitions.
    QvSmartPtr<CInforObject> configObject(project.BomConfig().SafeOpenObject(QvDw::eRead, false));
    auto* pConfig = dynamic_cast<CBOMConfig*>(configObject.Get());
    if (!pConfig)
        return 0;
    int nAdded = 0;
    for (const CInforDbObjectID& id : project.BomTableArray)
    {
        QvSmartPtr<CInforObject> object(id.SafeOpenObject(QvDw::eRead, false));
        // An entry that cannot be opened or is not a table gives null. It is then skipped without
        // ending the loop.
        auto* pTable = dynamic_cast<CBOMTable*>(object.Get());
        CBomDefine* pDefine = pTable ? pConfig->GetBomDefineFromName(pTable->GetBomDefName()) : nullptr;
        // Counts the tabs really added: with three stored tables, one of them lacking its
        // definition in the configuration, the result is 2.
        if (pHost->AddBomView(pTable, pDefine))
            ++nAdded;
    }
    return nAdded;
}

void CTaskTabsHost::ModifyCurConfig(QWidget* pParent)
{
    CModifyCurConfig dialog(m_pDocument, pParent);
    dialog.exec();
}
