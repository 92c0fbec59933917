#pragma once

#include <QString>
#include <QStringList>

class CDrawingWindow;
class CPressyardDoc;
class CProductStructureNode;
class CReport;

// What the task tree needs of the main frame and of the user: the active task and view, the busy guard,
// the questions of its commands, starting programs, and the information panes and browser that a click
// fills. The defaults answer as a frame without a task would and decline every question.
class CTaskTreeHost
{
public:
    // Kinds of the active view.
    enum
    {
        eViewSheafrun = 0,
        eViewBrowser = 1,
        eViewOther = 2,
    };

    virtual ~CTaskTreeHost() = default;

    virtual CPressyardDoc* ActiveDocument() { return nullptr; }
    virtual int ActiveViewKind() { return eViewOther; }
    // False (after the frame reported code 45) while background loading does not end.
    virtual bool EnsureBackgroundIdle() { return true; }
    // A command for the main window to route, as the add-invoices command.
    virtual void ForwardCommand(int /*nId*/) {}

    // The questions; 1 for OK. The remove dialogs keep their answers themselves.
    virtual int AskRemoveFile() { return 0; }
    virtual int AskRemoveFileNoPrinting() { return 0; }
    // 1 for OK with nResult 1 (the checked drawings) or 2 (the current node); 0 cancelled.
    virtual int AskTipsCadOpen(int& /*nResult*/) { return 0; }
    // 1 for OK; bOpen tells whether the user chose to open the drawings.
    virtual int AskCadOpen(int& /*bOpen*/) { return 0; }
    virtual void MessageBox(const QString& /*strText*/, const QString& /*strCaption*/) {}
    // Lines of the output pane: a code as the output pane writes it (negative: the text alone), a report
    // one line per record.
    virtual void OutputMessage(const QString& /*strText*/, int /*nCode*/) {}
    virtual void ShowReport(const CReport& /*report*/) {}

    // A program with its arguments, never through a shell; false when it could not be started.
    virtual bool StartProgram(const QString& /*strProgram*/, const QStringList& /*arguments*/)
    {
        return false;
    }
    // The file with the desktop's handler for its type.
    virtual bool OpenWithDesktop(const QString& /*strPath*/) { return false; }

    // The information panes and the browser.
    virtual void UpdateInforProperViewBar(CPressyardDoc* /*pDocument*/) {}
    virtual void UpdateInforTableViewBar(CPressyardDoc* /*pDocument*/, int /*nType*/) {}
    virtual void ShowWindowInformation(CPressyardDoc* /*pDocument*/, CDrawingWindow* /*pWindow*/) {}
    virtual void ShowNodeInformation(CPressyardDoc* /*pDocument*/, CProductStructureNode* /*pNode*/,
                                     CDrawingWindow* /*pDesign*/)
    {
    }
    virtual void ClearInformation(CPressyardDoc* /*pDocument*/) {}
    // Null empties the browser.
    virtual void ShowInBrowser(CDrawingWindow* /*pWindow*/) {}
};
