#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// Work on a PDF file that may not end in reasonable time or memory (a damaged file's repair, drawing a page
// that decompresses without end): it runs on a thread of its own while the caller waits within a bound.
// Work that outlives its bound, or whose caller cancels, is abandoned: the caller goes on at once, the
// work is asked to stop (poppler's abort call-back asks Stop) and its thread ends on its own, its results
// dropped. Abandoned threads are joined when they end, and at the latest when the process exits.
class CPdfBoundedWork
{
public:
    enum class EEnd
    {
        Done,
        TimedOut,
        TooLarge, // the process grew by more than the memory bound while the work ran
        Cancelled,
    };

    // What the work sees while it runs.
    class CProgress
    {
    public:
        // True once the work is to stop: abandoned, past its time, or the process grew past the bound; asked
        // often.
        bool Stop();
        bool IsAbandoned() const { return m_bAbandoned.load(std::memory_order_relaxed); }

    private:
        friend class CPdfBoundedWork;
        std::atomic<bool> m_bAbandoned{false};
        std::atomic<bool> m_bTooLarge{false};
        std::atomic<bool> m_bTimedOut{false};
        qint64 m_nStartBytes = 0;
        qint64 m_nMaxGrowth = 0;
        std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
        std::chrono::steady_clock::time_point m_nextMemoryCheck;
    };

    // Runs fnWork within nTimeoutMs (0 or less: no time bound) and a growth of the process's resident
    // memory of nMaxGrowthBytes (0 or less: none); fnCancelled (may be empty) is asked every few
    // milliseconds on the calling thread. fnWork must keep whatever it shares with the caller alive itself
    // (shared pointers): after an abandonment it runs on after Run has returned.
    static EEnd Run(const std::function<void(CProgress&)>& fnWork, int nTimeoutMs, qint64 nMaxGrowthBytes,
                    const std::function<bool()>& fnCancelled = {});

    // The process's resident memory in bytes, or 0 when it cannot be read.
    static qint64 ResidentBytes();
    // Threads abandoned and not yet ended.
    static int GetAbandonedCount();
};
