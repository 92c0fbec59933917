// Print log benchmark: the print log store against SQLite used directly, on the same file layout and the
// same statements. Driven by logdb_bench.sh, which times each as a whole process.
//   logdb_bench create DB                  makes an empty print log (untimed preparation)
//   logdb_bench insert ours|sqlite DB N    adds N rows in one transaction, as the print run adds its rows
//   logdb_bench lookup ours|sqlite DB N    looks up N digests, every other one logged
//   logdb_bench digest DB                  prints a digest of every row, to compare the two files
// The timed modes print "seconds=<s> cpu=<s>" of their loop and a count.

#include "bench/BenchSupport.h"
#include "platform/logdb/LogDb.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// A digest-like text of 32 hexadecimal digits for a number (the bench links only the store and SQLite).
std::string DigestText(int64_t n)
{
    uint64_t a = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    uint64_t b = (a ^ (a >> 31)) * 0xBF58476D1CE4E5B9ull;
    char text[33];
    std::snprintf(text, sizeof(text), "%016llx%016llx", static_cast<unsigned long long>(a ^ (b >> 29)),
                  static_cast<unsigned long long>(b ^ (b >> 32)));
    return text;
}

// A running digest of the rows (FNV-1a, 64 bits), to compare two files.
struct RowsDigest
{
    uint64_t nValue = 0xcbf29ce484222325ull;
    void Add(const std::string& strText)
    {
        for (unsigned char c : strText)
            nValue = (nValue ^ c) * 0x100000001b3ull;
    }
};

// The row the print run writes for page i.
QvLogRow RowOf(int i)
{
    QvLogRow row;
    row.nEventTime = 1700000000 + i;
    row.nEventType = i % 2;
    row.bHasDrawingData = true;
    row.strDataKey = "K" + std::to_string(i);
    row.strFullPath = "/archive/invoice-" + std::to_string(i) + ".pdf";
    row.strHash = DigestText(i);
    row.nDrawingLength = 2400;
    row.nDrawingWidth = 1400;
    return row;
}

// Digest i of a look-up: logged for even i.
std::string LookupDigest(int i)
{
    return DigestText(i % 2 == 0 ? i : -i - 1);
}

void Print(const char* lpszWhat, Clock::time_point start, double dCpu, int nCount)
{
    std::printf("%s seconds=%.4f cpu=%.4f count=%d\n", lpszWhat, bench::SecondsSince(start),
                bench::CpuSeconds() - dCpu, nCount);
}

int InsertOurs(const std::string& strDb, int n)
{
    std::unique_ptr<QvLogDb> db = QvMakeSqliteLogDb();
    const auto start = Clock::now();
    const double dCpu = bench::CpuSeconds();
    if (!db->Open(strDb) || !db->BeginTransaction())
        return 1;
    for (int i = 0; i < n; ++i)
    {
        if (!db->Insert(RowOf(i)))
            return 1;
    }
    if (!db->CommitTransaction() || !db->Close())
        return 1;
    Print("insert ours", start, dCpu, n);
    return 0;
}

int LookupOurs(const std::string& strDb, int n)
{
    std::unique_ptr<QvLogDb> db = QvMakeSqliteLogDb();
    const auto start = Clock::now();
    const double dCpu = bench::CpuSeconds();
    if (!db->Open(strDb))
        return 1;
    int nFound = 0;
    for (int i = 0; i < n; ++i)
    {
        bool bFound = false;
        if (!db->HashExists(LookupDigest(i), bFound))
            return 1;
        nFound += bFound;
    }
    db->Close();
    Print("lookup ours", start, dCpu, nFound);
    return 0;
}

// SQLite used directly: one connection, one statement prepared once, the same texts the store runs.
constexpr const char* kInsert =
    "INSERT INTO PrintConvertLog(EventLevel, EventTime, EventIP, EventComputer, EventUser, EventType, "
    "DataKey, FullPath, Hash, DrawingLength, DrawingWidth) "
    "VALUES(?1, datetime(?2, 'unixepoch'), ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr const char* kHashExists = "SELECT 1 FROM PrintConvertLog WHERE Hash = ?1 COLLATE NOCASE LIMIT 1";

void BindText(sqlite3_stmt* p, int nIndex, const std::string& strText)
{
    sqlite3_bind_text(p, nIndex, strText.data(), static_cast<int>(strText.size()), SQLITE_TRANSIENT);
}

int InsertSqlite(const std::string& strDb, int n)
{
    const auto start = Clock::now();
    const double dCpu = bench::CpuSeconds();
    sqlite3* pDb = nullptr;
    sqlite3_stmt* p = nullptr;
    if (sqlite3_open_v2(strDb.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(pDb, kInsert, -1, &p, nullptr) != SQLITE_OK)
        return 1;
    for (int i = 0; i < n; ++i)
    {
        const QvLogRow row = RowOf(i);
        sqlite3_bind_int(p, 1, row.nEventLevel);
        sqlite3_bind_int64(p, 2, row.nEventTime);
        BindText(p, 3, row.strEventIP);
        BindText(p, 4, row.strEventComputer);
        BindText(p, 5, row.strEventUser);
        sqlite3_bind_int(p, 6, row.nEventType);
        BindText(p, 7, row.strDataKey);
        BindText(p, 8, row.strFullPath);
        BindText(p, 9, row.strHash);
        sqlite3_bind_int(p, 10, row.nDrawingLength);
        sqlite3_bind_int(p, 11, row.nDrawingWidth);
        if (sqlite3_step(p) != SQLITE_DONE)
            return 1;
        sqlite3_reset(p);
    }
    sqlite3_finalize(p);
    if (sqlite3_exec(pDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_close(pDb) != SQLITE_OK)
        return 1;
    Print("insert sqlite", start, dCpu, n);
    return 0;
}

int LookupSqlite(const std::string& strDb, int n)
{
    const auto start = Clock::now();
    const double dCpu = bench::CpuSeconds();
    sqlite3* pDb = nullptr;
    sqlite3_stmt* p = nullptr;
    if (sqlite3_open_v2(strDb.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(pDb, kHashExists, -1, &p, nullptr) != SQLITE_OK)
        return 1;
    int nFound = 0;
    for (int i = 0; i < n; ++i)
    {
        BindText(p, 1, LookupDigest(i));
        const int nResult = sqlite3_step(p);
        if (nResult == SQLITE_ROW)
            ++nFound;
        else if (nResult != SQLITE_DONE)
            return 1;
        sqlite3_reset(p);
    }
    sqlite3_finalize(p);
    sqlite3_close(pDb);
    Print("lookup sqlite", start, dCpu, nFound);
    return 0;
}

int Digest(const std::string& strDb)
{
    std::unique_ptr<QvLogDb> db = QvMakeSqliteLogDb();
    std::vector<QvLogRow> rows;
    if (!db->Open(strDb) || !db->Select({}, rows))
        return 1;
    RowsDigest digest;
    for (const QvLogRow& row : rows)
    {
        const std::string strRow =
            std::to_string(row.nId) + '|' + std::to_string(row.nEventLevel) + '|' +
            std::to_string(row.nEventTime) + '|' + row.strEventIP + '|' + row.strEventComputer + '|' +
            row.strEventUser + '|' + std::to_string(row.nEventType) + '|' + row.strDataKey + '|' +
            row.strFullPath + '|' + row.strHash + '|' + std::to_string(row.nDrawingLength) + '|' +
            std::to_string(row.nDrawingWidth) + '\n';
        digest.Add(strRow);
    }
    std::printf("rows=%zu digest=%016llx\n", rows.size(), static_cast<unsigned long long>(digest.nValue));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string strMode = argc > 1 ? argv[1] : "";
    if (strMode == "create" && argc == 3)
    {
        std::remove(argv[2]);
        std::unique_ptr<QvLogDb> db = QvMakeSqliteLogDb();
        return db->Create(argv[2]) && db->Close() ? 0 : 1;
    }
    if (strMode == "digest" && argc == 3)
        return Digest(argv[2]);
    if ((strMode == "insert" || strMode == "lookup") && argc == 5)
    {
        const bool bOurs = std::strcmp(argv[2], "ours") == 0;
        const int n = std::atoi(argv[4]);
        if (strMode == "insert")
            return bOurs ? InsertOurs(argv[3], n) : InsertSqlite(argv[3], n);
        return bOurs ? LookupOurs(argv[3], n) : LookupSqlite(argv[3], n);
    }
    std::fprintf(stderr, "usage: logdb_bench create DB | insert|lookup ours|sqlite DB N | digest DB\n");
    return 2;
}
