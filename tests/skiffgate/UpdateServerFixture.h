/*
 * Runs the update engine against a real loopback HTTPS server and real files in a temporary
 * folder. Publish signs an update folder into the server's root with the suite's key, and the
 * engine from MakeEngine holds the public half of that key; Fetch, Download, Ready and Install
 * then call the engine with the test's own product and paths. Server, root and keys are shared by
 * the suite, so each Prepare takes a new product name. Prepare has to run before the helpers,
 * because it sets the names, paths and engine they use.
 */
#pragma once

#include "skiffgate/config/LauncherConfig.h"
#include "skiffgate/config/Report.h"
#include "skiffgate/engine/ProgressMeter.h"
#include "skiffgate/engine/UpdEngine.h"
#include "tests/skiffgate/UpdatePublisher.h"
#include "tests/support/LoopbackHttpsServer.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>

using namespace UpdatePublisher;

// ServerFolder spells the same "Win" in its path, so the two have to change together.
inline const QString kPlatform = QStringLiteral("Win");
// The system version the tests claim to run on. The second field of a folder name is held against
// it by number: 1-6.1-... is offered and 1-10.0-... is not, though "10.0" sorts before "6.1" as
// text.
inline const QString kOs = QStringLiteral("6.1");

// A meter whose Cancel comes after a number of questions.
class CancellingMeter : public CUpdProgressMeter
{
public:
    explicit CancellingMeter(int nAnswers) : m_nAnswers(nAnswers) {}
    // With 2 the first two calls answer 1 and the third 0. The count goes on below zero, so a
    // cancelled meter stays cancelled.
    int CanContinue() override { return m_nAnswers-- > 0 ? 1 : 0; }

private:
    int m_nAnswers;
};

class TestModel : public CProgressBarModel
{
public:
    TestModel() { SetGoOn(true); }
    int ShowWindow(bool) override { return 0; }

protected:
    void OnPercent(int) override {}
    void OnText(int, const QString&) override {}
};

// The update engine against the loopback HTTPS server: a program folder, a download cache and a backup
// folder in a temporary folder, one product per test on the one server of the suite.
class UpdateServer : public ::testing::Test
{
public:
    // The root is made before the server, which is given its path. sodium_init returns 1 when the
    // library is already initialised, hence the test for at least 0.
    static void SetUpTestSuite()
    {
        ASSERT_GE(sodium_init(), 0);
        s_pRoot = new QTemporaryDir;
        s_pServer =
            new LoopbackHttpsServer(QStringLiteral(SKIFFGATE_TEST_SERVER_SCRIPT), s_pRoot->path(), 300);
        s_pTrusted = new Keys;
    }
    // The server goes before the folder it serves from, because destroying a QTemporaryDir removes
    // its contents.
    static void TearDownTestSuite()
    {
        delete s_pServer;
        delete s_pRoot;
        delete s_pTrusted;
    }

    // Tests that loop over cases call SetUp or Prepare again to start each case afresh.
    void SetUp() override { Prepare(); }

    // The folders below a new temporary folder made from the template (the system's when empty).
    void Prepare(const QString& strTemplate = QString())
    {
        ASSERT_TRUE(s_pServer->IsRunning());
        // The old engine is bound to paths in the temporary folder that is replaced below, so it
        // goes first.
        m_pEngine.reset();
        // Undoes a short time set by an earlier case. A test that wants another value sets it
        // after Prepare and calls MakeEngine again.
        m_nStallSeconds = kPatientStallSeconds;
        m_pTmp = strTemplate.isEmpty() ? std::make_unique<QTemporaryDir>()
                                       : std::make_unique<QTemporaryDir>(strTemplate);
        ASSERT_TRUE(m_pTmp->isValid());
        // Counted up over the whole run, P1, P2 and so on, so folders published earlier are not
        // listed for this test.
        m_strProduct = QStringLiteral("P%1").arg(++s_nProduct);
        m_strCache = m_pTmp->filePath(QStringLiteral("home/cache"));
        m_strBackup = m_pTmp->filePath(QStringLiteral("home/backup/instance"));
        m_strApp = m_pTmp->filePath(QStringLiteral("app"));
        // Lies beside the program folder, where a path such as app/../outside leads.
        m_strOutside = m_pTmp->filePath(QStringLiteral("outside"));
        WriteFile(m_strApp + QStringLiteral("/bin/core.so"), "old core");
        WriteFile(m_strApp + QStringLiteral("/doc/readme.txt"), "old readme");
        WriteFile(m_strApp + QStringLiteral("/gone.txt"), "to delete");
        WriteFile(m_strApp + QStringLiteral("/.keep"), "dot");
        WriteFile(m_strOutside + QStringLiteral("/secret.txt"), "outside");
        m_pEngine = MakeEngine();
    }

    // Writes Config() into the program folder and loads it back, which binds the engine to this
    // test's paths. Without bTrustServer no CA file is set; an empty address or key means the
    // suite's own. The caller has to store the result in m_pEngine for the helpers to use it.
    std::unique_ptr<CUpdEngine> MakeEngine(bool bTrustServer = true, const QString& strUrl = QString(),
                                           const QByteArray& publicKey = QByteArray())
    {
        CUpdEngineConfig config;
        config.m_transport.m_strServerUrl = strUrl.isEmpty() ? s_pServer->Url() : strUrl;
        if (bTrustServer)
            config.m_transport.m_strCaFile = s_pServer->CertFile();
        // Files meant to download have to fit in this; the test of the limit publishes 10000
        // bytes.
        config.m_transport.m_nMaxFileBytes = 4096;
        config.m_transport.m_nStallSeconds = m_nStallSeconds;
        config.m_transport.m_nConnectTimeoutSeconds = kPatientStallSeconds;
        config.m_transport.m_nRequestTimeoutSeconds = 2 * kPatientStallSeconds;
        config.m_publicKey = publicKey.isEmpty() ? s_pTrusted->Public() : publicKey;
        auto pEngine = std::make_unique<CUpdEngine>(config);
        pEngine->SetReport(&m_report);
        m_meter.SetDialog(&m_model);
        pEngine->SetProgressMeter(&m_meter);
        WriteFile(m_pTmp->filePath(QStringLiteral("app/LauncherCfg.xml")), XmlFileBytes(Config()));
        LauncherCfg cfg;
        // EXPECT rather than ASSERT, since a fatal assertion returns no value and this function
        // must.
        EXPECT_EQ(pEngine->UpdLoadConfig(cfg, true, m_strApp), 0);
        return pEngine;
    }

    LauncherCfg Config() const
    {
        LauncherCfg cfg;
        cfg.GName = m_strProduct;
        cfg.EName = QStringLiteral("corvane");
        cfg.LaunchTargetPath = m_strApp;
        cfg.DownloadCach = m_strCache;
        cfg.RollBackPath = m_strBackup;
        return cfg;
    }

    QString ServerFolder(const QString& strFolder) const
    {
        return s_pRoot->path() + QStringLiteral("/AutoUpdate/Win/") + m_strProduct + u'/' + strFolder;
    }

    // The folder name fills the description: 1-6.1-1.0-1.1-N gives system 6.1, from 1.0, to 1.1,
    // kind N. The tweak runs after that but before signing, so a changed description still carries
    // a valid signature.
    void Publish(const QString& strFolder, const QList<PublishedFile>& files, const Keys& keys = *s_pTrusted,
                 const std::function<void(UpdateStrategy&)>& tweak = nullptr)
    {
        UpdatePublisher::Publish(ServerFolder(strFolder), m_strProduct, files, keys, tweak);
    }

    // A chain from 1.0 over 1.1 to 1.2. Both folders replace core.so, so the later copy has to
    // win, and the last two entries of the first folder must not reach the program folder.
    void PublishRegular()
    {
        Publish(QStringLiteral("1-6.1-1.0-1.1-N"),
                {{QStringLiteral("\\bin\\core.so"), "core 1.1", 2, {}, {}, {}},
                 {QStringLiteral("\\plugins\\new\\p.so"), "plugin", 1, {}, QStringLiteral("1.1"), {}},
                 {QStringLiteral("\\gone.txt"), "", 4, {}, {}, {}},
                 {QStringLiteral("\\LauncherSupport\\l.so"), "launcher's own", 2, {}, {}, {}},
                 {QStringLiteral("\\skiffgate"), "launcher's program", 2, {}, {}, {}}});
        Publish(QStringLiteral("1-6.1-1.1-1.2-N"),
                {{QStringLiteral("\\doc\\readme.txt"), "readme 1.2", 3, {}, {}, {}},
                 {QStringLiteral("\\bin\\core.so"), "core 1.2", 2, {}, {}, {}}});
    }

    int Fetch(int nKind, const QString& strVersion, QStringList& folders, QString& strReached)
    {
        return m_pEngine->UpdFetchStrategies(nKind, folders, m_strProduct, m_strCache, strVersion, strReached,
                                             kPlatform, kOs);
    }

    int Download(int nKind, const QString& strVersion)
    {
        QString strReached;
        return m_pEngine->UpdDownloadUpdate(strReached, nKind, m_strProduct, m_strCache, strVersion,
                                            kPlatform, kOs);
    }

    // Nothing ready still gives 0 with an empty list, so look at the folders as well as the code.
    int Ready(int nKind, const QString& strVersion, QStringList& folders, QString& strReached)
    {
        return m_pEngine->UpdListReadyUpdates(nKind, folders, m_strCache, strVersion, strReached, kPlatform,
                                              kOs);
    }

    int Install(int nKind, QString& strProduct, QString& strUser,
                const QString& strUserVer = QStringLiteral("0"))
    {
        return m_pEngine->UpdInstall(strProduct, strUser, QStringLiteral("corvane"), QStringLiteral("1.0"),
                                     strUserVer, nKind, kPlatform, kOs, m_strCache, m_strApp, m_strBackup);
    }

    // Fetches, downloads and checks that the regular chain is ready.
    void DownloadRegular()
    {
        QStringList folders;
        QString strReached;
        ASSERT_EQ(Fetch(1, QStringLiteral("1.0"), folders, strReached), 4);
        ASSERT_EQ(Download(1, QStringLiteral("1.0")), 0);
        ASSERT_EQ(Ready(1, QStringLiteral("1.0"), folders, strReached), 0);
        ASSERT_EQ(folders.size(), 2);
    }

    QString CachedFile(const QString& strFolder, const QString& strRelative) const
    {
        return m_strCache + u'/' + strFolder + u'/' + strRelative;
    }

    static QTemporaryDir* s_pRoot;
    static LoopbackHttpsServer* s_pServer;
    static Keys* s_pTrusted;
    static int s_nProduct;

    std::unique_ptr<QTemporaryDir> m_pTmp;
    QString m_strProduct;
    QString m_strCache;
    QString m_strBackup;
    QString m_strApp;
    QString m_strOutside;
    CDlgReport m_report;
    TestModel m_model;
    CUpdProgressMeter m_meter;
    // Declared after the report, model and meter whose addresses are handed out, so that it is
    // destroyed before them.
    std::unique_ptr<CUpdEngine> m_pEngine;
    // How long a download may stand still before the engine gives it up: long enough for a loaded machine,
    // unless a test of the give-up sets it short against a server that stands still far longer.
    static constexpr long kPatientStallSeconds = 60;
    long m_nStallSeconds = kPatientStallSeconds;
};

inline QTemporaryDir* UpdateServer::s_pRoot = nullptr;
inline LoopbackHttpsServer* UpdateServer::s_pServer = nullptr;
inline UpdatePublisher::Keys* UpdateServer::s_pTrusted = nullptr;
inline int UpdateServer::s_nProduct = 0;
