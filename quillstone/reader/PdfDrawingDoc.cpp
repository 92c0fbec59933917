/*
 * Ties a PDF drawing document to the process's shared source cache and turns read errors and
 * warnings into report records and texts. The document holds no open file: GetSource asks the
 * cache by file name each time, and LoadDoc goes the same way to test that the file opens.
 * IsAsRead compares file stamps first and digests the file only when they differ.
 */
#include "quillstone/reader/PdfDrawingDoc.h"

#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/reader/PdfSourceCache.h"
#include "quillstone/reader/ReaderTexts.h"

#include <QFileInfo>

QV_IMPLEMENT_DYNCREATE(CPdfDrawingDoc, CDrawingDoc)

QString NoDrawingsText(CDrawingDoc* pDoc, const QString& strDefault)
{
    // The cast gives null for a null pDoc as well as for another kind of document, so both get
    // strDefault.
    const auto* pPdf = dynamic_cast<const CPdfDrawingDoc*>(pDoc);
    if (!pPdf || pPdf->GetNoPagesReason() == EPdfReadError::None)
        return strDefault;
    return CPdfSource::ErrorText(pPdf->GetNoPagesReason());
}

void AddPdfReadRecord(CKestrinContex* pContext, const QString& strPath, EPdfReadError eError, int nPage)
{
    if (!pContext || !pContext->m_pReport)
        return;
    QString strText = QFileInfo(strPath).fileName() + QStringLiteral(":   ") + CPdfSource::ErrorText(eError);
    // nPage counts from 0 and the text from 1, so nPage 0 reads as page 1; the default -1 names no
    // page.
    if (nPage >= 0)
        strText += u'（' +
                   ReaderText(32054, u"第%d页").replace(QStringLiteral("%d"), QString::number(nPage + 1)) +
                   u'）';
    // The record is a line of the output pane: the user's text, without the error's internal name.
    pContext->m_pReport->addRecord(QvCode::FileOpenError, strText);
}

void AddPdfWarningRecords(CKestrinContex* pContext, const CPdfSource& source)
{
    if (!pContext || !pContext->m_pReport)
        return;
    for (const EPdfReadWarning eWarning : source.GetWarnings())
        pContext->m_pReport->addRecord(QvCode::ErrorsWhileLoading, QFileInfo(source.GetPath()).fileName() +
                                                                       QStringLiteral(":   ") +
                                                                       CPdfSource::WarningText(eWarning));
}

std::shared_ptr<CPdfSource> CPdfDrawingDoc::OpenSource(const QString& strPath, EPdfReadError* pError)
{
    return CPdfSourceCache::Shared().Open(strPath, pError);
}

void CPdfDrawingDoc::KeepSource(const std::shared_ptr<CPdfSource>& source)
{
    CPdfSourceCache::Shared().Keep(source);
}

void CPdfDrawingDoc::ReleaseAllSources()
{
    CPdfSourceCache::Shared().Clear();
}

int CPdfDrawingDoc::GetOpenSourceCount()
{
    return CPdfSourceCache::Shared().GetOpenCount();
}

std::shared_ptr<CPdfSource> CPdfDrawingDoc::GetSource(EPdfReadError* pError)
{
    return OpenSource(GetFileName(), pError);
}

bool CPdfDrawingDoc::IsAsRead(QString* pWhy)
{
    // A negative size stands for no stamp taken: with nothing to compare against, the file passes.
    if (m_readStamp.m_nSize < 0)
        return true;
    const PdfFileStamp now = PdfFileStampOf(GetFileName());
    if (now == m_readStamp)
        return true;
    // Written again with the same bytes (copied over, touched): still the invoice that was read.
    if (now.m_nSize >= 0 && HasHashValue() && QvMD5().ToMD5W(GetFileName()) == GetHashValue(0))
    {
        // The new stamp is kept so that the next call matches on it and need not digest the whole
        // file again.
        m_readStamp = now;
        return true;
    }
    if (pWhy)
        *pWhy = PdfFileChangedReason(GetFileName(), now);
    return false;
}

int CPdfDrawingDoc::LoadDoc(CKestrinContex* pContext)
{
    EPdfReadError eError = EPdfReadError::None;
    if (GetSource(&eError))
        return 0;
    AddPdfReadRecord(pContext, GetFileName(), eError);
    return -1;
}
