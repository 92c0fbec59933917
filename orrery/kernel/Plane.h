#pragma once

#include "orrery/kernel/Transform.h"
#include "orrery/kernel/Vector.h"

class CLine;
class CRay;

enum SURFACETYPE
{
    SURFACE_PLANE = 0,
};

// The abstract surface: curves and points are projected onto it and rays hit-tested against it.
class CSurface : public CGeoObject
{
public:
    CSurface() = default;
    CSurface(const CSurface&) : CGeoObject() {}
    CSurface& operator=(const CSurface&) { return *this; }

    virtual CSurface* Clone() const = 0;
    virtual SURFACETYPE Type() const = 0;
    virtual long Transform(CTransform&) { return RC_FAILURE; }
    virtual long TransformCopy(CTransform&, CSurface*& out) const
    {
        out = nullptr;
        return RC_FAILURE;
    }
    virtual long Evaluate(double, double, C3Point&) const { return RC_FAILURE; }
    virtual long NearestPoint(C3Point, C3Point&, double&, double&, double&) const { return RC_FAILURE; }
    virtual int HitTest(const CRay&, double&) const { return 0; }
    virtual long ProjectPoint(const C3Point&, const C3Vector&, C3Point&, bool) const { return RC_FAILURE; }
    virtual long ProjectVector(const C3Vector&, const C3Vector&, C3Vector&, bool) const { return RC_FAILURE; }
    virtual int Equal(const CSurface&) const { return 0; }
    virtual double DistanceTo(const C3Point&) const { return -1.0; }
};

enum PLANETYPE
{
    PLANE_XY = 0,
    PLANE_YZ = 1,
    PLANE_ZX = 2,
    PLANE_OTHER = 3,
};

// An oriented plane with a right-handed frame (origin, unit normal, unit U axis; V = normal x U). Owns a
// cached world-to-plane transform, built once and reused by the projections.
class CPlane : public CSurface
{
public:
    CPlane();
    explicit CPlane(PLANETYPE type);
    CPlane(const C3Point& origin, const C3Vector& normal, const C3Vector& uAxis);
    // No U axis counts as the hint (1, 0, 0).
    CPlane(const C3Point& origin, const C3Vector& normal, const C3Vector* uAxis);
    explicit CPlane(const C3Vector& normal);
    CPlane(const CPlane& other);
    CPlane& operator=(const CPlane& other);
    ~CPlane() override;

    CSurface* Clone() const override;
    SURFACETYPE Type() const override { return SURFACE_PLANE; }
    long Transform(CTransform& T) override;
    long TransformCopy(CTransform& T, CSurface*& out) const override;
    long Evaluate(double u, double v, C3Point& out) const override;
    long NearestPoint(C3Point p, C3Point& foot, double& u, double& v, double& w) const override;
    // Where the ray's line meets the plane, in front of the start point or behind it.
    int HitTest(const CRay& ray, double& distance) const override;
    long ProjectPoint(const C3Point& p, const C3Vector& direction, C3Point& out,
                      bool planeCoordinates) const override;
    long ProjectVector(const C3Vector& vector, const C3Vector& direction, C3Vector& out,
                       bool planeCoordinates) const override;
    int Equal(const CSurface& surface) const override;
    double DistanceTo(const C3Point& p) const override;

    C3Point GetOrigin() const { return m_ptOrigin; }
    C3Vector GetUAxis() const { return m_vUAxis; }
    const C3Vector& GetNormal() const { return m_vNormal; }
    C3Point Normal() const { return m_vNormal.AsPoint(); }
    void SetOrigin(const C3Point& p);
    void SetNormal(const C3Vector& n);
    void SetUAxis(const C3Vector& u);
    CAffine WcsToEcsTransform() const;

    C3Point Mirror(const C3Point& p) const;
    int IsOnPlane(const C3Point& p) const;
    int IsParallelTo(const CPlane& other) const;
    int IsPerpendicularTo(const CPlane& other) const;
    int PlaneType() const;
    int IntersectWith(const CPlane& b, const CPlane& c, C3Point& point) const;
    // The common line as a new unbounded line (caller owns); null for parallel planes.
    CLine* IntersectWith(const CPlane& other) const;

private:
    void Frame(const C3Point& origin, const C3Vector& normal, const C3Vector& uHint);
    CAffine FreshFrame() const;
    void DropCache();

    C3Point m_ptOrigin;
    C3Vector m_vNormal;
    C3Vector m_vUAxis;
    mutable CAffine* m_pWcsToEcs = nullptr;
};
