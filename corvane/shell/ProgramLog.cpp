/*
 * Appends time-stamped UTF-8 lines to a log file whose path is a set override or else a default
 * under the local application data folder; one mutex guards both the override and the writing.
 */
#include "corvane/shell/ProgramLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace
{
std::mutex g_logLock;
QString g_strLogPath;
} // namespace

QString ProgramLogPath()
{
    std::lock_guard<std::mutex> guard(g_logLock);
    if (!g_strLogPath.isEmpty())
        return g_strLogPath;
    const QString strFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return strFolder.isEmpty() ? QString() : strFolder + QStringLiteral("/corvane.log");
}

void SetProgramLogPath(const QString& strPath)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    g_strLogPath = strPath;
}

void AppendProgramLog(const QString& strLine)
{
    // Asked before the guard below is taken: ProgramLogPath locks the same non-recursive mutex, so
    // calling it under that guard would deadlock.
    const QString strPath = ProgramLogPath();
    if (strPath.isEmpty())
        return;
    std::lock_guard<std::mutex> guard(g_logLock);
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    // A log that cannot be written loses the entry and nothing else.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    file.write((QDateTime::currentDateTime().toString(Qt::ISODate) + u' ' + strLine + u'\n').toUtf8());
}
