/*
 * Tests the print log from the calls of CLogManager down to the stored rows, on three kinds of
 * ground. The base fixture puts a fake database behind the log and counts its opens, creates and
 * closes; a second fixture uses a real PostgreSQL server with another client writing beside the
 * program; a third adds a fake spooler and ledgers left by a program that died. CLogManager keeps
 * its state between calls, so each fixture shuts it down before and after a test. Outcomes are
 * checked three ways: by return code, by the records in the report, and by the rows in the store.
 */
#include "corvane/shell/LogManager.h"

#include "corvane/shell/ErrorWarningCode.h"
#include "morrowfen/objectmodel/ResourceString.h"

#include "corvane/shell/LanguageResources.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "platform/logdb/HandOverLedger.h"
#include "tests/support/FakeLogDb.h"
#include "tests/support/FakeSpooler.h"
#include "tests/support/PostgresTestServer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <set>

namespace
{
// Counts flushes so that a test can see that a failure was pushed out at once and not merely
// recorded.
class CountingReport : public CReport
{
public:
    void Flush() override { ++m_nFlushes; }
    int m_nFlushes = 0;
};

// Builds an event with drawing data. The size 2100 by 1480 differs from the default 4200 by 2970,
// so a lost size shows up when the row is read back.
QvSmartPtr<CAppEvent> MakeEvent(const QDateTime& time, int nType, const QString& strPath,
                                const QString& strHash)
{
    QvSmartPtr<CAppEvent> pEvent(new CAppEvent);
    pEvent->m_EventTime = time;
    pEvent->m_nEventType = nType;
    QvSmartPtr<CDrawingEventData> pData(new CDrawingEventData);
    pData->m_strDataKey = QStringLiteral("key");
    pData->m_strFullPath = strPath;
    pData->m_strHash = strHash;
    pData->m_nDrawingLength = 2100;
    pData->m_nDrawingWidth = 1480;
    pEvent->SetDrawingData(pData);
    return pEvent;
}

// All events lie on one fixed day, so a test names its times by hour and the results do not depend
// on the clock or on the time zone of the machine.
QDateTime Utc(int nHour, int nMinute = 0)
{
    return QDateTime(QDate(2026, 3, 1), QTime(nHour, nMinute), Qt::UTC);
}

// The print log on the fake store, with the host's version folder in a temporary folder.
class LogManagerTest : public ::testing::Test
{
protected:
    // The folder callback has to be in place before the log is first used, because the path of the
    // database is derived from its answer.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        s_strVersionFolder = m_dir.filePath(QStringLiteral("Brelmont/Corvane/1.2"));
        s_bAnswer = true;
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&FolderCallback);
        // Drops whatever an earlier test left in the log, including a remembered failure, before
        // the fake store goes in.
        CLogManager::Shutdown();
        m_pStore = FakeLogDb::Install();
        m_context.m_pReport = &m_report;
    }
    void TearDown() override
    {
        // The log is shut down while the fake is still its factory and the callback still answers;
        // the two are taken away after that.
        CLogManager::Shutdown();
        QvLogDb::SetFactory(nullptr);
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(nullptr);
    }

    // Stands in for the host's folder function. It answers for type 0 alone and leaves strPath
    // untouched when it returns 0, which the tests use to play a user without a folder.
    static int FolderCallback(PersonalWorkFoldType type, QString& strPath, int bCreate)
    {
        if (!s_bAnswer || static_cast<int>(type) != 0)
            return 0;
        if (bCreate)
            QDir().mkpath(s_strVersionFolder);
        strPath = s_strVersionFolder;
        return 1;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<FakeLogDbState> m_pStore;
    CountingReport m_report;
    CKestrinContex m_context;
    // Static because the callback is passed as a plain function pointer and has no fixture object
    // to read from; SetUp therefore sets both afresh for each test.
    static inline QString s_strVersionFolder;
    static inline bool s_bAnswer = true;
};
} // namespace

TEST_F(LogManagerTest, FirstRecordCreatesTheDatabaseBesideTheVersionFolders)
{
    // The database lies one level above the version folder, so Corvane/1.2 gives
    // Corvane/EventsLog.mdb and another version beside it would use the same log.
    EXPECT_EQ(CLogManager::DatabasePath(), m_dir.filePath(QStringLiteral("Brelmont/Corvane/EventsLog.mdb")));
    ASSERT_EQ(CLogManager::AddRecord(MakeEvent(Utc(2), 0, "/inv/a.pdf", "aa"), &m_context), 0);
    EXPECT_TRUE(QFileInfo::exists(CLogManager::DatabasePath()));
    EXPECT_EQ(m_pStore->nCreateCalls, 1);
    // Outside a run the database is closed again after each operation.
    EXPECT_FALSE(m_pStore->bOpen);
    ASSERT_EQ(m_pStore->rows.size(), 1u);
    EXPECT_EQ(m_pStore->rows[0].nEventTime, Utc(2).toSecsSinceEpoch());
    EXPECT_EQ(m_pStore->rows[0].strFullPath, "/inv/a.pdf");
    EXPECT_EQ(m_pStore->rows[0].nDrawingLength, 2100);

    // Later operations open the file that is there.
    EXPECT_EQ(CLogManager::HashExists("aa"), 1);
    EXPECT_EQ(CLogManager::HashExists("bb"), 0);
    EXPECT_EQ(m_pStore->nCreateCalls, 1);
    // The two look-ups opened the file once each; the record before them went through create,
    // which is counted separately.
    EXPECT_EQ(m_pStore->nOpenCalls, 2);
    EXPECT_EQ(m_report.nRecords(), 0u);
}

TEST_F(LogManagerTest, FailedPreparationMakesTheLogUnusableWithoutTouchingItAgain)
{
    // Makes the very first use fail, the point at which the log decides whether it can be used at
    // all.
    m_pStore->bFailCreate = true;
    EXPECT_EQ(CLogManager::AddRecord(MakeEvent(Utc(2), 0, "/a", "aa"), &m_context), 18);
    ASSERT_EQ(m_report.nRecords(), 1u);
    EXPECT_EQ(m_report.recordCode(0), 18);
    EXPECT_EQ(m_report.recordDesc(0), QStringLiteral(u"创建日志数据库失败"));
    EXPECT_EQ(m_report.recordUserMessage1(0), QStringLiteral("Reson: fake failure (1)\n\n"));
    EXPECT_EQ(m_report.recordUserMessage2(0), QStringLiteral("cannot create"));
    EXPECT_EQ(m_report.m_nFlushes, 1);

    // The store would work again from here on, so the answers below show that the failure is
    // remembered and not tried anew.
    m_pStore->bFailCreate = false;
    CLogManager::EventList events;
    int nCount = 0;
    EXPECT_EQ(CLogManager::AddRecord(MakeEvent(Utc(2), 0, "/a", "aa"), &m_context), 19);
    EXPECT_EQ(CLogManager::QueryByType(Utc(0), Utc(5), 0, &m_context, QString(), events, nCount), 19);
    EXPECT_EQ(CLogManager::EnterRun(&m_context), 19);
    // A look-up has no way to return an error, so an unusable log answers that the hash is not
    // known.
    EXPECT_EQ(CLogManager::HashExists("aa"), 0);
    EXPECT_EQ(m_pStore->nCreateCalls, 1);
    EXPECT_EQ(m_pStore->nOpenCalls, 0);
    // Still the one record from the first failure: the later refusals return 19 but do not fill
    // the report with repeats.
    EXPECT_EQ(m_report.nRecords(), 1u);
}

TEST_F(LogManagerTest, NoPerUserFolderMeansNoLog)
{
    s_bAnswer = false;
    EXPECT_EQ(CLogManager::Open(&m_context), 18);
    // Without a folder there is no path, so neither create nor open may be attempted.
    EXPECT_EQ(m_pStore->nCreateCalls + m_pStore->nOpenCalls, 0);
    EXPECT_EQ(CLogManager::HashExists("aa"), 0);
}

TEST_F(LogManagerTest, ARunKeepsTheDatabaseOpenUntilItsLastRunEnds)
{
    // Runs are counted: two entries need two departures before the database is closed.
    ASSERT_EQ(CLogManager::EnterRun(&m_context), 0);
    ASSERT_EQ(CLogManager::EnterRun(&m_context), 0);
    EXPECT_TRUE(m_pStore->bOpen);
    EXPECT_EQ(CLogManager::AddRecord(MakeEvent(Utc(2), 0, "/a", "aa"), &m_context), 0);
    EXPECT_EQ(CLogManager::AddRecord(MakeEvent(Utc(3), 0, "/b", "bb"), &m_context), 0);
    EXPECT_EQ(CLogManager::HashExists("bb"), 1);
    // The five calls so far cost a single connection, which is the purpose of a run.
    EXPECT_EQ(m_pStore->nCreateCalls + m_pStore->nOpenCalls, 1);
    EXPECT_EQ(m_pStore->nCloseCalls, 0);

    EXPECT_EQ(CLogManager::LeaveRun(&m_context), 0);
    EXPECT_TRUE(m_pStore->bOpen);
    EXPECT_EQ(CLogManager::LeaveRun(&m_context), 0);
    EXPECT_FALSE(m_pStore->bOpen);
    // One departure too many must do no harm and still return 0.
    EXPECT_EQ(CLogManager::LeaveRun(&m_context), 0);

    // A counter that went below zero starts again from zero.
    ASSERT_EQ(CLogManager::EnterRun(&m_context), 0);
    EXPECT_TRUE(m_pStore->bOpen);
    CLogManager::LeaveRun(&m_context);
}

TEST_F(LogManagerTest, AConnectionLostDuringARunAnswers19WithoutAStatement)
{
    ASSERT_EQ(CLogManager::EnterRun(&m_context), 0);
    // Plays a connection that broke while the run was open, without the log being told.
    m_pStore->bOpen = false;
    // The count is taken beforehand so that the check below can show that no statement was sent to
    // the dead connection.
    const int nStatements = m_pStore->nStatements;
    EXPECT_EQ(CLogManager::AddRecord(MakeEvent(Utc(2), 0, "/a", "aa"), &m_context), 19);
    EXPECT_EQ(m_pStore->nStatements, nStatements);
    CLogManager::LeaveRun(&m_context);
}

TEST_F(LogManagerTest, FailuresAreReportedWithTheirCodes)
{
    // Creates the database first. Otherwise the first case would run into creating the file and
    // return 18 instead of reaching the open that is meant to fail.
    ASSERT_EQ(CLogManager::AddRecord(MakeEvent(Utc(2), 0, "/a", "aa"), &m_context), 0);
    struct Case
    {
        const char* name;
        // A pointer to member names the switch to throw, so one loop can drive all five failures.
        bool FakeLogDbState::*pFail;
        int nExpected;
        const char16_t* pszText;
    };
    const Case cases[] = {
        {"open", &FakeLogDbState::bFailOpen, 19, u"打开日志数据库失败"},
        {"insert", &FakeLogDbState::bFailInsert, 21, u"添加日志记录失败"},
        {"select", &FakeLogDbState::bFailSelect, 23, u"查询日志出错"},
        {"delete", &FakeLogDbState::bFailDelete, 23, u"查询日志出错"},
        {"close", &FakeLogDbState::bFailClose, 20, u"关闭数据库失败"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the records of the previous case, since the checks below look at record 0.
        m_report.Empty();
        (*m_pStore).*c.pFail = true;
        CLogManager::EventList events;
        int nCount = 0;
        int nResult = 0;
        // Each switch needs an operation that reaches it; the open and insert cases both go
        // through AddRecord in the last branch.
        if (c.pFail == &FakeLogDbState::bFailSelect)
            nResult = CLogManager::QueryByType(Utc(0), Utc(5), 0, &m_context, QString(), events, nCount);
        else if (c.pFail == &FakeLogDbState::bFailDelete)
            nResult = CLogManager::DeleteByRange(Utc(0), Utc(5), 0, &m_context, QString(), nCount);
        else if (c.pFail == &FakeLogDbState::bFailClose)
            nResult = CLogManager::Close(&m_context);
        else
            nResult = CLogManager::AddRecord(MakeEvent(Utc(2), 0, "/a", "aa"), &m_context);
        (*m_pStore).*c.pFail = false;
        EXPECT_EQ(nResult, c.nExpected);
        ASSERT_GE(m_report.nRecords(), 1u);
        // Query and delete share code 23, so a caller cannot tell from the number alone which of
        // the two failed.
        EXPECT_EQ(m_report.recordCode(0), c.nExpected);
        EXPECT_EQ(m_report.recordDesc(0), QString::fromUtf16(c.pszText));
        // A failed query or deletion must leave the caller's count alone.
        EXPECT_EQ(nCount, 0);
        // Closes anything the case has left open so that the next one starts from a closed
        // database; with no report given, this adds no record.
        CLogManager::Close(nullptr);
    }
    // Without a report failures are only returned.
    m_pStore->bFailInsert = true;
    EXPECT_EQ(CLogManager::AddRecord(MakeEvent(Utc(2), 0, "/a", "aa"), nullptr), 21);
}

TEST_F(LogManagerTest, RowsComeBackWithEveryField)
{
    // The path mixes Chinese characters with a single quote, two things that must come back
    // unchanged from a log that stores text.
    QvSmartPtr<CAppEvent> pEvent = MakeEvent(Utc(2, 30), 1, QString::fromUtf8("/发票/a'b.pdf"), "0123");
    pEvent->m_nEventLevel = 3;
    pEvent->m_strEventIP = "10.0.0.1";
    pEvent->m_strEventComputer = "host";
    pEvent->m_strEventUser = "user";
    ASSERT_EQ(CLogManager::AddRecord(pEvent, &m_context), 0);
    QvSmartPtr<CAppEvent> pBare(new CAppEvent);
    pBare->m_EventTime = Utc(2, 45);
    pBare->m_nEventType = 1;
    ASSERT_EQ(CLogManager::AddRecord(pBare, &m_context), 0);

    CLogManager::EventList events;
    // Starts at 5 because the query adds to the count instead of setting it: two rows make 7.
    int nCount = 5;
    ASSERT_EQ(CLogManager::QueryByType(Utc(0), Utc(5), 1, &m_context, QString(), events, nCount), 0);
    EXPECT_EQ(nCount, 7);
    ASSERT_EQ(events.size(), 2u);
    const CAppEvent& e = *events[0];
    // The id was not set by the test, so a value other than 0 shows that the store's own number
    // was handed back.
    EXPECT_NE(e.m_nID, 0);
    EXPECT_EQ(e.m_nEventLevel, 3);
    EXPECT_EQ(e.m_EventTime, Utc(2, 30));
    EXPECT_EQ(e.m_strEventIP, "10.0.0.1");
    EXPECT_EQ(e.m_strEventComputer, "host");
    EXPECT_EQ(e.m_strEventUser, "user");
    EXPECT_EQ(e.m_nEventType, 1);
    const QvSmartPtr<CDrawingEventData> pData = e.GetDrawingData();
    ASSERT_FALSE(pData.isNull());
    EXPECT_EQ(pData->m_strDataKey, "key");
    EXPECT_EQ(pData->m_strFullPath, QString::fromUtf8("/发票/a'b.pdf"));
    EXPECT_EQ(pData->m_strHash, "0123");
    EXPECT_EQ(pData->m_nDrawingLength, 2100);
    EXPECT_EQ(pData->m_nDrawingWidth, 1480);

    // An event without drawing data reads back with empty texts and the default size.
    const QvSmartPtr<CDrawingEventData> pBareData = events[1]->GetDrawingData();
    ASSERT_FALSE(pBareData.isNull());
    EXPECT_TRUE(pBareData->m_strFullPath.isEmpty());
    EXPECT_EQ(pBareData->m_nDrawingLength, 4200);
    EXPECT_EQ(pBareData->m_nDrawingWidth, 2970);
}

TEST_F(LogManagerTest, LocalTimeBoundsSelectTheRowsLoggedInUtc)
{
    const QTimeZone shanghai("Asia/Shanghai");
    ASSERT_TRUE(shanghai.isValid());
    // 02:00 UTC is 10:00 in Shanghai.
    ASSERT_EQ(CLogManager::AddRecord(MakeEvent(Utc(2), 0, "/a.pdf", "aa"), &m_context), 0);
    // Gives an hour of the same day on the Shanghai clock, eight hours ahead of UTC.
    auto local = [&](int nHour) { return QDateTime(QDate(2026, 3, 1), QTime(nHour, 0), shanghai); };

    CLogManager::EventList events;
    int nCount = 0;
    ASSERT_EQ(CLogManager::QueryByType(local(9), local(11), 0, &m_context, QString(), events, nCount), 0);
    EXPECT_EQ(nCount, 1);
    // The wall-clock hours of the stored UTC time do not match when read as local time.
    ASSERT_EQ(CLogManager::QueryByType(local(1), local(3), 0, &m_context, QString(), events, nCount), 0);
    // 01:00 to 03:00 in Shanghai is 17:00 to 19:00 UTC on the day before, which holds no row. The
    // count is carried over from the query above and therefore stays 1.
    EXPECT_EQ(nCount, 1);
    // Both bounds are inclusive.
    ASSERT_EQ(CLogManager::QueryByType(local(10), local(10), 0, &m_context, QString(), events, nCount), 0);
    // Lower and upper bound are both the exact time of the row; it is found and brings the running
    // count from 1 to 2.
    EXPECT_EQ(nCount, 2);
}

TEST_F(LogManagerTest, DeletingARangeRemovesOnlyTheRowsOfTheGivenTaskType)
{
    ASSERT_EQ(CLogManager::AddRecord(MakeEvent(Utc(2), 1, "/pdf/a.pdf", "aa"), &m_context), 0);
    ASSERT_EQ(CLogManager::AddRecord(MakeEvent(Utc(3), 1, "/pdf/b.pdf", "bb"), &m_context), 0);
    ASSERT_EQ(CLogManager::AddRecord(MakeEvent(Utc(3), 0, "/print/c.pdf", "cc"), &m_context), 0);
    ASSERT_EQ(CLogManager::AddRecord(MakeEvent(Utc(9), 1, "/pdf/d.pdf", "dd"), &m_context), 0);

    int nCount = 0;
    // A range that ends an hour before the first row removes nothing and still counts as success.
    ASSERT_EQ(CLogManager::DeleteByRange(Utc(0), Utc(1), 0, &m_context, QString(), nCount), 0);
    EXPECT_EQ(nCount, 0);
    ASSERT_EQ(CLogManager::DeleteByRange(Utc(0), Utc(5), 1, &m_context, "pdf/", nCount), 0);
    // Of the four rows, a and b go. The row c has another type although its time fits, and d has
    // the right type but lies at nine o'clock, outside the range.
    EXPECT_EQ(nCount, 2);
    EXPECT_EQ(CLogManager::HashExists("aa"), 0);
    EXPECT_EQ(CLogManager::HashExists("cc"), 1);
    EXPECT_EQ(CLogManager::HashExists("dd"), 1);

    // A default filter restricts nothing, so the remaining rows c and d go too and the count rises
    // from 2 to 4.
    ASSERT_EQ(CLogManager::Delete(nCount, CLogFilter(), &m_context), 0);
    EXPECT_EQ(nCount, 4);
    EXPECT_TRUE(m_pStore->rows.empty());
}

TEST_F(LogManagerTest, PathFilterIsTrimmedAndBlankSelectsByTypeAndRangeOnly)
{
    ASSERT_EQ(CLogManager::AddRecord(MakeEvent(Utc(2), 0, "/x/abc.pdf", "aa"), &m_context), 0);
    ASSERT_EQ(CLogManager::AddRecord(MakeEvent(Utc(3), 0, "/x/other.pdf", "bb"), &m_context), 0);
    // Blanks around a filter are cut off before it is used, so three blanks become an empty filter
    // and select both rows instead of looking for blanks in a path.
    const struct
    {
        const char* filter;
        int nRows;
    } cases[] = {{"abc", 1}, {"  abc  ", 1}, {"   ", 2}, {"", 2}, {"zzz", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.filter);
        CLogManager::EventList events;
        int nCount = 0;
        ASSERT_EQ(CLogManager::QueryByType(Utc(0), Utc(5), 0, &m_context, c.filter, events, nCount), 0);
        EXPECT_EQ(nCount, c.nRows);
    }
}

TEST_F(LogManagerTest, RecordTextsComeFromTheStringTableThroughTheCodes)
{
    // Links code 18 to string id 295, under which the table below holds its text. Neither step is
    // enough alone: the code leads to the id and the id to the text.
    RegisterErrorWarningCodes();
    QvHashStringTable table;
    table.Insert(295, QStringLiteral(u"创建数据库错误"));
    CSharedGlobals::SetResourceInstance(&table);
    m_pStore->bFailCreate = true;
    EXPECT_EQ(CLogManager::Open(&m_context), 18);
    // The shared library keeps a pointer to the local table, so it is taken back before the table
    // goes out of scope.
    CSharedGlobals::SetResourceInstance(nullptr);
    ASSERT_EQ(m_report.nRecords(), 1u);
    EXPECT_EQ(m_report.recordDesc(0), QStringLiteral(u"创建数据库错误"));
}

namespace
{
// The print log on an office's server of the test's own, another machine logging beside this program.
class SharedLogManagerTest : public LogManagerTest
{
protected:
    void SetUp() override
    {
        // Checked before the base set-up, so a machine without the server programs skips the test
        // without having built anything.
        if (!PostgresTestServer::Available())
            GTEST_SKIP() << "the PostgreSQL server programs are not installed (/usr/lib/postgresql/*/bin)";
        LogManagerTest::SetUp();
        // Takes back the fake that the base fixture has just installed, so the log makes its own
        // connection to the server.
        QvLogDb::SetFactory(nullptr);
        ASSERT_EQ(m_server.Start(), "");
        // For a log on a server the database path is the connection address and not a file name.
        CLogManager::SetDatabasePath(QString::fromStdString(m_server.Uri()));
        m_pOther = QvMakePostgresLogDb(std::string());
        ASSERT_TRUE(m_pOther->Open(m_server.Uri()));
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after SetUp has skipped or failed, so the pointer may
        // still be null here; reset accepts that.
        m_pOther.reset();
        CLogManager::SetDatabasePath(QString());
        LogManagerTest::TearDown();
    }
    // Writes through a connection of its own, past CLogManager, so this program learns of the row
    // only by asking the server.
    void OtherMachineLogs(const std::string& strPath, const std::string& strHash)
    {
        QvLogRow row;
        row.nEventTime = Utc(1).toSecsSinceEpoch();
        row.bHasDrawingData = true;
        // The computer name is what the warning later quotes to say where the other print came
        // from.
        row.strEventComputer = "pc-other";
        row.strFullPath = strPath;
        row.strHash = strHash;
        ASSERT_TRUE(m_pOther->Insert(row));
    }
    // Picks out the texts recorded under one code, so that other records in the report do not
    // disturb the checks.
    std::vector<QString> Said(int nCode) const
    {
        std::vector<QString> said;
        for (unsigned i = 0; i < m_report.nRecords(); ++i)
        {
            if (m_report.recordCode(i) == nCode)
                said.push_back(m_report.recordDesc(i));
        }
        return said;
    }

    PostgresTestServer m_server;
    std::unique_ptr<QvLogDb> m_pOther;
};
} // namespace

// The warning of an invoice another machine printed meanwhile is news only where this program's look-up did
// not find it, and never for this program's own rows; the statistics read every machine's rows.
TEST_F(SharedLogManagerTest, OnlyRowsLoggedMeanwhileByAnotherMachineAreWarnedOf)
{
    // Three hashes play three roles: h-old is in the log before this program looks, h-new arrives
    // after the look, and h-mine is printed by this program alone.
    OtherMachineLogs("/other/old.pdf", "h-old");
    // The look is remembered: h-old is found and so already known to the user, while h-new and
    // h-mine are noted as absent.
    EXPECT_EQ(CLogManager::HashesExist({"h-old", "h-new", "h-mine"}), (std::vector<char>{1, 0, 0}));
    // After this program looked: the other machine prints h-new.
    OtherMachineLogs("/other/new.pdf", "h-new");

    ASSERT_EQ(CLogManager::EnterRun(&m_context), 0);
    // From here to EndBatch the rows are gathered and written together, so a clash with another
    // machine can first be noticed at the commit.
    ASSERT_EQ(CLogManager::BeginBatch(&m_context), 0);
    for (const char* pszHash : {"h-old", "h-new", "h-mine"})
        ASSERT_EQ(CLogManager::AddRecord(MakeEvent(Utc(2), 0, QStringLiteral("/mine/%1.pdf").arg(pszHash),
                                                   QString::fromLatin1(pszHash)),
                                         &m_context),
                  0);
    EXPECT_TRUE(Said(QvCode::InvoicePrintedMeanwhile).empty()) << "nothing is written before the commit";
    ASSERT_EQ(CLogManager::EndBatch(&m_context), 0);
    std::vector<QString> said = Said(QvCode::InvoicePrintedMeanwhile);
    // One warning for three rows: h-old was known from the look-up and nobody else has h-mine.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("/mine/h-new.pdf:   "))) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("pc-other"))) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("new.pdf"))) << said[0].toStdString();

    // The second page of this program's own invoice, in a later batch, and a row of its own again.
    ASSERT_EQ(CLogManager::BeginBatch(&m_context), 0);
    // The first batch has put h-mine into the log by now, so a check for the bare hash would take
    // the program's own row for a foreign one.
    ASSERT_EQ(CLogManager::AddRecord(MakeEvent(Utc(3), 0, QStringLiteral("/mine/h-mine.pdf"), "h-mine"),
                                     &m_context),
              0);
    ASSERT_EQ(CLogManager::EndBatch(&m_context), 0);
    ASSERT_EQ(CLogManager::LeaveRun(&m_context), 0);
    EXPECT_EQ(Said(QvCode::InvoicePrintedMeanwhile).size(), 1u);

    CLogManager::EventList events;
    int nCount = 0;
    // The filter is in capitals while the stored paths are in small letters, so the match must
    // ignore case. It selects the other machine's two rows.
    ASSERT_EQ(
        CLogManager::QueryByType(Utc(0), Utc(4), 0, &m_context, QStringLiteral("/OTHER/"), events, nCount),
        0);
    EXPECT_EQ(nCount, 2);
    events.clear();
    nCount = 0;
    ASSERT_EQ(CLogManager::QueryByType(Utc(0), Utc(4), 0, &m_context, QString(), events, nCount), 0);
    // Two rows of the other machine, three of the first batch and one of the second.
    EXPECT_EQ(nCount, 6);
    // Asks the server directly, past the log's own reading code, to show that both pages of h-mine
    // were kept as rows of their own.
    EXPECT_EQ(m_server.Psql("SELECT count(*) FROM PrintConvertLog WHERE Hash = 'h-mine'"), "2");
}

// With the server away, the rows this machine logged meanwhile are still found where a caller asks for them
// with the waiting ones (a watched folder's check after a restart); the statistics' query does not pretend
// to have read the log.
TEST_F(SharedLogManagerTest, RowsWaitingForTheServerAreFoundWhileItIsAway)
{
    // This row reaches the server while it is up, so it is not among the waiting ones later.
    ASSERT_EQ(
        CLogManager::AddRecord(MakeEvent(Utc(1), 0, QStringLiteral("/mine/sent.pdf"), "h-sent"), &m_context),
        0);
    m_pOther.reset();
    m_server.Stop();
    // Adding still returns 0 with the server gone: the rows are put aside in a local file and a
    // print is not held up.
    for (const char* pszName : {"a", "b"})
        ASSERT_EQ(CLogManager::AddRecord(MakeEvent(Utc(2), 0, QStringLiteral("/mine/%1.pdf").arg(pszName),
                                                   QStringLiteral("h-%1").arg(pszName)),
                                         &m_context),
                  0);
    // A program started anew (after a crash) knows only what the waiting file holds.
    CLogManager::Shutdown();

    CLogFilter filter;
    // Matches a.pdf and not b.pdf, and is in capitals, so the waiting rows must be filtered by the
    // same case-blind rule as those on the server.
    filter.strPathFilter = QStringLiteral("/MINE/A");
    CLogManager::EventList events;
    int nCount = 0;
    // The plain query reports failure and hands over nothing, although two rows are waiting
    // locally.
    EXPECT_EQ(CLogManager::Query(events, nCount, filter, nullptr), 23);
    EXPECT_TRUE(events.empty());
    // The code is 23 here as well, because the log itself was not read, yet the matching waiting
    // row is delivered. A caller must therefore look at the events even when the result is not 0.
    EXPECT_EQ(CLogManager::QueryWithWaiting(events, nCount, filter, nullptr), 23);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(nCount, 1);
    EXPECT_EQ(events[0]->GetDrawingData()->m_strFullPath, QStringLiteral("/mine/a.pdf"));
    EXPECT_EQ(events[0]->GetDrawingData()->m_strHash, QStringLiteral("h-a"));

    // Back: the same question reads the server, where the rows went in, and nothing waits.
    ASSERT_EQ(m_server.StartServer(), "");
    // Emptied so that the list built below holds the answer from the server alone.
    events.clear();
    filter.strPathFilter = QStringLiteral("/mine/");
    EXPECT_EQ(CLogManager::QueryWithWaiting(events, nCount, filter, nullptr), 0);
    QStringList paths;
    for (const QvSmartPtr<CAppEvent>& event : events)
        paths << event->GetDrawingData()->m_strFullPath;
    // Each row appears once and in order of time: the row sent at the start, then the two that had
    // waited. A row still held locally after being sent would show up twice.
    EXPECT_EQ(paths, (QStringList{"/mine/sent.pdf", "/mine/a.pdf", "/mine/b.pdf"}));
}

namespace
{
// Jobs a program handed over before it died: written to its ledger as the program writes them, the program
// then gone without settling them.
class HandOverSettleTest : public LogManagerTest
{
protected:
    void SetUp() override
    {
        LogManagerTest::SetUp();
        m_pSpooler = FakeSpooler::Install();
        // The queue has to be known to the fake spooler, as the printer jobs below are submitted
        // to it and later looked up there.
        m_pSpooler->printers["Office"] = QvPrinterInfo();
    }
    void TearDown() override
    {
        // The spooler goes first, then the base fixture shuts down the log and removes the fake
        // database.
        QvSpooler::SetFactory(nullptr);
        LogManagerTest::TearDown();
    }
    // The parent of the version folder, where the database lies too; the ledgers are looked for in
    // this place.
    std::string Folder() const { return QFileInfo(s_strVersionFolder).absolutePath().toStdString(); }
    void LeaveHandedOver(const std::vector<QvHandedOverJob>& jobs)
    {
        // The ledger object ends with this function while its jobs are still unsettled, which
        // leaves the file as a program that died would.
        QvHandOverLedger ledger(Folder(), CLogManager::DatabasePath().toStdString());
        for (const QvHandedOverJob& job : jobs)
        {
            std::string strError;
            ASSERT_TRUE(ledger.Record(job, strError)) << strError;
            // The spooler's number is written in a second step after the job itself, as a program
            // learns it only once the queue has taken the job. A job without a number stands for a
            // death between the two steps.
            if (job.nSpoolerJob > 0)
            {
                ASSERT_TRUE(ledger.SetSpoolerJob(job.strKey, job.nSpoolerJob));
            }
        }
    }
    // A job of two pages of one invoice file.
    static QvHandedOverJob Job(const std::string& strKey)
    {
        QvHandedOverJob job;
        job.strKey = strKey;
        // Both rows carry the same path and hash and differ in the page alone, so a job counts as
        // two rows in the log but as one file in the set of logged files.
        for (int nPage : {1, 2})
        {
            QvLogRow row;
            row.nEventTime = Utc(5).toSecsSinceEpoch();
            row.bHasDrawingData = true;
            row.strFullPath = "/in/" + strKey + ".pdf";
            row.strHash = "h-" + strKey;
            row.strJob = strKey;
            row.nPage = nPage;
            job.rows.push_back(row);
        }
        return job;
    }
    // Prepares a job in the ledger's form and, unless the state is Unknown, also hands it to the
    // fake spooler. With bIdKept false the spooler has the job but the ledger does not know its
    // number, so it can be found again by its title alone.
    QvHandedOverJob PrinterJob(const std::string& strKey, QvJobState state, bool bIdKept,
                               bool bNoDocument = false)
    {
        QvHandedOverJob job = Job(strKey);
        job.strQueue = "Office";
        job.strTitle = "task_Office #" + strKey;
        if (state != QvJobState::Unknown)
        {
            std::string strError;
            // Tells the fake spooler which state to give the job submitted next, and whether it
            // lacks its document.
            m_pSpooler->script = {{state, true, false, {}, bNoDocument}};
            const int nJob =
                QvSpooler::Make()->SubmitJob("Office", "/dev/null", job.strTitle, QvJobOptions(), strError);
            EXPECT_GT(nJob, 0) << strError;
            if (bIdKept)
                job.nSpoolerJob = nJob;
        }
        return job;
    }
    // nWritten is the size of the file on disk, a negative value meaning that there is none, and
    // nKept is the size noted in the ledger. Sizes of 80 and 120 thus play a file that is not the
    // one written.
    QvHandedOverJob FileJob(const std::string& strKey, qint64 nWritten, qint64 nKept)
    {
        QvHandedOverJob job = Job(strKey);
        job.strFile = m_dir.filePath(QString::fromStdString(strKey + ".pdf")).toStdString();
        if (nWritten >= 0)
        {
            QFile file(QString::fromStdString(job.strFile));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(nWritten, 'x'));
        }
        job.nFileSize = nKept;
        return job;
    }
    // A set drops the second page's repeat, so the tests compare which files were logged and check
    // the number of rows separately.
    std::set<std::string> LoggedFiles() const
    {
        std::set<std::string> files;
        for (const QvLogRow& row : m_pStore->rows)
            files.insert(row.strFullPath);
        return files;
    }
    // Counts the ledger files by their name pattern; a ledger whose jobs are all settled must be
    // gone from the folder.
    int LedgerFiles() const
    {
        return static_cast<int>(QDir(QString::fromStdString(Folder()))
                                    .entryList({QStringLiteral("PrintLogHandedOver-*")})
                                    .size());
    }

    std::shared_ptr<FakeSpoolerState> m_pSpooler;
};
} // namespace

// A restart settles every job the crashed program handed over before anything prints again: a job that CUPS
// has (done, or still to do), found by its id or, where the program died before writing the id down, by its
// title, and a file standing whole under its final name, reached its output, and its rows go into the log;
// a job CUPS never took or cancelled, one it holds without the document the program died sending (cancelled
// now), and a file that is not there whole, did not.
TEST_F(HandOverSettleTest, AJobCountsAsPrintedWhereItsQueueHasItOrItsFileStandsWhole)
{
    // Of the nine jobs four reached their output: completed, pending-untold, held and in-place.
    // The other five did not: cut-untold, never-taken, cancelled, not-renamed and another-file.
    LeaveHandedOver({
        PrinterJob("completed", QvJobState::Completed, true),
        PrinterJob("pending-untold", QvJobState::Pending, false),
        PrinterJob("held", QvJobState::Held, true),
        PrinterJob("cut-untold", QvJobState::Held, false, true),
        PrinterJob("never-taken", QvJobState::Unknown, false),
        PrinterJob("cancelled", QvJobState::Canceled, true),
        FileJob("in-place", 120, 120),
        FileJob("not-renamed", -1, 120),
        FileJob("another-file", 80, 120),
    });
    const auto held = CLogManager::SettleLeftHandOvers(&m_context);
    // The returned list names files whose fate is still open. Here each job could be decided, so
    // it is empty.
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(LoggedFiles(), (std::set<std::string>{"/in/completed.pdf", "/in/pending-untold.pdf",
                                                    "/in/held.pdf", "/in/in-place.pdf"}));
    // Four jobs of two pages each.
    EXPECT_EQ(m_pStore->rows.size(), 8u);
    EXPECT_EQ(LedgerFiles(), 0);
    ASSERT_EQ(m_report.nRecords(), 1u);
    // One summary for the whole settlement: nine jobs found, four of them logged and five not.
    EXPECT_EQ(m_report.recordDesc(0), LoadResString(IDS_HANDOVER_SETTLED).arg(9).arg(4).arg(5));
    for (const auto& [nJob, job] : m_pSpooler->jobs)
        EXPECT_EQ(job.bCancelled, job.strTitle == "task_Office #cut-untold") << job.strTitle;

    // Nothing is left to settle a second time.
    EXPECT_TRUE(CLogManager::SettleLeftHandOvers(&m_context).empty());
    // A second call adds no rows, since the ledger was removed with the first.
    EXPECT_EQ(m_pStore->rows.size(), 8u);
}

// A ledger damaged from outside whose job must wait for its queue's answer is said once, not at every try.
TEST_F(HandOverSettleTest, ADamagedLedgerLeftForLaterIsSaidOnce)
{
    // The state is that of a job still being worked on, and its number is in the ledger, so
    // deciding about it needs an answer from the queue.
    LeaveHandedOver({PrinterJob("waiting", QvJobState::Processing, true)});
    const QDir folder(QString::fromStdString(Folder()));
    const QStringList files = folder.entryList({QStringLiteral("PrintLogHandedOver-*")});
    ASSERT_EQ(files.size(), 1);
    const QString strLedger = folder.filePath(files[0]);
    {
        // The inner block closes the file, and so writes out its buffer, before the log reads it.
        QFile ledger(strLedger);
        ASSERT_TRUE(ledger.open(QIODevice::Append));
        // Appended behind the valid entries, so the job recorded before remains readable and is
        // still reported as held.
        ledger.write("\nR\twaiting\t17");
    }
    // As long as the queue is silent the job cannot be decided, so the ledger stays and is read
    // again, damage included, at each of the three tries.
    m_pSpooler->bNotAnswering = true;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(CLogManager::SettleLeftHandOvers(&m_context).empty());
    int nSaid = 0;
    // Adds 1 for each record with the damage text, so other records do not count.
    for (unsigned i = 0; i < m_report.nRecords(); ++i)
        nSaid += m_report.recordDesc(i) == LoadResString(IDS_HANDOVER_DAMAGED).arg(strLedger);
    EXPECT_EQ(nSaid, 1);
}

// A job whose rows reached the log before the crash (committed, not yet marked settled) is not logged twice;
// a job whose queue cannot be asked now is kept, its files held back, and settled once CUPS answers; the
// jobs of a program still running are its own business.
TEST_F(HandOverSettleTest, WrittenRowsAreNotWrittenTwiceAndUnansweredJobsWait)
{
    QvHandedOverJob logged = PrinterJob("logged", QvJobState::Completed, true);
    // Puts the job's own rows straight into the store, as if the program had died between
    // committing them and marking the job as settled.
    for (const QvLogRow& row : logged.rows)
        m_pStore->rows.push_back(row);
    QvHandedOverJob asked = PrinterJob("asked", QvJobState::Processing, true);
    LeaveHandedOver({logged, asked});
    // A second ledger that lives until the end of the test. It plays the program still at work,
    // whose jobs must be neither settled nor held back.
    QvHandOverLedger running(Folder(), CLogManager::DatabasePath().toStdString());
    std::string strError;
    ASSERT_TRUE(running.Record(PrinterJob("running", QvJobState::Completed, true), strError)) << strError;

    m_pSpooler->bNotAnswering = true;
    const auto held = CLogManager::SettleLeftHandOvers(&m_context);
    // One pair of path and hash for each file, not for each page. The completed job is held as
    // well, because its state cannot be learned while the queue is silent.
    EXPECT_EQ(held, (std::vector<std::pair<QString, QString>>{{"/in/logged.pdf", "h-logged"},
                                                              {"/in/asked.pdf", "h-asked"}}));
    // Just the two rows put there by hand: nothing is logged on suspicion.
    EXPECT_EQ(m_pStore->rows.size(), 2u);
    // The ledger of the dead program is kept for the next try, beside that of the running one.
    EXPECT_EQ(LedgerFiles(), 2);

    m_pSpooler->bNotAnswering = false;
    // The queue answers now, and a job still being processed counts as taken, so both can be
    // settled and nothing is held any more.
    EXPECT_TRUE(CLogManager::SettleLeftHandOvers(&m_context).empty());
    EXPECT_EQ(LoggedFiles(), (std::set<std::string>{"/in/logged.pdf", "/in/asked.pdf"}));
    // The two rows that were there plus two for the job asked about; writing the first job again
    // would have made six.
    EXPECT_EQ(m_pStore->rows.size(), 4u);
    // Only the running program's own file is left.
    EXPECT_EQ(LedgerFiles(), 1);
}
