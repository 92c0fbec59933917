#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class CBomDefine;
class CDrawingWindow;
class CInforProject;
class CInforTable;
class CProductStructureView;
class CReport;
class CTableViewBase;
class CTableRecord;
class CUserBomView;
class QWidget;

// What the table views and the table output dialog need of the main frame, its panes and the task's tab
// view. The frame answers it for one task; the defaults answer as a frame without panes and declines
// every question, so views work in tests and tools.
class CTableViewHost
{
public:
    virtual ~CTableViewHost() = default;

    // The output pane.
    virtual void ShowReport(const CReport& /*report*/) {}
    // The browser pane's drawing; null shows nothing.
    virtual void ShowDrawingWindow(CDrawingWindow* /*pWindow*/) {}
    // The information-table pane: whether it is shown, and the tables it is to show (type 0 records of a
    // bill of materials, 2 the tables of a product node).
    virtual bool IsInforTablePaneVisible() { return false; }
    virtual void ShowInforTables(CInforProject* /*pProject*/, const std::vector<CInforTable*>& /*tables*/,
                                 int /*nType*/)
    {
    }
    // The information-property pane: general and title properties of a node (null clears them).
    virtual bool HasInforPropertyPane() { return false; }
    virtual void ShowNodeProperties(const CTableRecord* /*pGeneral*/, const CTableRecord* /*pTitle*/) {}
    // The busy guard before the product structure changes.
    virtual bool EnsureBackgroundIdle() { return true; }
    // Questions and messages: true for OK.
    virtual bool AskOkCancel(QWidget* /*pParent*/, const QString& /*strText*/) { return false; }
    virtual void ShowMessage(QWidget* /*pParent*/, const QString& /*strText*/) {}
    // The current-configuration editor, modal over the parent.
    virtual void ModifyCurConfig(QWidget* /*pParent*/) {}
    // The task's add-invoices command.
    virtual void AddInvoices() {}
    // Opens a folder in the desktop's file manager.
    virtual void OpenFolder(const QString& /*strFolder*/) {}

    // The task's tab view.
    virtual QStringList TabLabels() const { return {}; }
    virtual QString ActiveTabLabel() const { return {}; }
    // The first bill-of-materials view whose tab label equals the name without regard to case.
    virtual CUserBomView* FindUserBomView(const QString& /*strName*/) const { return nullptr; }
    virtual CProductStructureView* GetProductStructureView() const { return nullptr; }
    // The first table tab (a bill of materials or the product structure) whose label equals the label
    // without regard to case.
    virtual CTableViewBase* FindTableView(const QString& /*strLabel*/) const { return nullptr; }
    // A new bill-of-materials tab summed from the definition.
    virtual CUserBomView* NewBomView(CBomDefine* /*pDefine*/) { return nullptr; }

    // The host that does nothing.
    static CTableViewHost& Null()
    {
        static CTableViewHost host;
        return host;
    }
};

// The main frame's side of the table views: its panes, browser, busy guard and add-invoices command, which
// the task's tab hosts pass their views' calls on to. Set by the frame while it lives; null without one.
inline CTableViewHost*& TheTablePanesSlot()
{
    static CTableViewHost* s_pPanes = nullptr;
    return s_pPanes;
}
