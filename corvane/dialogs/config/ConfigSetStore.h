#pragma once

#include <QString>
#include <QStringList>

// The configuration sets on disk: one folder per set below the settings folder, and ".cfg" packages
// (zip archives of one set folder). Plain file-system code, usable without widgets.

// "配置2" gives "配置3", "A09" gives "A10"; a name without trailing digits gets "1" appended.
QString IncrementNameSuffix(const QString& strName);
// Copies the folder with everything below it to a path that must not exist yet; links are left out.
bool CopyFolder(const QString& strFrom, const QString& strTo);
// Removes the folder tree; true when the folder itself is gone. Links are removed, never followed.
bool DeleteFolderTree(const QString& strPath);

namespace ConfigSets
{
// Packages come from other machines: a set holds a few dozen small files.
constexpr quint64 kMaxPackageEntries = 2000;
constexpr quint64 kMaxPackageBytes = quint64(64) << 20;

// The settings folder, created when missing; false when the host has none.
bool SettingsFolder(QString& strFolder);
// The set folders below the settings folder, in directory order, without hidden working folders.
QStringList ListSets(const QString& strSettingsFolder);
// A name a new set may have: one folder, not hidden, not empty.
bool IsValidSetName(const QString& strName);
// "配置N" one above the highest "配置<number>" among the entries (letter case ignored), at least 配置2.
QString DefaultNewSetName(const QStringList& entries, const QString& strFormat);
// The package name for a set exported into the folder: raised until no "<name>.cfg" (any case) and no
// other entry "<name>" is there.
QString FreePackageName(const QString& strDestFolder, const QString& strSetName);

enum class ExportResult
{
    Ok,
    NoSet,
    CopyFailed,
    ZipFailed,
};
// Writes <dest>/<package name>.cfg from a copy of the set folder; the working copy is removed on every
// outcome, and so is a partial package.
ExportResult ExportSet(const QString& strSettingsFolder, const QString& strSetName,
                       const QString& strDestFolder, QString& strPackageName);

// A package unpacked into a hidden working folder of the settings folder, checked, and then merged into
// the set folder it names. The working folder goes with the object.
class CPackageImport
{
public:
    explicit CPackageImport(const QString& strSettingsFolder);
    ~CPackageImport();
    CPackageImport(const CPackageImport&) = delete;
    CPackageImport& operator=(const CPackageImport&) = delete;

    // False when the package cannot be read, breaks the safety limits or does not hold exactly one
    // top-level folder with a valid set name.
    bool Unpack(const QString& strPackagePath);
    QString SetName() const { return m_strSetName; }
    bool SetExists() const;
    // Moves the unpacked files into the set folder: files of the same name are replaced, others stay.
    bool Commit();

private:
    QString m_strSettingsFolder;
    QString m_strWorkFolder;
    QString m_strSetName;
};
} // namespace ConfigSets
