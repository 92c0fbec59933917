// OFD intake and composition against the same invoices as PDF: each test invoice written twice from one
// description (tests/quillstone/ofd/OfdTwins.h), then read into a project through CSheetRun and composed
// two to an A4 sheet, pages only, best of three runs for each format.
//   ofd_bench generate DIR COUNT [named]  writes COUNT twins into DIR/pdf and DIR/ofd (named: every text in
//                                  a named font, none embedded)
//   ofd_bench first DIR [intake]   the OFD intake and composition alone, once, first in a fresh process
//                                  (intake: the intake only, for profiling it)
//   ofd_bench early DIR [MS]       as first, but the workers' template started before, as the add-invoices
//                                  dialog starts it on listing the folder (warmed up by its first OFD
//                                  file), then MS milliseconds (300 unless given) waited as for a user's
//                                  click; prints what the template cost meanwhile (QV_BENCH_NO_FORK_AHEAD:
//                                  no workers forked ahead)
//   ofd_bench write DIR COUNT [checked]  writes the first COUNT OFD files as PDF in this process, three
//                                  times (checked: checked first from the same reading, as the workers do)
//   ofd_bench run DIR [identities] times intake and composition of both, prints the ratios; identities
//                                  that need the page drawn are left for later unless asked for
// Processor time counts this process and the reader's worker processes (which write OFD files as PDF).
// first and early also print the whole machine's processor time during the intake, busy and idle (every
// process, in the kernel's ticks): on a shared machine, whether the intake found cores left idle.
// The composed sheets go into DIR, or into the folder QV_BENCH_OUT names.

#include "bench/BenchSupport.h"
#include "corvane/printing/SheetRun.h"
#include "morrowfen/drawing/ArrangeHelper.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/ofd/OfdPdf.h"
#include "quillstone/reader/OfdTemplateAhead.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "tests/quillstone/ofd/OfdTwins.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace
{
int Generate(const QString& strDir, int nCount, bool bNamedOnly)
{
    QDir().mkpath(QDir(strDir).filePath(QStringLiteral("pdf")));
    QDir().mkpath(QDir(strDir).filePath(QStringLiteral("ofd")));
    for (int i = 0; i < nCount; ++i)
    {
        OfdTwins::Invoice invoice =
            OfdTwins::FullInvoice(QStringLiteral("264420000000%1").arg(i, 8, 10, QLatin1Char('0')));
        for (OfdTwins::Text& text : invoice.m_texts)
        {
            if (bNamedOnly && text.m_eFont == OfdTwins::EFont::Embedded)
                text.m_eFont = OfdTwins::EFont::Hei;
        }
        const QString strName = QStringLiteral("invoice%1").arg(i, 5, 10, QLatin1Char('0'));
        if (!OfdTwins::WritePdfTwin(
                invoice, QDir(strDir).filePath(QStringLiteral("pdf/") + strName + QStringLiteral(".pdf"))))
            return 1;
        QFile file(QDir(strDir).filePath(QStringLiteral("ofd/") + strName + QStringLiteral(".ofd")));
        if (!file.open(QIODevice::WriteOnly) || file.write(OfdTwins::OfdTwin(invoice)) < 0)
            return 1;
    }
    return 0;
}

struct Process
{
    QByteArray parent;
    double dSeconds = 0;
};

// The processes under this one that still run (the reader's workers, and the template they are forked from
// with the workers it has reaped), each with its processor time in seconds.
std::map<QByteArray, Process> Descendants()
{
    std::map<QByteArray, Process> processes;
    const double dTicks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const QString& strPid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(strPid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Fields 4 (parent), 14 to 17 (user and system ticks, its own and its reaped children's), counted
        // after the name.
        if (fields.size() > 15)
            processes[strPid.toLatin1()] = {fields.at(1),
                                            (fields.at(11).toDouble() + fields.at(12).toDouble() +
                                             fields.at(13).toDouble() + fields.at(14).toDouble()) /
                                                dTicks};
    }
    const QByteArray self = QByteArray::number(::getpid());
    std::map<QByteArray, Process> under;
    for (const auto& [pid, process] : processes)
    {
        // Under this process: its parent, or its parent's parent, and so on, is this one.
        QByteArray parent = process.parent;
        for (int nDepth = 0; nDepth < 8 && parent != self && processes.count(parent); ++nDepth)
            parent = processes[parent].parent;
        if (parent == self)
            under[pid] = process;
    }
    return under;
}

double ChildrenCpuSeconds()
{
    double dSeconds = 0;
    for (const auto& [pid, process] : Descendants())
        dSeconds += process.dSeconds;
    return dSeconds;
}

// The processor time of the processes under this one that still run, to the nanosecond (the kernel's
// scheduler's count: the ticks of their table are 10 ms).
double ChildrenRunSeconds()
{
    double dSeconds = 0;
    for (const auto& [pid, process] : Descendants())
    {
        QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(QString::fromLatin1(pid)));
        if (schedstat.open(QIODevice::ReadOnly))
            dSeconds += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return dSeconds;
}

// The proportional set size of the processes under this one, in kB, and how many they are.
qint64 ChildrenPssKb(int& nProcesses)
{
    qint64 nKb = 0;
    nProcesses = 0;
    for (const auto& [pid, process] : Descendants())
    {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(QString::fromLatin1(pid)));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        ++nProcesses;
        for (const QByteArray& line : rollup.readAll().split('\n'))
        {
            if (line.startsWith("Pss:"))
                nKb += line.mid(4).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return nKb;
}

QString OutputPath(const QString& strDir, const QString& strName)
{
    const QString strOut = qEnvironmentVariable("QV_BENCH_OUT");
    return QDir(strOut.isEmpty() ? strDir : strOut).filePath(strName);
}

// The whole machine's processor seconds so far, busy (guest time is within user time) and idle (waits for
// input and output included), from the kernel's ticks.
std::pair<double, double> MachineSeconds()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return {0, 0};
    const QList<QByteArray> fields = file.readLine().simplified().split(' ');
    if (fields.size() < 9 || fields[0] != "cpu")
        return {0, 0};
    double dBusy = 0, dIdle = 0;
    for (int i = 1; i <= 8; ++i)
        (i == 4 || i == 5 ? dIdle : dBusy) += fields[i].toDouble();
    const double dTicks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return {dBusy / dTicks, dIdle / dTicks};
}

double AllCpu()
{
    return bench::CpuSeconds(bench::CpuOf::SelfAndChildren) + ChildrenCpuSeconds();
}

bool g_bIdentityLater = true;

struct Figures
{
    double dIntakeWall = 1e300, dIntakeCpu = 1e300, dComposeWall = 1e300, dComposeCpu = 1e300;
    // The intake's processor time in this process alone (its threads), without the workers.
    double dIntakeOwnCpu = 1e300;
    // The whole machine's during the last intake, every process: busy and idle.
    double dMachineBusy = 0, dMachineIdle = 0;
    qint64 nBytes = 0;
    int nPages = 0;
};

bool g_bIntakeOnly = false;

void Measure(const QStringList& files, const QString& strOut, Figures& best)
{
    CPdfDrawingDoc::ReleaseAllSources();
    CInforProject project;
    CSheetRun run(project);
    run.GetOptions().m_bCaptions = false;
    // Identities that need the page drawn are read after the intake, as the window reads them: the PDF
    // intake would otherwise draw every page for its code, which the OFD intake, reading its tags, does not.
    run.GetOptions().m_bIdentityLater = g_bIdentityLater;
    CReport report;
    CKestrinContex context;
    context.m_pReport = &report;
    QElapsedTimer timer;
    timer.start();
    double dCpu = AllCpu();
    const double dOwnCpu = bench::CpuSeconds(bench::CpuOf::Self);
    const std::pair<double, double> machine = MachineSeconds();
    const std::vector<CInforDbObjectID> windows = run.AddFiles(files, context);
    best.dMachineBusy = MachineSeconds().first - machine.first;
    best.dMachineIdle = MachineSeconds().second - machine.second;
    best.dIntakeOwnCpu = std::min(best.dIntakeOwnCpu, bench::CpuSeconds(bench::CpuOf::Self) - dOwnCpu);
    best.dIntakeWall = std::min(best.dIntakeWall, timer.nsecsElapsed() / 1e9);
    best.dIntakeCpu = std::min(best.dIntakeCpu, AllCpu() - dCpu);
    if (g_bIntakeOnly)
    {
        best.dComposeWall = best.dComposeCpu = 0;
        return;
    }
    timer.restart();
    dCpu = AllCpu();
    CPdfSheetComposer composer(32, 600);
    const auto sheets = run.ArrangeInGroups(windows, 2, QSizeF(210, 297), CArrangeHelper::eArrangeSequential);
    if (!run.DrawSheets(sheets, composer) || !composer.Save(strOut))
        std::fprintf(stderr, "compose failed: %s\n", qPrintable(composer.GetLastError()));
    best.dComposeWall = std::min(best.dComposeWall, timer.nsecsElapsed() / 1e9);
    best.dComposeCpu = std::min(best.dComposeCpu, AllCpu() - dCpu);
    best.nBytes = QFileInfo(strOut).size();
    best.nPages = static_cast<int>(windows.size());
}

QStringList Files(const QString& strDir, const QString& strSuffix)
{
    QStringList files;
    for (const QString& strName :
         QDir(strDir).entryList({QStringLiteral("*.") + strSuffix}, QDir::Files, QDir::Name))
        files << QDir(strDir).filePath(strName);
    return files;
}

// The writing alone: each OFD file read and written as PDF in this process, one thread, files in memory.
int Write(const QString& strDir, int nCount, bool bChecked)
{
    QStringList files = Files(QDir(strDir).filePath(QStringLiteral("ofd")), QStringLiteral("ofd"));
    std::vector<QByteArray> bytes;
    for (const QString& strFile : files.mid(0, nCount))
    {
        QFile file(strFile);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        bytes.push_back(file.readAll());
    }
    if (bytes.empty())
        return 1;
    for (int nRun = 0; nRun < 3; ++nRun)
    {
        QElapsedTimer timer;
        timer.start();
        const double dCpu = bench::CpuSeconds(bench::CpuOf::Self);
        qint64 nOut = 0;
        for (const QByteArray& ofd : bytes)
            nOut += (bChecked ? CheckAndConvertOfdToPdf(ofd, QDeadlineTimer(QDeadlineTimer::Forever))
                              : ConvertOfdToPdf(ofd))
                        .m_pdf.size();
        std::printf("write %zu: %.3f s wall, %.3f s cpu, %.2f ms cpu an invoice, %lld bytes an invoice\n",
                    bytes.size(), timer.nsecsElapsed() / 1e9, bench::CpuSeconds(bench::CpuOf::Self) - dCpu,
                    (bench::CpuSeconds(bench::CpuOf::Self) - dCpu) * 1e3 / double(bytes.size()),
                    static_cast<long long>(nOut / qint64(bytes.size())));
    }
    return 0;
}

int Run(const QString& strDir)
{
    const QStringList pdfs = Files(QDir(strDir).filePath(QStringLiteral("pdf")), QStringLiteral("pdf"));
    const QStringList ofds = Files(QDir(strDir).filePath(QStringLiteral("ofd")), QStringLiteral("ofd"));
    // The first run of each writes every OFD file as PDF; the later ones find them written in this process.
    Figures pdf[2], ofd[2];
    for (int nRun = 0; nRun < 3; ++nRun)
    {
        Measure(pdfs, OutputPath(strDir, QStringLiteral("out-pdf.pdf")), pdf[nRun > 0]);
        Measure(ofds, OutputPath(strDir, QStringLiteral("out-ofd.pdf")), ofd[nRun > 0]);
    }
    std::printf("%-10s %6s %12s %12s %12s %12s %12s\n", "", "pages", "intake wall", "intake cpu",
                "compose wall", "compose cpu", "bytes");
    for (int nWarm = 0; nWarm < 2; ++nWarm)
    {
        const char* pszRun = nWarm ? "again" : "first";
        for (const auto& [pszName, f] :
             {std::pair<const char*, const Figures&>{"pdf", pdf[nWarm]}, {"ofd", ofd[nWarm]}})
            std::printf("%-4s %-5s %6d %12.3f %12.3f %12.3f %12.3f %12lld\n", pszName, pszRun, f.nPages,
                        f.dIntakeWall, f.dIntakeCpu, f.dComposeWall, f.dComposeCpu,
                        static_cast<long long>(f.nBytes));
        const Figures& o = ofd[nWarm];
        const Figures& p = pdf[nWarm];
        std::printf(
            "ofd/pdf %s: intake wall %.2f cpu %.2f, compose wall %.2f cpu %.2f, both wall %.2f cpu %.2f\n",
            pszRun, o.dIntakeWall / p.dIntakeWall, o.dIntakeCpu / p.dIntakeCpu,
            o.dComposeWall / p.dComposeWall, o.dComposeCpu / p.dComposeCpu,
            (o.dIntakeWall + o.dComposeWall) / (p.dIntakeWall + p.dComposeWall),
            (o.dIntakeCpu + o.dComposeCpu) / (p.dIntakeCpu + p.dComposeCpu));
    }
    return 0;
}
// The template started as the add-invoices dialog starts it when it lists the folder, a user's wait, then
// the intake and composition timed as the first in a fresh process.
int Early(const QString& strDir, int nWaitMs)
{
    const QStringList ofds = Files(QDir(strDir).filePath(QStringLiteral("ofd")), QStringLiteral("ofd"));
    QElapsedTimer timer;
    timer.start();
    const double dCallerCpu = bench::CpuSeconds(bench::CpuOf::Self);
    // As many workers forked ahead as the intake will write on, unless switched off for a measurement.
    COfdTemplateAhead::Start(COfdTemplateAhead::FirstOfdNamed(ofds),
                             qEnvironmentVariableIsSet("QV_BENCH_NO_FORK_AHEAD") ? 0 : int(ofds.size()));
    const double dAskedMs = timer.nsecsElapsed() / 1e6;
    const double dCallerMs = (bench::CpuSeconds(bench::CpuOf::Self) - dCallerCpu) * 1e3;
    QThread::msleep(static_cast<unsigned long>(std::max(0, nWaitMs - static_cast<int>(timer.elapsed()))));
    int nProcesses = 0;
    const qint64 nPssKb = ChildrenPssKb(nProcesses);
    std::printf("template asked in %.3f ms wall / %.3f ms processor on the asking thread; waited %d ms; "
                "meanwhile the template: %.3f s processor, %lld kB PSS in %d processes\n",
                dAskedMs, dCallerMs, nWaitMs, ChildrenRunSeconds(), static_cast<long long>(nPssKb),
                nProcesses);
    Figures figures;
    Measure(ofds, OutputPath(strDir, QStringLiteral("out-ofd.pdf")), figures);
    std::printf("machine during the intake: %.2f s busy, %.2f s idle (every process, %d cores)\n",
                figures.dMachineBusy, figures.dMachineIdle, QThread::idealThreadCount());
    std::printf("ofd early: intake %.3f / %.3f s, compose %.3f / %.3f s (wall / processor)\n",
                figures.dIntakeWall, figures.dIntakeCpu, figures.dComposeWall, figures.dComposeCpu);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("generate"))
        return Generate(args[2], args[3].toInt(), args.size() >= 5 && args[4] == QLatin1String("named"));
    if (args.size() >= 3 && args[1] == QLatin1String("run"))
    {
        g_bIdentityLater = !(args.size() >= 4 && args[3] == QLatin1String("identities"));
        return Run(args[2]);
    }
    if (args.size() >= 3 && args[1] == QLatin1String("first"))
    {
        // The OFD files' intake and composition alone, first in this process (nothing started before it).
        g_bIntakeOnly = args.size() >= 4 && args[3] == QLatin1String("intake");
        Figures figures;
        Measure(Files(QDir(args[2]).filePath(QStringLiteral("ofd")), QStringLiteral("ofd")),
                OutputPath(args[2], QStringLiteral("out-ofd.pdf")), figures);
        std::printf("machine during the intake: %.2f s busy, %.2f s idle (every process, %d cores)\n",
                    figures.dMachineBusy, figures.dMachineIdle, QThread::idealThreadCount());
        std::printf("ofd first alone: intake %.3f / %.3f s, compose %.3f / %.3f s (wall / processor); intake in "
                    "this process %.3f s\n",
                    figures.dIntakeWall, figures.dIntakeCpu, figures.dComposeWall, figures.dComposeCpu,
                    figures.dIntakeOwnCpu);
        return 0;
    }
    if (args.size() >= 3 && args[1] == QLatin1String("early"))
        return Early(args[2], args.size() >= 4 ? args[3].toInt() : 300);
    if (args.size() >= 4 && args[1] == QLatin1String("write"))
        return Write(args[2], args[3].toInt(), args.size() >= 5 && args[4] == QLatin1String("checked"));
    std::fprintf(stderr,
                 "usage: ofd_bench generate DIR COUNT [named] | run DIR [identities] | first DIR [intake] | early "
                 "DIR [MS] | write DIR COUNT [checked]\n");
    return 2;
}
