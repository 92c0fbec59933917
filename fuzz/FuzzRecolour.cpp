// The recolouring of random content streams, checked by qpdf and poppler: the recoloured page reads back,
// poppler draws it, it holds the same text as the colour page, and no colour is left on it. What the
// recolouring refuses (drawn as a grey picture in the program) is not checked further. The recolouring of
// plain sources from their bytes, with its own tokenizer, must give the same content stream byte for byte
// wherever it takes one.
#include "quillstone/compose/PdfGreyFromBytes.h"
#include "quillstone/compose/PdfRecolour.h"
#include "tests/quillstone/compose/PdfRecolourFixtures.h"

#include <poppler-qt6.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QGuiApplication>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Resources of every kind the content may name: colour spaces, a state with transfer functions one a
// channel, patterns, a shading, a font, an image and a form.
QByteArray Document(const std::string& content)
{
    using RecolourFixtures::CMiniPdf;
    CMiniPdf pdf;
    const int nTint = pdf.Add("<</FunctionType 2/Domain[0 1]/C0[1 1 1]/C1[0.9 0.2 0.1]/N 1>>");
    const int nLinear = pdf.Add("<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>");
    const int nMix = pdf.AddStream("/FunctionType 4/Domain[0 1 0 1]/Range[0 1 0 1 0 1 0 1]", "{ 0 0 }");
    const int nAxial = pdf.Add("<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 100 0]/Function<</FunctionType 2"
                               "/Domain[0 1]/C0[1 0 0]/C1[0 0 1]/N 1>>>>");
    const int nTile = pdf.AddStream("/Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 8 8]/XStep 8"
                                    "/YStep 8/Resources<<>>",
                                    "1 0 0 rg 0 0 4 4 re f");
    const int nStencil = pdf.AddStream("/Type/Pattern/PatternType 1/PaintType 2/TilingType 1/BBox[0 0 8 8]"
                                       "/XStep 8/YStep 8/Resources<<>>",
                                       "0 0 4 4 re f");
    const int nFont = pdf.Add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    const int nImage = pdf.AddStream("/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB"
                                     "/BitsPerComponent 8",
                                     std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12));
    const int nForm = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 50 50]", "0 1 0 rg 0 0 50 50 re f");
    const std::string resources =
        "<</ColorSpace<</CS0[/Separation/Red/DeviceRGB " + RecolourFixtures::Ref(nTint) +
        "]/CS1[/Indexed/DeviceRGB 1<ff000000ff00>]/CS2[/Lab<</WhitePoint[0.9505 1 1.089]>>]/CS3[/Pattern"
        "/DeviceRGB]/CS4[/DeviceN[/A/B]/DeviceCMYK " +
        RecolourFixtures::Ref(nMix) +
        "]>>"
        "/ExtGState<</GS0<</TR[<</FunctionType 2/Domain[0 1]/C0[0.9]/C1[1]/N 1>> " +
        RecolourFixtures::Ref(nLinear) + ' ' + RecolourFixtures::Ref(nLinear) + ' ' +
        RecolourFixtures::Ref(nLinear) + "]>>>>/Pattern<</P0 " + RecolourFixtures::Ref(nTile) + "/P1 " +
        RecolourFixtures::Ref(nStencil) + "/P2<</PatternType 2/Shading " + RecolourFixtures::Ref(nAxial) +
        ">>>>/Shading<</Sh0 " + RecolourFixtures::Ref(nAxial) + ">>/Font<</F0 " +
        RecolourFixtures::Ref(nFont) + ">>/XObject<</Im0 " + RecolourFixtures::Ref(nImage) + "/Fm0 " +
        RecolourFixtures::Ref(nForm) + ">>>>";
    return pdf.Bytes({{content, resources, std::string(), 200, 200}});
}

std::unique_ptr<Poppler::Document> Load(const QByteArray& bytes)
{
    return Poppler::Document::loadFromData(bytes);
}

QString Text(Poppler::Document& document)
{
    std::unique_ptr<Poppler::Page> page = document.page(0);
    return page ? page->text(QRectF()) : QString();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static int s_argc = 1;
    static char s_name[] = "fuzz_recolour";
    static char* s_argv[] = {s_name, nullptr};
    static QGuiApplication* s_pApp = new QGuiApplication(s_argc, s_argv);
    (void)s_pApp;
    if (nSize > 16384)
        return 0;
    const std::string content(reinterpret_cast<const char*>(pData), nSize);
    const QByteArray colour = Document(content);
    // The document's named spaces are none of them device spaces: the bytes' recolouring refuses their use.
    std::vector<PdfGreyNamedSpace> spaces;
    for (const char* name : {"/CS0", "/CS1", "/CS2", "/CS3", "/CS4"})
        spaces.push_back({name, EGreySpace::Other});
    std::string fromBytes;
    bool bChanged = false;
    const bool bTaken = RecolourContentFromBytes(content, spaces, fromBytes, bChanged, {});
    if (!bChanged)
        fromBytes = content;
    // Every build of the scan this processor runs reads the bytes alike.
    for (EContentScanCode eCode :
         {EContentScanCode::Plain, EContentScanCode::Sse2, EContentScanCode::Avx2, EContentScanCode::Avx512})
    {
        if (!ContentScanRuns(eCode))
            continue;
        std::string other;
        bool bOtherChanged = false;
        const bool bOtherTaken =
            RecolourContentFromBytesWith(eCode, content, spaces, other, bOtherChanged, {});
        if (!bOtherChanged)
            other = content;
        if (bOtherTaken != bTaken || (bTaken && other != fromBytes))
            std::abort();
    }
    QByteArray grey;
    try
    {
        grey = RecolourPdfDocument(QString(), colour, true, {}, {});
    }
    catch (const CPdfRecolourUnmapped&)
    {
        // What the full reading leaves to a drawing, the reading from the bytes must not take either.
        if (bTaken)
            std::abort();
        return 0;
    }
    catch (const std::exception&)
    {
        // qpdf refuses what the colour page holds; the program draws such a page as a picture too.
        return 0;
    }
    // qpdf reads what was written.
    try
    {
        QPDF check;
        check.processMemoryFile("recoloured", grey.constData(), static_cast<std::size_t>(grey.size()));
        check.getAllObjects();
        if (bTaken)
        {
            QPDFObjectHandle page = QPDFPageDocumentHelper(check).getAllPages().front().getObjectHandle();
            std::shared_ptr<Buffer> data = page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
            if (fromBytes != std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()))
                std::abort();
        }
    }
    catch (const std::exception&)
    {
        std::abort();
    }
    std::unique_ptr<Poppler::Document> before = Load(colour);
    std::unique_ptr<Poppler::Document> after = Load(grey);
    if (!after || after->numPages() != 1)
        std::abort();
    if (!before)
        return 0;
    if (Text(*before) != Text(*after))
        std::abort();
    std::unique_ptr<Poppler::Page> page = after->page(0);
    const QImage drawn = page->renderToImage(18, 18).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
        {
            const QRgb p = drawn.pixel(x, y);
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                std::abort();
        }
    return 0;
}
