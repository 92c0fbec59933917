#pragma once

#include "corvane/tables/TableViewHost.h"

#include <QObject>

class CInforProperViewBar;
class CInforTableViewBar;
class CMainFrame;
class CPressyardDoc;

// The main frame's side of the product-structure and bill-of-materials views: the information panes that a
// row fills, the browser, the busy guard and the add-invoices command. Registered as the table views'
// frame while it lives; a child of the frame; user-interface thread.
class CTablePanesHost : public QObject, public CTableViewHost
{
    Q_OBJECT
public:
    explicit CTablePanesHost(CMainFrame* pFrame);
    ~CTablePanesHost() override;

    // Shown only while the browser is the active view of the active task.
    void ShowDrawingWindow(CDrawingWindow* pWindow) override;
    bool IsInforTablePaneVisible() override;
    // Type 0: the tables are the pane's structures and records (a bill of materials' detail records); type
    // 2: the pane takes the task's list tables, then the records of a structure node.
    void ShowInforTables(CInforProject* pProject, const std::vector<CInforTable*>& tables,
                         int nType) override;
    bool HasInforPropertyPane() override;
    // Both null clear the two groups; otherwise the pane is refreshed for the task first.
    void ShowNodeProperties(const CTableRecord* pGeneral, const CTableRecord* pTitle) override;
    bool EnsureBackgroundIdle() override;
    void AddInvoices() override;

private:
    CPressyardDoc* ActiveDocument() const;
    CInforProperViewBar* PropertyPane() const;
    CInforTableViewBar* TablePane() const;

    CMainFrame* m_pFrame;
};
