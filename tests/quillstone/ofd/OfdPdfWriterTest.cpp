#include "quillstone/ofd/OfdPdfWriter.h"
#include "quillstone/ofd/OfdPdf.h"
#include "quillstone/ofd/OfdReader.h"
#include "quillstone/ofd/TrueTypeSubset.h"
#include "tests/quillstone/ofd/OfdTwins.h"
#include "tests/quillstone/ofd/TestZip.h"
#include "tests/support/Patience.h"
#include "tests/support/ThreeRenderers.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
// After <cstdio>, whose FILE it uses.
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <thread>

using ThreeRenderers::ERenderer;

namespace
{
constexpr int kDpi = 100;

// A one-page document of 100 by 50 mm: fonts 3 宋体, 4 黑体, 5 楷体 and 6 DejaVu Sans Mono embedded (or the
// font file given); resources under Doc_0/Res.
QByteArray Document(const QByteArray& objects, const QByteArray& media = QByteArray(),
                    const std::vector<std::pair<QString, QByteArray>>& files = {},
                    const QByteArray& monoFont = QByteArray())
{
    CTestZip zip;
    zip.Add(QStringLiteral("OFD.xml"),
            "<ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:DocBody>"
            "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>");
    zip.Add(
        QStringLiteral("Doc_0/Document.xml"),
        "<ofd:Document xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CommonData><ofd:PageArea>"
        "<ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml"
        "</ofd:PublicRes></ofd:CommonData><ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Page.xml\"/></ofd:Pages>"
        "</ofd:Document>");
    zip.Add(QStringLiteral("Doc_0/PublicRes.xml"),
            "<ofd:Res xmlns:ofd=\"http://www.ofdspec.org/2016\" BaseLoc=\"Res\"><ofd:Fonts>"
            "<ofd:Font ID=\"3\" FontName=\"宋体\"/><ofd:Font ID=\"4\" FontName=\"黑体\"/>"
            "<ofd:Font ID=\"5\" FontName=\"楷体\"/><ofd:Font ID=\"6\" FontName=\"Mono\">"
            "<ofd:FontFile>mono.ttf</ofd:FontFile></ofd:Font></ofd:Fonts>" +
                media + "</ofd:Res>");
    QFile font(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    EXPECT_TRUE(font.open(QIODevice::ReadOnly));
    zip.Add(QStringLiteral("Doc_0/Res/mono.ttf"), monoFont.isEmpty() ? font.readAll() : monoFont);
    zip.Add(QStringLiteral("Doc_0/Page.xml"),
            "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Content><ofd:Layer ID=\"2\">" +
                objects + "</ofd:Layer></ofd:Content></ofd:Page>");
    for (const auto& [strName, bytes] : files)
        zip.Add(strName, bytes);
    return zip.Bytes();
}

QByteArray TextObject(int nId, int nFont, double dSize, double dX, double dY, const QString& strText,
                      const QByteArray& inner = QByteArray())
{
    return "<ofd:TextObject ID=\"" + QByteArray::number(nId) + "\" Boundary=\"0 0 100 50\" Font=\"" +
           QByteArray::number(nFont) + "\" Size=\"" + QByteArray::number(dSize) + "\">" + inner +
           "<ofd:TextCode X=\"" + QByteArray::number(dX) + "\" Y=\"" + QByteArray::number(dY) + "\">" +
           strText.toUtf8() + "</ofd:TextCode></ofd:TextObject>";
}

struct Written
{
    QTemporaryDir m_dir;
    QString m_strPdf;
    OfdConversion m_conversion;
};

void Write(Written& written, const QByteArray& ofd)
{
    written.m_conversion = ConvertOfdToPdf(ofd);
    ASSERT_EQ(written.m_conversion.m_eError, EOfdError::None);
    written.m_strPdf = written.m_dir.filePath(QStringLiteral("out.pdf"));
    QFile file(written.m_strPdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(written.m_conversion.m_pdf);
}

QString RunProgram(const QString& strProgram, const QStringList& args, int* pExit = nullptr)
{
    QProcess process;
    process.start(strProgram, args);
    process.waitForFinished(QvTestPatience::kMs);
    if (pExit)
        *pExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// qpdf finds the file sound.
void ExpectSound(const QString& strPdf)
{
    int nExit = -1;
    const QString strOut = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), strPdf}, &nExit);
    EXPECT_EQ(nExit, 0) << strOut.toStdString();
}

// The lines a program reads from the file's text (pdftotext, or MuPDF's mutool), trimmed, blank ones left
// out.
QStringList TextLines(const QString& strPdf, bool bMuPdf)
{
    QProcess process;
    if (bMuPdf)
        process.start(QStringLiteral("mutool"),
                      {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                       QStringLiteral("txt"), QStringLiteral("-o"), QStringLiteral("-"), strPdf});
    else
        process.start(QStringLiteral("pdftotext"),
                      {QStringLiteral("-enc"), QStringLiteral("UTF-8"), strPdf, QStringLiteral("-")});
    process.waitForFinished(QvTestPatience::kMs);
    const QString strText = QString::fromUtf8(process.readAllStandardOutput());
    QStringList lines;
    for (const QString& line : strText.split(u'\n'))
    {
        const QString strLine = line.trimmed();
        if (!strLine.isEmpty() && strLine != QLatin1String("\f"))
            lines << strLine;
    }
    return lines;
}

QImage Rendered(const QString& strPdf)
{
    const std::vector<QImage> pages = ThreeRenderers::Render(ERenderer::Poppler, strPdf, kDpi);
    return pages.size() == 1 ? pages[0] : QImage();
}

// The page as the reader paints it, at the size of the written file's page drawn by poppler.
QImage Painted(const QByteArray& ofd, QSize size)
{
    COfdReader reader;
    EXPECT_EQ(reader.Open(ofd), EOfdError::None);
    QImage painted(size, QImage::Format_RGB32);
    painted.fill(Qt::white);
    QPainter painter(&painted);
    painter.scale(kDpi / 25.4, kDpi / 25.4);
    reader.DrawPage(0, painter);
    return painted;
}

QColor At(const QImage& page, double dXmm, double dYmm)
{
    return page.pixelColor(static_cast<int>(dXmm * kDpi / 25.4), static_cast<int>(dYmm * kDpi / 25.4));
}

QByteArray U32(quint32 n)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((n >> shift) & 0xFF));
    return out;
}

// A JBIG2 file of one 8 by 4 page, black in columns 2 to 5, coded MMR, in the sequential or the
// random-access organisation.
QByteArray Jbig2File(bool bSequential)
{
    const QByteArray pageInfo = U32(8) + U32(4) + U32(0) + U32(0) + QByteArray(1, '\0') + QByteArray(2, '\0');
    // Row 1: horizontal mode, white 2, black 4, then V0; rows 2 to 4: V0 three times.
    const QByteArray region = U32(8) + U32(4) + U32(0) + U32(0) + QByteArray(1, '\0') +
                              QByteArray(1, '\x01') + QByteArray("\x2E\xFF\xF0");
    struct Segment
    {
        quint8 m_nType;
        QByteArray m_data;
    };
    const std::vector<Segment> segments = {
        {48, pageInfo}, {38, region}, {49, QByteArray()}, {51, QByteArray()}};
    QByteArray file("\x97JB2\r\n\x1A\n", 8);
    file.append(static_cast<char>(bSequential ? 1 : 0));
    file += U32(1);
    QByteArray data;
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        const Segment& s = segments[i];
        const QByteArray header = U32(static_cast<quint32>(i)) + QByteArray(1, static_cast<char>(s.m_nType)) +
                                  QByteArray(1, '\0') + QByteArray(1, s.m_nType == 51 ? '\0' : '\x01') +
                                  U32(static_cast<quint32>(s.m_data.size()));
        file += header;
        if (bSequential)
            file += s.m_data;
        else
            data += s.m_data;
    }
    return file + data;
}

QByteArray ImageBytes(const QImage& image, const char* pszFormat)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, pszFormat);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

QByteArray ImageObject(int nId, int nResource, const QRectF& rc)
{
    auto n = [](double d) { return QByteArray::number(d); };
    return "<ofd:ImageObject ID=\"" + n(nId) + "\" ResourceID=\"" + n(nResource) + "\" Boundary=\"" +
           n(rc.x()) + ' ' + n(rc.y()) + ' ' + n(rc.width()) + ' ' + n(rc.height()) + "\" CTM=\"" +
           n(rc.width()) + " 0 0 " + n(rc.height()) + " 0 0\"/>";
}

QByteArray Media(int nId, const QByteArray& file)
{
    return "<ofd:MultiMedia ID=\"" + QByteArray::number(nId) + "\" Type=\"Image\"><ofd:MediaFile>" + file +
           "</ofd:MediaFile></ofd:MultiMedia>";
}
} // namespace

// The text layer gives the OFD's own characters in every kind of font, also those Qt's writer gave as the
// Kangxi radicals sharing their glyphs (电⼦ for 电子), and a radical written as such stays one; the same
// document gives the same bytes.
TEST(OfdPdfTextTest, TextLayerIsTheOfdsOwnCharacters)
{
    const std::vector<std::pair<int, QString>> lines = {
        {3, QStringLiteral("电子发票（普通发票）")},
        {4, QStringLiteral("开票日期：2026年11月30日")},
        {5, QStringLiteral("价税合计（小写）¥办公用品")},
        {3, QStringLiteral("方⼦⽤子用")},
        {6, QStringLiteral("Office")},
    };
    QByteArray objects;
    for (std::size_t i = 0; i < lines.size(); ++i)
        objects += TextObject(10 + int(i), lines[i].first, 4, 5, 8 + 9 * double(i), lines[i].second);
    const QByteArray ofd = Document(objects);
    Written written;
    Write(written, ofd);
    EXPECT_TRUE(written.m_conversion.m_notes.empty());
    EXPECT_EQ(ConvertOfdToPdf(ofd).m_pdf, written.m_conversion.m_pdf);
    ExpectSound(written.m_strPdf);
    const QStringList read =
        RunProgram(QStringLiteral("pdftotext"),
                   {QStringLiteral("-enc"), QStringLiteral("UTF-8"), written.m_strPdf, QStringLiteral("-")})
            .split(u'\n', Qt::SkipEmptyParts);
    QStringList trimmed;
    for (const QString& line : read)
        if (!line.trimmed().isEmpty() && line.trimmed() != QLatin1String("\f"))
            trimmed << line.trimmed();
    QStringList expected;
    for (const auto& line : lines)
        expected << line.second;
    EXPECT_EQ(trimmed, expected);
    // More glyphs of one face than one Type 3 font holds: each read back as written.
    QByteArray many;
    QStringList manyLines;
    for (int nLine = 0; nLine < 10; ++nLine)
    {
        QString strLine;
        for (int c = 0; c < 30; ++c)
            strLine += QChar(0x4E00 + nLine * 30 + c);
        manyLines << strLine;
        many += TextObject(40 + nLine, 3, 3, 2, 4 + 4.5 * nLine, strLine);
    }
    Written manyWritten;
    Write(manyWritten, Document(many));
    ExpectSound(manyWritten.m_strPdf);
    QStringList manyRead;
    for (const QString& line :
         RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                  manyWritten.m_strPdf, QStringLiteral("-")})
             .split(u'\n', Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty() && line.trimmed() != QLatin1String("\f"))
            manyRead << line.trimmed();
    EXPECT_EQ(manyRead, manyLines);
    // The named fonts are the installed CJK faces, the embedded one is embedded as it is.
    const QString strFonts = RunProgram(QStringLiteral("pdffonts"), {written.m_strPdf});
    EXPECT_TRUE(strFonts.contains(QLatin1String("NotoSerifCJK"))) << strFonts.toStdString();
    EXPECT_TRUE(strFonts.contains(QLatin1String("NotoSansCJK"))) << strFonts.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("DejaVuSansMono\\s+CID TrueType\\s+Identity-H\\s+yes"))
                    .match(strFonts)
                    .hasMatch())
        << strFonts.toStdString();
}

// Glyph index mapping: the characters a mapping covers are drawn with the glyphs it gives, one or several
// characters to a glyph, and the text layer still reads the characters.
TEST(OfdPdfTextTest, GlyphMappingDrawsTheGivenGlyphs)
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QRawFont raw(file.readAll(), 100);
    const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("OW"));
    ASSERT_EQ(glyphs.size(), 2);
    const QByteArray mapping =
        "<ofd:CGTransform CodePosition=\"0\" CodeCount=\"1\" GlyphCount=\"1\"><ofd:Glyphs>" +
        QByteArray::number(glyphs[0]) +
        "</ofd:Glyphs></ofd:CGTransform><ofd:CGTransform CodePosition=\"1\" CodeCount=\"2\" "
        "GlyphCount=\"1\"><ofd:Glyphs>" +
        QByteArray::number(glyphs[1]) + "</ofd:Glyphs></ofd:CGTransform>";
    Written mapped, reference, unmapped;
    Write(mapped, Document(TextObject(5, 6, 20, 10, 30, QStringLiteral("XAB"), mapping)));
    Write(reference, Document(TextObject(5, 6, 20, 10, 30, QStringLiteral("OW"))));
    Write(unmapped, Document(TextObject(5, 6, 20, 10, 30, QStringLiteral("XAB"))));
    const QImage ours = Rendered(mapped.m_strPdf), theirs = Rendered(reference.m_strPdf);
    ASSERT_FALSE(ours.isNull());
    EXPECT_LT(ThreeRenderers::GreyDifference(ours, theirs, 1), 0.001);
    EXPECT_GT(ThreeRenderers::GreyDifference(ours, Rendered(unmapped.m_strPdf), 1), 0.005);
    EXPECT_EQ(RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                       mapped.m_strPdf, QStringLiteral("-")})
                  .trimmed(),
              QStringLiteral("XAB"));
}

// Issuers' OFD files draw text in an embedded font cut to its glyphs, without a character map, each text run
// through a glyph index mapping of as many glyphs as characters. Every glyph of every run reads as that run's
// own character, in poppler and in MuPDF: also where runs begin with the same glyph, and where one glyph
// stands for another character in another run; the glyphs given are drawn.
TEST(OfdPdfTextTest, MappedRunsReadAsTheirOwnCharacters)
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    const QRawFont raw(whole, 100);
    // What each run says, and what it draws: the last two draw the same glyphs for two texts.
    const std::vector<std::pair<QString, QString>> runs = {
        {QStringLiteral("No. 2644"), QStringLiteral("No. 2644")},
        {QStringLiteral("Net 113.00"), QStringLiteral("Net 113.00")},
        {QStringLiteral("NTD 9.81"), QStringLiteral("NTD 9.81")},
        {QStringLiteral("Nr 0071"), QStringLiteral("Nr 0071")},
        {QStringLiteral("XAB"), QStringLiteral("OAB")},
        {QStringLiteral("OAB"), QStringLiteral("OAB")},
    };
    std::vector<std::uint32_t> used;
    QByteArray mapped, plain;
    QStringList expected;
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        const QList<quint32> glyphs = raw.glyphIndexesForString(runs[i].second);
        ASSERT_EQ(glyphs.size(), runs[i].first.size());
        QByteArray list;
        for (quint32 g : glyphs)
        {
            list += (list.isEmpty() ? "" : " ") + QByteArray::number(g);
            used.push_back(g);
        }
        const QByteArray mapping = "<ofd:CGTransform CodePosition=\"0\" CodeCount=\"" +
                                   QByteArray::number(runs[i].first.size()) + "\" GlyphCount=\"" +
                                   QByteArray::number(glyphs.size()) + "\"><ofd:Glyphs>" + list +
                                   "</ofd:Glyphs></ofd:CGTransform>";
        const double dY = 7 + 7 * double(i);
        mapped += TextObject(10 + int(i), 6, 4, 5, dY, runs[i].first, mapping);
        plain += TextObject(10 + int(i), 6, 4, 5, dY, runs[i].second);
        expected << runs[i].first;
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    const QByteArray cut = SubsetTrueTypeFont(whole, used);
    ASSERT_FALSE(cut.isEmpty());
    Written written, reference;
    Write(written, Document(mapped, QByteArray(), {}, cut));
    Write(reference, Document(plain));
    ExpectSound(written.m_strPdf);
    EXPECT_EQ(TextLines(written.m_strPdf, false), expected);
    if (ThreeRenderers::Installed(ERenderer::MuPdf))
    {
        EXPECT_EQ(TextLines(written.m_strPdf, true), expected);
    }
    const QImage ours = Rendered(written.m_strPdf), theirs = Rendered(reference.m_strPdf);
    ASSERT_FALSE(ours.isNull());
    EXPECT_LT(ThreeRenderers::GreyDifference(ours, theirs, 1), 0.001);
    EXPECT_LT(ThreeRenderers::MeanGrey(ours), 0.99);
}

// Texts are written as runs of glyphs, each placed from the one before: under every matrix (turned, slanted,
// mirrored, glyphs turned in vertical text, steps given, none, or all nought), in an embedded and in a named
// font, the glyphs land where the painter draws them, and the run reads back as its characters.
TEST(OfdPdfTextTest, GlyphRunsLandWhereThePainterDrawsThem)
{
    struct Case
    {
        const char* m_pszName;
        QByteArray m_attributes; // of the text object
        QByteArray m_code;       // of its text code
    };
    const Case cases[] = {
        {"upright", "", " X=\"5\" Y=\"20\""},
        {"all in one place", "", " X=\"5\" Y=\"20\" DeltaX=\"g 9 0\""},
        {"turned", " CTM=\"0.866 0.5 -0.5 0.866 30 0\"", " X=\"5\" Y=\"10\""},
        {"slanted and steps given", " CTM=\"1 0 0.4 1 0 0\"", " X=\"5\" Y=\"30\" DeltaX=\"g 9 3.1\""},
        {"mirrored", " CTM=\"-1 0 0 1 95 0\"", " X=\"5\" Y=\"25\""},
        {"vertical, glyphs turned", " CharDirection=\"90\" ReadDirection=\"90\"",
         " X=\"40\" Y=\"3\" DeltaY=\"g 9 4.5\""},
    };
    const QString strText = QStringLiteral("ABCDWXYZ90");
    for (const Case& c : cases)
    {
        for (const int nFont : {6, 3})
        {
            SCOPED_TRACE(std::string(c.m_pszName) + (nFont == 6 ? ", embedded" : ", named"));
            const QByteArray text = "<ofd:TextObject ID=\"10\" Boundary=\"0 0 100 50\" Font=\"" +
                                    QByteArray::number(nFont) + "\" Size=\"4.2\"" + c.m_attributes +
                                    "><ofd:TextCode" + c.m_code + ">" + strText.toUtf8() +
                                    "</ofd:TextCode></ofd:TextObject>";
            const QByteArray ofd = Document(text);
            Written written;
            Write(written, ofd);
            ExpectSound(written.m_strPdf);
            const QImage pdf = Rendered(written.m_strPdf).convertToFormat(QImage::Format_RGB32);
            ASSERT_FALSE(pdf.isNull());
            const QImage painted = Painted(ofd, pdf.size());
            // The ink of each: how much, its centre and its bounds, in millimetres.
            struct Ink
            {
                int m_nCount = 0;
                QPointF m_centre;
                QRectF m_bounds;
            };
            auto inkOf = [](const QImage& image)
            {
                Ink ink;
                double dX = 0, dY = 0;
                int nLeft = image.width(), nTop = image.height(), nRight = -1, nBottom = -1;
                for (int y = 0; y < image.height(); ++y)
                {
                    const auto* pLine = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                    for (int x = 0; x < image.width(); ++x)
                    {
                        if (qGray(pLine[x]) >= 128)
                            continue;
                        ++ink.m_nCount;
                        dX += x;
                        dY += y;
                        nLeft = std::min(nLeft, x);
                        nRight = std::max(nRight, x);
                        nTop = std::min(nTop, y);
                        nBottom = std::max(nBottom, y);
                    }
                }
                const double dMm = 25.4 / kDpi;
                if (ink.m_nCount > 0)
                {
                    ink.m_centre = QPointF(dX / ink.m_nCount * dMm, dY / ink.m_nCount * dMm);
                    ink.m_bounds =
                        QRectF(QPointF(nLeft * dMm, nTop * dMm), QPointF(nRight * dMm, nBottom * dMm));
                }
                return ink;
            };
            const Ink ours = inkOf(pdf), theirs = inkOf(painted);
            ASSERT_GT(theirs.m_nCount, 50);
            EXPECT_NEAR(ours.m_nCount, theirs.m_nCount, theirs.m_nCount * 0.25);
            EXPECT_LT(QLineF(ours.m_centre, theirs.m_centre).length(), 0.8);
            EXPECT_NEAR(ours.m_bounds.left(), theirs.m_bounds.left(), 0.6);
            EXPECT_NEAR(ours.m_bounds.right(), theirs.m_bounds.right(), 0.6);
            EXPECT_NEAR(ours.m_bounds.top(), theirs.m_bounds.top(), 0.6);
            EXPECT_NEAR(ours.m_bounds.bottom(), theirs.m_bounds.bottom(), 0.6);
            // Read back as its characters (a mirrored line reads from its other end).
            QString strRead =
                RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                         written.m_strPdf, QStringLiteral("-")});
            strRead.remove(QRegularExpression(QStringLiteral("\\s")));
            QString strSorted = strText;
            std::sort(strRead.begin(), strRead.end());
            std::sort(strSorted.begin(), strSorted.end());
            EXPECT_EQ(strRead, strSorted);
        }
    }
}

namespace
{
// Each glyph's origin as pdftotext -bbox gives it, in millimetres from the page's top left (its box's left
// and bottom), by its character: each glyph of the fixtures stands far enough from the others to be a word.
std::map<QString, QPointF> GlyphOrigins(const QString& strPdf)
{
    const QString strHtml =
        RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"),
                                                 QStringLiteral("UTF-8"), strPdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([-0-9.]+)\" yMin=\"[-0-9.]+\" xMax=\"[-0-9.]+\" yMax=\"([-0-9.]+)\">([^<]*)</word>"));
    std::map<QString, QPointF> origins;
    for (auto it = word.globalMatch(strHtml); it.hasNext();)
    {
        const QRegularExpressionMatch m = it.next();
        origins[m.captured(3)] = QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()) * 25.4 / 72;
    }
    return origins;
}
} // namespace

// A text code's glyphs are placed by its steps along X and Y: a list shorter than the text goes on with its
// last step ("g n d" runs counted as n steps of d), an axis without steps advances by the font's advance
// only along the reading direction, and only the reading direction makes text vertical, not a list of steps
// along Y given beside those along X.
TEST(OfdPdfTextTest, GlyphsStandWhereTheirStepsPutThem)
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QRawFont raw(file.readAll(), 100);
    constexpr double kSize = 3;
    const double dAdvance =
        raw.advancesForGlyphIndexes(raw.glyphIndexesForString(QStringLiteral("A"))).front().x() / 100 * kSize;
    struct Case
    {
        const char* m_pszName;
        QByteArray m_object;          // attributes of the text object
        QByteArray m_code;            // of its text code
        std::vector<QPointF> m_steps; // from each glyph to the next
    };
    const QPointF across(dAdvance, 0);
    const Case cases[] = {
        {"one step along each axis", "", " DeltaX=\"6\" DeltaY=\"0\"", {{6, 0}, {6, 0}, {6, 0}, {6, 0}}},
        {"steps fewer than the glyphs", "", " DeltaX=\"4 7\"", {{4, 0}, {7, 0}, {7, 0}, {7, 0}}},
        {"a run of steps, then one", "", " DeltaX=\"g 2 5 8\"", {{5, 0}, {5, 0}, {8, 0}, {8, 0}}},
        {"steps along Y alone in horizontal text",
         "",
         " DeltaY=\"5\"",
         {across + QPointF(0, 5), across + QPointF(0, 5), across + QPointF(0, 5), across + QPointF(0, 5)}},
        {"vertical, one step", " ReadDirection=\"90\"", " DeltaY=\"5\"", {{0, 5}, {0, 5}, {0, 5}, {0, 5}}},
        {"vertical, a short run",
         " ReadDirection=\"90\"",
         " DeltaY=\"g 2 6\"",
         {{0, 6}, {0, 6}, {0, 6}, {0, 6}}},
    };
    const QString strText = QStringLiteral("ABCDE");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        const QByteArray text = "<ofd:TextObject ID=\"10\" Boundary=\"0 0 100 50\" Font=\"6\" Size=\"" +
                                QByteArray::number(kSize) + "\"" + c.m_object +
                                "><ofd:TextCode X=\"10\" Y=\"10\"" + c.m_code + ">" + strText.toUtf8() +
                                "</ofd:TextCode></ofd:TextObject>";
        Written written;
        Write(written, Document(text));
        ExpectSound(written.m_strPdf);
        const std::map<QString, QPointF> origins = GlyphOrigins(written.m_strPdf);
        EXPECT_EQ(origins.size(), std::size_t(strText.size()));
        if (origins.size() != std::size_t(strText.size()))
            continue;
        for (qsizetype i = 0; i + 1 < strText.size(); ++i)
        {
            SCOPED_TRACE(strText.mid(i, 2).toStdString());
            const QPointF step = origins.at(strText.mid(i + 1, 1)) - origins.at(strText.mid(i, 1));
            EXPECT_NEAR(step.x(), c.m_steps[std::size_t(i)].x(), 0.1);
            EXPECT_NEAR(step.y(), c.m_steps[std::size_t(i)].y(), 0.1);
        }
    }
}

// An embedded TrueType font is written cut to the glyphs drawn (accented letters built of other glyphs
// among them): poppler, Ghostscript and MuPDF draw the same pixels as from the whole font, the text layer
// reads the same, and the file is a fraction of the size.
TEST(OfdPdfTextTest, EmbeddedFontIsCutToTheGlyphsDrawn)
{
    const QByteArray ofd = Document(TextObject(5, 6, 6, 4, 12, QStringLiteral("No 26442000000012345678")) +
                                    TextObject(6, 6, 8, 4, 26, QStringLiteral("ÅÇé ½ 113.00")) +
                                    TextObject(7, 4, 5, 4, 40, QStringLiteral("电子发票")));
    Written cut;
    Write(cut, ofd);
    ExpectSound(cut.m_strPdf);
    // The same document with the font embedded whole.
    COfdReader reader;
    ASSERT_EQ(reader.Open(ofd), EOfdError::None);
    COfdPdfWriter writer;
    writer.SetSubsetFonts(false);
    writer.BeginPage(reader.PageSizeMm(0));
    reader.DrawPage(0, writer);
    const QByteArray wholePdf = writer.Finish();
    reader.ReleaseFonts();
    const QString strWhole = cut.m_dir.filePath(QStringLiteral("whole.pdf"));
    {
        QFile file(strWhole);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wholePdf);
    }
    EXPECT_LT(cut.m_conversion.m_pdf.size() * 5, wholePdf.size());
    for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
    {
        if (!ThreeRenderers::Installed(e))
            continue;
        const std::vector<QImage> ours = ThreeRenderers::Render(e, cut.m_strPdf, 150);
        const std::vector<QImage> theirs = ThreeRenderers::Render(e, strWhole, 150);
        ASSERT_EQ(ours.size(), 1u) << ThreeRenderers::Name(e);
        ASSERT_EQ(theirs.size(), 1u) << ThreeRenderers::Name(e);
        EXPECT_EQ(ours[0], theirs[0]) << ThreeRenderers::Name(e);
        // Something was drawn in the embedded font: not a blank page against a blank page.
        EXPECT_LT(ThreeRenderers::MeanGrey(ours[0]), 254.0) << ThreeRenderers::Name(e);
    }
    const QStringList text = {QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    EXPECT_EQ(RunProgram(QStringLiteral("pdftotext"), text + QStringList{cut.m_strPdf, QStringLiteral("-")}),
              RunProgram(QStringLiteral("pdftotext"), text + QStringList{strWhole, QStringLiteral("-")}));
    EXPECT_TRUE(RunProgram(QStringLiteral("pdftotext"), text + QStringList{cut.m_strPdf, QStringLiteral("-")})
                    .contains(QStringLiteral("ÅÇé")));
    // Named as a subset, embedded, with its text map.
    const QString strFonts = RunProgram(QStringLiteral("pdffonts"), {cut.m_strPdf});
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("[A-Z]{6}\\+DejaVuSansMono\\s+CID TrueType\\s+Identity-H\\s+yes\\s+yes\\s+yes"))
            .match(strFonts)
            .hasMatch())
        << strFonts.toStdString();
}

// JPEG pictures are written as they are, others deflated with their alpha as a soft mask, and JBIG2 files of
// either organisation as the embedded organisation PDF decodes: each drawn where the page places it.
TEST(OfdPdfPictureTest, PicturesKeepTheirCodingAndPlace)
{
    QImage photo(40, 20, QImage::Format_RGB32);
    photo.fill(QColor(30, 60, 200));
    QImage translucent(40, 20, QImage::Format_ARGB32);
    translucent.fill(QColor(200, 20, 20, 128));
    for (bool bSequential : {true, false})
    {
        SCOPED_TRACE(bSequential ? "sequential JBIG2" : "random-access JBIG2");
        const QByteArray media = "<ofd:MultiMedias>" + Media(20, "photo.jpg") + Media(21, "alpha.png") +
                                 Media(22, "scan.jb2") + "</ofd:MultiMedias>";
        Written written;
        Write(written, Document(ImageObject(30, 20, QRectF(5, 5, 20, 10)) +
                                    ImageObject(31, 21, QRectF(5, 25, 20, 10)) +
                                    ImageObject(32, 22, QRectF(50, 10, 40, 20)),
                                media,
                                {{QStringLiteral("Doc_0/Res/photo.jpg"), ImageBytes(photo, "jpg")},
                                 {QStringLiteral("Doc_0/Res/alpha.png"), ImageBytes(translucent, "png")},
                                 {QStringLiteral("Doc_0/Res/scan.jb2"), Jbig2File(bSequential)}}));
        EXPECT_TRUE(written.m_conversion.m_notes.empty());
        ExpectSound(written.m_strPdf);
        const QString strList =
            RunProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), written.m_strPdf});
        QStringList kinds;
        for (const QString& line : strList.split(u'\n').mid(2))
        {
            const QStringList columns =
                line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (columns.size() > 8)
                kinds << columns[2] + u'/' + columns[8];
        }
        kinds.sort();
        EXPECT_EQ(kinds, QStringList({QStringLiteral("image/image"), QStringLiteral("image/jbig2"),
                                      QStringLiteral("image/jpeg"), QStringLiteral("smask/image")}))
            << strList.toStdString();
        // Drawn without a complaint (a JBIG2 page's end segment, which PDF does not take, is one).
        EXPECT_EQ(RunProgram(QStringLiteral("pdftoppm"),
                             {QStringLiteral("-r"), QStringLiteral("10"), QStringLiteral("-png"),
                              written.m_strPdf, written.m_dir.filePath(QStringLiteral("p"))}),
                  QString());
        const QImage page = Rendered(written.m_strPdf);
        ASSERT_FALSE(page.isNull());
        const QColor photoAt = At(page, 15, 10);
        EXPECT_NEAR(photoAt.blue(), 200, 25);
        EXPECT_NEAR(photoAt.red(), 30, 25);
        // Half transparent red over white.
        const QColor alphaAt = At(page, 15, 30);
        EXPECT_NEAR(alphaAt.red(), 228, 20);
        EXPECT_NEAR(alphaAt.green(), 137, 25);
        // The scan: black in its middle half, white at its sides.
        EXPECT_LT(At(page, 70, 20).lightness(), 40);
        EXPECT_GT(At(page, 54, 20).lightness(), 220);
        EXPECT_GT(At(page, 86, 20).lightness(), 220);
    }
    // A JBIG2 file cut short is no picture: a record, the page drawn without it.
    QByteArray cut = Jbig2File(true);
    cut.chop(12);
    QByteArray page, globals;
    QSize size;
    EXPECT_FALSE(OfdJbig2Embedded(cut, page, globals, size));
    const OfdConversion conversion =
        ConvertOfdToPdf(Document(ImageObject(32, 22, QRectF(50, 10, 40, 20)),
                                 "<ofd:MultiMedias>" + Media(22, "scan.jb2") + "</ofd:MultiMedias>",
                                 {{QStringLiteral("Doc_0/Res/scan.jb2"), cut}}));
    EXPECT_EQ(conversion.m_eError, EOfdError::None);
    EXPECT_EQ(conversion.m_notes, std::set<EOfdNote>{EOfdNote::ResourceMissing});
}
namespace
{
// A PNG of nSide pixels a side, nBits a sample, grey (type 0), grey with alpha (4) or a palette of white and
// red (3), every sample nSample (an alpha wholly opaque), compressed fast.
QByteArray LargePng(int nSide, int nBits, int nType, int nSample)
{
    auto chunk = [](const char* pszType, const QByteArray& data)
    {
        const QByteArray typed = pszType + data;
        const uLong nCrc = crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()));
        return U32(quint32(data.size())) + typed + U32(quint32(nCrc));
    };
    const int nSamples = nType == 4 ? 2 : 1;
    QByteArray row(1 + (qsizetype(nSide) * nBits * nSamples + 7) / 8, char(nSample));
    row[0] = 0;
    if (nType == 4)
        for (qsizetype i = 2; i < row.size(); i += 2)
            row[i] = char(0xFF);
    z_stream stream{};
    deflateInit(&stream, 1);
    QByteArray rows, out(1 << 20, Qt::Uninitialized);
    for (int y = 0; y < nSide; ++y)
    {
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = uInt(row.size());
        do
        {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, y + 1 == nSide ? Z_FINISH : Z_NO_FLUSH);
            rows.append(out.constData(), out.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    const QByteArray header =
        U32(quint32(nSide)) + U32(quint32(nSide)) + char(nBits) + char(nType) + QByteArray(3, '\0');
    return "\x89PNG\r\n\x1A\n" + chunk("IHDR", header) +
           (nType == 3 ? chunk("PLTE", QByteArray("\xFF\xFF\xFF\xE0\x10\x10", 6)) : QByteArray()) +
           chunk("IDAT", rows) + chunk("IEND", QByteArray());
}

QByteArray PngChunk(const char* pszType, const QByteArray& data)
{
    const QByteArray typed = pszType + data;
    const uLong nCrc = crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()));
    return U32(quint32(data.size())) + typed + U32(quint32(nCrc));
}

// A PNG of nSide pixels a side whose left half is the pixel left and right half the pixel right (a pixel's
// bytes as the colour type and depth give them), after the chunks before (a palette, tRNS), its rows in
// Adam7's seven passes where bAdam7 says so, compressed fast.
QByteArray HalvesPng(int nSide, int nBits, int nType, const QByteArray& left, const QByteArray& right,
                     const QByteArray& before, bool bAdam7)
{
    struct Pass
    {
        int m_nRow0, m_nColumn0, m_nRowStep, m_nColumnStep;
    };
    const std::vector<Pass> passes =
        bAdam7 ? std::vector<Pass>{{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                   {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}}
               : std::vector<Pass>{{0, 0, 1, 1}};
    z_stream stream{};
    deflateInit(&stream, 1);
    QByteArray rows, out(1 << 20, Qt::Uninitialized);
    auto add = [&](QByteArray& row, bool bLast)
    {
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = uInt(row.size());
        do
        {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, bLast ? Z_FINISH : Z_NO_FLUSH);
            rows.append(out.constData(), out.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    };
    for (std::size_t p = 0; p < passes.size(); ++p)
    {
        const Pass& pass = passes[p];
        QByteArray row(1, '\0');
        for (int x = pass.m_nColumn0; x < nSide; x += pass.m_nColumnStep)
            row += x < nSide / 2 ? left : right;
        const int nRows =
            nSide > pass.m_nRow0 ? (nSide - pass.m_nRow0 + pass.m_nRowStep - 1) / pass.m_nRowStep : 0;
        for (int y = 0; y < nRows; ++y)
            add(row, p + 1 == passes.size() && y + 1 == nRows);
    }
    deflateEnd(&stream);
    const QByteArray header = U32(quint32(nSide)) + U32(quint32(nSide)) + char(nBits) + char(nType) +
                              QByteArray(2, '\0') + char(bAdam7 ? 1 : 0);
    return "\x89PNG\r\n\x1A\n" + PngChunk("IHDR", header) + before + PngChunk("IDAT", rows) +
           PngChunk("IEND", QByteArray());
}

// A JPEG of four components (CMYK as Adobe's writers store it, inverted), nSide pixels a side, whose left
// half is the samples left and right half the samples right.
QByteArray CmykJpeg(int nSide, const std::array<uchar, 4>& left, const std::array<uchar, 4>& right)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* pOut = nullptr;
    unsigned long nOut = 0;
    jpeg_mem_dest(&info, &pOut, &nOut);
    info.image_width = JDIMENSION(nSide);
    info.image_height = JDIMENSION(nSide);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uchar> row(std::size_t(nSide) * 4);
    for (int x = 0; x < nSide; ++x)
        std::copy_n((x < nSide / 2 ? left : right).begin(), 4, row.begin() + std::ptrdiff_t(x) * 4);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW pRow = row.data();
        jpeg_write_scanlines(&info, &pRow, 1);
    }
    jpeg_finish_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(pOut), qsizetype(nOut));
    jpeg_destroy_compress(&info);
    std::free(pOut);
    return bytes;
}
} // namespace

// A picture too large to decode whole within the reader's bound is written as it is stored, where PDF takes
// it so, or read in rows and reduced, and poppler, Ghostscript and MuPDF draw it where the page places it;
// one that can be neither is recorded, so that its invoice is not printed, and not left out in silence.
TEST(OfdPdfPictureTest, PicturesPastTheDecodingBound)
{
    struct Case
    {
        const char* m_pszName;
        int m_nSide, m_nBits, m_nType, m_nSample;
        QColor m_colour; // drawn where the picture is
    };
    const Case cases[] = {
        {"grey, 16000 a side", 16000, 8, 0, 90, QColor(90, 90, 90)},
        {"one bit, 30000 a side", 30000, 1, 0, 0, QColor(0, 0, 0)},
        {"a palette, 12000 a side", 12000, 4, 3, 0x11, QColor(0xE0, 0x10, 0x10)},
    };
    const QByteArray media = "<ofd:MultiMedias>" + Media(20, "big.png") + "</ofd:MultiMedias>";
    const QByteArray object = ImageObject(30, 20, QRectF(10, 10, 80, 30));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        const QByteArray ofd = Document(
            object, media,
            {{QStringLiteral("Doc_0/Res/big.png"), LargePng(c.m_nSide, c.m_nBits, c.m_nType, c.m_nSample)}});
        const OfdConversion checked = CheckAndConvertOfdToPdf(ofd, QDeadlineTimer(QDeadlineTimer::Forever));
        EXPECT_TRUE(checked.m_notes.empty());
        Written written;
        Write(written, ofd);
        EXPECT_TRUE(written.m_conversion.m_notes.empty());
        for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        {
            if (!ThreeRenderers::Installed(e))
                continue;
            SCOPED_TRACE(ThreeRenderers::Name(e));
            const std::vector<QImage> pages = ThreeRenderers::Render(e, written.m_strPdf, kDpi);
            ASSERT_EQ(pages.size(), 1u);
            for (const QPointF& ptMm : {QPointF(12, 12), QPointF(50, 25), QPointF(88, 38)})
            {
                const QColor inside = At(pages[0], ptMm.x(), ptMm.y());
                EXPECT_NEAR(inside.red(), c.m_colour.red(), 12);
                EXPECT_NEAR(inside.green(), c.m_colour.green(), 12);
                EXPECT_NEAR(inside.blue(), c.m_colour.blue(), 12);
            }
            EXPECT_EQ(At(pages[0], 5, 5), QColor(Qt::white));
            EXPECT_EQ(At(pages[0], 95, 45), QColor(Qt::white));
        }
    }
    // Those PDF cannot take as they are stored, read in rows and reduced: each half of the picture where the
    // page places it, transparency over the page as the picture has it.
    const auto u16 = [](std::initializer_list<int> samples)
    {
        QByteArray bytes;
        for (int n : samples)
            bytes += char(n >> 8) + QByteArray(1, char(n & 0xFF));
        return bytes;
    };
    const auto u8 = [](std::initializer_list<int> samples)
    {
        QByteArray bytes;
        for (int n : samples)
            bytes += char(n);
        return bytes;
    };
    struct Reduced
    {
        const char* m_pszName;
        QByteArray m_picture;
        QColor m_left, m_right; // drawn over white
    };
    const Reduced reduced[] = {
        {"grey with alpha, 16000 a side, its right half transparent",
         HalvesPng(16000, 8, 4, u8({90, 255}), u8({0, 0}), QByteArray(), false), QColor(90, 90, 90),
         QColor(Qt::white)},
        {"grey, interlaced", HalvesPng(8200, 8, 0, u8({40}), u8({200}), QByteArray(), true),
         QColor(40, 40, 40), QColor(200, 200, 200)},
        {"RGB of 16 bits, interlaced",
         HalvesPng(6000, 16, 2, u16({0xE000, 0x1000, 0x1000}), u16({0x1000, 0x1000, 0xE000}), QByteArray(),
                   true),
         QColor(0xE0, 0x10, 0x10), QColor(0x10, 0x10, 0xE0)},
        {"RGBA of 16 bits, the right half half transparent",
         HalvesPng(6000, 16, 6, u16({0x1000, 0xA000, 0x1000, 0xFFFF}), u16({0, 0, 0, 0x8000}), QByteArray(),
                   false),
         QColor(0x10, 0xA0, 0x10), QColor(127, 127, 127)},
        {"a palette with transparency, its right half half transparent",
         HalvesPng(8200, 8, 3, u8({0}), u8({1}),
                   PngChunk("PLTE", QByteArray("\xE0\x10\x10\x10\x10\xE0", 6)) +
                       PngChunk("tRNS", QByteArray("\xFF\x80", 2)),
                   false),
         QColor(0xE0, 0x10, 0x10), QColor(135, 135, 240)},
        // Which PDF cannot take as it is stored: read at a fraction of its size.
        {"a CMYK JPEG", CmykJpeg(8200, {0xE0, 0x10, 0x10, 0xFF}, {0x10, 0x10, 0xE0, 0xFF}),
         QColor(0xE0, 0x10, 0x10), QColor(0x10, 0x10, 0xE0)},
    };
    for (const Reduced& c : reduced)
    {
        SCOPED_TRACE(c.m_pszName);
        const QByteArray ofd = Document(object, media, {{QStringLiteral("Doc_0/Res/big.png"), c.m_picture}});
        const OfdConversion checked = CheckAndConvertOfdToPdf(ofd, QDeadlineTimer(QDeadlineTimer::Forever));
        EXPECT_EQ(checked.m_eError, EOfdError::None);
        EXPECT_TRUE(checked.m_notes.empty());
        Written written;
        Write(written, ofd);
        EXPECT_TRUE(written.m_conversion.m_notes.empty());
        // Reduced to what the bound affords: no picture in the file as large as the stored one.
        const QString strList =
            RunProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), written.m_strPdf});
        for (const QString& line : strList.split(u'\n').mid(2))
        {
            const QStringList columns =
                line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (columns.size() > 4)
            {
                EXPECT_LE(columns[3].toLongLong() * columns[4].toLongLong(), 4 * 1024 * 1024)
                    << strList.toStdString();
            }
        }
        for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        {
            if (!ThreeRenderers::Installed(e))
                continue;
            SCOPED_TRACE(ThreeRenderers::Name(e));
            const std::vector<QImage> pages = ThreeRenderers::Render(e, written.m_strPdf, kDpi);
            ASSERT_EQ(pages.size(), 1u);
            for (const auto& [ptMm, colour] :
                 {std::pair(QPointF(12, 12), c.m_left), std::pair(QPointF(45, 38), c.m_left),
                  std::pair(QPointF(55, 12), c.m_right), std::pair(QPointF(88, 38), c.m_right)})
            {
                const QColor inside = At(pages[0], ptMm.x(), ptMm.y());
                EXPECT_NEAR(inside.red(), colour.red(), 14) << ptMm.x();
                EXPECT_NEAR(inside.green(), colour.green(), 14) << ptMm.x();
                EXPECT_NEAR(inside.blue(), colour.blue(), 14) << ptMm.x();
            }
            EXPECT_EQ(At(pages[0], 5, 5), QColor(Qt::white));
            EXPECT_EQ(At(pages[0], 95, 45), QColor(Qt::white));
        }
    }

    // Pictures that are neither carried nor reduced (a GIF's, a BMP's or a TIFF's rows are not read apart):
    // recorded as too large, by the check from their first bytes and by the writing, and not drawn.
    const QByteArray gif =
        "GIF89a" + QByteArray("\x30\x75\x30\x75\x80\x00\x00", 7) + QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6) +
        "," + QByteArray("\x00\x00\x00\x00\x30\x75\x30\x75\x00", 9) + QByteArray("\x02\x02\x44\x01\x00;", 6);
    const QByteArray bmpInfo = QByteArray("\x28\0\0\0", 4) + QByteArray("\x80\x3E\0\0\x80\x3E\0\0", 8) +
                               QByteArray("\x01\0\x18\0", 4) + QByteArray(24, '\0');
    // A TIFF's first directory alone (one strip of grey samples, 30000 a side), and the same after 100 KB of
    // strips, as libtiff writes a file: its directory past the first bytes.
    QByteArray directory("\x08\0", 2);
    const auto entry = [&directory](quint16 nTag, quint16 nType, quint32 nValue)
    {
        for (const quint32 n : {quint32(nTag) | (quint32(nType) << 16), quint32(1), nValue})
            for (int b = 0; b < 4; ++b)
                directory += char((n >> (8 * b)) & 0xFF);
    };
    entry(256, 4, 30000);
    entry(257, 4, 30000);
    entry(258, 3, 8);
    entry(262, 3, 1);
    entry(273, 4, 8);
    entry(277, 3, 1);
    entry(278, 4, 30000);
    entry(279, 4, 900000000);
    directory += QByteArray(4, '\0');
    const QByteArray tiffHead = QByteArray("II*\0\x08\0\0\0", 8) + directory;
    const QByteArray tiffTail = QByteArray("II*\0\xA8\x86\x01\0", 8) + QByteArray(100000, '\0') + directory;
    const QByteArray bmp = "BM" + QByteArray("\x36\0\0\0\0\0\0\0\x36\0\0\0", 12) + bmpInfo;
    for (const auto& [pszName, bytes] :
         {std::pair("a GIF of 30000 a side", gif), std::pair("a BMP of 16000 a side", bmp),
          std::pair("a TIFF of 30000 a side", tiffHead),
          std::pair("a TIFF of 30000 a side, its directory last", tiffTail)})
    {
        SCOPED_TRACE(pszName);
        const QByteArray ofd = Document(object, media, {{QStringLiteral("Doc_0/Res/big.png"), bytes}});
        COfdReader reader;
        ASSERT_EQ(reader.Open(ofd), EOfdError::None);
        reader.Check();
        EXPECT_EQ(reader.Notes(), std::set<EOfdNote>{EOfdNote::PictureTooLarge});
        const OfdConversion checked = CheckAndConvertOfdToPdf(ofd, QDeadlineTimer(QDeadlineTimer::Forever));
        EXPECT_EQ(checked.m_eError, EOfdError::None);
        EXPECT_EQ(checked.m_notes, std::set<EOfdNote>{EOfdNote::PictureTooLarge});
        EXPECT_EQ(ConvertOfdToPdf(ofd).m_notes, std::set<EOfdNote>{EOfdNote::PictureTooLarge});
    }
}

// Free-form and lattice triangle shadings blend their vertices' colours across each triangle, in PDF
// output as shadings and on a painter; outside the triangles the fill leaves the page as it was.
TEST(OfdPdfShadingTest, TriangleShadingsBlendTheirCorners)
{
    auto point = [](double x, double y, const char* pszColour)
    {
        return "<ofd:Point X=\"" + QByteArray::number(x) + "\" Y=\"" + QByteArray::number(y) +
               "\"><ofd:Color Value=\"" + QByteArray(pszColour) + "\"/></ofd:Point>";
    };
    auto path = [](const QByteArray& shading)
    {
        return "<ofd:PathObject ID=\"5\" Boundary=\"0 0 100 50\" Fill=\"true\" "
               "Stroke=\"false\"><ofd:FillColor>" +
               shading +
               "</ofd:FillColor><ofd:AbbreviatedData>M 0 0 L 100 0 L 100 50 L 0 50 C</ofd:AbbreviatedData>"
               "</ofd:PathObject>";
    };
    struct Case
    {
        const char* m_pszName;
        QByteArray m_shading;
        std::vector<std::pair<QPointF, QColor>> m_corners;
        QPointF m_outside; // white, or a negative point for none
    };
    const std::vector<Case> cases = {
        {"free-form",
         path("<ofd:GouraudShd>" + point(10, 10, "255 0 0") + point(90, 10, "0 255 0") +
              point(10, 45, "0 0 255") + "</ofd:GouraudShd>"),
         {{QPointF(13, 12), Qt::red}, {QPointF(82, 11), Qt::green}, {QPointF(11, 40), Qt::blue}},
         QPointF(80, 40)},
        {"lattice",
         path("<ofd:LaGouraudShd VerticesPerRow=\"2\">" + point(10, 10, "255 0 0") +
              point(90, 10, "0 255 0") + point(10, 45, "0 0 255") + point(90, 45, "255 255 0") +
              "</ofd:LaGouraudShd>"),
         {{QPointF(13, 12), Qt::red},
          {QPointF(86, 12), Qt::green},
          {QPointF(13, 43), Qt::blue},
          {QPointF(86, 43), Qt::yellow}},
         QPointF(95, 48)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        const QByteArray ofd = Document(c.m_shading);
        Written written;
        Write(written, ofd);
        ExpectSound(written.m_strPdf);
        const QImage pdf = Rendered(written.m_strPdf);
        ASSERT_FALSE(pdf.isNull());
        const QImage painted = Painted(ofd, pdf.size());
        for (const QImage* pImage : {static_cast<const QImage*>(&pdf), static_cast<const QImage*>(&painted)})
        {
            SCOPED_TRACE(pImage == &pdf ? "PDF" : "painter");
            for (const auto& [pt, colour] : c.m_corners)
            {
                const QColor got = At(*pImage, pt.x(), pt.y());
                EXPECT_NEAR(got.red(), colour.red(), 70) << pt.x() << ' ' << pt.y();
                EXPECT_NEAR(got.green(), colour.green(), 70) << pt.x() << ' ' << pt.y();
                EXPECT_NEAR(got.blue(), colour.blue(), 70) << pt.x() << ' ' << pt.y();
            }
            // Between the corners, a blend: no channel at either end.
            const QColor middle = At(*pImage, 35, 22);
            EXPECT_GT(std::max({middle.red(), middle.green(), middle.blue()}), 60);
            EXPECT_LT(std::min({middle.red(), middle.green(), middle.blue()}), 200);
            EXPECT_GT(middle.red(), 40);
            EXPECT_GT(middle.blue(), 40);
            EXPECT_EQ(At(*pImage, c.m_outside.x(), c.m_outside.y()), QColor(Qt::white));
        }
    }
}

// A thread keeps an issuer's OFD seal as read and drawn the first time; that changes nothing in what is
// written or recorded: each invoice comes out as a thread that never met the seal writes it, whatever the
// thread wrote before, and a seal that differs in its ink alone is read as itself.
TEST(OfdPdfSealTest, SealKeptAThreadWritesAsReadAfresh)
{
    using namespace OfdTwins;
    auto twin = [](const QString& strNumber, const QString& strKind, const QColor& ink)
    {
        Invoice invoice = FullInvoice(strNumber);
        Seal& seal = invoice.m_seals.back();
        seal.m_strKind = strKind;
        seal.m_ink = ink;
        return OfdTwin(invoice);
    };
    const QColor red(220, 20, 20);
    const QString strFirst = QStringLiteral("26442000000012345678");
    struct Doc
    {
        const char* m_pszName;
        QByteArray m_ofd;
        bool m_bSealReadable;
    };
    const std::vector<Doc> docs = {
        {"an issuer's invoice", twin(strFirst, QStringLiteral("ofd"), red), true},
        {"another of the issuer's", twin(QStringLiteral("26442000000087654321"), QStringLiteral("ofd"), red),
         true},
        {"the same with the seal's ink one step off",
         twin(strFirst, QStringLiteral("ofd"), QColor(221, 20, 20)), true},
        {"a seal cut short", twin(strFirst, QStringLiteral("ofd-damaged"), red), false},
        {"a seal that carries a seal", twin(strFirst, QStringLiteral("ofd-sealed"), red), false},
        {"a seal of more drawings than are kept", twin(strFirst, QStringLiteral("ofd-large"), red), true},
    };
    // Checked and written, and written alone, each in a thread of its own.
    std::vector<OfdConversion> freshChecked(docs.size()), freshWritten(docs.size());
    for (std::size_t i = 0; i < docs.size(); ++i)
    {
        std::thread([&] { freshChecked[i] = CheckAndConvertOfdToPdf(docs[i].m_ofd, QDeadlineTimer(60000)); })
            .join();
        std::thread([&] { freshWritten[i] = ConvertOfdToPdf(docs[i].m_ofd); }).join();
    }
    for (std::size_t i = 0; i < docs.size(); ++i)
    {
        SCOPED_TRACE(docs[i].m_pszName);
        for (const OfdConversion* pFresh : {&freshChecked[i], &freshWritten[i]})
        {
            ASSERT_EQ(pFresh->m_eError, EOfdError::None);
            ASSERT_TRUE(pFresh->m_pdf.startsWith("%PDF"));
            EXPECT_EQ(pFresh->m_notes.count(EOfdNote::SealUnreadable), docs[i].m_bSealReadable ? 0u : 1u);
        }
    }
    // The ink is in what is written: a seal taken for another would show.
    ASSERT_TRUE(freshWritten[0].m_pdf != freshWritten[2].m_pdf);
    ASSERT_TRUE(freshChecked[0].m_pdf != freshChecked[2].m_pdf);

    std::thread(
        [&]
        {
            for (const std::size_t i : {0, 1, 2, 0, 3, 4, 5, 1, 3, 5, 4, 2})
            {
                SCOPED_TRACE(docs[i].m_pszName);
                const OfdConversion checked = CheckAndConvertOfdToPdf(docs[i].m_ofd, QDeadlineTimer(60000));
                EXPECT_EQ(checked.m_eError, EOfdError::None);
                EXPECT_EQ(checked.m_notes, freshChecked[i].m_notes);
                EXPECT_TRUE(checked.m_pdf == freshChecked[i].m_pdf) << "checked and written";
                const OfdConversion written = ConvertOfdToPdf(docs[i].m_ofd);
                EXPECT_EQ(written.m_notes, freshWritten[i].m_notes);
                EXPECT_TRUE(written.m_pdf == freshWritten[i].m_pdf) << "written";
            }
        })
        .join();
}
