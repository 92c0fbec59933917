/*
 * Sends drawing calls to a PDF sheet device and checks that the saved PDF looks like the same
 * calls on a painter over an image. The fixture writes a one-page invoice, opens it and keeps its
 * view port, which several tests draw as a placed page. Control runs from BeginSheet through a
 * device's calls to EndSheet and Save; the result is reopened and judged by its pixels, texts or
 * sizes. The device holds drawing back and turns runs of it into overlay pages, so the tests also
 * cover the order of runs and their sharing between sheets.
 */
#include "quillstone/compose/PdfSheetViewDevice.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/PdfViewPort.h"
#include "tests/quillstone/PdfFixtures.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace PdfFixtures;

namespace
{
// Serves both as the composer's resolution and as the rendering resolution, so one drawing unit is
// one pixel and the pixel checks can use the numbers of the draw calls.
constexpr int kDpi = 100;
// 100 / 25.4 is about 3.937, so a page of 210 x 148 mm becomes 827 x 583 units after rounding.
constexpr double kUnitsPerMm = kDpi / 25.4;

// The same drawing on the PDF sheet device and on a painter over an image must look alike; on the PDF
// device the page is placed, not rasterised.
class PdfSheetViewDeviceTest : public ::testing::Test
{
protected:
    // A fatal assertion in here keeps the test body from running, so the tests may use m_pViewPort
    // without checking it for null.
    void SetUp() override
    {
        // Sources are released by a static call, not through a document, so that a test does not
        // start with those an earlier one left.
        CPdfDrawingDoc::ReleaseAllSources();
        m_context.m_pProject = &m_project;
        m_strInvoice = m_dir.filePath("invoice.pdf");
        ASSERT_TRUE(WriteInvoice(m_strInvoice, {{QSizeF(210, 148), "增值税电子普通发票", Qt::red, true}}));
        CDrawingDoc* doc = CPDFFileAcceptHelper().AcceptFile(m_strInvoice, &m_context);
        ASSERT_NE(doc, nullptr);
        // dynamic_cast gives null when the object behind the stub is of another type, which the
        // next assertion catches.
        m_pViewPort = dynamic_cast<CPdfViewPort*>(doc->GetViewPorts()->front().Stub()->Object());
        ASSERT_NE(m_pViewPort, nullptr);
    }

    // Runs draw twice, on a PDF sheet and then on a painter, and compares the two pictures, so the
    // callback must issue the same calls both times. The fatal assertions return from this helper
    // only; the calling test goes on after them.
    void Compare(const QSizeF& sheetMm, const std::function<void(CViewDevice&)>& draw)
    {
        CPdfSheetComposer composer(4, kDpi);
        ASSERT_TRUE(composer.BeginSheet(sheetMm));
        {
            // The inner scope destroys the device before the sheet is ended. The opposite order is
            // covered by RepeatedDrawingIsPlacedAgainAndLooksTheSame.
            CPdfSheetViewDevice device(composer);
            EXPECT_EQ(device.IsPrinting(), 1);
            EXPECT_EQ(device.CanPlaceSourcePage(), 1);
            draw(device);
        }
        composer.EndSheet();
        const QString out = m_dir.filePath("device.pdf");
        ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());
        CPdfSource result;
        ASSERT_EQ(result.Open(out), EPdfReadError::None);
        const QImage rendered = result.RenderPage(0, kDpi, kDpi);

        // Takes its size from the rendered page, so the two images agree however the renderer
        // rounds a height such as 297 mm, which is 1169.3 units.
        QImage expected(rendered.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            // The block ends the painter before the image is read below.
            QPainter painter(&expected);
            CPainterViewDevice device(&painter, expected.rect(), 1);
            draw(device);
        }
        // Two blank pages would match too: both must show what was drawn.
        EXPECT_GT(InkedPixels(expected), 500);
        EXPECT_GT(InkedPixels(rendered), 500);
        // A mean over the whole picture tolerates small differences in edge smoothing, but a small
        // misplaced mark could also pass under it. That is why some tests probe single pixels of
        // m_rendered as well.
        EXPECT_LT(MeanDifference(rendered, expected), 1.0);
        // Kept for pixel checks after the call; it is set only if no fatal assertion came first.
        m_rendered = rendered;
    }

    // Counts the pixels whose grey value is below 200: white does not count, the light grey (192,
    // 192, 192) still does. The conversion to RGB32 makes each pixel one QRgb, which the cast of
    // the scan line relies on.
    static int InkedPixels(const QImage& image)
    {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < rgb.height(); ++y)
        {
            const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x)
                n += qGray(line[x]) < 200;
        }
        return n;
    }

    // Members are destroyed in reverse order, so the directory, declared first, goes last, after
    // the project and the context.
    QTemporaryDir m_dir;
    CInforProject m_project;
    CKestrinContex m_context;
    QString m_strInvoice;
    // Borrowed from the opened document; the fixture never deletes it.
    CPdfViewPort* m_pViewPort = nullptr;
    QImage m_rendered;
};
} // namespace

TEST_F(PdfSheetViewDeviceTest, PlacedPagesFollowTransformsClipsAndQuarterTurns)
{
    const QRect rcUpright(0, 0, qRound(210 * kUnitsPerMm), qRound(148 * kUnitsPerMm));
    // Turned by 90 degrees the page is 583 units wide and 827 high, so the sides are swapped here.
    const QRect rcTurned(0, 0, qRound(148 * kUnitsPerMm), qRound(210 * kUnitsPerMm));
    // The cases move, turn, trim and scale the page. Moved by 30, the 827 units of page reach to
    // 857 on a sheet 827 wide, so its right edge must be cut alike on both devices. The trimmed
    // window shows 567 x 463 units while the page rectangle stays whole, so the page must be
    // cropped and not shrunk.
    struct Case
    {
        const char* name;
        double dAngle;
        QRect rcPage;
        QRect rcWindow;
        QTransform transform;
    } cases[] = {
        {"upright, moved", 0, rcUpright, rcUpright, QTransform::fromTranslate(30, 60)},
        {"quarter turn", 90, rcTurned, rcTurned, QTransform::fromTranslate(50, 20)},
        {"trimmed window", 0, rcUpright, rcUpright.adjusted(60, 40, -200, -80), QTransform()},
        {"scaled by the transform", 0, rcUpright, rcUpright, QTransform::fromScale(0.5, 0.5)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Compare(QSizeF(210, 297),
                [&](CViewDevice& device)
                {
                    // The transform lies outside OnDraw, so the placed page itself has to follow
                    // it.
                    device.PushTransform(c.transform);
                    m_pViewPort->OnDraw(&device, c.rcPage, c.rcWindow, c.dAngle, 1, 1, 1, 0, 0, 0, 0,
                                        nullptr);
                    device.PopTransform();
                });
    }
}

TEST_F(PdfSheetViewDeviceTest, DrawingAfterAPlacementKeepsItsClipAndTransform)
{
    const QRect rcPage(0, 0, qRound(210 * kUnitsPerMm), qRound(148 * kUnitsPerMm));
    Compare(QSizeF(210, 297),
            [&](CViewDevice& device)
            {
                // Drawn before the placement, so the sheet has drawing both below and above the
                // page.
                device.FillRect(QRectF(0, 0, 900, 60), QColor(0, 160, 0));
                // Set before the transform, so it stays in sheet units: of the page moved by (100,
                // 100), 400 x 400 units remain visible.
                device.SetClipRect(QRect(0, 0, 500, 500));
                device.PushTransform(QTransform::fromTranslate(100, 100));
                m_pViewPort->OnDraw(&device, rcPage, rcPage, 0, 1, 1, 1, 0, 0, 0, 0, nullptr);
                // After the page: a new overlay page, with the clip and the transform still in force.
                device.FillRect(QRectF(300, 300, 300, 100), QColor(0, 0, 200));
                CViewFont font;
                font.m_strFace = QStringLiteral("Noto Sans CJK SC");
                font.m_nHeight = 30;
                device.DrawText(QPointF(20, 420), QStringLiteral("页眉文字"), font, Qt::black,
                                eAlignLeft | eAlignTop);
                device.PopTransform();
                device.ClearClip();
                // Shows that both the clip and the transform are gone. The old clip would hide
                // this square entirely, and with the shift it would start at (700, 1000) and miss
                // the probe at (650, 950).
                device.FillRect(QRectF(600, 900, 100, 100), QColor(200, 0, 200));
            });
    // The blue bar is cut at the clip's right edge (500 units), 100 units in from its transformed start.
    const QRgb blue = qRgb(0, 0, 200);
    EXPECT_EQ(m_rendered.pixel(450, 450), blue);
    // Without the clip the bar would run from 400 to 700 and this point would be blue.
    EXPECT_NE(m_rendered.pixel(520, 450), blue);
    EXPECT_EQ(m_rendered.pixel(650, 950), qRgb(200, 0, 200));
    // The caption is read back as text, so it must still be text in the saved file and not merely
    // a picture of letters.
    QString text;
    CPdfSource result;
    ASSERT_EQ(result.Open(m_dir.filePath("device.pdf")), EPdfReadError::None);
    for (const auto& box : result.GetPageTexts(0))
        text += box.m_strText;
    EXPECT_TRUE(text.contains(QStringLiteral("页眉文字"))) << qPrintable(text);
}

TEST_F(PdfSheetViewDeviceTest, EveryKindOfHeldBackCallIsDrawnAsThePainterDrawsIt)
{
    // One run holding each kind of call, with a transform pushed and popped inside it: the overlay page,
    // drawn later from what the run kept, must show what a painter shows at once.
    QImage seal(40, 40, QImage::Format_ARGB32);
    seal.fill(QColor(220, 0, 0));
    Compare(QSizeF(210, 297),
            [&](CViewDevice& device)
            {
                device.SetClipRect(QRect(0, 0, 700, 700));
                device.FillRect(QRectF(20, 20, 200, 40), QColor(0, 160, 0));
                // The scale acts on the points first and the shift second: (100, 50) goes to (500,
                // 200). The other way round it would go to (800, 300).
                device.PushTransform(QTransform::fromTranslate(300, 100).scale(2, 2));
                CViewPen pen;
                pen.m_color = QColor(0, 0, 200);
                pen.m_nWidth = 6;
                device.DrawPolyline(QPolygonF({QPointF(0, 0), QPointF(100, 0), QPointF(100, 50)}), pen);
                device.PopTransform();
                CViewFont font;
                font.m_strFace = QStringLiteral("Noto Sans CJK SC");
                font.m_nHeight = 40;
                device.DrawText(QPointF(350, 450), QStringLiteral("仅供报销"), font, Qt::black, eAlignCenter);
                device.DrawImage(QRectF(500, 550, 40, 40), seal, 1.0);
                device.ClearClip();
            });
    EXPECT_EQ(m_rendered.pixel(100, 40), qRgb(0, 160, 0));
    // The line's corner lands where the inner transform puts it (300 + 2 * 100, 100 + 2 * 50).
    EXPECT_EQ(m_rendered.pixel(450, 100), qRgb(0, 0, 200));
    // Lies on the second stretch of the line, from (500, 100) down to (500, 200), so the polyline
    // must have kept its last point.
    EXPECT_EQ(m_rendered.pixel(500, 180), qRgb(0, 0, 200));
    EXPECT_EQ(m_rendered.pixel(520, 570), qRgb(220, 0, 0));
}

TEST_F(PdfSheetViewDeviceTest, RepeatedDrawingIsPlacedAgainAndLooksTheSame)
{
    const QRect rcPage(0, 0, qRound(210 * kUnitsPerMm), qRound(148 * kUnitsPerMm));
    QImage seal(60, 60, QImage::Format_ARGB32);
    // The seal is transparent around its disc, so its alpha has to survive or the corners would
    // cover the page below.
    seal.fill(Qt::transparent);
    {
        QPainter painter(&seal);
        painter.setBrush(QColor(220, 0, 0));
        painter.drawEllipse(QRect(5, 5, 50, 50));
    }
    CViewFont font;
    font.m_strFace = QStringLiteral("Noto Sans CJK SC");
    font.m_nHeight = 30;
    // A watermark under the page, a stamp over it and a caption that differs from sheet to sheet.
    auto draw = [&](CViewDevice& device, const QString& strCaption)
    {
        // The page must lie over the watermark and under the stamp, so the placement splits the
        // drawing into separate overlay pages. The caption follows once the clip is cleared and
        // gets its own page, which lets the other two be shared between sheets.
        device.SetClipRect(rcPage);
        device.PushTransform(QTransform::fromTranslate(10, 10));
        device.DrawText(QPointF(100, 200), QStringLiteral("仅供报销"), font, QColor(192, 192, 192),
                        eAlignLeft);
        device.PopTransform();
        device.ClearClip();
        m_pViewPort->OnDraw(&device, rcPage, rcPage, 0, 1, 1, 1, 0, 0, 0, 0, nullptr);
        device.SetClipRect(rcPage);
        device.DrawImage(QRectF(700, 450, 60, 60), seal, 1.0);
        device.ClearClip();
        device.DrawText(QPointF(50, 40), strCaption, font, Qt::blue, eAlignLeft | eAlignTop);
    };
    const QStringList captions = {QStringLiteral("发票一"), QStringLiteral("发票二"),
                                  QStringLiteral("发票三")};

    CPdfSheetComposer composer(4, kDpi);
    for (const QString& caption : captions)
    {
        ASSERT_TRUE(composer.BeginSheet(QSizeF(210, 297)));
        // A new device is made for each sheet, so drawing can only be recognised as repeated
        // through the composer they have in common.
        CPdfSheetViewDevice device(composer);
        draw(device, caption);
        // Ended while the device still holds the caption: it must land all the same.
        composer.EndSheet();
    }
    // Same drawing and same caption as the first sheet. Only the height differs, 250 mm against
    // 297, so new overlay pages here come from the sheet size alone.
    ASSERT_TRUE(composer.BeginSheet(QSizeF(210, 250)));
    {
        CPdfSheetViewDevice device(composer);
        draw(device, captions[0]);
    }
    composer.EndSheet();
    // Watermark, stamp and caption of the first sheet, a caption for each further sheet, and all three for
    // the sheet of another size.
    EXPECT_EQ(composer.GetOverlayPageCount(), 3 + 2 + 3);
    const QString out = m_dir.filePath("repeated.pdf");
    ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());
    CPdfSource result;
    ASSERT_EQ(result.Open(out), EPdfReadError::None);
    ASSERT_EQ(result.GetPageCount(), 4);

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const QImage rendered = result.RenderPage(i, kDpi, kDpi);
        QImage expected(rendered.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            CPainterViewDevice device(&painter, expected.rect(), 1);
            // For the fourth sheet i % 3 is 0, the caption it was drawn with.
            draw(device, captions[i % 3]);
        }
        EXPECT_LT(MeanDifference(rendered, expected), 1.0);
        QString text;
        for (const auto& box : result.GetPageTexts(i))
            text += box.m_strText;
        EXPECT_TRUE(text.contains(captions[i % 3])) << qPrintable(text);
        // The watermark must be readable on the sheets that reuse its overlay page too, not just
        // on the first.
        EXPECT_TRUE(text.contains(QStringLiteral("仅供报销"))) << qPrintable(text);
    }
}

TEST_F(PdfSheetViewDeviceTest, TwoDevicesOnOneSheetKeepTheDrawingOrder)
{
    CPdfSheetComposer composer(4, kDpi);
    ASSERT_TRUE(composer.BeginSheet(QSizeF(210, 297)));
    {
        CPdfSheetViewDevice first(composer);
        CPdfSheetViewDevice second(composer);
        // The calls alternate between two devices that both live to the end of the block. If each
        // kept its drawing until it was destroyed, blue would land first and red would cover it at
        // (170, 170). The probes expect blue there, and green at (250, 250), where the three
        // squares overlap.
        first.FillRect(QRectF(100, 100, 200, 200), Qt::red);
        second.FillRect(QRectF(150, 150, 200, 200), Qt::blue);
        first.FillRect(QRectF(200, 200, 200, 200), Qt::green);
    }
    composer.EndSheet();
    const QString out = m_dir.filePath("two.pdf");
    ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());
    CPdfSource result;
    ASSERT_EQ(result.Open(out), EPdfReadError::None);
    const QImage rendered = result.RenderPage(0, kDpi, kDpi);
    EXPECT_EQ(rendered.pixel(120, 120), qRgb(255, 0, 0));
    EXPECT_EQ(rendered.pixel(170, 170), qRgb(0, 0, 255));
    EXPECT_EQ(rendered.pixel(250, 250), qRgb(0, 255, 0));
}

TEST_F(PdfSheetViewDeviceTest, CaptionsOfManySheetsLandOnTheirOwnSheets)
{
    // More sheets than the composer has threads, of two sizes, with a picture drawn at once on some: each
    // sheet must get its own caption, whichever thread drew it.
    constexpr int kSheets = 40;
    CViewFont font;
    font.m_strFace = QStringLiteral("Noto Sans CJK SC");
    font.m_nHeight = 30;
    CPdfSheetComposer composer(4, kDpi);
    for (int i = 0; i < kSheets; ++i)
    {
        // The loop has no EndSheet: beginning a sheet has to finish the one before it, and only
        // the last is ended explicitly.
        ASSERT_TRUE(composer.BeginSheet(i % 2 ? QSizeF(148, 210) : QSizeF(210, 297)));
        if (i % 3 == 0)
        {
            // This painter works in millimetres, unlike the device with its units: the square
            // spans 10 to 30 mm across and 100 to 120 mm down.
            QPainter* painter = composer.BeginOverlay();
            ASSERT_NE(painter, nullptr);
            painter->fillRect(QRectF(10, 100, 20, 20), Qt::green);
            composer.EndOverlay();
        }
        CPdfSheetViewDevice device(composer);
        // Each caption sits 10 units lower than the one before, so a swapped caption differs in
        // place as well as in text. The last starts at 430 units, about 109 mm, which still fits
        // the sheets 210 mm high.
        device.DrawText(QPointF(50, 40 + 10 * i), QStringLiteral("第%1张").arg(i), font, Qt::blue,
                        eAlignLeft | eAlignTop);
    }
    composer.EndSheet();
    const QString out = m_dir.filePath("many.pdf");
    ASSERT_TRUE(composer.Save(out)) << qPrintable(composer.GetLastError());
    CPdfSource result;
    ASSERT_EQ(result.Open(out), EPdfReadError::None);
    ASSERT_EQ(result.GetPageCount(), kSheets);
    for (int i = 0; i < kSheets; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(result.GetPageSizeMm(i).width(), i % 2 ? 148 : 210, 0.01);
        QString text;
        QRectF box;
        for (const auto& piece : result.GetPageTexts(i))
        {
            text += piece.m_strText;
            // Uniting with the initial null rectangle gives the piece itself, so the box grows
            // from the first piece and not from the origin.
            box = box.united(piece.m_rcMm);
        }
        EXPECT_EQ(text, QStringLiteral("第%1张").arg(i));
        // Neighbouring captions are only 2.54 mm apart, less than this tolerance, so it is the
        // text comparison above that tells them from each other.
        EXPECT_NEAR(box.top(), (40 + 10 * i) / kUnitsPerMm, 3);
    }
    // Sheet 0 is of the large size, 3 and 39 of the small one; all three carry the picture.
    for (int i : {0, 3, kSheets - 1})
    {
        SCOPED_TRACE(i);
        const QImage rendered = result.RenderPage(i, kDpi, kDpi);
        // The middle of the square, (20, 110) mm, is pixel (79, 433).
        const QRgb pixel = rendered.pixel(qRound(20 * kUnitsPerMm), qRound(110 * kUnitsPerMm));
        EXPECT_EQ(pixel == qRgb(0, 255, 0), i % 3 == 0);
    }
}

TEST_F(PdfSheetViewDeviceTest, ADrawingIsPlacedAgainOnlyWhenEveryPartOfItIsTheSame)
{
    // Sheets drawn alike share one overlay page; a change of any one part of any call must make a page of
    // its own, or a sheet would show another sheet's drawing.
    struct Drawing
    {
        // The defaults are the common starting point. A field added here needs its own entry in
        // changes, or nothing checks that it keeps drawings apart.
        QRect rcClip{0, 0, 600, 500};
        QTransform transform = QTransform::fromTranslate(10, 10);
        QPointF ptText{100, 200};
        QString strText = QStringLiteral("仅供报销 COPY");
        CViewFont font{QStringLiteral("Noto Sans CJK SC"), 30, 400, 0};
        QColor textColor{192, 192, 192};
        int nAlign = eAlignLeft;
        QRectF rcFill{20, 20, 40, 30};
        QColor fillColor{0, 128, 0};
        // A polygon made from a rectangle has five points, the first repeated at the end; the
        // "line" change appends a sixth.
        QPolygonF line{QRectF(10, 10, 190, 110)};
        CViewPen pen;
        QTransform inner = QTransform::fromScale(2, 2);
        double dOpacity = 1.0;
        bool bOtherSeal = false;
    };
    QImage seal(20, 20, QImage::Format_ARGB32);
    seal.fill(QColor(220, 0, 0));
    QImage otherSeal(20, 20, QImage::Format_ARGB32);
    otherSeal.fill(QColor(0, 0, 220));
    auto draw = [&seal, &otherSeal](CViewDevice& device, const Drawing& d)
    {
        device.SetClipRect(d.rcClip);
        device.PushTransform(d.transform);
        device.DrawText(d.ptText, d.strText, d.font, d.textColor, d.nAlign);
        device.FillRect(d.rcFill, d.fillColor);
        // A transform pushed while the drawing is held back is part of it.
        device.PushTransform(d.inner);
        device.DrawPolyline(d.line, d.pen);
        device.PopTransform();
        device.DrawImage(QRectF(300, 300, 20, 20), d.bOtherSeal ? otherSeal : seal, d.dOpacity);
        device.PopTransform();
        device.ClearClip();
    };
    // Each entry alters one part of a fresh Drawing, so a part missing from the comparison fails
    // under its own name. The clip's right() starts at 599, since QRect counts the last column,
    // and 601 widens it by two. The HSV entry is the same visible grey as the default, (192, 192,
    // 192), so colours must be compared with their model and not only by their RGB values.
    const std::vector<std::pair<const char*, std::function<void(Drawing&)>>> changes = {
        {"nothing", [](Drawing&) {}},
        {"clip", [](Drawing& d) { d.rcClip.setRight(601); }},
        {"transform", [](Drawing& d) { d.transform.translate(0, 0.5); }},
        {"text place", [](Drawing& d) { d.ptText.rx() += 0.25; }},
        {"text", [](Drawing& d) { d.strText += QStringLiteral("!"); }},
        {"face", [](Drawing& d) { d.font.m_strFace = QStringLiteral("DejaVu Sans"); }},
        {"height", [](Drawing& d) { d.font.m_nHeight = 31; }},
        {"weight", [](Drawing& d) { d.font.m_nWeight = 700; }},
        {"escapement", [](Drawing& d) { d.font.m_nEscapement = 300; }},
        {"text colour", [](Drawing& d) { d.textColor.setAlpha(128); }},
        {"text colour model (HSV)", [](Drawing& d) { d.textColor = QColor::fromHsv(0, 0, 192); }},
        {"align", [](Drawing& d) { d.nAlign = eAlignCenter; }},
        {"fill", [](Drawing& d) { d.rcFill.setHeight(31); }},
        {"fill colour", [](Drawing& d) { d.fillColor = QColor(0, 129, 0); }},
        {"line", [](Drawing& d) { d.line << QPointF(300, 10); }},
        {"pen width", [](Drawing& d) { d.pen.m_nWidth = 2; }},
        {"pen dots", [](Drawing& d) { d.pen.m_bDotted = true; }},
        {"pen colour", [](Drawing& d) { d.pen.m_color = QColor(0, 0, 1); }},
        {"pen colour model (CMYK)", [](Drawing& d) { d.pen.m_color = QColor::fromCmyk(0, 0, 0, 255); }},
        {"inner transform", [](Drawing& d) { d.inner.rotate(90); }},
        {"picture", [](Drawing& d) { d.bOtherSeal = true; }},
        {"opacity", [](Drawing& d) { d.dOpacity = 0.5; }},
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE(name);
        Drawing changed;
        change(changed);
        CPdfSheetComposer composer(4, kDpi);
        // The two drawings alternate, so the third sheet must find the first one's overlay page
        // again although another drawing came between. Two pages for four sheets means that both
        // were reused.
        for (const Drawing& d : {Drawing(), changed, Drawing(), changed})
        {
            ASSERT_TRUE(composer.BeginSheet(QSizeF(210, 297)));
            {
                CPdfSheetViewDevice device(composer);
                draw(device, d);
            }
            composer.EndSheet();
        }
        // Compared as a std::string, because comparing the bare pointers would not compare the
        // text.
        const bool bSame = std::string(name) == "nothing";
        EXPECT_EQ(composer.GetOverlayPageCount(), bSame ? 1 : 2);
    }
}
