/*
 * Checks how the task tree's check boxes, the view's selection and the project's lists of checked
 * documents and nodes follow one another. A user's check travels from the tree item to its
 * children and parents, then on to the view or the project lists, whereas a call that comes from
 * the view changes the boxes alone. The tests switch the tree between its modes with OnMode(),
 * fill it from the document and read back the boxes, the recorded view calls and the lists. The
 * last two tests cover how an item is classified by its place in the tree, and what clicks and
 * double clicks do.
 */
#include "tests/corvane/tasktree/TaskTreeTestSupport.h"

namespace
{
class TaskTreeCheckTest : public TaskTreeTestBase
{
protected:
    void SetUp() override
    {
        TaskTreeTestBase::SetUp();
        // The page tests rely on this count: five windows fall on three pages as 00 and 01, 02 and
        // 03, and 04 alone.
        AddInvoices(5);
    }
    // False covers a missing item as well as one that is unchecked or partially checked, so a
    // negative expectation needs a label known to be in the tree.
    bool Checked(CTaskTreeCore& core, const QString& strText)
    {
        QStandardItem* pItem = Find(core.Root(), strText);
        return pItem && pItem->checkState() == Qt::Checked;
    }
};
} // namespace

TEST_F(TaskTreeCheckTest, UserChecksInThePageListSelectInTheView)
{
    CTaskTreeCore core(&m_host);
    core.FillTree(&m_doc, 1);
    UserCheck(core, QStringLiteral("第1页"), 1);
    EXPECT_TRUE(Checked(core, QStringLiteral("invoice-00")));
    EXPECT_TRUE(Checked(core, QStringLiteral("invoice-01")));
    // The root stays clear because the second and third pages are still unchecked.
    EXPECT_FALSE(Checked(core, QStringLiteral("发票清单")));
    EXPECT_EQ(SelectedLabels(), (QStringList{QStringLiteral("invoice-00"), QStringLiteral("invoice-01")}));

    UserCheck(core, QStringLiteral("第2页"), 1);
    UserCheck(core, QStringLiteral("invoice-04"), 1);
    // The last window completes its page, and with it every page: the root follows.
    EXPECT_TRUE(Checked(core, QStringLiteral("第3页")));
    EXPECT_TRUE(Checked(core, QStringLiteral("发票清单")));
    EXPECT_EQ(SelectedLabels().size(), 5);

    // Unchecking one window clears its ancestors but not its siblings: the second page and the
    // root go clear, invoice-03 and the first page stay checked, and four of the five windows
    // remain selected.
    UserCheck(core, QStringLiteral("invoice-02"), 0);
    EXPECT_FALSE(Checked(core, QStringLiteral("第2页")));
    EXPECT_FALSE(Checked(core, QStringLiteral("发票清单")));
    EXPECT_TRUE(Checked(core, QStringLiteral("第1页")));
    EXPECT_FALSE(SelectedLabels().contains(QStringLiteral("invoice-02")));
    EXPECT_EQ(SelectedLabels().size(), 4);

    // The checked windows on the layout, in tree order.
    std::list<CInforDbObjectID> checked;
    core.GetCheckedWindows(checked);
    EXPECT_EQ(Labels(checked), (QStringList{QStringLiteral("invoice-00"), QStringLiteral("invoice-01"),
                                            QStringLiteral("invoice-03"), QStringLiteral("invoice-04")}));
}

TEST_F(TaskTreeCheckTest, CallsFromTheViewChangeTheTreeAlone)
{
    CTaskTreeCore core(&m_host);
    core.FillTree(&m_doc, 1);
    // The baselines are taken after the fill, so a later difference can only come from the calls
    // under test. A change that came from the view must not be sent back to it.
    const size_t nCalls = m_view.SelectionCalls();
    const size_t nSelected = m_view.m_selection.size();

    core.SetWindowCheck(1, Window(WindowAt(3)).Get());
    EXPECT_TRUE(Checked(core, QStringLiteral("invoice-03")));
    // Only the window's own box: its page keeps its state.
    EXPECT_FALSE(Checked(core, QStringLiteral("第2页")));
    core.CheckRoot(1);
    EXPECT_TRUE(Checked(core, QStringLiteral("invoice-00")));
    EXPECT_TRUE(Checked(core, QStringLiteral("发票清单")));
    // The mask picks the lists that CheckAll() acts on. With the file bit alone the page list
    // keeps its checks; adding the page and sheet bit clears it.
    core.CheckAll(0, CTaskTreeLink::eMaskFiles);
    EXPECT_TRUE(Checked(core, QStringLiteral("发票清单")));
    core.CheckAll(0, CTaskTreeLink::eMaskFiles | CTaskTreeLink::eMaskPageAndSheet);
    EXPECT_FALSE(Checked(core, QStringLiteral("invoice-00")));
    EXPECT_EQ(m_view.SelectionCalls(), nCalls);
    EXPECT_EQ(m_view.m_selection.size(), nSelected);

    // In the file list the view's window checks its document.
    core.OnMode(1324);
    core.SetWindowCheck(1, Window(WindowAt(2)).Get());
    EXPECT_TRUE(Checked(core, QStringLiteral("invoice-02.pdf")));
    // A check that comes from the view sets the box but does not enter the document in the
    // project's checked list, unlike a check made by the user.
    EXPECT_TRUE(m_doc.Project().m_CheckedDrawingDocs.empty());

    // In the paper-grouped page list the windows lie three levels down.
    UsePaperGroups(3);
    core.OnMode(1323);
    core.SetWindowCheck(1, Window(WindowAt(4)).Get());
    EXPECT_TRUE(Checked(core, QStringLiteral("invoice-04")));
    EXPECT_EQ(m_view.SelectionCalls(), nCalls);
}

TEST_F(TaskTreeCheckTest, FileAndProductChecksKeepTheTaskLists)
{
    CTaskTreeCore core(&m_host);
    core.OnMode(1324);
    core.FillTree(&m_doc, 1);
    UserCheck(core, QStringLiteral("invoice-01.pdf"), 1);
    // The repeated check must not add the document a second time; the list comparison below
    // expects exactly one entry.
    UserCheck(core, QStringLiteral("invoice-01.pdf"), 1);
    const CInforDbObjectID document = *std::next(m_doc.Project().DrawingDocList.begin(), 1);
    EXPECT_EQ(m_doc.Project().m_CheckedDrawingDocs, std::list<CInforDbObjectID>{document});
    EXPECT_EQ(SelectedLabels(), QStringList{QStringLiteral("invoice-01")});
    // The checked documents' windows are the targets.
    std::list<CInforDbObjectID> windows;
    core.CollectCheckedWindows(windows, CTaskTreeCore::eWindowAll, &m_doc);
    EXPECT_EQ(Labels(windows), QStringList{QStringLiteral("invoice-01")});
    UserCheck(core, QStringLiteral("invoice-01.pdf"), 0);
    EXPECT_TRUE(m_doc.Project().m_CheckedDrawingDocs.empty());
    EXPECT_TRUE(m_view.m_selection.empty());

    core.OnMode(33093);
    UserCheck(core, QStringLiteral("invoice-03"), 1);
    ASSERT_EQ(m_doc.Project().m_CheckedProductNodes.size(), 1u);
    // The refill has to restore the check from m_CheckedProductNodes, since that list is where the
    // product tree's checks are kept.
    core.FillTree(&m_doc, 1);
    EXPECT_TRUE(Checked(core, QStringLiteral("invoice-03")));
    // The assignment empties the list and yields that same list, so the file list's result from
    // above cannot mix with this one.
    core.CollectCheckedWindows(windows = {}, CTaskTreeCore::eWindowAll, &m_doc);
    EXPECT_EQ(Labels(windows), QStringList{QStringLiteral("invoice-03")});
    // Checking the root brings the list from one node to five, one for each drawing: invoice-03 is
    // not entered twice and the root itself is not counted. Unchecking invoice-03 then leaves four
    // and clears the root.
    UserCheck(core, QStringLiteral("图纸清单"), 1);
    EXPECT_EQ(m_doc.Project().m_CheckedProductNodes.size(), 5u);
    UserCheck(core, QStringLiteral("invoice-03"), 0);
    EXPECT_EQ(m_doc.Project().m_CheckedProductNodes.size(), 4u);
    EXPECT_FALSE(Checked(core, QStringLiteral("图纸清单")));
}

TEST_F(TaskTreeCheckTest, EscUnchecksEveryModeAndClearsTheViewSelection)
{
    CTaskTreeCore core(&m_host);
    for (int nMode : {1323, 1321, 1324, 33093})
    {
        SCOPED_TRACE(nMode);
        core.OnMode(nMode);
        core.FillTree(&m_doc, 1);
        // The root's text differs from mode to mode, so it is read from the tree. Checking it
        // first gives Esc something to undo in each mode.
        UserCheck(core, core.Root()->text(), 1);
        // Emptied just before the call, so the single entry expected below must come from
        // OnEscape().
        m_view.m_clears.clear();
        core.OnEscape();
        EXPECT_EQ(m_view.m_clears, std::vector<int>{1});
        EXPECT_TRUE(m_view.m_selection.empty());
        EXPECT_EQ(Dump(core.Root()).count(QStringLiteral("[x]")), 0);
        EXPECT_TRUE(m_doc.Project().m_CheckedDrawingDocs.empty());
        EXPECT_TRUE(m_doc.Project().m_CheckedProductNodes.empty());
    }
    // Outside the batch print view the view's selection is left to the view.
    m_host.m_nViewKind = CTaskTreeHost::eViewBrowser;
    m_view.m_clears.clear();
    core.OnEscape();
    EXPECT_TRUE(m_view.m_clears.empty());
}

TEST_F(TaskTreeCheckTest, ItemsAreClassifiedByModeLayoutAndDepth)
{
    CTaskTreeCore core(&m_host);
    // Returns the kinds along the path from the item up to the root, so the item's own kind comes
    // first and the root's last. A failed classification gives an empty vector.
    auto kinds = [&](const QString& strText)
    {
        TreeItemPath path;
        std::vector<int> out;
        if (core.ClassifyItemPath(Find(core.Root(), strText), path, &m_doc) < 0)
            return out;
        for (const TreeItemPathEntry& entry : path)
            out.push_back(entry.m_nKind);
        return out;
    };
    core.FillTree(&m_doc, 1);
    EXPECT_EQ(kinds(QStringLiteral("发票清单")), std::vector<int>{0});
    EXPECT_EQ(kinds(QStringLiteral("第1页")), (std::vector<int>{2, 0}));
    EXPECT_EQ(kinds(QStringLiteral("invoice-00")), (std::vector<int>{3, 2, 0}));
    // Grouping by paper puts one more level between page and root: {3, 2, 0} for a window becomes
    // {3, 2, 1, 0}.
    UsePaperGroups(3);
    core.FillTree(&m_doc, 1);
    EXPECT_EQ(kinds(QStringLiteral("invoice-00")), (std::vector<int>{3, 2, 1, 0}));

    core.OnMode(1321);
    EXPECT_EQ(kinds(QStringLiteral("invoice-01")), (std::vector<int>{10, 9, 4}));
    // Taking window 4 off the layout and listing window 0 as printed brings out the three state
    // groups. Before this the tree has no such level, so the path of invoice-01 grows from {10, 9,
    // 4} to {10, 9, 5, 4}.
    m_view.m_arranged.remove(WindowAt(4));
    m_doc.Project().DrawingWindowPrintedList.push_back(WindowAt(0));
    core.FillTree(&m_doc, 1);
    EXPECT_EQ(kinds(QStringLiteral("正打印")), (std::vector<int>{5, 4}));
    EXPECT_EQ(kinds(QStringLiteral("待打印")), (std::vector<int>{6, 4}));
    EXPECT_EQ(kinds(QStringLiteral("已打印")), (std::vector<int>{7, 4}));
    EXPECT_EQ(kinds(QStringLiteral("invoice-01")), (std::vector<int>{10, 9, 5, 4}));

    core.OnMode(1324);
    EXPECT_EQ(kinds(QStringLiteral("invoice-01.pdf")), (std::vector<int>{15, 14}));
    core.OnMode(33093);
    EXPECT_EQ(kinds(QStringLiteral("invoice-01")), (std::vector<int>{13, 11}));
    EXPECT_EQ(kinds(QStringLiteral("图纸清单")), std::vector<int>{11});

    TreeItemPath path;
    EXPECT_EQ(core.ClassifyItemPath(nullptr, path, &m_doc), -1);
    EXPECT_EQ(core.ClassifyItemPath(core.Root(), path, nullptr), -1);
}

TEST_F(TaskTreeCheckTest, ClicksFillThePanesAndDoubleClicksScrollTheView)
{
    CTaskTreeCore core(&m_host);
    core.FillTree(&m_doc, 1);
    core.OnItemClick(Find(core.Root(), QStringLiteral("invoice-02")));
    core.OnItemClick(Find(core.Root(), QStringLiteral("第1页")));
    core.OnItemClick(nullptr);
    m_host.m_nViewKind = CTaskTreeHost::eViewBrowser;
    core.OnItemClick(Find(core.Root(), QStringLiteral("invoice-03")));
    core.OnItemClick(nullptr);
    core.OnMode(33093);
    core.OnItemClick(Find(core.Root(), QStringLiteral("invoice-01")));
    // A click first logs the pane number, 1 in the page list and 2 in mode 33093. In the page list
    // the window's name follows, or "clear" for a page or a null item. With the browser view a
    // further entry comes last, "browser" for an item and "browser-empty" for null. In mode 33093
    // the browser entry directly follows the number.
    EXPECT_EQ(m_host.m_panes,
              (QStringList{QStringLiteral("1"), QStringLiteral("window:invoice-02"), QStringLiteral("1"),
                           QStringLiteral("clear"), QStringLiteral("1"), QStringLiteral("clear"),
                           QStringLiteral("1"), QStringLiteral("window:invoice-03"),
                           QStringLiteral("browser"), QStringLiteral("1"), QStringLiteral("clear"),
                           QStringLiteral("browser-empty"), QStringLiteral("2"), QStringLiteral("browser")}));

    // A double click scrolls to the window's top-left corner, or one unit from it.
    core.OnMode(1323);
    Window(WindowAt(2))->GetLogRectOnScreen() = QRect(QPoint(10, 20), QSize(31, 41));
    m_host.m_nViewKind = CTaskTreeHost::eViewSheafrun;
    core.OnItemDblClk(Find(core.Root(), QStringLiteral("invoice-02")));
    EXPECT_EQ(m_view.m_scrolls, std::vector<QPoint>{QPoint(10, 20)});
    // A page yields no window without recursion; the browser never scrolls the batch print view.
    core.OnItemDblClk(Find(core.Root(), QStringLiteral("第2页")));
    m_host.m_nViewKind = CTaskTreeHost::eViewBrowser;
    core.OnItemDblClk(Find(core.Root(), QStringLiteral("invoice-02")));
    EXPECT_EQ(m_view.m_scrolls.size(), 1u);
}
