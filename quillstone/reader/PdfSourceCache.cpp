/*
 * Keeps two records under one mutex: a recency-ordered list of open sources, searched by path, and
 * a table of page geometry by path that outlives them. Open and Keep both feed new sources through
 * KeepLocked, which trims the list and then fills the table. GetPageGeometries answers from the
 * table while the file's stamp matches, and otherwise goes through Open. The methods ending in
 * Locked expect the caller to hold m_mutex, which is not recursive.
 */
#include "quillstone/reader/PdfSourceCache.h"

#include <algorithm>

// At least 1, so that the source KeepLocked has just put in front survives its own trimming.
CPdfSourceCache::CPdfSourceCache(int nCapacity) : m_nCapacity(std::max(1, nCapacity)) {}

CPdfSourceCache& CPdfSourceCache::Shared()
{
    static CPdfSourceCache cache;
    return cache;
}

std::shared_ptr<CPdfSource> CPdfSourceCache::Open(const QString& strPath, EPdfReadError* pError)
{
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_sources.begin(); it != m_sources.end(); ++it)
        {
            if ((*it)->GetPath() == strPath)
            {
                // Relinks the node without copying it, which makes the hit the front and leaves
                // the least recently used at the back.
                m_sources.splice(m_sources.begin(), m_sources, it);
                if (pError)
                    *pError = EPdfReadError::None;
                return m_sources.front();
            }
        }
    }
    // Opened outside the lock: other threads keep drawing from the sources already open.
    auto source = std::make_shared<CPdfSource>();
    const EPdfReadError eError = source->Open(strPath);
    if (pError)
        *pError = eError;
    std::lock_guard lock(m_mutex);
    // Counts failed openings too, and those whose source is discarded below because another thread
    // was first.
    ++m_nOpenings;
    if (eError != EPdfReadError::None)
        return nullptr;
    // Another thread may have opened the same file meanwhile: one source per file.
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it)
    {
        if ((*it)->GetPath() == strPath)
        {
            m_sources.splice(m_sources.begin(), m_sources, it);
            return m_sources.front();
        }
    }
    KeepLocked(source);
    return source;
}

void CPdfSourceCache::Keep(const std::shared_ptr<CPdfSource>& source)
{
    std::lock_guard lock(m_mutex);
    KeepLocked(source);
}

void CPdfSourceCache::KeepLocked(const std::shared_ptr<CPdfSource>& source)
{
    // Compares pointers, not paths; a source already held keeps its place and its remembered
    // geometry.
    if (std::find(m_sources.begin(), m_sources.end(), source) != m_sources.end())
        return;
    m_sources.push_front(source);
    while (static_cast<int>(m_sources.size()) > m_nCapacity)
        m_sources.pop_back();
    RememberLocked(*source);
}

void CPdfSourceCache::RememberLocked(const CPdfSource& source)
{
    Known& known = m_known[source.GetPath()];
    // The file as the source read it: a change after the opening is seen as one.
    known.m_stamp = source.GetFileStamp();
    known.m_bDrawnOnly = source.IsDrawnOnly();
    // The entry may be left from an earlier opening of the same path.
    known.m_pages.clear();
    for (int i = 0; i < source.GetPageCount(); ++i)
        known.m_pages.push_back(source.GetPageGeometry(i));
}

bool CPdfSourceCache::GetPageGeometries(const QString& strPath, std::vector<PdfPageGeometry>& pages,
                                        EPdfReadError* pError, bool* pDrawnOnly, PdfFileStamp* pStamp)
{
    {
        // Released before Open is called below, which takes the same mutex and would otherwise
        // deadlock.
        std::lock_guard lock(m_mutex);
        auto it = m_known.constFind(strPath);
        if (it != m_known.constEnd())
        {
            if (PdfFileStampOf(strPath) == it->m_stamp)
            {
                pages = it->m_pages;
                if (pDrawnOnly)
                    *pDrawnOnly = it->m_bDrawnOnly;
                if (pStamp)
                    *pStamp = it->m_stamp;
                if (pError)
                    *pError = EPdfReadError::None;
                return true;
            }
        }
    }
    std::shared_ptr<CPdfSource> source = Open(strPath, pError);
    // Open has already set *pError; the other outputs stay untouched.
    if (!source)
        return false;
    pages.clear();
    for (int i = 0; i < source->GetPageCount(); ++i)
        pages.push_back(source->GetPageGeometry(i));
    if (pDrawnOnly)
        *pDrawnOnly = source->IsDrawnOnly();
    if (pStamp)
        *pStamp = source->GetFileStamp();
    return true;
}

void CPdfSourceCache::Clear()
{
    // The count of openings is not reset.
    std::lock_guard lock(m_mutex);
    m_sources.clear();
    m_known.clear();
}

int CPdfSourceCache::GetOpenCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_sources.size());
}

int CPdfSourceCache::GetOpenings() const
{
    std::lock_guard lock(m_mutex);
    return m_nOpenings;
}
