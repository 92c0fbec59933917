#pragma once

#include "corvane/dialogs/output/PaperListEditor.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QStyledItemDelegate>

class QLineEdit;
class QPushButton;
class QTableView;

// The candidate papers as a table: a check box for Available, printer, name, width, length, media type and
// the additional-margins cell. Edits go through the CPaperListEditor.
class CPaperListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CPaperListModel(CPaperListEditor& editor, QObject* pParent = nullptr)
        : QAbstractTableModel(pParent), m_editor(editor)
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int nRole) override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Tells the views that rows were added, moved or removed behind their back.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    CPaperListEditor& m_editor;
};

// The in-place editors of the paper table: the printer, paper and media boxes and the number edit.
class CPaperListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    CPaperListDelegate(CPaperListEditor& editor, QObject* pParent)
        : QStyledItemDelegate(pParent), m_editor(editor)
    {
    }

    QWidget* createEditor(QWidget* pParent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* pEditor, const QModelIndex& index) const override;
    void setModelData(QWidget* pEditor, QAbstractItemModel* pModel, const QModelIndex& index) const override;

private:
    CPaperListEditor& m_editor;
};

// The candidate paper list dialog "打印机设置" (template 1290). It edits a working copy of the list it is
// given; OK measures the printers' margins, writes the copy back into that list and into the default list
// of MainUserPreference; Cancel drops the copy. User-interface thread only.
class CSetPageSizeDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CSetPageSizeDlg(CCandidatePaperList* pList, QWidget* pParent = nullptr);

    void accept() override;

    CPaperListEditor& Editor() { return m_editor; }
    QTableView* Table() const { return m_pTable; }
    // The row's additional margins through the margin dialog (column 6).
    void EditAdditionalMargins(int nRow);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void UpdateButtons();
    int SingleSelectedRow() const;
    void SelectRow(int nRow);
    void OnAdd();
    void OnMove(bool bUp);
    void OnDelete();
    void OnRestore();

    CCandidatePaperList* m_pList;
    CCandidatePaperList m_working;
    CPaperListEditor m_editor;
    CPaperListModel m_model;
    QTableView* m_pTable = nullptr;
    QPushButton* m_pUp = nullptr;
    QPushButton* m_pDown = nullptr;
    QPushButton* m_pDelete = nullptr;
};

// The same dialog on the default list of the current settings (MainUserPreference).
class CCurSetPageSizeDlg : public CSetPageSizeDlg
{
    Q_OBJECT

public:
    explicit CCurSetPageSizeDlg(QWidget* pParent = nullptr);
};

// "附加页边距" (template 1280): a paper's four additional margins, with its printer margins shown.
class CAddMarginDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAddMarginDlg(QWidget* pParent = nullptr);

    // Call before exec: fills the edits and the printer-margin text.
    void Load();
    void accept() override;

    double m_dLeft = 0;
    double m_dRight = 0;
    double m_dTop = 0;
    double m_dBottom = 0;
    // Printer margins, index 0 portrait and 1 landscape.
    double m_dPrinterLeft[2] = {0, 0};
    double m_dPrinterRight[2] = {0, 0};
    double m_dPrinterTop[2] = {0, 0};
    double m_dPrinterBottom[2] = {0, 0};

private:
    QLineEdit* m_pTop = nullptr;
    QLineEdit* m_pBottom = nullptr;
    QLineEdit* m_pLeft = nullptr;
    QLineEdit* m_pRight = nullptr;
};
