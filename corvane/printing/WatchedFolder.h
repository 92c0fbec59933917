#pragma once

#include "corvane/printing/CommandLineRun.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

// A watched folder: the files that arrive in it are printed in batches through the command line's run, each
// once its size and time have held for two seconds (change notices wake it at once; it also looks every half
// second, for file systems that send none), and then moved to "done/", or to "refused/" with a ".txt" beside
// it saying why. A file is never deleted and never printed twice: a file whose digest the print log holds
// under its own path was printed before a stop or a crash and goes to "done/" unprinted; one printed before
// under another name is refused as a duplicate. Hidden files (a copy's temporary name) are left alone, and
// files whose output failed are tried again later. Each batch's report goes to "reports/". Runs on the
// program's main thread until a stop is requested.
class CWatchedFolder
{
public:
    static constexpr qint64 kSettleMs = 2000;
    static constexpr qint64 kRetryMs = 30000;

    CWatchedFolder(const QString& strFolder, const CCommandLineRequest& request,
                   CCommandLineConsole& console);

    // Until a stop is requested: the exit status (130), or 2 when the folder cannot be watched.
    int Run();

private:
    struct Seen
    {
        qint64 m_nSize = -1;
        QDateTime m_modified;
        qint64 m_nSteadySince = 0;
        qint64 m_nRetryAt = 0;
    };

    bool MakeFolders();
    // The files that have kept still long enough, in name order.
    QStringList Settled(qint64 nNow);
    void RunBatch(const QStringList& files, qint64 nNow);
    // Whether the print log holds the file's digest under its own path, counting the rows that wait on
    // this machine for an away server.
    bool PrintedBefore(const QString& strPath, const QString& strMd5) const;
    // Moves a file into a subfolder under a free name; for "refused" a text file beside it says why.
    bool MoveTo(const QString& strPath, const QString& strSub, const QString& strReason = QString());

    QString m_strFolder;
    CCommandLineRequest m_request;
    CCommandLineConsole& m_console;
    QHash<QString, Seen> m_seen;
    int m_nBatch = 0;
    // Whether the folder has been looked at: the files found at the first look count as still since then.
    bool m_bLooked = false;
};
