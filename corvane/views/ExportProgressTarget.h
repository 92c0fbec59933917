#pragma once

#include <QString>

struct CPrintOptions;

// The export progress dialog as the batch print view drives it during output. The main frame supplies
// it and makes the dialog on first need; a view without a frame has none. User-interface thread.
class CExportProgressTarget
{
public:
    virtual ~CExportProgressTarget() = default;

    // False when the dialog is wanted and cannot be made; true also when it is not wanted.
    virtual bool CreateExportProgressDlg() = 0;
    // Made when needed, reset, titled (unless the title is empty) and shown; false when not wanted.
    virtual bool ShowExportProgressDlg(const QString& strTitle) = 0;
    virtual void ResetAndHide() = 0;
    // Folder and file lines (a null text leaves its line), one step of the bar, painted at the next turn
    // of the event loop.
    virtual void SetFile(const QString& strFolder, const QString& strName) = 0;
    virtual void SetRange(int nRange) = 0;
    // The folder line alone, without a step: the output of the job that begins.
    virtual void SetOutput(const QString& /*strOutput*/) {}
    virtual void SetCaption(const QString& strCaption) = 0;
    // The document is with the spooler: the status says what the output waits for, and the bar runs without
    // an end until a range is set again.
    virtual void ShowWaiting(const QString& /*strText*/) {}
    // The dialog's Cancel raised the user-abort flag.
    virtual bool IsAbortRequested() const = 0;
    virtual void ClearAbort() = 0;
    // The main window for the time of one print job: disabled with the dialog kept usable, then given back
    // as it was. Each disable is matched by one restore.
    virtual void DisableMainWindow() {}
    virtual void RestoreMainWindow() {}
    // Whether the user can be asked about a printer job that waits in its queue.
    virtual bool CanAskJobWaiting() const { return false; }
    // The question, usable while the main window is disabled: 0 wait on, 1 cancel the job, 2 when nobody
    // answered within the time-out (milliseconds).
    virtual int AskJobWaiting(const QString& /*strQuestion*/, unsigned /*nTimeoutMs*/) { return 2; }
    // A message the user must see, usable while the main window is disabled.
    virtual void ShowMessage(const QString& /*strText*/) {}
    // The print dialog of a printer job, usable while the main window is disabled: false on Cancel.
    virtual bool AskPrintOptions(CPrintOptions& /*options*/) { return true; }
    // A yes-or-no question before printing, usable while the main window is disabled: true for yes.
    virtual bool AskYesNo(const QString& /*strQuestion*/) { return true; }
};
