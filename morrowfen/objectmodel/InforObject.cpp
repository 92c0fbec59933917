/*
 * Links objects to the project entries that name them. An id points to a stub, the stub holds one
 * counted reference to its object, and the object points back to stub and project without
 * counting. Opening an id therefore means checking the stub's state and handing out the object it
 * holds. Handles come from the project, and XML carries references as handle text that is looked
 * up in the project's table when read back.
 */
#include "morrowfen/objectmodel/InforObject.h"

#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <new>

// ---- CInforDbStub

CInforDbStub::CInforDbStub(const CInforDbStub& other)
    : m_nFilePos(other.m_nFilePos), m_nType(other.m_nType), m_nState(other.m_nState)
{
    // The copy starts with no object and goes through SetObject to take a reference of its own.
    SetObject(other.m_pObject);
}

CInforDbStub& CInforDbStub::operator=(const CInforDbStub& other)
{
    if (this != &other)
    {
        m_nFilePos = other.m_nFilePos;
        m_nType = other.m_nType;
        m_nState = other.m_nState;
        SetObject(other.m_pObject);
    }
    return *this;
}

CInforDbStub::~CInforDbStub()
{
    SetObject(nullptr);
}

int CInforDbStub::Load(CKestrinContex*)
{
    return -1;
}

void CInforDbStub::UnLoad(CKestrinContex*)
{
    // An entry with no file position has nowhere to be read from again, so its object stays.
    if (m_nFilePos >= 0)
        SetObject(nullptr);
}

void CInforDbStub::SetObject(CInforObject* pObject)
{
    if (pObject == m_pObject)
        return;
    // The new object gains its reference before the old one loses its own, and the member is
    // switched before Release, so code run by the old object's destruction already sees the new
    // one.
    if (pObject)
        pObject->AddRef();
    CInforObject* pOld = m_pObject;
    m_pObject = pObject;
    if (pOld)
        pOld->Release();
}

// ---- CInforDbObjectID

const CInforDbObjectID CInforDbObjectID::kNull;

bool CInforDbObjectID::IsValid() const
{
    return m_pStub && m_pStub->m_nState != CInforDbStub::eUnbound;
}

bool CInforDbObjectID::IsErased() const
{
    return m_pStub && m_pStub->m_nState == CInforDbStub::eErased;
}

bool CInforDbObjectID::ObjectLeftOnDisk() const
{
    if (!m_pStub || m_pStub->m_nState == CInforDbStub::eUnbound)
        return true;
    if (m_pStub->Object())
        return false;
    return m_pStub->m_nFilePos >= 0;
}

// Orders null ids first, then unbound stubs, then entries without a loaded object, then loaded
// objects by handle, so 0x5 comes before 0x1F. Two different stubs of the same rank compare as
// neither less.
bool CInforDbObjectID::operator<(const CInforDbObjectID& o) const
{
    if (m_pStub == o.m_pStub || o.IsNull())
        return false;
    if (IsNull())
        return true;
    if (!o.IsValid())
        return false;
    if (!IsValid())
        return true;
    const CInforObject* a = m_pStub->Object();
    const CInforObject* b = o.m_pStub->Object();
    if (!a || !b)
        return a == nullptr && b != nullptr;
    return a->RetHandle() < b->RetHandle();
}

CInforObject* CInforDbObjectID::OpenedObject(bool bOpenErased) const
{
    if (!m_pStub || m_pStub->m_nState == CInforDbStub::eUnbound)
        return nullptr;
    if (m_pStub->m_nState == CInforDbStub::eErased && !bOpenErased)
        return nullptr;
    return m_pStub->Object();
}

// eOk reports that the entry's state admits opening; out may still be null when the object is not
// loaded.
DwResult CInforDbObjectID::OpenObject(QvSmartPtr<CInforObject>& out, QvDw::OpenMode, bool bOpenErased) const
{
    const bool bOpens = m_pStub && m_pStub->m_nState != CInforDbStub::eUnbound &&
                        (m_pStub->m_nState != CInforDbStub::eErased || bOpenErased);
    out = bOpens ? m_pStub->Object() : nullptr;
    return bOpens ? eOk : eErrorOpenObject;
}

QvSmartPtr<CInforObject> CInforDbObjectID::SafeOpenObject(QvDw::OpenMode, bool bOpenErased) const
{
    return QvSmartPtr<CInforObject>(OpenedObject(bOpenErased));
}

void CInforDbObjectID::BindObject(CInforObject* pObject)
{
    if (!m_pStub)
    {
        m_pStub = new (std::nothrow) CInforDbStub;
        if (!m_pStub)
        {
            CSharedGlobals::SetLastErrorCode(eMemoryAllocError);
            return;
        }
    }
    m_pStub->SetObject(pObject);
}

// The reference points into the object itself, so it must not be kept longer than the object
// lives.
const CInfoHandle& CInforDbObjectID::GetHandle() const
{
    const CInforObject* pObject = OpenedObject(false);
    return pObject ? pObject->RetHandle() : CInfoHandle::kNull;
}

CInforProject* CInforDbObjectID::InforProject() const
{
    const CInforObject* pObject = OpenedObject(false);
    return pObject ? pObject->InforProject() : nullptr;
}

// ---- CInforObject

QV_IMPLEMENT_DYNCREATE(CInforObject, QvObject)
QV_IMPLEMENT_DYNCREATE(CInforArchive, CInforObject)

void CInforObject::AssignHandle(CInforProject* pProject, int bRenew)
{
    if (!pProject)
        return;
    SingleThreadGuard guard(pProject->Lock());
    // The old entry must be marked erased while m_handle still names it. Ids to that entry then no
    // longer open by default, and the object moves to a new entry.
    if (bRenew)
    {
        if (!m_handle.isNull())
            pProject->RemoveHandle(m_handle);
        m_handle = pProject->AssignHandle();
    }
    else if (m_handle.isNull())
    {
        m_handle = pProject->AssignHandle();
    }
    pProject->AddToHandleTable(this);
}

int CInforObject::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex*)
{
    if (!QvXml::AppendTextField(element, "ObjHandle", m_handle.ToAscii(), nLevel))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CInforObject::LoadFromXML(pugi::xml_node element, CKestrinContex*, void*)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "ObjHandle"))
            m_handle.InitHandle(QvXml::Text(child));
    }
    return 1;
}

CInforDbObjectID CInforObject::IdFromXML(pugi::xml_node element, CKestrinContex* pContext)
{
    if (!pContext || !pContext->m_pProject)
        return CInforDbObjectID::kNull;
    // A handle with no entry gives a null id, so the table must hold its entries before references
    // are read; the objects themselves may still be unloaded.
    return CInforDbObjectID(pContext->m_pProject->FromHandle(CInfoHandle(QvXml::Text(element))));
}

int CInforObject::SaveInforObjectField(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    pugi::xml_node base = QvXml::AppendField(element, "CInforObject", nLevel);
    if (!base)
        return 0;
    // The qualified call avoids virtual dispatch: a derived SaveToXML that starts with this method
    // would otherwise call itself without end.
    return CInforObject::SaveToXML(base, nLevel + 1, pContext);
}

pugi::xml_node CInforObject::AppendIdField(pugi::xml_node element, const char* lpszName,
                                           const CInforDbObjectID& id, int nLevel)
{
    char handle[17];
    id.GetHandle().ToAsciiA(handle);
    return QvXml::AppendTextField(element, lpszName, handle, nLevel);
}
