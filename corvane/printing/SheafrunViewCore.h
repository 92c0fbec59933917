#pragma once

#include "corvane/printing/PrintPage.h"
#include "corvane/printing/SheafrunArrange.h"
#include "corvane/shell/DrawingPropertyTarget.h"
#include "corvane/shell/PressyardDoc.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CAppPrinter;
class CDrawingDoc;
class CDrawingWindow;
class CInforObject;
class CPrintSettingConfig;
class CViewPort;

// The zoom rules of the batch print view, apart from any window.
namespace SheafrunZoom
{
// The zoom a view opens at for a paper of this width in tenths of a millimetre.
double InitialZoom(int nPaperWidthTenths);
// The zoom box's text for a zoom: the percentage truncated, "%u%%".
QString ZoomText(double dZoom);
// The zoom a box text asks for: trailing "%" cut, the rest read as a percentage; an empty text reads as
// "5%". False when the rest is no positive number.
bool ParseZoomText(const QString& strText, double& dZoom);
// The zoom after turning the wheel with Ctrl held by nNotches (positive: larger), from step to step of the
// zoom box (10 % to 100 %); past the last step in a direction the zoom stays.
double StepZoom(double dZoom, int nNotches);
// A scroll position scaled by a zoom factor and kept inside 0 .. nLimit.
int ScaledScrollPosition(int nPosition, double dFactor, int nLimit);
// The scroll position that shows a logical position: position / total × (max − min), truncated and
// limited to min .. max.
int ScrollPositionFor(int nLogical, int nTotal, int nMin, int nMax);
// The top-left corners of sheets stacked in list order at p pixels per millimetre: 20 mm above the first
// and between sheets, each centred across a total width in pixels.
std::vector<QPoint> SheetCorners(const CPrintPageList& pages, double p, int nTotalWidth);
// The scroll extent of the sheets in millimetres: the widest sheet across, 20 mm above and below each.
void SheetExtent(const CPrintPageList& pages, double& dWidth, double& dHeight);
} // namespace SheafrunZoom

// What the batch print view tells the task tree and the panes, which follow its selection. The defaults
// do nothing, so a view works without them; a listener never calls back into the view from these.
class CSheafrunViewListener
{
public:
    virtual ~CSheafrunViewListener() = default;
    // The tree's check mark of one window.
    virtual void SetWindowCheck(int /*bCheck*/, CDrawingWindow* /*pWindow*/) {}
    // Applies a check state from the tree's root when its list mode matches the mask (0x1 the modes 1321
    // and 1323, 0x20 1324, 0x400 33093).
    virtual void CheckAll(int /*bCheck*/, int /*nModeMask*/) {}
    // Checks the tree's root and everything below it, in the list modes 1321 and 1323.
    virtual void CheckRoot() {}
    // The tree switches printing off (or on) for its checked windows: false when there is no tree.
    virtual bool EnablePrintOfCheckedWindows(int /*bEnable*/) { return false; }
    // A plain click's window for the node-property and information-table panes.
    virtual void ShowWindowDetails(CDrawingWindow* /*pWindow*/) {}
    // The panes' window details are cleared.
    virtual void ClearWindowDetails() {}
    // The task tree and the drawing properties pane are disabled while the print preview runs.
    virtual void EnableTaskPanes(bool /*bEnable*/) {}
    // Shows a window in the task's browser tab: false when the task has no browser.
    virtual bool ShowInBrowser(CDrawingWindow* /*pWindow*/) { return false; }
};

// The printer and paper the print preview sets up from the first sheet: printer names in the order they are
// tried, lengths in tenths of a millimetre, the paper code and the orientation (1 portrait, 2 landscape).
struct CPreviewPaper
{
    QStringList m_printers;
    int m_nLength = 0;
    int m_nWidth = 0;
    int m_nPaperSize = 256;
    int m_nOrientation = 1;
    int m_nQuality = 0;
};

// The batch print view of a task without its window: the arranged drawing windows (the view's own copies
// in the task's project), the selection with the hot window and the rubber band, the zoom, the selection
// services that the task document, the task tree and the property pane use, and the editing commands.
// The window class derives from it and answers the user-interface hooks; tests answer them with prepared
// values. User-interface thread only.
class CSheafrunViewCore : public CSheafrunViewLink, public CDrawingPropertyTarget
{
public:
    enum
    {
        eKeyShift = 0x1,
        eKeyCtrl = 0x2,
    };

    explicit CSheafrunViewCore(CPressyardDoc* pDocument = nullptr);
    ~CSheafrunViewCore() override;
    CSheafrunViewCore(const CSheafrunViewCore&) = delete;
    CSheafrunViewCore& operator=(const CSheafrunViewCore&) = delete;

    // Attaches to a task document (which then reaches the view through its link); null detaches.
    void AttachDocument(CPressyardDoc* pDocument);
    CPressyardDoc* GetDocument() const { return m_pDocument; }
    void SetListener(CSheafrunViewListener* pListener)
    {
        m_pListener = pListener ? pListener : &s_nullListener;
    }

    // CSheafrunViewLink
    std::list<CInforDbObjectID>& ArrangedWindows() override { return m_listDrawingWindow; }
    int AddDrawingWindow(CDrawingWindow* pSource, int bArrange, CKestrinContex* pContext) override;
    int RemoveWindowsOfDocument(CDrawingDoc* pDocument) override;
    int RemoveWindowsOfViewPort(CDrawingWindow* pWindow, int bRearrange) override;
    void Arrange(CReport* pReport) override;
    // The arrangement's answer: 1 when every window found a paper.
    int ArrangeSheets(CReport* pReport);
    // Whether the sheets as last arranged were asked for the stack order and could not keep it.
    bool StackOrderDropped() const { return m_bStackOrderDropped; }
    // Begins an arrangement that is done a slice at a time (ArrangeSlice), so that a long task's windows
    // are arranged over many turns of the event loop; the sheets shown stay as they are until it ends.
    void BeginArrangeInSlices();
    // Works on the arrangement begun for about nMilliseconds: true when it is done (or was overtaken by
    // another arrangement), its sheets then shown and its records added to the report. An arrangement
    // whose windows or settings changed between slices begins again on the task as it is.
    bool ArrangeSlice(int nMilliseconds, CReport* pReport);
    bool IsArrangingInSlices() const { return m_pSlices != nullptr; }
    const CPrintPageList& Sheets() const { return m_listPrintPage; }
    // The windows' screen rectangles from the sheets as they are drawn (same corners, zoom p).
    void UpdateSheetScreenRects(double p, int nTotalWidth);
    // The sheets' corners at zoom p as SheafrunZoom::SheetCorners gives them, kept until the sheets, the
    // zoom or the width change.
    const std::vector<QPoint>& SheetCornersAt(double p, int nTotalWidth);
    // The range [first, last) of sheets that may reach into the rows nTop to nBottom (inclusive) of the
    // logical plane, sheets standing nReach pixels further down than their paper (a shadow, a grown clip)
    // counted; found in the kept corners without a walk over the sheets.
    std::pair<std::size_t, std::size_t> SheetsReaching(double p, int nTotalWidth, int nTop, int nBottom,
                                                       int nReach);
    // The empty paper an empty view shows: width and length in whole millimetres.
    void EmptyPaperSize(int& nWidth, int& nLength);
    int FindDrawingWindow(CDrawingWindow* pWindow) override;
    int IsViewPortInView(CDrawingWindow* pWindow) override;
    void CollectWindowsOfViewPort(CDrawingWindow* pWindow, std::list<CInforDbObjectID>& out) override;
    int IsWindowSelected(CInforObject* pWindow) override;
    void SelectDrawingWindow(CDrawingWindow* pWindow, int bClearFirst, int bRedraw) override;
    void DeselectDrawingWindow(CDrawingWindow* pWindow, int bRedraw) override;
    std::list<CInforDbObjectID> Selection() override { return m_listSelected; }
    void Invalidate() override {}
    void QueueOutputKind(int nKind) override;
    void PostExportStart() override {}
    void PostReArrange() override { Arrange(nullptr); }

    // Selection services.
    int IsViewPortInView(const CViewPort* pViewPort);
    int GetDocumentSelectionState(CDrawingDoc* pDocument);
    int CountWindowsOfViewPort(CDrawingWindow* pWindow);
    // The first printable arranged window whose screen rectangle holds the logical point.
    CInforDbObjectID HitTest(const QPoint& ptLogical);
    void AddToSelection(CDrawingWindow* pWindow, int bDrawGrip);
    void RemoveFromSelection(CDrawingWindow* pWindow, int bDrawGrip);
    void SelectAll();
    void ClearSelection(int bRedraw);
    int SelectInRectangle(const QPoint& ptStart, const QPoint& ptEnd, int bSelect);
    void ShowSelectionProperties();
    // What the selected windows share (flags 0 and nothing filled without a selection).
    DrawingPropertySummary SelectionSummary();
    // CDrawingPropertyTarget: an edit of the drawing property grid.
    void ApplyDrawingProperties(const DrawingPropertySummary& edit) override;
    bool SetDrawingProportion(double dPaper, double dDrawing);
    bool SetOutputSheetSize(double a, double b);
    bool SetOutputScale(double v);

    // Mouse and keys, in logical units (content coordinates).
    void OnMouseMove(const QPoint& ptLogical, bool bLeftDown);
    void OnLButtonDown(const QPoint& ptLogical);
    void OnLButtonUp(const QPoint& ptLogical, int nKeys);
    void OnMouseWheel();
    // True when the key was one of the view's (Esc, Delete, Ctrl+A).
    bool OnKey(int nQtKey, int nKeys);
    // Clears the hot window, as a wheel turn or a redraw does.
    void ClearHotWindow();

    // Editing commands and removal services.
    bool OnCommand(int nId);
    void OnRestoreOriginalSize();
    void OnDisablePrint();
    void OnBrowse();
    void OnSetPrintCopies();
    void OnRemoveDrawings();
    void OnSplitOutput();
    void OnOpenInCadProgram();
    void SetPrintMode(int nCommand);
    int RemoveDrawingWindows(const std::list<CInforDbObjectID>& ids, int bRemoveFromTask,
                             CKestrinContex* pContext);
    int RemoveArrangedWindows(std::list<CInforDbObjectID> ids, int bRearrange);

    // Print preview: the printer and paper from the first sheet; false without sheets (the application's
    // printer stays as it is).
    bool PreviewPaper(CPreviewPaper& paper);
    int CurrentPrintTask() const { return m_nCurrentPrintTask; }

    // Zoom.
    double GetZoom() const { return m_dZoom; }
    // The zoom of a freshly opened view, from the task's paper.
    void InitialUpdateZoom();
    virtual void SetZoom(double dZoom) { m_dZoom = dZoom; }
    // A choice of the zoom box: false when the text asks for nothing new.
    bool OnZoomText(const QString& strText);
    int ShowBriefInfo() const { return m_bShowBriefInfo; }
    void ToggleBriefInfo();

    const std::list<CInforDbObjectID>& SelectedWindows() const { return m_listSelected; }
    CInforDbObjectID HotWindow() const { return m_hotWindow; }
    const QPoint& BandStart() const { return m_ptBandStart; }
    const QPoint& BandEnd() const { return m_ptBandEnd; }
    int IsBandShown() const { return m_bBandShown; }
    int IsUserSelection() const { return m_bUserSelection; }
    // The output kinds the export run will take, in their order.
    const std::list<int>& ExportQueue() const { return m_exportQueue; }
    // The queued kinds, handed to the export run that starts now.
    std::list<int> TakeExportQueue() { return std::exchange(m_exportQueue, {}); }
    static void ResetRemoveChoices();
    // The most copies of a page the copy-count command makes, the copy-count dialog's spin range.
    static constexpr int kMaxCopies = 1000;

    // The command line of the registered CAD program: program and arguments, split once. Empty when none
    // is registered.
    static QStringList SplitCommandLine(const QString& strCommand);

protected:
    // The user-interface hooks. The defaults decline every question and draw nothing.
    virtual void RedrawSelection() {}
    virtual void RedrawWindowRect(const QRect&) {}
    // The copy-count dialog: nCurrent is -1 when several windows are selected. False on cancel.
    virtual bool AskCopyCount(int /*nCurrent*/, int& /*nCount*/) { return false; }
    // The removal question, which keeps its answers in CRemoveAnswers: false for "否".
    virtual bool AskRemove() { return false; }
    // The output-type dialog: bits 1 PDF, 2 PLT, 4 DWG; false on cancel.
    virtual bool AskOutputTypes(int& /*nKinds*/) { return false; }
    virtual void ShowNotice(const QString& /*strText*/) {}
    // The notice that the CAD program is missing: true when the user chose to open the files anyway.
    virtual bool AskOpenWithoutCad() { return false; }
    // Starts a program with its arguments (no shell); false when it could not be started.
    virtual bool StartProgram(const QString& strProgram, const QStringList& arguments);
    // Opens a file with the desktop's handler for its type.
    virtual bool OpenWithAssociatedProgram(const QString& strPath);
    // Shows the task's browser tab, and in it the window when one is given; false when there is none.
    virtual bool ShowInBrowserTab(CDrawingWindow* pWindow);
    virtual bool ActivateBrowserTab() { return false; }
    // The registered CAD program's command line ("" when none); the application profile's "ShowCadDlg".
    virtual QString CadCommandLine();
    virtual int ShowCadDialogPreference();
    // Repaints after a re-arrangement: sizes and everything drawn.
    virtual void OnArranged() {}

    // Opens a window of the project by id; null when it does not open (a foreign class throws).
    static QvSmartPtr<CDrawingWindow> OpenWindow(const CInforDbObjectID& id, bool bWrite = false);
    // The task's print settings, for reading or writing; null without a document.
    QvSmartPtr<CPrintSettingConfig> PrintSettings(bool bWrite = false);
    CPressyardDocHost& Host();
    void RemoveFromProject(const CInforDbObjectID& id);
    void TreeSelectionChanged(CDrawingWindow* pWindow, int bSelected);

    CPressyardDoc* m_pDocument = nullptr;
    CSheafrunViewListener* m_pListener;
    double m_dZoom = 1.0;
    int m_bFramesOnly = 0;
    int m_bShowBriefInfo = 0;
    int m_nCurrentPrintTask = -1;
    // The hot window by id: a removed window can never leave a stale pointer behind.
    CInforDbObjectID m_hotWindow;
    QPoint m_ptBandStart;
    QPoint m_ptBandEnd;
    int m_bBandShown = 0;
    int m_bUserSelection = 0;
    std::list<CInforDbObjectID> m_listDrawingWindow;
    std::list<CInforDbObjectID> m_listSelected;
    int m_bPerWindowProgress = 1;
    std::list<int> m_exportQueue;
    CPrintPageList m_listPrintPage;

private:
    // The arrangement in slices, and what it was begun from: the arrangement count and the settings.
    std::unique_ptr<CSheafrunArrangeSlices> m_pSlices;
    unsigned m_nSlicesArrangement = 0;
    std::string m_strSlicesSettings;
    std::string ArrangeSettingsText();
    // Where the windows of the sheets shown lie, and where the slices put them: the sheets shown are
    // drawn from the first between slices, the slices go on from the second.
    struct WindowPlacement
    {
        CInforDbObjectID id;
        DwPoint position;
        double dAutoFit = 1.0;
        int bRotated = 0;
        int bArranged = 0;
        double dDeflate[4] = {0, 0, 0, 0};
    };
    std::vector<WindowPlacement> m_shownPlacements;
    std::vector<WindowPlacement> m_slicePlacements;
    void ReadPlacements(std::vector<WindowPlacement>& placements);
    static void WritePlacements(const std::vector<WindowPlacement>& placements);
    static CSheafrunViewListener s_nullListener;
    // The last arrangement was asked for the stack order and could not keep it.
    bool m_bStackOrderDropped = false;
    // What SheetCornersAt keeps: the arrangement, zoom and width they were found for, the corners, and for
    // each sheet the lowest paper edge of it and the sheets above it.
    unsigned m_nArrangement = 0;
    unsigned m_nCornersArrangement = ~0u;
    double m_dCornersZoom = 0;
    int m_nCornersWidth = 0;
    std::vector<QPoint> m_sheetCorners;
    std::vector<int> m_sheetLowestEdges;
};
