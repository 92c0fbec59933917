#pragma once

#include "orrery/kernel/GeoDefs.h"

class C3Vector;

struct tagWCPoint
{
    double x;
    double y;
};

// A point or vector of three doubles, laid out contiguously so it converts to a pointer to three doubles.
// Two-dimensional work keeps z = 0. Equality holds within 1e-9 per component.
class C3Point
{
public:
    C3Point() = default;
    C3Point(double dx, double dy, double dz) : x(dx), y(dy), z(dz) {}
    C3Point(const tagWCPoint& p) : x(p.x), y(p.y) {}
    C3Point(const C3Point&) = default;
    C3Point& operator=(const C3Point&) = default;
    C3Point& operator=(double v);
    C3Point& operator=(const tagWCPoint& p);

    operator double*() { return &x; }
    operator const double*() const { return &x; }
    operator tagWCPoint() const { return tagWCPoint{x, y}; }

    double X() const { return x; }
    double Y() const { return y; }
    double Z() const { return z; }
    double Coordinate(int i) const { return (&x)[i]; }
    void SetX(double v) { x = v; }
    void SetY(double v) { y = v; }
    void SetZ(double v) { z = v; }

    C3Point operator+(const C3Point& p) const { return C3Point(x + p.x, y + p.y, z + p.z); }
    C3Point operator-(const C3Point& p) const { return C3Point(x - p.x, y - p.y, z - p.z); }
    void operator+=(const C3Point& p);
    void operator-=(const C3Point& p);
    C3Point operator*(double s) const { return C3Point(x * s, y * s, z * s); }
    void operator*=(double s);
    // Multiplies by the reciprocal, so dividing by 0 gives infinities rather than an error.
    C3Point operator/(double s) const;
    void operator/=(double s);
    double operator*(const C3Point& p) const { return x * p.x + y * p.y + z * p.z; }
    C3Point operator^(const C3Point& p) const;
    int operator==(const C3Point& p) const;
    int operator!=(const C3Point& p) const { return !(*this == p); }
    int Equal(const C3Point& p, double tol) const;

    double Norm() const;
    double DistanceTo(const C3Point& p) const { return (*this - p).Norm(); }
    long Unitize();
    void TurnLeft(const C3Point* pNormal);
    // Turns the XY part counter-clockwise by a random angle between 60 and 120 degrees (QvRand).
    void RandomTurnLeft();

    long Pack(unsigned char*& pCursor) const;
    long Unpack(unsigned char*& pCursor);
    static int PackingSize() { return 24; }

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

C3Point operator*(double s, const C3Point& p);
C3Point operator-(const C3Point& p);
C3Point operator+(const C3Point& p, const C3Vector& v);
C3Point operator-(const C3Point& p, const C3Vector& v);

// An optional normal: a copy of the point given, or the Z axis for none.
class CNormal : public C3Point
{
public:
    explicit CNormal(const C3Point* pNormal) : C3Point(pNormal ? *pNormal : C3Point(0.0, 0.0, 1.0)) {}
};

// (Not named fsqrt: the C library declares float fsqrt(double).)
// Square root by a bit-pattern start value and four Newton steps; the argument is never negative here.
double FastSqrt(double x);
double PointDistance(const C3Point& a, const C3Point& b);
double Determinant(const C3Point& a, const C3Point& b, const C3Point& c);
double Determinant(const C3Point& a, const C3Point& b, const C3Point* pNormal);
long Angle(const C3Point& a, const C3Point& b, double& angle, C3Point* pNormal);
long CosAngle(const C3Point& a, const C3Point& b, double& cos);
int Collinear(const C3Point& a, const C3Point& b, const C3Point& c, double tol);
