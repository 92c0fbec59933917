#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Answers the program's modal windows as the user at the machine would, in the order the test expects
// them: at every turn of whichever event loop runs (a modal window runs its own), the active modal window
// that was not answered yet is given to the next answer. An answer returns false to leave a window alone
// (the test waits for something else, or for the window to go by itself); a window no answer expects is
// rejected, so that nothing waits for ever, and reported as a failure.
class CModalAnswers
{
public:
    using Answer = std::function<bool(QWidget* pWindow)>;

    CModalAnswers()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start();
    }
    ~CModalAnswers() { EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " expected windows never came"; }

    // The next modal window must be of class T; fn answers it.
    template <class T> void Expect(std::function<bool(T&)> fn)
    {
        m_answers.push_back(
            [fn](QWidget* pWindow)
            {
                T* pTyped = qobject_cast<T*>(pWindow);
                EXPECT_NE(pTyped, nullptr) << "unexpected window " << pWindow->metaObject()->className()
                                           << " " << pWindow->objectName().toStdString();
                if (!pTyped)
                {
                    pWindow->close();
                    return true;
                }
                return fn(*pTyped);
            });
    }
    bool IsDone() const { return m_answers.empty(); }
    // Calls fn at every turn too, whether a window is up or not.
    std::function<void()> m_fnEachTurn;

private:
    void Tick()
    {
        if (m_fnEachTurn)
            m_fnEachTurn();
        QWidget* pWindow = QApplication::activeModalWidget();
        if (!pWindow || Answered(pWindow))
            return;
        if (m_answers.empty())
        {
            const auto* pBox = qobject_cast<QMessageBox*>(pWindow);
            ADD_FAILURE() << "no answer for " << pWindow->metaObject()->className() << " "
                          << pWindow->objectName().toStdString() << " "
                          << (pBox ? pBox->text().toStdString() : std::string());
            m_answered.emplace_back(pWindow);
            pWindow->close();
            return;
        }
        // The answer runs from the event loop, not from this timer: a window it opens in turn (a loop of its
        // own) is then met by the next answer, as Qt gives no timer a turn inside its own handler.
        Answer answer = m_answers.front();
        m_answers.pop_front();
        m_answered.emplace_back(pWindow);
        QPointer<QWidget> pAnswered(pWindow);
        QTimer::singleShot(0, &m_timer,
                           [this, answer, pAnswered]
                           {
                               if (!pAnswered || answer(pAnswered))
                                   return;
                               m_answers.push_front(answer);
                               std::erase(m_answered, pAnswered);
                           });
    }
    bool Answered(QWidget* pWindow) const
    {
        for (const QPointer<QWidget>& pDone : m_answered)
            if (pDone == pWindow)
                return true;
        return false;
    }

    QTimer m_timer;
    std::deque<Answer> m_answers;
    std::vector<QPointer<QWidget>> m_answered;
};
