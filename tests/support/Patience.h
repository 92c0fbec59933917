#pragma once

#include <chrono>
#include <functional>
#include <thread>

#if __has_include(<QCoreApplication>)
#include <QCoreApplication>
#define QV_PATIENCE_HAS_QT 1
#endif

// How long a test waits for what it waits for before it gives up. It guards against a hang and measures
// nothing: on a machine busy with other work a step that takes a second alone may take a minute, so a test
// waits for the event itself, never for a time, and gives up only after this.
namespace QvTestPatience
{
constexpr int kMs = 300000;

// Waits until fnDone answers true without working off the thread's events (what they would deliver is
// what the caller waits to see arrive); false after nMs.
inline bool WaitUntilQuiet(const std::function<bool()>& fnDone, int nMs = kMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (!fnDone())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

#ifdef QV_PATIENCE_HAS_QT
// Waits until fnDone answers true, working off the thread's events before each look (what was posted
// before the wait is in by the first); false after nMs.
inline bool WaitUntil(const std::function<bool()>& fnDone, int nMs = kMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    for (;;)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (fnDone())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
#endif
} // namespace QvTestPatience
