#include "corvane/views/SheafrunView.h"

#include "corvane/shell/AppMessage.h"
#include "corvane/views/PressyardView.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/views/ViewTestSupport.h"
#include "tests/support/Patience.h"
#include "tests/support/ShownOnScreen.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
class SheafrunViewTest : public ViewTestBase
{
};
} // namespace

TEST(SheafrunZoomTest, ZoomRulesAndBoxTexts)
{
    const struct
    {
        int nWidth;
        double dZoom;
    } opening[] = {{8410, 0.2}, {8409, 0.3}, {4200, 0.3}, {2970, 0.5}, {2969, 1.0}, {2100, 1.0}};
    for (const auto& c : opening)
    {
        SCOPED_TRACE(c.nWidth);
        EXPECT_DOUBLE_EQ(SheafrunZoom::InitialZoom(c.nWidth), c.dZoom);
    }
    const struct
    {
        const char* text;
        bool bOk;
        double dZoom;
    } texts[] = {{"37.5%", true, 0.375}, {"100%%", true, 1.0}, {"", true, 0.05},
                 {"20", true, 0.2},      {"abc%", false, 0},   {"0%", false, 0}};
    for (const auto& c : texts)
    {
        SCOPED_TRACE(c.text);
        double dZoom = -1;
        EXPECT_EQ(SheafrunZoom::ParseZoomText(QString::fromUtf8(c.text), dZoom), c.bOk);
        if (c.bOk)
        {
            EXPECT_DOUBLE_EQ(dZoom, c.dZoom);
        }
    }
    // Truncated, never rounded.
    EXPECT_EQ(SheafrunZoom::ZoomText(0.375), QStringLiteral("37%"));
    EXPECT_EQ(SheafrunZoom::ZoomText(0.999), QStringLiteral("99%"));
    EXPECT_EQ(SheafrunZoom::ZoomText(0.3), QStringLiteral("30%"));
    // Scroll positions scaled and clamped; logical positions mapped onto the range.
    EXPECT_EQ(SheafrunZoom::ScaledScrollPosition(100, 2.0, 150), 150);
    EXPECT_EQ(SheafrunZoom::ScaledScrollPosition(100, 0.5, 150), 50);
    EXPECT_EQ(SheafrunZoom::ScrollPositionFor(500, 1000, 0, 600), 300);
    EXPECT_EQ(SheafrunZoom::ScrollPositionFor(2000, 1000, 0, 600), 600);
    EXPECT_EQ(SheafrunZoom::ScrollPositionFor(10, 0, 0, 600), 0);
}

TEST(SheafrunZoomTest, CtrlWheelNotchesGoFromStepToStepOfTheZoomBox)
{
    const struct
    {
        double dFrom;
        int nNotches;
        double dTo;
    } cases[] = {{1.0, -1, 0.5}, {1.0, -3, 0.2},  {0.2, 2, 0.5},  {0.1, -1, 0.1}, {1.0, 2, 1.0},
                 {0.37, 1, 0.5}, {0.37, -1, 0.3}, {0.05, 1, 0.1}, {2.0, -1, 1.0}, {0.5, 0, 0.5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dFrom << " " << c.nNotches);
        EXPECT_DOUBLE_EQ(SheafrunZoom::StepZoom(c.dFrom, c.nNotches), c.dTo);
    }
}

TEST(SheafrunZoomTest, SheetsStackDownwardsCentredAndLandscapeTakesItsLengthAcross)
{
    CPrintPageList pages;
    for (auto [dWidth, dLength, bPortrait] : {std::tuple{210.0, 297.0, 1}, std::tuple{297.0, 420.0, 0}})
    {
        auto page = std::make_unique<CPrintPage>();
        page->m_dWidth = dWidth;
        page->m_dLength = dLength;
        page->m_bPortrait = bPortrait;
        pages.push_back(std::move(page));
    }
    const double p = 2.0;
    const std::vector<QPoint> corners = SheafrunZoom::SheetCorners(pages, p, 1000);
    ASSERT_EQ(corners.size(), 2u);
    EXPECT_EQ(corners[0], QPoint(static_cast<int>((1000 - 210 * p) / 2), 40));
    EXPECT_EQ(corners[1],
              QPoint(static_cast<int>((1000 - 420 * p) / 2), 40 + static_cast<int>((297 + 20) * p)));
    double w = 0, h = 0;
    SheafrunZoom::SheetExtent(pages, w, h);
    EXPECT_DOUBLE_EQ(w, 420);
    EXPECT_DOUBLE_EQ(h, 20 + 317 + 317);
}

// The sheets a band of the view may show, found in the kept corners, are exactly those a walk over all
// sheets finds reaching into it: sheets of mixed papers and turns, at small and large zooms, bands above,
// between, across and below the sheets.
TEST(SheafrunZoomTest, TheSheetsReachingABandAreThoseAWalkFinds)
{
    struct Core : CSheafrunViewCore
    {
        Core() : CSheafrunViewCore(nullptr) {}
        using CSheafrunViewCore::m_listPrintPage;
    };
    const struct
    {
        double dWidth;
        double dLength;
        int bPortrait;
    } papers[] = {{210, 297, 1}, {297, 420, 0}, {148, 210, 1}, {610, 1200, 1}, {100, 60, 0}};
    for (double p : {0.05, 0.4, 3.78})
    {
        Core core;
        for (int n = 0; n < 60; ++n)
        {
            const auto& paper = papers[(n * 7 + n / 5) % std::size(papers)];
            auto page = std::make_unique<CPrintPage>();
            page->m_dWidth = paper.dWidth;
            page->m_dLength = paper.dLength;
            page->m_bPortrait = paper.bPortrait;
            core.m_listPrintPage.push_back(std::move(page));
        }
        const int nWidth = static_cast<int>(1300 * p);
        const std::vector<QPoint> corners = SheafrunZoom::SheetCorners(core.m_listPrintPage, p, nWidth);
        const int nEnd = corners.back().y() + static_cast<int>(1300 * p);
        for (int nReach : {0, 5})
        {
            for (int nTop = -50; nTop < nEnd + 50; nTop += std::max(1, nEnd / 97))
            {
                for (int nHeight : {0, 1, 37, 700})
                {
                    SCOPED_TRACE(testing::Message() << p << " " << nReach << " " << nTop << " " << nHeight);
                    const int nBottom = nTop + nHeight;
                    std::size_t nFirst = corners.size(), nLast = 0;
                    auto page = core.m_listPrintPage.begin();
                    for (std::size_t n = 0; n < corners.size(); ++n, ++page)
                    {
                        const int nPaperBottom = static_cast<int>(corners[n].y() + (*page)->PaperDown() * p);
                        if (corners[n].y() <= nBottom && nPaperBottom + nReach >= nTop)
                        {
                            nFirst = std::min(nFirst, n);
                            nLast = n + 1;
                        }
                    }
                    const auto [nFound, nFoundEnd] = core.SheetsReaching(p, nWidth, nTop, nBottom, nReach);
                    if (nLast == 0)
                    {
                        EXPECT_EQ(nFound, nFoundEnd);
                    }
                    else
                    {
                        EXPECT_EQ(nFound, nFirst);
                        EXPECT_EQ(nFoundEnd, nLast);
                    }
                }
            }
        }
        EXPECT_EQ(core.SheetCornersAt(p, nWidth), corners);
    }
}

TEST_F(SheafrunViewTest, AnEmptyTaskShowsOneEmptyPaperAndEveryCommandIsHarmless)
{
    QvSmartPtr<CPrintSettingConfig> settings =
        Open<CPrintSettingConfig>(m_pDoc->Project().PrintSettingConfig());
    ASSERT_TRUE(settings);
    EXPECT_DOUBLE_EQ(m_pView->GetZoom(), SheafrunZoom::InitialZoom(settings->m_nPaperWidth));
    const double p0 = m_pView->logicalDpiX() / 25.4;
    EXPECT_EQ(m_pView->TotalSize().width(),
              static_cast<int>((settings->m_nPaperWidth * 0.1 + 150) * p0 * m_pView->GetZoom()));
    m_pView->m_fnRunRemoveFileDlg = AnswerRemove(true);
    m_pView->m_fnRunCopyNumDlg = TypeCopies(QStringLiteral("2"));
    m_pView->m_fnAskOutputTypes = [](int& n)
    {
        n = 7;
        return true;
    };
    for (int nId :
         {33136, 418, 33122, 1326, 33121, 33135, 349, 33112, 33079, 33052, 32946, 32937, 355, 32966})
    {
        SCOPED_TRACE(nId);
        EXPECT_TRUE(m_pView->CSheafrunViewCore::OnCommand(nId));
    }
    for (int nKey : {Qt::Key_Escape, Qt::Key_Delete, Qt::Key_A})
        m_pView->OnKey(nKey, CSheafrunViewCore::eKeyCtrl);
    m_pView->OnLButtonDown(QPoint(10, 10));
    m_pView->OnMouseMove(QPoint(200, 300), true);
    m_pView->OnLButtonUp(QPoint(200, 300), 0);
    EXPECT_TRUE(m_pView->SelectedWindows().empty());
    EXPECT_TRUE(m_pView->Sheets().empty());
    QApplication::processEvents();
    const QImage image = m_pView->grab().toImage();
    Grab(*m_pView, QStringLiteral("empty-task"));
    // The white paper 20 mm below the top, on the grey ground.
    const double p = m_pView->PixelsPerMillimetre();
    const QPoint offset = m_pView->ContentOffset();
    const int x = m_pView->TotalSize().width() / 2 - offset.x();
    EXPECT_EQ(image.pixelColor(x, static_cast<int>(p * 30) - offset.y()), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(x, static_cast<int>(p * 10) - offset.y()), QColor(160, 160, 160));
}

// Each sheet is white paper on the grey ground with at most a narrow shadow: at any zoom, a few pixels
// right of and below a sheet the ground shows again, never a dark band.
TEST_F(SheafrunViewTest, SheetsStandOnTheGroundWithoutADarkBand)
{
    AddInvoices(2);
    const QColor ground(160, 160, 160);
    int nSidesChecked = 0;
    for (double dZoom : {0.3, 1.0, 2.0})
    {
        SCOPED_TRACE(dZoom);
        m_pView->SetZoom(dZoom);
        const double p = m_pView->PixelsPerMillimetre();
        const CPrintPage& sheet = *m_pView->Sheets().front();
        const QRect paper(
            SheafrunZoom::SheetCorners(m_pView->Sheets(), p, m_pView->TotalSize().width()).front(),
            QSize(static_cast<int>(sheet.PaperAcross() * p), static_cast<int>(sheet.PaperDown() * p)));
        // The sheet's lower right corner brought to the middle of the view.
        const QSize shown = m_pView->viewport()->size();
        m_pView->horizontalScrollBar()->setValue(paper.right() - shown.width() / 2);
        m_pView->verticalScrollBar()->setValue(paper.bottom() - shown.height() / 2);
        QApplication::processEvents();
        const QRect onScreen = paper.translated(-m_pView->ContentOffset());
        const QImage image = m_pView->viewport()->grab().toImage();
        Grab(*m_pView, QStringLiteral("sheet-edges-%1").arg(dZoom * 100));
        // Below the sheet the 20 mm to the next one always show; beside it the ground shows while the view
        // is wider than the sheets.
        ASSERT_LT(onScreen.bottom() + 40, image.height());
        const bool bSideShown = onScreen.right() + 40 < image.width();
        nSidesChecked += bSideShown;
        const int nSide = onScreen.bottom() - 20;
        const int nBelow = std::min(onScreen.right(), image.width()) - 20;
        EXPECT_EQ(image.pixelColor(nBelow, onScreen.bottom() - 2), QColor(Qt::white));
        int nDark = 0;
        for (int d = 4; d < 40; ++d)
        {
            if (bSideShown)
                nDark += image.pixelColor(onScreen.right() + d, nSide) != ground;
            nDark += image.pixelColor(nBelow, onScreen.bottom() + d) != ground;
        }
        EXPECT_EQ(nDark, 0);
    }
    EXPECT_GT(nSidesChecked, 0);
}

TEST_F(SheafrunViewTest, SheetsAreDrawnAndWindowsGetTheirScreenRectangles)
{
    AddInvoices(6);
    const double p = m_pView->PixelsPerMillimetre();
    const std::vector<QPoint> corners =
        SheafrunZoom::SheetCorners(m_pView->Sheets(), p, m_pView->TotalSize().width());
    QRect rcAll;
    for (const CInforDbObjectID& id : Arranged())
    {
        const QRect rc = RectOf(id);
        EXPECT_FALSE(rc.isEmpty());
        EXPECT_GE(rc.top(), corners.front().y());
        rcAll = rcAll.united(rc);
    }
    EXPECT_LE(rcAll.bottom(), m_pView->TotalSize().height());
    QApplication::processEvents();
    Grab(*m_pView, QStringLiteral("six-invoices"));
    // Zooming in keeps the same logical point near the top-left and scales the windows.
    m_pView->SetZoom(1.0);
    const QRect before = RectOf(Arranged().front());
    m_pView->verticalScrollBar()->setValue(40);
    ASSERT_EQ(m_pView->verticalScrollBar()->value(), 40);
    m_pView->SetZoom(2.0);
    EXPECT_EQ(m_pView->verticalScrollBar()->value(), std::min(80, m_pView->verticalScrollBar()->maximum()));
    const QRect after = RectOf(Arranged().front());
    EXPECT_NEAR(after.width(), before.width() * 2, 2);
    // A zoom box choice that asks for the same zoom changes nothing; a new one does.
    EXPECT_FALSE(m_pView->OnZoomText(SheafrunZoom::ZoomText(m_pView->GetZoom())));
    EXPECT_TRUE(m_pView->OnZoomText(QStringLiteral("37.5%")));
    EXPECT_DOUBLE_EQ(m_pView->GetZoom(), 0.375);
    QString strShown;
    m_pView->SetZoomBox([&](const QString& str) { strShown = str; });
    class Receiver : public QObject
    {
    public:
        bool event(QEvent* pEvent) override
        {
            if (!CAppMessageEvent::IsAppMessage(pEvent, UM_VIEW_ACTIVATED))
                return QObject::event(pEvent);
            m_lParams.push_back(static_cast<CAppMessageEvent*>(pEvent)->m_lParam);
            m_wParams.push_back(static_cast<int>(static_cast<CAppMessageEvent*>(pEvent)->m_wParam));
            return true;
        }
        std::vector<void*> m_lParams;
        std::vector<int> m_wParams;
    } receiver;
    m_pView->SetActivationReceiver(&receiver);
    m_pView->OnActivateView(true);
    m_pView->OnActivateView(false);
    EXPECT_EQ(strShown, QStringLiteral("37%"));
    EXPECT_EQ(receiver.m_wParams, (std::vector<int>{1, 0}));
    ASSERT_EQ(receiver.m_lParams.size(), 2u);
    EXPECT_EQ(receiver.m_lParams[0], static_cast<CSheafrunViewLink*>(m_pView.get()));
    // Scrolling to a logical point puts the scroll bars proportionally.
    m_pView->ScrollToPosition(QPoint(0, m_pView->TotalSize().height() / 2));
    EXPECT_NEAR(m_pView->verticalScrollBar()->value(), m_pView->verticalScrollBar()->maximum() / 2, 1);
}

// A paint while background work runs shows the ground only; once the work is idle the sheets come on the
// screen with nobody else asking for a paint (the intake's end reaches the view before its workers are
// idle). The screen's picture is looked at, not a fresh rendering.
TEST_F(SheafrunViewTest, SheetsComeOnTheScreenOnceTheBackgroundIsIdleAfterABusyPaint)
{
    AddInvoices(2);
    QApplication::processEvents();
    ASSERT_TRUE(WaitForPagePictures());
    const double dPaper = PaperShare(ShownOnScreen(m_pView->viewport()));
    ASSERT_GT(dPaper, 0.2);

    m_host.m_bBackgroundBusy = true;
    m_pView->Invalidate();
    QApplication::processEvents();
    EXPECT_EQ(PaperShare(ShownOnScreen(m_pView->viewport())), 0.0);
    // Still busy a while later: still the ground.
    QTest::qWait(250);
    EXPECT_EQ(PaperShare(ShownOnScreen(m_pView->viewport())), 0.0);

    m_host.m_bBackgroundBusy = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return PaperShare(ShownOnScreen(m_pView->viewport())) == dPaper; },
                                QvTestPatience::kMs))
        << PaperShare(ShownOnScreen(m_pView->viewport())) << " " << dPaper;
    const QString strDir = QStringLiteral(QV_TEST_OUTPUT_DIR "/grabs");
    QDir().mkpath(strDir);
    EXPECT_TRUE(ShownOnScreen(m_pView.get()).save(strDir + QStringLiteral("/sheets-after-busy-paint.png")));
}

namespace
{
// The share of the rectangle's pixels (clipped to the image) that have the colour.
double ColourShare(const QImage& image, const QRect& rc, const QColor& colour)
{
    const QRect inside = rc.intersected(image.rect());
    qsizetype nSame = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            nSame += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    const qsizetype nAll = static_cast<qsizetype>(inside.width()) * inside.height();
    return nAll ? static_cast<double>(nSame) / static_cast<double>(nAll) : 0.0;
}
} // namespace

// A paint draws the sheets that reach into the view and no others, wherever the view is scrolled, and
// leaves the windows' screen rectangles as the zoom set them: far sheets cost it nothing.
TEST_F(SheafrunViewTest, APaintDrawsOnlyTheSheetsInViewAndLeavesTheScreenRectanglesAlone)
{
    AddInvoices(40);
    m_pView->SetZoom(1.0);
    const CPrintPageList& sheets = m_pView->Sheets();
    ASSERT_GE(sheets.size(), 10u);
    const double p = m_pView->PixelsPerMillimetre();
    const std::vector<QPoint> corners = SheafrunZoom::SheetCorners(sheets, p, m_pView->TotalSize().width());
    QScrollBar& bar = *m_pView->verticalScrollBar();
    for (int nAt : {0, bar.maximum() / 2, bar.maximum()})
    {
        SCOPED_TRACE(nAt);
        bar.setValue(nAt);
        const QRect rcView = m_pView->viewport()->rect().translated(m_pView->ContentOffset());
        std::size_t nInView = 0;
        std::size_t nFarthest = 0;
        int nFarthestGap = -1;
        auto sheet = sheets.begin();
        for (std::size_t n = 0; n < sheets.size(); ++n, ++sheet)
        {
            const QRect rcPaper(corners[n], QSize(static_cast<int>((*sheet)->PaperAcross() * p),
                                                  static_cast<int>((*sheet)->PaperDown() * p)));
            nInView += rcPaper.intersects(rcView) ? 1 : 0;
            const int nGap = std::max(rcView.top() - rcPaper.bottom(), rcPaper.top() - rcView.bottom());
            if (nGap > nFarthestGap)
            {
                nFarthestGap = nGap;
                nFarthest = n;
            }
        }
        ASSERT_GT(nInView, 0u);
        ASSERT_LT(nInView + 4, sheets.size());
        // A window of the farthest sheet keeps a rectangle no paint would give it.
        const CInforDbObjectID far =
            (*std::next(sheets.begin(), static_cast<std::ptrdiff_t>(nFarthest)))->GetWindowAt(0);
        const QRect rcMarked(-7, -7, 3, 3);
        Open<CDrawingWindow>(far)->SetLogRectOnScreen(rcMarked);
        m_pView->viewport()->grab();
        EXPECT_GE(m_pView->SheetsDrawnByLastPaint(), static_cast<int>(nInView));
        EXPECT_LE(m_pView->SheetsDrawnByLastPaint(), static_cast<int>(nInView) + 2);
        EXPECT_EQ(RectOf(far), rcMarked);
        // The zoom does set it, as the sheets stand then.
        m_pView->SetZoom(1.0 + 1.0 / 8);
        EXPECT_NE(RectOf(far), rcMarked);
        EXPECT_FALSE(RectOf(far).isEmpty());
        m_pView->SetZoom(1.0);
    }
}

// A paint does not wait for a page's picture: the page shows a placeholder, its picture is drawn on
// another thread, and its arrival alone paints that part again. A view gone meanwhile is not told.
TEST_F(SheafrunViewTest, PagePicturesAreDrawnOffThePaintAndTheirPartPaintedWhenTheyCome)
{
    AddInvoices(2);
    ASSERT_TRUE(WaitForPagePictures());
    const QColor placeholder = CPdfViewPort::LaterPictureColor();
    m_pView->SetZoom(0.75);
    const QRect rcWindow =
        RectOf(Arranged().front()).translated(-m_pView->ContentOffset()).adjusted(3, 3, -3, -3);
    ASSERT_TRUE(rcWindow.intersects(m_pView->viewport()->rect()));
    const QImage painted = m_pView->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Grab(*m_pView, QStringLiteral("page-placeholder"));
    EXPECT_GT(ColourShare(painted, rcWindow, placeholder), 0.95);

    const int nRepaints = m_pView->RepaintCount();
    QImage shown;
    EXPECT_TRUE(QTest::qWaitFor(
        [&]
        {
            shown = ShownOnScreen(m_pView->viewport());
            // A few of the page's own greys may match the placeholder's.
            return m_pView->RepaintCount() > nRepaints && ColourShare(shown, rcWindow, placeholder) < 0.01;
        },
        QvTestPatience::kMs));
    // The page itself: ink on white.
    EXPECT_LT(ColourShare(shown, rcWindow, Qt::white), 0.999);
    EXPECT_GT(ColourShare(shown, rcWindow, Qt::white), 0.5);
    EXPECT_TRUE(
        ShownOnScreen(m_pView.get()).save(QStringLiteral(QV_TEST_OUTPUT_DIR "/grabs/page-arrived.png")));

    // Scrolled so that more of a page comes into view: what was shown of it stays while the rest comes.
    const QRect rcViewport = m_pView->viewport()->rect();
    const auto shownPart = [&]
    { return RectOf(Arranged().front()).translated(-m_pView->ContentOffset()).intersected(rcViewport); };
    const QRect rcShownBefore = shownPart();
    QScrollBar& bar = *m_pView->verticalScrollBar();
    ASSERT_GE(bar.maximum() - bar.value(), 30);
    ASSERT_GT(RectOf(Arranged().front()).bottom() - m_pView->ContentOffset().y(), rcViewport.bottom() + 10);
    bar.setValue(bar.value() + 30);
    const QImage scrolled = m_pView->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect rcStillShown = rcShownBefore.translated(0, -30).adjusted(2, 2, -2, -2);
    EXPECT_LT(ColourShare(scrolled, rcStillShown, placeholder), 0.01);
    EXPECT_LT(ColourShare(scrolled, rcStillShown, Qt::white), 0.999);
    const QRect rcCome = shownPart();
    // The lowest rows are new to the page's picture (the scroll is longer than the view's size changed).
    const QRect rcNewStrip(rcCome.left() + 2, rcCome.bottom() - 9, rcCome.width() - 4, 8);
    ASSERT_FALSE(rcNewStrip.isEmpty());
    EXPECT_GT(ColourShare(scrolled, rcNewStrip, placeholder), 0.95);
    EXPECT_TRUE(WaitForPagePictures());
    EXPECT_LT(ColourShare(ShownOnScreen(m_pView->viewport()), rcNewStrip, placeholder), 0.01);

    m_pView->SetZoom(0.5);
    m_pView->viewport()->grab();
    m_pView.reset();
    EXPECT_TRUE(WaitForPagePictures());
}

TEST_F(SheafrunViewTest, ClicksAndKeysSelectAsTheKeysSay)
{
    AddInvoices(4);
    const std::vector<CInforDbObjectID> w = Arranged();
    Click(w[0]);
    EXPECT_EQ(Selected(), std::vector<CInforDbObjectID>{w[0]});
    Click(w[1], CSheafrunViewCore::eKeyCtrl);
    EXPECT_EQ(Selected(), (std::vector<CInforDbObjectID>{w[0], w[1]}));
    Click(w[0], CSheafrunViewCore::eKeyShift);
    EXPECT_EQ(Selected(), std::vector<CInforDbObjectID>{w[1]});
    // Clicking the only selected window again changes nothing.
    m_listener.m_calls.clear();
    Click(w[1]);
    EXPECT_EQ(Selected(), std::vector<CInforDbObjectID>{w[1]});
    EXPECT_TRUE(m_listener.m_calls.isEmpty());
    // A click beside every window selects nothing new.
    m_pView->OnLButtonDown(QPoint(1, 1));
    m_pView->OnLButtonUp(QPoint(1, 1), 0);
    EXPECT_EQ(Selected(), std::vector<CInforDbObjectID>{w[1]});
    // The same through the widget's own mouse events, in viewport coordinates.
    const QPoint ptViewport = CentreOf(w[2]) - m_pView->ContentOffset();
    QMouseEvent press(QEvent::MouseButtonPress, ptViewport, m_pView->viewport()->mapToGlobal(ptViewport),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, ptViewport, m_pView->viewport()->mapToGlobal(ptViewport),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(m_pView->viewport(), &press);
    QApplication::sendEvent(m_pView->viewport(), &release);
    EXPECT_EQ(Selected(), std::vector<CInforDbObjectID>{w[2]});
    // Ctrl+A, Esc, then Delete of the hot window after a click.
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(m_pView.get(), &selectAll);
    EXPECT_EQ(Selected(), w);
    EXPECT_TRUE(m_listener.m_calls.contains(QStringLiteral("root")));
    m_pView->OnKey(Qt::Key_Escape, 0);
    EXPECT_TRUE(Selected().empty());
    Click(w[3]);
    int nAsked = 0;
    m_pView->m_fnRunRemoveFileDlg = AnswerRemove(true, false, false, &nAsked);
    m_pView->OnKey(Qt::Key_Delete, 0);
    EXPECT_EQ(nAsked, 1);
    EXPECT_EQ(m_pView->ArrangedWindows().size(), 3u);
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(Open<CDrawingWindow>(w[3]));
}

TEST_F(SheafrunViewTest, RubberBandsSelectInsideOrCrossingAndKeysAddOrRemove)
{
    AddInvoices(4);
    const std::vector<CInforDbObjectID> w = Arranged();
    const QRect r0 = RectOf(w[0]);
    auto band = [&](QPoint from, QPoint to, int nKeys)
    {
        m_pView->OnLButtonDown(from);
        m_pView->OnMouseMove(to, true);
        m_pView->OnLButtonUp(to, nKeys);
    };
    // Left to right around the first window only, cutting through none other.
    band(r0.topLeft() - QPoint(1, 1), r0.bottomRight() + QPoint(2, 2), 0);
    EXPECT_EQ(Selected(), std::vector<CInforDbObjectID>{w[0]});
    // The same rectangle dragged right to left also takes every window it touches.
    const QRect rTouch = r0.adjusted(-1, -1, r0.width() / 2 + 1, 1);
    std::vector<CInforDbObjectID> touched;
    for (const CInforDbObjectID& id : w)
    {
        const QRect rc = RectOf(id);
        if (rc.left() <= rTouch.right() && rc.right() + 1 >= rTouch.left() && rc.top() <= rTouch.bottom() &&
            rc.bottom() + 1 >= rTouch.top())
            touched.push_back(id);
    }
    band(rTouch.bottomRight(), rTouch.topLeft(), 0);
    EXPECT_EQ(Selected(), touched);
    // Shift removes what a band catches; Ctrl keeps the selection and adds.
    band(r0.topLeft() - QPoint(1, 1), r0.bottomRight() + QPoint(2, 2), CSheafrunViewCore::eKeyShift);
    const std::vector<CInforDbObjectID> afterShift = Selected();
    EXPECT_EQ(std::count(afterShift.begin(), afterShift.end(), w[0]), 0);
    const QRect r3 = RectOf(w[3]);
    const size_t nBefore = Selected().size();
    band(r3.topLeft() - QPoint(1, 1), r3.bottomRight() + QPoint(2, 2), CSheafrunViewCore::eKeyCtrl);
    EXPECT_EQ(Selected().size(), nBefore + (std::count(touched.begin(), touched.end(), w[3]) ? 0 : 1));
    // A move that changes only x, or only y, leaves the band as it is.
    m_pView->OnLButtonDown(QPoint(5, 5));
    m_pView->OnMouseMove(QPoint(50, 60), true);
    m_pView->OnMouseMove(QPoint(80, 60), true);
    EXPECT_EQ(m_pView->BandEnd(), QPoint(50, 60));
    m_pView->OnMouseMove(QPoint(50, 90), true);
    EXPECT_EQ(m_pView->BandEnd(), QPoint(50, 60));
    m_pView->OnMouseMove(QPoint(70, 90), true);
    EXPECT_EQ(m_pView->BandEnd(), QPoint(70, 90));
    EXPECT_TRUE(m_pView->IsBandShown());
    QApplication::processEvents();
    Grab(*m_pView, QStringLiteral("rubber-band"));
    m_pView->OnLButtonUp(QPoint(70, 90), CSheafrunViewCore::eKeyCtrl);
    EXPECT_FALSE(m_pView->IsBandShown());
}

TEST_F(SheafrunViewTest, TheHotWindowFollowsTheMouseAndIsDrawnAsAnOverlay)
{
    AddInvoices(2);
    const std::vector<CInforDbObjectID> w = Arranged();
    m_pView->OnMouseMove(CentreOf(w[1]), false);
    EXPECT_EQ(m_pView->HotWindow(), w[1]);
    m_pView->OnMouseMove(QPoint(0, 0), false);
    EXPECT_TRUE(m_pView->HotWindow().IsNull());
    m_pView->OnMouseMove(CentreOf(w[0]), false);
    EXPECT_EQ(m_pView->HotWindow(), w[0]);
    // A click keeps the hot window; the wheel drops it.
    Click(w[0]);
    EXPECT_EQ(m_pView->HotWindow(), w[0]);
    QApplication::processEvents();
    Grab(*m_pView, QStringLiteral("hot-and-selected"));
    m_pView->OnMouseWheel();
    EXPECT_TRUE(m_pView->HotWindow().IsNull());
    // A window not enabled for printing is never hit.
    QvSmartPtr<CDrawingWindow> first(w[0].SafeOpenObject(QvDw::eWrite, false));
    first->SetEnablePrint(0);
    EXPECT_TRUE(m_pView->HitTest(CentreOf(w[0])).IsNull());
}

TEST_F(SheafrunViewTest, SelectionServicesAnswerForCopiesAndTheTasksOwnWindows)
{
    AddInvoices(3);
    const std::vector<CInforDbObjectID> w = Arranged();
    // The task's own window of the first page is not arranged: its copies are.
    const CInforDbObjectID own = m_pDoc->Project().DrawingWindowList.front();
    QvSmartPtr<CDrawingWindow> ownWindow = Open<CDrawingWindow>(own);
    QvSmartPtr<CDrawingWindow> first = Open<CDrawingWindow>(w[0]);
    ASSERT_EQ(ownWindow->GetViewPort(), first->GetViewPort());
    EXPECT_EQ(m_pView->FindDrawingWindow(first.Get()), 1);
    EXPECT_EQ(m_pView->FindDrawingWindow(ownWindow.Get()), 2);
    EXPECT_EQ(m_pView->IsViewPortInView(ownWindow.Get()), 1);
    EXPECT_EQ(m_pView->IsWindowSelected(ownWindow.Get()), 0);
    // Two copies of the first page; selecting the task's window selects both.
    Click(w[0]);
    QString strShown;
    m_pView->m_fnRunCopyNumDlg = TypeCopies(QStringLiteral("2"), &strShown);
    m_pView->CSheafrunViewCore::OnCommand(33135);
    EXPECT_EQ(strShown, QStringLiteral("1"));
    EXPECT_EQ(m_pView->CountWindowsOfViewPort(ownWindow.Get()), 2);
    m_pView->SelectDrawingWindow(ownWindow.Get(), 1, 1);
    EXPECT_EQ(Selected().size(), 2u);
    EXPECT_EQ(m_pView->IsWindowSelected(ownWindow.Get()), 2);
    EXPECT_EQ(m_pView->IsWindowSelected(first.Get()), 1);
    QvSmartPtr<CViewPort> viewPort = Open<CViewPort>(first->GetViewPort());
    QvSmartPtr<CDrawingDoc> document = Open<CDrawingDoc>(viewPort->GetDrawingDoc());
    EXPECT_EQ(m_pView->GetDocumentSelectionState(document.Get()), 1);
    // A user's click puts the document in the checked list, a deselection of its last window takes it out.
    m_pView->OnKey(Qt::Key_Escape, 0);
    EXPECT_EQ(m_pView->GetDocumentSelectionState(document.Get()), 0);
    Click(w[1]);
    const CInforDbObjectID doc1 = Open<CViewPort>(Open<CDrawingWindow>(w[1])->GetViewPort())->GetDrawingDoc();
    EXPECT_EQ(m_pDoc->Project().m_CheckedDrawingDocs, std::list<CInforDbObjectID>{doc1});
    Click(w[1], CSheafrunViewCore::eKeyShift);
    EXPECT_TRUE(m_pDoc->Project().m_CheckedDrawingDocs.empty());
    // Calls from the tree change only the view: no check marks, no checked list.
    m_listener.m_calls.clear();
    m_pView->SelectDrawingWindow(Open<CDrawingWindow>(w[2]).Get(), 0, 1);
    EXPECT_TRUE(m_listener.m_calls.isEmpty());
    EXPECT_TRUE(m_pDoc->Project().m_CheckedDrawingDocs.empty());
    std::list<CInforDbObjectID> collected;
    m_pView->CollectWindowsOfViewPort(ownWindow.Get(), collected);
    EXPECT_EQ(collected.size(), 2u);
}

TEST_F(SheafrunViewTest, ThePropertySummaryAndItsEditsRearrangeTheTask)
{
    AddInvoices(3);
    const std::vector<CInforDbObjectID> w = Arranged();
    // Invoices 0 is A4 and 1 is 240 × 140: file and frame size differ, the scale is shared.
    Click(w[0]);
    Click(w[1], CSheafrunViewCore::eKeyCtrl);
    ASSERT_TRUE(m_host.m_bSummaryShown);
    DrawingPropertySummary summary = m_pView->SelectionSummary();
    EXPECT_FALSE(summary.m_nFlags & DrawingPropertySummary::eSameFileName);
    EXPECT_FALSE(summary.m_nFlags & DrawingPropertySummary::eSameFrameWidth);
    EXPECT_DOUBLE_EQ(summary.m_dFrameWidth, -1);
    if (!(summary.m_nFlags & DrawingPropertySummary::eSameOutputScale))
    {
        EXPECT_DOUBLE_EQ(summary.m_dOutputScale, -1);
    }
    EXPECT_TRUE(summary.m_nFlags & DrawingPropertySummary::eSameScaleNumerator);
    // An output sheet of ISO A5 gives both windows the largest size of their page's proportion within it.
    DrawingPropertySummary edit;
    edit.m_nFlags = DrawingPropertySummary::eSameOutputSheet;
    edit.m_strOutputSheet = QStringLiteral("ISO A5");
    double a = 0, b = 0;
    ASSERT_TRUE(CSharedGlobals::QueryFormSize(edit.m_strOutputSheet, a, b));
    m_pView->ApplyDrawingProperties(edit);
    for (const CInforDbObjectID& id : {w[0], w[1]})
    {
        QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
        EXPECT_LE(window->GetShort(0), std::min(a, b) + 1e-9);
        EXPECT_LE(window->GetLonger(0), std::max(a, b) + 1e-9);
        EXPECT_TRUE(std::fabs(window->GetShort(0) - std::min(a, b)) < 1e-6 ||
                    std::fabs(window->GetLonger(0) - std::max(a, b)) < 1e-6);
    }
    // The re-arrangement moved the screen rectangles to the new sizes.
    EXPECT_NEAR(RectOf(w[0]).width(),
                Open<CDrawingWindow>(w[0])->GetSize(0).x * m_pView->PixelsPerMillimetre(), 2);
    // An unknown sheet name changes nothing; an output scale changes both windows.
    edit.m_strOutputSheet = QStringLiteral("no such sheet");
    const DwSize before = Open<CDrawingWindow>(w[0])->GetSize(0);
    m_pView->ApplyDrawingProperties(edit);
    EXPECT_DOUBLE_EQ(Open<CDrawingWindow>(w[0])->GetSize(0).x, before.x);
    edit.m_nFlags = DrawingPropertySummary::eSameOutputScale;
    edit.m_dOutputScale = 0.5;
    m_pView->ApplyDrawingProperties(edit);
    EXPECT_DOUBLE_EQ(Open<CDrawingWindow>(w[1])->GetOutputScale(), 0.5);
    // Restore gives both windows their recommended sizes again.
    m_pView->CSheafrunViewCore::OnCommand(33122);
    QvSmartPtr<CViewPort> page = Open<CViewPort>(Open<CDrawingWindow>(w[0])->GetViewPort());
    const DwSize recommended = page->GetRecomendDrawingWindowSize(CSharedGlobals::GetCurrentUnitsSystem());
    const DwSize now = Open<CDrawingWindow>(w[0])->GetSize(0);
    EXPECT_NEAR(std::min(now.x, now.y), std::min(recommended.x, recommended.y), 1e-9);
    // Without a selection the grid is cleared.
    m_pView->OnKey(Qt::Key_Escape, 0);
    EXPECT_FALSE(m_host.m_bSummaryShown);
}
