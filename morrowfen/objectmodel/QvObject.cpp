/*
 * Implements run-time class lookup and intrusive reference counting. Static registrars enter class
 * descriptors in a name-keyed map at start-up, and FromName finds them there, while class tests
 * follow the chain of base pointers instead. QvObjectPtr drives the count through AddRef and
 * Release, and the object deletes itself when the last reference goes.
 */
#include "morrowfen/objectmodel/QvObject.h"

#include <cstring>
#include <map>
#include <string>

namespace
{
// A function-local map exists from its first use, so registrars in other source files can run in
// whatever order start-up gives them.
std::map<std::string, const QvRuntimeClass*>& ClassRegistry()
{
    static std::map<std::string, const QvRuntimeClass*> s_registry;
    return s_registry;
}
} // namespace

bool QvRuntimeClass::IsDerivedFrom(const QvRuntimeClass* pBaseClass) const
{
    // Compares descriptor addresses, not names. A class counts as derived from itself, and a null
    // pBaseClass gives false.
    for (const QvRuntimeClass* p = this; p; p = p->m_pBaseClass)
    {
        if (p == pBaseClass)
            return true;
    }
    return false;
}

const QvRuntimeClass* QvRuntimeClass::FromName(const char* lpszClassName)
{
    if (!lpszClassName)
        return nullptr;
    const auto& registry = ClassRegistry();
    auto it = registry.find(lpszClassName);
    return it == registry.end() ? nullptr : it->second;
}

const QvRuntimeClass* QvRuntimeClass::FromName(const QString& strClassName)
{
    return FromName(strClassName.toUtf8().constData());
}

QvClassRegistrar::QvClassRegistrar(const QvRuntimeClass* pClass)
{
    ClassRegistry().emplace(pClass->m_lpszClassName, pClass);
}

const QvRuntimeClass* QvObject::GetThisClass()
{
    static const QvRuntimeClass s_class = {"QvObject", 1, &QvObject::CreateObject, nullptr};
    return &s_class;
}

static const QvClassRegistrar s_registrarQvObject(QvObject::GetThisClass());

const QvRuntimeClass* QvObject::GetRuntimeClass() const
{
    return QvObject::GetThisClass();
}

QvObject* QvObject::CreateObject()
{
    return new QvObject;
}

bool QvObject::IsKindOf(const QvRuntimeClass* pClass) const
{
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

void QvObject::AddRef()
{
    ++m_nRefs;
}

void QvObject::Release()
{
    // The count starts at 0, so one Release on an object that nobody counted takes it to -1 and
    // deletes it.
    if (--m_nRefs <= 0)
        delete this;
}

long QvObject::NumRefs() const
{
    return m_nRefs;
}

QvErrorNotThatKindOfClass::QvErrorNotThatKindOfClass(const QvRuntimeClass* pFrom, const QvRuntimeClass* pTo)
    : QvError(eNotThatKindOfClass),
      m_strFromClassName(pFrom ? QString::fromLatin1(pFrom->m_lpszClassName) : QString()),
      m_strToClassName(pTo ? QString::fromLatin1(pTo->m_lpszClassName) : QString())
{
}

const QvObjectPtr QvObjectPtr::kNull;

QvObjectPtr::QvObjectPtr(const QvObject* p) : QvBaseObjectPtr(const_cast<QvObject*>(p))
{
    InternalAddRef();
}

QvObjectPtr::QvObjectPtr(const QvObject* p, QvObjectMod) : QvBaseObjectPtr(const_cast<QvObject*>(p)) {}

QvObjectPtr::QvObjectPtr(const QvObjectPtr& other) : QvBaseObjectPtr(other.m_pObject)
{
    InternalAddRef();
}

QvObjectPtr::~QvObjectPtr()
{
    Release();
}

void QvObjectPtr::Attach(const QvObject* p)
{
    // Takes over a reference that the caller already owns, so nothing is added for p.
    Release();
    m_pObject = const_cast<QvObject*>(p);
}

QvObject* QvObjectPtr::Detach()
{
    QvObject* p = m_pObject;
    m_pObject = nullptr;
    return p;
}

void QvObjectPtr::Release()
{
    if (m_pObject)
    {
        QvObject* p = m_pObject;
        // Cleared before the call, so that code run by the object's destructor finds this pointer
        // already empty.
        m_pObject = nullptr;
        p->Release();
    }
}

QvObjectPtr& QvObjectPtr::Assign(const QvObject* p)
{
    // Without this test, reassigning the sole reference would delete the object before it could be
    // counted again.
    if (p != m_pObject)
    {
        Release();
        m_pObject = const_cast<QvObject*>(p);
        InternalAddRef();
    }
    return *this;
}

void QvObjectPtr::InternalAddRef()
{
    if (m_pObject)
        m_pObject->AddRef();
}
