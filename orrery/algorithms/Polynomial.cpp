#include "orrery/algorithms/Polynomial.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
constexpr double kNegligible = 1e-6;

double CubeRoot(double v)
{
    const double r = std::pow(std::fabs(v), 0.3333333333333333);
    return v < 0.0 ? -r : r;
}

void AddZeroUnlessPresent(std::vector<double>& roots, size_t first)
{
    for (size_t i = first; i < roots.size(); ++i)
        if (std::fabs(roots[i]) <= kNegligible)
            return;
    roots.push_back(0.0);
}
} // namespace

void QuadraticRoots(double c0, double c1, double c2, std::vector<double>& roots)
{
    double disc = c1 * c1 - 4.0 * c2 * c0;
    if (std::fabs(disc) < kNegligible)
        disc = 0.0;
    if (disc > 0.0)
    {
        const double s = std::sqrt(disc);
        roots.push_back((s - c1) / (2.0 * c2));
        roots.push_back((-c1 - s) / (2.0 * c2));
    }
    else if (disc == 0.0)
    {
        roots.push_back(-c1 / (2.0 * c2));
    }
}

void CubicRoots(double c0, double c1, double c2, double c3, std::vector<double>& roots)
{
    if (std::fabs(c0) <= kNegligible)
    {
        const size_t first = roots.size();
        if (std::fabs(c3) > kNegligible)
            QuadraticRoots(c1, c2, c3, roots);
        AddZeroUnlessPresent(roots, first);
        return;
    }
    if (std::fabs(c3) <= kNegligible)
    {
        // Not a cubic after all: the caller dropped nothing, so solve what is left.
        if (std::fabs(c2) > kNegligible)
            QuadraticRoots(c0, c1, c2, roots);
        return;
    }
    const double a = c2 / c3, b = c1 / c3, c = c0 / c3;
    const double s = a / 3.0;
    const double q = (2.0 * a * a * a - 9.0 * a * b + 27.0 * c) / 27.0;
    const double h = q / 2.0;
    const double p = (3.0 * b - a * a) / 3.0;
    const double D = p * p * p / 27.0 + q * q / 4.0;
    if (std::fabs(D) <= kNegligible)
    {
        const double u = -CubeRoot(h);
        roots.push_back(2.0 * u - s);
        roots.push_back(-u - s);
    }
    else if (D > 0.0)
    {
        const double r = std::sqrt(D);
        roots.push_back(CubeRoot(r - h) + CubeRoot(-h - r) - s);
    }
    else
    {
        const double r = std::sqrt(-p / 3.0);
        const double phi = std::atan2(std::sqrt(-D), -h) / 3.0;
        const double sq3 = std::sqrt(3.0);
        roots.push_back(2.0 * r * std::cos(phi) - s);
        roots.push_back(-s - r * (std::cos(phi) + sq3 * std::sin(phi)));
        roots.push_back(-s - r * (std::cos(phi) - sq3 * std::sin(phi)));
    }
}

bool QuarticRoots(double c0, double c1, double c2, double c3, double c4, std::vector<double>& roots)
{
    if (std::fabs(c0) <= kNegligible)
    {
        const size_t first = roots.size();
        CubicRoots(c1, c2, c3, c4, roots);
        AddZeroUnlessPresent(roots, first);
        return true;
    }
    if (std::fabs(c4) <= kNegligible)
    {
        CubicRoots(c0, c1, c2, c3, roots);
        return true;
    }
    const double A = c3 / c4, B = c2 / c4, C = c1 / c4, D = c0 / c4;
    std::vector<double> resolvent;
    CubicRoots(4.0 * B * D - A * A * D - C * C, A * C - 4.0 * D, -B, 1.0, resolvent);
    if (resolvent.empty())
        return false;
    const double y1 = resolvent[0];
    const double R2 = A * A / 4.0 - B + y1;
    const double a4 = -A / 4.0;
    if (R2 > kNegligible)
    {
        const double R = std::sqrt(R2);
        const double E = 3.0 * A * A / 4.0 - R2 - 2.0 * B;
        const double F = (4.0 * A * B - 8.0 * C - A * A * A) / (4.0 * R);
        double t = E + F, u = E - F;
        if (std::fabs(t) <= kNegligible)
            t = 0.0;
        if (std::fabs(u) <= kNegligible)
            u = 0.0;
        if (t >= 0.0)
        {
            roots.push_back(a4 + (R + std::sqrt(t)) / 2.0);
            roots.push_back(a4 + (R - std::sqrt(t)) / 2.0);
        }
        if (u >= 0.0)
        {
            roots.push_back(a4 + (std::sqrt(u) - R) / 2.0);
            roots.push_back(a4 - (std::sqrt(u) + R) / 2.0);
        }
        return true;
    }
    if (R2 < -kNegligible)
        return true;
    const double w = y1 * y1 - 4.0 * D;
    if (w >= -kNegligible)
    {
        const double W = 2.0 * std::sqrt(std::max(0.0, w));
        const double E = 3.0 * A * A / 4.0 - 2.0 * B;
        for (const double e : {E + W, E - W})
        {
            if (e < -kNegligible)
                continue;
            const double z = std::sqrt(std::max(0.0, e));
            if (z == 0.0)
            {
                roots.push_back(a4);
            }
            else
            {
                roots.push_back(a4 + z / 2.0);
                roots.push_back(a4 - z / 2.0);
            }
        }
    }
    return true;
}

CPolynomial::CPolynomial(int degree)
{
    SetDegree(degree);
}

CPolynomial::CPolynomial(double c0, double c1, double c2) : CPolynomial(2)
{
    if (!m_pCoefficients)
        return;
    m_pCoefficients[0] = c0;
    m_pCoefficients[1] = c1;
    m_pCoefficients[2] = c2;
}

CPolynomial::CPolynomial(double c0, double c1, double c2, double c3, double c4) : CPolynomial(4)
{
    if (!m_pCoefficients)
        return;
    const double c[5] = {c0, c1, c2, c3, c4};
    std::copy(c, c + 5, m_pCoefficients);
}

CPolynomial::CPolynomial(const CPolynomial& other)
{
    *this = other;
}

CPolynomial::~CPolynomial()
{
    delete[] m_pCoefficients;
}

void CPolynomial::SetDegree(int n)
{
    delete[] m_pCoefficients;
    m_pCoefficients = nullptr;
    m_nCount = 0;
    if (n < 0)
        return;
    m_pCoefficients = new (std::nothrow) double[static_cast<size_t>(n) + 1]();
    if (m_pCoefficients)
        m_nCount = n + 1;
}

double CPolynomial::Evaluate(double x) const
{
    double v = 0.0;
    for (int i = m_nCount - 1; i >= 0; --i)
        v = v * x + m_pCoefficients[i];
    return v;
}

CPolynomial* CPolynomial::Derivative() const
{
    CPolynomial* d = new (std::nothrow) CPolynomial(std::max(-1, m_nCount - 2));
    if (!d)
        return nullptr;
    for (int i = 1; i < m_nCount && i - 1 < d->m_nCount; ++i)
        d->m_pCoefficients[i - 1] = i * m_pCoefficients[i];
    return d;
}

bool CPolynomial::FindRoots(std::vector<double>& roots)
{
    roots.clear();
    while (m_nCount > 0 && std::fabs(m_pCoefficients[m_nCount - 1]) <= kNegligible)
        --m_nCount;
    const double* c = m_pCoefficients;
    switch (m_nCount - 1)
    {
    case 2:
        QuadraticRoots(c[0], c[1], c[2], roots);
        break;
    case 3:
        CubicRoots(c[0], c[1], c[2], c[3], roots);
        break;
    case 4:
        if (!QuarticRoots(c[0], c[1], c[2], c[3], c[4], roots))
            roots.clear();
        break;
    default:
        break;
    }
    // The closed forms snap small intermediate values to zero, which can cost a root several digits; a few
    // Newton steps on the polynomial itself win them back without changing which roots are reported.
    if (m_nCount - 1 >= 3)
        for (double& x : roots)
            for (int it = 0; it < 4; ++it)
            {
                double f = 0.0, d = 0.0;
                for (int i = m_nCount - 1; i >= 0; --i)
                {
                    d = d * x + f;
                    f = f * x + c[i];
                }
                if (d == 0.0 || f == 0.0)
                    break;
                const double next = x - f / d;
                if (!(std::fabs(Evaluate(next)) < std::fabs(f)))
                    break;
                x = next;
            }
    return !roots.empty();
}

bool CPolynomial::RootsInInterval(std::vector<double>& roots, double a, double b) const
{
    roots.clear();
    if (b < a)
        std::swap(a, b);
    int n = m_nCount;
    while (n > 0 && m_pCoefficients[n - 1] == 0.0)
        --n;
    if (n <= 1)
        return false;
    // The derivative's roots cut [a, b] into pieces on which the polynomial is monotone.
    std::vector<double> cuts{a};
    if (n > 2)
    {
        CPolynomial* d = Derivative();
        if (!d)
            return false;
        std::vector<double> critical;
        d->RootsInInterval(critical, a, b);
        delete d;
        for (const double x : critical)
            if (x > cuts.back())
                cuts.push_back(x);
    }
    if (b > cuts.back())
        cuts.push_back(b);
    auto add = [&roots](double x)
    {
        if (roots.empty() || std::fabs(roots.back() - x) > kNegligible)
            roots.push_back(x);
    };
    for (size_t i = 0; i < cuts.size(); ++i)
    {
        double lo = cuts[i];
        double flo = Evaluate(lo);
        if (std::fabs(flo) <= kNegligible)
        {
            add(lo);
            continue;
        }
        if (i + 1 == cuts.size())
            break;
        double hi = cuts[i + 1];
        if (std::fabs(Evaluate(hi)) <= kNegligible || (flo < 0.0) == (Evaluate(hi) < 0.0))
            continue;
        for (int it = 0; it < 200 && hi - lo > 1e-15 * std::max(1.0, std::fabs(lo)); ++it)
        {
            const double m = 0.5 * (lo + hi);
            const double fm = Evaluate(m);
            if ((fm < 0.0) == (flo < 0.0))
                lo = m;
            else
                hi = m;
        }
        add(0.5 * (lo + hi));
    }
    return !roots.empty();
}

bool CPolynomial::operator==(const CPolynomial& other) const
{
    const int n = std::max(m_nCount, other.m_nCount);
    for (int i = 0; i < n; ++i)
    {
        const double x = i < m_nCount ? m_pCoefficients[i] : 0.0;
        const double y = i < other.m_nCount ? other.m_pCoefficients[i] : 0.0;
        if (x != y)
            return false;
    }
    return true;
}

CPolynomial& CPolynomial::operator=(const CPolynomial& other)
{
    if (this == &other)
        return *this;
    SetDegree(other.m_nCount - 1);
    if (m_nCount == other.m_nCount)
        std::copy(other.m_pCoefficients, other.m_pCoefficients + m_nCount, m_pCoefficients);
    return *this;
}

CPolynomial& CPolynomial::operator*=(double s)
{
    for (int i = 0; i < m_nCount; ++i)
        m_pCoefficients[i] *= s;
    return *this;
}

CPolynomial& CPolynomial::operator*=(const CPolynomial& other)
{
    if (m_nCount == 0 || other.m_nCount == 0)
    {
        SetDegree(-1);
        return *this;
    }
    const int n = m_nCount + other.m_nCount - 1;
    double* product = new (std::nothrow) double[n]();
    if (!product)
        return *this;
    for (int i = 0; i < m_nCount; ++i)
        for (int j = 0; j < other.m_nCount; ++j)
            product[i + j] += m_pCoefficients[i] * other.m_pCoefficients[j];
    delete[] m_pCoefficients;
    m_pCoefficients = product;
    m_nCount = n;
    return *this;
}
