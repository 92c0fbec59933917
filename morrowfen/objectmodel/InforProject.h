#pragma once

#include "morrowfen/objectmodel/InforObject.h"
#include "morrowfen/objectmodel/SingleThread.h"

#include <QString>

#include <cstdint>
#include <list>
#include <map>

// Handle-ordered map of a project's entries. It does not free its stubs when destroyed; Clear does.
class CHandleTable
{
public:
    using Map = std::map<uint64_t, CInforDbStub*>;

    CInforDbStub* Add(CInforObject* pObject, CInforProject* pProject);
    CInforDbStub* Add(const QvSmartPtr<CInforObject>& object, CInforProject* pProject);
    CInforDbStub* Add(long nFilePos, int nType, int nState, int64_t nHandle);

    void Remove(CInforObject* pObject);
    void Remove(const QvSmartPtr<CInforObject>& object);
    void Remove(const CInfoHandle& handle);
    void Remove(int64_t nHandle);

    CInforDbStub* Find(const CInfoHandle& handle) const;
    CInforDbStub* Find(int64_t nHandle) const;

    void Purge();
    void Clear();
    int GetSize() const { return static_cast<int>(m_map.size()); }

    const Map& Entries() const { return m_map; }

private:
    CInforDbStub* Enter(uint64_t nHandle, CInforDbStub* pStub);

    Map m_map;
};

// The object database of one task. It owns every persistent object of the task through its handle table,
// numbers them from 100 and never reuses a handle. The host derives its task project from it and
// overrides the seven virtual operations to write and read the task file; the walks here call them in
// handle order. One recursive lock guards the counter and the table; any thread may call the locked
// operations, but objects themselves are used by one thread at a time.
class CQvTrailer;
class CSettingConfig;

class CInforProject
{
public:
    CInforProject() = default;
    CInforProject(const CInforProject&) = delete;
    CInforProject& operator=(const CInforProject&) = delete;
    virtual ~CInforProject();

    virtual CInforDbStub* AppendInforObject(long nFilePos, int nType, int nState, int64_t nHandle);
    virtual CInforDbStub* AppendInforObject(CInforObject* pObject);
    virtual int RemoveInforObject(CInforDbObjectID id);
    virtual int RemoveInforObject(CInforObject* pObject);
    // Writes the object and returns its record's file position, negative on failure.
    virtual long SaveObject(const CInforDbObjectID& id, CKestrinContex* pContext);
    virtual long SaveXrefSectionRec(long nFilePos, unsigned short nType, unsigned char nState,
                                    int64_t nHandle, CKestrinContex* pContext);
    virtual void LoadObject(CInforDbObjectID& id, CKestrinContex* pContext);

    void BindInforObject(CInforDbObjectID& id, CInforObject* pObject);
    CInforDbStub* AddToHandleTable(CInforObject* pObject);
    int64_t AssignHandle();
    CInforDbStub* FromHandle(const CInfoHandle& handle);
    CInforDbStub* FromHandle(int64_t nHandle);
    void RemoveHandle(const CInfoHandle& handle);
    void RemoveHandle(int64_t nHandle);
    void Purge();
    int GetObjectNum() const;
    CHandleTable* HandleTable() { return &m_handleTable; }
    QvDw::QztVersion GetVersion() const { return m_nVersion; }
    void SetVersion(QvDw::QztVersion nVersion) { m_nVersion = nVersion; }

    // Makes the trailer of a new project and lets it create the missing settings objects from a set (null:
    // " LastSettings"). 0, or -1 with the last error code set.
    int Initial(const QString& strSet = QString());
    // Saves the task's settings objects into a set (null: " LastSettings"); 0 when all were saved.
    int SyncConfigsTo(const QString& strSet = QString());

    // The ids of the task's settings objects; null ids without trailer. A trailer object of another class
    // throws QvErrorNotThatKindOfClass.
    CInforDbObjectID InforKestrinConfig();
    CInforDbObjectID BomConfig();
    CInforDbObjectID PrintSettingConfig();
    CInforDbObjectID PdfConvertConfig();
    CInforDbObjectID PredefineDrawingFormList();
    CInforDbObjectID ProportionList();
    CInforDbObjectID CandidatePaperList();
    // The industry of the task; a null text without trailer.
    QString GetCurrentIndustry();
    void SetCurrentIndustry(const QString& strIndustry);
    // The trailer's custom configuration ids, which the caller may change; null without trailer.
    std::list<CInforDbObjectID>* GetCustomConfigIdsList();
    // The first custom configuration whose class is the registered class of that name or derives from it.
    QvSmartPtr<CSettingConfig> FindCustomConfig(const QString& strClassName);

    CInforDbObjectID TrailerId() const { return m_trailerId; }
    SingleThreadSection* Lock() { return &m_lock; }
    uint64_t NextHandle() const { return m_nNextHandle; }

protected:
    int SaveObjects(CKestrinContex* pContext);
    long SaveXrefSection(CKestrinContex* pContext);
    void LoadObjects(CKestrinContex* pContext);
    void SetTrailer();

    CInforDbObjectID m_trailerId;

private:
    void AdvanceCounterPast(const CInfoHandle& handle);
    // The trailer object, or null; throws for an object of another class.
    QvSmartPtr<CQvTrailer> OpenTrailer();
    CInforDbObjectID TrailerField(CInforDbObjectID CQvTrailer::*pField);

    QvDw::QztVersion m_nVersion = QvDw::eQztVersion1;
    SingleThreadSection m_lock;
    uint64_t m_nNextHandle = 100;
    CHandleTable m_handleTable;
};
