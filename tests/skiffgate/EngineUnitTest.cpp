/*
 * Exercises the parts of an update launcher one at a time: version ordering, the choice of update
 * folders, path variables and the configuration that uses them, instance keys, progress reporting,
 * file operations, the journal and signatures. Many tests walk a table of cases and name the
 * failing row in the message. Files are written under a QTemporaryDir with WriteFile and read back
 * with ReadAll, and instance keys live in a fake store that several registry objects share. The
 * path variable roots outlast the call that sets them, so the tests that set them put empty ones
 * back at the end.
 */
#include "skiffgate/config/LauncherConfig.h"
#include "skiffgate/config/Report.h"
#include "skiffgate/engine/FileOps.h"
#include "skiffgate/engine/LauncherRegistry.h"
#include "skiffgate/engine/ProgressMeter.h"
#include "skiffgate/engine/UpdEngine.h"
#include "tests/support/FakeRegistryStore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <vector>

namespace
{
// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and the
// calling test runs on. An existing file is truncated, which lets a test write the same
// configuration file again with new content.
void WriteFile(const QString& strPath, const QByteArray& bytes)
{
    // Drops the last path component: "/t/a/b/file" gives "/t/a/b", and mkpath then makes all the
    // folders missing on the way.
    QDir().mkpath(strPath.section(u'/', 0, -2));
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file and an empty one both give an empty array, so callers compare with content that
// isn't empty.
QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(NaturalOrder, Compare)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool bBefore;
    };
    // The order is a strict "before": equal versions give false. Runs of digits compare as
    // numbers, so 9 comes before 10, and letter case doesn't count, so "a2" comes before "A10".
    // Where one text is the start of the other, the shorter comes first, down to the empty text
    // before "0".
    const Case cases[] = {
        {"1.2.9", "1.2.10", true}, {"1.2.10", "1.2.10", false}, {"1.2.10", "1.2.9", false},
        {"6.1", "10.0", true},     {"a2", "A10", true},         {"1-6.1-1.0-1.1-N", "1-6.1-1.1-1.2-N", true},
        {"1.02", "1.2", false},    {"1.2", "1.2.0", true},      {"", "0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersionLogical(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.bBefore)
            << c.a << " / " << c.b;
}

TEST(UpdateChoice, ChainsFromFolderNames)
{
    // Kind 2 goes through SelectUserUpdate, the others through SelectUpdateFolders. Result 0 means
    // a chain was found. 11 means no folder applies: none is left after filtering, or the
    // installed version is below every start. 12 means there are folders, but none leads forward
    // from the installed version.
    struct Case
    {
        const char* m_pszName;
        QStringList m_names;
        const char* m_pszOs;
        const char* m_pszVersion;
        int m_nKind;
        int m_nResult;
        QStringList m_chain;
        const char* m_pszReached;
    };
    // A name reads as number, lowest OS version, version it starts from, version it leads to, and
    // a letter. From 1.0 the first folder leads to 1.1 and the second from there to 1.2, so both
    // are needed.
    const QStringList two = {QStringLiteral("1-6.1-1.0-1.1-N"), QStringLiteral("1-6.1-1.1-1.2-N")};
    // Adds an M step from 1.2 to 2.0 and an N step from 2.0 to 2.1. Starting at 1.0 the chain is
    // just these two: the M folder makes the steps to 1.1 and 1.2 needless, although its own start
    // is 1.2.
    const QStringList four =
        two + QStringList{QStringLiteral("1-6.1-1.2-2.0-M"), QStringLiteral("1-6.1-2.0-2.1-N")};
    // With "x" in the fourth field the version reached is the third, so the last of these gives
    // 3.1. The lower-case u counts as U, and the N folder among them has to be ignored for kind 2.
    const QStringList users = {QStringLiteral("1-6.1-3.0-x-U"), QStringLiteral("1-6.1-3.1-x-u"),
                               QStringLiteral("1-6.1-1.0-1.1-N")};
    const Case cases[] = {
        {"two steps", two, "6.1", "1.0", 1, 0, two, "1.2"},
        {"M drops what came before",
         four,
         "6.1",
         "1.0",
         1,
         0,
         {QStringLiteral("1-6.1-1.2-2.0-M"), QStringLiteral("1-6.1-2.0-2.1-N")},
         "2.1"},
        {"below every start", two, "6.1", "0.9", 1, 11, {}, ""},
        {"at the last start", two, "6.1", "1.2", 1, 12, {}, ""},
        {"newer OS needed", {QStringLiteral("1-10.0-1.0-1.1-N")}, "6.1", "1.0", 1, 11, {}, ""},
        {"newer OS present",
         {QStringLiteral("1-10.0-1.0-1.1-N")},
         "10.0",
         "1.0",
         1,
         0,
         {QStringLiteral("1-10.0-1.0-1.1-N")},
         "1.1"},
        {"a step back is never taken, so no chain loops",
         {QStringLiteral("1-6.1-1.0-1.1-N"), QStringLiteral("1-6.1-1.1-1.0-N")},
         "6.1",
         "1.0",
         1,
         0,
         {QStringLiteral("1-6.1-1.0-1.1-N")},
         "1.1"},
        {"a step to the same version is no update",
         {QStringLiteral("1-6.1-1.0-1.0-N"), QStringLiteral("1-6.1-1.0-0.9-M")},
         "6.1",
         "1.0",
         1,
         12,
         {},
         ""},
        {"the newer of two steps from one version is taken even after a step back",
         {QStringLiteral("1-6.1-1.0-0.9-N"), QStringLiteral("1-6.1-1.0-1.1-N")},
         "6.1",
         "1.0",
         1,
         0,
         {QStringLiteral("1-6.1-1.0-1.1-N")},
         "1.1"},
        {"user patch: only the last U", users, "6.1", "0", 2, 0, {QStringLiteral("1-6.1-3.1-x-u")}, "3.1"},
        {"user patch already there", users, "6.1", "3.1", 2, 12, {}, ""},
        {"user patch leaving an older user version",
         {QStringLiteral("1-6.1-3.1-2.0-U")},
         "6.1",
         "3.0",
         2,
         12,
         {},
         ""},
        {"no user patch", two, "6.1", "0", 2, 11, {}, ""},
    };
    // The braces matter: with round brackets this line would declare a function named engine that
    // returns a CUpdEngine.
    CUpdEngine engine{CUpdEngineConfig()};
    CDlgReport report;
    engine.SetReport(&report);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        // A copy, because FilterByMinimumOs removes names from the list it is given and the table
        // is const.
        QStringList names = c.m_names;
        CUpdEngine::FilterByMinimumOs(names, QString::fromLatin1(c.m_pszOs));
        const QStringList candidates = CUpdEngine::PrepareCandidates(names, c.m_nKind);
        QStringList chain;
        QString strReached;
        const int nResult =
            c.m_nKind == 2 ? CUpdEngine::SelectUserUpdate(candidates, QString::fromLatin1(c.m_pszVersion),
                                                          chain, strReached)
                           : engine.SelectUpdateFolders(candidates, QString::fromLatin1(c.m_pszVersion),
                                                        c.m_nKind, chain, strReached);
        // chain and strReached start empty for each case, so the rows with 11 or 12 also check
        // that a refusal leaves nothing half chosen in them.
        EXPECT_EQ(nResult, c.m_nResult);
        EXPECT_EQ(chain, c.m_chain);
        EXPECT_EQ(strReached, QString::fromLatin1(c.m_pszReached));
    }
}

TEST(UpdateChoice, FolderNamePattern)
{
    for (const char* psz : {"1-6.1-1.0-1.1-N", "a_b-6.1-1.0-1.1-U"})
        EXPECT_TRUE(CUpdEngine::IsUpdateFolderName(QString::fromLatin1(psz))) << psz;
    // The whole name has to match. A good name followed by "/.." or ";rm" would pass a test that
    // looked only at its beginning, and an empty last field is as wrong as a missing one.
    for (const char* psz : {"1-6.1-1.0-N", "1-6.1-1.0-1.1-N-x", "..", "1-6.1-1.0-1.1-N/..",
                            "1-6.1-1.0-1.1-N;rm", "1-6.1-1.0-1.1-", "1-6 1-1.0-1.1-N"})
        EXPECT_FALSE(CUpdEngine::IsUpdateFolderName(QString::fromLatin1(psz))) << psz;
}

TEST(PathVariables, ExpandAndStrip)
{
    // The first root is for user data, the second is what $(InstallDir) stands for.
    SetPathVariableRoots(QStringLiteral("/home/u/.local/share"), QStringLiteral("/opt/corvane"));
    struct Case
    {
        const char* m_pszText;
        const char* m_pszExpanded;
        const char* m_pszStripped;
    };
    // Only one variable is expanded per text, but at each place it occurs: $(AutoUpdSubDir) stays
    // as it is behind $(InstallDir), while a second $(InstallDir) is replaced too, giving
    // "x//opt/corvane". Backslashes become slashes. Stripping follows the same choice and leaves
    // the separators standing, hence "/x/".
    const Case cases[] = {
        {"$(DownloadCach)", "/home/u/.local/share/Comp/Brelmont/DownloadCach", ""},
        {"$(BackupCach)", "/home/u/.local/share/Comp/Brelmont/RollBackPath", ""},
        {"$(PersonalWorkFold)\\Sub", "/home/u/.local/share/Comp/Sub", "/Sub"},
        {"$(InstallDir)\\$(AutoUpdSubDir)", "/opt/corvane/$(AutoUpdSubDir)", "/$(AutoUpdSubDir)"},
        {"$(AutoUpdSubDir)\\a", "AutoUpdate/a", "/a"},
        {"$(InstallDir)\\x\\$(InstallDir)", "/opt/corvane/x//opt/corvane", "/x/"},
        {"/plain/path", "/plain/path", "/plain/path"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszText);
        EXPECT_EQ(ExpandPathVariables(QStringLiteral("Comp"), QString::fromLatin1(c.m_pszText)),
                  QString::fromLatin1(c.m_pszExpanded));
        EXPECT_EQ(StripPathVariable(QString::fromLatin1(c.m_pszText)), QString::fromLatin1(c.m_pszStripped));
    }
    QString strText = QStringLiteral("aaa");
    // Text just put in isn't searched again. Otherwise "a" replaced by "aa" would find new matches
    // without end. The result is the number of replacements, and an empty search text counts as no
    // match.
    EXPECT_EQ(ReplaceAll(strText, QStringLiteral("a"), QStringLiteral("aa")), 3);
    EXPECT_EQ(strText, QStringLiteral("aaaaaa"));
    EXPECT_EQ(ReplaceAll(strText, QString(), QStringLiteral("x")), 0);
    SetPathVariableRoots(QString(), QString());
}

TEST(PathVariables, LoadLauncherCfg)
{
    QTemporaryDir dir;
    SetPathVariableRoots(dir.filePath(QStringLiteral("data")), dir.path());
    CDlgReport report;
    LauncherCfg cfg;
    // No configuration file exists yet: the load returns 7 and leaves one record with the same
    // code in the report.
    EXPECT_EQ(LoadLauncherCfg(cfg, dir.path(), &report), 7);
    ASSERT_EQ(report.Records().size(), 1);
    EXPECT_EQ(report.Records()[0].m_nCode, 7);

    WriteFile(dir.filePath(QStringLiteral("LauncherCfg.xml")),
              "<Config>\n <Companion>Comp</Companion>\n <GName>G</GName>\n"
              " <DownloadCach>$(DownloadCach)</DownloadCach>\n "
              "<RollBackPath>$(PersonalWorkFold)\\Back</RollBackPath>\n"
              "</Config>\n");
    // With no folder given, the file is found in the install root set above. It names no
    // LaunchTargetPath, and that comes out as the install folder as well. The report pointer may
    // be null.
    EXPECT_EQ(LoadLauncherCfg(cfg, QString(), nullptr), 0);
    EXPECT_EQ(cfg.LaunchTargetPath, dir.path());
    EXPECT_EQ(cfg.DownloadCach, dir.filePath(QStringLiteral("data/Comp/Brelmont/DownloadCach")));
    EXPECT_EQ(cfg.RollBackPath, dir.filePath(QStringLiteral("data/Comp/Back")));
    EXPECT_EQ(report.Records().size(), 1);

    // The install target takes the variables too, as the shipped configuration writes it.
    for (const char* pszTarget : {"$(InstallDir)", "$(InstallDir)\\", "$(InstallDir)\\.\\"})
    {
        SCOPED_TRACE(pszTarget);
        WriteFile(dir.filePath(QStringLiteral("LauncherCfg.xml")),
                  QByteArray("<Config><GName>G</GName><LaunchTargetPath>") + pszTarget +
                      "</LaunchTargetPath></Config>");
        // A new object each round, so a target left over from the round before can't satisfy the
        // check.
        LauncherCfg shipped;
        EXPECT_EQ(LoadLauncherCfg(shipped, dir.path(), nullptr), 0);
        // The trailing separator and the "\.\" are both gone from the result. This matters because
        // the instance keys take a path with a trailing separator for a different folder.
        EXPECT_EQ(shipped.LaunchTargetPath, dir.path());
    }
    SetPathVariableRoots(QString(), QString());
}

TEST(LauncherRegistry, InstanceKeys)
{
    auto pStore = std::make_shared<FakeRegistryStore>();
    CLauncherRegistry registry(pStore);
    uint32_t n = 7;
    QString strText;
    // Until FindOrCreateInstanceKey has succeeded there is no key to work on, so reading and
    // writing both report failure.
    EXPECT_FALSE(registry.GetUpdateStatus(n));
    EXPECT_FALSE(registry.SetWorkStatus(1));

    ASSERT_TRUE(registry.FindOrCreateInstanceKey(QStringLiteral("Corvane"), QStringLiteral("/opt/Corvane")));
    // Four backslashes here are one in the key path. The third group of the GUID is matched in
    // lower case and the others in upper case, so a GUID with a letter in that group fails if it
    // is written in one case throughout.
    const QRegularExpression guid(
        QStringLiteral("^Software\\\\Brelmont\\\\Skiffgate\\\\Corvane\\\\\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{"
                       "4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(registry.InstanceKeyPath()).hasMatch())
        << registry.InstanceKeyPath().toStdString();
    // A new key already holds update status 1, but has no work status until one is set.
    ASSERT_TRUE(registry.GetUpdateStatus(n));
    EXPECT_EQ(n, 1u);
    EXPECT_FALSE(registry.GetWorkStatus(n));
    EXPECT_TRUE(registry.SetWorkStatus(4));
    EXPECT_TRUE(registry.SetCurVer(QStringLiteral("0,0,0,0")));
    ASSERT_TRUE(registry.GetCurVer(strText));
    EXPECT_EQ(strText, QStringLiteral("0,0,0,0"));

    // Another program in the same folder, spelled in other letter case, finds the same key.
    CLauncherRegistry other(pStore);
    ASSERT_TRUE(other.FindOrCreateInstanceKey(QStringLiteral("Corvane"), QStringLiteral("/OPT/corvane")));
    EXPECT_EQ(other.InstanceKeyPath(), registry.InstanceKeyPath());
    ASSERT_TRUE(other.GetWorkStatus(n));
    EXPECT_EQ(n, 4u);

    // A trailing separator is another folder.
    CLauncherRegistry third(pStore);
    ASSERT_TRUE(third.FindOrCreateInstanceKey(QStringLiteral("Corvane"), QStringLiteral("/opt/Corvane/")));
    EXPECT_NE(third.InstanceKeyPath(), registry.InstanceKeyPath());
}

namespace
{
// Keeps what the meter sends to its dialog, in order, so a test can compare whole sequences.
// ShowWindow returns the visibility from before the call, which is why it reads m_bVisible before
// changing it.
class RecordingModel : public CProgressBarModel
{
public:
    int ShowWindow(bool bShow) override
    {
        const int n = m_bVisible;
        m_bVisible = bShow;
        return n;
    }
    QStringList m_texts;
    QList<int> m_percents;
    bool m_bVisible = false;

protected:
    void OnPercent(int n) override { m_percents.append(n); }
    void OnText(int nControl, const QString& strText) override
    {
        // The control number goes in front, so one list holds both text lines and still tells them
        // apart: 1001 for the first, 1002 for the second.
        m_texts.append(QString::number(nControl) + u':' + strText);
    }
};
} // namespace

TEST(ProgressMeter, NestingPrefixLimitAndHiding)
{
    RecordingModel model;
    CUpdProgressMeter meter;
    meter.SetDialog(&model);
    meter.SetPrefix(QStringLiteral("P"));
    const QString strOuter = QStringLiteral("outer");
    const QString strInner = QStringLiteral("inner");
    meter.Start(&strOuter);
    // A nested Start only deepens the level. Its text isn't shown, its limit is answered with 1
    // and its progress sends no percentage, so an inner task can't disturb the bar of the outer
    // one.
    meter.Start(&strInner);
    EXPECT_EQ(meter.SetLimit(4), 1);
    meter.MeterProgress();
    meter.Stop();
    EXPECT_EQ(model.m_texts, QStringList{QStringLiteral("1001:P--outer")});
    EXPECT_TRUE(model.m_percents.isEmpty());

    // Back at the outer level, a limit of 0 is returned as 0, but the model's total stays at 1.
    EXPECT_EQ(meter.SetLimit(0), 0);
    EXPECT_EQ(model.Total(), 1);
    EXPECT_EQ(meter.SetLimit(4), 4);
    for (int i = 0; i < 4; ++i)
        meter.MeterProgress();
    // Each step reports the share done before it: with a limit of 4 that is 0, 25, 50 and 75. The
    // 100 comes from the outermost Stop, which also sets the closing text without the prefix.
    EXPECT_EQ(model.m_percents, (QList<int>{0, 25, 50, 75}));
    meter.Stop();
    EXPECT_EQ(model.m_percents.last(), 100);
    EXPECT_EQ(model.m_texts.last(), QStringLiteral("1001:就绪"));

    meter.SetPrefix(QString());
    meter.Start(&strInner);
    // With an empty prefix the "--" goes too.
    EXPECT_EQ(model.m_texts.last(), QStringLiteral("1001:inner"));
    meter.Stop();

    meter.ShowMeter(false);
    const qsizetype nTexts = model.m_texts.size();
    meter.SetText1(QStringLiteral("hidden"));
    // A text set while the meter is hidden is dropped and doesn't reach the model.
    EXPECT_EQ(model.m_texts.size(), nTexts);
    meter.ShowMeter(true);
    meter.SetText2(QStringLiteral("shown"));
    EXPECT_EQ(model.m_texts.last(), QStringLiteral("1002:shown"));
    EXPECT_EQ(meter.CanContinue(), 0);
    model.SetGoOn(true);
    EXPECT_EQ(meter.CanContinue(), 1);
    meter.SetDialog(nullptr);
}

TEST(FileHelpers, DeleteCopyAndCreate)
{
    QTemporaryDir dir;
    const QString strRoot = dir.filePath(QStringLiteral("tree"));
    WriteFile(strRoot + QStringLiteral("/a/.hidden"), "h");
    WriteFile(strRoot + QStringLiteral("/a/b/file"), "f");
    WriteFile(dir.filePath(QStringLiteral("outside/keep")), "k");
    // The link leads out of the tree. Going through it when copying would duplicate the outside
    // folder, and when deleting would destroy outside/keep.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside")), strRoot + QStringLiteral("/a/link")));

    const QString strCopy = dir.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(CopyFolderTree(strRoot, strCopy));
    EXPECT_EQ(ReadAll(strCopy + QStringLiteral("/a/.hidden")), QByteArray("h"));
    EXPECT_EQ(ReadAll(strCopy + QStringLiteral("/a/b/file")), QByteArray("f"));
    EXPECT_EQ(QFileInfo(strCopy + QStringLiteral("/a/link")).symLinkTarget(),
              dir.filePath(QStringLiteral("outside")))
        << "a link is copied as a link, not through";
    // The target already exists as a plain file and is replaced by the link itself.
    EXPECT_EQ(CopyPath(strRoot + QStringLiteral("/a/link"), strCopy + QStringLiteral("/a/b/file")), 1);
    EXPECT_TRUE(QFileInfo(strCopy + QStringLiteral("/a/b/file")).isSymLink());

    EXPECT_TRUE(DeleteFolderTree(strRoot));
    EXPECT_FALSE(QFileInfo::exists(strRoot));
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("outside/keep"))), QByteArray("k"));
    // Deleting a tree that is gone, or an empty path, is a failure here, whereas DeletePath below
    // answers 1 for the same missing path.
    EXPECT_FALSE(DeleteFolderTree(strRoot));
    EXPECT_FALSE(DeleteFolderTree(QString()));
    EXPECT_EQ(DeletePath(strRoot), 1);

    const QString strDeep = dir.filePath(QStringLiteral("d/e/f.txt"));
    // Returns the topmost folder it had to make, "d" and not "d/e", so a caller knows where the
    // new part begins. An empty result means all parents were there, and "error" that one of them
    // is a file.
    EXPECT_EQ(CreateParentFolders(strDeep), dir.filePath(QStringLiteral("d")));
    EXPECT_EQ(CreateParentFolders(strDeep), QString());
    WriteFile(dir.filePath(QStringLiteral("plain")), "p");
    EXPECT_EQ(CreateParentFolders(dir.filePath(QStringLiteral("plain/x"))), QStringLiteral("error"));

    CDlgReport report;
    EXPECT_EQ(CheckFilePresent(strDeep, &report), 5);
    EXPECT_EQ(report.Records().size(), 1);
}

TEST(FileHelpers, RelativePathsFromOutside)
{
    struct Case
    {
        const char* m_pszText;
        const char* m_pszOut; // null: refused
    };
    // Backslashes become slashes and one leading separator is dropped. Refused are "." and ".." as
    // parts, a drive letter, an empty part, and a text with nothing left in it.
    const Case cases[] = {
        {"\\bin\\a.dll", "bin/a.dll"},
        {"bin/a.dll", "bin/a.dll"},
        {"\\..\\..\\etc\\passwd", nullptr},
        {"a/./b", nullptr},
        {"C:\\Windows\\x", nullptr},
        {"a//b", nullptr},
        {"", nullptr},
        {"\\", nullptr},
        {"a\\b\\..", nullptr},
    };
    for (const Case& c : cases)
    {
        QString strOut;
        const bool bOk = NormaliseRelativePath(QString::fromLatin1(c.m_pszText), strOut);
        EXPECT_EQ(bOk, c.m_pszOut != nullptr) << c.m_pszText;
        if (c.m_pszOut)
        {
            EXPECT_EQ(strOut, QString::fromLatin1(c.m_pszOut)) << c.m_pszText;
        }
    }
    EXPECT_TRUE(IsPathBelow(QStringLiteral("/a/b"), QStringLiteral("/a/b/c")));
    // "/a/bc" begins with the same characters as "/a/b" but is its sibling, so comparing text
    // alone isn't enough. "/a/b/../c" likewise is really /a/c.
    EXPECT_FALSE(IsPathBelow(QStringLiteral("/a/b"), QStringLiteral("/a/bc")));
    EXPECT_FALSE(IsPathBelow(QStringLiteral("/a/b"), QStringLiteral("/a/b/../c")));
    EXPECT_FALSE(IsDeletableFolder(QStringLiteral("/home")));
    EXPECT_FALSE(IsDeletableFolder(QStringLiteral("/home/u/../x")));
    EXPECT_TRUE(IsDeletableFolder(QStringLiteral("/home/u/backup")));
}

// The journal written record by record is the file the record itself writes, whatever changed since.
TEST(JournalWriter, WritesWhatTheRecordWrites)
{
    LogFile journal;
    journal.UpdProduct.Name = QStringLiteral("Corvane <&> \"发票\"");
    journal.UpdProduct.Version = QStringLiteral("1.0");
    journal.End = QStringLiteral("0");
    // Bytes needs no file, so a path in a folder that doesn't exist will do, and it makes the Save
    // at the end fail with 19.
    CJournalWriter writer(QStringLiteral("/nonexistent/LogFile.xml"));
    EXPECT_EQ(writer.Bytes(journal), XmlFileBytes(journal)) << "no records, no LogRecords element";
    for (int i = 0; i < 4; ++i)
    {
        LogRecord record;
        record.TargetPath = QStringLiteral("/opt/a/<%1>&'x'").arg(i);
        record.BackupPath = QStringLiteral("/b/%1").arg(i);
        record.EventMode = i % 4;
        journal.LogRecords.append(record);
    }
    // The changes run in this order on one journal and one writer, so they add up: whatever the
    // writer keeps from an earlier call must not show in a later one. They touch records in the
    // middle, the fields outside the records and the number of records. clear() comes last because
    // the others need records to work on.
    const std::vector<std::function<void()>> changes = {
        [] {},
        [&] { journal.LogRecords[1].Result = 3; },
        [&] { journal.LogRecords[2].NewFolder = QStringLiteral("/opt/a/new"); },
        [&] { journal.End = QStringLiteral("1"); },
        [&] { journal.StampDate(); },
        [&] { journal.LogRecords.removeLast(); },
        [&] { journal.LogRecords.append(LogRecord()); },
        [&] { journal.CurVersion = QStringLiteral("1-6.1-1.0-1.1-N"); },
        [&] { journal.LogRecords.clear(); },
    };
    for (size_t i = 0; i < changes.size(); ++i)
    {
        changes[i]();
        EXPECT_EQ(writer.Bytes(journal), XmlFileBytes(journal)) << i;
    }
    EXPECT_EQ(writer.Save(journal), 19);
}

// A build without a release key refuses every description, whoever signed it.
TEST(UpdateSignature, NoKeyNoUpdate)
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // Has to come before the other sodium calls. It gives 0 the first time, 1 if the library was
    // already set up, and -1 on failure.
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    const QByteArray bytes = "<UpdateStrategy/>";
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<unsigned long long>(bytes.size()), sk);
    CUpdEngineConfig config;
    // The signature is a correct one, so the refusal comes from the empty key alone. The same
    // bytes pass once the key is set, and one added space makes them fail again.
    EXPECT_FALSE(CUpdEngine(config).VerifySignature(bytes, signature));
    config.m_publicKey = QByteArray(reinterpret_cast<const char*>(pk), sizeof pk);
    EXPECT_TRUE(CUpdEngine(config).VerifySignature(bytes, signature));
    EXPECT_FALSE(CUpdEngine(config).VerifySignature(bytes + ' ', signature));
}
