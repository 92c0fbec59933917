#pragma once

#include "morrowfen/objectmodel/QvCodes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <list>

class CKestrinContex;
class QObject;
class CPressyardProject;

// What an export run needs of the batch print view that owns it.
class CReport;

class CExportSessionHost
{
public:
    virtual ~CExportSessionHost() = default;
    // The task's project; null when the view has none.
    virtual CPressyardProject* GetProject() = 0;
    // The view's arrangement without a report.
    virtual void Arrange() = 0;
    // One printing pass; it posts the step-done message to the view when it ends normally.
    virtual void OnFilePrint() = 0;
    // The abort procedure: non-zero to go on. It also dispatches posted messages.
    virtual int AbortProc() = 0;
    virtual void ClearUserAbort() = 0;
    // Opens a folder in the desktop's file manager.
    virtual void OpenFolder(const QString& strFolder) = 0;
    // One line in the output pane.
    virtual void OutputLine(const QString& /*strText*/) {}
    // What the print log said as the run let it go (rows another program logged meanwhile, rows waiting for
    // a server): the host gives each to its invoice where it keeps them.
    virtual void ShowLogRecords(const CReport& /*report*/) {}
};

// Opens a folder through the desktop's own opener (a file URL, never a command line). When nothing opens it
// (no opener, or the opener failed), fnWhyNot gets the line that tells the user so, later, on pContext's
// thread.
void OpenFolderOnDesktop(const QString& strFolder, QObject* pContext,
                         const std::function<void(const QString&)>& fnWhyNot);

// One export run of a batch print view: the queue of output kinds (1 PLT files, 3 PDF files, 4 printing
// as the settings say; 2, DWG files, is said to be unavailable and passed over), worked off one printing pass
// at a time through the view's start and step-done messages. The run keeps the print log open through the
// process-wide run counter, switches the task to each kind's output and back, and opens the output folders at
// the end. A member of the view; user-interface thread only.
class CExportSession
{
public:
    explicit CExportSession(CExportSessionHost* pView) : view(pView) {}

    CExportSession(const CExportSession&) = delete;
    CExportSession& operator=(const CExportSession&) = delete;

    // The print command's queue: reset, then the one kind the task's output asks for. The view posts its
    // start message afterwards.
    void QueueForPrintCommand();
    void Reset();
    void AddKind(int nKind);
    // Called by the printing pass for each file job: records the first job's folder of a pass.
    void AddOutputFolder(const QString& strFolder);
    void OpenOutputFolders();
    // The start message's handler.
    void Begin();
    void RunCurrentKind();
    // The step-done message's handler.
    void StepDone();

    bool IsRunning() const { return finished == 0 && current != kinds.end(); }
    int GetCurrentKind() const { return current == kinds.end() ? 0 : *current; }
    // Runs in progress in this process, those waiting to begin (CountWaitingRun) included.
    static int GetRunCount();
    // A run that waits in the event loop for what it needs before it begins (the identities still being
    // read) counts as one in progress meanwhile, so that what may not run during output waits for it too.
    static void CountWaitingRun(bool bWaiting);
    // What a command that cannot run during output tells the user.
    static QString BusyText();
    // Runs what is pending but the user's input, so that the window paints between two long steps of a run.
    static void LetWindowPaint();

    std::list<int> kinds;
    int openFolders = 0;
    QStringList folders;
    std::list<int>::iterator current = kinds.end();
    int savedTaskType = QvOutputKind::Printer;
    int savedPrintToPlt = 0;
    CExportSessionHost* view;
    int finished = 1;

private:
    void Finish(bool bOpenFolders);
    bool m_bLogEntered = false;
};
