#pragma once

#include "corvane/shell/AppEvent.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class CKestrinContex;

// Which rows of the print log a query or delete touches. Unset parts match every row; the time bounds
// are instants (any time zone), inclusive; the path text is matched literally anywhere in the file path.
struct CLogFilter
{
    std::optional<int> nEventType;
    QDateTime from;
    QDateTime to;
    QString strPathFilter;
};

// The print log: one row per printed or converted page in "EventsLog.mdb" beside the per-user version
// folders, or in a PostgreSQL database that an office shares (a postgresql:// location; rows that cannot
// reach its server wait beside the user's own log). A stateless facade over one process-wide connection.
// While an export run is in progress the database stays open; outside a run every operation opens and closes
// it. User-interface thread only. Results are codes: 0 success, 4 no memory, 18 to 23 the log's failures;
// failures are also recorded in the context's report, which is flushed at once.
class CLogManager
{
public:
    using EventList = std::vector<QvSmartPtr<CAppEvent>>;

    static int Open(CKestrinContex* pContext);
    static int Close(CKestrinContex* pContext);

    // The export run's counter: the first run opens the database, the last one to end closes it.
    static int EnterRun(CKestrinContex* pContext);
    static int LeaveRun(CKestrinContex* pContext);

    // Inside a run, the rows added between these two are written in one transaction; outside a run they
    // do nothing. 0, or the log's failure code (also recorded in the context's report).
    static int BeginBatch(CKestrinContex* pContext);
    static int EndBatch(CKestrinContex* pContext);

    static int AddRecord(QvSmartPtr<CAppEvent> pEvent, CKestrinContex* pContext);
    // 1 when a page with that digest was logged; every failure reads as 0.
    static int HashExists(const QString& strMd5);
    // The same for many digests at once, each answer in its place (1 or 0); every failure reads as 0.
    static std::vector<char> HashesExist(const QStringList& md5s);
    // The first print of each invoice key (DwInvoiceIdentity::Key), each in its place; none for a key
    // never logged, and for every key when the log cannot be read.
    struct PrintedInvoice
    {
        QDateTime m_time;
        QString m_strTaskName;
        QString m_strFullPath;
    };
    static std::vector<std::optional<PrintedInvoice>> FindPrintedInvoices(const QStringList& keys);
    // The rows of one event type between two instants whose path contains the trimmed filter, oldest
    // first. The counts are raised, never reset.
    static int QueryByType(const QDateTime& from, const QDateTime& to, int nEventType,
                           CKestrinContex* pContext, const QString& strPathFilter, EventList& events,
                           int& nCount);
    static int DeleteByRange(const QDateTime& from, const QDateTime& to, int nEventType,
                             CKestrinContex* pContext, const QString& strPathFilter, int& nCount);
    static int Delete(int& nCount, const CLogFilter& filter, CKestrinContex* pContext);
    static int Query(EventList& events, int& nCount, const CLogFilter& filter, CKestrinContex* pContext);
    // The rows Query gives, and after them the matching rows this program logged that wait on this machine
    // for the log's server: those are given also while the server is away (when the code is 23, the
    // server's rows are missing).
    static int QueryWithWaiting(EventList& events, int& nCount, const CLogFilter& filter,
                                CKestrinContex* pContext);

    // Print jobs handed over to their output: each job's rows are kept on this machine, synced to the disk,
    // before it goes (to a CUPS queue, or its file renamed into place), and are written into the log once it
    // is output; a program that dies leaves them for the next one to settle (QvHandOverLedger).
    struct HandOver
    {
        // The Job of its rows.
        QString strKey;
        // A printer job's queue and the title CUPS knows the job by; a file job's final path and size.
        QString strQueue;
        QString strTitle;
        QString strFile;
        qint64 nFileSize = -1;
        EventList rows;
    };
    // Runs a piece of work that waits for the disk and returns once it has ended; meanwhile the caller's
    // thread may do other things (a printing pass keeps its window turning), but never the log's.
    using DiskWait = std::function<void(const std::function<void()>& fnWork)>;
    // The job kept before it goes: 0, or non-zero with the reason in strError, and the job must not go. The
    // sync to the disk goes through fnWait where one is given.
    static int RecordHandOver(const HandOver& job, QString& strError, const DiskWait& fnWait = {});
    // CUPS's id of a job recorded, once the queue took it.
    static void HandedOverAs(const QString& strKey, int nSpoolerJob, const DiskWait& fnWait = {});
    // The end of a job recorded: output, its rows are added to the log (in the open batch, where one is
    // open); otherwise it is settled at once.
    static int HandOverEnded(const QString& strKey, bool bOutput, CKestrinContex* pContext);
    // The jobs whose rows the batches committed so far are settled; called once the program has done what
    // their output being logged asks of it.
    static void SettleCommittedHandOvers();
    // What programs that ended without settling their jobs left (a crash) is settled before anything is
    // printed again: a printer job that CUPS has (completed, printing or pending) or that left its id, a
    // file standing under its final name, has its rows written (once: rows already written are found);
    // the rest did not reach their output. Said in the context's report (without one, where notices go).
    // Returns the files (path, digest) of jobs that cannot be settled now (CUPS not answering, the log not
    // written), which are left for later. With pSettled, the files (path, digest) of the jobs it found output
    // and logged now are added to it.
    static std::vector<std::pair<QString, QString>>
    SettleLeftHandOvers(CKestrinContex* pContext,
                        std::vector<std::pair<QString, QString>>* pSettled = nullptr);

    // The database file or server location: the one set for this process, else the user's own file beside
    // the version folders; empty when neither is known.
    static QString DatabasePath();
    // Another database file or postgresql:// location for the rest of the process (empty: the user's own
    // again); takes effect at the next opening, so it is set before the log is first used.
    static void SetDatabasePath(const QString& strPath);
    // Where the log's notices go that arise outside any operation's report (a look-up that found the server
    // back and wrote the rows that waited); without one they go to the output pane.
    // For a server location: empty when its server takes the login and the database is there (made or
    // upgraded now), else one line saying why not, without the password. For a file: empty when it opens as
    // a print log, or when none is there yet and one is made now; with bWrites also only when it can take
    // rows (neither the file nor its folder read-only); else one line saying why not.
    // With pbUnreachable, whether the line says only that the server cannot be reached now (rows can wait).
    static QString CheckLocation(bool* pbUnreachable = nullptr, bool bWrites = false);
    using NoticeShower = std::function<void(int nCode, const QString& strText)>;
    static void SetNoticeShower(NoticeShower shower);
    // Drops the connection and forgets every state, as at program end.
    static void Shutdown();
};
