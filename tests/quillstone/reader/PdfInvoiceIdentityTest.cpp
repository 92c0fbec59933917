#include "quillstone/reader/PdfInvoiceIdentity.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/reader/PdfOpenAhead.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/support/Patience.h"
#include "tests/support/QrInvoicePdf.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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
