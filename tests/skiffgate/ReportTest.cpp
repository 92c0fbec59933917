/*
 * Checks the launcher's log and its small text helpers. Records are added to a CDlgReport, laid
 * out as fixed columns by LogText and written out by Save, whose second argument decides whether
 * they are kept. The later tests cover the texts behind the codes, the fallback for a missing
 * text, and the splitting and formatting that the update notice and the ignore date rely on.
 */
#include "skiffgate/config/Report.h"
#include "skiffgate/config/ResultCodes.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(LauncherLog, LineLayout)
{
    CDlgReport report;
    const QString strMessage1 = QStringLiteral("m1");
    const QString strMessage2 = QStringLiteral("m2");
    report.AddRecord(17, nullptr, &strMessage1, &strMessage2);
    const QString strDescription = QStringLiteral("a description longer than thirty characters, whole");
    report.AddRecord(-5, &strDescription, nullptr, nullptr);
    report.AddRecord(63, nullptr, nullptr, nullptr);

    const QStringList lines = QString::fromUtf8(report.LogText()).split(u'\n');
    // Each of the three records ends with a line break, so the split gives a fourth, empty piece.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].isEmpty());
    const QRegularExpression time(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} "));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(time.match(lines[i]).hasMatch()) << lines[i].toStdString();
    // Code in 6, the code's own text right-aligned in 30, the messages in 16 and 24.
    EXPECT_EQ(lines[0].mid(20), QStringLiteral("    17") + u' ' + QString(26, u' ') +
                                    QStringLiteral("删除错误") + u' ' + QString(14, u' ') +
                                    QStringLiteral("m1") + u' ' + QString(22, u' ') + QStringLiteral("m2"));
    // A description given by the caller replaces the code's own text and is not cut at 30, so the
    // columns after it move to the right. Missing messages still fill their 16 and 24 places.
    EXPECT_EQ(lines[1].mid(20), QStringLiteral("    -5 ") + strDescription + u' ' + QString(16, u' ') + u' ' +
                                    QString(24, u' '));
    // A code without a row has no text.
    EXPECT_EQ(lines[2].mid(20, 38), QStringLiteral("    63 ") + QString(30, u' ') + u' ');
    EXPECT_EQ(report.Records()[0].m_nTime / 10, QDateTime::currentSecsSinceEpoch() / 10);
}

TEST(LauncherLog, SaveWritesOnlyWithRecordsAndNeverThroughALink)
{
    QTemporaryDir dir;
    CDlgReport report;
    const QString strPath = dir.filePath(QStringLiteral("Skiffgate.log"));
    report.Save(&strPath, 1);
    EXPECT_FALSE(QFile::exists(strPath));

    report.Add(0);
    // With 0 the record stays in the list after saving; the later call with 1 empties it.
    report.Save(&strPath, 0);
    EXPECT_TRUE(QFile::exists(strPath));
    EXPECT_EQ(report.Records().size(), 1);

    const QString strOutside = dir.filePath(QStringLiteral("outside"));
    QFile outside(strOutside);
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("keep");
    outside.close();
    const QString strLink = dir.filePath(QStringLiteral("link.log"));
    ASSERT_TRUE(QFile::link(strOutside, strLink));
    // The target is a link, so nothing may be written and the file behind it must still read
    // "keep". The records are dropped all the same.
    report.Save(&strLink, 1);
    EXPECT_TRUE(report.Records().isEmpty());
    ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
    EXPECT_EQ(outside.readAll(), QByteArray("keep"));
}

TEST(LauncherLog, CodeTexts)
{
    CDlgReport report;
    struct Case
    {
        int m_nCode;
        const char* m_pszText;
    };
    const Case cases[] = {{0, "成功"}, {13, "正在下载"}, {22, "无法连接到互联网"}, {25, "不支持命令"}};
    for (const Case& c : cases)
    {
        QString strText;
        report.GetCodeText(c.m_nCode, strText);
        EXPECT_EQ(strText, QString::fromUtf8(c.m_pszText)) << c.m_nCode;
    }
    // A code without a text leaves the caller's string as it was, so a caller must set it
    // beforehand.
    QString strUnchanged = QStringLiteral("x");
    report.GetCodeText(63, strUnchanged);
    EXPECT_EQ(strUnchanged, QStringLiteral("x"));
    EXPECT_EQ(LoadResString(99999, QStringLiteral("fallback")), QStringLiteral("fallback"));
}

TEST(LauncherText, SmallOperations)
{
    // The second value contains "%s" itself and must come out unchanged, so inserted text may not
    // be scanned again for places to fill.
    const QString strNotice =
        FormatResText(LoadResString(166, QString()), {QStringLiteral("1.0"), QStringLiteral("2.%s")});
    const QStringList lines = SplitByRegex(strNotice, QStringLiteral("#"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("当前版本 : 1.0 "));
    EXPECT_EQ(lines[1], QStringLiteral("最新版本 : 2.%s "));
    EXPECT_EQ(lines[2], QStringLiteral("点击 : 更新 下载补丁,并解压缩!\n安装 : 参见 安装说明"));
    // An empty piece in the middle is kept, but the one after the last separator is dropped:
    // "a##b#" gives three pieces, not four.
    EXPECT_EQ(SplitByRegex(QStringLiteral("a##b#"), QStringLiteral("#")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    EXPECT_EQ(SplitByRegex(QStringLiteral("abc"), QStringLiteral("#")), QStringList{QStringLiteral("abc")});

    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6));
    EXPECT_EQ(FormatIgnoreDate(when), QStringLiteral("2026/03/04 05:06"));
    // Reading is looser than writing: single digits are accepted, although FormatIgnoreDate writes
    // two. Text that is no date gives an invalid QDateTime, which callers can test for.
    EXPECT_EQ(ParseIgnoreDate(QStringLiteral("2026/3/4 5:6")), when);
    EXPECT_FALSE(ParseIgnoreDate(QStringLiteral("yesterday")).isValid());
    EXPECT_TRUE(FileWriteTimeText(QStringLiteral("/no/such/file")).isEmpty());
}
