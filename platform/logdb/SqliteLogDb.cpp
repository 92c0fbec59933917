#include "platform/logdb/LogDb.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace
{
constexpr const char* kCreateTable =
    "CREATE TABLE PrintConvertLog(ID INTEGER PRIMARY KEY AUTOINCREMENT, EventLevel SMALLINT, "
    "EventTime DATETIME, EventIP VARCHAR(46), EventComputer VARCHAR(16), EventUser VARCHAR(16), "
    "EventType SMALLINT, DataKey VARCHAR(128), FullPath VARCHAR(255), Hash VARCHAR(33), "
    "DrawingLength INTEGER, DrawingWidth INTEGER, InvoiceKey VARCHAR(40), Invoice VARCHAR(160), "
    "TaskName VARCHAR(255), Queue VARCHAR(127), Scale REAL, Turned SMALLINT, JobSheets INTEGER, "
    "JobPages INTEGER, Job VARCHAR(40), SellerName VARCHAR(255), SellerTaxId VARCHAR(20), Page INTEGER)";
// The columns files of earlier versions lack, added when they are opened.
constexpr const char* kAddedColumns[][2] = {
    {"InvoiceKey", "ALTER TABLE PrintConvertLog ADD COLUMN InvoiceKey VARCHAR(40)"},
    {"Invoice", "ALTER TABLE PrintConvertLog ADD COLUMN Invoice VARCHAR(160)"},
    {"TaskName", "ALTER TABLE PrintConvertLog ADD COLUMN TaskName VARCHAR(255)"},
    // The printer queue that printed the page; rows of earlier versions keep an empty queue.
    {"Queue", "ALTER TABLE PrintConvertLog ADD COLUMN Queue VARCHAR(127)"},
    // How the page came out and how large its job was; rows of earlier versions keep NULL.
    {"Scale", "ALTER TABLE PrintConvertLog ADD COLUMN Scale REAL"},
    {"Turned", "ALTER TABLE PrintConvertLog ADD COLUMN Turned SMALLINT"},
    {"JobSheets", "ALTER TABLE PrintConvertLog ADD COLUMN JobSheets INTEGER"},
    {"JobPages", "ALTER TABLE PrintConvertLog ADD COLUMN JobPages INTEGER"},
    {"Job", "ALTER TABLE PrintConvertLog ADD COLUMN Job VARCHAR(40)"},
    // The invoice's seller, for totals by seller; rows of earlier versions keep it empty.
    {"SellerName", "ALTER TABLE PrintConvertLog ADD COLUMN SellerName VARCHAR(255)"},
    {"SellerTaxId", "ALTER TABLE PrintConvertLog ADD COLUMN SellerTaxId VARCHAR(20)"},
    // The page of the invoice's file; rows of earlier versions keep NULL, read as unknown.
    {"Page", "ALTER TABLE PrintConvertLog ADD COLUMN Page INTEGER"}};
constexpr const char* kColumns = "SELECT name FROM pragma_table_info('PrintConvertLog')";
// Every intake looks up the invoices it reads.
constexpr const char* kCreateInvoiceIndex =
    "CREATE INDEX IF NOT EXISTS PrintConvertLog_InvoiceKey ON PrintConvertLog(InvoiceKey)";

// The intake asks for every file's digest and the statistics select by time: both need an index.
constexpr const char* kCreateHashIndex =
    "CREATE INDEX IF NOT EXISTS PrintConvertLog_Hash ON PrintConvertLog(Hash COLLATE NOCASE)";
constexpr const char* kCreateTimeIndex =
    "CREATE INDEX IF NOT EXISTS PrintConvertLog_EventTime ON PrintConvertLog(EventTime)";

// The times SQLite's date functions can write: 0000-01-01 00:00:00 to 9999-12-31 23:59:59 UTC.
constexpr int64_t kFirstTime = -62167219200;
constexpr int64_t kLastTime = 253402300799;

constexpr const char* kInsert =
    "INSERT INTO PrintConvertLog(EventLevel, EventTime, EventIP, EventComputer, EventUser, EventType, "
    "DataKey, FullPath, Hash, DrawingLength, DrawingWidth, InvoiceKey, Invoice, TaskName, Queue, Scale, "
    "Turned, "
    "JobSheets, JobPages, Job, SellerName, SellerTaxId, Page) "
    "VALUES(?1, datetime(?2, 'unixepoch'), ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
    "?17, "
    "?18, ?19, ?20, ?21, ?22, ?23)";
// For a file of an earlier version that could not take the new columns (one opened read-only).
constexpr const char* kInsertEarlier =
    "INSERT INTO PrintConvertLog(EventLevel, EventTime, EventIP, EventComputer, EventUser, EventType, "
    "DataKey, FullPath, Hash, DrawingLength, DrawingWidth) "
    "VALUES(?1, datetime(?2, 'unixepoch'), ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

constexpr const char* kHashExists = "SELECT 1 FROM PrintConvertLog WHERE Hash = ?1 COLLATE NOCASE LIMIT 1";

// Parameters ?1 type, ?2 and ?3 range, ?4 path text with its LIKE wildcards escaped; NULL means any.
#define QV_LOG_WHERE                                                                                         \
    " WHERE (?1 IS NULL OR EventType = ?1)"                                                                  \
    " AND (?2 IS NULL OR EventTime >= datetime(?2, 'unixepoch'))"                                            \
    " AND (?3 IS NULL OR EventTime <= datetime(?3, 'unixepoch'))"                                            \
    " AND (?4 IS NULL OR FullPath LIKE '%' || ?4 || '%' ESCAPE '\\')"

#define QV_LOG_COLUMNS                                                                                       \
    "SELECT ID, EventLevel, CAST(strftime('%s', EventTime) AS INTEGER), EventIP, EventComputer, EventUser, " \
    "EventType, DataKey, FullPath, Hash, DrawingLength, DrawingWidth"
constexpr const char* kSelect =
    QV_LOG_COLUMNS ", InvoiceKey, Invoice, TaskName, Queue, Scale, Turned, JobSheets, JobPages, Job, "
                   "SellerName, SellerTaxId, "
                   "Page FROM PrintConvertLog" QV_LOG_WHERE " ORDER BY EventTime ASC, ID ASC";
constexpr const char* kSelectEarlier =
    QV_LOG_COLUMNS " FROM PrintConvertLog" QV_LOG_WHERE " ORDER BY EventTime ASC, ID ASC";
constexpr const char* kFindInvoice = QV_LOG_COLUMNS
    ", InvoiceKey, Invoice, TaskName, Queue, Scale, Turned, JobSheets, JobPages, Job, SellerName, "
    "SellerTaxId, Page FROM PrintConvertLog "
    "WHERE InvoiceKey = ?1 ORDER BY EventTime ASC, ID ASC LIMIT 1";

constexpr const char* kDelete = "DELETE FROM PrintConvertLog" QV_LOG_WHERE;
constexpr const char* kJobLogged = "SELECT 1 FROM PrintConvertLog WHERE Job = ?1 LIMIT 1";

constexpr const char* kCheckDatabase = "SELECT count(*) FROM sqlite_master";

constexpr int kBusyTimeoutMs = 5000;

// SQLite's text for a result code.
std::string ResultText(int nResult)
{
    return sqlite3_errstr(nResult);
}

std::string EscapeLike(const std::string& strText)
{
    std::string strEscaped;
    strEscaped.reserve(strText.size());
    for (char c : strText)
    {
        if (c == '\\' || c == '%' || c == '_')
            strEscaped.push_back('\\');
        strEscaped.push_back(c);
    }
    return strEscaped;
}

std::string ColumnText(sqlite3_stmt* pStmt, int nColumn)
{
    const unsigned char* pText = sqlite3_column_text(pStmt, nColumn);
    return pText ? std::string(reinterpret_cast<const char*>(pText),
                               static_cast<size_t>(sqlite3_column_bytes(pStmt, nColumn)))
                 : std::string();
}

class CStatement
{
public:
    CStatement() = default;
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    ~CStatement()
    {
        if (m_pStmt)
            sqlite3_finalize(m_pStmt);
    }
    sqlite3_stmt** Out() { return &m_pStmt; }
    sqlite3_stmt* Get() const { return m_pStmt; }

private:
    sqlite3_stmt* m_pStmt = nullptr;
};

// A statement prepared once per open connection and used again. Borrowing it hands it out ready to bind;
// giving it back resets it and clears its values, so that no row sees the values of the row before and a
// query holds no read lock on the file between calls.
class CCachedStatement
{
public:
    CCachedStatement() = default;
    CCachedStatement(const CCachedStatement&) = delete;
    CCachedStatement& operator=(const CCachedStatement&) = delete;
    ~CCachedStatement() { Finalize(); }
    void Finalize()
    {
        if (m_pStmt)
            sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
    }
    sqlite3_stmt* Get() const { return m_pStmt; }
    sqlite3_stmt** Out() { return &m_pStmt; }

private:
    sqlite3_stmt* m_pStmt = nullptr;
};

class CBorrowed
{
public:
    explicit CBorrowed(sqlite3_stmt* pStmt) : m_pStmt(pStmt) {}
    CBorrowed(const CBorrowed&) = delete;
    CBorrowed& operator=(const CBorrowed&) = delete;
    ~CBorrowed()
    {
        if (m_pStmt)
        {
            sqlite3_reset(m_pStmt);
            sqlite3_clear_bindings(m_pStmt);
        }
    }
    sqlite3_stmt* Get() const { return m_pStmt; }
    explicit operator bool() const { return m_pStmt != nullptr; }

private:
    sqlite3_stmt* m_pStmt;
};

class CSqliteLogDb final : public QvLogDb
{
public:
    ~CSqliteLogDb() override { Close(); }

    bool Create(const std::string& strPath) override
    {
        Close();
        if (!OpenConnection(strPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
            return false;
        // The table and its indexes in one transaction: one commit written through to the disk, not four.
        if (!Execute("BEGIN IMMEDIATE") || !Execute(kCreateTable) || !Execute(kCreateHashIndex) ||
            !Execute(kCreateTimeIndex) || !Execute(kCreateInvoiceIndex) || !Execute("COMMIT"))
        {
            const QvLogDbError error = m_error;
            Close();
            std::error_code ec;
            std::filesystem::remove(strPath, ec);
            m_error = error;
            return false;
        }
        m_bInvoiceColumns = true;
        return true;
    }

    bool Open(const std::string& strPath) override
    {
        Close();
        // A file that is not a database opens without complaint; the first read finds out.
        if (!OpenConnection(strPath, SQLITE_OPEN_READWRITE) || !Execute(kCheckDatabase))
        {
            const QvLogDbError error = m_error;
            Close();
            m_error = error;
            return false;
        }
        // Files of earlier versions get their indexes and columns now; one that cannot take them still works
        // as before, without invoices.
        const QvLogDbError kept = m_error;
        if (!Execute(kCreateHashIndex) || !Execute(kCreateTimeIndex))
            m_error = kept;
        m_bInvoiceColumns = AddInvoiceColumns();
        if (!m_bInvoiceColumns)
            m_error = kept;
        return true;
    }

    bool Close() override
    {
        if (m_pDb == nullptr)
            return true;
        // Rows of an open transaction are kept, not rolled back.
        if (!sqlite3_get_autocommit(m_pDb))
            Execute("COMMIT");
        for (CCachedStatement& statement : m_statements)
            statement.Finalize();
        const int nResult = sqlite3_close(m_pDb);
        if (nResult != SQLITE_OK)
        {
            SetError(nResult);
            return false;
        }
        m_pDb = nullptr;
        return true;
    }

    bool IsOpen() const override { return m_pDb != nullptr; }

    bool BeginTransaction() override { return m_pDb != nullptr && Execute("BEGIN IMMEDIATE"); }
    bool CommitTransaction() override
    {
        if (m_pDb == nullptr)
            return false;
        if (sqlite3_get_autocommit(m_pDb))
            return true;
        return Execute("COMMIT");
    }

    bool Insert(const QvLogRow& row) override
    {
        // SQLite would store a time it cannot write as NULL, and the row would be lost to every range.
        if (row.nEventTime < kFirstTime || row.nEventTime > kLastTime)
        {
            m_error = {SQLITE_RANGE, ResultText(SQLITE_RANGE),
                       "the event time lies outside the years 0 to 9999"};
            return false;
        }
        CBorrowed stmt(Borrow(m_bInvoiceColumns ? eInsert : eInsertEarlier));
        if (!stmt)
            return false;
        sqlite3_stmt* p = stmt.Get();
        sqlite3_bind_int(p, 1, static_cast<int16_t>(row.nEventLevel));
        sqlite3_bind_int64(p, 2, row.nEventTime);
        BindKept(p, 3, row.strEventIP);
        BindKept(p, 4, row.strEventComputer);
        BindKept(p, 5, row.strEventUser);
        sqlite3_bind_int(p, 6, static_cast<int16_t>(row.nEventType));
        if (row.bHasDrawingData)
        {
            BindKept(p, 7, row.strDataKey);
            BindKept(p, 8, row.strFullPath);
            BindKept(p, 9, row.strHash);
            sqlite3_bind_int(p, 10, row.nDrawingLength);
            sqlite3_bind_int(p, 11, row.nDrawingWidth);
        }
        if (m_bInvoiceColumns)
        {
            if (!row.strInvoiceKey.empty())
            {
                BindKept(p, 12, row.strInvoiceKey);
                BindKept(p, 13, row.strInvoice);
            }
            if (!row.strTaskName.empty())
                BindKept(p, 14, row.strTaskName);
            if (!row.strQueue.empty())
                BindKept(p, 15, row.strQueue);
            if (row.dScale > 0)
            {
                sqlite3_bind_double(p, 16, row.dScale);
                sqlite3_bind_int(p, 17, row.bTurned ? 1 : 0);
            }
            if (row.nJobSheets > 0)
                sqlite3_bind_int(p, 18, row.nJobSheets);
            if (row.nJobPages > 0)
                sqlite3_bind_int(p, 19, row.nJobPages);
            if (!row.strJob.empty())
                BindKept(p, 20, row.strJob);
            if (!row.strSellerName.empty())
                BindKept(p, 21, row.strSellerName);
            if (!row.strSellerTaxId.empty())
                BindKept(p, 22, row.strSellerTaxId);
            if (row.nPage > 0)
                sqlite3_bind_int(p, 23, row.nPage);
        }
        return StepToDone(p);
    }

    bool HashExists(const std::string& strHash, bool& bFound) override
    {
        bFound = false;
        CBorrowed stmt(Borrow(eHashExists));
        if (!stmt)
            return false;
        BindKept(stmt.Get(), 1, strHash);
        const int nResult = sqlite3_step(stmt.Get());
        if (nResult == SQLITE_ROW)
            bFound = true;
        else if (nResult != SQLITE_DONE)
            return SetError(nResult);
        return true;
    }

    bool HashesExist(const std::vector<std::string>& hashes, std::vector<char>& found) override
    {
        // One read transaction for all of them: the database is locked and checked for changes once, not
        // for every look-up. Inside a transaction already open the look-ups simply join it.
        const bool bOwn = m_pDb != nullptr && sqlite3_get_autocommit(m_pDb) && StepKept(eBegin);
        const bool bDone = QvLogDb::HashesExist(hashes, found);
        if (bOwn && !sqlite3_get_autocommit(m_pDb))
            StepKept(eCommit);
        return bDone;
    }

    bool Select(const QvLogFilter& filter, std::vector<QvLogRow>& rows) override
    {
        CBorrowed stmt(Borrow(m_bInvoiceColumns ? eSelect : eSelectEarlier));
        if (!stmt)
            return false;
        sqlite3_stmt* p = stmt.Get();
        BindFilter(p, filter);
        for (;;)
        {
            const int nResult = sqlite3_step(p);
            if (nResult == SQLITE_DONE)
                return true;
            if (nResult != SQLITE_ROW)
                return SetError(nResult);
            rows.push_back(ReadRow(p));
        }
    }
    bool FindInvoices(const std::vector<std::string>& keys,
                      std::vector<std::optional<QvLogRow>>& found) override
    {
        found.assign(keys.size(), std::nullopt);
        if (m_pDb == nullptr)
        {
            m_error = {SQLITE_MISUSE, ResultText(SQLITE_MISUSE), "the print log is not open"};
            return false;
        }
        if (!m_bInvoiceColumns)
            return true;
        // One read transaction for all of them, as for the digests.
        const bool bOwn = sqlite3_get_autocommit(m_pDb) && StepKept(eBegin);
        bool bDone = true;
        for (size_t i = 0; i < keys.size() && bDone; ++i)
        {
            if (keys[i].empty())
                continue;
            CBorrowed stmt(Borrow(eFindInvoice));
            if (!stmt)
            {
                bDone = false;
                break;
            }
            BindKept(stmt.Get(), 1, keys[i]);
            const int nResult = sqlite3_step(stmt.Get());
            if (nResult == SQLITE_ROW)
                found[i] = ReadRow(stmt.Get());
            else if (nResult != SQLITE_DONE)
                bDone = SetError(nResult);
        }
        if (bOwn && !sqlite3_get_autocommit(m_pDb))
            StepKept(eCommit);
        return bDone;
    }

    bool Delete(const QvLogFilter& filter, int& nDeleted) override
    {
        CBorrowed stmt(Borrow(eDelete));
        if (!stmt)
            return false;
        BindFilter(stmt.Get(), filter);
        if (!StepToDone(stmt.Get()))
            return false;
        nDeleted = sqlite3_changes(m_pDb);
        return true;
    }

    bool InsertJobOnce(const std::vector<QvLogRow>& rows) override
    {
        if (rows.empty())
            return true;
        if (m_pDb == nullptr)
        {
            m_error = {SQLITE_MISUSE, ResultText(SQLITE_MISUSE), "the print log is not open"};
            return false;
        }
        // The look-up and the rows in one write transaction: nobody writes the job between them.
        if (!Execute("BEGIN IMMEDIATE"))
            return false;
        bool bLogged = false;
        bool bDone = true;
        if (m_bInvoiceColumns && !rows.front().strJob.empty())
        {
            CBorrowed stmt(Borrow(eJobLogged));
            bDone = static_cast<bool>(stmt);
            if (bDone)
            {
                BindKept(stmt.Get(), 1, rows.front().strJob);
                const int nResult = sqlite3_step(stmt.Get());
                bLogged = nResult == SQLITE_ROW;
                bDone = nResult == SQLITE_ROW || nResult == SQLITE_DONE || SetError(nResult);
            }
        }
        for (size_t i = 0; bDone && !bLogged && i < rows.size(); ++i)
            bDone = Insert(rows[i]);
        if (!bDone)
        {
            const QvLogDbError error = m_error;
            Execute("ROLLBACK");
            m_error = error;
            return false;
        }
        return Execute("COMMIT");
    }

    const QvLogDbError& LastError() const override { return m_error; }

private:
    bool OpenConnection(const std::string& strPath, int nFlags)
    {
        // SQLite's memory statistics, which nothing here reads, take a lock at every allocation. The
        // setting must come before SQLite starts; later SQLite refuses it and nothing changes.
        static const int s_nConfigured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        (void)s_nConfigured;
        const int nResult = sqlite3_open_v2(strPath.c_str(), &m_pDb, nFlags, nullptr);
        if (nResult != SQLITE_OK)
        {
            SetError(nResult);
            sqlite3_close(m_pDb);
            m_pDb = nullptr;
            return false;
        }
        sqlite3_extended_result_codes(m_pDb, 1);
        // The main program and a second instance may log at the same time.
        sqlite3_busy_timeout(m_pDb, kBusyTimeoutMs);
        return true;
    }

    bool Prepare(const char* pszSql, CStatement& stmt)
    {
        if (m_pDb == nullptr)
        {
            m_error = {SQLITE_MISUSE, ResultText(SQLITE_MISUSE), "the print log is not open"};
            return false;
        }
        const int nResult = sqlite3_prepare_v2(m_pDb, pszSql, -1, stmt.Out(), nullptr);
        return nResult == SQLITE_OK || SetError(nResult);
    }

    enum Statement
    {
        eInsert,
        eHashExists,
        eSelect,
        eDelete,
        eBegin,
        eCommit,
        eInsertEarlier,
        eSelectEarlier,
        eFindInvoice,
        eJobLogged,
        eStatements
    };

    static QvLogRow ReadRow(sqlite3_stmt* p)
    {
        QvLogRow row;
        row.nId = sqlite3_column_int64(p, 0);
        row.nEventLevel = sqlite3_column_int(p, 1);
        row.nEventTime = sqlite3_column_int64(p, 2);
        row.strEventIP = ColumnText(p, 3);
        row.strEventComputer = ColumnText(p, 4);
        row.strEventUser = ColumnText(p, 5);
        row.nEventType = sqlite3_column_int(p, 6);
        row.bHasDrawingData = sqlite3_column_type(p, 7) != SQLITE_NULL ||
                              sqlite3_column_type(p, 8) != SQLITE_NULL ||
                              sqlite3_column_type(p, 9) != SQLITE_NULL;
        row.strDataKey = ColumnText(p, 7);
        row.strFullPath = ColumnText(p, 8);
        row.strHash = ColumnText(p, 9);
        row.nDrawingLength = sqlite3_column_int(p, 10);
        row.nDrawingWidth = sqlite3_column_int(p, 11);
        if (sqlite3_column_count(p) > 14)
        {
            row.strInvoiceKey = ColumnText(p, 12);
            row.strInvoice = ColumnText(p, 13);
            row.strTaskName = ColumnText(p, 14);
        }
        if (sqlite3_column_count(p) > 15)
            row.strQueue = ColumnText(p, 15);
        if (sqlite3_column_count(p) > 19)
        {
            row.dScale = sqlite3_column_double(p, 16);
            row.bTurned = sqlite3_column_int(p, 17) != 0;
            row.nJobSheets = sqlite3_column_int(p, 18);
            row.nJobPages = sqlite3_column_int(p, 19);
        }
        if (sqlite3_column_count(p) > 20)
            row.strJob = ColumnText(p, 20);
        if (sqlite3_column_count(p) > 22)
        {
            row.strSellerName = ColumnText(p, 21);
            row.strSellerTaxId = ColumnText(p, 22);
        }
        if (sqlite3_column_count(p) > 23)
            row.nPage = sqlite3_column_int(p, 23);
        return row;
    }

    // The invoice columns of a file of an earlier version, added where missing, and their index; false
    // when the file cannot take them.
    bool AddInvoiceColumns()
    {
        std::vector<std::string> names;
        {
            CStatement stmt;
            if (!Prepare(kColumns, stmt))
                return false;
            int nResult;
            while ((nResult = sqlite3_step(stmt.Get())) == SQLITE_ROW)
                names.push_back(ColumnText(stmt.Get(), 0));
            if (nResult != SQLITE_DONE)
                return SetError(nResult);
        }
        for (const auto& column : kAddedColumns)
        {
            if (std::find(names.begin(), names.end(), column[0]) == names.end() && !Execute(column[1]))
                return false;
        }
        return Execute(kCreateInvoiceIndex);
    }

    // The connection's prepared statement, made at its first use; null (and the error set) when it cannot
    // be prepared.
    sqlite3_stmt* Borrow(Statement eStatement)
    {
        static constexpr const char* kTexts[eStatements] = {
            kInsert,  kHashExists,    kSelect,        kDelete,      "BEGIN",
            "COMMIT", kInsertEarlier, kSelectEarlier, kFindInvoice, kJobLogged};
        CCachedStatement& statement = m_statements[eStatement];
        if (statement.Get() == nullptr)
        {
            if (m_pDb == nullptr)
            {
                m_error = {SQLITE_MISUSE, ResultText(SQLITE_MISUSE), "the print log is not open"};
                return nullptr;
            }
            const int nResult = sqlite3_prepare_v3(m_pDb, kTexts[eStatement], -1, SQLITE_PREPARE_PERSISTENT,
                                                   statement.Out(), nullptr);
            if (nResult != SQLITE_OK)
            {
                statement.Finalize();
                SetError(nResult);
                return nullptr;
            }
        }
        return statement.Get();
    }

    bool Execute(const char* pszSql)
    {
        CStatement stmt;
        if (!Prepare(pszSql, stmt))
            return false;
        int nResult;
        while ((nResult = sqlite3_step(stmt.Get())) == SQLITE_ROW)
        {
        }
        return nResult == SQLITE_DONE || SetError(nResult);
    }

    // A kept statement without values run once, as Execute runs one prepared for the call.
    bool StepKept(Statement eStatement)
    {
        CBorrowed stmt(Borrow(eStatement));
        return stmt && StepToDone(stmt.Get());
    }

    bool StepToDone(sqlite3_stmt* p)
    {
        const int nResult = sqlite3_step(p);
        return nResult == SQLITE_DONE || SetError(nResult);
    }

    // For texts that outlive the statement's use: they are not copied, and the borrowed statement's values
    // are cleared before the text can go.
    static void BindKept(sqlite3_stmt* p, int nIndex, const std::string& strText)
    {
        sqlite3_bind_text(p, nIndex, strText.data(), static_cast<int>(strText.size()), SQLITE_STATIC);
    }

    static void BindText(sqlite3_stmt* p, int nIndex, const std::string& strText)
    {
        sqlite3_bind_text(p, nIndex, strText.data(), static_cast<int>(strText.size()), SQLITE_TRANSIENT);
    }

    static void BindFilter(sqlite3_stmt* p, const QvLogFilter& filter)
    {
        if (filter.nEventType)
            sqlite3_bind_int(p, 1, *filter.nEventType);
        // A bound past what SQLite can write would compare with NULL and match nothing.
        if (filter.nFromTime)
            sqlite3_bind_int64(p, 2, std::clamp(*filter.nFromTime, kFirstTime, kLastTime));
        if (filter.nToTime)
            sqlite3_bind_int64(p, 3, std::clamp(*filter.nToTime, kFirstTime, kLastTime));
        if (!filter.strPathContains.empty())
            BindText(p, 4, EscapeLike(filter.strPathContains));
    }

    // Always false, so that failing paths can return it.
    bool SetError(int nResult)
    {
        m_error.nCode = nResult;
        m_error.strMessage = sqlite3_errstr(nResult);
        m_error.strDescription = m_pDb ? sqlite3_errmsg(m_pDb) : m_error.strMessage;
        return false;
    }

    sqlite3* m_pDb = nullptr;
    // Whether the open file has the invoice columns.
    bool m_bInvoiceColumns = false;
    CCachedStatement m_statements[eStatements];
    QvLogDbError m_error;
};
} // namespace

std::unique_ptr<QvLogDb> QvMakeSqliteLogDb()
{
    return std::make_unique<CSqliteLogDb>();
}
