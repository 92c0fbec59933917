/*
 * Builds, as bytes in memory, PDF files that strain a reader: small files that decode or draw to
 * something huge, loops in the page tree, undecodable streams, and headers or trailers that need
 * repair. Most builders take the five objects of a plain page, replace or append some, and pass
 * the list to Build, which numbers the offsets and adds the trailer. Builders for repair cases
 * alter the finished bytes or leave out the table. Write puts the result on disk.
 */
#include "tests/quillstone/WildPdfFixtures.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <map>

namespace WildPdf
{
namespace
{
// The first line starts at byte 0 and its first 8 bytes are what the damaged variants overwrite.
// The header is 15 bytes long, which is the offset of the first object.
const QByteArray kHeader("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
const QByteArray kFont("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");

// A red rectangle from (100, 100) to (300, 200) and black text at (50, 300). The text is not
// escaped. There is no separator at the end, so callers that go on begin with a space or a
// newline.
QByteArray Content(const QByteArray& text)
{
    return "1 0 0 rg 100 100 200 100 re f 0 g BT /F1 20 Tf 50 300 Td (" + text + ") Tj ET";
}

// The font is always object 4, so a list that uses this page must keep the font under that number.
// contents is a reference or an array of references.
QByteArray Page(const QByteArray& contents, int nParent = 2, const QByteArray& media = "[0 0 400 400]")
{
    return "<< /Type /Page /Parent " + QByteArray::number(nParent) + " 0 R /MediaBox " + media +
           " /Resources << /Font << /F1 4 0 R >> >> /Contents " + contents + " >>";
}

// Catalog 1, page tree 2, page 3, font 4, content 5.
std::vector<Object> OnePage(const QByteArray& text, const QByteArray& media = "[0 0 400 400]")
{
    // Each object sits at its number minus one. The builders below rely on it: objects[2] is the
    // page, objects[4] its content, and 6 is the first free number.
    return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, Page("5 0 R", 2, media)},
            {4, kFont},
            {5, Stream(Content(text))}};
}

// op repeated to as many bytes as fit in nBytes.
QByteArray Repeated(const QByteArray& op, qint64 nBytes)
{
    // op must not be empty, as the loop ends only by growing. A 13-byte op in 30 bytes is repeated
    // twice, giving 26, so no operator is cut in half.
    QByteArray data;
    data.reserve(static_cast<qsizetype>(nBytes));
    while (data.size() + op.size() <= nBytes)
        data += op;
    return data;
}

// The objects and where each starts, the header first.
QByteArray Objects(const std::vector<Object>& objects, std::map<int, qsizetype>& offsets)
{
    QByteArray out = kHeader;
    for (const Object& object : objects)
    {
        // Taken before the object is appended; a number that occurs twice keeps the later offset.
        offsets[object.m_nNumber] = out.size();
        out += QByteArray::number(object.m_nNumber) + " 0 obj\n" + object.m_body + "\nendobj\n";
    }
    return out;
}
} // namespace

QByteArray Deflate(const QByteArray& data)
{
    // compressBound is the worst case, so the buffer cannot be too small. nOut carries the
    // capacity in and the real length out, and the buffer is cut to it afterwards.
    uLongf nOut = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(nOut), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &nOut, reinterpret_cast<const Bytef*>(data.constData()),
              static_cast<uLong>(data.size()), 9);
    out.resize(static_cast<qsizetype>(nOut));
    return out;
}

// data must already be encoded for the filter named in dictExtra, since /Length counts it as it
// stands.
QByteArray Stream(const QByteArray& data, const QByteArray& dictExtra)
{
    return "<< /Length " + QByteArray::number(data.size()) + " " + dictExtra + ">>\nstream\n" + data +
           "\nendstream";
}

QByteArray Build(const std::vector<Object>& objects, int nRoot, const QByteArray& trailerExtra)
{
    std::map<int, qsizetype> offsets;
    QByteArray out = Objects(objects, offsets);
    // The map is ordered, so its last key is the highest number: objects 1, 2 and 4 to 7 give a
    // size of 8.
    const int nSize = offsets.empty() ? 1 : offsets.rbegin()->first + 1;
    const qsizetype nXref = out.size();
    out += "xref\n0 " + QByteArray::number(nSize) + "\n0000000000 65535 f \n";
    for (int i = 1; i < nSize; ++i)
    {
        const auto it = offsets.find(i);
        // Numbers missing from the list become free entries, and both forms are 20 bytes long.
        out += it == offsets.end() ? QByteArray("0000000000 65535 f \n")
                                   : QByteArray::number(it->second).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(nSize) + " /Root " + QByteArray::number(nRoot) +
           " 0 R " + trailerExtra + ">>\nstartxref\n" + QByteArray::number(nXref) + "\n%%EOF\n";
    return out;
}

QByteArray Plain(const QByteArray& text)
{
    return Build(OnePage(text));
}

// The page's content is three streams, of which the middle one cannot be decoded. The red
// rectangle and text of the first and the blue square of the last show whether a reader carries on
// past it.
QByteArray SeveralStreamsOneUndecodable()
{
    std::vector<Object> objects = OnePage("SEVERAL");
    objects[2].m_body = Page("[5 0 R 6 0 R 7 0 R]");
    QByteArray garbage;
    // A fixed formula keeps the bytes the same on each run: 17, 148, 23 and so on.
    for (int i = 0; i < 300; ++i)
        garbage += static_cast<char>((i * 131 + 17) & 0xff);
    objects.push_back({6, Stream(garbage, "/Filter /JBIG2Decode ")});
    objects.push_back({7, Stream(Deflate("0 0 1 rg 250 250 50 50 re f"), "/Filter /FlateDecode ")});
    return Build(objects);
}

// nDecoded is the size after decompression; the repeated operator packs into a far smaller file.
// With bSeveralStreams the bomb follows the ordinary content as a second stream, otherwise it
// replaces it.
QByteArray ContentBomb(qint64 nDecoded, const QByteArray& op, bool bSeveralStreams)
{
    const QByteArray data = Repeated(op, nDecoded);
    std::vector<Object> objects = OnePage("BOMB");
    const QByteArray bomb = Stream(Deflate(data), "/Filter /FlateDecode ");
    if (bSeveralStreams)
    {
        objects[2].m_body = Page("[5 0 R 6 0 R]");
        objects.push_back({6, bomb});
    }
    else
        objects[4].m_body = bomb;
    return Build(objects);
}

// The work is nForms times nFills: 1000 of each make a million fills, although each is written out
// only a thousand times.
QByteArray SlowPage(int nForms, int nFills)
{
    QByteArray form, content = Content("SLOW") + "\n";
    for (int i = 0; i < nFills; ++i)
        form += "0 0 1 1 re f ";
    for (int i = 0; i < nForms; ++i)
        content += "/Fm0 Do ";
    std::vector<Object> objects = OnePage("SLOW");
    objects[2].m_body =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 4 0 R "
        ">> /XObject << /Fm0 6 0 R >> >> /Contents 5 0 R >>";
    objects[4].m_body = Stream(Deflate(content), "/Filter /FlateDecode ");
    objects.push_back({6, Stream(Deflate(form),
                                 "/Type /XObject /Subtype /Form /BBox [0 0 400 400] /Filter /FlateDecode ")});
    return Build(objects);
}

// Cells of 0.01 points over a page of 595 by 842 points make 59500 by 84200, about five thousand
// million, from a few bytes. Object 4 is the content here and not a font.
QByteArray TinyStepPattern()
{
    return Build(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Pattern << /P1 5 "
             "0 R >> >> /Contents 4 0 R >>"},
         {4, Stream("/Pattern cs /P1 scn 0 0 595 842 re f")},
         {5, Stream("0 0 0.01 0.01 re f", "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.01 "
                                          "0.01] /XStep 0.01 /YStep 0.01 /Resources << >> ")}});
}

// Each form draws the next one twice and the last draws a letter, so form i is drawn 2^i times.
// Three forms give 4 letters, 30 give 536870912. nForms must be at least 1, as the page refers to
// object 6.
QByteArray ExponentialForms(int nForms)
{
    std::vector<Object> objects = OnePage("FORMS");
    objects[2].m_body =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 4 0 R "
        ">> /XObject << /X0 6 0 R >> >> /Contents 5 0 R >>";
    objects[4].m_body = Stream(Content("FORMS") + " /X0 Do");
    for (int i = 0; i < nForms; ++i)
    {
        const QByteArray next = QByteArray::number(i + 1);
        const bool bLast = i + 1 == nForms;
        const QByteArray content =
            bLast ? QByteArray("BT /F1 1 Tf 10 10 Td (x) Tj ET") : "/X" + next + " Do /X" + next + " Do";
        // Form i is object 6 + i, so the one it draws is 7 + i.
        const QByteArray resources =
            bLast ? QByteArray("/Font << /F1 4 0 R >>")
                  : "/XObject << /X" + next + " " + QByteArray::number(7 + i) + " 0 R >>";
        objects.push_back(
            {6 + i, Stream(content, "/Type /XObject /Subtype /Form /BBox [0 0 400 400] /Resources << " +
                                        resources + " >> ")});
    }
    return Build(objects);
}

// Each string moves the start by only 0.001 points, so a thousand of them lie within one point: a
// small stream that yields a great many overlapping characters.
QByteArray ManyTexts(int nShows)
{
    QByteArray content = "BT /F1 1 Tf 0 10 Td ";
    content.reserve(nShows * 16);
    for (int i = 0; i < nShows; ++i)
        content += "(ab) Tj 0.001 0 Td ";
    content += "ET";
    std::vector<Object> objects = OnePage("TEXTS");
    objects[4].m_body = Stream(Deflate(content), "/Filter /FlateDecode ");
    return Build(objects);
}

// The picture data is three bytes whatever dict declares, so a caller can promise far more than is
// there.
QByteArray InlineImage(const QByteArray& dict)
{
    std::vector<Object> objects = OnePage("INLINE");
    objects[4].m_body =
        Stream(Content("INLINE") + " q 100 0 0 100 150 150 cm BI " + dict + " ID \x01\x02\x03 EI Q");
    return Build(objects);
}

// The image dictionary says 100 by 100 while the JBIG2 page inside says w by h. A decoder that
// takes the inner size at 65536 by 65536 needs 512 MiB for one bit per pixel.
QByteArray Jbig2Bomb(quint32 w, quint32 h)
{
    // Most significant byte first, as JBIG2 stores its numbers: 19 becomes 00 00 00 13.
    auto big32 = [](quint32 n)
    {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((n >> (24 - 8 * i)) & 0xff);
        return b;
    };
    // Embedded segments: page information (number 0, type 48, page 1, 19 bytes), end of page (type 49).
    QByteArray jbig2 = big32(0) + QByteArray("\x30\x00\x01", 3) + big32(19) + big32(w) + big32(h) + big32(0) +
                       big32(0) + QByteArray(3, '\0');
    // The length 3 is given because the bytes contain a zero, at which a plain literal would end.
    // The page information above is 4 + 4 + 4 + 4 + 3 = 19 bytes, matching the length it declares.
    jbig2 += big32(1) + QByteArray("\x31\x00\x01", 3) + big32(0);
    std::vector<Object> objects = OnePage("JBIG2");
    objects[2].m_body =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 4 0 R "
        ">> /XObject << /Im0 6 0 R >> >> /Contents 5 0 R >>";
    objects[4].m_body = Stream(Content("JBIG2") + " q 100 0 0 100 150 150 cm /Im0 Do Q");
    objects.push_back({6, Stream(jbig2, "/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace "
                                        "/DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode ")});
    return Build(objects);
}

// An inline picture in a filter the recolouring does not read, so that grey output draws its page.
const QByteArray kUngreyablePicture =
    " q 100 0 0 100 20 20 cm BI /CS /RGB /W 1 Q /H 1 /BPC 8 /F /AHx ID ff0000> EI Q";

// With nBombSide 0 the page holds only its text, rectangle and inline picture.
QByteArray DrawnAsPictureInGrey(const QByteArray& text, quint32 nBombSide)
{
    std::vector<Object> objects = OnePage(text);
    QByteArray content = Content(text) + kUngreyablePicture;
    if (nBombSide > 0)
    {
        // The JBIG2 picture of Jbig2Bomb, as its page draws it.
        const QByteArray bomb = Jbig2Bomb(nBombSide, nBombSide);
        // Cuts the body of object 6 out of a finished file. The marker is 8 bytes long, hence the
        // + 8 and the - 8, and the body ends before the newline that Objects puts in front of
        // endobj.
        const qsizetype nStart = bomb.indexOf("6 0 obj\n");
        const qsizetype nEnd = bomb.indexOf("\nendobj\n", nStart);
        objects.push_back({6, bomb.mid(nStart + 8, nEnd - nStart - 8)});
        objects[2].m_body =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 4 0 R "
            ">> /XObject << /Im0 6 0 R >> >> /Contents 5 0 R >>";
        content += " q 100 0 0 100 150 150 cm /Im0 Do Q";
    }
    objects[4].m_body = Stream(content);
    return Build(objects);
}

// Page one is ordinary and page two holds the bomb, so a test can see whether trouble on the
// second affects the first. Both use the same media box and font.
QByteArray PlainThenBomb(const QByteArray& text, const QByteArray& bombText, quint32 nBombSide,
                         const QByteArray& media)
{
    std::vector<Object> objects = OnePage(text, media);
    objects[1].m_body = "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>";
    const QByteArray bomb = Jbig2Bomb(nBombSide, nBombSide);
    const qsizetype nStart = bomb.indexOf("6 0 obj\n");
    const qsizetype nEnd = bomb.indexOf("\nendobj\n", nStart);
    objects.push_back({6, bomb.mid(nStart + 8, nEnd - nStart - 8)});
    objects.push_back(
        {7, "<< /Type /Page /Parent 2 0 R /MediaBox " + media +
                " /Resources << /Font << /F1 4 0 R >> /XObject << /Im0 6 0 R >> >> /Contents 8 0 R >>"});
    objects.push_back(
        {8, Stream(Content(bombText) + kUngreyablePicture + " q 100 0 0 100 150 150 cm /Im0 Do Q")});
    return Build(objects);
}

// Node 6 lists its own parent, node 2, between two of its pages. A walk that does not remember its
// ancestors never ends; one that skips the loop finds ONE, TWO and THREE in that order.
QByteArray LoopedTree()
{
    return Build({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                  {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 >>"},
                  {3, Page("5 0 R")},
                  {4, kFont},
                  {5, Stream(Content("ONE"))},
                  {6, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 2 0 R 9 0 R] /Count 2 >>"},
                  {7, Page("8 0 R", 6)},
                  {8, Stream(Content("TWO"))},
                  {9, Page("10 0 R", 6)},
                  {10, Stream(Content("THREE"))}});
}

// Streams and strings use the Identity filter and only embedded files name a cipher, so the page
// reads without decryption. The /O and /U values and the attachment are filler bytes, not derived
// from a password.
QByteArray AttachmentOnlyEncryption()
{
    std::vector<Object> objects = OnePage("SEALED");
    objects[0].m_body =
        "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(invoice.xml) 7 0 R] "
        ">> >> >>";
    objects.push_back(
        {6, "<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /CFM /AESV2 /AuthEvent "
            "/EFOpen /Length 16 >> >> /StmF /Identity /StrF /Identity /EFF /StdCF /O <" +
                QByteArray(32, '\x11').toHex() + "> /U <" + QByteArray(32, '\x22').toHex() + "> /P -4 >>"});
    objects.push_back({7, "<< /Type /Filespec /F (invoice.xml) /EF << /F 8 0 R >> >>"});
    objects.push_back({8, Stream(QByteArray(64, '\x5a'), "/Type /EmbeddedFile ")});
    return Build(
        objects, 1,
        "/Encrypt 6 0 R /ID [<0123456789abcdef0123456789abcdef><0123456789abcdef0123456789abcdef>] ");
}

QByteArray HeaderDamaged()
{
    QByteArray bytes = Plain("HEADER");
    // Eight bytes replace eight, so the offsets in the table stay right and only the header is
    // wrong.
    bytes.replace(0, 8, "%PDX-1.7");
    return bytes;
}

QByteArray HeaderMissing()
{
    QByteArray bytes = Plain("NOHEADER");
    bytes.replace(0, 8, QByteArray(8, ' '));
    return bytes;
}

QByteArray TrailerOnlyPopplerFinds()
{
    std::map<int, qsizetype> offsets;
    QByteArray out = Objects(OnePage("REPAIRED"), offsets);
    // The trailer then stands on the same line as endobj, so a search for the word at the start of
    // a line passes it by. With no table and a startxref of 0, it has to be found by scanning.
    out.chop(1); // the last "endobj" line goes on
    out += " trailer << /Size 6 /Root 1 0 R >>\nstartxref\n0\n%%EOF\n";
    return out;
}

QByteArray ZeroSizePage()
{
    return Build(OnePage("ZERO", "[0 0 0 0]"));
}

// All pages share content object 5, so their number hardly changes the file's size, while
// nSlowBytes adds that much decoded drawing to each of them.
QByteArray ManyPages(int nPages, const QByteArray& text, bool bDamaged, bool bGreyedAsPictures,
                     qint64 nSlowBytes)
{
    std::vector<Object> objects = OnePage(text);
    QByteArray content = Content(text);
    if (bGreyedAsPictures)
        content += kUngreyablePicture;
    // Must happen while objects[4] is still object 5; the erase further down shifts what follows.
    // The newline keeps the last operator apart from the first fill.
    if (nSlowBytes > 0)
        objects[4].m_body =
            Stream(Deflate(content + '\n' + Repeated("0 0 1 1 re f ", nSlowBytes)), "/Filter /FlateDecode ");
    else if (bGreyedAsPictures)
        objects[4].m_body = Stream(content);
    QByteArray kids;
    for (int i = 0; i < nPages; ++i)
    {
        // Three pages become objects 6, 7 and 8.
        kids += QByteArray::number(6 + i) + " 0 R ";
        objects.push_back({6 + i, Page("5 0 R")});
    }
    objects[1].m_body = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(nPages) + " >>";
    // Object 3, the one page of OnePage, is in no tree.
    objects.erase(objects.begin() + 2);
    // Build marks the erased number 3 as free, so the table stays complete.
    QByteArray bytes = Build(objects);
    if (bDamaged)
        bytes.replace(0, 8, QByteArray(8, ' '));
    return bytes;
}

QByteArray NoPages()
{
    return Build({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}});
}

// There is no table, trailer or startxref, so a reader has to scan the whole length to rebuild
// them. Fillers are added until nBytes is reached, about 96 bytes each, so the result runs
// slightly over.
QByteArray LongRepair(qint64 nBytes)
{
    std::map<int, qsizetype> offsets;
    QByteArray out = Objects(OnePage("LONG"), offsets);
    for (int n = 6; out.size() < nBytes; ++n)
        out += QByteArray::number(n) + " 0 obj\n<< /Filler (" + QByteArray(64, 'x') + ") >>\nendobj\n";
    return out + "%%EOF\n";
}

// Replaces an existing file; a short write counts as failure.
bool Write(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace WildPdf
