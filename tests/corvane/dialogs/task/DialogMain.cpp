#include "tests/support/GuiApplication.h"

#include <QApplication>
#include <QIcon>

#include <gtest/gtest.h>

// The dialogs are widgets: one widget application, offscreen, for every test.
int main(int argc, char** argv)
{
    QvSetOffscreenDefault();
    QApplication app(argc, argv);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
