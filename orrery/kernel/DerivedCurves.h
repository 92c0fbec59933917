#pragma once

#include "orrery/kernel/Curve.h"

// Light curves that present another curve differently without copying it. Each keeps a pointer to its base
// curve, which it does not own and which must outlive it.

// A base curve seen through a transform (not owned either).
class CTransformedCurve : public CCurve
{
public:
    CTransformedCurve() = default;
    CTransformedCurve(const CCurve* base, CTransform* transform, long& status);
    CTransformedCurve(const CTransformedCurve& other) = default;
    CTransformedCurve& operator=(const CTransformedCurve& other) = default;

    CCurve* Clone() const override;
    double Start() const override { return m_pBase->Start(); }
    double End() const override { return m_pBase->End(); }
    double Period() const override { return m_pBase->Period(); }
    using CCurve::Evaluate;
    long Evaluate(double t, C3Point& p) const override;
    CURVETYPE Type() const override { return TYPE_TRANSFORMED; }
    int Planar() const override { return m_pBase->Planar(); }
    const CCurve* GetBaseCurve() const { return m_pBase; }

private:
    const CCurve* m_pBase = nullptr;
    CTransform* m_pTransform = nullptr;
};

// A base curve with a new parameter: the point at s is the base's at map(s). Owns the map.
class CMappedCurve : public CCurve
{
public:
    CMappedCurve() = default;
    CMappedCurve(CCurve* base, CRealFunction* map) : m_pBase(base), m_pMap(map) {}
    CMappedCurve(const CMappedCurve& other);
    CMappedCurve& operator=(const CMappedCurve& other);
    ~CMappedCurve() override;
    // A new mapped curve over base through map, which it takes (deleting it when the curve cannot be made);
    // out is the caller's. RC_NO_MEMORY without a map.
    static long Make(CCurve* base, CRealFunction* map, CCurve*& out);
    // The same through the rational function with the values t and slopes w at the parameters s.
    static long Make(CCurve* base, const CRealArray& s, const CRealArray& t, const CRealArray& w,
                     CCurve*& out);

    CCurve* Clone() const override;
    double Start() const override { return m_pMap ? m_pMap->Start() : 0.0; }
    double End() const override { return m_pMap ? m_pMap->End() : 0.0; }
    double Period() const override { return 0.0; }
    using CCurve::Evaluate;
    long Evaluate(double s, C3Point& p, C3Point& d) const override;
    long Evaluate(double s, C3Point& p) const override;
    CURVETYPE Type() const override { return TYPE_MAPPED; }
    int Planar() const override { return m_pBase ? m_pBase->Planar() : 0; }
    CCurve* GetBaseCurve() const { return m_pBase; }
    const CRealFunction* Map() const { return m_pMap; }

private:
    CCurve* m_pBase = nullptr;
    CRealFunction* m_pMap = nullptr;
};

// A base curve moved sideways by a fixed distance along its tangent turned left about a normal.
class COffsetCurve : public CCurve
{
public:
    COffsetCurve() = default;
    COffsetCurve(const CCurve* base, double distance, C3Point* normal);
    COffsetCurve(const COffsetCurve& other) = default;
    COffsetCurve& operator=(const COffsetCurve& other) = default;

    CCurve* Clone() const override;
    double Start() const override { return m_dStart; }
    double End() const override { return m_dEnd; }
    double Period() const override { return m_pBase->Period(); }
    long Evaluate(double t, C3Point& P, C3Point& T, double& k, double* speed, C3Point* normal) const override;
    long Evaluate(double t, C3Point& p, C3Point& d) const override;
    long Evaluate(double t, C3Point& p) const override;
    using CCurve::Evaluate;
    int Planar() const override { return m_pBase->Planar(); }
    long Seeds(CRealArray& seeds, double* from, double* to) const override;
    long SetDomain(double a, double b) override;
    long ResetStart(double x) override;
    long ResetEnd(double x) override;
    void SetOffset(double distance) { m_dDistance = distance; }
    double Distance() const { return m_dDistance; }

private:
    const CCurve* m_pBase = nullptr;
    double m_dDistance = 0.0;
    CNormal m_normal{nullptr};
    double m_dStart = 0.0;
    double m_dEnd = 0.0;
};
