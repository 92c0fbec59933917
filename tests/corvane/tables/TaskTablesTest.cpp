#include "corvane/dialogs/task/ProjectPackagingDlg.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/tables/ProductStructureView.h"
#include "corvane/tables/TableOutputDlg.h"
#include "corvane/tables/TaskTabsHost.h"
#include "corvane/tables/UserBomView.h"
#include "corvane/views/PressyardView.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/corvane/document/DocTestSupport.h"
#include "tests/corvane/tables/TablesTestSupport.h"
#include "tests/support/XlsxReadBack.h"
#include "tests/support/ZipReadBack.h"

#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTreeWidget>

#include <set>

namespace
{
constexpr int kInvoices = 240;

// The task's table tabs as the program has them: a real task document (its own host, its intake through
// the PDF reader with extraction on) shown in its tab view, with hundreds of invoices whose title blocks
// carry distinct drawing numbers.
class TaskTablesTest : public DocTestBase
{
protected:
    void SetUp() override
    {
        DocTestBase::SetUp();
        // The program's string table, as start-up installs it.
        m_pSavedStrings = CSharedGlobals::GetResourceInstance();
        CSharedGlobals::SetResourceInstance(&BuiltInStringTable());
        m_savedBoms = MainUserPreference::m_cBomConfig;
        MainUserPreference::m_cBomConfig.Initial(1);
        CReport report;
        ASSERT_TRUE(m_task.OnNewDocument(report));
        // What the "允许提取图纸信息" toggle gives the task.
        m_task.Document().Project().DigInformation = 1;
        m_pTabs = std::make_unique<CPressyardView>(&m_task.Document());
        m_pTabs->resize(1000, 600);
        m_pHost = CTaskTabsHost::Of(m_pTabs.get(), &m_task.Document(),
                                    [this](const CReport& shown)
                                    {
                                        for (unsigned i = 0; i < shown.nRecords(); ++i)
                                            m_reports << shown.recordDesc(i);
                                    });
        ASSERT_NE(m_pHost, nullptr);
        m_paths = WriteTitleBlockInvoices(m_dir.filePath(QStringLiteral("发票")), kInvoices);
        ASSERT_EQ(m_paths.size(), kInvoices);
    }
    void TearDown() override
    {
        m_pTabs.reset();
        MainUserPreference::m_cBomConfig = m_savedBoms;
        CSharedGlobals::SetResourceInstance(m_pSavedStrings);
        DocTestBase::TearDown();
    }

    CBomDefine* Define(const QString& strName)
    {
        QvSmartPtr<CInforObject> object(
            m_task.Document().Project().BomConfig().SafeOpenObject(QvDw::eRead, false));
        auto* pConfig = dynamic_cast<CBOMConfig*>(object.Get());
        return pConfig ? pConfig->GetBomDefineFromName(strName) : nullptr;
    }
    // The invoices taken in as the add commands do, then the views refreshed as the program's document
    // host refreshes them after an intake.
    void TakeInInvoices()
    {
        CReport report;
        ASSERT_EQ(m_task.AddFiles(m_paths, report), kInvoices);
        m_pHost->UpdateAllViews();
    }
    // The codes in a table's grid column, one per data row.
    static std::set<QString> Codes(const CTableViewBase& view, int nColumn)
    {
        std::set<QString> codes;
        const CTreeGrid& grid = view.Grid()->Grid();
        for (int r = grid.GetFixedRowCount(); r < grid.GetRowCount(); ++r)
            codes.insert(grid.GetItemText(r, nColumn));
        return codes;
    }
    static int Column(const CTableViewBase& view, const QString& strHeader)
    {
        const CTreeGrid& grid = view.Grid()->Grid();
        for (int c = 0; c < grid.GetColumnCount(); ++c)
            if (grid.GetItemText(0, c).remove(u' ') == strHeader)
                return c;
        return -1;
    }
    std::set<QString> AllCodes() const
    {
        std::set<QString> codes;
        for (int i = 0; i < kInvoices; ++i)
            codes.insert(InvoiceCode(i));
        return codes;
    }

    const QvStringTable* m_pSavedStrings = nullptr;
    CBOMConfig m_savedBoms;
    CPressyardTaskDocument m_task;
    std::unique_ptr<CPressyardView> m_pTabs;
    CTaskTabsHost* m_pHost = nullptr;
    QStringList m_paths;
    QStringList m_reports;
};
} // namespace

// Tabs opened before the invoices came hold them all once the task refreshes its views, and so do tabs
// opened afterwards.
TEST_F(TaskTablesTest, TabsOpenedBeforeAndAfterTheIntakeHoldEveryInvoice)
{
    CProductStructureView* pStructure = m_pHost->ShowProductStructureView();
    CUserBomView* pDrawings = NewBomTab(m_pHost, Define(QStringLiteral("图纸清单")));
    ASSERT_NE(pDrawings, nullptr);
    EXPECT_EQ(pStructure->Grid()->Grid().GetRowCount(), 1);
    EXPECT_EQ(pDrawings->Grid()->Grid().GetRowCount(), 1);

    TakeInInvoices();
    ASSERT_EQ(pStructure->Grid()->Grid().GetRowCount(), kInvoices + 1);
    const int nStructureCode = Column(*pStructure, QStringLiteral("代号"));
    ASSERT_GT(nStructureCode, 0);
    EXPECT_EQ(Codes(*pStructure, nStructureCode), AllCodes());
    ASSERT_EQ(pDrawings->Grid()->Grid().GetRowCount(), kInvoices + 1);
    const int nDrawingCode = Column(*pDrawings, QStringLiteral("代号"));
    ASSERT_GT(nDrawingCode, 0);
    EXPECT_EQ(Codes(*pDrawings, nDrawingCode), AllCodes());

    // Opened after the intake: filled at once.
    CUserBomView* pLater = NewBomTab(m_pHost, Define(QStringLiteral("图纸清单")));
    ASSERT_NE(pLater, nullptr);
    EXPECT_EQ(m_pTabs->tabText(m_pTabs->indexOf(pLater)), QStringLiteral("图纸清单1"));
    EXPECT_EQ(Codes(*pLater, nDrawingCode), AllCodes());
    m_pTabs->setCurrentWidget(pStructure);
    m_pTabs->show();
    WriteGrab(m_pTabs.get(), QStringLiteral("task-product-structure"));
    m_pTabs->setCurrentWidget(pDrawings);
    WriteGrab(m_pTabs.get(), QStringLiteral("task-drawing-list"));
}

// A settings change replaces the task's definitions under an open tab: the refresh sums it with the
// definition as it is now, and a tab whose definition went keeps its rows.
TEST_F(TaskTablesTest, AnOpenTabFollowsItsDefinitionWhenTheTasksDefinitionsAreReplaced)
{
    CUserBomView* pDrawings = NewBomTab(m_pHost, Define(QStringLiteral("图纸清单")));
    CUserBomView* pMaterials = NewBomTab(m_pHost, Define(QStringLiteral("材料清单")));
    ASSERT_TRUE(pDrawings && pMaterials);
    TakeInInvoices();
    ASSERT_EQ(pDrawings->Grid()->Grid().GetRowCount(), kInvoices + 1);

    // As a changed configuration is applied: the task's object assigned from the edited one, read afresh.
    QvSmartPtr<CInforObject> object(
        m_task.Document().Project().BomConfig().SafeOpenObject(QvDw::eWrite, false));
    auto* pConfig = dynamic_cast<CBOMConfig*>(object.Get());
    ASSERT_NE(pConfig, nullptr);
    CBOMConfig edited;
    edited.Initial(1);
    edited.GetBomDefineFromName(QStringLiteral("图纸清单"))->m_strTableFields = QStringLiteral("[图号/代号]");
    for (int i = 0; i < edited.GetBomDefineCount(); ++i)
        if (edited.GetBomDefineAt(i)->m_strName == QStringLiteral("材料清单"))
            edited.RemoveBomDefineAt(i--);
    *pConfig = edited;
    const int nMaterialRows = pMaterials->Grid()->Grid().GetRowCount();

    m_pHost->UpdateAllViews();
    EXPECT_EQ(pDrawings->GetBomDefine(), pConfig->GetBomDefineFromName(QStringLiteral("图纸清单")));
    ASSERT_EQ(pDrawings->Grid()->Grid().GetColumnCount(), 2);
    EXPECT_EQ(pDrawings->Grid()->Grid().GetItemText(0, 1), QStringLiteral("图号"));
    EXPECT_EQ(Codes(*pDrawings, 1), AllCodes());
    EXPECT_EQ(pMaterials->Grid()->Grid().GetRowCount(), nMaterialRows);
}

// The table output dialog offers the product structure with the bills of materials and writes each of
// them, header and every row, into the workbook.
TEST_F(TaskTablesTest, EveryOfferedTableIsWrittenWithItsHeaderAndRows)
{
    m_pHost->ShowProductStructureView();
    ASSERT_NE(NewBomTab(m_pHost, Define(QStringLiteral("图纸清单"))), nullptr);
    TakeInInvoices();

    const QString strOut = m_dir.filePath(QStringLiteral("out"));
    QDir().mkpath(strOut);
    CTableOutputDlg dialog(&m_task.Document(), m_pHost, m_pTabs.get(), CTableOutputDlg::eOwnerMainFrame);
    QStringList offered;
    for (int i = 0; i < dialog.TableList()->topLevelItemCount(); ++i)
        offered << dialog.TableList()->topLevelItem(i)->text(0);
    ASSERT_EQ(offered, QStringList({QStringLiteral("产品结构"), QStringLiteral("图纸清单")}));
    dialog.LocationBox()->setEditText(strOut);
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(m_task.Document().m_arrExportedTableFiles.size(), 1);

    const XlsxBook book = ReadXlsx(m_task.Document().m_arrExportedTableFiles.front().toStdString());
    ASSERT_TRUE(book.ok);
    ASSERT_EQ(book.sheets.size(), 2u);
    for (const XlsxSheet& sheet : book.sheets)
    {
        SCOPED_TRACE(sheet.name);
        const CTableViewBase* pView = m_pHost->FindTableView(QString::fromStdString(sheet.name));
        ASSERT_NE(pView, nullptr);
        const CTreeGrid& grid = pView->Grid()->Grid();
        EXPECT_EQ(sheet.Text("A3"), "序号");
        std::set<std::string> codes;
        const int nCode = Column(*pView, QStringLiteral("代号"));
        ASSERT_GT(nCode, 0);
        const char cCode = static_cast<char>('A' + nCode);
        for (int c = 1; c < grid.GetColumnCount(); ++c)
            EXPECT_EQ(sheet.Text(std::string(1, static_cast<char>('A' + c)) + "3"),
                      grid.GetItemText(0, c).toStdString());
        for (int r = 1; r < grid.GetRowCount(); ++r)
        {
            EXPECT_EQ(sheet.Text("A" + std::to_string(r + 3)), std::to_string(r));
            codes.insert(sheet.Text(std::string(1, cCode) + std::to_string(r + 3)));
        }
        EXPECT_EQ(codes.size(), static_cast<size_t>(kInvoices));
        EXPECT_EQ(codes.count(InvoiceCode(kInvoices - 1).toStdString()), 1u);
        // Nothing below the last row.
        EXPECT_EQ(sheet.Cell("A" + std::to_string(grid.GetRowCount() + 3)), nullptr);
    }
}

// A package holds every invoice of the task in its Drawing folder, whatever view is active.
TEST_F(TaskTablesTest, APackageHoldsEveryInvoiceInItsDrawingFolder)
{
    TakeInInvoices();
    m_pTabs->setCurrentIndex(0);
    CProjectPackagingDlg dialog(m_task.Document(), QStringLiteral("月度"));
    dialog.m_fnMessage = [](const QString& strText) { ADD_FAILURE() << strText.toStdString(); };
    const QString strZip = m_dir.filePath(QStringLiteral("月度.zip"));
    dialog.SetLocation(strZip);
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const QStringList entries = ZipEntries(dialog.m_strArchivePath);
    const QStringList drawings =
        entries.filter(QRegularExpression(QStringLiteral("^月度/Drawing/.+\\.pdf$")));
    EXPECT_EQ(drawings.size(), kInvoices);
    for (const QString& strPath : m_paths)
        EXPECT_TRUE(drawings.contains(QStringLiteral("月度/Drawing/") + QFileInfo(strPath).fileName()))
            << strPath.toStdString();
}

// A bill-of-materials tab deleted from its context menu takes its table out of the task: saved and opened
// again, the task brings back only the tabs it still has.
TEST_F(TaskTablesTest, ADeletedBillOfMaterialsTabStaysDeletedAfterSavingAndOpening)
{
    TakeInInvoices();
    ASSERT_NE(NewBomTab(m_pHost, Define(QStringLiteral("图纸清单"))), nullptr);
    ASSERT_NE(NewBomTab(m_pHost, Define(QStringLiteral("材料清单"))), nullptr);
    const QString strPath = m_dir.filePath(QStringLiteral("task.qzt"));
    CReport report;
    ASSERT_TRUE(m_task.OnSaveDocument(strPath, report));
    EXPECT_FALSE(m_task.IsModified());

    const int nDrawings = m_pTabs->indexOf(m_pHost->FindUserBomView(QStringLiteral("图纸清单")));
    ASSERT_EQ(nDrawings, 2);
    std::unique_ptr<QMenu> pMenu(m_pTabs->ContextMenuForTab(nDrawings));
    ASSERT_TRUE(pMenu);
    pMenu->actions().front()->trigger();
    EXPECT_EQ(m_pHost->FindUserBomView(QStringLiteral("图纸清单")), nullptr);
    EXPECT_EQ(m_task.Document().Project().BomTableArray.size(), 1u);
    EXPECT_TRUE(m_task.IsModified());
    ASSERT_TRUE(m_task.OnSaveDocument(strPath, report));

    CPressyardTaskDocument reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(strPath, report));
    CPressyardView tabs(&reopened.Document());
    CTaskTabsHost* pHost = CTaskTabsHost::Of(&tabs, &reopened.Document(), nullptr);
    EXPECT_EQ(AddStoredBomTabs(pHost), 1);
    ASSERT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.tabText(2), QStringLiteral("材料清单"));

    // A tab of the opened task is deleted the same way, its table with it.
    std::unique_ptr<QMenu> pAgain(tabs.ContextMenuForTab(2));
    ASSERT_TRUE(pAgain);
    pAgain->actions().front()->trigger();
    EXPECT_TRUE(reopened.Document().Project().BomTableArray.empty());
    ASSERT_TRUE(reopened.OnSaveDocument(strPath, report));
    CPressyardTaskDocument third;
    ASSERT_TRUE(third.OnOpenDocument(strPath, report));
    EXPECT_TRUE(third.Document().Project().BomTableArray.empty());
}

// Without extraction (a new task's default) the product structure still has a row for every invoice, and
// the drawing list, which sums the title blocks, has none.
TEST_F(TaskTablesTest, WithoutExtractionTheStructureListsTheInvoicesAndTheDrawingListIsEmpty)
{
    m_task.Document().Project().DigInformation = 0;
    CProductStructureView* pStructure = m_pHost->ShowProductStructureView();
    CUserBomView* pDrawings = NewBomTab(m_pHost, Define(QStringLiteral("图纸清单")));
    ASSERT_NE(pDrawings, nullptr);
    TakeInInvoices();
    EXPECT_EQ(pStructure->Grid()->Grid().GetRowCount(), kInvoices + 1);
    EXPECT_EQ(pDrawings->Grid()->Grid().GetRowCount(), 1);
    EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join(u'|').toStdString();
}
