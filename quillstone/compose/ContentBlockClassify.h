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
    std::uint64_t m_ends = 0;         // the last byte of each token
    std::uint64_t m_operatorEnds = 0; // those of operators, before the first odd byte
    std::uint64_t m_colourStarts = 0; // the first letters of operators that may be colour or state operators
    int m_nFirstOdd = 64;             // the first byte the token loop must read, or 64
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

// Of the masks, the block's prefix XOR of its '<' and '>' (which each build computes its own way), whether
// the byte after the block is other than white space, and what the block before hands on: which bytes stand
// inside a hexadecimal string (its '<' included: where an odd number of '<' and '>' stand before), where
// tokens start and end, and every byte the token loop would read otherwise or refuse (any other character, a
// token glued to the next, a sign past a number's start, a second point, a bare sign and point, brackets out
// of turn). Inlined into each build, so as to be compiled for its processor.
__attribute__((always_inline)) inline CContentBlockScan
ScanOf(const CContentBlockMasks& masks, std::uint64_t angleXor, bool bNextNonWhite, CContentBlockCarry& carry)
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

// Two class bytes of a byte, each the AND of an entry by its low and one by its high four bits (so each bit
// stands for the bytes of some rows and some columns of the 16 x 16 square): the AVX2 build looks all of a
// byte's kinds up by four byte shuffles instead of a compare for each. The bytes' kinds as the bits give them
// are checked against kKinds when this is compiled.
enum : unsigned char
{
    // Class byte A.
    kClassDigit = 1,
    kClassPoint = 2,
    kClassSign = 4,
    kClassLt = 8,
    kClassGt = 16,
    kClassSlash = 32,
    kClassHexLetter = 64,
    kClassSpace = 128,
    // Class byte B.
    kClassLineEnd = 1,
    kClassLetters = 2 | 4 | 8, // A-O and a-o, P-Z and p-z, the star
    kClassColourFirst = 0xf0,  // one bit for each row of letters
};
struct CClassNibbles
{
    // Each four times over, one for each 128-bit lane of a shuffle.
    alignas(64) unsigned char m_lowA[64] = {};
    alignas(64) unsigned char m_highA[64] = {};
    alignas(64) unsigned char m_lowB[64] = {};
    alignas(64) unsigned char m_highB[64] = {};
    constexpr void Add(unsigned char* pLow, unsigned char* pHigh, unsigned char bit, unsigned rows,
                       unsigned columns)
    {
        for (int n = 0; n < 16; ++n)
        {
            for (int nLane = 0; nLane < 64; nLane += 16)
            {
                if (rows & (1u << n))
                    pHigh[nLane + n] |= bit;
                if (columns & (1u << n))
                    pLow[nLane + n] |= bit;
            }
        }
    }
    static constexpr unsigned Range(int nFrom, int nTo)
    {
        unsigned bits = 0;
        for (int n = nFrom; n <= nTo; ++n)
            bits |= 1u << n;
        return bits;
    }
    constexpr CClassNibbles()
    {
        Add(m_lowA, m_highA, kClassDigit, 1u << 3, Range(0, 9));
        Add(m_lowA, m_highA, kClassPoint, 1u << 2, 1u << 0xe);
        Add(m_lowA, m_highA, kClassSign, 1u << 2, (1u << 0xb) | (1u << 0xd));
        Add(m_lowA, m_highA, kClassLt, 1u << 3, 1u << 0xc);
        Add(m_lowA, m_highA, kClassGt, 1u << 3, 1u << 0xe);
        Add(m_lowA, m_highA, kClassSlash, 1u << 2, 1u << 0xf);
        Add(m_lowA, m_highA, kClassHexLetter, (1u << 4) | (1u << 6), Range(1, 6));
        Add(m_lowA, m_highA, kClassSpace, 1u << 2, 1u << 0);
        Add(m_lowB, m_highB, kClassLineEnd, 1u << 0, (1u << 0xa) | (1u << 0xd));
        Add(m_lowB, m_highB, 2, (1u << 4) | (1u << 6), Range(1, 15));
        Add(m_lowB, m_highB, 4, (1u << 5) | (1u << 7), Range(0, 10));
        Add(m_lowB, m_highB, 8, 1u << 2, 1u << 0xa);
        for (int nRow = 4; nRow < 8; ++nRow)
        {
            unsigned columns = 0;
            for (int nColumn = 0; nColumn < 16; ++nColumn)
                columns |= IsColourFirst(static_cast<unsigned char>(nRow * 16 + nColumn)) ? 1u << nColumn : 0;
            Add(m_lowB, m_highB, static_cast<unsigned char>(16u << (nRow - 4)), 1u << nRow, columns);
        }
    }
    // Every byte's kinds by the class bytes, as the byte-by-byte build has them.
    constexpr bool Agrees() const
    {
        for (int c = 0; c < 256; ++c)
        {
            const unsigned char a = m_lowA[c & 15] & (c < 128 ? m_highA[c >> 4] : 0);
            const unsigned char b = m_lowB[c & 15] & (c < 128 ? m_highB[c >> 4] : 0);
            unsigned kinds = 0;
            kinds |= a & kClassSpace || b & kClassLineEnd ? kKindWhite : 0;
            kinds |= a & (kClassDigit | kClassPoint | kClassSign) ? kKindNumeric : 0;
            kinds |= a & kClassPoint ? kKindPoint : 0;
            kinds |= a & kClassSign ? kKindSign : 0;
            kinds |= a & kClassLt ? kKindLt : 0;
            kinds |= a & kClassGt ? kKindGt : 0;
            kinds |= a & kClassSlash ? kKindSlash : 0;
            kinds |= b & kClassLetters ? kKindLetter : 0;
            kinds |= a & (kClassDigit | kClassHexLetter) ? kKindHex : 0;
            kinds |= b & kClassColourFirst ? kKindColourFirst : 0;
            if (kinds != kKinds.m_kinds[c])
                return false;
        }
        return true;
    }
};
inline constexpr CClassNibbles kClassNibbles;
static_assert(kClassNibbles.Agrees(),
              "the class bytes' tables must give every byte the kinds kKinds gives it");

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

// Intrinsics are written out here rather than in lambdas, which would not take the function's target.
#define QV_SCAN_AVX2 __attribute__((target("avx2,bmi,bmi2,pclmul"), always_inline)) inline

QV_SCAN_AVX2 __m256i TableAvx2(const unsigned char* pTable)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(pTable));
}

// Bit nBit of each of the thirty-two class bytes.
template <int nBit> QV_SCAN_AVX2 std::uint32_t ClassBitAvx2(__m256i classes)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(classes, 7 - nBit)));
}

// The bytes whose class byte has any of the bits of mask.
QV_SCAN_AVX2 std::uint32_t AnyClassAvx2(__m256i classes, __m256i mask)
{
    return ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(classes, mask), _mm256_setzero_si256())));
}

// A half block's masks.
struct CHalfAvx2
{
    std::uint32_t m_white, m_digit, m_point, m_sign, m_lt, m_gt, m_slash, m_hexLetter, m_letter,
        m_colourFirst;
};

// Thirty-two bytes at p, by their class bytes.
QV_SCAN_AVX2 CHalfAvx2 ClassifyHalfAvx2(const char* p)
{
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i low = _mm256_and_si256(c, nibble);
    // Bytes from 128 on have high halves 8 to 15, whose entries are all zero.
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble);
    const __m256i a = _mm256_and_si256(_mm256_shuffle_epi8(TableAvx2(kClassNibbles.m_lowA), low),
                                       _mm256_shuffle_epi8(TableAvx2(kClassNibbles.m_highA), high));
    const __m256i b = _mm256_and_si256(_mm256_shuffle_epi8(TableAvx2(kClassNibbles.m_lowB), low),
                                       _mm256_shuffle_epi8(TableAvx2(kClassNibbles.m_highB), high));
    CHalfAvx2 half;
    half.m_white = ClassBitAvx2<7>(a) | ClassBitAvx2<0>(b);
    half.m_digit = ClassBitAvx2<0>(a);
    half.m_point = ClassBitAvx2<1>(a);
    half.m_sign = ClassBitAvx2<2>(a);
    half.m_lt = ClassBitAvx2<3>(a);
    half.m_gt = ClassBitAvx2<4>(a);
    half.m_slash = ClassBitAvx2<5>(a);
    half.m_hexLetter = ClassBitAvx2<6>(a);
    half.m_letter = AnyClassAvx2(b, _mm256_set1_epi8(kClassLetters));
    half.m_colourFirst = AnyClassAvx2(b, _mm256_set1_epi8(static_cast<char>(kClassColourFirst)));
    return half;
}

// The prefix XOR by one carry-less product with all ones.
QV_SCAN_AVX2 std::uint64_t PrefixXorByProduct(std::uint64_t x)
{
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(
        _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_set1_epi8(-1), 0)));
}
#undef QV_SCAN_AVX2

// Thirty-two bytes at a time by their class bytes, the block in two halves.
__attribute__((target("avx2,bmi,bmi2,pclmul"))) inline CContentBlockScan
ScanAvx2(const char* pBlock, bool bNextNonWhite, CContentBlockCarry& carry)
{
    const CHalfAvx2 lo = ClassifyHalfAvx2(pBlock);
    const CHalfAvx2 hi = ClassifyHalfAvx2(pBlock + 32);
    auto join = [](std::uint32_t nLo, std::uint32_t nHi)
    { return std::uint64_t(nLo) | (std::uint64_t(nHi) << 32); };
    CContentBlockMasks masks;
    const std::uint64_t digit = join(lo.m_digit, hi.m_digit);
    masks.m_white = join(lo.m_white, hi.m_white);
    masks.m_point = join(lo.m_point, hi.m_point);
    masks.m_sign = join(lo.m_sign, hi.m_sign);
    masks.m_numeric = digit | masks.m_point | masks.m_sign;
    masks.m_lt = join(lo.m_lt, hi.m_lt);
    masks.m_gt = join(lo.m_gt, hi.m_gt);
    masks.m_slash = join(lo.m_slash, hi.m_slash);
    masks.m_hex = digit | join(lo.m_hexLetter, hi.m_hexLetter);
    masks.m_letter = join(lo.m_letter, hi.m_letter);
    masks.m_colourFirst = join(lo.m_colourFirst, hi.m_colourFirst);
    return ScanOf(masks, PrefixXorByProduct(masks.m_lt | masks.m_gt), bNextNonWhite, carry);
}

// The whole block at a time by its class bytes, each test giving its sixty-four bits at once.
__attribute__((target("avx512bw,bmi,bmi2,pclmul"))) inline CContentBlockScan
ScanAvx512(const char* pBlock, bool bNextNonWhite, CContentBlockCarry& carry)
{
    const __m512i c = _mm512_loadu_si512(pBlock);
    const __m512i nibble = _mm512_set1_epi8(0x0f);
    const __m512i low = _mm512_and_si512(c, nibble);
    // Bytes from 128 on have high halves 8 to 15, whose entries are all zero.
    const __m512i high = _mm512_and_si512(_mm512_srli_epi16(c, 4), nibble);
    const __m512i a = _mm512_and_si512(_mm512_shuffle_epi8(_mm512_load_si512(kClassNibbles.m_lowA), low),
                                       _mm512_shuffle_epi8(_mm512_load_si512(kClassNibbles.m_highA), high));
    const __m512i b = _mm512_and_si512(_mm512_shuffle_epi8(_mm512_load_si512(kClassNibbles.m_lowB), low),
                                       _mm512_shuffle_epi8(_mm512_load_si512(kClassNibbles.m_highB), high));
    // The bytes whose class byte has any of the bits given.
    const std::uint64_t digit = _mm512_test_epi8_mask(a, _mm512_set1_epi8(kClassDigit));
    CContentBlockMasks masks;
    masks.m_white = _mm512_test_epi8_mask(a, _mm512_set1_epi8(static_cast<char>(kClassSpace))) |
                    _mm512_test_epi8_mask(b, _mm512_set1_epi8(kClassLineEnd));
    masks.m_numeric = _mm512_test_epi8_mask(a, _mm512_set1_epi8(kClassDigit | kClassPoint | kClassSign));
    masks.m_point = _mm512_test_epi8_mask(a, _mm512_set1_epi8(kClassPoint));
    masks.m_sign = _mm512_test_epi8_mask(a, _mm512_set1_epi8(kClassSign));
    masks.m_lt = _mm512_test_epi8_mask(a, _mm512_set1_epi8(kClassLt));
    masks.m_gt = _mm512_test_epi8_mask(a, _mm512_set1_epi8(kClassGt));
    masks.m_slash = _mm512_test_epi8_mask(a, _mm512_set1_epi8(kClassSlash));
    masks.m_hex = digit | _mm512_test_epi8_mask(a, _mm512_set1_epi8(kClassHexLetter));
    masks.m_letter = _mm512_test_epi8_mask(b, _mm512_set1_epi8(kClassLetters));
    masks.m_colourFirst = _mm512_test_epi8_mask(b, _mm512_set1_epi8(static_cast<char>(kClassColourFirst)));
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
