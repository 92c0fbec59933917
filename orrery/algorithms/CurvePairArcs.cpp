#include "orrery/algorithms/CurvePair.h"
#include "orrery/algorithms/Polynomial.h"
#include "orrery/kernel/EllipArc.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr double kHuge = 1.7976931348623157e308;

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

// An ellipse of the plane as c + M cos t + m sin t, with the inverse of the axis matrix [M m], so that a
// point's parameter and the implicit form |[M m]^-1 (p - c)|^2 = 1 come from one product.
struct PlaneEllipse
{
    double cx, cy, Mx, My, mx, my;
    double i11, i12, i21, i22; // [M m]^-1
    bool valid;

    PlaneEllipse(const C3Point& c, const C3Point& M, const C3Point& m)
        : cx(c.x), cy(c.y), Mx(M.x), My(M.y), mx(m.x), my(m.y)
    {
        const double det = Mx * my - mx * My;
        valid = std::isfinite(det) && std::fabs(det) > 1e-12 * (Mx * Mx + My * My + mx * mx + my * my);
        i11 = my / det;
        i12 = -mx / det;
        i21 = -My / det;
        i22 = Mx / det;
    }
    void Point(double t, double& x, double& y) const
    {
        const double c = std::cos(t), s = std::sin(t);
        x = cx + Mx * c + mx * s;
        y = cy + My * c + my * s;
    }
    void Tangent(double t, double& x, double& y) const
    {
        const double c = std::cos(t), s = std::sin(t);
        x = -Mx * s + mx * c;
        y = -My * s + my * c;
    }
    // (cos, sin) of the point's parameter, unnormalised: on the ellipse its length is 1.
    void Local(double x, double y, double& u, double& v) const
    {
        u = i11 * (x - cx) + i12 * (y - cy);
        v = i21 * (x - cx) + i22 * (y - cy);
    }
    double Parameter(double x, double y) const
    {
        double u = 0.0, v = 0.0;
        Local(x, y, u, v);
        return std::atan2(v, u);
    }
    // The implicit value |local|^2 - 1, zero on the ellipse, and its gradient.
    double Value(double x, double y, double* gx = nullptr, double* gy = nullptr) const
    {
        double u = 0.0, v = 0.0;
        Local(x, y, u, v);
        if (gx && gy)
        {
            *gx = 2 * (u * i11 + v * i21);
            *gy = 2 * (u * i12 + v * i22);
        }
        return u * u + v * v - 1.0;
    }
    double Size() const { return std::sqrt(std::max(Mx * Mx + My * My, mx * mx + my * my)); }
};

// The crossings of two ellipses of one plane, as parameter pairs (t on a, u on b). The points of a put into
// b's implicit form give a trigonometric polynomial of degree 2 in a's parameter, a quartic in tan of half
// of it; its real roots are refined by Newton's method on both curves at once. Where the quartic only
// comes close to zero (a touch, or a near miss within tol) the point of a is kept when its distance to b is
// within tol. coincident is set when the two ellipses are one.
void ConicCrossings(const PlaneEllipse& a, const PlaneEllipse& b, double tol,
                    std::vector<std::pair<double, double>>& out, bool& coincident)
{
    out.clear();
    coincident = false;
    if (!a.valid || !b.valid)
        return;
    // g(t) = a0 + a1 cos t + b1 sin t + a2 cos 2t + b2 sin 2t in b's local coordinates of a's points.
    double Du = 0.0, Dv = 0.0, Mu = 0.0, Mv = 0.0, mu = 0.0, mv = 0.0;
    b.Local(a.cx, a.cy, Du, Dv);
    Mu = b.i11 * a.Mx + b.i12 * a.My;
    Mv = b.i21 * a.Mx + b.i22 * a.My;
    mu = b.i11 * a.mx + b.i12 * a.my;
    mv = b.i21 * a.mx + b.i22 * a.my;
    const double DD = Du * Du + Dv * Dv, MM = Mu * Mu + Mv * Mv, mm = mu * mu + mv * mv,
                 Mm = Mu * mu + Mv * mv;
    const double DM = Du * Mu + Dv * Mv, Dm = Du * mu + Dv * mv;
    const double c0 = DD - 1.0 + 0.5 * (MM + mm), c1 = 2 * DM, s1 = 2 * Dm, c2 = 0.5 * (MM - mm), s2 = Mm;
    const double terms = 1.0 + DD + MM + mm;
    if (std::fabs(c0) + std::fabs(c1) + std::fabs(s1) + std::fabs(c2) + std::fabs(s2) <= 1e-12 * terms)
    {
        coincident = true;
        return;
    }
    auto g = [&](double t)
    { return c0 + c1 * std::cos(t) + s1 * std::sin(t) + c2 * std::cos(2 * t) + s2 * std::sin(2 * t); };
    // tan(tau / 2) runs to infinity at tau = pi: the parameter is turned so that the point there lies as
    // far from b as any of eight samples, which keeps a root away from it.
    double t0 = 0.0, far = -1.0;
    for (int k = 0; k < 8; ++k)
    {
        const double t = k * CEllipArc::kPeriod / 8;
        if (std::fabs(g(t)) > far)
        {
            far = std::fabs(g(t));
            t0 = t - CEllipArc::kHalf;
        }
    }
    // The same polynomial in tau = t - t0: its coefficients turned by t0.
    const double ct = std::cos(t0), st = std::sin(t0), c2t = std::cos(2 * t0), s2t = std::sin(2 * t0);
    const double A1 = c1 * ct + s1 * st, B1 = s1 * ct - c1 * st;
    const double A2 = c2 * c2t + s2 * s2t, B2 = s2 * c2t - c2 * s2t;
    const double q[5] = {c0 + A1 + A2, 2 * B1 + 4 * B2, 2 * c0 - 6 * A2, 2 * B1 - 4 * B2, c0 - A1 + A2};
    CPolynomial quartic(q[0], q[1], q[2], q[3], q[4]);
    std::vector<double> roots;
    quartic.FindRoots(roots);
    // Critical points of the quartic: where a comes closest to b's curve without (numerically) reaching it.
    CPolynomial slope(q[1], 2 * q[2], 3 * q[3], 4 * q[4], 0.0);
    std::vector<double> critical;
    slope.FindRoots(critical);
    const double size = std::max(a.Size(), b.Size());
    const double accept = std::max(tol, 1e-9 * size);
    auto add = [&out](double t, double u)
    {
        for (const auto& [t1, u1] : out)
            if (std::fabs(std::remainder(t1 - t, CEllipArc::kPeriod)) <= 1e-9 &&
                std::fabs(std::remainder(u1 - u, CEllipArc::kPeriod)) <= 1e-9)
                return;
        out.emplace_back(t, u);
    };
    for (const double r : roots)
    {
        double t = t0 + 2 * std::atan(r);
        double x = 0.0, y = 0.0;
        a.Point(t, x, y);
        double u = b.Parameter(x, y);
        // Newton on a(t) - b(u) = 0: the quartic's roots lose digits where crossings come close together.
        double best = kHuge;
        for (int it = 0; it < 8; ++it)
        {
            double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0, dax = 0.0, day = 0.0, dbx = 0.0, dby = 0.0;
            a.Point(t, ax, ay);
            b.Point(u, bx, by);
            const double fx = ax - bx, fy = ay - by;
            const double res = std::hypot(fx, fy);
            if (!(res < best))
                break;
            best = res;
            a.Tangent(t, dax, day);
            b.Tangent(u, dbx, dby);
            const double det = -dax * dby + day * dbx;
            if (!(std::fabs(det) > 1e-14 * size * size))
                break;
            const double dt = (-fx * dby + fy * dbx) / det, du = (dax * fy - day * fx) / det;
            double ax2 = 0.0, ay2 = 0.0, bx2 = 0.0, by2 = 0.0;
            a.Point(t - dt, ax2, ay2);
            b.Point(u - du, bx2, by2);
            if (!(std::hypot(ax2 - bx2, ay2 - by2) < res))
                break;
            t -= dt;
            u -= du;
        }
        a.Point(t, x, y);
        double bx = 0.0, by = 0.0;
        b.Point(u, bx, by);
        if (std::hypot(x - bx, y - by) <= accept)
            add(t, u);
    }
    for (const double r : critical)
    {
        const double t = t0 + 2 * std::atan(r);
        double x = 0.0, y = 0.0, gx = 0.0, gy = 0.0;
        a.Point(t, x, y);
        const double v = b.Value(x, y, &gx, &gy);
        const double g2 = gx * gx + gy * gy;
        if (!(g2 > 0.0))
            continue;
        // One projection step onto b: its foot and the distance to it.
        const double px = x - v * gx / g2, py = y - v * gy / g2;
        const double u = b.Parameter(px, py);
        double bx = 0.0, by = 0.0;
        b.Point(u, bx, by);
        if (std::hypot(x - bx, y - by) <= accept)
            add(t, u);
    }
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
    return Ellipses(back, t1s, t2s, tol);
}

long CEllipArcEllipArc::Ellipses(const CAffine& planeFrame, CRealArray& t1s, CRealArray& t2s, double tol)
{
    // The curves' own centres and axes in the plane's coordinates: transforming the arcs would turn
    // conjugate axes into perpendicular ones and shift their parameters.
    CAffine toPlane;
    long rc = toPlane.SetInverse(planeFrame);
    if (rc != RC_SUCCESS)
        return rc;
    CEllipArc* arcs[2] = {First(), Second()};
    std::vector<PlaneEllipse> local;
    for (CEllipArc* arc : arcs)
    {
        C3Point c, M, m;
        if ((rc = toPlane.ApplyToPoint(arc->Center(), c)) != RC_SUCCESS ||
            (rc = toPlane.ApplyToVector(arc->MajorAxis(), M)) != RC_SUCCESS ||
            (rc = toPlane.ApplyToVector(arc->MinorAxis(), m)) != RC_SUCCESS)
            return rc;
        local.emplace_back(c, M, m);
    }
    std::vector<std::pair<double, double>> crossings;
    bool coincident = false;
    ConicCrossings(local[0], local[1], tol, crossings, coincident);
    if (coincident)
        return m_bCoincident ? CoincidentEnds(t1s, t2s, tol) : RC_SUCCESS;
    for (auto [t, u] : crossings)
    {
        if (!First()->PullIntoDomain(t, DomainTol(tol)) || !Second()->PullIntoDomain(u, DomainTol(tol)))
            continue;
        if ((rc = Record(t1s, t2s, t, u)) != RC_SUCCESS)
            return rc;
    }
    return RC_SUCCESS;
}

long CEllipArcEllipArc::CoincidentEnds(CRealArray& t1s, CRealArray& t2s, double tol)
{
    // One ellipse: each end of an open arc that lies on the other arc, with its parameter there.
    const double close = std::max(tol, 1e-9 * std::max(First()->Radius(), Second()->Radius()));
    for (int which = 0; which < 2; ++which)
    {
        CEllipArc* from = which == 0 ? First() : Second();
        CEllipArc* onto = which == 0 ? Second() : First();
        if (from->Closed())
            continue;
        for (double t : {from->Start(), from->End()})
        {
            C3Point P;
            double u = 0.0;
            long rc = from->Evaluate(t, P);
            if (rc != RC_SUCCESS)
                return rc;
            if (!ParameterOnArc(*onto, P, close, u))
                continue;
            rc = which == 0 ? Record(t1s, t2s, t, u) : Record(t1s, t2s, u, t);
            if (rc != RC_SUCCESS)
                return rc;
        }
    }
    return RC_SUCCESS;
}

long CEllipArcEllipArc::Circles(CEllipArc& A, double rA, CEllipArc& B, double rB, CRealArray& t1s,
                                CRealArray& t2s, double tol)
{
    const double d = A.Center().DistanceTo(B.Center());
    // What the coordinates and radii can tell apart: a few units of rounding of the largest of them, so
    // that circles of any size and at any place are judged alike; the caller's tolerance above that.
    const C3Point ca = A.Center(), cb = B.Center();
    const double size = std::max({std::fabs(ca.x), std::fabs(ca.y), std::fabs(ca.z), std::fabs(cb.x),
                                  std::fabs(cb.y), std::fabs(cb.z), rA, rB});
    const double grain = 16.0 * DBL_EPSILON * size;
    const double touch = std::max(std::max(tol, 0.0), grain);
    if (d <= grain)
    {
        if (m_bCoincident && std::fabs(rA - rB) <= touch)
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
    // Apart (or one inside the other) by more than the tolerance: no crossing.
    if (!(d - rS - rL <= touch && rL - d - rS <= touch))
        return RC_SUCCESS;
    // The angle at S's centre between L's centre and a crossing, from the triangle of the two centres and
    // the crossing: its height over the line of centres by the triangle's area (Kahan's form of Heron's,
    // sides sorted, which keeps its digits where the triangle is flat, near tangency), and the foot of that
    // height along the line.
    double sides[3] = {d, rS, rL};
    std::sort(sides, sides + 3, [](double u, double v) { return u > v; });
    const double a0 = sides[0], b0 = sides[1], c0 = sides[2];
    const double product = (a0 + (b0 + c0)) * (c0 - (a0 - b0)) * (c0 + (a0 - b0)) * (a0 + (b0 - c0));
    const double height = product > 0.0 ? 0.5 * std::sqrt(product) / d : 0.0;
    const double along = (d * d + (rS - rL) * (rS + rL)) / (2 * d);
    double alpha = 0.0;
    int count = 2;
    // Circles within the touch of touching, outside or inside (the gap between them, not the angle, whose
    // rounding grows as the root of the gap's): one touch.
    const double outer = d - (rS + rL), inner = (rL - rS) - d;
    if (std::fabs(outer) <= touch || std::fabs(inner) <= touch || !(height > 0.0))
    {
        alpha = along >= 0.0 ? 0.0 : CEllipArc::kHalf;
        count = 1;
    }
    else
        alpha = std::atan2(height, along);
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
    const double close = std::max(tol, 1e-6 * std::max(r, ellipse.Radius()));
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
