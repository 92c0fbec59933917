#include "orrery/algorithms/Polynomial.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{
// A coefficient, discriminant or value counts as zero below this share of the terms it is made of, at the
// scale of the roots: 1e-6 of the coefficients of a polynomial whose roots are about 1 in size.
constexpr double kNegligible = 1e-6;
// A critical point is a (multiple) root when the polynomial's value there is within this share of the sum of
// its terms' sizes: rounding of the coefficients and of the evaluation, not the roots' separation.
constexpr double kTouch = 1e-14;

double Horner(const double* c, int d, double x)
{
    double v = 0.0;
    for (int i = d; i >= 0; --i)
        v = v * x + c[i];
    return v;
}

// The sum of the sizes of the terms at x: the scale against which the value at x is compared.
double TermSizes(const double* c, int d, double x)
{
    const double ax = std::fabs(x);
    double v = 0.0;
    for (int i = d; i >= 0; --i)
        v = v * ax + std::fabs(c[i]);
    return v;
}

// The size of the roots of c[0..d] (c[d] != 0): max |c_k / c_d|^(1/(d-k)). Every root lies within twice it
// (Fujiwara); 0 when every lower coefficient is zero.
double RootScale(const double* c, int d)
{
    double rho = 0.0;
    for (int k = 0; k < d; ++k)
        if (c[k] != 0.0)
            rho = std::max(rho, std::pow(std::fabs(c[k] / c[d]), 1.0 / (d - k)));
    return rho;
}

// The root of c[0..d] in [a, b], where c changes sign and is monotone: Newton's steps kept inside the
// bracket, halving it where a step would leave it.
double Bracketed(const double* c, int d, double a, double b, double fa)
{
    double x = 0.5 * (a + b);
    for (int it = 0; it < 200; ++it)
    {
        double f = 0.0, df = 0.0;
        for (int i = d; i >= 0; --i)
        {
            df = df * x + f;
            f = f * x + c[i];
        }
        if (f == 0.0)
            return x;
        if ((f < 0.0) == (fa < 0.0))
            a = x;
        else
            b = x;
        double next = df != 0.0 ? x - f / df : 0.5 * (a + b);
        if (!(next > a && next < b))
            next = 0.5 * (a + b);
        if (next == x || b - a <= 4.0 * std::numeric_limits<double>::epsilon() * std::fabs(x))
            return next;
        x = next;
    }
    return x;
}

// The real roots of c[0..d] (c[d] != 0) within [lo, hi], ascending: the roots of the derivative cut the
// interval into pieces on which the polynomial is monotone, so each piece holds at most one simple root,
// and a critical point where the polynomial vanishes is a multiple root.
void RootsBetween(const double* c, int d, double lo, double hi, std::vector<double>& out)
{
    if (d == 1)
    {
        const double x = -c[0] / c[1];
        if (x >= lo && x <= hi)
            out.push_back(x);
        return;
    }
    double dc[4];
    for (int k = 1; k <= d; ++k)
        dc[k - 1] = k * c[k];
    std::vector<double> cuts{lo};
    RootsBetween(dc, d - 1, lo, hi, cuts);
    cuts.push_back(hi);
    const size_t n = cuts.size();
    std::vector<double> f(n);
    std::vector<char> zero(n);
    for (size_t i = 0; i < n; ++i)
    {
        f[i] = Horner(c, d, cuts[i]);
        zero[i] = std::fabs(f[i]) <= kTouch * TermSizes(c, d, cuts[i]);
    }
    for (size_t i = 0; i < n; ++i)
    {
        if (zero[i] && (out.empty() || cuts[i] > out.back()))
            out.push_back(cuts[i]);
        if (i + 1 < n && !zero[i] && !zero[i + 1] && (f[i] < 0.0) != (f[i + 1] < 0.0))
            out.push_back(Bracketed(c, d, cuts[i], cuts[i + 1], f[i]));
    }
}

// The real roots of c[0..d] (c[d] != 0, d <= 4), ascending, each multiple root once. The variable is
// scaled to the roots' size and the coefficients to their largest, so that no tolerance depends on the
// units of the polynomial.
void ScaledRoots(const double* c, int d, std::vector<double>& out)
{
    int low = 0;
    while (low < d && c[low] == 0.0)
        ++low;
    if (low > 0)
        out.push_back(0.0);
    if (low == d)
        return;
    const double* q = c + low;
    const int dq = d - low;
    const double rho = RootScale(q, dq);
    double s[5];
    double big = 0.0;
    for (int k = 0; k <= dq; ++k)
    {
        s[k] = q[k] * std::pow(rho, k);
        big = std::max(big, std::fabs(s[k]));
    }
    if (!(big > 0.0) || !std::isfinite(big))
        return;
    for (int k = 0; k <= dq; ++k)
        s[k] /= big;
    std::vector<double> ys;
    RootsBetween(s, dq, -2.5, 2.5, ys);
    const size_t first = out.size();
    for (const double y : ys)
    {
        const double x = y * rho;
        // The factored-out zero root keeps its place among the others.
        if (low > 0 && x == 0.0)
            continue;
        out.push_back(x);
    }
    if (low > 0)
        std::sort(out.begin() + static_cast<long>(first) - 1, out.end());
}

// Whether the leading coefficient c[d] is negligible: at the size of the other coefficients' roots its
// term is below kNegligible of the largest other term, so the root it adds lies beyond a million times
// that size.
bool NegligibleLead(const double* c, int d)
{
    if (c[d] == 0.0)
        return true;
    int m = d - 1;
    while (m >= 0 && c[m] == 0.0)
        --m;
    if (m < 0)
        return false;
    // Other coefficients without roots of a size of their own (a lone term) give no size to compare at.
    const double rho = m > 0 ? RootScale(c, m) : 0.0;
    if (!(rho > 0.0) || !std::isfinite(rho))
        return false;
    double other = 0.0;
    for (int k = 0; k < d; ++k)
        other = std::max(other, std::fabs(c[k]) * std::pow(rho, k));
    return std::fabs(c[d]) * std::pow(rho, d) <= kNegligible * other;
}
} // namespace

void QuadraticRoots(double c0, double c1, double c2, std::vector<double>& roots)
{
    double disc = c1 * c1 - 4.0 * c2 * c0;
    if (std::fabs(disc) <= kTouch * (c1 * c1 + std::fabs(4.0 * c2 * c0)))
        disc = 0.0;
    if (disc < 0.0)
        return;
    // The root that needs no subtraction of near-equal numbers is formed first; the other from the product.
    const double sq = std::sqrt(disc);
    const double q = -0.5 * (c1 + (c1 < 0.0 ? -sq : sq));
    if (q == 0.0)
    {
        roots.push_back(0.0);
        return;
    }
    const double big = q / c2, small = c0 / q;
    if (disc == 0.0)
    {
        roots.push_back(-c1 / (2.0 * c2));
        return;
    }
    // In the order of (sqrt(disc) - c1) / 2c2 first, then (-c1 - sqrt(disc)) / 2c2.
    if (c1 < 0.0)
    {
        roots.push_back(big);
        roots.push_back(small);
    }
    else
    {
        roots.push_back(small);
        roots.push_back(big);
    }
}

void CubicRoots(double c0, double c1, double c2, double c3, std::vector<double>& roots)
{
    const double c[4] = {c0, c1, c2, c3};
    int d = 3;
    while (d > 0 && NegligibleLead(c, d))
        --d;
    if (d == 2)
        QuadraticRoots(c0, c1, c2, roots);
    else if (d == 3)
        ScaledRoots(c, 3, roots);
}

bool QuarticRoots(double c0, double c1, double c2, double c3, double c4, std::vector<double>& roots)
{
    const double c[5] = {c0, c1, c2, c3, c4};
    int d = 4;
    while (d > 0 && NegligibleLead(c, d))
        --d;
    if (d == 2)
        QuadraticRoots(c0, c1, c2, roots);
    else if (d >= 3)
        ScaledRoots(c, d, roots);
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
    while (m_nCount > 0 && NegligibleLead(m_pCoefficients, m_nCount - 1))
        --m_nCount;
    const double* c = m_pCoefficients;
    switch (m_nCount - 1)
    {
    case 2:
        QuadraticRoots(c[0], c[1], c[2], roots);
        break;
    case 3:
    case 4:
        ScaledRoots(c, m_nCount - 1, roots);
        break;
    default:
        break;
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
    const double* c = m_pCoefficients;
    const int d = n - 1;
    // Values and distances count as zero relative to the terms and the interval, not in absolute units.
    const double span = std::max(std::fabs(a), std::fabs(b));
    auto add = [&roots, span](double x)
    {
        if (roots.empty() || std::fabs(roots.back() - x) > kNegligible * span)
            roots.push_back(x);
    };
    auto isZero = [c, d](double x, double v) { return std::fabs(v) <= kNegligible * TermSizes(c, d, x); };
    for (size_t i = 0; i < cuts.size(); ++i)
    {
        double lo = cuts[i];
        double flo = Evaluate(lo);
        if (isZero(lo, flo))
        {
            add(lo);
            continue;
        }
        if (i + 1 == cuts.size())
            break;
        double hi = cuts[i + 1];
        const double fhi = Evaluate(hi);
        if (isZero(hi, fhi) || (flo < 0.0) == (fhi < 0.0))
            continue;
        for (int it = 0; it < 200 && hi - lo > 4e-16 * std::max(std::fabs(lo), std::fabs(hi)); ++it)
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
