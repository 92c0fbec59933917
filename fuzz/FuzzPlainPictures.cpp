// The pictures of a page read straight from a plain file's bytes, against qpdf's reading of the same file:
// every picture the plain reader gives is one qpdf finds among the page's image XObjects, with the same size
// and the same stored bytes.
#include "quillstone/reader/PdfPlainPages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const char* data = reinterpret_cast<const char*>(pData);
    std::vector<PdfPageGeometry> pages;
    if (!ReadPlainPages(data, nSize, pages))
        return 0;
    std::vector<std::vector<PdfPlainPicture>> plain;
    for (std::size_t i = 0; i < pages.size() && i < 4; ++i)
    {
        std::vector<PdfPlainPicture> pictures;
        if (!ReadPlainPagePictures(data, nSize, static_cast<int>(i), pictures))
            std::abort(); // the file was read as plain a moment ago
        plain.push_back(std::move(pictures));
    }
    try
    {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(true);
        pdf.processMemoryFile("fuzz", data, nSize);
        const std::vector<QPDFObjectHandle> qpdfPages = pdf.getAllPages();
        if (qpdfPages.size() != pages.size())
            std::abort();
        for (std::size_t i = 0; i < plain.size(); ++i)
        {
            QPDFObjectHandle page = qpdfPages[i];
            QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
            for (const PdfPlainPicture& picture : plain[i])
            {
                bool bFound = false;
                if (xobjects.isDictionary())
                {
                    for (const std::string& strKey : xobjects.getKeys())
                    {
                        QPDFObjectHandle image = xobjects.getKey(strKey);
                        if (!image.isStream())
                            continue;
                        QPDFObjectHandle dict = image.getDict();
                        if (!dict.getKey("/Width").isInteger() || !dict.getKey("/Height").isInteger() ||
                            dict.getKey("/Width").getIntValue() != picture.m_nWidth ||
                            dict.getKey("/Height").getIntValue() != picture.m_nHeight)
                            continue;
                        const auto raw = image.getRawStreamData();
                        if (raw->getSize() == picture.m_data.size() &&
                            std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()) ==
                                picture.m_data)
                            bFound = true;
                    }
                }
                if (!bFound)
                    std::abort();
            }
        }
    }
    catch (const std::exception&)
    {
        // qpdf refusing a file the plain reader accepts is the reader fuzzer's finding, not this one's.
    }
    return 0;
}
