#include "quillstone/compose/SmallStreamDeflate.h"
#include "quillstone/compose/DeflateFormat.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace
{
using namespace DeflateFormat;

constexpr std::size_t kMinMatch = 4;
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kWindow = 32768;
constexpr int kMinHashBits = 8;
constexpr int kMaxHashBits = 14;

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

uint32_t Load32(const unsigned char* p)
{
    uint32_t n;
    std::memcpy(&n, p, sizeof n);
    return n;
}

uint64_t Load64(const unsigned char* p)
{
    uint64_t n;
    std::memcpy(&n, p, sizeof n);
    return n;
}

// Code lengths of at most nLimit bits for the counts, none for a count of 0; a code of one symbol is given a
// second, so that every code is whole. Lengths by the in-place method of Moffat and Katajainen on the counts
// sorted, then, past the limit, the longest codes evened out as zlib-style encoders do.
void BuildLengths(const uint32_t* pCounts, int nSymbols, int nLimit, uint8_t* pLengths)
{
    std::fill(pLengths, pLengths + nSymbols, uint8_t(0));
    // The symbols used, as count and symbol, in order of both.
    uint64_t used[kLiteralCodes];
    int n = 0;
    for (int s = 0; s < nSymbols; ++s)
    {
        used[n] = uint64_t(pCounts[s]) << 9 | static_cast<uint64_t>(s);
        n += pCounts[s] != 0 ? 1 : 0;
    }
    if (n < 2)
    {
        const int nUsed = n == 1 ? static_cast<int>(used[0] & 511) : 0;
        pLengths[nUsed] = 1;
        pLengths[nUsed == 0 ? 1 : 0] = 1;
        return;
    }
    // Most counts are small: those are put in order by a counting sort, which keeps the symbols' order within
    // a count; the few larger ones, after them, by a general sort.
    constexpr uint32_t kSmall = 63;
    uint16_t next[kSmall + 2] = {};
    for (int i = 0; i < n; ++i)
        ++next[std::min<uint32_t>(static_cast<uint32_t>(used[i] >> 9), kSmall + 1)];
    uint16_t nPosition = 0;
    for (uint32_t c = 1; c <= kSmall + 1; ++c)
    {
        const uint16_t nCount = next[c];
        next[c] = nPosition;
        nPosition = static_cast<uint16_t>(nPosition + nCount);
    }
    uint64_t keys[kLiteralCodes];
    for (int i = 0; i < n; ++i)
        keys[next[std::min<uint32_t>(static_cast<uint32_t>(used[i] >> 9), kSmall + 1)]++] = used[i];
    std::sort(keys + next[kSmall], keys + n);
    uint32_t a[kLiteralCodes];
    for (int i = 0; i < n; ++i)
        a[i] = static_cast<uint32_t>(keys[i] >> 9);
    // Pairing, left to right: a[] holds weights, then parents' indices.
    a[0] += a[1];
    int nRoot = 0, nLeaf = 2;
    for (int nNext = 1; nNext < n - 1; ++nNext)
    {
        if (nLeaf >= n || a[nRoot] < a[nLeaf])
        {
            a[nNext] = a[nRoot];
            a[nRoot++] = static_cast<uint32_t>(nNext);
        }
        else
            a[nNext] = a[nLeaf++];
        if (nLeaf >= n || (nRoot < nNext && a[nRoot] < a[nLeaf]))
        {
            a[nNext] += a[nRoot];
            a[nRoot++] = static_cast<uint32_t>(nNext);
        }
        else
            a[nNext] += a[nLeaf++];
    }
    // Depths of the inner nodes, right to left, then of the leaves.
    a[n - 2] = 0;
    for (int nNext = n - 3; nNext >= 0; --nNext)
        a[nNext] = a[a[nNext]] + 1;
    int nAvailable = 1, nUsed = 0, nDepth = 0;
    nRoot = n - 2;
    int nNext = n - 1;
    while (nAvailable > 0)
    {
        while (nRoot >= 0 && static_cast<int>(a[nRoot]) == nDepth)
        {
            ++nUsed;
            --nRoot;
        }
        while (nAvailable > nUsed)
        {
            a[nNext--] = static_cast<uint32_t>(nDepth);
            --nAvailable;
        }
        nAvailable = 2 * nUsed;
        ++nDepth;
        nUsed = 0;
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

// Bits into whole bytes, from the low bit up; at most 56 bits a call (a match's length and distance with
// their extra bits take 48). Eight bytes are stored at every call (the buffer has room past the end), whole
// ones kept.
class CBitWriter
{
public:
    explicit CBitWriter(unsigned char* pOut) : m_pOut(pOut) {}
    void Put(uint64_t nBits, int nCount)
    {
        m_nAcc |= nBits << m_nUsed;
        m_nUsed += nCount;
        std::memcpy(m_pOut, &m_nAcc, 8);
        m_pOut += m_nUsed >> 3;
        m_nAcc >>= m_nUsed & ~7;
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
    int m_nUsed = 0;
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

// Greedy matching: each position's four bytes hashed into a table of as many entries as the input has bytes,
// rounded up to a power of two (at most 16,384), the one earlier position found there taken when its bytes
// agree. Positions are kept by their low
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
    const auto literal = [&](std::size_t i)
    {
        *pToken++ = p[i];
        ++pLiteralCounts[p[i]];
    };
    if (n < kMinMatch + 1)
    {
        for (std::size_t i = 0; i < n; ++i)
            literal(i);
        return static_cast<std::size_t>(pToken - pTokens);
    }
    const int nBits = std::clamp(static_cast<int>(std::bit_width(n)), kMinHashBits, kMaxHashBits);
    const int nShift = 32 - nBits;
    const std::size_t nTable = std::size_t(1) << nBits;
    if (work.m_nTable < nTable)
    {
        work.m_nTable = std::size_t(1) << kMaxHashBits;
        work.m_pTable = std::make_unique_for_overwrite<uint16_t[]>(work.m_nTable);
    }
    uint16_t* pTable = work.m_pTable.get();
    std::memset(pTable, 0, nTable * sizeof(uint16_t));
    const auto hash = [nShift](uint32_t nBytes) { return (nBytes * 0x9E3779B1u) >> nShift; };
    const std::size_t nLast = n - kMinMatch; // the last position four bytes can be read at
    std::size_t i = 0;
    while (i <= nLast)
    {
        const uint32_t nBytes = Load32(p + i);
        uint16_t& slot = pTable[hash(nBytes)];
        std::size_t nCandidate = (i & ~std::size_t(0xFFFF)) | slot;
        slot = static_cast<uint16_t>(i);
        if (nCandidate >= i)
            nCandidate -= 0x10000; // wraps past i where i is under 64 KiB, and is refused below
        if (i - nCandidate > kWindow || Load32(p + nCandidate) != nBytes)
        {
            literal(i++);
            continue;
        }
        const std::size_t nMax = std::min(kMaxMatch, n - i);
        std::size_t nLength = kMinMatch;
        for (;;)
        {
            if (nLength + 8 <= nMax)
            {
                const uint64_t nDiffer = Load64(p + nCandidate + nLength) ^ Load64(p + i + nLength);
                if (nDiffer == 0)
                {
                    nLength += 8;
                    continue;
                }
                nLength += static_cast<std::size_t>(std::countr_zero(nDiffer)) >> 3;
                break;
            }
            while (nLength < nMax && p[nCandidate + nLength] == p[i + nLength])
                ++nLength;
            break;
        }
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
        const std::size_t nEnd = i + nLength;
        for (std::size_t j = nEnd - 2; j < nEnd && j <= nLast; ++j)
            pTable[hash(Load32(p + j))] = static_cast<uint16_t>(j);
        i = nEnd;
    }
    for (; i < n; ++i)
        literal(i);
    return static_cast<std::size_t>(pToken - pTokens);
}

// The code lengths' run-length items, each a symbol and its extra bits' value.
int RunLengths(const uint8_t* pLengths, int n, uint8_t (*pItems)[2])
{
    int nItems = 0;
    RunLengthCodes(pLengths, n,
                   [&](int nSymbol, int nExtra)
                   {
                       pItems[nItems][0] = static_cast<uint8_t>(nSymbol);
                       pItems[nItems][1] = static_cast<uint8_t>(nExtra);
                       ++nItems;
                   });
    return nItems;
}

void WriteSymbols(CBitWriter& bits, const uint32_t* pTokens, std::size_t nTokens,
                  const uint16_t* pLiteralCodes, const uint8_t* pLiteralLengths,
                  const uint16_t* pDistanceCodes, const uint8_t* pDistanceLengths)
{
    for (const uint32_t nToken : std::span(pTokens, nTokens))
    {
        if (!(nToken & kMatchBit))
        {
            bits.Put(pLiteralCodes[nToken], pLiteralLengths[nToken]);
            continue;
        }
        const uint32_t nLengthCode = (nToken >> 26) & 31;
        const uint32_t nSymbol = 257 + nLengthCode;
        const uint32_t nLengthBits = pLiteralCodes[nSymbol] | ((nToken >> 13) & 31) << pLiteralLengths[nSymbol];
        const int nLengthCount = pLiteralLengths[nSymbol] + kLengthExtra[nLengthCode];
        const uint32_t nDistanceCode = (nToken >> 21) & 31;
        const uint32_t nDistanceBits =
            pDistanceCodes[nDistanceCode] | (nToken & 0x1FFF) << pDistanceLengths[nDistanceCode];
        // Length and distance in one call.
        bits.Put(nLengthBits | uint64_t(nDistanceBits) << nLengthCount,
                 nLengthCount + pDistanceLengths[nDistanceCode] + kDistanceExtra[nDistanceCode]);
    }
    bits.Put(pLiteralCodes[kEndOfBlock], pLiteralLengths[kEndOfBlock]);
}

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
    // What the matches' extra bits take is the same in either code.
    uint64_t nExtraBits = 0;
    for (int nCode = 0; nCode < 29; ++nCode)
        nExtraBits += uint64_t(literalCounts[257 + nCode]) * kLengthExtra[nCode];
    for (int nCode = 0; nCode < kDistanceCodes; ++nCode)
        nExtraBits += uint64_t(distanceCounts[nCode]) * kDistanceExtra[nCode];

    uint8_t literalLengths[kLiteralCodes];
    uint8_t distanceLengths[kDistanceCodes];
    BuildLengths(literalCounts, kLiteralCodes, kMaxBits, literalLengths);
    BuildLengths(distanceCounts, kDistanceCodes, kMaxBits, distanceLengths);
    int nLiterals = kLiteralCodes;
    while (nLiterals > 257 && literalLengths[nLiterals - 1] == 0)
        --nLiterals;
    int nDistances = kDistanceCodes;
    while (nDistances > 1 && distanceLengths[nDistances - 1] == 0)
        --nDistances;
    // Both codes' lengths are sent as one run-length coded sequence.
    uint8_t allLengths[kLiteralCodes + kDistanceCodes];
    std::copy(literalLengths, literalLengths + nLiterals, allLengths);
    std::copy(distanceLengths, distanceLengths + nDistances, allLengths + nLiterals);
    uint8_t items[kLiteralCodes + kDistanceCodes][2];
    const int nItems = RunLengths(allLengths, nLiterals + nDistances, items);
    uint32_t lengthCounts[kLengthCodes] = {};
    for (int k = 0; k < nItems; ++k)
        ++lengthCounts[items[k][0]];
    uint8_t lengthLengths[kLengthCodes];
    BuildLengths(lengthCounts, kLengthCodes, kMaxLengthBits, lengthLengths);
    int nLengthsSent = kLengthCodes;
    while (nLengthsSent > 4 && lengthLengths[kLengthOrder[nLengthsSent - 1]] == 0)
        --nLengthsSent;

    uint64_t nDynamicBits = 3 + 5 + 5 + 4 + 3 * uint64_t(nLengthsSent) + nExtraBits;
    for (int k = 0; k < nItems; ++k)
        nDynamicBits += lengthLengths[items[k][0]] + RunLengthExtraBits(items[k][0]);
    uint64_t nFixedBits = 3 + nExtraBits;
    for (int s = 0; s < kLiteralCodes; ++s)
    {
        nDynamicBits += uint64_t(literalCounts[s]) * literalLengths[s];
        nFixedBits += uint64_t(literalCounts[s]) * (s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
    }
    for (int s = 0; s < kDistanceCodes; ++s)
    {
        nDynamicBits += uint64_t(distanceCounts[s]) * distanceLengths[s];
        nFixedBits += uint64_t(distanceCounts[s]) * 5;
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
        uint8_t fixedLiteralLengths[288];
        std::fill(fixedLiteralLengths, fixedLiteralLengths + 144, uint8_t(8));
        std::fill(fixedLiteralLengths + 144, fixedLiteralLengths + 256, uint8_t(9));
        std::fill(fixedLiteralLengths + 256, fixedLiteralLengths + 280, uint8_t(7));
        std::fill(fixedLiteralLengths + 280, fixedLiteralLengths + 288, uint8_t(8));
        const uint8_t fixedDistanceLengths[kDistanceCodes] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                                              5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
        uint16_t literalCodes[288];
        uint16_t distanceCodes[kDistanceCodes];
        BuildCodes(fixedLiteralLengths, 288, literalCodes);
        BuildCodes(fixedDistanceLengths, kDistanceCodes, distanceCodes);
        CBitWriter bits(pOut);
        bits.Put(1 | 1 << 1, 3);
        WriteSymbols(bits, pTokens, nTokens, literalCodes, fixedLiteralLengths, distanceCodes,
                     fixedDistanceLengths);
        pOut = bits.Flush();
    }
    else
    {
        uint16_t literalCodes[kLiteralCodes];
        uint16_t distanceCodes[kDistanceCodes];
        uint16_t lengthCodes[kLengthCodes];
        BuildCodes(literalLengths, kLiteralCodes, literalCodes);
        BuildCodes(distanceLengths, kDistanceCodes, distanceCodes);
        BuildCodes(lengthLengths, kLengthCodes, lengthCodes);
        CBitWriter bits(pOut);
        bits.Put(1 | 2 << 1, 3);
        bits.Put(static_cast<uint32_t>(nLiterals - 257), 5);
        bits.Put(static_cast<uint32_t>(nDistances - 1), 5);
        bits.Put(static_cast<uint32_t>(nLengthsSent - 4), 4);
        for (int k = 0; k < nLengthsSent; ++k)
            bits.Put(lengthLengths[kLengthOrder[k]], 3);
        for (int k = 0; k < nItems; ++k)
            bits.Put(lengthCodes[items[k][0]] | uint32_t(items[k][1]) << lengthLengths[items[k][0]],
                     lengthLengths[items[k][0]] + RunLengthExtraBits(items[k][0]));
        WriteSymbols(bits, pTokens, nTokens, literalCodes, literalLengths, distanceCodes, distanceLengths);
        pOut = bits.Flush();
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
