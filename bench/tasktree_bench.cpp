// Task tree benchmark: fills and refills the task tree of a task of N windows (10,000 unless given) in
// each list mode, shown in the pane's tree view on the offscreen platform, unsorted and sorted by name with
// the Chinese collation, best of 3 fills each, and prints wall-clock and processor time per fill against
// the target of 200 ms.
//   tasktree_bench [N]

#include "bench/BenchSupport.h"
#include "corvane/panes/tasktree/DrawingView.h"
#include "corvane/panes/tasktree/TaskTreeSort.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include <QApplication>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// A batch print view that holds every window, two to a sheet, and a selection of every tenth window.
class BenchView : public CSheafrunViewLink, public CSheafrunTreeServices
{
public:
    // Hands out the list itself, not a copy, so whatever a caller changes in it also changes the
    // sheets that GetSheetPages deals out.
    std::list<CInforDbObjectID>& ArrangedWindows() override { return m_arranged; }
    int AddDrawingWindow(CDrawingWindow* pWindow, int, CKestrinContex*) override
    {
        m_arranged.push_back(pWindow->ObjectId());
        return 1;
    }
    int RemoveWindowsOfDocument(CDrawingDoc*) override { return 0; }
    int RemoveWindowsOfViewPort(CDrawingWindow*, int) override { return 0; }
    void Arrange(CReport*) override {}
    int FindDrawingWindow(CDrawingWindow*) override { return 1; }
    int IsViewPortInView(CDrawingWindow*) override { return 1; }
    // The window is its view port's only one, since BuildTask makes exactly one window per view
    // port, so no search for siblings is needed.
    void CollectWindowsOfViewPort(CDrawingWindow* pWindow, std::list<CInforDbObjectID>& out) override
    {
        out.push_back(pWindow->ObjectId());
    }
    // Looks the stub's address up in a hash set, so the cost per window does not grow with the
    // size of the selection.
    int IsWindowSelected(CInforObject* pWindow) override
    {
        return m_selected.contains(pWindow->ObjectId().Stub()) ? 1 : 0;
    }
    void SelectDrawingWindow(CDrawingWindow*, int, int) override {}
    void DeselectDrawingWindow(CDrawingWindow*, int) override {}
    std::list<CInforDbObjectID> Selection() override { return {}; }
    void Invalidate() override {}
    void QueueOutputKind(int) override {}
    void PostExportStart() override {}
    void PostReArrange() override {}

    // Deals the arranged windows out in list order, each sheet holding a single row of up to two.
    // Five windows give three sheets, the last with one window; an empty list adds none. Sheets
    // are appended, so entries already in the output stay.
    void GetSheetPages(std::vector<SheetPageEntry>& out) override
    {
        for (auto it = m_arranged.begin(); it != m_arranged.end();)
        {
            SheetPageEntry page;
            page.m_rows.emplace_back();
            // Advances the outer loop's iterator, which has no step of its own, and tests for the
            // end again because an odd count leaves the last sheet half full.
            for (int i = 0; i < 2 && it != m_arranged.end(); ++i, ++it)
                page.m_rows.back().push_back(*it);
            out.push_back(std::move(page));
        }
    }
    void ClearSelection(int) override {}
    int RemoveDrawingWindows(const std::list<CInforDbObjectID>&, int, CKestrinContex*) override { return 0; }
    void ScrollToPosition(const QPoint&) override {}

    std::list<CInforDbObjectID> m_arranged;
    QSet<CInforDbStub*> m_selected;
};

class BenchHost : public CTaskTreeHost
{
public:
    CPressyardDoc* ActiveDocument() override { return m_pDocument; }
    CPressyardDoc* m_pDocument = nullptr;
};

// N one-page invoices as the reader makes them, each with its window on the layout and in the product
// structure.
bool BuildTask(CPressyardDoc& doc, BenchView& view, int n)
{
    CPressyardProject& project = doc.Project();
    QvSmartPtr<CProductStructure> structure(project.ProductStructureID.SafeOpenObject(QvDw::eWrite, false));
    CKestrinContex context;
    context.m_pProject = &project;
    for (int i = 0; i < n; ++i)
    {
        QvSmartPtr<CDrawingDoc> document(new CDrawingDoc);
        document->SetFileName(QStringLiteral("/invoices/发票%1.pdf").arg(i));
        // The id exists only once the object is appended to the project, so the document goes in
        // before the view port that refers to it, and the view port before its window.
        const CInforDbObjectID docId = project.AppendInforObject(document.Get());
        QvSmartPtr<CViewPort> viewPort(new CViewPort);
        const CInforDbObjectID viewPortId = project.AppendInforObject(viewPort.Get());
        viewPort->SetDrawingDoc(docId);
        // Two page sizes are mixed: windows 0, 3, 6 and so on get 210 x 297, the others 240 x 140.
        // With 10,000 windows that makes 3,334 and 6,666.
        viewPort->SetUpperRight(i % 3 == 0 ? DwPoint(210, 297) : DwPoint(240, 140));
        document->GetViewPorts()->push_back(viewPortId);
        project.DrawingDocList.push_back(docId);
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(viewPortId);
        const CInforDbObjectID id = project.AppendInforObject(window.Get());
        project.DrawingWindowList.push_back(id);
        // Without a product structure the windows are still added, just not to any product; a
        // refused window ends the build at once, and main then exits with 1 before anything is
        // timed.
        if (structure && structure->AddArchive(CEngineerArchive(id, 1), nullptr, &context) == -1)
            return false;
        view.m_arranged.push_back(id);
        if (i % 10 == 0)
            view.m_selected.insert(id.Stub());
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // Has to come before the QApplication is constructed, because Qt picks its platform plugin
    // there. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CTaskTreeSort::SetSystemLocale(QLocale(QLocale::Chinese, QLocale::China));
    // Text that is not a number reads as 0 and is raised to 1, as is a negative count, so there is
    // at least one window.
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    MainUserPreference::m_cInforKestrinConfig.Initial(1);

    CPressyardDoc doc;
    doc.Project().InitNewTask();
    BenchView view;
    doc.SetSheafrunView(&view);
    if (!BuildTask(doc, view, n))
    {
        std::fprintf(stderr, "could not build the task\n");
        return 1;
    }
    BenchHost host;
    host.m_pDocument = &doc;
    CDrawingView pane;
    pane.SetFrameHost(&host);
    pane.resize(320, 800);
    pane.show();
    // Handles the events of the first showing now, so that their cost does not fall into the first
    // mode's timing.
    QApplication::processEvents();

    std::printf("task tree of %d windows, best of 3 fills (target: 200 ms per fill)\n", n);
    std::printf("%-18s %8s %10s %10s %s\n", "mode", "items", "wall ms", "cpu ms", "");
    bool bAllMet = true;
    // Each row gives the command that selects the list mode, the sort setting stored before it,
    // and the printed label. Three of the commands come twice, with sort 0 and then with another
    // value.
    const struct
    {
        int nMode;
        int nSort;
        const char* pszName;
    } modes[] = {{1323, 0, "pages"},
                 {1321, 0, "sheet sizes"},
                 {1324, 0, "files"},
                 {33093, 0, "products"},
                 {1321, 1, "sizes, sorted"},
                 {1324, 1, "files, sorted"},
                 {33093, 2, "products, sorted"}};
    QvSmartPtr<CPrintSettingConfig> settings(
        doc.Project().PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
    for (const auto& mode : modes)
    {
        // Stored before the mode command and the fills, so that both run under this row's setting
        // and not the previous row's.
        if (settings)
            settings->m_nArrangeSortMode = mode.nSort;
        // Switching the mode stays outside the timed part; only the refills below are measured.
        pane.Core().OnCommand(mode.nMode);
        const bench::Timing best = bench::BestOf(3,
                                                 [&]
                                                 {
                                                     pane.Core().FillTree(&doc, 1);
                                                     // Kept inside the timed part so that work the fill
                                                     // leaves to the event loop, such as the view's
                                                     // layout and painting, counts towards it.
                                                     QApplication::processEvents();
                                                 });
        const double dBestWall = best.dWall * 1e3;
        const double dBestCpu = best.dCpu * 1e3;
        int nItems = 0;
        // A std::function because the lambda has to call itself by name. It counts the item it is
        // given too: a root with two children of three leaves each gives 1 + 2 + 6 = 9.
        std::function<void(QStandardItem*)> count = [&](QStandardItem* pItem)
        {
            ++nItems;
            for (int r = 0; r < pItem->rowCount(); ++r)
                count(pItem->child(r));
        };
        count(pane.Core().Root());
        // Wall-clock time alone decides, and exactly 200 ms already misses; processor time is only
        // printed.
        const bool bMet = dBestWall < 200.0;
        bAllMet = bAllMet && bMet;
        std::printf("%-18s %8d %10.1f %10.1f %s\n", mode.pszName, nItems, dBestWall, dBestCpu,
                    bMet ? "ok" : "over target");
    }
    // A missed target gives 2, distinct from the 1 of a failed build, and one slow mode is enough
    // for it although all modes still run.
    return bAllMet ? 0 : 2;
}
