#include "quillstone/reader/PdfInvoiceIdentity.h"
#include "quillstone/reader/PdfQr.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/support/QrInvoicePdf.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

namespace
{
QByteArray Deflated(const QByteArray& bytes)
{
    // qCompress puts the length before the zlib stream.
    return qCompress(bytes, 9).mid(4);
}

// A one-page plain file whose page draws the picture stored as given (its dictionary's entries past the
// subtype and size, and its stream), 20 mm wide near the top left corner, as invoices print their codes.
QByteArray PlainFile(const QByteArray& pictureEntries, const QByteArray& stream, bool bIndirectLength)
{
    std::vector<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 5 0 R >> >> "
        "/Contents 4 0 R >>",
    };
    const QByteArray content = "q 57 0 0 57 28 760 cm /Im1 Do Q";
    objects.push_back("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    const QByteArray length = bIndirectLength ? QByteArray("6 0 R") : QByteArray::number(stream.size());
    objects.push_back("<< /Type /XObject /Subtype /Image " + pictureEntries + " /Length " + length +
                      " >>\nstream\n" + stream + "\nendstream");
    if (bIndirectLength)
        objects.push_back(QByteArray::number(stream.size()));
    return QrInvoicePdf::ClassicPdf(objects, {}, "%PDF-1.4\n");
}

// The code's modules, k pixels each, with a quiet zone of two modules: dark modules black.
QImage CodePicture(const QString& strText, int k)
{
    return QrInvoicePdf::CodePicture(QrInvoicePdf::Modules(strText), k);
}

QByteArray RgbBytes(const QImage& image)
{
    QByteArray bytes;
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            const int v = image.constScanLine(y)[x];
            // Slightly yellow paper: the code reads through the grey it makes.
            bytes.append(static_cast<char>(v))
                .append(static_cast<char>(v))
                .append(static_cast<char>(v * 9 / 10));
        }
    }
    return bytes;
}

// One bit a pixel, rows padded to bytes; bSetIsDark: dark pixels are the set bits.
QByteArray BitBytes(const QImage& image, bool bSetIsDark)
{
    QByteArray bytes;
    for (int y = 0; y < image.height(); ++y)
    {
        QByteArray row((image.width() + 7) / 8, '\0');
        for (int x = 0; x < image.width(); ++x)
        {
            if ((image.constScanLine(y)[x] < 128) == bSetIsDark)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
        bytes += row;
    }
    return bytes;
}

QByteArray Jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

std::vector<QString> PictureCodes(const QTemporaryDir& dir, const QByteArray& file)
{
    const QString strPath = dir.filePath(QStringLiteral("picture.pdf"));
    QFile out(strPath);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    CPdfSource source;
    EXPECT_EQ(source.Open(strPath), EPdfReadError::None);
    EXPECT_TRUE(source.WasReadDirectly());
    return source.GetPictureCodes(0);
}
} // namespace

// A code stored as a picture in every form issuers use is read from the file's bytes; pictures that are not
// a code's shape, and forms whose bytes mean something else, are left for drawing.
TEST(PdfPictureCodeTest, ReadsCodesStoredAsPicturesFromTheFile)
{
    ASSERT_NE(PdfQr(), nullptr);
    QTemporaryDir dir;
    const QString strPayload = InvoiceIdentity::FormatQrPayload(QrInvoicePdf::Varied(0).m_identity);
    const QImage code = CodePicture(strPayload, 4);
    const QByteArray size =
        "/Width " + QByteArray::number(code.width()) + " /Height " + QByteArray::number(code.height());
    const QImage oblong =
        code.scaled(code.width() * 2, code.height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage small = CodePicture(strPayload, 1);
    // Large enough to be decoded at a reduced size first.
    const QImage large = CodePicture(strPayload, 8);
    const QByteArray largeSize =
        "/Width " + QByteArray::number(large.width()) + " /Height " + QByteArray::number(large.height());
    const QByteArray damaged = Deflated(QrInvoicePdf::GreyBytes(code)).left(100);
    // Stored turned, not read as a code alone upright in its picture, the picture is searched through; and
    // on paper that darkens towards one side.
    const QImage quarter = code.transformed(QTransform().rotate(90));
    const QImage half = code.transformed(QTransform().rotate(180));
    QImage shaded = code.copy();
    for (int y = 0; y < shaded.height(); ++y)
    {
        for (int x = 0; x < shaded.width(); ++x)
        {
            uchar& v = shaded.scanLine(y)[x];
            v = static_cast<uchar>(v == 0 ? x * 40 / shaded.width() : 255 - x * 110 / shaded.width());
        }
    }
    const struct
    {
        const char* name;
        QByteArray entries;
        QByteArray stream;
        bool bIndirectLength;
        bool bRead;
    } cases[] = {
        {"grey, not compressed", size + " /ColorSpace /DeviceGray /BitsPerComponent 8",
         QrInvoicePdf::GreyBytes(code), false, true},
        {"grey, Flate, length after",
         size + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
         Deflated(QrInvoicePdf::GreyBytes(code)), true, true},
        {"grey, turned a quarter", size + " /ColorSpace /DeviceGray /BitsPerComponent 8",
         QrInvoicePdf::GreyBytes(quarter), false, true},
        {"grey, turned half", size + " /ColorSpace /DeviceGray /BitsPerComponent 8",
         QrInvoicePdf::GreyBytes(half), false, true},
        {"grey, on shaded paper", size + " /ColorSpace /DeviceGray /BitsPerComponent 8",
         QrInvoicePdf::GreyBytes(shaded), false, true},
        {"one module a pixel",
         "/Width " + QByteArray::number(small.width()) + " /Height " + QByteArray::number(small.height()) +
             " /ColorSpace /DeviceGray /BitsPerComponent 8",
         QrInvoicePdf::GreyBytes(small), false, true},
        {"RGB, Flate", size + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
         Deflated(RgbBytes(code)), false, true},
        {"one bit grey", size + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode",
         Deflated(BitBytes(code, false)), false, true},
        {"mask", size + " /ImageMask true /Filter /FlateDecode", Deflated(BitBytes(code, false)), false,
         true},
        {"DCT", size + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", Jpeg(code), false,
         true},
        {"DCT in colour, eight pixels a module",
         largeSize + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
         Jpeg(large.convertToFormat(QImage::Format_RGB32)), false, true},
        {"DCT, damaged", size + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
         Jpeg(code).left(300), false, false},
        {"DCT whose header names another size",
         size + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", Jpeg(large), false, false},
        {"not a code's shape",
         "/Width " + QByteArray::number(oblong.width()) + " /Height " + QByteArray::number(oblong.height()) +
             " /ColorSpace /DeviceGray /BitsPerComponent 8",
         QrInvoicePdf::GreyBytes(oblong), false, false},
        // Inverted by its decode array: read as stored it would be a negative.
        {"decode array", size + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
         QrInvoicePdf::GreyBytes(code), false, false},
        {"damaged Flate data", size + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
         damaged, false, false},
        {"too few bytes", size + " /ColorSpace /DeviceGray /BitsPerComponent 8",
         QrInvoicePdf::GreyBytes(code).left(500), false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<QString> codes =
            PictureCodes(dir, PlainFile(c.entries, c.stream, c.bIndirectLength));
        if (c.bRead)
            EXPECT_EQ(codes, std::vector<QString>{strPayload});
        else
            EXPECT_TRUE(codes.empty()) << codes.front().toStdString();
    }
}

// A JPEG's luminance decoded at a reduced size keeps every module's darkness at the module's place, grey and
// colour, whole, at half and at a quarter of its size; damaged data, a header naming another size, a scale
// libjpeg does not take and bytes that are no JPEG are refused.
TEST(PdfPictureCodeTest, JpegLuminanceIsDecodedAtReducedSizes)
{
    const PdfQrModule* pQr = PdfQr();
    ASSERT_NE(pQr, nullptr);
    const QString strPayload = InvoiceIdentity::FormatQrPayload(QrInvoicePdf::Varied(3).m_identity);
    const std::vector<std::vector<bool>> modules = QrInvoicePdf::Modules(strPayload);
    constexpr int k = 8;
    const QImage code = CodePicture(strPayload, k);
    const auto decode = [&](const QByteArray& jpeg, int nWidth, int nHeight, int nDenom,
                            std::vector<unsigned char>& grey, int& w, int& h)
    {
        return pQr->DecodeJpegGrey(jpeg.constData(), static_cast<std::size_t>(jpeg.size()), nWidth, nHeight,
                                   nDenom, grey, w, h);
    };
    for (const bool bColour : {false, true})
    {
        SCOPED_TRACE(bColour ? "colour" : "grey");
        const QByteArray jpeg = Jpeg(bColour ? code.convertToFormat(QImage::Format_RGB32) : code);
        for (const int nDenom : {1, 2, 4})
        {
            SCOPED_TRACE(nDenom);
            std::vector<unsigned char> grey;
            int w = 0, h = 0;
            ASSERT_TRUE(decode(jpeg, code.width(), code.height(), nDenom, grey, w, h));
            ASSERT_EQ(w, (code.width() + nDenom - 1) / nDenom);
            ASSERT_EQ(h, (code.height() + nDenom - 1) / nDenom);
            ASSERT_EQ(grey.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            int nWrong = 0;
            for (std::size_t my = 0; my < modules.size(); ++my)
            {
                for (std::size_t mx = 0; mx < modules.size(); ++mx)
                {
                    const int x = ((static_cast<int>(mx) + 2) * k + k / 2) / nDenom;
                    const int y = ((static_cast<int>(my) + 2) * k + k / 2) / nDenom;
                    const bool bDark = grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                            static_cast<std::size_t>(x)] < 128;
                    nWrong += bDark != modules[my][mx] ? 1 : 0;
                }
            }
            EXPECT_EQ(nWrong, 0);
        }
        std::vector<unsigned char> grey;
        int w = 0, h = 0;
        EXPECT_FALSE(decode(jpeg.left(jpeg.size() / 3), code.width(), code.height(), 2, grey, w, h));
        EXPECT_FALSE(decode(jpeg, code.width() + 8, code.height(), 2, grey, w, h));
        EXPECT_FALSE(decode(jpeg, code.width(), code.height(), 3, grey, w, h));
    }
    std::vector<unsigned char> grey;
    int w = 0, h = 0;
    EXPECT_FALSE(decode(QrInvoicePdf::GreyBytes(code), code.width(), code.height(), 1, grey, w, h));
}

// The generated invoices: a picture code is read from the file, upright, turned and small, and the identity
// read from it matches the drawn reading's; vector codes are not pictures and are left to drawing.
TEST(PdfPictureCodeTest, InvoicePicturesReadWithoutDrawing)
{
    QTemporaryDir dir;
    for (const auto& [eCode, bTurned, dMm] : {std::tuple{QrInvoice::ECode::Picture, false, 20.0},
                                              {QrInvoice::ECode::Picture, true, 20.0},
                                              {QrInvoice::ECode::Picture, false, 15.0},
                                              {QrInvoice::ECode::Vectors, false, 20.0}})
    {
        SCOPED_TRACE(std::to_string(bTurned) + " " + std::to_string(dMm));
        QrInvoice invoice = QrInvoicePdf::Varied(2);
        invoice.m_eCode = eCode;
        invoice.m_bTurned = bTurned;
        invoice.m_bScan = false;
        invoice.m_bStSong = false;
        invoice.m_dCodeMm = dMm;
        const QString strPath = dir.filePath(QStringLiteral("invoice.pdf"));
        ASSERT_TRUE(QrInvoicePdf::Write(strPath, invoice));
        CPdfSource source;
        ASSERT_EQ(source.Open(strPath), EPdfReadError::None);
        const std::vector<QString> codes = source.GetPictureCodes(0);
        if (eCode == QrInvoice::ECode::Picture)
            EXPECT_EQ(codes, std::vector<QString>{QrInvoicePdf::CodeText(invoice)});
        else
            EXPECT_TRUE(codes.empty());
    }
}
