#include <QCoreApplication>

#include <gtest/gtest.h>

// The program runs are watched through QProcess, which wants an application object.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
