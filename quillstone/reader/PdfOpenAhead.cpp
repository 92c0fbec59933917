#include "quillstone/reader/PdfOpenAhead.h"
#include "quillstone/reader/PdfInvoiceIdentity.h"

#include "morrowfen/objectmodel/QvMD5.h"
#include "quillstone/reader/OfdTemplateAhead.h"
#include "quillstone/reader/PdfBoundedWork.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/WorkerThreads.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
constexpr int kFilesPerThread = 8;
// Past four threads the taking thread's share (making the documents) and the process's start bound the
// time, while every further thread only adds processor time (its heap, its waits).
constexpr int kMaxThreads = 4;
// A worker process's start and first OFD file (its libraries, fonts, an issuer's font and seal) cost about
// as much as writing a few dozen OFD files: one more thread (and worker) for each sixteen files left.
constexpr int kOfdFilesPerThread = 16;
} // namespace

CPdfOpenAhead::CPdfOpenAhead(const QStringList& files, int nAhead, bool bDigests, bool bPictureCodes)
    : m_files(files), m_nAhead(std::max(1, nAhead)), m_bDigests(bDigests), m_bPictureCodes(bPictureCodes),
      m_bPagesAhead(m_bPictureCodes && PdfInvoiceReading()),
      m_opened(static_cast<size_t>(files.size())), m_failures(static_cast<size_t>(files.size())),
      m_ready(new std::atomic<bool>[static_cast<size_t>(files.size())])
{
    const int n = static_cast<int>(files.size());
    for (int i = 0; i < n; ++i)
        m_ready[i].store(false, std::memory_order_relaxed);
    // The taking thread opens files as well while it would wait. Where the first pages are read ahead, each
    // thread mostly waits for a worker process of its own drawing and decoding them, milliseconds a file:
    // one per core, from a few files on (the watched folder's batches are small).
    const int nMax = m_bPagesAhead ? std::max(1, QThread::idealThreadCount()) - 1 : kMaxThreads - 1;
    const int nThreads = QvWorkerThreadsFor(n, m_bPagesAhead ? 1 : kFilesPerThread, std::min(nMax, m_nAhead));
    // Files named as OFD files that will be spread over the cores: the workers' template starts now, so
    // that it is prepared by the time the first of them is opened.
    const int nOfdNamed =
        static_cast<int>(std::count_if(files.begin(), files.end(), &COfdTemplateAhead::IsOfdNamed));
    // Warmed up by the first of them, which its workers then find written once.
    if (nThreads > 0 &&
        QvWorkerThreadsFor(nOfdNamed, kOfdFilesPerThread,
                           std::min(std::max(1, QThread::idealThreadCount()) - 1, m_nAhead)) > 0)
        CPdfSource::StartOfdTemplate(COfdTemplateAhead::FirstOfdNamed(files));
    std::lock_guard lock(m_mutex);
    for (int t = 0; t < nThreads; ++t)
        m_threads.emplace_back([this] { Serve(); });
    m_nThreads = nThreads;
}

int CPdfOpenAhead::OfdThreadsFor(int nOfdFiles)
{
    return QvWorkerThreadsFor(nOfdFiles, kOfdFilesPerThread, std::max(1, QThread::idealThreadCount()) - 1);
}

void CPdfOpenAhead::AddThreadsForOfd(const QString& strFirstOfd)
{
    // An OFD file is written as PDF by a worker process beside its opening, milliseconds a file, while the
    // opening thread mostly waits: from the first OFD file on, up to one opening thread (and so one worker)
    // per core for the files still to open. Not where the taker opens every file itself (a few files).
    // The lock waits for the constructor's threads, one of which may have found the first OFD file.
    std::lock_guard lock(m_mutex);
    if (m_bStop || m_threads.empty())
        return;
    const int nLeft = static_cast<int>(m_files.size()) - m_nNextOpen;
    const int nMax = std::min(std::max(1, QThread::idealThreadCount()) - 1, m_nAhead);
    const int nWanted = QvWorkerThreadsFor(nLeft, kOfdFilesPerThread, nMax);
    // The new threads' workers forked from one prepared process rather than each started anew.
    if (nWanted > static_cast<int>(m_threads.size()))
        CPdfSource::StartOfdTemplate(strFirstOfd);
    for (int t = static_cast<int>(m_threads.size()); t < nWanted; ++t)
        m_threads.emplace_back([this] { Serve(); });
    m_nThreads = static_cast<int>(m_threads.size());
}

CPdfOpenAhead::~CPdfOpenAhead()
{
    m_bStop = true;
    {
        // No thread is added once this lock is held with the stop set.
        std::lock_guard lock(m_mutex);
        m_wakeWorkers.notify_all();
    }
    for (std::thread& thread : m_threads)
        thread.join();
}

std::shared_ptr<CPdfSource> CPdfOpenAhead::Open(int i)
{
    auto source = std::make_shared<CPdfSource>();
    source->SetDigestWanted(m_bDigests);
    source->SetOfdWrittenAtOpening(true);
    source->SetOnOfd(
        [this, i]
        {
            if (!m_bOfdSeen.exchange(true))
                AddThreadsForOfd(m_files[i]);
        });
    source->Open(m_files[i]);
    source->SetOnOfd({});
    // A code stored as a picture, then the first page's codes and fields, are read here, beside the opening,
    // instead of on the thread that takes it; not at all where identities are read after the intake.
    if (m_bPagesAhead)
    {
        source->ReadFirstPictureCodes();
        ReadPdfInvoicePageAhead(source, [this] { return m_bStop.load(); });
    }
    if (source->IsOfd() && source->GetError() == EPdfReadError::None)
        source->GetConvertedPdf();
    return source;
}

void CPdfOpenAhead::Serve()
{
    while (OpenNext(false))
    {
    }
}

bool CPdfOpenAhead::OpenNext(bool bTaker)
{
    const int n = static_cast<int>(m_files.size());
    // Files whose digests are wanted are claimed in groups, digested side by side by the thread that
    // opened them.
    // As many files as the side-by-side digest takes at once; one where first pages are read too, which
    // takes far longer than a digest: a group would read its pages one after another on one thread while
    // the taker waits for the group's last.
    const int nGroup = m_bDigests && !m_bPagesAhead ? QvMD5::ManyLanes() : 1;
    // The taker claims files only when it may open them at once; a worker waits for room instead.
    int i = m_nNextOpen;
    int nEnd = 0;
    do
    {
        if (i >= n || m_bStop || (bTaker && i >= m_nTaken + m_nAhead))
            return false;
        nEnd = std::min(n, i + nGroup);
    } while (!m_nNextOpen.compare_exchange_weak(i, nEnd));
    if (i >= m_nTaken + m_nAhead)
    {
        std::unique_lock lock(m_mutex);
        ++m_nWaitingWorkers;
        m_wakeWorkers.wait(lock, [&] { return m_bStop || i < m_nTaken + m_nAhead; });
        --m_nWaitingWorkers;
        if (m_bStop)
            return false;
    }
    // What a worker cannot finish (out of memory) reaches the taker as it would have without workers.
    std::vector<CPdfSource*> sources;
    for (int k = i; k < nEnd; ++k)
    {
        try
        {
            m_opened[static_cast<size_t>(k)] = Open(k);
            sources.push_back(m_opened[static_cast<size_t>(k)].get());
        }
        catch (...)
        {
            m_failures[static_cast<size_t>(k)] = std::current_exception();
        }
    }
    if (m_bDigests)
    {
        try
        {
            CPdfSource::TakeDigests(sources);
        }
        catch (...)
        {
            // Left to be taken one by one when asked for.
        }
    }
    // The flags publish the sources; the taker is woken only when it waits, which it says before it looks
    // at the flags, so that one of the two always sees the other.
    for (int k = i; k < nEnd; ++k)
        m_ready[k] = true;
    if (!bTaker && m_bTakerWaiting)
    {
        std::lock_guard lock(m_mutex);
        m_wakeTaker.notify_one();
    }
    return true;
}

std::shared_ptr<CPdfSource> CPdfOpenAhead::Take(int i)
{
    if (i < 0 || i >= static_cast<int>(m_files.size()))
        return nullptr;
    if (m_nThreads == 0)
        return Open(i);
    // Rather than wait for the file a worker is opening, the taker opens the next ones itself.
    while (!m_ready[i] && OpenNext(true))
    {
    }
    if (!m_ready[i])
    {
        std::unique_lock lock(m_mutex);
        // The worker with this file may be waiting for room that the last few takes made.
        if (m_nWaitingWorkers > 0)
            m_wakeWorkers.notify_all();
        m_bTakerWaiting = true;
        m_wakeTaker.wait(lock, [&] { return m_ready[i].load(); });
        m_bTakerWaiting = false;
    }
    std::shared_ptr<CPdfSource> source = std::move(m_opened[static_cast<size_t>(i)]);
    m_nTaken = i + 1;
    if (std::exception_ptr failure = std::exchange(m_failures[static_cast<size_t>(i)], nullptr))
        std::rethrow_exception(failure);
    // Workers waiting for room are woken once a quarter of the room is free again, not at every file.
    if ((i + 1) % std::max(1, m_nAhead / 4) == 0 && m_nWaitingWorkers > 0)
    {
        std::lock_guard lock(m_mutex);
        m_wakeWorkers.notify_all();
    }
    return source;
}
