/*
 * Keeps a project's objects in a table sorted by handle and gives new objects their handles.
 * Objects enter either as file records, whose stubs are filled by loading, or as live objects, and
 * the handle counter is moved past each one entered. Removal only marks an entry erased; Purge
 * later lets its object go, and Clear deletes the stubs. The settings are reached through one
 * table entry, the trailer, which Initial creates or SetTrailer picks. Methods here call one
 * another with the project's lock held, so that lock has to admit the same thread again.
 */
#include "morrowfen/objectmodel/InforProject.h"

#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvTrailer.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/SettingConfig.h"

#include <new>

namespace
{
constexpr int kCannotAppendInforObject = 13;
} // namespace

// ---- CHandleTable

CInforDbStub* CHandleTable::Enter(uint64_t nHandle, CInforDbStub* pStub)
{
    // A handle is entered once; the table keeps its first entry and the caller gets that one back.
    auto [it, bInserted] = m_map.emplace(nHandle, pStub);
    // The stub was handed over for good: if the handle is taken it is deleted here, which also
    // releases an object it holds.
    if (!bInserted)
    {
        delete pStub;
        return it->second;
    }
    return pStub;
}

// The search ignores the state, so an erased entry still blocks its handle. The project argument
// plays no part.
CInforDbStub* CHandleTable::Add(CInforObject* pObject, CInforProject*)
{
    if (!pObject)
        return nullptr;
    const uint64_t nHandle = static_cast<uint64_t>(pObject->RetHandle().ToHugeInt());
    // A new object's handle lies past every other: it goes to the end of the table without a search.
    const bool bPastAll = m_map.empty() || nHandle > m_map.rbegin()->first;
    // The stub would hold the only reference and free the object on the way out: a taken handle is
    // refused before the object is touched.
    if (!bPastAll && Find(static_cast<int64_t>(nHandle)))
    {
        CSharedGlobals::SetLastErrorCode(kCannotAppendInforObject);
        return nullptr;
    }
    CInforDbStub* pStub = new (std::nothrow) CInforDbStub;
    if (!pStub)
    {
        CSharedGlobals::SetLastErrorCode(eMemoryAllocError);
        return nullptr;
    }
    pStub->SetObject(pObject);
    pStub->m_nState = CInforDbStub::eBound;
    // With 0x20 as the last key, handle 0x21 is placed at the end directly, while 0x15 was
    // searched for above and goes through Enter.
    if (bPastAll)
    {
        m_map.emplace_hint(m_map.end(), nHandle, pStub);
        return pStub;
    }
    return Enter(nHandle, pStub);
}

CInforDbStub* CHandleTable::Add(const QvSmartPtr<CInforObject>& object, CInforProject* pProject)
{
    return Add(object.Get(), pProject);
}

// A repeated handle gives back the earlier stub with its own position, type and state; the values
// passed the second time are dropped.
CInforDbStub* CHandleTable::Add(long nFilePos, int nType, int nState, int64_t nHandle)
{
    CInforDbStub* pStub = new (std::nothrow) CInforDbStub;
    if (!pStub)
    {
        CSharedGlobals::SetLastErrorCode(eMemoryAllocError);
        return nullptr;
    }
    pStub->m_nFilePos = static_cast<int32_t>(nFilePos);
    pStub->m_nType = static_cast<uint16_t>(nType);
    pStub->m_nState = nState;
    return Enter(static_cast<uint64_t>(nHandle), pStub);
}

void CHandleTable::Remove(CInforObject* pObject)
{
    if (pObject)
        Remove(pObject->RetHandle());
}

void CHandleTable::Remove(const QvSmartPtr<CInforObject>& object)
{
    Remove(object.Get());
}

void CHandleTable::Remove(const CInfoHandle& handle)
{
    Remove(handle.ToHugeInt());
}

// Only the state changes: the stub keeps its object and stays in the table, so ids holding its
// address remain usable and can still open it when they ask for erased objects.
void CHandleTable::Remove(int64_t nHandle)
{
    if (CInforDbStub* pStub = Find(nHandle))
        pStub->m_nState = CInforDbStub::eErased;
}

CInforDbStub* CHandleTable::Find(const CInfoHandle& handle) const
{
    return Find(handle.ToHugeInt());
}

CInforDbStub* CHandleTable::Find(int64_t nHandle) const
{
    auto it = m_map.find(static_cast<uint64_t>(nHandle));
    return it == m_map.end() ? nullptr : it->second;
}

// Releases the objects of erased entries but leaves their stubs, since ids hold plain pointers to
// them.
void CHandleTable::Purge()
{
    for (auto& [nHandle, pStub] : m_map)
    {
        if (pStub && pStub->m_nState == CInforDbStub::eErased)
            pStub->SetObject(nullptr);
    }
}

// Deletes the stubs themselves, so an id taken from this table must not be used afterwards.
void CHandleTable::Clear()
{
    // Objects may reach back into the table while they are destroyed, so the map is emptied first.
    Map entries;
    entries.swap(m_map);
    for (auto& [nHandle, pStub] : entries)
        delete pStub;
}

// ---- CInforProject

CInforProject::~CInforProject()
{
    m_handleTable.Clear();
}

// Keeps the counter above the handles entered: with the next handle at 5, entering 9 makes it 10
// and entering 3 leaves it at 5.
void CInforProject::AdvanceCounterPast(const CInfoHandle& handle)
{
    const uint64_t nHandle = static_cast<uint64_t>(handle.ToHugeInt());
    if (nHandle >= m_nNextHandle)
        m_nNextHandle = nHandle + 1;
}

CInforDbStub* CInforProject::AppendInforObject(long nFilePos, int nType, int nState, int64_t nHandle)
{
    SingleThreadGuard guard(&m_lock);
    CInforDbStub* pStub = m_handleTable.Add(nFilePos, nType, nState, nHandle);
    if (pStub)
        AdvanceCounterPast(CInfoHandle(nHandle));
    return pStub;
}

CInforDbStub* CInforProject::AppendInforObject(CInforObject* pObject)
{
    SingleThreadGuard guard(&m_lock);
    if (!pObject)
        return nullptr;
    // AssignHandle's int64_t selects the constructor that takes the value; a plain int would give
    // the null handle. An object that already has a handle keeps it, and is refused with a null
    // result if that handle is taken.
    if (pObject->RetHandle().isNull())
        pObject->SetHandle(CInfoHandle(AssignHandle()));
    return AddToHandleTable(pObject);
}

int CInforProject::RemoveInforObject(CInforDbObjectID id)
{
    SingleThreadGuard guard(&m_lock);
    if (id.IsNull())
        return -1;
    QvSmartPtr<CInforObject> object = id.SafeOpenObject(QvDw::eWrite, false);
    // An id that does not open, such as one already erased, changes nothing and still returns 0;
    // -1 is kept for a null id.
    if (object)
        m_handleTable.Remove(object->RetHandle());
    return 0;
}

int CInforProject::RemoveInforObject(CInforObject* pObject)
{
    SingleThreadGuard guard(&m_lock);
    if (!pObject)
        return -1;
    // The object loses its project but keeps its stub, so its ObjectId still names its old entry.
    pObject->SetProjectAndStub(nullptr, pObject->ObjectId().Stub());
    m_handleTable.Remove(pObject->RetHandle());
    return 0;
}

long CInforProject::SaveObject(const CInforDbObjectID&, CKestrinContex*)
{
    return 0;
}

long CInforProject::SaveXrefSectionRec(long, unsigned short, unsigned char, int64_t, CKestrinContex*)
{
    return 0;
}

void CInforProject::LoadObject(CInforDbObjectID&, CKestrinContex*) {}

void CInforProject::BindInforObject(CInforDbObjectID& id, CInforObject* pObject)
{
    // Binding comes first because it may create the stub that the object is then given.
    id.BindObject(pObject);
    if (pObject)
        pObject->SetProjectAndStub(this, id.Stub());
}

CInforDbStub* CInforProject::AddToHandleTable(CInforObject* pObject)
{
    SingleThreadGuard guard(&m_lock);
    CInforDbStub* pStub = m_handleTable.Add(pObject, this);
    // The object learns its project and entry only once the table has accepted it. A null object
    // is not touched, because Add returns null for it.
    if (pStub)
    {
        pObject->SetProjectAndStub(this, pStub);
        AdvanceCounterPast(pObject->RetHandle());
    }
    return pStub;
}

int64_t CInforProject::AssignHandle()
{
    SingleThreadGuard guard(&m_lock);
    return static_cast<int64_t>(m_nNextHandle++);
}

CInforDbStub* CInforProject::FromHandle(const CInfoHandle& handle)
{
    SingleThreadGuard guard(&m_lock);
    // Erased entries are found too; the caller tells them apart by the stub's state.
    return m_handleTable.Find(handle);
}

CInforDbStub* CInforProject::FromHandle(int64_t nHandle)
{
    return FromHandle(CInfoHandle(nHandle));
}

void CInforProject::RemoveHandle(const CInfoHandle& handle)
{
    SingleThreadGuard guard(&m_lock);
    if (!handle.isNull())
        m_handleTable.Remove(handle);
}

void CInforProject::RemoveHandle(int64_t nHandle)
{
    RemoveHandle(CInfoHandle(nHandle));
}

void CInforProject::Purge()
{
    SingleThreadGuard guard(&m_lock);
    m_handleTable.Purge();
}

int CInforProject::GetObjectNum() const
{
    int n = 0;
    for (const auto& [nHandle, pStub] : m_handleTable.Entries())
    {
        if (pStub && pStub->m_nState != CInforDbStub::eErased)
            ++n;
    }
    return n;
}

// Has to run before SaveXrefSection, which writes out the file positions stored here.
int CInforProject::SaveObjects(CKestrinContex* pContext)
{
    SingleThreadGuard guard(&m_lock);
    int nResult = 0;
    CHostAppProgressMeter* pMeter = pContext ? pContext->m_pProgressMeter : nullptr;
    if (pMeter)
    {
        pMeter->Start(QStringLiteral("Saving Objects"));
        pMeter->SetLimit(m_handleTable.GetSize());
    }
    for (const auto& [nHandle, pStub] : m_handleTable.Entries())
    {
        if (pStub && pStub->m_nState != CInforDbStub::eErased)
        {
            const long nPos = SaveObject(CInforDbObjectID(pStub), pContext);
            pStub->m_nFilePos = static_cast<int32_t>(nPos);
            // A failure does not stop the loop; the last negative position becomes the result, so
            // -1, 200, -3 returns -3.
            if (nPos < 0)
                nResult = static_cast<int>(nPos);
        }
        if (pMeter)
            pMeter->MeterProgress();
    }
    if (pMeter)
        pMeter->Stop();
    return nResult;
}

long CInforProject::SaveXrefSection(CKestrinContex* pContext)
{
    SingleThreadGuard guard(&m_lock);
    long nResult = 0;
    bool bFailed = false;
    bool bFirst = true;
    for (const auto& [nHandle, pStub] : m_handleTable.Entries())
    {
        const bool bIsFirst = bFirst;
        bFirst = false;
        if (!pStub || pStub->m_nState == CInforDbStub::eErased)
            continue;
        const CInforObject* pObject = pStub->Object();
        const int64_t nObjectHandle =
            pObject ? pObject->RetHandle().ToHugeInt() : static_cast<int64_t>(nHandle);
        const long nRec =
            SaveXrefSectionRec(pStub->m_nFilePos, pStub->m_nType,
                               static_cast<unsigned char>(pStub->m_nState & 0xFF), nObjectHandle, pContext);
        // Later records are still written after a failure, yet one negative result makes the whole
        // call return -1: 40, 60, 90 gives 40, the first entry's, and 40, -1, 90 gives -1.
        if (nRec < 0)
            bFailed = true;
        else if (bIsFirst)
            nResult = nRec;
    }
    return bFailed ? -1 : nResult;
}

void CInforProject::LoadObjects(CKestrinContex* pContext)
{
    SingleThreadGuard guard(&m_lock);
    CHostAppProgressMeter* pMeter = pContext ? pContext->m_pProgressMeter : nullptr;
    if (pMeter)
    {
        pMeter->Start(QStringLiteral("Loading Objects"));
        pMeter->SetLimit(m_handleTable.GetSize());
    }
    for (const auto& [nHandle, pStub] : m_handleTable.Entries())
    {
        if (pStub && pStub->m_nState != CInforDbStub::eErased)
        {
            // The id is a local copy, so a load has to put the object into the stub it names;
            // pointing the id at another stub would have no effect here.
            CInforDbObjectID id(pStub);
            LoadObject(id, pContext);
            // The table's handle is the one other objects refer to; a record without its handle, or with
            // another record's, would otherwise be saved under a wrong or doubled one.
            if (CInforObject* pObject = pStub->Object())
            {
                if (static_cast<uint64_t>(pObject->RetHandle().ToHugeInt()) != nHandle)
                    pObject->SetHandle(CInfoHandle(static_cast<int64_t>(nHandle)));
            }
        }
        if (pMeter)
            pMeter->MeterProgress();
    }
    if (pMeter)
        pMeter->Stop();
}

// Takes the entry with the lowest handle as the trailer, so the file's entries must be in the
// table first; an empty table leaves the id as it is.
void CInforProject::SetTrailer()
{
    const auto& entries = m_handleTable.Entries();
    if (!entries.empty())
        m_trailerId = CInforDbObjectID(entries.begin()->second);
}

// The result is null when no trailer id is set or its entry is unbound, erased or not loaded, so
// callers test it before use.
QvSmartPtr<CQvTrailer> CInforProject::OpenTrailer()
{
    return QvSmartPtr<CQvTrailer>(m_trailerId.SafeOpenObject(QvDw::eWrite, false));
}

int CInforProject::Initial(const QString& strSet)
{
    SingleThreadGuard guard(&m_lock);
    // Only a null name means the last settings; an empty but non-null one is passed on as given.
    const QString strName = strSet.isNull() ? CSettingConfig::kLastSettings : strSet;
    try
    {
        // A trailer is created only while none is set; a later call initialises the existing one
        // again.
        if (m_trailerId.IsNull())
        {
            QvSmartPtr<CQvTrailer> trailer(new (std::nothrow) CQvTrailer);
            if (!trailer)
                throw QvError(eMemoryAllocError);
            CInforDbStub* pStub = AppendInforObject(trailer.Get());
            if (!pStub)
                throw QvError(eMemoryAllocError);
            m_trailerId = pStub;
        }
        QvSmartPtr<CQvTrailer> trailer = OpenTrailer();
        if (!trailer)
            throw QvError(eErrorOpenObject);
        return trailer->Initial(strName);
    }
    catch (const QvError& error)
    {
        CSharedGlobals::SetLastErrorCode(error.Code());
        return -1;
    }
}

int CInforProject::SyncConfigsTo(const QString& strSet)
{
    SingleThreadGuard guard(&m_lock);
    const QString strName = strSet.isNull() ? CSettingConfig::kLastSettings : strSet;
    try
    {
        QvSmartPtr<CQvTrailer> trailer = OpenTrailer();
        return trailer ? trailer->SyncConfigsTo(strName) : -1;
    }
    catch (const QvError&)
    {
        // Unlike Initial, this does not record the error code; the caller sees just -1, the same
        // as for a missing trailer.
        return -1;
    }
}

// Reads whichever id field the member pointer selects and returns a copy, taken under the lock.
// The getters below differ only in that field, and give a null id while there is no trailer.
CInforDbObjectID CInforProject::TrailerField(CInforDbObjectID CQvTrailer::*pField)
{
    SingleThreadGuard guard(&m_lock);
    QvSmartPtr<CQvTrailer> trailer = OpenTrailer();
    return trailer ? (*trailer).*pField : CInforDbObjectID::kNull;
}

CInforDbObjectID CInforProject::InforKestrinConfig()
{
    return TrailerField(&CQvTrailer::m_inforKestrinConfigId);
}

CInforDbObjectID CInforProject::BomConfig()
{
    return TrailerField(&CQvTrailer::m_bomConfigId);
}

CInforDbObjectID CInforProject::PrintSettingConfig()
{
    return TrailerField(&CQvTrailer::m_printSettingConfigId);
}

CInforDbObjectID CInforProject::PdfConvertConfig()
{
    return TrailerField(&CQvTrailer::m_pdfConvertConfigId);
}

CInforDbObjectID CInforProject::PredefineDrawingFormList()
{
    return TrailerField(&CQvTrailer::m_predefineDrawingFormListId);
}

CInforDbObjectID CInforProject::ProportionList()
{
    return TrailerField(&CQvTrailer::m_proportionListId);
}

CInforDbObjectID CInforProject::CandidatePaperList()
{
    return TrailerField(&CQvTrailer::m_candidatePaperListId);
}

QString CInforProject::GetCurrentIndustry()
{
    SingleThreadGuard guard(&m_lock);
    QvSmartPtr<CQvTrailer> trailer = OpenTrailer();
    if (!trailer)
        return QString();
    // An empty industry is still an industry: only a missing trailer gives the null text.
    return trailer->m_strCurrentIndustry.isNull() ? QStringLiteral("") : trailer->m_strCurrentIndustry;
}

void CInforProject::SetCurrentIndustry(const QString& strIndustry)
{
    SingleThreadGuard guard(&m_lock);
    if (QvSmartPtr<CQvTrailer> trailer = OpenTrailer())
        trailer->m_strCurrentIndustry = strIndustry;
}

std::list<CInforDbObjectID>* CInforProject::GetCustomConfigIdsList()
{
    SingleThreadGuard guard(&m_lock);
    QvSmartPtr<CQvTrailer> trailer = OpenTrailer();
    // Points at the trailer's own list, which the caller does not own and may not use once the
    // trailer is gone. The lock is released on return and does not cover what the caller does with
    // the list.
    return trailer ? &trailer->m_customConfigIds : nullptr;
}

QvSmartPtr<CSettingConfig> CInforProject::FindCustomConfig(const QString& strClassName)
{
    SingleThreadGuard guard(&m_lock);
    QvSmartPtr<CQvTrailer> trailer = OpenTrailer();
    if (!trailer)
        return {};
    const QvRuntimeClass* pClass = QvRuntimeClass::FromName(strClassName);
    if (!pClass)
        return {};
    // List order decides: ids that do not open are passed over, and the first config that IsKindOf
    // accepts is returned.
    for (const CInforDbObjectID& id : trailer->m_customConfigIds)
    {
        QvSmartPtr<CSettingConfig> config(id.SafeOpenObject(QvDw::eRead, false));
        if (config && config->IsKindOf(pClass))
            return config;
    }
    return {};
}
