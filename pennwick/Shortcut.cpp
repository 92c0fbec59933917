/*
 * Makes the desktop entries that start the launcher, one on the user's desktop and one in the
 * applications menu. ShortcutMain picks the folders from the environment and passes them to
 * MakeShortcuts, which loads the launcher's configuration, turns its LName into a file name and
 * its GName into an icon, and saves one entry per usable folder through CShellLink. Failed saves
 * are gathered and told once through the prompt, and the return value carries the outcome to the
 * caller.
 */
#include "pennwick/Shortcut.h"

#include "platform/shelllink/ShellLink.h"
#include "skiffgate/config/LauncherConfig.h"
#include "skiffgate/config/XmlRecords.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{
QString Str(const char16_t* psz)
{
    return QString::fromUtf16(psz);
}

// An unset or relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask.
QString DataHome()
{
    const QString strEnv = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(strEnv))
        return strEnv;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QStringList IconRoots()
{
    QStringList roots{QDir::homePath() + QStringLiteral("/.icons"), DataHome() + QStringLiteral("/icons")};
    // An unset list falls back to the standard system folders; relative entries are skipped.
    QString strDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (strDirs.isEmpty())
        strDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& strDir : strDirs.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(strDir))
            roots += strDir + QStringLiteral("/icons");
    return roots;
}
} // namespace

ShortcutFolders DefaultShortcutFolders()
{
    ShortcutFolders folders;
    folders.m_strProgram = GetModuleDirectory();
    const QString strDesktop = qEnvironmentVariable("XDG_DESKTOP_DIR");
    folders.m_strDesktop = QDir::isAbsolutePath(strDesktop)
                               ? strDesktop
                               : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    folders.m_strApplications = DataHome() + QStringLiteral("/applications");
    return folders;
}

// Slashes and control characters go first, then blanks and leading dots in turn, so that a dot
// behind a blank is also caught: " /. .A/B" becomes "AB".
QString SanitiseShortcutName(const QString& strName)
{
    QString strOut;
    for (const QChar ch : strName)
        if (ch != u'/' && ch.category() != QChar::Other_Control)
            strOut += ch;
    strOut = strOut.trimmed();
    while (strOut.startsWith(u'.'))
        strOut = strOut.mid(1).trimmed();

    // The limit counts UTF-8 bytes, not characters; the suffix is plain ASCII, so its length
    // equals its bytes.
    const qsizetype nMaxBytes = CShellLink::kMaxFileNameBytes - CShellLink::kTempNameRoom -
                                static_cast<qsizetype>(Str(PennwickNames::kEntrySuffix).size());
    while (strOut.toUtf8().size() > nMaxBytes)
    {
        // chop removes one UTF-16 unit. When that was the second half of a surrogate pair, the
        // first half must go too, or the name would end in half a character.
        strOut.chop(1);
        if (!strOut.isEmpty() && strOut.back().isHighSurrogate())
            strOut.chop(1);
    }
    // The cut may have left a blank at the end.
    return strOut.trimmed();
}

bool IconThemeHas(const QString& strIconName)
{
    // Themes keep their icons two folders deep: size/context or context/size.
    for (const QString& strRoot : IconRoots())
    {
        // A root that does not exist lists no entries and is passed over.
        const QDir root(strRoot);
        for (const QString& strTheme : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        {
            const QDir theme(root.filePath(strTheme));
            for (const QString& strLevel1 : theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            {
                const QDir level1(theme.filePath(strLevel1));
                for (const QString& strLevel2 : level1.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                    for (const char* pszSuffix : {".png", ".svg", ".xpm"})
                        if (QFileInfo(level1.filePath(strLevel2) + u'/' + strIconName +
                                      QLatin1String(pszSuffix))
                                .isFile())
                            return true;
            }
        }
    }
    return false;
}

QString FindShortcutIcon(const QString& strFolder, const QString& strGName)
{
    // The name must be a plain file name, so that the search stays inside the folder.
    if (!strGName.isEmpty() && !strGName.contains(u'/') && strGName != QStringLiteral(".") &&
        strGName != QStringLiteral(".."))
    {
        const QDir folder(strFolder);
        const QStringList files = folder.entryList(QDir::Files);
        // Formats every desktop shows come before the launcher's own ".ICO".
        for (const char* pszSuffix : {".png", ".svg", ".xpm", ".ico"})
        {
            const QString strWanted = strGName + QLatin1String(pszSuffix);
            // The first test ignores case throughout, the second holds the name part to its exact
            // case: "Skiff" takes "Skiff.ICO" but not "skiff.ico".
            for (const QString& strFile : files)
                if (strFile.compare(strWanted, Qt::CaseInsensitive) == 0 && strFile.startsWith(strGName))
                    return folder.absoluteFilePath(strFile);
        }
    }
    const QString strFallback = Str(PennwickNames::kFallbackIconName);
    return IconThemeHas(strFallback) ? strFallback : QString();
}

int CreateDesktopShortcut(const QString& strTarget, const QString& strShortcutFile,
                          const QString& strWorkingFolder, const QString& strIcon)
{
    CShellLink link;
    link.SetPath(strTarget);
    if (!strWorkingFolder.isEmpty())
        link.SetWorkingDirectory(strWorkingFolder);
    if (!strIcon.isEmpty())
        link.SetIconLocation(strIcon, 0);
    link.SetArguments({});
    link.SetDescription(Str(PennwickNames::kComment));
    link.SetCategories(Str(PennwickNames::kCategories).split(u';'));
    return link.Save(strShortcutFile);
}

int MakeShortcuts(const ShortcutFolders& folders, const ShortcutPrompt& prompt)
{
    LauncherCfg cfg;
    const bool bLoaded = LoadLauncherCfg(cfg, folders.m_strProgram, nullptr) == 0;
    // A configuration without a usable display name is as unusable here as one that does not parse.
    const QString strName = SanitiseShortcutName(cfg.LName);
    if (!bLoaded || strName.isEmpty())
    {
        if (prompt)
            prompt(Str(PennwickNames::kLoadFailedText), Str(PennwickNames::kLoadFailedCaption));
        return 1;
    }

    // An entry is started from elsewhere, so its paths must be absolute.
    const QString strFolder = QDir::cleanPath(QFileInfo(folders.m_strProgram).absoluteFilePath());
    const QString strTarget = strFolder + u'/' + Str(PennwickNames::kLauncherExeName);
    const QString strIcon = FindShortcutIcon(strFolder, cfg.GName);
    const QString strFile = strName + Str(PennwickNames::kEntrySuffix);

    // The desktop folder is never made; the menu folder is.
    QStringList files;
    if (!folders.m_strDesktop.isEmpty() && QFileInfo(folders.m_strDesktop).isDir())
        files += folders.m_strDesktop + u'/' + strFile;
    if (!folders.m_strApplications.isEmpty())
        files += folders.m_strApplications + u'/' + strFile;
    QStringList failed;
    // One failed entry does not stop the next. mkpath has work to do only for the menu folder,
    // since the desktop was checked above.
    for (const QString& strPath : files)
        if (!QDir().mkpath(QFileInfo(strPath).absolutePath()) ||
            CreateDesktopShortcut(strTarget, strPath, strFolder, strIcon) != CShellLink::kOk)
            failed += strPath;
    // With no folder to write to, the desktop entry is named as failed, so the message shows a
    // path and the result is 2.
    if (files.isEmpty())
        failed += folders.m_strDesktop + u'/' + strFile;
    if (failed.isEmpty())
        return 0;
    if (prompt)
        prompt(Str(PennwickNames::kSaveFailedText) + u'\n' + failed.join(u'\n'),
               Str(PennwickNames::kLoadFailedCaption));
    return 2;
}

int ShortcutMain(int argc, char** argv, const ShortcutPrompt& prompt)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return MakeShortcuts(DefaultShortcutFolders(), prompt);
}
