/*
 * Runs the main frame through its command ids and checks which widgets sit in the docked panes,
 * how a new task resets the property grid, and how adding a folder and packaging act on the active
 * task. The fixture starts an app for each test and empties the output list, so the lines read
 * later come from the test itself. Where a command would ask the user something, the test puts a
 * lambda into the frame's callback and changes the captured answer between runs. Results are read
 * from the task's document, the output lines and the disk.
 */
#include "corvane/dialogs/task/ProjectPackagingDlg.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/OutputWnd.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/panes/DrawingPropGridCtrl.h"
#include "corvane/panes/InforProperViewBar.h"
#include "corvane/panes/InforTableViewBar.h"
#include "corvane/panes/PropertiesWnd.h"
#include "corvane/shell/PressyardDoc.h"
#include "tests/corvane/frame/AppFixture.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QListWidget>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

namespace
{

class PaneCommandsTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        m_pApp = MakeApp();
        ASSERT_TRUE(m_pApp->InitInstance({}));
        Frame().OutputList()->clear();
    }
    void TearDown() override
    {
        // The app is shut down before the base fixture is torn down, the reverse of SetUp. The
        // object itself goes later, with the fixture.
        m_pApp->ExitInstance();
        AppFixture::TearDown();
    }
    CMainFrame& Frame() { return *m_pApp->MainFrame(); }
    QStringList Lines()
    {
        QStringList lines;
        for (int i = 0; i < Frame().OutputList()->count(); ++i)
            lines << Frame().OutputList()->item(i)->text();
        return lines;
    }
    QString Pdf(const QString& strName)
    {
        return WriteOnePagePdf(m_dir.filePath(strName), strName, QPageSize(QPageSize::A4));
    }

    std::unique_ptr<RecordingApp> m_pApp;
};

} // namespace

TEST_F(PaneCommandsTest, ThePanesHoldTheirGridsAndTheTaskClearsThePropertyGrid)
{
    // A pane that holds another widget type gives null here, so these checks tie each pane id to
    // its class before the grid is used below.
    ASSERT_NE(qobject_cast<CPropertiesWnd*>(Frame().Pane(220)->widget()), nullptr);
    ASSERT_NE(qobject_cast<CInforProperViewBar*>(Frame().Pane(179)->widget()), nullptr);
    ASSERT_NE(qobject_cast<CInforTableViewBar*>(Frame().Pane(185)->widget()), nullptr);
    auto* pWnd = qobject_cast<CPropertiesWnd*>(Frame().Pane(220)->widget());
    EXPECT_EQ(CDrawingPropertyDisplay::Current(), pWnd->Grid());
    EXPECT_EQ(pWnd->Grid()->PropertyCount(), CDrawingPropGridCtrl::kAllPropertyCount);
    // A summary shown before a task exists is cleared when the task's view is activated (it has no batch
    // print view yet).
    DrawingPropertySummary summary;
    summary.m_nFlags = 0x01;
    summary.m_strFileName = QStringLiteral("/x.pdf");
    pWnd->Grid()->ShowDrawingWindows(&summary);
    Frame().OnCommand(ID_FILE_NEW);
    // Creating the task empties the values and disables entry 4, but entry 5 must keep its list of
    // choices.
    EXPECT_EQ(pWnd->Grid()->Value(0), QString());
    EXPECT_FALSE(pWnd->Grid()->IsEnabled(4));
    EXPECT_FALSE(pWnd->Grid()->Options(5).isEmpty());
    // Shown and sized only for the picture; the checks above do not need a visible pane.
    Frame().Pane(220)->show();
    Frame().resize(1200, 800);
    Frame().grab().save(PictureFolder() + QStringLiteral("/frame-with-property-pane.png"));
}

TEST_F(PaneCommandsTest, AddFolderAndPackagingWorkOnTheActiveTask)
{
    // Without a task neither command can run.
    for (int i = 0; i < 10 && Frame().ActiveChild(); ++i)
    {
        // Events are processed after each close, before the active child is asked for again. The
        // limit of ten rounds keeps a task that refuses to close from hanging the test; the
        // assertion after the loop then reports it.
        Frame().OnCommand(ID_FILE_CLOSE);
        QApplication::processEvents();
    }
    ASSERT_EQ(Frame().ActiveChild(), nullptr);
    // The states are refreshed by hand only here. After ID_FILE_NEW both actions must be enabled
    // without such a call.
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Frame().FindAction(ID_ADD_FOLDER)->isEnabled());
    EXPECT_FALSE(Frame().FindAction(ID_TASK_PACKAGING)->isEnabled());
    Frame().OnCommand(ID_FILE_NEW);
    EXPECT_TRUE(Frame().FindAction(ID_ADD_FOLDER)->isEnabled());
    EXPECT_TRUE(Frame().FindAction(ID_TASK_PACKAGING)->isEnabled());

    const QStringList files = {Pdf(QStringLiteral("发票 1.pdf")), Pdf(QStringLiteral("发票 2.pdf"))};
    bool bAnswer = false;
    Frame().m_fnAskFolderFiles = [&](QWidget*, QStringList& paths)
    {
        // The paths are filled in even when the answer is false, so the count of 0 after the first
        // run shows that the return value decides, not the list. Since bAnswer is captured by
        // reference, the same lambda accepts on the second run.
        paths = files;
        return bAnswer;
    };
    EXPECT_TRUE(Frame().OnCommand(ID_ADD_FOLDER));
    ASSERT_TRUE(WaitForIntake(Frame()));
    EXPECT_EQ(Frame().GetActiveTaskDocument()->DocumentCount(), 0);
    bAnswer = true;
    Frame().OnCommand(ID_ADD_FOLDER);
    ASSERT_TRUE(WaitForIntake(Frame()));
    EXPECT_EQ(Frame().GetActiveTaskDocument()->DocumentCount(), 2);
    EXPECT_FALSE(Lines().filter(QStringLiteral("本次： 加载成功 文件 2")).isEmpty());

    QString strProposed;
    QString strLocation;
    Frame().m_fnAskPackageLocation = [&](QWidget*, const QString& strName)
    {
        strProposed = strName;
        // An empty location stands for a cancelled save dialog. The test sets strLocation later,
        // and the reference passes it on.
        return strLocation;
    };
    int nRuns = 0;
    Frame().m_fnRunPackaging = [&](CProjectPackagingDlg& dialog)
    {
        ++nRuns;
        EXPECT_EQ(dialog.Location(), strLocation);
        // Accepting without showing the dialog sets its result, which the frame gets back as if
        // the user had confirmed.
        dialog.accept();
        return dialog.result();
    };
    // Cancel in the save dialog: nothing happens.
    Frame().OnCommand(ID_TASK_PACKAGING);
    EXPECT_EQ(nRuns, 0);
    EXPECT_EQ(strProposed, Frame().GetActiveTaskDocument()->GetTitle() + QStringLiteral(".zip"));

    // Drops the intake's lines, because the comparison below expects exactly the two packaging
    // lines in order.
    Frame().OutputList()->clear();
    strLocation = m_dir.filePath(QStringLiteral("out.zip"));
    Frame().OnCommand(ID_TASK_PACKAGING);
    EXPECT_EQ(nRuns, 1);
    EXPECT_TRUE(QFileInfo(strLocation).isFile());
    EXPECT_EQ(Lines(), QStringList({QStringLiteral("开始项目打包..."), QStringLiteral("结束项目打包")}));
}
