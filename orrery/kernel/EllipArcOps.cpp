/*
 * Answers geometric queries about elliptical arcs and builds new curves from them: nearest points,
 * tangents, ray crossings, extents, projections, offsets, chords and extensions. The work is done
 * in the parameter t. A query finds candidates on the whole ellipse, in closed form or by Newton's
 * method, and PullIntoDomain then decides which of them belong to the arc's range. ExtendTo and
 * GetExtensionCurve reuse PullBack by first opening the range to a full turn. AdmitOffset judges a
 * distance separately, since Offset does not test it against the radius.
 */
#include "orrery/kernel/EllipArc.h"
#include "orrery/kernel/Line.h"
#include "orrery/kernel/Plane.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace
{
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The z part of the cross product: positive when b lies counterclockwise of a in the xy plane. The
// z coordinates play no part, so callers get an answer for the xy view only.
double Det2(const C3Point& a, const C3Point& b)
{
    return a.x * b.y - a.y * b.x;
}

// An empty or very short vector means that no direction was given; ProjectTo then projects along
// the plane's normal.
bool HasDirection(const C3Vector& v)
{
    return v.Size() == 3 && v.Magnitude() > 1e-9;
}
} // namespace

// On entry t is the seed for the first start, on success the parameter of the nearest point.
// Newton's method also settles on the farthest points, where g is zero too; comparing distances in
// consider weeds them out.
long CEllipArc::SeededFoot(const C3Point& p, double& t, C3Point& foot, double& distance) const
{
    // Newton's method on g(t) = (P - p).P', whose zeros are the feet of p on the whole ellipse; the arc's
    // ends compete with the interior foot so that the answer is the nearest point of the arc.
    auto newton = [&](double u)
    {
        for (int i = 0; i < 100; ++i)
        {
            C3Point v[3];
            Evaluate(u, 2, v);
            const C3Point w = v[0] - p;
            const double g = w * v[1];
            // The derivative of (P - p).P' is P'.P' + (P - p).P'', hence the need for two
            // derivatives from Evaluate.
            const double dg = v[1] * v[1] + w * v[2];
            if (std::fabs(dg) <= 1e-300)
                break;
            // Where dg is small the raw step could leap over several turns; the clamp holds each
            // move to half a radian so that the search stays near its start.
            const double step = std::clamp(g / dg, -0.5, 0.5);
            u -= step;
            if (std::fabs(step) <= 1e-15)
                break;
        }
        return u;
    };
    double best = kInfinity;
    auto consider = [&](double param)
    {
        C3Point P;
        if (Evaluate(param, P) != RC_SUCCESS)
            return;
        const double d = (P - p).Norm();
        // The strict comparison lets the earlier candidate win a tie, so the foot reached from the
        // caller's seed is preferred over an equally near one.
        if (d < best)
        {
            best = d;
            t = param;
            foot = P;
        }
    };
    // The seed may lie in the basin of a far foot on an eccentric ellipse: more starts over the range.
    for (int k = -1; k <= 8; ++k)
    {
        // Start -1 is the caller's seed; the other nine are the middles of equal ninths of the
        // range. For [0, 9] they would be 0.5, 1.5 and so on up to 8.5.
        double u = newton(k < 0 ? t : m_dStart + (m_dEnd - m_dStart) * (k + 0.5) / 9);
        if (PullIntoDomain(u, 1e-9))
            consider(u);
    }
    consider(m_dStart);
    consider(m_dEnd);
    if (best == kInfinity)
        return RC_NO_RESULT;
    distance = best;
    return RC_SUCCESS;
}

// A circle is solved directly and answers RC_NO_RESULT when the foot falls outside the range.
// Other ellipses go through SeededFoot, where the arc's ends compete, so a point beyond the range
// still gets an answer there.
long CEllipArc::PullBack(C3Point p, C3Point& foot, double& t, double& distance, double, double except) const
{
    distance = kInfinity;
    t = 0;
    const C3Point v = p - m_ptCenter;
    const double A = m_ptMajorAxis * m_ptMajorAxis;
    const double B = m_ptMinorAxis * m_ptMinorAxis;
    // Both tests are needed: the axes are conjugate and may be skew, and two skew axes of equal
    // length still describe an ellipse.
    const bool circular =
        std::fabs(A - B) <= (A + B) * 1e-9 && std::fabs(m_ptMajorAxis * m_ptMinorAxis) <= (A + B) * 1e-9;
    long status = RC_SUCCESS;
    // An axis of no length against the other (1e-9 of the squared length of a unit ellipse's larger axis):
    // a small ellipse is not its centre.
    const double big = std::max(A, B);
    if (!(A > 1e-9 * big) || !(B > 1e-9 * big))
    {
        t = m_dStart;
        foot = m_ptCenter;
        distance = (p - m_ptCenter).Norm();
    }
    else
    {
        // Coordinates of p in units of the axes; an offset of p along the normal drops out of the
        // dot products. On a circle their angle is the exact foot, on an ellipse only a seed. With
        // axes (4,0) and (0,2) about the origin, p = (8,2) gives x = 2, y = 1 and a seed of about
        // 0.464.
        const double x = (v * m_ptMajorAxis) / A;
        const double y = (v * m_ptMinorAxis) / B;
        t = std::atan2(y, x);
        if (circular)
        {
            // From the centre all points of a circle are equally far and the angle means nothing,
            // so the middle of the range is taken, which is sure to lie on the arc.
            if (std::fabs(x) <= 1e-9 && std::fabs(y) <= 1e-9)
                t = (m_dStart + m_dEnd) / 2;
            else if (!PullIntoDomain(t, 1e-9))
                return RC_NO_RESULT;
            Evaluate(t, foot);
            distance = (p - foot).Norm();
        }
        else
        {
            status = SeededFoot(p, t, foot, distance);
            if (status != RC_SUCCESS)
                return status;
        }
    }
    // The comparison is between parameters, not points. Passing infinity for except switches it
    // off, as the extension methods do.
    if (std::fabs(t - except) <= 1e-9)
        return RC_NO_RESULT;
    return status;
}

// Solves (P - p) x P' = 0 in the xy plane, which reduces to a cos t + b sin t + c = 0. For the
// unit circle and p = (2,0), a = 2, b = 0 and c = -1, so cos t = 1/2 and the tangents touch at
// plus and minus pi/3.
long CEllipArc::TangentThru(const C3Point& p, double seed, double& t)
{
    const C3Point v = p - m_ptCenter;
    // Every term is an area: divided by the ellipse's, the solver's degeneracy test is one of shape.
    double unit = m_ptMajorAxis.Norm() * m_ptMinorAxis.Norm();
    // A collapsed axis or an overflowing product would make the divisions below yield infinities
    // or NaN; the terms are then left unscaled.
    if (!(unit > 0.0) || !std::isfinite(unit))
        unit = 1.0;
    const double a = Det2(v, m_ptMinorAxis) / unit;
    const double b = Det2(m_ptMajorAxis, v) / unit;
    const double c = Det2(m_ptMinorAxis, m_ptMajorAxis) / unit;
    int count = 0;
    double roots[2] = {0, 0};
    const long status = SolveTrigEquation1(a, b, c, count, roots[0], roots[1]);
    if (status != RC_SUCCESS)
        return status;
    if (count == 0)
        return RC_NO_RESULT;
    // Roots are angles known only up to whole turns. Each is moved to the turn nearest the seed,
    // so that the distances compared next are true ones and the nearer root is tried first.
    for (int i = 0; i < count; ++i)
    {
        while (std::fabs(roots[i] + kPeriod - seed) < std::fabs(roots[i] - seed))
            roots[i] += kPeriod;
        while (std::fabs(roots[i] - kPeriod - seed) < std::fabs(roots[i] - seed))
            roots[i] -= kPeriod;
    }
    if (count == 2 && std::fabs(roots[1] - seed) < std::fabs(roots[0] - seed))
        std::swap(roots[0], roots[1]);
    for (int i = 0; i < count; ++i)
    {
        t = roots[i];
        if (PullIntoDomain(t, 1e-9))
            return RC_SUCCESS;
    }
    return RC_NO_RESULT;
}

// Adds this arc's crossings with the ray to crossings, which the caller accumulates. With n
// perpendicular to the ray, n.(P - O) = 0 puts P on the ray's line. The count is usable only with
// RC_SUCCESS, because a first root may already be counted when the second one ends the call.
long CEllipArc::UpdateIntercepts(CRay* ray, int& crossings)
{
    const C3Point O = ray->Origin();
    const C3Point dir = ray->Velocity();
    C3Point n = dir;
    n.TurnLeft(nullptr);
    int count = 0;
    double roots[2] = {0, 0};
    const long status = SolveTrigEquation1(n * m_ptMajorAxis, n * m_ptMinorAxis, n * (m_ptCenter - O), count,
                                           roots[0], roots[1]);
    if (status != RC_SUCCESS)
        return status;
    // A touching line: the caller retries with another ray.
    if (count == 1)
        return RC_NO_RESULT;
    for (int i = 0; i < count; ++i)
    {
        double t = roots[i];
        if (!PullIntoDomain(t, 1e-9))
            continue;
        C3Point P;
        Evaluate(t, P);
        // Behind the ray by more than 1e-6 of the arc's size.
        if ((P - O) * dir < -1e-6 * Radius() * std::sqrt(dir * dir))
            continue;
        // A crossing at an end could be counted twice, or not at all, where another curve joins
        // there; such a ray is given up like a touching one.
        if (std::fabs(t - m_dStart) <= 1e-9 || std::fabs(t - m_dEnd) <= 1e-9)
            return RC_NO_RESULT;
        ++crossings;
    }
    return RC_SUCCESS;
}

long CEllipArc::UpdateExtents(int, int skipStart, CExtents& box, CAffine* transform)
{
    // The transform is applied to a copy, leaving this arc as it was.
    CEllipArc copy(*this);
    if (transform)
        copy.Transform(*transform);
    C3Point P;
    if (!skipStart)
    {
        copy.Evaluate(copy.m_dStart, P);
        box.Update(P);
    }
    copy.Evaluate(copy.m_dEnd, P);
    box.Update(P);
    const C3Point& M = copy.m_ptMajorAxis;
    const C3Point& m = copy.m_ptMinorAxis;
    // An axis direction without a component within 1e-9 of the arc's size.
    const double flat = 1e-9 * std::max(M.Norm(), m.Norm());
    const bool flatX = std::fabs(M.x) <= flat && std::fabs(m.x) <= flat;
    const bool flatY = std::fabs(M.y) <= flat && std::fabs(m.y) <= flat;
    if (flatX || flatY)
    {
        for (double t : {0.0, kQuarter, kHalf, -kQuarter})
        {
            copy.Evaluate(t, P);
            box.Update(P);
        }
        return RC_SUCCESS;
    }
    // The turning points in x, then in y. They are parameters of the copy, whose angles a transform may
    // have shifted, so the copy's range decides which of them lie on the arc.
    for (double theta : {std::atan2(m.x, M.x), std::atan2(m.y, M.y)})
    {
        for (double t : {theta, theta + kHalf})
        {
            if (copy.PullIntoDomain(t, 1e-9))
            {
                copy.Evaluate(t, P);
                box.Update(P);
            }
        }
    }
    return RC_SUCCESS;
}

// Halves [a, b] towards a sign change of w.P'. It answers 0 when neither half shows one between
// its ends, so result is set only when 1 is returned. The first half is preferred when both do.
int CEllipArc::TurningPoint(double a, double b, const C3Point& w, int depth, double& result) const
{
    if (std::fabs(b - a) <= 1e-15)
        return 0;
    const double mid = (a + b) / 2;
    C3Point P;
    C3Point D;
    Evaluate(mid, P, D);
    const double fm = w * D;
    if (std::fabs(fm) <= 3e-4)
    {
        result = mid;
        return 1;
    }
    if (depth >= 50)
        return 0;
    Evaluate(a, P, D);
    const double fa = w * D;
    Evaluate(b, P, D);
    const double fb = w * D;
    if (fm * fa < 0)
        return TurningPoint(a, mid, w, depth + 1, result);
    if (fb * fm < 0)
        return TurningPoint(mid, b, w, depth + 1, result);
    return 0;
}

CCurve* CEllipArc::ProjectTo(const CPlane& plane, const C3Vector& direction, bool planeCoordinates) const
{
    const C3Point N = plane.Normal();
    C3Point b;
    if (HasDirection(direction))
    {
        b = direction.AsPoint();
        // A direction almost parallel to the plane never meets it at a usable distance, so there
        // is no projection.
        if (std::fabs(N * b) <= 3e-4)
            return nullptr;
    }
    else
        b = -N;
    const C3Vector bv(b);
    C3Point K = GetNormal().AsPoint();
    CCurve* result = nullptr;
    if (std::fabs(b * K) <= 1e-6)
    {
        // Edge-on: the arc projects onto a segment between its turning point and its farther end.
        C3Point w = K ^ b;
        w.Unitize();
        double tau = 0;
        if (!TurningPoint(m_dStart, m_dEnd, w, 0, tau))
            return nullptr;
        C3Point P;
        C3Point Q[3];
        const double params[3] = {tau, m_dStart, m_dEnd};
        for (int i = 0; i < 3; ++i)
        {
            Evaluate(params[i], P);
            if (plane.ProjectPoint(P, bv, Q[i], planeCoordinates) != RC_SUCCESS)
                return nullptr;
        }
        const bool startFarther = (Q[1] - Q[0]).Norm() >= (Q[2] - Q[0]).Norm();
        // Whichever end is chosen, from is the smaller parameter, so the segment runs the same way
        // as the arc.
        const double from = startFarther ? m_dStart : tau;
        const double to = startFarther ? tau : m_dEnd;
        C3Point A;
        C3Point B;
        Evaluate(from, P);
        if (plane.ProjectPoint(P, bv, A, planeCoordinates) != RC_SUCCESS)
            return nullptr;
        Evaluate(to, P);
        if (plane.ProjectPoint(P, bv, B, planeCoordinates) != RC_SUCCESS)
            return nullptr;
        result = new (std::nothrow) CLine(A, B);
    }
    else
    {
        C3Point P0;
        C3Point P1;
        C3Point P2;
        if (plane.ProjectPoint(m_ptCenter, bv, P0, planeCoordinates) != RC_SUCCESS ||
            plane.ProjectPoint(m_ptCenter + m_ptMajorAxis, bv, P1, planeCoordinates) != RC_SUCCESS ||
            plane.ProjectPoint(m_ptCenter + m_ptMinorAxis, bv, P2, planeCoordinates) != RC_SUCCESS)
            return nullptr;
        // Parallel projection is affine: the images of the axes are again conjugate semi-diameters
        // of the image, and the same parameters name the projected points. The range can therefore
        // be carried over unchanged.
        auto* arc = new (std::nothrow) CEllipArc(P0, P1 - P0, P2 - P0, m_dStart, m_dEnd);
        if (arc && std::fabs(std::fabs(K * b) - 1) > 1e-6)
        {
            double theta = 0;
            // New axes start the angle elsewhere, so both ends shift by theta to keep naming the
            // same points. A closed curve covers the full turn from any start and keeps its range.
            if (arc->RecalcAxes(theta) == 1 && !Closed())
            {
                arc->m_dStart -= theta;
                arc->m_dEnd -= theta;
            }
        }
        result = arc;
    }
    if (result)
        result->SetAs2DCurve(planeCoordinates);
    return result;
}

long CEllipArc::Offset(double distance, CCurve*& out, C3Point* normal) const
{
    out = nullptr;
    const double a = m_ptMajorAxis.Norm();
    double r = 0.0;
    if (!IsCircular(r))
        return CCurve::Offset(distance, out, nullptr);
    const CNormal n(normal);
    // For a circle counterclockwise about n, a positive distance goes towards the centre. Radius 5
    // and distance 2 give d = -2, a scale of 0.6 and radius 3. The angles stay as they are.
    const double d = Determinant(m_ptMajorAxis, m_ptMinorAxis, n) > 0 ? -distance : distance;
    if (a <= 1e-6)
        return RC_ZERO_DERIVATIVE;
    auto* copy = new (std::nothrow) CEllipArc(*this);
    if (!copy)
        return RC_NO_MEMORY;
    const double scale = d / a + 1;
    copy->m_ptMajorAxis *= scale;
    copy->m_ptMinorAxis *= scale;
    out = copy;
    return RC_SUCCESS;
}

long CEllipArc::AdmitOffset(double distance, double, C3Point* normal)
{
    const CNormal n(normal);
    const double k = Determinant(m_ptMajorAxis, m_ptMinorAxis, n);
    // An offset away from the centre only flattens the curve, so no distance is too large on that
    // side.
    if (std::fabs(distance) < 1e-9 || k * distance < 0)
        return RC_SUCCESS;
    const double a = m_ptMajorAxis.Norm();
    const double b = m_ptMinorAxis.Norm();
    const double R = std::max(a, b);
    const double r = std::min(a, b);
    // Curvature peaks at the tips of the longer axis, at phi and half a turn on, with the value R
    // / r^2. Semi-axes 4 and 2 give 1, so an inward distance of 1.5 is refused because 1 > 1 /
    // 1.5.
    const double phi = a >= b ? 0.0 : kQuarter;
    double t0 = phi;
    double t1 = phi + kHalf;
    double kappa = 0;
    if (PullIntoDomain(t0, 1e-9) || PullIntoDomain(t1, 1e-9))
        kappa = r * r < 1e-9 ? kInfinity : R / (r * r);
    else
    {
        // With neither sharp tip on the arc, curvature has no peak inside the range, and the
        // larger of the two end values is the maximum.
        double ks = 0;
        double ke = 0;
        long status = GetCurvature(m_dStart, ks, nullptr);
        if (status != RC_SUCCESS)
            return status;
        status = GetCurvature(m_dEnd, ke, nullptr);
        if (status != RC_SUCCESS)
            return status;
        kappa = std::max(std::fabs(ks), std::fabs(ke));
    }
    return kappa > std::fabs(1 / distance) ? RC_OFFSET_TOO_LARGE : RC_SUCCESS;
}

long CEllipArc::LinearizePart(double t0, double t1, double tolerance, CAffine* transform, CCache& cache) const
{
    const double R = Radius();
    double step = t1 - t0;
    int count = 1;
    if (tolerance <= R && R >= 1e-9)
    {
        // A chord spanning 2 phi departs from a circle of radius R by R(1 - cos phi), here half
        // the tolerance. For R = 1, tolerance 0.02 and a quarter turn, 2 phi is about 0.283 and
        // six chords result.
        const double phi = std::acos(1 - tolerance / (2 * R));
        count = 100;
        if (2 * phi >= 1e-9)
            count = static_cast<int>(std::min(1000.0, std::floor(step / (2 * phi)) + 1));
        step = (t1 - t0) / count;
    }
    C3Point c = m_ptCenter;
    C3Point M = m_ptMajorAxis;
    C3Point m = m_ptMinorAxis;
    if (transform)
    {
        transform->ApplyToPoint(m_ptCenter, c);
        transform->ApplyToVector(m_ptMajorAxis, M);
        transform->ApplyToVector(m_ptMinorAxis, m);
    }
    double t = t0;
    // A started cache already holds the point at t0 from the preceding part, so only the chord
    // ends are added; otherwise t0 itself makes one point more.
    if (cache.Started())
        t += step;
    else
        ++count;
    // One cos and sin for the step; each point turns the last one on.
    const double cs = std::cos(step);
    const double ss = std::sin(step);
    double cosT = std::cos(t);
    double sinT = std::sin(t);
    long status = RC_SUCCESS;
    for (int i = 1; i <= count; ++i)
    {
        // The last point is computed from t1 directly, so rounding gathered by the repeated
        // rotation cannot open a gap to the next part.
        if (i == count)
        {
            cosT = std::cos(t1);
            sinT = std::sin(t1);
        }
        status = cache.Accept(c + M * cosT + m * sinT, t);
        if (status != RC_SUCCESS)
            return status;
        const double nc = cosT * cs - sinT * ss;
        sinT = ss * cosT + cs * sinT;
        cosT = nc;
        t += step;
    }
    return status;
}

// Writes the start point and bulge of each edge, not the arc's end point. Both arrays need room
// for two entries. The first entries are written even when the arc is not circular or is too
// short, and count is then 0.
long CEllipArc::GetPolylineEdges(C3Point* points, double* bulges, int& count)
{
    count = 0;
    Evaluate(m_dStart, points[0]);
    bulges[0] = 0;
    double R = 0;
    if (!IsCircular(R))
        return RC_FAILURE;
    double sweep = m_dEnd - m_dStart;
    if (std::fabs(sweep * R) <= 1e-6)
        return RC_SUCCESS;
    count = 1;
    // A bulge is the tangent of a quarter of the sweep, which grows without bound towards a full
    // turn. Such a circle is split into two halves, each with a bulge of about 1.
    if (sweep > 6.2821853071796)
    {
        count = 2;
        sweep /= 2;
    }
    bulges[0] = std::tan(sweep / 4);
    if (Det2(m_ptMajorAxis, m_ptMinorAxis) < 0)
        bulges[0] = -bulges[0];
    if (count == 2)
    {
        bulges[1] = bulges[0];
        Evaluate(m_dStart + sweep, points[1]);
    }
    return RC_SUCCESS;
}

// For a range [1, 2], a foot at 0.5 moves the start there and one at 3 moves the end. On a 0
// answer both the range and side are left as they were.
int CEllipArc::ExtendTo(const C3Point& p, int& side)
{
    if (Closed())
        return 0;
    const double s = m_dStart;
    const double e = m_dEnd;
    m_dStart = 0;
    m_dEnd = kPeriod;
    double t = 0;
    C3Point foot;
    double distance = 0;
    const long status = PullBack(p, foot, t, distance, 1e-9, kInfinity);
    // The range must be restored before the tests below, since PullIntoDomain works on the current
    // members. For the range [5, 7] a foot at 0.5 is the point at about 6.78, already on the arc.
    m_dStart = s;
    m_dEnd = e;
    // The foot may lie on the arc one turn away from the search's range: no extension then either.
    double onArc = t;
    if (status != RC_SUCCESS || (t >= s - 1e-9 && t <= e + 1e-9) || PullIntoDomain(onArc, 1e-9))
        return 0;
    if (t < s)
    {
        side = 1;
        m_dStart = t;
        m_dEnd = e;
    }
    else
    {
        side = 0;
        m_dStart = s;
        m_dEnd = t;
    }
    return 1;
}

CCurve* CEllipArc::GetExtensionCurve(const C3Point& p, CTransform* transform) const
{
    if (Closed())
        return nullptr;
    auto* clone = new (std::nothrow) CEllipArc(*this);
    if (!clone)
        return nullptr;
    clone->m_dStart = 0;
    clone->m_dEnd = kPeriod;
    double t = 0;
    C3Point foot;
    double distance = 0;
    double onArc = 0;
    if (clone->PullBack(p, foot, t, distance, 1e-9, kInfinity) != RC_SUCCESS ||
        (onArc = t, PullIntoDomain(onArc, 1e-9)))
    {
        delete clone;
        return nullptr;
    }
    // s is the start as first reached going forward from t, e is t as first reached going forward
    // from the end; the shorter gap wins. For [1, 2] and t = 6, s is about 7.28, so the gaps are
    // 1.28 and 4, and the piece runs from 6 to 7.28.
    const double s = m_dStart + (t > m_dStart ? kPeriod : 0.0);
    const double e = (m_dEnd > kPeriod || t < m_dEnd) ? t + kPeriod : t;
    if (s - t < e - m_dEnd)
    {
        clone->m_dStart = t;
        clone->m_dEnd = s;
    }
    else
    {
        clone->m_dStart = m_dEnd;
        clone->m_dEnd = e;
    }
    // The transform comes last because it may shift the angles, and the range above is expressed
    // in those of the untransformed ellipse.
    if (transform)
        clone->Transform(*transform);
    return clone;
}
