// The generic curve operations that rest on the solvers, knot vectors and NURBS curves of this folder.
#include "orrery/algorithms/CurvePair.h"
#include "orrery/algorithms/CurveSolvers.h"
#include "orrery/algorithms/NURBS.h"
#include "orrery/kernel/DerivedCurves.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/Plane.h"
#include "orrery/kernel/User.h"

#include <cmath>
#include <limits>
#include <new>

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
// Stands for "nothing found yet" in the nearest-point search. Being finite, it keeps the square
// root taken at the end finite too, about 1.3e154.
constexpr double kLargest = 1.7976931348623157e308;
} // namespace

// Refines one foot from one seed. The solver takes the tolerance squared and the result is a
// squared distance, so callers must not read dist2 as a length. The three outputs are written only
// on success.
long CCurve::PullBack(const C3Point& p, double seed, C3Point& foot, double& t, double& dist2,
                      double tol) const
{
    CPullBack solver(this, p, tol * tol);
    const long rc = solver.Solve(seed);
    if (rc == RC_SUCCESS)
    {
        foot = solver.Point();
        t = solver.Parameter();
        dist2 = solver.SqDistance();
    }
    return rc;
}

// Looks for the nearest point in two passes: the breakpoints themselves, then feet solved from
// seeds. Either pass stops at the first point closer than tol, which is then near enough but not
// necessarily the nearest. Parameters within 1e-6 of except are passed over; an infinite except
// excludes nothing. If no candidate is accepted, foot and t keep the caller's values and dist is
// huge, even where the return is RC_SUCCESS, so callers have to test dist.
long CCurve::PullBack(C3Point p, C3Point& foot, double& t, double& dist, double tol, double except) const
{
    const double tol2 = tol * tol;
    CPullBack solver(this, p, tol2);
    double best = kLargest;
    auto finish = [&](long rc)
    {
        dist = std::sqrt(best);
        return rc == RC_NO_RESULT ? RC_SUCCESS : rc;
    };
    CRealArray* breaks = nullptr;
    long rc = Breaks(0, breaks);
    if (rc != RC_SUCCESS)
        return finish(rc);
    // The nearest point may be a corner or an end, where no perpendicular foot need exist, so
    // these points are measured directly.
    for (int i = 0; i < breaks->Size() && !(tol2 > best); ++i)
    {
        const double b = (*breaks)[i];
        C3Point P;
        rc = Evaluate(b, P);
        if (rc != RC_SUCCESS)
        {
            delete breaks;
            return finish(rc);
        }
        const double d2 = (P - p) * (P - p);
        if (d2 < best && std::fabs(b - except) > 1e-6)
        {
            foot = P;
            t = b;
            best = d2;
        }
    }
    breaks->RemoveAll();
    // The same array now receives the seeds, unless a breakpoint was already close enough.
    rc = tol2 > best ? RC_SUCCESS : Seeds(*breaks, nullptr, nullptr);
    for (int i = 0; rc == RC_SUCCESS && i < breaks->Size() && !(tol2 > best); ++i)
    {
        // A seed that does not converge is skipped and leaves rc alone, so the other seeds still
        // count.
        if (solver.Solve((*breaks)[i]) != RC_SUCCESS)
            continue;
        if (solver.SqDistance() < best && std::fabs(solver.Parameter() - except) > 1e-6)
        {
            foot = solver.Point();
            t = solver.Parameter();
            best = solver.SqDistance();
        }
    }
    delete breaks;
    return finish(rc);
}

// Moves the curve and p into a frame whose z axis is the view direction, then finds where the
// curve passes closest in xy to the vertical line through p. Returns 1 for a hit within tol and 0
// otherwise, failures included; t changes only on a hit.
int CCurve::HitTest(const C3Point& p, const C3Vector& view, double tol, double& t)
{
    C3Vector v(view);
    v.Normalized();
    const C3Point dir = v.AsPoint();
    CCurve* work = nullptr;
    C3Point q = p;
    if (std::fabs(dir.x) <= 1e-9 && std::fabs(dir.y) <= 1e-9 && std::fabs(dir.z - 1.0) <= 1e-9)
        work = Clone();
    else
    {
        const CAffine frame(v);
        CAffine inverse;
        // Point and curve must go through the same inverse, or their distance in the view plane
        // would mean nothing.
        if (inverse.SetInverse(frame) != RC_SUCCESS || inverse.ApplyToPoint(p, q) != RC_SUCCESS ||
            TransformCopy(inverse, work) != RC_SUCCESS)
        {
            delete work;
            return 0;
        }
    }
    if (!work)
        return 0;
    CUnboundedLine line(q, C3Point(0.0, 0.0, 1.0));
    line.SetDomain(-kInf, kInf);
    CRealArray seeds;
    int hit = 0;
    if (work->Seeds(seeds, nullptr, nullptr) == RC_SUCCESS)
    {
        CCurvesXYDistance solver(work, &line, tol);
        double best = kInf;
        for (int i = 0; i < seeds.Size(); ++i)
        {
            if (solver.Solve(seeds[i], 0.0) != RC_SUCCESS || solver.Singular())
                continue;
            // Written as negated comparisons so that a NaN distance is rejected as well.
            if (!(solver.SqDist() <= tol * tol) || !(solver.SqDist() <= best))
                continue;
            double u = solver.Parameter(0);
            if (!work->PullIntoDomain(u, 1e-9))
                continue;
            // Updated only after the parameter has passed the domain test; otherwise a solution
            // beyond the curve's ends could shut out a valid one slightly farther away.
            best = solver.SqDist();
            t = u;
            hit = 1;
        }
    }
    delete work;
    return hit;
}

// Curves that keep their form under an affine map are cloned and transformed; any other
// combination is wrapped in a CTransformedCurve built on this curve and T. The caller owns out,
// which is null after any failure.
long CCurve::TransformCopy(CTransform& T, CCurve*& out) const
{
    out = nullptr;
    if (!AffineInvariant() || !T.Affine())
    {
        long status = RC_SUCCESS;
        CTransformedCurve* seen = new (std::nothrow) CTransformedCurve(this, &T, status);
        if (!seen)
            return RC_NO_MEMORY;
        if (status != RC_SUCCESS)
        {
            delete seen;
            return status;
        }
        out = seen;
        return RC_SUCCESS;
    }
    out = Clone();
    if (!out)
        return RC_NO_MEMORY;
    const long rc = out->Transform(T);
    if (rc != RC_SUCCESS)
    {
        delete out;
        out = nullptr;
    }
    return rc;
}

// Solves the curve against itself from every ordered pair of seeds, so 20 seeds mean 400 solves.
// Values already in params are kept and the new ones merged in.
long CCurve::SelfIntersect(CRealArray& params, double tol)
{
    CRealArray seeds;
    long rc = Seeds(seeds, nullptr, nullptr);
    if (rc != RC_SUCCESS)
        return rc;
    // Found crossings reach the caller's list only when the whole search succeeds.
    CRealArray found(params);
    for (int i = 0; i < seeds.Size(); ++i)
    {
        if (GetUser()->Canceled())
            return RC_CANCELLED;
        for (int j = 0; j < seeds.Size(); ++j)
        {
            double t1 = 0.0, t2 = 0.0;
            rc = Intersect(this, this, seeds[i], seeds[j], t1, t2, tol);
            if (rc == RC_NO_RESULT)
                continue;
            if (rc != RC_SUCCESS)
                return rc;
            // A curve meets itself trivially wherever both parameters agree; only distinct
            // parameters mark a real crossing, and both are recorded.
            if (std::fabs(t1 - t2) > 1e-9)
            {
                int at = 0;
                if ((rc = found.AddSort(t1, 1e-6, at)) != RC_SUCCESS ||
                    (rc = found.AddSort(t2, 1e-6, at)) != RC_SUCCESS)
                    return rc;
            }
        }
    }
    params = found;
    return RC_SUCCESS;
}

// Unlike SelfIntersect, this empties params first, so earlier values are lost even when the
// projection fails.
long CCurve::ProjSelfIntersect(CRealArray& params, double tol, const C3Vector& dir, const C3Point* origin)
{
    params.RemoveAll();
    C3Vector normal(dir);
    normal = normal.Negate();
    const CPlane plane(origin ? *origin : C3Point(0.0, 0.0, 0.0), normal, nullptr);
    CCurve* projection = ProjectTo(plane, C3Vector(), true);
    if (!projection)
        return RC_FAILURE;
    const long rc = projection->SelfIntersect(params, tol);
    delete projection;
    return rc;
}

long CCurve::GetApproximation(double tol, CCurve*& out)
{
    long status = RC_SUCCESS;
    CNURBS* nurbs = new (std::nothrow) CNURBS(*this, tol, status);
    out = nurbs;
    if (!nurbs)
        return RC_NO_MEMORY;
    if (status != RC_SUCCESS)
    {
        delete nurbs;
        out = nullptr;
    }
    return status;
}

// Narrows or widens the caller's bounds with the line's crossing parameters. Starting from minPos
// = inf, maxPos = 0, maxNeg = -inf, minNeg = 0 and keepZero 0, crossings at -3, 2 and 5 give 2, 5,
// -3 and -3. Null bounds are skipped, and a crossing at exactly 0 is offered to both sides.
long CCurve::UpdateIntercepts(CUnboundedLine* line, int keepZero, double* minPos, double* maxPos,
                              double* maxNeg, double* minNeg)
{
    CRealArray lineParams, curveParams;
    const long rc = Intersect(line, this, lineParams, curveParams, 1e-9, 0);
    for (int i = 0; i < lineParams.Size(); ++i)
    {
        const double b = lineParams[i];
        // With keepZero set, a bound already within 1e-9 of zero is frozen, so a maxPos that
        // starts at 0 would never grow.
        auto replaceable = [keepZero](const double* bound)
        { return bound && !(keepZero && std::fabs(*bound) <= 1e-9); };
        if (b >= 0.0)
        {
            if (replaceable(minPos) && b < *minPos)
                *minPos = b;
            if (replaceable(maxPos) && b > *maxPos)
                *maxPos = b;
        }
        if (b <= 0.0)
        {
            if (replaceable(maxNeg) && b > *maxNeg)
                *maxNeg = b;
            if (replaceable(minNeg) && b < *minNeg)
                *minNeg = b;
        }
    }
    return rc;
}

// Builds cubic knots by stepping along the curve, starting over with a tolerance four times larger
// when an attempt fails, for ten attempts at most. The caller owns knots, which is null on
// failure.
long CCurve::CubicKnots(double tol, CKnots*& knots)
{
    knots = nullptr;
    const double span = End() - Start();
    const double minStep = span / 10000.0;
    tol *= 0.03;
    // The test follows the scaling by 0.03, so a tolerance passed in below about 3.3e-8 is
    // refused.
    if (std::fabs(tol) <= 1e-9 || span < 1e-9)
        return RC_ZERO_VECTOR;
    long status = RC_SUCCESS;
    knots = new (std::nothrow) CKnots(3, 0, status);
    if (!knots)
        return RC_NO_MEMORY;
    if (status != RC_SUCCESS)
    {
        delete knots;
        knots = nullptr;
        return status;
    }
    int multiplicity = 4;
    C3Point a[3], b[3];
    // Ends that meet smoothly get double knots; equal derivatives alone (a straight line) do not.
    if (Evaluate(Start(), 2, a) == RC_SUCCESS && Evaluate(End(), 2, b) == RC_SUCCESS)
        multiplicity = (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) ? 2 : 4;
    else
    {
        // Missing derivatives are tolerated and leave the multiplicity at 4; an end whose point
        // cannot be evaluated is an error.
        C3Point P;
        long rc = Evaluate(Start(), P);
        if (rc == RC_SUCCESS)
            rc = Evaluate(End(), P);
        if (rc != RC_SUCCESS)
        {
            delete knots;
            knots = nullptr;
            return rc;
        }
    }
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        C3Point pts[9];
        long rc = Evaluate(Start(), pts[0]);
        if (rc != RC_SUCCESS)
            break;
        knots->RemoveAll();
        for (int i = 0; i < multiplicity && rc == RC_SUCCESS; ++i)
            rc = knots->Add(Start());
        double t = Start();
        double h = span;
        int atEnd = 0;
        while (rc == RC_SUCCESS && !atEnd)
        {
            rc = CubicNextKnot(tol, minStep, t, pts, h, atEnd);
            if (rc != RC_SUCCESS)
                break;
            if (knots->Size() >= CKnots::kMaxKnots)
            {
                // Ends only this attempt; a coarser tolerance may need fewer knots.
                rc = RC_TOO_MANY;
                break;
            }
            rc = knots->Add(t);
        }
        if (rc == RC_SUCCESS && atEnd)
        {
            // The last knot added is the end itself: pulled inside, or dropped when there are too few.
            if (knots->Size() > 4)
            {
                double& last = knots->Last();
                const double before = (*knots)[knots->Size() - 2];
                // With the previous knot at 0.9, the end at 1 and h = 0.3 the knot moves to 0.95;
                // with h = 0.02 it moves to 0.98.
                last = std::max((before + End()) / 2.0, End() - h);
            }
            else
                knots->Pop();
            knots->Set(knots->Size(), End());
            return RC_SUCCESS;
        }
        tol *= 4.0;
    }
    delete knots;
    knots = nullptr;
    return RC_FAILURE;
}

long CCurve::Offset(double dist, CCurve*& out, C3Point* normal) const
{
    out = new (std::nothrow) COffsetCurve(this, dist, normal);
    return out ? RC_SUCCESS : RC_NO_MEMORY;
}

// Tabulates parameter, length so far and inverse speed at 33 evenly spaced parameters, from which
// CMappedCurve is made. For a constant speed of 2 from 0 to 8, each step is 0.25 and each piece
// 0.5 long, the last length is 16 and every inverse is 0.5.
long CCurve::ArcLengthCopy(double from, double to, CCurve*& out)
{
    out = nullptr;
    const double step = (to - from) / 32.0;
    CRealArray t, s, w;
    CSpeed speed(this);
    double inverse = 0.0;
    if (speed.EvaluateInverse(from, inverse) != RC_SUCCESS)
        return RC_FAILURE;
    long rc = t.Add(from);
    if (rc == RC_SUCCESS)
        rc = s.Add(0.0);
    if (rc == RC_SUCCESS)
        rc = w.Add(inverse);
    for (int i = 1; i <= 32 && rc == RC_SUCCESS; ++i)
    {
        // Both ends are computed from the start rather than accumulated, so one piece begins
        // exactly where the last ended.
        const double a = from + (i - 1) * step, b = from + i * step;
        double piece = 0.0;
        if ((rc = Integrate(speed, a, b, piece)) != RC_SUCCESS)
            return rc;
        if (speed.EvaluateInverse(b, inverse) != RC_SUCCESS)
            return RC_FAILURE;
        if ((rc = t.Add(b)) == RC_SUCCESS && (rc = s.Add(s.Last() + piece)) == RC_SUCCESS)
            rc = w.Add(inverse);
    }
    if (rc != RC_SUCCESS)
        return rc;
    return CMappedCurve::Make(this, s, t, w, out);
}
