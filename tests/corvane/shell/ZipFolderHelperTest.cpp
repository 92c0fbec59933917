/*
 * Packs small folder trees and unpacks archives through CZipFolderHelper, then compares the
 * entries and files that result. Every test works below its own temporary folder, so input,
 * archive and output of one test cannot meet those of another. Archives made by the helper are
 * listed with minizip, and unusual ones are written with minizip, so neither check relies on the
 * helper's own reading or writing. Tests that expect a refusal also look at LastResult or at the
 * disk, because the returned bool does not tell why a call failed or what it left behind.
 */
#include "corvane/shell/ZipFolderHelper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <gtest/gtest.h>

namespace
{
// Creates the parent folders first, since opening a QFile for writing does not make them. A failed
// ASSERT_TRUE leaves only this helper, which must return void for it; the calling test runs on.
void WriteFile(const QString& strPath, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker keeps a file that cannot be opened apart from one that is there but empty, and shows
// up in the failure text.
QByteArray ReadFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Names come back sorted by character code, so expected lists do not depend on the order in which
// entries were packed: "Set1/BOMs/" stands before "Set1/Empty/", and both before "Set1/a.xml", as
// capitals sort first.
QStringList EntryNames(const QString& strZip)
{
    QStringList names;
    unzFile hZip = unzOpen64(QFile::encodeName(strZip).constData());
    if (hZip == nullptr)
        return {QStringLiteral("<not a zip>")};
    for (int r = unzGoToFirstFile(hZip); r == UNZ_OK; r = unzGoToNextFile(hZip))
    {
        char szName[512];
        // Minizip ends the name with a zero only when it fits the buffer, so archives listed here
        // need names shorter than 512 bytes.
        unzGetCurrentFileInfo64(hZip, nullptr, szName, sizeof szName, nullptr, 0, nullptr, 0);
        names.append(QString::fromUtf8(szName));
    }
    unzClose(hZip);
    names.sort();
    return names;
}

// A zip written directly, so that entry names can be anything a hostile package might hold.
void MakeZip(const QString& strZip, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile hZip = zipOpen64(QFile::encodeName(strZip).constData(), APPEND_STATUS_CREATE);
    ASSERT_NE(hZip, nullptr);
    for (const auto& [name, data] : entries)
    {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(hZip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        if (!data.empty())
            zipWriteInFileInZip(hZip, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(hZip);
    }
    zipClose(hZip, nullptr);
}

// GoogleTest builds a new fixture for each test, and QTemporaryDir removes its folder with all
// content when the fixture is destroyed.
class ZipFolderHelperTest : public ::testing::Test
{
protected:
    QString Path(const QString& strRelative) const { return m_dir.filePath(strRelative); }

    QTemporaryDir m_dir;
};
} // namespace

TEST_F(ZipFolderHelperTest, PacksTheFolderUnderItsOwnNameAndUnpacksIntoMissingLevels)
{
    WriteFile(Path("x/Set1/a.xml"), "<a/>");
    WriteFile(Path(QString::fromUtf8("x/Set1/BOMs/b 表.xml")), QByteArray(200000, 'b'));
    // With no file inside, this folder can survive the round trip only through an entry of its
    // own, "Set1/Empty/".
    QDir().mkpath(Path("x/Set1/Empty"));

    CZipFolderHelper zip;
    ASSERT_TRUE(zip.ZipFolder(Path("x/Set1"), Path("set.cfg")));
    // Subfolders get entries ending in a slash, while the packed folder itself appears only as the
    // prefix of the others.
    EXPECT_EQ(EntryNames(Path("set.cfg")), QStringList({"Set1/BOMs/", QString::fromUtf8("Set1/BOMs/b 表.xml"),
                                                        "Set1/Empty/", "Set1/a.xml"}));

    // Only the first of the three target levels exists; b and c are left for UnzipToFolder to
    // create.
    QDir().mkpath(Path("a"));
    CZipFolderHelper unzip;
    ASSERT_TRUE(unzip.UnzipToFolder(Path("set.cfg"), Path("a/b/c")));
    EXPECT_EQ(ReadFile(Path("a/b/c/Set1/a.xml")), "<a/>");
    EXPECT_EQ(ReadFile(Path(QString::fromUtf8("a/b/c/Set1/BOMs/b 表.xml"))), QByteArray(200000, 'b'));
    EXPECT_TRUE(QFileInfo(Path("a/b/c/Set1/Empty")).isDir());
}

// The text after the last slash of "x/Set1/" is empty, yet the entries must still begin with
// "Set1/".
TEST_F(ZipFolderHelperTest, TrailingSeparatorKeepsTheFolderName)
{
    WriteFile(Path("x/Set1/a.xml"), "a");
    CZipFolderHelper zip;
    ASSERT_TRUE(zip.ZipFolder(Path("x/Set1/"), Path("set.cfg")));
    EXPECT_EQ(EntryNames(Path("set.cfg")), QStringList({"Set1/a.xml"}));
}

TEST_F(ZipFolderHelperTest, EmptyFolderGivesAZipWithoutEntries)
{
    QDir().mkpath(Path("Empty"));
    CZipFolderHelper zip;
    ASSERT_TRUE(zip.ZipFolder(Path("Empty"), Path("e.zip")));
    // Only the end record of an empty central directory.
    EXPECT_EQ(ReadFile(Path("e.zip")), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));

    CZipFolderHelper unzip;
    // An archive without entries counts as success, and the target folder is created all the same.
    EXPECT_TRUE(unzip.UnzipToFolder(Path("e.zip"), Path("out")));
    EXPECT_TRUE(QFileInfo(Path("out")).isDir());
}

TEST_F(ZipFolderHelperTest, RefusesBadArguments)
{
    WriteFile(Path("notazip.zip"), "this is plain text, not an archive");
    QDir().mkpath(Path("Set1"));
    CZipFolderHelper helper;
    EXPECT_FALSE(helper.ZipFolder(QString(), Path("z.zip")));
    EXPECT_FALSE(helper.ZipFolder(Path("Set1"), QString()));
    EXPECT_FALSE(helper.ZipFolder(Path("missing"), Path("z.zip")));
    // Checked before the next call, so it covers the three refused calls above: none of them may
    // leave an archive behind.
    EXPECT_FALSE(QFileInfo::exists(Path("z.zip")));
    // Unlike the target of UnzipToFolder, the folder that is to hold the archive must already
    // exist.
    EXPECT_FALSE(helper.ZipFolder(Path("Set1"), Path("no/such/folder/z.zip")));

    EXPECT_FALSE(helper.UnzipToFolder(Path("notazip.zip"), Path("out")));
    EXPECT_FALSE(helper.UnzipToFolder(Path("missing.zip"), Path("out")));
    EXPECT_FALSE(helper.UnzipToFolder(QString(), Path("out")));
    EXPECT_FALSE(helper.UnzipToFolder(Path("notazip.zip"), QString()));
}

TEST_F(ZipFolderHelperTest, StoredNamesNeverLeaveTheTargetFolder)
{
    struct Case
    {
        const char* name;
        std::string entry;
        bool bExtracts;
        // Path below the case's temporary folder where the entry must arrive, or null when it must
        // be refused.
        const char* landsAt;
    };
    // A leading slash or drive is dropped and the rest kept below the target: "C:\Set1\evil.txt"
    // becomes "Set1/evil.txt". A parent step refuses the entry instead, also behind a drive or
    // written with backslashes.
    const Case cases[] = {
        {"parent", "../evil.txt", false, nullptr},
        {"parent deep inside", "Set1/../../evil.txt", false, nullptr},
        {"backslash parent", "..\\evil.txt", false, nullptr},
        {"drive and parent", "C:\\..\\evil.txt", false, nullptr},
        {"absolute", "/tmp-evil/evil.txt", true, "target/tmp-evil/evil.txt"},
        {"windows absolute", "\\Set1\\evil.txt", true, "target/Set1/evil.txt"},
        {"drive letter", "C:\\Set1\\evil.txt", true, "target/Set1/evil.txt"},
        {"dot folders", "./Set1/./evil.txt", true, "target/Set1/evil.txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString strZip = dir.filePath("evil.zip");
        // The good entry is stored first, so it is already extracted when the second is refused; a
        // failed call keeps what it wrote before.
        MakeZip(strZip, {{"Set1/good.txt", "good"}, {c.entry, "evil"}});
        QDir().mkpath(dir.filePath("target"));

        CZipFolderHelper helper;
        EXPECT_EQ(helper.UnzipToFolder(strZip, dir.filePath("target")), c.bExtracts);
        EXPECT_EQ(ReadFile(dir.filePath("target/Set1/good.txt")), "good");
        if (c.landsAt)
            EXPECT_EQ(ReadFile(dir.filePath(c.landsAt)), "evil");
        else
            EXPECT_EQ(helper.LastResult(), CZipFolderHelper::ZR_UNSAFENAME);
        // The search starts one level above the target, where "../evil.txt" would land; the
        // archive is the only file allowed there.
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QString strFile = QDir(dir.path()).relativeFilePath(it.next());
            EXPECT_TRUE(strFile == "evil.zip" || strFile.startsWith("target/")) << strFile.toStdString();
        }
        // This absolute path lies outside the temporary folder, so the search above could not find
        // a file written to it.
        EXPECT_FALSE(QFileInfo::exists("/tmp-evil/evil.txt"));
    }
}

TEST_F(ZipFolderHelperTest, SafeRelativeNames)
{
    EXPECT_EQ(CZipFolderHelper::SafeRelativeName("\\Set1\\BOMs\\b.xml"), "Set1/BOMs/b.xml");
    EXPECT_EQ(CZipFolderHelper::SafeRelativeName("//Set1//a.xml"), "Set1/a.xml");
    // Only a part that is exactly ".." counts as a parent step; a name that merely begins with two
    // dots is kept.
    EXPECT_EQ(CZipFolderHelper::SafeRelativeName("Set1/..x/a"), "Set1/..x/a");
    // Refused although it would resolve to "a" inside the target: parent steps are not worked out,
    // they void the whole name.
    EXPECT_EQ(CZipFolderHelper::SafeRelativeName("Set1/../a"), QString());
    // Nothing remains once the slash is dropped, so the result equals that for a refused name.
    EXPECT_EQ(CZipFolderHelper::SafeRelativeName("/"), QString());
}

namespace
{
// Entry names written as raw bytes with the general-purpose flags given, as other zip programs write them.
void MakeRawZip(const QString& strZip, const std::vector<std::pair<QByteArray, uLong>>& entries)
{
    zipFile hZip = zipOpen64(QFile::encodeName(strZip).constData(), APPEND_STATUS_CREATE);
    ASSERT_NE(hZip, nullptr);
    for (const auto& [name, flags] : entries)
    {
        zip_fileinfo info{};
        // This longer minizip call is used because it takes the flags of the entry; the window
        // bits, memory level and strategy are the ones the shorter call uses by itself. The name
        // is passed as a zero-terminated string, so it cannot hold a zero byte.
        ASSERT_EQ(zipOpenNewFileInZip4_64(hZip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                          Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags, 0),
                  ZIP_OK);
        zipWriteInFileInZip(hZip, "x", 1);
        zipCloseFileInZip(hZip);
    }
    zipClose(hZip, nullptr);
}
} // namespace

TEST_F(ZipFolderHelperTest, LongEntryNamesAreExtractedWhole)
{
    // Five levels of 220 bytes: past any fixed name buffer, within the file system's own limits.
    QStringList levels;
    for (char c : {'a', 'b', 'c', 'd', 'e'})
        levels.append(QString(220, QLatin1Char(c)));
    // Five levels of 220 bytes, four slashes between them and the nine bytes of "/leaf.txt" make
    // 1113 bytes.
    const std::string strName = levels.join(QLatin1Char('/')).toStdString() + "/leaf.txt";
    ASSERT_GE(strName.size(), 1100u);
    MakeZip(Path("long.zip"), {{strName, "long"}});

    CZipFolderHelper helper;
    ASSERT_TRUE(helper.UnzipToFolder(Path("long.zip"), Path("target")));
    EXPECT_EQ(ReadFile(Path("target/" + QString::fromStdString(strName))), "long");
}

// An entry without a name is passed over rather than treated as a failure, and the entries after
// it are still extracted.
TEST_F(ZipFolderHelperTest, AnEmptyEntryNameExtractsNothing)
{
    MakeZip(Path("empty-name.zip"), {{"", "x"}, {"Set1/a.txt", "a"}});
    CZipFolderHelper helper;
    EXPECT_TRUE(helper.UnzipToFolder(Path("empty-name.zip"), Path("target")));
    EXPECT_EQ(ReadFile(Path("target/Set1/a.txt")), "a");
}

// The entry names here are plain relative paths, so the refusal has to come from what lies on
// disk: a level of the path that is already a link.
TEST_F(ZipFolderHelperTest, LinksInsideTheTargetAreNeverFollowed)
{
    QDir().mkpath(Path("outside"));
    QDir().mkpath(Path("target"));
    ASSERT_TRUE(QFile::link(Path("outside"), Path("target/Set1")));
    ASSERT_TRUE(QFile::link(Path("outside"), Path("target/deep")));
    struct Case
    {
        const char* name;
        std::string entry;
    };
    const Case cases[] = {
        {"folder link as first level", "Set1/evil.txt"},
        {"folder link below", "deep/x/evil.txt"},
        {"folder entry through a link", "Set1/sub/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeZip(Path("links.zip"), {{c.entry, "evil"}});
        CZipFolderHelper helper;
        EXPECT_FALSE(helper.UnzipToFolder(Path("links.zip"), Path("target")));
        EXPECT_EQ(helper.LastResult(), CZipFolderHelper::ZR_UNSAFENAME);
        // Also fails if just a folder such as "x" or "sub" was made through the link before the
        // entry was refused.
        EXPECT_TRUE(QDir(Path("outside")).isEmpty())
            << QDir(Path("outside")).entryList().join(",").toStdString();
    }
}

// Links to files and to folders both get no entry, so content from outside the packed folder does
// not enter the archive.
TEST_F(ZipFolderHelperTest, PackingLeavesLinksOut)
{
    WriteFile(Path("secret/passwd"), "secret");
    WriteFile(Path("x/Set1/a.xml"), "<a/>");
    ASSERT_TRUE(QFile::link(Path("secret/passwd"), Path("x/Set1/file-link")));
    ASSERT_TRUE(QFile::link(Path("secret"), Path("x/Set1/folder-link")));

    CZipFolderHelper zip;
    ASSERT_TRUE(zip.ZipFolder(Path("x/Set1"), Path("set.cfg")));
    EXPECT_EQ(EntryNames(Path("set.cfg")), QStringList({"Set1/a.xml"}));
}

TEST_F(ZipFolderHelperTest, EntryCountAndUnpackedSizeAreBounded)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        bool bExtracts;
    };
    const std::string big(3000, 'z');
    const Case cases[] = {
        {"within both limits", {{"a", big}, {"b", "b"}, {"c", "c"}}, true},
        {"one entry too many", {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}}, false},
        {"unpacked size too large", {{"a", big}, {"b", big}}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        MakeZip(dir.filePath("bomb.zip"), c.entries);
        CZipFolderHelper helper;
        // At most 3 entries and 5000 unpacked bytes in total. The first case has exactly 3 entries
        // and 3002 bytes and passes; the second has only 4 bytes but 4 entries; in the third each
        // entry fits alone, but together they reach 6000.
        helper.SetLimits(3, 5000);
        EXPECT_EQ(helper.UnzipToFolder(dir.filePath("bomb.zip"), dir.filePath("target")), c.bExtracts);
        if (!c.bExtracts)
        {
            EXPECT_EQ(helper.LastResult(), CZipFolderHelper::ZR_TOOLARGE);
        }
    }
}

TEST_F(ZipFolderHelperTest, NamesWithoutTheUtf8FlagAreReadAsChinesePageCode)
{
    // Bit 11 of an entry's general-purpose flags says that its name is stored in UTF-8.
    const uLong kUtf8 = 1u << 11;
    // "表" is B1 ED in the Chinese page code and E8 A1 A8 in UTF-8.
    MakeRawZip(Path("names.zip"), {{QByteArray("Set1/\xb1\xed.xml"), 0},
                                   {QByteArray("Set1/\xe8\xa1\xa8-utf8.xml"), kUtf8},
                                   {QByteArray("Set1/plain.xml"), 0}});
    CZipFolderHelper helper;
    ASSERT_TRUE(helper.UnzipToFolder(Path("names.zip"), Path("target")));
    QStringList names = QDir(Path("target/Set1")).entryList(QDir::Files);
    names.sort();
    // In the sorted list "-" comes before ".", which puts "表-utf8.xml" ahead of "表.xml". Plain
    // ASCII names read the same with or without the flag.
    EXPECT_EQ(names, QStringList({QString::fromUtf8("plain.xml"), QString::fromUtf8("表-utf8.xml"),
                                  QString::fromUtf8("表.xml")}));
}
