#pragma once

#include <QString>
#include <QStringList>

// The workers' template started ahead of an intake of OFD files, where the program knows they are coming
// before the user asks for them (a dialog listing them, a watched folder holding them, the window's start
// for a user who has taken them before). Started on a thread of its own, so that the caller never waits for
// the warm-up file to be looked at or for the template's process to be spawned; at most once a process. An
// intake then finds the template running (one warmed up with another first file serves it all the same); a
// template an intake started first is left as it is. Any thread.
class COfdTemplateAhead
{
public:
    // Starts it, warmed up by strFirstOfd where that is a local regular file, else cold. False, doing
    // nothing, when it was asked for before in this process. nOfdFiles: the OFD files known to be coming
    // (0: not known); where an intake of them would write them on several workers, those workers are forked
    // once the warm-up is done and kept idle for it, and ended when no intake has taken them a while later.
    static bool Start(const QString& strFirstOfd, int nOfdFiles = 0);
    // Whether Start was asked for in this process, and with which file (pFirst may be null).
    static bool Asked(QString* pFirst = nullptr);
    // Waits until what Start asked for has been done (the template spawned and its warm-up sent).
    static void WaitStarted();
    // Waits until the workers Start forks ahead for the files coming are forked and idle (or none were).
    static void WaitForkedAhead();
    // The first path named as an OFD file, in the order given; empty when none is.
    static QString FirstOfdNamed(const QStringList& paths);
    static bool IsOfdNamed(const QString& strPath);
};
