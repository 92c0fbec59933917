#pragma once

#include <QByteArray>
#include <QStringList>

// What the main frame keeps between runs under the program's registry root, as the framework keeps it:
// the recent-file list ("Recent File List", values "File1" to "File4") and the window and pane layout
// ("Workspace"). Through the process's registry store; user-interface thread.
namespace FrameSettings
{
inline constexpr int kRecentFileCount = 4;

QStringList LoadRecentFiles();
void SaveRecentFiles(const QStringList& files);
// Empty when no layout was kept.
QByteArray LoadLayout(const char* lpszName);
void SaveLayout(const char* lpszName, const QByteArray& data);
} // namespace FrameSettings
