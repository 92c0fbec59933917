#include <QApplication>

#include <gtest/gtest.h>

// The engine waits in a local event loop and the progress dialog needs widgets: one application for all.
int main(int argc, char** argv)
{
    // Test discovery runs this program without the test environment: never ask for a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
