#include "quillstone/compose/PdfJobPipeline.h"

#include <QThread>

#include <algorithm>

namespace
{
constexpr int kJobsPerThread = 8;
} // namespace

bool CJobPipeline::Run(const std::vector<int>& order, int nMaxOpen, const Step& prepare, const Check& number,
                       const Step& write, const Check& finish, int nMaxThreads)
{
    const int nJobs = static_cast<int>(order.size());
    const int nCores = std::max(1, QThread::idealThreadCount());
    // A thread costs more to start (its heap, its compressor) than a few small jobs take; with one core,
    // handing jobs to a worker only adds switches.
    int nThreads = std::min(nCores, (nJobs + kJobsPerThread - 1) / kJobsPerThread);
    if (nMaxThreads >= 0)
        nThreads = std::min(nThreads, nMaxThreads);
    if (nThreads == 0 || nCores == 1 || nJobs <= 2 * kJobsPerThread)
        return RunHere(order, prepare, number, write, finish);
    CJobPipeline pipeline(order, nMaxOpen);
    pipeline.m_wakeWorker.resize(static_cast<std::size_t>(nThreads));
    for (int i = 0; i < nThreads; ++i)
        pipeline.m_threads.emplace_back([&pipeline, &prepare, &write, i]
                                        { pipeline.Serve(i, prepare, write); });
    return pipeline.Lead(number, finish);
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
      m_prepared(m_n, false), m_written(m_n, false), m_preparedBy(m_n, -1)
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
            const int j = m_order[m_nNextPrepare++];
            ++m_nOpen;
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

bool CJobPipeline::Lead(const Check& number, const Check& finish)
{
    int& nNextNumber = m_nNextNumber;
    int& nNextFinish = m_nNextFinish;
    std::unique_lock lock(m_mutex);
    while (nNextFinish < m_n)
    {
        m_wakeLead.wait(lock,
                        [&]
                        {
                            return (nNextNumber < m_n && m_prepared[nNextNumber]) ||
                                   (nNextFinish < nNextNumber && m_written[nNextFinish]);
                        });
        while (nNextNumber < m_n && m_prepared[nNextNumber])
        {
            if (!number(nNextNumber))
                return false;
            WakeWorker(m_preparedBy[nNextNumber]);
            m_toWrite.push_back(nNextNumber++);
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
            WakeIdleToPrepare();
        }
    }
    return true;
}
