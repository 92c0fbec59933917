#pragma once

#include "corvane/panes/tasktree/TaskTreeHost.h"

#include <QObject>

class CInforProperViewBar;
class CInforTable;
class CInforTableViewBar;
class CMainFrame;

// The main frame's answers to the task tree: the active task document and view, the busy guard and the
// routing of forwarded commands. A child of the frame; user-interface thread.
class CTaskTreeFrameHost : public QObject, public CTaskTreeHost
{
    Q_OBJECT
public:
    explicit CTaskTreeFrameHost(CMainFrame* pFrame);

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

private:
    CInforProperViewBar* PropertyPane() const;
    CInforTableViewBar* TablePane() const;
    // The tables of the task's active list tables, in the configuration's order, from a source.
    template <class Source> QList<CInforTable*> ListTables(CPressyardDoc* pDocument, Source* pSource);

    CMainFrame* m_pFrame;
};
