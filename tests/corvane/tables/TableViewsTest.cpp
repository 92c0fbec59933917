/*
 * Fills a task with three generated invoices, opens the table views on it and checks their grids,
 * their commands and the workbook the output dialog writes. The invoices are read into the
 * project's product structure; a bill-of-materials tab sums them, or the nodes checked in the
 * structure view, by the definition set up in the fixture. Questions, messages, reports and detail
 * tables go to TestHost, which answers and stores them. The grids do not follow data changed
 * behind them, so a test that alters data calls OnUpdate before it reads them.
 */
#include "corvane/tables/ProductStructureView.h"
#include "corvane/tables/TableOutputDlg.h"
#include "corvane/tables/TaskTabsHost.h"
#include "corvane/tables/UserBomView.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/extraction/BOMTable.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/ProductUnit.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/ScriptObject.h"
#include "tests/corvane/document/DocTestSupport.h"
#include "tests/corvane/tables/TablesTestSupport.h"
#include "tests/morrowfen/extraction/InvoicePage.h"
#include "tests/support/XlsxReadBack.h"
#include "tests/support/Patience.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace
{
// The tab host with the questions answered and the messages, reports and opened folders recorded.
class TestHost : public CTaskTabsHost
{
public:
    // The callback writes to members that are constructed after the base class, so the base
    // constructor must store it without calling it. Text and code of a record go in at the same
    // index, which lets m_reports and m_codes be read side by side.
    TestHost(CPressyardView* pTabs, CPressyardDoc* pDocument)
        : CTaskTabsHost(pTabs, pDocument,
                        [this](const CReport& report)
                        {
                            for (unsigned i = 0; i < report.nRecords(); ++i)
                            {
                                m_reports << report.recordDesc(i);
                                m_codes << report.recordCode(i);
                            }
                        })
    {
    }
    bool AskOkCancel(QWidget*, const QString& strText) override
    {
        m_questions << strText;
        return m_bAnswer;
    }
    void ShowMessage(QWidget*, const QString& strText) override { m_messages << strText; }
    void OpenFolder(const QString& strFolder) override { m_opened << strFolder; }
    bool IsInforTablePaneVisible() override { return true; }
    // Copies the tables, so a test can look at them after the call whatever the caller does with
    // its own, and replaces what an earlier call left: m_shownTables describes the last call
    // alone.
    void ShowInforTables(CInforProject*, const std::vector<CInforTable*>& tables, int nType) override
    {
        m_nTableType = nType;
        m_shownTables.clear();
        for (CInforTable* pTable : tables)
            m_shownTables.push_back(*pTable);
    }
    void ShowDrawingWindow(CDrawingWindow* pWindow) override { m_pShownWindow = pWindow; }

    bool m_bAnswer = true;
    QStringList m_questions;
    QStringList m_messages;
    QStringList m_reports;
    QList<int> m_codes;
    QStringList m_opened;
    std::vector<CInforTable> m_shownTables;
    int m_nTableType = -1;
    CDrawingWindow* m_pShownWindow = nullptr;
};

// Gives a null pointer when the object is of another type than T, because the dynamic_cast fails,
// so the result has to be tested where the type is in doubt. The first pointer holds the object
// until the typed one has been built.
template <class T> QvSmartPtr<T> Open(const CInforDbObjectID& id)
{
    QvSmartPtr<CInforObject> object(id.SafeOpenObject(QvDw::eWrite, false));
    return QvSmartPtr<T>(dynamic_cast<T*>(object.Get()));
}

QString U(const char* psz)
{
    return QString::fromUtf8(psz);
}

// Column-1 texts of the grid's data rows, top to bottom.
QStringList Column(const CTreeGrid& grid, int nColumn = 1)
{
    QStringList texts;
    for (int r = 1; r < grid.GetRowCount(); ++r)
        texts << grid.GetItemText(r, nColumn);
    return texts;
}

// A task of generated invoices read into a product structure, with one bill-of-materials definition and the
// tab view with its two fixed tabs.
class TableViewsTest : public DocTestBase
{
protected:
    void SetUp() override
    {
        DocTestBase::SetUp();
        // The script object is shared through a static call, so anything an earlier test left in
        // it is dropped before the document is made.
        CSharedGlobals::GetScriptObject()->Reset();
        m_pDoc = std::make_unique<CPressyardDoc>(&m_recorder);
        ASSERT_TRUE(m_pDoc->OnNewDocument());
        m_strInvoices = m_dir.filePath(QStringLiteral("票据"));
        QDir().mkpath(m_strInvoices);
        // Invoice 2 has a single item, a washer. Together the three invoices give the sums the
        // tests expect: 9 for 垫圈 and 5 for 螺栓.
        ReadInvoice(1, 3);
        ReadInvoice(2, 1);
        ReadInvoice(3, 4);
        m_pTabs = std::make_unique<CPressyardView>(m_pDoc.get());
        m_pTabs->resize(900, 500);
        m_pHost = new TestHost(m_pTabs.get(), m_pDoc.get());

        QvSmartPtr<CBOMConfig> config = Open<CBOMConfig>(m_pDoc->Project().BomConfig());
        ASSERT_TRUE(config);
        config->Clear();
        m_pDefine = new CBomDefine(U("材料汇总"));
        m_pDefine->m_strDetailSourceName = U("明细表");
        m_pDefine->m_strClassifyField = U("[名称]");
        // Header before the slash, source after it: the three entries become grid columns 1 to 3.
        // -Sum1- is the first sum expression, the [数量] added below, so column 2 shows the total
        // quantity of a name.
        m_pDefine->m_strTableFields = U("[名称/名称],[数量/-Sum1-],[文件/-FileName-]");
        m_pDefine->m_strDefaultSortField = U("[名称/名称]");
        m_pDefine->m_sortDict = QStringList{U("螺"), U("垫")};
        m_pDefine->m_nAscendSort = 1;
        CSumExpressionDefine count;
        count.m_strExpression = U("[数量]");
        m_pDefine->m_sumExpressionDefines.push_back(count);
        config->AppendBomDefine(m_pDefine);
    }

    void ReadInvoice(int nPage, int nItems) { ReadInvoiceInto(*m_pDoc, nPage, nItems); }
    // Plays the reading of one invoice: the generated texts and segments are put straight into the
    // page, and the PDF name is a label. The order matters. Objects join the project before their
    // ids are used to link page, document and window; the information is dug out before the window
    // takes its key and declaration from it; the window enters the structure last, as an archive
    // that refers to it by id.
    void ReadInvoiceInto(CPressyardDoc& document, int nPage, int nItems)
    {
        CPressyardProject& project = document.Project();
        CKestrinContex context;
        context.m_pProject = &project;
        CReport report;
        context.m_pReport = &report;
        QvSmartPtr<CInforKestrinConfig> config = Open<CInforKestrinConfig>(project.InforKestrinConfig());
        ASSERT_TRUE(config);
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        doc->SetFileName(m_strInvoices + QStringLiteral("/invoice-%1.pdf").arg(nPage));
        project.AppendInforObject(doc);
        project.DrawingDocList.push_back(doc->ObjectId());
        QvSmartPtr<CPageViewPort> page(new CPageViewPort);
        const CInforDbObjectID pageId = project.AppendInforObject(page);
        page->SetDrawingDoc(doc->ObjectId());
        doc->AddViewPort(pageId, 1);
        FillInvoicePage(page->m_texts, page->m_segments, nPage, nItems);
        ASSERT_EQ(doc->DigInformation(1, config.Get(), &context), 0);
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(pageId);
        project.AppendInforObject(window);
        project.DrawingWindowList.push_back(window->ObjectId());
        window->UpdateKey(config.Get());
        window->UpdateDeclare(config.Get());
        QvSmartPtr<CProductStructure> structure = Open<CProductStructure>(project.ProductStructureID);
        ASSERT_TRUE(structure);
        ASSERT_GE(structure->AddArchive(CEngineerArchive(window->ObjectId(), 1), nullptr, &context), 0);
    }

    RecordingHost m_recorder;
    // Declared before m_pTabs, so the tabs are destroyed first and the document they show is still
    // there while they go.
    std::unique_ptr<CPressyardDoc> m_pDoc;
    QString m_strInvoices;
    std::unique_ptr<CPressyardView> m_pTabs;
    TestHost* m_pHost = nullptr;
    CBomDefine* m_pDefine = nullptr;
};
} // namespace

TEST_F(TableViewsTest, BillOfMaterialsViewShowsTheSubtotalsSortedByTheDictionary)
{
    CUserBomView* pView = NewBomTab(m_pHost, m_pDefine);
    ASSERT_NE(pView, nullptr);
    EXPECT_EQ(m_pTabs->tabText(m_pTabs->currentIndex()), U("材料汇总"));
    ASSERT_EQ(m_pDoc->Project().BomTableArray.size(), 1u);
    EXPECT_EQ(pView->GetBomTable()->ObjectId(), m_pDoc->Project().BomTableArray.front());
    const CTreeGrid& grid = pView->Grid()->Grid();
    ASSERT_EQ(grid.GetColumnCount(), 4);
    EXPECT_EQ(grid.GetItemText(0, 1), U("名称"));
    EXPECT_EQ(grid.GetItemText(0, 2), U("数量"));
    EXPECT_EQ(grid.GetItemText(0, 3), U("文件"));
    // Two subtotals are never sorted by the fill: table order.
    EXPECT_EQ(Column(grid), (QStringList{U("垫圈"), U("螺栓")}));
    EXPECT_EQ(Column(grid, 2), (QStringList{U("9"), U("5")}));
    EXPECT_EQ(Column(grid, 0), (QStringList{U("1"), U("2")}));
    EXPECT_EQ(pView->SortColumn(), 1) << "the definition's default sort field";
    EXPECT_TRUE(grid.GetCell(1, 1)->m_bCheckCell);
    m_pTabs->show();
    WriteGrab(m_pTabs.get(), QStringLiteral("bom-view"));

    // The dictionary puts 螺 before 垫 in both directions of the default sort column.
    for (int nAscending : {1, 0})
    {
        // sendEvent delivers at once and leaves the event with the caller, so it can live on the
        // stack and the grid can be read in the next line.
        CGridSortEvent sort(1, nAscending);
        QCoreApplication::sendEvent(pView, &sort);
        EXPECT_EQ(Column(grid), (QStringList{U("螺栓"), U("垫圈")})) << nAscending;
        EXPECT_EQ(pView->Grid()->GetSortAscending(), nAscending != 0);
    }
    EXPECT_EQ(pView->Grid()->GetSortColumn(), 1);
    CGridSortEvent byCount(2, 0);
    QCoreApplication::sendEvent(pView, &byCount);
    EXPECT_EQ(Column(grid), (QStringList{U("垫圈"), U("螺栓")})) << "other columns ignore the dictionary";
    // Serial 1 is beside 垫圈 again: the numbers follow the displayed order and do not travel with
    // the rows.
    EXPECT_EQ(Column(grid, 0), (QStringList{U("1"), U("2")})) << "renumbered";
    EXPECT_EQ(pView->ColumnFlags().at(2), 1);
    EXPECT_EQ(pView->ColumnFlags().at(1), 0);

    QMenu menu;
    pView->BuildContextMenu(menu);
    // Command ids of the submenu entries, with a star when checked; an action without data, such
    // as a separator, reads as 0. After the descending sort of column 2 the stars are expected on
    // the second of the three column entries and on the last entry of the order pair.
    QStringList items;
    for (QAction* pAction : menu.actions())
        if (QMenu* pSub = pAction->menu())
            for (QAction* pSort : pSub->actions())
                items << QString::number(pSort->data().toInt()) + (pSort->isChecked() ? "*" : "");
    EXPECT_EQ(items, (QStringList{"20056", "20057*", "20058", "0", "426", "427*"}));

    // The offset from the base is the grid column, so base + 1 sorts by column 1.
    ASSERT_TRUE(pView->OnCommand(CUserBomView::ID_SORT_COLUMN_BASE + 1));
    EXPECT_EQ(pView->SortColumn(), 1);
    ASSERT_TRUE(pView->OnCommand(CUserBomView::ID_SELECT_ALL));
    EXPECT_TRUE(grid.GetCheck(1, 1) && grid.GetCheck(2, 1));
    ASSERT_TRUE(pView->OnCommand(CUserBomView::ID_DESELECT_ALL));
    EXPECT_FALSE(grid.GetCheck(1, 1) || grid.GetCheck(2, 1));
}

TEST_F(TableViewsTest, DetailRecordsOfTheSelectedSubtotalCarryTheirPath)
{
    CUserBomView* pView = NewBomTab(m_pHost, m_pDefine);
    ASSERT_NE(pView, nullptr);
    const CInforTable& detail = pView->DetailTable();
    EXPECT_EQ(detail.m_strName, U("小计凭据清单"));
    ASSERT_GE(detail.m_prototype.GetSize(), 2);
    EXPECT_EQ(detail.m_prototype.m_fields.back().m_strName, U("Path"));
    EXPECT_EQ(detail.m_prototype.m_fields.back().m_strLabel, U("引用路径"));

    pView->ShowRowInfo(2); // 螺栓: three bill records
    ASSERT_EQ(m_pHost->m_shownTables.size(), 1u);
    EXPECT_EQ(m_pHost->m_nTableType, 0);
    const CInforTable& shown = m_pHost->m_shownTables.front();
    ASSERT_EQ(shown.m_records.size(), 3u);
    for (const CTableRecord& record : shown.m_records)
    {
        // The path is an additional last value. A record has to match the prototype in length
        // before its value at GetSize() - 1 can be taken for the path.
        ASSERT_EQ(record.GetSize(), detail.m_prototype.GetSize());
        EXPECT_TRUE(record.GetAt(record.GetSize() - 1).StringValue().startsWith(U("QV-000")));
    }
    EXPECT_NE(pView->LastShownSubtotal(), nullptr);
    // A row without a subtotal clears the display: one table is still shown, but with no records,
    // and the remembered subtotal goes back to null.
    pView->ShowRowInfo(0); // the header row
    ASSERT_EQ(m_pHost->m_shownTables.size(), 1u);
    EXPECT_TRUE(m_pHost->m_shownTables.front().m_records.empty());
    EXPECT_EQ(pView->LastShownSubtotal(), nullptr);
}

TEST_F(TableViewsTest, ASubtotalWithoutValuesShowsEmptyCellsAndTheRowsAfterItStill)
{
    CUserBomView* pView = NewBomTab(m_pHost, m_pDefine);
    ASSERT_NE(pView, nullptr);
    // Empties the washers' totals behind the view. OnUpdate refills from the table without summing
    // again, so the gap stays: row 1 keeps its serial beside blank cells, and 螺栓 still appears
    // below.
    pView->GetBomTable()->GetSubtotalAt(0)->m_total.m_values.clear();
    pView->OnUpdate();
    const CTreeGrid& grid = pView->Grid()->Grid();
    EXPECT_EQ(Column(grid), (QStringList{QString(), U("螺栓")}));
    EXPECT_EQ(Column(grid, 2), (QStringList{QString(), U("5")}));
    EXPECT_EQ(Column(grid, 0), (QStringList{U("1"), U("2")}));
}

// The tab's title decides: "材料汇总" matches the definition and opens "材料汇总1", later "材料汇总2" because
// 1 is taken. "材料汇总1" matches nothing; the command still returns true there but adds no tab.
TEST_F(TableViewsTest, ResummariseAddsANumberedTabOnlyFromTheDefinitionsOwnTab)
{
    ASSERT_NE(NewBomTab(m_pHost, m_pDefine), nullptr);
    auto* pFirst = qobject_cast<CUserBomView*>(m_pTabs->currentWidget());
    ASSERT_TRUE(pFirst->OnCommand(CUserBomView::ID_RESUMMARISE));
    EXPECT_EQ(m_pTabs->tabText(m_pTabs->currentIndex()), U("材料汇总1"));
    auto* pSecond = qobject_cast<CUserBomView*>(m_pTabs->currentWidget());
    ASSERT_NE(pSecond, pFirst);
    const int nTabs = m_pTabs->count();
    ASSERT_TRUE(pSecond->OnCommand(CUserBomView::ID_RESUMMARISE));
    EXPECT_EQ(m_pTabs->count(), nTabs) << "a numbered tab matches no definition";
    m_pTabs->setCurrentWidget(pFirst);
    ASSERT_TRUE(pFirst->OnCommand(CUserBomView::ID_RESUMMARISE));
    EXPECT_EQ(m_pTabs->tabText(m_pTabs->currentIndex()), U("材料汇总2"));
    EXPECT_EQ(m_pDoc->Project().BomTableArray.size(), 3u);
}

TEST_F(TableViewsTest, AFailedSumKeepsTheRowsAndShowsTheReport)
{
    CUserBomView* pView = NewBomTab(m_pHost, m_pDefine);
    ASSERT_NE(pView, nullptr);
    m_pHost->m_reports.clear();
    m_pHost->m_codes.clear();
    // A definition that cannot be prepared: its detail table is not configured.
    m_pDefine->m_strDetailSourceName = U("无此表");
    // Takes back the compiled mark, so the next run prepares the definition again and meets the
    // unknown source name.
    m_pDefine->m_bCompiled = 0;
    // 0 is the result of the failed run. The rows of the earlier sum stay, so a broken definition
    // does not empty the view.
    EXPECT_EQ(pView->Recalculate(), 0);
    EXPECT_EQ(Column(pView->Grid()->Grid()), (QStringList{U("垫圈"), U("螺栓")}));
    EXPECT_EQ(Column(pView->Grid()->Grid(), 2), (QStringList{U("9"), U("5")}));
    ASSERT_FALSE(m_pHost->m_reports.isEmpty());
    EXPECT_TRUE(m_pHost->m_reports.front().contains(U("脚本错误")));
    EXPECT_EQ(m_pHost->m_codes.front(), QvCode::BomScriptError);
}

TEST_F(TableViewsTest, ProductStructureViewMirrorsTheStructure)
{
    CProductStructureView* pView = m_pHost->ShowProductStructureView();
    ASSERT_NE(pView, nullptr);
    EXPECT_EQ(m_pHost->GetProductStructureView(), pView);
    const CTreeGrid& grid = pView->Grid()->Grid();
    QvSmartPtr<CProductStructure> structure = Open<CProductStructure>(m_pDoc->Project().ProductStructureID);
    int nNodes = 0;
    // std::function, because the lambda calls itself by name. Counting starts at the root's
    // children, so the root itself, which has no row in the grid, is left out.
    std::function<void(CProductStructureNode&)> count = [&](CProductStructureNode& node)
    {
        ++nNodes;
        for (const auto& child : node.Children())
            count(*child);
    };
    for (const auto& top : structure->m_rootNode.Children())
        count(*top);
    ASSERT_GT(nNodes, 3);
    EXPECT_EQ(grid.GetRowCount(), nNodes + 1);
    EXPECT_EQ(pView->RowCounter(), nNodes);
    EXPECT_GT(grid.GetColumnCount(), 2);
    // Every row shows its node under its parent's row; the fill sorted each level by column 1, descending.
    for (int r = 1; r < grid.GetRowCount(); ++r)
    {
        SCOPED_TRACE(r);
        const CTreeNode* pTreeNode = grid.GetRowTreeNode(r);
        CProductStructureNode* pNode = pView->RowNode(r);
        ASSERT_NE(pNode, nullptr);
        const CTreeNode* pParent = pTreeNode->m_pParent;
        if (pNode->m_parentID.IsNull())
        {
            EXPECT_EQ(pTreeNode->m_nLevel, 0);
        }
        else
        {
            // The parent's m_data is read below as the address of its structure node, which makes
            // sense only for a parent that has a row, so this check is fatal.
            ASSERT_NE(pParent->m_pRow, nullptr);
            EXPECT_EQ(reinterpret_cast<CProductStructureNode*>(pParent->m_data)->ObjectId(),
                      pNode->m_parentID);
        }
        EXPECT_EQ(pTreeNode->m_children.size(), pNode->Children().size());
        // The sibling's row is looked up, since r + 1 may be a child of this row. Greater or equal
        // lets siblings with the same text pass.
        if (pTreeNode->m_pNextSibling)
        {
            EXPECT_GE(
                CTreeGrid::CompareNatural(grid.GetItemText(r, 1),
                                          grid.GetItemText(grid.GetNodeRow(pTreeNode->m_pNextSibling), 1)),
                0);
        }
        EXPECT_EQ(grid.GetItemText(r, 0), QString::number(r));
    }
    m_pTabs->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pTabs.get(), QvTestPatience::kMs));
    WriteGrab(pView, QStringLiteral("product-structure-view"));
}

TEST_F(TableViewsTest, AssembliesAndPartsHaveTheirColours)
{
    // One invoice with one part: two rows, which the fill does not sort, so their own colours show.
    CPressyardDoc small(&m_recorder);
    ASSERT_TRUE(small.OnNewDocument());
    ReadInvoiceInto(small, 7, 1);
    // Built directly and not through the host, so the test calls OnUpdate itself. It is declared
    // after small and therefore destroyed before the document it shows.
    CProductStructureView view(&small, m_pHost);
    view.OnUpdate();
    const CTreeGrid& grid = view.Grid()->Grid();
    ASSERT_EQ(grid.GetRowCount(), 3);
    ASSERT_TRUE(view.RowNode(1)->IsAssembly());
    EXPECT_EQ(grid.GetCell(1, 1)->m_crBk, 0x00FF8080u);
    EXPECT_EQ(grid.GetCell(1, 1)->m_nImage, 2) << "a top-level assembly with its own drawing";
    EXPECT_EQ(grid.GetCell(2, 2)->m_crBk, 0x00FFC6C6u) << "the first part after an assembly";
    EXPECT_EQ(grid.GetRowTreeNode(2)->m_pParent, grid.GetRowTreeNode(1));
    view.resize(600, 200);
    view.show();
    WriteGrab(&view, QStringLiteral("product-structure-colours"));

    // A part whose second value begins with "新零件" is violet.
    QvSmartPtr<CProductUnit> unit = Open<CProductUnit>(view.RowNode(2)->m_productUnitID);
    ASSERT_TRUE(unit);
    // Value index 1 appears in grid column 2, as the check on the cell text below confirms; with
    // fewer than two values there would be no element to replace.
    ASSERT_GE(unit->m_property.GetSize(), 2);
    unit->m_property.GetAt(1) = QvVariant(U("新零件甲"));
    view.OnUpdate();
    EXPECT_EQ(grid.GetCell(2, 1)->m_crBk, 0x00EE82EEu);
    EXPECT_EQ(grid.GetItemText(2, 2), U("新零件甲"));

    // A unit with fewer than two values shows what it has; the fill goes on.
    unit->m_property.m_values.resize(1);
    view.OnUpdate();
    ASSERT_EQ(grid.GetRowCount(), 3);
    EXPECT_FALSE(grid.GetItemText(2, 1).isEmpty());
    EXPECT_EQ(grid.GetItemText(2, 2), QString());
}

// Checks a single node and then sums: 垫圈 1 is what remains, where the same definition with nothing
// checked gives 垫圈 9 and 螺栓 5.
TEST_F(TableViewsTest, CheckedNodesChooseWhatTheBillOfMaterialsSums)
{
    CProductStructureView* pStructureView = m_pHost->ShowProductStructureView();
    CTreeGrid& grid = pStructureView->Grid()->Grid();
    // The top-level node of the second invoice: one washer.
    int nRow = -1;
    for (int r = 1; r < grid.GetRowCount(); ++r)
        if (grid.GetRowTreeNode(r)->m_nLevel == 0 && grid.GetItemText(r, 1).contains(U("QV-0002")))
            nRow = r;
    ASSERT_GT(nRow, 0) << Column(grid).join(u',').toStdString();
    grid.SetCheck(nRow, 1, true);
    std::list<CInforDbObjectID> checked;
    pStructureView->CollectCheckedNodes(checked);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked.front(), pStructureView->RowNode(nRow)->ObjectId());

    CUserBomView* pView = NewBomTab(m_pHost, m_pDefine);
    ASSERT_NE(pView, nullptr);
    EXPECT_EQ(Column(pView->Grid()->Grid()), QStringList{U("垫圈")});
    EXPECT_EQ(Column(pView->Grid()->Grid(), 2), QStringList{U("1")});
}

TEST_F(TableViewsTest, DeletingAnAssemblyKeepsItsChildrenInItsPlace)
{
    CProductStructureView* pView = m_pHost->ShowProductStructureView();
    CTreeGrid& grid = pView->Grid()->Grid();
    int nRow = -1;
    for (int r = 1; r < grid.GetRowCount() && nRow < 0; ++r)
        if (grid.GetRowTreeNode(r)->m_nLevel == 0 && !grid.GetRowTreeNode(r)->m_children.empty())
            nRow = r;
    ASSERT_GT(nRow, 0);
    CProductStructureNode* pAssembly = pView->RowNode(nRow);
    // The ids are copied before the deletion, because the node may not be used after it; they are
    // looked up among the top-level nodes later.
    std::vector<CInforDbObjectID> children;
    for (const auto& child : pAssembly->Children())
        children.push_back(child->ObjectId());
    ASSERT_FALSE(children.empty());
    const size_t nWindows = m_pDoc->Project().DrawingWindowList.size();
    const QStringList before = Column(grid);

    // The header as context row and nothing checked: no question, only a refill.
    pView->SetContextCell(0, 1);
    ASSERT_TRUE(pView->OnCommand(CProductStructureView::ID_DELETE));
    EXPECT_TRUE(m_pHost->m_questions.isEmpty());
    EXPECT_EQ(Column(grid), before);

    // A refused question leaves the grid alone but is recorded. The list holds one entry because
    // the header case before it asked nothing.
    m_pHost->m_bAnswer = false;
    pView->SetContextCell(nRow, 1);
    ASSERT_TRUE(pView->OnCommand(CProductStructureView::ID_DELETE));
    EXPECT_EQ(m_pHost->m_questions, QStringList{U("确定要删除当前项？")});
    EXPECT_EQ(Column(grid), before) << "cancelled";

    m_pHost->m_bAnswer = true;
    ASSERT_TRUE(pView->OnCommand(CProductStructureView::ID_DELETE));
    // before counts the data rows, GetRowCount also the header: of n data rows n - 1 are left, and
    // with the header that is n again.
    EXPECT_EQ(grid.GetRowCount(), static_cast<int>(before.size()));
    QvSmartPtr<CProductStructure> structure = Open<CProductStructure>(m_pDoc->Project().ProductStructureID);
    std::vector<CInforDbObjectID> topLevel;
    // Stays null for the first node, whose previous link is therefore not compared; from the
    // second on, m_prevCusinID has to name the node before it.
    CProductStructureNode* pPrev = nullptr;
    for (const auto& top : structure->m_rootNode.Children())
    {
        topLevel.push_back(top->ObjectId());
        EXPECT_TRUE(top->m_parentID.IsNull());
        if (pPrev)
        {
            EXPECT_EQ(top->m_prevCusinID, pPrev->ObjectId());
        }
        pPrev = top.Get();
    }
    for (const CInforDbObjectID& child : children)
        EXPECT_NE(std::find(topLevel.begin(), topLevel.end(), child), topLevel.end())
            << "the children take the assembly's place";
    EXPECT_EQ(m_pDoc->Project().DrawingWindowList.size(), nWindows - 1) << "its invoice leaves the task";

    // Checked rows are deleted after one question.
    m_pHost->m_questions.clear();
    // Checked rows take precedence over the context cell, which was last set to nRow: the question
    // is the one for several items and is asked once for both rows.
    grid.SetCheck(1, 1, true);
    grid.SetCheck(2, 1, true);
    const int nRows = grid.GetRowCount();
    ASSERT_TRUE(pView->OnCommand(CProductStructureView::ID_DELETE));
    EXPECT_EQ(m_pHost->m_questions, QStringList{U("确定要删除所有选中项？")});
    EXPECT_LT(grid.GetRowCount(), nRows);
}

TEST_F(TableViewsTest, AStructureWithoutFieldsTakesColumnsFromTheConfiguration)
{
    CPressyardDoc empty(&m_recorder);
    ASSERT_TRUE(empty.OnNewDocument());
    QvSmartPtr<CProductStructure> structure = Open<CProductStructure>(empty.Project().ProductStructureID);
    ASSERT_TRUE(structure);
    // Without fields of its own the structure falls back on the property table configured below.
    structure->m_tablePrototype.RemoveAll();
    QvSmartPtr<CInforKestrinConfig> config = Open<CInforKestrinConfig>(empty.Project().InforKestrinConfig());
    ASSERT_TRUE(config);
    CInforTableConfig properties(U("属性"));
    properties.m_nFlag = CInforTableConfig::eProperty;
    // The first field shows its label, the second has none and shows its name, the third carries
    // the flag 0x8 and is left out: two columns plus the serial column make 3.
    properties.m_fields.emplace_back(U("代号"), U("图号"), VT_BSTR, 0, DwRect());
    properties.m_fields.emplace_back(U("名称"), QString(), VT_BSTR, 0, DwRect());
    properties.m_fields.emplace_back(U("备注"), U("备注"), VT_BSTR, 0x8, DwRect());
    config->AppendTableConfig(properties);
    CProductStructureView view(&empty, m_pHost);
    view.OnUpdate();
    const CTreeGrid& grid = view.Grid()->Grid();
    ASSERT_EQ(grid.GetColumnCount(), 3) << "hidden fields are left out";
    EXPECT_EQ(grid.GetItemText(0, 1), U("图号"));
    EXPECT_EQ(grid.GetItemText(0, 2), U("名称")) << "a field without label shows its name";
    EXPECT_EQ(grid.GetRowCount(), 1) << "no rows";
}

TEST_F(TableViewsTest, TableOutputDialogListsTicksAndExports)
{
    m_pHost->ShowProductStructureView();
    // Copies of the fixture's definition under new names. Their tabs follow the two fixed ones and
    // the product structure, so 甲表, 乙表 and 丙表 are tabs 3, 4 and 5.
    for (const char* name : {"甲表", "乙表", "丙表"})
    {
        auto* pDefine = new CBomDefine(*m_pDefine);
        pDefine->m_strName = U(name);
        QvSmartPtr<CBOMConfig> config = Open<CBOMConfig>(m_pDoc->Project().BomConfig());
        config->AppendBomDefine(pDefine);
        ASSERT_NE(NewBomTab(m_pHost, pDefine), nullptr);
    }
    m_pTabs->setTabText(0, U("发票打印").toLower());
    m_pTabs->setCurrentIndex(4); // 乙表
    // Table names from top to bottom, with a star behind a ticked one.
    auto listed = [](const CTableOutputDlg& dialog)
    {
        QStringList items;
        for (int i = 0; i < dialog.TableList()->topLevelItemCount(); ++i)
            items << dialog.TableList()->topLevelItem(i)->text(0) +
                         (dialog.TableList()->topLevelItem(i)->checkState(0) == Qt::Checked ? "*" : "");
        return items;
    };
    {
        // Opened from a table view, the dialog ticks the current tab's table; opened from the main
        // frame further down, it ticks the whole list. The default folder is that of the invoices.
        CTableOutputDlg dialog(m_pDoc.get(), m_pHost, nullptr, CTableOutputDlg::eOwnerTableView);
        EXPECT_EQ(listed(dialog), (QStringList{U("产品结构"), U("甲表"), U("乙表*"), U("丙表")}));
        EXPECT_EQ(dialog.DefaultLocation(), m_strInvoices + u'/');
        EXPECT_EQ(dialog.LocationBox()->currentText(), m_strInvoices + u'/');
        EXPECT_TRUE(dialog.OneFileButton()->isChecked());
        WriteGrab(&dialog, QStringLiteral("table-output-dialog"));
    }
    CTableOutputDlg dialog(m_pDoc.get(), m_pHost, nullptr, CTableOutputDlg::eOwnerMainFrame);
    EXPECT_EQ(listed(dialog), (QStringList{U("产品结构*"), U("甲表*"), U("乙表*"), U("丙表*")}));
    dialog.OnDeselectAll();
    dialog.OnOK();
    EXPECT_EQ(m_pHost->m_messages, QStringList{U("没有被选中的表项")});
    // Item 0, the product structure, stays unticked, so the run below covers the three bills of
    // materials.
    for (int i = 1; i < 4; ++i)
        dialog.TableList()->topLevelItem(i)->setCheckState(0, Qt::Checked);

    const QString strOut = m_dir.filePath(QStringLiteral("输出"));
    QDir().mkpath(strOut);
    int nBrowsed = 0;
    // Replaces the folder chooser: the first two calls return the same folder, the third an empty
    // string, which the dialog takes as cancelled.
    dialog.m_browseFolder = [&](QWidget*, const QString& strTitle, const QString&)
    {
        EXPECT_EQ(strTitle, U("选择EXCEL的导出路径"));
        return nBrowsed++ < 2 ? strOut : QString();
    };
    dialog.OnBrowse();
    dialog.OnBrowse();
    dialog.OnBrowse(); // cancelled
    EXPECT_EQ(dialog.LocationBox()->count(), 2) << "one entry for a folder browsed twice";
    EXPECT_EQ(dialog.LocationBox()->currentText(), strOut + u'/');

    m_pHost->m_messages.clear();
    // An empty path and a folder that does not exist are refused with the path message. /proc
    // below does exist, so it passes this check and fails later, when the file is created.
    for (const QString& strBad : {QString(), m_dir.filePath(QStringLiteral("无此目录"))})
    {
        dialog.LocationBox()->setEditText(strBad);
        dialog.OnOK();
    }
    EXPECT_EQ(m_pHost->m_messages, (QStringList{U("路径无效，请重新填写"), U("路径无效，请重新填写")}));

    // A folder that cannot be written: a clear error, nothing written, the dialog stays open.
    m_pHost->m_messages.clear();
    m_pHost->m_reports.clear();
    dialog.LocationBox()->setEditText(QStringLiteral("/proc"));
    dialog.OnOK();
    ASSERT_EQ(m_pHost->m_messages.size(), 1);
    EXPECT_TRUE(m_pHost->m_messages.front().startsWith(QStringLiteral("Couldn't create the file!")));
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(m_pHost->m_opened.isEmpty());
    EXPECT_EQ(m_pHost->m_reports.back(), U("输出遇到错误！"));

    m_pHost->m_reports.clear();
    dialog.LocationBox()->setEditText(strOut);
    dialog.OnOK();
    // The names go to the exporter from the bottom of the list up, and the workbook turns them
    // round again: its sheets are 甲表, 乙表, 丙表.
    EXPECT_EQ(dialog.LastRunNames(), (QStringList{U("丙表"), U("乙表"), U("甲表")}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_pHost->m_opened, QStringList{strOut});
    EXPECT_EQ(m_pHost->m_reports, (QStringList{U("正在输出报表..."), U("输出报表完成")}));
    const QString strFile =
        strOut + u'/' + CTableExport::SafeFileName(m_pDoc->GetTitle()) + QStringLiteral(".xlsx");
    ASSERT_EQ(m_pDoc->m_arrExportedTableFiles, QStringList{strFile});
    const XlsxBook book = ReadXlsx(strFile.toStdString());
    ASSERT_TRUE(book.ok);
    ASSERT_EQ(book.sheets.size(), 3u);
    EXPECT_EQ(book.sheets[0].name, "甲表");
    EXPECT_EQ(book.sheets[2].name, "丙表");
    EXPECT_EQ(book.sheets[1].Text("A1"), "乙表");
    EXPECT_EQ(book.sheets[1].Text("B3"), "名称");
    EXPECT_EQ(book.sheets[1].Text("B4"), "垫圈");
    EXPECT_EQ(book.sheets[1].Text("C5"), "5");
}

TEST_F(TableViewsTest, TableOutputDialogOfATaskWithoutInvoicesListsNothing)
{
    CPressyardDoc empty(&m_recorder);
    ASSERT_TRUE(empty.OnNewDocument());
    CTableOutputDlg dialog(&empty, m_pHost, nullptr, CTableOutputDlg::eOwnerMainFrame);
    EXPECT_EQ(dialog.TableList()->topLevelItemCount(), 0);
    EXPECT_TRUE(dialog.LocationBox()->currentText().isEmpty());
    // Selection and path are both missing here, and the single message is about the selection, so
    // that is checked first and ends the attempt.
    dialog.OnOK();
    EXPECT_EQ(m_pHost->m_messages, QStringList{U("没有被选中的表项")});
}

// The comparison works on strings alone and needs no document. 螺栓 ranks by 螺 (0), 螺母M8 by 螺母 (1),
// 垫圈 by 垫 (2). A text without a dictionary word, such as 轴, comes after these, an empty one before
// them. Within one word numbers compare by value, 垫2 before 垫10, and a trailing blank makes no
// difference.
TEST(BomDictionary, ComparisonKeepsKeywordGroupsInDictionaryOrder)
{
    const QStringList dictionary = {QStringLiteral("螺"), QStringLiteral("螺母"), QStringLiteral("垫")};
    // sign is the result before the grid turns it round for a descending sort. 螺栓 against 垫圈 gives
    // 1 there, becomes -1 and keeps 螺栓 in front; 轴 against 垫圈 gives -1, becomes 1 and leaves 轴
    // behind.
    struct Case
    {
        const char* first;
        const char* second;
        bool ascending;
        int sign;
    } cases[] = {
        {"螺栓", "垫圈", true, -1},  {"螺栓", "垫圈", false, 1}, // the grid reverses descending comparisons
        {"螺母M8", "螺栓", true, 1}, // the longest keyword decides: 螺母 ranks after 螺
        {"垫圈", "轴", true, -1},    {"轴", "垫圈", false, -1},  {"", "垫圈", true, -1},
        {"螺栓", "螺栓", false, 0},  {"10", "9", true, 1},       {"垫2", "垫10", true, -1},
        {"垫 ", "垫", true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        const int n = CUserBomView::CompareByDictionary(QString::fromUtf8(c.first),
                                                        QString::fromUtf8(c.second), dictionary, c.ascending);
        EXPECT_EQ(n < 0 ? -1 : (n > 0 ? 1 : 0), c.sign);
    }
}

TEST_F(TableViewsTest, TheModifyConfigurationCommandOpensTheTasksConfigurationEditor)
{
    CProductStructureView* pView = m_pHost->ShowProductStructureView();
    ASSERT_NE(pView, nullptr);
    QString strTitle;
    // Armed before the command, because OnCommand does not return while the modal editor is open.
    // The timer fires in the editor's event loop, takes the title and closes the window, which
    // lets OnCommand return.
    QTimer::singleShot(0,
                       [&]
                       {
                           if (QWidget* pDialog = QApplication::activeModalWidget())
                           {
                               strTitle = pDialog->windowTitle();
                               pDialog->close();
                           }
                       });
    ASSERT_TRUE(pView->OnCommand(CProductStructureView::ID_MODIFY_CONFIG));
    EXPECT_EQ(strTitle, QStringLiteral("修改项目配置"));
}

// The columns of a bill of materials that show invoice fields tell the spreadsheet export their kinds;
// others stay plain, and a refill with other fields forgets the kinds of before.
TEST_F(TableViewsTest, InvoiceColumnsOfABillOfMaterialsCarryTheirKinds)
{
    m_pDefine->m_strTableFields =
        U("[名称/名称],[日期/-InvoiceDate-],[金额/-InvoiceAmount-],[号码/-InvoiceNumber-],[文件/-FileName-]");
    // The prototype is derived from the field string, so it is rebuilt after the string changes
    // and before the tab is opened.
    m_pDefine->InitialSummarizePrototype();
    CUserBomView* pView = NewBomTab(m_pHost, m_pDefine);
    ASSERT_NE(pView, nullptr);
    const CTreeGrid& grid = pView->Grid()->Grid();
    ASSERT_EQ(grid.GetColumnCount(), 6);
    EXPECT_EQ(grid.GetItemText(0, 2), U("日期"));
    // The index is the grid column, 0 being the serials. The invoice number counts as text, which
    // lets the export keep its leading zeros; the file name is a field too but stays plain.
    const CTreeGrid::ColumnKind kinds[] = {CTreeGrid::eColumnPlain, CTreeGrid::eColumnPlain,
                                           CTreeGrid::eColumnDate,  CTreeGrid::eColumnAmount,
                                           CTreeGrid::eColumnText,  CTreeGrid::eColumnPlain};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(grid.GetColumnKind(c), kinds[c]) << c;

    m_pDefine->m_strTableFields = U("[名称/名称],[数量/-Sum1-],[文件/-FileName-]");
    // The open table has a prototype of its own, so the rebuilt one is also assigned to it before
    // the refill.
    m_pDefine->InitialSummarizePrototype();
    *pView->GetBomTable()->GetSummarizePrototype() = *m_pDefine->GetSummarizePrototype();
    pView->OnUpdate();
    // Columns 2 and 3 were date and amount before; a kind left over there would make the export
    // treat quantities and file names as such.
    for (int c = 0; c < grid.GetColumnCount(); ++c)
        EXPECT_EQ(grid.GetColumnKind(c), CTreeGrid::eColumnPlain) << c;
}
