/*
 * Turns an opened PDF or OFD source into a drawing document in the context's project, with a
 * viewport for each page. A path is first looked up among the sources handed over earlier and read
 * from disk if none fits; the source, which carries its own read error, then goes through
 * AcceptOpened. The table of handed-over sources is shared by the whole process and guarded by its
 * mutex, so files can be opened on other threads than the one that changes the project. A cancel
 * noticed on the way takes the added objects out again.
 */
#include "quillstone/reader/PDFFileAcceptHelper.h"

#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfInvoiceIdentity.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/PdfViewPort.h"

#include <QFileInfo>
#include <QHash>

#include <mutex>
#include <vector>

namespace
{
CFileAcceptHelper* CreateHelper()
{
    return new CPDFFileAcceptHelper;
}

// Its initialiser does the registering, during static initialisation, so no call from elsewhere is
// needed.
const bool s_bRegistered = []
{
    CSharedGlobals::AddQvDynCreateRec("CPDFFileAcceptHelper", &CreateHelper);
    return true;
}();

// Takes the objects out in the order they were made, the document before its viewports.
void Drop(CInforProject& project, const std::vector<QvSmartPtr<CInforObject>>& objects)
{
    for (const auto& object : objects)
        project.RemoveInforObject(object.Get());
}
} // namespace

namespace
{
// The handed-over sources, by path, and the bytes they hold.
struct HandedOver
{
    static constexpr qint64 kMaxBytes = qint64(64) * 1024 * 1024;
    std::mutex mutex;
    QHash<QString, std::shared_ptr<CPdfSource>> sources;
    // The sum of the stamp sizes of the entries in sources; both change together under the mutex.
    qint64 nBytes = 0;

    static HandedOver& Shared()
    {
        static HandedOver s_handedOver;
        return s_handedOver;
    }
    // An unknown path yields null and leaves the count alone. A found entry leaves the table, so
    // one caller at most gets it.
    std::shared_ptr<CPdfSource> Take(const QString& strPath)
    {
        std::lock_guard lock(mutex);
        std::shared_ptr<CPdfSource> source = sources.take(strPath);
        if (source)
            nBytes -= source->GetFileStamp().m_nSize;
        return source;
    }
};
} // namespace

bool CPDFFileAcceptHelper::HandOver(const std::shared_ptr<CPdfSource>& source)
{
    if (!source || source->GetError() != EPdfReadError::None)
        return false;
    HandedOver& handed = HandedOver::Shared();
    const qint64 nSize = source->GetFileStamp().m_nSize;
    std::lock_guard lock(handed.mutex);
    // Exactly 64 MiB still fits: with 60 held, a source of 4 is kept and one of 5 refused. A
    // second source for a held path is refused too, as insert would replace the first while its
    // size stayed counted.
    if (handed.nBytes + nSize > HandedOver::kMaxBytes || handed.sources.contains(source->GetPath()))
        return false;
    handed.sources.insert(source->GetPath(), source);
    handed.nBytes += nSize;
    return true;
}

void CPDFFileAcceptHelper::TakeBack(const QString& strPath)
{
    HandedOver::Shared().Take(strPath);
}

void CPDFFileAcceptHelper::DropHandedOver()
{
    HandedOver& handed = HandedOver::Shared();
    std::lock_guard lock(handed.mutex);
    handed.sources.clear();
    handed.nBytes = 0;
}

// A handed source whose stamp no longer matches has already left the table, so it is dropped and
// the file read afresh. A read error stays in the result for AcceptOpened to report.
std::shared_ptr<CPdfSource> CPDFFileAcceptHelper::OpenFile(const QString& strPath)
{
    // A source handed over serves while its file has its size and time as read.
    if (std::shared_ptr<CPdfSource> handed = HandedOver::Shared().Take(strPath);
        handed && handed->GetFileStamp() == PdfFileStampOf(strPath))
        return handed;
    auto source = std::make_shared<CPdfSource>();
    source->Open(strPath);
    return source;
}

CDrawingDoc* CPDFFileAcceptHelper::AcceptFile(const QString& strPath, CKestrinContex* pContext)
{
    // Checked before OpenFile, which would otherwise use up a handed-over source for nothing.
    if (!pContext || !pContext->m_pProject)
        return nullptr;
    return AcceptOpened(OpenFile(strPath), pContext);
}

CDrawingDoc* CPDFFileAcceptHelper::AcceptOpened(const std::shared_ptr<CPdfSource>& source,
                                                CKestrinContex* pContext)
{
    if (!source || !pContext || !pContext->m_pProject)
        return nullptr;
    CInforProject& project = *pContext->m_pProject;
    CHostAppProgressMeter* pMeter = pContext->m_pProgressMeter;
    const QString& strPath = source->GetPath();
    const EPdfReadError eError = source->GetError();
    if (eError == EPdfReadError::NoPages || eError == EPdfReadError::OfdNoPages)
    {
        // A readable file without pages is a document without drawings; the host warns about those, with
        // the reason it holds, which names the file as a PDF or an OFD file.
        QvSmartPtr<CPdfDrawingDoc> doc(new CPdfDrawingDoc);
        doc->SetFileName(strPath);
        doc->SetNoPagesReason(eError);
        project.AppendInforObject(doc.Get());
        return doc.Get();
    }
    if (eError != EPdfReadError::None)
    {
        AddPdfReadRecord(pContext, strPath, eError, source->GetErrorPage());
        return nullptr;
    }
    CPdfDrawingDoc::KeepSource(source);

    if (pMeter)
    {
        // Each return after this point must call Stop. The limit is the page count, as the loop
        // steps the meter once a page.
        pMeter->Start(QFileInfo(strPath).fileName());
        pMeter->SetLimit(source->GetPageCount());
    }
    // Everything made here leaves the project again when the read is cancelled.
    std::vector<QvSmartPtr<CInforObject>> made;
    QvSmartPtr<CPdfDrawingDoc> doc(new CPdfDrawingDoc);
    doc->SetFileName(strPath);
    doc->SetReadStamp(source->GetFileStamp());
    project.AppendInforObject(doc.Get());
    made.push_back(doc);
    for (int i = 0; i < source->GetPageCount(); ++i)
    {
        if (pContext->IsSignaledCancel() || pContext->m_nStatus == QvStatus::Cancelled)
        {
            pContext->m_nStatus = QvStatus::Cancelled;
            Drop(project, made);
            if (pMeter)
                pMeter->Stop();
            return nullptr;
        }
        const QSizeF sizeMm = source->GetPageSizeMm(i);
        QvSmartPtr<CPdfViewPort> viewPort(new CPdfViewPort);
        viewPort->SetPageIndex(i);
        viewPort->SetLowerLeft(DwPoint(0, 0));
        // A page of 210 by 297 mm gets the corner (210, 297) and is portrait; a square page counts
        // as portrait too.
        viewPort->SetUpperRight(DwPoint(sizeMm.width(), sizeMm.height()));
        viewPort->SetInnerLowerLeft(DwPoint(0, 0));
        viewPort->SetInnerUpperRight(DwPoint(sizeMm.width(), sizeMm.height()));
        viewPort->SetOrientation(sizeMm.width() > sizeMm.height() ? eOrientLandscape : eOrientPortrait);
        const CInforDbObjectID id = project.AppendInforObject(viewPort.Get());
        made.push_back(QvSmartPtr<CInforObject>(viewPort.Get()));
        viewPort->SetDrawingDoc(doc->ObjectId());
        doc->AddViewPort(id, 0);
        if (pMeter)
            pMeter->MeterProgress();
    }
    if (PdfInvoiceReading())
    {
        // An OFD invoice names itself in its tags; its pages are read only where they do not.
        DwInvoiceIdentity identity =
            source->IsOfd() ? OfdInvoiceIdentity(source->GetOfdTags()) : DwInvoiceIdentity();
        // Where the reading is left for later, the unknown identity is still set below, beside the
        // pending mark.
        if (!identity.IsKnown() && m_bIdentityLater)
            doc->SetInvoiceIdentityPending(true);
        else if (!identity.IsKnown())
            identity = ReadPdfInvoiceIdentity(*source, pContext);
        doc->SetInvoiceIdentity(identity);
        // A cancel that came after the loop's last check, for instance while the identity was
        // read, undoes the document here in the same way.
        if (pContext->IsSignaledCancel())
        {
            pContext->m_nStatus = QvStatus::Cancelled;
            Drop(project, made);
            if (pMeter)
                pMeter->Stop();
            return nullptr;
        }
    }
    if (pMeter)
        pMeter->Stop();
    AddPdfWarningRecords(pContext, *source);
    // The project holds the document now; the caller gets it without a reference of its own.
    return doc.Get();
}
