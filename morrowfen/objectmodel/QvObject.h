#pragma once

#include "morrowfen/objectmodel/QvCodes.h"

#include <QString>

#include <cstdint>
#include <type_traits>

class QvObject;

// Result codes of the object model. The numbers are those of the system's error and warning codes, so any
// code of that table can be carried (cast it); the object model itself uses the named ones.
enum DwResult : int
{
    eOk = QvCode::NoError,
    eUnknownError = QvCode::UnknownError,
    eMemoryAllocError = QvCode::MemoryAllocError,
    eNotThatKindOfClass = QvCode::NotThatKindOfClass,
    eErrorOpenObject = QvCode::ErrorOpenObject,
};

// Run-time class descriptor: the class name stored in task files, the base class and the factory used to
// create an object by name when a file is read. One static descriptor per class, registered by name when
// the library loads.
struct QvRuntimeClass
{
    const char* m_lpszClassName;
    unsigned m_wSchema;
    QvObject* (*m_pfnCreateObject)();
    const QvRuntimeClass* m_pBaseClass;

    QvObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    bool IsDerivedFrom(const QvRuntimeClass* pBaseClass) const;

    // The registered class of that exact (case-sensitive) name, or null.
    static const QvRuntimeClass* FromName(const char* lpszClassName);
    static const QvRuntimeClass* FromName(const QString& strClassName);
};

// Enters a descriptor in the registry by name; the first class registered under a name keeps it.
struct QvClassRegistrar
{
    explicit QvClassRegistrar(const QvRuntimeClass* pClass);
};

#define QV_RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define QV_DECLARE_DYNAMIC(class_name)                                                                       \
public:                                                                                                      \
    static const QvRuntimeClass* GetThisClass();                                                             \
    const QvRuntimeClass* GetRuntimeClass() const override;

#define QV_DECLARE_DYNCREATE(class_name)                                                                     \
    QV_DECLARE_DYNAMIC(class_name)                                                                           \
    static QvObject* CreateObject();

#define QV_IMPLEMENT_RUNTIMECLASS(class_name, base_name, factory)                                            \
    const QvRuntimeClass* class_name::GetThisClass()                                                         \
    {                                                                                                        \
        static const QvRuntimeClass s_class = {#class_name, 1, factory, base_name::GetThisClass()};          \
        return &s_class;                                                                                     \
    }                                                                                                        \
    const QvRuntimeClass* class_name::GetRuntimeClass() const                                                \
    {                                                                                                        \
        return class_name::GetThisClass();                                                                   \
    }                                                                                                        \
    static const QvClassRegistrar s_registrar##class_name(class_name::GetThisClass());

#define QV_IMPLEMENT_DYNAMIC(class_name, base_name) QV_IMPLEMENT_RUNTIMECLASS(class_name, base_name, nullptr)

#define QV_IMPLEMENT_DYNCREATE(class_name, base_name)                                                        \
    QvObject* class_name::CreateObject()                                                                     \
    {                                                                                                        \
        return new class_name;                                                                               \
    }                                                                                                        \
    QV_IMPLEMENT_RUNTIMECLASS(class_name, base_name, &class_name::CreateObject)

// Root of every shared object: a run-time class and a plain (not atomic) reference count. The object
// deletes itself when Release leaves the count at 0 or below. Used by one thread at a time.
class QvObject
{
public:
    QvObject() = default;
    QvObject(const QvObject&) {}
    QvObject& operator=(const QvObject&) { return *this; }
    virtual ~QvObject() = default;

    static const QvRuntimeClass* GetThisClass();
    virtual const QvRuntimeClass* GetRuntimeClass() const;
    static QvObject* CreateObject();
    bool IsKindOf(const QvRuntimeClass* pClass) const;

    virtual void AddRef();
    virtual void Release();
    virtual long NumRefs() const;

private:
    int32_t m_nRefs = 0;
};

class QvError
{
public:
    QvError() = default;
    explicit QvError(DwResult code) : m_code(code) {}
    explicit QvError(const QString& message) : m_strMessage(message) {}
    QvError(DwResult code, const QString& message) : m_code(code), m_strMessage(message) {}
    QvError(const QvError&) = default;
    QvError& operator=(const QvError&) = default;
    virtual ~QvError() = default;

    DwResult Code() const { return m_code; }
    QString Description() const { return m_strMessage; }

private:
    DwResult m_code = eUnknownError;
    QString m_strMessage;
};

// Thrown when an object is not of the class that the code asked for.
class QvErrorNotThatKindOfClass : public QvError
{
public:
    QvErrorNotThatKindOfClass(const QvRuntimeClass* pFrom, const QvRuntimeClass* pTo);
    QvErrorNotThatKindOfClass(const QvErrorNotThatKindOfClass&) = default;
    QvErrorNotThatKindOfClass& operator=(const QvErrorNotThatKindOfClass&) = default;

    QString FromClassName() const { return m_strFromClassName; }
    QString ToClassName() const { return m_strToClassName; }

private:
    QString m_strFromClassName;
    QString m_strToClassName;
};

// Selects the constructor that adopts a pointer without counting it.
enum QvObjectMod
{
    eAdopt
};

class QvBaseObjectPtr
{
public:
    bool isNull() const { return m_pObject == nullptr; }
    QvObject* Get() const { return m_pObject; }

protected:
    QvBaseObjectPtr() = default;
    explicit QvBaseObjectPtr(QvObject* p) : m_pObject(p) {}

    QvObject* m_pObject = nullptr;
};

class QvObjectPtr : public QvBaseObjectPtr
{
public:
    static const QvObjectPtr kNull;

    QvObjectPtr() = default;
    QvObjectPtr(const QvObject* p);
    QvObjectPtr(const QvObject* p, QvObjectMod);
    QvObjectPtr(const QvObjectPtr& other);
    ~QvObjectPtr();

    QvObjectPtr& operator=(const QvObjectPtr& other) { return Assign(other.m_pObject); }
    QvObjectPtr& operator=(const QvObject* p) { return Assign(p); }

    void Attach(const QvObject* p);
    QvObject* Detach();
    void Release();

    QvObject* operator->() const { return m_pObject; }
    operator QvObject*() const { return m_pObject; }

    bool operator==(const QvObject* p) const { return m_pObject == p; }
    bool operator!=(const QvObject* p) const { return m_pObject != p; }

private:
    QvObjectPtr& Assign(const QvObject* p);
    void InternalAddRef();
};

// Counted pointer to a T. Converting from a pointer of another class checks the run-time class and throws
// QvErrorNotThatKindOfClass on a mismatch; an empty source converts to an empty pointer.
template <class T> class QvSmartPtr
{
    static_assert(std::is_base_of_v<QvObject, T>, "QvSmartPtr holds QvObject classes");

public:
    QvSmartPtr() = default;
    QvSmartPtr(const T* p) : m_p(const_cast<T*>(p)) { InternalAddRef(); }
    QvSmartPtr(const T* p, QvObjectMod) : m_p(const_cast<T*>(p)) {}
    QvSmartPtr(const QvSmartPtr& other) : m_p(other.m_p) { InternalAddRef(); }
    QvSmartPtr(QvSmartPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    template <class U>
    requires(!std::is_same_v<U, T>) QvSmartPtr(const QvSmartPtr<U>& other) : m_p(DownCast(other.Get()))
    {
        InternalAddRef();
    }
    QvSmartPtr(const QvObjectPtr& other) : m_p(DownCast(other.Get())) { InternalAddRef(); }
    template <class O>
    requires(std::is_base_of_v<QvObject, O> && !std::is_base_of_v<T, O>) QvSmartPtr(O* p) : m_p(DownCast(p))
    {
        InternalAddRef();
    }
    ~QvSmartPtr() { Release(); }

    QvSmartPtr& operator=(const QvSmartPtr& other) { return Assign(other.m_p); }
    QvSmartPtr& operator=(QvSmartPtr&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    QvSmartPtr& operator=(const T* p) { return Assign(p); }
    template <class U>
    requires(!std::is_same_v<U, T>) QvSmartPtr& operator=(const QvSmartPtr<U>& other)
    {
        return Assign(DownCast(other.Get()));
    }
    QvSmartPtr& operator=(const QvObjectPtr& other) { return Assign(DownCast(other.Get())); }

    void Attach(const T* p)
    {
        Release();
        m_p = const_cast<T*>(p);
    }
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void Release()
    {
        if (m_p)
        {
            T* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    operator T*() const { return m_p; }
    bool isNull() const { return m_p == nullptr; }
    bool operator==(const T* p) const { return m_p == p; }
    bool operator!=(const T* p) const { return m_p != p; }

    // The class check behind every conversion: null for null, else the object as a T or an exception.
    static T* DownCast(QvObject* p)
    {
        if (!p)
            return nullptr;
        T* pT = p->IsKindOf(T::GetThisClass()) ? dynamic_cast<T*>(p) : nullptr;
        if (!pT)
            throw QvErrorNotThatKindOfClass(p->GetRuntimeClass(), T::GetThisClass());
        return pT;
    }

private:
    QvSmartPtr& Assign(const T* p)
    {
        if (p != m_p)
        {
            Release();
            m_p = const_cast<T*>(p);
            InternalAddRef();
        }
        return *this;
    }
    void InternalAddRef()
    {
        if (m_p)
            m_p->AddRef();
    }

    T* m_p = nullptr;
};
