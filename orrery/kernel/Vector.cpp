/*
 * Does real-vector arithmetic of any length, edits ascending parameter lists, and adds
 * three-component geometry on top. CVector's operators that return a new vector copy the left
 * operand and apply the in-place form, whose loop holds the arithmetic. Those loops run over this
 * vector's size without checking the other operand's, so callers match sizes first. Insert,
 * Combine and RefineSubset build their result in a separate list and write it back at the end
 * through TakeValues. Angles are in radians, and several of the geometric methods expect unit
 * vectors.
 */
#include "orrery/kernel/Vector.h"

#include <cmath>
#include <vector>

namespace
{
// Replaces the values of v by those of list, keeping v's grow-by.
void TakeValues(CVector& v, const std::vector<double>& list)
{
    v.SetSize(static_cast<int>(list.size()));
    for (int i = 0; i < static_cast<int>(list.size()); ++i)
        v[i] = list[i];
}
} // namespace

CVector::CVector(int n)
{
    SetSize(n);
}

CVector::CVector(int n, double v)
{
    SetSize(n);
    for (int i = 0; i < m_nSize; ++i)
        m_pValues[i] = v;
}

CVector::CVector(const CVector& other) : CRealArray()
{
    SetSize(other.m_nSize);
    for (int i = 0; i < m_nSize; ++i)
        m_pValues[i] = other.m_pValues[i];
}

CVector::CVector(const CRealArray& other) : CRealArray(other) {}

CVector& CVector::operator=(const CVector& other)
{
    CRealArray::operator=(other);
    return *this;
}

CVector& CVector::operator=(double v)
{
    for (int i = 0; i < m_nSize; ++i)
        m_pValues[i] = v;
    return *this;
}

// Compares exactly, without a tolerance; vectors of different sizes are unequal.
bool CVector::operator==(const CVector& v) const
{
    if (m_nSize != v.m_nSize)
        return false;
    for (int i = 0; i < m_nSize; ++i)
    {
        if (m_pValues[i] != v.m_pValues[i])
            return false;
    }
    return true;
}

double CVector::operator*(const CVector& v) const
{
    double d = 0.0;
    for (int i = 0; i < m_nSize; ++i)
        d += m_pValues[i] * v.m_pValues[i];
    return d;
}

CVector CVector::operator*(double s) const
{
    CVector r(*this);
    return r *= s;
}

CVector CVector::operator/(double s) const
{
    CVector r(*this);
    return r /= s;
}

CVector CVector::operator+(const CVector& v) const
{
    CVector r(*this);
    return r += v;
}

CVector CVector::operator-(const CVector& v) const
{
    CVector r(*this);
    return r -= v;
}

CVector& CVector::operator*=(double s)
{
    for (int i = 0; i < m_nSize; ++i)
        m_pValues[i] *= s;
    return *this;
}

CVector& CVector::operator/=(double s)
{
    for (int i = 0; i < m_nSize; ++i)
        m_pValues[i] /= s;
    return *this;
}

CVector& CVector::operator+=(const CVector& v)
{
    for (int i = 0; i < m_nSize; ++i)
        m_pValues[i] += v.m_pValues[i];
    return *this;
}

CVector& CVector::operator-=(const CVector& v)
{
    for (int i = 0; i < m_nSize; ++i)
        m_pValues[i] -= v.m_pValues[i];
    return *this;
}

CVector operator*(double s, const CVector& v)
{
    return v * s;
}

double CVector::Magnitude() const
{
    return std::sqrt(*this * *this);
}

CVector& CVector::Normalized()
{
    MagnitudeNormalize();
    return *this;
}

// Returns the length from before the scaling, so a caller can tell a degenerate vector: at 1e-6 or
// less the components stay as they are. (3, 0, 4) returns 5 and becomes (0.6, 0, 0.8).
double CVector::MagnitudeNormalize()
{
    const double dMagnitude = Magnitude();
    if (dMagnitude > 1e-6)
        *this /= dMagnitude;
    return dMagnitude;
}

CVector CVector::Normalize() const
{
    CVector r(*this);
    r.MagnitudeNormalize();
    return r;
}

CVector CVector::ProjectTo(const CVector& v) const
{
    const CVector u = v.Normalize();
    return u * (*this * u);
}

int CVector::FindSmallestComponent(int from) const
{
    int nBest = from;
    for (int i = from + 1; i < m_nSize; ++i)
    {
        if (m_pValues[i] < m_pValues[nBest])
            nBest = i;
    }
    return nBest;
}

void CVector::LinearUniform(int n)
{
    SetSize(n);
    for (int i = 0; i < n; ++i)
        m_pValues[i] = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
}

void CVector::ShiftLeftFrom(int from, int count)
{
    // Closes a gap of count values: {10, 20, 30, 40} with from 2 and count 1 becomes {10, 30, 40}.
    // The removed range must lie inside the vector, since the size drops by count regardless.
    const int nIndex = from - 1;
    for (int i = nIndex; i + count < m_nSize; ++i)
        m_pValues[i] = m_pValues[i + count];
    m_nSize -= count;
}

void CVector::Subset(int count, CVector& out) const
{
    // out must be another vector, because it is emptied before the values are read.
    out.RemoveAll();
    const int n = m_nSize;
    if (n < count)
    {
        for (int i = 0; i < n; ++i)
            out.Add(m_pValues[i]);
        return;
    }
    if (count < 2)
    {
        // One sample is the first value; none asked, none given.
        if (count == 1 && n > 0)
            out.Add(m_pValues[0]);
        return;
    }
    // Samples sit at even steps in index, not in value, with linear interpolation between
    // neighbours. {0, 10, 20, 40} with count 3 has step 1.5, so the positions 0, 1.5 and 3 give
    // {0, 15, 40}.
    const double dStep = static_cast<double>(n - 1) / (count - 1);
    for (int i = 0; i < count; ++i)
    {
        const double x = i * dStep;
        int k = static_cast<int>(std::floor(x));
        // The last sample falls on index n - 1; stepping k back keeps k + 1 inside.
        if (k > n - 2)
            k = n - 2;
        out.Add(m_pValues[k] + (x - k) * (m_pValues[k + 1] - m_pValues[k]));
    }
}

void CVector::RefineSubset(CVector& subset) const
{
    const int m = subset.Size();
    if (m == 0)
        return;
    std::vector<double> list;
    list.reserve(2 * m);
    for (int i = 0; i + 1 < m; ++i)
    {
        const double a = subset[i];
        const double b = subset[i + 1];
        list.push_back(a);
        const double dMid = 0.5 * (a + b);
        int nBest = -1;
        for (int j = 0; j < m_nSize; ++j)
        {
            const double c = m_pValues[j];
            // Only values strictly inside the gap count, so no break point is doubled; a tie for
            // the midpoint keeps the earlier one. From {0, 1, 2, 3}, the subset {0, 3} has
            // midpoint 1.5 and becomes {0, 1, 3}.
            if (c > a && c < b && (nBest < 0 || std::fabs(c - dMid) < std::fabs(m_pValues[nBest] - dMid)))
                nBest = j;
        }
        if (nBest >= 0)
            list.push_back(m_pValues[nBest]);
    }
    list.push_back(subset[m - 1]);
    TakeValues(subset, list);
}

void CVector::Insert(const CVector& other)
{
    if (m_nSize == 0)
        return;
    std::vector<double> list;
    list.reserve(m_nSize + other.m_nSize);
    for (int i = 0; i + 1 < m_nSize; ++i)
    {
        const double a = m_pValues[i];
        const double b = m_pValues[i + 1];
        list.push_back(a);
        for (int j = 0; j < other.m_nSize; ++j)
        {
            // The strict bounds drop values equal to a bound or outside the ends: {0, 2, 4} with
            // {-1, 1, 2, 3} gives {0, 1, 2, 3, 4}.
            if (other.m_pValues[j] > a && other.m_pValues[j] < b)
                list.push_back(other.m_pValues[j]);
        }
    }
    list.push_back(m_pValues[m_nSize - 1]);
    TakeValues(*this, list);
}

// Merges other into this list, but a value within tol of an inner own value is averaged with it
// rather than added; the first and last own values do not move. {0, 1, 2} with {0, 1.0004, 1.5, 2}
// and tol 0.001 gives {0, 1.0002, 1.5, 2}.
void CVector::Combine(const CVector& other, double tol)
{
    if (other.m_nSize <= 2 || m_nSize == 0)
        return;
    std::vector<double> list;
    list.reserve(m_nSize + other.m_nSize);
    int c = 0;
    for (int i = 0; i + 1 < m_nSize; ++i)
    {
        const double e = m_pValues[i];
        const double f = m_pValues[i + 1];
        const bool bLastInterval = i + 2 == m_nSize;
        list.push_back(e);
        if (f - e < tol || c >= other.m_nSize)
            continue;
        for (int j = c; j < other.m_nSize; ++j)
        {
            const double d = other.m_pValues[j];
            if (d < e || d > f)
                continue;
            // d is handled against its nearer end. The lower end is already in the list, the upper
            // one is not, so the latter is changed in m_pValues for the next round to push.
            if (f - d > d - e)
            {
                if (d - e > tol)
                    list.push_back(d);
                else if (list.size() > 1)
                    list.back() = 0.5 * (e + d);
            }
            else
            {
                if (f - d > tol)
                    list.push_back(d);
                else if (!bLastInterval)
                    m_pValues[i + 1] = 0.5 * (f + d);
            }
            c = j + 1;
        }
    }
    list.push_back(m_pValues[m_nSize - 1]);
    TakeValues(*this, list);
}

// ---- C3Vector

C3Vector::C3Vector()
{
    // The null vector: callers pass a default vector to mean "no direction".
    SetSize(3);
    for (int i = 0; i < m_nSize; ++i)
        m_pValues[i] = 0.0;
}

C3Vector::C3Vector(double x, double y, double z)
{
    SetSize(3);
    Set(x, y, z);
}

C3Vector::C3Vector(const C3Point& p) : C3Vector(p.x, p.y, p.z) {}

C3Vector::C3Vector(const CVector& v) : CVector(v) {}

C3Vector::C3Vector(const C3Vector& v) : CVector(v) {}

C3Vector& C3Vector::operator=(const C3Vector& v)
{
    CVector::operator=(v);
    return *this;
}

C3Vector& C3Vector::operator=(const C3Point& p)
{
    SetSize(3);
    Set(p.x, p.y, p.z);
    return *this;
}

void C3Vector::Set(double x, double y, double z)
{
    (*this)[0] = x;
    (*this)[1] = y;
    (*this)[2] = z;
}

C3Vector C3Vector::operator^(const C3Vector& v) const
{
    const C3Point p = AsPoint() ^ v.AsPoint();
    return C3Vector(p.x, p.y, p.z);
}

C3Vector& C3Vector::operator-()
{
    for (int i = 0; i < 3; ++i)
        (*this)[i] = -(*this)[i];
    return *this;
}

C3Vector C3Vector::Negate() const
{
    return C3Vector(-X(), -Y(), -Z());
}

// Expects unit vectors: the dot product is then 1 or -1 for parallel ones, so opposite directions
// count too. (2, 0, 0) against itself gives 4 and the answer 0.
int C3Vector::IsParallelTo(const C3Vector& v) const
{
    return std::fabs(std::fabs(*this * v) - 1.0) <= 1e-9 ? 1 : 0;
}

int C3Vector::IsPerpendicularTo(const C3Vector& v) const
{
    return std::fabs(*this * v) <= 1e-9 ? 1 : 0;
}

double C3Vector::GetAngleTo(const C3Vector& v) const
{
    const double c = (*this * v) / (GetLength() * v.GetLength());
    // Rounding can push the cosine of aligned vectors just past 1 or -1, where acos gives NaN.
    if (c > 1.0)
        return 0.0;
    if (c < -1.0)
        return 3.1415926535898;
    return std::acos(c);
}

// Widens the range to a full turn, counted about normal: from the x to the y axis is a quarter
// turn about (0, 0, 1) and three quarters about (0, 0, -1).
double C3Vector::GetAngleTo(const C3Vector& v, const C3Vector& normal) const
{
    double dAngle = GetAngleTo(v);
    if (((*this ^ v) * normal) < 0.0)
        dAngle = 6.2831853071796 - dAngle;
    return dAngle;
}

// Treats this vector as a point and measures to the line through the origin along axis, which must
// be a unit vector. (3, 4, 5) with axis (0, 0, 1) loses its part along the axis, leaving (3, 4, 0)
// and distance 5.
double C3Vector::GetDistanceTo(const C3Vector& axis) const
{
    const C3Point p = AsPoint();
    const C3Point a = axis.AsPoint();
    return std::sqrt((p - a * (p * a)) * (p - a * (p * a)));
}

// Turns in place about a unit axis by the right-hand rule: (1, 0, 0) by a quarter turn about (0,
// 0, 1) becomes (0, 1, 0).
C3Vector& C3Vector::RotatedBy(double angle, const C3Vector& axis)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    const double ax = axis.X();
    const double ay = axis.Y();
    const double az = axis.Z();
    const double m[3][3] = {
        {t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
        {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
        {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c},
    };
    // Each row needs all three old components while they are being overwritten.
    const double p[3] = {X(), Y(), Z()};
    for (int i = 0; i < 3; ++i)
        (*this)[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2];
    return *this;
}
