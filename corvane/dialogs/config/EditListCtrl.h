#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

class CTableSetDlg;
class QMenu;
class QStandardItemModel;

// Draws the flag columns as check marks and edits text cells in a plain line edit.
class CFieldCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* pParent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* pEditor, const QModelIndex& index) const override;
};

// The field list of a table layout page: columns 1 to 4 are texts edited in place (the name through the
// page's field-name chooser), columns 5 to 8 flags toggled by a click, and a context menu inserts and
// deletes field rows. The last row is an empty placeholder. Everything touching field data goes to the
// page; inside another parent the control is a plain list. Owned by its page.
class CEditListCtrl : public QTableView
{
    Q_OBJECT
public:
    enum
    {
        kColumnCount = 9,
        kImageSet = 1,
        kImageCleared = 2,
        kImageRole = Qt::UserRole + 1,
        ID_INSERT_ITEM = 379,
        ID_DELETE_ITEM = 380,
    };

    explicit CEditListCtrl(QWidget* pParent = nullptr);

    QStandardItemModel* Model() const { return m_pModel; }
    QString ItemText(int nRow, int nColumn) const;
    void SetItemText(int nRow, int nColumn, const QString& strText);
    void SetItemImage(int nRow, int nColumn, int nImage);
    int ItemImage(int nRow, int nColumn) const;
    int GetItemCount() const;

    void BeginCellEdit();
    void EndCellEdit();
    // The cell edit box while one is open.
    QWidget* CellEditor() const;

    // The click rules on a cell, as a left button press on it runs them.
    void ClickCell(int nRow, int nColumn);
    void DoubleClickCell(int nRow, int nColumn);
    // Selects the row and shows the insert/delete menu; false (no menu) on the placeholder row.
    bool ShowContextMenu(int nRow, const QPoint& globalPos);
    QMenu* ContextMenu() const { return m_pMenu; }

    void OnInsertItem();
    void OnDeleteItem();

    int m_nCurRow = -1;
    int m_nCurColumn = -1;
    int m_nPrevRow = -1;
    int m_nPrevColumn = -1;
    int m_bEditing = 0;
    int m_nSelectionMark = -1;

protected:
    // The page whose kind enables editing, else null.
    virtual CTableSetDlg* OwnPage() const;
    // The next number of the "属性名" names, one counter per control class for the whole process.
    virtual int NextNameNumber();

    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void closeEditor(QWidget* pEditor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void OnMenuAction(QAction* pAction);

    QStandardItemModel* m_pModel;
    QMenu* m_pMenu;
    QPersistentModelIndex m_editIndex;
};

// The list control of the current-task page.
class CCurEditListCtrl : public CEditListCtrl
{
    Q_OBJECT
public:
    using CEditListCtrl::CEditListCtrl;

protected:
    CTableSetDlg* OwnPage() const override;
    int NextNameNumber() override;
};
