#pragma once

#include "morrowfen/objectmodel/InfoHandle.h"
#include "morrowfen/objectmodel/QvObject.h"

#include <pugixml.hpp>

#include <cstdint>

class CInforObject;
class CInforProject;
class CKestrinContex;

namespace QvDw
{
// Access mode of an open: callers pass eRead when they read and eWrite when they change the object; the
// open operations do not distinguish them.
enum OpenMode
{
    eRead = 0,
    eWrite = 1,
};

// Task-file format version kept by a project for its host.
enum QztVersion
{
    eQztVersion1 = 1,
};
} // namespace QvDw

// A project's entry for one object: where the task file holds it, its state and the bound object, which
// the stub keeps one reference to.
class CInforDbStub
{
public:
    enum State
    {
        eUnbound = 0,
        eErased = 1,
        eBound = 2,
    };

    CInforDbStub() = default;
    CInforDbStub(const CInforDbStub& other);
    CInforDbStub& operator=(const CInforDbStub& other);
    ~CInforDbStub();

    // Objects are loaded by their project, never by the stub itself.
    int Load(CKestrinContex* pContext);
    // Drops the object of an entry that can be read again from the task file; the state stays.
    void UnLoad(CKestrinContex* pContext);

    // Holds obj (one reference) in place of the object held so far.
    void SetObject(CInforObject* pObject);
    CInforObject* Object() const { return m_pObject; }

    int32_t m_nFilePos = -1;
    uint16_t m_nType = 0;
    int32_t m_nState = eUnbound;

private:
    CInforObject* m_pObject = nullptr;
};

// The identifier of an object in a project: one pointer to its stub, passed by value and compared by
// stub identity.
class CInforDbObjectID
{
public:
    static const CInforDbObjectID kNull;

    CInforDbObjectID() = default;
    CInforDbObjectID(CInforDbStub* pStub) : m_pStub(pStub) {}
    CInforDbObjectID& operator=(CInforDbStub* pStub)
    {
        m_pStub = pStub;
        return *this;
    }

    operator CInforDbStub*() const { return m_pStub; }
    CInforDbStub* Stub() const { return m_pStub; }

    void SetNull() { m_pStub = nullptr; }
    bool IsNull() const { return m_pStub == nullptr; }
    bool operator!() const { return IsNull(); }
    bool IsValid() const;
    bool IsErased() const;
    bool IsEffectivelyErased() const { return IsErased(); }
    bool ObjectLeftOnDisk() const;

    bool operator==(const CInforDbObjectID& o) const { return m_pStub == o.m_pStub; }
    bool operator!=(const CInforDbObjectID& o) const { return m_pStub != o.m_pStub; }
    bool operator==(const CInforDbStub* p) const { return m_pStub == p; }
    bool operator!=(const CInforDbStub* p) const { return m_pStub != p; }
    bool operator<(const CInforDbObjectID& o) const;
    bool operator>(const CInforDbObjectID& o) const { return o < *this; }
    bool operator<=(const CInforDbObjectID& o) const { return !(o < *this); }
    bool operator>=(const CInforDbObjectID& o) const { return !(*this < o); }

    DwResult OpenObject(QvSmartPtr<CInforObject>& out, QvDw::OpenMode mode, bool bOpenErased = false) const;
    QvSmartPtr<CInforObject> SafeOpenObject(QvDw::OpenMode mode = QvDw::eRead,
                                            bool bOpenErased = false) const;
    void BindObject(CInforObject* pObject);

    const CInfoHandle& GetHandle() const;
    const CInfoHandle& GetNonForwardedHandle() const { return GetHandle(); }
    CInforProject* InforProject() const;
    CInforProject* OriginalInforProject() const { return nullptr; }
    // Ids are never redirected.
    void ConvertToRedirectedId() {}

private:
    CInforObject* OpenedObject(bool bOpenErased) const;

    CInforDbStub* m_pStub = nullptr;
};

// The variants only mark in a declaration what kind of reference a field is.
class CInforDbHardOwnershipId : public CInforDbObjectID
{
public:
    using CInforDbObjectID::CInforDbObjectID;
    CInforDbHardOwnershipId(const CInforDbObjectID& id) : CInforDbObjectID(id) {}
};
class CInforDbSoftOwnershipId : public CInforDbObjectID
{
public:
    using CInforDbObjectID::CInforDbObjectID;
    CInforDbSoftOwnershipId(const CInforDbObjectID& id) : CInforDbObjectID(id) {}
};
class CInforDbHardPointerId : public CInforDbObjectID
{
public:
    using CInforDbObjectID::CInforDbObjectID;
    CInforDbHardPointerId(const CInforDbObjectID& id) : CInforDbObjectID(id) {}
};
class CInforDbSoftPointerId : public CInforDbObjectID
{
public:
    using CInforDbObjectID::CInforDbObjectID;
    CInforDbSoftPointerId(const CInforDbObjectID& id) : CInforDbObjectID(id) {}
};

// A persistent object of a project: its handle, its project and its entry there. It writes itself into an
// XML element made by its caller; the first field of every class is the "CInforObject" element.
//
// Identity and copies: copying this part itself copies the identity (flags, handle, project and entry: the
// copy names the same entry; the reference count is never copied). The persistent classes copy through
// their field table (ObjectFields) instead, which never carries identity: their copy constructors start a
// new, unbound object and their assignments keep the target's identity.
class CInforObject : public QvObject
{
    QV_DECLARE_DYNCREATE(CInforObject)
    template <class T> friend class ObjectFields;

public:
    CInforObject() = default;
    explicit CInforObject(CInfoHandle h) : m_handle(h) {}
    CInforObject(const CInforObject&) = default;
    CInforObject& operator=(const CInforObject&) = default;

    CInforDbObjectID ObjectId() const { return CInforDbObjectID(m_pStub); }
    CInforProject* InforProject() const { return m_pProject; }
    const CInfoHandle& RetHandle() const { return m_handle; }
    int IsModified() const { return m_bModified; }
    void SetModified(int bModified) { m_bModified = bModified; }
    int IsErased() const { return m_bErased; }
    void SetErased(int bErased) { m_bErased = bErased; }

    virtual void AssignHandle(CInforProject* pProject, int bRenew);
    virtual int IsEffectivelyErased() const { return m_bErased; }
    // Both return 1, or 0 when the document refused a node.
    virtual int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext);
    virtual int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData);

    // Set by the project that enters the object.
    void SetProjectAndStub(CInforProject* pProject, CInforDbStub* pStub)
    {
        m_pProject = pProject;
        m_pStub = pStub;
    }
    void SetHandle(const CInfoHandle& h) { m_handle = h; }

protected:
    // Writes the first field of every class: the "CInforObject" element holding this base's part.
    int SaveInforObjectField(pugi::xml_node element, int nLevel, CKestrinContex* pContext);
    // Writes an id field as the handle text of the object it names ("0" when it does not open).
    static pugi::xml_node AppendIdField(pugi::xml_node element, const char* lpszName,
                                        const CInforDbObjectID& id, int nLevel);
    // Reads the handle text of an id field back into an id through the context's project.
    static CInforDbObjectID IdFromXML(pugi::xml_node element, CKestrinContex* pContext);

private:
    int m_bModified = 0;
    int m_bErased = 0;
    CInfoHandle m_handle;
    CInforProject* m_pProject = nullptr;
    CInforDbStub* m_pStub = nullptr;
};

// A registered persistent class with three texts and no behaviour of its own.
class CInforArchive : public CInforObject
{
    QV_DECLARE_DYNCREATE(CInforArchive)

public:
    QString m_strName;
    QString m_strDescription;
    QString m_strComment;
};
