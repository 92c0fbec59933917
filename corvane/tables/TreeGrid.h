#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CGridRow;

// A colour as 0x00BBGGRR; CLR_DEFAULT means "the grid's default".
using COLORREF = uint32_t;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000u;
QColor ColorFromRef(COLORREF cr);

// One item of the tree over the grid's rows. The root has no row and level 0xFFFF. Owned by the grid.
class CTreeNode
{
public:
    enum
    {
        eCollapsed = 0x2,
        eRowHidden = 0x4,
    };
    quintptr m_data = 0;
    CTreeNode* m_pParent = nullptr;
    CTreeNode* m_pNextSibling = nullptr;
    CTreeNode* m_pPrevSibling = nullptr;
    std::vector<CTreeNode*> m_children;
    CGridRow* m_pRow = nullptr;
    uint16_t m_nLevel = 0xFFFE;
    uint16_t m_nFlags = 0;
};

// One cell: the text and look, and its tree part (node and level; the level is only set on the
// tree-column cell, -2 elsewhere, which keeps the tree part inert).
struct CGridCell
{
    enum
    {
        eExpanded = 0x400,
        eCollapsed = 0x800,
    };
    QString m_strText;
    COLORREF m_crBk = CLR_DEFAULT;
    COLORREF m_crText = CLR_DEFAULT;
    int m_nImage = -1;
    unsigned m_nState = eExpanded;
    bool m_bCheckCell = false;
    bool m_bChecked = false;
    CTreeNode* m_pNode = nullptr;
    int m_nLevel = -2;
};

// One grid row: its cells, its height (0 = hidden) and its current index.
class CGridRow
{
public:
    std::vector<CGridCell> m_cells;
    int m_nHeight = 0;
    int m_nIndex = -1;
};

// The tree grid's content without widgets: rows of cells with one fixed header row and a fixed first
// column, the tree of CTreeNode over the data rows (hiding, level sort, check propagation), exposed as a
// table model whose rows are the grid's data rows. Grid row indexes count the header row as 0. Owns the
// nodes and rows. User-interface thread.
class CTreeGrid : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Compares two cells of one column: below, equal to or above 0.
    using CompareCells = std::function<int(const CGridCell&, const CGridCell&)>;
    using CompareTexts = std::function<int(const QString&, const QString&)>;

    static CTreeNode* const kRootParent;
    static CTreeNode* const kInsertFirst;
    static CTreeNode* const kInsertLast;
    static constexpr int kDefaultRowHeight = 24;
    static constexpr int kRestoredRowHeight = 30;
    enum
    {
        eCellRole = Qt::UserRole + 1,
    };

    explicit CTreeGrid(QObject* pParent = nullptr);
    ~CTreeGrid() override;
    CTreeGrid(const CTreeGrid&) = delete;
    CTreeGrid& operator=(const CTreeGrid&) = delete;

    // The kit's grid.
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    int GetColumnCount() const { return m_nColumns; }
    int GetFixedRowCount() const { return m_nFixedRows; }
    int GetFixedColumnCount() const { return m_nFixedColumns; }
    void SetColumnCount(int nColumns);
    void SetFixedRowCount(int nRows);
    void SetFixedColumnCount(int nColumns) { m_nFixedColumns = nColumns; }
    CGridCell* GetCell(int nRow, int nColumn);
    const CGridCell* GetCell(int nRow, int nColumn) const;
    // What a column's cells hold, for the spreadsheet export: plain texts, texts that must stay texts
    // (codes with leading zeros), amounts (numbers with two decimals) or dates (yyyy-MM-dd).
    enum ColumnKind
    {
        eColumnPlain,
        eColumnText,
        eColumnAmount,
        eColumnDate,
    };
    void SetColumnKind(int nColumn, ColumnKind kind);
    // Plain for a column never given a kind.
    ColumnKind GetColumnKind(int nColumn) const;
    QString GetItemText(int nRow, int nColumn) const;
    void SetItemText(int nRow, int nColumn, const QString& strText);
    void SetItemBkColour(int nRow, int nColumn, COLORREF cr);
    void SetItemImage(int nRow, int nColumn, int nImage);
    COLORREF GetDefaultCellBk() const { return m_crDefaultBk; }
    void SetDefaultCellBk(COLORREF cr) { m_crDefaultBk = cr; }
    int GetRowHeight(int nRow) const;
    void SetRowHeight(int nRow, int nHeight);
    // The check cell's state (false for other cells); setting a check cell reports the change.
    bool GetCheck(int nRow, int nColumn) const;
    bool SetCheck(int nRow, int nColumn, bool bChecked);
    // Deletes every row and column; the caller builds the columns again.
    void DeleteAllItems();

    // The tree.
    CTreeNode* Root() { return m_pRoot; }
    int GetTreeColumn() const { return m_nTreeColumn; }
    void SetTreeColumn(int nColumn) { m_nTreeColumn = nColumn; }
    // The non-fixed cells of the tree column are check cells.
    void SetTreeColumnCheck(bool bCheck) { m_bTreeColumnCheck = bCheck; }
    bool IsTreeColumnCheck() const { return m_bTreeColumnCheck; }

    CTreeNode* InsertTreeItem(CTreeNode* pParent, CTreeNode* pAfter, int* pnRow);
    int DeleteTreeItem(CTreeNode* pNode);
    int DeleteAllTreeItems();
    CTreeNode* GetRowTreeNode(int nRow) const;
    int ExpandTreeNode(CTreeNode* pNode);
    int CollapseTreeNode(CTreeNode* pNode);
    int ShowChildRows(CTreeNode* pNode, int bShow);
    int SetTreeRowHidden(CTreeNode* pNode, int nRow, int bShow);
    int GetNodeRow(const CTreeNode* pNode) const;
    // First and last row of the node's descendants; false when it has none.
    bool GetSubtreeRowRange(const CTreeNode* pNode, int& nFirst, int& nLast) const;
    static CTreeNode* GetLastDescendant(CTreeNode* pNode);

    // Sorts the direct children of a node (and with recursive set every level below), keeping each
    // child's descendants directly below it. A null compare is the text sort. 1, or 0 for a bad column.
    int SortChildren(CTreeNode* pNode, const CompareCells& compare, int nColumn, bool bAscending,
                     bool bRecursive);
    // Sorts the whole tree, level by level, with the natural comparison or compare-texts when given; 1.
    int SortTreeByLocale(int nColumn, bool bAscending, const CompareTexts& compareTexts);
    // The locale's natural comparison of two texts (digit runs as numbers); other runs are collated
    // without regard to case unless asked.
    static int CompareNatural(const QString& strFirst, const QString& strSecond, bool bCaseSensitive = false);

    // Check propagation from the check cell of a row in a column: descendants take the state, ancestors
    // are checked exactly when all their descendants are.
    void PropagateCheck(int nRow, int nColumn, bool bState);
    bool AreDescendantsChecked(const CTreeNode* pNode, int nColumn, bool bState) const;
    // Sets the check of every check cell in a column; the number changed.
    int SetColumnChecks(int nColumn, bool bChecked);

    // QAbstractTableModel: data rows only; the header row is the horizontal header.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole) const override;
    // Cells outside the fixed column are edited in place; an edit changes the cell's text only.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int nRole = Qt::EditRole) override;

Q_SIGNALS:
    // A grid row's height changed (0 hides it).
    void RowHeightChanged(int nRow, int nHeight);

private:
    CGridRow* NewRow() const;
    void Renumber(int nFrom);
    void FreeSubtree(CTreeNode* pNode);
    void DeleteRowAt(int nRow);
    void EmitCell(int nRow, int nColumn);
    CGridCell* TreeCell(const CTreeNode* pNode);
    int CheckRowOf(const CTreeNode* pNode, int nColumn) const;
    void SetDescendantChecks(const CTreeNode* pNode, int nColumn, bool bState);
    int SortLevel(CTreeNode* pNode, const CompareCells& compare, int nColumn, bool bAscending,
                  bool bRecursive);

    std::vector<std::unique_ptr<CGridRow>> m_rows;
    int m_nColumns = 0;
    int m_nFixedRows = 0;
    int m_nFixedColumns = 0;
    std::vector<ColumnKind> m_columnKinds;
    CTreeNode* m_pRoot;
    int m_nTreeColumn = 1;
    bool m_bTreeColumnCheck = false;
    COLORREF m_crDefaultBk = 0x00FFFFFF;
    bool m_bResetting = false;
    QHash<const CTreeNode*, int> m_savedHeights;
};
