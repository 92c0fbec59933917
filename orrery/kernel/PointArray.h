#pragma once

#include "orrery/kernel/GeoArray.h"
#include "orrery/kernel/Point.h"

class CPlane;
class C3Vector;

// Growable array of points (24-byte values); owns its buffer, copies duplicate the points.
class CPointArray : public CGeoArray
{
public:
    CPointArray() = default;
    CPointArray(int n, long& status);
    CPointArray(const CPointArray& other, long& status);
    // A copy; a failed allocation leaves it empty.
    CPointArray(const CPointArray& other);
    CPointArray& operator=(const CPointArray& other);
    // Reads a count and that many points; the caller vouches that the bytes are there. A negative count
    // gives RC_BAD_INPUT and an empty array.
    CPointArray(unsigned char*& cursor, long& status);
    // The same, reading no byte at or beyond end: a count that the bytes left cannot hold is refused with
    // RC_BAD_INPUT before anything is allocated, the cursor left where it was.
    CPointArray(unsigned char*& cursor, const unsigned char* end, long& status);
    ~CPointArray() override;

    C3Point& operator[](int i) const { return m_pPoints[i]; }
    const C3Point* GetData() const { return m_pPoints; }
    C3Point& First() const { return m_pPoints[0]; }
    C3Point& Last() const { return m_pPoints[m_nSize - 1]; }
    void Set(int i, const C3Point& p) { m_pPoints[i] = p; }
    void SetX(int i, double v) { m_pPoints[i].x = v; }
    void SetY(int i, double v) { m_pPoints[i].y = v; }

    long Add(const C3Point& p);
    long Insert(C3Point& p, int index);
    long MakeRoom(int index, int n);
    long Copy(const CPointArray& other, int from, int count);
    void Remove(int index, int n);
    void RemoveAll();
    C3Point Pop() { return m_pPoints[--m_nSize]; }
    long ReverseOrder();
    long setSize(int n);
    virtual long ReallocateToSize();
    long Pack(unsigned char*& cursor) const;
    int PackingSize() const { return 4 + 24 * m_nSize; }

protected:
    long CopyFrom(const CPointArray& other);
    long ReadPoints(unsigned char*& cursor, const unsigned char* end);

    C3Point* m_pPoints = nullptr;
};

// The control polygon of a spline: every index is read periodically (-1 is the last point, size the first).
class CControlPoints : public CPointArray
{
public:
    CControlPoints() { m_nGrowBy = 4; }
    CControlPoints(int n, long& status) : CPointArray(n, status) { m_nGrowBy = 4; }
    CControlPoints(const CControlPoints& other, long& status) : CPointArray(other, status) { m_nGrowBy = 4; }
    CControlPoints(const CControlPoints& other) : CPointArray(other) { m_nGrowBy = 4; }
    CControlPoints(unsigned char*& cursor, long& status) : CPointArray(cursor, status) { m_nGrowBy = 4; }
    CControlPoints(unsigned char*& cursor, const unsigned char* end, long& status)
        : CPointArray(cursor, end, status)
    {
        m_nGrowBy = 4;
    }
    CControlPoints& operator=(const CControlPoints& other)
    {
        CPointArray::operator=(other);
        return *this;
    }
    CControlPoints& operator=(double v);

    int IndexInRange(int i) const;
    C3Point& operator[](int i) const { return m_pPoints[IndexInRange(i)]; }
    void Set(int i, const C3Point& p) { m_pPoints[IndexInRange(i)] = p; }
    long Insert(C3Point& p, int index) { return CPointArray::Insert(p, IndexInRange(index)); }
    long MakeRoom(int index, int n) { return CPointArray::MakeRoom(IndexInRange(index), n); }
    // A run that passes the end continues at the start.
    void Remove(int index, int n);

    double DistanceSum() const;
    int IsPlanar() const;
    // New projections of the points onto the plane (owned by the caller, null on failure).
    CControlPoints* ProjectTo(const CPlane& plane, const C3Vector& dir, bool planeCoords) const;
    long StartAt(int i);
};
