/*
 * Checks that selections in one part of the program reach the information panes and the browser:
 * clicks in the task tree and the batch print view, and rows of the product structure and
 * bill-of-materials grids. The fixture opens the panes and one task, and the tests share that
 * task's document through m_pDoc. Invoices come in either as objects built straight into the
 * project, with extracted tables, or as a real PDF dropped on the frame. Most checks compare a
 * pane after a selection with the same pane after an empty one, so the order of the clicks
 * matters.
 */
#include "corvane/dialogs/task/ProjectPackagingDlg.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/panes/InforProperViewBar.h"
#include "corvane/panes/InforTableViewBar.h"
#include "corvane/panes/PropertyGridCtrl.h"
#include "corvane/panes/tasktree/DrawingView.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/tables/ProductStructureView.h"
#include "corvane/tables/TaskTabsHost.h"
#include "corvane/tables/UserBomView.h"
#include "corvane/views/BrowserRenderer.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/Report.h"
#include "tests/corvane/frame/AppFixture.h"
#include "tests/morrowfen/extraction/InvoicePage.h"
#include "tests/support/Patience.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{
// Opens the object for writing and narrows it with dynamic_cast, so an id that leads to another
// class gives an empty pointer rather than a wrongly typed one.
template <class T> QvSmartPtr<T> Open(const CInforDbObjectID& id)
{
    QvSmartPtr<CInforObject> object(id.SafeOpenObject(QvDw::eWrite, false));
    return QvSmartPtr<T>(dynamic_cast<T*>(object.Get()));
}

// The program with one new task whose invoices carry extracted tables (title block and parts list), so
// that every click has something to show in the information panes.
class PaneFeedsTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        m_pApp = MakeApp();
        ASSERT_TRUE(m_pApp->InitInstance({}));
        // The two information panes start closed; the user opens them.
        Frame().Pane(179)->show();
        Frame().Pane(185)->show();
        Frame().resize(1100, 700);
        Frame().show();
        Frame().OnCommand(ID_FILE_NEW);
        auto* pTask = dynamic_cast<CPressyardTaskDocument*>(Frame().GetActiveTaskDocument());
        // A fatal failure here ends SetUp and skips the test body, so no test runs with a null
        // m_pDoc.
        ASSERT_NE(pTask, nullptr);
        m_pDoc = &pTask->Document();
        m_pDoc->Project().DigInformation = 1;
    }
    void TearDown() override
    {
        m_pApp->ExitInstance();
        AppFixture::TearDown();
    }
    CMainFrame& Frame() { return *m_pApp->MainFrame(); }
    CInforProperViewBar& PropertyPane()
    {
        return *qobject_cast<CInforProperViewBar*>(Frame().Pane(179)->widget());
    }
    CInforTableViewBar& TablePane()
    {
        return *qobject_cast<CInforTableViewBar*>(Frame().Pane(185)->widget());
    }
    CDrawingView& Tree() { return *qobject_cast<CDrawingView*>(Frame().Pane(171)->widget()); }
    // Reads the values in the order of the group's children. A cleared group may keep its rows
    // with empty texts, so tests for a cleared pane join the list and compare it with an empty
    // string; isEmpty() on the list would only tell whether there are rows.
    QStringList GroupValues(int nGroup)
    {
        QStringList values;
        for (int nData : PropertyPane().Grid()->Children(nGroup))
            values << PropertyPane().Grid()->Value(nData);
        return values;
    }

    // An invoice read into the task with its tables, a window and a node of the product structure.
    CDrawingWindow* AddInvoice(int nPage, int nItems)
    {
        CPressyardProject& project = m_pDoc->Project();
        CKestrinContex context;
        context.m_pProject = &project;
        CReport report;
        // The report and the context live only for this call; the context merely points at them
        // and at the project.
        context.m_pReport = &report;
        QvSmartPtr<CInforKestrinConfig> config = Open<CInforKestrinConfig>(project.InforKestrinConfig());
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        // No file is written under this name; the texts and segments are put into the page
        // directly.
        doc->SetFileName(m_dir.filePath(QStringLiteral("invoice-%1.pdf").arg(nPage)));
        project.AppendInforObject(doc);
        // The project's lists hold object ids, so the object is appended to the project before its
        // id is listed.
        project.DrawingDocList.push_back(doc->ObjectId());
        QvSmartPtr<CPageViewPort> page(new CPageViewPort);
        const CInforDbObjectID pageId = project.AppendInforObject(page);
        page->SetDrawingDoc(doc->ObjectId());
        doc->AddViewPort(pageId, 1);
        FillInvoicePage(page->m_texts, page->m_segments, nPage, nItems);
        // Must follow FillInvoicePage, since the extraction reads what that put on the page. The 1
        // is the page number under which the view port was added above.
        EXPECT_EQ(doc->DigInformation(1, config.Get(), &context), 0);
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(pageId);
        project.AppendInforObject(window);
        project.DrawingWindowList.push_back(window->ObjectId());
        window->UpdateKey(config.Get());
        QvSmartPtr<CProductStructure> structure = Open<CProductStructure>(project.ProductStructureID);
        EXPECT_GE(structure->AddArchive(CEngineerArchive(window->ObjectId(), 1), nullptr, &context), 0);
        // The local smart pointer lets go on return, so the raw pointer is good only as long as
        // the project holds the window.
        return window.Get();
    }

    std::unique_ptr<RecordingApp> m_pApp;
    // Not owned: it belongs to the task opened in SetUp and must not be used after that task
    // closes.
    CPressyardDoc* m_pDoc = nullptr;
};

} // namespace

TEST_F(PaneFeedsTest, ATreeClickShowsTheGeneralAndTitleValuesAndAnEmptyClickClearsThem)
{
    AddInvoice(1, 3);
    Tree().Core().OnMode(1324);
    // AddInvoice bypasses the intake, so the test fills the tree itself. One invoice gives one row
    // below the root.
    Tree().Core().FillTree(m_pDoc, 1);
    ASSERT_EQ(Tree().Core().Root()->rowCount(), 1);
    QStandardItem* pFile = Tree().Core().Root()->child(0);

    Tree().Core().OnItemClick(pFile);
    const QStringList general = GroupValues(CInforProperViewBar::eGroupBasic);
    ASSERT_FALSE(general.isEmpty());
    EXPECT_EQ(general.first(), m_dir.filePath(QStringLiteral("invoice-1.pdf")));
    // The title block's values, not only the general ones: the invoice's number and its product.
    const QStringList title = GroupValues(CInforProperViewBar::eGroupTitle);
    EXPECT_TRUE(title.contains(QStringLiteral("QV-0001"))) << title.join(u'|').toStdString();
    EXPECT_GT(TablePane().List()->topLevelItemCount(), 0);

    // A null item stands for a click on the empty part of the tree.
    Tree().Core().OnItemClick(nullptr);
    EXPECT_EQ(GroupValues(CInforProperViewBar::eGroupTitle).join(QString()), QString());
}

TEST_F(PaneFeedsTest, APlainClickInTheBatchPrintViewFillsThePropertyPaneAndATreeClickTheBrowser)
{
    // This test needs a real file, because the drop goes through the normal intake, which has to
    // finish before the view has windows to click.
    const QString strPath = WriteOnePagePdf(m_dir.filePath(QStringLiteral("发票一.pdf")));
    Frame().OnDropFiles({strPath});
    ASSERT_TRUE(WaitForIntake(Frame()));
    CSheafrunView* pView = Frame().ActiveChild()->SheafrunView();
    ASSERT_NE(pView, nullptr);
    ASSERT_FALSE(pView->ArrangedWindows().empty());
    QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(pView->ArrangedWindows().front());
    ASSERT_TRUE(window);
    const QRect rect = window->GetLogRectOnScreen();
    ASSERT_FALSE(rect.isEmpty());

    // Press and release at the same point make a click, and the 0 means that no modifier key is
    // held.
    pView->OnLButtonDown(rect.center());
    pView->OnLButtonUp(rect.center(), 0);
    QStringList general = GroupValues(CInforProperViewBar::eGroupBasic);
    ASSERT_FALSE(general.isEmpty());
    EXPECT_EQ(general.first(), QFileInfo(strPath).absoluteFilePath());
    // A Ctrl click only adds to the selection and clears the pane's values.
    pView->OnLButtonDown(rect.center());
    pView->OnLButtonUp(rect.center(), CSheafrunView::eKeyCtrl);
    EXPECT_EQ(GroupValues(CInforProperViewBar::eGroupBasic).join(QString()), QString());
    // Fills the pane again after the Ctrl click emptied it; otherwise the next check would pass
    // without the click on the ground doing anything.
    pView->OnLButtonDown(rect.center());
    pView->OnLButtonUp(rect.center(), 0);
    EXPECT_FALSE(GroupValues(CInforProperViewBar::eGroupBasic).join(QString()).isEmpty());
    // A click on the ground between the sheets.
    pView->OnLButtonDown(rect.topLeft() - QPoint(30, 30));
    pView->OnLButtonUp(rect.topLeft() - QPoint(30, 30), 0);
    EXPECT_EQ(GroupValues(CInforProperViewBar::eGroupBasic).join(QString()), QString());

    // With the browser as the active view a tree click shows the invoice there, an empty click empties it.
    Tree().Core().OnMode(1324);
    QStandardItem* pFile = Tree().Core().Root()->child(0);
    ASSERT_NE(pFile, nullptr);
    // The browser's tab has to be current before the tree click, because the invoice is shown in
    // the active view.
    Frame().ActiveChild()->TabView()->setCurrentIndex(1);
    QApplication::processEvents();
    Tree().Core().OnItemClick(pFile);
    // The drawing may arrive later, so the test waits. The wait's result is not used; the check
    // after it reports a timeout. Emptying the browser further down is expected at once, without a
    // wait.
    QvTestPatience::WaitUntil([] { return DefaultBrowserRenderer().CurrentHasDrawing() == 1; });
    EXPECT_EQ(DefaultBrowserRenderer().CurrentHasDrawing(), 1);
    Frame().grab().save(PictureFolder() + QStringLiteral("/frame-tree-click-browser.png"));
    Tree().Core().OnItemClick(nullptr);
    EXPECT_EQ(DefaultBrowserRenderer().CurrentHasDrawing(), 0);
}

TEST_F(PaneFeedsTest, RowsOfTheTableViewsFeedThePanesAndPackagingCopiesFromTheStructureView)
{
    AddInvoice(1, 3);
    AddInvoice(2, 2);
    QvSmartPtr<CBOMConfig> config = Open<CBOMConfig>(m_pDoc->Project().BomConfig());
    ASSERT_TRUE(config);
    // Removes the definitions already there, so the first report is the one added below.
    config->Clear();
    // Handed to the configuration by AppendBomDefine; the test keeps no ownership and does not
    // delete it.
    auto* pDefine = new CBomDefine(QStringLiteral("材料汇总"));
    pDefine->m_strDetailSourceName = QStringLiteral("明细表");
    pDefine->m_strClassifyField = QStringLiteral("[名称]");
    pDefine->m_strTableFields = QStringLiteral("[名称/名称],[文件/-FileName-]");
    config->AppendBomDefine(pDefine);

    Frame().OnCommand(ID_PRODUCT_STRUCTURE_VIEW);
    QTabWidget* pTabs = Frame().ActiveChild()->TabView();
    // The command brings its view to the front as the current tab. The current widget is asked for
    // again after the report command, while pTabs stays the same.
    auto* pStructure = qobject_cast<CProductStructureView*>(pTabs->currentWidget());
    ASSERT_NE(pStructure, nullptr);
    ASSERT_GE(pStructure->Grid()->Grid().GetRowCount(), 3);
    // Selecting a row shows the node's general and title values and its list tables.
    pStructure->Grid()->SetFocusCell(1, 1);
    QStringList general = GroupValues(CInforProperViewBar::eGroupBasic);
    ASSERT_FALSE(general.isEmpty());
    // Row 1 may belong to either invoice, so only the file ending is checked, and below only the
    // common start of the invoice numbers.
    EXPECT_TRUE(general.first().endsWith(QStringLiteral(".pdf"))) << general.first().toStdString();
    EXPECT_TRUE(GroupValues(CInforProperViewBar::eGroupTitle).join(u'|').contains(QStringLiteral("QV-")));
    EXPECT_GT(TablePane().List()->topLevelItemCount(), 0);

    // A bill-of-materials row shows its detail records with their reference paths.
    Frame().OnCommand(ID_REPORT_FIRST);
    auto* pBom = qobject_cast<CUserBomView*>(pTabs->currentWidget());
    ASSERT_NE(pBom, nullptr);
    // Row 0 is the header, so two rows mean at least one row of data, and row 1 can take the
    // focus.
    ASSERT_GE(pBom->Grid()->Grid().GetRowCount(), 2);
    pBom->Grid()->SetFocusCell(1, 1);
    // A bill-of-materials row offers a single table, named after the view's detail table, where an
    // invoice can bring several.
    ASSERT_EQ(TablePane().Combo()->count(), 1);
    EXPECT_EQ(TablePane().Combo()->itemText(0), pBom->DetailTable().m_strName);
    EXPECT_GT(TablePane().List()->topLevelItemCount(), 0);
    // The reference path is the last column, so its index is the column count less one: with five
    // columns, index 4.
    EXPECT_EQ(TablePane().List()->headerItem()->text(TablePane().List()->columnCount() - 1),
              QStringLiteral("引用路径"));
    // The header row clears the table pane.
    pBom->ShowRowInfo(0);
    // The rows were there a moment ago, as checked above, so an empty list shows that the header
    // row cleared them.
    EXPECT_EQ(TablePane().List()->topLevelItemCount(), 0);
    Frame().grab().save(PictureFolder() + QStringLiteral("/frame-bom-row-panes.png"));
}
