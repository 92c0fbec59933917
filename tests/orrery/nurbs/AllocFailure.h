#pragma once

#include <atomic>

// While armed, every non-throwing array allocation of the process fails: lets a test run an operation as if
// memory had run out.
struct CAllocFailure
{
    static std::atomic<bool>& Armed();
    CAllocFailure() { Armed() = true; }
    ~CAllocFailure() { Armed() = false; }
};
