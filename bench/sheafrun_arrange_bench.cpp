// Re-arrangement of a task after one edit, end to end through the batch print view's arrangement
// (deflates, sort, interleave, paper choice, the engine, rows cut into sheets, fitting and alignment), on
// A4 and A3 sheets, a roll, candidate papers and as a PDF task. Beside it, in the same run, the engine
// alone on the same windows and strip, and the sort by top against the insertion sort it replaces.
// Usage: sheafrun_arrange_bench [windows, default 1000]. Prints wall-clock and processor milliseconds,
// best of 5 re-arrangements each.

#include "bench/BenchSupport.h"
#include "corvane/printing/SheafrunArrange.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/drawing/ArrangeHelper.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "orrery/kernel/QvRand.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
constexpr int kRepetitions = 5;

using bench::Timing;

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

// n one-page invoices as intake makes them (a document, its page and a window each), of mixed sizes, with
// keys in shuffled order so that sorting has work to do.
std::list<CInforDbObjectID> BuildTask(CPressyardProject& project, int n)
{
    static const double kSizes[][2] = {{240, 140}, {210, 148}, {210, 297}, {80, 160}, {241, 93}};
    QvSrand(7);
    std::list<CInforDbObjectID> windows;
    for (int i = 0; i < n; ++i)
    {
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        doc->SetFileName(QStringLiteral("/invoices/%1.pdf").arg(i));
        const CInforDbObjectID docId = project.AppendInforObject(doc.Get());
        QvSmartPtr<CViewPort> viewPort(new CViewPort);
        const CInforDbObjectID viewPortId = project.AppendInforObject(viewPort.Get());
        viewPort->SetDrawingDoc(docId);
        const auto& size = kSizes[QvRand() % 5];
        viewPort->SetUpperRight(DwPoint(size[0], size[1]));
        doc->GetViewPorts()->push_back(viewPortId);
        project.DrawingDocList.push_back(docId);
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(viewPortId);
        window->SetSize(DwSize(size[0], size[1]));
        window->SetKey(QStringLiteral("发票-%1").arg(QvRand() % 100000, 5, 10, QChar(u'0')));
        const CInforDbObjectID id = project.AppendInforObject(window.Get());
        project.DrawingWindowList.push_back(id);
        windows.push_back(id);
    }
    return windows;
}

struct Scenario
{
    const char* name;
    std::function<void(CPrintSettingConfig&, CPdfConvertConfig&, CCandidatePaperList&, CPressyardProject&)>
        setup;
};

void Run(const Scenario& scenario, int n)
{
    CPressyardDoc doc;
    doc.OnNewDocument();
    CPressyardProject& project = doc.Project();
    project.m_dPrinterGeometry.fill(5.0);
    QvSmartPtr<CPrintSettingConfig> print(project.PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
    QvSmartPtr<CPdfConvertConfig> pdf(project.PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
    QvSmartPtr<CCandidatePaperList> papers(project.CandidatePaperList().SafeOpenObject(QvDw::eWrite, false));
    if (!print || !pdf || !papers)
    {
        std::printf("%-22s no settings objects\n", scenario.name);
        return;
    }
    print->m_nPrinterOption = 0;
    print->m_nMediaType = 1;
    print->m_bAutoFit = 1;
    print->m_bDeflate = 1;
    print->m_nArrangeSortMode = 1;
    print->m_nPaperLengthLimit = 2500;
    papers->RemoveAll();
    scenario.setup(*print, *pdf, *papers, project);

    std::list<CInforDbObjectID> windows = BuildTask(project, n);
    CPrintPageList pages;
    CSheafrunArrange arrange(doc, windows, pages);
    arrange.Arrange(nullptr);

    // The edit: one window in the middle changes its page size, as a form change does.
    QvSmartPtr<CDrawingWindow> edited(std::next(windows.begin(), n / 2)->SafeOpenObject(QvDw::eWrite, false));
    bool bFlip = false;
    const Timing whole = bench::BestOf(kRepetitions,
                                       [&]
                                       {
                                           bFlip = !bFlip;
                                           edited->SetRotated(0, 0);
                                           edited->SetSize(bFlip ? DwSize(210, 297) : DwSize(240, 140));
                                           arrange.Arrange(nullptr);
                                       });
    size_t nSheets = pages.size();

    // The engine alone on the same windows and the strip of the print settings' paper (one printer only).
    const bool bOneStrip = print->m_nPrinterOption == 0 && project.TaskType == 0;
    const double dStrip = CSheafrunArrange::WidenStripWidth(print->m_nPaperWidth * 0.1 - 10);
    const Timing engine = bench::BestOf(
        kRepetitions,
        [&]
        {
            CArrangeHelper helper;
            DwSize strip(dStrip, 65535);
            helper.InitSetting(strip, print->m_nHGap, print->m_nVGap, print->m_nPaperLengthLimit);
            std::list<CInforDbObjectID> copy = windows;
            helper.Arrange(&copy, static_cast<CArrangeHelper::ArrangMode>(print->m_nArrangeMode),
                           print->m_bAutoFit);
        });

    // The sort by top, and the insertion sort that walks the output list for every window.
    const Timing byTop = bench::BestOf(kRepetitions,
                                       [&]
                                       {
                                           std::list<CInforDbObjectID> out;
                                           CSheafrunArrange::SortWindowsByTop(windows, out);
                                       });
    const Timing insertion =
        bench::BestOf(kRepetitions,
                      [&]
                      {
                          std::list<CInforDbObjectID> out;
                          for (const CInforDbObjectID& id : windows)
                          {
                              QvSmartPtr<CDrawingWindow> w(id.SafeOpenObject(QvDw::eRead, false));
                              auto it = out.begin();
                              for (; it != out.end(); ++it)
                              {
                                  QvSmartPtr<CDrawingWindow> other(it->SafeOpenObject(QvDw::eRead, false));
                                  if (other->GetPosition().y > w->GetPosition().y)
                                      break;
                              }
                              out.insert(it, id);
                          }
                      });

    char szEngine[64] = "        -         -       -";
    if (bOneStrip)
        std::snprintf(szEngine, sizeof szEngine, "%9.2f %9.2f %7.1f", engine.dWall * 1e3, engine.dCpu * 1e3,
                      engine.dWall > 0 ? whole.dWall / engine.dWall : 0.0);
    std::printf("%-22s %6d %7zu %9.2f %9.2f %s %9.3f %9.2f %s\n", scenario.name, n, nSheets,
                whole.dWall * 1e3, whole.dCpu * 1e3, szEngine, byTop.dWall * 1e3, insertion.dWall * 1e3,
                whole.dWall < 0.1 ? "ok" : "OVER");
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    QTemporaryDir home;
    s_strHome = home.path();
    CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&HomeCallback);
    MainUserPreference::m_bShowSettingDlgWhileNewTask = false;

    const Scenario scenarios[] = {
        {"A4 save paper",
         [](auto& p, auto&, auto&, auto&) { p.m_nPaperWidth = 2100, p.m_nPaperLength = 2970; }},
        {"A3 easy cutting",
         [](auto& p, auto&, auto&, auto&)
         {
             p.m_nPaperWidth = 2970, p.m_nPaperLength = 4200;
             p.m_nArrangeMode = 1;
         }},
        {"A4 sequential", [](auto& p, auto&, auto&, auto&) { p.m_nArrangeMode = 2; }},
        {"roll 610 save paper",
         [](auto& p, auto&, auto&, auto&)
         {
             p.m_nMediaType = 0;
             p.m_nPaperWidth = 6100;
             p.m_nPaperSize = 256;
         }},
        {"A4+A3 candidates",
         [](auto& p, auto&, auto& papers, auto&)
         {
             p.m_nPrinterOption = 1;
             CCandidatePaper a4;
             CCandidatePaper a3;
             a3.m_nWidth = 2970;
             a3.m_nLength = 4200;
             papers.Add(a4);
             papers.Add(a3);
         }},
        {"PDF task",
         [](auto&, auto& pdf, auto&, auto& project)
         {
             project.TaskType = 1;
             pdf.m_nOutputFormSizeOption = 1;
         }},
    };
    std::printf("Re-arrangement after one edit, best of %d (milliseconds); target under 100 ms\n",
                kRepetitions);
    std::printf("%-22s %6s %7s %9s %9s %9s %9s %7s %9s %9s\n", "task", "wins", "sheets", "wall", "cpu",
                "engine", "eng cpu", "ratio", "by top", "insertion");
    for (const Scenario& scenario : scenarios)
        Run(scenario, n);
    return 0;
}
