// Invoice identities: what reading them adds to an intake, how right they are, and the QR decoder against
// zbarimg on the same pages.
//   identity_bench [COUNT] [DIR]
// Writes COUNT generated invoices of every kind (tests/support/QrInvoicePdf.h) into DIR (a temporary folder
// unless given), and one download again of every tenth with other bytes, then
// - takes the invoices in through the reader with identities off and on, one file after another, best of 3
//   each (wall-clock and this process's processor time; the workers' drawing is in the wall-clock only);
// - counts the identities read right, wrong and not at all;
// - takes them in, the downloads again after them, into one task through the program's own intake
//   (CPressyardDoc::AddFiles, files read ahead): without identities, with identities read in the background
//   (the intake, then until the last identity is applied) and with identities read before each file is
//   added, best of 3 each; counts the duplicate warnings (exactly the downloads again, each naming its
//   original) and the identities right;
// - draws every page at 300 dpi once and decodes the pictures with the workers' decoder (in this process)
//   and with one zbarimg process over the same pictures as PNG files, best of 3 each.
// QV_BENCH_RUNS sets how many runs each best is of (3), QV_BENCH_AT_INTAKE_RUNS those of the task's intake
// with identities read at intake (1), QV_BENCH_DECODE=0 leaves the decoders' comparison out and
// QV_BENCH_TASK_ONLY=1 every intake but the task's without identities and with them in the background.
#include "bench/BenchSupport.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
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
#include <QElapsedTimer>
#include <QRegularExpression>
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
// The host of a task as the window is: identities read in the background; the output lines kept.
class BenchHost : public CPressyardDocHost
{
public:
    explicit BenchHost(bool bBackground) : m_bBackground(bBackground) {}
    bool InvoiceIdentitiesInBackground() override { return m_bBackground; }
    void AddOutputLine(const QString& strLine, int /*nKind*/) override { m_lines.append(strLine); }
    const bool m_bBackground;
    QStringList m_lines;
};

QString s_strHome;

int HomeCallback(PersonalWorkFoldType type, QString& strPath, int bCreate)
{
    if (static_cast<int>(type) != 0)
        return 0;
    strPath = QDir(s_strHome).filePath(QStringLiteral("Corvane/1.2"));
    if (bCreate)
        QDir().mkpath(strPath);
    return 1;
}

struct TaskRun
{
    bench::Timing intake;
    bench::Timing identities; // from the intake's start until the last identity is applied
    QStringList warnings;
    std::vector<DwInvoiceIdentity> read;
};

// One task's intake of the files. eMode 0 without identities, 1 in the background, 2 read at intake.
TaskRun TaskIntake(const QStringList& files, int eMode)
{
    TaskRun run;
    SetPdfInvoiceReading(eMode != 0);
    BenchHost host(eMode == 1);
    CPressyardDoc doc(&host);
    doc.OnNewDocument();
    const double dCpu0 = bench::CpuSeconds();
    QElapsedTimer timer;
    timer.start();
    doc.AddFiles(files);
    run.intake.dWall = timer.nsecsElapsed() / 1e9;
    run.intake.dCpu = bench::CpuSeconds() - dCpu0;
    doc.WaitForInvoiceIdentities();
    run.identities.dWall = timer.nsecsElapsed() / 1e9;
    run.identities.dCpu = bench::CpuSeconds() - dCpu0;
    run.warnings = host.m_lines.filter(QRegularExpression(QStringLiteral("^W%1:").arg(QvCode::InvoiceTwiceInTask)));
    for (const CInforDbObjectID& id : doc.Project().DrawingDocList)
    {
        QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eRead, false));
        run.read.push_back(document ? document->GetInvoiceIdentity() : DwInvoiceIdentity());
    }
    doc.OnCloseDocument();
    return run;
}

// The best of nRuns task intakes, the last run's results kept.
TaskRun BestTaskIntake(const QStringList& files, int eMode, int nRuns)
{
    TaskRun best;
    for (int i = 0; i < nRuns; ++i)
    {
        TaskRun run = TaskIntake(files, eMode);
        run.intake.dWall = std::min(run.intake.dWall, best.intake.dWall);
        run.intake.dCpu = std::min(run.intake.dCpu, best.intake.dCpu);
        run.identities.dWall = std::min(run.identities.dWall, best.identities.dWall);
        run.identities.dCpu = std::min(run.identities.dCpu, best.identities.dCpu);
        best = std::move(run);
    }
    return best;
}

// What the reader should have found in an invoice.
DwInvoiceIdentity Expected(const QrInvoice& invoice, const DwInvoiceIdentity& read)
{
    DwInvoiceIdentity expected = invoice.m_identity;
    expected.m_strSource = read.m_strSource;
    expected.m_bRedLetter = expected.m_nAmountCents < 0;
    // The invoice a red-letter one cancels is printed, not in its code: a scan's picture does not say.
    if (invoice.m_bScan)
    {
        expected.m_strCancelledCode.clear();
        expected.m_strCancelledNumber.clear();
    }
    else
    {
        // The seller comes from the text layer, which scans lack.
        expected.m_strSellerName = invoice.m_strSeller;
        expected.m_strSellerTaxId = invoice.m_strSellerTaxId;
    }
    return expected;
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
    // Every tenth downloaded again: another download count, producer, file name and way of drawing its code.
    QStringList again;
    std::vector<int> againOf;
    for (int i = 0; i < nCount; i += 10)
    {
        QrInvoice invoice = invoices[static_cast<size_t>(i)];
        invoice.m_nDownload = 2;
        invoice.m_strProducer = QStringLiteral("Invoice Platform 2.3");
        invoice.m_eCode = invoice.m_eCode == QrInvoice::ECode::Picture ? QrInvoice::ECode::Vectors
                                                                       : QrInvoice::ECode::Picture;
        const QString strPath = QDir(strDir).filePath(QStringLiteral("download-%1 (2).pdf").arg(i, 5, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(strPath) && !QrInvoicePdf::Write(strPath, invoice))
        {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
            return 1;
        }
        again << strPath;
        againOf.push_back(i);
    }
    std::printf("%d invoices and %d downloads again in %s\n", nCount, static_cast<int>(again.size()),
                qPrintable(strDir));

    // A first intake starts the worker and loads the libraries; it is not counted.
    SetPdfInvoiceReading(true);
    Intake(files.mid(0, 2));
    std::vector<DwInvoiceIdentity> read;
    SetPdfInvoiceReading(false);
    const int nRuns = std::max(1, qEnvironmentVariableIsSet("QV_BENCH_RUNS") ? qEnvironmentVariableIntValue("QV_BENCH_RUNS") : 3);
    const bench::Timing without = bench::BestOf(nRuns, [&] { Intake(files); });
    SetPdfInvoiceReading(true);
    const bool bTaskOnly = qEnvironmentVariableIntValue("QV_BENCH_TASK_ONLY") != 0;
    const bench::Timing with = bTaskOnly ? bench::Timing() : bench::BestOf(nRuns, [&] { read = Intake(files); });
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
        // The seller is counted on its own above; the rest of the identity is judged here.
        DwInvoiceIdentity expected = Expected(invoices[i], read[i]);
        expected.m_strSellerName = read[i].m_strSellerName;
        expected.m_strSellerTaxId = read[i].m_strSellerTaxId;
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

    // The task's intake, the program's own path, the downloads again after the invoices.
    QTemporaryDir home;
    s_strHome = home.path();
    CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&HomeCallback);
    MainUserPreference::m_cInforKestrinConfig.Initial(1);
    MainUserPreference::m_nFileRehandleOption = 0;
    MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
    const QStringList all = files + again;
    TaskIntake(all.mid(0, 2), 1);
    const TaskRun plain = BestTaskIntake(all, 0, nRuns);
    const TaskRun background = BestTaskIntake(all, 1, nRuns);
    const int nAtIntakeRuns = qEnvironmentVariableIntValue("QV_BENCH_AT_INTAKE_RUNS");
    const TaskRun atIntake = bTaskOnly ? background : BestTaskIntake(all, 2, nAtIntakeRuns > 0 ? nAtIntakeRuns : 1);
    SetPdfInvoiceReading(true);
    std::printf("task intake of %d files without identities:  wall %.3f s, processor %.3f s\n",
                static_cast<int>(all.size()), plain.intake.dWall, plain.intake.dCpu);
    std::printf("with identities in the background: intake wall %.3f s, processor %.3f s (wall x%.2f, "
                "processor x%.2f); every identity applied: wall %.3f s, processor %.3f s\n",
                background.intake.dWall, background.intake.dCpu, background.intake.dWall / plain.intake.dWall,
                background.intake.dCpu / plain.intake.dCpu, background.identities.dWall,
                background.identities.dCpu);
    std::printf("with identities read at intake:    intake wall %.3f s, processor %.3f s (wall x%.2f)\n",
                atIntake.intake.dWall, atIntake.intake.dCpu, atIntake.intake.dWall / plain.intake.dWall);
    int nTaskFailures = 0;
    for (const TaskRun* pRun : {&background, &atIntake})
    {
        const char* pName = pRun == &background ? "background" : "at intake";
        int nWarnedRight = 0;
        for (std::size_t k = 0; k < againOf.size(); ++k)
        {
            const QString strOriginal = QFileInfo(files[againOf[k]]).fileName();
            const QString strAgain = QFileInfo(again[static_cast<qsizetype>(k)]).fileName();
            nWarnedRight += pRun->warnings.filter(strAgain).filter(strOriginal).size() == 1 ? 1 : 0;
        }
        int nTaskRight = 0;
        for (std::size_t i = 0; i < pRun->read.size() && i < invoices.size(); ++i)
            nTaskRight += pRun->read[i].IsKnown() && pRun->read[i] == Expected(invoices[i], pRun->read[i]) ? 1 : 0;
        std::printf("%s: %d duplicate warnings, %d of %d downloads again warned naming their originals; "
                    "identities right %d of %d\n",
                    pName, static_cast<int>(pRun->warnings.size()), nWarnedRight, static_cast<int>(again.size()),
                    nTaskRight, nCount);
        if (pRun->warnings.size() != again.size() || nWarnedRight != static_cast<int>(again.size()))
            ++nTaskFailures;
    }
    if (nTaskFailures > 0)
        nWrong += nTaskFailures;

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

    if (qEnvironmentVariable("QV_BENCH_DECODE") == QLatin1String("0"))
        return nWrong == 0 ? 0 : 2;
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
