#pragma once

// Operands of curves for the region engine's tests, and a judge of its answers that shares nothing with
// it: each operand is a list of rings of curves (splines, arcs, segments), fed to the engine as clones; the
// judge flattens them finely by the curves' own evaluation, asks GEOS for the operation's area on the
// flattened rings (read even-odd, as the engine reads an operand), and counts the result's winding numbers
// at points of a fine lattice against GEOS's inside and outside.
#include "Shapes.h"

#include "orrery/kernel/EllipArc.h"
#include "tests/orrery/GeosPeer.h"
#include "tests/orrery/nurbs/Fixtures.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace curveshapes
{
constexpr double kTwoPi = 6.283185307179586;

using CurveRing = std::vector<std::shared_ptr<const CCurve>>;
using CurveOperand = std::vector<CurveRing>;

inline std::string Num(double v)
{
    std::ostringstream o;
    o.precision(17);
    o << v;
    return o.str();
}

// A uniform periodic spline of the given degree over the points.
inline std::shared_ptr<const CCurve> PeriodicThrough(int degree, const std::vector<C3Point>& pts)
{
    std::vector<double> knots;
    for (size_t k = 0; k < pts.size(); ++k)
        knots.push_back(static_cast<double>(k));
    return MakeCurve(degree, knots, static_cast<double>(pts.size()), pts);
}

// The points of a wobbly circle: n of them about (cx, cy) at radius r, waving by wave of it three times.
inline std::vector<C3Point> Wobbly(int n, double cx, double cy, double r, double wave = 0.15,
                                   bool clockwise = false)
{
    std::vector<C3Point> pts;
    for (int k = 0; k < n; ++k)
    {
        const double a = (clockwise ? -1.0 : 1.0) * kTwoPi * k / n;
        const double rr = r * (1.0 + wave * std::cos(3 * a));
        pts.push_back(C3Point(cx + rr * std::cos(a), cy + rr * std::sin(a), 0));
    }
    return pts;
}

// A rational circle of four quarters about (cx, cy), counter-clockwise or reversed.
inline std::shared_ptr<const CCurve> RationalCircle(double cx, double cy, double r, bool clockwise = false)
{
    std::unique_ptr<CCurve> c = Circle(r, C3Point(cx, cy, 0));
    if (clockwise)
        c->Reverse();
    return std::shared_ptr<const CCurve>(std::move(c));
}

inline std::shared_ptr<const CCurve> ArcCircle(double cx, double cy, double r, bool clockwise = false)
{
    std::unique_ptr<CCurve> c =
        std::make_unique<CEllipArc>(C3Point(cx, cy, 0), C3Point(r, 0, 0), C3Point(0, r, 0), 0.0, kTwoPi);
    if (clockwise)
        c->Reverse();
    return std::shared_ptr<const CCurve>(std::move(c));
}

// A ring of segments through the points.
inline CurveRing Polygon(const std::vector<C3Point>& pts)
{
    CurveRing ring;
    for (size_t k = 0; k < pts.size(); ++k)
        ring.push_back(std::make_shared<CLine>(pts[k], pts[(k + 1) % pts.size()]));
    return ring;
}

inline CurveRing Box(double x0, double y0, double x1, double y1)
{
    return Polygon({C3Point(x0, y0, 0), C3Point(x1, y0, 0), C3Point(x1, y1, 0), C3Point(x0, y1, 0)});
}

// The points along one curve, n per curve (segments at their ends only), by the curve's own evaluation.
inline void Sample(const CCurve& c, int n, geospeer::Chain& out)
{
    const int steps = c.Type() == TYPE_LINE ? 1 : n;
    for (int k = 0; k < steps; ++k)
    {
        C3Point p;
        c.Evaluate(c.Start() + (c.End() - c.Start()) * k / steps, p);
        out.push_back({p.x, p.y});
    }
}

inline std::vector<geospeer::Chain> Flattened(const CurveOperand& op, int n, double dx = 0.0, double dy = 0.0)
{
    std::vector<geospeer::Chain> rings;
    for (const CurveRing& r : op)
    {
        geospeer::Chain c;
        for (const auto& curve : r)
            Sample(*curve, n, c);
        for (geospeer::XY& p : c)
            p.x -= dx, p.y -= dy;
        rings.push_back(c);
    }
    return rings;
}

inline double Length(const std::vector<geospeer::Chain>& rings)
{
    double s = 0.0;
    for (const auto& r : rings)
        for (size_t i = 0; i < r.size(); ++i)
            s += std::hypot(r[(i + 1) % r.size()].x - r[i].x, r[(i + 1) % r.size()].y - r[i].y);
    return s;
}

// operation: 2 intersection, 3 union, 0 difference (the first less the others).
inline std::unique_ptr<CBoolean> Engine(int operation, double tol, CStorage* sink)
{
    if (operation == 0)
        return std::make_unique<CSubtract>(tol, sink);
    return std::make_unique<CBoolean>(operation, tol, sink);
}

inline const char* OperationName(int operation)
{
    return operation == 3 ? "union" : operation == 2 ? "intersection" : "difference";
}

// Feeds the operands one after another and wraps up.
inline long Run(CBoolean& engine, const std::vector<CurveOperand>& operands)
{
    int64_t id = 0;
    for (const CurveOperand& op : operands)
    {
        for (const CurveRing& ring : op)
        {
            long rc = engine.NewPathIn(1, 1, 0);
            for (const auto& c : ring)
                if (rc == RC_SUCCESS)
                    rc = engine.AcceptCurve(c->Clone(), 0);
            if (rc == RC_SUCCESS)
                rc = engine.EndPathIn();
            if (rc != RC_SUCCESS)
                return rc;
        }
        if (const long rc = engine.Operate(++id); rc != RC_SUCCESS)
            return rc;
    }
    return engine.WrapUp();
}

struct Verdict
{
    long status = RC_SUCCESS;
    double area = 0.0, want = 0.0, band = 0.0;
    // Lattice points where the result winds other than 0 or 1, or lies on the wrong side of GEOS's answer.
    int badWinding = 0, wrongSide = 0;
    // The widest gap between a written curve's end and the next one's start in its path, and the most the
    // tolerance in force allows (two of it).
    double gap = 0.0, joint = 0.0;
    bool Refused() const { return status != RC_SUCCESS; }
    bool Wrong() const
    {
        return !Refused() && (!(std::fabs(area - want) <= band) || badWinding || wrongSide || gap > joint);
    }
    std::string Why() const
    {
        std::string s = "area " + Num(area) + " where GEOS has " + Num(want) + " (band " + Num(band) + ")";
        if (badWinding)
            s += ", " + std::to_string(badWinding) + " points wound other than 0 or 1";
        if (wrongSide)
            s += ", " + std::to_string(wrongSide) + " points on the wrong side";
        if (gap > joint)
            s += ", a gap of " + Num(gap) + " in the written boundary where " + Num(joint) + " is allowed";
        return s;
    }
};

// Along the line at height y: where each ring of the polylines crosses it (x), and +1 where the ring goes
// down there, -1 where it goes up, so that a running sum from the left is the winding number. Open
// polylines (pieces of a boundary that other pieces close) are not closed.
inline void Crossings(const std::vector<geospeer::Chain>& rings, double y,
                      std::vector<std::pair<double, int>>& out, bool open = false)
{
    for (const auto& r : rings)
        for (size_t i = 0; i + (open ? 1 : 0) < r.size(); ++i)
        {
            const geospeer::XY& a = r[i];
            const geospeer::XY& b = r[(i + 1) % r.size()];
            if ((a.y <= y) == (b.y <= y))
                continue;
            const double x = a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
            out.push_back({x, b.y <= y ? 1 : -1});
        }
}

// Where the rings come within clear of the line at height y: x intervals (conservative).
inline void NearIntervals(const std::vector<geospeer::Chain>& rings, double y, double clear,
                          std::vector<std::pair<double, double>>& out, bool open = false)
{
    for (const auto& r : rings)
        for (size_t i = 0; i + (open ? 1 : 0) < r.size(); ++i)
        {
            const geospeer::XY& a = r[i];
            const geospeer::XY& b = r[(i + 1) % r.size()];
            if (std::max(a.y, b.y) < y - clear || std::min(a.y, b.y) > y + clear)
                continue;
            double lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
            if (b.y != a.y)
            {
                // The edge's stretch within the band of height 2 clear about y.
                const double t0 = (y - clear - a.y) / (b.y - a.y), t1 = (y + clear - a.y) / (b.y - a.y);
                const double u0 = std::max(0.0, std::min(t0, t1)), u1 = std::min(1.0, std::max(t0, t1));
                const double xa = a.x + u0 * (b.x - a.x), xb = a.x + u1 * (b.x - a.x);
                lo = std::min(xa, xb), hi = std::max(xa, xb);
            }
            out.push_back({lo - clear, hi + clear});
        }
}

// The engine's answer to the operation on the operands at tol, judged: its area (its curves flattened
// alike, each path led on to the start it meets) against GEOS's on operands flattened at n points per curve
// within 4 tolerances (the tolerance in force) times the boundaries' length and the flattening's own error;
// and at a lattice of side points over the operands' box, clear of every boundary by the same margin, the
// result's winding number (of its curves flattened alike) 0 or 1, and 1 exactly where GEOS's answer is.
// drawn, where given, holds the same operands cut into more curves, flattened in their place (curves that run
// unevenly along their parameters, whose even samples would cut across their runs).
inline Verdict Judge(const std::vector<CurveOperand>& operands, int operation, double tol, int n = 4096,
                     int side = 64, const std::vector<CurveOperand>* drawn = nullptr)
{
    Verdict v;
    RecordingSink sink;
    {
        const std::unique_ptr<CBoolean> engine = Engine(operation, tol, &sink);
        v.status = Run(*engine, operands);
    }
    std::vector<std::vector<geospeer::Chain>> flat;
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    const std::vector<CurveOperand>& shapes = drawn ? *drawn : operands;
    for (const CurveOperand& op : shapes)
    {
        flat.push_back(Flattened(op, n));
        for (const auto& r : flat.back())
            for (const auto& p : r)
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
                y1 = std::max(y1, p.y);
    }
    if (v.Refused())
        return v;
    // GEOS works next to the origin: the operands moved by their box's corner.
    const double dx = x0, dy = y0;
    std::vector<geospeer::Geom> regions;
    for (const CurveOperand& op : shapes)
        regions.push_back(geospeer::Region(Flattened(op, n, dx, dy)));
    geospeer::Geom acc = std::move(regions[0]);
    const geospeer::Op gop = operation == 3   ? geospeer::Op::Union
                             : operation == 2 ? geospeer::Op::Intersection
                                              : geospeer::Op::Difference;
    for (size_t k = 1; k < regions.size(); ++k)
        acc = geospeer::Boolean(gop, acc.get(), regions[k].get());
    v.want = geospeer::Area(acc.get());
    const double size = std::max(x1 - x0, y1 - y0);
    double length = 0.0;
    for (const auto& f : flat)
        length += Length(f);
    const double inForce = std::max(tol, 16.0 * DBL_EPSILON * std::max({-x0, -y0, x1, y1}));
    v.joint = 2.0 * inForce;
    for (const auto& s : sink.shapes)
        for (const auto& p : s.paths)
            for (size_t k = 1; k < p.curves.size(); ++k)
            {
                C3Point e, b;
                p.curves[k - 1]->GetEndPoint(e);
                p.curves[k]->GetStartPoint(b);
                v.gap = std::max({v.gap, std::fabs(e.x - b.x), std::fabs(e.y - b.y)});
            }
    // A chord of n points to a circle strays by about (2 pi / n)^2 / 8 of its radius.
    const double chord = size * 5.0 / (static_cast<double>(n) * n);
    v.band = 4.0 * inForce * length + 4.0 * chord * length + 1e-12 * size * size;
    // The result flattened (moved like GEOS's operands), and the lattice.
    std::vector<geospeer::Chain> result;
    for (const auto& s : sink.shapes)
        for (const auto& p : s.paths)
        {
            geospeer::Chain c;
            for (const auto& curve : p.curves)
                Sample(*curve, n, c);
            // The path's pieces join other paths' ends: its last point is its last curve's end.
            if (!p.curves.empty())
            {
                C3Point e;
                p.curves.back()->GetEndPoint(e);
                c.push_back({e.x, e.y});
            }
            for (geospeer::XY& q : c)
                q.x -= dx, q.y -= dy;
            result.push_back(c);
        }
    // A path's end meets another's start within the joint, not always at it: each end is led on to a start
    // of its own, nearest pairs first, so that a line through the gap between them does not count the
    // boundary open.
    {
        struct Pair
        {
            double d;
            size_t end, start;
        };
        std::vector<Pair> pairs;
        for (size_t i = 0; i < result.size(); ++i)
            for (size_t j = 0; j < result.size(); ++j)
                if (!result[i].empty() && !result[j].empty())
                {
                    const geospeer::XY e = result[i].back(), q = result[j].front();
                    const double d = std::hypot(q.x - e.x, q.y - e.y);
                    if (d <= 2.0 * v.joint)
                        pairs.push_back({d, i, j});
                }
        std::sort(pairs.begin(), pairs.end(), [](const Pair& l, const Pair& r) { return l.d < r.d; });
        std::vector<char> ended(result.size(), 0), started(result.size(), 0);
        std::vector<geospeer::XY> to(result.size());
        for (const Pair& p : pairs)
            if (!ended[p.end] && !started[p.start])
            {
                ended[p.end] = started[p.start] = 1;
                to[p.end] = result[p.start].front();
            }
        for (size_t i = 0; i < result.size(); ++i)
            if (ended[i] && (to[i].x != result[i].back().x || to[i].y != result[i].back().y))
                result[i].push_back(to[i]);
    }
    // The result's area from its flattened boundary, led on across the joints, as GEOS's is from the
    // operands': a curve's own area integral is the library's, and not to be trusted here.
    double twice = 0.0;
    for (const auto& c : result)
        for (size_t q = 0; q + 1 < c.size(); ++q)
            twice += c[q].x * c[q + 1].y - c[q + 1].x * c[q].y;
    v.area = twice / 2.0;
    const double clear = std::max(8.0 * inForce, 2.0 * chord) + 1e-9 * size;
    std::vector<std::vector<geospeer::Chain>> moved;
    for (const CurveOperand& op : shapes)
        moved.push_back(Flattened(op, n, dx, dy));
    const double w0 = x1 - x0, h0 = y1 - y0;
    for (int j = 0; j < side; ++j)
    {
        const double y = h0 * (j + 0.61) / side;
        std::vector<std::pair<double, double>> near;
        NearIntervals(result, y, clear, near, true);
        for (const auto& m : moved)
            NearIntervals(m, y, clear, near);
        std::vector<std::pair<double, int>> got;
        Crossings(result, y, got, true);
        std::vector<std::vector<std::pair<double, int>>> each(moved.size());
        for (size_t k = 0; k < moved.size(); ++k)
            Crossings(moved[k], y, each[k]);
        for (int i = 0; i < side; ++i)
        {
            const double x = w0 * (i + 0.37) / side;
            bool close = false;
            for (const auto& iv : near)
                close = close || (iv.first <= x && x <= iv.second);
            if (close)
                continue;
            int w = 0;
            for (const auto& c : got)
                if (c.first < x)
                    w += c.second;
            bool want = operation == 2;
            for (size_t k = 0; k < moved.size(); ++k)
            {
                int count = 0;
                for (const auto& c : each[k])
                    count += c.first < x;
                const bool in = count % 2 == 1;
                want = operation == 2 ? want && in : operation == 3 ? want || in : k == 0 ? in : want && !in;
            }
            if (w != 0 && w != 1)
                ++v.badWinding;
            else if ((w == 1) != want)
                ++v.wrongSide;
        }
    }
    return v;
}
} // namespace curveshapes
