/*
 * Saves a project's objects to a task file, loads them again, and keeps the project's lists of
 * windows, documents and checked nodes in step when an object is removed. Save writes a marker
 * line, one record per object, a table of record positions and finally the position of that table;
 * Load checks the marker, then works from the end back to the table and from there to the records.
 * The open file reaches the per-object methods through the context's m_pFileState, which
 * ContextBinding sets for one operation. Compression on saving and inflating on loading run ahead
 * on worker threads in chunks, while the objects themselves are touched only by the calling
 * thread. The status in the context carries a cancel from step to step, and a damaged file ends
 * Load with a QvError.
 */
#include "corvane/shell/PressyardProject.h"

#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardProjectCatalog.h"
#include "corvane/shell/TaskFile.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/BOMTable.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/QvTrailer.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "quillstone/reader/PDFUserPreference.h"
#include "quillstone/reader/PdfSettingConfig.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
// Save puts a blank and the version after these five characters, as in "%QZT- 1". ReadHeader
// compares the same five and takes the version from what follows, so both ends must change
// together.
constexpr char kMagic[] = "%QZT-";
constexpr int kHeaderLineMax = 20;
constexpr int kXrefLineMax = 256;
constexpr int kRecordLineMax = 1024;
// Save ends the file with "startxref" and one number, which takes far less than this many bytes,
// so ReadTrailer finds it by reading the tail alone.
constexpr int64_t kTailSize = 1024;

QString CodeText(int nCode, const char16_t* lpszDefault)
{
    // The string table's text of the code, or the built-in wording where the table has none.
    const QString strText =
        CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(nCode), QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(lpszDefault) : strText;
}

// A text of the string table, or the built-in wording where the table has none.
QString TableText(int nId, const char16_t* lpszDefault)
{
    const QString strText = CResourceString(nId, QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(lpszDefault) : strText;
}

// The code goes into the error twice, as its result value and as the text looked up for it. As
// this does not return, the callers go on without an else branch once their check has passed.
[[noreturn]] void Throw(int nCode, const char16_t* lpszDefault)
{
    throw QvError(static_cast<DwResult>(nCode), CodeText(nCode, lpszDefault));
}

// Does nothing without a context or a report, so failure paths may call it unconditionally. The
// error code and the cancelled status are separate matters, set by the callers.
void Report(CKestrinContex* pContext, int nCode, const char16_t* lpszDefault, const char* lpszLocation,
            bool bFlush)
{
    if (!pContext || !pContext->m_pReport)
        return;
    pContext->m_pReport->addRecord(nCode, CodeText(nCode, lpszDefault), QString::fromLatin1(lpszLocation));
    if (bFlush)
        pContext->m_pReport->Flush();
}

// The field is an untyped pointer; the cast holds because ContextBinding stores a TaskFileContext
// there. Any other use of the field during a save or load would break it.
TaskFileContext* FileOf(CKestrinContex* pContext)
{
    return pContext ? static_cast<TaskFileContext*>(pContext->m_pFileState) : nullptr;
}

// The words of a line cut at single blanks, as the writer's formats put them.
QList<QByteArray> Words(const char* lpszLine)
{
    // Two blanks in a row give an empty word and shift the ones behind it. "IObj 100 CDrawingDoc
    // 1200 8192" gives five words, with the two sizes at indexes 3 and 4.
    return QByteArray(lpszLine).split(' ');
}

bool ParseInt64(const QByteArray& word, int64_t& nValue)
{
    nValue = 0;
    return QvNumber::WholeInt(QString::fromLatin1(word), nValue);
}

// Writes the low byte first whatever the byte order of the machine: 258 in two bytes becomes 02
// 01. Bits above the width are dropped, so the caller picks a width that holds the value.
void PutLE(QByteArray& bytes, uint64_t nValue, int nWidth)
{
    for (int i = 0; i < nWidth; ++i)
        bytes.append(static_cast<char>((nValue >> (8 * i)) & 0xFF));
}

// The counterpart of PutLE: 02 01 gives 258. Each byte is widened to 64 bits before the shift,
// since shifting a plain int by 32 or more is undefined. The width must not exceed 8, and narrower
// values come back without sign extension.
uint64_t GetLE(const unsigned char* pBytes, int nWidth)
{
    uint64_t nValue = 0;
    for (int i = 0; i < nWidth; ++i)
        nValue |= static_cast<uint64_t>(pBytes[i]) << (8 * i);
    return nValue;
}

// Takes out every occurrence, so a duplicate does not survive, and tells whether there was one.
// The id must not refer to an element of the same list, because remove moves elements while it
// still compares against it.
template <class T> bool RemoveId(T& list, const CInforDbObjectID& id)
{
    const auto nBefore = list.size();
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
    return list.size() != nBefore;
}

// Points the context at the open file and at this project (objects turn handles into ids through it)
// for the length of one save or load.
class ContextBinding
{
public:
    // The old values are read in the initialiser list, before the body overwrites them. The
    // context must not be null; Save and Load pass a local one when the caller gave none.
    ContextBinding(CKestrinContex* pContext, CInforProject* pProject, TaskFileContext* pFile)
        : m_pContext(pContext), m_pSavedProject(pContext->m_pProject), m_pSavedState(pContext->m_pFileState)
    {
        pContext->m_pProject = pProject;
        pContext->m_pFileState = pFile;
    }
    ContextBinding(const ContextBinding&) = delete;
    ContextBinding& operator=(const ContextBinding&) = delete;
    // Runs also when an error leaves Load, so the caller's context does not keep a pointer to a
    // file object that lived on the stack.
    ~ContextBinding()
    {
        m_pContext->m_pProject = m_pSavedProject;
        m_pContext->m_pFileState = m_pSavedState;
    }

private:
    CKestrinContex* m_pContext;
    CInforProject* m_pSavedProject;
    void* m_pSavedState;
};

// An id that does not open gives a null pointer here, not an error, so the result has to be tested
// before it is dereferenced.
template <class T> QvSmartPtr<T> OpenAs(const CInforDbObjectID& id, QvDw::OpenMode mode)
{
    return QvSmartPtr<T>(id.SafeOpenObject(mode, false));
}

// An id whose loaded object is of another class than its list holds; unloaded stubs open as nothing.
template <class T> bool IsOtherClass(const CInforDbObjectID& id)
{
    const CInforDbStub* pStub = id.Stub();
    return pStub && pStub->Object() && !dynamic_cast<const T*>(pStub->Object());
}

// Accepts a null list, which lets Load pass a list of the document when there may be no document.
// The order of the remaining ids is kept.
template <class T, class List> void KeepOnly(List* pIds)
{
    if (pIds)
        pIds->erase(std::remove_if(pIds->begin(), pIds->end(), IsOtherClass<T>), pIds->end());
}
} // namespace

CPressyardProject::CPressyardProject()
{
    m_dPrinterGeometry = {0, 0, 0, 0, 0, 0, 0, 0, 297, 420, 297, 420};
}

CPressyardProject::~CPressyardProject()
{
    auto erase = [this](const std::list<CInforDbObjectID>& ids, const QvRuntimeClass* pClass)
    {
        for (const CInforDbObjectID& id : ids)
        {
            QvSmartPtr<CInforObject> object = id.SafeOpenObject(QvDw::eWrite, false);
            if (!object)
                continue;
            if (!object->GetRuntimeClass()->IsDerivedFrom(pClass))
                throw QvErrorNotThatKindOfClass(object->GetRuntimeClass(), pClass);
            // The qualified call goes to the base's method, so taking the project apart does not
            // mark the document as modified.
            CInforProject::RemoveInforObject(object.Get());
        }
    };
    // Destructors must not throw: a list holding a foreign object is left to the base's clean-up.
    try
    {
        // Windows go before documents, because a window refers to its document.
        erase(DrawingWindowList, QV_RUNTIME_CLASS(CDrawingWindow));
        erase(DrawingDocList, QV_RUNTIME_CLASS(CDrawingDoc));
    }
    catch (const QvError&)
    {
    }
    m_pDocument = nullptr;
}

void CPressyardProject::MarkModified()
{
    // A project may have no document attached; then there is nothing to mark.
    if (m_pDocument)
        m_pDocument->SetModifiedFlag(1);
}

// ReadXrefSection adds each entry of the table through this overload, so loading sets the modified
// flag too when a document is attached.
CInforDbStub* CPressyardProject::AppendInforObject(long nFilePos, int nType, int nState, int64_t nHandle)
{
    CInforDbStub* pStub = CInforProject::AppendInforObject(nFilePos, nType, nState, nHandle);
    if (pStub)
        MarkModified();
    return pStub;
}

CInforDbStub* CPressyardProject::AppendInforObject(CInforObject* pObject)
{
    CInforDbStub* pStub = CInforProject::AppendInforObject(pObject);
    if (pStub)
        MarkModified();
    return pStub;
}

// Zero is the base's result for a removal that took place; on another result the project is
// unchanged as far as the flag goes, and the code is passed on as it is.
int CPressyardProject::RemoveInforObject(CInforDbObjectID id)
{
    const int nResult = CInforProject::RemoveInforObject(id);
    if (nResult == 0)
        MarkModified();
    return nResult;
}

int CPressyardProject::RemoveInforObject(CInforObject* pObject)
{
    const int nResult = CInforProject::RemoveInforObject(pObject);
    if (nResult == 0)
        MarkModified();
    return nResult;
}

namespace
{
// The text of one object's record: its class name, handle and XML. False, without a text, when the object
// does not open or cannot write itself.
bool MakeRecordText(const CInforDbObjectID& id, CKestrinContex* pContext, QByteArray& className,
                    QByteArray& handle, QByteArray& text)
{
    QvSmartPtr<CInforObject> object = id.SafeOpenObject(QvDw::eRead, false);
    if (!object)
        return false;
    className = QByteArray(object->GetRuntimeClass()->m_lpszClassName);
    handle = QByteArray::fromStdString(object->RetHandle().ToAsciiA());
    pugi::xml_document doc;
    pugi::xml_node item = doc.append_child("Item");
    if (!item || !QvXml::AppendIndent(item, 1))
        return false;
    // ClassName has to be the first element and Object the one right after it: LoadObject takes
    // them by position and only then checks their names.
    pugi::xml_node classNode = item.append_child("ClassName");
    if (!classNode || !classNode.text().set(className.constData()) || !QvXml::AppendIndent(item, 1))
        return false;
    pugi::xml_node objectNode = item.append_child("Object");
    if (!objectNode || !object->SaveToXML(objectNode, 1, pContext) || !QvXml::AppendIndent(item, 0))
        return false;
    text = QvXml::SaveString(doc);
    return true;
}

// Makes the texts of the chunk of records from nStart on and queues their compression.
std::shared_ptr<TaskFileRecords::Chunk> MakeChunk(TaskFileRecords& records, size_t nStart,
                                                  CKestrinContex* pContext)
{
    // The texts are made here on the calling thread, because that opens objects; only the
    // compression goes to the workers. The start must lie inside the order, or the unsigned
    // difference for the size would wrap. With 70 objects and chunks of 32, the chunk starting at
    // 64 would hold 6 records.
    auto pChunk = std::make_shared<TaskFileRecords::Chunk>();
    pChunk->nStart = nStart;
    const size_t nEnd = std::min(records.order.size(), nStart + TaskFileRecords::kChunk);
    pChunk->records.resize(nEnd - nStart);
    for (size_t i = nStart; i < nEnd; ++i)
    {
        TaskFileRecords::Record& record = pChunk->records[i - nStart];
        // A record that fails keeps its place with bMade false, so the indexes still match the
        // order and the failure is reported when SaveObject reaches that object.
        record.bMade = MakeRecordText(CInforDbObjectID(records.order[i]), pContext, record.className,
                                      record.handle, record.text);
        // Kept beside the text because SaveObject works out the announced buffer bound from this
        // size, not from the compressed one.
        record.nTextSize = record.text.size();
    }
    records.QueueCompression(pChunk);
    return pChunk;
}

// Hands out the record at the cursor and moves on. The cursor must be inside the order, which
// SaveObject checks first; otherwise there would be no front chunk to wait for. The reference
// points into that chunk and is good only until a later call drops it.
TaskFileRecords::Record& NextRecord(TaskFileRecords& records, CKestrinContex* pContext)
{
    auto chunkEnd = [](const TaskFileRecords::Chunk& chunk) { return chunk.nStart + chunk.records.size(); };
    if (records.chunks.empty() || records.nCursor >= chunkEnd(*records.chunks.front()))
    {
        if (!records.chunks.empty())
            records.chunks.pop_front();
        // The cursor's chunk, and the next one made while the workers compress this one.
        while (records.chunks.size() < 2)
        {
            // With chunks of 32, the first call makes those at 0 and 32. When the cursor reaches
            // 32 the first is dropped and the one at 64 is made, so one chunk is normally being
            // compressed while the other is written.
            const size_t nStart = records.chunks.empty() ? records.nCursor : chunkEnd(*records.chunks.back());
            if (nStart >= records.order.size())
                break;
            records.chunks.push_back(MakeChunk(records, nStart, pContext));
        }
        // Only the front chunk has to be finished; the one behind it may still be in work.
        records.workers.Wait(*records.chunks.front()->pJob);
    }
    TaskFileRecords::Chunk& chunk = *records.chunks.front();
    return chunk.records[records.nCursor++ - chunk.nStart];
}

// The user's cancel, asked before each object: once taken (or once the operation failed) the objects left
// are skipped, and the operation ends without its file.
bool StopBeforeObject(CKestrinContex* pContext)
{
    if (!pContext)
        return false;
    if (pContext->m_nStatus != QvStatus::Cancelled && pContext->IsSignaledCancel())
        pContext->m_nStatus = QvStatus::Cancelled;
    return pContext->m_nStatus == QvStatus::Cancelled;
}
} // namespace

// Opens the object again to tell two cases apart. One that does not open is reported and the save
// goes on without it; one that opens but could not be written cancels the save. Both give -1 as
// the position.
long CPressyardProject::RecordFailed(const CInforDbObjectID& id, CKestrinContex* pContext)
{
    if (!id.SafeOpenObject(QvDw::eRead, false))
    {
        CSharedGlobals::SetLastErrorCode(eErrorOpenObject);
        Report(pContext, eErrorOpenObject, u"??", "CPressyardProject::SaveObject", true);
        return -1;
    }
    // Without its record the object would be gone after the next open: the save fails instead and the
    // old file stays.
    CSharedGlobals::SetLastErrorCode(QvCode::FileSaveError);
    if (pContext)
        pContext->m_nStatus = QvStatus::Cancelled;
    Report(pContext, QvCode::FileSaveError, u"文件保存错误", "CPressyardProject::SaveObject", true);
    return -1;
}

// Returns the file position at which the object's record begins, or -1 when there is no usable
// record. LoadObject skips objects with a negative position, so -1 means that the object is not
// loaded from this file.
long CPressyardProject::SaveObject(const CInforDbObjectID& id, CKestrinContex* pContext)
{
    if (StopBeforeObject(pContext))
        return -1;
    TaskFileContext* pFile = FileOf(pContext);
    if (!pFile)
        return -1;
    // Taken before anything is written, since the position must be that of the record's first
    // byte.
    const int64_t nPos = pFile->Pos();
    if (nPos < 0 || nPos > std::numeric_limits<int32_t>::max())
    {
        // The entry's position field has four bytes; a file this long cannot be written.
        pFile->SetWriteFailed();
        return -1;
    }

    QByteArray className;
    QByteArray handle;
    QByteArray compressed;
    int64_t nTextSize = 0;
    bool bCompressed = false;
    TaskFileRecords* pRecords = pFile->m_pRecords.get();
    // The prepared record is used only if its stub is the one asked for now. An object that
    // SaveObjects brings out of turn is made and compressed on the spot, and the cursor stays
    // where it is.
    if (pRecords && pRecords->nCursor < pRecords->order.size() &&
        pRecords->order[pRecords->nCursor] == id.Stub())
    {
        TaskFileRecords::Record& record = NextRecord(*pRecords, pContext);
        if (!record.bMade)
            return RecordFailed(id, pContext);
        className = std::move(record.className);
        handle = std::move(record.handle);
        nTextSize = record.nTextSize;
        bCompressed = record.bCompressed;
        compressed = std::move(record.compressed);
    }
    else
    {
        QByteArray text;
        if (!MakeRecordText(id, pContext, className, handle, text))
            return RecordFailed(id, pContext);
        nTextSize = text.size();
        bCompressed = TaskFile::Compress(text, compressed);
    }

    // A record is this line, the compressed bytes and a line end, for instance "IObj 100
    // CDrawingDoc 1200 8192" followed by 1200 bytes. The reader splits the line at blanks, so
    // neither handle nor class name may contain one. The last number tells it how large a buffer
    // inflating may need.
    const QByteArray line = "IObj " + handle + ' ' + className + ' ' +
                            QByteArray::number(bCompressed ? compressed.size() : 0) + ' ' +
                            QByteArray::number(TaskFile::BufferBound(nTextSize)) + '\n';
    pFile->Write(line);
    if (bCompressed)
        pFile->Write(compressed);
    pFile->Write("\r\n", 2);
    // If compression failed, the line stands in the file with size 0, but -1 is returned so that
    // no position leads to it.
    return bCompressed ? static_cast<long>(nPos) : -1;
}

// Writes one entry of 4 + 2 + 1 + 8 = 15 bytes. The widths must agree with those named in the line
// WriteXrefSection puts before the table, because the reader steps through the entries by that
// line alone.
long CPressyardProject::SaveXrefSectionRec(long nFilePos, unsigned short nType, unsigned char nState,
                                           int64_t nHandle, CKestrinContex* pContext)
{
    TaskFileContext* pFile = FileOf(pContext);
    if (!pFile)
        return -1;
    const int64_t nPos = pFile->Pos();
    QByteArray entry;
    // Narrowed to 32 signed bits first: a position of -1 is stored as FF FF FF FF, and
    // ReadXrefSection turns it back into -1.
    PutLE(entry, static_cast<uint32_t>(static_cast<int32_t>(nFilePos)), 4);
    PutLE(entry, nType, 2);
    PutLE(entry, nState, 1);
    PutLE(entry, static_cast<uint64_t>(nHandle), 8);
    if (!pFile->Write(entry))
        return -1;
    return static_cast<long>(nPos);
}

// The count in this line must equal the number of entries SaveXrefSection writes, as the reader
// takes exactly that many. The position is taken before the line, because startxref has to lead to
// the word "xref" and not to the first entry.
void CPressyardProject::WriteXrefSection(TaskFileContext& file, CKestrinContex* pContext)
{
    const int64_t nPos = file.Pos();
    file.Write("xref " + QByteArray::number(GetObjectNum()) + " 4 2 1 8\n");
    file.m_nXrefPos = SaveXrefSection(pContext) < 0 ? -1 : nPos;
}

// Writes the whole file and commits it only at the end; a cancel at any stage discards it. The
// caller learns of a failure through the context's status, the last error code and the report, as
// nothing is returned.
void CPressyardProject::Save(const QString& strPath, CKestrinContex* pContext)
{
    // Reports without flushing the report, and sets the status so that a failed save looks
    // cancelled to the caller.
    auto fail = [&]()
    {
        CSharedGlobals::SetLastErrorCode(QvCode::FileSaveError);
        if (pContext)
            pContext->m_nStatus = QvStatus::Cancelled;
        Report(pContext, QvCode::FileSaveError, u"文件保存错误", "CPressyardProject::Save", false);
    };

    TaskFileContext file;
    if (!file.OpenForSaving(strPath))
    {
        fail();
        return;
    }
    CKestrinContex local;
    local.m_pProject = this;
    CKestrinContex* pUsed = pContext ? pContext : &local;
    // Declared after the file, so it is destroyed before it and the context lets go of the file
    // while the file still exists.
    ContextBinding binding(pUsed, this, &file);

    file.Write(QByteArray(kMagic) + ' ' + QByteArray::number(static_cast<int>(GetVersion())) + '\n');
    // The records of the objects are made and compressed a chunk at a time, in the order SaveObjects
    // writes them.
    file.m_pRecords = std::make_unique<TaskFileRecords>();
    // This order is only a forecast of what SaveObjects will ask for. SaveObject compares stubs,
    // so a difference costs the work done ahead but does not put a record under the wrong object.
    for (const auto& [nHandle, pStub] : HandleTable()->Entries())
    {
        if (pStub && pStub->m_nState != CInforDbStub::eErased)
            file.m_pRecords->order.push_back(pStub);
    }
    if (pUsed->m_nStatus != QvStatus::Cancelled)
        SaveObjects(pUsed);
    // The table needs no records any more, so the prepared chunks are given up before it is
    // written.
    file.m_pRecords.reset();
    if (pUsed->m_nStatus != QvStatus::Cancelled)
        WriteXrefSection(file, pUsed);
    if (pUsed->m_nStatus != QvStatus::Cancelled)
        file.Write("startxref " + QByteArray::number(static_cast<qlonglong>(file.m_nXrefPos)));

    // Nothing is reported here: either the user cancelled, or the step that set the status has
    // already reported why.
    if (pUsed->m_nStatus == QvStatus::Cancelled)
    {
        file.Discard();
        return;
    }
    if (!file.Commit())
        fail();
}

// Each step feeds the next: the trailer gives the position of the table, the table gives the stubs
// with their positions, and the stubs give the records. A file that does not open only sets the
// status and reports, while damage found later throws out of this method.
void CPressyardProject::Load(const QString& strPath, CKestrinContex* pContext)
{
    TaskFileContext file;
    if (!file.OpenForLoading(strPath))
    {
        CSharedGlobals::SetLastErrorCode(QvCode::FileOpenError);
        if (pContext)
            pContext->m_nStatus = QvStatus::Cancelled;
        Report(pContext, QvCode::FileOpenError, u"文件打开错误", "CPressyardProject::Load", false);
        return;
    }
    CKestrinContex local;
    local.m_pProject = this;
    CKestrinContex* pUsed = pContext ? pContext : &local;
    // As in Save, bound after the file is created so that it is undone before the file goes, even
    // when a step throws.
    ContextBinding binding(pUsed, this, &file);

    if (pUsed->m_nStatus != QvStatus::Cancelled)
        ReadHeader(file);
    if (pUsed->m_nStatus != QvStatus::Cancelled)
        ReadTrailer(file);
    if (pUsed->m_nStatus != QvStatus::Cancelled)
        ReadXrefSection(file);
    if (pUsed->m_nStatus != QvStatus::Cancelled)
    {
        // The records are read, inflated and parsed ahead by the workers, in the order LoadObjects
        // loads them.
        file.m_pLoads = std::make_unique<TaskFileLoads>();
        TaskFileLoads& loads = *file.m_pLoads;
        for (const auto& [nHandle, pStub] : HandleTable()->Entries())
        {
            // The same conditions under which LoadObject would read a record, so the workers do
            // not inflate what would be skipped.
            if (pStub && pStub->m_nState != CInforDbStub::eErased && pStub->m_nFilePos >= 0 &&
                !pStub->Object())
            {
                // The index maps a stub to its place in both order and positions, so the three
                // must be filled together and in this sequence: the size is taken before the push.
                loads.index.emplace(pStub, loads.order.size());
                loads.order.push_back(pStub);
                loads.positions.push_back(pStub->m_nFilePos);
            }
        }
        LoadObjects(pUsed);
        // The workers' jobs refer to the file's bytes, so the loads are given up while the file is
        // still open.
        file.m_pLoads.reset();
    }
    if (pUsed->m_nStatus != QvStatus::Cancelled)
        SetTrailer();
    // The catalogue is read before all objects are; a list naming an object of another class would make
    // every later walk over it fail.
    KeepOnly<CDrawingDoc>(&DrawingDocList);
    KeepOnly<CDrawingWindow>(&DrawingWindowList);
    KeepOnly<CDrawingWindow>(&DrawingWindowPrintedList);
    KeepOnly<CDrawingWindow>(m_pDocument ? m_pDocument->PrintingWindowList() : nullptr);
    KeepOnly<CBOMTable>(&BomTableArray);
    // A single id cannot be filtered like a list, so it is set to null. InitNewTask creates a new
    // structure when this id does not open.
    if (IsOtherClass<CProductStructure>(ProductStructureID))
        ProductStructureID.SetNull();
}

void CPressyardProject::ReadHeader(TaskFileContext& file)
{
    // Zero-filled, so an empty or short line fails the comparison below and the text after the
    // marker is terminated.
    char line[kHeaderLineMax] = {};
    if (!file.Seek(0))
        Throw(QvCode::UnknownVersionMarker, u"不能识别的文件版本标记");
    file.ReadLine(line, kHeaderLineMax);
    if (std::strncmp(line, "%QZT", 4) != 0 || line[4] != '-')
        Throw(QvCode::UnknownVersionMarker, u"不能识别的文件版本标记");
    const int nVersion = QvNumber::LeadingInt(QString::fromLatin1(line + 5));
    // A version other than 1 is not refused: it is recorded as version 0 and loading goes on.
    SetVersion(nVersion == 1 ? QvDw::eQztVersion1 : static_cast<QvDw::QztVersion>(0));
}

// Finds the position of the table at the end of the file and leaves it in the file context for
// ReadXrefSection, which does the checking of where it leads.
void CPressyardProject::ReadTrailer(TaskFileContext& file)
{
    const int64_t nSize = file.Size();
    // A file of 5000 bytes is read from 3976 on, one of 300 bytes from its beginning.
    const int64_t nStart = std::max<int64_t>(0, nSize - kTailSize);
    QByteArray tail(static_cast<qsizetype>(nSize - nStart), '\0');
    if (!file.Seek(nStart) || !file.Read(tail.data(), tail.size()))
        Throw(QvCode::CannotReadFromFile, u"无法从文件中读取");
    // The last occurrence counts, since the same letters could turn up by chance in compressed
    // data before it.
    const qsizetype nAt = tail.lastIndexOf("startxref");
    if (nAt < 0)
        Throw(QvCode::CannotFindStartxref, u"在文件中，找不到交叉引用表开始");
    // These six are the white-space characters of PDF syntax, and the zero byte is one of them.
    auto isSkipped = [](char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; };
    // Nine is the length of "startxref".
    qsizetype i = nAt + 9;
    while (i < tail.size() && isSkipped(tail.at(i)))
        ++i;
    // A number as the C library reads it, but only from the bytes read, and no further than the file.
    bool bNegative = false;
    if (i < tail.size() && (tail.at(i) == '-' || tail.at(i) == '+'))
        bNegative = tail.at(i++) == '-';
    // Stopping once the value exceeds the file size keeps it from overflowing: in a file of 5000
    // bytes a run of nines ends at 9999. Without digits the value stays 0, where the marker line
    // stands, and ReadXrefSection then misses the word "xref" and throws.
    int64_t nPos = 0;
    while (i < tail.size() && tail.at(i) >= '0' && tail.at(i) <= '9' && nPos <= nSize)
        nPos = nPos * 10 + (tail.at(i++) - '0');
    file.m_nXrefPos = bNegative ? -nPos : nPos;
}

// Reads the line before the table, then adds one stub per entry. The objects are not loaded here,
// only their handles and positions are made known. Stubs added before a bad entry stay in the
// project when this throws.
void CPressyardProject::ReadXrefSection(TaskFileContext& file)
{
    if (!file.Seek(file.m_nXrefPos))
        Throw(QvCode::CannotFindXrefMarker, u"在文件中，找不到交叉引用标记");
    char line[kXrefLineMax] = {};
    file.ReadLine(line, kXrefLineMax);
    if (std::strncmp(line, "xref", 4) != 0)
        Throw(QvCode::CannotFindXrefMarker, u"在文件中，找不到交叉引用标记");
    const QList<QByteArray> words = Words(line);
    // For "xref 3 4 2 1 8" these become 3 entries with fields of 4, 2, 1 and 8 bytes. Parsing
    // stops at the first word that is not a number, so nothing after it is used.
    int64_t values[5] = {};
    bool bOk = words.size() >= 6;
    for (int i = 0; bOk && i < 5; ++i)
        bOk = ParseInt64(words.at(i + 1), values[i]);
    // Each field is read into a zeroed field of 4, 4, 4 and 8 bytes; wider or empty fields cannot be read.
    static constexpr int64_t kMaxWidth[4] = {4, 4, 4, 8};
    // The limits keep an entry within the 20-byte buffer and within what GetLE can shift, as the
    // widths come from the file.
    for (int i = 0; bOk && i < 4; ++i)
        bOk = values[i + 1] >= 1 && values[i + 1] <= kMaxWidth[i];
    // A count of zero is accepted and gives a project without stubs from the file.
    if (!bOk || values[0] < 0)
        Throw(QvCode::CannotFindXrefMarker, u"在文件中，找不到交叉引用标记");

    const int nWidths[4] = {int(values[1]), int(values[2]), int(values[3]), int(values[4])};
    // 15 bytes for a table written by SaveXrefSectionRec, but other widths within the limits are
    // read as well.
    const int nEntry = nWidths[0] + nWidths[1] + nWidths[2] + nWidths[3];
    // A count larger than the rest of the file can hold ends at the file's end like a short table.
    for (int64_t n = 0; n < values[0]; ++n)
    {
        unsigned char entry[4 + 4 + 4 + 8] = {};
        if (file.AtEnd() || !file.Read(reinterpret_cast<char*>(entry), nEntry))
            Throw(QvCode::TruncatedXrefStream, u"交叉引用表不完整");
        const unsigned char* p = entry;
        // Going through 32 unsigned bits restores the sign of a four-byte field: FF FF FF FF
        // becomes -1, the mark of an object without a record. In a narrower field the upper bits
        // are zero, so FF FF in two bytes would be 65535.
        const int32_t nFilePos = static_cast<int32_t>(static_cast<uint32_t>(GetLE(p, nWidths[0])));
        p += nWidths[0];
        const int32_t nType = static_cast<int32_t>(static_cast<uint32_t>(GetLE(p, nWidths[1])));
        p += nWidths[1];
        const int32_t nState = static_cast<int32_t>(static_cast<uint32_t>(GetLE(p, nWidths[2])));
        p += nWidths[2];
        const int64_t nHandle = static_cast<int64_t>(GetLE(p, nWidths[3]));
        // Handles start at 100 and only grow; zero or negative ones name no object.
        if (nHandle <= 0 || !AppendInforObject(nFilePos, nType, nState, nHandle))
            Throw(QvCode::CannotAppendInforObject, u"向项目中添加对象失败");
    }
}

namespace
{
// Reads and inflates the record at nPos of the file's bytes as the loading thread would read it through
// the file. Safe on any thread: it touches no object.
void ReadRecord(const QByteArray& bytes, int64_t nPos, bool bLargeToo, TaskFileLoads::Record& record)
{
    using State = TaskFileLoads::State;
    // A position right at the end passes here, but the line read there is empty and is refused for
    // having too few words.
    if (nPos < 0 || nPos > bytes.size())
    {
        record.state = State::ReadFault;
        return;
    }
    char line[kRecordLineMax] = {};
    // The position returned is the one behind the line, where the compressed bytes begin.
    nPos = TaskFile::ReadLineAt(bytes, nPos, line, kRecordLineMax);
    const QList<QByteArray> words = Words(line);
    int64_t nCompressed = 0;
    int64_t nBound = 0;
    // The size is compared with what is left rather than added to the position, so a huge number
    // cannot overflow the sum. With data starting at 400 in a file of 1000 bytes, at most 600 are
    // accepted.
    if (words.size() < 5 || !ParseInt64(words.at(3), nCompressed) || !ParseInt64(words.at(4), nBound) ||
        nCompressed < 0 || nCompressed > bytes.size() - nPos)
    {
        record.state = State::ReadFault;
        return;
    }
    // Judged by the announced bound, before any memory is taken. The workers leave such a record
    // to LoadObject, which reads it alone at its turn, so several large texts are not held at the
    // same time.
    if (!bLargeToo && nBound > TaskFileLoads::kLargestAhead)
    {
        record.state = State::Deferred;
        return;
    }
    // Inflated into a buffer kept by the thread, then copied at its size: a buffer of the announced bound
    // for every record would be taken and handed back tens of thousands of times.
    thread_local QByteArray t_buffer;
    if (!TaskFile::Inflate(bytes.constData() + nPos, nCompressed, nBound, t_buffer))
    {
        record.state = State::XmlFault;
        return;
    }
    // Built from pointer and size to force a real copy. A plain assignment would share the
    // thread's buffer, with all its spare capacity, between records.
    record.text = QByteArray(t_buffer.constData(), t_buffer.size());
    // One large record should not leave its buffer with the thread for the rest of the run.
    if (t_buffer.capacity() > TaskFileLoads::kLargestAhead + TaskFile::kStep)
        t_buffer = QByteArray();
    record.state = State::Inflated;
}

// The first element named Item in document order, as "//Item" selects it.
pugi::xml_node FirstItem(const pugi::xml_document& doc)
{
    return doc.find_node([](pugi::xml_node node) { return QvXml::NameIs(node, "Item"); });
}

// Queues the reading of the chunk of records from nStart on.
std::shared_ptr<TaskFileLoads::Chunk> QueueChunk(TaskFileLoads& loads, const QByteArray& bytes, size_t nStart)
{
    // As in MakeChunk, the start must lie inside the order.
    auto pChunk = std::make_shared<TaskFileLoads::Chunk>();
    pChunk->nStart = nStart;
    pChunk->records.resize(std::min(loads.order.size(), nStart + TaskFileLoads::kChunk) - nStart);
    // The job holds a raw pointer because the chunk owns the job; a shared pointer in it would
    // make the two keep each other alive. So a chunk may be dropped only after waiting for its
    // job. The positions must not grow from here on either, as the job points into them.
    TaskFileLoads::Chunk* pRaw = pChunk.get();
    const int64_t* pPositions = loads.positions.data() + nStart;
    // Each call writes only the record of its own index, so the workers need no lock among
    // themselves.
    pChunk->pJob = std::make_shared<TaskFileWorkers::Job>(
        pChunk->records.size(),
        [pRaw, pPositions, &bytes](size_t i) { ReadRecord(bytes, pPositions[i], false, pRaw->records[i]); });
    loads.workers.Queue(pChunk->pJob);
    return pChunk;
}

// The record read ahead for the stub, or null when it was not read ahead. Records skipped on the way are
// dropped.
TaskFileLoads::Record* RecordReadAhead(TaskFileLoads& loads, const QByteArray& bytes,
                                       const CInforDbStub* pStub)
{
    // Null for a stub that is not in the list, that lies behind the cursor or whose position has
    // changed since the list was made. LoadObject then reads the record itself, so an order other
    // than the expected one costs time but not correctness.
    const auto found = loads.index.find(pStub);
    if (found == loads.index.end() || found->second < loads.nCursor ||
        loads.positions[found->second] != pStub->m_nFilePos)
        return nullptr;
    loads.nCursor = found->second;
    auto chunkEnd = [](const TaskFileLoads::Chunk& chunk) { return chunk.nStart + chunk.records.size(); };
    while (!loads.chunks.empty() && loads.nCursor >= chunkEnd(*loads.chunks.front()))
    {
        // The workers may still be reading a chunk that is skipped whole.
        loads.workers.Wait(*loads.chunks.front()->pJob);
        loads.chunks.pop_front();
    }
    // The start is rounded down to a chunk boundary: with chunks of 32, a cursor at 70 gives a
    // chunk from 64 to 95, and the record is the seventh in it.
    if (loads.chunks.empty())
        loads.chunks.push_back(
            QueueChunk(loads, bytes, loads.nCursor - loads.nCursor % TaskFileLoads::kChunk));
    // Tops the queue up so that the workers have the following chunks to read while this thread
    // parses and builds objects.
    while (loads.chunks.size() < TaskFileLoads::kAhead && chunkEnd(*loads.chunks.back()) < loads.order.size())
        loads.chunks.push_back(QueueChunk(loads, bytes, chunkEnd(*loads.chunks.back())));
    TaskFileLoads::Chunk& chunk = *loads.chunks.front();
    loads.workers.Wait(*chunk.pJob);
    // The pointer leads into the front chunk and is valid until a later call drops that chunk. As
    // the cursor moves past the record, asking for the same stub again gives null.
    return &chunk.records[loads.nCursor++ - chunk.nStart];
}
} // namespace

// Knows two kinds of failure. A record that cannot be read, inflated or parsed throws and ends the
// load; one that names an unsuitable class or does not fit its object only leaves its stub
// unloaded, and the next object follows.
void CPressyardProject::LoadObject(CInforDbObjectID& id, CKestrinContex* pContext)
{
    if (StopBeforeObject(pContext))
        return;
    TaskFileContext* pFile = FileOf(pContext);
    CInforDbStub* pStub = id.Stub();
    // A record that could not be written leaves its object unloaded; the rest of the task still loads.
    if (!pFile || !pStub || pStub->m_nFilePos < 0 || pStub->Object())
        return;
    TaskFileLoads::Record* pRecord =
        pFile->m_pLoads ? RecordReadAhead(*pFile->m_pLoads, pFile->Bytes(), pStub) : nullptr;
    TaskFileLoads::Record own;
    if (!pRecord || pRecord->state == TaskFileLoads::State::Deferred)
    {
        // Large records are allowed here, so this read does not come back as deferred.
        ReadRecord(pFile->Bytes(), pStub->m_nFilePos, true, own);
        pRecord = &own;
    }
    // The text goes with this call, however it ends.
    const QByteArray text = std::move(pRecord->text);
    pRecord->text = QByteArray();
    if (pRecord->state == TaskFileLoads::State::ReadFault)
        Throw(QvCode::ErrorReadInforObject, u"读取对象失败");
    pugi::xml_document doc;
    // Blanks written with xml:space="preserve" (table separators) are values, not indentation.
    if (pRecord->state != TaskFileLoads::State::Inflated || !QvXml::LoadStringKeepingBlanks(doc, text))
        Throw(QvCode::ErrorLoadXml, u"读XML文件错误");
    pugi::xml_node item = FirstItem(doc);
    if (!item)
        Throw(QvCode::ErrorLoadXml, u"读XML文件错误");
    pugi::xml_node classNode = item.first_child();
    pugi::xml_node objectNode = classNode ? classNode.next_sibling() : pugi::xml_node();
    // A missing element counts as damaged XML and throws, while elements with other names, checked
    // next, only skip the object.
    if (!objectNode)
        Throw(QvCode::ErrorLoadXml, u"读XML文件错误");
    if (!QvXml::NameIs(classNode, "ClassName") || !QvXml::NameIs(objectNode, "Object"))
        return;

    const QString strClassName = QvXml::Text(classNode);
    // The name comes from the file, so it is checked before it is used to look up and create a
    // class.
    if (!TaskFile::IsPersistentClassName(strClassName))
        return;
    const QvRuntimeClass* pClass = QvRuntimeClass::FromName(strClassName);
    // A registered class outside the CInforObject family could not be bound to a stub, so it is
    // turned down before an instance is made.
    if (!pClass || !pClass->IsDerivedFrom(QV_RUNTIME_CLASS(CInforObject)))
        return;
    try
    {
        QvSmartPtr<CInforObject> object(dynamic_cast<CInforObject*>(pClass->CreateObject()));
        if (!object)
            return;
        object->LoadFromXML(objectNode, pContext, nullptr);
        // Bound only after the object has read itself completely; an error on the way leaves the
        // stub empty instead of holding a half-filled object.
        BindInforObject(id, object.Get());
    }
    catch (const QvError&)
    {
        // A record that does not describe its object leaves that stub unloaded.
    }
}

// Prepares the project for a new task in steps that each look for an existing object before
// creating one, so what is already there is reused. Returns a negative value on failure; objects
// added before the failing step stay in the project.
int CPressyardProject::InitNewTask(void*)
{
    TaskType = MainUserPreference::m_nTaskType;
    DigInformation = 0;
    const int nResult = Initial(QStringLiteral(" LastSettings"));
    if (nResult < 0)
        return nResult;

    // An id left over from a task file that failed to load may not open: such a task gets a new structure.
    QvSmartPtr<CProductStructure> structure = OpenAs<CProductStructure>(ProductStructureID, QvDw::eWrite);
    if (!structure)
    {
        structure = new (std::nothrow) CProductStructure;
        CInforDbStub* pStub = structure ? AppendInforObject(structure.Get()) : nullptr;
        if (!pStub)
        {
            CSharedGlobals::SetLastErrorCode(eMemoryAllocError);
            return -1;
        }
        ProductStructureID = pStub;
    }
    QvSmartPtr<CInforKestrinConfig> config = OpenAs<CInforKestrinConfig>(InforKestrinConfig(), QvDw::eRead);
    // Without columns the task still needs its catalogue: without it a saved task would lose its lists.
    const bool bColumns = structure->InitUsingConfig(config.Get()) == 0;

    // A configuration already present is overwritten with the user's settings; otherwise a new one
    // is added to the list, so repeated calls do not pile up entries.
    QvSmartPtr<CPdfSettingConfig> pdfSettings(FindCustomConfig(QStringLiteral("CPdfSettingConfig")));
    if (pdfSettings)
    {
        *pdfSettings = PDFUserPreference::m_cPdfSettingConfig;
    }
    else
    {
        pdfSettings = new (std::nothrow) CPdfSettingConfig;
        std::list<CInforDbObjectID>* pCustomIds = GetCustomConfigIdsList();
        if (!pdfSettings || !pCustomIds)
        {
            CSharedGlobals::SetLastErrorCode(eMemoryAllocError);
            return -1;
        }
        *pdfSettings = PDFUserPreference::m_cPdfSettingConfig;
        // The handle has to be assigned before the id is taken, as the list stores the id and not
        // the object.
        pdfSettings->AssignHandle(this, 1);
        pCustomIds->push_back(pdfSettings->ObjectId());
    }

    QvSmartPtr<CQvTrailer> trailer = OpenAs<CQvTrailer>(TrailerId(), QvDw::eWrite);
    if (!trailer)
        return -1;
    // A trailer that already names a catalogue keeps it.
    if (trailer->m_catalogId.IsNull())
    {
        QvSmartPtr<CPressyardProjectCatalog> catalog(new (std::nothrow) CPressyardProjectCatalog);
        CInforDbStub* pStub = catalog ? AppendInforObject(catalog.Get()) : nullptr;
        if (!pStub)
        {
            CSharedGlobals::SetLastErrorCode(eMemoryAllocError);
            return -1;
        }
        trailer->m_catalogId = pStub;
    }
    // The missing columns are reported only now, after the settings and the catalogue have been
    // set up.
    return bColumns ? nResult : -1;
}

// Returns -1 when the settings or papers do not open, otherwise the number of failed measurements:
// with printer option 1 one per available paper, else 0 or 1 for the task's single printer. Of
// five available papers with two that cannot be measured, the result is 2.
int CPressyardProject::CheckPrinters(CAppPrinter& printer)
{
    QvSmartPtr<CPrintSettingConfig> settings =
        OpenAs<CPrintSettingConfig>(PrintSettingConfig(), QvDw::eWrite);
    if (!settings)
        return -1;
    if (settings->m_nPrinterOption == 1)
    {
        QvSmartPtr<CCandidatePaperList> papers =
            OpenAs<CCandidatePaperList>(CandidatePaperList(), QvDw::eWrite);
        if (!papers)
            return -1;
        int nCleared = 0;
        for (int i = 0; i < papers->GetSize(); ++i)
        {
            CCandidatePaper& paper = papers->GetAt(i);
            // Papers marked unavailable are not measured; they keep their old PrinterReady value
            // and do not count.
            if (!paper.m_bAvailable)
                continue;
            paper.PrinterReady = printer.MeasurePaperMargins(paper) ? 1 : 0;
            if (!paper.PrinterReady)
                ++nCleared;
        }
        return nCleared;
    }
    return printer.MeasureTaskPrinter(this, m_dPrinterGeometry) ? 0 : 1;
}

// Shortens DrawingWindowList, so it must not be called from a loop over that list. The callers
// gather the ids first and remove them afterwards.
void CPressyardProject::RemoveFromWindowLists(const CInforDbObjectID& id)
{
    RemoveId(DrawingWindowList, id);
    RemoveId(m_CheckedDrawingWindows, id);
    RemoveId(DrawingWindowPrintedList, id);
}

// Frees an object by one of two ways, depending on who holds it. The pointer must not be used
// after the call.
void CPressyardProject::DestroyObject(CInforObject* pObject)
{
    if (!pObject)
        return;
    CInforDbStub* pStub = pObject->ObjectId().Stub();
    // The stub route is taken only if the stub still holds this very object and the handle still
    // leads to that stub; after a removal either may no longer be so.
    if (pStub && pStub->Object() == pObject && FromHandle(pObject->RetHandle()) == pStub)
    {
        // The stub's reference is the one that frees it; the stub stays, erased and empty.
        pStub->m_nState = CInforDbStub::eErased;
        // The object is cut off from project and stub first, because dropping the stub's reference
        // on the next line may delete it.
        pObject->SetProjectAndStub(nullptr, nullptr);
        pStub->SetObject(nullptr);
        return;
    }
    // With no stub to release it, the object is deleted only if nobody holds a reference;
    // otherwise the last holder frees it.
    if (pObject->NumRefs() <= 0)
        delete pObject;
}

// Takes a window out of the lists together with the other windows that use its view port. Returns
// 1 when a list changed and a rebuild, if one was needed, worked; 0 stands for nothing changed or
// for a failed rebuild, in which case the windows are already gone from the lists.
int CPressyardProject::UnlinkDrawingWindow(CDrawingWindow* pWindow, int bDestroy, CKestrinContex* pContext,
                                           int bRebuild)
{
    if (!pWindow)
        return 0;
    QvSmartPtr<CViewPort> viewPort = OpenAs<CViewPort>(pWindow->GetViewPort(), QvDw::eRead);
    const CInforDbObjectID self = pWindow->ObjectId();
    std::vector<CInforDbObjectID> own;
    std::vector<CInforDbObjectID> sharing;
    for (const CInforDbObjectID& id : DrawingWindowList)
    {
        // A window without an id must not match, or it would pair up with null ids in the list.
        if (!self.IsNull() && id == self)
        {
            own.push_back(id);
            continue;
        }
        if (!viewPort)
            continue;
        QvSmartPtr<CDrawingWindow> other = OpenAs<CDrawingWindow>(id, QvDw::eRead);
        if (other && other->IsReferenced(viewPort.Get()))
            sharing.push_back(id);
    }
    // The sharing windows are removed from the project itself, while the given window only leaves
    // the lists unless bDestroy is set.
    for (const CInforDbObjectID& id : sharing)
    {
        RemoveFromWindowLists(id);
        QvSmartPtr<CDrawingWindow> other = OpenAs<CDrawingWindow>(id, QvDw::eWrite);
        if (other)
            RemoveInforObject(other.Get());
    }
    for (const CInforDbObjectID& id : own)
        RemoveFromWindowLists(id);
    const bool bChanged = !own.empty() || !sharing.empty();
    // Comes after the last use of the window, and before the rebuild, which walks the shortened
    // list.
    if (bDestroy)
        DestroyObject(pWindow);
    if (!bChanged)
        return 0;
    if (bRebuild && HasProductStructure() && RebuildProductStructure(pContext) != 0)
        return 0;
    return 1;
}

// Removes the document and the windows that refer to it, and returns how many windows that were.
// The product structure is rebuilt only if there were some.
int CPressyardProject::RemoveDrawingDoc(CDrawingDoc* pDocument, int bDestroy)
{
    if (!pDocument)
        return 0;
    std::vector<CInforDbObjectID> windows;
    for (const CInforDbObjectID& id : DrawingWindowList)
    {
        QvSmartPtr<CDrawingWindow> window = OpenAs<CDrawingWindow>(id, QvDw::eRead);
        // An id listed twice is gathered once, so its handle is removed once and the returned
        // count is that of distinct windows.
        if (window && window->IsReferenced(pDocument) &&
            std::find(windows.begin(), windows.end(), id) == windows.end())
            windows.push_back(id);
    }
    for (const CInforDbObjectID& id : windows)
    {
        RemoveFromWindowLists(id);
        RemoveHandle(id.GetHandle());
    }
    // Read while the document is still registered, so that clearing the lists below does not
    // depend on what the object tells after its removal.
    const CInforDbObjectID docId = pDocument->ObjectId();
    RemoveInforObject(pDocument);
    RemoveId(DrawingDocList, docId);
    RemoveId(m_CheckedDrawingDocs, docId);
    if (bDestroy)
        DestroyObject(pDocument);
    if (!windows.empty() && HasProductStructure())
        RebuildProductStructure(nullptr);
    return static_cast<int>(windows.size());
}

// An empty structure counts as none: removing a window does not build a tree that was not there
// before.
bool CPressyardProject::HasProductStructure()
{
    QvSmartPtr<CProductStructure> structure = OpenAs<CProductStructure>(ProductStructureID, QvDw::eRead);
    return structure && !structure->IsEmpty();
}

// Clears the product structure and fills it again from DrawingWindowList in list order. Returns 0,
// or -1 when there is no structure or a window fails; at the first failing window the loop ends,
// and what was added before it stays.
int CPressyardProject::RebuildProductStructure(CKestrinContex* pContext)
{
    QvSmartPtr<CProductStructure> structure = OpenAs<CProductStructure>(ProductStructureID, QvDw::eRead);
    if (!structure)
        return -1;
    CKestrinContex local;
    local.m_pProject = this;
    CKestrinContex* pUsed = pContext ? pContext : &local;
    // The structure adds its units and nodes to the context's project.
    CInforProject* pSavedProject = pUsed->m_pProject;
    if (!pUsed->m_pProject)
        pUsed->m_pProject = this;
    // Puts the context's project back on every way out, including the errors thrown below.
    struct RestoreProject
    {
        CKestrinContex* m_pContext;
        CInforProject* m_pProject;
        ~RestoreProject() { m_pContext->m_pProject = m_pProject; }
    } restore{pUsed, pSavedProject};

    // The checked ids name nodes that are about to be cleared, so the checks cannot be carried
    // over to the new tree.
    m_CheckedProductNodes.clear();
    structure->Clear(1, this);

    // Both pointers are null without a context, so a non-null report also means that the context
    // may be used further down.
    CReport* pReport = pContext ? pContext->m_pReport : nullptr;
    CHostAppProgressMeter* pMeter = pContext ? pContext->m_pProgressMeter : nullptr;
    if (pReport)
    {
        pReport->addRecord(QvCode::Message, TableText(125, u"开始重建产品结构树..."));
        pReport->Flush();
    }
    if (pMeter)
    {
        pMeter->Start(TableText(126, u"构建产品结构树"));
        // One step per window, matching the single MeterProgress call at the end of each pass.
        pMeter->SetLimit(static_cast<int>(DrawingWindowList.size()));
    }

    int nResult = 0;
    try
    {
        for (const CInforDbObjectID& id : DrawingWindowList)
        {
            // The archive opens its window as a CDrawingWindow: another class in the list throws.
            if (structure->AddArchive(CEngineerArchive(id, 1), nullptr, pUsed) == -1)
            {
                nResult = -1;
                if (pReport)
                {
                    pContext->m_nStatus = QvStatus::Cancelled;
                    const int nCode = CSharedGlobals::GetLastErrorCode();
                    pReport->addRecord(nCode, CodeText(nCode, u"??"),
                                       QStringLiteral("CPressyardDoc::AddDrawingWindowFromDrawingDoc"));
                    pReport->Flush();
                }
                break;
            }
            if (pReport)
                pReport->Flush();
            if (pMeter)
                pMeter->MeterProgress();
        }
    }
    catch (const QvErrorNotThatKindOfClass&)
    {
        // A list entry of another class: the rebuild fails like any other failed window.
        if (pMeter)
            pMeter->Stop();
        CSharedGlobals::SetLastErrorCode(eNotThatKindOfClass);
        if (pReport)
        {
            pContext->m_nStatus = QvStatus::Cancelled;
            pReport->addRecord(eNotThatKindOfClass, CodeText(eNotThatKindOfClass, u"??"),
                               QStringLiteral("CPressyardDoc::AddDrawingWindowFromDrawingDoc"));
            pReport->Flush();
        }
        return -1;
    }
    catch (...)
    {
        // The meter is stopped however the work ends.
        if (pMeter)
            pMeter->Stop();
        throw;
    }

    if (pMeter)
        pMeter->Stop();
    if (pReport)
    {
        pReport->addRecord(QvCode::Message, LoadResString(IDS_PRODUCT_TREE_REBUILT));
        pReport->Flush();
    }
    return nResult;
}

// Compares paths without regard to case and returns the first match, or null. Documents that do
// not open are passed over. The pointer returned holds no reference of its own, so it must not be
// kept beyond the document's removal.
CDrawingDoc* CPressyardProject::FindDrawingDocByPath(const QString& strPath)
{
    for (const CInforDbObjectID& id : DrawingDocList)
    {
        QvSmartPtr<CDrawingDoc> document = OpenAs<CDrawingDoc>(id, QvDw::eRead);
        if (document && document->GetFileName().compare(strPath, Qt::CaseInsensitive) == 0)
            return document.Get();
    }
    return nullptr;
}

// Compares ids, not pointers, so the answer does not depend on which pointer to the node the
// caller has. After RebuildProductStructure it is 0 until nodes are checked again, since the list
// is emptied there.
int CPressyardProject::IsProductNodeChecked(CInforObject* pNode) const
{
    if (!pNode)
        return 0;
    const CInforDbObjectID id = pNode->ObjectId();
    return std::find(m_CheckedProductNodes.begin(), m_CheckedProductNodes.end(), id) !=
                   m_CheckedProductNodes.end()
               ? 1
               : 0;
}
