#include "quillstone/compose/PdfOverlayWriter.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/settings/WaterMarkConfig.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/compose/PdfSheetViewDevice.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <string>

using namespace PdfFixtures;

namespace
{
// Overlays are drawn at 600 dpi as print jobs draw them, and looked at as a user would at 150.
constexpr int kOverlayDpi = 600;
constexpr int kRenderDpi = 150;

CViewFont Font(const char* face, int nHeight, int nEscapement = 0)
{
    CViewFont font;
    font.m_strFace = QString::fromUtf8(face);
    font.m_nHeight = nHeight;
    font.m_nEscapement = nEscapement;
    return font;
}

// A picture with soft edges and a transparent corner, as stamps are.
QImage Stamp()
{
    QImage seal(120, 120, QImage::Format_ARGB32);
    seal.fill(Qt::transparent);
    QPainter painter(&seal);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(200, 0, 0, 220), 8));
    painter.setBrush(QColor(255, 80, 80, 90));
    painter.drawEllipse(QRectF(6, 6, 100, 100));
    painter.fillRect(QRectF(40, 50, 40, 12), QColor(10, 10, 160));
    return seal;
}

struct Drawn
{
    QImage m_image;
    QString m_strText;
    QByteArray m_bytes;
};

// The drawing's sheet as poppler renders and extracts it, its overlays written by the composer's own writer
// or by Qt's PDF writer (not rendered unless asked).
Drawn Compose(const std::function<void(CViewDevice&)>& draw, bool bOwnWriter, bool bRender = true)
{
    CPdfSheetComposer composer(4, kOverlayDpi);
    composer.SetOwnOverlayWriter(bOwnWriter);
    EXPECT_TRUE(composer.BeginSheet(QSizeF(210, 297)));
    {
        CPdfSheetViewDevice device(composer);
        draw(device);
    }
    composer.EndSheet();
    Drawn drawn;
    drawn.m_bytes = composer.SaveToBytes();
    EXPECT_FALSE(drawn.m_bytes.isEmpty()) << qPrintable(composer.GetLastError());
    QTemporaryDir dir;
    const QString strPath = dir.filePath("sheet.pdf");
    QFile file(strPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(drawn.m_bytes) == drawn.m_bytes.size());
    file.close();
    CPdfSource result;
    EXPECT_EQ(result.Open(strPath), EPdfReadError::None);
    if (bRender)
        drawn.m_image = result.RenderPage(0, kRenderDpi, kRenderDpi).convertToFormat(QImage::Format_RGB32);
    for (const PdfTextBox& box : result.GetPageTexts(0))
        drawn.m_strText += box.m_strText;
    return drawn;
}

// The share of pixels that differ by more than a glyph edge's shading would, and how many are inked.
double StrayShare(const QImage& a, const QImage& b)
{
    int nStray = 0;
    for (int y = 0; y < a.height(); ++y)
    {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
        {
            const int d =
                std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                          std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            nStray += d > 128;
        }
    }
    return double(nStray) / (a.width() * a.height());
}

int Inked(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += qGray(line[x]) < 220;
    }
    return n;
}

// Every object of the composed file that is a font of the given subtype.
int FontsOfType(const QByteArray& bytes, const char* subtype)
{
    QPDF pdf;
    pdf.processMemoryFile("sheet", bytes.constData(), static_cast<std::size_t>(bytes.size()));
    int n = 0;
    for (auto& object : pdf.getAllObjects())
        n += object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Font") &&
             object.getKey("/Subtype").isNameAndEquals(subtype);
    return n;
}
// The text without what readers add or leave out between glyphs: white space and control characters.
QString Visible(const QString& str)
{
    QString out;
    for (const QChar c : str)
    {
        if (!c.isSpace() && c.category() != QChar::Other_Control)
            out += c;
    }
    return out;
}

// The program's output and exit status (-1 when it does not run).
int RunProgram(const QString& strProgram, const QStringList& args, QByteArray* pOutput = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(strProgram, args);
    if (!process.waitForFinished(QvTestPatience::kMs))
        return -1;
    if (pOutput)
        *pOutput = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
} // namespace

// What the program draws on its overlays looks as it did through Qt's PDF writer, and its texts read back
// the same, whatever the kind of drawing.
TEST(PdfOverlayWriterTest, OverlaysLookAndReadAsThroughQtsWriter)
{
    const QImage stamp = Stamp();
    struct Case
    {
        const char* m_name;
        std::function<void(CViewDevice&)> m_draw;
    };
    const Case cases[] = {
        {"tiled watermark, turned and clipped",
         [](CViewDevice& device)
         {
             device.SetClipRect(QRect(100, 100, 4000, 3000));
             for (int i = 0; i < 4; ++i)
                 device.DrawText(QPointF(600 + 900 * i, 700 + 600 * i), QStringLiteral("仅供报销 COPY"),
                                 Font("Noto Sans CJK SC", 97, 300), QColor(0xC0, 0xC0, 0xC0), eAlignCenter);
         }},
        {"bold text in faces with bold designs",
         [](CViewDevice& device)
         {
             CViewFont font = Font("Noto Sans CJK SC", 90);
             font.m_nWeight = 700;
             device.DrawText(QPointF(300, 300), QStringLiteral("作废 VOID"), font, Qt::red,
                             eAlignLeft | eAlignTop);
             font.m_strFace = QStringLiteral("Nimbus Sans");
             device.DrawText(QPointF(300, 600), QStringLiteral("Total 100.00"), font, Qt::black,
                             eAlignLeft | eAlignTop);
         }},
        {"captions in a Latin face with Chinese falling back",
         [](CViewDevice& device)
         {
             const CViewFont font = Font("Nimbus Sans", 60);
             device.DrawText(QPointF(300, 300), QStringLiteral("文件名:invoice00001.pdf"), font, Qt::blue,
                             eAlignLeft | eAlignTop);
             device.DrawText(QPointF(4000, 500), QStringLiteral("原始大小:210×297; 比例：1:1"), font,
                             Qt::black, eAlignRight | eAlignBaseline);
             device.DrawText(QPointF(2400, 800), QStringLiteral("输出大小 A4; office fit"), font,
                             QColor(0, 120, 0), eAlignCenter | eAlignBottom);
         }},
        {"stamp picture at half strength, under a transform",
         [&stamp](CViewDevice& device)
         {
             device.DrawImage(QRectF(300, 300, 480, 480), stamp, 1.0);
             device.PushTransform(QTransform().translate(2000, 600).rotate(20));
             device.DrawImage(QRectF(0, 0, 600, 400), stamp, 0.5);
             device.PopTransform();
         }},
        {"lines and fills",
         [](CViewDevice& device)
         {
             device.FillRect(QRectF(200, 200, 900, 300), QColor(0, 160, 0));
             device.FillRect(QRectF(600, 300, 900, 300), QColor(0, 0, 255, 100));
             CViewPen pen;
             pen.m_color = QColor(200, 0, 0);
             pen.m_nWidth = 12;
             device.DrawPolyline(QPolygonF({QPointF(200, 900), QPointF(2000, 900), QPointF(2000, 1600)}),
                                 pen);
             pen.m_bDotted = true;
             device.DrawPolyline(QPolygonF({QPointF(200, 1200), QPointF(1800, 1300)}), pen);
             pen.m_bDotted = false;
             pen.m_nWidth = 0;
             device.PushTransform(QTransform::fromScale(4, 4));
             device.DrawPolyline(QPolygonF({QPointF(60, 450), QPointF(500, 450)}), pen);
             device.PopTransform();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        const Drawn own = Compose(c.m_draw, true);
        const Drawn qt = Compose(c.m_draw, false);
        ASSERT_EQ(own.m_image.size(), qt.m_image.size());
        EXPECT_GT(Inked(qt.m_image), 400);
        // Outlines filled by poppler shade a glyph's edges a little differently from its font rasteriser.
        EXPECT_NEAR(Inked(own.m_image), Inked(qt.m_image), Inked(qt.m_image) * 0.25);
        EXPECT_LT(MeanDifference(own.m_image, qt.m_image), 0.5);
        EXPECT_LT(StrayShare(own.m_image, qt.m_image), 0.0005);
        EXPECT_EQ(own.m_strText, qt.m_strText);
        own.m_image.save(QStringLiteral("overlay-own-%1.png").arg(&c - cases));
        qt.m_image.save(QStringLiteral("overlay-qt-%1.png").arg(&c - cases));
        // The own writer embeds no font program: its texts are outlines.
        EXPECT_EQ(FontsOfType(own.m_bytes, "/Type0"), 0);
        EXPECT_EQ(FontsOfType(own.m_bytes, "/Type3") > 0, FontsOfType(qt.m_bytes, "/Type0") > 0);
    }
}

// A face with more glyphs than one simple font holds is split over several, each mapping its codes back to
// the text, and drawing the same glyphs again reuses their codes.
TEST(PdfOverlayWriterTest, ManyGlyphsSpreadOverFontsAndStillReadBack)
{
    QString strText;
    for (char16_t c = 0x4E00; c < 0x4E00 + 600; c += 2)
        strText += QChar(c);
    const auto draw = [&strText](CViewDevice& device)
    {
        const CViewFont font = Font("Noto Sans CJK SC", 40);
        for (int nLine = 0; nLine < 6; ++nLine)
            device.DrawText(QPointF(100, 150 + 60 * nLine), strText.mid(nLine * 50, 50), font, Qt::black,
                            eAlignLeft | eAlignTop);
        device.DrawText(QPointF(100, 700), strText.left(20), font, Qt::red, eAlignLeft | eAlignTop);
    };
    const Drawn own = Compose(draw, true);
    const Drawn qt = Compose(draw, false);
    const QString strExpected = strText + strText.left(20);
    QString strRead = own.m_strText;
    strRead.remove(QLatin1Char(' '));
    EXPECT_EQ(strRead, strExpected);
    EXPECT_EQ(own.m_strText, qt.m_strText);
    EXPECT_EQ(FontsOfType(own.m_bytes, "/Type3"), 2);
    EXPECT_LT(MeanDifference(own.m_image, qt.m_image), 0.5);
    EXPECT_LT(StrayShare(own.m_image, qt.m_image), 0.0005);
}

// The writer's document alone: pages of the sizes asked, in the boxes Qt's writer gives them, that qpdf
// reads without repairing anything.
TEST(PdfOverlayWriterTest, DocumentHasThePagesAskedInWholePoints)
{
    CPdfOverlayWriter writer(kOverlayDpi);
    for (const QSizeF& sizeMm : {QSizeF(210, 297), QSizeF(100.5, 50.2)})
    {
        writer.BeginPage(sizeMm);
        CPdfOverlayViewDevice device(writer);
        device.FillRect(QRectF(10, 10, 100, 100), Qt::red);
        writer.EndPage();
    }
    const QByteArray bytes = writer.Finish();
    QPDF pdf;
    pdf.processMemoryFile("overlay", bytes.constData(), static_cast<std::size_t>(bytes.size()));
    EXPECT_TRUE(pdf.getWarnings().empty());
    std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].getKey("/MediaBox").unparse(), "[ 0 0 595 842 ]");
    EXPECT_EQ(pages[1].getKey("/MediaBox").unparse(), "[ 0 0 285 142 ]");
}

// Qt draws a bold text in a face without a bold design by emboldening its outlines, which a font of the
// outlines would lose: such overlays are left to Qt's writer, and look and read as before.
TEST(PdfOverlayWriterTest, AFaceQtEmboldensIsLeftToQtsWriter)
{
    const auto draw = [](CViewDevice& device)
    {
        CViewFont font = Font("URW Gothic", 80);
        font.m_nWeight = 900;
        device.DrawText(QPointF(300, 300), QStringLiteral("Heavy COPY"), font, Qt::black,
                        eAlignLeft | eAlignTop);
    };
    const Drawn own = Compose(draw, true);
    const Drawn qt = Compose(draw, false);
    EXPECT_EQ(FontsOfType(own.m_bytes, "/Type3"), 0);
    EXPECT_EQ(own.m_bytes, qt.m_bytes);
    EXPECT_EQ(own.m_strText, QStringLiteral("HeavyCOPY"));
}

// Where no installed font covers a script, Qt draws its letters as boxes with a font that has no face: a
// caption of a file name or a watermark holding one such letter leaves the overlay to Qt's writer, which
// draws it whole, and every reader reads the sheet.
TEST(PdfOverlayWriterTest, LettersOfScriptsWithoutAFontLeaveTheOverlayToQtsWriter)
{
    const struct
    {
        const char* m_script;
        char16_t m_letter;
    } letters[] = {
        {"Devanagari", 0x0915}, {"Bengali", 0x0995},   {"Tamil", 0x0B95},
        {"Telugu", 0x0C15},     {"Malayalam", 0x0D15}, {"Sinhala", 0x0D9A},
        {"Khmer", 0x1780},      {"Syriac", 0x0710},    {"Thaana", 0x0780},
    };
    const double dScale = kOverlayDpi / 25.4;
    CDrawingWindow window;
    window.SetSize(DwSize(150.0, 100.0));
    window.SetPosition(DwPoint(0.0, 0.0));
    auto caption = [&window, dScale](const QString& strName)
    {
        return [&window, dScale, strName](CViewDevice& device)
        {
            window.DrawCaption(&device, 10 * dScale, 10 * dScale, dScale,
                               {QStringLiteral("文件名:%1").arg(strName), QStringLiteral("原始大小:A4"),
                                QStringLiteral("输出大小:A4")});
        };
    };
    auto watermark = [&window, dScale](const QString& strText)
    {
        return [&window, dScale, strText](CViewDevice& device)
        {
            CWaterMarkConfig config;
            config.m_nWaterMarkType = QvWaterMarkType::Text;
            config.m_strWaterMarkText = strText;
            config.m_strWaterMarkTextFont = QStringLiteral("Nimbus Sans");
            config.m_nWaterMarkTextSize = 0;
            config.m_bWaterMarkTextTile = 0;
            window.DrawWaterMark(&device, 10 * dScale, 10 * dScale, dScale, 1, 0, config);
        };
    };
    QTemporaryDir dir;
    QStringList sheets;
    for (const auto& letter : letters)
    {
        const QString strLetter(QChar(letter.m_letter));
        const std::pair<const char*, std::function<void(CViewDevice&)>> kinds[] = {
            {"caption", caption(QStringLiteral("invoice-%1.pdf").arg(strLetter))},
            {"watermark", watermark(QStringLiteral("COPY %1").arg(strLetter))},
        };
        for (const auto& [kind, draw] : kinds)
        {
            SCOPED_TRACE(std::string(letter.m_script) + ' ' + kind);
            const Drawn own = Compose(draw, true, false);
            // Left to Qt's writer: the same bytes as Qt's writer gives (checked for the first letter), no
            // font of the own writer.
            if (letter.m_letter == letters[0].m_letter)
            {
                EXPECT_EQ(own.m_bytes, Compose(draw, false, false).m_bytes);
            }
            EXPECT_EQ(FontsOfType(own.m_bytes, "/Type3"), 0);
            EXPECT_TRUE(own.m_strText.contains(kind == std::string("caption") ? QStringLiteral("invoice")
                                                                              : QStringLiteral("COPY")));
            if (letter.m_letter == letters[0].m_letter)
            {
                sheets << dir.filePath(QStringLiteral("%1.pdf").arg(QString::fromLatin1(kind)));
                QFile file(sheets.back());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(own.m_bytes) == own.m_bytes.size());
            }
        }
    }
    for (const QString& strSheet : sheets)
    {
        SCOPED_TRACE(strSheet.toStdString());
        QByteArray output;
        EXPECT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), strSheet}, &output), 0)
            << output.data();
        const QString strPng = dir.filePath(QStringLiteral("page.png"));
        const std::pair<QString, QStringList> renderers[] = {
            {QStringLiteral("pdftoppm"),
             {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
              QStringLiteral("-singlefile"), strSheet, strPng.chopped(4)}},
            {QStringLiteral("mutool"),
             {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("150"),
              QStringLiteral("-o"), strPng, strSheet}},
            {QStringLiteral("gs"),
             {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
              QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=png16m"), QStringLiteral("-r150"),
              QStringLiteral("-sOutputFile=") + strPng, strSheet}},
        };
        for (const auto& [strProgram, args] : renderers)
        {
            SCOPED_TRACE(strProgram.toStdString());
            QFile::remove(strPng);
            EXPECT_EQ(RunProgram(strProgram, args, &output), 0) << output.data();
            EXPECT_FALSE(output.contains("rror")) << output.data();
            EXPECT_GT(Inked(QImage(strPng).convertToFormat(QImage::Format_RGB32)), 20);
        }
    }
}

// A glyph's text comes from the document being written, and only where all its uses there stood for the
// same: the .notdef glyph that a control character and a character missing from the face share stands
// for neither, and what a job before drew carries into no other document.
TEST(PdfOverlayWriterTest, GlyphTextsComeOnlyFromTheDocumentAndOnlyWhereUnambiguous)
{
    const QString strRare = QString::fromUcs4(U"\U00020000");
    const struct
    {
        const char* m_name;
        QStringList m_earlier; // drawn in the job before, on the same thread
        QStringList m_texts;
        QString m_strRead; // visible characters read back, in order
    } cases[] = {
        {"a control character after a job with a missing character",
         {strRare},
         {QStringLiteral("Total\u0001100")},
         QStringLiteral("Total100")},
        {"a missing character and a control character in one document",
         {},
         {strRare, QStringLiteral("Total\u0001100")},
         QStringLiteral("Total100")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        auto draw = [](const QStringList& texts)
        {
            return [texts](CViewDevice& device)
            {
                for (qsizetype i = 0; i < texts.size(); ++i)
                    device.DrawText(QPointF(300, 300 + 200 * i), texts[i], Font("Nimbus Sans", 80), Qt::black,
                                    eAlignLeft | eAlignTop);
            };
        };
        if (!c.m_earlier.isEmpty())
            Compose(draw(c.m_earlier), true);
        const Drawn own = Compose(draw(c.m_texts), true);
        EXPECT_GT(FontsOfType(own.m_bytes, "/Type3"), 0);
        EXPECT_EQ(Visible(own.m_strText), c.m_strRead);
    }
}

// A ligature reads back as all the letters it was made of, in their order, doubled ones included.
TEST(PdfOverlayWriterTest, LigaturesReadAsAllTheirLetters)
{
    const QString texts[] = {QStringLiteral("office affix"), QStringLiteral("fluffy offline"),
                             QStringLiteral("Difficult fjord fit")};
    for (const QString& strText : texts)
    {
        SCOPED_TRACE(strText.toStdString());
        const auto draw = [&strText](CViewDevice& device)
        {
            device.DrawText(QPointF(300, 300), strText, Font("Noto Sans CJK SC", 80), Qt::black,
                            eAlignLeft | eAlignTop);
        };
        const Drawn own = Compose(draw, true);
        EXPECT_GT(FontsOfType(own.m_bytes, "/Type3"), 0);
        EXPECT_EQ(Visible(own.m_strText), Visible(strText));
    }
}
