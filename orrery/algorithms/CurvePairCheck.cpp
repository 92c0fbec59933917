#include "orrery/algorithms/CurvePair.h"

#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Units of rounding of the largest coordinate the signs below are taken clear of.
constexpr double kRounding = 64.0 * DBL_EPSILON;

// A circular arc flat in a plane of constant height, as the signs see it: centre, radius, and how far its
// points may lie from that circle (axes of unequal length or not quite perpendicular, which the pairs take
// as a circle all the same).
struct FlatCircle
{
    const CEllipArc* arc = nullptr;
    double cx = 0.0, cy = 0.0, z = 0.0, r = 0.0, off = 0.0;
    bool whole = false;
};

bool AsFlatCircle(const CEllipArc* arc, FlatCircle& c)
{
    const C3Point& M = arc->MajorAxis();
    const C3Point& m = arc->MinorAxis();
    if (M.z != 0.0 || m.z != 0.0)
        return false;
    const double a = std::hypot(M.x, M.y), b = std::hypot(m.x, m.y);
    if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(a) || !std::isfinite(b))
        return false;
    c.arc = arc;
    c.cx = arc->Center().x;
    c.cy = arc->Center().y;
    c.z = arc->Center().z;
    c.r = 0.5 * (a + b);
    c.off = std::fabs(a - b) + std::fabs(M.x * m.x + M.y * m.y) / c.r;
    // Far from a circle, the signs of distances to its centre say nothing.
    if (!(c.off <= 1e-6 * c.r))
        return false;
    c.whole = arc->End() - arc->Start() >= CEllipArc::kFullTurn;
    return std::isfinite(arc->Start()) && std::isfinite(arc->End());
}

// Whether the point of the circle at (vx, vy) from its centre, placed within err, lies on the arc: 1 clearly
// inside its angular range, 0 clearly outside, -1 within err (and the rounding of the angles) of an end.
int OnArc(const FlatCircle& c, double vx, double vy, double err)
{
    if (c.whole)
        return 1;
    const C3Point& M = c.arc->MajorAxis();
    const C3Point& m = c.arc->MinorAxis();
    const double x = (M.x * vx + M.y * vy) / (M.x * M.x + M.y * M.y);
    const double y = (m.x * vx + m.y * vy) / (m.x * m.x + m.y * m.y);
    const double s = c.arc->Start(), span = c.arc->End() - s;
    double w = std::atan2(y, x) - s;
    w -= kTwoPi * std::floor(w / kTwoPi);
    const double mu = err / c.r + kRounding * (std::fabs(s) + std::fabs(span) + 2.0 * kTwoPi);
    if (w >= mu && w <= span - mu)
        return 1;
    if (w >= span + mu && w <= kTwoPi - mu)
        return 0;
    return -1;
}

// Candidate crossings, relative to the first circle's centre, each with how far it may lie from where the
// rounded figures put it.
struct Candidate
{
    double x, y, err;
};

// The demand from candidates found on the whole circles: the count of those clearly on both curves, -1
// when any lies near an end or two lie so close that one crossing may stand for both (within 1e-6 of the
// curves' size, where a pair records one).
int Count(const Candidate* cand, int n, const FlatCircle& first, const FlatCircle* second, double size)
{
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        const Candidate& p = cand[i];
        int on = OnArc(first, p.x, p.y, p.err);
        if (on == 1 && second)
            on = OnArc(*second, p.x + first.cx - second->cx, p.y + first.cy - second->cy, p.err);
        if (on < 0)
            return -1;
        count += on;
    }
    if (n == 2 &&
        std::hypot(cand[0].x - cand[1].x, cand[0].y - cand[1].y) <= 2e-6 * size + cand[0].err + cand[1].err)
        return count == 0 ? 0 : -1;
    return count;
}

int SegmentAgainstArc(const CLine* line, const FlatCircle& c, double tol)
{
    if (line->Type() != TYPE_LINE || !std::isfinite(line->Start()) || !std::isfinite(line->End()))
        return -1;
    const C3Point A = line->Origin() + line->Velocity() * line->Start();
    const C3Point B = line->Origin() + line->Velocity() * line->End();
    if (A.z != c.z || B.z != c.z)
        return -1;
    const double ax = A.x - c.cx, ay = A.y - c.cy, bx = B.x - c.cx, by = B.y - c.cy;
    const double r = c.r;
    // The rounding of the ends about the centre, from the coordinates they were computed from; the
    // arc's own distance from its circle; and the tolerance within which a touch stands for two crossings
    // or none.
    const double rounding =
        kRounding * (std::max(std::fabs(c.cx), std::fabs(c.cy)) + r +
                     std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by)}));
    const double margin = rounding + c.off + std::max(tol, 0.0);
    auto side = [&](double distance) { return distance > r + margin ? 1 : distance < r - margin ? -1 : 0; };
    const int sa = side(std::hypot(ax, ay)), sb = side(std::hypot(bx, by));
    if (sa == 0 || sb == 0)
        return -1;
    if (sa < 0 && sb < 0)
        return 0;
    const double dx = bx - ax, dy = by - ay;
    const double dd = dx * dx + dy * dy;
    const double len = std::sqrt(dd);
    if (!(len > 0.0))
        return -1;
    const double tf = -(ax * dx + ay * dy) / dd;
    const double fx = ax + dx * tf, fy = ay + dy * tf;
    const double df = std::hypot(fx, fy);
    if (sa > 0 && sb > 0)
    {
        if (!(tf > 0.0 && tf < 1.0))
            return 0;
        const int sf = side(df);
        if (sf > 0)
            return 0;
        if (sf == 0)
            return -1;
    }
    // Half the chord the segment's line cuts from the circle, and how far the crossings may move along the
    // line for a move of the circle or the line across it (the sine of the angle they cross at is h / r).
    const double h = std::sqrt(std::max(0.0, (r - df) * (r + df)));
    if (!(h > 0.0))
        return -1;
    const double err = 4.0 * (rounding + c.off) * (1.0 + r / h);
    const double step = h / len;
    Candidate cand[2];
    int n = 0;
    if (sa < 0 || sb > 0)
        cand[n++] = {fx + dx * step, fy + dy * step, err};
    if (sb < 0 || sa > 0)
        cand[n++] = {fx - dx * step, fy - dy * step, err};
    return Count(cand, n, c, nullptr, 2.0 * r + len);
}

int ArcAgainstArc(const FlatCircle& A, const FlatCircle& B, double tol)
{
    if (A.z != B.z)
        return -1;
    const double ex = B.cx - A.cx, ey = B.cy - A.cy;
    const double d = std::hypot(ex, ey);
    const double rounding =
        kRounding *
        (std::max({std::fabs(A.cx), std::fabs(A.cy), std::fabs(B.cx), std::fabs(B.cy)}) + A.r + B.r);
    const double margin = rounding + A.off + B.off + std::max(tol, 0.0);
    const double outer = d - (A.r + B.r), inner = std::fabs(A.r - B.r) - d;
    if (outer > margin || inner > margin)
        return 0;
    if (!(outer < -margin && inner < -margin) || !(d > 0.0))
        return -1;
    // The crossings from the triangle of the centres and a crossing: its height over the line of centres
    // (Kahan's form of Heron's, sides sorted) and the foot of that height along it from A's centre.
    double sides[3] = {d, A.r, B.r};
    std::sort(sides, sides + 3, [](double u, double v) { return u > v; });
    const double a0 = sides[0], b0 = sides[1], c0 = sides[2];
    const double product = (a0 + (b0 + c0)) * (c0 - (a0 - b0)) * (c0 + (a0 - b0)) * (a0 + (b0 - c0));
    if (!(product > 0.0))
        return -1;
    const double height = 0.5 * std::sqrt(product) / d;
    const double along = (d * d + (A.r - B.r) * (A.r + B.r)) / (2.0 * d);
    const double ux = ex / d, uy = ey / d;
    // The sine of the angle the circles cross at is d height / (rA rB).
    const double err = 4.0 * (rounding + A.off + B.off) * (1.0 + A.r * B.r / (d * height));
    const Candidate cand[2] = {{ux * along - uy * height, uy * along + ux * height, err},
                               {ux * along + uy * height, uy * along - ux * height, err}};
    return Count(cand, 2, A, &B, 2.0 * (A.r + B.r));
}

std::atomic<int> g_faultedCrossings{0};
} // namespace

int CrossingsDemanded(const CCurve* c1, const CCurve* c2, double tol)
{
    if (!c1 || !c2)
        return -1;
    const CEllipArc* arc1 = c1->Type() == TYPE_ELLIPSE ? dynamic_cast<const CEllipArc*>(c1) : nullptr;
    const CEllipArc* arc2 = c2->Type() == TYPE_ELLIPSE ? dynamic_cast<const CEllipArc*>(c2) : nullptr;
    FlatCircle A, B;
    if (arc1 && arc2)
        return AsFlatCircle(arc1, A) && AsFlatCircle(arc2, B) ? ArcAgainstArc(A, B, tol) : -1;
    const CLine* line = AsLine(arc1 ? c2 : c1);
    const CEllipArc* arc = arc1 ? arc1 : arc2;
    if (!line || !arc || !AsFlatCircle(arc, A))
        return -1;
    return SegmentAgainstArc(line, A, tol);
}

void FaultCrossingsForTests(int n)
{
    g_faultedCrossings.store(n);
}

bool FaultCrossing()
{
    int n = g_faultedCrossings.load(std::memory_order_relaxed);
    while (n > 0)
        if (g_faultedCrossings.compare_exchange_weak(n, n - 1))
            return true;
    return false;
}
