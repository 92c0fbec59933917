/*
 * Runs a field table that is edited by clicking: a name list in column 1, text boxes in columns 2
 * to 4 and flags in columns 5 to 8. Mouse events are turned into a row and column and handed to
 * ClickCell, DoubleClickCell or ShowContextMenu, which call the owning page for what the view does
 * not do itself. The current and previous cell, m_bEditing and m_editIndex carry the edit state
 * between events. The last row is set apart: it gets no text box and no context menu.
 */
#include "corvane/dialogs/config/EditListCtrl.h"

#include "corvane/dialogs/config/TableSetDlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>

void CFieldCellDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    const int nImage = index.data(CEditListCtrl::kImageRole).toInt();
    if (nImage != CEditListCtrl::kImageSet && nImage != CEditListCtrl::kImageCleared)
    {
        QStyledItemDelegate::paint(pPainter, option, index);
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    const QWidget* pWidget = option.widget;
    QStyle* pStyle = pWidget ? pWidget->style() : QApplication::style();
    // The cell panel is drawn before the indicator, which would otherwise be covered by it.
    pStyle->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, pPainter, pWidget);
    QStyleOptionButton check;
    // The style supplies the indicator's size; its position is then replaced by the centre of the
    // cell.
    check.rect = pStyle->subElementRect(QStyle::SE_CheckBoxIndicator, &check, pWidget);
    check.rect.moveCenter(option.rect.center());
    check.state =
        QStyle::State_Enabled | (nImage == CEditListCtrl::kImageSet ? QStyle::State_On : QStyle::State_Off);
    pStyle->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, pPainter, pWidget);
}

QWidget* CFieldCellDelegate::createEditor(QWidget* pParent, const QStyleOptionViewItem&,
                                          const QModelIndex&) const
{
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setObjectName(QStringLiteral("cellEdit337"));
    pEdit->setFont(QApplication::font());
    return pEdit;
}

void CFieldCellDelegate::setEditorData(QWidget* pEditor, const QModelIndex& index) const
{
    if (auto* pEdit = qobject_cast<QLineEdit*>(pEditor))
    {
        pEdit->setText(index.data(Qt::DisplayRole).toString());
        pEdit->selectAll();
    }
}

CEditListCtrl::CEditListCtrl(QWidget* pParent)
    : QTableView(pParent), m_pModel(new QStandardItemModel(0, kColumnCount, this)), m_pMenu(new QMenu(this))
{
    setModel(m_pModel);
    setItemDelegate(new CFieldCellDelegate(this));
    // The view does not start edits by itself; BeginCellEdit does so with edit(), which works
    // without a trigger.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    verticalHeader()->hide();
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_pMenu->setTitle(QStringLiteral("配置选项卡列表控制"));
    m_pMenu->addAction(QStringLiteral("插入新子项"))->setData(int(ID_INSERT_ITEM));
    m_pMenu->addAction(QStringLiteral("删除"))->setData(int(ID_DELETE_ITEM));
    connect(m_pMenu, &QMenu::triggered, this, &CEditListCtrl::OnMenuAction);
    // Scrolling moves the cells away from an open edit box: the edit ends first.
    auto endOnScroll = [this]()
    {
        EndCellEdit();
        // EndCellEdit clears the flag only when an edit box is open, but the name list in column 1
        // sets it without one.
        m_bEditing = 0;
    };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, endOnScroll);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, endOnScroll);
}

QString CEditListCtrl::ItemText(int nRow, int nColumn) const
{
    return m_pModel->index(nRow, nColumn).data(Qt::DisplayRole).toString();
}

// Creates the item when the cell has none, as after insertRow. setItem enlarges the model when the
// cell lies beyond its last row or column.
void CEditListCtrl::SetItemText(int nRow, int nColumn, const QString& strText)
{
    QStandardItem* pItem = m_pModel->item(nRow, nColumn);
    if (!pItem)
    {
        pItem = new QStandardItem;
        m_pModel->setItem(nRow, nColumn, pItem);
    }
    pItem->setText(strText);
    pItem->setTextAlignment(Qt::AlignCenter);
}

void CEditListCtrl::SetItemImage(int nRow, int nColumn, int nImage)
{
    QStandardItem* pItem = m_pModel->item(nRow, nColumn);
    if (!pItem)
    {
        pItem = new QStandardItem;
        m_pModel->setItem(nRow, nColumn, pItem);
    }
    pItem->setData(nImage, kImageRole);
}

int CEditListCtrl::ItemImage(int nRow, int nColumn) const
{
    return m_pModel->index(nRow, nColumn).data(kImageRole).toInt();
}

int CEditListCtrl::GetItemCount() const
{
    return m_pModel->rowCount();
}

// The direct parent must be a page of the matching kind. CCurTableSetDlg is also a CTableSetDlg,
// so the first cast alone would accept it. On null, ClickCell and the insert and delete commands
// return without acting.
CTableSetDlg* CEditListCtrl::OwnPage() const
{
    CTableSetDlg* pPage = qobject_cast<CTableSetDlg*>(parentWidget());
    return pPage && !qobject_cast<CCurTableSetDlg*>(pPage) ? pPage : nullptr;
}

int CEditListCtrl::NextNameNumber()
{
    // One counter serves the lists of this kind for the whole run and gives 1 first;
    // CCurEditListCtrl has its own.
    static int s_nCounter = 0;
    return ++s_nCounter;
}

CTableSetDlg* CCurEditListCtrl::OwnPage() const
{
    return qobject_cast<CCurTableSetDlg*>(parentWidget());
}

int CCurEditListCtrl::NextNameNumber()
{
    static int s_nCounter = 0;
    return ++s_nCounter;
}

QWidget* CEditListCtrl::CellEditor() const
{
    // The index is persistent, so it follows its row when rows are inserted above and turns
    // invalid when the row is removed.
    return m_editIndex.isValid() ? indexWidget(m_editIndex) : nullptr;
}

void CEditListCtrl::BeginCellEdit()
{
    const QModelIndex index = m_pModel->index(m_nCurRow, m_nCurColumn);
    if (!index.isValid())
        return;
    if (!m_pModel->itemFromIndex(index))
        SetItemText(m_nCurRow, m_nCurColumn, QString());
    edit(index);
    m_editIndex = index;
    if (QWidget* pEditor = indexWidget(index))
    {
        // The page sees the Enter key before the editor's own handling.
        if (CTableSetDlg* pPage = OwnPage())
            pEditor->installEventFilter(pPage);
        pEditor->setFocus();
    }
}

void CEditListCtrl::EndCellEdit()
{
    if (QWidget* pEditor = CellEditor())
    {
        // The text has to be committed first, as closing the editor does not store it.
        commitData(pEditor);
        closeEditor(pEditor, QAbstractItemDelegate::NoHint);
    }
    m_editIndex = QPersistentModelIndex();
}

// Closing by Escape or loss of focus also passes here, so m_bEditing does not stay set after the
// box has gone.
void CEditListCtrl::closeEditor(QWidget* pEditor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(pEditor, hint);
    m_bEditing = 0;
}

void CEditListCtrl::ClickCell(int nRow, int nColumn)
{
    CTableSetDlg* pPage = OwnPage();
    if (!pPage || nColumn < 1 || nColumn > 8)
        return;
    m_nCurRow = nRow;
    m_nCurColumn = nColumn;
    // Returning here leaves the previous cell as it was: after a click on row 0 column 2 and one
    // on a flag, another click on row 0 column 2 still counts as the same cell.
    if (nColumn >= 5)
    {
        pPage->ToggleFieldFlag(nRow, nColumn);
        return;
    }
    const QString strText = ItemText(nRow, nColumn);
    const int n = GetItemCount();
    const bool bSameCell = nRow == m_nPrevRow && nColumn == m_nPrevColumn;
    // An empty cell opens on the first click. A filled one is only remembered then and opens on
    // the next click in the same cell.
    if (strText.isEmpty() || bSameCell)
    {
        if (nColumn == 1)
        {
            pPage->ShowFieldNameCombo();
            m_bEditing = 1;
        }
        else if (nRow + 1 < n)
        {
            // The earlier edit ends before the new one begins, and m_bEditing is set last because
            // closing the old editor clears it.
            EndCellEdit();
            m_nCurRow = nRow;
            m_nCurColumn = nColumn;
            BeginCellEdit();
            m_bEditing = 1;
        }
    }
    m_nPrevRow = nRow;
    m_nPrevColumn = nColumn;
}

void CEditListCtrl::DoubleClickCell(int nRow, int nColumn)
{
    EndCellEdit();
    CTableSetDlg* pPage = OwnPage();
    // Columns 5 to 8 are left out, so a quick double click toggles a flag once, on its first
    // press.
    if (!pPage || nColumn < 1 || nColumn > 4)
        return;
    m_nCurRow = nRow;
    m_nCurColumn = nColumn;
    if (nColumn == 1)
        pPage->ShowFieldNameCombo();
    else if (nRow + 1 < GetItemCount())
        BeginCellEdit();
    m_bEditing = 1;
    m_nPrevRow = nRow;
    m_nPrevColumn = nColumn;
}

void CEditListCtrl::mousePressEvent(QMouseEvent* pEvent)
{
    const QModelIndex index = indexAt(pEvent->position().toPoint());
    if (pEvent->button() == Qt::RightButton)
    {
        if (index.isValid())
            ShowContextMenu(index.row(), pEvent->globalPosition().toPoint());
        return;
    }
    QTableView::mousePressEvent(pEvent);
    if (pEvent->button() != Qt::LeftButton)
        return;
    if (!index.isValid())
    {
        setFocus();
        return;
    }
    ClickCell(index.row(), index.column());
}

void CEditListCtrl::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    const QModelIndex index = indexAt(pEvent->position().toPoint());
    if (pEvent->button() != Qt::LeftButton || !index.isValid())
        return;
    DoubleClickCell(index.row(), index.column());
}

bool CEditListCtrl::ShowContextMenu(int nRow, const QPoint& globalPos)
{
    // With four rows, rows 0 to 2 get the menu and row 3 does not.
    if (nRow < 0 || nRow + 1 >= GetItemCount())
        return false;
    // popup returns before a command is chosen, so the row is kept for OnInsertItem and
    // OnDeleteItem.
    m_nSelectionMark = nRow;
    selectRow(nRow);
    setCurrentIndex(m_pModel->index(nRow, 1));
    m_pMenu->popup(globalPos);
    setFocus();
    return true;
}

void CEditListCtrl::OnMenuAction(QAction* pAction)
{
    if (pAction->data().toInt() == ID_INSERT_ITEM)
        OnInsertItem();
    else if (pAction->data().toInt() == ID_DELETE_ITEM)
        OnDeleteItem();
}

void CEditListCtrl::OnInsertItem()
{
    CTableSetDlg* pPage = OwnPage();
    if (m_nSelectionMark < 0 || !pPage)
        return;
    const QString strName = QStringLiteral("属性名") + QString::number(NextNameNumber());
    // The new row goes above the marked one and takes its index; the page is given the same index,
    // so its rows can stay in step with the view.
    m_pModel->insertRow(m_nSelectionMark);
    SetItemText(m_nSelectionMark, 1, strName);
    pPage->InsertFieldRow(m_nSelectionMark, strName);
}

void CEditListCtrl::OnDeleteItem()
{
    CTableSetDlg* pPage = OwnPage();
    if (m_nSelectionMark < 0 || !pPage || m_nSelectionMark + 1 >= GetItemCount())
        return;
    EndCellEdit();
    const int nRow = m_nSelectionMark;
    m_pModel->removeRow(nRow);
    pPage->DeleteFieldRow(nRow);
    // Without a mark, a further delete does nothing until the menu opens again. The cell positions
    // are dropped too, because the rows below have moved up.
    m_nSelectionMark = -1;
    m_nPrevRow = m_nPrevColumn = m_nCurRow = m_nCurColumn = -1;
}
