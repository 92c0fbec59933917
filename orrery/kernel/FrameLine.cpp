#include "orrery/kernel/FrameLine.h"

#include "orrery/kernel/ByteStream.h"
#include "orrery/kernel/Plane.h"

#include <cmath>
#include <initializer_list>
#include <new>

COle2Frame::COle2Frame(unsigned char*& cursor) : CCurve(cursor)
{
    m_ptStart.Unpack(cursor);
    m_ptEnd.Unpack(cursor);
}

COle2Frame::COle2Frame(unsigned char*& cursor, const unsigned char* end, long& status)
{
    if (orrery_stream::Remaining(cursor, end) < 52)
    {
        status = RC_BAD_INPUT;
        return;
    }
    SetUserData(orrery_stream::ReadInt32(cursor));
    m_ptStart.Unpack(cursor);
    m_ptEnd.Unpack(cursor);
    status = RC_SUCCESS;
}

CCurve* COle2Frame::Clone() const
{
    return new (std::nothrow) COle2Frame(*this);
}

long COle2Frame::UpdateExtents(int, int skipStart, CExtents& box, CAffine* transform)
{
    if (!skipStart)
        box.Update(m_ptStart, transform);
    box.Update(m_ptEnd, transform);
    return RC_SUCCESS;
}

long COle2Frame::Transform(CTransform& T)
{
    if (!T.Affine())
        return RC_FAILURE;
    T.ApplyToPoint(m_ptStart, m_ptStart);
    T.ApplyToPoint(m_ptEnd, m_ptEnd);
    return RC_SUCCESS;
}

long COle2Frame::Pack(unsigned char*& cursor) const
{
    CCurve::Pack(cursor);
    orrery_stream::WriteInt32(cursor, 11);
    m_ptStart.Pack(cursor);
    m_ptEnd.Pack(cursor);
    return RC_SUCCESS;
}

long COle2Frame::Move(const C3Point& delta)
{
    m_ptStart += delta;
    m_ptEnd += delta;
    return RC_SUCCESS;
}

long COle2Frame::GetApproximation(double, CCurve*& out)
{
    out = Clone();
    return out ? RC_SUCCESS : RC_NO_MEMORY;
}

long COle2Frame::Offset(double dist, CCurve*& out, C3Point* normal) const
{
    out = nullptr;
    C3Point v = Velocity();
    if (v.Norm() <= 1e-6)
        return RC_ZERO_DERIVATIVE;
    v.TurnLeft(normal);
    v.Unitize();
    COle2Frame* pCopy = new (std::nothrow) COle2Frame(*this);
    if (!pCopy)
        return RC_NO_MEMORY;
    pCopy->Move(v * dist);
    out = pCopy;
    return RC_SUCCESS;
}

long COle2Frame::GetStartPoint(C3Point& p) const
{
    p = m_ptStart;
    return RC_SUCCESS;
}

long COle2Frame::GetEndPoint(C3Point& p) const
{
    p = m_ptEnd;
    return RC_SUCCESS;
}

CCurve* COle2Frame::ProjectTo(const CPlane& plane, const C3Vector& dir, bool planeCoords) const
{
    COle2Frame* pOut = new (std::nothrow) COle2Frame(*this);
    if (!pOut)
        return nullptr;
    const bool bDirection = dir.Size() == 3 && dir.Magnitude() > 1e-9;
    const int type = plane.PlaneType();
    for (C3Point* e : {&pOut->m_ptStart, &pOut->m_ptEnd})
    {
        const C3Point p = *e;
        if (bDirection || type == PLANE_OTHER)
        {
            const C3Vector d = bDirection ? dir : C3Vector(plane.Normal()).Negate();
            if (plane.ProjectPoint(p, d, *e, planeCoords) != RC_SUCCESS)
            {
                delete pOut;
                return nullptr;
            }
        }
        else if (type == PLANE_XY)
            *e = C3Point(p.x, p.y, 0.0);
        else if (type == PLANE_YZ)
            *e = planeCoords ? C3Point(p.y, p.z, 0.0) : C3Point(0.0, p.y, p.z);
        else
            *e = planeCoords ? C3Point(p.z, p.x, 0.0) : C3Point(p.x, 0.0, p.z);
    }
    pOut->SetAs2DCurve(planeCoords);
    return pOut;
}

C3Point COle2Frame::Direction() const
{
    C3Point d = m_ptEnd - m_ptStart;
    if (d.Unitize() != RC_SUCCESS)
        return C3Point(1.0, 0.0, 0.0);
    return d;
}

long COle2Frame::GetEnds(C3Point& a, C3Point& b) const
{
    a = m_ptStart;
    b = m_ptEnd;
    return RC_SUCCESS;
}

int COle2Frame::ProjectToXYPlane()
{
    m_ptStart.z = 0.0;
    m_ptEnd.z = 0.0;
    return 1;
}

int COle2Frame::IsDegenerated() const
{
    return std::fabs(m_ptStart.x - m_ptEnd.x) <= 1e-6 && std::fabs(m_ptStart.y - m_ptEnd.y) <= 1e-6 &&
           std::fabs(m_ptStart.z - m_ptEnd.z) <= 1e-6;
}
