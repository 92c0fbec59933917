#pragma once

#include "orrery/kernel/GeoDefs.h"

#include <vector>

// A real polynomial c0 + c1 x + c2 x^2 + ..., constant term first, with closed-form real roots for degrees
// 2 to 4. Internal to the library (the quartics of ellipse intersections and perpendiculars); owns its
// coefficients.
class CPolynomial
{
public:
    explicit CPolynomial(int degree);
    CPolynomial(double c0, double c1, double c2);
    CPolynomial(double c0, double c1, double c2, double c3, double c4);
    CPolynomial(const CPolynomial& other);
    virtual ~CPolynomial();

    virtual double Evaluate(double x) const;
    virtual void SetDegree(int n);
    virtual int Degree() const { return m_nCount - 1; }
    // A new polynomial owned by the caller.
    virtual CPolynomial* Derivative() const;
    // Empties roots and fills it with the real roots; drops negligible leading coefficients for good.
    virtual bool FindRoots(std::vector<double>& roots);
    // The real roots within [a, b], found by bisection between the ends and the derivative's roots.
    virtual bool RootsInInterval(std::vector<double>& roots, double a, double b) const;
    virtual bool operator==(const CPolynomial& other) const;
    virtual bool operator!=(const CPolynomial& other) const { return !(*this == other); }
    virtual CPolynomial& operator=(const CPolynomial& other);
    virtual CPolynomial& operator*=(double s);
    virtual CPolynomial& operator*=(const CPolynomial& other);

    double Coefficient(int i) const { return m_pCoefficients[i]; }
    void SetCoefficient(int i, double c) { m_pCoefficients[i] = c; }

private:
    double* m_pCoefficients = nullptr;
    int m_nCount = 0;
};

// The real roots of c0 + c1 x + c2 x^2 (+ c3 x^3 (+ c4 x^4)), appended to roots in the documented order.
void QuadraticRoots(double c0, double c1, double c2, std::vector<double>& roots);
void CubicRoots(double c0, double c1, double c2, double c3, std::vector<double>& roots);
bool QuarticRoots(double c0, double c1, double c2, double c3, double c4, std::vector<double>& roots);
