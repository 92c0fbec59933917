/*
 * Newton iteration confined to a domain, a linear map, and closed-form solvers for quadratic and
 * trigonometric equations. NewtonRaphson alternates Evaluate with Clip, which pulls each iterate
 * back towards the domain and, through two flags held by the caller, ends a search that keeps
 * pushing past one bound. The two solvers are free functions without state and report through
 * return codes and reference arguments.
 */
#include "orrery/kernel/RealFunction.h"

#include <cfloat>
#include <cmath>
#include <new>

// Without a period, t is set to the bound it passed and that side's flag is raised; an iterate not
// beyond that bound lowers it again. On [0, 1], -0.3 becomes 0 and a following -0.2 answers 1.
int CRealFunction::Clip(double& t, int& lowHit, int& highHit)
{
    const double period = Period();
    if (t < m_dStart - 1e-9)
    {
        if (period != 0.0)
        {
            while (t < m_dStart)
                t += period;
            return 0;
        }
        if (lowHit)
            return 1;
        lowHit = 1;
        t = m_dStart;
    }
    else
    {
        lowHit = 0;
    }
    if (t > m_dEnd + 1e-9)
    {
        if (period == 0.0)
        {
            if (highHit)
                return 1;
            highHit = 1;
            t = m_dEnd;
        }
        else
        {
            while (t > m_dEnd)
                t -= period;
        }
    }
    else
    {
        highHit = 0;
    }
    return 0;
}

long CRealFunction::NewtonRaphson(double seed, double& root)
{
    root = seed;
    // With an iteration limit below 1 the loop never runs, and this start value makes the final
    // test answer RC_NO_RESULT.
    double value = DBL_MAX;
    double derivative = 1.0;
    int lowHit = 0;
    int highHit = 0;
    for (int i = 1; m_nIterationLimit >= 1; ++i)
    {
        const long status = Evaluate(root, value, derivative);
        if (status != RC_SUCCESS)
            return status;
        // The derivative test comes before the quotient, so a flat spot ends the loop without a
        // division by almost zero.
        if (std::fabs(value) <= m_dStepTolerance || std::fabs(derivative) <= 1e-9 ||
            std::fabs(value / derivative) <= m_dStepTolerance)
            break;
        root -= value / derivative;
        if (Clip(root, lowHit, highHit) == 1 || i + 1 > m_nIterationLimit)
            break;
    }
    return std::fabs(value) <= m_dValueTolerance ? RC_SUCCESS : RC_NO_RESULT;
}

CLinearFunction::CLinearFunction()
{
    m_dEnd = 1.0;
}

CLinearFunction::CLinearFunction(double start, double end, double startValue, double endValue)
    : m_dA(startValue), m_dB(endValue)
{
    m_dStart = start;
    m_dEnd = end;
}

CRealFunction* CLinearFunction::Clone() const
{
    return new (std::nothrow) CLinearFunction(*this);
}

long CLinearFunction::Evaluate(double t, double& value, double& derivative)
{
    const double span = m_dEnd - m_dStart;
    if (std::fabs(span) <= 1e-9)
    {
        value = m_dA;
        derivative = 0.0;
        return RC_FAILURE;
    }
    // From 2 to 4 with values 10 and 20, t = 3 gives (1 * 20 + 1 * 10) / 2 = 15 and slope 5.
    value = ((t - m_dStart) * m_dB + (m_dEnd - t) * m_dA) / span;
    derivative = (m_dB - m_dA) / span;
    return RC_SUCCESS;
}

long CLinearFunction::Evaluate(double t, double& value)
{
    double derivative = 0.0;
    return Evaluate(t, value, derivative);
}

long SolveQuadratic(double a, double b, double c, double& r1, double& r2)
{
    const double D = b * b - a * c;
    if (D < 0.0)
        return RC_NO_RESULT;
    const double e = std::sqrt(D);
    // The sign is chosen so that b and the root add up rather than cancel; the other solution
    // follows from the product c / a. For a = 1, b = -3, c = 8: q = 4, r2 = 4, r1 = 2.
    const double q = b > 0.0 ? -b - e : e - b;
    if (q == 0.0)
    {
        // b = 0 and D = 0: a double root at 0 when a is not 0, no determinate root when it is.
        if (a == 0.0)
            return RC_NO_RESULT;
        r1 = r2 = 0.0;
        return RC_SUCCESS;
    }
    if (std::fabs(q) * 1e-15 <= std::fabs(a))
    {
        r2 = q / a;
        r1 = c / q;
        return RC_SUCCESS;
    }
    // Here a is negligible against q, which leaves the linear equation 2 b x + c = 0.
    if (std::fabs(c) * 1e-15 > std::fabs(b))
        return RC_NO_RESULT;
    r1 = r2 = c / (-2.0 * b);
    return RC_SUCCESS;
}

long SolveTrigEquation1(double a, double b, double c, int& count, double& t1, double& t2)
{
    count = 0;
    const double r = std::hypot(a, b);
    if (r <= 1e-9)
        return RC_FAILURE;
    const double phi = std::atan2(b, a);
    t1 = phi;
    // The left side equals r cos(t - phi) + c, so cos(t - phi) must be k. Near 1 or -1 the two
    // solutions merge into one, and the returns below keep acos within its range.
    const double k = -c / r;
    if (std::fabs(k) > 1.000000001)
        return RC_SUCCESS;
    count = 1;
    if (k > 0.999999999)
        return RC_SUCCESS;
    if (k < -0.999999999)
    {
        t1 = phi + 3.1415926535898;
        return RC_SUCCESS;
    }
    count = 2;
    const double delta = std::acos(k);
    t2 = phi + delta;
    t1 = phi - delta;
    return RC_SUCCESS;
}
