#pragma once

// Status codes answered by every non-trivial geometry operation (as a long, 0 for success). Errors are
// returned, never thrown; a constructor that can fail reports through a trailing long& status.
enum GEORESULT : long
{
    RC_SUCCESS = 0,
    RC_FAILURE = -1,
    RC_NO_MEMORY = 2,
    RC_CANCELLED = 13,
    RC_NO_RESULT = 14,
    RC_BAD_INPUT = 2100,
    RC_TOO_MANY = 2101,
    RC_BAD_KNOTS = 2102,
    RC_ZERO_DERIVATIVE = 2103,
    RC_ZERO_VECTOR = 2104,
    RC_OFFSET_TOO_LARGE = 2105,
    // A result failed its check and so did the runs again on the robust path: nothing was written.
    RC_UNRESOLVED = 2106,
};

// Root of the library's classes; holds nothing.
class CGeoObject
{
public:
    CGeoObject() = default;
    CGeoObject(const CGeoObject&) {}
    CGeoObject& operator=(const CGeoObject&) { return *this; }
    virtual ~CGeoObject() = default;
};
