// What the reader's worker processes do, done in this process so that the fuzzer's coverage and the
// sanitizers see it: the opening of files that are not plain (poppler, then qpdf's repair and page list),
// the cost estimate of a page's drawing, its rules and text runs, its words, and its drawing whole and in
// part, with and without annotations and paper, and the search of a page for QR codes. The reader's own fuzz
// target goes through the workers. What poppler does without asking whether to stop (decoding a picture,
// tiling a pattern) is bounded only by the workers' end; here the fuzzer's time per input finds it.
#include "fuzz/FuzzInput.h"
#include "fuzz/PdfFuzzBounds.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static const bool bSetUp = []
    {
        // The time bound holds where poppler and the cost estimate ask whether to stop.
        CPdfSource::SetWorkInProcess(true);
        SetPdfFuzzBounds();
        return true;
    }();
    (void)bSetUp;
    const QString strPath = FuzzInput::WriteScratch(pData, nSize, QStringLiteral("worker.pdf"));
    CPdfSource source;
    if (source.Open(strPath) != EPdfReadError::None)
        return 0;
    for (int i = 0; i < std::min(source.GetPageCount(), 3); ++i)
        source.GetPageTexts(i);
    QImage image;
    source.DrawPagePart(0, 9, 9, QRect(), false, true, image);
    source.DrawPagePart(0, 24, 18, QRect(5, 7, 40, 30), true, false, image);
    // An invoice page's codes and words, at a resolution that keeps each input quick.
    std::vector<QString> codes;
    std::vector<DwInvoiceWord> words;
    source.ReadInvoicePage(0, 30, codes, words);
    return 0;
}
