#pragma once

#include "orrery/kernel/Path.h"
#include "orrery/kernel/Sinks.h"

class CTransform;
class CAffine;

// A set of kernel paths that together bound an area (a filled shape read from a page): point tests,
// nearest point, box, transforms, and the distance and proximity tests between two regions. Owns its
// paths. Point tests reseed the library's random sequence so that they repeat; one thread at a time.
class CRegion : public CGeoObjectArray
{
public:
    CRegion() = default;
    // Copies every path; status RC_NO_MEMORY when a copy cannot be had, else the first failing status.
    CRegion(const CRegion& source, long& status);
    CRegion(const CRegion&) = delete;
    CRegion& operator=(const CRegion&) = delete;
    ~CRegion() override = default;

    CPath* Path(int i) const { return static_cast<CPath*>((*this)[i]); }

    // where: 0 outside, 1 on the boundary, 2 inside.
    long HitTest(const C3Point& p, double tol, int& where);
    int QuickHitTest(const C3Point& p, double tol, int noContainment);
    long TestIfContained(const C3Point& p, int maxRays, int& inside);
    long NearestPoint(int snappableOnly, const C3Point& p, C3Point& q, double* dist, CCurve** curve,
                      double* t, int* pathIndex, int* curveIndex) const;
    long UpdateExtents(int exact, CExtents& box, CAffine* transform) const;
    long Transform(CTransform* transform);
    long Move(const C3Point& delta);
    long Length(double& length) const;
    int Complexity() const;
};

// The sink of the overlap test: refuses the first shape, so that a boolean intersection that writes
// anything tells the caller that the operands share area.
class COverlapDetector : public CStorage
{
public:
    long NewShape() override { return RC_NO_RESULT; }
};

long RegionsDistance(CRegion* a, CRegion* b, double& dist);
// result 1 when the regions come closer than tol or one lies in the other; flags (may be null) say how.
long TestProximity(CRegion* a, CRegion* b, double tol, int& result, short* flags);
