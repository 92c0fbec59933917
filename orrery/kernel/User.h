#pragma once

#include "orrery/kernel/GeoDefs.h"

// The library's one user-interaction object. The host tells it how to ask whether the user wants to cancel
// (a call-back it sets, for instance one that looks for Esc); long operations poll Canceled(). Not locked:
// the host sets the call-back before geometry work starts.
class CUser : public CGeoObject
{
public:
    using CancelQuery = int (*)(void* pContext);

    // 1 when the host's query says the user cancelled; 0 while a reactor update runs or no query is set.
    int Canceled();
    void SetIsDoingReactorUpdate(bool on) { m_bReactorUpdate = on; }
    bool IsDoingReactorUpdate() const { return m_bReactorUpdate; }
    void SetCancelQuery(CancelQuery pfn, void* pContext);

private:
    CancelQuery m_pfnCancel = nullptr;
    void* m_pContext = nullptr;
    bool m_bReactorUpdate = false;
};

CUser* GetUser();
