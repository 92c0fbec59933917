#include "quillstone/compose/PdfJobPipeline.h"

#include <QThread>

#include <algorithm>

bool CJobPipeline::Run(const std::vector<int>& order, int nMaxOpen, const Step& prepare, const Check& number,
                       const Step& write, const Check& finish)
{
    CJobPipeline pipeline(order, nMaxOpen);
    // A thread costs more to start (its heap, its compressor) than a few small jobs take.
    const int nThreads =
        std::min(std::max(1, QThread::idealThreadCount()), (static_cast<int>(order.size()) + 7) / 8);
    for (int i = 0; i < nThreads; ++i)
        pipeline.m_threads.emplace_back([&] { pipeline.Serve(prepare, write); });
    return pipeline.Lead(number, finish);
}

CJobPipeline::~CJobPipeline()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_wakeWorkers.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

CJobPipeline::CJobPipeline(const std::vector<int>& order, int nMaxOpen)
    : m_order(order), m_n(static_cast<int>(order.size())), m_nMaxOpen(std::max(1, nMaxOpen)),
      m_prepared(m_n, false), m_written(m_n, false)
{
}

void CJobPipeline::Serve(const Step& prepare, const Step& write)
{
    std::unique_lock lock(m_mutex);
    while (!m_bStop)
    {
        if (!m_toWrite.empty())
        {
            const int j = m_toWrite.front();
            m_toWrite.pop_front();
            lock.unlock();
            write(j);
            lock.lock();
            m_written[j] = true;
            m_wakeLead.notify_one();
        }
        // The job whose turn to be numbered has come may take one place over the bound, not more: the jobs
        // numbered before it are finished and free their places.
        else if (m_nNextPrepare < m_n && (m_nOpen < m_nMaxOpen || (m_nOpen == m_nMaxOpen &&
                                                                   m_order[m_nNextPrepare] == m_nNextNumber)))
        {
            const int j = m_order[m_nNextPrepare++];
            ++m_nOpen;
            lock.unlock();
            prepare(j);
            lock.lock();
            m_prepared[j] = true;
            m_wakeLead.notify_one();
        }
        else
            m_wakeWorkers.wait(lock);
    }
}

bool CJobPipeline::Lead(const Check& number, const Check& finish)
{
    int& nNextNumber = m_nNextNumber;
    int nNextFinish = 0;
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
            m_toWrite.push_back(nNextNumber++);
            m_wakeWorkers.notify_one();
        }
        while (nNextFinish < nNextNumber && m_written[nNextFinish])
        {
            lock.unlock();
            const bool bGood = finish(nNextFinish);
            lock.lock();
            if (!bGood)
                return false;
            ++nNextFinish;
            --m_nOpen;
            m_wakeWorkers.notify_one();
        }
    }
    return true;
}
