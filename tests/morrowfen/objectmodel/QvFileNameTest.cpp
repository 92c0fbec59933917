// File names as bytes: how a name that is not UTF-8 is shown, and that the path given for it opens, lists
// and moves the file itself.
#include "morrowfen/objectmodel/QvFileName.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

TEST(QvFileNameTest, ANameIsShownAsUtf8ElseGb18030ElseWithItsInvalidBytesEscaped)
{
    const struct
    {
        const char* m_pszBytes;
        const char16_t* m_pszShown;
    } cases[] = {
        {"/in/发票.pdf", u"/in/发票.pdf"},                              // UTF-8 as it is
        {"/in/\xb7\xa2\xc6\xb1_1.pdf", u"/in/发票_1.pdf"},              // GBK
        {"/in/\x81\x30\x81\x30.pdf", u"/in/\u0080.pdf"},                // a four-byte GB18030 sequence
        {"/in/factur\xe9.pdf", u"/in/factur\\xe9.pdf"},                 // Latin-1, no GB18030
        {"/用户/\xb7\xa2\xc6\xb1/a\xff.pdf", u"/用户/发票/a\\xff.pdf"}, // each part by itself
        {"/in/\xe5\x8f\x91\xff.pdf", u"/in/发\\xff.pdf"},               // UTF-8 kept beside a bad byte
        {"/in/\xb7", u"/in/\\xb7"},                                     // a lead byte cut off
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszBytes);
        EXPECT_EQ(QvFileName::Shown(QByteArray(c.m_pszBytes)), QString::fromUtf16(c.m_pszShown));
    }
}

TEST(QvFileNameTest, ThePathOfANameThatIsNotUtf8OpensListsAndGivesBackTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray gbk = folder + "/\xb7\xa2\xc6\xb1_1.pdf";
    std::ofstream(gbk.toStdString()) << "gbk";
    std::ofstream((folder + "/plain.pdf").toStdString()) << "plain";

    QStringList files;
    ASSERT_TRUE(QvFileName::ListFiles(dir.path(), false, files));
    files.sort();
    ASSERT_EQ(files.size(), 2);
    const QString strPlain = dir.path() + QStringLiteral("/plain.pdf");
    const QString strGbk = files.first() == strPlain ? files.last() : files.first();
    EXPECT_TRUE(files.contains(strPlain));
    EXPECT_TRUE(QvFileName::IsLinked(strGbk));
    EXPECT_FALSE(QvFileName::IsLinked(strPlain));
    EXPECT_EQ(QvFileName::ToNative(strGbk), gbk);
    EXPECT_EQ(QvFileName::Shown(strGbk), dir.path() + QStringLiteral("/发票_1.pdf"));
    EXPECT_EQ(QvFileName::Shown(strPlain), strPlain);
    // Qt opens it by the path, and names it as it is shown.
    QFile file(strGbk);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("gbk"));
    EXPECT_EQ(QFileInfo(strGbk).fileName(), QStringLiteral("发票_1.pdf"));
    // Texts name it as it is shown.
    EXPECT_EQ(QvFileName::ShownIn(QStringLiteral("E2:") + strGbk + QStringLiteral(":   lost; ") + strPlain),
              QStringLiteral("E2:") + dir.path() + QStringLiteral("/发票_1.pdf:   lost; ") + strPlain);
    // The same bytes, given again (as an argument, relative to the current folder), give the same path.
    const QString strHere = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_EQ(QvFileName::FromNative("\xb7\xa2\xc6\xb1_1.pdf"), strGbk);
    ASSERT_TRUE(QDir::setCurrent(strHere));
    EXPECT_EQ(QvFileName::FromNative("plain.pdf"), QStringLiteral("plain.pdf"));

    // QTemporaryDir cannot see the file to remove it.
    std::remove(gbk.constData());
    QFile::remove(strGbk);
    QDir().rmdir(QFileInfo(strGbk).path());
}
