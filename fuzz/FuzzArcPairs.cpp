// Segments and circular arcs, and pairs of circular arcs, from bytes, against CGAL's exact crossings: pairs
// near tangency and with arc ends next to their crossings, at sizes from 1e-4 to 1e4 and offsets to 1e6,
// at a tolerance of 1e-9. The crossings the signs demand are never other than the exact count, and an
// intersection that answers success never has fewer crossings than the exact ones clear of tangency and of
// the arcs' ends (RC_UNRESOLVED is an answer).
#include "orrery/algorithms/CurvePair.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "tests/orrery/curvepair/CgalPeer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr double kPi = 3.14159265358979323846;

class Bytes
{
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // A fraction in [0, 1) from the next two bytes (0 past the end).
    double Unit()
    {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k)
            v = (v << 8) | (m_at < m_size ? m_data[m_at++] : 0u);
        return v / 65536.0;
    }
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct ArcSpec
{
    double cx, cy, r, s, e;
};

// 1 inside the arc's range, 0 outside, -1 within margin radians of an end.
int OnArc(const ArcSpec& a, const peer::Point& p, double margin)
{
    if (a.e - a.s >= CEllipArc::kFullTurn)
        return 1;
    double w = std::atan2(p.y - a.cy, p.x - a.cx) - a.s;
    w -= 2 * kPi * std::floor(w / (2 * kPi));
    if (w < margin || std::fabs(w - (a.e - a.s)) < margin || 2 * kPi - w < margin)
        return -1;
    return w <= a.e - a.s ? 1 : 0;
}

// The exact crossings clearly on the arcs; unclear when one is near an end or a double point.
int ExactCount(const peer::Answer& answer, const ArcSpec* a, const ArcSpec& b, double margin, bool& unclear)
{
    int count = 0;
    unclear = false;
    for (const peer::Point& p : answer.points)
    {
        const int onB = OnArc(b, p, margin), onA = a ? OnArc(*a, p, margin) : 1;
        if (onA < 0 || onB < 0 || p.multiplicity > 1)
            unclear = true;
        else
            count += onA && onB;
    }
    return count;
}

void Range(Bytes& in, ArcSpec& a, double near)
{
    const double pick = in.Unit();
    if (pick < 1.0 / 3.0)
        return;
    a.s = pick < 2.0 / 3.0 ? near + in.Range(-1e-3, 1e-3) : in.Range(-kPi, kPi);
    a.e = a.s + in.Range(0.2, 6.0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in(data, size);
    const bool arcs = in.Unit() >= 0.5;
    const double scale = std::pow(10.0, in.Range(-4, 4));
    const double place = in.Unit();
    const double o = place < 0.3 ? 0.0 : std::pow(10.0, in.Range(0, 6)) * (place < 0.65 ? 1 : -1);
    const double tol = 1e-9;
    // How far from tangency, relative to the radius: 1e-12 to 1e-2, crossing when positive.
    const double side = in.Unit();
    const double gap = std::pow(10.0, in.Range(-12, -2)) * (side < 0.5 ? 1 : -1);
    const double phi = in.Range(-kPi, kPi);
    ArcSpec b{o + in.Range(-1, 1) * scale, o + in.Range(-1, 1) * scale, scale * in.Range(0.5, 2), 0,
              CEllipArc::kPeriod};
    const double margin = 1e-7 + 1e-14 * (std::fabs(o) + scale) / b.r;
    int demanded = -1, exact = 0;
    bool unclear = false;
    long rc = RC_FAILURE;
    int found = 0;
    double least = b.r;
    if (!arcs)
    {
        const double dist = b.r * (1 - gap);
        const double fx = b.cx + dist * std::cos(phi), fy = b.cy + dist * std::sin(phi);
        const double tx = -std::sin(phi), ty = std::cos(phi);
        const double l1 = in.Range(-3, 1) * b.r, l2 = in.Range(-1, 3) * b.r;
        CLine seg(C3Point(fx + l1 * tx, fy + l1 * ty, 0), C3Point(fx + l2 * tx, fy + l2 * ty, 0));
        if (!(seg.StartPoint().DistanceTo(seg.EndPoint()) > 0.0))
            return 0;
        Range(in, b, phi);
        CEllipArc arc(C3Point(b.cx, b.cy, 0), C3Point(b.r, 0, 0), C3Point(0, b.r, 0), b.s, b.e);
        const C3Point p = seg.StartPoint(), q = seg.EndPoint();
        exact =
            ExactCount(peer::SegmentCircle(p.x, p.y, q.x, q.y, b.cx, b.cy, b.r), nullptr, b, margin, unclear);
        demanded = CrossingsDemanded(&seg, &arc, tol);
        CRealArray t1, t2;
        rc = Intersect(&seg, &arc, t1, t2, tol, 0);
        found = t1.Size();
    }
    else
    {
        ArcSpec a = b;
        a.r = scale * in.Range(0.5, 2);
        const bool inner = in.Unit() < 0.5;
        least = std::min(a.r, b.r);
        const double d = inner ? std::fabs(a.r - b.r) + gap * least : (a.r + b.r) - gap * least;
        if (!(d > 1e-3 * scale))
            return 0;
        a.cx = b.cx + d * std::cos(phi);
        a.cy = b.cy + d * std::sin(phi);
        Range(in, a, phi + kPi);
        Range(in, b, phi);
        CEllipArc A(C3Point(a.cx, a.cy, 0), C3Point(a.r, 0, 0), C3Point(0, a.r, 0), a.s, a.e);
        CEllipArc B(C3Point(b.cx, b.cy, 0), C3Point(b.r, 0, 0), C3Point(0, b.r, 0), b.s, b.e);
        exact = ExactCount(peer::Circles(a.cx, a.cy, a.r, b.cx, b.cy, b.r), &a, b, margin, unclear);
        demanded = CrossingsDemanded(&A, &B, tol);
        CRealArray t1, t2;
        rc = Intersect(&A, &B, t1, t2, tol, 0);
        found = t1.Size();
    }
    if (unclear)
        return 0;
    if (demanded >= 0 && demanded != exact)
    {
        std::fprintf(stderr, "demanded %d crossings, exactly %d\n", demanded, exact);
        std::abort();
    }
    // Within the tolerance of tangency two crossings may be one touch; clear of it, none may be lost.
    const double resolved = std::max(tol, 16 * 2.2e-16 * (std::fabs(o) + 4 * scale));
    const bool clear = std::fabs(gap) > 1e-11 && std::fabs(gap) * 0.5 * least > 64 * resolved;
    if (rc == RC_SUCCESS && clear && found < exact)
    {
        std::fprintf(stderr, "%d crossings found with success, exactly %d\n", found, exact);
        std::abort();
    }
    if (rc != RC_SUCCESS && rc != RC_UNRESOLVED)
    {
        std::fprintf(stderr, "status %ld\n", rc);
        std::abort();
    }
    return 0;
}
