#pragma once

#include "morrowfen/objectmodel/KestrinContex.h"

#include <QString>

#include <memory>

class CPdfDrawingDoc;
class CPdfSource;

// The PDF file reader: makes a drawing document with one viewport per page, in page order, in the
// context's project. Registered with the reader registry under its class name. Stateless, so one
// instance may serve any thread.
class CPDFFileAcceptHelper : public CFileAcceptHelper
{
public:
    // Null, with a report record, for a file that cannot be read; null with status QvStatus::Cancelled when
    // cancelled.
    CDrawingDoc* AcceptFile(const QString& strPath, CKestrinContex* pContext) override;

    // AcceptFile in two steps, so that files can be opened on other threads ahead of the one that makes
    // the documents: OpenFile reads and checks the file (any thread; the result holds the error, if any),
    // AcceptOpened makes the document from it on the thread that owns the project.
    static std::shared_ptr<CPdfSource> OpenFile(const QString& strPath);

    // A source read already, handed to whichever thread reads its file next through OpenFile, so that the
    // file is not read again: it is taken once, and only while the file is as it was read. Handed sources
    // hold at most a bound of bytes; past it, or when the source is not fit, false, and the file will be
    // read again. TakeBack removes a source not read after all; DropHandedOver all of them.
    static bool HandOver(const std::shared_ptr<CPdfSource>& source);
    static void TakeBack(const QString& strPath);
    static void DropHandedOver();
    CDrawingDoc* AcceptOpened(const std::shared_ptr<CPdfSource>& source, CKestrinContex* pContext);

    // Whether the identity of a PDF invoice is left to be read later (CInvoiceIdentityReads), its codes
    // stored as pictures included: the document then gets at once what its tags (OFD) say, and is marked
    // pending otherwise. Off unless set: the identity is read before the document is returned.
    void SetInvoiceIdentityLater(bool bLater) { m_bIdentityLater = bLater; }

private:
    bool m_bIdentityLater = false;
};
