/*
 * Checks vector arithmetic, list editing and three-component geometry by building small vectors
 * from literals, running an operation and comparing the result with values worked out by hand.
 * Comparisons are exact where the inputs allow it, while angles and other rounded results get a
 * tolerance of 1e-12. Several operations edit their object in place, so later checks in a test
 * depend on the earlier statements.
 */
#include "orrery/kernel/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
CVector Make(const std::vector<double>& values)
{
    CVector v(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        v[static_cast<int>(i)] = values[i];
    return v;
}

std::vector<double> Values(const CVector& v)
{
    return std::vector<double>(v.GetData(), v.GetData() + v.Size());
}
} // namespace

TEST(CVectorTest, ArithmeticAndNormalising)
{
    const CVector a = Make({3, 4});
    EXPECT_EQ(a.Magnitude(), 5.0);
    EXPECT_EQ(Values(a.Normalize()), (std::vector<double>{0.6, 0.8}));
    EXPECT_EQ(a * Make({1, 2}), 11.0);
    EXPECT_EQ(Values(a + Make({1, 1})), (std::vector<double>{4, 5}));
    EXPECT_EQ(Values(2.0 * a), (std::vector<double>{6, 8}));
    EXPECT_EQ(Values(a / 2.0), (std::vector<double>{1.5, 2}));
    CVector tiny = Make({1e-7, 0});
    EXPECT_EQ(Values(tiny.Normalized()), (std::vector<double>{1e-7, 0})); // too short to normalise
    EXPECT_TRUE(a == Make({3, 4}));
    EXPECT_TRUE(a != Make({3, 4, 0}));
    EXPECT_EQ(Values(Make({2, 2}).ProjectTo(Make({1, 0}))), (std::vector<double>{2, 0}));
    // The smallest value 1 sits at indexes 1 and 3, and the first of them is the answer.
    EXPECT_EQ(Make({5, 1, 3, 1}).FindSmallestComponent(0), 1);
    EXPECT_EQ(Make({5, 1}).FindSmallestComponent(1), 1);
    CVector u;
    // Starts from an empty vector, so the call must size it; five values from 0 to 1 give a step
    // of 1 / (5 - 1) = 0.25.
    u.LinearUniform(5);
    EXPECT_EQ(Values(u), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
}

TEST(CVectorTest, ListOperations)
{
    CVector s = Make({10, 20, 30});
    // Moves what starts at index 2 left by one place: 30 overwrites 20 and the size drops to 2.
    s.ShiftLeftFrom(2, 1);
    EXPECT_EQ(Values(s), (std::vector<double>{10, 30}));

    const CVector pool = Make({0, 1, 2, 3, 4});
    CVector out;
    pool.Subset(3, out);
    EXPECT_EQ(Values(out), (std::vector<double>{0, 2, 4}));
    // Asking for more than the five values present gives all of them; the earlier content of out
    // is replaced, not extended.
    pool.Subset(9, out);
    EXPECT_EQ(Values(out), (std::vector<double>{0, 1, 2, 3, 4}));
    pool.Subset(1, out);
    EXPECT_EQ(Values(out), (std::vector<double>{0}));

    CVector ins = Make({0, 1, 2});
    // 0.5 goes to its sorted place, while 5 lies beyond the last value 2 and is dropped.
    ins.Insert(Make({0.5, 5}));
    EXPECT_EQ(Values(ins), (std::vector<double>{0, 0.5, 1, 2}));

    CVector subset = Make({0, 4});
    // The gap from 0 to 4 has its middle at 2. 1.9 is 0.1 away from it and 2.2 is 0.2 away, so 1.9
    // is the one value added.
    Make({1, 1.9, 2.2, 3}).RefineSubset(subset);
    EXPECT_EQ(Values(subset), (std::vector<double>{0, 1.9, 4}));
}

TEST(CVectorTest, CombineInsertsFarPointsAndMergesNearOnes)
{
    CVector two = Make({0, 1, 2});
    two.Combine(Make({0.5, 1.5}), 0.01);
    EXPECT_EQ(Values(two), (std::vector<double>{0, 1, 2})); // another of two components changes nothing

    CVector v = Make({0, 1, 2});
    v.Combine(Make({0.5, 1.004, 1.5}), 0.01);
    // 0.5 and 1.5 are inserted; 1.004 lies within tol of the break 1, which moves to their mean.
    ASSERT_EQ(v.Size(), 5);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0.5);
    EXPECT_NEAR(v[2], 1.002, 1e-12);
    EXPECT_EQ(v[3], 1.5);
    EXPECT_EQ(v[4], 2);

    CVector ends = Make({0, 1});
    ends.Combine(Make({0.001, 0.5, 0.999}), 0.01);
    EXPECT_EQ(Values(ends), (std::vector<double>{0, 0.5, 1})); // the first and last values never move
}

TEST(C3VectorTest, ThreeComponentOperations)
{
    C3Vector v(1, 2, 3);
    -v;
    EXPECT_EQ(v.X(), -1); // unary minus negates in place
    EXPECT_EQ(v.Negate().Z(), 3);
    EXPECT_TRUE((C3Vector(1, 0, 0) ^ C3Vector(0, 1, 0)).AsPoint() == C3Point(0, 0, 1));
    EXPECT_EQ(C3Vector(1, 0, 0).IsParallelTo(C3Vector(-1, 0, 0)), 1);
    EXPECT_EQ(C3Vector(1, 0, 0).IsPerpendicularTo(C3Vector(0, 0, 1)), 1);
    EXPECT_NEAR(C3Vector(1, 0, 0).GetAngleTo(C3Vector(0, 1, 0)), M_PI / 2, 1e-12);
    // With a reference axis the angle runs counterclockwise about it over the full turn, so -y
    // lies at three quarters of a turn, not at the quarter turn between the bare directions.
    EXPECT_NEAR(C3Vector(1, 0, 0).GetAngleTo(C3Vector(0, -1, 0), C3Vector(0, 0, 1)),
                6.2831853071796 - M_PI / 2, 1e-12);
    // The distance is to the line along the second vector, here the x axis, which gives 4; between
    // the two end points it would be about 4.47.
    EXPECT_NEAR(C3Vector(3, 4, 0).GetDistanceTo(C3Vector(1, 0, 0)), 4.0, 1e-12);
    C3Vector r(1, 0, 0);
    r.RotatedBy(M_PI / 2, C3Vector(0, 0, 1));
    EXPECT_TRUE(r.AsPoint() == C3Point(0, 1, 0));
    EXPECT_EQ(C3Vector(C3Point(4, 5, 6)).GetLength(), std::sqrt(77.0));
    C4Vertex w;
    EXPECT_EQ(w.Count(), 4);
    EXPECT_EQ(C3Vertex().Count(), 3);
}
