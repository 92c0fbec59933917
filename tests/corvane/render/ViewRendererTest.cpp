/*
 * Drives the statically called CViewRenderer from the test thread and checks where the page lands,
 * which views and pictures are kept, and what requests do while the drawing thread is busy. A test
 * fills the pending view or calls a pan or zoom; the renderer commits that as the current view and
 * draws it on its thread. A done message then returns through the event loop to the attached
 * window, whose handler can commit a request left waiting. The test view port sets how long a
 * drawing lasts, so its counts must be set before the request that should use them.
 */
#include "corvane/shell/BackgroundIdle.h"
#include "tests/corvane/render/RenderFixture.h"

#include <cstdio>
#include <random>

namespace
{
// The window lives in the fixture because the renderer keeps a pointer to it. TearDown detaches it
// before the members are destroyed, so the pointer does not outlast the window.
class ViewRendererTest : public RenderFixture
{
protected:
    // The renderer attached to a window of that size, showing the window at origin (10, 20) and scale 2.
    void Start(QSize size = QSize(100, 80))
    {
        // The project must be set before the window is attached, since the renderer asks the
        // window for it through RenderProject.
        m_pView = std::make_unique<CTestRenderWindow>(size);
        m_pView->m_pProject = &m_project;
        CViewRenderer::AttachWindow(m_pView.get());
        ShowView(10, 20, 2.0);
    }

    // The scale's tolerance is relative, so 2e-4 and 2e4 are held to the same nine digits. The
    // drawing flag must be 1, so this check does not fit a view that was stopped or emptied.
    static void ExpectCurrent(int nX, int nY, double dScale)
    {
        const CRenderViewState& current = CViewRenderer::CurrentView();
        EXPECT_EQ(current.m_nOriginX, nX);
        EXPECT_EQ(current.m_nOriginY, nY);
        EXPECT_NEAR(current.m_dScale, dScale, dScale * 1e-9);
        EXPECT_EQ(current.m_bHasDrawing, 1);
    }

    // Being idle is not enough: after a change of size the renderer can be idle over a new white
    // buffer, which IsImageReady tells apart. A failed ASSERT here leaves this helper but not the
    // test that called it.
    void WaitDrawn()
    {
        ASSERT_TRUE(WaitUntil([] { return CViewRenderer::IsIdle() && CViewRenderer::IsImageReady(); }));
    }

    std::unique_ptr<CTestRenderWindow> m_pView;
};

// The buffer's width goes up to the next multiple of four, so 101 becomes 104 and 105 becomes 108
// while 104 stays. The height and the requested size are not rounded.
TEST_F(ViewRendererTest, BufferRowsAreRoundedUpToFourPixels)
{
    const struct
    {
        int nWidth;
        int nBufferWidth;
    } cases[] = {{1, 4}, {4, 4}, {101, 104}, {102, 104}, {103, 104}, {104, 104}, {105, 108}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nWidth);
        CTestRenderWindow view(QSize(c.nWidth, 30));
        CViewRenderer::AttachWindow(&view);
        EXPECT_EQ(CViewRenderer::BufferSize(), QSize(c.nBufferWidth, 30));
        EXPECT_EQ(CViewRenderer::RequestedSize(), QSize(c.nWidth, 30));
        EXPECT_EQ(CViewRenderer::BackBuffer().size(), QSize(c.nBufferWidth, 30));
        EXPECT_EQ(CViewRenderer::BytesPerPixel(), 4);
        EXPECT_TRUE(IsAllWhite(CViewRenderer::BackBuffer()));
        // The view is a local of this round, so it must be detached before it goes out of scope.
        CViewRenderer::AttachWindow(nullptr);
        EXPECT_EQ(CViewRenderer::RequestedSize(), QSize(0, 0));
    }
}

// The fit reckons with the buffer's width of 104, not the window's 101, and keeps three pixels
// free in each direction. The width decides here: 101 / 200 = 0.505 is less than 77 / 100 = 0.77.
TEST_F(ViewRendererTest, FitCentresThePageOnTheRoundedWidth)
{
    CTestRenderWindow view(QSize(101, 80));
    CViewRenderer::AttachWindow(&view);
    {
        std::lock_guard lock(CViewRenderer::BufferLock());
        // Origin and scale are left alone because ZoomExtents works them out itself from the
        // window's size in millimetres.
        CViewRenderer::PendingView().m_window = m_window;
        CViewRenderer::PendingView().m_bHasDrawing = 1;
    }
    EXPECT_EQ(CViewRenderer::ZoomExtents(), 1);
    // min((104 - 3) / 200, (80 - 3) / 100); the page is 101 x 50.5 pixels.
    const CRenderViewState& current = CViewRenderer::CurrentView();
    EXPECT_DOUBLE_EQ(current.m_dScale, 101.0 / 200.0);
    // The free space is halved and cut to whole pixels: (104 - 101) / 2 = 1.5 gives 1, and (80 -
    // 50.5) / 2 = 14.75 gives 14.
    EXPECT_EQ(current.m_nOriginX, 1);
    EXPECT_EQ(current.m_nOriginY, 14);
    WaitDrawn();
    const QImage picture = CViewRenderer::BackBuffer();
    SavePicture(picture, QStringLiteral("renderer-fit-101"));
    ASSERT_EQ(picture.width(), 104);
    const QRect grey = GreyBox(picture);
    ASSERT_FALSE(grey.isEmpty());
    EXPECT_EQ(grey.left(), 1);
    EXPECT_EQ(grey.right(), 101);
    // Columns 1 to 101 are grey, which leaves one white column on the left and 104 - 1 - 101 = 2
    // on the right. An odd remainder cannot be shared evenly, hence the tolerance of one pixel.
    EXPECT_LE(std::abs(grey.left() - (picture.width() - 1 - grey.right())), 1);
    EXPECT_EQ(CViewRenderer::WindowSurface(), picture);
}

// The new origin is p - f * (p - origin), cut to whole pixels, with f held between 1e-4 and 1e4.
// Doubling about (50, 40) gives 50 - 2 * 40 = -30 and 40 - 2 * 20 = 0. A factor of zero becomes
// 1e-4: 50 - 0.004 = 49.996 gives 49. A factor within 1e-4 of one is refused with 0 and leaves the
// view as it was.
TEST_F(ViewRendererTest, ZoomAtKeepsThePointAndClampsTheFactor)
{
    const struct
    {
        const char* pszName;
        double dFactor;
        int nX, nY;
        int nResult;
        int nOriginX, nOriginY;
        double dScale;
    } cases[] = {
        {"within 1e-4 of one", 1.00005, 50, 40, 0, 10, 20, 2.0},
        {"zero zooms out by 1e-4", 0.0, 50, 40, 1, 49, 39, 2e-4},
        {"negative zooms out by 1e-4", -3.0, 50, 40, 1, 49, 39, 2e-4},
        {"1e9 zooms in by 1e4", 1e9, 0, 0, 1, 100000, 200000, 2e4},
        {"double about a point", 2.0, 50, 40, 1, -30, 0, 4.0},
        {"half about the corner", 0.5, 0, 0, 1, 5, 10, 1.0},
    };
    Start();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // A zoom replaces the current view, so the starting view is set again or the cases would
        // build on each other.
        ShowView(10, 20, 2.0);
        // Taken after ShowView has waited for idle, so an unchanged count proves that a refused
        // zoom started no drawing.
        const int nFinished = CViewRenderer::DrawingsFinished();
        const int point[2] = {c.nX, c.nY};
        EXPECT_EQ(CViewRenderer::ZoomAt(c.dFactor, point), c.nResult);
        ExpectCurrent(c.nOriginX, c.nOriginY, c.dScale);
        if (c.nResult)
            WaitDrawn();
        else
            EXPECT_EQ(CViewRenderer::DrawingsFinished(), nFinished);
    }
}

// The factor is the smaller of view size over band size in the two directions. For the band from
// (10, 10) to (60, 35) that is min(100 / 50, 80 / 25) = 2, and its centre (35, 22.5) moves to (50,
// 40): 50 - 2 * 25 = 0 and 40 - 2 * 2.5 = 35. The centre keeps its half pixel. In the three pixel
// case -1056.67 becomes -1056, so origins are cut towards zero. A side of two pixels or less is
// refused.
TEST_F(ViewRendererTest, ZoomWindowMovesTheBandsCentreToTheCentre)
{
    const struct
    {
        const char* pszName;
        int p1[2];
        int p2[2];
        int nResult;
        int nOriginX, nOriginY;
        double dScale;
    } cases[] = {
        {"two pixels wide", {10, 10}, {12, 40}, 0, 10, 20, 2.0},
        {"two pixels high", {10, 10}, {60, 12}, 0, 10, 20, 2.0},
        {"band", {10, 10}, {60, 35}, 1, 0, 35, 4.0},
        {"band drawn backwards", {60, 35}, {10, 10}, 1, 0, 35, 4.0},
        {"the whole view", {0, 0}, {100, 80}, 1, 10, 20, 2.0},
        {"three pixels square", {50, 40}, {53, 43}, 1, -1056, -533, 2.0 * 80.0 / 3.0},
    };
    Start();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        ShowView(10, 20, 2.0);
        EXPECT_EQ(CViewRenderer::ZoomWindow(c.p1, c.p2), c.nResult);
        ExpectCurrent(c.nOriginX, c.nOriginY, c.dScale);
        if (c.nResult)
            WaitDrawn();
    }
}

TEST_F(ViewRendererTest, PanMovesTheOriginAndDrawsThePageThere)
{
    const struct
    {
        int delta[2];
    } cases[] = {{{5, -7}}, {{0, 0}}, {{-40, 30}}};
    Start(QSize(200, 160));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.delta[0]);
        // At this scale the page is 100 x 50 pixels, small enough for its top left corner to be
        // seen, and part of it stays on the surface for every delta in the table.
        ShowView(10, 20, 0.5);
        // A delta of (0, 0) counts as a request as well: it returns true and the page is drawn
        // again.
        EXPECT_TRUE(CViewRenderer::Pan(c.delta));
        ExpectCurrent(10 + c.delta[0], 20 + c.delta[1], 0.5);
        WaitDrawn();
        // 200 x 100 mm at 0.5 pixels per millimetre.
        EXPECT_EQ(GreyBox(CViewRenderer::BackBuffer()).topLeft(),
                  QPoint(std::max(0, 10 + c.delta[0]), std::max(0, 20 + c.delta[1])));
    }
}

// Covers the fits that cannot be made and the one that has nothing to draw. A refused fit returns
// 0; an empty one returns 1, because clearing the window is a valid result.
TEST_F(ViewRendererTest, ZoomExtentsEdgeCases)
{
    // With a height of 1 the space left after the margin is 1 - 3 = -2 pixels, so no positive
    // scale exists.
    CTestRenderWindow flat(QSize(50, 1));
    CViewRenderer::AttachWindow(&flat);
    {
        std::lock_guard lock(CViewRenderer::BufferLock());
        CViewRenderer::PendingView().m_window = m_window;
        CViewRenderer::PendingView().m_bHasDrawing = 1;
    }
    EXPECT_EQ(CViewRenderer::ZoomExtents(), 0);
    // The refused request stays pending and the current view is not touched.
    EXPECT_EQ(CViewRenderer::PendingView().m_bHasDrawing, 1);
    EXPECT_EQ(CViewRenderer::CurrentView().m_bHasDrawing, 0);

    // A window without area is not fitted either.
    CTestRenderWindow view(QSize(100, 80));
    CViewRenderer::AttachWindow(&view);
    {
        std::lock_guard lock(CViewRenderer::BufferLock());
        CViewRenderer::PendingView().m_window.SetSize(DwSize(0.0, 100.0));
        CViewRenderer::PendingView().m_bHasDrawing = 1;
    }
    EXPECT_EQ(CViewRenderer::ZoomExtents(), 0);
    EXPECT_EQ(CViewRenderer::CurrentView().m_bHasDrawing, 0);

    // Without a pending drawing the window turns white and a running drawing is cancelled.
    view.m_bRenderOnDone = false;
    // A million slices of at least 100 microseconds take more than 100 seconds, longer than
    // WaitEntered's limit, so this drawing is meant to end by a cancel. Both values are set before
    // the request because OnDraw reads the number of slices on entry.
    m_pViewPort->m_nSlices = 1000000;
    m_pViewPort->m_nSliceMicros = 100;
    {
        std::lock_guard lock(CViewRenderer::BufferLock());
        CViewRenderer::PendingView().m_window = m_window;
        CViewRenderer::PendingView().m_bHasDrawing = 1;
    }
    ASSERT_EQ(CViewRenderer::ZoomExtents(), 1);
    ASSERT_TRUE(m_pViewPort->WaitEntered());
    EXPECT_FALSE(IsAllWhite(CViewRenderer::WindowSurface())) << "the waiting text";
    const int nChanges = view.m_nSurfaceChanges;
    // The first call moved the pending drawing to the current view, so this one finds nothing
    // pending and takes the clearing path.
    EXPECT_EQ(CViewRenderer::ZoomExtents(), 1);
    EXPECT_TRUE(IsAllWhite(CViewRenderer::WindowSurface()));
    EXPECT_GT(view.m_nSurfaceChanges, nChanges);
    ASSERT_TRUE(WaitUntil([] { return CViewRenderer::IsIdle(); }));
    EXPECT_EQ(m_pViewPort->m_nCancelled, 1);
    EXPECT_EQ(m_pViewPort->m_nCompleted, 0);
    // A cancelled drawing is not presented, yet it is reported done.
    EXPECT_TRUE(IsAllWhite(CViewRenderer::WindowSurface()));
    EXPECT_TRUE(WaitUntil([&] { return view.m_nDone == 1; }));
    // The emptied view stays empty when it is drawn again.
    EXPECT_EQ(CViewRenderer::CurrentView().m_bHasDrawing, 0);
    // The emptied view has no drawing to hand over, so OnDraw is not entered again and the call
    // count stays at 1.
    CViewRenderer::Redraw();
    EXPECT_TRUE(IsAllWhite(CViewRenderer::WindowSurface()));
    EXPECT_EQ(m_pViewPort->m_nCalls, 1);
}

TEST_F(ViewRendererTest, RequestDuringAnUncooperativeDrawingIsCommittedWhenItEnds)
{
    Start();
    // Closed after Start, whose own drawing would otherwise hang at the gate. Closing it also
    // clears the entered flag, so WaitEntered waits for the next drawing.
    m_pViewPort->Gate(true);
    {
        std::lock_guard lock(CViewRenderer::BufferLock());
        CViewRenderer::PendingView().m_bHasDrawing = 1;
        CViewRenderer::PendingView().m_window = m_window;
    }
    // A pan by nothing draws the same view again, which holds the thread at the gate while the
    // origin stays at (10, 20).
    const int delta0[2] = {0, 0};
    ASSERT_TRUE(CViewRenderer::Pan(delta0));
    ASSERT_TRUE(m_pViewPort->WaitEntered());
    EXPECT_EQ(CViewRenderer::GetState(), CViewRenderer::eDrawing);
    EXPECT_FALSE(RendererIsIdle()) << "the frame's busy guard sees the drawing";
    EXPECT_FALSE(CViewRenderer::IsImageReady());
    EXPECT_TRUE(IsAllWhite(CViewRenderer::BackBuffer()));
    EXPECT_FALSE(IsAllWhite(CViewRenderer::WindowSurface())) << "the waiting text goes to the window";
    SavePicture(CViewRenderer::WindowSurface(), QStringLiteral("renderer-waiting"));

    const int nDone = m_pView->m_nDone;
    const int delta[2] = {7, 3};
    // The thread cannot see the cancel request while it waits at the gate. Pan gives up, keeps its
    // view pending and leaves the current view as it was, which the next checks confirm.
    EXPECT_FALSE(CViewRenderer::Pan(delta)) << "the drawing does not end within 100 ms";
    EXPECT_EQ(CViewRenderer::GetState(), CViewRenderer::eCancelRequested);
    EXPECT_EQ(CViewRenderer::PendingView().m_bHasDrawing, 1);
    ExpectCurrent(10, 20, 2.0);

    // With no slices set, the released drawing never looks at the cancel request and runs to its
    // end. Two done messages follow: one for this drawing and one for the pan committed by the
    // first message's handler.
    m_pViewPort->Gate(false);
    // The done message's handler commits the pan and the thread draws it.
    ASSERT_TRUE(WaitUntil([&] { return m_pView->m_nDone >= nDone + 2; }));
    ASSERT_TRUE(WaitUntil([] { return CViewRenderer::IsIdle(); }));
    ExpectCurrent(17, 23, 2.0);
    EXPECT_EQ(CViewRenderer::PendingView().m_bHasDrawing, 0);
    EXPECT_TRUE(RendererIsIdle());
    EXPECT_EQ(GreyBox(CViewRenderer::WindowSurface()).topLeft(), QPoint(17, 23));
}

TEST_F(ViewRendererTest, NewRequestCancelsARunningDrawing)
{
    Start();
    m_pViewPort->m_nSlices = 20000;
    m_pViewPort->m_nSliceMicros = 1000;
    // The drawing made by Start has set the entered flag; without this, WaitEntered would return
    // before the long drawing began.
    m_pViewPort->ClearEntered();
    const int delta0[2] = {1, 0};
    ASSERT_TRUE(CViewRenderer::Pan(delta0));
    ASSERT_TRUE(m_pViewPort->WaitEntered());
    // The running drawing has already taken its 20000 slices, so this shortens just the drawings
    // that come after it.
    m_pViewPort->m_nSlices = 0;

    const auto start = std::chrono::steady_clock::now();
    const int delta[2] = {4, 4};
    // The result is not checked: the pan may be committed at once or later by the done message,
    // depending on how soon the running drawing ends.
    CViewRenderer::Pan(delta);
    // The cancel time is a plain member written by the drawing thread before it raises this atomic
    // counter. Seeing the count first is what makes the read below well ordered.
    ASSERT_TRUE(WaitUntil([&] { return m_pViewPort->m_nCancelled == 1; }));
    const double dLatency =
        std::chrono::duration<double, std::milli>(m_pViewPort->m_cancelSeen - start).count();
    // The delay is recorded and printed but has no limit, so a slow machine does not fail the
    // test.
    RecordProperty("cancel_latency_us", static_cast<int>(dLatency * 1000));
    std::printf("cancel seen %.3f ms after the new request\n", dLatency);

    ASSERT_TRUE(WaitUntil(
        [&]
        {
            // The origin is part of the condition because the renderer can be idle between the
            // cancelled drawing and the next one. Two pans add up to 10 + 1 + 4 = 15 and 20 + 0 +
            // 4 = 24.
            return CViewRenderer::IsIdle() && CViewRenderer::CurrentView().m_nOriginX == 15 &&
                   CViewRenderer::IsImageReady();
        }));
    ExpectCurrent(15, 24, 2.0);
    EXPECT_EQ(GreyBox(CViewRenderer::WindowSurface()).topLeft(), QPoint(15, 24));
}

TEST_F(ViewRendererTest, StopCancelsAndForgetsBothViews)
{
    Start();
    m_pViewPort->m_nSlices = 1000000;
    m_pViewPort->m_nSliceMicros = 100;
    m_pViewPort->ClearEntered();
    const int delta[2] = {1, 1};
    ASSERT_TRUE(CViewRenderer::Pan(delta));
    ASSERT_TRUE(m_pViewPort->WaitEntered());
    // Checked straight afterwards without waiting: Stop must not return before the thread has left
    // the drawing, or the idle state and the cancel count could still be behind.
    CViewRenderer::Stop();
    EXPECT_TRUE(CViewRenderer::IsIdle());
    EXPECT_EQ(m_pViewPort->m_nCancelled, 1);
    EXPECT_EQ(CViewRenderer::CurrentView().m_bHasDrawing, 0);
    EXPECT_EQ(CViewRenderer::PendingView().m_bHasDrawing, 0);
    EXPECT_FALSE(CViewRenderer::Render()) << "nothing pending";
    // Pan works on the current view, which has no drawing now.
    EXPECT_FALSE(CViewRenderer::Pan(delta));
}

// A drawing handed to the thread but not yet taken up is stopped too: the renderer is idle when Stop returns
// (a tab change asks right after it) and draws nothing afterwards (a task stops it before it changes).
TEST_F(ViewRendererTest, StopAlsoStopsADrawingNotYetTakenUp)
{
    Start();
    int nCallsAfterStop = m_pViewPort->m_nCalls;
    // Whether the thread takes the drawing up before Stop is a race, so many rounds are run to
    // meet both outcomes. A drawing that began before Stop is allowed, which is why the count is
    // read again after each Stop.
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ(m_pViewPort->m_nCalls, nCallsAfterStop) << "drawn after Stop, round " << i;
        {
            std::lock_guard lock(CViewRenderer::BufferLock());
            // Stop forgets both views, so every round has to fill the pending one again.
            CViewRenderer::PendingView().m_window = m_window;
            CViewRenderer::PendingView().m_bHasDrawing = 1;
        }
        ASSERT_TRUE(CViewRenderer::Render());
        CViewRenderer::Stop();
        ASSERT_TRUE(CViewRenderer::IsIdle()) << "round " << i;
        nCallsAfterStop = m_pViewPort->m_nCalls;
    }
    // The last round has no following round to notice a late drawing, so the thread gets some time
    // to show one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_pViewPort->m_nCalls, nCallsAfterStop);
    EXPECT_TRUE(CViewRenderer::IsIdle());
}

TEST_F(ViewRendererTest, AttachingKeepsOrRebuildsTheBuffer)
{
    Start();
    const QImage picture = CViewRenderer::BackBuffer();
    ASSERT_FALSE(GreyBox(picture).isEmpty());
    // The same window at the same size is not a change, so picture and drawing stay.
    CViewRenderer::AttachWindow(m_pView.get());
    EXPECT_TRUE(CViewRenderer::IsImageReady());
    EXPECT_EQ(CViewRenderer::BackBuffer(), picture);
    EXPECT_EQ(CViewRenderer::CurrentView().m_bHasDrawing, 1);

    m_pView->m_size = QSize(121, 90);
    CViewRenderer::AttachWindow(m_pView.get());
    EXPECT_EQ(CViewRenderer::BufferSize(), QSize(124, 90));
    EXPECT_FALSE(CViewRenderer::IsImageReady());
    EXPECT_TRUE(IsAllWhite(CViewRenderer::BackBuffer()));
    // The same view keeps its drawing; redrawing shows it on the new buffer.
    CViewRenderer::Redraw();
    WaitDrawn();
    EXPECT_EQ(GreyBox(CViewRenderer::BackBuffer()).topLeft(), QPoint(10, 20));

    // Another window stops the renderer and forgets the drawing.
    CTestRenderWindow other(QSize(121, 90));
    // This window has the same size as the one before, so it is the change of window that drops
    // the drawing.
    CViewRenderer::AttachWindow(&other);
    EXPECT_EQ(CViewRenderer::AttachedWindow(), &other);
    EXPECT_EQ(CViewRenderer::CurrentView().m_bHasDrawing, 0);
}

TEST_F(ViewRendererTest, DoneMessageCarriesItsNumber)
{
    struct CCatcher : QObject
    {
        bool event(QEvent* pEvent) override
        {
            if (pEvent->type() >= QEvent::User)
            {
                m_types.push_back(pEvent->type());
                // The cast relies on events from QEvent::User upwards being CAppMessageEvent here;
                // other events go on to QObject.
                auto* pMessage = static_cast<CAppMessageEvent*>(pEvent);
                m_params.push_back({pMessage->m_wParam, reinterpret_cast<intptr_t>(pMessage->m_lParam)});
                return true;
            }
            return QObject::event(pEvent);
        }
        std::vector<int> m_types;
        std::vector<std::pair<intptr_t, intptr_t>> m_params;
    };
    CCatcher catcher;
    // The catcher stands in for the view as the receiver; the renderer keeps the view for the rest.
    struct CForwardingView : CTestRenderWindow
    {
        CForwardingView(QObject* pTarget) : CTestRenderWindow(QSize(100, 80)), m_pTarget(pTarget) {}
        // Done messages go to the catcher, so the view's own handler does not run and commits
        // nothing.
        QObject* RenderReceiver() override { return m_pTarget; }
        QObject* m_pTarget;
    } view(&catcher);
    CViewRenderer::AttachWindow(&view);
    ShowView(3, 4, 1.0);
    ASSERT_TRUE(WaitUntil([&] { return !catcher.m_types.empty(); }));
    EXPECT_EQ(catcher.m_types.front(), QEvent::User + 0x506);
    EXPECT_EQ(catcher.m_params.front(), (std::pair<intptr_t, intptr_t>(0, 0)));
}

// Requests of every kind from the user-interface thread while drawings run, as quick mouse work makes them.
TEST_F(ViewRendererTest, StressOfRequestsWhileDrawing)
{
    Start(QSize(160, 120));
    // Thirty slices of 50 microseconds make a drawing last at least 1.5 ms, long enough for
    // requests to arrive in the middle of one.
    m_pViewPort->m_nSlices = 30;
    m_pViewPort->m_nSliceMicros = 50;
    // The fixed seed repeats the same requests from run to run; how they meet the drawing thread
    // still varies. Coordinates from -20 to 180 also reach outside the window.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> coordinate(-20, 180);
    for (int i = 0; i < 3000; ++i)
    {
        const int p1[2] = {coordinate(random), coordinate(random)};
        const int p2[2] = {coordinate(random), coordinate(random)};
        switch (kind(random))
        {
        case 0:
        case 1:
            CViewRenderer::Pan(p1);
            break;
        case 2:
        case 3:
            // The factor runs from (-20 + 30) / 100 = 0.1 to (180 + 30) / 100 = 2.1.
            CViewRenderer::ZoomAt((p1[0] + 30) / 100.0, p2);
            break;
        case 4:
            CViewRenderer::ZoomWindow(p1, p2);
            break;
        case 5:
            // ZoomExtents fits the pending view, so the current one is copied there first to be
            // fitted again.
            CViewRenderer::CopyCurrentToPending();
            CViewRenderer::ZoomExtents();
            break;
        case 6:
            CViewRenderer::Redraw();
            break;
        case 7:
            if (i % 50 == 0)
            {
                // The remainder keeps the sign of a negative coordinate, so widths run from 80 to
                // 159 and heights from 60 to 119, never down to zero.
                m_pView->m_size = QSize(100 + p1[0] % 60, 80 + p2[0] % 40);
                CViewRenderer::AttachWindow(m_pView.get());
            }
            break;
        case 8:
            if (i % 100 == 0)
                CViewRenderer::Stop();
            // Stop has emptied both views, so the case goes on to supply a new drawing; otherwise
            // later pans and zooms would have nothing to work on.
            [[fallthrough]];
        default:
        {
            std::lock_guard lock(CViewRenderer::BufferLock());
            CViewRenderer::PendingView().m_window = m_window;
            CViewRenderer::PendingView().m_bHasDrawing = 1;
            CViewRenderer::PendingView().m_window.SetRotated(i % 2, 0);
        }
            CViewRenderer::ZoomExtents();
            break;
        }
        // Done messages are handled in every third round, so some wait in the queue while further
        // requests are made.
        if (i % 3 == 0)
            QCoreApplication::processEvents();
        CViewRenderer::WindowSurface();
    }
    // The last request is drawn once the running drawing has ended.
    {
        std::lock_guard lock(CViewRenderer::BufferLock());
        // Copying the fixture's window anew also removes the rotation set in the loop, which the
        // expected corner depends on.
        CViewRenderer::PendingView().m_window = m_window;
        CViewRenderer::PendingView().m_bHasDrawing = 1;
        CViewRenderer::PendingView().m_nOriginX = 10;
        CViewRenderer::PendingView().m_nOriginY = 12;
        CViewRenderer::PendingView().m_dScale = 0.5;
    }
    // The result is left unchecked because a drawing may still be running; the done message then
    // commits this view. A cleared pending flag in the wait below shows that it was taken.
    CViewRenderer::Render();
    ASSERT_TRUE(WaitUntil(
        []
        {
            return CViewRenderer::IsIdle() && CViewRenderer::PendingView().m_bHasDrawing == 0 &&
                   CViewRenderer::IsImageReady();
        }));
    ExpectCurrent(10, 12, 0.5);
    EXPECT_EQ(GreyBox(CViewRenderer::WindowSurface()).topLeft(), QPoint(10, 12));
    EXPECT_GT(m_pViewPort->m_nCompleted, 0);
    std::printf("%d drawings started, %d cancelled, %d completed\n", m_pViewPort->m_nCalls.load(),
                m_pViewPort->m_nCancelled.load(), m_pViewPort->m_nCompleted.load());
}
} // namespace
