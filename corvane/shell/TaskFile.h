#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class CInforDbStub;

// Runs the items of queued jobs on worker threads, the jobs in the order they were queued. Whoever waits
// for a job works on its items too, so without spare processors everything runs on the waiting thread.
class TaskFileWorkers
{
public:
    struct Job
    {
        Job(size_t nCount, std::function<void(size_t)> fnWork) : nItems(nCount), work(std::move(fnWork)) {}
        const size_t nItems;
        // Called once for each item from 0 to nItems - 1, on any thread; must not throw.
        const std::function<void(size_t)> work;
        std::atomic<size_t> nNext{0};
        std::atomic<size_t> nDone{0};
    };

    // One worker fewer than the processors this process may run on, at most four.
    TaskFileWorkers();
    explicit TaskFileWorkers(size_t nWorkers);
    TaskFileWorkers(const TaskFileWorkers&) = delete;
    TaskFileWorkers& operator=(const TaskFileWorkers&) = delete;
    // Items not started by then are left undone.
    ~TaskFileWorkers();

    size_t Workers() const { return m_threads.size(); }
    void Queue(const std::shared_ptr<Job>& pJob);
    // Returns when every item of the job is done.
    void Wait(Job& job);

private:
    bool RunItem(Job& job);
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_finished;
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_bStop = false;
    std::vector<std::thread> m_threads;
};

// Records of a save: their texts are made in order on the saving thread a chunk at a time, and each chunk
// is compressed by the workers while the saving thread makes the next. The bytes are those made one
// record at a time.
struct TaskFileRecords
{
    struct Record
    {
        QByteArray className;
        QByteArray handle;
        QByteArray text;
        QByteArray compressed;
        int64_t nTextSize = 0;
        bool bMade = false;
        bool bCompressed = false;
    };
    struct Chunk
    {
        size_t nStart = 0;
        std::vector<Record> records;
        std::shared_ptr<TaskFileWorkers::Job> pJob;
    };
    static constexpr size_t kChunk = 512;

    // Every object the save writes, in the order it writes them.
    std::vector<CInforDbStub*> order;
    size_t nCursor = 0;
    // The chunk being written first, then the one made ahead.
    std::deque<std::shared_ptr<Chunk>> chunks;
    // Last, so that it stops before the chunks its jobs work on go.
    TaskFileWorkers workers;

    // Queues the compression of the chunk's made texts.
    void QueueCompression(const std::shared_ptr<Chunk>& pChunk);
};

// Records of a load, read and inflated by the workers ahead of the loading thread, which parses them and
// makes the objects. A record announcing a large text is left to the loading thread, so that no more than
// one such text is held at a time.
struct TaskFileLoads
{
    enum class State
    {
        Inflated,  // text holds the record's text
        ReadFault, // the record line or its bytes could not be read
        XmlFault,  // the bytes did not inflate
        Deferred,  // to be read by the loading thread
    };
    struct Record
    {
        State state = State::Deferred;
        QByteArray text;
    };
    struct Chunk
    {
        size_t nStart = 0;
        std::vector<Record> records;
        std::shared_ptr<TaskFileWorkers::Job> pJob;
    };
    static constexpr size_t kChunk = 256;
    static constexpr size_t kAhead = 4;
    // Texts announced larger than this are read by the loading thread.
    static constexpr int64_t kLargestAhead = int64_t(1) << 20;

    // The records to read, in the order the objects are loaded, and their positions in the file.
    std::vector<CInforDbStub*> order;
    std::vector<int64_t> positions;
    std::unordered_map<const CInforDbStub*, size_t> index;
    size_t nCursor = 0;
    std::deque<std::shared_ptr<Chunk>> chunks;
    TaskFileWorkers workers;
};

class QIODevice;

// The open task file of one save or load, reached by the project's persistence slots through the
// operation context. A save writes a temporary file beside the target that replaces it only when the
// whole file was written, so a failed or cancelled save keeps the old task file. User-interface thread.
class TaskFileContext
{
public:
    TaskFileContext();
    TaskFileContext(const TaskFileContext&) = delete;
    TaskFileContext& operator=(const TaskFileContext&) = delete;
    ~TaskFileContext();

    bool OpenForSaving(const QString& strPath);
    bool OpenForLoading(const QString& strPath);
    // Replaces the target by what was written; false (target untouched) when any write failed.
    bool Commit();
    void Discard();

    // One line ended by LF, CR LF or a lone CR; a CR that is the last byte of the file is kept. At most
    // nMax - 1 bytes are stored and the text is always terminated; the rest of a longer line stays for
    // the next read.
    void ReadLine(char* buffer, int nMax);

    int64_t Pos() const;
    bool Seek(int64_t nPos);
    int64_t Size() const;
    bool AtEnd() const;
    // Exactly nSize bytes, or false.
    bool Read(char* pData, int64_t nSize);
    bool Write(const char* pData, int64_t nSize);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
    bool Flush();
    bool WriteFailed() const { return m_bWriteFailed; }
    void SetWriteFailed() { m_bWriteFailed = true; }

    // The whole file while loading, read by the load's workers; empty while saving.
    const QByteArray& Bytes() const;

    int64_t m_nXrefPos = -1;
    // Set by a save that prepares its records in chunks.
    std::unique_ptr<TaskFileRecords> m_pRecords;
    // Set by a load that reads its records ahead.
    std::unique_ptr<TaskFileLoads> m_pLoads;

private:
    // A QSaveFile while saving; the file's bytes while loading.
    std::unique_ptr<QIODevice> m_pFile;
    bool m_bSaving = false;
    bool m_bWriteFailed = false;
    // A task saved to a file reached through a link of QvFileName's: the file's bytes, and the name beside
    // it that the save writes before it takes the file's place.
    QByteArray m_target;
    QString m_strBeside;
};

namespace TaskFile
{
// Compression and inflation work in steps of this size; the inflated text gets the bound plus one step.
inline constexpr int64_t kStep = 32768;
// Bounds above this are refused by the reader, whatever the record line announces.
inline constexpr int64_t kMaxBound = int64_t(256) << 20;

// Reads one line of bytes from nPos as TaskFileContext::ReadLine reads it from there, and returns the
// position after it.
int64_t ReadLineAt(const QByteArray& bytes, int64_t nPos, char* buffer, int nMax);

inline int64_t BufferBound(int64_t nLength)
{
    return nLength + nLength / 16 + 512;
}
// One zlib stream (zlib header, default level) of the text.
bool Compress(const QByteArray& text, QByteArray& compressed);
// Inflates one zlib stream into at most nBound + kStep bytes. False for a damaged stream, one that does
// not end within that size, or a bound that the compressed size cannot honestly need.
bool Inflate(const char* pData, int64_t nSize, int64_t nBound, QByteArray& text);
// Whether the reader may construct objects of this class name.
bool IsPersistentClassName(const QString& strClassName);
} // namespace TaskFile
