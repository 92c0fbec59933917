/*
 * Exercises the SQLite implementation of QvLogDb on real files and checks both what its methods
 * return and what a separate connection reads from the table PrintConvertLog. A fixture gives each
 * test a folder, a path and a database object that starts without an open file, so a test has to
 * Create or Open before it can store or query. Raw sqlite3 calls play the other program: they
 * build files with older table layouts, drop the table, write a row, or read values and query
 * plans, mostly after the object has been closed. Many expectations rest on two rules, that Select
 * returns rows by ascending event time and that unknown values are NULL in the file.
 */
#include "platform/logdb/LogDb.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
// Fills a row with fixed drawing data, so that a test states just the four values it cares about.
// bHasDrawingData is set here because a default row has none, as the round trip test shows.
// Callers often use the hash as a short label for the row.
QvLogRow Row(int64_t nTime, int32_t nType, const std::string& strPath, const std::string& strHash)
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
    return row;
}

constexpr int64_t kMarch1 = 1772323200; // 2026-03-01 00:00:00 UTC

// A real SQLite file in a fresh temporary folder.
class SqliteLogDbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time apart, and the test name
        // keeps the tests of one process apart.
        m_folder =
            fs::temp_directory_path() / ("qvlogdb-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was killed may have left a folder of the same
        // name. Create fails when the table exists already, so such a leftover would break the
        // test.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_strPath = (m_folder / "EventsLog.mdb").string();
        m_pDb = QvMakeSqliteLogDb();
    }
    void TearDown() override
    {
        // The database object goes first, so the folder is not removed under an object that may
        // still have the file open.
        m_pDb.reset();
        fs::remove_all(m_folder);
    }

    std::vector<QvLogRow> Select(const QvLogFilter& filter)
    {
        std::vector<QvLogRow> rows;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so compile
        // only in functions returning void. After a failure the test goes on with whatever rows
        // were filled in.
        EXPECT_TRUE(m_pDb->Select(filter, rows)) << m_pDb->LastError().strDescription;
        return rows;
    }

    // Raw SQL on the file, to look at it as another program would.
    std::string Scalar(const std::string& strSql)
    {
        // Returns the first column of the first row as text. A failed open, a statement that does
        // not prepare and a result without rows give "<error>", while an SQL NULL gives "<null>",
        // so neither can pass for an expected value. The connection is read-only and never creates
        // the file.
        sqlite3* pDb = nullptr;
        std::string strValue = "<error>";
        if (sqlite3_open_v2(m_strPath.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        {
            sqlite3_stmt* pStmt = nullptr;
            if (sqlite3_prepare_v2(pDb, strSql.c_str(), -1, &pStmt, nullptr) == SQLITE_OK &&
                sqlite3_step(pStmt) == SQLITE_ROW)
            {
                const unsigned char* p = sqlite3_column_text(pStmt, 0);
                // The text belongs to the statement and is gone after sqlite3_finalize, so it is
                // copied into the string before that.
                strValue = p ? reinterpret_cast<const char*>(p) : "<null>";
            }
            sqlite3_finalize(pStmt);
        }
        // SQLite hands out a connection even when opening fails, so the close stands outside the
        // if. Closing a null handle does nothing.
        sqlite3_close(pDb);
        return strValue;
    }

    fs::path m_folder;
    std::string m_strPath;
    std::unique_ptr<QvLogDb> m_pDb;
};
} // namespace

TEST_F(SqliteLogDbTest, CreatesTheTableWithItsColumns)
{
    ASSERT_TRUE(m_pDb->Create(m_strPath)) << m_pDb->LastError().strDescription;
    EXPECT_TRUE(m_pDb->IsOpen());
    ASSERT_TRUE(m_pDb->Close());
    EXPECT_EQ(
        Scalar("SELECT group_concat(name, ',') FROM pragma_table_info('PrintConvertLog')"),
        "ID,EventLevel,EventTime,EventIP,EventComputer,EventUser,EventType,DataKey,FullPath,Hash,"
        "DrawingLength,DrawingWidth,InvoiceKey,Invoice,TaskName,Queue,Scale,Turned,JobSheets,JobPages,Job,"
        "SellerName,SellerTaxId,Page");
    EXPECT_EQ(Scalar("SELECT pk FROM pragma_table_info('PrintConvertLog') WHERE name = 'ID'"), "1");

    ASSERT_TRUE(m_pDb->Open(m_strPath));
    // Create does not take over a file that already has the table; Open is the way to one.
    EXPECT_FALSE(m_pDb->Create(m_strPath)) << "the table exists already";
}

TEST_F(SqliteLogDbTest, RowsRoundTripAndStoreUtcText)
{
    ASSERT_TRUE(m_pDb->Create(m_strPath));
    // Two hours and 61 seconds after midnight is 02:01:01 UTC, the text expected in the file
    // below; a conversion through local time would show as a shifted hour. The path holds Chinese
    // characters and both kinds of quote, which have to come back unchanged.
    QvLogRow row = Row(kMarch1 + 2 * 3600 + 61, 1, "/发票/a'b\".pdf", "d41d8cd98f00b204e9800998ecf8427e");
    row.nEventLevel = 2;
    row.strEventIP = "fe80::1";
    row.strEventComputer = "pc";
    row.strEventUser = "anna";
    ASSERT_TRUE(m_pDb->Insert(row));
    // Only the time is set, so this row shows what defaults become: no drawing data when read
    // back, and NULL in the file for the key, the path and the width.
    QvLogRow bare;
    bare.nEventTime = kMarch1 + 3 * 3600;
    ASSERT_TRUE(m_pDb->Insert(bare));

    const std::vector<QvLogRow> rows = Select({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].nId, 1);
    EXPECT_EQ(rows[0].nEventLevel, 2);
    EXPECT_EQ(rows[0].nEventTime, row.nEventTime);
    EXPECT_EQ(rows[0].strEventIP, "fe80::1");
    EXPECT_EQ(rows[0].strEventComputer, "pc");
    EXPECT_EQ(rows[0].strEventUser, "anna");
    EXPECT_EQ(rows[0].nEventType, 1);
    EXPECT_TRUE(rows[0].bHasDrawingData);
    EXPECT_EQ(rows[0].strDataKey, "key");
    EXPECT_EQ(rows[0].strFullPath, "/发票/a'b\".pdf");
    EXPECT_EQ(rows[0].strHash, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(rows[0].nDrawingLength, 2970);
    EXPECT_EQ(rows[0].nDrawingWidth, 2100);
    EXPECT_FALSE(rows[1].bHasDrawingData);
    m_pDb->Close();

    EXPECT_EQ(Scalar("SELECT EventTime FROM PrintConvertLog WHERE ID = 1"), "2026-03-01 02:01:01");
    // IS NULL yields 1 or 0, so the whole expression is 1 only when the three columns are all
    // NULL. An empty string or a 0 stored in one of them would make it 0.
    EXPECT_EQ(Scalar("SELECT DataKey IS NULL AND FullPath IS NULL AND DrawingWidth IS NULL FROM "
                     "PrintConvertLog WHERE ID = 2"),
              "1");
}

TEST_F(SqliteLogDbTest, HashLookupTakesTheDigestAsData)
{
    ASSERT_TRUE(m_pDb->Create(m_strPath));
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1, 0, "/a.pdf", "0cc175b9c0f1b6a831c399e269772661")));
    // One digest is stored, and the cases vary around it: capitals still match, a digest one
    // character short does not, and quotes, a percent sign and an empty string are plain values
    // that match nothing here.
    const struct
    {
        const char* hash;
        bool bFound;
    } cases[] = {
        {"0cc175b9c0f1b6a831c399e269772661", true},
        {"0CC175B9C0F1B6A831C399E269772661", true},
        {"0cc175b9c0f1b6a831c399e26977266", false},
        {"x' OR '1'='1", false},
        {"%", false},
        {"", false},
    };
    std::vector<std::string> hashes;
    std::vector<char> expected;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hash);
        // Starts as the opposite of the expected answer, so a call that returns true without
        // writing bFound fails the next check.
        bool bFound = !c.bFound;
        ASSERT_TRUE(m_pDb->HashExists(c.hash, bFound));
        EXPECT_EQ(bFound, c.bFound);
        hashes.push_back(c.hash);
        expected.push_back(c.bFound);
    }
    // All at once, outside a transaction and inside one that is writing, which the look-ups join and
    // leave open.
    std::vector<char> found;
    // The batch call has to answer in the order of its input, since found is compared with
    // expected position by position.
    ASSERT_TRUE(m_pDb->HashesExist(hashes, found));
    EXPECT_EQ(found, expected);
    ASSERT_TRUE(m_pDb->BeginTransaction());
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1, 0, "/b.pdf", "%")));
    // Index 4 is the "%" case, whose row was inserted just above and is not yet committed. The
    // look-up finds it because it runs on the connection that wrote it. The other answers stay as
    // they were, so "%" still matches just itself and not any hash.
    expected[4] = 1;
    ASSERT_TRUE(m_pDb->HashesExist(hashes, found));
    EXPECT_EQ(found, expected);
    // If the look-ups had ended the transaction, this insert would be committed on its own and the
    // commit after it would fail for want of an open transaction.
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1, 0, "/c.pdf", "c")));
    ASSERT_TRUE(m_pDb->CommitTransaction());
    EXPECT_EQ(Select({}).size(), 3u);
}

TEST_F(SqliteLogDbTest, FiltersByTypeInclusiveRangeAndLiteralPathText)
{
    ASSERT_TRUE(m_pDb->Create(m_strPath));
    // The hashes 1 to 6 serve as labels in the expected strings. Row 6 is inserted last but has
    // the earliest time, 50 seconds after midnight, so a full read gives "612345" and not
    // "123456".
    const std::vector<QvLogRow> stored = {
        Row(kMarch1 + 100, 0, "/inv/ABC.pdf", "1"),    Row(kMarch1 + 200, 0, "/inv/100%.pdf", "2"),
        Row(kMarch1 + 300, 0, "/inv/o'neil.pdf", "3"), Row(kMarch1 + 400, 1, "/inv/a_b.pdf", "4"),
        Row(kMarch1 + 500, 0, "/inv/axb.pdf", "5"),    Row(kMarch1 + 50, 0, "C:\\inv\\w.pdf", "6"),
    };
    // Stored out of time order, read back oldest first.
    for (const QvLogRow& row : stored)
        ASSERT_TRUE(m_pDb->Insert(row));

    // Joins the hashes of the selected rows in the order returned, so one string comparison checks
    // both which rows matched and how they are sorted.
    auto hashes = [&](const QvLogFilter& filter)
    {
        std::string strHashes;
        for (const QvLogRow& row : Select(filter))
            strHashes += row.strHash;
        return strHashes;
    };
    struct Case
    {
        const char* name;
        QvLogFilter filter;
        const char* expected;
    };
    // A filter lists type, from, to and path text, and an empty {} or "" leaves that criterion
    // out. In the last case, type 0 and the first 250 seconds leave rows 6, 1 and 2; row 6 then
    // drops out because its path has backslashes and "inv/" does not occur in it, which gives
    // "12". The underscore case must find a_b.pdf and not axb.pdf, as it would if the character
    // acted as a LIKE wildcard.
    const Case cases[] = {
        {"everything", {}, "612345"},
        {"type 0", {0, {}, {}, ""}, "61235"},
        {"type 1", {1, {}, {}, ""}, "4"},
        {"inclusive range", {{}, kMarch1 + 200, kMarch1 + 400, ""}, "234"},
        {"empty range", {{}, kMarch1 + 201, kMarch1 + 299, ""}, ""},
        {"from only", {{}, kMarch1 + 450, {}, ""}, "5"},
        {"path any case", {{}, {}, {}, "abc"}, "1"},
        {"percent is a character", {{}, {}, {}, "%"}, "2"},
        {"percent in text", {{}, {}, {}, "0%."}, "2"},
        {"underscore is a character", {{}, {}, {}, "a_b"}, "4"},
        {"quote", {{}, {}, {}, "o'neil"}, "3"},
        {"injection attempt", {{}, {}, {}, "x' OR '1'='1"}, ""},
        {"backslash", {{}, {}, {}, "\\inv\\"}, "6"},
        {"all criteria", {0, kMarch1, kMarch1 + 250, "inv/"}, "12"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hashes(c.filter), c.expected);
    }

    // The deletions build on each other. The path text "%" removes row 2, type 1 within the range
    // removes row 4, and the same type again finds nothing, which is a success with a count of 0.
    // Rows 6, 1, 3 and 5 remain.
    int nDeleted = -1;
    ASSERT_TRUE(m_pDb->Delete({{}, {}, {}, "%"}, nDeleted));
    EXPECT_EQ(nDeleted, 1);
    ASSERT_TRUE(m_pDb->Delete({1, kMarch1, kMarch1 + 1000, ""}, nDeleted));
    EXPECT_EQ(nDeleted, 1);
    ASSERT_TRUE(m_pDb->Delete({1, {}, {}, ""}, nDeleted));
    EXPECT_EQ(nDeleted, 0);
    EXPECT_EQ(hashes({}), "6135");
    // An empty filter deletes the whole log, just as it selects the whole log, so a caller must be
    // sure that its criteria are filled in.
    ASSERT_TRUE(m_pDb->Delete({}, nDeleted));
    EXPECT_EQ(nDeleted, 4);
    EXPECT_EQ(hashes({}), "");
}

TEST_F(SqliteLogDbTest, OpeningFailsOnMissingOrForeignFiles)
{
    // Opening a missing file has to fail without leaving a new, empty file behind, which SQLite
    // would make if it were opened with its default flags.
    EXPECT_FALSE(m_pDb->Open(m_strPath));
    EXPECT_FALSE(fs::exists(m_strPath));
    EXPECT_NE(m_pDb->LastError().nCode, 0);

    // The stream is a temporary that ends with this statement, so the text is written out and the
    // file closed before Open looks at it.
    std::ofstream((m_folder / "text.mdb").string())
        << "Standard Jet DB, but not really; just text to fail on.";
    // SQLite itself opens a file without reading its header and reports foreign content at the
    // first access. For Open to fail here, it has to touch the content and not just get a handle.
    EXPECT_FALSE(m_pDb->Open((m_folder / "text.mdb").string()));
    EXPECT_FALSE(m_pDb->IsOpen());
    EXPECT_FALSE(m_pDb->LastError().strDescription.empty());

    // Create makes the file but not the folders that lead to it.
    EXPECT_FALSE(m_pDb->Create((m_folder / "no/such/folder/log.mdb").string()));

    // No attempt above left a database open, so these calls check that look-ups and inserts report
    // failure by returning false when nothing is open.
    bool bFound = true;
    EXPECT_FALSE(m_pDb->HashExists("a", bFound));
    EXPECT_FALSE(m_pDb->Insert(Row(0, 0, "/a", "a")));
}

TEST_F(SqliteLogDbTest, ATableLostLaterFailsEachStatement)
{
    ASSERT_TRUE(m_pDb->Create(m_strPath));
    // Closed while the other connection changes the schema, so the drop meets no lock from this
    // object.
    ASSERT_TRUE(m_pDb->Close());
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
    sqlite3_exec(pDb, "DROP TABLE PrintConvertLog", nullptr, nullptr, nullptr);
    sqlite3_close(pDb);

    // Opening succeeds although the table is gone, and the loss shows when a statement needs the
    // table. Callers therefore have to check the result of each call and not just that of Open.
    ASSERT_TRUE(m_pDb->Open(m_strPath));
    EXPECT_FALSE(m_pDb->Insert(Row(0, 0, "/a", "a")));
    // SQLite's message for a missing table contains its name, so this shows that the database's
    // own error text reaches the caller.
    EXPECT_NE(m_pDb->LastError().strDescription.find("PrintConvertLog"), std::string::npos);
    std::vector<QvLogRow> rows;
    EXPECT_FALSE(m_pDb->Select({}, rows));
    int nDeleted = 0;
    EXPECT_FALSE(m_pDb->Delete({}, nDeleted));
}

TEST_F(SqliteLogDbTest, EventTimesPastTheYear9999AreRefusedNotStoredEmpty)
{
    ASSERT_TRUE(m_pDb->Create(m_strPath));
    // SQLite's date functions cover the years 0 to 9999 and yield NULL outside them. Without a
    // check, a later time would be stored as a row with no time, so Insert has to refuse it.
    constexpr int64_t kLastSecond = 253402300799; // 9999-12-31 23:59:59 UTC
    struct Case
    {
        int64_t nTime;
        bool bStored;
    };
    // The first two cases lie one second apart on either side of the limit. The extremes of
    // int64_t show that the check also holds where arithmetic on the time could overflow.
    for (const Case& c : {Case{kLastSecond, true}, Case{kLastSecond + 1, false}, Case{INT64_MAX, false},
                          Case{INT64_MIN, false}})
    {
        SCOPED_TRACE(c.nTime);
        EXPECT_EQ(m_pDb->Insert(Row(c.nTime, 1, "/a.pdf", "h")), c.bStored);
        if (!c.bStored)
        {
            EXPECT_FALSE(m_pDb->LastError().strDescription.empty());
        }
    }
    // A range reaching past the last second still finds what lies inside.
    QvLogFilter filter;
    filter.nFromTime = kMarch1;
    // The upper bound is itself a time that Insert refuses. If it turned into NULL, the comparison
    // would be NULL for each row and the range would find nothing, so the bound must still work as
    // a late limit.
    filter.nToTime = kLastSecond + 1000;
    const std::vector<QvLogRow> rows = Select(filter);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].nEventTime, kLastSecond);
    m_pDb->Close();
    // The refused inserts must leave no row behind, not even one with its time empty.
    EXPECT_EQ(Scalar("SELECT count(*) FROM PrintConvertLog WHERE EventTime IS NULL"), "0");
}

namespace
{
// The plan SQLite chooses for a statement, all detail lines joined.
std::string QueryPlan(const std::string& strPath, const std::string& strSql)
{
    // EXPLAIN QUERY PLAN prepares the statement and describes its access path without running it.
    // Any failure gives an empty string, in which no index name can be found, so the callers'
    // checks fail instead of passing by accident.
    sqlite3* pDb = nullptr;
    std::string strPlan;
    if (sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* pStmt = nullptr;
        if (sqlite3_prepare_v2(pDb, ("EXPLAIN QUERY PLAN " + strSql).c_str(), -1, &pStmt, nullptr) ==
            SQLITE_OK)
        {
            // The plan comes as rows of id, parent, an unused value and the detail text, so column
            // 3 holds the part that names an index.
            while (sqlite3_step(pStmt) == SQLITE_ROW)
                strPlan += reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 3)) + std::string(";");
        }
        sqlite3_finalize(pStmt);
    }
    sqlite3_close(pDb);
    return strPlan;
}
} // namespace

TEST_F(SqliteLogDbTest, HashAndTimeLookupsUseIndexesAlsoInOlderFiles)
{
    // A file as an earlier version made it: the table alone.
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(pDb,
                         "CREATE TABLE PrintConvertLog(ID INTEGER PRIMARY KEY AUTOINCREMENT, EventLevel "
                         "SMALLINT, EventTime DATETIME, EventIP VARCHAR(46), EventComputer VARCHAR(16), "
                         "EventUser VARCHAR(16), EventType SMALLINT, DataKey VARCHAR(128), FullPath "
                         "VARCHAR(255), Hash VARCHAR(33), DrawingLength INTEGER, DrawingWidth INTEGER)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(pDb);
    }
    // The order matters: the first pass opens the older file made above, and the second removes it
    // and has Create make a new one. Both ways have to end with the same indexes.
    for (bool bCreate : {false, true})
    {
        SCOPED_TRACE(bCreate);
        if (bCreate)
        {
            fs::remove(m_strPath);
            ASSERT_TRUE(m_pDb->Create(m_strPath));
        }
        else
        {
            ASSERT_TRUE(m_pDb->Open(m_strPath));
        }
        m_pDb->Close();
        // SQLite uses an index for this comparison only if the index has the NOCASE collation too.
        // An index on Hash with the default collation would leave a full scan, so this check
        // guards the collation as well as the index.
        EXPECT_NE(
            QueryPlan(m_strPath, "SELECT 1 FROM PrintConvertLog WHERE Hash = 'x' COLLATE NOCASE LIMIT 1")
                .find("INDEX PrintConvertLog_"),
            std::string::npos);
        EXPECT_NE(QueryPlan(m_strPath, "SELECT ID FROM PrintConvertLog WHERE EventTime >= '2026-01-01'")
                      .find("INDEX PrintConvertLog_"),
                  std::string::npos);
    }
}

// Statements are kept between calls: a look-up that found its row leaves no read lock for another program
// writing, a refused row does not spoil the next, and a database opened again works as the first.
TEST_F(SqliteLogDbTest, KeptStatementsHoldNoLockAndSurviveFailuresAndReopening)
{
    ASSERT_TRUE(m_pDb->Create(m_strPath));
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1, 0, "/a.pdf", "0cc175b9c0f1b6a831c399e269772661")));
    // The hash is stored twice, so a look-up that stops at the first match leaves its statement
    // with a row unread. Such a statement stays active until it is reset, and an active read keeps
    // its lock.
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1 + 1, 0, "/b.pdf", "0cc175b9c0f1b6a831c399e269772661")));
    bool bFound = false;
    ASSERT_TRUE(m_pDb->HashExists("0cc175b9c0f1b6a831c399e269772661", bFound));
    ASSERT_TRUE(bFound);
    std::vector<QvLogRow> rows;
    ASSERT_TRUE(m_pDb->Select({}, rows));

    sqlite3* pOther = nullptr;
    ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pOther), SQLITE_OK);
    // With a rollback journal, a read lock still held by m_pDb would make this insert return
    // SQLITE_BUSY. It therefore shows that both HashExists and Select let go of their locks before
    // they returned.
    EXPECT_EQ(sqlite3_exec(pOther,
                           "INSERT INTO PrintConvertLog(EventType, Hash) VALUES(0, 'written by another')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(pOther);
    sqlite3_close(pOther);

    // 2 to the power of 40 is 1099511627776 seconds, beyond the last storable 253402300799, so
    // this row is refused. The insert after it has to work, which needs the kept statement to be
    // reusable after a failure.
    EXPECT_FALSE(m_pDb->Insert(Row(int64_t(1) << 40, 0, "/late.pdf", "late")));
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1 + 2, 1, "/c.pdf", "c")));
    // The kept look-up statement has to see a row that another connection committed after the
    // statement was first used.
    ASSERT_TRUE(m_pDb->HashExists("written by another", bFound));
    EXPECT_TRUE(bFound);
    ASSERT_TRUE(m_pDb->HashExists("c", bFound));
    EXPECT_TRUE(bFound);

    // Prepared statements belong to one connection, so after Close and Open they have to be
    // prepared afresh. The insert, the filtered select and the delete below run on the new
    // connection.
    ASSERT_TRUE(m_pDb->Close());
    ASSERT_TRUE(m_pDb->Open(m_strPath));
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1 + 3, 1, "/d.pdf", "d")));
    QvLogFilter typeOne;
    typeOne.nEventType = 1;
    const std::vector<QvLogRow> typed = Select(typeOne);
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed[0].strFullPath, "/c.pdf");
    EXPECT_EQ(typed[1].strFullPath, "/d.pdf");
    int nDeleted = 0;
    ASSERT_TRUE(m_pDb->Delete(typeOne, nDeleted));
    EXPECT_EQ(nDeleted, 2);
    // Five rows went in, four through the object and one from the other connection. The two of
    // type 1 are deleted, and three remain.
    EXPECT_EQ(Select({}).size(), 3u);
}

// A print log of an earlier version gains the invoice columns and their index when opened, every row kept;
// invoices logged since are found by key, the earliest row for each, and a red-letter invoice's key is its
// own number, not the one it cancels.
TEST_F(SqliteLogDbTest, AnEarlierFileGainsTheInvoiceColumnsAndFindsInvoicesByKey)
{
    {
        // The table has neither the invoice columns nor the later ones, and no index. Its two rows
        // have to survive the change of layout.
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(pDb,
                               "CREATE TABLE PrintConvertLog(ID INTEGER PRIMARY KEY AUTOINCREMENT, EventLevel "
                               "SMALLINT, EventTime DATETIME, EventIP VARCHAR(46), EventComputer VARCHAR(16), "
                               "EventUser VARCHAR(16), EventType SMALLINT, DataKey VARCHAR(128), FullPath "
                               "VARCHAR(255), Hash VARCHAR(33), DrawingLength INTEGER, DrawingWidth INTEGER);"
                               "INSERT INTO PrintConvertLog(EventLevel, EventTime, EventType, DataKey, FullPath, "
                               "Hash, DrawingLength, DrawingWidth) VALUES(0, '2026-03-01 00:00:00', 1, 'k1', "
                               "'/old/a.pdf', '00112233445566778899aabbccddeeff', 2970, 2100),"
                               "(0, '2026-03-02 00:00:00', 0, 'k2', '/old/b.pdf', "
                               "'ffeeddccbbaa99887766554433221100', 2100, 1480)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(pDb);
    }
    ASSERT_TRUE(m_pDb->Open(m_strPath)) << m_pDb->LastError().strDescription;
    std::vector<QvLogRow> rows = Select({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].strFullPath, "/old/a.pdf");
    EXPECT_EQ(rows[1].strHash, "ffeeddccbbaa99887766554433221100");
    EXPECT_TRUE(rows[0].strInvoiceKey.empty());

    QvLogRow first = Row(kMarch1 + 86400 * 5, 1, "/new/invoice (1).pdf", "0123456789abcdef0123456789abcdef");
    first.strInvoiceKey = "044031900111-12345678";
    first.strInvoice = "1;10;044031900111;12345678;20261130;100.00;;qr;0;;";
    first.strTaskName = "十二月报销";
    // The same key as first, but printed an hour later under another path, so a look-up by this
    // key has two rows to choose from.
    QvLogRow later = first;
    later.nEventTime += 3600;
    later.strFullPath = "/new/invoice (2).pdf";
    QvLogRow red = Row(kMarch1 + 86400 * 6, 1, "/new/red.pdf", "fedcba9876543210fedcba9876543210");
    red.strInvoiceKey = "044031900111-87654321";
    // Inserted out of time order: the earliest print is the one named.
    ASSERT_TRUE(m_pDb->Insert(later));
    ASSERT_TRUE(m_pDb->Insert(first));
    ASSERT_TRUE(m_pDb->Insert(red));
    ASSERT_TRUE(m_pDb->Close());
    EXPECT_EQ(Scalar("SELECT count(*) FROM PrintConvertLog"), "5");
    // Names the exact index, since the table has others with the same prefix that would not help a
    // look-up by InvoiceKey.
    EXPECT_NE(QueryPlan(m_strPath, "SELECT ID FROM PrintConvertLog WHERE InvoiceKey = 'x'")
                  .find("INDEX PrintConvertLog_InvoiceKey"),
              std::string::npos);

    // After a restart.
    m_pDb = QvMakeSqliteLogDb();
    ASSERT_TRUE(m_pDb->Open(m_strPath));
    std::vector<std::optional<QvLogRow>> found;
    // The answers line up with the keys, with an empty optional where nothing is found. The empty
    // key must match nothing although the two old rows have no key, and "12345678" must not match
    // as the tail of a longer key.
    ASSERT_TRUE(m_pDb->FindInvoices({"044031900111-12345678", "", "044031900111-87654321", "12345678"}, found));
    ASSERT_EQ(found.size(), 4u);
    ASSERT_TRUE(found[0]);
    EXPECT_EQ(found[0]->strFullPath, "/new/invoice (1).pdf");
    EXPECT_EQ(found[0]->nEventTime, first.nEventTime);
    EXPECT_EQ(found[0]->strTaskName, "十二月报销");
    EXPECT_EQ(found[0]->strInvoice, first.strInvoice);
    EXPECT_FALSE(found[1]);
    ASSERT_TRUE(found[2]);
    EXPECT_EQ(found[2]->strFullPath, "/new/red.pdf");
    EXPECT_FALSE(found[3]);
    EXPECT_EQ(Select({}).size(), 5u);
}

TEST_F(SqliteLogDbTest, OlderFilesGainTheQueueColumnAndKeepTheirRows)
{
    // A file as an earlier version made it, with two rows.
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(
                pDb,
                "CREATE TABLE PrintConvertLog(ID INTEGER PRIMARY KEY AUTOINCREMENT, EventLevel "
                "SMALLINT, EventTime DATETIME, EventIP VARCHAR(46), EventComputer VARCHAR(16), "
                "EventUser VARCHAR(16), EventType SMALLINT, DataKey VARCHAR(128), FullPath "
                "VARCHAR(255), Hash VARCHAR(33), DrawingLength INTEGER, DrawingWidth INTEGER);"
                "INSERT INTO PrintConvertLog(EventTime, EventType, FullPath, Hash) VALUES"
                "('2026-03-01 00:00:00', 0, '/old/a.pdf', 'aa'), ('2026-03-01 00:00:01', 1, '/old/b.pdf', "
                "'bb')",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(pDb);
    }
    ASSERT_TRUE(m_pDb->Open(m_strPath)) << m_pDb->LastError().strDescription;
    QvLogRow printed = Row(kMarch1 + 10, 0, "/new/c.pdf", "cc");
    printed.strQueue = "Office_B";
    ASSERT_TRUE(m_pDb->Insert(printed));
    ASSERT_TRUE(m_pDb->Insert(Row(kMarch1 + 11, 1, "/new/d.pdf", "dd")));
    const std::vector<QvLogRow> rows = Select({});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].strFullPath, "/old/a.pdf");
    EXPECT_EQ(rows[1].strFullPath, "/old/b.pdf");
    // Gathered into one vector, so that a failure prints the four queues together and shows at
    // once which row has the wrong one.
    const std::vector<std::string> queues = {rows[0].strQueue, rows[1].strQueue, rows[2].strQueue,
                                             rows[3].strQueue};
    EXPECT_EQ(queues, (std::vector<std::string>{"", "", "Office_B", ""}));
    m_pDb->Close();
    // Opened again, the column is not added twice, and other programs read it as any column.
    ASSERT_TRUE(m_pDb->Open(m_strPath)) << m_pDb->LastError().strDescription;
    m_pDb->Close();
    // group_concat skips NULL, so without coalesce the result would be just "Office_B". The dash
    // also shows that the empty queue of the last row was stored as NULL and not as an empty
    // string.
    EXPECT_EQ(Scalar("SELECT group_concat(coalesce(Queue, '-'), ',') FROM PrintConvertLog"),
              "-,-,Office_B,-");
}

// A file of the version before, with its queue column and a row: it gains the scale and the job's size and name,
// its old row reads them as unknown (NULL in the file), and new rows keep theirs.
TEST_F(SqliteLogDbTest, OlderFilesGainTheScaleAndJobSizeColumns)
{
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(pDb,
                               "CREATE TABLE PrintConvertLog(ID INTEGER PRIMARY KEY AUTOINCREMENT, EventLevel "
                               "SMALLINT, EventTime DATETIME, EventIP VARCHAR(46), EventComputer VARCHAR(16), "
                               "EventUser VARCHAR(16), EventType SMALLINT, DataKey VARCHAR(128), FullPath "
                               "VARCHAR(255), Hash VARCHAR(33), DrawingLength INTEGER, DrawingWidth INTEGER, "
                               "InvoiceKey VARCHAR(40), Invoice VARCHAR(160), TaskName VARCHAR(255), Queue "
                               "VARCHAR(127));"
                               "INSERT INTO PrintConvertLog(EventTime, EventType, FullPath, Hash, Queue) VALUES"
                               "('2026-03-01 00:00:00', 0, '/old/a.pdf', 'aa', 'Office')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(pDb);
    }
    ASSERT_TRUE(m_pDb->Open(m_strPath)) << m_pDb->LastError().strDescription;
    // The third case has nothing known. Its false for bTurned has to be NULL in the file, while
    // the false of the second case, which has a scale of 1.0, has to be stored as 0.
    struct Case
    {
        double dScale;
        bool bTurned;
        int nSheets;
        int nPages;
    } cases[] = {{0.7071, true, 3, 5}, {1.0, false, 1, 1}, {0.0, false, 0, 0}};
    for (const Case& c : cases)
    {
        // The three rows share one event time, and rows[i + 1] is later compared with cases[i].
        // The test thus relies on rows of equal time coming back in the order of insertion.
        QvLogRow row = Row(kMarch1 + 10, 0, "/new/b.pdf", "bb");
        row.dScale = c.dScale;
        row.bTurned = c.bTurned;
        row.nJobSheets = c.nSheets;
        row.nJobPages = c.nPages;
        row.strJob = c.nSheets ? "job-" + std::to_string(c.nSheets) : std::string();
        ASSERT_TRUE(m_pDb->Insert(row)) << m_pDb->LastError().strDescription;
    }
    const std::vector<QvLogRow> rows = Select({});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].strQueue, "Office");
    EXPECT_EQ(rows[0].dScale, 0.0);
    EXPECT_EQ(rows[0].nJobSheets, 0);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(rows[i + 1].dScale, cases[i].dScale);
        EXPECT_EQ(rows[i + 1].bTurned, cases[i].bTurned);
        EXPECT_EQ(rows[i + 1].nJobSheets, cases[i].nSheets);
        EXPECT_EQ(rows[i + 1].nJobPages, cases[i].nPages);
        EXPECT_EQ(rows[i + 1].strJob, cases[i].nSheets ? "job-" + std::to_string(cases[i].nSheets) : "");
    }
    m_pDb->Close();
    // What is unknown stays NULL for other programs; opened again, nothing is added twice.
    ASSERT_TRUE(m_pDb->Open(m_strPath)) << m_pDb->LastError().strDescription;
    m_pDb->Close();
    // Joining with || gives NULL as soon as one part is NULL, so each column needs its own
    // coalesce; with one around the whole, a single missing value would hide the others of its
    // row.
    EXPECT_EQ(Scalar("SELECT group_concat(coalesce(Scale, '-') || '/' || coalesce(Turned, '-') || '/' || "
                     "coalesce(JobSheets, '-') || '/' || coalesce(JobPages, '-') || '/' || coalesce(Job, '-'), ',') "
                     "FROM PrintConvertLog"),
              "-/-/-/-/-,0.7071/1/3/5/job-3,1.0/0/1/1/job-1,-/-/-/-/-");
}

// A log of the version before the seller was kept: its rows, invoices and queues stay; the seller's columns
// are added once, filled for new rows and empty for the old ones.
TEST_F(SqliteLogDbTest, LogsWithoutTheSellerGainItsColumnsAndKeepTheirRows)
{
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(pDb,
                         "CREATE TABLE PrintConvertLog(ID INTEGER PRIMARY KEY AUTOINCREMENT, EventLevel "
                         "SMALLINT, EventTime DATETIME, EventIP VARCHAR(46), EventComputer VARCHAR(16), "
                         "EventUser VARCHAR(16), EventType SMALLINT, DataKey VARCHAR(128), FullPath "
                         "VARCHAR(255), Hash VARCHAR(33), DrawingLength INTEGER, DrawingWidth INTEGER, "
                         "InvoiceKey VARCHAR(40), Invoice VARCHAR(160), TaskName VARCHAR(255), "
                         "Queue VARCHAR(127));"
                         "INSERT INTO PrintConvertLog(EventTime, EventType, FullPath, Hash, InvoiceKey, "
                         "Invoice, TaskName, Queue) VALUES('2026-03-01 00:00:00', 0, '/old/a.pdf', 'aa', "
                         "'12345678', '1;10;044031900111;12345678;20261130;100.00;;qr;0;;', 'T', 'Q')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(pDb);
    }
    ASSERT_TRUE(m_pDb->Open(m_strPath)) << m_pDb->LastError().strDescription;
    // Has a key and a seller, where the old row has a key but no seller columns at all.
    QvLogRow printed = Row(kMarch1 + 10, 0, "/new/c.pdf", "cc");
    printed.strInvoiceKey = "26442000000012345678";
    printed.strInvoice = "1;32;;26442000000012345678;20261130;100.00;;qr;0;;";
    printed.strSellerName = "深圳市示例科技有限公司";
    printed.strSellerTaxId = "91440300MA5FABCDE1";
    ASSERT_TRUE(m_pDb->Insert(printed));
    // Closed and opened again before reading, so the values have to come from the file, and the
    // second Open has to accept columns that the first one added.
    ASSERT_TRUE(m_pDb->Close());
    ASSERT_TRUE(m_pDb->Open(m_strPath)) << m_pDb->LastError().strDescription;
    const std::vector<QvLogRow> rows = Select({});
    ASSERT_EQ(rows.size(), 2u);
    // The old key is kept as stored; opening does not rebuild it from the invoice text beside it.
    EXPECT_EQ(rows[0].strInvoiceKey, "12345678");
    EXPECT_EQ(rows[0].strQueue, "Q");
    EXPECT_EQ(rows[0].strSellerName, "");
    EXPECT_EQ(rows[1].strSellerName, printed.strSellerName);
    EXPECT_EQ(rows[1].strSellerTaxId, printed.strSellerTaxId);
    std::vector<std::optional<QvLogRow>> found;
    // The look-up by key has to return the seller too, since it fills a whole row and not just the
    // path.
    ASSERT_TRUE(m_pDb->FindInvoices({printed.strInvoiceKey}, found));
    ASSERT_TRUE(found[0]);
    EXPECT_EQ(found[0]->strSellerName, printed.strSellerName);
    m_pDb->Close();
    EXPECT_EQ(
        Scalar("SELECT group_concat(coalesce(SellerName, '-') || '|' || coalesce(SellerTaxId, '-'), ',') "
               "FROM PrintConvertLog"),
        "-|-,深圳市示例科技有限公司|91440300MA5FABCDE1");
}

// A log of the version before pages were kept gains the page's column once: new rows name their page,
// those of before read as unknown (0) and stay NULL for other programs.
TEST_F(SqliteLogDbTest, LogsWithoutThePageGainItsColumnAndKeepTheirRows)
{
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(pDb,
                         "CREATE TABLE PrintConvertLog(ID INTEGER PRIMARY KEY AUTOINCREMENT, EventLevel "
                         "SMALLINT, EventTime DATETIME, EventIP VARCHAR(46), EventComputer VARCHAR(16), "
                         "EventUser VARCHAR(16), EventType SMALLINT, DataKey VARCHAR(128), FullPath "
                         "VARCHAR(255), Hash VARCHAR(33), DrawingLength INTEGER, DrawingWidth INTEGER, "
                         "InvoiceKey VARCHAR(40), Invoice VARCHAR(160), TaskName VARCHAR(255), Queue "
                         "VARCHAR(127), Scale REAL, Turned SMALLINT, JobSheets INTEGER, JobPages INTEGER, "
                         "Job VARCHAR(40), SellerName VARCHAR(255), SellerTaxId VARCHAR(20));"
                         "INSERT INTO PrintConvertLog(EventTime, EventType, FullPath, Hash, Job) VALUES"
                         "('2026-03-01 00:00:00', 0, '/old/a.pdf', 'aa', 'j-old')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(pDb);
    }
    ASSERT_TRUE(m_pDb->Open(m_strPath)) << m_pDb->LastError().strDescription;
    // The page also shifts the time: page 2 is stored first at +12 seconds, page 0 second at +10.
    // Select therefore returns the old row, then page 0, then page 2, while the file, read by ID,
    // gives "-,2,-".
    for (int nPage : {2, 0})
    {
        QvLogRow row = Row(kMarch1 + 10 + nPage, 0, "/new/b.pdf", "bb");
        row.nPage = nPage;
        ASSERT_TRUE(m_pDb->Insert(row)) << m_pDb->LastError().strDescription;
    }
    ASSERT_TRUE(m_pDb->Close());
    ASSERT_TRUE(m_pDb->Open(m_strPath)) << m_pDb->LastError().strDescription;
    const std::vector<QvLogRow> rows = Select({});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].nPage, 0);
    EXPECT_EQ(rows[1].nPage, 0);
    EXPECT_EQ(rows[2].nPage, 2);
    m_pDb->Close();
    // The inner query sorts by ID before group_concat joins the values, so the text shows the
    // order of insertion and not that of time.
    EXPECT_EQ(Scalar("SELECT group_concat(p, ',') FROM (SELECT coalesce(Page, '-') p FROM PrintConvertLog "
                     "ORDER BY ID)"),
              "-,2,-");
}

// The rows of one job go in together, once: a second call for the same job (a program settling what a
// crashed one handed over, whose rows reached the log after all) writes nothing, another job's rows go in.
TEST_F(SqliteLogDbTest, AJobsRowsAreWrittenOnce)
{
    ASSERT_TRUE(m_pDb->Create(m_strPath)) << m_pDb->LastError().strDescription;
    // Builds the two rows of a job, pages 1 and 2, which share the job's name. That shared strJob
    // is what tells InsertJobOnce's calls apart here, as the times and page numbers are the same
    // for both jobs.
    const auto job = [](const std::string& strJob)
    {
        std::vector<QvLogRow> rows;
        for (int nPage : {1, 2})
        {
            QvLogRow row = Row(kMarch1 + nPage, 0, "/in/" + strJob + ".pdf", "h-" + strJob);
            row.strJob = strJob;
            row.nPage = nPage;
            rows.push_back(row);
        }
        return rows;
    };
    ASSERT_TRUE(m_pDb->InsertJobOnce(job("a"))) << m_pDb->LastError().strDescription;
    // Finding the job already logged counts as success, so a caller may repeat the call without
    // treating it as an error. Had the rows been written again, the list below would hold a:1 and
    // a:2 twice.
    ASSERT_TRUE(m_pDb->InsertJobOnce(job("a"))) << m_pDb->LastError().strDescription;
    ASSERT_TRUE(m_pDb->InsertJobOnce(job("b"))) << m_pDb->LastError().strDescription;
    m_pDb->Close();
    EXPECT_EQ(Scalar("SELECT group_concat(p, ',') FROM (SELECT Job || ':' || Page p FROM PrintConvertLog "
                     "ORDER BY ID)"),
              "a:1,a:2,b:1,b:2");
}
