#include "corvane/frame/WindowDisabler.h"

#include <QDockWidget>
#include <QTimer>
#include <QVariant>

namespace
{
// The window remembers how many disablers hold it and whether it was disabled by someone else first.
const char* const kHolders = "qvDisablerHolders";
const char* const kWasDisabled = "qvDisablerWasDisabled";

// Greying or restoring a whole main window is one long paint: its docks are painted a turn after the rest.
// Their state changes at once with the window's, so no input reaches them in between.
void PaintDocksNextTurn(QWidget* pWindow)
{
    QList<QPointer<QWidget>> held;
    for (QDockWidget* pDock : pWindow->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
    {
        if (pDock->isWindow() || !pDock->isVisible() || !pDock->updatesEnabled())
            continue;
        pDock->setUpdatesEnabled(false);
        held.append(pDock);
    }
    if (held.isEmpty())
        return;
    QTimer::singleShot(0, pWindow,
                       [held]
                       {
                           for (const QPointer<QWidget>& pDock : held)
                               if (pDock)
                                   pDock->setUpdatesEnabled(true);
                       });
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
        PaintDocksNextTurn(pWindow);
        pWindow->setEnabled(false);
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
    {
        PaintDocksNextTurn(m_pWindow);
        m_pWindow->setEnabled(true);
    }
    m_pWindow->setProperty(kWasDisabled, QVariant());
}

void CWindowDisabler::Keep(QWidget* pWindow)
{
    // A dialog that was disabled on its own before stays so; the others take input again. Enabling one
    // clears nothing it had, so giving the main window back leaves it as it was.
    if (pWindow && pWindow->isWindow() && !pWindow->testAttribute(Qt::WA_ForceDisabled))
        pWindow->setEnabled(true);
}
