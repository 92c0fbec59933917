#pragma once

#include "corvane/tables/TableViewHost.h"
#include "corvane/views/PressyardView.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class CPressyardDoc;
class QTabWidget;

// The table views' host over one task's tab view: tab labels, the bill-of-materials and product-structure
// tabs found among its pages, new bill-of-materials tabs (the tab view makes them, with views of this host),
// the views' refresh, and message boxes; the output pane through the report shower the frame hands in. A
// child of the tab view, so it lives as long as the tabs.
class CTaskTabsHost : public QObject, public CTableViewHost
{
    Q_OBJECT
public:
    using ReportShower = std::function<void(const CReport&)>;

    CTaskTabsHost(CPressyardView* pTabs, CPressyardDoc* pDocument, ReportShower showReport);
    // The host of a task's tab view, made on first use; null for any other tab widget.
    static CTaskTabsHost* Of(QTabWidget* pTabs, CPressyardDoc* pDocument, ReportShower showReport);

    CPressyardView* Tabs() const { return m_pTabs; }
    CPressyardDoc* Document() const { return m_pDocument; }

    void ShowReport(const CReport& report) override;
    // The panes, the browser, the busy guard and the add-invoices command are the frame's.
    void ShowDrawingWindow(CDrawingWindow* pWindow) override;
    bool IsInforTablePaneVisible() override;
    void ShowInforTables(CInforProject* pProject, const std::vector<CInforTable*>& tables,
                         int nType) override;
    bool HasInforPropertyPane() override;
    void ShowNodeProperties(const CTableRecord* pGeneral, const CTableRecord* pTitle) override;
    bool EnsureBackgroundIdle() override;
    void AddInvoices() override;
    bool AskOkCancel(QWidget* pParent, const QString& strText) override;
    void ShowMessage(QWidget* pParent, const QString& strText) override;
    void OpenFolder(const QString& strFolder) override;
    // Command 368: the current-configuration editor on the task.
    void ModifyCurConfig(QWidget* pParent) override;
    QStringList TabLabels() const override;
    QString ActiveTabLabel() const override;
    CUserBomView* FindUserBomView(const QString& strName) const override;
    CProductStructureView* GetProductStructureView() const override;
    CUserBomView* NewBomView(CBomDefine* pDefine) override;
    CTableViewBase* FindTableView(const QString& strLabel) const override;
    // The product-structure tab, added and filled when the task has none.
    CProductStructureView* ShowProductStructureView();

    // What the task's document asks of its table tabs. After the task's invoices or settings changed: the
    // product-structure tab refilled and every bill-of-materials tab summed again from the task.
    void UpdateAllViews();
    // Before the product structure is rebuilt: the product-structure tab emptied.
    void ResetProductStructureView();
    // After it was rebuilt: the product-structure tab refilled.
    void UpdateProductStructureView();
    // The tab of a stored table of an opened task, named after the table.
    CUserBomView* AddBomView(CBOMTable* pTable, CBomDefine* pDefine);

private:
    // The frame's side, when there is one besides this host.
    CTableViewHost* Frame() const;

    CPressyardView* m_pTabs;
    CPressyardDoc* m_pDocument;
    ReportShower m_showReport;
    QPointer<QWidget> m_pActive;
};

// The tabs of an opened task: one per stored bill-of-materials table whose definition the task's
// configuration still has (found by the table's definition name), named after the table; the number added.
int AddStoredBomTabs(CTaskTabsHost* pHost);

// Adds a bill-of-materials tab for a definition through the task's tab view: named after it (with a number
// when a tab's label holds that name), with a new table in the task's project, summed and activated. Null
// when no view could be made; a table that could not be made is reported as error code 4.
CUserBomView* NewBomTab(CTaskTabsHost* pHost, CBomDefine* pDefine);
