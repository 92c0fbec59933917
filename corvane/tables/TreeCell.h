#pragma once

#include "corvane/tables/TreeGrid.h"

#include <QRect>
#include <QStyledItemDelegate>

class CTreeGridCtrl;
class QPainter;

// The tree part of a tree-column cell: indentation by level, connecting lines and the expand box, and the
// hit tests on them. Geometry only; every cell outside the tree column (level below 0) is inert.
class CTreeCell
{
public:
    static int GetIndentStep() { return 12; }
    static int GetBoxMargin() { return 2; }
    static int GetTextGap() { return 6; }
    static constexpr int kBoxSize = 9;
    static int LevelWidth() { return GetIndentStep() + kBoxSize; }

    // The tree part of a cell at a level: from the cell's left edge, (level + 1) levels wide. Empty for a
    // level below 0.
    static QRect GetTreeRect(const QRect& cell, int nLevel);
    static QRect GetExpandBoxRect(const QRect& tree);
    // Non-zero when the point lies on the tree part; bOnBox when also on the expand box.
    static int HitTest(const QPoint& point, const QRect& cell, int nLevel, bool& bOnBox);
    // The check box of a check cell, after the tree part.
    static QRect GetCheckBoxRect(const QRect& cell, int nLevel);
    // The room for a cell's text (and its in-place editor): after the tree part and its gap in the tree
    // column, after the check box of a check cell and after the cell's image.
    static QRect GetTextRect(const CTreeGridCtrl& grid, const CGridCell& cell, int nColumn,
                             const QRect& rect);
    // Draws the tree part of a row's tree-column cell; false when it does not fit (nothing else is to be
    // drawn then). rText becomes the room left for the cell's own content.
    static bool Draw(QPainter& painter, const CTreeGridCtrl& grid, const CGridCell& cell, const QRect& rect,
                     QRect& rText);
};

// The cells of the tree grid, text and check cells alike: the tree part in the tree column, then the
// check box (check cells), the image and the text.
class CTreeGridCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CTreeGridCell(CTreeGridCtrl* pGrid);
    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The editor stands over the cell's text, right of the tree part and the check box.
    void updateEditorGeometry(QWidget* pEditor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    CTreeGridCtrl* m_pGrid;
};
