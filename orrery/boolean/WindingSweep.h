#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Measures, over the whole plane, how far a result's winding numbers stray from an operation of its
// operands: the integral of |w - e|, where w is the winding number of the result's boundary and e is 1
// where the operation of the operands, each read by the even-odd rule, holds a point and 0 elsewhere.
// Every boundary is a set of polylines (the result's together closed, each operand's ring closed);
// nothing is taken from how the region engine cut or organized them.
//
// A sweep across the plane, along y or along x (whichever passes fewer boundaries at a time), over
// monotone chains of the polylines: between two chains next to each other the windings are constant, so
// that each chain carries a coefficient (the measure left of it less the measure right of it), and the
// integral is the sum over chains of that coefficient times the area its chain sweeps, changed only where
// chains begin, end or pass each other. Chains closer than tie to each other are taken in either order:
// what that moves is at most tie times their length.
class CWindingSweep
{
public:
    struct Point
    {
        // Left unset when made without coordinates, so that room made for points to be written is not
        // cleared first.
        Point() {}
        Point(double px, double py) : x(px), y(py) {}
        double x, y;
    };

    // A polyline of count points: source -1 for the result, k for operand k; tie, how near another chain
    // it may lie and be taken in either order (a flattened curve's chords stray from it).
    void Add(int32_t source, const Point* points, size_t count, double tie = 0.0);
    // A polyline made in place: Begin(), then Push() each point, then End(source, tie), which answers its
    // place among the polylines (or -1 for one of fewer than two points, which is dropped).
    void Begin();
    void Push(double x, double y) { m_points.push_back({x, y}); }
    // Room for up to n points at the end, written in place; Used(k) then keeps the first k of them.
    Point* Room(size_t n)
    {
        m_nRoom = m_points.size();
        m_points.resize(m_nRoom + n);
        return m_points.data() + m_nRoom;
    }
    void Used(size_t k) { m_points.resize(m_nRoom + k); }
    long End(int32_t source, double tie = 0.0);
    // The result runs along count segments of polyline poly (an operand's closed ring) from segment from
    // on, its way (sense +1) or the other way (-1), the segments taken round the ring: those segments
    // bound the result as well, and are swept once for both.
    void Share(size_t poly, size_t from, size_t count, int sense);
    const Point* Points(size_t poly) const { return m_points.data() + m_polys[poly].first; }
    // The larger side of the box of every point held.
    double Extent() const;
    size_t Count(size_t poly) const { return m_polys[poly].count; }
    void Clear();
    size_t PointCount() const { return m_points.size(); }
    // Drops the points pushed since the first count.
    void Truncate(size_t count)
    {
        m_points.resize(count);
        m_nKnown = std::min(m_nKnown, count);
    }
    // Every point held so far is finite and lies within (x0, y0) to (x1, y1), as their writer found them
    // while writing: the measure does not read them again for that.
    void Known(double x0, double y0, double x1, double y1)
    {
        m_nKnown = m_points.size();
        m_known[0] = x0, m_known[1] = y0, m_known[2] = x1, m_known[3] = y1;
    }

    struct Measures
    {
        // The integral of |w - e|, and of the same where w is neither 0 nor 1.
        double mismatch = 0.0, misWound = 0.0;
        bool finite = true;
        // Where a reach was set: whether some point where w differs from e lies farther than the reach
        // from every polyline, and one such point (the first found).
        bool far = false;
        double farX = 0.0, farY = 0.0;
    };
    // Where the measure is to locate its mismatch: every gap between two neighbouring chains (or segments,
    // for the slabs) where w differs from e is looked at, and a point of it farther than reach from every
    // polyline sets Measures::far. A gap no wider than twice the reach along the sweep's line is near its
    // own chains, and so is one whose corners lie within the reach of one of its two sides or within twice
    // it of both together; any other is halved in height down to the reach and crossed by a line in the
    // middle of each part, tested against an index of every segment (flat ones too) made when a line first
    // needs it: where none is found, no point of the mismatch lies farther than the reach and a half from a
    // boundary. 0 (the default, and after Clear) looks at nothing.
    void SetReach(double reach) { m_dReach = reach; }
    // operation: 2 intersection, 3 union, anything else the first operand less the others; operands is
    // their count (sources 0 to operands - 1); tie, how near each other any two chains are taken in either
    // order (with the polylines' own).
    //
    // Two ways measure the same: the sweep over chains, and, for a few points, slabs between the heights of
    // every point and crossing, each cut across by the segments over it (no chains, no pairs walked, nothing
    // sized for many points). kChosen takes the slabs where there are at most kSlabPoints points and 64
    // operands.
    enum class Way
    {
        kChosen,
        kSweep,
        kSlabs
    };
    static constexpr size_t kSlabPoints = 160;
    Measures Measure(int operation, size_t operands, double tie, Way way = Way::kChosen);

    struct Poly
    {
        size_t first, count;
        int32_t source;
        double tie;
    };
    struct Shared
    {
        size_t poly, from, count;
        int sense;
    };

private:
    std::vector<Point> m_points;
    std::vector<Poly> m_polys;
    std::vector<Shared> m_shared;
    size_t m_nBegun = 0, m_nRoom = 0;
    double m_dReach = 0.0;
    // The points known finite, and their box.
    size_t m_nKnown = 0;
    double m_known[4] = {0.0, 0.0, 0.0, 0.0};
};
