#include "tests/support/GuiApplication.h"

#include <gtest/gtest.h>

#include <QApplication>

// main() of the pane tests: widgets need a QApplication, on the offscreen platform.
int main(int argc, char** argv)
{
    QvSetOffscreenDefault();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
