/*
 * Builds small PDF files in memory, byte by byte, whose pages carry colour in many different ways:
 * text, images, shadings, patterns, transparency, annotations and calibrated spaces. Each builder
 * fills a CMiniPdf with numbered objects, joins them through the references Ref writes, and ends
 * with one call to Bytes, which adds the page tree and catalog and lays out the file. An object's
 * number is known as soon as it is added, so parts are added before the things that point to them.
 * The fixture lists gather the drawable samples, and the last three builders make files that are
 * small to describe but heavy to process.
 */
#include "tests/quillstone/compose/PdfRecolourFixtures.h"

#include <QBuffer>
#include <QColor>
#include <QColorSpace>
#include <QFile>
#include <QImage>

#include <zlib.h>

#include <cstdio>

namespace RecolourFixtures
{
// Generation 0 is fixed here and must agree with the "0 obj" headers and the 00000 generation
// fields that Bytes writes.
std::string Ref(int nObject)
{
    return std::to_string(nObject) + " 0 R";
}

std::string Deflate(const std::string& data)
{
    // compressBound gives the largest size the compressed data can reach, so the buffer cannot be
    // too small. compress2 then overwrites nSize with the real length, and the resize cuts off the
    // unused tail, which would otherwise be counted in the stream's /Length.
    uLongf nSize = compressBound(data.size());
    std::string out(nSize, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &nSize, reinterpret_cast<const Bytef*>(data.data()),
              data.size(), 6);
    out.resize(nSize);
    return out;
}

int CMiniPdf::Add(const std::string& body)
{
    m_objects.push_back(body);
    // Object numbers start at 1 because PDF keeps number 0 for the head of the free list. The size
    // after the push is therefore the number of the body just stored, and the first Add returns 1.
    return static_cast<int>(m_objects.size());
}

// Takes a number before its body is known, which lets objects refer to each other in a circle, as
// the page tree and its pages do. The placeholder "null" is a valid object, so a number that is
// not filled in later still leaves a readable file.
int CMiniPdf::Reserve()
{
    return Add("null");
}

// nObject must come from an earlier Add or Reserve. The subtraction turns the 1-based object
// number into an index, and there is no range check.
void CMiniPdf::Set(int nObject, const std::string& body)
{
    m_objects[static_cast<std::size_t>(nObject - 1)] = body;
}

void CMiniPdf::SetStream(int nObject, const std::string& dict, const std::string& data)
{
    // /Length is taken from data as it is stored, so a caller that names a filter in dict must
    // pass bytes already encoded for it. dict holds bare entries without the angle brackets and
    // must not carry a /Length of its own.
    Set(nObject, "<<" + dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream");
}

int CMiniPdf::AddStream(const std::string& dict, const std::string& data)
{
    const int n = Reserve();
    SetStream(n, dict, data);
    return n;
}

// Appends the page tree, contents, pages and catalog to the same object list, then writes header,
// bodies, cross-reference table and trailer in that order. Call it once, after the other objects
// are in: a second call would append another tree and catalog to the list.
QByteArray CMiniPdf::Bytes(const std::vector<Page>& pages)
{
    // The tree's number is needed in each page's /Parent, while the tree itself needs the page
    // numbers for /Kids, so it is reserved here and filled after the loop.
    const int nTree = Reserve();
    std::string kids;
    for (const Page& page : pages)
    {
        const int nContent = AddStream("/Filter/FlateDecode", Deflate(page.m_content));
        char box[96];
        std::snprintf(box, sizeof box, "[0 0 %g %g]", page.m_w, page.m_h);
        // m_resources must be a complete dictionary or reference, since it directly follows the
        // /Resources key. m_extra is pasted in as further page entries, such as /Annots or /Group,
        // and may be empty.
        kids += Ref(Add("<</Type/Page/Parent " + Ref(nTree) + "/MediaBox" + box + "/Resources " +
                        page.m_resources + "/Contents " + Ref(nContent) + page.m_extra + ">>")) +
                " ";
    }
    Set(nTree, "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages.size()) + ">>");
    const int nCatalog = Add("<</Type/Catalog/Pages " + Ref(nTree) + ">>");
    // The second header line is a comment of four bytes above 127, the customary sign to file
    // tools that the content is binary and must not be converted as text.
    std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < m_objects.size(); ++i)
    {
        // The offset is taken before the object is appended, so it points at the first digit of
        // its "N 0 obj" line. Nothing may later be inserted ahead of the bodies, or the whole
        // table would be wrong.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
    }
    const std::size_t nXref = out.size();
    // The count is one more than the objects because entry 0, the head of the free list, is
    // written here too. The trailer's /Size follows the same rule.
    out += "xref\n0 " + std::to_string(m_objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t nOffset : offsets)
    {
        char line[32];
        // Readers find entries by multiplication, so each must be exactly 20 bytes: ten digits, a
        // space, five digits, a space, the letter n, then a space and a newline. The space before
        // the newline is part of that length.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", nOffset);
        out += line;
    }
    out += "trailer\n<</Size " + std::to_string(m_objects.size() + 1) + "/Root " + Ref(nCatalog) +
           ">>\nstartxref\n" + std::to_string(nXref) + "\n%%EOF\n";
    return QByteArray::fromStdString(out);
}

// Adds a composite font whose cmap argument decides how the bytes of a shown string are read, so
// text must be encoded to match. No font program is attached, which leaves the glyph shapes to the
// reader. /DW 1000 gives each character an advance of one em.
int AddSongFont(CMiniPdf& pdf, const char* cmap)
{
    const int nDescriptor = pdf.Add("<</Type/FontDescriptor/FontName/STSong-Light/Flags 6/FontBBox[-25 -254 1000 "
                                    "880]/ItalicAngle 0/Ascent 880/Descent -120/CapHeight 880/StemV 93>>");
    return pdf.Add(std::string("<</Type/Font/Subtype/Type0/BaseFont/STSong-Light/Encoding/") + cmap +
                   "/DescendantFonts[<</Type/Font/Subtype/CIDFontType0/BaseFont/STSong-Light/CIDSystemInfo"
                   "<</Registry(Adobe)/Ordering(GB1)/Supplement 2>>/FontDescriptor " +
                   Ref(nDescriptor) + "/DW 1000>>]>>");
}

namespace
{
// UTF-16 hexadecimal of texts as UniGB-UCS2-H takes them, and GBK bytes as GBK-EUC-H takes them.
const char* const kVatInvoice = "<589e503c7a0e75355b50666e901a53d17968>"; // 增值税电子普通发票
const char* const kBuyer = "<b9bac2f2b7bdc3fbb3c6>";                       // 购买方名称 (GBK)
const char* const kOrdinary = "<c6d5cda8b7a2c6b1>";                        // 普通发票 (GBK)
const char* const kChecked = "<5df268389a8c>";                             // 已核验

// Makes repeatable samples, interleaved by component and row by row without padding. With seed 1,
// the pixel at x 1, y 0 has 37 + 29 = 66 in component 0. The factor 53 - c * 7 stays positive for
// up to four components, so the remainder is not negative. In the two-byte form v is the high
// byte, as PDF stores 16-bit samples high byte first.
std::string Pixels(int w, int h, int nComponents, int nBytesPer, int nSeed)
{
    std::string data;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < nComponents; ++c)
            {
                const int v = (x * (37 + c * 11) + y * (53 - c * 7) + nSeed * 29 + c * 80) % 256;
                data += static_cast<char>(v);
                if (nBytesPer == 2)
                    data += static_cast<char>((v * 7) % 256);
            }
    return data;
}

// Identical rows that rise from 127 at the left to 254 at the right: for w 64 the last column
// gives 63 * 255 / 63 / 2 + 127 = 254. The picture is thus partly transparent throughout. The max
// keeps a width of 1 from dividing by zero.
std::string Alpha(int w, int h)
{
    std::string data;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            data += static_cast<char>(x * 255 / std::max(1, w - 1) / 2 + 127);
    return data;
}

// data must be the raw samples, since compression happens here, and its length must fit w, h, the
// components of space and nBpc. extra is appended to the dictionary, for instance an /SMask or
// /Matte entry.
int AddImage(CMiniPdf& pdf, int w, int h, const std::string& space, int nBpc, const std::string& data,
             const std::string& extra = std::string())
{
    return pdf.AddStream("/Type/XObject/Subtype/Image/Width " + std::to_string(w) + "/Height " +
                             std::to_string(h) + "/ColorSpace " + space + "/BitsPerComponent " +
                             std::to_string(nBpc) + "/Filter/FlateDecode" + extra,
                         Deflate(data));
}

int AddMask(CMiniPdf& pdf, int w, int h)
{
    return AddImage(pdf, w, h, "/DeviceGray", 8, Alpha(w, h));
}

std::string Jpeg(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // Hue runs with x and brightness falls with y: at 64 by 48 the hue goes from 0 to 354 and the
    // value from 255 down to 158. The result is already encoded, so it goes into a stream with
    // /DCTDecode and not through AddImage, which would deflate it.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor::fromHsv((x * 360 / w) % 360, 200, 255 - y * 100 / h));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes.toStdString();
}

// Rows of 16 pixels: 4 white, 8 black, 4 white, eight times, in CCITT group 4 (T.6) codes: the first row
// in horizontal mode, the others vertical, then the end of block.
std::string Group4Rows()
{
    // Reads as 001 for horizontal mode, 1011 for a white run of 4, 000101 for a black run of 8,
    // then 1, a vertical code that places the next change at the row's end, where the blank
    // reference row has its own.
    std::string bits = "00110110001011";
    // Each remaining row equals the one above it, so the changes at 4, 12 and 16 each take the
    // single bit 1.
    for (int i = 0; i < 7; ++i)
        bits += "111";
    bits += "000000000001000000000001";
    // The codes come to 14 + 21 + 24 = 59 bits. Five zero bits fill the last byte, giving 8 bytes,
    // and keep every substr below a full eight digits.
    while (bits.size() % 8)
        bits += '0';
    std::string out;
    for (std::size_t i = 0; i < bits.size(); i += 8)
        out += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
    return out;
}

// Big-endian, as JBIG2 writes its numbers; each cast keeps the lowest eight bits of the shifted
// value.
std::string Be32(unsigned n)
{
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// The same picture as an embedded JBIG2 stream: page information, an immediate generic region coded as
// MMR.
std::string Jbig2Rows()
{
    // Width, height, two resolutions left at 0 for unknown, one flag byte and two striping bytes,
    // 19 bytes in all. The zero bytes are built with a count because a string literal would end at
    // the first NUL.
    std::string page = Be32(16) + Be32(8) + Be32(0) + Be32(0) + std::string(1, '\0') + std::string(2, '\0');
    // The region repeats the size, sits at 0, 0, and has a zero byte for how it combines with the
    // page. The flag byte 1 that follows selects MMR coding, which lets the Group4Rows bits serve
    // unchanged.
    std::string region = Be32(16) + Be32(8) + Be32(0) + Be32(0) + std::string(1, '\0') + std::string(1, '\x01') +
                         Group4Rows();
    // The header is the segment number, a type byte, a zero for no referred segments, page 1 and
    // the data length. The length is computed from data, so a change to the rows needs no edit
    // here. Type 0x30 is page information and 0x26 an immediate generic region; the page must come
    // first.
    auto segment = [](unsigned nNumber, char cType, const std::string& data)
    { return Be32(nNumber) + std::string(1, cType) + std::string(1, '\0') + std::string(1, '\x01') + Be32(static_cast<unsigned>(data.size())) + data; };
    return segment(0, '\x30', page) + segment(1, '\x26', region);
}

QByteArray SongFixture()
{
    CMiniPdf pdf;
    const int nUcs2 = AddSongFont(pdf, "UniGB-UCS2-H");
    const int nGbk = AddSongFont(pdf, "GBK-EUC-H");
    // F1 takes two-byte Unicode strings and F2 takes GBK strings, so the text constants cannot be
    // swapped between them. MC0 is the name by which the content's BDC operator finds its layer.
    const std::string resources = "<</Font<</F1 " + Ref(nUcs2) + "/F2 " + Ref(nGbk) +
                                  ">>/Properties<</MC0<</Type/OCG/Name(Layer)>>>>>>";
    // The Td moves add up from the start of the line, so the four render modes stand at x 30, 100,
    // 170 and 240. Mode 7 only gathers the glyphs into the clip, which takes effect at ET; the
    // teal rectangle then shows through the letters, and Q drops the clip so that the layer
    // content is not cut.
    std::string content =
        // The band a grey conversion once kept alone, then rules and texts in colour.
        "1 0 0 rg 20 262 380 25 re f\n0 0 1 RG 2 w 20 255 m 400 255 l S\n"
        "BT /F1 18 Tf 0.8 0.1 0.1 rg 30 230 Td " + std::string(kVatInvoice) + " Tj ET\n"
        "BT /F2 16 Tf 0 0.5 0 rg 30 200 Td " + kOrdinary + " Tj 100 0 Td " + kBuyer + " Tj ET\n"
        // Render modes: fill, stroke, fill and stroke, invisible, then clip filled by a rectangle.
        "BT /F1 16 Tf 0.2 0.3 0.9 rg 0.9 0.3 0.2 RG 0.6 w 30 165 Td 0 Tr <589e503c> Tj 70 0 Td 1 Tr <589e503c> Tj "
        "70 0 Td 2 Tr <589e503c> Tj 70 0 Td 3 Tr <589e503c> Tj ET\n"
        "q BT 7 Tr /F1 40 Tf 30 100 Td " + kVatInvoice + " Tj ET 0 0.6 0.6 rg 20 90 380 50 re f Q\n"
        "/OC /MC0 BDC 0.1 0.2 0.3 0.2 k 330 20 60 40 re f 0.5 0.2 0.1 0.1 K 4 w 30 30 m 300 60 l S EMC\n";
    return pdf.Bytes({{content, resources, std::string()}});
}

QByteArray ImagesFixture()
{
    CMiniPdf pdf;
    const int nRgb = AddImage(pdf, 64, 48, "/DeviceRGB", 8, Pixels(64, 48, 3, 1, 1),
                              "/SMask " + Ref(AddMask(pdf, 64, 48)));
    const std::string jpeg = Jpeg(64, 48);
    // The JPEG bytes are stored as they are, so the dictionary is written out here with
    // /DCTDecode. Its size must match the one given to Jpeg and to the soft mask's own call.
    const int nJpeg = pdf.AddStream("/Type/XObject/Subtype/Image/Width 64/Height 48/ColorSpace/DeviceRGB"
                                    "/BitsPerComponent 8/Filter/DCTDecode/SMask " +
                                        Ref(AddMask(pdf, 64, 48)),
                                    jpeg);
    // At 2 bits a pixel, 32 pixels take 8 bytes a row. The byte 0x1b is 00 01 10 11, the palette
    // entries red, green, blue and white in turn. Adding (y % 4) * 0x40 changes just the first of
    // the four: for y 2 the byte is 0x9b, which gives 2, 1, 2, 3.
    const int nIndexed = AddImage(pdf, 32, 32, "[/Indexed/DeviceRGB 3<ff000000ff000000ffffff00>]", 2,
                                  [] {
                                      std::string d;
                                      for (int y = 0; y < 32; ++y)
                                          for (int x = 0; x < 8; ++x)
                                              d += static_cast<char>(0x1b + (y % 4) * 0x40);
                                      return d;
                                  }());
    const int nDeep = AddImage(pdf, 32, 32, "/DeviceRGB", 16, Pixels(32, 32, 3, 2, 2));
    const int nCmyk = AddImage(pdf, 32, 32, "/DeviceCMYK", 8, Pixels(32, 32, 4, 1, 3),
                               "/SMask " + Ref(AddMask(pdf, 32, 32)));
    const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
    const int nProfile = pdf.AddStream("/N 3/Alternate/DeviceRGB", icc.toStdString());
    const int nIcc = AddImage(pdf, 32, 32, "[/ICCBased " + Ref(nProfile) + "]", 8, Pixels(32, 32, 3, 1, 4));
    // Maps a single tint to RGB by straight interpolation from white. The page's 0.8 comes out as
    // 0.88, 0.64, 0.28. The same function serves the Gold image and the CS0 space, so both change
    // together.
    const int nTint = pdf.Add("<</FunctionType 2/Domain[0 1]/C0[1 1 1]/C1[0.85 0.55 0.1]/N 1>>");
    // The two inputs stay on the stack and two zeros are pushed above them, so 0.7 0.4 becomes the
    // CMYK colour 0.7 0.4 0 0.
    const int nMix = pdf.AddStream("/FunctionType 4/Domain[0 1 0 1]/Range[0 1 0 1 0 1 0 1]", "{ 0 0 }");
    const int nSpot = AddImage(pdf, 32, 32, "[/Separation/Gold/DeviceRGB " + Ref(nTint) + "]", 8,
                               Pixels(32, 32, 1, 1, 5));
    const std::string resources =
        "<</XObject<</Im1 " + Ref(nRgb) + "/Im2 " + Ref(nJpeg) + "/Im3 " + Ref(nIndexed) + "/Im4 " + Ref(nDeep) +
        "/Im5 " + Ref(nCmyk) + "/Im6 " + Ref(nIcc) + "/Im7 " + Ref(nSpot) + ">>/ColorSpace<</CS0[/Separation/Gold"
        "/DeviceRGB " + Ref(nTint) + "]/CS1[/Lab<</WhitePoint[0.9505 1 1.089]/Range[-100 100 -100 100]>>]"
        "/CS2[/DeviceN[/Cyan/Magenta]/DeviceCMYK " + Ref(nMix) + "]/CS3[/ICCBased " + Ref(nProfile) + "]>>>>";
    std::string inlineHex;
    for (char c : Pixels(4, 4, 3, 1, 6))
    {
        char hex[3];
        // The cast to unsigned char stops a byte above 127 from being sign-extended into eight hex
        // digits. Two digits and the terminator fill the buffer exactly.
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
        inlineHex += hex;
    }
    // The inline picture uses hex text, so no sample byte can be mistaken for the EI that ends it.
    // The > after the digits marks the end of the hex data.
    const std::string content =
        "0.95 0.9 0.8 rg 0 0 420 297 re f\n"
        "q 120 0 0 90 20 190 cm /Im1 Do Q q 120 0 0 90 150 190 cm /Im2 Do Q q 90 0 0 90 280 190 cm /Im3 Do Q\n"
        "q 90 0 0 90 20 90 cm /Im4 Do Q q 90 0 0 90 120 90 cm /Im5 Do Q q 90 0 0 90 220 90 cm /Im6 Do Q\n"
        "q 90 0 0 90 320 90 cm /Im7 Do Q\n"
        "/CS0 cs 0.8 scn 20 20 70 60 re f /CS1 cs 55 60 30 sc 100 20 70 60 re f\n"
        "/CS2 CS 0.7 0.4 SCN 6 w 190 30 m 250 70 l S /CS3 cs 0.2 0.5 0.8 sc 260 20 50 60 re f\n"
        "q 90 0 0 60 320 20 cm BI /W 4 /H 4 /BPC 8 /CS /RGB /F /AHx ID " + inlineHex + "> EI Q\n";
    return pdf.Bytes({{content, resources, std::string()}});
}

QByteArray ShadingsFixture()
{
    CMiniPdf pdf;
    const int nRedBlue = pdf.Add("<</FunctionType 2/Domain[0 1]/C0[1 0 0]/C1[0 0 1]/N 1>>");
    const int nAxial = pdf.Add("<</ShadingType 2/ColorSpace/DeviceRGB/Coords[20 0 200 0]/Function " + Ref(nRedBlue) +
                               "/Extend[true true]>>");
    // Keeps x and y and pushes their product, so the three results are red x, green y and blue x *
    // y: the middle of the square gives 0.5, 0.5, 0.25.
    const int nCalc = pdf.AddStream("/FunctionType 4/Domain[0 1 0 1]/Range[0 1 0 1 0 1]", "{ 2 copy mul }");
    // The matrix stretches the unit square to 180 by 120 at 220, 160, which is exactly the
    // rectangle the content clips to before painting Sh2.
    const int nFunctionBased = pdf.Add("<</ShadingType 1/ColorSpace/DeviceRGB/Domain[0 1 0 1]"
                                       "/Matrix[180 0 0 120 220 160]/Function " + Ref(nCalc) + ">>");
    // Values below 0.5 go to the first function and the rest to the second, each stretched back to
    // 0 to 1. So 0.25 gives 0.5, 1, 0, while 0.75 enters the second at 0.5 and its exponent 2
    // gives 0.125, 0.75, 0.125.
    const int nStitch = pdf.Add("<</FunctionType 3/Domain[0 1]/Bounds[0.5]/Encode[0 1 0 1]/Functions[<</FunctionType"
                                " 2/Domain[0 1]/C0[1 1 0]/C1[0 1 0]/N 1>> <</FunctionType 2/Domain[0 1]/C0[0 1 0]"
                                "/C1[0.5 0 0.5]/N 2>>]>>");
    // The outer circle of radius 60 does not reach the corners of the clip, so the second /Extend
    // value is what fills them with the end colour.
    const int nRadial = pdf.Add("<</ShadingType 3/ColorSpace/DeviceRGB/Coords[110 60 0 110 60 60]/Function " +
                                Ref(nStitch) + "/Extend[false true]>>");
    const int nTile = pdf.AddStream("/Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 20 20]/XStep 20"
                                    "/YStep 20/Resources<<>>",
                                    "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f");
    // Paint type 2 holds shape without colour. The content supplies the colour as 0 0.6 0 before
    // the pattern name, which needs the CSP space with DeviceRGB as its base.
    const int nStencil = pdf.AddStream("/Type/Pattern/PatternType 1/PaintType 2/TilingType 1/BBox[0 0 10 10]"
                                       "/XStep 10/YStep 10/Resources<<>>",
                                       "0 0 5 5 re f");
    // Shares the axial shading with Sh1. The pattern has no matrix, so the axis still runs from x
    // 20 to 200; the rectangle filled with P3 starts at 220 and is painted blue by the extension
    // alone.
    const int nShadingPattern = pdf.Add("<</Type/Pattern/PatternType 2/Shading " + Ref(nAxial) + ">>");
    const std::string resources = "<</Shading<</Sh1 " + Ref(nAxial) + "/Sh2 " + Ref(nFunctionBased) + "/Sh3 " +
                                  Ref(nRadial) + ">>/Pattern<</P1 " + Ref(nTile) + "/P2 " + Ref(nStencil) + "/P3 " +
                                  Ref(nShadingPattern) + ">>/ColorSpace<</CSP[/Pattern/DeviceRGB]>>>>";
    const std::string content = "q 20 160 180 120 re W n /Sh1 sh Q q 220 160 180 120 re W n /Sh2 sh Q\n"
                                "q 20 20 180 120 re W n /Sh3 sh Q\n"
                                "/Pattern cs /P1 scn 220 90 80 50 re f /CSP cs 0 0.6 0 /P2 scn 310 90 90 50 re f\n"
                                "/Pattern cs /P3 scn 220 20 180 60 re f\n";
    return pdf.Bytes({{content, resources, std::string()}});
}

QByteArray TransparencyFixture()
{
    CMiniPdf pdf;
    const int nSong = AddSongFont(pdf, "UniGB-UCS2-H");
    // Used for its luminosity: the red half, being darker, lets less of the blue rectangle through
    // than the green half. Outside the two rectangles the black /BC counts as zero, so nothing
    // shows there.
    const int nMaskGroup = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 420 297]/Group<</S/Transparency"
                                         "/CS/DeviceRGB>>",
                                         "1 0 0 rg 20 150 100 100 re f 0 1 0 rg 120 150 100 100 re f");
    // Two half-transparent rectangles that overlap, so the overlap mixes both colours inside the
    // isolated group before the result meets the page.
    const int nGroup = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 100 60]/Group<</S/Transparency/CS"
                                     "/DeviceRGB/I true>>/Resources<</ExtGState<</Half<</ca 0.5>>>>>>",
                                     "/Half gs 0.9 0.5 0.1 rg 0 0 100 60 re f 0.1 0.5 0.9 rg 30 20 70 40 re f");
    // d0 lets a glyph set its own colours, so this one stays red whatever the text colour. The d1
    // glyph below gives its box and must leave colour alone, so it takes the current fill. "abab"
    // therefore alternates red and blue.
    const int nGlyphA = pdf.AddStream("", "500 0 d0 1 0 0 rg 0 0 400 600 re f");
    const int nGlyphB = pdf.AddStream("", "500 0 0 0 400 600 d1 0 0 400 600 re f");
    const int nType3 = pdf.Add("<</Type/Font/Subtype/Type3/FontBBox[0 0 500 700]/FontMatrix[0.001 0 0 0.001 0 0]"
                               "/CharProcs<</a " + Ref(nGlyphA) + "/b " + Ref(nGlyphB) +
                               ">>/Encoding<</Type/Encoding/Differences[97/a/b]>>/FirstChar 97/LastChar 98"
                               "/Widths[500 500]/Resources<<>>>>");
    // The box is 140 by 100, the size of the stamp's /Rect, so the appearance is placed without
    // scaling.
    const int nAppearance = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 140 100]/Resources<</Font<</F1 " +
                                              Ref(nSong) + ">>>>",
                                          "1 0 0 RG 4 w 5 5 130 90 re S BT /F1 24 Tf 0.9 0.1 0.1 rg 30 40 Td " +
                                              std::string(kChecked) + " Tj ET");
    const int nStamp = pdf.Add("<</Type/Annot/Subtype/Stamp/Rect[260 20 400 120]/F 4/C[1 0 0]/AP<</N " +
                               Ref(nAppearance) + ">>>>");
    const std::string resources = "<</ExtGState<</GS1<</SMask<</S/Luminosity/G " + Ref(nMaskGroup) +
                                  "/BC[0 0 0]>>>>/None<</SMask/None>>>>/XObject<</Fm1 " + Ref(nGroup) +
                                  ">>/Font<</F3 " + Ref(nType3) + ">>>>";
    const std::string content = "q /GS1 gs 0 0 1 rg 20 150 200 100 re f Q\n"
                                "q 1.5 0 0 1.5 260 170 cm /Fm1 Do Q\n"
                                "BT /F3 24 Tf 0 0 1 rg 30 60 Td (abab) Tj ET\n";
    return pdf.Bytes({{content, resources, "/Annots[" + Ref(nStamp) + "]/Group<</S/Transparency/CS/DeviceRGB>>"}});
}

// A file that cannot be opened gives an empty string, the same as an empty file;
// EmbeddedFontsFixture tests for that.
std::string FileBytes(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The CFF table of an OpenType font, as a Type 1C font program.
std::string CffOf(const std::string& otf)
{
    if (otf.size() < 12)
        return std::string();
    // Reads n bytes as a big-endian number. Going through unsigned char keeps bytes above 127 from
    // setting the higher bits.
    auto be = [&](std::size_t at, int n)
    {
        unsigned v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | static_cast<unsigned char>(otf[at + i]);
        return v;
    };
    // The table count is at byte 4, and the 16-byte records start at byte 12. The loop condition
    // admits a record only when it lies wholly inside the data, so a count that is too large ends
    // the search early.
    const unsigned nTables = be(4, 2);
    for (unsigned i = 0; i < nTables && 12 + 16 * (i + 1) <= otf.size(); ++i)
    {
        const std::size_t at = 12 + 16 * i;
        // Tags are four characters, hence the space in "CFF ". Within a record the table's offset
        // is at byte 8 and its length at byte 12. A font with TrueType outlines has no such table
        // and yields an empty string.
        if (otf.compare(at, 4, "CFF ") == 0)
            return otf.substr(be(at + 8, 4), be(at + 12, 4));
    }
    return std::string();
}

// Embedded simple fonts, TrueType and CFF, with coloured texts in WinAnsi.
QByteArray EmbeddedFontsFixture()
{
    CMiniPdf pdf;
    const std::string ttf = FileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const std::string cff = CffOf(FileBytes("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"));
    // Both fonts come from the system's font folders. When either is absent the result is an empty
    // array instead of a PDF, and DrawableFixtures still lists it, so users of the list must
    // expect an entry without bytes.
    if (ttf.empty() || cff.empty())
        return QByteArray();
    std::string widths;
    // Makes 95 widths, one for each code from /FirstChar 32 to /LastChar 126; the three must
    // change together. Both fonts share the list, so text advances 0.6 em a character whatever the
    // font's own metrics say.
    for (int c = 32; c <= 126; ++c)
        widths += " 600";
    // /Length1 is the size of the font before compression, while SetStream adds /Length for the
    // compressed bytes.
    const int nTtfFile = pdf.AddStream("/Length1 " + std::to_string(ttf.size()) + "/Filter/FlateDecode", Deflate(ttf));
    const int nTtfDescriptor = pdf.Add("<</Type/FontDescriptor/FontName/AAAAAA+DejaVuSans/Flags 32/FontBBox[-1021 -463"
                                       " 1793 1232]/ItalicAngle 0/Ascent 928/Descent -236/CapHeight 729/StemV 80"
                                       "/FontFile2 " + Ref(nTtfFile) + ">>");
    const int nTtf = pdf.Add("<</Type/Font/Subtype/TrueType/BaseFont/AAAAAA+DejaVuSans/FirstChar 32/LastChar 126"
                             "/Widths[" + widths + "]/Encoding/WinAnsiEncoding/FontDescriptor " +
                             Ref(nTtfDescriptor) + ">>");
    const int nCffFile = pdf.AddStream("/Subtype/Type1C/Filter/FlateDecode", Deflate(cff));
    const int nCffDescriptor = pdf.Add("<</Type/FontDescriptor/FontName/BBBBBB+NimbusSans-Regular/Flags 32/FontBBox"
                                       "[-210 -299 1032 1075]/ItalicAngle 0/Ascent 729/Descent -218/CapHeight 729"
                                       "/StemV 85/FontFile3 " + Ref(nCffFile) + ">>");
    const int nCff = pdf.Add("<</Type/Font/Subtype/Type1/BaseFont/BBBBBB+NimbusSans-Regular/FirstChar 32/LastChar 126"
                             "/Widths[" + widths + "]/Encoding/WinAnsiEncoding/FontDescriptor " +
                             Ref(nCffDescriptor) + ">>");
    const std::string resources = "<</Font<</T1 " + Ref(nTtf) + "/C1 " + Ref(nCff) + ">>>>";
    const std::string content = "BT /T1 20 Tf 0.8 0.1 0.1 rg 30 240 Td (Invoice No. 24000001) Tj ET\n"
                                "BT /C1 20 Tf 0.1 0.5 0.2 rg 30 200 Td (Total amount 1,234.50) Tj ET\n"
                                "BT /T1 28 Tf 0.1 0.2 0.8 rg 0.9 0.6 0 RG 2 Tr 30 140 Td (PAID) Tj ET\n"
                                "0.9 0.8 0.2 rg 250 120 150 60 re f\n";
    return pdf.Bytes({{content, resources, std::string()}});
}

QByteArray BilevelFixture()
{
    CMiniPdf pdf;
    const std::string rows = Group4Rows();
    const int nCcitt = pdf.AddStream("/Type/XObject/Subtype/Image/Width 16/Height 8/ColorSpace/DeviceGray"
                                     "/BitsPerComponent 1/Filter/CCITTFaxDecode/DecodeParms<</K -1/Columns 16"
                                     "/Rows 8>>",
                                     rows);
    // As a stencil the same rows hold no colour: the black runs are painted with the current fill
    // and the white ones left open. On the page, columns 4 to 12 of 16 in a width of 160 from x 20
    // make a red bar from 60 to 140.
    const int nMask = pdf.AddStream("/Type/XObject/Subtype/Image/Width 16/Height 8/ImageMask true"
                                    "/BitsPerComponent 1/Filter/CCITTFaxDecode/DecodeParms<</K -1/Columns 16"
                                    "/Rows 8>>",
                                    rows);
    const int nJbig2 = pdf.AddStream("/Type/XObject/Subtype/Image/Width 16/Height 8/ColorSpace/DeviceGray"
                                     "/BitsPerComponent 1/Filter/JBIG2Decode",
                                     Jbig2Rows());
    const std::string resources =
        "<</XObject<</Fax " + Ref(nCcitt) + "/Mask " + Ref(nMask) + "/Big " + Ref(nJbig2) + ">>>>";
    const std::string content = "0.9 0.9 0.6 rg 0 0 420 297 re f\n"
                                "q 160 0 0 80 20 200 cm /Fax Do Q q 160 0 0 80 220 200 cm /Big Do Q\n"
                                "q 0.8 0 0 rg 160 0 0 80 20 60 cm /Mask Do Q 0 0.3 0.7 rg 220 60 160 80 re f\n";
    return pdf.Bytes({{content, resources, std::string()}});
}

// Coloured patterns, tiling in steps larger than the page and shading, selected by name alone in pattern
// spaces of every kind: with a base space for uncoloured patterns, which coloured ones ignore; a form drawn
// in the page's pattern space, and one in the page's RGB space, naming only the colour.
QByteArray PatternsByNameFixture()
{
    CMiniPdf pdf;
    // With steps of 10000 a single cell meets the page, so the pattern acts as one large drawing
    // and not as a repeat.
    const int nField = pdf.AddStream("/Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 420 297]"
                                     "/XStep 10000/YStep 10000/Resources<<>>",
                                     "0.85 0.1 0.1 rg 0 0 420 297 re f 0.1 0.2 0.8 rg 300 200 60 40 re f");
    const int nTile = pdf.AddStream("/Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 40 40]"
                                    "/XStep 50/YStep 50/Resources<<>>",
                                    "0 0.6 0.3 rg 0 0 40 40 re f");
    const int nAxial =
        pdf.Add("<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 420 0]/Function<</FunctionType 2"
                "/Domain[0 1]/C0[1 0.9 0]/C1[0.9 0 0.6]/N 1>>/Extend[true true]>>");
    const int nShaded = pdf.Add("<</Type/Pattern/PatternType 2/Shading " + Ref(nAxial) + ">>");
    // The form's content sets no colour space and relies on the one in force at its Do. P9 is
    // found in the form's own resources, though the page knows the same tile as P3.
    const int nInPattern = pdf.AddStream(
        "/Type/XObject/Subtype/Form/BBox[0 0 420 297]/Resources<</Pattern<</P9 " + Ref(nTile) + ">>>>",
        "/P9 scn 20 150 120 60 re f");
    const int nInRgb = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 420 297]/Resources<<>>",
                                     "0.9 0.45 0 sc 160 150 120 60 re f");
    // Four operands for SC make sense only because the page selects DeviceCMYK for stroking just
    // before /F3 Do; read alone, the form does not tell which space they belong to.
    const int nInCmyk = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 420 297]/Resources<<>>",
                                      "0.1 0.8 0 0 SC 8 w 300 180 m 400 180 l S");
    const std::string resources =
        "<</Pattern<</P1 " + Ref(nField) + "/P2 " + Ref(nShaded) + "/P3 " + Ref(nTile) +
        ">>/ColorSpace<</PR[/Pattern/DeviceRGB]/PK[/Pattern/DeviceCMYK]>>/XObject<</F1 " + Ref(nInPattern) +
        "/F2 " + Ref(nInRgb) + "/F3 " + Ref(nInCmyk) + ">>>>";
    // Every case sits between q and Q, so one selected space cannot leak into the next and each
    // form sees just the space named right before it.
    const std::string content = "q /PR cs /P1 scn 20 20 380 120 re f Q\n"
                                "q /PK CS /P2 SCN 12 w 20 230 m 400 230 l S Q\n"
                                "q /PR cs /P3 scn 20 250 100 40 re f Q\n"
                                "q /Pattern cs /F1 Do Q q /DeviceRGB cs /F2 Do Q q /DeviceCMYK CS /F3 Do Q\n";
    return pdf.Bytes({{content, resources, std::string()}});
}

// Annotations as public files carry them: a stamp of a red heart in a transparency group drawn with a blend
// mode, sticky notes with yellow icons, a yellow highlight multiplied over the text, and a stamp whose
// appearance draws a form with a radial shading in a pattern space with a base.
QByteArray AnnotationsFixture()
{
    CMiniPdf pdf;
    const int nSong = AddSongFont(pdf, "UniGB-UCS2-H");
    const std::string heart =
        "50 10 m 5 55 5 88 28 94 c 42 98 50 86 50 78 c 50 86 58 98 72 94 c 95 88 95 55 50 10 c f";
    // The 100 by 100 box is fitted to a /Rect of 120 by 120, so the heart is drawn 1.2 times
    // larger. The opacity and blend mode are set inside the group, on the fill itself.
    const int nHeart =
        pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Group<</S/Transparency/CS"
                      "/DeviceRGB/K true>>/Resources<</ExtGState<</M<</ca 0.85/BM/Multiply>>>>>>",
                      "/M gs 0.88 0.08 0.16 rg " + heart);
    const int nStamp =
        pdf.Add("<</Type/Annot/Subtype/Stamp/Rect[20 150 140 270]/F 4/AP<</N " + Ref(nHeart) + ">>>>");
    const int nIcon =
        pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 24 24]",
                      "1 0.85 0.1 rg 0 0 24 24 re f 0.55 0.45 0 RG 1 w 4 6 m 20 6 l 4 12 m 20 12 l 4 18 m "
                      "20 18 l S");
    std::string notes;
    // Three notes, 24 wide and 40 apart, at x 170, 210 and 250, share one appearance stream, so a
    // change to nIcon shows in all three. Each reference ends with a space, which lets the list be
    // pasted straight into /Annots.
    for (int i = 0; i < 3; ++i)
        notes += Ref(pdf.Add("<</Type/Annot/Subtype/Text/Rect[" + std::to_string(170 + 40 * i) + " 240 " +
                             std::to_string(194 + 40 * i) +
                             " 264]/F 28/C[1 0.85 0.1]/Contents(note)/AP<</N " + Ref(nIcon) + ">>>>")) +
                 ' ';
    const int nMark =
        pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 240 30]/Resources<</ExtGState<</M<</BM"
                      "/Multiply>>>>>>",
                      "/M gs 1 0.95 0.2 rg 0 0 240 30 re f");
    const int nHighlight = pdf.Add("<</Type/Annot/Subtype/Highlight/Rect[160 180 400 210]/F 4/C[1 0.95 0.2]"
                                   "/QuadPoints[160 210 400 210 160 180 400 180]/AP<</N " +
                                   Ref(nMark) + ">>>>");
    const int nRadial =
        pdf.Add("<</ShadingType 3/ColorSpace/DeviceRGB/Coords[60 40 0 60 40 50]/Function<</Function"
                "Type 2/Domain[0 1]/C0[0 0.4 1]/C1[0.1 0.8 0.3]/N 1>>/Extend[false true]>>");
    const int nRing = pdf.Add("<</Type/Pattern/PatternType 2/Shading " + Ref(nRadial) + ">>");
    const int nInner = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 120 80]/Resources<</Pattern<</R " +
                                         Ref(nRing) + ">>/ColorSpace<</CP[/Pattern/DeviceRGB]>>>>",
                                     "/CP cs /R scn 0 0 120 80 re f");
    // Does nothing but draw the inner form, so the pattern and its space lie two levels below the
    // annotation and are reached through the nested resources.
    const int nOuter = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 120 80]/Resources<</XObject<</I " +
                                         Ref(nInner) + ">>>>",
                                     "/I Do");
    const int nShaded =
        pdf.Add("<</Type/Annot/Subtype/Stamp/Rect[260 30 380 110]/F 4/AP<</N " + Ref(nOuter) + ">>>>");
    const std::string resources = "<</Font<</F1 " + Ref(nSong) + ">>>>";
    const std::string content = "BT /F1 20 Tf 0.1 0.1 0.4 rg 165 187 Td " + std::string(kVatInvoice) +
                                " Tj ET\n"
                                "0.2 0.5 0.2 RG 3 w 20 20 m 240 130 l S\n";
    return pdf.Bytes({{content, resources,
                       "/Annots[" + Ref(nStamp) + ' ' + notes + Ref(nHighlight) + ' ' + Ref(nShaded) + ']'}});
}

// Calibrated colours and what device colours are drawn through: a grey and an RGB space with their white
// points and tones, a picture in the RGB one, default spaces for device grey and RGB, an indexed picture
// given inline, and a picture whose soft mask holds its matte colour.
QByteArray CalibratedFixture()
{
    CMiniPdf pdf;
    const std::string calRgb =
        "[/CalRGB<</WhitePoint[0.9505 1 1.089]/Gamma[2.2 2.2 2.2]/Matrix[0.4124 0.2126 "
        "0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505]>>]";
    const std::string calGray = "[/CalGray<</WhitePoint[0.9505 1 1.089]/Gamma 2.2>>]";
    const int nPicture = AddImage(pdf, 48, 32, calRgb, 8, Pixels(48, 32, 3, 1, 7));
    std::string alpha, premultiplied;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
        {
            // Opacity runs from 0 at x 0 to 255 at x 47. At x 24 it is 130, and the stored pixel
            // is 255, 125, 125: red stays full because matte and colour agree there, while green
            // and blue are 255 - a.
            const int a = x * 255 / 47;
            alpha += static_cast<char>(a);
            // Red over a white matte, premultiplied.
            premultiplied += static_cast<char>(255);
            premultiplied += std::string(2, static_cast<char>(255 - a));
        }
    // /Matte tells the reader to undo the premultiplication, which gives pure red in each pixel
    // that is not fully transparent. It needs a mask of the same width and height as the picture.
    const int nMask = AddImage(pdf, 48, 32, "/DeviceGray", 8, alpha, "/Matte[1 1 1]");
    const int nMatted = AddImage(pdf, 48, 32, "/DeviceRGB", 8, premultiplied, "/SMask " + Ref(nMask));
    // DefaultGray and DefaultRGB take over the plain g and rg operators and the DeviceRGB picture,
    // so those are drawn through the calibrated spaces although the content names device ones.
    const std::string resources = "<</ColorSpace<</CR " + calRgb + "/CG " + calGray + "/DefaultGray " +
                                  calGray + "/DefaultRGB " + calRgb +
                                  "/X[/Indexed/DeviceRGB 3<d01010 10a030 2040e0 f0d020>]>>/XObject<</Im1 " +
                                  Ref(nPicture) + "/Im2 " + Ref(nMatted) + ">>>>";
    // The inline indices 1, 2, 3, 1, 3, 2, 1, 2 are raw bytes in a string literal. A zero index
    // would end the literal early when it is turned into a std::string.
    const std::string content =
        "/CR cs 0.9 0.75 0.1 sc 20 200 180 80 re f /CG cs 0.4 sc 220 200 180 80 re f\n"
        "0.5 g 20 110 80 70 re f 0.1 0.6 0.9 rg 110 110 80 70 re f\n"
        "q 180 0 0 70 220 110 cm /Im1 Do Q\n"
        "0 0 1 rg 20 20 180 70 re f q 160 0 0 60 30 25 cm /Im2 Do Q\n"
        "q 180 0 0 70 220 20 cm BI /W 4 /H 2 /BPC 8 /CS /X ID \x01\x02\x03\x01\x03\x02\x01"
        "\x02 EI Q\n";
    return pdf.Bytes({{content, resources, std::string()}});
}
} // namespace

// Each call builds the files afresh, including the reading of the system fonts.
std::vector<Fixture> DrawableFixtures()
{
    return {{"stsong", SongFixture(), 1},
            {"embedded-fonts", EmbeddedFontsFixture(), 1},
            {"images", ImagesFixture(), 1},
            {"shadings", ShadingsFixture(), 1},
            {"transparency", TransparencyFixture(), 1},
            {"bilevel", BilevelFixture(), 1}};
}

std::vector<Fixture> ColourCarrierFixtures()
{
    return {{"patterns-by-name", PatternsByNameFixture(), 1},
            {"annotations", AnnotationsFixture(), 1},
            {"calibrated", CalibratedFixture(), 1}};
}

QByteArray NestedStatesInvoice()
{
    CMiniPdf pdf;
    const int nFont = pdf.Add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    std::string content;
    // One hundred thousand saves are open when the text is drawn, and as many restores follow, so
    // the page is balanced and valid. A consumer must hold that many states at once, or that depth
    // of calls if it recurses.
    for (int i = 0; i < 100000; ++i)
        content += "q\n";
    content += "BT /F1 14 Tf 0 0 1 rg 30 150 Td (Nested states) Tj ET\n";
    for (int i = 0; i < 100000; ++i)
        content += "Q\n";
    return pdf.Bytes({{content, "<</Font<</F1 " + Ref(nFont) + ">>>>", std::string()}});
}

QByteArray ExponentialFormsInvoice()
{
    CMiniPdf pdf;
    constexpr int kForms = 32;
    // The innermost form paints a square, and each later one draws its predecessor twice. With 31
    // such levels a single /F0 Do leads to 2 to the power 31, about 2.1 billion, squares from a
    // few dozen objects. References point just to earlier forms, so there is no cycle for a reader
    // to detect.
    int nNext = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 10 10]", "1 0 0 rg 0 0 10 10 re f");
    for (int i = 0; i < kForms - 1; ++i)
        nNext = pdf.AddStream("/Type/XObject/Subtype/Form/BBox[0 0 10 10]/Resources<</XObject<</N " + Ref(nNext) +
                                  ">>>>",
                              "/N Do /N Do");
    return pdf.Bytes({{"0 0 1 rg 20 20 100 100 re f q 10 0 0 10 200 100 cm /F0 Do Q\n",
                       "<</XObject<</F0 " + Ref(nNext) + ">>>>", std::string()}});
}

QByteArray SlowToRecolourInvoice()
{
    CMiniPdf pdf;
    // The 45000 pairs of push and pop leave the stack as it was, so the result is still x, y and x
    // * y, but one evaluation runs some 90000 operators.
    std::string program = "{";
    for (int i = 0; i < 45000; ++i)
        program += " 1 pop";
    program += " 2 copy mul }";
    const int nCalc = pdf.AddStream("/FunctionType 4/Domain[0 1 0 1]/Range[0 1 0 1 0 1]", program);
    const int nShading =
        pdf.Add("<</ShadingType 1/ColorSpace/DeviceRGB/Domain[0 1 0 1]/Function " + Ref(nCalc) + ">>");
    // A picture of two colourants whose every sample takes the same function.
    std::string samples;
    // The two bytes repeat as a pair only after 251 * 241 = 60491 samples, so nearly all of the
    // 65536 pixels need their own evaluation and remembering results helps little. Converting the
    // picture costs close to six billion operators.
    for (int i = 0; i < 256 * 256; ++i)
        samples += static_cast<char>(i % 251) + std::string(1, static_cast<char>(i % 241));
    const int nImage = pdf.AddStream("/Type/XObject/Subtype/Image/Width 256/Height 256/BitsPerComponent 8"
                                     "/ColorSpace[/DeviceN[/A/B]/DeviceRGB " + Ref(nCalc) + "]/Filter/FlateDecode",
                                     Deflate(samples));
    // The page paints one plain rectangle; the shading and the image are listed in its resources
    // but not drawn. Drawing the page stays cheap, and the cost falls on a consumer that converts
    // every listed resource.
    return pdf.Bytes({{"0.8 0.1 0.1 rg 20 20 380 250 re f\n",
                       "<</Shading<</Unused " + Ref(nShading) + ">>/XObject<</Unused " + Ref(nImage) + ">>>>",
                       std::string()}});
}
} // namespace RecolourFixtures
