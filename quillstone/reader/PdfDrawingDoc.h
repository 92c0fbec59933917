#pragma once

#include "morrowfen/drawing/DrawingDoc.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/PdfSourceCache.h"

#include <memory>

// A PDF file read into a project: the drawing document whose viewports are its pages. The open file is
// not part of the document: documents share a bounded set of open sources, reopened on demand, so that a
// task of thousands of files does not hold thousands of files open.
class CPdfDrawingDoc : public CDrawingDoc
{
    QV_DECLARE_DYNCREATE(CPdfDrawingDoc)

public:
    CPdfDrawingDoc() = default;

    // Checks that the file still opens: 0, or -1 with a record in the context's report.
    int LoadDoc(CKestrinContex* pContext) override;
    // The open source of this document's file, or null with the reason in *pError.
    std::shared_ptr<CPdfSource> GetSource(EPdfReadError* pError = nullptr);

    // The process's shared set of sources (CPdfSourceCache::Shared), which the composer uses as well.
    static std::shared_ptr<CPdfSource> OpenSource(const QString& strPath, EPdfReadError* pError = nullptr);
    static void KeepSource(const std::shared_ptr<CPdfSource>& source);
    static void ReleaseAllSources();
    static int GetOpenSourceCount();
    static constexpr int kMaxOpenSources = CPdfSourceCache::kDefaultCapacity;

    // Whether the identity is still to be read off the intake's path (not saved: a task read from its file
    // has its identities).
    bool IsInvoiceIdentityPending() const { return m_bIdentityPending; }
    void SetInvoiceIdentityPending(bool bPending) { m_bIdentityPending = bPending; }

    // The file as it was when the intake read its pages (not saved: a task read from its file has none, and
    // the composer then holds the file to what it was when a page was placed).
    void SetReadStamp(const PdfFileStamp& stamp) { m_readStamp = stamp; }
    // Whether the file is still the one whose pages were read: false, with why (removed or changed), when
    // it went away or was written again with other bytes since (its digest, when known, tells), so that
    // output never takes another file's pages for its.
    bool IsAsRead(QString* pWhy = nullptr);

    // Why a document read from a file without pages has none (the file's reason, as a PDF or an OFD file);
    // None for a document with pages.
    EPdfReadError GetNoPagesReason() const { return m_eNoPages; }
    void SetNoPagesReason(EPdfReadError eReason) { m_eNoPages = eReason; }

private:
    bool m_bIdentityPending = false;
    PdfFileStamp m_readStamp;
    EPdfReadError m_eNoPages = EPdfReadError::None;
};

// The text of a host's warning for a document without drawings: a PDF or OFD document's own reason, or
// strDefault for any other document.
QString NoDrawingsText(CDrawingDoc* pDoc, const QString& strDefault);

// The record a reader adds for a file it cannot read: code 2 (file open error), the file name, the
// reason (with the page it concerns, from 0, when nPage is not -1), and the reason's key as first detail.
void AddPdfReadRecord(CKestrinContex* pContext, const QString& strPath, EPdfReadError eError, int nPage = -1);
// One warning record (code 43, errors found while loading) for each fault of a file read nonetheless.
void AddPdfWarningRecords(CKestrinContex* pContext, const CPdfSource& source);
