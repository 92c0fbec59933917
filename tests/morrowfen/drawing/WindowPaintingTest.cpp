/*
 * Paints the window's watermark, stamp, caption and highlight through the real painter device into
 * small images, then samples or counts pixels of a given colour. Paint() wraps a painter and a
 * device around one drawing and ends both before the image is read; Count() does the looking. The
 * later tests turn to fonts: a reused device, devices sharing a CViewFontCache and text on a PDF
 * painter must give the same extents, pixels or bytes as drawing without anything kept.
 */
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/settings/StampConfig.h"
#include "morrowfen/settings/WaterMarkConfig.h"
#include "tests/support/GuiApplication.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace
{
// Painting into images on the offscreen platform; text needs a GUI application for its fonts.
class WindowPaintingTest : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite: Qt allows one application object per process,
    // and it must exist before fonts are used.
    static void SetUpTestSuite() { QvEnsureGuiApplication(); }

    static QImage WhiteImage(int nWidth, int nHeight)
    {
        QImage image(nWidth, nHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }

    // Paints with a printing painter device over the whole image.
    static void Paint(QImage& image, const std::function<void(CViewDevice&)>& draw)
    {
        QPainter painter(&image);
        CPainterViewDevice device(&painter, image.rect(), 1);
        draw(device);
    }

    static int Count(const QImage& image, const QRect& rc, const std::function<bool(QRgb)>& test)
    {
        int n = 0;
        // Cutting to the image keeps pixel() within valid coordinates; an area wholly outside
        // becomes empty and counts 0. QRect's right() and bottom() are the last pixels inside,
        // hence <= in the loops.
        const QRect area = rc.intersected(image.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += test(image.pixel(x, y)) ? 1 : 0;
        return n;
    }

    QTemporaryDir m_dir;
};

bool IsWhite(QRgb c)
{
    return qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255;
}

TEST_F(WindowPaintingTest, TiledTurnedWaterMarkLandsOnItsPlaces)
{
    CDrawingWindow window;
    window.SetSize(DwSize(100.0, 60.0));
    CWaterMarkConfig watermark;
    watermark.m_nWaterMarkType = 2;
    // Full-block characters leave no gaps, so the pixel at a tile's centre must be inked; ordinary
    // letters could be blank there.
    watermark.m_strWaterMarkText = QStringLiteral("\u2588\u2588");
    watermark.m_strWaterMarkTextFont = QStringLiteral("DejaVu Sans");
    watermark.m_nWaterMarkTextSize = 100; // 10 mm: 20 pixels at 2 pixels per mm
    watermark.m_nWaterMarkTextColor = 200;
    watermark.m_nWaterMarkTextRotation = 300;
    watermark.m_bWaterMarkTextTile = 1;
    // Both pitches 50 mm: 100 pixels.
    watermark.m_nWaterMarkTextVGapType = 3;
    watermark.m_strWaterMarkTextVGapValue = QStringLiteral("50");
    watermark.m_nWaterMarkTextHGapType = 3;
    watermark.m_strWaterMarkTextHGapValue = QStringLiteral("50");

    QImage image = WhiteImage(300, 200);
    Paint(image, [&](CViewDevice& device) { window.DrawWaterMark(&device, 20, 20, 2.0, 1, 0, watermark); });

    // The window spans (20, 20)-(220, 140); the tiles turn 30 degrees about its centre.
    QTransform world;
    // QTransform applies the last call first: a point is turned about the origin, then moved to
    // the window's centre (120, 80). Rotation 300 means 30 degrees counterclockwise, while
    // rotate() counts clockwise on a y-down image, hence -30.
    world.translate(120, 80);
    world.rotate(-30);
    auto isRed = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 60 && qBlue(c) < 60; };
    struct Place
    {
        double x, y;
    };
    // Places are pixel offsets in the unturned grid, with odd rows shifted by half the 100-pixel
    // pitch. (100, 0) lands at about (207, 30), inside the window, and is checked. (50, 100) lands
    // at about (213, 142), below the window's end at 140, and is skipped because the clip cuts
    // there.
    for (const Place& place : {Place{0, 0}, Place{100, 0}, Place{-100, 0}, Place{50, 100}, Place{-50, -100}})
    {
        const QPoint centre = world.map(QPointF(place.x, place.y)).toPoint();
        if (!QRect(20, 20, 200, 120).contains(centre))
            continue;
        SCOPED_TRACE(testing::Message() << place.x << "," << place.y);
        EXPECT_TRUE(isRed(image.pixel(centre)));
    }
    // Between two tiles of a row, and anywhere outside the window, nothing is drawn.
    EXPECT_TRUE(IsWhite(image.pixel(world.map(QPointF(50, 0)).toPoint())));
    EXPECT_EQ(Count(image, QRect(0, 0, 300, 20), isRed), 0);
    EXPECT_EQ(Count(image, QRect(0, 140, 300, 60), isRed), 0);
    EXPECT_EQ(Count(image, QRect(0, 0, 20, 200), isRed), 0);
}

TEST_F(WindowPaintingTest, StampLandsAtEachAnchor)
{
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(qRgb(255, 0, 0));
    const QString strPath = m_dir.filePath(QStringLiteral("seal.png"));
    ASSERT_TRUE(picture.save(strPath, "PNG"));
    CDrawingWindow window;
    window.SetSize(DwSize(120.0, 80.0));
    // The picture is pure red with green 0, yet the seal is looked for with green between 100 and
    // 200: on white paper it must come out as a paler red.
    auto isSeal = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 200 && qGreen(c) > 100; };
    for (int nAnchor = 1; nAnchor <= 9; ++nAnchor)
    {
        SCOPED_TRACE(nAnchor);
        CStampConfig stamp;
        stamp.m_strStampPictureName = strPath;
        stamp.m_nStampScale = 100;
        stamp.m_nReferencePoint = nAnchor;
        stamp.m_nAttachmentPoint = nAnchor;
        stamp.m_nOffsetX = 0;
        stamp.m_nOffsetY = 0;
        QImage image = WhiteImage(200, 150);
        Paint(image, [&](CViewDevice& device) { window.DrawStamp(&device, 10, 10, 1.0, 1, 0, stamp); });
        const int nColumn = (nAnchor - 1) % 3;
        const int nRow = (nAnchor - 1) / 3;
        // The picture's own grid point lies on the window's: inside the window at every anchor.
        const QRect expected(10 + nColumn * 60 - nColumn * 10, 10 + nRow * 40 - nRow * 5, 20, 10);
        // Anchor 9 gives (10 + 120 - 20, 10 + 80 - 10) = (110, 80), so the 20 x 10 picture ends in
        // the window's corner (130, 90). All its 200 pixels must be there; the second count finds
        // the same 200 in the whole image, so none lies elsewhere.
        EXPECT_EQ(Count(image, expected, isSeal), 200);
        EXPECT_EQ(Count(image, image.rect(), isSeal), 200);
    }
}

TEST_F(WindowPaintingTest, CaptionShowsThreeLinesInTheWindowCorner)
{
    CDrawingWindow window;
    window.SetSize(DwSize(150.0, 100.0));
    QImage image = WhiteImage(260, 200);
    const QStringList lines = {QStringLiteral("文件名:/tmp/发票.pdf"),
                               QStringLiteral("原始大小:A4; 比例：1:1"),
                               QStringLiteral("输出大小:A4; 比例：1.0")};
    Paint(image,
          [&](CViewDevice& device)
          {
              // The window's own clip is tighter than the caption; the caption widens it.
              device.SetClipRect(QRect(10, 10, 20, 20));
              window.DrawCaption(&device, 10, 10, 1.0, lines);
              // The clip box is the whole image again: the caption clears the clip and does not
              // put the narrow one back.
              EXPECT_EQ(device.GetClipBox(), QRect(0, 0, 260, 200));
          });
    auto isBlue = [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 120 && qGreen(c) < 120; };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // The window's 10 plus the inset of 20, then 32 per line. The gap checked below, rows 21
        // to 30 under a line's top, ends before the next line starts at 32.
        const int nTop = 30 + 32 * i;
        EXPECT_GT(Count(image, QRect(30, nTop, 220, 20), isBlue), 20);
        // The gap under each 20-unit line stays empty.
        EXPECT_EQ(Count(image, QRect(30, nTop + 21, 220, 10), isBlue), 0);
    }
    EXPECT_EQ(Count(image, QRect(0, 0, 30, 200), isBlue), 0);
}

TEST_F(WindowPaintingTest, HighlightTwiceRestoresTheScreen)
{
    CDrawingWindow window;
    window.SetLogRectOnScreen(QRect(20, 20, 60, 40));
    QImage image = WhiteImage(100, 100);
    // This pixel lies on the outer frame's top edge, y = 19, and shows that drawing the XOR frame
    // twice brings back a colour other than white too.
    image.setPixel(21, 19, qRgb(10, 200, 30));
    const QImage before = image;
    Paint(image, [&](CViewDevice& device) { window.Hilight(&device); });
    EXPECT_NE(image, before);
    EXPECT_NE(Count(image, QRect(19, 19, 63, 1), [](QRgb c) { return !IsWhite(c); }), 0);
    Paint(image, [&](CViewDevice& device) { window.Hilight(&device); });
    EXPECT_EQ(image, before);
}

TEST_F(WindowPaintingTest, PainterClipIgnoresPushedTransforms)
{
    QImage image = WhiteImage(50, 50);
    Paint(image,
          [](CViewDevice& device)
          {
              // The clip stays in device units while the fill moves: clip (0, 0)-(20, 20) and fill
              // (10, 10)-(50, 50) share 10 x 10 = 100 pixels, where a clip that moved too would
              // leave 400. The last fill lies outside the old clip, so its 25 pixels appear only
              // once ClearClip() has removed it.
              device.PushTransform(QTransform::fromTranslate(10, 10));
              device.SetClipRect(QRect(0, 0, 20, 20));
              device.FillRect(QRectF(0, 0, 40, 40), Qt::black);
              device.PopTransform();
              device.ClearClip();
              device.FillRect(QRectF(45, 45, 5, 5), Qt::black);
          });
    auto isBlack = [](QRgb c) { return c == qRgb(0, 0, 0); };
    EXPECT_EQ(Count(image, image.rect(), isBlack), 10 * 10 + 5 * 5);
    EXPECT_EQ(Count(image, QRect(10, 10, 10, 10), isBlack), 100);
}
} // namespace

TEST_F(WindowPaintingTest, ReusedDeviceMeasuresAndDrawsEachTextInItsOwnFont)
{
    // One device keeps what it last measured: each change of text, face, height or weight alone must show.
    const CViewFont chinese{QStringLiteral("Noto Sans CJK SC"), 20, 400, 0};
    const CViewFont small{QStringLiteral("DejaVu Sans"), 20, 400, 0};
    CViewFont big = small;
    big.m_nHeight = 40;
    CViewFont bold = small;
    bold.m_nWeight = 700;
    CViewFont serif = small;
    serif.m_strFace = QStringLiteral("DejaVu Serif");
    // From one step to the next everything stays the same, or one property changes (weight,
    // height, face or text), or several do. A measurement kept under too few of them would show as
    // a wrong extent or wrong pixels.
    const struct
    {
        QString strText;
        CViewFont font;
    } steps[] = {
        {QStringLiteral("仅供报销 COPY"), chinese},
        {QStringLiteral("仅供报销 COPY"), chinese},
        {QStringLiteral("WWWW"), small},
        {QStringLiteral("WWWW"), bold},
        {QStringLiteral("WWWW"), small},
        {QStringLiteral("WWWW"), big},
        {QStringLiteral("WWWW"), small},
        {QStringLiteral("WWWW"), serif},
        {QStringLiteral("iiii"), serif},
        {QStringLiteral("仅供报销 COPY"), chinese},
    };
    QImage reused = WhiteImage(400, 60 * std::size(steps));
    QPainter painter(&reused);
    CPainterViewDevice device(&painter, reused.rect(), 1);
    for (std::size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE(i);
        const auto& step = steps[i];
        // The reference comes from a device that has kept nothing; the 1 x 1 image is there
        // because a painter needs something to paint on.
        QImage image(1, 1, QImage::Format_RGB32);
        QPainter fresh(&image);
        EXPECT_EQ(device.GetTextExtent(step.strText, step.font),
                  CPainterViewDevice(&fresh, image.rect(), 1).GetTextExtent(step.strText, step.font));
        device.DrawText(QPointF(10, 60.0 * i), step.strText, step.font, Qt::black, 0);
    }
    painter.end();
    QImage apart = WhiteImage(reused.width(), reused.height());
    for (std::size_t i = 0; i < std::size(steps); ++i)
        Paint(apart, [&](CViewDevice& d)
              { d.DrawText(QPointF(10, 60.0 * i), steps[i].strText, steps[i].font, Qt::black, 0); });
    EXPECT_EQ(reused, apart);
    // Two blank images would be equal as well, so some ink is required.
    EXPECT_LT(Count(reused, reused.rect(), IsWhite), reused.width() * reused.height());
}

TEST_F(WindowPaintingTest, DevicesSharingFontsMeasureAndDrawEachTextInItsOwnFont)
{
    // More fonts than the cache keeps, asked for again after they were dropped, with texts that change
    // while the font stays: every device made on the shared fonts must measure and draw as a fresh one.
    std::vector<std::pair<QString, CViewFont>> steps;
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        for (int i = 0; i < 10; ++i)
        {
            const CViewFont font{i % 2 ? QStringLiteral("DejaVu Sans") : QStringLiteral("Noto Sans CJK SC"),
                                 14 + 2 * i, i % 3 ? 400 : 700, 0};
            steps.emplace_back(QStringLiteral("仅供报销 COPY"), font);
            steps.emplace_back(QStringLiteral("WWii %1").arg(i), font);
        }
    }
    CViewFontCache fonts;
    QImage shared = WhiteImage(500, 40 * static_cast<int>(steps.size()));
    QPainter painter(&shared);
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& [strText, font] = steps[i];
        // The device is new at each step, so what carries over between steps is held by the cache
        // or the painter, which all steps share.
        CPainterViewDevice device(&painter, shared.rect(), 1, &fonts);
        QImage image(1, 1, QImage::Format_RGB32);
        QPainter fresh(&image);
        EXPECT_EQ(device.GetTextExtent(strText, font),
                  CPainterViewDevice(&fresh, image.rect(), 1).GetTextExtent(strText, font));
        device.DrawText(QPointF(250, 40.0 * i), strText, font, Qt::black, i % 2 ? eAlignRight : eAlignCenter);
    }
    painter.end();
    QImage apart = WhiteImage(shared.width(), shared.height());
    for (std::size_t i = 0; i < steps.size(); ++i)
        Paint(apart,
              [&](CViewDevice& d)
              {
                  d.DrawText(QPointF(250, 40.0 * i), steps[i].first, steps[i].second, Qt::black,
                             i % 2 ? eAlignRight : eAlignCenter);
              });
    EXPECT_EQ(shared, apart);
    EXPECT_LT(Count(shared, shared.rect(), IsWhite), shared.width() * shared.height());
}

TEST_F(WindowPaintingTest, AFontScopeLastsAsLongAsItself)
{
    EXPECT_EQ(CViewFontCache::Current(), nullptr);
    CViewFontCache outer;
    CViewFontCache inner;
    {
        CViewFontCache::Scope outerScope(outer);
        EXPECT_EQ(CViewFontCache::Current(), &outer);
        {
            CViewFontCache::Scope innerScope(inner);
            EXPECT_EQ(CViewFontCache::Current(), &inner);
        }
        // Ending the inner scope must bring back the outer cache, not null; the blocks end the
        // scopes in the reverse order of their making.
        EXPECT_EQ(CViewFontCache::Current(), &outer);
    }
    EXPECT_EQ(CViewFontCache::Current(), nullptr);
}

TEST_F(WindowPaintingTest, TextsDrawnAgainOnAPdfPainterWriteTheSameBytes)
{
    // A text drawn more than once on a PDF painter is placed from the glyph runs kept in the fonts; the
    // file must be byte for byte the one drawn without them. Lines the runs cannot stand for (breaks,
    // tabs, right-to-left, a trailing space) are drawn as always.
    const CViewFont caption{QStringLiteral("Arial"), 20, 400, 0};
    const CViewFont mark{QStringLiteral("Noto Sans CJK SC"), 97, 700, 300};
    const struct
    {
        QString strText;
        CViewFont font;
        int nAlign;
        QTransform transform;
        // True where glyph runs can stand for the line, so RunsOf() must return some; false where
        // it must return null.
        bool bPlain;
    } cases[] = {
        {QStringLiteral("文件名:invoice00000.pdf"), caption, eAlignLeft | eAlignTop, QTransform(), true},
        {QStringLiteral("原始大小:A5; 比例：1:1"), caption, eAlignCenter | eAlignBaseline,
         QTransform::fromTranslate(0.37, 0.71), true},
        {QStringLiteral("office ﬁ AV Wa Ünïcödé 😀"), caption, eAlignRight | eAlignBottom,
         QTransform::fromScale(0.5, 0.75), true},
        {QStringLiteral("仅供报销 COPY"), mark, eAlignCenter | eAlignBaseline,
         QTransform().translate(120.3, 80.6).rotate(-30), true},
        {QStringLiteral("two\nlines"), caption, eAlignLeft | eAlignTop, QTransform(), false},
        {QStringLiteral("a\ttab"), caption, eAlignLeft | eAlignTop, QTransform(), false},
        {QStringLiteral("שלום abc"), caption, eAlignCenter | eAlignTop, QTransform(), false},
        {QStringLiteral("trailing "), caption, eAlignRight | eAlignTop, QTransform(), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.strText.toStdString());
        // Three times on each page: once as it comes, once shaped for the runs, once from them.
        auto write = [&c](CViewFontCache* pShared)
        {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            writer.setResolution(600);
            QPainter painter(&writer);
            for (int i = 0; i < 3; ++i)
            {
                // Each draw gets a new device, so anything the later draws reuse has to come from
                // the cache passed in, which outlives the device.
                CPainterViewDevice device(&painter, QRect(0, 0, 4000, 4000), 1, pShared);
                device.PushTransform(c.transform);
                device.DrawText(QPointF(700.3 + 400 * i, 900.6), c.strText, c.font, Qt::blue, c.nAlign);
                device.PopTransform();
            }
            if (pShared)
            {
                // Looked up while the painter is still active, since RunsOf() takes the painter,
                // here with the entry's font set on it. This happens on the cached page alone, so
                // the comparison of the files also shows that the lookup leaves no trace in the
                // output.
                CViewFontCache::Entry& entry = pShared->Use(c.font);
                painter.setFont(entry.m_font);
                EXPECT_EQ(CViewFontCache::RunsOf(entry, c.strText, painter) != nullptr, c.bPlain);
            }
            // Ending the painter completes the PDF; until then the buffer lacks the closing part
            // of the file.
            painter.end();
            // The only thing that may differ is the time the file was made.
            static const QRegularExpression date(QStringLiteral("/CreationDate \\([^)]*\\)"));
            // Latin-1 maps each byte to one character, so comparing the strings compares the
            // bytes.
            return QString::fromLatin1(bytes).replace(date, QString());
        };
        CViewFontCache fonts;
        const QString shaped = write(&fonts);
        EXPECT_EQ(shaped, write(nullptr));
        // An embedded font shows that the page really holds text; two files without any would
        // match too.
        EXPECT_TRUE(shaped.contains(QStringLiteral("/FontFile")));
    }
}
