#pragma once

// Test helpers for the region engine: a sink that records what it is given, operands made of polygons,
// and measures of the recorded output.

#include "orrery/boolean/Boolean.h"
#include "orrery/kernel/Line.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

struct Pt
{
    double x;
    double y;
};
using Ring = std::vector<Pt>;

struct RecordedPath
{
    int flag = 0;
    std::vector<std::unique_ptr<CCurve>> curves;
    std::vector<int64_t> ids;
};

struct RecordedShape
{
    std::vector<RecordedPath> paths;
    int64_t id = 0;
    int a = -1;
    int b = -1;
    bool wrapped = false;
};

// Records every shape, path and curve; owns the curves it receives.
class RecordingSink : public CStorage
{
public:
    long NewShape() override
    {
        shapes.emplace_back();
        return refuseShapes ? RC_NO_RESULT : RC_SUCCESS;
    }
    long NewPath(int flag) override
    {
        shapes.back().paths.emplace_back();
        shapes.back().paths.back().flag = flag;
        return RC_SUCCESS;
    }
    long AcceptCurve(CCurve* curve, int64_t id) override
    {
        shapes.back().paths.back().curves.emplace_back(curve);
        shapes.back().paths.back().ids.push_back(id);
        return RC_SUCCESS;
    }
    long WrapUpPath() override { return RC_SUCCESS; }
    long WrapUpShape(int64_t id, int a, int b) override
    {
        shapes.back().id = id;
        shapes.back().a = a;
        shapes.back().b = b;
        shapes.back().wrapped = true;
        return RC_SUCCESS;
    }

    int CurveCount() const
    {
        int n = 0;
        for (const auto& s : shapes)
            for (const auto& p : s.paths)
                n += static_cast<int>(p.curves.size());
        return n;
    }

    // Half the summed area integrals: the enclosed area when the pieces bound their region on the left.
    double Area() const
    {
        double sum = 0.0;
        for (const auto& s : shapes)
            for (const auto& p : s.paths)
                for (const auto& c : p.curves)
                    c->UpdateAreaIntegral(sum, nullptr);
        return sum / 2.0;
    }

    // Area() summed about origin: far from the coordinates' origin, ends that meet only within rounding
    // would add products of the coordinates' size.
    double AreaAbout(const C3Point& origin) const
    {
        double sum = 0.0;
        for (const auto& s : shapes)
            for (const auto& p : s.paths)
                for (const auto& c : p.curves)
                    c->UpdateAreaIntegralAbout(origin, sum);
        return sum / 2.0;
    }

    // End points of every written curve.
    std::vector<std::pair<C3Point, C3Point>> Segments() const
    {
        std::vector<std::pair<C3Point, C3Point>> out;
        for (const auto& s : shapes)
            for (const auto& p : s.paths)
                for (const auto& c : p.curves)
                {
                    C3Point a, b;
                    c->GetStartPoint(a);
                    c->GetEndPoint(b);
                    out.emplace_back(a, b);
                }
        return out;
    }

    // Even-odd test of a point against the written segments (a ray towards +x).
    bool Contains(double x, double y) const
    {
        bool in = false;
        for (const auto& [a, b] : Segments())
        {
            if ((a.y > y) != (b.y > y))
            {
                const double xc = a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
                if (xc > x)
                    in = !in;
            }
        }
        return in;
    }

    bool refuseShapes = false;
    std::vector<RecordedShape> shapes;
};

// Feeds one ring as a closed fillable path of line segments.
inline long FeedRing(CBoolean& engine, const Ring& ring, int64_t pathId = 0, int64_t firstCurveId = 0)
{
    long rc = engine.NewPathIn(1, 1, pathId);
    if (rc != RC_SUCCESS)
        return rc;
    for (size_t i = 0; i < ring.size(); ++i)
    {
        const Pt& a = ring[i];
        const Pt& b = ring[(i + 1) % ring.size()];
        rc = engine.AcceptCurve(new CLine(C3Point(a.x, a.y, 0), C3Point(b.x, b.y, 0)),
                                firstCurveId + static_cast<int64_t>(i));
        if (rc != RC_SUCCESS)
            return rc;
    }
    return engine.EndPathIn();
}

// Feeds an operand made of rings and closes it.
inline long FeedOperand(CBoolean& engine, const std::vector<Ring>& rings, int64_t id = 0)
{
    for (const Ring& r : rings)
    {
        const long rc = FeedRing(engine, r);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return engine.Operate(id);
}

// A star-shaped polygon of n corners around (cx, cy) at random radii: simple, with random concave corners.
inline Ring Star(std::mt19937& rng, double cx, double cy, double rmin, double rmax, int n)
{
    std::uniform_real_distribution<double> radius(rmin, rmax);
    Ring r;
    for (int i = 0; i < n; ++i)
    {
        const double a = 6.283185307179586 * i / n;
        const double rr = radius(rng);
        r.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    return r;
}

inline Ring Rect(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// An open path of one segment.
inline long FeedSegment(CBoolean& engine, double x0, double y0, double x1, double y1, int64_t id = 0)
{
    long rc = engine.NewPathIn(0, 0, id);
    if (rc != RC_SUCCESS)
        return rc;
    rc = engine.AcceptCurve(new CLine(C3Point(x0, y0, 0), C3Point(x1, y1, 0)), id);
    if (rc != RC_SUCCESS)
        return rc;
    return engine.EndPathIn();
}
