#pragma once

#include "corvane/printing/ViewRenderer.h"

#include <QImage>
#include <QSize>

class CDrawingWindow;

// What the drawing browser asks of the background renderer. The program's browsers use the one
// renderer (DefaultBrowserRenderer); tests give a view a double. User-interface thread.
class CBrowserRenderer
{
public:
    virtual ~CBrowserRenderer() = default;

    virtual void AttachWindow(CRenderWindow* pWindow) = 0;
    virtual CRenderWindow* AttachedWindow() = 0;
    virtual bool HasBackBuffer() = 0;
    virtual QSize RequestedSize() = 0;
    virtual int CreateBackBuffer(int nWidth, int nHeight) = 0;
    virtual int ResizeBackBuffer(int nWidth, int nHeight) = 0;
    virtual bool Render() = 0;
    virtual void Redraw() = 0;
    virtual void Present() = 0;
    virtual bool IsImageReady() = 0;
    // What the attached window shows.
    virtual QImage WindowSurface() = 0;
    virtual int ZoomExtents() = 0;
    virtual bool Pan(const int delta[2]) = 0;
    virtual int ZoomAt(double dFactor, const int point[2]) = 0;
    virtual int ZoomWindow(const int p1[2], const int p2[2]) = 0;
    virtual void Stop() = 0;
    virtual int CurrentHasDrawing() = 0;
    // Under the view lock: the pending view shows a copy of the window, unrotated (null: no drawing).
    virtual void SetPendingWindow(const CDrawingWindow* pWindow) = 0;
    // Under the view lock: the pending view takes the current view's window and has-drawing flag.
    virtual void PendingFromCurrent() = 0;
};

// The program's one renderer behind the browser's interface.
CBrowserRenderer& DefaultBrowserRenderer();
