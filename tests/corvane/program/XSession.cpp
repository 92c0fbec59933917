/*
 * Runs a private X server and drives programs on it as a user would, with every key, click and
 * window query going through a separate xdotool process. Start must come first: it learns the
 * display's number and puts it into the test's own environment, where xdotool finds it. The
 * programs and the window manager are forked children with the same display. What they do is seen
 * by polling, as nothing here is told when a window opens or a process ends. Children still
 * running at the end are stopped by the destructor.
 */
#include "tests/corvane/program/XSession.h"
#include "tests/support/Patience.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace
{
bool Executable(const char* lpszPath)
{
    return ::access(lpszPath, X_OK) == 0;
}

// Polls until the condition holds, for at most the time given.
template <class Condition> bool PollFor(int nMilliseconds, Condition condition)
{
    // The condition is tried before the clock is looked at, so it runs at least once, even with 0
    // ms. A slow condition is not cut short, so the wait can exceed the limit.
    const QDeadlineTimer deadline(nMilliseconds);
    while (!condition())
    {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
} // namespace

XSession::~XSession()
{
    // Clients go before the server, so that they can end in order while their display still
    // exists.
    for (pid_t pid : m_programs)
        Stop(pid);
    StopWindowManager();
    Stop(m_xPid);
}

bool XSession::Available(bool bWindowManager)
{
    return Executable("/usr/bin/Xvfb") && Executable("/usr/bin/xdotool") &&
           (!bWindowManager || Executable("/usr/bin/openbox"));
}

pid_t XSession::StartProcess(const std::vector<std::string>& command,
                             const std::map<std::string, std::string>& environment, int nKeepFd)
{
    // Everything that allocates is done before the fork: the test may have other threads, and one
    // of them could hold the heap's lock in the child for ever.
    std::vector<std::string> env;
    for (char** pp = environ; *pp; ++pp)
    {
        const std::string strEntry = *pp;
        const std::string strName = strEntry.substr(0, strEntry.find('='));
        // An inherited variable gives way to one of the same name: with DISPLAY=:0 inherited and
        // ":5" given, the child sees DISPLAY=:5 alone.
        if (!environment.count(strName))
            env.push_back(strEntry);
    }
    for (const auto& [strName, strValue] : environment)
        env.push_back(strName + '=' + strValue);
    std::vector<char*> argv;
    for (const std::string& strArgument : command)
        argv.push_back(const_cast<char*>(strArgument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& strEntry : env)
        envp.push_back(strEntry.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // A test that dies takes what it started with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        for (int fd = 3; fd < 256; ++fd)
        {
            if (fd != nKeepFd)
                ::close(fd);
        }
        // The programs' own output stays out of the test's; QV_X_LOG names a file to collect it in when a
        // failure needs it (the sanitizers' reports among it).
        const char* lpszLog = ::getenv("QV_X_LOG");
        const int nLog = ::open(lpszLog ? lpszLog : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(nLog, 1);
        ::dup2(nLog, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // A program that cannot be executed still yields a pid here; it shows later as exit status
    // 127.
    return pid;
}

void XSession::Stop(pid_t pid)
{
    // To kill(), 0 means the whole process group and -1 every process it may signal, so neither
    // may get through.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int nStatus = 0;
    // Up to 100 waits of 20 ms, about two seconds, for a child to end by itself.
    for (int i = 0; i < 100 && ::waitpid(pid, &nStatus, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // If the loop already reaped the child, this answers -1 and not 0, so no SIGKILL goes to a pid
    // that may be in use again.
    if (::waitpid(pid, &nStatus, WNOHANG) == 0)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &nStatus, 0);
    }
}

std::string XSession::Start()
{
    // The server names its display through a pipe once it listens, so no number is guessed.
    int fds[2];
    if (::pipe(fds) != 0)
        return "cannot make a pipe";
    m_xPid = StartProcess({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                           "1280x900x24", "-nolisten", "tcp", "-noreset"},
                          {}, fds[1]);
    ::close(fds[1]);
    // The parent's write end is closed by now, so a server that dies early gives end of file and
    // an empty number instead of a read that never returns.
    std::string strNumber;
    char ch = 0;
    while (::read(fds[0], &ch, 1) == 1 && ch != '\n')
        strNumber += ch;
    ::close(fds[0]);
    if (strNumber.empty())
        return "Xvfb named no display";
    m_strDisplay = ':' + strNumber;
    ::setenv("DISPLAY", m_strDisplay.c_str(), 1);
    return {};
}

std::string XSession::StartWindowManager()
{
    m_wmPid = StartProcess({"/usr/bin/openbox", "--sm-disable"}, {{"DISPLAY", m_strDisplay}});
    // The manager is up once it names the desktops it keeps on the root window.
    if (!PollFor(QvTestPatience::kMs,
                 [&]
                 {
                     // The second half ends the wait early when openbox has exited. That call also
                     // reaps it, so the check below then gets -1 and reports the end.
                     return XdoTool({QStringLiteral("get_num_desktops")}).toInt() > 0 ||
                            ::waitpid(m_wmPid, nullptr, WNOHANG) != 0;
                 }))
        return "openbox did not start";
    return ::waitpid(m_wmPid, nullptr, WNOHANG) == 0 ? std::string() : std::string("openbox ended");
}

void XSession::StopWindowManager()
{
    Stop(m_wmPid);
    // A second stop, such as the destructor's after a test's own, then does nothing.
    m_wmPid = -1;
}

pid_t XSession::Launch(const std::string& strProgram, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment)
{
    std::vector<std::string> command{strProgram};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::map<std::string, std::string> env = environment;
    // Set last, so that it wins over a DISPLAY from the caller.
    env["DISPLAY"] = m_strDisplay;
    const pid_t pid = StartProcess(command, env);
    m_programs.push_back(pid);
    return pid;
}

int XSession::WaitForExit(pid_t pid, int nMilliseconds)
{
    int nStatus = 0;
    // On a timeout the pid stays in m_programs, and the destructor still stops the program.
    if (!PollFor(nMilliseconds, [&] { return ::waitpid(pid, &nStatus, WNOHANG) == pid; }))
        return -1;
    // A reaped pid may be given to another process, so it must not be left for the destructor to
    // signal.
    m_programs.erase(std::remove(m_programs.begin(), m_programs.end(), pid), m_programs.end());
    // Death by a signal gives -1, the same as a timeout.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

QString XSession::XdoTool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/xdotool"), arguments);
    process.waitForFinished(QvTestPatience::kMs);
    // A failed or fruitless call gives an empty string, which the callers take as nothing found
    // yet.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList XSession::Windows(pid_t pid)
{
    return XdoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid)})
        .split(u'\n', Qt::SkipEmptyParts);
}

QString XSession::WindowName(const QString& strWindow)
{
    return XdoTool({QStringLiteral("getwindowname"), strWindow});
}

QString XSession::WaitForWindow(pid_t pid, const QString& strName, int nMilliseconds)
{
    QString strFound;
    PollFor(nMilliseconds,
            [&]
            {
                for (const QString& strWindow : Windows(pid))
                {
                    // A window that closes between the search and this query has no name to match,
                    // and the next round searches again.
                    if (WindowName(strWindow) == strName)
                        strFound = strWindow;
                }
                return !strFound.isEmpty();
            });
    return strFound;
}

QString XSession::WaitForNewWindow(pid_t pid, const QStringList& known, int nMilliseconds)
{
    QString strFound;
    PollFor(nMilliseconds,
            [&]
            {
                for (const QString& strWindow : Windows(pid))
                {
                    // Any visible window outside known counts, so the caller must list all those
                    // already open.
                    if (!known.contains(strWindow))
                        strFound = strWindow;
                }
                return !strFound.isEmpty();
            });
    return strFound;
}

bool XSession::WaitForName(const QString& strWindow, const QString& strName, int nMilliseconds)
{
    return PollFor(nMilliseconds, [&] { return WindowName(strWindow) == strName; });
}

void XSession::Focus(const QString& strWindow)
{
    // Activation is a request to the window manager; without one the input focus has to be set
    // directly.
    if (HasWindowManager())
        XdoTool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), strWindow});
    else
        XdoTool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), strWindow});
}

void XSession::Keys(const QString& strKeys)
{
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")};
    // "alt+f a" becomes two strokes, Alt+F and then A.
    arguments << strKeys.split(u' ', Qt::SkipEmptyParts);
    XdoTool(arguments);
}

void XSession::Type(const QString& strText)
{
    XdoTool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), strText});
}

QRect XSession::Geometry(const QString& strWindow)
{
    // "X=..", "Y=..", "WIDTH=..", "HEIGHT=.." lines.
    const QStringList lines =
        XdoTool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), strWindow}).split(u'\n');
    std::map<QString, int> values;
    for (const QString& strLine : lines)
    {
        const qsizetype nAt = strLine.indexOf(u'=');
        if (nAt > 0)
            values[strLine.left(nAt)] = strLine.mid(nAt + 1).toInt();
    }
    // A missing value reads as 0, so a window that is gone gives an empty rectangle.
    return QRect(values[QStringLiteral("X")], values[QStringLiteral("Y")], values[QStringLiteral("WIDTH")],
                 values[QStringLiteral("HEIGHT")]);
}

QImage XSession::Grab()
{
    QScreen* pScreen = QGuiApplication::primaryScreen();
    // Window 0 is the whole screen. This uses the test's own connection, so without a
    // QGuiApplication the image is null.
    return pScreen ? pScreen->grabWindow(0).toImage() : QImage();
}
