#include "tests/support/GuiApplication.h"

#include <gtest/gtest.h>

// main() of test executables that need a GUI application for every test.
int main(int argc, char** argv)
{
    QvSetOffscreenDefault();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
