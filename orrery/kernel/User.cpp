/*
 * Holds the one CUser and answers cancel polls from the host's query, called with the context it
 * registered.
 */
#include "orrery/kernel/User.h"

namespace
{
CUser g_user;
} // namespace

int CUser::Canceled()
{
    if (m_bReactorUpdate || !m_pfnCancel)
        return 0;
    return m_pfnCancel(m_pContext) ? 1 : 0;
}

void CUser::SetCancelQuery(CancelQuery pfn, void* pContext)
{
    m_pfnCancel = pfn;
    m_pContext = pContext;
}

CUser* GetUser()
{
    return &g_user;
}
