// Many MD5 digests at once: eight messages hashed side by side, one in each 32-bit lane of a vector, so
// that the eight dependent chains of additions and rotations keep the processor busy where one message
// leaves it waiting. Built for AVX2 and for the baseline, chosen when the library is loaded.
#include "morrowfen/objectmodel/QvMD5.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int kLanes = 8;
using Lanes = uint32_t __attribute__((vector_size(4 * kLanes)));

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

#define QV_MD5_ROTATE(x, s) (((x) << (s)) | ((x) >> (32 - (s))))
// Unrolled, so that each step's word, shift and constant are known when it is compiled.
#define QV_MD5_STEPS(first, FUNCTION)                                                                        \
    _Pragma("GCC unroll 16") for (int j = first; j < first + 16; ++j)                                        \
    {                                                                                                        \
        const Lanes f = FUNCTION;                                                                            \
        const Lanes sum = a + f + x[Word(j)] + kSine[j];                                                     \
        const int s = kShift[j / 16][j % 4];                                                                 \
        a = d;                                                                                               \
        d = c;                                                                                               \
        c = b;                                                                                               \
        b = b + QV_MD5_ROTATE(sum, s);                                                                       \
    }

__attribute__((target_clones("avx2", "default"))) void
DigestSideBySide(const std::string_view* pMessages, size_t nMessages, unsigned char* pDigests)
{
    Lane lanes[kLanes];
    Lanes a{}, b{}, c{}, d{};
    size_t nNext = 0;
    int nBusy = 0;
    const auto start = [&](int l)
    {
        if (nNext >= nMessages)
        {
            lanes[l].bBusy = false;
            return;
        }
        lanes[l].Start(pMessages[nNext], nNext);
        ++nNext;
        ++nBusy;
        a[l] = kStart[0];
        b[l] = kStart[1];
        c[l] = kStart[2];
        d[l] = kStart[3];
    };
    for (int l = 0; l < kLanes; ++l)
        start(l);
    static const unsigned char kIdle[64] = {};
    while (nBusy > 0)
    {
        bool last[kLanes] = {};
        const unsigned char* blocks[kLanes];
        for (int l = 0; l < kLanes; ++l)
            blocks[l] = lanes[l].bBusy ? lanes[l].Block(last[l]) : kIdle;
        // Each lane's block loaded whole, then turned so that vector i holds word i of every lane: an 8 x 8
        // transposition of each half of the blocks in three rounds of interleaving.
        Lanes x[16];
        for (int nHalf = 0; nHalf < 2; ++nHalf)
        {
            Lanes r[kLanes];
            for (int l = 0; l < kLanes; ++l)
            {
                std::memcpy(&r[l], blocks[l] + 32 * nHalf, sizeof r[l]);
                if constexpr (std::endian::native == std::endian::big)
                {
                    for (int i = 0; i < kLanes; ++i)
                        r[l][i] = __builtin_bswap32(r[l][i]);
                }
            }
            Lanes t[kLanes], u[kLanes];
            for (int l = 0; l < kLanes; l += 2)
            {
                t[l] = __builtin_shufflevector(r[l], r[l + 1], 0, 8, 1, 9, 4, 12, 5, 13);
                t[l + 1] = __builtin_shufflevector(r[l], r[l + 1], 2, 10, 3, 11, 6, 14, 7, 15);
            }
            for (int l = 0; l < kLanes; l += 4)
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
        const Lanes a0 = a, b0 = b, c0 = c, d0 = d;
        QV_MD5_STEPS(0, d ^ (b & (c ^ d)))
        QV_MD5_STEPS(16, c ^ (d & (b ^ c)))
        QV_MD5_STEPS(32, b ^ c ^ d)
        QV_MD5_STEPS(48, c ^ (b | ~d))
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        for (int l = 0; l < kLanes; ++l)
        {
            if (!last[l])
                continue;
            const uint32_t state[4] = {a[l], b[l], c[l], d[l]};
            for (int i = 0; i < 16; ++i)
                pDigests[16 * lanes[l].nMessage + i] =
                    static_cast<unsigned char>(state[i / 4] >> (8 * (i % 4)));
            --nBusy;
            start(l);
        }
    }
}
#undef QV_MD5_STEPS
#undef QV_MD5_ROTATE
} // namespace

std::vector<std::string> QvMD5::Many(const std::vector<std::string_view>& messages)
{
    std::vector<unsigned char> digests(16 * messages.size());
    DigestSideBySide(messages.data(), messages.size(), digests.data());
    std::vector<std::string> texts;
    texts.reserve(messages.size());
    for (size_t i = 0; i < messages.size(); ++i)
        texts.push_back(bytesToHexString(digests.data() + 16 * i, 16));
    return texts;
}
