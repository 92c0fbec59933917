#pragma once

#include <functional>

// The test behind the main frame's busy guard: asks isIdle, sleeping in steps of at most 128 ms while
// time is left, and once more at the end. With 500 ms the sleeps are 128, 128, 128 and 116 ms; with 0 there
// is one test. The sleeper of the user-interface thread keeps handling what worker threads send it.
bool WaitBackgroundIdle(int nMilliseconds, const std::function<bool()>& isIdle,
                        const std::function<void(int)>& sleep);

// The background view renderer's idle test; until a renderer registers one, there is no renderer to wait
// for. User-interface thread.
using PFNRendererIsIdle = bool (*)();
void SetRendererIdleTest(PFNRendererIsIdle pfn);
bool RendererIsIdle();

// Status-bar and dialog progress: a bar repaints only when it moved by more than 0.7 percent of its range,
// and wraps when stepped past its range.
class CProgressCounter
{
public:
    void SetRange(int nRange)
    {
        m_nRange = nRange;
        m_nPosition = 0;
        m_nLastPainted = 0;
    }
    // True when the bar should be repainted at Position().
    bool Step();
    int Range() const { return m_nRange; }
    int Position() const { return m_nPosition; }
    int LastPainted() const { return m_nLastPainted; }

private:
    int m_nRange = 0;
    int m_nPosition = 0;
    int m_nLastPainted = 0;
};

// The text height of the menu font raised to at least 13 pixels: the new logical height, or lfHeight when
// tmHeight is already 13 or more (a negative height keeps its sign convention).
int MinimumMenuFontHeight(int nTmHeight, int nLfHeight);
