#pragma once

#include <QEvent>
#include <QString>

#include <cstdint>
#include <functional>

class QObject;

// The numbers of the messages that threads and helpers send to the main window (WM_USER + n).
enum AppMessageNumber : int
{
    UM_TASK_DONE = 0x503,
    UM_TASKS_FINISHED = 0x504,
    UM_TASKS_CANCELLED = 0x505,
    UM_RENDER_DONE = 0x506,
    UM_PROGRESS_TEXT = 0x507,
    UM_PROGRESS_END = 0x508,
    UM_PROGRESS_STEP = 0x509,
    UM_PROGRESS_RANGE = 0x50A,
    UM_VIEW_ACTIVATED = 0x50C,
    // Identities read in the background wait to be applied to a task (CPressyardTaskDocument).
    UM_INVOICE_IDENTITIES = 0x50D,
};

// One message as a Qt event whose type is QEvent::User plus the message number; the handler may store an
// answer in m_nResult.
class CAppMessageEvent : public QEvent
{
public:
    CAppMessageEvent(int nMessage, intptr_t wParam, void* lParam, const QString& strText = QString())
        : QEvent(TypeOf(nMessage)), m_nMessage(nMessage), m_wParam(wParam), m_lParam(lParam),
          m_strText(strText)
    {
    }
    static QEvent::Type TypeOf(int nMessage) { return static_cast<QEvent::Type>(QEvent::User + nMessage); }
    static bool IsAppMessage(const QEvent* pEvent, int nMessage)
    {
        return pEvent->type() == TypeOf(nMessage);
    }

    int m_nMessage;
    intptr_t m_wParam;
    void* m_lParam;
    // A text parameter travels by value, so a sender's buffer may go away once the call returns.
    QString m_strText;
    intptr_t m_nResult = 0;
};

// The application's main window as the receiver of sent messages. A message sent on the receiver's thread is
// handled at once; one sent from another thread waits in a queue until the receiver's thread handles it,
// and the sender waits for that. The receiver's thread handles the queue in its event loop and also in
// every wait of its own for other threads (DispatchPending), so a worker that sends while the
// user-interface thread waits for it never blocks both. Any thread may send.
namespace CAppMessenger
{
// The receiver, or null. Clearing it answers every waiting sender with 0.
void SetMainWindow(QObject* pWindow);
QObject* MainWindow();
// The handler's answer; 0 when there is no main window.
intptr_t Send(int nMessage, intptr_t wParam = 0, void* lParam = nullptr, const QString& strText = QString());
// Queues the message behind those waiting and returns at once, from any thread, the receiver's too. After
// the handler, fnAfter runs on the receiver's thread; when the main window goes (or there is none) before
// the message is handled, fnAfter runs without it, so whatever the message carries is freed either way.
// fnWanted, when given, is asked on the receiver's thread just before the handler: false skips the handler.
void Post(int nMessage, intptr_t wParam, void* lParam, std::function<void()> fnAfter = {},
          std::function<bool()> fnWanted = {});
// Handles the messages queued by other threads, in their order; does nothing on any other thread than the
// receiver's. With a budget (the event loop's turns), stops after the message that used it up and handles the
// rest on a later turn, and never waits for a sender holding the queue's lock: the turn comes again instead.
void DispatchPending(int nBudgetMilliseconds = -1);
// While held (holds nest), the event loop leaves the messages of other threads in their queue, their
// senders waiting, so that work on the receiver's thread that lets the user's input in between its steps
// is not changed under it; DispatchPending called by a wait of the receiver's own still handles them.
// Releasing the last hold has the event loop handle what waits.
void HoldInEventLoop(bool bHold);
// The number of messages waiting for the receiver's thread, sent and posted.
int PendingCount();
// Whether the calling thread is the receiver's.
bool OnMainWindowThread();
} // namespace CAppMessenger
