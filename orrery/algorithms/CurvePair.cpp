#include "orrery/algorithms/CurvePair.h"

#include "orrery/algorithms/CurveSolvers.h"
#include "orrery/kernel/CompositeCurve.h"
#include "orrery/kernel/DerivedCurves.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Extents.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/NoThrow.h"
#include "orrery/kernel/Plane.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// The next pair intersection drops a crossing when FaultCrossingsForTests asked it to.
bool FaultCrossing();

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();

bool IsLineType(CURVETYPE t)
{
    return t == TYPE_LINE || t == TYPE_RAY || t == TYPE_UNBOUNDED_LINE;
}

bool Finite(const C3Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A curve whose domain or points are not finite numbers would send the searches after NaNs; such a curve
// is refused before any search. Rays and unbounded lines are probed next to their finite end.
bool Usable(const CCurve* c)
{
    if (!c)
        return false;
    double s = c->Start(), e = c->End();
    if (std::isnan(s) || std::isnan(e))
        return false;
    if (!std::isfinite(s) && !std::isfinite(e))
        s = 0.0, e = 1.0;
    else if (!std::isfinite(s))
        s = e - 1.0;
    else if (!std::isfinite(e))
        e = s + 1.0;
    for (double t : {s, 0.5 * (s + e), e})
    {
        C3Point P;
        if (c->Evaluate(t, P) != RC_SUCCESS || !Finite(P))
            return false;
    }
    if (const CLine* line = AsLine(c))
        return Finite(line->Origin()) && Finite(line->Velocity());
    return true;
}

double LargestOf(const C3Point& p)
{
    return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
}

// The largest coordinate of the points a curve's crossings are computed from: a line's finite ends (its
// origin when it has none), an arc's centre and axes, other curves' ends and middle.
double CoordinateSize(const CCurve* c)
{
    if (const CLine* line = AsLine(c))
    {
        // A segment's two ends; a ray or an unbounded line (whose domain may run to 1e300) its origin, the
        // crossings lying where the other curve is.
        double m = LargestOf(line->Origin());
        if (line->Type() == TYPE_LINE)
            for (double t : {line->Start(), line->End()})
                if (std::isfinite(t))
                    m = std::max(m, LargestOf(line->Origin() + line->Velocity() * t));
        return m;
    }
    if (c->Type() == TYPE_ELLIPSE)
    {
        const CEllipArc* arc = static_cast<const CEllipArc*>(c);
        return LargestOf(arc->Center()) + std::max(arc->MajorAxis().Norm(), arc->MinorAxis().Norm());
    }
    double m = 0.0;
    const double s = c->Start(), e = c->End();
    if (std::isfinite(s) && std::isfinite(e))
        for (double t : {s, 0.5 * (s + e), e})
        {
            C3Point P;
            if (c->Evaluate(t, P) == RC_SUCCESS)
                m = std::max(m, LargestOf(P));
        }
    return m;
}

// Units of rounding of the largest coordinate that a tolerance is raised to: crossings of curves far from
// the origin are found only to a few units, and a finer tolerance would drop them (as the region engine
// raises its own).
constexpr double kResolution = 16.0;

// The caller's tolerance, raised to what the two curves' coordinates resolve.
double ResolvedTolerance(const CCurve* c1, const CCurve* c2, double tol)
{
    const double floor = kResolution * DBL_EPSILON * std::max(CoordinateSize(c1), CoordinateSize(c2));
    return std::isfinite(floor) && floor > tol ? floor : tol;
}

// The size of a curve: the diagonal of the box of a few of its points. A ray or an unbounded line has no
// size of its own; one unit of its parameter stands for it when nothing else gives a size.
double CurveSize(const CCurve* c)
{
    if ((c->Type() == TYPE_RAY || c->Type() == TYPE_UNBOUNDED_LINE) && AsLine(c))
        return 0.0;
    const double s = c->Start(), e = c->End();
    if (!std::isfinite(s) || !std::isfinite(e))
        return 0.0;
    C3Point lo(kInf, kInf, kInf), hi(-kInf, -kInf, -kInf);
    for (int k = 0; k <= 8; ++k)
    {
        C3Point P;
        if (c->Evaluate(s + (e - s) * k / 8, P) != RC_SUCCESS || !Finite(P))
            continue;
        lo = C3Point(std::min(lo.x, P.x), std::min(lo.y, P.y), std::min(lo.z, P.z));
        hi = C3Point(std::max(hi.x, P.x), std::max(hi.y, P.y), std::max(hi.z, P.z));
    }
    return hi.x >= lo.x ? lo.DistanceTo(hi) : 0.0;
}

// The distance below which two points of the curves count as one: the caller's tolerance, and at least
// 1e-10 of the larger curve's size, which numbers of double precision reach.
double SolveTolerance(const CCurve* a, const CCurve* b, double tol)
{
    double size = std::max(CurveSize(a), CurveSize(b));
    if (!(size > 0.0))
        for (const CCurve* c : {a, b})
            if (const CLine* line = AsLine(c))
                size = std::max(size, line->Velocity().Norm());
    return std::max(tol, 1e-10 * size);
}

// One crossing of two curves from a pair of seeds by the two-curve distance solver.
long SolveSeed(CCurve* a, CCurve* b, double s1, double s2, double& t1, double& t2, double tol)
{
    CCurvesDistance solver(a, b, tol);
    const long rc = solver.Solve(s1, s2);
    if (rc != RC_SUCCESS)
        return rc;
    if (solver.Singular() != 0 || !(solver.SqDist() <= tol * tol))
        return RC_NO_RESULT;
    double u = solver.Parameter(0), v = solver.Parameter(1);
    if (!a->PullIntoDomain(u, 1e-9) || !b->PullIntoDomain(v, 1e-9))
        return RC_NO_RESULT;
    // The search stops anywhere within tol of the crossing, so that seeds on either side of one crossing
    // stop up to tol apart along the curves and are taken for two. Run on from there to where the steps
    // no longer tell, it ends at the crossing itself; where that does not settle, the first stop stands.
    CCurvesDistance finer(a, b, 1e-6 * tol);
    if (finer.Solve(u, v) == RC_SUCCESS && finer.Singular() == 0 && finer.SqDist() <= solver.SqDist())
    {
        double fu = finer.Parameter(0), fv = finer.Parameter(1);
        if (a->PullIntoDomain(fu, 1e-9) && b->PullIntoDomain(fv, 1e-9))
            u = fu, v = fv;
    }
    t1 = u;
    t2 = v;
    return RC_SUCCESS;
}

struct PairDeleter
{
    void operator()(CCurvePair* p) const { DeleteCurvePair(p); }
};
using PairHolder = std::unique_ptr<CCurvePair, PairDeleter>;

// Whether a point lies within tol of a curve; t is then the parameter of its foot there. Feet are found
// inside a curve only, so a point beside one of its ends within tol is taken at that end.
bool FootWithin(const CCurve* onto, const C3Point& P, double tol, double& t)
{
    C3Point foot;
    double dist = kInf;
    if (onto->PullBack(P, foot, t, dist, 1e-9, kInf) == RC_SUCCESS)
    {
        const C3Point d = P - foot;
        if (std::sqrt(d * d) <= tol)
            return true;
    }
    double best = kInf;
    for (const double end : {onto->Start(), onto->End()})
    {
        C3Point Q;
        if (!std::isfinite(end) || onto->Evaluate(end, Q) != RC_SUCCESS)
            continue;
        const C3Point d = P - Q;
        const double length = std::sqrt(d * d);
        if (length <= tol && length < best)
        {
            best = length;
            t = end;
        }
    }
    return best <= tol;
}

// Records an end contact (end on the curve it belongs to, t on the other) unless either parameter is listed.
long RecordContact(double end, double t, bool fromIsFirst, CRealArray& t1s, CRealArray& t2s)
{
    CRealArray& mine = fromIsFirst ? t1s : t2s;
    CRealArray& theirs = fromIsFirst ? t2s : t1s;
    // Composite pairs keep each list sorted on its own, so the lists are searched separately.
    for (int k = 0; k < mine.Size(); ++k)
        if (std::fabs(mine[k] - end) <= 1e-6)
            return RC_SUCCESS;
    for (int k = 0; k < theirs.Size(); ++k)
        if (std::fabs(theirs[k] - t) <= 1e-6)
            return RC_SUCCESS;
    long rc = mine.Add(end);
    if (rc == RC_SUCCESS)
        rc = theirs.Add(t);
    return rc;
}

// Adds an end of `from` lying within tol of `onto` as a crossing, unless either parameter is listed.
long AddEndContact(CCurve* from, CCurve* onto, double end, bool fromIsFirst, CRealArray& t1s, CRealArray& t2s,
                   double tol)
{
    if (!std::isfinite(end))
        return RC_SUCCESS;
    C3Point P;
    if (from->Evaluate(end, P) != RC_SUCCESS)
        return RC_SUCCESS;
    // An end farther than tol from the other curve's box is no contact; finding its foot on an arc is a
    // search, and rays ask this of every curve they pass.
    if (const CLine* line = IsLineType(onto->Type()) ? AsLine(onto) : nullptr)
    {
        // Nor is one farther than tol from a line's supporting line (twice tol, for the rounding).
        const C3Point o = line->Origin(), v = line->Velocity();
        const C3Point w = P - o;
        const C3Point across = v ^ w;
        const double vv = v * v;
        if (vv > 0.0 && std::isfinite(vv) && across * across > 4.0 * tol * tol * vv &&
            std::isfinite(across * across))
            return RC_SUCCESS;
    }
    CExtents box;
    if (onto->Bounded() && onto->UpdateExtents(1, 0, box, nullptr) == RC_SUCCESS &&
        (P.x < box.MinX() - tol || P.x > box.MaxX() + tol || P.y < box.MinY() - tol ||
         P.y > box.MaxY() + tol || P.z < box.MinZ() - tol || P.z > box.MaxZ() + tol))
        return RC_SUCCESS;
    double t = 0.0;
    if (!FootWithin(onto, P, tol, t))
        return RC_SUCCESS;
    return RecordContact(end, t, fromIsFirst, t1s, t2s);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

CCurvePair::CCurvePair(CCurve* first, CCurve* second, int swapped)
    : m_pFirst(first), m_pSecond(second), m_bSwapped(swapped)
{
}

long CCurvePair::Record(CRealArray& t1s, CRealArray& t2s, double t1, double t2) const
{
    if (m_bSwapped)
        std::swap(t1, t2);
    const CCurve* c1 = m_bSwapped ? m_pSecond : m_pFirst;
    const CCurve* c2 = m_bSwapped ? m_pFirst : m_pSecond;
    // A crossing already recorded: its parameter on either curve within 1e-6, where the points there also
    // lie within 1e-6 of the pair's size. Parameters alone merged distinct crossings of a small curve with
    // a line whose parameter counts lengths (two crossings of a ray and a circle 1e-7 across).
    double size = -1.0;
    auto same = [&](const CCurve* c, double a, double b)
    {
        if (!(std::fabs(a - b) <= 1e-6))
            return false;
        if (size < 0.0)
            size = std::max(CurveSize(m_pFirst), CurveSize(m_pSecond));
        C3Point A, B;
        if (!(size > 0.0) || c->Evaluate(a, A) != RC_SUCCESS || c->Evaluate(b, B) != RC_SUCCESS)
            return true;
        return !(A.DistanceTo(B) > 1e-6 * size);
    };
    for (int k = 0; k < t1s.Size(); ++k)
        if (same(c1, t1s[k], t1))
            return RC_SUCCESS;
    for (int k = 0; k < t2s.Size(); ++k)
        if (same(c2, t2s[k], t2))
            return RC_SUCCESS;
    long rc = t1s.Add(t1);
    if (rc == RC_SUCCESS && (rc = t2s.Add(t2)) != RC_SUCCESS)
        t1s.Pop();
    return rc;
}

long CCurvePair::IntersectSeed(double s1, double s2, double& t1, double& t2, double tol)
{
    return SolveSeed(m_pFirst, m_pSecond, s1, s2, t1, t2, tol);
}

long CCurvePair::SeededIntersect(CCurve* a, CCurve* b, CRealArray& t1s, CRealArray& t2s, double tol) const
{
    t1s.RemoveAll();
    t2s.RemoveAll();
    CRealArray s1, s2;
    long rc = a->Seeds(s1, nullptr, nullptr);
    if (rc == RC_SUCCESS)
        rc = b->Seeds(s2, nullptr, nullptr);
    if (rc != RC_SUCCESS)
        return rc;
    if (static_cast<long long>(s1.Size()) * s2.Size() > 80000)
        return RC_FAILURE;
    const double solveTol = SolveTolerance(a, b, tol);
    for (int i = 0; i < s1.Size(); ++i)
        for (int j = 0; j < s2.Size(); ++j)
        {
            double u = 0.0, v = 0.0;
            if (SolveSeed(a, b, s1[i], s2[j], u, v, solveTol) != RC_SUCCESS)
                continue;
            C3Point P, Q;
            if (a->Evaluate(u, P) != RC_SUCCESS || b->Evaluate(v, Q) != RC_SUCCESS ||
                !(P.DistanceTo(Q) <= solveTol))
                continue;
            if ((rc = Record(t1s, t2s, u, v)) != RC_SUCCESS)
                return rc;
        }
    return RC_SUCCESS;
}

long CCurvePair::Intersect(CRealArray& t1s, CRealArray& t2s, double tol)
{
    const long rc = SeededIntersect(m_pFirst, m_pSecond, t1s, t2s, tol);
    return rc == RC_SUCCESS ? CrossingsAcrossLine(t1s, t2s, tol) : rc;
}

long CCurvePair::CrossingsAcrossLine(CRealArray& t1s, CRealArray& t2s, double tol) const
{
    // The line goes first (the lower type) in a pair made for it.
    const CLine* line = IsLineType(m_pFirst->Type()) ? AsLine(m_pFirst) : nullptr;
    CCurve* curve = m_pSecond;
    if (!line || IsLineType(curve->Type()))
        return RC_SUCCESS;
    const double a = curve->Start(), b = curve->End();
    const C3Point o = line->Origin(), v = line->Velocity();
    const double vv = v.x * v.x + v.y * v.y;
    if (!std::isfinite(a) || !std::isfinite(b) || !(a < b) || v.z != 0.0 || !(vv > 0.0) || !std::isfinite(vv))
        return RC_SUCCESS;
    const double speed = std::sqrt(vv);
    // The crossings already found, as parameters of the curve (the pair's second).
    std::vector<double> found;
    for (int k = 0; k < t1s.Size(); ++k)
        found.push_back(m_bSwapped ? t1s[k] : t2s[k]);
    // The curve's distance from the line, to the left of it; NaN where the curve leaves the line's plane.
    auto side = [&](double t, double& along)
    {
        C3Point P;
        if (curve->Evaluate(t, P) != RC_SUCCESS || !(std::fabs(P.z - o.z) <= tol))
            return std::nan("");
        const double dx = P.x - o.x, dy = P.y - o.y;
        along = (dx * v.x + dy * v.y) / vv;
        return (v.x * dy - v.y * dx) / speed;
    };
    CRealArray seeds;
    long rc = curve->Seeds(seeds, nullptr, nullptr);
    if (rc != RC_SUCCESS)
        return rc;
    std::vector<double> marks = {a};
    for (int k = 0; k < seeds.Size(); ++k)
        if (seeds[k] > a && seeds[k] < b)
            marks.push_back(seeds[k]);
    marks.push_back(b);
    std::sort(marks.begin(), marks.end());
    // Crossings whose seeds led the solver elsewhere (to the other crossing of a chord, or beyond the
    // segment's ends) are found where the distance changes sign between steps of the curve: each such
    // step holds a crossing, and one already found there stands for it. A step whose ends both lie within
    // tol of the line may run along it, and is left to the seeded search.
    constexpr int kSteps = 8;
    auto within = [&](double lo, double hi)
    {
        for (const double t : found)
            if (t >= lo && t <= hi)
                return true;
        return false;
    };
    // Records the root of the distance between lo (where it is f0) and hi, when it lies on the line's domain.
    auto settle = [&](double lo, double f0, double hi) -> long
    {
        double along = 0.0;
        for (int k = 0; k < 100 && lo < hi; ++k)
        {
            const double m = 0.5 * (lo + hi);
            if (!(m > lo && m < hi))
                break;
            const double fm = side(m, along);
            if (std::isnan(fm))
                return RC_SUCCESS;
            if ((fm > 0.0) == (f0 > 0.0))
                lo = m, f0 = fm;
            else
                hi = m;
        }
        const double t = 0.5 * (lo + hi);
        side(t, along);
        const double slack = DomainTol(tol) / speed;
        if (!(along >= line->Start() - slack && along <= line->End() + slack))
            return RC_SUCCESS;
        along = std::max(line->Start(), std::min(line->End(), along));
        found.push_back(t);
        return Record(t1s, t2s, along, t);
    };
    // Scans [lo, hi] in n steps: each sign change with no crossing found in its step is settled; a step
    // with a crossing found but no sign change holds another (a chord's two crossings close together), and
    // is scanned again finer.
    auto scan = [&](double lo, double hi, int n, bool again, auto& self) -> long
    {
        double along = 0.0;
        double t0 = lo, f0 = side(lo, along);
        for (int k = 1; k <= n; ++k)
        {
            const double t1 = k == n ? hi : lo + (hi - lo) * k / n;
            const double f1 = side(t1, along);
            if (std::isnan(f0) || std::isnan(f1))
                return RC_SUCCESS;
            const bool near = std::fabs(f0) <= tol && std::fabs(f1) <= tol;
            const bool change = (f0 > 0.0) != (f1 > 0.0);
            if (!near && change && !within(t0, t1))
            {
                if (const long r = settle(t0, f0, t1); r != RC_SUCCESS)
                    return r;
            }
            else if (!near && !change && again && within(t0, t1))
            {
                if (const long r = self(t0, t1, 32, false, self); r != RC_SUCCESS)
                    return r;
            }
            t0 = t1, f0 = f1;
        }
        return RC_SUCCESS;
    };
    for (size_t k = 0; k + 1 < marks.size(); ++k)
        if (marks[k + 1] > marks[k] && (rc = scan(marks[k], marks[k + 1], kSteps, true, scan)) != RC_SUCCESS)
            return rc;
    return RC_SUCCESS;
}

long CCurvePair::ProjIntersect(const C3Vector& direction, CRealArray& t1s, CRealArray& t2s, double)
{
    t1s.RemoveAll();
    t2s.RemoveAll();
    const CPlane plane(C3Point(0.0, 0.0, 0.0), direction, nullptr);
    const C3Vector alongNormal(0.0, 0.0, 0.0);
    std::unique_ptr<CCurve> p1(m_pFirst->ProjectTo(plane, alongNormal, false));
    std::unique_ptr<CCurve> p2(m_pSecond->ProjectTo(plane, alongNormal, false));
    if (!p1 || !p2)
        return RC_FAILURE;
    CRealArray u, v;
    long rc = ::Intersect(p1.get(), p2.get(), u, v, 1e-6, 0);
    if (rc != RC_SUCCESS)
        return rc;
    // The lists are filled in this pair's order and handed out in the caller's.
    CRealArray& firsts = m_bSwapped ? t2s : t1s;
    CRealArray& seconds = m_bSwapped ? t1s : t2s;
    for (int k = 0; k < u.Size(); ++k)
    {
        C3Point X;
        if ((rc = p1->Evaluate(u[k], X)) != RC_SUCCESS)
            return rc;
        CUnboundedLine sight(X, direction.AsPoint());
        CRealArray a, b;
        if (::Intersect(&sight, m_pFirst, a, b, 1e-6, 0) != RC_SUCCESS)
            return RC_FAILURE;
        for (int i = 0; i < b.Size(); ++i)
            if ((rc = firsts.Add(b[i])) != RC_SUCCESS)
                return rc;
        if (::Intersect(&sight, m_pSecond, a, b, 1e-6, 0) != RC_SUCCESS)
            return RC_FAILURE;
        for (int i = 0; i < b.Size(); ++i)
            if ((rc = seconds.Add(b[i])) != RC_SUCCESS)
                return rc;
    }
    return RC_SUCCESS;
}

long CCurvePair::RoundCorner(double frac1, double frac2, double& radius, double& t1, double& t2)
{
    t1 = t2 = 0.0;
    if (!(frac1 > 1e-6 && frac1 <= 1.0 && frac2 > 1e-6 && frac2 <= 1.0))
        return RC_FAILURE;
    int side = 0;
    long rc = RelativeDirection(*m_pFirst, *m_pSecond, m_pFirst->End(), m_pSecond->Start(), side);
    if (rc != RC_SUCCESS)
        return rc;
    const double s1 = m_pFirst->Start(), e1 = m_pFirst->End();
    const double s2 = m_pSecond->Start(), e2 = m_pSecond->End();
    const double lo1 = e1 - (e1 - s1) * frac1, hi2 = s2 + (e2 - s2) * frac2;
    double D = side * radius;
    for (int attempt = 0; attempt < 3; ++attempt, D /= 2.0)
    {
        COffsetCurve o1(m_pFirst, D, nullptr);
        COffsetCurve o2(m_pSecond, D, nullptr);
        const double seeds[2][2] = {{e1, s2}, {lo1, hi2}};
        for (const auto& seed : seeds)
        {
            double a = 0.0, b = 0.0;
            if (SolveSeed(&o1, &o2, seed[0], seed[1], a, b, 1e-9) != RC_SUCCESS)
                continue;
            if (a >= lo1 && a <= e1 && b >= s2 && b <= hi2)
            {
                t1 = a;
                t2 = b;
                radius = std::fabs(D);
                return RC_SUCCESS;
            }
        }
    }
    return RC_NO_RESULT;
}

// ---------------------------------------------------------------------------------------------------------

long GetCurvePair(CCurve* c1, CCurve* c2, int allowSwap, CCurvePair*& pair)
{
    pair = nullptr;
    int swapped = 0;
    if (c2->Type() < c1->Type())
    {
        if (!allowSwap)
        {
            pair = new (std::nothrow) CCurvePair(c1, c2, 0);
            return pair ? RC_SUCCESS : RC_NO_MEMORY;
        }
        std::swap(c1, c2);
        swapped = 1;
    }
    const CURVETYPE a = c1->Type(), b = c2->Type();
    const bool lines1 = IsLineType(a) && AsLine(c1);
    const bool lines2 = IsLineType(b) && AsLine(c2);
    const bool arc1 = a == TYPE_ELLIPSE && dynamic_cast<CEllipArc*>(c1);
    const bool arc2 = b == TYPE_ELLIPSE && dynamic_cast<CEllipArc*>(c2);
    if (lines1 && lines2)
        pair = new (std::nothrow) CLineLine(c1, c2, swapped);
    else if (lines1 && arc2)
        pair = new (std::nothrow) CLineEllipArc(c1, c2, swapped);
    else if (arc1 && arc2)
        pair = new (std::nothrow) CEllipArcEllipArc(c1, c2, swapped);
    else if ((lines1 || a == TYPE_POLYLINE) && b == TYPE_POLYLINE)
        pair = new (std::nothrow) CPolyLinePolyLine(c1, c2, swapped);
    else if (b == TYPE_COMPOSITE && dynamic_cast<CCompositeCurve*>(c2))
    {
        if (a == TYPE_COMPOSITE && dynamic_cast<CCompositeCurve*>(c1))
            pair = new (std::nothrow) CCurveCompositeCompositeCurve(c1, c2, swapped);
        else if (a != TYPE_COMPOSITE)
            pair = new (std::nothrow) CCurveCompositeCurve(c1, c2, swapped);
        else
            pair = new (std::nothrow) CCurvePair(c1, c2, swapped);
    }
    else
        pair = new (std::nothrow) CCurvePair(c1, c2, swapped);
    return pair ? RC_SUCCESS : RC_NO_MEMORY;
}

void DeleteCurvePair(CCurvePair* pair)
{
    delete pair;
}

long Intersect(CCurve* c1, CCurve* c2, CRealArray& t1s, CRealArray& t2s, double tol, int coincident)
{
    return StatusOf(
        [&]() -> long
        {
            // Emptied with their buffers kept: rays ask this of every curve they pass.
            t1s.Clear();
            t2s.Clear();
            if (!Usable(c1) || !Usable(c2) || std::isnan(tol))
                return RC_BAD_INPUT;
            tol = ResolvedTolerance(c1, c2, tol);
            bool lines = false;
            long rc = CLineLine::OnStack(c1, c2, t1s, t2s, tol, coincident, lines);
            if (!lines)
            {
                CCurvePair* made = nullptr;
                rc = GetCurvePair(c1, c2, 1, made);
                if (rc != RC_SUCCESS)
                    return rc;
                PairHolder pair(made);
                pair->SetCalcCoincidident(coincident);
                rc = pair->Intersect(t1s, t2s, tol);
                if (rc == RC_SUCCESS && t1s.Size() > 0 && FaultCrossing())
                    t1s.SetSize(t1s.Size() - 1), t2s.SetSize(t2s.Size() - 1);
                // A segment or circular arc against a circular arc is checked against the crossings the
                // exact signs demand: too few are looked for again at a coarser foot test, and refused if
                // still too few.
                if (rc == RC_SUCCESS)
                {
                    const int demanded = CrossingsDemanded(c1, c2, tol);
                    if (demanded > t1s.Size())
                    {
                        rc = pair->Intersect(t1s, t2s, 16.0 * tol);
                        if (rc == RC_SUCCESS && t1s.Size() > 0 && FaultCrossing())
                            t1s.SetSize(t1s.Size() - 1), t2s.SetSize(t2s.Size() - 1);
                        if (rc == RC_SUCCESS && demanded > t1s.Size())
                            return RC_UNRESOLVED;
                    }
                }
            }
            if (rc != RC_SUCCESS)
                return rc;
            if (c1->Type() != TYPE_LINE)
                for (double end : {c1->Start(), c1->End()})
                    if ((rc = AddEndContact(c1, c2, end, true, t1s, t2s, tol)) != RC_SUCCESS)
                        return rc;
            if (c2->Type() != TYPE_LINE)
                for (double end : {c2->Start(), c2->End()})
                    if ((rc = AddEndContact(c2, c1, end, false, t1s, t2s, tol)) != RC_SUCCESS)
                        return rc;
            return RC_SUCCESS;
        });
}

namespace
{
// Usable's test for a line of the family: finite origin and direction, a domain that is not NaN.
bool UsableLine(const CLine* L)
{
    return Finite(L->Origin()) && Finite(L->Velocity()) && !std::isnan(L->Start()) && !std::isnan(L->End());
}

// AddEndContact for two lines, with the foot found in full (no kernel thresholds on short lines).
long AddLineEndContact(const CLine* from, const CLine* onto, double end, bool fromIsFirst, CRealArray& t1s,
                       CRealArray& t2s, double tol)
{
    if (!std::isfinite(end))
        return RC_SUCCESS;
    const C3Point P = from->Origin() + from->Velocity() * end;
    const C3Point v = onto->Velocity();
    const double q = v * v;
    if (!(q > 0.0))
        return RC_SUCCESS;
    double t = v * (P - onto->Origin()) / q;
    // The foot must lie in the other line's domain (within 1e-9 of its parameter).
    if (t < onto->Start())
    {
        if (!(t > onto->Start() - 1e-9))
            return RC_SUCCESS;
        t = onto->Start();
    }
    else if (t > onto->End())
    {
        if (!(t < onto->End() + 1e-9))
            return RC_SUCCESS;
        t = onto->End();
    }
    const C3Point d = P - (onto->Origin() + v * t);
    if (!(std::sqrt(d * d) <= tol))
        return RC_SUCCESS;
    return RecordContact(end, t, fromIsFirst, t1s, t2s);
}
} // namespace

long CLineLine::Straight(CLine* c1, CLine* c2, CRealArray& t1s, CRealArray& t2s, double tol, int coincident)
{
    t1s.RemoveAll();
    t2s.RemoveAll();
    if (!UsableLine(c1) || !UsableLine(c2) || std::isnan(tol))
        return RC_BAD_INPUT;
    tol = ResolvedTolerance(c1, c2, tol);
    CLineLine pair(c1, c2, 0);
    pair.m_bCoincident = coincident;
    long rc = pair.Intersect(t1s, t2s, tol);
    if (rc != RC_SUCCESS)
        return rc;
    if (c1->Type() != TYPE_LINE)
        for (double end : {c1->Start(), c1->End()})
            if ((rc = AddLineEndContact(c1, c2, end, true, t1s, t2s, tol)) != RC_SUCCESS)
                return rc;
    if (c2->Type() != TYPE_LINE)
        for (double end : {c2->Start(), c2->End()})
            if ((rc = AddLineEndContact(c2, c1, end, false, t1s, t2s, tol)) != RC_SUCCESS)
                return rc;
    return RC_SUCCESS;
}

long CLineLine::OnStack(CCurve* c1, CCurve* c2, CRealArray& t1s, CRealArray& t2s, double tol, int coincident,
                        bool& lines)
{
    // The pair GetCurvePair would make for two lines of the family, in the same order.
    int swapped = 0;
    if (c2->Type() < c1->Type())
    {
        std::swap(c1, c2);
        swapped = 1;
    }
    lines = IsLineType(c1->Type()) && AsLine(c1) && IsLineType(c2->Type()) && AsLine(c2);
    if (!lines)
        return RC_SUCCESS;
    CLineLine pair(c1, c2, swapped);
    pair.m_bCoincident = coincident;
    return pair.Intersect(t1s, t2s, tol);
}

long IntersectStraight(CLine* c1, CLine* c2, CRealArray& t1s, CRealArray& t2s, double tol, int coincident)
{
    return CLineLine::Straight(c1, c2, t1s, t2s, tol, coincident);
}

long Intersect(CCurve* c1, CCurve* c2, double seed1, double seed2, double& t1, double& t2, double tol)
{
    if (!c1 || !c2)
        return RC_BAD_INPUT;
    // The seeds belong to the caller's order, so the search runs on the curves as given.
    return SolveSeed(c1, c2, seed1, seed2, t1, t2, SolveTolerance(c1, c2, ResolvedTolerance(c1, c2, tol)));
}

long ProjIntersect(CCurve* c1, CCurve* c2, const C3Vector& direction, CRealArray& t1s, CRealArray& t2s,
                   double tol)
{
    return StatusOf(
        [&]() -> long
        {
            t1s.RemoveAll();
            t2s.RemoveAll();
            if (!Usable(c1) || !Usable(c2) || direction.Size() != 3 || !Finite(direction.AsPoint()) ||
                !(direction.Magnitude() > 1e-9))
                return RC_BAD_INPUT;
            CCurvePair* made = nullptr;
            const long rc = GetCurvePair(c1, c2, 1, made);
            if (rc != RC_SUCCESS)
                return rc;
            PairHolder pair(made);
            return pair->ProjIntersect(direction, t1s, t2s, ResolvedTolerance(c1, c2, tol));
        });
}

long NearestPointWithin(const CCurve* c, const C3Point& p, double tol, C3Point& q, double& t, double& dist)
{
    const long rc = c->NearestPoint(p, q, t, dist, 0);
    const double settle = 0.25 * tol;
    if (!(settle < 1e-9) || (rc == RC_SUCCESS && dist <= settle))
        return rc;
    C3Point foot;
    double u = 0.0, d = kInf;
    if (c->PullBack(p, foot, u, d, settle, kInf) == RC_SUCCESS && (rc != RC_SUCCESS || d < dist))
    {
        q = foot;
        t = u;
        dist = d;
        return RC_SUCCESS;
    }
    return rc;
}

long AreDuplicates(CCurve* c1, CCurve* c2, double tol, int& dup)
{
    dup = 0;
    if (!Usable(c1) || !Usable(c2) || std::isnan(tol))
        return RC_BAD_INPUT;
    tol = ResolvedTolerance(c1, c2, tol);
    CCurvePair* made = nullptr;
    long rc = GetCurvePair(c1, c2, 1, made);
    if (rc != RC_SUCCESS)
        return rc;
    PairHolder pair(made);
    for (int i = 0; i < 3; ++i)
    {
        double t = 0.0;
        C3Point P, T;
        if ((rc = pair->Second()->RandomPoint(t, P, T)) != RC_SUCCESS)
            return rc;
        C3Point Q;
        double u = 0.0, dist = kInf;
        if ((rc = NearestPointWithin(pair->First(), P, tol, Q, u, dist)) != RC_SUCCESS)
            return rc;
        if (!(dist <= tol))
            return RC_SUCCESS;
    }
    dup = 1;
    return RC_SUCCESS;
}

long RelativeDirection(CCurve& c1, CCurve& c2, double t1, double t2, int& side)
{
    side = 0;
    C3Point P1, D1, P2, D2;
    long rc = c1.Evaluate(t1, P1, D1);
    if (rc == RC_SUCCESS)
        rc = c2.Evaluate(t2, P2, D2);
    if (rc != RC_SUCCESS)
        return rc;
    const double s = D1.x * D2.y - D1.y * D2.x;
    if (std::fabs(s) > 1e-9)
    {
        side = s > 0.0 ? 1 : -1;
        return RC_SUCCESS;
    }
    // Tangent directions agree: the side follows the bend of the second curve.
    C3Point P, T;
    double k = 0.0;
    if ((rc = c2.Evaluate(t2, P, T, k, nullptr, nullptr)) != RC_SUCCESS)
        return rc;
    side = k > 0.0 ? 1 : -1;
    return RC_SUCCESS;
}

long RoundCorner(CCurve* c1, double frac1, CCurve* c2, double frac2, double radius, CEllipArc*& arc)
{
    return StatusOf(
        [&]() -> long
        {
            arc = nullptr;
            if (!c1 || !c2)
                return RC_BAD_INPUT;
            if (c1->Type() == TYPE_GAP || c2->Type() == TYPE_GAP)
                return RC_NO_RESULT;
            // A negative radius would put the arc on the wrong side of the corner.
            if (!Usable(c1) || !Usable(c2) || !std::isfinite(radius) || !(radius > 0.0) ||
                std::isnan(frac1) || std::isnan(frac2))
                return RC_BAD_INPUT;
            CCurvePair* made = nullptr;
            long rc = GetCurvePair(c1, c2, 0, made);
            if (rc != RC_SUCCESS)
                return rc;
            PairHolder pair(made);
            double t1 = 0.0, t2 = 0.0;
            if ((rc = pair->RoundCorner(frac1, frac2, radius, t1, t2)) != RC_SUCCESS)
                return rc;
            C3Point P1, D1, P2;
            if ((rc = c1->Evaluate(t1, P1, D1)) != RC_SUCCESS || (rc = c2->Evaluate(t2, P2)) != RC_SUCCESS)
                return rc;
            long status = RC_SUCCESS;
            std::unique_ptr<CEllipArc> fillet(new (std::nothrow) CEllipArc(P1, D1, P2, radius, status));
            if (!fillet)
                return RC_NO_MEMORY;
            if (status != RC_SUCCESS)
                return status;
            if ((rc = c1->ResetEnd(t1)) != RC_SUCCESS || (rc = c2->ResetStart(t2)) != RC_SUCCESS)
                return rc;
            arc = fillet.release();
            return RC_SUCCESS;
        });
}

// ---------------------------------------------------------------------------------------------------------

CLine* CLineLine::Line1() const
{
    return static_cast<CLine*>(m_pFirst);
}

CLine* CLineLine::Line2() const
{
    return static_cast<CLine*>(m_pSecond);
}

namespace
{
double Length3(const C3Point& v)
{
    return std::sqrt(v * v);
}

// Distance of p from the supporting line through o along the unit vector u.
double LineDistance(const C3Point& p, const C3Point& o, const C3Point& u)
{
    return Length3((p - o) ^ u);
}

// a + b as the rounded sum and its rounding error, exactly.
void TwoSum(double a, double b, double& s, double& e)
{
    s = a + b;
    const double bv = s - a;
    e = (a - (s - bv)) + (b - bv);
}

// The sign (+1 left, -1 right, 0 on) of c against the line from a to b, exact: the rounded determinant
// where its error bound leaves no doubt, else the sum of its six products carried without rounding.
int Orientation(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double left = (bx - ax) * (cy - ay), right = (by - ay) * (cx - ax);
    const double det = left - right;
    const double bound = 4.0 * DBL_EPSILON * (std::fabs(left) + std::fabs(right));
    if (det > bound)
        return 1;
    if (-det > bound)
        return -1;
    // bx cy - bx ay - ax cy - by cx + by ax + ay cx, each product split into its value and error, summed
    // into an expansion of non-overlapping parts growing in magnitude, whose largest part has the sign.
    const double f[6][2] = {{bx, cy}, {-bx, ay}, {-ax, cy}, {-by, cx}, {by, ax}, {ay, cx}};
    double parts[16];
    int n = 0;
    auto grow = [&](double b)
    {
        double q = b;
        int m = 0;
        for (int i = 0; i < n; ++i)
        {
            double sum = 0.0, err = 0.0;
            TwoSum(q, parts[i], sum, err);
            q = sum;
            if (err != 0.0)
                parts[m++] = err;
        }
        parts[m++] = q;
        n = m;
    };
    for (const auto& pq : f)
    {
        const double p = pq[0] * pq[1];
        grow(std::fma(pq[0], pq[1], -p));
        grow(p);
    }
    for (int i = n; i-- > 0;)
        if (parts[i] != 0.0)
            return parts[i] > 0.0 ? 1 : -1;
    return 0;
}

// Moves t onto the nearer end of [s, e] when it lies beyond it by at most slack; false when it lies further.
bool PullIntoRange(double& t, double s, double e, double slack)
{
    if (t < s)
    {
        if (!(t >= s - slack))
            return false;
        t = s;
    }
    else if (t > e)
    {
        if (!(t <= e + slack))
            return false;
        t = e;
    }
    return true;
}
} // namespace

long CLineLine::Intersect(CRealArray& t1s, CRealArray& t2s, double tol)
{
    t1s.Clear();
    t2s.Clear();
    const CLine* L1 = Line1();
    const CLine* L2 = Line2();
    const C3Point o1 = L1->Origin(), o2 = L2->Origin();
    const C3Point d1 = L1->Velocity(), d2 = L2->Velocity();
    // Lengths are measured in full: the kernel's norm reads lengths below about 3e-8 as 0, which would
    // leave the directions of a small drawing's lines unscaled.
    const double len1 = Length3(d1), len2 = Length3(d2);
    if (!(len1 > 0.0) || !(len2 > 0.0))
        return RC_SUCCESS;
    const C3Point u1 = d1 / len1, u2 = d2 / len2;
    if (m_bCoincident && FlatAndBounded(L1, L2))
        return IntersectWithin(t1s, t2s, std::max(tol, 0.0));
    if (FlatAndBounded(L1, L2))
    {
        // Each stretch's ends strictly on either side of the other's line: they cross inside both, at any
        // angle (the parallel test below reads crossings at angles below about 4e-5 as none).
        double f1 = 0.0, f2 = 0.0;
        if (ProperCrossing(f1, f2))
            return Record(t1s, t2s, L1->Start() + f1 * (L1->End() - L1->Start()),
                          L2->Start() + f2 * (L2->End() - L2->Start()));
    }
    if (std::fabs(std::fabs(u1 * u2) - 1.0) <= 1e-9)
        return m_bCoincident ? OverlapWithin(t1s, t2s, 1e-9) : RC_SUCCESS;
    const C3Point cross = u1 ^ u2;
    const double sine = Length3(cross);
    const C3Point n = cross / sine;
    const C3Point w = o2 - o1;
    const double t1 = Determinant(w, u2, n) / (sine * len1);
    const double t2 = -Determinant(u1, w, n) / (sine * len2);
    if (!std::isfinite(t1) || !std::isfinite(t2))
        return RC_SUCCESS;
    // Skew lines in space do not meet: the point found on line 1 must lie on line 2 (measured across it).
    const C3Point P1 = o1 + d1 * t1;
    if (!(LineDistance(P1, o2, u2) <= 1e-9 * std::max({Length3(P1), len1, len2})))
        return RC_SUCCESS;
    double p1 = t1, p2 = t2;
    const double slack1 = m_bCoincident ? std::max(4 * DBL_EPSILON, tol / len1) : 1e-9;
    const double slack2 = m_bCoincident ? std::max(4 * DBL_EPSILON, tol / len2) : 1e-9;
    if (!PullIntoRange(p1, L1->Start(), L1->End(), slack1) ||
        !PullIntoRange(p2, L2->Start(), L2->End(), slack2))
        return RC_SUCCESS;
    return Record(t1s, t2s, p1, p2);
}

int CLineLine::FlatAndBounded(const CLine* L1, const CLine* L2)
{
    for (const CLine* L : {L1, L2})
        if (!std::isfinite(L->Start()) || !std::isfinite(L->End()) || L->Origin().z != L1->Origin().z ||
            L->Velocity().z != 0.0)
            return 0;
    return 1;
}

bool CLineLine::ProperCrossing(double& f1, double& f2) const
{
    const CLine* L1 = Line1();
    const CLine* L2 = Line2();
    const C3Point a1 = L1->Origin() + L1->Velocity() * L1->Start(),
                  b1 = L1->Origin() + L1->Velocity() * L1->End();
    const C3Point a2 = L2->Origin() + L2->Velocity() * L2->Start(),
                  b2 = L2->Origin() + L2->Velocity() * L2->End();
    const int sa = Orientation(a1.x, a1.y, b1.x, b1.y, a2.x, a2.y);
    const int sb = Orientation(a1.x, a1.y, b1.x, b1.y, b2.x, b2.y);
    const int ra = Orientation(a2.x, a2.y, b2.x, b2.y, a1.x, a1.y);
    const int rb = Orientation(a2.x, a2.y, b2.x, b2.y, b1.x, b1.y);
    if (sa * sb >= 0 || ra * rb >= 0)
        return false;
    // Where each meets the other's line, from its ends' distances to it (both of one sign pair differ in
    // sign, so the fraction lies within the stretch up to rounding).
    auto cross = [](const C3Point& p, const C3Point& a, const C3Point& b)
    { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    const double da = cross(a2, a1, b1), db = cross(b2, a1, b1);
    const double ea = cross(a1, a2, b2), eb = cross(b1, a2, b2);
    f2 = da != db ? da / (da - db) : 0.5;
    f1 = ea != eb ? ea / (ea - eb) : 0.5;
    f1 = std::min(1.0, std::max(0.0, std::isfinite(f1) ? f1 : 0.5));
    f2 = std::min(1.0, std::max(0.0, std::isfinite(f2) ? f2 : 0.5));
    return true;
}

long CLineLine::IntersectWithin(CRealArray& t1s, CRealArray& t2s, double tol)
{
    // Two bounded lines in one plane z = const. Each end's signed distance from the other line decides:
    // both ends of one line within the tolerance of the other make them coincident; otherwise a line
    // crosses the other's supporting line where its ends' distances change sign, found by interpolating
    // them. Unlike the crossing of two directions, this stays exact for nearly parallel lines and means
    // the same at every size.
    const CLine* L1 = Line1();
    const CLine* L2 = Line2();
    const double S1 = L1->Start(), E1 = L1->End(), S2 = L2->Start(), E2 = L2->End();
    const C3Point a1 = L1->Origin() + L1->Velocity() * S1, b1 = L1->Origin() + L1->Velocity() * E1;
    const C3Point a2 = L2->Origin() + L2->Velocity() * S2, b2 = L2->Origin() + L2->Velocity() * E2;
    const C3Point v1 = b1 - a1, v2 = b2 - a2;
    const double n1 = std::hypot(v1.x, v1.y), n2 = std::hypot(v2.x, v2.y);
    if (!(n1 > 0.0) || !(n2 > 0.0))
        return RC_SUCCESS;
    auto side = [](const C3Point& p, const C3Point& a, const C3Point& v, double n)
    { return (v.x * (p.y - a.y) - v.y * (p.x - a.x)) / n; };
    const double sa = side(a2, a1, v1, n1), sb = side(b2, a1, v1, n1);
    const double ra = side(a1, a2, v2, n2), rb = side(b1, a2, v2, n2);
    if ((std::fabs(sa) <= tol && std::fabs(sb) <= tol) || (std::fabs(ra) <= tol && std::fabs(rb) <= tol))
        return OverlapWithin(t1s, t2s, kInf);
    if (sa == sb || ra == rb)
        return RC_SUCCESS;
    // Where each line meets the other's supporting line, as a fraction of its own domain.
    double f2 = sa / (sa - sb), f1 = ra / (ra - rb);
    // The tolerance as a fraction of each line, beyond its ends; a fixed fraction would reach far past
    // the ends of a long line. A few units of rounding at least.
    const double slack1 = std::max(4 * DBL_EPSILON, tol / n1), slack2 = std::max(4 * DBL_EPSILON, tol / n2);
    // Each line's ends on either side of the other's supporting line: the two stretches cross. Where they
    // are nearly parallel the fractions name points far apart along them (the rounding of the coordinates
    // over the sine of their angle), though each lies on both lines.
    const bool crossing = f1 >= 0.0 && f1 <= 1.0 && f2 >= 0.0 && f2 <= 1.0;
    if (!PullIntoRange(f1, 0.0, 1.0, slack1) || !PullIntoRange(f2, 0.0, 1.0, slack2))
        return RC_SUCCESS;
    // Otherwise the two fractions name one point only when the lines are not parallel; the point of line 1
    // must lie within the tolerance of line 2's stretch.
    const C3Point P1 = a1 + v1 * f1, P2 = a2 + v2 * f2;
    const double apart = std::hypot(P1.x - P2.x, P1.y - P2.y);
    // Crossing stretches are cut at one point whenever theirs lie further apart than the tolerance: the
    // pieces' ends are written as shared points only within the tolerance of each other.
    if (!(apart <= (crossing ? tol : std::max(tol, 1e-9 * (n1 + n2)))))
    {
        if (!crossing)
            return RC_SUCCESS;
        // One point for both: the middle of the two, at its foot on each line.
        const C3Point M = (P1 + P2) / 2.0;
        auto foot = [](const C3Point& p, const C3Point& a, const C3Point& v, double n)
        { return std::max(0.0, std::min(1.0, (v.x * (p.x - a.x) + v.y * (p.y - a.y)) / (n * n))); };
        f1 = foot(M, a1, v1, n1);
        f2 = foot(M, a2, v2, n2);
    }
    return Record(t1s, t2s, S1 + f1 * (E1 - S1), S2 + f2 * (E2 - S2));
}

long CLineLine::OverlapWithin(CRealArray& t1s, CRealArray& t2s, double tol)
{
    const CLine* L1 = Line1();
    const CLine* L2 = Line2();
    const C3Point o1 = L1->Origin(), o2 = L2->Origin();
    const C3Point d1 = L1->Velocity(), d2 = L2->Velocity();
    const double q1 = d1 * d1, q2 = d2 * d2;
    if (!(q1 > 0.0) || !(q2 > 0.0))
        return RC_SUCCESS;
    // Parameters are linear along the common line: the origin's and one step's images suffice, and
    // infinite ends (rays, unbounded lines) stay infinite.
    const double at1 = d1 * (o2 - o1) / q1, per1 = (d1 * d2) / q1;
    if (!(Length3(o1 + d1 * at1 - o2) <= tol))
        return RC_SUCCESS;
    const double at2 = d2 * (o1 - o2) / q2, per2 = (d1 * d2) / q2;
    const double S1 = L1->Start(), E1 = L1->End(), S2 = L2->Start(), E2 = L2->End();
    const double s = at1 + S2 * per1, e = at1 + E2 * per1;
    const double a = at2 + S1 * per2, b = at2 + E1 * per2;
    auto where = [S1, E1](double x) { return x < S1 - 1e-9 ? -1 : (x > E1 + 1e-9 ? 1 : 0); };
    const int ws = where(s), we = where(e);
    double f1[2], f2[2];
    if (ws == we && ws != 0)
        return RC_SUCCESS;
    if (ws != 0 && we != 0)
        f1[0] = S1, f1[1] = E1, f2[0] = a, f2[1] = b;
    else if (ws == -1)
        f1[0] = S1, f1[1] = e, f2[0] = a, f2[1] = E2;
    else if (ws == 1)
        f1[0] = e, f1[1] = E1, f2[0] = E2, f2[1] = b;
    else if (we == -1)
        f1[0] = S1, f1[1] = s, f2[0] = a, f2[1] = S2;
    else if (we == 0)
        f1[0] = s, f1[1] = e, f2[0] = S2, f2[1] = E2;
    else
        f1[0] = s, f1[1] = E1, f2[0] = S2, f2[1] = b;
    for (int k = 0; k < 2; ++k)
    {
        // An overlap reaching to infinity has no end point there.
        if (!std::isfinite(f1[k]) || !std::isfinite(f2[k]))
            continue;
        const long rc = Record(t1s, t2s, f1[k], f2[k]);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

long CLineLine::RoundCorner(double frac1, double frac2, double& radius, double& t1, double& t2)
{
    t1 = t2 = 0.0;
    if (!(frac1 > 1e-6 && frac1 <= 1.0 && frac2 > 1e-6 && frac2 <= 1.0))
        return RC_FAILURE;
    const CLine* L1 = Line1();
    const CLine* L2 = Line2();
    double len1 = 0.0, len2 = 0.0;
    long rc = L1->Length(len1);
    if (rc == RC_SUCCESS)
        rc = L2->Length(len2);
    if (rc != RC_SUCCESS)
        return rc;
    if (len1 < 1e-6 || len2 < 1e-6)
        return RC_NO_RESULT;
    const C3Point u1 = L1->Velocity() / len1, u2 = L2->Velocity() / len2;
    const double c = u1 * u2;
    if (c + 1.0 < 1e-9)
        return RC_NO_RESULT;
    const double k = std::sqrt(std::max(0.0, 1.0 - c) / (1.0 + c));
    double d = radius * k;
    const double limit = std::min(len1 * frac1, len2 * frac2);
    if (d > limit)
    {
        d = limit;
        radius = limit / k;
    }
    t1 = L1->End() - d / len1;
    t2 = L2->Start() + d / len2;
    return RC_SUCCESS;
}

// ---------------------------------------------------------------------------------------------------------

CLine* CLineEllipArc::Line() const
{
    return static_cast<CLine*>(m_pFirst);
}

CEllipArc* CLineEllipArc::Arc() const
{
    return static_cast<CEllipArc*>(m_pSecond);
}

long CLineEllipArc::Intersect(CRealArray& t1s, CRealArray& t2s, double tol)
{
    t1s.RemoveAll();
    t2s.RemoveAll();
    const CLine* L = Line();
    const CEllipArc* A = Arc();
    const C3Point n = A->GetNormal().AsPoint();
    const C3Point d = L->Velocity();
    const C3Point u = L->Direction();
    const C3Point origin = L->Origin();
    long rc = RC_SUCCESS;
    if (std::fabs(std::fabs(n * u) - 1.0) <= 5e-6)
    {
        C3Point q = origin;
        if (!(std::fabs(d * (A->Center() - origin)) <= 1e-6 * d.Norm() * A->Radius()))
        {
            const CPlane plane(A->Center(), C3Vector(n), nullptr);
            if ((rc = plane.ProjectPoint(origin, C3Vector(d), q, false)) != RC_SUCCESS)
                return rc;
        }
        C3Point foot;
        double ta = 0.0, distArc = kInf, tl = 0.0;
        if ((rc = A->NearestPoint(q, foot, ta, distArc, 0)) != RC_SUCCESS)
            return rc;
        if (!(distArc <= tol) || !FootWithin(L, q, tol, tl))
            return RC_FAILURE;
        return Record(t1s, t2s, tl, ta);
    }
    C3Point r = d;
    r.TurnLeft(nullptr);
    int count = 0;
    double th[2] = {0.0, 0.0};
    // The equation divided by the sizes of its factors (the line's velocity and the arc's radius), so that
    // the solver's degeneracy test does not depend on the unit of length.
    double unit = r.Norm() * A->Radius();
    if (!(unit > 0.0) || !std::isfinite(unit))
        unit = 1.0;
    const double ca = r * A->MajorAxis() / unit, cb = r * A->MinorAxis() / unit;
    const double cc = -(r * (origin - A->Center())) / unit;
    // The roots of ca cos t + cb sin t = cc: the line's distance from the centre against the arc's reach
    // across the line (hyp times the radius), so that the line counts as a tangent only within the
    // tolerance of touching, whatever the arc's size; away from that, the two crossings come from the
    // half angle's cosine and sine, which keep their digits near tangency.
    const double hyp = std::hypot(ca, cb);
    if (!(hyp > 1e-9) || !std::isfinite(hyp))
        return RC_FAILURE;
    {
        const double phi = std::atan2(cb, ca);
        const double k = -cc / hyp;
        const double reach = hyp * unit / r.Norm();
        const double gap = (1.0 - std::fabs(k)) * reach;
        if (gap < -tol)
            count = 0;
        else if (gap <= tol)
        {
            count = 1;
            th[0] = k > 0.0 ? phi : phi + CEllipArc::kHalf;
        }
        else
        {
            count = 2;
            const double delta = std::atan2(std::sqrt((1.0 - k) * (1.0 + k)), k);
            th[0] = phi - delta;
            th[1] = phi + delta;
        }
    }
    // The floor of the foot test follows the arc's size, not the unit of length.
    const double close = std::max(tol, 1e-9 * A->Radius());
    for (int i = 0; i < count; ++i)
    {
        double t = th[i];
        if (!A->PullIntoDomain(t, DomainTol(tol)))
            continue;
        C3Point P;
        if ((rc = A->Evaluate(t, P)) != RC_SUCCESS)
            return rc;
        double tl = 0.0;
        if (!FootWithin(L, P, close, tl))
            continue;
        if ((rc = Record(t1s, t2s, tl, t)) != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}
