#pragma once

#include "quillstone/reader/PdfSource.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// A bounded set of open PDF sources, most recently used kept, shared by everything that reads invoice
// files: the reader's documents and viewports, and the sheet composer while it places pages. The page
// geometry of every file read stays known after its source is closed (checked against the file's size
// and time), so that placing a page on a sheet need not open the file again. qpdf's readings of the files
// opened last are kept too, up to a bound on their files' bytes, for the composer to copy pages from
// without reading the files again. Thread-safe.
class CPdfSourceCache
{
public:
    static constexpr int kDefaultCapacity = 64;
    // Files' bytes: about 1,200 one-page invoices of 20 KB; a reading takes about as much again.
    static constexpr qint64 kDefaultParsedBytes = 24 * 1024 * 1024;
    explicit CPdfSourceCache(int nCapacity = kDefaultCapacity, qint64 nParsedBytes = kDefaultParsedBytes);
    CPdfSourceCache(const CPdfSourceCache&) = delete;
    CPdfSourceCache& operator=(const CPdfSourceCache&) = delete;

    // The process's one set.
    static CPdfSourceCache& Shared();

    // A source of the set, opened when it is not there; null with the reason in *pError.
    std::shared_ptr<CPdfSource> Open(const QString& strPath, EPdfReadError* pError = nullptr);
    // Puts a source just opened into the set.
    void Keep(const std::shared_ptr<CPdfSource>& source);
    // The geometry of every page of a file, the file opened only when it is not known or has changed
    // since; false with the reason in *pError.
    bool GetPageGeometries(const QString& strPath, std::vector<PdfPageGeometry>& pages,
                           EPdfReadError* pError = nullptr);
    // qpdf's reading of a file kept from opening it, handed out once, while the file is as it was read;
    // null otherwise.
    std::unique_ptr<PdfParsedFile> TakeParsed(const QString& strPath);
    // Forgets the sources, the sizes known and the readings kept.
    void Clear();

    int GetCapacity() const { return m_nCapacity; }
    int GetOpenCount() const;
    // How many times a file was opened through the set.
    int GetOpenings() const;
    int GetParsedCount() const;

private:
    struct Known
    {
        qint64 m_nSize = -1;
        QDateTime m_modified;
        std::vector<PdfPageGeometry> m_pages;
    };
    void KeepLocked(const std::shared_ptr<CPdfSource>& source);
    void RememberLocked(const CPdfSource& source);
    void KeepParsedLocked(const QString& strPath, std::unique_ptr<PdfParsedFile> parsed);
    void DropParsedLocked(std::list<QString>::iterator it);

    const int m_nCapacity;
    const qint64 m_nParsedBytes;
    mutable std::mutex m_mutex;
    std::list<std::shared_ptr<CPdfSource>> m_sources; // most recently used first
    QHash<QString, Known> m_known;
    int m_nOpenings = 0;
    std::list<QString> m_parsedOrder; // most recently kept first
    struct Parsed
    {
        std::unique_ptr<PdfParsedFile> m_pFile;
        std::list<QString>::iterator m_order;
    };
    std::map<QString, Parsed> m_parsed;
    qint64 m_nParsedHeld = 0;
};
