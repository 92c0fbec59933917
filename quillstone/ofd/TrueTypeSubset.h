#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// A TrueType font cut down to the glyphs a document draws, glyph numbers kept: the outlines of the glyphs
// named (and of the glyphs their composite glyphs are made of, and glyph 0) are kept, every other glyph is
// left without an outline, the glyphs past the last one kept are dropped, and the tables a PDF viewer does
// not read for a composite font whose codes are glyph numbers (character maps, names, layout tables) are
// left out. Hinting programs are kept. Empty where the font is not a TrueType font this reads whole (a
// collection, a table out of its file, a glyph outline past its table): the caller then embeds the font as
// it is.
QByteArray SubsetTrueTypeFont(const QByteArray& font, const std::vector<std::uint32_t>& glyphs);
