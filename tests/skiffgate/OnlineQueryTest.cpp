/*
 * Tests the launcher's question to the update server, from the raw bytes of a page to the notice
 * that is shown. The first tests check the text steps alone: decoding, finding the title, building
 * the address and judging the answer. OnlineQueryServer then takes these steps over a loopback
 * HTTPS server, where Serve sets the page the next fetch reads. The notice tests put a fixed title
 * in place of the fetch and vary the stored choice, the ready version or the user's reply. The
 * last tests cover the instance lock, the process lookup and starting a program.
 */
#include "skiffgate/launcher/OnlineQuery.h"
#include "skiffgate/config/Report.h"
#include "skiffgate/launcher/LaunchSystem.h"
#include "tests/skiffgate/LauncherFakes.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/Patience.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

TEST(OnlineQueryText, DecodesUtf8Strictly)
{
    struct Row
    {
        QByteArray m_bytes;
        bool m_bOk;
        QString m_strText;
    };
    // C3 A9 carries the bits 3 and 29 (hex), and 3 * 40 + 29 gives E9, the expected character. C0
    // AF would give 2F, a "/", in two bytes where one is enough, so it is refused. F4 8F BF BF is
    // the highest code point, U+10FFFF, and F4 90 80 80 the one after it, which pins both sides of
    // the limit.
    const Row rows[] = {
        {"AlreadyNew", true, QStringLiteral("AlreadyNew")},
        {"\xC3\xA9", true, QString(QChar(0xE9))},
        {"\xE4\xB8\xAD", true, QStringLiteral("中")},
        {"\xF0\x9F\x98\x80", true, QString::fromUcs4(U"\U0001F600")},
        {"\xF4\x8F\xBF\xBF", true, QString::fromUcs4(U"\U0010FFFF")},
        {"\xC0\xAF", false, {}},             // overlong "/"
        {"\xE0\x80\xAF", false, {}},         // overlong "/"
        {"\xF0\x80\x80\xAF", false, {}},     // overlong "/"
        {"\xED\xA0\x80", false, {}},         // a surrogate
        {"\xF4\x90\x80\x80", false, {}},     // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", false, {}}, // a 5-byte form
        {"a\x80", false, {}},                // a lone continuation byte
        {"\xE4\xB8", false, {}},             // cut short
        {"\xE4\x41\xAD", false, {}},         // broken sequence
        {"\xFF", false, {}},
    };
    for (const Row& row : rows)
    {
        QString strOut;
        // The bytes are printed as hex because several rows are not valid text. On a refused row
        // strOut is not compared, so callers have no promise here about what it holds.
        EXPECT_EQ(Utf8ToUtf16(row.m_bytes, strOut), row.m_bOk) << row.m_bytes.toHex().constData();
        if (row.m_bOk)
        {
            EXPECT_EQ(strOut, row.m_strText) << row.m_bytes.toHex().constData();
        }
    }
}

TEST(OnlineQueryText, FindsTheFirstLowerCaseTitle)
{
    // The search is case-sensitive and takes what lies between the first opening tag and the next
    // closing tag, or the end of the body if none follows. In "<titl<title>y</title>" the match
    // breaks off at the second "<" and has to start again from that very character, or "y" would
    // be missed. A missing title and an empty one both give an empty result, so the caller can't
    // tell them apart.
    const std::pair<QByteArray, QByteArray> rows[] = {
        {"<html><head><title>AlreadyNew</title></head>", "AlreadyNew"},
        {"<TITLE>AlreadyNew</TITLE>", ""},
        {"<Title>x</Title>", ""},
        {"<<title>x</title>", "x"},
        {"<titl<title>y</title>", "y"},
        {"<title>first</title><title>second</title>", "first"},
        {"<title>to the end", "to the end"},
        {"<title></title>", ""},
        {"no title here", ""},
    };
    for (const auto& [body, title] : rows)
        EXPECT_EQ(ExtractPageTitle(body), title) << body.constData();
}

TEST(OnlineQueryText, EncodesTheQueryValues)
{
    // The base has no slash at its end, so one is put before the page name. The values are
    // percent-encoded: a bare "&" in "A&B c" would start a new parameter, and a bare "#" in
    // "1.0#x" would cut the rest off as a fragment.
    EXPECT_EQ(BuildQueryUrl(QStringLiteral("https://q.example/up"), QStringLiteral("A&B c"),
                            QStringLiteral("1.0#x"), QStringLiteral("Win"), QStringLiteral("6.1")),
              QStringLiteral("https://q.example/up/QueryNewUpgrade.aspx?&p=A%26B%20c&v=1.0%23x&c=Win&r=6.1"));
    // A base that is not https yields an empty string instead of an address.
    EXPECT_EQ(BuildQueryUrl(QStringLiteral("http://q.example/"), QStringLiteral("A"), QStringLiteral("1"),
                            QStringLiteral("Win"), QStringLiteral("6.1")),
              QString());
}

TEST(OnlineQueryText, ReadsOnlyTheServersAnswers)
{
    // The address in an answer must be https and name this host. Letter case doesn't matter, so
    // Q.EXAMPLE passes.
    const QString kHost = QStringLiteral("q.example");
    struct Row
    {
        const char* m_pszName;
        QByteArray m_title;
        QueryAnswer m_eKind;
        QString m_strVersion;
    };
    // Makes a single member too long while the JSON around it stays well formed, so the length
    // alone decides that row.
    const QByteArray longNote(300, 'n');
    QByteArray nested;
    for (int i = 0; i < 1100; ++i)
        nested += "{\"a\":";
    // Puts a value in the innermost object and closes all 1,100 of them. The text is valid JSON,
    // so the row tests the depth and not a syntax error.
    nested += "1" + QByteArray(1100, '}');
    const Row rows[] = {
        {"keyword", "NotSupport", QueryAnswer::Keyword, {}},
        {"keyword with punctuation and digits", " Already-New 2.0! ", QueryAnswer::Keyword, {}},
        {"keyword among Chinese", "\xE7\x89\x88 NotSupport", QueryAnswer::Keyword, {}},
        {"empty", "", QueryAnswer::None, {}},
        {"digits only", "404", QueryAnswer::None, {}},
        {"valid JSON",
         R"({"Version":"3.2.0.0","ReleaseDate":"2026-06-01","ReleaseNote":"fixes","UpgradeURL":"https://q.example/d/3.2"})",
         QueryAnswer::NewVersion, QStringLiteral("3.2.0.0")},
        {"host in another letter case", R"({"Version":"3.2","UpgradeURL":"https://Q.EXAMPLE/d"})",
         QueryAnswer::NewVersion, QStringLiteral("3.2")},
        {"malformed JSON",
         R"({"Version":"3.2.0.0","UpgradeURL":"https://q.example/d")",
         QueryAnswer::None,
         {}},
        {"trailing text", R"({"Version":"3.2","UpgradeURL":"https://q.example/d"} x)", QueryAnswer::None, {}},
        {"a JSON array", R"(["Version","3.2"])", QueryAnswer::None, {}},
        {"no version", R"({"UpgradeURL":"https://q.example/d"})", QueryAnswer::None, {}},
        {"version not a string",
         R"({"Version":3.2,"UpgradeURL":"https://q.example/d"})",
         QueryAnswer::None,
         {}},
        {"plain http address",
         R"({"Version":"3.2","UpgradeURL":"http://q.example/d"})",
         QueryAnswer::None,
         {}},
        {"another host",
         R"({"Version":"3.2","UpgradeURL":"https://q.example.evil.test/d"})",
         QueryAnswer::None,
         {}},
        {"user info",
         R"({"Version":"3.2","UpgradeURL":"https://q.example@evil.test/d"})",
         QueryAnswer::None,
         {}},
        {"a program to run", R"({"Version":"3.2","UpgradeURL":"file:///bin/sh"})", QueryAnswer::None, {}},
        {"portal page", "Hotel WiFi - please log in", QueryAnswer::None, {}},
        {"overlong member",
         "{\"Version\":\"3.2\",\"ReleaseNote\":\"" + longNote + "\",\"UpgradeURL\":\"https://q.example/d\"}",
         QueryAnswer::None,
         {}},
        {"overlong answer",
         "{\"Version\":\"3.2\",\"UpgradeURL\":\"https://q.example/d\"}" + QByteArray(5000, ' '),
         QueryAnswer::None,
         {}},
        {"4-byte UTF-8 in a member",
         "{\"Version\":\"3.2\",\"ReleaseNote\":\"\xF0\x9F\x98\x80\",\"UpgradeURL\":\"https://q.example/d\"}",
         QueryAnswer::NewVersion, QStringLiteral("3.2")},
        {"1,100 nested arrays", QByteArray(1100, '[') + QByteArray(1100, ']'), QueryAnswer::None, {}},
        {"1,100 nested objects", nested, QueryAnswer::None, {}},
        {"an answer nested deeper than it is read",
         "{\"Version\":\"3.2\",\"UpgradeURL\":\"https://q.example/d\",\"X\":" + QByteArray(40, '[') +
             QByteArray(40, ']') + "}",
         QueryAnswer::None,
         {}},
        {"a little nesting beside the members",
         R"({"Version":"3.2","UpgradeURL":"https://q.example/d","X":[[1],{"y":[2]}]})",
         QueryAnswer::NewVersion, QStringLiteral("3.2")},
        {"malformed UTF-8 in a member",
         "{\"Version\":\"3.2\",\"ReleaseNote\":\"\xF0\x9F\x98\",\"UpgradeURL\":\"https://q.example/d\"}",
         QueryAnswer::None,
         {}},
    };
    for (const Row& row : rows)
    {
        const CQueryResult result = ParseQueryAnswer(row.m_title, kHost);
        EXPECT_EQ(result.m_eKind, row.m_eKind) << row.m_pszName;
        // Rows that are not NewVersion expect an empty version, so a refused answer must not leave
        // a half-read one in the result.
        EXPECT_EQ(result.m_strVersion, row.m_strVersion) << row.m_pszName;
    }
}

namespace
{
// Writes the tag in lower case, the form ExtractPageTitle looks for. The title goes in as raw
// bytes, without HTML escaping, so a row can hold quotes or broken UTF-8.
QByteArray Page(const QByteArray& title)
{
    return "<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>x</body></html>";
}
} // namespace

// The query against the loopback HTTPS server, run as the launcher's last mode.
class OnlineQueryServer : public ::testing::Test
{
public:
    // One server and one folder serve the whole suite, so a page stays in place until the next
    // Serve overwrites it. A test should therefore serve its own page first.
    static void SetUpTestSuite()
    {
        s_pRoot = new QTemporaryDir;
        s_pServer =
            new LoopbackHttpsServer(QStringLiteral(SKIFFGATE_TEST_SERVER_SCRIPT), s_pRoot->path(), 300);
    }
    static void TearDownTestSuite()
    {
        // The server goes before the folder it serves from, because deleting the QTemporaryDir
        // removes that folder from the disk.
        delete s_pServer;
        delete s_pRoot;
    }

    // A fatal failure here keeps the test body from running, so a server that did not start is
    // reported as such and not as a row of failed fetches.
    void SetUp() override { ASSERT_TRUE(s_pServer->IsRunning()); }

    // Replaces the one page the query asks for. The file is closed when the function returns, so
    // the bytes are written out before the test makes its request. ASSERT_TRUE needs a function
    // that returns void.
    static void Serve(const QByteArray& body)
    {
        QFile file(s_pRoot->filePath(QStringLiteral("QueryNewUpgrade.aspx")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body);
    }
    static CPageFetchOptions Options()
    {
        CPageFetchOptions options;
        // The loopback server has a certificate of its own, which must be named here to be
        // accepted; FetchesOverHttpsOnly shows that the fetch fails with default options.
        options.m_strCaFile = s_pServer->CertFile();
        options.m_nTimeoutSeconds = 10;
        return options;
    }

    static QTemporaryDir* s_pRoot;
    static LoopbackHttpsServer* s_pServer;
};
QTemporaryDir* OnlineQueryServer::s_pRoot = nullptr;
LoopbackHttpsServer* OnlineQueryServer::s_pServer = nullptr;

TEST_F(OnlineQueryServer, ShowsANoticeOnlyForAValidAnswer)
{
    struct Row
    {
        const char* m_pszName;
        QByteArray m_body;
        QString m_strNoticeVersion; // empty: no notice
    };
    const QByteArray valid =
        R"({"Version":"3.2.0.0","ReleaseDate":"2026-06-01","ReleaseNote":"n","UpgradeURL":"https://127.0.0.1/d/3.2"})";
    // The "overlong title" row drops the closing brace of the valid answer, adds a 6,000-byte
    // member and closes it again, so the JSON stays correct and the length decides. The UTF-8 rows
    // join three literals because escapes such as \xF0 have no effect inside a raw string. F7 BF
    // BF BF would decode to 1FFFFF, above the limit of 10FFFF, so its whole answer is refused.
    const Row rows[] = {
        {"keyword", Page("NotSupport"), {}},
        {"keyword with noise", Page(" -- AlreadyNew (2) -- "), {}},
        {"valid JSON", Page(valid), QStringLiteral("3.2.0.0")},
        {"malformed JSON", Page(R"({"Version":"3.2.0.0","UpgradeURL":)"), {}},
        {"portal page",
         "<html><head><title>Sign in to the guest network</title></head><form></form></html>",
         {}},
        {"title in capitals", "<html><TITLE>" + valid + "</TITLE></html>", {}},
        {"overlong answer", Page(valid) + QByteArray(200 * 1024, 'x'), {}},
        {"overlong title",
         Page(valid.left(valid.size() - 1) + ",\"Pad\":\"" + QByteArray(6000, 'p') + "\"}"),
         {}},
        {"4-byte UTF-8",
         Page(R"({"Version":"3.2.0.0","ReleaseNote":")"
              "\xF0\x9F\x9A\x80"
              R"(","UpgradeURL":"https://127.0.0.1/d"})"),
         QStringLiteral("3.2.0.0")},
        {"4-byte form beyond Unicode",
         Page(R"({"Version":"3.2.0.0","ReleaseNote":")"
              "\xF7\xBF\xBF\xBF"
              R"(","UpgradeURL":"https://127.0.0.1/d"})"),
         {}},
        {"address on another host",
         Page(R"({"Version":"3.2.0.0","UpgradeURL":"https://example.net/d"})"),
         {}},
        {"1,100 nested arrays", Page(QByteArray(1100, '[') + QByteArray(1100, ']')), {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        Serve(row.m_body);
        LauncherRig rig;
        // Puts the real fetch into the rig in place of a fixed title, with Options() so that the
        // server's certificate is accepted.
        rig.m_system.m_fetchTitle = [](const QString& strUrl, QByteArray& title)
        { return HttpGetPageTitle(strUrl, title, Options()); };
        // Nothing ready and nothing on the update server: the run ends with the query.
        CLaunchController controller(rig.m_engine, rig.m_prompt, rig.m_system, rig.m_pStore);
        // The server address is set before Init and Run, so the query of this run goes to the
        // loopback server.
        controller.SetQueryServer(s_pServer->Url());
        controller.Init(rig.m_strFolder);
        CLaunchController* pController = &controller;
        pController->Run();
        // The path is the same for all rows: a refused or malformed answer ends the run just as a
        // keyword does, and only the notice differs.
        EXPECT_EQ(pController->Trace(), (QList<int>{0, 5, 6, 8, 9}));
        // Stops the test unless exactly one address was asked for, which also makes the index
        // below valid.
        ASSERT_EQ(rig.m_system.m_urls.size(), 1);
        // Only the beginning is compared, so further text after r=6.1 would pass. Url() already
        // ends in a slash and no second one is added, unlike the base without a slash in
        // EncodesTheQueryValues.
        EXPECT_TRUE(rig.m_system.m_urls[0].startsWith(
            s_pServer->Url() + QStringLiteral("QueryNewUpgrade.aspx?&p=Corvane&v=3.1.0.0&c=Win&r=6.1")));
        if (row.m_strNoticeVersion.isEmpty())
        {
            EXPECT_TRUE(rig.m_prompt.m_notices.isEmpty());
        }
        else
        {
            ASSERT_EQ(rig.m_prompt.m_notices.size(), 1);
            const CUpdateNotice& notice = rig.m_prompt.m_notices[0];
            EXPECT_EQ(notice.m_strName, QStringLiteral("Corvane 2026"));
            EXPECT_EQ(notice.m_strLine1, QStringLiteral("当前版本 : 3.1.0.0 "));
            EXPECT_EQ(notice.m_strLine2, QStringLiteral("最新版本 : ") + row.m_strNoticeVersion + u' ');
            EXPECT_EQ(notice.m_strLine3,
                      QStringLiteral("点击 : 更新 下载补丁,并解压缩!\n安装 : 参见 安装说明"));
            // The rows offer either /d or /d/3.2, and this beginning fits both.
            EXPECT_TRUE(notice.m_strUrl.startsWith(QStringLiteral("https://127.0.0.1/d")));
        }
        // The status is 0 with or without a notice, so a bad answer from the server doesn't count
        // as a failed run.
        EXPECT_EQ(rig.Status(QStringLiteral("WorkStatus")), 0u);
    }
}

TEST_F(OnlineQueryServer, FetchesOverHttpsOnly)
{
    Serve(Page("AlreadyNew"));
    QByteArray title;
    // The good case comes first: it shows that the server, the certificate and the page work, so
    // the failures below come from the one thing each call changes.
    EXPECT_EQ(
        HttpGetPageTitle(s_pServer->Url() + QStringLiteral("QueryNewUpgrade.aspx?&p=x"), title, Options()),
        0);
    EXPECT_EQ(title, QByteArray("AlreadyNew"));
    // The same server over plain http, an untrusted certificate, a missing page.
    QString strPlain = s_pServer->Url();
    strPlain.replace(QStringLiteral("https:"), QStringLiteral("http:"));
    EXPECT_EQ(HttpGetPageTitle(strPlain + QStringLiteral("QueryNewUpgrade.aspx"), title, Options()), 22);
    // Empty options name no certificate file, so the server is not accepted although the page is
    // there. The code is the same 22 as for plain http and for a missing page, and a caller can't
    // tell the three apart by it.
    EXPECT_EQ(HttpGetPageTitle(s_pServer->Url() + QStringLiteral("QueryNewUpgrade.aspx"), title, {}), 22);
    EXPECT_EQ(HttpGetPageTitle(s_pServer->Url() + QStringLiteral("missing.aspx"), title, Options()), 22);
    // The page can be fetched but holds no title tag, and the result is 3 instead of 22.
    Serve(QByteArray(100 * 1024, 'x'));
    EXPECT_EQ(HttpGetPageTitle(s_pServer->Url() + QStringLiteral("QueryNewUpgrade.aspx"), title, Options()),
              3);
}

TEST(OnlineQueryNotice, IgnoresAVersionForThirtyDays)
{
    struct Row
    {
        const char* m_pszName;
        QString m_strIgnorVer;
        // Empty means that no date is stored at all, which is not the same as a date of 0 seconds
        // ago.
        std::optional<int64_t> m_nIgnoredSecondsAgo;
        QString m_strReady;
        bool m_bShown;
    };
    const Row rows[] = {
        {"nothing ignored", {}, std::nullopt, {}, true},
        {"ignored yesterday", QStringLiteral("3.2.0.0"), 86400, {}, false},
        {"ignored just under 30 days ago", QStringLiteral("3.2.0.0"), 2592000 - 60, {}, false},
        {"ignored 30 days ago", QStringLiteral("3.2.0.0"), 2592000, {}, true},
        {"another version ignored", QStringLiteral("3.1.5.0"), 86400, {}, true},
        {"version without a date", QStringLiteral("3.2.0.0"), std::nullopt, {}, true},
        {"already downloaded and ready", {}, std::nullopt, QStringLiteral("3.2.0.0"), false},
        {"an older update ready", {}, std::nullopt, QStringLiteral("3.1.5.0"), true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        LauncherRig rig;
        rig.m_system.m_title =
            R"({"Version":"3.2.0.0","UpgradeURL":"https://update.brelmont.example/d/3.2"})";
        if (!row.m_strIgnorVer.isEmpty())
            rig.m_registry.SetIgnorVer(row.m_strIgnorVer);
        // The age is counted back from the rig's m_now and not from the real clock, so the rows
        // near the limit don't depend on when the test runs.
        if (row.m_nIgnoredSecondsAgo)
            rig.m_registry.SetIgnorDate(
                FormatIgnoreDate(rig.m_system.m_now.addSecs(-*row.m_nIgnoredSecondsAgo)));
        // A ready version equal to the one on offer makes the notice pointless, while an older one
        // leaves it in place.
        rig.m_engine.m_strReady1 = row.m_strReady;
        rig.m_prompt.m_answers = {{114, {false}}};
        auto pController = rig.Start();
        pController->Run();
        EXPECT_EQ(rig.m_prompt.m_notices.size(), row.m_bShown ? 1 : 0);
    }
}

TEST(OnlineQueryNotice, StoresTheIgnoreChoiceOnlyWhenGivenUp)
{
    struct Row
    {
        bool m_bUpdate;
        bool m_bNoRemind;
        bool m_bStored;
    };
    // With the box ticked in both of the first two rows, only the button differs: giving up stores
    // the choice, updating drops it. The third row shows that giving up without the tick stores
    // nothing.
    for (const Row& row : {Row{false, true, true}, Row{true, true, false}, Row{false, false, false}})
    {
        LauncherRig rig;
        rig.m_system.m_title = R"({"Version":"3.2.0.0","UpgradeURL":"https://update.brelmont.example/d"})";
        rig.m_prompt.m_bUpdate = row.m_bUpdate;
        rig.m_prompt.m_bNoRemind = row.m_bNoRemind;
        rig.Start()->Run();
        ASSERT_EQ(rig.m_prompt.m_notices.size(), 1);
        QString strVer, strDate;
        // The getters return whether a value was found, so these lines also prove that nothing was
        // written in the rows that must not store.
        EXPECT_EQ(rig.m_registry.GetIgnorVer(strVer), row.m_bStored);
        EXPECT_EQ(rig.m_registry.GetIgnorDate(strDate), row.m_bStored);
        if (row.m_bStored)
        {
            EXPECT_EQ(strVer, QStringLiteral("3.2.0.0"));
            EXPECT_EQ(strDate, QStringLiteral("2026/06/01 12:00"));
            // The date is written before the version.
            EXPECT_LT(rig.m_log.m_lines.indexOf(QStringLiteral("IgnorDate=2026/06/01 12:00")),
                      rig.m_log.m_lines.indexOf(QStringLiteral("IgnorVer=3.2.0.0")));
        }
    }
}

TEST(LauncherSystem, OneLockPerInstallFolder)
{
    QTemporaryDir dir;
    // Held by pointer so that the lock can be released in the middle of the test.
    auto pFirst = std::make_unique<CInstanceLock>(QStringLiteral("/opt/a"), dir.path());
    EXPECT_TRUE(pFirst->Held());
    CInstanceLock second(QStringLiteral("/opt/a"), dir.path());
    EXPECT_FALSE(second.Held());
    // The lock files share one directory, so the install folder must be part of what tells the
    // locks apart.
    CInstanceLock other(QStringLiteral("/opt/b"), dir.path());
    EXPECT_TRUE(other.Held());
    pFirst.reset();
    // The folder can be locked again once the first holder is gone, even though the refused second
    // object is still alive.
    CInstanceLock third(QStringLiteral("/opt/a"), dir.path());
    EXPECT_TRUE(third.Held());
}

TEST(LauncherSystem, FindsRunningPrograms)
{
    // The test program itself is the one process sure to be running; the path below lies in a new,
    // empty folder, so nothing can run from there.
    EXPECT_TRUE(IsProcessRunningAt(QCoreApplication::applicationFilePath()));
    QTemporaryDir dir;
    EXPECT_FALSE(IsProcessRunningAt(dir.filePath(QStringLiteral("corvane"))));
}

TEST(LauncherSystem, PassesTheDocumentAsOneArgument)
{
    QTemporaryDir dir;
    const QString strScript = dir.filePath(QStringLiteral("corvane"));
    const QString strOut = dir.filePath(QStringLiteral("args.txt"));
    {
        QFile script(strScript);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script prints the number of its arguments and then each argument, with "|" after
        // every item, so one document gives "1|document|". It writes to a temporary name and
        // renames it, so args.txt appears only when it is complete. The inner block closes the
        // script before it is started.
        script.write("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"" +
                     strOut.toUtf8() + "\"\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The name holds a space, quotes, a semicolon and two kinds of command substitution. A shell
    // would split or expand it, so it arrives unchanged only if it is passed as a single argument
    // without one.
    const QString strDoc = dir.filePath(QStringLiteral("My Tasks/a \"b\"; $(touch pwned) `x`.qzt"));
    ASSERT_TRUE(StartProgram(strScript, strDoc));
    QvTestPatience::WaitUntilQuiet([&strOut] { return QFile::exists(strOut); });
    QFile out(strOut);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), QStringLiteral("1|") + strDoc + u'|');
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
}
