#include "quillstone/reader/PdfQr.h"

#include "quillstone/reader/PdfModule.h"
#include "quillstone/reader/PdfPlainPages.h"

#include <QPainter>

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

QImage Decoded(const PdfPlainPicture& picture, const PdfQrModule& qr)
{
    const QByteArray stored = QByteArray::fromRawData(picture.m_data.data(),
                                                      static_cast<qsizetype>(picture.m_data.size()));
    if (picture.m_eFilter == PdfPlainPicture::EFilter::Dct)
    {
        QImage image;
        if (!image.loadFromData(stored, "JPEG") || image.width() != picture.m_nWidth ||
            image.height() != picture.m_nHeight)
            return QImage();
        return image.convertToFormat(QImage::Format_Grayscale8);
    }
    const bool bRgb = picture.m_eColour == PdfPlainPicture::EColour::Rgb;
    if (bRgb ? picture.m_nBits != 8 : picture.m_nBits != 8 && picture.m_nBits != 1)
        return QImage();
    const int nComponents = bRgb ? 3 : 1;
    const qsizetype nRow = (static_cast<qsizetype>(picture.m_nWidth) * nComponents * picture.m_nBits + 7) / 8;
    const qsizetype nBytes = nRow * picture.m_nHeight;
    QByteArray pixels;
    if (picture.m_eFilter == PdfPlainPicture::EFilter::Flate)
    {
        if (!qr.Inflate(picture.m_data.data(), picture.m_data.size(), static_cast<std::size_t>(nBytes), pixels))
            return QImage();
    }
    else
        pixels = stored;
    if (pixels.size() < nBytes)
        return QImage();
    QImage image(picture.m_nWidth, picture.m_nHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < picture.m_nHeight; ++y)
    {
        const auto* pRow = reinterpret_cast<const uchar*>(pixels.constData() + nRow * y);
        uchar* pOut = image.scanLine(y);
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
    return image;
}

// On white paper with a quiet zone, enlarged without smoothing when small.
QImage Framed(const QImage& image)
{
    const int nScale = std::max(1, kDecodeSide / std::max(image.width(), image.height()));
    const int w = image.width() * nScale, h = image.height() * nScale;
    const int nMargin = std::max(w, h) / 8;
    QImage framed(w + 2 * nMargin, h + 2 * nMargin, QImage::Format_Grayscale8);
    framed.fill(255);
    QPainter painter(&framed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(nMargin, nMargin, w, h), image);
    painter.end();
    return framed;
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
        const QImage image = Decoded(picture, *pQr);
        if (image.isNull())
            continue;
        for (const QString& strCode : pQr->ReadQrCodes(Framed(image)))
        {
            if (std::find(codes.begin(), codes.end(), strCode) == codes.end())
                codes.push_back(strCode);
        }
    }
    return codes;
}
