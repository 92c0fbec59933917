#include "corvane/shell/TaskScheduler.h"
#include "corvane/shell/AppMessage.h"
#include "corvane/shell/ErrorWarningCode.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "tests/support/Patience.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace
{
std::atomic<int> g_nLiveDocs{0};

// A drawing document that counts how many exist, so a test sees every read document go again.
class CountedDoc : public CDrawingDoc
{
public:
    CountedDoc() { ++g_nLiveDocs; }
    ~CountedDoc() override { --g_nLiveDocs; }
};

// A gate the blocking reader waits at until the test opens it (or the task is cancelled).
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool bOpen = false;
    int nWaiting = 0;

    void Open()
    {
        {
            std::lock_guard lock(mutex);
            bOpen = true;
        }
        changed.notify_all();
    }
    void Close()
    {
        std::lock_guard lock(mutex);
        bOpen = false;
    }
    // Waits until open; false when the context asks to cancel first.
    bool Pass(CKestrinContex* pContext, bool bPollCancel)
    {
        std::unique_lock lock(mutex);
        ++nWaiting;
        changed.notify_all();
        while (!bOpen)
        {
            if (bPollCancel && pContext->IsSignaledCancel())
            {
                --nWaiting;
                return false;
            }
            changed.wait_for(lock, std::chrono::milliseconds(1));
        }
        --nWaiting;
        return true;
    }
    int Waiting()
    {
        std::lock_guard lock(mutex);
        return nWaiting;
    }
};
Gate g_gate;

// The reader by file name: "fail" reads nothing, "named" reads nothing and says why in the report, "empty" a
// document without pages, "block" waits at the gate polling for cancel, "stubborn" waits at the gate without
// polling; anything else has one page.
class FakeReader : public CFileAcceptHelper
{
public:
    CDrawingDoc* AcceptFile(const QString& strPath, CKestrinContex* pContext) override
    {
        if (strPath.contains(QStringLiteral("fail")))
            return nullptr;
        if (strPath.contains(QStringLiteral("named")))
        {
            pContext->m_pReport->addRecord(2, strPath + QStringLiteral(":   damaged"));
            return nullptr;
        }
        if (strPath.contains(QStringLiteral("block")) && !g_gate.Pass(pContext, true))
        {
            pContext->m_nStatus = QvStatus::Cancelled;
            return nullptr;
        }
        if (strPath.contains(QStringLiteral("stubborn")))
            g_gate.Pass(pContext, false);
        auto* pDoc = new CountedDoc;
        if (!strPath.contains(QStringLiteral("empty")))
            pDoc->GetViewPorts()->push_back(CInforDbObjectID());
        return pDoc;
    }
};

CFileAcceptHelper* CreateFakeReader()
{
    return new FakeReader;
}

// The main window's stand-in: records what the scheduler sends and takes each finished task's document
// and context, as the main frame does.
class Receiver : public QObject
{
public:
    struct Done
    {
        QString strPath;
        int nStatus;
        std::vector<int> codes;
        QStringList texts;
    };

    bool event(QEvent* pEvent) override
    {
        auto* pMessage = dynamic_cast<CAppMessageEvent*>(pEvent);
        if (!pMessage)
            return QObject::event(pEvent);
        m_messages.push_back(pMessage->m_nMessage);
        if (pMessage->m_nMessage == UM_TASK_DONE)
        {
            auto* pTask = static_cast<CKestrinTask*>(pMessage->m_lParam);
            Done done{pTask->m_strPath, pTask->m_pContext->m_nStatus, {}, {}};
            if (CReport* pReport = pTask->m_pContext->m_pReport)
            {
                for (unsigned i = 0; i < pReport->nRecords(); ++i)
                {
                    done.codes.push_back(pReport->recordCode(i));
                    done.texts << pReport->recordDesc(i);
                }
            }
            m_done.push_back(done);
            pTask->ReleaseContext();
        }
        return true;
    }
    int Count(int nMessage) const
    {
        return static_cast<int>(std::count(m_messages.begin(), m_messages.end(), nMessage));
    }

    std::vector<int> m_messages;
    std::vector<Done> m_done;
};

// A context that owns its report, as a queued file's context does: releasing the context frees it.
class OwningContext : public CMyKestrinContex
{
public:
    OwningContext() { m_pReport = new CReport; }
};

// A meter that writes down what it is told, in one list for every meter of the test.
class RecordingMeter : public CHostAppProgressMeter
{
public:
    static QStringList& Calls()
    {
        static QStringList s_calls;
        return s_calls;
    }
    static std::mutex& Lock()
    {
        static std::mutex s_lock;
        return s_lock;
    }
    static QStringList Taken()
    {
        std::lock_guard lock(Lock());
        return Calls();
    }
    void Start(const QString& strTitle) override { Add(m_strPrefix + QStringLiteral("--") + strTitle); }
    void Stop() override { Add(QStringLiteral("stop")); }
    void MeterProgress() override { Add(QStringLiteral("step")); }
    void SetLimit(int nCount) override { Add(QStringLiteral("limit %1").arg(nCount)); }
    void SetPrefix(const QString& strText) override { m_strPrefix = strText; }

private:
    static void Add(const QString& strCall)
    {
        std::lock_guard lock(Lock());
        Calls() << strCall;
    }
    QString m_strPrefix;
};

CKestrinTask MakeTask(const QString& strPath)
{
    CKestrinTask task;
    task.m_strPath = strPath;
    task.m_nFlags = CKestrinTask::eReadFile | CKestrinTask::eFromTaskDocument;
    task.m_pContext = new OwningContext;
    return task;
}

// Lets the scheduler's threads reach the receiver until the condition holds (or a generous bound runs
// out, which fails the test instead of hanging it).
template <class Pred> bool PumpUntil(Pred pred)
{
    return QvTestPatience::WaitUntil(
        [&pred]
        {
            CAppMessenger::DispatchPending();
            return pred();
        });
}

class TaskSchedulerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        CSharedGlobals::AddQvDynCreateRec("CDWGFileAcceptHelper", &CreateFakeReader);
        RegisterErrorWarningCodes();
    }
    void SetUp() override
    {
        g_gate.Close();
        CAppMessenger::SetMainWindow(&m_receiver);
    }
    void TearDown() override
    {
        g_gate.Open();
        m_pScheduler.reset();
        CAppMessenger::SetMainWindow(nullptr);
        EXPECT_EQ(g_nLiveDocs.load(), 0);
    }
    CTaskScheduler& Start(int nProcessors)
    {
        m_pScheduler = std::make_unique<CTaskScheduler>();
        EXPECT_EQ(m_pScheduler->Start(nProcessors), 0);
        EXPECT_TRUE(m_pScheduler->Run());
        return *m_pScheduler;
    }

    Receiver m_receiver;
    std::unique_ptr<CTaskScheduler> m_pScheduler;
};
} // namespace

TEST_F(TaskSchedulerTest, WorkerCountFollowsTheProcessorCount)
{
    const std::pair<int, int> cases[] = {{-3, 1}, {0, 1}, {1, 1}, {3, 3}, {8, 8}, {16, 8}};
    for (auto [nProcessors, nWorkers] : cases)
    {
        SCOPED_TRACE(nProcessors);
        EXPECT_EQ(CTaskScheduler::WorkerCountFor(nProcessors), nWorkers);
    }
    for (int nProcessors : {0, 16})
    {
        CTaskScheduler& scheduler = Start(nProcessors);
        EXPECT_EQ(scheduler.WorkerCount(), CTaskScheduler::WorkerCountFor(nProcessors));
        EXPECT_TRUE(PumpUntil([&] { return scheduler.IsIdle(); }));
        m_pScheduler.reset();
    }
}

TEST_F(TaskSchedulerTest, ReportsEachFileByWhatItsReaderMade)
{
    CTaskScheduler& scheduler = Start(2);
    int nDoc = 0;
    scheduler.SetDocumentToNotify(&nDoc);
    struct Case
    {
        QString strPath;
        int nStatus;
        int nCode;
    };
    const Case cases[] = {
        {QStringLiteral("/in/one.dwg"), 0, -1},         {QStringLiteral("/in/CAPITALS.DWG"), 0, -1},
        {QStringLiteral("/in/empty.dxf"), -3, 24},      {QStringLiteral("/in/fail.dwg"), -2, 2},
        {QStringLiteral("/in/folder.dwg/file"), -2, 2}, {QStringLiteral("/in/unknown.txt"), -2, 2},
        {QStringLiteral("/in/named.dwg"), -2, 2},
    };
    std::vector<int64_t> ids;
    for (const Case& c : cases)
        ids.push_back(scheduler.AddTask(MakeTask(c.strPath)));
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], ids[i - 1] + 1);
    // A fast worker may empty the queue between two additions, so the end may be announced more than once;
    // it is announced after the last file.
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            return m_receiver.m_done.size() == std::size(cases) &&
                   m_receiver.m_messages.back() == UM_TASKS_FINISHED;
        }));
    EXPECT_EQ(m_receiver.Count(UM_TASKS_CANCELLED), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strPath.toStdString());
        const auto it = std::find_if(m_receiver.m_done.begin(), m_receiver.m_done.end(),
                                     [&](const Receiver::Done& d) { return d.strPath == c.strPath; });
        ASSERT_NE(it, m_receiver.m_done.end());
        EXPECT_EQ(it->nStatus, c.nStatus);
        ASSERT_EQ(it->codes.size(), 1u);
        EXPECT_EQ(it->codes.front(), c.nCode);
        EXPECT_TRUE(it->texts.front().contains(c.strPath));
    }
    const auto loaded = std::find_if(m_receiver.m_done.begin(), m_receiver.m_done.end(),
                                     [](const Receiver::Done& d) { return d.nStatus == 0; });
    EXPECT_EQ(loaded->texts.front(), QStringLiteral("正在处理文件%1... 加载成功！").arg(loaded->strPath));
    EXPECT_EQ(scheduler.RemoveTaskId(ids.front()), -1);
    EXPECT_EQ(scheduler.FindTaskId(ids.back()), -1);
    EXPECT_TRUE(PumpUntil([&] { return scheduler.IsIdle(); }));
}

TEST_F(TaskSchedulerTest, AFilesProgressRowNamesItWhileItIsReadAndIsFreeBeforeItIsHandedOver)
{
    CTaskScheduler& scheduler = Start(1);
    int nDoc = 0;
    scheduler.SetDocumentToNotify(&nDoc);
    {
        std::lock_guard lock(RecordingMeter::Lock());
        RecordingMeter::Calls().clear();
    }
    CKestrinTask task = MakeTask(QStringLiteral("/in/block.dwg"));
    task.m_pContext->m_pProgressMeter = new RecordingMeter;
    scheduler.AddTask(task);
    ASSERT_TRUE(PumpUntil([] { return g_gate.Waiting() == 1; }));
    EXPECT_EQ(RecordingMeter::Taken(),
              (QStringList{QStringLiteral("block.dwg--正在加载"), QStringLiteral("limit 2")}));
    g_gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return m_receiver.m_done.size() == 1; }));
    EXPECT_EQ(RecordingMeter::Taken(),
              (QStringList{QStringLiteral("block.dwg--正在加载"), QStringLiteral("limit 2"),
                           QStringLiteral("step"), QStringLiteral("step"), QStringLiteral("stop")}));
    EXPECT_TRUE(PumpUntil([&] { return scheduler.IsIdle(); }));
}

// A name that is not UTF-8 is shown with escapes, whose backslashes do not part it.
TEST_F(TaskSchedulerTest, AFilesProgressRowNamesAFileShownWithEscapesWhole)
{
    g_gate.Open();
    CTaskScheduler& scheduler = Start(1);
    int nDoc = 0;
    scheduler.SetDocumentToNotify(&nDoc);
    {
        std::lock_guard lock(RecordingMeter::Lock());
        RecordingMeter::Calls().clear();
    }
    CKestrinTask task = MakeTask(QStringLiteral("/in/factur\\xe9.dwg"));
    task.m_pContext->m_pProgressMeter = new RecordingMeter;
    scheduler.AddTask(task);
    ASSERT_TRUE(PumpUntil([&] { return m_receiver.m_done.size() == 1; }));
    ASSERT_FALSE(RecordingMeter::Taken().isEmpty());
    EXPECT_EQ(RecordingMeter::Taken().front(), QStringLiteral("factur\\xe9.dwg--正在加载"));
    EXPECT_TRUE(PumpUntil([&] { return scheduler.IsIdle(); }));
}

TEST_F(TaskSchedulerTest, IdleOnlyWhileNothingIsRead)
{
    // Idle as soon as it runs, however late its threads start: a user's first command must not find it busy.
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_TRUE(Start(8).IsIdle()) << i;
        m_pScheduler.reset();
    }
    CTaskScheduler& scheduler = Start(2);
    EXPECT_TRUE(scheduler.IsIdle());
    scheduler.Cancel(false);
    EXPECT_TRUE(scheduler.IsIdle());
    const int64_t nId = scheduler.AddTask(MakeTask(QStringLiteral("/in/block.dwg")));
    EXPECT_EQ(scheduler.FindTaskId(nId), 0);
    ASSERT_TRUE(PumpUntil([] { return g_gate.Waiting() == 1; }));
    EXPECT_FALSE(scheduler.IsIdle());
    g_gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return m_receiver.Count(UM_TASKS_FINISHED) == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return scheduler.IsIdle(); }));
    EXPECT_EQ(m_receiver.Count(UM_TASK_DONE), 1);
}

TEST_F(TaskSchedulerTest, CancelWithWaitReturnsOnceTheReadingWorkerStopsAndReportsNothingForIt)
{
    CTaskScheduler& scheduler = Start(1);
    scheduler.AddTask(MakeTask(QStringLiteral("/in/block.dwg")));
    scheduler.AddTask(MakeTask(QStringLiteral("/in/queued.dwg")));
    ASSERT_TRUE(PumpUntil([] { return g_gate.Waiting() == 1; }));
    scheduler.Cancel(true);
    EXPECT_EQ(m_receiver.Count(UM_TASK_DONE), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_receiver.Count(UM_TASKS_CANCELLED) == 1; }));
    EXPECT_EQ(m_receiver.Count(UM_TASKS_FINISHED), 1);
    EXPECT_EQ(m_receiver.Count(UM_TASK_DONE), 0);
    EXPECT_TRUE(scheduler.IsIdle());
    EXPECT_TRUE(scheduler.PendingIds().empty());

    // Later tasks are taken again after the cancel.
    g_gate.Open();
    scheduler.AddTask(MakeTask(QStringLiteral("/in/after.dwg")));
    ASSERT_TRUE(PumpUntil([&] { return m_receiver.Count(UM_TASK_DONE) == 1; }));
    EXPECT_EQ(m_receiver.m_done.front().strPath, QStringLiteral("/in/after.dwg"));
}

// A worker posts each file's result and goes on reading: with one worker, every file is read while this
// thread handles nothing. Until the results are handed over the scheduler is not idle; they are handed over
// in order, a cancel drops those not handed over yet, as does the main window going.
TEST_F(TaskSchedulerTest, AWorkerPostsItsResultsAndReadsOnWithoutWaitingForTheReceiver)
{
    CTaskScheduler& scheduler = Start(1);
    scheduler.AddTask(MakeTask(QStringLiteral("/in/block.dwg")));
    scheduler.AddTask(MakeTask(QStringLiteral("/in/second.dwg")));
    ASSERT_TRUE(PumpUntil([] { return g_gate.Waiting() == 1; }));
    g_gate.Open();
    // Both results and the end, queued without this thread handling anything.
    QvTestPatience::WaitUntilQuiet([] { return CAppMessenger::PendingCount() >= 3; });
    ASSERT_EQ(CAppMessenger::PendingCount(), 3);
    EXPECT_TRUE(scheduler.PendingIds().empty());
    EXPECT_FALSE(scheduler.IsIdle());
    EXPECT_TRUE(scheduler.HasFilesInHand());
    EXPECT_TRUE(m_receiver.m_messages.empty());

    CAppMessenger::DispatchPending();
    ASSERT_EQ(m_receiver.m_done.size(), 2u);
    EXPECT_EQ(m_receiver.m_done[0].strPath, QStringLiteral("/in/block.dwg"));
    EXPECT_EQ(m_receiver.m_done[1].strPath, QStringLiteral("/in/second.dwg"));
    EXPECT_EQ(m_receiver.m_messages, (std::vector<int>{UM_TASK_DONE, UM_TASK_DONE, UM_TASKS_FINISHED}));
    EXPECT_FALSE(scheduler.HasFilesInHand());
    EXPECT_TRUE(scheduler.IsIdle());

    // Read and queued, then cancelled: nothing of them is reported, and what they read is freed.
    g_gate.Close();
    for (const char* lpszName : {"/in/block-third.dwg", "/in/fourth.dwg"})
        scheduler.AddTask(MakeTask(QString::fromLatin1(lpszName)));
    ASSERT_TRUE(PumpUntil([] { return g_gate.Waiting() == 1; }));
    g_gate.Open();
    QvTestPatience::WaitUntilQuiet([] { return CAppMessenger::PendingCount() >= 3; });
    ASSERT_EQ(CAppMessenger::PendingCount(), 3);
    EXPECT_EQ(g_nLiveDocs.load(), 2);
    scheduler.Cancel(true);
    EXPECT_EQ(g_nLiveDocs.load(), 0);
    EXPECT_FALSE(scheduler.HasFilesInHand());
    // The cancelled round ends with its own messages.
    ASSERT_TRUE(PumpUntil([&] { return m_receiver.Count(UM_TASKS_CANCELLED) == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return scheduler.IsIdle(); }));
    EXPECT_EQ(m_receiver.m_done.size(), 2u);

    // Read and queued, then the main window goes: what they read goes with them.
    scheduler.AddTask(MakeTask(QStringLiteral("/in/fifth.dwg")));
    QvTestPatience::WaitUntilQuiet([] { return CAppMessenger::PendingCount() >= 2; });
    ASSERT_EQ(CAppMessenger::PendingCount(), 2);
    EXPECT_EQ(g_nLiveDocs.load(), 1);
    CAppMessenger::SetMainWindow(nullptr);
    EXPECT_EQ(CAppMessenger::PendingCount(), 0);
    EXPECT_EQ(g_nLiveDocs.load(), 0);
    EXPECT_EQ(m_receiver.m_done.size(), 2u);
    EXPECT_TRUE(scheduler.IsIdle());
}

TEST_F(TaskSchedulerTest, QueuingAndCancellingAgainAndAgainNeitherBlocksNorLeaks)
{
    CTaskScheduler& scheduler = Start(4);
    g_gate.Open();
    const QString names[] = {QStringLiteral("a.dwg"), QStringLiteral("empty.dwg"), QStringLiteral("fail.dwg"),
                             QStringLiteral("x.pdf"), QStringLiteral("b.DXF")};
    for (int nRound = 0; nRound < 30; ++nRound)
    {
        for (int i = 0; i < 40; ++i)
            EXPECT_GT(scheduler.AddTask(MakeTask(QStringLiteral("/in/%1/").arg(nRound) + names[i % 5])), 0);
        if (nRound % 3 == 0)
            QCoreApplication::processEvents();
        scheduler.Cancel(nRound % 2 == 0);
    }
    ASSERT_TRUE(PumpUntil([&] { return scheduler.IsIdle(); }));
    for (int i = 0; i < 10; ++i)
        scheduler.AddTask(MakeTask(QStringLiteral("/in/last%1.dwg").arg(i)));
    const int nFinishedBefore = m_receiver.Count(UM_TASKS_FINISHED);
    ASSERT_TRUE(PumpUntil([&] { return m_receiver.Count(UM_TASKS_FINISHED) > nFinishedBefore; }))
        << "state " << scheduler.GetState() << " pending " << scheduler.PendingIds().size() << " done "
        << m_receiver.m_done.size();
    EXPECT_TRUE(PumpUntil([&] { return scheduler.IsIdle(); }));
    // Destruction with a fresh batch in flight.
    for (int i = 0; i < 20; ++i)
        scheduler.AddTask(MakeTask(QStringLiteral("/in/end%1.dwg").arg(i)));
    m_pScheduler.reset();
}
