#include "corvane/dialogs/output/PageSetDlg.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/frame/ProgramFixture.h"
#include "tests/corvane/frame/UserInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
class StackOrderWalkTest : public ProgramFixture
{
protected:
    // A new user's settings, as a fresh program has them; the suite's others get theirs back.
    void SetUp() override
    {
        m_savedPrint = MainUserPreference::m_cPrintSettingConfig;
        MainUserPreference::m_cPrintSettingConfig = CPrintSettingConfig();
        ProgramFixture::SetUp();
    }
    void TearDown() override
    {
        ProgramFixture::TearDown();
        MainUserPreference::m_cPrintSettingConfig = m_savedPrint;
    }

    // An A4 invoice, upright, beside the A5 ones of the fixture.
    static bool WriteUprightInvoice(const QString& strPath)
    {
        QPdfWriter writer(strPath);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer))
            return false;
        painter.drawRect(QRect(20, 20, 555, 800));
        painter.drawText(QRect(20, 20, 555, 800), Qt::AlignCenter, QStringLiteral("电子发票 A4"));
        return painter.end();
    }

    // A command's menu item as the user reads it.
    QString ItemText(int nId) { return PlainText(Frame().FindAction(nId)->text()); }

    // The lines of the output pane that say the stack order cannot be kept.
    int StackLines() { return static_cast<int>(Lines().filter(QStringLiteral("不能按叠裁顺序排列")).size()); }

    void AddInvoices(const QString& strFolder, const QStringList& names)
    {
        ModalAnswers answers;
        answers.Then([&](QWidget* pDialog) { ChooseFiles(pDialog, strFolder, names); });
        ClickMenu(Frame(), QStringLiteral("文件"), ItemText(ID_ADD_INVOICES));
        EXPECT_EQ(answers.Pending(), 0);
        ASSERT_TRUE(WaitForIntake(Frame()));
    }

    CPrintSettingConfig m_savedPrint;
};
} // namespace

// The stack order (按叠裁顺序排列) turned on in the print settings of a task whose invoices differ in size
// cannot be kept, and the user hears so whenever it meets the task: when the dialog closes, when more
// invoices come in and when the task prints. The option stays as the user set it; the sheets stay as
// arranged.
TEST_F(StackOrderWalkTest, AStackOrderThatCannotBeKeptIsSaidWheneverItMeetsTheTask)
{
    ASSERT_TRUE(StartProgram());
    Frame().resize(1280, 860);
    CTaskChildFrame* pTask = Frame().ActiveChild();
    ASSERT_NE(pTask, nullptr);
    CSheafrunView* pView = pTask->SheafrunView();
    ASSERT_NE(pView, nullptr);
    const QStringList small = WriteInvoices(m_dir.filePath(QStringLiteral("invoices")), 5);
    const QString strFolder = QFileInfo(small.first()).absolutePath();
    ASSERT_TRUE(WriteUprightInvoice(QDir(strFolder).filePath(QStringLiteral("大发票 1.pdf"))));
    ASSERT_TRUE(WriteUprightInvoice(QDir(strFolder).filePath(QStringLiteral("大发票 2.pdf"))));

    AddInvoices(strFolder, {QStringLiteral("发票 1.pdf"), QStringLiteral("发票 2.pdf"),
                            QStringLiteral("发票 3.pdf"), QStringLiteral("大发票 1.pdf")});
    ASSERT_EQ(pView->ArrangedWindows().size(), 4u) << Lines().join(u'\n').toStdString();
    EXPECT_EQ(StackLines(), 0);

    // 设置 › 排版打印设置: the stack order ticked, OK.
    {
        ModalAnswers answers;
        answers.Then(
            [&](QWidget* pDialog)
            {
                auto* pSettings = qobject_cast<CPageSetDlg*>(pDialog);
                ASSERT_NE(pSettings, nullptr) << pDialog->metaObject()->className();
                auto* pStack = pDialog->findChild<QCheckBox*>(QStringLiteral("StackOrder"));
                ASSERT_NE(pStack, nullptr);
                EXPECT_EQ(pStack->text(), QStringLiteral("按叠裁顺序排列"));
                EXPECT_FALSE(pStack->isChecked());
                QTest::mouseClick(pStack, Qt::LeftButton, {}, QPoint(8, pStack->height() / 2));
                EXPECT_TRUE(pStack->isChecked());
                Picture(pDialog, QStringLiteral("stack-order-1-ticked"));
                ClickButton(pDialog, QStringLiteral("确定"));
            });
        ClickMenu(Frame(), QStringLiteral("设置"), ItemText(ID_PRINT_SETTINGS));
        EXPECT_EQ(answers.Pending(), 0);
    }
    QvSmartPtr<CPrintSettingConfig> print(
        pView->GetDocument()->Project().PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
    ASSERT_TRUE(print);
    EXPECT_EQ(print->m_bStackOrder, 1);
    EXPECT_EQ(StackLines(), 1) << Lines().join(u'\n').toStdString();
    Picture(&Frame(), QStringLiteral("stack-order-2-said"));

    // More invoices: said again once they are in.
    AddInvoices(strFolder, {QStringLiteral("发票 4.pdf"), QStringLiteral("大发票 2.pdf")});
    ASSERT_EQ(pView->ArrangedWindows().size(), 6u);
    EXPECT_EQ(StackLines(), 2) << Lines().join(u'\n').toStdString();

    // 文件 › 打印: said with the job.
    {
        const int nJobs = JobCount(kDefaultQueue);
        DroppingPrinter printer;
        ClickMenu(Frame(), QStringLiteral("文件"), ItemText(ID_FILE_PRINT));
        EXPECT_TRUE(QTest::qWaitFor([&] { return JobCount(kDefaultQueue) > nJobs; }, 120000))
            << Lines().join(u'\n').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return StackLines() == 3; }, 120000))
            << Lines().join(u'\n').toStdString();
    }
    Picture(&Frame(), QStringLiteral("stack-order-3-printed"));
    // The user's choice stands.
    EXPECT_EQ(print->m_bStackOrder, 1);
}
