/*
 * Models a plane as an origin, a normal and a U axis, with V derived as normal ^ U. Constructors
 * given vectors go through Frame, which sets up the axes; the projections then take points into
 * plane coordinates through a cached inverse of that frame, flatten them there and map them back
 * when world coordinates are wanted. Whatever changes the origin or an axis must drop the cache,
 * or the projections would go on using the former plane. Evaluate and IsOnPlane build the frame
 * afresh instead.
 */
#include "orrery/kernel/Plane.h"

#include "orrery/kernel/Line.h"

#include <cmath>
#include <new>

CPlane::CPlane() : m_vNormal(0.0, 0.0, 1.0), m_vUAxis(1.0, 0.0, 0.0) {}

// V follows from the cross product: PLANE_YZ has U along y and V along z, while the last branch
// has U along z and V along x. That branch also takes PLANE_OTHER.
CPlane::CPlane(PLANETYPE type)
{
    if (type == PLANE_XY)
    {
        m_vNormal.Set(0.0, 0.0, 1.0);
        m_vUAxis.Set(1.0, 0.0, 0.0);
    }
    else if (type == PLANE_YZ)
    {
        m_vNormal.Set(1.0, 0.0, 0.0);
        m_vUAxis.Set(0.0, 1.0, 0.0);
    }
    else
    {
        m_vNormal.Set(0.0, 1.0, 0.0);
        m_vUAxis.Set(0.0, 0.0, 1.0);
    }
}

CPlane::CPlane(const C3Point& origin, const C3Vector& normal, const C3Vector& uAxis)
{
    Frame(origin, normal, uAxis);
}

CPlane::CPlane(const C3Point& origin, const C3Vector& normal, const C3Vector* uAxis)
{
    Frame(origin, normal, uAxis ? *uAxis : C3Vector(1.0, 0.0, 0.0));
}

CPlane::CPlane(const C3Vector& normal)
{
    Frame(C3Point(0.0, 0.0, 0.0), normal, C3Vector(1.0, 0.0, 0.0));
}

CPlane::CPlane(const CPlane& other)
    : CSurface(other), m_ptOrigin(other.m_ptOrigin), m_vNormal(other.m_vNormal), m_vUAxis(other.m_vUAxis)
{
    // Each plane deletes its own cache, so the pointer cannot be shared. If the allocation fails
    // it stays null and WcsToEcsTransform builds it on demand.
    if (other.m_pWcsToEcs)
        m_pWcsToEcs = new (std::nothrow) CAffine(*other.m_pWcsToEcs);
}

CPlane& CPlane::operator=(const CPlane& other)
{
    if (this == &other)
        return *this;
    m_ptOrigin = other.m_ptOrigin;
    m_vNormal = other.m_vNormal;
    m_vUAxis = other.m_vUAxis;
    DropCache();
    if (other.m_pWcsToEcs)
        m_pWcsToEcs = new (std::nothrow) CAffine(*other.m_pWcsToEcs);
    return *this;
}

CPlane::~CPlane()
{
    DropCache();
}

void CPlane::DropCache()
{
    delete m_pWcsToEcs;
    m_pWcsToEcs = nullptr;
}

CSurface* CPlane::Clone() const
{
    return new (std::nothrow) CPlane(*this);
}

void CPlane::Frame(const C3Point& origin, const C3Vector& normal, const C3Vector& uHint)
{
    C3Vector n(normal);
    n.Normalized();
    C3Vector u(uHint);
    u.Normalized();
    // A hint equal to the normal gives no direction within the plane: normal (1, 0, 0) with the
    // default hint takes (0, 1, 0) instead.
    if (u == n)
        u.Set(0.0, 1.0, 0.0);
    const C3Vector v = n ^ u;
    if (std::fabs(u * n) > 5e-6)
    {
        // Removes the part of U along the normal. For n = (0, 0, 1) and u = (0.6, 0, 0.8), v is
        // (0, 0.6, 0), v ^ n is (0.6, 0, 0) and U becomes (1, 0, 0).
        u = v ^ n;
        u.Normalized();
    }
    m_ptOrigin = origin;
    m_vNormal = n;
    m_vUAxis = u;
    DropCache();
    WcsToEcsTransform();
}

CAffine CPlane::FreshFrame() const
{
    C3Vector v = m_vNormal ^ m_vUAxis;
    v.Normalized();
    const C3Point n = m_vNormal.AsPoint();
    CAffine frame;
    frame.Set(m_ptOrigin, m_vUAxis.AsPoint(), v.AsPoint(), &n);
    return frame;
}

// The frame maps plane to world, so its inverse is what callers need. It is built on the first
// call after a drop; if the cache cannot be allocated, the result is still returned and is
// computed again next time.
CAffine CPlane::WcsToEcsTransform() const
{
    if (!m_pWcsToEcs)
    {
        const C3Point u = m_vUAxis.AsPoint();
        const C3Point n = m_vNormal.AsPoint();
        const C3Point v = n ^ u;
        CAffine frame;
        frame.Set(m_ptOrigin, u, v, &n);
        CAffine inverse;
        if (inverse.SetInverse(frame) != RC_SUCCESS)
            return inverse; // a degenerate frame: nothing worth caching
        m_pWcsToEcs = new (std::nothrow) CAffine(inverse);
        if (!m_pWcsToEcs)
            return inverse;
    }
    return *m_pWcsToEcs;
}

void CPlane::SetOrigin(const C3Point& p)
{
    DropCache();
    m_ptOrigin = p;
}

// U is not adjusted, so the axes stay perpendicular only if the caller picks a normal that suits
// it.
void CPlane::SetNormal(const C3Vector& n)
{
    DropCache();
    m_vNormal = n;
    m_vNormal.Normalized();
}

void CPlane::SetUAxis(const C3Vector& u)
{
    DropCache();
    m_vUAxis = u;
    m_vUAxis.Normalized();
}

// Negative on the side the normal points to: for the XY plane (0, 0, 3) gives -3, where
// NearestPoint reports w = 3. Mirror relies on this sign, adding 2 * -3 along the normal to reach
// (0, 0, -3).
double CPlane::DistanceTo(const C3Point& p) const
{
    return m_vNormal.AsPoint() * (m_ptOrigin - p);
}

C3Point CPlane::Mirror(const C3Point& p) const
{
    return p + m_vNormal.AsPoint() * (2.0 * DistanceTo(p));
}

int CPlane::IsOnPlane(const C3Point& p) const
{
    CAffine inverse;
    if (inverse.SetInverse(FreshFrame()) != RC_SUCCESS)
        return 0;
    C3Point q;
    inverse.ApplyToPoint(p, q);
    return std::fabs(q.z) <= 1e-6;
}

// The normals must point the same way: opposite ones have the product -1 and answer 0.
int CPlane::IsParallelTo(const CPlane& other) const
{
    return std::fabs(m_vNormal * other.m_vNormal - 1.0) <= 1e-6;
}

int CPlane::IsPerpendicularTo(const CPlane& other) const
{
    return std::fabs(m_vNormal * other.m_vNormal) <= 5e-6;
}

int CPlane::PlaneType() const
{
    if (m_ptOrigin != C3Point(0.0, 0.0, 0.0))
        return PLANE_OTHER;
    const C3Point N = m_vNormal.AsPoint();
    const C3Point U = m_vUAxis.AsPoint();
    if (std::fabs(N.z - 1.0) <= 1e-6 && std::fabs(U.x - 1.0) <= 1e-6)
        return PLANE_XY;
    if (std::fabs(N.x - 1.0) <= 1e-6 && std::fabs(U.y - 1.0) <= 1e-6)
        return PLANE_YZ;
    if (std::fabs(N.y - 1.0) <= 1e-6 && std::fabs(U.z - 1.0) <= 1e-6)
        return PLANE_ZX;
    return PLANE_OTHER;
}

// Compares frames, not point sets: the same plane with another origin or U axis is unequal. The
// type test is what makes the cast valid.
int CPlane::Equal(const CSurface& surface) const
{
    if (surface.Type() != Type())
        return 0;
    const CPlane& other = static_cast<const CPlane&>(surface);
    return m_ptOrigin == other.m_ptOrigin && m_vNormal == other.m_vNormal && m_vUAxis == other.m_vUAxis;
}

long CPlane::Evaluate(double u, double v, C3Point& out) const
{
    return FreshFrame().ApplyToPoint(C3Point(u, v, 0.0), out);
}

long CPlane::NearestPoint(C3Point p, C3Point& foot, double& u, double& v, double& w) const
{
    const CAffine T = WcsToEcsTransform();
    C3Point q;
    T.ApplyToPoint(p, q);
    u = q.x;
    v = q.y;
    w = q.z;
    CAffine back;
    const long rc = back.SetInverse(T);
    if (rc != RC_SUCCESS)
        return rc;
    return back.ApplyToPoint(C3Point(u, v, 0.0), foot);
}

long CPlane::ProjectPoint(const C3Point& p, const C3Vector& direction, C3Point& out,
                          bool planeCoordinates) const
{
    const C3Point N = m_vNormal.AsPoint();
    const C3Point d = direction.AsPoint();
    if (std::fabs(N * d) <= 1e-9)
        return RC_FAILURE;
    const CAffine T = WcsToEcsTransform();
    C3Point q;
    T.ApplyToPoint(p, q);
    C3Point result(q.x, q.y, 0.0);
    const double a = direction.GetAngleTo(C3Vector(-N));
    // The foot shifts sideways by height times tangent. From height 2 along (1, 0, -1) the angle
    // to the reversed normal is 45 degrees and the shift 2 in x; along (1, 0, 1) it is 135 degrees
    // and the shift -2. Near angle zero there is no sideways direction to normalise, and the foot
    // lies straight below.
    if (std::fabs(a) > 5e-6)
    {
        C3Point e;
        T.ApplyToVector(d, e);
        C3Vector s(e.x, e.y, 0.0);
        s.Normalized();
        result = result + s.AsPoint() * (std::tan(a) * q.z);
    }
    if (!planeCoordinates)
    {
        CAffine back;
        const long rc = back.SetInverse(T);
        if (rc != RC_SUCCESS)
            return rc;
        back.ApplyToPoint(result, result);
    }
    out = result;
    return RC_SUCCESS;
}

// Projects tip and tail and subtracts, so that the offset of the plane's origin cancels out.
long CPlane::ProjectVector(const C3Vector& vector, const C3Vector& direction, C3Vector& out,
                           bool planeCoordinates) const
{
    C3Point a;
    C3Point b;
    if (ProjectPoint(vector.AsPoint(), direction, a, planeCoordinates) != RC_SUCCESS ||
        ProjectPoint(C3Point(0.0, 0.0, 0.0), direction, b, planeCoordinates) != RC_SUCCESS)
        return RC_FAILURE;
    out = C3Vector(a - b);
    return RC_SUCCESS;
}

// A failure leaves the parts handled before it transformed; TransformCopy works on a copy and
// deletes it in that case, so its own plane stays as it was.
long CPlane::Transform(CTransform& T)
{
    DropCache();
    C3Point p;
    long rc = T.ApplyToPoint(m_ptOrigin, p);
    if (rc != RC_SUCCESS)
        return rc;
    m_ptOrigin = p;
    rc = T.ApplyToVector(m_vNormal.AsPoint(), p);
    if (rc != RC_SUCCESS)
        return rc;
    m_vNormal = p;
    rc = T.ApplyToVector(m_vUAxis.AsPoint(), p);
    if (rc != RC_SUCCESS)
        return rc;
    m_vUAxis = p;
    return RC_SUCCESS;
}

long CPlane::TransformCopy(CTransform& T, CSurface*& out) const
{
    out = nullptr;
    CPlane* pCopy = new (std::nothrow) CPlane(*this);
    if (!pCopy)
        return RC_NO_MEMORY;
    const long rc = pCopy->Transform(T);
    if (rc != RC_SUCCESS)
    {
        delete pCopy;
        return rc;
    }
    out = pCopy;
    return RC_SUCCESS;
}

// Solves the three plane equations by Cramer's rule. For x = 1, y = 2 and z = 3 the determinant is
// 1 and the point (1, 2, 3). A determinant near zero means the planes have no single common point,
// and point is left unset.
int CPlane::IntersectWith(const CPlane& b, const CPlane& c, C3Point& point) const
{
    const C3Point N0 = Normal();
    const C3Point N1 = b.Normal();
    const C3Point N2 = c.Normal();
    const double det = Determinant(N0, N1, N2);
    if (std::fabs(det) <= 1e-6)
        return 0;
    const double d0 = N0 * m_ptOrigin;
    const double d1 = N1 * b.m_ptOrigin;
    const double d2 = N2 * c.m_ptOrigin;
    point = ((N1 ^ N2) * d0 + (N2 ^ N0) * d1 + (N0 ^ N1) * d2) / det;
    return 1;
}

int CPlane::HitTest(const CRay& ray, double& distance) const
{
    const C3Point D = ray.Direction();
    if (std::fabs(Normal() * D) <= 1e-9)
        return 0;
    const C3Point S = ray.Origin();
    C3Point h;
    if (ProjectPoint(S, C3Vector(D), h, false) != RC_SUCCESS)
        return 0;
    distance = S.DistanceTo(h);
    return 1;
}

CLine* CPlane::IntersectWith(const CPlane& other) const
{
    const C3Point N0 = Normal();
    const C3Point N1 = other.Normal();
    if (std::fabs(std::fabs(N0 * N1) - 1.0) <= 1e-9)
        return nullptr;
    C3Vector d(N0 ^ N1);
    d.Normalized();
    // This plane passes through the world origin at right angles to the common line, so the three
    // planes meet in one point: the line's nearest to the origin.
    const CPlane auxiliary(d);
    C3Point point;
    if (!IntersectWith(other, auxiliary, point))
        return nullptr;
    return new (std::nothrow) CUnboundedLine(point, d.AsPoint());
}
