#include "morrowfen/objectmodel/QvNumber.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void ExpectSameDouble(double actual, double expected)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else
        EXPECT_EQ(actual, expected);
}

// One text read every way: leading (the C run time's reading of settings files, tables and dialogs) and
// whole (a value that must be a number and nothing else). nullopt: not a whole number.
struct ReadCase
{
    const char* text;
    double leadingDouble;
    int leadingInt;
    std::optional<double> wholeDouble;
    std::optional<int64_t> wholeInt;
};

const ReadCase kReadCases[] = {
    {"42", 42, 42, 42, 42},
    {"  -7 ", -7, -7, -7, -7},
    {"+3", 3, 3, 3, 3},
    {"12abc", 12, 12, std::nullopt, std::nullopt},
    {"12.7", 12.7, 12, 12.7, std::nullopt},
    {"-0.5", -0.5, 0, -0.5, std::nullopt},
    {".5", 0.5, 0, 0.5, std::nullopt},
    {"1e3", 1000, 1, 1000, std::nullopt},
    {"1E+20", 1e20, 1, 1e20, std::nullopt},
    {"1e", 1, 1, std::nullopt, std::nullopt},
    {"25,4", 25, 25, std::nullopt, std::nullopt},
    {"abc", 0, 0, std::nullopt, std::nullopt},
    {"", 0, 0, std::nullopt, std::nullopt},
    {"   ", 0, 0, std::nullopt, std::nullopt},
    {"+-1", 0, 0, std::nullopt, std::nullopt},
    {"--1", 0, 0, std::nullopt, std::nullopt},
    {"\t\n8x", 8, 8, std::nullopt, std::nullopt},
    {"inf", kInf, 0, kInf, std::nullopt},
    {"-Infinity", -kInf, 0, -kInf, std::nullopt},
    {"NaN", kNaN, 0, kNaN, std::nullopt},
    {"0x1A", 26, 0, std::nullopt, std::nullopt},
    {"1e999", kInf, 1, std::nullopt, std::nullopt},
    {"99999999999", 99999999999.0, std::numeric_limits<int>::max(), 99999999999.0, 99999999999},
    {"-99999999999", -99999999999.0, std::numeric_limits<int>::min(), -99999999999.0, -99999999999},
    {"２", 0, 0, std::nullopt, std::nullopt}, // a full-width digit is no digit
};
} // namespace

TEST(QvNumber, ReadsEveryTextByTheRulesOfItsKind)
{
    for (const ReadCase& c : kReadCases)
    {
        SCOPED_TRACE(c.text);
        const QString strText = QString::fromUtf8(c.text);
        ExpectSameDouble(QvNumber::LeadingDouble(strText), c.leadingDouble);
        EXPECT_EQ(QvNumber::LeadingInt(strText), c.leadingInt);

        double d = 123.0;
        EXPECT_EQ(QvNumber::WholeDouble(strText, d), c.wholeDouble.has_value());
        ExpectSameDouble(d, c.wholeDouble.value_or(123.0));

        int64_t n = 123;
        EXPECT_EQ(QvNumber::WholeInt(strText, n), c.wholeInt.has_value());
        EXPECT_EQ(n, c.wholeInt.value_or(123));
    }
}

TEST(QvNumber, IntegersAreClampedOrRefusedOutsideTheirRange)
{
    EXPECT_EQ(QvNumber::LeadingInt64(QStringLiteral("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(QvNumber::LeadingInt64(QStringLiteral("9223372036854775808")), INT64_MAX);
    EXPECT_EQ(QvNumber::LeadingInt64(QStringLiteral("-99999999999999999999")), INT64_MIN);
    int n = 5;
    EXPECT_FALSE(QvNumber::WholeInt(QStringLiteral("2147483648"), n));
    EXPECT_EQ(n, 5);
    EXPECT_TRUE(QvNumber::WholeInt(QStringLiteral("-2147483648"), n));
    EXPECT_EQ(n, std::numeric_limits<int>::min());
}

TEST(QvNumber, WritesInTheCLocaleAndReadsItsOwnTextBack)
{
    // A locale with a decimal comma, as a user's may be: reading and writing keep the point.
    const char* pSaved = std::setlocale(LC_NUMERIC, nullptr);
    const std::string strSaved = pSaved ? pSaved : "C";
    const bool bComma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;

    struct Case
    {
        double value;
        const char* general;
        const char* fixed2;
        const char* trimmed3;
    };
    const Case cases[] = {
        {1, "1", "1.00", "1"},
        {25.4, "25.4", "25.40", "25.4"},
        {-0.0, "0", "-0.00", "-0"},
        {1e20, "1E+20", "100000000000000000000.00", "100000000000000000000"},
        {1.0 / 3.0, "0.333333333333333", "0.33", "0.333"},
        {2.0006, "2.0006", "2.00", "2.001"},
        {kInf, "Infinity", "inf", "inf"},
        {-kInf, "-Infinity", "-inf", "-inf"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.general);
        EXPECT_EQ(QvNumber::FormatDouble(c.value), QString::fromLatin1(c.general));
        EXPECT_EQ(QvNumber::FormatFixed(c.value, 2), QString::fromLatin1(c.fixed2));
        EXPECT_EQ(QvNumber::FormatTrimmed(c.value, 3), QString::fromLatin1(c.trimmed3));
        double d = 0;
        ASSERT_TRUE(QvNumber::WholeDouble(QvNumber::FormatDouble(c.value), d));
        EXPECT_EQ(QvNumber::FormatDouble(d), QString::fromLatin1(c.general));
    }
    EXPECT_EQ(QvNumber::FormatDouble(kNaN), "NaN");
    EXPECT_EQ(QvNumber::LeadingDouble(QStringLiteral("2.5")), 2.5);
    EXPECT_EQ(QvNumber::FormatInt(-12), "-12");
    EXPECT_EQ(QvNumber::FormatInt(INT64_MIN), "-9223372036854775808");

    std::setlocale(LC_NUMERIC, strSaved.c_str());
    if (!bComma)
        GTEST_SKIP() << "no locale with a decimal comma installed; checked in the C locale only";
}

// A number on its way to an int: clamped (sizes, gaps) or refused (margins), never cast out of range.
TEST(QvNumber, DoublesBecomeIntsOnlyWithinRange)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const struct
    {
        double value;
        int clamped;                  // ToInt with fallback -1
        std::optional<int> truncated; // TruncateToInt
    } cases[] = {
        {12.7, 12, 12},
        {-12.7, -12, -12},
        {-0.0, 0, 0},
        {0.999, 0, 0},
        {2147483647.9, kMax, kMax},
        {2147483648.0, kMax, std::nullopt},
        {-2147483648.9, kMin, kMin},
        {-2147483649.0, kMin, std::nullopt},
        {1e300, kMax, std::nullopt},
        {kInf, kMax, std::nullopt},
        {-kInf, kMin, std::nullopt},
        {kNaN, -1, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(QvNumber::ToInt(c.value, -1), c.clamped);
        int n = 77;
        EXPECT_EQ(QvNumber::TruncateToInt(c.value, n), c.truncated.has_value());
        EXPECT_EQ(n, c.truncated.value_or(77));
    }
}

TEST(QvNumber, GeneralFormatTakesItsSignificantDigits)
{
    const struct
    {
        double value;
        int digits;
        const char* text;
    } cases[] = {
        {1.0 / 3.0, 7, "0.3333333"},
        {123456789.0, 7, "1.234568E+08"},
        {1e-5, 7, "1E-05"},
        {-0.0, 7, "0"},
        {2.6, 1, "3"},
        {0.15, 17, "0.14999999999999999"},
        {kInf, 7, "Infinity"},
        {kNaN, 7, "NaN"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QvNumber::FormatGeneral(c.value, c.digits), QString::fromLatin1(c.text));
    }
}

// Points are written as the C run time's "%f,%f" writes them; values it would write as words are refused.
TEST(QvNumber, FixedPairsAreWrittenAsTheCRunTimeWritesThem)
{
    const double values[] = {0,         -0.0,  1e-7,    -1e-7, 5e-7,  -5e-7,  0.0000015,     2.5e-6,
                             1.0 / 3.0, -1.25, 210.125, 1e20,  1e300, -1e308, 123456.7890125};
    for (double x : values)
    {
        for (double y : {0.5, -3.75, x})
        {
            char expected[1024];
            std::snprintf(expected, sizeof(expected), "%f,%f", x, y);
            char text[2 * 320];
            ASSERT_TRUE(QvNumber::FormatFixedPair(x, y, text, sizeof(text))) << expected;
            EXPECT_STREQ(text, expected);
        }
    }
    char text[64];
    EXPECT_FALSE(QvNumber::FormatFixedPair(kNaN, 1, text, sizeof(text)));
    EXPECT_FALSE(QvNumber::FormatFixedPair(1, -kInf, text, sizeof(text)));
    EXPECT_FALSE(QvNumber::FormatFixedPair(1e300, 1e300, text, sizeof(text)));
}
