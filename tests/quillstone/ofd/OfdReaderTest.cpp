#include "quillstone/ofd/OfdReader.h"
#include "corvane/printing/SheetRun.h"
#include "quillstone/ofd/OfdPackage.h"
#include "quillstone/ofd/OfdPdf.h"
#include "quillstone/reader/OfdTemplateAhead.h"
#include "quillstone/reader/PdfBoundedWork.h"
#include "quillstone/reader/PdfInvoiceIdentity.h"
#include "quillstone/reader/PdfOpenAhead.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/quillstone/ofd/OfdTwins.h"
#include "tests/support/InvoiceObjects.h"
#include "tests/support/Patience.h"
#include "tests/support/ThreeRenderers.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

using namespace OfdTwins;
using ThreeRenderers::ERenderer;

namespace
{
constexpr int kDpi = 100;

bool WriteFile(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The words pdftotext reads, sorted: the two twins place their characters alike but may list runs in
// another order.
QStringList Words(const QString& strPdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), strPdf, QStringLiteral("-")});
    process.waitForFinished(QvTestPatience::kMs);
    QStringList words = QString::fromUtf8(process.readAllStandardOutput())
                            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    words.sort();
    return words;
}

// The words of a PDF written by Qt's writer, whose text layer gives some ideographs as the Kangxi radicals
// that share their glyphs (电⼦ for 电子): each radical read as its ideograph.
QStringList TwinWords(const QString& strPdf)
{
    QStringList words = Words(strPdf);
    for (QString& word : words)
    {
        QString mended;
        for (QChar ch : word)
            mended += ch.unicode() >= 0x2F00 && ch.unicode() <= 0x2FDF
                          ? QString(ch).normalized(QString::NormalizationForm_KC)
                          : QString(ch);
        word = mended;
    }
    words.sort();
    return words;
}

// The share of a page's area (millimetres) in seal red.
double RedShare(const QImage& page, const QRectF& rcMm)
{
    const QRect rc = QRectF(rcMm.x() * kDpi / 25.4, rcMm.y() * kDpi / 25.4, rcMm.width() * kDpi / 25.4,
                            rcMm.height() * kDpi / 25.4)
                         .toRect()
                         .intersected(page.rect());
    int nRed = 0;
    for (int y = rc.top(); y <= rc.bottom(); ++y)
        for (int x = rc.left(); x <= rc.right(); ++x)
        {
            const QRgb p = page.pixel(x, y);
            nRed += qRed(p) > 170 && qGreen(p) < 110 && qBlue(p) < 110;
        }
    return rc.isEmpty() ? 0 : static_cast<double>(nRed) / (rc.width() * rc.height());
}

// The OFD twin opened as the program opens invoices: in the reader's worker, written there as PDF.
struct OpenedTwin
{
    QTemporaryDir m_dir;
    QString m_strPdfTwin;
    QString m_strOfd;
    QString m_strConverted;
    CPdfSource m_source;
    EPdfReadError m_eError = EPdfReadError::None;
};

void OpenTwin(OpenedTwin& twin, const Invoice& invoice, const Style& style)
{
    twin.m_strPdfTwin = twin.m_dir.filePath(QStringLiteral("twin.pdf"));
    twin.m_strOfd = twin.m_dir.filePath(QStringLiteral("twin.ofd"));
    twin.m_strConverted = twin.m_dir.filePath(QStringLiteral("converted.pdf"));
    ASSERT_TRUE(WritePdfTwin(invoice, twin.m_strPdfTwin));
    ASSERT_TRUE(WriteFile(twin.m_strOfd, OfdTwin(invoice, style)));
    twin.m_source.SetDigestWanted(true);
    twin.m_eError = twin.m_source.Open(twin.m_strOfd);
    if (twin.m_eError == EPdfReadError::None)
    {
        ASSERT_TRUE(WriteFile(twin.m_strConverted, twin.m_source.GetConvertedPdf()));
    }
}

QString StyleName(const Style& style)
{
    QString name = style.m_strPrefix.isEmpty() ? QStringLiteral("no prefix")
                                               : QStringLiteral("prefix ") + style.m_strPrefix;
    if (style.m_bBackslash)
        name += QStringLiteral(", backslashes");
    if (style.m_bAbsolute)
        name += QStringLiteral(", absolute");
    if (style.m_bUpperCase)
        name += QStringLiteral(", upper case");
    if (style.m_bChineseNames)
        name += QStringLiteral(", Chinese names");
    if (style.m_bStreaming)
        name += QStringLiteral(", streaming zip");
    if (style.m_bGbkNames)
        name += QStringLiteral(", GBK names");
    return name;
}
} // namespace

// Each OFD twin, written as issuers write them, drawn from the reader's PDF by poppler, Ghostscript and
// MuPDF like the PDF twin, with the seal's red and the same words.
TEST(OfdTwinTest, ReaderPdfLooksAndReadsLikeThePdfTwin)
{
    const Invoice invoice = FullInvoice();
    std::vector<Style> styles(5);
    styles[1].m_strPrefix.clear();
    styles[2].m_strPrefix = QStringLiteral("x:");
    styles[2].m_bBackslash = true;
    styles[2].m_bUpperCase = true;
    styles[3].m_bAbsolute = true;
    styles[3].m_bChineseNames = true;
    styles[4].m_bStreaming = true;
    styles[4].m_bGbkNames = true;
    styles[4].m_bChineseNames = true;
    for (std::size_t s = 0; s < styles.size(); ++s)
    {
        SCOPED_TRACE(StyleName(styles[s]).toStdString());
        OpenedTwin twin;
        OpenTwin(twin, invoice, styles[s]);
        ASSERT_EQ(twin.m_eError, EPdfReadError::None) << CPdfSource::ErrorText(twin.m_eError).toStdString();
        EXPECT_TRUE(twin.m_source.IsOfd());
        EXPECT_TRUE(twin.m_source.GetWarnings().empty());
        ASSERT_EQ(twin.m_source.GetPageCount(), 1);
        EXPECT_NEAR(twin.m_source.GetPageSizeMm(0).width(), 210, 0.5);
        EXPECT_NEAR(twin.m_source.GetPageSizeMm(0).height(), 140, 0.5);
        // The print log's digest is the OFD file's own.
        QFile ofd(twin.m_strOfd);
        ASSERT_TRUE(ofd.open(QIODevice::ReadOnly));
        EXPECT_EQ(
            twin.m_source.GetDigest(),
            QString::fromLatin1(QCryptographicHash::hash(ofd.readAll(), QCryptographicHash::Md5).toHex()));
        const QStringList words = Words(twin.m_strConverted);
        EXPECT_TRUE(words.join(u' ').contains(QLatin1String("26442000000012345678")))
            << words.join(u' ').toStdString();
        EXPECT_EQ(words, TwinWords(twin.m_strPdfTwin));
        // Every renderer for the first style; the others differ only in how the zip and XML are written.
        for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
        {
            if ((s > 0 && e != ERenderer::Poppler) || !ThreeRenderers::Installed(e))
                continue;
            SCOPED_TRACE(ThreeRenderers::Name(e));
            QString strError;
            const std::vector<QImage> ours = ThreeRenderers::Render(e, twin.m_strConverted, kDpi, &strError);
            const std::vector<QImage> theirs = ThreeRenderers::Render(e, twin.m_strPdfTwin, kDpi, &strError);
            ASSERT_EQ(ours.size(), 1u) << strError.toStdString();
            ASSERT_EQ(theirs.size(), 1u) << strError.toStdString();
            if (s == 0)
                ours[0].save(QStringLiteral(QV_PICTURE_DIR "/ofd-twin-%1.png")
                                 .arg(QString::fromLatin1(ThreeRenderers::Name(e))));
            EXPECT_LT(ThreeRenderers::GreyDifference(ours[0], theirs[0], 4), 0.02);
            for (const Seal& seal : invoice.m_seals)
            {
                const double dTheirs = RedShare(theirs[0], seal.m_rcMm);
                EXPECT_GT(dTheirs, 0.03);
                EXPECT_GT(RedShare(ours[0], seal.m_rcMm), dTheirs * 0.6) << seal.m_strKind.toStdString();
            }
        }
    }
}

// Both twins through the program's PDF output, composed two to an A4 sheet turned to fit, drawn by the three
// renderers: the OFD twin's sheet looks like the PDF twin's, seals and all, and reads the same words.
TEST(OfdTwinTest, ComposedSheetsLookAndReadAlike)
{
    QTemporaryDir dir;
    QStringList pdfs, ofds;
    for (int i = 0; i < 2; ++i)
    {
        const Invoice invoice = FullInvoice(QStringLiteral("2644200000005555000%1").arg(i));
        pdfs << dir.filePath(QStringLiteral("twin%1.pdf").arg(i));
        ofds << dir.filePath(QStringLiteral("twin%1.ofd").arg(i));
        ASSERT_TRUE(WritePdfTwin(invoice, pdfs.back()));
        ASSERT_TRUE(WriteFile(ofds.back(), OfdTwin(invoice)));
    }
    QString sheets[2];
    for (int k = 0; k < 2; ++k)
    {
        InvoiceObjects objects;
        CSheetRun run(objects.m_project);
        run.GetOptions().m_bCaptions = false;
        const std::vector<CInforDbObjectID> windows = run.AddFiles(k ? ofds : pdfs, objects.m_context);
        ASSERT_EQ(windows.size(), 2u);
        sheets[k] = dir.filePath(k ? QStringLiteral("sheets-ofd.pdf") : QStringLiteral("sheets-pdf.pdf"));
        ASSERT_TRUE(run.WritePdf(
            run.ArrangeInGroups(windows, 2, QSizeF(210, 297), CArrangeHelper::eArrangeSequential), sheets[k]))
            << run.GetLastError().toStdString();
    }
    EXPECT_EQ(Words(sheets[1]), TwinWords(sheets[0]));
    for (ERenderer e : {ERenderer::Poppler, ERenderer::Ghostscript, ERenderer::MuPdf})
    {
        if (!ThreeRenderers::Installed(e))
            continue;
        SCOPED_TRACE(ThreeRenderers::Name(e));
        const std::vector<QImage> ours = ThreeRenderers::Render(e, sheets[1], kDpi);
        const std::vector<QImage> theirs = ThreeRenderers::Render(e, sheets[0], kDpi);
        ASSERT_EQ(ours.size(), 1u);
        ASSERT_EQ(theirs.size(), 1u);
        ours[0].save(QStringLiteral(QV_PICTURE_DIR "/ofd-sheet-%1.png")
                         .arg(QString::fromLatin1(ThreeRenderers::Name(e))));
        EXPECT_LT(ThreeRenderers::GreyDifference(ours[0], theirs[0], 4), 0.02);
        // Seal red on the sheet as on the PDF twin's.
        const double dTheirs = RedShare(theirs[0], QRectF(QPointF(0, 0), QSizeF(210, 297)));
        EXPECT_GT(dTheirs, 0.001);
        EXPECT_GT(RedShare(ours[0], QRectF(QPointF(0, 0), QSizeF(210, 297))), dTheirs * 0.7);
    }
}

// OFD invoices of one issuer composed into one file: their pictures (and the masks they refer to) are
// written once and every sheet refers to them, as pdfimages lists them; the same invoices give the same file.
TEST(OfdTwinTest, ComposedInvoicesSharePictures)
{
    QTemporaryDir dir;
    QStringList ofds;
    for (int i = 0; i < 4; ++i)
    {
        ofds << dir.filePath(QStringLiteral("twin%1.ofd").arg(i));
        ASSERT_TRUE(
            WriteFile(ofds.back(), OfdTwin(FullInvoice(QStringLiteral("2644200000005555000%1").arg(i)))));
    }
    QByteArray written[2];
    QString strSheets;
    for (int k = 0; k < 2; ++k)
    {
        InvoiceObjects objects;
        CSheetRun run(objects.m_project);
        run.GetOptions().m_bCaptions = false;
        const std::vector<CInforDbObjectID> windows = run.AddFiles(ofds, objects.m_context);
        ASSERT_EQ(windows.size(), 4u);
        strSheets = dir.filePath(QStringLiteral("sheets%1.pdf").arg(k));
        ASSERT_TRUE(run.WritePdf(
            run.ArrangeInGroups(windows, 2, QSizeF(210, 297), CArrangeHelper::eArrangeSequential), strSheets))
            << run.GetLastError().toStdString();
        QFile file(strSheets);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        written[k] = file.readAll();
    }
    EXPECT_EQ(written[0], written[1]);
    QProcess process;
    process.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), strSheets});
    ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
    // page num type width height color comp bpc enc interp object ID ...
    std::map<int, std::set<int>> objectsByPage;
    std::map<int, int> listedByPage;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n'))
    {
        const QStringList columns =
            line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        bool bPage = false, bObject = false;
        const int nPage = columns.size() > 11 ? columns[0].toInt(&bPage) : 0;
        const int nObject = columns.size() > 11 ? columns[10].toInt(&bObject) : 0;
        if (bPage && bObject)
        {
            objectsByPage[nPage].insert(nObject);
            ++listedByPage[nPage];
        }
    }
    ASSERT_EQ(objectsByPage.size(), 2u);
    // Each sheet shows two invoices' pictures, masks among them, drawn from one set of objects.
    EXPECT_GE(listedByPage[1], 10);
    EXPECT_EQ(listedByPage[1], listedByPage[2]);
    EXPECT_EQ(objectsByPage[1], objectsByPage[2]);
    EXPECT_LE(objectsByPage[1].size() * 2, static_cast<std::size_t>(listedByPage[1]));
}

// A page of the PDF twin left out of the OFD would show: the difference measure sees a missing seal, a
// missing picture or a non-printing annotation drawn.
TEST(OfdTwinTest, DifferenceMeasureSeesWhatIsLeftOut)
{
    Invoice invoice = FullInvoice();
    OpenedTwin twin;
    Invoice withoutPrint = invoice;
    withoutPrint.m_annotPaths.clear();
    withoutPrint.m_hiddenAnnotPaths.clear();
    // The non-printing annotation drawn as if it printed: a black block.
    withoutPrint.m_annotPaths = invoice.m_hiddenAnnotPaths;
    OpenTwin(twin, withoutPrint, Style());
    ASSERT_EQ(twin.m_eError, EPdfReadError::None);
    const QString strPrinted = twin.m_dir.filePath(QStringLiteral("printed.pdf"));
    ASSERT_TRUE(WritePdfTwin(invoice, strPrinted));
    const std::vector<QImage> ours = ThreeRenderers::Render(ERenderer::Poppler, twin.m_strConverted, kDpi);
    const std::vector<QImage> other = ThreeRenderers::Render(ERenderer::Poppler, strPrinted, kDpi);
    ASSERT_EQ(ours.size(), 1u);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_GT(ThreeRenderers::GreyDifference(ours[0], other[0], 4), 0.02);
}

TEST(OfdTwinTest, CustomTagsGiveTheInvoiceFields)
{
    const Invoice invoice = FullInvoice(QStringLiteral("26442000000099990001"));
    OpenedTwin twin;
    OpenTwin(twin, invoice, Style());
    ASSERT_EQ(twin.m_eError, EPdfReadError::None);
    const std::map<QString, QString>& tags = twin.m_source.GetOfdTags();
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags.at(QStringLiteral("InvoiceNo")), QStringLiteral("26442000000099990001"));
    EXPECT_EQ(tags.at(QStringLiteral("IssueDate")), QStringLiteral("20261130"));
    EXPECT_EQ(tags.at(QStringLiteral("TaxInclusiveTotalAmount")), QStringLiteral("113.00"));
    EXPECT_EQ(OfdInvoiceTagsOf(tags).m_strNumber, QStringLiteral("26442000000099990001"));
    // Issuers that name the fields in Chinese.
    const OfdInvoiceTags chinese =
        OfdInvoiceTagsOf({{QStringLiteral("发票代码"), QStringLiteral("044031900111")},
                          {QStringLiteral("发票号码"), QStringLiteral("12345678")},
                          {QStringLiteral("开票日期"), QStringLiteral("2026年11月30日")},
                          {QStringLiteral("校验码"), QStringLiteral("12345678901234567890")}});
    EXPECT_EQ(chinese.m_strCode, QStringLiteral("044031900111"));
    EXPECT_EQ(chinese.m_strNumber, QStringLiteral("12345678"));
    EXPECT_EQ(chinese.m_strDate, QStringLiteral("2026年11月30日"));
    EXPECT_EQ(chinese.m_strCheck, QStringLiteral("12345678901234567890"));

    COfdReader reader;
    ASSERT_EQ(reader.Open(OfdTwin(invoice, Style())), EOfdError::None);
    EXPECT_EQ(reader.Tags().m_strNumber, QStringLiteral("26442000000099990001"));
    EXPECT_EQ(reader.Tags().m_strDate, QStringLiteral("20261130"));
    EXPECT_TRUE(reader.Tags().m_strCode.isEmpty());
}

// The identity an OFD invoice's tags give: what does not hold as an invoice's value is left out, and a
// number no invoice has leaves it unknown, so that nothing is warned as a duplicate on a guess.
TEST(OfdTwinTest, TagsGiveTheIdentityOnlyWhereTheyHold)
{
    const struct
    {
        const char* name;
        std::map<QString, QString> fields;
        const char* key; // empty: unknown
        const char* date;
        const char* amount;
        bool bRed;
    } cases[] = {
        {"fully digital, English names",
         {{QStringLiteral("InvoiceNo"), QStringLiteral("26442000000099990001")},
          {QStringLiteral("IssueDate"), QStringLiteral("20261130")},
          {QStringLiteral("TaxExclusiveTotalAmount"), QStringLiteral("100.00")}},
         "26442000000099990001",
         "2026-11-30",
         "100.00",
         false},
        {"old format, Chinese names and grouped digits",
         {{QStringLiteral("发票代码"), QStringLiteral("0440 3190 0111")},
          {QStringLiteral("发票号码"), QStringLiteral("12345678")},
          {QStringLiteral("开票日期"), QStringLiteral("2026年11月30日")},
          {QStringLiteral("校验码"), QStringLiteral("1234 5678 9012 3456 7890")}},
         "044031900111-12345678",
         "2026-11-30",
         "",
         false},
        {"red letter",
         {{QStringLiteral("InvoiceNo"), QStringLiteral("87654321")},
          {QStringLiteral("InvoiceCode"), QStringLiteral("044031900111")},
          {QStringLiteral("TotalAmount"), QStringLiteral("-100.00")}},
         "044031900111-87654321",
         "",
         "-100.00",
         true},
        {"a number no invoice has",
         {{QStringLiteral("InvoiceNo"), QStringLiteral("1234567")}},
         "",
         "",
         "",
         false},
        {"letters in the number",
         {{QStringLiteral("InvoiceNo"), QStringLiteral("1234567X")}},
         "",
         "",
         "",
         false},
        {"digits grouped by ideographic, no-break and line-end spaces",
         {{QStringLiteral("InvoiceNo"), QStringLiteral("2644\u30002000\u00A00000\t9999\r\n0001 ")}},
         "26442000000099990001",
         "",
         "",
         false},
        {"full-width digits",
         {{QStringLiteral("InvoiceNo"), QStringLiteral("１２３４５６７８")}},
         "",
         "",
         "",
         false},
        {"a code of the wrong length and an impossible date",
         {{QStringLiteral("InvoiceNo"), QStringLiteral("12345678")},
          {QStringLiteral("InvoiceCode"), QStringLiteral("04403")},
          {QStringLiteral("IssueDate"), QStringLiteral("2026-02-30")}},
         "12345678",
         "",
         "",
         false},
        {"no tags", {}, "", "", "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DwInvoiceIdentity identity = OfdInvoiceIdentity(c.fields);
        EXPECT_EQ(identity.Key(), QString::fromUtf8(c.key));
        EXPECT_EQ(identity.IsKnown(), *c.key != 0);
        if (!identity.IsKnown())
            continue;
        EXPECT_EQ(identity.m_strSource, QStringLiteral("ofd"));
        EXPECT_EQ(identity.DateText(), QString::fromUtf8(c.date));
        EXPECT_EQ(identity.AmountText(), QString::fromUtf8(c.amount));
        EXPECT_EQ(identity.m_bRedLetter, c.bRed);
    }

    // Through the reader: an opened OFD twin's tags.
    OpenedTwin twin;
    OpenTwin(twin, FullInvoice(QStringLiteral("26442000000099990001")), Style());
    ASSERT_EQ(twin.m_eError, EPdfReadError::None);
    const DwInvoiceIdentity identity = OfdInvoiceIdentity(twin.m_source.GetOfdTags());
    EXPECT_EQ(identity.Key(), QStringLiteral("26442000000099990001"));
    EXPECT_EQ(identity.DateText(), QStringLiteral("2026-11-30"));
}

TEST(OfdTwinTest, EmbeddedFontIsEmbeddedAndNamedFontsAreCjk)
{
    OpenedTwin twin;
    OpenTwin(twin, FullInvoice(), Style());
    ASSERT_EQ(twin.m_eError, EPdfReadError::None);
    QProcess process;
    process.start(QStringLiteral("pdffonts"), {twin.m_strConverted});
    ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    bool bEmbedded = false, bSong = false, bHei = false;
    for (const QString& line : lines)
    {
        // Every font is embedded: the name, type, encoding, then "emb" yes.
        const QStringList columns =
            line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (line.contains(QLatin1String("DejaVuSansMono")))
            bEmbedded = columns.size() > 4 && line.contains(QLatin1String(" yes "));
        bSong = bSong || line.contains(QLatin1String("NotoSerifCJK"));
        bHei = bHei || line.contains(QLatin1String("NotoSansCJK"));
    }
    EXPECT_TRUE(bEmbedded) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(bSong);
    EXPECT_TRUE(bHei);
}

// Seals as issuers store them: the picture at either depth, in Seal.esl beside the signature, and a seal
// that cannot be read is a record while the page still opens.
TEST(OfdTwinTest, SealsInEveryStructure)
{
    struct Case
    {
        const char* m_pszName;
        Seal m_seal;
        bool m_bReadable;
    };
    const QRectF rc(150, 95, 30, 30);
    const Case cases[] = {
        {"png, newer structure", {QStringLiteral("png"), rc, false, false}, true},
        {"png, older structure", {QStringLiteral("png"), rc, true, false}, true},
        {"png, in Seal.esl", {QStringLiteral("png"), rc, false, true}, true},
        {"ofd, newer structure", {QStringLiteral("ofd"), rc, false, false}, true},
        {"png, placed by its boundary alone", {QStringLiteral("png"), rc, false, false, true}, true},
        {"unknown picture kind", {QStringLiteral("xyz"), rc, false, false}, false},
        {"png whose data is lost after its header", {QStringLiteral("png-damaged"), rc, false, false}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        Invoice invoice;
        invoice.m_texts.push_back({QStringLiteral("盖章"), QPointF(20, 20), 5});
        invoice.m_seals.push_back(c.m_seal);
        OpenedTwin twin;
        OpenTwin(twin, invoice, Style());
        ASSERT_EQ(twin.m_eError, EPdfReadError::None);
        const std::vector<EPdfReadWarning>& warnings = twin.m_source.GetWarnings();
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), EPdfReadWarning::OfdSealUnreadable),
                  c.m_bReadable ? 0 : 1);
        const QImage page = twin.m_source.RenderPage(0, kDpi, kDpi);
        ASSERT_FALSE(page.isNull());
        if (c.m_bReadable)
            EXPECT_GT(RedShare(page, rc), 0.03);
        else
            EXPECT_EQ(RedShare(page, rc), 0);
    }
}

TEST(OfdPathDataTest, CommandsAndDeltas)
{
    // Every command; the arc is the upper half of a circle of radius 10 about (20, 10).
    const QPainterPath path = OfdPathFromAbbreviatedData(
        QStringLiteral("M 0 0 L 10 0 Q 15 5 10 10 B 5 10 0 5 0 0 C S 10 10 A 10 10 0 0 1 30 10"));
    EXPECT_EQ(path.elementAt(0).type, QPainterPath::MoveToElement);
    EXPECT_EQ(path.elementAt(1), QPainterPath::Element({10, 0, QPainterPath::LineToElement}));
    const QRectF arc = path.boundingRect();
    EXPECT_NEAR(arc.top(), 0, 0.01); // the top of the circle
    EXPECT_NEAR(arc.right(), 30, 0.01);
    EXPECT_TRUE(path.contains(QPointF(20, 2)) || path.boundingRect().contains(QPointF(20, 0.5)));
    // A broken tail ends the reading where it breaks.
    EXPECT_EQ(OfdPathFromAbbreviatedData(QStringLiteral("M 1 2 L 3 x 5")).elementCount(), 1);
    EXPECT_TRUE(OfdPathFromAbbreviatedData(QStringLiteral("Z 1 2")).isEmpty());

    struct Case
    {
        const char* m_pszDeltas;
        std::size_t m_nMax;
        std::vector<double> m_expected;
    };
    const Case cases[] = {
        {"1 2 3", 10, {1, 2, 3}},
        {"g 3 2.5", 10, {2.5, 2.5, 2.5}},
        {"1 g 2 0.5 4", 10, {1, 0.5, 0.5, 4}},
        {"g 2000000000 1", 5, {1, 1, 1, 1, 1}},
        {"g 3", 10, {}},
        {"1 oops 2", 10, {1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszDeltas);
        EXPECT_EQ(OfdDeltas(QString::fromLatin1(c.m_pszDeltas), c.m_nMax), c.m_expected);
    }
}

namespace
{
// A minimal document, its page content given.
QByteArray MinimalOfd(const QByteArray& content,
                      const QString& strDocRoot = QStringLiteral("Doc_0/Document.xml"),
                      const QByteArray& extraRes = QByteArray(),
                      const std::vector<std::pair<QString, QByteArray>>& extra = {})
{
    CTestZip zip;
    zip.Add(QStringLiteral("OFD.xml"),
            (QStringLiteral("<ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:DocBody><ofd:DocRoot>") +
             strDocRoot + QStringLiteral("</ofd:DocRoot></ofd:DocBody></ofd:OFD>"))
                .toUtf8());
    zip.Add(
        QStringLiteral("Doc_0/Document.xml"),
        "<ofd:Document "
        "xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 100 50"
        "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes>"
        "<ofd:TemplatePage ID=\"9\" BaseLoc=\"Tpl.xml\"/></ofd:CommonData>"
        "<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages></ofd:Document>");
    zip.Add(QStringLiteral("Doc_0/PublicRes.xml"),
            "<ofd:Res xmlns:ofd=\"http://www.ofdspec.org/2016\" BaseLoc=\"Res\"><ofd:Fonts><ofd:Font "
            "ID=\"3\" FontName=\"宋体\"/>"
            "</ofd:Fonts>" +
                extraRes + "</ofd:Res>");
    zip.Add(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"), content);
    for (const auto& [strName, bytes] : extra)
        zip.Add(strName, bytes);
    return zip.Bytes();
}

// A small document whose nPages pages all show one page's content, as a generator that repeats one page
// writes it.
QByteArray ManyPagesOfd(int nPages, const QByteArray& content)
{
    QByteArray pages;
    for (int i = 0; i < nPages; ++i)
        pages +=
            "<ofd:Page ID=\"" + QByteArray::number(100 + i) + "\" BaseLoc=\"Pages/Page_0/Content.xml\"/>";
    CTestZip zip;
    zip.Add(QStringLiteral("OFD.xml"),
            "<ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:DocBody><ofd:DocRoot>"
            "Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>");
    zip.Add(QStringLiteral("Doc_0/Document.xml"),
            "<ofd:Document xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CommonData><ofd:PageArea>"
            "<ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml"
            "</ofd:PublicRes></ofd:CommonData><ofd:Pages>" +
                pages + "</ofd:Pages></ofd:Document>");
    zip.Add(QStringLiteral("Doc_0/PublicRes.xml"),
            "<ofd:Res xmlns:ofd=\"http://www.ofdspec.org/2016\" BaseLoc=\"Res\"><ofd:Fonts><ofd:Font "
            "ID=\"3\" FontName=\"宋体\"/></ofd:Fonts></ofd:Res>");
    zip.Add(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"), content);
    return zip.Bytes();
}

QByteArray Page(const QByteArray& objects, const QByteArray& head = QByteArray())
{
    return head + "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Content><ofd:Layer ID=\"2\">" +
           objects + "</ofd:Layer></ofd:Content></ofd:Page>";
}

const QByteArray kText =
    "<ofd:TextObject ID=\"5\" Boundary=\"0 0 100 50\" Font=\"3\" Size=\"5\"><ofd:TextCode X=\"5\" Y=\"20\">"
    "RESTOFPAGE</ofd:TextCode></ofd:TextObject>";
} // namespace

namespace
{
struct HostileCase
{
    const char* m_pszName;
    QByteArray m_bytes;
    EPdfReadError m_eError;
    EPdfReadWarning m_eWarning; // expected when read; DrawnOnly for none
};
const EPdfReadWarning kNoWarning = EPdfReadWarning::DrawnOnly;

// Hostile and broken OFD files, one whose entity names strSecret's file.
std::vector<HostileCase> HostileCases(const QString& strSecret)
{
    const QByteArray good = MinimalOfd(Page(kText));
    CTestZip bomb;
    bomb.Add(QStringLiteral("OFD.xml"),
             "<OFD><DocBody><DocRoot>Doc_0/Document.xml</DocRoot></DocBody></OFD>");
    bomb.Add(QStringLiteral("Doc_0/Document.xml"), QByteArray(70 * 1024 * 1024, ' '));
    CTestZip nested;
    nested.Add(QStringLiteral("OFD.xml"), good);
    QByteArray badCrc = good;
    // A byte of the first file's data changed: its checksum no longer holds.
    badCrc[40] = static_cast<char>(badCrc[40] ^ 0x55);
    const EPdfReadWarning kNone = kNoWarning;
    return {
        {"the good one", good, EPdfReadError::None, kNone},
        {"truncated zip", good.left(good.size() / 2), EPdfReadError::OfdDamaged, kNone},
        {"zip header only", QByteArray("PK\x03\x04") + QByteArray(200, 'x'), EPdfReadError::OfdDamaged,
         kNone},
        {"checksum wrong", badCrc, EPdfReadError::OfdBadStructure, kNone},
        {"zip bomb", bomb.Bytes(), EPdfReadError::OfdTooLarge, kNone},
        {"zip in a zip", nested.Bytes(), EPdfReadError::OfdBadStructure, kNone},
        {"document outside the zip", MinimalOfd(Page(kText), QStringLiteral("../../../etc/passwd")),
         EPdfReadError::OfdBadStructure, kNone},
        {"broken XML", MinimalOfd("<ofd:Page><ofd:Content><ofd:Layer>"), EPdfReadError::OfdBadStructure,
         kNone},
        {"enormous XML", MinimalOfd(Page(kText + "<!--" + QByteArray(40 * 1024 * 1024, 'a') + "-->")),
         EPdfReadError::OfdTooLarge, kNone},
        {"no pages", MinimalOfd(Page(kText), QStringLiteral("Doc_0/Pages/Page_0/Content.xml")),
         EPdfReadError::OfdNoPages, kNone},
        // A quarter of a megabyte that lists a hundred thousand pages: no invoice, and refused before any
        // page is read or written.
        {"a hundred thousand pages", ManyPagesOfd(100000, Page(kText)), EPdfReadError::TooManyPages, kNone},
        {"as many pages as an invoice may have",
         ManyPagesOfd(CPdfSource::GetBounds().m_nMaxPages, Page(kText)), EPdfReadError::None, kNone},
        {"external entity",
         MinimalOfd(
             Page(kText + "<ofd:TextObject ID=\"6\" Boundary=\"0 0 100 50\" Font=\"3\" "
                          "Size=\"5\"><ofd:TextCode X=\"5\" Y=\"40\">&xxe;</ofd:TextCode></ofd:TextObject>",
                  "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY xxe SYSTEM \"file://" + strSecret.toUtf8() +
                      "\">]>")),
         EPdfReadError::None, kNone},
        {"missing picture",
         MinimalOfd(Page(kText + "<ofd:ImageObject ID=\"7\" ResourceID=\"8\" Boundary=\"10 10 20 20\" "
                                 "CTM=\"20 0 0 20 0 0\"/>"),
                    QStringLiteral("Doc_0/Document.xml"),
                    "<ofd:MultiMedias><ofd:MultiMedia "
                    "ID=\"8\"><ofd:MediaFile>nothere.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>"),
         EPdfReadError::None, EPdfReadWarning::OfdResourceMissing},
        // A GIF of 30000 pixels a side in a hundred bytes: neither decoded nor reduced, so its invoice is
        // not printed.
        {"picture too large to decode",
         MinimalOfd(Page(kText + "<ofd:ImageObject ID=\"7\" ResourceID=\"8\" Boundary=\"10 10 20 20\" "
                                 "CTM=\"20 0 0 20 0 0\"/>"),
                    QStringLiteral("Doc_0/Document.xml"),
                    "<ofd:MultiMedias><ofd:MultiMedia "
                    "ID=\"8\"><ofd:MediaFile>huge.gif</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>",
                    {{QStringLiteral("Doc_0/Res/huge.gif"),
                      "GIF89a" + QByteArray("\x30\x75\x30\x75\x80\x00\x00", 7) +
                          QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6) + "," +
                          QByteArray("\x00\x00\x00\x00\x30\x75\x30\x75\x00", 9) +
                          QByteArray("\x02\x02\x44\x01\x00;", 6)}}),
         EPdfReadError::None, EPdfReadWarning::OfdPictureTooLarge},
        {"font that does not load",
         MinimalOfd(
             Page("<ofd:TextObject ID=\"5\" Boundary=\"0 0 100 50\" Font=\"4\" Size=\"5\"><ofd:TextCode "
                  "X=\"5\" Y=\"20\">RESTOFPAGE</ofd:TextCode></ofd:TextObject>"),
             QStringLiteral("Doc_0/Document.xml"),
             "<ofd:Fonts><ofd:Font ID=\"4\" "
             "FontName=\"Broken\"><ofd:FontFile>broken.ttf</ofd:FontFile></ofd:Font></ofd:Fonts>",
             {{QStringLiteral("Doc_0/Res/broken.ttf"), QByteArray(5000, '\x01')}}),
         EPdfReadError::None, EPdfReadWarning::OfdResourceMissing},
        {"composite unit drawing itself",
         MinimalOfd(Page(kText + "<ofd:CompositeObject ID=\"9\" ResourceID=\"10\" Boundary=\"0 0 10 10\"/>"),
                    QStringLiteral("Doc_0/Document.xml"),
                    "<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID=\"10\" Width=\"10\" "
                    "Height=\"10\"><ofd:Content>"
                    "<ofd:CompositeObject ID=\"11\" ResourceID=\"10\" Boundary=\"0 0 10 10\"/></ofd:Content>"
                    "</ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>"),
         EPdfReadError::None, EPdfReadWarning::OfdResourceMissing},
        {"template over itself",
         MinimalOfd(Page(kText, QByteArray())
                        .replace("<ofd:Content>", "<ofd:Template TemplateID=\"9\"/><ofd:Content>"),
                    QStringLiteral("Doc_0/Document.xml"), QByteArray(),
                    {{QStringLiteral("Doc_0/Tpl.xml"),
                      Page("").replace("<ofd:Content>", "<ofd:Template TemplateID=\"9\"/><ofd:Content>")}}),
         EPdfReadError::None, EPdfReadWarning::OfdResourceMissing},
        {"dashes without end",
         MinimalOfd(
             Page(kText +
                  "<ofd:PathObject ID=\"6\" Boundary=\"0 0 100 50\" DashPattern=\"0.000001 0.000001\">"
                  "<ofd:AbbreviatedData>M 0 0 L 900000 0 L 900000 900000 L 0 900000 C</ofd:AbbreviatedData>"
                  "</ofd:PathObject>")),
         EPdfReadError::None, kNone},
        {"steps without end",
         MinimalOfd(Page("<ofd:TextObject ID=\"5\" Boundary=\"0 0 100 50\" Font=\"3\" "
                         "Size=\"5\"><ofd:TextCode X=\"5\" Y=\"20\" DeltaX=\"" +
                         QByteArray("g 2000000000 1 ").repeated(20000) +
                         "\">RESTOFPAGE</ofd:TextCode></ofd:TextObject>")),
         EPdfReadError::None, kNone},
    };
}

// Each case refused or read with its record, within the bounds, and never more than itself lost.
void CheckHostile(const QTemporaryDir& dir, const std::vector<HostileCase>& cases, bool bWrittenAtOpening)
{
    const EPdfReadWarning kNone = kNoWarning;
    for (const HostileCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        SCOPED_TRACE(bWrittenAtOpening ? "written at opening" : "checked at opening");
        const QString strPath = dir.filePath(QStringLiteral("hostile.ofd"));
        ASSERT_TRUE(WriteFile(strPath, c.m_bytes));
        CPdfSource source;
        source.SetOfdWrittenAtOpening(bWrittenAtOpening);
        // Within its bound, which counts the worker's processor time: a case past it ends as timed out.
        EXPECT_EQ(source.Open(strPath), c.m_eError) << CPdfSource::ErrorText(source.GetError()).toStdString();
        if (c.m_eError != EPdfReadError::None)
        {
            EXPECT_FALSE(CPdfSource::ErrorText(c.m_eError).isEmpty());
            continue;
        }
        const std::vector<EPdfReadWarning>& warnings = source.GetWarnings();
        if (c.m_eWarning == kNone)
            EXPECT_TRUE(warnings.empty());
        else
            EXPECT_NE(std::find(warnings.begin(), warnings.end(), c.m_eWarning), warnings.end());
        QString strTexts;
        for (const PdfTextBox& box : source.GetPageTexts(0))
            strTexts += box.m_strText;
        EXPECT_FALSE(strTexts.contains(QLatin1String("LEAKEDSECRET")));
        EXPECT_TRUE(strTexts.contains(QLatin1String("RESTOFPAGE"))) << strTexts.toStdString();
    }
}
} // namespace

// Hostile and broken OFD files: each is refused or read with a record, in the worker, within the bounds,
// and never costs more than itself. Checked in the program and written later, or checked and written in one
// reading by a worker.
TEST(OfdHostileTest, RefusedOrRecordedNeverHung)
{
    QTemporaryDir dir;
    const QString strSecret = dir.filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(WriteFile(strSecret, "LEAKEDSECRET"));
    const std::vector<HostileCase> cases = HostileCases(strSecret);
    for (const bool bWrittenAtOpening : {false, true})
        CheckHostile(dir, cases, bWrittenAtOpening);
}

// The same files checked and written by workers forked from the template, which hold the same bounds: every
// worker is the template's, none started anew, and the template outlives what its workers met.
TEST(OfdHostileTest, WorkersForkedFromTheTemplateRefuseOrRecordAsOthers)
{
    QTemporaryDir dir;
    const QString strSecret = dir.filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(WriteFile(strSecret, "LEAKEDSECRET"));
    CPdfBoundedWork::StartTemplate();
    ASSERT_TRUE(CPdfBoundedWork::IsTemplateRunning());
    // A worker forked for an OFD file writes it without loading the drawing library, as one started anew
    // for it does.
    const QString strGood = dir.filePath(QStringLiteral("good.ofd"));
    ASSERT_TRUE(WriteFile(strGood, MinimalOfd(Page(kText))));
    CPdfSource good;
    good.SetOfdWrittenAtOpening(true);
    ASSERT_EQ(good.Open(strGood), EPdfReadError::None);
    ASSERT_FALSE(good.GetConvertedPdf().isEmpty());
    int nForked = 0;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& strTask : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile list(tasks.filePath(strTask + QStringLiteral("/children")));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QString& strTemplate : QString::fromLatin1(list.readAll()).split(u' ', Qt::SkipEmptyParts))
        {
            QFile forked(QStringLiteral("/proc/%1/task/%1/children").arg(strTemplate));
            if (!forked.open(QIODevice::ReadOnly))
                continue;
            for (const QString& strWorker :
                 QString::fromLatin1(forked.readAll()).split(u' ', Qt::SkipEmptyParts))
            {
                QFile maps(QStringLiteral("/proc/%1/maps").arg(strWorker));
                ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
                EXPECT_FALSE(maps.readAll().contains("libquillstone_poppler"));
                ++nForked;
            }
        }
    }
    EXPECT_EQ(nForked, 1);
    CheckHostile(dir, HostileCases(strSecret), true);
    EXPECT_TRUE(CPdfBoundedWork::IsTemplateRunning());
    // This process's one running child is the template.
    int nRunning = 0;
    QFile list(QStringLiteral("/proc/self/task/%1/children").arg(::getpid()));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    for (const QString& strChild : QString::fromLatin1(list.readAll()).split(u' ', Qt::SkipEmptyParts))
    {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(strChild));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(strChild));
        if (!stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z "))
            continue;
        ++nRunning;
        EXPECT_TRUE(cmdline.open(QIODevice::ReadOnly) &&
                    cmdline.readAll().contains(QV_PDF_WORKER_TEMPLATE_ARG));
    }
    EXPECT_EQ(nRunning, 1);
}

// Opening reads the document in the program on the opening's timer: seals whose pictures take long to
// decode, thousands of them, end the opening past its time instead of stalling the intake, and the next
// file opens as before.
TEST(OfdHostileTest, SlowSealsStopAtTheOpeningsTime)
{
    QImage big(4000, 4000, QImage::Format_Grayscale8);
    big.fill(255);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(big.save(&buffer, "PNG"));
    QByteArray stamps;
    for (int i = 0; i < 3000; ++i)
        stamps += "<ofd:StampAnnot ID=\"" + QByteArray::number(i + 1) +
                  "\" PageRef=\"1\" Boundary=\"10 10 20 20\"/>";
    const QByteArray ns = " xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    CTestZip zip;
    zip.Add(QStringLiteral("OFD.xml"), "<ofd:OFD" + ns +
                                           "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                           "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>"
                                           "</ofd:DocBody></ofd:OFD>");
    zip.Add(QStringLiteral("Doc_0/Document.xml"),
            "<ofd:Document" + ns +
                "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox></ofd:PageArea>"
                "</ofd:CommonData><ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Page.xml\"/></ofd:Pages>"
                "</ofd:Document>");
    zip.Add(QStringLiteral("Doc_0/Page.xml"), Page(kText));
    zip.Add(QStringLiteral("Doc_0/Signs/Signatures.xml"),
            "<ofd:Signatures" + ns +
                "><ofd:Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/></ofd:Signatures>");
    zip.Add(QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml"),
            "<ofd:Signature" + ns + "><ofd:SignedInfo>" + stamps +
                "</ofd:SignedInfo><ofd:SignedValue>SignedValue.dat</ofd:SignedValue></ofd:Signature>");
    zip.Add(QStringLiteral("Doc_0/Signs/Sign_0/SignedValue.dat"), SealDer(QStringLiteral("png"), png, false));
    QTemporaryDir dir;
    const QString strSlow = dir.filePath(QStringLiteral("slow.ofd"));
    const QString strGood = dir.filePath(QStringLiteral("good.ofd"));
    ASSERT_TRUE(WriteFile(strSlow, zip.Bytes()));
    ASSERT_TRUE(WriteFile(strGood, MinimalOfd(Page(kText))));
    const PdfBounds saved = CPdfSource::GetBounds();
    PdfBounds bounds = saved;
    bounds.m_nOpenMs = 1500;
    CPdfSource::SetBounds(bounds);
    for (const bool bWrittenAtOpening : {false, true})
    {
        SCOPED_TRACE(bWrittenAtOpening ? "written at opening" : "checked at opening");
        CPdfSource slow;
        slow.SetOfdWrittenAtOpening(bWrittenAtOpening);
        EXPECT_EQ(slow.Open(strSlow), EPdfReadError::OfdTimedOut);
        CPdfSource good;
        good.SetOfdWrittenAtOpening(bWrittenAtOpening);
        EXPECT_EQ(good.Open(strGood), EPdfReadError::None);
        EXPECT_FALSE(good.GetConvertedPdf().isEmpty());
    }
    CPdfSource::SetBounds(saved);
}

// An OFD file written once as PDF is not written again when it is opened again, but a file written over
// with other words of the same size and given back its modification time is read as it is now.
TEST(OfdHostileTest, FileWrittenOverIsReadAgain)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("same.ofd"));
    auto write = [&](const QByteArray& word)
    {
        CTestZip zip;
        zip.Add(QStringLiteral("OFD.xml"),
                "<OFD><DocBody><DocRoot>Doc_0/Document.xml</DocRoot></DocBody></OFD>", false);
        zip.Add(
            QStringLiteral("Doc_0/Document.xml"),
            "<Document><CommonData><PageArea><PhysicalBox>0 0 100 50</PhysicalBox></PageArea></CommonData>"
            "<Pages><Page ID=\"1\" BaseLoc=\"Page.xml\"/></Pages></Document>",
            false);
        zip.Add(
            QStringLiteral("Doc_0/Page.xml"),
            "<Page><Content><Layer><TextObject ID=\"5\" Boundary=\"0 0 100 50\" Size=\"5\"><TextCode X=\"5\" "
            "Y=\"20\">" +
                word + "</TextCode></TextObject></Layer></Content></Page>",
            false);
        ASSERT_TRUE(WriteFile(strPath, zip.Bytes()));
    };
    auto words = [&]
    {
        CPdfSource source;
        EXPECT_EQ(source.Open(strPath), EPdfReadError::None);
        QString strTexts;
        for (const PdfTextBox& box : source.GetPageTexts(0))
            strTexts += box.m_strText;
        return strTexts;
    };
    write("FIRSTWORD");
    EXPECT_EQ(words(), QStringLiteral("FIRSTWORD"));
    const PdfFileStamp before = PdfFileStampOf(strPath);
    EXPECT_EQ(words(), QStringLiteral("FIRSTWORD"));
    write("OTHERWORD");
    const timespec times[2] = {{before.m_nModifiedNs / 1000000000, before.m_nModifiedNs % 1000000000},
                               {before.m_nModifiedNs / 1000000000, before.m_nModifiedNs % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(strPath).constData(), times, 0), 0);
    ASSERT_EQ(PdfFileStampOf(strPath), before);
    EXPECT_EQ(words(), QStringLiteral("OTHERWORD"));
}

// Opening reads the pages' sizes from the document; the PDF is written when a page is first read, and its
// pages must be those given out, whatever the size (the composer checks them exactly). What is read is
// the file as it was opened: its bytes kept for a small file; a large file changed since is not read.
TEST(OfdOpeningTest, PagesWrittenLaterAreThoseOpened)
{
    struct Case
    {
        const char* m_pszName;
        const char* m_pszBox;
        bool m_bLarge;
        bool m_bChanged;
    };
    const Case cases[] = {
        {"whole millimetres", "0 0 100 50", false, false},
        {"fractions rounding down and up", "0 0 100.3 50.7", false, false},
        {"letter", "0 0 215.9 279.4", false, false},
        {"box not at the origin", "5 7 80.25 200.9", false, false},
        {"small file changed since", "0 0 100 50", false, true},
        {"large file", "0 0 100 50", true, false},
        {"large file changed since", "0 0 100 50", true, true},
    };
    QTemporaryDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        const QString strPath = dir.filePath(QStringLiteral("opened.ofd"));
        auto write = [&](const QByteArray& word)
        {
            CTestZip zip;
            zip.Add(QStringLiteral("OFD.xml"),
                    "<OFD><DocBody><DocRoot>Doc_0/Document.xml</DocRoot></DocBody></OFD>");
            zip.Add(QStringLiteral("Doc_0/Document.xml"),
                    QByteArray("<Document><CommonData><PageArea><PhysicalBox>") + c.m_pszBox +
                        "</PhysicalBox></PageArea></CommonData><Pages><Page ID=\"1\" BaseLoc=\"Page.xml\"/>"
                        "</Pages></Document>");
            zip.Add(QStringLiteral("Doc_0/Page.xml"),
                    "<Page><Content><Layer><TextObject ID=\"5\" Boundary=\"0 0 100 50\" Size=\"5\"><TextCode "
                    "X=\"5\" Y=\"20\">" +
                        word + "</TextCode></TextObject></Layer></Content></Page>");
            if (c.m_bLarge)
            {
                QByteArray padding(1536 * 1024, Qt::Uninitialized);
                for (qsizetype i = 0; i < padding.size(); ++i)
                    padding[i] = static_cast<char>((i * 7919) >> 3);
                zip.Add(QStringLiteral("Doc_0/Attachs/padding.bin"), padding, false);
            }
            ASSERT_TRUE(WriteFile(strPath, zip.Bytes()));
        };
        write("FIRSTWORD");
        CPdfSource source;
        ASSERT_EQ(source.Open(strPath), EPdfReadError::None);
        const std::vector<double> box = [&]
        {
            std::vector<double> n;
            for (const QString& t : QString::fromLatin1(c.m_pszBox).split(u' '))
                n.push_back(t.toDouble());
            return n;
        }();
        EXPECT_NEAR(source.GetPageSizeMm(0).width(), box[2], 0.36);
        EXPECT_NEAR(source.GetPageSizeMm(0).height(), box[3], 0.36);
        if (c.m_bChanged)
            write("ANOTHERWORDAFTER");
        EPdfDrawEnd eEnd = EPdfDrawEnd::Drawn;
        QString strTexts;
        for (const PdfTextBox& text : source.GetPageTexts(0, {}, &eEnd))
            strTexts += text.m_strText;
        const bool bReadable = !(c.m_bLarge && c.m_bChanged);
        EXPECT_EQ(strTexts, bReadable ? QStringLiteral("FIRSTWORD") : QString());
        EXPECT_EQ(eEnd, bReadable ? EPdfDrawEnd::Drawn : EPdfDrawEnd::Failed);
        EXPECT_EQ(source.RenderPage(0, 72, 72).isNull(), !bReadable);
        const QByteArray pdf = source.GetConvertedPdf();
        EXPECT_EQ(pdf.isEmpty(), !bReadable);
        if (bReadable)
        {
            // The written page's size as poppler reads it.
            const QString strPdf = dir.filePath(QStringLiteral("written.pdf"));
            ASSERT_TRUE(WriteFile(strPdf, pdf));
            QProcess process;
            process.start(QStringLiteral("pdfinfo"), {strPdf});
            ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
            const QString strInfo = QString::fromUtf8(process.readAllStandardOutput());
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(strInfo);
            ASSERT_TRUE(match.hasMatch()) << strInfo.toStdString();
            EXPECT_NEAR(match.captured(1).toDouble(), source.GetPageGeometry(0).m_rcCropPt.width(), 0.01);
            EXPECT_NEAR(match.captured(2).toDouble(), source.GetPageGeometry(0).m_rcCropPt.height(), 0.01);
        }
    }
}

// An OFD file checked and written in one reading by a worker opens as one checked in the program and
// written later: the same pages, records and tags, and the same PDF, byte for byte; the worker reads a
// local file itself, and a file changed since the opening is written from the bytes read then.
TEST(OfdOpeningTest, WrittenAtOpeningAsWhenWrittenLater)
{
    QTemporaryDir dir;
    const QByteArray missingPicture =
        MinimalOfd(Page(kText + "<ofd:ImageObject ID=\"7\" ResourceID=\"8\" Boundary=\"10 10 20 20\" "
                                "CTM=\"20 0 0 20 0 0\"/>"),
                   QStringLiteral("Doc_0/Document.xml"),
                   "<ofd:MultiMedias><ofd:MultiMedia "
                   "ID=\"8\"><ofd:MediaFile>nothere.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>");
    Style otherStyle;
    otherStyle.m_bBackslash = true;
    otherStyle.m_bChineseNames = true;
    otherStyle.m_bStreaming = true;
    struct Case
    {
        const char* m_pszName;
        QByteArray m_bytes;
        bool m_bChangedAfterOpening;
    };
    const Case cases[] = {
        {"full invoice", OfdTwin(FullInvoice()), false},
        {"another writer's spelling", OfdTwin(SealInvoice(), otherStyle), false},
        {"resource missing", missingPicture, false},
        {"changed after opening", OfdTwin(FullInvoice()), true},
    };
    int nCase = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        // Two names: what one opening read or wrote is not found by the other.
        const QString strLater = dir.filePath(QStringLiteral("later%1.ofd").arg(nCase));
        const QString strAtOpening = dir.filePath(QStringLiteral("opening%1.ofd").arg(nCase++));
        ASSERT_TRUE(WriteFile(strLater, c.m_bytes));
        ASSERT_TRUE(WriteFile(strAtOpening, c.m_bytes));
        CPdfSource later, atOpening;
        atOpening.SetOfdWrittenAtOpening(true);
        ASSERT_EQ(later.Open(strLater), EPdfReadError::None);
        ASSERT_EQ(atOpening.Open(strAtOpening), EPdfReadError::None);
        if (c.m_bChangedAfterOpening)
        {
            ASSERT_TRUE(WriteFile(strLater, MinimalOfd(Page(kText))));
            ASSERT_TRUE(WriteFile(strAtOpening, MinimalOfd(Page(kText))));
        }
        ASSERT_EQ(atOpening.GetPageCount(), later.GetPageCount());
        for (int i = 0; i < later.GetPageCount(); ++i)
            EXPECT_EQ(atOpening.GetPageGeometry(i).m_rcCropPt, later.GetPageGeometry(i).m_rcCropPt);
        EXPECT_EQ(atOpening.GetWarnings(), later.GetWarnings());
        EXPECT_EQ(atOpening.GetOfdTags(), later.GetOfdTags());
        const QByteArray pdf = later.GetConvertedPdf();
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_TRUE(pdf == atOpening.GetConvertedPdf());
        EXPECT_TRUE(pdf == ConvertOfdToPdf(c.m_bytes).m_pdf);
    }
}

namespace
{
// Bytes this process has read from files and sockets so far.
qint64 BytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
    {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}
} // namespace

// An OFD file opened again as it was written (the composer opens each invoice again once the set of open
// sources let it go) is read no further than its first kilobyte and gives the PDF written before; a file
// written over since, or one whose digest is wanted, is read whole again.
// A written PDF larger than the socket takes at once comes back whole and with its own file: PDFs of a
// megabyte and more, small ones between them, on the same workers, each the PDF the program itself writes.
TEST(OfdOpeningTest, LargeWrittenPdfsComeBackWholeToTheirFiles)
{
    QTemporaryDir dir;
    auto noisy = [](quint32 nSeed, int nSide)
    {
        // Noise does not deflate: the written PDF holds the picture at its full size.
        QImage picture(nSide, nSide, QImage::Format_RGB32);
        for (int y = 0; y < nSide; ++y)
        {
            for (int x = 0; x < nSide; ++x)
            {
                nSeed = nSeed * 1664525u + 1013904223u;
                picture.setPixel(x, y, 0xFF000000u | (nSeed >> 8));
            }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return MinimalOfd(Page(kText + "<ofd:ImageObject ID=\"7\" ResourceID=\"8\" Boundary=\"10 10 20 20\" "
                                       "CTM=\"20 0 0 20 0 0\"/>"),
                          QStringLiteral("Doc_0/Document.xml"),
                          "<ofd:MultiMedias><ofd:MultiMedia ID=\"8\" Type=\"Image\"><ofd:MediaFile>noise.png"
                          "</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>",
                          {{QStringLiteral("Doc_0/Res/noise.png"), png}});
    };
    const struct
    {
        const char* pszName;
        QByteArray bytes;
    } files[] = {
        {"large", noisy(1, 700)},
        {"small", MinimalOfd(Page(kText))},
        {"larger", noisy(2, 900)},
        {"large again, other noise", noisy(3, 700)},
        {"an invoice", OfdTwin(FullInvoice())},
        {"large once more", noisy(4, 800)},
    };
    qsizetype nLargest = 0;
    int nFile = 0;
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.pszName);
        const QString strPath = dir.filePath(QStringLiteral("file%1.ofd").arg(nFile++));
        ASSERT_TRUE(WriteFile(strPath, file.bytes));
        CPdfSource source;
        source.SetOfdWrittenAtOpening(true);
        ASSERT_EQ(source.Open(strPath), EPdfReadError::None);
        const QByteArray pdf = source.GetConvertedPdf();
        const QByteArray expected = ConvertOfdToPdf(file.bytes).m_pdf;
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(pdf.size(), expected.size());
        EXPECT_TRUE(pdf == expected);
        nLargest = std::max(nLargest, pdf.size());
    }
    // Several times what a socket's buffer holds.
    EXPECT_GT(nLargest, 2 * 1024 * 1024);
}

TEST(OfdOpeningTest, OpenedAgainUnchangedItIsNotReadAgain)
{
    QTemporaryDir dir;
    const QByteArray ofd = OfdTwin(FullInvoice());
    ASSERT_GT(ofd.size(), 64 * 1024);
    const QString strPath = dir.filePath(QStringLiteral("invoice.ofd"));
    ASSERT_TRUE(WriteFile(strPath, ofd));
    CPdfSource first;
    first.SetOfdWrittenAtOpening(true);
    ASSERT_EQ(first.Open(strPath), EPdfReadError::None);
    const QByteArray pdf = first.GetConvertedPdf();
    ASSERT_FALSE(pdf.isEmpty());
    struct Case
    {
        const char* m_pszName;
        bool m_bWrittenOver;
        bool m_bDigest;
        bool m_bReadWhole;
    };
    const Case cases[] = {
        {"unchanged", false, false, false},
        {"digest wanted", false, true, true},
        {"written over", true, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        // The same bytes written beside it and put in its place: another file.
        if (c.m_bWrittenOver)
        {
            ASSERT_TRUE(WriteFile(strPath + QStringLiteral(".new"), ofd));
            ASSERT_EQ(::rename(QFile::encodeName(strPath + QStringLiteral(".new")).constData(),
                               QFile::encodeName(strPath).constData()),
                      0);
        }
        CPdfSource again;
        again.SetDigestWanted(c.m_bDigest);
        const qint64 nBefore = BytesRead();
        ASSERT_EQ(again.Open(strPath), EPdfReadError::None);
        const QByteArray againPdf = again.GetConvertedPdf();
        const qint64 nRead = BytesRead() - nBefore;
        EXPECT_TRUE(againPdf == pdf);
        if (c.m_bReadWhole)
        {
            EXPECT_GE(nRead, ofd.size());
        }
        else
        {
            EXPECT_LE(nRead, 4096);
        }
        if (c.m_bDigest)
        {
            EXPECT_EQ(again.GetDigest(),
                      QString::fromLatin1(QCryptographicHash::hash(ofd, QCryptographicHash::Md5).toHex()));
        }
    }
}

// From the first OFD file on, an opener writes the files on one thread (and worker) per core; each file
// still comes in its place with its own result, and each PDF is the one written in the program, byte for
// byte, whichever thread wrote it. A list short enough to be opened by the taker alone stays so.
TEST(OfdOpeningTest, AnOpenerSpreadsOfdFilesOverTheCoresInOrder)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* m_pszName;
        int m_nFiles;
        int m_nFirstOfd; // files before it are PDF files
    };
    const Case cases[] = {
        {"OFD from the start", 120, 0},
        {"OFD after PDF files", 120, 20},
        {"a few files", 6, 2},
    };
    const QByteArray seal = OfdTwin(SealInvoice());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        QStringList files;
        std::vector<QByteArray> ofds(static_cast<std::size_t>(c.m_nFiles));
        for (int i = 0; i < c.m_nFiles; ++i)
        {
            const QString strBase = dir.filePath(QStringLiteral("%1-%2").arg(c.m_pszName).arg(i));
            if (i < c.m_nFirstOfd)
            {
                files << strBase + QStringLiteral(".pdf");
                ASSERT_TRUE(WritePdfTwin(SealInvoice(), files.back()));
                continue;
            }
            files << strBase + QStringLiteral(".ofd");
            // Every fifth is missing, every seventh no zip; the others differ in their text.
            if (i % 5 == 4)
                continue;
            QByteArray& ofd = ofds[static_cast<std::size_t>(i)];
            ofd = i % 7 == 6 ? QByteArray("PK\x03\x04 not a zip")
                             : (i % 3 == 0 ? seal
                                           : MinimalOfd(Page(QByteArray(kText).replace(
                                                 "RESTOFPAGE", "WORD" + QByteArray::number(i)))));
            ASSERT_TRUE(WriteFile(files.back(), ofd));
        }
        // As the intake opens them where identities are read later (first pages not read ahead).
        CPdfOpenAhead opener(files, 32, false, false);
        const int nBefore = opener.GetThreadCount();
        for (int i = 0; i < c.m_nFiles; ++i)
        {
            SCOPED_TRACE(i);
            const std::shared_ptr<CPdfSource> source = opener.Take(i);
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(source->GetPath(), files[i]);
            const QByteArray& ofd = ofds[static_cast<std::size_t>(i)];
            if (i < c.m_nFirstOfd)
            {
                EXPECT_EQ(source->GetError(), EPdfReadError::None);
                EXPECT_FALSE(source->IsOfd());
            }
            else if (ofd.isEmpty())
                EXPECT_EQ(source->GetError(), EPdfReadError::FileMissing);
            else if (!ofd.startsWith("PK\x03\x04 not"))
            {
                ASSERT_EQ(source->GetError(), EPdfReadError::None);
                EXPECT_TRUE(source->GetConvertedPdf() == ConvertOfdToPdf(ofd).m_pdf);
            }
            else
                EXPECT_NE(source->GetError(), EPdfReadError::None);
        }
        const int nCores = std::max(1, QThread::idealThreadCount());
        if (c.m_nFiles <= 16 || nCores == 1)
            EXPECT_EQ(opener.GetThreadCount(), 0);
        else
        {
            // A thread for each sixteen files left, up to one per core beside the taker.
            EXPECT_LE(nBefore, 3);
            EXPECT_GE(opener.GetThreadCount(), std::max(nBefore, std::min(nCores - 1, 5)));
            EXPECT_LE(opener.GetThreadCount(), std::max(nBefore, nCores - 1));
        }
    }
}

namespace
{
QList<qint64> ChildrenOf(qint64 nPid)
{
    QList<qint64> children;
    QDir tasks(QStringLiteral("/proc/%1/task").arg(nPid));
    for (const QString& strTask : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile list(tasks.filePath(strTask + QStringLiteral("/children")));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QString& strChild : QString::fromLatin1(list.readAll()).split(u' ', Qt::SkipEmptyParts))
            children << strChild.toLongLong();
    }
    return children;
}

// Whether a process is killed or ending: a kill sent to it, which it may not have acted on yet (the kernel
// keeps it pending until the process is reaped), its exit under way, or ended and not reaped yet; or gone.
bool Ending(qint64 nPid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(nPid));
    QFile status(QStringLiteral("/proc/%1/status").arg(nPid));
    if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
        return true;
    // The state and the kernel's flags word are the 1st and 7th fields after the command in parentheses.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    constexpr qulonglong kExiting = 0x4;
    if (fields.size() < 7 || fields[0] == "Z" || fields[0] == "X" || (fields[6].toULongLong() & kExiting))
        return true;
    constexpr qulonglong kKill = qulonglong(1) << (SIGKILL - 1);
    for (const QByteArray& field : status.readAll().split('\n'))
    {
        if ((field.startsWith("SigPnd:") || field.startsWith("ShdPnd:")) &&
            (field.mid(7).trimmed().toULongLong(nullptr, 16) & kKill))
            return true;
    }
    return false;
}

// The workers this process has under its template: forked by the template itself (cold), or by the child
// the template warmed up (warm: the one child of the template that has children of its own). A warm-up
// past its bounds is ended by killing that child, which on a busy machine may stay among the template's
// children a good while after: it is no worker.
void CountWorkers(int& nCold, int& nWarm)
{
    nCold = nWarm = 0;
    for (const qint64 nChild : ChildrenOf(::getpid()))
    {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(nChild));
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(QV_PDF_WORKER_TEMPLATE_ARG))
            continue;
        for (const qint64 nForked : ChildrenOf(nChild))
        {
            const QList<qint64> workers = ChildrenOf(nForked);
            if (workers.isEmpty())
                nCold += !Ending(nForked);
            for (const qint64 nWorker : workers)
                nWarm += !Ending(nWorker);
        }
    }
}

// Where the file the template is warmed up with stands, when it is started ahead of the intake.
enum class EFirst
{
    File,   // a regular file holding the bytes
    Gone,   // remembered, and gone since
    Folder, // a folder of that name
    Fifo,   // a named pipe of that name, which nothing ever writes to
};

struct WarmUpCase
{
    const char* m_pszName;
    QByteArray m_first;
    qint64 m_nGrowthBytes; // the workers' growth bound while the template starts (0: as it is)
    bool m_bWarm;          // whether the workers are forked warm
    // Started ahead of the intake, as a dialog listing the files starts it, and then waited for as a user
    // would; else by the intake.
    bool m_bAhead = false;
    EFirst m_eFirst = EFirst::File;
};

// The templates running under this process.
int TemplateCount()
{
    int n = 0;
    for (const qint64 nChild : ChildrenOf(::getpid()))
    {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(nChild));
        n += cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(QV_PDF_WORKER_TEMPLATE_ARG);
    }
    return n;
}

// In a process of its own (the template is started once a process): the template started for the files and
// warmed up by the first, then the files opened as the intake opens them. What went wrong, or nothing.
std::string RunWarmUpCase(const WarmUpCase& c)
{
    QTemporaryDir dir;
    // Several issuers, each one's fonts, pictures and seal made differently: the one the template is warmed
    // up with, others of embedded, named-font and seal invoices, and minimal ones.
    QStringList files;
    std::vector<QByteArray> ofds;
    const QString strFirst = dir.filePath(QStringLiteral("first.ofd"));
    const bool bWritten =
        c.m_eFirst == EFirst::Folder ? QDir().mkpath(strFirst)
        : c.m_eFirst == EFirst::Fifo
            ? ::mkfifo(QFile::encodeName(strFirst).constData(), 0600) == 0
            : WriteFile(strFirst, c.m_first) && (c.m_eFirst != EFirst::Gone || QFile::remove(strFirst));
    if (!bWritten)
        return "not written";
    for (int i = 0; i < 64; ++i)
    {
        QByteArray ofd;
        if (i % 4 == 1)
            ofd = OfdTwin(FullInvoice(QStringLiteral("2644200000001%1").arg(i, 7, 10, QLatin1Char('0'))));
        else if (i % 4 == 2)
            ofd = OfdTwin(SealInvoice(i % 8 == 2 ? QColor(220, 20, 20) : QColor(200, 40, 60)));
        else if (i % 4 == 3)
        {
            Invoice invoice = FullInvoice(QStringLiteral("2644200000002%1").arg(i, 7, 10, QLatin1Char('0')));
            for (Text& text : invoice.m_texts)
                text.m_eFont = EFont::Hei;
            ofd = OfdTwin(invoice);
        }
        else
            ofd = MinimalOfd(Page(QByteArray(kText).replace("RESTOFPAGE", "WORD" + QByteArray::number(i))));
        files << dir.filePath(QStringLiteral("%1.ofd").arg(i));
        ofds.push_back(ofd);
        if (!WriteFile(files.back(), ofd))
            return "not written";
    }
    const PdfBounds bounds = CPdfSource::GetBounds();
    {
        // The warm-up's wall-clock bound is the test's patience: on a loaded machine a warm-up may take far
        // longer than its second, and is then given up; the cases here are about its other bounds.
        PdfBounds started = bounds;
        started.m_nWarmUpWallMs = QvTestPatience::kMs;
        if (c.m_nGrowthBytes > 0)
            started.m_nGrowthBytes = c.m_nGrowthBytes;
        CPdfSource::SetBounds(started);
    }
    // Started ahead, the workers the intake will write on are forked once the warm-up is done, and wait.
    int nForkedAhead = 0;
    if (c.m_bAhead)
    {
        if (!COfdTemplateAhead::Start(strFirst, static_cast<int>(files.size())) ||
            COfdTemplateAhead::Start(files.first()))
            return "not started once";
        COfdTemplateAhead::WaitStarted();
        // The user's click comes once the warm-up is done or given up and the workers are forked ahead.
        COfdTemplateAhead::WaitForkedAhead();
        const int nThreads = CPdfOpenAhead::OfdThreadsFor(static_cast<int>(files.size()));
        const int nWanted = nThreads > 0 ? nThreads + 1 : 0;
        int nCold = 0, nWarm = 0;
        CountWorkers(nCold, nWarm);
        nForkedAhead = nCold + nWarm;
        if (nForkedAhead != nWanted || (c.m_bWarm ? nCold : nWarm) != 0)
            return std::to_string(nCold) + " cold and " + std::to_string(nWarm) +
                   " warm workers forked ahead";
    }
    else
        CPdfSource::StartOfdTemplate(strFirst);
    CPdfSource::SetBounds(bounds);
    if (!CPdfBoundedWork::IsTemplateRunning())
        return "no template";
    {
        CPdfOpenAhead opener(files, 32, false, false);
        for (int i = 0; i < files.size(); ++i)
        {
            const std::shared_ptr<CPdfSource> source = opener.Take(i);
            if (!source)
                return "file " + std::to_string(i) + " not opened";
            if (source->GetError() != EPdfReadError::None)
                return "file " + std::to_string(i) + " refused";
            if (source->GetConvertedPdf() != ConvertOfdToPdf(ofds[static_cast<std::size_t>(i)]).m_pdf)
                return "file " + std::to_string(i) + " written otherwise than in the program";
        }
    }
    if (!CPdfBoundedWork::IsTemplateRunning())
        return "the template gone";
    // The intake found the template running: it started no second one.
    if (TemplateCount() != 1)
        return std::to_string(TemplateCount()) + " templates";
    int nCold = 0, nWarm = 0;
    CountWorkers(nCold, nWarm);
    // The first worker may be forked cold, so that the first file does not wait for the warm-up; not where
    // the warm-up was done before the intake.
    if (c.m_bWarm && QThread::idealThreadCount() >= 3 && nWarm < 1)
        return "no worker forked warm (" + std::to_string(nCold) + " cold)";
    if (c.m_bWarm && c.m_bAhead && nCold != 0)
        return std::to_string(nCold) + " workers forked cold after the warm-up";
    // The intake took the workers forked ahead and forked none of its own.
    if (c.m_bAhead && nForkedAhead > 0 && nCold + nWarm != nForkedAhead)
        return std::to_string(nCold + nWarm) + " workers after the intake, " + std::to_string(nForkedAhead) +
               " forked ahead";
    if (!c.m_bWarm && (nWarm != 0 || nCold < 1))
        return std::to_string(nWarm) + " workers forked warm, " + std::to_string(nCold) + " cold";
    return std::string();
}
} // namespace

namespace
{
constexpr int kWarmUpCases = 12;

// Built once a process: each case runs as a test of its own, so that a machine slow enough to take minutes
// for one still gives each its whole time.
const std::vector<WarmUpCase>& WarmUpCases()
{
    static const std::vector<WarmUpCase> s_cases = []
    {
        CTestZip bomb;
        bomb.Add(QStringLiteral("OFD.xml"),
                 "<OFD><DocBody><DocRoot>Doc_0/Document.xml</DocRoot></DocBody></OFD>");
        bomb.Add(QStringLiteral("Doc_0/Document.xml"), QByteArray(70 * 1024 * 1024, ' '));
        // A picture of 64 MB decoded: past a growth of 16 MB.
        QImage picture(4000, 4000, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        const QByteArray large = MinimalOfd(Page(kText + "<ofd:ImageObject ID=\"7\" ResourceID=\"8\" "
                                                         "Boundary=\"10 10 20 20\" CTM=\"20 0 0 20 0 0\"/>"),
                                            QStringLiteral("Doc_0/Document.xml"),
                                            "<ofd:MultiMedias><ofd:MultiMedia ID=\"8\" "
                                            "Type=\"Image\"><ofd:MediaFile>large.png</ofd:MediaFile>"
                                            "</ofd:MultiMedia></ofd:MultiMedias>",
                                            {{QStringLiteral("Doc_0/Res/large.png"), png}});
        return std::vector<WarmUpCase>{
            {"an issuer's invoice", OfdTwin(FullInvoice()), 0, true},
            {"past the warm-up's bounds", large, 16 * 1024 * 1024, false},
            {"zip bomb", bomb.Bytes(), 0, true},
            {"enormous XML", MinimalOfd(Page(kText + "<!--" + QByteArray(40 * 1024 * 1024, 'a') + "-->")), 0,
             true},
            {"no zip", QByteArray("PK\x03\x04 not a zip"), 0, true},
            {"ahead: an issuer's invoice", OfdTwin(FullInvoice()), 0, true, true},
            {"ahead: past the warm-up's bounds", large, 16 * 1024 * 1024, false, true},
            {"ahead: zip bomb", bomb.Bytes(), 0, true, true},
            {"ahead: no zip", QByteArray("PK\x03\x04 not a zip"), 0, true, true},
            {"ahead: gone", OfdTwin(FullInvoice()), 0, false, true, EFirst::Gone},
            {"ahead: a folder", QByteArray(), 0, false, true, EFirst::Folder},
            {"ahead: a named pipe", QByteArray(), 0, false, true, EFirst::Fifo},
        };
    }();
    return s_cases;
}

class OfdWarmUpTest : public ::testing::TestWithParam<int>
{
};
} // namespace

// A template warmed up by the first OFD file forks workers that write every issuer's files byte for byte as
// the program writes them, whether the intake started it or it was started ahead of the intake; a first
// file that is hostile, gone or no file, or that the warm-up's bounds stop leaves the template forking cold,
// and working.
TEST_P(OfdWarmUpTest, AWarmTemplateForksWorkersThatWriteAsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(WarmUpCases().size(), static_cast<std::size_t>(kWarmUpCases));
    const WarmUpCase& c = WarmUpCases()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(c.m_pszName);
    EXPECT_EXIT(
        {
            const std::string strWrong = RunWarmUpCase(c);
            std::fprintf(stderr, "%s\n", strWrong.c_str());
            std::_Exit(strWrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(, OfdWarmUpTest, ::testing::Range(0, kWarmUpCases),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return "Case" + std::to_string(info.param); });

namespace
{
int WorkerCount()
{
    int nCold = 0, nWarm = 0;
    CountWorkers(nCold, nWarm);
    return nCold + nWarm;
}

// The workers under the template once there are nWanted, or once the test's patience is out.
int SettledWorkerCount(int nWanted)
{
    QvTestPatience::WaitUntil([nWanted] { return WorkerCount() == nWanted; });
    return WorkerCount();
}

// In a process of its own: what went wrong, or nothing.
std::string RunForkedAheadCase()
{
    QTemporaryDir dir;
    const QString strFirst = dir.filePath(QStringLiteral("first.ofd"));
    const QByteArray ofd = OfdTwin(FullInvoice());
    // Forked ahead only once warm: a warm-up given up on a loaded machine's clock would fork none.
    PdfBounds patient = CPdfSource::GetBounds();
    patient.m_nWarmUpWallMs = QvTestPatience::kMs;
    CPdfSource::SetBounds(patient);
    if (!WriteFile(strFirst, ofd) || !COfdTemplateAhead::Start(strFirst, 64))
        return "not started";
    COfdTemplateAhead::WaitStarted();
    COfdTemplateAhead::WaitForkedAhead();
    const int nAhead = CPdfOpenAhead::OfdThreadsFor(64) + 1;
    if (WorkerCount() != nAhead)
        return std::to_string(WorkerCount()) + " workers forked ahead";
    // One taken by a file's opening, and given back.
    CPdfSource source;
    if (source.Open(strFirst) != EPdfReadError::None ||
        source.GetConvertedPdf() != ConvertOfdToPdf(ofd).m_pdf)
        return "not written as the program writes it";
    CPdfBoundedWork::EndIdleForkedAhead();
    if (SettledWorkerCount(1) != 1)
        return std::to_string(WorkerCount()) + " workers left";
    if (!CPdfBoundedWork::IsTemplateRunning())
        return "the template gone";
    return std::string();
}
} // namespace

// Workers forked ahead of an intake that never comes are ended, the template staying for the next intake;
// one an intake has taken is kept as any worker it leaves idle.
TEST(OfdOpeningTest, WorkersForkedAheadThatNoIntakeTakesAreEnded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (CPdfOpenAhead::OfdThreadsFor(64) == 0)
        GTEST_SKIP() << "one core: an intake writes OFD files on no workers of its own";
    EXPECT_EXIT(
        {
            const std::string strWrong = RunForkedAheadCase();
            std::fprintf(stderr, "%s\n", strWrong.c_str());
            std::_Exit(strWrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace
{
// A TrueType font with its family (and full and PostScript names) renamed: the name table's records made to
// point at the new name, written over the old one where it fits.
QByteArray WithFamily(const QString& strFontFile, const QByteArray& family)
{
    QFile file(strFontFile);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray font = file.readAll();
    auto u16 = [&](qsizetype n)
    { return (static_cast<uchar>(font[n]) << 8) | static_cast<uchar>(font[n + 1]); };
    auto u32 = [&](qsizetype n) { return (quint32(u16(n)) << 16) | quint32(u16(n + 2)); };
    const int nTables = u16(4);
    for (int t = 0; t < nTables; ++t)
    {
        const qsizetype nRecord = 12 + 16 * t;
        if (font.mid(nRecord, 4) != "name")
            continue;
        const qsizetype nName = u32(nRecord + 8);
        const int nCount = u16(nName + 2);
        const qsizetype nStrings = nName + u16(nName + 4);
        for (int i = 0; i < nCount; ++i)
        {
            const qsizetype r = nName + 6 + 12 * i;
            const int nPlatform = u16(r), nId = u16(r + 6), nLength = u16(r + 8);
            if (nId != 1 && nId != 3 && nId != 4 && nId != 6 && nId != 16)
                continue;
            QByteArray text = family;
            if (nPlatform == 0 || nPlatform == 3)
            {
                text.clear();
                for (char c : family)
                    text.append('\0').append(c);
            }
            if (text.size() > nLength)
                return QByteArray();
            font.replace(nStrings + u16(r + 10), text.size(), text);
            font[r + 8] = static_cast<char>(text.size() >> 8);
            font[r + 9] = static_cast<char>(text.size() & 0xFF);
        }
        return font;
    }
    return QByteArray();
}

QImage DrawnWithFont(const QByteArray& font)
{
    COfdReader reader;
    const QByteArray ofd = MinimalOfd(
        Page("<ofd:TextObject ID=\"5\" Boundary=\"0 0 100 50\" Font=\"4\" Size=\"12\"><ofd:TextCode X=\"5\" "
             "Y=\"30\">Wgi@Wgi@</ofd:TextCode></ofd:TextObject>"),
        QStringLiteral("Doc_0/Document.xml"),
        "<ofd:Fonts><ofd:Font ID=\"4\" "
        "FontName=\"Zq\"><ofd:FontFile>face.ttf</ofd:FontFile></ofd:Font></ofd:Fonts>",
        {{QStringLiteral("Doc_0/Res/face.ttf"), font}});
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (reader.Open(ofd) != EOfdError::None)
        return QImage();
    {
        QPainter painter(&image);
        painter.scale(4, 4);
        reader.DrawPage(0, painter);
    }
    EXPECT_TRUE(reader.Notes().empty());
    reader.ReleaseFonts();
    return image;
}
} // namespace

// Embedded fonts stay loaded from one document to the next, yet each document's text is drawn with its own
// font: one of another document with the same family name does not stand for it.
TEST(OfdDrawingTest, EachDocumentDrawsWithItsOwnEmbeddedFont)
{
    const QString strDir = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
    const QByteArray mono = WithFamily(strDir + QStringLiteral("DejaVuSansMono.ttf"), "Zq Face");
    const QByteArray serif = WithFamily(strDir + QStringLiteral("DejaVuSerif.ttf"), "Zq Face");
    const QByteArray serifAlone = WithFamily(strDir + QStringLiteral("DejaVuSerif.ttf"), "Zr Face");
    ASSERT_FALSE(mono.isEmpty());
    ASSERT_FALSE(serif.isEmpty());
    ASSERT_FALSE(serifAlone.isEmpty());
    const QImage monoFirst = DrawnWithFont(mono);
    const QImage serifAfter = DrawnWithFont(serif);
    const QImage serifByItself = DrawnWithFont(serifAlone);
    const QImage monoAgain = DrawnWithFont(mono);
    ASSERT_FALSE(monoFirst.isNull());
    // The two faces draw differently, and each the same whatever was drawn before it.
    EXPECT_NE(monoFirst, serifByItself);
    EXPECT_EQ(serifAfter, serifByItself);
    EXPECT_EQ(monoAgain, monoFirst);
}

// A fill shaded from red to blue along the path, and the same path filled with its plain colour.
TEST(OfdDrawingTest, AxialShadingRunsAlongTheFill)
{
    const QByteArray shaded =
        "<ofd:PathObject ID=\"5\" Boundary=\"10 10 80 30\" Fill=\"true\" Stroke=\"false\">"
        "<ofd:FillColor><ofd:AxialShd StartPoint=\"0 0\" EndPoint=\"80 0\">"
        "<ofd:Segment Position=\"0\"><ofd:Color Value=\"255 0 0\"/></ofd:Segment>"
        "<ofd:Segment Position=\"1\"><ofd:Color Value=\"0 0 255\"/></ofd:Segment>"
        "</ofd:AxialShd></ofd:FillColor>"
        "<ofd:AbbreviatedData>M 0 0 L 80 0 L 80 30 L 0 30 C</ofd:AbbreviatedData></ofd:PathObject>";
    COfdReader reader;
    ASSERT_EQ(reader.Open(MinimalOfd(Page(shaded))), EOfdError::None);
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.scale(4, 4);
        reader.DrawPage(0, painter);
    }
    const QColor left = image.pixelColor(44, 100);
    const QColor right = image.pixelColor(356, 100);
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 60);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.red(), 60);
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white));
}

// The invoice attached as XML fills the fields the custom tags leave out; the tags win where both say.
TEST(OfdTwinTest, AttachedInvoiceXmlFillsTheFields)
{
    CTestZip zip;
    zip.Add(QStringLiteral("OFD.xml"), "<OFD><DocBody><DocRoot>Doc_0/Doc.xml</DocRoot></DocBody></OFD>");
    zip.Add(QStringLiteral("Doc_0/Doc.xml"),
            "<Document><CommonData><PageArea><PhysicalBox>0 0 100 50</PhysicalBox></PageArea></CommonData>"
            "<Pages><Page ID=\"1\" BaseLoc=\"Page.xml\"/></Pages><CustomTags>Tags.xml</CustomTags>"
            "<Attachments>Attachs/Attachments.xml</Attachments></Document>");
    zip.Add(QStringLiteral("Doc_0/Page.xml"),
            "<Page><Content><Layer><TextObject ID=\"9\" Boundary=\"0 0 100 50\" Size=\"5\"><TextCode X=\"5\" "
            "Y=\"20\">12345678</TextCode></TextObject></Layer></Content></Page>");
    zip.Add(QStringLiteral("Doc_0/Tags.xml"),
            "<CustomTags><CustomTag><FileLoc>Tag.xml</FileLoc></CustomTag></CustomTags>");
    zip.Add(QStringLiteral("Doc_0/Tag.xml"),
            "<eInvoice><InvoiceNo><ObjectRef>9</ObjectRef></InvoiceNo></eInvoice>");
    zip.Add(QStringLiteral("Doc_0/Attachs/Attachments.xml"),
            "<Attachments><Attachment ID=\"1\" Name=\"invoice\" Format=\"xml\"><FileLoc>invoice.xml</FileLoc>"
            "</Attachment></Attachments>");
    zip.Add(
        QStringLiteral("Doc_0/Attachs/invoice.xml"),
        "<EInvoice><Header><EIid>X</EIid></Header><EInvoiceData><BasicInformation>"
        "<TotalAmWithoutTax>100.00</TotalAmWithoutTax></BasicInformation></EInvoiceData><TaxSupervisionInfo>"
        "<InvoiceNumber>99999999</InvoiceNumber><IssueTime>2026-11-30 10:00:00</IssueTime>"
        "</TaxSupervisionInfo></EInvoice>");
    COfdReader reader;
    ASSERT_EQ(reader.Open(zip.Bytes()), EOfdError::None);
    EXPECT_EQ(reader.Tags().m_strNumber, QStringLiteral("12345678"));
    EXPECT_EQ(reader.Tags().m_strAmount, QStringLiteral("100.00"));
    EXPECT_EQ(reader.Tags().m_strDate, QStringLiteral("2026-11-30 10:00:00"));
}

// The seller's fields sit in a group of the tags beside the buyer's, whose plain "Name" must not be taken for
// the seller's; an attached invoice names them the same way.
TEST(OfdTwinTest, SellerComesFromItsOwnGroupOfTags)
{
    CTestZip zip;
    zip.Add(QStringLiteral("OFD.xml"), "<OFD><DocBody><DocRoot>Doc_0/Doc.xml</DocRoot></DocBody></OFD>");
    zip.Add(QStringLiteral("Doc_0/Doc.xml"),
            "<Document><CommonData><PageArea><PhysicalBox>0 0 100 50</PhysicalBox></PageArea></CommonData>"
            "<Pages><Page ID=\"1\" BaseLoc=\"Page.xml\"/></Pages><CustomTags>Tags.xml</CustomTags>"
            "<Attachments>Attachs/Attachments.xml</Attachments></Document>");
    zip.Add(QStringLiteral("Doc_0/Page.xml"),
            "<Page><Content><Layer>"
            "<TextObject ID=\"9\" Boundary=\"0 0 100 50\" Size=\"5\"><TextCode X=\"5\" Y=\"10\">"
            "26442000000012345678</TextCode></TextObject>"
            "<TextObject ID=\"10\" Boundary=\"0 0 100 50\" Size=\"5\"><TextCode X=\"5\" Y=\"20\">"
            "\xE5\x8C\x97\xE4\xBA\xAC\xE6\x9F\x90\xE6\x9F\x90\xE5\xA4\xA7\xE5\xAD\xA6</TextCode></TextObject>"
            "<TextObject ID=\"11\" Boundary=\"0 0 100 50\" Size=\"5\"><TextCode X=\"5\" Y=\"30\">"
            "\xE6\xB7\xB1\xE5\x9C\xB3\xE5\xB8\x82\xE7\xA4\xBA\xE4\xBE\x8B\xE7\xA7\x91\xE6\x8A\x80</TextCode>"
            "</TextObject>"
            "<TextObject ID=\"12\" Boundary=\"0 0 100 50\" Size=\"5\"><TextCode X=\"5\" Y=\"40\">"
            "9144 0300 MA5F ABCD E1</TextCode></TextObject>"
            "</Layer></Content></Page>");
    zip.Add(QStringLiteral("Doc_0/Tags.xml"),
            "<CustomTags><CustomTag><FileLoc>Tag.xml</FileLoc></CustomTag></CustomTags>");
    zip.Add(QStringLiteral("Doc_0/Tag.xml"),
            "<fp:eInvoice xmlns:fp=\"urn:x\"><fp:InvoiceNo><fp:ObjectRef>9</fp:ObjectRef></fp:InvoiceNo>"
            "<fp:Buyer><fp:BuyerName><fp:ObjectRef>10</fp:ObjectRef></fp:BuyerName></fp:Buyer>"
            "<fp:Seller><fp:SellerName><fp:ObjectRef>11</fp:ObjectRef></fp:SellerName>"
            "<fp:SellerTaxID><fp:ObjectRef>12</fp:ObjectRef></fp:SellerTaxID></fp:Seller></fp:eInvoice>");
    zip.Add(QStringLiteral("Doc_0/Attachs/Attachments.xml"),
            "<Attachments><Attachment ID=\"1\" Name=\"invoice\" Format=\"xml\"><FileLoc>invoice.xml</FileLoc>"
            "</Attachment></Attachments>");
    zip.Add(QStringLiteral("Doc_0/Attachs/invoice.xml"),
            "<EInvoice><Buyer><Name>A</Name><TaxID>121100004000000001</TaxID></Buyer>"
            "<Seller><Name>B</Name><TaxID>91440300MA5FXXXXX2</TaxID></Seller></EInvoice>");
    COfdReader reader;
    ASSERT_EQ(reader.Open(zip.Bytes()), EOfdError::None);
    // The tags win over the attachment.
    EXPECT_EQ(reader.Tags().m_strSellerName, QStringLiteral("深圳市示例科技"));
    EXPECT_EQ(reader.Tags().m_strSellerTaxId, QStringLiteral("9144 0300 MA5F ABCD E1"));
    const DwInvoiceIdentity identity = OfdInvoiceIdentity(reader.Tags().m_fields);
    EXPECT_EQ(identity.Key(), QStringLiteral("26442000000012345678"));
    EXPECT_EQ(identity.m_strSellerName, QStringLiteral("深圳市示例科技"));
    EXPECT_EQ(identity.m_strSellerTaxId, QStringLiteral("91440300MA5FABCDE1"));

    const struct
    {
        const char* name;
        std::map<QString, QString> fields;
        const char16_t* seller;
        const char16_t* taxId;
    } cases[] = {
        {"an attachment's groups: the seller's Name, not the buyer's",
         {{QStringLiteral("InvoiceNo"), QStringLiteral("12345678")},
          {QStringLiteral("InvoiceCode"), QStringLiteral("044031900111")},
          {QStringLiteral("Name"), QStringLiteral("A")},
          {QStringLiteral("Buyer/Name"), QStringLiteral("A")},
          {QStringLiteral("Seller/Name"), QStringLiteral("B")},
          {QStringLiteral("Seller/TaxID"), QStringLiteral("91440300MA5FXXXXX2")}},
         u"B",
         u"91440300MA5FXXXXX2"},
        {"Chinese names",
         {{QStringLiteral("发票号码"), QStringLiteral("26442000000012345678")},
          {QStringLiteral("购买方名称"), QStringLiteral("A")},
          {QStringLiteral("销售方名称"), QStringLiteral(" 深圳市  示例 ")},
          {QStringLiteral("销售方纳税人识别号"), QStringLiteral("not an id")}},
         u"深圳市 示例",
         u""},
        {"a buyer only",
         {{QStringLiteral("InvoiceNo"), QStringLiteral("26442000000012345678")},
          {QStringLiteral("BuyerName"), QStringLiteral("A")}},
         u"",
         u""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DwInvoiceIdentity fromTags = OfdInvoiceIdentity(c.fields);
        ASSERT_TRUE(fromTags.IsKnown());
        EXPECT_EQ(fromTags.m_strSellerName, QString::fromUtf16(c.seller));
        EXPECT_EQ(fromTags.m_strSellerTaxId, QString::fromUtf16(c.taxId));
    }
}

// A file is unpacked once a thread for all archives that store it alike, and only for those: another file
// of the same name and size, or the same stored data under a wrong checksum, is read as it is. Both for
// files stored large and for small ones that inflate to much (a picture of few colours).
TEST(OfdPackageTest, FilesStoredAlikeAreReadAlikeAndOnlyThen)
{
    for (const bool bFewColours : {false, true})
    {
        auto noise = [bFewColours](quint32 nSeed)
        {
            QByteArray data(20000, '\0');
            for (qsizetype i = 0; i < data.size(); ++i)
            {
                nSeed = nSeed * 1664525u + 1013904223u;
                // Runs of one of two values, a few changes in a thousand: a kilobyte or two deflated.
                data[i] = bFewColours ? (i > 0 && (nSeed >> 24) > 2 ? data[i - 1]
                                                                    : static_cast<char>((nSeed >> 8) & 3))
                                      : static_cast<char>(nSeed >> 24);
            }
            return data;
        };
        auto archive = [](const QByteArray& data, bool bWrongChecksum)
        {
            CTestZip zip;
            zip.Add(QStringLiteral("Doc_0/Res/seal.png"), data);
            QByteArray bytes = zip.Bytes();
            if (bWrongChecksum)
            {
                // In the local header and in the directory.
                bytes[14] = static_cast<char>(bytes[14] ^ 0x5A);
                const qsizetype nCentral = bytes.indexOf(QByteArray("PK\x01\x02", 4));
                bytes[nCentral + 16] = static_cast<char>(bytes[nCentral + 16] ^ 0x5A);
            }
            return bytes;
        };
        const QByteArray first = noise(1), second = noise(2);
        const struct
        {
            const char* pszWhat;
            QByteArray data;
            bool bWrongChecksum;
            bool bRead;
        } cases[] = {
            {"first", first, false, true},
            {"first again, from another archive", first, false, true},
            {"another file of the same size", second, false, true},
            {"the first's data under a wrong checksum", first, true, false},
            {"the first once more", first, false, true},
        };
        for (const auto& c : cases)
        {
            COfdPackage package;
            ASSERT_EQ(package.Open(archive(c.data, c.bWrongChecksum)), EOfdError::None) << c.pszWhat;
            QByteArray bytes;
            EXPECT_EQ(package.Read(QStringLiteral("Doc_0/Res/seal.png"), bytes), c.bRead)
                << c.pszWhat << bFewColours;
            EXPECT_EQ(bytes, c.bRead ? c.data : QByteArray()) << c.pszWhat << bFewColours;
            // Read again from the same archive (the check and the drawing both read a font): alike; the
            // kept stored data stands for the file only once it was read whole and right.
            QByteArray again;
            EXPECT_EQ(package.Read(QStringLiteral("Doc_0/Res/seal.png"), again), c.bRead) << c.pszWhat;
            EXPECT_EQ(again, bytes) << c.pszWhat << bFewColours;
            const QByteArray kept = package.KeptStored(QStringLiteral("Doc_0/Res/seal.png"));
            EXPECT_EQ(kept.isEmpty(), !c.bRead) << c.pszWhat << bFewColours;
            if (c.bRead)
            {
                EXPECT_TRUE(OfdSameBytes(kept, package.DeflatedView(QStringLiteral("Doc_0/Res/seal.png"))))
                    << c.pszWhat << bFewColours;
            }
        }
        if (bFewColours)
        {
            // The case this loop is for: stored small, inflated large.
            const QByteArray bytes = archive(first, false);
            EXPECT_LT(bytes.size(), 4096);
            EXPECT_TRUE(first != second);
        }
    }
}

namespace
{
void Set16(QByteArray& bytes, qsizetype n, quint16 v)
{
    bytes[n] = static_cast<char>(v & 0xFF);
    bytes[n + 1] = static_cast<char>(v >> 8);
}

void Set32(QByteArray& bytes, qsizetype n, quint32 v)
{
    Set16(bytes, n, static_cast<quint16>(v & 0xFFFF));
    Set16(bytes, n + 2, static_cast<quint16>(v >> 16));
}

quint32 Get32(const QByteArray& bytes, qsizetype n)
{
    return quint32(uchar(bytes[n])) | (quint32(uchar(bytes[n + 1])) << 8) |
           (quint32(uchar(bytes[n + 2])) << 16) | (quint32(uchar(bytes[n + 3])) << 24);
}

// An extra field of the given id and size put into the directory's first record, the records after and the
// end record moved along.
QByteArray WithCentralExtra(QByteArray bytes, quint16 nId, quint16 nSize)
{
    const qsizetype nEnd = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    const qsizetype nCentral = static_cast<qsizetype>(Get32(bytes, nEnd + 16));
    const qsizetype nName = uchar(bytes[nCentral + 28]) | (uchar(bytes[nCentral + 29]) << 8);
    QByteArray extra(4 + nSize, '\x11');
    Set16(extra, 0, nId);
    Set16(extra, 2, nSize);
    bytes.insert(nCentral + 46 + nName, extra);
    Set16(bytes, nCentral + 30, static_cast<quint16>(extra.size()));
    Set32(bytes, nEnd + extra.size() + 12, Get32(bytes, nEnd + extra.size() + 12) + quint32(extra.size()));
    return bytes;
}
} // namespace

// The directory read where it lies lists what minizip lists, at the same places, wherever it reads an
// archive; what it does not read (data before the archive, ZIP64's records, broken directories) is left to
// minizip, and the package reads its files all the same.
TEST(OfdPackageTest, DirectoryReadInPlaceListsWhatMinizipLists)
{
    const QByteArray xml = "<OFD><DocBody><DocRoot>Doc_0/Document.xml</DocRoot></DocBody></OFD>";
    CTestZip zip;
    zip.Add(QStringLiteral("OFD.xml"), xml);
    zip.Add(QStringLiteral("Doc_0/Res/Seal.esl"), QByteArray(3000, 'S'), false);
    zip.Add(QStringLiteral("Doc_0/Document.xml"), QByteArray(5000, 'd'));
    const QByteArray plain = zip.Bytes();
    CTestZip streaming = zip;
    streaming.m_bStreaming = true;
    const qsizetype nEnd = plain.lastIndexOf(QByteArray("PK\x05\x06", 4));
    const qsizetype nCentral = static_cast<qsizetype>(Get32(plain, nEnd + 16));

    QByteArray commented = plain;
    Set16(commented, nEnd + 20, 9);
    commented += "a comment";
    // A ZIP64 locator's signature in a long comment, hundreds of bytes from the end.
    QByteArray zip64Locator = plain;
    Set16(zip64Locator, nEnd + 20, 300);
    zip64Locator += QByteArray(5, 'c') + QByteArray("PK\x06\x07", 4) + QByteArray(291, 'c');
    QByteArray commentPastEnd = plain;
    Set16(commentPastEnd, nEnd + 20, 500);
    QByteArray nulInName = plain;
    nulInName[nCentral + 46 + 3] = '\0';
    QByteArray methodDiffers = plain;
    methodDiffers[8] = 0; // the first local header says stored, its record deflated
    QByteArray countTooHigh = plain;
    Set16(countTooHigh, nEnd + 8, 4);
    Set16(countTooHigh, nEnd + 10, 4);
    QByteArray localPastEnd = plain;
    Set32(localPastEnd, nCentral + 42, 0x7FFFFFF0u);
    QByteArray twoDisks = plain;
    Set16(twoDisks, nEnd + 4, 1);
    // The stored file's data changed under its checksum.
    QByteArray storedChanged = plain;
    storedChanged[storedChanged.indexOf(QByteArray(100, 'S')) + 50] = 'T';

    const struct
    {
        const char* pszWhat;
        QByteArray bytes;
        bool bInPlace;   // the directory is read in place
        bool bListed;    // minizip lists it
        bool bFirstRead; // where listed
    } cases[] = {
        {"plain", plain, true, true, true},
        {"sizes after the data", streaming.Bytes(), true, true, true},
        {"a comment", commented, true, true, true},
        {"a comment said longer than the bytes", commentPastEnd, true, true, true},
        {"a ZIP64 locator's signature in the comment", zip64Locator, false, true, true},
        {"data before the archive", QByteArray(100, 'x') + plain, false, true, true},
        {"an extra field", WithCentralExtra(plain, 0x5455, 5), true, true, true},
        {"an extra field running past its end",
         WithCentralExtra(plain, 0x5455, 5).replace(nCentral + 55, 1, "\x40"), false, true, true},
        {"a ZIP64 extra field", WithCentralExtra(plain, 0x0001, 8), false, true, true},
        {"a NUL in a name", nulInName, true, true, false},
        {"local header's method differs", methodDiffers, true, true, false},
        {"local header past the end", localPastEnd, true, true, false},
        {"more files counted than recorded", countTooHigh, false, false, false},
        {"a second disk", twoDisks, false, false, false},
        {"a stored file's data changed", storedChanged, true, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        std::vector<COfdPackage::DirectoryEntry> inPlace, listed;
        EXPECT_EQ(COfdPackage::ReadPlainDirectory(c.bytes, inPlace), c.bInPlace);
        ASSERT_EQ(COfdPackage::ReadDirectoryWithMinizip(c.bytes, listed), c.bListed);
        if (c.bInPlace)
        {
            ASSERT_EQ(inPlace.size(), listed.size());
            for (std::size_t i = 0; i < listed.size(); ++i)
            {
                EXPECT_EQ(inPlace[i].m_name, listed[i].m_name);
                EXPECT_EQ(inPlace[i].m_nRecord, listed[i].m_nRecord);
                EXPECT_EQ(inPlace[i].m_nSize, listed[i].m_nSize);
                EXPECT_EQ(inPlace[i].m_nCompressed, listed[i].m_nCompressed);
                EXPECT_EQ(inPlace[i].m_nMethod, listed[i].m_nMethod);
                EXPECT_EQ(inPlace[i].m_nFlags, listed[i].m_nFlags);
                EXPECT_EQ(inPlace[i].m_nCrc, listed[i].m_nCrc);
                EXPECT_EQ(inPlace[i].m_nData, listed[i].m_nData) << i;
            }
        }
        COfdPackage package;
        const EOfdError eError = package.Open(c.bytes);
        EXPECT_EQ(eError == EOfdError::None, c.bListed);
        QByteArray first, seal, head;
        if (c.bListed)
        {
            EXPECT_EQ(package.Read(QStringLiteral("ofd.XML"), first), c.bFirstRead);
            EXPECT_EQ(first, c.bFirstRead ? xml : QByteArray());
            const bool bSealWhole = c.bytes.contains(QByteArray(3000, 'S'));
            EXPECT_EQ(package.Read(QStringLiteral("/Doc_0\\res/./SEAL.esl"), seal), bSealWhole);
            EXPECT_EQ(seal, bSealWhole ? QByteArray(3000, 'S') : QByteArray());
            EXPECT_TRUE(package.ReadHead(QStringLiteral("Doc_0/Document.xml"), 4, head));
            EXPECT_EQ(head, "dddd");
        }
    }
}

// Attribute numbers read from the bytes are the numbers Qt reads from the trimmed string, bit for bit (a
// negative zero stays negative), and a token Qt does not read ends the list where it did.
TEST(OfdNumbersTest, ReadAsQtReadsThem)
{
    static const QRegularExpression s_separators(QStringLiteral("[\\s,]+"));
    const char* const texts[] = {
        "1 2 3",
        " 1,2\t3\r\n4 ",
        "+1.5 -0 -0.0e5 1e3 1E-3 1e+2",
        "007 -007.50 0.000",
        "1e-400 5",
        "2.2250738585072014e-308 4.9e-324 1e-310",
        "1e400",
        "999999.99 1000000 1000000.5 7",
        "1. 2",
        ".5 2",
        "1e 2",
        "0x10 2",
        "inf 2",
        "nan",
        "1,,2,",
        "+-1 2",
        "1_000",
        "12345678901234567890123456789012345678901234567890 3",
        "0.1000000000000000055511151231257827021181583404541015625",
        "\xEF\xBC\x91\xEF\xBC\x92 3", // full-width digits
        "1\xE3\x80\x80"
        "2", // an ideographic space
        "\xC2\xA0"
        "4 5\xC2\xA0", // no-break spaces around
        "",
    };
    for (const char* pszText : texts)
    {
        SCOPED_TRACE(pszText);
        std::vector<double> expected;
        for (const QString& token :
             QString::fromUtf8(pszText).trimmed().split(s_separators, Qt::SkipEmptyParts))
        {
            bool bOk = false;
            const double d = token.toDouble(&bOk);
            if (!bOk || !std::isfinite(d) || std::abs(d) > 1e6)
                break;
            expected.push_back(d);
        }
        const std::vector<double> read = OfdNumbers(pszText);
        ASSERT_EQ(read.size(), expected.size());
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(std::memcmp(&read[i], &expected[i], sizeof(double)), 0) << i;
    }
    EXPECT_TRUE(OfdNumbers(nullptr).empty());
}
