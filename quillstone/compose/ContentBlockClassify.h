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

// Intrinsics are written out here rather than in lambdas, which would not take the function's target.
#define QV_SCAN_AVX2 __attribute__((target("avx2"), always_inline)) inline

struct CHalfAvx2
{
    std::uint32_t m_white, m_numeric, m_point, m_sign, m_lt, m_gt, m_slash, m_letter, m_hex, m_colourFirst;
};

QV_SCAN_AVX2 __m256i WithinAvx2(__m256i v, char lo, char n)
{
    const __m256i offset = _mm256_sub_epi8(v, _mm256_set1_epi8(lo));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(n)), offset);
}

QV_SCAN_AVX2 std::uint32_t BitsAvx2(__m256i v)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

QV_SCAN_AVX2 CHalfAvx2 ClassifyHalfAvx2(const char* p)
{
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i white = _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(' ')),
                                          _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('\n')),
                                                          _mm256_cmpeq_epi8(c, _mm256_set1_epi8('\r'))));
    const __m256i digit = WithinAvx2(c, '0', 9);
    const __m256i point = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('.'));
    const __m256i sign = _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('-')),
                                         _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+')));
    const __m256i lower = _mm256_or_si256(c, _mm256_set1_epi8(0x20));
    const __m256i letter =
        _mm256_or_si256(WithinAvx2(lower, 'a', 25), _mm256_cmpeq_epi8(c, _mm256_set1_epi8('*')));
    const __m256i hex = _mm256_or_si256(digit, WithinAvx2(lower, 'a', 5));
    // The colour-first letters by the two nibble tables: a byte is one where its entries share a bit.
    const __m256i low = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbles.m_low)),
                                            _mm256_and_si256(c, _mm256_set1_epi8(0x0f)));
    const __m256i high =
        _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbles.m_high)),
                            _mm256_and_si256(_mm256_srli_epi16(c, 4), _mm256_set1_epi8(0x0f)));
    const __m256i notFirst = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
    CHalfAvx2 half;
    half.m_white = BitsAvx2(white);
    half.m_numeric = BitsAvx2(_mm256_or_si256(digit, _mm256_or_si256(point, sign)));
    half.m_point = BitsAvx2(point);
    half.m_sign = BitsAvx2(sign);
    half.m_lt = BitsAvx2(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('<')));
    half.m_gt = BitsAvx2(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('>')));
    half.m_slash = BitsAvx2(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')));
    half.m_letter = BitsAvx2(letter);
    half.m_hex = BitsAvx2(hex);
    half.m_colourFirst = ~BitsAvx2(notFirst);
    return half;
}
#undef QV_SCAN_AVX2

// Thirty-two bytes a compare, the block in two halves.
__attribute__((target("avx2"))) inline void ClassifyAvx2(const char* pBlock, CContentBlockMasks& masks)
{
    const CHalfAvx2 lo = ClassifyHalfAvx2(pBlock);
    const CHalfAvx2 hi = ClassifyHalfAvx2(pBlock + 32);
    auto join = [](std::uint32_t a, std::uint32_t b) { return std::uint64_t(a) | (std::uint64_t(b) << 32); };
    masks.m_white = join(lo.m_white, hi.m_white);
    masks.m_numeric = join(lo.m_numeric, hi.m_numeric);
    masks.m_point = join(lo.m_point, hi.m_point);
    masks.m_sign = join(lo.m_sign, hi.m_sign);
    masks.m_lt = join(lo.m_lt, hi.m_lt);
    masks.m_gt = join(lo.m_gt, hi.m_gt);
    masks.m_slash = join(lo.m_slash, hi.m_slash);
    masks.m_letter = join(lo.m_letter, hi.m_letter);
    masks.m_hex = join(lo.m_hex, hi.m_hex);
    masks.m_colourFirst = join(lo.m_colourFirst, hi.m_colourFirst);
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
