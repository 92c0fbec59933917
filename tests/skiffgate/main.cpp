#include "tests/support/GuiApplication.h"

#include <QApplication>

#include <gtest/gtest.h>

// The engine waits in a local event loop and the progress dialog needs widgets: one application for all.
int main(int argc, char** argv)
{
    QvSetOffscreenDefault();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
