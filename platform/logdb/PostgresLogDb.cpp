#include "platform/logdb/LogDb.h"
#include "platform/logdb/LogRowText.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace
{
// The schema's steps, applied in order from the version the database records; a database made by a later
// version of the program is used as it stands (columns are only ever added).
constexpr const char* kSchemaSteps[] = {
    // 1: the log's table with every column of the file store, as texts without length limits (the file store
    // keeps any length), the times as instants, and the key under which a row that waited is written once.
    "CREATE TABLE IF NOT EXISTS PrintConvertLog(ID BIGSERIAL PRIMARY KEY, EventLevel SMALLINT, "
    "EventTime TIMESTAMPTZ, EventIP TEXT, EventComputer TEXT, EventUser TEXT, EventType SMALLINT, DataKey "
    "TEXT, "
    "FullPath TEXT, Hash TEXT, DrawingLength INTEGER, DrawingWidth INTEGER, InvoiceKey TEXT, Invoice TEXT, "
    "TaskName TEXT, Queue TEXT, WaitKey TEXT UNIQUE);"
    "CREATE INDEX IF NOT EXISTS PrintConvertLog_Hash ON PrintConvertLog(lower(Hash));"
    "CREATE INDEX IF NOT EXISTS PrintConvertLog_EventTime ON PrintConvertLog(EventTime);"
    "CREATE INDEX IF NOT EXISTS PrintConvertLog_InvoiceKey ON PrintConvertLog(InvoiceKey)",
    // 2: how each page came out (its scale, a quarter turn), the size of its job, and the invoice's seller;
    // the rows of before keep them NULL, read as unknown.
    "ALTER TABLE PrintConvertLog ADD COLUMN IF NOT EXISTS Scale DOUBLE PRECISION, "
    "ADD COLUMN IF NOT EXISTS Turned SMALLINT, ADD COLUMN IF NOT EXISTS JobSheets INTEGER, "
    "ADD COLUMN IF NOT EXISTS JobPages INTEGER, ADD COLUMN IF NOT EXISTS Job TEXT, "
    "ADD COLUMN IF NOT EXISTS SellerName TEXT, ADD COLUMN IF NOT EXISTS SellerTaxId TEXT",
    // 3: the page of the invoice's file each row is for; rows of before keep it NULL, read as unknown.
    "ALTER TABLE PrintConvertLog ADD COLUMN IF NOT EXISTS Page INTEGER",
};
constexpr int kSchemaVersion = static_cast<int>(sizeof kSchemaSteps / sizeof kSchemaSteps[0]);

// Advisory lock keys: one while the schema is made or upgraded, one while rows are checked and written, so
// that of two programs logging one invoice at once the second sees the first's row.
constexpr const char* kSchemaLock = "4601736210457761";
const std::string kWriteLock = std::to_string(kQvLogWriteLockKey);

// Each statement after the lock sees what the lock's last holder committed. A server whose transactions are
// repeatable read or serializable by default would take their snapshot before the lock is granted: two
// programs would then miss each other's rows (or the second's commit would fail).
constexpr const char* kBegin = "BEGIN ISOLATION LEVEL READ COMMITTED";

constexpr const char* kVersionTable =
    "CREATE TABLE IF NOT EXISTS CorvaneLogVersion(Version INTEGER NOT NULL)";
constexpr const char* kReadVersion = "SELECT coalesce(max(Version), 0) FROM CorvaneLogVersion";

// The times the file store can write: 0000-01-01 00:00:00 to 9999-12-31 23:59:59 UTC.
constexpr int64_t kFirstTime = -62167219200;
constexpr int64_t kLastTime = 253402300799;

// Every row of a commit in one statement, each column an array parameter.
constexpr const char* kInsertRows =
    "INSERT INTO PrintConvertLog(EventLevel, EventTime, EventIP, EventComputer, EventUser, EventType, "
    "DataKey, FullPath, Hash, DrawingLength, DrawingWidth, InvoiceKey, Invoice, TaskName, Queue, WaitKey, "
    "Scale, Turned, JobSheets, JobPages, Job, SellerName, SellerTaxId, Page) "
    "SELECT r.l, to_timestamp(r.t), r.ip, r.c, r.u, r.y, r.k, r.p, r.h, r.dl, r.dw, r.ik, r.i, r.tn, r.q, "
    "r.w, r.s, r.tu, r.js, r.jp, r.j, r.sn, r.st, r.pg "
    "FROM unnest($1::smallint[], $2::bigint[], $3::text[], $4::text[], $5::text[], $6::smallint[], "
    "$7::text[], $8::text[], $9::text[], $10::integer[], $11::integer[], $12::text[], $13::text[], "
    "$14::text[], $15::text[], $16::text[], $17::double precision[], $18::smallint[], $19::integer[], "
    "$20::integer[], $21::text[], $22::text[], $23::text[], $24::integer[]) "
    "AS r(l, t, ip, c, u, y, k, p, h, dl, dw, ik, i, tn, q, w, s, tu, js, jp, j, sn, st, pg) "
    "ON CONFLICT (WaitKey) DO NOTHING";
constexpr int kInsertColumns = 24;

#define QV_PG_COLUMNS                                                                                        \
    "l.ID, l.EventLevel, extract(epoch FROM l.EventTime)::bigint, l.EventIP, l.EventComputer, l.EventUser, " \
    "l.EventType, l.DataKey, l.FullPath, l.Hash, l.DrawingLength, l.DrawingWidth, l.InvoiceKey, l.Invoice, " \
    "l.TaskName, l.Queue, l.Scale, l.Turned, l.JobSheets, l.JobPages, l.Job, l.SellerName, l.SellerTaxId, "  \
    "l.Page"

// The earliest row of each key or digest asked for, by its place in the array ($1) from 1.
constexpr const char* kFindByKeys =
    "SELECT DISTINCT ON (a.n) a.n, " QV_PG_COLUMNS " FROM unnest($1::text[]) WITH ORDINALITY AS a(v, n) "
    "JOIN PrintConvertLog l ON l.InvoiceKey = a.v WHERE a.v <> '' ORDER BY a.n, l.EventTime, l.ID";
constexpr const char* kFindByHashes =
    "SELECT DISTINCT ON (a.n) a.n, " QV_PG_COLUMNS " FROM unnest($1::text[]) WITH ORDINALITY AS a(v, n) "
    "JOIN PrintConvertLog l ON lower(l.Hash) = lower(a.v) WHERE a.v <> '' ORDER BY a.n, l.EventTime, l.ID";

// The file store compares paths without regard to ASCII case only, so only ASCII letters are folded here.
#define QV_PG_ASCII_LOWER(x) "translate(" x ", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"
// Parameters $1 type, $2 and $3 range, $4 path text with its LIKE wildcards escaped; NULL means any.
#define QV_PG_WHERE                                                                                          \
    " WHERE ($1::smallint IS NULL OR l.EventType = $1::smallint)"                                            \
    " AND ($2::bigint IS NULL OR l.EventTime >= to_timestamp($2::bigint))"                                   \
    " AND ($3::bigint IS NULL OR l.EventTime <= to_timestamp($3::bigint))"                                   \
    " AND ($4::text IS NULL OR " QV_PG_ASCII_LOWER("l.FullPath") " LIKE '%' || " QV_PG_ASCII_LOWER(          \
        "$4::text") " || '%' ESCAPE '\\')"

constexpr const char* kSelect =
    "SELECT 0, " QV_PG_COLUMNS " FROM PrintConvertLog l" QV_PG_WHERE " ORDER BY l.EventTime, l.ID";
constexpr const char* kDelete = "DELETE FROM PrintConvertLog l" QV_PG_WHERE;

// How long one connection attempt may take when the location does not say.
constexpr const char* kConnectTimeout = "5";
// Look-ups meet an away server at most this often (a connection to a host that does not answer waits its
// whole time-out); writes try it every time, so that rows go in as soon as it is back.
constexpr std::chrono::seconds kRetryEvery(10);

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

// One array parameter's text: every element quoted, so that no value can end or split the array.
class CArrayText
{
public:
    void Add(const std::string& strValue)
    {
        Open();
        m_strText.push_back('"');
        for (char c : strValue)
        {
            if (c == '"' || c == '\\')
                m_strText.push_back('\\');
            m_strText.push_back(c);
        }
        m_strText.push_back('"');
    }
    void AddNull()
    {
        Open();
        m_strText += "NULL";
    }
    void Add(int64_t nValue)
    {
        Open();
        m_strText += std::to_string(nValue);
    }
    // A number already written as text (digits, sign, point, exponent: nothing that needs quoting).
    void AddNumber(const std::string& strNumber)
    {
        Open();
        m_strText += strNumber;
    }
    void AddText(const std::string& strValue, bool bNullWhenEmpty)
    {
        if (bNullWhenEmpty && strValue.empty())
            AddNull();
        else
            Add(strValue);
    }
    const std::string& Text()
    {
        if (!m_bClosed)
        {
            if (m_strText.empty())
                m_strText = "{";
            m_strText.push_back('}');
            m_bClosed = true;
        }
        return m_strText;
    }

private:
    void Open() { m_strText.push_back(m_strText.empty() ? '{' : ','); }
    std::string m_strText;
    bool m_bClosed = false;
};

// A row that could not reach the server, with the key under which it is written once.
struct WaitingRow
{
    std::string strWaitKey;
    QvLogRow row;
};

// Waiting rows are kept one a line (QvLogRowText). Lines of the first form hold the columns up to the
// queue, the second adds those up to the seller, the third the page. Each form keeps its own file, so that a
// program of before never meets a line it cannot read (and would drop with its file).
constexpr size_t kWaitingFieldsBefore = 2 + QvLogRowText::kFieldsThroughQueue;
constexpr size_t kWaitingFieldsSeller = 2 + QvLogRowText::kFieldsThroughSeller;
constexpr size_t kWaitingFields = 2 + QvLogRowText::kFields;

std::string WaitingLine(const WaitingRow& waiting)
{
    std::string strLine;
    QvLogRowText::AppendField(strLine, "3");
    QvLogRowText::AppendField(strLine, waiting.strWaitKey);
    QvLogRowText::AppendRow(strLine, waiting.row);
    return strLine;
}

bool ParseWaitingLine(const std::string& strLine, WaitingRow& waiting)
{
    const std::vector<std::string> f = QvLogRowText::SplitFields(strLine);
    const bool bKnown = (f.size() == kWaitingFieldsBefore && f[0] == "1") ||
                        (f.size() == kWaitingFieldsSeller && f[0] == "2") ||
                        (f.size() == kWaitingFields && f[0] == "3");
    if (!bKnown || f[1].empty())
        return false;
    waiting.strWaitKey = f[1];
    return QvLogRowText::ReadRow(f, 2, f.size() - 2, waiting.row);
}

// A text's 64-bit FNV-1a hash, the same in every build.
uint64_t StableHash(const std::string& strText)
{
    uint64_t nHash = 14695981039346656037ull;
    for (unsigned char c : strText)
    {
        nHash ^= c;
        nHash *= 1099511628211ull;
    }
    return nHash;
}

// The key a page's row of a job is written under, the same wherever it is written from: by the program
// that printed the job, or by one that settles the job after it crashed. Rows without a job or page get a
// key of their own.
std::string NewWaitKey();
std::string RowWaitKey(const QvLogRow& row)
{
    if (row.strJob.empty() || row.nPage <= 0)
        return NewWaitKey();
    char sz[24];
    std::snprintf(sz, sizeof sz, "%016llx", static_cast<unsigned long long>(StableHash(row.strFullPath)));
    return "job:" + row.strJob + ":" + sz + ":" + row.strHash + ":" + std::to_string(row.nPage);
}

std::string NewWaitKey()
{
    static thread_local std::mt19937_64 random(
        std::random_device{}() ^ static_cast<uint64_t>(::getpid()) << 32 ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    char sz[40];
    std::snprintf(sz, sizeof sz, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return sz;
}

class CResult
{
public:
    explicit CResult(PGresult* p = nullptr) : m_p(p) {}
    CResult(const CResult&) = delete;
    CResult& operator=(const CResult&) = delete;
    ~CResult()
    {
        if (m_p)
            PQclear(m_p);
    }
    PGresult* Get() const { return m_p; }
    void Reset(PGresult* p)
    {
        if (m_p)
            PQclear(m_p);
        m_p = p;
    }
    ExecStatusType Status() const { return m_p ? PQresultStatus(m_p) : PGRES_FATAL_ERROR; }

private:
    PGresult* m_p;
};

// Parameter values for PQexecParams: null where the optional is empty.
class CParams
{
public:
    void Add(const std::optional<std::string>& value) { m_values.push_back(value); }
    int Count() const { return static_cast<int>(m_values.size()); }
    std::vector<const char*> Pointers() const
    {
        std::vector<const char*> pointers;
        for (const auto& value : m_values)
            pointers.push_back(value ? value->c_str() : nullptr);
        return pointers;
    }

private:
    std::vector<std::optional<std::string>> m_values;
};

// The PostgreSQL store: one connection, used by one thread at a time. Rows inserted inside a transaction are
// held here and written at its commit in one short server transaction under the write lock, after the
// check that finds invoices logged meanwhile by another program. A server that cannot be reached turns every
// write into a waiting row (in memory, and appended and synced to the waiting file before the call returns);
// the server is tried again at later calls, and waiting rows go in, each once, when it answers.
class CPostgresLogDb final : public QvLogDb
{
public:
    explicit CPostgresLogDb(std::string strWaitFolder) : m_strWaitFolder(std::move(strWaitFolder)) {}
    ~CPostgresLogDb() override { Close(); }

    bool Create(const std::string& strLocation) override { return Open(strLocation); }

    bool Open(const std::string& strLocation) override { return OpenLocation(strLocation, true); }

    bool Probe(const std::string& strLocation) override
    {
        if (!OpenLocation(strLocation, false))
            return false;
        return Close();
    }

    bool Close() override
    {
        if (!m_bOpen)
            return true;
        bool bDone = true;
        // Rows of an open transaction are kept, not dropped.
        if (m_bInTransaction)
            bDone = CommitTransaction();
        if (m_bAway)
            TryBack();
        Disconnect();
        m_bOpen = false;
        m_bAway = false;
        return bDone;
    }

    bool IsOpen() const override { return m_bOpen; }

    bool BeginTransaction() override
    {
        if (!m_bOpen)
            return NotOpen();
        m_bInTransaction = true;
        return true;
    }

    bool CommitTransaction() override
    {
        if (!m_bOpen)
            return NotOpen();
        if (!m_bInTransaction)
            return true;
        m_bInTransaction = false;
        std::vector<QvLogRow> rows;
        rows.swap(m_held);
        return WriteOrWait(rows);
    }

    bool Insert(const QvLogRow& row) override
    {
        if (!m_bOpen)
            return NotOpen();
        if (row.nEventTime < kFirstTime || row.nEventTime > kLastTime)
        {
            m_error = {QvLogDbFailure::ServerError, "out of range",
                       "the event time lies outside the years 0 to 9999"};
            return false;
        }
        const QvLogRow stored = AsStored(row);
        if (m_bInTransaction)
        {
            m_held.push_back(stored);
            return true;
        }
        return WriteOrWait({stored});
    }

    bool HashExists(const std::string& strHash, bool& bFound) override
    {
        std::vector<char> found;
        const bool bDone = HashesExist({strHash}, found);
        bFound = !found.empty() && found[0];
        return bDone;
    }

    bool HashesExist(const std::vector<std::string>& hashes, std::vector<char>& found) override
    {
        found.assign(hashes.size(), 0);
        std::vector<std::optional<QvLogRow>> rows;
        const bool bDone = FindRows(kFindByHashes, hashes, rows);
        for (size_t i = 0; i < hashes.size(); ++i)
            found[i] = rows.size() > i && rows[i].has_value();
        return bDone;
    }

    bool FindInvoices(const std::vector<std::string>& keys,
                      std::vector<std::optional<QvLogRow>>& found) override
    {
        return FindRows(kFindByKeys, keys, found);
    }

    bool Select(const QvLogFilter& filter, std::vector<QvLogRow>& rows) override
    {
        CResult result;
        if (!ExecFiltered(kSelect, filter, result))
            return false;
        for (int i = 0; i < PQntuples(result.Get()); ++i)
            rows.push_back(ReadRow(result.Get(), i, 1));
        return true;
    }

    bool Delete(const QvLogFilter& filter, int& nDeleted) override
    {
        CResult result;
        if (!ExecFiltered(kDelete, filter, result))
            return false;
        nDeleted = std::atoi(PQcmdTuples(result.Get()));
        return true;
    }

    bool InsertJobOnce(const std::vector<QvLogRow>& rows) override
    {
        // Rows of a job's pages are written under keys of their own: the server and the waiting file take
        // each once, also while the server is away.
        const bool bKeyed =
            std::all_of(rows.begin(), rows.end(),
                        [](const QvLogRow& row) { return !row.strJob.empty() && row.nPage > 0; });
        if (!bKeyed)
            return QvLogDb::InsertJobOnce(rows);
        return InsertTogether(rows);
    }

    bool SelectWaiting(const QvLogFilter& filter, std::vector<QvLogRow>& rows) override
    {
        if (!m_bOpen)
            return NotOpen();
        std::vector<QvLogRow> matched;
        for (const WaitingRow& waiting : m_waiting)
        {
            if (Matches(filter, waiting.row))
                matched.push_back(waiting.row);
        }
        for (const QvLogRow& row : m_held)
        {
            if (Matches(filter, row))
                matched.push_back(row);
        }
        std::stable_sort(matched.begin(), matched.end(),
                         [](const QvLogRow& a, const QvLogRow& b) { return a.nEventTime < b.nEventTime; });
        rows.insert(rows.end(), matched.begin(), matched.end());
        return true;
    }

    const QvLogDbError& LastError() const override { return m_error; }

    std::vector<QvLogNotice> TakeNotices() override
    {
        std::vector<QvLogNotice> notices;
        notices.swap(m_notices);
        return notices;
    }

private:
    bool OpenLocation(const std::string& strLocation, bool bWaitWhenAway)
    {
        Close();
        m_strLocation = strLocation;
        m_strPassword.clear();
        char* pszError = nullptr;
        PQconninfoOption* pOptions = PQconninfoParse(strLocation.c_str(), &pszError);
        if (pOptions == nullptr || !QvIsServerLogLocation(strLocation))
        {
            // libpq's message about a URI it cannot read may quote a part of it.
            std::string strMessage = pszError ? Trimmed(pszError) : "not a postgresql:// URI";
            for (const std::string& strSecret : QvLogLocationPasswords(strLocation))
            {
                for (size_t n = strMessage.find(strSecret); n != std::string::npos;
                     n = strMessage.find(strSecret, n + 3))
                    strMessage.replace(n, strSecret.size(), "***");
            }
            m_error = {QvLogDbFailure::BadLocation, "bad location", strMessage};
            PQfreemem(pszError);
            PQconninfoFree(pOptions);
            return false;
        }
        for (PQconninfoOption* p = pOptions; p->keyword; ++p)
        {
            if (std::strcmp(p->keyword, "password") == 0 && p->val)
                m_strPassword = p->val;
        }
        PQconninfoFree(pOptions);
        m_strWaitFile.clear();
        m_strWaitFileSeller.clear();
        m_strWaitFileBefore.clear();
        if (!m_strWaitFolder.empty())
        {
            // One waiting file per server and database, named without the password.
            const std::string strMasked = QvMaskLogLocation(strLocation);
            char sz[24];
            std::snprintf(sz, sizeof sz, "%016llx",
                          static_cast<unsigned long long>(std::hash<std::string>()(strMasked)));
            const std::filesystem::path folder(m_strWaitFolder);
            m_strWaitFile = (folder / ("PrintLogWaitingPages-" + std::string(sz) + ".txt")).string();
            // Where programs of before keep their rows, in the lines of the second form.
            m_strWaitFileSeller = (folder / ("PrintLogWaitingRows-" + std::string(sz) + ".txt")).string();
            // Where programs of before keep the rows they could not write, in the lines of the first form.
            m_strWaitFileBefore = (folder / ("PrintLogWaiting-" + std::string(sz) + ".txt")).string();
        }
        if (!Connect())
        {
            if (!bWaitWhenAway || m_error.nCode != QvLogDbFailure::Unreachable || m_strWaitFile.empty())
                return false;
            // The server may come back: rows wait until it does.
            m_bOpen = true;
            m_bAway = true;
            m_lastTry = std::chrono::steady_clock::now();
            LoadWaiting();
            return true;
        }
        m_bOpen = true;
        if (!MakeSchema())
        {
            Disconnect();
            m_bOpen = false;
            return false;
        }
        LoadWaiting();
        WriteWaiting();
        return true;
    }

    bool Connect()
    {
        Disconnect();
        const char* const keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* const values[] = {kConnectTimeout, "corvane", m_strLocation.c_str(), nullptr};
        m_pConn = PQconnectdbParams(keywords, values, 1);
        if (m_pConn && PQstatus(m_pConn) == CONNECTION_OK)
        {
            PQsetClientEncoding(m_pConn, "UTF8");
            // Scales come back as the very numbers written, also from servers whose default rounds them.
            CResult(PQexec(m_pConn, "SET extra_float_digits = 3"));
            // The server's notices ("already exists, skipping") are no news to the user.
            PQsetNoticeProcessor(
                m_pConn, [](void*, const char*) {}, nullptr);
            return true;
        }
        const std::string strMessage = m_pConn ? Trimmed(PQerrorMessage(m_pConn)) : "out of memory";
        int nCode = QvLogDbFailure::Unreachable;
        std::string strKind = "server unreachable";
        // The server's texts are the only way libpq tells these apart before a session exists.
        if (strMessage.find("does not exist") != std::string::npos &&
            strMessage.find("database") != std::string::npos)
        {
            nCode = QvLogDbFailure::NoDatabase;
            strKind = "no such database";
        }
        else if ((m_pConn && PQconnectionNeedsPassword(m_pConn)) ||
                 strMessage.find("authentication") != std::string::npos ||
                 strMessage.find("password") != std::string::npos ||
                 strMessage.find("pg_hba.conf") != std::string::npos ||
                 strMessage.find("role") != std::string::npos)
        {
            nCode = QvLogDbFailure::LoginRefused;
            strKind = "login refused";
        }
        m_error = {nCode, strKind, strMessage};
        Disconnect();
        return false;
    }

    void Disconnect()
    {
        if (m_pConn)
            PQfinish(m_pConn);
        m_pConn = nullptr;
    }

    bool MakeSchema()
    {
        if (!Run(kBegin) ||
            !Run((std::string("SELECT pg_advisory_xact_lock(") + kSchemaLock + ")").c_str()) ||
            !Run(kVersionTable))
            return Rollback();
        CResult version(PQexec(m_pConn, kReadVersion));
        if (version.Status() != PGRES_TUPLES_OK)
        {
            SetServerError(version.Get());
            return Rollback();
        }
        const int nVersion = std::atoi(PQgetvalue(version.Get(), 0, 0));
        for (int nStep = nVersion; nStep < kSchemaVersion; ++nStep)
        {
            if (!Run(kSchemaSteps[nStep]))
                return Rollback();
        }
        if (nVersion < kSchemaVersion)
        {
            CParams params;
            params.Add(std::to_string(kSchemaVersion));
            if (!Run("DELETE FROM CorvaneLogVersion") ||
                !RunParams("INSERT INTO CorvaneLogVersion(Version) VALUES($1::integer)", params))
                return Rollback();
        }
        return Run("COMMIT") || Rollback();
    }

    bool Rollback()
    {
        if (m_pConn && PQtransactionStatus(m_pConn) != PQTRANS_IDLE)
            CResult(PQexec(m_pConn, "ROLLBACK"));
        return false;
    }

    bool Run(const char* pszSql)
    {
        CResult result(PQexec(m_pConn, pszSql));
        if (result.Status() == PGRES_COMMAND_OK || result.Status() == PGRES_TUPLES_OK)
            return true;
        return SetServerError(result.Get());
    }

    bool RunParams(const char* pszSql, const CParams& params, CResult* pResult = nullptr)
    {
        const std::vector<const char*> values = params.Pointers();
        CResult local;
        CResult& result = pResult ? *pResult : local;
        result.Reset(
            PQexecParams(m_pConn, pszSql, params.Count(), nullptr, values.data(), nullptr, nullptr, 0));
        PGresult* p = result.Get();
        const ExecStatusType status = result.Status();
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return true;
        return SetServerError(p);
    }

    // Always false, so that failing paths can return it. A lost connection marks the server as away.
    bool SetServerError(PGresult* pResult)
    {
        const char* pszState = pResult ? PQresultErrorField(pResult, PG_DIAG_SQLSTATE) : nullptr;
        const std::string strMessage = Trimmed(pResult && *PQresultErrorMessage(pResult)
                                                   ? PQresultErrorMessage(pResult)
                                                   : (m_pConn ? PQerrorMessage(m_pConn) : "no connection"));
        const bool bLost = m_pConn == nullptr || PQstatus(m_pConn) != CONNECTION_OK ||
                           (pszState && std::strncmp(pszState, "08", 2) == 0) ||
                           (pszState && std::strncmp(pszState, "57P", 3) == 0);
        m_error = {bLost ? QvLogDbFailure::Unreachable : QvLogDbFailure::ServerError,
                   pszState ? pszState : (bLost ? "server unreachable" : "server error"), strMessage};
        if (bLost)
            m_bLostNow = true;
        return false;
    }

    bool NotOpen()
    {
        m_error = {QvLogDbFailure::ServerError, "not open", "the print log is not open"};
        return false;
    }

    // A message without its trailing newline, and without the password should the server quote it.
    std::string Trimmed(std::string strText) const
    {
        while (!strText.empty() && (strText.back() == '\n' || strText.back() == ' '))
            strText.pop_back();
        if (!m_strPassword.empty())
        {
            for (size_t n = strText.find(m_strPassword); n != std::string::npos;
                 n = strText.find(m_strPassword, n + 3))
                strText.replace(n, m_strPassword.size(), "***");
        }
        return strText;
    }

    // Whether the server answers now; an away server is tried again at most every kRetryEvery.
    bool Reachable(bool bForce = false)
    {
        if (!m_bAway)
            return m_pConn != nullptr;
        if (!bForce && std::chrono::steady_clock::now() - m_lastTry < kRetryEvery)
            return false;
        return TryBack();
    }

    bool TryBack()
    {
        m_lastTry = std::chrono::steady_clock::now();
        const QvLogDbError kept = m_error;
        if (!Connect() || !MakeSchema())
        {
            Disconnect();
            m_error = kept;
            return false;
        }
        m_bAway = false;
        WriteWaiting();
        return !m_bAway;
    }

    // After a call that lost the server: the connection is dropped and the next calls wait for it.
    void GoneAway()
    {
        m_bLostNow = false;
        m_bAway = true;
        m_lastTry = std::chrono::steady_clock::now();
        Disconnect();
    }

    bool WriteOrWait(const std::vector<QvLogRow>& rows)
    {
        if (rows.empty())
            return true;
        if (Reachable(true))
        {
            std::vector<WaitingRow> keyed;
            for (const QvLogRow& row : rows)
                keyed.push_back({RowWaitKey(row), row});
            if (WriteRows(keyed))
                return true;
            if (!m_bLostNow)
                return false;
            GoneAway();
        }
        return Wait(rows);
    }

    // The rows written in one server transaction under the write lock, after looking up the invoices and
    // digests they log among the rows already there.
    bool WriteRows(const std::vector<WaitingRow>& allRows)
    {
        if (!Run(kBegin) || !Run((std::string("SELECT pg_advisory_xact_lock(") + kWriteLock + ")").c_str()))
            return Rollback();
        // Waiting rows the server took already (a program that ended after writing them and before emptying
        // its file) are neither written again nor taken for another program's.
        std::vector<WaitingRow> rows;
        {
            CArrayText waitKeys;
            bool bAnyKey = false;
            for (const WaitingRow& waiting : allRows)
            {
                if (!waiting.strWaitKey.empty())
                {
                    waitKeys.Add(waiting.strWaitKey);
                    bAnyKey = true;
                }
            }
            std::set<std::string> taken;
            if (bAnyKey)
            {
                CParams params;
                params.Add(waitKeys.Text());
                CResult result;
                if (!RunParams("SELECT WaitKey FROM PrintConvertLog WHERE WaitKey = ANY($1::text[])", params,
                               &result))
                    return Rollback();
                for (int i = 0; i < PQntuples(result.Get()); ++i)
                    taken.insert(Value(result.Get(), i, 0));
            }
            for (const WaitingRow& waiting : allRows)
            {
                if (waiting.strWaitKey.empty() || !taken.count(waiting.strWaitKey))
                    rows.push_back(waiting);
            }
        }
        m_nWritten = static_cast<int64_t>(rows.size());
        if (rows.empty())
            return Run("COMMIT") || Rollback();
        std::vector<std::string> keys, hashes;
        std::set<std::string> seenKeys, seenHashes;
        std::vector<const QvLogRow*> keyRows, hashRows;
        for (const WaitingRow& waiting : rows)
        {
            const QvLogRow& row = waiting.row;
            if (!row.strInvoiceKey.empty())
            {
                if (seenKeys.insert(row.strInvoiceKey).second)
                {
                    keys.push_back(row.strInvoiceKey);
                    keyRows.push_back(&row);
                }
            }
            else if (!row.strHash.empty() && seenHashes.insert(row.strHash).second)
            {
                hashes.push_back(row.strHash);
                hashRows.push_back(&row);
            }
        }
        std::vector<std::optional<QvLogRow>> byKey, byHash;
        if (!QueryRows(kFindByKeys, keys, byKey) || !QueryRows(kFindByHashes, hashes, byHash))
            return Rollback();

        CArrayText columns[kInsertColumns];
        for (const WaitingRow& waiting : rows)
        {
            const QvLogRow& r = waiting.row;
            columns[0].Add(static_cast<int16_t>(r.nEventLevel));
            columns[1].Add(r.nEventTime);
            columns[2].Add(r.strEventIP);
            columns[3].Add(r.strEventComputer);
            columns[4].Add(r.strEventUser);
            columns[5].Add(static_cast<int16_t>(r.nEventType));
            for (int c : {6, 7, 8})
            {
                const std::string& strValue = c == 6 ? r.strDataKey : c == 7 ? r.strFullPath : r.strHash;
                if (r.bHasDrawingData)
                    columns[c].Add(strValue);
                else
                    columns[c].AddNull();
            }
            if (r.bHasDrawingData)
            {
                columns[9].Add(r.nDrawingLength);
                columns[10].Add(r.nDrawingWidth);
            }
            else
            {
                columns[9].AddNull();
                columns[10].AddNull();
            }
            columns[11].AddText(r.strInvoiceKey, true);
            if (r.strInvoiceKey.empty())
                columns[12].AddNull();
            else
                columns[12].Add(r.strInvoice);
            columns[13].AddText(r.strTaskName, true);
            columns[14].AddText(r.strQueue, true);
            columns[15].AddText(waiting.strWaitKey, true);
            // Unknown sizes and scales stay NULL, as the file store keeps them.
            if (r.dScale > 0)
            {
                columns[16].AddNumber(QvLogRowText::DoubleText(r.dScale));
                columns[17].Add(r.bTurned ? 1 : 0);
            }
            else
            {
                columns[16].AddNull();
                columns[17].AddNull();
            }
            for (const auto& [nColumn, nValue] : {std::pair{18, r.nJobSheets}, std::pair{19, r.nJobPages}})
            {
                if (nValue > 0)
                    columns[nColumn].Add(nValue);
                else
                    columns[nColumn].AddNull();
            }
            columns[20].AddText(r.strJob, true);
            columns[21].AddText(r.strSellerName, true);
            columns[22].AddText(r.strSellerTaxId, true);
            if (r.nPage > 0)
                columns[23].Add(r.nPage);
            else
                columns[23].AddNull();
        }
        CParams params;
        for (CArrayText& column : columns)
            params.Add(column.Text());
        if (!RunParams(kInsertRows, params) || !Run("COMMIT"))
            return Rollback();
        for (size_t i = 0; i < byKey.size(); ++i)
        {
            if (byKey[i])
                m_notices.push_back({QvLogNotice::ePrintedMeanwhile, 0, *keyRows[i], *byKey[i]});
        }
        for (size_t i = 0; i < byHash.size(); ++i)
        {
            if (byHash[i])
                m_notices.push_back({QvLogNotice::ePrintedMeanwhile, 0, *hashRows[i], *byHash[i]});
        }
        return true;
    }

    // The rows appended to the waiting file and synced before this returns, so that a crash loses none.
    bool Wait(const std::vector<QvLogRow>& rows)
    {
        if (m_strWaitFile.empty())
            return false;
        std::string strLines;
        std::vector<WaitingRow> waiting;
        std::set<std::string> kept;
        for (const WaitingRow& each : m_waiting)
            kept.insert(each.strWaitKey);
        for (const QvLogRow& row : rows)
        {
            // A job's row that waits already (settled once more after a crash) waits once.
            WaitingRow keyed{RowWaitKey(row), row};
            if (!kept.insert(keyed.strWaitKey).second)
                continue;
            waiting.push_back(std::move(keyed));
            strLines += WaitingLine(waiting.back()) + "\n";
        }
        if (waiting.empty())
            return true;
        std::error_code ec;
        std::filesystem::create_directories(m_strWaitFolder, ec);
        const int fd = ::open(m_strWaitFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        bool bWritten = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        for (size_t nDone = 0; bWritten && nDone < strLines.size();)
        {
            const ssize_t n = ::write(fd, strLines.data() + nDone, strLines.size() - nDone);
            bWritten = n > 0;
            nDone += n > 0 ? static_cast<size_t>(n) : 0;
        }
        bWritten = bWritten && ::fdatasync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!bWritten)
        {
            const QvLogDbError lost = m_error;
            m_error = {lost.nCode, lost.strMessage,
                       lost.strDescription + "; the rows could not be kept in " + m_strWaitFile + ": " +
                           std::strerror(errno)};
            return false;
        }
        m_waiting.insert(m_waiting.end(), waiting.begin(), waiting.end());
        m_notices.push_back({QvLogNotice::eRowsWaiting, static_cast<int64_t>(m_waiting.size()), {}, {}});
        return true;
    }

    // The waiting files' rows, as another run of the program (of this version or of one before) may have
    // left them.
    void LoadWaiting()
    {
        m_waiting.clear();
        for (const std::string& strFile : {m_strWaitFileBefore, m_strWaitFileSeller, m_strWaitFile})
        {
            if (strFile.empty())
                continue;
            std::FILE* pFile = std::fopen(strFile.c_str(), "re");
            if (!pFile)
                continue;
            ::flock(::fileno(pFile), LOCK_SH);
            ReadWaiting(pFile, m_waiting);
            std::fclose(pFile);
        }
    }

    static void ReadWaiting(std::FILE* pFile, std::vector<WaitingRow>& rows)
    {
        std::string strLine;
        for (int c; (c = std::fgetc(pFile)) != EOF;)
        {
            if (c != '\n')
            {
                strLine.push_back(static_cast<char>(c));
                continue;
            }
            WaitingRow waiting;
            // A line cut short by a crash while it was written is the only one that cannot be read.
            if (ParseWaitingLine(strLine, waiting))
                rows.push_back(std::move(waiting));
            strLine.clear();
        }
    }

    // Every row of the waiting files written, each once (by its wait key, also when another program or an
    // earlier run wrote it already), and the files emptied.
    void WriteWaiting()
    {
        if (m_pConn == nullptr)
            return;
        bool bAll = true;
        for (const std::string& strFile : {m_strWaitFileBefore, m_strWaitFileSeller, m_strWaitFile})
        {
            if (!strFile.empty() && !WriteWaitingFile(strFile))
            {
                bAll = false;
                break;
            }
        }
        if (bAll)
            m_waiting.clear();
        if (!bAll && m_bLostNow)
            GoneAway();
    }

    // One waiting file's rows written and the file emptied; true also when there is no such file.
    bool WriteWaitingFile(const std::string& strFile)
    {
        const int fd = ::open(strFile.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return true;
        if (::flock(fd, LOCK_EX) != 0)
        {
            ::close(fd);
            return false;
        }
        std::vector<WaitingRow> rows;
        if (std::FILE* pFile = ::fdopen(::dup(fd), "r"))
        {
            ReadWaiting(pFile, rows);
            std::fclose(pFile);
        }
        const bool bWritten = rows.empty() || WriteRows(rows);
        const bool bEmptied = bWritten && ::ftruncate(fd, 0) == 0;
        // Rows the server had taken already (written again after a crash) are no news.
        if (bEmptied && !rows.empty() && m_nWritten > 0)
            m_notices.push_back({QvLogNotice::eRowsWritten, m_nWritten, {}, {}});
        ::close(fd);
        return bEmptied;
    }

    bool QueryRows(const char* pszSql, const std::vector<std::string>& values,
                   std::vector<std::optional<QvLogRow>>& found)
    {
        found.assign(values.size(), std::nullopt);
        if (values.empty())
            return true;
        CArrayText array;
        for (const std::string& strValue : values)
            array.Add(strValue);
        CParams params;
        params.Add(array.Text());
        CResult result;
        if (!RunParams(pszSql, params, &result))
            return false;
        for (int i = 0; i < PQntuples(result.Get()); ++i)
        {
            const long nPlace = std::atol(PQgetvalue(result.Get(), i, 0));
            if (nPlace >= 1 && static_cast<size_t>(nPlace) <= values.size())
                found[static_cast<size_t>(nPlace - 1)] = ReadRow(result.Get(), i, 1);
        }
        return true;
    }

    // Look-ups by key or digest: from the server where it answers, and among the rows waiting here and those
    // of the open transaction, which the server does not have yet.
    bool FindRows(const char* pszSql, const std::vector<std::string>& values,
                  std::vector<std::optional<QvLogRow>>& found)
    {
        found.assign(values.size(), std::nullopt);
        if (!m_bOpen)
            return NotOpen();
        bool bDone = false;
        if (Reachable())
        {
            bDone = QueryRows(pszSql, values, found);
            if (!bDone && m_bLostNow)
                GoneAway();
        }
        else
            m_error = {QvLogDbFailure::Unreachable, "server unreachable", "the print log's server is away"};
        const bool bByKey = pszSql == kFindByKeys;
        const auto match = [bByKey](const QvLogRow& row, const std::string& strValue)
        {
            if (strValue.empty())
                return false;
            if (bByKey)
                return row.strInvoiceKey == strValue;
            return row.strHash.size() == strValue.size() &&
                   std::equal(row.strHash.begin(), row.strHash.end(), strValue.begin(),
                              [](char a, char b) { return std::tolower(a) == std::tolower(b); });
        };
        for (size_t i = 0; i < values.size(); ++i)
        {
            if (found[i])
                continue;
            for (const WaitingRow& waiting : m_waiting)
            {
                if (match(waiting.row, values[i]))
                {
                    found[i] = waiting.row;
                    break;
                }
            }
            // The rows of the open transaction count as logged, as they do in the file store.
            for (size_t r = 0; r < m_held.size() && !found[i]; ++r)
            {
                if (match(m_held[r], values[i]))
                    found[i] = m_held[r];
            }
        }
        return bDone;
    }

    // The row as the server keeps it and gives it back (what it leaves NULL reads as empty), so that rows
    // held or waiting here read as they will once written.
    static QvLogRow AsStored(QvLogRow row)
    {
        row.nId = 0;
        row.nEventLevel = static_cast<int16_t>(row.nEventLevel);
        row.nEventType = static_cast<int16_t>(row.nEventType);
        if (!row.bHasDrawingData)
        {
            row.strDataKey.clear();
            row.strFullPath.clear();
            row.strHash.clear();
            row.nDrawingLength = 0;
            row.nDrawingWidth = 0;
        }
        if (row.strInvoiceKey.empty())
            row.strInvoice.clear();
        if (!(row.dScale > 0))
        {
            row.dScale = 0.0;
            row.bTurned = false;
        }
        row.nJobSheets = std::max(row.nJobSheets, 0);
        row.nJobPages = std::max(row.nJobPages, 0);
        return row;
    }

    // The filter as the server applies it (QV_PG_WHERE), for rows it does not have yet.
    static bool Matches(const QvLogFilter& filter, const QvLogRow& row)
    {
        if (filter.nEventType && row.nEventType != *filter.nEventType)
            return false;
        if (filter.nFromTime && row.nEventTime < std::clamp(*filter.nFromTime, kFirstTime, kLastTime))
            return false;
        if (filter.nToTime && row.nEventTime > std::clamp(*filter.nToTime, kFirstTime, kLastTime))
            return false;
        if (filter.strPathContains.empty())
            return true;
        // Like the server, without regard to ASCII case only, and a row without a path matches no text.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        const std::string& strPath = row.strFullPath;
        const std::string& strText = filter.strPathContains;
        return row.bHasDrawingData &&
               std::search(strPath.begin(), strPath.end(), strText.begin(), strText.end(),
                           [&](char a, char b) { return lower(a) == lower(b); }) != strPath.end();
    }

    bool ExecFiltered(const char* pszSql, const QvLogFilter& filter, CResult& result)
    {
        if (!m_bOpen)
            return NotOpen();
        if (!Reachable())
        {
            m_error = {QvLogDbFailure::Unreachable, "server unreachable", "the print log's server is away"};
            return false;
        }
        CParams params;
        params.Add(filter.nEventType ? std::optional<std::string>(std::to_string(*filter.nEventType))
                                     : std::nullopt);
        params.Add(filter.nFromTime ? std::optional<std::string>(std::to_string(
                                          std::clamp(*filter.nFromTime, kFirstTime, kLastTime)))
                                    : std::nullopt);
        params.Add(filter.nToTime ? std::optional<std::string>(
                                        std::to_string(std::clamp(*filter.nToTime, kFirstTime, kLastTime)))
                                  : std::nullopt);
        params.Add(filter.strPathContains.empty()
                       ? std::nullopt
                       : std::optional<std::string>(EscapeLike(filter.strPathContains)));
        if (RunParams(pszSql, params, &result))
            return true;
        if (m_bLostNow)
            GoneAway();
        return false;
    }

    static std::string Value(PGresult* p, int nRow, int nColumn)
    {
        return PQgetisnull(p, nRow, nColumn)
                   ? std::string()
                   : std::string(PQgetvalue(p, nRow, nColumn),
                                 static_cast<size_t>(PQgetlength(p, nRow, nColumn)));
    }

    static QvLogRow ReadRow(PGresult* p, int nRow, int nFirst)
    {
        QvLogRow row;
        const auto number = [&](int c) { return std::atoll(PQgetvalue(p, nRow, nFirst + c)); };
        row.nId = number(0);
        row.nEventLevel = static_cast<int32_t>(number(1));
        row.nEventTime = number(2);
        row.strEventIP = Value(p, nRow, nFirst + 3);
        row.strEventComputer = Value(p, nRow, nFirst + 4);
        row.strEventUser = Value(p, nRow, nFirst + 5);
        row.nEventType = static_cast<int32_t>(number(6));
        row.bHasDrawingData = !PQgetisnull(p, nRow, nFirst + 7) || !PQgetisnull(p, nRow, nFirst + 8) ||
                              !PQgetisnull(p, nRow, nFirst + 9);
        row.strDataKey = Value(p, nRow, nFirst + 7);
        row.strFullPath = Value(p, nRow, nFirst + 8);
        row.strHash = Value(p, nRow, nFirst + 9);
        row.nDrawingLength = static_cast<int32_t>(number(10));
        row.nDrawingWidth = static_cast<int32_t>(number(11));
        row.strInvoiceKey = Value(p, nRow, nFirst + 12);
        row.strInvoice = Value(p, nRow, nFirst + 13);
        row.strTaskName = Value(p, nRow, nFirst + 14);
        row.strQueue = Value(p, nRow, nFirst + 15);
        if (!PQgetisnull(p, nRow, nFirst + 16))
        {
            try
            {
                row.dScale = QvLogRowText::ParseDouble(Value(p, nRow, nFirst + 16));
            }
            catch (const std::exception&)
            {
                row.dScale = 0.0;
            }
        }
        row.bTurned = number(17) != 0;
        row.nJobSheets = static_cast<int32_t>(number(18));
        row.nJobPages = static_cast<int32_t>(number(19));
        row.strJob = Value(p, nRow, nFirst + 20);
        row.strSellerName = Value(p, nRow, nFirst + 21);
        row.strSellerTaxId = Value(p, nRow, nFirst + 22);
        row.nPage = static_cast<int32_t>(number(23));
        return row;
    }

    std::string m_strWaitFolder;
    std::string m_strWaitFile;
    std::string m_strWaitFileSeller;
    std::string m_strWaitFileBefore;
    std::string m_strLocation;
    std::string m_strPassword;
    PGconn* m_pConn = nullptr;
    bool m_bOpen = false;
    bool m_bAway = false;
    // Set by a failure that lost the connection, until the caller has turned to waiting.
    bool m_bLostNow = false;
    bool m_bInTransaction = false;
    // The rows the last WriteRows wrote.
    int64_t m_nWritten = 0;
    std::chrono::steady_clock::time_point m_lastTry;
    // The rows of the open transaction, written at its commit.
    std::vector<QvLogRow> m_held;
    // The rows in the waiting file.
    std::vector<WaitingRow> m_waiting;
    std::vector<QvLogNotice> m_notices;
    QvLogDbError m_error;
};
} // namespace

std::unique_ptr<QvLogDb> QvMakePostgresLogDb(const std::string& strWaitFolder)
{
    return std::make_unique<CPostgresLogDb>(strWaitFolder);
}
