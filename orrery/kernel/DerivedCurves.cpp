/*
 * Evaluates three kinds of derived curve on demand: each call goes first to the base curve (for a
 * mapped curve, first through the map to find the base parameter) and the answer is then adjusted.
 * Error codes from the base or the map are passed back to the caller. The transformed and offset
 * curves share their base's parameter, and the offset curve also keeps a domain of its own that
 * can be changed without touching the base.
 */
#include "orrery/kernel/DerivedCurves.h"

#include <cmath>
#include <new>

CTransformedCurve::CTransformedCurve(const CCurve* base, CTransform* transform, long& status)
{
    // On a null base both pointers stay null; Start, End and Evaluate dereference the base
    // unchecked, so a curve whose status is not RC_SUCCESS must not be used.
    if (!base)
    {
        status = RC_BAD_INPUT;
        return;
    }
    m_pBase = base;
    m_pTransform = transform;
    status = RC_SUCCESS;
}

CCurve* CTransformedCurve::Clone() const
{
    if (!m_pBase)
        return nullptr;
    return new (std::nothrow) CTransformedCurve(*this);
}

long CTransformedCurve::Evaluate(double t, C3Point& p) const
{
    const long rc = m_pBase->Evaluate(t, p);
    if (rc != RC_SUCCESS)
        return rc;
    if (m_pTransform)
    {
        C3Point q;
        m_pTransform->ApplyToPoint(p, q);
        p = q;
    }
    return RC_SUCCESS;
}

CMappedCurve::CMappedCurve(const CMappedCurve& other)
    : CCurve(other), m_pBase(other.m_pBase), m_pMap(other.m_pMap ? other.m_pMap->Clone() : nullptr)
{
}

CMappedCurve& CMappedCurve::operator=(const CMappedCurve& other)
{
    if (this == &other)
        return *this;
    CCurve::operator=(other);
    m_pBase = other.m_pBase;
    // Cloned before the old map is deleted, as each curve deletes its own map. If the clone fails
    // the map becomes null and Evaluate answers RC_FAILURE.
    CRealFunction* map = other.m_pMap ? other.m_pMap->Clone() : nullptr;
    delete m_pMap;
    m_pMap = map;
    return *this;
}

CMappedCurve::~CMappedCurve()
{
    delete m_pMap;
}

long CMappedCurve::Make(CCurve* base, CRealFunction* map, CCurve*& out)
{
    if (!map)
        return RC_NO_MEMORY;
    out = new (std::nothrow) CMappedCurve(base, map);
    if (!out)
    {
        delete map;
        return RC_NO_MEMORY;
    }
    return RC_SUCCESS;
}

long CMappedCurve::Make(CCurve* base, const CRealArray& s, const CRealArray& t, const CRealArray& w,
                        CCurve*& out)
{
    long status = RC_SUCCESS;
    CRationalFunction* map = new (std::nothrow) CRationalFunction(s, t, w, status);
    // A failed allocation falls through to the other Make, which turns the null map into
    // RC_NO_MEMORY.
    if (map && status != RC_SUCCESS)
    {
        delete map;
        return status;
    }
    return Make(base, map, out);
}

CCurve* CMappedCurve::Clone() const
{
    CMappedCurve* copy = new (std::nothrow) CMappedCurve(*this);
    // The copy constructor cannot report a failed map clone; a copy lacking a map that this curve
    // has is the sign of it.
    if (copy && m_pMap && !copy->m_pMap)
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

long CMappedCurve::Evaluate(double s, C3Point& p, C3Point& d) const
{
    if (!m_pBase || !m_pMap)
        return RC_FAILURE;
    double u = 0.0, du = 0.0;
    long rc = m_pMap->Evaluate(s, u, du);
    if (rc != RC_SUCCESS)
        return rc;
    rc = m_pBase->Evaluate(u, p, d);
    // Chain rule: with u = 2s, du is 2 and the derivative by s is twice the base's.
    d = d * du;
    return rc;
}

long CMappedCurve::Evaluate(double s, C3Point& p) const
{
    if (!m_pBase || !m_pMap)
        return RC_FAILURE;
    double u = 0.0;
    const long rc = m_pMap->Evaluate(s, u);
    if (rc != RC_SUCCESS)
        return rc;
    return m_pBase->Evaluate(u, p);
}

COffsetCurve::COffsetCurve(const CCurve* base, double distance, C3Point* normal)
    : m_pBase(base), m_dDistance(distance), m_normal(normal), m_dStart(base ? base->Start() : 0.0),
      m_dEnd(base ? base->End() : 0.0)
{
}

CCurve* COffsetCurve::Clone() const
{
    return new (std::nothrow) COffsetCurve(*this);
}

long COffsetCurve::Evaluate(double t, C3Point& p) const
{
    C3Point d;
    const long rc = m_pBase->Evaluate(t, p, d);
    if (rc != RC_SUCCESS)
        return rc;
    const C3Point side = m_normal ^ d;
    const double len = side.Norm();
    // Without a tangent there is no side to move to; p already holds the base point here.
    if (len < 1e-9)
        return RC_ZERO_DERIVATIVE;
    p = p + side * (m_dDistance / len);
    return RC_SUCCESS;
}

long COffsetCurve::Evaluate(double t, C3Point& p, C3Point& d) const
{
    C3Point r[3];
    const long rc = m_pBase->Evaluate(t, 2, r);
    if (rc != RC_SUCCESS)
        return rc;
    const double sigma = r[1].Norm();
    if (sigma < 1e-9)
        return RC_ZERO_DERIVATIVE;
    const C3Point u = r[1] / sigma;
    // The part of the second derivative along the tangent. Taking left * k from a leaves only the
    // turning of the unit tangent, which over sigma is the derivative of left.
    const double k = r[2] * u;
    const C3Point left = m_normal ^ u;
    const C3Point a = m_normal ^ r[2];
    p = r[0] + left * m_dDistance;
    d = r[1] + (a - left * k) * (m_dDistance / sigma);
    return RC_SUCCESS;
}

long COffsetCurve::Evaluate(double t, C3Point& P, C3Point& T, double& k, double* speed, C3Point* normal) const
{
    double sigma = 0.0;
    const long rc = m_pBase->Evaluate(t, P, T, k, &sigma, normal);
    if (rc != RC_SUCCESS)
        return rc;
    const CNormal n(normal);
    P = P + (n ^ T) * m_dDistance;
    // Moving left by the distance scales speed by 1 - distance * k: with k = 0.5 (radius 2) and
    // distance 0.5, c is 0.75 and the curvature 0.667, radius 1.5.
    double c = 1.0 - m_dDistance * k;
    k = k / c;
    c *= sigma;
    if (c < 0.0)
    {
        T = T * -1.0;
        c = -c;
    }
    if (speed)
        *speed = c;
    return RC_SUCCESS;
}

long COffsetCurve::Seeds(CRealArray& seeds, double* from, double* to) const
{
    // Missing bounds come from this curve's own domain, which may differ from the base's.
    double a = from ? *from : m_dStart;
    double b = to ? *to : m_dEnd;
    return m_pBase->Seeds(seeds, &a, &b);
}

long COffsetCurve::SetDomain(double a, double b)
{
    if (a > b)
        return RC_BAD_INPUT;
    m_dStart = a;
    m_dEnd = b;
    return RC_SUCCESS;
}

long COffsetCurve::ResetStart(double x)
{
    // Written negated so that NaN is refused too; equal ends are also refused, though SetDomain
    // accepts them.
    if (!(x < m_dEnd))
        return RC_BAD_INPUT;
    m_dStart = x;
    return RC_SUCCESS;
}

long COffsetCurve::ResetEnd(double x)
{
    if (!(x > m_dStart))
        return RC_BAD_INPUT;
    m_dEnd = x;
    return RC_SUCCESS;
}
