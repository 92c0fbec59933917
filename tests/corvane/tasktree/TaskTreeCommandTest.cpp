#include "tests/corvane/tasktree/TaskTreeTestSupport.h"

#include <QFile>

namespace
{
class TaskTreeCommandTest : public TaskTreeTestBase
{
protected:
    void SetUp() override
    {
        // The base class goes first, then the invoices, then the fill, because the tree is built
        // from what the document holds at that moment.
        TaskTreeTestBase::SetUp();
        m_paths = AddInvoices(5);
        m_core.FillTree(&m_doc, 1);
    }
    QStringList Arranged() { return Labels(m_view.m_arranged); }
    QStringList TaskWindows() { return Labels(m_doc.Project().DrawingWindowList); }
    // Goes through the task's windows in list order and keeps those whose print switch is on,
    // whether or not they are on the layout.
    QStringList Printing()
    {
        QStringList out;
        for (const CInforDbObjectID& id : m_doc.Project().DrawingWindowList)
        {
            if (Window(id)->EnablePrint())
                out.append(Label(id));
        }
        return out;
    }
    void Select(const QString& strText) { m_core.SelectItem(Find(m_core.Root(), strText)); }
    // Registers the command line that starts the CAD program. A failed ASSERT returns from this
    // helper alone and the calling test goes on; it also needs the function to return void.
    void SetCadServer(const QString& strCommand)
    {
        QvRegKey key;
        ASSERT_EQ(key.Create(QvRegRoot::ClassesRoot,
                             QStringLiteral("Tarnlow.Drawing\\protocol\\StdFileEditing\\server")),
                  kRegOk);
        ASSERT_EQ(key.SetStringValue(QString(), strCommand), kRegOk);
    }

    QStringList m_paths;
    // The host belongs to the base class, so it exists before this member takes its address.
    CTaskTreeCore m_core{&m_host};
};
} // namespace

TEST_F(TaskTreeCommandTest, PrintSwitchesChangeOnlyWhatDiffers)
{
    // Re-arrangements are counted from here, since the setup may already have caused some.
    const int nArranged = m_view.m_nArranged;
    UserCheck(m_core, QStringLiteral("第1页"), 1);
    // The result is the number of windows whose switch changed. Both windows of the page are
    // switched, but the view is arranged once for the pair.
    EXPECT_EQ(m_core.EnablePrint(0), 2);
    EXPECT_EQ(m_view.m_nArranged, nArranged + 1);
    EXPECT_EQ(Printing(), (QStringList{QStringLiteral("invoice-02"), QStringLiteral("invoice-03"),
                                       QStringLiteral("invoice-04")}));
    // The refilled tree shows the disabled windows.
    EXPECT_EQ(Find(m_core.Root(), QStringLiteral("invoice-00"))->data(CTaskTreeCore::eImageRole).toInt(), 8);

    // Disabling windows that are all disabled changes nothing and does not re-arrange.
    UserCheck(m_core, QStringLiteral("第1页"), 1);
    EXPECT_TRUE(m_core.OnCommand(CTaskTreeCore::ID_DISABLE_PRINT));
    EXPECT_EQ(m_view.m_nArranged, nArranged + 1);

    // Only these print: the checked window prints and every other arranged window does not.
    UserCheck(m_core, QStringLiteral("第1页"), 0);
    UserCheck(m_core, QStringLiteral("invoice-03"), 1);
    // Windows 02, 03 and 04 print at this point. The target 03 already does, so just 02 and 04 are
    // switched off, which makes 2.
    EXPECT_EQ(m_core.EnableOnly(1), 2);
    EXPECT_EQ(Printing(), QStringList{QStringLiteral("invoice-03")});
    // Only these do not print, for the selected page when nothing is checked.
    UserCheck(m_core, QStringLiteral("invoice-03"), 0);
    Select(QStringLiteral("第1页"));
    // The selected page's windows 00 and 01 are off already, so this switches 02 and 04 back on.
    m_core.OnCommand(CTaskTreeCore::ID_ONLY_NOT_PRINT);
    EXPECT_EQ(Printing(), (QStringList{QStringLiteral("invoice-02"), QStringLiteral("invoice-03"),
                                       QStringLiteral("invoice-04")}));
    // One arrangement came from each of the three commands that changed something, and none from
    // the repeated disable.
    EXPECT_EQ(m_view.m_nArranged, nArranged + 3);
}

TEST_F(TaskTreeCommandTest, RemovingFromTheLayoutAsksAndKeepsTheAnswerForTheRun)
{
    // Cancel changes nothing.
    UserCheck(m_core, QStringLiteral("invoice-00"), 1);
    m_host.m_nAnswer = 0;
    m_core.OnCommand(CTaskTreeCore::ID_REMOVE);
    EXPECT_EQ(m_host.m_asked, QStringList{QStringLiteral("1319")});
    EXPECT_EQ(Arranged().size(), 5);

    // Without "从任务中彻底移除" the window leaves the layout and waits in the task.
    m_host.m_nAnswer = 1;
    // The check on invoice-00 survived the cancelled attempt, so it is still the target here.
    m_core.OnCommand(CTaskTreeCore::ID_REMOVE);
    EXPECT_FALSE(Arranged().contains(QStringLiteral("invoice-00")));
    EXPECT_EQ(TaskWindows().size(), 5);
    // The recorded 0 goes with a window that stays in the task; the product tree test expects 1
    // where the window leaves it.
    EXPECT_EQ(m_view.m_removals, std::vector<int>{0});

    // With it the windows leave the task and their documents go.
    m_host.m_bTickCompletely = 1;
    UserCheck(m_core, QStringLiteral("invoice-01"), 1);
    m_core.OnCommand(CTaskTreeCore::ID_REMOVE);
    EXPECT_FALSE(TaskWindows().contains(QStringLiteral("invoice-01")));
    EXPECT_EQ(m_doc.Project().DrawingDocList.size(), 4u);

    // "不再提示" with the completely box clear: later removals ask nothing and keep the files.
    m_host.m_bTickCompletely = 0;
    m_host.m_bTickNoAsk = 1;
    UserCheck(m_core, QStringLiteral("invoice-02"), 1);
    m_core.OnCommand(CTaskTreeCore::ID_REMOVE);
    m_host.m_asked.clear();
    UserCheck(m_core, QStringLiteral("invoice-03"), 1);
    m_core.OnCommand(CTaskTreeCore::ID_REMOVE);
    EXPECT_TRUE(m_host.m_asked.isEmpty());
    // Four windows have left the layout, but only invoice-01 was removed completely, so the task
    // still has four windows and four documents.
    EXPECT_EQ(Arranged(), QStringList{QStringLiteral("invoice-04")});
    EXPECT_EQ(TaskWindows().size(), 4);
    EXPECT_EQ(m_doc.Project().DrawingDocList.size(), 4u);
}

TEST_F(TaskTreeCommandTest, RemovingWaitingWindowsAsksThePlainQuestionAndLeavesTheTask)
{
    // Off the layout but still in the task, invoice-04 becomes the one window in the waiting
    // group.
    m_view.m_arranged.remove(WindowAt(4));
    m_core.OnMode(1321);
    UserCheck(m_core, QStringLiteral("待打印"), 1);
    // A window on the layout joins the waiting one as a target. The command still asks one
    // question, the plain 391 instead of 1319, and both windows leave the task with their
    // documents.
    UserCheck(m_core, QStringLiteral("invoice-00"), 1);
    m_core.OnCommand(CTaskTreeCore::ID_REMOVE);
    EXPECT_EQ(m_host.m_asked, QStringList{QStringLiteral("391")});
    EXPECT_EQ(TaskWindows(), (QStringList{QStringLiteral("invoice-01"), QStringLiteral("invoice-02"),
                                          QStringLiteral("invoice-03")}));
    EXPECT_EQ(m_doc.Project().DrawingDocList.size(), 3u);
    // The group exists only while it has windows, so it goes with its last one.
    EXPECT_EQ(Find(m_core.Root(), QStringLiteral("待打印")), nullptr);
}

TEST_F(TaskTreeCommandTest, FileListRemovesFromTheLayoutOrFromTheTask)
{
    m_core.OnMode(1324);
    UserCheck(m_core, QStringLiteral("invoice-01.pdf"), 1);
    m_core.OnCommand(CTaskTreeCore::ID_REMOVE_FROM_LAYOUT);
    EXPECT_EQ(m_host.m_asked, QStringList{QStringLiteral("391")});
    EXPECT_FALSE(Arranged().contains(QStringLiteral("invoice-01")));
    // The command took the window off the layout alone; the task keeps its five windows.
    EXPECT_EQ(TaskWindows().size(), 5);

    // Back on the layout through the add command, enabled only while a target is off it.
    Select(QStringLiteral("invoice-01.pdf"));
    EXPECT_TRUE(m_core.IsCommandEnabled(CTaskTreeCore::ID_ADD_TO_LAYOUT));
    m_core.OnCommand(CTaskTreeCore::ID_ADD_TO_LAYOUT);
    EXPECT_TRUE(Arranged().contains(QStringLiteral("invoice-01")));
    Select(QStringLiteral("invoice-01.pdf"));
    EXPECT_FALSE(m_core.IsCommandEnabled(CTaskTreeCore::ID_ADD_TO_LAYOUT));

    // A checked document stays checked in the task's list until the user unchecks it.
    EXPECT_EQ(Dump(m_core.Root()).count(QStringLiteral("[x]")), 1);
    // Without this the still checked invoice-01 would be removed along with the two documents
    // checked next.
    UserCheck(m_core, QStringLiteral("invoice-01.pdf"), 0);
    UserCheck(m_core, QStringLiteral("invoice-02.pdf"), 1);
    UserCheck(m_core, QStringLiteral("invoice-03.pdf"), 1);
    m_host.m_bTickNoAsk = 1;
    m_core.OnCommand(CTaskTreeCore::ID_REMOVE_FROM_TASK);
    EXPECT_EQ(TaskWindows(), (QStringList{QStringLiteral("invoice-00"), QStringLiteral("invoice-01"),
                                          QStringLiteral("invoice-04")}));
    EXPECT_EQ(m_core.Root()->rowCount(), 3);
    // "不再提示" holds for the other commands of the plain question too.
    m_host.m_asked.clear();
    // The checked documents are gone from the task, so the selected item becomes the target and
    // the three windows drop to two.
    Select(QStringLiteral("invoice-04.pdf"));
    m_core.OnCommand(CTaskTreeCore::ID_REMOVE_FROM_TASK);
    EXPECT_TRUE(m_host.m_asked.isEmpty());
    EXPECT_EQ(TaskWindows().size(), 2);
}

TEST_F(TaskTreeCommandTest, ProductTreeRemovalAlwaysLeavesTheTask)
{
    m_core.OnMode(33093);
    Select(QStringLiteral("invoice-02"));
    EXPECT_TRUE(m_core.IsCommandEnabled(CTaskTreeCore::ID_REMOVE_NODE));
    m_core.OnCommand(CTaskTreeCore::ID_REMOVE_NODE);
    EXPECT_EQ(m_host.m_asked, QStringList{QStringLiteral("391")});
    EXPECT_FALSE(TaskWindows().contains(QStringLiteral("invoice-02")));
    EXPECT_FALSE(Arranged().contains(QStringLiteral("invoice-02")));
    // The single entry is 1: one call took the window off the layout and out of the task, although
    // the user was asked no more than the plain question.
    EXPECT_EQ(m_view.m_removals, std::vector<int>{1});
    EXPECT_EQ(m_core.Root()->rowCount(), 4);
    // The root alone has no window without recursion.
    Select(QStringLiteral("图纸清单"));
    EXPECT_FALSE(m_core.IsCommandEnabled(CTaskTreeCore::ID_REMOVE_NODE));
    // The bill-of-materials entries are taken and do nothing.
    EXPECT_TRUE(m_core.OnCommand(29000));
    // The return value tells whether the id is one the tree handles, not whether anything was
    // done: 29000 does nothing and gives true, 29101 gives false.
    EXPECT_FALSE(m_core.OnCommand(29101));
}

TEST_F(TaskTreeCommandTest, FindScrollsToTheDrawingsOfTheSelectedItem)
{
    Window(WindowAt(2))->GetLogRectOnScreen() = QRect(QPoint(100, 200), QSize(50, 80));
    Window(WindowAt(3))->GetLogRectOnScreen() = QRect(QPoint(300, 200), QSize(51, 81));
    Select(QStringLiteral("第2页"));
    // The enabled state looks for a window on the item itself, which a page does not have. The
    // command, when called directly, goes down into the page and scrolls to 02 and then 03.
    EXPECT_FALSE(m_core.IsCommandEnabled(CTaskTreeCore::ID_FIND));
    m_core.OnCommand(CTaskTreeCore::ID_FIND);
    EXPECT_EQ(m_view.m_scrolls, (std::vector<QPoint>{QPoint(100, 200), QPoint(300, 200)}));
    Select(QStringLiteral("invoice-03"));
    EXPECT_TRUE(m_core.IsCommandEnabled(CTaskTreeCore::ID_FIND));
    m_host.m_nViewKind = CTaskTreeHost::eViewBrowser;
    EXPECT_FALSE(m_core.IsCommandEnabled(CTaskTreeCore::ID_FIND));
}

TEST_F(TaskTreeCommandTest, OpeningInTheCadProgramPassesEachPathAsOneArgument)
{
    // The program path contains a space, so the quotes must keep it in one piece and then be
    // dropped, while --edit becomes an argument of its own ahead of the file path.
    SetCadServer(QStringLiteral("\"/opt/tar nlow/bin/tarnlow\" --edit"));
    m_core.OnMode(1324);
    // Checking the root makes all five documents targets, two more than the limit, so the message
    // appears and the first three open in list order. The selected invoice-04 lies outside those
    // three, which lets the next part tell selected from checked.
    UserCheck(m_core, QStringLiteral("文件清单"), 1);
    Select(QStringLiteral("invoice-04.pdf"));
    m_core.OnCommand(CTaskTreeCore::ID_OPEN_IN_CAD);
    EXPECT_EQ(m_host.m_asked, QStringList{QStringLiteral("385")});
    EXPECT_EQ(m_host.m_boxes, QStringList{QStringLiteral("提示|选择的图纸过多，将只打开前三张！")});
    ASSERT_EQ(m_host.m_started.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_host.m_started[i], (QStringList{QStringLiteral("/opt/tar nlow/bin/tarnlow"),
                                                    QStringLiteral("--edit"), m_paths[i]}));

    // "当前节点" opens the selected item's drawing instead.
    m_host.m_started.clear();
    m_host.m_boxes.clear();
    // The 2 is the dialog result for "当前节点". One drawing is below the limit, so no message is
    // expected.
    m_host.m_nTipsResult = 2;
    m_core.OnCommand(CTaskTreeCore::ID_OPEN_IN_CAD);
    EXPECT_TRUE(m_host.m_boxes.isEmpty());
    ASSERT_EQ(m_host.m_started.size(), 1);
    EXPECT_EQ(m_host.m_started[0].last(), m_paths[4]);
    // Cancel opens nothing.
    m_host.m_nAnswer = 0;
    // The count still shows the one program started before the cancel.
    m_core.OnCommand(CTaskTreeCore::ID_OPEN_IN_CAD);
    EXPECT_EQ(m_host.m_started.size(), 1);
}

TEST_F(TaskTreeCommandTest, WithoutTheCadProgramTheDesktopOpensTheFilesAfterTheNotice)
{
    // No CAD server is registered in this test, which leads the command to the notice and the
    // desktop.
    Select(QStringLiteral("invoice-01"));
    // The notice declined: nothing opens.
    m_host.m_bCadOpen = 0;
    m_core.OnCommand(CTaskTreeCore::ID_OPEN_IN_CAD);
    EXPECT_EQ(m_host.m_asked, QStringList{QStringLiteral("1098")});
    EXPECT_TRUE(m_host.m_opened.isEmpty());
    m_host.m_bCadOpen = 1;
    m_core.OnCommand(CTaskTreeCore::ID_OPEN_IN_CAD);
    EXPECT_EQ(m_host.m_opened, QStringList{m_paths[1]});
    // Once the notice is switched off the files open without it.
    ASSERT_TRUE(WriteShowCadDlg(0));
    EXPECT_EQ(ReadShowCadDlg(), 0);
    m_host.m_asked.clear();
    m_core.OnCommand(CTaskTreeCore::ID_OPEN_IN_CAD);
    EXPECT_TRUE(m_host.m_asked.isEmpty());
    EXPECT_EQ(m_host.m_opened.size(), 2);

    // A file that has gone is reported and not handed on.
    ASSERT_TRUE(QFile::remove(m_paths[1]));
    m_core.OnCommand(CTaskTreeCore::ID_OPEN_IN_CAD);
    EXPECT_EQ(m_host.m_opened.size(), 2);
    EXPECT_EQ(m_host.m_lines, QStringList{QStringLiteral("37|") + m_paths[1] + QStringLiteral("文件未找到")});
}

TEST_F(TaskTreeCommandTest, BadInputChangesNothing)
{
    // These copies are what the task and layout must still equal after the commands in both the
    // loading part and the empty-target part.
    const QStringList windows = TaskWindows();
    const QStringList arranged = Arranged();
    const int nArranged = m_view.m_nArranged;
    const std::vector<int> kCommands = {349,   33111, 1326,  1327,  1328, 1329,
                                        33113, 33114, 33137, 32917, 33112};

    // While loading, every command that changes the task says so and does nothing.
    UserCheck(m_core, QStringLiteral("发票清单"), 1);
    m_host.m_bIdle = false;
    for (int nId : kCommands)
        m_core.OnCommand(nId);
    EXPECT_EQ(m_host.m_lines.count(QStringLiteral("45")), static_cast<int>(kCommands.size()));
    EXPECT_TRUE(m_host.m_asked.isEmpty());
    EXPECT_EQ(TaskWindows(), windows);
    EXPECT_EQ(Arranged(), arranged);
    EXPECT_EQ(Printing().size(), 5);
    m_host.m_bIdle = true;

    // Nothing checked and nothing selected: only the commands that ask first ask, and nothing changes.
    m_core.OnEscape();
    m_core.FillTree(&m_doc, 1);
    m_host.m_lines.clear();
    for (int nMode : {1323, 1324, 33093})
    {
        m_core.OnMode(nMode);
        // Cleared for each mode, so the three questions expected below are counted per mode and
        // not summed over the loop.
        m_host.m_asked.clear();
        for (int nId : kCommands)
            m_core.OnCommand(nId);
        SCOPED_TRACE(nMode);
        EXPECT_EQ(m_host.m_asked,
                  (QStringList{QStringLiteral("391"), QStringLiteral("391"), QStringLiteral("391")}));
        EXPECT_EQ(TaskWindows(), windows);
        EXPECT_EQ(Arranged(), arranged);
    }
    EXPECT_TRUE(m_host.m_opened.isEmpty());
    // Compared with the count from the start of the test, this shows that neither part caused a
    // re-arrangement.
    EXPECT_EQ(m_view.m_nArranged, nArranged);

    // An empty task and a document without its batch print view.
    RecordingHost docHost;
    CPressyardDoc empty(&docHost);
    ASSERT_TRUE(empty.OnNewDocument());
    m_host.m_pDocument = &empty;
    m_core.FillTree(&empty, 1);
    m_host.m_asked.clear();
    for (int nId : kCommands)
        m_core.OnCommand(nId);
    // On an empty document one command gets as far as its question, against three for the filled
    // task.
    EXPECT_EQ(m_host.m_asked, QStringList{QStringLiteral("391")});
    // The result is -1 when there is no view to work on, which keeps it apart from 0 windows
    // changed.
    EXPECT_EQ(m_core.EnablePrint(1), -1);
    EXPECT_EQ(m_core.EnableOnly(1), -1);
    // The loop above left the tree in mode 33093, so the single line is the product tree's root,
    // unchecked and without children.
    EXPECT_EQ(Dump(m_core.Root()), QStringLiteral("[ ]图纸清单 +\n"));
}
