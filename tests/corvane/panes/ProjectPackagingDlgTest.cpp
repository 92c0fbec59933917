/*
 * Takes one packaging dialog through an empty location, a location in a missing folder and a good
 * one, and checks that it stays open until packaging succeeds. The dialog's two callbacks are
 * replaced by ones that record their text, so no message box stops the test and no file manager
 * opens. The buttons' handlers are called directly.
 */
#include "corvane/dialogs/task/ProjectPackagingDlg.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "tests/corvane/document/DocTestSupport.h"
#include "tests/support/Patience.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

class ProjectPackagingDlgTest : public DocTestBase
{
};

TEST_F(ProjectPackagingDlgTest, OkPackagesIntoTheLocationAndProblemsKeepTheDialogOpen)
{
    RecordingHost host;
    ListView view;
    CPressyardDoc doc(&host);
    doc.SetSheafrunView(&view);
    ASSERT_TRUE(doc.OnNewDocument());
    host.m_chosenFiles = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 1);
    doc.OnAddInvoices();

    CProjectPackagingDlg dlg(doc, QStringLiteral("任务1"));
    QStringList messages, opened;
    dlg.m_fnMessage = [&messages](const QString& strText) { messages << strText; };
    dlg.m_fnOpenFolder = [&opened](const QString& strFolder) { opened << strFolder; };
    // The instruction is the empty field's hint, not its text.
    EXPECT_EQ(dlg.Description(), QString());
    EXPECT_EQ(dlg.findChild<QPlainTextEdit*>()->placeholderText(),
              QStringLiteral("填写关于项目的描述，此内容将保存在项目目录下的readme.txt文件中"));
    dlg.show();
    // The isVisible() checks below need a dialog that was really shown, because accept() hides it
    // only when packaging worked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, QvTestPatience::kMs));

    // No location: "failed!" for both buttons, the dialog stays.
    dlg.OnOpenLocationFolder();
    dlg.accept();
    EXPECT_EQ(messages, QStringList({"failed!", "failed!"}));
    EXPECT_TRUE(dlg.isVisible());

    // A location in a folder that does not exist: the reason, the dialog stays.
    messages.clear();
    dlg.SetLocation(m_dir.filePath(QStringLiteral("nowhere/p.zip")));
    dlg.accept();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("无法写入打包位置")))
        << messages.first().toStdString();
    EXPECT_TRUE(dlg.isVisible());

    const QString strLocation = m_dir.filePath(QStringLiteral("p.zip"));
    dlg.SetLocation(strLocation);
    dlg.OnOpenLocationFolder();
    // Just one entry: the earlier call with an empty location gave a message and opened nothing.
    EXPECT_EQ(opened, QStringList({m_dir.path()}));
    dlg.SetDescription(QStringLiteral("说明"));
    QDir().mkpath(QStringLiteral(QV_PICTURE_DIR));
    // The picture is for people to look at; the result of save() is not checked, so a failed write
    // does not fail the test.
    dlg.grab().save(QStringLiteral(QV_PICTURE_DIR "/packaging-dialog.png"));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_strArchivePath, strLocation);
    EXPECT_TRUE(QFileInfo(strLocation).isFile());
}
