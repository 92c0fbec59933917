#include "corvane/frame/CommandIds.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/printing/PrintPage.h"
#include "corvane/shell/AppMessage.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/frame/ProgramFixture.h"
#include "tests/corvane/frame/UserInput.h"
#include "tests/support/Patience.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
using UserSessionTest = ProgramFixture;

// The box of what the batch print view draws over its grey ground (the sheets), in viewport pixels.
QRect SheetsOnScreen(CSheafrunView* pView)
{
    QApplication::processEvents();
    const QImage image = pView->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
    {
        const auto* pLine = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
        {
            if (pLine[x] != qRgb(160, 160, 160))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The user's hand on the status bar's cancel: as soon as it is offered, its button is clicked or Escape is
// pressed, once.
class CancelTaker
{
public:
    // fnOffered sees the frame with the cancel offered.
    CancelTaker(CMainFrame& frame, bool bEscape, std::function<void()> fnOffered)
    {
        QObject::connect(&m_timer, &QTimer::timeout,
                         [&frame, bEscape, fnOffered, this]
                         {
                             auto* pButton =
                                 frame.statusBar()->findChild<QPushButton*>(QStringLiteral("StatusCancel"));
                             if (!pButton || !pButton->isVisible())
                                 return;
                             m_timer.stop();
                             ++m_nTaken;
                             fnOffered();
                             if (bEscape)
                                 QTest::keyClick(&frame, Qt::Key_Escape);
                             else
                                 QTest::mouseClick(pButton, Qt::LeftButton);
                         });
        m_timer.start(0);
    }
    int Taken() const { return m_nTaken; }

private:
    QTimer m_timer;
    int m_nTaken = 0;
};

// While a task file is written, the user's other clicks and keys do nothing and a worker's message waits
// until the writing ends; the worker, to be joined.
std::thread ExpectOnlyTheCancelAnswers(CMainFrame& frame)
{
    const size_t nTasks = frame.Children().size();
    ClickToolButton(frame, ID_FILE_NEW);
    QTest::keyClick(&frame, Qt::Key_N, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(frame.Children().size(), nTasks);

    std::thread worker([] { CAppMessenger::Send(UM_VIEW_ACTIVATED); });
    QvTestPatience::WaitUntilQuiet([] { return CAppMessenger::PendingCount() != 0; });
    QApplication::processEvents();
    EXPECT_EQ(CAppMessenger::PendingCount(), 1);
    return worker;
}

QByteArray Bytes(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString PrinterOf(CTaskChildFrame* pChild)
{
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(pChild->Document());
    QvSmartPtr<CInforObject> object(
        pTask->Document().Project().PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
    auto* pSettings = dynamic_cast<CPrintSettingConfig*>(object.Get());
    return pSettings ? pSettings->m_strPrinterName : QString();
}
} // namespace

// A new user's first session, by mouse and keys only: the task opened at start-up takes invoices from the
// tool bar, a second task is made and filled from the menu, zoomed to 20 %, saved, changed and closed
// (asked), opened again from the recent files and counted.
TEST_F(UserSessionTest, NewTaskAddInvoicesZoomSaveCloseReopenStatistics)
{
    ASSERT_TRUE(StartProgram());
    CMainFrame& frame = Frame();
    frame.resize(1280, 860);
    ASSERT_EQ(frame.Children().size(), 1);
    CTaskChildFrame* pFirst = frame.ActiveChild();
    ASSERT_NE(pFirst, nullptr);
    // The start-up dialog took the user's default printer.
    EXPECT_EQ(PrinterOf(pFirst), QString::fromLatin1(kDefaultQueue));

    const QStringList invoices = WriteInvoices(m_dir.filePath(QStringLiteral("invoices")), 6);
    const QString strFolder = QFileInfo(invoices.first()).absolutePath();

    // The start-up task answers the tool bar's add-invoices button.
    {
        ModalAnswers answers;
        answers.Then(
            [&](QWidget* pDialog) {
                ChooseFiles(pDialog, strFolder, {QStringLiteral("发票 1.pdf"), QStringLiteral("发票 2.pdf")});
            });
        ClickToolButton(frame, ID_ADD_INVOICES);
        EXPECT_EQ(answers.Pending(), 0);
    }
    ASSERT_TRUE(WaitForIntake(frame));
    EXPECT_EQ(pFirst->Document()->DocumentCount(), 2);
    EXPECT_TRUE(frame.FindAction(ID_FILE_SAVE)->isEnabled());
    Picture(&frame, QStringLiteral("session-1-startup-task-with-invoices"));

    // 新建任务 with its settings dialog, accepted with Enter.
    {
        ModalAnswers answers;
        answers.Then([](QWidget* pDialog) { QTest::keyClick(pDialog, Qt::Key_Return); });
        ClickMenu(frame, QStringLiteral("文件"), QStringLiteral("新建任务"));
    }
    ASSERT_EQ(frame.Children().size(), 2);
    CTaskChildFrame* pTask = frame.ActiveChild();
    ASSERT_NE(pTask, pFirst);
    EXPECT_TRUE(frame.windowTitle().startsWith(pTask->windowTitle() + QStringLiteral(" - ")));
    {
        ModalAnswers answers;
        answers.Then([&](QWidget* pDialog) { ChooseFiles(pDialog, strFolder, {}); });
        ClickMenu(frame, QStringLiteral("文件"), QStringLiteral("添加发票"));
    }
    ASSERT_TRUE(WaitForIntake(frame));
    EXPECT_EQ(pTask->Document()->DocumentCount(), 6);
    const QStringList lines = Lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.filter(QStringLiteral("本次")).last().contains(QStringLiteral("加载成功 文件 6 个")))
        << lines.join(u'\n').toStdString();

    // Zoom to 20 % in the tool bar's box: the sheets shrink to a fifth of their size on paper.
    CSheafrunView* pView = pTask->SheafrunView();
    ASSERT_NE(pView, nullptr);
    ASSERT_FALSE(pView->Sheets().empty());
    const double dSheetWidth = pView->Sheets().front()->PaperAcross();
    const QRect before = SheetsOnScreen(pView);
    Picture(&frame, QStringLiteral("session-2-before-zoom"));
    auto* pZoom = frame.StandardToolBar()->findChild<QComboBox*>(QStringLiteral("ZoomBox"));
    ASSERT_NE(pZoom, nullptr);
    ChooseComboItem(pZoom, QStringLiteral("20%"));
    EXPECT_NEAR(pView->PixelsPerMillimetre() * 25.4 / pView->logicalDpiX(), 0.2, 1e-9);
    const QRect after = SheetsOnScreen(pView);
    Picture(&frame, QStringLiteral("session-3-zoom-20"));
    const double dExpected = dSheetWidth * pView->PixelsPerMillimetre();
    // The sheet's width at 20 %, with its shadow; before, the sheet was wider than the view could show.
    EXPECT_NEAR(after.width(), dExpected, 10.0) << after.width() << " " << dExpected;
    EXPECT_LT(after.width() * 3, before.width());
    // Ctrl with the wheel goes a step up and back down, the box following.
    for (const auto& [nDelta, strText] :
         {std::pair{120, QStringLiteral("30%")}, std::pair{-120, QStringLiteral("20%")}})
    {
        const QPointF at = pView->viewport()->rect().center();
        QWheelEvent wheel(at, pView->viewport()->mapToGlobal(at), QPoint(), QPoint(0, nDelta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pView->viewport(), &wheel);
        EXPECT_EQ(pZoom->currentText(), strText);
        EXPECT_EQ(SheafrunZoom::ZoomText(pView->GetZoom()), strText);
    }

    // Ctrl+S on a task never saved asks for the path, which the user types.
    const QString strTaskFile = m_dir.filePath(QStringLiteral("mytask.qzt"));
    const int nRepaintsBefore = frame.ProgressRepaintCount();
    {
        ModalAnswers answers;
        answers.Then([&](QWidget* pDialog) { TypeFileName(pDialog, strTaskFile); });
        ActivateWindow(&frame);
        QTest::mouseClick(pView->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(pView, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(answers.Pending(), 0);
    }
    EXPECT_TRUE(QFileInfo(strTaskFile).isFile());
    // Writing the file metered its progress in the status bar, which is back to 就绪, and the cursor is
    // the arrow again.
    EXPECT_GT(frame.ProgressRepaintCount(), nRepaintsBefore);
    EXPECT_EQ(frame.StatusText(), QStringLiteral("就绪"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(pTask->windowTitle(), QStringLiteral("mytask"));
    EXPECT_FALSE(frame.FindAction(ID_FILE_SAVE)->isEnabled());
    EXPECT_EQ(frame.RecentFiles().value(0), strTaskFile);
    // With nothing changed, Ctrl+S does nothing: no dialog, the file as it was.
    {
        const QDateTime written = QFileInfo(strTaskFile).lastModified();
        ModalAnswers answers;
        answers.Then([](QWidget* pDialog) { QTest::keyClick(pDialog, Qt::Key_Escape); });
        QTest::keyClick(pView, Qt::Key_S, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(answers.Pending(), 1);
        EXPECT_EQ(QFileInfo(strTaskFile).lastModified(), written);
    }

    // One more invoice changes the task; its tab's close button asks, and 取消 keeps it.
    WriteInvoices(m_dir.filePath(QStringLiteral("more")), 1);
    {
        ModalAnswers answers;
        answers.Then(
            [&](QWidget* pDialog) {
                ChooseFiles(pDialog, m_dir.filePath(QStringLiteral("more")), {QStringLiteral("发票 1.pdf")});
            });
        ClickToolButton(frame, ID_ADD_INVOICES);
    }
    ASSERT_TRUE(WaitForIntake(frame));
    EXPECT_EQ(pTask->Document()->DocumentCount(), 7);
    EXPECT_TRUE(frame.FindAction(ID_FILE_SAVE)->isEnabled());
    auto closeButton = [&]() -> QWidget*
    {
        QTabBar* pTabs = frame.MdiArea()->findChild<QTabBar*>();
        const int nIndex = pTabs->currentIndex();
        return pTabs->tabButton(nIndex, QTabBar::RightSide);
    };
    ASSERT_NE(closeButton(), nullptr);
    {
        ModalAnswers answers;
        answers.Then([](QWidget* pDialog) { ClickButton(pDialog, QStringLiteral("取消")); });
        QTest::mouseClick(closeButton(), Qt::LeftButton);
        EXPECT_EQ(answers.Titles().size(), 1);
    }
    QApplication::processEvents();
    ASSERT_EQ(frame.Children().size(), 2);
    {
        ModalAnswers answers;
        answers.Then([](QWidget* pDialog) { ClickButton(pDialog, QStringLiteral("不保存")); });
        ClickMenu(frame, QStringLiteral("文件"), QStringLiteral("关闭"));
        EXPECT_EQ(answers.Titles().size(), 1);
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    ASSERT_EQ(frame.Children().size(), 1);
    EXPECT_EQ(frame.ActiveChild(), pFirst);

    // Reopened from the recent files: the six invoices as saved, not the seventh.
    ClickMenu(frame, QStringLiteral("文件"), QStringLiteral("最近的任务"), QStringLiteral("1 "));
    ASSERT_EQ(frame.Children().size(), 2);
    CTaskChildFrame* pReopened = frame.ActiveChild();
    EXPECT_EQ(pReopened->windowTitle(), QStringLiteral("mytask"));
    EXPECT_EQ(pReopened->Document()->DocumentCount(), 6);

    // 任务 › 打印统计 counts the reopened task's pages.
    {
        ModalAnswers answers;
        answers.Then(
            [&](QWidget* pDialog)
            {
                Picture(pDialog, QStringLiteral("session-5-statistics"));
                auto* pSummary = pDialog->findChild<QTreeWidget*>();
                ASSERT_NE(pSummary, nullptr);
                QStringList texts;
                for (int i = 0; i < pSummary->topLevelItemCount(); ++i)
                    for (int j = 0; j < pSummary->columnCount(); ++j)
                        texts << pSummary->topLevelItem(i)->text(j);
                EXPECT_TRUE(texts.contains(QStringLiteral("6"))) << texts.join(u',').toStdString();
                QTest::keyClick(pDialog, Qt::Key_Escape);
            });
        ClickMenu(frame, QStringLiteral("任务"), QStringLiteral("打印统计"));
        EXPECT_EQ(answers.Titles(), QStringList{QStringLiteral("打印统计")});
    }
    Picture(&frame, QStringLiteral("session-4-reopened"));
}

// What the user arranged and opened is there at the next start: the recent tasks, up to four, and the
// panes as they were left; kept under the program's registry root.
TEST_F(UserSessionTest, RecentTasksAndPanesComeBackAtTheNextStart)
{
    ASSERT_TRUE(StartProgram());
    QStringList saved;
    for (int i = 1; i <= 5; ++i)
    {
        const QString strPath = m_dir.filePath(QStringLiteral("task%1.qzt").arg(i));
        ModalAnswers answers;
        answers.Then([&](QWidget* pDialog) { TypeFileName(pDialog, strPath); });
        ClickMenu(Frame(), QStringLiteral("文件"), QStringLiteral("任务另存为"));
        ASSERT_TRUE(QFileInfo(strPath).isFile()) << i;
        saved.prepend(strPath);
    }
    ClickMenu(Frame(), QStringLiteral("视图"), QStringLiteral("发票属性"));
    ASSERT_FALSE(Frame().Pane(220)->isVisible());
    EndProgram();

    QvRegValue value;
    ASSERT_EQ(m_pStore->QueryValue(QvRegRoot::CurrentUser,
                                   QStringLiteral("Software\\Brelmont\\Corvane 1.2 \\Recent File List"),
                                   QStringLiteral("File1"), value),
              kRegOk);
    EXPECT_EQ(value.m_strText, saved.first());

    ASSERT_TRUE(StartProgram());
    EXPECT_EQ(Frame().RecentFiles(), saved.mid(0, 4));
    EXPECT_FALSE(Frame().Pane(220)->isVisible());
    EXPECT_TRUE(Frame().Pane(171)->isVisible());
    // The newest is the first entry of the menu, and opens.
    ClickMenu(Frame(), QStringLiteral("文件"), QStringLiteral("最近的任务"), QStringLiteral("1 "));
    ASSERT_NE(Frame().ActiveChild(), nullptr);
    EXPECT_EQ(Frame().ActiveChild()->Document()->GetPathName(), saved.first());
    Picture(&Frame(), QStringLiteral("session-6-second-start"));
}

// Writing and reading a task file can be cancelled from the status bar, by its 取消 button or by Escape:
// a cancelled save leaves the file as it was and the task modified (and open, when it was closing), a
// cancelled opening opens nothing and keeps the file among the recent tasks; the next save and opening go
// through.
TEST_F(UserSessionTest, ASaveOrAnOpeningTheUserCancelsLeavesFileAndTasksAsTheyWere)
{
    ASSERT_TRUE(StartProgram());
    CMainFrame& frame = Frame();
    frame.resize(1280, 860);
    CTaskChildFrame* pTask = frame.ActiveChild();
    ASSERT_NE(pTask, nullptr);
    const QStringList invoices = WriteInvoices(m_dir.filePath(QStringLiteral("invoices")), 2);
    {
        ModalAnswers answers;
        answers.Then([&](QWidget* pDialog)
                     { ChooseFiles(pDialog, QFileInfo(invoices.first()).absolutePath(), {}); });
        ClickToolButton(frame, ID_ADD_INVOICES);
    }
    ASSERT_TRUE(WaitForIntake(frame));
    ASSERT_EQ(pTask->Document()->DocumentCount(), 2);
    QDir tasks(m_dir.filePath(QStringLiteral("tasks")));
    ASSERT_TRUE(tasks.mkpath(QStringLiteral(".")));
    const QString strFirst = tasks.filePath(QStringLiteral("first.qzt"));
    const QString strSecond = tasks.filePath(QStringLiteral("second.qzt"));
    for (const QString& strPath : {strFirst, strSecond})
    {
        ModalAnswers answers;
        answers.Then([&](QWidget* pDialog) { TypeFileName(pDialog, strPath); });
        ClickMenu(frame, QStringLiteral("文件"), QStringLiteral("任务另存为"));
        ASSERT_TRUE(QFileInfo(strPath).isFile());
    }
    const QByteArray saved = Bytes(strSecond);
    CSheafrunView* pView = pTask->SheafrunView();
    ASSERT_NE(pView, nullptr);

    for (const bool bEscape : {false, true})
    {
        SCOPED_TRACE(bEscape ? "Escape" : "取消");
        const QString strWay = bEscape ? QStringLiteral("escape") : QStringLiteral("button");
        const QString strMore = m_dir.filePath(QStringLiteral("more-") + strWay);
        WriteInvoices(strMore, 1);
        {
            ModalAnswers answers;
            answers.Then([&](QWidget* pDialog) { ChooseFiles(pDialog, strMore, {}); });
            ClickToolButton(frame, ID_ADD_INVOICES);
        }
        ASSERT_TRUE(WaitForIntake(frame));
        ASSERT_TRUE(WaitForInvoiceIdentities(frame));
        ASSERT_TRUE(pTask->Document()->IsModified());

        std::thread worker;
        {
            CancelTaker taker(frame, bEscape,
                              [&]
                              {
                                  Picture(&frame, QStringLiteral("cancel-save-") + strWay);
                                  if (!bEscape)
                                      worker = ExpectOnlyTheCancelAnswers(frame);
                                  // The status bar names the writing, not the invoice added last.
                                  EXPECT_FALSE(frame.StatusText().contains(QStringLiteral("发票")))
                                      << frame.StatusText().toStdString();
                              });
            ActivateWindow(&frame);
            QTest::keyClick(pView, Qt::Key_S, Qt::ControlModifier);
            EXPECT_EQ(taker.Taken(), 1);
        }
        if (worker.joinable())
        {
            QvTestPatience::WaitUntil([] { return CAppMessenger::PendingCount() == 0; });
            EXPECT_EQ(CAppMessenger::PendingCount(), 0);
            worker.join();
        }
        EXPECT_EQ(Bytes(strSecond), saved);
        // Nothing half written is left beside it.
        EXPECT_EQ(tasks.entryList(QDir::Files),
                  (QStringList{QStringLiteral("first.qzt"), QStringLiteral("second.qzt")}));
        EXPECT_TRUE(pTask->Document()->IsModified());
        EXPECT_TRUE(frame.FindAction(ID_FILE_SAVE)->isEnabled());
        EXPECT_TRUE(Lines().last().startsWith(QStringLiteral("任务被取消"))) << Lines().last().toStdString();

        {
            CancelTaker taker(frame, bEscape,
                              [&] { Picture(&frame, QStringLiteral("cancel-open-") + strWay); });
            ModalAnswers answers;
            answers.Then([&](QWidget* pDialog) { TypeFileName(pDialog, strFirst); });
            ClickMenu(frame, QStringLiteral("文件"), QStringLiteral("打开任务"));
            EXPECT_EQ(answers.Pending(), 0);
            EXPECT_EQ(taker.Taken(), 1);
        }
        QApplication::processEvents();
        EXPECT_EQ(frame.Children().size(), 1);
        EXPECT_EQ(frame.ActiveChild(), pTask);
        EXPECT_TRUE(frame.RecentFiles().contains(strFirst));
        EXPECT_TRUE(Lines().last().startsWith(QStringLiteral("任务被取消"))) << Lines().last().toStdString();

        // The program answers as before: the cancel is gone, the cursor the arrow.
        auto* pButton = frame.statusBar()->findChild<QPushButton*>(QStringLiteral("StatusCancel"));
        ASSERT_NE(pButton, nullptr);
        EXPECT_FALSE(pButton->isVisible());
        EXPECT_EQ(frame.StatusText(), QStringLiteral("就绪"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    // Closing the changed task, the user says 保存 and then cancels the saving: the task stays open.
    {
        ModalAnswers answers;
        answers.Then([](QWidget* pDialog) { ClickButton(pDialog, QStringLiteral("保存")); });
        CancelTaker taker(frame, false, [] {});
        ClickMenu(frame, QStringLiteral("文件"), QStringLiteral("关闭"));
        EXPECT_EQ(answers.Titles().size(), 1);
        EXPECT_EQ(taker.Taken(), 1);
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    ASSERT_EQ(frame.Children().size(), 1);
    EXPECT_EQ(frame.ActiveChild(), pTask);
    EXPECT_TRUE(pTask->Document()->IsModified());
    EXPECT_EQ(Bytes(strSecond), saved);

    // Not cancelled, the save writes the four invoices and the opening opens the first file's two.
    ActivateWindow(&frame);
    QTest::keyClick(pView, Qt::Key_S, Qt::ControlModifier);
    EXPECT_NE(Bytes(strSecond), saved);
    EXPECT_FALSE(pTask->Document()->IsModified());
    {
        ModalAnswers answers;
        answers.Then([&](QWidget* pDialog) { TypeFileName(pDialog, strFirst); });
        ClickMenu(frame, QStringLiteral("文件"), QStringLiteral("打开任务"));
    }
    ASSERT_EQ(frame.Children().size(), 2);
    EXPECT_EQ(frame.ActiveChild()->Document()->DocumentCount(), 2);
}
