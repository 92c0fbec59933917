// The main program: the Qt application, then the program's own start-up and shut-down around its event loop.
#include "corvane/app/ApplicationSetUp.h"
#include "corvane/frame/PressyardApp.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QTranslator qtTexts;
    QvSetUpApplication(qtTexts);

    CPressyardApp app;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (!app.InitInstance(arguments))
        return app.ExitInstance() == 0 ? 1 : 1;
    const int nResult = QApplication::exec();
    app.ExitInstance();
    return nResult;
}
