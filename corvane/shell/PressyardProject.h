#pragma once

#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/QvCodes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <list>
#include <vector>

class CAppPrinter;
class CDrawingDoc;
class CDrawingWindow;
class TaskFileContext;

// What the project needs of the task document that owns it.
class CPressyardProjectOwner
{
public:
    virtual ~CPressyardProjectOwner() = default;
    virtual void SetModifiedFlag(int bModified) = 0;
    // The batch print view's list of arranged windows; null while the task has no view.
    virtual std::list<CInforDbObjectID>* PrintingWindowList() = 0;
    // The task's name as its window shows it, for the print log.
    virtual QString TaskName() const { return QString(); }
};

// The object database of one task: the task's lists, its printer geometry and the task file. The ids in
// the lists point into the handle table, which holds the objects; the lists hold no references. Owned by
// the task document; user-interface thread only (the handle table has its own lock).
class CPressyardProject : public CInforProject
{
public:
    CPressyardProject();
    ~CPressyardProject() override;

    CInforDbStub* AppendInforObject(long nFilePos, int nType, int nState, int64_t nHandle) override;
    CInforDbStub* AppendInforObject(CInforObject* pObject) override;
    int RemoveInforObject(CInforDbObjectID id) override;
    int RemoveInforObject(CInforObject* pObject) override;
    // One object record into the open task file: its position, or -1 when it could not be written.
    long SaveObject(const CInforDbObjectID& id, CKestrinContex* pContext) override;
    // One 15-byte cross-reference entry; the position at which it starts.
    long SaveXrefSectionRec(long nFilePos, unsigned short nType, unsigned char nState, int64_t nHandle,
                            CKestrinContex* pContext) override;
    // Reads one object record and binds the object to its stub; throws QvError 14 to 16.
    void LoadObject(CInforDbObjectID& id, CKestrinContex* pContext) override;

    // Writes the task file. Failures set the last error code and the context's status QvStatus::Cancelled and
    // add a report record; the file at the path changes only when the whole task was written.
    void Save(const QString& strPath, CKestrinContex* pContext);
    // Reads a task file into this (fresh) project; throws QvError with codes 8 to 16. The context may be
    // null.
    void Load(const QString& strPath, CKestrinContex* pContext);

    // The project of a new task from the " LastSettings" configuration set: the result of Initial, or -1.
    // When the product structure finds no property table for its columns the rest of the task is still
    // made, so that the task's lists are saved, and the answer is -1.
    int InitNewTask(void* pUnused = nullptr);
    // Measures the task's printers with the application's printer: the number of candidate papers that
    // could not be measured (several printers), else 0 when the task's printer was measured and 1 when not;
    // -1 without print settings or paper list.
    int CheckPrinters(CAppPrinter& printer);
    // 0 when the window and every window sharing its page were already unlinked, or when the product
    // structure could not be rebuilt afterwards; else 1.
    int UnlinkDrawingWindow(CDrawingWindow* pWindow, int bDestroy, CKestrinContex* pContext, int bRebuild);
    // The number of windows removed with the document.
    int RemoveDrawingDoc(CDrawingDoc* pDocument, int bDestroy);
    // Builds the product structure anew from the task's drawing windows, reporting to the context when one
    // is given: 0, or -1 when there is no structure or a window could not be added.
    int RebuildProductStructure(CKestrinContex* pContext);
    CDrawingDoc* FindDrawingDocByPath(const QString& strPath);
    int IsProductNodeChecked(CInforObject* pNode) const;

    std::list<CInforDbObjectID> DrawingDocList;
    std::list<CInforDbObjectID> DrawingWindowList;
    std::list<CInforDbObjectID> DrawingWindowPrintedList;
    CInforDbObjectID ProductStructureID;
    std::vector<CInforDbObjectID> BomTableArray;
    int TaskType = QvOutputKind::Printer;
    unsigned char DigInformation = 0;
    // Margins (left, right, top field, bottom field; portrait then landscape of each), then the largest
    // and the smallest paper width and length, in millimetres.
    std::array<double, 12> m_dPrinterGeometry;
    CPressyardProjectOwner* m_pDocument = nullptr;
    std::list<CInforDbObjectID> m_CheckedProductNodes;
    std::list<CInforDbObjectID> m_CheckedDrawingDocs;
    std::list<CInforDbObjectID> m_CheckedDrawingWindows;
    // The PDF and PLT files written for this task in this session, for its package.
    QStringList m_arrPdfOutputFiles;
    QStringList m_arrPltOutputFiles;

protected:
    void WriteXrefSection(TaskFileContext& file, CKestrinContex* pContext);
    void ReadHeader(TaskFileContext& file);
    void ReadTrailer(TaskFileContext& file);
    void ReadXrefSection(TaskFileContext& file);

private:
    // -1 for an object whose record could not be made: reported, and the save fails unless the object
    // does not open.
    long RecordFailed(const CInforDbObjectID& id, CKestrinContex* pContext);
    void MarkModified();
    void RemoveFromWindowLists(const CInforDbObjectID& id);
    // Whether the task has a product structure with at least one node.
    bool HasProductStructure();
    // Frees an object that the caller asked to destroy, settling the handle table's reference first.
    void DestroyObject(CInforObject* pObject);
};
