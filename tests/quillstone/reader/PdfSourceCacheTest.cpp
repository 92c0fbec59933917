/*
 * Checks a cache of open PDF sources that closes the least recently used one beyond its limit but
 * goes on remembering page sizes until the file changes or the cache is cleared. The tests use
 * limits of 1 or 2 to force sources closed and read the count of openings to tell a remembered
 * answer from a fresh read. The last one joins the cache to a sheet composer, which needs only
 * sizes to place a page and opens the files when it saves.
 */
#include "quillstone/reader/PdfSourceCache.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "tests/quillstone/PdfFixtures.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

using namespace PdfFixtures;

namespace
{
class PdfSourceCacheTest : public ::testing::Test
{
protected:
    // Writes two equal pages of the given width. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    QString Raw(const QString& name, double dWidthPt) const
    {
        RawPage page;
        page.m_mediaPt[2] = dWidthPt;
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(WriteRaw(path, {page, page}));
        return path;
    }

    QTemporaryDir m_dir;
};
} // namespace

TEST_F(PdfSourceCacheTest, OpenSourcesAreBoundedAndReusedByPath)
{
    CPdfSourceCache cache(2);
    const QString a = Raw("a.pdf", 400), b = Raw("b.pdf", 400), c = Raw("c.pdf", 400);
    const auto first = cache.Open(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.Open(a), first) << "one source per file";
    ASSERT_NE(cache.Open(b), nullptr);
    ASSERT_NE(cache.Open(c), nullptr);
    // Opening c closed a, the one used longest ago; the repeated opening of a cost nothing, hence
    // 3 openings.
    EXPECT_EQ(cache.GetOpenCount(), 2);
    EXPECT_EQ(cache.GetOpenings(), 3);
    EXPECT_NE(cache.Open(a), first) << "the least recently used was closed";
    EXPECT_EQ(cache.GetOpenings(), 4);

    EPdfReadError eError = EPdfReadError::None;
    EXPECT_EQ(cache.Open(m_dir.filePath("none.pdf"), &eError), nullptr);
    EXPECT_EQ(eError, EPdfReadError::FileMissing);
    EXPECT_EQ(cache.GetOpenCount(), 2) << "a failed opening keeps nothing";
}

TEST_F(PdfSourceCacheTest, PageSizesOutliveTheirSourceUntilTheFileChanges)
{
    CPdfSourceCache cache(1);
    const QString a = Raw("a.pdf", 400), b = Raw("b.pdf", 300);
    ASSERT_NE(cache.Open(a), nullptr);
    ASSERT_NE(cache.Open(b), nullptr); // a is closed
    std::vector<PdfPageGeometry> pages;
    ASSERT_TRUE(cache.GetPageGeometries(a, pages));
    ASSERT_EQ(pages.size(), 2u);
    // 400 pt is about 141.1 mm.
    EXPECT_NEAR(pages[1].SizeMm().width(), 400 / kPdfPointsPerMm, 0.01);
    EXPECT_EQ(cache.GetOpenings(), 2) << "known sizes need no opening";

    // The same name written anew, with another size and time: read again.
    ASSERT_TRUE(QFile::remove(a));
    Raw("a.pdf", 500);
    QFile file(a);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Moved a minute ahead because a quick rewrite could otherwise carry the same time as the old
    // file. Qt needs the file open for this.
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(cache.GetPageGeometries(a, pages));
    EXPECT_NEAR(pages[0].SizeMm().width(), 500 / kPdfPointsPerMm, 0.01);
    EXPECT_EQ(cache.GetOpenings(), 3);

    EPdfReadError eError = EPdfReadError::None;
    EXPECT_FALSE(cache.GetPageGeometries(m_dir.filePath("none.pdf"), pages, &eError));
    EXPECT_EQ(eError, EPdfReadError::FileMissing);

    cache.Clear();
    EXPECT_EQ(cache.GetOpenCount(), 0);
    ASSERT_TRUE(cache.GetPageGeometries(b, pages));
    // Two more than the 3 above, with the failed none.pdf and the second reading of b in between.
    EXPECT_EQ(cache.GetOpenings(), 5) << "clearing forgets the sizes too";
}

TEST_F(PdfSourceCacheTest, ComposerPlacesPagesOfFilesReadBeforeWithoutOpeningThem)
{
    CPdfSourceCache cache(1);
    const QString a = Raw("a.pdf", 400), b = Raw("b.pdf", 400);
    ASSERT_NE(cache.Open(a), nullptr);
    ASSERT_NE(cache.Open(b), nullptr);
    // Declared after the cache, so it is destroyed before the cache it was given.
    CPdfSheetComposer composer;
    composer.SetSourceCache(cache);
    ASSERT_TRUE(composer.BeginSheet(QSizeF(210, 297)));
    // The limit of 1 means a is already closed, so its page can only be placed from remembered
    // sizes.
    EXPECT_TRUE(composer.PlacePage(a, 1, QTransform()));
    EXPECT_TRUE(composer.PlacePage(b, 0, QTransform::fromTranslate(0, 100)));
    composer.EndSheet();
    EXPECT_EQ(composer.GetSourceOpenings(), 0);
    EXPECT_EQ(cache.GetOpenings(), 2);
    EXPECT_FALSE(composer.SaveToBytes().isEmpty()) << qPrintable(composer.GetLastError());
    EXPECT_EQ(composer.GetSourceOpenings(), 2) << "saving reads each source once";
}
