/*
 * Small helpers for waiting until background work is idle, for deciding when a progress bar
 * repaints and for raising a menu font's height.
 */
#include "corvane/shell/BackgroundIdle.h"

#include <algorithm>

namespace
{
PFNRendererIsIdle g_pfnRendererIsIdle = nullptr;
}

bool WaitBackgroundIdle(int nMilliseconds, const std::function<bool()>& isIdle,
                        const std::function<void(int)>& sleep)
{
    for (int n = nMilliseconds; n > 0; n -= 128)
    {
        if (isIdle())
            return true;
        sleep(std::min(n, 128));
    }
    return isIdle();
}

void SetRendererIdleTest(PFNRendererIsIdle pfn)
{
    g_pfnRendererIsIdle = pfn;
}

bool RendererIsIdle()
{
    return g_pfnRendererIsIdle ? g_pfnRendererIsIdle() : true;
}

bool CProgressCounter::Step()
{
    ++m_nPosition;
    if (m_nPosition > m_nRange)
    {
        // Back to the start, or the distance moved would be negative after wrapping.
        m_nLastPainted = 0;
        m_nPosition -= m_nRange;
    }
    if (m_nRange <= 0)
        return false;
    // With a range of 200 a step is 0.5 percent, so every second step repaints.
    const double dMoved = static_cast<double>(m_nPosition) / m_nRange * 100.0 -
                          static_cast<double>(m_nLastPainted) / m_nRange * 100.0;
    if (dMoved > 0.7)
    {
        m_nLastPainted = m_nPosition;
        return true;
    }
    return false;
}

int MinimumMenuFontHeight(int nTmHeight, int nLfHeight)
{
    if (nTmHeight >= 13)
        return nLfHeight;
    // Adds the missing pixels to the magnitude: text height 10 turns -8 into -11 and 8 into 11.
    return nLfHeight < 0 ? nTmHeight + nLfHeight - 13 : nLfHeight - nTmHeight + 13;
}
