/*
 * Releases what an owning context holds, and gives readers C-linkage calls that forward to a
 * meter's virtual methods.
 */
#include "morrowfen/objectmodel/KestrinContex.h"

#include "morrowfen/objectmodel/Report.h"

void CKestrinContex::Clear()
{
    // Copies of a context share both pointers, so theirs dangle after this; nulling here makes a
    // repeated Clear harmless.
    delete m_pReport;
    m_pReport = nullptr;
    m_strBuffer.clear();
    delete m_pProgressMeter;
    m_pProgressMeter = nullptr;
}

extern "C"
{
    void Start(CHostAppProgressMeter* pMeter, const char16_t* lpszTitle)
    {
        // No length is passed, so the title must be zero-terminated.
        if (pMeter)
            pMeter->Start(lpszTitle ? QString::fromUtf16(lpszTitle) : QString());
    }

    void Stop(CHostAppProgressMeter* pMeter)
    {
        if (pMeter)
            pMeter->Stop();
    }

    void MeterProgress(CHostAppProgressMeter* pMeter)
    {
        if (pMeter)
            pMeter->MeterProgress();
    }

    void SetLimit(CHostAppProgressMeter* pMeter, int nCount)
    {
        if (pMeter)
            pMeter->SetLimit(nCount);
    }

    void SetPrefix(CHostAppProgressMeter* pMeter, const char16_t* lpszText)
    {
        // Null text still reaches the meter, as an empty prefix.
        if (pMeter)
            pMeter->SetPrefix(lpszText ? QString::fromUtf16(lpszText) : QString());
    }
}
