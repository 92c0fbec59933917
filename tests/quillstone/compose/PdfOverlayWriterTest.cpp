#include "quillstone/compose/PdfOverlayWriter.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/compose/PdfSheetViewDevice.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/quillstone/PdfFixtures.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <QFile>
#include <QPainter>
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
// or by Qt's PDF writer.
Drawn Compose(const std::function<void(CViewDevice&)>& draw, bool bOwnWriter)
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
