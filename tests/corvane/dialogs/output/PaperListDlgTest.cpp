/*
 * Tests the paper list dialogs through their real widgets and through the editor object behind the
 * table. A fixture holds a three-paper list that stands for the opener's data; a dialog receives a
 * pointer to it, edits go to the dialog's editor, and accept() writes them back while reject()
 * drops them. Accepting also updates the static preference list, which the tests share. Controls
 * are looked up by numeric id, and stored sizes are in tenths of a millimetre while cells show
 * millimetres.
 */
#include "corvane/dialogs/output/PaperListDlg.h"
#include "corvane/dialogs/output/DialogControls.h"
#include "tests/corvane/dialogs/output/DialogTestSupport.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace
{
using DialogControls::Find;

// Sizes are in tenths of a millimetre, so A4 is 2100 by 2970. Fields not set here keep their
// defaults; the media type starts at 1, which the table shows as 单页纸.
CCandidatePaper Paper(const char* pszPrinter, const char* pszName, int nCode, int nWidth, int nLength)
{
    CCandidatePaper paper;
    paper.m_strPrinter = QString::fromLatin1(pszPrinter);
    paper.m_strName = QString::fromLatin1(pszName);
    paper.m_nSizeId = nCode;
    paper.m_nWidth = nWidth;
    paper.m_nLength = nLength;
    return paper;
}

// The three papers give each test a first, a middle and a last row, and two printers to switch
// between.
class PaperListDlgTest : public DialogTestBase
{
protected:
    void SetUp() override
    {
        DialogTestBase::SetUp();
        m_list.Add(Paper("Office", "A4", 9, 2100, 2970));
        m_list.Add(Paper("Plotter", "A1", 512, 5940, 8410));
        m_list.Add(Paper("Office", "Letter", 1, 2159, 2794));
    }
    // The result of Find is dereferenced unchecked, so the id must belong to a button in the
    // dialog.
    bool Enabled(CSetPageSizeDlg& dlg, int nId) { return Find<QPushButton>(&dlg, nId)->isEnabled(); }
    // Reads the display text from the model, so a check covers the formatting as well as the
    // stored value.
    QString Cell(CSetPageSizeDlg& dlg, int nRow, int nColumn)
    {
        return dlg.Table()->model()->index(nRow, nColumn).data().toString();
    }

    CCandidatePaperList m_list;
};
} // namespace

TEST_F(PaperListDlgTest, RowsShowThePapersAndButtonsFollowTheSelection)
{
    CSetPageSizeDlg dlg(&m_list);
    EXPECT_EQ(dlg.Table()->model()->rowCount(), 3);
    EXPECT_EQ(Cell(dlg, 1, 1), QStringLiteral("Plotter"));
    EXPECT_EQ(Cell(dlg, 1, 3), QStringLiteral("594"));
    EXPECT_EQ(Cell(dlg, 1, 5), QStringLiteral("单页纸"));
    EXPECT_EQ(Cell(dlg, 1, 6), QStringLiteral("..."));
    EXPECT_EQ(dlg.Table()->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("介质类型"));
    // Nothing is selected yet, so up (1293), down (1294) and delete (1295) have no row to act on.
    EXPECT_FALSE(Enabled(dlg, 1293));
    EXPECT_FALSE(Enabled(dlg, 1294));
    EXPECT_FALSE(Enabled(dlg, 1295));

    // The first row cannot move up and the last cannot move down; only the middle one can do both.
    const struct
    {
        int nRow;
        bool bUp;
        bool bDown;
    } cases[] = {{0, false, true}, {1, true, true}, {2, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nRow);
        dlg.Table()->clearSelection();
        dlg.Table()->selectRow(c.nRow);
        EXPECT_EQ(Enabled(dlg, 1293), c.bUp);
        EXPECT_EQ(Enabled(dlg, 1294), c.bDown);
        EXPECT_TRUE(Enabled(dlg, 1295));
    }
    // Moving needs a single selected row, so selecting all three disables both move buttons.
    dlg.Table()->selectAll();
    EXPECT_FALSE(Enabled(dlg, 1293));
    EXPECT_FALSE(Enabled(dlg, 1294));

    // Only a custom paper's size cells can be edited.
    const QAbstractItemModel* pModel = dlg.Table()->model();
    EXPECT_FALSE(pModel->flags(pModel->index(0, 3)) & Qt::ItemIsEditable);
    DialogTest::Grab(dlg, QStringLiteral("SetPageSizeDlg"));
}

TEST_F(PaperListDlgTest, CellEditsMovesAndOkWriteBackAndMeasure)
{
    CSetPageSizeDlg dlg(&m_list);
    CPaperListEditor& e = dlg.Editor();
    // The printer cell through its in-place box.
    QTableView* pTable = dlg.Table();
    const QModelIndex printerCell = pTable->model()->index(0, 1);
    pTable->setCurrentIndex(printerCell);
    pTable->edit(printerCell);
    auto* pBox = Find<QComboBox>(pTable, 1297);
    ASSERT_NE(pBox, nullptr);
    pBox->setCurrentIndex(pBox->findText(QStringLiteral("Plotter")));
    // Emitting the delegate's signal makes the view write the box's value to the model, as
    // finishing the edit by hand would.
    Q_EMIT pTable->itemDelegate()->commitData(pBox);
    EXPECT_EQ(e.Paper(0).m_strPrinter, QStringLiteral("Plotter"));
    // Changing the printer also replaces the paper: the Office A4 becomes the Plotter's A1 with
    // its size.
    EXPECT_EQ(e.Paper(0).m_strName, QStringLiteral("A1"));
    EXPECT_EQ(e.Paper(0).m_nWidth, 5940);

    // Row 0 becomes a custom paper before its size is typed in, since other papers have fixed
    // sizes. It starts at 914 by 1500 mm.
    e.CommitPaper(0, QStringLiteral("最大自定义纸张"), 256);
    EXPECT_EQ(e.Paper(0).m_nWidth, 9140);
    EXPECT_EQ(e.Paper(0).m_nLength, 15000);
    e.CommitNumber(0, 3, QStringLiteral("210.5"));
    EXPECT_EQ(e.Paper(0).m_nWidth, 2105);
    EXPECT_EQ(Cell(dlg, 0, 3), QStringLiteral("210.5"));
    // Text that is not a number is stored as 0 and does not keep the old length.
    e.CommitNumber(0, 4, QStringLiteral("abc"));
    EXPECT_EQ(e.Paper(0).m_nLength, 0);
    e.CommitMedia(2, 0);
    EXPECT_EQ(Cell(dlg, 2, 5), QStringLiteral("卷筒纸"));

    // Letter moves from row 2 to row 1 and stays selected. The rows are then custom, Letter, A1,
    // so the paper added by 1292 lands at index 3.
    pTable->selectRow(2);
    Find<QPushButton>(&dlg, 1293)->click();
    EXPECT_EQ(e.Paper(1).m_strName, QStringLiteral("Letter"));
    EXPECT_EQ(pTable->selectionModel()->selectedRows().front().row(), 1);
    Find<QPushButton>(&dlg, 1292)->click();
    EXPECT_EQ(e.Paper(3).m_strPrinter, QStringLiteral("Office"));
    EXPECT_EQ(e.Paper(3).m_strName, QStringLiteral("A4"));
    EXPECT_EQ(e.Paper(3).m_nMediaType, 0);
    pTable->model()->setData(pTable->model()->index(2, 0), Qt::Unchecked, Qt::CheckStateRole);

    // Nothing reaches the opener's list before OK.
    EXPECT_EQ(m_list.GetAt(0).m_strPrinter, QStringLiteral("Office"));
    dlg.accept();
    ASSERT_EQ(m_list.GetSize(), 4);
    EXPECT_EQ(m_list.GetAt(0).m_nWidth, 2105);
    EXPECT_EQ(m_list.GetAt(1).m_strName, QStringLiteral("Letter"));
    EXPECT_EQ(m_list.GetAt(2).m_bAvailable, 0);
    EXPECT_EQ(MainUserPreference::m_cCandidatePaperList.Compare(m_list), 0u);
    // Margins measured on the papers' printers: the office printer has some, the plotter none.
    EXPECT_NE(m_list.GetAt(1).m_dLeftMargin[0], 10.0);
    EXPECT_LT(m_list.GetAt(0).m_dLeftMargin[0], m_list.GetAt(1).m_dLeftMargin[0]);
}

TEST_F(PaperListDlgTest, CancelDiscardsEveryEdit)
{
    const CCandidatePaperList before = m_list;
    {
        // The inner scope destroys the dialog before the comparison, so its destructor is covered
        // too.
        CSetPageSizeDlg dlg(&m_list);
        dlg.Editor().CommitPrinter(0, QStringLiteral("Plotter"));
        dlg.Editor().CommitMedia(1, 0);
        dlg.Editor().Delete(2);
        dlg.reject();
    }
    EXPECT_EQ(m_list.Compare(before), 0u);
    // Other tests here fill this static list, so the check relies on it being empty when the test
    // starts.
    EXPECT_EQ(MainUserPreference::m_cCandidatePaperList.GetSize(), 0);
}

TEST_F(PaperListDlgTest, DeleteRestoreAndEmptyList)
{
    CSetPageSizeDlg dlg(&m_list);
    dlg.Table()->selectRow(2);
    Find<QPushButton>(&dlg, 1295)->click();
    EXPECT_EQ(dlg.Editor().RowCount(), 2);
    // Deleting the last row selects row 1, which is now last: it can move up but not down.
    EXPECT_EQ(dlg.Table()->selectionModel()->selectedRows().front().row(), 1) << "the previous row";
    EXPECT_TRUE(Enabled(dlg, 1293));
    EXPECT_FALSE(Enabled(dlg, 1294));

    // The answer must be set before the click, because the confirmation is asked while the click
    // is handled. No keeps both rows; Yes empties the list here.
    m_nAnswer = COutputMessage::eAnswerNo;
    Find<QPushButton>(&dlg, 1296)->click();
    EXPECT_EQ(dlg.Editor().RowCount(), 2);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], QStringLiteral("此操作将恢复默认打印机设置,自定义的设置将被移除.确认恢复吗?"));
    m_nAnswer = COutputMessage::eAnswerYes;
    Find<QPushButton>(&dlg, 1296)->click();
    EXPECT_EQ(dlg.Editor().RowCount(), 0);
    EXPECT_FALSE(Enabled(dlg, 1295));
    dlg.accept();
    EXPECT_EQ(m_list.GetSize(), 0);
}

TEST_F(PaperListDlgTest, CurrentSettingsDialogEditsTheDefaultList)
{
    MainUserPreference::m_cCandidatePaperList = m_list;
    // Without a list argument the dialog works on the preference list, yet that list still keeps
    // media type 1 until accept().
    CCurSetPageSizeDlg dlg;
    dlg.Editor().CommitMedia(0, 0);
    EXPECT_EQ(MainUserPreference::m_cCandidatePaperList.GetAt(0).m_nMediaType, 1);
    dlg.accept();
    EXPECT_EQ(MainUserPreference::m_cCandidatePaperList.GetAt(0).m_nMediaType, 0);
}

TEST_F(PaperListDlgTest, MarginDialogShowsPrinterMarginsAndReadsNumbers)
{
    CAddMarginDlg dlg;
    dlg.m_dTop = 1.5;
    dlg.m_dPrinterTop[0] = 4.25;
    dlg.m_dPrinterLeft[1] = 6;
    // Load() copies the fields into the controls, so they must be set first; 1.5 appears as 1.50.
    dlg.Load();
    EXPECT_EQ(Find<QLineEdit>(&dlg, 1281)->text(), QStringLiteral("1.50"));
    const QString strText = Find<QLabel>(&dlg, 1289)->text();
    EXPECT_TRUE(strText.startsWith(QStringLiteral("竖放时页边距\t\t上:4.25 mm"))) << strText.toStdString();
    EXPECT_TRUE(strText.contains(QStringLiteral("左:6.00 mm"))) << strText.toStdString();
    DialogTest::Grab(dlg, QStringLiteral("AddMarginDlg"));
    // Unreadable text becomes 0, while the untouched top box reads back as 1.5.
    Find<QLineEdit>(&dlg, 1285)->setText(QStringLiteral("x"));
    Find<QLineEdit>(&dlg, 1287)->setText(QStringLiteral("2.5"));
    dlg.accept();
    EXPECT_EQ(dlg.m_dLeft, 0.0);
    EXPECT_EQ(dlg.m_dRight, 2.5);
    EXPECT_EQ(dlg.m_dTop, 1.5);
}

TEST_F(PaperListDlgTest, EnterNeverClosesTheDialog)
{
    CSetPageSizeDlg dlg(&m_list);
    dlg.show();
    // By default QDialog answers Return by clicking its default button. Sending the key straight
    // to the dialog tests its own handler, whatever control has the focus.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &press);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // An accepted dialog would have copied its three papers here.
    EXPECT_EQ(MainUserPreference::m_cCandidatePaperList.GetSize(), 0);
}
