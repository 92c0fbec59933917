#pragma once

#include "corvane/panes/tasktree/TaskTreeHost.h"

#include <QObject>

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

private:
    CMainFrame* m_pFrame;
};
