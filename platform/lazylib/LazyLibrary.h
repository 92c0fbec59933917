#pragma once

#include <string>

// A system library opened the first time one of its functions is needed instead of when the program
// starts, so that a start does not map and relocate it and everything it loads in turn. A layer takes the
// functions it calls by name into a table of pointers of their declared types, once, in a function-local
// static (so the first use on any thread fills it), and calls through that table:
//   static QvLazyLibrary library("libfoo.so.1");
//   static const FooApi* pApi = [] { static FooApi api; return library.Open() && library.Take("foo_open",
//       api.foo_open) ? &api : nullptr; }();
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
