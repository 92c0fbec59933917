#pragma once

#include <QIcon>
#include <QString>

// An icon of the desktop's icon theme, or the theme's symbolic icon of that name when the theme has no
// other (the Adwaita theme draws most actions only as symbolic icons). A name the theme lacks costs Qt a
// reading of every theme the theme inherits (hicolor's index lists thousands of folders), so the names
// found missing are remembered in the user's cache folder, per theme and its index files' times, and a
// later start asks for their symbolic icons at once (a symbolic name the theme lacks as well is
// remembered too). Icons are kept for the run. User-interface thread.
QIcon QvThemeIcon(const QString& strName);

// The theme's icon of exactly this name (no symbolic one in its place), or a null icon; misses are
// remembered as above.
QIcon QvThemeIconExact(const QString& strName);

// The record of missing names, for tests: its file, and forgetting what this run has looked up.
QString QvThemeIconMissesFile();
void QvForgetThemeIcons();
