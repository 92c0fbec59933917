#pragma once

#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewContex.h"

#include <QImage>
#include <QSize>

#include <mutex>

class CInforProject;
class CViewRenderer;
class QObject;

// What the renderer needs of the view it is attached to. The view owns its window; the renderer only keeps
// the pointer while attached. Every call comes on the user-interface thread.
class CRenderWindow
{
public:
    virtual ~CRenderWindow() = default;

    // The object that receives the renderer's done message (a posted CAppMessageEvent).
    virtual QObject* RenderReceiver() = 0;
    virtual QSize RenderClientSize() const = 0;
    // The project of the view's task (null without one) and its output kind.
    virtual CInforProject* RenderProject() const = 0;
    virtual int RenderTaskType() const = 0;
    // The renderer painted the window's surface on the user-interface thread: show it again.
    virtual void RenderSurfaceChanged() = 0;
};

// The drawing context of the render thread: drawing stops early once a cancel was asked for.
class CMyViewContex : public CViewContex
{
public:
    int IsSignaledCancel() override;

    CViewRenderer* m_pRenderer = nullptr;
};

// What the renderer draws: a copy of a drawing window, whether there is one, where its top-left corner lies
// (pixels) and its scale (pixels per millimetre).
struct CRenderViewState
{
    CDrawingWindow m_window;
    int m_bHasDrawing = 0;
    int m_nOriginX = 1;
    int m_nOriginY = 1;
    double m_dScale = 1.0;
};

// The program's one background renderer: a render thread draws the current view's drawing window into a
// back buffer (a QImage), copies it to the attached window's surface unless cancelled and posts
// UM_RENDER_DONE to the window, whose handler commits the next pending view. The thread never touches a
// widget: the window's surface is an image that the view paints from. Every operation is static and is
// called on the user-interface thread. Two locks: the state lock guards the state and is held only for
// short steps, never while waiting or drawing; the buffer lock guards the back buffer, the window's
// surface and the pending view. Whoever needs both takes the state lock first.
class CViewRenderer
{
public:
    enum State : int
    {
        eStopped = 0,
        eIdle = 1,
        eDrawing = 2,
        eCancelRequested = 3,
    };

    static void Init();
    static void Term();

    static void AttachWindow(CRenderWindow* pWindow);
    static int CreateBackBuffer(int nWidth, int nHeight);
    static int ResizeBackBuffer(int nWidth, int nHeight);
    static bool Render();
    static void Redraw();
    static void Present();
    static int ZoomExtents();
    static bool Pan(const int delta[2]);
    static int ZoomAt(double dFactor, const int point[2]);
    static int ZoomWindow(const int p1[2], const int p2[2]);
    static void Stop();

    // The buffer lock; the pending view may be changed only while it is held.
    static std::recursive_mutex& BufferLock();
    static CRenderViewState& PendingView();
    // Read on the user-interface thread; the render thread only reads it too.
    static const CRenderViewState& CurrentView();
    // Under the buffer lock: the pending view becomes a copy of the current one.
    static void CopyCurrentToPending();

    static int GetState();
    static bool IsIdle();
    static bool IsImageReady();
    static bool HasBackBuffer();
    static QSize BufferSize();
    static QSize RequestedSize();
    static int BytesPerPixel();
    static CRenderWindow* AttachedWindow();
    // Copies of the back buffer and of the attached window's surface, taken under the buffer lock.
    static QImage BackBuffer();
    static QImage WindowSurface();
    // The number of drawings the thread finished or abandoned (done messages posted or due).
    static int DrawingsFinished();

private:
    friend class CMyViewContex;

    static void StartThread();
    static void ThreadProc();
    static void ReleaseThread();
    static void FreeBackBuffer();
    static void CreateDib(int nWidth, int nHeight);
    static void ClearBackBuffer();
    static void DrawWaitingText();
    static void PaintWindowWhite();
    static bool OnRenderThread();
    static void StartDrawing();
    static void CancelRunning();
};
