#include "quillstone/compose/SmallStreamDeflate.h"
#include "quillstone/compose/DeflateFormat.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
using namespace DeflateFormat;

constexpr std::size_t kHashed = 8; // bytes a match has at least
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kWindow = 32768;
constexpr int kMinHashBits = 8;
constexpr int kMaxHashBits = 14;
// After 64 positions in a row without a match only every second is looked up, after 128 every third, and so
// on: noise is passed over quickly, at the cost of matches that start between the positions looked at.
constexpr int kSkipShift = 6;

constexpr int kMaxLengthBits = 7;

static_assert(std::endian::native == std::endian::little, "bits are stored a word at a time");

// A literal is held as its byte alone; a match as its codes and their extra bits' values, with the top bit
// set: length code in bits 26 to 30, distance code in 21 to 25, the length's extra value in 13 to 17 and the
// distance's in 0 to 12.
constexpr uint32_t kMatchBit = 1u << 31;

struct Tables
{
    std::array<uint8_t, kMaxMatch + 1> m_lengthCode{}; // 0 to 28
    std::array<uint8_t, 512> m_distanceCode{};         // by distance - 1 to 256, then by (distance - 1) / 128
    Tables()
    {
        for (int nCode = 0; nCode < 29; ++nCode)
        {
            const int nEnd = nCode + 1 < 29 ? kLengthBase[nCode + 1] : static_cast<int>(kMaxMatch) + 1;
            for (int n = kLengthBase[nCode]; n < nEnd; ++n)
                m_lengthCode[static_cast<std::size_t>(n)] = static_cast<uint8_t>(nCode);
        }
        // 258 has a code of its own, not 284 with all extra bits set.
        m_lengthCode[kMaxMatch] = 28;
        const auto code = [](int d)
        {
            return static_cast<uint8_t>(
                std::upper_bound(std::begin(kDistanceBase), std::end(kDistanceBase), d) -
                std::begin(kDistanceBase) - 1);
        };
        for (int d = 1; d <= 256; ++d)
            m_distanceCode[static_cast<std::size_t>(d - 1)] = code(d);
        for (int k = 2; k < 256; ++k)
            m_distanceCode[static_cast<std::size_t>(256 + k)] = code(k * 128 + 1);
    }
    int DistanceCode(uint32_t nDistance) const
    {
        const uint32_t d = nDistance - 1;
        return m_distanceCode[d < 256 ? d : 256 + (d >> 7)];
    }
};

const Tables& TablesOnce()
{
    static const Tables s_tables;
    return s_tables;
}

uint64_t Load64(const unsigned char* p)
{
    uint64_t n;
    std::memcpy(&n, p, sizeof n);
    return n;
}

// A code as the writer uses it is one word a symbol: the code's bits reversed (deflate writes from the low
// bit up) in bits 0 to 15, its length in 16 to 23, and its length with the symbol's extra bits in 24 to 31.

// The symbols of an alphabet a stream uses, in order: every step after the counting looks at these alone,
// not at the whole alphabet.
struct Used
{
    uint16_t m_symbol[kLiteralCodes + 2];
    int m_n = 0;
};

void Gather(const uint32_t* pCounts, int nSymbols, Used& used)
{
    int n = 0;
    for (int s = 0; s < nSymbols; ++s)
    {
        used.m_symbol[n] = static_cast<uint16_t>(s);
        n += pCounts[s] != 0 ? 1 : 0;
    }
    used.m_n = n;
}

// Code lengths of at most nLimit bits for the used symbols' counts; a code of one symbol is given a second
// (added to used), so that every code is whole. Lengths by the in-place method of Moffat and Katajainen on
// the counts sorted, then, past the limit, the longest codes evened out as zlib-style encoders do.
void BuildLengths(const uint32_t* pCounts, Used& used, int nLimit, uint8_t* pLengths)
{
    int n = used.m_n;
    if (n < 2)
    {
        const int nOnly = n == 1 ? used.m_symbol[0] : 0;
        const int nOther = nOnly == 0 ? 1 : 0;
        pLengths[nOnly] = 1;
        pLengths[nOther] = 1;
        used.m_symbol[0] = static_cast<uint16_t>(std::min(nOnly, nOther));
        used.m_symbol[1] = static_cast<uint16_t>(std::max(nOnly, nOther));
        used.m_n = 2;
        return;
    }
    // Most counts are small: those are put in order by a counting sort, which keeps the symbols' order within
    // a count; the few larger ones, after them, by a general sort.
    constexpr uint32_t kSmall = 63;
    uint16_t next[kSmall + 2] = {};
    for (int i = 0; i < n; ++i)
        ++next[std::min<uint32_t>(pCounts[used.m_symbol[i]], kSmall + 1)];
    uint16_t nPosition = 0;
    for (uint32_t c = 1; c <= kSmall + 1; ++c)
    {
        const uint16_t nCount = next[c];
        next[c] = nPosition;
        nPosition = static_cast<uint16_t>(nPosition + nCount);
    }
    uint64_t keys[kLiteralCodes];
    for (int i = 0; i < n; ++i)
    {
        const uint32_t s = used.m_symbol[i];
        keys[next[std::min<uint32_t>(pCounts[s], kSmall + 1)]++] = uint64_t(pCounts[s]) << 9 | s;
    }
    std::sort(keys + next[kSmall], keys + n);
    uint32_t a[kLiteralCodes + 1];
    for (int i = 0; i < n; ++i)
        a[i] = static_cast<uint32_t>(keys[i] >> 9);
    // Pairing, left to right: a[] holds weights, then parents' indices. Each step takes the lighter of the
    // next leaf and the next unpaired inner node without a branch (a branch there goes either way at random):
    // a leaf past the last and an inner node not yet made weigh more than any.
    a[n] = UINT32_MAX;
    a[0] += a[1];
    uint32_t nRoot = 0, nLeaf = 2;
    for (uint32_t nNext = 1; nNext < static_cast<uint32_t>(n - 1); ++nNext)
    {
        uint32_t nWeight = 0;
        for (int k = 0; k < 2; ++k)
        {
            const uint32_t nRootWeight = nRoot < nNext ? a[nRoot] : UINT32_MAX;
            const uint32_t nLeafWeight = a[nLeaf];
            const bool bRoot = nRootWeight < nLeafWeight;
            nWeight += bRoot ? nRootWeight : nLeafWeight;
            // An inner node taken holds its parent from now on.
            a[nRoot] = bRoot ? nNext : a[nRoot];
            nRoot += bRoot ? 1 : 0;
            nLeaf += bRoot ? 0 : 1;
        }
        a[nNext] = nWeight;
    }
    // Depths of the inner nodes, right to left, then of the leaves.
    a[n - 2] = 0;
    for (int nNext = n - 3; nNext >= 0; --nNext)
        a[nNext] = a[a[nNext]] + 1;
    int nAvailable = 1, nInner = 0, nDepth = 0;
    int nRootAt = n - 2;
    int nNext = n - 1;
    while (nAvailable > 0)
    {
        while (nRootAt >= 0 && static_cast<int>(a[nRootAt]) == nDepth)
        {
            ++nInner;
            --nRootAt;
        }
        while (nAvailable > nInner)
        {
            a[nNext--] = static_cast<uint32_t>(nDepth);
            --nAvailable;
        }
        nAvailable = 2 * nInner;
        ++nDepth;
        nInner = 0;
    }
    // a[0], the rarest symbol's, is the longest.
    if (static_cast<int>(a[0]) > nLimit)
    {
        int count[32] = {};
        for (int i = 0; i < n; ++i)
            ++count[std::min(static_cast<int>(a[i]), nLimit)];
        uint32_t nTotal = 0;
        for (int nBits = 1; nBits <= nLimit; ++nBits)
            nTotal += static_cast<uint32_t>(count[nBits]) << (nLimit - nBits);
        while (nTotal > (1u << nLimit))
        {
            --count[nLimit];
            for (int nBits = nLimit - 1; nBits > 0; --nBits)
            {
                if (count[nBits] != 0)
                {
                    --count[nBits];
                    count[nBits + 1] += 2;
                    break;
                }
            }
            --nTotal;
        }
        int i = 0;
        for (int nBits = nLimit; nBits > 0; --nBits)
            for (int k = 0; k < count[nBits]; ++k)
                a[i++] = static_cast<uint32_t>(nBits);
    }
    for (int i = 0; i < n; ++i)
        pLengths[keys[i] & 511] = static_cast<uint8_t>(a[i]);
}

// The canonical code of the used symbols' lengths, into the writer's entries; pExtra gives the extra bits of
// the symbols from nExtraFrom on (none where null).
void BuildCode(const uint8_t* pLengths, const Used& used, const uint8_t* pExtra, int nExtraFrom,
               uint32_t* pEntry)
{
    int count[kMaxBits + 1] = {};
    for (int i = 0; i < used.m_n; ++i)
        ++count[pLengths[used.m_symbol[i]]];
    int next[kMaxBits + 1] = {};
    int nCode = 0;
    for (int nBits = 1; nBits <= kMaxBits; ++nBits)
    {
        nCode = (nCode + count[nBits - 1]) << 1;
        next[nBits] = nCode;
    }
    for (int i = 0; i < used.m_n; ++i)
    {
        const int s = used.m_symbol[i];
        const uint32_t nBits = pLengths[s];
        const uint32_t nExtra = pExtra != nullptr && s >= nExtraFrom ? pExtra[s - nExtraFrom] : 0;
        pEntry[s] = ReversedCode(static_cast<uint32_t>(next[nBits]++), nBits) | nBits << 16 | (nBits + nExtra) << 24;
    }
}

// Bits into whole bytes, from the low bit up; at most 56 bits a call (a match's length and distance with
// their extra bits take 48). Eight bytes are stored at every call (the buffer has room past the end), whole
// ones kept. Used as a local: stores through the output pointer could alias its fields otherwise, which the
// compiler would then read back from memory after every store.
class CBitWriter
{
public:
    explicit CBitWriter(unsigned char* pOut) : m_pOut(pOut) {}
    void Put(uint64_t nBits, uint32_t nCount)
    {
        m_nAcc |= nBits << m_nUsed;
        m_nUsed += nCount;
        std::memcpy(m_pOut, &m_nAcc, 8);
        m_pOut += m_nUsed >> 3;
        m_nAcc >>= m_nUsed & ~7u;
        m_nUsed &= 7;
    }
    // Pads to a whole byte; the end of what was written.
    unsigned char* Flush()
    {
        if (m_nUsed > 0)
            *m_pOut++ = static_cast<unsigned char>(m_nAcc);
        m_nAcc = 0;
        m_nUsed = 0;
        return m_pOut;
    }

private:
    unsigned char* m_pOut;
    uint64_t m_nAcc = 0;
    uint32_t m_nUsed = 0;
};

// Buffers kept per thread from one stream to the next, never cleared: the tokens are written before they are
// read, and the table is cleared for the part a stream uses.
struct Work
{
    std::unique_ptr<uint32_t[]> m_pTokens;
    std::size_t m_nTokens = 0;
    std::unique_ptr<uint16_t[]> m_pTable;
    std::size_t m_nTable = 0;
};

// How far the bytes at a and b agree, from nFrom up to nMax.
std::size_t MatchLength(const unsigned char* a, const unsigned char* b, std::size_t nFrom, std::size_t nMax)
{
    std::size_t nLength = nFrom;
#if defined(__SSE2__)
    while (nLength + 16 <= nMax)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + nLength));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + nLength));
        const unsigned nDiffer = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
        if (nDiffer != 0)
            return nLength + static_cast<std::size_t>(std::countr_zero(nDiffer));
        nLength += 16;
    }
#endif
    while (nLength + 8 <= nMax)
    {
        const uint64_t nDiffer = Load64(a + nLength) ^ Load64(b + nLength);
        if (nDiffer != 0)
            return nLength + (static_cast<std::size_t>(std::countr_zero(nDiffer)) >> 3);
        nLength += 8;
    }
    while (nLength < nMax && a[nLength] == b[nLength])
        ++nLength;
    return nLength;
}

// Greedy matching: each position's eight bytes hashed into a table of as many entries as the input has
// bytes, rounded up to a power of two (at most 16,384), the one earlier position found there taken when its
// eight bytes agree. Matches of four to seven bytes are not looked for: on drawing operators they stand in
// the way of the longer ones a position later, and leave the stream larger. Positions are kept by their low
// 16 bits: the window is half that, and a stale entry is only a candidate whose bytes are compared like any
// other's. Counts the symbols as it goes; the number of tokens.
std::size_t FindMatches(const unsigned char* p, std::size_t n, Work& work, uint32_t* pLiteralCounts,
                        uint32_t* pDistanceCounts)
{
    const Tables& tables = TablesOnce();
    if (work.m_nTokens < n + 1)
    {
        work.m_nTokens = std::max(n + 1, std::size_t(4096));
        work.m_pTokens = std::make_unique_for_overwrite<uint32_t[]>(work.m_nTokens);
    }
    uint32_t* pTokens = work.m_pTokens.get();
    uint32_t* pToken = pTokens;
    std::size_t nAnchor = 0; // the first byte not yet given a token
    const auto literals = [&](std::size_t nEnd)
    {
        for (; nAnchor < nEnd; ++nAnchor)
        {
            const unsigned char c = p[nAnchor];
            *pToken++ = c;
            ++pLiteralCounts[c];
        }
    };
    if (n < kHashed + 1)
    {
        literals(n);
        return static_cast<std::size_t>(pToken - pTokens);
    }
    const int nBits = std::clamp(static_cast<int>(std::bit_width(n)), kMinHashBits, kMaxHashBits);
    const int nShift = 64 - nBits;
    const std::size_t nTable = std::size_t(1) << nBits;
    if (work.m_nTable < nTable)
    {
        work.m_nTable = std::size_t(1) << kMaxHashBits;
        work.m_pTable = std::make_unique_for_overwrite<uint16_t[]>(work.m_nTable);
    }
    uint16_t* pTable = work.m_pTable.get();
    std::memset(pTable, 0, nTable * sizeof(uint16_t));
    const auto hash = [nShift](uint64_t nBytes) { return (nBytes * 0x9E3779B97F4A7C15ull) >> nShift; };
    const std::size_t nLast = n - kHashed; // the last position eight bytes can be read at
    std::size_t i = 0;
    for (;;)
    {
        std::size_t nCandidate = 0;
        std::size_t nMisses = 0;
        for (;;)
        {
            if (i > nLast)
            {
                literals(n);
                return static_cast<std::size_t>(pToken - pTokens);
            }
            const uint64_t nBytes = Load64(p + i);
            uint16_t& slot = pTable[hash(nBytes)];
            nCandidate = (i & ~std::size_t(0xFFFF)) | slot;
            slot = static_cast<uint16_t>(i);
            if (nCandidate >= i)
                nCandidate -= 0x10000; // wraps past i where i is under 64 KiB, and is refused below
            if (i - nCandidate <= kWindow && Load64(p + nCandidate) == nBytes)
                break;
            i += 1 + (nMisses++ >> kSkipShift);
        }
        literals(i);
        const std::size_t nLength = MatchLength(p + nCandidate, p + i, kHashed, std::min(kMaxMatch, n - i));
        const uint32_t nDistance = static_cast<uint32_t>(i - nCandidate);
        const uint32_t nLengthCode = tables.m_lengthCode[nLength];
        const uint32_t nDistanceCode = static_cast<uint32_t>(tables.DistanceCode(nDistance));
        *pToken++ = kMatchBit | nLengthCode << 26 | nDistanceCode << 21 |
                    (static_cast<uint32_t>(nLength) - kLengthBase[nLengthCode]) << 13 |
                    (nDistance - kDistanceBase[nDistanceCode]);
        ++pLiteralCounts[257 + nLengthCode];
        ++pDistanceCounts[nDistanceCode];
        // Of the positions the match covers, only its last two go into the table: hashing them all took 40 %
        // of the time for 1.5 % of the size.
        i += nLength;
        nAnchor = i;
        for (std::size_t j = i - 2; j < i && j <= nLast; ++j)
            pTable[hash(Load64(p + j))] = static_cast<uint16_t>(j);
    }
}

// The code lengths' run-length items over the used symbols of both codes, each a symbol and its extra bits'
// value: the runs of zeros are the gaps between used symbols.
int RunLengths(const uint8_t* pLiteralLengths, const Used& literals, int nLiterals,
               const uint8_t* pDistanceLengths, const Used& distances, int nDistances, uint8_t (*pItems)[2])
{
    int nItems = 0;
    const auto add = [&](int nSymbol, int nExtra)
    {
        pItems[nItems][0] = static_cast<uint8_t>(nSymbol);
        pItems[nItems][1] = static_cast<uint8_t>(nExtra);
        ++nItems;
    };
    const auto zeros = [&](int nRun)
    {
        for (; nRun >= 11; nRun -= std::min(nRun, 138))
            add(18, std::min(nRun, 138) - 11);
        if (nRun >= 3)
            add(17, nRun - 3);
        else
            for (; nRun > 0; --nRun)
                add(0, 0);
    };
    // The sequence is the literal lengths then the distance lengths, as one: a run of zeros or of a length
    // may cross from one into the other.
    int nPrevious = -1; // position in the sequence of the last used symbol
    int nRunLength = 0, nRun = 0;
    const auto endRun = [&]
    {
        if (nRun == 0)
            return;
        add(nRunLength, 0);
        --nRun;
        for (; nRun >= 3; nRun -= std::min(nRun, 6))
            add(16, std::min(nRun, 6) - 3);
        for (; nRun > 0; --nRun)
            add(nRunLength, 0);
    };
    const auto symbol = [&](int nAt, uint8_t nLength)
    {
        const int nGap = nAt - nPrevious - 1;
        if (nGap > 0 || nLength != nRunLength)
        {
            endRun();
            zeros(nGap);
            nRunLength = nLength;
        }
        ++nRun;
        nPrevious = nAt;
    };
    for (int i = 0; i < literals.m_n && literals.m_symbol[i] < nLiterals; ++i)
        symbol(literals.m_symbol[i], pLiteralLengths[literals.m_symbol[i]]);
    for (int i = 0; i < distances.m_n && distances.m_symbol[i] < nDistances; ++i)
        symbol(nLiterals + distances.m_symbol[i], pDistanceLengths[distances.m_symbol[i]]);
    endRun();
    zeros(nLiterals + nDistances - nPrevious - 1);
    return nItems;
}

CBitWriter WriteSymbols(CBitWriter bits, const uint32_t* pTokens, std::size_t nTokens,
                        const uint32_t* pLiteral, const uint32_t* pDistance)
{
    for (std::size_t k = 0; k < nTokens; ++k)
    {
        // A literal's entry and a match's both read, one kept: which a token is follows no pattern a
        // branch could learn.
        const uint32_t nToken = pTokens[k];
        const uint32_t nLiteral = pLiteral[nToken & 0xFF];
        const uint32_t nLengthEntry = pLiteral[257 + ((nToken >> 26) & 31)];
        const uint32_t nDistanceEntry = pDistance[(nToken >> 21) & 31];
        const uint64_t nLengthBits = (nLengthEntry & 0xFFFF) | ((nToken >> 13) & 31)
                                                                   << ((nLengthEntry >> 16) & 0xFF);
        const uint64_t nDistanceBits = (nDistanceEntry & 0xFFFF) | (nToken & 0x1FFF)
                                                                       << ((nDistanceEntry >> 16) & 0xFF);
        const uint64_t nMatchBits = nLengthBits | nDistanceBits << (nLengthEntry >> 24);
        const uint32_t nMatchCount = (nLengthEntry >> 24) + (nDistanceEntry >> 24);
        const bool bMatch = (nToken & kMatchBit) != 0;
        bits.Put(bMatch ? nMatchBits : nLiteral & 0xFFFF, bMatch ? nMatchCount : (nLiteral >> 16) & 0xFF);
    }
    bits.Put(pLiteral[kEndOfBlock] & 0xFFFF, (pLiteral[kEndOfBlock] >> 16) & 0xFF);
    return bits;
}

uint8_t FixedLength(int s)
{
    return s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
}

// The fixed code's entries: its 288 literal and length codes (two never used, but counted in the canonical
// order) and 30 distance codes of 5 bits.
struct FixedCode
{
    uint32_t m_literal[kLiteralCodes + 2];
    uint32_t m_distance[kDistanceCodes];
    FixedCode()
    {
        uint8_t lengths[kLiteralCodes + 2];
        uint8_t extra[31] = {};
        std::copy(std::begin(kLengthExtra), std::end(kLengthExtra), extra);
        Used all;
        for (int s = 0; s < kLiteralCodes + 2; ++s)
        {
            lengths[s] = FixedLength(s);
            all.m_symbol[s] = static_cast<uint16_t>(s);
        }
        all.m_n = kLiteralCodes + 2;
        BuildCode(lengths, all, extra, 257, m_literal);
        std::fill(lengths, lengths + kDistanceCodes, uint8_t(5));
        all.m_n = kDistanceCodes;
        BuildCode(lengths, all, kDistanceExtra, 0, m_distance);
    }
};

} // namespace

void SmallStreamZlibCompress(const char* pData, std::size_t nSize, std::string& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(pData);
    thread_local Work work;
    uint32_t literalCounts[kLiteralCodes] = {};
    uint32_t distanceCounts[kDistanceCodes] = {};
    const std::size_t nTokens = FindMatches(p, nSize, work, literalCounts, distanceCounts);
    const uint32_t* pTokens = work.m_pTokens.get();
    literalCounts[kEndOfBlock] = 1;

    Used literals, distances, lengths;
    Gather(literalCounts, kLiteralCodes, literals);
    Gather(distanceCounts, kDistanceCodes, distances);
    uint8_t literalLengths[kLiteralCodes];
    uint8_t distanceLengths[kDistanceCodes];
    BuildLengths(literalCounts, literals, kMaxBits, literalLengths);
    BuildLengths(distanceCounts, distances, kMaxBits, distanceLengths);
    // What the matches' extra bits take is the same in either code.
    uint64_t nDynamicBits = 0, nFixedBits = 3;
    for (int i = 0; i < literals.m_n; ++i)
    {
        const int s = literals.m_symbol[i];
        const uint32_t nExtra = s > kEndOfBlock ? kLengthExtra[s - 257] : 0;
        nDynamicBits += uint64_t(literalCounts[s]) * (literalLengths[s] + nExtra);
        nFixedBits += uint64_t(literalCounts[s]) * (FixedLength(s) + nExtra);
    }
    for (int i = 0; i < distances.m_n; ++i)
    {
        const int s = distances.m_symbol[i];
        nDynamicBits += uint64_t(distanceCounts[s]) * (distanceLengths[s] + kDistanceExtra[s]);
        nFixedBits += uint64_t(distanceCounts[s]) * (5 + kDistanceExtra[s]);
    }
    const int nLiterals = std::max(257, literals.m_symbol[literals.m_n - 1] + 1);
    const int nDistances = std::max(1, distances.m_symbol[distances.m_n - 1] + 1);
    // Both codes' lengths are sent as one run-length coded sequence.
    uint8_t items[kLiteralCodes + kDistanceCodes][2];
    const int nItems =
        RunLengths(literalLengths, literals, nLiterals, distanceLengths, distances, nDistances, items);
    uint32_t lengthCounts[kLengthCodes] = {};
    for (int k = 0; k < nItems; ++k)
        ++lengthCounts[items[k][0]];
    Gather(lengthCounts, kLengthCodes, lengths);
    uint8_t lengthLengths[kLengthCodes] = {};
    BuildLengths(lengthCounts, lengths, kMaxLengthBits, lengthLengths);
    int nLengthsSent = kLengthCodes;
    while (nLengthsSent > 4 && lengthLengths[kLengthOrder[nLengthsSent - 1]] == 0)
        --nLengthsSent;
    nDynamicBits += 3 + 5 + 5 + 4 + 3 * uint64_t(nLengthsSent);
    for (int i = 0; i < lengths.m_n; ++i)
    {
        const int s = lengths.m_symbol[i];
        nDynamicBits +=
            uint64_t(lengthCounts[s]) * (lengthLengths[s] + RunLengthExtraBits(static_cast<uint8_t>(s)));
    }

    constexpr std::size_t kStoredMax = 65535;
    const std::size_t nStoredBlocks = std::max<std::size_t>(1, (nSize + kStoredMax - 1) / kStoredMax);
    const uint64_t nStoredBits = (uint64_t(nSize) + 5 * nStoredBlocks) * 8;
    const uint64_t nCodedBits = std::min(nDynamicBits, nFixedBits);

    const std::size_t nStart = out.size();
    // Header, body, checksum, and room for the writer's last whole word.
    const std::size_t nBody = static_cast<std::size_t>(std::min(nCodedBits + 7, nStoredBits) / 8);
    out.resize(nStart + 2 + nBody + 4 + 8);
    auto* pOut = reinterpret_cast<unsigned char*>(out.data()) + nStart;
    // Deflate with a window of 32 KiB, the fastest level; the check bits make the header a multiple of 31.
    *pOut++ = 0x78;
    *pOut++ = 0x01;
    if (nStoredBits <= nCodedBits)
    {
        std::size_t nDone = 0;
        do
        {
            const std::size_t nBlock = std::min(kStoredMax, nSize - nDone);
            *pOut++ = nDone + nBlock == nSize ? 1 : 0;
            const uint16_t nLength = static_cast<uint16_t>(nBlock);
            const uint16_t nComplement = static_cast<uint16_t>(~nLength);
            const unsigned char header[4] = {
                static_cast<unsigned char>(nLength), static_cast<unsigned char>(nLength >> 8),
                static_cast<unsigned char>(nComplement), static_cast<unsigned char>(nComplement >> 8)};
            std::memcpy(pOut, header, 4);
            if (nBlock != 0)
                std::memcpy(pOut + 4, p + nDone, nBlock);
            pOut += 4 + nBlock;
            nDone += nBlock;
        } while (nDone < nSize);
    }
    else if (nFixedBits <= nDynamicBits)
    {
        static const FixedCode s_fixed;
        CBitWriter bits(pOut);
        bits.Put(1 | 1 << 1, 3);
        pOut = WriteSymbols(bits, pTokens, nTokens, s_fixed.m_literal, s_fixed.m_distance).Flush();
    }
    else
    {
        uint32_t literalCode[kLiteralCodes];
        uint32_t distanceCode[kDistanceCodes];
        uint32_t lengthCode[kLengthCodes];
        // The writer reads a literal's and a match's entries for every token and keeps one: the unused
        // symbols' entries are read too.
        std::memset(literalCode, 0, sizeof literalCode);
        std::memset(distanceCode, 0, sizeof distanceCode);
        BuildCode(literalLengths, literals, kLengthExtra, 257, literalCode);
        BuildCode(distanceLengths, distances, kDistanceExtra, 0, distanceCode);
        BuildCode(lengthLengths, lengths, nullptr, 0, lengthCode);
        CBitWriter bits(pOut);
        // The block's kind and its alphabets' sizes in one call, the lengths of the code-length code (3 bits
        // each, 57 at most) in another, and the items four to a call (14 bits at most each).
        bits.Put((1 | 2 << 1) | static_cast<uint32_t>(nLiterals - 257) << 3 |
                     static_cast<uint32_t>(nDistances - 1) << 8 |
                     static_cast<uint32_t>(nLengthsSent - 4) << 13,
                 17);
        uint64_t nLengthBits = 0;
        for (int k = 0; k < nLengthsSent; ++k)
            nLengthBits |= uint64_t(lengthLengths[kLengthOrder[k]]) << (3 * k);
        bits.Put(nLengthBits, 3 * static_cast<uint32_t>(nLengthsSent));
        for (int k = 0; k < nItems; k += 4)
        {
            uint64_t nItemBits = 0;
            uint32_t nItemCount = 0;
            for (int j = k; j < std::min(k + 4, nItems); ++j)
            {
                const uint32_t nEntry = lengthCode[items[j][0]];
                nItemBits |= uint64_t((nEntry & 0xFFFF) | uint32_t(items[j][1]) << ((nEntry >> 16) & 0xFF))
                             << nItemCount;
                nItemCount += (nEntry >> 16 & 0xFF) + RunLengthExtraBits(items[j][0]);
            }
            bits.Put(nItemBits, nItemCount);
        }
        pOut = WriteSymbols(bits, pTokens, nTokens, literalCode, distanceCode).Flush();
    }
    // The tokens of a large stream, four bytes an input byte, are not kept for the next.
    constexpr std::size_t kKeptTokens = 64 * 1024;
    if (work.m_nTokens > kKeptTokens)
    {
        work.m_pTokens.reset();
        work.m_nTokens = 0;
    }
    const uint32_t nAdler = libdeflate_adler32(1, p, nSize);
    for (int nShift = 24; nShift >= 0; nShift -= 8)
        *pOut++ = static_cast<unsigned char>(nAdler >> nShift);
    out.resize(static_cast<std::size_t>(pOut - reinterpret_cast<unsigned char*>(out.data())));
}
