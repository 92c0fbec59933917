#include "corvane/shell/AppMessage.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace
{
struct PendingMessage
{
    CAppMessageEvent event;
    bool bDone = false;
};

const QEvent::Type kDispatchEvent = static_cast<QEvent::Type>(QEvent::User + 0xFFF);

bool Held();

// Lives on the receiver's thread and handles the queue when woken by a posted event.
class Dispatcher : public QObject
{
public:
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() == kDispatchEvent)
        {
            if (!Held())
                CAppMessenger::DispatchPending();
            return true;
        }
        return QObject::event(pEvent);
    }
};

struct Messenger
{
    std::mutex mutex;
    std::condition_variable answered;
    QPointer<QObject> pWindow;
    Qt::HANDLE hThread = nullptr;
    std::deque<PendingMessage*> queue;
    std::unique_ptr<Dispatcher> pDispatcher;
    int nHolds = 0;
};

Messenger& TheMessenger()
{
    static Messenger messenger;
    return messenger;
}

bool Held()
{
    Messenger& m = TheMessenger();
    std::lock_guard lock(m.mutex);
    return m.nHolds > 0;
}

void AnswerAll(std::deque<PendingMessage*>& queue)
{
    for (PendingMessage* pPending : queue)
        pPending->bDone = true;
    queue.clear();
}
} // namespace

void CAppMessenger::SetMainWindow(QObject* pWindow)
{
    Messenger& m = TheMessenger();
    std::unique_ptr<Dispatcher> pOld;
    {
        std::lock_guard lock(m.mutex);
        AnswerAll(m.queue);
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
    m.nHolds = std::max(0, m.nHolds + (bHold ? 1 : -1));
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
    PendingMessage pending{CAppMessageEvent(nMessage, wParam, lParam, strText)};
    m.queue.push_back(&pending);
    QCoreApplication::postEvent(m.pDispatcher.get(), new QEvent(kDispatchEvent));
    m.answered.wait(lock, [&] { return pending.bDone; });
    return pending.event.m_nResult;
}

void CAppMessenger::DispatchPending()
{
    Messenger& m = TheMessenger();
    for (;;)
    {
        std::unique_lock lock(m.mutex);
        if (!m.pWindow || m.hThread != QThread::currentThreadId() || m.queue.empty())
            return;
        PendingMessage* pPending = m.queue.front();
        m.queue.pop_front();
        QObject* pWindow = m.pWindow.data();
        lock.unlock();
        QCoreApplication::sendEvent(pWindow, &pPending->event);
        lock.lock();
        pPending->bDone = true;
        lock.unlock();
        m.answered.notify_all();
    }
}
