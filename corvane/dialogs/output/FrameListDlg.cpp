/*
 * Edits a list of drawing sheet sizes in a four-column table of name, unit, length and width. The
 * page keeps two copies: m_rows matches the table row for row and holds the values as typed, while
 * the caller's list receives them through WriteBack with the longer side as length. A cell edit
 * runs from the delegate's editor into the table item, then through itemChanged to CommitCell,
 * which updates m_rows, redraws the row and writes back. Code that fills cells raises m_bFilling
 * so that its own changes are not taken for edits. The dialog at the end runs the page on a
 * private copy of the user preference and stores it only when accepted.
 */
#include "corvane/dialogs/output/FrameListDlg.h"

#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/OutputMessage.h"
#include "corvane/dialogs/output/OutputUnits.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

using DialogControls::Named;

namespace
{
// CommitCell turns the text back into a unit by comparing it with string 40008, so both must use
// the same pair of strings.
QString UnitText(int nUnit)
{
    return OutputStrings::Text(nUnit != 0 ? 40009 : 40008);
}

// Makes the longer side the length: a length of 297 with a width of 420 becomes 420 by 297. Equal
// sides stay as they are.
void OrderSides(CPredefineDrawingForm& form)
{
    if (form.m_dWidth > form.m_dLength)
        std::swap(form.m_dWidth, form.m_dLength);
}
} // namespace

CFrameUnitDelegate::CFrameUnitDelegate(QTableWidget* pTable) : QStyledItemDelegate(pTable), m_pTable(pTable)
{
}

// Replaces the usual Tab handling of an open editor. Tab commits the cell and opens the next one
// in the same row, or leaves the table from the last column, where the standard delegate would go
// on to another cell. Other keys, including Shift+Tab, which arrives as Key_Backtab, go to the
// base class.
bool CFrameUnitDelegate::eventFilter(QObject* pObject, QEvent* pEvent)
{
    auto* pEditor = qobject_cast<QWidget*>(pObject);
    if (!pEditor || pEvent->type() != QEvent::KeyPress ||
        static_cast<QKeyEvent*>(pEvent)->key() != Qt::Key_Tab)
        return QStyledItemDelegate::eventFilter(pObject, pEvent);
    // The cell is found from the editor's position, so this has to happen before the editor is
    // closed. The editor lies in the viewport, whose coordinates indexAt expects.
    const QModelIndex index = m_pTable->indexAt(pEditor->geometry().center());
    Q_EMIT commitData(pEditor);
    // NoHint keeps the view from opening another editor by itself; the code below decides where to
    // go.
    Q_EMIT closeEditor(pEditor, QAbstractItemDelegate::NoHint);
    if (index.isValid() && index.column() + 1 < m_pTable->columnCount())
    {
        // The commit may have made ShowRow replace the items of this row, so the neighbour is
        // looked up by row and column afterwards.
        const QModelIndex next = index.sibling(index.row(), index.column() + 1);
        m_pTable->setCurrentIndex(next);
        m_pTable->edit(next);
        return true;
    }
    // From the last column the focus goes on to the dialog's next control.
    for (QWidget* pNext = m_pTable->nextInFocusChain(); pNext && pNext != m_pTable;
         pNext = pNext->nextInFocusChain())
    {
        // The focus chain also holds the table's own child widgets, which are passed over. The
        // chain is a ring, so the loop ends on returning to the table, and the focus then stays
        // put if nothing suitable was found.
        if (!m_pTable->isAncestorOf(pNext) && pNext->isEnabled() && pNext->isVisible() &&
            (pNext->focusPolicy() & Qt::TabFocus))
        {
            pNext->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    return true;
}

// Column 1, the unit, gets a list of the two unit texts; the other columns keep the standard
// editor.
QWidget* CFrameUnitDelegate::createEditor(QWidget* pParent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    if (index.column() != 1)
        return Named(QStyledItemDelegate::createEditor(pParent, option, index), 1031);
    auto* pBox = Named(new QComboBox(pParent), 1030);
    pBox->addItems({OutputStrings::Text(40009), OutputStrings::Text(40008)});
    return pBox;
}

void CFrameUnitDelegate::setEditorData(QWidget* pEditor, const QModelIndex& index) const
{
    // Selection goes by text, so the order of the list does not matter. A text that is not in the
    // list gives -1 and leaves the box without a selection.
    if (auto* pBox = qobject_cast<QComboBox*>(pEditor))
        pBox->setCurrentIndex(pBox->findText(index.data().toString()));
    else
        QStyledItemDelegate::setEditorData(pEditor, index);
}

void CFrameUnitDelegate::setModelData(QWidget* pEditor, QAbstractItemModel* pModel,
                                      const QModelIndex& index) const
{
    // Stores the text and not the index, because CommitCell compares the cell's text to find the
    // unit.
    if (auto* pBox = qobject_cast<QComboBox*>(pEditor))
        pModel->setData(index, pBox->currentText());
    else
        QStyledItemDelegate::setModelData(pEditor, pModel, index);
}

// Edits the list behind pForms in place, so that list must outlive the page.
CFrameListEditDlg::CFrameListEditDlg(CPredefineDrawingFormList* pForms, QWidget* pParent)
    : QWidget(pParent), m_pForms(pForms)
{
    setObjectName(QStringLiteral("1023"));
    auto* pMain = new QGridLayout(this);
    m_pTable = Named(new QTableWidget(0, 4), 1024);
    m_pTable->setHorizontalHeaderLabels({OutputStrings::Text(40010), OutputStrings::Text(40011),
                                         OutputStrings::Text(40012), OutputStrings::Text(40013)});
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A cell opens on a double click or on a click in a row already selected, so a first click
    // just selects.
    m_pTable->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked);
    m_pTable->setItemDelegate(new CFrameUnitDelegate(m_pTable));
    m_pTable->installEventFilter(this);
    // Column widths are fixed.
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pTable->verticalHeader()->hide();
    m_pTable->verticalHeader()->setDefaultSectionSize(20);
    m_pTable->setMinimumWidth(400);
    // Gives widths of 100, 100, 90 and 90, which is 380 of the 400 minimum and leaves some room
    // for the frame and scroll bar.
    const int w = 400 / 4;
    const int kWidths[4] = {w, w, static_cast<int>(0.9 * w), static_cast<int>(0.9 * w)};
    for (int i = 0; i < 4; ++i)
        m_pTable->setColumnWidth(i, kWidths[i]);
    pMain->addWidget(m_pTable, 0, 0, 6, 1);
    auto* pAdd = Named(new QPushButton(QStringLiteral("添加(&A)")), 1025);
    m_pUp = Named(new QPushButton(QStringLiteral("上移(&U)")), 1026);
    m_pDown = Named(new QPushButton(QStringLiteral("下移(&O)")), 1027);
    m_pDelete = Named(new QPushButton(QStringLiteral("删除(&D)")), 1028);
    auto* pReset = Named(new QPushButton(QStringLiteral("重置(&R)")), 1029);
    int nRow = 0;
    for (QPushButton* p : {pAdd, m_pUp, m_pDown, m_pDelete, pReset})
        pMain->addWidget(p, nRow++, 1);
    m_pSummary = Named(new QComboBox, 1453);
    pMain->addWidget(new QLabel(QStringLiteral("汇总折算幅面：")), 6, 0);
    pMain->addWidget(m_pSummary, 7, 0);

    connect(pAdd, &QPushButton::clicked, this, &CFrameListEditDlg::OnAdd);
    connect(m_pUp, &QPushButton::clicked, this, [this] { OnMove(true); });
    connect(m_pDown, &QPushButton::clicked, this, [this] { OnMove(false); });
    connect(m_pDelete, &QPushButton::clicked, this, &CFrameListEditDlg::OnDelete);
    connect(pReset, &QPushButton::clicked, this, &CFrameListEditDlg::OnReset);
    connect(m_pTable, &QTableWidget::itemSelectionChanged, this, &CFrameListEditDlg::UpdateButtons);
    // ShowRow, called from CommitCell, replaces the changed item, so its position and text are
    // taken out here and the item itself is not passed on.
    connect(m_pTable, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* pItem)
            {
                if (!m_bFilling)
                    CommitCell(pItem->row(), pItem->column(), pItem->text());
            });
    // activated is raised by a user's choice only, so refilling the list does not overwrite the
    // stored base paper name.
    connect(m_pSummary, &QComboBox::activated, this,
            [this] { m_pForms->m_strBasePaperNameForSum = m_pSummary->currentText(); });
    FillList();
    FillSummaryCombo();
    // Nothing is selected yet and no selection signal has arrived, so the buttons that need a row
    // start disabled.
    m_pUp->setEnabled(false);
    m_pDown->setEnabled(false);
    m_pDelete->setEnabled(false);
}

// Swallows the Up and Down keys sent to the table, so they do not move its current row.
bool CFrameListEditDlg::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (pObject == m_pTable && pEvent->type() == QEvent::KeyPress)
    {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Up || nKey == Qt::Key_Down)
            return true;
    }
    return QWidget::eventFilter(pObject, pEvent);
}

// Redraws one row from m_rows, so it also serves to undo a rejected entry. The table row and the
// entry in m_rows must both exist. It leaves m_bFilling false, so a caller cannot hold the flag
// across this call.
void CFrameListEditDlg::ShowRow(int nRow)
{
    const CPredefineDrawingForm& form = m_rows.m_forms[nRow];
    const QString texts[4] = {form.m_strName, UnitText(form.m_eUnit),
                              OutputUnits::ShortNumber(form.m_dLength),
                              OutputUnits::ShortNumber(form.m_dWidth)};
    m_bFilling = true;
    for (int k = 0; k < 4; ++k)
        m_pTable->setItem(nRow, k, new QTableWidgetItem(texts[k]));
    m_bFilling = false;
}

// Reloads m_rows and the table from the caller's list, dropping what m_rows held. Each form is
// added to m_rows before its row is shown, because ShowRow reads it from there.
void CFrameListEditDlg::FillList()
{
    m_rows.m_forms.clear();
    m_bFilling = true;
    m_pTable->setRowCount(0);
    m_bFilling = false;
    for (const CPredefineDrawingForm& form : m_pForms->m_forms)
    {
        m_rows.m_forms.push_back(form);
        m_pTable->insertRow(m_pTable->rowCount());
        ShowRow(m_pTable->rowCount() - 1);
    }
}

void CFrameListEditDlg::FillSummaryCombo()
{
    const QSignalBlocker block(m_pSummary);
    m_pSummary->clear();
    for (const CPredefineDrawingForm& form : m_pForms->m_forms)
        m_pSummary->addItem(form.m_strName);
    // A stored name that no form has any more gives -1: the box shows no choice, while the stored
    // name stays until the user picks another.
    m_pSummary->setCurrentIndex(m_pSummary->findText(m_pForms->m_strBasePaperNameForSum));
}

// The sides are put in order only in the caller's copy. If the user types a length of 200 beside a
// width of 297, the cells stay as typed while the caller gets 297 by 200. The summary list is
// rebuilt because names may have been added, changed or removed.
void CFrameListEditDlg::WriteBack()
{
    m_pForms->m_forms = m_rows.m_forms;
    for (CPredefineDrawingForm& form : m_pForms->m_forms)
        OrderSides(form);
    FillSummaryCombo();
}

void CFrameListEditDlg::UpdateButtons()
{
    const QModelIndexList rows = m_pTable->selectionModel()->selectedRows();
    // With several rows selected nRow is -1, which disables both moves, while deleting stays
    // possible. In a table of five rows, row 4 cannot move down because 4 + 1 is not below 5.
    const int nRow = rows.size() == 1 ? rows.front().row() : -1;
    m_pUp->setEnabled(nRow > 0);
    m_pDown->setEnabled(nRow >= 0 && nRow + 1 < m_pTable->rowCount());
    m_pDelete->setEnabled(!rows.isEmpty());
}

// Takes over one edited cell and returns whether it was accepted. A rejected name leaves m_rows
// and the caller's list unchanged.
bool CFrameListEditDlg::CommitCell(int nRow, int nColumn, const QString& strText)
{
    if (nRow < 0 || nRow >= static_cast<int>(m_rows.m_forms.size()))
        return false;
    CPredefineDrawingForm& form = m_rows.m_forms[nRow];
    switch (nColumn)
    {
    case 0:
        for (int i = 0; i < static_cast<int>(m_rows.m_forms.size()); ++i)
        {
            // Names are compared exactly, including case, and the row itself is skipped so that it
            // does not clash with its own name.
            if (i != nRow && m_rows.m_forms[i].m_strName == strText)
            {
                COutputMessage::Show(this, OutputStrings::Text(40014).replace(QStringLiteral("%s"), strText));
                // The form still holds its old name, so redrawing the row removes the duplicate
                // from the cell.
                ShowRow(nRow);
                return false;
            }
        }
        form.m_strName = strText;
        break;
    case 1:
        // Text other than string 40008 counts as millimetres. The stapling margin is set to 25 mm
        // or 1 inch for the new unit, replacing its earlier value; the two sides keep their
        // numbers and are not converted.
        form.m_eUnit = strText == OutputStrings::Text(40008) ? eInches : eMillimeters;
        form.m_dStaplingMargin = form.m_eUnit == eMillimeters ? 25 : 1;
        break;
    case 2:
    case 3:
    {
        // An infinity or not-a-number is no side of a sheet: the side keeps its value and is shown again.
        const double d = OutputUnits::TextToDouble(strText);
        if (std::isfinite(d))
            (nColumn == 2 ? form.m_dLength : form.m_dWidth) = d;
        break;
    }
    default:
        return false;
    }
    // Shows what was stored, so a typed number reappears in the list's own format.
    ShowRow(nRow);
    WriteBack();
    return true;
}

// Inserts above the topmost selected row, or at the top when nothing is selected.
void CFrameListEditDlg::OnAdd()
{
    const QModelIndexList rows = m_pTable->selectionModel()->selectedRows();
    int nAt = 0;
    if (!rows.isEmpty())
    {
        nAt = rows.front().row();
        // The order of the selected rows is not sorted by position, so the smallest is searched
        // for.
        for (const QModelIndex& index : rows)
            nAt = std::min(nAt, index.row());
    }
    // The counter is not lowered by a deletion, so a later form gets a new number. The resulting
    // name is not compared with the existing ones here; OnOK does that.
    ++m_nAdded;
    const QString strName =
        OutputStrings::Text(40015) + (m_nAdded == 0 ? QString() : QString::number(m_nAdded));
    const bool bMetric = CSharedGlobals::GetCurrentUnitsSystem() == 1;
    const CPredefineDrawingForm form = bMetric ? CPredefineDrawingForm(strName, 297, 420, 25, eMillimeters)
                                               : CPredefineDrawingForm(strName, 11, 17, 1, eInches);
    // Form and table row go in at the same index before ShowRow, which needs both.
    m_rows.m_forms.insert(m_rows.m_forms.begin() + nAt, form);
    m_pTable->insertRow(nAt);
    ShowRow(nAt);
    WriteBack();
    // An insertion shifts the selected row without a new selection: with row 0 selected it becomes
    // row 1, and only this call enables moving up.
    UpdateButtons();
}

// Swaps the selected form with its neighbour. It does nothing at either end of the list or unless
// exactly one row is selected.
void CFrameListEditDlg::OnMove(bool bUp)
{
    const QModelIndexList rows = m_pTable->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return;
    const int nRow = rows.front().row();
    const int nTo = bUp ? nRow - 1 : nRow + 1;
    if (nTo < 0 || nTo >= m_pTable->rowCount())
        return;
    std::swap(m_rows.m_forms[nRow], m_rows.m_forms[nTo]);
    ShowRow(nRow);
    ShowRow(nTo);
    // The selection follows the moved form, so repeated clicks carry the same form further.
    m_pTable->selectRow(nTo);
    m_pTable->scrollToItem(m_pTable->item(nTo, 0));
    m_pTable->setFocus();
    WriteBack();
    UpdateButtons();
}

void CFrameListEditDlg::OnDelete()
{
    const QModelIndexList rows = m_pTable->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    std::vector<int> indexes;
    for (const QModelIndex& index : rows)
        indexes.push_back(index.row());
    // Sorting through reverse iterators gives descending order. Deleting rows 1 and 3 must take 3
    // first; after removing 1, the form once at 3 would sit at 2 and index 3 would hit the wrong
    // one.
    std::sort(indexes.rbegin(), indexes.rend());
    for (const int nRow : indexes)
    {
        // Form and table row are removed together so that their indexes keep matching for the next
        // step.
        m_rows.m_forms.erase(m_rows.m_forms.begin() + nRow);
        m_pTable->removeRow(nRow);
    }
    WriteBack();
    UpdateButtons();
}

void CFrameListEditDlg::OnReset()
{
    if (COutputMessage::Show(this, OutputStrings::Text(40016), COutputMessage::eOkCancel) !=
        COutputMessage::eAnswerOk)
        return;
    CPredefineDrawingFormList builtIn;
    builtIn.Initial();
    // Only the forms are replaced; the base paper name for the summary stays. The assignment comes
    // before FillList, which reads this list.
    m_pForms->m_forms = builtIn.m_forms;
    FillList();
    if (m_pTable->rowCount() > 0)
    {
        m_pTable->selectRow(0);
        m_pTable->setFocus();
    }
    WriteBack();
    // Needed for an empty built-in list too, where no row is selected above.
    UpdateButtons();
}

// Checks that no two rows share a name and reports the first clash; false means the caller should
// not close. Nothing is saved here, because each accepted change has already been written back.
bool CFrameListEditDlg::OnOK()
{
    for (int i = 0; i < m_pTable->rowCount(); ++i)
    {
        for (int k = i + 1; k < m_pTable->rowCount(); ++k)
        {
            const QString strName = m_pTable->item(i, 0)->text();
            if (strName == m_pTable->item(k, 0)->text())
            {
                COutputMessage::Show(this, OutputStrings::Text(40014).replace(QStringLiteral("%s"), strName));
                return false;
            }
        }
    }
    return true;
}

// Refills the page only when m_bRefill is set and then clears it, so an ordinary switch of tabs
// keeps the rows and their selection.
void CFrameListEditDlg::OnTabActivated()
{
    if (!m_bRefill)
        return;
    m_bRefill = false;
    FillList();
    FillSummaryCombo();
}

// m_forms is copied from the preference before the page gets its address, so the page's immediate
// write-backs reach only this copy.
CCurFrameListEditDlg::CCurFrameListEditDlg(QWidget* pParent)
    : QDialog(pParent), m_forms(MainUserPreference::m_cPredefineDrawingFormList)
{
    setObjectName(QStringLiteral("366"));
    setWindowTitle(QStringLiteral("图纸幅面列表编辑"));
    auto* pMain = new QVBoxLayout(this);
    m_pPage = new CFrameListEditDlg(&m_forms);
    pMain->addWidget(m_pPage);
    auto* pButtons = new QDialogButtonBox;
    Named(pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), 1);
    Named(pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), 2);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CCurFrameListEditDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CCurFrameListEditDlg::reject);
    pMain->addWidget(pButtons);
}

// A duplicate name keeps the dialog open. Otherwise the whole copy, including the base paper name,
// replaces the preference; on cancel it is simply dropped.
void CCurFrameListEditDlg::accept()
{
    if (!m_pPage->OnOK())
        return;
    MainUserPreference::m_cPredefineDrawingFormList = m_forms;
    QDialog::accept();
}
