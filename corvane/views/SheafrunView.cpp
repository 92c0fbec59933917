#include "corvane/views/SheafrunView.h"

#include "corvane/panes/tasktree/ConfirmDialogs.h"
#include "corvane/shell/AppMessage.h"
#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/InforPanesLink.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/views/BrowserView.h"
#include "corvane/views/DwPreviewView.h"
#include "corvane/views/ExportProgressTarget.h"
#include "corvane/views/SheafrunExportLink.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{
// The grey ground around the sheets.
const QColor kGround(160, 160, 160);
// How often a view painted while the background was busy looks whether it may draw the sheets.
constexpr int kIdleRepaintMilliseconds = 100;

QAction* AddCommand(QMenu* pMenu, int nId, const QString& strText)
{
    QAction* pAction = pMenu->addAction(strText);
    pAction->setData(nId);
    return pAction;
}
} // namespace

namespace
{
// The program's task tree and information panes as the view's listener: the view's selection reaches the
// tree, a plain click the panes; nothing comes back.
class CTaskTreeListener : public CSheafrunViewListener
{
public:
    void SetWindowCheck(int bCheck, CDrawingWindow* pWindow) override
    {
        if (CTaskTreeLink* pTree = TheTaskTree())
            pTree->SetWindowCheck(bCheck, pWindow);
    }
    void CheckAll(int bCheck, int nModeMask) override
    {
        if (CTaskTreeLink* pTree = TheTaskTree())
            pTree->CheckAll(bCheck, nModeMask);
    }
    void CheckRoot() override
    {
        if (CTaskTreeLink* pTree = TheTaskTree())
            pTree->CheckRoot(1);
    }
    bool EnablePrintOfCheckedWindows(int bEnable) override
    {
        CTaskTreeLink* pTree = TheTaskTree();
        return pTree && pTree->EnablePrint(bEnable) >= 0;
    }
    void ShowWindowDetails(CDrawingWindow* pWindow) override
    {
        if (CInforPanesLink* pPanes = TheInforPanesSlot())
            pPanes->ShowWindowDetails(pWindow);
    }
    void ClearWindowDetails() override
    {
        if (CInforPanesLink* pPanes = TheInforPanesSlot())
            pPanes->ClearWindowDetails();
    }
    void EnableTaskPanes(bool bEnable) override
    {
        if (CInforPanesLink* pPanes = TheInforPanesSlot())
            pPanes->EnableTaskPanes(bEnable);
    }
};
} // namespace

CSheafrunView::CSheafrunView(CPressyardDoc* pDocument, QWidget* pParent)
    : QAbstractScrollArea(pParent), CSheafrunViewCore(pDocument)
{
    setObjectName(QStringLiteral("SheafrunView"));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
    m_pExportLink = std::make_unique<CSheafrunExportLink>(*this);
    horizontalScrollBar()->installEventFilter(this);
    verticalScrollBar()->installEventFilter(this);
    m_pIdleRepaint = new QTimer(this);
    m_pIdleRepaint->setSingleShot(true);
    m_pIdleRepaint->setInterval(kIdleRepaintMilliseconds);
    connect(m_pIdleRepaint, &QTimer::timeout, this,
            [this]
            {
                if (Host().IsViewFree())
                    Invalidate();
                else
                    m_pIdleRepaint->start();
            });
    static CTaskTreeListener s_treeListener;
    SetListener(&s_treeListener);
    m_pPictureRelay = std::make_shared<PictureRelay>();
    m_pPictureRelay->m_pView = this;
}

CSheafrunView::~CSheafrunView()
{
    m_pPictureRelay->m_pView = nullptr;
}

void CSheafrunView::GetSheetPages(std::vector<SheetPageEntry>& out)
{
    out.clear();
    for (const auto& pPage : Sheets())
    {
        SheetPageEntry entry;
        entry.m_nPaperIndex = pPage->m_nPaperIndex;
        for (const CPrintPageRow* pRow : pPage->m_rows)
            entry.m_rows.push_back(pRow->m_windows);
        out.push_back(std::move(entry));
    }
}

void CSheafrunView::StartPrint()
{
    m_pExportLink->StartPrint();
}

double CSheafrunView::PixelsPerMillimetre() const
{
    return m_dZoom * logicalDpiX() / 25.4;
}

QPoint CSheafrunView::ScrollPosition() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

QPoint CSheafrunView::ToLogical(const QPoint& pt) const
{
    // Content narrower than the view stands in its middle.
    const int nOffsetX = std::max(0, (viewport()->width() - m_totalSize.width()) / 2);
    const int nOffsetY = std::max(0, (viewport()->height() - m_totalSize.height()) / 2);
    return pt + ScrollPosition() - QPoint(nOffsetX, nOffsetY);
}

int CSheafrunView::Keys(Qt::KeyboardModifiers modifiers)
{
    int nKeys = 0;
    if (modifiers & Qt::ShiftModifier)
        nKeys |= eKeyShift;
    if (modifiers & Qt::ControlModifier)
        nKeys |= eKeyCtrl;
    return nKeys;
}

void CSheafrunView::OnInitialUpdate()
{
    InitialUpdateZoom();
    m_bInitialised = true;
    // A task read from its file brings its arranged windows; their sheets are made here.
    if (!m_listDrawingWindow.empty() && m_listPrintPage.empty())
        Arrange(nullptr);
    UpdateScrollSizes();
}

void CSheafrunView::UpdateScrollSizes()
{
    const double p0 = logicalDpiX() / 25.4;
    double w = 0, h = 0;
    if (!m_listPrintPage.empty())
        SheafrunZoom::SheetExtent(m_listPrintPage, w, h);
    else
    {
        QvSmartPtr<CPrintSettingConfig> settings = PrintSettings();
        const double dPaperWidth = settings ? settings->m_nPaperWidth * 0.1 : 210.0;
        const double dPaperLength = settings ? settings->m_nPaperLength * 0.1 : 297.0;
        w = dPaperWidth + 150;
        h = dPaperLength + 40;
        if (settings && settings->m_nPrinterOption == 1)
        {
            // The empty paper is the widest candidate paper: the size must cover it.
            int nWidth = 0, nLength = 0;
            EmptyPaperSize(nWidth, nLength);
            w = std::max<double>(nWidth, dPaperWidth + 150);
            h = nLength + dPaperLength * 2 + 60;
        }
    }
    m_totalSize = QSize(static_cast<int>(w * p0 * m_dZoom), static_cast<int>(h * p0 * m_dZoom));
    const QSize page = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, m_totalSize.width() - page.width()));
    horizontalScrollBar()->setPageStep(page.width());
    horizontalScrollBar()->setSingleStep(std::max(1, page.width() / 10));
    verticalScrollBar()->setRange(0, std::max(0, m_totalSize.height() - page.height()));
    verticalScrollBar()->setPageStep(page.height());
    verticalScrollBar()->setSingleStep(std::max(1, page.height() / 10));
    UpdateSheetScreenRects(PixelsPerMillimetre(), m_totalSize.width());
}

void CSheafrunView::SetZoom(double dZoom)
{
    if (!m_bInitialised)
    {
        m_dZoom = dZoom;
        return;
    }
    const double dFactor = dZoom / m_dZoom;
    const QPoint old = ScrollPosition();
    m_dZoom = dZoom;
    UpdateScrollSizes();
    QScrollBar* pH = horizontalScrollBar();
    QScrollBar* pV = verticalScrollBar();
    if (pH->isEnabled())
        pH->setValue(SheafrunZoom::ScaledScrollPosition(old.x(), dFactor, pH->maximum()));
    if (pV->isEnabled())
        pV->setValue(SheafrunZoom::ScaledScrollPosition(old.y(), dFactor, pV->maximum()));
    Invalidate();
}

void CSheafrunView::ScrollToPosition(const QPoint& pt)
{
    QScrollBar* pH = horizontalScrollBar();
    QScrollBar* pV = verticalScrollBar();
    pH->setValue(SheafrunZoom::ScrollPositionFor(pt.x(), m_totalSize.width(), pH->minimum(), pH->maximum()));
    pV->setValue(SheafrunZoom::ScrollPositionFor(pt.y(), m_totalSize.height(), pV->minimum(), pV->maximum()));
    Invalidate();
}

bool CSheafrunView::MayMove()
{
    // Reading files does not hold the view; other background work is waited for, as any command does.
    return Host().IsViewFree() || Host().EnsureBackgroundIdle();
}

bool CSheafrunView::OnScrollBy(int dx, int dy)
{
    if (!MayMove())
        return false;
    const QPoint old = ScrollPosition();
    horizontalScrollBar()->setValue(old.x() + dx);
    verticalScrollBar()->setValue(old.y() + dy);
    return ScrollPosition() != old;
}

bool CSheafrunView::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == horizontalScrollBar() || pWatched == verticalScrollBar())
    {
        switch (pEvent->type())
        {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            // A drag begins with a press: refused here, the slider never moves.
            if (!MayMove())
                return true;
            break;
        default:
            break;
        }
    }
    return QAbstractScrollArea::eventFilter(pWatched, pEvent);
}

void CSheafrunView::scrollContentsBy(int, int)
{
    // Everything is drawn from the scroll position; captions depend on it too.
    Invalidate();
}

void CSheafrunView::resizeEvent(QResizeEvent* pEvent)
{
    QAbstractScrollArea::resizeEvent(pEvent);
    UpdateScrollSizes();
}

void CSheafrunView::Invalidate()
{
    viewport()->update();
}

void CSheafrunView::RedrawSelection()
{
    viewport()->update();
}

void CSheafrunView::RedrawWindowRect(const QRect&)
{
    viewport()->update();
}

void CSheafrunView::OnArranged()
{
    UpdateScrollSizes();
    Invalidate();
    // An open preview holds the sheets that were just replaced.
    if (m_pPreview)
        m_pPreview->OnSheetsChanged();
}

void CSheafrunView::PostExportStart()
{
    QCoreApplication::postEvent(this, new CSheafrunViewEvent(UM_EXPORT_START, 0, 0));
}

void CSheafrunView::PostReArrange()
{
    QMetaObject::invokeMethod(
        this, [this] { OnCommand(CPressyardDoc::kRearrangeCommand); }, Qt::QueuedConnection);
}

bool CSheafrunView::event(QEvent* pEvent)
{
    if (pEvent->type() == static_cast<QEvent::Type>(UM_EXPORT_START))
    {
        if (m_fnExportStart)
            m_fnExportStart();
        else
            m_pExportLink->OnExportStart();
        return true;
    }
    if (pEvent->type() == static_cast<QEvent::Type>(UM_EXPORT_STEP_DONE))
    {
        m_pExportLink->OnExportStepDone();
        return true;
    }
    return QAbstractScrollArea::event(pEvent);
}

void CSheafrunView::DrawSheets(QPainter& painter, const QPoint& origin)
{
    if (!m_pDocument)
        return;
    CPressyardProject& project = m_pDocument->Project();
    QvSmartPtr<CPrintSettingConfig> settings = PrintSettings();
    QvSmartPtr<CPdfConvertConfig> pdf(project.PdfConvertConfig().SafeOpenObject(QvDw::eRead, false));
    CDocReport report(Host());
    CViewContex context;
    context.m_pProject = &project;
    context.m_nOutputKind = project.TaskType;
    context.m_pReport = &report;
    const double p = PixelsPerMillimetre();
    int nColorMode = settings ? settings->m_nColorMode : QvColorMode::BlackWhite;
    if (project.TaskType == QvOutputKind::Pdf && pdf)
        nColorMode = pdf->m_nColorMode;

    // Pages whose pictures are not at hand are drawn later, off this thread; the screen is told where.
    context.m_fnPictureLater = [relay = m_pPictureRelay, origin, dZoom = m_dZoom](const QRect& rcDevice)
    {
        if (QCoreApplication* pApp = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                pApp,
                [relay, origin, dZoom, rcDevice]
                {
                    if (relay->m_pView)
                        relay->m_pView->OnPictureArrived(rcDevice, origin, dZoom);
                },
                Qt::QueuedConnection);
    };

    // Sheets are drawn in viewport pixels (the device's clips are in them); hit tests use logical units.
    // The windows' screen rectangles change only with the sheets, the zoom and the size
    // (UpdateScrollSizes), not with a paint.
    CPainterViewDevice device(&painter, viewport()->rect());
    m_nSheetsDrawn = 0;
    if (!m_listPrintPage.empty())
    {
        // Only the sheets that reach into the clip: the rest would draw nothing.
        const QRect rcClip = device.GetClipBox().translated(origin);
        const int nGrow = static_cast<int>(p * 2) + 1;
        const auto [nFirst, nLast] =
            SheetsReaching(p, m_totalSize.width(), rcClip.top() - nGrow, rcClip.bottom() + nGrow,
                           CPrintPage::kShadowPixels + nGrow);
        const std::vector<QPoint>& corners = SheetCornersAt(p, m_totalSize.width());
        auto page = std::next(m_listPrintPage.begin(), static_cast<std::ptrdiff_t>(nFirst));
        for (std::size_t n = nFirst; n < nLast; ++n, ++page)
        {
            const QPoint at = corners[n] - origin;
            (*page)->DrawOnScreen(p, &device, at.x(), at.y(), nColorMode, m_bFramesOnly, &context);
            if (m_bShowBriefInfo)
                (*page)->DrawCaptions(p, &device, at.x(), at.y());
            ++m_nSheetsDrawn;
        }
    }
    else
    {
        int nWidth = 0, nLength = 0;
        EmptyPaperSize(nWidth, nLength);
        CPrintPage empty;
        empty.m_dWidth = nWidth;
        empty.m_dLength = nLength;
        const QPoint at =
            QPoint(static_cast<int>((m_totalSize.width() - nWidth * p) * 0.5), static_cast<int>(p * 20)) -
            origin;
        empty.DrawOnScreen(p, &device, at.x(), at.y(), nColorMode, m_bFramesOnly, &context);
    }
    report.Flush();
}

void CSheafrunView::paintEvent(QPaintEvent*)
{
    ++m_nRepaints;
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect().adjusted(-1, -1, 1, 1), kGround);
    if (!m_pDocument)
        return;
    // While the background works on what the sheets show, they are not drawn. A paint neither waits nor
    // says so: it comes too often for either. The work's last paint may come before it is idle, and
    // nothing else asks for another: the view looks again itself. Files being read only add to the task:
    // the sheets arranged so far are drawn meanwhile.
    if (!Host().IsViewFree())
    {
        if (!m_pIdleRepaint->isActive())
            m_pIdleRepaint->start();
        return;
    }
    const QPoint origin = ToLogical(QPoint(0, 0));
    DrawSheets(painter, origin);
    painter.translate(-origin);

    // Grips of the selection, then the overlays: the hot window and the rubber band. A grip reaches at most
    // 255 pixels beyond its window.
    CPainterViewDevice device(&painter, QRect(QPoint(0, 0), m_totalSize));
    const QRect rcShown = viewport()->rect().translated(origin).adjusted(-256, -256, 256, 256);
    for (const CInforDbObjectID& id : m_listSelected)
    {
        QvSmartPtr<CDrawingWindow> window = OpenWindow(id);
        if (window && window->GetLogRectOnScreen().adjusted(0, 0, 1, 1).intersects(rcShown))
            window->DrawGrip(&device, 1);
    }
    if (QvSmartPtr<CDrawingWindow> hot = OpenWindow(m_hotWindow))
    {
        const QRect& rc = hot->GetLogRectOnScreen();
        QPen pen(QColor(255, 0, 0));
        pen.setDashPattern({1.0, 1.0});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rc.adjusted(-1, -1, 0, 0));
        painter.drawRect(rc.adjusted(1, 1, -2, -2));
    }
    if (m_bBandShown)
    {
        QPen pen(m_ptBandEnd.x() < m_ptBandStart.x() ? QColor(Qt::black) : QColor(Qt::white));
        if (m_ptBandEnd.x() < m_ptBandStart.x())
            pen.setDashPattern({1.0, 1.0});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygon({m_ptBandStart, QPoint(m_ptBandEnd.x(), m_ptBandStart.y()), m_ptBandEnd,
                                       QPoint(m_ptBandStart.x(), m_ptBandEnd.y()), m_ptBandStart}));
    }
}

void CSheafrunView::OnPictureArrived(const QRect& rcDevice, const QPoint& originThen, double dZoomThen)
{
    // Where the page is now: moved with the scroll since, anywhere after a zoom.
    if (dZoomThen == m_dZoom)
        viewport()->update(rcDevice.translated(originThen - ToLogical(QPoint(0, 0))));
    else
        viewport()->update();
}

void CSheafrunView::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (pEvent->buttons() & Qt::MiddleButton)
    {
        QAbstractScrollArea::mouseMoveEvent(pEvent);
        return;
    }
    OnMouseMove(ToLogical(pEvent->position().toPoint()), (pEvent->buttons() & Qt::LeftButton) != 0);
}

void CSheafrunView::mousePressEvent(QMouseEvent* pEvent)
{
    setFocus(Qt::MouseFocusReason);
    if (pEvent->button() == Qt::LeftButton)
        OnLButtonDown(ToLogical(pEvent->position().toPoint()));
}

void CSheafrunView::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
        return;
    OnLButtonUp(ToLogical(pEvent->position().toPoint()), Keys(pEvent->modifiers()));
    Q_EMIT SelectionChanged();
}

void CSheafrunView::wheelEvent(QWheelEvent* pEvent)
{
    if (pEvent->modifiers() & Qt::ControlModifier)
    {
        // Ctrl with the wheel zooms, a notch (of 120) a step of the zoom box, as the box shows it.
        pEvent->accept();
        m_nWheelZoom += pEvent->angleDelta().y();
        const int nNotches = m_nWheelZoom / 120;
        m_nWheelZoom -= nNotches * 120;
        if (nNotches == 0 || !MayMove())
            return;
        OnMouseWheel();
        const double dZoom = SheafrunZoom::StepZoom(m_dZoom, nNotches);
        if (std::fabs(dZoom - m_dZoom) > 1e-10)
        {
            SetZoom(dZoom);
            if (m_fnShowZoom)
                m_fnShowZoom(SheafrunZoom::ZoomText(m_dZoom));
        }
        return;
    }
    OnMouseWheel();
    if (!MayMove())
        return;
    QAbstractScrollArea::wheelEvent(pEvent);
}

void CSheafrunView::keyPressEvent(QKeyEvent* pEvent)
{
    if (OnKey(pEvent->key(), Keys(pEvent->modifiers())))
    {
        Q_EMIT SelectionChanged();
        return;
    }
    QAbstractScrollArea::keyPressEvent(pEvent);
}

QMenu* CSheafrunView::CreateContextMenu()
{
    auto* pMenu = new QMenu(QStringLiteral("编辑"), this);
    if (m_listSelected.empty())
    {
        pMenu->setObjectName(QStringLiteral("Menu1340"));
        AddCommand(pMenu, 1002, LoadResString(IDS_MENU_ADD_INVOICES));
        AddCommand(pMenu, 33121, LoadResString(IDS_MENU_BROWSE));
        AddCommand(pMenu, 418, LoadResString(IDS_MENU_SELECT_ALL));
        AddCommand(pMenu, 33122, LoadResString(IDS_MENU_RESTORE_ORIGINAL));
        AddCommand(pMenu, 33081, LoadResString(IDS_MENU_PRINT_SETUP_SHORT));
    }
    else
    {
        pMenu->setObjectName(QStringLiteral("Menu1341"));
        AddCommand(pMenu, 1002, LoadResString(IDS_MENU_ADD_INVOICE));
        AddCommand(pMenu, 349, LoadResString(IDS_MENU_REMOVE_INVOICES));
        AddCommand(pMenu, 33112, LoadResString(IDS_MENU_OPEN_IN_CAD));
        AddCommand(pMenu, 33121, LoadResString(IDS_MENU_BROWSE));
        AddCommand(pMenu, 418, LoadResString(IDS_MENU_SELECT_ALL));
        AddCommand(pMenu, 33136, LoadResString(IDS_MENU_DESELECT));
        AddCommand(pMenu, 1326, LoadResString(IDS_MENU_DO_NOT_PRINT_PLAIN));
        AddCommand(pMenu, 33135, LoadResString(IDS_MENU_SET_COPIES));
        AddCommand(pMenu, 33122, LoadResString(IDS_MENU_RESTORE_ORIGINAL));
        AddCommand(pMenu, 33081, LoadResString(IDS_MENU_PRINT_SETUP_SHORT));
    }
    connect(pMenu, &QMenu::triggered, this, [this](QAction* pAction) { OnCommand(pAction->data().toInt()); });
    return pMenu;
}

void CSheafrunView::contextMenuEvent(QContextMenuEvent* pEvent)
{
    QMenu* pMenu = CreateContextMenu();
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->popup(pEvent->globalPos());
}

bool CSheafrunView::IsViewCommand(int nId) const
{
    static constexpr int kIds[] = {57607, 57609, 33136, 418,   33122, 1326,  33121, 33135, 349,   32966,
                                   33112, 33079, 33052, 32946, 32947, 32948, 32937, 32940, 32941, 356,
                                   358,   32959, 359,   355,   41930, 41931, 41932, 41933};
    return std::find(std::begin(kIds), std::end(kIds), nId) != std::end(kIds);
}

bool CSheafrunView::OnViewCommand(int nId)
{
    // A pass prints the sheets as they stand: while output runs they are neither printed again nor
    // changed. Captions only change what the screen shows.
    if (CExportSession::GetRunCount() > 0 && IsViewCommand(nId) && nId != 33052)
    {
        Host().OutputMessage(CExportSession::BusyText(), -1);
        return true;
    }
    if (nId == 57609)
    {
        OnFilePrintPreview();
        return true;
    }
    if (nId == 57607)
    {
        StartPrint();
        return true;
    }
    if (!IsViewCommand(nId) || !CSheafrunViewCore::OnCommand(nId))
        return false;
    Q_EMIT SelectionChanged();
    return true;
}

bool CSheafrunView::OnCommand(int nId)
{
    if (OnViewCommand(nId))
        return true;
    // The task document's and the main frame's commands (add invoices, print settings).
    if (m_fnForwardCommand)
    {
        m_fnForwardCommand(nId);
        return true;
    }
    return false;
}

void CSheafrunView::OnActivateView(bool bActivate)
{
    if (bActivate && m_fnShowZoom)
        m_fnShowZoom(SheafrunZoom::ZoomText(m_dZoom));
    if (m_pActivationReceiver)
    {
        CAppMessageEvent message(UM_VIEW_ACTIVATED, bActivate ? 1 : 0, static_cast<CSheafrunViewLink*>(this));
        QCoreApplication::sendEvent(m_pActivationReceiver, &message);
    }
    else
        CAppMessenger::Send(UM_VIEW_ACTIVATED, bActivate ? 1 : 0, static_cast<CSheafrunViewLink*>(this));
}

bool CSheafrunView::ActivateBrowserTab()
{
    if (m_fnActivateBrowser)
        return m_fnActivateBrowser();
    // The browser is the second tab of the tab view that holds this view.
    for (QWidget* pParent = parentWidget(); pParent; pParent = pParent->parentWidget())
    {
        auto* pTabs = qobject_cast<QTabWidget*>(pParent);
        if (pTabs && pTabs->count() > 1 && qobject_cast<CBrowserView*>(pTabs->widget(1)))
        {
            pTabs->setCurrentIndex(1);
            return true;
        }
    }
    return false;
}

bool CSheafrunView::ShowInBrowserTab(CDrawingWindow* pWindow)
{
    if (m_fnActivateBrowser || !pWindow)
        return CSheafrunViewCore::ShowInBrowserTab(pWindow);
    return CBrowserView::ShowInTaskBrowser(this, pWindow) != nullptr;
}

bool CSheafrunView::AskCopyCount(int nCurrent, int& nCount)
{
    CDrawingPrintCopyNumDlg dialog(this);
    dialog.m_nCopyNum = nCurrent < 0 ? 1 : nCurrent;
    dialog.m_bMixed = nCurrent < 0 ? 1 : 0;
    const int nResult = m_fnRunCopyNumDlg ? m_fnRunCopyNumDlg(dialog) : dialog.exec();
    if (nResult != QDialog::Accepted)
        return false;
    nCount = dialog.m_nCopyNum;
    return true;
}

bool CSheafrunView::AskRemove()
{
    CRemoveFileDlg dialog(this);
    return (m_fnRunRemoveFileDlg ? m_fnRunRemoveFileDlg(dialog) : dialog.exec()) == QDialog::Accepted;
}

bool CSheafrunView::AskOutputTypes(int& nKinds)
{
    // The frame asks with the output-type choice dialog; a view without a frame has nobody to ask.
    return m_fnAskOutputTypes && m_fnAskOutputTypes(nKinds);
}

void CSheafrunView::ShowNotice(const QString& strText)
{
    QMessageBox::information(this, LoadResString(IDS_TIP), strText);
}

bool CSheafrunView::AskOpenWithoutCad()
{
    // The task tree's notice: its "不再显示对话框" silences it here as well.
    CCadOpenDlg dialog(this);
    dialog.m_bOpenInCad = 0;
    return dialog.exec() == QDialog::Accepted && dialog.m_bOpenInCad;
}

int CSheafrunView::ShowCadDialogPreference()
{
    return ReadShowCadDlg();
}

DwPreviewView* CSheafrunView::CreatePrintPreview()
{
    if (!m_pDocument)
        return nullptr;
    if (!m_pAppPrinter)
        m_pAppPrinter = &TheAppPrinter();
    CPreviewPaper paper;
    // A PDF task is laid on the program's own PDF paper, each sheet at its own size: it needs no printer,
    // and a machine without any still previews it. The preview asks the spooler itself for a PDF queue of
    // another name.
    const bool bPdfTask = m_pDocument->Project().TaskType == QvOutputKind::Pdf;
    if (!bPdfTask && PreviewPaper(paper))
    {
        for (const QString& strPrinter : paper.m_printers)
        {
            if (m_pAppPrinter->SelectPrinterByName(strPrinter))
                break;
        }
        if (!m_pAppPrinter->SetDefaultPrinterPaper(paper.m_nLength, paper.m_nWidth, paper.m_nPaperSize,
                                                   paper.m_nOrientation, paper.m_nQuality))
        {
            // Without the task's printer there is no paper to lay the sheets on: said, not a silent button.
            ShowNotice(LoadResString(242));
            return nullptr;
        }
    }
    m_nCurrentPrintTask = -1;
    m_pListener->EnableTaskPanes(false);
    // Each sheet is laid on the paper of its own print job, its printer set up as printing will do it.
    auto* pPreview =
        new DwPreviewView(m_listPrintPage, m_pDocument->Project(), *m_pAppPrinter, &Host(), this);
    pPreview->setAttribute(Qt::WA_DeleteOnClose);
    pPreview->SetPrintCommand([this] { OnCommand(57607); });
    connect(pPreview, &QDialog::finished, this, &CSheafrunView::OnEndPrintPreview);
    m_pPreview = pPreview;
    return pPreview;
}

bool CSheafrunView::OnFilePrintPreview()
{
    // The preview shows what a print would: sorted by, summed from and without the duplicates of the
    // identities still being read, so it opens once they are in.
    auto pShown = std::make_shared<bool>(true);
    m_pExportLink->AfterInvoiceIdentities(
        [this, pShown]
        {
            DwPreviewView* pPreview = CreatePrintPreview();
            *pShown = pPreview != nullptr;
            if (pPreview)
                pPreview->exec();
        });
    return *pShown;
}

void CSheafrunView::OnEndPrintPreview()
{
    m_pListener->EnableTaskPanes(true);
    Arrange(nullptr);
}
