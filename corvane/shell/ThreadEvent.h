#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

// An event that threads wait for: manual reset (stays set until Reset, every waiter sees it) or auto reset
// (one waiter takes it). Waiting for any of several events is possible because all events share one lock
// and one condition; the scheduler has a handful of them, so the shared wake-up costs nothing.
class CThreadEvent
{
public:
    explicit CThreadEvent(bool bManualReset) : m_bManualReset(bManualReset) {}
    CThreadEvent(const CThreadEvent&) = delete;
    CThreadEvent& operator=(const CThreadEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // False when the time (milliseconds; negative waits without limit) ran out.
    bool Wait(int nMilliseconds = -1);
    // The index of the event that ended the wait (an auto-reset event is taken), or -1 when the time ran out.
    static int WaitAny(const std::vector<CThreadEvent*>& events, int nMilliseconds = -1);
    // True when all were set within the time; auto-reset events are not taken.
    static bool WaitAll(const std::vector<CThreadEvent*>& events, int nMilliseconds = -1);

private:
    bool m_bManualReset;
    bool m_bSet = false;
};
