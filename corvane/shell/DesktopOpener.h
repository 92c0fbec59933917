#pragma once

#include <QString>

#include <functional>

class QObject;

// Opens a file or a folder in the desktop's own program for it: on a desktop through its opener program
// (xdg-open), started without a shell and with the path as a file URL, and followed to its end, so that an
// opener that finds no program to open with is noticed; on a platform without one, through Qt's desktop
// services. fnFailed runs on pContext's thread when nothing could open it, unless pContext is gone by then.
// An opener still running when the program ends is left to run. User-interface thread.
void OpenOnDesktop(const QString& strPath, QObject* pContext, std::function<void()> fnFailed);

// The opener program; empty (the default) chooses as above. Tests name a program of their own.
void SetDesktopOpenerProgram(const QString& strProgram);
