// The entry point of libquillstone_qpdf.so for the reader: its qpdf route behind the table of PdfQpdf.h.

#include "quillstone/compose/PdfRecolour.h"
#include "quillstone/reader/PdfPageCost.h"
#include "quillstone/reader/PdfQpdf.h"
#include "quillstone/reader/PdfRepair.h"

#include <qpdf/QPDF.hh>

#include <algorithm>

namespace
{
std::vector<PdfPageGeometry> ReadPages(const QString& strPath, QByteArray& bytes, bool bInMemory,
                                       bool* pLooped)
{
    std::unique_ptr<QPDF> pdf = ProcessPdf(strPath, bytes, bInMemory);
    std::vector<PdfPageGeometry> geometries;
    for (QPDFPageObjectHelper& page : ListPdfPages(*pdf, pLooped))
        geometries.push_back(ReadPageGeometry(page.getObjectHandle()));
    return geometries;
}

bool ReadPage(const QString& strPath, QByteArray& bytes, bool bInMemory, int nPage, bool bCost, qint64 nLimit,
              bool bGraphics, const PdfPageGeometry& geometry, const std::function<bool()>& fnStop,
              qint64* pCost, PdfPageGraphics* pGraphics)
{
    std::unique_ptr<QPDF> pdf = ProcessPdf(strPath, bytes, bInMemory);
    std::vector<QPDFPageObjectHelper> pages = ListPdfPages(*pdf);
    // Pages count from 0: in a file of three, nPage 2 is the last and 3 gives false, with neither
    // output written.
    if (nPage < 0 || nPage >= static_cast<int>(pages.size()))
        return false;
    QPDFObjectHandle page = pages[static_cast<std::size_t>(nPage)].getObjectHandle();
    if (bCost)
    {
        *pCost = EstimatePageDrawBytes(page, nLimit, fnStop);
        // Still true, as the page exists: the caller tells this case by *pCost being above nLimit,
        // and *pGraphics is left untouched. A cost equal to nLimit goes on.
        if (*pCost > nLimit)
            return true;
    }
    if (bGraphics)
        *pGraphics = ReadPageGraphics(page, geometry, fnStop);
    return true;
}

qint64 EstimateAnyPage(const QString& strPath, QByteArray& bytes, bool bInMemory, qint64 nLimit,
                       const std::function<bool()>& fnStop)
{
    std::unique_ptr<QPDF> pdf = ProcessPdf(strPath, bytes, bInMemory);
    qint64 nMost = 0;
    for (QPDFObjectHandle object : pdf->getAllObjects())
    {
        // A stop is not reported: the result is then just the most found so far, so the caller has
        // to ask fnStop itself.
        if (fnStop && fnStop())
            break;
        // The largest page counts, not the sum: costs of 30 and 50 give 50.
        if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page"))
            nMost = std::max(nMost, EstimatePageDrawBytes(object, nLimit, fnStop));
        if (nMost > nLimit)
            break;
    }
    return nMost;
}
QByteArray Recolour(const QString& strPath, const QByteArray& bytes, bool bInMemory, const std::vector<int>& pages,
                     const std::function<bool()>& fnStop)
{
    try
    {
        return RecolourPdfDocument(strPath, bytes, bInMemory, pages, fnStop);
    }
    catch (const CPdfRecolourStopped&)
    {
        // Callers see a standard exception and need not know the recolouring's own type; other
        // exceptions pass through unchanged.
        throw std::runtime_error("stopped");
    }
}
} // namespace

// C linkage keeps the name unmangled, so that it matches the string QV_PDF_QPDF_ENTRY, and default
// visibility exports it for the lookup.
extern "C" __attribute__((visibility("default"))) const PdfQpdfModule* qv_pdf_qpdf_module()
{
    // The initialisers go by position, so their order must follow the fields of PdfQpdfModule.
    static const PdfQpdfModule s_module{&ReadPages, &ReadPage, &EstimateAnyPage, &Recolour};
    return &s_module;
}
