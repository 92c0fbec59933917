/*
 * Tests the browser view at two levels. The first fixture puts a view on a recording renderer,
 * sends it Qt events and compares the exact list of calls the view made, so order and absence of
 * calls count as much as their arguments. The second puts the view on the program's renderer,
 * waits for the drawing to finish and measures the grabbed picture. In both, mouse gestures depend
 * on the mode set before, and a view must be destroyed while its renderer is still there, since
 * its destructor calls it.
 */
#include "corvane/views/BrowserView.h"
#include "corvane/printing/SheetRun.h"
#include "corvane/views/BrowserRenderer.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/corvane/render/RenderFixture.h"
#include "tests/quillstone/WildPdfFixtures.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// The renderer as the browser sees it: records every call in a line of text and answers as set.
class CRecordingRenderer : public CBrowserRenderer
{
public:
    void AttachWindow(CRenderWindow* pWindow) override
    {
        // Kept as well as logged, because the view asks AttachedWindow() whether a resize concerns
        // it. Tests also set the field directly when they want the state without a line in the
        // log.
        m_pWindow = pWindow;
        Log(pWindow ? "AttachWindow(view)" : "AttachWindow(null)");
    }
    // The plain queries from here on, like IsImageReady and CurrentHasDrawing below, write no
    // line. The log holds actions only, so a view may ask as often as it likes without upsetting a
    // comparison.
    CRenderWindow* AttachedWindow() override { return m_pWindow; }
    bool HasBackBuffer() override { return m_bHasBuffer; }
    QSize RequestedSize() override { return m_requested; }
    int CreateBackBuffer(int w, int h) override
    {
        // Size and buffer flag change together, so a second resize event of the same size finds
        // nothing left to do. ResizeBackBuffer changes only the size, as a buffer is there
        // already.
        m_bHasBuffer = true;
        m_requested = QSize(w, h);
        Log("CreateBackBuffer(" + std::to_string(w) + "," + std::to_string(h) + ")");
        return 1;
    }
    int ResizeBackBuffer(int w, int h) override
    {
        m_requested = QSize(w, h);
        Log("ResizeBackBuffer(" + std::to_string(w) + "," + std::to_string(h) + ")");
        return 1;
    }
    bool Render() override
    {
        Log("Render");
        return false;
    }
    void Redraw() override { Log("Redraw"); }
    void Present() override { Log("Present"); }
    bool IsImageReady() override { return m_bImageReady; }
    QImage WindowSurface() override { return QImage(); }
    int ZoomExtents() override
    {
        Log("ZoomExtents");
        return m_nResult;
    }
    bool Pan(const int d[2]) override
    {
        Log("Pan(" + std::to_string(d[0]) + "," + std::to_string(d[1]) + ")");
        return m_nResult != 0;
    }
    int ZoomAt(double f, const int p[2]) override
    {
        char text[64];
        // Four significant digits hide the rounding of the factor: 1 + 120 / 600 is printed as 1.2
        // whatever its last binary digits are, which lets the tests compare text.
        std::snprintf(text, sizeof text, "ZoomAt(%.4g,%d,%d)", f, p[0], p[1]);
        Log(text);
        return m_nResult;
    }
    int ZoomWindow(const int a[2], const int b[2]) override
    {
        Log("ZoomWindow(" + std::to_string(a[0]) + "," + std::to_string(a[1]) + "," + std::to_string(b[0]) +
            "," + std::to_string(b[1]) + ")");
        return m_nResult;
    }
    void Stop() override { Log("Stop"); }
    int CurrentHasDrawing() override { return m_bHasDrawing; }
    void SetPendingWindow(const CDrawingWindow* pWindow) override
    {
        Log(pWindow ? "SetPendingWindow(window)" : "SetPendingWindow(null)");
    }
    void PendingFromCurrent() override { Log("PendingFromCurrent"); }

    std::vector<std::string> Take()
    {
        // The swap empties the log while handing it out, so each check sees just the calls made
        // since the previous Take(). Tests call it and ignore the result to drop the calls of
        // their preparation.
        std::vector<std::string> calls;
        calls.swap(m_calls);
        return calls;
    }

    CRenderWindow* m_pWindow = nullptr;
    bool m_bHasBuffer = false;
    QSize m_requested;
    bool m_bImageReady = false;
    // The answer of ZoomExtents, Pan, ZoomAt and ZoomWindow; 0 plays a renderer that refuses. The
    // buffer calls answer 1 and Render answers false regardless of it.
    int m_nResult = 1;
    int m_bHasDrawing = 1;

private:
    void Log(const std::string& strCall) { m_calls.push_back(strCall); }
    std::vector<std::string> m_calls;
};

using Calls = std::vector<std::string>;

// A mouse move as the window system delivers it, with or without a button held.
void Move(QWidget* pWidget, QPoint pt)
{
    // The event reports no button, even between a press and a release. QApplication drops such a
    // move for a widget without mouse tracking, so the band tests pass only while the view has
    // tracking on. sendEvent returns after the handler has run, so the state can be checked on the
    // next line.
    QMouseEvent move(QEvent::MouseMove, QPointF(pt), QPointF(pWidget->mapToGlobal(pt)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pWidget, &move);
}

// A parent that counts the keys that reach it.
class CKeyCountingParent : public QWidget
{
public:
    int m_nKeys = 0;

protected:
    // Qt passes a key press to the parent widget when the child ignores it, so the count tells
    // whether the view kept a key for itself. Releases are not counted.
    void keyPressEvent(QKeyEvent*) override { ++m_nKeys; }
};

// A view of 320 x 240 on the recording renderer, never shown. The parent owns the view; m_pView is
// only a way to reach it.
class BrowserViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pParent = std::make_unique<CKeyCountingParent>();
        m_pParent->resize(320, 240);
        m_pView = new CBrowserView(nullptr, m_pParent.get(), &m_renderer);
        m_pView->resize(320, 240);
        // Drops whatever construction and the first resize logged, so a test starts with an empty
        // list.
        m_renderer.Take();
    }
    // Deletes the view along with its parent. This happens before m_renderer goes, which the
    // view's destructor still calls.
    void TearDown() override { m_pParent.reset(); }

    void Wheel(int nDelta, QPoint pt)
    {
        // The delta goes in as the angle delta, in Qt's unit where one notch of a common wheel is
        // 120; the pixel delta stays null.
        QWheelEvent wheel(QPointF(pt), QPointF(m_pView->mapToGlobal(pt)), QPoint(), QPoint(0, nDelta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_pView, &wheel);
    }

    static QMenu* Menu(CBrowserView* pView, QWidget* pParent) { return pView->CreateContextMenu(pParent); }
    static QAction* Action(QMenu* pMenu, int nId)
    {
        // Entries are found by the command id in their data, not by position or text. An id that
        // is not in the menu gives null, and the callers use the result unchecked, so a missing
        // entry crashes the test rather than failing an expectation.
        for (QAction* pAction : pMenu->actions())
            if (pAction->data().toInt() == nId)
                return pAction;
        return nullptr;
    }

    CRecordingRenderer m_renderer;
    std::unique_ptr<CKeyCountingParent> m_pParent;
    CBrowserView* m_pView = nullptr;
};

// The expected factors follow 1 + delta / 600 with a floor of 0.1. So 360 gives 1.6 and -480 gives
// 0.2; -600 would give 0 and -720 even -0.2, and both end at 0.1, which keeps the picture from
// vanishing or turning over.
TEST_F(BrowserViewTest, WheelZoomsAboutTheMouse)
{
    const struct
    {
        int nDelta;
        const char* pszCall;
    } cases[] = {
        {120, "ZoomAt(1.2,40,30)"},  {-120, "ZoomAt(0.8,40,30)"}, {60, "ZoomAt(1.1,40,30)"},
        {360, "ZoomAt(1.6,40,30)"},  {-480, "ZoomAt(0.2,40,30)"}, {-600, "ZoomAt(0.1,40,30)"},
        {-720, "ZoomAt(0.1,40,30)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nDelta);
        Wheel(c.nDelta, QPoint(40, 30));
        EXPECT_EQ(m_renderer.Take(), Calls({c.pszCall}));
        EXPECT_EQ(m_pView->LastPoint(), QPoint(40, 30));
    }
}

// One gesture in a single drag: the press holds the first corner, the move draws the band and the
// release zooms. The call carries the pressed point first, then the released one, and afterwards
// neither corner nor band remains.
TEST_F(BrowserViewTest, ZoomWindowByPressDragRelease)
{
    m_pView->SetMode(CBrowserView::eModeZoomWindow);
    QTest::mousePress(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(m_pView->IsCornerHeld());
    Move(m_pView, QPoint(60, 40));
    EXPECT_TRUE(m_pView->IsBandDrawn());
    EXPECT_EQ(m_pView->BandEnd(), QPoint(60, 40));
    QTest::mouseRelease(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(60, 40));
    EXPECT_EQ(m_renderer.Take(), Calls({"ZoomWindow(10,10,60,40)"}));
    EXPECT_FALSE(m_pView->IsCornerHeld());
    EXPECT_FALSE(m_pView->IsBandDrawn());
}

TEST_F(BrowserViewTest, ZoomWindowByClickMoveClick)
{
    m_pView->SetMode(CBrowserView::eModeZoomWindow);
    // A press and release at one point is no band: the corner stays held.
    QTest::mousePress(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // One pixel away from the press still counts as a click, so nothing is zoomed yet. The pan
    // cases below mark the other side: (12,10) after a press at (10,10) is already a drag.
    QTest::mouseRelease(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(11, 10));
    EXPECT_TRUE(m_pView->IsCornerHeld());
    EXPECT_TRUE(m_renderer.Take().empty());
    Move(m_pView, QPoint(50, 30));
    EXPECT_TRUE(m_pView->IsBandDrawn());
    // The pixel at (30,10) lies on the upper edge of the band from (10,10) to (50,30). The mask
    // removes the alpha byte, so only the colour is compared with white.
    QImage picture = m_pView->grab().toImage();
    SavePicture(picture, QStringLiteral("browser-band"));
    // The band's corner is on the screen, inverted on the white view.
    EXPECT_NE(picture.pixel(30, 10) & 0xFFFFFF, 0xFFFFFFu);
    QTest::mousePress(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    // Taken before the release: the second press alone completes the zoom. The release that
    // follows must neither zoom again nor hold a new corner.
    EXPECT_EQ(m_renderer.Take(), Calls({"ZoomWindow(10,10,50,30)"}));
    QTest::mouseRelease(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    EXPECT_FALSE(m_pView->IsCornerHeld());
    EXPECT_FALSE(m_pView->IsBandDrawn());
    EXPECT_TRUE(m_renderer.Take().empty());
    picture = m_pView->grab().toImage();
    EXPECT_EQ(picture.pixel(30, 10) & 0xFFFFFF, 0xFFFFFFu) << "the band is gone";
}

TEST_F(BrowserViewTest, TooSmallBandLeavesTheBandToTheNextMove)
{
    // The renderer refuses the zoom, as for a band it finds too small; here the band is 30 x 2.
    // The view still lets go of the corner and the band, so the next press begins a new gesture
    // instead of finishing the refused one.
    m_renderer.m_nResult = 0;
    m_pView->SetMode(CBrowserView::eModeZoomWindow);
    QTest::mousePress(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    Move(m_pView, QPoint(40, 12));
    QTest::mouseRelease(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(40, 12));
    EXPECT_EQ(m_renderer.Take(), Calls({"ZoomWindow(10,10,40,12)"}));
    EXPECT_FALSE(m_pView->IsCornerHeld());
    EXPECT_FALSE(m_pView->IsBandDrawn());
}

TEST_F(BrowserViewTest, PanByTwoPoints)
{
    // A null `second` means that press and release are the whole gesture. QPoint(0, 0) is null
    // too, so it cannot serve as a second point in this table.
    const struct
    {
        const char* pszName;
        QPoint press, release, second;
        Calls calls;
    } cases[] = {
        {"drag", {10, 10}, {40, 25}, {}, {"Pan(30,15)"}},
        {"drag of two pixels across", {10, 10}, {12, 10}, {}, {"Pan(2,0)"}},
        {"click then click", {10, 10}, {11, 11}, {20, 30}, {"Pan(10,20)"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // Set again for each case, so that no case depends on the mode the one before has left.
        m_pView->SetMode(CBrowserView::eModePan);
        QTest::mousePress(m_pView, Qt::LeftButton, Qt::NoModifier, c.press);
        Move(m_pView, c.release);
        QTest::mouseRelease(m_pView, Qt::LeftButton, Qt::NoModifier, c.release);
        if (!c.second.isNull())
        {
            EXPECT_TRUE(m_pView->IsCornerHeld());
            EXPECT_TRUE(m_renderer.Take().empty());
            QTest::mousePress(m_pView, Qt::LeftButton, Qt::NoModifier, c.second);
            QTest::mouseRelease(m_pView, Qt::LeftButton, Qt::NoModifier, c.second);
        }
        // The distance runs from the first press to the last point. For click then click that is
        // (20,30) - (10,10) = (10,20); the release at (11,11) between them does not enter into it.
        EXPECT_EQ(m_renderer.Take(), c.calls);
        EXPECT_FALSE(m_pView->IsCornerHeld());
        EXPECT_FALSE(m_pView->IsBandDrawn()) << "panning draws no band";
    }
}

// No SetMode here: a new view has no mode, and the same drag that zooms or pans in the tests above
// holds no corner and reaches the renderer with nothing.
TEST_F(BrowserViewTest, WithoutAModeTheMouseDoesNothing)
{
    QTest::mousePress(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    Move(m_pView, QPoint(60, 40));
    QTest::mouseRelease(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(60, 40));
    EXPECT_TRUE(m_renderer.Take().empty());
    EXPECT_FALSE(m_pView->IsCornerHeld());
}

TEST_F(BrowserViewTest, EscapeRemovesTheBandAndIsNotPassedOn)
{
    m_pView->SetMode(CBrowserView::eModeZoomWindow);
    EXPECT_NE(m_pView->cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    Move(m_pView, QPoint(60, 40));
    // An ASSERT, because without a band on the screen the checks after Escape would pass without
    // proving anything.
    ASSERT_TRUE(m_pView->IsBandDrawn());
    QTest::keyClick(m_pView, Qt::Key_Escape);
    EXPECT_FALSE(m_pView->IsBandDrawn());
    EXPECT_FALSE(m_pView->IsCornerHeld());
    EXPECT_EQ(m_pView->GetMode(), CBrowserView::eModeNone);
    EXPECT_EQ(m_pView->cursor().shape(), Qt::ArrowCursor);
    // The view keeps Escape for itself: the parent must not see it, or it could act on a key that
    // was meant to end the mode.
    EXPECT_EQ(m_pParent->m_nKeys, 0);
    // Other keys go on as usual.
    QTest::keyClick(m_pView, Qt::Key_A);
    EXPECT_EQ(m_pParent->m_nKeys, 1);
}

TEST_F(BrowserViewTest, ModesHaveTheirCursorsAndAModeChangeRemovesTheBand)
{
    m_pView->SetMode(CBrowserView::eModeZoomWindow);
    const QCursor zoomCursor = m_pView->cursor();
    EXPECT_EQ(zoomCursor.shape(), Qt::BitmapCursor);
    QTest::mousePress(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    Move(m_pView, QPoint(60, 40));
    ASSERT_TRUE(m_pView->IsBandDrawn());
    // SetMode returns the mode it replaces, and the half-finished band goes with that mode;
    // otherwise its corner would be taken as the start of a pan.
    EXPECT_EQ(m_pView->SetMode(CBrowserView::eModePan), CBrowserView::eModeZoomWindow);
    EXPECT_FALSE(m_pView->IsBandDrawn());
    EXPECT_EQ(m_pView->cursor().shape(), Qt::BitmapCursor);
    // Both modes report the shape BitmapCursor, so only the pixmaps can tell the two cursors
    // apart.
    EXPECT_NE(m_pView->cursor().pixmap().toImage(), zoomCursor.pixmap().toImage());
    m_pView->OnCommand(ID_BROWSE_EXIT_MODE);
    EXPECT_EQ(m_pView->GetMode(), CBrowserView::eModeNone);
    EXPECT_EQ(m_pView->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(BrowserViewTest, ContextMenuStatesAndCommands)
{
    const struct
    {
        const char* pszName;
        int bHasDrawing;
        int nMode;
        // bPanEnabled holds for all three drawing commands, pan, zoom window and zoom extents. The
        // exit command is enabled in each case, with or without a drawing.
        bool bPanEnabled, bPanChecked, bZoomChecked;
    } cases[] = {
        {"no drawing", 0, CBrowserView::eModeNone, false, false, false},
        {"drawing, zoom window", 1, CBrowserView::eModeZoomWindow, true, false, true},
        {"drawing, pan", 1, CBrowserView::eModePan, true, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        m_renderer.m_bHasDrawing = c.bHasDrawing;
        m_pView->SetMode(c.nMode);
        // Made without a parent, so the test owns the menu. It is built anew for each case, after
        // drawing and mode are set, because its entries show the state at the time of creation.
        std::unique_ptr<QMenu> pMenu(Menu(m_pView, nullptr));
        ASSERT_EQ(pMenu->actions().size(), 4);
        EXPECT_EQ(Action(pMenu.get(), ID_BROWSE_REALTIME_PAN)->text(), QStringLiteral("实时平移"));
        EXPECT_EQ(Action(pMenu.get(), ID_BROWSE_ZOOM_WINDOW)->text(), QStringLiteral("窗口缩放"));
        EXPECT_EQ(Action(pMenu.get(), ID_BROWSE_ZOOM_EXTENTS)->text(), QStringLiteral("范围缩放"));
        EXPECT_EQ(Action(pMenu.get(), ID_BROWSE_EXIT_MODE)->text(), QStringLiteral("退出"));
        EXPECT_EQ(Action(pMenu.get(), ID_BROWSE_REALTIME_PAN)->isEnabled(), c.bPanEnabled);
        EXPECT_EQ(Action(pMenu.get(), ID_BROWSE_ZOOM_WINDOW)->isEnabled(), c.bPanEnabled);
        EXPECT_EQ(Action(pMenu.get(), ID_BROWSE_ZOOM_EXTENTS)->isEnabled(), c.bPanEnabled);
        EXPECT_TRUE(Action(pMenu.get(), ID_BROWSE_EXIT_MODE)->isEnabled());
        EXPECT_EQ(Action(pMenu.get(), ID_BROWSE_REALTIME_PAN)->isChecked(), c.bPanChecked);
        EXPECT_EQ(Action(pMenu.get(), ID_BROWSE_ZOOM_WINDOW)->isChecked(), c.bZoomChecked);
    }
    m_renderer.Take();
    m_renderer.m_bHasDrawing = 1;
    std::unique_ptr<QMenu> pMenu(Menu(m_pView, nullptr));
    Action(pMenu.get(), ID_BROWSE_ZOOM_EXTENTS)->trigger();
    // The current view is made the pending one before the fit, so the zoom starts from what is on
    // the screen.
    EXPECT_EQ(m_renderer.Take(), Calls({"PendingFromCurrent", "ZoomExtents"}));
    Action(pMenu.get(), ID_BROWSE_ZOOM_WINDOW)->trigger();
    EXPECT_EQ(m_pView->GetMode(), CBrowserView::eModeZoomWindow);
    // Without a drawing the commands do nothing.
    m_renderer.m_bHasDrawing = 0;
    // Called directly, since a disabled menu entry would not trigger at all; this shows that
    // OnCommand itself checks for a drawing. The mode stays at zoom window although pan was asked
    // for.
    m_pView->OnCommand(ID_BROWSE_REALTIME_PAN);
    m_pView->OnCommand(ID_BROWSE_ZOOM_EXTENTS);
    EXPECT_EQ(m_pView->GetMode(), CBrowserView::eModeZoomWindow);
    EXPECT_TRUE(m_renderer.Take().empty());
}

TEST_F(BrowserViewTest, MiddleDoubleClickFitsAndDropsTheCorner)
{
    m_pView->SetMode(CBrowserView::eModeZoomWindow);
    QTest::mousePress(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    Move(m_pView, QPoint(60, 40));
    // Sent in the middle of a zoom gesture. The fit drops the held corner, which belonged to the
    // old scale, but keeps the mode, so the user can draw a new band at once.
    QTest::mouseDClick(m_pView, Qt::MiddleButton, Qt::NoModifier, QPoint(70, 50));
    EXPECT_EQ(m_renderer.Take(), Calls({"PendingFromCurrent", "ZoomExtents"}));
    EXPECT_FALSE(m_pView->IsCornerHeld());
    EXPECT_FALSE(m_pView->IsBandDrawn());
    EXPECT_EQ(m_pView->LastPoint(), QPoint(70, 50));
    EXPECT_EQ(m_pView->GetMode(), CBrowserView::eModeZoomWindow);
}

TEST_F(BrowserViewTest, SetDrawingWindowFitsACopyOrClears)
{
    CDrawingWindow window;
    window.SetSize(DwSize(100, 50));
    // Prepares a view that waits for a redraw: it is attached, has a buffer, and the event's size
    // differs from the requested 1 x 1. The resize of the buffer this causes is dropped from the
    // log.
    QResizeEvent resize(QSize(300, 200), QSize(320, 240));
    m_renderer.m_pWindow = m_pView;
    m_renderer.m_bHasBuffer = true;
    m_renderer.m_requested = QSize(1, 1);
    QApplication::sendEvent(m_pView, &resize);
    ASSERT_TRUE(m_pView->NeedsReRender());
    m_renderer.Take();
    EXPECT_EQ(m_pView->SetDrawingWindow(&window), 1);
    // A new window brings its own drawing, so the redraw still owed for the resize is no longer
    // needed.
    EXPECT_FALSE(m_pView->NeedsReRender());
    EXPECT_EQ(m_renderer.Take(), Calls({"SetPendingWindow(window)", "ZoomExtents"}));
    EXPECT_EQ(m_pView->SetDrawingWindow(nullptr), 1);
    // Clearing takes the same path as setting: the null window is handed over, the fit follows and
    // the answer is still 1.
    EXPECT_EQ(m_renderer.Take(), Calls({"SetPendingWindow(null)", "ZoomExtents"}));
}

TEST_F(BrowserViewTest, ResizeAndPaint)
{
    // The buffer follows the view only when the view is attached, has an area, is not minimised
    // and differs from the requested size. Only a resized buffer asks for a new drawing; a newly
    // created one does not set the flag.
    const struct
    {
        const char* pszName;
        bool bAttached;
        bool bHasBuffer;
        QSize requested;
        QSize size;
        Calls calls;
        bool bReRender;
        bool bMinimized = false;
    } cases[] = {
        {"not attached", false, true, {320, 240}, {300, 200}, {}, false},
        {"same size", true, true, {300, 200}, {300, 200}, {}, false},
        {"new size", true, true, {320, 240}, {300, 200}, {"ResizeBackBuffer(300,200)"}, true},
        {"no buffer yet", true, false, {0, 0}, {300, 200}, {"CreateBackBuffer(300,200)"}, false},
        {"no width", true, true, {320, 240}, {0, 200}, {}, false},
        {"minimised", true, true, {320, 240}, {300, 200}, {}, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // The view lies in a frame, which the user minimises.
        QWidget frame;
        if (c.bMinimized)
            frame.setWindowState(Qt::WindowMinimized);
        // Declared after the frame, so it is destroyed first and the frame does not delete a view
        // that lives on the stack.
        CBrowserView view(nullptr, &frame, &m_renderer);
        m_renderer.m_pWindow = c.bAttached ? &view : nullptr;
        m_renderer.m_bHasBuffer = c.bHasBuffer;
        m_renderer.m_requested = c.requested;
        // Also removes the Stop and AttachWindow(null) that the view of the previous case logged
        // when it was destroyed.
        m_renderer.Take();
        view.resize(c.size);
        QResizeEvent resize(c.size, QSize(1, 1));
        QApplication::sendEvent(&view, &resize);
        Calls calls = m_renderer.Take();
        // A widget that is not shown gets its resize event now or at the explicit one; count it once.
        calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(view.NeedsReRender(), c.bReRender);
        // The view dies at the end of this round, so the recorder must not keep its address.
        m_renderer.m_pWindow = nullptr;
    }

    // Painting asks for a fresh drawing after a resize, otherwise shows a finished picture.
    m_renderer.m_pWindow = m_pView;
    m_renderer.m_bHasBuffer = true;
    // Any size other than the event's will do: it makes the resize count as a new size and sets
    // the flag that the next paint looks at.
    m_renderer.m_requested = QSize(1, 1);
    QResizeEvent resize(QSize(320, 240), QSize(1, 1));
    QApplication::sendEvent(m_pView, &resize);
    m_renderer.Take();
    m_pView->grab();
    // While the flag is set, painting asks for a drawing and does not present the old picture,
    // which has the wrong size.
    EXPECT_EQ(m_renderer.Take(), Calls({"Redraw"}));
    // The done message clears the flag and commits what is pending.
    CAppMessageEvent done(UM_RENDER_DONE, 0, nullptr);
    QApplication::sendEvent(m_pView, &done);
    EXPECT_FALSE(m_pView->NeedsReRender());
    EXPECT_EQ(m_renderer.Take(), Calls({"Render"}));
    m_renderer.m_bImageReady = true;
    m_pView->grab();
    EXPECT_EQ(m_renderer.Take(), Calls({"Present"}));
}

TEST_F(BrowserViewTest, ActivationAttachesAndTellsTheMainWindow)
{
    struct CMainWindow : QObject
    {
        bool event(QEvent* pEvent) override
        {
            if (CAppMessageEvent::IsAppMessage(pEvent, UM_VIEW_ACTIVATED))
            {
                auto* pMessage = static_cast<CAppMessageEvent*>(pEvent);
                // The flag comes in wParam and the sending view in lParam, so the receiver can
                // tell which view was meant.
                m_seen.push_back({pMessage->m_wParam, pMessage->m_lParam});
                return true;
            }
            return QObject::event(pEvent);
        }
        std::vector<std::pair<intptr_t, void*>> m_seen;
    } mainWindow;
    m_pView->OnActivateView(true);
    EXPECT_TRUE(m_renderer.Take().empty()) << "no main window, nothing to do";
    CAppMessenger::SetMainWindow(&mainWindow);
    m_pView->OnActivateView(true);
    m_pView->OnActivateView(false);
    // The main window is a local object, so it is unset before the ASSERT below, which may leave
    // the function early.
    CAppMessenger::SetMainWindow(nullptr);
    // Only activation touches the renderer. Deactivation tells the main window but leaves the view
    // attached.
    EXPECT_EQ(m_renderer.Take(), Calls({"AttachWindow(view)"}));
    ASSERT_EQ(mainWindow.m_seen.size(), 2u);
    EXPECT_EQ(mainWindow.m_seen[0], (std::pair<intptr_t, void*>(1, m_pView)));
    EXPECT_EQ(mainWindow.m_seen[1], (std::pair<intptr_t, void*>(0, m_pView)));
}

TEST_F(BrowserViewTest, DestructionStopsAndDetaches)
{
    // Deleting a child takes it out of its parent's list, so TearDown does not delete it a second
    // time. Drawing is stopped before the window is detached, and both happen even though this
    // view was never attached.
    delete m_pView;
    EXPECT_EQ(m_renderer.Take(), Calls({"Stop", "AttachWindow(null)"}));
}

// The browser over the program's renderer: the gestures change the picture as the user sees it.
class BrowserOnRendererTest : public RenderFixture
{
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        // Must come before OnActivateView, which does nothing while there is no main window; the
        // view would then stay unattached and show no drawing.
        CAppMessenger::SetMainWindow(&m_mainWindow);
        m_pView = std::make_unique<CBrowserView>(nullptr);
        m_pView->resize(400, 300);
        m_pView->show();
        m_pView->OnActivateView(true);
    }
    void TearDown() override
    {
        // The view goes first, because its destructor still stops and detaches the renderer that
        // the base class takes down afterwards.
        m_pView.reset();
        CAppMessenger::SetMainWindow(nullptr);
        RenderFixture::TearDown();
    }

    // The view as the user sees it once the renderer has finished.
    QImage Settled(const QString& strName)
    {
        // Idle alone is not enough: a view may still be pending, or the picture not yet ready to
        // show. The expectation does not end the function, so a picture is saved even after the
        // wait has run out, which helps in finding the cause.
        EXPECT_TRUE(WaitUntil(
            []
            {
                return CViewRenderer::IsIdle() && CViewRenderer::PendingView().m_bHasDrawing == 0 &&
                       CViewRenderer::IsImageReady();
            }));
        // Lets events queued during the drawing reach the view before it is grabbed.
        QCoreApplication::processEvents();
        const QImage picture = m_pView->grab().toImage();
        SavePicture(picture, strName);
        return picture;
    }

    QObject m_mainWindow;
    std::unique_ptr<CBrowserView> m_pView;
};

TEST_F(BrowserOnRendererTest, GesturesMoveAndScaleThePicture)
{
    ASSERT_EQ(CViewRenderer::AttachedWindow(), m_pView.get());
    ASSERT_EQ(CViewRenderer::BufferSize(), QSize(400, 300));
    // A turned window is shown as it lies on the page, unturned: 200 x 100 mm across.
    CDrawingWindow turned = m_window;
    turned.SetRotated(1, 0);
    m_pView->SetDrawingWindow(&turned);
    const QRect fit = GreyBox(Settled(QStringLiteral("browser-fit")));
    // (400 - 3) / 200 pixels per millimetre: 397 x 198.5, centred.
    EXPECT_NEAR(fit.width(), 397, 2);
    EXPECT_NEAR(fit.height(), 198, 2);
    EXPECT_NEAR(fit.center().x(), 200, 2);
    EXPECT_NEAR(fit.center().y(), 150, 2);

    // One notch away from the user about the centre enlarges by 20 % and keeps the centre.
    QWheelEvent wheel(QPointF(200, 150), QPointF(m_pView->mapToGlobal(QPoint(200, 150))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_pView.get(), &wheel);
    const QRect zoomed = GreyBox(Settled(QStringLiteral("browser-wheel")));
    // The width is 397 * 1.2 = 476, more than the 400 of the view, so the grey starts at the very
    // edge. The height still fits, 198.5 * 1.2 = 238.2, and shows the factor.
    EXPECT_EQ(zoomed.left(), 0) << "wider than the view";
    EXPECT_NEAR(zoomed.height(), 238, 2);
    EXPECT_NEAR(zoomed.center().y(), 150, 3);

    // Pan by two points moves the picture by their difference.
    m_pView->OnCommand(ID_BROWSE_ZOOM_EXTENTS);
    const QRect again = GreyBox(Settled(QStringLiteral("browser-extents")));
    // Compared exactly: the fit starts from the page again and keeps no trace of the wheel zoom
    // before it.
    EXPECT_EQ(again, fit);
    m_pView->OnCommand(ID_BROWSE_REALTIME_PAN);
    QTest::mousePress(m_pView.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseRelease(m_pView.get(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 80));
    const QRect panned = GreyBox(Settled(QStringLiteral("browser-pan")));
    // Press (100,100) and release (130,80) differ by (30,-20). No move is sent between them, so
    // the release alone makes this a drag. The picture shifts by whole pixels, hence no tolerance.
    EXPECT_EQ(panned.top(), fit.top() - 20);
    EXPECT_EQ(panned.left(), fit.left() + 30);

    // A window zoom on the picture's top-left quarter fills the view with it.
    m_pView->OnCommand(ID_BROWSE_ZOOM_EXTENTS);
    Settled(QStringLiteral("browser-extents-2"));
    m_pView->OnCommand(ID_BROWSE_ZOOM_WINDOW);
    // The band begins left of and above the page and ends at its centre. The page goes on to the
    // right and downwards from there, so the grey must reach those two edges of the view.
    QTest::mousePress(m_pView.get(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 40));
    Move(m_pView.get(), fit.center());
    QTest::mouseRelease(m_pView.get(), Qt::LeftButton, Qt::NoModifier, fit.center());
    const QImage windowed = Settled(QStringLiteral("browser-zoom-window"));
    const QRect grey = GreyBox(windowed);
    EXPECT_GT(grey.left(), 0) << "the white margin left of the page stays in view";
    EXPECT_EQ(grey.right(), windowed.width() - 1);
    EXPECT_EQ(grey.bottom(), windowed.height() - 1);

    // Nothing to show: a white view, and the zoom commands are off.
    m_pView->SetDrawingWindow(nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(IsAllWhite(m_pView->grab().toImage()));
    std::unique_ptr<QMenu> pMenu(m_pView->CreateContextMenu(nullptr));
    for (QAction* pAction : pMenu->actions())
        EXPECT_EQ(pAction->isEnabled(), pAction->data().toInt() == ID_BROWSE_EXIT_MODE);
}

TEST_F(BrowserOnRendererTest, ResizeRendersAgainAndSameSizeDoesNot)
{
    m_pView->SetDrawingWindow(&m_window);
    Settled(QStringLiteral("browser-before-resize"));
    // Counted once the first drawing is complete, so a later increase can only come from drawing
    // again.
    const int nCalls = m_pViewPort->m_nCalls;
    m_pView->resize(400, 300);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_pView->NeedsReRender());
    m_pView->resize(241, 200);
    // A visible widget gets its resize event inside resize(), so flag and buffer can be checked
    // without running the event loop.
    EXPECT_TRUE(m_pView->NeedsReRender());
    // The buffer may be wider than the view: 241 becomes 244, the next multiple of four, whereas a
    // width of 400 is kept as it is.
    EXPECT_EQ(CViewRenderer::BufferSize(), QSize(244, 200));
    // Paints at once; with the flag set, this is what asks the renderer for the new drawing.
    m_pView->repaint();
    const QImage picture = Settled(QStringLiteral("browser-after-resize"));
    EXPECT_FALSE(m_pView->NeedsReRender());
    EXPECT_GT(m_pViewPort->m_nCalls, nCalls);
    EXPECT_FALSE(GreyBox(picture).isEmpty());
}
TEST_F(BrowserOnRendererTest, ShowsAnInvoicePageReadFromItsFile)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("发票.pdf"));
    ASSERT_TRUE(WriteRedBlockInvoice(strPath));
    CSheetRun run(m_project);
    CKestrinContex context;
    context.m_pProject = &m_project;
    const std::vector<CInforDbObjectID> windows = run.AddFiles({strPath}, context);
    ASSERT_EQ(windows.size(), 1u);
    QvSmartPtr<CDrawingWindow> window = windows.front().SafeOpenObject();
    ASSERT_TRUE(window);

    // Without a task the default print settings' colour mode applies: black and white first.
    const int nSavedMode = MainUserPreference::m_cPrintSettingConfig.m_nColorMode;
    const int nSavedType = MainUserPreference::m_nTaskType;
    MainUserPreference::m_nTaskType = QvOutputKind::Printer;
    MainUserPreference::m_cPrintSettingConfig.m_nColorMode = QvColorMode::BlackWhite;
    m_pView->SetDrawingWindow(window.Get());
    const QImage grey = Settled(QStringLiteral("browser-invoice-black-white"));
    EXPECT_TRUE(RedBox(grey).isEmpty());
    EXPECT_FALSE(GreyBox(grey).isEmpty());
    MainUserPreference::m_cPrintSettingConfig.m_nColorMode = QvColorMode::Colour;
    // The same window is set again after the change of mode, so that it is drawn anew in colour.
    m_pView->SetDrawingWindow(window.Get());
    const QImage picture = Settled(QStringLiteral("browser-invoice"));
    const DwSize size = window->GetSize(1);
    // The fit worked out by hand: three pixels less than the view each way, then half the rest as
    // margin, cut to whole pixels. A page of 200 x 100 with an auto-fit scale of 1 would get
    // 1.985, a left margin of 1 and a top margin of 50.
    const double dScale = std::min(397.0 / size.x, 297.0 / size.y) * window->GetAutoFitScale();
    const double dLeft = static_cast<int>((399 - size.x * dScale) * 0.5);
    const double dTop = static_cast<int>((299 - size.y * dScale) * 0.5);
    const QRect red = RedBox(picture);
    // The block is expected 20 to the right and 50 below the page's corner, 40 wide and 20 high,
    // in the units of the window's size; dScale turns these into pixels.
    EXPECT_NEAR(red.left(), dLeft + 20 * dScale, 2);
    EXPECT_NEAR(red.top(), dTop + 50 * dScale, 2);
    EXPECT_NEAR(red.width(), 40 * dScale, 2);
    EXPECT_NEAR(red.height(), 20 * dScale, 2);
    // The title's strokes are there too, above the block.
    EXPECT_FALSE(GreyBox(picture.copy(QRect(QPoint(0, 0), QPoint(399, red.top() - 1)))).isEmpty());

    // Zoomed about the block's corner, the corner stays where it is.
    const QPoint corner = red.topLeft();
    QWheelEvent wheel(QPointF(corner), QPointF(m_pView->mapToGlobal(corner)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_pView.get(), &wheel);
    const QRect zoomed = RedBox(Settled(QStringLiteral("browser-invoice-wheel")));
    EXPECT_NEAR(zoomed.left(), corner.x(), 2);
    EXPECT_NEAR(zoomed.top(), corner.y(), 2);
    // A delta of 240 gives 1 + 240 / 600 = 1.4.
    EXPECT_NEAR(zoomed.width(), red.width() * 1.4, 3);
    MainUserPreference::m_cPrintSettingConfig.m_nColorMode = nSavedMode;
    MainUserPreference::m_nTaskType = nSavedType;
}
} // namespace

// A page past its drawing bound shows why in the browser; a long drawing gives way to the next page asked
// for at once, without waiting for its end.
TEST_F(BrowserOnRendererTest, APagePastItsBoundShowsWhyAndALongDrawingGivesWayToTheNext)
{
    WildPdf::CBoundsScope bounds(300, 16 * 1024 * 1024);
    QTemporaryDir dir;
    const QStringList files = {dir.filePath(QStringLiteral("bomb.pdf")),
                               dir.filePath(QStringLiteral("slow.pdf")),
                               dir.filePath(QStringLiteral("good.pdf"))};
    ASSERT_TRUE(WildPdf::Write(files[0], WildPdf::Jbig2Bomb(200000, 200000)));
    // About a hundred million fills: minutes to draw without a bound.
    ASSERT_TRUE(WildPdf::Write(files[1], WildPdf::SlowPage(10000, 10000)));
    ASSERT_TRUE(WriteRedBlockInvoice(files[2]));
    CSheetRun run(m_project);
    CKestrinContex context;
    context.m_pProject = &m_project;
    const std::vector<CInforDbObjectID> windows = run.AddFiles(files, context);
    // The page that cannot be drawn gets a window like the others; its bound shows only when it is
    // drawn. The indexes below rely on one window per file, in the order of the list.
    ASSERT_EQ(windows.size(), 3u);
    // Held until the test ends, because the view is given bare pointers and a drawing may still be
    // running when the next window is set.
    std::vector<QvSmartPtr<CDrawingWindow>> opened;
    for (const CInforDbObjectID& id : windows)
        opened.emplace_back(id.SafeOpenObject());

    m_pView->SetDrawingWindow(opened[0].Get());
    const QImage placeholder = Settled(QStringLiteral("browser-page-past-bound"));
    int nSheet = 0;
    for (int y = 0; y < placeholder.height(); ++y)
        for (int x = 0; x < placeholder.width(); ++x)
            nSheet += placeholder.pixel(x, y) == qRgb(232, 232, 232) ? 1 : 0;
    // The placeholder sheet is recognised by its exact grey. Over a quarter of the 400 x 300 view,
    // that is more than 30000 pixels, rules out a few stray ones.
    EXPECT_GT(nSheet, placeholder.width() * placeholder.height() / 4);
    EXPECT_FALSE(GreyBox(placeholder).isEmpty()) << "the reason is written on it";

    // The first bound is raised from 300 to 600000, so that the slow page is still being drawn
    // when the next one is asked for, rather than being ended by its own bound.
    WildPdf::CBoundsScope::Set(600000, 16 * 1024 * 1024);
    m_pView->SetDrawingWindow(opened[1].Get());
    // Asked for while the long drawing runs (not while it is handed over: that request waits its turn).
    ASSERT_TRUE(WaitUntil([] { return CViewRenderer::GetState() == CViewRenderer::eDrawing; }));
    const int nSavedMode = MainUserPreference::m_cPrintSettingConfig.m_nColorMode;
    const int nSavedType = MainUserPreference::m_nTaskType;
    MainUserPreference::m_nTaskType = QvOutputKind::Printer;
    MainUserPreference::m_cPrintSettingConfig.m_nColorMode = QvColorMode::Colour;
    m_pView->SetDrawingWindow(opened[2].Get());
    // The red block belongs to the third file and needs the colour mode to show as red. Finding it
    // within Settled's wait means the long drawing was given up and not drawn to its end.
    EXPECT_FALSE(RedBox(Settled(QStringLiteral("browser-after-long-drawing"))).isEmpty());
    MainUserPreference::m_cPrintSettingConfig.m_nColorMode = nSavedMode;
    MainUserPreference::m_nTaskType = nSavedType;
}
