#include <gtest/gtest.h>

#include <QGuiApplication>

// Fonts and the PDF writer need a GUI application (offscreen platform in tests).
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
