#include "quillstone/reader/PdfSourceCache.h"

#include <QFileInfo>

#include <algorithm>
#include <iterator>

CPdfSourceCache::CPdfSourceCache(int nCapacity, qint64 nParsedBytes)
    : m_nCapacity(std::max(1, nCapacity)), m_nParsedBytes(std::max<qint64>(0, nParsedBytes))
{
}

CPdfSourceCache& CPdfSourceCache::Shared()
{
    // Never destroyed: qpdf's own statics are gone before those of this library at exit, and the readings
    // kept could not be torn down then; the system takes the memory back anyway.
    static CPdfSourceCache* cache = new CPdfSourceCache;
    return *cache;
}

std::shared_ptr<CPdfSource> CPdfSourceCache::Open(const QString& strPath, EPdfReadError* pError)
{
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_sources.begin(); it != m_sources.end(); ++it)
        {
            if ((*it)->GetPath() == strPath)
            {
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
    if (std::find(m_sources.begin(), m_sources.end(), source) != m_sources.end())
        return;
    m_sources.push_front(source);
    while (static_cast<int>(m_sources.size()) > m_nCapacity)
        m_sources.pop_back();
    RememberLocked(*source);
    if (std::unique_ptr<PdfParsedFile> parsed = source->TakeParsed())
        KeepParsedLocked(source->GetPath(), std::move(parsed));
}

void CPdfSourceCache::KeepParsedLocked(const QString& strPath, std::unique_ptr<PdfParsedFile> parsed)
{
    if (auto it = m_parsed.find(strPath); it != m_parsed.end())
        DropParsedLocked(it->second.m_order);
    if (parsed->m_nSize > m_nParsedBytes)
        return;
    m_parsedOrder.push_front(strPath);
    m_nParsedHeld += parsed->m_nSize;
    m_parsed[strPath] = {std::move(parsed), m_parsedOrder.begin()};
    while (m_nParsedHeld > m_nParsedBytes)
        DropParsedLocked(std::prev(m_parsedOrder.end()));
}

void CPdfSourceCache::DropParsedLocked(std::list<QString>::iterator it)
{
    auto found = m_parsed.find(*it);
    m_nParsedHeld -= found->second.m_pFile->m_nSize;
    m_parsed.erase(found);
    m_parsedOrder.erase(it);
}

std::unique_ptr<PdfParsedFile> CPdfSourceCache::TakeParsed(const QString& strPath)
{
    std::unique_ptr<PdfParsedFile> parsed;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_parsed.find(strPath);
        if (it == m_parsed.end())
            return nullptr;
        parsed = std::move(it->second.m_pFile);
        m_nParsedHeld -= parsed->m_nSize;
        m_parsedOrder.erase(it->second.m_order);
        m_parsed.erase(it);
    }
    const QFileInfo info(strPath);
    if (info.size() != parsed->m_nSize || info.lastModified() != parsed->m_modified)
        return nullptr;
    return parsed;
}

void CPdfSourceCache::RememberLocked(const CPdfSource& source)
{
    const QFileInfo info(source.GetPath());
    Known& known = m_known[source.GetPath()];
    known.m_nSize = info.size();
    known.m_modified = info.lastModified();
    known.m_pages.clear();
    for (int i = 0; i < source.GetPageCount(); ++i)
        known.m_pages.push_back(source.GetPageGeometry(i));
}

bool CPdfSourceCache::GetPageGeometries(const QString& strPath, std::vector<PdfPageGeometry>& pages,
                                        EPdfReadError* pError)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_known.constFind(strPath);
        if (it != m_known.constEnd())
        {
            const QFileInfo info(strPath);
            if (info.size() == it->m_nSize && info.lastModified() == it->m_modified)
            {
                pages = it->m_pages;
                if (pError)
                    *pError = EPdfReadError::None;
                return true;
            }
        }
    }
    std::shared_ptr<CPdfSource> source = Open(strPath, pError);
    if (!source)
        return false;
    pages.clear();
    for (int i = 0; i < source->GetPageCount(); ++i)
        pages.push_back(source->GetPageGeometry(i));
    return true;
}

void CPdfSourceCache::Clear()
{
    std::lock_guard lock(m_mutex);
    m_sources.clear();
    m_known.clear();
    m_parsed.clear();
    m_parsedOrder.clear();
    m_nParsedHeld = 0;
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

int CPdfSourceCache::GetParsedCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_parsed.size());
}
