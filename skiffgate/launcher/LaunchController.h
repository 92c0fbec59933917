#pragma once

#include "skiffgate/config/XmlRecords.h"
#include "skiffgate/engine/LauncherRegistry.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// The state of the launcher's mode loop.
enum LaunchMode : int
{
    kModeAskReady = 0,
    kModeInstallProduct = 1,
    kModeInstallUser = 2,
    kModeRollback = 3,
    kModeStartOnly = 4,
    kModeStartThenServer = 5,
    kModeFetch = 6,
    kModeDownload = 7,
    kModeOnlineQuery = 8,
    kModeStop = 9,
};

// The update engine's entries the launcher calls; CUpdEngine behind an adapter in the program, a fake in
// tests.
class ILaunchEngine
{
public:
    virtual ~ILaunchEngine() = default;
    virtual int UpdLoadConfig(LauncherCfg& cfg, const QString& strFolder) = 0;
    virtual int UpdListReadyUpdates(int nKind, QStringList& folders, const QString& strDownloadCach,
                                    const QString& strCurVer, QString& strReached, const QString& strPlatform,
                                    const QString& strOsVersion) = 0;
    virtual int UpdInstall(QString& strNewProduct, QString& strNewUser, const QString& strEName,
                           const QString& strCurVer, const QString& strUserVer, int nKind,
                           const QString& strPlatform, const QString& strOsVersion,
                           const QString& strDownloadCach, const QString& strLaunchTargetPath,
                           const QString& strRollBackPath) = 0;
    virtual int UpdRollback(QString& strProduct, QString& strUser, const QString& strRollBackPath) = 0;
    virtual int UpdFetchStrategies(int nKind, QStringList& folders, const QString& strGName,
                                   const QString& strDownloadCach, const QString& strVersion,
                                   QString& strReached, const QString& strPlatform,
                                   const QString& strOsVersion) = 0;
    virtual int UpdDownloadUpdate(QString& strReached, int nKind, const QString& strGName,
                                  const QString& strDownloadCach, const QString& strVersion,
                                  const QString& strPlatform, const QString& strOsVersion) = 0;
    virtual int UpdClearRollbackFolder(const QString& strPath) = 0;
    // Saves the launcher log.
    virtual void SaveLog(const QString& strPath) = 0;
};

// What the update notice shows.
struct CUpdateNotice
{
    QString m_strName;
    QString m_strLine1;
    QString m_strLine2;
    QString m_strLine3;
    QString m_strUrl;
};

// The user's side: questions, messages, the progress dialog and the update notice. Message boxes and
// dialogs in the program, a scripted fake in tests.
class ILaunchPrompt
{
public:
    virtual ~ILaunchPrompt() = default;
    // A question of string id nId; true for OK or Retry.
    virtual bool Ask(int nId, const QString& strText, bool bRetry) = 0;
    virtual void Message(int nId, const QString& strText, const QString& strCaption) = 0;
    // Clears the three texts of the progress dialog and shows or hides it.
    virtual void PrepareMeter(bool bShow) = 0;
    // Shows the notice; true when the user chose to update (the download page is then open). bNoRemind
    // tells whether "do not remind me of this version" was ticked.
    virtual bool ShowNotice(const CUpdateNotice& notice, bool& bNoRemind) = 0;
};

// The operating system's side.
class ILaunchSystem
{
public:
    virtual ~ILaunchSystem() = default;
    // True when another launcher runs for this installation.
    virtual bool IsLauncherRunning(const QString& strFolder) = 0;
    virtual bool IsProcessRunning(const QString& strPath) = 0;
    // Starts the program with the document as its one argument (none when empty).
    virtual bool LaunchTarget(const QString& strTarget, const QString& strDocument) = 0;
    // The FileVersion text of the program; false when it has no readable version information.
    virtual bool FileVersion(const QString& strPath, QString& strVersion) = 0;
    virtual QString SystemVersion() = 0;
    // The title of the page at the HTTPS address (0, 3, 5 or 22 as HttpGetPageTitle).
    virtual int GetPageTitle(const QString& strUrl, QByteArray& title) = 0;
    virtual QDateTime Now() = 0;
};

// The launcher's controller: the start-up decision, the command line and the mode loop.
class CLaunchController
{
public:
    CLaunchController(ILaunchEngine& engine, ILaunchPrompt& prompt, ILaunchSystem& system,
                      std::shared_ptr<QvRegistryStore> pStore = nullptr);

    // The query server's base address ("https://host/...") whose host alone may appear in a notice.
    void SetQueryServer(const QString& strBaseUrl) { m_strQueryServer = strBaseUrl; }

    // Loads the configuration from the folder, opens the registry state and sets the first mode.
    void Init(const QString& strFolder);
    // False when the configuration did not load (the command line is then not applied).
    bool ConfigLoaded() const { return m_bConfigLoaded; }
    void ApplyCommandLine(const QStringList& args);
    void Run();

    // The first mode for the other launcher's presence and the two status values.
    static LaunchMode FirstMode(bool bOtherLauncher, uint32_t nUpdateStatus, uint32_t nWorkStatus);

    LaunchMode Mode() const { return m_eMode; }
    // The modes the loop went through, in order.
    const QList<int>& Trace() const { return m_trace; }
    bool StartedFromCommandLine() const { return m_bFromCommandLine; }
    const QString& DocumentPath() const { return m_strDocument; }
    const LauncherCfg& Config() const { return m_cfg; }
    const QString& CurVer() const { return m_strCurVer; }
    const QString& UserVer() const { return m_strUserVer; }
    QString TargetPath() const;
    const CLauncherRegistry& Registry() const { return m_registry; }

private:
    void AskReady();
    void Install(int nKind);
    void Rollback();
    void StartTarget(bool bThenServer);
    void Fetch();
    void Download();
    void OnlineQuery();
    void KeepFailedState(uint32_t nUpdateStatus);

    ILaunchEngine& m_engine;
    ILaunchPrompt& m_prompt;
    ILaunchSystem& m_system;
    CLauncherRegistry m_registry;

    LauncherCfg m_cfg;
    QString m_strFolder;
    QString m_strCurVer = QStringLiteral("0.0.0.0");
    QString m_strUserVer = QStringLiteral("0.0.0.0");
    QString m_strReady1;
    QString m_strReady2;
    bool m_bRunning = true;
    LaunchMode m_eMode = kModeAskReady;
    uint32_t m_nPendingStatus = 2;
    bool m_bFromCommandLine = false;
    QString m_strPlatform = QStringLiteral("Win");
    QString m_strOsVersion;
    QString m_strDocument;
    QString m_strQueryServer;
    bool m_bConfigLoaded = false;
    bool m_bAccepted = false;
    // The rollback follows a failed or interrupted install: the program is not whole until it is rolled
    // back or installed.
    bool m_bHalfInstalled = false;
    QList<int> m_trace;
};
