#pragma once

#include "corvane/printing/SheafrunViewCore.h"
#include "corvane/shell/TaskTreeLink.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPointer>

#include <functional>
#include <memory>

class CAppPrinter;
class CDrawingPrintCopyNumDlg;
class CExportProgressTarget;
class CRemoveFileDlg;
class CSheafrunExportLink;
class QMenu;
class QTimer;
class DwPreviewView;

// The private messages of the batch print view, as event types with their message numbers.
enum SheafrunViewMessage : int
{
    UM_EXPORT_STEP_DONE = 0x9FC7,
    UM_EXPORT_START = 0x9FC8,
};

// A private message of the view: its number is the event's type, with the two message parameters.
class CSheafrunViewEvent : public QEvent
{
public:
    CSheafrunViewEvent(int nMessage, intptr_t wParam, intptr_t lParam)
        : QEvent(static_cast<QEvent::Type>(nMessage)), m_wParam(wParam), m_lParam(lParam)
    {
    }
    intptr_t m_wParam;
    intptr_t m_lParam;
};

// The batch print view: the task's sheets stacked on a grey ground at the view's zoom, the hot window and
// the rubber band drawn as overlays, mouse, keys, wheel and context menus handed to the view's core, and the
// dialogs the editing commands ask. Owned by the task's tab view; user-interface thread.
class CSheafrunView : public QAbstractScrollArea, public CSheafrunViewCore, public CSheafrunTreeServices
{
    Q_OBJECT
public:
    explicit CSheafrunView(CPressyardDoc* pDocument = nullptr, QWidget* pParent = nullptr);
    ~CSheafrunView() override;

    // The zoom of a new view and its scroll sizes.
    void OnInitialUpdate();
    void SetZoom(double dZoom) override;
    void UpdateScrollSizes();
    QSize TotalSize() const { return m_totalSize; }
    QPoint ScrollPosition() const;
    // The logical point at the viewport's top-left corner (content smaller than the view stands centred).
    QPoint ContentOffset() const { return ToLogical(QPoint(0, 0)); }
    void ScrollToPosition(const QPoint& ptLogical) override;
    // CSheafrunTreeServices: what the task tree asks of the view.
    void GetSheetPages(std::vector<SheetPageEntry>& out) override;
    void ClearSelection(int bRedraw) override { CSheafrunViewCore::ClearSelection(bRedraw); }
    int RemoveDrawingWindows(const std::list<CInforDbObjectID>& windows, int bRemoveFromTask,
                             CKestrinContex* pContext) override
    {
        return CSheafrunViewCore::RemoveDrawingWindows(windows, bRemoveFromTask, pContext);
    }
    // Pixels per millimetre at the current zoom.
    double PixelsPerMillimetre() const;
    // Scrolls by the offset; false when nothing moved or the view may not move now (MayMove).
    bool OnScrollBy(int dx, int dy);
    // Whether the view may scroll and zoom now: while files are read, yes; while other background work
    // runs, only once it ends within the busy guard's time.
    bool MayMove();

    // The zoom box this view reports to and reads from (the main frame's, command 353).
    void SetZoomBox(std::function<void(const QString&)> fnShow) { m_fnShowZoom = std::move(fnShow); }
    // Tells the zoom box and the main frame that this view became (or stopped being) the active one.
    void OnActivateView(bool bActivate);
    // The receiver of UM_VIEW_ACTIVATED (as an application message); the main window when null.
    void SetActivationReceiver(QObject* pReceiver) { m_pActivationReceiver = pReceiver; }
    // Command handling as the menus do it, with the context menus' commands; commands that are not the
    // view's own go on to m_fnForwardCommand.
    bool OnCommand(int nId);
    // The view's own commands only: false for any other.
    bool OnViewCommand(int nId);
    bool IsViewCommand(int nId) const;
    QMenu* CreateContextMenu();

    // Print preview (command 57609): the application's printer and paper set from the sheets, then the
    // preview of every sheet, once the identities still being read are in. False when the paper could not
    // be set up.
    bool OnFilePrintPreview();
    // The preview window, ready to run; null when the paper could not be set up.
    DwPreviewView* CreatePrintPreview();
    void OnEndPrintPreview();
    // The printer the preview sets up; the application's printer when none is given.
    void SetAppPrinter(CAppPrinter* pPrinter) { m_pAppPrinter = pPrinter; }

    // Hooks that tests and the frame fill. The copy-count and removal dialogs are made and preset by the
    // view; a hook runs them instead of their own modal loop and answers their result.
    std::function<int(CDrawingPrintCopyNumDlg&)> m_fnRunCopyNumDlg;
    std::function<int(CRemoveFileDlg&)> m_fnRunRemoveFileDlg;
    std::function<bool(int&)> m_fnAskOutputTypes;
    std::function<bool()> m_fnActivateBrowser;
    std::function<void(int)> m_fnForwardCommand;
    // Replaces the export run that UM_EXPORT_START starts with the view's queue of output kinds.
    std::function<void()> m_fnExportStart;
    // The print command: the task's output as its settings say, through the export run.
    void StartPrint();
    CSheafrunExportLink& ExportLink() { return *m_pExportLink; }
    // The export progress dialog the output reports to; none leaves output without a dialog.
    void SetExportProgressTarget(std::unique_ptr<CExportProgressTarget> pTarget);
    CExportProgressTarget* ExportProgressTarget() const { return m_pExportProgress.get(); }
    // The export progress operations: each does nothing unless the dialog is wanted and present.
    void HideExportProgress();
    void SetExportProgressText(const QString& strLine1, const QString& strLine2);
    void SetExportProgressRange(int nCount);
    bool IsExportProgressPresent();

    void Invalidate() override;
    void PostExportStart() override;
    void PostReArrange() override;

    int RepaintCount() const { return m_nRepaints; }
    // How many sheets the last paint drew: those that reach into the view.
    int SheetsDrawnByLastPaint() const { return m_nSheetsDrawn; }
    // A page's picture asked for by a paint at a scroll origin and zoom is there: that part is painted
    // again where the page stands now.
    void OnPictureArrived(const QRect& rcDevice, const QPoint& originThen, double dZoomThen);

Q_SIGNALS:
    // The selection changed through the user (mouse, keys, commands).
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    bool event(QEvent* pEvent) override;
    // The scroll bars take no click, drag, wheel or key while background loading is busy.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

    // CSheafrunViewCore hooks.
    void RedrawSelection() override;
    void RedrawWindowRect(const QRect& rc) override;
    bool AskCopyCount(int nCurrent, int& nCount) override;
    bool AskRemove() override;
    bool AskOutputTypes(int& nKinds) override;
    void ShowNotice(const QString& strText) override;
    bool AskOpenWithoutCad() override;
    int ShowCadDialogPreference() override;
    bool ActivateBrowserTab() override;
    bool ShowInBrowserTab(CDrawingWindow* pWindow) override;
    void OnArranged() override;

private:
    QPoint ToLogical(const QPoint& ptViewport) const;
    static int Keys(Qt::KeyboardModifiers modifiers);
    void DrawSheets(QPainter& painter, const QPoint& origin);

    CAppPrinter* m_pAppPrinter = nullptr;
    QPointer<DwPreviewView> m_pPreview;
    QSize m_totalSize;
    std::function<void(const QString&)> m_fnShowZoom;
    QObject* m_pActivationReceiver = nullptr;
    int m_nRepaints = 0;
    int m_nSheetsDrawn = 0;
    // Reaches the view from the pictures' thread while the view lives; read and cleared on this thread.
    struct PictureRelay
    {
        CSheafrunView* m_pView = nullptr;
    };
    std::shared_ptr<PictureRelay> m_pPictureRelay;
    // What the wheel turned with Ctrl held, short of a notch.
    int m_nWheelZoom = 0;
    bool m_bInitialised = false;
    // Runs while a paint found the background busy, until the view may draw its sheets.
    QTimer* m_pIdleRepaint = nullptr;
    std::unique_ptr<CSheafrunExportLink> m_pExportLink;
    std::unique_ptr<CExportProgressTarget> m_pExportProgress;
};
