/*
 * Edits a list of candidate papers in a table, and the extra margins of one paper in a small
 * dialog. The table model and the delegate both go through one CPaperListEditor, which changes the
 * dialog's working copy; the model handles the check boxes, while the delegate commits typed and
 * chosen cells straight to the editor. Row buttons change the editor, reset the model and then
 * bring selection and button states up to date. Accepting copies the working list to the caller's
 * list and to MainUserPreference, while cancelling drops it.
 */
#include "corvane/dialogs/output/PaperListDlg.h"

#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/OutputMessage.h"
#include "corvane/dialogs/output/OutputUnits.h"
#include "corvane/dialogs/output/PrinterPaperQuery.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

using DialogControls::Named;

namespace
{
// Message ids of the column headings, indexed by column; 0 leaves the check box column without a
// heading.
const int kHeaderIds[7] = {0, 40044, 40045, 40046, 40047, 40050, 40054};
}

int CPaperListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_editor.RowCount();
}

int CPaperListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 7;
}

QVariant CPaperListModel::data(const QModelIndex& index, int nRole) const
{
    if (!index.isValid())
        return {};
    if (index.column() == 0 && nRole == Qt::CheckStateRole)
        return m_editor.Paper(index.row()).m_bAvailable ? Qt::Checked : Qt::Unchecked;
    if (nRole == Qt::DisplayRole || nRole == Qt::EditRole)
        return index.column() == 0 ? QString() : m_editor.CellText(index.row(), index.column());
    if (nRole == Qt::TextAlignmentRole && index.column() > 0)
        return QVariant::fromValue(Qt::AlignCenter);
    return {};
}

// Takes check box changes alone. The other columns answer false because the delegate's
// setModelData commits them to the editor without passing through here.
bool CPaperListModel::setData(const QModelIndex& index, const QVariant& value, int nRole)
{
    if (!index.isValid())
        return false;
    if (index.column() == 0 && nRole == Qt::CheckStateRole)
    {
        m_editor.SetAvailable(index.row(), value.toInt() == Qt::Checked);
        Q_EMIT dataChanged(index, index);
        return true;
    }
    return false;
}

QVariant CPaperListModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const
{
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole || nSection < 0 || nSection >= 7)
        return {};
    return kHeaderIds[nSection] ? OutputStrings::Text(kHeaderIds[nSection]) : QString();
}

Qt::ItemFlags CPaperListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!index.isValid())
        return f;
    switch (index.column())
    {
    case 0:
        return f | Qt::ItemIsUserCheckable;
    case 1:
    case 2:
    case 5:
        return f | Qt::ItemIsEditable;
    case 3:
    case 4:
        // Only a custom paper's size can be typed.
        return m_editor.Paper(index.row()).m_nSizeId == CPrinterPaperQuery::kCustomPaper
                   ? f | Qt::ItemIsEditable
                   : f;
    // The margin column has no cell editor; its values are edited through EditAdditionalMargins
    // instead.
    default:
        return f;
    }
}

QWidget* CPaperListDelegate::createEditor(QWidget* pParent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const
{
    const int nRow = index.row();
    switch (index.column())
    {
    case 1:
    {
        auto* pBox = Named(new QComboBox(pParent), 1297);
        pBox->addItems(m_editor.Printers());
        return pBox;
    }
    case 2:
    {
        auto* pBox = Named(new QComboBox(pParent), 1298);
        // The papers offered are those of the row's present printer. The code travels as item
        // data, which setModelData hands to CommitPaper together with the name.
        for (const auto& [strName, nCode] : CPaperListEditor::PaperEntries(m_editor.Paper(nRow).m_strPrinter))
            pBox->addItem(strName, nCode);
        return pBox;
    }
    case 3:
    case 4:
        return Named(new QLineEdit(pParent), 1300);
    case 5:
    {
        auto* pBox = Named(new QComboBox(pParent), 1299);
        // The order is part of the meaning: CommitMedia gets the index of the entry, not its text.
        pBox->addItems({OutputStrings::Text(40051), OutputStrings::Text(40052)});
        return pBox;
    }
    default:
        return nullptr;
    }
}

void CPaperListDelegate::setEditorData(QWidget* pEditor, const QModelIndex& index) const
{
    const QString strText = m_editor.CellText(index.row(), index.column());
    // A text that is not among the entries gives index -1 and an empty selection; setModelData
    // then returns early, so the stored value survives until the user picks another.
    if (auto* pBox = qobject_cast<QComboBox*>(pEditor))
        pBox->setCurrentIndex(pBox->findText(strText));
    else if (auto* pEdit = qobject_cast<QLineEdit*>(pEditor))
    {
        pEdit->setText(strText);
        pEdit->selectAll();
    }
}

void CPaperListDelegate::setModelData(QWidget* pEditor, QAbstractItemModel* pModel,
                                      const QModelIndex& index) const
{
    const int nRow = index.row();
    if (auto* pBox = qobject_cast<QComboBox*>(pEditor))
    {
        if (pBox->currentIndex() < 0)
            return;
        switch (index.column())
        {
        case 1:
            m_editor.CommitPrinter(nRow, pBox->currentText());
            break;
        case 2:
            m_editor.CommitPaper(nRow, pBox->currentText(), pBox->currentData().toInt());
            break;
        case 5:
            m_editor.CommitMedia(nRow, pBox->currentIndex());
            break;
        default:
            break;
        }
    }
    else if (auto* pEdit = qobject_cast<QLineEdit*>(pEditor))
    {
        m_editor.CommitNumber(nRow, index.column(), pEdit->text());
    }
    // The whole row is announced so that cells which depend on the edited one are redrawn too. The
    // cast needs the view to sit on CPaperListModel itself, with no proxy model between.
    Q_EMIT static_cast<CPaperListModel*>(pModel)->dataChanged(pModel->index(nRow, 0), pModel->index(nRow, 6));
}

// The editor works on m_working and the model on the editor, so the members must be declared in
// that order: C++ initialises them by declaration, not by this list. The caller keeps ownership of
// pList, which must outlive the dialog because accept writes through it.
CSetPageSizeDlg::CSetPageSizeDlg(CCandidatePaperList* pList, QWidget* pParent)
    : QDialog(pParent), m_pList(pList), m_working(*pList), m_editor(m_working), m_model(m_editor)
{
    setObjectName(QStringLiteral("1290"));
    setWindowTitle(QStringLiteral("打印机设置"));
    auto* pMain = new QHBoxLayout(this);
    m_pTable = Named(new QTableView, 1291);
    m_pTable->setModel(&m_model);
    // setItemDelegate takes no ownership; the table, as parent, deletes the delegate.
    m_pTable->setItemDelegate(new CPaperListDelegate(m_editor, m_pTable));
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pTable->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked);
    m_pTable->setShowGrid(true);
    m_pTable->verticalHeader()->hide();
    m_pTable->verticalHeader()->setDefaultSectionSize(20);
    m_pTable->setMinimumWidth(640);
    // One unit is 40, which gives widths of 40, 120, 120, 80, 80, 80 and 100: 620 in all, 20 below
    // the minimum table width.
    const int w = 640 / 16;
    const int kWidths[7] = {w, 3 * w, 3 * w, 2 * w, 2 * w, 2 * w, static_cast<int>(2.5 * w)};
    for (int i = 0; i < 7; ++i)
        m_pTable->setColumnWidth(i, kWidths[i]);
    pMain->addWidget(m_pTable);

    auto* pSide = new QVBoxLayout;
    auto* pAdd = Named(new QPushButton(QStringLiteral("添加(&A)")), 1292);
    m_pUp = Named(new QPushButton(QStringLiteral("上移(&U)")), 1293);
    m_pDown = Named(new QPushButton(QStringLiteral("下移(&O)")), 1294);
    m_pDelete = Named(new QPushButton(QStringLiteral("删除(&D)")), 1295);
    auto* pRestore = Named(new QPushButton(QStringLiteral("重置(&R)")), 1296);
    auto* pOk = Named(new QPushButton(QStringLiteral("确定")), 1);
    auto* pCancel = Named(new QPushButton(QStringLiteral("取消")), 2);
    for (QPushButton* pButton : {pAdd, m_pUp, m_pDown, m_pDelete, pRestore, pOk, pCancel})
    {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one of them.
        pButton->setAutoDefault(false);
        pSide->addWidget(pButton);
    }
    pSide->addStretch();
    pMain->addLayout(pSide);

    connect(pAdd, &QPushButton::clicked, this, &CSetPageSizeDlg::OnAdd);
    connect(m_pUp, &QPushButton::clicked, this, [this] { OnMove(true); });
    connect(m_pDown, &QPushButton::clicked, this, [this] { OnMove(false); });
    connect(m_pDelete, &QPushButton::clicked, this, &CSetPageSizeDlg::OnDelete);
    connect(pRestore, &QPushButton::clicked, this, &CSetPageSizeDlg::OnRestore);
    connect(pOk, &QPushButton::clicked, this, &CSetPageSizeDlg::accept);
    connect(pCancel, &QPushButton::clicked, this, &CSetPageSizeDlg::reject);
    // Connected after setModel, since setModel gives the view a new selection model.
    connect(m_pTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CSetPageSizeDlg::UpdateButtons);
    connect(m_pTable, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index)
            {
                if (index.column() == 6)
                    EditAdditionalMargins(index.row());
            });
    connect(m_pTable, &QTableView::clicked, this,
            [this](const QModelIndex& index)
            {
                // A second click on the selected row's margin cell opens the margin dialog.
                if (index.column() == 6 && m_pTable->currentIndex().row() == index.row() &&
                    m_pTable->selectionModel()->isRowSelected(index.row(), QModelIndex()))
                    EditAdditionalMargins(index.row());
            });
    UpdateButtons();
}

// -1 stands for no row as well as for several, because moving needs exactly one.
int CSetPageSizeDlg::SingleSelectedRow() const
{
    const QModelIndexList rows = m_pTable->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
}

void CSetPageSizeDlg::UpdateButtons()
{
    const QModelIndexList rows = m_pTable->selectionModel()->selectedRows();
    const int nRow = rows.size() == 1 ? rows.front().row() : -1;
    // With three rows, row 0 turns Up off and row 2 turns Down off, as 2 + 1 is not below 3.
    // Without a single selected row nRow is -1, which turns both off.
    m_pUp->setEnabled(nRow > 0);
    m_pDown->setEnabled(nRow >= 0 && nRow + 1 < m_editor.RowCount());
    m_pDelete->setEnabled(!rows.isEmpty());
}

// An index outside the list, such as -1 for an empty one, just clears the selection.
void CSetPageSizeDlg::SelectRow(int nRow)
{
    m_pTable->clearSelection();
    if (nRow < 0 || nRow >= m_editor.RowCount())
    {
        UpdateButtons();
        return;
    }
    m_pTable->selectRow(nRow);
    m_pTable->setCurrentIndex(m_model.index(nRow, 0));
    m_pTable->scrollTo(m_model.index(nRow, 0));
    UpdateButtons();
}

void CSetPageSizeDlg::OnAdd()
{
    m_editor.Add();
    m_model.Reset();
    // A Qt selection model emits no signal when a model reset clears it, so the buttons have to be
    // refreshed by hand.
    UpdateButtons();
}

void CSetPageSizeDlg::OnMove(bool bUp)
{
    const int nRow = SingleSelectedRow();
    if (nRow < 0 || !(bUp ? m_editor.MoveUp(nRow) : m_editor.MoveDown(nRow)))
        return;
    m_model.Reset();
    // The selection follows the moved paper, so repeated clicks carry it further.
    SelectRow(bUp ? nRow - 1 : nRow + 1);
}

void CSetPageSizeDlg::OnDelete()
{
    const QModelIndexList rows = m_pTable->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    int nRow = rows.front().row();
    for (const QModelIndex& index : rows)
        nRow = std::min(nRow, index.row());
    m_editor.Delete(nRow);
    m_model.Reset();
    // The row now at the deleted position is selected. If row 2 was the last and two rows are
    // left, min(2, 1) picks row 1; an empty list gives -1 and clears the selection.
    SelectRow(std::min(nRow, m_editor.RowCount() - 1));
}

void CSetPageSizeDlg::OnRestore()
{
    if (COutputMessage::Show(this, OutputStrings::Text(40057), COutputMessage::eYesNo) !=
        COutputMessage::eAnswerYes)
        return;
    // Changes the working copy, so cancelling the dialog still keeps the former list.
    m_editor.Restore();
    m_model.Reset();
    UpdateButtons();
}

void CSetPageSizeDlg::EditAdditionalMargins(int nRow)
{
    if (nRow < 0 || nRow >= m_editor.RowCount())
        return;
    // A reference into the working list, held while the margin dialog runs; exec makes that dialog
    // modal, so the user cannot change the rows under it.
    CCandidatePaper& paper = m_editor.Paper(nRow);
    CAddMarginDlg dlg(this);
    dlg.m_dLeft = paper.m_dAdditionalLeft;
    dlg.m_dRight = paper.m_dAdditionalRight;
    dlg.m_dTop = paper.m_dAdditionalTop;
    dlg.m_dBottom = paper.m_dAdditionalBottom;
    // Two sets of the printer's own margins, passed for display; only the additional ones are
    // written back.
    for (int i = 0; i < 2; ++i)
    {
        dlg.m_dPrinterLeft[i] = paper.m_dLeftMargin[i];
        dlg.m_dPrinterRight[i] = paper.m_dRightMargin[i];
        dlg.m_dPrinterTop[i] = paper.m_dTopMargin[i];
        dlg.m_dPrinterBottom[i] = paper.m_dBottomMargin[i];
    }
    // Load fills the edits from the fields set above, so it has to come after them and before
    // exec.
    dlg.Load();
    if (dlg.exec() == QDialog::Accepted)
        paper.SetAdditionalMargin(dlg.m_dLeft, dlg.m_dRight, dlg.m_dTop, dlg.m_dBottom);
}

void CSetPageSizeDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter commits an open cell editor (the view has done so) and never closes the dialog.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter)
    {
        // QDialog would otherwise press its default button on Enter. Escape is still passed on and
        // rejects the dialog.
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CSetPageSizeDlg::accept()
{
    // An editor still open is committed first, as a click elsewhere would.
    if (QWidget* pEditor = m_pTable->indexWidget(m_pTable->currentIndex()))
        Q_EMIT static_cast<QAbstractItemDelegate*>(m_pTable->itemDelegate())->commitData(pEditor);
    // Measured before the copies are made, so that both targets receive the result.
    m_editor.MeasureMargins();
    *m_pList = m_working;
    // For CCurSetPageSizeDlg both targets are the same list; when a caller passes a list of its
    // own, the preference is updated as well.
    MainUserPreference::m_cCandidatePaperList = m_working;
    QDialog::accept();
}

CCurSetPageSizeDlg::CCurSetPageSizeDlg(QWidget* pParent)
    : CSetPageSizeDlg(&MainUserPreference::m_cCandidatePaperList, pParent)
{
}

CAddMarginDlg::CAddMarginDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("1280"));
    setWindowTitle(QStringLiteral("附加页边距"));
    auto* pGrid = new QGridLayout(this);
    m_pTop = Named(new QLineEdit, 1281);
    m_pBottom = Named(new QLineEdit, 1283);
    m_pLeft = Named(new QLineEdit, 1285);
    m_pRight = Named(new QLineEdit, 1287);
    pGrid->addWidget(new QLabel(QStringLiteral("上")), 0, 0);
    pGrid->addWidget(m_pTop, 0, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("下")), 0, 2);
    pGrid->addWidget(m_pBottom, 0, 3);
    pGrid->addWidget(new QLabel(QStringLiteral("左")), 1, 0);
    pGrid->addWidget(m_pLeft, 1, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("右")), 1, 2);
    pGrid->addWidget(m_pRight, 1, 3);
    // Stays empty until Load finds it by its id and fills in the printer margins.
    pGrid->addWidget(Named(new QLabel, 1289), 2, 0, 1, 4);
    auto* pButtons = new QDialogButtonBox;
    Named(pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), 1);
    Named(pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), 2);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CAddMarginDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CAddMarginDlg::reject);
    pGrid->addWidget(pButtons, 3, 0, 1, 4);
}

void CAddMarginDlg::Load()
{
    m_pTop->setText(QString::asprintf("%0.2f", m_dTop));
    m_pBottom->setText(QString::asprintf("%0.2f", m_dBottom));
    m_pLeft->setText(QString::asprintf("%0.2f", m_dLeft));
    m_pRight->setText(QString::asprintf("%0.2f", m_dRight));
    // The message text is the format and must hold eight floating-point conversions: top, bottom,
    // left and right of the first set, then of the second. The array is a named local so that
    // constData stays valid through the call.
    const QByteArray format = OutputStrings::Text(40055).toUtf8();
    const QString strText = QString::asprintf(format.constData(), m_dPrinterTop[0], m_dPrinterBottom[0],
                                              m_dPrinterLeft[0], m_dPrinterRight[0], m_dPrinterTop[1],
                                              m_dPrinterBottom[1], m_dPrinterLeft[1], m_dPrinterRight[1]);
    DialogControls::Find<QLabel>(this, 1289)->setText(strText);
}

void CAddMarginDlg::accept()
{
    // An infinity or not-a-number is no margin: that side keeps its value.
    const auto read = [](const QLineEdit* pEdit, double& dValue)
    {
        const double d = OutputUnits::TextToDouble(pEdit->text());
        if (std::isfinite(d))
            dValue = d;
    };
    // Each side is read on its own, so one unusable text does not stop the other three. The caller
    // picks the fields up once exec reports Accepted.
    read(m_pTop, m_dTop);
    read(m_pBottom, m_dBottom);
    read(m_pLeft, m_dLeft);
    read(m_pRight, m_dRight);
    QDialog::accept();
}
