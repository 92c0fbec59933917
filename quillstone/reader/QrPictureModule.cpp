#include "quillstone/reader/PdfQr.h"

// Results as UTF-8, not wide strings.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <zlib.h>

#include <climits>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace
{
std::vector<QString> ReadQrCodes(const unsigned char* pGrey, int nWidth, int nHeight, int nStride)
{
    std::vector<QString> codes;
    if (!pGrey || nWidth <= 0 || nHeight <= 0 || nStride < nWidth)
        return codes;
    const ZXing::ImageView view(pGrey, nWidth, nHeight, ZXing::ImageFormat::Lum, nStride);
    // A picture of a code is mostly the code alone, upright, on white: read as such, with one threshold for
    // the whole picture, it takes a fraction of the search below, which runs only where that reads nothing
    // (several codes, a turned or damaged code, uneven light).
    const ZXing::Result pure = ZXing::ReadBarcode(view, ZXing::DecodeHints()
                                                            .setFormats(ZXing::BarcodeFormat::QRCode)
                                                            .setIsPure(true)
                                                            .setBinarizer(ZXing::Binarizer::GlobalHistogram)
                                                            .setTryRotate(false)
                                                            .setTryDownscale(false));
    if (pure.isValid())
    {
        codes.push_back(QString::fromStdString(pure.text()));
        return codes;
    }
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

// libjpeg ends the process on an error unless its handler jumps back out of it.
struct JpegErrors
{
    jpeg_error_mgr m_manager;
    std::jmp_buf m_jump;
};

[[noreturn]] void JpegFailed(j_common_ptr pInfo)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(pInfo->err)->m_jump, 1);
}

void JpegQuiet(j_common_ptr) {}

// Kept apart from the function that jumps: nothing here with a destructor lives across the jump.
bool DecodeInto(jpeg_decompress_struct& info, JpegErrors& errors, const char* data, std::size_t nSize,
                int nWidth, int nHeight, int nDenom, std::vector<unsigned char>& grey, int& nOutWidth,
                int& nOutHeight)
{
    if (setjmp(errors.m_jump))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data), static_cast<unsigned long>(nSize));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (info.image_width != static_cast<JDIMENSION>(nWidth) ||
        info.image_height != static_cast<JDIMENSION>(nHeight) ||
        (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr))
        return false;
    // Grey straight from the luminance: the colour planes are neither transformed nor converted.
    info.out_color_space = JCS_GRAYSCALE;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned int>(nDenom);
    if (!jpeg_start_decompress(&info))
        return false;
    nOutWidth = static_cast<int>(info.output_width);
    nOutHeight = static_cast<int>(info.output_height);
    if (info.output_components != 1 || nOutWidth <= 0 || nOutHeight <= 0)
        return false;
    grey.resize(static_cast<std::size_t>(nOutWidth) * static_cast<std::size_t>(nOutHeight));
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = grey.data() +
                       static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(nOutWidth);
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&info);
    // libjpeg reads past damage (data cut short, corrupt entropy data) with a warning, filling in grey.
    return errors.m_manager.num_warnings == 0;
}

bool DecodeJpegGrey(const char* data, std::size_t nSize, int nWidth, int nHeight, int nDenom,
                    std::vector<unsigned char>& grey, int& nOutWidth, int& nOutHeight)
{
    if (!data || nSize == 0 || nSize > ULONG_MAX || nWidth <= 0 || nHeight <= 0 ||
        (nDenom != 1 && nDenom != 2 && nDenom != 4 && nDenom != 8))
        return false;
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.m_manager);
    errors.m_manager.error_exit = &JpegFailed;
    errors.m_manager.output_message = &JpegQuiet;
    const bool bDecoded =
        DecodeInto(info, errors, data, nSize, nWidth, nHeight, nDenom, grey, nOutWidth, nOutHeight);
    jpeg_destroy_decompress(&info);
    return bDecoded;
}
} // namespace

extern "C" __attribute__((visibility("default"))) const PdfQrModule* qv_pdf_qr_module()
{
    static const PdfQrModule s_module{&ReadQrCodes, &Inflate, &DecodeJpegGrey};
    return &s_module;
}
