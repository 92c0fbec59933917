/*
 * Lays out and paints the cells of the tree grid. From left to right a cell holds the tree part
 * with its lines and expand box, then a check box, an image and the text. CTreeCell computes these
 * places from the cell rectangle and the node's level, and CTreeGridCell uses them for painting,
 * size hints and placing the editor. Each stage moves the left edge of the text rectangle for the
 * next one, so paint, GetTextRect and sizeHint must agree on the same offsets.
 */
#include "corvane/tables/TreeCell.h"

#include "corvane/tables/TreeGridCtrl.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace
{
int CheckBoxSize()
{
    return QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth);
}

// The model hands out the cell's address as an integer under its own role. An index without such
// data gives 0 and so null, which callers must test.
const CGridCell* CellOf(const QModelIndex& index)
{
    return reinterpret_cast<const CGridCell*>(index.data(CTreeGrid::eCellRole).value<quintptr>());
}

QPen LinePen(COLORREF cr, bool bDotted)
{
    QPen pen(ColorFromRef(cr));
    // Width 0 makes a cosmetic pen, one pixel wide whatever the painter's scaling.
    pen.setWidth(0);
    if (bDotted)
        pen.setStyle(Qt::DotLine);
    return pen;
}
} // namespace

// Level 0 already takes one level width, and level 2 takes three. A negative level means no tree
// part and gives an empty rectangle.
QRect CTreeCell::GetTreeRect(const QRect& cell, int nLevel)
{
    if (nLevel < 0)
        return QRect();
    QRect tree = cell;
    tree.setWidth((nLevel + 1) * LevelWidth());
    return tree;
}

QRect CTreeCell::GetExpandBoxRect(const QRect& tree)
{
    // One past the last pixel column, since QRect::right() would be one less. The box thus ends
    // exactly at the tree part's right edge.
    const int nRight = tree.left() + tree.width();
    // The two margins cancel out, leaving the middle of the row: with top 0 and height 20 it is
    // 10, and the box covers rows 6 to 14.
    const int nMiddle = (GetBoxMargin() + tree.top() + (tree.top() + tree.height() - GetBoxMargin())) / 2;
    QRect box(QPoint(nRight - kBoxSize, nMiddle - 4), QPoint(nRight - 1, nMiddle + 4));
    // In a very low row the box is cut to the tree part.
    return box.intersected(tree);
}

// Returns 1 anywhere in the tree part and 0 elsewhere. The node is not known here, so bOnBox is
// also set over the box place of a node without children.
int CTreeCell::HitTest(const QPoint& point, const QRect& cell, int nLevel, bool& bOnBox)
{
    bOnBox = false;
    const QRect tree = GetTreeRect(cell, nLevel);
    if (tree.isEmpty() || !tree.contains(point))
        return 0;
    bOnBox = GetExpandBoxRect(tree).contains(point);
    return 1;
}

QRect CTreeCell::GetCheckBoxRect(const QRect& cell, int nLevel)
{
    const int nSize = CheckBoxSize();
    const int nLeft =
        nLevel >= 0 ? cell.left() + GetTreeRect(cell, nLevel).width() + GetTextGap() : cell.left() + 2;
    // Centred in the row: a height of 20 and a size of 13 put the box 3 pixels below the top.
    return QRect(nLeft, cell.top() + (cell.height() - nSize) / 2, nSize, nSize);
}

// Draws the tree part and leaves in rText what remains for the other contents. False means that
// the tree part did not fit; paint then stops and draws no text either.
bool CTreeCell::Draw(QPainter& painter, const CTreeGridCtrl& grid, const CGridCell& cell, const QRect& rect,
                     QRect& rText)
{
    rText = rect;
    const CTreeNode* pNode = cell.m_pNode;
    // Not a tree cell: the whole rectangle stays free for the text.
    if (cell.m_nLevel < 0 || !pNode)
        return true;
    const CTreeGrid& model = grid.Grid();
    const QColor background =
        ColorFromRef(cell.m_crBk != CLR_DEFAULT ? cell.m_crBk : model.GetDefaultCellBk());
    const QRect tree = GetTreeRect(rect, cell.m_nLevel);
    const QRect box = GetExpandBoxRect(tree);
    // The tree part has the height of the cell, so it is the width that decides.
    const bool bFits = tree.width() <= rect.width() && tree.height() <= rect.height();
    const bool bHasChildren = !pNode->m_children.empty();
    painter.save();
    painter.setClipRect(rect);
    if (!bFits)
    {
        painter.fillRect(rect, background);
        painter.restore();
        return false;
    }
    painter.fillRect(QRect(tree.topLeft(), QSize(tree.width() + GetTextGap(), tree.height())), background);

    const COLORREF crHorz = grid.GetHorzLineColour() == CLR_DEFAULT ? 0x00808080 : grid.GetHorzLineColour();
    const COLORREF crVert = grid.GetVertLineColour();
    const int y = box.center().y();
    const int nBoxCentre = box.center().x();
    // The box centre moves by one level width per level, so this is the column of the parent's
    // box, where the line to the parent runs.
    const int p = nBoxCentre - LevelWidth();
    const int nTreeRight = tree.left() + tree.width();
    // This colour value switches the horizontal lines off; the vertical ones have the same test
    // below.
    if (grid.GetHorzLineColour() != 0xFFFFFFFFu)
    {
        painter.setPen(LinePen(crHorz, false));
        if (cell.m_nLevel == 0)
        {
            if (bHasChildren)
                painter.drawLine(nTreeRight, y, nTreeRight + 3, y);
        }
        else if (!bHasChildren)
            painter.drawLine(p, y, std::min(nTreeRight + 3, rect.right()), y);
        else
        {
            // The line is drawn in two pieces so that it leaves out the expand box.
            painter.drawLine(box.left(), y, p, y);
            painter.drawLine(nTreeRight, y, nTreeRight + 3, y);
        }
    }
    // The vertical lines come from the tree itself: this node's line to its parent, the lines of ancestors
    // that have siblings further down, and the line down to this node's own children.
    if (crVert != 0xFFFFFFFFu)
    {
        // Without a vertical colour of their own the lines are dotted in the horizontal colour.
        painter.setPen(crVert == CLR_DEFAULT ? LinePen(crHorz, true) : LinePen(crVert, false));
        if (cell.m_nLevel > 0)
        {
            // The last sibling's line stops at the middle of the row and forms a corner; with
            // siblings below it runs on to the bottom edge.
            painter.drawLine(p, rect.top(), p, pNode->m_pNextSibling ? rect.bottom() : y);
            // Each step up the tree moves one level width left. For a node at level 3 the
            // ancestors at levels 2 and 1 are visited, with lines in the box columns of levels 1
            // and 0. Ancestors at level 0 have no line to a parent and end the walk.
            int x = p;
            for (const CTreeNode* pAncestor = pNode->m_pParent;
                 pAncestor && pAncestor->m_nLevel > 0 && pAncestor->m_nLevel != 0xFFFF;
                 pAncestor = pAncestor->m_pParent)
            {
                x -= LevelWidth();
                if (pAncestor->m_pNextSibling)
                    painter.drawLine(x, rect.top(), x, rect.bottom());
            }
        }
        if (bHasChildren && (cell.m_nState & CGridCell::eExpanded))
            painter.drawLine(nBoxCentre, box.bottom(), nBoxCentre, rect.bottom());
    }
    if (bHasChildren)
    {
        painter.fillRect(box, Qt::white);
        painter.setPen(LinePen(0x000000, false));
        // drawRect with a one-pixel pen paints one pixel further right and down than the
        // rectangle's size, hence the shrinking.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        const int nMid = box.center().y();
        painter.drawLine(nBoxCentre - 2, nMid, nBoxCentre + 2, nMid);
        // The horizontal stroke alone is a minus; a collapsed node gets the second stroke, which
        // makes it a plus.
        if (!(cell.m_nState & CGridCell::eExpanded))
            painter.drawLine(nBoxCentre, nMid - 2, nBoxCentre, nMid + 2);
    }
    painter.restore();
    rText.setLeft(nTreeRight + GetTextGap());
    return true;
}

// Repeats the steps of paint without drawing, in the same order, so that an editor lies exactly
// over the text.
QRect CTreeCell::GetTextRect(const CTreeGridCtrl& grid, const CGridCell& cell, int nColumn, const QRect& rect)
{
    QRect rText = rect;
    if (nColumn == grid.Grid().GetTreeColumn() && cell.m_nLevel >= 0 && cell.m_pNode)
        rText.setLeft(rect.left() + GetTreeRect(rect, cell.m_nLevel).width() + GetTextGap());
    // Replaces the left edge instead of adding to it, because the check box position already
    // includes the tree part.
    if (cell.m_bCheckCell)
        rText.setLeft(GetCheckBoxRect(rect, cell.m_nLevel).right() + 4);
    if (cell.m_nImage >= 0 && !grid.Image(cell.m_nImage).isNull())
        rText.setLeft(rText.left() + 18);
    return rText;
}

CTreeGridCell::CTreeGridCell(CTreeGridCtrl* pGrid) : QStyledItemDelegate(pGrid), m_pGrid(pGrid) {}

void CTreeGridCell::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    const CGridCell* pCell = CellOf(index);
    if (!pCell)
        return;
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QColor background = index.data(Qt::BackgroundRole).value<QColor>();
    pPainter->fillRect(opt.rect, background);
    QRect rText = opt.rect;
    // Draw is only called for a tree cell; in other columns rText stays the full cell.
    if (index.column() == m_pGrid->Grid().GetTreeColumn() && pCell->m_nLevel >= 0 &&
        !CTreeCell::Draw(*pPainter, *m_pGrid, *pCell, opt.rect, rText))
        return;
    if (pCell->m_bCheckCell)
    {
        const QRect box = CTreeCell::GetCheckBoxRect(opt.rect, pCell->m_nLevel);
        QStyleOptionButton check;
        check.rect = box;
        check.state = QStyle::State_Enabled | (pCell->m_bChecked ? QStyle::State_On : QStyle::State_Off);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, pPainter);
        rText.setLeft(box.right() + 4);
    }
    if (pCell->m_nImage >= 0)
    {
        const QIcon icon = m_pGrid->Image(pCell->m_nImage);
        if (!icon.isNull())
        {
            icon.paint(pPainter, QRect(rText.left(), rText.top() + (rText.height() - 16) / 2, 16, 16));
            // 16 pixels of icon and 2 of gap, the same 18 as in GetTextRect and sizeHint.
            rText.setLeft(rText.left() + 18);
        }
    }
    // The highlight covers only the text part, so tree lines, check box and icon keep the cell's
    // own background. It is lightened because the text below is drawn in the normal text colour
    // even when selected.
    if (opt.state & QStyle::State_Selected)
        pPainter->fillRect(rText, opt.palette.highlight().color().lighter(160));
    pPainter->save();
    pPainter->setPen(opt.palette.color(QPalette::Text));
    pPainter->setFont(opt.font);
    const int nAlign = index.data(Qt::TextAlignmentRole).toInt();
    pPainter->drawText(rText.adjusted(2, 0, -2, 0), nAlign, pCell->m_strText);
    pPainter->restore();
}

QSize CTreeGridCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const CGridCell* pCell = CellOf(index);
    QSize size =
        option.fontMetrics.size(Qt::TextSingleLine, pCell ? pCell->m_strText : QString()) + QSize(8, 6);
    if (!pCell)
        return size;
    if (pCell->m_bCheckCell)
        size.rwidth() += CheckBoxSize() + 6;
    if (pCell->m_nImage >= 0)
        size.rwidth() += 18;
    // Only the width is wanted and it depends on the level alone, so a one-pixel rectangle will
    // do.
    if (index.column() == m_pGrid->Grid().GetTreeColumn() && pCell->m_nLevel >= 0)
        size.rwidth() +=
            CTreeCell::GetTreeRect(QRect(0, 0, 1, 1), pCell->m_nLevel).width() + CTreeCell::GetTextGap();
    return size;
}

void CTreeGridCell::updateEditorGeometry(QWidget* pEditor, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    const CGridCell* pCell = CellOf(index);
    // The editor leaves tree, check box and image visible; without cell data it takes the whole
    // cell.
    pEditor->setGeometry(pCell ? CTreeCell::GetTextRect(*m_pGrid, *pCell, index.column(), option.rect)
                               : option.rect);
}
