#pragma once

#include "orrery/kernel/Matrix.h"
#include "orrery/kernel/Point.h"
#include "orrery/kernel/Vector.h"

class CPointArray;

// A point transform: curves, planes, paths and boxes are moved through it.
class CTransform : public CGeoObject
{
public:
    CTransform() = default;
    CTransform(const CTransform&) : CGeoObject() {}
    CTransform& operator=(const CTransform&) { return *this; }

    virtual int Affine() const { return 0; }
    virtual long ApplyToPoint(C3Point p, C3Point& out) const = 0;
    // A transform that is not affine has no vector map.
    virtual long ApplyToVector(C3Point v, C3Point& out) const;
    virtual long ApplyToPointArray(const CPointArray& pts) const;
    virtual long ApplyToPointArray(const CPointArray& pts, CPointArray& out) const;
};

enum FLIP_TYPE
{
    FLIP_NONE = 0,
    FLIP_X = 1,
    FLIP_Y = 2,
};

// The affine map p -> M p + t (vectors v -> M v). Also the object frame of planes and arcs.
class CAffine : public CTransform
{
public:
    CAffine();
    CAffine(const CAffine& other);
    CAffine& operator=(const CAffine& other);
    // Applies b first, then a.
    CAffine(const CAffine& a, const CAffine& b);
    CAffine(double sx, double sy);
    CAffine(C3Point* origin, C3Point* x, C3Point* y, C3Point* z);
    // Unitises the caller's axis point in place.
    CAffine(C3Point* axis, double angle);
    // The object frame of a plane with this normal (arbitrary-axis rule).
    explicit CAffine(const C3Vector& normal);

    int Affine() const override { return 1; }
    long ApplyToPoint(C3Point p, C3Point& out) const override;
    long ApplyToVector(C3Point v, C3Point& out) const override;
    using CTransform::ApplyToPointArray;

    int operator==(const CAffine& a) const;
    int operator!=(const CAffine& a) const { return !(*this == a); }
    C3Matrix GetMatrix() const;
    C3Point GetTranslation() const { return m_ptTranslation; }
    void GetTranslation(C3Point& p) const { p = m_ptTranslation; }
    double Entry(int r, int c) const { return m_dM[r * 3 + c]; }
    double GetXScale() const;
    double GetYScale() const;
    double GetRotation(FLIP_TYPE* flip) const;
    int IsRotated() const;
    int IsXY() const;
    // With a singular matrix (|det| < 1e-9) out is left unwritten and the answer is RC_ZERO_VECTOR.
    long ApplyInverseToPoint(C3Point p, C3Point& out) const;
    long ApplyInverseToVector(C3Point v, C3Point& out) const;

    void InitializeMatrix();
    void SetMove(const C3Point& p);
    void Move(const C3Point& d);
    void SetScale(double s);
    void Set(int flipX, int flipY);
    void SetFromScratch(double a, double b, double c, double d, double e, double f);
    void SetFromScratch(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                        double m21, double m22, double tx, double ty, double tz);
    // A zero-length x or y axis gives infinite entries.
    void Set(const C3Point& origin, const C3Point& x, const C3Point& y, const C3Point* z);
    void SetOriginAndX(const C3Point& origin, const C3Point& d);
    long RayToXAxis(const C3Point& p, const C3Point& d);
    void SetRotation(double angle);
    long SetInverse(const CAffine& a);
    void RotateAbout(double angle, const C3Vector& axis);

    void Combine(const CAffine& b);
    void Rotate(double angle);
    void RotateAbout(double angle, const C3Point& center);
    void Scale(double sx, double sy);
    void ResetScale(double s);

private:
    double m_dM[9];
    C3Point m_ptTranslation;
};

// A plane projective map (3 x 3 homogeneous matrix): (x, y, z) -> (h.x/h.z, h.y/h.z, 0), h = H (x, y, 1).
class CProjective
{
public:
    CProjective();
    CProjective(const CProjective&) = default;
    CProjective& operator=(const CProjective&) = default;
    CProjective(CProjective&&) = default;
    CProjective& operator=(CProjective&&) = default;

    void ApplyToPoint(C3Point p, C3Point& out) const;
    void ApplyToPoint(C3Point p, C3Point& out, long& status) const;
    // The map that applies p first, then this one.
    CProjective Of(CProjective& p) const;
    // For src[0] at the origin.
    void BuildFrom4NormalizedPointPairs(C3Point src[4], C3Point dst[4], long& status);
    double& Entry(int r, int c) { return m_dH[r * 3 + c]; }
    double Entry(int r, int c) const { return m_dH[r * 3 + c]; }

private:
    double m_dH[9];
};

long Affine3Pt(C3Point src[3], C3Point dst[3], CAffine& out);
long Orthogonal2Pt(C3Point src[2], C3Point dst[2], CAffine& out);
long AffineNPt(int n, C3Point* src, C3Point* dst, CAffine& out, double* rms, long& status);
long OrthogonalNPt(int n, C3Point* src, C3Point* dst, CAffine& out, double* rms, long& status);
long Projective4Pt(C3Point src[4], C3Point dst[4], CProjective& out, long& status);
// Applies the 2 x 2 matrix (a, b; c, d) to p's x and y, keeping z.
C3Point Apply2x2(double a, double b, double c, double d, const C3Point& p);
