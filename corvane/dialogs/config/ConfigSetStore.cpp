/*
 * Handles configuration sets as folders and carries them in and out of zip packages. ExportSet
 * copies the set beside the future package under a name free in that folder, zips the copy and
 * removes it. An import runs through one CPackageImport: Unpack scans and unpacks into a working
 * folder, SetExists can then tell whether a merge would meet an existing set, Commit moves the
 * files over, and the destructor clears the working folder. Unpack stores the set name only after
 * its last check, and the later steps rely on that.
 */
#include "corvane/dialogs/config/ConfigSetStore.h"

#include "corvane/shell/ZipFolderHelper.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/SettingConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <minizip/unzip.h>

#include <memory>

QString IncrementNameSuffix(const QString& strName)
{
    // Only the digits 0 to 9 count; QChar::isDigit would also accept those of other scripts, which
    // the carry below cannot handle.
    int nStart = strName.size();
    while (nStart > 0 && strName.at(nStart - 1) >= u'0' && strName.at(nStart - 1) <= u'9')
        --nStart;
    if (nStart == strName.size())
        return strName + QLatin1Char('1');
    // A run too long for a number stays a run of digits: "A999…9" becomes "A1000…0" by carrying.
    QString strDigits = strName.mid(nStart);
    int i = strDigits.size() - 1;
    // Adds one from the right: "A19" turns 9 into 0 and 1 into 2, giving "A20"; in "A99" both
    // digits become 0, i ends at -1 and the prepended 1 gives "A100".
    for (; i >= 0; --i)
    {
        if (strDigits.at(i) != u'9')
        {
            strDigits[i] = QChar(strDigits.at(i).unicode() + 1);
            break;
        }
        strDigits[i] = u'0';
    }
    if (i < 0)
        strDigits.prepend(u'1');
    // Leading zeros go, as reading the run as a number and writing it back drops them.
    while (strDigits.size() > 1 && strDigits.at(0) == u'0')
        strDigits.remove(0, 1);
    return strName.left(nStart) + strDigits;
}

bool CopyFolder(const QString& strFrom, const QString& strTo)
{
    const QFileInfo from(strFrom);
    // exists follows links and is false for a dangling one, hence the separate link test on the
    // target.
    if (!from.isDir() || from.isSymLink() || QFileInfo::exists(strTo) || QFileInfo(strTo).isSymLink())
        return false;
    if (!QDir().mkpath(strTo))
        return false;
    const QFileInfoList entries =
        QDir(strFrom).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
    {
        const QString strTarget = QDir(strTo).filePath(entry.fileName());
        if (entry.isSymLink())
            continue;
        if (entry.isDir())
        {
            if (!CopyFolder(entry.filePath(), strTarget))
                return false;
        }
        else if (!QFile::copy(entry.filePath(), strTarget))
        {
            return false;
        }
    }
    return true;
}

bool DeleteFolderTree(const QString& strPath)
{
    const QFileInfo info(strPath);
    // Tested before isDir, which follows links: the contents of the linked folder would be deleted
    // otherwise.
    if (info.isSymLink())
        return QFile::remove(strPath);
    if (!info.isDir())
        return false;
    const QFileInfoList entries =
        QDir(strPath).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
    {
        // Failures here need no handling of their own, as rmdir refuses a folder that is not empty
        // and so reports them.
        if (entry.isDir() && !entry.isSymLink())
            DeleteFolderTree(entry.filePath());
        else
            QFile::remove(entry.filePath());
    }
    return QDir().rmdir(strPath);
}

namespace ConfigSets
{
namespace
{
// The leading dot hides the folder from ListSets on Unix-like systems, and IsValidSetName refuses
// such names, so no imported set can take one.
const QString kWorkPrefix = QStringLiteral(".cfgimport-");

// Moves every file below strFrom to the same place below strTo, replacing files, keeping other files.
bool MergeInto(const QString& strFrom, const QString& strTo)
{
    // Merging through a link would write outside the set folder.
    if (QFileInfo(strTo).isSymLink() || (QFileInfo::exists(strTo) && !QFileInfo(strTo).isDir()))
        return false;
    if (!QDir().mkpath(strTo))
        return false;
    const QFileInfoList entries =
        QDir(strFrom).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
    {
        const QString strTarget = QDir(strTo).filePath(entry.fileName());
        if (entry.isSymLink())
            continue;
        if (entry.isDir())
        {
            if (!MergeInto(entry.filePath(), strTarget))
                return false;
            continue;
        }
        const QFileInfo target(strTarget);
        if (target.isDir() && !target.isSymLink())
            return false;
        // QFile::rename does not overwrite, so the old file has to go first.
        if ((target.exists() || target.isSymLink()) && !QFile::remove(strTarget))
            return false;
        if (!QFile::rename(entry.filePath(), strTarget))
            return false;
    }
    return true;
}
// True when the archive opens, stays within the entry limit and holds no symbolic link entry (which
// would otherwise be unpacked as a plain file holding the link's target path).
bool ScanPackage(const QString& strPackagePath)
{
    unzFile hZip = unzOpen64(QFile::encodeName(strPackagePath).constData());
    if (hZip == nullptr)
        return false;
    bool bSound = true;
    quint64 nEntries = 0;
    int nResult = unzGoToFirstFile(hZip);
    for (; bSound && nResult == UNZ_OK; nResult = unzGoToNextFile(hZip))
    {
        unz_file_info64 info{};
        // The count is tested first, so entry 2001 ends the scan; the null buffers skip name,
        // extra field and comment.
        if (++nEntries > kMaxPackageEntries ||
            unzGetCurrentFileInfo64(hZip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        {
            bSound = false;
            break;
        }
        constexpr uLong kHostUnix = 3;
        // In the zip format the high byte of version names the host system and, for Unix, the
        // upper half of external_fa holds the file mode. A link with mode 0120777 masks to
        // 0120000, a plain file with 0100644 to 0100000.
        const uLong nMode = (info.external_fa >> 16) & 0170000u;
        if ((info.version >> 8) == kHostUnix && nMode == 0120000u)
            bSound = false;
    }
    // Any other end, such as a damaged directory record, also rejects the package.
    if (nResult != UNZ_END_OF_LIST_OF_FILE)
        bSound = false;
    unzClose(hZip);
    return bSound;
}
} // namespace

bool SettingsFolder(QString& strFolder)
{
    strFolder.clear();
    return CSharedGlobals::GetPersonalWorkFoldPath(eSettingsFolder, strFolder, 1) && !strFolder.isEmpty();
}

QStringList ListSets(const QString& strSettingsFolder)
{
    // Hidden folders are import working folders; " LastSettings" starts with a blank, not a dot.
    return QDir(strSettingsFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
}

bool IsValidSetName(const QString& strName)
{
    return !strName.isEmpty() && CSettingConfig::IsSafeSetName(strName) && !strName.startsWith(u'.');
}

QString DefaultNewSetName(const QStringList& entries, const QString& strFormat)
{
    const QString strPrefix = QStringLiteral("配置");
    long long nHighest = 1;
    // Entries "配置3", "配置12a" and "其他" give 12 as the highest and so the number 13; starting at 1
    // makes the lowest proposal 2.
    for (const QString& strEntry : entries)
    {
        if (!strEntry.startsWith(strPrefix, Qt::CaseInsensitive))
            continue;
        // Read as the run-time library reads a decimal: leading digits count, the rest is ignored.
        const long long nValue = QvNumber::LeadingInt(strEntry.mid(strPrefix.size()));
        nHighest = std::max(nHighest, nValue);
    }
    QString strName = strFormat;
    return strName.replace(QStringLiteral("%d"), QString::number(nHighest + 1));
}

QString FreePackageName(const QString& strDestFolder, const QString& strSetName)
{
    const QStringList entries =
        QDir(strDestFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QString strName = strSetName;
    for (;;)
    {
        bool bClash = false;
        for (const QString& strEntry : entries)
        {
            // Working folder and package share the name, so both kinds of entry block it: with
            // "配置2.cfg" and a folder "配置3" present, "配置2" is raised to "配置4".
            QString strCompared = strEntry;
            if (strCompared.endsWith(QStringLiteral(".cfg"), Qt::CaseInsensitive))
                strCompared.chop(4);
            if (strCompared.compare(strName, Qt::CaseInsensitive) == 0)
            {
                bClash = true;
                break;
            }
        }
        if (!bClash)
            return strName;
        strName = IncrementNameSuffix(strName);
    }
}

ExportResult ExportSet(const QString& strSettingsFolder, const QString& strSetName,
                       const QString& strDestFolder, QString& strPackageName)
{
    const QString strSetFolder = QDir(strSettingsFolder).filePath(strSetName);
    if (!CSettingConfig::IsSafeSetName(strSetName) || !QFileInfo(strSetFolder).isDir())
        return ExportResult::NoSet;
    strPackageName = FreePackageName(strDestFolder, strSetName);
    const QString strWork = QDir(strDestFolder).filePath(strPackageName);
    const QString strPackage = strWork + QStringLiteral(".cfg");
    if (!CopyFolder(strSetFolder, strWork))
    {
        // The partial copy can be deleted whole, because the name was free before the copy began.
        DeleteFolderTree(strWork);
        return ExportResult::CopyFailed;
    }
    CZipFolderHelper zip;
    const bool bZipped = zip.ZipFolder(strWork, strPackage);
    DeleteFolderTree(strWork);
    if (!bZipped)
    {
        QFile::remove(strPackage);
        return ExportResult::ZipFailed;
    }
    return ExportResult::Ok;
}

CPackageImport::CPackageImport(const QString& strSettingsFolder) : m_strSettingsFolder(strSettingsFolder) {}

CPackageImport::~CPackageImport()
{
    if (!m_strWorkFolder.isEmpty())
        DeleteFolderTree(m_strWorkFolder);
}

bool CPackageImport::Unpack(const QString& strPackagePath)
{
    // Scanned before the working folder is made, so a package refused here leaves nothing on disk.
    if (!QFileInfo(strPackagePath).isFile() || !ScanPackage(strPackagePath))
        return false;
    // The working folder sits in the settings folder so that the merge moves files instead of copying.
    QTemporaryDir work(QDir(m_strSettingsFolder).filePath(kWorkPrefix + QStringLiteral("XXXXXX")));
    if (!work.isValid())
        return false;
    // work is a local object and would delete the folder on return, while Commit still needs it;
    // the destructor of CPackageImport takes over.
    work.setAutoRemove(false);
    // One object serves one package, as only the folder recorded here is removed later.
    m_strWorkFolder = work.path();

    CZipFolderHelper zip;
    zip.SetLimits(kMaxPackageEntries, kMaxPackageBytes);
    if (!zip.UnzipToFolder(strPackagePath, m_strWorkFolder))
        return false;
    const QFileInfoList top =
        QDir(m_strWorkFolder)
            .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (top.size() != 1 || !top.first().isDir() || top.first().isSymLink() ||
        !IsValidSetName(top.first().fileName()))
        return false;
    m_strSetName = top.first().fileName();
    return true;
}

bool CPackageImport::SetExists() const
{
    // With an empty name the path would be the settings folder itself.
    return !m_strSetName.isEmpty() && QFileInfo::exists(QDir(m_strSettingsFolder).filePath(m_strSetName));
}

bool CPackageImport::Commit()
{
    if (m_strSetName.isEmpty())
        return false;
    // Files leave the working folder as they are merged, so this runs once per unpacked package.
    return MergeInto(QDir(m_strWorkFolder).filePath(m_strSetName),
                     QDir(m_strSettingsFolder).filePath(m_strSetName));
}
} // namespace ConfigSets
