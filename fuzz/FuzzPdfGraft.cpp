// The composer's copy of a source page: its objects read straight from the file's bytes where the reader
// accepts them (qpdf otherwise), then written; and its copy of an overlay document's pages, page tree
// included, read from the bytes with the fonts mended; and a source's pages read the same way, with qpdf's
// cross-reference and without qpdf at all: where the latter copies, the former must copy alike.
#include "quillstone/compose/PdfObjectGraft.h"
#include "quillstone/compose/PdfSheetComposer.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QVersionNumber>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

namespace
{
bool Same(const std::vector<PdfPageGeometry>& a, const std::vector<PdfPageGeometry>& b)
{
    const auto same = [](double x, double y) { return x == y || (x != x && y != y); };
    for (std::size_t i = 0; i < a.size() && a.size() == b.size(); ++i)
    {
        const QRectF& p = a[i].m_rcCropPt;
        const QRectF& q = b[i].m_rcCropPt;
        if (!same(p.x(), q.x()) || !same(p.y(), q.y()) || !same(p.width(), q.width()) ||
            !same(p.height(), q.height()) || a[i].m_nRotate != b[i].m_nRotate ||
            !same(a[i].m_dUserUnit, b[i].m_dUserUnit))
            return false;
    }
    return a.size() == b.size();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const char* data = reinterpret_cast<const char*>(pData);
    const QByteArray bytes = QByteArray::fromRawData(data, static_cast<qsizetype>(nSize));
    // Without qpdf: the pages placed are the last, the first and the first again, as below.
    CPdfObjectGraft plainGraft;
    std::vector<PdfPageGeometry> plainGeometries;
    std::vector<int> plainForms;
    QVersionNumber plainVersion;
    PdfChunk plainChunk;
    bool bPlain = false;
    std::vector<int> plainPlaced;
    {
        std::vector<PdfPageGeometry> pages;
        if (ReadPlainPages(data, nSize, pages))
            plainPlaced = {static_cast<int>(pages.size()) - 1, 0, 0};
        else
            plainPlaced = {0};
        try
        {
            bPlain = GraftPlainSourcePagesFromBytes(bytes, plainPlaced, plainGraft, plainGeometries,
                                                    plainForms, plainVersion);
            if (bPlain)
                plainGraft.Write(1, 1 + plainGraft.GetObjectCount(), plainChunk);
        }
        catch (const std::exception&)
        {
            std::abort(); // the graft's own refusals are not thrown out of it
        }
    }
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
        if (bPlain)
        {
            QPDF source;
            readInput(source);
            CPdfObjectGraft sourceGraft;
            std::vector<PdfPageGeometry> geometries;
            std::vector<int> forms;
            PdfChunk chunk;
            if (!GraftSourcePagesFromBytes(source, bytes, plainPlaced, sourceGraft, geometries, forms) ||
                !Same(geometries, plainGeometries) || forms != plainForms ||
                QVersionNumber::fromString(QString::fromStdString(source.getPDFVersion())) != plainVersion)
                std::abort();
            sourceGraft.Write(1, 1 + sourceGraft.GetObjectCount(), chunk);
            if (chunk.m_bytes != plainChunk.m_bytes)
                std::abort();
        }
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
        if (GraftOverlayPagesFromBytes(overlay, bytes, pages.size(), overlayGraft, geometries, forms))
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
        if (GraftSourcePagesFromBytes(source, bytes, placed, sourceGraft, geometries, forms))
        {
            PdfChunk sourceChunk;
            sourceGraft.Write(1, 1 + sourceGraft.GetObjectCount(), sourceChunk);
        }
    }
    catch (const std::exception&)
    {
        // Damaged files are refused by qpdf or by the graft; only a crash or undefined behaviour is a find,
        // or a file copied without qpdf that qpdf refuses.
        if (bPlain)
            std::abort();
    }
    return 0;
}
