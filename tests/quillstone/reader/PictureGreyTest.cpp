#include "quillstone/reader/PictureGrey.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <random>

namespace
{
// Where two grey pictures first differ, or "" when they are the same bytes and size.
std::string FirstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return "size or format";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.constScanLine(y)[x] != b.constScanLine(y)[x])
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return {};
}
} // namespace

// The grey of a drawn page is Qt's own, byte for byte, in every 32-bit format a page is drawn in: a page of
// text and lines on white (few colours), a picture with translucent pixels, one of more colours than the
// shortcut keeps (Qt converts it whole), and pictures too small or of another format.
TEST(PictureGreyTest, IsQtsConversionByteForByte)
{
    std::mt19937 rng(7);
    const auto page = [&](QImage::Format eFormat, int nRandom, bool bTranslucent)
    {
        QImage image(700, 500, eFormat);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 20; ++i)
        {
            painter.setPen(QPen(QColor(i * 12, 40, 240 - i * 11), 1 + i % 3));
            painter.drawLine(10, 20 + i * 22, 680, 30 + i * 21);
            painter.drawEllipse(QRectF(300 + i, 100 + i * 7, 150, 40));
        }
        painter.end();
        for (int n = 0; n < nRandom; ++n)
        {
            const int a = bTranslucent ? static_cast<int>(rng() % 256) : 255;
            const int r = static_cast<int>(rng() % 256), g = static_cast<int>(rng() % 256),
                      b = static_cast<int>(rng() % 256);
            const QRgb p = eFormat == QImage::Format_ARGB32_Premultiplied
                               ? qRgba(r * a / 255, g * a / 255, b * a / 255, a)
                               : qRgba(r, g, b, a);
            reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(rng() % 500)))[rng() % 700] = p;
        }
        return image;
    };
    const struct
    {
        const char* what;
        QImage image;
    } cases[] = {
        {"text and lines, RGB32", page(QImage::Format_RGB32, 300, false)},
        {"text and lines, ARGB32", page(QImage::Format_ARGB32, 300, false)},
        {"translucent, ARGB32", page(QImage::Format_ARGB32, 5000, true)},
        {"translucent, premultiplied", page(QImage::Format_ARGB32_Premultiplied, 5000, true)},
        {"more colours than kept", page(QImage::Format_ARGB32, 300000, true)},
        {"small", page(QImage::Format_ARGB32, 10, false).copy(0, 0, 100, 100)},
        {"RGB888", page(QImage::Format_RGB32, 300, false).convertToFormat(QImage::Format_RGB888)},
        {"one colour",
         []
         {
             QImage i(400, 400, QImage::Format_ARGB32);
             i.fill(QColor(10, 200, 30));
             return i;
         }()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const QImage grey = PictureGrey(c.image);
        EXPECT_EQ(grey.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(FirstDifference(grey, c.image.convertToFormat(QImage::Format_Grayscale8)), "");
    }
}
