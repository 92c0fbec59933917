#pragma once

#include "quillstone/reader/PdfSource.h"

#include <QHash>
#include <QString>

#include <list>
#include <memory>
#include <mutex>
#include <vector>

// A bounded set of open PDF sources, most recently used kept, shared by everything that reads invoice
// files: the reader's documents and viewports, and the sheet composer while it places pages. The page
// geometry of every file read stays known after its source is closed (checked against the file's size
// and time), so that placing a page on a sheet need not open the file again. Thread-safe.
class CPdfSourceCache
{
public:
    static constexpr int kDefaultCapacity = 64;
    explicit CPdfSourceCache(int nCapacity = kDefaultCapacity);
    CPdfSourceCache(const CPdfSourceCache&) = delete;
    CPdfSourceCache& operator=(const CPdfSourceCache&) = delete;

    // The process's one set.
    static CPdfSourceCache& Shared();

    // A source of the set, opened when it is not there; null with the reason in *pError.
    std::shared_ptr<CPdfSource> Open(const QString& strPath, EPdfReadError* pError = nullptr);
    // Puts a source just opened into the set.
    void Keep(const std::shared_ptr<CPdfSource>& source);
    // The geometry of every page of a file, the file opened only when it is not known or has changed
    // since; false with the reason in *pError. *pDrawnOnly tells whether only drawing reads the file
    // (CPdfSource::IsDrawnOnly), *pStamp the file as it was read.
    bool GetPageGeometries(const QString& strPath, std::vector<PdfPageGeometry>& pages,
                           EPdfReadError* pError = nullptr, bool* pDrawnOnly = nullptr,
                           PdfFileStamp* pStamp = nullptr);
    void Clear();

    int GetCapacity() const { return m_nCapacity; }
    int GetOpenCount() const;
    // How many times a file was opened through the set.
    int GetOpenings() const;

private:
    struct Known
    {
        PdfFileStamp m_stamp;
        std::vector<PdfPageGeometry> m_pages;
        bool m_bDrawnOnly = false;
    };
    void KeepLocked(const std::shared_ptr<CPdfSource>& source);
    void RememberLocked(const CPdfSource& source);

    const int m_nCapacity;
    mutable std::mutex m_mutex;
    std::list<std::shared_ptr<CPdfSource>> m_sources; // most recently used first
    QHash<QString, Known> m_known;
    int m_nOpenings = 0;
};
