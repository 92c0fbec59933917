#pragma once

#include <QColorSpace>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <vector>

// A picture in eight-bit grey, byte for byte as QImage::convertToFormat gives it. Qt converts each colour
// through colour spaces, which for a drawn page costs about as much as drawing it; a page holds few
// distinct colours, so Qt converts each of them once and the pixels take their colour's grey. Pictures of
// many colours (photographs, scans) and other formats go to Qt whole.
inline QImage PictureGrey(const QImage& image)
{
    const QImage::Format eFormat = image.format();
    const bool bWords = eFormat == QImage::Format_ARGB32 || eFormat == QImage::Format_RGB32 ||
                        eFormat == QImage::Format_ARGB32_Premultiplied;
    const int w = image.width();
    const int h = image.height();
    // Small pictures convert quickly either way.
    if (!bWords || static_cast<qint64>(w) * h < 65536)
        return image.convertToFormat(QImage::Format_Grayscale8);

    // The distinct colours in an open-addressed table at most half full.
    constexpr int kBits = 17;
    constexpr std::size_t kSlots = std::size_t(1) << kBits;
    constexpr std::size_t kMaxColours = kSlots / 2;
    std::vector<uint32_t> keys(kSlots);
    std::vector<uint8_t> used(kSlots, 0);
    std::vector<uint8_t> greys(kSlots, 0);
    std::vector<uint32_t> colours;
    const auto slot = [&](uint32_t nColour)
    {
        std::size_t i = (nColour * 0x9E3779B1u) >> (32 - kBits);
        while (used[i] && keys[i] != nColour)
            i = (i + 1) & (kSlots - 1);
        return i;
    };
    for (int y = 0; y < h; ++y)
    {
        const auto* pRow = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        uint32_t nLast = ~pRow[0];
        for (int x = 0; x < w; ++x)
        {
            if (pRow[x] == nLast)
                continue;
            nLast = pRow[x];
            const std::size_t i = slot(nLast);
            if (used[i])
                continue;
            if (colours.size() >= kMaxColours)
                return image.convertToFormat(QImage::Format_Grayscale8);
            used[i] = 1;
            keys[i] = nLast;
            colours.push_back(nLast);
        }
    }
    // Every colour once, in a picture of the same format and colour space, converted by Qt.
    QImage palette(static_cast<int>(colours.size()), 1, eFormat);
    if (palette.isNull())
        return image.convertToFormat(QImage::Format_Grayscale8);
    palette.setColorSpace(image.colorSpace());
    std::copy(colours.begin(), colours.end(), reinterpret_cast<uint32_t*>(palette.scanLine(0)));
    const QImage paletteGrey = palette.convertToFormat(QImage::Format_Grayscale8);
    if (paletteGrey.isNull())
        return image.convertToFormat(QImage::Format_Grayscale8);
    const uchar* pGreys = paletteGrey.constScanLine(0);
    for (std::size_t c = 0; c < colours.size(); ++c)
        greys[slot(colours[c])] = pGreys[c];

    QImage grey(w, h, QImage::Format_Grayscale8);
    if (grey.isNull())
        return grey;
    grey.setColorSpace(paletteGrey.colorSpace());
    grey.setDotsPerMeterX(image.dotsPerMeterX());
    grey.setDotsPerMeterY(image.dotsPerMeterY());
    for (int y = 0; y < h; ++y)
    {
        const auto* pRow = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        uchar* pOut = grey.scanLine(y);
        uint32_t nLast = pRow[0];
        uint8_t nGrey = greys[slot(nLast)];
        for (int x = 0; x < w; ++x)
        {
            if (pRow[x] != nLast)
            {
                nLast = pRow[x];
                nGrey = greys[slot(nLast)];
            }
            pOut[x] = nGrey;
        }
    }
    return grey;
}

// The grey picture's levels spread over the whole range where they span less of it: a pale scan (grey ink
// on grey paper) whose modules the decoder's thresholds do not tell apart. Null where they span enough. The
// darkest and lightest two hundredths of the pixels are left out of the span: noise.
inline QImage SpreadGreyLevels(const QImage& grey)
{
    constexpr int kNarrowSpan = 192;
    std::vector<qint64> counts(256, 0);
    for (int y = 0; y < grey.height(); ++y)
    {
        const uchar* pRow = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++counts[pRow[x]];
    }
    const qint64 nOutliers = qint64(grey.width()) * grey.height() / 200;
    int nLow = 0, nHigh = 255;
    for (qint64 nSeen = counts[0]; nLow < 255 && nSeen <= nOutliers; nSeen += counts[++nLow])
    {
    }
    for (qint64 nSeen = counts[255]; nHigh > 0 && nSeen <= nOutliers; nSeen += counts[--nHigh])
    {
    }
    if (nHigh - nLow >= kNarrowSpan || nHigh <= nLow)
        return QImage();
    uchar levels[256];
    for (int v = 0; v < 256; ++v)
        levels[v] = static_cast<uchar>(std::clamp((v - nLow) * 255 / (nHigh - nLow), 0, 255));
    QImage spread(grey.size(), QImage::Format_Grayscale8);
    if (spread.isNull())
        return spread;
    for (int y = 0; y < grey.height(); ++y)
    {
        const uchar* pRow = grey.constScanLine(y);
        uchar* pOut = spread.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            pOut[x] = levels[pRow[x]];
    }
    return spread;
}
