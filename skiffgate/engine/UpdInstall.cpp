/*
 * Installs verified update files into the program folder and undoes such an install from a
 * journal. UpdInstall gathers the ready folders and hands them to InstallUpdate, which first plans
 * (files are staged, checked and merged into one journal record per target) and then runs the
 * records in order. The journal, the backups and the staged files share the rollback folder;
 * RollbackUpdate walks the journal backwards and restores from the backups. CJournalWriter saves
 * the journal between the steps, so the order of backup, save and change must stay as it is: a
 * stopped install is resumed or rolled back from what the last save says.
 */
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

// Works on the text alone and does not look at the disk. "/a/../b" cleans to "/b" and "/a/" to
// "/a", so both differ from their cleaned form and are refused; a relative path fails on the first
// character.
bool IsCleanAbsolute(const QString& strPath)
{
    return strPath.startsWith(u'/') && QDir::cleanPath(strPath) == strPath;
}

// Names are compared without letter case, as on the system the update descriptions were written for: the
// launcher's program here is "skiffgate", and an update must not replace it while it runs.
bool IsLauncherOwnFile(const QString& strRelative)
{
    // The first two tests match anywhere in the path, so a folder of that name covers what lies in
    // it. The third compares the whole last segment: a file that merely contains the launcher's
    // name is not held back by it.
    return strRelative.contains(QStringLiteral("LauncherSupport")) ||
           strRelative.contains(QStringLiteral("Skiffgate.exe"), Qt::CaseInsensitive) ||
           strRelative.section(u'/', -1).compare(QString::fromUtf16(QV_LAUNCHER_NAME), Qt::CaseInsensitive) ==
               0;
}

// Removes the empty folders from the file's folder up to the outermost one, which the install created.
void RemoveEmptyFoldersUpTo(const QString& strFile, const QString& strOutermost)
{
    // With the file "/p/a/b/f" and the outermost folder "/p/a", the loop removes "/p/a/b", then
    // "/p/a", and ends there; "/p" stays.
    QString strFolder = strFile.section(u'/', 0, -2);
    while (IsPathBelow(strOutermost, strFolder, true))
    {
        // rmdir fails on a folder that still holds something, which ends the climb: files put
        // there by anyone else keep their folder. A link is not followed or removed.
        if (QvIsSymLink(strFolder) || !QDir().rmdir(strFolder))
            return;
        if (strFolder == strOutermost)
            return;
        strFolder = strFolder.section(u'/', 0, -2);
    }
}

// The description names no permissions: a file that replaces another takes the old one's, so a program
// stays runnable; a new file is runnable when it is a program (an ELF image or a script).
QFileDevice::Permissions InstalledPermissions(const QString& strTarget, const QString& strSource)
{
    // A link does not count as an old file here, since its permissions would be those of the file
    // it points to.
    const QFileInfo target(strTarget);
    if (target.isFile() && !target.isSymLink())
        return target.permissions();
    // A source that cannot be opened leaves the head empty, and the file then gets the plain
    // readable set without execute rights.
    QFile source(strSource);
    QByteArray head;
    if (source.open(QIODevice::ReadOnly))
        head = source.read(4);
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadUser | QFileDevice::WriteUser |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The size is tested first because at(0) needs a non-empty array; a file shorter than four
    // bytes is no ELF image.
    const bool bElf = head.size() == 4 && head.at(0) == '\x7f' && head.endsWith("ELF");
    if (bElf || head.startsWith("#!"))
        return readable | QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup |
               QFileDevice::ExeOther;
    return readable;
}

// Decides whether CJournalWriter::Bytes may reuse a record's formatted text. A field that is added
// to LogRecord and written to the journal must be compared here too, or a change to it alone would
// not reach the file.
bool SameRecord(const LogRecord& a, const LogRecord& b)
{
    return a.SourcePath == b.SourcePath && a.BackupPath == b.BackupPath && a.Version == b.Version &&
           a.TargetPath == b.TargetPath && a.NewFolder == b.NewFolder && a.EventMode == b.EventMode &&
           a.Result == b.Result;
}

// Gives one field, 0 to 4, of a folder name with five parts: field 3 of "a-b-c-1.2-d" is "1.2". A
// name with another number of parts, the empty one included, gives an empty text, which callers
// take as "no version".
QString FolderField(const QString& strFolder, int nField)
{
    const QStringList fields = strFolder.split(u'-');
    return fields.size() == 5 ? fields[nField] : QString();
}
} // namespace

// Has three kinds of result: -1 for an empty journal, the index of the last record with this
// target, or the number of records when none matches. With 4 records a miss gives 4, so callers
// must check both ends of the range before they use the result as an index.
int CUpdEngine::FindJournalRecord(const LogFile& journal, const QString& strPath)
{
    if (journal.LogRecords.isEmpty())
        return -1;
    for (qsizetype i = journal.LogRecords.size() - 1; i >= 0; --i)
        if (journal.LogRecords[i].TargetPath == strPath)
            return static_cast<int>(i);
    return static_cast<int>(journal.LogRecords.size());
}

// Checks the folders, lists the ready updates and passes them on. A failed listing returns its own
// code, and nothing has been staged or changed by then.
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
    // Kind 2 is the user patch alone: the product list stays empty and InstallUpdate plans only
    // the user folders.
    if (nKind != 2)
    {
        const int nResult = UpdListReadyUpdates(nKind, productFolders, strDownloadCach, strCurVer, strReached,
                                                strPlatform, strOsVersion);
        if (nResult != kUpdOk)
            return nResult;
    }
    // User patches are listed for the other kinds as well, so one run can install a product chain
    // and the patch on top of it. They are chosen from the user version, not from the product's.
    const int nResult = UpdListReadyUpdates(2, userFolders, strDownloadCach, strUserVer, strReached,
                                            strPlatform, strOsVersion);
    if (nResult != kUpdOk)
        return nResult;
    return InstallUpdate(strEName, strCurVer, strUserVer, productFolders, strNewProduct, userFolders,
                         strNewUser, strDownloadCach, strLaunchTargetPath, strRollBackPath);
}

// Runs in three parts: open or start the journal, plan each folder into it, then execute the
// records. A return before the end leaves End at something other than "1", which tells the next
// install to resume. Failed records do not stop the run; they are reported after the loop.
int CUpdEngine::InstallUpdate(const QString& strEName, const QString& strCurVer, const QString& strUserVer,
                              const QStringList& productFolders, QString& strNewProduct,
                              const QStringList& userFolders, QString& strNewUser,
                              const QString& strDownloadCach, const QString& strLaunchTargetPath,
                              const QString& strRollBackPath)
{
    const QString strStaging = Join(strRollBackPath, QStringLiteral("Staging"));
    // The rollback restores only below the configured program folder: an install anywhere else could
    // not be undone.
    if (m_strInstallFolder.isEmpty() || m_strInstallFolder != strLaunchTargetPath ||
        !IsPathBelow(strRollBackPath, strStaging))
    {
        Record(kUpdUnsafePath, strLaunchTargetPath);
        return kUpdUpdateFailed;
    }
    const QString strUpdating = Strings(128, u"正在更新...");
    if (m_pMeter)
        m_pMeter->Start(&strUpdating);
    auto stopMeter = [this]
    {
        if (m_pMeter)
            m_pMeter->Stop();
    };
    // The write hook ended the install as a killed process would end it.
    auto stopped = [&](int nRecord, InstallWrite eWrite)
    {
        // AfterWrite is true to go on, so the sense is turned round here: true means the caller
        // must return kUpdCanceled at once. The meter is already stopped then, which is why the
        // callers of plan do not stop it again for that code.
        if (AfterWrite(nRecord, eWrite))
            return false;
        stopMeter();
        return true;
    };

    const QString strJournalPath =
        Join(strRollBackPath, QString::fromUtf16(SkiffgateNames::kJournalFileName));
    const QString strProgram = Join(strLaunchTargetPath, strEName);
    LogFile journal;
    const int nLoad = XmlReader::LoadFile(strJournalPath, journal);
    CJournalWriter writer(strJournalPath);

    // Fills the header with the versions found before the install. RollbackUpdate hands back
    // UpdProduct.Version and UpdProduct.UserVersion from here, so they must be read before any
    // program file is replaced.
    auto freshHeader = [&](bool bSave)
    {
        CFileVersionInfo info;
        journal.CurVersion.clear();
        journal.UserVersion.clear();
        journal.End = QStringLiteral("0");
        // Without version data for the program only the user version is kept, and this lambda
        // saves nothing; the journal is then first written by a later save.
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
                writer.Save(journal);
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
        // A journal that does not load carries no records over: the install starts from an empty
        // one.
        journal = LogFile();
        freshHeader(true);
        Record(nLoad, QStringLiteral("create and read file "), strJournalPath);
    }
    else
    {
        if (journal.End != u"1")
        {
            // An interrupted install goes on: steps done or begun stay (a begun step has its backup),
            // the rest is planned again.
            QList<LogRecord> kept;
            // Steps not done and steps that failed are dropped, so planning looks at their targets
            // afresh and may choose another action for them.
            for (const LogRecord& record : journal.LogRecords)
                if (record.Result == kStepDone || record.Result == kStepBegun)
                    kept.append(record);
            journal.LogRecords = kept;
            writer.Save(journal);
        }
        else
        {
            // The last install ran to its end: its backups are gone with the folder, so its records are
            // dropped too and this install starts a journal of its own.
            DeleteFolderTree(strRollBackPath);
            journal = LogFile();
            // The folder was just deleted, so it has to be made again before the save. That save
            // follows whether or not the version data was found, hence the false here.
            freshHeader(false);
            CreateParentFolders(strJournalPath);
            writer.Save(journal);
        }
        Record(kUpdOk, QStringLiteral("read file "), strJournalPath);
    }
    if (stopped(-1, InstallWrite::Journal))
        return kUpdCanceled;

    // Planning: every file is staged privately and checked against its signed digest before anything
    // changes.
    auto plan = [&](const QString& strFolder, bool bProduct) -> int
    {
        // Each folder of a chain overwrites the name, so after planning it holds the last folder,
        // from which the new version is read at the end.
        if (bProduct)
            journal.CurVersion = strFolder;
        else
            journal.UserVersion = strFolder;
        const QString strFolderPath = Join(strDownloadCach, strFolder);
        UpdateStrategy strategy;
        // The exact code goes to the report; the caller gets only the general kUpdUpdateFailed.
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
            // Only the program folder is changed: the rollback restores nothing elsewhere.
            QString strBase;
            QString strTarget;
            // A link among the folders between the program folder and the target would lead the
            // write elsewhere, so the target's parent is checked. A file directly in the program
            // folder has no such folders, and the check is left out for it.
            if (!ResolveTarget(info.TargetPath, strRelative, strLaunchTargetPath, strBase, strTarget) ||
                !IsPathBelow(strLaunchTargetPath, strTarget) ||
                (strTarget.section(u'/', 0, -2) != strLaunchTargetPath &&
                 HasSymLinkBelow(strLaunchTargetPath, strTarget.section(u'/', 0, -2))))
            {
                Record(kUpdUnsafePath, strTarget.isEmpty() ? info.TargetPath : strTarget);
                return kUpdUpdateFailed;
            }
            QString strSource;
            // Mode 4 deletes the target: there is no file to stage, and the source path of its
            // record stays empty.
            if (info.UpdateMode != 4)
            {
                const QString strCached = Join(strFolderPath, strRelative);
                strSource = Join(Join(strStaging, strFolder), strRelative);
                QString strMd5;
                QString strSha;
                // The order matters: the file is copied first and the digests are taken from the
                // copy. The bytes that were checked are then the ones installed, even if the cache
                // changes afterwards. An entry without a SHA-256 digest is refused, whatever its
                // MD5 says.
                if (HasSymLinkBelow(strFolderPath, strCached) || CreateParentFolders(strSource) == u"error" ||
                    !QvCopyFileNoFollow(strCached, strSource) || !FileDigests(strSource, strMd5, strSha) ||
                    strMd5 != info.MD5 || info.SHA256.isEmpty() ||
                    strSha.compare(info.SHA256, Qt::CaseInsensitive) != 0)
                {
                    // A copy that did not pass must not stay in the staging folder, where a later
                    // step could take it for a checked file.
                    QFile::remove(strSource);
                    Record(kUpdDownloading, strCached);
                    return kUpdUpdateFailed;
                }
                // Set during planning, while the old target is still in place to give its
                // permissions.
                QFile::setPermissions(strSource, InstalledPermissions(strTarget, strSource));
            }

            // strX is the version a record keeps when the file is not replaced, strY the one the
            // update brings. When the entry has no version, strX becomes the folder's field 3,
            // "1.2" for "a-b-c-1.2-d", and strY stays empty.
            QString strX = strCurVer;
            QString strY;
            if (info.Version.isEmpty())
            {
                if (!FolderField(strFolder, 3).isEmpty())
                    strX = FolderField(strFolder, 3);
            }
            else
                strY = info.Version;

            // Both "empty journal" (-1) and "not found" (the number of records) mean a new record.
            const int nIndex = FindJournalRecord(journal, strTarget);
            if (nIndex < 0 || nIndex >= journal.LogRecords.size())
            {
                LogRecord record;
                record.SourcePath = strSource;
                record.BackupPath = BackupPathFor(strRollBackPath, strLaunchTargetPath, strTarget);
                record.TargetPath = strTarget;
                const bool bPresent = CheckFilePresent(strTarget, m_pReport) == kUpdOk;
                // Turns the mode and the state of the target into an event: 0 nothing, 1 replace,
                // 2 delete, 3 add. Mode 1 replaces by version or adds, mode 2 replaces or adds
                // regardless of version, mode 3 only replaces, and mode 4 deletes. Mode 3 with a
                // missing target gives event 0, which execution passes over.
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
            // An earlier folder, or the interrupted install, already has a record for this target.
            // It is changed in place, so the target is written once, from the last source taken.
            // Result is not touched: a step that was done before the interruption stays done and
            // is not run again.
            LogRecord& record = journal.LogRecords[nIndex];
            // A merged record keeps its own backup: its target's old file is already kept there.
            auto take = [&] { record.SourcePath = strSource; };
            // Example: the first folder deletes a file (event 2) and the next one brings it with
            // mode 2. The record becomes event 1 with the new source, and the file is replaced in
            // one step. An added file (event 3) stays event 3 under modes 1 to 3, so a rollback
            // removes it instead of looking for a backup.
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
            // Mode 3 only replaces what is there, so a file that an earlier folder deletes stays
            // deleted.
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
        // Saved after each folder, before any program file changes: a rollback that finds no
        // journal relies on this to conclude that there is nothing to undo.
        writer.Save(journal);
        return stopped(-1, InstallWrite::Journal) ? kUpdCanceled : kUpdOk;
    };
    // Product folders come first, in chain order, and user folders after them, so for a shared
    // target the user patch is merged over the product's record.
    for (const QString& strFolder : productFolders)
        if (const int nPlan = plan(strFolder, true); nPlan != kUpdOk)
        {
            if (nPlan != kUpdCanceled)
                stopMeter();
            return nPlan;
        }
    for (const QString& strFolder : userFolders)
        if (const int nPlan = plan(strFolder, false); nPlan != kUpdOk)
        {
            if (nPlan != kUpdCanceled)
                stopMeter();
            return nPlan;
        }

    // Execution. Each change is journalled as begun (its backup already whole) before it is made, and as
    // done after it: wherever the launcher stops, the rollback knows every change that may have happened.
    if (m_pMeter)
        m_pMeter->SetLimit(static_cast<int>(journal.LogRecords.size()));
    const QString strCopy = Strings(133, u"复制 %s -> %s 结果: %s");
    const QString strBackup = Strings(134, u"备份 %s -> %s 结果: %s");
    const QString strDelete = Strings(135, u"删除 %s 结果: %s");
    // Shows the message and puts the same text in the report, so both tell the same result.
    auto step = [&](int32_t nCode, const QString& strMessage)
    {
        Text2(strMessage);
        RecordDescribed(nCode, strMessage);
    };
    for (int nRecord = 0; nRecord < journal.LogRecords.size(); ++nRecord)
    {
        LogRecord& record = journal.LogRecords[nRecord];
        // The user can stop only between two records. End is not "1" yet, so the next install
        // takes up the journal from here.
        if (m_pMeter && m_pMeter->CanContinue() == 0)
        {
            stopMeter();
            return kUpdUpdateFailed;
        }
        // Records already done and those with event 0 skip the work but still reach the save and
        // the meter below.
        if (record.Result != kStepDone && record.EventMode >= 1 && record.EventMode <= 3)
        {
            const bool bResumed = record.Result == kStepBegun;
            // Event 3 adds a file that did not exist, so there is no old file to back up.
            if (record.EventMode != 3)
            {
                bool bOk = true;
                // A begun step must not be backed up again: its target may already be the new
                // file, and copying it would overwrite the only copy of the old one.
                if (!bResumed)
                {
                    bOk = CopyPath(record.TargetPath, record.BackupPath) != 0;
                    step(bOk ? kUpdOk : kUpdWriteFile,
                         FormatResText(strBackup, {record.TargetPath, record.BackupPath, Word(bOk)}));
                    if (stopped(nRecord, InstallWrite::Backup))
                        return kUpdCanceled;
                }
                else if (!QFileInfo::exists(record.BackupPath) && !QFileInfo(record.BackupPath).isSymLink())
                {
                    // A begun step whose backup went missing cannot be made again safely.
                    bOk = false;
                    step(kUpdWriteFile,
                         FormatResText(strBackup, {record.TargetPath, record.BackupPath, Word(false)}));
                }
                if (!bOk)
                {
                    record.Result = kStepFailed;
                    continue;
                }
            }
            if (!bResumed)
            {
                // Must be worked out before the copy, which creates the missing folders;
                // afterwards none would be missing and the rollback could not tell which ones to
                // remove. A deletion creates no folder.
                record.NewFolder = record.EventMode == 2 ? QString() : MissingParentFolder(record.TargetPath);
                record.Result = kStepBegun;
                // This save has to come before the change. Otherwise a stop in the middle would
                // leave a changed file whose record says "not done", and the rollback would pass
                // over it.
                writer.Save(journal);
                if (stopped(nRecord, InstallWrite::Begun))
                    return kUpdCanceled;
            }
            bool bChanged = false;
            if (record.EventMode == 2)
            {
                // A resumed step comes here too and repeats its change, since it is unknown
                // whether it was made before the stop.
                bChanged = DeletePath(record.TargetPath) != 0;
                step(bChanged ? kUpdOk : kUpdDeleteError,
                     FormatResText(strDelete, {record.TargetPath, Word(bChanged)}));
            }
            else
            {
                QString strCreated;
                bChanged = CopyPathCreatingFolders(record.SourcePath, record.TargetPath, strCreated) != 0;
                step(bChanged ? kUpdOk : kUpdWriteFile,
                     FormatResText(strCopy, {record.SourcePath, record.TargetPath, Word(bChanged)}));
            }
            if (stopped(nRecord, InstallWrite::Change))
                return kUpdCanceled;
            if (!bChanged)
            {
                // Nothing was changed: folders made for the file go again.
                if (!record.NewFolder.isEmpty())
                    RemoveEmptyFoldersUpTo(record.TargetPath, record.NewFolder);
                record.NewFolder.clear();
                record.Result = kStepFailed;
                // Goes past the save below, so the file still says "begun" until the next save. A
                // rollback from that state copies the backup back or, for an added file, finds no
                // target to remove.
                continue;
            }
            // Set only in memory; the save that follows makes it count.
            record.Result = kStepDone;
        }
        writer.Save(journal);
        if (stopped(nRecord, InstallWrite::Journal))
            return kUpdCanceled;
        if (m_pMeter)
            m_pMeter->MeterProgress();
    }

    stopMeter();
    int nResult = kUpdOk;
    // Each failed target gets its own report line, and a single one is enough to make the whole
    // result kUpdUpdateFailed.
    for (const LogRecord& record : journal.LogRecords)
    {
        if (record.Result == kStepFailed)
        {
            Text2(Strings(137, u"失败"));
            Record(kUpdUpdateFailed, record.TargetPath);
            nResult = kUpdUpdateFailed;
        }
    }
    // Says that the run reached its end, not that each step succeeded. The next install deletes
    // the rollback folder when it reads this value.
    journal.End = QStringLiteral("1");
    // The caller's text is left as it was when no product folder was planned, because an empty
    // name has no field 3; the same holds for the user version below.
    if (!FolderField(journal.CurVersion, 3).isEmpty())
        strNewProduct = FolderField(journal.CurVersion, 3);
    if (!FolderField(journal.UserVersion, 3).isEmpty())
        strNewUser = FolderField(journal.UserVersion, 3);
    writer.Save(journal);
    // The meter has been stopped already, so the hook is asked directly and not through stopped().
    if (!AfterWrite(-1, InstallWrite::Journal))
        return kUpdCanceled;
    return nResult;
}

QString CUpdEngine::BackupPathFor(const QString& strRollBackPath, const QString& strInstallFolder,
                                  const QString& strTarget)
{
    // An empty path for a target outside the program folder; RollbackUpdate compares a record's
    // backup path with this result.
    if (!IsPathBelow(strInstallFolder, strTarget))
        return QString();
    // The extra 1 skips the slash: for "/p" and "/p/a/f" the rest is "a/f", and the backup lies at
    // "Backup/a/f" in the rollback folder. The rollback works out the same path again, so a change
    // here makes it refuse journals written before.
    return Join(Join(strRollBackPath, QStringLiteral("Backup")), strTarget.mid(strInstallFolder.size() + 1));
}

int CUpdEngine::UpdRollback(QString& strProduct, QString& strUser, const QString& strRollBackPath)
{
    Start();
    return RollbackUpdate(strRollBackPath, strProduct, strUser);
}

// Undoes the steps that are done or begun, sets each undone record back to "not done" and saves. A
// rollback that was stopped can therefore be called again and goes on with the records that are
// left.
int CUpdEngine::RollbackUpdate(const QString& strRollBackPath, QString& strProduct, QString& strUser)
{
    const QString strRollingBack = Strings(129, u"正在回滚...");
    if (m_pMeter)
        m_pMeter->Start(&strRollingBack);
    auto stopMeter = [this]
    {
        if (m_pMeter)
            m_pMeter->Stop();
    };
    const QString strJournalPath =
        Join(strRollBackPath, QString::fromUtf16(SkiffgateNames::kJournalFileName));
    // A link in the journal's place does not count as missing, even when it points nowhere. A
    // folder that IsDeletableFolder refuses does not end here as a success but fails with
    // kUpdLoadStrategy below.
    if (IsDeletableFolder(strRollBackPath) && !QFileInfo::exists(strJournalPath) &&
        !QFileInfo(strJournalPath).isSymLink())
    {
        // Every install journals its plan before it changes anything: without a journal no install of
        // this folder changed the program, and there is nothing to undo.
        Record(kUpdLoadStrategy, strJournalPath);
        stopMeter();
        // Empty versions tell the caller that there is no earlier version to report.
        strProduct.clear();
        strUser.clear();
        return kUpdOk;
    }
    LogFile journal;
    const int nLoad =
        IsDeletableFolder(strRollBackPath) ? XmlReader::LoadFile(strJournalPath, journal) : kUpdLoadStrategy;
    if (nLoad != 0)
    {
        Text2(Strings(137, u"失败"));
        Record(nLoad, strJournalPath);
        stopMeter();
        return nLoad;
    }
    CJournalWriter writer(strJournalPath);
    if (m_pMeter)
        m_pMeter->SetLimit(static_cast<int>(journal.LogRecords.size()));
    const QString strCopy = Strings(133, u"复制 %s -> %s 结果: %s");
    const QString strDelete = Strings(135, u"删除 %s 结果: %s");
    // The journal lies in a folder that other programs of the user can write: a record is followed only
    // when its target lies below the program folder, its backup is the one this install keeps for that
    // target, and a folder it names was made by the install for that target.
    const QString& strInstall = m_strInstallFolder;
    // Counts the records whose undo was tried and did not succeed.
    int nLeft = 0;
    // Backwards, because of the folders. Say record 0 created "/p/a" for its file and record 1
    // added another file there. Undoing record 1 first leaves "/p/a" empty when record 0 is
    // undone, so it can go; in forward order rmdir would fail and the folder would stay.
    for (qsizetype i = journal.LogRecords.size() - 1; i >= 0; --i)
    {
        LogRecord& record = journal.LogRecords[i];
        // Steps not done or failed are taken to have changed nothing.
        if (record.Result != kStepDone && record.Result != kStepBegun)
            continue;
        const QString strParent = record.TargetPath.section(u'/', 0, -2);
        bool bInside = IsPathBelow(strInstall, record.TargetPath) &&
                       (strParent == strInstall || !HasSymLinkBelow(strInstall, strParent));
        // An added file has no backup, so the folder to be removed is checked instead: it must lie
        // below the program folder and above the target. For events 1 and 2 the backup path is
        // worked out again and must equal the recorded one.
        if (record.EventMode == 3)
            bInside =
                bInside && (record.NewFolder.isEmpty() || (IsPathBelow(strInstall, record.NewFolder) &&
                                                           IsPathBelow(record.NewFolder, record.TargetPath)));
        else if (record.EventMode == 1 || record.EventMode == 2)
            bInside = bInside &&
                      record.BackupPath == BackupPathFor(strRollBackPath, strInstall, record.TargetPath) &&
                      !HasSymLinkBelow(strRollBackPath, record.BackupPath.section(u'/', 0, -2));
        // A refused record is not touched and keeps its Result; the walk goes on with the one
        // before it.
        if (!bInside)
        {
            Record(kUpdUnsafePath, record.TargetPath, record.BackupPath);
            writer.Save(journal);
            if (m_pMeter)
                m_pMeter->MeterProgress();
            continue;
        }
        const bool bBegun = record.Result == kStepBegun;
        QString strMessage;
        if (record.EventMode == 3)
        {
            // exists() follows links and is false for one that points nowhere, hence the second
            // test. A target already gone counts as undone, as after a step that begun but never
            // wrote. A folder at this path is not removed, and the record counts as left.
            const QFileInfo target(record.TargetPath);
            bool bOk = false;
            if (!target.exists() && !target.isSymLink())
                bOk = true;
            else if (target.isSymLink() || !target.isDir())
                bOk = QFile::remove(record.TargetPath);
            if (bOk)
            {
                // Only a begun step can have been cut off in the middle of writing, so only then
                // are leftover temporary files looked for.
                if (bBegun)
                    RemoveWriteTemporaries(record.TargetPath);
                if (!record.NewFolder.isEmpty())
                    RemoveEmptyFoldersUpTo(record.TargetPath, record.NewFolder);
                record.Result = kStepNotDone;
                strMessage = FormatResText(strDelete, {record.TargetPath, Word(true)});
            }
        }
        else if (record.EventMode == 1 || record.EventMode == 2)
        {
            // Serves both a replaced and a deleted file. For a begun step whose change was never
            // made, it writes the old content over itself.
            if (CopyPath(record.BackupPath, record.TargetPath) != 0)
            {
                if (bBegun)
                    RemoveWriteTemporaries(record.TargetPath);
                record.Result = kStepNotDone;
                strMessage = FormatResText(strCopy, {record.BackupPath, record.TargetPath, Word(true)});
            }
        }
        // The message is set only when the undo succeeded, so an empty one marks a failure; a new
        // branch above must keep to this.
        if (!strMessage.isEmpty())
        {
            Text2(strMessage);
            RecordDescribed(kUpdOk, strMessage);
        }
        else if (record.EventMode >= 1 && record.EventMode <= 3)
            ++nLeft;
        // Saved after each record, so a stop here loses at most the note about the one just
        // undone, and undoing that one again gives the same state.
        writer.Save(journal);
        if (m_pMeter)
            m_pMeter->MeterProgress();
    }
    stopMeter();
    // The versions from before the install, as the header recorded them. They are handed back even
    // when some records could not be undone; the result code tells the difference.
    strProduct = journal.UpdProduct.Version;
    strUser = journal.UpdProduct.UserVersion;
    if (nLeft > 0)
    {
        Record(kUpdRollbackFailed, strJournalPath);
        return kUpdRollbackFailed;
    }
    return kUpdOk;
}

int CJournalWriter::Save(LogFile& journal)
{
    // Must come before Bytes, which compares the date as part of the header key and formats the
    // header again when it differs.
    journal.StampDate();
    return QvWriteFileNoFollow(m_strPath, Bytes(journal)) ? kUpdOk : kUpdSaveStrategy;
}

QByteArray CJournalWriter::Bytes(const LogFile& journal)
{
    // The header is written as the record writes it, without records; the records go between its last
    // element before "End" and "End" (escaped texts hold no '<', so the one "<End>" is the element's).
    const QString strHeaderKey = QStringList{journal.UpdProduct.Name,
                                             journal.UpdProduct.Version,
                                             journal.UpdProduct.ReleaseDate,
                                             journal.UpdProduct.Declare,
                                             journal.UpdProduct.PrevVersion,
                                             journal.UpdProduct.PrevReleaseDate,
                                             journal.UpdProduct.UserVersion,
                                             journal.Date,
                                             journal.CurVersion,
                                             journal.UserVersion,
                                             journal.End}
                                     .join(QChar(0));
    // The fields are joined with a null character, so "ab", "c" and "a", "bc" give different keys.
    // A header field that is written but missing from the key would keep its old text in the file
    // until another field changes.
    if (m_headerBefore.isEmpty() || strHeaderKey != m_strHeaderKey)
    {
        LogFile header = journal;
        header.LogRecords.clear();
        const QByteArray bytes = XmlFileBytes(header);
        // The cut falls just before the tag, so m_headerAfter begins with "<End>" and the records
        // fit between the two halves.
        const qsizetype nEnd = bytes.lastIndexOf("<End>");
        m_headerBefore = bytes.left(nEnd);
        m_headerAfter = bytes.mid(nEnd);
        m_strHeaderKey = strHeaderKey;
    }
    // An empty journal is written without a "LogRecords" element at all.
    if (journal.LogRecords.isEmpty())
        return m_headerBefore + m_headerAfter;
    // The cache goes by position. Shrinking drops the texts of removed records, and growing adds
    // empty entries that are formatted below. When a record in the middle goes, the later ones no
    // longer match their places and are formatted again.
    m_cache.resize(static_cast<size_t>(journal.LogRecords.size()));
    // The two "LogRecords" tags take 12 + 13 = 25 bytes, so 27 covers them. The sum only sizes the
    // reserve below; a wrong value would cost a reallocation, not change the output.
    qsizetype nSize = m_headerBefore.size() + m_headerAfter.size() + 27;
    for (qsizetype i = 0; i < journal.LogRecords.size(); ++i)
    {
        const LogRecord& record = journal.LogRecords[i];
        auto& [cached, fragment] = m_cache[static_cast<size_t>(i)];
        // An empty text means the entry was not formatted yet. The test is needed because a fresh
        // cache entry could equal a record whose fields are still at their defaults.
        if (fragment.isEmpty() || !SameRecord(cached, record))
        {
            XmlWriter w;
            record.WriteXml(w);
            fragment.clear();
            if (const XmlWriter::Node* pRoot = w.RootElement())
                XmlWriter::WriteElement(*pRoot, fragment);
            // The copy is kept as the state the text was made from; the next call compares the
            // record with it.
            cached = record;
        }
        nSize += fragment.size();
    }
    QByteArray bytes;
    bytes.reserve(nSize);
    bytes += m_headerBefore;
    bytes += "<LogRecords>";
    // After the resize the cache has exactly one entry per record, in journal order, so it can be
    // written out without looking at the journal again.
    for (const auto& entry : m_cache)
        bytes += entry.second;
    bytes += "</LogRecords>";
    bytes += m_headerAfter;
    return bytes;
}
