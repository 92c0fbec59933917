/*
 * Pins the rules of the text helpers used in extraction: comparing names, finding bracketed field
 * names, matching patterns, recognizing numbers, splitting paths and formatting doubles. The
 * functions are independent of each other, and most tests run a table of inputs with expected
 * results. SCOPED_TRACE names the input, and the checks inside the loops are not fatal, so one
 * failing case does not hide the ones after it.
 */
#include "morrowfen/extraction/TextUtilities.h"

#include <gtest/gtest.h>

namespace
{
// Records only whether the texts count as equal; the sign of the result is checked apart from the
// table.
struct CompareCase
{
    const char* m_pszA;
    const char* m_pszB;
    int m_nIgnoreCase;
    bool m_bEqual;
};

QString U(const char* psz)
{
    return QString::fromUtf8(psz);
}
} // namespace

TEST(MeaningCompareTest, BlanksDoNotCount)
{
    // Blanks at the ends are dropped and a run of them counts as one, but one blank between
    // letters still matters: " A  B " equals "A B", while "AB" does not. A tab is not a blank
    // here.
    const CompareCase cases[] = {
        {" A  B ", "A B", 0, true},   {"AB", "A B", 0, false},   {"ab", "AB", 1, true},
        {"ab", "AB", 0, false},       {"A\tB", "A B", 0, false}, {"   ", "", 0, true},
        {"代  号", "代 号", 0, true}, {"", "", 1, true},         {"A B", "A  C", 1, false},
    };
    for (const CompareCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_pszA) + "|" + c.m_pszB);
        EXPECT_EQ(MeaningCompare(U(c.m_pszA), U(c.m_pszB), c.m_nIgnoreCase) == 0, c.m_bEqual);
    }
    EXPECT_EQ(MeaningCompare(QStringLiteral("A"), QStringLiteral("B"), 0), -1);
    EXPECT_EQ(MeaningCompare(QStringLiteral("B"), QStringLiteral("A"), 0), 1);
    EXPECT_EQ(MeaningCompare(QStringLiteral("A"), QStringLiteral("A "), 0), 0);
}

TEST(BlendCompareTest, NaturalOrder)
{
    struct Case
    {
        const char* m_pszA;
        const char* m_pszB;
        int m_nResult;
    };
    // Runs of digits compare by value, so A9 comes before A10 and A007 equals A7. A2x comes before
    // A10 because 2 against 10 decides before the x is reached. Case and outer blanks do not
    // count.
    const Case cases[] = {
        {"A9", "A10", -1},  {"A10", "A9", 1},  {"A007", "A7", 0}, {"", "x", -1},         {"x", "", 1},
        {"", "  ", 0},      {"ABC", "abc", 0}, {"A", "A1", -1},   {"A1B2", "A1B10", -1}, {" a2 ", "a2", 0},
        {"A2x", "A10", -1}, {"0", "00", 0},    {"b1", "a2", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_pszA) + "|" + c.m_pszB);
        const int n = BlendCompare(U(c.m_pszA), U(c.m_pszB));
        // Reduced to its sign, so the test does not depend on the size of the result.
        EXPECT_EQ(n < 0 ? -1 : (n > 0 ? 1 : 0), c.m_nResult);
    }
}

TEST(ExtractFieldsTest, NamesInOrderOfFirstOccurrence)
{
    QStringList fields;
    ExtractFields(U("[重量]*[数量]+[重量]"), fields);
    EXPECT_EQ(fields, QStringList({U("重量"), U("数量")}));

    // New names are added to what the list already holds. ABC and abc are the same name, and the
    // spelling that came first stays; empty brackets give an empty name.
    fields = {QStringLiteral("abc")};
    ExtractFields(U("[ABC]+[Def]+[DEF]+[]"), fields);
    EXPECT_EQ(fields, QStringList({U("abc"), U("Def"), QString()}));

    fields.clear();
    // A bracket that is never closed gives no name, and the names before it are kept.
    ExtractFields(U("[a]+[b"), fields);
    EXPECT_EQ(fields, QStringList({U("a")}));

    fields.clear();
    // Brackets do not nest: the name runs from the first opening bracket to the first closing one.
    ExtractFields(U("[[x] y]"), fields);
    EXPECT_EQ(fields, QStringList({U("[x")}));
}

TEST(IsVBAExpressionTest, Cases)
{
    // Only blank text or a single bracketed field, with blanks around it allowed, gives 0. Two
    // fields side by side, an unclosed bracket and a bare word count as expressions.
    const std::pair<const char*, int> cases[] = {
        {"", 0},      {"   ", 0}, {"[重量]", 0}, {" [重量] ", 0}, {"[重量]*[数量]", 1},
        {"[重量", 1}, {"x", 1},   {"[a][b]", 1}, {"[", 1},
    };
    for (const auto& [pszText, nResult] : cases)
    {
        SCOPED_TRACE(pszText);
        EXPECT_EQ(IsVBAExpression(U(pszText)), nResult);
    }
}

TEST(IsSysFieldTest, ExactKeywordsOnly)
{
    EXPECT_EQ(IsSysField(QStringLiteral("-FileName-")), 1);
    EXPECT_EQ(IsSysField(QStringLiteral("-Signed-")), 1);
    EXPECT_EQ(IsSysField(QStringLiteral("-filename-")), 0);
    EXPECT_EQ(IsSysField(QStringLiteral("FileName")), 0);
    EXPECT_EQ(SysFieldLabel(QStringLiteral("-FormSize-")), U("幅面"));
}

TEST(WildcardMatchTest, Cases)
{
    struct Case
    {
        const char* m_pszText;
        const char* m_pszPattern;
        uint16_t m_nFlags;
        int m_nResult;
    };
    // A slash takes the next character literally, also inside a set, and # stands for one digit.
    // Sets know no ranges: "[a-c]" matches the hyphen but not b. Flag 1 makes case count. For
    // abcabd against "*ab?" the star must first try nothing, fail on the rest, and then take abc.
    const Case cases[] = {
        {"GB/T 5782", "GB*", 1, 1}, {"gb/t 5782", "GB*", 0, 1},
        {"gb/t 5782", "GB*", 1, 0}, {"", "*", 0, 1},
        {"", "?*", 0, 0},           {"x", "?*", 0, 1},
        {"*", "/*", 0, 1},          {"a", "/*", 0, 0},
        {"a", "[abc]", 0, 1},       {"c", "[abc]", 0, 1},
        {"d", "[abc]", 0, 0},       {"]", "[/]]", 0, 1},
        {"-", "[a-c]", 0, 1},       {"b", "[a-c]", 0, 0},
        {"a", "[abc", 0, 0},        {"a", "a/", 0, 0},
        {"a1", "a#", 0, 1},         {"a", "a#", 0, 0},
        {"ab", "a#", 0, 0},         {"T12345", "T*", 0, 1},
        {"xT1", "T*", 0, 0},        {"abcabd", "*ab?", 0, 1},
        {"abc", "a*c*", 0, 1},      {"A", "[a]", 1, 0},
        {"", "[a]", 0, 0},          {"ab", "ab", 0, 1},
        {"ab", "a", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_pszText) + " ~ " + c.m_pszPattern);
        EXPECT_EQ(WildcardMatch(U(c.m_pszText), U(c.m_pszPattern), c.m_nFlags), c.m_nResult);
    }
}

TEST(IsNumericTextTest, Cases)
{
    // Empty text and a lone minus give 1, so a caller needing a value must check for digits
    // itself. Exponents, blanks and grouping commas give 0.
    const std::pair<const char*, int> cases[] = {
        {"", 1},      {"-", 1},   {"+12", 1}, {"12.", 1}, {".5", 1},    {"3.25", 1},
        {"1.2.3", 0}, {"1e5", 0}, {" 1", 0},  {"1 ", 0},  {"1,000", 0}, {"abc", 0},
    };
    for (const auto& [pszText, nResult] : cases)
    {
        SCOPED_TRACE(pszText);
        EXPECT_EQ(IsNumericText(U(pszText)), nResult);
    }
}

TEST(SplitPathTest, Cases)
{
    struct Case
    {
        const char* m_pszPath;
        const char* m_pszName;
        const char* m_pszFolder;
    };
    // Only the backslash separates, and the folder comes without its last one; a path with forward
    // slashes is all name.
    const Case cases[] = {
        {"C:\\a\\b\\f.pdf", "f.pdf", "C:\\a\\b"},
        {"f.pdf", "f.pdf", ""},
        {"C:\\a\\", "", "C:\\a"},
        {"a/b/c", "a/b/c", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszPath);
        // The old texts show that both results are written even when a part is empty.
        QString strName = QStringLiteral("old"), strFolder = QStringLiteral("old");
        SplitPath(U(c.m_pszPath), &strName, &strFolder);
        EXPECT_EQ(strName, U(c.m_pszName));
        EXPECT_EQ(strFolder, U(c.m_pszFolder));
    }
    QString strName;
    // The folder may be left out by passing null.
    SplitPath(U("x\\y"), &strName, nullptr);
    EXPECT_EQ(strName, U("y"));
}

TEST(DoubleToStringTest, Cases)
{
    struct Case
    {
        double m_d;
        int m_nDecimals;
        int m_nTrim;
        const char* m_pszText;
    };
    // With -1 decimals six places are written, and trimming then cuts the zeros at the end. It
    // must stop at the decimal point: 2.0 becomes 2, but 100 keeps its zeros.
    const Case cases[] = {
        {1.5, -1, 1, "1.5"},  {1.5, -1, 0, "1.500000"}, {2.0, 2, 1, "2"},
        {100.0, 0, 1, "100"}, {2.346, 2, 0, "2.35"},    {-0.5, 1, 1, "-0.5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszText);
        QString str;
        DoubleToString(c.m_d, str, c.m_nDecimals, c.m_nTrim);
        EXPECT_EQ(str, U(c.m_pszText));
    }
}
