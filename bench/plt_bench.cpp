// PLT output of an A4 invoice sheet: the sheet (a generated invoice with texts, rules, a picture and a
// seal, and its caption) drawn by the plotter device at the print settings' default precision of 20
// units to the millimetre, once per colour mode; prints the plot's bytes against an uncompressed 24-bit
// raster, wall-clock and processor seconds (this process and its drawing worker), and the same for
// pdftoppm drawing the sheet's page at the same resolution in the same colour depth (-mono, -gray,
// colour) in the same run, with the ratio of the two; the goal is at most 1.5 times pdftoppm's time in
// each mode. Fails (exit 1) when a page was not drawn or the black-and-white plot reaches 1 MB.
//   plt_bench [DIR]   works in DIR (a temporary folder when none is given)

#include "corvane/printing/PltViewDevice.h"
#include "corvane/printing/SheetRun.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/reader/PdfViewPort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <vector>

extern char** environ;

namespace
{
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processor seconds of this process's children still running (the drawing workers).
double WorkerCpuSeconds()
{
    double dSeconds = 0;
    for (const QString& strTask :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile list(QStringLiteral("/proc/self/task/%1/children").arg(strTask));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QString& strPid : QString::fromLatin1(list.readAll()).split(u' ', Qt::SkipEmptyParts))
        {
            clockid_t clock;
            timespec ts{};
            if (::clock_getcpuclockid(strPid.toInt(), &clock) == 0 && ::clock_gettime(clock, &ts) == 0)
                dSeconds += static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
        }
    }
    return dSeconds;
}

// Runs pdftoppm on the invoice at the resolution in the colour depth; its wall-clock and processor seconds,
// or false when it could not be run.
bool RunPdftoppm(const QString& strInvoice, const QString& strOut, double dDpi, const char* pszDepth,
                 double& dWall, double& dCpu)
{
    const QByteArray dpi = QByteArray::number(dDpi, 'f', 2);
    const QByteArray invoice = QFile::encodeName(strInvoice), out = QFile::encodeName(strOut);
    std::vector<char*> argv{const_cast<char*>("pdftoppm"), const_cast<char*>("-r"),
                            const_cast<char*>(dpi.constData())};
    if (*pszDepth)
        argv.push_back(const_cast<char*>(pszDepth));
    argv.push_back(const_cast<char*>(invoice.constData()));
    argv.push_back(const_cast<char*>(out.constData()));
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "pdftoppm", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int nStatus = 0;
    rusage usage{};
    if (::wait4(pid, &nStatus, 0, &usage) != pid || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
        return false;
    dWall = clock.elapsed() / 1000.0;
    dCpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return true;
}

bool WriteInvoice(const QString& strPath)
{
    QPdfWriter writer(strPath);
    writer.setResolution(1200);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(210, 297), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    painter.scale(1200 / 25.4, 1200 / 25.4);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(6);
    painter.setFont(font);
    painter.setPen(QColor(150, 60, 20));
    painter.drawText(QPointF(65, 20), QStringLiteral("电子发票（普通发票）"));
    font.setPixelSize(3);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(12, 35), QStringLiteral("发票号码：24000001  开票日期：2026年12月14日"));
    painter.drawText(QPointF(12, 42),
                     QStringLiteral("购买方名称：某某科技有限公司  纳税人识别号：91110000X"));
    painter.drawText(QPointF(12, 49), QStringLiteral("销售方名称：某某信息服务有限公司  地址：北京市海淀区"));
    painter.setPen(QPen(QColor(150, 60, 20), 0.3));
    painter.drawRect(QRectF(10, 55, 190, 150));
    for (int r = 1; r < 16; ++r)
        painter.drawLine(QPointF(10, 55 + r * 9), QPointF(200, 55 + r * 9));
    painter.drawLine(QPointF(120, 55), QPointF(120, 205));
    painter.setPen(Qt::black);
    for (int r = 0; r < 15; ++r)
        painter.drawText(QPointF(13, 61 + r * 9),
                         QStringLiteral("*信息技术服务*软件服务费 项目%1      1   %2.00    6%   %3.00")
                             .arg(r)
                             .arg(100 * (r + 1))
                             .arg(6 * (r + 1)));
    painter.drawText(QPointF(13, 215),
                     QStringLiteral("价税合计（大写）壹万贰仟柒佰贰拾圆整   （小写）¥12,720.00"));
    QImage picture(240, 240, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < 240; y += 8)
        for (int x = 0; x < 240; x += 8)
            if (((x * 7 + y * 13) / 8) % 3 == 0)
                QPainter(&picture).fillRect(QRect(x, y, 8, 8), Qt::black);
    painter.drawImage(QRectF(15, 230, 30, 30), picture);
    painter.setPen(QPen(QColor(220, 0, 0), 1.2));
    painter.drawEllipse(QRectF(150, 225, 40, 40));
    font.setPixelSize(4);
    painter.setFont(font);
    painter.setPen(QColor(220, 0, 0));
    painter.drawText(QPointF(157, 247), QStringLiteral("发票专用章"));
    return painter.end();
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir temp;
    const QString strDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    QDir().mkpath(strDir);
    const QString strInvoice = QDir(strDir).filePath(QStringLiteral("invoice-a4.pdf"));
    if (!WriteInvoice(strInvoice))
    {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(strInvoice));
        return 1;
    }
    CInforProject project;
    CReport report;
    CKestrinContex intake;
    intake.m_pProject = &project;
    intake.m_pReport = &report;
    CSheetRun run(project);
    const auto windows = run.AddFiles({strInvoice}, intake);
    if (windows.size() != 1)
        return 1;
    const CSheetRun::Sheet sheet{QSizeF(210, 297), {windows[0]}};
    constexpr double kPrecision = 20; // the print settings' default PrintPrecision
    const long long nRaw =
        static_cast<long long>(210 * kPrecision) * static_cast<long long>(297 * kPrecision) * 3;
    std::printf("A4 sheet at %.0f units/mm; an uncompressed 24-bit raster: %lld bytes\n", kPrecision, nRaw);
    const struct
    {
        int nMode;
        const char* name;
        const char* depth; // pdftoppm's option for the same colour depth
    } modes[] = {{QvColorMode::BlackWhite, "black-and-white", "-mono"},
                 {QvColorMode::Grey, "grey", "-gray"},
                 {QvColorMode::Colour, "colour", ""}};
    bool bOk = true;
    {
        // The drawing worker started and a sheet drawn as large once, as in a run after its first sheet; at a
        // precision of its own, so that no picture drawn here is taken again below.
        CViewContex context;
        context.m_pProject = &project;
        CPltViewDevice device(kPrecision - 0.5, QvColorMode::Colour);
        device.BeginSheet(sheet.m_sizeMm);
        run.DrawSheet(device, sheet, kPrecision - 0.5, &context);
        device.EndSheet();
    }
    for (const auto& m : modes)
    {
        run.GetOptions().m_nColorMode = m.nMode;
        CViewContex context;
        context.m_pProject = &project;
        const double dCpu = CpuSeconds();
        const double dWorkerCpu = WorkerCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        CPltViewDevice device(kPrecision, m.nMode);
        const int nNotPrinted = CPdfViewPort::GetPagesNotPrinted();
        device.BeginSheet(sheet.m_sizeMm);
        run.DrawSheet(device, sheet, kPrecision, &context);
        device.EndSheet();
        if (CPdfViewPort::GetPagesNotPrinted() != nNotPrinted)
        {
            std::printf("FAIL: mode=%s: the invoice's page was not drawn\n", m.name);
            bOk = false;
            continue;
        }
        const qsizetype nBytes = device.GetBytes().size();
        const double dWall = clock.elapsed() / 1000.0;
        const double dOurCpu = CpuSeconds() - dCpu + WorkerCpuSeconds() - dWorkerCpu;
        std::printf("mode=%s bytes=%lld ratio_to_raw=%.4f seconds=%.3f cpu_seconds=%.3f\n", m.name,
                    static_cast<long long>(nBytes), static_cast<double>(nBytes) / nRaw, dWall, dOurCpu);
        double dPeerWall = 0, dPeerCpu = 0;
        if (RunPdftoppm(strInvoice, QDir(strDir).filePath(QStringLiteral("pdftoppm-%1").arg(m.nMode)),
                        kPrecision * 25.4, m.depth, dPeerWall, dPeerCpu))
            std::printf("  pdftoppm %s at %.0f dpi: seconds=%.3f cpu_seconds=%.3f; plt/pdftoppm wall %.2f, "
                        "processor %.2f (goal 1.5)\n",
                        *m.depth ? m.depth : "(colour)", kPrecision * 25.4, dPeerWall, dPeerCpu,
                        dWall / dPeerWall, dOurCpu / std::max(dPeerCpu, 1e-3));
        else
            std::printf("  pdftoppm could not be run\n");
        if (m.nMode == QvColorMode::BlackWhite && nBytes >= 1000000)
        {
            std::printf("FAIL: the black-and-white plot of an A4 invoice is 1 MB or more\n");
            bOk = false;
        }
    }
    return bOk ? 0 : 1;
}
