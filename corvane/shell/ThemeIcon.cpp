/*
 * Looks up icons in the desktop theme and keeps names it lacks on disk, so a later start can skip
 * those searches. A request goes first to the icons held in memory, then to the set of misses, and
 * only then to Qt. The shared state is filled from the miss file at the first lookup, and each new
 * miss rewrites that file.
 */
#include "corvane/shell/ThemeIcon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

namespace
{
struct IconState
{
    bool bLoaded = false;
    QString strKey; // the theme the record belongs to
    QSet<QString> misses;
    QHash<QString, QIcon> icons;
};

IconState& State()
{
    static IconState state;
    return state;
}

// The theme as the record knows it: its name and the times of its index files on the search paths, so that
// a theme changed or installed anew starts a fresh record.
QString ThemeKey()
{
    // For a theme T with one index file, the key looks like
    // "T|/usr/share/icons/T/index.theme@1700000000000", the number being milliseconds since the
    // epoch.
    QString strKey = QIcon::themeName();
    for (const QString& strFolder : QIcon::themeSearchPaths())
    {
        const QFileInfo index(strFolder + QLatin1Char('/') + QIcon::themeName() +
                              QStringLiteral("/index.theme"));
        if (index.exists())
            strKey += QLatin1Char('|') + index.absoluteFilePath() + QLatin1Char('@') +
                      QString::number(index.lastModified().toMSecsSinceEpoch());
    }
    return strKey;
}

void LoadMisses(IconState& state)
{
    // Set before the file is tried, so a missing or outdated record is not read again at every
    // lookup.
    state.bLoaded = true;
    state.strKey = ThemeKey();
    QFile file(QvThemeIconMissesFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first line is the theme key; when it differs, the names below it are ignored and the
    // next save replaces them.
    if (lines.isEmpty() || lines.first() != state.strKey)
        return;
    for (qsizetype i = 1; i < lines.size(); ++i)
        state.misses.insert(lines.at(i));
}

void SaveMisses(const IconState& state)
{
    const QString strPath = QvThemeIconMissesFile();
    if (strPath.isEmpty() || !QDir().mkpath(QFileInfo(strPath).absolutePath()))
        return;
    // QSaveFile replaces the old record only at commit, so an interrupted write leaves the earlier
    // one whole.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QString strText = state.strKey + QLatin1Char('\n');
    for (const QString& strName : state.misses)
        strText += strName + QLatin1Char('\n');
    file.write(strText.toUtf8());
    file.commit();
}
} // namespace

QString QvThemeIconMissesFile()
{
    const QString strFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return strFolder.isEmpty() ? QString() : strFolder + QStringLiteral("/icon-theme-misses");
}

void QvForgetThemeIcons()
{
    // Only memory is cleared; the next lookup reads the miss file again.
    State() = IconState();
}

namespace
{
// The theme's icon of exactly this name, or a null icon; a miss is remembered.
QIcon Lookup(IconState& state, const QString& strName)
{
    if (!state.bLoaded)
        LoadMisses(state);
    if (state.misses.contains(strName))
        return {};
    QIcon icon = QIcon::fromTheme(strName);
    if (icon.isNull())
    {
        state.misses.insert(strName);
        SaveMisses(state);
        return {};
    }
    return icon;
}
} // namespace

QIcon QvThemeIcon(const QString& strName)
{
    IconState& state = State();
    if (const auto it = state.icons.constFind(strName); it != state.icons.constEnd())
        return *it;
    QIcon icon = Lookup(state, strName);
    if (icon.isNull())
        icon = Lookup(state, strName + QStringLiteral("-symbolic"));
    // A null icon is stored too, so a name without either form is answered from here next time.
    state.icons.insert(strName, icon);
    return icon;
}

QIcon QvThemeIconExact(const QString& strName)
{
    return Lookup(State(), strName);
}
