#include "skiffgate/config/LauncherConfig.h"
#include "skiffgate/config/Report.h"
#include "skiffgate/engine/LauncherRegistry.h"
#include "skiffgate/engine/ProgressMeter.h"
#include "skiffgate/engine/UpdEngine.h"
#include "skiffgate/launcher/LaunchController.h"
#include "skiffgate/launcher/LaunchSystem.h"
#include "skiffgate/ui/ProgressBarDlg.h"
#include "tests/skiffgate/LauncherFakes.h"
#include "tests/skiffgate/UpdatePublisher.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/Patience.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace UpdatePublisher;

namespace
{
// Answers as the scripted prompt does and shows the progress dialog as the program's prompt does.
class ShowingPrompt : public FakePrompt
{
public:
    explicit ShowingPrompt(CHostAppProgressMeter* pMeter) : m_pMeter(pMeter) {}
    void PrepareMeter(bool bShow) override
    {
        FakePrompt::PrepareMeter(bShow);
        m_pMeter->SetText1(QString());
        m_pMeter->SetText2(QString());
        m_pMeter->SetText3(QString());
        m_pMeter->ShowMeter(bShow);
    }

private:
    CHostAppProgressMeter* m_pMeter;
};
} // namespace

// The launcher as the build ships it: the very "LauncherCfg.xml" the build writes, in an install folder
// with the main program, against the loopback update server. Only the server's address and the key that
// signs its updates are the test's.
class ShippedConfiguration : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        s_pRoot = new QTemporaryDir;
        s_pServer =
            new LoopbackHttpsServer(QStringLiteral(SKIFFGATE_TEST_SERVER_SCRIPT), s_pRoot->path(), 300);
        s_pKeys = new Keys;
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        delete s_pRoot;
        delete s_pKeys;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_pServer->IsRunning());
        m_strInstall = m_tmp.filePath(QStringLiteral("opt/Corvane"));
        m_strMarker = m_tmp.filePath(QStringLiteral("started.txt"));
        const QByteArray shipped = ReadAll(QStringLiteral(SKIFFGATE_TEST_SHIPPED_CONFIG));
        ASSERT_TRUE(shipped.contains("$(InstallDir)"));
        WriteFile(m_strInstall + QStringLiteral("/LauncherCfg.xml"), shipped);
        ASSERT_EQ(XmlReader::LoadFile(m_strInstall + QStringLiteral("/LauncherCfg.xml"), m_cfg), 0);
        WriteFile(Program(), Script("1.0"));
        ASSERT_TRUE(QFile::setPermissions(Program(), QFile::permissions(Program()) | QFile::ExeOwner));
        WriteFile(Program() + QStringLiteral(".version"), VersionFile("1.0"));
        SetPathVariableRoots(m_tmp.filePath(QStringLiteral("home/.local/share")), m_strInstall);
    }
    void TearDown() override { SetPathVariableRoots(QString(), QString()); }

    QString Program() const { return m_strInstall + u'/' + m_cfg.EName; }
    // The main program: it writes its version and its arguments where the test looks.
    QByteArray Script(const char* pszVersion) const
    {
        const QByteArray marker = m_strMarker.toUtf8();
        return "#!/bin/sh\nprintf '%s %s' " + QByteArray(pszVersion) + " \"$*\" > '" + marker +
               ".tmp' && mv '" + marker + ".tmp' '" + marker + "'\n";
    }
    static QByteArray VersionFile(const char* pszVersion)
    {
        return "[General]\nFileVersion=" + QByteArray(pszVersion) + "\nFileDescription=Corvane\n";
    }

    // One start of the launcher with the program's own controller, engine and system.
    std::unique_ptr<ShowingPrompt> Start(const QStringList& args, QList<int>& trace)
    {
        CDlgReport report;
        CUpdProgressMeter meter;
        CProgressBarDlg dialog;
        meter.SetDialog(&dialog);
        CUpdEngineConfig config;
        config.m_transport.m_strServerUrl = s_pServer->Url();
        config.m_transport.m_strCaFile = s_pServer->CertFile();
        config.m_transport.m_nConnectTimeoutSeconds = 10;
        config.m_transport.m_nRequestTimeoutSeconds = 60;
        config.m_publicKey = s_pKeys->Public();
        CUpdEngine engine(config);
        engine.SetReport(&report);
        engine.SetProgressMeter(&meter);
        CEngineLaunchAdapter adapter(engine, report);
        CPageFetchOptions fetch;
        fetch.m_strCaFile = s_pServer->CertFile();
        fetch.m_nTimeoutSeconds = 10;
        CLaunchSystem system(fetch);
        // The progress dialog as the user sees it while the update is copied in.
        engine.SetWriteHook(
            [&](int nRecord, InstallWrite eWrite)
            {
                if (nRecord == 1 && eWrite == InstallWrite::Change)
                    dialog.grab().save(QStringLiteral(SKIFFGATE_TEST_OUTPUT) +
                                       QStringLiteral("/launcher-install-progress.png"));
                return true;
            });
        auto pPrompt = std::make_unique<ShowingPrompt>(&meter);
        CLaunchController controller(adapter, *pPrompt, system, m_pStore);
        controller.SetQueryServer(s_pServer->Url());
        controller.Init(m_strInstall);
        controller.ApplyCommandLine(args);
        controller.Run();
        trace = controller.Trace();
        meter.SetDialog(nullptr);
        m_registry.FindOrCreateInstanceKey(m_cfg.GName, m_strInstall);
        return pPrompt;
    }

    // What the started program wrote, once it has.
    QByteArray Started()
    {
        const QDeadlineTimer deadline(QvTestPatience::kMs);
        while (!QFileInfo::exists(m_strMarker) && !deadline.hasExpired())
            QThread::msleep(10);
        const QByteArray text = ReadAll(m_strMarker);
        QFile::remove(m_strMarker);
        return text;
    }

    void PublishUpdate()
    {
        Publish(s_pRoot->filePath(QStringLiteral("AutoUpdate/Win/") + m_cfg.GName +
                                  QStringLiteral("/1-1.0-1.0-1.1-N")),
                m_cfg.GName,
                {{QStringLiteral("\\") + m_cfg.EName, Script("1.1"), 2, {}, {}, {}},
                 {QStringLiteral("\\") + m_cfg.EName + QStringLiteral(".version"),
                  VersionFile("1.1"),
                  2,
                  {},
                  {},
                  {}},
                 {QStringLiteral("\\forms\\invoice.dat"), "forms 1.1", 2, {}, {}, {}}},
                *s_pKeys);
    }

    static QTemporaryDir* s_pRoot;
    static LoopbackHttpsServer* s_pServer;
    static Keys* s_pKeys;

    QTemporaryDir m_tmp;
    QString m_strInstall;
    QString m_strMarker;
    LauncherCfg m_cfg;
    std::shared_ptr<FakeRegistryStore> m_pStore = std::make_shared<FakeRegistryStore>();
    CLauncherRegistry m_registry{m_pStore};
};

QTemporaryDir* ShippedConfiguration::s_pRoot = nullptr;
LoopbackHttpsServer* ShippedConfiguration::s_pServer = nullptr;
Keys* ShippedConfiguration::s_pKeys = nullptr;

// The first start finds the update and downloads it while the program runs; the next start installs it
// and starts the program with the new files.
TEST_F(ShippedConfiguration, UpdatesAndStartsTheNewProgram)
{
    PublishUpdate();
    QList<int> trace;
    auto pPrompt = Start({}, trace);
    EXPECT_EQ(trace, (QList<int>{0, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Started(), QByteArray("1.0 "));
    EXPECT_TRUE(pPrompt->m_asked.isEmpty());

    pPrompt = Start({QStringLiteral("-F"), QStringLiteral("/home/u/发票 任务.qzt")}, trace);
    EXPECT_EQ(trace, (QList<int>{0, 1, 5, 6, 8, 9}));
    EXPECT_EQ(pPrompt->m_asked, QList<int>{114});
    EXPECT_TRUE(pPrompt->m_messages.isEmpty());
    EXPECT_EQ(QString::fromUtf8(Started()), QStringLiteral("1.1 /home/u/发票 任务.qzt"));
    EXPECT_EQ(ReadAll(m_strInstall + QStringLiteral("/forms/invoice.dat")), QByteArray("forms 1.1"));
    QString strCurVer;
    m_registry.GetCurVer(strCurVer);
    EXPECT_EQ(strCurVer, QStringLiteral("1.1"));
    uint32_t nStatus = 9;
    m_registry.GetUpdateStatus(nStatus);
    EXPECT_EQ(nStatus, 2u) << "the main program confirms its first start after the update";
    m_registry.GetWorkStatus(nStatus);
    EXPECT_EQ(nStatus, 0u);
}

// An install that fails before it changes anything leaves nothing to roll back: the program starts as it
// was, and the next start does not offer a rollback.
TEST_F(ShippedConfiguration, InstallThatChangedNothingIsNoFailedRollback)
{
    PublishUpdate();
    QList<int> trace;
    Start({}, trace);
    EXPECT_EQ(Started(), QByteArray("1.0 "));
    // The downloaded description loses its signature.
    QDirIterator it(m_tmp.path(), {QStringLiteral("UpdateStrategy.xml.sig")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    int nRemoved = 0;
    while (it.hasNext())
        nRemoved += QFile::remove(it.next());
    ASSERT_EQ(nRemoved, 1);

    auto pPrompt = Start({QStringLiteral("-I")}, trace);
    EXPECT_EQ(trace, (QList<int>{1, 3, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(pPrompt->m_messages.isEmpty()) << "no failed rollback";
    EXPECT_EQ(Started(), QByteArray("1.0 "));
    uint32_t nStatus = 9;
    m_registry.GetUpdateStatus(nStatus);
    EXPECT_EQ(nStatus, 2u);

    pPrompt = Start({}, trace);
    EXPECT_EQ(trace.value(0), 4) << "the main program only starts";
    EXPECT_EQ(Started(), QByteArray("1.0 "));
}
