/*
 * Resolves the folders the launcher works with and completes the configuration read from its XML
 * file. Two roots, the local data folder and the install folder, feed the variable values, and
 * both can be overridden through shared globals. A fixed table ties each variable name to the
 * function that computes its value, and expanding and stripping both walk that table. Loading runs
 * the text fields through expansion, so roots that are to be overridden must be set before it.
 */
#include "skiffgate/config/LauncherConfig.h"

#include "skiffgate/config/Report.h"
#include "skiffgate/config/ResultCodes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{
QString g_strLocalAppData;
QString g_strInstallDir;
bool g_bLocalAppDataSet = false;

// Adds the separator without looking at either part, so the first should come without a trailing
// slash: "/a/" and "b" give "/a//b".
QString Join(const QString& a, const QString& b)
{
    return a + u'/' + b;
}

QString Slashes(QString strText)
{
    strText.replace(u'\\', u'/');
    return strText;
}

struct Variable
{
    const char16_t* m_pszName;
    QString (*m_pfnValue)(const QString&);
};

// The order decides which variable wins when a text holds several. The lambdas fit functions that
// need no companion to the common signature.
const Variable kVariables[] = {
    {u"$(DownloadCach)", &DefaultDownloadCache},
    {u"$(BackupCach)", &DefaultBackupCache},
    {u"$(PersonalWorkFold)", &PersonalWorkFolder},
    {u"$(InstallDir)", [](const QString&) { return GetInstallDir(); }},
    {u"$(AutoUpdSubDir)", [](const QString&) { return AutoUpdateSubDir(); }},
};
} // namespace

void SetPathVariableRoots(const QString& strLocalAppData, const QString& strInstallDir)
{
    g_strLocalAppData = strLocalAppData;
    g_bLocalAppDataSet = !strLocalAppData.isEmpty();
    g_strInstallDir = strInstallDir;
}

QString GetLocalAppDataFolder()
{
    if (g_bLocalAppDataSet)
        return g_strLocalAppData;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString GetInstallDir()
{
    if (!g_strInstallDir.isEmpty())
        return g_strInstallDir;
    const QString strExe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const qsizetype n = strExe.lastIndexOf(u'/');
    // "/opt/app/run" has its last slash at 8, which leaves "/opt/app". An unresolved link (-1) or
    // a program directly under the root (0) gives an empty text.
    return n <= 0 ? QString() : strExe.left(n);
}

QString GetModuleDirectory()
{
    return GetInstallDir();
}

QString DefaultDownloadCache(const QString& strCompanion)
{
    return Join(
        Join(Join(GetLocalAppDataFolder(), strCompanion), QString::fromUtf16(SkiffgateNames::kMakerFolder)),
        QStringLiteral("DownloadCach"));
}

QString DefaultBackupCache(const QString& strCompanion)
{
    return Join(
        Join(Join(GetLocalAppDataFolder(), strCompanion), QString::fromUtf16(SkiffgateNames::kMakerFolder)),
        QStringLiteral("RollBackPath"));
}

QString PersonalWorkFolder(const QString& strCompanion)
{
    return Join(GetLocalAppDataFolder(), strCompanion);
}

QString AutoUpdateSubDir()
{
    return QString::fromUtf16(SkiffgateNames::kAutoUpdateSubDir);
}

int ReplaceAll(QString& strText, const QString& strWhat, const QString& strWith)
{
    // An empty search text matches at every position, so the loop below would not end.
    if (strWhat.isEmpty())
        return 0;
    int nCount = 0;
    qsizetype nFrom = 0;
    for (;;)
    {
        const qsizetype n = strText.indexOf(strWhat, nFrom);
        if (n < 0)
            break;
        strText.replace(n, strWhat.size(), strWith);
        // Continues behind the inserted text, so a value that contains the searched name is not
        // replaced again without end.
        nFrom = n + strWith.size();
        ++nCount;
    }
    return nCount;
}

bool FindPathVariable(const QString& strCompanion, const QString& strText, QString& strVariable,
                      QString& strValue)
{
    // Table order counts, not position: "$(InstallDir)/$(BackupCach)" yields "$(BackupCach)".
    // Without a match both outputs keep their old contents.
    for (const Variable& variable : kVariables)
    {
        const QString strName = QString::fromUtf16(variable.m_pszName);
        if (strText.contains(strName))
        {
            strVariable = strName;
            strValue = variable.m_pfnValue(strCompanion);
            return true;
        }
    }
    return false;
}

QString ExpandPathVariables(const QString& strCompanion, const QString& strText)
{
    QString strVariable;
    QString strValue;
    QString strOut = strText;
    if (FindPathVariable(strCompanion, strText, strVariable, strValue))
        ReplaceAll(strOut, strVariable, strValue);
    return Slashes(strOut);
}

QString StripPathVariable(const QString& strText)
{
    QString strOut = strText;
    for (const Variable& variable : kVariables)
    {
        const QString strName = QString::fromUtf16(variable.m_pszName);
        if (strOut.contains(strName))
        {
            // Only the name goes, the separator after it stays: "$(InstallDir)/bin" becomes
            // "/bin".
            ReplaceAll(strOut, strName, QString());
            break;
        }
    }
    return Slashes(strOut);
}

int LoadLauncherCfg(LauncherCfg& cfg, const QString& strFolder, CDlgReport* pReport)
{
    const QString strDir = strFolder.isEmpty() ? GetInstallDir() : strFolder;
    const QString strPath = Join(strDir, QString::fromUtf16(SkiffgateNames::kConfigFileName));
    if (XmlReader::LoadFile(strPath, cfg) != 0)
    {
        if (pReport)
            pReport->AddDescribed(kUpdReadFile,
                                  LoadResString(132, QStringLiteral("LauncherCfg.xml 加载不成功")));
        return kUpdReadFile;
    }
    // The install target takes the same variables as the two folders: the shipped configuration names
    // "$(InstallDir)", and an install into a literal "$(InstallDir)" folder would be refused.
    cfg.LaunchTargetPath = ExpandPathVariables(cfg.Companion, cfg.LaunchTargetPath);
    // Tested after the expansion, so a variable whose value is empty also falls back to the
    // launcher's folder.
    if (cfg.LaunchTargetPath.isEmpty())
        cfg.LaunchTargetPath = GetInstallDir();
    // A relative target is kept as written; an absolute one loses "..", doubled and trailing
    // slashes.
    if (QDir::isAbsolutePath(cfg.LaunchTargetPath))
        cfg.LaunchTargetPath = QDir::cleanPath(cfg.LaunchTargetPath);
    cfg.DownloadCach = ExpandPathVariables(cfg.Companion, cfg.DownloadCach);
    cfg.RollBackPath = ExpandPathVariables(cfg.Companion, cfg.RollBackPath);
    if (pReport)
        pReport->AddDescribed(kUpdOk, LoadResString(104, QStringLiteral("正常加载 LauncherCfg.xml...")));
    return kUpdOk;
}
