#include "platform/safefile/SafeFile.h"
#include "skiffgate/config/LauncherConfig.h"
#include "skiffgate/config/Report.h"
#include "skiffgate/config/ResultCodes.h"
#include "skiffgate/engine/FileOps.h"
#include "skiffgate/engine/ProgressMeter.h"
#include "skiffgate/engine/UpdEngine.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace
{
QString Join(const QString& a, const QString& b)
{
    return a + u'/' + b;
}

QString Strings(int nId, const char16_t* pszFallback)
{
    return LoadResString(nId, QString::fromUtf16(pszFallback));
}

QString Word(bool bOk)
{
    return bOk ? Strings(136, u"成功") : Strings(137, u"失败");
}

bool IsCleanAbsolute(const QString& strPath)
{
    return strPath.startsWith(u'/') && QDir::cleanPath(strPath) == strPath;
}

// Names are compared without letter case, as on the system the update descriptions were written for: the
// launcher's program here is "skiffgate", and an update must not replace it while it runs.
bool IsLauncherOwnFile(const QString& strRelative)
{
    return strRelative.contains(QStringLiteral("LauncherSupport")) ||
           strRelative.contains(QStringLiteral("Skiffgate.exe"), Qt::CaseInsensitive) ||
           strRelative.section(u'/', -1).compare(QString::fromUtf16(QV_LAUNCHER_NAME), Qt::CaseInsensitive) ==
               0;
}

// Removes the empty folders from the file's folder up to the outermost one, which the install created.
void RemoveEmptyFoldersUpTo(const QString& strFile, const QString& strOutermost)
{
    QString strFolder = strFile.section(u'/', 0, -2);
    while (IsPathBelow(strOutermost, strFolder, true))
    {
        if (QvIsSymLink(strFolder) || !QDir().rmdir(strFolder))
            return;
        if (strFolder == strOutermost)
            return;
        strFolder = strFolder.section(u'/', 0, -2);
    }
}

QString FolderField(const QString& strFolder, int nField)
{
    const QStringList fields = strFolder.split(u'-');
    return fields.size() == 5 ? fields[nField] : QString();
}
} // namespace

int CUpdEngine::FindJournalRecord(const LogFile& journal, const QString& strPath)
{
    if (journal.LogRecords.isEmpty())
        return -1;
    for (qsizetype i = journal.LogRecords.size() - 1; i >= 0; --i)
        if (journal.LogRecords[i].TargetPath == strPath)
            return static_cast<int>(i);
    return static_cast<int>(journal.LogRecords.size());
}

int CUpdEngine::UpdInstall(QString& strNewProduct, QString& strNewUser, const QString& strEName,
                           const QString& strCurVer, const QString& strUserVer, UpdateKind nKind,
                           const QString& strPlatform, const QString& strOsVersion,
                           const QString& strDownloadCach, const QString& strLaunchTargetPath,
                           const QString& strRollBackPath)
{
    Start();
    if (!IsCleanAbsolute(strDownloadCach) || !IsCleanAbsolute(strLaunchTargetPath) ||
        !IsDeletableFolder(strRollBackPath))
    {
        Record(kUpdUnsafePath, strRollBackPath);
        return kUpdUpdateFailed;
    }
    QStringList productFolders;
    QStringList userFolders;
    QString strReached;
    if (nKind != 2)
    {
        const int nResult = UpdListReadyUpdates(nKind, productFolders, strDownloadCach, strCurVer, strReached,
                                                strPlatform, strOsVersion);
        if (nResult != kUpdOk)
            return nResult;
    }
    const int nResult = UpdListReadyUpdates(2, userFolders, strDownloadCach, strUserVer, strReached,
                                            strPlatform, strOsVersion);
    if (nResult != kUpdOk)
        return nResult;
    return InstallUpdate(strEName, strCurVer, strUserVer, productFolders, strNewProduct, userFolders,
                         strNewUser, strDownloadCach, strLaunchTargetPath, strRollBackPath);
}

int CUpdEngine::InstallUpdate(const QString& strEName, const QString& strCurVer, const QString& strUserVer,
                              const QStringList& productFolders, QString& strNewProduct,
                              const QStringList& userFolders, QString& strNewUser,
                              const QString& strDownloadCach, const QString& strLaunchTargetPath,
                              const QString& strRollBackPath)
{
    const QString strUpdating = Strings(128, u"正在更新...");
    if (m_pMeter)
        m_pMeter->Start(&strUpdating);
    auto stopMeter = [this]
    {
        if (m_pMeter)
            m_pMeter->Stop();
    };

    const QString strJournalPath =
        Join(strRollBackPath, QString::fromUtf16(SkiffgateNames::kJournalFileName));
    const QString strProgram = Join(strLaunchTargetPath, strEName);
    LogFile journal;
    const int nLoad = XmlReader::LoadFile(strJournalPath, journal);

    auto freshHeader = [&](bool bSave)
    {
        CFileVersionInfo info;
        journal.CurVersion.clear();
        journal.UserVersion.clear();
        journal.End = QStringLiteral("0");
        if (info.Load(strProgram))
        {
            journal.UpdProduct = UpdProductInfo();
            journal.UpdProduct.Name = info.QueryValue(QStringLiteral("FileDescription"));
            journal.UpdProduct.Version = info.GetFileVersionText();
            journal.UpdProduct.ReleaseDate = FileWriteTimeText(strProgram);
            journal.UpdProduct.Declare = info.QueryValue(QStringLiteral("ProductName"));
            journal.UpdProduct.UserVersion = strUserVer;
            if (bSave)
            {
                CreateParentFolders(strJournalPath);
                journal.SaveToFile(strJournalPath);
            }
        }
        else
        {
            std::fputs((strProgram + QStringLiteral(" 查询不到正确的文件信息\n")).toUtf8().constData(),
                       stderr);
            journal.UpdProduct.UserVersion = strUserVer;
        }
    };

    if (nLoad != 0)
    {
        journal = LogFile();
        freshHeader(true);
        Record(nLoad, QStringLiteral("create and read file "), strJournalPath);
    }
    else
    {
        if (journal.End != u"1")
        {
            QList<LogRecord> done;
            for (const LogRecord& record : journal.LogRecords)
                if (record.Result == 1)
                    done.append(record);
            journal.LogRecords = done;
            journal.SaveToFile(strJournalPath);
        }
        else
        {
            // The last install ran to its end: its backups are gone with the folder, so its records are
            // dropped too and this install starts a journal of its own.
            DeleteFolderTree(strRollBackPath);
            journal = LogFile();
            freshHeader(false);
            CreateParentFolders(strJournalPath);
            journal.SaveToFile(strJournalPath);
        }
        Record(kUpdOk, QStringLiteral("read file "), strJournalPath);
    }

    // Planning: every file is staged privately and checked against its signed digest before anything
    // changes.
    const QString strStaging = Join(strRollBackPath, QStringLiteral("Staging"));
    auto plan = [&](const QString& strFolder, bool bProduct) -> int
    {
        if (bProduct)
            journal.CurVersion = strFolder;
        else
            journal.UserVersion = strFolder;
        const QString strFolderPath = Join(strDownloadCach, strFolder);
        UpdateStrategy strategy;
        const int nStrategy = LoadCachedStrategy(strFolderPath, strategy);
        if (nStrategy != kUpdOk)
        {
            Record(nStrategy, Join(strFolderPath, QString::fromUtf16(SkiffgateNames::kStrategyFileName)));
            return kUpdUpdateFailed;
        }
        for (UpdFileInfo& info : strategy.UpdFileInfos)
        {
            QString strRelative;
            NormaliseRelativePath(StripPathVariable(info.SourcePath), strRelative);
            if (IsLauncherOwnFile(strRelative))
                continue;
            QString strBase;
            QString strTarget;
            if (!ResolveTarget(info.TargetPath, strRelative, strLaunchTargetPath, strBase, strTarget) ||
                (strTarget.section(u'/', 0, -2) != strBase &&
                 HasSymLinkBelow(strBase, strTarget.section(u'/', 0, -2))))
            {
                Record(kUpdUnsafePath, strTarget.isEmpty() ? info.TargetPath : strTarget);
                return kUpdUpdateFailed;
            }
            QString strSource;
            if (info.UpdateMode != 4)
            {
                const QString strCached = Join(strFolderPath, strRelative);
                strSource = Join(Join(strStaging, strFolder), strRelative);
                QString strMd5;
                QString strSha;
                if (HasSymLinkBelow(strFolderPath, strCached) || CreateParentFolders(strSource) == u"error" ||
                    !QvCopyFileNoFollow(strCached, strSource) || !FileDigests(strSource, strMd5, strSha) ||
                    strMd5 != info.MD5 || info.SHA256.isEmpty() ||
                    strSha.compare(info.SHA256, Qt::CaseInsensitive) != 0)
                {
                    QFile::remove(strSource);
                    Record(kUpdDownloading, strCached);
                    return kUpdUpdateFailed;
                }
            }

            QString strX = strCurVer;
            QString strY;
            if (info.Version.isEmpty())
            {
                if (!FolderField(strFolder, 3).isEmpty())
                    strX = FolderField(strFolder, 3);
            }
            else
                strY = info.Version;

            const int nIndex = FindJournalRecord(journal, strTarget);
            if (nIndex < 0 || nIndex >= journal.LogRecords.size())
            {
                LogRecord record;
                record.SourcePath = strSource;
                record.BackupPath = Join(Join(Join(strRollBackPath, QStringLiteral("Backup")),
                                              QString::number(journal.LogRecords.size())),
                                         strTarget.section(u'/', -1));
                record.TargetPath = strTarget;
                const bool bPresent = CheckFilePresent(strTarget, m_pReport) == kUpdOk;
                switch (info.UpdateMode)
                {
                case 1:
                    if (!bPresent)
                        record.EventMode = 3, record.Version = strY;
                    else if (CompareVersionLogical(strX, strY))
                        record.EventMode = 1, record.Version = strY;
                    else
                        record.EventMode = 0, record.Version = strX;
                    break;
                case 2:
                    record.EventMode = bPresent ? 1 : 3;
                    record.Version = strY;
                    break;
                case 3:
                    record.EventMode = bPresent ? 1 : 0;
                    record.Version = bPresent ? strY : strX;
                    break;
                case 4:
                    record.EventMode = bPresent ? 2 : 0;
                    record.Version = strX;
                    break;
                default:
                    record.EventMode = 0;
                    break;
                }
                journal.LogRecords.append(record);
                continue;
            }
            LogRecord& record = journal.LogRecords[nIndex];
            // A merged record keeps its own backup: its target's old file is already kept there.
            auto take = [&] { record.SourcePath = strSource; };
            switch (info.UpdateMode)
            {
            case 1:
                if (record.EventMode == 2)
                    take(), record.EventMode = 1, record.Version = strY;
                else if (CompareVersionLogical(record.Version, strY))
                    take(), record.Version = strY;
                break;
            case 2:
                take();
                if (record.EventMode == 2)
                    record.EventMode = 1;
                record.Version = strY;
                break;
            case 3:
                if (record.EventMode != 2)
                    take(), record.Version = strY;
                break;
            case 4:
                if (record.EventMode != 2)
                    take(), record.EventMode = 2, record.Version = strX;
                break;
            default:
                break;
            }
        }
        journal.SaveToFile(strJournalPath);
        return kUpdOk;
    };
    for (const QString& strFolder : productFolders)
        if (const int nPlan = plan(strFolder, true); nPlan != kUpdOk)
        {
            stopMeter();
            return nPlan;
        }
    for (const QString& strFolder : userFolders)
        if (const int nPlan = plan(strFolder, false); nPlan != kUpdOk)
        {
            stopMeter();
            return nPlan;
        }

    // Execution.
    if (m_pMeter)
        m_pMeter->SetLimit(static_cast<int>(journal.LogRecords.size()));
    const QString strCopy = Strings(133, u"复制 %s -> %s 结果: %s");
    const QString strBackup = Strings(134, u"备份 %s -> %s 结果: %s");
    const QString strDelete = Strings(135, u"删除 %s 结果: %s");
    auto step = [&](int32_t nCode, const QString& strMessage)
    {
        Text2(strMessage);
        RecordDescribed(nCode, strMessage);
    };
    for (LogRecord& record : journal.LogRecords)
    {
        if (m_pMeter && m_pMeter->CanContinue() == 0)
        {
            stopMeter();
            return kUpdUpdateFailed;
        }
        if (record.Result != 1)
        {
            bool bEnded = false;
            auto backup = [&]
            {
                const bool bOk = CopyPath(record.TargetPath, record.BackupPath) != 0;
                step(bOk ? kUpdOk : kUpdWriteFile,
                     FormatResText(strBackup, {record.TargetPath, record.BackupPath, Word(bOk)}));
                if (!bOk)
                {
                    record.Result = 2;
                    bEnded = true;
                }
                return bOk;
            };
            auto copyIn = [&]
            {
                QString strCreated;
                const bool bOk =
                    CopyPathCreatingFolders(record.SourcePath, record.TargetPath, strCreated) != 0;
                step(bOk ? kUpdOk : kUpdWriteFile,
                     FormatResText(strCopy, {record.SourcePath, record.TargetPath, Word(bOk)}));
                if (!bOk)
                {
                    record.Result = 2;
                    bEnded = true;
                    return;
                }
                record.Result = 1;
                if (!strCreated.isEmpty() && strCreated != u"error")
                    record.NewFolder = strCreated;
            };
            switch (record.EventMode)
            {
            case 1:
                if (backup())
                    copyIn();
                break;
            case 2:
                if (backup())
                {
                    const bool bOk = DeletePath(record.TargetPath) != 0;
                    record.Result = bOk ? 1 : 2;
                    step(bOk ? kUpdOk : kUpdDeleteError,
                         FormatResText(strDelete, {record.TargetPath, Word(bOk)}));
                }
                break;
            case 3:
                copyIn();
                break;
            default:
                break;
            }
            if (bEnded)
                continue;
        }
        journal.SaveToFile(strJournalPath);
        if (m_pMeter)
            m_pMeter->MeterProgress();
    }

    stopMeter();
    int nResult = kUpdOk;
    for (const LogRecord& record : journal.LogRecords)
    {
        if (record.Result == 2)
        {
            Text2(Strings(137, u"失败"));
            Record(kUpdUpdateFailed, record.TargetPath);
            nResult = kUpdUpdateFailed;
        }
    }
    journal.End = QStringLiteral("1");
    if (!FolderField(journal.CurVersion, 3).isEmpty())
        strNewProduct = FolderField(journal.CurVersion, 3);
    if (!FolderField(journal.UserVersion, 3).isEmpty())
        strNewUser = FolderField(journal.UserVersion, 3);
    journal.SaveToFile(strJournalPath);
    return nResult;
}

int CUpdEngine::UpdRollback(QString& strProduct, QString& strUser, const QString& strRollBackPath)
{
    Start();
    return RollbackUpdate(strRollBackPath, strProduct, strUser);
}

int CUpdEngine::RollbackUpdate(const QString& strRollBackPath, QString& strProduct, QString& strUser)
{
    const QString strRollingBack = Strings(129, u"正在回滚...");
    if (m_pMeter)
        m_pMeter->Start(&strRollingBack);
    const QString strJournalPath =
        Join(strRollBackPath, QString::fromUtf16(SkiffgateNames::kJournalFileName));
    LogFile journal;
    int nLoad =
        IsDeletableFolder(strRollBackPath) ? XmlReader::LoadFile(strJournalPath, journal) : kUpdLoadStrategy;
    if (nLoad != 0)
    {
        Text2(Strings(137, u"失败"));
        Record(nLoad, strJournalPath);
        if (m_pMeter)
            m_pMeter->Stop();
        return nLoad;
    }
    if (m_pMeter)
        m_pMeter->SetLimit(static_cast<int>(journal.LogRecords.size()));
    const QString strCopy = Strings(133, u"复制 %s -> %s 结果: %s");
    const QString strDelete = Strings(135, u"删除 %s 结果: %s");
    for (qsizetype i = journal.LogRecords.size() - 1; i >= 0; --i)
    {
        LogRecord& record = journal.LogRecords[i];
        if (record.Result != 1)
            continue;
        QString strMessage;
        // The journal lies in a folder others may write: only clean absolute targets are touched, backups
        // come only from the backup folder, and only folders the install made are removed, once empty.
        const bool bTargetOk = IsCleanAbsolute(record.TargetPath) && record.TargetPath != u"/";
        if (record.EventMode == 3 && bTargetOk)
        {
            const bool bFolderOk =
                record.NewFolder.isEmpty() || IsPathBelow(record.NewFolder, record.TargetPath);
            const QFileInfo target(record.TargetPath);
            bool bOk = false;
            if (bFolderOk)
            {
                if (!target.exists() && !target.isSymLink())
                    bOk = true;
                else if (target.isSymLink() || !target.isDir())
                    bOk = QFile::remove(record.TargetPath);
            }
            if (bOk)
            {
                if (!record.NewFolder.isEmpty())
                    RemoveEmptyFoldersUpTo(record.TargetPath, record.NewFolder);
                record.Result = 0;
                strMessage = FormatResText(strDelete, {record.TargetPath, Word(true)});
            }
        }
        else if ((record.EventMode == 1 || record.EventMode == 2) && bTargetOk &&
                 IsPathBelow(strRollBackPath, record.BackupPath) &&
                 (record.BackupPath.section(u'/', 0, -2) == strRollBackPath ||
                  !HasSymLinkBelow(strRollBackPath, record.BackupPath.section(u'/', 0, -2))))
        {
            if (CopyPath(record.BackupPath, record.TargetPath) != 0)
            {
                record.Result = 0;
                strMessage = FormatResText(strCopy, {record.BackupPath, record.TargetPath, Word(true)});
            }
        }
        if (!strMessage.isEmpty())
        {
            Text2(strMessage);
            RecordDescribed(kUpdOk, strMessage);
        }
        journal.SaveToFile(strJournalPath);
        if (m_pMeter)
            m_pMeter->MeterProgress();
    }
    if (m_pMeter)
        m_pMeter->Stop();
    strProduct = journal.UpdProduct.Version;
    strUser = journal.UpdProduct.UserVersion;
    for (const LogRecord& record : journal.LogRecords)
    {
        if (record.Result == 1)
        {
            Record(kUpdRollbackFailed, record.TargetPath);
            return kUpdRollbackFailed;
        }
    }
    return kUpdOk;
}
