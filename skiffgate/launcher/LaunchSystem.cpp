/*
 * Gives the launcher its view of the operating system and passes its update calls on to the
 * engine. CLaunchSystem answers through the lock, process and start functions defined here, on
 * Linux facilities: flock, the /proc folder and the kernel's version text. The lock is taken at
 * the first IsLauncherRunning call and stays held as long as the CLaunchSystem lives.
 * CEngineLaunchAdapter keeps no state of its own; it borrows the engine and the report, so both
 * must outlive it.
 */
#include "skiffgate/launcher/LaunchSystem.h"

#include "skiffgate/config/Report.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Any failure on the way leaves m_fd at -1, so Held() is false both when the lock is taken and
// when the file cannot be opened.
CInstanceLock::CInstanceLock(const QString& strFolder, const QString& strLockFolder)
{
    QString strDir = strLockFolder;
    if (strDir.isEmpty())
        strDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (strDir.isEmpty())
        strDir = QDir::tempPath();
    QDir().mkpath(strDir);
    // Hashing the cleaned path gives a file name of fixed length without separators; "/opt/a" and
    // "/opt/a/" yield the same lock. Symbolic links are not resolved, so two link paths to one
    // folder get different locks.
    const QByteArray id =
        QCryptographicHash::hash(QDir::cleanPath(strFolder).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    m_strPath = strDir + QStringLiteral("/skiffgate-") + QString::fromLatin1(id) + QStringLiteral(".lock");
    const QByteArray path = QFile::encodeName(m_strPath);
    // O_CLOEXEC matters: flock belongs to the open file, so a started program that inherited the
    // descriptor would keep the lock after the launcher ended.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // LOCK_NB makes a taken lock fail at once instead of waiting for the other holder.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

// Closing the only descriptor releases the lock. The file itself stays on disk; its presence says
// nothing about whether the lock is held.
CInstanceLock::~CInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Compares the resolved path with the exe link of each numbered folder in /proc. A path that does
// not exist gives false.
bool IsProcessRunningAt(const QString& strPath)
{
    const QString strWanted = QFileInfo(strPath).canonicalFilePath();
    if (strWanted.isEmpty())
        return false;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext())
    {
        it.next();
        bool bNumber = false;
        it.fileName().toLongLong(&bNumber);
        if (!bNumber)
            continue;
        // The link target is empty for a process whose link cannot be read, and such a process is
        // passed over.
        QString strExe = QFile::symLinkTarget(it.filePath() + QStringLiteral("/exe"));
        // Linux appends this mark once the running file has been unlinked, so a program replaced
        // on disk while it runs still matches its path.
        strExe.remove(QStringLiteral(" (deleted)"));
        if (!strExe.isEmpty() && strExe == strWanted)
            return true;
    }
    return false;
}

// The program's own folder becomes its working directory. True means only that the start
// succeeded, not how the program ends.
bool StartProgram(const QString& strTarget, const QString& strDocument)
{
    QStringList args;
    if (!strDocument.isEmpty())
        args << strDocument;
    return QProcess::startDetached(strTarget, args, QFileInfo(strTarget).absolutePath());
}

bool CLaunchSystem::IsLauncherRunning(const QString& strFolder)
{
    // Created once and kept: a second CInstanceLock on the same folder in this process would open
    // the file anew and be refused by the first one's lock.
    if (!m_pLock)
        m_pLock = std::make_unique<CInstanceLock>(strFolder);
    return !m_pLock->Held();
}

bool CLaunchSystem::FileVersion(const QString& strPath, QString& strVersion)
{
    CFileVersionInfo info;
    if (!info.Load(strPath))
        return false;
    strVersion = info.GetFileVersionText();
    return true;
}

// Major and minor number of the kernel: "6.8.0-45-generic" gives "6.8", and a suffix on the second
// part is cut, so "6.8-rc1" gives "6.8" too. Empty when the text has no dot.
QString CLaunchSystem::SystemVersion()
{
    const QStringList parts = QSysInfo::kernelVersion().split(u'.');
    if (parts.size() < 2)
        return QString();
    return parts.at(0) + u'.' + parts.at(1).section(u'-', 0, 0);
}

// The engine's second argument is fixed here, as ILaunchEngine offers the caller no parameter for
// it.
int CEngineLaunchAdapter::UpdLoadConfig(LauncherCfg& cfg, const QString& strFolder)
{
    return m_engine.UpdLoadConfig(cfg, true, strFolder);
}

int CEngineLaunchAdapter::UpdListReadyUpdates(int nKind, QStringList& folders, const QString& strDownloadCach,
                                              const QString& strCurVer, QString& strReached,
                                              const QString& strPlatform, const QString& strOsVersion)
{
    return m_engine.UpdListReadyUpdates(nKind, folders, strDownloadCach, strCurVer, strReached, strPlatform,
                                        strOsVersion);
}

int CEngineLaunchAdapter::UpdInstall(QString& strNewProduct, QString& strNewUser, const QString& strEName,
                                     const QString& strCurVer, const QString& strUserVer, int nKind,
                                     const QString& strPlatform, const QString& strOsVersion,
                                     const QString& strDownloadCach, const QString& strLaunchTargetPath,
                                     const QString& strRollBackPath)
{
    return m_engine.UpdInstall(strNewProduct, strNewUser, strEName, strCurVer, strUserVer, nKind, strPlatform,
                               strOsVersion, strDownloadCach, strLaunchTargetPath, strRollBackPath);
}

int CEngineLaunchAdapter::UpdRollback(QString& strProduct, QString& strUser, const QString& strRollBackPath)
{
    return m_engine.UpdRollback(strProduct, strUser, strRollBackPath);
}

int CEngineLaunchAdapter::UpdFetchStrategies(int nKind, QStringList& folders, const QString& strGName,
                                             const QString& strDownloadCach, const QString& strVersion,
                                             QString& strReached, const QString& strPlatform,
                                             const QString& strOsVersion)
{
    return m_engine.UpdFetchStrategies(nKind, folders, strGName, strDownloadCach, strVersion, strReached,
                                       strPlatform, strOsVersion);
}

int CEngineLaunchAdapter::UpdDownloadUpdate(QString& strReached, int nKind, const QString& strGName,
                                            const QString& strDownloadCach, const QString& strVersion,
                                            const QString& strPlatform, const QString& strOsVersion)
{
    return m_engine.UpdDownloadUpdate(strReached, nKind, strGName, strDownloadCach, strVersion, strPlatform,
                                      strOsVersion);
}

int CEngineLaunchAdapter::UpdClearRollbackFolder(const QString& strPath)
{
    return m_engine.UpdClearRollbackFolder(strPath);
}

void CEngineLaunchAdapter::SaveLog(const QString& strPath)
{
    m_report.Save(&strPath, 1);
}
