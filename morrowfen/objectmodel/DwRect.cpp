/*
 * Implements the arithmetic of points, sizes and rectangles in double coordinates, with equality
 * judged to a small tolerance. Rectangles keep their edges as given, and two orientations occur:
 * NormalizeRect, PtInRect and the point-and-size constructor take top as the greater y, while
 * IntersectRect and UnionRect store the smaller y there. Code that passes a combined rectangle on
 * to a containment test has to normalize it first. Operations that can fail return 1 or 0, and the
 * operators built on them drop that result. Rectangles passed by pointer are dereferenced
 * unchecked, so they must not be null.
 */
#include "morrowfen/objectmodel/DwRect.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// An absolute tolerance, not scaled to the size of the coordinates: 1.0 and 1.00000000005 count as
// equal.
constexpr double kTolerance = 1e-10;

bool NearlyEqual(double d1, double d2)
{
    return std::fabs(d1 - d2) < kTolerance;
}

// Not the exact opposite of NearlyEqual: both comparisons are strict, so a difference of exactly
// the tolerance satisfies neither.
bool Differs(double d1, double d2)
{
    return std::fabs(d1 - d2) > kTolerance;
}

// The x and y ranges of a rectangle, whatever its orientation.
struct Ranges
{
    double dMinX;
    double dMinY;
    double dMaxX;
    double dMaxY;
};

// Sorts each pair of edges: left 10, top 0, right 2, bottom 5 gives x from 2 to 10 and y from 0 to
// 5.
Ranges RangesOf(const DwRect& rect)
{
    return {std::min(rect.left(), rect.right()), std::min(rect.top(), rect.bottom()),
            std::max(rect.left(), rect.right()), std::max(rect.top(), rect.bottom())};
}

} // namespace

// DwPoint

DwPoint::DwPoint(DwSize size) : x(size.x), y(size.y) {}

bool DwPoint::operator==(const DwPoint& pt) const
{
    return NearlyEqual(x, pt.x) && NearlyEqual(y, pt.y);
}

bool DwPoint::operator!=(const DwPoint& pt) const
{
    return Differs(x, pt.x) || Differs(y, pt.y);
}

void DwPoint::Offset(double dX, double dY)
{
    x += dX;
    y += dY;
}

void DwPoint::Offset(DwPoint pt)
{
    Offset(pt.x, pt.y);
}

void DwPoint::Offset(DwSize size)
{
    Offset(size.x, size.y);
}

void DwPoint::operator+=(DwPoint pt)
{
    Offset(pt.x, pt.y);
}

void DwPoint::operator+=(DwSize size)
{
    Offset(size.x, size.y);
}

void DwPoint::operator-=(DwPoint pt)
{
    Offset(-pt.x, -pt.y);
}

void DwPoint::operator-=(DwSize size)
{
    Offset(-size.x, -size.y);
}

DwPoint DwPoint::operator+(DwSize size) const
{
    return DwPoint(x + size.x, y + size.y);
}

DwPoint DwPoint::operator-(DwSize size) const
{
    return DwPoint(x - size.x, y - size.y);
}

DwPoint DwPoint::operator+(const DwPoint& pt) const
{
    return DwPoint(x + pt.x, y + pt.y);
}

// The difference of two points is a size, which can be added to a point again to move it.
DwSize DwPoint::operator-(const DwPoint& pt) const
{
    return DwSize(x - pt.x, y - pt.y);
}

DwPoint DwPoint::operator-() const
{
    return DwPoint(-x, -y);
}

// DwSize

bool DwSize::operator==(const DwSize& size) const
{
    return NearlyEqual(x, size.x) && NearlyEqual(y, size.y);
}

bool DwSize::operator!=(const DwSize& size) const
{
    return Differs(x, size.x) || Differs(y, size.y);
}

// Changes the left operand and returns a reference to it: with a = (1, 2) and b = (3, 4), a + b
// leaves a at (4, 6). The binary minus below works the same way, whereas the overloads taking a
// point leave the size alone.
DwSize& DwSize::operator+(const DwSize& size)
{
    return *this += size;
}

DwSize& DwSize::operator+=(const DwSize& size)
{
    x += size.x;
    y += size.y;
    return *this;
}

DwSize& DwSize::operator-(const DwSize& size)
{
    return *this -= size;
}

DwSize& DwSize::operator-=(const DwSize& size)
{
    x -= size.x;
    y -= size.y;
    return *this;
}

DwPoint DwSize::operator+(DwPoint pt) const
{
    return DwPoint(x + pt.x, y + pt.y);
}

DwPoint DwSize::operator-(DwPoint pt) const
{
    return DwPoint(x - pt.x, y - pt.y);
}

DwSize DwSize::operator-() const
{
    return DwSize(-x, -y);
}

DwSize DwSize::operator*(double dFactor) const
{
    return DwSize(x * dFactor, y * dFactor);
}

DwSize& DwSize::operator*=(double dFactor)
{
    x *= dFactor;
    y *= dFactor;
    return *this;
}

// Moves a copy of the rectangle by this size; its width and height stay the same.
DwRect DwSize::operator+(const DwRect* pRect) const
{
    return *pRect + *this;
}

// The operands trade places: the result is the rectangle moved back by this size.
DwRect DwSize::operator-(const DwRect* pRect) const
{
    return *pRect - *this;
}

// DwRect: construction and simple access

DwRect::DwRect(DwPoint ptTopLeft, DwPoint ptBottomRight)
    : m_ptTopLeft(ptTopLeft), m_ptBottomRight(ptBottomRight)
{
}

DwRect::DwRect(double dLeft, double dTop, double dRight, double dBottom)
    : m_ptTopLeft(dLeft, dTop), m_ptBottomRight(dRight, dBottom)
{
}

DwRect::DwRect(const DwRect* pRect) : DwRect(*pRect) {}

// Orders the edges whatever the signs of the size: the point (5, 5) with size (-2, 3) gives left
// 3, top 8, right 5, bottom 5. The other constructors keep the edges as passed.
DwRect::DwRect(DwPoint pt, DwSize size)
    : m_ptTopLeft(std::min(pt.x, pt.x + size.x), std::max(pt.y, pt.y + size.y)),
      m_ptBottomRight(std::max(pt.x, pt.x + size.x), std::min(pt.y, pt.y + size.y))
{
}

void DwRect::SetRectEmpty()
{
    *this = DwRect();
}

void DwRect::SetRect(DwPoint ptTopLeft, DwPoint ptBottomRight)
{
    m_ptTopLeft = ptTopLeft;
    m_ptBottomRight = ptBottomRight;
}

void DwRect::SetRect(double dLeft, double dTop, double dRight, double dBottom)
{
    *this = DwRect(dLeft, dTop, dRight, dBottom);
}

void DwRect::CopyRect(const DwRect* pRect)
{
    *this = *pRect;
}

double DwRect::Width() const
{
    return std::fabs(right() - left());
}

double DwRect::Height() const
{
    return std::fabs(bottom() - top());
}

// Signed, unlike Width and Height: left 0, top 10, right 4, bottom 0 gives (4, -10), although
// Height is 10.
DwSize DwRect::Size() const
{
    return DwSize(right() - left(), bottom() - top());
}

DwPoint DwRect::CenterPoint() const
{
    return DwPoint((left() + right()) * 0.5, (top() + bottom()) * 0.5);
}

// Both extents must vanish, so a flat rectangle 5 wide and 0 high is not empty.
bool DwRect::IsRectEmpty() const
{
    return std::fabs(bottom() - top()) < kTolerance && std::fabs(left() - right()) < kTolerance;
}

// Null means all four edges at the origin; a rectangle shrunk to the point (3, 3) is empty but not
// null.
bool DwRect::IsRectNull() const
{
    return NearlyEqual(left(), 0.0) && NearlyEqual(top(), 0.0) && NearlyEqual(right(), 0.0) &&
           NearlyEqual(bottom(), 0.0);
}

// Points on the edges count as inside, compared without tolerance. Where left exceeds right or
// bottom exceeds top, no point can pass.
bool DwRect::PtInRect(DwPoint pt) const
{
    return left() <= pt.x && pt.x <= right() && bottom() <= pt.y && pt.y <= top();
}

bool DwRect::operator==(const DwRect& rect) const
{
    return NearlyEqual(left(), rect.left()) && NearlyEqual(top(), rect.top()) &&
           NearlyEqual(right(), rect.right()) && NearlyEqual(bottom(), rect.bottom());
}

bool DwRect::operator!=(const DwRect& rect) const
{
    return !(*this == rect);
}

// Left 4, top 0, right 1, bottom 9 becomes left 1, top 9, right 4, bottom 0.
void DwRect::NormalizeRect()
{
    if (left() > right())
        std::swap(left(), right());
    if (top() < bottom())
        std::swap(top(), bottom());
}

// DwRect: moving

void DwRect::OffsetRect(double dX, double dY)
{
    m_ptTopLeft.Offset(dX, dY);
    m_ptBottomRight.Offset(dX, dY);
}

void DwRect::OffsetRect(DwPoint pt)
{
    OffsetRect(pt.x, pt.y);
}

void DwRect::OffsetRect(DwSize size)
{
    OffsetRect(size.x, size.y);
}

void DwRect::operator+=(DwPoint pt)
{
    OffsetRect(pt.x, pt.y);
}

void DwRect::operator+=(DwSize size)
{
    OffsetRect(size.x, size.y);
}

void DwRect::operator-=(DwPoint pt)
{
    OffsetRect(-pt.x, -pt.y);
}

void DwRect::operator-=(DwSize size)
{
    OffsetRect(-size.x, -size.y);
}

DwRect DwRect::operator+(DwPoint pt) const
{
    DwRect rect(*this);
    rect.OffsetRect(pt.x, pt.y);
    return rect;
}

DwRect DwRect::operator+(DwSize size) const
{
    DwRect rect(*this);
    rect.OffsetRect(size.x, size.y);
    return rect;
}

DwRect DwRect::operator-(DwPoint pt) const
{
    DwRect rect(*this);
    rect.OffsetRect(-pt.x, -pt.y);
    return rect;
}

DwRect DwRect::operator-(DwSize size) const
{
    DwRect rect(*this);
    rect.OffsetRect(-size.x, -size.y);
    return rect;
}

// DwRect: inflating and deflating

int DwRect::InflateRect(double dX, double dY)
{
    // Negative amounts shrink, down to half of each extent at most: a width of 10 accepts -5,
    // which leaves no width, and refuses -6. A refusal comes before any edge is touched, so the
    // rectangle stays whole.
    if (dX < -0.5 * std::fabs(right() - left()) || dY < -0.5 * std::fabs(top() - bottom()))
        return 0;
    // Each edge moves outward according to the present orientation, so a rectangle with its top at
    // the greater y grows as well as one with its top at the smaller.
    if (right() > left())
    {
        left() -= dX;
        right() += dX;
    }
    else
    {
        left() += dX;
        right() -= dX;
    }
    if (top() < bottom())
    {
        top() -= dY;
        bottom() += dY;
    }
    else
    {
        top() += dY;
        bottom() -= dY;
    }
    return 1;
}

int DwRect::InflateRect(DwSize size)
{
    return InflateRect(size.x, size.y);
}

int DwRect::DeflateRect(double dX, double dY)
{
    if (dX > 0.5 * std::fabs(right() - left()) || dY > 0.5 * std::fabs(top() - bottom()))
        return 0;
    // Inflating by the negated amounts applies the same refusal test, so it cannot refuse here.
    return InflateRect(-dX, -dY);
}

int DwRect::DeflateRect(DwSize size)
{
    return DeflateRect(size.x, size.y);
}

// The four edges of *pRect serve as four amounts, one for each side, not as a shape.
int DwRect::InflateRect(const DwRect* pRect)
{
    return InflateRect(pRect->left(), pRect->top(), pRect->right(), pRect->bottom());
}

int DwRect::InflateRect(double dLeft, double dTop, double dRight, double dBottom)
{
    // Refuses when the new right would fall left of the new left, or the new bottom below the new
    // top in value. This form does not adapt to orientation: left 0, top 10, right 10, bottom 0
    // with 1 on each side is refused, as 10 > 2.
    if (left() - right() > dLeft + dRight || top() - bottom() > dTop + dBottom)
        return 0;
    left() -= dLeft;
    top() -= dTop;
    right() += dRight;
    bottom() += dBottom;
    return 1;
}

int DwRect::DeflateRect(const DwRect* pRect)
{
    return DeflateRect(pRect->left(), pRect->top(), pRect->right(), pRect->bottom());
}

int DwRect::DeflateRect(double dLeft, double dTop, double dRight, double dBottom)
{
    // The amounts may use up the whole extent but not more: a width of 10 accepts 4 and 6, and
    // both edges then meet.
    if (dLeft + dRight > right() - left() || dTop + dBottom > bottom() - top())
        return 0;
    left() += dLeft;
    top() += dTop;
    right() -= dRight;
    bottom() -= dBottom;
    return 1;
}

// A refused change leaves the rectangle as it was, and the caller gets no sign of it.
void DwRect::operator+=(const DwRect* pRect)
{
    InflateRect(pRect);
}

void DwRect::operator-=(const DwRect* pRect)
{
    DeflateRect(pRect);
}

DwRect DwRect::operator+(const DwRect* pRect) const
{
    DwRect rect(*this);
    rect.InflateRect(pRect);
    return rect;
}

DwRect DwRect::operator-(const DwRect* pRect) const
{
    DwRect rect(*this);
    rect.DeflateRect(pRect);
    return rect;
}

DwRect DwRect::operator-(DwRect* pRect) const
{
    // The cast selects the const overload; without it this operator would call itself without end.
    return *this - static_cast<const DwRect*>(pRect);
}

// DwRect: combining

int DwRect::IntersectRect(const DwRect* pRect1, const DwRect* pRect2)
{
    // Both operands are read in full before SetRect writes, so this object may be one of them, as
    // operator&= relies on.
    const Ranges r1 = RangesOf(*pRect1);
    const Ranges r2 = RangesOf(*pRect2);
    SetRect(std::max(r1.dMinX, r2.dMinX), std::max(r1.dMinY, r2.dMinY), std::min(r1.dMaxX, r2.dMaxX),
            std::min(r1.dMaxY, r2.dMaxY));
    // The edges are stored even when nothing overlaps: x ranges 0 to 2 and 5 to 7 leave left 5 and
    // right 2, and the result is 0. Rectangles that only touch give 0 too.
    return right() > left() && top() < bottom() ? 1 : 0;
}

int DwRect::UnionRect(const DwRect* pRect1, const DwRect* pRect2)
{
    const Ranges r1 = RangesOf(*pRect1);
    const Ranges r2 = RangesOf(*pRect2);
    SetRect(std::min(r1.dMinX, r2.dMinX), std::min(r1.dMinY, r2.dMinY), std::max(r1.dMaxX, r2.dMaxX),
            std::max(r1.dMaxY, r2.dMaxY));
    // Zero here means that the union has no width or no height; its edges are stored all the same.
    return right() > left() && top() < bottom() ? 1 : 0;
}

void DwRect::operator&=(const DwRect& rect)
{
    IntersectRect(this, &rect);
}

DwRect DwRect::operator&(const DwRect& rect) const
{
    DwRect result;
    result.IntersectRect(this, &rect);
    return result;
}

void DwRect::operator|=(const DwRect& rect)
{
    if (rect.IsRectNull())
        return;
    // A null rectangle stands for "nothing yet", so it must not drag the origin into the union.
    if (IsRectNull())
        *this = rect;
    // Also runs after the copy above, where the union with itself only puts the edges in the order
    // UnionRect stores.
    UnionRect(this, &rect);
}

// A null operand is not skipped here as in operator|=: joined with a rectangle from (5, 5) to (8,
// 8), it gives one from (0, 0) to (8, 8).
DwRect DwRect::operator|(const DwRect& rect) const
{
    DwRect result;
    result.UnionRect(this, &rect);
    return result;
}

int DwRect::SubtractRect(const DwRect* pRect1, const DwRect* pRect2)
{
    // Copies, because this object may be one of the operands and is written below.
    const DwRect a(*pRect1);
    const DwRect b(*pRect2);
    const Ranges ra = RangesOf(a);
    // Tests against the second rectangle's edges as they stand, so it needs left <= right and
    // bottom <= top to cover anything.
    auto covered = [&b](double dX, double dY)
    { return b.left() <= dX && dX <= b.right() && b.bottom() <= dY && dY <= b.top(); };

    const bool bLowLeft = covered(ra.dMinX, ra.dMinY);
    const bool bLowRight = covered(ra.dMaxX, ra.dMinY);
    const bool bHighLeft = covered(ra.dMinX, ra.dMaxY);
    const bool bHighRight = covered(ra.dMaxX, ra.dMaxY);
    const int nCovered = int(bLowLeft) + int(bLowRight) + int(bHighLeft) + int(bHighRight);

    // With at most one corner covered, the remainder is not a smaller rectangle, or nothing is cut
    // at all; the first rectangle is then returned unchanged, even where the second lies within
    // it.
    if (nCovered <= 1)
    {
        *this = a;
        return 1;
    }
    // Nothing usable remains, and this object keeps its former value.
    if (nCovered >= 3)
        return 0;
    // Two covered corners on one side cut a strip off it. For x and y from 0 to 10, and a second
    // rectangle with left -1, top 4, right 11, bottom -1, the rest has y from 4 to 10, stored with
    // 4 as its top.
    if (bLowLeft && bLowRight)
        SetRect(ra.dMinX, std::max(b.top(), b.bottom()), ra.dMaxX, ra.dMaxY);
    else if (bHighLeft && bHighRight)
        SetRect(ra.dMinX, ra.dMinY, ra.dMaxX, std::min(b.top(), b.bottom()));
    else if (bLowLeft && bHighLeft)
        SetRect(std::max(b.left(), b.right()), ra.dMinY, ra.dMaxX, ra.dMaxY);
    else if (bLowRight && bHighRight)
        SetRect(ra.dMinX, ra.dMinY, std::min(b.left(), b.right()), ra.dMaxY);
    else
        return 0; // diagonal corners: what is left is not a rectangle
    return 1;
}

int DwRect::IntersectWithLine(DwPoint pt1, DwPoint pt2) const
{
    if (PtInRect(pt1) || PtInRect(pt2))
        return 1;
    // With both ends beyond the same side the segment cannot reach the rectangle. This also allows
    // the tests below to use the endless line: a segment that stops short of the rectangle has
    // both ends beyond the side where the line would enter.
    if ((pt1.x < left() && pt2.x < left()) || (pt1.x > right() && pt2.x > right()) ||
        (pt1.y > top() && pt2.y > top()) || (pt1.y < bottom() && pt2.y < bottom()))
        return 0;
    // An axis-parallel segment that got this far crosses the rectangle.
    if (std::fabs(pt1.x - pt2.x) < kTolerance || std::fabs(pt1.y - pt2.y) < kTolerance)
        return 1;

    // The axis-parallel case has returned already, so neither this division nor those by dSlope
    // below meet a zero.
    const double dSlope = (pt2.y - pt1.y) / (pt2.x - pt1.x);
    const double dIntercept = pt1.y - dSlope * pt1.x;
    auto yInside = [this](double dY) { return bottom() < dY && dY < top(); };
    auto xInside = [this](double dX) { return left() < dX && dX < right(); };
    // For x and y from 0 to 10, the segment from (-5, 2) to (5, 12) has slope 1 and intercept 7,
    // so it meets the left edge at y 7 and counts. The comparisons are strict: a line that only
    // grazes a corner, such as (-5, 5) to (5, 15), gives 0.
    if (yInside(dSlope * left() + dIntercept) || yInside(dSlope * right() + dIntercept))
        return 1;
    if (xInside((top() - dIntercept) / dSlope) || xInside((bottom() - dIntercept) / dSlope))
        return 1;
    return 0;
}
