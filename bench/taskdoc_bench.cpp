// Task document benchmark. Driven by taskdoc_bench.sh, which runs the peers in the same run.
//   taskdoc_bench structure N...     builds the product structure while N windows are added, as intake does
//   taskdoc_bench saveload N DIR     saves a task of N invoices (five objects each) three times, the
//                                    first save of the process apart, and loads it
//   taskdoc_bench log DB ROWS        writes a print log of ROWS rows into the database file DB
//   taskdoc_bench intake DIR         adds every invoice of DIR to a new task through the program's own
//                                    path, looking each file up in the print log of the per-user folder
//                                    named by QV_BENCH_HOME; then, when QV_BENCH_SAVE names a file,
//                                    saves the task there three times
// Each measuring mode prints "seconds=<s> cpu=<s> peak_kib=<KiB>" and its counts.

#include "bench/BenchSupport.h"
#include "corvane/shell/LogManager.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "platform/logdb/LogDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
using bench::CpuSeconds;
using bench::PeakKiB;

// A task of n one-page invoices made as the reader makes them: a document, its page and a window each.
void BuildDocuments(CPressyardProject& project, int n, std::vector<QvSmartPtr<CDrawingWindow>>& windows)
{
    for (int i = 0; i < n; ++i)
    {
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        doc->SetFileName(QStringLiteral("/invoices/%1.pdf").arg(i));
        const CInforDbObjectID docId = project.AppendInforObject(doc.Get());
        QvSmartPtr<CViewPort> viewPort(new CViewPort);
        const CInforDbObjectID viewPortId = project.AppendInforObject(viewPort.Get());
        viewPort->SetDrawingDoc(docId);
        viewPort->SetUpperRight(DwPoint(240, 140));
        doc->GetViewPorts()->push_back(viewPortId);
        project.DrawingDocList.push_back(docId);
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(viewPortId);
        windows.push_back(window);
    }
}

// Adds the windows to the project and the product structure one by one, as intake does.
double AddWindows(CPressyardProject& project, const std::vector<QvSmartPtr<CDrawingWindow>>& windows)
{
    QvSmartPtr<CProductStructure> structure(project.ProductStructureID.SafeOpenObject(QvDw::eWrite, false));
    CKestrinContex context;
    context.m_pProject = &project;
    QElapsedTimer timer;
    timer.start();
    for (const QvSmartPtr<CDrawingWindow>& window : windows)
    {
        const CInforDbObjectID id = project.AppendInforObject(window.Get());
        project.DrawingWindowList.push_back(id);
        if (structure->AddArchive(CEngineerArchive(id, 1), nullptr, &context) == -1)
        {
            std::fprintf(stderr, "AddArchive failed\n");
            return -1;
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

int Structure(int argc, char** argv)
{
    MainUserPreference::m_cInforKestrinConfig.Initial(1);
    for (int i = 2; i < argc; ++i)
    {
        const int n = std::atoi(argv[i]);
        CPressyardProject project;
        project.InitNewTask();
        std::vector<QvSmartPtr<CDrawingWindow>> windows;
        BuildDocuments(project, n, windows);
        const double dCpu = CpuSeconds();
        const double dSeconds = AddWindows(project, windows);
        QvSmartPtr<CProductStructure> structure(
            project.ProductStructureID.SafeOpenObject(QvDw::eRead, false));
        int nTop = 0;
        for (CInforDbObjectID id = structure->m_rootNode.m_childID; !id.IsNull();)
        {
            QvSmartPtr<CProductStructureNode> node(id.SafeOpenObject(QvDw::eRead, false));
            if (!node)
                break;
            ++nTop;
            id = node->m_nextCusinID;
        }
        std::printf("windows=%d seconds=%.3f cpu=%.3f units=%zu top_nodes=%d peak_kib=%ld\n", n, dSeconds,
                    CpuSeconds() - dCpu, structure->m_productUnits.size(), nTop, PeakKiB());
        std::fflush(stdout);
    }
    return 0;
}

int SaveLoad(int n, const QString& strDir)
{
    MainUserPreference::m_cInforKestrinConfig.Initial(1);
    const QString strPath = QDir(strDir).filePath(QStringLiteral("bench.qzt"));
    int nObjects = 0;
    {
        CPressyardProject project;
        project.InitNewTask();
        std::vector<QvSmartPtr<CDrawingWindow>> windows;
        BuildDocuments(project, n, windows);
        AddWindows(project, windows);
        nObjects = project.GetObjectNum();
        CKestrinContex context;
        context.m_pProject = &project;
        // The first save of a process is timed apart from the later ones: it once paid for memory the
        // later ones found ready.
        for (int nSave = 1; nSave <= 3; ++nSave)
        {
            const double dCpu = CpuSeconds();
            QElapsedTimer timer;
            timer.start();
            project.Save(strPath, &context);
            std::printf("save%d objects=%d seconds=%.3f cpu=%.3f bytes=%lld\n", nSave, nObjects,
                        timer.nsecsElapsed() / 1e9, CpuSeconds() - dCpu,
                        static_cast<long long>(QFile(strPath).size()));
        }
    }
    CPressyardProject loaded;
    CKestrinContex context;
    context.m_pProject = &loaded;
    const double dCpu = CpuSeconds();
    QElapsedTimer timer;
    timer.start();
    loaded.Load(strPath, &context);
    std::printf("load objects=%d seconds=%.3f cpu=%.3f documents=%zu windows=%zu peak_kib=%ld\n",
                loaded.GetObjectNum(), timer.nsecsElapsed() / 1e9, CpuSeconds() - dCpu,
                loaded.DrawingDocList.size(), loaded.DrawingWindowList.size(), PeakKiB());
    return loaded.GetObjectNum() == nObjects ? 0 : 1;
}

int WriteLog(const QString& strDb, int nRows)
{
    std::unique_ptr<QvLogDb> db = QvLogDb::Make();
    QFile::remove(strDb);
    if (!db->Create(strDb.toStdString()))
        return 1;
    QElapsedTimer timer;
    timer.start();
    QvLogRow row;
    row.bHasDrawingData = true;
    row.nDrawingLength = 2400;
    row.nDrawingWidth = 1400;
    // One transaction for all rows, as the print run writes its rows.
    if (!db->BeginTransaction())
        return 1;
    for (int i = 0; i < nRows; ++i)
    {
        row.nEventTime = 1700000000 + i;
        row.strFullPath = "/archive/invoice-" + std::to_string(i) + ".pdf";
        row.strHash = QvMD5(std::to_string(i)).toString();
        if (!db->Insert(row))
            return 1;
    }
    if (!db->CommitTransaction())
        return 1;
    db->Close();
    std::printf("log rows=%d seconds=%.3f\n", nRows, timer.nsecsElapsed() / 1e9);
    return 0;
}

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

int Intake(const QString& strDir)
{
    s_strHome = qEnvironmentVariable("QV_BENCH_HOME");
    CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&HomeCallback);
    MainUserPreference::m_cInforKestrinConfig.Initial(1);
    MainUserPreference::m_nFileRehandleOption = 2;
    MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
    QStringList paths;
    for (const QString& strName : QDir(strDir).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        paths.append(QDir(strDir).filePath(strName));

    CPressyardDoc doc;
    doc.OnNewDocument();
    const double dCpu = CpuSeconds();
    QElapsedTimer timer;
    timer.start();
    doc.AddFiles(paths);
    const double dSeconds = timer.nsecsElapsed() / 1e9;
    std::printf(
        "intake files=%lld documents=%zu windows=%zu seconds=%.3f cpu=%.3f files_per_s=%.0f peak_kib=%ld\n",
        static_cast<long long>(paths.size()), doc.Project().DrawingDocList.size(),
        doc.Project().DrawingWindowList.size(), dSeconds, CpuSeconds() - dCpu, paths.size() / dSeconds,
        PeakKiB());
    if (doc.Project().DrawingDocList.size() != static_cast<size_t>(paths.size()))
        return 1;
    const QString strSaved = qEnvironmentVariable("QV_BENCH_SAVE");
    if (strSaved.isEmpty())
        return 0;
    // Saves of the read invoices, the first of the process apart from the later ones.
    CKestrinContex context;
    context.m_pProject = &doc.Project();
    for (int nSave = 1; nSave <= 3; ++nSave)
    {
        const double dSaveCpu = CpuSeconds();
        QElapsedTimer saveTimer;
        saveTimer.start();
        doc.Project().Save(strSaved, &context);
        std::printf("save%d objects=%d seconds=%.3f cpu=%.3f bytes=%lld\n", nSave,
                    doc.Project().GetObjectNum(), saveTimer.nsecsElapsed() / 1e9, CpuSeconds() - dSaveCpu,
                    static_cast<long long>(QFile(strSaved).size()));
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "structure") == 0)
        return Structure(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "saveload") == 0)
        return SaveLoad(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc >= 4 && std::strcmp(argv[1], "log") == 0)
        return WriteLog(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc >= 3 && std::strcmp(argv[1], "intake") == 0)
        return Intake(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: taskdoc_bench structure N... | saveload N DIR | log DB ROWS | intake DIR\n");
    return 2;
}
