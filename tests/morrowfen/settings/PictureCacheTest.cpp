/*
 * Checks how watermark and stamp settings load their picture file on request and keep it for later
 * calls. The fixture writes a small PNG into a fresh temporary folder, and the tests ask
 * GetImageObject for it with a colour mode. Equal object addresses show that the kept picture was
 * returned, and deleting the file shows that the disk was not needed.
 */
#include "morrowfen/settings/StampConfig.h"
#include "morrowfen/settings/WaterMarkConfig.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace
{
class PictureCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every pixel is opaque red, which gives known values to test: alpha starts at 255, and
        // the grey version has one exact level.
        QImage image(4, 2, QImage::Format_ARGB32);
        image.fill(qRgb(255, 0, 0));
        m_strPath = m_dir.filePath(QStringLiteral("Seal.png"));
        ASSERT_TRUE(image.save(m_strPath, "PNG"));
    }

    QTemporaryDir m_dir;
    QString m_strPath;
};

TEST_F(PictureCacheTest, WaterMarkLoadsItsPictureTranslucentOnceAndSharesItWithCopies)
{
    CWaterMarkConfig watermark;
    // Not a picture watermark: nothing is read.
    watermark.m_strWaterMarkPictureName = m_strPath;
    EXPECT_TRUE(watermark.GetImageObject(1).isNull());

    watermark.m_nWaterMarkType = 1;
    QvSmartPtr<CImageObject> pFirst = watermark.GetImageObject(1);
    ASSERT_FALSE(pFirst.isNull());
    EXPECT_EQ(pFirst->GetAlfa(), 96);
    // The alpha of 96 is also present in the pixels, not just recorded in the object; the file
    // itself holds 255.
    EXPECT_EQ(qAlpha(pFirst->GetImageBuffer()->pixel(0, 0)), 96);

    // The same path in other letter case keeps the picture; the file is not read again.
    watermark.m_strWaterMarkPictureName = m_strPath.toUpper().replace(m_dir.path().toUpper(), m_dir.path());
    // Only the file name was upper-cased, because the replace restores the folder part. With the
    // file gone, the next call can succeed only from the kept picture.
    ASSERT_TRUE(QFile::remove(m_strPath));
    EXPECT_EQ(watermark.GetImageObject(1).Get(), pFirst.Get());

    auto copy = std::make_unique<CWaterMarkConfig>(watermark);
    EXPECT_EQ(copy->GetImageObject(1).Get(), pFirst.Get());
    EXPECT_EQ(copy->Compare(watermark), 0u);
    CWaterMarkConfig assigned;
    assigned = watermark;
    EXPECT_EQ(assigned.GetImageObject(1).Get(), pFirst.Get());
    // The copies share one picture object, so destroying one of them must not release it for the
    // others.
    copy.reset();
    EXPECT_EQ(assigned.GetImageObject(1).Get(), pFirst.Get());

    // Another colour mode reads the file again: now missing, so nothing is cached.
    EXPECT_TRUE(watermark.GetImageObject(2).isNull());
    EXPECT_TRUE(watermark.GetImageObject(2).isNull());
}

TEST_F(PictureCacheTest, WaterMarkOfAnotherTypeReturnsWhatIsCached)
{
    CWaterMarkConfig watermark;
    watermark.m_nWaterMarkType = 1;
    watermark.m_strWaterMarkPictureName = m_strPath;
    QvSmartPtr<CImageObject> pPicture = watermark.GetImageObject(1);
    ASSERT_FALSE(pPicture.isNull());
    // Type 2 does not load a picture, but one loaded earlier is still handed out. Callers cannot
    // take a non-null result as proof of a picture watermark.
    watermark.m_nWaterMarkType = 2;
    EXPECT_EQ(watermark.GetImageObject(1).Get(), pPicture.Get());
}

TEST_F(PictureCacheTest, StampLoadsWhateverItsTypeAndReloadsForAnotherColourMode)
{
    CStampConfig stamp;
    EXPECT_TRUE(stamp.GetImageObject(1).isNull());
    stamp.m_nStampType = 1;
    stamp.m_strStampPictureName = m_strPath;
    QvSmartPtr<CImageObject> pColour = stamp.GetImageObject(1);
    ASSERT_FALSE(pColour.isNull());
    EXPECT_EQ(pColour->GetColorMode(), 1);
    QvSmartPtr<CImageObject> pGrey = stamp.GetImageObject(2);
    ASSERT_FALSE(pGrey.isNull());
    EXPECT_NE(pGrey.Get(), pColour.Get());
    // Grey is weighted by colour: 0.299 of 255 is about 76, where a plain average of the three
    // channels would give 85.
    EXPECT_EQ(qRed(pGrey->GetImageBuffer()->pixel(0, 0)), 76);

    CStampConfig copy(stamp);
    EXPECT_EQ(copy.GetImageObject(2).Get(), pGrey.Get());
    // A different file name letter case makes the stamps differ, though the cached picture stays.
    copy.m_strStampPictureName = m_strPath.toUpper().replace(m_dir.path().toUpper(), m_dir.path());
    // Compare respects letter case in the path although the check for the kept picture does not,
    // so stamps may differ and still share a picture.
    EXPECT_EQ(copy.Compare(stamp), 1u);
    EXPECT_EQ(copy.GetImageObject(2).Get(), pGrey.Get());
}
} // namespace
