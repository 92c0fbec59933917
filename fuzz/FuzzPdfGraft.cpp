// The composer's copy of a source page: its objects read straight from the file's bytes where the reader
// accepts them (qpdf otherwise), then written; and its copy of an overlay document's pages, page tree
// included, read from the bytes with the fonts mended; and a source's pages read the same way.
#include "quillstone/compose/PdfObjectGraft.h"
#include "quillstone/compose/PdfSheetComposer.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const char* data = reinterpret_cast<const char*>(pData);
    // Each route reads the input afresh: what one changes must not reach the next.
    auto readInput = [&](QPDF& pdf)
    {
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(true);
        pdf.processMemoryFile("fuzz", data, nSize);
    };
    try
    {
        QPDF pdf;
        readInput(pdf);
        std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        if (pages.empty())
            return 0;
        CPdfObjectGraft graft;
        graft.SetSourceBytes(pdf, data, nSize);
        QPDFObjectHandle root = QPDFObjectHandle::newDictionary();
        for (const char* key : {"/Resources", "/Contents", "/Annots"})
            root.replaceKey(key, pages.front().getKey(key));
        graft.AddNew(root);
        PdfChunk chunk;
        graft.Write(1, 1 + graft.GetObjectCount(), chunk);

        QPDF overlay;
        readInput(overlay);
        CPdfObjectGraft overlayGraft;
        std::vector<PdfPageGeometry> geometries;
        std::vector<int> forms;
        if (GraftOverlayPagesFromBytes(overlay, QByteArray::fromRawData(data, static_cast<qsizetype>(nSize)),
                                       pages.size(), overlayGraft, geometries, forms))
        {
            PdfChunk overlayChunk;
            overlayGraft.Write(1, 1 + overlayGraft.GetObjectCount(), overlayChunk);
        }

        QPDF source;
        readInput(source);
        CPdfObjectGraft sourceGraft;
        std::vector<int> placed = {static_cast<int>(pages.size()) - 1, 0, 0};
        geometries.clear();
        forms.clear();
        if (GraftSourcePagesFromBytes(source, QByteArray::fromRawData(data, static_cast<qsizetype>(nSize)),
                                      placed, sourceGraft, geometries, forms))
        {
            PdfChunk sourceChunk;
            sourceGraft.Write(1, 1 + sourceGraft.GetObjectCount(), sourceChunk);
        }
    }
    catch (const std::exception&)
    {
        // Damaged files are refused by qpdf or by the graft; only a crash or undefined behaviour is a find.
    }
    return 0;
}
