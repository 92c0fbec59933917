#include "morrowfen/drawing/ViewTextPlacement.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "tests/support/GuiApplication.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace
{
class ViewTextPlacementTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QvEnsureGuiApplication(); }
};

const CViewFont kFont{QStringLiteral("DejaVu Sans"), 40};
const QString kText = QStringLiteral("HHHH");

// The text's box, placed at the origin: its left or centre or right on x = 0, its top or baseline or bottom
// on y = 0, as the flags say.
TEST_F(ViewTextPlacementTest, TheBoxLiesOnTheReferencePointAsTheFlagsSay)
{
    struct Case
    {
        int nAlign;
        double dBoxX; // 0: left edge, 0.5: centre, 1: right edge on x = 0
        int nLine;    // 0: top, 1: baseline, 2: bottom on y = 0
    };
    const Case cases[] = {
        {eAlignLeft | eAlignTop, 0, 0},          {eAlignCenter | eAlignTop, 0.5, 0},
        {eAlignRight | eAlignTop, 1, 0},         {eAlignLeft | eAlignBaseline, 0, 1},
        {eAlignCenter | eAlignBaseline, 0.5, 1}, {eAlignRight | eAlignBaseline, 1, 1},
        {eAlignLeft | eAlignBottom, 0, 2},       {eAlignCenter | eAlignBottom, 0.5, 2},
        {eAlignRight | eAlignBottom, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nAlign);
        const CViewTextPlacement placement = CViewTextPlacement::Place(kText, kFont, c.nAlign);
        const QFontMetricsF metrics(placement.m_font);
        const double dWidth = metrics.horizontalAdvance(kText);
        EXPECT_GT(dWidth, 0.0);
        EXPECT_NEAR(placement.m_ptStart.x() + c.dBoxX * dWidth, 0.0, 1e-9);
        const double dLines[] = {placement.m_ptStart.y() - metrics.ascent(), placement.m_ptStart.y(),
                                 placement.m_ptStart.y() + metrics.descent()};
        EXPECT_NEAR(dLines[c.nLine], 0.0, 1e-9);
    }
}

// The font's height is its cell height, whatever the face's em, and the extent is the advance by the cell.
TEST_F(ViewTextPlacementTest, FontsAreSizedByTheirCellHeight)
{
    for (const int nHeight : {12, 40, 97})
    {
        SCOPED_TRACE(nHeight);
        const CViewFont font{kFont.m_strFace, nHeight};
        const QFontMetricsF metrics(CViewTextPlacement::MakeFont(font));
        EXPECT_NEAR(metrics.ascent() + metrics.descent(), nHeight, 1.5);
        const QSizeF extent = CViewTextPlacement::Extent(kText, font);
        EXPECT_DOUBLE_EQ(extent.width(), metrics.horizontalAdvance(kText));
        EXPECT_DOUBLE_EQ(extent.height(), metrics.ascent() + metrics.descent());
    }
}

// The screen device draws where the placement says: a centred text's ink is centred on the point and
// rests on the baseline through it.
TEST_F(ViewTextPlacementTest, ThePainterDeviceDrawsWhereThePlacementSays)
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        CPainterViewDevice device(&painter, image.rect(), 1);
        device.DrawText(QPointF(150, 100), kText, kFont, Qt::black, eAlignCenter | eAlignBaseline);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, 150.0, 3.0);
    EXPECT_NEAR(ink.bottom() + 1, 100, 1);
    EXPECT_LT(ink.top(), 100 - 20);
}
} // namespace

// Fonts are sized by their cell height in floating point: heights whose square passes int, and that the
// font engine no longer measures, give fonts of that cell as measured at a size it does, not of one dot.
TEST_F(ViewTextPlacementTest, HugeHeightsGiveFontsOfThatCell)
{
    QFont measured(QStringLiteral("DejaVu Sans"));
    measured.setPixelSize(1000);
    const QFontMetricsF metrics(measured);
    const double dCellPerPixel = (metrics.ascent() + metrics.descent()) / 1000.0;
    for (int nHeight : {46341, 65536, 120000, std::numeric_limits<int>::min()})
    {
        SCOPED_TRACE(nHeight);
        const QFont font = CViewTextPlacement::MakeFont(CViewFont{QStringLiteral("DejaVu Sans"), nHeight});
        EXPECT_NEAR(font.pixelSize() * dCellPerPixel, std::abs(double(nHeight)), std::abs(nHeight * 0.01));
    }
    // Sizes the engine measures keep the size it measures for them.
    const QFont font = CViewTextPlacement::MakeFont(CViewFont{QStringLiteral("DejaVu Sans"), 4000});
    const QFontMetricsF exact(font);
    EXPECT_NEAR(exact.ascent() + exact.descent(), 4000.0, 4000 * 0.01);
}
