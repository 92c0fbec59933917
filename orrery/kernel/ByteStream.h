#pragma once

#include <cstdint>
#include <cstring>

// Little-endian fixed-width values for the curve byte stream, written and read byte by byte so the layout
// does not depend on the machine.
namespace orrery_stream
{
inline void WriteInt32(unsigned char*& cursor, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        *cursor++ = static_cast<unsigned char>(u >> (8 * i));
}

inline int32_t ReadInt32(unsigned char*& cursor)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(*cursor++) << (8 * i);
    return static_cast<int32_t>(u);
}

inline void WriteDouble(unsigned char*& cursor, double d)
{
    uint64_t u = 0;
    std::memcpy(&u, &d, sizeof u);
    for (int i = 0; i < 8; ++i)
        *cursor++ = static_cast<unsigned char>(u >> (8 * i));
}

inline double ReadDouble(unsigned char*& cursor)
{
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= static_cast<uint64_t>(*cursor++) << (8 * i);
    double d = 0.0;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// Bytes left between the cursor and the end of the caller's buffer (0 when the cursor is past it).
inline long long Remaining(const unsigned char* cursor, const unsigned char* end)
{
    return end > cursor ? static_cast<long long>(end - cursor) : 0;
}
} // namespace orrery_stream
