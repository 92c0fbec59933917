#include "corvane/frame/IconTheme.h"
#include "tests/support/GuiApplication.h"

#include <QApplication>

#include <gtest/gtest.h>

// main() of test executables whose tests show widgets: a QApplication, on the offscreen platform.
int main(int argc, char** argv)
{
    QvSetOffscreenDefault();
    QApplication app(argc, argv);
    // As the program does at start: windows shown without the main frame are grabbed with their icons.
    QvUseIconTheme();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
