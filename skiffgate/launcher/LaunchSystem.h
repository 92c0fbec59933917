#pragma once

#include "skiffgate/engine/UpdEngine.h"
#include "skiffgate/launcher/LaunchController.h"
#include "skiffgate/launcher/OnlineQuery.h"

#include <QString>

class CDlgReport;

// A lock held for the launcher's life, one per install folder: a second launcher of the same install
// finds it taken. The system drops it when the process ends, however it ends.
class CInstanceLock
{
public:
    // The lock file of the folder below the lock folder (the user's runtime folder when empty).
    explicit CInstanceLock(const QString& strFolder, const QString& strLockFolder = QString());
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // True when this object holds the lock; false when another holds it (or it could not be made).
    bool Held() const { return m_fd >= 0; }
    const QString& Path() const { return m_strPath; }

private:
    QString m_strPath;
    int m_fd = -1;
};

// True when a process runs the executable at the path.
bool IsProcessRunningAt(const QString& strPath);
// Starts the program detached with the document as its one argument; no shell is involved.
bool StartProgram(const QString& strTarget, const QString& strDocument);

// The operating system as the launcher sees it.
class CLaunchSystem : public ILaunchSystem
{
public:
    explicit CLaunchSystem(CPageFetchOptions fetchOptions = {}) : m_fetchOptions(std::move(fetchOptions)) {}

    bool IsLauncherRunning(const QString& strFolder) override;
    bool IsProcessRunning(const QString& strPath) override { return IsProcessRunningAt(strPath); }
    bool LaunchTarget(const QString& strTarget, const QString& strDocument) override
    {
        return StartProgram(strTarget, strDocument);
    }
    bool FileVersion(const QString& strPath, QString& strVersion) override;
    QString SystemVersion() override;
    int GetPageTitle(const QString& strUrl, QByteArray& title) override
    {
        return HttpGetPageTitle(strUrl, title, m_fetchOptions);
    }
    QDateTime Now() override { return QDateTime::currentDateTime(); }

private:
    CPageFetchOptions m_fetchOptions;
    std::unique_ptr<CInstanceLock> m_pLock;
};

// The update engine behind the launcher's interface; the report is saved as the launcher log.
class CEngineLaunchAdapter : public ILaunchEngine
{
public:
    CEngineLaunchAdapter(CUpdEngine& engine, CDlgReport& report) : m_engine(engine), m_report(report) {}

    int UpdLoadConfig(LauncherCfg& cfg, const QString& strFolder) override;
    int UpdListReadyUpdates(int nKind, QStringList& folders, const QString& strDownloadCach,
                            const QString& strCurVer, QString& strReached, const QString& strPlatform,
                            const QString& strOsVersion) override;
    int UpdInstall(QString& strNewProduct, QString& strNewUser, const QString& strEName,
                   const QString& strCurVer, const QString& strUserVer, int nKind, const QString& strPlatform,
                   const QString& strOsVersion, const QString& strDownloadCach,
                   const QString& strLaunchTargetPath, const QString& strRollBackPath) override;
    int UpdRollback(QString& strProduct, QString& strUser, const QString& strRollBackPath) override;
    int UpdFetchStrategies(int nKind, QStringList& folders, const QString& strGName,
                           const QString& strDownloadCach, const QString& strVersion, QString& strReached,
                           const QString& strPlatform, const QString& strOsVersion) override;
    int UpdDownloadUpdate(QString& strReached, int nKind, const QString& strGName,
                          const QString& strDownloadCach, const QString& strVersion,
                          const QString& strPlatform, const QString& strOsVersion) override;
    int UpdClearRollbackFolder(const QString& strPath) override;
    void SaveLog(const QString& strPath) override;

private:
    CUpdEngine& m_engine;
    CDlgReport& m_report;
};
