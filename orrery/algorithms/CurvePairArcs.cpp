#include "orrery/algorithms/CurvePair.h"
#include "orrery/algorithms/Polynomial.h"
#include "orrery/kernel/EllipArc.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
struct Conic
{
    double A, B, C, D, F;
};

// A x^2 + B x + C y^2 + D y + F = 0 for the ellipse about (xc, yc) with semi-axes a along x and b along y.
Conic AxisAligned(double xc, double yc, double a, double b)
{
    const double a2 = a * a, b2 = b * b;
    return {b2, -2 * b2 * xc, a2, -2 * a2 * yc, b2 * xc * xc + a2 * yc * yc - a2 * b2};
}

double Value(const Conic& q, double x, double y)
{
    return q.A * x * x + q.B * x + q.C * y * y + q.D * y + q.F;
}

// Real roots of the polynomial with the given coefficients (constant first), scaled first so that the
// size of the figures does not decide which coefficients count as negligible.
std::vector<double> RealRoots(std::vector<double> c)
{
    double big = 0.0;
    for (double v : c)
        big = std::max(big, std::fabs(v));
    std::vector<double> roots;
    if (!(big > 0.0) || !std::isfinite(big))
        return roots;
    CPolynomial poly(static_cast<int>(c.size()) - 1);
    for (size_t i = 0; i < c.size(); ++i)
        poly.SetCoefficient(static_cast<int>(i), c[i] / big);
    poly.FindRoots(roots);
    return roots;
}

// Newton steps on the two conics from a point near a common root: the roots of the eliminated polynomial
// lose digits where crossings come close together.
void Polish(const Conic& p, const Conic& q, double& x, double& y)
{
    for (int it = 0; it < 4; ++it)
    {
        const double f = Value(p, x, y), g = Value(q, x, y);
        const double fx = 2 * p.A * x + p.B, fy = 2 * p.C * y + p.D;
        const double gx = 2 * q.A * x + q.B, gy = 2 * q.C * y + q.D;
        const double det = fx * gy - fy * gx;
        if (!(std::fabs(det) > 1e-300))
            return;
        const double nx = x - (f * gy - fy * g) / det, ny = y - (fx * g - f * gx) / det;
        if (!std::isfinite(nx) || !std::isfinite(ny))
            return;
        if (!(std::fabs(Value(p, nx, ny)) + std::fabs(Value(q, nx, ny)) < std::fabs(f) + std::fabs(g)))
            return;
        x = nx;
        y = ny;
    }
}

C3Point Unit(C3Point v)
{
    v.Unitize();
    return v;
}

// The parameter of a point of the arc's ellipse, from the axes themselves (they need not be perpendicular),
// moved into the arc's domain within dist along the arc; false when it lies off the arc or the axes are
// degenerate.
bool ParameterOnArc(const CEllipArc& arc, const C3Point& p, double dist, double& t)
{
    const C3Point& M = arc.MajorAxis();
    const C3Point& m = arc.MinorAxis();
    const C3Point v = p - arc.Center();
    const double a = M * M, b = M * m, d = m * m;
    const double det = a * d - b * b;
    if (!(std::fabs(det) > 1e-18 * (a * d)))
        return false;
    const double x = M * v, y = m * v;
    const double c = (d * x - b * y) / det, s = (a * y - b * x) / det;
    double u = std::atan2(s, c);
    C3Point on;
    if (!arc.PullIntoDomain(u, dist) || arc.Evaluate(u, on) != RC_SUCCESS || !(on.DistanceTo(p) <= dist))
        return false;
    t = u;
    return true;
}
} // namespace

void AxisAlignedEllipsesIntersect(double x1, double y1, double a1, double b1, double x2, double y2, double a2,
                                  double b2, std::vector<C3Point>& points)
{
    points.clear();
    const Conic p = AxisAligned(x1, y1, a1, b1), q = AxisAligned(x2, y2, a2, b2);
    const double G = q.B * p.A - q.A * p.B, K = q.D * p.A - q.A * p.D, H = q.F * p.A - q.A * p.F;
    const double E = q.F * p.B - q.B * p.F, e = q.D * p.B - q.B * p.D, g = q.C * p.B - q.B * p.C;
    const double M = q.C * p.A - q.A * p.C;
    std::vector<double> ys;
    // With G = 0 the quartic is the negated square of M y^2 + K y + H, whose double roots a closed form
    // misses as often as it finds them; that quadratic gives them directly.
    if (std::fabs(G) <= 1e-12 * (std::fabs(q.B * p.A) + std::fabs(q.A * p.B)))
        ys = RealRoots({H, K, M});
    else
        ys = RealRoots({E * G - H * H, e * G - 2 * K * H, g * G - K * K - 2 * M * H, -2 * M * K, -M * M});
    const double tolP = 0.001 * (p.A * p.A + p.C * p.C), tolQ = 0.001 * (q.A * q.A + q.C * q.C);
    for (double y : ys)
    {
        const double c = p.C * y * y + p.D * y + p.F;
        double disc = p.B * p.B - 4 * p.A * c;
        // A crossing at the ellipse's widest point gives a double root that rounding can push below zero.
        if (disc < 0.0 && disc > -1e-9 * (p.B * p.B + std::fabs(4 * p.A * c)))
            disc = 0.0;
        if (!(disc >= 0.0) || p.A == 0.0)
            continue;
        const double root = std::sqrt(disc);
        for (double x : {(-p.B - root) / (2 * p.A), (-p.B + root) / (2 * p.A)})
        {
            double px = x, py = y;
            Polish(p, q, px, py);
            if (!(std::fabs(Value(p, px, py)) < tolP) || !(std::fabs(Value(q, px, py)) < tolQ))
                continue;
            const C3Point P(px, py, 0.0);
            if (std::find_if(points.begin(), points.end(),
                             [&P](const C3Point& o) { return o.x == P.x && o.y == P.y; }) == points.end())
                points.push_back(P);
            if (root == 0.0)
                break;
        }
    }
}

CEllipArc* CEllipArcEllipArc::First() const
{
    return static_cast<CEllipArc*>(m_pFirst);
}

CEllipArc* CEllipArcEllipArc::Second() const
{
    return static_cast<CEllipArc*>(m_pSecond);
}

long CEllipArcEllipArc::Intersect(CRealArray& t1s, CRealArray& t2s, double tol)
{
    t1s.RemoveAll();
    t2s.RemoveAll();
    CEllipArc A(*First()), B(*Second());
    double rA = 0.0, rB = 0.0;
    const int circleA = A.IsCircular(rA), circleB = B.IsCircular(rB);
    const C3Point nA = A.GetNormal().AsPoint(), nB = B.GetNormal().AsPoint();
    if (std::fabs(std::fabs(nA * nB) - 1.0) > 5e-6)
        return SeededIntersect(m_pFirst, m_pSecond, t1s, t2s, tol);
    if (!A.IsCoplanarWith(B))
        return RC_FAILURE;
    // back maps the working copies' coordinates to the curves' own.
    CAffine back;
    if (std::fabs(nA.z - 1.0) > 5e-6)
    {
        back = CAffine(C3Vector(nA));
        CAffine inverse;
        long rc = inverse.SetInverse(back);
        if (rc == RC_SUCCESS && (rc = A.Transform(inverse)) == RC_SUCCESS)
            rc = B.Transform(inverse);
        if (rc != RC_SUCCESS)
            return rc;
    }
    if (circleA && circleB)
        return Circles(A, rA, B, rB, t1s, t2s, tol);
    if (circleA || circleB)
        return CircleEllipse(A, B, circleA, back, t1s, t2s, tol);

    if (m_pFirst->Is2DCurve())
        return SeededIntersect(m_pFirst, m_pSecond, t1s, t2s, tol);
    // Affine copies keep the parameters of the curves they copy, so the search may run on them. The axes
    // are not exchanged here: that would shift the copies' parameters by a quarter turn.
    C3Point o = A.Center(), x = Unit(A.MajorAxis()), y = Unit(A.MinorAxis());
    C3Point z = Unit(x ^ y);
    CAffine inverse;
    long rc = inverse.SetInverse(CAffine(&o, &x, &y, &z));
    CEllipArc A2(A), B2(B);
    if (rc == RC_SUCCESS && (rc = A2.Transform(inverse)) == RC_SUCCESS)
        rc = B2.Transform(inverse);
    if (rc == RC_SUCCESS && B2.IsOnXYPlane())
        return SeededIntersect(&A2, &B2, t1s, t2s, tol);
    return SeededIntersect(m_pFirst, m_pSecond, t1s, t2s, tol);
}

long CEllipArcEllipArc::Circles(CEllipArc& A, double rA, CEllipArc& B, double rB, CRealArray& t1s,
                                CRealArray& t2s, double tol)
{
    const double d = A.Center().DistanceTo(B.Center());
    if (d <= 1e-6)
    {
        if (m_bCoincident && std::fabs(rA - rB) <= 1e-6)
            return CoincidentCircles(A, B, t1s, t2s);
        return RC_SUCCESS;
    }
    // The smaller circle S is worked on; L is the larger.
    CEllipArc* S = &A;
    CEllipArc* L = &B;
    double rS = rA, rL = rB;
    const bool exchanged = rA > rB;
    if (exchanged)
    {
        std::swap(S, L);
        std::swap(rS, rL);
    }
    if (!(d - rS - rL <= 1e-6 && rL - d - rS <= 1e-6))
        return RC_SUCCESS;
    const double cosAlpha = (d * d + rS * rS - rL * rL) / (2 * rS * d);
    double alpha = 0.0;
    int count = 2;
    if (cosAlpha > 0.999999999)
        count = 1;
    else if (cosAlpha < -0.999999999)
    {
        alpha = CEllipArc::kHalf;
        count = 1;
    }
    else
        alpha = std::acos(cosAlpha);
    double phi = 0.0;
    long rc = S->AngleToPoint(L->Center(), phi);
    if (rc != RC_SUCCESS)
        return rc;
    const double thetas[2] = {phi - alpha, phi + alpha};
    for (int i = 0; i < count; ++i)
    {
        double theta = thetas[i];
        if (!S->PullIntoDomain(theta, DomainTol(tol)))
            continue;
        C3Point P;
        double psi = 0.0;
        if ((rc = S->Evaluate(theta, P)) != RC_SUCCESS || (rc = L->AngleToPoint(P, psi)) != RC_SUCCESS)
            return rc;
        if (!L->PullIntoDomain(psi, 1e-9))
            continue;
        rc = exchanged ? Record(t1s, t2s, psi, theta) : Record(t1s, t2s, theta, psi);
        if (rc != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

long CEllipArcEllipArc::CoincidentCircles(CEllipArc& A, CEllipArc& B, CRealArray& t1s, CRealArray& t2s)
{
    const int closedA = A.Closed(), closedB = B.Closed();
    if (closedA && closedB)
        return RC_SUCCESS;
    // Each end of an open arc that lies on the other arc, with its angle there.
    auto ends = [this, &t1s, &t2s](CEllipArc& from, CEllipArc& onto, bool fromIsA) -> long
    {
        for (double t : {from.Start(), from.End()})
        {
            C3Point P;
            double psi = 0.0;
            long rc = from.Evaluate(t, P);
            if (rc == RC_SUCCESS)
                rc = onto.AngleToPoint(P, psi);
            if (rc != RC_SUCCESS)
                return rc;
            if (!onto.PullIntoDomain(psi, 1e-9))
                continue;
            rc = fromIsA ? Record(t1s, t2s, t, psi) : Record(t1s, t2s, psi, t);
            if (rc != RC_SUCCESS)
                return rc;
        }
        return RC_SUCCESS;
    };
    long rc = RC_SUCCESS;
    if (!closedA)
        rc = ends(A, B, true);
    if (rc == RC_SUCCESS && !closedB)
        rc = ends(B, A, false);
    return rc;
}

long CEllipArcEllipArc::CircleEllipse(CEllipArc& A, CEllipArc& B, int circleFirst, const CAffine& planeFrame,
                                      CRealArray& t1s, CRealArray& t2s, double tol)
{
    CEllipArc& circle = circleFirst ? A : B;
    CEllipArc& ellipse = circleFirst ? B : A;
    // Semi-axes are read off the axis vectors, which must be perpendicular for that.
    double turn = 0.0;
    ellipse.RecalcAxes(turn);
    if (ellipse.MajorAxis().Norm() < ellipse.MinorAxis().Norm())
        ellipse.SwapAxes();
    CAffine back(planeFrame);
    const C3Point major = Unit(ellipse.MajorAxis());
    if (std::fabs(major.x - 1.0) > 1e-6)
    {
        C3Point o = ellipse.Center(), x = major, y = Unit(ellipse.MinorAxis());
        C3Point z = Unit(x ^ y);
        const CAffine frame(&o, &x, &y, &z);
        CAffine inverse;
        long rc = inverse.SetInverse(frame);
        if (rc == RC_SUCCESS && (rc = ellipse.Transform(inverse)) == RC_SUCCESS)
            rc = circle.Transform(inverse);
        if (rc != RC_SUCCESS)
            return rc;
        back = CAffine(planeFrame, frame);
    }
    double r = 0.0;
    circle.IsCircular(r);
    std::vector<C3Point> points;
    AxisAlignedEllipsesIntersect(ellipse.Center().x, ellipse.Center().y, std::fabs(ellipse.MajorAxis().x),
                                 std::fabs(ellipse.MinorAxis().y), circle.Center().x, circle.Center().y, r, r,
                                 points);
    const double close = std::max(tol, 1e-6);
    std::vector<std::pair<double, double>> found;
    for (C3Point p : points)
    {
        // The working plane may sit at any height after the move into its frame.
        p.z = ellipse.Center().z;
        C3Point world;
        back.ApplyToPoint(p, world);
        double u = 0.0, v = 0.0;
        if (!ParameterOnArc(*First(), world, close, u) || !ParameterOnArc(*Second(), world, close, v))
            continue;
        const long rc = Record(t1s, t2s, u, v);
        if (rc != RC_SUCCESS)
            return rc;
    }
    // Sorted by the first list; the second follows so that entries stay paired.
    for (int k = 0; k < t1s.Size(); ++k)
        found.emplace_back(t1s[k], t2s[k]);
    std::sort(found.begin(), found.end());
    for (int k = 0; k < t1s.Size(); ++k)
    {
        t1s[k] = found[k].first;
        t2s[k] = found[k].second;
    }
    return RC_SUCCESS;
}
