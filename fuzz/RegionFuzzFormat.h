#pragma once

// The byte format through which the region fuzz target drives the region engine, and the writer the seed
// program uses to produce valid inputs. An input is a header (engine, tolerance) and a list of commands:
// open a closed or an open path, add a segment to a point, an arc, a polyline, close the path, close the
// operand. Coordinates come as small whole numbers at one of several sizes (so that shared corners, shared
// edges and slivers are common), as any 8 bytes (NaN, infinities, huge and tiny numbers included), or as
// a number from a table of awkward values.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace regionfuzz
{
enum Engine : uint8_t
{
    kUnion = 0,
    kIntersection = 1,
    kDifference = 2,
    kFrames = 3,
    kCombine = 4,
    kEngines = 5
};

enum Command : uint8_t
{
    kEndOperand = 0,
    kOpenRing = 1,
    kEndPath = 2,
    kSegmentTo = 3,
    kArc = 4,
    kOpenChain = 5,
    kMoveTo = 6,
    kPolyline = 7,
    kCommands = 8
};

inline double Tolerance(uint8_t b)
{
    static const double table[] = {0.0,
                                   1e-12,
                                   1e-9,
                                   1e-7,
                                   1e-4,
                                   1e-2,
                                   1.0,
                                   1e3,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -1e-7,
                                   1e300};
    return table[b % (sizeof(table) / sizeof(table[0]))];
}

inline double Size(uint8_t b)
{
    static const double table[] = {1.0, 1e-4, 1e6, 1e-300, 1e300, 0.5, 3.0, 1e-9};
    return table[b % 8];
}

inline double Awkward(uint8_t b)
{
    static const double table[] = {std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   0.0,
                                   -0.0,
                                   DBL_MAX,
                                   DBL_MIN,
                                   std::numeric_limits<double>::denorm_min()};
    return table[b % 8];
}

// Reads bytes from the front of the input; past its end every read gives 0.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool Done() const { return m_p >= m_end; }
    uint8_t Byte() { return m_p < m_end ? *m_p++ : 0; }
    double Raw()
    {
        uint8_t b[8] = {0};
        for (uint8_t& x : b)
            x = Byte();
        double d = 0.0;
        std::memcpy(&d, b, sizeof d);
        return d;
    }
    double Coordinate()
    {
        const uint8_t mode = Byte();
        switch (mode % 4)
        {
        case 0:
            return static_cast<int8_t>(Byte()) * Size(static_cast<uint8_t>(mode >> 2));
        case 1:
            return Raw();
        case 2:
            return Awkward(Byte());
        default:
        {
            // A whole number moved by a few billionths of the size: near, not on, the grid.
            const double s = Size(static_cast<uint8_t>(mode >> 2));
            const double whole = static_cast<int8_t>(Byte());
            return (whole + static_cast<int8_t>(Byte()) * 1e-9) * s;
        }
        }
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

// Writes inputs in the format above.
class Writer
{
public:
    explicit Writer(Engine engine, uint8_t tolerance) { m_bytes = {engine, tolerance}; }
    Writer& Put(Command c)
    {
        m_bytes.push_back(c);
        return *this;
    }
    // A whole-numbered point at size index s (see Size).
    Writer& Point(int8_t x, int8_t y, uint8_t s = 0)
    {
        Whole(x, s);
        Whole(y, s);
        return *this;
    }
    Writer& Whole(int8_t v, uint8_t s)
    {
        m_bytes.push_back(static_cast<uint8_t>(s << 2));
        m_bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // The whole number v moved by billionths / 1e9, at size index s.
    Writer& Near(int8_t v, int8_t billionths, uint8_t s)
    {
        m_bytes.push_back(static_cast<uint8_t>(3 | (s << 2)));
        m_bytes.push_back(static_cast<uint8_t>(v));
        m_bytes.push_back(static_cast<uint8_t>(billionths));
        return *this;
    }
    Writer& Ring(const std::vector<std::pair<int8_t, int8_t>>& points, uint8_t s = 0)
    {
        Put(kOpenRing).Put(kMoveTo).Point(points.back().first, points.back().second, s);
        for (const auto& [x, y] : points)
            Put(kSegmentTo).Point(x, y, s);
        return Put(kEndPath);
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};
} // namespace regionfuzz
