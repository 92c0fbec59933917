#pragma once

#include "orrery/kernel/Point.h"

class CTransform;

// An axis-aligned box. The empty box has every minimum at the largest double and every maximum at its
// negative, so the first point added sets all six bounds; nothing else marks it empty.
class CExtents
{
public:
    CExtents();
    CExtents(double minX, double maxX, double minY, double maxY, double minZ, double maxZ);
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

    void Reset();
    void Update(const C3Point& p);
    // The image of p under T when T is given, else p.
    void Update(const C3Point& p, CTransform* T);
    void Update(const CExtents& e);
    void UpdateX(const C3Point& p);
    void UpdateY(const C3Point& p);
    void UpdateZ(const C3Point& p);
    void Inflate(double d);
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
