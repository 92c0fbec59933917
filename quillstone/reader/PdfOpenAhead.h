#pragma once

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CPdfSource;

// Opens a list of PDF files on worker threads, at most a bounded number ahead of the one thread that takes
// them, in order, with Take; that thread opens files too while the one it needs is not ready. Reading and
// checking a file is nearly all the work of reading it into a project; making its document stays on the
// thread that owns the project. On one core, or for a few files, there are no workers and Take opens each
// file itself. Each file is opened once, whether it opens or not (the source then holds the error);
// bDigests has each source keep what it read for its digest (CPdfSource::GetDigest). An OFD file is written
// as PDF beside its opening, in a worker of the opening thread, so that drawing and composing find it
// written; from the first OFD file on, the files left are opened on one thread (and worker) per core.
class CPdfOpenAhead
{
public:
    // bPictureCodes: read the first page's codes stored as pictures beside the opening (when identities
    // are read at all); off where they are read later, off the intake's path.
    CPdfOpenAhead(const QStringList& files, int nAhead, bool bDigests = false, bool bPictureCodes = true);
    ~CPdfOpenAhead();
    CPdfOpenAhead(const CPdfOpenAhead&) = delete;
    CPdfOpenAhead& operator=(const CPdfOpenAhead&) = delete;

    // The source of files[i], waiting for it; i goes 0, 1, 2 ... by one.
    std::shared_ptr<CPdfSource> Take(int i);
    int GetThreadCount() const { return m_nThreads; }
    // The opening threads, each driving a worker of its own, that an intake of nOfdFiles OFD files runs.
    static int OfdThreadsFor(int nOfdFiles);

private:
    void Serve();
    std::shared_ptr<CPdfSource> Open(int i);
    // strFirstOfd: the OFD file met first, which warms the workers' template up.
    void AddThreadsForOfd(const QString& strFirstOfd);
    // Opens the next file not yet claimed; false when there is none to open (bTaker: none to open without
    // waiting for room).
    bool OpenNext(bool bTaker);

    const QStringList m_files;
    const int m_nAhead;
    const bool m_bDigests;
    const bool m_bPictureCodes;
    // The first pages' identities read beside the opening (PdfInvoiceReading and bPictureCodes).
    const bool m_bPagesAhead;
    std::vector<std::shared_ptr<CPdfSource>> m_opened;
    std::vector<std::exception_ptr> m_failures;
    std::unique_ptr<std::atomic<bool>[]> m_ready;
    std::atomic<int> m_nNextOpen{0};
    std::atomic<int> m_nTaken{0};
    std::atomic<int> m_nWaitingWorkers{0};
    std::atomic<bool> m_bTakerWaiting{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bOfdSeen{false};
    std::atomic<int> m_nThreads{0};
    std::mutex m_mutex;
    std::condition_variable m_wakeWorkers;
    std::condition_variable m_wakeTaker;
    std::vector<std::thread> m_threads;
};
