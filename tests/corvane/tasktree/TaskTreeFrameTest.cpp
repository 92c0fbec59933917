/*
 * Runs the task tree pane inside a complete main frame with real PDF files. A test starts the app,
 * feeds it generated one-page PDFs by drop or by the folder command and waits for the intake. It
 * then triggers a list mode on the pane's toolbar and reads the item tree through the pane's core.
 * The wait must come before the mode, because the tree is read at once and not polled. One test
 * also closes the task, and another checks names whose bytes are not UTF-8.
 */
#include "corvane/dialogs/task/BrowseFileDlg.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/panes/tasktree/DrawingView.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "tests/corvane/frame/AppFixture.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QStandardItem>

#include <cstdio>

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
    // Compared by address: the global accessor must hand out the core of the pane docked in this
    // frame, not a second tree.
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
    // No expectation follows these clicks. What counts is that a file row, a product row, the root
    // and a null item are all accepted.
    pPane->Core().OnItemClick(pPane->Core().Root()->child(0));
    // The change of mode rebuilds the tree, so the row to click is fetched from the new root and
    // no item pointer is kept across it.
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
    // Queued before the closing starts, since close() does not return while a modal question waits
    // for its answer.
    answers.Then([](QWidget* pDialog) { ClickButton(pDialog, QStringLiteral("不保存")); });
    for (CTaskChildFrame* pChild : frame.Children())
        pChild->parentWidget()->close();
    QApplication::processEvents();
    EXPECT_EQ(pPane->Core().CurrentDocument(), nullptr);
    // The rows go but the root stays, so Root() can still be dereferenced without a task.
    EXPECT_EQ(pPane->Core().Root()->rowCount(), 0);
    pApp->ExitInstance();
}

// Files whose names are not UTF-8 are named by their whole shown names, escapes and all; a name's '\' is no
// separator in a path of this system.
TEST_F(TaskTreeFrameTest, TheInvoiceListNamesFilesWhoseNamesAreNotUtf8AsTheyAreShown)
{
    std::unique_ptr<RecordingApp> pApp = MakeApp();
    ASSERT_TRUE(pApp->InitInstance({}));
    CMainFrame& frame = *pApp->MainFrame();
    auto* pPane = qobject_cast<CDrawingView*>(frame.Pane(171)->widget());
    ASSERT_NE(pPane, nullptr);
    // Bytes on disk beside the name expected in the list. The byte 0xE9 is shown as four
    // characters: backslash, x, e, 9. A C++ hex escape runs on while hex digits follow, so the
    // character after one here must not be a digit or a letter from a to f; t, _ and the dot end
    // it.
    const struct
    {
        const char* m_pszBytes;
        const char16_t* m_pszShown;
    } names[] = {{"\xb7\xa2\xc6\xb1_1.pdf", u"发票_1.pdf"},
                 {"factur\xe9.pdf", u"factur\\xe9.pdf"},
                 {"\xe9t\xe9 2.pdf", u"\\xe9t\\xe9 2.pdf"}};
    const QString strIn = m_dir.filePath(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(strIn));
    QStringList expected;
    for (const auto& name : names)
    {
        // Written anew in each round, because the rename below moves the file away.
        const QString strFixture = WriteOnePagePdf(m_dir.filePath(QStringLiteral("fixture.pdf")));
        // The C function takes the path as raw bytes. A QString could not carry these names
        // unchanged to the file system.
        ASSERT_EQ(::rename(QFile::encodeName(strFixture).constData(),
                           (QFile::encodeName(strIn) + '/' + name.m_pszBytes).constData()),
                  0);
        expected << QString::fromUtf16(name.m_pszShown);
    }
    // Replaces the question to the user. The dialog is filled and accepted without being shown, so
    // the paths still pass through its own Result(). It must be set before the command is
    // triggered.
    frame.m_fnAskFolderFiles = [&strIn](QWidget*, QStringList& paths)
    {
        CBrowseFileDlg dialog;
        dialog.AddFolderFiles(strIn, false);
        dialog.accept();
        paths = dialog.Result();
        return true;
    };
    frame.FindAction(ID_ADD_FOLDER)->trigger();
    ASSERT_TRUE(WaitForIntake(frame));
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(frame.GetActiveTaskDocument());
    ASSERT_NE(pTask, nullptr);
    // The links the names were read through are the user's cache's, and the files are out of
    // QTemporaryDir's reach: both taken away when the test ends.
    QStringList linked;
    for (const CInforDbObjectID& id : pTask->Document().Project().DrawingDocList)
    {
        QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eRead));
        // A document that cannot be opened is skipped here and shows up as a wrong count in the
        // check for three links.
        if (document && QvFileName::IsLinked(document->GetFileName()))
            linked << document->GetFileName();
    }
    // Set up before the count is asserted, as a failing ASSERT returns from the test at once and
    // the cleanup has to run then too. The list is declared earlier and so outlives the guard.
    const auto removeLinks = qScopeGuard(
        [&linked]
        {
            for (const QString& strLink : std::as_const(linked))
            {
                // The file is removed by its native bytes while the link still stands, then the
                // link, then the link's folder, which rmdir deletes only if it is empty.
                std::remove(QvFileName::ToNative(strLink).constData());
                QFile::remove(strLink);
                QDir().rmdir(QFileInfo(strLink).path());
            }
        });
    ASSERT_EQ(linked.size(), 3);

    pPane->ToolBar()->FindAction(1324)->trigger();
    ASSERT_NE(pPane->Core().Root(), nullptr);
    QStringList shown;
    for (int i = 0; i < pPane->Core().Root()->rowCount(); ++i)
        shown << pPane->Core().Root()->child(i)->text();
    // Both lists are sorted the same way, so the order of the rows in the tree plays no part.
    shown.sort();
    expected.sort();
    EXPECT_EQ(shown, expected);

    // The page list names each placed invoice by its shown name without the extension.
    pPane->ToolBar()->FindAction(1323)->trigger();
    ASSERT_NE(pPane->Core().Root(), nullptr);
    QStringList placed;
    // A std::function because the lambda calls itself. Items without children are taken as
    // invoices; the root is excluded so that an empty tree yields none.
    std::function<void(QStandardItem*)> collect = [&](QStandardItem* pItem)
    {
        if (pItem->rowCount() == 0 && pItem != pPane->Core().Root())
            placed << pItem->text();
        for (int i = 0; i < pItem->rowCount(); ++i)
            collect(pItem->child(i));
    };
    collect(pPane->Core().Root());
    placed.sort();
    QStringList titles;
    // Drops ".pdf". The titles stay sorted, since the three names already differ in their first
    // character.
    for (const QString& strName : std::as_const(expected))
        titles << strName.chopped(4);
    EXPECT_EQ(placed, titles);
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
    // Two one-page files give two leaves, whether they share a page or stand on two.
    EXPECT_EQ(nWindows, 2);
    pApp->ExitInstance();
}
