/*
 * Runs the window's watermark, stamp, caption, highlight and grip drawing against a recording
 * device and checks the recorded calls: points, fonts, colours, rectangles and clips rather than
 * pixels. A test adjusts a config or the window, makes a drawing call and picks out what was
 * recorded by kind with Of(). At scale 1.0 one mm is one device unit, so the expected places can
 * be worked out by hand. Several tests end by asking for IsClipped(), because the device outlives
 * the call and a clip left on it would cut whatever is drawn next.
 */
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/StampConfig.h"
#include "morrowfen/settings/WaterMarkConfig.h"
#include "tests/support/RecordingViewDevice.h"

#include <QTemporaryDir>

#include <cmath>
#include <set>

#include <gtest/gtest.h>

namespace
{
using Rec = RecordingViewDevice;

// GoogleTest builds a new fixture for each test, so a turn or trim set on m_window in one test
// does not reach the next.
class WindowDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_window.SetSize(DwSize(100.0, 50.0));
        m_window.SetPosition(DwPoint(0.0, 0.0));
    }

    // A width x height picture of one colour, saved as PNG.
    QString WritePicture(const char* lpszName, int nWidth, int nHeight)
    {
        QImage image(nWidth, nHeight, QImage::Format_ARGB32);
        image.fill(qRgb(255, 0, 0));
        const QString strPath = m_dir.filePath(QString::fromLatin1(lpszName));
        // The format is named here rather than taken from the file name, so names without an
        // extension work too, as in the fitted stamp cases.
        EXPECT_TRUE(image.save(strPath, "PNG"));
        return strPath;
    }

    // The starting point for the text tests, which override just the fields they are about. Sizes
    // and offsets are in tenths of a mm, so a text size of 100 gives a font height of 10 at scale
    // 1.0.
    CWaterMarkConfig TextWaterMark()
    {
        CWaterMarkConfig watermark;
        watermark.m_nWaterMarkType = 2;
        watermark.m_strWaterMarkText = QStringLiteral("AB");
        watermark.m_nWaterMarkTextSize = 100;
        watermark.m_bWaterMarkTextTile = 1;
        watermark.m_nWaterMarkTextRotation = 0;
        watermark.m_nWaterMarkTextVGapType = 0;
        watermark.m_nWaterMarkTextHGapType = 0;
        return watermark;
    }

    CDrawingWindow m_window;
    QTemporaryDir m_dir;
};

TEST_F(WindowDrawingTest, WaterMarkTypeZeroLeavesTheDeviceUntouched)
{
    // -1 has every bit set, so it would pass a test of single bits; it must count as no watermark
    // just as 0 does.
    for (int nType : {0, -1})
    {
        SCOPED_TRACE(nType);
        Rec device;
        CWaterMarkConfig watermark = TextWaterMark();
        watermark.m_nWaterMarkType = nType;
        m_window.DrawWaterMark(&device, 0, 0, 1.0, 1, 0, watermark);
        EXPECT_TRUE(device.m_calls.empty());
    }
}

TEST_F(WindowDrawingTest, EmptyTextDrawsNothingAndClearsTheClip)
{
    Rec device;
    CWaterMarkConfig watermark = TextWaterMark();
    watermark.m_strWaterMarkText.clear();
    m_window.DrawWaterMark(&device, 0, 0, 1.0, 1, 0, watermark);
    EXPECT_TRUE(device.Of(Rec::eText).empty());
    EXPECT_FALSE(device.IsClipped());
}

TEST_F(WindowDrawingTest, WindowOutsideTheClipBoxDrawsNothing)
{
    Rec device(QRect(500, 500, 100, 100));
    CWaterMarkConfig watermark = TextWaterMark();
    m_window.DrawWaterMark(&device, 0, 0, 1.0, 1, 0, watermark);
    EXPECT_TRUE(device.m_calls.empty());
}

TEST_F(WindowDrawingTest, TextColourFadesTowardsWhite)
{
    struct Case
    {
        const char* name;
        int colorMode;
        int transparency;
        QColor expected;
    };
    // Configured colour: red 200, green 100, blue 50.
    const int nGray = static_cast<int>(0.114 * 50 + 0.587 * 100 + 0.299 * 200);
    // Grey is the weighted sum 5.7 + 58.7 + 59.8 = 124.2, cut to 124. Half way to white, red is
    // 200 / 2 + 127 = 227: the white part, 127.5, is cut as well, so 228 would be wrong.
    const Case cases[] = {
        {"colour as configured", 1, 0, QColor(200, 100, 50)},
        {"grey level for black and white", 0, 0, QColor(nGray, nGray, nGray)},
        {"fully transparent is white", 1, 100, QColor(255, 255, 255)},
        {"fully transparent grey is white", 0, 100, QColor(255, 255, 255)},
        {"half way", 1, 50, QColor(100 + 127, 50 + 127, 25 + 127)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rec device;
        CWaterMarkConfig watermark = TextWaterMark();
        // Red is in the low byte, then green, then blue, the reverse of QRgb; three different
        // values make a swap show.
        watermark.m_nWaterMarkTextColor = 200 | (100 << 8) | (50 << 16);
        watermark.m_nWaterMarkTextTransparency = c.transparency;
        m_window.DrawWaterMark(&device, 0, 0, 1.0, c.colorMode, 0, watermark);
        const auto texts = device.Of(Rec::eText);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front().m_color, c.expected);
    }
}

TEST_F(WindowDrawingTest, TiledTextFillsTheWindowWithShiftedOddRows)
{
    // 100 x 50 mm at one unit per mm; text height 10, "AB" measures 10 x 10; both pitches 16.6.
    Rec device;
    CWaterMarkConfig watermark = TextWaterMark();
    m_window.DrawWaterMark(&device, 0, 0, 1.0, 1, 0, watermark);
    const auto texts = device.Of(Rec::eText);
    // Row 0: x 0, +-16.6, +-33.2, +-49.8; row 1 (y +-16.6): x +-8.3, +-24.9, +-41.5.
    ASSERT_EQ(texts.size(), 19u);
    // Offsets from the window's centre (50, 25) in tenths, rounded to int: 49.8 becomes 498, and
    // the lookup does not depend on floating-point equality. The further 5 is half the text
    // height, because the points are those of the text's bottom.
    std::set<std::pair<int, int>> places;
    for (const auto& call : texts)
    {
        EXPECT_EQ(call.m_rcClip, QRect(0, 0, 100, 50));
        EXPECT_EQ(call.m_nAlign, eAlignCenter | eAlignBottom);
        EXPECT_EQ(call.m_font.m_nHeight, 10);
        // The text's bottom sits half a height below its place.
        places.insert({qRound((call.m_pt.x() - 50.0) * 10), qRound((call.m_pt.y() - 5.0 - 25.0) * 10)});
    }
    EXPECT_TRUE(places.count({0, 0}));
    EXPECT_TRUE(places.count({498, 0}));
    EXPECT_TRUE(places.count({-498, 0}));
    EXPECT_TRUE(places.count({83, 166}));
    EXPECT_TRUE(places.count({-415, -166}));
    // Row 1 is shifted by half a pitch, 8.3, so no text may stand straight below the centre one.
    EXPECT_FALSE(places.count({0, 166}));
    EXPECT_FALSE(device.IsClipped());
}

// A grid sized for upright text would leave corners bare once turned: at 45 degrees the corner
// (50, 25) from the centre lies (50 + 25) / 1.414 = 53 across the rows, well beyond the 25 that
// upright rows need.
TEST_F(WindowDrawingTest, RotatedTilesCoverTheDiagonal)
{
    // The farthest row drawn, measured in the text's own (turned) frame.
    auto farthestRow = [&](int nRotation)
    {
        Rec device;
        CWaterMarkConfig watermark = TextWaterMark();
        watermark.m_nWaterMarkTextRotation = nRotation;
        m_window.DrawWaterMark(&device, 0, 0, 1.0, 1, 0, watermark);
        // Escapement turns text counterclockwise in tenths of a degree, while rotate() turns
        // clockwise on a y-down surface. Rotating by the same angle therefore undoes the turn and
        // makes the rows horizontal again.
        const QTransform toText = QTransform().rotate(nRotation / 10.0);
        double dMax = 0.0;
        for (const auto& call : device.Of(Rec::eText))
        {
            EXPECT_EQ(call.m_font.m_nEscapement, nRotation);
            const QPointF pt = toText.map(call.m_pt - QPointF(50.0, 25.0));
            dMax = std::max(dMax, std::abs(pt.y() - 5.0));
        }
        return dMax;
    };
    // Unturned, the rows stay within the half window length.
    EXPECT_LE(farthestRow(0), 25.0);
    // Turned 45 degrees, rows beyond it reach the window's corners.
    EXPECT_GT(farthestRow(450), 25.0);
}

TEST_F(WindowDrawingTest, TileGridIsBoundedWithZeroPitch)
{
    // Gap type 3 takes the pitch from the value string. With a pitch of 0 no number of steps would
    // ever leave the window, so the grid must stop at its limit of 100 rows of 100 texts.
    Rec device;
    CWaterMarkConfig watermark = TextWaterMark();
    watermark.m_nWaterMarkTextVGapType = 3;
    watermark.m_strWaterMarkTextVGapValue = QStringLiteral("0");
    watermark.m_nWaterMarkTextHGapType = 3;
    watermark.m_strWaterMarkTextHGapValue = QStringLiteral("0");
    m_window.DrawWaterMark(&device, 0, 0, 1.0, 1, 0, watermark);
    EXPECT_EQ(device.Of(Rec::eText).size(), 100u * 100u);
}

TEST_F(WindowDrawingTest, AutomaticTextIsCentredAndSizedToTheWindow)
{
    Rec device;
    CWaterMarkConfig watermark = TextWaterMark();
    // A size of 0 asks for automatic sizing, which places one centred text even though the config
    // still has tiling switched on.
    watermark.m_nWaterMarkTextSize = 0;
    watermark.m_strWaterMarkText = QStringLiteral("ABCDE");
    m_window.DrawWaterMark(&device, 0, 0, 2.0, 1, 0, watermark);
    const auto texts = device.Of(Rec::eText);
    ASSERT_EQ(texts.size(), 1u);
    // "ABCDE" is 2.5 times as wide as high, wider than the 2:1 window: it spans 66 % of the width.
    const double h = 100 * 0.66 / 2.5 * 2.0;
    // h is 52.8: the font height is cut to 52, while the position keeps the fraction, 50 + 26.4 =
    // 76.4.
    EXPECT_EQ(texts[0].m_font.m_nHeight, static_cast<int>(h));
    EXPECT_EQ(texts[0].m_nAlign, eAlignCenter | eAlignBottom);
    EXPECT_NEAR(texts[0].m_pt.x(), 100.0, 1e-9);
    EXPECT_NEAR(texts[0].m_pt.y(), 50.0 + h / 2, 1e-9);
}

TEST_F(WindowDrawingTest, VerticalTextGoesCharacterByCharacter)
{
    struct Case
    {
        int attach;
        double firstY;
    };
    // h = 10, pitch 12, three characters placed at (20, 30) of the window.
    const Case cases[] = {{1, 0.0}, {5, -(2 * 12.0 + 10.0) / 2}, {8, -24.0}};
    // Attachment point 1 starts the column at the point, y = 30. Point 5 centres the block of 2 *
    // 12 + 10 = 34, so it starts at 30 - 17 = 13. Point 8 puts the last character on the point: 6,
    // 18, 30.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attach);
        Rec device;
        CWaterMarkConfig watermark = TextWaterMark();
        watermark.m_bWaterMarkTextTile = 0;
        watermark.m_nDirection = 1;
        watermark.m_strWaterMarkText = QStringLiteral("水印字");
        watermark.m_nAttachmentPoint = c.attach;
        watermark.m_nReferencePoint = 1;
        watermark.m_nOffsetX = 200;
        watermark.m_nOffsetY = 300;
        m_window.DrawWaterMark(&device, 0, 0, 1.0, 1, 0, watermark);
        const auto texts = device.Of(Rec::eText);
        ASSERT_EQ(texts.size(), 3u);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(texts[k].m_pt.x(), 20.0, 1e-9);
            EXPECT_NEAR(texts[k].m_pt.y(), 30.0 + c.firstY + 12.0 * k, 1e-9);
        }
        EXPECT_EQ(texts[0].m_strText, QStringLiteral("水"));
    }
}

TEST_F(WindowDrawingTest, SingleTextOnATurnedWindowIsTurnedWithIt)
{
    m_window.SetRotated(1, 0); // 50 x 100 on the paper
    m_window.SetDeflate(0, 0, 0, 10);
    Rec device;
    CWaterMarkConfig watermark = TextWaterMark();
    watermark.m_bWaterMarkTextTile = 0;
    watermark.m_nReferencePoint = 1;
    watermark.m_nOffsetX = 0;
    watermark.m_nOffsetY = 0;
    m_window.DrawWaterMark(&device, 10, 20, 1.0, 1, 0, watermark);
    const auto texts = device.Of(Rec::eText);
    ASSERT_EQ(texts.size(), 1u);
    // fx = 0, fy = 0 - (H0 - bottom) = -(50 - 10): the origin lands at (x - fy, y + fx).
    EXPECT_NEAR(texts[0].m_pt.x(), 10.0 + 40.0, 1e-9);
    EXPECT_NEAR(texts[0].m_pt.y(), 20.0, 1e-9);
    // -900 tenths is a quarter turn clockwise, in step with the mapping of (fx, fy) to (x - fy, y
    // + fx).
    EXPECT_EQ(texts[0].m_font.m_nEscapement, -900);
}

TEST_F(WindowDrawingTest, PictureWaterMarkOnEitherOrientationUsesItsOwnPicture)
{
    CWaterMarkConfig watermark;
    watermark.m_nWaterMarkType = 1;
    watermark.m_strWaterMarkPictureName = WritePicture("w.png", 40, 10);
    watermark.m_nWaterMarkScale = 100;
    for (int bRotated : {0, 1})
    {
        SCOPED_TRACE(bRotated);
        m_window.SetRotated(bRotated, 0);
        Rec device;
        m_window.DrawWaterMark(&device, 0, 0, 1.0, 1, 0, watermark);
        const auto images = device.Of(Rec::eImage);
        ASSERT_EQ(images.size(), 1u);
        // On a turned window the image itself is turned, from 40 x 10 pixels to 10 x 40. Checking
        // the image size and the target rectangle together rules out a stretched picture.
        const QSize expected = bRotated ? QSize(10, 40) : QSize(40, 10);
        EXPECT_EQ(images[0].m_imageSize, expected);
        EXPECT_EQ(images[0].m_rc.size(), QSizeF(expected));
        // Centred in the window.
        const QRect rcWindow = bRotated ? QRect(0, 0, 50, 100) : QRect(0, 0, 100, 50);
        EXPECT_NEAR(images[0].m_rc.center().x(), rcWindow.width() / 2.0, 1e-9);
        EXPECT_NEAR(images[0].m_rc.center().y(), rcWindow.height() / 2.0, 1e-9);
    }
}

TEST_F(WindowDrawingTest, MissingPictureDrawsNothing)
{
    CStampConfig stamp;
    stamp.m_strStampPictureName = m_dir.filePath(QStringLiteral("none.png"));
    Rec device;
    m_window.DrawStamp(&device, 0, 0, 1.0, 1, 0, stamp);
    EXPECT_TRUE(device.Of(Rec::eImage).empty());
    EXPECT_FALSE(device.IsClipped());
}

TEST_F(WindowDrawingTest, FittedStampIsSeventyPercentOfTheLimitingSide)
{
    struct Case
    {
        const char* name;
        int width, height;
        QSize expected;
    };
    // Window 100 x 50 device units.
    const Case cases[] = {
        {"wide picture limited by the width", 40, 10, QSize(70, 17)},
        {"tall picture limited by the height", 10, 40, QSize(8, 35)},
    };
    // Wide: 100 * 0.7 = 70 and 70 / 4 = 17.5. Tall: 50 * 0.7 = 35 and 35 / 4 = 8.75. The derived
    // side is cut to 17 and 8; toSize() rounds, so a fraction kept in the rectangle would give 18
    // and 9 and fail.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStampConfig stamp;
        stamp.m_strStampPictureName = WritePicture(c.name, c.width, c.height);
        Rec device;
        m_window.DrawStamp(&device, 0, 0, 1.0, 1, 0, stamp);
        const auto images = device.Of(Rec::eImage);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].m_rc.size().toSize(), c.expected);
    }
}

TEST_F(WindowDrawingTest, StampTypeBitZeroIsNeverDrawn)
{
    // Both values have bit 0 set; the further bit in 3 must not bring the stamp back. The picture
    // is written first, so the empty record comes from the type and not from a missing file.
    for (int nType : {1, 3})
    {
        SCOPED_TRACE(nType);
        CStampConfig stamp;
        stamp.m_nStampType = nType;
        stamp.m_strStampPictureName = WritePicture("s.png", 10, 10);
        Rec device;
        m_window.DrawStamp(&device, 0, 0, 1.0, 1, 0, stamp);
        EXPECT_TRUE(device.m_calls.empty());
    }
}

TEST_F(WindowDrawingTest, StampAnchorShiftsBackByTheWholeTrim)
{
    struct Case
    {
        const char* name;
        int rotated;
        QPointF expected;
    };
    // Deflates left 10, right 0, top 5, bottom 3; at paper top-left with no offset.
    const Case cases[] = {
        {"unturned: left and top", 0, QPointF(100 - 10, 200 - 5)},
        {"turned: bottom and left lie at the paper's left and top", 1, QPointF(100 - 3, 200 - 10)},
    };
    // Unturned, the anchor moves by the full left 10 and top 5, to (90, 195). Turned, the bottom 3
    // and left 10 apply instead, giving (97, 190). The four trims all differ, so taking the wrong
    // side shows.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDrawingWindow window;
        window.SetSize(DwSize(100.0, 50.0));
        window.SetRotated(c.rotated, 0);
        window.SetDeflate(10, 0, 5, 3);
        CStampConfig stamp;
        stamp.m_strStampPictureName = WritePicture("a.png", 10, 10);
        stamp.m_nStampScale = 100;
        stamp.m_nReferencePoint = 1;
        stamp.m_nAttachmentPoint = 1;
        stamp.m_nOffsetX = 0;
        stamp.m_nOffsetY = 0;
        Rec device;
        window.DrawStamp(&device, 100, 200, 1.0, 1, 0, stamp);
        const auto images = device.Of(Rec::eImage);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].m_rc.topLeft(), c.expected);
    }
}

TEST_F(WindowDrawingTest, DeviceFailureLeavesNoClip)
{
    Rec device;
    // One device serves all three calls, so each must take its own clip off while the exception
    // passes through.
    device.m_bThrowOnDraw = true;
    CWaterMarkConfig watermark = TextWaterMark();
    EXPECT_THROW(m_window.DrawWaterMark(&device, 0, 0, 1.0, 1, 0, watermark), std::runtime_error);
    EXPECT_FALSE(device.IsClipped());
    CStampConfig stamp;
    stamp.m_strStampPictureName = WritePicture("t.png", 10, 10);
    EXPECT_THROW(m_window.DrawStamp(&device, 0, 0, 1.0, 1, 0, stamp), std::runtime_error);
    EXPECT_FALSE(device.IsClipped());
    EXPECT_THROW(m_window.DrawCaption(&device, 0, 0, 1.0, {QStringLiteral("a")}), std::runtime_error);
    EXPECT_FALSE(device.IsClipped());
}

TEST_F(WindowDrawingTest, CaptionLinesAre32UnitsApartAtEveryScale)
{
    for (double dScale : {1.0, 4.0})
    {
        SCOPED_TRACE(dScale);
        Rec device(QRect(0, 0, 300, 300));
        // At scale 1.0 this clip lies inside the window grown by nGrow = 2, which is (5, 7) with
        // size 104 x 54, so the expected union is that rectangle.
        device.SetClipRect(QRect(10, 10, 20, 20));
        m_window.DrawCaption(&device, 7.0, 9.0, dScale,
                             {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
        const auto texts = device.Of(Rec::eText);
        ASSERT_EQ(texts.size(), 3u);
        const int nGrow = static_cast<int>(2 * dScale + 0.5);
        const QRect rcWindow(7, 9, static_cast<int>(100 * dScale + 7) - 7,
                             static_cast<int>(50 * dScale + 9) - 9);
        for (int i = 0; i < 3; ++i)
        {
            // The inset of 20 grows with the scale; the line pitch of 32 and the font height of 20
            // do not. At scale 4.0 the lines start at (87, 89), (87, 121) and (87, 153).
            EXPECT_EQ(texts[i].m_pt,
                      QPointF(static_cast<int>(7 + dScale * 20), static_cast<int>(9 + dScale * 20) + 32 * i));
            EXPECT_EQ(texts[i].m_font.m_nHeight, 20);
            EXPECT_EQ(texts[i].m_font.m_strFace, QStringLiteral("Arial"));
            EXPECT_EQ(texts[i].m_color, QColor(0, 0, 255));
            // Widened to the window, so the window's own clip does not cut the caption.
            EXPECT_EQ(texts[i].m_rcClip,
                      QRect(10, 10, 20, 20).united(rcWindow.adjusted(-nGrow, -nGrow, nGrow, nGrow)));
        }
        // The clip is cleared at the end, not put back to the one set before the call.
        EXPECT_FALSE(device.IsClipped());
    }
}

TEST_F(WindowDrawingTest, DisabledWindowGetsNoCaptionHighlightOrGrips)
{
    m_window.SetEnablePrint(0);
    m_window.SetLogRectOnScreen(QRect(0, 0, 100, 50));
    Rec device;
    m_window.DrawCaption(&device, 0, 0, 1.0, {QStringLiteral("a")});
    m_window.Hilight(&device);
    m_window.DrawGrip(&device, 1);
    m_window.DrawGrip(&device, 0);
    EXPECT_TRUE(device.m_calls.empty());
}

TEST_F(WindowDrawingTest, HighlightIsTwoDottedXorFrames)
{
    m_window.SetLogRectOnScreen(QRect(10, 20, 30, 40));
    Rec device;
    m_window.Hilight(&device);
    const auto lines = device.Of(Rec::ePolyline);
    ASSERT_EQ(lines.size(), 2u);
    // The far edges are x + width = 40 and y + height = 60, not QRect::right() and bottom(), which
    // are one less. The outer frame lies one unit outside, 9 to 41 across, and the inner one a
    // unit inside, 11 to 39. Repeating the first point closes each frame.
    EXPECT_EQ(lines[0].m_points,
              QPolygonF({QPointF(9, 19), QPointF(41, 19), QPointF(41, 61), QPointF(9, 61), QPointF(9, 19)}));
    EXPECT_EQ(lines[1].m_points, QPolygonF({QPointF(11, 21), QPointF(39, 21), QPointF(39, 59),
                                            QPointF(11, 59), QPointF(11, 21)}));
    EXPECT_TRUE(lines[0].m_pen.m_bXor);
    EXPECT_TRUE(lines[0].m_pen.m_bDotted);
    EXPECT_EQ(lines[0].m_pen.m_color, QColor(255, 0, 0));
}

TEST_F(WindowDrawingTest, GripsSitAtCornersAndTruncatedMidpoints)
{
    // The grip size is static and so shared with the other tests in the process; the value found
    // here is put back at the end.
    const int nSaved = CSharedGlobals::GetClipPointSize();
    m_window.SetLogRectOnScreen(QRect(0, 0, 101, 51));
    struct Case
    {
        int size;
        int half;
    };
    // The size is a half width, so a grip is twice as wide. 260 gives the same grips as 4, which
    // is 260 less 256.
    for (const Case c : {Case{4, 4}, Case{260, 4}, Case{3, 3}})
    {
        SCOPED_TRACE(c.size);
        CSharedGlobals::SetClipPointSize(c.size);
        Rec device;
        m_window.DrawGrip(&device, 1);
        const auto fills = device.Of(Rec::eFill);
        ASSERT_EQ(fills.size(), 8u);
        std::set<std::pair<int, int>> centres;
        for (const auto& call : fills)
        {
            EXPECT_EQ(call.m_rc.width(), 2 * c.half);
            EXPECT_EQ(call.m_color, QColor(0, 0, 255));
            centres.insert({qRound(call.m_rc.center().x()), qRound(call.m_rc.center().y())});
        }
        // The middles of 101 x 51 are 50.5 and 25.5, cut to 50 and 25. Eight fills and eight
        // different centres mean one grip at each place.
        const std::set<std::pair<int, int>> expected = {{0, 0},    {50, 0}, {101, 0}, {0, 25},
                                                        {101, 25}, {0, 51}, {50, 51}, {101, 51}};
        EXPECT_EQ(centres, expected);
    }
    CSharedGlobals::SetClipPointSize(4);
    Rec device;
    m_window.DrawGrip(&device, 0);
    // With 0 the grips are not painted over: eight areas are invalidated and nothing is filled.
    EXPECT_EQ(device.Of(Rec::eInvalidate).size(), 8u);
    EXPECT_TRUE(device.Of(Rec::eFill).empty());
    CSharedGlobals::SetClipPointSize(nSaved);
}
} // namespace
