#pragma once

#include "orrery/kernel/Curve.h"

#include <limits>

// Newton-type solvers on curve parameters. Each step replaces a curve near its current parameter by its
// osculating line or circle and solves the problem exactly for those elements. Solvers hold plain pointers
// to curves they do not own; they live on the stack of one call and allocate nothing.
class C1CurveSolver
{
public:
    C1CurveSolver() = default;
    explicit C1CurveSolver(const CCurve* c) : m_pCurve(c) {}
    C1CurveSolver(const C1CurveSolver&) = default;
    C1CurveSolver& operator=(const C1CurveSolver&) = default;
    virtual ~C1CurveSolver() = default;

    virtual long CorrectLine() { return Fail(); }
    virtual long CorrectArc() { return Fail(); }
    virtual int IsSatisfied() { return 0; }

    // Iterates from the seed; 0 also when it stopped without satisfying its test (callers read the
    // distance), RC_NO_RESULT when the parameter left the domain, or the first failing evaluation's code.
    long Solve(double seed);
    C3Point Point() const { return m_ptPoint; }
    double Parameter() const { return m_dT; }
    long Fail();

protected:
    enum Element
    {
        STALLED,
        STRAIGHT,
        CIRCLE,
    };
    long BuildElement(Element& e);

    const CCurve* m_pCurve = nullptr;
    double m_dT = 0.0;
    double m_dStep = 0.0;
    C3Point m_ptPoint;
    C3Point m_ptTangent;
    double m_dSpeed = 0.0;
    C3Point m_ptCentre;
    double m_dRadius = 0.0;
    int m_nStop = 0;
};

// Foot point of a target point on a curve.
class CPullBack : public C1CurveSolver
{
public:
    CPullBack() = default;
    // sqTol is the square of the distance tolerance.
    CPullBack(const CCurve* c, C3Point q, double sqTol) : C1CurveSolver(c), m_ptTarget(q), m_dSqTol(sqTol) {}

    long CorrectLine() override;
    long CorrectArc() override;
    int IsSatisfied() override;
    double SqDistance() const { return m_dSqDistance; }

protected:
    C3Point m_ptTarget;
    double m_dSqTol = 0.0;
    double m_dSqDistance = 0.0;
};

// Foot point measured in the xy plane.
class CXYPullBack : public CPullBack
{
public:
    CXYPullBack() = default;
    CXYPullBack(const CCurve* c, C3Point q, double sqTol) : CPullBack(c, q, sqTol) {}

    long CorrectLine() override;
    int IsSatisfied() override;
};

class C2CurveSolver
{
public:
    C2CurveSolver() = default;
    C2CurveSolver(CCurve* c1, CCurve* c2);
    C2CurveSolver(const C2CurveSolver&) = default;
    C2CurveSolver& operator=(const C2CurveSolver&) = default;
    virtual ~C2CurveSolver() = default;

    // The int arguments name which curve (0 or 1) plays which role.
    virtual long CorrectPointLine(int, int) { return Fail(); }
    virtual long CorrectPointArc(int, int) { return Fail(); }
    virtual long CorrectLineLine() { return Fail(); }
    virtual long CorrectLineArc(int, int) { return Fail(); }
    virtual long CorrectArcArc() { return Fail(); }
    virtual int IsSatisfied() { return 0; }

    long Solve(double seed1, double seed2);
    int Singular();
    double Parameter(int i) const { return m_dT[i]; }
    C3Point Point(int i) const { return m_ptPoint[i]; }
    long Fail();
    void Initialize();

protected:
    enum Element
    {
        STALLED,
        STRAIGHT,
        CIRCLE,
    };
    long BuildElement(int i, Element& e);

    CCurve* m_pCurve[2] = {nullptr, nullptr};
    double m_dT[2] = {0.0, 0.0};
    double m_dStep[2] = {0.0, 0.0};
    C3Point m_ptPoint[2];
    C3Point m_ptTangent[2];
    double m_dSpeed[2] = {0.0, 0.0};
    C3Point m_ptCentre[2];
    double m_dRadius[2] = {0.0, 0.0};
    int m_nStop = 0;
};

// Nearest points of two curves (and their crossings, where the distance vanishes).
class CCurvesDistance : public C2CurveSolver
{
public:
    CCurvesDistance() = default;
    CCurvesDistance(CCurve* c1, CCurve* c2, double tol) : C2CurveSolver(c1, c2), m_dSqTol(tol * tol) {}

    long CorrectPointLine(int i, int j) override;
    long CorrectPointArc(int i, int j) override;
    long CorrectLineLine() override;
    long CorrectLineArc(int i, int j) override;
    long CorrectArcArc() override;
    int IsSatisfied() override;
    double SqDist() const { return m_dSqDist; }

protected:
    double m_dSqTol = 0.0;
    double m_dSqDist = std::numeric_limits<double>::infinity();
};

class CCurvesXYDistance : public CCurvesDistance
{
public:
    CCurvesXYDistance() = default;
    CCurvesXYDistance(CCurve* c1, CCurve* c2, double tol) : CCurvesDistance(c1, c2, tol) {}
    int IsSatisfied() override;
};

// A line touching both curves where they bend.
class CCommonTangent : public C2CurveSolver
{
public:
    CCommonTangent() = default;
    CCommonTangent(CCurve* c1, CCurve* c2) : C2CurveSolver(c1, c2) {}
    long CorrectArcArc() override;
    int IsSatisfied() override;
};

// Nearest points of two curves; dist is in and out (the largest distance of interest goes in).
long Distance(CCurve* c1, CCurve* c2, double& dist, double& t1, double& t2, C3Point& p1, C3Point& p2,
              double tol);
long CommonTangent(CCurve* c1, CCurve* c2, double seed1, double seed2, double& t1, double& t2);
