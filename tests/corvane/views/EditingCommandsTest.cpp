#include "corvane/panes/tasktree/ConfirmDialogs.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/frame/AppFixture.h"
#include "tests/corvane/views/ViewTestSupport.h"
#include "tests/support/FakeRegistryStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>

#include <gtest/gtest.h>

namespace
{
class EditingCommandsTest : public ViewTestBase
{
protected:
    // The ids of the windows on the page of a window, in arranged order.
    std::list<CInforDbObjectID> CopiesOf(const CInforDbObjectID& id)
    {
        std::list<CInforDbObjectID> out;
        m_pView->CollectWindowsOfViewPort(Open<CDrawingWindow>(id).Get(), out);
        return out;
    }
    void SetCopies(int n)
    {
        m_pView->m_fnRunCopyNumDlg = TypeCopies(QString::number(n));
        m_pView->CSheafrunViewCore::OnCommand(33135);
    }
};
} // namespace

TEST_F(EditingCommandsTest, CopiesAreAddedAndTheFirstArrangedOnesRemoved)
{
    AddInvoices(3);
    const std::vector<CInforDbObjectID> w = Arranged();
    // Nothing without a selection.
    SetCopies(3);
    EXPECT_EQ(m_pView->ArrangedWindows().size(), 3u);

    Click(w[1]);
    SetCopies(3);
    std::list<CInforDbObjectID> copies = CopiesOf(w[1]);
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies.front(), w[1]);
    EXPECT_EQ(m_pView->ArrangedWindows().size(), 5u);
    // The selection is cleared and the tree rebuilt; the sheets hold every copy.
    EXPECT_TRUE(Selected().empty());
    EXPECT_TRUE(m_host.m_calls.contains(QStringLiteral("tree")));
    size_t nOnSheets = 0;
    for (const std::unique_ptr<CPrintPage>& page : m_pView->Sheets())
        for (const CPrintPageRow* pRow : page->m_rows)
            nOnSheets += pRow->m_windows.size();
    EXPECT_EQ(nOnSheets, 5u);

    // Down to one: the first two arranged windows of the page go, the last copy stays.
    const CInforDbObjectID last = copies.back();
    Click(last);
    QString strShown;
    m_pView->m_fnRunCopyNumDlg = TypeCopies(QStringLiteral("1"), &strShown);
    m_pView->CSheafrunViewCore::OnCommand(33135);
    EXPECT_EQ(strShown, QStringLiteral("3"));
    EXPECT_EQ(CopiesOf(last), std::list<CInforDbObjectID>{last});
    EXPECT_FALSE(Open<CDrawingWindow>(w[1]));
    EXPECT_EQ(m_pView->ArrangedWindows().size(), 3u);

    // Several selected windows of one page lowered together: each page once, the count as asked.
    Click(last);
    SetCopies(2);
    const std::list<CInforDbObjectID> two = CopiesOf(last);
    m_pView->m_bUserSelection = 1;
    m_pView->SelectAll();
    // Mixed counts show "*"; OK on it reads no number and changes nothing.
    m_pView->m_fnRunCopyNumDlg = TypeCopies(QStringLiteral("*"), &strShown);
    m_pView->CSheafrunViewCore::OnCommand(33135);
    EXPECT_EQ(strShown, QStringLiteral("*"));
    EXPECT_EQ(CopiesOf(two.back()).size(), 2u);
    m_pView->m_bUserSelection = 1;
    m_pView->SelectAll();
    m_pView->m_fnRunCopyNumDlg = TypeCopies(QStringLiteral("1"));
    m_pView->CSheafrunViewCore::OnCommand(33135);
    EXPECT_EQ(CopiesOf(two.back()).size(), 1u);
    EXPECT_EQ(m_pView->ArrangedWindows().size(), 3u);
}

TEST_F(EditingCommandsTest, RemovalLeavesThePagesInTheTaskUnlessAskedToRemoveThemToo)
{
    AddInvoices(4);
    const std::vector<CInforDbObjectID> w = Arranged();
    const size_t nTaskWindows = m_pDoc->Project().DrawingWindowList.size();
    // "否" removes nothing.
    Click(w[0]);
    m_pView->m_fnRunRemoveFileDlg = AnswerRemove(false);
    m_pView->CSheafrunViewCore::OnCommand(349);
    EXPECT_EQ(m_pView->ArrangedWindows().size(), 4u);

    // Without removing from the task: the page stays in the task, the view's copy goes.
    m_pView->m_fnRunRemoveFileDlg = AnswerRemove(true, false, false);
    m_pView->CSheafrunViewCore::OnCommand(349);
    EXPECT_EQ(m_pView->ArrangedWindows().size(), 3u);
    EXPECT_EQ(m_pDoc->Project().DrawingWindowList.size(), nTaskWindows);
    EXPECT_FALSE(Open<CDrawingWindow>(w[0]));

    // Removing from the task as well, and not asking again: the task's windows of the page go too.
    Click(w[1]);
    m_pView->m_fnRunRemoveFileDlg = AnswerRemove(true, true, true);
    m_pView->CSheafrunViewCore::OnCommand(349);
    EXPECT_EQ(m_pView->ArrangedWindows().size(), 2u);
    EXPECT_EQ(m_pDoc->Project().DrawingWindowList.size(), nTaskWindows - 1);
    // The answers are the dialog's own, the ones the task tree's removal reads too, and the next dialog
    // starts with "从任务中彻底移除" as it was left.
    EXPECT_EQ(CRemoveAnswers::s_bNoAskRemoveFile, 1);
    EXPECT_EQ(CRemoveAnswers::s_bRemoveCompletely, 1);
    EXPECT_TRUE(CRemoveFileDlg().m_pRemoveCompletely->isChecked());
    // The choices last: the next removal does not ask and removes from the task too; without a selection
    // the hot window is removed.
    int nAsked = 0;
    m_pView->m_fnRunRemoveFileDlg = AnswerRemove(false, false, false, &nAsked);
    m_pView->OnMouseMove(CentreOf(w[2]), false);
    ASSERT_EQ(m_pView->HotWindow(), w[2]);
    m_pView->CSheafrunViewCore::OnCommand(349);
    EXPECT_EQ(nAsked, 0);
    EXPECT_EQ(m_pView->ArrangedWindows().size(), 1u);
    EXPECT_EQ(m_pDoc->Project().DrawingWindowList.size(), nTaskWindows - 2);
    EXPECT_TRUE(m_pView->HotWindow().IsNull());
    // Neither a selection nor a hot window: nothing.
    m_pView->CSheafrunViewCore::OnCommand(349);
    EXPECT_EQ(m_pView->ArrangedWindows().size(), 1u);
    // The removal services refuse while a user's selection change is under way.
    m_pView->m_bUserSelection = 1;
    EXPECT_EQ(m_pView->RemoveDrawingWindows({w[3]}, 0, nullptr), 0);
    EXPECT_EQ(m_pView->RemoveWindowsOfViewPort(Open<CDrawingWindow>(w[3]).Get(), 1), 0);
    m_pView->m_bUserSelection = 0;
    EXPECT_EQ(m_pView->RemoveWindowsOfViewPort(Open<CDrawingWindow>(w[3]).Get(), 1), 1);
    EXPECT_TRUE(m_pView->ArrangedWindows().empty());
    EXPECT_TRUE(m_pView->Sheets().empty());
}

TEST_F(EditingCommandsTest, ModeCommandsWriteTheTaskAndTheDefaults)
{
    AddInvoices(2);
    const struct
    {
        int nCommand;
        int nField;
        int nValue;
        bool bTree;
    } cases[] = {
        {32947, 0, 1, true}, {32948, 0, 2, true}, {32946, 0, 0, true}, {32940, 1, 1, true},
        {32941, 1, 2, true}, {32937, 1, 0, true}, {358, 2, 1, false},  {32959, 2, 2, false},
        {359, 2, 3, false},  {355, 2, 4, false},  {356, 2, 0, false},  {41931, 3, 1, true},
        {41932, 3, 2, true}, {41933, 3, 3, true}, {41930, 3, 0, true},
    };
    const CPrintSettingConfig savedDefaults = MainUserPreference::m_cPrintSettingConfig;
    auto field = [](const CPrintSettingConfig& settings, int nField)
    {
        return nField == 0   ? settings.m_nArrangeMode
               : nField == 1 ? settings.m_nArrangeSortMode
               : nField == 3 ? settings.m_nInvoiceSortKey
                             : settings.m_nAlignMode;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nCommand);
        m_host.m_calls.clear();
        EXPECT_TRUE(m_pView->CSheafrunViewCore::OnCommand(c.nCommand));
        QvSmartPtr<CPrintSettingConfig> settings =
            Open<CPrintSettingConfig>(m_pDoc->Project().PrintSettingConfig());
        EXPECT_EQ(field(*settings, c.nField), c.nValue);
        EXPECT_EQ(field(MainUserPreference::m_cPrintSettingConfig, c.nField), c.nValue);
        // The arrangement rebuilds the tree; arrangement and sort modes rebuild it once more.
        EXPECT_EQ(m_host.m_calls.count(QStringLiteral("tree")), c.bTree ? 2 : 1);
        EXPECT_FALSE(m_pView->Sheets().empty());
    }
    MainUserPreference::m_cPrintSettingConfig = savedDefaults;
}

TEST_F(EditingCommandsTest, DoNotPrintSplitOutputAndBrowse)
{
    AddInvoices(3);
    const std::vector<CInforDbObjectID> w = Arranged();
    // Without a task tree the selected windows stop printing and leave the sheets.
    Click(w[0]);
    m_pView->CSheafrunViewCore::OnCommand(1326);
    EXPECT_EQ(Open<CDrawingWindow>(w[0])->EnablePrint(), 0);
    EXPECT_TRUE(m_pView->HitTest(CentreOf(w[1])) == w[1]);

    // The output kinds in their order: PDF, PLT, DWG; a cancel leaves the queue empty.
    const struct
    {
        bool bOk;
        int nKinds;
        std::list<int> queue;
    } outputs[] = {{true, 7, {3, 1, 2}}, {true, 2, {1}}, {true, 0, {}}, {false, 7, {}}};
    int nStarts = 0;
    m_pView->m_fnExportStart = [&] { ++nStarts; };
    for (const auto& c : outputs)
    {
        m_pView->m_fnAskOutputTypes = [&c](int& n)
        {
            n = c.nKinds;
            return c.bOk;
        };
        m_pView->CSheafrunViewCore::OnCommand(32966);
        EXPECT_EQ(m_pView->ExportQueue(), c.queue);
    }
    // The start message is posted once for each non-empty queue.
    QApplication::processEvents();
    EXPECT_EQ(nStarts, 2);

    // Browse shows the first selected window, else the hot one, once the browser tab is there.
    CDrawingWindow* pShown = nullptr;
    class BrowserListener : public CSheafrunViewListener
    {
    public:
        explicit BrowserListener(CDrawingWindow*& pShown) : m_pShown(pShown) {}
        bool ShowInBrowser(CDrawingWindow* pWindow) override
        {
            m_pShown = pWindow;
            return true;
        }
        CDrawingWindow*& m_pShown;
    } browser(pShown);
    m_pView->SetListener(&browser);
    m_pView->CSheafrunViewCore::OnCommand(33121);
    EXPECT_EQ(pShown, nullptr);
    m_pView->m_fnActivateBrowser = [] { return true; };
    Click(w[2]);
    m_pView->CSheafrunViewCore::OnCommand(33121);
    ASSERT_NE(pShown, nullptr);
    EXPECT_EQ(pShown->ObjectId(), w[2]);
    m_pView->OnKey(Qt::Key_Escape, 0);
    pShown = nullptr;
    m_pView->OnMouseMove(CentreOf(w[1]), false);
    m_pView->CSheafrunViewCore::OnCommand(33121);
    ASSERT_NE(pShown, nullptr);
    EXPECT_EQ(pShown->ObjectId(), w[1]);
    m_pView->SetListener(&m_listener);
}

TEST_F(EditingCommandsTest, OpeningInTheCadProgramStartsAtMostThreeDocumentsWithoutAShell)
{
    AddInvoices(5);
    m_pView->m_bUserSelection = 1;
    m_pView->SelectAll();
    // The registered command: program and arguments split once, the file one argument of its own.
    m_pView->m_strCad = QStringLiteral("\"/opt/cad tools/cad\" -open \"%1\"");
    m_pView->CSheafrunViewCore::OnCommand(33112);
    ASSERT_EQ(m_pView->m_started.size(), 3);
    EXPECT_EQ(m_pView->m_notices, QStringList{QStringLiteral("选择的图纸过多，将只打开前三张！")});
    const QStringList first = m_pView->m_started.front().split(u'|');
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0], QStringLiteral("/opt/cad tools/cad"));
    EXPECT_EQ(first[1], QStringLiteral("-open"));
    EXPECT_EQ(QFileInfo(first[2]).fileName(), QStringLiteral("invoice-0000.pdf"));
    EXPECT_TRUE(m_pView->m_opened.isEmpty());

    // Without a registration: the desktop's handler for the type, after the notice when it is wanted.
    m_pView->m_started.clear();
    m_pView->m_notices.clear();
    m_pView->m_strCad.clear();
    m_pView->m_nShowCadDlg = 1;
    m_pView->m_bOpenAnyway = false;
    m_pView->CSheafrunViewCore::OnCommand(33112);
    EXPECT_TRUE(m_pView->m_opened.isEmpty());
    m_pView->m_bOpenAnyway = true;
    m_pView->CSheafrunViewCore::OnCommand(33112);
    EXPECT_EQ(m_pView->m_opened,
              (QStringList{QStringLiteral("invoice-0000.pdf"), QStringLiteral("invoice-0001.pdf"),
                           QStringLiteral("invoice-0002.pdf")}));
    EXPECT_EQ(m_pView->m_notices.size(), 1);
    EXPECT_TRUE(m_pView->m_started.isEmpty());

    const struct
    {
        const char* command;
        QStringList parts;
    } splits[] = {
        {"cad", {"cad"}},
        {"\"C:/Program Files/cad.exe\" \"%1\"", {"C:/Program Files/cad.exe"}},
        {"cad -a -b %1", {"cad", "-a", "-b"}},
        {"cad; rm -rf ~", {"cad;", "rm", "-rf", "~"}},
        {"", {}},
    };
    for (const auto& c : splits)
    {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(CSheafrunViewCore::SplitCommandLine(QString::fromUtf8(c.command)), c.parts);
    }
}

TEST_F(EditingCommandsTest, WithoutTheCadProgramTheViewAsksWithTheTreesNoticeWhichCanBeSilenced)
{
    AddInvoices(1);
    m_pView->m_bUserSelection = 1;
    m_pView->SelectAll();
    m_pView->m_bRealCadNotice = true;
    // The kept answer lives in a store of the test's own.
    const std::shared_ptr<QvRegistryStore> pSavedStore = QvRegistryStore::Current();
    QvRegistryStore::SetCurrent(std::make_shared<FakeRegistryStore>());
    ASSERT_EQ(ReadShowCadDlg(), 1);
    const struct
    {
        const char* name;
        bool bNoShow;
        bool bCadOpen;
        int nOpened;
        int nShowAfter;
    } steps[] = {
        {"CAD打开 opens the document with its program", false, true, 1, 1},
        {"确定 alone opens nothing", false, false, 0, 1},
        {"不再显示对话框 is kept", true, false, 0, 0},
    };
    for (const auto& c : steps)
    {
        SCOPED_TRACE(c.name);
        m_pView->m_opened.clear();
        ModalAnswers answers;
        QString strTitle;
        answers.Then(
            [&](QWidget* pDialog)
            {
                auto* pNotice = qobject_cast<CCadOpenDlg*>(pDialog);
                ASSERT_NE(pNotice, nullptr) << pDialog->metaObject()->className();
                strTitle = pNotice->windowTitle();
                pNotice->m_pNoShow->setChecked(c.bNoShow);
                ClickButton(pDialog, c.bCadOpen ? QStringLiteral("CAD打开") : QStringLiteral("确定"));
            });
        m_pView->CSheafrunViewCore::OnCommand(33112);
        EXPECT_EQ(answers.Pending(), 0);
        EXPECT_EQ(strTitle, QStringLiteral("Tarnlow"));
        EXPECT_EQ(m_pView->m_opened.size(), c.nOpened);
        EXPECT_EQ(ReadShowCadDlg(), c.nShowAfter);
    }
    // Silenced: the document opens at once, without the notice.
    m_pView->m_opened.clear();
    {
        ModalAnswers answers;
        answers.Then([](QWidget* pDialog) { pDialog->close(); });
        m_pView->CSheafrunViewCore::OnCommand(33112);
        EXPECT_EQ(answers.Pending(), 1);
    }
    EXPECT_EQ(m_pView->m_opened, QStringList{QStringLiteral("invoice-0000.pdf")});
    QvRegistryStore::SetCurrent(pSavedStore);
}

TEST_F(EditingCommandsTest, ContextMenusFollowTheSelection)
{
    AddInvoices(1);
    std::unique_ptr<QMenu> pMenu(m_pView->CreateContextMenu());
    EXPECT_EQ(pMenu->objectName(), QStringLiteral("Menu1340"));
    QList<int> ids;
    for (QAction* pAction : pMenu->actions())
        ids.append(pAction->data().toInt());
    EXPECT_EQ(ids, (QList<int>{1002, 33121, 418, 33122, 33081}));
    Click(Arranged().front());
    pMenu.reset(m_pView->CreateContextMenu());
    EXPECT_EQ(pMenu->objectName(), QStringLiteral("Menu1341"));
    ids.clear();
    for (QAction* pAction : pMenu->actions())
        ids.append(pAction->data().toInt());
    EXPECT_EQ(ids, (QList<int>{1002, 349, 33112, 33121, 418, 33136, 1326, 33135, 33122, 33081}));
    // The task document's commands go on to the frame.
    int nForwarded = 0;
    m_pView->m_fnForwardCommand = [&](int nId) { nForwarded = nId; };
    pMenu->actions().front()->trigger();
    EXPECT_EQ(nForwarded, 1002);
    // Clear selection from the menu.
    pMenu->actions()[5]->trigger();
    EXPECT_TRUE(Selected().empty());
}
