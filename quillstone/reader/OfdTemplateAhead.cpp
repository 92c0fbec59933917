#include "quillstone/reader/OfdTemplateAhead.h"

#include "quillstone/reader/PdfSource.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
struct CAheadState
{
    std::mutex m_mutex;
    std::condition_variable m_started;
    bool m_bAsked = false;
    bool m_bStarted = false;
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
        m_strFirst.clear();
    }
    ~CAheadState()
    {
        // The program's end waits for a start under way (a spawn and a message, milliseconds).
        if (m_owner == ::getpid() && m_pThread && m_pThread->joinable())
            m_pThread->join();
        if (m_owner == ::getpid())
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

bool COfdTemplateAhead::Start(const QString& strFirstOfd)
{
    CAheadState& state = State();
    std::lock_guard lock(state.m_mutex);
    state.ForkedLocked();
    if (state.m_bAsked)
        return false;
    state.m_bAsked = true;
    state.m_strFirst = strFirstOfd;
    state.m_pThread = new std::thread(
        [strFirstOfd]
        {
            CPdfSource::StartOfdTemplate(strFirstOfd);
            CAheadState& s = State();
            std::lock_guard done(s.m_mutex);
            s.m_bStarted = true;
            s.m_started.notify_all();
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
