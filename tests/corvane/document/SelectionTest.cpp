/*
 * Drives a document with a recording view and host to pin down how window selection, check lists,
 * arranging, purging and the property grid work together. The fixture loads five invoices and
 * keeps their window and document ids in vectors, so the tests can name them by index even after
 * the project's lists have changed. A chosen window can stand in two places: the view's selection
 * if the view holds it, or the project's checked list if not. The tests shift windows between
 * these states by editing the view's lists directly, then call the document and compare lists,
 * return values and repaint counts.
 */
#include "tests/corvane/document/DocTestSupport.h"

#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/objectmodel/ProductStructure.h"

namespace
{
template <class T> QvSmartPtr<T> Open(const CInforDbObjectID& id)
{
    return QvSmartPtr<T>(id.SafeOpenObject(QvDw::eRead, false));
}

// A task of five one-page invoices, all arranged: pages 0 and 3 are A4, the others 240 x 140 mm.
class SelectionTest : public DocTestBase
{
protected:
    // The view is attached before the files are added, so that adding them arranges their windows
    // in it; the last assertion checks that all five got there.
    void SetUp() override
    {
        DocTestBase::SetUp();
        m_doc.SetSheafrunView(&m_view);
        ASSERT_TRUE(m_doc.OnNewDocument());
        m_doc.AddFiles(MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 5));
        // Copies are taken because purging and removing shorten the project's lists while an index
        // must keep its meaning. With one page per invoice, the tests use index i for the same
        // invoice in both vectors.
        m_windows.assign(m_doc.Project().DrawingWindowList.begin(), m_doc.Project().DrawingWindowList.end());
        m_documents.assign(m_doc.Project().DrawingDocList.begin(), m_doc.Project().DrawingDocList.end());
        ASSERT_EQ(m_windows.size(), 5u);
        ASSERT_EQ(m_view.m_arranged.size(), 5u);
    }

    // Keeps the order and repeats of the indices, which matters because comparing two lists
    // compares their order too.
    std::list<CInforDbObjectID> Windows(std::initializer_list<int> indices) const
    {
        std::list<CInforDbObjectID> out;
        for (int i : indices)
            out.push_back(m_windows[static_cast<size_t>(i)]);
        return out;
    }
    // Takes windows out of the view, as printing does.
    void Unarrange(std::initializer_list<int> indices)
    {
        // Only the view's list changes; the project still has the windows, which is what lets a
        // window be known but not arranged.
        for (int i : indices)
            m_view.m_arranged.remove(m_windows[static_cast<size_t>(i)]);
    }
    // The temporary returned here lives until the end of the calling expression, so
    // Window(i).Get() may be passed straight to a call, but the bare pointer must not be stored.
    QvSmartPtr<CDrawingWindow> Window(int i) const
    {
        return Open<CDrawingWindow>(m_windows[static_cast<size_t>(i)]);
    }

    RecordingHost m_host;
    ListView m_view;
    // Declared after the host and the view it is given: members are destroyed in reverse order, so
    // the document goes while both still exist.
    CPressyardDoc m_doc{&m_host};
    std::vector<CInforDbObjectID> m_windows;
    std::vector<CInforDbObjectID> m_documents;
};

TEST_F(SelectionTest, SelectingHeldWindowsUsesTheViewAndOthersGoToTheCheckedList)
{
    // One held window: single, no repaint.
    m_doc.SelectWindows(Windows({1}));
    EXPECT_EQ(m_view.m_singles, std::vector<int>{1});
    EXPECT_EQ(m_view.m_nInvalidated, 0);

    // Three: not single, one repaint, the old selection stays.
    m_view.m_singles.clear();
    m_doc.SelectWindows(Windows({2, 3, 4}));
    // The view records one entry per window, so three windows give three zeros, while the repaint
    // below is counted once for the whole list.
    EXPECT_EQ(m_view.m_singles, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(m_view.m_nInvalidated, 1);
    EXPECT_EQ(m_view.m_selection, Windows({1, 2, 3, 4}));

    // Windows the view does not hold only join the checked list, once for the same one twice in a row.
    Unarrange({0});
    m_view.m_singles.clear();
    m_doc.SelectWindows(Windows({0}));
    m_doc.SelectWindows(Windows({0}));
    EXPECT_TRUE(m_view.m_singles.empty());
    EXPECT_EQ(m_doc.Project().m_CheckedDrawingWindows, Windows({0}));

    // The state tells where the window was found: 1 in the view's selection, 2 in the checked
    // list. After deselecting, both windows answer 0.
    EXPECT_EQ(m_doc.GetWindowCheckState(Window(1).Get()), 1);
    EXPECT_EQ(m_doc.GetWindowCheckState(Window(0).Get()), 2);

    // Deselecting: held ones through the view, the others leave the checked list; several repaint once.
    m_view.m_nInvalidated = 0;
    m_doc.DeselectWindows(Windows({0, 1}));
    EXPECT_EQ(m_view.m_nInvalidated, 1);
    EXPECT_TRUE(m_doc.Project().m_CheckedDrawingWindows.empty());
    EXPECT_EQ(m_view.m_selection, Windows({2, 3, 4}));
    EXPECT_EQ(m_doc.GetWindowCheckState(Window(1).Get()), 0);
    EXPECT_EQ(m_doc.GetWindowCheckState(Window(0).Get()), 0);

    // Nothing happens for an empty list.
    m_view.m_singles.clear();
    m_doc.SelectWindows({});
    EXPECT_TRUE(m_view.m_singles.empty());
}

TEST_F(SelectionTest, PrintedArrangedAndWaitingWindows)
{
    EXPECT_EQ(m_doc.AreAllWindowsArranged(), 1);
    // Leaves 0 and 3 arranged, 1 printed, and 2 and 4 neither, so each state a window can be in
    // here has an example.
    Unarrange({1, 2, 4});
    m_doc.Project().DrawingWindowPrintedList.push_back(m_windows[1]);
    EXPECT_EQ(m_doc.AreAllWindowsArranged(), 0);

    struct Case
    {
        int nWindow;
        int nPrinted;
        int nArranged;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{1, 1, 0}, Case{2, 0, 0}, Case{3, 0, 1}})
    {
        SCOPED_TRACE(c.nWindow);
        EXPECT_EQ(m_doc.IsWindowPrinted(Window(c.nWindow).Get()), c.nPrinted);
        EXPECT_EQ(m_doc.IsWindowViewPortArranged(Window(c.nWindow).Get()), c.nArranged);
    }
    // The list starts with window 0, which is arranged and so not waiting; its absence from the
    // result shows that the call replaces the contents instead of adding to them.
    std::list<CInforDbObjectID> waiting{m_windows[0]};
    m_doc.CollectWaitingWindows(waiting);
    EXPECT_EQ(waiting, Windows({2, 4}));

    // The arranged windows of some documents, in the documents' order.
    std::list<CInforDbObjectID> arranged;
    // Document 2 adds nothing because its window was taken out of the view. The result 3, 0
    // follows the order of the argument, not that of the project.
    m_doc.CollectArrangedWindowsOfDrawingDocs({m_documents[3], m_documents[2], m_documents[0]}, arranged);
    EXPECT_EQ(arranged, Windows({3, 0}));

    // Without a view nothing is arranged.
    m_doc.SetSheafrunView(nullptr);
    EXPECT_EQ(m_doc.AreAllWindowsArranged(), 0);
    EXPECT_EQ(m_doc.IsWindowViewPortArranged(Window(0).Get()), 0);
}

TEST_F(SelectionTest, CheckListsAddOnceReplaceAndRemoveEveryOccurrence)
{
    m_doc.AddCheckedDrawingDocs({m_documents[0], m_documents[1]}, 0);
    // With 0 as the last argument the ids are added: 1 and 0 are already there, so only 2 joins,
    // at the end.
    m_doc.AddCheckedDrawingDocs({m_documents[1], m_documents[2], m_documents[0]}, 0);
    EXPECT_EQ(m_doc.Project().m_CheckedDrawingDocs,
              (std::list<CInforDbObjectID>{m_documents[0], m_documents[1], m_documents[2]}));
    // With 1 the old contents are replaced, and the given list is taken as it is, repeats
    // included.
    m_doc.AddCheckedDrawingDocs({m_documents[4], m_documents[4]}, 1);
    EXPECT_EQ(m_doc.Project().m_CheckedDrawingDocs,
              (std::list<CInforDbObjectID>{m_documents[4], m_documents[4]}));
    m_doc.RemoveCheckedDrawingDocs({m_documents[4]});
    EXPECT_TRUE(m_doc.Project().m_CheckedDrawingDocs.empty());
}

TEST_F(SelectionTest, PurgingKeepsDocumentsWithAnArrangedPage)
{
    Unarrange({1, 3});
    // The product structure holds every page: nothing goes.
    EXPECT_EQ(m_doc.PurgeUnreferencedDrawingDocs(), 0);
    EXPECT_EQ(m_doc.Project().DrawingDocList.size(), 5u);
    {
        // The inner scope lets go of the structure opened for writing before the next purge runs.
        QvSmartPtr<CProductStructure> structure(
            m_doc.Project().ProductStructureID.SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(structure);
        structure->Clear(1, &m_doc.Project());
    }
    // Two documents go, 1 and 3, yet the answer is 1: it says that something was purged, not how
    // many.
    EXPECT_EQ(m_doc.PurgeUnreferencedDrawingDocs(), 1);
    EXPECT_EQ(m_doc.Project().DrawingDocList,
              (std::list<CInforDbObjectID>{m_documents[0], m_documents[2], m_documents[4]}));
    // Nothing left to purge.
    EXPECT_EQ(m_doc.PurgeUnreferencedDrawingDocs(), 0);
    EXPECT_EQ(m_doc.Project().DrawingDocList.size(), 3u);
}

TEST_F(SelectionTest, RemovingWindowsArrangesOnceAndCountsTheRemoved)
{
    // Loading the files in the setup has already arranged windows, so the counter starts again
    // from zero here.
    m_view.m_nArranged = 0;
    EXPECT_EQ(m_doc.RemoveDrawingWindows(Windows({1, 2}), nullptr), 2);
    EXPECT_EQ(m_view.m_nArranged, 1);
    EXPECT_EQ(m_view.m_arranged, Windows({0, 3, 4}));
    // A null window is accepted and counts as nothing removed.
    EXPECT_EQ(m_doc.RemoveDrawingWindow(nullptr, 0, nullptr, 0), 0);
}

TEST_F(SelectionTest, PropertySummaryFlagsWhatTheWindowsShare)
{
    const int nAll = 0xFF;
    const int nSize = DrawingPropertySummary::eSameFrameWidth | DrawingPropertySummary::eSameFrameHeight;
    struct Case
    {
        std::list<CInforDbObjectID> selection;
        std::list<CInforDbObjectID> checked;
        // A bit named in neither mask is left open, as the size bits would be if a case listed
        // only the file name.
        int nSet;   // bits that must be set
        int nClear; // bits that must be clear
    };
    // The windows compared are the selected and the checked ones together. A single window agrees
    // with itself, so its eight low bits are all set. Windows 1, 2 and 4 share everything but the
    // name; 1 and 0 differ in size as well, 240 x 140 mm against A4; 0 and 3 are both A4 and
    // differ in name.
    const std::vector<Case> cases = {
        {Windows({1}), {}, nAll, 0},
        {Windows({1, 2}),
         {},
         nAll & ~DrawingPropertySummary::eSameFileName,
         DrawingPropertySummary::eSameFileName},
        {Windows({1}), Windows({2, 4}), nAll & ~DrawingPropertySummary::eSameFileName,
         DrawingPropertySummary::eSameFileName},
        {Windows({1}), Windows({0}), 0, DrawingPropertySummary::eSameFileName | nSize},
        {{}, Windows({0, 3}), nSize, DrawingPropertySummary::eSameFileName},
    };
    int nIndex = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(nIndex++);
        m_view.m_selection = c.selection;
        m_doc.Project().m_CheckedDrawingWindows = c.checked;
        DrawingPropertySummary summary;
        ASSERT_TRUE(m_doc.FillPropertySummary(&summary));
        EXPECT_TRUE(m_host.m_bSummaryShown);
        EXPECT_EQ(summary.m_nFlags & c.nSet, c.nSet);
        EXPECT_EQ(summary.m_nFlags & c.nClear, 0);
        // Where the windows agree, any of them could supply the expected name; the first selected
        // one is used, or the first checked one when nothing is selected.
        const CInforDbObjectID reference = c.selection.empty() ? c.checked.front() : c.selection.front();
        // A differing text shows the grid's placeholder.
        EXPECT_EQ(summary.m_strFileName, (summary.m_nFlags & DrawingPropertySummary::eSameFileName)
                                             ? Open<CDrawingWindow>(reference)->GetFileName()
                                             : QString());
        // A size the windows do not share is reported as -1, which cannot be mistaken for a real
        // frame's width or height.
        if (c.nClear & nSize)
        {
            EXPECT_EQ(summary.m_dFrameWidth, -1);
            EXPECT_EQ(summary.m_dFrameHeight, -1);
        }
        else
        {
            EXPECT_GT(summary.m_dFrameWidth, 0);
            EXPECT_GT(summary.m_dFrameHeight, 0);
        }
    }
    // Nothing selected or checked clears the grid.
    m_view.m_selection.clear();
    m_doc.Project().m_CheckedDrawingWindows.clear();
    EXPECT_FALSE(m_doc.FillPropertySummary());
    EXPECT_FALSE(m_host.m_bSummaryShown);
}
} // namespace
