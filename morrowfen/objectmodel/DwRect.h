#pragma once

class DwSize;
class DwRect;

// A point of the plane in sheet, page or drawing units. A plain value: copied freely, used from any thread.
// Comparisons use a fixed tolerance so that values recomputed along different paths still match.
class DwPoint
{
public:
    double x = 0.0;
    double y = 0.0;

    DwPoint() = default;
    DwPoint(double dX, double dY) : x(dX), y(dY) {}
    explicit DwPoint(DwSize size);

    bool operator==(const DwPoint& pt) const;
    bool operator!=(const DwPoint& pt) const;

    void Offset(double dX, double dY);
    void Offset(DwPoint pt);
    void Offset(DwSize size);
    void operator+=(DwPoint pt);
    void operator+=(DwSize size);
    void operator-=(DwPoint pt);
    void operator-=(DwSize size);

    DwPoint operator+(DwSize size) const;
    DwPoint operator-(DwSize size) const;
    DwPoint operator+(const DwPoint& pt) const;
    DwSize operator-(const DwPoint& pt) const;
    DwPoint operator-() const;
};

// An extent along x and y, possibly negative. Adding or subtracting another size changes the left operand
// in place: long-standing callers rely on it.
class DwSize
{
public:
    double x = 0.0;
    double y = 0.0;

    DwSize() = default;
    DwSize(double dX, double dY) : x(dX), y(dY) {}

    bool operator==(const DwSize& size) const;
    bool operator!=(const DwSize& size) const;

    DwSize& operator+(const DwSize& size);
    DwSize& operator+=(const DwSize& size);
    DwSize& operator-(const DwSize& size);
    DwSize& operator-=(const DwSize& size);

    DwPoint operator+(DwPoint pt) const;
    DwPoint operator-(DwPoint pt) const;
    DwSize operator-() const;

    DwSize operator*(double dFactor) const;
    DwSize& operator*=(double dFactor);

    DwRect operator+(const DwRect* pRect) const;
    DwRect operator-(const DwRect* pRect) const;
};

// A rectangle given by the corners (left, top) and (right, bottom). Sheet coordinates grow upward; which
// operations take top as the larger y and which as the smaller is fixed per operation, and none
// normalises its result unless it is NormalizeRect. A plain value like DwPoint.
class DwRect
{
public:
    DwRect() = default;
    DwRect(DwPoint ptTopLeft, DwPoint ptBottomRight);
    DwRect(double dLeft, double dTop, double dRight, double dBottom);
    explicit DwRect(const DwRect* pRect);
    DwRect(DwPoint pt, DwSize size);

    double& left() { return m_ptTopLeft.x; }
    double& top() { return m_ptTopLeft.y; }
    double& right() { return m_ptBottomRight.x; }
    double& bottom() { return m_ptBottomRight.y; }
    double left() const { return m_ptTopLeft.x; }
    double top() const { return m_ptTopLeft.y; }
    double right() const { return m_ptBottomRight.x; }
    double bottom() const { return m_ptBottomRight.y; }

    DwPoint& TopLeft() { return m_ptTopLeft; }
    DwPoint& BottomRight() { return m_ptBottomRight; }
    const DwPoint& TopLeft() const { return m_ptTopLeft; }
    const DwPoint& BottomRight() const { return m_ptBottomRight; }

    operator DwRect*() { return this; }
    operator const DwRect*() const { return this; }

    void SetRectEmpty();
    void SetRect(DwPoint ptTopLeft, DwPoint ptBottomRight);
    void SetRect(double dLeft, double dTop, double dRight, double dBottom);
    void CopyRect(const DwRect* pRect);

    double Width() const;
    double Height() const;
    DwSize Size() const;
    DwPoint CenterPoint() const;
    bool IsRectEmpty() const;
    bool IsRectNull() const;
    bool PtInRect(DwPoint pt) const;
    bool operator==(const DwRect& rect) const;
    bool operator!=(const DwRect& rect) const;
    void NormalizeRect();

    void OffsetRect(double dX, double dY);
    void OffsetRect(DwPoint pt);
    void OffsetRect(DwSize size);
    void operator+=(DwPoint pt);
    void operator+=(DwSize size);
    void operator-=(DwPoint pt);
    void operator-=(DwSize size);
    DwRect operator+(DwPoint pt) const;
    DwRect operator+(DwSize size) const;
    DwRect operator-(DwPoint pt) const;
    DwRect operator-(DwSize size) const;

    int InflateRect(double dX, double dY);
    int InflateRect(DwSize size);
    int DeflateRect(double dX, double dY);
    int DeflateRect(DwSize size);
    int InflateRect(const DwRect* pRect);
    int InflateRect(double dLeft, double dTop, double dRight, double dBottom);
    int DeflateRect(const DwRect* pRect);
    int DeflateRect(double dLeft, double dTop, double dRight, double dBottom);
    void operator+=(const DwRect* pRect);
    void operator-=(const DwRect* pRect);
    DwRect operator+(const DwRect* pRect) const;
    DwRect operator-(const DwRect* pRect) const;
    // Without it, rect - rect is ambiguous with the built-in pointer difference reached through the
    // conversion to DwRect*.
    DwRect operator-(DwRect* pRect) const;

    int IntersectRect(const DwRect* pRect1, const DwRect* pRect2);
    int UnionRect(const DwRect* pRect1, const DwRect* pRect2);
    void operator&=(const DwRect& rect);
    DwRect operator&(const DwRect& rect) const;
    void operator|=(const DwRect& rect);
    DwRect operator|(const DwRect& rect) const;
    int SubtractRect(const DwRect* pRect1, const DwRect* pRect2);
    int IntersectWithLine(DwPoint pt1, DwPoint pt2) const;

private:
    DwPoint m_ptTopLeft;
    DwPoint m_ptBottomRight;
};
