#include "orrery/kernel/EllipArc.h"

#include "orrery/kernel/Line.h"
#include "orrery/kernel/Plane.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>

namespace
{

double Det2(const C3Point& a, const C3Point& b)
{
    return a.x * b.y - a.y * b.x;
}

// Whether every number handed to a constructor is finite: NaN or infinite input is refused with
// RC_BAD_INPUT before any test could let it through.
bool Finite(std::initializer_list<double> values)
{
    for (const double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

bool Finite(const C3Point& p)
{
    return Finite({p.x, p.y, p.z});
}

// A radius that the centre's coordinates cannot tell from none: within 1e-6 of their size (the fixed 1e-6
// at unit size, which refused every arc of a drawing a ten-thousandth across), or too small to square.
bool NoRadius(double r, const C3Point& centre)
{
    const double size = std::max({std::fabs(centre.x), std::fabs(centre.y), std::fabs(centre.z)});
    return !(std::fabs(r) > std::max(1e-6 * size, 1e-150));
}

// NearOrigin2 for a vector from a centre to a point of a circle of radius r: within 1e-9 of the radius.
bool NearOrigin2(const C3Point& v, double r)
{
    const double reach = 1e-9 * std::fabs(r);
    return std::fabs(v.x) <= reach && std::fabs(v.y) <= reach;
}

// The size of the points' place: their largest coordinate.
double PlaceSize(std::initializer_list<C3Point> points)
{
    double size = 0.0;
    for (const C3Point& p : points)
        size = std::max({size, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    return size;
}

// A length that points whose coordinates are of the given size cannot tell from none: within 1e-6 of it
// (as for a radius against its centre, NoRadius), or too small to square.
bool NoLength(double length, double size)
{
    return !(std::fabs(length) > std::max(1e-6 * size, 1e-150));
}

// The in-plane axes of a circle about a normal (arbitrary-axis rule, threshold 1/64).
void AxesAbout(const C3Vector& normal, double r, C3Point& major, C3Point& minor)
{
    C3Point n = normal.AsPoint();
    n.Unitize();
    C3Point X(1, 0, 0);
    C3Point Y(0, 1, 0);
    if (std::fabs(n.z - 1.0) > 5e-6)
    {
        if (std::fabs(n.x) <= 0.015625 && std::fabs(n.y) <= 0.015625)
            X = C3Point(n.z, 0, -n.x);
        else
            X = C3Point(-n.y, n.x, 0);
        X.Unitize();
        Y = n ^ X;
    }
    Y.Unitize();
    major = X * r;
    minor = Y * r;
}
} // namespace

CEllipArc::CEllipArc() = default;

CEllipArc::CEllipArc(const CEllipArc& other)
    : CCurve(other), m_dStart(other.m_dStart), m_dEnd(other.m_dEnd), m_ptCenter(other.m_ptCenter),
      m_ptMajorAxis(other.m_ptMajorAxis), m_ptMinorAxis(other.m_ptMinorAxis)
{
}

CEllipArc::CEllipArc(const C3Point& centre, const C3Point& major, const C3Point& minor, double start,
                     double end)
    : m_dStart(start), m_dEnd(end), m_ptCenter(centre), m_ptMajorAxis(major), m_ptMinorAxis(minor)
{
}

CEllipArc::CEllipArc(const C3Point& centre, double r, long& status)
    : m_ptCenter(centre), m_ptMajorAxis(r, 0, 0), m_ptMinorAxis(0, r, 0)
{
    if (!Finite(centre) || !Finite({r}))
    {
        status = RC_BAD_INPUT;
        return;
    }
    status = NoRadius(r, centre) ? RC_FAILURE : RC_SUCCESS;
}

CEllipArc::CEllipArc(const C3Point& centre, double r, const C3Vector& normal, long& status)
    : m_ptCenter(centre)
{
    if (!Finite(centre) || !Finite({r}) || !Finite(normal.AsPoint()))
    {
        status = RC_BAD_INPUT;
        return;
    }
    status = NoRadius(r, centre) ? RC_FAILURE : RC_SUCCESS;
    AxesAbout(normal, r, m_ptMajorAxis, m_ptMinorAxis);
}

CEllipArc::CEllipArc(const C3Point& centre, double a, double b, double angle, long& status)
    : m_ptCenter(centre), m_ptMajorAxis(a * std::cos(angle), a * std::sin(angle), 0),
      m_ptMinorAxis(-b * std::sin(angle), b * std::cos(angle), 0)
{
    status = Finite(centre) && Finite({a, b, angle}) ? RC_SUCCESS : RC_BAD_INPUT;
}

CEllipArc::CEllipArc(int quadrant, const C3Point& centre, double a, double b)
    : m_dStart(quadrant * kQuarter), m_dEnd(quadrant * kQuarter + kQuarter), m_ptCenter(centre),
      m_ptMajorAxis(a, 0, 0), m_ptMinorAxis(0, b, 0)
{
}

CEllipArc::CEllipArc(double r, const C3Point& centre, const C3Vector& normal, double start, double sweep,
                     long& status)
    : m_dStart(start), m_dEnd(start + sweep), m_ptCenter(centre)
{
    if (!Finite(centre) || !Finite({r, start, sweep}) || !Finite(normal.AsPoint()))
    {
        status = RC_BAD_INPUT;
        return;
    }
    status = NoRadius(r, centre) ? RC_ZERO_VECTOR : RC_SUCCESS;
    AxesAbout(normal, r, m_ptMajorAxis, m_ptMinorAxis);
    if (m_dEnd < m_dStart)
        FlipMinorAxis();
}

CEllipArc::CEllipArc(double r, const C3Point& centre, double start, double sweep, long& status)
    : m_dStart(start), m_dEnd(start + sweep), m_ptCenter(centre), m_ptMajorAxis(r, 0, 0),
      m_ptMinorAxis(0, r, 0)
{
    if (!Finite(centre) || !Finite({r, start, sweep}))
    {
        status = RC_BAD_INPUT;
        return;
    }
    status = NoRadius(r, centre) ? RC_ZERO_VECTOR : RC_SUCCESS;
    if (m_dEnd < m_dStart)
        FlipMinorAxis();
}

CEllipArc::CEllipArc(double x1, double y1, double x2, double y2)
    : m_ptCenter((x1 + x2) / 2, (y1 + y2) / 2, 0), m_ptMajorAxis((x2 - x1) / 2, 0, 0),
      m_ptMinorAxis(0, (y1 - y2) / 2, 0)
{
}

CEllipArc::CEllipArc(double x1, double y1, double x2, double y2, const C3Point& startPoint,
                     const C3Point& endPoint, long& status)
    : CEllipArc(x1, y1, x2, y2)
{
    if (!Finite({x1, y1, x2, y2}) || !Finite(startPoint) || !Finite(endPoint))
    {
        status = RC_BAD_INPUT;
        return;
    }
    status = RC_ZERO_VECTOR;
    if (NoRadius((x2 - x1) / 2, m_ptCenter) || NoRadius((y1 - y2) / 2, m_ptCenter))
        return;
    status = RayAngle(startPoint, m_dStart);
    if (status != RC_SUCCESS)
        return;
    status = RayAngle(endPoint, m_dEnd);
    if (status != RC_SUCCESS)
        return;
    if (m_dEnd < m_dStart)
        m_dEnd += kPeriod;
}

CEllipArc::CEllipArc(const C3Point& S, const C3Point& D, const C3Point& E, double r, long& status)
{
    if (!Finite(S) || !Finite(D) || !Finite(E) || !Finite({r}))
    {
        status = RC_BAD_INPUT;
        return;
    }
    status = RC_NO_RESULT;
    // E on the tangent line (a sine of 1e-9), or a radius the coordinates cannot tell from none.
    const double k = Det2(D, E - S);
    if (std::fabs(k) <= 1e-9 * std::hypot(D.x, D.y) * std::hypot(E.x - S.x, E.y - S.y) ||
        NoLength(r, PlaceSize({S, E})))
        return;
    C3Point w = D;
    w.TurnLeft(nullptr);
    if (k < 0)
        w = -w;
    // Unitized in full: a short direction is a direction all the same.
    const double wl = std::sqrt(w * w);
    if (!(wl > 0.0) || !std::isfinite(wl))
    {
        status = RC_ZERO_DERIVATIVE;
        return;
    }
    w = w / wl;
    m_ptCenter = S + w * r;
    m_ptMajorAxis = C3Point(r, 0, 0);
    m_ptMinorAxis = C3Point(0, r, 0);
    status = RC_FAILURE;
    const C3Point e = E - m_ptCenter;
    if (NearOrigin2(e, r))
        return;
    m_dEnd = std::atan2(e.y, e.x);
    const C3Point s = S - m_ptCenter;
    if (NearOrigin2(s, r))
        return;
    m_dStart = std::atan2(s.y, s.x);
    if (NoLength(std::fabs(m_dEnd - m_dStart) * r, PlaceSize({S, E})))
        return;
    if (Det2(s, D) > 0)
    {
        if (m_dStart > m_dEnd)
            m_dEnd += kPeriod;
    }
    else
    {
        if (m_dStart < m_dEnd)
            m_dStart += kPeriod;
        FlipMinorAxis();
    }
    status = RC_SUCCESS;
}

CEllipArc::CEllipArc(const C3Point& S, double h, const C3Point& E, long& status)
{
    if (!Finite(S) || !Finite(E) || !Finite({h}))
    {
        status = RC_BAD_INPUT;
        return;
    }
    status = RC_FAILURE;
    const C3Point d = E - S;
    // Measured in full (Norm reads lengths below about 3e-8 as none).
    const double len = std::sqrt(d * d);
    const double a = len / 2;
    // A chord or a height the coordinates cannot tell from none, the same at every size.
    if (NoLength(a, PlaceSize({S, E})) || NoLength(h, PlaceSize({S, E})))
        return;
    const C3Point n = C3Point(-d.y, d.x, 0) / len;
    const double R = (a * a / h + h) / 2;
    m_ptCenter = (S + E) * 0.5 + n * (R - h);
    m_ptMajorAxis = C3Point(std::fabs(R), 0, 0);
    m_ptMinorAxis = C3Point(0, std::fabs(R), 0);
    const C3Point s = S - m_ptCenter;
    if (NearOrigin2(s, R))
        return;
    m_dStart = std::atan2(s.y, s.x);
    const C3Point e = E - m_ptCenter;
    if (NearOrigin2(e, R))
        return;
    m_dEnd = std::atan2(e.y, e.x);
    if (h < 0)
        FlipMinorAxis();
    if (m_dEnd < m_dStart)
    {
        if (m_dEnd < 0)
            m_dEnd += kPeriod;
        else
            m_dStart -= kPeriod;
    }
    status = RC_SUCCESS;
}

CEllipArc::CEllipArc(const C3Point& S, const C3Point& E, double b, long& status, C3Point* normal)
{
    status = RC_BAD_INPUT;
    if (!Finite(S) || !Finite(E) || !Finite({b}) || (normal && !Finite(*normal)))
        return;
    const C3Point h = (S - E) * 0.5;
    const double alpha = 4 * std::atan(std::fabs(b));
    if (alpha < 1e-9 || alpha > kFullTurn)
        return;
    const CNormal N(normal);
    m_ptMinorAxis = N ^ h;
    m_ptMajorAxis = h + m_ptMinorAxis * ((1 - b * b) / (2 * b));
    m_ptCenter = S - m_ptMajorAxis;
    m_ptMinorAxis = N ^ m_ptMajorAxis;
    if (b < 0)
        m_ptMinorAxis = -m_ptMinorAxis;
    m_dStart = 0;
    m_dEnd = alpha;
    status = RC_SUCCESS;
}

CEllipArc::CEllipArc(const C3Point& p1, const C3Point& p2, const C3Point& p3, double phi, double rho,
                     long& status)
{
    if (!Finite(p1) || !Finite(p2) || !Finite(p3) || !Finite({phi, rho}))
    {
        status = RC_BAD_INPUT;
        return;
    }
    status = RC_NO_RESULT;
    // Collinear within what their coordinates can tell, the same at every size.
    const double place = PlaceSize({p1, p2, p3});
    if (Collinear(p1, p2, p3, std::max(1e-6 * place, 1e-150)))
        return;
    const double c = std::cos(phi);
    const double sn = std::sin(phi);
    auto map = [&](const C3Point& p) { return C3Point(p.x * c + p.y * sn, rho * (-p.x * sn + p.y * c), 0); };
    const C3Point q1 = map(p1);
    const C3Point q2 = map(p2);
    const C3Point q3 = map(p3);
    status = CenterFrom3Pts(q1, q2, q3);
    if (status != RC_SUCCESS)
        return;
    const double r = std::sqrt((q1 - m_ptCenter) * (q1 - m_ptCenter));
    if (NoLength(r, PlaceSize({p1, p2, p3})))
    {
        status = RC_FAILURE;
        return;
    }
    status = GetAngles(q1, q2, q3);
    if (status != RC_SUCCESS)
        return;
    const C3Point q = m_ptCenter;
    m_ptCenter = C3Point(q.x * c - q.y * sn / rho, q.x * sn + q.y * c / rho, 0);
    m_ptMajorAxis = C3Point(c, sn, 0) * r;
    m_ptMinorAxis = C3Point(-sn, c, 0) * (r / rho);
    if (m_dStart > m_dEnd)
        FlipMinorAxis();
}

CEllipArc& CEllipArc::operator=(const CEllipArc& other)
{
    if (this != &other)
    {
        CCurve::operator=(other);
        m_dStart = other.m_dStart;
        m_dEnd = other.m_dEnd;
        m_ptCenter = other.m_ptCenter;
        m_ptMajorAxis = other.m_ptMajorAxis;
        m_ptMinorAxis = other.m_ptMinorAxis;
    }
    return *this;
}

CCurve* CEllipArc::Clone() const
{
    return new (std::nothrow) CEllipArc(*this);
}

double CEllipArc::Radius() const
{
    return std::max(m_ptMajorAxis.Norm(), m_ptMinorAxis.Norm());
}

int CEllipArc::IsCircular(double& r) const
{
    const double a = m_ptMajorAxis.Norm();
    const double b = m_ptMinorAxis.Norm();
    r = std::max(a, b);
    // Equal within 1e-6 of the radius: an ellipse 1e-4 across differs from a circle at its own size.
    return std::fabs(a - b) <= 1e-6 * r;
}

C3Vector CEllipArc::GetNormal() const
{
    // Scaled by its own length: the cross product is an area, which a fixed floor would call zero for a
    // small arc.
    C3Point n = m_ptMajorAxis ^ m_ptMinorAxis;
    const double length = std::sqrt(n * n);
    if (length > 0.0 && std::isfinite(length))
        n *= 1.0 / length;
    return C3Vector(n);
}

int CEllipArc::IsOnXYPlane() const
{
    // Heights and tilts within 1e-6 of the arc's own size.
    const double tol = 1e-6 * Radius();
    return std::fabs(m_ptCenter.z) <= tol && std::fabs(m_ptMajorAxis.z) <= tol &&
           std::fabs(m_ptMinorAxis.z) <= tol;
}

CAffine CEllipArc::Frame() const
{
    C3Point U = m_ptMajorAxis;
    U.Unitize();
    C3Point V = m_ptMinorAxis;
    V.Unitize();
    C3Point W = U ^ V;
    W.Unitize();
    C3Point origin = m_ptCenter;
    return CAffine(&origin, &U, &V, &W);
}

int CEllipArc::IsOnPlane(const C3Point& p) const
{
    // The third frame coordinate is the height above the arc's plane.
    C3Point q;
    if (Frame().ApplyInverseToPoint(p, q) != RC_SUCCESS)
        return 0;
    return std::fabs(q.z) <= 1e-6 * Radius();
}

int CEllipArc::IsCoplanarWith(const CEllipArc& other) const
{
    const CAffine F = Frame();
    // Heights within 1e-6 of the larger arc's size.
    const double tol = 1e-6 * std::max(Radius(), other.Radius());
    C3Point q;
    if (F.ApplyInverseToPoint(other.m_ptCenter, q) != RC_SUCCESS || std::fabs(q.z) > tol)
        return 0;
    for (const C3Point* v : {&other.m_ptMajorAxis, &other.m_ptMinorAxis})
    {
        if (F.ApplyInverseToVector(*v, q) != RC_SUCCESS || std::fabs(q.z) > tol)
            return 0;
    }
    return 1;
}

long CEllipArc::AngleToPoint(const C3Point& p, double& angle) const
{
    const C3Point v = p - m_ptCenter;
    const double x = v * m_ptMajorAxis;
    const double y = v * m_ptMinorAxis;
    // At the centre within 1e-9 of the axes' size (both products are lengths times an axis).
    if (std::fabs(x) <= 1e-9 * (m_ptMajorAxis * m_ptMajorAxis) &&
        std::fabs(y) <= 1e-9 * (m_ptMinorAxis * m_ptMinorAxis))
        return RC_FAILURE;
    angle = std::atan2(y, x);
    return RC_SUCCESS;
}

long CEllipArc::RayAngle(C3Point p, double& angle) const
{
    angle = 0;
    const C3Point v = p - m_ptCenter;
    const double a = v * m_ptMajorAxis;
    const double b = v * m_ptMinorAxis;
    const double d = std::sqrt(a * a + b * b);
    if (d <= 1e-9 * Radius() * Radius())
        return RC_ZERO_VECTOR;
    angle = std::atan2(b / d, a / d);
    return RC_SUCCESS;
}

long CEllipArc::CenterFrom3Pts(const C3Point& p1, const C3Point& p2, const C3Point& p3)
{
    const C3Point a = p2 - p1;
    const C3Point b = p3 - p1;
    const double D = 2 * Det2(a, b);
    // Collinear within 1e-9 of the area the points span.
    if (std::fabs(D) <= 1e-9 * std::max(a * a, b * b))
        return RC_FAILURE;
    const double s1 = p1 * p1;
    const double s2 = p2 * p2;
    const double s3 = p3 * p3;
    m_ptCenter.x = ((p3.y - p1.y) * (s2 - s1) - (p2.y - p1.y) * (s3 - s1)) / D;
    m_ptCenter.y = ((p2.x - p1.x) * (s3 - s1) - (p3.x - p1.x) * (s2 - s1)) / D;
    m_ptCenter.z = 0;
    return RC_SUCCESS;
}

long CEllipArc::GetAngles(const C3Point& p1, const C3Point& p2, const C3Point& p3)
{
    const C3Point v1 = p1 - m_ptCenter;
    const C3Point v2 = p2 - m_ptCenter;
    const C3Point v3 = p3 - m_ptCenter;
    const double r = std::sqrt(std::max({v1 * v1, v2 * v2, v3 * v3}));
    if (NearOrigin2(v1, r) || NearOrigin2(v2, r) || NearOrigin2(v3, r))
        return RC_FAILURE;
    double s = std::atan2(v1.y, v1.x);
    double e = std::atan2(v3.y, v3.x);
    const double m = std::atan2(v2.y, v2.x);
    if (s < m && m < e)
    {
    }
    else if (s > m && m > e)
    {
        std::swap(s, e);
    }
    else if (s >= e)
    {
        s -= kPeriod;
    }
    else
    {
        // Clockwise from p1 through p2 to p3: the end goes one turn down, so start > end and the caller
        // turns the arc around.
        e -= kPeriod;
    }
    m_dStart = s;
    m_dEnd = e;
    return RC_SUCCESS;
}

int CEllipArc::RecalcAxes(double& theta)
{
    const C3Point M = m_ptMajorAxis;
    const C3Point m = m_ptMinorAxis;
    if (std::fabs(M * m) <= 1e-9 * std::max(M * M, m * m))
        return 0;
    theta = std::atan2(2 * (M * m), M * M - m * m) / 2;
    const bool flip = Det2(M, m) < 0;
    m_ptMajorAxis = M * std::cos(theta) + m * std::sin(theta);
    m_ptMinorAxis = m * std::cos(theta) - M * std::sin(theta);
    if (flip)
        m_ptMinorAxis = -m_ptMinorAxis;
    return 1;
}

int CEllipArc::SwapAxes()
{
    const C3Point major = m_ptMajorAxis;
    m_ptMajorAxis = m_ptMinorAxis;
    m_ptMinorAxis = -major;
    if (!Closed())
    {
        m_dStart -= kQuarter;
        m_dEnd -= kQuarter;
    }
    return 1;
}

void CEllipArc::FlipMinorAxis()
{
    m_dStart = -m_dStart;
    m_dEnd = -m_dEnd;
    m_ptMinorAxis = -m_ptMinorAxis;
}

long CEllipArc::TryAxisTip(double t, const C3Point& axis, C3Point& point, double& param,
                           double& distance) const
{
    if (!PullIntoDomain(t, 1e-9))
        return RC_NO_RESULT;
    point = m_ptCenter + axis;
    param = t;
    distance = axis.Norm();
    return RC_SUCCESS;
}

long CEllipArc::SetDomain(double a, double b)
{
    if (!(a < b - 1e-6))
        return RC_FAILURE;
    m_dStart = a;
    m_dEnd = b;
    return RC_SUCCESS;
}

long CEllipArc::ResetStart(double x)
{
    if (!(x <= m_dEnd))
        return RC_FAILURE;
    m_dStart = x;
    return RC_SUCCESS;
}

long CEllipArc::ResetEnd(double x)
{
    if (!(x >= m_dStart))
        return RC_FAILURE;
    m_dEnd = x;
    return RC_SUCCESS;
}

namespace
{
// The angle Evaluate reads a parameter as: itself below a period, reduced by whole periods beyond; false
// where Evaluate refuses it.
bool EvaluatedAngle(double t, double& angle)
{
    if (!(std::fabs(t) <= 1000))
        return false;
    angle = std::fmod(t, CEllipArc::kPeriod);
    return true;
}
} // namespace

int CEllipArc::PullIntoDomain(double& t, double tol) const
{
    const double from = t;
    if (!CCurve::PullIntoDomain(t, tol))
        return 0;
    // The period is a 13-decimal literal, 1.4e-14 above a turn: a parameter moved by whole periods names a
    // point up to that much of a radian per period away from the one it named, which on a circle of radius
    // 1e6 is more than a tolerance of 1e-9. An end the move snapped to stays; otherwise the parameter is
    // moved on, by that sliver, to the point it named.
    double a = 0.0, b = 0.0;
    if (t == from || t == m_dStart || t == m_dEnd || !EvaluatedAngle(from, a) || !EvaluatedAngle(t, b))
        return 1;
    constexpr double kTurn = 6.283185307179586;
    const double miss = std::remainder(a - b, kTurn);
    double v = std::min(std::max(t + miss, m_dStart), m_dEnd);
    double c = 0.0;
    if (EvaluatedAngle(v, c) && std::fabs(std::remainder(a - c, kTurn)) < std::fabs(miss))
        t = v;
    return 1;
}

int CEllipArc::Closed() const
{
    return std::fabs(m_dEnd - m_dStart - kPeriod) <= 1e-9;
}

long CEllipArc::Evaluate(double t, int n, C3Point* values) const
{
    long status = RC_SUCCESS;
    double theta = 0;
    if (std::fabs(t) <= 1000)
        theta = std::fmod(t, kPeriod);
    else
        status = RC_FAILURE;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const C3Point d[4] = {m_ptMajorAxis * c + m_ptMinorAxis * s, m_ptMinorAxis * c - m_ptMajorAxis * s,
                          -(m_ptMajorAxis * c + m_ptMinorAxis * s), -(m_ptMinorAxis * c - m_ptMajorAxis * s)};
    for (int k = 0; k <= n; ++k)
        values[k] = d[k % 4];
    values[0] += m_ptCenter;
    return status;
}

long CEllipArc::Evaluate(double t, C3Point& p, C3Point& d) const
{
    C3Point v[2];
    const long status = Evaluate(t, 1, v);
    p = v[0];
    d = v[1];
    return status;
}

long CEllipArc::Evaluate(double t, C3Point& p) const
{
    return Evaluate(t, 0, &p);
}

long CEllipArc::Length(double& length) const
{
    double r = 0;
    if (IsCircular(r))
    {
        length = std::fabs(m_dEnd - m_dStart) * r;
        return RC_SUCCESS;
    }
    return CCurve::Length(length);
}

long CEllipArc::UpdateAreaIntegral(double& sum, C3Point* normal) const
{
    const CNormal n(normal);
    sum += Determinant(m_ptMajorAxis, m_ptMinorAxis, n) * (m_dEnd - m_dStart) +
           Determinant(m_ptCenter, m_ptMajorAxis, n) * (std::cos(m_dEnd) - std::cos(m_dStart)) +
           Determinant(m_ptCenter, m_ptMinorAxis, n) * (std::sin(m_dEnd) - std::sin(m_dStart));
    return RC_SUCCESS;
}

long CEllipArc::UpdateAreaIntegralAbout(const C3Point& origin, double& sum) const
{
    // The sweep about the centre, exact in the axes, and the chord's triangle about the origin from the
    // written ends, so that an arc far from the origin adds nothing of the size of its coordinates.
    C3Point a, b;
    long rc = Evaluate(m_dStart, a);
    if (rc == RC_SUCCESS)
        rc = Evaluate(m_dEnd, b);
    if (rc != RC_SUCCESS)
        return rc;
    const C3Point M = m_ptMajorAxis, N = m_ptMinorAxis;
    const double sweep = Det2(M, N) * (m_dEnd - m_dStart);
    // The chord seen from the centre: its ends relative to the centre, from the axes alone.
    const C3Point pa = M * std::cos(m_dStart) + N * std::sin(m_dStart);
    const C3Point pb = M * std::cos(m_dEnd) + N * std::sin(m_dEnd);
    const double aboutCentre = sweep - (pa.x * pb.y - pb.x * pa.y);
    const double ax = a.x - origin.x, ay = a.y - origin.y, bx = b.x - origin.x, by = b.y - origin.y;
    sum += aboutCentre + (ax * by - bx * ay);
    return RC_SUCCESS;
}

long CEllipArc::Move(const C3Point& v)
{
    m_ptCenter += v;
    return RC_SUCCESS;
}

long CEllipArc::Reverse()
{
    const double s = m_dStart;
    m_dStart = -m_dEnd;
    m_dEnd = -s;
    m_ptMinorAxis = -m_ptMinorAxis;
    return RC_SUCCESS;
}

long CEllipArc::Transform(CTransform& T)
{
    C3Point out;
    T.ApplyToPoint(m_ptCenter, out);
    m_ptCenter = out;
    T.ApplyToVector(m_ptMajorAxis, out);
    m_ptMajorAxis = out;
    T.ApplyToVector(m_ptMinorAxis, out);
    m_ptMinorAxis = out;
    const bool clockwise = Det2(m_ptMajorAxis, m_ptMinorAxis) < 0;
    double theta = 0;
    if (RecalcAxes(theta) == 1)
    {
        if (clockwise)
        {
            // The minor axis was reversed too: old t is new theta - t. The arc keeps its points and runs
            // counterclockwise about +Z from now on.
            const double s = m_dStart;
            m_dStart = theta - m_dEnd;
            m_dEnd = theta - s;
        }
        else
        {
            m_dStart -= theta;
            m_dEnd -= theta;
        }
    }
    return RC_SUCCESS;
}

long CEllipArc::GetApproximation(double, CCurve*& out)
{
    out = Clone();
    return out ? RC_SUCCESS : RC_NO_MEMORY;
}

long CEllipArc::Persist(CStorage* storage) const
{
    if (m_dEnd - m_dStart > kFullTurn)
    {
        const CEllipse whole(*this);
        return storage->AcceptEllipse(&whole);
    }
    return storage->AcceptEllipArc(this);
}

long CEllipArc::InitiatePath(CStorage* storage) const
{
    if (m_dEnd - m_dStart <= kFullTurn)
        return storage->InitiateCurve(this);
    return RC_SUCCESS;
}

CEllipse::CEllipse(const C3Point& centre, const C3Vector& major, const C3Vector& minor)
    : CEllipArc(centre, major.AsPoint(), minor.AsPoint(), 0, kPeriod)
{
}

CEllipse::CEllipse(const C3Point& centre, const C3Point& p1, const C3Point& p2)
    : CEllipArc(centre, p1 - centre, p2 - centre, 0, kPeriod)
{
    double theta = 0;
    RecalcAxes(theta);
}

CCurve* CEllipse::Clone() const
{
    return new (std::nothrow) CEllipse(*this);
}

long CEllipse::Persist(CStorage* storage) const
{
    return storage->AcceptEllipse(this);
}

long CEllipse::ReplaceWithRestriction(double a, double b, CCurve*& out)
{
    out = nullptr;
    auto* arc = new (std::nothrow) CEllipArc(*this);
    if (!arc)
        return RC_NO_MEMORY;
    const long status = arc->SetDomain(a, b);
    if (status != RC_SUCCESS)
    {
        delete arc;
        return status;
    }
    out = arc;
    delete this;
    return RC_SUCCESS;
}
