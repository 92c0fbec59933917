#pragma once

#include "corvane/tables/TableViewHost.h"
#include "corvane/tables/TreeGridCtrl.h"

#include <QWidget>

#include <map>

class CPressyardDoc;
class QMenu;

// What the product-structure view and the bill-of-materials view share: the tree grid filling the view,
// the sort column with its direction and column flags, sorting on the grid's request, renumbering, the
// context cell and the context menus. Lives as a tab of its task; user-interface thread.
class CTableViewBase : public QWidget
{
    Q_OBJECT
public:
    CTableViewBase(CPressyardDoc* pDocument, CTableViewHost* pHost, int nGridId, QWidget* pParent);

    CTreeGridCtrl* Grid() const { return m_pGrid; }
    CPressyardDoc* Document() const { return m_pDocument; }
    CTableViewHost& Host() const { return *m_pHost; }
    int SortColumn() const { return m_nSortColumn; }
    int Ascending() const { return m_nAscending; }
    const std::map<int, int>& ColumnFlags() const { return m_columnFlags; }
    // How the spreadsheet export writes a column showing that field: the invoice's amount as a number,
    // its date as a date, its codes as texts.
    static CTreeGrid::ColumnKind ColumnKindOfField(const QString& strField);

    // The ids of the commands both views have: the sort items, select and deselect all, the table output
    // dialog and the configuration editor.
    struct SharedCommands
    {
        int nSortColumnBase;
        int nAscending;
        int nDescending;
        int nSelectAll;
        int nDeselectAll;
        int nTableOutput;
        int nModifyConfig;
        // Whether a sort that fails from the menu says "failed!" (the header click always does).
        bool bReportMenuSortFailure;
    };

    // Refills the grid from the task.
    virtual void OnUpdate() = 0;
    // Runs a menu command; false when the view has no handler for it.
    virtual bool OnCommand(int nId) = 0;
    // Builds the data-cell context menu.
    virtual void BuildContextMenu(QMenu& menu) = 0;
    virtual const SharedCommands& Commands() const = 0;
    virtual void ShowRowInfo(int nRow) = 0;
    // The context cell of the last right-click: row and column, -1 when none.
    int ContextRow() const { return m_nContextRow; }
    void SetContextCell(int nRow, int nColumn);

protected:
    bool event(QEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

    // One fixed row and column, the default background and the check cells of the tree column; false
    // when the grid could not be set up.
    bool SetUpGrid(const QStringList& headers);
    // Fills the flags when empty: set for the sort column only.
    void FillColumnFlags();
    void SetOnlyFlag(int nColumn);
    // Sorts by the flagged column in the current direction and renumbers; the sort's result.
    int SortRows();
    // The comparison of the sort column; null: the grid's own.
    virtual CTreeGrid::CompareTexts Comparison() const { return nullptr; }
    // The process-wide colour alternation of the renumbering.
    virtual bool& RenumberBand() const = 0;
    void Renumber();
    // The sort popup: one item per column (base id + column), a separator, ascending and descending.
    void AddSortMenu(QMenu& menu);
    // Runs one of the shared commands; false for any other id.
    bool OnSharedCommand(int nId);
    // A menu item carrying its command id.
    static QAction* AddCommand(QMenu& menu, int nTextId, int nId, bool bEnabled = true);
    // The icons of the tree cells, from the desktop theme.
    static QList<QIcon> ImageList();

    CTreeGridCtrl* m_pGrid;
    CPressyardDoc* m_pDocument;
    CTableViewHost* m_pHost;
    int m_nSortColumn = 0;
    int m_nAscending = 1;
    std::map<int, int> m_columnFlags;
    int m_nContextRow = -1;
    int m_nContextColumn = -1;
    CTreeNode* m_pContextNode = nullptr;
    CTreeNode* m_pContextParent = nullptr;
};
