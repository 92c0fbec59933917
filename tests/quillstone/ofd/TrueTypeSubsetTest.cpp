#include "quillstone/ofd/TrueTypeSubset.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <QPainterPath>
#include <QRawFont>

namespace
{
QByteArray ReadFont(const char* pszPath)
{
    QFile file(QString::fromLatin1(pszPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 U16(const QByteArray& bytes, qsizetype nAt)
{
    return (quint32(quint8(bytes[nAt])) << 8) | quint8(bytes[nAt + 1]);
}

quint32 U32(const QByteArray& bytes, qsizetype nAt)
{
    return (U16(bytes, nAt) << 16) | U16(bytes, nAt + 2);
}

// Offset and length of a table, or -1.
std::pair<qsizetype, qsizetype> Table(const QByteArray& font, const char* pszTag)
{
    for (quint32 i = 0; i < U16(font, 4); ++i)
    {
        const qsizetype nRecord = 12 + 16 * qsizetype(i);
        if (font.mid(nRecord, 4) == pszTag)
            return {U32(font, nRecord + 8), U32(font, nRecord + 12)};
    }
    return {-1, 0};
}

void PutU32(QByteArray& bytes, qsizetype nAt, quint32 n)
{
    for (int i = 0; i < 4; ++i)
        bytes[nAt + i] = static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
}

// Whether a glyph of a font with long offsets is made of other glyphs.
bool IsComposite(const QByteArray& font, std::uint32_t g)
{
    const qsizetype nLoca = Table(font, "loca").first, nGlyf = Table(font, "glyf").first;
    const quint32 nStart = U32(font, nLoca + 4 * qsizetype(g));
    return U32(font, nLoca + 4 * qsizetype(g) + 4) > nStart && qint16(U16(font, nGlyf + nStart)) < 0;
}

std::vector<std::uint32_t> GlyphsOf(const QRawFont& raw, const QString& strText)
{
    std::vector<std::uint32_t> glyphs;
    for (quint32 g : raw.glyphIndexesForString(strText))
        glyphs.push_back(g);
    return glyphs;
}
} // namespace

// The glyphs asked for, accented letters built of other glyphs among them, draw from the subset exactly as
// from the whole font, with the same advances; the others are blank, and the glyphs past the last kept are
// gone. The same glyphs give the same bytes.
TEST(TrueTypeSubsetTest, KeptGlyphsDrawAsInTheWholeFont)
{
    const struct
    {
        const char* pszFont;
        QString strText;
        QString strLeftOut;
    } cases[] = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", QStringLiteral("26442000000012345678 113.00 ÅéÇ"),
         QStringLiteral("ZQxk")},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", QStringLiteral("Invoice Ñoño żółć"),
         QStringLiteral("WXYZ")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszFont);
        const QByteArray font = ReadFont(c.pszFont);
        ASSERT_FALSE(font.isEmpty());
        const QRawFont whole(font, 100, QFont::PreferNoHinting);
        ASSERT_TRUE(whole.isValid());
        const std::vector<std::uint32_t> glyphs = GlyphsOf(whole, c.strText);
        EXPECT_TRUE(std::any_of(glyphs.begin(), glyphs.end(), [&](std::uint32_t g) { return IsComposite(font, g); }));
        const QByteArray subset = SubsetTrueTypeFont(font, glyphs);
        ASSERT_FALSE(subset.isEmpty());
        EXPECT_EQ(SubsetTrueTypeFont(font, glyphs), subset);
        EXPECT_LT(subset.size(), font.size() / 5);
        const QRawFont cut(subset, 100, QFont::PreferNoHinting);
        ASSERT_TRUE(cut.isValid());
        for (std::uint32_t g : glyphs)
        {
            EXPECT_EQ(cut.pathForGlyph(g), whole.pathForGlyph(g)) << "glyph " << g;
            EXPECT_FALSE(whole.pathForGlyph(g).isEmpty() && g != whole.glyphIndexesForString(QStringLiteral(" "))[0]);
            EXPECT_EQ(cut.advancesForGlyphIndexes(QList<quint32>{g}), whole.advancesForGlyphIndexes(QList<quint32>{g}))
                << "glyph " << g;
        }
        // A glyph not asked for, below the last one kept, is blank.
        std::uint32_t nLast = 0;
        for (std::uint32_t g : glyphs)
            nLast = std::max(nLast, g);
        int nBlank = 0;
        for (std::uint32_t g : GlyphsOf(whole, c.strLeftOut))
        {
            if (g < nLast)
            {
                EXPECT_TRUE(cut.pathForGlyph(g).isEmpty()) << "glyph " << g;
                ++nBlank;
            }
        }
        EXPECT_GT(nBlank, 0);
        // Glyph numbers past the last glyph kept (or a component of it) are not in the font.
        const auto [nMaxp, nMaxpLength] = Table(subset, "maxp");
        ASSERT_GE(nMaxp, 0);
        EXPECT_GT(U16(subset, nMaxp + 4), nLast);
        EXPECT_LT(U16(subset, nMaxp + 4), U16(font, Table(font, "maxp").first + 4));
        // Tables a viewer needs for glyph numbers are there, character maps and names are not.
        for (const char* pszTag : {"glyf", "loca", "head", "hhea", "hmtx", "maxp", "fpgm", "prep", "cvt "})
            EXPECT_GE(Table(subset, pszTag).first, 0) << pszTag;
        for (const char* pszTag : {"cmap", "name", "post", "GSUB", "GPOS"})
            EXPECT_LT(Table(subset, pszTag).first, 0) << pszTag;
    }
}

// What the subsetter cannot read whole is refused, for the caller to embed the font as it is.
TEST(TrueTypeSubsetTest, FontsItCannotReadWholeAreRefused)
{
    const QByteArray font = ReadFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(font.isEmpty());
    const QRawFont whole(font, 100, QFont::PreferNoHinting);
    // The first composite glyph of these letters, and one more.
    std::vector<std::uint32_t> glyphs;
    for (std::uint32_t g : GlyphsOf(whole, QStringLiteral("ÅÇéÑñżółćÀÉ")))
    {
        if (glyphs.empty() && IsComposite(font, g))
            glyphs = {g, GlyphsOf(whole, QStringLiteral("b"))[0]};
    }
    ASSERT_FALSE(glyphs.empty());
    ASSERT_FALSE(SubsetTrueTypeFont(font, glyphs).isEmpty());
    const auto [nLoca, nLocaLength] = Table(font, "loca");
    const auto [nGlyf, nGlyfLength] = Table(font, "glyf");
    const auto [nHead, nHeadLength] = Table(font, "head");
    ASSERT_GE(nLoca, 0);
    ASSERT_GE(nGlyf, 0);
    (void)nHeadLength;
    const quint32 nComposite = glyphs[0];
    const quint32 nStart = U32(font, nLoca + 4 * nComposite);

    auto changed = [&](auto fnChange)
    {
        QByteArray bytes = font;
        fnChange(bytes);
        return bytes;
    };
    const struct
    {
        const char* pszWhat;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only", font.left(12)},
        {"cut inside the tables", font.left(font.size() / 2)},
        {"a collection", changed([](QByteArray& b) { b.replace(0, 4, "ttcf"); })},
        {"OpenType outlines", changed([](QByteArray& b) { b.replace(0, 4, "OTTO"); })},
        {"an outline past the glyph table",
         changed([&](QByteArray& b) { PutU32(b, nLoca + 4 * (nComposite + 1), quint32(nGlyfLength) + 4); })},
        {"offsets going back", changed([&](QByteArray& b) { PutU32(b, nLoca + 4 * (nComposite + 1), nStart - 4); })},
        {"a composite glyph cut short",
         changed([&](QByteArray& b) { PutU32(b, nLoca + 4 * (nComposite + 1), nStart + 12); })},
        {"an unknown offset format", changed([&](QByteArray& b) { b[nHead + 51] = 2; })},
        {"a table past the file's end",
         changed([&](QByteArray& b) { PutU32(b, 12 + 8, quint32(b.size()) - 2); })},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(SubsetTrueTypeFont(c.bytes, glyphs).isEmpty()) << c.pszWhat;
}
