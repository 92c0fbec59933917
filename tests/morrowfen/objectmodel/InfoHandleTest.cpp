/*
 * Checks a 64-bit object handle through its text form, its arithmetic and its order. Tables of
 * cases turn numbers into hexadecimal text and text back into numbers; the last test covers the
 * constructors, stepping and comparison. The handles stand alone here, with no project behind
 * them.
 */
#include "morrowfen/objectmodel/InfoHandle.h"

#include <gtest/gtest.h>

TEST(InfoHandleTest, WritesUpperCaseHexWithoutLeadingZeros)
{
    struct Case
    {
        int64_t value;
        const char* text;
    };
    // The bits are written as an unsigned number, so -1 gives sixteen F digits, and 4294967296,
    // which is 2 to the 32nd, gives a 1 and eight zeros.
    const Case cases[] = {
        {0, "0"}, {100, "64"}, {255, "FF"}, {4294967296LL, "100000000"}, {-1, "FFFFFFFFFFFFFFFF"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const CInfoHandle h(c.value);
        EXPECT_EQ(h.ToAsciiA(), c.text);
        EXPECT_EQ(h.ToAscii(), QString::fromLatin1(c.text));
        EXPECT_EQ(CInfoHandle(h.ToAscii()), h); // round trip
    }
}

TEST(InfoHandleTest, ReadsTextByTheLenientRules)
{
    struct Case
    {
        const char* text;
        uint64_t value;
    };
    // "1G" is 1 * 16 + 0 = 16, and the leading blank of " 1" likewise counts as a 0 digit. Sixteen
    // digits fill the 64 bits; a longer text gives 0 and is not cut.
    const Case cases[] = {
        {"ff", 255},
        {"FF", 255},
        {"0ff", 255},
        {"1G", 16}, // a character that is not a digit counts as 0
        {"", 0},
        {"12345678901234567", 0}, // 17 characters
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFULL},
        {" 1", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(static_cast<uint64_t>(CInfoHandle(c.text).ToHugeInt()), c.value);
        EXPECT_EQ(static_cast<uint64_t>(CInfoHandle(QString::fromLatin1(c.text)).ToHugeInt()), c.value);
    }
    EXPECT_TRUE(CInfoHandle(static_cast<const char*>(nullptr)).isNull());

    CInfoHandle h(int64_t(77));
    h.InitHandle(QStringLiteral("zz"));
    EXPECT_TRUE(h.isNull()); // reading starts from 0
}

TEST(InfoHandleTest, ConstructionArithmeticAndOrder)
{
    EXPECT_TRUE(CInfoHandle(5).isNull()); // the int constructor ignores its argument
    EXPECT_EQ(CInfoHandle(int64_t(5)).ToHugeInt(), 5);
    EXPECT_EQ(CInfoHandle(CInfoHandle(int64_t(100)), -1).ToHugeInt(), 99);
    CInfoHandle h(int64_t(0xFF));
    // 0xFF + 1 = 0x100.
    ++h;
    EXPECT_EQ(h.ToAsciiA(), "100");
    // Compared as unsigned numbers: the all-ones handle is the largest.
    EXPECT_LT(CInfoHandle(int64_t(1)), CInfoHandle(int64_t(-1)));
    EXPECT_GT(CInfoHandle(int64_t(-1)), CInfoHandle(int64_t(0x7FFFFFFFFFFFFFFF)));
    h.Nullify();
    EXPECT_EQ(h, CInfoHandle::kNull);
}
