#pragma once

#include "corvane/shell/PressyardDoc.h"
#include "corvane/shell/TaskDocument.h"

// The frame's task document: the task document with its intake, answering the frame's calls. The
// records the document shows are handed to the report of the frame's call that caused them, so the frame
// shows them in its output pane. User-interface thread.
class CPressyardTaskDocument : public CTaskDocument, private CPressyardDocHost
{
public:
    CPressyardTaskDocument();

    bool OnNewDocument(CReport& report) override;
    bool OnOpenDocument(const QString& strPath, CReport& report) override;
    bool OnSaveDocument(const QString& strPath, CReport& report) override;
    QString GetPathName() const override { return m_doc.GetPathName(); }
    QString GetTitle() const override;
    bool IsModified() const override { return m_doc.IsModified() != 0; }
    CInforProject* GetProject() override { return &m_doc.Project(); }
    int AddFile(const QString& strPath, CReport& report) override;
    // The files of the add-folder command, in order, finished as the add commands finish.
    int AddFiles(const QStringList& paths, CReport& report);
    void AddLoadedDrawingDoc(CDrawingDoc* pDocument, const QString& strHash) override;
    int DocumentCount() const override;
    int WindowCount() const override;
    void CopySettingsToDefaults() override { m_doc.CopySettingsToDefaults(); }
    int ApplySettingsSet(const QString& strSetName) override { return m_doc.ApplySettingsSet(strSetName); }

    CPressyardDoc& Document() { return m_doc; }

private:
    // CPressyardDocHost: records and lines into the report of the call in progress.
    void ShowReport(const CReport& report) override;
    void OutputMessage(const QString& strText, int nCode) override;
    void StopRenderer() override;
    // The summary of the selection, on the registered drawing property grid.
    void ShowPropertySummary(const DrawingPropertySummary* pSummary) override;

    // The report of the frame's call in progress, for the length of the call.
    class ReportScope
    {
    public:
        ReportScope(CPressyardTaskDocument& owner, CReport& report)
            : m_owner(owner), m_pSaved(owner.m_pReport)
        {
            owner.m_pReport = &report;
        }
        ~ReportScope() { m_owner.m_pReport = m_pSaved; }
        ReportScope(const ReportScope&) = delete;
        ReportScope& operator=(const ReportScope&) = delete;

    private:
        CPressyardTaskDocument& m_owner;
        CReport* m_pSaved;
    };

    CPressyardDoc m_doc;
    CReport* m_pReport = nullptr;
    int m_nUntitled = 0;
};
