/*
 * Rebuilds a TrueType file around the glyphs asked for. SubsetTrueTypeFont first checks the
 * directory and the tables it relies on, follows composite glyphs to their parts, then writes
 * shorter glyf, loca and hmtx tables, patches head, maxp and hhea to match, and lays out a new
 * directory with its checksums. The helpers above it read and write big-endian numbers without
 * checking bounds, so each size check has to stay ahead of the reads that depend on it.
 */
#include "quillstone/ofd/TrueTypeSubset.h"

#include <algorithm>
#include <map>
#include <string>

namespace
{
using Bytes = std::string;

// The casts to an unsigned byte matter where char is signed: 0xFF would otherwise widen to
// 0xFFFFFFFF and spoil the high bits.
std::uint32_t U16(const char* p)
{
    return (std::uint32_t(std::uint8_t(p[0])) << 8) | std::uint8_t(p[1]);
}

std::uint32_t U32(const char* p)
{
    return (U16(p) << 16) | U16(p + 2);
}

// Overwrites bytes that must already exist: nAt + 1 has to lie inside out.
void PutU16(Bytes& out, std::size_t nAt, std::uint32_t n)
{
    out[nAt] = static_cast<char>((n >> 8) & 0xFF);
    out[nAt + 1] = static_cast<char>(n & 0xFF);
}

void PutU32(Bytes& out, std::size_t nAt, std::uint32_t n)
{
    PutU16(out, nAt, n >> 16);
    PutU16(out, nAt + 2, n & 0xFFFF);
}

void AppendU16(Bytes& out, std::uint32_t n)
{
    out.append(2, '\0');
    PutU16(out, out.size() - 2, n);
}

void AppendU32(Bytes& out, std::uint32_t n)
{
    out.append(4, '\0');
    PutU32(out, out.size() - 4, n);
}

// Adds up big-endian 32-bit words, wrapping at 2^32, with a short last word filled with zeros: the
// bytes 00 00 00 01 02 give 1 + 0x02000000 = 0x02000001.
std::uint32_t CheckSum(const Bytes& table)
{
    std::uint32_t nSum = 0;
    for (std::size_t i = 0; i < table.size(); i += 4)
    {
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k)
            n = (n << 8) | (i + k < table.size() ? std::uint8_t(table[i + k]) : 0u);
        nSum += n;
    }
    return nSum;
}

// The components of a composite glyph; false where its description runs past its data.
bool Components(const char* p, std::size_t nSize, std::vector<std::uint32_t>& components)
{
    constexpr std::uint32_t kWords = 0x0001, kScale = 0x0008, kMore = 0x0020, kXYScale = 0x0040,
                            kTwoByTwo = 0x0080;
    // The contour count and the bounding box take ten bytes before the first component record.
    std::size_t n = 10;
    for (;;)
    {
        if (n + 4 > nSize)
            return false;
        const std::uint32_t nFlags = U16(p + n);
        components.push_back(U16(p + n + 2));
        // A record's length follows from its flags: 0x0029 (words, scale, more) takes 4 + 4 + 2 =
        // 10 bytes, and another record follows.
        n += 4 + ((nFlags & kWords) ? 4 : 2);
        if (nFlags & kScale)
            n += 2;
        else if (nFlags & kXYScale)
            n += 4;
        else if (nFlags & kTwoByTwo)
            n += 8;
        // The check above covers only flags and glyph number; this one catches a record cut off in
        // its arguments or scale.
        if (n > nSize)
            return false;
        if (!(nFlags & kMore))
            return true;
    }
}
} // namespace

QByteArray SubsetTrueTypeFont(const QByteArray& font, const std::vector<std::uint32_t>& glyphs)
{
    const char* data = font.constData();
    const std::size_t nFile = static_cast<std::size_t>(font.size());
    if (nFile < 12)
        return QByteArray();
    const std::uint32_t nVersion = U32(data);
    if (nVersion != 0x00010000 && nVersion != 0x74727565) // 'true'
        return QByteArray();
    const std::size_t nTables = U16(data + 4);
    // The whole directory must lie in the file before its records are read: nine tables need 12 +
    // 144 = 156 bytes.
    if (12 + 16 * nTables > nFile)
        return QByteArray();
    std::map<std::string, std::pair<const char*, std::size_t>> tables;
    for (std::size_t i = 0; i < nTables; ++i)
    {
        const char* pRecord = data + 12 + 16 * i;
        // The offset is compared with the file's size before it is subtracted from it, so the
        // subtraction cannot wrap. A tag listed twice makes emplace fail, and the font is refused.
        const std::size_t nOffset = U32(pRecord + 8), nLength = U32(pRecord + 12);
        // A table over the directory is no font's: readers refuse such glyphs where the cut copy would not be.
        if (nOffset < 12 + 16 * nTables || nOffset > nFile || nLength > nFile - nOffset ||
            !tables.emplace(std::string(pRecord, 4), std::make_pair(data + nOffset, nLength)).second)
            return QByteArray();
    }
    // Gives null for a table that is missing or shorter than nMin, which covers the furthest field
    // read from it. The pointers lead into the map, which must not change from here on.
    auto table = [&](const char* pszTag, std::size_t nMin) -> const std::pair<const char*, std::size_t>*
    {
        const auto it = tables.find(pszTag);
        return it != tables.end() && it->second.second >= nMin ? &it->second : nullptr;
    };
    const auto* pHead = table("head", 54);
    const auto* pMaxp = table("maxp", 6);
    const auto* pHhea = table("hhea", 36);
    const auto* pHmtx = table("hmtx", 0);
    const auto* pLoca = table("loca", 0);
    const auto* pGlyf = table("glyf", 0);
    if (!pHead || !pMaxp || !pHhea || !pHmtx || !pLoca || !pGlyf)
        return QByteArray();
    const std::size_t nGlyphs = U16(pMaxp->first + 4);
    const std::uint32_t nLocaFormat = U16(pHead->first + 50);
    const bool bLongLoca = nLocaFormat == 1;
    const std::size_t nMetrics = U16(pHhea->first + 34);
    // The loca table has one entry more than there are glyphs, as a glyph ends where the next
    // begins. Past the first nMetrics glyphs hmtx holds two bytes each instead of four: 10 glyphs
    // with 4 metrics need 16 + 12 = 28 bytes.
    if (nGlyphs == 0 || nLocaFormat > 1 || pLoca->second < (nGlyphs + 1) * (bLongLoca ? 4 : 2) || nMetrics == 0 ||
        nMetrics > nGlyphs || pHmtx->second < 4 * nMetrics + 2 * (nGlyphs - nMetrics))
        return QByteArray();
    // Each glyph's outline in the glyph table.
    std::vector<std::pair<std::size_t, std::size_t>> outlines(nGlyphs);
    for (std::size_t g = 0; g < nGlyphs; ++g)
    {
        const char* p = pLoca->first;
        // Short offsets are stored halved: 50 stands for byte 100.
        const std::size_t nStart = bLongLoca ? U32(p + 4 * g) : 2 * std::size_t(U16(p + 2 * g));
        const std::size_t nEnd = bLongLoca ? U32(p + 4 * g + 4) : 2 * std::size_t(U16(p + 2 * g + 2));
        if (nStart > nEnd || nEnd > pGlyf->second)
            return QByteArray();
        outlines[g] = {nStart, nEnd - nStart};
    }
    // The glyphs drawn, glyph 0 and every component of what is kept.
    std::vector<bool> kept(nGlyphs, false);
    std::vector<std::uint32_t> pending{0};
    for (std::uint32_t g : glyphs)
    {
        if (g < nGlyphs)
            pending.push_back(g);
    }
    while (!pending.empty())
    {
        const std::uint32_t g = pending.back();
        pending.pop_back();
        // Skipping glyphs already kept also ends the walk where composites refer to each other in
        // a loop.
        if (g >= nGlyphs || kept[g])
            continue;
        kept[g] = true;
        const auto [nStart, nSize] = outlines[g];
        const char* p = pGlyf->first + nStart;
        // A negative contour count marks a composite glyph.
        if (nSize >= 10 && (U16(p) & 0x8000))
        {
            std::vector<std::uint32_t> components;
            if (!Components(p, nSize, components))
                return QByteArray();
            pending.insert(pending.end(), components.begin(), components.end());
        }
    }
    // Glyph numbers must not shift, so only the tail can go: with glyphs 0, 5 and 9 kept of 100,
    // nKept is 10 and the ones between stay as empty entries.
    std::size_t nKept = nGlyphs;
    while (nKept > 1 && !kept[nKept - 1])
        --nKept;
    // Outlines of the glyphs kept, byte for byte as long as they were (with the padding they had, and none
    // added: a glyph that ran past its end must not read on into zeros); long offsets.
    Bytes glyf, loca;
    for (std::size_t g = 0; g < nKept; ++g)
    {
        // Written for dropped glyphs too: two equal offsets in a row mean a glyph without an
        // outline.
        AppendU32(loca, static_cast<std::uint32_t>(glyf.size()));
        if (kept[g])
            glyf.append(pGlyf->first + outlines[g].first, outlines[g].second);
    }
    AppendU32(loca, static_cast<std::uint32_t>(glyf.size()));
    // Both cases are a plain prefix of the old table: with 3 metrics and 5 glyphs kept it is 12 +
    // 4 = 16 bytes, with 8 metrics and 5 glyphs kept it is 20.
    const std::size_t nMetricsKept = std::min(nMetrics, nKept);
    const Bytes hmtx(pHmtx->first, 4 * nMetricsKept + 2 * (nKept - nMetricsKept));
    Bytes head(pHead->first, pHead->second), maxp(pMaxp->first, pMaxp->second), hhea(pHhea->first, pHhea->second);
    // The file's checksum adjustment must be zero while head and the whole file are summed; the
    // last step fills it in.
    PutU32(head, 8, 0);
    PutU16(head, 50, 1);
    PutU16(maxp, 4, static_cast<std::uint32_t>(nKept));
    PutU16(hhea, 34, static_cast<std::uint32_t>(nMetricsKept));

    // Tables in the order of their tags, as the format asks.
    std::map<std::string, Bytes> out{{"glyf", std::move(glyf)}, {"head", std::move(head)}, {"hhea", std::move(hhea)},
                                     {"hmtx", hmtx},            {"loca", std::move(loca)}, {"maxp", std::move(maxp)}};
    for (const char* pszTag : {"OS/2", "cvt ", "fpgm", "gasp", "prep"})
    {
        if (const auto* p = table(pszTag, 0))
            out.emplace(pszTag, Bytes(p->first, p->second));
    }
    const std::uint32_t nOut = static_cast<std::uint32_t>(out.size());
    std::uint32_t nPower = 1, nSelector = 0;
    // The directory's search fields: nine tables give a power of 8 and a selector of 3, so 128, 3
    // and 144 - 128 = 16 are written.
    while (nPower * 2 <= nOut)
    {
        nPower *= 2;
        ++nSelector;
    }
    Bytes file;
    AppendU32(file, nVersion);
    AppendU16(file, nOut);
    AppendU16(file, nPower * 16);
    AppendU16(file, nSelector);
    AppendU16(file, nOut * 16 - nPower * 16);
    std::size_t nOffset = file.size() + 16 * out.size();
    std::size_t nHeadAt = 0;
    for (const auto& [tag, bytes] : out)
    {
        file += tag;
        AppendU32(file, CheckSum(bytes));
        AppendU32(file, static_cast<std::uint32_t>(nOffset));
        AppendU32(file, static_cast<std::uint32_t>(bytes.size()));
        if (tag == "head")
            nHeadAt = nOffset;
        // Must advance just as the padding below does: a 54-byte table takes 56 bytes, while the
        // directory records 54. The directory's own size is a multiple of four, so every table
        // starts on one.
        nOffset += (bytes.size() + 3) / 4 * 4;
    }
    for (const auto& [tag, bytes] : out)
    {
        file += bytes;
        file.append((4 - file.size() % 4) % 4, '\0');
    }
    // Makes the words of the finished file add up to 0xB1B0AFBA. The directory's checksum for head
    // stays the one taken with this field at zero, as the format defines it.
    PutU32(file, nHeadAt + 8, 0xB1B0AFBAu - CheckSum(file));
    return QByteArray(file.data(), static_cast<qsizetype>(file.size()));
}
