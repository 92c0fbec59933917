/*
 * Replacements for the launcher's registry store, update engine, prompt and system let a launch
 * controller run in a test with no server, dialog or real program start. The store, the engine and
 * the system write to one shared log, so a test can compare the order of registry writes, engine
 * calls and program starts as a single list. Questions, ready queries and page requests go to
 * lists of their own. Results are plain fields that a test sets before the controller needs them.
 * The registry contents last as long as the rig, so a second Start on it acts as the next launch.
 */
#pragma once

#include "skiffgate/launcher/LaunchController.h"
#include "tests/support/FakeRegistryStore.h"

#include <QMap>
#include <QStringList>

// One log of what the launcher did, in order: registry writes as "Name=value", engine calls and starts.
struct LaunchLog
{
    QStringList m_lines;
    void Add(const QString& strLine) { m_lines << strLine; }
};

// Logs a value and then passes it to the base store, so later reads still find it. Deletions are
// not overridden here and leave no line in the log.
class RecordingStore : public FakeRegistryStore
{
public:
    explicit RecordingStore(LaunchLog& log) : m_log(log) {}
    long SetValue(QvRegRoot eRoot, const QString& strPath, const QString& strName,
                  const QvRegValue& value) override
    {
        m_log.Add(strName + u'=' +
                  (value.m_eType == QvRegType::DWord ? QString::number(value.m_nDWord) : value.m_strText));
        return FakeRegistryStore::SetValue(eRoot, strPath, strName, value);
    }

private:
    LaunchLog& m_log;
};

class FakeEngine : public ILaunchEngine
{
public:
    explicit FakeEngine(LaunchLog& log) : m_log(log) {}

    int UpdLoadConfig(LauncherCfg& cfg, const QString&) override
    {
        // A failing load leaves cfg untouched, so the caller gets the error code and no settings.
        if (m_nLoadResult == 0)
            cfg = m_cfg;
        return m_nLoadResult;
    }
    int UpdListReadyUpdates(int nKind, QStringList& folders, const QString&, const QString& strVersion,
                            QString& strReached, const QString&, const QString&) override
    {
        // Ready queries have their own list, which keeps the shared log to actions and lets a test
        // check the starting version of each query.
        m_readyCalls << QStringLiteral("Ready(%1,%2)").arg(nKind).arg(strVersion);
        const QString strReady = nKind == 1 ? m_strReady1 : m_strReady2;
        if (!strReady.isEmpty())
            folders << QStringLiteral("folder");
        // Assigned even when nothing is ready, so a value left from an earlier query is cleared.
        strReached = strReady;
        return 0;
    }
    int UpdInstall(QString&, QString& strNewUser, const QString&, const QString& strCurVer, const QString&,
                   int nKind, const QString&, const QString&, const QString&, const QString&,
                   const QString&) override
    {
        m_log.Add(QStringLiteral("Install(%1,%2)").arg(nKind).arg(strCurVer));
        // Set whatever the result is: a failing install hands back a user version too.
        strNewUser = m_strInstallUserVer;
        return m_nInstallResult;
    }
    int UpdRollback(QString&, QString& strUser, const QString&) override
    {
        m_log.Add(QStringLiteral("Rollback"));
        strUser = m_strRollbackUserVer;
        return m_nRollbackResult;
    }
    int UpdFetchStrategies(int nKind, QStringList&, const QString&, const QString&, const QString& strVersion,
                           QString&, const QString&, const QString&) override
    {
        m_log.Add(QStringLiteral("Fetch(%1,%2)").arg(nKind).arg(strVersion));
        return nKind == 1 ? m_nFetch1 : m_nFetch2;
    }
    int UpdDownloadUpdate(QString& strReached, int nKind, const QString&, const QString&, const QString&,
                          const QString&, const QString&) override
    {
        m_log.Add(QStringLiteral("Download(%1)").arg(nKind));
        strReached = QStringLiteral("9.9");
        return 0;
    }
    int UpdClearRollbackFolder(const QString&) override
    {
        m_log.Add(QStringLiteral("ClearBackup"));
        return 0;
    }
    void SaveLog(const QString& strPath) override { m_strLogPath = strPath; }

    LauncherCfg m_cfg;
    int m_nLoadResult = 0;
    QString m_strReady1;
    QString m_strReady2;
    int m_nInstallResult = 0;
    QString m_strInstallUserVer;
    int m_nRollbackResult = 0;
    QString m_strRollbackUserVer;
    // In the launcher tests 2 for both kinds leads to no download, while 4 for either kind leads
    // to one.
    int m_nFetch1 = 2;
    int m_nFetch2 = 2;
    QString m_strLogPath;
    QStringList m_readyCalls;

private:
    LaunchLog& m_log;
};

// Answers questions from a script per string id (OK when the script is empty) and records them.
class FakePrompt : public ILaunchPrompt
{
public:
    bool Ask(int nId, const QString& strText, bool) override
    {
        m_asked << nId;
        m_texts << strText;
        // An id without a script gets an empty list here and so answers yes. A script is used up
        // from the front: {true, false} answers yes, then no, and yes from the third question on.
        QList<bool>& answers = m_answers[nId];
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    void Message(int nId, const QString&, const QString&) override { m_messages << nId; }
    void PrepareMeter(bool bShow) override { m_meter << bShow; }
    bool ShowNotice(const CUpdateNotice& notice, bool& bNoRemind) override
    {
        m_notices << notice;
        bNoRemind = m_bNoRemind;
        return m_bUpdate;
    }

    QMap<int, QList<bool>> m_answers;
    QList<int> m_asked;
    QStringList m_texts;
    QList<int> m_messages;
    QList<bool> m_meter;
    QList<CUpdateNotice> m_notices;
    bool m_bNoRemind = false;
    bool m_bUpdate = false;
};

class FakeSystem : public ILaunchSystem
{
public:
    explicit FakeSystem(LaunchLog& log) : m_log(log) {}

    bool IsLauncherRunning(const QString&) override { return m_bOtherLauncher; }
    // Counts down on each call: with 1 the first check says running and the second does not. Below
    // zero the answer stays false.
    bool IsProcessRunning(const QString&) override { return m_nRunningChecks-- > 0; }
    bool LaunchTarget(const QString& strTarget, const QString& strDocument) override
    {
        m_log.Add(QStringLiteral("Launch"));
        m_launches << QStringList{strTarget, strDocument};
        return true;
    }
    bool FileVersion(const QString&, QString& strVersion) override
    {
        // The version is filled in even when the result is false, so a caller that ignores the
        // result would show up with 3.1.0.0.
        strVersion = m_strFileVersion;
        return m_bHasVersion;
    }
    QString SystemVersion() override { return m_strOsVersion; }
    int GetPageTitle(const QString& strUrl, QByteArray& title) override
    {
        m_urls << strUrl;
        // A function set by the test takes over completely; the fixed title is used only without
        // one.
        if (m_fetchTitle)
            return m_fetchTitle(strUrl, title);
        title = m_title;
        return 0;
    }
    QDateTime Now() override { return m_now; }

    bool m_bOtherLauncher = false;
    int m_nRunningChecks = 0;
    QString m_strFileVersion = QStringLiteral("3.1.0.0");
    bool m_bHasVersion = true;
    QString m_strOsVersion = QStringLiteral("6.1");
    QByteArray m_title = "AlreadyNew";
    std::function<int(const QString&, QByteArray&)> m_fetchTitle;
    QDateTime m_now = QDateTime(QDate(2026, 6, 1), QTime(12, 0));
    QList<QStringList> m_launches;
    QStringList m_urls;

private:
    LaunchLog& m_log;
};

// A launcher with fakes around it and an install folder with its instance key.
struct LauncherRig
{
    // The log comes first because the store, the engine and the system take a reference to it
    // while the members are built in this order. The store likewise has to precede the registry.
    LaunchLog m_log;
    std::shared_ptr<RecordingStore> m_pStore = std::make_shared<RecordingStore>(m_log);
    FakeEngine m_engine{m_log};
    FakePrompt m_prompt;
    FakeSystem m_system{m_log};
    QString m_strFolder = QStringLiteral("/opt/brelmont/corvane");
    CLauncherRegistry m_registry{m_pStore};

    LauncherRig()
    {
        m_engine.m_cfg.GName = QStringLiteral("Corvane");
        m_engine.m_cfg.LName = QStringLiteral("Corvane 2026");
        m_engine.m_cfg.EName = QStringLiteral("corvane");
        m_engine.m_cfg.DownloadCach = QStringLiteral("/home/u/.cache/brelmont");
        m_engine.m_cfg.RollBackPath = QStringLiteral("/home/u/.local/brelmont/backup");
        // This goes through the recording store, so its writes can already be in the log before a
        // test begins. Tests that compare the log empty it after Start.
        m_registry.FindOrCreateInstanceKey(m_engine.m_cfg.GName, m_strFolder);
    }

    std::unique_ptr<CLaunchController> Start(const QStringList& args = {})
    {
        auto pController = std::make_unique<CLaunchController>(m_engine, m_prompt, m_system, m_pStore);
        pController->SetQueryServer(QStringLiteral("https://update.brelmont.example/"));
        pController->Init(m_strFolder);
        // Must follow Init, which picks the mode from the registry; the arguments may then replace
        // that mode.
        pController->ApplyCommandLine(args);
        return pController;
    }
    uint32_t Status(const QString& strName) const
    {
        // 99 is none of the statuses the tests use, so a read that leaves n alone cannot pass for
        // status 0.
        uint32_t n = 99;
        if (strName == QLatin1String("UpdateStatus"))
            m_registry.GetUpdateStatus(n);
        else
            m_registry.GetWorkStatus(n);
        return n;
    }
};
