/*
 * Draws pages on one background thread while the user-interface thread goes on working. Callers
 * prepare a pending view; Render turns it into the current view, and the thread draws that into
 * the back buffer and shares the result with the window's surface. All of this works on one
 * process-wide data object under two locks, with three events that start the thread, end it and
 * report it idle. Init must come before any drawing, and Term joins the thread before it frees
 * what the thread uses. Zooming and panning only compute a new origin and scale, then go through
 * Render.
 */
#include "corvane/printing/ViewRenderer.h"

#include "corvane/shell/AppMessage.h"
#include "corvane/shell/BackgroundIdle.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/ThreadEvent.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
struct RendererData
{
    // Not recursive: code that holds it must not call GetState, AttachedWindow or anything else
    // that takes it again.
    std::mutex stateLock;
    // Goes from eStopped to eIdle in StartThread, to eDrawing when the thread takes up a start,
    // and back to eIdle, by way of eCancelRequested if a cancel came in between.
    int nState = CViewRenderer::eStopped;
    std::thread thread;
    std::thread::id threadId;
    // Reset by the user-interface thread when it hands over a drawing and set by the render thread
    // when it is through, so it also covers the gap in which nState still says eIdle.
    std::unique_ptr<CThreadEvent> pIdle;
    std::unique_ptr<CThreadEvent> pStart;
    std::unique_ptr<CThreadEvent> pQuit;
    CMyViewContex context;
    CRenderViewState current;
    // Its m_bHasDrawing means "waiting to be committed"; Render clears it once the view has moved
    // to current.
    CRenderViewState pending;
    // The window and the receiver of its done message change only under the state lock.
    CRenderWindow* pWindow = nullptr;
    QObject* pReceiver = nullptr;
    // The size the window asked for, kept apart from the buffer size because the buffer width is
    // rounded up; AttachWindow compares against this one to see a change.
    int nRequestedWidth = 0;
    int nRequestedHeight = 0;
    int nBufferWidth = 0;
    int nBufferHeight = 0;
    // Recursive because methods nest under it: Pan holds it while CopyCurrentToPending locks it
    // again, and CreateBackBuffer does the same with ClearBackBuffer.
    std::recursive_mutex bufferLock;
    bool bHasBuffer = false;
    QImage back;
    // What the attached window shows; the view paints it.
    QImage surface;
    int nBytesPerPixel = 3;
    std::atomic<int> bImageReady{0};
    // Only ever counts up; neither Init nor Term sets it back.
    std::atomic<int> nFinished{0};

    ~RendererData()
    {
        // A program that never called Term must not abort on the way out.
        if (thread.joinable())
            thread.detach();
    }
};

RendererData& D()
{
    static RendererData data;
    return data;
}

// Zooming far in or out must not push positions and sizes beyond what device integers hold.
constexpr double kMaxOrigin = 5e8;
// Greater than zero, since ZoomAt and ZoomWindow divide by the current scale.
constexpr double kMinScale = 1e-6;
constexpr double kMaxScale = 5e5;

// Limits the value before the cast, because converting a double outside the range of int is
// undefined. An origin of 6e9 becomes 500000000.
int ClampOrigin(double d)
{
    return static_cast<int>(std::clamp(d, -kMaxOrigin, kMaxOrigin));
}

double ClampScale(double d)
{
    return std::clamp(d, kMinScale, kMaxScale);
}

// The colour mode of the task's output settings, else of the application-wide defaults.
int ColorModeOf(CInforProject* pProject, int nTaskType)
{
    if (pProject)
    {
        if (nTaskType == QvOutputKind::Pdf)
        {
            QvSmartPtr<CPdfConvertConfig> settings = pProject->PdfConvertConfig().SafeOpenObject();
            if (settings)
                return settings->m_nColorMode;
        }
        else
        {
            QvSmartPtr<CPrintSettingConfig> settings = pProject->PrintSettingConfig().SafeOpenObject();
            if (settings)
                return settings->m_nColorMode;
        }
    }
    // Reached without a project or when its settings do not open. Here the application-wide task
    // type picks the settings; nTaskType has no part in it.
    if (static_cast<int>(MainUserPreference::m_nTaskType) == QvOutputKind::Pdf)
        return MainUserPreference::m_cPdfConvertConfig.m_nColorMode;
    return MainUserPreference::m_cPrintSettingConfig.m_nColorMode;
}

bool RendererIdleTest()
{
    return CViewRenderer::IsIdle();
}
} // namespace

// Takes the state lock for the one comparison, so drawing code that polls it must not hold that
// lock. Without a renderer set it reports no cancel.
int CMyViewContex::IsSignaledCancel()
{
    if (!m_pRenderer)
        return 0;
    std::lock_guard lock(D().stateLock);
    return D().nState == CViewRenderer::eCancelRequested ? 1 : 0;
}

// A second call while the thread exists changes nothing. The shared data is reset before
// StartThread, while no render thread can be reading it.
void CViewRenderer::Init()
{
    RendererData& d = D();
    if (d.thread.joinable())
        return;
    d.context.m_pRenderer = nullptr;
    d.current = CRenderViewState();
    d.pending = CRenderViewState();
    d.pWindow = nullptr;
    d.pReceiver = nullptr;
    d.nRequestedWidth = d.nRequestedHeight = d.nBufferWidth = d.nBufferHeight = 0;
    d.nBytesPerPixel = 3;
    d.bHasBuffer = false;
    d.back = QImage();
    d.surface = QImage();
    d.bImageReady = 0;
    StartThread();
    // Holds no data of its own; its address is the non-null mark that makes IsSignaledCancel look
    // at the state.
    static CViewRenderer renderer;
    d.context.m_pRenderer = &renderer;
    SetRendererIdleTest(&RendererIdleTest);
}

void CViewRenderer::StartThread()
{
    RendererData& d = D();
    d.pIdle = std::make_unique<CThreadEvent>(true);
    // Idle until it takes its first drawing: a request right after start-up must not wait for the thread to
    // run.
    d.pIdle->Set();
    d.pStart = std::make_unique<CThreadEvent>(false);
    d.pQuit = std::make_unique<CThreadEvent>(false);
    // The three events must exist by now, as ThreadProc uses them from its first lines.
    d.thread = std::thread(&CViewRenderer::ThreadProc);
    d.threadId = d.thread.get_id();
    std::lock_guard lock(d.stateLock);
    d.nState = eIdle;
}

// Serves one start per round: take a private copy of the view, draw without the state lock,
// present unless cancelled, then report. The idle event is set last in each round.
void CViewRenderer::ThreadProc()
{
    RendererData& d = D();
    d.pIdle->Set();
    for (;;)
    {
        // The result is the position in the list: 0 is the start event, anything else ends the
        // thread.
        if (CThreadEvent::WaitAny({d.pStart.get(), d.pQuit.get()}) != 0)
            return;
        d.pIdle->Reset();
        d.pStart->Reset();
        {
            std::lock_guard lock(d.stateLock);
            if (d.nState == eIdle)
                d.nState = eDrawing;
        }
        bool bCancelledEarly = false;
        // A private copy, so that the long drawing below needs no lock and Stop or ZoomExtents can
        // clear the current view's flag meanwhile.
        CRenderViewState view;
        CInforProject* pProject = nullptr;
        int nTaskType = QvOutputKind::Printer;
        {
            std::lock_guard lock(d.stateLock);
            // A cancel can arrive between the two locked blocks, after the state became eDrawing
            // but before the view was copied.
            if (d.nState == eCancelRequested)
            {
                d.nState = eIdle;
                bCancelledEarly = true;
            }
            else
            {
                view.m_bHasDrawing = d.current.m_bHasDrawing;
                view.m_nOriginX = d.current.m_nOriginX;
                view.m_nOriginY = d.current.m_nOriginY;
                view.m_dScale = d.current.m_dScale;
                if (view.m_bHasDrawing)
                    view.m_window = d.current.m_window;
                pProject = d.context.m_pProject;
                nTaskType = d.context.m_nOutputKind;
            }
        }
        // Such a round is neither counted nor announced with a done message; the idle event alone
        // releases whoever waits in Render or Stop.
        if (bCancelledEarly)
        {
            d.pIdle->Set();
            continue;
        }
        if (view.m_bHasDrawing)
        {
            // Used after the buffer lock is released, so the back buffer must not be replaced
            // during a drawing. Render, Redraw and ResizeBackBuffer wait for the idle event before
            // they touch it.
            QImage* pTarget = nullptr;
            {
                // The window's surface may share the pixels of the last picture: take them apart here,
                // so the drawing below writes only pixels of its own.
                std::lock_guard lock(d.bufferLock);
                if (d.bHasBuffer && !d.back.isNull())
                {
                    d.back.bits();
                    pTarget = &d.back;
                }
            }
            // Without a buffer, or with a null image, nothing is drawn, but the round still ends
            // with the done message.
            if (pTarget)
            {
                const int nColorMode = ColorModeOf(pProject, nTaskType);
                QPainter painter(pTarget);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                CPainterViewDevice device(&painter, QRect(0, 0, pTarget->width(), pTarget->height()));
                try
                {
                    view.m_window.Draw(&device, view.m_nOriginX, view.m_nOriginY, view.m_dScale, 1.0, 1.0,
                                       nColorMode, 0, &d.context);
                }
                catch (...)
                {
                    // A page the reader cannot draw leaves what was drawn; the thread goes on serving.
                }
            }
        }
        {
            // The test and the copy share one lock, so no cancel can slip in between and still see
            // its old picture presented. Present then takes the buffer lock, which keeps the order
            // state lock first.
            std::lock_guard lock(d.stateLock);
            if (d.nState != eCancelRequested)
                Present();
        }
        {
            // The done message is posted under the state lock, so a view that stops the renderer before it
            // goes away never receives one after it is gone.
            std::lock_guard lock(d.stateLock);
            d.nState = eIdle;
            // Set for a cancelled drawing too: it says that the round is over, not that the page
            // is complete.
            d.bImageReady = 1;
            ++d.nFinished;
            if (d.pReceiver)
                QCoreApplication::postEvent(d.pReceiver, new CAppMessageEvent(UM_RENDER_DONE, 0, nullptr));
        }
        // Comes after the state change and the message. Were it set earlier, Stop could return
        // while a message to the old receiver was still to be posted.
        d.pIdle->Set();
    }
}

bool CViewRenderer::OnRenderThread()
{
    return std::this_thread::get_id() == D().threadId;
}

// Only asks and does not wait. A drawing handed over but not yet taken up still has the state
// eIdle and is left alone.
void CViewRenderer::CancelRunning()
{
    RendererData& d = D();
    std::lock_guard lock(d.stateLock);
    if (d.nState == eDrawing)
        d.nState = eCancelRequested;
}

// Expects an idle thread and a current view already in place. Calls from the render thread itself,
// or before Init, do nothing.
void CViewRenderer::StartDrawing()
{
    RendererData& d = D();
    if (OnRenderThread() || !d.pStart)
        return;
    // A drawing that ended after the caller cleared the flag must not mark the new one as finished.
    d.bImageReady = 0;
    // Must precede the start event: a quick drawing could otherwise finish first, and this reset
    // would wipe out its idle signal and leave later waits hanging.
    d.pIdle->Reset();
    d.pStart->Set();
}

// Commits the pending view and starts drawing it. False means that there is no thread, nothing is
// pending, or the running drawing did not end in time.
bool CViewRenderer::Render()
{
    RendererData& d = D();
    if (!d.pIdle)
        return false;
    {
        std::lock_guard lock(d.bufferLock);
        if (!d.pending.m_bHasDrawing)
            return false;
    }
    CancelRunning();
    d.bImageReady = 0;
    // The wait is bounded so the user interface does not freeze on a slow page. On a timeout the
    // pending view keeps its flag, and a later call can still commit it.
    if (!d.pIdle->Wait(100))
        return false;
    int bHasDrawing = 0;
    {
        std::lock_guard stateLock(d.stateLock);
        std::lock_guard lock(d.bufferLock);
        d.current.m_window = d.pending.m_window;
        d.current.m_nOriginX = d.pending.m_nOriginX;
        d.current.m_nOriginY = d.pending.m_nOriginY;
        d.current.m_dScale = d.pending.m_dScale;
        bHasDrawing = d.pending.m_bHasDrawing;
        d.current.m_bHasDrawing = bHasDrawing;
        d.pending.m_bHasDrawing = 0;
    }
    if (bHasDrawing)
    {
        // The back buffer is cleared before the start because the thread owns it from then on. The
        // waiting text goes to the surface, where Present later replaces it.
        ClearBackBuffer();
        DrawWaitingText();
        StartDrawing();
    }
    return true;
}

// Draws the current view again, for instance into a resized buffer. Unlike Render it does not
// cancel a running drawing; it gives up if that one does not end within the wait.
void CViewRenderer::Redraw()
{
    RendererData& d = D();
    if (!d.pIdle)
        return;
    d.bImageReady = 0;
    if (!d.pIdle->Wait(100))
        return;
    ClearBackBuffer();
    if (d.current.m_bHasDrawing)
    {
        DrawWaitingText();
        StartDrawing();
    }
}

void CViewRenderer::Present()
{
    RendererData& d = D();
    std::lock_guard lock(d.bufferLock);
    if (!d.bHasBuffer)
        return;
    // Shares the pixels instead of copying them; QImage makes the copy only when one of the two is
    // next written to.
    d.surface = d.back;
}

// Fits the pending view into the buffer and centres it. With nothing pending it empties the view
// instead, paints the window white and returns 1.
int CViewRenderer::ZoomExtents()
{
    RendererData& d = D();
    bool bPending = false;
    {
        std::lock_guard lock(d.bufferLock);
        bPending = d.pending.m_bHasDrawing != 0;
        if (bPending)
        {
            if (d.nBufferWidth < 2 || d.nBufferHeight < 2)
                return 0;
            DwSize size = d.pending.m_window.GetSize(1);
            size.x *= d.pending.m_window.GetAutoFitScale();
            size.y *= d.pending.m_window.GetAutoFitScale();
            // A window without area has nothing to fit, and dividing by it would give no scale at all.
            if (!(size.x > 0.0) || !(size.y > 0.0))
                return 0;
            // The tighter direction decides. A size of 200 x 200 in a buffer of 1000 x 803 gives
            // min(997 / 200, 800 / 200) = 4, so the page covers 800 x 800 and its origin becomes
            // (99, 1).
            const double dScale =
                ClampScale(std::min((d.nBufferWidth - 3) / size.x, (d.nBufferHeight - 3) / size.y));
            d.pending.m_dScale = dScale;
            size.x *= dScale;
            size.y *= dScale;
            d.pending.m_nOriginX = ClampOrigin((d.nBufferWidth - 1 - size.x) * 0.5);
            d.pending.m_nOriginY = ClampOrigin((d.nBufferHeight - 1 - size.y) * 0.5);
        }
    }
    if (!bPending)
    {
        d.bImageReady = 0;
        {
            // The view is empty from now on: a later redraw or resize must not bring the old page back,
            // and the zoom commands have nothing to work on.
            std::lock_guard lock(d.stateLock);
            if (d.nState == eDrawing)
                d.nState = eCancelRequested;
            d.current.m_bHasDrawing = 0;
        }
        // Runs after the state lock is released, since the window is called from it. The cancel
        // above keeps a running drawing from presenting its page over the white.
        PaintWindowWhite();
        return 1;
    }
    return Render() ? 1 : 0;
}

bool CViewRenderer::Pan(const int delta[2])
{
    RendererData& d = D();
    {
        std::lock_guard lock(d.bufferLock);
        // Replaces whatever was pending: the shift is counted from the current view. If that view
        // is empty, its cleared flag is copied as well and Render returns false.
        CopyCurrentToPending();
        // Added as double, so that a large delta cannot overflow int before the clamp.
        d.pending.m_nOriginX = ClampOrigin(static_cast<double>(d.pending.m_nOriginX) + delta[0]);
        d.pending.m_nOriginY = ClampOrigin(static_cast<double>(d.pending.m_nOriginY) + delta[1]);
    }
    return Render();
}

int CViewRenderer::ZoomAt(double dFactor, const int point[2])
{
    RendererData& d = D();
    // A factor that is not a number becomes 1.0, which the next test turns into "nothing to do".
    dFactor = std::isnan(dFactor) ? 1.0 : std::clamp(dFactor, 1e-4, 1e4);
    if (std::fabs(dFactor - 1.0) < 1e-4)
        return 0;
    {
        std::lock_guard lock(d.bufferLock);
        CopyCurrentToPending();
        const double dScale = ClampScale(d.current.m_dScale * dFactor);
        // At the scale limits the point stays where it is with the factor that was actually applied.
        const double f = dScale / d.current.m_dScale;
        d.pending.m_dScale = dScale;
        // Scales the distance from the point to the origin and keeps the point in place. With
        // origin 100, point 300 and f = 2 the result is (100 - 300) * 2 + 300 = -100: the point
        // lay 200 pixels into the page and now lies 400.
        d.pending.m_nOriginX =
            ClampOrigin((static_cast<double>(d.current.m_nOriginX) - point[0]) * f + point[0]);
        d.pending.m_nOriginY =
            ClampOrigin((static_cast<double>(d.current.m_nOriginY) - point[1]) * f + point[1]);
    }
    return Render() ? 1 : 0;
}

int CViewRenderer::ZoomWindow(const int p1[2], const int p2[2])
{
    RendererData& d = D();
    {
        std::lock_guard lock(d.bufferLock);
        CopyCurrentToPending();
        // The two corners may come in any order.
        const int x0 = std::min(p1[0], p2[0]);
        const int x1 = std::max(p1[0], p2[0]);
        const int y0 = std::min(p1[1], p2[1]);
        const int y1 = std::max(p1[1], p2[1]);
        // A rectangle of two pixels or less in either direction is not zoomed to; this also keeps
        // the divisions below away from zero.
        if (x1 - x0 <= 2 || y1 - y0 <= 2)
            return 0;
        const double W = d.nBufferWidth;
        const double H = d.nBufferHeight;
        // The smaller ratio, so that the whole rectangle stays visible.
        const double dScale = ClampScale(d.current.m_dScale * std::min(W / (x1 - x0), H / (y1 - y0)));
        const double f = dScale / d.current.m_dScale;
        d.pending.m_dScale = dScale;
        // Moves the middle of the rectangle to the middle of the buffer. With W = 800, x from 100
        // to 300, origin 0 and f = 4 this gives (0 + 200 - 400) * 4 + 400 = -400; the old middle,
        // 200, lands at 200 * 4 - 400 = 400.
        d.pending.m_nOriginX =
            ClampOrigin((d.current.m_nOriginX + (W - x0 - x1) * 0.5 - W * 0.5) * f + W * 0.5);
        d.pending.m_nOriginY =
            ClampOrigin((d.current.m_nOriginY + (H - y0 - y1) * 0.5 - H * 0.5) * f + H * 0.5);
    }
    return Render() ? 1 : 0;
}

// Empties both views and returns once the thread is idle. The caller must hold neither lock, since
// the thread needs both to finish its round.
void CViewRenderer::Stop()
{
    RendererData& d = D();
    bool bWait = false;
    {
        std::lock_guard stateLock(d.stateLock);
        if (d.nState == eDrawing)
            d.nState = eCancelRequested;
        // A drawing handed to the thread and not yet taken up is stopped as well: with the flags cleared
        // under the same lock the thread finds nothing to draw when it takes it up, and the wait below sees
        // it pass, so that the renderer is idle when this returns.
        bWait = d.nState == eCancelRequested || (d.nState == eIdle && d.pIdle && !d.pIdle->IsSet());
        std::lock_guard lock(d.bufferLock);
        d.current.m_bHasDrawing = 0;
        d.pending.m_bHasDrawing = 0;
    }
    if (bWait && d.pIdle)
        d.pIdle->Wait();
}

// A different window, or null, stops the renderer first, so the old receiver gets no further
// message. The same window again only refreshes its project, output kind and size.
void CViewRenderer::AttachWindow(CRenderWindow* pWindow)
{
    RendererData& d = D();
    if (pWindow != d.pWindow)
        Stop();
    {
        std::lock_guard lock(d.stateLock);
        d.pWindow = pWindow;
        d.pReceiver = pWindow ? pWindow->RenderReceiver() : nullptr;
        d.context.m_nStatus = QvStatus::Success;
        d.context.m_pProject = pWindow ? pWindow->RenderProject() : nullptr;
        d.context.m_nOutputKind = pWindow ? pWindow->RenderTaskType() : QvOutputKind::Printer;
    }
    if (!pWindow)
    {
        std::lock_guard lock(d.bufferLock);
        // With the requested size at zero, the next window of any real size gets a newly made
        // white buffer and not the last one's picture.
        d.nRequestedWidth = 0;
        d.nRequestedHeight = 0;
        return;
    }
    const QSize size = pWindow->RenderClientSize();
    if (size.width() == d.nRequestedWidth && size.height() == d.nRequestedHeight)
        return;
    if (d.bHasBuffer)
        ResizeBackBuffer(size.width(), size.height());
    else
        CreateBackBuffer(size.width(), size.height());
}

int CViewRenderer::CreateBackBuffer(int nWidth, int nHeight)
{
    RendererData& d = D();
    std::lock_guard lock(d.bufferLock);
    CreateDib(nWidth, nHeight);
    d.bHasBuffer = true;
    ClearBackBuffer();
    return 1;
}

// Leaves a blank buffer and starts no drawing; the page returns with a later Redraw or Render.
int CViewRenderer::ResizeBackBuffer(int nWidth, int nHeight)
{
    RendererData& d = D();
    CancelRunning();
    d.bImageReady = 0;
    // Waits without a time limit and before taking the buffer lock, which the thread needs to
    // finish.
    if (d.pIdle)
        d.pIdle->Wait();
    std::lock_guard lock(d.bufferLock);
    d.back = QImage();
    CreateDib(nWidth, nHeight);
    d.bHasBuffer = true;
    ClearBackBuffer();
    return 1;
}

// The caller holds the buffer lock and clears the back buffer afterwards, as a new QImage has
// undefined pixels. The surface is filled here.
void CViewRenderer::CreateDib(int nWidth, int nHeight)
{
    RendererData& d = D();
    d.nRequestedWidth = nWidth;
    d.nRequestedHeight = nHeight;
    d.nBufferHeight = std::max(0, nHeight);
    // Rounds the width up to a multiple of four: 1022 becomes 1024, while 1024 stays. Negative
    // sizes count as zero and give a null image, which the users of the buffer test for.
    d.nBufferWidth = (std::max(0, nWidth) + 3) & ~3;
    // Screens here are 24 bits and more: one 32-bit word per pixel, rows top-down.
    d.nBytesPerPixel = 4;
    d.back = QImage(d.nBufferWidth, d.nBufferHeight, QImage::Format_RGB32);
    d.surface = QImage(d.nBufferWidth, d.nBufferHeight, QImage::Format_RGB32);
    d.surface.fill(0xFFFFFFFFu);
}

void CViewRenderer::ClearBackBuffer()
{
    RendererData& d = D();
    std::lock_guard lock(d.bufferLock);
    if (!d.back.isNull())
        d.back.fill(0xFFFFFFFFu);
}

void CViewRenderer::PaintWindowWhite()
{
    RendererData& d = D();
    CRenderWindow* pWindow = nullptr;
    {
        std::lock_guard lock(d.bufferLock);
        if (!d.pWindow || d.surface.isNull())
            return;
        d.surface.fill(0xFFFFFFFFu);
        pWindow = d.pWindow;
    }
    pWindow->RenderSurfaceChanged();
}

void CViewRenderer::DrawWaitingText()
{
    RendererData& d = D();
    CRenderWindow* pWindow = nullptr;
    {
        std::lock_guard lock(d.bufferLock);
        if (!d.pWindow || d.surface.isNull())
            return;
        d.surface.fill(0xFFFFFFFFu);
        QFont font = QGuiApplication::font();
        // A font sized in pixels reports a point size of -1; 9 points are taken then.
        font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() : 9.0);
        // Ends with this block, so painting on the surface is finished before the window is told
        // to show it.
        QPainter painter(&d.surface);
        painter.setFont(font);
        painter.setPen(QGuiApplication::palette().color(QPalette::WindowText));
        const QFontMetrics metrics(font);
        const QString strText = LoadResString(209);
        // Bottom and centre on (width / 2, (font height + height) / 2).
        const int x = d.nBufferWidth / 2;
        // With a font height of 20 and a buffer height of 600 the text's bottom is at 310;
        // drawText wants the baseline, hence the descent taken off below.
        const int y = (metrics.height() + d.nBufferHeight) / 2;
        const int w = metrics.horizontalAdvance(strText);
        painter.drawText(QPoint(x - w / 2, y - metrics.descent()), strText);
        pWindow = d.pWindow;
    }
    pWindow->RenderSurfaceChanged();
}

// Does not cancel a running drawing: the join waits until it has ended. After this the events are
// gone, and Render, Redraw and StartDrawing return at once until the next Init.
void CViewRenderer::Term()
{
    RendererData& d = D();
    if (d.thread.joinable())
    {
        d.pQuit->Set();
        d.thread.join();
    }
    {
        std::lock_guard lock(d.stateLock);
        d.nState = eStopped;
        d.pWindow = nullptr;
        d.pReceiver = nullptr;
    }
    FreeBackBuffer();
    {
        std::lock_guard lock(d.bufferLock);
        d.current = CRenderViewState();
        d.pending = CRenderViewState();
    }
    d.context = CMyViewContex();
    ReleaseThread();
    SetRendererIdleTest(nullptr);
}

void CViewRenderer::FreeBackBuffer()
{
    RendererData& d = D();
    std::lock_guard lock(d.bufferLock);
    d.back = QImage();
    d.surface = QImage();
    d.bHasBuffer = false;
    d.nRequestedWidth = d.nRequestedHeight = d.nBufferWidth = d.nBufferHeight = 0;
    d.bImageReady = 0;
}

// The thread must have been joined before, because assigning to a std::thread that is still
// joinable terminates the program.
void CViewRenderer::ReleaseThread()
{
    RendererData& d = D();
    d.thread = std::thread();
    d.threadId = std::thread::id();
    d.pIdle.reset();
    d.pStart.reset();
    d.pQuit.reset();
}

std::recursive_mutex& CViewRenderer::BufferLock()
{
    return D().bufferLock;
}

CRenderViewState& CViewRenderer::PendingView()
{
    return D().pending;
}

const CRenderViewState& CViewRenderer::CurrentView()
{
    return D().current;
}

void CViewRenderer::CopyCurrentToPending()
{
    RendererData& d = D();
    std::lock_guard lock(d.bufferLock);
    d.pending.m_window = d.current.m_window;
    d.pending.m_bHasDrawing = d.current.m_bHasDrawing;
    d.pending.m_nOriginX = d.current.m_nOriginX;
    d.pending.m_nOriginY = d.current.m_nOriginY;
    d.pending.m_dScale = d.current.m_dScale;
}

int CViewRenderer::GetState()
{
    std::lock_guard lock(D().stateLock);
    return D().nState;
}

// A stopped renderer counts as idle, so nobody waits for a thread that does not exist.
bool CViewRenderer::IsIdle()
{
    RendererData& d = D();
    const int nState = GetState();
    if (nState == eStopped)
        return true;
    // A drawing handed to the thread but not yet taken up is not idle: the state changes only when it starts.
    return nState == eIdle && (!d.pIdle || d.pIdle->IsSet());
}

bool CViewRenderer::IsImageReady()
{
    return D().bImageReady != 0;
}

bool CViewRenderer::HasBackBuffer()
{
    std::lock_guard lock(D().bufferLock);
    return D().bHasBuffer;
}

QSize CViewRenderer::BufferSize()
{
    std::lock_guard lock(D().bufferLock);
    return QSize(D().nBufferWidth, D().nBufferHeight);
}

QSize CViewRenderer::RequestedSize()
{
    std::lock_guard lock(D().bufferLock);
    return QSize(D().nRequestedWidth, D().nRequestedHeight);
}

int CViewRenderer::BytesPerPixel()
{
    std::lock_guard lock(D().bufferLock);
    return D().nBytesPerPixel;
}

CRenderWindow* CViewRenderer::AttachedWindow()
{
    std::lock_guard lock(D().stateLock);
    return D().pWindow;
}

// A deep copy, because the thread paints these pixels without holding the lock and a shared image
// could change in the caller's hands.
QImage CViewRenderer::BackBuffer()
{
    std::lock_guard lock(D().bufferLock);
    return D().back.copy();
}

// Shares its pixels with the surface; a later write to the surface separates the two, so the
// caller's picture stays as it was.
QImage CViewRenderer::WindowSurface()
{
    std::lock_guard lock(D().bufferLock);
    return D().surface;
}

int CViewRenderer::DrawingsFinished()
{
    return D().nFinished;
}
