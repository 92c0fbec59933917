// The entry point of libquillstone_compose.so behind the table of PdfComposeModule.h, and its way to the
// composer's qpdf side in libquillstone_qpdf.so (PdfComposeQpdf.h).

#include "quillstone/compose/PdfComposeModule.h"

#include "quillstone/compose/PdfComposeQpdf.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/compose/PdfSheetViewDevice.h"
#include "quillstone/reader/PdfModule.h"

#include <new>

std::unique_ptr<CViewDevice> NewPdfSheetViewDevice(CPdfSheetComposer& composer)
{
    return std::make_unique<CPdfSheetViewDevice>(composer);
}

const PdfComposeQpdf& PdfComposeQpdfSide()
{
    static QString s_strError;
    static const PdfComposeQpdf* pTable = []() -> const PdfComposeQpdf*
    {
        const auto pEntry = PdfModuleEntry<const PdfComposeQpdf* (*)()>(
            QV_PDF_QPDF_MODULE, QV_PDF_COMPOSE_QPDF_ENTRY, s_strError);
        return pEntry ? pEntry() : nullptr;
    }();
    if (pTable == nullptr)
        throw CPdfQpdfMissing("the PDF library module cannot be loaded: " + s_strError.toStdString());
    return *pTable;
}

extern "C" __attribute__((visibility("default"))) const PdfComposeModule* qv_pdf_compose_module()
{
    static const PdfComposeModule s_module{
        [](CPdfSheetComposer* p, int nMaxOpenSources, int nOverlayDpi)
        { new (p) CPdfSheetComposer(nMaxOpenSources, nOverlayDpi); },
        [](CPdfSheetComposer* p) { p->~CPdfSheetComposer(); },
        [](CPdfSheetComposer& composer, const QSizeF& sizeMm) { return composer.BeginSheet(sizeMm); },
        [](CPdfSheetComposer& composer) { composer.EndSheet(); },
        [](CPdfSheetComposer& composer, const QString& strPath) { return composer.Save(strPath); },
        &NewPdfSheetViewDevice,
        &PdfColorModeOf,
        &AddPdfPageNoteRecords,
    };
    return &s_module;
}
