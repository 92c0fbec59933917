/*
 * Does the arithmetic on triples of doubles: sums, dot and cross products, lengths, angles and a
 * packed byte form. Norm takes its root from FastSqrt, while Unitize uses std::sqrt. The functions
 * with an optional normal read null as the Z axis, so work in the XY plane can pass nothing.
 * Unitize, Angle and CosAngle report a vanishing length by status code instead of dividing by it.
 */
#include "orrery/kernel/Point.h"

#include "orrery/kernel/QvRand.h"
#include "orrery/kernel/Vector.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
double SquaredLengthNorm(double dSquared)
{
    // The length itself down to the smallest numbers: a fixed floor (once 1e-15 squared) would make every
    // figure below 3e-8 a point, which is a whole feature at a small scale.
    return dSquared > 0.0 ? FastSqrt(dSquared) : 0.0;
}

// The byte stream is little-endian; so is every platform this builds for.
void WriteDouble(unsigned char*& pCursor, double d)
{
    std::memcpy(pCursor, &d, sizeof d);
    pCursor += sizeof d;
}

double ReadDouble(unsigned char*& pCursor)
{
    double d = 0.0;
    std::memcpy(&d, pCursor, sizeof d);
    pCursor += sizeof d;
    return d;
}
} // namespace

C3Point& C3Point::operator=(double v)
{
    x = y = z = v;
    return *this;
}

C3Point& C3Point::operator=(const tagWCPoint& p)
{
    x = p.x;
    y = p.y;
    z = 0.0;
    return *this;
}

void C3Point::operator+=(const C3Point& p)
{
    x += p.x;
    y += p.y;
    z += p.z;
}

void C3Point::operator-=(const C3Point& p)
{
    x -= p.x;
    y -= p.y;
    z -= p.z;
}

void C3Point::operator*=(double s)
{
    x *= s;
    y *= s;
    z *= s;
}

C3Point C3Point::operator/(double s) const
{
    const double r = 1.0 / s;
    return C3Point(x * r, y * r, z * r);
}

void C3Point::operator/=(double s)
{
    const double r = 1.0 / s;
    x *= r;
    y *= r;
    z *= r;
}

// Right-handed: (1,0,0) ^ (0,1,0) is (0,0,1). In C++ ^ binds more loosely than *, + and ==, so it
// needs its own parentheses in a larger expression.
C3Point C3Point::operator^(const C3Point& p) const
{
    return C3Point(y * p.z - z * p.y, z * p.x - x * p.z, x * p.y - y * p.x);
}

int C3Point::operator==(const C3Point& p) const
{
    return Equal(p, 1e-9);
}

// Compares axis by axis, so points about 1.7 tol apart along a diagonal can still match. The test
// is strict: a tol of 0 matches nothing.
int C3Point::Equal(const C3Point& p, double tol) const
{
    return std::fabs(x - p.x) < tol && std::fabs(y - p.y) < tol && std::fabs(z - p.z) < tol ? 1 : 0;
}

double C3Point::Norm() const
{
    return SquaredLengthNorm(x * x + y * y + z * z);
}

long C3Point::Unitize()
{
    const double dLength = std::sqrt(x * x + y * y + z * z);
    if (dLength <= 1e-9)
        return RC_ZERO_DERIVATIVE;
    *this *= 1.0 / dLength;
    return RC_SUCCESS;
}

// With a null normal (x, y, z) becomes (-y, x, 0). The length is kept when the normal is a unit
// vector at right angles to this one.
void C3Point::TurnLeft(const C3Point* pNormal)
{
    *this = CNormal(pNormal) ^ *this;
}

void C3Point::RandomTurnLeft()
{
    // c is the cosine of the turn and s its positive sine, so the turn goes left and keeps the
    // length; z is not touched.
    const double c = static_cast<double>(QvRand()) / QV_RAND_MAX - 0.5;
    const double s = std::sqrt(1.0 - c * c);
    const double dx = x * c - y * s;
    const double dy = x * s + y * c;
    x = dx;
    y = dy;
}

long C3Point::Pack(unsigned char*& pCursor) const
{
    WriteDouble(pCursor, x);
    WriteDouble(pCursor, y);
    WriteDouble(pCursor, z);
    return RC_SUCCESS;
}

// Reads in the order Pack writes, without checking the bytes left: the caller must have
// PackingSize() of them at the cursor.
long C3Point::Unpack(unsigned char*& pCursor)
{
    x = ReadDouble(pCursor);
    y = ReadDouble(pCursor);
    z = ReadDouble(pCursor);
    return RC_SUCCESS;
}

C3Point operator*(double s, const C3Point& p)
{
    return p * s;
}

C3Point operator-(const C3Point& p)
{
    return C3Point(-p.x, -p.y, -p.z);
}

C3Point operator+(const C3Point& p, const C3Vector& v)
{
    return p + v.AsPoint();
}

C3Point operator-(const C3Point& p, const C3Vector& v)
{
    return p - v.AsPoint();
}

double FastSqrt(double x)
{
    if (std::fabs(1.0 - x) < 1e-300)
        return 1.0;
    if (std::fabs(x) < 1e-300)
        return 0.0;
    uint64_t nBits = 0;
    std::memcpy(&nBits, &x, sizeof x);
    const uint32_t nHigh = static_cast<uint32_t>(nBits >> 32);
    // Halving and negating the exponent gives a first guess at 1 / sqrt(x), which the loop refines
    // without dividing. For x = 4 the guess is about 0.479, the loop brings it to 0.5, and 0.5 * 4
    // gives the root 2.
    const uint32_t nNewHigh = (0xBFCD4600u - nHigh) >> 1;
    nBits = (static_cast<uint64_t>(nNewHigh) << 32) | (nBits & 0xFFFFFFFFull);
    double y = 0.0;
    std::memcpy(&y, &nBits, sizeof y);
    for (int i = 0; i < 4; ++i)
        y = y * (1.5 - 0.5 * x * y * y);
    return y * x;
}

double PointDistance(const C3Point& a, const C3Point& b)
{
    return (a - b).Norm();
}

double Determinant(const C3Point& a, const C3Point& b, const C3Point& c)
{
    return (a ^ b) * c;
}

double Determinant(const C3Point& a, const C3Point& b, const C3Point* pNormal)
{
    if (!pNormal)
        return a.x * b.y - a.y * b.x;
    return (a ^ b) * CNormal(pNormal);
}

long Angle(const C3Point& a, const C3Point& b, double& angle, C3Point* pNormal)
{
    const double c = a * b;
    const double s = Determinant(a, b, pNormal);
    // Both products still carry the factor |a| |b|, which atan2 cancels. From (1,0,0) to (0,1,0)
    // they are 0 and 1, an angle of pi / 2.
    if (std::fabs(c) <= 1e-9 && std::fabs(s) <= 1e-9)
    {
        angle = 0.0;
        return RC_ZERO_DERIVATIVE;
    }
    angle = std::atan2(s, c);
    return RC_SUCCESS;
}

long CosAngle(const C3Point& a, const C3Point& b, double& cos)
{
    const double la = a.Norm();
    const double lb = b.Norm();
    if (la * lb <= 1e-9)
        return RC_ZERO_DERIVATIVE;
    cos = (a * b) / (la * lb);
    return RC_SUCCESS;
}

int Collinear(const C3Point& a, const C3Point& b, const C3Point& c, double tol)
{
    const C3Point v = c - a;
    const C3Point w = b - a;
    const double L = w.Norm();
    if (L <= tol)
        return 1;
    // In the XY plane d is L times the distance of c from the line through a and b, so the test
    // allows 2 tol. With a = (0,0), b = (10,0), c = (5,0.001) and tol 0.001, d is 0.01 against a
    // limit of 0.02.
    const double d = w.x * v.y - w.y * v.x;
    return std::fabs(d) <= 2.0 * L * tol ? 1 : 0;
}
