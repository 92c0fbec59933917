#include "corvane/frame/AboutDlg.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/MenuPruning.h"
#include "corvane/frame/OutputWnd.h"
#include "corvane/frame/ProgressDialogs.h"
#include "corvane/frame/SteadyProgressBar.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/printing/ViewRenderer.h"
#include "corvane/shell/AppMessage.h"
#include "corvane/shell/DesktopOpener.h"
#include "corvane/shell/KestrinProgressMeter.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/shell/ProgramLog.h"
#include "corvane/tables/ProductStructureView.h"
#include "corvane/tables/UserBomView.h"
#include "corvane/views/BrowserView.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "tests/corvane/frame/AppFixture.h"
#include "tests/support/Patience.h"
#include "tests/support/UserTexts.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QUrl>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace
{
// A reader that holds its file until the test lets it go, so background loading stays busy.
std::mutex g_mutex;
std::condition_variable g_changed;
bool g_bRelease = false;
bool g_bReading = false;

class HoldingReader : public CFileAcceptHelper
{
public:
    CDrawingDoc* AcceptFile(const QString&, CKestrinContex* pContext) override
    {
        std::unique_lock lock(g_mutex);
        g_bReading = true;
        g_changed.notify_all();
        g_changed.wait(lock, [&] { return g_bRelease || pContext->IsSignaledCancel(); });
        g_bReading = false;
        pContext->m_nStatus = -5;
        return nullptr;
    }
};

CFileAcceptHelper* CreateHoldingReader()
{
    return new HoldingReader;
}

// Takes the file addresses the program hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> m_opened;
public Q_SLOTS:
    void Open(const QUrl& url) { m_opened << url; }
};

class FrameTest : public AppFixture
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
        ReleaseReader();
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
    // Starts reading one file in the background and returns once a worker holds it.
    void KeepLoadingBusy()
    {
        static const bool bRegistered = []
        {
            CSharedGlobals::AddQvDynCreateRec("CKMGFileAcceptHelper", &CreateHoldingReader);
            return true;
        }();
        (void)bRegistered;
        {
            std::lock_guard lock(g_mutex);
            g_bRelease = false;
        }
        CKestrinTask task;
        task.m_strPath = QStringLiteral("/in/held.kmg");
        task.m_nFlags = CKestrinTask::eReadFile;
        task.m_pContext = new CMyKestrinContex;
        ASSERT_GT(Frame().Scheduler().AddTask(task), 0);
        std::unique_lock lock(g_mutex);
        ASSERT_TRUE(g_changed.wait_for(lock, std::chrono::seconds(30), [] { return g_bReading; }));
    }
    void ReleaseReader()
    {
        {
            std::lock_guard lock(g_mutex);
            g_bRelease = true;
        }
        g_changed.notify_all();
    }

    std::unique_ptr<RecordingApp> m_pApp;
};

} // namespace

TEST_F(FrameTest, OutputLinesCarryPrefixesAndColours)
{
    CReport report;
    report.addRecord(-1, QStringLiteral("plain"));
    report.addRecord(0, QStringLiteral("zero"), QStringLiteral("m1"));
    report.addRecord(23, QStringLiteral("last error"), QStringLiteral("m1"), QStringLiteral("m2"));
    report.addRecord(24, QStringLiteral("first warning"), QString(), QStringLiteral("only2"));
    report.addRecord(57, QStringLiteral("100% %s"));
    Frame().ShowReport(&report);
    Frame().ShowReport(nullptr);
    Frame().OutputMessage(QStringLiteral("single"), 5);
    Frame().OutputMessage(QStringLiteral("single"), 30);
    Frame().OutputMessage(QStringLiteral("single"), -7);

    const QColor black = Frame().OutputList()->palette().color(QPalette::Text);
    const std::pair<QString, QColor> expected[] = {
        {QStringLiteral("plain"), black},
        {QStringLiteral("E0:zero, m1"), QColor(255, 0, 0)},
        {QStringLiteral("E23:last error, m1, m2"), QColor(255, 0, 0)},
        {QStringLiteral("W24:first warning, , only2"), QColor(8, 56, 255)},
        {QStringLiteral("W57:100% %s"), QColor(8, 56, 255)},
        {QStringLiteral("E5:single"), QColor(255, 0, 0)},
        {QStringLiteral("W30:single"), QColor(8, 56, 255)},
        {QStringLiteral("single"), black},
    };
    ASSERT_EQ(Frame().OutputList()->count(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < Frame().OutputList()->count(); ++i)
    {
        SCOPED_TRACE(i);
        QListWidgetItem* pItem = Frame().OutputList()->item(i);
        EXPECT_EQ(pItem->text(), expected[i].first);
        const QBrush brush = pItem->foreground();
        EXPECT_EQ(brush.style() == Qt::NoBrush ? black : brush.color(), expected[i].second);
    }
}

TEST_F(FrameTest, TheFunctionARecordNamesGoesToTheProgramLogNotToTheOutputPane)
{
    const QString strLog = m_dir.filePath(QStringLiteral("logs/corvane.log"));
    SetProgramLogPath(strLog);
    CReport report;
    report.addRecord(53, QStringLiteral("任务被取消"), QStringLiteral("CSheafrunView::OnScrollviewFilePrint"),
                     QStringLiteral("/out/发票.pdf"));
    report.addRecord(4, QStringLiteral("内存分配错误"), QStringLiteral(" CSheafrunView::ClassifyPrintTask "));
    report.addRecord(17, QStringLiteral("输出文件失败"), QStringLiteral("/out/a::b.pdf"),
                     QStringLiteral("x"));
    report.addRecord(-1, QStringLiteral("完成"), QStringLiteral("Office"));
    Frame().ShowReport(&report);
    SetProgramLogPath(QString());
    EXPECT_EQ(
        Lines(),
        (QStringList{QStringLiteral("W53:任务被取消, /out/发票.pdf"), QStringLiteral("E4:内存分配错误"),
                     QStringLiteral("E17:输出文件失败, /out/a::b.pdf, x"), QStringLiteral("完成, Office")}));
    QFile log(strLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList logged = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].endsWith(
        QStringLiteral(" W53:任务被取消, CSheafrunView::OnScrollviewFilePrint, /out/发票.pdf")))
        << logged[0].toStdString();
    EXPECT_TRUE(logged[1].endsWith(QStringLiteral(" E4:内存分配错误,  CSheafrunView::ClassifyPrintTask ")))
        << logged[1].toStdString();
}

TEST_F(FrameTest, StatusBarProgressRepaintsOnlyAfterSevenTenthsOfAPercent)
{
    const std::pair<int, int> cases[] = {{100, 100}, {1000, 133}, {3, 3}};
    for (auto [nRange, nRepaints] : cases)
    {
        SCOPED_TRACE(nRange);
        CKestrinProgressMeter meter;
        meter.SetPrefix(QStringLiteral("文件.pdf"));
        meter.Start(QStringLiteral("读取"));
        EXPECT_EQ(Frame().StatusText(), QStringLiteral("文件.pdf--读取"));
        meter.SetLimit(nRange);
        const int nBefore = Frame().ProgressRepaintCount();
        for (int i = 0; i < nRange; ++i)
            meter.MeterProgress();
        EXPECT_EQ(Frame().ProgressRepaintCount() - nBefore, nRepaints);
        EXPECT_EQ(Frame().StatusProgressBar()->value(), Frame().Progress().LastPainted());
        meter.Stop();
        EXPECT_EQ(Frame().StatusText(), QStringLiteral("就绪"));
        EXPECT_TRUE(Frame().StatusProgressBar()->isHidden());
    }
}

TEST_F(FrameTest, NestedMeterShowsOnlyTheOutermostTitle)
{
    CKestrinProgressMeter meter;
    meter.Start(QStringLiteral("外"));
    meter.Start(QStringLiteral("内"));
    meter.SetLimit(10);
    meter.MeterProgress();
    EXPECT_EQ(Frame().StatusText(), QStringLiteral("外"));
    EXPECT_EQ(Frame().Progress().Position(), 0);
    meter.Stop();
    EXPECT_EQ(Frame().StatusText(), QStringLiteral("外"));
    meter.Stop();
    EXPECT_EQ(Frame().StatusText(), QStringLiteral("就绪"));
    EXPECT_EQ(meter.Depth(), -1);
}

TEST_F(FrameTest, MetersShareTheBarsOfTheMultiTaskDialog)
{
    CMultiProgressBarDlg dialog(2);
    ASSERT_EQ(dialog.BarCount(), 2);
    CKestrinProgressMeter first(&dialog);
    CKestrinProgressMeter second(&dialog);
    CKestrinProgressMeter third(&dialog);
    first.SetPrefix(QStringLiteral("a.pdf"));
    first.Start(QStringLiteral("读取"));
    second.Start(QStringLiteral("b"));
    third.Start(QStringLiteral("c"));
    EXPECT_EQ(first.BarIndex(), 0);
    EXPECT_EQ(second.BarIndex(), 1);
    EXPECT_EQ(third.BarIndex(), -1);
    EXPECT_EQ(dialog.LabelText(0), QStringLiteral("a.pdf--读取"));
    first.SetLimit(3);
    for (int i = 0; i < 4; ++i)
        first.MeterProgress();
    EXPECT_EQ(dialog.BarValue(0), 1);
    first.Stop();
    EXPECT_EQ(dialog.LabelText(0), QStringLiteral("就绪"));
    EXPECT_EQ(dialog.BarValue(0), 0);
    second.Stop();
    third.Stop();
}

TEST_F(FrameTest, ExportDialogShortensLongNamesAndCancelKeepsItOpen)
{
    EXPECT_EQ(CExportProgressDlg::ShortFileName(QStringLiteral("abcde12345678901234567890")),
              QStringLiteral("…12345678901234567890"));
    EXPECT_EQ(CExportProgressDlg::ShortFileName(QStringLiteral("short.pdf")), QStringLiteral("short.pdf"));
    ASSERT_TRUE(Frame().ShowExportProgressDlg(QStringLiteral("正在输出PDF")));
    CExportProgressDlg* pDialog = Frame().ExportProgressDialog();
    ASSERT_NE(pDialog, nullptr);
    EXPECT_EQ(pDialog->StatusLabel()->text(), QStringLiteral("正在输出PDF"));
    pDialog->SetRange(5);
    pDialog->SetFile(QStringLiteral("/out"), QStringLiteral("abcde12345678901234567890"));
    EXPECT_EQ(pDialog->FolderLabel()->text(), QStringLiteral("/out"));
    EXPECT_EQ(pDialog->FileLabel()->text(), QStringLiteral("…12345678901234567890"));
    EXPECT_EQ(pDialog->Bar()->value(), 1);
    pDialog->reject();
    EXPECT_TRUE(pDialog->IsAbortRequested());
    EXPECT_TRUE(pDialog->isVisible());
}

// The bars of the progress dialogs and of the status bar are plain fills (a style's bar, drawn through
// helper threads and striped, held the window on a busy machine), with no style animation for a busy one,
// and show the part done, or a block of a busy bar.
TEST_F(FrameTest, ProgressBarsShowTheirPartDoneWithoutAStylesAnimation)
{
    ASSERT_TRUE(Frame().ShowExportProgressDlg(QStringLiteral("正在输出PDF")));
    CExportProgressDlg* pDialog = Frame().ExportProgressDialog();
    ASSERT_NE(pDialog, nullptr);
    pDialog->SetRange(4);
    pDialog->SetFile(QStringLiteral("/out"), QStringLiteral("a.pdf"));
    QProgressBar* pBar = pDialog->Bar();
    ASSERT_EQ(pBar->value(), 1);
    pDialog->grab().save(QDir(PictureFolder()).filePath(QStringLiteral("export-progress-bar.png")));

    // A busy bar: the style would animate a plain one (the check can see that), never this one.
    QProgressBar plain;
    plain.setRange(0, 0);
    plain.resize(400, 24);
    plain.grab();
    EXPECT_FALSE(plain.findChildren<QAbstractAnimation*>().isEmpty());
    CSteadyProgressBar busy;
    busy.setRange(0, 0);
    busy.resize(400, 24);
    busy.grab();
    EXPECT_TRUE(busy.findChildren<QAbstractAnimation*>().isEmpty());

    struct Case
    {
        const char* lpszName;
        int nMaximum;
        int nValue;
        // The parts of the groove's width, in hundredths, that are the highlight and the base.
        int nHighlightFrom, nHighlightTo;
    } kCases[] = {
        {"a quarter done", 4, 1, 2, 22},
        {"all done", 4, 4, 2, 98},
        {"none done", 4, 0, -1, -1},
        {"busy", 0, 0, 2, 22},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.lpszName);
        CSteadyProgressBar bar;
        bar.setTextVisible(false);
        bar.setRange(0, c.nMaximum);
        bar.setValue(c.nValue);
        bar.resize(400, 24);
        const QImage picture = bar.grab().toImage();
        picture.save(QDir(PictureFolder())
                         .filePath(QStringLiteral("steady-bar-%1.png").arg(c.nMaximum * 10 + c.nValue)));
        const QColor highlight = bar.palette().color(QPalette::Highlight);
        const QColor base = bar.palette().color(QPalette::Base);
        const int nY = picture.height() / 2;
        for (int nPercent : {3, 12, 21, 30, 60, 97})
        {
            const QColor seen = picture.pixelColor(picture.width() * nPercent / 100, nY);
            const bool bHighlight = nPercent >= c.nHighlightFrom && nPercent <= c.nHighlightTo;
            EXPECT_EQ(seen.rgb(), (bHighlight ? highlight : base).rgb()) << nPercent << "%";
        }
    }
}

TEST_F(FrameTest, BusyLoadingRefusesGuardedCommandsAndClosingWithCode45)
{
    std::vector<int> sleeps;
    Frame().m_fnSleep = [&](int n) { sleeps.push_back(n); };
    int nOpened = 0;
    Frame().SetDialogOpener(ID_PRINT_SETTINGS, [&](QWidget*) { return ++nOpened, 1; });
    KeepLoadingBusy();

    EXPECT_TRUE(Frame().OnCommand(ID_PRINT_SETTINGS));
    EXPECT_EQ(nOpened, 0);
    EXPECT_EQ(sleeps, (std::vector<int>{128, 128, 128, 116}));
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("W45:不能执行命令，因后台线程正忙")});

    Frame().OnDropFiles({WriteOnePagePdf(m_dir.filePath(QStringLiteral("a.pdf")))});
    EXPECT_EQ(Frame().GetActiveTaskDocument()->DocumentCount(), 0);
    EXPECT_EQ(Lines().size(), 2);

    // Closing cancels loading and waits for it; a reader that will not stop keeps the window open.
    Frame().Scheduler().Cancel(false);
    Frame().m_fnSleep = nullptr;
    ReleaseReader();
    ASSERT_TRUE(Frame().WaitBackgroundIdle(30000));
    Frame().m_fnSleep = [&](int n) { sleeps.push_back(n); };
    EXPECT_TRUE(Frame().OnCommand(ID_PRINT_SETTINGS));
    EXPECT_EQ(nOpened, 1);
}

TEST_F(FrameTest, CloseIsRefusedWhileTheRendererStaysBusy)
{
    Frame().m_fnSleep = [](int) {};
    SetRendererIdleTest([] { return false; });
    EXPECT_FALSE(Frame().close());
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("W45:不能执行命令，因后台线程正忙")});
    SetRendererIdleTest(nullptr);
}

TEST_F(FrameTest, DroppedFilesOfKnownKindsGoToTheTaskWithASummary)
{
    const QString strPdf = WriteOnePagePdf(m_dir.filePath(QStringLiteral("Invoice.PDF")));
    const QString strText = m_dir.filePath(QStringLiteral("notes.txt"));
    QFile(strText).open(QIODevice::WriteOnly);
    Frame().OnDropFiles({strText, strPdf});
    ASSERT_TRUE(WaitForIntake(Frame()));
    CTaskDocument* pDocument = Frame().GetActiveTaskDocument();
    EXPECT_EQ(pDocument->DocumentCount(), 1);
    const QString strWindows = QString::number(pDocument->WindowCount());
    const QStringList lines = Lines();
    ASSERT_GE(lines.size(), 2);
    // One line each, the strings' line breaks taken out.
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{QStringLiteral("==========本次： 加载成功 文件 1 个，图纸 ") + strWindows +
                               QStringLiteral(" 个，失败文件 0 个=========="),
                           QStringLiteral("==========累计： 文件 1 个，图纸 ") + strWindows +
                               QStringLiteral(" 个==========")}));
    // The same file again is skipped with its own line, and is no failed file.
    Frame().OutputList()->clear();
    Frame().OnDropFiles({strPdf});
    EXPECT_EQ(pDocument->DocumentCount(), 1);
    const QStringList again = Lines();
    EXPECT_EQ(again.filter(QStringLiteral("已经存在")).size(), 1) << again.join(u'|').toStdString();
    EXPECT_TRUE(again.filter(QStringLiteral("本次")).isEmpty() ||
                again.filter(QStringLiteral("本次")).first().contains(QStringLiteral("失败文件 0 个")))
        << again.join(u'|').toStdString();

    // With no task open, dropping makes one. The task with the dropped file asks before it closes.
    ModalAnswers answers;
    answers.Then([](QWidget* pDialog) { ClickButton(pDialog, QStringLiteral("不保存")); });
    for (CTaskChildFrame* pChild : Frame().Children())
        pChild->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(answers.Titles(), QStringList{QStringLiteral("Brelmont Corvane")});
    ASSERT_TRUE(Frame().Children().isEmpty());
    Frame().OnDropFiles({strPdf});
    ASSERT_TRUE(WaitForIntake(Frame()));
    ASSERT_EQ(Frame().Children().size(), 1);
    EXPECT_EQ(Frame().GetActiveTaskDocument()->DocumentCount(), 1);
}

TEST_F(FrameTest, SchedulerNotificationsReachTheOutputPane)
{
    CAppMessenger::Send(UM_TASKS_CANCELLED, 0, nullptr);
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("任务被取消")});
    EXPECT_FALSE(Frame().MultiProgressDialog()->isVisible());
}

TEST_F(FrameTest, PaneCommandsToggleTheirPanesAndCheckMarks)
{
    const std::pair<int, int> cases[] = {{ID_VIEW_OUTPUT, 310},
                                         {ID_VIEW_INVOICE_LIST, 171},
                                         {ID_VIEW_PROPERTIES, 220},
                                         {ID_VIEW_NODE_PROPERTIES, 179},
                                         {ID_VIEW_INFOR_TABLES, 185}};
    for (auto [nCommand, nPane] : cases)
    {
        SCOPED_TRACE(nCommand);
        const bool bBefore = Frame().Pane(nPane)->isVisible();
        ASSERT_TRUE(Frame().OnCommand(nCommand));
        EXPECT_EQ(Frame().Pane(nPane)->isVisible(), !bBefore);
        EXPECT_EQ(Frame().FindAction(nCommand)->isChecked(), !bBefore);
    }
}

TEST_F(FrameTest, SavedTaskOpensAgainAndJoinsTheRecentFiles)
{
    const QString strPath = m_dir.filePath(QStringLiteral("mine.qzt"));
    CTaskChildFrame* pChild = Frame().ActiveChild();
    ASSERT_NE(pChild, nullptr);
    CReport report;
    ASSERT_TRUE(pChild->Document()->OnSaveDocument(strPath, report));
    pChild->parentWidget()->close();
    CTaskChildFrame* pOpened = Frame().OpenTask(strPath);
    ASSERT_NE(pOpened, nullptr);
    EXPECT_EQ(pOpened->Document()->GetPathName(), strPath);
    EXPECT_EQ(pOpened->windowTitle(), QStringLiteral("mine"));
    EXPECT_EQ(Frame().RecentFiles(), QStringList{strPath});
    // Opening it again activates the open one.
    EXPECT_EQ(Frame().OpenTask(strPath), pOpened);
    EXPECT_EQ(Frame().Children().size(), 1);
}

// Every menu and tool-bar command of the frame reads as the string table has it (the print set-up command
// shortened at its "/" as the pruning does), so that a language library can give the whole program its texts.
TEST_F(FrameTest, EveryMenuAndToolBarTextOfTheFrameIsAStringTableText)
{
    const QStringList table = StringTableTexts();
    auto fromTable = [&](const QString& strText)
    {
        for (const QString& strEntry : table)
        {
            const qsizetype nSlash = strEntry.indexOf(u'/');
            const qsizetype nParen = nSlash < 0 ? -1 : strEntry.indexOf(u'(', nSlash);
            // A command's table text may hold its status text and its tip, one a line.
            if (strText == strEntry || strEntry.split(u'\n').contains(strText) ||
                (nParen >= 0 && strText == strEntry.left(nSlash) + strEntry.mid(nParen)))
                return true;
        }
        return false;
    };
    QStringList foreign;
    int nSeen = 0;
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions)
    {
        for (QAction* pAction : actions)
        {
            if (pAction->isSeparator() || pAction->text().isEmpty())
                continue;
            ++nSeen;
            if (!fromTable(pAction->text()))
                foreign << pAction->text();
            // The recent tasks are paths, and the reports the names of the task's definitions.
            if (pAction->menu() && pAction->text() != LoadResString(IDS_MENU_RECENT_TASKS))
                walk(pAction->menu()->actions());
        }
    };
    walk(Frame().menuBar()->actions());
    for (QToolBar* pBar : Frame().findChildren<QToolBar*>())
        walk(pBar->actions());
    EXPECT_GT(nSeen, 60);
    EXPECT_TRUE(foreign.isEmpty()) << foreign.join(u'\n').toStdString();
}

TEST(MenuPruningTest, RemovesTheFeaturesTheProgramDoesNotOffer)
{
    QMenu menu;
    auto add = [](QMenu* pMenu, int nId, const QString& strText = QStringLiteral("x"))
    {
        QAction* pAction = pMenu->addAction(strText);
        pAction->setData(nId);
        return pAction;
    };
    add(&menu, 1, QStringLiteral("keep"));
    menu.addSeparator();
    add(&menu, 32889);
    add(&menu, 2, QStringLiteral("before 32873"));
    add(&menu, 32873);
    add(&menu, 32891);
    add(&menu, 33081, QStringLiteral("打印设置/页面设置(&P)..."));
    add(&menu, 57607, QStringLiteral("预览/其他"));
    QMenu* pDoomed = menu.addMenu(QStringLiteral("doomed"));
    add(pDoomed, 3);
    add(pDoomed, 33085);
    QMenu* pKept = menu.addMenu(QStringLiteral("kept"));
    add(pKept, 33093);
    add(pKept, 4, QStringLiteral("inner"));

    EXPECT_EQ(PruneMenu(&menu), 0);
    QStringList texts;
    for (QAction* pAction : menu.actions())
        texts << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("keep"), QStringLiteral("打印设置(&P)..."),
                                  QStringLiteral("预览"), QStringLiteral("kept")}));
    ASSERT_EQ(pKept->actions().size(), 1);
    EXPECT_EQ(pKept->actions().front()->text(), QStringLiteral("inner"));
}

TEST_F(FrameTest, TabsSwitchTheBarsAndAreHeldWhileBackgroundWorkIsBusy)
{
    CTaskChildFrame* pChild = Frame().ActiveChild();
    ASSERT_NE(pChild, nullptr);
    QTabWidget* pTabs = pChild->TabView();
    pTabs->setCurrentIndex(1);
    EXPECT_EQ(Frame().LastViewKind(), 1);
    EXPECT_TRUE(Frame().BrowseToolBar()->isVisible());
    EXPECT_FALSE(Frame().StandardToolBar()->isVisible());
    EXPECT_TRUE(Frame().Pane(171)->isVisible());
    pTabs->setCurrentIndex(0);
    EXPECT_EQ(Frame().LastViewKind(), 0);
    EXPECT_TRUE(Frame().StandardToolBar()->isVisible());
    EXPECT_FALSE(Frame().BrowseToolBar()->isVisible());

    SetRendererIdleTest([] { return false; });
    QTabBar* pBar = pTabs->tabBar();
    const QPoint at = pBar->tabRect(1).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, pBar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(pBar, &press);
    EXPECT_EQ(pTabs->currentIndex(), 0);
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("W44:后台线程忙，不能切换视图")});
    SetRendererIdleTest(nullptr);
    QCoreApplication::sendEvent(pBar, &press);
    EXPECT_EQ(pTabs->currentIndex(), 1);
}

// A tab clicked right after the browser asked for a drawing, before the render thread took it up, is taken:
// the change stops that drawing as it stops a running one.
TEST_F(FrameTest, ATabClickedJustAfterTheBrowserAskedForADrawingIsTaken)
{
    Frame().OnDropFiles({WriteOnePagePdf(m_dir.filePath(QStringLiteral("a.pdf")))});
    ASSERT_TRUE(WaitForIntake(Frame()));
    Frame().OutputList()->clear();
    CTaskChildFrame* pChild = Frame().ActiveChild();
    ASSERT_NE(pChild, nullptr);
    ASSERT_EQ(pChild->SheafrunView()->ArrangedWindows().size(), 1u);
    QvSmartPtr<CDrawingWindow> window(
        pChild->SheafrunView()->ArrangedWindows().front().SafeOpenObject(QvDw::eRead, false));
    ASSERT_TRUE(window);
    QTabWidget* pTabs = pChild->TabView();
    auto* pBrowser = qobject_cast<CBrowserView*>(pTabs->widget(1));
    ASSERT_NE(pBrowser, nullptr);
    QTabBar* pBar = pTabs->tabBar();
    const auto click = [&](int nTab)
    {
        const QPoint at = pBar->tabRect(nTab).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, pBar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(pBar, &press);
        return pTabs->currentIndex() == nTab;
    };
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(click(1)) << "round " << i << ": " << Lines().join(u'\n').toStdString();
        pBrowser->SetDrawingWindow(window.Get());
        ASSERT_TRUE(click(0)) << "round " << i << ": " << Lines().join(u'\n').toStdString();
    }
    EXPECT_EQ(Lines(), QStringList{});
    EXPECT_TRUE(CViewRenderer::IsIdle());
}

namespace
{
QList<QUrl> g_openedUrls;
bool RecordUrl(const QUrl& url)
{
    g_openedUrls << url;
    return true;
}
} // namespace

TEST_F(FrameTest, AboutBoxShowsTitleVersionNotesAndOpensItsLinks)
{
    CAboutDlg dialog(&Frame());
    EXPECT_EQ(dialog.TitleText(), LoadResString(278));
    // The build date with its month and day apart; --version and the registry keep the version as written.
    EXPECT_EQ(dialog.VersionText(), QStringLiteral("版本 1.2.2022.5.19"));
    EXPECT_EQ(dialog.NotesText(), QStringList({LoadResString(40894), LoadResString(40895),
                                               LoadResString(40896), LoadResString(40897)})
                                      .join(QStringLiteral("\n\n")));
    EXPECT_FALSE(LoadResString(40894).isEmpty());

    // The three link areas are closed rectangles; outside them there is no link.
    const struct
    {
        QPoint point;
        int nArea;
    } cases[] = {{{239, 9}, 0},  {{320, 37}, 0}, {{238, 9}, -1},  {{226, 39}, 1}, {{335, 65}, 1},
                 {{217, 68}, 2}, {{346, 96}, 2}, {{347, 96}, -1}, {{10, 200}, -1}};
    QList<QUrl> areaUrls;
    for (const QPoint& point : {QPoint(250, 20), QPoint(230, 50), QPoint(220, 80)})
        areaUrls << dialog.LinkAt(point);
    EXPECT_EQ(QSet<QUrl>(areaUrls.begin(), areaUrls.end()).size(), 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(dialog.LinkAt(c.point), c.nArea < 0 ? QUrl() : areaUrls.at(c.nArea));
    }

    g_openedUrls.clear();
    CAboutDlg::SetUrlOpener(&RecordUrl);
    dialog.show();
    QMouseEvent move(QEvent::MouseMove, QPointF(250, 20), QPointF(250, 20), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &move);
    EXPECT_EQ(dialog.cursor().shape(), Qt::PointingHandCursor);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(250, 20), QPointF(250, 20), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &release);
    QMouseEvent away(QEvent::MouseMove, QPointF(10, 200), QPointF(10, 200), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &away);
    EXPECT_NE(dialog.cursor().shape(), Qt::PointingHandCursor);
    for (QPushButton* pButton : dialog.findChildren<QPushButton*>())
    {
        if (pButton->text() != QStringLiteral("确定"))
            pButton->click();
    }
    CAboutDlg::SetUrlOpener(nullptr);
    ASSERT_EQ(g_openedUrls.size(), 3);
    EXPECT_EQ(g_openedUrls.at(0), areaUrls.at(0));
    EXPECT_EQ(QSet<QUrl>(g_openedUrls.begin(), g_openedUrls.end()).size(), 3);
    dialog.grab().save(PictureFolder() + QStringLiteral("/about.png"));
}

TEST_F(FrameTest, TaskTabToolTipIsThePathOrTheTitle)
{
    CTaskChildFrame* pFirst = Frame().ActiveChild();
    ASSERT_NE(pFirst, nullptr);
    CTaskChildFrame* pSecond = Frame().NewTask();
    ASSERT_NE(pSecond, nullptr);
    const QString strPath = m_dir.filePath(QStringLiteral("saved.qzt"));
    CReport report;
    ASSERT_TRUE(pSecond->Document()->OnSaveDocument(strPath, report));

    EXPECT_EQ(Frame().TabToolTip(0), pFirst->Document()->GetTitle());
    EXPECT_FALSE(Frame().TabToolTip(0).isEmpty());
    EXPECT_EQ(Frame().TabToolTip(1), strPath);
    EXPECT_EQ(Frame().TabToolTip(2), QString());

    // A moved tab keeps its own tip.
    auto* pTabBar = Frame().MdiArea()->findChild<QTabBar*>();
    ASSERT_NE(pTabBar, nullptr);
    pTabBar->moveTab(1, 0);
    EXPECT_EQ(Frame().TabToolTip(0), strPath);
    EXPECT_EQ(Frame().TabToolTip(1), pFirst->Document()->GetTitle());
}

TEST_F(FrameTest, ReportCommandsOpenTheTasksDefinitionsAsTabs)
{
    CTaskChildFrame* pChild = Frame().ActiveChild();
    ASSERT_NE(pChild, nullptr);
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(pChild->Document());
    ASSERT_NE(pTask, nullptr);
    QvSmartPtr<CInforObject> object(
        pTask->Document().Project().BomConfig().SafeOpenObject(QvDw::eWrite, false));
    auto* pConfig = dynamic_cast<CBOMConfig*>(object.Get());
    ASSERT_NE(pConfig, nullptr);
    pConfig->Clear();
    for (const char* name : {"材料汇总", "标准件汇总"})
    {
        auto* pDefine = new CBomDefine(QString::fromUtf8(name));
        pDefine->m_strDetailSourceName = QStringLiteral("明细表");
        pDefine->m_strClassifyField = QStringLiteral("[名称]");
        pDefine->m_strTableFields = QStringLiteral("[名称/名称]");
        pConfig->AppendBomDefine(pDefine);
    }
    QTabWidget* pTabs = pChild->TabView();
    const int nTabs = pTabs->count();
    EXPECT_TRUE(Frame().OnCommand(ID_REPORT_FIRST + 2));
    EXPECT_EQ(pTabs->count(), nTabs) << "a number without a definition does nothing";
    EXPECT_TRUE(Frame().OnCommand(ID_REPORT_FIRST + 1));
    ASSERT_EQ(pTabs->count(), nTabs + 1);
    EXPECT_EQ(pTabs->tabText(pTabs->currentIndex()), QStringLiteral("标准件汇总"));
    EXPECT_NE(qobject_cast<CUserBomView*>(pTabs->currentWidget()), nullptr);
    EXPECT_TRUE(Frame().OnCommand(ID_REPORT_FIRST + 1));
    EXPECT_EQ(pTabs->tabText(pTabs->currentIndex()), QStringLiteral("标准件汇总1"));
    EXPECT_EQ(pTask->Document().Project().BomTableArray.size(), 2u);

    EXPECT_TRUE(Frame().OnCommand(ID_PRODUCT_STRUCTURE_VIEW));
    EXPECT_NE(qobject_cast<CProductStructureView*>(pTabs->currentWidget()), nullptr);
    EXPECT_EQ(qobject_cast<CProductStructureView*>(pTabs->currentWidget())->Document(), &pTask->Document());
    EXPECT_TRUE(Frame().OnCommand(ID_PRODUCT_STRUCTURE_VIEW));
    EXPECT_EQ(pTabs->count(), nTabs + 3) << "one product-structure tab";
    Frame().grab().save(QDir(PictureFolder()).filePath(QStringLiteral("frame-table-tabs.png")));

    // Saved and opened again, the task shows its bills of materials as tabs named after their tables.
    const QString strPath = m_dir.filePath(QStringLiteral("tables.qzt"));
    CReport report;
    ASSERT_TRUE(pTask->OnSaveDocument(strPath, report));
    pChild->parentWidget()->close();
    CTaskChildFrame* pOpened = Frame().OpenTask(strPath);
    ASSERT_NE(pOpened, nullptr);
    QStringList labels;
    for (int i = 0; i < pOpened->TabView()->count(); ++i)
        if (qobject_cast<CUserBomView*>(pOpened->TabView()->widget(i)))
            labels << pOpened->TabView()->tabText(i);
    EXPECT_EQ(labels, (QStringList{QStringLiteral("标准件汇总"), QStringLiteral("标准件汇总1")}));
}

TEST_F(FrameTest, TheFrameTakesTheFocusBackWhenADialogOfItsOwnGoesWithNobodyToActivateAWindow)
{
    Frame().show();
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame(), QvTestPatience::kMs));
    const struct
    {
        const char* name;
        bool bDialogGoes;
        bool bBack;
    } cases[] = {
        {"a dialog closed: the frame is the active window again, the keys reach the task", true, true},
        {"another program took the focus: the frame leaves it there", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QDialog dialog(&Frame());
        auto* pEdit = new QLineEdit(&dialog);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, QvTestPatience::kMs));
        pEdit->setFocus();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::focusWidget() == pEdit; }, QvTestPatience::kMs))
            << QApplication::focusWidget();
        // What a display without a window manager does: the focus window goes, nothing takes its place.
        QApplication::setActiveWindow(nullptr);
        if (c.bDialogGoes)
            dialog.hide();
        QTest::qWait(50);
        EXPECT_EQ(QApplication::activeWindow() == &Frame(), c.bBack);
        if (c.bBack)
        {
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            // The keys go to the current task.
            EXPECT_TRUE(Frame().ActiveChild()->isAncestorOf(QApplication::focusWidget()) ||
                        QApplication::focusWidget() == Frame().ActiveChild())
                << QApplication::focusWidget()->metaObject()->className();
        }
        dialog.hide();
        Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame(), QvTestPatience::kMs));
    }
}

// 帮助主题 opens the help page that ships in the language folder beside the program, in the desktop's
// browser; the page is the user's, in Chinese, and names the commands it explains.
TEST_F(FrameTest, HelpTopicsOpensTheHelpPageThatShipsWithTheProgram)
{
    QString strFolder;
    CSharedGlobals::GetAppPath(strFolder);
    const QString strPage = strFolder + QStringLiteral("/Language/Corvane.html");
    QDir().mkpath(strFolder + QStringLiteral("/Language"));
    // The page lies beside the test program, where the other help test, run at the same time in a process
    // of its own, takes it away and puts it back.
    QLockFile pageLock(strFolder + QStringLiteral("/Language/Corvane.html.lock"));
    ASSERT_TRUE(pageLock.tryLock(60000));
    QFile::remove(strPage);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    // Without the page nothing opens.
    Frame().FindAction(ID_HELP)->trigger();
    EXPECT_TRUE(catcher.m_opened.isEmpty());
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_HELP_PAGE), strPage));
    Frame().FindAction(ID_HELP)->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.m_opened, QList<QUrl>{QUrl::fromLocalFile(strPage)});
    QFile page(strPage);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString strHtml = QString::fromUtf8(page.readAll());
    for (const char16_t* lpszWords :
         {u"<meta charset=\"utf-8\">", u"文件 › 打印设置", u"Ctrl+P", u"打印预览", u"W35:"})
        EXPECT_TRUE(strHtml.contains(QString::fromUtf16(lpszWords)))
            << QString::fromUtf16(lpszWords).toStdString();
}

// Without a program to open web pages (the desktop's opener ends with "no method available"), F1 says so in a
// box and in the output pane, naming the page.
TEST_F(FrameTest, HelpWithoutAnOpenerSaysSoInABoxAndInThePane)
{
    QString strFolder;
    CSharedGlobals::GetAppPath(strFolder);
    const QString strPage = strFolder + QStringLiteral("/Language/Corvane.html");
    QDir().mkpath(strFolder + QStringLiteral("/Language"));
    // The page lies beside the test program, where the other help test, run at the same time in a process
    // of its own, takes it away and puts it back.
    QLockFile pageLock(strFolder + QStringLiteral("/Language/Corvane.html.lock"));
    ASSERT_TRUE(pageLock.tryLock(60000));
    QFile::remove(strPage);
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_HELP_PAGE), strPage));
    const QString strOpener = m_dir.filePath(QStringLiteral("xdg-open"));
    {
        QFile script(strOpener);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 3\n");
    }
    QFile::setPermissions(strOpener,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SetDesktopOpenerProgram(strOpener);
    Frame().show();
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame(), QvTestPatience::kMs));
    QString strBox;
    {
        ModalAnswers answers;
        answers.Then(
            [&](QWidget* pDialog)
            {
                auto* pBox = qobject_cast<QMessageBox*>(pDialog);
                strBox = pBox ? pBox->text() : QString();
                pDialog->grab().save(QStringLiteral(QV_TEST_OUTPUT_DIR "/help-without-an-opener.png"));
                QTest::keyClick(pDialog, Qt::Key_Return);
            });
        QWidget* pFocus = QApplication::focusWidget();
        QTest::keyClick(pFocus ? pFocus : &Frame(), Qt::Key_F1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return answers.Pending() == 0; }, QvTestPatience::kMs));
    }
    SetDesktopOpenerProgram(QString());
    const QString strWhyNot = QStringLiteral("无法打开帮助页面%1：没有可以打开网页的程序").arg(strPage);
    EXPECT_EQ(strBox, strWhyNot);
    EXPECT_TRUE(Lines().contains(strWhyNot)) << Lines().join(u'\n').toStdString();
}

#include "FrameTest.moc"
