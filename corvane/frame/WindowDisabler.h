#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <vector>

// Disables a main window for its lifetime while the windows it keeps (the export progress dialog) stay
// usable, and brings back the enabled states there were before, whichever way the scope is left. Disabling
// a window disables its dialogs too; a dialog is a window of its own and can be enabled again under a
// disabled parent. Disablers of one window may overlap in any order: the first takes the window's state,
// the last gives it back. The state changes at once; a main window's middle is painted first, its docks and
// then its bars in the turns after. User-interface thread.
class CWindowDisabler
{
public:
    CWindowDisabler(QWidget* pWindow, const QList<QWidget*>& keep);
    ~CWindowDisabler();
    CWindowDisabler(const CWindowDisabler&) = delete;
    CWindowDisabler& operator=(const CWindowDisabler&) = delete;

    // A window made while the main window is disabled that must stay usable.
    void Keep(QWidget* pWindow);

private:
    QPointer<QWidget> m_pWindow;
};
