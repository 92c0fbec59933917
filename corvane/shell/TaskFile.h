#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct CInforDbStub;

// Records of a save made a batch at a time: the texts in order on the saving thread, the compression of a
// batch on several threads at once. The bytes are those made one record at a time.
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
    static constexpr size_t kBatch = 2048;

    // Every object the save writes, in the order it writes them.
    std::vector<CInforDbStub*> order;
    size_t nCursor = 0;
    size_t nBatchStart = 0;
    std::vector<Record> batch;

    // Compresses the made texts of the batch, on up to four threads.
    void CompressBatch();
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

    int64_t m_nXrefPos = -1;
    // Set by a save that prepares its records in batches.
    std::unique_ptr<TaskFileRecords> m_pRecords;

private:
    // A QSaveFile while saving; the file's bytes while loading.
    std::unique_ptr<QIODevice> m_pFile;
    bool m_bSaving = false;
    bool m_bWriteFailed = false;
};

namespace TaskFile
{
// Compression and inflation work in steps of this size; the inflated text gets the bound plus one step.
inline constexpr int64_t kStep = 32768;
// Bounds above this are refused by the reader, whatever the record line announces.
inline constexpr int64_t kMaxBound = int64_t(256) << 20;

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
