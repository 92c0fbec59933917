/*
 * Keeps one task's project together with its path, its number while untitled and its modified
 * flag. The frame works on it as a CTaskDocument, while the CPressyardProjectOwner side gives the
 * code behind that interface a way to mark the task changed.
 */
#pragma once

#include "corvane/shell/PressyardProject.h"
#include "corvane/shell/TaskDocument.h"

#include <list>

// A task document that holds the task's project and its task file; the frame's document until the full
// task document with its intake takes its place.
class CProjectTaskDocument : public CTaskDocument, public CPressyardProjectOwner
{
public:
    CProjectTaskDocument();
    ~CProjectTaskDocument() override;

    bool OnNewDocument(CReport& report) override;
    bool OnOpenDocument(const QString& strPath, CReport& report) override;
    bool OnSaveDocument(const QString& strPath, CReport& report) override;
    QString GetPathName() const override { return m_strPathName; }
    QString GetTitle() const override;
    bool IsModified() const override { return m_bModified; }
    // Lent, not given: m_pProject keeps ownership, and the result is null while no project is
    // held.
    CInforProject* GetProject() override { return m_pProject.get(); }
    int AddFile(const QString& strPath, CReport& report) override;
    void AddLoadedDrawingDoc(CDrawingDoc* pDocument, const QString& strHash) override;
    int DocumentCount() const override;
    int WindowCount() const override;
    void CopySettingsToDefaults() override {}
    int ApplySettingsSet(const QString&) override { return 1; }

    // Any nonzero value, a negative one too, counts as modified.
    void SetModifiedFlag(int bModified) override { m_bModified = bModified != 0; }
    // Null stands for no list here, so a caller tests the result before using it.
    std::list<CInforDbObjectID>* PrintingWindowList() override { return nullptr; }

private:
    std::unique_ptr<CPressyardProject> m_pProject;
    QString m_strPathName;
    int m_nUntitled = 0;
    bool m_bModified = false;
};
