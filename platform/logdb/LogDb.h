#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One row of the print log table "PrintConvertLog". Texts are UTF-8; the event time is in seconds since
// 1970-01-01 UTC. Rows without drawing data leave DataKey, FullPath, Hash and the two sizes empty. The
// invoice's key and identity (as the task file stores it) and the task's name are empty where unknown, and
// in rows logged before they were kept.
struct QvLogRow
{
    int64_t nId = 0;
    int32_t nEventLevel = 0;
    int64_t nEventTime = 0;
    std::string strEventIP;
    std::string strEventComputer;
    std::string strEventUser;
    int32_t nEventType = 0;
    bool bHasDrawingData = false;
    std::string strDataKey;
    std::string strFullPath;
    std::string strHash;
    int32_t nDrawingLength = 0;
    int32_t nDrawingWidth = 0;
    std::string strInvoiceKey;
    std::string strInvoice;
    std::string strTaskName;
    // The printer queue that printed the page; empty for files and rows of earlier versions.
    std::string strQueue;
    // The page's scale as printed (1 its own size) and whether it was turned a quarter; 0 where unknown, as
    // in rows of earlier versions.
    double dScale = 0.0;
    bool bTurned = false;
    // The sheets of paper and the pages (sides, blank backs included) of the whole job that printed the
    // page, every copy counted; 0 where unknown.
    int32_t nJobSheets = 0;
    int32_t nJobPages = 0;
    // The same text on every row of one job, so that its sheets are counted once; empty where unknown.
    std::string strJob;
    // The invoice's seller, its name and taxpayer id; empty where not read and in rows of earlier versions.
    std::string strSellerName;
    std::string strSellerTaxId;
    // The page of the invoice's file the row is for, from 1; 0 where unknown, as in rows of earlier versions.
    int32_t nPage = 0;
};

// Which rows a query or delete touches; an empty filter touches every row. The range is inclusive at
// both ends, in seconds since 1970-01-01 UTC. The path text is matched literally anywhere in FullPath,
// without regard to ASCII case; "%" and "_" in it are plain characters.
struct QvLogFilter
{
    std::optional<int32_t> nEventType;
    std::optional<int64_t> nFromTime;
    std::optional<int64_t> nToTime;
    std::string strPathContains;
};

struct QvLogDbError
{
    int nCode = 0;
    std::string strMessage;
    std::string strDescription;
};

// The codes of a server store's failures to open, as QvLogDbError::nCode (SQLite's own codes stay below).
namespace QvLogDbFailure
{
enum : int
{
    BadLocation = 10001,
    LoginRefused = 10002,
    NoDatabase = 10003,
    Unreachable = 10004,
    ServerError = 10005,
};
} // namespace QvLogDbFailure

// The advisory lock a server store holds while it checks and writes rows: whoever holds it keeps every
// program's rows out of the log until it lets go.
constexpr int64_t kQvLogWriteLockKey = 4601736210457762;

// What a store has to tell its user besides results: the server went away and rows wait on this machine,
// waiting rows were written, or a row committed just now met an invoice that another program logged since
// this one looked (the race between two machines printing one invoice at once).
struct QvLogNotice
{
    enum Kind
    {
        eRowsWaiting,
        eRowsWritten,
        ePrintedMeanwhile,
    };
    Kind nKind = eRowsWaiting;
    // The rows waiting (eRowsWaiting) or written (eRowsWritten).
    int64_t nRows = 0;
    // ePrintedMeanwhile: the row committed and the earliest row logged before it for its invoice key (or,
    // without a key, for its digest).
    QvLogRow row;
    QvLogRow earlier;
};

// The print log store: one database file holding the table "PrintConvertLog". Every statement is fixed
// text with bound values. One connection per object, used by one thread at a time.
class QvLogDb
{
public:
    using Factory = std::function<std::unique_ptr<QvLogDb>()>;

    virtual ~QvLogDb() = default;

    // Makes a new database file with the table and leaves it open; a half-made file is removed.
    virtual bool Create(const std::string& strPath) = 0;
    // Opens an existing database file.
    virtual bool Open(const std::string& strPath) = 0;
    virtual bool Close() = 0;
    virtual bool IsOpen() const = 0;

    virtual bool Insert(const QvLogRow& row) = 0;
    virtual bool HashExists(const std::string& strHash, bool& bFound) = 0;
    // Looks up many digests at once: found[i] tells whether hashes[i] was logged. On a failure the
    // digests not yet looked up read as not found.
    virtual bool HashesExist(const std::vector<std::string>& hashes, std::vector<char>& found)
    {
        found.assign(hashes.size(), 0);
        for (size_t i = 0; i < hashes.size(); ++i)
        {
            bool bFound = false;
            if (!HashExists(hashes[i], bFound))
                return false;
            found[i] = bFound;
        }
        return true;
    }
    // Rows oldest first.
    virtual bool Select(const QvLogFilter& filter, std::vector<QvLogRow>& rows) = 0;
    // The earliest row that logged each invoice key: found[i] for keys[i], empty when none did (and for
    // an empty key). The base store looks through every row.
    virtual bool FindInvoices(const std::vector<std::string>& keys,
                              std::vector<std::optional<QvLogRow>>& found)
    {
        found.assign(keys.size(), std::nullopt);
        std::vector<QvLogRow> rows;
        if (!Select(QvLogFilter(), rows))
            return false;
        for (size_t i = 0; i < keys.size(); ++i)
        {
            for (const QvLogRow& row : rows)
            {
                if (!keys[i].empty() && row.strInvoiceKey == keys[i])
                {
                    found[i] = row;
                    break;
                }
            }
        }
        return true;
    }
    virtual bool Delete(const QvLogFilter& filter, int& nDeleted) = 0;
    // The rows of one job (all with the same Job), written together unless the store holds that job's rows
    // already: a program that settles a job another one handed over before it crashed may find them written.
    // The base store looks through every row.
    virtual bool InsertJobOnce(const std::vector<QvLogRow>& rows);
    // The rows this program logged that the store does not hold yet (waiting on this machine for a server
    // that is away, or in the open transaction of a server store), those the filter matches, oldest first.
    // Select does not give them where the server cannot be read. The base store holds every row at once and
    // has none.
    virtual bool SelectWaiting(const QvLogFilter& filter, std::vector<QvLogRow>& rows)
    {
        (void)filter;
        (void)rows;
        return true;
    }

    // Rows inserted between these two are written together, in one transaction; without an open
    // transaction every insert is its own. The base store has none and only says yes.
    virtual bool BeginTransaction() { return true; }
    virtual bool CommitTransaction() { return true; }
    // The rows in one transaction; false when any of them or the transaction failed.
    bool InsertTogether(const std::vector<QvLogRow>& rows)
    {
        if (!BeginTransaction())
            return false;
        bool bInserted = true;
        for (const QvLogRow& row : rows)
            bInserted = bInserted && Insert(row);
        return CommitTransaction() && bInserted;
    }

    virtual const QvLogDbError& LastError() const = 0;

    // What happened since the last call that the user should hear of; the base store has nothing.
    virtual std::vector<QvLogNotice> TakeNotices() { return {}; }
    // Opens and closes the store once, without waiting for a server that cannot be reached: false, with
    // LastError, when it cannot be used now.
    virtual bool Probe(const std::string& strLocation)
    {
        if (!Open(strLocation))
            return false;
        return Close();
    }

    // The store the program uses for a location: PostgreSQL for a postgresql:// URI (rows that cannot reach
    // the server wait in a file in strWaitFolder), SQLite for a file path; a factory a test installed
    // serves every location.
    static std::unique_ptr<QvLogDb> Make(const std::string& strLocation = std::string(),
                                         const std::string& strWaitFolder = std::string());
    static void SetFactory(Factory factory);
};

std::unique_ptr<QvLogDb> QvMakeSqliteLogDb();
// A print log in a PostgreSQL database named by a libpq URI. Rows that cannot reach the server wait in
// memory and in a file in strWaitFolder (none when empty), and go in when it is back.
std::unique_ptr<QvLogDb> QvMakePostgresLogDb(const std::string& strWaitFolder);

// Whether a log location names a PostgreSQL server (postgresql:// or postgres://).
bool QvIsServerLogLocation(const std::string& strLocation);
// The location as it may be shown: a password in the user part or in a password= parameter is replaced by
// "***".
std::string QvMaskLogLocation(const std::string& strLocation);
// The passwords a location holds (in the user part, in password= parameters), to keep them out of messages.
std::vector<std::string> QvLogLocationPasswords(const std::string& strLocation);
