#include "corvane/views/PressyardView.h"

#include "corvane/shell/AppPrinter.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/views/ViewTestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include <gtest/gtest.h>

namespace
{
class PressyardViewTest : public DocTestBase
{
};

class PrintPreviewTest : public ViewTestBase
{
protected:
    CPrintSettingConfig& Settings()
    {
        m_settings = QvSmartPtr<CPrintSettingConfig>(
            m_pDoc->Project().PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
        return *m_settings;
    }
    // One sheet of the given size whose one row is 480 mm across and 280 mm down.
    void OneSheet(double dWidth, double dLength, int bPortrait)
    {
        m_pView->m_listPrintPage.clear();
        auto page = std::make_unique<CPrintPage>();
        page->m_dWidth = dWidth;
        page->m_dLength = dLength;
        page->m_bPortrait = bPortrait;
        auto* pRow = new CPrintPageRow;
        pRow->m_dX1 = 480;
        pRow->m_dY1 = 280;
        page->m_rows.push_back(pRow);
        m_pView->m_listPrintPage.push_back(std::move(page));
    }
    QvSmartPtr<CPrintSettingConfig> m_settings;
};
} // namespace

TEST(BomTabTitleTest, NumbersFollowTheLabelsAndTheScanEnds)
{
    const struct
    {
        QStringList labels;
        const char* name;
        const char* title;
    } cases[] = {
        {{"浏览"}, "BOM", "BOM"},
        {{"浏览", "BOM"}, "BOM", "BOM1"},
        {{"浏览", "BOM", "BOM1"}, "BOM", "BOM2"},
        {{"浏览", "BOM", "BOM7"}, "BOM", "BOM8"},
        {{"浏览", "汇总表"}, "汇总", "汇总1"},
        // Names ending in digits must not make the scan choose the same title again and again.
        {{"浏览", "T1", "T11"}, "T1", "T12"},
        {{"浏览", "T1", "T11", "T12"}, "T1", "T13"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BomTabTitle(c.labels, QString::fromUtf8(c.name)), QString::fromUtf8(c.title));
    }
}

TEST_F(PressyardViewTest, TheFixedTabsComeFirstAndOnlyBillOfMaterialsTabsCanBeDeleted)
{
    RecordingHost host;
    CPressyardDoc doc(&host);
    ASSERT_TRUE(doc.OnNewDocument());
    CPressyardView view(&doc);
    view.resize(800, 600);
    view.show();
    ASSERT_EQ(view.count(), 2);
    EXPECT_EQ(view.widget(0), view.SheafrunView());
    EXPECT_EQ(view.tabText(0), QStringLiteral("发票打印"));
    EXPECT_EQ(view.tabText(1), QStringLiteral("浏览"));
    EXPECT_EQ(doc.GetSheafrunView(), view.SheafrunView());

    CBomDefine define(QStringLiteral("BOM"));
    for (const char* title : {"BOM", "BOM1", "BOM2"})
    {
        const int nTab = view.NewBomView(&define);
        EXPECT_EQ(view.tabText(nTab), QString::fromUtf8(title));
        EXPECT_EQ(view.currentIndex(), nTab);
    }
    EXPECT_EQ(doc.Project().BomTableArray.size(), 3u);
    Grab(view, QStringLiteral("task-tabs"));

    for (int nTab : {0, 1})
        EXPECT_EQ(view.ContextMenuForTab(nTab), nullptr);
    std::unique_ptr<QMenu> pMenu(view.ContextMenuForTab(3));
    ASSERT_TRUE(pMenu);
    ASSERT_EQ(pMenu->actions().size(), 1);
    EXPECT_EQ(pMenu->actions().front()->data().toInt(), 344);
    const CInforDbObjectID table = doc.Project().BomTableArray[1];
    pMenu->actions().front()->trigger();
    EXPECT_EQ(view.count(), 4);
    EXPECT_EQ(view.currentIndex(), 2);
    EXPECT_EQ(view.tabText(3), QStringLiteral("BOM2"));
    EXPECT_EQ(doc.Project().BomTableArray.size(), 2u);
    EXPECT_FALSE(table.SafeOpenObject(QvDw::eRead, false));
    // The delete command never takes a fixed tab.
    view.OnDeleteBomTab();
    EXPECT_EQ(view.count(), 4);
}

TEST_F(PrintPreviewTest, ThePaperComesFromTheFirstSheetAndTheSettings)
{
    CPreviewPaper paper;
    EXPECT_FALSE(m_pView->PreviewPaper(paper));
    CPrintSettingConfig& settings = Settings();
    settings.m_strPrinterName = QStringLiteral("Office");
    settings.m_nPrinterOption = 0;
    settings.m_nPaperSize = 8;
    settings.m_nPaperWidth = 2970;
    settings.m_nPaperLength = 4200;
    const struct
    {
        const char* name;
        int nMediaType;
        int bCanBeLandscape;
        double dWidth, dLength;
        int nLength, nWidth, nSize, nOrientation;
    } cases[] = {
        {"single sheets take the settings' paper", 1, 1, 500, 300, 4200, 2970, 8, 1},
        // A roll sheet wider than long: one millimetre longer than wide, or turned when it may.
        {"roll, wider than long", 0, 0, 500.04, 300, 5011, 5001, 8, 1},
        // Turned, the sheet needs the row's 280 mm across and 480 mm down.
        {"roll, turned", 0, 1, 500, 300, 4800, 2800, 8, 2},
        {"roll, longer than wide", 0, 1, 300, 500.01, 5001, 3000, 8, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings.m_nMediaType = static_cast<uint16_t>(c.nMediaType);
        settings.m_bCanBeLandscape = c.bCanBeLandscape;
        OneSheet(c.dWidth, c.dLength, 1);
        ASSERT_TRUE(m_pView->PreviewPaper(paper));
        EXPECT_EQ(paper.m_printers, QStringList{QStringLiteral("Office")});
        EXPECT_EQ(paper.m_nLength, c.nLength);
        EXPECT_EQ(paper.m_nWidth, c.nWidth);
        EXPECT_EQ(paper.m_nPaperSize, c.nSize);
        EXPECT_EQ(paper.m_nOrientation, c.nOrientation);
        EXPECT_EQ(m_pView->Sheets().front()->m_bPortrait, 1);
    }
    // A PDF task tries the two PDF printers in turn.
    m_pDoc->Project().TaskType = 1;
    ASSERT_TRUE(m_pView->PreviewPaper(paper));
    EXPECT_EQ(paper.m_printers, (QStringList{QStringLiteral("PDFCreator"), QStringLiteral("Adobe PDF")}));
    m_pDoc->Project().TaskType = 0;
}

TEST_F(PrintPreviewTest, ThePreviewShowsEverySheetOnThePrintersPaper)
{
    QvPrinterInfo office;
    office.strName = "Office";
    office.media = {QvMediaSize{"iso_a4_210x297mm", 21000, 29700, 500, 500, 500, 500},
                    QvMediaSize{"iso_a3_297x420mm", 29700, 42000, 500, 500, 500, 500}};
    office.defaultMedia = office.media[0];
    office.bLandscape = true;
    m_pSpooler->printers["Office"] = office;
    m_pSpooler->strDefault = "Office";
    CPrintSettingConfig& settings = Settings();
    settings.m_strPrinterName = QStringLiteral("Office");
    settings.m_nMediaType = 1;
    settings.m_nPaperSize = 8;
    settings.m_nPaperWidth = 2970;
    settings.m_nPaperLength = 4200;
    m_settings = {};
    m_pDoc->AddFiles(MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 8));
    ASSERT_FALSE(m_pView->Sheets().empty());
    const size_t nSheets = m_pView->Sheets().size();

    class PaneListener : public CSheafrunViewListener
    {
    public:
        void EnableTaskPanes(bool bEnable) override { m_states.push_back(bEnable); }
        std::vector<bool> m_states;
    } panes;
    m_pView->SetListener(&panes);
    QPrintPreviewDialog* pDialog = m_pView->CreatePrintPreview();
    ASSERT_TRUE(pDialog);
    EXPECT_EQ(m_pView->CurrentPrintTask(), -1);
    EXPECT_EQ(panes.m_states, std::vector<bool>{false});
    pDialog->resize(900, 700);
    pDialog->show();
    QApplication::processEvents();
    auto* pWidget = pDialog->findChild<QPrintPreviewWidget*>();
    ASSERT_TRUE(pWidget);
    EXPECT_EQ(pWidget->pageCount(), static_cast<int>(nSheets));
    Grab(*pDialog, QStringLiteral("print-preview"));
    pDialog->close();
    QApplication::processEvents();
    EXPECT_EQ(panes.m_states, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_pView->Sheets().size(), nSheets);

    // The sheets drawn on the preview's paper carry ink where windows lie.
    QImage page(2970 / 5, 4200 / 5, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        CPainterViewDevice device(&painter, page.rect(), 1);
        CViewContex context;
        context.m_pProject = &m_pDoc->Project();
        m_pView->Sheets().front()->Print(page.width() / 297.0, &device, 0, &context, nullptr, 1);
    }
    page.save(QStringLiteral(QV_TEST_OUTPUT_DIR "/grabs/preview-sheet-1.png"));
    int nInk = 0;
    for (int y = 0; y < page.height(); y += 2)
        for (int x = 0; x < page.width(); x += 2)
            nInk += page.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_GT(nInk, 50);
    // Without a printer that takes the paper the preview does not start.
    m_pSpooler->printers.clear();
    m_pSpooler->strDefault.clear();
    CAppPrinter none;
    m_pView->SetAppPrinter(&none);
    EXPECT_EQ(m_pView->CreatePrintPreview(), nullptr);
    m_pView->SetListener(&m_listener);
}
