/*
 * Shows one drawing through a shared background renderer and turns mouse, wheel, key and menu
 * input into pan and zoom requests. A request changes the renderer's view; the result comes back
 * as a render-done message, which leads to a repaint with the renderer's picture and the rubber
 * band on top. Pan and zoom-window share one two-point gesture, kept in the start point and the
 * corner-held flag, which ends on a second press or on the release of a drag. The view must be
 * attached to the renderer, which happens on activation, before it shows anything but white.
 */
#include "corvane/views/BrowserView.h"

#include "corvane/shell/AppMessage.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardProject.h"
#include "corvane/shell/TaskDocument.h"
#include "corvane/views/BrowserRenderer.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/QvCodes.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QWheelEvent>

#include <cstdlib>

namespace
{
// The pan and zoom-window cursors, drawn once: a four-way arrow cross and a magnifier over a cross hair.
QCursor PanCursor()
{
    // Made on first use and not at program start, because a QPixmap needs the running GUI
    // application.
    static const QCursor cursor = []
    {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(Qt::black, 2);
        painter.setPen(pen);
        painter.drawLine(16, 3, 16, 29);
        painter.drawLine(3, 16, 29, 16);
        painter.setBrush(Qt::black);
        painter.drawPolygon(QPolygon({QPoint(16, 1), QPoint(12, 7), QPoint(20, 7)}));
        painter.drawPolygon(QPolygon({QPoint(16, 31), QPoint(12, 25), QPoint(20, 25)}));
        painter.drawPolygon(QPolygon({QPoint(1, 16), QPoint(7, 12), QPoint(7, 20)}));
        painter.drawPolygon(QPolygon({QPoint(31, 16), QPoint(25, 12), QPoint(25, 20)}));
        // The hot spot is the middle of the cross, so the point clicked is where the lines meet.
        return QCursor(pixmap, 16, 16);
    }();
    return cursor;
}

QCursor ZoomWindowCursor()
{
    static const QCursor cursor = []
    {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(8, 0, 8, 16);
        painter.drawLine(0, 8, 16, 8);
        painter.setPen(QPen(Qt::black, 2));
        painter.drawEllipse(QRect(13, 13, 12, 12));
        painter.drawLine(23, 23, 30, 30);
        // The hot spot is the crossing of the two hair lines at (8, 8), not the middle of the
        // pixmap.
        return QCursor(pixmap, 8, 8);
    }();
    return cursor;
}
} // namespace

CBrowserView::CBrowserView(CTaskDocument* pDocument, QWidget* pParent, CBrowserRenderer* pRenderer)
    : QWidget(pParent), m_pDocument(pDocument), m_pRenderer(pRenderer ? pRenderer : &DefaultBrowserRenderer())
{
    setObjectName(QStringLiteral("BrowserView"));
    // Moves must arrive with no button down as well: after a first click the band follows the
    // mouse until the second one.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Holds because paintEvent fills the whole widget on every call.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CBrowserView::~CBrowserView()
{
    // The renderer outlives the view, so it is stopped first and then made to forget the window
    // that is going away.
    m_pRenderer->Stop();
    m_pRenderer->AttachWindow(nullptr);
}

CInforProject* CBrowserView::RenderProject() const
{
    return m_pDocument ? m_pDocument->GetProject() : nullptr;
}

// Falls back to the printer kind when there is no document, no project, or a project of another
// class.
int CBrowserView::RenderTaskType() const
{
    auto* pProject = dynamic_cast<CPressyardProject*>(RenderProject());
    return pProject ? pProject->TaskType : QvOutputKind::Printer;
}

void CBrowserView::RenderSurfaceChanged()
{
    // Painting itself asks the renderer to draw; that must not ask for yet another paint.
    if (!m_bPainting)
        update();
}

int CBrowserView::SetDrawingWindow(CDrawingWindow* pWindow)
{
    // Remembered for ShowCurrentWindow, which compares ids to tell whether the same window is
    // asked for again.
    m_shown = pWindow ? pWindow->ObjectId() : CInforDbObjectID();
    // The window must be the pending view before the fit below is asked for.
    m_pRenderer->SetPendingWindow(pWindow);
    m_bReRender = false;
    m_pRenderer->ZoomExtents();
    update();
    return 1;
}

CBrowserView* CBrowserView::ShowInTaskBrowser(QWidget* pView, CDrawingWindow* pWindow)
{
    QTabWidget* pTabs = nullptr;
    // Starts at pView itself and climbs to the nearest enclosing tab widget.
    for (QWidget* pWidget = pView; pWidget && !pTabs; pWidget = pWidget->parentWidget())
        pTabs = qobject_cast<QTabWidget*>(pWidget);
    if (!pTabs)
        return nullptr;
    for (int i = 0; i < pTabs->count(); ++i)
    {
        if (auto* pBrowser = qobject_cast<CBrowserView*>(pTabs->widget(i)))
        {
            // The tab is switched first, so whatever the tab change triggers directly has run
            // before the window is handed over.
            pTabs->setCurrentIndex(i);
            pBrowser->SetDrawingWindow(pWindow);
            return pBrowser;
        }
    }
    return nullptr;
}

int CBrowserView::SetMode(int nMode)
{
    const int nPrevious = m_nMode;
    if (nMode != m_nMode)
        EraseBand();
    m_nMode = nMode;
    UpdateCursor();
    return nPrevious;
}

void CBrowserView::OnCommand(int nId)
{
    switch (nId)
    {
    case ID_BROWSE_REALTIME_PAN:
        if (m_pRenderer->CurrentHasDrawing())
            SetMode(eModePan);
        break;
    case ID_BROWSE_ZOOM_WINDOW:
        if (m_pRenderer->CurrentHasDrawing())
            SetMode(eModeZoomWindow);
        break;
    case ID_BROWSE_ZOOM_EXTENTS:
        if (m_pRenderer->CurrentHasDrawing())
        {
            // The fit starts from what is on show now and not from an older pending view.
            m_pRenderer->PendingFromCurrent();
            m_pRenderer->ZoomExtents();
            update();
        }
        break;
    case ID_BROWSE_EXIT_MODE:
        LeaveMode();
        break;
    default:
        break;
    }
}

QMenu* CBrowserView::CreateContextMenu(QWidget* pParent)
{
    auto* pMenu = new QMenu(QStringLiteral("图纸视图右键"), pParent);
    const bool bDrawing = m_pRenderer->CurrentHasDrawing() != 0;
    struct Item
    {
        int nId;
        int nTextId;
        bool bEnabled;
        // The mode in which the entry carries a check mark; -1 makes it a plain command.
        int nCheckedMode;
    };
    const Item items[] = {
        {ID_BROWSE_REALTIME_PAN, IDS_MENU_REALTIME_PAN, bDrawing, eModePan},
        {ID_BROWSE_ZOOM_WINDOW, IDS_MENU_ZOOM_WINDOW, bDrawing, eModeZoomWindow},
        {ID_BROWSE_ZOOM_EXTENTS, IDS_MENU_ZOOM_EXTENTS, bDrawing, -1},
        {ID_BROWSE_EXIT_MODE, IDS_MENU_EXIT_MODE, true, -1},
    };
    for (const Item& item : items)
    {
        QAction* pAction = pMenu->addAction(LoadResString(item.nTextId));
        pAction->setData(item.nId);
        pAction->setEnabled(item.bEnabled);
        if (item.nCheckedMode >= 0)
        {
            pAction->setCheckable(true);
            pAction->setChecked(m_nMode == item.nCheckedMode);
        }
        // Copied, because the lambda runs long after the local item table is gone.
        const int nId = item.nId;
        connect(pAction, &QAction::triggered, this, [this, nId] { OnCommand(nId); });
    }
    return pMenu;
}

void CBrowserView::contextMenuEvent(QContextMenuEvent* pEvent)
{
    QMenu* pMenu = CreateContextMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->popup(pEvent->globalPos());
}

void CBrowserView::OnActivateView(bool bActivate)
{
    QObject* pMainWindow = CAppMessenger::MainWindow();
    if (!pMainWindow)
        return;
    if (bActivate)
    {
        // Must be read before the attach below, after which the answer would no longer tell
        // whether another window had the renderer in between.
        m_bRendererKept = m_pRenderer->AttachedWindow() == this;
        m_pRenderer->AttachWindow(this);
    }
    CAppMessenger::Send(UM_VIEW_ACTIVATED, bActivate ? 1 : 0, this);
}

void CBrowserView::ShowCurrentWindow(CDrawingWindow* pWindow)
{
    // Skipping needs both conditions: the same window, and a renderer that stayed attached to this
    // view. If another view used the renderer meanwhile, its picture is not ours and the window is
    // set again.
    if (!pWindow || (m_bRendererKept && pWindow->ObjectId() == m_shown))
        return;
    SetDrawingWindow(pWindow);
}

void CBrowserView::OnRenderDone()
{
    // Cleared before the repaint, so that the next paint presents the finished image and does not
    // ask for another redraw.
    m_bReRender = false;
    m_pRenderer->Render();
    update();
}

bool CBrowserView::event(QEvent* pEvent)
{
    if (CAppMessageEvent::IsAppMessage(pEvent, UM_RENDER_DONE))
    {
        OnRenderDone();
        return true;
    }
    // Esc leaves the mode before anything else sees the key, and goes no further.
    if ((pEvent->type() == QEvent::KeyPress || pEvent->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Escape)
    {
        // An accepted ShortcutOverride makes Qt deliver the key again as a KeyPress; acting on the
        // latter only runs LeaveMode once per key stroke.
        if (pEvent->type() == QEvent::KeyPress)
            LeaveMode();
        pEvent->accept();
        return true;
    }
    return QWidget::event(pEvent);
}

void CBrowserView::paintEvent(QPaintEvent*)
{
    // Redraw and Present may report a changed surface while they run; the flag keeps
    // RenderSurfaceChanged from scheduling a new paint each time, which would never end.
    m_bPainting = true;
    // Set by a resize and left standing here; OnRenderDone or a new drawing window clears it.
    if (m_bReRender)
        m_pRenderer->Redraw();
    else if (m_pRenderer->IsImageReady())
        m_pRenderer->Present();
    m_bPainting = false;

    QPainter painter(this);
    painter.fillRect(rect().adjusted(-1, -1, 1, 1), Qt::white);
    // The surface belongs to the attached window, so a view that has lost the renderer stays
    // white.
    if (m_pRenderer->AttachedWindow() == this)
    {
        const QImage surface = m_pRenderer->WindowSurface();
        if (!surface.isNull())
            painter.drawImage(QPoint(0, 0), surface);
    }
    if (m_bBandDrawn && m_ptBandEnd != m_ptStart)
    {
        // To the right a solid line that inverts what lies under it, to the left a dotted black one.
        const bool bRight = m_ptBandEnd.x() >= m_ptStart.x();
        QPen pen(bRight ? Qt::white : Qt::black, 1, bRight ? Qt::SolidLine : Qt::DotLine);
        painter.setPen(pen);
        // XOR with white inverts each channel: over (200, 30, 0) the line becomes (55, 225, 255),
        // so it stands out on light and dark ground alike.
        if (bRight)
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // The start point is repeated at the end to close the outline. From (10, 10) to (50, 30)
        // the line runs over (50, 10), (50, 30) and (10, 30) back to (10, 10).
        const QPolygon band({m_ptStart, QPoint(m_ptBandEnd.x(), m_ptStart.y()), m_ptBandEnd,
                             QPoint(m_ptStart.x(), m_ptBandEnd.y()), m_ptStart});
        painter.drawPolyline(band);
    }
}

void CBrowserView::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    // A minimised or empty view has no usable size, and a buffer may only follow the window the
    // renderer is attached to.
    if (m_pRenderer->AttachedWindow() != this || window()->isMinimized() || width() <= 0 || height() <= 0)
        return;
    if (m_pRenderer->HasBackBuffer())
    {
        // Compared with the size last requested, so a repeated event for the same size costs no
        // new buffer.
        if (m_pRenderer->RequestedSize() != size())
        {
            m_pRenderer->ResizeBackBuffer(width(), height());
            m_bReRender = true;
        }
    }
    else
    {
        m_pRenderer->CreateBackBuffer(width(), height());
    }
}

void CBrowserView::Capture()
{
    // Qt lets only a visible widget grab the mouse.
    if (isVisible())
        grabMouse();
}

void CBrowserView::ReleaseCapture()
{
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
}

// First press sets the start point, second press completes the gesture. Press and release at (100,
// 80) leave the corner held; a second press at (140, 110) then pans by (40, 30). A drag is
// completed by mouseReleaseEvent instead.
void CBrowserView::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton || (m_nMode != eModePan && m_nMode != eModeZoomWindow))
    {
        QWidget::mousePressEvent(pEvent);
        return;
    }
    const QPoint pt = pEvent->position().toPoint();
    Capture();
    if (m_bCornerHeld)
    {
        ReleaseCapture();
        m_bCornerHeld = false;
        if (m_nMode == eModeZoomWindow)
        {
            const int p1[2] = {m_ptStart.x(), m_ptStart.y()};
            const int p2[2] = {pt.x(), pt.y()};
            if (m_pRenderer->ZoomWindow(p1, p2))
                m_bBandDrawn = false;
        }
        else
        {
            const int delta[2] = {pt.x() - m_ptStart.x(), pt.y() - m_ptStart.y()};
            m_pRenderer->Pan(delta);
        }
        update();
    }
    else
    {
        m_ptStart = pt;
        m_bCornerHeld = true;
    }
    m_ptLast = pt;
}

void CBrowserView::mouseMoveEvent(QMouseEvent* pEvent)
{
    // Qt hands the view the newest of the queued moves; positions may lie outside while captured.
    const QPoint pt = pEvent->position().toPoint();
    // Panning shows nothing while the mouse moves; only the zoom window has a band to follow it.
    if (m_nMode == eModeZoomWindow && m_bCornerHeld)
        DrawBand(pt);
    m_ptLast = pt;
}

void CBrowserView::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
    {
        QWidget::mouseReleaseEvent(pEvent);
        return;
    }
    const QPoint pt = pEvent->position().toPoint();
    const int dx = std::abs(pt.x() - m_ptStart.x());
    const int dy = std::abs(pt.y() - m_ptStart.y());
    if (m_nMode == eModeZoomWindow)
    {
        // A window needs extent both ways, whereas a pan needs only one. A drag from (100, 100) to
        // (103, 100) pans by (3, 0), but in zoom mode it counts as a click and the corner stays
        // held.
        if (m_bCornerHeld && dx > 1 && dy > 1)
        {
            ReleaseCapture();
            m_bCornerHeld = false;
            const int p1[2] = {m_ptStart.x(), m_ptStart.y()};
            const int p2[2] = {pt.x(), pt.y()};
            if (m_pRenderer->ZoomWindow(p1, p2))
                m_bBandDrawn = false;
        }
        // After a plain click the corner is still held, so the next move draws the band again.
        EraseBand();
    }
    else if (m_nMode == eModePan)
    {
        if (m_bCornerHeld && (dx > 1 || dy > 1))
        {
            ReleaseCapture();
            m_bCornerHeld = false;
            const int delta[2] = {pt.x() - m_ptStart.x(), pt.y() - m_ptStart.y()};
            m_pRenderer->Pan(delta);
            update();
        }
    }
}

void CBrowserView::wheelEvent(QWheelEvent* pEvent)
{
    // Qt reports 120 units for one wheel notch, and each notch changes the scale by 20 percent:
    // one up gives 1.2, one down 0.8.
    const double dNotches = pEvent->angleDelta().y() / 120.0;
    double dFactor = 1.0 + dNotches * 20.0 / 100.0;
    // Five notches down in one event would give 0 and more would turn negative; such a step
    // becomes 0.1, so the factor stays positive.
    if (dNotches <= 0.0 && dFactor < 0.0001)
        dFactor = 0.1;
    const QPoint pt = pEvent->position().toPoint();
    const int point[2] = {pt.x(), pt.y()};
    if (m_pRenderer->ZoomAt(dFactor, point) && m_bBandDrawn)
        EraseBand();
    m_ptLast = pt;
    update();
    pEvent->accept();
}

void CBrowserView::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::MiddleButton)
    {
        // The base class passes a double click on to mousePressEvent, so a quick second left click
        // still counts as the second point.
        QWidget::mouseDoubleClickEvent(pEvent);
        return;
    }
    const QPoint pt = pEvent->position().toPoint();
    ZoomExtentsFromClick();
    m_ptLast = pt;
}

void CBrowserView::ZoomExtentsFromClick()
{
    // A half-made gesture is dropped first, since its start point is a pixel position in the view
    // about to be replaced.
    if (m_bCornerHeld)
    {
        ReleaseCapture();
        m_bCornerHeld = false;
    }
    m_pRenderer->PendingFromCurrent();
    if (m_pRenderer->ZoomExtents() && m_bBandDrawn)
        EraseBand();
    update();
}

// Ends the mode from any state: band, held corner and mouse capture go together, so no later
// release can complete a gesture that was given up.
void CBrowserView::LeaveMode()
{
    EraseBand();
    if (m_bCornerHeld)
    {
        ReleaseCapture();
        m_bCornerHeld = false;
    }
    m_nMode = eModeNone;
    UpdateCursor();
}

void CBrowserView::DrawBand(const QPoint& ptEnd)
{
    // Only state changes here; paintEvent draws the band from it, which is why erasing is just
    // clearing the flag and repainting.
    m_ptBandEnd = ptEnd;
    m_bBandDrawn = true;
    update();
}

void CBrowserView::EraseBand()
{
    if (!m_bBandDrawn)
        return;
    m_bBandDrawn = false;
    update();
}

void CBrowserView::UpdateCursor()
{
    switch (m_nMode)
    {
    case eModePan:
        setCursor(PanCursor());
        break;
    case eModeZoomWindow:
        setCursor(ZoomWindowCursor());
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}
