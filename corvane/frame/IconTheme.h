#pragma once

#include <QIcon>
#include <QStandardPaths>
#include <QStringList>

// Icons come from the freedesktop theme; outside a desktop session (and on the offscreen platform) no theme
// and no theme folder is named, so the data folders' icon folders are added and Adwaita is taken.
inline void QvUseIconTheme()
{
    QStringList searchPaths = QIcon::themeSearchPaths();
    bool bAdded = false;
    for (const QString& strFolder : QStandardPaths::locateAll(
             QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
    {
        if (!searchPaths.contains(strFolder))
        {
            searchPaths << strFolder;
            bAdded = true;
        }
    }
    // Setting the paths makes Qt read the theme's index anew, so only a change is set.
    if (bAdded)
        QIcon::setThemeSearchPaths(searchPaths);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}
