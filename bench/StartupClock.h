#pragma once

// The start-up benchmarks' clock and their end: seconds since the process started, and ending the process
// as soon as a window has been painted once, before any shut-down work, so that a whole-process timing is
// the start-up's.

#include <QEvent>
#include <QFile>
#include <QObject>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>

namespace bench
{
// Seconds since this process started: the kernel's start time of the process (clock ticks since boot)
// against the boot-time clock.
inline double SinceStart()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Field 22; fields are counted after the command name in parentheses, which may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double dStarted = fields.at(19).toDouble() / static_cast<double>(sysconf(_SC_CLK_TCK));
    return now.tv_sec + now.tv_nsec / 1e9 - dStarted;
}

// Ends the process once the window's first paint has been handled and flushed to the screen (the call
// queued at the first paint event runs after the painting of the whole window), printing what report
// prints and the time of that moment first.
class FirstPaintEnd : public QObject
{
public:
    FirstPaintEnd(QWidget* pWindow, std::function<void()> report)
        : m_pWindow(pWindow), m_report(std::move(report))
    {
        pWindow->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pObject == m_pWindow && pEvent->type() == QEvent::Paint)
        {
            m_pWindow->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this]
                {
                    const double dPainted = SinceStart();
                    m_report();
                    std::printf("painted=%.4f\n", dPainted);
                    std::fflush(stdout);
                    _exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_pWindow;
    std::function<void()> m_report;
};

inline void EndAtFirstPaint(QWidget* pWindow, std::function<void()> report)
{
    new FirstPaintEnd(pWindow, std::move(report));
}
} // namespace bench
