#pragma once

#include "corvane/tables/TreeGrid.h"

#include <QEvent>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>

#include <functional>

// Asks the active view to sort: column (never 0) and 1 for ascending, 0 for descending. The grid sends
// it on a header click; the receiver sorts.
inline constexpr int WM_GRID_SORT = 0x468;
class CGridSortEvent : public QEvent
{
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + WM_GRID_SORT);
    CGridSortEvent(int nColumn, int nAscending) : QEvent(kType), m_nColumn(nColumn), m_nAscending(nAscending)
    {
    }
    int m_nColumn;
    int m_nAscending;
};

// The tree grid window: shows a CTreeGrid, draws the tree part of the tree column, expands and collapses
// on the expand box, checks on the check box with propagation, and asks its sort target to sort on a
// header click. Owned by its view. User-interface thread.
class CTreeGridCtrl : public QTableView
{
    Q_OBJECT
public:
    // Notification codes sent to the owner around a click on the expand box; an answer below 0 to the
    // "before" codes cancels.
    enum
    {
        eBeforeExpand = -112,
        eAfterExpand = -111,
        eBeforeCollapse = -110,
        eAfterCollapse = -109,
    };
    using Notify = std::function<int(int nCode, int nRow, int nColumn)>;

    explicit CTreeGridCtrl(QWidget* pParent = nullptr, int nId = 100);

    CTreeGrid& Grid() { return m_grid; }
    const CTreeGrid& Grid() const { return m_grid; }
    int Id() const { return m_nId; }

    COLORREF GetHorzLineColour() const { return m_crHorzLine; }
    COLORREF GetVertLineColour() const { return m_crVertLine; }
    void SetLineColours(COLORREF crHorz, COLORREF crVert);
    void SetImageList(const QList<QIcon>& images) { m_images = images; }
    QIcon Image(int nIndex) const
    {
        return nIndex >= 0 && nIndex < m_images.size() ? m_images[nIndex] : QIcon();
    }
    void SetNotify(Notify notify) { m_notify = std::move(notify); }
    void SetSortTarget(QObject* pTarget) { m_pSortTarget = pTarget; }
    void SetHeaderSort(bool bSort) { m_bHeaderSort = bSort; }
    int GetSortColumn() const { return m_nSortColumn; }
    bool GetSortAscending() const { return m_bAscending; }
    void SetSortColumn(int nColumn) { m_nSortColumn = nColumn; }
    void SetSortAscending(bool bAscending) { m_bAscending = bAscending; }
    // The grid row of the focus cell; -1 when none.
    int FocusRow() const;
    void SetFocusCell(int nRow, int nColumn);
    void ClearFocusCell();
    // The cell rectangle of a grid row and column in viewport coordinates.
    QRect CellRect(int nRow, int nColumn) const;
    // Sizes every column of non-zero width to its content.
    void AutoSizeColumns();
    // 1 when the point lies on the tree part of a tree-column cell (after expanding or collapsing when on
    // the expand box), else 0.
    int HitTestExpandBox(Qt::KeyboardModifiers modifiers, const QPoint& point);
    // The header click: asks the sort target and marks the column.
    void OnHeaderClicked(int nColumn);
    // The title tip of a cell whose text does not fit: its text and where it stands (viewport coordinates).
    // In the tree column the tip starts after the tree part, and a cell whose tree part leaves no room for
    // text has none. False when the cell gets no tip.
    bool TitleTip(int nRow, int nColumn, QRect& rTip, QString& strText) const;
    // The horizontal scroll bar that the tab view holding the grid lends its views; null when none.
    QScrollBar* SharedScrollBar() const;

Q_SIGNALS:
    // The focus row changed (grid row).
    void SelectionChangedRow(int nRow);
    // A check cell was clicked and its new state propagated.
    void CheckChanged(int nRow, int nColumn);

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool viewportEvent(QEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

private:
    void SyncRowHeights();
    void ApplyRowHeight(int nRow, int nHeight);
    int SendNotify(int nCode, int nRow, int nColumn);
    bool ClickCheckBox(const QPoint& point);
    bool IsOnCheckBox(const QPoint& point) const;
    // While the grid is shown it drives the shared scroll bar, in place of its own horizontal one.
    void AttachSharedScrollBar();
    void DetachSharedScrollBar();

    CTreeGrid m_grid;
    int m_nId;
    COLORREF m_crHorzLine = 0x00FA0000;
    COLORREF m_crVertLine = 0x003200DC;
    QList<QIcon> m_images;
    Notify m_notify;
    QObject* m_pSortTarget = nullptr;
    bool m_bHeaderSort = false;
    int m_nSortColumn = -1;
    bool m_bAscending = true;
    bool m_bSkipRelease = false;
    QPointer<QScrollBar> m_pShared;
    QList<QMetaObject::Connection> m_sharedLinks;
};
