/*
 * Packs a small buffer into a zlib stream of one final deflate block. FindMatches turns the input
 * into literals and matches; ZlibCompress counts their symbols, has BuildLengths make code lengths
 * for them, and prices the block as stored, with fixed codes and with dynamic codes. The cheapest
 * form goes out through BitWriter, followed by the Adler-32 of the input. The output is sized from
 * those prices and BitWriter checks no bounds, so pricing and writing must change together. The
 * work vectors are thread_local: they keep their memory between calls and are not shared between
 * threads.
 */
#include "corvane/shell/SmallDeflate.h"
#include "quillstone/compose/DeflateFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace SmallDeflate
{
namespace
{
using namespace DeflateFormat;

// Matching as zlib's default level does it: chains followed up to 128 candidates (a quarter once a match of
// 8 is in hand), a match of 128 taken at once, the next position tried only after matches under 16, and a
// match of 3 as far as 4,096 bytes back left as literals.
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kMaxChain = 128;
constexpr int kGoodLength = 8;
constexpr int kNiceLength = 128;
constexpr int kLazyLimit = 16;
constexpr int kTooFar = 4096;
// Marks an empty hash slot and the end of a chain, so it must never be a real position.
constexpr uint16_t kNone = 0xFFFF;
static_assert(kMaxInput < kNone, "positions are 16-bit");

// A match has at least 3 bytes, which leaves length 0 free to mean a literal. Distances stay below
// kMaxInput and fit 16 bits.
struct Token
{
    uint16_t nLength; // 0 for a literal
    uint16_t nValue;  // the literal byte or the distance
};

// The index of a match length of 3 to 258 in the length tables; the symbol is 257 more. Length 12
// gives index 8, whose base is 11, so symbol 265 is sent with an extra value of 1.
int LengthCode(int nLength)
{
    static const std::array<uint8_t, kMaxMatch + 1> s_codes = []
    {
        std::array<uint8_t, kMaxMatch + 1> codes{};
        for (int nCode = 0; nCode < 29; ++nCode)
        {
            // A code covers the lengths up to the next code's base; the last has no next one and
            // ends at kMaxMatch.
            const int nEnd = nCode + 1 < 29 ? kLengthBase[nCode + 1] : kMaxMatch + 1;
            for (int n = kLengthBase[nCode]; n < nEnd && n <= kMaxMatch; ++n)
                codes[static_cast<size_t>(n)] = static_cast<uint8_t>(nCode);
        }
        // 258 has a code of its own, not 284 with all extra bits set.
        codes[kMaxMatch] = 28;
        return codes;
    }();
    return s_codes[static_cast<size_t>(nLength)];
}

// The index of a distance in the distance tables. For distance 300, d is 299 and 299 >> 7 is 2, so
// entry 258 is read: code 16 with base 257, leaving 43 for the extra bits.
int DistanceCode(int nDistance)
{
    // Distances up to 256 directly, longer ones by their 128s (codes past 16 cover whole 128s).
    static const std::array<uint8_t, 512> s_codes = []
    {
        std::array<uint8_t, 512> codes{};
        const auto slow = [](int d)
        {
            // The first base above d, less one, is the last base not above it: 6 lies between
            // bases 5 and 7 and gets the code of 5.
            return static_cast<uint8_t>(
                std::upper_bound(std::begin(kDistanceBase), std::end(kDistanceBase), d) -
                std::begin(kDistanceBase) - 1);
        };
        for (int d = 1; d <= 256; ++d)
            codes[static_cast<size_t>(d - 1)] = slow(d);
        // Starts at 2 because a d of 256 or more gives at least 2 after the shift; entries 256 and
        // 257 are never read.
        for (int k = 2; k < 256; ++k)
            codes[static_cast<size_t>(256 + k)] = slow(k * 128 + 1);
        return codes;
    }();
    const int d = nDistance - 1;
    return s_codes[static_cast<size_t>(d < 256 ? d : 256 + (d >> 7))];
}

// Code lengths of at most nLimit bits for the frequencies, none for a frequency of 0; at least two symbols
// have one. A Huffman code, its frequencies flattened until it fits the limit.
void BuildLengths(const uint32_t* pFrequencies, int nSymbols, int nLimit, uint8_t* pLengths)
{
    constexpr int kMaxSymbols = kLiteralCodes;
    uint32_t frequencies[kMaxSymbols];
    std::copy(pFrequencies, pFrequencies + nSymbols, frequencies);
    // Leaves sorted by frequency, then symbol: both packed in one key.
    uint64_t leaves[kMaxSymbols];
    // Nodes 0 to n - 1 are the leaves in sorted order, n to 2n - 2 the joined ones, the last being
    // the root.
    uint32_t weight[2 * kMaxSymbols];
    int16_t parent[2 * kMaxSymbols];
    uint8_t depth[2 * kMaxSymbols];
    for (;;)
    {
        int n = 0;
        for (int s = 0; s < nSymbols; ++s)
        {
            // With the symbol in the low bits, equal frequencies sort by symbol, so the same input
            // gives the same lengths on every run.
            if (frequencies[s] != 0)
                leaves[n++] = uint64_t(frequencies[s]) << 16 | static_cast<uint64_t>(s);
        }
        std::sort(leaves, leaves + n);
        for (int i = 0; i < n; ++i)
            weight[i] = static_cast<uint32_t>(leaves[i] >> 16);
        // Leaves in order and the joined nodes, made in order of weight, as two queues.
        int nLeaf = 0, nJoined = n;
        for (int nNext = n; nNext < 2 * n - 1; ++nNext)
        {
            const auto take = [&]
            {
                // The test of nJoined against nNext keeps the weight of a node not made yet from
                // being read. On equal weights the leaf goes first, which keeps the tree shallow.
                if (nLeaf < n && (nJoined >= nNext || weight[nLeaf] <= weight[nJoined]))
                    return nLeaf++;
                return nJoined++;
            };
            const int a = take();
            const int b = take();
            weight[nNext] = weight[a] + weight[b];
            parent[a] = static_cast<int16_t>(nNext);
            parent[b] = static_cast<int16_t>(nNext);
        }
        // The root. With fewer than two used symbols there would be no join: a lone leaf would get
        // length 0 and no leaf at all a negative index, hence AtLeastTwo before each call.
        depth[2 * n - 2] = 0;
        int nDeepest = 0;
        // A parent has a higher number than its children, so going down finds each parent's depth
        // already set.
        for (int k = 2 * n - 3; k >= 0; --k)
        {
            depth[k] = static_cast<uint8_t>(depth[parent[k]] + 1);
            if (k < n)
                nDeepest = std::max<int>(nDeepest, depth[k]);
        }
        if (nDeepest <= nLimit)
        {
            std::fill(pLengths, pLengths + nSymbols, uint8_t(0));
            for (int i = 0; i < n; ++i)
                pLengths[leaves[i] & 0xFFFF] = depth[i];
            return;
        }
        for (int s = 0; s < nSymbols; ++s)
        {
            // Halving narrows the gaps between frequencies, and the low bit keeps a used symbol
            // from dropping to 0 and losing its code: 100 becomes 51, 3 becomes 1, 1 stays 1. In
            // the end all are 1 and the tree is balanced, well within the limits used here, so the
            // loop ends.
            if (frequencies[s] != 0)
                frequencies[s] = (frequencies[s] >> 1) | 1;
        }
    }
}

// The code lengths' run-length items, each a symbol and its extra bits' value.
void RunLengths(const uint8_t* pLengths, int n, std::vector<std::pair<uint8_t, uint8_t>>& items)
{
    RunLengthCodes(pLengths, n,
                   [&](int nSymbol, int nExtra)
                   { items.emplace_back(static_cast<uint8_t>(nSymbol), static_cast<uint8_t>(nExtra)); });
}

// Gives a code of fewer than two used symbols a second one, so that it is a whole Huffman code.
void AtLeastTwo(uint32_t* pFrequencies, int nSymbols)
{
    int nUsed = 0, nLast = -1;
    for (int s = 0; s < nSymbols; ++s)
    {
        if (pFrequencies[s] != 0)
        {
            ++nUsed;
            nLast = s;
        }
    }
    // Input without matches uses no distance at all: symbols 0 and 1 then get one bit each. Input
    // that is empty uses only the end-of-block symbol, and literal 0 joins it.
    if (nUsed == 0)
        pFrequencies[0] = pFrequencies[1] = 1;
    else if (nUsed == 1)
        pFrequencies[nLast == 0 ? 1 : 0] = 1;
}

// Packs values from the lowest bit up, as deflate orders its bits. Between calls fewer than 32
// bits wait in m_nBuffer. The caller makes room for the output beforehand.
class BitWriter
{
public:
    explicit BitWriter(unsigned char* pOut) : m_pOut(pOut) {}
    void Put(uint32_t nBits, int nCount)
    {
        // At most 31 bits are waiting, so up to 32 more fit the 64-bit buffer. nBits must have
        // nothing set above its nCount bits, or it would spoil the value put next.
        m_nBuffer |= uint64_t(nBits) << m_nCount;
        m_nCount += nCount;
        if (m_nCount >= 32)
        {
            // Written byte by byte, lowest first, so the result does not depend on the machine's
            // byte order.
            for (int i = 0; i < 4; ++i)
                m_pOut[i] = static_cast<unsigned char>(m_nBuffer >> (8 * i));
            m_pOut += 4;
            m_nBuffer >>= 32;
            m_nCount -= 32;
        }
    }
    // Writes what is left, the last byte filled up with zero bits.
    void Align()
    {
        for (; m_nCount > 0; m_nCount -= 8)
        {
            *m_pOut++ = static_cast<unsigned char>(m_nBuffer);
            m_nBuffer >>= 8;
        }
        // The loop can leave the count below zero: 3 waiting bits end at -5.
        m_nBuffer = 0;
        m_nCount = 0;
    }
    // The end of the stream only after Align; before it, waiting bits are not yet written.
    unsigned char* End() const { return m_pOut; }

private:
    unsigned char* m_pOut;
    uint64_t m_nBuffer = 0;
    int m_nCount = 0;
};

// The checksum that closes a zlib stream. Empty input gives 1; "abc" gives a = 295 and b = 589, so
// 0x024D0127.
uint32_t Adler32(const unsigned char* p, size_t n)
{
    uint32_t a = 1, b = 0;
    while (n > 0)
    {
        // 5552 is the most bytes that can be added before b could overflow 32 bits, so the costly
        // remainders are taken once per chunk.
        const size_t nChunk = std::min<size_t>(n, 5552);
        for (size_t i = 0; i < nChunk; ++i)
        {
            a += p[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        p += nChunk;
        n -= nChunk;
    }
    return (b << 16) | a;
}

// The input as literals and matches.
void FindMatches(const unsigned char* p, int n, std::vector<Token>& tokens)
{
    thread_local std::vector<uint16_t> t_head, t_previous;
    // The table grows with the input, since it is cleared for each call: 300 bytes give 9 bits or
    // 512 slots, 16,384 bytes stop at 13 bits or 8,192 slots.
    const int nHashBits = std::clamp(static_cast<int>(std::bit_width(static_cast<unsigned>(n))), 8, 13);
    t_head.assign(size_t(1) << nHashBits, kNone);
    // Not cleared: an entry is written when its position is inserted, before any chain can lead to
    // it.
    t_previous.resize(static_cast<size_t>(n));
    uint16_t* const pHead = t_head.data();
    uint16_t* const pPrevious = t_previous.data();
    // Puts a position at the head of its hash chain and returns the head before it, the nearest
    // earlier candidate. It reads three bytes, so nPos + 3 must not exceed n. Each position goes
    // in once; a second time would link it to itself.
    const auto insert = [&](int nPos)
    {
        const uint32_t nKey = uint32_t(p[nPos]) << 16 | uint32_t(p[nPos + 1]) << 8 | p[nPos + 2];
        // Different byte triples can share a slot. That costs time but no correctness, as longest
        // compares the bytes themselves.
        const uint32_t nHash = (nKey * 2654435761u) >> (32 - nHashBits);
        const uint16_t nOld = pHead[nHash];
        pPrevious[nPos] = nOld;
        pHead[nHash] = static_cast<uint16_t>(nPos);
        return nOld;
    };
    // Walks the chain from nCandidate, nearest first, for a match longer than nBest. When none is
    // found it returns nBest and leaves nDistance as it was.
    const auto longest = [&](int nPos, uint16_t nCandidate, int nBest, int& nDistance)
    {
        const int nMax = std::min(kMaxMatch, n - nPos);
        // Capped at what is left of the input, so a match reaching the end stops the search as
        // well.
        const int nNice = std::min(kNiceLength, nMax);
        int nChain = nBest >= kGoodLength ? kMaxChain / 4 : kMaxChain;
        const unsigned char* const pHere = p + nPos;
        for (; nCandidate != kNone && nChain-- > 0; nCandidate = pPrevious[nCandidate])
        {
            const unsigned char* const pThere = p + nCandidate;
            // A longer match must also agree at the byte just past the best length, so one
            // comparison rejects most losers. Testing nBest against nMax first keeps the read
            // inside the input.
            if (nBest < nMax && pThere[nBest] != pHere[nBest])
                continue;
            int nLength = 0;
            // Eight bytes at a time, the first that differs found from the lowest differing bit.
            while (nLength + 8 <= nMax)
            {
                uint64_t nThere, nHere;
                std::memcpy(&nThere, pThere + nLength, 8);
                std::memcpy(&nHere, pHere + nLength, 8);
                if (nThere != nHere)
                {
                    if constexpr (std::endian::native == std::endian::little)
                        nLength += std::countr_zero(nThere ^ nHere) / 8;
                    else
                        nLength += std::countl_zero(nThere ^ nHere) / 8;
                    goto compared;
                }
                nLength += 8;
            }
            while (nLength < nMax && pThere[nLength] == pHere[nLength])
                ++nLength;
        compared:
            if (nLength > nBest)
            {
                nBest = nLength;
                nDistance = nPos - nCandidate;
                // Strictly longer only: of equal matches the nearest one stays, with its shorter
                // distance.
                if (nLength >= nNice)
                    break;
            }
        }
        return nBest;
    };

    // A length of kMinMatch - 1 stands for no match throughout the loop.
    int nPrevLength = kMinMatch - 1, nPrevDistance = 0;
    bool bLiteralWaiting = false;
    // Each match waits one position in case the next one is longer. In "abcXbcdeYabcde" the second
    // "abc" matches 3 bytes, but "bcde" one further matches 4: "a" goes out as a literal, then
    // length 4 at distance 6. The loop runs on to nPos == n so that the last waiting literal goes
    // out too.
    for (int nPos = 0;;)
    {
        int nLength = kMinMatch - 1, nDistance = 0;
        if (nPos + kMinMatch <= n)
        {
            const uint16_t nChain = insert(nPos);
            if (nChain != kNone && nPrevLength < kLazyLimit)
            {
                nLength = longest(nPos, nChain, nPrevLength, nDistance);
                if (nLength == kMinMatch && nDistance > kTooFar)
                    nLength = kMinMatch - 1;
                // longest hands back the earlier length when it finds nothing better, and
                // nDistance is then not a match's; this turns that into no match.
                if (nLength <= nPrevLength)
                    nLength = kMinMatch - 1;
            }
        }
        if (nPrevLength >= kMinMatch && nLength <= nPrevLength)
        {
            // The match found one position back is as long or longer: it is taken.
            tokens.push_back({static_cast<uint16_t>(nPrevLength), static_cast<uint16_t>(nPrevDistance)});
            // The match began at nPos - 1, not at nPos.
            const int nEnd = nPos - 1 + nPrevLength;
            // Positions inside the match enter the chains too, so that later matches can start
            // there. The first two are left out because they were inserted on the way here.
            for (int k = nPos + 1; k < nEnd && k + kMinMatch <= n; ++k)
                insert(k);
            nPos = nEnd;
            bLiteralWaiting = false;
            nPrevLength = kMinMatch - 1;
            if (nPos >= n)
                break;
            continue;
        }
        // The position before starts no match worth taking, or the one here is longer, so its byte
        // goes out alone.
        if (bLiteralWaiting)
            tokens.push_back({0, p[nPos - 1]});
        if (nPos >= n)
            break;
        bLiteralWaiting = true;
        nPrevLength = nLength;
        nPrevDistance = nDistance;
        ++nPos;
    }
}
} // namespace

bool ZlibCompress(const char* pData, std::size_t nSize, QByteArray& out)
{
    // Tested before out is touched, so a refused input leaves it as it was.
    if (nSize > kMaxInput)
        return false;
    const unsigned char* const p = reinterpret_cast<const unsigned char*>(pData);
    const int n = static_cast<int>(nSize);
    thread_local std::vector<Token> t_tokens;
    std::vector<Token>& tokens = t_tokens;
    tokens.clear();
    FindMatches(p, n, tokens);

    uint32_t literalFrequencies[kLiteralCodes] = {};
    uint32_t distanceFrequencies[kDistanceCodes] = {};
    for (const Token& token : tokens)
    {
        if (token.nLength == 0)
            ++literalFrequencies[token.nValue];
        else
        {
            ++literalFrequencies[257 + LengthCode(token.nLength)];
            ++distanceFrequencies[DistanceCode(token.nValue)];
        }
    }
    // Sent once per block, even for empty input; no token has this symbol.
    literalFrequencies[kEndOfBlock] = 1;

    // What the data costs in bits under given code lengths, extra bits included.
    const auto dataBits = [&](const uint8_t* pLiteralLengths, const uint8_t* pDistanceLengths)
    {
        uint64_t nBits = 0;
        for (int s = 0; s < kLiteralCodes; ++s)
            nBits += uint64_t(literalFrequencies[s]) *
                     (pLiteralLengths[s] + (s > 256 ? kLengthExtra[s - 257] : 0));
        for (int s = 0; s < kDistanceCodes; ++s)
            nBits += uint64_t(distanceFrequencies[s]) * (pDistanceLengths[s] + kDistanceExtra[s]);
        return nBits;
    };

    // The fixed codes.
    static const auto s_fixed = []
    {
        struct Fixed
        {
            uint8_t literalLengths[288];
            uint8_t distanceLengths[kDistanceCodes];
            uint16_t literalCodes[288];
            uint16_t distanceCodes[kDistanceCodes];
        } fixed{};
        // All 288 lengths are needed although the last two symbols never occur: codes follow from
        // the counts of each length, and without those two the 9-bit codes would shift.
        for (int s = 0; s < 288; ++s)
            fixed.literalLengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        std::fill(std::begin(fixed.distanceLengths), std::end(fixed.distanceLengths), uint8_t(5));
        BuildCodes(fixed.literalLengths, 288, fixed.literalCodes);
        BuildCodes(fixed.distanceLengths, kDistanceCodes, fixed.distanceCodes);
        return fixed;
    }();

    // The dynamic codes, with their description run-length coded.
    uint32_t literalCounted[kLiteralCodes], distanceCounted[kDistanceCodes];
    // Copies, because AtLeastTwo adds symbols that are never sent; dataBits must go on pricing the
    // true counts.
    std::copy(std::begin(literalFrequencies), std::end(literalFrequencies), literalCounted);
    std::copy(std::begin(distanceFrequencies), std::end(distanceFrequencies), distanceCounted);
    AtLeastTwo(literalCounted, kLiteralCodes);
    AtLeastTwo(distanceCounted, kDistanceCodes);
    uint8_t literalLengths[kLiteralCodes], distanceLengths[kDistanceCodes];
    BuildLengths(literalCounted, kLiteralCodes, 15, literalLengths);
    BuildLengths(distanceCounted, kDistanceCodes, 15, distanceLengths);
    int nLiterals = kLiteralCodes;
    // Trailing symbols without a code are not described. The header field holds the count less
    // 257, so it cannot go lower.
    while (nLiterals > 257 && literalLengths[nLiterals - 1] == 0)
        --nLiterals;
    int nDistances = kDistanceCodes;
    while (nDistances > 1 && distanceLengths[nDistances - 1] == 0)
        --nDistances;
    thread_local std::vector<std::pair<uint8_t, uint8_t>> t_items;
    std::vector<std::pair<uint8_t, uint8_t>>& items = t_items;
    items.clear();
    RunLengths(literalLengths, nLiterals, items);
    RunLengths(distanceLengths, nDistances, items);
    uint32_t lengthFrequencies[kLengthCodes] = {};
    for (const auto& item : items)
        ++lengthFrequencies[item.first];
    AtLeastTwo(lengthFrequencies, kLengthCodes);
    uint8_t lengthLengths[kLengthCodes];
    // Limited to 7 because each of these lengths is sent in 3 bits.
    BuildLengths(lengthFrequencies, kLengthCodes, 7, lengthLengths);
    int nLengthsSent = kLengthCodes;
    // Trimmed in kLengthOrder, the order of sending, not by symbol; the 4-bit field holds the
    // count less 4.
    while (nLengthsSent > 4 && lengthLengths[kLengthOrder[nLengthsSent - 1]] == 0)
        --nLengthsSent;
    // The block's 3 header bits, the three counts, then 3 bits for each length sent. The
    // run-length items are added below.
    uint64_t nDynamicBits =
        3 + 5 + 5 + 4 + 3 * uint64_t(nLengthsSent) + dataBits(literalLengths, distanceLengths);
    for (const auto& item : items)
        nDynamicBits += lengthLengths[item.first] + RunLengthExtraBits(item.first);
    const uint64_t nFixedBits = 3 + dataBits(s_fixed.literalLengths, s_fixed.distanceLengths);
    // The 3 header bits filled up to a byte, then the 16-bit size and its complement, then the
    // bytes.
    const uint64_t nStoredBits = 8 + 32 + 8 * uint64_t(n);

    const qsizetype nStart = out.size();
    // Room for the cheapest form: 2 header bytes, the block with slack for its partial last byte,
    // and 4 checksum bytes. For "a" the fixed price is 3 + 8 + 7 = 18 bits, which gives 2 + 2 + 2
    // + 4 = 10; the stream takes 9 and the last resize cuts the rest.
    out.resize(nStart + 2 +
               static_cast<qsizetype>(std::min(nStoredBits, std::min(nFixedBits, nDynamicBits)) / 8) + 2 + 4);
    // Taken after the resize, which may move the buffer.
    unsigned char* const pOut = reinterpret_cast<unsigned char*>(out.data()) + nStart;
    // The header: deflate with a 32 KiB window at the default level (the check bits make it a multiple of
    // 31).
    pOut[0] = 0x78;
    pOut[1] = 0x9C;
    BitWriter bits(pOut + 2);
    // On a tie stored wins, and below fixed wins over dynamic: the simpler form at the same size.
    if (nStoredBits <= std::min(nFixedBits, nDynamicBits))
    {
        // The final-block flag is the lowest bit and the block type the two above it: 0 stored
        // here, 1 fixed and 2 dynamic below.
        bits.Put(1, 3);
        bits.Align();
        bits.Put(static_cast<uint32_t>(n), 16);
        bits.Put(static_cast<uint32_t>(~n & 0xFFFF), 16);
        for (int i = 0; i < n; ++i)
            bits.Put(p[i], 8);
        bits.Align();
    }
    else
    {
        const bool bFixed = nFixedBits <= nDynamicBits;
        uint16_t literalCodes[288], distanceCodes[kDistanceCodes];
        const uint8_t* pLiteralLengths = s_fixed.literalLengths;
        const uint8_t* pDistanceLengths = s_fixed.distanceLengths;
        const uint16_t* pLiteralCodes = s_fixed.literalCodes;
        const uint16_t* pDistanceCodes = s_fixed.distanceCodes;
        if (bFixed)
            bits.Put(1 | (1 << 1), 3);
        else
        {
            bits.Put(1 | (2 << 1), 3);
            BuildCodes(literalLengths, kLiteralCodes, literalCodes);
            BuildCodes(distanceLengths, kDistanceCodes, distanceCodes);
            pLiteralLengths = literalLengths;
            pDistanceLengths = distanceLengths;
            pLiteralCodes = literalCodes;
            pDistanceCodes = distanceCodes;
            uint16_t lengthCodes[kLengthCodes];
            BuildCodes(lengthLengths, kLengthCodes, lengthCodes);
            bits.Put(static_cast<uint32_t>(nLiterals - 257), 5);
            bits.Put(static_cast<uint32_t>(nDistances - 1), 5);
            bits.Put(static_cast<uint32_t>(nLengthsSent - 4), 4);
            for (int i = 0; i < nLengthsSent; ++i)
                bits.Put(lengthLengths[kLengthOrder[i]], 3);
            for (const auto& item : items)
            {
                bits.Put(lengthCodes[item.first], lengthLengths[item.first]);
                // Most symbols have no extra bits; Put with a count of 0 then adds nothing.
                bits.Put(item.second, RunLengthExtraBits(item.first));
            }
        }
        // Each match is sent as length code, length extra, distance code, distance extra, the
        // order in which a decoder reads them.
        for (const Token& token : tokens)
        {
            if (token.nLength == 0)
            {
                bits.Put(pLiteralCodes[token.nValue], pLiteralLengths[token.nValue]);
                continue;
            }
            const int nLengthCode = LengthCode(token.nLength);
            bits.Put(pLiteralCodes[257 + nLengthCode], pLiteralLengths[257 + nLengthCode]);
            bits.Put(static_cast<uint32_t>(token.nLength - kLengthBase[nLengthCode]),
                     kLengthExtra[nLengthCode]);
            const int nDistanceCode = DistanceCode(token.nValue);
            bits.Put(pDistanceCodes[nDistanceCode], pDistanceLengths[nDistanceCode]);
            bits.Put(static_cast<uint32_t>(token.nValue - kDistanceBase[nDistanceCode]),
                     kDistanceExtra[nDistanceCode]);
        }
        bits.Put(pLiteralCodes[kEndOfBlock], pLiteralLengths[kEndOfBlock]);
        bits.Align();
    }
    unsigned char* pEnd = bits.End();
    const uint32_t nAdler = Adler32(p, nSize);
    // Highest byte first, unlike the block before it.
    for (int i = 3; i >= 0; --i)
        *pEnd++ = static_cast<unsigned char>(nAdler >> (8 * i));
    out.resize(static_cast<qsizetype>(pEnd - reinterpret_cast<unsigned char*>(out.data())));
    return true;
}
} // namespace SmallDeflate
