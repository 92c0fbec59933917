#include "skiffgate/config/XmlRecords.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
} // namespace

TEST(XmlRecords, LauncherCfgIsWrittenByteForByteAndReadBack)
{
    QTemporaryDir dir;
    LauncherCfg cfg;
    cfg.Companion = QStringLiteral("Corvane");
    cfg.GName = QStringLiteral("Corvane");
    cfg.LName = QStringLiteral("发票 & <批量> \"打印\" 'x'");
    cfg.EName = QStringLiteral("Corvane");
    cfg.DownloadCach = QStringLiteral("$(DownloadCach)");
    cfg.RollBackPath = QStringLiteral("$(BackupCach)");
    const QString strPath = dir.filePath(QStringLiteral("LauncherCfg.xml"));
    ASSERT_EQ(SaveXmlFile(cfg, strPath), 0);

    const QByteArray expected =
        QByteArray(kDeclaration) +
        "<Config><Companion>Corvane</Companion><GName>Corvane</GName>"
        "<LName>\xe5\x8f\x91\xe7\xa5\xa8 &amp; &lt;\xe6\x89\xb9\xe9\x87\x8f&gt; "
        "&quot;\xe6\x89\x93\xe5\x8d\xb0&quot; "
        "&apos;x&apos;</LName><EName>Corvane</EName><LaunchTargetPath></LaunchTargetPath>"
        "<AutoUpdate></AutoUpdate><DownloadCach>$(DownloadCach)</DownloadCach>"
        "<RollBackPath>$(BackupCach)</RollBackPath></Config>";
    EXPECT_EQ(ReadAll(strPath), expected);

    LauncherCfg back;
    back.LaunchTargetPath = QStringLiteral("kept");
    ASSERT_EQ(XmlReader::LoadFile(strPath, back), 0);
    EXPECT_EQ(back.LName, cfg.LName);
    EXPECT_EQ(back.DownloadCach, cfg.DownloadCach);
    // An empty element has no text: the field keeps what it had.
    EXPECT_EQ(back.LaunchTargetPath, QStringLiteral("kept"));
}

TEST(XmlRecords, StrategyWithAndWithoutFiles)
{
    UpdateStrategy strategy;
    strategy.UpdProduct.Name = QStringLiteral("Corvane");
    strategy.UpdProduct.Version = QStringLiteral("1.1");
    EXPECT_EQ(XmlFileBytes(strategy),
              QByteArray(kDeclaration) +
                  "<UpdateStrategy><UpdProduct><Name>Corvane</Name><Version>1.1</Version><ReleaseDate></"
                  "ReleaseDate>"
                  "<Declare></Declare><PrevVersion></PrevVersion><PrevReleaseDate></PrevReleaseDate>"
                  "<UserVersion></UserVersion></UpdProduct><DownLoadBeginEvent></DownLoadBeginEvent>"
                  "<DownLoadEndEvent></DownLoadEndEvent><UpdateBeginEvent></UpdateBeginEvent>"
                  "<UpdateEndEvent></UpdateEndEvent></UpdateStrategy>");

    UpdFileInfo info;
    info.SourcePath = QStringLiteral("$(DownloadCach)\\bin\\a.dll");
    info.MD5 = QStringLiteral("ABC");
    strategy.UpdFileInfos = {info, info};
    strategy.UpdFileInfos[1].UpdateMode = 4;
    strategy.UpdFileInfos[1].SHA256 = QStringLiteral("00ff");
    const QByteArray bytes = XmlFileBytes(strategy);
    EXPECT_TRUE(bytes.endsWith(
        "<UpdFileInfos><UpdFileInfo><SourcePath>$(DownloadCach)\\bin\\a.dll</SourcePath><Version></Version>"
        "<TargetPath></TargetPath><NewFolder></NewFolder><MD5>ABC</MD5><UpdateMode>1</UpdateMode>"
        "<FileState>1</FileState></UpdFileInfo><UpdFileInfo><SourcePath>$(DownloadCach)\\bin\\a.dll</"
        "SourcePath>"
        "<Version></Version><TargetPath></TargetPath><NewFolder></NewFolder><MD5>ABC</MD5>"
        "<UpdateMode>4</UpdateMode><FileState>1</FileState><SHA256>00ff</SHA256></UpdFileInfo></UpdFileInfos>"
        "</UpdateStrategy>"))
        << bytes.constData();

    UpdateStrategy back;
    ASSERT_EQ(XmlReader::LoadBuffer(bytes, back), 0);
    ASSERT_EQ(back.UpdFileInfos.size(), 2);
    EXPECT_EQ(back.UpdFileInfos[1].UpdateMode, 4);
    EXPECT_EQ(back.UpdFileInfos[1].SHA256, QStringLiteral("00ff"));
    EXPECT_EQ(back.UpdProduct.Version, QStringLiteral("1.1"));
}

TEST(XmlRecords, JournalKeepsRecordOrderAndEnd)
{
    LogFile journal;
    journal.CurVersion = QStringLiteral("1-6.1-1.0-1.1-N");
    journal.End = QStringLiteral("0");
    for (int i = 0; i < 3; ++i)
    {
        LogRecord record;
        record.TargetPath = QStringLiteral("/app/f%1").arg(i);
        record.EventMode = i + 1;
        record.Result = i % 2;
        journal.LogRecords.append(record);
    }
    const QByteArray bytes = XmlFileBytes(journal);
    EXPECT_TRUE(bytes.contains("<LogRecords><LogRecord><SourcePath></SourcePath><BackupPath></BackupPath>"
                               "<Version></Version><TargetPath>/app/f0</TargetPath><NewFolder></NewFolder>"
                               "<EventMode>1</EventMode><Result>0</Result></LogRecord>"));
    EXPECT_TRUE(bytes.endsWith("</LogRecords><End>0</End></LogFile>"));

    LogFile back;
    ASSERT_EQ(XmlReader::LoadBuffer(bytes, back), 0);
    ASSERT_EQ(back.LogRecords.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(back.LogRecords[i].TargetPath, QStringLiteral("/app/f%1").arg(i));
        EXPECT_EQ(back.LogRecords[i].EventMode, i + 1);
    }
    EXPECT_EQ(back.End, QStringLiteral("0"));
}

TEST(XmlRecords, ReaderCases)
{
    struct Case
    {
        const char* m_pszName;
        const char* m_pszXml;
        const char* m_pszName1;
        int m_nMode;
        int m_nFiles;
    };
    const Case cases[] = {
        {"indented by hand",
         "<?xml version=\"1.0\"?>\n<UpdateStrategy>\n  <UpdProduct>\n    <Name>P</Name>\n  </UpdProduct>\n"
         "  <UpdFileInfos>\n    <UpdFileInfo>\n      <UpdateMode>2</UpdateMode>\n    </UpdFileInfo>\n"
         "  </UpdFileInfos>\n</UpdateStrategy>\n",
         "P", 2, 1},
        {"product after the events is not found",
         "<UpdateStrategy><DownLoadBeginEvent>x</DownLoadBeginEvent><UpdProduct><Name>P</Name></UpdProduct>"
         "</UpdateStrategy>",
         "", 1, 0},
        {"integer that is no number reads 0",
         "<UpdateStrategy><UpdProduct/><UpdFileInfos><UpdFileInfo><UpdateMode>abc</UpdateMode></UpdFileInfo>"
         "</UpdFileInfos></UpdateStrategy>",
         "", 0, 1},
        {"integer beyond 32 bits reads 0, not wrapped",
         "<UpdateStrategy><UpdProduct/><UpdFileInfos><UpdFileInfo><UpdateMode>4294967298</UpdateMode>"
         "</UpdFileInfo></UpdFileInfos></UpdateStrategy>",
         "", 0, 1},
        {"integer beyond 64 bits reads 0",
         "<UpdateStrategy><UpdProduct/><UpdFileInfos><UpdFileInfo><UpdateMode>-99999999999999999999</"
         "UpdateMode>"
         "</UpdFileInfo></UpdFileInfos></UpdateStrategy>",
         "", 0, 1},
        {"leading number taken",
         "<UpdateStrategy><UpdProduct/><UpdFileInfos><UpdFileInfo><UpdateMode>-3x</UpdateMode>"
         "</UpdFileInfo></UpdFileInfos></UpdateStrategy>",
         "", -3, 1},
        {"missing integer reads 0",
         "<UpdateStrategy><UpdProduct/><UpdFileInfos><UpdFileInfo><MD5>A</MD5></UpdFileInfo>"
         "</UpdFileInfos></UpdateStrategy>",
         "", 0, 1},
        {"entities resolved",
         "<UpdateStrategy><UpdProduct><Name>a&amp;b&#x4e2d;</Name></UpdProduct></UpdateStrategy>",
         "a&b\xe4\xb8\xad", 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        UpdateStrategy strategy;
        ASSERT_EQ(XmlReader::LoadBuffer(QByteArray(c.m_pszXml), strategy), 0);
        EXPECT_EQ(strategy.UpdProduct.Name, QString::fromUtf8(c.m_pszName1));
        ASSERT_EQ(strategy.UpdFileInfos.size(), c.m_nFiles);
        if (c.m_nFiles > 0)
        {
            EXPECT_EQ(strategy.UpdFileInfos[0].UpdateMode, c.m_nMode);
        }
    }
}

TEST(XmlRecords, LoadAndSaveFailures)
{
    QTemporaryDir dir;
    LauncherCfg cfg;
    EXPECT_EQ(XmlReader::LoadFile(dir.filePath(QStringLiteral("missing.xml")), cfg), 18);
    QFile bad(dir.filePath(QStringLiteral("bad.xml")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<Config><GName>x</Config>");
    bad.close();
    EXPECT_EQ(XmlReader::LoadFile(bad.fileName(), cfg), 18);
    EXPECT_EQ(SaveXmlFile(cfg, dir.filePath(QStringLiteral("no/such/folder/x.xml"))), 19);

    // A link planted where a file is saved is neither followed nor replaced.
    const QString strOutside = dir.filePath(QStringLiteral("outside.txt"));
    QFile outside(strOutside);
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("keep");
    outside.close();
    const QString strLink = dir.filePath(QStringLiteral("link.xml"));
    ASSERT_TRUE(QFile::link(strOutside, strLink));
    EXPECT_EQ(SaveXmlFile(cfg, strLink), 19);
    EXPECT_EQ(ReadAll(strOutside), QByteArray("keep"));
    EXPECT_EQ(XmlReader::LoadFile(strLink, cfg), 18);
}

TEST(XmlRecords, WriterSetValueRules)
{
    XmlWriter writer;
    writer.SetValue(QStringLiteral("//Root//A"), QStringLiteral("1"));
    writer.SetValue(QStringLiteral("/Root/A"), QStringLiteral("2"));
    writer.SetValue(QStringLiteral("/Root/@id"), QStringLiteral("x\"y"));
    writer.SetValue(QStringLiteral("/Root/B"), QStringLiteral("3"), true);
    writer.SetValue(QStringLiteral("/Root/B"), QStringLiteral("4"), true);
    QByteArray bytes;
    ASSERT_NE(writer.RootElement(), nullptr);
    XmlWriter::WriteElement(*writer.RootElement(), bytes);
    EXPECT_EQ(bytes, QByteArray("<Root id=\"x&quot;y\"><A>1</A><A>2</A><B>4</B></Root>"));
}
