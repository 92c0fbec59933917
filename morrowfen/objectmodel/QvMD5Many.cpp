// Many MD5 digests at once: several messages hashed side by side, one in each 32-bit lane of a vector, so
// that the independent chains of additions and rotations keep the processor busy where one message leaves
// it waiting. Sixteen lanes with AVX-512 (a rotation and each round's function one instruction each), eight
// with AVX2 and with the baseline; the best this processor runs is chosen when the library is loaded.
#include "morrowfen/objectmodel/QvMD5.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_MD5_X86 1
#endif

namespace
{
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t kStart[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// The message word each step adds: the four rounds walk the block's sixteen words in their own orders.
constexpr int Word(int nStep)
{
    const int i = nStep % 16;
    switch (nStep / 16)
    {
    case 0:
        return i;
    case 1:
        return (1 + 5 * i) % 16;
    case 2:
        return (5 + 3 * i) % 16;
    default:
        return (7 * i) % 16;
    }
}

// One message in a lane: its whole blocks read in place, then its last bytes, the padding and the length
// from a block or two of its own.
struct Lane
{
    const unsigned char* pNext = nullptr;
    size_t nWhole = 0;
    int nTail = 0;
    int nTailDone = 0;
    size_t nMessage = 0;
    bool bBusy = false;
    unsigned char tail[128];

    void Start(const std::string_view& message, size_t nIndex)
    {
        const size_t nLength = message.size();
        pNext = reinterpret_cast<const unsigned char*>(message.data());
        nWhole = nLength / 64;
        const size_t nRest = nLength % 64;
        std::memset(tail, 0, sizeof tail);
        if (nRest)
            std::memcpy(tail, pNext + 64 * nWhole, nRest);
        tail[nRest] = 0x80;
        nTail = nRest < 56 ? 1 : 2;
        nTailDone = 0;
        const uint64_t nBits = uint64_t(nLength) * 8;
        for (int i = 0; i < 8; ++i)
            tail[64 * nTail - 8 + i] = static_cast<unsigned char>(nBits >> (8 * i));
        nMessage = nIndex;
        bBusy = true;
    }

    // The next block, and whether it is the message's last.
    const unsigned char* Block(bool& bLast)
    {
        const unsigned char* pBlock;
        if (nWhole > 0)
        {
            pBlock = pNext;
            pNext += 64;
            --nWhole;
        }
        else
            pBlock = tail + 64 * nTailDone++;
        bLast = nWhole == 0 && nTailDone == nTail;
        return pBlock;
    }
};

// The messages handed to N lanes in turn, a lane taking the next message as soon as its own is done; the
// same for every width and every build.
template <int N> struct Lanes
{
    Lane lanes[N];
    const std::string_view* pMessages;
    size_t nMessages;
    unsigned char* pDigests;
    size_t nNext = 0;
    int nBusy = 0;
    const unsigned char* blocks[N];
    bool last[N];
    // The chaining values of every lane, moved in and out of the vectors only when a message ends.
    alignas(64) uint32_t state[4][N];

    Lanes(const std::string_view* pFirst, size_t nCount, unsigned char* pOut)
        : pMessages(pFirst), nMessages(nCount), pDigests(pOut)
    {
        for (int l = 0; l < N; ++l)
            Start(l);
    }

    void Start(int l)
    {
        if (nNext >= nMessages)
        {
            lanes[l].bBusy = false;
            return;
        }
        lanes[l].Start(pMessages[nNext], nNext);
        ++nNext;
        ++nBusy;
        for (int i = 0; i < 4; ++i)
            state[i][l] = kStart[i];
    }

    // The block of every lane for the next step; idle lanes hash zeros, which nobody reads. True when some
    // lane's message ends with it.
    bool NextBlocks()
    {
        static const unsigned char kIdle[64] = {};
        bool bAnyLast = false;
        for (int l = 0; l < N; ++l)
        {
            last[l] = false;
            blocks[l] = lanes[l].bBusy ? lanes[l].Block(last[l]) : kIdle;
            bAnyLast |= last[l];
        }
        return bAnyLast;
    }

    // With state holding the chaining values after the step: the finished messages' digests written and
    // their lanes given the next messages.
    void Finish()
    {
        for (int l = 0; l < N; ++l)
        {
            if (!last[l])
                continue;
            for (int i = 0; i < 16; ++i)
                pDigests[16 * lanes[l].nMessage + i] =
                    static_cast<unsigned char>(state[i / 4][l] >> (8 * (i % 4)));
            --nBusy;
            Start(l);
        }
    }
};

using Eight = uint32_t __attribute__((vector_size(32)));

#define QV_MD5_ROTATE(x, s) (((x) << (s)) | ((x) >> (32 - (s))))
// Unrolled, so that each step's word, shift and constant are known when it is compiled.
#define QV_MD5_STEPS(first, FUNCTION)                                                                        \
    _Pragma("GCC unroll 16") for (int j = first; j < first + 16; ++j)                                        \
    {                                                                                                        \
        const Eight f = FUNCTION;                                                                            \
        const Eight sum = a + f + x[Word(j)] + kSine[j];                                                     \
        const int s = kShift[j / 16][j % 4];                                                                 \
        a = d;                                                                                               \
        d = c;                                                                                               \
        c = b;                                                                                               \
        b = b + QV_MD5_ROTATE(sum, s);                                                                       \
    }

// Eight lanes in plain vector code, compiled once for each build that calls it.
inline __attribute__((always_inline)) void DigestEight(const std::string_view* pMessages, size_t nMessages,
                                                       unsigned char* pDigests)
{
    Lanes<8> lanes(pMessages, nMessages, pDigests);
    Eight a, b, c, d;
    std::memcpy(&a, lanes.state[0], sizeof a);
    std::memcpy(&b, lanes.state[1], sizeof b);
    std::memcpy(&c, lanes.state[2], sizeof c);
    std::memcpy(&d, lanes.state[3], sizeof d);
    while (lanes.nBusy > 0)
    {
        const bool bAnyLast = lanes.NextBlocks();
        // Each lane's block loaded whole, then turned so that vector i holds word i of every lane: an 8 x 8
        // transposition of each half of the blocks in three rounds of interleaving.
        Eight x[16];
        for (int nHalf = 0; nHalf < 2; ++nHalf)
        {
            Eight r[8];
            for (int l = 0; l < 8; ++l)
            {
                std::memcpy(&r[l], lanes.blocks[l] + 32 * nHalf, sizeof r[l]);
                if constexpr (std::endian::native == std::endian::big)
                {
                    for (int i = 0; i < 8; ++i)
                        r[l][i] = __builtin_bswap32(r[l][i]);
                }
            }
            Eight t[8], u[8];
            for (int l = 0; l < 8; l += 2)
            {
                t[l] = __builtin_shufflevector(r[l], r[l + 1], 0, 8, 1, 9, 4, 12, 5, 13);
                t[l + 1] = __builtin_shufflevector(r[l], r[l + 1], 2, 10, 3, 11, 6, 14, 7, 15);
            }
            for (int l = 0; l < 8; l += 4)
            {
                for (int k = 0; k < 2; ++k)
                {
                    u[l + k] = __builtin_shufflevector(t[l + k], t[l + k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
                    u[l + k + 2] =
                        __builtin_shufflevector(t[l + k], t[l + k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
                }
            }
            // u[0] holds words 0, 4 of lanes 0 to 3 in its halves: words (0, 1, 2, 3) of lanes 0-3 lie in
            // u[0], u[2], u[1], u[3], those of lanes 4-7 in u[4], u[6], u[5], u[7].
            const int kOrder[4] = {0, 2, 1, 3};
            for (int w = 0; w < 4; ++w)
            {
                x[8 * nHalf + w] =
                    __builtin_shufflevector(u[kOrder[w]], u[4 + kOrder[w]], 0, 1, 2, 3, 8, 9, 10, 11);
                x[8 * nHalf + w + 4] =
                    __builtin_shufflevector(u[kOrder[w]], u[4 + kOrder[w]], 4, 5, 6, 7, 12, 13, 14, 15);
            }
        }
        const Eight a0 = a, b0 = b, c0 = c, d0 = d;
        QV_MD5_STEPS(0, d ^ (b & (c ^ d)))
        QV_MD5_STEPS(16, c ^ (d & (b ^ c)))
        QV_MD5_STEPS(32, b ^ c ^ d)
        QV_MD5_STEPS(48, c ^ (b | ~d))
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        if (!bAnyLast)
            continue;
        std::memcpy(lanes.state[0], &a, sizeof a);
        std::memcpy(lanes.state[1], &b, sizeof b);
        std::memcpy(lanes.state[2], &c, sizeof c);
        std::memcpy(lanes.state[3], &d, sizeof d);
        lanes.Finish();
        std::memcpy(&a, lanes.state[0], sizeof a);
        std::memcpy(&b, lanes.state[1], sizeof b);
        std::memcpy(&c, lanes.state[2], sizeof c);
        std::memcpy(&d, lanes.state[3], sizeof d);
    }
}
#undef QV_MD5_STEPS
#undef QV_MD5_ROTATE

void DigestEightBaseline(const std::string_view* pMessages, size_t nMessages, unsigned char* pDigests)
{
    DigestEight(pMessages, nMessages, pDigests);
}

#ifdef QV_MD5_X86
__attribute__((target("avx2"))) void DigestEightAvx2(const std::string_view* pMessages, size_t nMessages,
                                                     unsigned char* pDigests)
{
    DigestEight(pMessages, nMessages, pDigests);
}

#define QV_MD5_AVX512 __attribute__((target("avx512f"), always_inline)) inline

// Every lane written: the unmasked forms of these instructions, spelt with a full mask because the
// intrinsics without one leave GCC 12 warning about their undefined pass-through value.
constexpr __mmask16 kAll16 = 0xffff;
constexpr __mmask8 kAll8 = 0xff;

// One step on sixteen lanes. The round functions as truth tables over (b, c, d): F = b ? c : d, G = d ? b
// : c, H = b ^ c ^ d, I = c ^ (b | ~d). pSine is kSine read through a pointer the compiler cannot see
// through, so that each constant is added from memory to all lanes at once instead of made in a register.
template <int j>
QV_MD5_AVX512 __m512i Step16(__m512i a, __m512i b, __m512i c, __m512i d, const __m512i* x,
                             const uint32_t* pSine)
{
    // Named constants, not table reads, so that unoptimised builds see the immediates too.
    constexpr int kFunction = j < 16 ? 0xca : j < 32 ? 0xe4 : j < 48 ? 0x96 : 0x39;
    constexpr int kRotation = kShift[j / 16][j % 4];
    const __m512i f = _mm512_ternarylogic_epi32(b, c, d, kFunction);
    const __m512i sum = _mm512_add_epi32(
        _mm512_add_epi32(a, f), _mm512_add_epi32(x[Word(j)], _mm512_set1_epi32(static_cast<int>(pSine[j]))));
    return _mm512_add_epi32(b, _mm512_maskz_rol_epi32(kAll16, sum, kRotation));
}

template <int... first>
QV_MD5_AVX512 void Steps16(__m512i& a, __m512i& b, __m512i& c, __m512i& d, const __m512i* x,
                           const uint32_t* pSine, std::integer_sequence<int, first...>)
{
    // Four steps at a time, the roles of the four values turning by one each step.
    ((a = Step16<4 * first>(a, b, c, d, x, pSine), d = Step16<4 * first + 1>(d, a, b, c, x, pSine),
      c = Step16<4 * first + 2>(c, d, a, b, x, pSine), b = Step16<4 * first + 3>(b, c, d, a, x, pSine)),
     ...);
}

__attribute__((target("avx512f"))) void DigestSixteenAvx512(const std::string_view* pMessages,
                                                            size_t nMessages, unsigned char* pDigests)
{
    Lanes<16> lanes(pMessages, nMessages, pDigests);
    __m512i a = _mm512_load_si512(lanes.state[0]);
    __m512i b = _mm512_load_si512(lanes.state[1]);
    __m512i c = _mm512_load_si512(lanes.state[2]);
    __m512i d = _mm512_load_si512(lanes.state[3]);
    while (lanes.nBusy > 0)
    {
        const bool bAnyLast = lanes.NextBlocks();
        // Sixteen blocks, one a register, turned so that x[w] holds word w of every lane: pairs of words,
        // then of pairs, interleaved within each 128-bit quarter, then the quarters gathered.
        __m512i r[16], t[16], u[16], x[16];
#pragma GCC unroll 16
        for (int l = 0; l < 16; ++l)
            r[l] = _mm512_loadu_si512(lanes.blocks[l]);
#pragma GCC unroll 8
        for (int l = 0; l < 16; l += 2)
        {
            t[l] = _mm512_maskz_unpacklo_epi32(kAll16, r[l], r[l + 1]);
            t[l + 1] = _mm512_maskz_unpackhi_epi32(kAll16, r[l], r[l + 1]);
        }
        // u[4g + k] holds, in quarter q, word 4q + k of lanes 4g to 4g + 3.
#pragma GCC unroll 4
        for (int g = 0; g < 16; g += 4)
        {
            u[g] = _mm512_maskz_unpacklo_epi64(kAll8, t[g], t[g + 2]);
            u[g + 1] = _mm512_maskz_unpackhi_epi64(kAll8, t[g], t[g + 2]);
            u[g + 2] = _mm512_maskz_unpacklo_epi64(kAll8, t[g + 1], t[g + 3]);
            u[g + 3] = _mm512_maskz_unpackhi_epi64(kAll8, t[g + 1], t[g + 3]);
        }
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k)
        {
            // Quarters 0, 1 (and 2, 3) of lane groups 0 and 1, then of groups 2 and 3.
            const __m512i low01 = _mm512_maskz_shuffle_i32x4(kAll16, u[k], u[4 + k], 0x44);
            const __m512i high01 = _mm512_maskz_shuffle_i32x4(kAll16, u[k], u[4 + k], 0xee);
            const __m512i low23 = _mm512_maskz_shuffle_i32x4(kAll16, u[8 + k], u[12 + k], 0x44);
            const __m512i high23 = _mm512_maskz_shuffle_i32x4(kAll16, u[8 + k], u[12 + k], 0xee);
            x[k] = _mm512_maskz_shuffle_i32x4(kAll16, low01, low23, 0x88);
            x[4 + k] = _mm512_maskz_shuffle_i32x4(kAll16, low01, low23, 0xdd);
            x[8 + k] = _mm512_maskz_shuffle_i32x4(kAll16, high01, high23, 0x88);
            x[12 + k] = _mm512_maskz_shuffle_i32x4(kAll16, high01, high23, 0xdd);
        }
        const __m512i a0 = a, b0 = b, c0 = c, d0 = d;
        const uint32_t* pSine = kSine;
        asm("" : "+r"(pSine));
        Steps16(a, b, c, d, x, pSine, std::make_integer_sequence<int, 16>());
        a = _mm512_add_epi32(a, a0);
        b = _mm512_add_epi32(b, b0);
        c = _mm512_add_epi32(c, c0);
        d = _mm512_add_epi32(d, d0);
        if (!bAnyLast)
            continue;
        _mm512_store_si512(lanes.state[0], a);
        _mm512_store_si512(lanes.state[1], b);
        _mm512_store_si512(lanes.state[2], c);
        _mm512_store_si512(lanes.state[3], d);
        lanes.Finish();
        a = _mm512_load_si512(lanes.state[0]);
        b = _mm512_load_si512(lanes.state[1]);
        c = _mm512_load_si512(lanes.state[2]);
        d = _mm512_load_si512(lanes.state[3]);
    }
}
#undef QV_MD5_AVX512
#endif

bool Runs(QvMD5::EManyCode eCode)
{
#ifdef QV_MD5_X86
    __builtin_cpu_init();
    switch (eCode)
    {
    case QvMD5::EManyCode::Baseline:
        return true;
    case QvMD5::EManyCode::Avx2:
        return __builtin_cpu_supports("avx2");
    case QvMD5::EManyCode::Avx512:
        return __builtin_cpu_supports("avx512f");
    }
    return false;
#else
    return eCode == QvMD5::EManyCode::Baseline;
#endif
}

QvMD5::EManyCode Best()
{
    for (QvMD5::EManyCode eCode : {QvMD5::EManyCode::Avx512, QvMD5::EManyCode::Avx2})
    {
        if (Runs(eCode))
            return eCode;
    }
    return QvMD5::EManyCode::Baseline;
}

// Chosen once when the library is loaded; a call made before that (another library's start) finds the
// baseline, which every processor runs.
const QvMD5::EManyCode s_eChosen = Best();

void Digest(QvMD5::EManyCode eCode, const std::string_view* pMessages, size_t nMessages,
            unsigned char* pDigests)
{
    switch (eCode)
    {
#ifdef QV_MD5_X86
    case QvMD5::EManyCode::Avx512:
        DigestSixteenAvx512(pMessages, nMessages, pDigests);
        return;
    case QvMD5::EManyCode::Avx2:
        DigestEightAvx2(pMessages, nMessages, pDigests);
        return;
#endif
    default:
        DigestEightBaseline(pMessages, nMessages, pDigests);
        return;
    }
}
} // namespace

QvMD5::EManyCode QvMD5::ManyCode()
{
    return s_eChosen;
}

int QvMD5::ManyLanes()
{
    return s_eChosen == EManyCode::Avx512 ? 16 : 8;
}

bool QvMD5::ManyWith(EManyCode eCode, const std::vector<std::string_view>& messages,
                     std::vector<std::string>& digests)
{
    digests.clear();
    if (!Runs(eCode))
        return false;
    std::vector<unsigned char> bytes(16 * messages.size());
    Digest(eCode, messages.data(), messages.size(), bytes.data());
    digests.reserve(messages.size());
    for (size_t i = 0; i < messages.size(); ++i)
        digests.push_back(bytesToHexString(bytes.data() + 16 * i, 16));
    return true;
}

std::vector<std::string> QvMD5::Many(const std::vector<std::string_view>& messages)
{
    std::vector<std::string> digests;
    ManyWith(s_eChosen, messages, digests);
    return digests;
}
