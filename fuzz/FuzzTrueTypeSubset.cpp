// The TrueType subsetter on arbitrary fonts, compared with FreeType: every glyph the subset keeps (those
// asked for and the components of composite ones) loads from the subset with the same outline, advance and
// side bearing as from the whole font, and the glyphs left out load without an outline. Input: a count n in
// the first byte, n glyph numbers of two bytes (big-endian), then the font.
#include "quillstone/ofd/TrueTypeSubset.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
FT_Library Library()
{
    static FT_Library s_library = []
    {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0)
            std::abort();
        return library;
    }();
    return s_library;
}

struct Face
{
    FT_Face m_face = nullptr;
    Face(const QByteArray& bytes)
    {
        if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(bytes.constData()),
                               static_cast<FT_Long>(bytes.size()), 0, &m_face) != 0)
            m_face = nullptr;
    }
    ~Face()
    {
        if (m_face)
            FT_Done_Face(m_face);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
};

struct Outline
{
    bool m_bLoaded = false;
    long m_nAdvance = 0, m_nBearing = 0;
    std::vector<FT_Vector> m_points;
    std::vector<char> m_tags;
    std::vector<short> m_contours;
};

Outline Load(FT_Face face, unsigned nGlyph)
{
    Outline out;
    if (nGlyph >= static_cast<unsigned>(face->num_glyphs) ||
        FT_Load_Glyph(face, nGlyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM) != 0)
        return out;
    const FT_GlyphSlot slot = face->glyph;
    out.m_bLoaded = true;
    out.m_nAdvance = slot->metrics.horiAdvance;
    out.m_nBearing = slot->metrics.horiBearingX;
    const FT_Outline& o = slot->outline;
    out.m_points.assign(o.points, o.points + o.n_points);
    out.m_tags.assign(o.tags, o.tags + o.n_points);
    out.m_contours.assign(o.contours, o.contours + o.n_contours);
    return out;
}

bool Same(const Outline& a, const Outline& b)
{
    if (a.m_points.size() != b.m_points.size() || a.m_tags != b.m_tags || a.m_contours != b.m_contours ||
        a.m_nAdvance != b.m_nAdvance || a.m_nBearing != b.m_nBearing)
        return false;
    for (std::size_t i = 0; i < a.m_points.size(); ++i)
    {
        if (a.m_points[i].x != b.m_points[i].x || a.m_points[i].y != b.m_points[i].y)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    const std::size_t nCount = pData[0] % 32;
    if (nSize < 1 + 2 * nCount)
        return 0;
    std::vector<std::uint32_t> glyphs;
    for (std::size_t i = 0; i < nCount; ++i)
        glyphs.push_back((std::uint32_t(pData[1 + 2 * i]) << 8) | pData[2 + 2 * i]);
    const QByteArray font(reinterpret_cast<const char*>(pData) + 1 + 2 * nCount,
                          static_cast<qsizetype>(nSize - 1 - 2 * nCount));
    const QByteArray subset = SubsetTrueTypeFont(font, glyphs);
    if (subset.isEmpty())
        return 0;
    // Made again from the same input, the same bytes.
    if (SubsetTrueTypeFont(font, glyphs) != subset)
    {
        std::fprintf(stderr, "two subsets of the same font and glyphs differ\n");
        std::abort();
    }
    const Face whole(font);
    if (!whole.m_face)
        return 0;
    const Face cut(subset);
    if (!cut.m_face)
    {
        std::fprintf(stderr, "FreeType reads the font but not its subset\n");
        std::abort();
    }
    if (cut.m_face->num_glyphs > whole.m_face->num_glyphs)
    {
        std::fprintf(stderr, "the subset has more glyphs than the font\n");
        std::abort();
    }
    glyphs.push_back(0);
    for (std::uint32_t g : glyphs)
    {
        const Outline a = Load(whole.m_face, g);
        if (!a.m_bLoaded)
            continue;
        const Outline b = Load(cut.m_face, g);
        if (!Same(a, b))
        {
            std::fprintf(stderr, "glyph %u: %s from the subset\n", g,
                         b.m_bLoaded ? "another outline or metrics" : "not loaded");
            std::abort();
        }
    }
    // A glyph left out draws nothing: the outline of a glyph not asked for is either the whole font's (a
    // component kept) or empty.
    for (long g = 0; g < cut.m_face->num_glyphs && g < 512; ++g)
    {
        const Outline b = Load(cut.m_face, static_cast<unsigned>(g));
        if (!b.m_bLoaded || b.m_points.empty())
            continue;
        const Outline a = Load(whole.m_face, static_cast<unsigned>(g));
        if (!Same(a, b))
        {
            std::fprintf(stderr, "glyph %ld of the subset is no glyph of the font\n", g);
            std::abort();
        }
    }
    return 0;
}
