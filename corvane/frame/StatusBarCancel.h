#pragma once

#include <QElapsedTimer>
#include <QObject>

class QPushButton;
class QStatusBar;

// The cancel of a long operation that runs on the user-interface thread (writing or reading a task file):
// a 取消 button beside the status bar's progress, and the Escape key. While the cancel is offered, the
// user's input reaches nothing else and the messages of other threads wait, so that nothing changes the
// task under the operation; Poll lets the input in between the operation's steps.
class CStatusBarCancel : public QObject
{
public:
    explicit CStatusBarCancel(QStatusBar* pBar);
    ~CStatusBarCancel() override;

    // Offers (shows) or withdraws the cancel; offers nest.
    void Offer(bool bOffered);
    // Whether the user took the cancel offered; lets the waiting input in first, at most every few
    // hundredths of a second.
    bool Poll();
    QPushButton* Button() const { return m_pButton; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QPushButton* m_pButton;
    QElapsedTimer m_sinceInput;
    int m_nOffers = 0;
    bool m_bRequested = false;
};
