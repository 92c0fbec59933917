/*
 * Checks the tabs of a task and its print preview: tab titles and deletion, the paper and margins
 * of each sheet, page navigation, zoom, the step from preview to printing, and the drawing of a
 * sheet. The preview tests fill the view's sheet list by hand or by adding invoices, set the task
 * type and print settings, then build a preview window or only its core. Preview pages point at
 * the view's own sheet objects, so a preview has to follow the list whenever the view arranges it
 * again.
 */
#include "corvane/views/PressyardView.h"

#include "corvane/printing/PrintingPass.h"
#include "corvane/shell/AppPrinter.h"
#include "corvane/views/DwPreviewView.h"
#include "corvane/views/SheafrunExportLink.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/views/ViewTestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSpinBox>

#include <algorithm>

#include <gtest/gtest.h>

namespace
{
class PressyardViewTest : public DocTestBase
{
};

// Gives the preview tests direct access to the settings, the sheet list and the printers the
// spooler reports.
class PrintPreviewTest : public ViewTestBase
{
protected:
    // The member keeps the object open for writing, so the returned reference is good only until
    // m_settings is emptied or this is called again. Tests empty it before steps in which the view
    // works with the settings itself.
    CPrintSettingConfig& Settings()
    {
        m_settings = QvSmartPtr<CPrintSettingConfig>(
            m_pDoc->Project().PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
        return *m_settings;
    }
    // One sheet of the given size whose one row is 480 mm across and 280 mm down.
    void OneSheet(double dWidth, double dLength, int bPortrait)
    {
        // The list is emptied first, so the new sheet is the only one and the tests can read it
        // back as the front sheet. The row keeps its size whatever size the sheet is given.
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
    // The default printer "Office", with A4 paper and 5 mm unprintable margins.
    void AddOfficePrinter()
    {
        QvPrinterInfo office;
        office.strName = "Office";
        // Sizes and margins are in hundredths of a millimetre: 21000 is 210 mm and 500 is 5 mm.
        office.media = {QvMediaSize{"iso_a4_210x297mm", 21000, 29700, 500, 500, 500, 500}};
        office.defaultMedia = office.media[0];
        m_pSpooler->printers["Office"] = office;
        m_pSpooler->strDefault = "Office";
    }
    QvSmartPtr<CPrintSettingConfig> m_settings;
};
} // namespace

TEST(BomTabTitleTest, NumbersFollowTheLabelsAndTheScanEnds)
{
    // Each case lists the labels present, the wanted name and the expected title. The number
    // follows the highest one in use and does not fill gaps: BOM7 leads to BOM8 although BOM1 is
    // free. A label that merely begins with the name counts too, so 汇总表 makes 汇总 become 汇总1. With
    // T1 and T11 present the next title is T12, the name T1 followed by 2.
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

    // One definition is used three times, so only the numbering keeps the titles apart. The new
    // tabs take the places 2, 3 and 4 behind the two fixed ones.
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
    // The test owns the returned menu. Tab 3 is the second of the three bill of materials tabs.
    std::unique_ptr<QMenu> pMenu(view.ContextMenuForTab(3));
    ASSERT_TRUE(pMenu);
    ASSERT_EQ(pMenu->actions().size(), 1);
    EXPECT_EQ(pMenu->actions().front()->data().toInt(), 344);
    // The two fixed tabs have no table, so tab 3 belongs to table 1. Its ID is copied before the
    // deletion, to check afterwards that the object can no longer be opened.
    const CInforDbObjectID table = doc.Project().BomTableArray[1];
    pMenu->actions().front()->trigger();
    EXPECT_EQ(view.count(), 4);
    // Tab 4 was current as the last one made. After the deletion the tab to the left of the
    // removed one is current, and BOM2 moves from place 4 to 3 without a new number.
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
    // Without a sheet there is nothing to take the paper from, and the call reports failure.
    EXPECT_FALSE(m_pView->PreviewPaper(paper));
    CPrintSettingConfig& settings = Settings();
    settings.m_strPrinterName = QStringLiteral("Office");
    settings.m_nPrinterOption = 0;
    settings.m_nPaperSize = 8;
    settings.m_nPaperWidth = 2970;
    settings.m_nPaperLength = 4200;
    // Sheet sizes are in millimetres, paper sizes in tenths. Media type 1 takes 2970 by 4200 from
    // the settings whatever the sheet measures. Type 0 goes by the sheet and rounds up: 500.04 mm
    // gives a width of 5001, and the length is 10 tenths more, 5011. In the last case 500.01 mm
    // gives a length of 5001 and 300 mm a width of 3000.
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
        // This holds for the turned case too: the orientation 2 is a property of the paper only,
        // and working it out must not change the view's sheet.
        EXPECT_EQ(m_pView->Sheets().front()->m_bPortrait, 1);
    }
    // A PDF task tries the two PDF printers in turn.
    m_pDoc->Project().TaskType = 1;
    ASSERT_TRUE(m_pView->PreviewPaper(paper));
    // The settings still name Office, so these names come from the task type alone.
    EXPECT_EQ(paper.m_printers, (QStringList{QStringLiteral("PDFCreator"), QStringLiteral("Adobe PDF")}));
    m_pDoc->Project().TaskType = 0;
}

namespace
{
// The share of pixels in a rectangle of a picture that are neither white nor the preview's grey ground.
int InkIn(const QImage& image, const QRect& rc)
{
    // The result is a number of sampled pixels. Both loops step by 2, so one pixel in four is
    // looked at, and a limit of 50 stands for roughly 200 pixels of ink. An empty rectangle gives
    // 0.
    int nInk = 0;
    for (int y = rc.top(); y <= rc.bottom(); y += 2)
        for (int x = rc.left(); x <= rc.right(); x += 2)
        {
            const QColor c = image.pixelColor(x, y);
            nInk += c != QColor(Qt::white) && c != QColor(128, 128, 128);
        }
    return nInk;
}
} // namespace

TEST_F(PrintPreviewTest, EverySheetShowsOnItsOwnJobsPaperWithThePrintersMargins)
{
    // Margins in hundredths of a millimetre: left, right, top, bottom.
    QvPrinterInfo office;
    office.strName = "Office";
    office.media = {QvMediaSize{"iso_a4_210x297mm", 21000, 29700, 500, 500, 500, 500},
                    QvMediaSize{"iso_a3_297x420mm", 29700, 42000, 300, 700, 500, 900}};
    office.defaultMedia = office.media[0];
    office.bLandscape = true;
    m_pSpooler->printers["Office"] = office;
    m_pSpooler->strDefault = "Office";
    CPrintSettingConfig& settings = Settings();
    settings.m_strPrinterName = QStringLiteral("Office");
    settings.m_nPrinterOption = 0;
    settings.m_nMediaType = 1;
    settings.m_nPaperSize = 8;
    settings.m_nPaperWidth = 2970;
    settings.m_nPaperLength = 4200;
    // The settings are let go here, so that they are not held open for writing while the added
    // files are arranged.
    m_settings = {};
    m_pDoc->AddFiles(MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 8));
    ASSERT_GE(m_pView->Sheets().size(), 2u);
    // Roll paper of a user-defined size: one print job per sheet, each with its own paper set-up. The first
    // sheet is A4 upright, the second A3 lying.
    Settings().m_nMediaType = 0;
    Settings().m_nPaperSize = 256;
    Settings().m_bCanBeLandscape = 0;
    m_settings = {};
    // Two sheets are kept and given fixed sizes, so the expected values do not depend on how the
    // eight invoices were arranged.
    while (m_pView->m_listPrintPage.size() > 2)
        m_pView->m_listPrintPage.pop_back();
    CPrintPage& a4 = *m_pView->m_listPrintPage.front();
    CPrintPage& a3 = *m_pView->m_listPrintPage.back();
    a4.m_dWidth = 210;
    a4.m_dLength = 297;
    a4.m_bPortrait = 1;
    // Width and length are those of the upright paper. The flag 0 lays the sheet down, so the page
    // is expected to be 420 mm across and 297 mm down.
    a3.m_dWidth = 297;
    a3.m_dLength = 420;
    a3.m_bPortrait = 0;
    // Their rows fitted again into the papers they now have.
    a4.FitRows(0);
    a3.FitRows(0);

    // Keeps every call in order, so the test can tell a single switch-off at the start from a
    // switch-off followed by a switch-on at the end.
    class PaneListener : public CSheafrunViewListener
    {
    public:
        void EnableTaskPanes(bool bEnable) override { m_states.push_back(bEnable); }
        std::vector<bool> m_states;
    } panes;
    m_pView->SetListener(&panes);
    DwPreviewView* pPreview = m_pView->CreatePrintPreview();
    ASSERT_TRUE(pPreview);
    EXPECT_EQ(pPreview->objectName(), QStringLiteral("DwPreviewView"));
    EXPECT_STREQ(pPreview->metaObject()->className(), "DwPreviewView");
    EXPECT_EQ(m_pView->CurrentPrintTask(), -1);
    EXPECT_EQ(panes.m_states, std::vector<bool>{false});

    const CPrintPreviewCore& core = pPreview->Core();
    ASSERT_EQ(core.GetPageCount(), 2);
    // QMarginsF takes left, top, right, bottom, while the medium lists left, right, top, bottom.
    // The A3 medium's 3, 7, 5 and 9 mm therefore become 9 left, 3 top, 5 right and 7 bottom on the
    // lying sheet.
    const struct
    {
        const char* name;
        const CPrintPage* pPage;
        double dAcross, dDown;
        int nOrientation;
        QMarginsF margins;
    } pages[] = {
        {"A4 upright", &a4, 210, 297, 1, QMarginsF(5, 5, 5, 5)},
        // Lying, the medium's bottom margin comes to the left and its left margin to the top.
        {"A3 lying", &a3, 420, 297, 2, QMarginsF(9, 3, 5, 7)},
    };
    for (int n = 0; n < 2; ++n)
    {
        SCOPED_TRACE(pages[n].name);
        const CPreviewSheet& sheet = core.GetSheet(n);
        EXPECT_EQ(sheet.m_pPage, pages[n].pPage);
        // With one job per sheet the job's number equals the page's index.
        EXPECT_EQ(sheet.m_nJob, n);
        EXPECT_EQ(sheet.m_strPrinter, QStringLiteral("Office"));
        EXPECT_NEAR(sheet.m_size.width(), pages[n].dAcross, 1e-6);
        EXPECT_NEAR(sheet.m_size.height(), pages[n].dDown, 1e-6);
        EXPECT_EQ(sheet.m_nOrientation, pages[n].nOrientation);
        EXPECT_NEAR(sheet.m_margins.left(), pages[n].margins.left(), 0.05);
        EXPECT_NEAR(sheet.m_margins.top(), pages[n].margins.top(), 0.05);
        EXPECT_NEAR(sheet.m_margins.right(), pages[n].margins.right(), 0.05);
        EXPECT_NEAR(sheet.m_margins.bottom(), pages[n].margins.bottom(), 0.05);
    }
    // Building the preview has left the lying sheet's own flag alone.
    EXPECT_EQ(a3.m_bPortrait, 0);

    pPreview->show();
    QApplication::processEvents();
    // The page as painted: upright, then lying after the next-page command; each carries the invoices.
    const QStringList pictures = {QStringLiteral("print-preview"), QStringLiteral("print-preview-landscape")};
    for (int n = 0; n < 2; ++n)
    {
        SCOPED_TRACE(pages[n].name);
        if (n == 1)
        {
            EXPECT_TRUE(pPreview->Command(QStringLiteral("next"))->isEnabled());
            pPreview->Command(QStringLiteral("next"))->trigger();
            QApplication::processEvents();
        }
        // The page box counts from 1, the core's pages from 0.
        EXPECT_EQ(pPreview->PageBox()->value(), n + 1);
        const QRect rcPaper = pPreview->PaperRect();
        // The paper's rectangle has whole pixels, so its ratio and width can match only within a
        // rounding tolerance.
        EXPECT_NEAR(double(rcPaper.width()) / rcPaper.height(), pages[n].dAcross / pages[n].dDown, 0.02);
        EXPECT_NEAR(rcPaper.width(), pages[n].dAcross * pPreview->PixelsPerMillimetre(), 1.0);
        const QImage image = pPreview->PageWidget()->grab().toImage();
        // Two pixels are taken off each side to keep the edge of the paper out of the count.
        EXPECT_GT(InkIn(image, rcPaper.adjusted(2, 2, -2, -2)), 50);
        Grab(*pPreview, pictures[n]);
    }
    // Closing ends the preview: the panes come back and the sheets are arranged again (the task tree is
    // filled after every arrangement).
    const auto nTreeFills = m_host.m_calls.count(QStringLiteral("tree"));
    pPreview->close();
    QApplication::processEvents();
    EXPECT_EQ(panes.m_states, (std::vector<bool>{false, true}));
    // Adding the files had filled the tree already, so only the difference counts. Exactly one
    // more fill means the close arranged the sheets once.
    EXPECT_EQ(m_host.m_calls.count(QStringLiteral("tree")), nTreeFills + 1);
    EXPECT_FALSE(m_pView->Sheets().empty());
    // The listener is a local object, so the view gets the fixture's own one back before this one
    // goes out of scope.
    m_pView->SetListener(&m_listener);

    // Without a printer that takes the paper the preview does not start.
    m_pSpooler->printers.clear();
    m_pSpooler->strDefault.clear();
    CAppPrinter none;
    m_pView->SetAppPrinter(&none);
    EXPECT_EQ(m_pView->CreatePrintPreview(), nullptr);
}

// With an equally empty spooler the test above gets no preview for its printing task. Here the PDF
// task type makes the difference, as its pages need no printer's paper or margins.
TEST_F(PrintPreviewTest, APdfTaskIsPreviewedOnItsOwnPaperWithoutAnyPrinter)
{
    // A machine without printers: no queue, no default.
    m_pSpooler->printers.clear();
    m_pSpooler->strDefault.clear();
    // Made after the spooler has been emptied, so it can find no printer there.
    CAppPrinter none;
    m_pView->SetAppPrinter(&none);
    m_pDoc->Project().TaskType = 1;
    m_pDoc->AddFiles(MakeInvoices(m_dir.filePath(QStringLiteral("pdf")), 0, 3));
    ASSERT_GE(m_pView->Sheets().size(), 3u);
    DwPreviewView* pPreview = m_pView->CreatePrintPreview();
    ASSERT_NE(pPreview, nullptr);
    pPreview->resize(700, 800);
    const CPrintPreviewCore& core = pPreview->Core();
    // Each sheet of the view has one page in the preview.
    ASSERT_EQ(core.GetPageCount(), static_cast<int>(m_pView->Sheets().size()));
    // Every sheet on a paper of its own size, the whole of it printable.
    for (int n = 0; n < core.GetPageCount(); ++n)
    {
        SCOPED_TRACE(n);
        const CPreviewSheet& sheet = core.GetSheet(n);
        EXPECT_NEAR(sheet.m_size.width(), sheet.m_pPage->PaperAcross(), 1e-6);
        EXPECT_NEAR(sheet.m_size.height(), sheet.m_pPage->PaperDown(), 1e-6);
        EXPECT_EQ(sheet.m_margins, QMarginsF());
    }
    pPreview->show();
    QApplication::processEvents();
    const QRect rcPaper = pPreview->PaperRect();
    // Correct sizes alone would not show that anything is painted, so the ink on the first page is
    // counted as well.
    EXPECT_GT(InkIn(pPreview->PageWidget()->grab().toImage(), rcPaper.adjusted(2, 2, -2, -2)), 50);
    Grab(*pPreview, QStringLiteral("print-preview-pdf-task-without-printers"));
    pPreview->close();
    QApplication::processEvents();
    m_pDoc->Project().TaskType = 0;
}

TEST_F(PrintPreviewTest, NavigationAndZoomFollowTheToolBar)
{
    // Three PDF sheets (no printer margins), one A4 page each.
    m_pDoc->Project().TaskType = 1;
    // The sheets are made by hand and have no rows: navigation and zoom depend only on the number
    // of pages and their size.
    m_pView->m_listPrintPage.clear();
    for (int i = 0; i < 3; ++i)
    {
        auto page = std::make_unique<CPrintPage>();
        page->m_dWidth = 210;
        page->m_dLength = 297;
        page->m_bOwnsRows = 1;
        m_pView->m_listPrintPage.push_back(std::move(page));
    }
    CAppPrinter printer;
    // Built directly and not through the view, so no listener and no closing step take part. The
    // printer is declared first because the preview refers to it and must be destroyed before it.
    DwPreviewView preview(m_pView->Sheets(), m_pDoc->Project(), printer, nullptr);
    preview.resize(700, 600);
    preview.show();
    QApplication::processEvents();
    ASSERT_EQ(preview.Core().GetPageCount(), 3);
    EXPECT_EQ(preview.Core().GetSheet(0).m_margins, QMarginsF());
    EXPECT_EQ(preview.PageBox()->maximum(), 3);

    // Each command, then the page shown and which of first/previous/next/last stay enabled.
    const struct
    {
        // Starting at page 0 the steps lead to 1, 2, 1, 2 and 0, so both ends and the middle are
        // reached. Pages count from 0 here, hence the 1 added for the page box.
        const char* command;
        int nPage;
        bool bBack, bForward;
    } steps[] = {
        {"next", 1, true, true},  {"next", 2, true, false},  {"previous", 1, true, true},
        {"last", 2, true, false}, {"first", 0, false, true},
    };
    // On the first page there is no way back, even before any command has run.
    EXPECT_FALSE(preview.Command(QStringLiteral("previous"))->isEnabled());
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.command);
        preview.Command(QString::fromLatin1(step.command))->trigger();
        EXPECT_EQ(preview.Core().GetCurrentPage(), step.nPage);
        EXPECT_EQ(preview.PageBox()->value(), step.nPage + 1);
        for (const char* back : {"first", "previous"})
            EXPECT_EQ(preview.Command(QString::fromLatin1(back))->isEnabled(), step.bBack);
        for (const char* forward : {"next", "last"})
            EXPECT_EQ(preview.Command(QString::fromLatin1(forward))->isEnabled(), step.bForward);
    }
    // Typing a page number works like the commands: 3 in the box is index 2 in the core.
    preview.PageBox()->setValue(3);
    EXPECT_EQ(preview.Core().GetCurrentPage(), 2);

    // The fitted page fits; zooming steps through the percentages and back to the fitted page.
    const double dFit = preview.PixelsPerMillimetre();
    // Pixels per millimetre at 100 percent: 96 dots per inch, for example, give 96 / 25.4 = 3.78.
    // Dividing by it turns a scale into a zoom factor.
    const double dReal = preview.logicalDpiX() / 25.4;
    EXPECT_TRUE(preview.Core().IsFitPage());
    EXPECT_FALSE(preview.Command(QStringLiteral("fitPage"))->isEnabled());
    // The height shows whether the fitted page really fits, since the window is less tall in
    // proportion than an A4 page.
    EXPECT_LE(preview.PaperRect().height(), preview.PageWidget()->height());
    std::vector<double> zooms;
    for (const char* command : {"zoomIn", "zoomIn", "zoomOut", "zoomOut", "zoomOut"})
    {
        preview.Command(QString::fromLatin1(command))->trigger();
        zooms.push_back(preview.PixelsPerMillimetre() / dReal);
    }
    // From the fitted zoom f, in goes to the first step above f, out to the first below.
    const std::vector<int>& table = CPrintPreviewCore::ZoomSteps();
    // The table holds whole percentages, so the fitted zoom is cut to one: 0.537 becomes 53, and
    // upper_bound finds the first step greater than 53. The commands then lead to that step, the
    // one after it, back again, and to the one before it.
    const auto above = std::upper_bound(table.begin(), table.end(), static_cast<int>(dFit / dReal * 100));
    // The fitted zoom must have two steps above it and one below, or the iterators used further
    // down would leave the table.
    ASSERT_NE(above, table.end());
    ASSERT_NE(above + 1, table.end());
    ASSERT_NE(above, table.begin());
    EXPECT_NEAR(zooms[0], *above / 100.0, 1e-9);
    EXPECT_NEAR(zooms[1], *(above + 1) / 100.0, 1e-9);
    EXPECT_NEAR(zooms[2], *above / 100.0, 1e-9);
    EXPECT_NEAR(zooms[3], *(above - 1) / 100.0, 1e-9);
    EXPECT_GT(preview.PageWidget()->width(), 0);
    // The paper's rectangle has to grow and shrink with the scale, not only the number the core
    // reports.
    EXPECT_NEAR(preview.PaperRect().width(), 210 * preview.PixelsPerMillimetre(), 1.0);
    EXPECT_TRUE(preview.Command(QStringLiteral("fitPage"))->isEnabled());
    preview.Command(QStringLiteral("fitPage"))->trigger();
    // Fitting again must give the first scale exactly, with no trace of the steps taken in
    // between.
    EXPECT_NEAR(preview.PixelsPerMillimetre(), dFit, 1e-9);
    // The steps end: the largest takes no further zooming in, the smallest no further out.
    for (int i = 0; i < 20; ++i)
        preview.Command(QStringLiteral("zoomIn"))->trigger();
    EXPECT_NEAR(preview.PixelsPerMillimetre() / dReal, table.back() / 100.0, 1e-9);
    EXPECT_FALSE(preview.Command(QStringLiteral("zoomIn"))->isEnabled());
    for (int i = 0; i < 20; ++i)
        preview.Command(QStringLiteral("zoomOut"))->trigger();
    // Getting from the largest step to the smallest with twenty commands needs a table of at most
    // 21 entries. A longer one would call for more repeats in both loops.
    EXPECT_NEAR(preview.PixelsPerMillimetre() / dReal, table.front() / 100.0, 1e-9);
    EXPECT_FALSE(preview.Command(QStringLiteral("zoomOut"))->isEnabled());
    Grab(preview, QStringLiteral("print-preview-zoomed-out"));
    m_pDoc->Project().TaskType = 0;
}

TEST_F(PrintPreviewTest, ThePrintButtonEndsThePreviewThenRunsThePrintCommand)
{
    AddOfficePrinter();
    m_pDoc->Project().TaskType = 1;
    OneSheet(210, 297, 1);
    class PaneListener : public CSheafrunViewListener
    {
    public:
        void EnableTaskPanes(bool bEnable) override { m_states.push_back(bEnable); }
        std::vector<bool> m_states;
    } panes;
    m_pView->SetListener(&panes);
    std::vector<bool> panesAtStart;
    // The states are copied at the moment the export starts. Looking at them after the run would
    // not show which of the two came first.
    m_pView->m_fnExportStart = [&] { panesAtStart = panes.m_states; };
    // The window is deleted by its own command, so a QPointer is used: it turns null by itself
    // when that happens.
    QPointer<DwPreviewView> pPreview = m_pView->CreatePrintPreview();
    ASSERT_TRUE(pPreview);
    pPreview->show();
    QApplication::processEvents();
    pPreview->Command(QStringLiteral("print"))->trigger();
    QApplication::processEvents();
    // Qt's processEvents does not carry out deferred deletions when no event loop is running, so
    // they are sent explicitly before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pPreview.isNull());
    // The preview had ended (panes enabled again) when the export run started.
    EXPECT_EQ(panesAtStart, (std::vector<bool>{false, true}));
    // One export run of kind 3 has been started, and no second one.
    EXPECT_EQ(m_pView->ExportLink().Session().kinds, std::list<int>{3});
    // The callback refers to local variables of this test, so it is removed before they go out of
    // scope, like the listener.
    m_pView->m_fnExportStart = {};
    m_pView->SetListener(&m_listener);
    m_pDoc->Project().TaskType = 0;
}

TEST_F(PrintPreviewTest, ASheetShowsTurnedWhenItsJobTurnsItAndStaysAsItWasInTheView)
{
    CPrintSettingConfig& settings = Settings();
    settings.m_nPrinterOption = 0;
    settings.m_nMediaType = 0;
    settings.m_nPaperSize = 256;
    // Only a sheet that is wider than long and may turn is turned: 500 by 300 is then shown 300
    // across and 500 down with orientation 2. The other two keep their size and orientation 1.
    const struct
    {
        const char* name;
        int bCanBeLandscape;
        double dWidth, dLength;
        int bTurned;
        double dAcross, dDown;
        int nOrientation;
    } cases[] = {
        {"wider than long, may turn", 1, 500, 300, 1, 300, 500, 2},
        {"wider than long, may not turn", 0, 500, 300, 0, 500, 300, 1},
        {"longer than wide", 1, 300, 500, 0, 300, 500, 1},
    };
    // No printer: the pages show without margins.
    CAppPrinter printer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings.m_bCanBeLandscape = c.bCanBeLandscape;
        OneSheet(c.dWidth, c.dLength, 1);
        // OneSheet has replaced the sheet, so each case needs a new core; its pages are there to
        // be read once Build has run.
        CPrintPreviewCore core(m_pView->Sheets(), m_pDoc->Project(), printer);
        core.Build();
        ASSERT_EQ(core.GetPageCount(), 1);
        const CPreviewSheet& sheet = core.GetSheet(0);
        EXPECT_EQ(sheet.m_bTurned, c.bTurned);
        EXPECT_NEAR(sheet.m_size.width(), c.dAcross, 1e-9);
        EXPECT_NEAR(sheet.m_size.height(), c.dDown, 1e-9);
        EXPECT_EQ(sheet.m_nOrientation, c.nOrientation);
        EXPECT_EQ(sheet.m_margins, QMarginsF());
        QImage image(64, 64, QImage::Format_RGB32);
        QPainter painter(&image);
        CPainterViewDevice device(&painter, image.rect(), 1);
        core.DrawPage(0, device, 0.1, nullptr);
        // The flag is checked after drawing and not just after Build, since a turned sheet must
        // come out of both steps as it was.
        EXPECT_EQ(m_pView->Sheets().front()->m_bPortrait, 1);
    }
}

TEST_F(PrintPreviewTest, AnOpenPreviewFollowsTheSheetsWhenTheViewArrangesThemAgain)
{
    m_pDoc->Project().TaskType = 1;
    OneSheet(210, 297, 1);
    CAppPrinter printer;
    AddOfficePrinter();
    m_pView->SetAppPrinter(&printer);
    // The view knows its open preview, which is how new sheets can reach it without a call from
    // the test.
    QPointer<DwPreviewView> pPreview = m_pView->CreatePrintPreview();
    ASSERT_TRUE(pPreview);
    pPreview->show();
    QApplication::processEvents();
    ASSERT_EQ(pPreview->Core().GetPageCount(), 1);
    // Invoices arrive while the preview is open: the old sheet is gone, the pages are the new sheets.
    m_pDoc->AddFiles(MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 8));
    const CPrintPageList& sheets = m_pView->Sheets();
    ASSERT_EQ(pPreview->Core().GetPageCount(), static_cast<int>(sheets.size()));
    // The pages are compared by address. The old sheet was destroyed with the old list, so a page
    // that still pointed at it would be left with a dangling pointer.
    int n = 0;
    for (const std::unique_ptr<CPrintPage>& pSheet : sheets)
        EXPECT_EQ(pPreview->Core().GetSheet(n++).m_pPage, pSheet.get());
    EXPECT_EQ(pPreview->PageBox()->maximum(), static_cast<int>(sheets.size()));
    // Painting once after the change makes the preview really use the new sheets.
    pPreview->PageWidget()->grab();
    pPreview->close();
    m_pDoc->Project().TaskType = 0;
}
TEST_F(PrintPreviewTest, SheetMarginsMoveEachWindowWholeAsPrintingAndPreviewDrawIt)
{
    m_pDoc->AddFiles(MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 1));
    CPrintPage& page = *m_pView->m_listPrintPage.front();
    // The ink's bounding box of the sheet drawn at 2 pixels per millimetre with the given margins.
    const auto InkBox = [&](double dMargin)
    {
        // Both margins are set at each call on the same sheet, so the two pictures differ in
        // nothing else.
        page.m_dLeftMargin = dMargin;
        page.m_dTopMargin = dMargin;
        // At 2 pixels per millimetre the picture covers 450 by 650 mm, which leaves room for the
        // window after its move.
        QImage image(900, 1300, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            CPainterViewDevice device(&painter, image.rect(), 1);
            CViewContex context;
            context.m_pProject = &m_pDoc->Project();
            CPrintingPass::DrawSheet(page, device, 2.0, 0, context, nullptr, 1);
        }
        // Uniting a null rectangle with a pixel gives that pixel, so the box needs no starting
        // value. Without ink it stays empty, which the check on the first picture catches: two
        // empty boxes would agree in size.
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::white))
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect plain = InkBox(0);
    ASSERT_FALSE(plain.isEmpty());
    // 30 mm of margin move the window 60 pixels and cut nothing off it.
    const QRect moved = InkBox(30);
    EXPECT_EQ(moved.size(), plain.size());
    // Margins of 30 mm at 2 pixels per millimetre are 60 pixels to the right and down.
    EXPECT_EQ(moved.topLeft(), plain.topLeft() + QPoint(60, 60));
}

TEST_F(PrintPreviewTest, JobsOnTheSamePrinterAndPaperAskTheSpoolerOnce)
{
    AddOfficePrinter();
    CPrintSettingConfig& settings = Settings();
    settings.m_strPrinterName = QStringLiteral("Office");
    settings.m_nPrinterOption = 0;
    settings.m_nMediaType = 0;
    settings.m_nPaperSize = 256;
    CAppPrinter printer;
    // Roll paper: one job per sheet, so three equal sheets are three jobs with the same set-up.
    size_t nOneSheet = 0;
    for (int nSheets : {1, 3})
    {
        SCOPED_TRACE(nSheets);
        m_pView->m_listPrintPage.clear();
        for (int i = 0; i < nSheets; ++i)
        {
            auto page = std::make_unique<CPrintPage>();
            page->m_dWidth = 210;
            page->m_dLength = 297;
            page->m_bOwnsRows = 1;
            m_pView->m_listPrintPage.push_back(std::move(page));
        }
        // Cleared just before the core is made, so only the requests of this pass are counted.
        m_pSpooler->requests.clear();
        CPrintPreviewCore core(m_pView->Sheets(), m_pDoc->Project(), printer);
        core.Build();
        ASSERT_EQ(core.GetPageCount(), nSheets);
        // Sheets for which the spooler is not asked again must still get the printer's 5 mm
        // margins.
        for (int n = 0; n < nSheets; ++n)
            EXPECT_EQ(core.GetSheet(n).m_margins, QMarginsF(5, 5, 5, 5));
        if (nSheets == 1)
            nOneSheet = m_pSpooler->requests.size();
        else
            EXPECT_EQ(m_pSpooler->requests.size(), nOneSheet);
    }
    // Rules out that the counts agreed only because the spooler was never asked.
    EXPECT_GT(nOneSheet, 0u);
}
