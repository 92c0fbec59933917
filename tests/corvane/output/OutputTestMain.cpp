#include "tests/support/GuiApplication.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The output tests draw text and open dialogs: a widget application, offscreen.
int main(int argc, char** argv)
{
    QvSetOffscreenDefault();
    // Files the tests move to the trash go to a trash of their own.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
