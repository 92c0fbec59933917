#pragma once

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <cstring>

// Ordered dithering with an 8 x 8 Bayer matrix, as one-bit output turns greys into ink: shared by the pages
// drawn for it and the pictures it dithers itself, so that both keep the same tones in the same pattern.
namespace QvDither
{
// The threshold on the 0..255 grey scale at a pixel: darker greys than it are ink.
inline int Threshold(int x, int y)
{
    static constexpr std::array<std::array<int, 8>, 8> kBayer = {{{0, 32, 8, 40, 2, 34, 10, 42},
                                                                  {48, 16, 56, 24, 50, 18, 58, 26},
                                                                  {12, 44, 4, 36, 14, 46, 6, 38},
                                                                  {60, 28, 52, 20, 62, 30, 54, 22},
                                                                  {3, 35, 11, 43, 1, 33, 9, 41},
                                                                  {51, 19, 59, 27, 49, 17, 57, 25},
                                                                  {15, 47, 7, 39, 13, 45, 5, 37},
                                                                  {63, 31, 55, 23, 61, 29, 53, 21}}};
    return kBayer[y & 7][x & 7] * 4 + 2;
}

// Row y of nWidth eight-bit greys (255 paper) as bits, 1 for ink, the first pixel in the highest bit; the
// bits past the last pixel are paper.
inline void GreyRowToInk(const uchar* pGrey, int nWidth, int y, uchar* pBits)
{
    int thresholds[8];
    for (int i = 0; i < 8; ++i)
        thresholds[i] = Threshold(i, y);
    // Eight pixels of paper, or of black, are one byte without a comparison each: a page is mostly paper.
    const int nWhole = nWidth / 8;
    for (int i = 0; i < nWhole; ++i)
    {
        std::uint64_t eight = 0;
        std::memcpy(&eight, pGrey + 8 * i, sizeof eight);
        if (eight == ~std::uint64_t(0))
            pBits[i] = 0;
        else if (eight == 0)
            pBits[i] = 0xff;
        else
        {
            uchar bits = 0;
            for (int k = 0; k < 8; ++k)
                bits |= static_cast<uchar>(pGrey[8 * i + k] < thresholds[k] ? 0x80 >> k : 0);
            pBits[i] = bits;
        }
    }
    if (nWidth % 8)
    {
        uchar bits = 0;
        for (int k = 0; k < nWidth % 8; ++k)
            bits |= static_cast<uchar>(pGrey[8 * nWhole + k] < thresholds[k] ? 0x80 >> k : 0);
        pBits[nWhole] = bits;
    }
}
} // namespace QvDither
