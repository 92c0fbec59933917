/*
 * Tests the tree grid twice over: first the grid model on its own, covering inserts, deletes,
 * collapsing, sorting and checks, then the control around it, driven by simulated clicks and keys.
 * Most tests start from the same six-node tree and keep node pointers, asking for a node's row
 * when they need it, because inserts, deletes and sorts move rows. Grid rows count the header as
 * row 0, while the Qt model and view leave it out, so a grid row less one is the Qt row. Tests
 * that aim at cell rectangles first show the control and wait until its window is exposed.
 */
#include "corvane/tables/TreeCell.h"
#include "corvane/tables/TreeGridCtrl.h"
#include "tests/corvane/tables/TablesTestSupport.h"
#include "tests/support/Patience.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace
{
// A grid with a header row, a number column and a tree column, as the views set it up.
void SetUpColumns(CTreeGrid& grid, int nColumns = 3)
{
    // Clearing drops the columns and the header row as well as the nodes, so the layout is built
    // from nothing and a used grid can be set up again.
    grid.DeleteAllTreeItems();
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    grid.SetColumnCount(nColumns);
    grid.SetTreeColumnCheck(true);
    // Starts at 1 because column 0 is the number column and gets no title; the default of three
    // columns yields 列1 and 列2.
    for (int c = 1; c < nColumns; ++c)
        grid.SetItemText(0, c, QStringLiteral("列%1").arg(c));
}

// Appends under pParent unless pAfter says otherwise. Returns the node and not its row, since the
// next insert above it would make a remembered row wrong.
CTreeNode* Add(CTreeGrid& grid, CTreeNode* pParent, const QString& strText,
               const QString& strSecond = QString(), CTreeNode* pAfter = CTreeGrid::kInsertLast)
{
    int nRow = -1;
    CTreeNode* pNode = grid.InsertTreeItem(pParent, pAfter, &nRow);
    // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a function that
    // returns a value; the null check below then keeps the failed case from being dereferenced.
    EXPECT_NE(pNode, nullptr);
    if (!pNode)
        return nullptr;
    pNode->m_data = 1;
    grid.SetItemText(nRow, 1, strText);
    // Column 2 is written even when strSecond is empty, so callers set up at least the default
    // three columns.
    grid.SetItemText(nRow, 2, strSecond);
    return pNode;
}

// Column-1 texts of the data rows, top to bottom.
QStringList Texts(const CTreeGrid& grid)
{
    QStringList texts;
    for (int r = 1; r < grid.GetRowCount(); ++r)
        texts << grid.GetItemText(r, 1);
    return texts;
}

QStringList Split(const char* psz)
{
    // Splits at blanks, so an expected list can only name items whose text has no blank in it.
    return QString::fromUtf8(psz).split(u' ', Qt::SkipEmptyParts);
}

// A: A1 (A1a, A1b), A2; B.
struct Tree
{
    // Plain pointers to nodes living in the grid; the struct frees nothing, and a pointer is of no
    // use once its node has been deleted.
    CTreeNode* a;
    CTreeNode* a1;
    CTreeNode* a1a;
    CTreeNode* a1b;
    CTreeNode* a2;
    CTreeNode* b;
};
Tree Build(CTreeGrid& grid)
{
    SetUpColumns(grid);
    Tree t{};
    t.a = Add(grid, CTreeGrid::kRootParent, "A");
    // B goes in before A's descendants, so those are inserted in the middle: A1 takes row 2 and
    // pushes B from row 2 to row 3. The finished rows are A 1, A1 2, A1a 3, A1b 4, A2 5, B 6.
    t.b = Add(grid, CTreeGrid::kRootParent, "B");
    t.a1 = Add(grid, t.a, "A1");
    t.a2 = Add(grid, t.a, "A2");
    t.a1a = Add(grid, t.a1, "A1a");
    t.a1b = Add(grid, t.a1, "A1b");
    return t;
}
} // namespace

TEST(TreeGrid, InsertPlacesRowsUnderTheirParentInEveryPosition)
{
    CTreeGrid grid;
    Tree t = Build(grid);
    EXPECT_EQ(Texts(grid), Split("A A1 A1a A1b A2 B"));
    EXPECT_EQ(t.a->m_nLevel, 0);
    EXPECT_EQ(t.a1->m_nLevel, 1);
    EXPECT_EQ(t.a1a->m_nLevel, 2);
    // The root has no depth of its own and carries this marker; its children start at level 0.
    EXPECT_EQ(grid.Root()->m_nLevel, 0xFFFF);

    // The cases build on each other, so their order matters. The first takes row 2 and moves A1's
    // subtree to rows 3 to 5; the second therefore lands on 6, behind A1b. B is then at 8, which
    // puts the third at 9, and the last takes row 1 and shifts everything.
    struct Case
    {
        const char* name;
        CTreeNode* parent;
        CTreeNode* after;
        int row;
    } cases[] = {
        {"first under A", t.a, CTreeGrid::kInsertFirst, 2},
        {"after A1 (behind its subtree)", t.a, t.a1, 6},
        {"last at the top", CTreeGrid::kRootParent, CTreeGrid::kInsertLast, 9},
        {"first at the top", CTreeGrid::kRootParent, CTreeGrid::kInsertFirst, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int nRow = -1;
        CTreeNode* pNode = grid.InsertTreeItem(c.parent, c.after, &nRow);
        ASSERT_NE(pNode, nullptr);
        EXPECT_EQ(nRow, c.row);
        EXPECT_EQ(grid.GetRowTreeNode(nRow), pNode);
        EXPECT_EQ(grid.GetNodeRow(pNode), nRow);
        grid.SetItemText(nRow, 1, QString::fromUtf8(c.name).left(5));
    }
    // The Qt model's row count leaves out the header row, the grid's own count includes it.
    EXPECT_EQ(grid.rowCount(), grid.GetRowCount() - 1);
    // Every row still knows its index, and siblings are linked both ways.
    for (int r = 1; r < grid.GetRowCount(); ++r)
    {
        CTreeNode* pNode = grid.GetRowTreeNode(r);
        ASSERT_NE(pNode, nullptr);
        EXPECT_EQ(grid.GetNodeRow(pNode), r);
        if (pNode->m_pNextSibling)
        {
            EXPECT_EQ(pNode->m_pNextSibling->m_pPrevSibling, pNode);
        }
    }

    // Preset to a value that is neither a failure code nor the expected result, so the -1 below
    // proves that a refused insert writes the row.
    int nRow = 7;
    EXPECT_EQ(grid.InsertTreeItem(t.a, t.b, &nRow), nullptr) << "B is no child of A";
    EXPECT_EQ(nRow, -1);
    // A null parent is refused; the top level has to be asked for with kRootParent.
    EXPECT_EQ(grid.InsertTreeItem(nullptr, CTreeGrid::kInsertLast, &nRow), nullptr);
    int nFirst = 0;
    int nLast = 0;
    // The range covers the descendants only, not the node's own row, which is why a leaf such as B
    // has none and the call returns false.
    ASSERT_TRUE(grid.GetSubtreeRowRange(t.a1, nFirst, nLast));
    EXPECT_EQ(grid.GetItemText(nFirst, 1), "A1a");
    EXPECT_EQ(grid.GetItemText(nLast, 1), "A1b");
    EXPECT_FALSE(grid.GetSubtreeRowRange(t.b, nFirst, nLast));
}

TEST(TreeGrid, DeleteRemovesTheSubtreeAndItsRows)
{
    CTreeGrid grid;
    Tree t = Build(grid);
    // The result 1 means success and is no row count: three rows go here, A1 with A1a and A1b. B
    // moves up from row 6 to row 3.
    EXPECT_EQ(grid.DeleteTreeItem(t.a1), 1);
    EXPECT_EQ(Texts(grid), Split("A A2 B"));
    EXPECT_EQ(t.a->m_children.size(), 1u);
    EXPECT_EQ(t.a2->m_pPrevSibling, nullptr);
    EXPECT_EQ(grid.GetNodeRow(t.b), 3);
    // Deleting the root empties the tree but keeps the header row, hence a row count of 1, and
    // leaves the root itself usable for the next Build.
    EXPECT_EQ(grid.DeleteTreeItem(grid.Root()), 1) << "the root loses its descendants only";
    EXPECT_EQ(grid.GetRowCount(), 1);
    EXPECT_TRUE(grid.Root()->m_children.empty());
    Build(grid);
    // Unlike deleting the root's descendants, this also takes the header row and the columns away.
    EXPECT_EQ(grid.DeleteAllTreeItems(), 1);
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_EQ(grid.GetColumnCount(), 0);
}

TEST(TreeGrid, CollapseHidesDescendantsAndExpandRestoresTheirHeights)
{
    CTreeGrid grid;
    Tree t = Build(grid);
    // Heights other than the default, so that a restored height can be told from one that was
    // merely reset.
    grid.SetRowHeight(grid.GetNodeRow(t.a1a), 40);
    grid.SetRowHeight(grid.GetNodeRow(t.a2), 33);

    EXPECT_EQ(grid.CollapseTreeNode(t.a1), 1);
    EXPECT_EQ(grid.GetRowHeight(grid.GetNodeRow(t.a1a)), 0);
    // The collapse is recorded in two places that must agree: state bits of the node's cell in the
    // tree column, and a flag on the node.
    EXPECT_EQ(grid.GetCell(grid.GetNodeRow(t.a1), 1)->m_nState & 0xC00, 0x800u);
    EXPECT_TRUE(t.a1->m_nFlags & CTreeNode::eCollapsed);
    // A row added under a collapsed node starts hidden and shows at its height once expanded.
    CTreeNode* pLate = Add(grid, t.a1, "A1c");
    EXPECT_EQ(grid.GetRowHeight(grid.GetNodeRow(pLate)), 0);

    // Collapses a node whose child A1 is already collapsed. Hidden rows stay in the grid with
    // height 0, so they still have a row index.
    grid.CollapseTreeNode(t.a);
    for (CTreeNode* p : {t.a1, t.a1a, t.a1b, t.a2, pLate})
        EXPECT_EQ(grid.GetRowHeight(grid.GetNodeRow(p)), 0);
    EXPECT_EQ(grid.GetRowHeight(grid.GetNodeRow(t.b)), CTreeGrid::kDefaultRowHeight);

    // Expanding shows only what no other collapsed node hides: A1 and A2 come back, while A1's
    // children wait until A1 is expanded too.
    grid.ExpandTreeNode(t.a);
    EXPECT_EQ(grid.GetRowHeight(grid.GetNodeRow(t.a1)), CTreeGrid::kDefaultRowHeight);
    EXPECT_EQ(grid.GetRowHeight(grid.GetNodeRow(t.a2)), 33);
    EXPECT_EQ(grid.GetRowHeight(grid.GetNodeRow(t.a1a)), 0) << "A1 is still collapsed";
    grid.ExpandTreeNode(t.a1);
    EXPECT_EQ(grid.GetRowHeight(grid.GetNodeRow(t.a1a)), 40);
    EXPECT_EQ(grid.GetRowHeight(grid.GetNodeRow(pLate)), CTreeGrid::kDefaultRowHeight);
    EXPECT_EQ(t.a1a->m_nFlags & CTreeNode::eRowHidden, 0);
    EXPECT_EQ(grid.SetTreeRowHidden(t.a1a, 99, 0), 0) << "a row out of range";
}

// Column 1 holds the names and column 2 a number for the top level only. The nodes are added out
// of order, so that each sort has something to move.
TEST(TreeGrid, LevelSortKeepsEachChildsSubtreeBelowIt)
{
    CTreeGrid grid;
    SetUpColumns(grid);
    CTreeNode* c = Add(grid, CTreeGrid::kRootParent, "c", "1");
    CTreeNode* a = Add(grid, CTreeGrid::kRootParent, "a", "3");
    Add(grid, CTreeGrid::kRootParent, "b", "2");
    Add(grid, c, "c2");
    Add(grid, c, "c10");
    Add(grid, c, "c1");
    Add(grid, a, "a-z");
    Add(grid, a, "a-y");
    grid.SetRowHeight(grid.GetNodeRow(a), 37);

    // This call orders the top level alone; the children travel with their parent but keep the
    // order in which they were added.
    ASSERT_EQ(grid.SortChildren(grid.Root(), nullptr, 1, true, false), 1);
    EXPECT_EQ(Texts(grid), Split("a a-z a-y b c c2 c10 c1")) << "lower levels keep their order";
    EXPECT_EQ(grid.GetRowHeight(grid.GetNodeRow(a)), 37) << "a row takes its height along";
    // Sorts the lower levels as well, comparing digits as numbers, so c2 comes before c10.
    ASSERT_EQ(grid.SortTreeByLocale(1, true, nullptr), 1);
    EXPECT_EQ(Texts(grid), Split("a a-y a-z b c c1 c2 c10"));
    ASSERT_EQ(grid.SortTreeByLocale(1, false, nullptr), 1);
    EXPECT_EQ(Texts(grid), Split("c c10 c2 c1 b a a-z a-y"));
    // The children have no text in column 2 and compare equal, so only the top level is checked: c
    // with 1, b with 2, a with 3.
    ASSERT_EQ(grid.SortTreeByLocale(2, true, nullptr), 1);
    EXPECT_EQ(Texts(grid).mid(0, 1), QStringList{"c"});
    // There are nine rows with the header, so this is row 6: a, followed by its two children in
    // rows 7 and 8.
    EXPECT_EQ(grid.GetItemText(grid.GetRowCount() - 3, 1), "a");
    EXPECT_EQ(grid.SortChildren(grid.Root(), nullptr, 7, true, true), 0) << "no such column";
    for (int r = 1; r < grid.GetRowCount(); ++r)
        EXPECT_EQ(grid.GetNodeRow(grid.GetRowTreeNode(r)), r);
}

TEST(TreeGrid, NaturalComparison)
{
    // Runs of digits count as numbers: 2 precedes 10 in a2 and a10, though character by character
    // the 1 would come first. Letter case and leading zeros make no difference, and a shorter text
    // precedes its own extension, as a does a1.
    struct Case
    {
        const char* first;
        const char* second;
        int sign;
    } cases[] = {
        {"12", "9", 1},     {"9", "12", -1},    {"a2", "a10", -1}, {"a10", "a2", 1},    {"", "0", -1},
        {"0", "", 1},       {"", "  ", 0},      {"1", "1.0", -1},  {"1.0", "1", -1},    {"Abc", "aBC", 0},
        {"x1y", "x01y", 0}, {"abc", "abd", -1}, {" b ", "a", 1},   {"件2", "件10", -1}, {"a", "a1", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        const int n = CTreeGrid::CompareNatural(QString::fromUtf8(c.first), QString::fromUtf8(c.second));
        // Only the sign of the result has a meaning, so it is reduced to -1, 0 or 1 before
        // comparing.
        EXPECT_EQ(n < 0 ? -1 : (n > 0 ? 1 : 0), c.sign);
    }
}

TEST(TreeGrid, CheckPropagatesDownAndUp)
{
    CTreeGrid grid;
    Tree t = Build(grid);
    auto checked = [&grid](CTreeNode* p) { return grid.GetCheck(grid.GetNodeRow(p), 1); };
    // A click takes two calls: SetCheck changes the cell itself, then PropagateCheck carries the
    // new state to descendants and ancestors.
    auto click = [&grid](CTreeNode* p, bool bState)
    {
        grid.SetCheck(grid.GetNodeRow(p), 1, bState);
        grid.PropagateCheck(grid.GetNodeRow(p), 1, bState);
    };

    click(t.a1, true);
    EXPECT_TRUE(checked(t.a1a) && checked(t.a1b)) << "descendants follow";
    EXPECT_FALSE(checked(t.a)) << "A2 is still unchecked";
    click(t.a2, true);
    EXPECT_TRUE(checked(t.a)) << "the last unchecked child checks the parent";
    // Unchecking A1b clears A1 and A above it but leaves its sibling A1a checked. Checking it
    // again completes A1, and through A1 also A.
    click(t.a1b, false);
    EXPECT_FALSE(checked(t.a1));
    EXPECT_FALSE(checked(t.a)) << "unchecking a descendant unchecks every ancestor";
    EXPECT_TRUE(checked(t.a1a));
    EXPECT_FALSE(checked(t.b));
    click(t.a1b, true);
    EXPECT_TRUE(checked(t.a1) && checked(t.a));
    // Returns how many checks changed, not how many rows there are: A and its four descendants
    // were checked, B was not, which makes 5 of 6.
    EXPECT_EQ(grid.SetColumnChecks(1, false), 5);
}

TEST(TreeGridCtrl, ClicksOnTheExpandBoxAndTheCheckBox)
{
    CTreeGridCtrl ctrl(nullptr, 100);
    Tree t = Build(ctrl.Grid());
    ctrl.resize(500, 300);
    ctrl.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ctrl, QvTestPatience::kMs));
    std::vector<int> codes;
    int nAnswer = 0;
    // Records each notification and replies with nAnswer. Both are captured by reference, so the
    // test can change the reply between clicks.
    ctrl.SetNotify(
        [&](int nCode, int, int)
        {
            codes.push_back(nCode);
            return nAnswer;
        });
    // Works out the row and rectangle anew on each call; the level matters because the box shifts
    // right with the indentation.
    auto boxCentre = [&ctrl](CTreeNode* p)
    {
        const QRect cell = ctrl.CellRect(ctrl.Grid().GetNodeRow(p), 1);
        return CTreeCell::GetExpandBoxRect(CTreeCell::GetTreeRect(cell, p->m_nLevel)).center();
    };

    // A reply of -1 to the notification before the change forbids it: no notification follows
    // afterwards, and the rows keep their heights.
    nAnswer = -1;
    QTest::mouseClick(ctrl.viewport(), Qt::LeftButton, {}, boxCentre(t.a1));
    EXPECT_EQ(codes, std::vector<int>{CTreeGridCtrl::eBeforeCollapse});
    EXPECT_EQ(ctrl.Grid().GetRowHeight(ctrl.Grid().GetNodeRow(t.a1a)), CTreeGrid::kDefaultRowHeight);
    EXPECT_FALSE(t.a1->m_nFlags & CTreeNode::eCollapsed);

    nAnswer = 0;
    codes.clear();
    QTest::mouseClick(ctrl.viewport(), Qt::LeftButton, {}, boxCentre(t.a1));
    EXPECT_EQ(codes, (std::vector<int>{CTreeGridCtrl::eBeforeCollapse, CTreeGridCtrl::eAfterCollapse}));
    // The view has no row for the header, so A1a's grid row 3 is its row 2.
    EXPECT_TRUE(ctrl.isRowHidden(ctrl.Grid().GetNodeRow(t.a1a) - 1));
    EXPECT_FALSE(ctrl.selectionModel()->hasSelection()) << "a click on the tree part selects nothing";
    WriteGrab(&ctrl, QStringLiteral("tree-grid-collapsed"));
    codes.clear();
    QTest::mouseClick(ctrl.viewport(), Qt::LeftButton, {}, boxCentre(t.a1));
    EXPECT_EQ(codes, (std::vector<int>{CTreeGridCtrl::eBeforeExpand, CTreeGridCtrl::eAfterExpand}));
    EXPECT_FALSE(ctrl.isRowHidden(ctrl.Grid().GetNodeRow(t.a1a) - 1));
    codes.clear();
    QTest::mouseClick(ctrl.viewport(), Qt::LeftButton, Qt::ControlModifier, boxCentre(t.a1));
    EXPECT_TRUE(codes.empty()) << "Ctrl gives the click to the grid";

    const int nRow = ctrl.Grid().GetNodeRow(t.a);
    const QRect cell = ctrl.CellRect(nRow, 1);
    const QPoint check = CTreeCell::GetCheckBoxRect(cell, 0).center();
    // With no focus cell the first click on the check box only selects the cell, and the second
    // one toggles it.
    ctrl.ClearFocusCell();
    QTest::mouseClick(ctrl.viewport(), Qt::LeftButton, {}, check);
    EXPECT_FALSE(ctrl.Grid().GetCheck(nRow, 1)) << "the first click selects the cell";
    QTest::mouseClick(ctrl.viewport(), Qt::LeftButton, {}, check);
    EXPECT_TRUE(ctrl.Grid().GetCheck(nRow, 1));
    EXPECT_TRUE(ctrl.Grid().GetCheck(ctrl.Grid().GetNodeRow(t.a1b), 1)) << "propagated";
    EXPECT_FALSE(ctrl.Grid().GetCheck(ctrl.Grid().GetNodeRow(t.b), 1));
    const QString strPicture = WriteGrab(&ctrl, QStringLiteral("tree-grid-checked"));
    EXPECT_GT(QFileInfo(strPicture).size(), 0);
}

TEST(TreeGridCtrl, OnlyCtrlAChangesTheChecks)
{
    CTreeGridCtrl ctrl;
    Tree t = Build(ctrl.Grid());
    ctrl.show();
    struct Case
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {{"Esc", Qt::Key_Escape, {}},
                 {"Down", Qt::Key_Down, {}},
                 {"x", Qt::Key_X, {}},
                 {"A", Qt::Key_A, {}},
                 {"Ctrl+B", Qt::Key_B, Qt::ControlModifier}};
    // Checks all six rows at once, which is the state the keys below must leave alone.
    QTest::keyClick(&ctrl, Qt::Key_A, Qt::ControlModifier);
    for (CTreeNode* p : {t.a, t.a1, t.a1a, t.a1b, t.a2, t.b})
        EXPECT_TRUE(ctrl.Grid().GetCheck(ctrl.Grid().GetNodeRow(p), 1));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTest::keyClick(&ctrl, c.key, c.modifiers);
        // Used as a probe: it returns the number of checks it had to change, so 0 means the key
        // changed none. After a failure it also restores the checks, so the next case starts from
        // the same state.
        EXPECT_EQ(ctrl.Grid().SetColumnChecks(1, true), 0) << "all checks stay";
    }
}

namespace
{
// Takes the view's place as the sort target and notes column and direction of each request without
// sorting anything.
class SortRecorder : public QObject
{
public:
    bool event(QEvent* pEvent) override
    {
        // The cast below relies on this test of the type; other events go on to QObject.
        if (pEvent->type() != CGridSortEvent::kType)
            return QObject::event(pEvent);
        auto* pSort = static_cast<CGridSortEvent*>(pEvent);
        m_calls.emplace_back(pSort->m_nColumn, pSort->m_nAscending);
        return true;
    }
    std::vector<std::pair<int, int>> m_calls;
};
} // namespace

TEST(TreeGridCtrl, HeaderClickAsksTheViewToSortAndTogglesTheDirection)
{
    CTreeGridCtrl ctrl;
    Build(ctrl.Grid());
    SortRecorder recorder;
    ctrl.SetSortTarget(&recorder);
    ctrl.SetHeaderSort(true);
    ctrl.OnHeaderClicked(0);
    EXPECT_TRUE(recorder.m_calls.empty()) << "column 0 sends nothing";
    ctrl.OnHeaderClicked(2);
    ctrl.OnHeaderClicked(2);
    ctrl.OnHeaderClicked(2);
    ctrl.OnHeaderClicked(1);
    // A column clicked for the first time starts ascending (1), and repeated clicks on it
    // alternate. Moving to column 1 starts over at 1 instead of toggling column 2's direction. The
    // list is read without running the event loop, so the requests have to arrive synchronously.
    const std::vector<std::pair<int, int>> expected = {{2, 1}, {2, 0}, {2, 1}, {1, 1}};
    EXPECT_EQ(recorder.m_calls, expected);
    EXPECT_EQ(ctrl.GetSortColumn(), 1);
    // The cell stores the colour with red in the lowest byte: FF, B0 and 25 are the 255, 176 and
    // 37 expected from headerData below.
    EXPECT_EQ(ctrl.Grid().GetCell(0, 2)->m_crBk, 0x0025B0FFu) << "earlier sorted headers keep their colour";
    EXPECT_EQ(ctrl.Grid().headerData(1, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(),
              QColor(255, 176, 37));
}

namespace
{
// A double click as the window system delivers it: press, release, press with the double click, release.
void DoubleClick(QWidget* pWidget, const QPoint& point)
{
    QTest::mousePress(pWidget, Qt::LeftButton, {}, point);
    QTest::mouseRelease(pWidget, Qt::LeftButton, {}, point);
    // The second press arrives as an ordinary press as well as a double click, so code that
    // toggles on both would act twice. The check box case further down depends on this.
    QTest::mousePress(pWidget, Qt::LeftButton, {}, point);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, point, pWidget->mapToGlobal(point), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    // Sent directly, not posted: the event lives on the stack and must be handled before this
    // function returns.
    QApplication::sendEvent(pWidget, &dbl);
    QTest::mouseRelease(pWidget, Qt::LeftButton, {}, point);
}
} // namespace

TEST(TreeGridCtrl, KeysAndDoubleClicksEditTheFocusCellInPlace)
{
    CTreeGridCtrl ctrl;
    Tree t = Build(ctrl.Grid());
    ctrl.resize(500, 300);
    ctrl.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ctrl, QvTestPatience::kMs));
    const int nRow = ctrl.Grid().GetNodeRow(t.b);
    ctrl.Grid().SetItemText(nRow, 2, QStringLiteral("旧值"));
    // Finds the in-place editor of a cell in B's row, or null when none is open. The model index
    // is one less than the grid row because of the header.
    auto editor = [&ctrl, nRow](int nColumn)
    { return qobject_cast<QLineEdit*>(ctrl.indexWidget(ctrl.Grid().index(nRow - 1, nColumn))); };
    struct Case
    {
        const char* name;
        int nColumn;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool bOpens;
        const char* pszEditorText;
    } cases[] = {
        {"a letter replaces the text", 2, Qt::Key_X, {}, true, "x"},
        {"an arrow opens the editor on the text", 2, Qt::Key_Down, {}, true, "旧值"},
        {"Ctrl held", 2, Qt::Key_X, Qt::ControlModifier, false, ""},
        {"Esc", 2, Qt::Key_Escape, {}, false, ""},
        {"the number column is fixed", 0, Qt::Key_X, {}, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ctrl.SetFocusCell(nRow, c.nColumn);
        QTest::keyClick(&ctrl, c.key, c.modifiers);
        QLineEdit* pEditor = editor(c.nColumn);
        // Fatal on a mismatch, since the lines below use the editor.
        ASSERT_EQ(pEditor != nullptr, c.bOpens);
        EXPECT_EQ(ctrl.FocusRow(), nRow) << "keys do not move the focus cell";
        if (!pEditor)
            continue;
        EXPECT_EQ(pEditor->text(), QString::fromUtf8(c.pszEditorText));
        QTest::keyClick(pEditor, Qt::Key_Escape);
        // Lets pending events from closing the editor run before the next case looks for one.
        QApplication::processEvents();
        EXPECT_EQ(ctrl.Grid().GetItemText(nRow, 2), QStringLiteral("旧值")) << "Esc drops the edit";
    }
    // Typed and confirmed, the text stays in the cell.
    ctrl.SetFocusCell(nRow, 2);
    // The first key goes to the grid, which opens the editor with it; the rest must go to the
    // editor. The result is new only if the n stays unselected with the cursor behind it.
    QTest::keyClicks(&ctrl, QStringLiteral("n"));
    ASSERT_NE(editor(2), nullptr);
    QTest::keyClicks(editor(2), QStringLiteral("ew"));
    QTest::keyClick(editor(2), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(ctrl.Grid().GetItemText(nRow, 2), QStringLiteral("new"));

    // A double click opens the tree column's editor right of the indentation and the check box.
    ctrl.setColumnWidth(1, 220);
    const int nDeep = ctrl.Grid().GetNodeRow(t.a1a);
    const QRect cell = ctrl.CellRect(nDeep, 1);
    const QRect box = CTreeCell::GetCheckBoxRect(cell, t.a1a->m_nLevel);
    // Twenty pixels right of the check box lies in the text part; on the box itself a double click
    // opens no editor, as tested below.
    DoubleClick(ctrl.viewport(), QPoint(box.right() + 20, cell.center().y()));
    auto* pTreeEditor = qobject_cast<QLineEdit*>(ctrl.indexWidget(ctrl.Grid().index(nDeep - 1, 1)));
    ASSERT_NE(pTreeEditor, nullptr);
    EXPECT_EQ(pTreeEditor->text(), QStringLiteral("A1a"));
    EXPECT_GT(pTreeEditor->geometry().left(), box.right());
    EXPECT_GT(pTreeEditor->geometry().left(), cell.left() + CTreeCell::GetTreeRect(cell, 2).width());
    WriteGrab(&ctrl, QStringLiteral("tree-grid-editing"));
    QTest::keyClick(pTreeEditor, Qt::Key_Escape);
    // A double click on the check box of a cell not yet selected toggles it once and opens nothing.
    ctrl.ClearFocusCell();
    // Compared with the state afterwards: a second toggle would bring the old value back and fail
    // the check. The first press selects the cell, the second toggles it.
    const bool bBefore = ctrl.Grid().GetCheck(nDeep, 1);
    DoubleClick(ctrl.viewport(), box.center());
    QApplication::processEvents();
    EXPECT_NE(ctrl.Grid().GetCheck(nDeep, 1), bBefore);
    EXPECT_EQ(ctrl.indexWidget(ctrl.Grid().index(nDeep - 1, 1)), nullptr);
}

TEST(TreeGridCtrl, TitleTipsShowTextsThatDoNotFitAfterTheTreePart)
{
    CTreeGridCtrl ctrl;
    Tree t = Build(ctrl.Grid());
    ctrl.resize(600, 300);
    ctrl.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ctrl, QvTestPatience::kMs));
    ctrl.setColumnWidth(1, 140);
    // Narrow enough that the long text below overflows, while the single character still fits.
    ctrl.setColumnWidth(2, 60);
    const int nRow = ctrl.Grid().GetNodeRow(t.b);
    QRect rTip;
    QString strText;
    ctrl.Grid().SetItemText(nRow, 2, QStringLiteral("短"));
    EXPECT_FALSE(ctrl.TitleTip(nRow, 2, rTip, strText)) << "a text that fits has no tip";
    ctrl.Grid().SetItemText(nRow, 2, QStringLiteral("一段放不下的很长的说明文字"));
    // The rectangle and text are read only after TitleTip returns true. In a column without a tree
    // part the tip starts at the cell's left edge.
    ASSERT_TRUE(ctrl.TitleTip(nRow, 2, rTip, strText));
    EXPECT_EQ(strText, QStringLiteral("一段放不下的很长的说明文字"));
    EXPECT_EQ(rTip.left(), ctrl.CellRect(nRow, 2).left());

    // In the tree column the tip starts after the indentation and the check box.
    const int nDeep = ctrl.Grid().GetNodeRow(t.a1a);
    ctrl.Grid().SetItemText(nDeep, 1, QStringLiteral("一个很长很长的零件名称"));
    const QRect cell = ctrl.CellRect(nDeep, 1);
    ASSERT_TRUE(ctrl.TitleTip(nDeep, 1, rTip, strText));
    EXPECT_GT(rTip.left(), CTreeCell::GetCheckBoxRect(cell, t.a1a->m_nLevel).right());
    // A column too narrow for anything beyond the tree part shows no tip at all.
    ctrl.setColumnWidth(1, CTreeCell::GetTreeRect(cell, t.a1a->m_nLevel).width() + 8);
    EXPECT_FALSE(ctrl.TitleTip(nDeep, 1, rTip, strText));
}

TEST(TreeGridCtrl, TheTabViewsSharedBarScrollsTheShownGrid)
{
    QTabWidget tabs;
    tabs.setTabPosition(QTabWidget::South);
    // The tab widget becomes the parent of the corner bar and of the pages, so it deletes them;
    // none is freed here.
    auto* pShared = new QScrollBar(Qt::Horizontal);
    pShared->setRange(0, 0);
    pShared->setEnabled(false);
    tabs.setCornerWidget(pShared, Qt::BottomRightCorner);
    auto* pPage = new QWidget;
    auto* pLayout = new QVBoxLayout(pPage);
    auto* pCtrl = new CTreeGridCtrl;
    pLayout->addWidget(pCtrl);
    tabs.addTab(new QWidget, QStringLiteral("发票打印"));
    tabs.addTab(pPage, QStringLiteral("材料汇总"));
    Build(pCtrl->Grid());
    // Three columns of 400 pixels in a window 500 wide make sure there is something to scroll.
    for (int c = 0; c < pCtrl->Grid().GetColumnCount(); ++c)
        pCtrl->setColumnWidth(c, 400);
    tabs.resize(500, 300);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs, QvTestPatience::kMs));
    // Nothing here hands the bar to the grid: it finds the corner widget by itself, although it
    // sits one level deeper, inside a page.
    EXPECT_EQ(pCtrl->SharedScrollBar(), pShared);
    EXPECT_FALSE(pShared->isEnabled()) << "the first tab does not use the bar";

    tabs.setCurrentIndex(1);
    QApplication::processEvents();
    // The grid's own bar is only hidden; it still holds the scroll position, and the shared bar
    // mirrors its range and value.
    EXPECT_EQ(pCtrl->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(pShared->isEnabled());
    EXPECT_EQ(pShared->maximum(), pCtrl->horizontalScrollBar()->maximum());
    // Fatal, because with a maximum of 0 the comparison at half way would pass without any
    // scrolling.
    ASSERT_GT(pShared->maximum(), 0);
    pShared->setValue(pShared->maximum() / 2);
    EXPECT_EQ(pCtrl->horizontalScrollBar()->value(), pShared->maximum() / 2);
    // The link works in both directions: moving the grid's bar has to move the shared one too.
    pCtrl->horizontalScrollBar()->setValue(10);
    EXPECT_EQ(pShared->value(), 10);
    WriteGrab(&tabs, QStringLiteral("tree-grid-shared-scroll"));

    // Leaving the grid's tab returns the bar to its idle state, disabled and with an empty range,
    // so the first tab does not inherit it.
    tabs.setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_FALSE(pShared->isEnabled());
    EXPECT_EQ(pShared->maximum(), 0);
    // A grid outside any tab view keeps its own bar.
    CTreeGridCtrl alone;
    alone.show();
    EXPECT_EQ(alone.SharedScrollBar(), nullptr);
    EXPECT_EQ(alone.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}
