#include "orrery/kernel/QvRand.h"

#include <gtest/gtest.h>

TEST(QvRandTest, ReseededWithZeroRepeatsTheKnownSequence)
{
    // seed * 214013 + 2531011, bits 16..30: the first values after seeding with 0 and with 1.
    QvSrand(0);
    EXPECT_EQ(QvRand(), 38);
    EXPECT_EQ(QvRand(), 7719);
    EXPECT_EQ(QvRand(), 21238);
    QvSrand(1);
    EXPECT_EQ(QvRand(), 41);
    EXPECT_EQ(QvRand(), 18467);
    EXPECT_EQ(QvRand(), 6334);
}

TEST(QvRandTest, ResultsStayWithinFifteenBits)
{
    QvSrand(12345);
    int nMax = 0;
    for (int i = 0; i < 100000; ++i)
    {
        const int n = QvRand();
        ASSERT_GE(n, 0);
        ASSERT_LE(n, QV_RAND_MAX);
        nMax = std::max(nMax, n);
    }
    EXPECT_GT(nMax, 32000);
}

TEST(QvRandTest, SkippingLandsWhereThatManyDrawsWould)
{
    // Counts with every bit pattern that matters: none, one, a power of two, all ones, a large odd count.
    const uint64_t counts[] = {0, 1, 2, 3, 31, 32, 1000, 65535, 65537, 4000001};
    for (const uint64_t n : counts)
    {
        SCOPED_TRACE(n);
        QvSrand(77);
        for (uint64_t i = 0; i < n; ++i)
            QvRand();
        const int a = QvRand(), b = QvRand();
        QvSrand(77);
        QvRandSkip(n);
        EXPECT_EQ(QvRand(), a);
        EXPECT_EQ(QvRand(), b);
    }
}
