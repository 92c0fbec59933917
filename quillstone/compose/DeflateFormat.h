#pragma once

// What the deflate format fixes (RFC 1951): its alphabets, the bases and extra bits of lengths and distances,
// the order code lengths are sent in, and the canonical codes of a set of lengths. Shared by the encoders
// written for small streams.

#include <algorithm>
#include <array>
#include <cstdint>

namespace DeflateFormat
{
inline constexpr int kLiteralCodes = 286;
inline constexpr int kDistanceCodes = 30;
inline constexpr int kLengthCodes = 19;
inline constexpr int kEndOfBlock = 256;
inline constexpr int kMaxBits = 15;

inline constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr uint8_t kLengthOrder[kLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

// A canonical code of nBits bits (at most 16) with its bits reversed: deflate writes codes from the low bit up.
inline uint32_t ReversedCode(uint32_t nCode, uint32_t nBits)
{
    static const std::array<uint8_t, 256> s_reversed = []
    {
        std::array<uint8_t, 256> reversed{};
        for (int n = 0; n < 256; ++n)
            for (int k = 0; k < 8; ++k)
                reversed[static_cast<std::size_t>(n)] |= static_cast<uint8_t>(((n >> k) & 1) << (7 - k));
        return reversed;
    }();
    return (uint32_t(s_reversed[nCode & 0xFF]) << 8 | s_reversed[(nCode >> 8) & 0xFF]) >> (16 - nBits);
}

// The canonical codes of the lengths (at most kMaxBits), bits reversed: deflate writes them from the low bit
// up.
inline void BuildCodes(const uint8_t* pLengths, int nSymbols, uint16_t* pCodes)
{
    // Four tallies in turn: one alone waits on its own last store for every symbol of the same length.
    int tally[4][kMaxBits + 1] = {};
    int s = 0;
    for (; s + 4 <= nSymbols; s += 4)
    {
        ++tally[0][pLengths[s]];
        ++tally[1][pLengths[s + 1]];
        ++tally[2][pLengths[s + 2]];
        ++tally[3][pLengths[s + 3]];
    }
    for (; s < nSymbols; ++s)
        ++tally[0][pLengths[s]];
    int count[kMaxBits + 1] = {};
    for (int nBits = 1; nBits <= kMaxBits; ++nBits)
        count[nBits] = tally[0][nBits] + tally[1][nBits] + tally[2][nBits] + tally[3][nBits];
    int next[kMaxBits + 1] = {};
    int nCode = 0;
    for (int nBits = 1; nBits <= kMaxBits; ++nBits)
    {
        nCode = (nCode + count[nBits - 1]) << 1;
        next[nBits] = nCode;
    }
    for (s = 0; s < nSymbols; ++s)
    {
        const int nBits = pLengths[s];
        if (nBits == 0)
            continue;
        pCodes[s] = static_cast<uint16_t>(
            ReversedCode(static_cast<uint32_t>(next[nBits]++), static_cast<uint32_t>(nBits)));
    }
}

// The run-length coding of code lengths: each item a symbol of 0 to 18 and its extra bits' value, handed to
// fnAdd(symbol, extra).
template <class FnAdd>
void RunLengthCodes(const uint8_t* pLengths, int n, FnAdd&& fnAdd)
{
    for (int i = 0; i < n;)
    {
        const uint8_t nLength = pLengths[i];
        int nRun = 1;
        while (i + nRun < n && pLengths[i + nRun] == nLength)
            ++nRun;
        i += nRun;
        if (nLength == 0)
        {
            for (; nRun >= 11; nRun -= std::min(nRun, 138))
                fnAdd(18, std::min(nRun, 138) - 11);
            if (nRun >= 3)
            {
                fnAdd(17, nRun - 3);
                nRun = 0;
            }
        }
        else
        {
            fnAdd(nLength, 0);
            --nRun;
            for (; nRun >= 3; nRun -= std::min(nRun, 6))
                fnAdd(16, std::min(nRun, 6) - 3);
        }
        for (; nRun > 0; --nRun)
            fnAdd(nLength, 0);
    }
}

// The extra bits after a code-length symbol.
constexpr int RunLengthExtraBits(uint8_t nSymbol)
{
    return nSymbol == 16 ? 2 : nSymbol == 17 ? 3 : nSymbol == 18 ? 7 : 0;
}
} // namespace DeflateFormat
