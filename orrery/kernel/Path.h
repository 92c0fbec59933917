#pragma once

#include "orrery/kernel/Curve.h"

class CRay;
class CUnboundedLine;

// An ordered chain of curves with display and topology properties and the parameters at which it starts on
// its first curve and ends on its last. Owns its curves: deleting the path, Purge and DeleteObject delete
// them. Whole-path operations run over the curves in order and stop at the first failing one, leaving the
// earlier curves changed. Null slots (left by DeleteObject) are passed over.
class CPath : public CGeoObjectArray
{
public:
    // Bits of the property byte.
    enum : unsigned char
    {
        PATH_NOT_FILLABLE = 0x01,
        PATH_NO_BORDER = 0x02,
        PATH_HIDDEN = 0x04,
        PATH_NOT_SNAPPABLE = 0x08,
        PATH_CLOSED = 0x10,
        PATH_HAS_GAPS = 0x20,
    };

    CPath() = default;
    explicit CPath(int growBy);
    // Properties, trims and a clone of every curve; stops at the first failure (RC_NO_MEMORY for a clone).
    CPath(const CPath& other, long& status);
    // Replaces the curves (deleting them) by clones of the other's; stops at the first failing clone.
    CPath& operator=(const CPath& other);
    ~CPath() override = default;

    using CGeoObjectArray::Add;
    virtual int Fillable() const { return (m_nProperties & PATH_NOT_FILLABLE) == 0; }
    virtual int ShowBorder() const { return (m_nProperties & PATH_NO_BORDER) == 0; }
    virtual int Hidden() const { return m_nProperties & PATH_HIDDEN; }
    virtual int Snappable() const { return (m_nProperties & PATH_NOT_SNAPPABLE) == 0; }
    virtual int HasGaps() const { return m_nProperties & PATH_HAS_GAPS; }
    // Folds the line's crossings with every curve into the four optional bounds; a hidden path adds none.
    virtual long UpdateIntercepts(CUnboundedLine* line, int keepZero, double* minPos, double* maxPos,
                                  double* maxNeg, double* minNeg);

    // Appends the curve and takes it over; a curve not connected to the previous one marks the path gappy.
    long Add(CCurve* curve, int connected);
    // Moves the other path's curves to the end of this one; the other is left empty.
    long Append(CPath& other);
    void SetFillable(int f) { SetProperty(PATH_NOT_FILLABLE, f == 0); }
    void SetShowBorder(int s) { SetProperty(PATH_NO_BORDER, s == 0); }
    void SetHidden(int h) { SetProperty(PATH_HIDDEN, h != 0); }
    void SetSnappable(int s) { SetProperty(PATH_NOT_SNAPPABLE, s == 0); }
    void SetClosed(int c) { SetProperty(PATH_CLOSED, c != 0); }
    int Closed() const { return m_nProperties & PATH_CLOSED; }
    double GetStartTrim() const { return m_dStartTrim; }
    void SetStartTrim(double t) { m_dStartTrim = t; }
    double StartTrim() const { return m_dStartTrim; }
    double EndTrim() const { return m_dEndTrim; }
    unsigned char Properties() const { return m_nProperties; }
    // Trims from the end curves, the closed bit from the end points, the buffer trimmed to size.
    long WrapUp();
    long SnapEnds(const C3Point& start, const C3Point& end);
    // Replaces each curve by its slices (NextSlice), in order.
    long SplitAtCusps();

    // The i-th curve, or null.
    CCurve* Curve(int i) const { return static_cast<CCurve*>((*this)[i]); }
    int Complexity() const;
    long GetStartPoint(C3Point& p) const;
    long GetEndPoint(C3Point& p) const;
    long EndPoints(C3Point& start, C3Point& end) const;
    long EndPointGeometry(int atEnd, C3Point& point, C3Point& tangent, double& curvature) const;
    long Length(double& length) const;
    int HitTest(const C3Point& p, double tolerance) const;
    // The nearest point over all curves; every output may be null.
    long NearestPoint(C3Point p, C3Point* foot, double* distance, CCurve** curve, double* t,
                      int* index) const;
    long UpdateExtents(int a, CExtents& box, CAffine* transform) const;
    long Wireframe(CExtents& box, CAffine* transform) const;
    long UpdateIntercepts(CRay* ray, int& crossings) const;

    long Move(const C3Point& v);
    long Transform(CTransform* transform);
    // Reverses every curve and their order; the trims stay as they are.
    long Reverse();
    long Linearize(double tolerance, CAffine* affine, CTransform* transform, CCache& cache) const;

    // The index of the first and of the last curve that is not null; -1 when there is none.
    int FirstIndex() const;
    int LastIndex() const;

protected:
    void SetProperty(unsigned char bits, int on);

private:
    friend class CCompositeCurve;

    unsigned char m_nProperties = 0;
    double m_dStartTrim = 0.0;
    double m_dEndTrim = 0.0;
};

// The distance between two paths: their end points against each other and every pair of curves.
long PathDistance(CPath* a, CPath* b, double& distance, double tolerance);
