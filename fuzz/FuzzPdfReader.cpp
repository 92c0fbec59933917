// The PDF reader's entry point: open, then the page texts and rules of the first pages.
#include "fuzz/FuzzInput.h"
#include "quillstone/reader/PdfSource.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QString strPath = FuzzInput::WriteScratch(pData, nSize, QStringLiteral("invoice.pdf"));
    CPdfSource source;
    if (source.Open(strPath) != EPdfReadError::None)
        return 0;
    for (int i = 0; i < std::min(source.GetPageCount(), 3); ++i)
    {
        source.GetPageTexts(i);
        source.GetPageRules(i);
    }
    return 0;
}
