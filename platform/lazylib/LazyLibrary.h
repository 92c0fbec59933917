#pragma once

#include <string>

// A system library opened the first time one of its functions is needed instead of when the program
// starts, so that a start does not map and relocate it and everything it loads in turn. A layer takes the
// functions it calls by name into a table of pointers of their declared types (QvLazyApi) and calls
// through that table.
class QvLazyLibrary
{
public:
    // The library's file name as the loader looks it up (its soname).
    explicit QvLazyLibrary(const char* pszSoname) : m_strSoname(pszSoname) {}
    QvLazyLibrary(const QvLazyLibrary&) = delete;
    QvLazyLibrary& operator=(const QvLazyLibrary&) = delete;

    // Opens the library with all its functions bound; false (and the reason kept) when it cannot be.
    bool Open();
    // Takes the function of that name into pointer; false (and the reason kept) when it is missing.
    template <class Function> bool Take(const char* pszName, Function& pointer)
    {
        pointer = reinterpret_cast<Function>(Symbol(pszName));
        return pointer != nullptr;
    }

    // Why the library or one of its functions could not be had; empty while nothing failed.
    const std::string& Error() const { return m_strError; }

private:
    void* Symbol(const char* pszName);

    std::string m_strSoname;
    std::string m_strError;
    void* m_pHandle = nullptr;
};

// Declares the table Api of the functions LIST names (LIST(X) applies X to each name) and
// bool Take(QvLazyLibrary&, Api&), which fills it from a library.
#define QV_LAZY_POINTER(name) decltype(&::name) name = nullptr;
#define QV_LAZY_TAKE(name) library.Take(#name, api.name)&&
#define QV_LAZY_API(Api, Take, LIST)                                                                         \
    struct Api                                                                                               \
    {                                                                                                        \
        LIST(QV_LAZY_POINTER)                                                                                \
    };                                                                                                       \
    bool Take(QvLazyLibrary& library, Api& api)                                                              \
    {                                                                                                        \
        return LIST(QV_LAZY_TAKE) true;                                                                      \
    }

// The table Api of a library's functions, filled by take on the first call from any thread; null, now and
// later, when the library or one of the functions cannot be had, with the reason in *pError when given.
//   struct FooApi { decltype(&::foo_open) foo_open = nullptr; };
//   bool TakeFoo(QvLazyLibrary& library, FooApi& api) { return library.Take("foo_open", api.foo_open); }
//   const FooApi* pFoo = QvLazyApi<FooApi, TakeFoo>("libfoo.so.1", &strError);
template <class Api, bool (*Take)(QvLazyLibrary&, Api&)>
const Api* QvLazyApi(const char* pszSoname, std::string* pError = nullptr)
{
    static QvLazyLibrary s_library(pszSoname);
    static Api s_api;
    static const bool s_bReady = s_library.Open() && Take(s_library, s_api);
    if (!s_bReady && pError)
        *pError = s_library.Error();
    return s_bReady ? &s_api : nullptr;
}
