#include "quillstone/reader/PDFFileAcceptHelper.h"

#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfViewPort.h"

#include <QFileInfo>

#include <vector>

namespace
{
CFileAcceptHelper* CreateHelper()
{
    return new CPDFFileAcceptHelper;
}

const bool s_bRegistered = []
{
    CSharedGlobals::AddQvDynCreateRec("CPDFFileAcceptHelper", &CreateHelper);
    return true;
}();

void Drop(CInforProject& project, const std::vector<QvSmartPtr<CInforObject>>& objects)
{
    for (const auto& object : objects)
        project.RemoveInforObject(object.Get());
}
} // namespace

std::shared_ptr<CPdfSource> CPDFFileAcceptHelper::OpenFile(const QString& strPath)
{
    auto source = std::make_shared<CPdfSource>();
    source->Open(strPath);
    return source;
}

CDrawingDoc* CPDFFileAcceptHelper::AcceptFile(const QString& strPath, CKestrinContex* pContext)
{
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
    if (eError == EPdfReadError::NoPages)
    {
        // A readable file without pages is a document without drawings; the host warns about those.
        QvSmartPtr<CPdfDrawingDoc> doc(new CPdfDrawingDoc);
        doc->SetFileName(strPath);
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
        pMeter->Start(QFileInfo(strPath).fileName());
        pMeter->SetLimit(source->GetPageCount());
    }
    // Everything made here leaves the project again when the read is cancelled.
    std::vector<QvSmartPtr<CInforObject>> made;
    QvSmartPtr<CPdfDrawingDoc> doc(new CPdfDrawingDoc);
    doc->SetFileName(strPath);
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
    if (pMeter)
        pMeter->Stop();
    AddPdfWarningRecords(pContext, *source);
    // The project holds the document now; the caller gets it without a reference of its own.
    return doc.Get();
}
