#pragma once

#include "orrery/kernel/GeoDefs.h"

#include <new>
#include <stdexcept>

// Runs work and answers its status; an allocation that fails inside it (the standard containers throw)
// answers RC_NO_MEMORY instead, and any other exception RC_FAILURE, so that the library's entry points
// report every failure as a status and never let an exception out to the caller.
template <class Work> long StatusOf(Work&& work) noexcept
{
    try
    {
        return work();
    }
    catch (const std::bad_alloc&)
    {
        return RC_NO_MEMORY;
    }
    catch (const std::length_error&)
    {
        return RC_NO_MEMORY;
    }
    catch (...)
    {
        return RC_FAILURE;
    }
}
