/*
 * Checks how a variant value turns into text, is read back from text and changes between numeric
 * types. Conversions report success as a bool, and a failed ChangeType leaves the value with its
 * old type. Text forms must not depend on the process locale, which the last test changes and then
 * restores.
 */
#include "morrowfen/objectmodel/Variant.h"

#include <gtest/gtest.h>

#include <clocale>

namespace
{
struct TextCase
{
    const char* m_pszName;
    QvVariant m_value;
    const char* m_pszText;
};
} // namespace

TEST(QvVariantTest, TextFormsOfEachType)
{
    // 0.1 + 0.2 is 0.30000000000000004 as a double, and 15 significant digits turn it into 0.3.
    // Currency is an integer in ten-thousandths, so 123450 is 12.345. Dates count days, and the
    // fraction .75 is 18:00; a whole number prints without a time. True is -1, and -1 as unsigned
    // 64-bit is the largest value.
    const TextCase cases[] = {
        {"empty", QvVariant(), ""},
        {"string unchanged", QvVariant(QStringLiteral(" 代号 ")), " 代号 "},
        {"int", QvVariant(int32_t(-42)), "-42"},
        {"double whole", QvVariant(7.0), "7"},
        {"double fraction", QvVariant(12.5), "12.5"},
        {"double 15 digits", QvVariant(0.1 + 0.2), "0.3"},
        {"negative zero", QvVariant(-0.0), "0"},
        {"float", QvVariant::FromDouble(0.1, VT_R4), "0.1"},
        {"bool true", QvVariant(true), "-1"},
        {"bool false", QvVariant(false), "0"},
        {"unsigned 64", QvVariant::FromInteger(-1, VT_UI8), "18446744073709551615"},
        {"currency", QvVariant::FromCurrency(123450), "12.345"},
        {"date", QvVariant::FromDouble(45000.0, VT_DATE), "2023-03-15"},
        {"date and time", QvVariant::FromDouble(45000.75, VT_DATE), "2023-03-15 18:00:00"},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        QString str;
        ASSERT_TRUE(c.m_value.ToText(str));
        EXPECT_EQ(str, QString::fromUtf8(c.m_pszText));
    }
    QString str;
    // Null has no text form and fails, while an empty variant succeeds with an empty string.
    EXPECT_FALSE(QvVariant::Null().ToText(str));
}

TEST(QvVariantTest, TextReadsBackIntoEachType)
{
    struct Case
    {
        const char* m_pszText;
        VARENUM m_vt;
        bool m_bOk;
        QvVariant m_expected;
    };
    // Numbers must fit the target: 40000 exceeds the 16-bit maximum of 32767, and -1 has no
    // unsigned form. Ties round to even, so 2.5 gives 2 and 3.5 gives 4. The largest 64-bit
    // integer must come back exactly, which a detour through double would not allow, as it would
    // round up to 2^63.
    const Case cases[] = {
        {"12.5", VT_R8, true, QvVariant(12.5)},
        {" -3 ", VT_I4, true, QvVariant(int32_t(-3))},
        {"2.5", VT_I4, true, QvVariant(int32_t(2))}, // half to even
        {"3.5", VT_I2, true, QvVariant::FromInteger(4, VT_I2)},
        {"40000", VT_I2, false, QvVariant()},
        {"-1", VT_UI1, false, QvVariant()},
        {"", VT_R8, false, QvVariant()},
        {"abc", VT_I4, false, QvVariant()},
        {"1,5", VT_R8, false, QvVariant()},
        {"1E+20", VT_R8, true, QvVariant(1e20)},
        {"nan", VT_R8, false, QvVariant()},
        {"True", VT_BOOL, true, QvVariant(true)},
        {"false", VT_BOOL, true, QvVariant(false)},
        {"-1", VT_BOOL, true, QvVariant(true)},
        {"2023-03-15 18:00:00", VT_DATE, true, QvVariant::FromDouble(45000.75, VT_DATE)},
        {"45000.5", VT_DATE, true, QvVariant::FromDouble(45000.5, VT_DATE)},
        {"12.345", VT_CY, true, QvVariant::FromCurrency(123450)},
        {"9223372036854775807", VT_I8, true, QvVariant::FromInteger(INT64_MAX, VT_I8)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszText);
        QvVariant value(QString::fromUtf8(c.m_pszText));
        EXPECT_EQ(value.ChangeType(c.m_vt), c.m_bOk);
        // The expected value means something only for successful rows; for the others the variant
        // must still be a string.
        if (c.m_bOk)
            EXPECT_EQ(value, c.m_expected);
        else
            EXPECT_EQ(value.Type(), VT_BSTR) << "a failed change leaves the value";
    }
}

TEST(QvVariantTest, NumbersConvertBetweenTypes)
{
    QvVariant value(3.7);
    ASSERT_TRUE(value.ChangeType(VT_I4));
    EXPECT_EQ(value.IntegerValue(), 4);
    // Starts from the 4 just produced: any nonzero number becomes true, stored as -1.
    ASSERT_TRUE(value.ChangeType(VT_BOOL));
    EXPECT_EQ(value.IntegerValue(), -1);

    QvVariant big(1e10);
    // 1e10 is above the 32-bit maximum of 2147483647. The failure keeps the double, so the 64-bit
    // change below can still succeed.
    EXPECT_FALSE(big.ChangeType(VT_I4));
    EXPECT_TRUE(big.ChangeType(VT_I8));

    QvVariant empty;
    // Empty counts as zero when changed to a number, whereas null below refuses but can still
    // become empty.
    ASSERT_TRUE(empty.ChangeType(VT_R8));
    EXPECT_EQ(empty, QvVariant(0.0));

    QvVariant null = QvVariant::Null();
    EXPECT_FALSE(null.ChangeType(VT_I4));
    EXPECT_TRUE(null.ChangeType(VT_EMPTY));

    double d = 0;
    EXPECT_TRUE(QvVariant(QStringLiteral("12.5")).ToDouble(d));
    EXPECT_DOUBLE_EQ(d, 12.5);
}

TEST(QvVariantTest, TextFormsIgnoreTheUserLocale)
{
    const char* pszOld = std::setlocale(LC_ALL, nullptr);
    // Copied because the next setlocale call may overwrite the storage behind pszOld.
    const std::string strOld = pszOld ? pszOld : "C";
    // A locale with a decimal comma, where the machine has one.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        std::setlocale(LC_ALL, "C");
    QString str;
    // EXPECT is used instead of ASSERT so that a failure still reaches the line that restores the
    // locale.
    EXPECT_TRUE(QvVariant(1234.5).ToText(str));
    EXPECT_EQ(str, QStringLiteral("1234.5"));
    QvVariant value(QStringLiteral("0.25"));
    EXPECT_TRUE(value.ChangeType(VT_R8));
    EXPECT_EQ(value.DoubleValue(), 0.25);
    std::setlocale(LC_ALL, strOld.c_str());
}
