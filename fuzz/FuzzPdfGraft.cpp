// The composer's copy of a source page: its objects read straight from the file's bytes where the reader
// accepts them (qpdf otherwise), then written.
#include "quillstone/compose/PdfObjectGraft.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const char* data = reinterpret_cast<const char*>(pData);
    try
    {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(true);
        pdf.processMemoryFile("fuzz", data, nSize);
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
    }
    catch (const std::exception&)
    {
        // Damaged files are refused by qpdf or by the graft; only a crash or undefined behaviour is a find.
    }
    return 0;
}
