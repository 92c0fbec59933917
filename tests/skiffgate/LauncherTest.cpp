/*
 * Checks how the launch controller picks its first mode from the registry and the command line,
 * and which modes, questions, engine calls and registry writes follow from it. Each test sets up a
 * rig of fakes, starts a controller on it and mostly compares recorded lists with expected ones.
 * State must be set before Start, because Init reads it there, and the log is emptied between
 * Start and Run where only the run's own lines count. The numbers in the traces are launch modes:
 * 0 asks about ready updates, 1 and 2 install, 3 rolls back, 4 only starts the program and 9
 * stops.
 */
#include "skiffgate/launcher/LaunchController.h"
#include "tests/skiffgate/LauncherFakes.h"

#include <gtest/gtest.h>

#include <optional>

// With another launcher running, the work status decides: 1 to 3 stop, 7 asks about ready updates
// and the other values listed only start the program. Otherwise the update status decides, and the
// work status matters just for 3 and 7, where 1 picks the product install and 0 or 2 the user
// patch.
TEST(LauncherFirstMode, FollowsTheTable)
{
    struct Row
    {
        bool m_bOther;
        uint32_t m_nUpdate;
        uint32_t m_nWork;
        LaunchMode m_eMode;
    };
    const Row rows[] = {
        {true, 1, 1, kModeStop},         {true, 0, 2, kModeStop},
        {true, 3, 3, kModeStop},         {true, 0, 0, kModeStartOnly},
        {true, 3, 4, kModeStartOnly},    {true, 1, 5, kModeStartOnly},
        {true, 2, 6, kModeStartOnly},    {true, 2, 7, kModeAskReady},
        {false, 0, 1, kModeRollback},    {false, 1, 1, kModeAskReady},
        {false, 2, 3, kModeStartOnly},   {false, 3, 1, kModeInstallProduct},
        {false, 3, 2, kModeInstallUser}, {false, 7, 1, kModeInstallProduct},
        {false, 7, 0, kModeInstallUser},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CLaunchController::FirstMode(row.m_bOther, row.m_nUpdate, row.m_nWork), row.m_eMode)
            << row.m_bOther << " " << row.m_nUpdate << " " << row.m_nWork;
}

TEST(LauncherInit, ReadsTheRegistryStateAndDefaults)
{
    LauncherRig rig;
    auto pController = rig.Start();
    EXPECT_EQ(pController->Mode(), kModeAskReady); // a new key holds UpdateStatus 1
    EXPECT_EQ(rig.Status(QStringLiteral("WorkStatus")), 0u);
    EXPECT_EQ(pController->CurVer(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(pController->UserVer(), QStringLiteral("0.0.0.0"));
    const QString strKey = rig.m_registry.InstanceKeyName();
    ASSERT_FALSE(strKey.isEmpty());
    // The instance key name is appended to both configured folders, so two installs with different
    // keys do not share downloads or backups.
    EXPECT_EQ(pController->Config().DownloadCach, QStringLiteral("/home/u/.cache/brelmont/") + strKey);
    EXPECT_EQ(pController->Config().RollBackPath, QStringLiteral("/home/u/.local/brelmont/backup/") + strKey);

    // Without UpdateStatus the launcher only starts the main program.
    rig.m_pStore->DeleteValue(QvRegRoot::CurrentUser, rig.m_registry.InstanceKeyPath(),
                              QStringLiteral("UpdateStatus"));
    rig.m_registry.SetCurVer(QStringLiteral("3.0.0.0"));
    auto pSecond = rig.Start();
    EXPECT_EQ(pSecond->Mode(), kModeStartOnly);
    EXPECT_EQ(pSecond->CurVer(), QStringLiteral("3.0.0.0"));
}

// A load error has to win over the command line: -I would otherwise start an install without a
// configuration. This differs from a stop caused by another launcher, which -I does override.
TEST(LauncherInit, MissingConfigurationStopsAndIgnoresTheCommandLine)
{
    LauncherRig rig;
    rig.m_engine.m_nLoadResult = 5;
    auto pController = rig.Start({QStringLiteral("-I")});
    EXPECT_EQ(pController->Mode(), kModeStop);
    EXPECT_EQ(rig.m_prompt.m_messages, QList<int>{132});
    pController->Run();
    // Run still passes through the stop mode once, and nothing is started.
    EXPECT_EQ(pController->Trace(), QList<int>{kModeStop});
    EXPECT_TRUE(rig.m_system.m_launches.isEmpty());
}

TEST(LauncherCommandLine, SelectsModesAndTheDocument)
{
    struct Row
    {
        QStringList m_args;
        bool m_bOther;
        uint32_t m_nWork;
        LaunchMode m_eMode;
        bool m_bFromCommandLine;
        QString m_strDocument;
    };
    const QString strDoc = QStringLiteral("/home/u/My Tasks/a b.qzt");
    // A single argument marks the start as coming from the command line even if it selects no
    // mode, as "-i" shows: the match is case-sensitive. With two or more arguments only a leading
    // -F counts; it takes the second as the document and ignores the rest, so "-I x" changes
    // nothing.
    const Row rows[] = {
        {{}, false, 0, kModeAskReady, false, {}},
        {{QStringLiteral("-I")}, false, 0, kModeInstallProduct, true, {}},
        {{QStringLiteral("-U")}, false, 0, kModeInstallUser, true, {}},
        {{QStringLiteral("-B")}, false, 0, kModeRollback, true, {}},
        {{QStringLiteral("-i")}, false, 0, kModeAskReady, true, {}},
        {{QStringLiteral("-F")}, false, 0, kModeAskReady, true, {}},
        {{QStringLiteral("-F"), strDoc}, false, 0, kModeAskReady, false, strDoc},
        {{QStringLiteral("-F"), strDoc, QStringLiteral("-I")}, false, 0, kModeAskReady, false, strDoc},
        {{QStringLiteral("-I"), QStringLiteral("x")}, false, 0, kModeAskReady, false, {}},
        // Another launcher installs: Init stops, but the named mode resumes the install.
        {{}, true, 1, kModeStop, false, {}},
        {{QStringLiteral("-I")}, true, 1, kModeInstallProduct, true, {}},
        {{}, true, 4, kModeStartOnly, false, {}},
    };
    for (const Row& row : rows)
    {
        // A new rig for each row, so that no registry value carries over. The other launcher and
        // the work status are set before Start because Init picks the mode from them.
        LauncherRig rig;
        rig.m_system.m_bOtherLauncher = row.m_bOther;
        rig.m_registry.SetWorkStatus(row.m_nWork);
        auto pController = rig.Start(row.m_args);
        const QString strCase = row.m_args.join(u' ');
        EXPECT_EQ(pController->Mode(), row.m_eMode) << qPrintable(strCase);
        EXPECT_EQ(pController->StartedFromCommandLine(), row.m_bFromCommandLine) << qPrintable(strCase);
        EXPECT_EQ(pController->DocumentPath(), row.m_strDocument) << qPrintable(strCase);
    }
}

namespace
{
// One run of the launcher: the state and answers it meets, then what it must do. The defaults
// describe a start with nothing ready and nothing new on the server, so a course sets only what
// differs from that.
struct Course
{
    const char* m_pszName = "";
    uint32_t m_nUpdateStatus = 1;
    uint32_t m_nWorkStatus = 0;
    QStringList m_args;
    QString m_strReady1;
    QString m_strReady2;
    QMap<int, QList<bool>> m_answers;
    int m_nRunningChecks = 0;
    int m_nInstall = 0;
    int m_nRollback = 0;
    int m_nFetch1 = 2;
    int m_nFetch2 = 2;
    QString m_strOs = QStringLiteral("6.1");
    bool m_bOther = false;
    // Expected.
    QList<int> m_modes;
    QList<int> m_asked;
    bool m_bLaunched = true;
    // 2 is what a run leaves after passing through an install, a successful rollback or a declined
    // rollback at start. Courses that end with another status set it themselves.
    uint32_t m_nFinalUpdateStatus = 2;
    QStringList m_engineCalls;
};
} // namespace

TEST(LauncherRun, GoesThroughEveryCourse)
{
    const QString kInstall1 = QStringLiteral("Install(1,0.0.0.0)");
    const QString kInstall2 = QStringLiteral("Install(2,0.0.0.0)");
    const QString kFetch1 = QStringLiteral("Fetch(1,3.1.0.0)");
    const QString kFetch2 = QStringLiteral("Fetch(2,0.0.0.0)");
    const QString kClear = QStringLiteral("ClearBackup");
    const QString kRollback = QStringLiteral("Rollback");
    const QString kDl1 = QStringLiteral("Download(1)");
    const QString kDl2 = QStringLiteral("Download(2)");
    std::vector<Course> courses;
    {
        Course c;
        c.m_pszName = "nothing ready, nothing new";
        c.m_modes = {0, 5, 6, 8, 9};
        c.m_nFinalUpdateStatus = 1;
        c.m_engineCalls = {kFetch1, kFetch2};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "updates on the server";
        // An update of one kind is enough: the second fetch stays at 2, yet both kinds are
        // downloaded in the one pass through mode 7.
        c.m_nFetch1 = 4;
        c.m_modes = {0, 5, 6, 7, 8, 9};
        c.m_nFinalUpdateStatus = 1;
        c.m_engineCalls = {kFetch1, kFetch2, kDl1, kDl2};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "user patch only on the server";
        c.m_nFetch1 = 3;
        c.m_nFetch2 = 4;
        c.m_modes = {0, 5, 6, 7, 8, 9};
        c.m_nFinalUpdateStatus = 1;
        c.m_engineCalls = {kFetch1, kFetch2, kDl1, kDl2};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "no system version: no server query";
        // Without a system version neither fetch is made, although the trace still goes through
        // modes 6 and 8.
        c.m_strOs.clear();
        c.m_modes = {0, 5, 6, 8, 9};
        c.m_nFinalUpdateStatus = 1;
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "both ready, regular accepted: one install of both";
        c.m_strReady1 = QStringLiteral("3.2.0.0");
        c.m_strReady2 = QStringLiteral("u7");
        c.m_modes = {0, 1, 5, 6, 8, 9};
        // Accepting the regular update settles both: question 167 is not asked and there is no
        // Install(2) call.
        c.m_asked = {114};
        c.m_engineCalls = {kClear, kInstall1, kFetch1, kFetch2};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "regular declined, user patch accepted";
        c.m_strReady1 = QStringLiteral("3.2.0.0");
        c.m_strReady2 = QStringLiteral("u7");
        c.m_answers = {{114, {false}}};
        c.m_modes = {0, 2, 5, 6, 8, 9};
        c.m_asked = {114, 167};
        c.m_engineCalls = {kClear, kInstall2, kFetch1, kFetch2};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "user patch declined";
        c.m_strReady2 = QStringLiteral("u7");
        c.m_answers = {{167, {false}}};
        c.m_modes = {0, 5, 6, 8, 9};
        c.m_asked = {167};
        c.m_nFinalUpdateStatus = 1;
        c.m_engineCalls = {kFetch1, kFetch2};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "main program running: retry, then cancel skips the install";
        c.m_strReady1 = QStringLiteral("3.2.0.0");
        // Five checks are more than the two questions use up, so the program still counts as
        // running when the second answer cancels. The cancel comes before the backup is cleared,
        // which is why neither ClearBackup nor an install is expected.
        c.m_nRunningChecks = 5;
        c.m_answers = {{164, {true, false}}};
        c.m_modes = {0, 1, 5, 6, 8, 9};
        c.m_asked = {114, 164, 164};
        c.m_engineCalls = {kFetch1, kFetch2};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "install failed, rolled back";
        c.m_strReady1 = QStringLiteral("3.2.0.0");
        c.m_nInstall = 12;
        c.m_modes = {0, 1, 3, 5, 6, 8, 9};
        c.m_asked = {114, 163};
        c.m_engineCalls = {kClear, kInstall1, kRollback, kFetch1, kFetch2};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "install failed, rollback declined: the failed state stays";
        c.m_strReady1 = QStringLiteral("3.2.0.0");
        c.m_nInstall = 12;
        c.m_answers = {{163, {false}}};
        c.m_modes = {0, 1, 3, 9};
        c.m_asked = {114, 163};
        c.m_bLaunched = false;
        // Status 0 makes the next start begin with the rollback, so a half-installed program is
        // not started in the meantime.
        c.m_nFinalUpdateStatus = 0;
        c.m_engineCalls = {kClear, kInstall1};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "install failed, started with -I: rollback without asking";
        // Started with -I, the run asks nothing at all: neither 114 before the install nor 163
        // before the rollback.
        c.m_args = {QStringLiteral("-I")};
        c.m_nInstall = 12;
        c.m_modes = {1, 3, 5, 6, 8, 9};
        c.m_engineCalls = {kClear, kInstall1, kRollback, kFetch1, kFetch2};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "rollback failed";
        c.m_nUpdateStatus = 0;
        c.m_nRollback = 17;
        c.m_modes = {3, 9};
        c.m_asked = {163};
        c.m_bLaunched = false;
        c.m_nFinalUpdateStatus = 0;
        c.m_engineCalls = {kRollback};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "unconfirmed start, rollback declined";
        c.m_nUpdateStatus = 0;
        // Declining here lets the program start, unlike after an install that failed in the same
        // run, where declining stops the launcher.
        c.m_answers = {{163, {false}}};
        c.m_modes = {3, 5, 6, 8, 9};
        c.m_asked = {163};
        c.m_engineCalls = {kFetch1, kFetch2};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "UpdateStatus 2 at start";
        c.m_nUpdateStatus = 2;
        // The program is started but the server is not queried, so no engine call is expected.
        c.m_modes = {4, 9};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "interrupted install resumed: the backup stays";
        c.m_nUpdateStatus = 3;
        c.m_nWorkStatus = 1;
        c.m_modes = {1, 5, 6, 8, 9};
        c.m_asked = {126};
        // ClearBackup is missing on purpose: the backup still holds the files from before the
        // interrupted install, and clearing it would leave nothing to roll back to.
        c.m_engineCalls = {kInstall1, kFetch1, kFetch2};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "interrupted user patch install, cancel rolls back without asking again";
        c.m_nUpdateStatus = 3;
        c.m_nWorkStatus = 2;
        // Refusing to resume already decides for the rollback, so 163 does not follow 126.
        c.m_answers = {{126, {false}}};
        c.m_modes = {2, 3, 5, 6, 8, 9};
        c.m_asked = {126};
        c.m_engineCalls = {kRollback, kFetch1, kFetch2};
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "interrupted install resumed while the main program runs: cancel keeps the state";
        c.m_nUpdateStatus = 3;
        c.m_nWorkStatus = 1;
        c.m_nRunningChecks = 1;
        c.m_answers = {{164, {false}}};
        c.m_modes = {1, 9};
        c.m_asked = {126, 164};
        c.m_bLaunched = false;
        // Status 3 with work status 1 stays in the registry, so the next start picks the product
        // install again.
        c.m_nFinalUpdateStatus = 3;
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "another launcher installs";
        c.m_bOther = true;
        c.m_nWorkStatus = 1;
        c.m_modes = {9};
        c.m_bLaunched = false;
        c.m_nFinalUpdateStatus = 1;
        courses.push_back(c);
    }
    {
        Course c;
        c.m_pszName = "another launcher downloads";
        c.m_bOther = true;
        c.m_nWorkStatus = 4;
        c.m_modes = {4, 9};
        c.m_nFinalUpdateStatus = 1;
        courses.push_back(c);
    }

    for (const Course& c : courses)
    {
        SCOPED_TRACE(c.m_pszName);
        LauncherRig rig;
        rig.m_registry.SetUpdateStatus(c.m_nUpdateStatus);
        rig.m_registry.SetWorkStatus(c.m_nWorkStatus);
        rig.m_engine.m_strReady1 = c.m_strReady1;
        rig.m_engine.m_strReady2 = c.m_strReady2;
        rig.m_engine.m_nInstallResult = c.m_nInstall;
        rig.m_engine.m_nRollbackResult = c.m_nRollback;
        rig.m_engine.m_nFetch1 = c.m_nFetch1;
        rig.m_engine.m_nFetch2 = c.m_nFetch2;
        rig.m_prompt.m_answers = c.m_answers;
        rig.m_system.m_nRunningChecks = c.m_nRunningChecks;
        rig.m_system.m_strOsVersion = c.m_strOs;
        rig.m_system.m_bOtherLauncher = c.m_bOther;
        auto pController = rig.Start(c.m_args);
        // Drops the lines written by the rig and by Start, leaving only what Run does.
        rig.m_log.m_lines.clear();
        pController->Run();

        EXPECT_EQ(pController->Trace(), c.m_modes);
        EXPECT_EQ(rig.m_prompt.m_asked, c.m_asked);
        EXPECT_EQ(rig.m_system.m_launches.size(), c.m_bLaunched ? 1 : 0);
        // With another launcher running the status is not compared.
        if (!c.m_bOther)
        {
            EXPECT_EQ(rig.Status(QStringLiteral("UpdateStatus")), c.m_nFinalUpdateStatus);
        }
        QStringList calls;
        // Registry writes are recognised by their equals sign. The start is left out as well,
        // since the launches were counted above.
        for (const QString& strLine : rig.m_log.m_lines)
            if (!strLine.contains(u'=') && strLine != QLatin1String("Launch"))
                calls << strLine;
        EXPECT_EQ(calls, c.m_engineCalls);
        EXPECT_EQ(rig.m_prompt.m_messages, c.m_nRollback ? QList<int>{121} : QList<int>{});
        // Runs of one or two modes are left out: a resumed install that was cancelled, for one,
        // keeps its work status for the next start.
        if (!c.m_bOther && c.m_modes.back() == kModeStop && c.m_modes.size() > 2)
        {
            EXPECT_EQ(rig.Status(QStringLiteral("WorkStatus")), 0u);
        }
        EXPECT_TRUE(rig.m_engine.m_strLogPath.endsWith(QStringLiteral("/Skiffgate.log")));
    }
}

TEST(LauncherRun, FailedStateIsOfferedAgainAtTheNextStart)
{
    LauncherRig rig;
    rig.m_engine.m_strReady1 = QStringLiteral("3.2.0.0");
    rig.m_engine.m_nInstallResult = 12;
    // Both answers belong to 163 but to different runs: the first run takes the no, the second the
    // yes.
    rig.m_prompt.m_answers = {{163, {false, true}}};
    rig.Start()->Run();
    EXPECT_TRUE(rig.m_system.m_launches.isEmpty());

    // With no update ready, the second run can only be about the failed state that the first one
    // left in the registry.
    rig.m_engine.m_strReady1.clear();
    auto pNext = rig.Start();
    EXPECT_EQ(pNext->Mode(), kModeRollback);
    pNext->Run();
    EXPECT_EQ(pNext->Trace(), (QList<int>{3, 5, 6, 8, 9}));
    EXPECT_EQ(rig.m_system.m_launches.size(), 1);
}

TEST(LauncherRun, WritesTheRegistryInOrderAroundAnInstall)
{
    LauncherRig rig;
    rig.m_engine.m_strReady1 = QStringLiteral("3.2.0.0");
    rig.m_engine.m_strInstallUserVer = QStringLiteral("u8");
    rig.m_engine.m_nFetch1 = 4;
    auto pController = rig.Start();
    rig.m_log.m_lines.clear();
    pController->Run();
    const QStringList expected = {
        QStringLiteral("UpdateStatus=3"),   QStringLiteral("WorkStatus=1"),
        QStringLiteral("ClearBackup"),      QStringLiteral("Install(1,0.0.0.0)"),
        QStringLiteral("UserVer=u8"),       QStringLiteral("WorkStatus=0"),
        QStringLiteral("UpdateStatus=2"),   QStringLiteral("CurVer=3.1.0.0"),
        QStringLiteral("Launch"),           QStringLiteral("WorkStatus=5"),
        QStringLiteral("Fetch(1,3.1.0.0)"), QStringLiteral("Fetch(2,0.0.0.0)"),
        QStringLiteral("WorkStatus=4"),     QStringLiteral("Download(1)"),
        QStringLiteral("Download(2)"),      QStringLiteral("WorkStatus=6"),
        QStringLiteral("WorkStatus=0"),
    };
    EXPECT_EQ(rig.m_log.m_lines, expected);
    // The meter is shown for the install and hidden before the server work.
    EXPECT_EQ(rig.m_prompt.m_meter, (QList<bool>{true, false}));
    // The controller's own UserVer stays until the next start.
    EXPECT_EQ(pController->UserVer(), QStringLiteral("0.0.0.0"));
}

TEST(LauncherRun, StartsTheTargetWithItsVersionAndTheDocument)
{
    LauncherRig rig;
    rig.m_system.m_bHasVersion = false;
    // Spaces, quotes and $(x) must reach the program unchanged, as one argument that no shell has
    // expanded.
    const QString strDoc = QStringLiteral("/home/u/My Tasks/a \"b\" $(x).qzt");
    auto pController = rig.Start({QStringLiteral("-F"), strDoc});
    rig.m_log.m_lines.clear();
    pController->Run();
    ASSERT_EQ(rig.m_system.m_launches.size(), 1);
    EXPECT_EQ(rig.m_system.m_launches[0],
              (QStringList{QStringLiteral("/opt/brelmont/corvane/corvane"), strDoc}));
    QString strCurVer;
    rig.m_registry.GetCurVer(strCurVer);
    EXPECT_EQ(strCurVer, QStringLiteral("0,0,0,0"));
    EXPECT_TRUE(rig.m_log.m_lines.contains(QStringLiteral("Fetch(1,0,0,0,0)")));
    ASSERT_EQ(rig.m_system.m_urls.size(), 1);
    EXPECT_TRUE(rig.m_system.m_urls[0].contains(QStringLiteral("&v=0%2C0%2C0%2C0&")));
}

// What is offered is what the install installs: the ready user patch is looked for from the user version.
TEST(LauncherRun, LooksForTheUserPatchFromTheUserVersion)
{
    LauncherRig rig;
    rig.m_registry.SetCurVer(QStringLiteral("3.1.0.0"));
    rig.m_registry.SetUserVer(QStringLiteral("u5"));
    rig.m_engine.m_strReady2 = QStringLiteral("u7");
    rig.m_prompt.m_answers = {{167, {true}}};
    rig.Start()->Run();
    EXPECT_EQ(rig.m_engine.m_readyCalls.mid(0, 2),
              (QStringList{QStringLiteral("Ready(1,3.1.0.0)"), QStringLiteral("Ready(2,u5)")}));
    EXPECT_TRUE(rig.m_log.m_lines.contains(QStringLiteral("Install(2,3.1.0.0)")));
}
