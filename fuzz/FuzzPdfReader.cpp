// The PDF reader's entry point: open, then the page texts and rules of the first pages, and the first page
// drawn within bounds. Each input is also opened through qpdf alone: the direct reading of plain files must
// come to the same outcome, and draw alike. A file the reader accepts never fails a composition: its first
// page is copied, drawn or left out. The picture headers that bound drawings are read from the input too.
#include "fuzz/FuzzInput.h"
#include "fuzz/PdfFuzzBounds.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/reader/PdfPageCost.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/PdfSourceCache.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace
{
bool SameGeometry(const PdfPageGeometry& a, const PdfPageGeometry& b)
{
    const auto same = [](double x, double y) { return x == y || (x != x && y != y); };
    return same(a.m_rcCropPt.x(), b.m_rcCropPt.x()) && same(a.m_rcCropPt.y(), b.m_rcCropPt.y()) &&
           same(a.m_rcCropPt.width(), b.m_rcCropPt.width()) &&
           same(a.m_rcCropPt.height(), b.m_rcCropPt.height()) && a.m_nRotate == b.m_nRotate &&
           same(a.m_dUserUnit, b.m_dUserUnit);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static const bool bBounded = []
    {
        SetPdfFuzzBounds();
        return true;
    }();
    (void)bBounded;
    const std::string_view raw(reinterpret_cast<const char*>(pData), nSize);
    Jbig2DeclaredBytes(raw);
    JpxDeclaredBytes(raw);
    JpegDeclaredBytes(raw);
    const QString strPath = FuzzInput::WriteScratch(pData, nSize, QStringLiteral("invoice.pdf"));
    CPdfSource source;
    const EPdfReadError eError = source.Open(strPath);
    if (source.WasReadDirectly())
    {
        CPdfSource full;
        full.SetDirectReading(false);
        if (full.Open(strPath) != eError || full.GetErrorPage() != source.GetErrorPage() ||
            full.GetPageCount() != source.GetPageCount())
            std::abort();
        for (int i = 0; i < source.GetPageCount(); ++i)
        {
            if (!SameGeometry(full.GetPageGeometry(i), source.GetPageGeometry(i)))
                std::abort();
        }
        // The direct reading's drawing waits for its first use; it must then serve as the other's.
        if (source.RenderPage(0, 2, 2).isNull() != full.RenderPage(0, 2, 2).isNull())
            std::abort();
    }
    if (eError != EPdfReadError::None)
        return 0;
    for (int i = 0; i < std::min(source.GetPageCount(), 3); ++i)
    {
        source.GetPageTexts(i);
        source.GetPageRules(i);
    }
    QImage image;
    source.DrawPagePart(0, 2, 2, QRect(), true, true, image);

    CPdfSourceCache cache(1);
    CPdfSheetComposer composer(1);
    composer.SetSourceCache(cache);
    if (composer.BeginSheet(QSizeF(210, 297)) && composer.PlacePage(strPath, 0, QTransform()) &&
        composer.SaveToBytes().isEmpty())
        std::abort();
    return 0;
}
