#include "corvane/dialogs/task/ProjectPackagingDlg.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/tables/ProductStructureView.h"
#include "corvane/tables/TableOutputDlg.h"
#include "corvane/tables/UserBomView.h"
#include "corvane/views/PressyardView.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/corvane/frame/AppFixture.h"
#include "tests/corvane/tables/TablesTestSupport.h"
#include "tests/support/Patience.h"
#include "tests/support/XlsxReadBack.h"
#include "tests/support/ZipReadBack.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <set>

namespace
{
constexpr int kInvoices = 240;

// A menu text without its mnemonic and ellipsis, as the eye reads it.
QString Plain(QString strText)
{
    strText.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&|\\.\\.\\.|…")));
    return strText.trimmed();
}

QAction* ActionIn(const QList<QAction*>& actions, const QString& strText)
{
    for (QAction* pAction : actions)
        if (Plain(pAction->text()) == strText)
            return pAction;
    return nullptr;
}

// Clicks an item of an open menu with the mouse; false when the menu has no such item.
bool ClickMenuItem(QMenu* pMenu, const QString& strText)
{
    QAction* pAction = pMenu ? ActionIn(pMenu->actions(), strText) : nullptr;
    if (!pAction || !pAction->isEnabled())
        return false;
    QTest::mouseClick(pMenu, Qt::LeftButton, {}, pMenu->actionGeometry(pAction).center());
    return true;
}

// The popup menu open now (the last one shown), waiting for it a little.
QMenu* OpenPopup()
{
    for (int i = 0; i < 50; ++i)
    {
        QMenu* pShown = nullptr;
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pMenu = qobject_cast<QMenu*>(pWidget); pMenu && pMenu->isVisible())
                pShown = pMenu;
        if (pShown)
            return pShown;
        QTest::qWait(10);
    }
    return nullptr;
}

// Answers the next modal dialog of type T once it is shown (the call that opens it blocks meanwhile). A
// dialog the answer leaves open is closed after a while, as a failure, so that the run goes on.
template <class T> void WhenShown(std::function<void(T*)> answer)
{
    auto* pTimer = new QTimer;
    pTimer->setInterval(10);
    QObject::connect(pTimer, &QTimer::timeout, pTimer,
                     [pTimer, answer]
                     {
                         QPointer<T> pDialog = qobject_cast<T*>(QApplication::activeModalWidget());
                         if (!pDialog || !pDialog->isVisible())
                             return;
                         pTimer->stop();
                         pTimer->deleteLater();
                         answer(pDialog.data());
                         QTimer::singleShot(QvTestPatience::kMs,
                                            [pDialog]
                                            {
                                                if (pDialog && pDialog->isVisible())
                                                {
                                                    ADD_FAILURE() << "the answered dialog stayed open";
                                                    pDialog->reject();
                                                }
                                            });
                     });
    pTimer->start();
}

// The file dialog answered with a path in its name box and Enter (the path set at once: typed letter by
// letter, the box's completion list would take the Enter).
void TypeIntoFileDialog(const QString& strPath)
{
    WhenShown<QFileDialog>(
        [strPath](QFileDialog* pDialog)
        {
            auto* pName = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(pName, nullptr);
            pName->setText(strPath);
            QTest::keyClick(pName, Qt::Key_Return);
        });
}

// Folders the program asks the desktop to open, caught instead of opened.
class FolderCatcher : public QObject
{
    Q_OBJECT
public:
    QStringList m_opened;
public Q_SLOTS:
    void Open(const QUrl& url) { m_opened << url.toLocalFile(); }
};

// The program as it starts, with its frame, menus and task tabs, driven by the mouse and keys; the
// invoices come in dropped on the frame.
class TaskTablesFrameTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        m_bSavedShow = MainUserPreference::m_bShowSettingDlgWhileNewTask;
        m_bSavedDig = MainUserPreference::m_bDigInformation;
        MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_folders, "Open");
        m_pApp = MakeApp();
        ASSERT_TRUE(m_pApp->InitInstance({}));
        Frame().resize(1200, 800);
        Frame().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame(), QvTestPatience::kMs));
        m_paths = WriteTitleBlockInvoices(m_dir.filePath(QStringLiteral("发票")), kInvoices);
        ASSERT_EQ(m_paths.size(), kInvoices);
    }
    void TearDown() override
    {
        m_pApp->ExitInstance();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        MainUserPreference::m_bShowSettingDlgWhileNewTask = m_bSavedShow;
        MainUserPreference::m_bDigInformation = m_bSavedDig;
        AppFixture::TearDown();
    }

    CMainFrame& Frame() { return *m_pApp->MainFrame(); }
    CPressyardView* Tabs()
    {
        CTaskChildFrame* pChild = Frame().ActiveChild();
        return pChild ? qobject_cast<CPressyardView*>(pChild->TabView()) : nullptr;
    }
    CPressyardTaskDocument* Task()
    {
        return dynamic_cast<CPressyardTaskDocument*>(Frame().GetActiveTaskDocument());
    }
    // Opens a menu of the menu bar with the mouse and clicks the items of the path in turn.
    bool ChooseFromMenuBar(const QStringList& path)
    {
        QMenuBar* pBar = Frame().menuBar();
        QAction* pTop = ActionIn(pBar->actions(), path.front());
        if (!pTop)
            return false;
        QTest::mouseClick(pBar, Qt::LeftButton, {}, pBar->actionGeometry(pTop).center());
        QMenu* pMenu = pTop->menu();
        QvTestPatience::WaitUntil([pMenu] { return pMenu->isVisible(); });
        for (qsizetype n = 1; n < path.size(); ++n)
        {
            QAction* pItem = ActionIn(pMenu->actions(), path[n]);
            if (!pItem)
            {
                pMenu->close();
                return false;
            }
            if (QMenu* pSub = pItem->menu())
            {
                QTest::mouseMove(pMenu, pMenu->actionGeometry(pItem).center());
                QTest::mouseClick(pMenu, Qt::LeftButton, {}, pMenu->actionGeometry(pItem).center());
                QvTestPatience::WaitUntil([pSub] { return pSub->isVisible(); });
                pMenu = pSub;
                continue;
            }
            QTest::mouseClick(pMenu, Qt::LeftButton, {}, pMenu->actionGeometry(pItem).center());
        }
        QApplication::processEvents();
        return true;
    }
    // The invoices dropped on the frame from a file manager.
    void DropInvoices()
    {
        auto* pData = new QMimeData;
        QList<QUrl> urls;
        for (const QString& strPath : m_paths)
            urls << QUrl::fromLocalFile(strPath);
        pData->setUrls(urls);
        const QPoint at = Frame().rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, pData, Qt::LeftButton, {});
        QApplication::sendEvent(&Frame(), &enter);
        QDropEvent drop(at, Qt::CopyAction, pData, Qt::LeftButton, {});
        QApplication::sendEvent(&Frame(), &drop);
        EXPECT_TRUE(WaitForIntake(Frame()));
        // The task is saved and closed later: it must not change again after its saving.
        EXPECT_TRUE(WaitForInvoiceIdentities(Frame()));
        delete pData;
    }
    // A right click on a task tab: the tab's context menu opens.
    QMenu* RightClickTab(int nTab)
    {
        // What the window system makes of the right button on the tab: the menu request, which the tab bar
        // passes to its tab view.
        QTabBar* pBar = Tabs()->tabBar();
        const QPoint at = pBar->tabRect(nTab).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, pBar->mapToGlobal(at));
        QApplication::sendEvent(pBar, &event);
        return OpenPopup();
    }
    static std::set<QString> Codes(const CTableViewBase& view)
    {
        std::set<QString> codes;
        const CTreeGrid& grid = view.Grid()->Grid();
        int nColumn = -1;
        for (int c = 1; c < grid.GetColumnCount(); ++c)
            if (grid.GetItemText(0, c).remove(u' ') == QStringLiteral("代号"))
                nColumn = c;
        for (int r = 1; r < grid.GetRowCount() && nColumn > 0; ++r)
            codes.insert(grid.GetItemText(r, nColumn));
        return codes;
    }
    static std::set<QString> AllCodes()
    {
        std::set<QString> codes;
        for (int i = 0; i < kInvoices; ++i)
            codes.insert(InvoiceCode(i));
        return codes;
    }
    QString Grab(const QString& strName)
    {
        const QString strPath = PictureFolder() + u'/' + strName + QStringLiteral(".png");
        Frame().grab().save(strPath);
        return strPath;
    }

    std::unique_ptr<RecordingApp> m_pApp;
    FolderCatcher m_folders;
    QStringList m_paths;
    bool m_bSavedShow = false;
    bool m_bSavedDig = false;
};
} // namespace

// "允许提取图纸信息" switches extraction on and off again, for the defaults and the current task.
TEST_F(TaskTablesFrameTest, TheExtractionItemOfTheSettingsMenuIsAToggle)
{
    ASSERT_TRUE(ChooseFromMenuBar({QStringLiteral("文件"), QStringLiteral("新建任务")}));
    ASSERT_NE(Task(), nullptr);
    QAction* pItem = Frame().FindAction(ID_DIG_INFORMATION);
    ASSERT_NE(pItem, nullptr);
    EXPECT_EQ(Plain(pItem->text()), QStringLiteral("允许提取图纸信息"));
    MainUserPreference::m_bDigInformation = false;
    Frame().UpdateCommandStates();
    for (bool bOn : {true, false, true})
    {
        SCOPED_TRACE(bOn);
        ASSERT_TRUE(ChooseFromMenuBar({QStringLiteral("设置"), QStringLiteral("允许提取图纸信息")}));
        EXPECT_EQ(static_cast<bool>(MainUserPreference::m_bDigInformation), bOn);
        EXPECT_EQ(Task()->Document().Project().DigInformation != 0, bOn);
        EXPECT_EQ(pItem->isChecked(), bOn);
    }
}

// Tabs opened before the invoices come hold them all once they are in: the product structure and an open
// drawing list, refreshed by the program when its intake ends.
TEST_F(TaskTablesFrameTest, TabsOpenedBeforeTheInvoicesHoldThemAfterwards)
{
    ASSERT_TRUE(ChooseFromMenuBar({QStringLiteral("文件"), QStringLiteral("新建任务")}));
    ASSERT_NE(Task(), nullptr);
    MainUserPreference::m_bDigInformation = false;
    ASSERT_TRUE(ChooseFromMenuBar({QStringLiteral("设置"), QStringLiteral("允许提取图纸信息")}));
    ASSERT_TRUE(ChooseFromMenuBar({QStringLiteral("任务"), QStringLiteral("产品结构")}));
    auto* pStructure = qobject_cast<CProductStructureView*>(Tabs()->currentWidget());
    ASSERT_NE(pStructure, nullptr);
    ASSERT_TRUE(
        ChooseFromMenuBar({QStringLiteral("任务"), QStringLiteral("汇总报表"), QStringLiteral("图纸清单")}));
    auto* pDrawings = qobject_cast<CUserBomView*>(Tabs()->currentWidget());
    ASSERT_NE(pDrawings, nullptr);
    EXPECT_EQ(pStructure->Grid()->Grid().GetRowCount(), 1);
    EXPECT_EQ(pDrawings->Grid()->Grid().GetRowCount(), 1);

    DropInvoices();
    ASSERT_EQ(Task()->DocumentCount(), kInvoices);
    EXPECT_EQ(Codes(*pStructure), AllCodes());
    EXPECT_EQ(Codes(*pDrawings), AllCodes());
    Tabs()->setCurrentWidget(pStructure);
    QApplication::processEvents();
    Grab(QStringLiteral("frame-structure-opened-before"));
}

// The tables of a task of many invoices through the program's own menus: the product structure and the
// drawing list hold every invoice, the table output dialog of a tab's context menu writes them with their
// headers and rows, packaging puts the invoices into the package, and a tab deleted from its context menu
// stays deleted when the task is saved and opened again.
TEST_F(TaskTablesFrameTest, TheTablesOfATaskThroughItsMenus)
{
    ASSERT_TRUE(ChooseFromMenuBar({QStringLiteral("文件"), QStringLiteral("新建任务")}));
    ASSERT_NE(Task(), nullptr);
    MainUserPreference::m_bDigInformation = false;
    ASSERT_TRUE(ChooseFromMenuBar({QStringLiteral("设置"), QStringLiteral("允许提取图纸信息")}));
    DropInvoices();
    ASSERT_EQ(Task()->DocumentCount(), kInvoices);

    ASSERT_TRUE(ChooseFromMenuBar({QStringLiteral("任务"), QStringLiteral("产品结构")}));
    auto* pStructure = qobject_cast<CProductStructureView*>(Tabs()->currentWidget());
    ASSERT_NE(pStructure, nullptr);
    EXPECT_EQ(Codes(*pStructure), AllCodes());
    ASSERT_TRUE(
        ChooseFromMenuBar({QStringLiteral("任务"), QStringLiteral("汇总报表"), QStringLiteral("图纸清单")}));
    auto* pDrawings = qobject_cast<CUserBomView*>(Tabs()->currentWidget());
    ASSERT_NE(pDrawings, nullptr);
    EXPECT_EQ(Tabs()->tabText(Tabs()->currentIndex()), QStringLiteral("图纸清单"));
    EXPECT_EQ(Codes(*pDrawings), AllCodes());
    Grab(QStringLiteral("frame-drawing-list"));
    // A summary table's tab is a view of its own kind: neither tool bar, all four information panes.
    EXPECT_EQ(Frame().LastViewKind(), 2);
    EXPECT_FALSE(Frame().StandardToolBar()->isVisible());
    EXPECT_FALSE(Frame().BrowseToolBar()->isVisible());
    for (int nPane : {171, 220, 179, 185})
        EXPECT_TRUE(Frame().Pane(nPane)->isVisible()) << nPane;

    // 报表输出 from a data cell's context menu: the dialog ticks this tab's table; ticking all writes both.
    const QString strOut = m_dir.filePath(QStringLiteral("reports"));
    QDir().mkpath(strOut);
    QStringList offered;
    WhenShown<CTableOutputDlg>(
        [&](CTableOutputDlg* pDialog)
        {
            for (int i = 0; i < pDialog->TableList()->topLevelItemCount(); ++i)
                offered << pDialog->TableList()->topLevelItem(i)->text(0) +
                               (pDialog->TableList()->topLevelItem(i)->checkState(0) == Qt::Checked
                                    ? QStringLiteral("+")
                                    : QString());
            pDialog->grab().save(PictureFolder() + QStringLiteral("/table-output-dialog.png"));
            for (QPushButton* pButton : pDialog->findChildren<QPushButton*>())
                if (pButton->text() == QStringLiteral("全选"))
                    QTest::mouseClick(pButton, Qt::LeftButton);
            QLineEdit* pEdit = pDialog->LocationBox()->lineEdit();
            pEdit->selectAll();
            QTest::keyClicks(pEdit, strOut);
            for (QPushButton* pButton : pDialog->findChildren<QPushButton*>())
                if (pButton->text() == QStringLiteral("确定"))
                    QTest::mouseClick(pButton, Qt::LeftButton);
        });
    QWidget* pCells = pDrawings->Grid()->viewport();
    const QPoint cell(pDrawings->Grid()->columnViewportPosition(1) + 20,
                      pDrawings->Grid()->rowViewportPosition(0) + 5);
    const QPoint global = pCells->mapToGlobal(cell);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pDrawings->mapFromGlobal(global), global);
    QTimer::singleShot(0, [] { ClickMenuItem(OpenPopup(), QStringLiteral("报表输出")); });
    QApplication::sendEvent(pDrawings, &menuEvent);
    EXPECT_EQ(offered, QStringList({QStringLiteral("产品结构"), QStringLiteral("图纸清单+")}));
    ASSERT_EQ(Task()->Document().m_arrExportedTableFiles.size(), 1);
    // Named after the new task as the frame shows it; its print jobs take the same name.
    EXPECT_EQ(QFileInfo(Task()->Document().m_arrExportedTableFiles.front()).fileName(),
              Task()->GetTitle() + QStringLiteral(".xlsx"));
    EXPECT_EQ(Task()->Document().GetTitle(), Task()->GetTitle());
    EXPECT_EQ(m_folders.m_opened, QStringList{strOut});
    const XlsxBook book = ReadXlsx(Task()->Document().m_arrExportedTableFiles.front().toStdString());
    ASSERT_TRUE(book.ok);
    ASSERT_EQ(book.sheets.size(), 2u);
    for (const XlsxSheet& sheet : book.sheets)
    {
        SCOPED_TRACE(sheet.name);
        EXPECT_EQ(sheet.Text("A3"), "序号");
        EXPECT_EQ(sheet.Text("B3").find("代"), 0u);
        std::set<QString> codes;
        for (int r = 4; r < kInvoices + 4; ++r)
            codes.insert(QString::fromStdString(sheet.Text("B" + std::to_string(r))));
        EXPECT_EQ(codes, AllCodes());
        EXPECT_EQ(sheet.Cell("A" + std::to_string(kInvoices + 4)), nullptr);
    }

    // 任务打包 from the File menu, with the batch print view in front.
    Tabs()->setCurrentIndex(0);
    const QString strZip = m_dir.filePath(QStringLiteral("package.zip"));
    TypeIntoFileDialog(strZip);
    WhenShown<CProjectPackagingDlg>(
        [](CProjectPackagingDlg* pDialog)
        {
            for (QPushButton* pButton : pDialog->findChildren<QPushButton*>())
                if (pButton->text() == QStringLiteral("确定"))
                    QTest::mouseClick(pButton, Qt::LeftButton);
        });
    ASSERT_TRUE(ChooseFromMenuBar({QStringLiteral("文件"), QStringLiteral("任务打包")}));
    const QStringList drawings =
        ZipEntries(strZip).filter(QRegularExpression(QStringLiteral("^package/Drawing/.+\\.pdf$")));
    EXPECT_EQ(drawings.size(), kInvoices);

    // The drawing list's tab deleted from its context menu, the task saved and opened again.
    QMenu* pTabMenu = RightClickTab(Tabs()->indexOf(pDrawings));
    ASSERT_NE(pTabMenu, nullptr);
    ASSERT_TRUE(ClickMenuItem(pTabMenu, QStringLiteral("删除")));
    QApplication::processEvents();
    EXPECT_EQ(Tabs()->count(), 3);
    const QString strTask = m_dir.filePath(QStringLiteral("tables.qzt"));
    TypeIntoFileDialog(strTask);
    ASSERT_TRUE(ChooseFromMenuBar({QStringLiteral("文件"), QStringLiteral("任务另存为")}));
    ASSERT_TRUE(QFileInfo::exists(strTask));
    const int nTasks = static_cast<int>(Frame().Children().size());
    ASSERT_TRUE(ChooseFromMenuBar({QStringLiteral("文件"), QStringLiteral("关闭")}));
    ASSERT_EQ(static_cast<int>(Frame().Children().size()), nTasks - 1);
    TypeIntoFileDialog(strTask);
    ASSERT_TRUE(ChooseFromMenuBar({QStringLiteral("文件"), QStringLiteral("打开任务")}));
    ASSERT_NE(Task(), nullptr);
    EXPECT_EQ(Task()->GetPathName(), QFileInfo(strTask).absoluteFilePath());
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_TRUE(Task()->Document().Project().BomTableArray.empty());
    Grab(QStringLiteral("frame-task-reopened"));
}

#include "TaskTablesFrameTest.moc"
