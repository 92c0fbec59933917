#include "quillstone/reader/PdfQpdf.h"

#include "quillstone/reader/PdfModule.h"

#include <QtGlobal>

const PdfQpdfModule* PdfQpdf(QString* pError)
{
    static QString s_strError;
    static const auto* pModule =
        static_cast<const PdfQpdfModule*>(PdfOpenModule(QV_PDF_QPDF_MODULE, QV_PDF_QPDF_ENTRY, s_strError));
    if (pModule == nullptr && pError)
        *pError = s_strError;
    return pModule;
}

const PdfQpdfModule& PdfQpdfForComposer()
{
    QString strError;
    const PdfQpdfModule* pModule = PdfQpdf(&strError);
    if (pModule == nullptr)
        qFatal("The PDF composer cannot be loaded: %s", qUtf8Printable(strError));
    return *pModule;
}
