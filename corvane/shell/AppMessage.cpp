#include "corvane/shell/AppMessage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace
{
struct PendingMessage
{
    explicit PendingMessage(const CAppMessageEvent& message) : event(message) {}
    PendingMessage(const CAppMessageEvent& message, std::function<void()> fnPostedAfter,
                   std::function<bool()> fnPostedWanted)
        : event(message), bPosted(true), fnAfter(std::move(fnPostedAfter)),
          fnWanted(std::move(fnPostedWanted))
    {
    }

    CAppMessageEvent event;
    bool bDone = false;
    // A posted message has no sender waiting for it: it is freed by the receiver's side.
    bool bPosted = false;
    std::function<void()> fnAfter;
    std::function<bool()> fnWanted;
};

// Long enough for a few handlers, short enough that input and painting keep their turns.
constexpr int kTurnBudgetMilliseconds = 8;

const QEvent::Type kDispatchEvent = static_cast<QEvent::Type>(QEvent::User + 0xFFF);

bool Held();

// Lives on the receiver's thread. A posted event only starts its timer; the queue is handled when the timer
// fires, among the thread's other timers: handling it from the posted event itself would keep the thread
// in its posted events for as long as workers send, and its timers and painting would wait for the end.
class Dispatcher : public QObject
{
public:
    Dispatcher()
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout,
                         []
                         {
                             if (!Held())
                                 CAppMessenger::DispatchPending(kTurnBudgetMilliseconds);
                         });
    }
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() == kDispatchEvent)
        {
            m_timer.start();
            return true;
        }
        return QObject::event(pEvent);
    }
    void Again() { m_timer.start(); }

private:
    QTimer m_timer;
};

struct Messenger
{
    std::mutex mutex;
    std::condition_variable answered;
    QPointer<QObject> pWindow;
    Qt::HANDLE hThread = nullptr;
    std::deque<PendingMessage*> queue;
    std::unique_ptr<Dispatcher> pDispatcher;
    // Read without the lock by the event loop's turn.
    std::atomic<int> nHolds = 0;
    // Senders waking the dispatcher outside the lock; it is not replaced while any does.
    int nWaking = 0;
};

Messenger& TheMessenger()
{
    static Messenger messenger;
    return messenger;
}

bool Held()
{
    return TheMessenger().nHolds > 0;
}

// Queues a message of another thread (the lock held) and wakes the receiver's thread when the queue was
// empty: a queue that holds messages already has a turn of the event loop coming for it (the dispatcher's
// timer, or the end of a turn that leaves messages for the next). The wake-up is posted outside the lock, so
// that the receiver's thread, woken, never finds the lock held by the thread that woke it.
void QueueAndWake(Messenger& m, std::unique_lock<std::mutex>& lock, PendingMessage* pPending)
{
    const bool bWake = m.queue.empty();
    m.queue.push_back(pPending);
    if (!bWake || !m.pDispatcher)
        return;
    Dispatcher* pDispatcher = m.pDispatcher.get();
    ++m.nWaking;
    lock.unlock();
    QCoreApplication::postEvent(pDispatcher, new QEvent(kDispatchEvent));
    lock.lock();
    if (--m.nWaking == 0)
        m.answered.notify_all();
}

// Answers every sender; the posted messages are handed back, to be freed outside the lock.
std::deque<PendingMessage*> AnswerAll(std::deque<PendingMessage*>& queue)
{
    std::deque<PendingMessage*> posted;
    for (PendingMessage* pPending : queue)
    {
        if (pPending->bPosted)
            posted.push_back(pPending);
        else
            pPending->bDone = true;
    }
    queue.clear();
    return posted;
}

void FreePosted(std::deque<PendingMessage*>& posted)
{
    for (PendingMessage* pPending : posted)
    {
        if (pPending->fnAfter)
            pPending->fnAfter();
        delete pPending;
    }
    posted.clear();
}
} // namespace

void CAppMessenger::SetMainWindow(QObject* pWindow)
{
    Messenger& m = TheMessenger();
    std::unique_ptr<Dispatcher> pOld;
    std::deque<PendingMessage*> posted;
    {
        std::unique_lock lock(m.mutex);
        // A sender still waking the old dispatcher is let finish first.
        m.answered.wait(lock, [&] { return m.nWaking == 0; });
        posted = AnswerAll(m.queue);
        m.pWindow = pWindow;
        m.hThread = nullptr;
        pOld = std::move(m.pDispatcher);
        if (pWindow)
        {
            m.hThread = QThread::currentThreadId();
            m.pDispatcher = std::make_unique<Dispatcher>();
        }
    }
    m.answered.notify_all();
    FreePosted(posted);
}

QObject* CAppMessenger::MainWindow()
{
    Messenger& m = TheMessenger();
    std::lock_guard lock(m.mutex);
    return m.pWindow.data();
}

void CAppMessenger::HoldInEventLoop(bool bHold)
{
    Messenger& m = TheMessenger();
    std::lock_guard lock(m.mutex);
    m.nHolds = std::max(0, m.nHolds.load() + (bHold ? 1 : -1));
    // The wake-ups that came while held were dropped: one more handles what waits.
    if (m.nHolds == 0 && !m.queue.empty() && m.pDispatcher)
        QCoreApplication::postEvent(m.pDispatcher.get(), new QEvent(kDispatchEvent));
}

int CAppMessenger::PendingCount()
{
    Messenger& m = TheMessenger();
    std::lock_guard lock(m.mutex);
    return static_cast<int>(m.queue.size());
}

bool CAppMessenger::OnMainWindowThread()
{
    Messenger& m = TheMessenger();
    std::lock_guard lock(m.mutex);
    return m.pWindow && m.hThread == QThread::currentThreadId();
}

intptr_t CAppMessenger::Send(int nMessage, intptr_t wParam, void* lParam, const QString& strText)
{
    Messenger& m = TheMessenger();
    std::unique_lock lock(m.mutex);
    QObject* pWindow = m.pWindow.data();
    if (!pWindow)
        return 0;
    if (m.hThread == QThread::currentThreadId())
    {
        lock.unlock();
        CAppMessageEvent event(nMessage, wParam, lParam, strText);
        QCoreApplication::sendEvent(pWindow, &event);
        return event.m_nResult;
    }
    PendingMessage pending(CAppMessageEvent(nMessage, wParam, lParam, strText));
    QueueAndWake(m, lock, &pending);
    m.answered.wait(lock, [&] { return pending.bDone; });
    return pending.event.m_nResult;
}

void CAppMessenger::Post(int nMessage, intptr_t wParam, void* lParam, std::function<void()> fnAfter,
                         std::function<bool()> fnWanted)
{
    Messenger& m = TheMessenger();
    auto* pPending = new PendingMessage(CAppMessageEvent(nMessage, wParam, lParam), std::move(fnAfter),
                                        std::move(fnWanted));
    {
        std::unique_lock lock(m.mutex);
        if (m.pWindow && m.pDispatcher)
        {
            QueueAndWake(m, lock, pPending);
            return;
        }
    }
    std::deque<PendingMessage*> alone{pPending};
    FreePosted(alone);
}

void CAppMessenger::DispatchPending(int nBudgetMilliseconds)
{
    Messenger& m = TheMessenger();
    QElapsedTimer clock;
    clock.start();
    // A turn of the event loop (one with a budget, the dispatcher's on the receiver's thread) never waits
    // for the lock: a sender that holds it and is kept from running on a busy machine would hold the window
    // with it. The turn comes again instead.
    const bool bTurn = nBudgetMilliseconds >= 0;
    const auto take = [bTurn](std::unique_lock<std::mutex>& lock)
    {
        if (!bTurn)
        {
            lock.lock();
            return true;
        }
        return lock.try_lock();
    };
    const auto comeAgain = [&m]
    {
        if (m.pDispatcher)
            m.pDispatcher->Again();
    };
    // Only what waits now: workers that send again at once must not keep the receiver's thread from its
    // other events (timers, input, painting). What comes meanwhile waits for the next turn.
    size_t nLeft = 0;
    {
        std::unique_lock lock(m.mutex, std::defer_lock);
        if (!take(lock))
        {
            comeAgain();
            return;
        }
        nLeft = m.queue.size();
    }
    for (; nLeft > 0; --nLeft)
    {
        if (bTurn && clock.elapsed() >= nBudgetMilliseconds)
            break;
        std::unique_lock lock(m.mutex, std::defer_lock);
        if (!take(lock))
        {
            comeAgain();
            return;
        }
        if (!m.pWindow || m.hThread != QThread::currentThreadId() || m.queue.empty())
            return;
        PendingMessage* pPending = m.queue.front();
        m.queue.pop_front();
        QObject* pWindow = m.pWindow.data();
        lock.unlock();
        if (!pPending->bPosted || !pPending->fnWanted || pPending->fnWanted())
            QCoreApplication::sendEvent(pWindow, &pPending->event);
        if (pPending->bPosted)
        {
            if (pPending->fnAfter)
                pPending->fnAfter();
            delete pPending;
            continue;
        }
        // Its sender waits for this: taken however long it takes.
        lock.lock();
        pPending->bDone = true;
        lock.unlock();
        m.answered.notify_all();
    }
    std::unique_lock lock(m.mutex, std::defer_lock);
    if (!take(lock))
    {
        comeAgain();
        return;
    }
    if (m.pDispatcher && m.hThread == QThread::currentThreadId() && !m.queue.empty())
        m.pDispatcher->Again();
}
