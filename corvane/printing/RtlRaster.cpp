#include "corvane/printing/RtlRaster.h"

#include <algorithm>
#include <array>

namespace
{
const char kEsc = '\x1b';

QByteArray Escape(const char* pszGroup, int nValue, char chCommand)
{
    return QByteArray(1, kEsc) + pszGroup + QByteArray::number(nValue) + chCommand;
}

// Ordered dithering thresholds (8 x 8 Bayer matrix) on the 0..255 grey scale.
int Threshold(int x, int y)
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

QByteArray Row(const QImage& image, int y, QvRtl::EPixels ePixels)
{
    const int w = image.width();
    const QRgb* pIn = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    QByteArray row(QvRtl::RowBytes(w, ePixels), '\0');
    uchar* pOut = reinterpret_cast<uchar*>(row.data());
    switch (ePixels)
    {
    case QvRtl::EPixels::OneBit:
        for (int x = 0; x < w; ++x)
            if (qGray(pIn[x]) < Threshold(x, y))
                pOut[x / 8] |= static_cast<uchar>(0x80 >> (x % 8));
        break;
    case QvRtl::EPixels::Grey:
        for (int x = 0; x < w; ++x)
            pOut[x] = static_cast<uchar>(255 - qGray(pIn[x]));
        break;
    case QvRtl::EPixels::Rgb:
        for (int x = 0; x < w; ++x)
        {
            pOut[3 * x] = static_cast<uchar>(qRed(pIn[x]));
            pOut[3 * x + 1] = static_cast<uchar>(qGreen(pIn[x]));
            pOut[3 * x + 2] = static_cast<uchar>(qBlue(pIn[x]));
        }
        break;
    }
    return row;
}

} // namespace

namespace QvRtl
{
QByteArray RunLength(const QByteArray& row)
{
    QByteArray out;
    out.reserve(row.size() / 4 + 2);
    for (qsizetype i = 0; i < row.size();)
    {
        qsizetype n = 1;
        while (i + n < row.size() && n < 256 && row[i + n] == row[i])
            ++n;
        out += static_cast<char>(n - 1);
        out += row[i];
        i += n;
    }
    return out;
}

QByteArray PackBits(const QByteArray& row)
{
    QByteArray out;
    out.reserve(row.size() / 4 + 2);
    const qsizetype n = row.size();
    qsizetype i = 0;
    auto runAt = [&](qsizetype j)
    {
        qsizetype r = 1;
        while (j + r < n && r < 128 && row[j + r] == row[j])
            ++r;
        return r;
    };
    while (i < n)
    {
        const qsizetype r = runAt(i);
        if (r >= 2)
        {
            out += static_cast<char>(1 - r);
            out += row[i];
            i += r;
            continue;
        }
        // Literal bytes up to the next run of three, which a repeat codes shorter.
        qsizetype j = i + 1;
        while (j < n && j - i < 128 && runAt(j) < 3)
            ++j;
        out += static_cast<char>(j - i - 1);
        out += row.mid(i, j - i);
        i = j;
    }
    return out;
}

QByteArray DeltaRow(const QByteArray& row, const QByteArray& seed)
{
    QByteArray out;
    const qsizetype n = row.size();
    auto same = [&](qsizetype i) { return i < seed.size() ? row[i] == seed[i] : row[i] == '\0'; };
    qsizetype nPos = 0; // the byte after the last one replaced
    qsizetype i = 0;
    while (i < n)
    {
        if (same(i))
        {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && j - i < 8 && !same(j))
            ++j;
        const qsizetype nOffset = i - nPos;
        const int nCount = static_cast<int>(j - i);
        out += static_cast<char>(((nCount - 1) << 5) | static_cast<int>(std::min<qsizetype>(nOffset, 31)));
        if (nOffset >= 31)
        {
            qsizetype nRest = nOffset - 31;
            for (; nRest >= 255; nRest -= 255)
                out += '\xff';
            out += static_cast<char>(nRest);
        }
        out += row.mid(i, nCount);
        nPos = j;
        i = j;
    }
    return out;
}

QByteArray Configuration(EPixels ePixels)
{
    const QByteArray esc(1, kEsc);
    QByteArray text;
    if (ePixels == EPixels::Rgb)
        text = esc + "*v6W" + QByteArray("\x00\x03\x08\x08\x08\x08", 6);
    else
    {
        // Indexed pixels with every palette entry set, so that no reader has to know the default palettes.
        const bool bOneBit = ePixels == EPixels::OneBit;
        text = esc + "*v6W" + QByteArray("\x00\x01", 2) + QByteArray(1, bOneBit ? '\x01' : '\x08') +
               QByteArray("\x08\x08\x08", 3);
        const int nEntries = bOneBit ? 2 : 256;
        for (int i = 0; i < nEntries; ++i)
        {
            const QByteArray value = QByteArray::number(bOneBit ? (i == 0 ? 255 : 0) : 255 - i);
            text += esc + "*v" + value + 'a' + value + 'b' + value + 'c' + QByteArray::number(i) + 'I';
        }
    }
    // White pixels leave what lies below them, as the page's white leaves the watermarks under it.
    return text + esc + "*v0N";
}

QByteArray Rows(const QImage& opaque, EPixels ePixels)
{
    const QImage image = opaque.convertToFormat(QImage::Format_RGB32);
    QByteArray out;
    QByteArray seed(RowBytes(image.width(), ePixels), '\0');
    int nMethod = -1;
    for (int y = 0; y < image.height(); ++y)
    {
        const QByteArray row = Row(image, y, ePixels);
        const QByteArray coded[3] = {RunLength(row), PackBits(row), DeltaRow(row, seed)};
        int nBest = 0;
        qsizetype nBestCost = -1;
        for (int m = 0; m < 3; ++m)
        {
            const qsizetype nCost = coded[m].size() + (m + 1 == nMethod ? 0 : 5);
            if (nBestCost < 0 || nCost < nBestCost)
            {
                nBest = m;
                nBestCost = nCost;
            }
        }
        if (nBest + 1 != nMethod)
        {
            nMethod = nBest + 1;
            out += Escape("*b", nMethod, 'M');
        }
        out += Escape("*b", static_cast<int>(coded[nBest].size()), 'W') + coded[nBest];
        seed = row;
    }
    return out;
}

int RowBytes(int nWidth, EPixels ePixels)
{
    switch (ePixels)
    {
    case EPixels::OneBit:
        return (nWidth + 7) / 8;
    case EPixels::Grey:
        return nWidth;
    case EPixels::Rgb:
        break;
    }
    return 3 * nWidth;
}
} // namespace QvRtl
