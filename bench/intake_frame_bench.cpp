// Intake through the running program: the program's own start-up with a new task and its main frame, then
// the add-folder command answered with every file of a folder, until all of them are arranged on sheets.
// A 2 ms timer watches the event loop meanwhile.
//   intake_frame_bench PROGRAM_FOLDER INVOICE_FOLDER [--interact] [--save]
// Prints, in seconds from the command: the first paint of the batch print view with a sheet on it, and
// the moment all files are arranged; the processor time of the process over the same span; the largest
// gap between two turns of the event loop; the resident memory the intake added, per invoice; and the
// five longest gaps, each with the longest event handled in it (what it was, and the longest event
// nested one level inside it).
// --interact: every 200 ms from the command the batch view gets a wheel step, alternately a scroll and
// a zoom in or out (Ctrl with the wheel), and when half of the files are read the progress dialog's
// cancel is pressed; the run ends when the cancelled intake has ended, and watches one second more with
// the same input. --save: once the intake has ended, the task is saved in a turn of its own, and that
// turn's length is printed, and a second save's.
// --identities: once all files are arranged, the watch goes on while the invoices' identities are read in the
// background and applied, until none is left, and prints that span's end, its largest gap and its five
// longest, as for the intake.
// --print=KIND:MODE (KIND pdf or printer, MODE colour, grey or bw): once the intake has ended, the task is
// printed through its print command, to PDF files (one a sheet, into a folder of its own) or to a queue of
// a CUPS daemon of the bench's own (a raw queue that writes into /dev/null); from the command to the end of
// the export run it prints the wall-clock and processor time, the largest gap and the five longest, as for
// the intake, and the lines the output pane said were output.

#include "corvane/app/ApplicationSetUp.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/OutputWnd.h"
#include "corvane/frame/PressyardApp.h"
#include "corvane/frame/ProgressDialogs.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/printing/ExportSession.h"
#include "corvane/shell/AppMessage.h"
#include "corvane/shell/PressyardProject.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/views/SheafrunExportLink.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/support/CupsTestServer.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QWheelEvent>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{
class CBenchApp : public CPressyardApp
{
protected:
    int RunNewTaskSettings(QWidget*) override { return 1; }
};

double ProcessorSeconds(clockid_t nClock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec t{};
    clock_gettime(nClock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// How long this thread has waited for a processor while it could run, in seconds (the scheduler's own
// count), so that a gap tells waiting for a core from waiting for something else.
double RunQueueSeconds()
{
    static const QString strPath = QStringLiteral("/proc/self/task/%1/schedstat").arg(gettid());
    QFile stat(strPath);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() / 1e9 : 0;
}

// Resident memory of the process in KiB.
double ResidentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0
                             : 0;
}

// Notes the first paint of the view while it shows a sheet.
class FirstSheetWatch : public QObject
{
public:
    FirstSheetWatch(CSheafrunView* pView, const QElapsedTimer& clock) : m_pView(pView), m_clock(clock)
    {
        pView->viewport()->installEventFilter(this);
    }
    double m_dAt = -1;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (m_dAt < 0 && pEvent->type() == QEvent::Paint && m_clock.isValid() && !m_pView->Sheets().empty())
        {
            m_dAt = static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
            pObject->removeEventFilter(this);
        }
        return false;
    }

private:
    CSheafrunView* m_pView;
    const QElapsedTimer& m_clock;
};

// What an event was: the receiver's class (a timer's with its name, or @ its parent's class) and the type.
QString Describe(const char* lpszClass, const QString& strName, const char* lpszParent, int nType)
{
    QString strText = QString::fromLatin1(lpszClass);
    if (!strName.isEmpty())
        strText += u'(' + strName + u')';
    else if (lpszParent)
        strText += u'@' + QString::fromLatin1(lpszParent);
    return strText + u'/' + QString::number(nType);
}

struct Turn
{
    qint64 m_nNanoseconds = 0;
    qint64 m_nAt = 0;
    QString m_strWhat;
};

void KeepLongest(std::vector<Turn>& turns, Turn turn, size_t nKeep)
{
    turns.push_back(std::move(turn));
    std::sort(turns.begin(), turns.end(),
              [](const Turn& a, const Turn& b) { return a.m_nNanoseconds > b.m_nNanoseconds; });
    if (turns.size() > nKeep)
        turns.resize(nKeep);
}
} // namespace

// Which events held the event loop: each event the loop dispatches, timed with the longest event nested
// one level inside it (a paint inside the window's update request, a message inside the messenger's
// timer), the longest of them since the watch's last tick kept for the gap it makes. Events are counted at
// the level the watch's own timer is dispatched at, so that a print's pass, which turns the loop from inside
// its start message, still has its events told apart.
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* pReceiver, QEvent* pEvent) override
    {
        if (!m_pClock || !m_pClock->isValid() || m_nDepth + 2 >= kLevels)
            return QApplication::notify(pReceiver, pEvent);
        const qint64 nStart = m_pClock->nsecsElapsed();
        const int nType = pEvent->type();
        const char* lpszClass = pReceiver->metaObject()->className();
        // A timer tells little by its class: its name, or its owner's class, tells whose it is.
        QString strName;
        const char* lpszParent = nullptr;
        if (nType == QEvent::Timer)
        {
            strName = pReceiver->objectName();
            if (pReceiver->parent())
                lpszParent = pReceiver->parent()->metaObject()->className();
        }
        const int nLevel = m_nDepth++;
        m_levels[nLevel + 1].m_inner = Turn{};
        const bool bResult = QApplication::notify(pReceiver, pEvent);
        --m_nDepth;
        const qint64 nTook = m_pClock->nsecsElapsed() - nStart;
        Level& level = m_levels[nLevel];
        const QString strWhat = Describe(lpszClass, strName, lpszParent, nType);
        if (nTook > level.m_inner.m_nNanoseconds)
            level.m_inner = {nTook, nStart, strWhat};
        ++level.m_nEvents;
        level.m_nInEvents += nTook;
        ++level.m_kinds[strWhat];
        if (nTook > level.m_longest.m_nNanoseconds)
        {
            const Turn& inner = m_levels[nLevel + 1].m_inner;
            level.m_longest.m_nNanoseconds = nTook;
            level.m_longest.m_nAt = nStart;
            level.m_longest.m_strWhat =
                QStringLiteral("%1:%2").arg(strWhat).arg(static_cast<double>(nTook) / 1e6, 0, 'f', 1);
            if (inner.m_nNanoseconds > 0)
                level.m_longest.m_strWhat +=
                    QStringLiteral(">%1:%2")
                        .arg(inner.m_strWhat)
                        .arg(static_cast<double>(inner.m_nNanoseconds) / 1e6, 0, 'f', 1);
        }
        return bResult;
    }
    // The longest event since the last call, at the caller's level (called from inside the watch's tick).
    Turn TakeSinceTick() { return std::exchange(WatchLevel().m_longest, Turn{}); }
    // How many events were dispatched at that level since the last call, the time in them, and the commonest
    // of them: a gap of many short events is a flood of posted ones, not one long event.
    QString TakeCountSinceTick()
    {
        Level& level = WatchLevel();
        QString strMost;
        int nMost = 0;
        for (auto it = level.m_kinds.cbegin(); it != level.m_kinds.cend(); ++it)
        {
            if (it.value() > nMost)
            {
                nMost = it.value();
                strMost = it.key();
            }
        }
        const QString strCount = QStringLiteral("events=%1 in_events_ms=%2 most=%3x%4")
                                     .arg(level.m_nEvents)
                                     .arg(static_cast<double>(level.m_nInEvents) / 1e6, 0, 'f', 1)
                                     .arg(strMost.isEmpty() ? QStringLiteral("none") : strMost)
                                     .arg(nMost);
        // Every level's counts start again: a level left meanwhile is not this tick's.
        for (Level& each : m_levels)
        {
            each.m_nEvents = 0;
            each.m_nInEvents = 0;
            each.m_kinds.clear();
            if (&each != &level)
                each.m_longest = Turn{};
        }
        return strCount;
    }

    const QElapsedTimer* m_pClock = nullptr;

private:
    static constexpr int kLevels = 64;
    struct Level
    {
        Turn m_longest;
        Turn m_inner;
        int m_nEvents = 0;
        qint64 m_nInEvents = 0;
        QHash<QString, int> m_kinds;
    };
    // The watch's tick is being dispatched: its own level is one below the depth.
    Level& WatchLevel() { return m_levels[std::max(0, m_nDepth - 1)]; }

    int m_nDepth = 0;
    Level m_levels[kLevels];
};

int main(int argc, char* argv[])
{
    BenchApplication application(argc, argv);
    if (argc < 3)
    {
        std::fprintf(stderr,
                     "usage: intake_frame_bench PROGRAM_FOLDER INVOICE_FOLDER [--interact] [--save]\n");
        return 2;
    }
    bool bInteract = false;
    bool bSave = false;
    bool bIdentities = false;
    QByteArray printKind;
    int nPrintMode = -1;
    for (int i = 3; i < argc; ++i)
    {
        const QByteArray option(argv[i]);
        bInteract = bInteract || option == "--interact";
        bSave = bSave || option == "--save";
        bIdentities = bIdentities || option == "--identities";
        if (option.startsWith("--print="))
        {
            const QList<QByteArray> parts = option.mid(8).split(':');
            printKind = parts.value(0);
            const QByteArray mode = parts.value(1);
            nPrintMode = mode == "colour" ? QvColorMode::Colour
                         : mode == "grey" ? QvColorMode::Grey
                         : mode == "bw"   ? QvColorMode::BlackWhite
                                          : -1;
            if ((printKind != "pdf" && printKind != "printer") || nPrintMode < 0)
            {
                std::fprintf(stderr, "--print=KIND:MODE, KIND pdf or printer, MODE colour, grey or bw\n");
                return 2;
            }
        }
    }
    const bool bPrint = !printKind.isEmpty();
    // The bench's own CUPS daemon, before the program first asks for printers.
    CupsTestServer cups;
    QTemporaryDir printed;
    if (printKind == "printer")
    {
        std::string strError = CupsTestServer::Available() ? cups.Start() : "cupsd is not installed";
        if (strError.empty())
            strError = cups.Admin("-p BenchQueue -E -v file:///dev/null");
        if (strError.empty())
            strError = cups.Admin("-d BenchQueue");
        if (!strError.empty())
        {
            std::fprintf(stderr, "%s\n", strError.c_str());
            return 1;
        }
    }
    QTranslator qtTexts;
    QvSetUpApplication(qtTexts);
    CBenchApp app;
    app.SetProgramFolder(QString::fromLocal8Bit(argv[1]));
    if (!app.InitInstance({}))
        return 1;
    CMainFrame* pFrame = app.MainFrame();
    const QString strFolder = QString::fromLocal8Bit(argv[2]);
    int nFiles = 0;
    // The browse dialog lists the folder while it is open, on a thread of its own; what the command gets
    // is its list.
    QStringList listed;
    {
        const QDir folder(strFolder);
        for (const QString& strName : folder.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
            listed.append(folder.filePath(strName));
    }
    pFrame->m_fnAskFolderFiles = [&](QWidget*, QStringList& paths)
    {
        paths = listed;
        nFiles = static_cast<int>(paths.size());
        return true;
    };
    CTaskChildFrame* pChild = pFrame->ActiveChild();
    CSheafrunView* pView = pChild ? pChild->SheafrunView() : nullptr;
    if (!pView)
        return 1;
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(pChild->Document());

    QElapsedTimer clock;
    application.m_pClock = &clock;
    FirstSheetWatch firstSheet(pView, clock);
    double dProcessorAtStart = 0;
    double dResidentAtStart = 0;
    qint64 nLastTurn = 0;
    double dThreadAtLastTurn = 0;
    double dQueuedAtLastTurn = 0;
    qint64 nLargestGap = 0;
    std::vector<Turn> gaps;
    // The input of --interact.
    int nInputs = 0;
    qint64 nNextInput = 200'000'000;
    double dCancelAt = -1;
    int nReadAtCancel = 0;
    double dEnded = -1;
    double dProcessor = 0;
    double dResident = 0;
    auto postWheel = [&](int nDelta, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at(pView->viewport()->width() / 2.0, pView->viewport()->height() / 2.0);
        QCoreApplication::postEvent(pView->viewport(),
                                    new QWheelEvent(at, pView->viewport()->mapToGlobal(at), QPoint(),
                                                    QPoint(0, nDelta), Qt::NoButton, modifiers,
                                                    Qt::NoScrollPhase, false));
    };
    auto seconds = [](qint64 nNanoseconds) { return static_cast<double>(nNanoseconds) / 1e9; };
    auto report = [&]
    {
        std::printf("invoices=%d arranged=%.4f cpu=%.4f first_sheet=%.4f largest_gap_ms=%.1f "
                    "kib_per_invoice=%.2f",
                    nFiles, dEnded, dProcessor, firstSheet.m_dAt, static_cast<double>(nLargestGap) / 1e6,
                    dResident / nFiles);
        if (!gaps.empty())
            std::printf(" longest_event_ms=%.1f longest_event=%s",
                        static_cast<double>(gaps.front().m_nNanoseconds) / 1e6,
                        qPrintable(gaps.front().m_strWhat.section(u'>', 0, 0).section(u':', 0, 0)));
        if (bInteract)
            std::printf(" inputs=%d cancel_at=%.4f read_at_cancel=%d kept=%d scroll=%d zoom=%.3f", nInputs,
                        dCancelAt, nReadAtCancel, pTask ? pTask->WindowCount() : -1,
                        pView->verticalScrollBar()->value(), pView->GetZoom());
        std::printf("\n");
        for (const Turn& gap : gaps)
            std::printf("  gap_ms=%.1f at=%.3f event=%s\n", static_cast<double>(gap.m_nNanoseconds) / 1e6,
                        seconds(gap.m_nAt), qPrintable(gap.m_strWhat));
        std::fflush(stdout);
    };
    // The first save after the intake, and a second one for what is the first's own.
    auto save = [&]
    {
        QTemporaryDir dir;
        for (const char* lpszWhich : {"first", "second"})
        {
            QElapsedTimer took;
            took.start();
            const double dCpu = ProcessorSeconds();
            const bool bSaved = pTask && pTask->Document().SaveTaskFile(dir.filePath(
                                             QString::fromLatin1(lpszWhich) + QStringLiteral(".qzt")));
            std::printf("%s_save_ms=%.1f %s_save_cpu_ms=%.1f saved=%d\n", lpszWhich,
                        static_cast<double>(took.nsecsElapsed()) / 1e6, lpszWhich,
                        (ProcessorSeconds() - dCpu) * 1e3, bSaved ? 1 : 0);
        }
        std::fflush(stdout);
    };
    // The print phase of --print.
    bool bPrinting = false;
    bool bPrintStarted = false;
    qint64 nPrintFrom = 0;
    double dPrintProcessorFrom = 0;
    auto startPrint = [&]
    {
        CPressyardProject& project = pView->GetDocument()->Project();
        MainUserPreference::m_nShowPrintOptionDlg = 0;
        QvSmartPtr<CPrintSettingConfig> print(
            project.PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
        QvSmartPtr<CPdfConvertConfig> pdf(project.PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
        if (!print || !pdf)
            std::_Exit(1);
        print->m_bAutoOpenPLTFilePath = 0;
        print->m_bPrintToPltFile = 0;
        pdf->m_bAutoOpenPDFFilePath = 0;
        if (printKind == "pdf")
        {
            project.TaskType = QvOutputKind::Pdf;
            pdf->m_nPDFFilePathOption = 1;
            pdf->m_strPDFFilePath = printed.path();
            pdf->m_bUseSubDirectory = 0;
            pdf->m_nTaskToPDFOption = 0;
            pdf->m_nColorMode = nPrintMode;
        }
        else
        {
            project.TaskType = QvOutputKind::Printer;
            print->m_strPrinterName = QStringLiteral("BenchQueue");
            print->m_nColorMode = nPrintMode;
        }
        bPrinting = true;
        // The command in a turn of its own, as a user's click would come.
        QTimer::singleShot(0,
                           [&]
                           {
                               // The gaps from here on are the print's.
                               nPrintFrom = clock.nsecsElapsed();
                               nLastTurn = nPrintFrom;
                               dThreadAtLastTurn = ProcessorSeconds(CLOCK_THREAD_CPUTIME_ID);
                               dQueuedAtLastTurn = RunQueueSeconds();
                               nLargestGap = 0;
                               gaps.clear();
                               dPrintProcessorFrom = ProcessorSeconds();
                               application.TakeSinceTick();
                               application.TakeCountSinceTick();
                               pFrame->UpdateCommandStates();
                               pFrame->FindAction(57607)->trigger();
                           });
    };
    auto printEnded = [&](qint64 nNow)
    {
        int nOutput = 0;
        if (COutputList* pList = pFrame->OutputList())
        {
            for (int i = 0; i < pList->count(); ++i)
            {
                const QString strLine = pList->item(i)->text();
                if (strLine.contains(QStringLiteral("输出成功")) ||
                    strLine.contains(QStringLiteral("打印完成")) ||
                    strLine.contains(QStringLiteral("已交给")))
                    ++nOutput;
            }
        }
        std::printf("print=%s:%d printed=%.4f print_cpu=%.4f print_largest_gap_ms=%.1f output_lines=%d",
                    printKind.constData(), nPrintMode, static_cast<double>(nNow - nPrintFrom) / 1e9,
                    ProcessorSeconds() - dPrintProcessorFrom, static_cast<double>(nLargestGap) / 1e6,
                    nOutput);
        if (!gaps.empty())
            std::printf(" print_longest_event=%s",
                        qPrintable(gaps.front().m_strWhat.section(u'>', 0, 0).section(u':', 0, 0)));
        std::printf("\n");
        for (const Turn& gap : gaps)
            std::printf("  print_gap_ms=%.1f at=%.3f event=%s\n",
                        static_cast<double>(gap.m_nNanoseconds) / 1e6,
                        static_cast<double>(gap.m_nAt - nPrintFrom) / 1e9, qPrintable(gap.m_strWhat));
        std::fflush(stdout);
        cups.Stop();
        std::_Exit(0);
    };
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(
        &watch, &QTimer::timeout,
        [&]
        {
            const qint64 nNow = clock.nsecsElapsed();
            const double dThreadNow = ProcessorSeconds(CLOCK_THREAD_CPUTIME_ID);
            const double dQueuedNow = RunQueueSeconds();
            // The gap's event: the longest one dispatched since the last tick (this tick's own is running),
            // the processor time this thread had meanwhile and the time it waited for a core while it
            // could run; the rest it waited for something else.
            Turn longest = application.TakeSinceTick();
            const QString strCount = application.TakeCountSinceTick();
            if (nNow - nLastTurn > 50'000'000)
                KeepLongest(gaps,
                            // A gap inside one event (a print's pass runs within its start message) has
                            // no event of its own: it is placed at its start.
                            {nNow - nLastTurn, longest.m_strWhat.isEmpty() ? nLastTurn : longest.m_nAt,
                             QStringLiteral("%1 thread_cpu_ms=%2 thread_queued_ms=%3 %4 monotonic_end=%5")
                                 .arg(longest.m_strWhat)
                                 .arg((dThreadNow - dThreadAtLastTurn) * 1e3, 0, 'f', 1)
                                 .arg((dQueuedNow - dQueuedAtLastTurn) * 1e3, 0, 'f', 1)
                                 .arg(strCount)
                                 .arg(ProcessorSeconds(CLOCK_MONOTONIC), 0, 'f', 3)},
                            5);
            dThreadAtLastTurn = dThreadNow;
            dQueuedAtLastTurn = dQueuedNow;
            nLargestGap = std::max(nLargestGap, nNow - nLastTurn);
            nLastTurn = nNow;
            if (bPrinting)
            {
                const bool bRunning =
                    pView->ExportLink().Session().IsRunning() || CExportSession::GetRunCount() != 0;
                bPrintStarted = bPrintStarted || bRunning;
                if (bPrintStarted && !bRunning)
                    printEnded(nNow);
                else if (nPrintFrom > 0 && nNow - nPrintFrom > 1800'000'000'000)
                {
                    std::fprintf(stderr, "the print did not end\n");
                    std::_Exit(1);
                }
                return;
            }
            if (bInteract && nNow >= nNextInput)
            {
                nNextInput = nNow + 200'000'000;
                // Scroll down, zoom in, scroll down, zoom out.
                const int nStep = nInputs++ % 4;
                if (nStep == 0 || nStep == 2)
                    postWheel(-120, Qt::NoModifier);
                else
                    postWheel(nStep == 1 ? 120 : -120, Qt::ControlModifier);
            }
            if (dEnded >= 0 && bIdentities)
            {
                if (!pTask || pTask->Document().PendingInvoiceIdentities() != 0)
                    return;
                watch.stop();
                std::printf("identities=%.4f identities_largest_gap_ms=%.1f\n", seconds(nNow),
                            static_cast<double>(nLargestGap) / 1e6);
                for (const Turn& gap : gaps)
                    std::printf("  identities_gap_ms=%.1f at=%.3f event=%s\n",
                                static_cast<double>(gap.m_nNanoseconds) / 1e6, seconds(gap.m_nAt),
                                qPrintable(gap.m_strWhat));
                std::fflush(stdout);
                std::_Exit(0);
            }
            if (dEnded >= 0)
            {
                // Watched one second past the end, the input going on.
                if (nNow - static_cast<qint64>(dEnded * 1e9) < 1'000'000'000)
                    return;
                watch.stop();
                report();
                if (bSave)
                    save();
                // The process ends here: tearing the task down is not the intake's time.
                std::_Exit(0);
            }
            if (bInteract && dCancelAt < 0 && nFiles > 0 && pFrame->LoadedFiles() >= nFiles / 2)
            {
                dCancelAt = seconds(nNow);
                nReadAtCancel = pFrame->LoadedFiles();
                pFrame->MultiProgressDialog()
                    ->findChild<QDialogButtonBox*>()
                    ->button(QDialogButtonBox::Cancel)
                    ->click();
                return;
            }
            if (nFiles == 0 || pFrame->QueuedFiles() != 0 || pFrame->IsIntakeUnderWay())
                return;
            if (bInteract ? (!pFrame->Scheduler().IsIdle() || CAppMessenger::PendingCount() != 0 || !pTask ||
                             static_cast<int>(pView->ArrangedWindows().size()) != pTask->WindowCount())
                          : static_cast<int>(pView->ArrangedWindows().size()) < nFiles)
                return;
            dEnded = seconds(nNow);
            dProcessor = ProcessorSeconds() - dProcessorAtStart;
            dResident = ResidentKiB() - dResidentAtStart;
            if (!bInteract && bPrint)
            {
                report();
                startPrint();
                return;
            }
            if (!bInteract && bIdentities)
            {
                // The gaps from here on are the identities'.
                report();
                nLargestGap = 0;
                gaps.clear();
                return;
            }
            if (!bInteract)
            {
                watch.stop();
                report();
                if (bSave)
                    QTimer::singleShot(0,
                                       [&]
                                       {
                                           save();
                                           std::_Exit(0);
                                       });
                else
                    std::_Exit(0);
            }
        });
    // The command once the window is up and the event loop runs, as a user's click would come.
    QTimer::singleShot(300,
                       [&]
                       {
                           dResidentAtStart = ResidentKiB();
                           dProcessorAtStart = ProcessorSeconds();
                           dThreadAtLastTurn = ProcessorSeconds(CLOCK_THREAD_CPUTIME_ID);
                           dQueuedAtLastTurn = RunQueueSeconds();
                           clock.start();
                           application.TakeSinceTick();
                           application.TakeCountSinceTick();
                           watch.start();
                           pFrame->FindAction(ID_ADD_FOLDER)->trigger();
                       });
    return QApplication::exec();
}
