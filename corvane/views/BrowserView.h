#pragma once

#include "corvane/printing/ViewRenderer.h"
#include "morrowfen/objectmodel/InforObject.h"

#include <QPoint>
#include <QWidget>

class CBrowserRenderer;
class CDrawingWindow;
class CTaskDocument;
class QMenu;

// Command ids of the browser's context menu (menu 340); each action carries its id as its data.
enum BrowserCommandId : int
{
    ID_BROWSE_REALTIME_PAN = 199,
    ID_BROWSE_ZOOM_WINDOW = 196,
    ID_BROWSE_ZOOM_EXTENTS = 198,
    ID_BROWSE_EXIT_MODE = 32994,
};

// The drawing browser: one drawing window on its own, drawn by the background renderer, with pan by two
// points, zoom to a window, zoom about the mouse with the wheel and fit to the view. The view draws no
// page itself; it paints the renderer's picture of its window and, on top, the rubber band, which is an
// overlay repainted from the view's state (nothing is drawn twice to remove it). Owned by the task's tab
// view; user-interface thread.
class CBrowserView : public QWidget, public CRenderWindow
{
    Q_OBJECT
public:
    enum Mode : int
    {
        eModeNone = 0,
        eModePan = 1,
        eModeZoomWindow = 2,
    };

    // pRenderer null: the program's one renderer.
    explicit CBrowserView(CTaskDocument* pDocument, QWidget* pParent = nullptr,
                          CBrowserRenderer* pRenderer = nullptr);
    ~CBrowserView() override;

    // Shows a copy of the window unrotated and fitted to the view; null leaves the view white. Returns 1.
    int SetDrawingWindow(CDrawingWindow* pWindow);
    // The browse command of the task's other views: activates the browser's tab in the tab view that holds
    // pView and shows the window there. Null when that tab view has no browser.
    static CBrowserView* ShowInTaskBrowser(QWidget* pView, CDrawingWindow* pWindow);
    // Returns the previous mode; a mode change removes the band.
    int SetMode(int nMode);
    int GetMode() const { return m_nMode; }
    // Handles one of the context menu's commands.
    void OnCommand(int nId);
    // The context menu with its commands' enabled and checked states; the caller owns it.
    QMenu* CreateContextMenu(QWidget* pParent);
    // The tab view tells the view when it becomes the active view or stops being it.
    void OnActivateView(bool bActivate);
    // The task's current invoice as the browser's tab becomes the active one: shown, unless the view shows
    // it still (then its zoom stays). Null changes nothing.
    void ShowCurrentWindow(CDrawingWindow* pWindow);
    // Whether the view has been given a window to show since it was made.
    bool HasShownWindow() const { return !m_shown.IsNull(); }

    bool IsCornerHeld() const { return m_bCornerHeld; }
    bool IsBandDrawn() const { return m_bBandDrawn; }
    bool NeedsReRender() const { return m_bReRender; }
    QPoint StartPoint() const { return m_ptStart; }
    QPoint LastPoint() const { return m_ptLast; }
    // The band on the screen, from the start point to this point.
    QPoint BandEnd() const { return m_ptBandEnd; }

    // CRenderWindow
    QObject* RenderReceiver() override { return this; }
    QSize RenderClientSize() const override { return size(); }
    CInforProject* RenderProject() const override;
    int RenderTaskType() const override;
    void RenderSurfaceChanged() override;

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    void OnRenderDone();
    void ZoomExtentsFromClick();
    void LeaveMode();
    void DrawBand(const QPoint& ptEnd);
    void EraseBand();
    void Capture();
    void ReleaseCapture();
    void UpdateCursor();

    CTaskDocument* m_pDocument;
    CBrowserRenderer* m_pRenderer;
    int m_nMode = eModeNone;
    bool m_bCornerHeld = false;
    QPoint m_ptStart;
    QPoint m_ptLast;
    bool m_bReRender = false;
    bool m_bBandDrawn = false;
    QPoint m_ptBandEnd;
    bool m_bPainting = false;
    // The window last given to the view, and whether the renderer stayed with the view since.
    CInforDbObjectID m_shown;
    bool m_bRendererKept = false;
};
