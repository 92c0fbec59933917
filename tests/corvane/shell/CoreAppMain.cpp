#include <gtest/gtest.h>

#include <QCoreApplication>

// The scheduler's threads reach the main window through the event loop of a core application.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
