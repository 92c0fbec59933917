#pragma once

#include <mutex>

// A recursive critical section: the thread that holds it may enter it again (the project's walks re-enter
// the project on the same thread).
class SingleThreadSection
{
public:
    SingleThreadSection() = default;
    SingleThreadSection(const SingleThreadSection&) = delete;
    SingleThreadSection& operator=(const SingleThreadSection&) = delete;

    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool IsValid() const { return true; }

private:
    std::recursive_mutex m_mutex;
};

// Scoped lock on a SingleThreadSection; a null section is not locked.
class SingleThreadGuard
{
public:
    explicit SingleThreadGuard(SingleThreadSection* pSection) : m_pSection(pSection)
    {
        if (m_pSection)
            m_pSection->Enter();
    }
    ~SingleThreadGuard()
    {
        if (m_pSection)
            m_pSection->Leave();
        m_pSection = nullptr;
    }
    SingleThreadGuard(const SingleThreadGuard&) = delete;
    SingleThreadGuard& operator=(const SingleThreadGuard&) = delete;

private:
    SingleThreadSection* m_pSection;
};
