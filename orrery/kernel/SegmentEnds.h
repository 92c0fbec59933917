#pragma once

#include "orrery/kernel/ByteStream.h"
#include "orrery/kernel/Curve.h"
#include "orrery/kernel/Plane.h"

#include <cmath>
#include <initializer_list>

// The steps that a curve given by two end points takes on those points alone: a segment and a frame keep
// their ends alike, and store, box, move and project them alike.
namespace orrery_ends
{
// The user data and both points of a record without its tag word (52 bytes); RC_BAD_INPUT when fewer
// bytes remain.
inline long Unpack(CCurve& curve, unsigned char*& cursor, const unsigned char* end, C3Point& a, C3Point& b)
{
    if (orrery_stream::Remaining(cursor, end) < 52)
        return RC_BAD_INPUT;
    curve.SetUserData(orrery_stream::ReadInt32(cursor));
    a.Unpack(cursor);
    b.Unpack(cursor);
    // Points that are not numbers would send every later test after NaNs.
    for (const double v : {a.x, a.y, a.z, b.x, b.y, b.z})
        if (!std::isfinite(v))
            return RC_BAD_INPUT;
    return RC_SUCCESS;
}

// The tag word and both points, after the curve's own header.
inline void Pack(unsigned char*& cursor, int32_t nTag, const C3Point& a, const C3Point& b)
{
    orrery_stream::WriteInt32(cursor, nTag);
    a.Pack(cursor);
    b.Pack(cursor);
}

inline long UpdateExtents(int skipStart, CExtents& box, CAffine* transform, const C3Point& a,
                          const C3Point& b)
{
    if (!skipStart)
        box.Update(a, transform);
    box.Update(b, transform);
    return RC_SUCCESS;
}

// Only affine maps keep a segment straight.
inline long Transform(CTransform& T, C3Point& a, C3Point& b)
{
    if (!T.Affine())
        return RC_FAILURE;
    T.ApplyToPoint(a, a);
    T.ApplyToPoint(b, b);
    return RC_SUCCESS;
}

inline long Move(const C3Point& delta, C3Point& a, C3Point& b)
{
    a += delta;
    b += delta;
    return RC_SUCCESS;
}

// A copy moved by dist to the left of the velocity v (about normal); the caller owns it.
inline long Offset(const CCurve& curve, C3Point v, double dist, C3Point* normal, CCurve*& out)
{
    out = nullptr;
    if (v.Norm() <= 1e-6)
        return RC_ZERO_DERIVATIVE;
    v.TurnLeft(normal);
    v.Unitize();
    CCurve* pCopy = curve.Clone();
    if (!pCopy)
        return RC_NO_MEMORY;
    pCopy->Move(v * dist);
    out = pCopy;
    return RC_SUCCESS;
}

// Both points projected on the plane, along dir when it is a direction, else straight onto it (onto a
// coordinate plane by dropping a coordinate); false when a point does not reach the plane.
inline bool Project(const CPlane& plane, const C3Vector& dir, bool planeCoords, C3Point& a, C3Point& b)
{
    const bool bDirection = dir.Size() == 3 && dir.Magnitude() > 1e-9;
    const int type = plane.PlaneType();
    for (C3Point* e : {&a, &b})
    {
        const C3Point p = *e;
        if (bDirection || type == PLANE_OTHER)
        {
            const C3Vector d = bDirection ? dir : C3Vector(plane.Normal()).Negate();
            if (plane.ProjectPoint(p, d, *e, planeCoords) != RC_SUCCESS)
                return false;
        }
        else if (type == PLANE_XY)
            *e = C3Point(p.x, p.y, 0.0);
        else if (type == PLANE_YZ)
            *e = planeCoords ? C3Point(p.y, p.z, 0.0) : C3Point(0.0, p.y, p.z);
        else
            *e = planeCoords ? C3Point(p.z, p.x, 0.0) : C3Point(p.x, 0.0, p.z);
    }
    return true;
}

// The unit direction from a to b; the x axis when the points coincide.
inline C3Point Direction(const C3Point& a, const C3Point& b)
{
    C3Point d = b - a;
    if (d.Unitize() != RC_SUCCESS)
        return C3Point(1.0, 0.0, 0.0);
    return d;
}

// The points agree within 1e-6 in every coordinate.
inline int Coincide(const C3Point& a, const C3Point& b)
{
    return std::fabs(a.x - b.x) <= 1e-6 && std::fabs(a.y - b.y) <= 1e-6 && std::fabs(a.z - b.z) <= 1e-6;
}
} // namespace orrery_ends
