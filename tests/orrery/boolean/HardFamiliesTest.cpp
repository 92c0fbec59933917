#include "CurveShapes.h"

#include <gtest/gtest.h>

#include "orrery/algorithms/CurvePair.h"
#include <cstdio>

using namespace curveshapes;

namespace
{
void Show(const char* what, const std::vector<CurveOperand>& ops, int operation, double tol)
{
    const Verdict v = Judge(ops, operation, tol);
    std::printf("%s %s tol %g: status %ld, %s -> %s\n", what, OperationName(operation), tol, v.status,
                v.Why().c_str(),
                v.Refused() ? "refused"
                : v.Wrong() ? "WRONG"
                            : "right");
}
} // namespace

TEST(HardFamiliesTest, Explore)
{
    for (bool cw : {false, true})
        for (int holeKind = 0; holeKind < 2; ++holeKind)
        {
            CurveOperand a;
            a.push_back({PeriodicThrough(3, Wobbly(11, 0, 0, 1))});
            if (holeKind == 0)
                a.push_back({PeriodicThrough(3, Wobbly(9, 0.05, 0.02, 0.35, 0.1, cw))});
            else
                a.push_back({RationalCircle(0.05, 0.02, 0.35, cw)});
            CurveOperand b = {Box(1.5, -0.5, 2.3, 0.5)};
            for (int op : {3, 2, 0})
                for (double tol : {1e-6, 1e-5, 1e-4})
                    Show(holeKind ? (cw ? "shell+circle hole cw" : "shell+circle hole ccw")
                                  : (cw ? "shell+spline hole cw" : "shell+spline hole ccw"),
                         {a, b}, op, tol);
        }
}

namespace
{
std::vector<C3Point> StarPoints(std::mt19937& rng, int n, double cx, double cy, double rmin, double rmax,
                                bool cw)
{
    std::uniform_real_distribution<double> radius(rmin, rmax), jitter(-0.3, 0.3);
    std::vector<C3Point> pts;
    for (int k = 0; k < n; ++k)
    {
        const double a = (cw ? -1 : 1) * kTwoPi * (k + jitter(rng)) / n;
        const double r = radius(rng);
        pts.push_back(C3Point(cx + r * std::cos(a), cy + r * std::sin(a), 0));
    }
    return pts;
}
} // namespace

TEST(HardFamiliesTest, ExploreShellsWithHoles)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (double tol : {1e-6, 1e-5, 1e-4})
    {
        int wrong = 0, refused = 0, cases = 0;
        std::mt19937 r2(5);
        for (int k = 0; k < 267; ++k)
        {
            CurveOperand a;
            const int deg = unit(r2) < 0.5 ? 2 : 3;
            a.push_back({PeriodicThrough(
                deg, StarPoints(r2, 8 + static_cast<int>(8 * unit(r2)), 0, 0, 0.85, 1.1, false))});
            const bool cw = unit(r2) < 0.5;
            const double hx = 0.2 * (unit(r2) - 0.5), hy = 0.2 * (unit(r2) - 0.5);
            if (unit(r2) < 0.5)
                a.push_back({PeriodicThrough(
                    3, StarPoints(r2, 6 + static_cast<int>(6 * unit(r2)), hx, hy, 0.25, 0.4, cw))});
            else
                a.push_back({RationalCircle(hx, hy, 0.35, cw)});
            const double bx = 1.3 + 0.3 * unit(r2);
            CurveOperand b = {Box(bx, -0.5, bx + 0.8, 0.5)};
            for (int op : {3, 0, 2})
            {
                ++cases;
                const Verdict v = Judge({a, b}, op, tol, 2048, 32);
                refused += v.Refused();
                if (v.Wrong())
                {
                    ++wrong;
                    if (wrong <= 3)
                        std::printf("  case %d %s: %s\n", k, OperationName(op), v.Why().c_str());
                }
            }
        }
        std::printf("shells with holes at %g: %d wrong, %d refused of %d\n", tol, wrong, refused, cases);
    }
}

TEST(HardFamiliesTest, DebugShell)
{
    std::mt19937 r2(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 2; ++k)
    {
        CurveOperand a;
        const int deg = unit(r2) < 0.5 ? 2 : 3;
        a.push_back({PeriodicThrough(
            deg, StarPoints(r2, 8 + static_cast<int>(8 * unit(r2)), 0, 0, 0.85, 1.1, false))});
        const bool cw = unit(r2) < 0.5;
        const double hx = 0.2 * (unit(r2) - 0.5), hy = 0.2 * (unit(r2) - 0.5);
        const bool spline = unit(r2) < 0.5;
        if (spline)
            a.push_back({PeriodicThrough(
                3, StarPoints(r2, 6 + static_cast<int>(6 * unit(r2)), hx, hy, 0.25, 0.4, cw))});
        else
            a.push_back({RationalCircle(hx, hy, 0.35, cw)});
        const double bx = 1.3 + 0.3 * unit(r2);
        if (k != 1)
            continue;
        std::printf("deg %d, hole %s %s\n", deg, spline ? "spline" : "circle", cw ? "cw" : "ccw");
        for (double tol : {1e-6, 1e-5, 1e-4})
        {
            RecordingSink sink;
            CBoolean engine(3, tol, &sink);
            for (const CurveRing& ring : a)
            {
                engine.NewPathIn(1, 1, 0);
                for (const auto& c : ring)
                    engine.AcceptCurve(c->Clone(), 0);
                engine.EndPathIn();
            }
            engine.Operate(1);
            CPathList& first = engine.FirstList();
            std::printf("tol %g: %d paths\n", tol, first.Size());
            for (int i = 0; i < first.Size(); ++i)
            {
                CBooleanPath* p = first.Path(i);
                double area = 0;
                for (int j = 0; j < p->Size(); ++j)
                    p->Curve(j)->Curve()->UpdateAreaIntegralAbout(C3Point(0, 0, 0), area);
                std::printf("  path %d: %d curves, status %d, closed %d, area %g\n", i, p->Size(),
                            p->Status(), p->Closed(), area / 2);
            }
            CBooleanPath* hole = first.Path(1);
            for (int r = 0; r < 6; ++r)
            {
                CRay ray;
                if (hole->Curve(0)->CastRay(ray) != RC_SUCCESS)
                    continue;
                std::printf("   ray from %.9g %.9g dir %.6g %.6g:", ray.Origin().x, ray.Origin().y,
                            ray.Direction().x, ray.Direction().y);
                for (int i = 0; i < first.Size(); ++i)
                {
                    int crossings = 0, hits = 0;
                    const long rc = first.Path(i)->Intercept(&ray, 1, crossings, hits);
                    std::printf(" [path %d rc %ld crossings %d hits %d]", i, rc, crossings, hits);
                    CRealArray rp, cp;
                    CCurve* c = first.Path(i)->Curve(0)->Curve();
                    Intersect(&ray, c, rp, cp, tol, 0);
                    for (int q = 0; q < rp.Size(); ++q)
                    {
                        C3Point pt;
                        c->Evaluate(cp[q], pt);
                        std::printf(" (ray %.6g curve %.6g dist %.3g)", rp[q], cp[q],
                                    std::hypot(pt.x - ray.Origin().x - rp[q] * ray.Direction().x,
                                               pt.y - ray.Origin().y - rp[q] * ray.Direction().y));
                    }
                }
                std::printf("\n");
            }
        }
    }
}

namespace
{
// The points of a pentagram: the five corners of a regular pentagon taken every second.
std::vector<C3Point> Pentagram(double cx, double cy, double r, double turn)
{
    std::vector<C3Point> pts;
    for (int k = 0; k < 5; ++k)
    {
        const double a = turn + kTwoPi * ((2 * k) % 5) / 5.0 + kTwoPi / 4;
        pts.push_back(C3Point(cx + r * std::cos(a), cy + r * std::sin(a), 0));
    }
    return pts;
}

CurveOperand Moved(const CurveOperand& op, double dx, double dy, double s = 1.0)
{
    CurveOperand out;
    for (const CurveRing& r : op)
    {
        CurveRing ring;
        for (const auto& c : r)
        {
            std::unique_ptr<CCurve> copy(c->Clone());
            if (s != 1.0)
            {
                CAffine t;
                t.SetScale(s);
                copy->Transform(t);
            }
            copy->Move(C3Point(dx, dy, 0));
            ring.push_back(std::shared_ptr<const CCurve>(std::move(copy)));
        }
        out.push_back(ring);
    }
    return out;
}

void Family(const char* name, int count,
            const std::function<std::vector<CurveOperand>(std::mt19937&, double&)>& make,
            const std::vector<int>& ops = {3, 2, 0})
{
    std::mt19937 rng(17);
    int wrong = 0, refused = 0, cases = 0;
    for (int k = 0; k < count; ++k)
    {
        double tol = 0.0;
        const std::vector<CurveOperand> operands = make(rng, tol);
        for (int op : ops)
        {
            ++cases;
            const Verdict v = Judge(operands, op, tol, 2048, 32);
            refused += v.Refused();
            if (v.Wrong() && ++wrong <= 3)
                std::printf("  %s case %d %s tol %g: %s\n", name, k, OperationName(op), tol, v.Why().c_str());
        }
    }
    std::printf("%s: %d wrong, %d refused of %d\n", name, wrong, refused, cases);
}
} // namespace

TEST(HardFamiliesTest, ExploreItems234)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Family("box inside a spline at 1e7", 133,
           [&](std::mt19937& rng, double& tol)
           {
               tol = 1e-9;
               const double s = std::pow(10.0, 4.0 * unit(rng));
               const double o = 1e7 * (unit(rng) < 0.5 ? 1 : -1);
               CurveOperand a = {{PeriodicThrough(3, StarPoints(rng, 9, 0, 0, 0.8, 1.1, unit(rng) < 0.5))}};
               const double bx = 0.3 * (unit(rng) - 0.5), by = 0.3 * (unit(rng) - 0.5),
                            w = 0.1 + 0.3 * unit(rng);
               CurveOperand b = {Box(bx - w, by - w, bx + w, by + w)};
               return std::vector<CurveOperand>{Moved(a, o, 0.7 * o, s), Moved(b, o, 0.7 * o, s)};
           });
    Family("octagon quadratic and a box", 100,
           [&](std::mt19937& rng, double& tol)
           {
               tol = 3e-3;
               std::vector<C3Point> oct;
               for (int k = 0; k < 8; ++k)
                   oct.push_back(C3Point(std::cos(kTwoPi * k / 8), std::sin(kTwoPi * k / 8), 0));
               const double x0 = -1.2 + 1.5 * unit(rng), y0 = -1.2 + 1.5 * unit(rng);
               return std::vector<CurveOperand>{{{PeriodicThrough(2, oct)}},
                                                {Box(x0, y0, x0 + 0.3 + unit(rng), y0 + 0.3 + unit(rng))}};
           });
    Family("pentagram spline and a circle", 100,
           [&](std::mt19937& rng, double& tol)
           {
               tol = unit(rng) < 0.5 ? 1e-9 : 1e-6;
               CurveOperand a = {{PeriodicThrough(3, Pentagram(0, 0, 1, 0.3 * unit(rng)))}};
               CurveOperand b = {{RationalCircle(0.6 * (unit(rng) - 0.5), 0.6 * (unit(rng) - 0.5),
                                                 0.2 + 0.6 * unit(rng), unit(rng) < 0.5)}};
               return std::vector<CurveOperand>{a, b};
           });
}

#include "orrery/boolean/WindingSweep.h"

TEST(HardFamiliesTest, SweepBasics)
{
    using P = CWindingSweep::Point;
    auto square = [](double x0, double y0, double x1, double y1, bool cw = false)
    {
        std::vector<P> v = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        if (cw)
            std::reverse(v.begin(), v.end());
        return v;
    };
    for (int swap = 0; swap < 2; ++swap)
    {
        auto run = [&](const std::vector<std::vector<P>>& result, int op)
        {
            CWindingSweep s;
            auto add = [&](int src, std::vector<P> v)
            {
                if (swap)
                    for (auto& p : v)
                        p = {p.x * 0.001 + 3 * p.y, p.y * 1000};
                s.Add(src, v.data(), v.size());
            };
            add(0, square(0, 0, 1, 1));
            add(1, square(0.5, 0.5, 1.5, 1.5, true));
            for (const auto& r : result)
                add(-1, r);
            return s.Measure(op, 2, 1e-12);
        };
        std::vector<P> uni = {{0, 0},     {1, 0},   {1, 0.5}, {1.5, 0.5}, {1.5, 1.5},
                              {0.5, 1.5}, {0.5, 1}, {0, 1},   {0, 0}};
        auto m = run({uni}, 3);
        std::printf("union right: %g %g %g %g\n", m.mismatch, m.misWound, 0.0, 0.0);
        m = run({square(0, 0, 1, 1)}, 3);
        std::printf("union A only: %g %g %g %g\n", m.mismatch, m.misWound, 0.0, 0.0);
        m = run({square(0, 0, 1, 1), square(0.5, 0.5, 1.5, 1.5)}, 3);
        std::printf("union twice: %g %g %g %g\n", m.mismatch, m.misWound, 0.0, 0.0);
        m = run({square(0.5, 0.5, 1, 1)}, 2);
        std::printf("intersection right: %g %g %g %g\n", m.mismatch, m.misWound, 0.0, 0.0);
        m = run({square(0.5, 0.5, 1, 1, true)}, 2);
        std::printf("intersection backwards: %g %g %g %g\n", m.mismatch, m.misWound, 0.0, 0.0);
        std::vector<P> diff = {{0, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}, {0, 0}};
        m = run({diff}, 0);
        std::printf("difference right: %g %g %g %g\n", m.mismatch, m.misWound, 0.0, 0.0);
    }
}

TEST(HardFamiliesTest, DebugDisks)
{
    for (int op : {3})
    {
        std::vector<CurveOperand> ops = {{{ArcCircle(0, 0, 1)}}, {{ArcCircle(1.2, 0.3, 0.8)}}};
        const Verdict v = Judge(ops, op, 1e-9, 256, 8);
        std::printf("%s: status %ld %s\n", OperationName(op), v.status, v.Why().c_str());
    }
}

TEST(HardFamiliesTest, DebugTinyAngle)
{
    const double s = 1e-4;
    auto scaled = [&](const Ring& r)
    {
        Ring q;
        for (const Pt& p : r)
            q.push_back({(p.x + 7.0) * s, (p.y - 3.0) * s});
        return q;
    };
    const Ring a = scaled({{0, 0}, {1000, 0}, {500, 300}}),
               b = scaled({{0, 2e-6}, {1000, -2e-6}, {500, 300}});
    for (int op : {3, 2, 0})
    {
        RecordingSink sink;
        auto engine = Engine(op, 1e-7 * s, &sink);
        const long r1 = FeedOperand(*engine, {a}, 1);
        const long r2 = FeedOperand(*engine, {b}, 2);
        const long r3 = engine->WrapUp();
        std::printf("%s: %ld %ld %ld area %g\n", OperationName(op), r1, r2, r3, sink.Area());
    }
}

TEST(HardFamiliesTest, DebugEllipse)
{
    RecordingSink sink;
    CBoolean engine(3, 1e-9, &sink);
    for (int k = 0; k < 2; ++k)
    {
        const double c = std::cos(k * 1.5707963267948966), n = std::sin(k * 1.5707963267948966);
        engine.NewPathIn(1, 1, 0);
        engine.AcceptCurve(new CEllipArc(C3Point(7, -3, 0), C3Point(3 * c, 3 * n, 0),
                                         C3Point(-1 * n, 1 * c, 0), 0.0, kTwoPi),
                           0);
        engine.EndPathIn();
        engine.Operate(0);
    }
    std::printf("rc %ld\n", engine.WrapUp());
}

TEST(HardFamiliesTest, DebugPentagram)
{
    for (double tol : {1e-6, 1e-9})
        for (int op : {3, 2, 0})
        {
            std::vector<CurveOperand> ops = {{{PeriodicThrough(3, Pentagram(0, 0, 1, 0.0))}},
                                             {{RationalCircle(0.1, 0.05, 0.5)}}};
            const Verdict v = Judge(ops, op, tol, 4096, 32);
            std::printf("%s %g: status %ld %s\n", OperationName(op), tol, v.status, v.Why().c_str());
        }
}
