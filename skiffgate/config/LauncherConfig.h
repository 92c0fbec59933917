#pragma once

#include "QvVersion.h"
#include "skiffgate/config/XmlRecords.h"

#include <QString>

class CDlgReport;

// Words of the launcher's folders and files; one source for each.
namespace SkiffgateNames
{
inline constexpr char16_t kMakerFolder[] = QV_MAKER_NAME;
inline constexpr char16_t kConfigFileName[] = u"LauncherCfg.xml";
inline constexpr char16_t kStrategyFileName[] = u"UpdateStrategy.xml";
inline constexpr char16_t kJournalFileName[] = u"LogFile.xml";
inline constexpr char16_t kLogFileName[] = QV_LAUNCHER_NAME u".log";
inline constexpr char16_t kAutoUpdateSubDir[] = u"AutoUpdate";
} // namespace SkiffgateNames

// The folders behind the path variables: the user's local data folder and the launcher's own folder.
// Both default to the system's answer; tests and embedding programs may set them (an empty text puts the
// system's answer back).
void SetPathVariableRoots(const QString& strLocalAppData, const QString& strInstallDir);
QString GetLocalAppDataFolder();
// The launcher's own folder, without a trailing separator.
QString GetInstallDir();
QString GetModuleDirectory();

QString DefaultDownloadCache(const QString& strCompanion);
QString DefaultBackupCache(const QString& strCompanion);
QString PersonalWorkFolder(const QString& strCompanion);
QString AutoUpdateSubDir();

// Replaces every occurrence of the first path variable found ("$(DownloadCach)", "$(BackupCach)",
// "$(PersonalWorkFold)", "$(InstallDir)", "$(AutoUpdSubDir)", in that order) by its value; backslashes
// become "/". Other variables stay as they are.
QString ExpandPathVariables(const QString& strCompanion, const QString& strText);
// The same search; the variable found is removed.
QString StripPathVariable(const QString& strText);
// The variable found first in the text and its value, or false.
bool FindPathVariable(const QString& strCompanion, const QString& strText, QString& strVariable,
                      QString& strValue);

// Replaces every occurrence left to right; an empty "what" replaces nothing. Answers the count.
int ReplaceAll(QString& strText, const QString& strWhat, const QString& strWith);

// Reads "LauncherCfg.xml" of the folder (the launcher's folder when empty) and completes it: the program
// folder (its variables expanded, the launcher's folder when empty), the expanded cache and backup folders.
// 0, or 7 when the file cannot be loaded. Records go to the report when one is given.
int LoadLauncherCfg(LauncherCfg& cfg, const QString& strFolder, CDlgReport* pReport);
