/*
 * Implements events on one process-wide mutex and condition variable, which lets a thread wait for
 * several events at once. Setting an event wakes all waiters, and each checks its own events again
 * under the mutex.
 */
#include "corvane/shell/ThreadEvent.h"

#include <chrono>
#include <vector>

namespace
{
std::mutex& EventMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& EventCondition()
{
    static std::condition_variable condition;
    return condition;
}

template <class Pred> bool WaitFor(std::unique_lock<std::mutex>& lock, int nMilliseconds, Pred pred)
{
    if (nMilliseconds < 0)
    {
        EventCondition().wait(lock, pred);
        return true;
    }
    // With 0 milliseconds this tests the predicate and returns without blocking.
    return EventCondition().wait_for(lock, std::chrono::milliseconds(nMilliseconds), pred);
}
} // namespace

void CThreadEvent::Set()
{
    {
        std::lock_guard lock(EventMutex());
        m_bSet = true;
    }
    // Waiters for different events share the condition, so waking just one could pick a thread
    // this event does not concern.
    EventCondition().notify_all();
}

void CThreadEvent::Reset()
{
    std::lock_guard lock(EventMutex());
    m_bSet = false;
}

bool CThreadEvent::IsSet() const
{
    std::lock_guard lock(EventMutex());
    return m_bSet;
}

bool CThreadEvent::Wait(int nMilliseconds)
{
    return WaitAny({this}, nMilliseconds) == 0;
}

int CThreadEvent::WaitAny(const std::vector<CThreadEvent*>& events, int nMilliseconds)
{
    std::unique_lock lock(EventMutex());
    int nIndex = -1;
    auto anySet = [&]
    {
        int i = 0;
        for (CThreadEvent* pEvent : events)
        {
            if (pEvent->m_bSet)
            {
                // The lowest set index wins: with events 0 and 2 set, 0 is returned and 2 stays
                // set for a later wait.
                nIndex = i;
                return true;
            }
            ++i;
        }
        return false;
    };
    if (!WaitFor(lock, nMilliseconds, anySet))
        return -1;
    CThreadEvent* pTaken = events[static_cast<size_t>(nIndex)];
    // Still under the mutex that the check ran in, so no second waiter can take the same
    // auto-reset event.
    if (!pTaken->m_bManualReset)
        pTaken->m_bSet = false;
    return nIndex;
}

bool CThreadEvent::WaitAll(const std::vector<CThreadEvent*>& events, int nMilliseconds)
{
    std::unique_lock lock(EventMutex());
    return WaitFor(lock, nMilliseconds,
                   [&]
                   {
                       for (CThreadEvent* pEvent : events)
                       {
                           if (!pEvent->m_bSet)
                               return false;
                       }
                       // An empty list counts as all set and returns at once.
                       return true;
                   });
}
