/*
 * Shows a tree grid in a table view and turns mouse, key and header input into changes of that
 * grid. Callers and signals use grid rows, which include the fixed rows on top, while Qt's model
 * rows leave them out, so code between the two adds or subtracts GetFixedRowCount(). A left press
 * is tried on the tree part, then on a check box, and only then goes to the base class. Expanding
 * asks a callback first, and sorting is left to a target object. While shown, the grid can drive a
 * scroll bar lent by an enclosing tab widget.
 */
#include "corvane/tables/TreeGridCtrl.h"

#include "corvane/tables/TreeCell.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabWidget>
#include <QToolTip>

CTreeGridCtrl::CTreeGridCtrl(QWidget* pParent, int nId) : QTableView(pParent), m_nId(nId)
{
    // The model is set before the connections below, so the view and its headers handle a reset or
    // an insertion first and the heights go to rows they already know.
    setModel(&m_grid);
    setItemDelegate(new CTreeGridCell(this));
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(CTreeGrid::kDefaultRowHeight);
    // Qt raises smaller sizes to the minimum section size, so 0 lets low row heights from the grid
    // through.
    verticalHeader()->setMinimumSectionSize(0);
    // A second click on a selected cell, a double click or a key opens the cell's in-place editor.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CTreeGridCtrl::OnHeaderClicked);
    connect(&m_grid, &CTreeGrid::RowHeightChanged, this, &CTreeGridCtrl::ApplyRowHeight);
    connect(&m_grid, &QAbstractItemModel::modelReset, this, &CTreeGridCtrl::SyncRowHeights);
    connect(&m_grid, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int nFirst, int nLast)
            {
                // The signal gives model rows and ApplyRowHeight takes grid rows: with one fixed
                // row, model rows 0 to 2 become grid rows 1 to 3.
                for (int r = nFirst; r <= nLast; ++r)
                    ApplyRowHeight(r + m_grid.GetFixedRowCount(),
                                   m_grid.GetRowHeight(r + m_grid.GetFixedRowCount()));
            });
}

void CTreeGridCtrl::SetLineColours(COLORREF crHorz, COLORREF crVert)
{
    m_crHorzLine = crHorz;
    m_crVertLine = crVert;
    viewport()->update();
}

// Carries the height of one grid row over to the view. Fixed rows have no model row and are
// skipped: with one fixed row, grid row 0 gives -1, while grid row 3 gives model row 2.
void CTreeGridCtrl::ApplyRowHeight(int nRow, int nHeight)
{
    const int nModelRow = nRow - m_grid.GetFixedRowCount();
    if (nModelRow < 0)
        return;
    setRowHidden(nModelRow, nHeight == 0);
    if (nHeight > 0 && nHeight != CTreeGrid::kDefaultRowHeight)
        setRowHeight(nModelRow, nHeight);
}

// Applies all heights again after a model reset. Height 0 hides a row; any positive height, the
// default included, is set outright.
void CTreeGridCtrl::SyncRowHeights()
{
    for (int r = m_grid.GetFixedRowCount(); r < m_grid.GetRowCount(); ++r)
    {
        const int nHeight = m_grid.GetRowHeight(r);
        setRowHidden(r - m_grid.GetFixedRowCount(), nHeight == 0);
        if (nHeight > 0)
            setRowHeight(r - m_grid.GetFixedRowCount(), nHeight);
    }
}

int CTreeGridCtrl::FocusRow() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.row() + m_grid.GetFixedRowCount() : -1;
}

void CTreeGridCtrl::SetFocusCell(int nRow, int nColumn)
{
    setCurrentIndex(m_grid.index(nRow - m_grid.GetFixedRowCount(), nColumn));
}

// Drops the selection along with the current cell. If there was a current cell, currentChanged
// then reports row -1.
void CTreeGridCtrl::ClearFocusCell()
{
    selectionModel()->clear();
}

QRect CTreeGridCtrl::CellRect(int nRow, int nColumn) const
{
    return visualRect(m_grid.index(nRow - m_grid.GetFixedRowCount(), nColumn));
}

void CTreeGridCtrl::AutoSizeColumns()
{
    for (int c = 0; c < m_grid.GetColumnCount(); ++c)
        if (columnWidth(c) > 0)
            resizeColumnToContents(c);
}

// Without a callback the answer is 0, which lets an expand or collapse go ahead, since only a
// value below 0 cancels.
int CTreeGridCtrl::SendNotify(int nCode, int nRow, int nColumn)
{
    return m_notify ? m_notify(nCode, nRow, nColumn) : 0;
}

// Returns 1 when the press is used up, even if nothing was toggled: a press beside the box, on a
// node without children, or one cancelled by the callback still stays away from the base class. A
// 0 passes it on to the check box test and normal selection.
int CTreeGridCtrl::HitTestExpandBox(Qt::KeyboardModifiers modifiers, const QPoint& point)
{
    if (!hasFocus())
        setFocus();
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || index.column() != m_grid.GetTreeColumn())
        return 0;
    // Shift and Ctrl clicks go on to the base class, which uses them to extend or toggle the
    // selection.
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier))
        return 0;
    const int nRow = index.row() + m_grid.GetFixedRowCount();
    CGridCell* pCell = m_grid.GetCell(nRow, index.column());
    if (!pCell || pCell->m_nLevel < 0 || !pCell->m_pNode)
        return 0;
    bool bOnBox = false;
    if (!CTreeCell::HitTest(point, visualRect(index), pCell->m_nLevel, bOnBox))
        return 0;
    if (!bOnBox || pCell->m_pNode->m_children.empty())
        return 1;
    CTreeNode* pNode = pCell->m_pNode;
    if (pCell->m_nState & CGridCell::eExpanded)
    {
        // The callback is asked while the tree is still unchanged, so it can stop the collapse. It
        // is called again once the rows have changed, and that second answer is ignored.
        if (SendNotify(eBeforeCollapse, nRow, index.column()) < 0)
            return 1;
        m_grid.CollapseTreeNode(pNode);
        SendNotify(eAfterCollapse, nRow, index.column());
    }
    else
    {
        if (SendNotify(eBeforeExpand, nRow, index.column()) < 0)
            return 1;
        m_grid.ExpandTreeNode(pNode);
        SendNotify(eAfterExpand, nRow, index.column());
    }
    viewport()->update();
    return 1;
}

// Changes nothing and does not ask whether the cell is selected, so a double click can be tested
// here without toggling the box again.
bool CTreeGridCtrl::IsOnCheckBox(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    const CGridCell* pCell =
        index.isValid() ? m_grid.GetCell(index.row() + m_grid.GetFixedRowCount(), index.column()) : nullptr;
    return pCell && pCell->m_bCheckCell &&
           CTreeCell::GetCheckBoxRect(visualRect(index), pCell->m_nLevel).contains(point);
}

// Toggles the box under the point. A true result keeps the press from the base class, so the
// selection stays and the click does not open the editor.
bool CTreeGridCtrl::ClickCheckBox(const QPoint& point)
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return false;
    const int nRow = index.row() + m_grid.GetFixedRowCount();
    CGridCell* pCell = m_grid.GetCell(nRow, index.column());
    // Only a selected cell takes a click on its box, as a second click after selecting it.
    if (!pCell || !pCell->m_bCheckCell || !selectionModel()->isSelected(index))
        return false;
    if (!CTreeCell::GetCheckBoxRect(visualRect(index), pCell->m_nLevel).contains(point))
        return false;
    const bool bState = !pCell->m_bChecked;
    // The clicked cell is set first, then its state is propagated, and the signal comes last so
    // that its receivers read the final checks.
    m_grid.SetCheck(nRow, index.column(), bState);
    m_grid.PropagateCheck(nRow, index.column(), bState);
    Q_EMIT CheckChanged(nRow, index.column());
    return true;
}

void CTreeGridCtrl::mousePressEvent(QMouseEvent* pEvent)
{
    // Cleared on each press, so a release that never arrived cannot swallow a later one.
    m_bSkipRelease = false;
    if (pEvent->button() == Qt::LeftButton)
    {
        if (HitTestExpandBox(pEvent->modifiers(), pEvent->position().toPoint()) == 1 ||
            ClickCheckBox(pEvent->position().toPoint()))
        {
            m_bSkipRelease = true;
            pEvent->accept();
            return;
        }
    }
    QTableView::mousePressEvent(pEvent);
}

void CTreeGridCtrl::mouseReleaseEvent(QMouseEvent* pEvent)
{
    // The base class did not see the press, so it must not see the release and finish a click it
    // never began.
    if (m_bSkipRelease)
    {
        m_bSkipRelease = false;
        pEvent->accept();
        return;
    }
    QTableView::mouseReleaseEvent(pEvent);
}

// Qt sends this event in place of the second press, so the expand box is tested again: on a
// collapsed node the first press expands it and the double click collapses it.
void CTreeGridCtrl::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    // A double click on a check box opens no editor: the press that came with it has toggled the box.
    if (pEvent->button() == Qt::LeftButton &&
        (HitTestExpandBox(pEvent->modifiers(), pEvent->position().toPoint()) == 1 ||
         IsOnCheckBox(pEvent->position().toPoint())))
    {
        m_bSkipRelease = true;
        pEvent->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(pEvent);
}

void CTreeGridCtrl::keyPressEvent(QKeyEvent* pEvent)
{
    // Ctrl+A checks the check cells of the first data column; other keys leave the checks as they are.
    if (pEvent->key() == Qt::Key_A && (pEvent->modifiers() & Qt::ControlModifier))
    {
        // Ctrl+A runs on into the editor test below, where the Ctrl modifier stops it from opening
        // an editor.
        m_grid.SetColumnChecks(1, true);
        viewport()->update();
    }
    // Every other key opens the focus cell's editor, a typed character becoming its text; keys do not move
    // the focus cell in this grid.
    const int nKey = pEvent->key();
    const bool bModifierOnly = nKey == Qt::Key_Shift || nKey == Qt::Key_Control || nKey == Qt::Key_Alt ||
                               nKey == Qt::Key_Meta || nKey == Qt::Key_CapsLock || nKey == Qt::Key_AltGr;
    if (!(pEvent->modifiers() & Qt::ControlModifier) && state() == NoState && nKey != Qt::Key_Escape &&
        nKey != Qt::Key_Tab && !bModifierOnly && currentIndex().isValid())
    {
        // A printable key goes along with the edit request. Keys such as F2, Enter or an arrow
        // have no printable text and open the editor by AllEditTriggers, which Qt accepts whatever
        // triggers are configured.
        const QString strText = pEvent->text();
        if (!strText.isEmpty() && strText.front().isPrint())
            edit(currentIndex(), AnyKeyPressed, pEvent);
        else
            edit(currentIndex(), AllEditTriggers, nullptr);
    }
    pEvent->accept();
}

// Moving between columns of one row emits nothing. Losing the current cell emits -1.
void CTreeGridCtrl::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (current.row() != previous.row() || !previous.isValid())
        Q_EMIT SelectionChangedRow(current.isValid() ? current.row() + m_grid.GetFixedRowCount() : -1);
}

void CTreeGridCtrl::OnHeaderClicked(int nColumn)
{
    if (!m_bHeaderSort || nColumn < 0 || nColumn >= m_grid.GetColumnCount() || nColumn == 0)
        return;
    // Override cursors are stacked, so nothing between here and the restore call may return early.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A new column starts ascending; the same column flips, so clicks on column 3, 3 and 5 ask for
    // 1, 0 and 1.
    const int nAscending = nColumn == m_nSortColumn ? (m_bAscending ? 0 : 1) : 1;
    if (m_pSortTarget)
    {
        CGridSortEvent event(nColumn, nAscending);
        // sendEvent returns only after the target has handled the event, so the event can live on
        // the stack and the header mark below is set after the sort.
        QCoreApplication::sendEvent(m_pSortTarget, &event);
    }
    if (m_grid.GetColumnCount() > 1 && m_grid.GetRowCount() > 2)
    {
        m_grid.SetItemBkColour(0, nColumn, 0x0025B0FF);
        m_nSortColumn = nColumn;
        m_bAscending = nAscending != 0;
        viewport()->update();
    }
    QApplication::restoreOverrideCursor();
}

bool CTreeGridCtrl::TitleTip(int nRow, int nColumn, QRect& rTip, QString& strText) const
{
    const CGridCell* pCell = m_grid.GetCell(nRow, nColumn);
    if (!pCell || nRow < m_grid.GetFixedRowCount() || pCell->m_strText.isEmpty())
        return false;
    // A hidden row or column has an empty rectangle and gets no tip.
    const QRect cell = CellRect(nRow, nColumn);
    if (cell.isEmpty())
        return false;
    constexpr int kMargin = 2;
    if (nColumn == m_grid.GetTreeColumn() && pCell->m_nLevel >= 0 && pCell->m_pNode)
    {
        const int nTreeRight = cell.left() + CTreeCell::GetTreeRect(cell, pCell->m_nLevel).width();
        // Left plus width is used because QRect::right() lies one pixel short of it. If the text
        // gap were 6, a tree part 50 wide in a cell 60 wide would give 50 + 6 + 2 + 2 = 60 and so
        // no tip.
        if (nTreeRight + CTreeCell::GetTextGap() + kMargin + 2 >= cell.left() + cell.width())
            return false;
    }
    const QRect text = CTreeCell::GetTextRect(*this, *pCell, nColumn, cell);
    // The margin counts on both sides: in a text area 100 wide, a text of 96 needs 100 and fits,
    // while one of 97 needs 101 and gets a tip.
    const int nNeeded = fontMetrics().horizontalAdvance(pCell->m_strText) + 2 * kMargin;
    if (nNeeded <= text.width())
        return false;
    rTip = QRect(text.left(), cell.top(), text.width(), cell.height());
    strText = pCell->m_strText;
    return true;
}

bool CTreeGridCtrl::viewportEvent(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::ToolTip)
    {
        auto* pHelp = static_cast<QHelpEvent*>(pEvent);
        const QModelIndex index = indexAt(pHelp->pos());
        QRect rTip;
        QString strText;
        if (index.isValid() &&
            TitleTip(index.row() + m_grid.GetFixedRowCount(), index.column(), rTip, strText))
            QToolTip::showText(viewport()->mapToGlobal(rTip.topLeft()), strText, viewport(), rTip);
        else
            QToolTip::hideText();
        // Reported as handled in both cases, so the base class shows no tool tip of its own.
        return true;
    }
    return QTableView::viewportEvent(pEvent);
}

// The nearest enclosing tab widget decides, and the search does not go on to outer ones. Its
// bottom right corner is tried before the top right, and the first scroll bar found must be
// horizontal.
QScrollBar* CTreeGridCtrl::SharedScrollBar() const
{
    for (QWidget* pWidget = parentWidget(); pWidget; pWidget = pWidget->parentWidget())
    {
        if (auto* pTabs = qobject_cast<QTabWidget*>(pWidget))
        {
            for (Qt::Corner corner : {Qt::BottomRightCorner, Qt::TopRightCorner})
                if (auto* pBar = qobject_cast<QScrollBar*>(pTabs->cornerWidget(corner)))
                    return pBar->orientation() == Qt::Horizontal ? pBar : nullptr;
            return nullptr;
        }
    }
    return nullptr;
}

void CTreeGridCtrl::AttachSharedScrollBar()
{
    // Detaching first keeps a repeated show from doubling the connections.
    DetachSharedScrollBar();
    QScrollBar* pShared = SharedScrollBar();
    setHorizontalScrollBarPolicy(pShared ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (!pShared)
        return;
    m_pShared = pShared;
    // Several grids can share one bar, so the bar itself records which grid drives it now.
    pShared->setProperty("qvOwner", QVariant::fromValue<QObject*>(this));
    QScrollBar* pOwn = horizontalScrollBar();
    auto sync = [pOwn, pShared]
    {
        // The range goes before the value because setValue clamps to the current range.
        pShared->setRange(pOwn->minimum(), pOwn->maximum());
        pShared->setPageStep(pOwn->pageStep());
        pShared->setSingleStep(pOwn->singleStep());
        pShared->setValue(pOwn->value());
        pShared->setEnabled(pOwn->maximum() > pOwn->minimum());
    };
    // The first copy is made before the bars are linked, so an old value of the shared bar cannot
    // scroll this grid. Afterwards the two follow each other, and the echo ends because setting an
    // unchanged value emits nothing.
    sync();
    m_sharedLinks << connect(pOwn, &QScrollBar::rangeChanged, this, sync)
                  << connect(pOwn, &QScrollBar::valueChanged, pShared, &QScrollBar::setValue)
                  << connect(pShared, &QScrollBar::valueChanged, pOwn, &QScrollBar::setValue);
}

void CTreeGridCtrl::DetachSharedScrollBar()
{
    // The links are cut before the bar is emptied; otherwise its reset to 0 would scroll this grid
    // back to the start.
    for (const QMetaObject::Connection& link : std::as_const(m_sharedLinks))
        disconnect(link);
    m_sharedLinks.clear();
    // If another grid has attached itself before this one is hidden, the bar belongs to that grid
    // and is left alone.
    if (m_pShared && m_pShared->property("qvOwner").value<QObject*>() == this)
    {
        // A view that does not use the bar leaves it empty.
        m_pShared->setProperty("qvOwner", QVariant());
        m_pShared->setRange(0, 0);
        m_pShared->setEnabled(false);
    }
    m_pShared = nullptr;
}

void CTreeGridCtrl::showEvent(QShowEvent* pEvent)
{
    QTableView::showEvent(pEvent);
    AttachSharedScrollBar();
}

void CTreeGridCtrl::hideEvent(QHideEvent* pEvent)
{
    DetachSharedScrollBar();
    QTableView::hideEvent(pEvent);
}
