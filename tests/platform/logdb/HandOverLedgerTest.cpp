#include "platform/logdb/HandOverLedger.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
class HandOverLedgerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder =
            fs::temp_directory_path() / ("qvledger-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static QvHandedOverJob Job(const std::string& strKey, int nRows)
    {
        QvHandedOverJob job;
        job.strKey = strKey;
        job.strQueue = "Office\tA";
        job.strTitle = "任务_Office #" + strKey;
        for (int i = 1; i <= nRows; ++i)
        {
            QvLogRow row;
            row.nEventTime = 1772323200 + i;
            row.bHasDrawingData = true;
            row.strFullPath = "/in/line\nbreak.pdf";
            row.strHash = "h-" + strKey;
            row.strJob = strKey;
            row.dScale = 0.7071;
            row.nPage = i;
            job.rows.push_back(row);
        }
        return job;
    }
    int Files() const
    {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(m_folder))
            n += entry.path().filename().string().rfind("PrintLogHandedOver-", 0) == 0;
        return n;
    }

    std::vector<fs::path> Ledgers() const
    {
        std::vector<fs::path> ledgers;
        for (const auto& entry : fs::directory_iterator(m_folder))
        {
            if (entry.path().filename().string().rfind("PrintLogHandedOver-", 0) == 0)
                ledgers.push_back(entry.path());
        }
        return ledgers;
    }

    fs::path m_folder;
    const std::string m_strLocation = "postgresql://clerk:s3cret@db/printlog";
};
} // namespace

// What a program that died left is found whole by the next one: the jobs it did not settle, with their rows
// and the queue's job ids, none of those it settled, nothing of a line the crash cut short; a program that
// still runs keeps its own. Once settled, the file goes; a program that ends with every job settled leaves
// none.
TEST_F(HandOverLedgerTest, TheJobsAProgramLeftUnsettledAreFoundByTheNext)
{
    std::string strError;
    {
        QvHandOverLedger crashed(m_folder.string(), m_strLocation);
        ASSERT_TRUE(crashed.Record(Job("one", 2), strError)) << strError;
        ASSERT_TRUE(crashed.Record(Job("two", 1), strError)) << strError;
        ASSERT_TRUE(crashed.Record(Job("three", 3), strError)) << strError;
        ASSERT_TRUE(crashed.SetSpoolerJob("three", 42));
        ASSERT_TRUE(crashed.Settle("two"));
        EXPECT_FALSE(crashed.AllSettled());
    }
    ASSERT_EQ(Files(), 1);
    // The crash cut the next job's line short.
    for (const auto& entry : fs::directory_iterator(m_folder))
        std::ofstream(entry.path(), std::ios::app) << "J\tfour\tOffice\ttitle";

    QvHandOverLedger running(m_folder.string(), m_strLocation);
    ASSERT_TRUE(running.Record(Job("mine", 1), strError)) << strError;
    QvHandOverLedger next(m_folder.string(), m_strLocation);
    std::vector<QvHandOverLedger::Left> left = next.TakeLeft();
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].jobs.size(), 2u);
    const QvHandedOverJob& one = left[0].jobs[0];
    const QvHandedOverJob& three = left[0].jobs[1];
    EXPECT_EQ(one.strKey, "one");
    EXPECT_EQ(one.strQueue, "Office\tA");
    EXPECT_EQ(one.strTitle, "任务_Office #one");
    EXPECT_EQ(one.nSpoolerJob, 0);
    ASSERT_EQ(one.rows.size(), 2u);
    EXPECT_EQ(one.rows[1].strFullPath, "/in/line\nbreak.pdf");
    EXPECT_EQ(one.rows[1].nPage, 2);
    EXPECT_DOUBLE_EQ(one.rows[1].dScale, 0.7071);
    EXPECT_EQ(three.strKey, "three");
    EXPECT_EQ(three.nSpoolerJob, 42);
    EXPECT_EQ(three.rows.size(), 3u);
    // Taken by one program, the file is nobody else's meanwhile.
    EXPECT_TRUE(QvHandOverLedger(m_folder.string(), m_strLocation).TakeLeft().empty());

    // Settled in part, the file stays with what is left; settled whole, it goes.
    QvHandOverLedger::Release(left[0], {"one"});
    left = next.TakeLeft();
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].jobs.size(), 1u);
    EXPECT_EQ(left[0].jobs[0].strKey, "three");
    QvHandOverLedger::Release(left[0], {"three"});
    EXPECT_TRUE(next.TakeLeft().empty());
    EXPECT_EQ(Files(), 1);

    // Another location's files are not this one's; the running program settles its job and leaves nothing.
    EXPECT_TRUE(QvHandOverLedger(m_folder.string(), "/home/clerk/EventsLog.mdb").TakeLeft().empty());
    ASSERT_TRUE(running.Settle("mine"));
    EXPECT_TRUE(running.AllSettled());
}

// Jobs settled together are settled as if one by one: a key named twice, or not this program's, changes
// nothing, and what was not named is left for the next program.
TEST_F(HandOverLedgerTest, JobsSettledTogetherLeaveTheOthersForTheNext)
{
    std::string strError;
    {
        QvHandOverLedger crashed(m_folder.string(), m_strLocation);
        for (const char* lpszKey : {"a", "b", "c", "d", "e"})
            ASSERT_TRUE(crashed.Record(Job(lpszKey, 1), strError)) << strError;
        ASSERT_TRUE(crashed.Settle(std::vector<std::string>{"a", "c", "e", "c", "elsewhere"}));
        EXPECT_FALSE(crashed.AllSettled());
        ASSERT_TRUE(crashed.Settle(std::vector<std::string>{}));
    }
    QvHandOverLedger next(m_folder.string(), m_strLocation);
    std::vector<QvHandOverLedger::Left> left = next.TakeLeft();
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].jobs.size(), 2u);
    EXPECT_EQ(left[0].jobs[0].strKey, "b");
    EXPECT_EQ(left[0].jobs[1].strKey, "d");
    QvHandOverLedger::Release(left[0], {"b", "d"});

    QvHandOverLedger running(m_folder.string(), m_strLocation);
    ASSERT_TRUE(running.Record(Job("f", 1), strError)) << strError;
    ASSERT_TRUE(running.Record(Job("g", 1), strError)) << strError;
    ASSERT_TRUE(running.Settle(std::vector<std::string>{"g", "f"}));
    EXPECT_TRUE(running.AllSettled());
}

// Only a whole settling line settles: one cut short (the writes after it begin lines of their own) leaves its
// job for the next program. A key recorded again after it was settled is a job again. Thousands of settled
// jobs around them leave just those.
TEST_F(HandOverLedgerTest, ACutSettlingLeavesItsJobAndAKeyRecordedAgainIsAJobAgain)
{
    std::string strError;
    {
        QvHandOverLedger crashed(m_folder.string(), m_strLocation);
        std::vector<std::string> settled;
        for (int i = 0; i < 2000; ++i)
        {
            settled.push_back("done" + std::to_string(i));
            ASSERT_TRUE(crashed.Record(Job(settled.back(), 1), strError)) << strError;
        }
        ASSERT_TRUE(crashed.Record(Job("again", 1), strError)) << strError;
        ASSERT_TRUE(crashed.Settle("again"));
        ASSERT_TRUE(crashed.Record(Job("cut", 2), strError)) << strError;
        for (const auto& entry : fs::directory_iterator(m_folder))
            std::ofstream(entry.path(), std::ios::app) << "\nE\tcut";
        ASSERT_TRUE(crashed.Record(Job("again", 3), strError)) << strError;
        ASSERT_TRUE(crashed.Settle(settled));
    }
    QvHandOverLedger next(m_folder.string(), m_strLocation);
    std::vector<QvHandOverLedger::Left> left = next.TakeLeft();
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].jobs.size(), 2u);
    EXPECT_EQ(left[0].jobs[0].strKey, "cut");
    EXPECT_EQ(left[0].jobs[0].rows.size(), 2u);
    EXPECT_EQ(left[0].jobs[1].strKey, "again");
    EXPECT_EQ(left[0].jobs[1].rows.size(), 3u);
}

TEST_F(HandOverLedgerTest, AProgramThatSettledEveryJobLeavesNoFileAndTheNameHoldsNoPassword)
{
    {
        QvHandOverLedger ledger(m_folder.string(), m_strLocation);
        std::string strError;
        ASSERT_TRUE(ledger.Record(Job("one", 1), strError)) << strError;
        for (const auto& entry : fs::directory_iterator(m_folder))
            EXPECT_EQ(entry.path().filename().string().find("s3cret"), std::string::npos);
        ASSERT_TRUE(ledger.Settle("one"));
    }
    EXPECT_TRUE(fs::is_empty(m_folder));
    // A folder that cannot be made keeps the job from going.
    QvHandOverLedger nowhere("/proc/no-such-folder", m_strLocation);
    std::string strError;
    EXPECT_FALSE(nowhere.Record(Job("one", 1), strError));
    EXPECT_FALSE(strError.empty());
}

// A file cut or changed from outside is known from one a crash left: the lines that cannot be read are
// counted, and a job whose rows are fewer than were recorded says so, also when the cut fell between lines;
// a file written before rows were counted reads whole as it always did.
TEST_F(HandOverLedgerTest, AFileCutOrChangedFromOutsideIsNotTakenForWhole)
{
    std::string strError;
    {
        QvHandOverLedger crashed(m_folder.string(), m_strLocation);
        ASSERT_TRUE(crashed.Record(Job("one", 3), strError)) << strError;
        ASSERT_TRUE(crashed.SetSpoolerJob("one", 7));
        ASSERT_TRUE(crashed.Record(Job("two", 2), strError)) << strError;
    }
    ASSERT_EQ(Files(), 1);
    const fs::path file = Ledgers().front();
    std::string strWhole;
    {
        std::ifstream in(file, std::ios::binary);
        strWhole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The offset just past the end of the nth line that begins with the text.
    const auto after = [&](const std::string& strStart, int nTimes)
    {
        size_t nAt = 0;
        for (int i = 0; i < nTimes; ++i)
            nAt = strWhole.find("\n" + strStart, nAt) + 1;
        return strWhole.find('\n', nAt) + 1;
    };
    const auto without = [&](const std::string& strStart)
    {
        std::string strText;
        for (size_t nStart = 0, nEnd; (nEnd = strWhole.find('\n', nStart)) != std::string::npos;
             nStart = nEnd + 1)
        {
            if (strWhole.compare(nStart, strStart.size(), strStart) != 0)
                strText += strWhole.substr(nStart, nEnd + 1 - nStart);
        }
        return strText;
    };
    const struct
    {
        const char* lpszName;
        std::string strText;
        int nUnread;
        std::vector<std::pair<std::string, size_t>> jobs; // key, rows read
        std::vector<bool> rowsWhole;
    } cases[] = {
        {"untouched", strWhole, 0, {{"one", 3}, {"two", 2}}, {true, true}},
        {"cut inside a row",
         strWhole.substr(0, after("R\ttwo", 1) + 5),
         1,
         {{"one", 3}, {"two", 1}},
         {true, false}},
        {"cut between lines, every row gone",
         strWhole.substr(0, after("N\ttwo", 1)),
         0,
         {{"one", 3}, {"two", 0}},
         {true, false}},
        {"cut right after a job's own line",
         strWhole.substr(0, after("J\ttwo", 1)),
         0,
         {{"one", 3}, {"two", 0}},
         {true, false}},
        {"cut inside a job's own line", strWhole.substr(0, after("S\tone", 1) + 6), 1, {{"one", 3}}, {true}},
        {"a job's own line taken out", without("J\tone"), 5, {{"two", 2}}, {true}},
        {"written before rows were counted", without("N\t"), 0, {{"one", 3}, {"two", 2}}, {true, true}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lpszName);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.strText;
        QvHandOverLedger next(m_folder.string(), m_strLocation);
        std::vector<QvHandOverLedger::Left> left = next.TakeLeft();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].nUnreadLines, c.nUnread);
        ASSERT_EQ(left[0].jobs.size(), c.jobs.size());
        bool bWhole = c.nUnread == 0;
        for (size_t i = 0; i < c.jobs.size(); ++i)
        {
            EXPECT_EQ(left[0].jobs[i].strKey, c.jobs[i].first);
            EXPECT_EQ(left[0].jobs[i].rows.size(), c.jobs[i].second);
            EXPECT_EQ(left[0].jobs[i].bRowsWhole, c.rowsWhole[i]) << c.jobs[i].first;
            bWhole = bWhole && c.rowsWhole[i];
        }
        EXPECT_EQ(left[0].IsWhole(), bWhole);
        // Let go unsettled, so that the next case finds the file again.
        QvHandOverLedger::Release(left[0], {});
    }
}

// A ledger deleted from outside after its program died is settled from its trace: the jobs left unsettled
// with their rows and ids, the deleted ledger named; once settled, the trace goes too. The deleted ledger of
// a program that still runs is left to it.
TEST_F(HandOverLedgerTest, ALedgerDeletedFromOutsideIsSettledFromItsTrace)
{
    std::string strError;
    {
        QvHandOverLedger crashed(m_folder.string(), m_strLocation);
        ASSERT_TRUE(crashed.Record(Job("one", 1), strError)) << strError;
        ASSERT_TRUE(crashed.Record(Job("two", 2), strError)) << strError;
        ASSERT_TRUE(crashed.SetSpoolerJob("two", 9));
        ASSERT_TRUE(crashed.Settle("one"));
    }
    ASSERT_EQ(Ledgers().size(), 1u);
    const fs::path deleted = Ledgers().front();
    fs::remove(deleted);
    QvHandOverLedger running(m_folder.string(), m_strLocation);
    ASSERT_TRUE(running.Record(Job("mine", 1), strError)) << strError;
    ASSERT_EQ(Ledgers().size(), 1u);
    fs::remove(Ledgers().front());

    QvHandOverLedger next(m_folder.string(), m_strLocation);
    std::vector<QvHandOverLedger::Left> left = next.TakeLeft();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].strGone, deleted.string());
    EXPECT_TRUE(left[0].IsWhole());
    ASSERT_EQ(left[0].jobs.size(), 1u);
    EXPECT_EQ(left[0].jobs[0].strKey, "two");
    EXPECT_EQ(left[0].jobs[0].nSpoolerJob, 9);
    EXPECT_EQ(left[0].jobs[0].rows.size(), 2u);
    QvHandOverLedger::Release(left[0], {"two"});
    EXPECT_TRUE(next.TakeLeft().empty());
    ASSERT_TRUE(running.Settle("mine"));
}
