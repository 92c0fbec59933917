#include "quillstone/reader/PdfDrawingDoc.h"

#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"

#include <QFileInfo>

#include <list>
#include <mutex>

QV_IMPLEMENT_DYNCREATE(CPdfDrawingDoc, CDrawingDoc)

namespace
{
std::mutex s_mutex;
// Most recently used first.
std::list<std::shared_ptr<CPdfSource>> s_sources;

void Keep(const std::shared_ptr<CPdfSource>& source)
{
    s_sources.push_front(source);
    while (static_cast<int>(s_sources.size()) > CPdfDrawingDoc::kMaxOpenSources)
        s_sources.pop_back();
}
} // namespace

void AddPdfReadRecord(CKestrinContex* pContext, const QString& strPath, EPdfReadError eError)
{
    if (!pContext || !pContext->m_pReport)
        return;
    pContext->m_pReport->addRecord(
        2, QFileInfo(strPath).fileName() + QStringLiteral(":   ") + CPdfSource::ErrorText(eError),
        CPdfSource::ErrorKey(eError));
}

std::shared_ptr<CPdfSource> CPdfDrawingDoc::OpenSource(const QString& strPath, EPdfReadError* pError)
{
    {
        std::lock_guard lock(s_mutex);
        for (auto it = s_sources.begin(); it != s_sources.end(); ++it)
        {
            if ((*it)->GetPath() == strPath)
            {
                s_sources.splice(s_sources.begin(), s_sources, it);
                if (pError)
                    *pError = EPdfReadError::None;
                return s_sources.front();
            }
        }
    }
    // Opened outside the lock: other threads keep drawing from the sources already open.
    auto source = std::make_shared<CPdfSource>();
    const EPdfReadError eError = source->Open(strPath);
    if (pError)
        *pError = eError;
    if (eError != EPdfReadError::None)
        return nullptr;
    KeepSource(source);
    return source;
}

void CPdfDrawingDoc::KeepSource(const std::shared_ptr<CPdfSource>& source)
{
    std::lock_guard lock(s_mutex);
    for (const auto& kept : s_sources)
    {
        if (kept == source)
            return;
    }
    Keep(source);
}

void CPdfDrawingDoc::ReleaseAllSources()
{
    std::lock_guard lock(s_mutex);
    s_sources.clear();
}

int CPdfDrawingDoc::GetOpenSourceCount()
{
    std::lock_guard lock(s_mutex);
    return static_cast<int>(s_sources.size());
}

std::shared_ptr<CPdfSource> CPdfDrawingDoc::GetSource(EPdfReadError* pError)
{
    return OpenSource(GetFileName(), pError);
}

int CPdfDrawingDoc::LoadDoc(CKestrinContex* pContext)
{
    EPdfReadError eError = EPdfReadError::None;
    if (GetSource(&eError))
        return 0;
    AddPdfReadRecord(pContext, GetFileName(), eError);
    return -1;
}
