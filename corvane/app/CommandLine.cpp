#include "corvane/app/CommandLine.h"

#include "corvane/frame/PressyardApp.h"
#include "corvane/printing/OutputNames.h"
#include "corvane/printing/WatchedFolder.h"
#include "corvane/shell/ErrorWarningCode.h"
#include "corvane/shell/HostCallbacks.h"
#include "corvane/shell/KestrinProgressMeter.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/LogManager.h"
#include "corvane/shell/OutputLine.h"
#include "morrowfen/invoice/InvoiceIdentity.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/QvObject.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "platform/logdb/LogDb.h"
#include "quillstone/reader/PDFUserPreference.h"
#include "resources/TextIds.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
QString Text(int nId)
{
    return LoadResString(nId);
}

void Write(std::FILE* pStream, const QString& strText)
{
    const QByteArray bytes = strText.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), pStream);
    std::fflush(pStream);
}

// Standard error as the console: on a terminal, one line that the progress rewrites, with each event
// line written above it; otherwise the event lines alone.
class CErrorConsole : public CCommandLineConsole
{
public:
    CErrorConsole() : m_bTerminal(::isatty(STDERR_FILENO) != 0) {}
    ~CErrorConsole() override
    {
        if (m_bProgressShown)
            Write(stderr, QStringLiteral("\r\033[K"));
    }

    void Line(const QString& strText) override
    {
        // One line per event: texts that break their lines in the pane are joined here.
        static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
        QString strLine = QvFileName::ShownIn(strText).trimmed();
        strLine.replace(breaks, QStringLiteral(" "));
        Write(stderr,
              (m_bProgressShown ? QStringLiteral("\r\033[K") : QString()) + strLine + QLatin1Char('\n'));
        m_bProgressShown = false;
        if (m_bTerminal && !m_strProgress.isEmpty())
            ShowProgress();
    }
    void Progress(int nDone, int nTotal, const QString& strWhat) override
    {
        if (!m_bTerminal)
            return;
        m_strProgress = QStringLiteral("%1 %2/%3").arg(strWhat).arg(nDone).arg(nTotal);
        ShowProgress();
    }

private:
    void ShowProgress()
    {
        Write(stderr, QStringLiteral("\r\033[K") + m_strProgress);
        m_bProgressShown = true;
    }

    bool m_bTerminal;
    bool m_bProgressShown = false;
    QString m_strProgress;
};

CCommandLineConsole* s_pConsole = nullptr;

// The records the print log and the export run flush through the host's report go to the console.
void ShowReportOnConsole(const CReport* pReport)
{
    if (!s_pConsole)
        return;
    for (const OutputLine& line : FormatReport(pReport))
        s_pConsole->Line(line.m_strText);
}

void OnStopSignal(int /*nSignal*/)
{
    CCommandLineRun::RequestStop();
}

void InstallStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// The process keeps to the first n processors it may use, and with it every count of worker threads
// (taken from the processors the process may use) and the workers' processes, which inherit it.
void KeepToProcessors(int nJobs)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (nJobs <= 0 || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) <= nJobs)
        return;
    cpu_set_t kept;
    CPU_ZERO(&kept);
    int nKept = 0;
    for (int i = 0; i < CPU_SETSIZE && nKept < nJobs; ++i)
    {
        if (CPU_ISSET(i, &allowed))
        {
            CPU_SET(i, &kept);
            ++nKept;
        }
    }
    ::sched_setaffinity(0, sizeof kept, &kept);
}

bool IsModeOption(const QString& strArgument)
{
    static const QStringList kModes = {QStringLiteral("--check"), QStringLiteral("--print"),
                                       QStringLiteral("--watch"), QStringLiteral("--help"),
                                       QStringLiteral("--version")};
    return kModes.contains(strArgument);
}

// Standard output was closed when the program started: it stands on /dev/null, and takes no report.
bool s_bOutputClosedAtStart = false;

bool WriteReport(const QJsonObject& report, const QString& strPath, QString& strError)
{
    const QByteArray bytes = QJsonDocument(report).toJson(QJsonDocument::Indented);
    if (strPath == QLatin1String("-"))
    {
        const bool bWritten = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()),
                                          stdout) == static_cast<std::size_t>(bytes.size());
        if (std::fflush(stdout) != 0 || !bWritten)
        {
            strError = QStringLiteral("standard output");
            return false;
        }
        return true;
    }
    // Written beside its place and put there whole, so that a reader never sees half a report.
    // The flush before the commit: a write that fails in the file's buffer (a full disk) is lost by the
    // commit, which would put the report there cut short. The system's reason is taken at once, as the
    // file's own error text may not name it.
    QSaveFile file(strPath);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        !file.commit())
    {
        const int nErrno = errno;
        strError = nErrno != 0 ? qt_error_string(nErrno) : file.errorString();
        if (NamesFullDisk(strError))
            strError = Text(IDS_DISK_FULL);
        return false;
    }
    return true;
}
// Why the report cannot be written where it was asked for, before the run: empty when it can. A file is
// made beside its place and removed, as the report is written there and renamed into place at the end;
// the place itself is never touched (it may be a device). Standard output must be open for writing, and
// not the device that takes no bytes.
QString ReportPlaceProblem(const QString& strPath)
{
    if (strPath == QLatin1String("-"))
    {
        if (s_bOutputClosedAtStart)
            return QString::fromLocal8Bit(std::strerror(EBADF));
        const int nFlags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (nFlags < 0 || (nFlags & O_ACCMODE) == O_RDONLY)
            return QString::fromLocal8Bit(std::strerror(nFlags < 0 ? errno : EBADF));
        struct stat out = {}, full = {};
        if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISCHR(out.st_mode) && ::stat("/dev/full", &full) == 0 &&
            S_ISCHR(full.st_mode) && out.st_rdev == full.st_rdev)
            return QString::fromLocal8Bit(std::strerror(ENOSPC));
        return QString();
    }
    const QFileInfo info(strPath);
    if (info.exists() && !info.isFile())
        return Text(IDS_CLI_NOT_REGULAR_FILE);
    return FolderTakesFiles(info.absolutePath(), false);
}
// The line that says why the output a watched folder was given cannot be used; empty when it can.
QString WatchOutputProblem(const CCommandLineRequest& request)
{
    if (request.m_strToKind == QLatin1String("pdf") || request.m_strToKind == QLatin1String("plt"))
    {
        const QString strFolder = QFileInfo(request.m_strToTarget).absoluteFilePath();
        const QString strProblem = FolderTakesFiles(strFolder, true);
        return strProblem.isEmpty() ? QString() : Text(IDS_CLI_OUTPUT_FOLDER_BAD).arg(strFolder, strProblem);
    }
    return QString();
}
} // namespace

void OpenClosedStandardStreams()
{
    for (const int nStream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    {
        if (::fcntl(nStream, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number is the closed one's: the lower ones are open, or were opened just now.
        const int nOpened = ::open("/dev/null", nStream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (nOpened >= 0 && nOpened != nStream)
        {
            ::dup2(nOpened, nStream);
            ::close(nOpened);
        }
        if (nStream == STDOUT_FILENO)
            s_bOutputClosedAtStart = true;
    }
}

bool IsCommandLineRun(const QStringList& arguments)
{
    for (const QString& strArgument : arguments)
    {
        if (strArgument == QLatin1String("--"))
            break;
        if (strArgument.startsWith(QLatin1String("--")))
            return true;
    }
    return false;
}

bool WindowHasDisplay(int argc, char** argv)
{
    for (const char* pszName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    {
        if (!qEnvironmentVariableIsEmpty(pszName))
            return true;
    }
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::strcmp(argv[i], "-platform") == 0)
            return true;
    }
    return false;
}

QString NoDisplayLine(const QString& strProgramFolder)
{
    CLanguageResources language;
    if (language.Load(CLanguageResources::LibraryPath(strProgramFolder)))
        CSharedGlobals::SetResourceInstance(&language);
    else
        CSharedGlobals::SetResourceInstance(&BuiltInStringTable());
    const QString strLine = Text(IDS_CLI_NO_DISPLAY);
    CSharedGlobals::SetResourceInstance(nullptr);
    return strLine;
}

CCommandLineArguments ParseCommandLine(const QStringList& arguments)
{
    CCommandLineArguments parsed;
    CCommandLineRequest& request = parsed.m_request;
    const auto fail = [&parsed](const QString& strLine)
    {
        parsed.m_nAction = CCommandLineArguments::eError;
        parsed.m_strError = strLine;
        return parsed;
    };
    const auto badValue = [&fail](const QString& strOption, const QString& strValue)
    { return fail(Text(IDS_CLI_BAD_VALUE).arg(strOption, strValue)); };
    const auto notAvailable = [&fail](const QString& strWhat)
    { return fail(Text(IDS_CLI_NOT_AVAILABLE).arg(strWhat)); };

    QString strMode;
    QStringList inputs;
    // What is only checked once every argument is read: an option of a feature this build lacks.
    QString strUnavailable;
    bool bOptionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i)
    {
        QString strArgument = arguments[i];
        if (bOptionsEnded || !strArgument.startsWith(QLatin1String("--")))
        {
            inputs.append(strArgument);
            continue;
        }
        if (strArgument == QLatin1String("--"))
        {
            bOptionsEnded = true;
            continue;
        }
        if (IsModeOption(strArgument))
        {
            if (!strMode.isEmpty() && strMode != strArgument)
                return fail(Text(IDS_CLI_TWO_MODES));
            strMode = strArgument;
            continue;
        }
        QString strValue;
        bool bHasValue = false;
        if (const qsizetype nEquals = strArgument.indexOf(u'='); nEquals > 0)
        {
            strValue = strArgument.mid(nEquals + 1);
            strArgument.truncate(nEquals);
            bHasValue = true;
        }
        static const QStringList kFlags = {QStringLiteral("--cut-order"), QStringLiteral("--stack-order"),
                                           QStringLiteral("--summary")};
        static const QStringList kValued = {QStringLiteral("--to"),        QStringLiteral("--settings"),
                                            QStringLiteral("--colour"),    QStringLiteral("--report"),
                                            QStringLiteral("--log"),       QStringLiteral("--duplicates"),
                                            QStringLiteral("--jobs"),      QStringLiteral("--sort"),
                                            QStringLiteral("--cut-lines"), QStringLiteral("--duplex")};
        if (kFlags.contains(strArgument))
        {
            if (bHasValue)
                return badValue(strArgument, strValue);
            if (strArgument == QLatin1String("--cut-order"))
                request.m_bCutOrder = true;
            else if (strArgument == QLatin1String("--stack-order"))
                request.m_bStackOrder = true;
            else
                request.m_bSummary = true;
            continue;
        }
        if (!kValued.contains(strArgument))
            return fail(Text(IDS_CLI_UNKNOWN_OPTION).arg(strArgument));
        if (!bHasValue)
        {
            if (i + 1 >= arguments.size())
                return fail(Text(IDS_CLI_MISSING_VALUE).arg(strArgument));
            strValue = arguments[++i];
        }

        if (strArgument == QLatin1String("--to"))
        {
            const qsizetype nColon = strValue.indexOf(u':');
            const QString strKind = nColon > 0 ? strValue.left(nColon) : QString();
            const QString strTarget = nColon > 0 ? strValue.mid(nColon + 1) : QString();
            if ((strKind != QLatin1String("printer") && strKind != QLatin1String("pdf") &&
                 strKind != QLatin1String("plt")) ||
                strTarget.isEmpty())
                return badValue(strArgument, strValue);
            if (strKind == QLatin1String("printer"))
            {
                const QStringList queues = strTarget.split(u',');
                for (const QString& strQueue : queues)
                {
                    if (strQueue.trimmed().isEmpty() || queues.count(strQueue) > 1)
                        return badValue(strArgument, strValue);
                }
            }
            request.m_strToKind = strKind;
            request.m_strToTarget = strTarget;
        }
        else if (strArgument == QLatin1String("--settings"))
        {
            if (strValue.trimmed().isEmpty())
                return badValue(strArgument, strValue);
            request.m_strSettings = strValue;
        }
        else if (strArgument == QLatin1String("--colour"))
        {
            if (strValue == QLatin1String("bw"))
                request.m_nColour = QvColorMode::BlackWhite;
            else if (strValue == QLatin1String("grey"))
                request.m_nColour = QvColorMode::Grey;
            else if (strValue == QLatin1String("colour"))
                request.m_nColour = QvColorMode::Colour;
            else
                return badValue(strArgument, strValue);
        }
        else if (strArgument == QLatin1String("--report"))
        {
            if (strValue.isEmpty())
                return badValue(strArgument, strValue);
            parsed.m_strReport = strValue;
        }
        else if (strArgument == QLatin1String("--log"))
        {
            if (strValue.startsWith(QLatin1String("sqlite:")) && strValue.size() > 7)
                parsed.m_strLog = QFileInfo(strValue.mid(7)).absoluteFilePath();
            else if (QvIsServerLogLocation(strValue.toStdString()))
                parsed.m_strLog = strValue;
            else
                return badValue(strArgument, strValue.section(u':', 0, 0) + QLatin1Char(':'));
        }
        else if (strArgument == QLatin1String("--duplicates"))
        {
            if (strValue != QLatin1String("print") && strValue != QLatin1String("skip"))
                return badValue(strArgument, strValue);
            request.m_bSkipDuplicates = strValue == QLatin1String("skip");
        }
        else if (strArgument == QLatin1String("--jobs"))
        {
            bool bNumber = false;
            const int nJobs = strValue.toInt(&bNumber);
            if (!bNumber || nJobs < 1)
                return badValue(strArgument, strValue);
            parsed.m_nJobs = nJobs;
        }
        else if (strArgument == QLatin1String("--sort"))
        {
            if (strValue == QLatin1String("name"))
            {
                request.m_nSortMode = 1;
                request.m_nInvoiceSortKey = InvoiceIdentity::eSortNone;
            }
            else if (strValue == QLatin1String("number"))
                request.m_nInvoiceSortKey = InvoiceIdentity::eSortNumber;
            else if (strValue == QLatin1String("date"))
                request.m_nInvoiceSortKey = InvoiceIdentity::eSortDate;
            else if (strValue == QLatin1String("amount"))
                request.m_nInvoiceSortKey = InvoiceIdentity::eSortAmount;
            else
                return badValue(strArgument, strValue);
        }
        else if (strArgument == QLatin1String("--cut-lines"))
        {
            if (strValue != QLatin1String("off") && strValue != QLatin1String("lines") &&
                strValue != QLatin1String("marks"))
                return badValue(strArgument, strValue);
            request.m_strCutLines = strValue;
        }
        else if (strArgument == QLatin1String("--duplex"))
        {
            if (strValue != QLatin1String("off") && strValue != QLatin1String("long") &&
                strValue != QLatin1String("short"))
                return badValue(strArgument, strValue);
            request.m_strDuplex = strValue;
        }
    }

    if (strMode == QLatin1String("--help"))
    {
        parsed.m_nAction = CCommandLineArguments::eHelp;
        return parsed;
    }
    if (strMode == QLatin1String("--version"))
    {
        parsed.m_nAction = CCommandLineArguments::eVersion;
        return parsed;
    }
    // Options without a mode are no window start either.
    if (strMode.isEmpty())
        return fail(Text(IDS_CLI_NO_MODE));
    if (!strUnavailable.isEmpty())
        return notAvailable(strUnavailable);
    if (inputs.isEmpty())
        return fail(Text(IDS_CLI_NO_INPUT));
    if (strMode == QLatin1String("--watch"))
    {
        // One folder, whose reports go into it.
        if (inputs.size() != 1)
            return badValue(strMode, inputs.join(u' '));
        if (!parsed.m_strReport.isEmpty())
            return badValue(QStringLiteral("--report"), parsed.m_strReport);
        request.m_inputs = inputs;
        parsed.m_nAction = CCommandLineArguments::eWatch;
        return parsed;
    }
    request.m_nMode =
        strMode == QLatin1String("--print") ? CCommandLineRequest::ePrint : CCommandLineRequest::eCheck;
    request.m_inputs = inputs;
    parsed.m_nAction = CCommandLineArguments::eRun;
    return parsed;
}

int RunCommandLine(const QStringList& arguments, const QString& strProgramFolder)
{
    // The texts first: every line of the run is in the program's language.
    CLanguageResources language;
    if (language.Load(CLanguageResources::LibraryPath(strProgramFolder)))
        CSharedGlobals::SetResourceInstance(&language);
    else
        CSharedGlobals::SetResourceInstance(&BuiltInStringTable());
    struct ResourcesBack
    {
        ~ResourcesBack() { CSharedGlobals::SetResourceInstance(nullptr); }
    } resourcesBack;

    const CCommandLineArguments parsed = ParseCommandLine(arguments);
    switch (parsed.m_nAction)
    {
    case CCommandLineArguments::eHelp:
        Write(stdout, Text(IDS_CLI_USAGE) + QLatin1Char('\n'));
        return 0;
    case CCommandLineArguments::eVersion:
        Write(stdout, QStringLiteral("corvane ") + QString::fromUtf16(CorvaneNames::kFullVersion) +
                          QLatin1Char('\n'));
        return 0;
    case CCommandLineArguments::eError:
        Write(stderr, parsed.m_strError + QLatin1Char('\n'));
        return CCommandLineRun::eNothingDone;
    default:
        break;
    }

    KeepToProcessors(parsed.m_nJobs);
    InstallStopSignals();
    CErrorConsole console;
    s_pConsole = &console;
    SetReportShower(&ShowReportOnConsole);

    // The window's start-up without the window and without the launcher: the error codes, the registry
    // profile, the host's call-backs and the preferences, which this run never writes back.
    RegisterErrorWarningCodes();
    QString strProfile;
    GetCurrentRegistryProfileName(strProfile);
    SetCurrentRegistryProfileName(strProfile);
    InstallHostCallbacks();
    MainUserPreference::readFromRegistry();
    FillDefaultPrintSettings();
    PDFUserPreference::readFromRegistry();
    CSharedGlobals::SetMainThreadID(
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(QThread::currentThreadId())));
    if (!parsed.m_strLog.isEmpty())
        CLogManager::SetDatabasePath(parsed.m_strLog);
    CLogManager::SetNoticeShower([&console](int nCode, const QString& strText)
                                 { console.Line(FormatOutputMessage(strText, nCode).m_strText); });
    struct NoticesBack
    {
        ~NoticesBack() { CLogManager::SetNoticeShower(nullptr); }
    } noticesBack;
    // What the run will need is checked before anything is read: the report's place first, which leaves
    // nothing behind, then the log, which is made where none is there yet.
    if (!parsed.m_strReport.isEmpty())
    {
        const QString strProblem = ReportPlaceProblem(parsed.m_strReport);
        if (!strProblem.isEmpty())
        {
            console.Line(Text(IDS_CLI_REPORT_FAILED).arg(parsed.m_strReport, strProblem));
            SetReportShower(nullptr);
            s_pConsole = nullptr;
            return CCommandLineRun::eNothingDone;
        }
    }
    // A log that cannot be used stops the run before anything is read or printed. A watched folder
    // outlives a server that is only away for now: it starts as it goes on when the server goes away
    // later, its rows waiting on this machine, so that it can be started again while the server is away.
    bool bUnreachable = false;
    const bool bWritesLog = parsed.m_nAction == CCommandLineArguments::eWatch ||
                            parsed.m_request.m_nMode == CCommandLineRequest::ePrint;
    const QString strLogLine = CLogManager::CheckLocation(&bUnreachable, bWritesLog);
    if (!strLogLine.isEmpty() && bUnreachable && parsed.m_nAction == CCommandLineArguments::eWatch)
        console.Line(strLogLine);
    else if (!strLogLine.isEmpty())
    {
        console.Line(strLogLine);
        CLogManager::Shutdown();
        SetReportShower(nullptr);
        s_pConsole = nullptr;
        return CCommandLineRun::eNothingDone;
    }

    // A watched folder's output is checked as a run's is: a folder that cannot take files is not retried
    // batch after batch.
    if (parsed.m_nAction == CCommandLineArguments::eWatch)
    {
        const QString strLine = WatchOutputProblem(parsed.m_request);
        if (!strLine.isEmpty())
        {
            console.Line(strLine);
            CLogManager::Shutdown();
            SetReportShower(nullptr);
            s_pConsole = nullptr;
            return CCommandLineRun::eNothingDone;
        }
    }

    int nStatus = 0;
    if (parsed.m_nAction == CCommandLineArguments::eWatch)
    {
        try
        {
            nStatus = CWatchedFolder(parsed.m_request.m_inputs.first(), parsed.m_request, console).Run();
        }
        catch (const std::exception& error)
        {
            console.Line(QString::fromLocal8Bit(error.what()));
            nStatus = CCommandLineRun::eNothingDone;
        }
    }
    else
    {
        CCommandLineRun run(parsed.m_request, console);
        try
        {
            nStatus = run.Run();
        }
        catch (const std::exception& error)
        {
            // A run ends with a line, never with a trace.
            console.Line(QString::fromLocal8Bit(error.what()));
            nStatus = CCommandLineRun::eNothingDone;
        }
        catch (const QvError& error)
        {
            console.Line(error.Description());
            nStatus = CCommandLineRun::eNothingDone;
        }
        if (!parsed.m_strReport.isEmpty())
        {
            QJsonObject report = run.Report();
            report[QStringLiteral("program")] =
                QStringLiteral("corvane ") + QString::fromUtf16(CorvaneNames::kFullVersion);
            QString strError;
            if (!WriteReport(report, parsed.m_strReport, strError))
            {
                console.Line(Text(IDS_CLI_REPORT_FAILED).arg(parsed.m_strReport, strError));
                if (nStatus == CCommandLineRun::eAllDone || nStatus == CCommandLineRun::eSomeLeftOut)
                    nStatus = CCommandLineRun::eOutputFailed;
            }
        }
    }
    CLogManager::Shutdown();
    PDFUserPreference::OnBeforeExitApp();
    SetReportShower(nullptr);
    s_pConsole = nullptr;
    return nStatus;
}
