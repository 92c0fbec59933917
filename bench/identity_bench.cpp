// Invoice identities: what reading them adds to an intake, how right they are, and the QR decoder against
// zbarimg on the same pages.
//   identity_bench [COUNT] [DIR]
// Writes COUNT generated invoices of every kind (tests/support/QrInvoicePdf.h) into DIR (a temporary folder
// unless given), then
// - takes them in through the reader with identities off and on, best of 3 each (wall-clock and this
//   process's processor time; the workers' drawing is in the wall-clock only);
// - counts the identities read right, wrong and not at all;
// - draws every page at 300 dpi once and decodes the pictures with the workers' decoder (in this process)
//   and with one zbarimg process over the same pictures as PNG files, best of 3 each.
#include "bench/BenchSupport.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PdfDrawing.h"
#include "quillstone/reader/PdfInvoiceIdentity.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/support/QrInvoicePdf.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace
{
std::vector<DwInvoiceIdentity> Intake(const QStringList& files)
{
    CInforProject project;
    CReport report;
    CKestrinContex context;
    context.m_pProject = &project;
    context.m_pReport = &report;
    CPDFFileAcceptHelper reader;
    std::vector<DwInvoiceIdentity> identities;
    for (const QString& strFile : files)
    {
        CDrawingDoc* pDocument = reader.AcceptFile(strFile, &context);
        identities.push_back(pDocument ? pDocument->GetInvoiceIdentity() : DwInvoiceIdentity());
    }
    return identities;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int nCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    QTemporaryDir temporary;
    const QString strDir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    QDir().mkpath(strDir);

    QStringList files;
    std::vector<QrInvoice> invoices;
    for (int i = 0; i < nCount; ++i)
    {
        QrInvoice invoice = QrInvoicePdf::Varied(i);
        // A red-letter invoice now and then, naming the one before it.
        if (i % 50 == 49)
        {
            const DwInvoiceIdentity cancelled = QrInvoicePdf::Varied(i - 1).m_identity;
            invoice.m_identity.m_nAmountCents = -invoice.m_identity.m_nAmountCents;
            invoice.m_identity.m_strCancelledCode = cancelled.m_strCode;
            invoice.m_identity.m_strCancelledNumber = cancelled.m_strNumber;
        }
        const QString strPath =
            QDir(strDir).filePath(QStringLiteral("invoice-%1.pdf").arg(i, 5, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(strPath) && !QrInvoicePdf::Write(strPath, invoice))
        {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
            return 1;
        }
        files << strPath;
        invoices.push_back(invoice);
    }
    std::printf("%d invoices in %s\n", nCount, qPrintable(strDir));

    // A first intake starts the worker and loads the libraries; it is not counted.
    SetPdfInvoiceReading(true);
    Intake(files.mid(0, 2));
    std::vector<DwInvoiceIdentity> read;
    SetPdfInvoiceReading(false);
    const bench::Timing without = bench::BestOf(3, [&] { Intake(files); });
    SetPdfInvoiceReading(true);
    const bench::Timing with = bench::BestOf(3, [&] { read = Intake(files); });
    std::printf("intake without identities: wall %.3f s, processor %.3f s\n", without.dWall, without.dCpu);
    std::printf("intake with identities:    wall %.3f s, processor %.3f s (wall x%.2f)\n", with.dWall,
                with.dCpu, with.dWall / without.dWall);

    int nRight = 0, nWrong = 0, nNone = 0;
    int nSellerRight = 0, nSellerWrong = 0, nSellerNone = 0;
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        // The seller comes from the text layer, which scans lack; a wrong one is worse than none.
        if (!invoices[i].m_bScan && read[i].IsKnown())
        {
            if (read[i].m_strSellerName.isEmpty() && read[i].m_strSellerTaxId.isEmpty())
                ++nSellerNone;
            else if (read[i].m_strSellerName == invoices[i].m_strSeller &&
                     read[i].m_strSellerTaxId == invoices[i].m_strSellerTaxId)
                ++nSellerRight;
            else
                ++nSellerWrong;
        }
        read[i].m_strSellerName.clear();
        read[i].m_strSellerTaxId.clear();
        DwInvoiceIdentity expected = invoices[i].m_identity;
        expected.m_strSource = read[i].m_strSource;
        expected.m_bRedLetter = expected.m_nAmountCents < 0;
        // The invoice a red-letter one cancels is printed, not in its code: a scan's picture does not say.
        if (invoices[i].m_bScan)
        {
            expected.m_strCancelledCode.clear();
            expected.m_strCancelledNumber.clear();
        }
        if (!read[i].IsKnown())
            ++nNone;
        else if (read[i] == expected)
            ++nRight;
        else
        {
            ++nWrong;
            std::printf("wrong: %s read %s\n", qPrintable(files[static_cast<qsizetype>(i)]),
                        qPrintable(InvoiceIdentity::ToStored(read[i])));
        }
    }
    std::printf("identities: %d right, %d wrong, %d not read (%.2f %% right)\n", nRight, nWrong, nNone,
                100.0 * nRight / std::max<std::size_t>(1, read.size()));
    std::printf("sellers of invoices with a text layer: %d right, %d wrong, %d not read\n", nSellerRight,
                nSellerWrong, nSellerNone);

    // Codes stored as pictures, read from the files' bytes without drawing.
    int nPictures = 0;
    const bench::Timing fromPictures = bench::BestOf(3,
                                                 [&]
                                                 {
                                                     nPictures = 0;
                                                     for (const QString& strFile : files)
                                                     {
                                                         CPdfSource source;
                                                         if (source.Open(strFile) == EPdfReadError::None &&
                                                             !source.GetPictureCodes(0).empty())
                                                             ++nPictures;
                                                     }
                                                 });
    std::printf("codes read from pictures in the files: %d of %d, opening and reading all: wall %.3f s, "
                "processor %.3f s\n",
                nPictures, nCount, fromPictures.dWall, fromPictures.dCpu);

    // Decoding alone, on the same pictures.
    const PdfDrawingModule* pDrawing = PdfDrawing();
    if (!pDrawing || !pDrawing->ReadQrCodes)
        return 1;
    std::vector<QImage> pages;
    QStringList pictures;
    for (const QString& strFile : files)
    {
        CPdfSource source;
        source.Open(strFile);
        pages.push_back(source.RenderPage(0, 300, 300).convertToFormat(QImage::Format_Grayscale8));
        const QString strPicture = strFile + QStringLiteral(".png");
        pages.back().save(strPicture);
        pictures << strPicture;
    }
    int nOurs = 0;
    const bench::Timing ours = bench::BestOf(3,
                                             [&]
                                             {
                                                 nOurs = 0;
                                                 for (const QImage& page : pages)
                                                     nOurs += pDrawing->ReadQrCodes(page).empty() ? 0 : 1;
                                             });
    std::printf("decoding %d whole pages at 300 dpi: ours wall %.3f s, processor %.3f s, %d decoded\n",
                static_cast<int>(pages.size()), ours.dWall, ours.dCpu, nOurs);
    const QString strZbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (strZbar.isEmpty())
    {
        std::printf("zbarimg is not installed: no peer\n");
        return nWrong == 0 ? 0 : 2;
    }
    int nZbar = 0;
    const bench::Timing zbar = bench::BestOf(
        3,
        [&]
        {
            QProcess process;
            process.start(strZbar,
                          QStringList{QStringLiteral("-q"), QStringLiteral("--raw"),
                                      QStringLiteral("-Sdisable"), QStringLiteral("-Sqrcode.enable")} +
                              pictures);
            process.waitForFinished(-1);
            nZbar = static_cast<int>(QString::fromUtf8(process.readAllStandardOutput()).count(u'\n'));
        },
        bench::CpuOf::SelfAndChildren);
    std::printf("zbarimg on the same pictures:       wall %.3f s, processor %.3f s, %d decoded (ours/zbarimg "
                "wall x%.2f, processor x%.2f)\n",
                zbar.dWall, zbar.dCpu, nZbar, ours.dWall / zbar.dWall, ours.dCpu / zbar.dCpu);
    return nWrong == 0 ? 0 : 2;
}
