#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstddef>
#include <vector>

// The QR decoder (zxing-cpp) and the inflater the reader needs to read a code that a plain file stores as a
// picture, without drawing the page: a module of its own (libquillstone_qr.so beside libquillstone.so),
// opened in the program the first time such a picture is met, so that neither library is loaded at start.
struct PdfQrModule
{
    // The texts of the QR codes in an eight-bit grey picture (0 black; nStride bytes a row; any turn), each
    // as UTF-8 decoded.
    std::vector<QString> (*ReadQrCodes)(const unsigned char* pGrey, int nWidth, int nHeight,
                                        int nStride) = nullptr;
    // Inflates zlib data into out; false for damaged data or data that inflates past nMaxBytes.
    bool (*Inflate)(const char* data, std::size_t nSize, std::size_t nMaxBytes, QByteArray& out) = nullptr;
    // The luminance of a JPEG of nWidth x nHeight pixels (as its header must say), decoded at 1/nDenom of
    // its size (1, 2, 4 or 8; sides rounded up) into grey, its sides in nOutWidth and nOutHeight; false for
    // damaged data, other sizes, and colour spaces other than grey and YCbCr.
    bool (*DecodeJpegGrey)(const char* data, std::size_t nSize, int nWidth, int nHeight, int nDenom,
                           std::vector<unsigned char>& grey, int& nOutWidth, int& nOutHeight) = nullptr;
};

// The module, opened the first time; null, with the loader's reason in *pError, when it cannot be.
const PdfQrModule* PdfQr(QString* pError = nullptr);

// The texts of the QR codes that page nPage of a plain file (held whole in memory) stores as pictures of a
// code's shape (square, small, grey, RGB or one bit, Flate, DCT or not compressed), read from the file's
// bytes. Empty for a file that is not plain, a page without such pictures, or when the module cannot be
// opened: the page is then drawn to find its code.
std::vector<QString> ReadPlainPictureCodes(const char* data, std::size_t nSize, int nPage);

// The module's entry point, which PdfQr looks up by this name.
#define QV_PDF_QR_ENTRY "qv_pdf_qr_module"
