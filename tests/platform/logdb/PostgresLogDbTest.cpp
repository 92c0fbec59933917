#include "platform/logdb/LogDb.h"

#include "tests/support/PostgresTestServer.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
constexpr int64_t kMarch1 = 1772323200; // 2026-03-01 00:00:00 UTC

QvLogRow Row(int64_t nTime, int32_t nType, const std::string& strPath, const std::string& strHash,
             const std::string& strKey = std::string())
{
    QvLogRow row;
    row.nEventTime = nTime;
    row.nEventType = nType;
    row.bHasDrawingData = true;
    row.strDataKey = "key";
    row.strFullPath = strPath;
    row.strHash = strHash;
    row.nDrawingLength = 2970;
    row.nDrawingWidth = 2100;
    row.strEventComputer = "pc-01";
    row.strEventUser = "anna";
    if (!strKey.empty())
    {
        row.strInvoiceKey = strKey;
        row.strInvoice = "v1|" + strKey;
        row.strTaskName = "任务 " + strKey;
    }
    return row;
}

// Every bit of a double: two scales that print alike but differ fail.
std::string Exact(double d)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%a", d);
    return sz;
}

std::string Describe(const QvLogRow& row)
{
    return std::to_string(row.nEventLevel) + "|" + std::to_string(row.nEventTime) + "|" + row.strEventIP +
           "|" + row.strEventComputer + "|" + row.strEventUser + "|" + std::to_string(row.nEventType) + "|" +
           (row.bHasDrawingData ? "D" : "-") + "|" + row.strDataKey + "|" + row.strFullPath + "|" +
           row.strHash + "|" + std::to_string(row.nDrawingLength) + "x" + std::to_string(row.nDrawingWidth) +
           "|" + row.strInvoiceKey + "|" + row.strInvoice + "|" + row.strTaskName + "|" + row.strQueue + "|" +
           Exact(row.dScale) + (row.bTurned ? "T" : "-") + "|" + std::to_string(row.nJobSheets) + "/" +
           std::to_string(row.nJobPages) + "|" + row.strJob + "|" + row.strSellerName + "|" +
           row.strSellerTaxId + "|p" + std::to_string(row.nPage);
}

// The scale, how it came out, the job's size and the seller: what a page printed by a job of this program
// carries besides its file and invoice.
QvLogRow Printed(QvLogRow row, double dScale, bool bTurned, int nSheets, int nPages,
                 const std::string& strJob, const std::string& strSeller, const std::string& strTaxId)
{
    row.dScale = dScale;
    row.bTurned = bTurned;
    row.nJobSheets = nSheets;
    row.nJobPages = nPages;
    row.strJob = strJob;
    row.strSellerName = strSeller;
    row.strSellerTaxId = strTaxId;
    return row;
}

// Rows with texts that would break a statement or an array written into SQL, and every kind of field.
std::vector<QvLogRow> VariedRows()
{
    std::vector<QvLogRow> stored = {
        Row(kMarch1 + 100, 0, "/inv/ABC.pdf", "0CC175B9C0F1B6A831C399E269772661", "0440|111"),
        Row(kMarch1 + 200, 0, "/inv/100%.pdf", "2", "x\"},{\"y"),
        Row(kMarch1 + 300, 0, "/inv/o'neil'); DROP TABLE PrintConvertLog; --.pdf", "3"),
        Row(kMarch1 + 400, 1, "/inv/a_b.pdf", "4", "NULL"),
        Row(kMarch1 + 500, 0, "/inv/Ärger,{x}.pdf", "5"),
        Row(kMarch1 + 50, 0, "C:\\inv\\w\\\"q\".pdf", "6", "back\\slash"),
        Row(kMarch1 + 300, 2, "/inv/tab\there\nnewline.pdf", "7"),
    };
    stored[1].strQueue = "Office_A";
    // Scales that no short decimal writes exactly, a turned page, job sizes and sellers with texts that
    // would break an array or a statement written into SQL.
    stored[0] = Printed(stored[0], 0.7071067811865476, true, 3, 6, "job-1", "深圳市\"示例\"科技有限公司",
                        "91440300MA5F000000");
    stored[1] = Printed(stored[1], 1.0 / 3.0, false, 3, 6, "job-1", "a,b}{\\", "");
    stored[3] = Printed(stored[3], 2.5e-7, true, 0, 0, "", "", "91440300MA5F000000");
    stored[5] = Printed(stored[5], 0.0, true, 7, 0, "NULL", "O'Neil'); --", "NULL");
    stored[2].nEventLevel = 3;
    stored[2].strEventIP = "fe80::1";
    QvLogRow bare;
    bare.nEventTime = kMarch1 + 600;
    stored.push_back(bare);
    return stored;
}

// Filters of each kind, with texts that are wildcards or quotes in SQL.
std::vector<QvLogFilter> VariedFilters()
{
    return {
        {},
        {0, {}, {}, ""},
        {{}, kMarch1 + 200, kMarch1 + 400, ""},
        {{}, kMarch1 + 201, kMarch1 + 299, ""},
        {{}, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), ""},
        {{}, {}, {}, "abc"},
        {{}, {}, {}, "%"},
        {{}, {}, {}, "a_b"},
        {{}, {}, {}, "o'neil'); drop"},
        {{}, {}, {}, "x' OR '1'='1"},
        {{}, {}, {}, "\\inv\\"},
        {{}, {}, {}, "ärger"},
        {{}, {}, {}, "Ärger"},
        {{}, {}, {}, "\t"},
        {0, kMarch1, kMarch1 + 250, "inv/"},
    };
}

// One private server for every case; each case starts from an empty log and its own waiting folder.
class PostgresLogDbTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!PostgresTestServer::Available())
            return;
        s_pServer = new PostgresTestServer;
        s_strStartError = s_pServer->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }

    void SetUp() override
    {
        if (!PostgresTestServer::Available())
            GTEST_SKIP() << "the PostgreSQL server programs are not installed (/usr/lib/postgresql/*/bin)";
        ASSERT_TRUE(s_strStartError.empty()) << s_strStartError;
        if (!s_pServer->Running())
        {
            ASSERT_EQ(s_pServer->StartServer(), "");
        }
        s_pServer->Psql("DROP TABLE IF EXISTS PrintConvertLog; DROP TABLE IF EXISTS CorvaneLogVersion");
        m_wait = s_pServer->Root() /
                 ("wait-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_wait);
        m_pDb = QvMakePostgresLogDb(m_wait.string());
    }
    void TearDown() override
    {
        m_pDb.reset();
        if (s_pServer && !s_pServer->Running())
            s_pServer->StartServer();
    }

    std::vector<QvLogRow> Select(QvLogDb& db, const QvLogFilter& filter)
    {
        std::vector<QvLogRow> rows;
        EXPECT_TRUE(db.Select(filter, rows)) << db.LastError().strDescription;
        return rows;
    }

    // How many of n programs opening the log at once (and so making its schema) opened and closed it.
    int OpenedAtOnce(int n) const
    {
        std::atomic<int> nOpened{0};
        std::vector<std::thread> openers;
        for (int i = 0; i < n; ++i)
        {
            openers.emplace_back(
                [&]
                {
                    std::unique_ptr<QvLogDb> pDb = QvMakePostgresLogDb(m_wait.string());
                    if (pDb->Open(s_pServer->Uri()) && pDb->Close())
                        ++nOpened;
                });
        }
        for (std::thread& opener : openers)
            opener.join();
        return nOpened;
    }

    static size_t Count(const std::vector<QvLogNotice>& notices, QvLogNotice::Kind nKind)
    {
        return static_cast<size_t>(std::count_if(notices.begin(), notices.end(),
                                                 [nKind](const QvLogNotice& n) { return n.nKind == nKind; }));
    }

    static PostgresTestServer* s_pServer;
    static std::string s_strStartError;
    fs::path m_wait;
    std::unique_ptr<QvLogDb> m_pDb;
};

PostgresTestServer* PostgresLogDbTest::s_pServer = nullptr;
std::string PostgresLogDbTest::s_strStartError;

TEST_F(PostgresLogDbTest, MakesTheSchemaOnceWithItsVersionAlsoWhenTwoProgramsOpenAtOnce)
{
    EXPECT_EQ(OpenedAtOnce(4), 4);
    EXPECT_EQ(s_pServer->Psql("SELECT string_agg(Version::text, ',') FROM CorvaneLogVersion"), "3");
    EXPECT_EQ(s_pServer->Psql("SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM "
                              "information_schema.columns WHERE table_name = 'printconvertlog'"),
              "id,eventlevel,eventtime,eventip,eventcomputer,eventuser,eventtype,datakey,fullpath,hash,"
              "drawinglength,drawingwidth,invoicekey,invoice,taskname,queue,waitkey,scale,turned,jobsheets,"
              "jobpages,job,sellername,sellertaxid,page");
    // Opening a log made before keeps its rows.
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1, 0, "/a.pdf", "aa")));
    ASSERT_TRUE(m_pDb->Close());
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    EXPECT_EQ(Select(*m_pDb, {}).size(), 1u);
}

// A log made by the program before the scale, job and seller were kept: its schema as that program made it,
// a row it wrote, and a row it left waiting on this machine in its own form. The program of now upgrades the
// schema, keeps the rows (their new fields unknown) and writes every field of its own rows.
TEST_F(PostgresLogDbTest, ALogOfTheSchemaBeforeGainsTheNewColumnsAndKeepsItsRows)
{
    ASSERT_EQ(
        s_pServer->Psql(
            "CREATE TABLE CorvaneLogVersion(Version INTEGER NOT NULL); "
            "INSERT INTO CorvaneLogVersion VALUES (1); "
            "CREATE TABLE PrintConvertLog(ID BIGSERIAL PRIMARY KEY, EventLevel SMALLINT, "
            "EventTime TIMESTAMPTZ, EventIP TEXT, EventComputer TEXT, EventUser TEXT, EventType SMALLINT, "
            "DataKey TEXT, FullPath TEXT, Hash TEXT, DrawingLength INTEGER, DrawingWidth INTEGER, "
            "InvoiceKey TEXT, Invoice TEXT, TaskName TEXT, Queue TEXT, WaitKey TEXT UNIQUE); "
            "CREATE INDEX PrintConvertLog_Hash ON PrintConvertLog(lower(Hash)); "
            "CREATE INDEX PrintConvertLog_EventTime ON PrintConvertLog(EventTime); "
            "CREATE INDEX PrintConvertLog_InvoiceKey ON PrintConvertLog(InvoiceKey); "
            "INSERT INTO PrintConvertLog(EventLevel, EventTime, EventComputer, EventType, DataKey, "
            "FullPath, Hash, DrawingLength, DrawingWidth, InvoiceKey, Invoice, TaskName, Queue) VALUES "
            "(0, to_timestamp(1772323200), 'pc-old', 0, 'key', '/old/a.pdf', 'aa', 2970, 2100, 'K-old', "
            "'v1|K-old', 'task', 'Q1')"),
        "");
    // The earlier program's waiting file: its name from the location without the password, its lines of
    // eighteen fields.
    fs::create_directories(m_wait);
    char szName[24];
    std::snprintf(
        szName, sizeof szName, "%016llx",
        static_cast<unsigned long long>(std::hash<std::string>()(QvMaskLogLocation(s_pServer->Uri()))));
    const fs::path before = m_wait / ("PrintLogWaiting-" + std::string(szName) + ".txt");
    std::ofstream(before) << "1\twait-key-of-before\t0\t" << kMarch1 + 5
                          << "\t\tpc-old\tanna\t0\t1\tkey\t/old/waited.pdf\tbb\t2970\t2100\t\t\t\t\n";

    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri())) << m_pDb->LastError().strDescription;
    EXPECT_EQ(s_pServer->Psql("SELECT string_agg(Version::text, ',') FROM CorvaneLogVersion"), "3");
    EXPECT_EQ(fs::file_size(before), 0u) << "the earlier program's waiting row went in";
    const QvLogRow mine = Printed(Row(kMarch1 + 10, 0, "/new/b.pdf", "cc", "K-new"), 0.8125, true, 2, 4,
                                  "job-7", "示例公司", "91440300MA5F000000");
    ASSERT_TRUE(m_pDb->Insert(mine));

    const std::vector<QvLogRow> rows = Select(*m_pDb, {});
    ASSERT_EQ(rows.size(), 3u);
    const struct
    {
        const char* pszPath;
        const char* pszComputer;
        const char* pszQueue;
    } kept[] = {{"/old/a.pdf", "pc-old", "Q1"}, {"/old/waited.pdf", "pc-old", ""}};
    for (size_t i = 0; i < std::size(kept); ++i)
    {
        SCOPED_TRACE(kept[i].pszPath);
        EXPECT_EQ(rows[i].strFullPath, kept[i].pszPath);
        EXPECT_EQ(rows[i].strEventComputer, kept[i].pszComputer);
        EXPECT_EQ(rows[i].strQueue, kept[i].pszQueue);
        EXPECT_EQ(rows[i].dScale, 0.0);
        EXPECT_FALSE(rows[i].bTurned);
        EXPECT_EQ(rows[i].nJobSheets, 0);
        EXPECT_EQ(rows[i].nJobPages, 0);
        EXPECT_EQ(rows[i].strJob, "");
        EXPECT_EQ(rows[i].strSellerName, "");
        EXPECT_EQ(rows[i].strSellerTaxId, "");
    }
    QvLogRow expected = mine;
    expected.nId = rows[2].nId;
    EXPECT_EQ(Describe(rows[2]), Describe(expected));
    EXPECT_EQ(
        s_pServer->Psql("SELECT count(*) FROM PrintConvertLog WHERE Scale IS NULL AND JobSheets IS NULL "
                        "AND SellerName IS NULL"),
        "2")
        << "unknown is NULL on the server, as in the user's own file";

    // The program before goes on logging into the upgraded log with its own statement.
    ASSERT_EQ(s_pServer->Psql("INSERT INTO PrintConvertLog(EventLevel, EventTime, EventType, FullPath, Hash) "
                              "VALUES (0, to_timestamp(1772323300), 0, '/old/later.pdf', 'dd')"),
              "");
    std::vector<std::optional<QvLogRow>> found;
    ASSERT_TRUE(m_pDb->FindInvoices({"K-old", "K-new"}, found));
    ASSERT_TRUE(found[0] && found[1]);
    EXPECT_EQ(found[0]->strQueue, "Q1");
    EXPECT_EQ(Describe(*found[1]), Describe(expected));
    EXPECT_EQ(Select(*m_pDb, {}).size(), 4u);
}

// The statistics, filters and duplicate look-ups give on the server what they give in the user's own file,
// for the same rows, with texts that would break a statement or an array written into SQL.
TEST_F(PostgresLogDbTest, AnswersAsTheFileStoreDoesForTheSameRows)
{
    const fs::path file = m_wait.parent_path() / "same-rows.mdb";
    fs::remove(file);
    std::unique_ptr<QvLogDb> pFile = QvMakeSqliteLogDb();
    ASSERT_TRUE(pFile->Create(file.string()));
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri())) << m_pDb->LastError().strDescription;

    const std::vector<QvLogRow> stored = VariedRows();
    // One transaction and single rows alike.
    ASSERT_TRUE(m_pDb->BeginTransaction());
    ASSERT_TRUE(pFile->BeginTransaction());
    for (size_t i = 0; i < stored.size(); ++i)
    {
        if (i == 4)
        {
            ASSERT_TRUE(m_pDb->CommitTransaction());
            ASSERT_TRUE(pFile->CommitTransaction());
        }
        ASSERT_TRUE(m_pDb->Insert(stored[i])) << m_pDb->LastError().strDescription;
        ASSERT_TRUE(pFile->Insert(stored[i]));
    }

    const std::vector<QvLogFilter> filters = VariedFilters();
    for (size_t i = 0; i < std::size(filters); ++i)
    {
        SCOPED_TRACE("filter " + std::to_string(i));
        const std::vector<QvLogRow> fromServer = Select(*m_pDb, filters[i]);
        const std::vector<QvLogRow> fromFile = Select(*pFile, filters[i]);
        ASSERT_EQ(fromServer.size(), fromFile.size());
        for (size_t r = 0; r < fromFile.size(); ++r)
            EXPECT_EQ(Describe(fromServer[r]), Describe(fromFile[r]));
    }

    const std::vector<std::string> hashes = {
        "0cc175b9c0f1b6a831c399e269772661", "2", "x' OR '1'='1", "%", "", "7", "\"", "{}"};
    std::vector<char> onServer, inFile;
    ASSERT_TRUE(m_pDb->HashesExist(hashes, onServer));
    ASSERT_TRUE(pFile->HashesExist(hashes, inFile));
    EXPECT_EQ(onServer, inFile);
    EXPECT_EQ(onServer, (std::vector<char>{1, 1, 0, 0, 0, 1, 0, 0}));

    const std::vector<std::string> keys = {"0440|111", "x\"},{\"y", "NULL", "", "back\\slash", "nope"};
    std::vector<std::optional<QvLogRow>> serverInvoices, fileInvoices;
    ASSERT_TRUE(m_pDb->FindInvoices(keys, serverInvoices));
    ASSERT_TRUE(pFile->FindInvoices(keys, fileInvoices));
    ASSERT_EQ(serverInvoices.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        SCOPED_TRACE(keys[i]);
        ASSERT_EQ(serverInvoices[i].has_value(), fileInvoices[i].has_value());
        if (serverInvoices[i])
        {
            EXPECT_EQ(Describe(*serverInvoices[i]), Describe(*fileInvoices[i]));
        }
    }
    EXPECT_TRUE(serverInvoices[0] && serverInvoices[1] && serverInvoices[2] && serverInvoices[4]);

    for (const QvLogFilter& filter :
         {QvLogFilter{{}, {}, {}, "%"}, QvLogFilter{1, {}, {}, ""}, QvLogFilter{}})
    {
        int nOnServer = -1, nInFile = -2;
        ASSERT_TRUE(m_pDb->Delete(filter, nOnServer));
        ASSERT_TRUE(pFile->Delete(filter, nInFile));
        EXPECT_EQ(nOnServer, nInFile);
    }
    EXPECT_TRUE(Select(*m_pDb, {}).empty());
}

// Two programs commit the same invoice while a third holds the write lock: when it lets go, one goes first
// and the other sees its row and says so. Without the lock both would look before either wrote.
TEST_F(PostgresLogDbTest, OfTwoProgramsLoggingOneInvoiceAtOnceTheSecondSeesTheFirst)
{
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    ASSERT_TRUE(m_pDb->Close());
    PGconn* pHolder = PQconnectdb(s_pServer->Uri().c_str());
    ASSERT_EQ(PQstatus(pHolder), CONNECTION_OK) << PQerrorMessage(pHolder);
    PQclear(PQexec(pHolder, ("SELECT pg_advisory_lock(" + std::to_string(kQvLogWriteLockKey) + ")").c_str()));

    std::unique_ptr<QvLogDb> stores[2] = {QvMakePostgresLogDb(m_wait.string()),
                                          QvMakePostgresLogDb(m_wait.string())};
    std::vector<QvLogNotice> notices[2];
    bool bCommitted[2] = {false, false};
    std::vector<std::thread> machines;
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(stores[i]->Open(s_pServer->Uri()));
        ASSERT_TRUE(stores[i]->BeginTransaction());
        QvLogRow row = Row(kMarch1 + i, 0, "/machine" + std::to_string(i) + "/inv.pdf",
                           "hash-" + std::to_string(i), "044031900111|12345678");
        row.strEventComputer = "pc-" + std::to_string(i);
        ASSERT_TRUE(stores[i]->Insert(row));
        QvLogRow plain =
            Row(kMarch1 + i, 0, "/machine" + std::to_string(i) + "/plain.pdf", "same-file-digest");
        plain.strEventComputer = row.strEventComputer;
        ASSERT_TRUE(stores[i]->Insert(plain));
        machines.emplace_back(
            [&, i]
            {
                bCommitted[i] = stores[i]->CommitTransaction();
                notices[i] = stores[i]->TakeNotices();
            });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(s_pServer->Psql("SELECT count(*) FROM PrintConvertLog"), "0")
        << "the writers wait for the lock";
    PQclear(
        PQexec(pHolder, ("SELECT pg_advisory_unlock(" + std::to_string(kQvLogWriteLockKey) + ")").c_str()));
    for (std::thread& machine : machines)
        machine.join();
    PQfinish(pHolder);

    ASSERT_TRUE(bCommitted[0] && bCommitted[1]);
    EXPECT_EQ(s_pServer->Psql("SELECT count(*) FROM PrintConvertLog"), "4");
    const size_t nFirst = Count(notices[0], QvLogNotice::ePrintedMeanwhile);
    const size_t nSecond = Count(notices[1], QvLogNotice::ePrintedMeanwhile);
    ASSERT_EQ(nFirst + nSecond, 2u) << "exactly one of them warns, of the invoice and of the file";
    ASSERT_TRUE(nFirst == 0 || nSecond == 0);
    const int nWarned = nFirst ? 0 : 1;
    for (const QvLogNotice& notice : notices[nWarned])
    {
        EXPECT_EQ(notice.earlier.strEventComputer, "pc-" + std::to_string(1 - nWarned));
        EXPECT_EQ(notice.row.strEventComputer, "pc-" + std::to_string(nWarned));
    }
}

// An office's server may make every transaction repeatable read or serializable by default. Whatever it
// makes them, programs opening the log at once all open it, and of two programs logging one invoice while
// a third holds the write lock the second sees the first's row: a snapshot taken before the lock was
// granted would see neither.
TEST_F(PostgresLogDbTest, TheRaceCheckSeesTheOtherProgramWhateverTheServersDefaultIsolation)
{
    for (const char* pszLevel : {"read committed", "repeatable read", "serializable"})
    {
        SCOPED_TRACE(pszLevel);
        s_pServer->Psql("DROP TABLE IF EXISTS PrintConvertLog; DROP TABLE IF EXISTS CorvaneLogVersion");
        ASSERT_EQ(s_pServer->Psql(std::string("ALTER DATABASE ") + PostgresTestServer::kDatabase +
                                  " SET default_transaction_isolation = '" + pszLevel + "'"),
                  "");
        struct Reset
        {
            ~Reset()
            {
                s_pServer->Psql(std::string("ALTER DATABASE ") + PostgresTestServer::kDatabase +
                                " RESET default_transaction_isolation");
            }
        } reset;

        EXPECT_EQ(OpenedAtOnce(4), 4);

        PGconn* pHolder = PQconnectdb(s_pServer->Uri().c_str());
        ASSERT_EQ(PQstatus(pHolder), CONNECTION_OK) << PQerrorMessage(pHolder);
        PQclear(
            PQexec(pHolder, ("SELECT pg_advisory_lock(" + std::to_string(kQvLogWriteLockKey) + ")").c_str()));
        std::unique_ptr<QvLogDb> stores[2] = {QvMakePostgresLogDb(m_wait.string()),
                                              QvMakePostgresLogDb(m_wait.string())};
        std::vector<QvLogNotice> notices[2];
        bool bCommitted[2] = {false, false};
        std::vector<std::thread> machines;
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_TRUE(stores[i]->Open(s_pServer->Uri()));
            ASSERT_TRUE(stores[i]->BeginTransaction());
            QvLogRow row = Row(kMarch1 + i, 0, "/m" + std::to_string(i) + "/inv.pdf", "h" + std::to_string(i),
                               "044031900111|87654321");
            row.strEventComputer = "pc-" + std::to_string(i);
            ASSERT_TRUE(stores[i]->Insert(row));
            machines.emplace_back(
                [&, i]
                {
                    bCommitted[i] = stores[i]->CommitTransaction();
                    notices[i] = stores[i]->TakeNotices();
                });
        }
        // Both wait for the lock before it is let go (the server's own list of waiting locks says so).
        std::string strWaiting;
        for (int nTry = 0; nTry < 600 && strWaiting != "2"; ++nTry)
        {
            strWaiting =
                s_pServer->Psql("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted");
            if (strWaiting != "2")
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(strWaiting, "2");
        PQclear(PQexec(pHolder,
                       ("SELECT pg_advisory_unlock(" + std::to_string(kQvLogWriteLockKey) + ")").c_str()));
        for (std::thread& machine : machines)
            machine.join();
        PQfinish(pHolder);

        EXPECT_TRUE(bCommitted[0] && bCommitted[1])
            << stores[0]->LastError().strDescription << " / " << stores[1]->LastError().strDescription;
        EXPECT_EQ(s_pServer->Psql("SELECT count(*) FROM PrintConvertLog"), "2");
        const size_t nFirst = Count(notices[0], QvLogNotice::ePrintedMeanwhile);
        const size_t nSecond = Count(notices[1], QvLogNotice::ePrintedMeanwhile);
        EXPECT_EQ(nFirst + nSecond, 1u) << "exactly one of them warns";
    }
}

// A server that goes away costs no row: rows wait in memory and in the waiting file (where a crash leaves
// them), duplicate look-ups still see them, and they go in once, also when the file is handed over again.
TEST_F(PostgresLogDbTest, RowsWaitWhileTheServerIsAwayAndGoInOnceWhenItIsBack)
{
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1, 0, "/before.pdf", "b0")));
    s_pServer->Stop();

    ASSERT_TRUE(m_pDb->BeginTransaction());
    // Every field goes through the waiting file, the scale to its last bit.
    const QvLogRow away = Printed(Row(kMarch1 + 1, 0, "/away-1.pdf", "a1", "K1"), 0.1 + 0.2, true, 5, 9,
                                  "job\t1", "销售方\t\"名\"", "91440300MA5F000000");
    ASSERT_TRUE(m_pDb->Insert(away));
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1 + 2, 0, "/away\t2.pdf", "a2")));
    ASSERT_TRUE(m_pDb->CommitTransaction()) << m_pDb->LastError().strDescription;
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1 + 3, 0, "/away-3.pdf", "a3")));
    std::vector<QvLogNotice> notices = m_pDb->TakeNotices();
    ASSERT_GE(Count(notices, QvLogNotice::eRowsWaiting), 1u);
    EXPECT_EQ(notices.back().nRows, 3);

    std::vector<char> found;
    m_pDb->HashesExist({"A1", "a3", "zz"}, found);
    EXPECT_EQ(found, (std::vector<char>{1, 1, 0}));
    std::vector<std::optional<QvLogRow>> invoices;
    m_pDb->FindInvoices({"K1"}, invoices);
    ASSERT_TRUE(invoices[0]);
    EXPECT_EQ(invoices[0]->strFullPath, "/away-1.pdf");
    std::vector<QvLogRow> rows;
    EXPECT_FALSE(m_pDb->Select({}, rows)) << "statistics need the server";
    EXPECT_EQ(m_pDb->LastError().nCode, QvLogDbFailure::Unreachable);

    // The program ends (or dies) while the server is away: the rows stay in the waiting file.
    m_pDb.reset();
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(m_wait))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const fs::path copy = m_wait.parent_path() / "waiting-copy.txt";
    fs::copy_file(files[0], copy, fs::copy_options::overwrite_existing);

    ASSERT_EQ(s_pServer->StartServer(), "");
    m_pDb = QvMakePostgresLogDb(m_wait.string());
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    notices = m_pDb->TakeNotices();
    ASSERT_EQ(Count(notices, QvLogNotice::eRowsWritten), 1u);
    EXPECT_EQ(notices[0].nRows, 3);
    EXPECT_EQ(fs::file_size(files[0]), 0u);
    ASSERT_TRUE(m_pDb->Close());
    m_pDb->TakeNotices();

    // The same waiting rows handed over again (a crash after the server took them, before the file was
    // emptied) are not written twice.
    fs::copy_file(copy, files[0], fs::copy_options::overwrite_existing);
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    EXPECT_EQ(Count(m_pDb->TakeNotices(), QvLogNotice::ePrintedMeanwhile), 0u) << "its own rows are no news";
    rows = Select(*m_pDb, {});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].strFullPath, "/before.pdf");
    EXPECT_EQ(rows[1].strFullPath, "/away-1.pdf");
    QvLogRow expected = away;
    expected.nId = rows[1].nId;
    EXPECT_EQ(Describe(rows[1]), Describe(expected));
    EXPECT_EQ(rows[2].strFullPath, "/away\t2.pdf");
    EXPECT_EQ(rows[3].strFullPath, "/away-3.pdf");
}

// A log of the version before pages were kept, and a row its program left waiting here in its own form: the
// page's column is added, the rows kept with their page unknown; this program's rows name theirs, also those
// that wait meanwhile.
TEST_F(PostgresLogDbTest, ALogOfTheVersionBeforePagesGainsThePageAndKeepsItsWaitingRows)
{
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    ASSERT_TRUE(m_pDb->Close());
    ASSERT_EQ(
        s_pServer->Psql("ALTER TABLE PrintConvertLog DROP COLUMN Page; UPDATE CorvaneLogVersion SET "
                        "Version = 2; INSERT INTO PrintConvertLog(EventTime, EventType, FullPath, Hash) "
                        "VALUES (to_timestamp(1772323200), 0, '/old/a.pdf', 'aa')"),
        "");
    fs::create_directories(m_wait);
    char szName[24];
    std::snprintf(
        szName, sizeof szName, "%016llx",
        static_cast<unsigned long long>(std::hash<std::string>()(QvMaskLogLocation(s_pServer->Uri()))));
    const fs::path before = m_wait / ("PrintLogWaitingRows-" + std::string(szName) + ".txt");
    std::ofstream(before)
        << "2\twait-key-2\t0\t" << kMarch1 + 5
        << "\t\tpc-old\tanna\t0\t1\tkey\t/old/waited.pdf\tbb\t2970\t2100\t\t\t\t\t0\t0\t0\t0\t"
           "job-old\t\t\n";
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri())) << m_pDb->LastError().strDescription;
    EXPECT_EQ(s_pServer->Psql("SELECT string_agg(Version::text, ',') FROM CorvaneLogVersion"), "3");
    EXPECT_EQ(fs::file_size(before), 0u);
    QvLogRow mine = Row(kMarch1 + 10, 0, "/new/b.pdf", "cc");
    mine.strJob = "job-new";
    mine.nPage = 3;
    ASSERT_TRUE(m_pDb->Insert(mine));
    s_pServer->Stop();
    QvLogRow waiting = mine;
    waiting.nEventTime += 1;
    waiting.nPage = 4;
    ASSERT_TRUE(m_pDb->Insert(waiting));
    std::vector<QvLogRow> rows;
    ASSERT_TRUE(m_pDb->SelectWaiting({}, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].nPage, 4);
    m_pDb.reset();
    ASSERT_EQ(s_pServer->StartServer(), "");
    m_pDb = QvMakePostgresLogDb(m_wait.string());
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    rows = Select(*m_pDb, {});
    ASSERT_EQ(rows.size(), 4u);
    std::string strPages;
    for (const QvLogRow& row : rows)
        strPages += row.strFullPath + ":" + std::to_string(row.nPage) + " ";
    EXPECT_EQ(strPages, "/old/a.pdf:0 /old/waited.pdf:0 /new/b.pdf:3 /new/b.pdf:4 ");
}

// The rows of a job's pages are written once wherever they come from: a program that settles the job after
// its printer crashed writes them again, with the server there or away (they wait), and the server takes
// each once.
TEST_F(PostgresLogDbTest, AJobsRowsAreWrittenOnceAlsoWhenTheyWaitMeanwhile)
{
    std::vector<QvLogRow> job;
    for (int nPage : {1, 2})
    {
        QvLogRow row = Row(kMarch1 + nPage, 0, "/in/a.pdf", "h-a");
        row.strJob = "job-a";
        row.nPage = nPage;
        job.push_back(row);
    }
    // The printing program commits the job's rows, and dies before marking the job settled.
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    ASSERT_TRUE(m_pDb->BeginTransaction());
    for (const QvLogRow& row : job)
        ASSERT_TRUE(m_pDb->Insert(row));
    ASSERT_TRUE(m_pDb->CommitTransaction());
    m_pDb.reset();
    // Settled with the server there, and twice with it away.
    m_pDb = QvMakePostgresLogDb(m_wait.string());
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    ASSERT_TRUE(m_pDb->InsertJobOnce(job)) << m_pDb->LastError().strDescription;
    s_pServer->Stop();
    ASSERT_TRUE(m_pDb->InsertJobOnce(job)) << m_pDb->LastError().strDescription;
    m_pDb.reset();
    m_pDb = QvMakePostgresLogDb(m_wait.string());
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    ASSERT_TRUE(m_pDb->InsertJobOnce(job)) << m_pDb->LastError().strDescription;
    std::vector<QvLogRow> waiting;
    ASSERT_TRUE(m_pDb->SelectWaiting({}, waiting));
    EXPECT_EQ(waiting.size(), 2u) << "each row waits once";
    m_pDb.reset();
    ASSERT_EQ(s_pServer->StartServer(), "");
    m_pDb = QvMakePostgresLogDb(m_wait.string());
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    EXPECT_EQ(Count(m_pDb->TakeNotices(), QvLogNotice::ePrintedMeanwhile), 0u);
    EXPECT_EQ(
        s_pServer->Psql("SELECT string_agg(Job || ':' || Page, ',' ORDER BY Page) FROM PrintConvertLog"),
        "job-a:1,job-a:2");
}

// While the server is away the rows that wait here are what this machine knows it printed: they are selected
// as the server (and the user's own file) would select them, with those of the open transaction.
TEST_F(PostgresLogDbTest, RowsWaitingHereAreSelectedAsTheFileStoreSelectsThem)
{
    const fs::path file = m_wait.parent_path() / "waiting-rows.mdb";
    fs::remove(file);
    std::unique_ptr<QvLogDb> pFile = QvMakeSqliteLogDb();
    ASSERT_TRUE(pFile->Create(file.string()));
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1 - 100, 0, "/inv/on-the-server.pdf", "s0")));
    std::vector<QvLogRow> rows;
    ASSERT_TRUE(m_pDb->SelectWaiting({}, rows));
    EXPECT_TRUE(rows.empty()) << "a row the server took waits nowhere";
    s_pServer->Stop();

    // Some rows committed while away, the rest held by the open transaction.
    const std::vector<QvLogRow> stored = VariedRows();
    for (size_t i = 0; i < stored.size(); ++i)
    {
        if (i == 5)
        {
            ASSERT_TRUE(m_pDb->BeginTransaction());
            ASSERT_TRUE(pFile->BeginTransaction());
        }
        ASSERT_TRUE(m_pDb->Insert(stored[i])) << m_pDb->LastError().strDescription;
        ASSERT_TRUE(pFile->Insert(stored[i]));
    }
    EXPECT_FALSE(m_pDb->Select({}, rows));
    for (const QvLogFilter& filter : VariedFilters())
    {
        SCOPED_TRACE(std::to_string(filter.nEventType.value_or(-1)) + " " + filter.strPathContains + " " +
                     std::to_string(filter.nFromTime.value_or(0)));
        std::vector<QvLogRow> waiting;
        ASSERT_TRUE(m_pDb->SelectWaiting(filter, waiting));
        const std::vector<QvLogRow> fromFile = Select(*pFile, filter);
        ASSERT_EQ(waiting.size(), fromFile.size());
        for (size_t r = 0; r < fromFile.size(); ++r)
        {
            QvLogRow inFile = fromFile[r];
            inFile.nId = waiting[r].nId;
            EXPECT_EQ(Describe(waiting[r]), Describe(inFile));
        }
    }
    ASSERT_TRUE(m_pDb->CommitTransaction());
    ASSERT_TRUE(pFile->CommitTransaction());

    // Back: the rows go in and wait no more.
    ASSERT_EQ(s_pServer->StartServer(), "");
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    rows.clear();
    ASSERT_TRUE(m_pDb->SelectWaiting({}, rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(Select(*m_pDb, {}).size(), stored.size() + 1);
}

// The server stops under an open connection and comes back while the same store goes on logging.
TEST_F(PostgresLogDbTest, ALostConnectionIsTakenUpAgainByTheSameStore)
{
    ASSERT_TRUE(m_pDb->Open(s_pServer->Uri()));
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1, 0, "/1.pdf", "1")));
    s_pServer->Stop();
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1 + 1, 0, "/2.pdf", "2")));
    ASSERT_EQ(s_pServer->StartServer(), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1 + 2, 0, "/3.pdf", "3")));
    const std::vector<QvLogNotice> notices = m_pDb->TakeNotices();
    EXPECT_EQ(Count(notices, QvLogNotice::eRowsWaiting), 1u);
    EXPECT_EQ(Count(notices, QvLogNotice::eRowsWritten), 1u);
    EXPECT_EQ(s_pServer->Psql("SELECT string_agg(FullPath, ',' ORDER BY EventTime) FROM PrintConvertLog"),
              "/1.pdf,/2.pdf,/3.pdf");
}

TEST_F(PostgresLogDbTest, RefusalsAreToldApartAndNeverQuoteThePassword)
{
    const std::string strMissingSocket = (s_pServer->Root() / "nowhere").string();
    const struct
    {
        const char* name;
        std::string strUri;
        int nCode;
    } cases[] = {
        {"not a URI", "postgresql://a:b@host/db?keyonly", QvLogDbFailure::BadLocation},
        {"a URI libpq quotes", "postgresql://a@host/db?password=Wrong-Secret-9&Wrong-Secret-9",
         QvLogDbFailure::BadLocation},
        {"unknown parameter", s_pServer->Uri() + "&sslmod=require", QvLogDbFailure::BadLocation},
        {"wrong password", s_pServer->UriWithPassword("Wrong-Secret-9"), QvLogDbFailure::LoginRefused},
        {"missing database", s_pServer->Uri("no_such_db"), QvLogDbFailure::NoDatabase},
        {"no server", "postgresql://corvane:Wrong-Secret-9@/printlog?host=" + strMissingSocket,
         QvLogDbFailure::Unreachable},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(m_pDb->Probe(c.strUri));
        EXPECT_EQ(m_pDb->LastError().nCode, c.nCode) << m_pDb->LastError().strDescription;
        EXPECT_EQ(m_pDb->LastError().strDescription.find("Wrong-Secret-9"), std::string::npos);
        EXPECT_FALSE(m_pDb->IsOpen());
    }
    // Only a server that cannot be reached is waited for when opening: rows can wait for it.
    EXPECT_TRUE(m_pDb->Open(cases[5].strUri));
    EXPECT_FALSE(m_pDb->Open(cases[3].strUri));
    // The password in the URI itself logs in.
    EXPECT_TRUE(m_pDb->Probe(s_pServer->UriWithPassword(PostgresTestServer::kPassword)));
}

TEST(LogLocationTest, MasksEveryPasswordAndKeepsTheRest)
{
    const struct
    {
        const char* location;
        const char* shown;
    } cases[] = {
        {"postgresql://clerk:s3cret@db.office/log", "postgresql://clerk:***@db.office/log"},
        {"postgres://clerk:p@ss:w@rd@db/log?sslmode=require", "postgres://clerk:***@db/log?sslmode=require"},
        {"postgresql://clerk@db/log?password=s3cret&sslmode=require",
         "postgresql://clerk@db/log?password=***&sslmode=require"},
        {"postgresql://db/log?PassWord=x", "postgresql://db/log?PassWord=***"},
        {"postgresql://clerk@/log?host=/run/pg&passfile=/home/c/.pgpass",
         "postgresql://clerk@/log?host=/run/pg&passfile=/home/c/.pgpass"},
        {"postgresql://db/mail@box", "postgresql://db/mail@box"},
        {"postgresql://clerk:pa?ss@db/log", "postgresql://clerk:***@db/log"},
        {"postgresql://clerk@db?password=a@b", "postgresql://clerk@db?password=***"},
        // A '?' in a bracketed address is not where the query begins.
        {"postgresql://clerk@[fe80::1?x]:5432/log?password=s3cret",
         "postgresql://clerk@[fe80::1?x]:5432/log?password=***"},
        {"postgresql://[::1]?password=s3cret", "postgresql://[::1]?password=***"},
        // Hiding the password's '/' would let the later '@' start a user part: it is written encoded.
        {"postgresql://?password=a/b&sslcert=/c@d", "postgresql://?password=***&sslcert=/c%40d"},
        {"/home/anna/EventsLog.mdb", "/home/anna/EventsLog.mdb"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(QvMaskLogLocation(c.location), c.shown);
    }
    EXPECT_TRUE(QvIsServerLogLocation("postgres://x"));
    EXPECT_FALSE(QvIsServerLogLocation("sqlite:/x"));
}
} // namespace
