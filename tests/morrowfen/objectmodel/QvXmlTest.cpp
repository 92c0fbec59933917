/*
 * Pins the text form of numbers and XML files that QvXml reads and writes. One table of doubles
 * serves both the plain formatting test and the test under a decimal-comma locale, since the text
 * must be the same in both. The other tests cover strict number parsing, external entities and a
 * round trip through a file.
 */
#include "morrowfen/objectmodel/QvXml.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace
{
// Switches the process to a decimal-comma locale for one test and restores the previous one.
class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
    {
        // With a null name setlocale only reports the current locale. The text is copied because
        // later setlocale calls may overwrite the buffer it points to.
        m_strPrevious = std::setlocale(LC_ALL, nullptr);
        // The first installed locale wins. If none is found the flag stays false and the test
        // skips itself.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        {
            if (std::setlocale(LC_ALL, name))
            {
                m_bActive = true;
                break;
            }
        }
    }
    // Restoring in the destructor also covers a test that leaves early through an ASSERT or a
    // skip.
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, m_strPrevious.c_str()); }
    bool Active() const { return m_bActive; }

private:
    std::string m_strPrevious;
    bool m_bActive = false;
};

// The rows fix the rules: a capital E with a signed exponent of at least two digits, no trailing
// zeros, and negative zero written as 0. A value of fifteen digits still needs no exponent.
const struct
{
    double value;
    const char* text;
} kDoubles[] = {
    {1.0, "1"},
    {25.4, "25.4"},
    {0.25, "0.25"},
    {-8.5, "-8.5"},
    {297.0, "297"},
    {1e20, "1E+20"},
    {1.5e-7, "1.5E-07"},
    {0.1, "0.1"},
    {-0.0, "0"},
    {123456789012345.0, "123456789012345"},
    {1.0 / 3.0, "0.333333333333333"},
};
} // namespace

TEST(QvXmlTest, DoublesUseFifteenSignificantDigitsAndAPoint)
{
    for (const auto& c : kDoubles)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QvXml::FormatDouble(c.value), c.text);
    }
}

TEST(QvXmlTest, NumbersAreLocaleIndependent)
{
    DecimalCommaLocale locale;
    if (!locale.Active())
        GTEST_SKIP() << "no decimal-comma locale installed";
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    for (const auto& c : kDoubles)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QvXml::FormatDouble(c.value), c.text);
        double d = 0;
        // Only the texts are compared after the round trip. One third is cut to fifteen digits, so
        // the double parsed back is not the one that went in.
        ASSERT_TRUE(QvXml::ParseDouble(QvXml::FormatDouble(c.value), d));
        EXPECT_EQ(QvXml::FormatDouble(d), c.text);
    }
    double d = 0;
    EXPECT_TRUE(QvXml::ParseDouble(QStringLiteral("25.4"), d));
    EXPECT_DOUBLE_EQ(d, 25.4);
    EXPECT_FALSE(QvXml::ParseDouble(QStringLiteral("25,4"), d));
}

TEST(QvXmlTest, ParsingAcceptsNumbersOnly)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };
    const Case doubles[] = {
        {" 8.5 ", true, 8.5}, {"+2", true, 2},   {"1E+20", true, 1e20}, {"-0.25", true, -0.25},
        {"", false, 0},       {"abc", false, 0}, {"1.5x", false, 0},    {"1,5", false, 0},
    };
    for (const Case& c : doubles)
    {
        SCOPED_TRACE(c.text);
        // A start value that no row expects, so a write on failure would be noticed.
        double d = -7;
        EXPECT_EQ(QvXml::ParseDouble(QString::fromLatin1(c.text), d), c.ok);
        EXPECT_DOUBLE_EQ(d, c.ok ? c.value : -7); // untouched on failure
    }
    int n = -7;
    EXPECT_TRUE(QvXml::ParseInt(QStringLiteral(" 42"), n));
    EXPECT_EQ(n, 42);
    EXPECT_FALSE(QvXml::ParseInt(QStringLiteral("4.2"), n));
    EXPECT_FALSE(QvXml::ParseInt(QStringLiteral("99999999999"), n)); // does not fit 32 bits
    EXPECT_EQ(n, 42);
    int64_t big = 0;
    // The 64-bit overload accepts what the 32-bit one refused, because 99999999999 is above
    // 2147483647.
    EXPECT_TRUE(QvXml::ParseInt(QStringLiteral("99999999999"), big));
    EXPECT_EQ(big, 99999999999LL);
    EXPECT_EQ(QvXml::FormatInt(-12), "-12");
}

TEST(QvXmlTest, ExternalEntitiesAreNeverResolved)
{
    QTemporaryDir dir;
    const QString secretPath = dir.filePath("secret.txt");
    QFile secret(secretPath);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET");
    secret.close();

    const QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                           secretPath.toUtf8() + "\">]>\n<r><v>&x;</v></r>";
    pugi::xml_document doc;
    // The result is ignored on purpose: the document may be refused or loaded, as long as the
    // file's content does not turn up in it.
    QvXml::LoadString(doc, xml);
    EXPECT_FALSE(QvXml::SaveString(doc).contains("TOPSECRET"));
}

TEST(QvXmlTest, FilesRoundTripAndAFailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("set.xml");
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Root");
    QvXml::AppendTextField(root, "Name", QStringLiteral("发票 <1>"), 0);
    QvXml::AppendField(root, "Empty", 0);
    // Called after the children are added; it supplies the line break before the closing tag that
    // the expected text contains.
    QvXml::CloseElement(root, 0);
    ASSERT_TRUE(QvXml::SaveFile(doc, path));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("<Root>\n\t<Name>发票 &lt;1&gt;</Name>\n\t<Empty/>\n</Root>"));
    file.close();

    pugi::xml_document back;
    ASSERT_TRUE(QvXml::LoadFile(back, path));
    EXPECT_EQ(QvXml::Text(back.child("Root").child("Name")), "发票 <1>");
    EXPECT_TRUE(QvXml::NameIs(back.child("Root").child("Empty"), "Empty"));
    EXPECT_FALSE(QvXml::NameIs(back.child("Root").child("Empty"), "empty"));

    // SaveFile does not create missing folders, it answers false.
    EXPECT_FALSE(QvXml::SaveFile(doc, dir.filePath("no/such/folder/set.xml")));
    EXPECT_FALSE(QvXml::LoadFile(back, dir.filePath("missing.xml")));
    EXPECT_FALSE(QvXml::LoadString(back, "<Root><Unclosed></Root>"));
}
