#include "platform/lazylib/LazyLibrary.h"

#include <dlfcn.h>

bool QvLazyLibrary::Open()
{
    // Bound at once, so that a library without one of its functions fails here, not at a later call.
    m_pHandle = dlopen(m_strSoname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_pHandle == nullptr)
    {
        const char* pszError = dlerror();
        m_strError = pszError ? pszError : m_strSoname + ": cannot be opened";
        return false;
    }
    return true;
}

void* QvLazyLibrary::Symbol(const char* pszName)
{
    if (m_pHandle == nullptr)
        return nullptr;
    void* pSymbol = dlsym(m_pHandle, pszName);
    if (pSymbol == nullptr)
        m_strError = m_strSoname + ": no function " + pszName;
    return pSymbol;
}
