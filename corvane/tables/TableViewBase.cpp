/*
 * Common behaviour of the table tabs around one tree grid: header set-up, sorting, row numbering
 * and the right-click menu. A header click arrives as a sort event and a menu choice as a command
 * id, and both paths end in SortRows, which sorts by the flagged column and then renumbers. The
 * column flags, the sort column and the direction are the state they share. The derived view
 * supplies the command ids, the data-cell menu and the comparison.
 */
#include "corvane/tables/TableViewBase.h"

#include "corvane/shell/LanguageResources.h"
#include "corvane/tables/TableOutputDlg.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

// A null host is replaced by the one that does nothing, so the methods call m_pHost without
// testing it.
CTableViewBase::CTableViewBase(CPressyardDoc* pDocument, CTableViewHost* pHost, int nGridId, QWidget* pParent)
    : QWidget(pParent), m_pGrid(new CTreeGridCtrl(this, nGridId)), m_pDocument(pDocument),
      m_pHost(pHost ? pHost : &CTableViewHost::Null())
{
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pGrid);
    m_pGrid->SetImageList(ImageList());
    m_pGrid->SetHeaderSort(true);
    // Sort requests from the grid come back to this widget as events, and event() picks them out.
    m_pGrid->SetSortTarget(this);
    // With this policy Qt defers the grid's context menu to its parent, so right-clicks reach
    // contextMenuEvent of this view.
    m_pGrid->setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_pGrid, &CTreeGridCtrl::SelectionChangedRow, this, [this](int nRow) { ShowRowInfo(nRow); });
}

QList<QIcon> CTableViewBase::ImageList()
{
    const char* names[] = {"folder-open",   "folder",         "package-x-generic",
                           "folder",        "text-x-generic", "x-office-document",
                           "text-x-generic"};
    QList<QIcon> icons;
    for (const char* pszName : names)
        icons.append(QIcon::fromTheme(QString::fromLatin1(pszName)));
    return icons;
}

// The node and its parent are looked up together with the position. A row without a tree node
// leaves both null.
void CTableViewBase::SetContextCell(int nRow, int nColumn)
{
    m_nContextRow = nRow;
    m_nContextColumn = nColumn;
    m_pContextNode = m_pGrid->Grid().GetRowTreeNode(nRow);
    m_pContextParent = m_pContextNode ? m_pContextNode->m_pParent : nullptr;
}

bool CTableViewBase::SetUpGrid(const QStringList& headers)
{
    CTreeGrid& grid = m_pGrid->Grid();
    // Old rows go first, before the columns are laid out anew.
    grid.DeleteAllTreeItems();
    grid.SetDefaultCellBk(0x00E0FFFF);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    grid.SetTreeColumnCheck(true);
    // Column 0 is the fixed one that Renumber writes row numbers into, so headers start at 1. Two
    // headers give three columns, with their texts in columns 1 and 2 of row 0.
    grid.SetColumnCount(static_cast<int>(headers.size()) + 1);
    for (qsizetype c = 0; c < headers.size(); ++c)
    {
        grid.SetItemText(0, static_cast<int>(c) + 1, headers[c]);
        // Resets the kind a column may still have from an earlier set-up.
        grid.SetColumnKind(static_cast<int>(c) + 1, CTreeGrid::eColumnPlain);
    }
    return true;
}

// The comparison is exact, dashes and case included; a name not listed here gives a plain column.
CTreeGrid::ColumnKind CTableViewBase::ColumnKindOfField(const QString& strField)
{
    if (strField == u"-InvoiceAmount-")
        return CTreeGrid::eColumnAmount;
    if (strField == u"-InvoiceDate-")
        return CTreeGrid::eColumnDate;
    if (strField == u"-InvoiceType-" || strField == u"-InvoiceCode-" || strField == u"-InvoiceNumber-" ||
        strField == u"-InvoiceCheck-" || strField == u"-InvoiceSeller-" ||
        strField == u"-InvoiceSellerTaxId-")
        return CTreeGrid::eColumnText;
    return CTreeGrid::eColumnPlain;
}

// With four grid columns and sort column 2 the map becomes 1:0, 2:1, 3:0. With sort column 0 no
// flag is set, and SortRows then leaves the rows alone.
void CTableViewBase::FillColumnFlags()
{
    if (!m_columnFlags.empty())
        return;
    for (int c = 1; c < m_pGrid->Grid().GetColumnCount(); ++c)
        m_columnFlags[c] = c == m_nSortColumn ? 1 : 0;
}

void CTableViewBase::SetOnlyFlag(int nColumn)
{
    // The loop below only rewrites entries that exist, so the map must be filled before it. A
    // column without an entry would leave every flag at 0.
    FillColumnFlags();
    for (auto& [nCol, nFlag] : m_columnFlags)
        nFlag = nCol == nColumn ? 1 : 0;
    m_nSortColumn = nColumn;
}

// The flags decide the column, not m_nSortColumn, which is set from them here. The map is ordered
// by column, so the lowest flagged one wins.
int CTableViewBase::SortRows()
{
    int nColumn = 0;
    for (const auto& [nCol, nFlag] : m_columnFlags)
        if (nFlag)
        {
            nColumn = nCol;
            break;
        }
    m_nSortColumn = nColumn;
    // Nothing to sort by is not a failure: callers take 0 as the failed result, so 1 keeps them
    // from showing a message.
    if (nColumn <= 0 || nColumn >= m_pGrid->Grid().GetColumnCount())
        return 1;
    const int nResult = m_pGrid->Grid().SortTreeByLocale(nColumn, m_nAscending != 0, Comparison());
    // Sorting moves the rows, so the numbers and the colour bands have to be given out again
    // afterwards.
    Renumber();
    m_pGrid->SetSortColumn(nColumn);
    m_pGrid->SetSortAscending(m_nAscending != 0);
    update();
    return nResult;
}

void CTableViewBase::Renumber()
{
    CTreeGrid& grid = m_pGrid->Grid();
    // A reference, so the alternation carries on from one run to the next: after three rows the
    // following run starts with the other colour.
    bool& bBand = RenumberBand();
    int nNumber = 0;
    // Depth first through first children and next siblings: the rows' own order.
    std::vector<CTreeNode*> stack;
    if (!grid.Root()->m_children.empty())
        stack.push_back(grid.Root()->m_children.front());
    while (!stack.empty())
    {
        CTreeNode* pNode = stack.back();
        stack.pop_back();
        const int nRow = grid.GetNodeRow(pNode);
        grid.SetItemText(nRow, 0, QString::number(++nNumber));
        const COLORREF cr = bBand ? 0x00FFC6C6 : 0x00E0FFFF;
        bBand = !bBand;
        for (int c = 0; c < grid.GetColumnCount(); ++c)
            grid.SetItemBkColour(nRow, c, cr);
        // The sibling is pushed before the first child, so the child is popped first and a whole
        // subtree is numbered before the next sibling. For A with children A1 and A2, followed by
        // B, the numbers are A 1, A1 2, A2 3, B 4.
        if (pNode->m_pNextSibling)
            stack.push_back(pNode->m_pNextSibling);
        if (!pNode->m_children.empty())
            stack.push_back(pNode->m_children.front());
    }
}

bool CTableViewBase::event(QEvent* pEvent)
{
    if (pEvent->type() != CGridSortEvent::kType)
        return QWidget::event(pEvent);
    auto* pSort = static_cast<CGridSortEvent*>(pEvent);
    // Direction and column are both stored before SortRows, which reads them from the members.
    m_nAscending = pSort->m_nAscending;
    SetOnlyFlag(pSort->m_nColumn);
    m_pGrid->ClearFocusCell();
    if (SortRows() == 0)
        m_pHost->ShowMessage(this, QStringLiteral("failed!"));
    return true;
}

QAction* CTableViewBase::AddCommand(QMenu& menu, int nTextId, int nId, bool bEnabled)
{
    QAction* pAction = menu.addAction(LoadResString(nTextId));
    pAction->setData(nId);
    pAction->setEnabled(bEnabled);
    return pAction;
}

// Ids are tested in order and the first match runs. False tells the caller that the id belongs to
// none of the shared commands.
bool CTableViewBase::OnSharedCommand(int nId)
{
    const SharedCommands& ids = Commands();
    CTreeGrid& grid = m_pGrid->Grid();
    auto sort = [this, &ids]
    {
        if (SortRows() == 0 && ids.bReportMenuSortFailure)
            m_pHost->ShowMessage(this, QStringLiteral("failed!"));
    };
    // The column number is the distance from the base id, and both ends are excluded. With base
    // 100 and four columns, 101 to 103 sort by columns 1 to 3; 100 would mean the row-number
    // column. The other ids must lie outside this range or they would be taken for columns.
    if (nId > ids.nSortColumnBase && nId < ids.nSortColumnBase + grid.GetColumnCount())
    {
        SetOnlyFlag(nId - ids.nSortColumnBase);
        sort();
        return true;
    }
    if (nId == ids.nAscending || nId == ids.nDescending)
    {
        m_nAscending = nId == ids.nAscending ? 1 : 0;
        // Only the direction changes and the flagged column stays. If none is flagged, SortRows
        // does nothing and the direction waits for the next sort.
        FillColumnFlags();
        sort();
        return true;
    }
    if (nId == ids.nSelectAll || nId == ids.nDeselectAll)
    {
        grid.SetColumnChecks(1, nId == ids.nSelectAll);
        m_pGrid->viewport()->update();
        return true;
    }
    if (nId == ids.nTableOutput)
    {
        CTableOutputDlg dialog(m_pDocument, m_pHost, this, CTableOutputDlg::eOwnerTableView);
        dialog.exec();
        return true;
    }
    if (nId == ids.nModifyConfig)
    {
        m_pHost->ModifyCurConfig(this);
        return true;
    }
    return false;
}

void CTableViewBase::AddSortMenu(QMenu& menu)
{
    const SharedCommands& ids = Commands();
    const int nBaseId = ids.nSortColumnBase;
    const int nAscendingId = ids.nAscending;
    const int nDescendingId = ids.nDescending;
    FillColumnFlags();
    QMenu* pSort = menu.addMenu(LoadResString(IDS_MENU_SORT_BY));
    const CTreeGrid& grid = m_pGrid->Grid();
    for (int c = 1; c < grid.GetColumnCount(); ++c)
    {
        QAction* pAction = pSort->addAction(grid.GetItemText(0, c));
        // OnSharedCommand subtracts the same base to get the column back, so the two must change
        // together.
        pAction->setData(nBaseId + c);
        pAction->setCheckable(true);
        pAction->setChecked(c == m_nSortColumn);
    }
    pSort->addSeparator();
    QAction* pAscending = pSort->addAction(LoadResString(IDS_MENU_ASCENDING));
    pAscending->setData(nAscendingId);
    pAscending->setCheckable(true);
    pAscending->setChecked(m_nAscending != 0);
    QAction* pDescending = pSort->addAction(LoadResString(IDS_MENU_DESCENDING));
    pDescending->setData(nDescendingId);
    pDescending->setCheckable(true);
    pDescending->setChecked(m_nAscending == 0);
}

void CTableViewBase::contextMenuEvent(QContextMenuEvent* pEvent)
{
    // The position is relative to this view, while indexAt expects viewport coordinates. The
    // header test below needs grid coordinates instead, hence two mappings.
    const QPoint point = m_pGrid->viewport()->mapFrom(this, pEvent->pos());
    const QModelIndex index = m_pGrid->indexAt(point);
    const bool bOnHeader =
        m_pGrid->horizontalHeader()->geometry().contains(m_pGrid->mapFrom(this, pEvent->pos()));
    if (bOnHeader || !index.isValid())
    {
        // The header-row menu belongs to the parent window; this view handles neither item.
        QMenu menu(parentWidget() ? parentWidget() : this);
        menu.addAction(LoadResString(IDS_MENU_SELECT_ALL))->setEnabled(false);
        menu.addAction(LoadResString(IDS_MENU_DESELECT_ALL))->setEnabled(false);
        menu.exec(pEvent->globalPos());
        return;
    }
    // The row-number column has no menu.
    if (index.column() == 0)
        return;
    // Model rows do not count the fixed rows, but the grid's row numbers do: with one fixed row,
    // model row 0 is grid row 1.
    const int nRow = index.row() + m_pGrid->Grid().GetFixedRowCount();
    m_pGrid->setFocus();
    m_pGrid->SetFocusCell(nRow, std::max(index.column(), 1));
    // Set before the menu is built, so that both BuildContextMenu and the chosen command find the
    // clicked cell.
    SetContextCell(nRow, index.column());
    QMenu menu(this);
    BuildContextMenu(menu);
    m_pGrid->clearSelection();
    // exec blocks until the menu closes and gives null when it is dismissed. Items of submenus are
    // returned too, so the sort items also arrive here with their ids.
    if (QAction* pChosen = menu.exec(pEvent->globalPos()))
        OnCommand(pChosen->data().toInt());
}
