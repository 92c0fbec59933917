#pragma once

#include "corvane/printing/CommandLineRun.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <set>
#include <utility>

// A watched folder: the invoice files that arrive in it are printed in batches through the command line's
// run, each once its size and time have held for two seconds (change notices wake it at once; it also looks
// every half second, for file systems that send none), and each moved to "done/" as soon as its own output
// completed, or to "refused/" with a ".txt" beside it saying why. It takes invoice files only: a task file or
// any other file is refused at once. A file that does not read as a whole invoice yet is tried again when it
// changes, and refused once it has kept still for kIncompleteMs. A file is never deleted and never printed
// twice: at its start the folder first settles what a program that died had handed over to its output
// (CLogManager::SettleLeftHandOvers); a file whose digest the print log holds under its own path was printed
// before a stop or a crash and goes to "done/" unprinted, or, where the log names its pages and some are
// missing, prints only those; one printed before under another name is refused as a duplicate. Hidden files
// (a copy's temporary name) are left alone; files whose output failed, or whose batch could not run, are
// tried again later. Each file is taken by a rename into the watcher's own place (".claimed/HOST-PID") before
// it is read, so that several watchers, on one machine or on several sharing the folder and a log, never take
// the same file; the print log and the reports keep its path in the folder. An invoice left out of its job (a
// page that cannot be drawn) is tried once more, and refused when it is left out again unchanged: what its
// file holds will not draw at any later try either. Each batch's report goes to "reports/". Runs on the
// program's main thread until a stop is requested.
class CWatchedFolder
{
public:
    static constexpr qint64 kSettleMs = 2000;
    static constexpr qint64 kRetryMs = 30000;
    static constexpr qint64 kIncompleteMs = 30000;
    static constexpr int kLeftOutTries = 2;
    // Milliseconds on a steady clock, never 0.
    using Clock = std::function<qint64()>;

    CWatchedFolder(const QString& strFolder, const CCommandLineRequest& request, CCommandLineConsole& console,
                   Clock clock = Clock());

    // Until a stop is requested: the exit status (130), or 2 when the folder cannot be watched.
    int Run();

    // What Run does before it watches: the folder's sub-folders made and what was handed over settled; false,
    // said, when the folder cannot be watched.
    bool Begin();
    // One look at the folder at the clock's time, and the batch of the files that have kept still.
    void Step();

private:
    struct Seen
    {
        qint64 m_nSize = -1;
        QDateTime m_modified;
        qint64 m_nSteadySince = 0;
        qint64 m_nRetryAt = 0;
        // Did not read as a whole invoice at its last try.
        bool m_bIncomplete = false;
        // Tries in a row, the file unchanged, that left its invoice out of its job.
        int m_nLeftOut = 0;
    };

    bool MakeFolders();
    // The files that watchers of this machine that died left in their places: back into the folder. A
    // place of another machine's watcher is left to it.
    void TakeBackClaims();
    // Takes a file into the watcher's own place by a rename, so that no other watcher takes it too: its
    // path there, or empty when another watcher took it first (or it is gone).
    QString Claim(const QString& strPath);
    // The files still in the watcher's place go back into the folder, to be tried again.
    void ReleaseClaims();
    // The path in the folder of a file taken into a watcher's place (any watcher's); other paths as they are.
    QString Original(const QString& strPath) const;
    // The files that have kept still long enough, in name order.
    QStringList Settled(qint64 nNow);
    void RunBatch(const QStringList& files, qint64 nNow);
    // One run of the files, pages printed before left out; each file moved as its output completes.
    void RunFiles(const QStringList& files, const std::map<QString, std::set<int>>& printedPages,
                  qint64 nNow);
    // The pages of the file the print log holds under its own path and digest (counting the rows that wait
    // on this machine for an away server): none when it holds none, nullopt-like bWhole when its rows name
    // no page (rows of before).
    std::set<int> LoggedPages(const QString& strPath, const QString& strMd5, bool& bAny, bool& bWhole) const;
    // What was handed over and not settled yet: said, its files held back until it is.
    void SettleHandedOver(qint64 nNow);
    // Moves a file (from the watcher's place) into a subfolder under a free name; for "refused" a text file
    // beside it says why.
    bool MoveTo(const QString& strPath, const QString& strSub, const QString& strReason = QString());
    // Whether a file (by its path in the folder or in the watcher's place) was left in the folder by a stop
    // or a crash: found at the first look and not dealt with since.
    bool LeftByStop(const QString& strPath) const;
    // The line for a file whose every page, or some, the log holds: of a stop only where there was one.
    QString PrintedBeforeLine(const QString& strPath, const std::set<int>& pages, bool bAll) const;

    QString m_strFolder;
    // The watcher's own place, a hidden folder of the folder's: ".claimed/HOST-PID".
    QString m_strClaim;
    CCommandLineRequest m_request;
    CCommandLineConsole& m_console;
    Clock m_clock;
    QHash<QString, Seen> m_seen;
    int m_nBatch = 0;
    // Whether the folder has been looked at: the files found at the first look count as still since then.
    bool m_bLooked = false;
    // The files found at the first look that are still to be dealt with: what a stop or a crash left.
    QSet<QString> m_leftAtStart;
    // Files (path, digest) of jobs handed over that could not be settled yet, and when to try again.
    std::set<std::pair<QString, QString>> m_held;
    qint64 m_nSettleAt = 0;
    // The files taken into the watcher's place: their paths in the folder, by their paths there.
    QHash<QString, QString> m_claimed;
    // The files of the run in progress, and those of them already moved.
    QSet<QString> m_running;
    QSet<QString> m_moved;
};
