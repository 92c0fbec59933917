/*
 * Checks how QvThemeIcon and QvThemeIconExact look up names, and the file that records the names
 * they miss. The fixture builds a small theme whose plain and symbolic pictures differ in colour,
 * so the colour of an icon tells which file it came from. What was looked up is remembered between
 * calls; QvForgetThemeIcons drops what is in memory but not the file, and so stands for a new
 * start of the program.
 */
#include "corvane/shell/ThemeIcon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
constexpr QRgb kPlain = 0xFFCC0000;
constexpr QRgb kSymbolic = 0xFF0000CC;

// A theme of its own in a temporary folder, the user's cache folder there too; the desktop's theme and
// search paths come back afterwards.
class ThemeIconTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The cache folder is redirected before the first look-up, so the user's own record is
        // neither read nor changed.
        m_savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("cache"))));
        m_savedPaths = QIcon::themeSearchPaths();
        m_strSavedTheme = QIcon::themeName();
        const QString strActions = m_dir.filePath(QStringLiteral("icons/QvTestTheme/16x16/actions"));
        ASSERT_TRUE(QDir().mkpath(strActions));
        WriteFile(m_dir.filePath(QStringLiteral("icons/QvTestTheme/index.theme")),
                  "[Icon Theme]\nName=QvTestTheme\nDirectories=16x16/actions\n\n"
                  "[16x16/actions]\nSize=16\nType=Fixed\n");
        Picture(strActions + QStringLiteral("/qv-plain.png"), kPlain);
        Picture(strActions + QStringLiteral("/qv-plain-symbolic.png"), kSymbolic);
        Picture(strActions + QStringLiteral("/qv-only-symbolic.png"), kSymbolic);
        Picture(strActions + QStringLiteral("/qv-remembered.png"), kPlain);
        Picture(strActions + QStringLiteral("/qv-remembered-symbolic.png"), kSymbolic);
        QIcon::setThemeSearchPaths({m_dir.filePath(QStringLiteral("icons"))});
        QIcon::setThemeName(QStringLiteral("QvTestTheme"));
        // Comes last, when search paths and theme name are set, so nothing looked up under the
        // former theme is used again.
        QvForgetThemeIcons();
    }

    void TearDown() override
    {
        QIcon::setThemeSearchPaths(m_savedPaths);
        QIcon::setThemeName(m_strSavedTheme);
        QvForgetThemeIcons();
        qputenv("XDG_CACHE_HOME", m_savedCache);
    }

    // The file is flushed and closed when the function returns, so it can be read right after the
    // call.
    static void WriteFile(const QString& strPath, const QByteArray& bytes)
    {
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static void Picture(const QString& strPath, QRgb colour)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(strPath, "PNG"));
    }

    // A null icon gives 0, which is neither of the two colours; each picture has one colour
    // throughout, so a single pixel is enough.
    static QRgb Colour(const QIcon& icon)
    {
        return icon.isNull() ? 0 : icon.pixmap(16, 16).toImage().pixel(8, 8);
    }

    // The first line is the key of the theme, the others are the missing names; without a file the
    // list is empty.
    static QStringList Record()
    {
        QFile file(QvThemeIconMissesFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QByteArray m_savedCache;
    QStringList m_savedPaths;
    QString m_strSavedTheme;
};
} // namespace

TEST_F(ThemeIconTest, PlainIconsFirstThenSymbolicOnesAndTheMissingNamesAreRecorded)
{
    EXPECT_EQ(Colour(QvThemeIcon(QStringLiteral("qv-plain"))), kPlain);
    EXPECT_EQ(Colour(QvThemeIcon(QStringLiteral("qv-only"))), kSymbolic);
    EXPECT_TRUE(QvThemeIcon(QStringLiteral("qv-nowhere")).isNull());

    // Only the name itself, never its symbolic one in its place.
    EXPECT_EQ(Colour(QvThemeIconExact(QStringLiteral("qv-plain"))), kPlain);
    EXPECT_TRUE(QvThemeIconExact(QStringLiteral("qv-gone")).isNull());

    const QStringList record = Record();
    // The key and four names: qv-only is recorded because its plain icon is missing, although the
    // symbolic one was found. The exact look-up of qv-gone adds no symbolic name.
    ASSERT_EQ(record.size(), 5);
    EXPECT_TRUE(record.first().startsWith(QStringLiteral("QvTestTheme|")));
    QStringList names(record.begin() + 1, record.end());
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("qv-gone"), QStringLiteral("qv-nowhere"),
                                  QStringLiteral("qv-nowhere-symbolic"), QStringLiteral("qv-only")}));
}

// A later start takes the recorded names' symbolic icons at once; a record of another theme, or of this
// theme before its index changed, is not believed.
TEST_F(ThemeIconTest, ARecordOfThisThemeIsBelievedAndOneOfAnotherIsNot)
{
    QvThemeIcon(QStringLiteral("qv-only"));
    QStringList record = Record();
    ASSERT_FALSE(record.isEmpty());
    const QString strKey = record.first();

    // qv-remembered has a plain picture too, so getting the symbolic colour proves that the record
    // was believed without looking for the plain one.
    WriteFile(QvThemeIconMissesFile(), (strKey + QStringLiteral("\nqv-remembered\n")).toUtf8());
    QvForgetThemeIcons();
    EXPECT_EQ(Colour(QvThemeIcon(QStringLiteral("qv-remembered"))), kSymbolic);
    QvForgetThemeIcons();
    EXPECT_TRUE(QvThemeIconExact(QStringLiteral("qv-remembered")).isNull());

    WriteFile(QvThemeIconMissesFile(), "OtherTheme|/somewhere@1\nqv-plain\n");
    QvForgetThemeIcons();
    EXPECT_EQ(Colour(QvThemeIcon(QStringLiteral("qv-plain"))), kPlain);
    // The next missing name starts this theme's record anew.
    EXPECT_EQ(Colour(QvThemeIcon(QStringLiteral("qv-only"))), kSymbolic);
    record = Record();
    ASSERT_FALSE(record.isEmpty());
    EXPECT_EQ(record.first(), strKey);
    EXPECT_FALSE(record.contains(QStringLiteral("qv-plain")));
}
