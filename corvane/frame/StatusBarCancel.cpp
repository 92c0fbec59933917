#include "corvane/frame/StatusBarCancel.h"

#include "corvane/shell/AppMessage.h"
#include "corvane/shell/LanguageResources.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>

namespace
{
// Often enough to answer a click at once, rarely enough to cost the operation nothing.
constexpr qint64 kInputEveryMs = 40;

bool IsUserInput(QEvent::Type eType)
{
    switch (eType)
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}
} // namespace

CStatusBarCancel::CStatusBarCancel(QStatusBar* pBar) : QObject(pBar)
{
    m_pButton = new QPushButton(LoadResString(IDS_CANCEL), pBar);
    m_pButton->setObjectName(QStringLiteral("StatusCancel"));
    m_pButton->setFocusPolicy(Qt::NoFocus);
    m_pButton->hide();
    pBar->addPermanentWidget(m_pButton);
    connect(m_pButton, &QPushButton::clicked, this, [this] { m_bRequested = true; });
}

CStatusBarCancel::~CStatusBarCancel()
{
    if (m_nOffers > 0)
    {
        qApp->removeEventFilter(this);
        CAppMessenger::HoldInEventLoop(false);
    }
}

void CStatusBarCancel::Offer(bool bOffered)
{
    if (bOffered && m_nOffers++ == 0)
    {
        m_bRequested = false;
        m_sinceInput.invalidate();
        qApp->installEventFilter(this);
        CAppMessenger::HoldInEventLoop(true);
        m_pButton->show();
    }
    else if (!bOffered && m_nOffers > 0 && --m_nOffers == 0)
    {
        m_pButton->hide();
        qApp->removeEventFilter(this);
        CAppMessenger::HoldInEventLoop(false);
    }
}

bool CStatusBarCancel::Poll()
{
    if (m_nOffers == 0)
        return false;
    if (!m_bRequested && (!m_sinceInput.isValid() || m_sinceInput.elapsed() >= kInputEveryMs))
    {
        QApplication::processEvents(QEventLoop::AllEvents);
        m_sinceInput.start();
    }
    return m_bRequested;
}

bool CStatusBarCancel::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // No shortcut fires: the key goes on as a key press, sorted below.
    if (pEvent->type() == QEvent::ShortcutOverride)
    {
        pEvent->accept();
        return true;
    }
    if (pEvent->type() == QEvent::Shortcut)
        return true;
    // Windows pass input on to their widgets, where it is sorted.
    if (!pWatched->isWidgetType())
        return false;
    auto* pWidget = static_cast<QWidget*>(pWatched);
    if (pEvent->type() == QEvent::Close &&
        (pWidget == m_pButton->window() || qobject_cast<QMdiSubWindow*>(pWidget)))
    {
        // The program and its tasks stay while a task is written or read.
        pEvent->ignore();
        return true;
    }
    if (!IsUserInput(pEvent->type()))
        return false;
    if (pWidget == m_pButton && pEvent->type() != QEvent::KeyPress)
        return false;
    if (pEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Escape)
        m_bRequested = true;
    return true;
}
