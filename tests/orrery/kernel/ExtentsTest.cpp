/*
 * Checks an axis-aligned box that grows to take in points and other boxes, then the tests made
 * against it: containment, overlap, equality and projection on a direction. A separate table
 * places points against a flat box given by three corners, including boxes that have collapsed to
 * a segment or a point.
 */
#include "orrery/kernel/Extents.h"

#include <gtest/gtest.h>

#include <cfloat>

TEST(CExtentsTest, UpdatingAndContaining)
{
    CExtents box;
    // An empty box is inverted, lower bounds at DBL_MAX and upper ones at -DBL_MAX, so the first
    // Update sets both to the point.
    EXPECT_EQ(box.MinX(), DBL_MAX);
    EXPECT_EQ(box.MaxZ(), -DBL_MAX);
    box.Update(C3Point(1, 2, 3));
    EXPECT_EQ(box.MinX(), 1);
    EXPECT_EQ(box.MaxX(), 1);
    EXPECT_EQ(box.MinY(), 2);
    EXPECT_EQ(box.MaxY(), 2);
    EXPECT_EQ(box.MinZ(), 3);
    EXPECT_EQ(box.MaxZ(), 3);

    const CExtents unit(0, 1, 0, 1, 0, 1);
    // A point on the boundary is not contained. The last argument, when 1, leaves z out, which is
    // why z = 9 passes next and fails with 0.
    EXPECT_EQ(unit.Contain(C3Point(0, 0, 0), 1), 0);
    EXPECT_EQ(unit.Contain(C3Point(0.5, 0.5, 9), 1), 1);
    EXPECT_EQ(unit.Contain(C3Point(0.5, 0.5, 9), 0), 0);

    // Every box contains the empty box; the empty box contains nothing that has a point.
    EXPECT_EQ(box.Contain(CExtents(), 0), 1);
    EXPECT_EQ(CExtents().Contain(box, 0), 0);
    EXPECT_EQ(CExtents().Overlap(unit, 0), 0);

    CExtents empty;
    empty.Update(CExtents());
    EXPECT_EQ(empty.MinX(), DBL_MAX);
    CExtents grown = unit;
    grown.Update(CExtents(-1, 0, 0, 3, 0, 0));
    EXPECT_EQ(grown.MinX(), -1);
    EXPECT_EQ(grown.MaxY(), 3);
    grown.Inflate(1);
    EXPECT_EQ(grown.MinZ(), -1);
    EXPECT_EQ(grown.MaxX(), 2);
}

TEST(CExtentsTest, OverlapEqualAndProjection)
{
    const CExtents a(0, 1, 0, 1, 0, 0);
    // A gap of 5e-7 still counts as overlap and one of 2e-6 does not.
    EXPECT_EQ(a.Overlap(CExtents(1.0000005, 2, 0, 1, 0, 0), 0), 1);
    EXPECT_EQ(a.Overlap(CExtents(1.000002, 2, 0, 1, 0, 0), 0), 0);
    EXPECT_EQ(a.Overlap(CExtents(0, 1, 0, 1, 5, 6), 1), 1);
    EXPECT_EQ(a.Overlap(CExtents(0, 1, 0, 1, 5, 6), 0), 0);

    EXPECT_EQ(a.Equal(CExtents(0, 1, 0, 1, 0.5, 0), 0.1, 0), 0);
    EXPECT_EQ(a.Equal(CExtents(0, 1, 0, 1, 0.5, 0), 0.1, 1), 1);
    EXPECT_EQ(a.Equal(CExtents(0.05, 1, 0, 1, 0, 0), 0.1, 0), 1);

    double lo = 0;
    double hi = 0;
    // The corners project on (1, -1, 0) to 0, 2, -1 and 1, hence -1 and 2.
    CExtents(0, 2, 0, 1, 0, 0).GetMinMax(C3Point(1, -1, 0), lo, hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 2);
}

TEST(CExtentsTest, PointIn2DBox)
{
    // The middle entry is the corner where both sides meet; the fourth corner, (1, 1), is implied.
    C3Point square[3] = {C3Point(1, 0, 0), C3Point(0, 0, 0), C3Point(0, 1, 0)};
    C3Point point[3] = {C3Point(2, 2, 0), C3Point(2, 2, 0), C3Point(2, 2, 0)};
    C3Point segment[3] = {C3Point(4, 0, 0), C3Point(0, 0, 0), C3Point(0, 0, 0)};
    struct Case
    {
        const char* name;
        C3Point* box;
        C3Point p;
        PointBoxPosition expected;
    };
    const Case cases[] = {
        {"inside", square, C3Point(0.5, 0.5, 0), PB_INSIDE},
        {"on an edge", square, C3Point(0.5, 0.005, 0), PB_ON_EDGE},
        {"on a corner", square, C3Point(0.995, 0.995, 0), PB_ON_CORNER},
        {"outside", square, C3Point(1.02, 0.5, 0), PB_OUTSIDE},
        {"point box, near", point, C3Point(2.005, 2, 0), PB_ON_CORNER},
        {"point box, far", point, C3Point(2.02, 2, 0), PB_OUTSIDE},
        {"segment interior", segment, C3Point(2, 0.005, 0), PB_ON_EDGE},
        {"segment end", segment, C3Point(3.995, 0, 0), PB_ON_CORNER},
        {"segment side", segment, C3Point(2, 0.5, 0), PB_OUTSIDE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPointIn2DBox(c.p, c.box, 0.01), c.expected);
    }
}
