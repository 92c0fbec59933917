#include "quillstone/reader/PdfBoundedWork.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto kMemoryCheckEvery = std::chrono::milliseconds(10);
constexpr auto kWaitStep = std::chrono::milliseconds(5);

struct Shared
{
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    CPdfBoundedWork::CProgress m_progress;
};

// Threads whose work was abandoned: joined once they end, all of them before the process's libraries go.
class CAbandoned
{
public:
    ~CAbandoned()
    {
        std::list<Entry> entries;
        {
            std::lock_guard lock(m_mutex);
            entries.swap(m_entries);
        }
        for (Entry& entry : entries)
            entry.m_thread.join();
    }
    void Add(std::thread thread, std::shared_ptr<Shared> shared)
    {
        std::lock_guard lock(m_mutex);
        ReapLocked();
        m_entries.push_back({std::move(thread), std::move(shared)});
    }
    void Reap()
    {
        std::lock_guard lock(m_mutex);
        ReapLocked();
    }
    int Count()
    {
        std::lock_guard lock(m_mutex);
        ReapLocked();
        return static_cast<int>(m_entries.size());
    }

private:
    struct Entry
    {
        std::thread m_thread;
        std::shared_ptr<Shared> m_shared;
    };
    void ReapLocked()
    {
        for (auto it = m_entries.begin(); it != m_entries.end();)
        {
            bool bDone = false;
            {
                std::lock_guard lock(it->m_shared->m_mutex);
                bDone = it->m_shared->m_bDone;
            }
            if (bDone)
            {
                it->m_thread.join();
                it = m_entries.erase(it);
            }
            else
                ++it;
        }
    }
    std::mutex m_mutex;
    std::list<Entry> m_entries;
};

CAbandoned& Abandoned()
{
    static CAbandoned abandoned;
    return abandoned;
}

bool Grown(qint64 nStart, qint64 nMaxGrowth)
{
    if (nMaxGrowth <= 0 || nStart <= 0)
        return false;
    const qint64 nNow = CPdfBoundedWork::ResidentBytes();
    return nNow > 0 && nNow - nStart > nMaxGrowth;
}
} // namespace

bool CPdfBoundedWork::CProgress::Stop()
{
    if (m_bAbandoned.load(std::memory_order_relaxed) || m_bTooLarge.load(std::memory_order_relaxed) ||
        m_bTimedOut.load(std::memory_order_relaxed))
        return true;
    const Clock::time_point now = Clock::now();
    if (now >= m_deadline)
    {
        m_bTimedOut = true;
        return true;
    }
    if (now >= m_nextMemoryCheck)
    {
        m_nextMemoryCheck = now + kMemoryCheckEvery;
        if (Grown(m_nStartBytes, m_nMaxGrowth))
        {
            m_bTooLarge = true;
            return true;
        }
    }
    return false;
}

qint64 CPdfBoundedWork::ResidentBytes()
{
    // One small read of the kernel's own count: this is asked while pages are drawn.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    char* p = nullptr;
    std::strtoll(text, &p, 10);
    const long long nPages = std::strtoll(p, nullptr, 10);
    return static_cast<qint64>(nPages) * ::sysconf(_SC_PAGESIZE);
}

int CPdfBoundedWork::GetAbandonedCount()
{
    return Abandoned().Count();
}

CPdfBoundedWork::EEnd CPdfBoundedWork::Run(const std::function<void(CProgress&)>& fnWork, int nTimeoutMs,
                                           qint64 nMaxGrowthBytes, const std::function<bool()>& fnCancelled)
{
    Abandoned().Reap();
    auto shared = std::make_shared<Shared>();
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline =
        nTimeoutMs > 0 ? start + std::chrono::milliseconds(nTimeoutMs) : Clock::time_point::max();
    CProgress& progress = shared->m_progress;
    progress.m_nMaxGrowth = nMaxGrowthBytes;
    progress.m_nStartBytes = nMaxGrowthBytes > 0 ? ResidentBytes() : 0;
    progress.m_nextMemoryCheck = start + kMemoryCheckEvery;
    progress.m_deadline = deadline;
    // How work that ended by itself ended: it may have stopped itself at a bound.
    auto ended = [&progress] {
        return progress.m_bTooLarge ? EEnd::TooLarge : progress.m_bTimedOut ? EEnd::TimedOut : EEnd::Done;
    };

    auto run = [shared, fnWork]
    {
        try
        {
            fnWork(shared->m_progress);
        }
        catch (...)
        {
            // The work reports its own failures; nothing may leave its thread.
        }
        std::lock_guard lock(shared->m_mutex);
        shared->m_bDone = true;
        shared->m_done.notify_all();
    };
    std::thread thread;
    try
    {
        thread = std::thread(run);
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the work runs here, bounded by what it asks of Stop.
        run();
        return ended();
    }

    EEnd eEnd = EEnd::Done;
    {
        std::unique_lock lock(shared->m_mutex);
        while (!shared->m_bDone)
        {
            shared->m_done.wait_for(lock, kWaitStep);
            if (shared->m_bDone)
                break;
            if (Clock::now() >= deadline)
            {
                eEnd = EEnd::TimedOut;
                break;
            }
            if (progress.m_bTooLarge || Grown(progress.m_nStartBytes, progress.m_nMaxGrowth))
            {
                eEnd = EEnd::TooLarge;
                break;
            }
            if (fnCancelled)
            {
                lock.unlock();
                const bool bCancelled = fnCancelled();
                lock.lock();
                if (bCancelled && !shared->m_bDone)
                {
                    eEnd = EEnd::Cancelled;
                    break;
                }
            }
        }
    }
    if (eEnd == EEnd::Done)
    {
        thread.join();
        return ended();
    }
    progress.m_bAbandoned = true;
    Abandoned().Add(std::move(thread), std::move(shared));
    return eEnd;
}
