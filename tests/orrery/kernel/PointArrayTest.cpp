/*
 * Checks the point array's storage rules and the cyclic, geometric behaviour of CControlPoints.
 * Storage is tested through capacity as well as size, because growing, trimming and resizing
 * decide whether old points survive. The later tests cover wrapped indices, length, planarity and
 * projection onto planes, with expected values small enough to work out by hand.
 */
#include "orrery/kernel/PointArray.h"
#include "orrery/kernel/Plane.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
const C3Point A(1, 0, 0), B(2, 0, 0), C(3, 0, 0);

void ExpectPoint(const C3Point& p, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

class CCapacityProbe : public CPointArray
{
public:
    int Capacity() const { return m_nCapacity; }
};
} // namespace

TEST(PointArrayTest, GrowthAndRoom)
{
    CCapacityProbe a;
    a.Add(A);
    EXPECT_EQ(a.Capacity(), 10);
    // One point plus ten makes eleven, one more than the first block holds, so the capacity goes
    // from 10 to 20.
    for (int i = 0; i < 10; ++i)
        a.Add(B);
    EXPECT_EQ(a.Size(), 11);
    EXPECT_EQ(a.Capacity(), 20);

    CPointArray two;
    two.Add(A);
    two.Add(B);
    ASSERT_EQ(two.MakeRoom(0, 3), 0);
    ASSERT_EQ(two.Size(), 5);
    EXPECT_EQ(two[3], A);
    EXPECT_EQ(two[4], B);

    CCapacityProbe three;
    three.Add(A);
    three.Add(B);
    three.Add(C);
    three.ReallocateToSize();
    EXPECT_EQ(three.Capacity(), 3);
    // Growing past the trimmed capacity of 3 does not keep A, B and C: all five entries read as
    // zero.
    ASSERT_EQ(three.setSize(5), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(three[i], C3Point(0, 0, 0));
    CCapacityProbe abc;
    abc.Add(A);
    abc.Add(B);
    abc.Add(C);
    abc.ReallocateToSize();
    abc.setSize(2);
    EXPECT_EQ(abc.Size(), 2);
    EXPECT_EQ(abc.Capacity(), 3);
    EXPECT_EQ(abc.Last(), B);

    CPointArray copy(abc);
    copy.Set(0, C);
    EXPECT_EQ(abc[0], A); // no shared buffer
    // The array is its own source: [C, B] becomes [C, B, C, B], reversal gives [B, C, B, C], Pop
    // takes the last C, and Remove(0, 2) drops two entries to leave [B].
    copy.Copy(copy, 0, 2);
    EXPECT_EQ(copy.Size(), 4);
    EXPECT_EQ(copy[2], C);
    copy.ReverseOrder();
    EXPECT_EQ(copy[0], B);
    EXPECT_EQ(copy.Pop(), C);
    copy.Remove(0, 2);
    EXPECT_EQ(copy.Size(), 1);
    EXPECT_EQ(copy[0], B);
}

TEST(ControlPointsTest, PeriodicIndexing)
{
    CControlPoints cp;
    cp.Add(A);
    cp.Add(B);
    cp.Add(C);
    EXPECT_EQ(cp[-1], C);
    EXPECT_EQ(cp[3], A);
    EXPECT_EQ(cp.IndexInRange(-4), 2);

    CControlPoints removed(cp);
    // The run wraps past the end: two entries from index 2 are C and then A.
    removed.Remove(2, 2);
    ASSERT_EQ(removed.Size(), 1);
    EXPECT_EQ(removed[0], B);

    CControlPoints rotated(cp);
    ASSERT_EQ(rotated.StartAt(1), 0);
    EXPECT_EQ(rotated[0], B);
    EXPECT_EQ(rotated[1], C);
    EXPECT_EQ(rotated[2], A);

    rotated = 2.5;
    EXPECT_EQ(rotated[1], C3Point(2.5, 2.5, 2.5));
}

TEST(ControlPointsTest, LengthAndPlanarity)
{
    CControlPoints cp;
    cp.Add(C3Point(0, 0, 0));
    cp.Add(C3Point(3, 4, 0));
    cp.Add(C3Point(3, 4, 12));
    EXPECT_EQ(cp.DistanceSum(), 17.0);

    CControlPoints square;
    square.Add(C3Point(0, 0, 0));
    square.Add(C3Point(1, 0, 0));
    square.Add(C3Point(1, 1, 0));
    square.Add(C3Point(0, 1, 0));
    EXPECT_TRUE(square.IsPlanar());
    // The other three corners lie in z = 0, and a lift of 0.01 is already beyond the tolerance.
    square.Set(3, C3Point(0, 1, 0.01));
    EXPECT_FALSE(square.IsPlanar());
    // Collinear first three points leave no normal to test against.
    CControlPoints collinear;
    for (int i = 0; i < 3; ++i)
        collinear.Add(C3Point(i, 0, 0));
    collinear.Add(C3Point(5, 5, 5));
    EXPECT_TRUE(collinear.IsPlanar());
}

TEST(ControlPointsTest, ProjectOntoPlanes)
{
    CControlPoints cp;
    cp.Add(C3Point(1, 2, 3));
    struct Case
    {
        const char* name;
        PLANETYPE type;
        bool planeCoords;
        C3Point expected;
    };
    // Plane coordinates follow the cyclic axis order: (1, 2, 3) becomes (y, z) = (2, 3) on YZ and
    // (z, x) = (3, 1) on ZX. The zero direction passed below means projection along the plane's
    // normal.
    const Case cases[] = {
        {"xy", PLANE_XY, false, C3Point(1, 2, 0)}, {"xy coords", PLANE_XY, true, C3Point(1, 2, 0)},
        {"yz", PLANE_YZ, false, C3Point(0, 2, 3)}, {"yz coords", PLANE_YZ, true, C3Point(2, 3, 0)},
        {"zx", PLANE_ZX, false, C3Point(1, 0, 3)}, {"zx coords", PLANE_ZX, true, C3Point(3, 1, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CControlPoints> p(cp.ProjectTo(CPlane(c.type), C3Vector(0, 0, 0), c.planeCoords));
        ASSERT_TRUE(p);
        ExpectPoint((*p)[0], c.expected.x, c.expected.y, c.expected.z);
    }
    // Along a direction onto an inclined plane through (0, 0, 1).
    const CPlane tilted(C3Point(0, 0, 1), C3Vector(0, 1, 1), C3Vector(1, 0, 0));
    // The plane is y + z = 1, so going straight down at y = 2 meets it at z = -1.
    std::unique_ptr<CControlPoints> p(cp.ProjectTo(tilted, C3Vector(0, 0, -1), false));
    ASSERT_TRUE(p);
    ExpectPoint((*p)[0], 1, 2, -1);
    std::unique_ptr<CControlPoints> q(cp.ProjectTo(tilted, C3Vector(0, 0, 0), false));
    ASSERT_TRUE(q);
    EXPECT_TRUE(tilted.IsOnPlane((*q)[0]));
}
