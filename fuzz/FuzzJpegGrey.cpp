// The luminance the QR module decodes from a JPEG (libjpeg straight to grey, at 1/1, 1/2, 1/4 and 1/8 of its
// size), against Qt's reading of the same bytes: where both read the picture whole, the sizes agree (the
// reduced ones rounded up) and every pixel at full size is within a few levels of the grey of Qt's colours;
// damaged input ends in a refusal, never a crash or a read out of bounds.
#include "quillstone/reader/PdfQr.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static const PdfQrModule* pQr = PdfQr();
    if (!pQr || nSize < 4)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(pData),
                                                     static_cast<qsizetype>(nSize));
    // The size the header names, as the reader would take it from the picture's dictionary.
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "jpeg");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 2048 || size.height() > 2048)
        return 0;
    std::vector<unsigned char> grey;
    int w = 0, h = 0;
    for (const int nDenom : {2, 4, 8})
    {
        if (pQr->DecodeJpegGrey(bytes.constData(), nSize, size.width(), size.height(), nDenom, grey, w, h) &&
            (w != (size.width() + nDenom - 1) / nDenom || h != (size.height() + nDenom - 1) / nDenom ||
             grey.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)))
            std::abort();
    }
    if (!pQr->DecodeJpegGrey(bytes.constData(), nSize, size.width(), size.height(), 1, grey, w, h))
        return 0;
    if (w != size.width() || h != size.height() ||
        grey.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        std::abort();
    // A size other than the header's is refused.
    std::vector<unsigned char> other;
    int ow = 0, oh = 0;
    if (pQr->DecodeJpegGrey(bytes.constData(), nSize, size.width() + 1, size.height(), 1, other, ow, oh))
        std::abort();
    QImage image;
    if (!image.loadFromData(bytes, "JPEG") || image.size() != size)
        return 0;
    // CMYK pictures are left to Qt by the module; grey and YCbCr ones are Qt's colours' luminance.
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
    {
        const auto* pRow = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
        {
            const QRgb c = pRow[x];
            // Colours outside what RGB holds are clipped per component, which moves their grey: only the
            // others are compared.
            const auto clipped = [](int n) { return n == 0 || n == 255; };
            if (clipped(qRed(c)) || clipped(qGreen(c)) || clipped(qBlue(c)))
                continue;
            const int nLuma = (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114 + 500) / 1000;
            const int nOurs =
                grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
            if (std::abs(nOurs - nLuma) > 3)
                std::abort();
        }
    }
    return 0;
}
