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

// What the scan over plain statements reads of a block, found from its masks alone.
struct CContentBlockScan
{
    std::uint64_t m_ends = 0;          // the last byte of each token
    std::uint64_t m_operatorEnds = 0;  // those of operators, before the first odd byte
    std::uint64_t m_colourStarts = 0;  // the first letters of operators that may be colour or state operators
    int m_nFirstOdd = 64;              // the first byte the token loop must read, or 64
};

// What a block hands the next one, which starts where it ends: of its last byte, and the carries of its sums
// and prefix XOR. All clear where a run starts (after an operator, before white space or a delimiter).
struct CContentBlockCarry
{
    std::uint64_t m_nonWhite = 0;
    std::uint64_t m_inHex = 0;
    std::uint64_t m_name = 0;  // a name goes on
    std::uint64_t m_point = 0; // a number with a point goes on
    std::uint64_t m_numeric = 0;
    std::uint64_t m_letter = 0;
    std::uint64_t m_sign = 0;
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

// The carry out of a + b + nCarry (nCarry 0 or 1) into nCarry.
__attribute__((always_inline)) inline std::uint64_t AddWithCarry(std::uint64_t a, std::uint64_t b,
                                                                 std::uint64_t& nCarry)
{
    const std::uint64_t sum = a + b;
    const std::uint64_t total = sum + nCarry;
    nCarry = (sum < a) | (total < sum);
    return total;
}

// Of the masks, the block's prefix XOR of its '<' and '>' (which each build computes its own way), whether the
// byte after the block is other than white space, and what the block before hands on: which bytes stand inside
// a hexadecimal string (its '<' included: where an odd number of '<' and '>' stand before), where tokens start
// and end, and every byte the token loop would read otherwise or refuse (any other character, a token glued
// to the next, a sign past a number's start, a second point, a bare sign and point, brackets out of turn).
// Inlined into each build, so as to be compiled for its processor.
__attribute__((always_inline)) inline CContentBlockScan ScanOf(const CContentBlockMasks& masks,
                                                               std::uint64_t angleXor, bool bNextNonWhite,
                                                               CContentBlockCarry& carry)
{
    const std::uint64_t nonWhite = ~masks.m_white;
    const std::uint64_t starts = nonWhite & ~((nonWhite << 1) | carry.m_nonWhite);
    const std::uint64_t ends = nonWhite & ~((nonWhite >> 1) | (std::uint64_t(bNextNonWhite) << 63));
    const std::uint64_t inHex = angleXor ^ (std::uint64_t(0) - carry.m_inHex);
    // A name's bytes: the runs of non-white bytes that begin with a slash (the carry of the sum runs through
    // each such run and clears it).
    const std::uint64_t name = nonWhite & ~AddWithCarry(nonWhite, starts & masks.m_slash, carry.m_name);
    const std::uint64_t outside = nonWhite & ~inHex & ~masks.m_gt & ~name;
    const std::uint64_t numeric = outside & masks.m_numeric;
    const std::uint64_t letters = outside & masks.m_letter;
    const std::uint64_t points = outside & masks.m_point;
    const std::uint64_t odd =
        ~(masks.m_white | masks.m_numeric | masks.m_letter | masks.m_lt | masks.m_gt | masks.m_slash) |
        (inHex & ~masks.m_lt & ~masks.m_hex) | (masks.m_lt & ~inHex) | (masks.m_gt & inHex) |
        (masks.m_lt & ~starts) | (masks.m_gt & ~ends) | (masks.m_slash & ~starts) |
        (numeric & ((letters << 1) | carry.m_letter)) | (letters & ((numeric << 1) | carry.m_numeric)) |
        (outside & masks.m_sign & ~starts) |
        // A second point in a number: the carry from the first stops at the second.
        (AddWithCarry(nonWhite, points, carry.m_point) & points) |
        // A sign and a point alone.
        (points & ((masks.m_sign << 1) | carry.m_sign) & ends);
    carry.m_nonWhite = nonWhite >> 63;
    carry.m_inHex = inHex >> 63;
    carry.m_numeric = numeric >> 63;
    carry.m_letter = letters >> 63;
    carry.m_sign = masks.m_sign >> 63;
    CContentBlockScan scan;
    scan.m_nFirstOdd = odd ? __builtin_ctzll(odd) : 64;
    // The bytes before the first odd one: all where there is none.
    const std::uint64_t before = (odd - 1) & ~odd;
    scan.m_ends = ends;
    scan.m_operatorEnds = ends & letters & before;
    scan.m_colourStarts = starts & letters & masks.m_colourFirst & before;
    return scan;
}

__attribute__((always_inline)) inline std::uint64_t PrefixXorByShifts(std::uint64_t x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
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

// Byte by byte, for any processor: each byte's kinds by one look-up.
enum : unsigned short
{
    kKindWhite = 1,
    kKindNumeric = 2,
    kKindPoint = 4,
    kKindSign = 8,
    kKindLt = 16,
    kKindGt = 32,
    kKindSlash = 64,
    kKindLetter = 128,
    kKindHex = 256,
    kKindColourFirst = 512,
};
struct CKindTable
{
    unsigned short m_kinds[256] = {};
    constexpr CKindTable()
    {
        for (int n = 0; n < 256; ++n)
        {
            const unsigned char c = static_cast<unsigned char>(n);
            const bool bDigit = c >= '0' && c <= '9';
            const unsigned char lower = c | 0x20;
            const bool bLetter = (lower >= 'a' && lower <= 'z') || c == '*';
            unsigned kinds = 0;
            kinds |= c == ' ' || c == '\n' || c == '\r' ? kKindWhite : 0;
            kinds |= bDigit || c == '.' || c == '+' || c == '-' ? kKindNumeric : 0;
            kinds |= c == '.' ? kKindPoint : 0;
            kinds |= c == '+' || c == '-' ? kKindSign : 0;
            kinds |= c == '<' ? kKindLt : 0;
            kinds |= c == '>' ? kKindGt : 0;
            kinds |= c == '/' ? kKindSlash : 0;
            kinds |= bLetter ? kKindLetter : 0;
            kinds |= bDigit || (lower >= 'a' && lower <= 'f') ? kKindHex : 0;
            kinds |= IsColourFirst(c) ? kKindColourFirst : 0;
            m_kinds[n] = static_cast<unsigned short>(kinds);
        }
    }
};
inline constexpr CKindTable kKinds;

inline void ClassifyPlain(const char* pBlock, CContentBlockMasks& masks)
{
    masks = CContentBlockMasks();
    for (int i = 0; i < 64; ++i)
    {
        const unsigned kinds = kKinds.m_kinds[static_cast<unsigned char>(pBlock[i])];
        const std::uint64_t bit = std::uint64_t(1) << i;
        auto add = [&](std::uint64_t& mask, unsigned kind) { mask |= kinds & kind ? bit : 0; };
        add(masks.m_white, kKindWhite);
        add(masks.m_numeric, kKindNumeric);
        add(masks.m_point, kKindPoint);
        add(masks.m_sign, kKindSign);
        add(masks.m_lt, kKindLt);
        add(masks.m_gt, kKindGt);
        add(masks.m_slash, kKindSlash);
        add(masks.m_letter, kKindLetter);
        add(masks.m_hex, kKindHex);
        add(masks.m_colourFirst, kKindColourFirst);
    }
}

inline CContentBlockScan ScanPlain(const char* pBlock, bool bNextNonWhite, CContentBlockCarry& carry)
{
    CContentBlockMasks masks;
    ClassifyPlain(pBlock, masks);
    return ScanOf(masks, PrefixXorByShifts(masks.m_lt | masks.m_gt), bNextNonWhite, carry);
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

inline CContentBlockScan ScanSse2(const char* pBlock, bool bNextNonWhite, CContentBlockCarry& carry)
{
    CContentBlockMasks masks;
    ClassifySse2(pBlock, masks);
    return ScanOf(masks, PrefixXorByShifts(masks.m_lt | masks.m_gt), bNextNonWhite, carry);
}

// The bytes the AVX2 and AVX-512 builds compare with, each sixty-four times over: read from memory at each use, as
// instructions' operands, instead of being made anew in registers the compares need (the table is not
// const, so that the compiler reads it rather than building its values).
struct CScanConstants
{
    struct alignas(64) CRow
    {
        unsigned char m_bytes[64];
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
inline CScanConstants kScanBytes = {
    CScanConstants::Row(' '), CScanConstants::Row('\n'), CScanConstants::Row('\r'), CScanConstants::Row('.'),
    CScanConstants::Row('-'), CScanConstants::Row('+'),  CScanConstants::Row('<'),  CScanConstants::Row('>'),
    CScanConstants::Row('/'), CScanConstants::Row('*'),  CScanConstants::Row('0'),  CScanConstants::Row(9),
    CScanConstants::Row(0x20), CScanConstants::Row('a'), CScanConstants::Row(25),   CScanConstants::Row(5),
    CScanConstants::Row(0x0f)};

// Intrinsics are written out here rather than in lambdas, which would not take the function's target.
#define QV_SCAN_AVX2 __attribute__((target("avx2,bmi,bmi2,pclmul"), always_inline)) inline
#define QV_SCAN_AVX512 __attribute__((target("avx512bw,bmi,bmi2,pclmul"), always_inline)) inline

QV_SCAN_AVX2 __m256i RowAvx2(const CScanConstants::CRow& row)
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
    const __m256i white = _mm256_or_si256(_mm256_cmpeq_epi8(c, RowAvx2(kScanBytes.m_space)),
                                          _mm256_or_si256(_mm256_cmpeq_epi8(c, RowAvx2(kScanBytes.m_lf)),
                                                          _mm256_cmpeq_epi8(c, RowAvx2(kScanBytes.m_cr))));
    // From '0' to '9', and from 'a' to 'z' and 'a' to 'f' once upper case is folded into lower: unsigned
    // offsets no greater than the range's width.
    const __m256i digitOffset = _mm256_sub_epi8(c, RowAvx2(kScanBytes.m_zero0));
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(digitOffset, RowAvx2(kScanBytes.m_nine)), digitOffset);
    const __m256i letterOffset =
        _mm256_sub_epi8(_mm256_or_si256(c, RowAvx2(kScanBytes.m_case)), RowAvx2(kScanBytes.m_a));
    const __m256i letter =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(letterOffset, RowAvx2(kScanBytes.m_z25)), letterOffset),
                        _mm256_cmpeq_epi8(c, RowAvx2(kScanBytes.m_star)));
    const __m256i hexLetter =
        _mm256_cmpeq_epi8(_mm256_min_epu8(letterOffset, RowAvx2(kScanBytes.m_f5)), letterOffset);
    const __m256i point = _mm256_cmpeq_epi8(c, RowAvx2(kScanBytes.m_point));
    const __m256i sign = _mm256_or_si256(_mm256_cmpeq_epi8(c, RowAvx2(kScanBytes.m_minus)),
                                         _mm256_cmpeq_epi8(c, RowAvx2(kScanBytes.m_plus)));
    // The colour-first letters by the two nibble tables: a byte is one where its entries share a bit.
    const __m256i low = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbles.m_low)),
                                            _mm256_and_si256(c, RowAvx2(kScanBytes.m_nibble)));
    const __m256i high =
        _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(kNibbles.m_high)),
                            _mm256_and_si256(_mm256_srli_epi16(c, 4), RowAvx2(kScanBytes.m_nibble)));
    const __m256i notFirst = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
    const std::uint64_t digits = BitsAvx2(digit, nShift);
    const std::uint64_t points = BitsAvx2(point, nShift);
    const std::uint64_t signs = BitsAvx2(sign, nShift);
    masks.m_white |= BitsAvx2(white, nShift);
    masks.m_numeric |= digits | points | signs;
    masks.m_point |= points;
    masks.m_sign |= signs;
    masks.m_lt |= BitsAvx2(_mm256_cmpeq_epi8(c, RowAvx2(kScanBytes.m_lt)), nShift);
    masks.m_gt |= BitsAvx2(_mm256_cmpeq_epi8(c, RowAvx2(kScanBytes.m_gt)), nShift);
    masks.m_slash |= BitsAvx2(_mm256_cmpeq_epi8(c, RowAvx2(kScanBytes.m_slash)), nShift);
    masks.m_letter |= BitsAvx2(letter, nShift);
    masks.m_hex |= digits | BitsAvx2(hexLetter, nShift);
    masks.m_colourFirst |= ~BitsAvx2(notFirst, nShift) & (std::uint64_t(0xffffffff) << nShift);
}

// The prefix XOR by one carry-less product with all ones.
QV_SCAN_AVX2 std::uint64_t PrefixXorByProduct(std::uint64_t x)
{
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(
        _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_set1_epi8(-1), 0)));
}

QV_SCAN_AVX512 __m512i RowAvx512(const CScanConstants::CRow& row)
{
    return _mm512_load_si512(row.m_bytes);
}

// The bytes equal to row's.
QV_SCAN_AVX512 std::uint64_t IsAvx512(__m512i c, const CScanConstants::CRow& row)
{
    return _mm512_cmpeq_epi8_mask(c, RowAvx512(row));
}
#undef QV_SCAN_AVX2
#undef QV_SCAN_AVX512

// Thirty-two bytes a compare, the block in two halves.
__attribute__((target("avx2,bmi,bmi2,pclmul"))) inline CContentBlockScan ScanAvx2(const char* pBlock, bool bNextNonWhite,
                                                                                 CContentBlockCarry& carry)
{
    CContentBlockMasks masks;
    ClassifyHalfAvx2(pBlock, 0, masks);
    ClassifyHalfAvx2(pBlock + 32, 32, masks);
    return ScanOf(masks, PrefixXorByProduct(masks.m_lt | masks.m_gt), bNextNonWhite, carry);
}

// The whole block a compare, each compare giving its sixty-four bits at once.
__attribute__((target("avx512bw,bmi,bmi2,pclmul"))) inline CContentBlockScan ScanAvx512(const char* pBlock, bool bNextNonWhite,
                                                                                     CContentBlockCarry& carry)
{
    CContentBlockMasks masks;
    const __m512i c = _mm512_loadu_si512(pBlock);
    const __m512i lower = _mm512_or_si512(c, RowAvx512(kScanBytes.m_case));
    const __m512i digitOffset = _mm512_sub_epi8(c, RowAvx512(kScanBytes.m_zero0));
    const __m512i letterOffset = _mm512_sub_epi8(lower, RowAvx512(kScanBytes.m_a));
    const std::uint64_t digit = _mm512_cmple_epu8_mask(digitOffset, RowAvx512(kScanBytes.m_nine));
    const std::uint64_t point = IsAvx512(c, kScanBytes.m_point);
    const std::uint64_t sign = IsAvx512(c, kScanBytes.m_minus) | IsAvx512(c, kScanBytes.m_plus);
    masks.m_white = IsAvx512(c, kScanBytes.m_space) | IsAvx512(c, kScanBytes.m_lf) | IsAvx512(c, kScanBytes.m_cr);
    masks.m_numeric = digit | point | sign;
    masks.m_point = point;
    masks.m_sign = sign;
    masks.m_lt = IsAvx512(c, kScanBytes.m_lt);
    masks.m_gt = IsAvx512(c, kScanBytes.m_gt);
    masks.m_slash = IsAvx512(c, kScanBytes.m_slash);
    masks.m_letter = _mm512_cmple_epu8_mask(letterOffset, RowAvx512(kScanBytes.m_z25)) | IsAvx512(c, kScanBytes.m_star);
    masks.m_hex = digit | _mm512_cmple_epu8_mask(letterOffset, RowAvx512(kScanBytes.m_f5));
    const __m512i lowTable = _mm512_load_si512(kNibbles.m_low);
    const __m512i highTable = _mm512_load_si512(kNibbles.m_high);
    const __m512i nibble = RowAvx512(kScanBytes.m_nibble);
    const __m512i low = _mm512_shuffle_epi8(lowTable, _mm512_and_si512(c, nibble));
    const __m512i high = _mm512_shuffle_epi8(highTable, _mm512_and_si512(_mm512_srli_epi16(c, 4), nibble));
    masks.m_colourFirst = _mm512_test_epi8_mask(low, high);
    return ScanOf(masks, PrefixXorByProduct(masks.m_lt | masks.m_gt), bNextNonWhite, carry);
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
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("pclmul");
    case EContentScanCode::Avx512:
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("pclmul");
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

// pBlock holds sixty-four bytes; carry is what the block before handed on, and takes what this one hands on.
inline CContentBlockScan Scan(EContentScanCode eCode, const char* pBlock, bool bNextNonWhite,
                              CContentBlockCarry& carry)
{
    switch (eCode)
    {
#if defined(QV_CONTENT_SCAN_X86)
    case EContentScanCode::Avx512:
        return ScanAvx512(pBlock, bNextNonWhite, carry);
    case EContentScanCode::Avx2:
        return ScanAvx2(pBlock, bNextNonWhite, carry);
    case EContentScanCode::Sse2:
        return ScanSse2(pBlock, bNextNonWhite, carry);
#endif
    default:
        return ScanPlain(pBlock, bNextNonWhite, carry);
    }
}
} // namespace ContentBlockClassify
