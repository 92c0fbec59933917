/*
 * Checks the conversions between UTF-8 and wide text and the formatting of doubles as text. Both
 * must give the same result under any process locale, so some tests switch it through a guard
 * object that restores it on leaving scope. The conversions return 0 or an errno value and come in
 * two forms, one filling a string and one allocating an array that the caller frees.
 */
#include "morrowfen/objectmodel/TextConvert.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <string>

namespace
{

// Sets the process locale for one test and puts the previous one back, also when an assertion fails.
class ProcessLocale
{
public:
    // setlocale returns a pointer into storage that a later call may overwrite, so the name is
    // copied here, before the constructor body changes the locale.
    explicit ProcessLocale(const char* pszName) : m_strPrevious(setlocale(LC_ALL, nullptr))
    {
        m_bSet = setlocale(LC_ALL, pszName) != nullptr;
    }
    ~ProcessLocale() { setlocale(LC_ALL, m_strPrevious.c_str()); }
    // A copy would restore the locale a second time when destroyed.
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;

    // False when the machine lacks the locale; setlocale then leaves the old one in force.
    bool IsSet() const { return m_bSet; }

private:
    std::string m_strPrevious;
    bool m_bSet = false;
};

// One text in both encodings: pszNarrow holds UTF-8 bytes, pszWide the same characters.
struct TextCase
{
    const char* pszName;
    const char* pszNarrow;
    const wchar_t* pszWide;
};

// The "latin" literal is split before its last letter because a hex escape takes every hex digit
// that follows, and "e" would be read as part of \x9f.
const TextCase kTexts[] = {
    {"empty", "", L""},
    {"ascii", "abc", L"abc"},
    {"latin",
     "gr\xc3\xbc\xc3\x9f"
     "e",
     L"gr\u00fc\u00dfe"},
    {"euro sign", "\xe2\x82\xac 5", L"\u20ac 5"},
    {"outside the basic plane", "\xf0\x9d\x84\x9e", L"\U0001d11e"},
};

TEST(TextConvertTest, StringFormsCountTheTerminator)
{
    std::wstring strWide;
    ASSERT_EQ(QvMultiByteToWideChar("abc", strWide), 0);
    // Three letters plus the terminator, which is stored as an element of the string itself.
    ASSERT_EQ(strWide.size(), 4u);
    EXPECT_EQ(strWide.back(), L'\0');
    EXPECT_EQ(strWide.compare(0, 3, L"abc"), 0);

    std::string strNarrow;
    ASSERT_EQ(QvWideCharToMultiByte(L"abc", strNarrow), 0);
    // The length 4 takes the literal's terminator into the expected string; a plain "abc" would
    // compare unequal.
    EXPECT_EQ(strNarrow, std::string("abc", 4));
}

TEST(TextConvertTest, ConvertsUtf8WhateverTheProcessLocale)
{
    // The process locale stays "C" here, where the C library alone would refuse anything beyond ASCII.
    ProcessLocale locale("C");
    ASSERT_TRUE(locale.IsSet());
    for (const TextCase& c : kTexts)
    {
        SCOPED_TRACE(c.pszName);
        // The added 1 includes the terminator, matching what the string forms store.
        const std::wstring strWideExpected(c.pszWide, std::char_traits<wchar_t>::length(c.pszWide) + 1);
        const std::string strNarrowExpected(c.pszNarrow, std::char_traits<char>::length(c.pszNarrow) + 1);

        std::wstring strWide;
        EXPECT_EQ(QvMultiByteToWideChar(c.pszNarrow, strWide), 0);
        EXPECT_EQ(strWide, strWideExpected);
        std::string strNarrow;
        EXPECT_EQ(QvWideCharToMultiByte(c.pszWide, strNarrow), 0);
        EXPECT_EQ(strNarrow, strNarrowExpected);

        wchar_t* pWide = nullptr;
        ASSERT_EQ(QvMultiByteToWideChar(c.pszNarrow, pWide), 0);
        ASSERT_NE(pWide, nullptr);
        EXPECT_EQ(std::wstring(pWide, strWideExpected.size()), strWideExpected);
        // The pointer form hands over an array, so it is released with delete[] and not delete.
        delete[] pWide;
        char* pNarrow = nullptr;
        ASSERT_EQ(QvWideCharToMultiByte(c.pszWide, pNarrow), 0);
        ASSERT_NE(pNarrow, nullptr);
        EXPECT_EQ(std::string(pNarrow, strNarrowExpected.size()), strNarrowExpected);
        delete[] pNarrow;
    }
    EXPECT_STREQ(setlocale(LC_ALL, nullptr), "C");
    // uselocale with a null argument only queries. LC_GLOBAL_LOCALE means that no locale of its
    // own was left set on this thread.
    EXPECT_EQ(uselocale(locale_t(nullptr)), LC_GLOBAL_LOCALE);
}

TEST(TextConvertTest, UnconvertibleInputReportsEilseqAndLeavesTheTargetAlone)
{
    // A byte that never occurs in UTF-8, a lead byte with nothing after it, and an overlong
    // two-byte form of "/".
    const char* const narrowInputs[] = {"\xff", "ok \xc3", "\xc0\xaf"};
    for (const char* pszNarrow : narrowInputs)
    {
        SCOPED_TRACE(testing::PrintToString(pszNarrow));
        std::wstring strWide = L"kept";
        EXPECT_EQ(QvMultiByteToWideChar(pszNarrow, strWide), EILSEQ);
        EXPECT_EQ(strWide, L"kept");
        wchar_t* pWide = nullptr;
        EXPECT_EQ(QvMultiByteToWideChar(pszNarrow, pWide), EILSEQ);
        // Still null after a failure, so there is nothing to free.
        EXPECT_EQ(pWide, nullptr);
    }

    // 0xd800 is half of a surrogate pair and not a character by itself, so it has no UTF-8 form.
    const wchar_t loneSurrogate[] = {L'a', wchar_t(0xd800), L'\0'};
    std::string strNarrow = "kept";
    EXPECT_EQ(QvWideCharToMultiByte(loneSurrogate, strNarrow), EILSEQ);
    EXPECT_EQ(strNarrow, "kept");
    char* pNarrow = nullptr;
    EXPECT_EQ(QvWideCharToMultiByte(loneSurrogate, pNarrow), EILSEQ);
    EXPECT_EQ(pNarrow, nullptr);
}

TEST(TextConvertTest, ConvertRealToStringModes)
{
    struct Case
    {
        double dValue;
        int nDecimals;
        int nMode;
        const char* pszExpected;
    };
    // Modes 0 to 3 keep all digits, 4 drops the zero before the point, 8 trims trailing zeros and
    // 12 does both. 7 acts like 4 and 11 like 8, but 40 acts like 12 although it lacks the 4 bit,
    // so modes are not independent flags. Trimming stops at the point (100.00 becomes 100), and a
    // value rounded to zero loses its sign. Exact ties go to even, 0.125 to 0.12, while 1.005 is
    // stored slightly below its written value. Negative decimals give six, as printf does.
    const Case cases[] = {
        {12.5, 3, 0, "12.500"},
        {12.5, 3, 8, "12.5"},
        {0.25, 2, 4, ".25"},
        {-0.25, 2, 4, "-.25"},
        {0.0, 2, 12, "0"},
        {100.0, 0, 8, "100"},
        {100.0, 2, 8, "100"},
        {0.25, 2, 3, "0.25"},
        {-0.25, 2, 0, "-0.25"},
        {0.5, 2, 7, ".50"},
        {0.5, 2, 11, "0.5"},
        {0.5, 2, 12, ".5"},
        {-0.5, 2, 40, "-.5"},
        {10.5, 2, 12, "10.5"},
        {0.0, 2, 8, "0"},
        {0.0, 0, 12, "0"},
        {0.4, 0, 4, "0"},
        {1.0, 2, 4, "1.00"},
        {-0.001, 2, 12, "0"},
        {0.001, 2, 12, "0"},
        {-0.0, 2, 12, "0"},
        {1.005, 2, 0, "1.00"},
        {0.125, 2, 0, "0.12"},
        {-1.5, 0, 0, "-2"},
        {1e20, 1, 8, "100000000000000000000"},
        {2.0, -1, 0, "2.000000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dValue << ", " << c.nDecimals << " decimals, mode " << c.nMode);
        // The earlier content shows that the result replaces the string and is not appended to it.
        QString strText = QStringLiteral("previous");
        EXPECT_EQ(ConvertRealToString(c.dValue, c.nDecimals, c.nMode, strText), 1);
        EXPECT_EQ(strText, QString::fromLatin1(c.pszExpected));
    }
}

TEST(TextConvertTest, ConvertRealToStringIgnoresADecimalCommaLocale)
{
    ProcessLocale locale("de_DE.UTF-8");
    if (!locale.IsSet())
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    char szPrintf[16];
    std::snprintf(szPrintf, sizeof szPrintf, "%.1f", 1.5);
    // Confirms that the locale really writes a comma; otherwise the checks below would prove
    // nothing.
    ASSERT_STREQ(szPrintf, "1,5");

    QString strText;
    ConvertRealToString(1234.5, 2, 0, strText);
    EXPECT_EQ(strText, QStringLiteral("1234.50"));
    ConvertRealToString(0.5, 2, 12, strText);
    EXPECT_EQ(strText, QStringLiteral(".5"));
}

} // namespace
