#pragma once

#include <QGuiApplication>

// Fonts, painting and the PDF writer need a GUI application. Test discovery runs without the test
// environment and the minimal platform drops text, so the offscreen platform is the default here too.
inline void QvSetOffscreenDefault()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Starts the one GUI application of a test executable whose main() is GoogleTest's own; it lives until
// the process ends.
inline void QvEnsureGuiApplication()
{
    if (QGuiApplication::instance())
        return;
    QvSetOffscreenDefault();
    static int argc = 1;
    static char name[] = "qv_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}
