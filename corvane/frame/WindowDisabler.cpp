#include "corvane/frame/WindowDisabler.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVariant>

#include <utility>
#include <vector>

namespace
{
// The window remembers how many disablers hold it and whether it was disabled by someone else first.
const char* const kHolders = "qvDisablerHolders";
const char* const kWasDisabled = "qvDisablerWasDisabled";

using HeldWidgets = QList<QPointer<QWidget>>;

// Those of the widgets that are shown and would paint, kept from painting.
HeldWidgets Hold(const QList<QWidget*>& widgets)
{
    HeldWidgets held;
    for (QWidget* pWidget : widgets)
    {
        if (pWidget->isWindow() || !pWidget->isVisible() || !pWidget->updatesEnabled())
            continue;
        pWidget->setUpdatesEnabled(false);
        held.append(pWidget);
    }
    return held;
}

// Lets the held widgets paint again one group a turn. Its event is posted at the window's paints' own low
// priority, after them: each group is painted in the turn after the one before.
class CPaintTurns : public QObject
{
public:
    CPaintTurns(QWidget* pWindow, std::vector<HeldWidgets> groups)
        : QObject(pWindow), m_groups(std::move(groups))
    {
        PostNext();
    }

    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() != EventType())
            return QObject::event(pEvent);
        for (const QPointer<QWidget>& pWidget : m_groups[m_nNext])
            if (pWidget)
                pWidget->setUpdatesEnabled(true);
        if (++m_nNext < m_groups.size())
            PostNext();
        else
            deleteLater();
        return true;
    }

private:
    static QEvent::Type EventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    void PostNext() { QCoreApplication::postEvent(this, new QEvent(EventType()), Qt::LowEventPriority); }

    std::vector<HeldWidgets> m_groups;
    std::size_t m_nNext = 0;
};

// Greying or restoring a whole main window is one long paint: its middle is painted first, its docks in the
// next turn and its bars in the one after. Their state changes at once with the window's, so no input reaches
// them in between. Held before the change of state, given back in turns after it (once its paint is posted).
std::vector<HeldWidgets> HoldDocksAndBars(QWidget* pWindow)
{
    QList<QWidget*> docks;
    QList<QWidget*> bars;
    for (QWidget* pChild : pWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    {
        if (qobject_cast<QDockWidget*>(pChild))
            docks.append(pChild);
        else if (qobject_cast<QToolBar*>(pChild) || qobject_cast<QMenuBar*>(pChild) ||
                 qobject_cast<QStatusBar*>(pChild))
            bars.append(pChild);
    }
    std::vector<HeldWidgets> groups;
    for (const QList<QWidget*>& group : {docks, bars})
        if (HeldWidgets held = Hold(group); !held.isEmpty())
            groups.push_back(std::move(held));
    return groups;
}

void SetEnabledPaintingInTurns(QWidget* pWindow, bool bEnabled)
{
    std::vector<HeldWidgets> groups = HoldDocksAndBars(pWindow);
    pWindow->setEnabled(bEnabled);
    if (!groups.empty())
        new CPaintTurns(pWindow, std::move(groups));
}
} // namespace

CWindowDisabler::CWindowDisabler(QWidget* pWindow, const QList<QWidget*>& keep) : m_pWindow(pWindow)
{
    if (!pWindow)
        return;
    const int nHolders = pWindow->property(kHolders).toInt();
    if (nHolders == 0)
    {
        // Only an explicit disable of the window itself is its own state; a disabled parent is not.
        pWindow->setProperty(kWasDisabled, pWindow->testAttribute(Qt::WA_ForceDisabled));
        SetEnabledPaintingInTurns(pWindow, false);
    }
    pWindow->setProperty(kHolders, nHolders + 1);
    for (QWidget* pKeep : keep)
        Keep(pKeep);
}

CWindowDisabler::~CWindowDisabler()
{
    if (!m_pWindow)
        return;
    const int nHolders = m_pWindow->property(kHolders).toInt() - 1;
    m_pWindow->setProperty(kHolders, nHolders > 0 ? QVariant(nHolders) : QVariant());
    if (nHolders > 0)
        return;
    if (!m_pWindow->property(kWasDisabled).toBool())
        SetEnabledPaintingInTurns(m_pWindow, true);
    m_pWindow->setProperty(kWasDisabled, QVariant());
}

void CWindowDisabler::Keep(QWidget* pWindow)
{
    // A dialog that was disabled on its own before stays so; the others take input again. Enabling one
    // clears nothing it had, so giving the main window back leaves it as it was.
    if (pWindow && pWindow->isWindow() && !pWindow->testAttribute(Qt::WA_ForceDisabled))
        pWindow->setEnabled(true);
}
