#pragma once

#include "skiffgate/config/XmlRecords.h"
#include "skiffgate/engine/FileTransport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class CDlgReport;
class CHostAppProgressMeter;

// 1: the product's update chain from the current version; 2: the user patch from the user version.
using UpdateKind = int32_t;

// The Result of a journal record: not done, done, failed (nothing changed), and begun (the backup is
// whole, the change may or may not have been made).
enum JournalResult : int32_t
{
    kStepNotDone = 0,
    kStepDone = 1,
    kStepFailed = 2,
    kStepBegun = 3,
};

// The writes of an install, in the order one record makes them: the journal (the plan, each record's
// end), the backup of the old file, the journal saying the change has begun, the change itself.
enum class InstallWrite
{
    Journal,
    Backup,
    Begun,
    Change,
};

// What the engine trusts: the update server and the Ed25519 public key that signs every
// "UpdateStrategy.xml". The launcher passes BuiltIn(); tests pass their own server and key.
struct CUpdEngineConfig
{
    CUpdTransportOptions m_transport;
    QByteArray m_publicKey; // 32 bytes

    static CUpdEngineConfig BuiltIn();
};

// A manual-reset event that a waiting user-interface thread can wake from its event loop.
class CUpdEvent
{
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until set: inside a local event loop on the application's thread, so windows stay alive;
    // elsewhere on a condition variable.
    void Wait();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bSet = false;
    std::function<void()> m_wake;
};

// Version texts of a program file from the metadata the build writes beside it ("<file>.version", an
// INI file with FileVersion, FileDescription and ProductName).
class CFileVersionInfo
{
public:
    int Load(const QString& strPath);
    QString QueryValue(const QString& strName) const;
    QString GetFileVersionText() const { return QueryValue(QStringLiteral("FileVersion")); }

private:
    bool m_bLoaded = false;
    QString m_strPath;
};

class CUpdEngine;

// Writes the install journal after each step. The file is the whole "LogFile.xml" every time, as a reader
// expects it; only the records that changed since the last save are formatted again, so a step costs the
// writing of the file rather than the formatting of every record.
class CJournalWriter
{
public:
    explicit CJournalWriter(QString strPath) : m_strPath(std::move(strPath)) {}
    // Stamps the date and writes the journal: 0, or 19 when the file cannot be written.
    int Save(LogFile& journal);
    // The bytes Save writes (the date as it stands).
    QByteArray Bytes(const LogFile& journal);

private:
    QString m_strPath;
    QString m_strHeaderKey;
    QByteArray m_headerBefore;
    QByteArray m_headerAfter;
    std::vector<std::pair<LogRecord, QByteArray>> m_cache;
};

// The context of the engine's configuration load: it is never cancelled, and Release detaches the report
// and the progress meter from the engine (their owner, the launcher's entry, frees them).
class CUpdContex
{
public:
    virtual ~CUpdContex() = default;
    virtual bool IsCancelled() const { return false; }
    virtual void Release(CUpdEngine& engine);
};

// The update engine: update folders on the server and in the download cache, downloads and their
// verification, the install with its journal and the rollback. One object per launcher run, called
// through its eight entries on the user-interface thread; the transport's thread only writes the
// download result and wakes the waiting entry. Everything from the server, the cache and the journal is
// checked before use: strategies by their signature, files by their SHA-256 digest on a private staged
// copy, paths by their place below their base folder. Records go to the report, progress to the meter;
// both belong to the caller and must outlive the entries.
class CUpdEngine
{
public:
    explicit CUpdEngine(CUpdEngineConfig config);
    ~CUpdEngine();

    void SetReport(CDlgReport* pReport) { m_pReport = pReport; }
    void SetProgressMeter(CHostAppProgressMeter* pMeter) { m_pMeter = pMeter; }
    // Called after every write the install makes, with the journal record it was for (-1 for a journal
    // save of the plan or the end); false stops the install at once, as if the process ended there. Tests
    // use it to look at every state an interrupted install can leave.
    using WriteHook = std::function<bool(int nRecord, InstallWrite eWrite)>;
    void SetWriteHook(WriteHook hook) { m_writeHook = std::move(hook); }

    // The eight entries.
    int UpdLoadConfig(LauncherCfg& cfg, bool bReport, const QString& strFolder);
    int UpdFetchStrategies(UpdateKind nKind, QStringList& folders, const QString& strGName,
                           const QString& strDownloadCach, const QString& strVersion, QString& strReached,
                           const QString& strPlatform, const QString& strOsVersion);
    int UpdDownloadUpdate(QString& strReached, UpdateKind nKind, const QString& strGName,
                          const QString& strDownloadCach, const QString& strVersion,
                          const QString& strPlatform, const QString& strOsVersion);
    int UpdListReadyUpdates(UpdateKind nKind, QStringList& folders, const QString& strDownloadCach,
                            const QString& strCurVer, QString& strReached, const QString& strPlatform,
                            const QString& strOsVersion);
    int UpdInstall(QString& strNewProduct, QString& strNewUser, const QString& strEName,
                   const QString& strCurVer, const QString& strUserVer, UpdateKind nKind,
                   const QString& strPlatform, const QString& strOsVersion, const QString& strDownloadCach,
                   const QString& strLaunchTargetPath, const QString& strRollBackPath);
    int UpdRollback(QString& strProduct, QString& strUser, const QString& strRollBackPath);
    int UpdClearRollbackFolder(const QString& strPath);
    void UpdShutdown();

    // Update folders and the choice of update.
    int ListRemoteUpdateFolders(const QString& strGName, const QString& strPlatform, QStringList& names);
    int ProbeRemotePath(const QString& strCommand);
    static void FilterByMinimumOs(QStringList& names, const QString& strOsVersion);
    static QStringList PrepareCandidates(const QStringList& names, UpdateKind nKind);
    int SelectUpdateFolders(const QStringList& candidates, const QString& strVersion, UpdateKind nKind,
                            QStringList& chain, QString& strReached);
    static int SelectUserUpdate(const QStringList& candidates, const QString& strVersion, QStringList& chain,
                                QString& strReached);
    int FindRemoteUpdates(const QString& strGName, const QString& strVersion, UpdateKind nKind,
                          const QString& strPlatform, const QString& strOsVersion, QStringList& chain,
                          QString& strReached);
    // True for a folder name of five fields of letters, digits, "." and "_" joined by "-".
    static bool IsUpdateFolderName(const QString& strName);
    // The signed description speaks for its folder: its product is the configured one, its
    // LowestSystemVersion the folder's lowest system version, its PrevVersion the folder's from-version, its
    // Version the folder's to-version and its Kind the folder's kind letter (any case). 0 or 30.
    int CheckStrategyFolder(const UpdateStrategy& strategy, const QString& strFolder) const;

    // Downloads and verification.
    int DownloadStrategyFiles(const QStringList& folders, const QString& strGName,
                              const QString& strDownloadCach, const QString& strPlatform);
    int PrepareDownloadTasks(const QStringList& folders, const QString& strDownloadCach,
                             const QString& strPlatform);
    int DownloadUpdateFiles(const QString& strStrategyPath, const QString& strPlatform);
    void VerifyDownloadedUpdate(UpdateKind nKind, const QString& strVersion, const QString& strDownloadCach,
                                QStringList& folders, QString& strReached, const QString& strPlatform,
                                const QString& strOsVersion);
    int ListLocalUpdates(UpdateKind nKind, const QString& strDownloadCach, QStringList& folders,
                         QString& strReached);
    // The cached strategy of a folder, checked against its signature, its folder and its paths: 0, 5
    // (missing or unreadable), 26 (signature), 30 (not the folder's or the product's) or 27 (a path). Files
    // take their FileState from the working copy.
    int LoadCachedStrategy(const QString& strFolderPath, UpdateStrategy& strategy);
    // True when the detached signature is a valid Ed25519 signature of the bytes by the trusted key.
    bool VerifySignature(const QByteArray& bytes, const QByteArray& signature) const;

    // Install and rollback.
    int InstallUpdate(const QString& strEName, const QString& strCurVer, const QString& strUserVer,
                      const QStringList& productFolders, QString& strNewProduct,
                      const QStringList& userFolders, QString& strNewUser, const QString& strDownloadCach,
                      const QString& strLaunchTargetPath, const QString& strRollBackPath);
    int RollbackUpdate(const QString& strRollBackPath, QString& strProduct, QString& strUser);
    static int FindJournalRecord(const LogFile& journal, const QString& strPath);
    // Where the install keeps the old file of a target below the program folder: the backup folder's
    // "Backup" with the target's path below the program folder.
    static QString BackupPathFor(const QString& strRollBackPath, const QString& strInstallFolder,
                                 const QString& strTarget);
    // The program folder and the product of the loaded configuration.
    const QString& InstallFolder() const { return m_strInstallFolder; }
    const QString& Product() const { return m_strProduct; }

    void WaitEventPumpMessages();
    // Drops the event, as when it could not be made: downloads then fail instead of being waited for.
    void DropEventForTest() { m_pEvent.reset(); }

    // Files beside the working "UpdateStrategy.xml" in a cache folder.
    static QString SignedStrategyName() { return QStringLiteral("UpdateStrategy.xml.signed"); }
    static QString SignatureName() { return QStringLiteral("UpdateStrategy.xml.sig"); }

private:
    void Start();
    int RunBatch(std::vector<UpdTransferItem> items);
    void Record(int32_t nCode, const QString& strMessage1 = QString(),
                const QString& strMessage2 = QString());
    void RecordDescribed(int32_t nCode, const QString& strDescription,
                         const QString& strMessage1 = QString());
    void Text2(const QString& strText);
    void Text3(const QString& strText);
    bool CheckCacheFolder(const QString& strDownloadCach, const QString& strFolder) const;
    bool ResolveTarget(const QString& strTargetPath, const QString& strRelative,
                       const QString& strLaunchTargetPath, QString& strBase, QString& strTarget) const;
    // True to go on after a write; false when the write hook stops the install.
    bool AfterWrite(int nRecord, InstallWrite eWrite) const
    {
        return !m_writeHook || m_writeHook(nRecord, eWrite);
    }

    CUpdEngineConfig m_config;
    CDlgReport* m_pReport = nullptr;
    CHostAppProgressMeter* m_pMeter = nullptr;
    std::atomic<int> m_nDownloadResult{0};
    bool m_bStarted = false;
    std::unique_ptr<CUpdFileTransport> m_pTransport;
    std::shared_ptr<CUpdEvent> m_pEvent;
    QString m_strProduct;
    QString m_strInstallFolder;
    WriteHook m_writeHook;
};
