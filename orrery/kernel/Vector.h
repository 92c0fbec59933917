/*
 * Declares the vector types that the geometry and spline code pass around, and a separate vertex
 * type. CVector adds arithmetic and list merging to the storage of CRealArray; C3Vector works on
 * three components and converts from and to C3Point. Its constructors from CVector and C3Point are
 * implicit, so the result of a CVector operator can be given where a C3Vector is expected. CVertex
 * shares nothing with them and manages its own array.
 */
#pragma once

#include "orrery/kernel/GeoArray.h"
#include "orrery/kernel/Point.h"

// An n-component real vector over CRealArray. Its merging operations work on ascending parameter lists
// (break points and knots) for the spline code.
class CVector : public CRealArray
{
public:
    CVector() = default;
    explicit CVector(int n);
    CVector(int n, double v);
    CVector(const CVector& other);
    CVector(const CRealArray& other);
    CVector& operator=(const CVector& other);
    CVector& operator=(double v);

    bool operator==(const CVector& v) const;
    bool operator!=(const CVector& v) const { return !(*this == v); }
    double operator*(const CVector& v) const;
    CVector operator*(double s) const;
    CVector operator/(double s) const;
    CVector operator+(const CVector& v) const;
    CVector operator-(const CVector& v) const;
    CVector& operator*=(double s);
    CVector& operator/=(double s);
    CVector& operator+=(const CVector& v);
    CVector& operator-=(const CVector& v);

    // The arithmetic operators do not check sizes, so this is the test to make first when two
    // vectors may differ.
    bool IsCompatibleTo(const CVector& v) const { return m_nSize == v.m_nSize; }
    double Magnitude() const;
    CVector& Normalized();
    double MagnitudeNormalize();
    CVector Normalize() const;
    CVector ProjectTo(const CVector& v) const;
    // Both from and the answer are zero-based, unlike from in ShiftLeftFrom.
    int FindSmallestComponent(int from) const;
    void LinearUniform(int n);
    // from is 1-based.
    void ShiftLeftFrom(int from, int count);
    void Subset(int count, CVector& out) const;
    void RefineSubset(CVector& subset) const;
    void Insert(const CVector& other);
    void Combine(const CVector& other, double tol);

protected:
    void Swap(CVector& v) { SwapBuffers(v); }
};

CVector operator*(double s, const CVector& v);

// A vector of exactly three components.
class C3Vector : public CVector
{
public:
    C3Vector();
    C3Vector(double x, double y, double z);
    C3Vector(const C3Point& p);
    // Takes over the size of v unchecked, so v must have three components.
    C3Vector(const CVector& v);
    C3Vector(const C3Vector& v);
    C3Vector& operator=(const C3Vector& v);
    C3Vector& operator=(const C3Point& p);

    void Set(double x, double y, double z);
    double X() const { return (*this)[0]; }
    double Y() const { return (*this)[1]; }
    double Z() const { return (*this)[2]; }
    C3Point AsPoint() const { return C3Point((*this)[0], (*this)[1], (*this)[2]); }
    double GetLength() const { return Magnitude(); }
    C3Vector operator^(const C3Vector& v) const;
    // Negates this vector itself and answers it.
    C3Vector& operator-();
    C3Vector Negate() const;
    // These hide CVector's + and - on a C3Vector, and the result is a point.
    C3Point operator+(const C3Point& p) const { return AsPoint() + p; }
    C3Point operator-(const C3Point& p) const { return AsPoint() - p; }
    using CVector::operator*;
    int IsParallelTo(const C3Vector& v) const;
    int IsPerpendicularTo(const C3Vector& v) const;
    double GetAngleTo(const C3Vector& v) const;
    double GetAngleTo(const C3Vector& v, const C3Vector& normal) const;
    double GetDistanceTo(const C3Vector& axis) const;
    C3Vector& RotatedBy(double angle, const C3Vector& axis);
};

// A vertex of n coordinates for the spline code; owns its coordinate array.
class CVertex
{
public:
    CVertex() = default;
    // Each vertex deletes its own array, so a memberwise copy would delete it twice.
    CVertex(const CVertex&) = delete;
    CVertex& operator=(const CVertex&) = delete;
    virtual ~CVertex() { delete[] m_pCoordinates; }

    int Count() const { return m_nCount; }
    double& operator[](int i) { return m_pCoordinates[i]; }
    double operator[](int i) const { return m_pCoordinates[i]; }

protected:
    // The coordinates start uninitialised; write them before reading.
    explicit CVertex(int n) : m_pCoordinates(new double[n]), m_nCount(n) {}

    // Null with a count of 0 in a default vertex, where no index is valid.
    double* m_pCoordinates = nullptr;
    int m_nCount = 0;
};

class C3Vertex : public CVertex
{
public:
    C3Vertex() : CVertex(3) {}
};

class C4Vertex : public CVertex
{
public:
    C4Vertex() : CVertex(4) {}
};
