#include "CgalPeer.h"
#include "Shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Inputs mix exact grid coordinates, where touching ends, tangents and shared stretches happen exactly,
// with random doubles.
class Inputs
{
public:
    explicit Inputs(unsigned seed) : m_rng(seed) {}
    double Grid(int lo, int hi, double step)
    {
        return std::uniform_int_distribution<int>(lo, hi)(m_rng) * step;
    }
    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_rng); }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

private:
    std::mt19937 m_rng;
};

struct Disc
{
    double cx, cy, r, s, e;
};

Disc RandomDisc(Inputs& in)
{
    Disc d{in.Grid(-16, 16, 0.25), in.Grid(-16, 16, 0.25), in.Grid(1, 16, 0.25), 0.0, CEllipArc::kPeriod};
    if (in.Pick(3) != 0)
    {
        d.s = in.Real(-kPi, kPi);
        d.e = d.s + in.Real(0.3, 6.0);
    }
    return d;
}

// Where a point of the disc's circle lies relative to its arc: 1 inside, 0 outside, -1 too near an end to
// demand either answer.
int OnArc(const Disc& d, double x, double y)
{
    if (d.e - d.s >= CEllipArc::kPeriod - 1e-12)
        return 1;
    double a = std::atan2(y - d.cy, x - d.cx);
    while (a < d.s)
        a += 2 * kPi;
    while (a >= d.s + 2 * kPi)
        a -= 2 * kPi;
    const double far = d.s + 2 * kPi - a;
    if (std::fabs(a - d.s) < 1e-6 || std::fabs(a - d.e) < 1e-6 || far < 1e-6)
        return -1;
    return a <= d.e ? 1 : 0;
}

struct Tally
{
    int cases = 0;
    int mismatches = 0;
    // How often the inputs hit the configurations that matter: tangents and shared stretches.
    int tangents = 0;
    int overlaps = 0;
    std::ostringstream first;
    void Miss(const std::string& what)
    {
        if (++mismatches <= 12)
            first << what << "\n";
    }
};

// Both answers hold the same points: each of the peer's (that is not ambiguous) within near of one of ours,
// and each of ours within near of one of the peer's.
void Compare(const std::vector<C3Point>& ours, const std::vector<peer::Point>& theirs,
             const std::vector<int>& wanted, double near, const std::string& label, Tally& tally,
             const std::vector<C3Point>& tolerated = {})
{
    ++tally.cases;
    for (size_t i = 0; i < theirs.size(); ++i)
    {
        tally.tangents += theirs[i].multiplicity > 1;
        if (wanted[i] != 1)
            continue;
        bool found = false;
        for (const C3Point& p : ours)
            found =
                found || std::hypot(p.x - theirs[i].x, p.y - theirs[i].y) <= near * theirs[i].multiplicity;
        if (!found)
        {
            std::ostringstream m;
            m << label << ": missed (" << theirs[i].x << ", " << theirs[i].y << ") x"
              << theirs[i].multiplicity;
            tally.Miss(m.str());
        }
    }
    for (const C3Point& p : ours)
    {
        bool found = false;
        for (size_t i = 0; i < theirs.size(); ++i)
            found = found || (wanted[i] != 0 && std::hypot(p.x - theirs[i].x, p.y - theirs[i].y) <= 2 * near);
        for (const C3Point& q : tolerated)
            found = found || p.DistanceTo(q) <= near;
        if (!found)
        {
            std::ostringstream m;
            m << label << ": extra (" << p.x << ", " << p.y << ")";
            tally.Miss(m.str());
        }
    }
}

std::string Describe(const CLine& a)
{
    std::ostringstream s;
    s.precision(17);
    s << "[(" << a.StartPoint().x << ", " << a.StartPoint().y << ") (" << a.EndPoint().x << ", "
      << a.EndPoint().y << ")]";
    return s.str();
}

std::string Describe(const Disc& d)
{
    std::ostringstream s;
    s.precision(17);
    s << "[c (" << d.cx << ", " << d.cy << ") r " << d.r << " from " << d.s << " to " << d.e << "]";
    return s.str();
}

CLine RandomSegment(Inputs& in, int mode)
{
    for (;;)
    {
        CLine s = mode == 0 ? Seg(in.Real(-4, 4), in.Real(-4, 4), in.Real(-4, 4), in.Real(-4, 4))
                            : Seg(in.Grid(-16, 16, 0.25), in.Grid(-16, 16, 0.25), in.Grid(-16, 16, 0.25),
                                  in.Grid(-16, 16, 0.25));
        if (s.StartPoint().DistanceTo(s.EndPoint()) > 1e-3)
            return s;
    }
}

TEST(CurvePairPeerTest, SegmentsAgreeWithCgal)
{
    Inputs in(11);
    Tally tally;
    for (int i = 0; i < 6000; ++i)
    {
        const int mode = i % 4;
        CLine a = RandomSegment(in, mode), b = RandomSegment(in, mode);
        if (mode == 2)
        {
            // On one line: base + k step with small whole k, exact in doubles.
            const C3Point base(in.Grid(-8, 8, 0.25), in.Grid(-8, 8, 0.25), 0);
            C3Point step(in.Grid(-4, 4, 0.25), in.Grid(-4, 4, 0.25), 0);
            if (step.Norm() == 0)
                step = C3Point(0.25, 0, 0);
            int k[4];
            do
                for (int& v : k)
                    v = in.Pick(9) - 4;
            while (k[0] == k[1] || k[2] == k[3]);
            a = CLine(base + step * k[0], base + step * k[1]);
            b = CLine(base + step * k[2], base + step * k[3]);
        }
        else if (mode == 3)
        {
            // b starts on a: at an end or at a grid point inside.
            const double t = in.Pick(5) * 0.25;
            b.SetStartPoint(a.StartPoint() + (a.EndPoint() - a.StartPoint()) * t);
            if (b.StartPoint().DistanceTo(b.EndPoint()) < 1e-3)
                continue;
        }
        const auto theirs =
            peer::Segments(a.StartPoint().x, a.StartPoint().y, a.EndPoint().x, a.EndPoint().y,
                           b.StartPoint().x, b.StartPoint().y, b.EndPoint().x, b.EndPoint().y);
        const std::string label = Describe(a) + " " + Describe(b);
        for (int coincident = 0; coincident < 2; ++coincident)
        {
            const Crossings x = Cross(a, b, 1e-9, coincident);
            if (x.rc != RC_SUCCESS)
            {
                tally.Miss(label + ": status " + std::to_string(x.rc));
                continue;
            }
            std::vector<C3Point> ours;
            for (const auto& [t1, t2] : x.pairs)
            {
                ours.push_back(At(a, t1));
                if (At(a, t1).DistanceTo(At(b, t2)) > 1e-9)
                    tally.Miss(label + ": unpaired parameters");
            }
            // Shared stretches are reported only when asked for; a single shared end point is a crossing.
            const bool stretch = theirs.overlap && std::hypot(theirs.points[0].x - theirs.points[1].x,
                                                              theirs.points[0].y - theirs.points[1].y) > 0;
            tally.overlaps += stretch;
            std::vector<peer::Point> pts = theirs.points;
            if (theirs.overlap && !stretch)
                pts.resize(1);
            // Parallel segments meet only in shared stretches, and only when those are asked for, even
            // where they touch end to end.
            const C3Point da = a.EndPoint() - a.StartPoint(), db = b.EndPoint() - b.StartPoint();
            if (!coincident && da.x * db.y - da.y * db.x == 0)
                pts.clear();
            Compare(ours, pts, std::vector<int>(pts.size(), 1), 1e-9, label, tally);
        }
    }
    EXPECT_EQ(0, tally.mismatches) << "of " << tally.cases << "\n" << tally.first.str();
    EXPECT_GT(tally.overlaps, 100);
}

TEST(CurvePairPeerTest, SegmentsAndArcsAgreeWithCgal)
{
    Inputs in(12);
    Tally tally;
    for (int i = 0; i < 6000; ++i)
    {
        const Disc d = RandomDisc(in);
        const int mode = i % 4;
        CLine s = RandomSegment(in, mode == 0 ? 0 : 1);
        if (mode == 2)
        {
            // Tangent at the top or bottom of the circle, or through its centre.
            const double y = d.cy + (in.Pick(3) - 1) * d.r;
            s = Seg(d.cx - in.Grid(-8, 16, 0.25), y, d.cx + in.Grid(1, 16, 0.25), y);
        }
        else if (mode == 3 && d.e - d.s < CEllipArc::kPeriod)
        {
            // The segment starts at an end of the arc.
            const double t = in.Pick(2) ? d.s : d.e;
            s.SetStartPoint(C3Point(d.cx + d.r * std::cos(t), d.cy + d.r * std::sin(t), 0));
        }
        if (s.StartPoint().DistanceTo(s.EndPoint()) < 1e-3)
            continue;
        CEllipArc arc = Arc(d.cx, d.cy, d.r, d.s, d.e);
        const auto theirs = peer::SegmentCircle(s.StartPoint().x, s.StartPoint().y, s.EndPoint().x,
                                                s.EndPoint().y, d.cx, d.cy, d.r);
        std::vector<int> wanted;
        for (const peer::Point& p : theirs.points)
            wanted.push_back(OnArc(d, p.x, p.y));
        const std::string label = Describe(s) + " " + Describe(d);
        const Crossings x = i % 2 ? Cross(s, arc) : Cross(arc, s);
        if (x.rc != RC_SUCCESS)
        {
            tally.Miss(label + ": status " + std::to_string(x.rc));
            continue;
        }
        std::vector<C3Point> ours;
        for (const auto& [t1, t2] : x.pairs)
        {
            const C3Point p = i % 2 ? At(s, t1) : At(arc, t1), q = i % 2 ? At(arc, t2) : At(s, t2);
            if (p.DistanceTo(q) > 1e-7)
                tally.Miss(label + ": unpaired parameters");
            ours.push_back(p);
        }
        // An end of the arc lying on the segment is a contact the peer may round either way.
        std::vector<C3Point> ends;
        for (double t : {d.s, d.e})
        {
            const C3Point p = At(arc, t);
            C3Point foot;
            double u = 0, dist = 1;
            if (s.PullBack(p, foot, u, dist, 1e-9, 1e300) == RC_SUCCESS && dist <= 1e-9)
                ends.push_back(p);
        }
        Compare(ours, theirs.points, wanted, 1e-7, label, tally, ends);
    }
    EXPECT_EQ(0, tally.mismatches) << "of " << tally.cases << "\n" << tally.first.str();
    EXPECT_GT(tally.tangents, 100);
}

TEST(CurvePairPeerTest, ArcsAgreeWithCgal)
{
    Inputs in(13);
    Tally tally;
    for (int i = 0; i < 6000; ++i)
    {
        Disc a = RandomDisc(in), b = RandomDisc(in);
        const int mode = i % 4;
        if (mode == 1)
        {
            // Touching: centres on a grid direction at the sum or difference of the radii.
            static const int dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            const int* dir = dirs[in.Pick(4)];
            const double dist = in.Pick(2) ? a.r + b.r : std::fabs(a.r - b.r);
            b.cx = a.cx + dist * dir[0];
            b.cy = a.cy + dist * dir[1];
        }
        else if (mode == 2)
        {
            // The same circle, as two arcs.
            b.cx = a.cx;
            b.cy = a.cy;
            b.r = a.r;
        }
        CEllipArc A = Arc(a.cx, a.cy, a.r, a.s, a.e), B = Arc(b.cx, b.cy, b.r, b.s, b.e);
        const auto theirs = peer::Circles(a.cx, a.cy, a.r, b.cx, b.cy, b.r);
        const std::string label = Describe(a) + " " + Describe(b);
        const int coincident = mode == 2 ? 1 : i % 2;
        const Crossings x = Cross(A, B, 1e-9, coincident);
        if (x.rc != RC_SUCCESS)
        {
            tally.Miss(label + ": status " + std::to_string(x.rc));
            continue;
        }
        std::vector<C3Point> ours;
        for (const auto& [t1, t2] : x.pairs)
        {
            if (At(A, t1).DistanceTo(At(B, t2)) > 1e-7)
                tally.Miss(label + ": unpaired parameters");
            ours.push_back(At(A, t1));
        }
        if (theirs.overlap)
        {
            ++tally.overlaps;
            // One circle: the crossings are the arcs' ends that lie on the other arc.
            std::vector<peer::Point> ends;
            std::vector<int> wanted;
            for (const Disc* from : {&a, &b})
            {
                const Disc& other = from == &a ? b : a;
                // A closed circle's seam is an end as well, though the peer cannot want it.
                const bool closed = from->e - from->s >= CEllipArc::kPeriod - 1e-12;
                for (double t : {from->s, from->e})
                {
                    const double px = from->cx + from->r * std::cos(t), py = from->cy + from->r * std::sin(t);
                    ends.push_back({px, py, 1});
                    wanted.push_back(closed ? -1 : OnArc(other, px, py));
                }
            }
            Compare(ours, ends, wanted, 1e-7, label, tally);
            continue;
        }
        std::vector<int> wanted;
        for (const peer::Point& p : theirs.points)
        {
            const int ia = OnArc(a, p.x, p.y), ib = OnArc(b, p.x, p.y);
            wanted.push_back(ia == -1 || ib == -1 ? -1 : ia && ib);
        }
        Compare(ours, theirs.points, wanted, 1e-7, label, tally);
    }
    EXPECT_EQ(0, tally.mismatches) << "of " << tally.cases << "\n" << tally.first.str();
    EXPECT_GT(tally.tangents, 100);
    EXPECT_GT(tally.overlaps, 100);
}
} // namespace
