#pragma once

#include "corvane/printing/ExportSession.h"
#include "corvane/printing/PrintingPass.h"
#include "corvane/shell/AppPrinter.h"

class CSheafrunView;

// What connects a batch print view to output: the view's export run (its queue of output kinds, worked off
// one printing pass at a time through the view's start and step-done messages) and the printing pass on the
// view's sheets with the application's printer. Owned by the view; user-interface thread.
class CSheafrunExportLink : public CExportSessionHost, public CPrintingPassHost
{
public:
    explicit CSheafrunExportLink(CSheafrunView& view);

    // The print command: one kind as the task's output says, then the start message.
    void StartPrint();
    // The start message: the kinds the document or the output-types command queued on the view join the run,
    // which then begins.
    void OnExportStart();
    void OnExportStepDone();
    CExportSession& Session() { return m_session; }

    // CExportSessionHost and CPrintingPassHost.
    CPressyardProject* GetProject() override;
    void Arrange() override;
    bool StackOrderDropped() override;
    void OnFilePrint() override;
    int AbortProc() override;
    void ClearUserAbort() override;
    void OpenFolder(const QString& strFolder) override;
    void OutputLine(const QString& strText) override;
    const CPrintPageList& GetPages() override;
    QString GetDocumentTitle() override;
    CExportSession* GetExportSession() override { return &m_session; }
    bool SelectPrinterByName(const QString& strPrinter) override;
    bool SetDefaultPrinterPaper(int nLength, int nWidth, int nPaperSize, int nOrientation,
                                int nQuality) override;
    void PostExportStepDone() override;
    bool EnsureExportProgress() override;
    void ShowExportProgress(const QString& strTitle) override;
    void SetExportProgressRange(int nRange) override;
    void SetExportProgressText(const QString& strFolder, const QString& strFile) override;
    void SetExportProgressOutput(const QString& strOutput) override;
    void SetExportProgressWaiting(const QString& strText) override;
    void SetExportProgressCaption(const QString& strCaption) override;
    void StepExportProgress(const QString& strLabel) override;
    void HideExportProgress() override;
    void DisableMainWindow() override;
    void RestoreMainWindow() override;
    COutputJob::WaitAsker JobWaitAsker() override;
    void ShowMessage(const QString& strText) override;
    bool AskPrintOptions(CPrintOptions& options) override;
    bool AskShrinkBelowFloor(const QString& strQuestion) override;
    QStringList SpreadQueues() override;
    void SheetsHandedOver(const QString& strFromQueue, const QStringList& toQueues) override;
    void SpreadJobStarts(const QString& strQueue, int nFirstSheet, int nLastSheet) override;

    // Set by a cancel during a pass (the export progress dialog's Cancel among them); the pass stops at its
    // next abort test.
    bool m_bUserAbort = false;

    // Waits, with the export progress and its cancel, for the task's identities still being read; false
    // when the user cancelled.
    bool WaitForInvoiceIdentities();

private:

    CSheafrunView& m_view;
    CExportSession m_session{this};
};
