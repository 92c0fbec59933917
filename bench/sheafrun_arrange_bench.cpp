// Re-arrangement of a task after one edit, end to end through the batch print view's arrangement
// (deflates, sort, interleave, paper choice, the engine, rows cut into sheets, fitting and alignment), on
// A4 and A3 sheets, a roll, candidate papers and as a PDF task. Beside it, in the same run, the engine
// alone on the same windows and strip, and the sort by top against the insertion sort it replaces.
// Usage: sheafrun_arrange_bench [windows, default 1000]. Prints wall-clock and processor milliseconds,
// best of 5 re-arrangements each.

#include "bench/BenchSupport.h"
#include "bench/SheafrunArrangeInputs.h"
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

using sheafrun_inputs::Scenario;

void Run(const Scenario& scenario, int n)
{
    CPressyardDoc doc;
    doc.OnNewDocument();
    CPressyardProject& project = doc.Project();
    if (!sheafrun_inputs::Prepare(project, scenario))
    {
        std::printf("%-22s no settings objects\n", scenario.name);
        return;
    }
    QvSmartPtr<CPrintSettingConfig> print(project.PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));

    std::list<CInforDbObjectID> windows = sheafrun_inputs::BuildTask(project, n);
    CPrintPageList pages;
    CSheafrunArrange arrange(doc, windows, pages);
    arrange.Arrange(nullptr);

    QvSmartPtr<CDrawingWindow> edited(std::next(windows.begin(), n / 2)->SafeOpenObject(QvDw::eWrite, false));
    bool bFlip = false;
    const Timing whole = bench::BestOf(kRepetitions,
                                       [&]
                                       {
                                           bFlip = !bFlip;
                                           sheafrun_inputs::Edit(*edited, bFlip);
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

    const std::vector<Scenario> scenarios = sheafrun_inputs::Scenarios();
    std::printf("Re-arrangement after one edit, best of %d (milliseconds); target under 100 ms\n",
                kRepetitions);
    std::printf("%-22s %6s %7s %9s %9s %9s %9s %7s %9s %9s\n", "task", "wins", "sheets", "wall", "cpu",
                "engine", "eng cpu", "ratio", "by top", "insertion");
    for (const Scenario& scenario : scenarios)
        Run(scenario, n);
    return 0;
}
