#include "corvane/shell/TaskFile.h"

#include "corvane/shell/SmallDeflate.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/QvMD5.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <libdeflate.h>

#include <cstdio>

#include <algorithm>
#include <array>
#include <thread>

#include <sched.h>

TaskFileContext::TaskFileContext() = default;

TaskFileContext::~TaskFileContext()
{
    // The workers first: they read the file's bytes and fill the records.
    m_pLoads.reset();
    m_pRecords.reset();
    Discard();
}

bool TaskFileContext::OpenForSaving(const QString& strPath)
{
    // Qt follows a link to the name it decodes from the link's bytes, which names another file where the
    // name is not UTF-8: the task is written beside its file and then put in its place by the file's bytes.
    m_target.clear();
    m_strBeside.clear();
    QString strWritten = strPath;
    if (QvFileName::IsLinked(strPath))
    {
        m_target = QvFileName::ToNative(strPath);
        m_strBeside = QvFileName::Folder(strPath) +
                      QStringLiteral("/.corvane-saving-%1.qzt").arg(QCoreApplication::applicationPid());
        strWritten = m_strBeside;
    }
    auto pFile = std::make_unique<QSaveFile>(strWritten);
    if (!pFile->open(QIODevice::WriteOnly))
        return false;
    m_pFile = std::move(pFile);
    m_bSaving = true;
    m_bWriteFailed = false;
    return true;
}

bool TaskFileContext::OpenForLoading(const QString& strPath)
{
    // Records are read by seeking to each in turn: a file read through its own buffer would read a
    // block again for every record, so the file is read once.
    QFile file;
    if (!OpenInputFile(file, strPath))
        return false;
    auto pBuffer = std::make_unique<QBuffer>();
    pBuffer->setData(file.readAll());
    if (file.error() != QFileDevice::NoError || !pBuffer->open(QIODevice::ReadOnly))
        return false;
    m_pFile = std::move(pBuffer);
    m_bSaving = false;
    return true;
}

bool TaskFileContext::Commit()
{
    if (!m_pFile || !m_bSaving)
        return false;
    auto* pSave = static_cast<QSaveFile*>(m_pFile.get());
    if (m_bWriteFailed)
    {
        pSave->cancelWriting();
        pSave->commit();
        m_pFile.reset();
        return false;
    }
    bool bDone = pSave->commit();
    m_pFile.reset();
    if (bDone && !m_target.isEmpty())
    {
        const QByteArray beside = QFile::encodeName(m_strBeside);
        bDone = std::rename(beside.constData(), m_target.constData()) == 0;
        if (!bDone)
            std::remove(beside.constData());
    }
    return bDone;
}

void TaskFileContext::Discard()
{
    if (m_pFile && m_bSaving)
        static_cast<QSaveFile*>(m_pFile.get())->cancelWriting();
    m_pFile.reset();
}

void TaskFileContext::ReadLine(char* buffer, int nMax)
{
    if (nMax <= 0)
        return;
    int n = 0;
    char c = 0;
    while (m_pFile && m_pFile->getChar(&c))
    {
        if (c == '\n')
            break;
        if (c == '\r')
        {
            char next = 0;
            if (!m_pFile->getChar(&next))
            {
                if (n < nMax - 1)
                    buffer[n++] = c;
                break;
            }
            if (next != '\n')
                m_pFile->ungetChar(next);
            break;
        }
        if (n >= nMax - 1)
        {
            m_pFile->ungetChar(c);
            break;
        }
        buffer[n++] = c;
    }
    buffer[n] = '\0';
}

const QByteArray& TaskFileContext::Bytes() const
{
    static const QByteArray kNone;
    return m_pFile && !m_bSaving ? static_cast<const QBuffer*>(m_pFile.get())->data() : kNone;
}

int64_t TaskFileContext::Pos() const
{
    return m_pFile ? m_pFile->pos() : -1;
}

bool TaskFileContext::Seek(int64_t nPos)
{
    return m_pFile && nPos >= 0 && nPos <= m_pFile->size() && m_pFile->seek(nPos);
}

int64_t TaskFileContext::Size() const
{
    return m_pFile ? m_pFile->size() : 0;
}

bool TaskFileContext::AtEnd() const
{
    return !m_pFile || m_pFile->atEnd();
}

bool TaskFileContext::Read(char* pData, int64_t nSize)
{
    return m_pFile && nSize >= 0 && m_pFile->read(pData, nSize) == nSize;
}

bool TaskFileContext::Write(const char* pData, int64_t nSize)
{
    if (!m_pFile || m_pFile->write(pData, nSize) != nSize)
        m_bWriteFailed = true;
    return !m_bWriteFailed;
}

bool TaskFileContext::Flush()
{
    if (!m_pFile || !m_bSaving || !static_cast<QFileDevice*>(m_pFile.get())->flush())
        m_bWriteFailed = true;
    return !m_bWriteFailed;
}

namespace
{
size_t WorkersForThisMachine()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    size_t nProcessors = std::thread::hardware_concurrency();
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
        nProcessors = static_cast<size_t>(CPU_COUNT(&cpus));
    return std::clamp<size_t>(nProcessors, 1, 5) - 1;
}
} // namespace

TaskFileWorkers::TaskFileWorkers() : TaskFileWorkers(WorkersForThisMachine()) {}

TaskFileWorkers::TaskFileWorkers(size_t nWorkers)
{
    for (size_t i = 0; i < nWorkers; ++i)
        m_threads.emplace_back(&TaskFileWorkers::Run, this);
}

TaskFileWorkers::~TaskFileWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_queued.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void TaskFileWorkers::Queue(const std::shared_ptr<Job>& pJob)
{
    if (m_threads.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(pJob);
    }
    m_queued.notify_all();
}

void TaskFileWorkers::Wait(Job& job)
{
    while (RunItem(job))
    {
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [&] { return job.nDone.load() == job.nItems; });
}

bool TaskFileWorkers::RunItem(Job& job)
{
    const size_t nItem = job.nNext.fetch_add(1);
    if (nItem >= job.nItems)
        return false;
    job.work(nItem);
    if (job.nDone.fetch_add(1) + 1 == job.nItems)
    {
        // Under the lock, so that a waiter between its test and its sleep cannot miss the news.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished.notify_all();
    }
    return true;
}

void TaskFileWorkers::Run()
{
    for (;;)
    {
        std::shared_ptr<Job> pJob;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_queued.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
            if (m_bStop)
                return;
            pJob = m_jobs.front();
        }
        if (!RunItem(*pJob))
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_jobs.empty() && m_jobs.front() == pJob)
                m_jobs.pop_front();
        }
    }
}

void TaskFileRecords::QueueCompression(const std::shared_ptr<Chunk>& pChunk)
{
    Chunk* pRaw = pChunk.get();
    pChunk->pJob = std::make_shared<TaskFileWorkers::Job>(pChunk->records.size(),
                                                          [pRaw](size_t i)
                                                          {
                                                              Record& record = pRaw->records[i];
                                                              if (record.bMade)
                                                                  record.bCompressed = TaskFile::Compress(
                                                                      record.text, record.compressed);
                                                              record.text = QByteArray();
                                                          });
    workers.Queue(pChunk->pJob);
}

namespace TaskFile
{
namespace
{
// Records past the small compressor's size are compressed whole by libdeflate at zlib's default level: any
// zlib stream reads back, and it takes about half zlib's time for output within 1 % of its size. One
// compressor and one decompressor per thread, made once: making them anew for each of tens of thousands of
// records cost more than the work itself.
constexpr int kLevel = 6;

class Deflater
{
public:
    Deflater() : m_pCompressor(libdeflate_alloc_compressor(kLevel)) {}
    ~Deflater() { libdeflate_free_compressor(m_pCompressor); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    libdeflate_compressor* Get() const { return m_pCompressor; }

private:
    libdeflate_compressor* m_pCompressor;
};

class Decompressor
{
public:
    Decompressor() : m_pDecompressor(libdeflate_alloc_decompressor()) {}
    ~Decompressor() { libdeflate_free_decompressor(m_pDecompressor); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    libdeflate_decompressor* Get() const { return m_pDecompressor; }

private:
    libdeflate_decompressor* m_pDecompressor;
};

} // namespace

bool Compress(const QByteArray& text, QByteArray& compressed)
{
    compressed.clear();
    // Most records are a few hundred bytes: for them a compressor whose tables fit the record, not one that
    // clears its fixed tables for each.
    if (static_cast<size_t>(text.size()) <= SmallDeflate::kMaxInput)
        return SmallDeflate::ZlibCompress(text.constData(), static_cast<size_t>(text.size()), compressed);
    thread_local Deflater t_deflater;
    libdeflate_compressor* pCompressor = t_deflater.Get();
    if (!pCompressor)
        return false;
    const size_t nCapacity = libdeflate_zlib_compress_bound(pCompressor, static_cast<size_t>(text.size()));
    compressed.resize(static_cast<qsizetype>(nCapacity));
    const size_t nOut = libdeflate_zlib_compress(
        pCompressor, text.constData(), static_cast<size_t>(text.size()), compressed.data(), nCapacity);
    if (nOut == 0)
    {
        compressed.clear();
        return false;
    }
    compressed.resize(static_cast<qsizetype>(nOut));
    return true;
}

bool Inflate(const char* pData, int64_t nSize, int64_t nBound, QByteArray& text)
{
    // Emptied, not freed: a caller may hand in the same buffer record after record.
    text.resize(0);
    // Deflate cannot expand text by more than about 1032 times; a larger bound is a lie.
    if (nSize <= 0 || nBound < 0 || nBound > kMaxBound || nBound > nSize * 1032 + kStep)
        return false;
    const int64_t nCapacity = nBound + kStep;
    text.resize(static_cast<qsizetype>(nCapacity));
    thread_local Decompressor t_decompressor;
    libdeflate_decompressor* pDecompressor = t_decompressor.Get();
    size_t nIn = 0;
    size_t nOut = 0;
    // Bytes after the stream's end are left alone, as zlib left them.
    if (!pDecompressor ||
        libdeflate_zlib_decompress_ex(pDecompressor, pData, static_cast<size_t>(nSize), text.data(),
                                      static_cast<size_t>(nCapacity), &nIn, &nOut) != LIBDEFLATE_SUCCESS)
    {
        text.clear();
        return false;
    }
    text.resize(static_cast<qsizetype>(nOut));
    return true;
}

int64_t ReadLineAt(const QByteArray& bytes, int64_t nPos, char* buffer, int nMax)
{
    if (nMax <= 0)
        return nPos;
    const int64_t nSize = bytes.size();
    const char* pBytes = bytes.constData();
    int n = 0;
    while (nPos >= 0 && nPos < nSize)
    {
        const char c = pBytes[nPos++];
        if (c == '\n')
            break;
        if (c == '\r')
        {
            if (nPos >= nSize)
            {
                if (n < nMax - 1)
                    buffer[n++] = c;
                break;
            }
            if (pBytes[nPos] == '\n')
                ++nPos;
            break;
        }
        if (n >= nMax - 1)
        {
            --nPos;
            break;
        }
        buffer[n++] = c;
    }
    buffer[n] = '\0';
    return nPos;
}

bool IsPersistentClassName(const QString& strClassName)
{
    static const std::array<const char16_t*, 32> kNames = {
        u"CBomDefine",
        u"CBOMConfig",
        u"CBOMTable",
        u"CCandidatePaperList",
        u"CInforTable",
        u"CDrawingWindow",
        u"CDrawingDoc",
        u"CImageObject",
        u"CInforObject",
        u"CInforArchive",
        u"CText",
        u"CInforKestrinConfig",
        u"CPdfConvertConfig",
        u"CPredefineDrawingFormList",
        u"CPrintSettingConfig",
        u"CProductUnit",
        u"CProductStructureNode",
        u"CProductStructure",
        u"CProjectCatalog",
        u"CProjectProperty",
        u"CProportionList",
        u"CQRCodeConfig",
        u"CSettingConfig",
        u"CStampConfig",
        u"CViewPort",
        u"CWaterMarkConfig",
        u"QvObject",
        u"CQvTrailer",
        // The main program's own and its PDF reader's.
        u"CPressyardProjectCatalog",
        u"CPdfSettingConfig",
        u"CPdfDrawingDoc",
        u"CPdfViewPort",
    };
    return std::any_of(kNames.begin(), kNames.end(),
                       [&](const char16_t* lpszName) { return strClassName == QStringView(lpszName); });
}
} // namespace TaskFile
