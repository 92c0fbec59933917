#include "quillstone/reader/PdfQr.h"

#include "quillstone/reader/PdfModule.h"
#include "quillstone/reader/PdfPlainPages.h"


#include <algorithm>

namespace
{
// Invoice codes are 20 mm wide: a picture of one is square and holds at most a few hundred pixels a side at
// the resolutions issuers use; larger or oblong pictures are photographs, logos, scans.
constexpr int kMinSide = 21;
constexpr int kMaxSide = 1200;
// zxing finds codes of a few pixels a module poorly: small pictures are enlarged to about this side.
constexpr int kDecodeSide = 240;

bool CodeShaped(const PdfPlainPicture& picture)
{
    const int w = picture.m_nWidth, h = picture.m_nHeight;
    return w >= kMinSide && h >= kMinSide && w <= kMaxSide && h <= kMaxSide && std::abs(w - h) * 20 <= w;
}

// A picture in eight-bit grey, 0 black, rows packed.
struct Grey
{
    std::vector<unsigned char> m_pixels;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

// Codes on invoices hold up to about 33 modules a side: a JPEG of a code is first decoded at the smallest
// size that keeps this many pixels a side (libjpeg scales while it decodes, at a fraction of the cost), and
// at its own size only where that reads no code.
constexpr int kReducedSide = 100;

bool DecodedJpeg(const PdfPlainPicture& picture, const PdfQrModule& qr, int nDenom, Grey& grey)
{
    if (qr.DecodeJpegGrey(picture.m_data.data(), picture.m_data.size(), picture.m_nWidth, picture.m_nHeight,
                          nDenom, grey.m_pixels, grey.m_nWidth, grey.m_nHeight))
        return true;
    if (nDenom != 1)
        return false;
    // What libjpeg is not asked to turn grey itself (CMYK, Adobe's RGB) is read as Qt reads it.
    const QByteArray stored = QByteArray::fromRawData(picture.m_data.data(),
                                                      static_cast<qsizetype>(picture.m_data.size()));
    QImage image;
    if (!image.loadFromData(stored, "JPEG") || image.width() != picture.m_nWidth ||
        image.height() != picture.m_nHeight)
        return false;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    grey.m_nWidth = image.width();
    grey.m_nHeight = image.height();
    grey.m_pixels.resize(static_cast<std::size_t>(grey.m_nWidth) * static_cast<std::size_t>(grey.m_nHeight));
    for (int y = 0; y < grey.m_nHeight; ++y)
        std::copy_n(image.constScanLine(y), grey.m_nWidth,
                    grey.m_pixels.begin() + static_cast<std::ptrdiff_t>(y) * grey.m_nWidth);
    return true;
}

bool Decoded(const PdfPlainPicture& picture, const PdfQrModule& qr, Grey& grey)
{
    const bool bRgb = picture.m_eColour == PdfPlainPicture::EColour::Rgb;
    if (bRgb ? picture.m_nBits != 8 : picture.m_nBits != 8 && picture.m_nBits != 1)
        return false;
    const int nComponents = bRgb ? 3 : 1;
    const qsizetype nRow = (static_cast<qsizetype>(picture.m_nWidth) * nComponents * picture.m_nBits + 7) / 8;
    const qsizetype nBytes = nRow * picture.m_nHeight;
    QByteArray pixels;
    if (picture.m_eFilter == PdfPlainPicture::EFilter::Flate)
    {
        if (!qr.Inflate(picture.m_data.data(), picture.m_data.size(), static_cast<std::size_t>(nBytes), pixels))
            return false;
    }
    else
        pixels = QByteArray::fromRawData(picture.m_data.data(), static_cast<qsizetype>(picture.m_data.size()));
    if (pixels.size() < nBytes)
        return false;
    grey.m_nWidth = picture.m_nWidth;
    grey.m_nHeight = picture.m_nHeight;
    grey.m_pixels.resize(static_cast<std::size_t>(grey.m_nWidth) * static_cast<std::size_t>(grey.m_nHeight));
    for (int y = 0; y < picture.m_nHeight; ++y)
    {
        const auto* pRow = reinterpret_cast<const uchar*>(pixels.constData() + nRow * y);
        uchar* pOut = grey.m_pixels.data() + static_cast<std::ptrdiff_t>(y) * grey.m_nWidth;
        for (int x = 0; x < picture.m_nWidth; ++x)
        {
            if (bRgb)
                pOut[x] = static_cast<uchar>((pRow[3 * x] * 30 + pRow[3 * x + 1] * 59 + pRow[3 * x + 2] * 11) / 100);
            else if (picture.m_nBits == 8)
                pOut[x] = pRow[x];
            else
            {
                // A grey picture's 0 is black, and a mask paints (in black, for a code) where its bit is 0.
                pOut[x] = (pRow[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            }
        }
    }
    return true;
}

// On white paper with a quiet zone, enlarged without smoothing when small (each pixel repeated).
Grey Framed(const Grey& grey)
{
    const int nScale = std::max(1, kDecodeSide / std::max(grey.m_nWidth, grey.m_nHeight));
    const int w = grey.m_nWidth * nScale, h = grey.m_nHeight * nScale;
    const int nMargin = std::max(w, h) / 8;
    Grey framed;
    framed.m_nWidth = w + 2 * nMargin;
    framed.m_nHeight = h + 2 * nMargin;
    framed.m_pixels.assign(static_cast<std::size_t>(framed.m_nWidth) * static_cast<std::size_t>(framed.m_nHeight),
                           255);
    for (int y = 0; y < h; ++y)
    {
        const unsigned char* pRow =
            grey.m_pixels.data() + static_cast<std::ptrdiff_t>(y / nScale) * grey.m_nWidth;
        unsigned char* pOut =
            framed.m_pixels.data() + static_cast<std::ptrdiff_t>(nMargin + y) * framed.m_nWidth + nMargin;
        if (nScale == 1)
            std::copy_n(pRow, w, pOut);
        else
        {
            for (int x = 0; x < w; ++x)
                pOut[x] = pRow[x / nScale];
        }
    }
    return framed;
}

std::vector<QString> CodesIn(const Grey& grey, const PdfQrModule& qr)
{
    const Grey framed = Framed(grey);
    return qr.ReadQrCodes(framed.m_pixels.data(), framed.m_nWidth, framed.m_nHeight, framed.m_nWidth);
}

// The codes a picture holds: a JPEG at a reduced size first.
std::vector<QString> PictureCodes(const PdfPlainPicture& picture, const PdfQrModule& qr)
{
    Grey grey;
    if (picture.m_eFilter != PdfPlainPicture::EFilter::Dct)
        return Decoded(picture, qr, grey) ? CodesIn(grey, qr) : std::vector<QString>();
    int nDenom = 1;
    while (nDenom < 8 && std::min(picture.m_nWidth, picture.m_nHeight) / (2 * nDenom) >= kReducedSide)
        nDenom *= 2;
    if (nDenom > 1 && DecodedJpeg(picture, qr, nDenom, grey))
    {
        std::vector<QString> codes = CodesIn(grey, qr);
        if (!codes.empty())
            return codes;
    }
    return DecodedJpeg(picture, qr, 1, grey) ? CodesIn(grey, qr) : std::vector<QString>();
}
} // namespace

const PdfQrModule* PdfQr(QString* pError)
{
    static QString s_strError;
    static const PdfQrModule* pModule = []() -> const PdfQrModule*
    {
        const auto pEntry = PdfModuleEntry<const PdfQrModule* (*)()>(QV_PDF_QR_MODULE, QV_PDF_QR_ENTRY,
                                                                     s_strError);
        return pEntry ? pEntry() : nullptr;
    }();
    if (pModule == nullptr && pError)
        *pError = s_strError;
    return pModule;
}

std::vector<QString> ReadPlainPictureCodes(const char* data, std::size_t nSize, int nPage)
{
    std::vector<QString> codes;
    std::vector<PdfPlainPicture> pictures;
    if (!ReadPlainPagePictures(data, nSize, nPage, pictures))
        return codes;
    const PdfQrModule* pQr = nullptr;
    for (const PdfPlainPicture& picture : pictures)
    {
        if (!CodeShaped(picture))
            continue;
        if (!pQr && !(pQr = PdfQr()))
            return codes;
        for (const QString& strCode : PictureCodes(picture, *pQr))
        {
            if (std::find(codes.begin(), codes.end(), strCode) == codes.end())
                codes.push_back(strCode);
        }
    }
    return codes;
}
