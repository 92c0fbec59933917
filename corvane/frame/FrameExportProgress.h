#pragma once

#include "corvane/views/ExportProgressTarget.h"

#include <memory>
#include <vector>

class CMainFrame;
class CWindowDisabler;

// The main frame's export progress dialog as a task's batch print view drives it during output. One per
// view, owned by the view; the frame outlives its views. User-interface thread.
class CFrameExportProgress : public CExportProgressTarget
{
public:
    explicit CFrameExportProgress(CMainFrame& frame);
    ~CFrameExportProgress() override;

    bool CreateExportProgressDlg() override;
    bool ShowExportProgressDlg(const QString& strTitle) override;
    void ResetAndHide() override;
    void SetFile(const QString& strFolder, const QString& strName) override;
    void SetRange(int nRange) override;
    void SetOutput(const QString& strOutput) override;
    void SetCaption(const QString& strCaption) override;
    void ShowWaiting(const QString& strText) override;
    bool IsAbortRequested() const override;
    void ClearAbort() override;
    void DisableMainWindow() override;
    void RestoreMainWindow() override;
    bool CanAskJobWaiting() const override { return true; }
    int AskJobWaiting(const QString& strQuestion, unsigned nTimeoutMs) override;
    void ShowMessage(const QString& strText) override;
    bool AskPrintOptions(CPrintOptions& options) override;
    bool AskYesNo(const QString& strQuestion) override;

    // The object names of the two boxes, by which tests find them.
    static constexpr const char* kWaitingQuestionName = "JobWaitingQuestion";
    static constexpr const char* kMessageName = "OutputMessage";

private:
    // A dialog made or shown while a job holds the main window is kept usable.
    void KeepDialogUsable();

    CMainFrame& m_frame;
    std::vector<std::unique_ptr<CWindowDisabler>> m_locks;
};
