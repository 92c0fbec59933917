#pragma once

#include "quillstone/compose/PdfGreyFromBytes.h"

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#define QV_CONTENT_SCAN_X86 1
#endif

// Sixty-four bytes of a content stream, a bit a byte: which of them are of each kind. The scan over plain
// statements reads these alone; each build for a kind of processor fills them alike.
struct CContentBlockMasks
{
    std::uint64_t m_white = 0;   // space, line feed, carriage return (tabs and the rarer ones are left out)
    std::uint64_t m_numeric = 0; // digits, points and signs
    std::uint64_t m_point = 0;
    std::uint64_t m_sign = 0;
    std::uint64_t m_lt = 0;
    std::uint64_t m_gt = 0;
    std::uint64_t m_slash = 0;
    std::uint64_t m_letter = 0; // letters and stars, of which operators are made
    std::uint64_t m_hex = 0;
    // Among the letters, those that begin a colour or state operator or true, false or null; a build may set
    // more (the scan looks each up again), never fewer.
    std::uint64_t m_colourFirst = 0;
};

namespace ContentBlockClassify
{
// The first letters of the colour and state operators (q Q g G k K rg RG cs CS sc SC scn SCN BI ID) and of
// true, false and null.
constexpr char kColourFirst[] = "qQgGkKrRcCsSBItfn";

constexpr bool IsColourFirst(unsigned char c)
{
    for (const char* p = kColourFirst; *p; ++p)
    {
        if (static_cast<unsigned char>(*p) == c)
            return true;
    }
    return false;
}

// Two sixteen-entry tables, by a byte's low and high four bits, whose entries share a bit only for the
// colour-first letters: a bit for each high half 4 to 7 (every letter lies there), set in the low half's
// entry for the letters of that row.
struct CNibbleTables
{
    // Four times over, one for each 128-bit lane a shuffle looks up in.
    alignas(64) unsigned char m_low[64] = {};
    alignas(64) unsigned char m_high[64] = {};
    constexpr CNibbleTables()
    {
        for (int c = 0x40; c < 0x80; ++c)
        {
            if (!IsColourFirst(static_cast<unsigned char>(c)))
                continue;
            const unsigned char bit = static_cast<unsigned char>(1u << ((c >> 4) - 4));
            for (int nLane = 0; nLane < 64; nLane += 16)
                m_low[nLane + (c & 15)] |= bit;
        }
        for (int h = 4; h < 8; ++h)
        {
            for (int nLane = 0; nLane < 64; nLane += 16)
                m_high[nLane + h] = static_cast<unsigned char>(1u << (h - 4));
        }
    }
};
inline constexpr CNibbleTables kNibbles;

// Byte by byte, for any processor.
inline void ClassifyPlain(const char* pBlock, CContentBlockMasks& masks)
{
    masks = CContentBlockMasks();
    for (int i = 0; i < 64; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(pBlock[i]);
        const std::uint64_t bit = std::uint64_t(1) << i;
        const bool bDigit = c >= '0' && c <= '9';
        const unsigned char lower = c | 0x20;
        const bool bLetter = (lower >= 'a' && lower <= 'z') || c == '*';
        masks.m_white |= c == ' ' || c == '\n' || c == '\r' ? bit : 0;
        masks.m_numeric |= bDigit || c == '.' || c == '+' || c == '-' ? bit : 0;
        masks.m_point |= c == '.' ? bit : 0;
        masks.m_sign |= c == '+' || c == '-' ? bit : 0;
        masks.m_lt |= c == '<' ? bit : 0;
        masks.m_gt |= c == '>' ? bit : 0;
        masks.m_slash |= c == '/' ? bit : 0;
        masks.m_letter |= bLetter ? bit : 0;
        masks.m_hex |= bDigit || (lower >= 'a' && lower <= 'f') ? bit : 0;
        masks.m_colourFirst |= IsColourFirst(c) ? bit : 0;
    }
}

#if defined(QV_CONTENT_SCAN_X86)
// Sixteen bytes at a time: nine compares' movemasks for each sixteen. SSE2 has no byte shuffle to look the
// colour-first letters up by, so they are left to the scan's own look-up (every letter is marked).
inline void ClassifySse2(const char* pBlock, CContentBlockMasks& masks)
{
    masks = CContentBlockMasks();
#pragma GCC unroll 4
    for (int nPart = 0; nPart < 4; ++nPart)
    {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBlock + 16 * nPart));
        auto is = [&c](char x) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(x)); };
        // From lo to lo + n, unsigned.
        auto within = [](__m128i v, char lo, char n)
        {
            const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(lo));
            return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(n)), offset);
        };
        const __m128i white = _mm_or_si128(is(' '), _mm_or_si128(is('\n'), is('\r')));
        const __m128i digit = within(c, '0', 9);
        const __m128i point = is('.');
        const __m128i sign = _mm_or_si128(is('-'), is('+'));
        const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
        const __m128i letter = _mm_or_si128(within(lower, 'a', 25), is('*'));
        const __m128i hex = _mm_or_si128(digit, within(lower, 'a', 5));
        const int nShift = 16 * nPart;
        auto bits = [nShift](__m128i v)
        { return std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(v))) << nShift; };
        masks.m_white |= bits(white);
        masks.m_numeric |= bits(_mm_or_si128(digit, _mm_or_si128(point, sign)));
        masks.m_point |= bits(point);
        masks.m_sign |= bits(sign);
        masks.m_lt |= bits(is('<'));
        masks.m_gt |= bits(is('>'));
        masks.m_slash |= bits(is('/'));
        masks.m_letter |= bits(letter);
        masks.m_hex |= bits(hex);
    }
    masks.m_colourFirst = masks.m_letter;
}

// The bytes the AVX2 build compares with, each thirty-two times over: read from memory at each use, as
// instructions' operands, instead of being made anew in registers the compares need (the table is not
// const, so that the compiler reads it rather than building its values).
struct CAvx2Constants
{
    struct alignas(32) CRow
    {
        unsigned char m_bytes[32];
    };
    CRow m_space, m_lf, m_cr, m_point, m_minus, m_plus, m_lt, m_gt, m_slash, m_star;
    CRow m_zero0, m_nine, m_case, m_a, m_z25, m_f5, m_nibble;
    static constexpr CRow Row(unsigned char c)
    {
        CRow row = {};
        for (unsigned char& b : row.m_bytes)
            b = c;
        return row;
    }
};
inline CAvx2Constants kAvx2 = {
    CAvx2Constants::Row(' '), CAvx2Constants::Row('\n'), CAvx2Constants::Row('\r'), CAvx2Constants::Row('.'),
    CAvx2Constants::Row('-'), CAvx2Constants::Row('+'),  CAvx2Constants::Row('<'),  CAvx2Constants::Row('>'),
    CAvx2Constants::Row('/'), CAvx2Constants::Row('*'),  CAvx2Constants::Row('0'),  CAvx2Constants::Row(9),
    CAvx2Constants::Row(0x20), CAvx2Constants::Row('a'), CAvx2Constants::Row(25),   CAvx2Constants::Row(5),
    CAvx2Constants::Row(0x0f)};

// Intrinsics are written out here rather than in lambdas, which would not take the function's target.
#define QV_SCAN_AVX2 __attribute__((target("avx2"), always_inline)) inline

QV_SCAN_AVX2 __m256i RowAvx2(const CAvx2Constants::CRow& row)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(row.m_bytes));
}

QV_SCAN_AVX2 std::uint64_t BitsAvx2(__m256i v, int nShift)
{
    return std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(v))) << nShift;
}

// Thirty-two bytes at p into the bits from nShift on.
QV_SCAN_AVX2 void ClassifyHalfAvx2(const char* p, int nShift, CContentBlockMasks& masks)
{
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i white = _mm256_or_si256(_mm256_cmpeq_epi8(c, RowAvx2(kAvx2.m_space)),
                                          _mm256_or_si256(_mm256_cmpeq_epi8(c, RowAvx2(kAvx2.m_lf)),
                                                          _mm256_cmpeq_epi8(c, RowAvx2(kAvx2.m_cr))));
    // From '0' to '9', and from 'a' to 'z' and 'a' to 'f' once upper case is folded into lower: unsigned
    // offsets no greater than the range's width.
    const __m256i digitOffset = _mm256_sub_epi8(c, RowAvx2(kAvx2.m_zero0));
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(digitOffset, RowAvx2(kAvx2.m_nine)), digitOffset);
    const __m256i letterOffset =
        _mm256_sub_epi8(_mm256_or_si256(c, RowAvx2(kAvx2.m_case)), RowAvx2(kAvx2.m_a));
    const __m256i letter =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(letterOffset, RowAvx2(kAvx2.m_z25)), letterOffset),
                        _mm256_cmpeq_epi8(c, RowAvx2(kAvx2.m_star)));
    const __m256i hexLetter =
        _mm256_cmpeq_epi8(_mm256_min_epu8(letterOffset, RowAvx2(kAvx2.m_f5)), letterOffset);
    const __m256i point = _mm256_cmpeq_epi8(c, RowAvx2(kAvx2.m_point));
    const __m256i sign = _mm256_or_si256(_mm256_cmpeq_epi8(c, RowAvx2(kAvx2.m_minus)),
                                         _mm256_cmpeq_epi8(c, RowAvx2(kAvx2.m_plus)));
    // The colour-first letters by the two nibble tables: a byte is one where its entries share a bit.
    const __m256i low = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbles.m_low)),
                                            _mm256_and_si256(c, RowAvx2(kAvx2.m_nibble)));
    const __m256i high =
        _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbles.m_high)),
                            _mm256_and_si256(_mm256_srli_epi16(c, 4), RowAvx2(kAvx2.m_nibble)));
    const __m256i notFirst = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
    const std::uint64_t digits = BitsAvx2(digit, nShift);
    const std::uint64_t points = BitsAvx2(point, nShift);
    const std::uint64_t signs = BitsAvx2(sign, nShift);
    masks.m_white |= BitsAvx2(white, nShift);
    masks.m_numeric |= digits | points | signs;
    masks.m_point |= points;
    masks.m_sign |= signs;
    masks.m_lt |= BitsAvx2(_mm256_cmpeq_epi8(c, RowAvx2(kAvx2.m_lt)), nShift);
    masks.m_gt |= BitsAvx2(_mm256_cmpeq_epi8(c, RowAvx2(kAvx2.m_gt)), nShift);
    masks.m_slash |= BitsAvx2(_mm256_cmpeq_epi8(c, RowAvx2(kAvx2.m_slash)), nShift);
    masks.m_letter |= BitsAvx2(letter, nShift);
    masks.m_hex |= digits | BitsAvx2(hexLetter, nShift);
    masks.m_colourFirst |= ~BitsAvx2(notFirst, nShift) & (std::uint64_t(0xffffffff) << nShift);
}
#undef QV_SCAN_AVX2

// Thirty-two bytes a compare, the block in two halves.
__attribute__((target("avx2"))) inline void ClassifyAvx2(const char* pBlock, CContentBlockMasks& masks)
{
    masks = CContentBlockMasks();
    ClassifyHalfAvx2(pBlock, 0, masks);
    ClassifyHalfAvx2(pBlock + 32, 32, masks);
}

// The whole block a compare, each compare giving its sixty-four bits at once.
__attribute__((target("avx512bw"))) inline void ClassifyAvx512(const char* pBlock, CContentBlockMasks& masks)
{
    const __m512i c = _mm512_loadu_si512(pBlock);
    const __m512i lower = _mm512_or_si512(c, _mm512_set1_epi8(0x20));
    const __m512i digitOffset = _mm512_sub_epi8(c, _mm512_set1_epi8('0'));
    const __m512i letterOffset = _mm512_sub_epi8(lower, _mm512_set1_epi8('a'));
    const std::uint64_t digit = _mm512_cmple_epu8_mask(digitOffset, _mm512_set1_epi8(9));
    const std::uint64_t point = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('.'));
    const std::uint64_t sign =
        _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('-')) | _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('+'));
    masks.m_white = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(' ')) |
                    _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('\n')) |
                    _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('\r'));
    masks.m_numeric = digit | point | sign;
    masks.m_point = point;
    masks.m_sign = sign;
    masks.m_lt = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('<'));
    masks.m_gt = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('>'));
    masks.m_slash = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('/'));
    masks.m_letter = _mm512_cmple_epu8_mask(letterOffset, _mm512_set1_epi8(25)) |
                     _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('*'));
    masks.m_hex = digit | _mm512_cmple_epu8_mask(letterOffset, _mm512_set1_epi8(5));
    const __m512i lowTable = _mm512_load_si512(kNibbles.m_low);
    const __m512i highTable = _mm512_load_si512(kNibbles.m_high);
    const __m512i low = _mm512_shuffle_epi8(lowTable, _mm512_and_si512(c, _mm512_set1_epi8(0x0f)));
    const __m512i high =
        _mm512_shuffle_epi8(highTable, _mm512_and_si512(_mm512_srli_epi16(c, 4), _mm512_set1_epi8(0x0f)));
    masks.m_colourFirst = _mm512_test_epi8_mask(low, high);
}
#endif

inline bool Runs(EContentScanCode eCode)
{
#if defined(QV_CONTENT_SCAN_X86)
    __builtin_cpu_init();
    switch (eCode)
    {
    case EContentScanCode::Plain:
    case EContentScanCode::Sse2:
        return true;
    case EContentScanCode::Avx2:
        return __builtin_cpu_supports("avx2");
    case EContentScanCode::Avx512:
        return __builtin_cpu_supports("avx512bw");
    }
    return false;
#else
    return eCode == EContentScanCode::Plain;
#endif
}

inline EContentScanCode Best()
{
    for (EContentScanCode eCode : {EContentScanCode::Avx512, EContentScanCode::Avx2, EContentScanCode::Sse2})
    {
        if (Runs(eCode))
            return eCode;
    }
    return EContentScanCode::Plain;
}

// pBlock holds sixty-four bytes.
inline void Classify(EContentScanCode eCode, const char* pBlock, CContentBlockMasks& masks)
{
    switch (eCode)
    {
#if defined(QV_CONTENT_SCAN_X86)
    case EContentScanCode::Avx512:
        ClassifyAvx512(pBlock, masks);
        return;
    case EContentScanCode::Avx2:
        ClassifyAvx2(pBlock, masks);
        return;
    case EContentScanCode::Sse2:
        ClassifySse2(pBlock, masks);
        return;
#endif
    default:
        ClassifyPlain(pBlock, masks);
        return;
    }
}
} // namespace ContentBlockClassify
