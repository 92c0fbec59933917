/*
 * Checks C3Point's operators, measures and packing, and the functions for angles, collinearity and
 * determinants. Two rules run through the cases: point equality is tolerant, so == on whole points
 * is not an exact test, and a vector too short to give a direction is reported by return code.
 * Random turns are made repeatable by reseeding.
 */
#include "orrery/kernel/Point.h"
#include "orrery/kernel/QvRand.h"
#include "orrery/kernel/Vector.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(C3PointTest, EqualityIsWithinOneNanoPerComponent)
{
    EXPECT_TRUE(C3Point(1, 2, 3) == C3Point(1 + 5e-10, 2, 3));
    EXPECT_FALSE(C3Point(1, 2, 3) == C3Point(1 + 2e-9, 2, 3));
    EXPECT_TRUE(C3Point(1, 2, 3) != C3Point(1, 2, 3.1));
    EXPECT_EQ(C3Point(0, 0, 0).Equal(C3Point(0.05, 0, 0), 0.1), 1);
    EXPECT_EQ(C3Point(0, 0, 0).Equal(C3Point(0.1, 0, 0), 0.1), 0); // strictly less
}

TEST(C3PointTest, MeasuresAndArithmetic)
{
    // Lengths keep their size however small: a figure 3e-8 across is not a point.
    for (double s : {3e-8, 1e-12, 1e-100})
    {
        // At s = 1e-100 the squares are near 1e-199, still within double range. The tolerance
        // shrinks with s, so a length flushed to zero would fail.
        EXPECT_NEAR(C3Point(3 * s, 4 * s, 0).Norm(), 5 * s, 1e-12 * s);
        EXPECT_NEAR(PointDistance(C3Point(s, s, s), C3Point(4 * s, 5 * s, s)), 5 * s, 1e-12 * s);
    }
    EXPECT_EQ(C3Point(0, 0, 0).Norm(), 0.0);
    EXPECT_NEAR(C3Point(3, 4, 0).Norm(), 5.0, 1e-12);
    EXPECT_NEAR(PointDistance(C3Point(1, 1, 1), C3Point(4, 5, 1)), 5.0, 1e-12);
    for (double x : {1e-6, 0.5, 1.0, 2.0, 1e6, 123456.789})
    {
        SCOPED_TRACE(x);
        EXPECT_NEAR(FastSqrt(x), std::sqrt(x), 1e-12 * std::max(1.0, std::sqrt(x)));
    }
    EXPECT_EQ(FastSqrt(0.0), 0.0);

    // Norm measures vectors this short, but Unitize refuses them and must leave the coordinates as
    // they were.
    C3Point p(0, 0, 1e-10);
    EXPECT_EQ(p.Unitize(), RC_ZERO_DERIVATIVE);
    EXPECT_EQ(p.z, 1e-10);
    C3Point q(0, 3, 4);
    EXPECT_EQ(q.Unitize(), RC_SUCCESS);
    EXPECT_TRUE(q == C3Point(0, 0.6, 0.8));

    const C3Point inf = C3Point(1, 2, 3) / 0.0;
    EXPECT_TRUE(std::isinf(inf.x) && std::isinf(inf.y) && std::isinf(inf.z));
    // The inner parentheses are needed because == binds tighter than ^, which is the cross product
    // here.
    EXPECT_TRUE((C3Point(1, 0, 0) ^ C3Point(0, 1, 0)) == C3Point(0, 0, 1));
    EXPECT_EQ(C3Point(1, 2, 3) * C3Point(4, 5, 6), 32.0);
    EXPECT_TRUE(2.0 * C3Point(1, 2, 3) == C3Point(2, 4, 6));
    EXPECT_TRUE(-C3Point(1, 2, 3) == C3Point(-1, -2, -3));
    EXPECT_TRUE(C3Point(1, 1, 1) + C3Vector(1, 2, 3) == C3Point(2, 3, 4));
    const C3Point seven(7, 8, 9);
    const double* pCoords = seven;
    EXPECT_EQ(pCoords[2], 9);
}

TEST(C3PointTest, AnglesTurnsAndCollinearity)
{
    double a = 0;
    EXPECT_EQ(Angle(C3Point(1, 0, 0), C3Point(0, 1, 0), a, nullptr), RC_SUCCESS);
    EXPECT_NEAR(a, M_PI / 2, 1e-12);
    // The cross product of the two vectors is (0, 0, 1), so a reference vector pointing the other
    // way makes the angle negative.
    C3Point down(0, 0, -1);
    Angle(C3Point(1, 0, 0), C3Point(0, 1, 0), a, &down);
    EXPECT_NEAR(a, -M_PI / 2, 1e-12);
    EXPECT_EQ(Angle(C3Point(), C3Point(1, 0, 0), a, nullptr), RC_ZERO_DERIVATIVE);
    EXPECT_EQ(a, 0.0);

    double c = 5;
    // Unlike Angle, which sets its result to 0 for a zero vector, CosAngle leaves the output
    // untouched.
    EXPECT_EQ(CosAngle(C3Point(), C3Point(1, 0, 0), c), RC_ZERO_DERIVATIVE);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(CosAngle(C3Point(1, 0, 0), C3Point(1, 1, 0), c), RC_SUCCESS);
    EXPECT_NEAR(c, std::sqrt(0.5), 1e-12);

    const C3Point pa(1, 1, 0);
    EXPECT_EQ(Collinear(pa, pa, C3Point(50, -3, 0), 1e-9), 1);
    EXPECT_EQ(Collinear(C3Point(0, 0, 0), C3Point(10, 0, 0), C3Point(5, 0.01, 0), 0.01), 1);
    EXPECT_EQ(Collinear(C3Point(0, 0, 0), C3Point(10, 0, 0), C3Point(5, 0.03, 0), 0.01), 0);

    // The turn is made in the xy plane and clears z, here from 5 to 0, whereas RandomTurnLeft
    // below keeps it.
    C3Point t(1, 0, 5);
    t.TurnLeft(nullptr);
    EXPECT_TRUE(t == C3Point(0, 1, 0));
    EXPECT_EQ(Determinant(C3Point(1, 0, 0), C3Point(0, 1, 0), C3Point(0, 0, 1)), 1.0);
    EXPECT_EQ(Determinant(C3Point(2, 0, 0), C3Point(0, 3, 0), nullptr), 6.0);
}

TEST(C3PointTest, RandomTurnLeftTurnsBetweenSixtyAndHundredTwentyDegrees)
{
    QvSrand(0);
    for (int i = 0; i < 200; ++i)
    {
        C3Point p(1, 0, 2);
        p.RandomTurnLeft();
        const double a = std::atan2(p.y, p.x) * 180 / M_PI;
        ASSERT_GE(a, 60 - 1e-9);
        ASSERT_LE(a, 120 + 1e-9);
        ASSERT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12);
        ASSERT_EQ(p.z, 2);
    }
    // Reseeding repeats the directions.
    QvSrand(0);
    C3Point p1(1, 0, 0);
    p1.RandomTurnLeft();
    QvSrand(0);
    C3Point p2(1, 0, 0);
    p2.RandomTurnLeft();
    EXPECT_EQ(p1.x, p2.x);
}

TEST(C3PointTest, PacksTwentyFourLittleEndianBytes)
{
    unsigned char buffer[32] = {};
    unsigned char* pCursor = buffer;
    EXPECT_EQ(C3Point(1.5, -2, 1e300).Pack(pCursor), RC_SUCCESS);
    EXPECT_EQ(pCursor - buffer, C3Point::PackingSize());
    EXPECT_EQ(buffer[7], 0x3F); // 1.5 = 0x3FF8000000000000, high byte last
    EXPECT_EQ(buffer[6], 0xF8);
    C3Point back;
    // Pack moved the cursor past the bytes it wrote, so it must go back to the start before Unpack
    // reads them.
    pCursor = buffer;
    back.Unpack(pCursor);
    EXPECT_EQ(pCursor - buffer, 24);
    EXPECT_EQ(back.x, 1.5);
    EXPECT_EQ(back.y, -2);
    EXPECT_EQ(back.z, 1e300);
}
