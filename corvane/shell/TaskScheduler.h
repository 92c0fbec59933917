#pragma once

#include "corvane/shell/ThreadEvent.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/SingleThread.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

class CDrawingDoc;
class CKestrinThread;
class CPdfSource;

// The context of one queued file: the document read for it (owned until handed over), the worker that
// runs it and the task document the file is for.
class CMyKestrinContex : public CKestrinContex
{
public:
    ~CMyKestrinContex() override;
    // Whether the worker running the task was asked to cancel.
    int IsSignaledCancel() override;
    // Deletes a document still held, then clears the base.
    void Clear() override;

    CDrawingDoc* m_pDrawingDoc = nullptr;
    CKestrinThread* m_pWorker = nullptr;
    void* m_pDocument = nullptr;
};

// Takes a drawing document out of its project, with its pages (or deletes it when it has none).
void DiscardDrawingDoc(CDrawingDoc* pDocument);

// Extracts the information tables of the context's document with the configuration of the context's
// project (or the user's default), with the records and statuses of a loading task: code 34 when it fails,
// the document discarded when it was cancelled, else the success line. Runs on the thread the file is
// handed over to, never on a worker: extraction uses the task's configuration objects and the one script
// engine, which are not made for two threads.
void ExtractDrawingInformation(CMyKestrinContex& context, const QString& strPath);

// One queued file. Copies share the context pointer; the task that is released last releases it.
class CKestrinTask
{
public:
    enum Flags : int
    {
        eReadFile = 1,
        eFromTaskDocument = 2,
        eExtractInformation = 4, // done by the receiver at hand-over (ExtractDrawingInformation)
        eIdentityLater = 8,      // a PDF invoice's identity is left to the task's background reads
    };

    virtual ~CKestrinTask() = default;
    // Clears and deletes the context.
    virtual void ReleaseContext();

    QString m_strPath;
    QString m_strHash;
    int m_nFlags = 0;
    int m_nParam = 0;
    CMyKestrinContex* m_pContext = nullptr;
    // The file as the intake read it ahead, when it did: the worker's PDF reader makes the document from
    // it instead of reading the file again. Shared by the copies.
    std::shared_ptr<CPdfSource> m_source;
    int64_t m_nId = -1;
    // The scheduler's cancel count when the task was queued: a later cancel drops it.
    int m_nCancelGeneration = 0;
};

// The queue of tasks between the user-interface thread and the dispatcher. Its operations take the short
// counter lock, then the queue lock.
class CTaskQueue
{
public:
    enum State : int
    {
        eInvalid = 0,
        eRunning = 1,
        eClearing = 2,
        eStopped = 3,
    };

    CTaskQueue() = default;
    CTaskQueue(const CTaskQueue&) = delete;
    CTaskQueue& operator=(const CTaskQueue&) = delete;
    virtual ~CTaskQueue();

    virtual bool IsValid();
    // Takes ownership when accepted; false in any state other than running.
    virtual bool Push(CKestrinTask* pTask);
    // The first task, waiting for one while running; null once woken by Clear or Stop.
    virtual CKestrinTask* WaitPop();
    // Deletes every queued task and wakes every waiter; the ids of the tasks deleted.
    virtual std::vector<int64_t> Clear();
    virtual void Stop();
    virtual bool HasWaiters() { return m_nWaiters.load() != 0; }
    // Set while a thread waits in WaitPop.
    CThreadEvent& WaiterEvent() { return m_waiting; }
    bool IsEmpty();
    int State();

private:
    struct Section
    {
        explicit Section(CTaskQueue& queue);
        ~Section();
        CTaskQueue& m_queue;
    };

    SingleThreadSection m_counterLock;
    SingleThreadSection m_queueLock;
    int m_nDepth = 0;
    std::deque<CKestrinTask*> m_tasks;
    int m_nState = eRunning;
    std::atomic<int> m_nWaiters{0};
    CThreadEvent m_pushed{false};
    CThreadEvent m_wake{false};
    CThreadEvent m_waiting{true};
};

class CTaskScheduler;

// One worker thread with its state (0 none, 1 idle, 2 busy, 3 cancel requested) under its own lock, its
// cached readers and the copy of the task it works on.
class CKestrinThread
{
public:
    enum State : int
    {
        eNone = 0,
        eIdle = 1,
        eBusy = 2,
        eCancelRequested = 3,
    };

    CKestrinThread() = default;
    CKestrinThread(const CKestrinThread&) = delete;
    CKestrinThread& operator=(const CKestrinThread&) = delete;
    ~CKestrinThread();

    int GetState();
    void SetState(int nState);

    std::thread m_thread;
    std::atomic<bool> m_bEnded{false};
    int m_nState = eNone;
    // The cancel generation of the task being read, under the worker's lock.
    int m_nTaskGeneration = 0;
    SingleThreadSection m_lock;
    // DWG, PLT, KMG, PDF.
    std::array<CFileAcceptHelper*, 4> m_readers{};
    CThreadEvent m_idle{true};
    CThreadEvent m_work{false};
    CThreadEvent m_quit{false};
    CKestrinTask m_task;
    CTaskScheduler* m_pScheduler = nullptr;
};

// The dispatcher thread's record.
class CTaskDispatcher
{
public:
    bool Start(CTaskScheduler* pScheduler);

    std::thread m_thread;
    std::atomic<bool> m_bEnded{false};
    CTaskScheduler* m_pScheduler = nullptr;
    CThreadEvent m_start{false};
    CThreadEvent m_work{false};
    CThreadEvent m_quit{false};
    CTaskQueue* m_pQueue = nullptr;
};

// The background loading scheduler: a dispatcher thread that hands queued files to 1 to 8 worker threads,
// which read them with the reader of their extension, extract their tables when asked, and report to the
// main window: each file's result and the end of the files posted (UM_TASK_DONE, UM_TASKS_FINISHED), the
// end of a cancelled round sent (UM_TASKS_FINISHED, UM_TASKS_CANCELLED). Owned by the main
// frame; Start, AddTask, Cancel and IsIdle are called on the user-interface thread. Lock order: the
// scheduler lock before a worker's lock. Waits of the user-interface thread for the threads keep handling
// the messages the threads send, so neither side blocks the other.
class CTaskScheduler
{
public:
    enum State : int
    {
        eNone = 0,
        eRunning = 1,
        eIdle = 2,
    };

    CTaskScheduler() = default;
    CTaskScheduler(const CTaskScheduler&) = delete;
    CTaskScheduler& operator=(const CTaskScheduler&) = delete;
    ~CTaskScheduler();

    // 1 when the count is 0 or less, 8 above 8, else the count.
    static int WorkerCountFor(int nProcessors);
    // Starts the workers (one per processor of nProcessors, or of the machine when negative) and the
    // dispatcher: 0, or -1 when a thread could not be made.
    int Start(int nProcessors = -1);
    // Waits for the dispatcher to be ready and lets it take tasks: what the main frame does after Start.
    bool Run();
    // The task's id; -1 when the queue refuses it.
    int64_t AddTask(const CKestrinTask& task);
    // Drops the queued tasks, asks the busy workers to stop, and drops the results read and not yet handed
    // over; with bWait, returns once the workers stopped and those results are freed.
    void Cancel(bool bWait);
    bool IsIdle();
    // Whether files queued are still pending or their results not yet handed over.
    bool HasFilesInHand();

    void OnTaskDone(CKestrinTask* pTask);
    void Finish();
    int DispatchToFreeWorker(CKestrinTask* pTask);
    int FindTaskId(int64_t nId);
    int RemoveTaskId(int64_t nId);

    // The task document that UM_TASKS_FINISHED and UM_TASKS_CANCELLED speak for.
    void SetDocumentToNotify(void* pDocument);
    int WorkerCount() const { return static_cast<int>(m_workers.size()); }
    int GetState();
    std::vector<int64_t> PendingIds();

    static void WorkerThreadProc(CKestrinThread* pWorker);
    static void DispatcherThreadProc(CTaskDispatcher* pDispatcher);

private:
    // Busy workers reading a task queued before the cancel generation are asked to stop.
    void MarkBusyWorkersCancelled(int nGeneration);
    // Waits until every worker reading a task of an older generation is idle; on the receiver's thread it
    // keeps handling sent messages.
    void WaitWorkersIdle(int nGeneration);
    void RunTask(CKestrinThread& worker);
    // On the receiver's thread: hands over the results posted and still queued.
    void DeliverPosted();
    void JoinThread(std::thread& thread, const std::atomic<bool>& bEnded);

    std::vector<std::unique_ptr<CKestrinThread>> m_workers;
    std::unique_ptr<CTaskDispatcher> m_pDispatcher;
    CTaskQueue m_queue;
    SingleThreadSection m_lock;
    std::vector<int64_t> m_ids;
    int m_nState = eNone;
    int m_nSpare = 0;
    void* m_pDocumentToNotify = nullptr;
    bool m_bCancel = false;
    int m_nCancelGeneration = 0;
    // Results posted to the receiver and not handed over yet; shared with the posted messages, which may
    // outlive the scheduler when the main window goes first.
    std::shared_ptr<std::atomic<int>> m_pUndelivered = std::make_shared<std::atomic<int>>(0);
    // The cancel generation, for the posted results to be checked against when they are handed over.
    std::shared_ptr<std::atomic<int>> m_pGeneration = std::make_shared<std::atomic<int>>(0);
};
