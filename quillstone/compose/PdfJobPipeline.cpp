#include "quillstone/compose/PdfJobPipeline.h"

#include "quillstone/reader/WorkerThreads.h"

#include <algorithm>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
constexpr int kJobsPerThread = 8;
constexpr int kLead = -1; // the calling thread, as the preparer of a job
// How far into the order the calling thread looks for a job of its own, past jobs numbered much later.
constexpr int kLeadLookAhead = 64;
} // namespace

bool CJobPipeline::Run(const std::vector<int>& order, int nMaxOpen, const Step& prepare, const Check& number,
                       const Step& write, const Check& finish, int nMaxThreads)
{
    const int nJobs = static_cast<int>(order.size());
    // With one core, handing jobs to a worker only adds switches.
    const int nThreads = QvWorkerThreadsFor(nJobs, kJobsPerThread, nMaxThreads);
    if (nThreads <= 0)
        return RunHere(order, prepare, number, write, finish);
    CJobPipeline pipeline(order, nMaxOpen);
    pipeline.m_wakeWorker.resize(static_cast<std::size_t>(nThreads));
    for (int i = 0; i < nThreads; ++i)
        pipeline.m_threads.emplace_back(
            [&pipeline, &prepare, &write, i]
            {
#if defined(__linux__)
                // Below the thread that waits for them, which may be the window's: one per core at its
                // priority would take its turns.
                setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
                pipeline.Serve(i, prepare, write);
            });
    return pipeline.Lead(prepare, number, write, finish);
}

bool CJobPipeline::RunHere(const std::vector<int>& order, const Step& prepare, const Check& number,
                           const Step& write, const Check& finish)
{
    // A job is prepared only when the next to be numbered is not yet, so no more are open than the
    // workers would hold under the bound.
    const int n = static_cast<int>(order.size());
    std::vector<bool> prepared(n, false);
    int nNextPrepare = 0;
    for (int nNext = 0; nNext < n;)
    {
        if (!prepared[nNext])
        {
            const int j = order[nNextPrepare++];
            prepare(j);
            prepared[j] = true;
            continue;
        }
        if (!number(nNext))
            return false;
        write(nNext);
        if (!finish(nNext))
            return false;
        ++nNext;
    }
    return true;
}

CJobPipeline::~CJobPipeline()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    for (std::condition_variable& wake : m_wakeWorker)
        wake.notify_one();
    for (std::thread& thread : m_threads)
        thread.join();
}

CJobPipeline::CJobPipeline(const std::vector<int>& order, int nMaxOpen)
    : m_order(order), m_n(static_cast<int>(order.size())), m_nMaxOpen(std::max(1, nMaxOpen)),
      m_prepared(m_n, false), m_written(m_n, false), m_taken(m_n, false), m_preparedBy(m_n, kLead)
{
}

void CJobPipeline::Serve(int nWorker, const Step& prepare, const Step& write)
{
    std::unique_lock lock(m_mutex);
    while (!m_bStop)
    {
        // A job is written by the worker that prepared it: what preparing took from the worker's heap is
        // given back there, not across threads, whose heaps' locks then contended.
        const auto itOwn = std::find_if(m_toWrite.begin(), m_toWrite.end(),
                                        [&](int j) { return m_preparedBy[j] == nWorker; });
        if (itOwn != m_toWrite.end())
        {
            const int j = *itOwn;
            m_toWrite.erase(itOwn);
            lock.unlock();
            write(j);
            lock.lock();
            m_written[j] = true;
            // The lead waits for the next job in order only; waking it for others cost a switch each.
            if (j == m_nNextFinish)
                m_wakeLead.notify_one();
        }
        else if (CanPrepare())
        {
            const int j = m_order[m_nNextPrepare];
            Take(j);
            m_preparedBy[j] = nWorker;
            lock.unlock();
            prepare(j);
            lock.lock();
            m_prepared[j] = true;
            if (j == m_nNextNumber)
                m_wakeLead.notify_one();
        }
        else
        {
            m_idle.push_back(nWorker);
            m_wakeWorker[static_cast<std::size_t>(nWorker)].wait(lock);
            const auto it = std::find(m_idle.begin(), m_idle.end(), nWorker);
            if (it != m_idle.end())
                m_idle.erase(it);
        }
    }
}

// The job whose turn to be numbered has come may take one place over the bound, not more: the jobs numbered
// before it are finished and free their places.
bool CJobPipeline::CanPrepare() const
{
    return m_nNextPrepare < m_n &&
           (m_nOpen < m_nMaxOpen || (m_nOpen == m_nMaxOpen && m_order[m_nNextPrepare] == m_nNextNumber));
}

void CJobPipeline::Take(int j)
{
    m_taken[j] = true;
    ++m_nOpen;
    while (m_nNextPrepare < m_n && m_taken[m_order[m_nNextPrepare]])
        ++m_nNextPrepare;
}

// The calling thread takes a job only when nothing waits for it: first the job whose turn to be numbered
// has come, else the next in the order that is soon to be numbered. A slow job numbered late (an overlay
// share) would hold up the numbering that the workers wait on.
int CJobPipeline::JobForLead() const
{
    if (m_nNextNumber < m_n && !m_taken[m_nNextNumber] && m_nOpen <= m_nMaxOpen)
        return m_nNextNumber;
    if (m_nOpen >= m_nMaxOpen)
        return -1;
    const int nEnd = std::min(m_n, m_nNextPrepare + kLeadLookAhead);
    for (int i = m_nNextPrepare; i < nEnd; ++i)
    {
        const int j = m_order[i];
        if (!m_taken[j] && j < m_nNextNumber + m_nMaxOpen)
            return j;
    }
    return -1;
}

// Each worker sleeps on its own condition: waking all of them for one job's turn made them queue for the
// lock.
void CJobPipeline::WakeWorker(int nWorker)
{
    const auto it = std::find(m_idle.begin(), m_idle.end(), nWorker);
    if (it == m_idle.end())
        return;
    m_idle.erase(it);
    m_wakeWorker[static_cast<std::size_t>(nWorker)].notify_one();
}

void CJobPipeline::WakeIdleToPrepare()
{
    if (!m_idle.empty() && CanPrepare())
        WakeWorker(m_idle.back());
}

bool CJobPipeline::Lead(const Step& prepare, const Check& number, const Step& write, const Check& finish)
{
    int& nNextNumber = m_nNextNumber;
    int& nNextFinish = m_nNextFinish;
    std::unique_lock lock(m_mutex);
    while (nNextFinish < m_n)
    {
        bool bProgress = false;
        while (nNextNumber < m_n && m_prepared[nNextNumber])
        {
            const int j = nNextNumber++;
            if (!number(j))
                return false;
            bProgress = true;
            if (m_preparedBy[j] == kLead)
            {
                // Its own jobs the calling thread writes at once, without a hand-over.
                lock.unlock();
                write(j);
                lock.lock();
                m_written[j] = true;
            }
            else
            {
                WakeWorker(m_preparedBy[j]);
                m_toWrite.push_back(j);
            }
        }
        WakeIdleToPrepare();
        while (nNextFinish < nNextNumber && m_written[nNextFinish])
        {
            lock.unlock();
            const bool bGood = finish(nNextFinish);
            lock.lock();
            if (!bGood)
                return false;
            ++nNextFinish;
            --m_nOpen;
            bProgress = true;
            WakeIdleToPrepare();
        }
        if (bProgress || nNextFinish == m_n)
            continue;
        const int j = JobForLead();
        if (j >= 0)
        {
            Take(j);
            lock.unlock();
            prepare(j);
            lock.lock();
            m_prepared[j] = true;
            continue;
        }
        m_wakeLead.wait(lock,
                        [&]
                        {
                            return (nNextNumber < m_n && m_prepared[nNextNumber]) ||
                                   (nNextFinish < nNextNumber && m_written[nNextFinish]);
                        });
    }
    return true;
}
