// The main program: the Qt application, then the program's own start-up and shut-down around its event loop;
// or, when the arguments ask for it, a run without a window on the offscreen platform.
#include "corvane/app/ApplicationSetUp.h"
#include "corvane/app/CommandLine.h"
#include "corvane/frame/PressyardApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTranslator>

#include <clocale>
#include <cstdio>

namespace
{
// A run without a window speaks in events, one line each, in the program's language; the libraries' own
// remarks (a runtime folder cron does not set, fonts, the offscreen platform) are not events. Only a fatal
// one still ends the run, where it would anyway.
void KeepLibraryRemarksQuiet(QtMsgType eType, const QMessageLogContext&, const QString& strMessage)
{
    if (eType == QtFatalMsg)
    {
        const QByteArray text = strMessage.toLocal8Bit();
        fprintf(stderr, "%s\n", text.constData());
    }
}
// Qt's application object sets the user's locale for the C library too. Files (PDF, settings, task files)
// write their numbers with a point, and the C library's readers and writers of numbers follow the locale:
// under a decimal-comma one "595.28" reads as 595. Texts shown to the user go through Qt's own locale.
void KeepNumbersInTheCLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}
} // namespace

int main(int argc, char* argv[])
{
    QStringList commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine.append(QString::fromLocal8Bit(argv[i]));
    if (IsCommandLineRun(commandLine))
    {
        // Sheets are still painted (overlays, captions), but never on a display: none need exist.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(KeepLibraryRemarksQuiet);
        QGuiApplication application(argc, argv);
        QGuiApplication::setApplicationName(QString::fromUtf16(CorvaneNames::kProductName));
        QGuiApplication::setOrganizationName(QString::fromUtf16(CorvaneNames::kMakerWord));
        QGuiApplication::setApplicationVersion(QString::fromUtf16(CorvaneNames::kVersion));
        KeepNumbersInTheCLocale();
        QString strProgramFolder;
        CSharedGlobals::GetAppPath(strProgramFolder);
        return RunCommandLine(commandLine, strProgramFolder);
    }

    QApplication application(argc, argv);
    KeepNumbersInTheCLocale();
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
