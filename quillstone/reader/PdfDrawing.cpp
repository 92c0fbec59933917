#include "quillstone/reader/PdfDrawing.h"

#include "quillstone/reader/PdfModule.h"

const PdfDrawingModule* PdfDrawing(QString* pError)
{
    static QString s_strError;
    static const PdfDrawingModule* pModule = []() -> const PdfDrawingModule*
    {
        const auto pEntry = PdfModuleEntry<const PdfDrawingModule* (*)()>(QV_PDF_DRAWING_MODULE,
                                                                          QV_PDF_DRAWING_ENTRY, s_strError);
        return pEntry ? pEntry() : nullptr;
    }();
    if (pModule == nullptr && pError)
        *pError = s_strError;
    return pModule;
}
