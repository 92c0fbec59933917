#pragma once

#include "tests/support/Patience.h"
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// An X display of the test's own (Xvfb), a window manager (openbox) when asked for, the programs started
// on it, and a user's hands through xdotool. Every process started here is stopped by its pid when the
// session ends, or when the test process dies. Screens are grabbed through the test's own connection.
class XSession
{
public:
    XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession();

    // Xvfb and xdotool are installed; openbox too when a window manager is wanted.
    static bool Available(bool bWindowManager);
    // Starts the display; empty on success, else what went wrong. DISPLAY names it from then on.
    std::string Start();
    std::string StartWindowManager();
    void StopWindowManager();
    bool HasWindowManager() const { return m_wmPid > 0; }

    // Starts a program on the display with the environment added to this process's; its pid.
    pid_t Launch(const std::string& strProgram, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment);
    // Waits for the program to end by itself; its exit status, or -1 when it did not end in time.
    int WaitForExit(pid_t pid, int nMilliseconds);

    // xdotool with these arguments; its output.
    QString XdoTool(const QStringList& arguments);
    // The visible windows of a program.
    QStringList Windows(pid_t pid);
    QString WindowName(const QString& strWindow);
    // Waits until a visible window of the program has this name; its id, or empty.
    QString WaitForWindow(pid_t pid, const QString& strName, int nMilliseconds = QvTestPatience::kMs);
    // Waits until a visible window of the program is none of those known; its id, or empty.
    QString WaitForNewWindow(pid_t pid, const QStringList& known, int nMilliseconds = QvTestPatience::kMs);
    // Waits until the window has this name; false when it did not in time.
    bool WaitForName(const QString& strWindow, const QString& strName,
                     int nMilliseconds = QvTestPatience::kMs);
    // Gives the window the keyboard as a click on it would (through the window manager when there is one).
    void Focus(const QString& strWindow);
    void Keys(const QString& strKeys);
    void Type(const QString& strText);
    QRect Geometry(const QString& strWindow);
    // The whole screen.
    QImage Grab();

private:
    pid_t StartProcess(const std::vector<std::string>& command,
                       const std::map<std::string, std::string>& environment, int nKeepFd = -1);
    static void Stop(pid_t pid);

    std::string m_strDisplay;
    pid_t m_xPid = -1;
    pid_t m_wmPid = -1;
    std::vector<pid_t> m_programs;
};
