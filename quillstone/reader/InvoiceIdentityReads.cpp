/*
 * Reads invoice identities on a pool of threads and gives the results back in ticket order. Submit
 * queues a job and adds a thread until the pool is full, Serve runs the jobs and stores their
 * results in m_done, and TakeArrived hands over the unbroken run that starts at m_nNextTaken. A
 * cancelled job still passes through Serve, because a ticket without a result would hold back all
 * later ones. m_mutex guards the queue, the results and the ticket counters, while atomics let a
 * running read ask about its cancel mostly without it.
 */
#include "quillstone/reader/InvoiceIdentityReads.h"

#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfInvoiceIdentity.h"
#include "quillstone/reader/PdfSource.h"

#include <QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace
{
// The read's context: its own report, and the pool's cancel asked between pages and inside the workers'
// waits.
class CReadContext : public CKestrinContex
{
public:
    explicit CReadContext(std::function<bool()> fnCancelled) : m_fnCancelled(std::move(fnCancelled))
    {
        // The base class reports through this pointer, so the records of a read end up in this
        // object, where Serve collects them afterwards.
        m_pReport = &m_report;
    }
    int IsSignaledCancel() override { return m_fnCancelled() ? 1 : 0; }

    CReport m_report;

private:
    std::function<bool()> m_fnCancelled;
};
// Shared by all pools, like the function it guards; as function-local statics both are set up at
// their first use.
std::mutex& BeforeReadLock()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& BeforeRead()
{
    static std::function<void()> fnBeforeRead;
    return fnBeforeRead;
}
} // namespace

// Takes effect for reads that have not yet copied the function; one already copied still runs.
void CInvoiceIdentityReads::SetBeforeRead(std::function<void()> fnBeforeRead)
{
    std::lock_guard lock(BeforeReadLock());
    BeforeRead() = std::move(fnBeforeRead);
}

// At least one thread, or no result would ever arrive.
CInvoiceIdentityReads::CInvoiceIdentityReads(int nThreads, std::function<void()> fnArrived)
    : m_nThreads(nThreads > 0 ? nThreads : std::max(1, QThread::idealThreadCount())),
      m_fnArrived(std::move(fnArrived))
{
}

CInvoiceIdentityReads::~CInvoiceIdentityReads()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so that a worker about to wait cannot miss it. It also makes
        // IsCancelled true for the reads under way, which the joins below wait for.
        m_bStop = true;
        m_queue.clear();
    }
    m_wakeWorkers.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

quint64 CInvoiceIdentityReads::Submit(const std::shared_ptr<CPdfSource>& source)
{
    std::lock_guard lock(m_mutex);
    const quint64 nTicket = m_nNextTicket++;
    // A null source is queued too, with an empty path: its ticket gets an empty identity and the
    // order stays unbroken.
    m_queue.push_back({nTicket, source ? source->GetPath() : QString(), source});
    // Threads start as work comes, up to the pool's size.
    const std::size_t nBusy = m_threads.size();
    if (nBusy < static_cast<std::size_t>(m_nThreads) && m_queue.size() > 0)
        m_threads.emplace_back([this] { Serve(); });
    if (!m_bHeld)
        m_wakeWorkers.notify_one();
    return nTicket;
}

// Needs m_mutex held, as it searches m_cancelled.
bool CInvoiceIdentityReads::IsCancelledLocked(quint64 nTicket) const
{
    return m_bStop || nTicket <= m_nCancelledUpTo ||
           std::find(m_cancelled.begin(), m_cancelled.end(), nTicket) != m_cancelled.end();
}

bool CInvoiceIdentityReads::IsCancelled(quint64 nTicket) const
{
    if (m_bStop || nTicket <= m_nCancelledUpTo)
        return true;
    if (m_nCancelled == 0)
        return false;
    std::lock_guard lock(m_mutex);
    return IsCancelledLocked(nTicket);
}

void CInvoiceIdentityReads::Serve()
{
    // The reads run below the thread that takes their results: as many of them as processors would
    // otherwise take the window's turns from it while a large task's identities are read. What they hold
    // Qt's font lock for is done first, so that the window never waits on a reader that waits for a core.
    PrepareNormalizeRadicals();
#if defined(__linux__)
    // Linux keeps the nice value per thread, so the thread's own id lowers this worker alone.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
    for (;;)
    {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            // Stopping wakes a worker even while the pool is held; otherwise the destructor's join
            // would not end.
            m_wakeWorkers.wait(lock, [this] { return m_bStop || (!m_bHeld && !m_queue.empty()); });
            if (m_bStop)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        std::function<void()> fnBeforeRead;
        {
            // Copied under the lock but run outside it, so that a function that blocks does not
            // stop other threads from reading or replacing it.
            std::lock_guard lock(BeforeReadLock());
            fnBeforeRead = BeforeRead();
        }
        if (fnBeforeRead)
            fnBeforeRead();
        InvoiceIdentityRead read;
        read.m_nTicket = job.m_nTicket;
        const quint64 nTicket = job.m_nTicket;
        const auto fnCancelled = [this, nTicket] { return IsCancelled(nTicket); };
        // Reopened by its path only when nobody holds the source any more and the read is still
        // wanted.
        std::shared_ptr<CPdfSource> source = job.m_source.lock();
        if (!source && !job.m_strPath.isEmpty() && !fnCancelled())
        {
            try
            {
                source = CPdfDrawingDoc::OpenSource(job.m_strPath);
            }
            catch (...)
            {
                source.reset();
            }
        }
        // Asked again for the flag, so that a source that could not be opened gives an empty
        // identity that is not marked cancelled.
        if (fnCancelled() || !source)
            read.m_bCancelled = fnCancelled();
        else
        {
            CReadContext context(fnCancelled);
            try
            {
                read.m_identity = ReadPdfInvoiceIdentity(*source, &context);
            }
            catch (...)
            {
                // Out of memory in a read leaves the invoice unknown, as a read past its bounds does.
                read.m_identity = DwInvoiceIdentity();
            }
            read.m_bCancelled = fnCancelled();
            for (unsigned i = 0; !read.m_bCancelled && i < context.m_report.nRecords(); ++i)
                read.m_records.emplace_back(context.m_report.recordCode(i), context.m_report.recordDesc(i));
        }
        // Let go before the result is announced, so that the pool no longer holds the file when
        // the result is taken.
        source.reset();
        {
            std::lock_guard lock(m_mutex);
            m_done.emplace(read.m_nTicket, std::move(read));
        }
        m_arrived.notify_all();
        // Called without m_mutex, which is not recursive: the callback could not call back into
        // the pool otherwise.
        if (m_fnArrived)
            m_fnArrived();
    }
}

bool CInvoiceIdentityReads::ReadyLocked() const
{
    return m_done.count(m_nNextTaken) != 0;
}

std::vector<InvoiceIdentityRead> CInvoiceIdentityReads::TakeArrived()
{
    std::vector<InvoiceIdentityRead> taken;
    std::lock_guard lock(m_mutex);
    // Stops at the first gap: with 1, 2 and 4 done and 1 due, it gives 1 and 2, and 4 waits for 3.
    for (auto it = m_done.find(m_nNextTaken); it != m_done.end(); it = m_done.find(m_nNextTaken))
    {
        taken.push_back(std::move(it->second));
        m_done.erase(it);
        // A ticket taken needs no cancel mark; once the list is empty IsCancelled skips the lock
        // again.
        m_cancelled.erase(std::remove(m_cancelled.begin(), m_cancelled.end(), m_nNextTaken),
                          m_cancelled.end());
        m_nCancelled = m_cancelled.size();
        ++m_nNextTaken;
    }
    return taken;
}

void CInvoiceIdentityReads::Hold(bool bHold)
{
    {
        std::lock_guard lock(m_mutex);
        m_bHeld = bHold;
    }
    // Submit wakes nobody while the pool is held, so the waiting workers are all woken here.
    if (!bHold)
        m_wakeWorkers.notify_all();
}

void CInvoiceIdentityReads::Cancel(quint64 nTicket)
{
    std::lock_guard lock(m_mutex);
    // Tickets already taken or cancelled are passed over, which keeps the list free of duplicates.
    if (nTicket >= m_nNextTaken && !IsCancelledLocked(nTicket))
    {
        m_cancelled.push_back(nTicket);
        m_nCancelled = m_cancelled.size();
    }
}

void CInvoiceIdentityReads::CancelAll()
{
    std::lock_guard lock(m_mutex);
    // With tickets 1 to 5 handed out this becomes 5, so ticket 6 will run. The single marks are
    // covered by it and can go.
    m_nCancelledUpTo = m_nNextTicket - 1;
    m_cancelled.clear();
    m_nCancelled = 0;
}

int CInvoiceIdentityReads::Outstanding() const
{
    std::lock_guard lock(m_mutex);
    // Counts queued, running and finished reads alike, cancelled ones too: next ticket 6 and next
    // taken 3 leave 3, 4 and 5.
    return static_cast<int>(m_nNextTicket - m_nNextTaken);
}

bool CInvoiceIdentityReads::WaitForArrival(int nMilliseconds)
{
    std::unique_lock lock(m_mutex);
    // An arrival out of order wakes this without ending the wait: ticket 2 is not enough while 1
    // is missing.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(nMilliseconds),
                              [this] { return ReadyLocked(); });
}
