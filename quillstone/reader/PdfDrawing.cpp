/*
 * Opens the drawing module at the first call and gives every later call that same result, a
 * failure included.
 */
#include "quillstone/reader/PdfDrawing.h"

#include "quillstone/reader/PdfModule.h"

const PdfDrawingModule* PdfDrawing(QString* pError)
{
    static QString s_strError;
    static const auto* pModule = static_cast<const PdfDrawingModule*>(
        PdfOpenModule(QV_PDF_DRAWING_MODULE, QV_PDF_DRAWING_ENTRY, s_strError));
    if (pModule == nullptr && pError)
        *pError = s_strError;
    return pModule;
}
