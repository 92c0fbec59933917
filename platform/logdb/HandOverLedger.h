#pragma once

#include "platform/logdb/LogDb.h"

#include <cstdint>
#include <string>
#include <vector>

// One print job handed over to its output (a CUPS queue, or a file renamed into place) and the print-log
// rows it prints.
struct QvHandedOverJob
{
    // Unique; the Job of its rows, and part of the CUPS job's title.
    std::string strKey;
    // A printer job's queue and the title CUPS knows the job by; empty for a file.
    std::string strQueue;
    std::string strTitle;
    // A file job's final path and the size of the file that goes there; empty and -1 for a printer job.
    std::string strFile;
    int64_t nFileSize = -1;
    // CUPS's id of the job once the queue took it; 0 while not known.
    int32_t nSpoolerJob = 0;
    std::vector<QvLogRow> rows;
    // Read back: false when the ledger held fewer of the job's rows than were recorded, or none (its file was
    // cut or changed), so that whether the job went out is not known from the rows read.
    bool bRowsWhole = true;
};

// What this machine knows of the jobs its programs handed over, for one print-log location: each program
// keeps a file of its own beside the user's log, locked while it runs, into which a job goes, synced to the
// disk, before it is handed over, and is marked settled once its rows are in the log (or it did not reach
// its output). A program that dies leaves its unsettled jobs there for the next one to settle: whether the
// crashed program's output went out (the queue's job state, the file in place) decides whether their rows
// go into the log. A line cut short by a crash is the only one that a file nobody else touched leaves unread,
// and the job it began was never handed over; but a file cut or changed from outside reads alike, and may
// have lost jobs that went: what could not be read is told to whoever takes the file, who asks the queue.
// Beside the file a program keeps a trace of it, the same lines under another name: a file deleted from
// outside leaves its trace, from which its jobs are settled as from the file, and whoever takes it is told.
// Files of one program, used by one thread at a time.
class QvHandOverLedger
{
public:
    QvHandOverLedger(std::string strFolder, const std::string& strLocation);
    // Removes this program's file when every job in it is settled; otherwise it stays for a later program.
    ~QvHandOverLedger();
    QvHandOverLedger(const QvHandOverLedger&) = delete;
    QvHandOverLedger& operator=(const QvHandOverLedger&) = delete;

    // The job written and synced; false (with the reason) when it cannot be kept, and the job must not go.
    bool Record(const QvHandedOverJob& job, std::string& strError);
    // CUPS's id of a recorded job.
    bool SetSpoolerJob(const std::string& strKey, int32_t nJob);
    // The job needs nothing more: its rows are in the log, or it did not reach its output.
    bool Settle(const std::string& strKey);
    // Many jobs settled with one write and one sync: a batch of a thousand jobs ends without a thousand
    // waits for the disk.
    bool Settle(const std::vector<std::string>& keys);
    // Whether every job this program recorded is settled.
    bool AllSettled() const { return m_open.empty(); }

    // The jobs of one program that ended without settling them, its file held (locked) until released.
    struct Left
    {
        std::string strPath;
        int nFd = -1;
        std::vector<QvHandedOverJob> jobs;
        // Lines of unsettled jobs that could not be read: cut short, or of a job whose own line is gone.
        int nUnreadLines = 0;
        // Whether the file can be taken for whole: no line unread and every job's rows all there.
        bool IsWhole() const;
        // The ledger was deleted: strPath and nFd are its trace's, strGone the ledger's path.
        std::string strGone;
        // The trace of a ledger that is there, settled and removed with it; -1 without one.
        std::string strTracePath;
        int nTraceFd = -1;
    };
    // Every file of this location whose program has ended, with the jobs it left unsettled (possibly none).
    std::vector<Left> TakeLeft();
    // Marks jobs of a taken file settled; the file goes once none is left, and is let go either way.
    static void Release(Left& left, const std::vector<std::string>& settled);

    // The folder's ledger file names for a location begin with this.
    static std::string FilePrefix(const std::string& strLocation);

private:
    bool Append(const std::string& strLines, std::string& strError);
    // The trace's name for a ledger's name.
    std::string TraceName(const std::string& strLedgerName) const;

    std::string m_strFolder;
    std::string m_strPrefix;
    std::string m_strTracePrefix;
    std::string m_strPath;
    int m_nFd = -1;
    std::string m_strTracePath;
    int m_nTraceFd = -1;
    std::vector<std::string> m_open;
};
