// PDF reader benchmark: intake of one-page invoice files and their composition two to an A4 sheet with a
// tiled watermark, a picture stamp and captions. Driven by pdf_bench.sh, which runs the peer tools in the
// same run and prints the ratios.
//   pdf_bench generate DIR COUNT [code|mix]  writes COUNT invoices and seal.png into DIR (code: each with its
//                                  QR code as a picture in the top-left corner, as the tax platform prints
//                                  it; mix: as an office receives them, a fifth scanned (the whole page one
//                                  picture), a fifth with the code drawn as squares, the rest with it as a
//                                  picture)
//   pdf_bench intake DIR           reads every invoice into a project
//   pdf_bench compose DIR OUT [plain|qt-writer]  reads, arranges and composes them into OUT (plain: pages
//                                  only; qt-writer: the overlays written by Qt's PDF writer, as before the
//                                  composer had a writer of its own)
//   pdf_bench jobs DIR OUT SIZE [qt-writer]  the same in one process for each run of SIZE invoices in turn,
//                                  as a running program prints job after job; each job's own times and the
//                                  process's start (to the first job) are printed, the files OUT.1, OUT.2...
// Each measuring mode prints "seconds=<s> peak_kib=<KiB> files=<n>" and the processor time of all threads
// (compose also "bytes=<output size>"). PDF_BENCH_COLOUR=grey or bw composes in that colour mode; the
// processor time of the reader's worker processes, which recolour the sources, is then printed too
// ("worker_cpu_seconds", read while they are idle after the save). PDF_BENCH_AGAIN=1 composes the same task a
// second time in the process into OUT.again and prints its times ("again_...").

#include "corvane/printing/SheetRun.h"
#include "morrowfen/drawing/ArrangeHelper.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/invoice/InvoiceIdentity.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/compose/PdfSheetViewDevice.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PdfInvoiceIdentity.h"
#include "tests/support/QrInvoicePdf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <sys/resource.h>
#include <unistd.h>

#include <ctime>

#include <cstdio>
#include <list>
#include <vector>

namespace
{
// Processor time of all the process's threads so far.
// Processor time of this process's living children (the reader's workers), from /proc.
double ChildrenCpuSeconds()
{
    const long nTicks = sysconf(_SC_CLK_TCK);
    double dSum = 0;
    for (const QString& strPid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
    {
        bool bNumber = false;
        strPid.toInt(&bNumber);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(strPid));
        if (!bNumber || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the command's closing parenthesis: state, ppid, ..., utime (14th field), stime (15th).
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12 && fields[1].toLong() == getpid())
            dSum += (fields[11].toDouble() + fields[12].toDouble()) / nTicks;
    }
    return dSum;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds on the monotonic clock, the one a process's start is measured on (see ProcessStart).
double Monotonic()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// When this process started, on the monotonic clock: its start time in clock ticks since boot.
double ProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return Monotonic();
    const QByteArray text = stat.readAll();
    // Field 22, counted after the command name in parentheses (which may hold blanks).
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return Monotonic();
    return fields.at(19).toDouble() / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
    {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The code of the n-th generated invoice: its printed number and date, as an old-format invoice's code holds
// them.
QString InvoiceCode(int n)
{
    DwInvoiceIdentity identity;
    identity.m_strType = QStringLiteral("10");
    identity.m_strCode = QStringLiteral("044031900111");
    identity.m_strNumber = QString::number(24000000 + n);
    identity.m_date = QDate(2026, 12, 14);
    identity.m_bAmount = true;
    identity.m_nAmountCents = 360000;
    identity.m_strCheck = QStringLiteral("%1").arg(n * 37 + 11, 20, 10, QLatin1Char('0'));
    return InvoiceIdentity::FormatQrPayload(identity);
}

enum class ECodes
{
    None,
    Picture,
    Mix,
};

// The n-th invoice's code as a picture of k pixels a module.
QImage CodePicture(int n, int k)
{
    const std::vector<std::vector<bool>> modules = QrInvoicePdf::Modules(InvoiceCode(n));
    const int nModules = static_cast<int>(modules.size());
    QImage code(nModules * k, nModules * k, QImage::Format_Grayscale8);
    for (int y = 0; y < nModules * k; ++y)
        for (int x = 0; x < nModules * k; ++x)
            code.scanLine(y)[x] =
                modules[static_cast<std::size_t>(y / k)][static_cast<std::size_t>(x / k)] ? 0 : 255;
    return code;
}

int Generate(const QString& strDir, int nCount, ECodes eCodes)
{
    QDir().mkpath(strDir);
    QImage picture(200, 120, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x, y * 2, 160));
    for (int i = 0; i < nCount; ++i)
    {
        // In the office's mix: scans, codes drawn as squares, codes as pictures.
        const bool bScan = eCodes == ECodes::Mix && i % 5 == 0;
        const bool bSquares = eCodes == ECodes::Mix && i % 5 == 1;
        const bool bCode = eCodes == ECodes::Picture || (eCodes == ECodes::Mix && !bScan && !bSquares);
        QPdfWriter writer(
            QDir(strDir).filePath(QStringLiteral("invoice%1.pdf").arg(i, 5, 10, QLatin1Char('0'))));
        writer.setResolution(1200);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(
            QPageSize(QSizeF(210, 148), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        QPainter page(&writer);
        // A scan is the page drawn at 200 dpi in grey, laid on the page as one picture.
        constexpr double kScanDpi = 200;
        QImage scanned;
        QPainter scanner;
        if (bScan)
        {
            scanned =
                QImage(qRound(210 / 25.4 * kScanDpi), qRound(148 / 25.4 * kScanDpi), QImage::Format_RGB32);
            scanned.fill(Qt::white);
            scanner.begin(&scanned);
            scanner.setRenderHint(QPainter::Antialiasing);
            scanner.scale(kScanDpi / 25.4, kScanDpi / 25.4);
        }
        else
            page.scale(1200 / 25.4, 1200 / 25.4);
        QPainter& painter = bScan ? scanner : page;
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(5);
        painter.setFont(font);
        painter.drawText(QPointF(60, 15), QStringLiteral("电子发票（普通发票）"));
        font.setPixelSize(3);
        painter.setFont(font);
        painter.drawText(QPointF(10, 30),
                         QStringLiteral("发票号码：%1  开票日期：2026年12月14日").arg(24000000 + i));
        painter.drawText(QPointF(10, 40),
                         QStringLiteral("购买方名称：某某科技有限公司  纳税人识别号：91110000X"));
        painter.setPen(QPen(Qt::darkRed, 0.3));
        painter.drawRect(QRectF(8, 45, 194, 80));
        for (int r = 0; r < 8; ++r)
            painter.drawText(
                QPointF(12, 55 + r * 8),
                QStringLiteral("*信息技术服务*软件服务费 项目%1   金额 %2.00").arg(r).arg(100 * (r + 1)));
        painter.drawImage(QRectF(160, 5, 30, 18), picture);
        // A code of 20 mm in the top-left corner, as a picture, where the tax platform prints it; drawn as
        // squares, or scanned with the page.
        if (bCode || bScan)
            painter.drawImage(QRectF(10, 5, 20, 20), CodePicture(i, 8));
        else if (bSquares)
        {
            const std::vector<std::vector<bool>> modules = QrInvoicePdf::Modules(InvoiceCode(i));
            const double dModule = 20.0 / static_cast<double>(modules.size());
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            for (std::size_t y = 0; y < modules.size(); ++y)
                for (std::size_t x = 0; x < modules[y].size(); ++x)
                    if (modules[y][x])
                        painter.drawRect(QRectF(10 + dModule * static_cast<double>(x),
                                                5 + dModule * static_cast<double>(y), dModule, dModule));
        }
        if (bScan)
        {
            scanner.end();
            page.drawImage(QRectF(0, 0, writer.width(), writer.height()),
                           scanned.convertToFormat(QImage::Format_Grayscale8));
        }
    }
    QImage seal(240, 240, QImage::Format_ARGB32);
    seal.fill(Qt::transparent);
    QPainter painter(&seal);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(220, 0, 0), 10));
    painter.drawEllipse(QRect(10, 10, 220, 220));
    painter.end();
    seal.save(QDir(strDir).filePath(QStringLiteral("seal.png")), "PNG");
    return 0;
}

QStringList Invoices(const QString& strDir)
{
    QStringList files;
    for (const QString& name :
         QDir(strDir).entryList({QStringLiteral("invoice*.pdf")}, QDir::Files, QDir::Name))
        files << QDir(strDir).filePath(name);
    return files;
}

std::vector<CInforDbObjectID> Intake(const QStringList& files, CSheetRun& run)
{
    CReport report;
    CKestrinContex context;
    context.m_pReport = &report;
    return run.AddFiles(files, context);
}

// The decorations of every composed job: a tiled watermark, a stamp picture and the captions' texts.
void SetUpDecorations(const QString& strDir, bool bPlain)
{
    CWaterMarkConfig watermark;
    watermark.m_nWaterMarkType = 2;
    watermark.m_strWaterMarkText = QStringLiteral("仅供报销 COPY");
    watermark.m_strWaterMarkTextFont = QStringLiteral("Noto Sans CJK SC");
    watermark.m_nWaterMarkTextSize = 60;
    watermark.m_nWaterMarkTextColor = 0xC0C0C0;
    watermark.m_nWaterMarkTextRotation = 300;
    watermark.m_bWaterMarkTextTile = 1;
    watermark.m_nWaterMarkTextVGapType = 3;
    watermark.m_strWaterMarkTextVGapValue = QStringLiteral("50");
    watermark.m_nWaterMarkTextHGapType = 3;
    watermark.m_strWaterMarkTextHGapValue = QStringLiteral("80");
    CStampConfig stamp;
    stamp.m_strStampPictureName = QDir(strDir).filePath(QStringLiteral("seal.png"));
    stamp.m_nStampScale = 100;
    stamp.m_nReferencePoint = 9;
    stamp.m_nAttachmentPoint = 9;
    if (!bPlain)
    {
        MainUserPreference::m_cPdfConvertConfig.SetWaterMarkConfigs({watermark});
        MainUserPreference::m_cPdfConvertConfig.SetStampConfigs({stamp});
    }
}

const QvHashStringTable& CaptionStrings()
{
    static const QvHashStringTable strings({{137, QStringLiteral("文件名:%s")},
                                            {138, QStringLiteral("原始大小:%s; 比例：%s")},
                                            {139, QStringLiteral("输出大小:%s; 比例：%s")}});
    return strings;
}

struct JobTimes
{
    double dSeconds = 0;
    double dIntake = 0;
    double dDraw = 0;
    double dComposeCpu = 0;
    int nFiles = 0;
};

// Reads, arranges and composes the files into strOut; false (and a message) on failure.
bool ComposeJob(const QStringList& files, const QString& strOut, bool bPlain, bool bQtWriter, JobTimes& times)
{
    QElapsedTimer timer;
    timer.start();
    CInforProject project;
    CSheetRun run(project);
    run.GetOptions().m_bCaptions = !bPlain;
    const QByteArray colour = qgetenv("PDF_BENCH_COLOUR");
    run.GetOptions().m_nColorMode = colour == "grey" ? QvColorMode::Grey
                                    : colour == "bw" ? QvColorMode::BlackWhite
                                                     : QvColorMode::Colour;
    const std::vector<CInforDbObjectID> windows = Intake(files, run);
    times.dIntake = timer.elapsed() / 1000.0;
    const double dIntakeCpu = CpuSeconds();

    CPdfSheetComposer composer(32, 600);
    composer.SetOwnOverlayWriter(!bQtWriter);

    const auto sheets = run.ArrangeInGroups(windows, 2, QSizeF(210, 297), CArrangeHelper::eArrangeSequential);
    if (!run.DrawSheets(sheets, composer))
    {
        std::fprintf(stderr, "compose failed: %s\n", qPrintable(run.GetLastError()));
        return false;
    }
    times.dDraw = timer.elapsed() / 1000.0 - times.dIntake;
    if (!composer.Save(strOut))
    {
        std::fprintf(stderr, "compose failed: %s\n", qPrintable(composer.GetLastError()));
        return false;
    }
    times.dSeconds = timer.nsecsElapsed() / 1e9;
    times.dComposeCpu = CpuSeconds() - dIntakeCpu;
    times.nFiles = static_cast<int>(windows.size());
    if (!colour.isEmpty())
        std::printf("worker_cpu_seconds=%.3f\n", ChildrenCpuSeconds());
    return true;
}

int Compose(const QString& strDir, const QString& strOut, bool bPlain, bool bQtWriter)
{
    CSharedGlobals::SetResourceInstance(&CaptionStrings());
    SetUpDecorations(strDir, bPlain);
    // The composition is measured: the intake's reading of invoice identities (every page drawn in the
    // workers, whose processor time the grey modes count) is left out (identity_bench measures it).
    SetPdfInvoiceReading(false);
    JobTimes times;
    if (!ComposeJob(Invoices(strDir), strOut, bPlain, bQtWriter, times))
        return 1;
    std::printf("seconds=%.3f intake_seconds=%.3f draw_seconds=%.3f compose_cpu_seconds=%.3f peak_kib=%ld "
                "files=%d bytes=%lld\n",
                times.dSeconds, times.dIntake, times.dDraw, times.dComposeCpu, PeakKiB(), times.nFiles,
                static_cast<long long>(QFileInfo(strOut).size()));
    // The same task composed once more in the process, as a user prints what was just printed or saved:
    // what the process keeps from the first composition serves the second.
    if (qEnvironmentVariableIntValue("PDF_BENCH_AGAIN") > 0)
    {
        const QString strAgain = strOut + QStringLiteral(".again");
        JobTimes again;
        if (!ComposeJob(Invoices(strDir), strAgain, bPlain, bQtWriter, again))
            return 1;
        std::printf("again_seconds=%.3f again_compose_cpu_seconds=%.3f peak_kib=%ld bytes=%lld\n",
                    again.dSeconds, again.dComposeCpu, PeakKiB(),
                    static_cast<long long>(QFileInfo(strAgain).size()));
    }
    CSharedGlobals::SetResourceInstance(nullptr);
    return 0;
}

int Jobs(const QString& strDir, const QString& strOut, int nSize, bool bQtWriter, double dProcessStart)
{
    CSharedGlobals::SetResourceInstance(&CaptionStrings());
    SetUpDecorations(strDir, false);
    const QStringList files = Invoices(strDir);
    std::printf("start_to_first_job_seconds=%.4f\n", Monotonic() - dProcessStart);
    for (qsizetype nFirst = 0, nJob = 1; nFirst + nSize <= files.size(); nFirst += nSize, ++nJob)
    {
        const double dCpu = CpuSeconds();
        JobTimes times;
        const QString strFile = strOut + QLatin1Char('.') + QString::number(nJob);
        if (!ComposeJob(files.mid(nFirst, nSize), strFile, false, bQtWriter, times))
            return 1;
        std::printf("job=%lld files=%d seconds=%.4f cpu=%.4f bytes=%lld\n", static_cast<long long>(nJob),
                    times.nFiles, times.dSeconds, CpuSeconds() - dCpu,
                    static_cast<long long>(QFileInfo(strFile).size()));
    }
    CSharedGlobals::SetResourceInstance(nullptr);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const double dProcessStart = ProcessStart();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("generate"))
        return Generate(args[2], args[3].toInt(),
                        args.size() < 5                    ? ECodes::None
                        : args[4] == QLatin1String("code") ? ECodes::Picture
                        : args[4] == QLatin1String("mix")  ? ECodes::Mix
                                                           : ECodes::None);
    if (args.size() >= 3 && args[1] == QLatin1String("intake"))
    {
        const QStringList files = Invoices(args[2]);
        QElapsedTimer timer;
        timer.start();
        CInforProject project;
        CSheetRun run(project);
        const auto windows = Intake(files, run);
        std::printf("seconds=%.3f cpu_seconds=%.3f peak_kib=%ld files=%d\n", timer.elapsed() / 1000.0,
                    CpuSeconds(), PeakKiB(), static_cast<int>(windows.size()));
        return 0;
    }
    const bool bQtWriter = args.back() == QLatin1String("qt-writer");
    if (args.size() >= 4 && args[1] == QLatin1String("compose"))
        return Compose(args[2], args[3], args.size() >= 5 && args[4] == QLatin1String("plain"), bQtWriter);
    if (args.size() >= 5 && args[1] == QLatin1String("jobs"))
        return Jobs(args[2], args[3], args[4].toInt(), bQtWriter, dProcessStart);
    std::fprintf(
        stderr,
        "usage: pdf_bench generate DIR COUNT [code|mix] | intake DIR | compose DIR OUT [plain|qt-writer] | "
        "jobs DIR OUT SIZE [qt-writer]\n");
    return 2;
}
