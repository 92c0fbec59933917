/*
 * Edits a list of named drawing scales, each a pair of paper and drawing units, and holds a small
 * dialog for entering a name. The page works on a copy, m_working, whose entry i belongs to row i
 * of the list widget; adding, editing, moving and deleting must change both together. Single
 * entries go through CScaleEditDlg, which checks the input before the page takes it. Changes reach
 * the stored lists only through StoreScales or, when the page sits in CCurScaleListEditDlg,
 * through that dialog's OK.
 */
#include "corvane/dialogs/output/ScaleListDlg.h"

#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/OutputMessage.h"
#include "corvane/dialogs/output/OutputUnits.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using DialogControls::Named;

namespace
{
// One runner shared by every page. As a local static it is built on first use, so SetEditRunner
// may be called at any time; while it is empty, RunEdit opens the dialog itself.
CScaleListEditDlg::EditRunner& RunnerSlot()
{
    static CScaleListEditDlg::EditRunner runner;
    return runner;
}

// Each argument replaces the first "%s" still in the text: "%s:%s" with 1 and 100 becomes "1:%s",
// then "1:100". Arguments without a placeholder left are dropped.
QString WithArgs(QString strText, std::initializer_list<QString> args)
{
    for (const QString& strArg : args)
    {
        const qsizetype n = strText.indexOf(QStringLiteral("%s"));
        if (n < 0)
            break;
        strText.replace(n, 2, strArg);
    }
    return strText;
}
} // namespace

CScaleEditDlg::CScaleEditDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("1041"));
    auto* pGrid = new QGridLayout(this);
    m_pAddName = Named(new QLineEdit, 1042);
    m_pEditName = Named(new QLineEdit, 1043);
    m_pPaper = Named(new QLineEdit, 1044);
    m_pDrawing = Named(new QLineEdit, 1045);
    pGrid->addWidget(new QLabel(QStringLiteral("名称(&N):")), 0, 0);
    pGrid->addWidget(m_pAddName, 0, 1);
    // Both name edits share one grid cell; Load shows the one that fits the mode.
    pGrid->addWidget(m_pEditName, 0, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("图纸单位(&P)")), 1, 0);
    pGrid->addWidget(m_pPaper, 1, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("图形单位(&D)")), 2, 0);
    pGrid->addWidget(m_pDrawing, 2, 1);
    auto* pButtons = new QDialogButtonBox;
    Named(pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), 1);
    Named(pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), 2);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CScaleEditDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CScaleEditDlg::reject);
    pGrid->addWidget(pButtons, 3, 0, 1, 2);
}

// Moves the fields into the controls, so the mode, name and numbers have to be set before it runs;
// RunEdit calls it just before the dialog is shown.
void CScaleEditDlg::Load()
{
    m_pAddName->setText(m_strName);
    m_pEditName->setText(m_strName);
    const bool bEdit = m_nMode == eEdit;
    m_pAddName->setVisible(!bEdit);
    m_pEditName->setVisible(bEdit);
    (bEdit ? m_pEditName : m_pAddName)->setFocus();
    if (bEdit)
        m_pEditName->selectAll();
    setWindowTitle(OutputStrings::Text(bEdit ? 40004 : 40003));
    m_pPaper->setText(OutputUnits::ShortNumber(m_dPaper));
    m_pDrawing->setText(OutputUnits::ShortNumber(m_dDrawing));
}

// Each failed check shows its message and returns with the dialog still open. The fields are
// written only after the last check, so the caller never sees half of an entry.
void CScaleEditDlg::accept()
{
    const QString strPaper = m_pPaper->text().trimmed();
    const QString strDrawing = m_pDrawing->text().trimmed();
    // The numbers are read first, as the framework's exchange would, before the name is looked at.
    if ((!strPaper.isEmpty() && !OutputUnits::IsNumber(strPaper)) ||
        (!strDrawing.isEmpty() && !OutputUnits::IsNumber(strDrawing)))
    {
        COutputMessage::Show(this, OutputStrings::Text(OutputStrings::kNotANumber));
        return;
    }
    const QString strName = (m_nMode == eEdit ? m_pEditName : m_pAddName)->text().trimmed();
    if (strName.isEmpty())
    {
        COutputMessage::Show(this, OutputStrings::Text(40005));
        return;
    }
    const double dPaper = OutputUnits::TextToDouble(strPaper);
    const double dDrawing = OutputUnits::TextToDouble(strDrawing);
    // Empty numbers pass the first check, so they are caught here, after the name, together with
    // negative ones.
    if (strPaper.isEmpty() || strDrawing.isEmpty() || dPaper < 0 || dDrawing < 0)
    {
        COutputMessage::Show(this, OutputStrings::Text(40006));
        return;
    }
    if (m_pList)
    {
        // An edited entry may keep its own name, so its row is skipped. In add mode -1 matches no
        // row and all names are compared. This takes the list's current row to be the edited one,
        // which OnEdit makes sure of.
        const int nCurrent = m_nMode == eEdit ? m_pList->currentRow() : -1;
        for (int i = 0; i < m_pList->count(); ++i)
        {
            if (i != nCurrent && m_pList->item(i)->text() == strName)
            {
                COutputMessage::Show(this, WithArgs(OutputStrings::Text(40007), {strName}));
                return;
            }
        }
    }
    m_strName = strName;
    m_dPaper = dPaper;
    m_dDrawing = dDrawing;
    QDialog::accept();
}

// The runner stands in for exec: it gets the filled dialog and returns a dialog result, of which
// only QDialog::Accepted makes the page take the entry.
void CScaleListEditDlg::SetEditRunner(EditRunner runner)
{
    RunnerSlot() = std::move(runner);
}

CScaleListEditDlg::CScaleListEditDlg(const CSettingsPageHost* pHost, QWidget* pParent)
    : QWidget(pParent), m_pHost(pHost)
{
    setObjectName(QStringLiteral("1032"));
    auto* pMain = new QHBoxLayout(this);
    auto* pLeft = new QVBoxLayout;
    m_pList = Named(new QListWidget, 1033);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pLabel = Named(new QLabel, 1040);
    pLeft->addWidget(m_pList);
    pLeft->addWidget(m_pLabel);
    pMain->addLayout(pLeft);
    auto* pButtons = new QVBoxLayout;
    auto* pAdd = Named(new QPushButton(QStringLiteral("添加(&A)")), 1034);
    m_pEdit = Named(new QPushButton(QStringLiteral("编辑(&E)")), 1035);
    m_pUp = Named(new QPushButton(QStringLiteral("上移(&U)")), 1036);
    m_pDown = Named(new QPushButton(QStringLiteral("下移(&O)")), 1037);
    m_pDelete = Named(new QPushButton(QStringLiteral("删除(&D)")), 1038);
    auto* pReset = Named(new QPushButton(QStringLiteral("重置(&R)")), 1039);
    for (QPushButton* p : {pAdd, m_pEdit, m_pUp, m_pDown, m_pDelete, pReset})
        pButtons->addWidget(p);
    pButtons->addStretch();
    pMain->addLayout(pButtons);
    connect(pAdd, &QPushButton::clicked, this, &CScaleListEditDlg::OnAdd);
    connect(m_pEdit, &QPushButton::clicked, this, &CScaleListEditDlg::OnEdit);
    connect(m_pUp, &QPushButton::clicked, this, [this] { OnMove(true); });
    connect(m_pDown, &QPushButton::clicked, this, [this] { OnMove(false); });
    connect(m_pDelete, &QPushButton::clicked, this, &CScaleListEditDlg::OnDelete);
    connect(pReset, &QPushButton::clicked, this, &CScaleListEditDlg::OnReset);
    connect(m_pList, &QListWidget::itemSelectionChanged, this, &CScaleListEditDlg::UpdateSelection);
    LoadScales();
    if (m_pList->count() > 0)
    {
        m_pList->setCurrentRow(0);
        // Called directly because the selection signal can arrive before the current row has
        // changed, and the buttons and label depend on that row.
        UpdateSelection();
    }
}

// Picks the source: the user's global list without a host, the host's task scales for the current
// project, or else the set with the host's name. A current project without task scales leaves
// m_result as it was. Widget and m_working are then filled in the same order, which sets up their
// row for row match.
void CScaleListEditDlg::LoadScales()
{
    if (!m_pHost)
        m_result = MainUserPreference::m_cProportionList;
    else if (m_pHost->m_bCurrentProject)
    {
        if (m_pHost->m_pTaskScales)
            m_result = *m_pHost->m_pTaskScales;
    }
    else
        m_result.Load(m_pHost->m_strSetName);
    m_working = m_result.m_proportions;
    m_pList->clear();
    for (const CDrawingProportion& scale : m_working)
        m_pList->addItem(scale.m_strName);
}

// Without a host only m_result is updated, and the embedding dialog stores the list. With a bundle
// to keep it in, the result is copied there and nothing is saved; otherwise it is saved under the
// set name and the global list in memory follows.
void CScaleListEditDlg::StoreScales()
{
    m_result.m_proportions = m_working;
    if (!m_pHost)
        return;
    if (m_pHost->m_bKeepInBundle && m_pHost->m_pBundleScales)
    {
        *m_pHost->m_pBundleScales = m_result;
        return;
    }
    m_result.Save(m_pHost->m_strSetName);
    MainUserPreference::m_cProportionList.m_proportions = m_working;
}

void CScaleListEditDlg::UpdateSelection()
{
    const int nSelected = static_cast<int>(m_pList->selectedItems().size());
    const int nCurrent = m_pList->currentRow();
    if (nSelected < 2)
    {
        // The ends of the list cannot move further: of three rows, current row 2 enables up but
        // not down, as 2 + 1 is not below 3.
        m_pUp->setEnabled(nCurrent > 0);
        m_pDown->setEnabled(nCurrent >= 0 && nCurrent + 1 < m_pList->count());
        m_pEdit->setEnabled(true);
        QString strText;
        if (m_working.empty())
            strText = OutputStrings::Text(40000);
        else if (nCurrent >= 0)
        {
            const QString strName = m_pList->item(nCurrent)->text();
            for (const CDrawingProportion& scale : m_working)
            {
                if (scale.m_strName == strName)
                {
                    strText =
                        WithArgs(OutputStrings::Text(40001), {OutputUnits::ShortNumber(scale.m_dPaper),
                                                              OutputUnits::ShortNumber(scale.m_dDrawing)})
                            .left(260);
                    break;
                }
            }
        }
        m_pLabel->setText(strText);
    }
    else
    {
        m_pUp->setEnabled(false);
        m_pDown->setEnabled(false);
        m_pEdit->setEnabled(false);
        m_pLabel->setText(OutputStrings::Text(40000));
    }
    // Only ever switches the button on; OnDelete switches it off once the last row is gone.
    if (nSelected > 0)
        m_pDelete->setEnabled(true);
}

int CScaleListEditDlg::RunEdit(CScaleEditDlg& dlg)
{
    // Filled before the runner is looked up, so a runner finds the same controls a user would.
    dlg.Load();
    return RunnerSlot() ? RunnerSlot()(dlg) : dlg.exec();
}

void CScaleListEditDlg::OnAdd()
{
    CScaleEditDlg dlg(this);
    dlg.m_nMode = CScaleEditDlg::eAdd;
    dlg.m_pList = m_pList;
    if (RunEdit(dlg) != QDialog::Accepted)
        return;
    const int nCaret = m_pList->currentRow();
    // New entries go below the current row, or to the top when there is none: caret 2 gives 3,
    // caret -1 gives 0. The same index serves the widget and m_working, which keeps them in step.
    const int nAt = nCaret < 0 ? 0 : nCaret + 1;
    m_pList->insertItem(nAt, dlg.m_strName);
    m_working.insert(m_working.begin() + nAt,
                     CDrawingProportion(dlg.m_strName, dlg.m_dPaper, dlg.m_dDrawing));
    // The entry at the old caret joins the selection (the first entry when there was none); the new entry
    // is not selected.
    const int nSelect = nCaret >= 0 && nCaret < m_pList->count() ? nCaret : 0;
    m_pList->setCurrentRow(nSelect, QItemSelectionModel::Select);
    UpdateSelection();
}

void CScaleListEditDlg::OnEdit()
{
    if (m_pList->selectedItems().size() != 1)
        return;
    const int nRow = m_pList->row(m_pList->selectedItems().front());
    if (nRow < 0 || nRow >= static_cast<int>(m_working.size()))
        return;
    // With extended selection the current row can differ from the selected one. It is moved here
    // because CScaleEditDlg::accept skips the current row in its test for duplicate names.
    m_pList->setCurrentRow(nRow);
    CScaleEditDlg dlg(this);
    dlg.m_nMode = CScaleEditDlg::eEdit;
    dlg.m_pList = m_pList;
    dlg.m_strName = m_working[nRow].m_strName;
    dlg.m_dPaper = m_working[nRow].m_dPaper;
    dlg.m_dDrawing = m_working[nRow].m_dDrawing;
    if (RunEdit(dlg) != QDialog::Accepted)
        return;
    m_pList->item(nRow)->setText(dlg.m_strName);
    m_working[nRow] = CDrawingProportion(dlg.m_strName, dlg.m_dPaper, dlg.m_dDrawing);
    m_pList->setCurrentRow(nRow);
    // Changing numbers alone raises no selection signal, so the label is refreshed by hand.
    UpdateSelection();
}

void CScaleListEditDlg::OnDelete()
{
    std::vector<int> rows;
    for (QListWidgetItem* pItem : m_pList->selectedItems())
        rows.push_back(m_pList->row(pItem));
    // The selection does not come in row order. Going upwards, each removal shifts the later rows
    // by one, which nRemoved makes up for: rows 1, 3 and 4 are taken at 1, 2 and 2.
    std::sort(rows.begin(), rows.end());
    int nRemoved = 0;
    for (const int nRow : rows)
    {
        QListWidgetItem* pItem = m_pList->takeItem(nRow - nRemoved++);
        // takeItem hands the item over to this code, so it is deleted here; the name is copied
        // first because the entry in m_working is looked up by it.
        const QString strName = pItem->text();
        delete pItem;
        const auto it =
            std::find_if(m_working.begin(), m_working.end(),
                         [&strName](const CDrawingProportion& s) { return s.m_strName == strName; });
        if (it != m_working.end())
            m_working.erase(it);
    }
    if (m_pList->count() == 0)
    {
        m_pDelete->setEnabled(false);
        UpdateSelection();
        m_pDelete->setEnabled(false);
        return;
    }
    m_pList->clearSelection();
    m_pList->setCurrentRow(0);
    UpdateSelection();
}

void CScaleListEditDlg::OnMove(bool bUp)
{
    if (m_pList->selectedItems().size() != 1)
        return;
    const int nRow = m_pList->row(m_pList->selectedItems().front());
    const int nTo = bUp ? nRow - 1 : nRow + 1;
    // Both indices are checked against the widget and m_working before anything changes, so a
    // refused move leaves the two as they were.
    if (nTo < 0 || nTo >= m_pList->count() || nRow >= static_cast<int>(m_working.size()) ||
        nTo >= static_cast<int>(m_working.size()))
        return;
    // Taking and inserting a neighbouring row equals the swap below: moving b down in a, b, c
    // leaves a, c and then gives a, c, b.
    QListWidgetItem* pItem = m_pList->takeItem(nRow);
    m_pList->insertItem(nTo, pItem);
    std::swap(m_working[nRow], m_working[nTo]);
    m_pList->clearSelection();
    m_pList->setCurrentRow(nTo);
    UpdateSelection();
}

// Replaces only the working copy, after a yes to the question. Stored lists keep their contents
// until the page is stored, so cancelling the surrounding dialog still undoes a reset.
void CScaleListEditDlg::OnReset()
{
    if (COutputMessage::Show(this, OutputStrings::Text(40002), COutputMessage::eYesNo) !=
        COutputMessage::eAnswerYes)
        return;
    CProportionList builtIn;
    builtIn.Initial();
    m_working = builtIn.m_proportions;
    m_pList->clear();
    for (const CDrawingProportion& scale : m_working)
        m_pList->addItem(scale.m_strName);
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(0);
    UpdateSelection();
}

CCurScaleListEditDlg::CCurScaleListEditDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("365"));
    setWindowTitle(QStringLiteral("编辑比例列表"));
    auto* pMain = new QVBoxLayout(this);
    // Without a host the page loads the global list, the same one that accept writes back.
    m_pPage = new CScaleListEditDlg(nullptr);
    pMain->addWidget(m_pPage);
    auto* pButtons = new QDialogButtonBox;
    Named(pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), 1);
    Named(pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), 2);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CCurScaleListEditDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CCurScaleListEditDlg::reject);
    pMain->addWidget(pButtons);
}

// Puts the page's entries into the global list first, as Save is called on that same object.
// Cancel skips both steps and the edits go away with the page.
void CCurScaleListEditDlg::accept()
{
    MainUserPreference::m_cProportionList.m_proportions = m_pPage->Working();
    MainUserPreference::m_cProportionList.Save();
    QDialog::accept();
}

CRenameDlg::CRenameDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("1087"));
    setWindowTitle(QStringLiteral("重命名"));
    auto* pMain = new QVBoxLayout(this);
    m_pPrompt = Named(new QLabel, 1088);
    m_pName = Named(new QLineEdit, 1089);
    pMain->addWidget(m_pPrompt);
    pMain->addWidget(m_pName);
    auto* pButtons = new QDialogButtonBox;
    Named(pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), 1);
    Named(pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), 2);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CRenameDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CRenameDlg::reject);
    pMain->addWidget(pButtons);
}

// Prompt, name and caption are optional: an empty one leaves what the constructor set, such as the
// default title. They have to be assigned before this call.
void CRenameDlg::Load()
{
    if (!m_strPrompt.isEmpty())
        m_pPrompt->setText(m_strPrompt);
    if (!m_strName.isEmpty())
    {
        m_pName->setText(m_strName);
        m_pName->selectAll();
    }
    m_pName->setFocus();
    if (!m_strCaption.isEmpty())
        setWindowTitle(m_strCaption);
}

void CRenameDlg::accept()
{
    // The text is passed on as typed, without trimming or a check for an empty name, so the caller
    // has to handle both. After a cancel m_strName still holds the old name.
    m_strName = m_pName->text();
    QDialog::accept();
}
