#include "pennwick/MessageBox.h"
#include "pennwick/Shortcut.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace
{
int g_nArgc = 0;
char** g_ppArgv = nullptr;

// The message always reaches the terminal; a message box follows when a display is there to show it.
void ShowMessage(const QString& strText, const QString& strCaption)
{
    std::fprintf(stderr, "%s: %s\n", strCaption.toLocal8Bit().constData(), strText.toLocal8Bit().constData());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    // A box on a platform nobody sees would wait for its OK forever.
    const QString strPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (strPlatform.startsWith(QStringLiteral("offscreen")) ||
        strPlatform.startsWith(QStringLiteral("minimal")))
        return;
    QApplication app(g_nArgc, g_ppArgv);
    MakeShortcutMessageBox(strText, strCaption)->exec();
}
} // namespace

int main(int argc, char** argv)
{
    g_nArgc = argc;
    g_ppArgv = argv;
    return ShortcutMain(argc, argv, ShowMessage);
}
