// The grey of a picture converted colour by colour, against Qt's conversion of the whole picture: the same
// bytes for every 32-bit picture. The input gives the format, the width and the pixels, repeated over the
// picture so that small inputs still make pictures past the size the shortcut starts at.
#include "quillstone/reader/PictureGrey.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 7)
        return 0;
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32,
                                      QImage::Format_ARGB32_Premultiplied};
    const QImage::Format eFormat = formats[pData[0] % 3];
    const int w = 256 + (pData[1] | (pData[2] & 0x3) << 8);
    const int h = 256 + pData[3] % 256;
    const uint8_t* pPixels = pData + 4;
    const size_t nPixels = (nSize - 4) / 4;
    if (nPixels == 0)
        return 0;
    QImage image(w, h, eFormat);
    if (image.isNull())
        return 0;
    size_t k = 0;
    for (int y = 0; y < h; ++y)
    {
        auto* pRow = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < w; ++x, k = (k + 1) % nPixels)
        {
            uint32_t nPixel = 0;
            std::memcpy(&nPixel, pPixels + 4 * k, 4);
            // Pixels the format allows only: Qt reads out of its tables for opaque pictures with another
            // alpha and premultiplied ones with a component above the alpha.
            if (eFormat == QImage::Format_RGB32)
                nPixel |= 0xff000000u;
            else if (eFormat == QImage::Format_ARGB32_Premultiplied)
            {
                const int a = qAlpha(nPixel);
                nPixel = qRgba(std::min(qRed(nPixel), a), std::min(qGreen(nPixel), a),
                               std::min(qBlue(nPixel), a), a);
            }
            pRow[x] = nPixel;
        }
    }
    const QImage ours = PictureGrey(image);
    const QImage qt = image.convertToFormat(QImage::Format_Grayscale8);
    if (ours.size() != qt.size() || ours.format() != qt.format())
        std::abort();
    for (int y = 0; y < h; ++y)
        if (std::memcmp(ours.constScanLine(y), qt.constScanLine(y), static_cast<size_t>(w)) != 0)
            std::abort();
    return 0;
}
