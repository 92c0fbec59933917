#pragma once

#include "morrowfen/invoice/InvoiceIdentity.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class CPdfSource;

// One invoice's identity as read off the intake's path: what ReadPdfInvoiceIdentity said and the records it
// noted (code, text), or nothing when the read was cancelled.
struct InvoiceIdentityRead
{
    quint64 m_nTicket = 0;
    DwInvoiceIdentity m_identity;
    std::vector<std::pair<int, QString>> m_records;
    bool m_bCancelled = false;
};

// Reads the identities of invoices already taken in, on a pool of threads as many as the cores (each drives
// a reader worker process of its own, within the workers' bounds), so that the intake does not wait for the
// pages' words and drawings. Results are taken in the order the invoices were handed in, so that what is
// said about them comes in the intake's order. fnArrived runs on a pool thread after each result; it must
// only hand the news on. Destroying the pool cancels what is queued and running and waits for its threads.
class CInvoiceIdentityReads
{
public:
    // nThreads 0: one per core.
    explicit CInvoiceIdentityReads(int nThreads = 0, std::function<void()> fnArrived = {});
    ~CInvoiceIdentityReads();
    CInvoiceIdentityReads(const CInvoiceIdentityReads&) = delete;
    CInvoiceIdentityReads& operator=(const CInvoiceIdentityReads&) = delete;

    // Queues the read of an opened invoice; its ticket, counting from 1. The source is not kept: a read
    // takes it from whoever still holds it, else from the shared set of open sources, so that a long queue
    // holds no more files in memory than the task does.
    quint64 Submit(const std::shared_ptr<CPdfSource>& source);
    // The results that have arrived and follow every earlier ticket's, in ticket order; each given once.
    std::vector<InvoiceIdentityRead> TakeArrived();
    // Cancels one read (its result comes, cancelled) or every read handed in so far.
    void Cancel(quint64 nTicket);
    void CancelAll();
    // While held, reads handed in wait and none starts (those under way go on), so that an intake adding
    // files does not share the machine with them; released, they start.
    void Hold(bool bHold);
    // Reads handed in and not yet taken.
    int Outstanding() const;
    // Waits until a result not yet taken can be taken, or nMilliseconds pass; whether one can.
    bool WaitForArrival(int nMilliseconds);
    int ThreadCount() const { return m_nThreads; }
    // Runs on a pool's thread before each read starts, in every pool; empty (the default) runs nothing. Tests
    // hold the reads with it.
    static void SetBeforeRead(std::function<void()> fnBeforeRead);

private:
    struct Job
    {
        quint64 m_nTicket = 0;
        QString m_strPath;
        std::weak_ptr<CPdfSource> m_source;
    };
    void Serve();
    bool IsCancelledLocked(quint64 nTicket) const;
    // Asked by a read again and again while it runs: without the lock unless single tickets are cancelled,
    // so that the reads never keep the lock from the thread that takes their results.
    bool IsCancelled(quint64 nTicket) const;
    bool ReadyLocked() const;

    const int m_nThreads;
    const std::function<void()> m_fnArrived;
    mutable std::mutex m_mutex;
    std::condition_variable m_wakeWorkers;
    std::condition_variable m_arrived;
    std::deque<Job> m_queue;
    std::map<quint64, InvoiceIdentityRead> m_done;
    std::vector<quint64> m_cancelled;
    // The size of m_cancelled, read without the lock.
    std::atomic<size_t> m_nCancelled = 0;
    // Every ticket up to this one is cancelled.
    std::atomic<quint64> m_nCancelledUpTo = 0;
    quint64 m_nNextTicket = 1;
    quint64 m_nNextTaken = 1;
    std::atomic<bool> m_bStop = false;
    bool m_bHeld = false;
    std::vector<std::thread> m_threads;
};
