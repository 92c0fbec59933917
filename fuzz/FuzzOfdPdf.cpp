// The OFD reader's own PDF writer on random page descriptions: the input's bytes choose a page of paths
// (every command, fills, pens, dashes, clips, opacity, matrices), axial, radial and triangle shadings,
// pictures and lines of text in named and embedded fonts. The document written must be one qpdf reads
// without a warning and poppler draws and reads without an error, and the text poppler extracts must be the
// lines' text, character for character.
#include "quillstone/ofd/OfdPdf.h"
#include "tests/quillstone/ofd/TestZip.h"

#include <poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
// Characters the lines are made of: Latin, digits, the invoices' CJK and full-width signs, and the Kangxi
// radicals that share glyphs with ideographs.
const QString& Alphabet()
{
    static const QString s_str = QStringLiteral("ABCXYZabcxyz0123456789.,-+电子发票普通开日期年月价税合计小写"
                                                "办公用品专章方买信息购（）：¥⼦⽤");
    return s_str;
}

// Hands out the input one byte at a time, and zeros once it runs out, so the generators below can
// finish an element on input of any length. The order in which they call it decides what each byte
// means: an added or moved read changes the page that a kept input gives.
class CBytes
{
public:
    explicit CBytes(const QByteArray& bytes) : m_bytes(bytes) {}
    // The cast keeps a byte at 0 to 255. As a signed char it could be negative, and the remainders
    // taken of it would be negative too.
    int Next() { return m_nAt < m_bytes.size() ? static_cast<uchar>(m_bytes[m_nAt++]) : 0; }
    bool Done() const { return m_nAt >= m_bytes.size(); }
    // A coordinate on the page, in quarter millimetres.
    QByteArray Coordinate(int nMax) { return QByteArray::number((Next() * 256 + Next()) % (nMax * 4) / 4.0); }
    // A colour's attributes, now and then with an alpha.
    QByteArray ColourAttributes()
    {
        QByteArray attributes = " Value=\"" + QByteArray::number(Next()) + ' ' + QByteArray::number(Next()) + ' ' +
                                QByteArray::number(Next()) + "\"";
        // A byte of 8 brings an Alpha whose value is the next byte. Past the end of the input both
        // read as 0, so such a colour is black with Alpha 0.
        if (Next() % 4 == 0)
            attributes += " Alpha=\"" + QByteArray::number(Next()) + "\"";
        return attributes;
    }
    QByteArray Colour() { return "<ofd:Color" + ColourAttributes() + "/>"; }

private:
    QByteArray m_bytes;
    qsizetype m_nAt = 0;
};

constexpr int kWidthMm = 120, kHeightMm = 260;

// Opens with an M so that each later command has a current point, then adds one to eight commands.
// A path may go on after a C.
QByteArray PathData(CBytes& in)
{
    QByteArray data = "M " + in.Coordinate(kWidthMm) + ' ' + in.Coordinate(kHeightMm);
    const int nCommands = 1 + in.Next() % 8;
    for (int i = 0; i < nCommands; ++i)
    {
        auto point = [&] { return ' ' + in.Coordinate(kWidthMm) + ' ' + in.Coordinate(kHeightMm); };
        switch (in.Next() % 7)
        {
        case 0:
            data += " M" + point();
            break;
        // Two of the seven remainders give a line, so lines come up about twice as often as any
        // other command.
        case 1:
        case 2:
            data += " L" + point();
            break;
        case 3:
            data += " Q" + point() + point();
            break;
        case 4:
            data += " B" + point() + point() + point();
            break;
        case 5:
            // Radii are 1 to 40 and so never zero. The angle comes from one byte and stays within
            // 0 to 255. The last two numbers are 0 or 1 flags.
            data += " A " + QByteArray::number(1 + in.Next() % 40) + ' ' + QByteArray::number(1 + in.Next() % 40) +
                    ' ' + QByteArray::number(in.Next() % 360) + ' ' + QByteArray::number(in.Next() % 2) + ' ' +
                    QByteArray::number(in.Next() % 2) + point();
            break;
        default:
            data += " C";
            break;
        }
    }
    return "<ofd:AbbreviatedData>" + data + "</ofd:AbbreviatedData>";
}

// The segments and the two points are read before the kind is chosen, so a mesh uses up their
// bytes as well, though it writes neither. Positions run from 0 to 1 in whatever order the bytes
// give, and may repeat.
QByteArray Shading(CBytes& in)
{
    QByteArray segments;
    const int nSegments = 1 + in.Next() % 4;
    for (int i = 0; i < nSegments; ++i)
        segments += "<ofd:Segment Position=\"" + QByteArray::number(in.Next() / 255.0) + "\">" + in.Colour() +
                    "</ofd:Segment>";
    const QByteArray points = "StartPoint=\"" + in.Coordinate(kWidthMm) + ' ' + in.Coordinate(kHeightMm) +
                              "\" EndPoint=\"" + in.Coordinate(kWidthMm) + ' ' + in.Coordinate(kHeightMm) + "\"";
    switch (in.Next() % 3)
    {
    case 0:
        return "<ofd:AxialShd " + points + '>' + segments + "</ofd:AxialShd>";
    case 1:
        // The end radius is at least 1, while the start radius may be 0 or larger than the end
        // one.
        return "<ofd:RadialShd " + points + " StartRadius=\"" + QByteArray::number(in.Next() % 20) +
               "\" EndRadius=\"" + QByteArray::number(1 + in.Next() % 80) + "\">" + segments + "</ofd:RadialShd>";
    default:
    {
        const bool bLattice = in.Next() % 2;
        const int nPoints = 3 + in.Next() % 7;
        QByteArray mesh;
        // The first three points carry flag 0 and take no byte for it, since they form the first
        // triangle. Later ones take a flag of 0 to 2.
        for (int i = 0; i < nPoints; ++i)
            mesh += "<ofd:Point X=\"" + in.Coordinate(kWidthMm) + "\" Y=\"" + in.Coordinate(kHeightMm) +
                    "\" EdgeFlag=\"" + QByteArray::number(i < 3 ? 0 : in.Next() % 3) + "\">" + in.Colour() +
                    "</ofd:Point>";
        // The number of points need not fill the rows: 7 points with 3 per row leave one over.
        return bLattice ? "<ofd:LaGouraudShd VerticesPerRow=\"" + QByteArray::number(2 + in.Next() % 3) + "\">" +
                              mesh + "</ofd:LaGouraudShd>"
                        : "<ofd:GouraudShd>" + mesh + "</ofd:GouraudShd>";
    }
    }
}

// The boundary is the whole page, so without a CTM the path's coordinates are page coordinates.
QByteArray PathObject(CBytes& in, int nId)
{
    QByteArray object = "<ofd:PathObject ID=\"" + QByteArray::number(nId) + "\" Boundary=\"0 0 " +
                        QByteArray::number(kWidthMm) + ' ' + QByteArray::number(kHeightMm) + "\"";
    // One byte holds eight switches. 41 is 32 + 8 + 1: filled, with round caps and round joins.
    // When 8 and 16 are both set, the round join wins.
    const int nFlags = in.Next();
    object += (nFlags & 1) ? " Fill=\"true\"" : "";
    object += (nFlags & 2) ? " Stroke=\"false\"" : "";
    object += (nFlags & 4) ? " Rule=\"Even-Odd\"" : "";
    object += (nFlags & 8) ? " Join=\"Round\"" : (nFlags & 16) ? " Join=\"Bevel\"" : "";
    object += (nFlags & 32) ? " Cap=\"Round\"" : "";
    // The dash is 1 to 8 long and never zero; the gap may be 0.
    if (nFlags & 64)
        object += " DashPattern=\"" + QByteArray::number(1 + in.Next() % 8) + ' ' +
                  QByteArray::number(in.Next() % 8) + "\"";
    if (nFlags & 128)
        object += " Alpha=\"" + QByteArray::number(in.Next()) + "\"";
    // The outer factors run from -2 to just under 2 and the inner ones from -1 to just under 1.
    // Bytes 192, 128, 128, 192 give 1 0 0 1, while 128 for all four gives a matrix that flattens
    // everything to a point.
    if (in.Next() % 4 == 0)
        object += " CTM=\"" + QByteArray::number((in.Next() - 128) / 64.0) + ' ' +
                  QByteArray::number((in.Next() - 128) / 128.0) + ' ' + QByteArray::number((in.Next() - 128) / 128.0) +
                  ' ' + QByteArray::number((in.Next() - 128) / 64.0) + ' ' + in.Coordinate(kWidthMm) + ' ' +
                  in.Coordinate(kHeightMm) + "\"";
    // Widths run from 0 to just under 4, zero included.
    object += " LineWidth=\"" + QByteArray::number(in.Next() / 64.0) + "\">";
    if (in.Next() % 4 == 0)
        object += "<ofd:Clips><ofd:Clip><ofd:Area><ofd:Path Boundary=\"0 0 " + QByteArray::number(kWidthMm) + ' ' +
                  QByteArray::number(kHeightMm) + "\">" + PathData(in) + "</ofd:Path></ofd:Area></ofd:Clip></ofd:Clips>";
    // The fill colour is written even when the path is not filled. About one in three holds a
    // shading besides its plain value.
    object += "<ofd:FillColor" + in.ColourAttributes() + '>';
    object += in.Next() % 3 == 0 ? Shading(in) : QByteArray();
    object += "</ofd:FillColor><ofd:StrokeColor" + in.ColourAttributes() + "/>";
    return object + PathData(in) + "</ofd:PathObject>";
}

// Most significant byte first, as JBIG2 stores its numbers: 8 becomes 00 00 00 08.
QByteArray U32(quint32 n)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((n >> shift) & 0xFF));
    return out;
}

// A JBIG2 file of one page, 8 by nRows, black in columns 2 to 5 (coded MMR), in the sequential or the
// random-access organisation, its segments' page association in one byte or four.
QByteArray Jbig2File(CBytes& in)
{
    const bool bSequential = in.Next() % 2;
    const bool bLongPage = in.Next() % 2;
    const quint32 nRows = 1 + in.Next() % 16;
    // Row 1: horizontal mode, white 2, black 4, V0; each row after: V0 three times.
    QByteArray bits = "00101110111";
    // The first row reads 001 (horizontal), 0111 (white 2), 011 (black 4), 1 (V0). In each further
    // row the three V0 codes keep the edges at columns 2 and 6 and at the row's end, which repeats
    // the row above.
    for (quint32 r = 1; r < nRows; ++r)
        bits += "111";
    // The end of the coded data, which decoders look for.
    bits += "000000000001000000000001";
    // Whole bytes are needed below: one row gives 11 + 24 = 35 bits, padded to 40, or 5 bytes.
    while (bits.size() % 8)
        bits += '0';
    QByteArray mmr;
    for (qsizetype i = 0; i < bits.size(); i += 8)
        mmr.append(static_cast<char>(bits.mid(i, 8).toInt(nullptr, 2)));
    const QByteArray pageInfo = U32(8) + U32(nRows) + U32(0) + U32(0) + QByteArray(3, '\0');
    // Size and place of the region, its combination flags, then the region flags with the MMR bit
    // set. With that bit set no template pixels come before the coded data.
    const QByteArray region = U32(8) + U32(nRows) + U32(0) + U32(0) + QByteArray(1, '\0') + QByteArray(1, '\x01') + mmr;
    // Page information, the generic region, end of page and end of file, in the order a decoder
    // must meet them.
    const std::pair<quint8, QByteArray> segments[] = {{48, pageInfo}, {38, region}, {49, {}}, {51, {}}};
    QByteArray file("\x97JB2\r\n\x1A\n", 8);
    file.append(static_cast<char>(bSequential ? 1 : 0));
    file += U32(1);
    QByteArray data;
    quint32 nNumber = 0;
    for (const auto& [nType, body] : segments)
    {
        // The end-of-file segment belongs to no page, hence 0.
        const quint8 nPage = nType == 51 ? 0 : 1;
        // Number, type, count of segments referred to (none), page and data length. Bit 0x40 of
        // the type byte announces a four-byte page number, so both must follow bLongPage together.
        file += U32(nNumber++) + QByteArray(1, static_cast<char>(nType | (bLongPage ? 0x40 : 0))) + QByteArray(1, '\0') +
                (bLongPage ? U32(nPage) : QByteArray(1, static_cast<char>(nPage))) + U32(static_cast<quint32>(body.size()));
        // In sequential order each body follows its own header. Otherwise all headers come first
        // and the bodies follow in the same order.
        if (bSequential)
            file += body;
        else
            data += body;
    }
    return file + data;
}

QByteArray Picture(CBytes& in, QByteArray& name)
{
    const int nKind = in.Next() % 4;
    if (nKind == 3)
    {
        name = "p.jb2";
        return Jbig2File(in);
    }
    const int nW = 1 + in.Next() % 12, nH = 1 + in.Next() % 12;
    QImage image(nW, nH, QImage::Format_ARGB32);
    // Only the PNG takes a fourth byte per pixel, for its alpha; the JPEG and the BMP are opaque.
    for (int y = 0; y < nH; ++y)
        for (int x = 0; x < nW; ++x)
            image.setPixel(x, y, qRgba(in.Next(), in.Next(), in.Next(), nKind == 0 ? in.Next() : 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    name = nKind == 1 ? "p.jpg" : nKind == 2 ? "p.bmp" : "p.png";
    QImageWriter(&buffer, nKind == 1 ? "jpg" : nKind == 2 ? "bmp" : "png").write(image);
    return bytes;
}

// The document, and the lines of text it draws, top to bottom.
QByteArray Document(const QByteArray& input, QString& strLines)
{
    CBytes in(input);
    QByteArray objects, media;
    std::vector<std::pair<QString, QByteArray>> files;
    int nLine = 0;
    // At most 30 objects, with IDs 10 to 39. Their pictures' media take 110 to 139, and the page,
    // layer and fonts use 1 to 6, so no two IDs meet.
    for (int nId = 10; nId < 40 && !in.Done(); ++nId)
    {
        switch (in.Next() % 4)
        {
        case 0:
        case 1:
            objects += PathObject(in, nId);
            break;
        case 2:
        {
            // The 24th line stands at 8 + 10 * 23 = 238, still on the 260 mm page. Further text
            // choices use up their one byte and draw nothing.
            if (nLine >= 24)
                break;
            const int nFont = 3 + in.Next() % 4;
            const double dSize = 3 + in.Next() % 4;
            QString strText;
            const int nChars = 1 + in.Next() % 12;
            // The text goes into the XML unescaped, which holds only while the alphabet has no '<'
            // or '&'. It must have no blank either, as blanks are dropped from the text read back.
            for (int i = 0; i < nChars; ++i)
                strText += Alphabet().at(in.Next() % Alphabet().size());
            strLines += strText;
            QByteArray deltas;
            // Steps of at least the size, so that no character is drawn over another, and the line on the
            // page.
            if (in.Next() % 2)
            {
                // For 12 characters of size 6, 110 / 12 - 6 leaves about 3.17 of room. Steps then
                // run from 6 to 9.17, and the last character starts at about 105 of 120 mm.
                const double dRoom = std::max(0.0, (kWidthMm - 10.0) / nChars - dSize);
                deltas = " DeltaX=\"g " + QByteArray::number(nChars - 1) + ' ' +
                         QByteArray::number(dSize + dRoom * (in.Next() % 101) / 100.0) + "\"";
            }
            objects += "<ofd:TextObject ID=\"" + QByteArray::number(nId) + "\" Boundary=\"0 0 " +
                       QByteArray::number(kWidthMm) + ' ' + QByteArray::number(kHeightMm) + "\" Font=\"" +
                       QByteArray::number(nFont) + "\" Size=\"" + QByteArray::number(dSize) + "\"" +
                       (in.Next() % 3 == 0 ? " Stroke=\"true\"" : "") + "><ofd:FillColor Value=\"" +
                       QByteArray::number(in.Next() % 128) + " 0 0\"/><ofd:TextCode X=\"4\" Y=\"" +
                       QByteArray::number(8 + 10 * nLine) + "\"" + deltas + '>' + strText.toUtf8() +
                       "</ofd:TextCode></ofd:TextObject>";
            ++nLine;
            break;
        }
        default:
        {
            QByteArray name;
            const QByteArray bytes = Picture(in, name);
            // The object's ID in front keeps the names apart, as Picture returns the same few each
            // time.
            name = QByteArray::number(nId) + name;
            files.emplace_back(QStringLiteral("Doc_0/Res/") + QString::fromLatin1(name), bytes);
            media += "<ofd:MultiMedia ID=\"" + QByteArray::number(100 + nId) + "\" Type=\"Image\"><ofd:MediaFile>" +
                     name + "</ofd:MediaFile></ofd:MultiMedia>";
            // The size is independent of the picture's pixels, and the picture may run off the
            // page: at 100 with a width of 60 it ends at 160. The CTM repeats the size to stretch
            // the unit square over the boundary.
            const QByteArray w = QByteArray::number(1 + in.Next() % 60), h = QByteArray::number(1 + in.Next() % 60);
            objects += "<ofd:ImageObject ID=\"" + QByteArray::number(nId) + "\" ResourceID=\"" +
                       QByteArray::number(100 + nId) + "\" Boundary=\"" + in.Coordinate(kWidthMm) + ' ' +
                       in.Coordinate(kHeightMm) + ' ' + w + ' ' + h + "\" CTM=\"" + w + " 0 0 " + h + " 0 0\"/>";
            break;
        }
        }
    }
    static const QByteArray s_font = []
    {
        QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    CTestZip zip;
    const QByteArray ns = " xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    zip.Add(QStringLiteral("OFD.xml"),
            "<ofd:OFD" + ns + "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>");
    zip.Add(QStringLiteral("Doc_0/Document.xml"),
            "<ofd:Document" + ns + "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 " +
                QByteArray::number(kWidthMm) + ' ' + QByteArray::number(kHeightMm) +
                "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes></ofd:CommonData>"
                "<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Page.xml\"/></ofd:Pages></ofd:Document>");
    // IDs 3 to 6 are the ones the text lines choose from. Only 6 has a font file, found under Res
    // like the pictures, so BaseLoc and the names added to the zip must agree.
    zip.Add(QStringLiteral("Doc_0/PublicRes.xml"),
            "<ofd:Res" + ns + " BaseLoc=\"Res\"><ofd:Fonts><ofd:Font ID=\"3\" FontName=\"宋体\"/>"
                              "<ofd:Font ID=\"4\" FontName=\"黑体\"/><ofd:Font ID=\"5\" FontName=\"楷体\"/>"
                              "<ofd:Font ID=\"6\" FontName=\"Mono\"><ofd:FontFile>mono.ttf</ofd:FontFile></ofd:Font>"
                              "</ofd:Fonts><ofd:MultiMedias>" +
                media + "</ofd:MultiMedias></ofd:Res>");
    zip.Add(QStringLiteral("Doc_0/Res/mono.ttf"), s_font);
    zip.Add(QStringLiteral("Doc_0/Page.xml"),
            "<ofd:Page" + ns + "><ofd:Content><ofd:Layer ID=\"2\">" + objects + "</ofd:Layer></ofd:Content></ofd:Page>");
    for (const auto& [strName, bytes] : files)
        zip.Add(strName, bytes);
    return zip.Bytes();
}

// Saves the PDF in the working directory, over that of an earlier failure, then aborts so that the
// fuzzer keeps the input.
[[noreturn]] void Fail(const char* pszWhat, const QString& strDetail, const QByteArray& pdf)
{
    std::fprintf(stderr, "%s: %s\n", pszWhat, qPrintable(strDetail));
    QFile file(QStringLiteral("fuzz_ofd_pdf-failed.pdf"));
    if (file.open(QIODevice::WriteOnly))
    {
        file.write(pdf);
        // abort() runs no destructors, so data still buffered would be lost without this.
        file.close();
    }
    std::abort();
}

// Parsing a page's contents needs a receiver. The objects are dropped, since only the errors met
// on the way matter.
class CIgnoreContents : public QPDFObjectHandle::ParserCallbacks
{
public:
    void handleObject(QPDFObjectHandle) override {}
    void handleEOF() override {}
};

// Returns the first warning or the exception's text, and an empty string when there is neither.
// qpdf reads objects as they are asked for, so the warnings are looked at only after every page
// and stream has been read.
QString QpdfProblem(const QByteArray& bytes)
{
    try
    {
        QPDF pdf;
        // This only stops the printing; the warnings are still collected for the check below.
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("ofd", bytes.constData(), static_cast<std::size_t>(bytes.size()));
        CIgnoreContents ignore;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
            page.parseContents(&ignore);
        for (QPDFObjectHandle& object : pdf.getAllObjects())
        {
            if (!object.isStream())
                continue;
            // Pictures carried as they are (JPEG, JBIG2) are left coded: generalized filters only.
            QPDFObjectHandle filter = object.getDict().getKey("/Filter");
            if (filter.isName() && (filter.getName() == "/DCTDecode" || filter.getName() == "/JBIG2Decode"))
                object.getRawStreamData();
            else
                object.getStreamData(qpdf_dl_generalized);
        }
        if (pdf.anyWarnings())
            return QString::fromStdString(pdf.getWarnings().front().what());
    }
    catch (const std::exception& e)
    {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Filled by the callback, which keeps the first message only, and shared by all runs in the
// process.
QString s_strPopplerError;

void PopplerError(const QString& strMessage, const QVariant&)
{
    if (s_strPopplerError.isEmpty())
        s_strPopplerError = strMessage;
}

// poppler puts line breaks between lines and may put blanks at wide steps. The expected text has
// neither.
QString WithoutSpaces(const QString& str)
{
    QString out;
    for (QChar ch : str)
        if (!ch.isSpace())
            out += ch;
    return out;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    // Must be set before the application object is made, which picks its platform then. Offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication s_app(*pArgc, *pArgv);
    Poppler::setDebugErrorFunction(PopplerError, QVariant());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QByteArray input(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    QString strLines;
    const QByteArray ofd = Document(input, strLines);
    const OfdConversion conversion = ConvertOfdToPdf(ofd);
    // Document() builds a well-formed package from any bytes, so an error here is a failure and
    // not a rejected input. There is no PDF to save yet.
    if (conversion.m_eError != EOfdError::None)
        Fail("the document written for the input does not open", QString::number(int(conversion.m_eError)),
             QByteArray());
    const QByteArray& pdf = conversion.m_pdf;
    // Checked first, from the same reading: the same PDF.
    const OfdConversion checked = CheckAndConvertOfdToPdf(ofd, QDeadlineTimer(QDeadlineTimer::Forever));
    // Compared byte for byte, so the writer must give the same output each time: a time stamp or
    // random identifier in it would fail here.
    if (checked.m_eError != EOfdError::None || checked.m_pdf != pdf)
        Fail("the document checked and written in one reading is written otherwise",
             QString::number(int(checked.m_eError)), checked.m_pdf);
    if (const QString strProblem = QpdfProblem(pdf); !strProblem.isEmpty())
        Fail("qpdf finds fault with the written document", strProblem, pdf);
    // Cleared before loading, so that a message from an earlier input is not blamed on this one
    // and those from loading count.
    s_strPopplerError.clear();
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || document->numPages() != 1)
        Fail("poppler does not read the written document", QString(), pdf);
    std::unique_ptr<Poppler::Page> page = document->page(0);
    // At 12 dots per inch the page is only about 57 by 123 pixels, yet everything on it is still
    // drawn.
    if (!page || page->renderToImage(12, 12).isNull())
        Fail("poppler does not draw the written page", QString(), pdf);
    // An empty rectangle asks for the whole page's text. It is read before the error check so that
    // errors from extraction are caught too.
    const QString strRead = WithoutSpaces(page->text(QRectF()));
    if (!s_strPopplerError.isEmpty())
        Fail("poppler reports an error", s_strPopplerError, pdf);
    // Relies on poppler giving the lines from top to bottom, the order in which Document() placed
    // and collected them.
    if (strRead != strLines)
        Fail("the text read is not the text drawn", strRead + QStringLiteral(" / ") + strLines, pdf);
    return 0;
}
