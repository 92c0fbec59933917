#include "quillstone/reader/OfdTemplateAhead.h"

#include "quillstone/reader/PdfBoundedWork.h"
#include "quillstone/reader/PdfOpenAhead.h"
#include "quillstone/reader/PdfSource.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
// How long workers forked ahead wait for the intake they were forked for.
constexpr auto kForkedAheadKept = std::chrono::minutes(2);

struct CAheadState
{
    std::mutex m_mutex;
    std::condition_variable m_started;
    bool m_bAsked = false;
    bool m_bStarted = false;
    // The workers asked for ahead are forked (or none was asked for, or none could be).
    bool m_bForkedAhead = false;
    // The program's end: workers forked ahead are no longer waited for.
    bool m_bEnding = false;
    QString m_strFirst;
    // Never copied into a child made by fork, where the thread does not exist: there it is forgotten.
    std::thread* m_pThread = nullptr;
    pid_t m_owner = ::getpid();

    // Called with the lock held.
    void ForkedLocked()
    {
        if (m_owner == ::getpid())
            return;
        m_owner = ::getpid();
        m_pThread = nullptr;
        m_bAsked = false;
        m_bStarted = false;
        m_bForkedAhead = false;
        m_strFirst.clear();
    }
    ~CAheadState()
    {
        // A child made by fork has no thread of this, and its lock may have been held at the fork.
        if (m_owner != ::getpid())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_bEnding = true;
            m_started.notify_all();
        }
        // The program's end waits for a start or forks ahead under way (milliseconds).
        if (m_pThread && m_pThread->joinable())
            m_pThread->join();
        delete m_pThread;
    }
};

CAheadState& State()
{
    static CAheadState s_state;
    return s_state;
}
} // namespace

bool COfdTemplateAhead::IsOfdNamed(const QString& strPath)
{
    return strPath.endsWith(u".ofd", Qt::CaseInsensitive);
}

QString COfdTemplateAhead::FirstOfdNamed(const QStringList& paths)
{
    for (const QString& strPath : paths)
    {
        if (IsOfdNamed(strPath))
            return strPath;
    }
    return QString();
}

bool COfdTemplateAhead::Start(const QString& strFirstOfd, int nOfdFiles)
{
    CAheadState& state = State();
    std::lock_guard lock(state.m_mutex);
    state.ForkedLocked();
    if (state.m_bAsked)
        return false;
    state.m_bAsked = true;
    state.m_strFirst = strFirstOfd;
    // The intake's opening threads, and the taker beside them, each drive a worker.
    const int nWorkers = nOfdFiles > 0 ? CPdfOpenAhead::OfdThreadsFor(nOfdFiles) : 0;
    state.m_pThread = new std::thread(
        [strFirstOfd, nWorkers]
        {
            CPdfSource::StartOfdTemplate(strFirstOfd);
            CAheadState& s = State();
            {
                std::lock_guard done(s.m_mutex);
                s.m_bStarted = true;
                s.m_started.notify_all();
            }
            const bool bForked = nWorkers > 0 && CPdfBoundedWork::ForkIdleFromTemplate(nWorkers + 1) > 0;
            std::unique_lock lock(s.m_mutex);
            s.m_bForkedAhead = true;
            s.m_started.notify_all();
            if (!bForked)
                return;
            // Kept while an intake keeps taking them, however long a busy machine makes it.
            while (!s.m_started.wait_for(lock, kForkedAheadKept, [&] { return s.m_bEnding; }))
            {
                lock.unlock();
                const bool bEnded = CPdfBoundedWork::EndIdleForkedAhead(kForkedAheadKept);
                lock.lock();
                if (bEnded)
                    return;
            }
            lock.unlock();
            CPdfBoundedWork::EndIdleForkedAhead();
        });
    return true;
}

bool COfdTemplateAhead::Asked(QString* pFirst)
{
    CAheadState& state = State();
    std::lock_guard lock(state.m_mutex);
    state.ForkedLocked();
    if (pFirst)
        *pFirst = state.m_strFirst;
    return state.m_bAsked;
}

void COfdTemplateAhead::WaitStarted()
{
    CAheadState& state = State();
    std::unique_lock lock(state.m_mutex);
    state.ForkedLocked();
    state.m_started.wait(lock, [&] { return !state.m_bAsked || state.m_bStarted; });
}

void COfdTemplateAhead::WaitForkedAhead()
{
    CAheadState& state = State();
    std::unique_lock lock(state.m_mutex);
    state.ForkedLocked();
    state.m_started.wait(lock, [&] { return !state.m_bAsked || state.m_bForkedAhead || state.m_bEnding; });
}
