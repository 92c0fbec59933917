#pragma once

#include "corvane/printing/CommandLineRun.h"

#include <QString>
#include <QStringList>

// The program's arguments read for a run without a window. A thin caller: the run itself is the
// widget-free core's (CCommandLineRun).
struct CCommandLineArguments
{
    enum EAction : int
    {
        eWindow = 0, // no mode asked for: the window, as before
        eRun,        // --check or --print
        eWatch,      // --watch FOLDER
        eHelp,
        eVersion,
        eError, // the line says why; exit status 2
    };
    int m_nAction = eWindow;
    CCommandLineRequest m_request;
    QString m_strReport; // empty: none; "-": standard output
    QString m_strLog;    // the sqlite log's path; empty: the user's own
    int m_nJobs = 0;     // 0: the machine's cores
    QString m_strError;
};

// Opens standard input, output and error on /dev/null where whoever started the program left them closed,
// before anything else opens a file: a descriptor of the program's own would otherwise take their numbers,
// and what is written to standard output would go into it. Called first in main.
void OpenClosedStandardStreams();

// Whether the arguments (after the program name) are for a run without a window, without reading more: a
// mode, or any option word (a mistyped mode included), which the window does not take.
bool IsCommandLineRun(const QStringList& arguments);
// Whether the window has somewhere to show itself: a display named in the environment, or a Qt platform
// chosen (the environment or -platform in the program's arguments, as given to main).
bool WindowHasDisplay(int argc, char** argv);
// The line that says the window cannot start without a display, in the program's language; the string
// table is loaded for it and let go again. No Qt application needs to exist.
QString NoDisplayLine(const QString& strProgramFolder);
// Reads the arguments after the program name. Texts come from the string table, which must be set up.
CCommandLineArguments ParseCommandLine(const QStringList& arguments);
// The run without a window, from start-up to shut-down: the program's own start-up without its window,
// the run, the report and the exit status. A QGuiApplication exists (offscreen).
int RunCommandLine(const QStringList& arguments, const QString& strProgramFolder);
