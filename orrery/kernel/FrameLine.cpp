/*
 * Implements a two-point entity by handing its end points to the orrery_ends helpers, which CLine
 * uses as well, so a change in those helpers reaches both classes. Results made here are new
 * objects that pass to the caller, and a failed allocation shows as a null pointer or
 * RC_NO_MEMORY.
 */
#include "orrery/kernel/FrameLine.h"

#include "orrery/kernel/SegmentEnds.h"

#include <new>

COle2Frame::COle2Frame(unsigned char*& cursor) : CCurve(cursor)
{
    m_ptStart.Unpack(cursor);
    m_ptEnd.Unpack(cursor);
}

COle2Frame::COle2Frame(unsigned char*& cursor, const unsigned char* end, long& status)
{
    // The base is default-constructed and the helper fills the whole object, so status must be
    // checked before the points are used.
    status = orrery_ends::Unpack(*this, cursor, end, m_ptStart, m_ptEnd);
}

CCurve* COle2Frame::Clone() const
{
    return new (std::nothrow) COle2Frame(*this);
}

long COle2Frame::UpdateExtents(int, int skipStart, CExtents& box, CAffine* transform)
{
    return orrery_ends::UpdateExtents(skipStart, box, transform, m_ptStart, m_ptEnd);
}

long COle2Frame::Transform(CTransform& T)
{
    return orrery_ends::Transform(T, m_ptStart, m_ptEnd);
}

long COle2Frame::Pack(unsigned char*& cursor) const
{
    // The base part goes first, then the points in the order start, end; the cursor constructor
    // reads the points in that same order.
    CCurve::Pack(cursor);
    orrery_ends::Pack(cursor, 11, m_ptStart, m_ptEnd);
    return RC_SUCCESS;
}

long COle2Frame::Move(const C3Point& delta)
{
    return orrery_ends::Move(delta, m_ptStart, m_ptEnd);
}

long COle2Frame::GetApproximation(double, CCurve*& out)
{
    out = Clone();
    return out ? RC_SUCCESS : RC_NO_MEMORY;
}

long COle2Frame::Offset(double dist, CCurve*& out, C3Point* normal) const
{
    return orrery_ends::Offset(*this, Velocity(), dist, normal, out);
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
    // Working on a copy keeps this entity unchanged and carries its other data over; when the
    // projection fails the copy is deleted and null is answered.
    COle2Frame* pOut = new (std::nothrow) COle2Frame(*this);
    if (!pOut)
        return nullptr;
    if (!orrery_ends::Project(plane, dir, planeCoords, pOut->m_ptStart, pOut->m_ptEnd))
    {
        delete pOut;
        return nullptr;
    }
    pOut->SetAs2DCurve(planeCoords);
    return pOut;
}

C3Point COle2Frame::Direction() const
{
    return orrery_ends::Direction(m_ptStart, m_ptEnd);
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
    return orrery_ends::Coincide(m_ptStart, m_ptEnd);
}
