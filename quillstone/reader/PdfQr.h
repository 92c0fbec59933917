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
    // The texts of the QR codes in the picture (any turn), each as UTF-8 decoded.
    std::vector<QString> (*ReadQrCodes)(const QImage& image) = nullptr;
    // Inflates zlib data into out; false for damaged data or data that inflates past nMaxBytes.
    bool (*Inflate)(const char* data, std::size_t nSize, std::size_t nMaxBytes, QByteArray& out) = nullptr;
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
