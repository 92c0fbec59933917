/*
 * Answers picking and perpendicular-foot queries on elliptical arcs, and prepares their conversion
 * to cubics and to arc-length parameters. Both point queries leave world space first. Hit testing
 * works on a clone seen along +Z and runs the xy foot-point solver from each seed, while the
 * perpendicular search maps the point into the arc's frame and finds the feet on an axis-aligned
 * ellipse in closed form, mapping only the chosen foot back. Knot vectors and curves handed out
 * through a pointer reference start as null there, so a failing call leaves no stale pointer.
 */
#include "orrery/algorithms/CurveSolvers.h"
#include "orrery/algorithms/Knots.h"
#include "orrery/algorithms/Polynomial.h"
#include "orrery/kernel/DerivedCurves.h"
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Plane.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace
{
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Parameter of the minor-axis end (0, -R2), as kQuarter is that of (0, R2).
constexpr double kThreeQuarters = 4.7123889803847;

bool Finite(const C3Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
} // namespace

int CEllipArc::HitTest(const C3Point& p, const C3Vector& view, double tolerance, double& t)
{
    const CAffine A(view);
    // The clone takes the transform in place of this arc, which stays as it was, and the
    // unique_ptr frees it on each early return.
    std::unique_ptr<CCurve> clone(Clone());
    if (!clone)
        return 0;
    auto* work = static_cast<CEllipArc*>(clone.get());
    C3Point q = p;
    C3Vector v(view);
    v.Normalized();
    const C3Point dir = v.AsPoint();
    if (std::fabs(dir.x) > 1e-9 || std::fabs(dir.y) > 1e-9 || std::fabs(dir.z - 1.0) > 1e-9)
    {
        // Seen along +Z afterwards.
        CAffine inverse;
        if (inverse.SetInverse(A) != RC_SUCCESS || inverse.ApplyToPoint(p, q) != RC_SUCCESS ||
            work->Transform(inverse) != RC_SUCCESS)
            return 0;
    }
    CRealArray seeds;
    if (work->Seeds(seeds, nullptr, nullptr) != RC_SUCCESS)
        return 0;
    // The solver measures in xy only, so the target is first moved along z onto the ellipse's
    // plane, which leaves its xy distance to the curve unchanged. A projection that fails or is
    // not finite counts as no hit.
    const CPlane plane(work->Center(), work->GetNormal(), C3Vector(work->MajorAxis()));
    C3Point onPlane;
    if (plane.ProjectPoint(q, C3Vector(0.0, 0.0, 1.0), onPlane, false) != RC_SUCCESS || !Finite(onPlane))
        return 0;
    const double tol2 = tolerance * tolerance;
    CXYPullBack solver(work, onPlane, tol2);
    double best = 1.7976931348623157e308;
    for (int i = 0; i < seeds.Size(); ++i)
    {
        if (solver.Solve(seeds[i]) != RC_SUCCESS)
            continue;
        if (solver.SqDistance() < best)
        {
            best = solver.SqDistance();
            t = solver.Parameter();
        }
    }
    // The distance decides, since Solve also succeeds when it merely stopped. The test is strict,
    // so a zero tolerance never hits, and t carries a hit only when 1 is returned: it is also
    // written for a nearest foot that proves too far away.
    return best < tol2 ? 1 : 0;
}

// On success the caller owns the knot vector. The negated comparison below also turns away a NaN
// tolerance.
long CEllipArc::CubicKnots(double tolerance, CKnots*& out)
{
    out = nullptr;
    if (!(tolerance > 1e-9))
        return RC_ZERO_VECTOR;
    const double sweep = End() - Start();
    const double R = Radius();
    // First a count proportional to the arc's size over the tolerance. With R 100, sweep 1 and
    // tolerance 1e-6 it asks for 1562500 spans, where the fourth-root formula below needs 28.
    double spans = R * sweep / (64 * tolerance);
    // A cubic through an ellipse's points departs from it by about 0.005 R h^4 on a span of angle h: as
    // many spans as keep that below the tolerance are enough, so a count above what a knot vector holds
    // falls back to them.
    if (spans + 3 > CKnots::kMaxKnots)
        spans = std::ceil(sweep / std::pow(tolerance / (0.006 * R), 0.25));
    // More spans than a knot vector can hold is the vector's own refusal, answered before any cast.
    if (!std::isfinite(spans) || spans + 3 > CKnots::kMaxKnots)
        return RC_BAD_KNOTS;
    int n = static_cast<int>(spans);
    if (sweep > kQuarter && n < 2)
        n = 2;
    else if (n < 1)
        n = 1;
    const double step = sweep / n;
    const bool periodic = std::fabs(step - kPeriod) <= 1e-9;
    // A clamped cubic stores four copies of the start and n - 1 inner knots, hence n + 3. The end
    // is not stored as a knot.
    const int h = periodic ? n : n + 3;
    long status = RC_SUCCESS;
    auto* knots = new (std::nothrow) CKnots(3, h, status);
    if (!knots)
        return RC_NO_MEMORY;
    if (status != RC_SUCCESS)
    {
        delete knots;
        return status;
    }
    if (periodic)
    {
        for (int k = 0; k < n; ++k)
            knots->Set(k, Start() + k * step);
    }
    else
    {
        for (int k = 0; k <= 3; ++k)
            knots->Set(k, Start());
        for (int k = 1; k < n; ++k)
            knots->Set(3 + k, Start() + k * step);
    }
    // An index equal to the size makes Set store the interval, End() less the first knot, so this
    // must follow the writing of knot 0. For n = 2 the knots fill 0 to 4 and this call uses index
    // 5.
    knots->Set(h, End());
    out = knots;
    return RC_SUCCESS;
}

long CEllipArc::ArcLengthCopy(double from, double to, CCurve*& out)
{
    out = nullptr;
    double R = 0.0;
    if (!IsCircular(R))
        return CCurve::ArcLengthCopy(from, to, out);
    // On a circle the length is the angle times R, so a linear change of parameter is enough: R 2
    // and angles 0 to 1.5 give length 3. Other ellipses need the general method of the base class.
    return CMappedCurve::Make(this, new (std::nothrow) CLinearFunction(0.0, (to - from) * R, from, to), out);
}

long CEllipArc::PerpendicularThru(const C3Point& p, const C3Point& near, C3Point& foot, double& t) const
{
    return PerpendicularThru(p, &near, foot, t);
}

// Finds the foot of p on the arc: with near, the foot closest in parameter to the foot of near,
// otherwise the one closest to p. Only the local x and y of p are used, so a point off the plane
// is treated as its projection. foot and t are written only on success.
long CEllipArc::PerpendicularThru(const C3Point& p, const C3Point* near, C3Point& foot, double& t) const
{
    const CAffine F = Frame();
    const double R1 = m_ptMajorAxis.Norm();
    const double R2 = m_ptMinorAxis.Norm();
    long status = RC_SUCCESS;
    // Starts as the full ellipse and is trimmed below for an open arc. If an end point or its
    // parameter cannot be found it stays full.
    CEllipArc E(C3Point(0, 0, 0), R1, R2, kPeriod, status);
    if (!Closed())
    {
        // The canonical ellipse's parameter of a frame point is that of the arc itself, since the frame
        // carries (R1 cos u, R2 sin u) to centre + major cos u + minor sin u.
        auto parameter = [&](const C3Point& world, double& u)
        {
            C3Point local;
            if (F.ApplyInverseToPoint(world, local) != RC_SUCCESS || !(R1 > 0.0) || !(R2 > 0.0))
                return false;
            u = std::atan2(local.y / R2, local.x / R1);
            return true;
        };
        C3Point a, b;
        double s0 = 0.0, s1 = 0.0;
        if (GetStartPoint(a) == RC_SUCCESS && GetEndPoint(b) == RC_SUCCESS && parameter(a, s0) &&
            parameter(b, s1))
        {
            // atan2 answers between minus and plus half a turn, so an end at angle 0 must be read
            // as 0 for the start but as a full turn for the end. An arc from 1 to 4 comes back as
            // 1 and -2.28, and the added turn restores 4.
            if (std::fabs(s0) <= 5e-6)
                s0 = 0.0;
            if (std::fabs(s1) <= 5e-6)
                s1 = kPeriod;
            // An arc across the angle 0 ends a turn later than it starts.
            if (s1 < s0)
                s1 += kPeriod;
            E.ResetStart(s0);
            E.ResetEnd(s1);
        }
    }
    double best = kInfinity;
    bool found = false;
    double tn = 0.0;
    if (near)
    {
        C3Point local, nearFoot;
        double nearDistance = 0.0;
        if (F.ApplyInverseToPoint(*near, local) == RC_SUCCESS)
            E.PullBack(local, nearFoot, tn, nearDistance, 1e-9, kInfinity);
    }
    C3Point local;
    if (F.ApplyInverseToPoint(p, local) != RC_SUCCESS || !Finite(local))
        return RC_NO_RESULT;
    const double x = local.x, y = local.y;
    // On an axis line within 1e-6 of the ellipse's size, not of the unit of length.
    const double onAxis = 1e-6 * std::max(R1, R2);
    C3Point chosen;
    double angle = 0.0;
    bool axisCase = false;
    // On the minor axis the candidates are its two ends. best holds an angle gap or a plain
    // distance here but a squared distance in the general case; they never meet, because the
    // quartic runs only when no axis case applied.
    if (std::fabs(x) <= onAxis)
    {
        axisCase = true;
        double d1 = 0.0, d2 = 0.0;
        // With a neighbour the ends compete by parameter gap from tn, measured across 0 where that
        // is shorter: tn = 0.5 gives d1 = 1.07 and d2 = 2.07, so the end (0, R2) is tried.
        if (near)
        {
            if (tn >= kQuarter && tn <= kThreeQuarters)
            {
                d1 = tn - kQuarter;
                d2 = kThreeQuarters - tn;
            }
            else if (tn < kQuarter)
            {
                d1 = kQuarter - tn;
                d2 = tn + kQuarter;
            }
            else
            {
                d1 = kPeriod - tn + kQuarter;
                d2 = tn - kThreeQuarters;
            }
        }
        else
        {
            d1 = std::fabs(y - R2);
            d2 = std::fabs(y + R2);
        }
        double u = kQuarter;
        double w = kThreeQuarters;
        if (d2 > d1)
        {
            if (E.PullIntoDomain(u, 1e-9))
            {
                chosen = C3Point(0, R2, 0);
                angle = u;
                best = d1;
                found = true;
            }
        }
        else if (E.PullIntoDomain(w, 1e-9) && d2 < kInfinity)
        {
            chosen = C3Point(0, -R2, 0);
            angle = w;
            best = d2;
            found = true;
        }
    }
    // At the centre both blocks run, and this one replaces the earlier foot only if strictly
    // nearer. With R1 = 2, R2 = 1 and no neighbour, (0, -1) at distance 1 stays ahead of the
    // major-axis ends at distance 2.
    if (std::fabs(y) <= onAxis)
    {
        axisCase = true;
        double d0 = 0.0, dPi = 0.0;
        if (near)
        {
            if (tn <= kHalf)
            {
                d0 = tn;
                dPi = kHalf - tn;
            }
            else
            {
                d0 = kPeriod - tn;
                dPi = tn - kHalf;
            }
        }
        else
        {
            d0 = std::fabs(x - R1);
            dPi = std::fabs(x + R1);
        }
        double u = 0.0;
        double w = kHalf;
        if (d0 < dPi)
        {
            if (E.PullIntoDomain(u, 1e-9) && best > d0)
            {
                chosen = C3Point(R1, 0, 0);
                angle = u;
                best = d0;
                found = true;
            }
        }
        else if (E.PullIntoDomain(w, 1e-9) && best > dPi)
        {
            chosen = C3Point(-R1, 0, 0);
            angle = w;
            best = dPi;
            found = true;
        }
    }
    if (!axisCase)
    {
        // Eliminating Y from the ellipse equation and the normal condition gives a quartic in the
        // foot's X, coefficients in ascending powers. On a circle of radius 5 with p = (6, 8),
        // delta is 0 and the roots are X = 3 and X = -3.
        const double a2 = R1 * R1, b2 = R2 * R2, delta = a2 - b2;
        CPolynomial quartic(-a2 * a2 * a2 * x * x, 2 * a2 * a2 * delta * x,
                            a2 * (a2 * x * x + b2 * y * y - delta * delta), -2 * a2 * delta * x,
                            delta * delta);
        std::vector<double> roots;
        quartic.FindRoots(roots);
        for (double X : roots)
        {
            if (!(X >= -R1 && X <= R1) || 1 - X * X / a2 < 0)
                continue;
            double Y = R2 * std::sqrt(1 - X * X / a2);
            // The normal condition holds within 1e-6 of the size of its own terms.
            const double scale =
                (std::fabs(y) + Y) * std::fabs(X) * b2 + (std::fabs(x) + std::fabs(X)) * Y * a2;
            auto H = [&](double yy) { return (y - yy) * X * b2 - (x - X) * yy * a2; };
            // Squaring lost the sign of Y, so each root is tried with both. In the example X = 3
            // passes with Y = 4, while X = -3 fails with 4 and passes with -4; the squared
            // distances 25 and 225 then choose (3, 4).
            if (std::fabs(H(Y)) > 1e-6 * scale)
            {
                Y = -Y;
                if (std::fabs(H(Y)) > 1e-6 * scale)
                    continue;
            }
            // The parameter of the foot (X, Y); its polar angle differs on an ellipse.
            double theta = std::atan2(Y / R2, X / R1);
            if (!E.PullIntoDomain(theta, 1e-9))
                continue;
            double measure = 0.0;
            if (near)
            {
                // Parameters wrap, so the shorter way round counts: 0.1 and 6.2 are 0.18 apart,
                // not 6.1.
                const double gap = std::fabs(theta - tn);
                measure = std::min(gap, kPeriod - gap);
            }
            else
            {
                measure = (x - X) * (x - X) + (y - Y) * (y - Y);
            }
            if (measure < best)
            {
                best = measure;
                chosen = C3Point(X, Y, 0);
                angle = theta;
                found = true;
            }
        }
    }
    // An axis case whose nearer axis end lies off the arc has no foot to offer.
    if (!found)
        return RC_NO_RESULT;
    F.ApplyToPoint(chosen, foot);
    // The angle may differ by whole turns from the range this arc uses, because E was trimmed to
    // atan2 values; it is brought into the arc's own domain before being returned.
    PullIntoDomain(angle, 1e-9);
    t = angle;
    return RC_SUCCESS;
}
