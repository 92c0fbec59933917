#pragma once

#include "morrowfen/settings/PredefineDrawingFormList.h"

#include <QDialog>
#include <QStyledItemDelegate>
#include <QWidget>

class QComboBox;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// The tab page "图纸幅面" (template 1023): the predefined sheet formats of the set being edited and the
// format to which summaries convert ("汇总折算幅面"). Every committed edit is written at once into the
// edited list, each format with its width not greater than its length; the host saves that list. OnOK
// only checks that the names differ.
class CFrameListEditDlg : public QWidget
{
    Q_OBJECT

public:
    // The edited list belongs to the host and must outlive the page.
    explicit CFrameListEditDlg(CPredefineDrawingFormList* pForms, QWidget* pParent = nullptr);

    void FillList();
    // False, after message 40014, when two rows share a name.
    bool OnOK();
    // The host reloaded its list: the next activation refills the rows.
    void MarkRefill() { m_bRefill = true; }
    void OnTabActivated();

    void OnAdd();
    void OnMove(bool bUp);
    void OnDelete();
    void OnReset();
    // Commits a cell as its in-place editor would; false when refused (a duplicate name).
    bool CommitCell(int nRow, int nColumn, const QString& strText);

    QTableWidget* Table() const { return m_pTable; }
    QComboBox* SummaryCombo() const { return m_pSummary; }

protected:
    // The arrow keys up and down do not move through the rows.
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    void WriteBack();
    void FillSummaryCombo();
    void ShowRow(int nRow);
    void UpdateButtons();

    CPredefineDrawingFormList* m_pForms;
    QTableWidget* m_pTable = nullptr;
    CPredefineDrawingFormList m_rows;
    int m_nAdded = -1;
    QComboBox* m_pSummary = nullptr;
    QPushButton* m_pUp = nullptr;
    QPushButton* m_pDown = nullptr;
    QPushButton* m_pDelete = nullptr;
    bool m_bRefill = false;
    bool m_bFilling = false;
};

// The in-place editors of the sheet-format table: the unit cell's box, an edit for the others. Tab in an
// editor commits it and opens the editor of the next column of the same row; from the last column it
// commits and leaves the table, as Tab leaves any control.
class CFrameUnitDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit CFrameUnitDelegate(QTableWidget* pTable);
    QWidget* createEditor(QWidget* pParent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* pEditor, const QModelIndex& index) const override;
    void setModelData(QWidget* pEditor, QAbstractItemModel* pModel, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    QTableWidget* m_pTable;
};

// "图纸幅面列表编辑" (template 366): the sheet-format page over a copy of the default list; OK writes the
// copy back into the defaults, Cancel drops every edit.
class CCurFrameListEditDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CCurFrameListEditDlg(QWidget* pParent = nullptr);

    void accept() override;

    CFrameListEditDlg* Page() const { return m_pPage; }
    const CPredefineDrawingFormList& Edited() const { return m_forms; }

private:
    CPredefineDrawingFormList m_forms;
    CFrameListEditDlg* m_pPage = nullptr;
};
