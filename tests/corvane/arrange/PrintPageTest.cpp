/*
 * Checks a single sheet step by step: aligning its rows, shrinking them to fit, working out the
 * paper needed, finding windows by index, drawing on screen and printing with a log. Most tests
 * build the sheet by hand with A4 and AddRow and call one method on it. The printing test instead
 * writes PDF invoices, has the arranger make the sheet, and prints it into a device that records
 * the calls. Row offsets count from the corner of the printable area, which is 200 x 287 mm on the
 * upright A4 sheet.
 */
#include "tests/corvane/arrange/ArrangeTestSupport.h"

#include "corvane/printing/SheetRun.h"
#include "corvane/shell/LogManager.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/support/RecordingViewDevice.h"

#include <gtest/gtest.h>

namespace
{
class PrintPageTest : public ArrangeTestBase
{
protected:
    // An A4 sheet with 5 mm printer margins.
    static std::unique_ptr<CPrintPage> A4(int bPortrait = 1)
    {
        auto pPage = std::make_unique<CPrintPage>();
        pPage->m_dWidth = 210;
        pPage->m_dLength = 297;
        pPage->m_bPortrait = bPortrait;
        pPage->m_dLeftMargin = pPage->m_dRightMargin = pPage->m_dTopMargin = pPage->m_dBottomMargin = 5;
        return pPage;
    }
    // A row of one new window placed at (0, y0), with the gap below it.
    CPrintPageRow* AddRow(CPrintPage& page, double w, double h, double y0, double dGap)
    {
        auto* pRow = new CPrintPageRow;
        pRow->m_pDocument = m_pDoc.get();
        pRow->m_windows.push_back(AddWindow(w, h, QString(), 1, DwPoint(0, y0)));
        pRow->m_dX0 = 0;
        pRow->m_dX1 = w;
        pRow->m_dY0 = y0;
        // The row's end includes its gap, so it is also where the next row starts: a 100 mm row at
        // 0 with a 2 mm gap ends at 102.
        pRow->m_dY1 = y0 + h + dGap;
        pRow->m_dGap = dGap;
        page.m_rows.push_back(pRow);
        return pRow;
    }
};

TEST_F(PrintPageTest, AlignModesPlaceTheRowsInTheirCornerOrCentre)
{
    // Both rows and the gap take 50 + 2 + 50 = 102 mm, so the bottom offset is 287 - 102 = 185 and
    // the centred one half of that, 92.5. The last case is larger than the sheet: (200 - 300) / 2
    // = -50 and (287 - 452) / 2 = -82.5, so centring is not held at 0. Mode 5 lands where mode 0
    // does.
    const struct
    {
        int nMode;
        double w, h;
        DwPoint first;
    } cases[] = {
        {0, 100, 50, {0, 0}},        {1, 100, 50, {100, 0}},   {2, 100, 50, {0, 185}},
        {3, 100, 50, {100, 185}},    {4, 100, 50, {50, 92.5}}, {5, 100, 50, {0, 0}},
        {4, 300, 400, {-50, -82.5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nMode);
        auto pPage = A4();
        AddRow(*pPage, c.w, c.h, 0, 2);
        AddRow(*pPage, 100, 50, c.h + 2, 0);
        pPage->AlignRows(c.nMode);
        const CPrintPageRow& first = *pPage->m_rows.front();
        const CPrintPageRow& second = *pPage->m_rows.back();
        EXPECT_NEAR(first.m_offset.x, c.first.x, 1e-9);
        EXPECT_NEAR(first.m_offset.y, c.first.y, 1e-9);
        // Rows never overlap: the second starts below the first and its gap.
        EXPECT_NEAR(second.m_offset.y, c.first.y + c.h + 2, 1e-9);
    }
}

TEST_F(PrintPageTest, FitRowsShrinksOnlyWhenAskedAndARollTakesItsContentLength)
{
    // Rows 300 x 100, 150 x 150 and 150 x 150 with 2 mm gaps on 200 x 287 mm printable: the wide row is
    // narrowed to 2/3, then, where the page is not a roll, all rows shrink by k so that the content (gaps
    // kept) ends at the printable length.
    const double k = (287.0 - 4) / (100 * 2.0 / 3.0 + 300);
    // On the roll nothing shrinks to the length: 66.67 + 2 + 150 + 2 + 150 = 370.67 mm of content,
    // plus 5 mm at either end, makes a sheet of 380.67 mm.
    const double dContent = 100 * 2.0 / 3.0 + 2 + 150 + 2 + 150;
    // The gaps are not scaled, so they come off the length first: k = 283 / 366.67, about 0.772.
    // The wide row gets both factors, 2/3 * k, about 0.515.
    const struct
    {
        const char* name;
        int bAutoFit;
        int nTaskType;
        int bRoll;
        double dPresetScale;
        std::vector<double> fits; // the windows' auto-fit scales afterwards
        double dLength;
    } cases[] = {
        {"narrowed, then shrunk to the length", 1, 0, 0, 1, {2.0 / 3.0 * k, k, k}, 297},
        {"print task without auto fit undoes shrinking", 0, 0, 0, 0.5, {1, 1, 1}, 297},
        {"PDF task shrinks without auto fit", 0, 1, 0, 1, {2.0 / 3.0 * k, k, k}, 297},
        {"roll grows to its content", 1, 0, 1, 1, {2.0 / 3.0, 1, 1}, 5 + dContent + 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_print->m_bAutoFit = c.bAutoFit;
        m_pDoc->Project().TaskType = c.nTaskType;
        auto pPage = A4();
        // The preset 0.5 plays a scale already on the row; without auto fit a print task has to
        // drop it instead of passing it on to the window.
        AddRow(*pPage, 300, 100, 0, 2)->m_dScale = c.dPresetScale;
        AddRow(*pPage, 150, 150, 102, 2);
        AddRow(*pPage, 150, 150, 254, 0);
        pPage->FitRows(c.bRoll);
        std::vector<double> fits;
        for (const CPrintPageRow* pRow : pPage->m_rows)
        {
            // The scale has moved into the windows by now. A row still holding it would shrink
            // them again the next time it is applied.
            EXPECT_DOUBLE_EQ(pRow->m_dScale, 1.0);
            fits.push_back(Window(pRow->m_windows.front())->GetAutoFitScale());
        }
        ASSERT_EQ(fits.size(), c.fits.size());
        for (size_t i = 0; i < fits.size(); ++i)
            EXPECT_NEAR(fits[i], c.fits[i], 1e-9) << i;
        EXPECT_NEAR(pPage->m_dLength, c.dLength, 1e-9);
        const CPrintPageRow& last = *pPage->m_rows.back();
        // Holds for the cases shrunk to the length, where the last row has to end exactly at the
        // printable 287 mm.
        if (c.fits[1] != 1.0)
        {
            EXPECT_NEAR(last.m_offset.y + last.RowHeight(), 287, 1e-9);
        }
    }
}

TEST_F(PrintPageTest, AScaleOfOneWithinToleranceLeavesTheWindowsAlone)
{
    auto pPage = A4();
    CPrintPageRow* pRow = AddRow(*pPage, 100, 50, 10, 0);
    Window(pRow->m_windows.front())->SetPosition(DwPoint(7, 10));
    // Rounding noise from a computed scale counts as 1, and the exact comparisons below show that
    // neither scale nor position was touched.
    pRow->m_dScale = 1 + 1e-12;
    pRow->ApplyScale();
    EXPECT_EQ(Window(pRow->m_windows.front())->GetAutoFitScale(), 1.0);
    EXPECT_EQ(Window(pRow->m_windows.front())->GetPosition().x, 7.0);
    // The window's x goes from 7 to 3.5, and the row's end from 60 to 35: its top of 10 plus half
    // of its 50 mm height.
    pRow->m_dScale = 0.5;
    pRow->ApplyScale();
    EXPECT_EQ(Window(pRow->m_windows.front())->GetAutoFitScale(), 0.5);
    EXPECT_EQ(Window(pRow->m_windows.front())->GetPosition().x, 3.5);
    EXPECT_EQ(pRow->m_dY1, 35.0);
    EXPECT_EQ(pRow->m_dScale, 1.0);
}

TEST_F(PrintPageTest, NeededSizeFollowsTheOrientationAndNeverExceedsThePaperWidth)
{
    // Across, 100 mm of row, 5 + 5 printer margin and 1 + 3 additional margin make 114; down, 50 +
    // 10 + 2 + 4 make 66. Landscape swaps the two, and on paper 110 mm wide the 114 is held at
    // 110.
    const struct
    {
        int bPortrait;
        double dPaperWidth;
        double dRowWidth;
        double w, l;
        int nWidth, nLength;
    } cases[] = {
        {1, 210, 100, 114, 66, 1140, 660},
        {0, 210, 100, 66, 114, 660, 1140},
        {1, 110, 100, 110, 66, 1100, 660},
        {1, 210, 100.04, 114.04, 66, 1141, 660},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dRowWidth);
        auto pPage = A4(c.bPortrait);
        pPage->m_dWidth = c.dPaperWidth;
        pPage->m_dAddLeftMargin = 1;
        pPage->m_dAddTopMargin = 2;
        pPage->m_dAddRightMargin = 3;
        pPage->m_dAddBottomMargin = 4;
        AddRow(*pPage, c.dRowWidth, 50, 0, 0);
        double w = 0, l = 0;
        pPage->GetNeededSize(w, l);
        EXPECT_NEAR(w, c.w, 1e-9);
        EXPECT_NEAR(l, c.l, 1e-9);
        int nw = 0, nl = 0;
        // Tenths are rounded up here, so the paper does not come out shorter than the content:
        // 114.04 mm is 1140.4 tenths and becomes 1141.
        pPage->GetNeededSizeTenths(nw, nl);
        EXPECT_EQ(nw, c.nWidth);
        EXPECT_EQ(nl, c.nLength);
    }
}

TEST_F(PrintPageTest, WindowsAreCountedOverTheRows)
{
    auto pPage = A4();
    AddRow(*pPage, 10, 10, 0, 0);
    // Put into the first row, so the index has to run through a whole row before it moves to the
    // next. Past the last window, or on a sheet without rows, the result is an empty id.
    pPage->m_rows.front()->m_windows.push_back(AddWindow(10, 10));
    AddRow(*pPage, 10, 10, 20, 0);
    const std::vector<CInforDbObjectID> ids(m_windows.begin(), m_windows.end());
    EXPECT_EQ(pPage->GetWindowAt(0), ids[0]);
    EXPECT_EQ(pPage->GetWindowAt(1), ids[1]);
    EXPECT_EQ(pPage->GetWindowAt(2), ids[2]);
    EXPECT_EQ(pPage->GetWindowAt(3), CInforDbObjectID());
    EXPECT_EQ(CPrintPage().GetWindowAt(0), CInforDbObjectID());
}

TEST_F(PrintPageTest, FramesOnlyDrawsShadowPaperAndRaisedBoxesInsideThePrintableClip)
{
    auto pPage = A4();
    AddRow(*pPage, 100, 50, 0, 2);
    AddRow(*pPage, 80, 40, 52, 0);
    pPage->AlignRows(0);
    RecordingViewDevice device(QRect(0, 0, 2000, 2000), 0);
    const double z = 2.0;
    pPage->DrawOnScreen(z, &device, 30, 40, 1, 1, nullptr);
    EXPECT_EQ(pPage->m_nScreenX, 30);
    EXPECT_EQ(pPage->m_nScreenY, 40);
    const auto fills = device.Of(RecordingViewDevice::eFill);
    // Fills are recorded in drawing order: the shadow, the paper that covers most of it, then one
    // box per window.
    ASSERT_EQ(fills.size(), 4u);
    // The shadow: a few pixels, not the sheet's 10 mm.
    EXPECT_EQ(fills[0].m_rc, QRectF(33, 43, 420, 594));
    EXPECT_EQ(fills[0].m_color, CPrintPage::ShadowColour());
    EXPECT_EQ(fills[1].m_rc, QRectF(30, 40, 420, 594));
    EXPECT_EQ(fills[1].m_color, QColor(Qt::white));
    // Two pixels per millimetre: the 5 mm margins move the origin from (30, 40) to (40, 50). The
    // second row starts 52 mm further down, at 50 + 104 = 154.
    EXPECT_EQ(fills[2].m_rc, QRectF(40, 50, 200, 100));
    EXPECT_EQ(fills[3].m_rc, QRectF(40, 154, 160, 80));
    EXPECT_EQ(fills[3].m_color, QColor(192, 192, 192));
    // The printable area, widened by two millimetres' worth of pixels.
    EXPECT_EQ(fills[2].m_rcClip, QRect(36, 46, 408, 582));
    EXPECT_EQ(device.Of(RecordingViewDevice::ePolyline).size(), 8u);

    pPage->SetWindowScreenRects(z, 30, 40);
    EXPECT_EQ(Window(pPage->GetWindowAt(1))->GetLogRectOnScreen(), QRect(40, 154, 160, 80));
}

// Invoices behind the windows, so that printing places their pages and logs their files.
class PrintLogTest : public PrintPageTest
{
protected:
    void SetUp() override
    {
        PrintPageTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
        QStringList paths;
        for (int i = 0; i < 2; ++i)
        {
            paths.append(m_files.filePath(QStringLiteral("log-%1.pdf").arg(i)));
            ASSERT_TRUE(PdfFixtures::WriteInvoice(paths.back(),
                                                  {{QSizeF(100, 50), QStringLiteral("发票"), Qt::blue}}));
        }
        CKestrinContex context;
        // These windows come from files, not from AddWindow, so their ids are added to m_windows
        // by hand. Their sizes are then overwritten with known values.
        CSheetRun run(m_pDoc->Project());
        for (const CInforDbObjectID& id : run.AddFiles(paths, context))
            m_windows.push_back(id);
        ASSERT_EQ(m_windows.size(), 2u);
        const std::vector<CInforDbObjectID> ids(m_windows.begin(), m_windows.end());
        Window(ids[0])->SetSize(DwSize(100, 50));
        Window(ids[0])->SetKey(QStringLiteral("甲"));
        Window(ids[1])->SetSize(DwSize(120, 49.99));
        Window(ids[1])->SetPosition(DwPoint(0, 52));
        // The preference is static and outlives the fixture, so TearDown puts the old value back
        // for the tests that follow.
        m_saved = MainUserPreference::m_bDisablePrintLog;
    }
    void TearDown() override
    {
        MainUserPreference::m_bDisablePrintLog = m_saved;
        PrintPageTest::TearDown();
    }
    static CLogManager::EventList Logged()
    {
        CLogManager::EventList events;
        int nCount = 0;
        CLogManager::Query(events, nCount, CLogFilter(), nullptr);
        return events;
    }

    QTemporaryDir m_files;
    bool m_saved = false;
};

class CountingSink : public CPrintPageSink
{
public:
    bool WantsWindowProgress() override { return true; }
    void ShowWindowLabel(const QString& strLabel) override { m_labels.append(strLabel); }
    // Counts the question even when stopping is off (m_nAbortAt is 0). With 1 the first question
    // already answers yes, yet one window is expected on paper, so Print must ask after placing a
    // window, not before.
    bool IsAborted() override { return ++m_nAsked >= m_nAbortAt && m_nAbortAt > 0; }
    QStringList m_labels;
    int m_nAsked = 0;
    int m_nAbortAt = 0;
};

TEST_F(PrintLogTest, EveryPrintedWindowIsPlacedAtItsRowAndLoggedOnce)
{
    // Labels and log entries belong to real printing: preview and screen place both windows but
    // give neither. Switching statistics off stops the log and leaves the labels.
    const struct
    {
        const char* name;
        int bPrinting;
        int bPreview;
        bool bLogOff;
        int nAbortAt;
        size_t nPlaced;
        size_t nLogged;
        int nLabels;
    } cases[] = {
        {"printer", 1, 0, false, 0, 2, 2, 2},           {"statistics off", 1, 0, true, 0, 2, 0, 2},
        {"preview", 1, 1, false, 0, 2, 0, 0},           {"screen", 0, 0, false, 0, 2, 0, 0},
        {"stopped after one", 1, 0, false, 1, 1, 1, 1},
    };
    // MakeSheets gets a pointer to this copy, so m_windows stays whole whatever the call does to
    // the list.
    std::list<CInforDbObjectID> windows = m_windows;
    Arranger().MakeSheets(-1, &windows);
    ASSERT_EQ(m_pages.size(), 1u);
    CPrintPage& page = *m_pages.front();
    page.m_dAddLeftMargin = 3;
    page.m_dAddTopMargin = 4;
    // The log grows from case to case, so each case checks the increase. Starting from 0 expects
    // an empty log.
    size_t nBefore = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MainUserPreference::m_bDisablePrintLog = c.bLogOff;
        RecordingViewDevice device(QRect(0, 0, 5000, 5000), c.bPrinting);
        device.m_bCanPlace = 1;
        CountingSink sink;
        sink.m_nAbortAt = c.nAbortAt;
        CViewContex context;
        context.m_pProject = &m_pDoc->Project();
        page.Print(10.0, &device, 1, &context, &sink, c.bPreview);
        const auto placed = device.Of(RecordingViewDevice::ePlace);
        ASSERT_EQ(placed.size(), c.nPlaced);
        // The print origin is the additional margins; the second row lies below the first and its gap.
        EXPECT_EQ(placed[0].m_rc.topLeft(), QPointF(30, 40));
        if (placed.size() > 1)
        {
            // The first row's 50 mm and its 2 mm gap are 520 units at 10 per millimetre.
            EXPECT_EQ(placed[1].m_rc.topLeft(), QPointF(30, 40 + 520));
        }
        EXPECT_EQ(sink.m_labels.size(), c.nLabels);
        const CLogManager::EventList events = Logged();
        EXPECT_EQ(events.size() - nBefore, c.nLogged);
        nBefore = events.size();
    }
    const CLogManager::EventList events = Logged();
    ASSERT_GE(events.size(), 2u);
    QvSmartPtr<CDrawingEventData> first = events[0]->GetDrawingData();
    QvSmartPtr<CDrawingEventData> second = events[1]->GetDrawingData();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->m_strDataKey, QStringLiteral("甲"));
    EXPECT_EQ(first->m_strFullPath, m_files.filePath(QStringLiteral("log-0.pdf")));
    EXPECT_EQ(first->m_strHash.size(), 32);
    EXPECT_EQ(first->m_nDrawingLength, 1000);
    EXPECT_EQ(first->m_nDrawingWidth, 500);
    // Tenths are cut, not rounded: 49.99 mm is 499.
    EXPECT_EQ(second->m_nDrawingLength, 1200);
    EXPECT_EQ(second->m_nDrawingWidth, 499);
    EXPECT_EQ(events[0]->m_nEventType, 0);
}
} // namespace
