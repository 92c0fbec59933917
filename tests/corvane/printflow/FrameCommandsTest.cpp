#include "corvane/frame/CommandIds.h"
#include "corvane/frame/PrintSetupDlg.h"
#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/TaskTreeLink.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "corvane/dialogs/output/PrinterPaperQuery.h"
#include "tests/corvane/printflow/PrintFlowFixture.h"
#include "tests/support/FakeSpooler.h"

#include <QAction>
#include <QComboBox>
#include <QRadioButton>
#include <QScrollBar>

namespace
{
// A task tree whose checked windows the test names; everything else it is told is dropped.
class CheckedTree : public CTaskTreeLink
{
public:
    void FillTree(CPressyardDoc*, int) override {}
    void SetWindowCheck(int, CDrawingWindow*) override {}
    void CheckAll(int, int) override {}
    void CheckRoot(int) override {}
    void GetCheckedWindows(std::list<CInforDbObjectID>& out) override { out = m_checked; }
    int ListMode() const override { return 0; }
    void DocumentClosed(CPressyardDoc*) override {}
    std::list<CInforDbObjectID> m_checked;
};

class FrameCommandsTest : public PrintFlowFixture
{
protected:
    void SetUp() override
    {
        PrintFlowFixture::SetUp();
        m_pSavedTree = TheTaskTreeSlot();
    }
    void TearDown() override
    {
        TheTaskTreeSlot() = m_pSavedTree;
        QvSpooler::SetFactory({});
        TheAppPrinter() = CAppPrinter();
        PrintFlowFixture::TearDown();
    }
    void UseTree(CheckedTree& tree) { TheTaskTreeSlot() = &tree; }
    CTaskTreeLink* m_pSavedTree = nullptr;
};

QvMediaSize Medium(const char* pszName, int32_t nWidth, int32_t nLength)
{
    QvMediaSize media;
    media.strName = pszName;
    media.nWidth = nWidth;
    media.nLength = nLength;
    media.nLeft = media.nRight = media.nTop = media.nBottom = 420;
    return media;
}

std::shared_ptr<FakeSpoolerState> TwoPrinters()
{
    auto pState = FakeSpooler::Install();
    for (const char* pszName : {"Front", "Office"})
    {
        QvPrinterInfo& info = pState->printers[pszName];
        info.strName = pszName;
        info.media = {Medium("iso_a4_210x297mm", 21000, 29700), Medium("iso_a3_297x420mm", 29700, 42000)};
        info.defaultMedia = info.media.front();
        info.bLandscape = true;
    }
    pState->strDefault = "Front";
    return pState;
}
} // namespace

TEST_F(FrameCommandsTest, LocateScrollsTheViewToTheFirstCheckedWindowItHolds)
{
    CheckedTree tree;
    UseTree(tree);
    AddInvoices(8);
    m_pView->SetZoom(2.0);
    QScrollBar* pBar = m_pView->verticalScrollBar();
    ASSERT_GT(pBar->maximum(), 0);
    pBar->setValue(0);

    // Nothing checked: the command is disabled and moves nothing.
    Frame().UpdateCommandStates();
    ASSERT_NE(Frame().FindAction(ID_LOCATE), nullptr);
    EXPECT_FALSE(Frame().FindAction(ID_LOCATE)->isEnabled());
    EXPECT_TRUE(Frame().OnCommand(ID_LOCATE));
    EXPECT_EQ(pBar->value(), 0);

    const CInforDbObjectID last = m_pView->ArrangedWindows().back();
    tree.m_checked = {last, m_pView->ArrangedWindows().front()};
    Frame().UpdateCommandStates();
    EXPECT_TRUE(Frame().FindAction(ID_LOCATE)->isEnabled());
    EXPECT_TRUE(Frame().OnCommand(ID_LOCATE));
    EXPECT_GT(pBar->value(), 0);
    // The first checked window now stands in the view.
    QvSmartPtr<CDrawingWindow> window(last.SafeOpenObject(QvDw::eRead, false));
    ASSERT_TRUE(window);
    const QRect rcOnView = window->GetLogRectOnScreen().translated(-m_pView->ContentOffset());
    EXPECT_TRUE(m_pView->viewport()->rect().intersects(rcOnView))
        << rcOnView.y() << " in " << m_pView->viewport()->height();
}

TEST_F(FrameCommandsTest, PrintSetupSetsTheApplicationsPrinterOnOkOnly)
{
    TwoPrinters();
    const auto pick = [](CPrintSetupDlg& dialog)
    {
        dialog.PrinterBox()->setCurrentIndex(dialog.PrinterBox()->findText(QStringLiteral("Office")));
        dialog.PaperBox()->setCurrentIndex(dialog.PaperBox()->findText(QStringLiteral("A3")));
        dialog.LandscapeButton()->setChecked(true);
    };
    ASSERT_NE(Frame().FindAction(ID_FILE_PRINT_SETUP), nullptr);

    Frame().m_fnRunPrintSetup = [&](CPrintSetupDlg& dialog)
    {
        // The dialog opens on the system's default printer and its default paper.
        EXPECT_EQ(dialog.PrinterBox()->currentText(), QStringLiteral("Front"));
        EXPECT_EQ(dialog.PaperBox()->currentText(), QStringLiteral("A4"));
        pick(dialog);
        dialog.reject();
        return 0;
    };
    EXPECT_TRUE(Frame().OnCommand(ID_FILE_PRINT_SETUP));
    EXPECT_TRUE(TheAppPrinter().PrinterName().isEmpty());

    Frame().m_fnRunPrintSetup = [&](CPrintSetupDlg& dialog)
    {
        pick(dialog);
        dialog.resize(420, 260);
        const QString strDir = PictureFolder();
        EXPECT_TRUE(dialog.grab().save(strDir + QStringLiteral("/print-setup.png")));
        dialog.accept();
        return dialog.result();
    };
    EXPECT_TRUE(Frame().OnCommand(ID_FILE_PRINT_SETUP));
    EXPECT_EQ(TheAppPrinter().PrinterName(), QStringLiteral("Office"));
    EXPECT_EQ(TheAppPrinter().Orientation(), CAppPrinter::DMORIENT_LANDSCAPE);
    EXPECT_NEAR(TheAppPrinter().Media().nLength, 42000, QvSpooler::kMediaTolerance);

    // The next opening starts from that choice.
    Frame().m_fnRunPrintSetup = [&](CPrintSetupDlg& dialog)
    {
        EXPECT_EQ(dialog.PrinterBox()->currentText(), QStringLiteral("Office"));
        EXPECT_EQ(dialog.PaperBox()->currentText(), QStringLiteral("A3"));
        EXPECT_TRUE(dialog.LandscapeButton()->isChecked());
        return 0;
    };
    EXPECT_TRUE(Frame().OnCommand(ID_FILE_PRINT_SETUP));
}

TEST_F(FrameCommandsTest, ThePrinterPropertiesChoiceBecomesThePrintersDefaultPaper)
{
    auto pState = TwoPrinters();
    int nWidth = 0, nLength = 0, nCode = 0;
    ASSERT_TRUE(CPrinterPaperQuery::GetDefaultPaper(QStringLiteral("Office"), nWidth, nLength, nCode));
    const int nA4 = nCode;
    std::vector<CDriverPaper> papers;
    ASSERT_TRUE(CPrinterPaperQuery::GetDriverPapers(QStringLiteral("Office"), papers));
    ASSERT_EQ(papers.size(), 2u);
    const int nA3 = papers[1].nCode;
    ASSERT_NE(nA3, nA4);

    EXPECT_TRUE(CPrinterPaperQuery::SetDefaultPaper(QStringLiteral("Office"), nA3));
    ASSERT_TRUE(CPrinterPaperQuery::GetDefaultPaper(QStringLiteral("Office"), nWidth, nLength, nCode));
    EXPECT_EQ(nCode, nA3);
    EXPECT_EQ(pState->printers["Front"].defaultMedia.strName, "iso_a4_210x297mm");
    // A code the printer does not list, or a printer that is gone, changes nothing.
    EXPECT_FALSE(CPrinterPaperQuery::SetDefaultPaper(QStringLiteral("Office"), 9999));
    EXPECT_FALSE(CPrinterPaperQuery::SetDefaultPaper(QStringLiteral("Gone"), nA4));
    EXPECT_EQ(pState->printers["Office"].defaultMedia.strName, "iso_a3_297x420mm");
}
