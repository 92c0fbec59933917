// The region engine on operands bounded by splines (a rational circle, closed quadratic and cubic B-splines,
// clamped or periodic, an open spline closed by a segment) against a square, a circle of one arc and
// another spline, inside, crossing and touching: each result's area against GEOS on the same operands
// flattened finely, within the tolerance band times the boundaries' length and the flattening's own error.
#include "Shapes.h"

#include "orrery/kernel/EllipArc.h"
#include "tests/orrery/GeosPeer.h"
#include "tests/orrery/nurbs/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using geospeer::Op;

constexpr double kTwoPi = 6.283185307179586;

// One operand: a closed path of curves made afresh for each engine.
struct Operand
{
    std::string name;
    std::function<std::vector<std::unique_ptr<CCurve>>()> curves;
};

std::vector<std::unique_ptr<CCurve>> One(std::unique_ptr<CCurve> c)
{
    std::vector<std::unique_ptr<CCurve>> out;
    out.push_back(std::move(c));
    return out;
}

// A clamped quadratic whose control polygon is closed: the curve starts and ends at the first point.
std::unique_ptr<CCurve> ClampedQuadratic(double cx, double cy, double r)
{
    std::vector<C3Point> pts;
    for (int k = 0; k <= 6; ++k)
        pts.push_back(
            C3Point(cx + r * std::cos(kTwoPi * (k % 6) / 6), cy + r * std::sin(kTwoPi * (k % 6) / 6), 0));
    return MakeCurve(2, {0, 0, 0, 1, 2, 3, 4}, 5, pts);
}

// A uniform periodic spline of the given degree over n points on a wobbly circle.
std::unique_ptr<CCurve> Periodic(int degree, int n, double cx, double cy, double r)
{
    std::vector<C3Point> pts;
    std::vector<double> knots;
    for (int k = 0; k < n; ++k)
    {
        const double a = kTwoPi * k / n;
        const double rr = r * (1.0 + 0.15 * std::cos(3 * a));
        pts.push_back(C3Point(cx + rr * std::cos(a), cy + rr * std::sin(a), 0));
        knots.push_back(k);
    }
    return MakeCurve(degree, knots, n, pts);
}

// An arch of a clamped cubic from (cx + r, cy) over the top to (cx - r, cy), closed by the segment back.
std::vector<std::unique_ptr<CCurve>> Arch(double cx, double cy, double r)
{
    std::vector<std::unique_ptr<CCurve>> out;
    out.push_back(
        MakeCurve(3, {0, 0, 0, 0, 1}, 2,
                  {C3Point(cx + r, cy, 0), C3Point(cx + r, cy + 1.2 * r, 0), C3Point(cx, cy + 1.6 * r, 0),
                   C3Point(cx - r, cy + 1.2 * r, 0), C3Point(cx - r, cy, 0)}));
    out.push_back(std::make_unique<CLine>(C3Point(cx - r, cy, 0), C3Point(cx + r, cy, 0)));
    return out;
}

Operand NurbsCircle(double cx, double cy, double r)
{
    return {"NURBS circle", [=] { return One(Circle(r, C3Point(cx, cy, 0))); }};
}

Operand Square(double x0, double y0, double x1, double y1)
{
    return {"square", [=]
            {
                std::vector<std::unique_ptr<CCurve>> out;
                const C3Point p[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
                for (int k = 0; k < 4; ++k)
                    out.push_back(std::make_unique<CLine>(p[k], p[(k + 1) % 4]));
                return out;
            }};
}

Operand ArcCircle(double cx, double cy, double r)
{
    return {"arc circle", [=]
            {
                return One(std::make_unique<CEllipArc>(C3Point(cx, cy, 0), C3Point(r, 0, 0), C3Point(0, r, 0),
                                                       0.0, kTwoPi));
            }};
}

// The operand's boundary as one ring of points, each curve sampled at n points per unit of its domain's
// share (the curves' own evaluation, not the engine's).
geospeer::Chain Flattened(const Operand& op, int n, const C3Point& offset = C3Point(0, 0, 0))
{
    geospeer::Chain ring;
    for (const auto& c : op.curves())
    {
        EXPECT_EQ(c->Move(offset), RC_SUCCESS);
        const int steps = c->Type() == TYPE_LINE ? 1 : n;
        for (int k = 0; k < steps; ++k)
        {
            C3Point p;
            EXPECT_EQ(c->Evaluate(c->Start() + (c->End() - c->Start()) * k / steps, p), RC_SUCCESS);
            ring.push_back({p.x, p.y});
        }
    }
    return ring;
}

double Perimeter(const geospeer::Chain& ring)
{
    double s = 0.0;
    for (size_t i = 0; i < ring.size(); ++i)
        s += std::hypot(ring[(i + 1) % ring.size()].x - ring[i].x, ring[(i + 1) % ring.size()].y - ring[i].y);
    return s;
}

const char* Name(Op op)
{
    return op == Op::Union ? "union" : op == Op::Intersection ? "intersection" : "difference";
}

struct Outcome
{
    long rc = RC_SUCCESS;
    double area = 0.0;
};

Outcome Operate(const Operand& a, const Operand& b, Op op, double tol, const C3Point& offset)
{
    RecordingSink sink;
    std::unique_ptr<CBoolean> engine;
    if (op == Op::Difference)
        engine = std::make_unique<CSubtract>(tol, &sink);
    else
        engine = std::make_unique<CBoolean>(op == Op::Union ? 3 : 2, tol, &sink);
    Outcome out;
    for (const Operand* operand : {&a, &b})
    {
        out.rc = engine->NewPathIn(1, 1, 0);
        for (auto& c : operand->curves())
            if (out.rc == RC_SUCCESS && (out.rc = c->Move(offset)) == RC_SUCCESS)
                out.rc = engine->AcceptCurve(c.release(), 0);
        if (out.rc == RC_SUCCESS)
            out.rc = engine->EndPathIn();
        if (out.rc == RC_SUCCESS)
            out.rc = engine->Operate(0);
        if (out.rc != RC_SUCCESS)
            return out;
    }
    out.rc = engine->WrapUp();
    out.area = sink.AreaAbout(offset);
    return out;
}

struct Case
{
    Operand a, b;
    const char* where;
};

std::vector<Case> Cases()
{
    const Operand splines[] = {
        NurbsCircle(0, 0, 1),
        {"clamped quadratic", [] { return One(ClampedQuadratic(0, 0, 1)); }},
        {"periodic quadratic", [] { return One(Periodic(2, 9, 0, 0, 1)); }},
        {"periodic cubic", [] { return One(Periodic(3, 11, 0, 0, 1)); }},
        {"cubic arch closed by a segment", [] { return Arch(0, -0.5, 1); }},
    };
    std::vector<Case> out;
    for (const Operand& s : splines)
    {
        out.push_back({s, Square(-2, -2, 2, 2), "inside"});
        out.push_back({s, Square(0.2, -0.3, 2.5, 0.4), "crossing"});
        // The square's left side through the spline's rightmost point, where its tangent is upright.
        double right = -HUGE_VAL;
        for (const geospeer::XY& q : Flattened(s, 4000))
            right = std::max(right, q.x);
        out.push_back({s, Square(right, -0.3, right + 1.0, 0.3), "touching"});
        out.push_back({s, ArcCircle(0.7, 0.2, 0.6), "crossing"});
        out.push_back({s, ArcCircle(0.05, 0.02, 0.3), "inside"});
        out.push_back({s, NurbsCircle(0.9, -0.1, 0.5), "crossing"});
        out.push_back(
            {s, {"periodic cubic", [] { return One(Periodic(3, 11, -0.8, 0.3, 0.7)); }}, "crossing"});
    }
    return out;
}
} // namespace

// Every operation of every pair is answered, and right: the area GEOS gives for the operands flattened at
// 4,000 points per curve (a chord error of some 1e-7 of the size), within the band the engine's tolerance
// and that error allow along the boundaries. Next to the origin and moved far from it.
TEST(SplineOperandsTest, SplinesAgainstSquaresCirclesAndSplines)
{
    for (const C3Point& offset : {C3Point(0, 0, 0), C3Point(3e5, -2e5, 0)})
        for (const Case& c : Cases())
            for (Op op : {Op::Union, Op::Intersection, Op::Difference})
            {
                SCOPED_TRACE(c.a.name + " and " + c.b.name + ", " + c.where + ", " + Name(op) +
                             ", moved by " + std::to_string(offset.x));
                const geospeer::Chain fa = Flattened(c.a, 4000, offset), fb = Flattened(c.b, 4000, offset);
                geospeer::Geom ga = geospeer::Region({fa}), gb = geospeer::Region({fb});
                geospeer::Geom gr = geospeer::Boolean(op, ga.get(), gb.get());
                const double want = geospeer::Area(gr.get());
                const double tol = 1e-6;
                const double band = 4.0 * (tol + 1e-6) * (Perimeter(fa) + Perimeter(fb));
                const Outcome got = Operate(c.a, c.b, op, tol, offset);
                EXPECT_EQ(got.rc, RC_SUCCESS);
                EXPECT_NEAR(got.area, want, band);
            }
}
