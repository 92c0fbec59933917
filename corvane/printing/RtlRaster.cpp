#include "corvane/printing/RtlRaster.h"
#include "morrowfen/drawing/OrderedDither.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
const char kEsc = '\x1b';

QByteArray Escape(const char* pszGroup, int nValue, char chCommand)
{
    return QByteArray(1, kEsc) + pszGroup + QByteArray::number(nValue) + chCommand;
}

// The encoders write into a buffer of the worst case's size: each returns the bytes written.
// Method 1: pairs of (repeat count - 1, byte); at most twice the row.
qsizetype RunLengthInto(const uchar* pRow, qsizetype n, uchar* pOut)
{
    uchar* const pStart = pOut;
    for (qsizetype i = 0; i < n;)
    {
        const uchar c = pRow[i];
        qsizetype r = 1;
        while (i + r < n && r < 256 && pRow[i + r] == c)
            ++r;
        *pOut++ = static_cast<uchar>(r - 1);
        *pOut++ = c;
        i += r;
    }
    return pOut - pStart;
}

// Method 2: at most the row and one control byte in 128.
qsizetype PackBitsInto(const uchar* pRow, qsizetype n, uchar* pOut)
{
    uchar* const pStart = pOut;
    // Whether a run of three (which a repeat codes shorter than literals) starts at j.
    const auto runOfThree = [&](qsizetype j)
    { return j + 2 < n && pRow[j + 1] == pRow[j] && pRow[j + 2] == pRow[j]; };
    qsizetype i = 0;
    while (i < n)
    {
        qsizetype r = 1;
        while (i + r < n && r < 128 && pRow[i + r] == pRow[i])
            ++r;
        if (r >= 2)
        {
            *pOut++ = static_cast<uchar>(static_cast<char>(1 - r));
            *pOut++ = pRow[i];
            i += r;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && j - i < 128 && !runOfThree(j))
            ++j;
        *pOut++ = static_cast<uchar>(j - i - 1);
        std::memcpy(pOut, pRow + i, static_cast<std::size_t>(j - i));
        pOut += j - i;
        i = j;
    }
    return pOut - pStart;
}

// Method 3: at most the row, a command byte in eight and the offsets' bytes.
qsizetype DeltaRowInto(const uchar* pRow, qsizetype n, const uchar* pSeed, qsizetype nSeed, uchar* pOut)
{
    uchar* const pStart = pOut;
    const auto same = [&](qsizetype i) { return i < nSeed ? pRow[i] == pSeed[i] : pRow[i] == 0; };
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
        *pOut++ =
            static_cast<uchar>(((nCount - 1) << 5) | static_cast<int>(std::min<qsizetype>(nOffset, 31)));
        if (nOffset >= 31)
        {
            qsizetype nRest = nOffset - 31;
            for (; nRest >= 255; nRest -= 255)
                *pOut++ = 0xff;
            *pOut++ = static_cast<uchar>(nRest);
        }
        std::memcpy(pOut, pRow + i, static_cast<std::size_t>(nCount));
        pOut += nCount;
        nPos = j;
        i = j;
    }
    return pOut - pStart;
}

// The worst case of each method for a row of n bytes.
qsizetype EncodedRoom(qsizetype n)
{
    return 2 * n + 2 * (n / 31 + 2) + 16;
}

QByteArray Encoded(qsizetype (*fnEncode)(const uchar*, qsizetype, uchar*), const QByteArray& row)
{
    QByteArray out(EncodedRoom(row.size()), Qt::Uninitialized);
    out.resize(fnEncode(reinterpret_cast<const uchar*>(row.constData()), row.size(),
                        reinterpret_cast<uchar*>(out.data())));
    return out;
}

// One row of the picture laid over white paper (premultiplied pixels, the opacity out of 255) in the form.
// Paper (no ink at all, or white ink) is most of a page: it is passed over at once.
void Row(const QRgb* pIn, int w, int y, int nOpacity, QvRtl::EPixels ePixels, uchar* pOut)
{
    const auto paper = [](QRgb p) { return p == 0 || p == 0xffffffffu; };
    const auto over = [nOpacity](int c, int a)
    {
        // White where the pixel lets the paper through: 255 - (a - c) at full opacity.
        return nOpacity == 255 ? 255 - (a - c) : 255 - ((a - c) * nOpacity + 127) / 255;
    };
    const auto grey = [&over](QRgb p)
    {
        const int a = qAlpha(p);
        return qGray(over(qRed(p), a), over(qGreen(p), a), over(qBlue(p), a));
    };
    switch (ePixels)
    {
    case QvRtl::EPixels::OneBit:
    {
        int thresholds[8];
        for (int i = 0; i < 8; ++i)
            thresholds[i] = QvDither::Threshold(i, y);
        std::memset(pOut, 0, static_cast<std::size_t>((w + 7) / 8));
        for (int x = 0; x < w; ++x)
            if (!paper(pIn[x]) && grey(pIn[x]) < thresholds[x & 7])
                pOut[x / 8] |= static_cast<uchar>(0x80 >> (x % 8));
        break;
    }
    case QvRtl::EPixels::Grey:
        for (int x = 0; x < w; ++x)
            pOut[x] = paper(pIn[x]) ? 0 : static_cast<uchar>(255 - grey(pIn[x]));
        break;
    case QvRtl::EPixels::Rgb:
        for (int x = 0; x < w; ++x)
        {
            const QRgb p = pIn[x];
            if (paper(p))
            {
                pOut[3 * x] = pOut[3 * x + 1] = pOut[3 * x + 2] = 255;
                continue;
            }
            const int a = qAlpha(p);
            pOut[3 * x] = static_cast<uchar>(over(qRed(p), a));
            pOut[3 * x + 1] = static_cast<uchar>(over(qGreen(p), a));
            pOut[3 * x + 2] = static_cast<uchar>(over(qBlue(p), a));
        }
        break;
    }
}

// Whether a picture is drawn opaque in the output's depth (one bit: ink 1 with white and black as its
// colours), or in eight-bit grey for one bit: its rows are then taken as they are.
bool IsPaperPicture(const QImage& image, QvRtl::EPixels ePixels)
{
    switch (image.format())
    {
    case QImage::Format_RGB888:
        return ePixels == QvRtl::EPixels::Rgb;
    case QImage::Format_Grayscale8:
        return ePixels != QvRtl::EPixels::Rgb;
    case QImage::Format_Mono:
        return ePixels == QvRtl::EPixels::OneBit &&
               image.colorTable() == QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)};
    default:
        return false;
    }
}

// A row of such a picture in the form.
void PaperRow(const QImage& image, int y, QvRtl::EPixels ePixels, uchar* pOut)
{
    const uchar* pIn = image.constScanLine(y);
    const int w = image.width();
    if (image.format() == QImage::Format_Mono)
    {
        const int nBytes = (w + 7) / 8;
        std::memcpy(pOut, pIn, static_cast<std::size_t>(nBytes));
        // The bits past the last pixel stay paper.
        if (w % 8)
            pOut[nBytes - 1] &= static_cast<uchar>(0xff00 >> (w % 8));
        return;
    }
    if (ePixels == QvRtl::EPixels::Rgb)
    {
        std::memcpy(pOut, pIn, static_cast<std::size_t>(3) * w);
        return;
    }
    if (ePixels == QvRtl::EPixels::Grey)
    {
        for (int x = 0; x < w; ++x)
            pOut[x] = static_cast<uchar>(255 - pIn[x]);
        return;
    }
    QvDither::GreyRowToInk(pIn, w, y, pOut);
}

} // namespace

namespace QvRtl
{
QByteArray RunLength(const QByteArray& row)
{
    return Encoded(&RunLengthInto, row);
}

QByteArray PackBits(const QByteArray& row)
{
    return Encoded(&PackBitsInto, row);
}

QByteArray DeltaRow(const QByteArray& row, const QByteArray& seed)
{
    QByteArray out(EncodedRoom(row.size()), Qt::Uninitialized);
    out.resize(DeltaRowInto(reinterpret_cast<const uchar*>(row.constData()), row.size(),
                            reinterpret_cast<const uchar*>(seed.constData()), seed.size(),
                            reinterpret_cast<uchar*>(out.data())));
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
    return Rows(opaque, 1.0, ePixels);
}

QByteArray Rows(const QImage& picture, double dOpacity, EPixels ePixels)
{
    const int nOpacity = qRound(std::clamp(dOpacity, 0.0, 1.0) * 255);
    // A picture already in the output's depth is read as it is; premultiplied pixels lie over white with
    // one subtraction; opaque ones already are.
    const bool bPaper = nOpacity == 255 && IsPaperPicture(picture, ePixels);
    const QImage image = bPaper || picture.format() == QImage::Format_ARGB32_Premultiplied ||
                                 picture.format() == QImage::Format_RGB32
                             ? picture
                             : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qsizetype n = RowBytes(image.width(), ePixels);
    std::vector<uchar> row(static_cast<std::size_t>(n)), seed(static_cast<std::size_t>(n), 0);
    std::vector<uchar> coded[3];
    for (std::vector<uchar>& each : coded)
        each.resize(static_cast<std::size_t>(EncodedRoom(n)));
    QByteArray out;
    int nMethod = -1;
    for (int y = 0; y < image.height(); ++y)
    {
        if (bPaper)
            PaperRow(image, y, ePixels, row.data());
        else
            Row(reinterpret_cast<const QRgb*>(image.constScanLine(y)), image.width(), y, nOpacity, ePixels,
                row.data());
        qsizetype sizes[3] = {-1, -1, 0};
        int nBest = 2;
        // The seed row again, already in delta rows: nothing codes shorter than nothing.
        if (nMethod != 3 || row != seed)
        {
            sizes[0] = RunLengthInto(row.data(), n, coded[0].data());
            sizes[1] = PackBitsInto(row.data(), n, coded[1].data());
            sizes[2] = DeltaRowInto(row.data(), n, seed.data(), n, coded[2].data());
            qsizetype nBestCost = -1;
            for (int m = 0; m < 3; ++m)
            {
                const qsizetype nCost = sizes[m] + (m + 1 == nMethod ? 0 : 5);
                if (nBestCost < 0 || nCost < nBestCost)
                {
                    nBest = m;
                    nBestCost = nCost;
                }
            }
        }
        if (nBest + 1 != nMethod)
        {
            nMethod = nBest + 1;
            out += Escape("*b", nMethod, 'M');
        }
        out += Escape("*b", static_cast<int>(sizes[nBest]), 'W');
        out.append(reinterpret_cast<const char*>(coded[nBest].data()), sizes[nBest]);
        std::swap(seed, row);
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
