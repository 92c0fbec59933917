#include "corvane/frame/CommandIds.h"
#include "corvane/frame/OutputWnd.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/panes/PropertyGridCtrl.h"
#include "corvane/panes/tasktree/DrawingView.h"
#include "corvane/tables/ProductStructureView.h"
#include "corvane/tables/TreeGridCtrl.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "quillstone/reader/PdfViewPort.h"
#include "tests/corvane/frame/ProgramFixture.h"
#include "tests/corvane/frame/UserInput.h"
#include "tests/support/Patience.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace
{
// A command the user can reach: its id, where it is offered, and the item that runs it.
struct Reached
{
    int nId;
    QString strPlace;
    QAction* pAction;
};

// The commands the program answers, as they must be offered somewhere.
const int kFrameCommands[] = {
    // 文件
    ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_ADD_INVOICES, ID_ADD_FOLDER,
    ID_TASK_PACKAGING, ID_FILE_PRINT_SETUP, ID_APP_EXIT,
    // 视图
    ID_VIEW_INVOICE_LIST, ID_VIEW_PROPERTIES, ID_VIEW_NODE_PROPERTIES, ID_VIEW_INFOR_TABLES, ID_VIEW_OUTPUT,
    // 设置
    ID_PRINT_SETTINGS, ID_PRINTER_PAPERS, ID_SCALE_LIST, ID_SHEET_FORMAT_LIST, ID_PDF_READ_SETTINGS,
    ID_EXTRACTION_TABLES, ID_BOM_DEFINITIONS, ID_DIG_INFORMATION, ID_CONFIG_SET_MANAGER,
    ID_SHOW_PRINT_OPTIONS, ID_TOGGLE_PRINT_LOG, ID_OUTPUT_LOCATION,
    // 任务
    ID_PRINT_STATISTICS, ID_LOCATE, ID_CANCEL_LOADING, ID_PRODUCT_STRUCTURE_VIEW, ID_REPORT_FIRST,
    // 窗口, 帮助
    ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_MANAGER, ID_HELP, ID_APP_ABOUT,
    // the batch print view's tool bar: print, preview, layout, sort and alignment modes, captions
    57607, 57609, 33079, 32946, 32947, 32948, 32937, 32940, 32941, 41930, 41931, 41932, 41933, 356, 358,
    32959, 359, 355, 33052,
    // the task tree's list modes
    1323, 1321, 1324};
// The batch print view's context menus, without and with a selection.
const int kViewMenuCommands[] = {1002, 33121, 418, 33122, 33081, 349, 33112, 33136, 1326, 33135};
// The task tree's context menus in its three list modes.
const int kTreeMenuCommands[] = {1002, 33111, 349, 33112, 1326, 1327, 1328, 1329, 32917, 33113, 33114};

// The dialog each command opens, by its title; commands not named here change the frame or the task.
const std::map<int, QString> kDialogTitles = {
    {ID_FILE_NEW, QStringLiteral("排版打印设置")},
    {ID_FILE_CLOSE, QStringLiteral("Brelmont Corvane")},
    {ID_PRINT_SETTINGS, QStringLiteral("排版打印设置")},
    {ID_PRINT_STATISTICS, QStringLiteral("打印统计")},
    {ID_PDF_READ_SETTINGS, QStringLiteral("PDF读取设置")},
    {ID_WINDOW_MANAGER, QStringLiteral("窗口")},
};
// Commands that open a dialog of any title (file dialogs, settings dialogs) when triggered.
const int kDialogCommands[] = {ID_FILE_OPEN,          ID_FILE_SAVE,         ID_FILE_SAVE_AS,
                               ID_ADD_INVOICES,       ID_ADD_FOLDER,        ID_TASK_PACKAGING,
                               ID_FILE_PRINT_SETUP,   ID_PRINTER_PAPERS,    ID_SCALE_LIST,
                               ID_SHEET_FORMAT_LIST,  ID_EXTRACTION_TABLES, ID_BOM_DEFINITIONS,
                               ID_CONFIG_SET_MANAGER, ID_OUTPUT_LOCATION,   ID_APP_ABOUT};
// Commands whose work leaves nothing to see in this state: nothing loads, there is no help file.
const int kQuietCommands[] = {ID_CANCEL_LOADING, ID_HELP};
// Modes of the batch print view: choosing the mode in force changes nothing.
const int kModeCommands[] = {32946, 32947, 32948, 32937, 32940, 32941, 41930, 41931, 41932,
                             41933, 356,   358,   32959, 359,   355,   1323,  1321,  1324};

bool Contains(const int* pBegin, const int* pEnd, int nId)
{
    return std::find(pBegin, pEnd, nId) != pEnd;
}

void CollectMenu(QMenu* pMenu, const QString& strPlace, std::vector<Reached>& out)
{
    // Menus that fill themselves as they open are opened.
    pMenu->popup(QPoint(0, 0));
    QApplication::processEvents();
    for (QAction* pAction : pMenu->actions())
    {
        if (pAction->isSeparator())
            continue;
        const QString strHere = strPlace + u'/' + PlainText(pAction->text());
        if (pAction->menu())
            CollectMenu(pAction->menu(), strHere, out);
        bool bOk = false;
        const int nId = pAction->data().toInt(&bOk);
        if (bOk && nId)
            out.push_back({nId, strHere, pAction});
    }
    pMenu->hide();
}

class ProgramWalkTest : public ProgramFixture
{
protected:
    // The program with a task of four invoices, added through the tool bar as a user does.
    void StartWithInvoices()
    {
        ASSERT_TRUE(StartProgram());
        Frame().resize(1280, 860);
        const QStringList invoices = WriteInvoices(m_dir.filePath(QStringLiteral("invoices")), 4);
        ModalAnswers answers;
        answers.Then([&](QWidget* pDialog)
                     { ChooseFiles(pDialog, QFileInfo(invoices.first()).absolutePath(), {}); });
        ClickToolButton(Frame(), ID_ADD_INVOICES);
        ASSERT_TRUE(WaitForIntake(Frame()));
        ASSERT_TRUE(WaitForInvoiceIdentities(Frame()));
        ASSERT_EQ(Task()->Document()->DocumentCount(), 4);
    }
    CTaskChildFrame* Task() { return Frame().ActiveChild(); }
    // A click on a tab; the frame takes it at once (a refusal says why in the output pane).
    void ClickTab(QTabBar* pTabs, int nTab)
    {
        QTest::mouseClick(pTabs, Qt::LeftButton, {}, pTabs->tabRect(nTab).center());
        EXPECT_EQ(pTabs->currentIndex(), nTab)
            << "tab " << nTab << " refused: " << Lines().join(u'\n').toStdString();
    }
    CDrawingView* TaskTree() { return qobject_cast<CDrawingView*>(Frame().Pane(171)->widget()); }
    // The task tree's item of an invoice, on whichever page it is.
    QModelIndex InvoiceItem(const QString& strName)
    {
        const QAbstractItemModel* pModel = TaskTree()->Tree()->model();
        const QModelIndex root = pModel->index(0, 0);
        for (int nPage = 0; nPage < pModel->rowCount(root); ++nPage)
        {
            const QModelIndex page = pModel->index(nPage, 0, root);
            for (int i = 0; i < pModel->rowCount(page); ++i)
                if (pModel->index(i, 0, page).data().toString() == strName)
                    return pModel->index(i, 0, page);
        }
        return {};
    }
    // The invoices the task tree lists, over all its pages.
    int InvoiceItems()
    {
        const QAbstractItemModel* pModel = TaskTree()->Tree()->model();
        const QModelIndex root = pModel->index(0, 0);
        int nCount = 0;
        for (int nPage = 0; nPage < pModel->rowCount(root); ++nPage)
            nCount += pModel->rowCount(pModel->index(nPage, 0, root));
        return nCount;
    }

    // What the user sees of the frame and the task: a command did its work when this changed.
    QString State()
    {
        QApplication::processEvents();
        QStringList state;
        int nWindows = 0;
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            nWindows += pWidget->isVisible() && !pWidget->inherits("QMenu") ? 1 : 0;
        state << QStringLiteral("windows %1").arg(nWindows);
        state << QStringLiteral("lines %1").arg(Frame().OutputList()->count());
        state << QStringLiteral("print jobs %1").arg(JobCount());
        QString strChecks;
        for (QAction* pAction : Frame().findChildren<QAction*>())
            if (pAction->isCheckable())
                strChecks += pAction->isChecked() ? u'1' : u'0';
        state << QStringLiteral("checks ") + strChecks;
        for (int nPane : {171, 220, 179, 185, 310})
            state << QStringLiteral("pane %1 %2").arg(nPane).arg(Frame().Pane(nPane)->isVisible());
        state << QStringLiteral("tasks %1").arg(Frame().Children().size());
        state << QStringLiteral("mode %1").arg(Frame().MdiArea()->viewMode());
        if (CTaskChildFrame* pTask = Task())
        {
            state << QStringLiteral("tabs %1/%2")
                         .arg(pTask->TabView()->currentIndex())
                         .arg(pTask->TabView()->count());
            state << QStringLiteral("changed %1 files %2 windows %3")
                         .arg(pTask->Document()->IsModified())
                         .arg(pTask->Document()->DocumentCount())
                         .arg(pTask->Document()->WindowCount());
            CSheafrunView* pView = pTask->SheafrunView();
            state << QStringLiteral("selected %1 sheets %2 zoom %3 scroll %4,%5")
                         .arg(pView->SelectedWindows().size())
                         .arg(pView->Sheets().size())
                         .arg(pView->GetZoom())
                         .arg(pView->ScrollPosition().x())
                         .arg(pView->ScrollPosition().y());
            state << QStringLiteral("geometry %1x%2").arg(pTask->width()).arg(pTask->height());
        }
        if (QStandardItem* pRoot = TaskTree()->Core().Root())
            state << QStringLiteral("tree ") + pRoot->text() + QString::number(pRoot->rowCount());
        return state.join(u'|');
    }

    // Runs the command as the user reaches it; every dialog it opens is answered with Escape (cancelled)
    // and its title noted.
    QStringList Trigger(const Reached& reached, const std::function<void(QWidget*)>& look = {})
    {
        ModalAnswers answers;
        for (int i = 0; i < 3; ++i)
            answers.Then(
                [i, look](QWidget* pDialog)
                {
                    if (i == 0 && look)
                        look(pDialog);
                    QTest::keyClick(pDialog, Qt::Key_Escape);
                });
        reached.pAction->trigger();
        // Work the command posts to itself (an output run) is done too.
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        return answers.Titles();
    }

    // Back to the first tab of the task with every window but the frame closed.
    void Settle()
    {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
        {
            if (pWidget != &Frame() && pWidget->isVisible() && !pWidget->inherits("QMenu"))
                pWidget->close();
        }
        if (Task() && Task()->TabView()->currentIndex() != 0)
            Task()->TabView()->setCurrentIndex(0);
        QApplication::processEvents();
    }

    std::vector<Reached> MenusAndToolBars()
    {
        std::vector<Reached> reached;
        for (QAction* pTitle : Frame().menuBar()->actions())
        {
            if (pTitle->menu())
                CollectMenu(pTitle->menu(), PlainText(pTitle->text()), reached);
        }
        for (QToolBar* pBar : Frame().findChildren<QToolBar*>())
        {
            for (QAction* pAction : pBar->actions())
            {
                const QString strPlace = pBar->windowTitle() + u'/' + PlainText(pAction->text());
                if (pAction->menu())
                    CollectMenu(pAction->menu(), strPlace, reached);
                bool bOk = false;
                const int nId = pAction->data().toInt(&bOk);
                if (bOk && nId)
                    reached.push_back({nId, strPlace, pAction});
            }
        }
        return reached;
    }
};
} // namespace

// Every command of the menu bar and the tool bars, reached as the user reaches it and triggered on a task
// with invoices, opens its dialog or does its work; the context menus of the batch print view and of the
// task tree offer theirs.
TEST_F(ProgramWalkTest, EveryCommandIsOfferedAndAnswers)
{
    StartWithInvoices();
    Picture(&Frame(), QStringLiteral("walk-1-task-with-invoices"));
    std::vector<Reached> reached = MenusAndToolBars();
    std::set<int> offered;
    for (const Reached& r : reached)
        offered.insert(r.nId);
    for (int nId : kFrameCommands)
        EXPECT_TRUE(offered.count(nId)) << "command " << nId << " is offered nowhere";

    // The context menus of the view, without a selection and with one.
    CSheafrunView* pView = Task()->SheafrunView();
    std::unique_ptr<QMenu> pPlain(pView->CreateContextMenu());
    CollectMenu(pPlain.get(), QStringLiteral("view"), reached);
    pView->SelectAll();
    std::unique_ptr<QMenu> pSelected(pView->CreateContextMenu());
    CollectMenu(pSelected.get(), QStringLiteral("view with selection"), reached);
    pView->ClearSelection(1);
    // The task tree's, in each list mode, as a right click on its root shows it.
    for (int nMode : {1323, 1321, 1324})
    {
        TaskTree()->Core().OnMode(nMode);
        QTreeView* pTree = TaskTree()->Tree();
        const QPoint at = pTree->visualRect(pTree->model()->index(0, 0)).center();
        ModalAnswers answers;
        answers.Then(
            [&](QWidget* pMenu)
            {
                CollectMenu(qobject_cast<QMenu*>(pMenu), QStringLiteral("tree %1").arg(nMode), reached);
                pMenu->close();
            });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, pTree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(pTree->viewport(), &event);
        EXPECT_EQ(answers.Pending(), 0) << nMode;
    }
    TaskTree()->Core().OnMode(1323);
    offered.clear();
    for (const Reached& r : reached)
        offered.insert(r.nId);
    for (int nId : kViewMenuCommands)
        EXPECT_TRUE(offered.count(nId)) << "view command " << nId << " is offered nowhere";
    for (int nId : kTreeMenuCommands)
        EXPECT_TRUE(offered.count(nId)) << "tree command " << nId << " is offered nowhere";

    // Each command of the menu bar and the tool bars, triggered once. Closing the program, and the
    // arrangements of the task windows, come last.
    std::set<int> done;
    const std::set<int> last = {ID_APP_EXIT, ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ};
    for (const Reached& r : MenusAndToolBars())
    {
        if (done.count(r.nId) || last.count(r.nId) || r.pAction->menu())
            continue;
        done.insert(r.nId);
        SCOPED_TRACE(r.strPlace.toStdString() + " " + std::to_string(r.nId));
        EXPECT_TRUE(r.pAction->isEnabled() || r.nId == ID_LOCATE || r.nId == ID_FILE_SAVE);
        if (!r.pAction->isEnabled())
            continue;
        const QString strBefore = State();
        const bool bModeInForce = Contains(std::begin(kModeCommands), std::end(kModeCommands), r.nId) &&
                                  (r.pAction->isChecked() || TaskTree()->Core().ListMode() == r.nId);
        std::unique_ptr<DroppingPrinter> pPrinter(r.nId == 57607 ? new DroppingPrinter : nullptr);
        // The preview holds the task panes still while it runs.
        bool bTreeWhileOpen = true;
        const QStringList titles =
            Trigger(r, [&](QWidget*) { bTreeWhileOpen = Frame().Pane(171)->widget()->isEnabled(); });
        const QString strAfter = State();
        if (pPrinter)
        {
            // The print command sent the task's sheets to the printer.
            EXPECT_GT(pPrinter->Sent(), 0) << Lines().join(u'\n').toStdString();
            pPrinter.reset();
            continue;
        }
        if (r.nId == 57609)
        {
            EXPECT_FALSE(bTreeWhileOpen);
        }
        if (const auto it = kDialogTitles.find(r.nId); it != kDialogTitles.end())
            EXPECT_EQ(titles.value(0), it->second);
        else if (Contains(std::begin(kDialogCommands), std::end(kDialogCommands), r.nId))
            EXPECT_FALSE(titles.isEmpty()) << "no dialog";
        else if (!bModeInForce && !Contains(std::begin(kQuietCommands), std::end(kQuietCommands), r.nId))
        {
            EXPECT_TRUE(!titles.isEmpty() || strBefore != strAfter)
                << "nothing happened: " << strAfter.toStdString();
        }
        Settle();
        EXPECT_TRUE(Frame().Pane(171)->widget()->isEnabled());
        // Switches are switched back.
        if (r.pAction->isCheckable() && !Contains(std::begin(kModeCommands), std::end(kModeCommands), r.nId))
            Trigger(r);
        Settle();
        // The commands of the task stay with it.
        EXPECT_NE(Task(), nullptr);
        EXPECT_TRUE(Frame().FindAction(ID_ADD_INVOICES)->isEnabled());
    }
    Picture(&Frame(), QStringLiteral("walk-2-after-every-command"));

    // 层叠 lays the tasks over each other, each large enough to work in; 平铺 beside each other.
    {
        ModalAnswers answers;
        answers.Then([](QWidget* pDialog) { QTest::keyClick(pDialog, Qt::Key_Return); });
        Frame().FindAction(ID_FILE_NEW)->trigger();
    }
    ASSERT_EQ(Frame().Children().size(), 2);
    Frame().FindAction(ID_WINDOW_CASCADE)->trigger();
    QApplication::processEvents();
    const QSize area = Frame().MdiArea()->viewport()->size();
    for (QMdiSubWindow* pSub : Frame().MdiArea()->subWindowList())
    {
        EXPECT_TRUE(pSub->isVisible());
        EXPECT_GE(pSub->width(), area.width() * 2 / 3);
        EXPECT_GE(pSub->height(), area.height() * 2 / 3);
    }
    Picture(&Frame(), QStringLiteral("walk-3-cascade"));
    Frame().FindAction(ID_WINDOW_TILE_HORZ)->trigger();
    QApplication::processEvents();
    for (QMdiSubWindow* pSub : Frame().MdiArea()->subWindowList())
        EXPECT_GE(pSub->width() * pSub->height(), area.width() * area.height() / 3);
    Picture(&Frame(), QStringLiteral("walk-4-tile"));

    // 退出 asks about the changed task, and ends the program when its changes are not kept.
    ModalAnswers answers;
    for (int i = 0; i < 2; ++i)
        answers.Then([](QWidget* pDialog) { ClickButton(pDialog, QStringLiteral("不保存")); });
    Frame().FindAction(ID_APP_EXIT)->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(Frame().isVisible());
}

// Alt and a letter reach one item of a menu: no two items of a menu share their letter.
TEST_F(ProgramWalkTest, EveryMenuItemHasALetterOfItsOwn)
{
    ASSERT_TRUE(StartProgram());
    std::function<void(QMenu*, const QString&)> check = [&](QMenu* pMenu, const QString& strPath)
    {
        pMenu->popup(QPoint(0, 0));
        QApplication::processEvents();
        std::map<QChar, QString> letters;
        for (QAction* pAction : pMenu->actions())
        {
            const QString strText = pAction->text();
            const qsizetype nAt = strText.indexOf(u'&');
            if (nAt >= 0 && nAt + 1 < strText.size() && strText[nAt + 1] != u'&')
            {
                const QChar letter = strText[nAt + 1].toUpper();
                EXPECT_FALSE(letters.count(letter)) << strPath.toStdString() << ": " << strText.toStdString()
                                                    << " and " << letters[letter].toStdString();
                letters[letter] = strText;
            }
            if (pAction->menu())
                check(pAction->menu(), strPath + u'/' + PlainText(strText));
        }
        pMenu->hide();
    };
    std::map<QChar, QString> titles;
    for (QAction* pTitle : Frame().menuBar()->actions())
    {
        const qsizetype nAt = pTitle->text().indexOf(u'&');
        ASSERT_GE(nAt, 0) << pTitle->text().toStdString();
        const QChar letter = pTitle->text()[nAt + 1].toUpper();
        EXPECT_FALSE(titles.count(letter)) << pTitle->text().toStdString();
        titles[letter] = pTitle->text();
        check(pTitle->menu(), PlainText(pTitle->text()));
    }
}

// After a pane took the focus, the browser tab was visited or a dialog was closed, the task's commands
// answer as before.
TEST_F(ProgramWalkTest, TaskCommandsStayWithTheTaskWhateverTookTheFocus)
{
    StartWithInvoices();
    const int taskCommands[] = {
        ID_FILE_CLOSE,       ID_FILE_SAVE_AS, ID_ADD_INVOICES, ID_ADD_FOLDER, ID_TASK_PACKAGING,
        ID_PRINT_STATISTICS, ID_FILE_SAVE,    57607,           57609,         ID_PRODUCT_STRUCTURE_VIEW};
    auto expectEnabled = [&](const char* lpszAfter)
    {
        QApplication::processEvents();
        for (int nId : taskCommands)
            EXPECT_TRUE(Frame().FindAction(nId)->isEnabled()) << nId << " after " << lpszAfter;
        EXPECT_EQ(Frame().GetActiveTaskDocument(), Task()->Document()) << lpszAfter;
    };
    expectEnabled("start");
    for (int nPane : {171, 220, 179, 185, 310})
    {
        QDockWidget* pPane = Frame().Pane(nPane);
        if (!pPane->isVisible())
            Frame()
                .FindAction(nPane == 171   ? ID_VIEW_INVOICE_LIST
                            : nPane == 220 ? ID_VIEW_PROPERTIES
                            : nPane == 179 ? ID_VIEW_NODE_PROPERTIES
                            : nPane == 185 ? ID_VIEW_INFOR_TABLES
                                           : ID_VIEW_OUTPUT)
                ->trigger();
        ASSERT_TRUE(pPane->isVisible()) << nPane;
        QWidget* pInside = pPane->widget();
        QTest::mouseClick(pInside, Qt::LeftButton, {}, pInside->rect().center());
        expectEnabled(pPane->windowTitle().toUtf8().constData());
    }
    // The browser tab and back, by clicks on the tabs.
    QTabBar* pTabs = Task()->TabView()->tabBar();
    QTest::mouseClick(pTabs, Qt::LeftButton, {}, pTabs->tabRect(1).center());
    EXPECT_EQ(Task()->TabView()->currentIndex(), 1);
    expectEnabled("浏览");
    Picture(&Frame(), QStringLiteral("walk-5-browser-tab"));
    QTest::mouseClick(pTabs, Qt::LeftButton, {}, pTabs->tabRect(0).center());
    expectEnabled("发票打印");
    // A dialog opened and closed.
    {
        ModalAnswers answers;
        answers.Then([](QWidget* pDialog) { QTest::keyClick(pDialog, Qt::Key_Escape); });
        ClickMenu(Frame(), QStringLiteral("帮助"), QStringLiteral("关于"));
    }
    expectEnabled("the About box");
    Picture(&Frame(), QStringLiteral("walk-6-panes-shown"));
}

// A click on an invoice in the task tree shows it on the browser tab; ticking it selects it in the batch
// print view, whose summary the invoice properties pane shows.
TEST_F(ProgramWalkTest, TheTaskTreeFeedsTheBrowserAndTheProperties)
{
    StartWithInvoices();
    CViewTree* pTree = TaskTree()->Tree();
    const auto invoice = [&](int nPage) { return InvoiceItem(QStringLiteral("发票 %1").arg(nPage + 1)); };
    ASSERT_TRUE(invoice(1).isValid());

    QTabBar* pTabs = Task()->TabView()->tabBar();
    QTest::mouseClick(pTabs, Qt::LeftButton, {}, pTabs->tabRect(1).center());
    ASSERT_EQ(Task()->TabView()->currentIndex(), 1);
    QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {}, pTree->visualRect(invoice(1)).center());
    // The renderer draws in the background: the page appears once it is done.
    QWidget* pBrowser = Task()->TabView()->currentWidget();
    auto inked = [&]
    {
        const QImage image = pBrowser->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int nDark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                nDark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        return nDark;
    };
    QvTestPatience::WaitUntil([&] { return inked() >= 200; });
    EXPECT_GE(inked(), 200);
    // The whole page is fitted into the view: the invoice's frame is seen whole, in its proportions.
    {
        const QImage image = pBrowser->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    box |= QRect(x, y, 1, 1);
        EXPECT_GT(box.left(), 0);
        EXPECT_LT(box.right(), image.width() - 1);
        EXPECT_NEAR(static_cast<double>(box.width()) / box.height(), 555.0 / 380.0, 0.05)
            << box.width() << "x" << box.height();
    }
    Picture(&Frame(), QStringLiteral("walk-7-browser-shows-the-clicked-invoice"));

    QTest::mouseClick(pTabs, Qt::LeftButton, {}, pTabs->tabRect(0).center());
    QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {}, pTree->CheckBoxRect(invoice(1)).center());
    EXPECT_EQ(Task()->SheafrunView()->SelectedWindows().size(), 1u);
    auto* pProperties = Frame().Pane(220)->findChild<CPropertyGridCtrl*>();
    ASSERT_NE(pProperties, nullptr);
    EXPECT_TRUE(pProperties->Value(0).endsWith(QStringLiteral("发票 2.pdf")))
        << pProperties->Value(0).toStdString();
    Picture(&Frame(), QStringLiteral("walk-8-ticked-invoice-properties"));
}

// The browser tab brings the information panes of a task that extracts information; the batch print view
// puts them away again. Switching extraction keeps the invoice list.
TEST_F(ProgramWalkTest, TheBrowserTabShowsTheInformationPanesOfATaskThatExtracts)
{
    StartWithInvoices();
    QTabBar* pTabs = Task()->TabView()->tabBar();
    // Shown at the first start, they go with the first return to the batch print view.
    EXPECT_TRUE(Frame().Pane(179)->isVisible());
    ClickTab(pTabs, 1);
    ClickTab(pTabs, 0);
    QApplication::processEvents();
    for (const bool bExtract : {false, true})
    {
        SCOPED_TRACE(bExtract ? "extracting" : "not extracting");
        if (Frame().FindAction(ID_DIG_INFORMATION)->isChecked() != bExtract)
            ClickMenu(Frame(), QStringLiteral("设置"), QStringLiteral("允许提取图纸信息"));
        ASSERT_EQ(Frame().FindAction(ID_DIG_INFORMATION)->isChecked(), bExtract);
        // The invoice list stays filled.
        EXPECT_EQ(InvoiceItems(), 4);
        ClickTab(pTabs, 1);
        // The panes follow the tab within a few turns of the event loop, which a loaded machine stretches.
        const auto panesShown = [&](bool bShown)
        {
            return QTest::qWaitFor(
                [&] {
                    return Frame().Pane(179)->isVisible() == bShown &&
                           Frame().Pane(185)->isVisible() == bShown;
                },
                QvTestPatience::kMs);
        };
        EXPECT_TRUE(panesShown(bExtract)) << Lines().join(u'\n').toStdString();
        EXPECT_EQ(Frame().Pane(179)->isVisible(), bExtract);
        EXPECT_EQ(Frame().Pane(185)->isVisible(), bExtract);
        if (bExtract)
            Picture(&Frame(), QStringLiteral("walk-10-browser-with-information-panes"));
        ClickTab(pTabs, 0);
        EXPECT_TRUE(panesShown(false));
        EXPECT_FALSE(Frame().Pane(179)->isVisible());
        EXPECT_FALSE(Frame().Pane(185)->isVisible());
    }
}

// A product-structure tab opened before the invoices are added is filled when they come.
TEST_F(ProgramWalkTest, AnOpenProductStructureTabFollowsTheInvoicesAdded)
{
    ASSERT_TRUE(StartProgram());
    ClickMenu(Frame(), QStringLiteral("任务"), QStringLiteral("产品结构"));
    auto* pStructure = qobject_cast<CProductStructureView*>(Task()->TabView()->currentWidget());
    ASSERT_NE(pStructure, nullptr);
    const int nRowsBefore = pStructure->Grid()->Grid().GetRowCount();
    const QStringList invoices = WriteInvoices(m_dir.filePath(QStringLiteral("invoices")), 3);
    ModalAnswers answers;
    answers.Then([&](QWidget* pDialog)
                 { ChooseFiles(pDialog, QFileInfo(invoices.first()).absolutePath(), {}); });
    ClickToolButton(Frame(), ID_ADD_INVOICES);
    ASSERT_TRUE(WaitForIntake(Frame()));
    EXPECT_EQ(Task()->Document()->DocumentCount(), 3);
    EXPECT_GE(pStructure->Grid()->Grid().GetRowCount(), nRowsBefore + 3);
    Picture(&Frame(), QStringLiteral("walk-9-product-structure-filled"));
}

// 不打印 from the batch print view's menu acts on the invoices ticked in the task tree, not on the one the
// view has selected besides.
TEST_F(ProgramWalkTest, DoNotPrintFromTheViewTakesTheInvoicesTickedInTheTree)
{
    StartWithInvoices();
    CViewTree* pTree = TaskTree()->Tree();
    const auto invoice = [&](int nPage) { return InvoiceItem(QStringLiteral("发票 %1").arg(nPage + 1)); };
    CSheafrunView* pView = Task()->SheafrunView();
    auto printing = [&](const QString& strFile)
    {
        for (const CInforDbObjectID& id : pView->ArrangedWindows())
        {
            QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
            if (window && QFileInfo(window->GetFileName()).fileName() == strFile)
                return window->EnablePrint() != 0;
        }
        return true;
    };
    for (int nPage : {0, 1})
        QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {},
                          pTree->CheckBoxRect(invoice(nPage)).center());
    // The view's selection made another way: the last invoice alone.
    pView->ClearSelection(1);
    for (const CInforDbObjectID& id : pView->ArrangedWindows())
    {
        QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
        if (window && QFileInfo(window->GetFileName()).fileName() == QStringLiteral("发票 4.pdf"))
            pView->SelectDrawingWindow(window.Get(), 1, 1);
    }
    ASSERT_EQ(pView->SelectedWindows().size(), 1u);
    std::unique_ptr<QMenu> pMenu(pView->CreateContextMenu());
    QAction* pDoNotPrint = nullptr;
    for (QAction* pAction : pMenu->actions())
        if (pAction->data().toInt() == 1326)
            pDoNotPrint = pAction;
    ASSERT_NE(pDoNotPrint, nullptr);
    pDoNotPrint->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(printing(QStringLiteral("发票 1.pdf")));
    EXPECT_FALSE(printing(QStringLiteral("发票 2.pdf")));
    EXPECT_TRUE(printing(QStringLiteral("发票 3.pdf")));
    EXPECT_TRUE(printing(QStringLiteral("发票 4.pdf")));
}

// A double click in the task tree acts on the batch print view only while it is the tab shown: with the
// product structure in front, the view does not scroll to the invoice; back on the view, the same double
// click brings the invoice's sheet into view.
TEST_F(ProgramWalkTest, TheTreesDoubleClickLeavesAHiddenBatchViewAlone)
{
    StartWithInvoices();
    Frame().show();
    CSheafrunView* pView = Task()->SheafrunView();
    pView->OnZoomText(QStringLiteral("100%"));
    QApplication::processEvents();
    CViewTree* pTree = TaskTree()->Tree();
    // Looked up at each use: the tree is filled again when the invoices' identities come in, which frees
    // the items an index taken before would name.
    const auto last = [this] { return InvoiceItem(QStringLiteral("发票 4")); };
    ASSERT_TRUE(last().isValid());
    pTree->scrollTo(last());
    // The user goes on once the pages are on the screen: the view does not scroll while they are drawn.
    ASSERT_TRUE(
        QTest::qWaitFor([] { return CPdfViewPort::GetLaterPicturesWaiting() == 0; }, QvTestPatience::kMs));
    const QPoint top = pView->ScrollPosition();
    ASSERT_GT(pView->verticalScrollBar()->maximum(), 0) << "the sheets are all in view";

    // A user's double click: a click, then the double click on the same item.
    const auto doubleClick = [&]
    {
        QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {}, pTree->visualRect(last()).center());
        QTest::mouseDClick(pTree->viewport(), Qt::LeftButton, {}, pTree->visualRect(last()).center());
        QApplication::processEvents();
    };
    ClickMenu(Frame(), QStringLiteral("任务"), QStringLiteral("产品结构"));
    ASSERT_NE(qobject_cast<CProductStructureView*>(Task()->TabView()->currentWidget()), nullptr);
    doubleClick();
    EXPECT_EQ(pView->ScrollPosition(), top);
    Picture(&Frame(), QStringLiteral("walk-11-tree-double-click-behind-the-product-structure"));

    // On the view, the double click alone brings the invoice into view (the click before it may have).
    ClickTab(Task()->TabView()->tabBar(), 0);
    pTree->scrollTo(last());
    QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {}, pTree->visualRect(last()).center());
    pView->ScrollToPosition(QPoint(0, 0));
    ASSERT_EQ(pView->ScrollPosition(), top);
    QTest::mouseDClick(pTree->viewport(), Qt::LeftButton, {}, pTree->visualRect(last()).center());
    QApplication::processEvents();
    EXPECT_NE(pView->ScrollPosition(), top);
}
