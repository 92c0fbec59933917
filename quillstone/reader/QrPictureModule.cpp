#include "quillstone/reader/PdfQr.h"

// Results as UTF-8, not wide strings.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <zlib.h>

#include <climits>

namespace
{
std::vector<QString> ReadQrCodes(const QImage& image)
{
    std::vector<QString> codes;
    if (image.isNull())
        return codes;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setMaxNumberOfSymbols(4);
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints))
    {
        if (result.isValid())
            codes.push_back(QString::fromStdString(result.text()));
    }
    return codes;
}

bool Inflate(const char* data, std::size_t nSize, std::size_t nMaxBytes, QByteArray& out)
{
    if (nSize > UINT_MAX || nMaxBytes > (1u << 26))
        return false;
    out.resize(static_cast<qsizetype>(nMaxBytes));
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(nSize);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(nMaxBytes);
    const int nResult = inflate(&stream, Z_FINISH);
    const std::size_t nOut = nMaxBytes - stream.avail_out;
    inflateEnd(&stream);
    // Pixels past the picture's own are no picture's: only data that ends where the picture does is taken.
    if (nResult != Z_STREAM_END || nOut != nMaxBytes)
        return false;
    return true;
}
} // namespace

extern "C" __attribute__((visibility("default"))) const PdfQrModule* qv_pdf_qr_module()
{
    static const PdfQrModule s_module{&ReadQrCodes, &Inflate};
    return &s_module;
}
