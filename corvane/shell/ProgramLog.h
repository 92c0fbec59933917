#pragma once

#include <QString>

// The program's log file: what a user does not read in the output pane but whoever mends a fault needs,
// such as the function in which an error was recorded. One line per entry with its time, appended to
// "corvane.log" in the user's state folder (ProgramLogPath). Any thread.
QString ProgramLogPath();
void AppendProgramLog(const QString& strLine);
// Tests point the log elsewhere; an empty path takes the default again.
void SetProgramLogPath(const QString& strPath);
