// The main program: the Qt application, then the program's own start-up and shut-down around its event loop;
// or, when the arguments ask for it, a run without a window on the offscreen platform.
#include "corvane/app/ApplicationSetUp.h"
#include "corvane/app/CommandLine.h"
#include "corvane/frame/PressyardApp.h"
#include "morrowfen/objectmodel/QvFileName.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTranslator>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <utility>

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
// The window's start on a display that cannot be reached: Qt's platform set-up says so on several lines of
// its own and ends the program with a trace. It is one line and status 2 instead, as a start without any
// display; what the set-up said otherwise is written as Qt would once the window's application stands.
QString s_strNoDisplay;
QStringList s_setUpRemarks;
void KeepWindowStartOneLine(QtMsgType eType, const QMessageLogContext& context, const QString& strMessage)
{
    if (eType == QtFatalMsg)
    {
        const QByteArray text = (s_strNoDisplay + QLatin1Char('\n')).toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        std::fflush(stderr);
        std::_Exit(2);
    }
    s_setUpRemarks.append(qFormatLogMessage(eType, context, strMessage));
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
    OpenClosedStandardStreams();
    QStringList commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine.append(QvFileName::FromNative(argv[i]));
    if (IsCommandLineRun(commandLine))
    {
        // Sheets are still painted (overlays, captions), but never on a display: none need exist.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(KeepLibraryRemarksQuiet);
        QGuiApplication application(argc, argv);
        QGuiApplication::setApplicationName(QString::fromUtf16(CorvaneNames::kProductName));
        QGuiApplication::setOrganizationName(QString::fromUtf16(CorvaneNames::kMakerWord));
        QGuiApplication::setApplicationVersion(QString::fromUtf16(CorvaneNames::kFullVersion));
        KeepNumbersInTheCLocale();
        QString strProgramFolder;
        CSharedGlobals::GetAppPath(strProgramFolder);
        return RunCommandLine(commandLine, strProgramFolder);
    }

    // Checked before Qt looks for a display, which it cannot do without ending the program.
    QString strProgramFolder;
    CSharedGlobals::GetAppPath(strProgramFolder);
    if (!WindowHasDisplay(argc, argv))
    {
        const QByteArray text = (NoDisplayLine(strProgramFolder) + QLatin1Char('\n')).toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        return 2;
    }
    s_strNoDisplay = NoDisplayLine(strProgramFolder);
    const QtMessageHandler previous = qInstallMessageHandler(KeepWindowStartOneLine);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    for (const QString& strRemark : std::as_const(s_setUpRemarks))
    {
        const QByteArray text = (strRemark + QLatin1Char('\n')).toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    }
    KeepNumbersInTheCLocale();
    QTranslator qtTexts;
    QvSetUpApplication(qtTexts);

    CPressyardApp app;
    // Qt has taken its own arguments out of argv; the rest name files, by their bytes as a run without a
    // window reads them (QApplication::arguments() would decode a name that is not UTF-8 into one that
    // names no file).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QvFileName::FromNative(argv[i]));
    if (!app.InitInstance(arguments))
        return app.ExitInstance() == 0 ? 1 : 1;
    const int nResult = QApplication::exec();
    app.ExitInstance();
    return nResult;
}
