/*
 * Opens the qpdf library on the first call only, and keeps its table, or the loader's reason for
 * failing, for every later call.
 */
#include "quillstone/reader/PdfQpdf.h"

#include "quillstone/reader/PdfModule.h"

const PdfQpdfModule* PdfQpdf(QString* pError)
{
    static QString s_strError;
    static const PdfQpdfModule* pModule = []() -> const PdfQpdfModule*
    {
        const auto pEntry =
            PdfModuleEntry<const PdfQpdfModule* (*)()>(QV_PDF_QPDF_MODULE, QV_PDF_QPDF_ENTRY, s_strError);
        return pEntry ? pEntry() : nullptr;
    }();
    if (pModule == nullptr && pError)
        *pError = s_strError;
    return pModule;
}
