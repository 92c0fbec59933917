/*
 * Manages a text's two owned heap blocks, its contents and its box, so that each copy gets
 * duplicates of its own and a failed allocation leaves a null pointer instead of throwing.
 */
#include "orrery/kernel/Text.h"

#include <cwchar>
#include <new>

inline namespace OrreryGeometry
{

CText::CText(const CText& other) : CGeoObject(other)
{
    SetContents(other.m_pContents);
    m_pExtents = new (std::nothrow) CExtents;
    if (m_pExtents && other.m_pExtents)
        m_pExtents->Update(*other.m_pExtents);
}

CText& CText::operator=(const CText& other)
{
    // Without this test, assigning a text to itself would free the string in SetContents before
    // reading it.
    if (this == &other)
        return *this;
    m_ptAttach = other.m_ptAttach;
    m_cHAlign = other.m_cHAlign;
    m_cVAlign = other.m_cVAlign;
    SetContents(other.m_pContents);
    delete m_pExtents;
    m_pExtents = other.m_pExtents ? new (std::nothrow) CExtents(*other.m_pExtents) : nullptr;
    return *this;
}

CText::~CText()
{
    delete[] m_pContents;
    delete m_pExtents;
}

int CText::SetContents(const wchar_t* s)
{
    delete[] m_pContents;
    m_pContents = nullptr;
    if (!s)
        return 1;
    const size_t n = std::wcslen(s) + 1;
    m_pContents = new (std::nothrow) wchar_t[n];
    if (!m_pContents)
        return 0;
    std::wmemcpy(m_pContents, s, n);
    return 1;
}

CExtents CText::GetExtents()
{
    if (!m_pExtents)
        m_pExtents = new (std::nothrow) CExtents;
    return m_pExtents ? *m_pExtents : CExtents();
}

// Takes ownership of e, which must come from plain new because the destructor deletes it; null
// drops the box.
void CText::SetExtents(CExtents* e)
{
    if (e == m_pExtents)
        return;
    delete m_pExtents;
    m_pExtents = e;
}
} // namespace OrreryGeometry
