#include "quillstone/reader/PdfInvoiceIdentity.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/reader/PdfOpenAhead.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/support/Patience.h"
#include "tests/support/QrInvoicePdf.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
struct Read
{
    DwInvoiceIdentity m_identity;
    std::vector<int> m_codes;
    QStringList m_texts;
};

Read ReadOpened(const CPdfSource& source);

Read ReadInvoice(const QString& strPath)
{
    CPdfSource source;
    EXPECT_EQ(source.Open(strPath), EPdfReadError::None) << strPath.toStdString();
    return ReadOpened(source);
}

Read ReadOpened(const CPdfSource& source)
{
    Read read;
    CReport report;
    CKestrinContex context;
    context.m_pReport = &report;
    read.m_identity = ReadPdfInvoiceIdentity(source, &context);
    for (unsigned i = 0; i < report.nRecords(); ++i)
    {
        read.m_codes.push_back(report.recordCode(i));
        read.m_texts.push_back(report.recordDesc(i));
    }
    return read;
}

// What the reader should find: the identity printed, read from the code where there is one.
DwInvoiceIdentity Expected(const QrInvoice& invoice, const char* pSource)
{
    DwInvoiceIdentity identity = invoice.m_identity;
    identity.m_strSource = QString::fromLatin1(pSource);
    identity.m_bRedLetter = identity.m_nAmountCents < 0 || !identity.m_strCancelledNumber.isEmpty();
    if (QString::fromLatin1(pSource) == QLatin1String("text"))
        identity.m_strType.clear();
    // The seller is read from the text layer, which a scan does not have.
    if (!invoice.m_bScan && invoice.m_bFields)
    {
        identity.m_strSellerName = invoice.m_strSeller;
        identity.m_strSellerTaxId = invoice.m_strSellerTaxId;
    }
    return identity;
}

class PdfInvoiceIdentityTest : public ::testing::Test
{
protected:
    QString Write(const QString& strName, const QrInvoice& invoice)
    {
        const QString strPath = m_dir.filePath(strName);
        EXPECT_TRUE(QrInvoicePdf::Write(strPath, invoice)) << strName.toStdString();
        return strPath;
    }
    QTemporaryDir m_dir;
};
} // namespace

// Every kind the generator makes: old-format and fully digital, picture and vector codes, turned pages,
// small codes, noisy blurred scans, embedded and non-embedded fonts; codes away from the corners, which only
// the search of the whole page finds.
TEST_F(PdfInvoiceIdentityTest, ReadsTheCodeOfEveryKindOfInvoice)
{
    const struct
    {
        const char* name;
        int nVaried;
        QrInvoice::ECode eCode;
        bool bTurned, bScan, bStSong;
        double dCodeMm;
        QPointF codeMm = {10, 6};
    } cases[] = {
        {"old format, picture", 0, QrInvoice::ECode::Picture, false, false, false, 20},
        {"fully digital, vectors", 1, QrInvoice::ECode::Vectors, false, false, false, 20},
        {"turned, picture", 2, QrInvoice::ECode::Picture, true, false, false, 20},
        {"turned, vectors, small", 3, QrInvoice::ECode::Vectors, true, false, false, 15},
        {"small picture", 4, QrInvoice::ECode::Picture, false, false, false, 15},
        {"scan", 5, QrInvoice::ECode::Vectors, false, true, false, 20},
        {"scan, turned, small", 6, QrInvoice::ECode::Vectors, true, true, false, 15},
        {"STSong-Light, vectors", 7, QrInvoice::ECode::Vectors, false, false, true, 20},
        {"STSong-Light, turned by /Rotate, small", 8, QrInvoice::ECode::Vectors, true, false, true, 15},
        {"vectors, between the corners", 9, QrInvoice::ECode::Vectors, false, false, false, 20, {118, 122}},
        {"STSong-Light, turned, small, between the corners",
         10,
         QrInvoice::ECode::Vectors,
         true,
         false,
         true,
         15,
         {95, 122}},
        {"scan, between the corners", 11, QrInvoice::ECode::Vectors, false, true, false, 20, {118, 122}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QrInvoice invoice = QrInvoicePdf::Varied(c.nVaried);
        invoice.m_eCode = c.eCode;
        invoice.m_bTurned = c.bTurned;
        invoice.m_bScan = c.bScan;
        invoice.m_bStSong = c.bStSong;
        invoice.m_dCodeMm = c.dCodeMm;
        invoice.m_codeMm = c.codeMm;
        const Read read = ReadInvoice(Write(QStringLiteral("%1.pdf").arg(c.nVaried), invoice));
        DwInvoiceIdentity expected = Expected(invoice, "qr");
        EXPECT_EQ(read.m_identity.Key(), expected.Key());
        EXPECT_EQ(read.m_identity, expected) << InvoiceIdentity::ToStored(read.m_identity).toStdString();
        EXPECT_TRUE(read.m_codes.empty()) << read.m_texts.join(u'\n').toStdString();
    }
}

// Without a code the printed fields name the invoice, in either font; a red-letter invoice names the one it
// cancels; a code that is no invoice's is recorded as read, and a page with neither stays unknown.
TEST_F(PdfInvoiceIdentityTest, PrintedFieldsNameInvoicesWithoutCodes)
{
    for (const auto& [bStSong, bTurned] :
         {std::pair{false, false}, {false, true}, {true, false}, {true, true}})
    {
        SCOPED_TRACE(bStSong ? "STSong-Light" : "embedded");
        SCOPED_TRACE(bTurned ? "turned" : "upright");
        QrInvoice invoice = QrInvoicePdf::Varied(10);
        invoice.m_bScan = false;
        invoice.m_eCode = QrInvoice::ECode::None;
        invoice.m_bStSong = bStSong;
        invoice.m_bTurned = bTurned;
        Read read = ReadInvoice(Write(QStringLiteral("fields.pdf"), invoice));
        EXPECT_EQ(read.m_identity, Expected(invoice, "text"))
            << InvoiceIdentity::ToStored(read.m_identity).toStdString();

        QrInvoice red = QrInvoicePdf::Varied(21);
        red.m_bStSong = bStSong;
        red.m_bTurned = bTurned;
        red.m_bScan = false;
        red.m_identity.m_nAmountCents = -red.m_identity.m_nAmountCents;
        red.m_identity.m_strCancelledNumber = QrInvoicePdf::Varied(11).m_identity.m_strNumber;
        read = ReadInvoice(Write(QStringLiteral("red.pdf"), red));
        EXPECT_EQ(read.m_identity, Expected(red, "qr"))
            << InvoiceIdentity::ToStored(read.m_identity).toStdString();
        EXPECT_EQ(read.m_identity.CancelledKey(), QrInvoicePdf::Varied(11).m_identity.Key());

        QrInvoice other = invoice;
        other.m_eCode = QrInvoice::ECode::Vectors;
        other.m_strCodeText = QStringLiteral("https://verify.example/q?n=1,2,3");
        read = ReadInvoice(Write(QStringLiteral("other.pdf"), other));
        EXPECT_EQ(read.m_identity, Expected(invoice, "text"));
        ASSERT_EQ(read.m_codes, std::vector<int>{QvCode::InvoiceCodeUnread});
        EXPECT_TRUE(read.m_texts[0].contains(other.m_strCodeText)) << read.m_texts[0].toStdString();

        QrInvoice blank = invoice;
        blank.m_bFields = false;
        read = ReadInvoice(Write(QStringLiteral("blank.pdf"), blank));
        EXPECT_FALSE(read.m_identity.IsKnown());
        EXPECT_TRUE(read.m_codes.empty());

        // A page that names no invoice field is searched at its corners only, at half the resolution.
        QrInvoice coded = blank;
        coded.m_eCode = QrInvoice::ECode::Vectors;
        read = ReadInvoice(Write(QStringLiteral("coded.pdf"), coded));
        EXPECT_EQ(read.m_identity, Expected(coded, "qr"))
            << InvoiceIdentity::ToStored(read.m_identity).toStdString();
    }
}

// The seller is the name in the seller's block, on the older layout (below the buyer's) and the fully digital
// one (right of it), with or without a code, whatever the names themselves say.
TEST_F(PdfInvoiceIdentityTest, TheSellerIsReadFromItsOwnBlock)
{
    const struct
    {
        const char* name;
        const char16_t* buyer;
        const char16_t* seller;
    } names[] = {
        {"plain names", u"北京某某大学", u"深圳市示例科技有限公司"},
        {"each holds the other's label", u"华南销售方案有限公司", u"深圳购买方便科技有限公司"},
        {"a name in Latin letters", u"北京某某大学", u"ABC Trading Co., Ltd."},
    };
    for (const int nVaried : {0, 1})
    {
        for (const auto& c : names)
        {
            for (const bool bCode : {true, false})
            {
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(nVaried == 0 ? "older layout" : "fully digital layout");
                SCOPED_TRACE(bCode ? "with its code" : "printed fields only");
                QrInvoice invoice = QrInvoicePdf::Varied(nVaried);
                invoice.m_bTurned = false;
                invoice.m_bScan = false;
                invoice.m_strBuyer = QString::fromUtf16(c.buyer);
                invoice.m_strSeller = QString::fromUtf16(c.seller);
                if (!bCode)
                    invoice.m_eCode = QrInvoice::ECode::None;
                const Read read = ReadInvoice(Write(QStringLiteral("seller.pdf"), invoice));
                EXPECT_EQ(read.m_identity.m_strSellerName, invoice.m_strSeller);
                EXPECT_EQ(read.m_identity.m_strSellerTaxId, invoice.m_strSellerTaxId);
            }
        }
    }
}

// Where the printed date differs from the code's, the code holds and the record names the field.
TEST_F(PdfInvoiceIdentityTest, TheCodeHoldsOverPrintedFieldsWithARecord)
{
    QrInvoice invoice = QrInvoicePdf::Varied(0);
    invoice.m_bTurned = false;
    invoice.m_printedDate = invoice.m_identity.m_date.addDays(1);
    const Read read = ReadInvoice(Write(QStringLiteral("differs.pdf"), invoice));
    EXPECT_EQ(read.m_identity, Expected(invoice, "qr"));
    ASSERT_EQ(read.m_codes, std::vector<int>{QvCode::InvoiceFieldsDisagree});
    EXPECT_TRUE(read.m_texts[0].contains(QStringLiteral("开票日期"))) << read.m_texts[0].toStdString();
}

// zbarimg, another decoder, reads the code from the page as the workers draw it: the generator's codes are
// codes, not something only this reader takes.
TEST_F(PdfInvoiceIdentityTest, AnotherDecoderReadsTheGeneratedCodes)
{
    const QString strZbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (strZbar.isEmpty())
        GTEST_SKIP() << "zbarimg is not installed";
    for (const int n : {0, 1, 5})
    {
        SCOPED_TRACE(n);
        QrInvoice invoice = QrInvoicePdf::Varied(n);
        const QString strPath = Write(QStringLiteral("z%1.pdf").arg(n), invoice);
        CPdfSource source;
        ASSERT_EQ(source.Open(strPath), EPdfReadError::None);
        const QImage page = source.RenderPage(0, 300, 300);
        ASSERT_FALSE(page.isNull());
        const QString strPicture = m_dir.filePath(QStringLiteral("z%1.png").arg(n));
        ASSERT_TRUE(page.save(strPicture));
        QProcess zbar;
        zbar.start(strZbar, {QStringLiteral("--raw"), QStringLiteral("-q"), strPicture});
        ASSERT_TRUE(zbar.waitForFinished(QvTestPatience::kMs));
        EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(),
                  InvoiceIdentity::FormatQrPayload(invoice.m_identity));
    }
}

// Files opened on several threads have their first pages read there, side by side: every kind of invoice
// (codes as pictures and as vectors, turned, scanned, none, a code that disagrees with the printed fields)
// is named as reading it on the taking thread names it, with the same records, whichever thread opened it.
TEST_F(PdfInvoiceIdentityTest, FilesOpenedAheadAreNamedAsFilesReadWhereTaken)
{
    QStringList files;
    for (int n = 0; n < 24; ++n)
    {
        QrInvoice invoice = QrInvoicePdf::Varied(n);
        if (n % 6 == 5)
            invoice.m_eCode = QrInvoice::ECode::None;
        if (n == 8)
            invoice.m_printedDate = invoice.m_identity.m_date.addDays(1);
        files << Write(QStringLiteral("ahead%1.pdf").arg(n), invoice);
    }
    CPdfOpenAhead ahead(files, 8);
    ASSERT_GE(ahead.GetThreadCount(), 1);
    for (int i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(files[i].toStdString());
        const std::shared_ptr<CPdfSource> source = ahead.Take(i);
        ASSERT_TRUE(source);
        const Read taken = ReadOpened(*source);
        const Read direct = ReadInvoice(files[i]);
        EXPECT_EQ(taken.m_identity, direct.m_identity);
        EXPECT_EQ(taken.m_codes, direct.m_codes);
        EXPECT_EQ(taken.m_texts, direct.m_texts);
        // Read once more on the same source, the page is read again, as it was before it was read ahead.
        EXPECT_EQ(ReadOpened(*source).m_identity, direct.m_identity);
    }
    // A small batch, as a watched folder takes, has its pages read side by side too; files whose identities
    // are read later are opened by the taking thread alone.
    if (QThread::idealThreadCount() > 2)
    {
        EXPECT_GE(CPdfOpenAhead(files.mid(0, 3), 8).GetThreadCount(), 2);
        EXPECT_EQ(CPdfOpenAhead(files.mid(0, 3), 8, false, false).GetThreadCount(), 0);
    }
}

namespace
{
// A pale scan: the page drawn at dDpi (turned by dAngle degrees), slightly blurred, its black ink printed as
// nInk and its white paper as nPaper, with noise.
QImage PaleScan(const QrInvoice& invoice, double dDpi, double dAngle, double dNoise, int nInk, int nPaper)
{
    const int w = static_cast<int>(QrInvoicePdf::kWidthMm / 25.4 * dDpi);
    const int h = static_cast<int>(QrInvoicePdf::kHeightMm / 25.4 * dDpi);
    QImage page(w, h, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(w / 2.0, h / 2.0);
        painter.rotate(dAngle);
        painter.translate(-w / 2.0, -h / 2.0);
        painter.scale(dDpi / 25.4, dDpi / 25.4);
        QrInvoice vectors = invoice;
        vectors.m_eCode = QrInvoice::ECode::Vectors;
        QrInvoicePdf::Paint(painter, vectors, false);
    }
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    QImage out(grey.size(), QImage::Format_Grayscale8);
    std::mt19937 random(static_cast<unsigned>(invoice.m_identity.m_strNumber.toULongLong() % 100000 + 7));
    std::normal_distribution<double> noise(0, dNoise);
    for (int y = 0; y < h; ++y)
    {
        uchar* pOut = out.scanLine(y);
        for (int x = 0; x < w; ++x)
        {
            int nSum = 0, nCount = 0;
            for (int dy = -1; dy <= 1; ++dy)
            {
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const int yy = std::clamp(y + dy, 0, h - 1), xx = std::clamp(x + dx, 0, w - 1);
                    const int k = dx == 0 && dy == 0 ? 4 : 1;
                    nSum += grey.constScanLine(yy)[xx] * k;
                    nCount += k;
                }
            }
            const int nLevel = nInk + (nPaper - nInk) * (nSum / nCount) / 255;
            pOut[x] = static_cast<uchar>(std::clamp(nLevel + static_cast<int>(noise(random)), 0, 255));
        }
    }
    return out;
}

// The scan as the page of a PDF file, stored as JPEG of that quality (none: as it is); with bDots a row of
// small squares drawn over it besides, which could be a code's modules, so that the page is drawn to find its
// code.
bool WriteScan(const QString& strPath, const QImage& scan, int nJpegQuality, bool bDots)
{
    QPdfWriter writer(strPath);
    writer.setResolution(254);
    writer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(QrInvoicePdf::kHeightMm, QrInvoicePdf::kWidthMm), QPageSize::Millimeter),
                    QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.scale(10, 10);
    QImage image = scan;
    if (nJpegQuality > 0)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter jpeg(&buffer, "jpg");
        jpeg.setQuality(nJpegQuality);
        if (!jpeg.write(scan) || !image.loadFromData(bytes, "JPG"))
            return false;
    }
    painter.drawImage(QRectF(0, 0, QrInvoicePdf::kWidthMm, QrInvoicePdf::kHeightMm), image);
    for (int i = 0; bDots && i < 80; ++i)
        painter.fillRect(QRectF(60 + i, 140, 0.4, 0.4), QColor(150, 150, 150));
    return painter.end();
}

// What zbarimg reads on the page drawn by poppler at 150 dpi.
QString ZbarAt150Dpi(const QString& strPdf, const QString& strDir)
{
    const QString strPrefix = strDir + QStringLiteral("/zbar");
    QProcess draw;
    draw.start(QStringLiteral("pdftoppm"),
               {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-gray"),
                QStringLiteral("-singlefile"), strPdf, strPrefix});
    draw.waitForFinished(QvTestPatience::kMs);
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("-q"), QStringLiteral("--raw"), strPrefix + ".pgm"});
    zbar.waitForFinished(QvTestPatience::kMs);
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}
} // namespace

// Pale scans (grey ink on grey paper, a little turned, stored as JPEG or not, at 150 to 300 dpi): every code
// that zbar reads on the page drawn at 150 dpi is read, where the code is framed for reading and where the
// page is drawn.
TEST_F(PdfInvoiceIdentityTest, PaleScansAreReadWhereZbarReadsThem)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        GTEST_SKIP() << "zbarimg is not installed (tools/install-deps.sh installs it)";
    const struct
    {
        int nVaried;
        double dDpi, dAngle, dNoise;
        int nInk, nPaper, nJpegQuality;
        bool bDrawn = false; // the page drawn to find its code
    } cases[] = {
        {4, 300, -1.5, 6, 177, 202, 41},     {16, 150, -3, 4, 136, 204, 76},
        {18, 150, -3, 4, 168, 220, 0},       {55, 200, 0, 3, 157, 209, 71},
        {73, 300, -3, 4, 165, 232, 55},      {94, 150, 1, 2, 169, 208, 59},
        {115, 150, 0, 2, 144, 215, 49},      {16, 150, -3, 4, 136, 204, 76, true},
        {55, 200, 0, 3, 157, 209, 71, true}, {94, 150, 1, 2, 169, 208, 59, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.nVaried) + (c.bDrawn ? ", drawn" : ""));
        QrInvoice invoice = QrInvoicePdf::Varied(c.nVaried);
        invoice.m_bTurned = false;
        invoice.m_bScan = true;
        const QString strPath = m_dir.filePath(QStringLiteral("pale%1.pdf").arg(c.nVaried));
        ASSERT_TRUE(WriteScan(strPath, PaleScan(invoice, c.dDpi, c.dAngle, c.dNoise, c.nInk, c.nPaper),
                              c.nJpegQuality, c.bDrawn));
        ASSERT_EQ(ZbarAt150Dpi(strPath, m_dir.path()), QrInvoicePdf::CodeText(invoice));
        const Read read = ReadInvoice(strPath);
        EXPECT_EQ(read.m_identity, Expected(invoice, "qr"))
            << InvoiceIdentity::ToStored(read.m_identity).toStdString();
    }
}
