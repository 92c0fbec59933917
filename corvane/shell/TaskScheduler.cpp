#include "corvane/shell/TaskScheduler.h"

#include "corvane/shell/AppMessage.h"
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PdfDrawingDoc.h"

#include <QThread>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>

namespace
{
// The program-wide task-id counter, taken under the scheduler lock.
int64_t g_nTaskIdCounter = 0;

enum ReaderSlot
{
    eDwgReader = 0,
    ePltReader = 1,
    eKmgReader = 2,
    ePdfReader = 3,
};

struct ReaderByExtension
{
    const char16_t* lpszExtension;
    ReaderSlot eSlot;
};

const ReaderByExtension g_readers[] = {
    {u"dwg", eDwgReader}, {u"dxf", eDwgReader}, {u"plt", ePltReader}, {u"emf", ePltReader},
    {u"kmg", eKmgReader}, {u"gxk", eKmgReader}, {u"kmt", eKmgReader}, {u"kmi", eKmgReader},
    {u"prj", eKmgReader}, {u"bom", eKmgReader}, {u"ijs", eKmgReader}, {u"out", eKmgReader},
    {u"ksd", eKmgReader}, {u"chs", eKmgReader}, {u"xml", eKmgReader}, {u"cha", eKmgReader},
    {u"pdf", ePdfReader}, {u"ofd", ePdfReader},
};

const char* const g_readerClassNames[] = {"CDWGFileAcceptHelper", "CPLTFileAcceptHelper",
                                          "CKMGFileAcceptHelper", "CPDFFileAcceptHelper"};

int ReaderSlotOf(const QString& strExtension)
{
    for (const ReaderByExtension& entry : g_readers)
    {
        if (strExtension == QString::fromUtf16(entry.lpszExtension))
            return entry.eSlot;
    }
    return -1;
}

QString CodeText(int nCode)
{
    const int nId = CSharedGlobals::ResourceIDFromErrorWarningCode(nCode);
    const QString strText = nId ? LoadResString(nId) : QString();
    return strText.isEmpty() ? CSharedGlobals::GlobalStringFromErrorWarningCode(nCode) : strText;
}

void AddRecord(CKestrinContex* pContext, int nCode, const QString& strText)
{
    if (pContext && pContext->m_pReport)
        pContext->m_pReport->addRecord(nCode, strText);
}

// Readers run below the user-interface thread: with as many of them as processors, or on one core, they
// would otherwise take its turns from it, and the window would stall while they read.
void LowerThreadPriority()
{
#if defined(__linux__)
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
}
} // namespace

// ---- context and task ----

CMyKestrinContex::~CMyKestrinContex()
{
    if (m_pDrawingDoc)
        DiscardDrawingDoc(m_pDrawingDoc);
}

int CMyKestrinContex::IsSignaledCancel()
{
    if (!m_pWorker)
        return 0;
    return m_pWorker->GetState() == CKestrinThread::eCancelRequested ? 1 : 0;
}

void CMyKestrinContex::Clear()
{
    if (m_pDrawingDoc)
        DiscardDrawingDoc(m_pDrawingDoc);
    m_pDrawingDoc = nullptr;
    CKestrinContex::Clear();
}

void DiscardDrawingDoc(CDrawingDoc* pDocument)
{
    if (!pDocument)
        return;
    if (CInforProject* pProject = pDocument->InforProject())
    {
        // Its pages go with it: a page left behind would be saved with the task.
        for (const CInforDbObjectID& viewPort : *pDocument->GetViewPorts())
            pProject->RemoveInforObject(viewPort);
        pProject->RemoveInforObject(pDocument);
    }
    else
        pDocument->Release();
}

void ExtractDrawingInformation(CMyKestrinContex& context, const QString& strPath)
{
    CMyKestrinContex* pContext = &context;
    pContext->m_nStatus = QvStatus::Extracting;
    QvSmartPtr<CInforKestrinConfig> config;
    if (pContext->m_pProject)
        config = QvSmartPtr<CInforKestrinConfig>(pContext->m_pProject->InforKestrinConfig().SafeOpenObject());
    CInforKestrinConfig* pConfig = config ? config.Get() : &MainUserPreference::m_cInforKestrinConfig;
    if (pContext->m_pDrawingDoc->DigInformation(1, pConfig, pContext) < 0)
    {
        AddRecord(pContext, QvCode::InformationExtractionFailed,
                  strPath + QStringLiteral(":   ") + CodeText(QvCode::InformationExtractionFailed));
    }
    else if (pContext->m_nStatus == QvStatus::Cancelled)
    {
        DiscardDrawingDoc(pContext->m_pDrawingDoc);
        pContext->m_pDrawingDoc = nullptr;
    }
    else
    {
        pContext->m_nStatus = QvStatus::Success;
        AddRecord(pContext, QvCode::Message, strPath + QStringLiteral(":   ") + LoadResString(150));
    }
}

void CKestrinTask::ReleaseContext()
{
    if (!m_pContext)
        return;
    m_pContext->Clear();
    delete m_pContext;
    m_pContext = nullptr;
}

// ---- queue ----

CTaskQueue::Section::Section(CTaskQueue& queue) : m_queue(queue)
{
    {
        SingleThreadGuard counter(&m_queue.m_counterLock);
        ++m_queue.m_nDepth;
    }
    m_queue.m_queueLock.Enter();
}

CTaskQueue::Section::~Section()
{
    m_queue.m_queueLock.Leave();
    SingleThreadGuard counter(&m_queue.m_counterLock);
    --m_queue.m_nDepth;
}

CTaskQueue::~CTaskQueue()
{
    Stop();
    SingleThreadGuard counter(&m_counterLock);
    m_nDepth = -1;
}

bool CTaskQueue::IsValid()
{
    Section section(*this);
    return m_nDepth >= 0 && m_nState >= eRunning && m_nState <= eStopped;
}

bool CTaskQueue::Push(CKestrinTask* pTask)
{
    {
        Section section(*this);
        if (m_nState != eRunning || !pTask)
            return false;
        m_tasks.push_back(pTask);
    }
    m_pushed.Set();
    return true;
}

CKestrinTask* CTaskQueue::WaitPop()
{
    auto take = [this]() -> CKestrinTask*
    {
        Section section(*this);
        if (m_nState != eRunning || m_tasks.empty())
            return nullptr;
        CKestrinTask* pTask = m_tasks.front();
        m_tasks.pop_front();
        return pTask;
    };
    CKestrinTask* pTask = take();
    if (pTask)
        return pTask;
    {
        Section section(*this);
        ++m_nWaiters;
        m_waiting.Set();
    }
    while (!pTask && State() == eRunning)
    {
        if (CThreadEvent::WaitAny({&m_pushed, &m_wake}) != 0)
            break;
        pTask = take();
    }
    Section section(*this);
    if (--m_nWaiters == 0)
        m_waiting.Reset();
    return pTask;
}

std::vector<int64_t> CTaskQueue::Clear()
{
    std::vector<int64_t> ids;
    std::deque<CKestrinTask*> tasks;
    {
        Section section(*this);
        m_nState = m_nState == eStopped ? eStopped : eClearing;
        tasks.swap(m_tasks);
    }
    for (CKestrinTask* pTask : tasks)
    {
        ids.push_back(pTask->m_nId);
        pTask->ReleaseContext();
        delete pTask;
    }
    // Set even when nobody waits yet: the dispatcher may be on its way into WaitPop, and a wake it finds
    // there only costs it one empty round.
    m_wake.Set();
    Section section(*this);
    if (m_nState == eClearing)
        m_nState = eRunning;
    return ids;
}

void CTaskQueue::Stop()
{
    {
        Section section(*this);
        m_nState = eStopped;
    }
    Clear();
}

bool CTaskQueue::IsEmpty()
{
    Section section(*this);
    return m_tasks.empty();
}

int CTaskQueue::State()
{
    Section section(*this);
    return m_nState;
}

// ---- worker and dispatcher records ----

CKestrinThread::~CKestrinThread()
{
    for (CFileAcceptHelper*& pReader : m_readers)
    {
        delete pReader;
        pReader = nullptr;
    }
}

int CKestrinThread::GetState()
{
    SingleThreadGuard guard(&m_lock);
    return m_nState;
}

void CKestrinThread::SetState(int nState)
{
    SingleThreadGuard guard(&m_lock);
    m_nState = nState;
}

bool CTaskDispatcher::Start(CTaskScheduler* pScheduler)
{
    m_pScheduler = pScheduler;
    try
    {
        m_thread = std::thread(&CTaskScheduler::DispatcherThreadProc, this);
    }
    catch (const std::system_error&)
    {
        return false;
    }
    return true;
}

// ---- scheduler ----

int CTaskScheduler::WorkerCountFor(int nProcessors)
{
    if (nProcessors <= 0)
        return 1;
    return std::min(nProcessors, 8);
}

int CTaskScheduler::Start(int nProcessors)
{
    {
        SingleThreadGuard guard(&m_lock);
        m_bCancel = false;
        m_pDocumentToNotify = nullptr;
        m_nSpare = 0;
    }
    if (nProcessors < 0)
        nProcessors = QThread::idealThreadCount();
    const int nWorkers = WorkerCountFor(nProcessors);
    for (int i = 0; i < nWorkers; ++i)
    {
        auto pWorker = std::make_unique<CKestrinThread>();
        pWorker->m_pScheduler = this;
        try
        {
            pWorker->m_thread = std::thread(&CTaskScheduler::WorkerThreadProc, pWorker.get());
        }
        catch (const std::system_error&)
        {
            return -1;
        }
        pWorker->SetState(CKestrinThread::eIdle);
        m_workers.push_back(std::move(pWorker));
    }
    m_pDispatcher = std::make_unique<CTaskDispatcher>();
    m_pDispatcher->m_pQueue = &m_queue;
    if (!m_pDispatcher->Start(this))
    {
        m_pDispatcher.reset();
        return -1;
    }
    SingleThreadGuard guard(&m_lock);
    m_nState = eIdle;
    return 0;
}

bool CTaskScheduler::Run()
{
    if (!m_pDispatcher)
        return false;
    m_pDispatcher->m_start.Wait();
    m_pDispatcher->m_start.Reset();
    m_pDispatcher->m_work.Set();
    // Running starts once the dispatcher waits at the queue and every worker waits for work: threads still
    // starting on a loaded machine are not work, and the idle test must not take them for it.
    std::vector<CThreadEvent*> ready{&m_queue.WaiterEvent()};
    for (auto& pWorker : m_workers)
        ready.push_back(&pWorker->m_idle);
    CThreadEvent::WaitAll(ready);
    SingleThreadGuard guard(&m_lock);
    m_nState = eRunning;
    return true;
}

CTaskScheduler::~CTaskScheduler()
{
    if (m_workers.empty() && !m_pDispatcher)
        return;
    Cancel(true);
    for (auto& pWorker : m_workers)
    {
        pWorker->m_quit.Set();
        JoinThread(pWorker->m_thread, pWorker->m_bEnded);
        pWorker->SetState(CKestrinThread::eNone);
    }
    m_queue.Stop();
    if (m_pDispatcher)
    {
        m_pDispatcher->m_quit.Set();
        JoinThread(m_pDispatcher->m_thread, m_pDispatcher->m_bEnded);
        m_pDispatcher.reset();
    }
    DeliverPosted();
    m_ids.clear();
    m_workers.clear();
}

void CTaskScheduler::JoinThread(std::thread& thread, const std::atomic<bool>& bEnded)
{
    if (!thread.joinable())
        return;
    // A thread may be sending to the user-interface thread right now; keep answering it until it ends.
    while (!bEnded.load())
    {
        CAppMessenger::DispatchPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    thread.join();
}

int64_t CTaskScheduler::AddTask(const CKestrinTask& task)
{
    SingleThreadGuard guard(&m_lock);
    auto* pCopy = new CKestrinTask(task);
    pCopy->m_nId = ++g_nTaskIdCounter;
    pCopy->m_nCancelGeneration = m_nCancelGeneration;
    if (!m_queue.Push(pCopy))
    {
        // The caller keeps the context of a refused task.
        pCopy->m_pContext = nullptr;
        delete pCopy;
        return -1;
    }
    m_ids.push_back(pCopy->m_nId);
    if (m_nState == eIdle)
        m_nState = eRunning;
    // Lets the dispatcher take tasks again after a cancel ended its round.
    if (m_pDispatcher)
        m_pDispatcher->m_work.Set();
    return m_ids.back();
}

void CTaskScheduler::MarkBusyWorkersCancelled(int nGeneration)
{
    for (auto& pWorker : m_workers)
    {
        SingleThreadGuard guard(&pWorker->m_lock);
        if (pWorker->m_nState == CKestrinThread::eBusy && pWorker->m_nTaskGeneration < nGeneration)
            pWorker->m_nState = CKestrinThread::eCancelRequested;
    }
}

void CTaskScheduler::WaitWorkersIdle(int nGeneration)
{
    std::vector<CThreadEvent*> idle;
    for (auto& pWorker : m_workers)
    {
        SingleThreadGuard guard(&pWorker->m_lock);
        if (pWorker->m_nTaskGeneration < nGeneration)
            idle.push_back(&pWorker->m_idle);
    }
    if (idle.empty())
        return;
    if (!CAppMessenger::OnMainWindowThread())
    {
        CThreadEvent::WaitAll(idle);
        return;
    }
    // A worker delivering its result waits for this thread: answer it while waiting.
    while (!CThreadEvent::WaitAll(idle, 5))
        CAppMessenger::DispatchPending();
}

void CTaskScheduler::Cancel(bool bWait)
{
    int nGeneration = 0;
    {
        SingleThreadGuard guard(&m_lock);
        if (IsIdle())
        {
            m_bCancel = false;
            return;
        }
        m_bCancel = true;
        nGeneration = ++m_nCancelGeneration;
        m_pGeneration->store(m_nCancelGeneration);
        for (int64_t nId : m_queue.Clear())
            RemoveTaskId(nId);
        MarkBusyWorkersCancelled(nGeneration);
    }
    if (!bWait)
        return;
    MarkBusyWorkersCancelled(nGeneration);
    WaitWorkersIdle(nGeneration);
    // What was read for the cancelled round and not yet handed over goes before this returns: the caller may
    // close the task it was read for next.
    DeliverPosted();
}

bool CTaskScheduler::IsIdle()
{
    // Results posted and not yet handed over are work still to do.
    if (m_pUndelivered->load() > 0)
        return false;
    SingleThreadGuard guard(&m_lock);
    if (m_nState == eNone || m_nState == eIdle)
        return true;
    if (!m_queue.IsEmpty())
        return false;
    // With no task pending the dispatcher has nothing in hand, whether or not it has come back to waiting
    // for the next task yet (a loaded machine may take a while to run it there after a start).
    if (!m_ids.empty() && !m_queue.HasWaiters() && !(m_pDispatcher && m_pDispatcher->m_start.IsSet()))
        return false;
    for (auto& pWorker : m_workers)
    {
        if (pWorker->GetState() != CKestrinThread::eIdle || !pWorker->m_idle.IsSet())
            return false;
    }
    return true;
}

bool CTaskScheduler::HasFilesInHand()
{
    if (m_pUndelivered->load() > 0)
        return true;
    SingleThreadGuard guard(&m_lock);
    return !m_ids.empty();
}

int CTaskScheduler::GetState()
{
    SingleThreadGuard guard(&m_lock);
    return m_nState;
}

std::vector<int64_t> CTaskScheduler::PendingIds()
{
    SingleThreadGuard guard(&m_lock);
    return m_ids;
}

void CTaskScheduler::SetDocumentToNotify(void* pDocument)
{
    SingleThreadGuard guard(&m_lock);
    m_pDocumentToNotify = pDocument;
}

void CTaskScheduler::OnTaskDone(CKestrinTask* pTask)
{
    bool bCancel = false;
    {
        SingleThreadGuard guard(&m_lock);
        bCancel = pTask->m_nCancelGeneration != m_nCancelGeneration;
        if (bCancel)
            RemoveTaskId(pTask->m_nId);
    }
    if (bCancel || !CAppMessenger::MainWindow())
    {
        if (!bCancel)
        {
            SingleThreadGuard guard(&m_lock);
            RemoveTaskId(pTask->m_nId);
        }
        pTask->ReleaseContext();
        return;
    }
    // The result is posted: the worker takes its next file while the user-interface thread hands this one
    // over. The task is no longer pending once posted; the finished message, posted behind the results of
    // every file, is handled after all of them, and until they are handed over the scheduler is not idle.
    auto* pPosted = new CKestrinTask(*pTask);
    pTask->m_pContext = nullptr;
    m_pUndelivered->fetch_add(1);
    CAppMessenger::Post(
        UM_TASK_DONE, 0, pPosted,
        [pPosted, pUndelivered = m_pUndelivered]
        {
            // The handler takes the context; when nobody took it, it goes here.
            pPosted->ReleaseContext();
            delete pPosted;
            pUndelivered->fetch_sub(1);
        },
        // A cancel drops what was read and not yet handed over, as it drops what is being read.
        [pPosted, pGeneration = m_pGeneration]
        { return pPosted->m_nCancelGeneration == pGeneration->load(); });
    bool bNoneLeft = false;
    void* pDocument = nullptr;
    {
        // One worker only finds none left, after every other worker posted its file.
        SingleThreadGuard guard(&m_lock);
        bNoneLeft = RemoveTaskId(pTask->m_nId) == 0 && m_ids.empty();
        if (bNoneLeft)
        {
            pDocument = m_pDocumentToNotify;
            m_pDocumentToNotify = nullptr;
        }
    }
    if (bNoneLeft)
        CAppMessenger::Post(UM_TASKS_FINISHED, 0, pDocument);
}

void CTaskScheduler::DeliverPosted()
{
    // Whatever is still queued is handled here; a result whose handler is running further up this thread's
    // stack is not waited for.
    while (m_pUndelivered->load() > 0 && CAppMessenger::OnMainWindowThread() &&
           CAppMessenger::PendingCount() > 0)
        CAppMessenger::DispatchPending();
}

void CTaskScheduler::Finish()
{
    int nGeneration = 0;
    {
        SingleThreadGuard guard(&m_lock);
        if (!m_bCancel)
            return;
        nGeneration = m_nCancelGeneration;
    }
    MarkBusyWorkersCancelled(nGeneration);
    WaitWorkersIdle(nGeneration);
    void* pDocument = nullptr;
    {
        // The cancelled tasks have left the id array one by one; tasks queued after the cancel stay in it.
        // The flag goes in the same step, so a cancel that comes meanwhile starts a round of its own.
        SingleThreadGuard guard(&m_lock);
        m_nSpare = 0;
        m_nState = m_ids.empty() ? eIdle : eRunning;
        pDocument = m_pDocumentToNotify;
        m_pDocumentToNotify = nullptr;
        if (m_nCancelGeneration == nGeneration)
            m_bCancel = false;
    }
    if (CAppMessenger::MainWindow())
    {
        CAppMessenger::Send(UM_TASKS_FINISHED, 0, pDocument);
        CAppMessenger::Send(UM_TASKS_CANCELLED, 0, pDocument);
    }
}

int CTaskScheduler::DispatchToFreeWorker(CKestrinTask* pTask)
{
    std::vector<CThreadEvent*> events;
    for (auto& pWorker : m_workers)
        events.push_back(&pWorker->m_idle);
    events.push_back(&m_pDispatcher->m_quit);
    const int nIndex = CThreadEvent::WaitAny(events);
    if (nIndex < 0 || nIndex >= static_cast<int>(m_workers.size()))
    {
        // Quitting: leave the event for the dispatcher's own loop.
        if (nIndex == static_cast<int>(m_workers.size()))
            m_pDispatcher->m_quit.Set();
        return -1;
    }
    {
        SingleThreadGuard guard(&m_lock);
        if (pTask->m_nCancelGeneration != m_nCancelGeneration)
            return -1;
    }
    CKestrinThread& worker = *m_workers[static_cast<size_t>(nIndex)];
    worker.m_task = *pTask;
    {
        SingleThreadGuard guard(&worker.m_lock);
        worker.m_nState = CKestrinThread::eIdle;
        worker.m_nTaskGeneration = pTask->m_nCancelGeneration;
    }
    worker.m_idle.Reset();
    worker.m_work.Set();
    return 0;
}

int CTaskScheduler::FindTaskId(int64_t nId)
{
    SingleThreadGuard guard(&m_lock);
    const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), nId);
    if (it == m_ids.end() || *it != nId)
        return -1;
    return static_cast<int>(it - m_ids.begin());
}

int CTaskScheduler::RemoveTaskId(int64_t nId)
{
    SingleThreadGuard guard(&m_lock);
    const int nIndex = FindTaskId(nId);
    if (nIndex < 0)
        return -1;
    m_ids.erase(m_ids.begin() + nIndex);
    return 0;
}

void CTaskScheduler::WorkerThreadProc(CKestrinThread* pWorker)
{
    LowerThreadPriority();
    pWorker->m_idle.Set();
    while (CThreadEvent::WaitAny({&pWorker->m_work, &pWorker->m_quit}) == 0)
    {
        pWorker->m_idle.Reset();
        {
            SingleThreadGuard guard(&pWorker->m_lock);
            if (pWorker->m_nState == CKestrinThread::eIdle)
                pWorker->m_nState = CKestrinThread::eBusy;
        }
        pWorker->m_pScheduler->RunTask(*pWorker);
        pWorker->SetState(CKestrinThread::eIdle);
        pWorker->m_idle.Set();
    }
    pWorker->m_bEnded = true;
}

void CTaskScheduler::RunTask(CKestrinThread& worker)
{
    CKestrinTask& task = worker.m_task;
    if (!task.m_pContext)
        task.m_pContext = new CMyKestrinContex;
    CMyKestrinContex* pContext = task.m_pContext;
    pContext->m_pWorker = &worker;

    const QString strPath = task.m_strPath;
    // A name shown with escapes (`\xe9`) holds backslashes of its own.
    const QString strFileName = QvFileName::ShownFileName(strPath);
    const qsizetype nDot = strPath.lastIndexOf(u'.');
    const QString strExtension = nDot < 0 ? QString() : strPath.mid(nDot + 1).toLower();
    // The file's row of the multi-task progress: its name while it is read and its texts are taken.
    CHostAppProgressMeter* pMeter = pContext->m_pProgressMeter;
    if (pMeter)
    {
        pMeter->SetPrefix(strFileName);
        pMeter->Start(LoadResString(IDS_LOADING));
        pMeter->SetLimit(2);
    }
    pContext->m_nStatus = QvStatus::Success;

    if (task.m_nFlags & CKestrinTask::eReadFile)
    {
        pContext->m_nStatus = QvStatus::Reading;
        CDrawingDoc* pDocument = nullptr;
        const int nSlot = ReaderSlotOf(strExtension);
        CFileAcceptHelper* pReader = nullptr;
        if (nSlot >= 0)
        {
            CFileAcceptHelper*& pCached = worker.m_readers[static_cast<size_t>(nSlot)];
            if (!pCached)
            {
                pCached = CSharedGlobals::CreateQvObject(g_readerClassNames[nSlot]);
                if (pCached && nSlot == eDwgReader)
                    pCached->SetUseInMultythread(1);
                if (!pCached)
                    CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
            }
            pReader = pCached;
        }
        const unsigned nRecordsBefore = pContext->m_pReport ? pContext->m_pReport->nRecords() : 0;
        auto* pPdfReader = dynamic_cast<CPDFFileAcceptHelper*>(pReader);
        if (pPdfReader)
            pPdfReader->SetInvoiceIdentityLater((task.m_nFlags & CKestrinTask::eIdentityLater) != 0);
        if (pPdfReader && task.m_source)
            pDocument = pPdfReader->AcceptOpened(task.m_source, pContext);
        else if (pReader)
            pDocument = pReader->AcceptFile(strPath, pContext);
        // The bytes read are not needed once the document is made.
        task.m_source.reset();
        // The reader names why it could not read a file; one error line per file is enough.
        bool bReaderReported = false;
        for (unsigned i = nRecordsBefore;
             !pDocument && pContext->m_pReport && i < pContext->m_pReport->nRecords(); ++i)
            bReaderReported = bReaderReported || (pContext->m_pReport->recordCode(i) >= QvCode::NoError &&
                                                  pContext->m_pReport->recordCode(i) < QvCode::FirstWarning);
        if (pDocument)
        {
            pContext->m_pDrawingDoc = pDocument;
            if (!pDocument->GetViewPorts()->empty())
            {
                AddRecord(pContext, QvCode::Message,
                          LoadResString(136).replace(QStringLiteral("%s"), strPath));
                pContext->m_nStatus = QvStatus::Success;
                SingleThreadGuard guard(&worker.m_lock);
                if (worker.m_nState == CKestrinThread::eCancelRequested)
                {
                    DiscardDrawingDoc(pDocument);
                    pContext->m_pDrawingDoc = nullptr;
                    pContext->m_nStatus = QvStatus::Cancelled;
                }
            }
            else
            {
                AddRecord(pContext, QvCode::NoFrameInDrawing,
                          strPath + QStringLiteral(":   ") +
                              NoDrawingsText(pDocument, CodeText(QvCode::NoFrameInDrawing)));
                pContext->m_nStatus = QvStatus::NoFrames;
            }
        }
        else if (pContext->m_nStatus != QvStatus::Cancelled && !bReaderReported)
        {
            AddRecord(pContext, QvCode::FileOpenError,
                      strPath + QStringLiteral(":   ") + CodeText(QvCode::FileOpenError));
        }
    }

    // Reading the pages' texts is the long part of extraction and needs nothing shared: it is done here, so
    // that the receiver, which extracts at hand-over, is kept from it.
    if (pMeter)
        pMeter->MeterProgress();
    if (pContext->m_nStatus == QvStatus::Success && (task.m_nFlags & CKestrinTask::eExtractInformation) &&
        pContext->m_pDrawingDoc)
        pContext->m_pDrawingDoc->PrepareInformation();
    // The row is free again before the file is handed over, which may release its context and meter.
    if (pMeter)
    {
        pMeter->MeterProgress();
        pMeter->Stop();
    }

    if (worker.GetState() != CKestrinThread::eCancelRequested)
    {
        OnTaskDone(&task);
    }
    else
    {
        // A cancelled task reports nothing; what it read and its context go with it.
        RemoveTaskId(task.m_nId);
        task.ReleaseContext();
    }
    task = CKestrinTask();
}

void CTaskScheduler::DispatcherThreadProc(CTaskDispatcher* pDispatcher)
{
    CTaskScheduler& scheduler = *pDispatcher->m_pScheduler;
    CTaskQueue& queue = *pDispatcher->m_pQueue;
    pDispatcher->m_start.Set();
    for (;;)
    {
        // Tasks added after a cancel ended the last round are taken without waiting for a new start.
        const int nEvent =
            CThreadEvent::WaitAny({&pDispatcher->m_work, &pDispatcher->m_quit}, queue.IsEmpty() ? -1 : 0);
        if (nEvent == 1)
            break;
        pDispatcher->m_start.Reset();
        CKestrinTask* pTask = queue.WaitPop();
        while (pTask)
        {
            const int nResult = scheduler.DispatchToFreeWorker(pTask);
            if (nResult < 0)
            {
                scheduler.RemoveTaskId(pTask->m_nId);
                pTask->ReleaseContext();
            }
            delete pTask;
            pTask = nullptr;
            if (nResult < 0)
                break;
            pTask = queue.WaitPop();
        }
        scheduler.Finish();
        pDispatcher->m_start.Set();
        if (queue.State() == CTaskQueue::eStopped && pDispatcher->m_quit.IsSet())
            break;
    }
    pDispatcher->m_bEnded = true;
}
