// The main program: the Qt application, then the program's own start-up and shut-down around its event loop.
#include "corvane/frame/IconTheme.h"
#include "corvane/frame/PressyardApp.h"
#include "corvane/shell/HostCallbacks.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf16(CorvaneNames::kProductName));
    QApplication::setOrganizationName(QString::fromUtf16(CorvaneNames::kMakerWord));
    QApplication::setApplicationVersion(QString::fromUtf16(CorvaneNames::kVersion));
    // The program speaks Chinese whatever the desktop's language, so Qt's own texts (standard buttons, file
    // dialogs) do too.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    QvUseIconTheme();

    CPressyardApp app;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (!app.InitInstance(arguments))
        return app.ExitInstance() == 0 ? 1 : 1;
    const int nResult = QApplication::exec();
    app.ExitInstance();
    return nResult;
}
