/*
 * Keeps a tree of nodes and a flat list of grid rows in step, and shows the rows after the fixed
 * ones to Qt views as a table model. The rows stand in depth-first order, a node's descendants
 * directly below it, and inserting, hiding and sorting rely on that order to turn nodes into row
 * numbers. A node points to its row and the row's cells point back to the node; m_nIndex holds the
 * row's place and must be renewed whenever rows move. Grid row numbers include the fixed rows and
 * model rows do not, so m_nFixedRows is added or subtracted between the two.
 */
#include "corvane/tables/TreeGrid.h"

#include "morrowfen/objectmodel/QvNumber.h"

#include <algorithm>
#include <map>

namespace
{
// Whole-text numbers, in the C locale whatever the user's.
bool ParseNumber(const QString& strText, double& dValue)
{
    dValue = 0;
    return QvNumber::WholeDouble(strText, dValue);
}

// Reduces the locale's result, which may be any positive or negative number, to -1, 0 or 1.
// Without case sensitivity both texts are case-folded first, so "ABC" and "abc" give 0.
int Collate(const QString& strFirst, const QString& strSecond, bool bCaseSensitive)
{
    const int n = bCaseSensitive
                      ? QString::localeAwareCompare(strFirst, strSecond)
                      : QString::localeAwareCompare(strFirst.toCaseFolded(), strSecond.toCaseFolded());
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}
} // namespace

// Red is the lowest byte: 0x00FF8000 gives red 0, green 0x80, blue 0xFF. The top byte is ignored,
// so CLR_DEFAULT would come out as black; callers test for it before converting.
QColor ColorFromRef(COLORREF cr)
{
    return QColor(static_cast<int>(cr & 0xFF), static_cast<int>((cr >> 8) & 0xFF),
                  static_cast<int>((cr >> 16) & 0xFF));
}

// Marker values, not real nodes: InsertTreeItem compares them by address and must do so before it
// follows pParent or pAfter.
CTreeNode* const CTreeGrid::kRootParent = reinterpret_cast<CTreeNode*>(quintptr(0xFFFF0000u));
CTreeNode* const CTreeGrid::kInsertFirst = reinterpret_cast<CTreeNode*>(quintptr(0xFFFF0001u));
CTreeNode* const CTreeGrid::kInsertLast = reinterpret_cast<CTreeNode*>(quintptr(0xFFFF0002u));

CTreeGrid::CTreeGrid(QObject* pParent) : QAbstractTableModel(pParent), m_pRoot(new CTreeNode)
{
    // One more than 0xFFFF wraps to 0 in 16 bits, so InsertTreeItem gives the root's children
    // level 0 without a special case.
    m_pRoot->m_nLevel = 0xFFFF;
}

CTreeGrid::~CTreeGrid()
{
    FreeSubtree(m_pRoot);
    delete m_pRoot;
}

// Frees the nodes below pNode but neither pNode itself nor any row. Cells still point to the freed
// nodes afterwards, so the rows have to go next, as in DeleteAllTreeItems and the destructor.
void CTreeGrid::FreeSubtree(CTreeNode* pNode)
{
    for (CTreeNode* pChild : pNode->m_children)
    {
        FreeSubtree(pChild);
        delete pChild;
    }
    pNode->m_children.clear();
}

// The caller takes ownership. The row has no index until it is in m_rows and Renumber has run.
CGridRow* CTreeGrid::NewRow() const
{
    auto* pRow = new CGridRow;
    pRow->m_cells.resize(static_cast<size_t>(m_nColumns));
    pRow->m_nHeight = kDefaultRowHeight;
    return pRow;
}

// Rows before nFrom keep their index, so pass the first row that moved. GetNodeRow reads m_nIndex,
// so this has to run before the next lookup by node.
void CTreeGrid::Renumber(int nFrom)
{
    for (int i = std::max(0, nFrom); i < GetRowCount(); ++i)
        m_rows[static_cast<size_t>(i)]->m_nIndex = i;
}

// Set the columns before inserting tree items: a cell added here to an existing row has no node
// and no level, since InsertTreeItem fills those in only for the cells present at that moment.
void CTreeGrid::SetColumnCount(int nColumns)
{
    beginResetModel();
    m_nColumns = std::max(0, nColumns);
    for (auto& pRow : m_rows)
        pRow->m_cells.resize(static_cast<size_t>(m_nColumns));
    endResetModel();
}

void CTreeGrid::SetColumnKind(int nColumn, ColumnKind kind)
{
    if (nColumn < 0)
        return;
    // The list grows on demand and is independent of m_nColumns, so a kind can be set before its
    // column exists. Skipped columns become plain.
    if (static_cast<size_t>(nColumn) >= m_columnKinds.size())
        m_columnKinds.resize(static_cast<size_t>(nColumn) + 1, eColumnPlain);
    m_columnKinds[static_cast<size_t>(nColumn)] = kind;
}

CTreeGrid::ColumnKind CTreeGrid::GetColumnKind(int nColumn) const
{
    return nColumn >= 0 && static_cast<size_t>(nColumn) < m_columnKinds.size()
               ? m_columnKinds[static_cast<size_t>(nColumn)]
               : eColumnPlain;
}

void CTreeGrid::SetFixedRowCount(int nRows)
{
    beginResetModel();
    while (m_nFixedRows < nRows)
    {
        // New fixed rows go after the existing fixed rows and before the data rows, which move
        // down and get new indexes below.
        m_rows.insert(m_rows.begin() + m_nFixedRows, std::unique_ptr<CGridRow>(NewRow()));
        ++m_nFixedRows;
    }
    m_nFixedRows = nRows;
    Renumber(0);
    endResetModel();
}

// Takes a grid row, fixed rows included, and gives null for anything out of range. The other
// accessors lean on this check instead of testing their arguments themselves.
CGridCell* CTreeGrid::GetCell(int nRow, int nColumn)
{
    if (nRow < 0 || nRow >= GetRowCount() || nColumn < 0 || nColumn >= m_nColumns)
        return nullptr;
    return &m_rows[static_cast<size_t>(nRow)]->m_cells[static_cast<size_t>(nColumn)];
}

const CGridCell* CTreeGrid::GetCell(int nRow, int nColumn) const
{
    return const_cast<CTreeGrid*>(this)->GetCell(nRow, nColumn);
}

QString CTreeGrid::GetItemText(int nRow, int nColumn) const
{
    const CGridCell* pCell = GetCell(nRow, nColumn);
    return pCell ? pCell->m_strText : QString();
}

// Translates a grid cell into the matching Qt signal. With one fixed row, grid row 0 reports a
// header change and grid row 3 reports model row 2.
void CTreeGrid::EmitCell(int nRow, int nColumn)
{
    if (m_bResetting)
        return;
    if (nRow < m_nFixedRows)
    {
        Q_EMIT headerDataChanged(Qt::Horizontal, nColumn, nColumn);
        return;
    }
    const QModelIndex index = createIndex(nRow - m_nFixedRows, nColumn);
    Q_EMIT dataChanged(index, index);
}

void CTreeGrid::SetItemText(int nRow, int nColumn, const QString& strText)
{
    if (CGridCell* pCell = GetCell(nRow, nColumn))
    {
        pCell->m_strText = strText;
        EmitCell(nRow, nColumn);
    }
}

void CTreeGrid::SetItemBkColour(int nRow, int nColumn, COLORREF cr)
{
    if (CGridCell* pCell = GetCell(nRow, nColumn))
    {
        pCell->m_crBk = cr;
        EmitCell(nRow, nColumn);
    }
}

void CTreeGrid::SetItemImage(int nRow, int nColumn, int nImage)
{
    if (CGridCell* pCell = GetCell(nRow, nColumn))
    {
        pCell->m_nImage = nImage;
        EmitCell(nRow, nColumn);
    }
}

int CTreeGrid::GetRowHeight(int nRow) const
{
    if (nRow < 0 || nRow >= GetRowCount())
        return -1;
    return m_rows[static_cast<size_t>(nRow)]->m_nHeight;
}

// The signal carries the grid row, fixed rows included, not the model row.
void CTreeGrid::SetRowHeight(int nRow, int nHeight)
{
    if (nRow < 0 || nRow >= GetRowCount())
        return;
    m_rows[static_cast<size_t>(nRow)]->m_nHeight = nHeight;
    if (!m_bResetting)
        Q_EMIT RowHeightChanged(nRow, nHeight);
}

bool CTreeGrid::GetCheck(int nRow, int nColumn) const
{
    const CGridCell* pCell = GetCell(nRow, nColumn);
    return pCell && pCell->m_bCheckCell && pCell->m_bChecked;
}

// True only when the state really changed; a missing cell, a cell without a check box and an
// unchanged state all give false and send no signal. SetColumnChecks counts on this.
bool CTreeGrid::SetCheck(int nRow, int nColumn, bool bChecked)
{
    CGridCell* pCell = GetCell(nRow, nColumn);
    if (!pCell || !pCell->m_bCheckCell || pCell->m_bChecked == bChecked)
        return false;
    pCell->m_bChecked = bChecked;
    EmitCell(nRow, nColumn);
    return true;
}

int CTreeGrid::SetColumnChecks(int nColumn, bool bChecked)
{
    int nChanged = 0;
    // Starts after the fixed rows, so a check cell in the header is neither changed nor counted.
    for (int r = m_nFixedRows; r < GetRowCount(); ++r)
        nChanged += SetCheck(r, nColumn, bChecked) ? 1 : 0;
    return nChanged;
}

void CTreeGrid::DeleteAllItems()
{
    beginResetModel();
    m_rows.clear();
    m_nColumns = 0;
    m_nFixedRows = 0;
    m_nFixedColumns = 0;
    m_savedHeights.clear();
    endResetModel();
}

// A null node or one without a row, such as the root, gives the row just above the first data row.
// Adding 1 then yields the first data row, so callers can treat the root like any other parent.
int CTreeGrid::GetNodeRow(const CTreeNode* pNode) const
{
    if (!pNode || !pNode->m_pRow)
        return m_nFixedRows - 1;
    return pNode->m_pRow->m_nIndex;
}

// Following the last child at each step ends at the node whose row is the lowest of the subtree; a
// node without children is returned itself.
CTreeNode* CTreeGrid::GetLastDescendant(CTreeNode* pNode)
{
    while (pNode && !pNode->m_children.empty())
        pNode = pNode->m_children.back();
    return pNode;
}

bool CTreeGrid::GetSubtreeRowRange(const CTreeNode* pNode, int& nFirst, int& nLast) const
{
    if (!pNode || pNode->m_children.empty())
        return false;
    nFirst = GetNodeRow(pNode) + 1;
    // Descendants end just above the next sibling's row. The last sibling has no such border, so
    // its deepest last descendant marks the end. With A in row 1, its children in rows 2 and 3 and
    // sibling B in row 4, A's range is 2 to 3.
    if (pNode->m_pNextSibling)
        nLast = GetNodeRow(pNode->m_pNextSibling) - 1;
    else
        nLast = GetNodeRow(GetLastDescendant(const_cast<CTreeNode*>(pNode)));
    return nLast >= nFirst;
}

CTreeNode* CTreeGrid::GetRowTreeNode(int nRow) const
{
    const CGridCell* pCell = GetCell(nRow, m_nTreeColumn);
    return pCell ? pCell->m_pNode : nullptr;
}

// Null for the root, which has no row, and when the tree column lies beyond the present columns.
CGridCell* CTreeGrid::TreeCell(const CTreeNode* pNode)
{
    if (!pNode || !pNode->m_pRow || m_nTreeColumn >= m_nColumns)
        return nullptr;
    return &pNode->m_pRow->m_cells[static_cast<size_t>(m_nTreeColumn)];
}

// Links a new node among pParent's children and inserts its row at the matching place. Gives null,
// with *pnRow at -1, for a null parent, for a pAfter that is not a child of pParent, or when no
// valid row results. These tests come before anything is allocated or linked, so a failed call
// leaves the tree unchanged.
CTreeNode* CTreeGrid::InsertTreeItem(CTreeNode* pParent, CTreeNode* pAfter, int* pnRow)
{
    if (pnRow)
        *pnRow = -1;
    if (pParent == kRootParent)
        pParent = m_pRoot;
    if (!pParent)
        return nullptr;

    CTreeNode* pPrev = nullptr;
    CTreeNode* pNext = nullptr;
    size_t nIndex = 0;
    if (pAfter == kInsertFirst)
    {
        pNext = pParent->m_children.empty() ? nullptr : pParent->m_children.front();
        nIndex = 0;
    }
    else if (pAfter == kInsertLast)
    {
        pPrev = pParent->m_children.empty() ? nullptr : pParent->m_children.back();
        nIndex = pParent->m_children.size();
    }
    else
    {
        auto it = std::find(pParent->m_children.begin(), pParent->m_children.end(), pAfter);
        if (!pAfter || it == pParent->m_children.end())
            return nullptr;
        pPrev = pAfter;
        pNext = pAfter->m_pNextSibling;
        nIndex = static_cast<size_t>(it - pParent->m_children.begin()) + 1;
    }
    // The row goes below the whole subtree of the previous sibling, not just below the sibling
    // itself. If A is in row 1 and its children in rows 2 and 3, an item after A gets row 4. A
    // first child goes directly below its parent.
    int nRow = pPrev ? GetNodeRow(GetLastDescendant(pPrev)) + 1 : GetNodeRow(pParent) + 1;
    if (GetRowCount() <= m_nFixedRows)
        nRow = m_nFixedRows;
    if (nRow < m_nFixedRows || nRow > GetRowCount())
        return nullptr;

    auto* pNode = new CTreeNode;
    pNode->m_pParent = pParent;
    pNode->m_pPrevSibling = pPrev;
    pNode->m_pNextSibling = pNext;
    if (pPrev)
        pPrev->m_pNextSibling = pNode;
    if (pNext)
        pNext->m_pPrevSibling = pNode;
    pNode->m_nLevel = static_cast<uint16_t>(pParent->m_nLevel + 1);
    pParent->m_children.insert(pParent->m_children.begin() + static_cast<std::ptrdiff_t>(nIndex), pNode);

    CGridRow* pRow = NewRow();
    // The node is stored in all cells, not only the tree column's: SortLevel reads it from the
    // first cell and CheckRowOf from whichever column it is asked about.
    for (CGridCell& cell : pRow->m_cells)
        cell.m_pNode = pNode;
    if (m_nTreeColumn < m_nColumns)
    {
        CGridCell& cell = pRow->m_cells[static_cast<size_t>(m_nTreeColumn)];
        cell.m_nLevel = pNode->m_nLevel;
        cell.m_bCheckCell = m_bTreeColumnCheck;
    }
    pNode->m_pRow = pRow;
    // Qt requires this call before the row list changes and endInsertRows after it. Renumber runs
    // in between, so indexes are right again when views react.
    if (!m_bResetting)
        beginInsertRows(QModelIndex(), nRow - m_nFixedRows, nRow - m_nFixedRows);
    m_rows.insert(m_rows.begin() + nRow, std::unique_ptr<CGridRow>(pRow));
    Renumber(nRow);
    if (!m_bResetting)
        endInsertRows();
    // A child of a collapsed or hidden parent must start hidden. Its default height is saved and
    // comes back when the parent is expanded.
    if (pParent->m_nFlags & (CTreeNode::eCollapsed | CTreeNode::eRowHidden))
        SetTreeRowHidden(pNode, nRow, 0);
    if (pnRow)
        *pnRow = nRow;
    return pNode;
}

// Erasing the entry also frees the row, so the caller must not use the node's m_pRow afterwards.
// nRow has to be a valid data row; DeleteTreeItem checks that.
void CTreeGrid::DeleteRowAt(int nRow)
{
    if (!m_bResetting)
        beginRemoveRows(QModelIndex(), nRow - m_nFixedRows, nRow - m_nFixedRows);
    m_rows.erase(m_rows.begin() + nRow);
    Renumber(nRow);
    if (!m_bResetting)
        endRemoveRows();
}

// Deletes the descendants first, then unlinks the node, removes its row and frees it. For the root
// only the descendants go. The result is 0 if any node's row was not found where its index says,
// though the node itself is still deleted.
int CTreeGrid::DeleteTreeItem(CTreeNode* pNode)
{
    if (!pNode)
        return 0;
    int nResult = 1;
    // Each call removes the last child from m_children, which is what ends the loop. Working from
    // the back also takes the lower rows away first.
    while (!pNode->m_children.empty())
        nResult &= DeleteTreeItem(pNode->m_children.back());
    if (pNode == m_pRoot)
        return nResult;
    if (pNode->m_pPrevSibling)
        pNode->m_pPrevSibling->m_pNextSibling = pNode->m_pNextSibling;
    if (pNode->m_pNextSibling)
        pNode->m_pNextSibling->m_pPrevSibling = pNode->m_pPrevSibling;
    if (CTreeNode* pParent = pNode->m_pParent)
    {
        auto& siblings = pParent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), pNode), siblings.end());
    }
    if (pNode->m_pRow)
    {
        const int nRow = pNode->m_pRow->m_nIndex;
        if (nRow >= m_nFixedRows && nRow < GetRowCount() &&
            m_rows[static_cast<size_t>(nRow)].get() == pNode->m_pRow)
            DeleteRowAt(nRow);
        else
            nResult = 0;
    }
    // The heights are keyed by address. Without this, a later node allocated at the same address
    // could inherit the old height.
    m_savedHeights.remove(pNode);
    delete pNode;
    return nResult;
}

int CTreeGrid::DeleteAllTreeItems()
{
    FreeSubtree(m_pRoot);
    DeleteAllItems();
    return 1;
}

// Hides a row by setting its height to 0, or gives it back the height saved before. The result is
// 1 after hiding and 0 in every other case, so 0 does not mean failure.
int CTreeGrid::SetTreeRowHidden(CTreeNode* pNode, int nRow, int bShow)
{
    if (!pNode)
        return 0;
    if (nRow < 0 || nRow >= GetRowCount())
    {
        // With no row to measure, -1 is saved; the test for a positive height further down turns
        // it into the default.
        m_savedHeights.insert(pNode, -1);
        return 0;
    }
    const int nHeight = GetRowHeight(nRow);
    if (!bShow)
    {
        // A row hidden twice keeps the height it had before the first time.
        if (nHeight != 0)
            m_savedHeights.insert(pNode, nHeight);
        SetRowHeight(nRow, 0);
        pNode->m_nFlags |= CTreeNode::eRowHidden;
        return 1;
    }
    if (nHeight == 0)
    {
        const int nSaved = m_savedHeights.value(pNode, kDefaultRowHeight);
        SetRowHeight(nRow, nSaved > 0 ? nSaved : kDefaultRowHeight);
    }
    pNode->m_nFlags &= ~CTreeNode::eRowHidden;
    return 0;
}

// Shows or hides the rows below a node, not the node's own. Hiding goes through all levels and
// leaves the expanded states alone. Showing stops at a node that is not expanded, so a branch
// collapsed earlier stays closed when its parent opens again.
int CTreeGrid::ShowChildRows(CTreeNode* pNode, int bShow)
{
    CGridCell* pCell = TreeCell(pNode);
    if (pNode != m_pRoot && !pCell)
        return 0;
    if (bShow && pCell && !(pCell->m_nState & CGridCell::eExpanded))
        return 1;
    int nResult = 1;
    for (CTreeNode* pChild : pNode->m_children)
    {
        nResult &= ShowChildRows(pChild, bShow);
        SetTreeRowHidden(pChild, GetNodeRow(pChild), bShow);
    }
    return nResult;
}

int CTreeGrid::ExpandTreeNode(CTreeNode* pNode)
{
    CGridCell* pCell = TreeCell(pNode);
    if (!pCell)
        return 0;
    // The state must change before ShowChildRows, which returns early for a cell not marked
    // expanded. It is kept twice: in the cell for ShowChildRows, and as a node flag that
    // InsertTreeItem reads.
    pCell->m_nState = (pCell->m_nState | CGridCell::eExpanded) & ~unsigned(CGridCell::eCollapsed);
    pNode->m_nFlags &= ~CTreeNode::eCollapsed;
    const int nResult = ShowChildRows(pNode, 1);
    EmitCell(GetNodeRow(pNode), m_nTreeColumn);
    return nResult;
}

int CTreeGrid::CollapseTreeNode(CTreeNode* pNode)
{
    CGridCell* pCell = TreeCell(pNode);
    if (!pCell)
        return 0;
    pCell->m_nState = (pCell->m_nState | CGridCell::eCollapsed) & ~unsigned(CGridCell::eExpanded);
    pNode->m_nFlags |= CTreeNode::eCollapsed;
    const int nResult = ShowChildRows(pNode, 0);
    EmitCell(GetNodeRow(pNode), m_nTreeColumn);
    return nResult;
}

// Sorts one level by moving whole blocks of rows, each child with its descendants. Children b,
// with b1 below it, and a stand as b, b1, a and become a, b, b1. nColumn must be valid, as
// SortChildren ensures.
int CTreeGrid::SortLevel(CTreeNode* pNode, const CompareCells& compare, int nColumn, bool bAscending,
                         bool bRecursive)
{
    int nFirst = 0;
    int nLast = 0;
    if (!GetSubtreeRowRange(pNode, nFirst, nLast))
        return 1;
    // Each direct child with the rows of its descendants, in their present order.
    std::map<CTreeNode*, std::vector<std::unique_ptr<CGridRow>>> blocks;
    CTreeNode* pCurrent = nullptr;
    for (int r = nFirst; r <= nLast; ++r)
    {
        std::unique_ptr<CGridRow>& pRow = m_rows[static_cast<size_t>(r)];
        CTreeNode* pRowNode = pRow->m_cells.empty() ? nullptr : pRow->m_cells.front().m_pNode;
        // A direct child opens a new block; deeper rows that follow belong to it until the next
        // direct child.
        if (pRowNode && pRowNode->m_pParent == pNode)
            pCurrent = pRowNode;
        // Moving the pointer leaves the row object where it is, so m_pRow stays valid for the
        // comparisons below although m_rows now holds empty entries.
        if (pCurrent)
            blocks[pCurrent].push_back(std::move(pRow));
    }
    std::vector<CTreeNode*>& children = pNode->m_children;
    auto cellOf = [nColumn](const CTreeNode* p) -> const CGridCell&
    { return p->m_pRow->m_cells[static_cast<size_t>(nColumn)]; };
    std::stable_sort(children.begin(), children.end(),
                     [&](const CTreeNode* a, const CTreeNode* b) {
                         // Descending order swaps the arguments instead of reversing the result
                         // list, so equal children keep their present order in both directions.
                         return bAscending ? compare(cellOf(a), cellOf(b)) < 0
                                           : compare(cellOf(b), cellOf(a)) < 0;
                     });
    int r = nFirst;
    for (size_t i = 0; i < children.size(); ++i)
    {
        CTreeNode* pChild = children[i];
        // Sibling links and row indexes are both renewed before the recursion, because
        // GetSubtreeRowRange works out the range of each child from them.
        pChild->m_pPrevSibling = i > 0 ? children[i - 1] : nullptr;
        pChild->m_pNextSibling = i + 1 < children.size() ? children[i + 1] : nullptr;
        for (std::unique_ptr<CGridRow>& pRow : blocks[pChild])
        {
            pRow->m_nIndex = r;
            m_rows[static_cast<size_t>(r++)] = std::move(pRow);
        }
    }
    if (bRecursive)
        for (CTreeNode* pChild : children)
            SortLevel(pChild, compare, nColumn, bAscending, true);
    return 1;
}

int CTreeGrid::SortChildren(CTreeNode* pNode, const CompareCells& compare, int nColumn, bool bAscending,
                            bool bRecursive)
{
    if (!pNode || nColumn < 0 || nColumn >= m_nColumns)
        return 0;
    // The default compares by character code, case-sensitively and without regard to the locale,
    // unlike CompareNatural.
    CompareCells cmp = compare ? compare : [](const CGridCell& a, const CGridCell& b) {
        return QString::compare(a.m_strText, b.m_strText);
    };
    // A reset covers the many row moves at once, but views lose their selection and persistent
    // indexes. Heights travel with their rows and no RowHeightChanged is sent for them.
    beginResetModel();
    const int nResult = SortLevel(pNode, cmp, nColumn, bAscending, bRecursive);
    Renumber(0);
    endResetModel();
    return nResult;
}

// Trims both texts, then tries the cheap answers first: an empty text comes before any other,
// equal texts give 0, and two numbers compare by value. Otherwise the texts are split into digit
// and non-digit runs, and the first differing pair decides.
int CTreeGrid::CompareNatural(const QString& strFirstIn, const QString& strSecondIn, bool bCaseSensitive)
{
    const QString strFirst = strFirstIn.trimmed();
    const QString strSecond = strSecondIn.trimmed();
    if (strFirst.isEmpty() || strSecond.isEmpty())
        return strFirst.isEmpty() ? (strSecond.isEmpty() ? 0 : -1) : 1;
    if (strFirst.compare(strSecond, bCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
        return 0;
    double dFirst = 0;
    double dSecond = 0;
    // Comparing by value gets decimals right, which digit runs would not: 1.5 is above 1.25, yet
    // run by run 5 is below 25.
    if (ParseNumber(strFirst, dFirst) && ParseNumber(strSecond, dSecond))
        return dFirst > dSecond ? 1 : -1;

    qsizetype i = 0;
    qsizetype j = 0;
    const qsizetype n1 = strFirst.size();
    const qsizetype n2 = strSecond.size();
    while (i < n1 && j < n2)
    {
        const bool bDigit1 = strFirst[i].isDigit();
        const bool bDigit2 = strSecond[j].isDigit();
        // Runs are taken at full length, so after an equal pair both texts go on with the same
        // kind of run. The kinds can therefore differ only at the very start, as in "1a" and "a1".
        if (bDigit1 != bDigit2)
            return Collate(strFirst.mid(i), strSecond.mid(j), bCaseSensitive);
        qsizetype e1 = i;
        qsizetype e2 = j;
        while (e1 < n1 && strFirst[e1].isDigit() == bDigit1)
            ++e1;
        while (e2 < n2 && strSecond[e2].isDigit() == bDigit2)
            ++e2;
        QString strRun1 = strFirst.mid(i, e1 - i);
        QString strRun2 = strSecond.mid(j, e2 - j);
        if (bDigit1)
        {
            // Without leading zeros the longer digit run is the larger number, and equal lengths
            // compare as text. Nothing is converted, so long runs cannot overflow. "a007" and
            // "a12" compare 7 with 12 and give -1; "a007" and "a7" give 0. The last digit is kept,
            // so "000" becomes "0".
            while (strRun1.size() > 1 && strRun1.front() == u'0')
                strRun1.remove(0, 1);
            while (strRun2.size() > 1 && strRun2.front() == u'0')
                strRun2.remove(0, 1);
            if (strRun1.size() != strRun2.size())
                return strRun1.size() > strRun2.size() ? 1 : -1;
            const int n = QString::compare(strRun1, strRun2);
            if (n != 0)
                return n > 0 ? 1 : -1;
        }
        else
        {
            const int n = Collate(strRun1, strRun2, bCaseSensitive);
            if (n != 0)
                return n;
        }
        i = e1;
        j = e2;
    }
    if (i >= n1 && j >= n2)
        return 0;
    // One text ran out while all its runs were equal, so the shorter comes first: "a" before "a1".
    return i >= n1 ? -1 : 1;
}

int CTreeGrid::SortTreeByLocale(int nColumn, bool bAscending, const CompareTexts& compareTexts)
{
    CompareCells compare = [compareTexts](const CGridCell& a, const CGridCell& b)
    {
        if (compareTexts)
            return compareTexts(a.m_strText, b.m_strText);
        return CompareNatural(a.m_strText, b.m_strText);
    };
    SortChildren(m_pRoot, compare, nColumn, bAscending, true);
    return 1;
}

// The row number if the node has a check cell in this column, otherwise -1. The cell must also
// point back to the node, which rules out cells that carry no node.
int CTreeGrid::CheckRowOf(const CTreeNode* pNode, int nColumn) const
{
    if (!pNode || !pNode->m_pRow)
        return -1;
    const CGridCell* pCell = GetCell(pNode->m_pRow->m_nIndex, nColumn);
    return pCell && pCell->m_bCheckCell && pCell->m_pNode == pNode ? pNode->m_pRow->m_nIndex : -1;
}

// A child without a check cell is passed over, but its own descendants are still visited.
void CTreeGrid::SetDescendantChecks(const CTreeNode* pNode, int nColumn, bool bState)
{
    for (const CTreeNode* pChild : pNode->m_children)
    {
        const int nRow = CheckRowOf(pChild, nColumn);
        if (nRow >= 0)
            SetCheck(nRow, nColumn, bState);
        SetDescendantChecks(pChild, nColumn, bState);
    }
}

// Tests for bState, so it can also ask whether all are unchecked. Nodes without a check cell do
// not count, and a node without descendants gives true.
bool CTreeGrid::AreDescendantsChecked(const CTreeNode* pNode, int nColumn, bool bState) const
{
    for (const CTreeNode* pChild : pNode->m_children)
    {
        const int nRow = CheckRowOf(pChild, nColumn);
        if (nRow >= 0 && GetCheck(nRow, nColumn) != bState)
            return false;
        if (!AreDescendantsChecked(pChild, nColumn, bState))
            return false;
    }
    return true;
}

// Does not set the row's own cell. The caller must do that first, because the ancestors' test
// includes it.
void CTreeGrid::PropagateCheck(int nRow, int nColumn, bool bState)
{
    const CGridCell* pCell = GetCell(nRow, nColumn);
    CTreeNode* pNode = pCell ? pCell->m_pNode : nullptr;
    if (!pNode || !pNode->m_pParent || CheckRowOf(pNode, nColumn) < 0)
        return;
    SetDescendantChecks(pNode, nColumn, bState);
    // Goes upwards one parent at a time, so each is settled before its own parent is tested
    // against it. The walk ends at an ancestor whose m_data is 0, the root's initial value, or one
    // without a check cell.
    for (CTreeNode* pParent = pNode->m_pParent; pParent && pParent->m_data != 0; pParent = pParent->m_pParent)
    {
        const int nParentRow = CheckRowOf(pParent, nColumn);
        if (nParentRow < 0)
            break;
        // Unchecking one of two checked children always unchecks the parent. Checking one while
        // the other is unchecked matches neither branch and leaves the parent as it is.
        if (AreDescendantsChecked(pParent, nColumn, bState))
            SetCheck(nParentRow, nColumn, bState);
        else if (!bState)
            SetCheck(nParentRow, nColumn, false);
    }
}

int CTreeGrid::rowCount(const QModelIndex& parent) const
{
    // The model is a flat table for Qt, so a valid parent has no rows; the tree shows only through
    // the cells' level and node.
    return parent.isValid() ? 0 : std::max(0, GetRowCount() - m_nFixedRows);
}

int CTreeGrid::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nColumns;
}

QVariant CTreeGrid::data(const QModelIndex& index, int nRole) const
{
    const CGridCell* pCell = GetCell(index.row() + m_nFixedRows, index.column());
    if (!pCell)
        return QVariant();
    switch (nRole)
    {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return pCell->m_strText;
    case Qt::BackgroundRole:
        if (pCell->m_crBk != CLR_DEFAULT)
            return ColorFromRef(pCell->m_crBk);
        return index.column() < m_nFixedColumns ? QColor(0xF0, 0xF0, 0xF0) : ColorFromRef(m_crDefaultBk);
    case Qt::ForegroundRole:
        return pCell->m_crText != CLR_DEFAULT ? QVariant(ColorFromRef(pCell->m_crText)) : QVariant();
    case Qt::CheckStateRole:
        if (pCell->m_bCheckCell)
            return pCell->m_bChecked ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::TextAlignmentRole:
        return index.column() < m_nFixedColumns ? QVariant(int(Qt::AlignCenter))
                                                : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    case eCellRole:
        // Hands the cell's address to the delegate as an integer. It holds only while the row
        // exists and the column count stays the same, so it should be read afresh rather than
        // kept.
        return QVariant::fromValue(quintptr(pCell));
    default:
        return QVariant();
    }
}

QVariant CTreeGrid::headerData(int nSection, Qt::Orientation orientation, int nRole) const
{
    // Vertical headers, and grids without a fixed row, get Qt's default numbering. Otherwise grid
    // row 0 supplies the header, even when there are more fixed rows.
    if (orientation != Qt::Horizontal || m_nFixedRows == 0)
        return QAbstractTableModel::headerData(nSection, orientation, nRole);
    const CGridCell* pCell = GetCell(0, nSection);
    if (!pCell)
        return QVariant();
    if (nRole == Qt::DisplayRole)
        return pCell->m_strText;
    if (nRole == Qt::BackgroundRole && pCell->m_crBk != CLR_DEFAULT)
        return ColorFromRef(pCell->m_crBk);
    return QVariant();
}

Qt::ItemFlags CTreeGrid::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index.column() >= m_nFixedColumns ? flags | Qt::ItemIsEditable : flags;
}

bool CTreeGrid::setData(const QModelIndex& index, const QVariant& value, int nRole)
{
    // Only text edits are accepted; a check state cannot be set this way and goes through
    // SetCheck. SetItemText sends the dataChanged signal Qt expects from a successful edit.
    if (nRole != Qt::EditRole || !index.isValid() || index.column() < m_nFixedColumns ||
        !GetCell(index.row() + m_nFixedRows, index.column()))
        return false;
    SetItemText(index.row() + m_nFixedRows, index.column(), value.toString());
    return true;
}
