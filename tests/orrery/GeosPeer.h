#pragma once

// GEOS (its C API) as an independent reference for the geometry tests: regions made of rings, read by the
// even-odd rule as the region engine reads an operand, their booleans, areas and point tests, and the
// crossing points of two chains of segments.

#include <geos_c.h>

#include <memory>
#include <utility>
#include <vector>

namespace geospeer
{
struct XY
{
    double x, y;
};
using Chain = std::vector<XY>;

// One GEOS context for the thread that runs the tests.
inline GEOSContextHandle_t Context()
{
    struct Holder
    {
        GEOSContextHandle_t h = GEOS_init_r();
        ~Holder() { GEOS_finish_r(h); }
    };
    thread_local Holder holder;
    return holder.h;
}

struct GeomDeleter
{
    void operator()(GEOSGeometry* g) const
    {
        if (g)
            GEOSGeom_destroy_r(Context(), g);
    }
};
using Geom = std::unique_ptr<GEOSGeometry, GeomDeleter>;

inline GEOSCoordSequence* Sequence(const Chain& c, bool close)
{
    const size_t n = c.size() + (close ? 1 : 0);
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(Context(), static_cast<unsigned>(n), 2);
    for (size_t i = 0; i < n; ++i)
    {
        const XY& p = c[i % c.size()];
        GEOSCoordSeq_setXY_r(Context(), s, static_cast<unsigned>(i), p.x, p.y);
    }
    return s;
}

// The region bounded by the rings by the even-odd rule: each ring's own region (made valid, so that a ring
// crossing itself counts by parity too) taken in turn by symmetric difference.
inline Geom Region(const std::vector<Chain>& rings)
{
    Geom acc;
    for (const Chain& r : rings)
    {
        Geom ring(GEOSGeom_createPolygon_r(
            Context(), GEOSGeom_createLinearRing_r(Context(), Sequence(r, true)), nullptr, 0));
        Geom valid(GEOSMakeValid_r(Context(), ring.get()));
        if (!acc)
            acc = std::move(valid);
        else
            acc.reset(GEOSSymDifference_r(Context(), acc.get(), valid.get()));
    }
    return acc ? std::move(acc) : Geom(GEOSGeom_createEmptyPolygon_r(Context()));
}

enum class Op
{
    Union,
    Intersection,
    Difference
};

inline Geom Boolean(Op op, const GEOSGeometry* a, const GEOSGeometry* b)
{
    switch (op)
    {
    case Op::Union:
        return Geom(GEOSUnion_r(Context(), a, b));
    case Op::Intersection:
        return Geom(GEOSIntersection_r(Context(), a, b));
    default:
        return Geom(GEOSDifference_r(Context(), a, b));
    }
}

inline double Area(const GEOSGeometry* g)
{
    double a = 0.0;
    GEOSArea_r(Context(), g, &a);
    return a;
}

inline bool Covers(const GEOSGeometry* g, double x, double y)
{
    Geom p(GEOSGeom_createPointFromXY_r(Context(), x, y));
    return GEOSIntersects_r(Context(), g, p.get()) == 1;
}

// The points where two open chains of segments meet.
inline std::vector<XY> Crossings(const Chain& a, const Chain& b)
{
    Geom la(GEOSGeom_createLineString_r(Context(), Sequence(a, false)));
    Geom lb(GEOSGeom_createLineString_r(Context(), Sequence(b, false)));
    Geom x(GEOSIntersection_r(Context(), la.get(), lb.get()));
    std::vector<XY> out;
    const int n = GEOSGetNumGeometries_r(Context(), x.get());
    for (int i = 0; i < n; ++i)
    {
        const GEOSGeometry* part = GEOSGetGeometryN_r(Context(), x.get(), i);
        if (GEOSGeomTypeId_r(Context(), part) != GEOS_POINT)
            continue;
        double px = 0.0, py = 0.0;
        GEOSGeomGetX_r(Context(), part, &px);
        GEOSGeomGetY_r(Context(), part, &py);
        out.push_back({px, py});
    }
    return out;
}
} // namespace geospeer
