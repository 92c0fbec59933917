#include "bench/SheafrunArrangeInputs.h"
#include "corvane/printing/SheafrunArrange.h"
#include "corvane/printing/SheafrunViewCore.h"
#include "tests/corvane/document/DocTestSupport.h"
#include "tests/support/DigestTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// The sheets of the re-arrangement benchmark's tasks, recorded from the arrangement as it stood before it
// was made to scale, one digest a case: first arranged, after the measured edit and after undoing it.
// Built twice: the 1,000-window tasks with the other arrangement tests, the 10,000-window ones as slow.
namespace
{
// Every sheet, row and window as the arrangement leaves them.
std::string Digest(const CPrintPageList& pages)
{
    uint64_t h = digest_table::kFnvStart;
    char line[400];
    for (const auto& pPage : pages)
    {
        std::snprintf(line, sizeof line, "page %.6f %.6f %d %d %.6f %.6f %.6f %.6f %.6f %.6f\n",
                      pPage->m_dWidth, pPage->m_dLength, pPage->m_bPortrait, pPage->m_nPaperIndex,
                      pPage->m_dLeftMargin, pPage->m_dTopMargin, pPage->m_dContentX0, pPage->m_dContentY0,
                      pPage->m_dContentX1, pPage->m_dContentY1);
        h = digest_table::Fnv(h, line);
        for (const CPrintPageRow* pRow : pPage->m_rows)
        {
            std::snprintf(line, sizeof line, " row %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", pRow->m_dY0,
                          pRow->m_dY1, pRow->m_dGap, pRow->m_dX0, pRow->m_dX1, pRow->m_dScale,
                          pRow->m_offset.x, pRow->m_offset.y);
            h = digest_table::Fnv(h, line);
            for (const CInforDbObjectID& id : pRow->m_windows)
            {
                QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
                std::snprintf(line, sizeof line, "  %lld %.6f %.6f %.6f %.6f %d %.6f\n",
                              static_cast<long long>(id.GetHandle().ToHugeInt()), window->GetPosition().x,
                              window->GetPosition().y, window->GetSize(0).x, window->GetSize(0).y,
                              window->IsRotated(), window->GetAutoFitScale());
                h = digest_table::Fnv(h, line);
            }
        }
    }
    std::snprintf(line, sizeof line, " sheets %zu digest %016llx", pages.size(),
                  static_cast<unsigned long long>(h));
    return line;
}
} // namespace

class SheafrunScaleTest : public DocTestBase
{
protected:
    void Check(int n)
    {
        std::map<std::string, std::string> actual;
        for (const sheafrun_inputs::Scenario& scenario : sheafrun_inputs::Scenarios())
        {
            CPressyardDoc doc;
            ASSERT_TRUE(doc.OnNewDocument());
            CPressyardProject& project = doc.Project();
            ASSERT_TRUE(sheafrun_inputs::Prepare(project, scenario));
            std::list<CInforDbObjectID> windows = sheafrun_inputs::BuildTask(project, n);
            CPrintPageList pages;
            CSheafrunArrange arrange(doc, windows, pages);
            const std::string key = std::string(scenario.name) + " " + std::to_string(n);
            arrange.Arrange(nullptr);
            actual[key + " first"] = Digest(pages);
            QvSmartPtr<CDrawingWindow> edited(
                std::next(windows.begin(), n / 2)->SafeOpenObject(QvDw::eWrite, false));
            sheafrun_inputs::Edit(*edited, true);
            arrange.Arrange(nullptr);
            actual[key + " edited"] = Digest(pages);
            sheafrun_inputs::Edit(*edited, false);
            arrange.Arrange(nullptr);
            actual[key + " undone"] = Digest(pages);
        }

        digest_table::Check(actual, QStringLiteral("arrange/sheafrun-digests.txt"),
                            "sheafrun_scale." + std::to_string(n) + ".actual.txt");
    }
};

#ifndef QV_ARRANGE_SCALE_LARGE
TEST_F(SheafrunScaleTest, ThousandInvoiceTasksGiveTheRecordedSheets)
{
    Check(1000);
}

// A placing order worked out a turn ahead gives the sheets the arrangement gives alone; one worked out
// before the windows, the order's settings or a label changed is not taken.
TEST_F(SheafrunScaleTest, AnOrderWorkedOutAheadGivesTheSameSheetsAndAStaleOneIsNotTaken)
{
    for (const sheafrun_inputs::Scenario& scenario : sheafrun_inputs::Scenarios())
    {
        SCOPED_TRACE(scenario.name);
        CPressyardDoc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        CPressyardProject& project = doc.Project();
        ASSERT_TRUE(sheafrun_inputs::Prepare(project, scenario));
        std::list<CInforDbObjectID> windows = sheafrun_inputs::BuildTask(project, 300);
        CPrintPageList pages;
        CSheafrunArrange arrange(doc, windows, pages);
        arrange.Arrange(nullptr);
        const std::string strAlone = Digest(pages);
        const CSheafrunArrange::PlacingOrder order = arrange.OrderWindows();
        arrange.Arrange(nullptr, &order);
        EXPECT_EQ(Digest(pages), strAlone);

        // A window gone since.
        windows.erase(std::next(windows.begin(), 150));
        arrange.Arrange(nullptr);
        const std::string strFewer = Digest(pages);
        arrange.Arrange(nullptr, &order);
        EXPECT_EQ(Digest(pages), strFewer);

        // The sort turned round since.
        const CSheafrunArrange::PlacingOrder fewer = arrange.OrderWindows();
        QvSmartPtr<CPrintSettingConfig> print(
            project.PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(print);
        print->m_nArrangeSortMode = 2;
        print.Release();
        arrange.Arrange(nullptr);
        const std::string strDescending = Digest(pages);
        EXPECT_NE(strDescending, strFewer);
        arrange.Arrange(nullptr, &fewer);
        EXPECT_EQ(Digest(pages), strDescending);

        // A label changed since: the window that sorted last now sorts first.
        const CSheafrunArrange::PlacingOrder descending = arrange.OrderWindows();
        QvSmartPtr<CDrawingWindow> last(descending.m_ordered.back().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(last);
        last->SetKey(QStringLiteral("发票-99999"));
        last.Release();
        arrange.Arrange(nullptr);
        const std::string strRelabelled = Digest(pages);
        EXPECT_NE(strRelabelled, strDescending);
        arrange.Arrange(nullptr, &descending);
        EXPECT_EQ(Digest(pages), strRelabelled);
    }
}

namespace
{
// The report's records as text, to compare two arrangements' reports.
std::vector<std::string> Records(const CReport& report)
{
    std::vector<std::string> records;
    for (unsigned i = 0; i < report.nRecords(); ++i)
        records.push_back(std::to_string(report.recordCode(i)) + " " + report.recordDesc(i).toStdString() +
                          " " + report.recordUserMessage1(i).toStdString());
    return records;
}

// The cases of the benchmark, and one that stacks the sheets (and says when it cannot).
std::vector<sheafrun_inputs::Scenario> SliceScenarios()
{
    std::vector<sheafrun_inputs::Scenario> scenarios = sheafrun_inputs::Scenarios();
    scenarios.push_back({"A4 stack order", [](auto& p, auto&, auto&, auto&) { p.m_bStackOrder = 1; }});
    return scenarios;
}
} // namespace

// An arrangement done a slice at a time, each slice stopped as soon as it can be, gives the sheets and the
// report of the arrangement done in one go.
TEST_F(SheafrunScaleTest, AnArrangementInSlicesGivesTheSheetsOfOneTurn)
{
    for (const sheafrun_inputs::Scenario& scenario : SliceScenarios())
    {
        SCOPED_TRACE(scenario.name);
        CPressyardDoc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        CPressyardProject& project = doc.Project();
        ASSERT_TRUE(sheafrun_inputs::Prepare(project, scenario));
        std::list<CInforDbObjectID> windows = sheafrun_inputs::BuildTask(project, 300);
        CPrintPageList pages;
        CReport oneTurn;
        CSheafrunArrange arrange(doc, windows, pages);
        const int nOneTurn = arrange.Arrange(&oneTurn);
        const std::string strOneTurn = Digest(pages);

        CSheafrunArrangeSlices slices(doc, windows);
        int nSlices = 1;
        while (!slices.Step(QDeadlineTimer(0)))
            ++nSlices;
        EXPECT_GT(nSlices, 10);
        EXPECT_EQ(Digest(slices.Pages()), strOneTurn);
        EXPECT_EQ(slices.Result(), nOneTurn);
        EXPECT_EQ(slices.StackOrderDropped(), arrange.StackOrderDropped());
        EXPECT_EQ(Records(slices.Report()), Records(oneTurn));
    }
}

// The view's arrangement in slices shows the old sheets until it ends, and never sheets of a task that
// changed between its slices: it begins again on the task as it is, or gives way to an arrangement made
// meanwhile.
TEST_F(SheafrunScaleTest, AnArrangementInSlicesNeverShowsATaskThatChangedUnderIt)
{
    struct Change
    {
        const char* name;
        std::function<void(CSheafrunViewCore&, CPressyardProject&)> apply;
    };
    const std::vector<Change> changes = {
        {"a window removed", [](CSheafrunViewCore& view, CPressyardProject&)
         { view.ArrangedWindows().erase(std::next(view.ArrangedWindows().begin(), 150)); }},
        {"a window added",
         [](CSheafrunViewCore& view, CPressyardProject& project)
         {
             const std::list<CInforDbObjectID> more = sheafrun_inputs::BuildTask(project, 1);
             view.ArrangedWindows().push_front(more.front());
         }},
        {"the sort turned round",
         [](CSheafrunViewCore&, CPressyardProject& project)
         {
             QvSmartPtr<CPrintSettingConfig> print(
                 project.PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
             print->m_nArrangeSortMode = 2;
         }},
        {"the paper changed",
         [](CSheafrunViewCore&, CPressyardProject& project)
         {
             QvSmartPtr<CPrintSettingConfig> print(
                 project.PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
             print->m_nPaperWidth = 2970;
             print->m_nPaperLength = 4200;
         }},
        {"the printer's margins changed",
         [](CSheafrunViewCore&, CPressyardProject& project) { project.m_dPrinterGeometry.fill(12.0); }},
    };
    for (const Change& change : changes)
        for (int nSlicesBefore : {1, 60, 150})
        {
            SCOPED_TRACE(std::string(change.name) + " after " + std::to_string(nSlicesBefore) + " slices");
            CPressyardDoc doc;
            ASSERT_TRUE(doc.OnNewDocument());
            CPressyardProject& project = doc.Project();
            ASSERT_TRUE(sheafrun_inputs::Prepare(project, sheafrun_inputs::Scenarios().front()));
            CSheafrunViewCore view(&doc);
            view.ArrangedWindows() = sheafrun_inputs::BuildTask(project, 300);
            view.Arrange(nullptr);
            const std::string strBefore = Digest(view.Sheets());

            view.BeginArrangeInSlices();
            CReport report;
            for (int i = 0; i < nSlicesBefore; ++i)
                ASSERT_FALSE(view.ArrangeSlice(0, &report));
            // The sheets shown are those of before until the slices end.
            EXPECT_EQ(Digest(view.Sheets()), strBefore);
            change.apply(view, project);
            int nSlices = 0;
            while (!view.ArrangeSlice(0, &report))
                ASSERT_LT(++nSlices, 100000);
            EXPECT_FALSE(view.IsArrangingInSlices());
            const std::string strSlices = Digest(view.Sheets());

            CPrintPageList pages;
            std::list<CInforDbObjectID> windows = view.ArrangedWindows();
            CSheafrunArrange(doc, windows, pages).Arrange(nullptr);
            EXPECT_EQ(strSlices, Digest(pages));
            EXPECT_NE(strSlices, strBefore);
        }

    // An arrangement made between the slices stands: the slices end without touching its sheets.
    CPressyardDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    CPressyardProject& project = doc.Project();
    ASSERT_TRUE(sheafrun_inputs::Prepare(project, sheafrun_inputs::Scenarios().front()));
    CSheafrunViewCore view(&doc);
    view.ArrangedWindows() = sheafrun_inputs::BuildTask(project, 300);
    view.BeginArrangeInSlices();
    ASSERT_FALSE(view.ArrangeSlice(0, nullptr));
    view.ArrangedWindows().pop_back();
    view.Arrange(nullptr);
    const std::string strMeanwhile = Digest(view.Sheets());
    EXPECT_FALSE(view.IsArrangingInSlices());
    EXPECT_TRUE(view.ArrangeSlice(0, nullptr));
    EXPECT_EQ(Digest(view.Sheets()), strMeanwhile);
}
#else
TEST_F(SheafrunScaleTest, TenThousandInvoiceTasksGiveTheRecordedSheets)
{
    Check(10000);
}
#endif
