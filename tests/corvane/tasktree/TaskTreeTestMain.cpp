#include "tests/support/GuiApplication.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>

#include <gtest/gtest.h>

// main() of the task tree's tests: a widget application on the offscreen platform with an icon theme.
int main(int argc, char** argv)
{
    QvSetOffscreenDefault();
    QApplication app(argc, argv);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    // The offscreen platform looks for themes in the resources alone.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& strData : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        paths.append(strData + QStringLiteral("/icons"));
    QIcon::setThemeSearchPaths(paths);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
