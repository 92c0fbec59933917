/*
 * Drives the main frame by command number, as a menu would, and checks what is left behind: MDI
 * windows, invoice counts, output lines and stored preferences. The add-invoices and
 * print-statistics dialogs are answered through function hooks set on the frame, the open-task
 * dialog through a queued modal answer, so a hook or answer has to be in place before its command
 * is sent. Invoices are taken in after the command returns, so counts and summary lines are read
 * once WaitForIntake has succeeded. The preferences are static and shared by the whole process,
 * which is why the fixture saves and restores the ones changed here.
 */
#include "corvane/dialogs/task/AddFileDialog.h"
#include "corvane/dialogs/task/PrintSumDlg.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/OutputWnd.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/shell/TaskDocument.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/corvane/frame/AppFixture.h"
#include "tests/support/Patience.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <cstdio>

#include <unistd.h>

#include <gtest/gtest.h>

namespace
{
// The frame's task commands: a new task's settings step, adding invoices through the add-invoices dialog,
// and the print statistics.
class TaskCommandsTest : public AppFixture
{
protected:
    // Saves the two preferences before the application starts, since starting it reads the stored
    // preferences and may replace them. The output list is cleared last, so Lines() holds only
    // what the test's own commands write and not the start-up messages. If the start fails, the
    // assertion leaves here, the test body is skipped and TearDown still runs.
    void SetUp() override
    {
        AppFixture::SetUp();
        m_bSavedShow = MainUserPreference::m_bShowSettingDlgWhileNewTask;
        m_strSavedPath = MainUserPreference::m_strDefaultAddFilePath;
        m_pApp = MakeApp();
        ASSERT_TRUE(m_pApp->InitInstance({}));
        Frame().OutputList()->clear();
    }
    // Exits the application first, because the exit stores the preferences as they stand, and only
    // then puts the static values back for the next test in the process. The application object
    // itself lives on until the fixture is destroyed, after the base class has torn down.
    void TearDown() override
    {
        m_pApp->ExitInstance();
        MainUserPreference::m_bShowSettingDlgWhileNewTask = m_bSavedShow;
        MainUserPreference::m_strDefaultAddFilePath = m_strSavedPath;
        AppFixture::TearDown();
    }
    // Valid only once SetUp has started the application; the frame belongs to m_pApp, so no
    // reference to it may outlive that.
    CMainFrame& Frame() { return *m_pApp->MainFrame(); }
    // Counts MDI windows rather than documents, so a closed task goes on counting until its window
    // has left the area.
    int Tasks() { return static_cast<int>(Frame().MdiArea()->subWindowList().size()); }
    QStringList Lines()
    {
        QStringList lines;
        for (int i = 0; i < Frame().OutputList()->count(); ++i)
            lines << Frame().OutputList()->item(i)->text();
        return lines;
    }
    // Creates the folder with any missing parents, and an existing one is no error, so several
    // invoices can be written to the same folder by calling this in turn.
    QString Pdf(const QString& strFolder, const QString& strName)
    {
        QDir().mkpath(strFolder);
        return WriteOnePagePdf(QDir(strFolder).filePath(strName), strName, QPageSize(QPageSize::A4));
    }
    // Closes the active task again and again until none is left. The limit of ten keeps a task
    // that refuses to close from hanging the test. Events are processed after each close so that
    // the next ActiveChild() sees its outcome, and the command states are refreshed at the end
    // because callers look at the actions straight away.
    void CloseAll()
    {
        for (int i = 0; i < 10 && Frame().ActiveChild(); ++i)
        {
            Frame().OnCommand(ID_FILE_CLOSE);
            QApplication::processEvents();
        }
        Frame().UpdateCommandStates();
    }

    std::unique_ptr<RecordingApp> m_pApp;
    bool m_bSavedShow = true;
    QString m_strSavedPath;
};

TEST_F(TaskCommandsTest, ANewTaskRunsItsSettingsStepAndCancelMakesNoTask)
{
    // The start-up task went through the step once.
    EXPECT_EQ(m_pApp->m_nNewTaskSettings, MainUserPreference::m_bShowSettingDlgWhileNewTask ? 1 : 0);
    MainUserPreference::m_bShowSettingDlgWhileNewTask = true;
    // One row is one File New: whether the step is switched on, what it answers (0 cancels), how
    // often it is asked, and how many tasks come of it. The last row has the cancelling answer
    // with the step switched off: nobody asks, so the task is made all the same.
    struct Case
    {
        bool bShow;
        int nAnswer;
        int nAsked;
        int nNewTasks;
    };
    for (const Case& c : {Case{true, 0, 1, 0}, Case{true, 1, 1, 1}, Case{false, 0, 0, 1}})
    {
        SCOPED_TRACE(c.nAnswer);
        MainUserPreference::m_bShowSettingDlgWhileNewTask = c.bShow;
        m_pApp->m_nNewTaskSettingsAnswer = c.nAnswer;
        // Starts the count afresh, so that nAsked covers this one command and not the start-up or
        // an earlier row.
        m_pApp->m_nNewTaskSettings = 0;
        // Compared as a difference, because tasks pile up over the rows: from one task at the
        // start, the three rows end at 1, 2 and 3.
        const int nBefore = Tasks();
        Frame().OnCommand(ID_FILE_NEW);
        EXPECT_EQ(m_pApp->m_nNewTaskSettings, c.nAsked);
        EXPECT_EQ(Tasks(), nBefore + c.nNewTasks);
    }
}

TEST_F(TaskCommandsTest, AddInvoicesTakesTheChosenFilesAndRemembersTheirFolder)
{
    // The start-up task has to go first, since the two commands are disabled only while no task is
    // open.
    CloseAll();
    EXPECT_FALSE(Frame().FindAction(ID_ADD_INVOICES)->isEnabled());
    EXPECT_FALSE(Frame().FindAction(ID_PRINT_STATISTICS)->isEnabled());
    // Without this the new task would go through the settings step, whose answer could cancel it.
    MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
    Frame().OnCommand(ID_FILE_NEW);
    ASSERT_NE(Frame().GetActiveTaskDocument(), nullptr);
    EXPECT_TRUE(Frame().FindAction(ID_ADD_INVOICES)->isEnabled());
    EXPECT_TRUE(Frame().FindAction(ID_PRINT_STATISTICS)->isEnabled());

    const QString strFolder = m_dir.filePath(QStringLiteral("invoices"));
    Pdf(strFolder, QStringLiteral("发票 1.pdf"));
    Pdf(strFolder, QStringLiteral("发票 2.pdf"));
    // A folder other than the one with the invoices, so that the preference visibly changes from
    // one to the other when files are accepted.
    const QString strStart = m_dir.filePath(QStringLiteral("start"));
    QDir().mkpath(strStart);
    MainUserPreference::m_strDefaultAddFilePath = strStart;

    // The hook reads this at each run, so one hook serves all three commands: cancel, accept,
    // cancel.
    bool bAccept = false;
    QString strShownFolder;
    QStringList filters;
    // Stands in for running the dialog and returns its result to the frame. It holds references to
    // this test's locals, so no add-invoices command may run after the test has returned.
    Frame().m_fnRunAddFileDialog = [&](CAddFileDialog& dialog)
    {
        // Recorded ahead of the early return, so the cancelled runs report their folder too; the
        // last check depends on that.
        strShownFolder = dialog.directory().absolutePath();
        filters = dialog.nameFilters();
        if (!bAccept)
            return static_cast<int>(QDialog::Rejected);
        dialog.setDirectory(strFolder);
        dialog.resize(900, 500);
        dialog.show();
        QApplication::processEvents();
        dialog.grab().save(PictureFolder() + QStringLiteral("/add-invoices-dialog.png"));
        // Several names go into the one edit field, each in quotes because they contain spaces.
        // The field is found by the object name Qt gives it, which exists only in Qt's own dialog
        // and not in a native one.
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QStringLiteral("\"发票 2.pdf\" \"发票 1.pdf\""));
        // The file dialog's own accept checks the names as the OK button does.
        static_cast<QDialog&>(dialog).accept();
        // Passes on the dialog's own verdict instead of a fixed Accepted, so names it turned down
        // would show up as nothing added.
        return dialog.result();
    };
    // Cancelled: nothing added, no summary.
    Frame().OnCommand(ID_ADD_INVOICES);
    // Waits after a cancel as well, so that an intake started by mistake would have finished and
    // be seen by the checks below.
    ASSERT_TRUE(WaitForIntake(Frame()));
    EXPECT_EQ(strShownFolder, strStart);
    EXPECT_EQ(filters.size(), 2);
    EXPECT_EQ(Frame().GetActiveTaskDocument()->DocumentCount(), 0);
    EXPECT_TRUE(Lines().filter(QStringLiteral("本次")).isEmpty());

    bAccept = true;
    Frame().OnCommand(ID_ADD_INVOICES);
    ASSERT_TRUE(WaitForIntake(Frame()));
    EXPECT_EQ(Frame().GetActiveTaskDocument()->DocumentCount(), 2);
    // Exactly one line for both files: the summary is written once per intake, not once per file.
    EXPECT_EQ(Lines().filter(QStringLiteral("本次： 加载成功 文件 2")).size(), 1);
    EXPECT_EQ(QString(MainUserPreference::m_strDefaultAddFilePath), strFolder);

    // The remembered folder is where the dialog opens next.
    bAccept = false;
    Frame().OnCommand(ID_ADD_INVOICES);
    ASSERT_TRUE(WaitForIntake(Frame()));
    EXPECT_EQ(strShownFolder, strFolder);
}

// A folder whose name is not UTF-8 (GBK, unpacked from an archive made on Chinese Windows) is listed in the
// add-invoices dialog as it is shown; a double click goes into it, and the invoice chosen there is taken into
// the task by its bytes.
TEST_F(TaskCommandsTest, AddInvoicesGoesIntoAFolderWhoseNameIsNotUtf8)
{
    MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
    if (!Frame().GetActiveTaskDocument())
        Frame().OnCommand(ID_FILE_NEW);
    ASSERT_NE(Frame().GetActiveTaskDocument(), nullptr);
    // The task may already hold invoices, so the end of the test checks for one more than this.
    const int nBefore = Frame().GetActiveTaskDocument()->DocumentCount();
    const QString strFolder = m_dir.filePath(QStringLiteral("unpacked"));
    // Written under a plain name first, since the helper takes a QString, which cannot carry the
    // GBK bytes; the folder is then renamed with the C function, which takes bytes.
    const QString strPlain = QDir(strFolder).filePath(QStringLiteral("plain"));
    Pdf(strPlain, QStringLiteral("发票 1.pdf"));
    // Beside it a folder whose name is UTF-8, listed by Qt's own model.
    ASSERT_TRUE(QDir().mkpath(QDir(strFolder).filePath(QStringLiteral("其他"))));
    // Two GBK bytes for each of the three characters of 发票夹, the name the dialog is expected to
    // show.
    const QByteArray gbk = QFile::encodeName(strFolder) + "/\xb7\xa2\xc6\xb1\xbc\xd0";
    ASSERT_EQ(::rename(QFile::encodeName(strPlain).constData(), gbk.constData()), 0);
    // Filled only after the dialog has run, but declared ahead of the guard, which refers to it
    // and also runs when an assertion ends the test early.
    QStringList links;
    // Out of QTemporaryDir's sight, and the links in the user's cache: taken away at the end.
    const auto removeAll = qScopeGuard(
        [&]
        {
            // The file goes before its folder, as rmdir takes only an empty one. Its own name is
            // UTF-8 inside the GBK folder, so the path mixes both encodings and has to be given as
            // bytes.
            std::remove((gbk + "/\xe5\x8f\x91\xe7\xa5\xa8 1.pdf").constData());
            ::rmdir(gbk.constData());
            for (const QString& strLink : std::as_const(links))
            {
                // Removes the link itself and not the folder it points to; the folder that held
                // the link goes after it, if it is then empty.
                QFile::remove(strLink);
                QDir().rmdir(QFileInfo(strLink).path());
            }
        });

    QStringList listed;
    QStringList inside;
    QStringList chosen;
    QString upTo;
    Frame().m_fnRunAddFileDialog = [&](CAddFileDialog& dialog)
    {
        dialog.setDirectory(strFolder);
        dialog.resize(900, 500);
        dialog.show();
        auto* pList = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
        // Qt's file dialog has both a list and a tree view and shows one of them, depending on its
        // view mode; clicks have to go to the visible one.
        QAbstractItemView* pShown =
            pList && pList->isVisible() ? pList : dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
        if (!pShown)
            return static_cast<int>(QDialog::Rejected);
        // Reads from the view's current root each time it is called, so the same function lists
        // the outer folder before the double click and the inner one after it.
        const auto rows = [pShown]
        {
            QStringList shown;
            for (int i = 0; i < pShown->model()->rowCount(pShown->rootIndex()); ++i)
                shown << pShown->model()->index(i, 0, pShown->rootIndex()).data().toString();
            return shown;
        };
        // A name that is not listed gives row -1 and an invalid index, so callers check that the
        // name is there first.
        const auto rowOf = [&](const QString& strName)
        { return pShown->model()->index(static_cast<int>(rows().indexOf(strName)), 0, pShown->rootIndex()); };
        // Qt's model fills in its entries in the background, so the rows are not complete as soon
        // as the dialog is shown.
        QvTestPatience::WaitUntil([&] { return rows().contains(QStringLiteral("其他")); });
        listed = rows();
        // Leaving early keeps the later lists empty, and the checks after the command then report
        // what is missing.
        if (!listed.contains(QStringLiteral("发票夹")))
            return static_cast<int>(QDialog::Rejected);
        const QModelIndex folder = rowOf(QStringLiteral("发票夹"));
        // An item scrolled out of view has no place in the viewport to click on, so it is brought
        // into view before its rectangle is asked for.
        pShown->scrollTo(folder);
        QTest::mouseDClick(pShown->viewport(), Qt::LeftButton, Qt::NoModifier, pShown->visualRect(folder).center());
        QvTestPatience::WaitUntil([&] { return rows().contains(QStringLiteral("发票 1.pdf")); });
        inside = rows();
        if (!inside.contains(QStringLiteral("发票 1.pdf")))
            return static_cast<int>(QDialog::Rejected);
        dialog.grab().save(PictureFolder() + QStringLiteral("/add-invoices-folder-not-utf8.png"));
        const QModelIndex invoice = rowOf(QStringLiteral("发票 1.pdf"));
        pShown->scrollTo(invoice);
        QTest::mouseClick(pShown->viewport(), Qt::LeftButton, Qt::NoModifier, pShown->visualRect(invoice).center());
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        chosen = dialog.ChosenFiles();
        // Taken before the dialog is shown again for the step up, so that what follows cannot
        // change the answer given to the frame.
        const int nResult = dialog.result();
        // Up from it is the folder that holds it.
        if (auto* pUp = dialog.findChild<QToolButton*>(QStringLiteral("toParentButton")))
        {
            dialog.show();
            pUp->click();
            upTo = dialog.directory().absolutePath();
        }
        return nResult;
    };
    Frame().OnCommand(ID_ADD_INVOICES);
    ASSERT_TRUE(WaitForIntake(Frame()));
    // Notes the links for the guard before any check that can end the test.
    for (const QString& strPath : std::as_const(chosen))
    {
        if (QvFileName::IsLinked(strPath))
            links << QvFileName::Folder(strPath);
    }
    QStringList expected{QStringLiteral("其他"), QStringLiteral("发票夹")};
    expected.sort();
    listed.sort();
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(inside, QStringList{QStringLiteral("发票 1.pdf")});
    ASSERT_EQ(chosen.size(), 1) << chosen.join(u' ').toStdString();
    // The chosen path may run through a link; turned back to native form it must give the folder's
    // original bytes, followed by the UTF-8 file name.
    EXPECT_EQ(QvFileName::ToNative(chosen.first()), gbk + "/\xe5\x8f\x91\xe7\xa5\xa8 1.pdf");
    EXPECT_EQ(upTo, strFolder);
    EXPECT_EQ(Frame().GetActiveTaskDocument()->DocumentCount(), nBefore + 1) << Lines().join(u'\n').toStdString();
    EXPECT_EQ(Lines().filter(QStringLiteral("本次： 加载成功 文件 1")).size(), 1) << Lines().join(u'\n').toStdString();
}

// The open-task dialog lists a task file whose name is not UTF-8 (GBK, from an archive made on Chinese
// Windows) as it is shown, and the file chosen there opens as a task named so.
TEST_F(TaskCommandsTest, OpenTaskOpensATaskFileWhoseNameIsNotUtf8)
{
    MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
    if (!Frame().GetActiveTaskDocument())
        Frame().OnCommand(ID_FILE_NEW);
    const QString strFolder = m_dir.filePath(QStringLiteral("tasks"));
    ASSERT_TRUE(QDir().mkpath(strFolder));
    const QString strSaved = QDir(strFolder).filePath(QStringLiteral("saved.qzt"));
    CReport report;
    ASSERT_TRUE(Frame().GetActiveTaskDocument()->OnSaveDocument(strSaved, report));
    // Two GBK bytes for each of the two characters of 任务; the extension is plain ASCII. The file
    // is saved under a name Qt can write and then renamed by bytes.
    const QByteArray gbk = QFile::encodeName(strFolder) + "/\xc8\xce\xce\xf1.qzt";
    ASSERT_EQ(::rename(QFile::encodeName(strSaved).constData(), gbk.constData()), 0);
    // Beside it a task whose name is UTF-8, listed by Qt's own model.
    ASSERT_TRUE(Frame().GetActiveTaskDocument()->OnSaveDocument(
        QDir(strFolder).filePath(QStringLiteral("plain.qzt")), report));
    // Stays empty until a task has been opened, and the guard then has no link to remove.
    QString strLink;
    // Out of QTemporaryDir's sight, and the link in the user's cache: taken away at the end.
    const auto removeAll = qScopeGuard(
        [&]
        {
            std::remove(gbk.constData());
            if (!strLink.isEmpty())
            {
                QFile::remove(strLink);
                QDir().rmdir(QFileInfo(strLink).path());
            }
        });
    // Done after both saves, which need the open task. Starting from no task also means that the
    // one counted at the end can only come from the opened file.
    CloseAll();
    ASSERT_EQ(Tasks(), 0);

    QStringList listed;
    // Queued before the command, because the open dialog is modal and OnCommand does not return
    // until it has been answered.
    ModalAnswers answers;
    answers.Then(
        [&](QWidget* pDialog)
        {
            auto* pFiles = qobject_cast<QFileDialog*>(pDialog);
            ASSERT_NE(pFiles, nullptr);
            pFiles->setDirectory(strFolder);
            pFiles->resize(900, 500);
            auto* pList = pFiles->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            QAbstractItemView* pShown =
                pList && pList->isVisible()
                    ? pList
                    : pFiles->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
            ASSERT_NE(pShown, nullptr);
            const auto rows = [pShown]
            {
                QStringList shown;
                for (int i = 0; i < pShown->model()->rowCount(pShown->rootIndex()); ++i)
                    shown << pShown->model()->index(i, 0, pShown->rootIndex()).data().toString();
                return shown;
            };
            QvTestPatience::WaitUntil([&] { return rows().contains(QStringLiteral("plain.qzt")); });
            listed = rows();
            listed.sort();
            pFiles->grab().save(PictureFolder() + QStringLiteral("/open-task-name-not-utf8.png"));
            const qsizetype nRow = listed.indexOf(QStringLiteral("任务.qzt"));
            // The dialog is closed even when the file is not listed; otherwise the command would
            // never return and the test would hang instead of failing.
            if (nRow < 0)
            {
                pFiles->reject();
                return;
            }
            const QModelIndex row = pShown->model()->index(static_cast<int>(nRow), 0, pShown->rootIndex());
            pShown->scrollTo(row);
            QTest::mouseClick(pShown->viewport(), Qt::LeftButton, Qt::NoModifier,
                              pShown->visualRect(row).center());
            pFiles->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        });
    Frame().OnCommand(ID_FILE_OPEN);
    QStringList expected{QStringLiteral("plain.qzt"), QStringLiteral("任务.qzt")};
    expected.sort();
    EXPECT_EQ(listed, expected);
    ASSERT_EQ(Tasks(), 1) << Lines().join(u'\n').toStdString();
    // Kept before the checks that follow, so the guard can remove the link whatever they find.
    strLink = Frame().GetActiveTaskDocument()->GetPathName();
    EXPECT_EQ(QvFileName::ToNative(strLink), gbk);
    // The title comes from the name as shown, without the extension, and not from the link's path.
    EXPECT_EQ(Frame().GetActiveTaskDocument()->GetTitle(), QStringLiteral("任务"));
}

TEST_F(TaskCommandsTest, PrintStatisticsOpensOnTheActiveTask)
{
    MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
    if (!Frame().GetActiveTaskDocument())
        Frame().OnCommand(ID_FILE_NEW);
    // The checks in the hook count for nothing if it is never called, so the number of runs is
    // checked after the command.
    int nRuns = 0;
    Frame().m_fnRunPrintSum = [&](CPrintSumDlg& dialog)
    {
        ++nRuns;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("打印统计"));
        // Without a batch print view to count, the dialog shows the print log.
        EXPECT_TRUE(dialog.m_pCurrentTask->isChecked() || dialog.m_pHistory->isChecked());
        dialog.show();
        QApplication::processEvents();
        dialog.grab().save(PictureFolder() + QStringLiteral("/print-statistics-from-frame.png"));
        return 1;
    };
    EXPECT_TRUE(Frame().OnCommand(ID_PRINT_STATISTICS));
    EXPECT_EQ(nRuns, 1);
}
} // namespace
