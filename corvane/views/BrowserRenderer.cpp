/*
 * Puts the background renderer's static functions behind an object interface, so that a browser
 * view can be handed a different implementation. Most calls pass straight through; the ones that
 * fill the pending view do their work here, under the renderer's buffer lock, and leave the
 * drawing itself to later calls.
 */
#include "corvane/views/BrowserRenderer.h"

#include "morrowfen/drawing/DrawingWindow.h"

namespace
{
class CProgramRenderer : public CBrowserRenderer
{
public:
    void AttachWindow(CRenderWindow* pWindow) override { CViewRenderer::AttachWindow(pWindow); }
    CRenderWindow* AttachedWindow() override { return CViewRenderer::AttachedWindow(); }
    bool HasBackBuffer() override { return CViewRenderer::HasBackBuffer(); }
    QSize RequestedSize() override { return CViewRenderer::RequestedSize(); }
    int CreateBackBuffer(int nWidth, int nHeight) override
    {
        return CViewRenderer::CreateBackBuffer(nWidth, nHeight);
    }
    int ResizeBackBuffer(int nWidth, int nHeight) override
    {
        return CViewRenderer::ResizeBackBuffer(nWidth, nHeight);
    }
    bool Render() override { return CViewRenderer::Render(); }
    void Redraw() override { CViewRenderer::Redraw(); }
    void Present() override { CViewRenderer::Present(); }
    bool IsImageReady() override { return CViewRenderer::IsImageReady(); }
    QImage WindowSurface() override { return CViewRenderer::WindowSurface(); }
    int ZoomExtents() override { return CViewRenderer::ZoomExtents(); }
    bool Pan(const int delta[2]) override { return CViewRenderer::Pan(delta); }
    int ZoomAt(double dFactor, const int point[2]) override { return CViewRenderer::ZoomAt(dFactor, point); }
    int ZoomWindow(const int p1[2], const int p2[2]) override { return CViewRenderer::ZoomWindow(p1, p2); }
    void Stop() override { CViewRenderer::Stop(); }
    int CurrentHasDrawing() override { return CViewRenderer::CurrentView().m_bHasDrawing; }
    void SetPendingWindow(const CDrawingWindow* pWindow) override
    {
        // Held until the method returns, so that the window and its flag change together for
        // whoever takes the same lock.
        std::lock_guard lock(CViewRenderer::BufferLock());
        CRenderViewState& pending = CViewRenderer::PendingView();
        if (pWindow)
        {
            pending.m_window = *pWindow;
            // Only the copy is turned back; the caller's window keeps its rotation.
            pending.m_window.SetRotated(0, 0);
            pending.m_bHasDrawing = 1;
        }
        else
        {
            // The previous window stays in the pending view, so the flag has to be read before the
            // window.
            pending.m_bHasDrawing = 0;
        }
    }
    void PendingFromCurrent() override
    {
        std::lock_guard lock(CViewRenderer::BufferLock());
        CRenderViewState& pending = CViewRenderer::PendingView();
        const CRenderViewState& current = CViewRenderer::CurrentView();
        pending.m_window = current.m_window;
        pending.m_bHasDrawing = current.m_bHasDrawing;
    }
};
} // namespace

CBrowserRenderer& DefaultBrowserRenderer()
{
    // Built on the first call and then shared, so the calls of one view act on the same renderer
    // state as those of another.
    static CProgramRenderer renderer;
    return renderer;
}
