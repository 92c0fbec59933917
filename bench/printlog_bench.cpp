// The office's print log on a PostgreSQL server against the user's own SQLite file. Driven by
// printlog_bench.sh, which times whole print runs with either log; this program gives the server and the
// log's own share of a run.
//   printlog_bench serve             starts a private server, prints its URI, stops it when stdin closes
//   printlog_bench reset URI         empties the server's log (the next run makes it again)
//   printlog_bench store URI FILE N  the log's work of a run of N invoices on each store: N digests and N
//                                    invoice keys looked up at intake, then N rows in one commit; prints
//                                    "store seconds=<s> cpu=<s>" for each
#include "bench/BenchSupport.h"
#include "platform/logdb/LogDb.h"
#include "tests/support/PostgresTestServer.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;

std::string DigestText(int64_t n)
{
    uint64_t a = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    uint64_t b = (a ^ (a >> 31)) * 0xBF58476D1CE4E5B9ull;
    char text[33];
    std::snprintf(text, sizeof(text), "%016llx%016llx", static_cast<unsigned long long>(a ^ (b >> 29)),
                  static_cast<unsigned long long>(b ^ (b >> 32)));
    return text;
}

QvLogRow RowOf(int i)
{
    QvLogRow row;
    row.nEventTime = 1700000000 + i;
    row.bHasDrawingData = true;
    row.strEventComputer = "bench";
    row.strEventUser = "clerk";
    row.strDataKey = "K" + std::to_string(i);
    row.strFullPath = "/archive/invoice-" + std::to_string(i) + ".pdf";
    row.strHash = DigestText(i);
    row.nDrawingLength = 2400;
    row.nDrawingWidth = 1400;
    row.strInvoiceKey = "044031900111|" + std::to_string(10000000 + i);
    row.strInvoice = "v1|" + row.strInvoiceKey;
    row.strTaskName = "bench";
    // How a page of a real run comes out: its scale, its job's size and its seller.
    row.dScale = 0.7071067811865476;
    row.bTurned = i % 2 != 0;
    row.nJobSheets = 250;
    row.nJobPages = 500;
    row.strJob = "3f2b8c1e-5d4a-4e6f-9a7b-" + std::to_string(100000000000 + i / 500);
    row.strSellerName = "深圳市示例科技有限公司";
    row.strSellerTaxId = "91440300MA5F" + std::to_string(100000 + i % 97);
    return row;
}

int Store(const char* pszName, QvLogDb& db, const std::string& strLocation, int n)
{
    const auto start = Clock::now();
    const double dCpu = bench::CpuSeconds();
    std::vector<std::string> hashes, keys;
    for (int i = 0; i < n; ++i)
    {
        hashes.push_back(DigestText(i));
        keys.push_back(RowOf(i).strInvoiceKey);
    }
    std::vector<char> found;
    std::vector<std::optional<QvLogRow>> invoices;
    if (!db.Open(strLocation) || !db.HashesExist(hashes, found) || !db.FindInvoices(keys, invoices) ||
        !db.BeginTransaction())
        return 1;
    for (int i = 0; i < n; ++i)
    {
        if (!db.Insert(RowOf(i)))
            return 1;
    }
    if (!db.CommitTransaction() || !db.Close())
        return 1;
    std::printf("%s seconds=%.4f cpu=%.4f count=%d\n", pszName, bench::SecondsSince(start),
                bench::CpuSeconds() - dCpu, n);
    return 0;
}

int Reset(const std::string& strUri)
{
    PGconn* pConn = PQconnectdb(strUri.c_str());
    if (PQstatus(pConn) != CONNECTION_OK)
        return 1;
    PQclear(PQexec(pConn, "DROP TABLE IF EXISTS PrintConvertLog; DROP TABLE IF EXISTS CorvaneLogVersion"));
    PQfinish(pConn);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string strMode = argc > 1 ? argv[1] : "";
    if (strMode == "serve")
    {
        PostgresTestServer server;
        const std::string strError = server.Start();
        if (!strError.empty())
        {
            std::fprintf(stderr, "%s\n", strError.c_str());
            return 1;
        }
        std::printf("%s\n", server.Uri().c_str());
        std::fflush(stdout);
        std::string strLine;
        while (std::getline(std::cin, strLine))
        {
        }
        return 0;
    }
    if (strMode == "reset" && argc == 3)
        return Reset(argv[2]);
    if (strMode == "store" && argc == 5)
    {
        const int n = std::atoi(argv[4]);
        if (Reset(argv[2]) != 0)
            return 1;
        std::remove(argv[3]);
        std::unique_ptr<QvLogDb> file = QvMakeSqliteLogDb();
        if (!file->Create(argv[3]) || !file->Close())
            return 1;
        std::unique_ptr<QvLogDb> server = QvMakePostgresLogDb(std::string());
        return Store("sqlite", *file, argv[3], n) || Store("postgresql", *server, argv[2], n);
    }
    std::fprintf(stderr, "usage: printlog_bench serve | reset URI | store URI FILE N\n");
    return 2;
}
