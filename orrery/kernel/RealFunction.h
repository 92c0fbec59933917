#pragma once

#include "orrery/kernel/GeoArray.h"
#include "orrery/kernel/GeoDefs.h"

// A real function of one parameter over a domain: an integrand, a reparametrisation or the target of a
// Newton search that keeps its iterates inside the domain.
class CRealFunction : public CGeoObject
{
public:
    CRealFunction() = default;
    CRealFunction(const CRealFunction&) = default;
    CRealFunction& operator=(const CRealFunction&) = default;

    virtual CRealFunction* Clone() const = 0;
    virtual double Period() const { return 0.0; }
    virtual long Evaluate(double, double&, double&) { return RC_FAILURE; }
    virtual long Evaluate(double, double&) { return RC_FAILURE; }

    double Start() const { return m_dStart; }
    double End() const { return m_dEnd; }
    // Answers 1 when an iterate left the domain on the same side twice in a row: the search must stop.
    int Clip(double& t, int& lowHit, int& highHit);
    long NewtonRaphson(double seed, double& root);

protected:
    double m_dStart = 0.0;
    double m_dEnd = 0.0;
    double m_dValueTolerance = 1e-9;
    double m_dStepTolerance = 1e-15;
    int m_nIterationLimit = 20;
};

// The linear map taking start to A and end to B; extrapolates outside the domain.
class CLinearFunction : public CRealFunction
{
public:
    CLinearFunction();
    CLinearFunction(double start, double end, double startValue, double endValue);

    CRealFunction* Clone() const override;
    long Evaluate(double t, double& value, double& derivative) override;
    long Evaluate(double t, double& value) override;

private:
    double m_dA = 0.0;
    double m_dB = 1.0;
};

class CCurve;

// A strictly monotone C1 interpolant of values and slopes at parameters, made of linear-fractional pieces:
// the value is x / y along a degree-1 NURBS curve of homogeneous pairs (v W, W). Owns its curve.
class CRationalFunction : public CRealFunction
{
public:
    CRationalFunction() = default;
    CRationalFunction(const CRealArray& params, const CRealArray& values, const CRealArray& slopes,
                      long& status);
    CRationalFunction(const CRationalFunction&) = delete;
    CRationalFunction& operator=(const CRationalFunction&) = delete;
    ~CRationalFunction() override;

    CRealFunction* Clone() const override;
    long Evaluate(double t, double& value, double& derivative) override;
    // Clamps t into the domain; answers 1 (value unwritten) where the denominator vanishes.
    long Evaluate(double t, double& value) override;
    const CCurve* Curve() const { return m_pCurve; }

private:
    CCurve* m_pCurve = nullptr;
};

// The real roots of a x^2 + 2 b x + c = 0; RC_NO_RESULT when there is none.
long SolveQuadratic(double a, double b, double c, double& r1, double& r2);
// The solutions of a cos t + b sin t + c = 0 (count 0, 1 or 2); -1 when a and b both vanish.
long SolveTrigEquation1(double a, double b, double c, int& count, double& t1, double& t2);
