#pragma once

#include <QString>

#include <memory>

class CDrawingDoc;
class CInforProject;
class CReport;

// What the main frame and its commands need of a task document: make, open, save, add invoice files and
// count what the task holds. Owned by the frame's child window of the task; user-interface thread.
class CTaskDocument
{
public:
    virtual ~CTaskDocument() = default;

    // A new task from the default settings; false (with a report record) when it cannot be made.
    virtual bool OnNewDocument(CReport& report) = 0;
    // False, with a report record saying why, for a missing file or one that is not a task file.
    virtual bool OnOpenDocument(const QString& strPath, CReport& report) = 0;
    virtual bool OnSaveDocument(const QString& strPath, CReport& report) = 0;
    // The save commands: save (nothing for a task without changes; a path asked for a task never saved)
    // and save as (a path always asked).
    virtual void OnFileSave(CReport& report) = 0;
    virtual void OnFileSaveAs(CReport& report) = 0;
    // The task is closing: background work that reads it stops first.
    virtual void OnCloseDocument() {}

    virtual QString GetPathName() const = 0;
    // The file's base name, or "Task" and a number for a task never saved.
    virtual QString GetTitle() const = 0;
    virtual bool IsModified() const = 0;
    // Whether the user cancelled the last writing or reading of the task's file.
    virtual bool WasCancelled() const { return false; }
    virtual CInforProject* GetProject() = 0;

    // One invoice file into the task; records of what went wrong go to the report. 1 when added, 0 when it
    // failed, -1 when the task holds the file already (skipped with a line saying so).
    virtual int AddFile(const QString& strPath, CReport& report) = 0;
    // A drawing document that a loading worker read for this task, with the hash of its file.
    virtual void AddLoadedDrawingDoc(CDrawingDoc* pDocument, const QString& strHash) = 0;
    virtual int DocumentCount() const = 0;
    virtual int WindowCount() const = 0;

    // The task's settings into the application-wide defaults, and the edited defaults back.
    virtual void CopySettingsToDefaults() = 0;
    virtual int ApplySettingsSet(const QString& strSetName) = 0;
};

// The one place where the frame gets its task documents.
std::unique_ptr<CTaskDocument> CreateTaskDocument();

// The extension of task files, with its dot.
inline constexpr char16_t kTaskFileExtension[] = u".qzt";
