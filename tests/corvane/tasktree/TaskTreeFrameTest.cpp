#include "corvane/frame/MainFrame.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/panes/tasktree/DrawingView.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/views/SheafrunView.h"
#include "tests/corvane/frame/AppFixture.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardItem>

#include <functional>

namespace
{
class TaskTreeFrameTest : public AppFixture
{
};
} // namespace

TEST_F(TaskTreeFrameTest, TheInvoiceListPaneIsTheTaskTreeOfTheActiveTask)
{
    std::unique_ptr<RecordingApp> pApp = MakeApp();
    ASSERT_TRUE(pApp->InitInstance({}));
    CMainFrame& frame = *pApp->MainFrame();
    auto* pPane = qobject_cast<CDrawingView*>(frame.Pane(171)->widget());
    ASSERT_NE(pPane, nullptr);
    EXPECT_EQ(TheTaskTree(), &pPane->Core());

    frame.OnDropFiles({WriteOnePagePdf(m_dir.filePath(QStringLiteral("发票一.pdf")))});
    ASSERT_TRUE(WaitForIntake(frame));
    pPane->ToolBar()->FindAction(1324)->trigger();
    ASSERT_NE(pPane->Core().Root(), nullptr);
    EXPECT_EQ(pPane->Core().Root()->text(), QStringLiteral("文件清单"));
    ASSERT_EQ(pPane->Core().Root()->rowCount(), 1);
    EXPECT_EQ(pPane->Core().Root()->child(0)->text(), QStringLiteral("发票一.pdf"));
    // Clicks fill the information panes from the task, or empty them.
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(frame.GetActiveTaskDocument());
    ASSERT_NE(pTask, nullptr);
    pTask->Document().Project().DigInformation = 1;
    pPane->Core().OnItemClick(pPane->Core().Root()->child(0));
    pPane->Core().OnMode(33093);
    ASSERT_GT(pPane->Core().Root()->rowCount(), 0);
    pPane->Core().OnItemClick(pPane->Core().Root()->child(0));
    pPane->Core().OnItemClick(pPane->Core().Root());
    pPane->Core().OnItemClick(nullptr);
    pPane->Core().OnMode(1324);

    frame.Pane(171)->show();
    frame.resize(900, 600);
    frame.show();
    QApplication::processEvents();
    frame.grab().save(PictureFolder() + QStringLiteral("/frame-task-tree.png"));

    // With the last task closed (its changes not saved) the tree lets go of it.
    ModalAnswers answers;
    answers.Then([](QWidget* pDialog) { ClickButton(pDialog, QStringLiteral("不保存")); });
    for (CTaskChildFrame* pChild : frame.Children())
        pChild->parentWidget()->close();
    QApplication::processEvents();
    EXPECT_EQ(pPane->Core().CurrentDocument(), nullptr);
    EXPECT_EQ(pPane->Core().Root()->rowCount(), 0);
    pApp->ExitInstance();
}

TEST_F(TaskTreeFrameTest, ThePageListShowsTheSheetsOfTheTasksBatchPrintView)
{
    std::unique_ptr<RecordingApp> pApp = MakeApp();
    ASSERT_TRUE(pApp->InitInstance({}));
    CMainFrame& frame = *pApp->MainFrame();
    auto* pPane = qobject_cast<CDrawingView*>(frame.Pane(171)->widget());
    ASSERT_NE(pPane, nullptr);
    frame.OnDropFiles({WriteOnePagePdf(m_dir.filePath(QStringLiteral("发票一.pdf"))),
                       WriteOnePagePdf(m_dir.filePath(QStringLiteral("发票二.pdf")))});
    ASSERT_TRUE(WaitForIntake(frame));
    ASSERT_NE(frame.ActiveChild()->SheafrunView(), nullptr);
    ASSERT_FALSE(frame.ActiveChild()->SheafrunView()->Sheets().empty());

    pPane->ToolBar()->FindAction(1323)->trigger();
    ASSERT_NE(pPane->Core().Root(), nullptr);
    // Every arranged window stands under a page of the view.
    int nWindows = 0;
    std::function<void(QStandardItem*)> count = [&](QStandardItem* pItem)
    {
        if (pItem->rowCount() == 0 && pItem != pPane->Core().Root())
            ++nWindows;
        for (int i = 0; i < pItem->rowCount(); ++i)
            count(pItem->child(i));
    };
    ASSERT_GT(pPane->Core().Root()->rowCount(), 0);
    count(pPane->Core().Root());
    EXPECT_EQ(nWindows, 2);
    pApp->ExitInstance();
}
