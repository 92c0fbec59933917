#include "corvane/shell/DesktopOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace
{
QString& OpenerProgram()
{
    static QString strProgram;
    return strProgram;
}

// The opener that Qt's desktop services would start on this platform, or empty where they start none.
QString DesktopOpener()
{
    if (!OpenerProgram().isEmpty())
        return OpenerProgram();
    const QString strPlatform = QGuiApplication::platformName();
    if (strPlatform != QLatin1String("xcb") && !strPlatform.startsWith(QLatin1String("wayland")))
        return QString();
    const QString strOpener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Without it the desktop has no way to open anything: said as a failure to open.
    return strOpener.isEmpty() ? QStringLiteral("xdg-open") : strOpener;
}
} // namespace

void SetDesktopOpenerProgram(const QString& strProgram)
{
    OpenerProgram() = strProgram;
}

void OpenOnDesktop(const QString& strPath, QObject* pContext, std::function<void()> fnFailed)
{
    const QUrl url = QUrl::fromLocalFile(strPath);
    const QString strOpener = DesktopOpener();
    if (strOpener.isEmpty())
    {
        if (!QDesktopServices::openUrl(url) && fnFailed)
            fnFailed();
        return;
    }
    auto* pProcess = new QProcess(QCoreApplication::instance());
    pProcess->setProgram(strOpener);
    // A URL, so that no path reads as an option of the opener.
    pProcess->setArguments({url.toString(QUrl::FullyEncoded)});
    pProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    pProcess->setStandardInputFile(QProcess::nullDevice());
    auto pFailed = std::make_shared<std::function<void()>>(std::move(fnFailed));
    const auto fail = [pFailed]
    {
        if (*pFailed)
            (*pFailed)();
    };
    QObject* pReceiver = pContext ? pContext : pProcess;
    QObject::connect(pProcess, &QProcess::finished, pReceiver,
                     [pProcess, fail](int nExitCode, QProcess::ExitStatus eStatus)
                     {
                         pProcess->deleteLater();
                         if (eStatus != QProcess::NormalExit || nExitCode != 0)
                             fail();
                     });
    QObject::connect(pProcess, &QProcess::errorOccurred, pReceiver,
                     [pProcess, fail](QProcess::ProcessError eError)
                     {
                         if (eError != QProcess::FailedToStart)
                             return;
                         pProcess->deleteLater();
                         fail();
                     });
    // The program the opener started (a browser, a file manager) is the user's: the program's end does
    // not end it with the opener's process object.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, pProcess,
                     [pProcess]
                     {
                         pProcess->disconnect();
                         pProcess->setParent(nullptr);
                     });
    pProcess->start();
}
