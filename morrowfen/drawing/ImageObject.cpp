#include "morrowfen/drawing/ImageObject.h"
#include "morrowfen/objectmodel/QvCodes.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

QV_IMPLEMENT_DYNCREATE(CImageObject, QvObject)

namespace
{
constexpr DwResult kCannotReadFromFile = static_cast<DwResult>(9);

// Grey or colour with the one opacity, pixel by pixel; nothing changes for opaque colour. Grey takes each
// channel's share from a table made of the same products, added in the same order, so that every pixel
// comes out as from the formula; a seal or logo has tens of thousands of pixels, loaded in every grey run.
void Convert(QImage& image, int nColorMode, unsigned char nAlpha)
{
    const bool bGray = nColorMode == QvColorMode::BlackWhite || nColorMode == QvColorMode::Grey;
    if (nAlpha == 255 && !bGray)
        return;
    struct Shares
    {
        double m_red[256], m_green[256], m_blue[256];
    };
    static const Shares s_shares = []
    {
        Shares shares{};
        for (int i = 0; i < 256; ++i)
        {
            shares.m_red[i] = i * 0.299;
            shares.m_green[i] = i * 0.587;
            shares.m_blue[i] = i * 0.114;
        }
        return shares;
    }();
    const int nWidth = image.width();
    const int nHeight = image.height();
    for (int y = 0; y < nHeight; ++y)
    {
        QRgb* pLine = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < nWidth; ++x)
        {
            const QRgb c = pLine[x];
            if (bGray)
            {
                const int nGray = static_cast<int>((s_shares.m_green[qGreen(c)] + s_shares.m_blue[qBlue(c)]) +
                                                   s_shares.m_red[qRed(c)]) &
                                  0xFF;
                pLine[x] = qRgba(nGray, nGray, nGray, nAlpha);
            }
            else
            {
                pLine[x] = qRgba(qRed(c), qGreen(c), qBlue(c), nAlpha);
            }
        }
    }
}
} // namespace

DwResult CImageObject::LoadFromFile(const QString& strPath, int nColorMode, unsigned char nAlpha)
{
    if (strPath.isEmpty() || !QFileInfo(strPath).isFile())
        return kCannotReadFromFile;
    QImageReader reader(strPath);
    QImage image = reader.read();
    if (image.isNull())
        return kCannotReadFromFile;
    // Straight (not premultiplied) 32-bit pixels, so that the opacity is stored as given.
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return eMemoryAllocError;
    Convert(image, nColorMode, nAlpha);

    m_image = image;
    m_rotated = QImage();
    QImage copy = image.copy();
    if (copy.isNull())
        return eMemoryAllocError;
    Convert(copy, nColorMode, nAlpha);
    m_rotated = copy.transformed(QTransform().rotate(90));
    if (m_rotated.isNull())
        return eMemoryAllocError;
    m_strFilePath = strPath;
    m_nColorMode = nColorMode;
    m_nAlpha = nAlpha;
    return eOk;
}
