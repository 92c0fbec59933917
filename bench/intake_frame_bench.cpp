// Intake through the running program: the program's own start-up with a new task and its main frame, then
// the add-folder command answered with every file of a folder, until all of them are arranged on sheets.
// A 2 ms timer watches the event loop meanwhile.
//   intake_frame_bench PROGRAM_FOLDER INVOICE_FOLDER
// Prints, in seconds from the command: the first paint of the batch print view with a sheet on it, and
// the moment all files are arranged; the processor time of the process over the same span; the largest
// gap between two turns of the event loop; and the resident memory the intake added, per invoice.

#include "corvane/app/ApplicationSetUp.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/PressyardApp.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/views/SheafrunView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QTranslator>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
class CBenchApp : public CPressyardApp
{
protected:
    int RunNewTaskSettings(QWidget*) override { return 1; }
};

double ProcessorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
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
} // namespace

// Which event held the longest turn: the receiver's class and the event's type, one level inside the
// event loop's own dispatch (a paint inside the window's update request, a message inside the messenger's
// timer).
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* pReceiver, QEvent* pEvent) override
    {
        QElapsedTimer clock;
        clock.start();
        const int nType = pEvent->type();
        const char* lpszClass = pReceiver->metaObject()->className();
        ++m_nDepth;
        const bool bResult = QApplication::notify(pReceiver, pEvent);
        --m_nDepth;
        if (m_nDepth == 1 && clock.nsecsElapsed() > m_nLongest)
        {
            m_nLongest = clock.nsecsElapsed();
            m_strLongest = QStringLiteral("%1/%2").arg(QString::fromLatin1(lpszClass)).arg(nType);
        }
        return bResult;
    }
    qint64 m_nLongest = 0;
    QString m_strLongest;

private:
    int m_nDepth = 0;
};

int main(int argc, char* argv[])
{
    BenchApplication application(argc, argv);
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: intake_frame_bench PROGRAM_FOLDER INVOICE_FOLDER\n");
        return 2;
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

    QElapsedTimer clock;
    FirstSheetWatch firstSheet(pView, clock);
    double dProcessorAtStart = 0;
    double dResidentAtStart = 0;
    qint64 nLastTurn = 0;
    qint64 nLargestGap = 0;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         const qint64 nNow = clock.nsecsElapsed();
                         nLargestGap = std::max(nLargestGap, nNow - nLastTurn);
                         nLastTurn = nNow;
                         if (nFiles == 0 || pFrame->QueuedFiles() != 0 ||
                             static_cast<int>(pView->ArrangedWindows().size()) < nFiles)
                             return;
                         const double dArranged = static_cast<double>(nNow) / 1e9;
                         const double dProcessor = ProcessorSeconds() - dProcessorAtStart;
                         const double dResident = ResidentKiB() - dResidentAtStart;
                         watch.stop();
                         std::printf(
                             "invoices=%d arranged=%.4f cpu=%.4f first_sheet=%.4f largest_gap_ms=%.1f "
                             "kib_per_invoice=%.2f longest_event_ms=%.1f longest_event=%s\n",
                             nFiles, dArranged, dProcessor, firstSheet.m_dAt,
                             static_cast<double>(nLargestGap) / 1e6, dResident / nFiles,
                             static_cast<double>(application.m_nLongest) / 1e6,
                             qPrintable(application.m_strLongest));
                         std::fflush(stdout);
                         // The process ends here: tearing the task down is not the intake's time.
                         std::_Exit(0);
                     });
    // The command once the window is up and the event loop runs, as a user's click would come.
    QTimer::singleShot(300,
                       [&]
                       {
                           dResidentAtStart = ResidentKiB();
                           dProcessorAtStart = ProcessorSeconds();
                           clock.start();
                           application.m_nLongest = 0;
                           application.m_strLongest.clear();
                           watch.start();
                           pFrame->FindAction(ID_ADD_FOLDER)->trigger();
                       });
    return QApplication::exec();
}
