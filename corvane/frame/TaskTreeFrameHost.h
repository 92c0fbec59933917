#pragma once

#include "corvane/panes/tasktree/TaskTreeHost.h"
#include "corvane/shell/InforPanesLink.h"

#include <QObject>

class CInforProperViewBar;
class CInforTable;
class CInforTableViewBar;
class CMainFrame;

// The main frame's answers to the task tree: the active task document and view, the busy guard, the
// routing of forwarded commands, and the information panes and browser that a click fills (of the tree
// and of the batch print view). A child of the frame; user-interface thread.
class CTaskTreeFrameHost : public QObject, public CTaskTreeHost, public CInforPanesLink
{
    Q_OBJECT
public:
    explicit CTaskTreeFrameHost(CMainFrame* pFrame);
    ~CTaskTreeFrameHost() override;

    CPressyardDoc* ActiveDocument() override;
    int ActiveViewKind() override;
    bool EnsureBackgroundIdle() override;
    void ForwardCommand(int nId) override;
    void OutputMessage(const QString& strText, int nCode) override;
    void ShowReport(const CReport& report) override;
    void UpdateInforProperViewBar(CPressyardDoc* pDocument) override;
    void UpdateInforTableViewBar(CPressyardDoc* pDocument, int nType) override;
    void ShowWindowInformation(CPressyardDoc* pDocument, CDrawingWindow* pWindow) override;
    void ShowNodeInformation(CPressyardDoc* pDocument, CProductStructureNode* pNode,
                             CDrawingWindow* pDesign) override;
    void ClearInformation(CPressyardDoc* pDocument) override;
    void ShowInBrowser(CDrawingWindow* pWindow) override;

    // CInforPanesLink: a plain click in the batch print view.
    void ShowWindowDetails(CDrawingWindow* pWindow) override;
    void ClearWindowDetails() override;
    void EnableTaskPanes(bool bEnable) override;

private:
    // Whether the frame's dock pane is shown.
    bool IsPaneShown(int nId) const;
    // The window's general properties and the title block's values into the property pane.
    static void SetWindowProperties(CInforProperViewBar& pane, CPressyardDoc* pDocument,
                                    CDrawingWindow* pWindow);
    CInforProperViewBar* PropertyPane() const;
    CInforTableViewBar* TablePane() const;
    // The tables of the task's active list tables, in the configuration's order, from a source.
    template <class Source> QList<CInforTable*> ListTables(CPressyardDoc* pDocument, Source* pSource);

    CMainFrame* m_pFrame;
};
