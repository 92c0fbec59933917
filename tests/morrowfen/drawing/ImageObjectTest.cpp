/*
 * Loads small pictures through CImageObject and checks the two buffers it keeps, one upright and
 * one turned a quarter clockwise. The fixture paints a picture with known corner colours and saves
 * it as PNG in a temporary directory; a test then loads it with a colour mode and an opacity and
 * reads back pixels, sizes and settings. Three different colours in the top row let a wrong
 * channel weight be told from a wrong turn. Failed loads are tried on a filled object and on a
 * fresh one.
 */
#include "morrowfen/drawing/ImageObject.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class ImageObjectTest : public ::testing::Test
{
protected:
    // A 3 x 2 picture: red at (0, 0), green at (1, 0), blue at (2, 0), white below.
    QString WritePicture(const char* lpszName)
    {
        // A QImage made from a size and a format starts with uninitialised pixels, so the fill has
        // to come before the three single pixels are set.
        QImage image(3, 2, QImage::Format_ARGB32);
        image.fill(Qt::white);
        image.setPixel(0, 0, qRgb(255, 0, 0));
        image.setPixel(1, 0, qRgb(0, 255, 0));
        image.setPixel(2, 0, qRgb(0, 0, 255));
        const QString strPath = m_dir.filePath(QString::fromLatin1(lpszName));
        // ASSERT_TRUE cannot be used in a method that returns a value, so a failed save is
        // reported here and the test goes on to the load.
        EXPECT_TRUE(image.save(strPath, "PNG"));
        return strPath;
    }

    // Made anew for each test and deleted with its contents afterwards, so the tests can all reuse
    // the name p.png.
    QTemporaryDir m_dir;
};

TEST_F(ImageObjectTest, ConvertsColourModesAndOpacity)
{
    const QString strPath = WritePicture("p.png");
    struct Case
    {
        const char* name;
        int colorMode;
        unsigned char alpha;
        QRgb red;
    };
    // Modes 0 and 2 both give grey, mode 1 keeps the colour. Red becomes 76 because 255 * 0.299 =
    // 76.245, and the opacity lands unchanged in the pixel's alpha.
    const Case cases[] = {
        {"grey", 2, 96, qRgba(76, 76, 76, 96)},
        {"black and white is grey too", 0, 255, qRgba(76, 76, 76, 255)},
        {"colour with opacity", 1, 96, qRgba(255, 0, 0, 96)},
        {"opaque colour is unchanged", 1, 255, qRgba(255, 0, 0, 255)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CImageObject image;
        ASSERT_EQ(image.LoadFromFile(strPath, c.colorMode, c.alpha), eOk);
        ASSERT_NE(image.GetImageBuffer(), nullptr);
        ASSERT_NE(image.GetR90ImageBuffer(), nullptr);
        EXPECT_EQ(image.GetImageBuffer()->pixel(0, 0), c.red);
        EXPECT_EQ(image.GetColorMode(), c.colorMode);
        EXPECT_EQ(image.GetAlfa(), c.alpha);
        EXPECT_EQ(image.GetFilePath(), strPath);
        EXPECT_EQ(image.GetType(), eImageTypeDefault);
    }
}

TEST_F(ImageObjectTest, GreyGivesEachChannelItsOwnShareInBothBuffers)
{
    CImageObject image;
    ASSERT_EQ(image.LoadFromFile(WritePicture("p.png"), 2, 255), eOk);
    const QImage* pImage = image.GetImageBuffer();
    const QImage* pTurned = image.GetR90ImageBuffer();
    // Red, green, blue and white: 0.299, 0.587 and 0.114 of full, the fractions cut off.
    const struct
    {
        int x, y;
        int grey;
    } cases[] = {{0, 0, 76}, {1, 0, 149}, {2, 0, 29}, {0, 1, 255}, {2, 1, 255}};
    // White must stay 255: cutting each channel's share on its own would give 76 + 149 + 29 = 254,
    // so the fraction may be cut off only after the sum.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(pImage->pixel(c.x, c.y), qRgba(c.grey, c.grey, c.grey, 255));
        // The turned copy: the top row is its right column.
        EXPECT_EQ(pTurned->pixel(1 - c.y, c.x), qRgba(c.grey, c.grey, c.grey, 255));
    }
}

TEST_F(ImageObjectTest, KeepsAQuarterTurnedCopy)
{
    CImageObject image;
    ASSERT_EQ(image.LoadFromFile(WritePicture("p.png"), 1, 255), eOk);
    const QImage* pTurned = image.GetR90ImageBuffer();
    // The 3 x 2 picture becomes 2 x 3, and (x, y) moves to (1 - y, x): blue at (2, 0) is found at
    // (1, 2).
    ASSERT_EQ(pTurned->width(), 2);
    ASSERT_EQ(pTurned->height(), 3);
    // Clockwise: the top row becomes the right column, read downwards.
    EXPECT_EQ(pTurned->pixel(1, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(pTurned->pixel(1, 1), qRgba(0, 255, 0, 255));
    EXPECT_EQ(pTurned->pixel(1, 2), qRgba(0, 0, 255, 255));
    EXPECT_EQ(pTurned->pixel(0, 0), qRgba(255, 255, 255, 255));
}

TEST_F(ImageObjectTest, SecondLoadReplacesBuffersAndPath)
{
    CImageObject image;
    ASSERT_EQ(image.LoadFromFile(WritePicture("a.png"), 1, 255), eOk);
    // The size differs from the first picture's, so a turned copy left over from the first load
    // would show a height of 3 instead of 5.
    QImage wide(5, 1, QImage::Format_ARGB32);
    wide.fill(Qt::black);
    const QString strWide = m_dir.filePath(QStringLiteral("b.png"));
    ASSERT_TRUE(wide.save(strWide, "PNG"));
    ASSERT_EQ(image.LoadFromFile(strWide, 2, 96), eOk);
    EXPECT_EQ(image.GetFilePath(), strWide);
    EXPECT_EQ(image.GetImageBuffer()->width(), 5);
    EXPECT_EQ(image.GetR90ImageBuffer()->height(), 5);
}

TEST_F(ImageObjectTest, UnreadablePicturesReportCannotReadAndKeepTheObject)
{
    CImageObject image;
    const QString strGood = WritePicture("p.png");
    ASSERT_EQ(image.LoadFromFile(strGood, 1, 255), eOk);

    QFile garbage(m_dir.filePath(QStringLiteral("garbage.png")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a picture at all");
    garbage.close();

    // Mode 2 and opacity 96 differ from the good load's 1 and 255, so a setting stored before the
    // failure is noticed would show up below. The paths are empty, missing, not a picture, and a
    // directory.
    for (const QString& strPath :
         {QString(), m_dir.filePath(QStringLiteral("missing.png")), garbage.fileName(), m_dir.path()})
    {
        SCOPED_TRACE(strPath.toStdString());
        EXPECT_EQ(image.LoadFromFile(strPath, 2, 96), static_cast<DwResult>(9));
        EXPECT_EQ(image.GetFilePath(), strGood);
        EXPECT_EQ(image.GetColorMode(), 1);
        EXPECT_EQ(image.GetImageBuffer()->pixel(0, 0), qRgba(255, 0, 0, 255));
    }
    CImageObject fresh;
    EXPECT_EQ(fresh.LoadFromFile(garbage.fileName(), 1, 255), static_cast<DwResult>(9));
    EXPECT_EQ(fresh.GetImageBuffer(), nullptr);
    EXPECT_EQ(fresh.GetR90ImageBuffer(), nullptr);
}
