#include "tests/support/GuiApplication.h"

#include <QApplication>

#include <gtest/gtest.h>

// The program runs are watched through QProcess and the message box is a widget: one application for all.
int main(int argc, char** argv)
{
    QvSetOffscreenDefault();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
