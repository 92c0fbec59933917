#pragma once

#include "orrery/kernel/Point.h"

#include <algorithm>
#include <cfloat>

class CTransform;

// An axis-aligned box. The empty box has every minimum at the largest double and every maximum at its
// negative, so the first point added sets all six bounds; nothing else marks it empty.
class CExtents
{
public:
    CExtents() { Reset(); }
    CExtents(double minX, double maxX, double minY, double maxY, double minZ, double maxZ)
        : m_dMinX(minX), m_dMaxX(maxX), m_dMinY(minY), m_dMaxY(maxY), m_dMinZ(minZ), m_dMaxZ(maxZ)
    {
    }
    CExtents(const CExtents&) = default;
    CExtents& operator=(const CExtents&) = default;
    virtual ~CExtents() = default;

    double& MinX() { return m_dMinX; }
    double& MaxX() { return m_dMaxX; }
    double& MinY() { return m_dMinY; }
    double& MaxY() { return m_dMaxY; }
    double& MinZ() { return m_dMinZ; }
    double& MaxZ() { return m_dMaxZ; }
    double MinX() const { return m_dMinX; }
    double MaxX() const { return m_dMaxX; }
    double MinY() const { return m_dMinY; }
    double MaxY() const { return m_dMaxY; }
    double MinZ() const { return m_dMinZ; }
    double MaxZ() const { return m_dMaxZ; }

    // The small operations are inline: the region engine boxes every piece it reads.
    void Reset()
    {
        m_dMinX = m_dMinY = m_dMinZ = DBL_MAX;
        m_dMaxX = m_dMaxY = m_dMaxZ = -DBL_MAX;
    }
    void Update(const C3Point& p)
    {
        UpdateX(p);
        UpdateY(p);
        UpdateZ(p);
    }
    // The image of p under T when T is given, else p.
    void Update(const C3Point& p, CTransform* T);
    void Update(const CExtents& e)
    {
        m_dMinX = std::min(m_dMinX, e.m_dMinX);
        m_dMaxX = std::max(m_dMaxX, e.m_dMaxX);
        m_dMinY = std::min(m_dMinY, e.m_dMinY);
        m_dMaxY = std::max(m_dMaxY, e.m_dMaxY);
        m_dMinZ = std::min(m_dMinZ, e.m_dMinZ);
        m_dMaxZ = std::max(m_dMaxZ, e.m_dMaxZ);
    }
    void UpdateX(const C3Point& p)
    {
        m_dMinX = std::min(m_dMinX, p.x);
        m_dMaxX = std::max(m_dMaxX, p.x);
    }
    void UpdateY(const C3Point& p)
    {
        m_dMinY = std::min(m_dMinY, p.y);
        m_dMaxY = std::max(m_dMaxY, p.y);
    }
    void UpdateZ(const C3Point& p)
    {
        m_dMinZ = std::min(m_dMinZ, p.z);
        m_dMaxZ = std::max(m_dMaxZ, p.z);
    }
    void Inflate(double d)
    {
        m_dMinX -= d;
        m_dMinY -= d;
        m_dMinZ -= d;
        m_dMaxX += d;
        m_dMaxY += d;
        m_dMaxZ += d;
    }
    int Contain(const CExtents& e, int flat) const;
    // Strictly inside: a point on the boundary is not contained.
    int Contain(const C3Point& p, int flat) const;
    int Overlap(const CExtents& e, int flat) const;
    int Equal(const CExtents& e, double tol, int flat) const;
    void GetMinMax(const C3Point& dir, double& lo, double& hi) const;

private:
    double m_dMinX;
    double m_dMaxX;
    double m_dMinY;
    double m_dMaxY;
    double m_dMinZ;
    double m_dMaxZ;
};

enum PointBoxPosition
{
    PB_OUTSIDE = 0,
    PB_INSIDE = 1,
    PB_ON_EDGE = 2,
    PB_ON_CORNER = 3,
};

// Classifies p against the rectangle whose corner box[1] is shared by the sides to box[0] and box[2].
PointBoxPosition IsPointIn2DBox(const C3Point& p, C3Point* box, double tol);
