#include "corvane/dialogs/output/OutputMessage.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/OutputWnd.h"
#include "corvane/frame/PressyardApp.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/printing/PrintPage.h"
#include "corvane/shell/HostCallbacks.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "quillstone/reader/OfdTemplateAhead.h"
#include "quillstone/reader/PdfBoundedWork.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/corvane/frame/AppFixture.h"
#include "tests/quillstone/ofd/OfdTwins.h"
#include "tests/support/Patience.h"

#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
QStringList MenuTitles(CMainFrame& frame)
{
    QStringList titles;
    for (QAction* pAction : frame.menuBar()->actions())
        titles << pAction->text();
    return titles;
}

QStringList OutputLines(CMainFrame& frame)
{
    QStringList lines;
    for (int i = 0; i < frame.OutputList()->count(); ++i)
        lines << frame.OutputList()->item(i)->text();
    return lines;
}
} // namespace

using StartupTest = AppFixture;

TEST_F(StartupTest, ShowsTheFrameWithMenusBarsPanesAndANewTask)
{
    auto pApp = MakeApp();
    ASSERT_TRUE(pApp->InitInstance({}));
    CMainFrame& frame = *pApp->MainFrame();
    EXPECT_TRUE(pApp->m_messages.empty());
    EXPECT_TRUE(pApp->LanguageLoaded());
    EXPECT_TRUE(frame.isVisible());
    // The caption names the task before the program.
    ASSERT_NE(frame.ActiveChild(), nullptr);
    EXPECT_TRUE(frame.ActiveChild()->windowTitle().startsWith(QStringLiteral("Task")));
    EXPECT_EQ(frame.windowTitle(),
              frame.ActiveChild()->windowTitle() + QStringLiteral(" - Brelmont Corvane"));
    EXPECT_EQ(MenuTitles(frame), (QStringList{QStringLiteral("文件(&F)"), QStringLiteral("视图(&V)"),
                                              QStringLiteral("设置(&S)"), QStringLiteral("任务(&T)"),
                                              QStringLiteral("窗口(&W)"), QStringLiteral("帮助(&H)")}));
    EXPECT_TRUE(frame.StandardToolBar()->isVisible());
    EXPECT_EQ(frame.StandardToolBar()->windowTitle(), QStringLiteral("标准"));
    EXPECT_FALSE(frame.BrowseToolBar()->isVisible());
    EXPECT_TRUE(frame.Pane(310)->isVisible());
    EXPECT_EQ(frame.Pane(310)->windowTitle(), QStringLiteral("任务信息输出"));
    // A first start shows every pane.
    const std::pair<int, const char16_t*> panes[] = {
        {171, u"发票列表"}, {220, u"发票属性"}, {179, u"节点属性"}, {185, u"信息浏览"}};
    for (auto [nId, lpszTitle] : panes)
    {
        SCOPED_TRACE(nId);
        ASSERT_NE(frame.Pane(nId), nullptr);
        EXPECT_EQ(frame.Pane(nId)->windowTitle(), QString::fromUtf16(lpszTitle));
        EXPECT_TRUE(frame.Pane(nId)->isVisible());
    }
    EXPECT_EQ(frame.StatusText(), QStringLiteral("就绪"));
    ASSERT_EQ(frame.Children().size(), 1);
    EXPECT_NE(frame.GetActiveTaskDocument(), nullptr);
    EXPECT_EQ(frame.Scheduler().WorkerCount(), 2);
    // The settings commands reach their dialogs, whose texts the language table answers too.
    for (int nId : {ID_PRINT_SETTINGS, ID_PRINTER_PAPERS, ID_EXTRACTION_TABLES})
        EXPECT_TRUE(frame.FindAction(nId)->isEnabled()) << nId;
    EXPECT_FALSE(OutputStrings::Text(OutputStrings::kPrinterGone).isEmpty());

    frame.OutputMessage(QStringLiteral("任务已打开"), -1);
    frame.OutputMessage(QStringLiteral("文件打开错误"), 2);
    frame.OutputMessage(QStringLiteral("发票已经打印过"), 54);
    const QImage picture = frame.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(PictureFolder() + QStringLiteral("/main-frame.png")));
    EXPECT_EQ(pApp->ExitInstance(), 0);
}

// A first start, with no layout kept, opens the window within the screen's available area, frame, status
// bar and output pane included (the test's screen is smaller than the window's usual 1280 x 800); a layout
// the user kept is taken back as it was.
TEST_F(StartupTest, AFirstStartFitsTheScreenAndALaterOneTakesTheKeptLayout)
{
    auto pApp = MakeApp();
    ASSERT_TRUE(pApp->InitInstance({}));
    CMainFrame& frame = *pApp->MainFrame();
    ASSERT_NE(frame.screen(), nullptr);
    const QRect available = frame.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(frame.frameGeometry()))
        << ::testing::PrintToString(frame.frameGeometry()) << " in " << ::testing::PrintToString(available);
    const auto onScreen = [&](QWidget* pWidget)
    { return QRect(pWidget->mapToGlobal(QPoint(0, 0)), pWidget->size()); };
    EXPECT_TRUE(available.contains(onScreen(frame.statusBar())))
        << ::testing::PrintToString(onScreen(frame.statusBar()));
    EXPECT_TRUE(available.contains(onScreen(frame.Pane(310))))
        << ::testing::PrintToString(onScreen(frame.Pane(310)));
    EXPECT_TRUE(frame.grab().save(PictureFolder() + QStringLiteral("/main-frame-first-start.png")));
    // A screen that holds 1280 x 800 with a frame around it keeps that size.
    if (available.width() >= 1280 + 16 && available.height() >= 800 + 48)
    {
        EXPECT_EQ(frame.size(), QSize(1280, 800));
    }

    const QSize kept = QSize(640, 480).expandedTo(frame.minimumSize());
    frame.resize(kept);
    frame.SaveLayout();
    EXPECT_EQ(pApp->ExitInstance(), 0);
    pApp.reset();
    auto pAgain = MakeApp();
    ASSERT_TRUE(pAgain->InitInstance({}));
    EXPECT_EQ(pAgain->MainFrame()->size(), kept);
    EXPECT_EQ(pAgain->ExitInstance(), 0);
}

// The background reading marks a task modified on a worker thread: the caption follows on the windows' own
// thread, never from the worker.
TEST_F(StartupTest, ATaskMarkedModifiedOnAWorkerThreadIsShownFromTheWindowsThread)
{
    auto pApp = MakeApp();
    ASSERT_TRUE(pApp->InitInstance({}));
    CMainFrame& frame = *pApp->MainFrame();
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(frame.GetActiveTaskDocument());
    ASSERT_NE(pTask, nullptr);
    pTask->Document().SetModifiedFlag(0);
    QCoreApplication::processEvents();
    const QString strBefore = frame.windowTitle();
    ASSERT_FALSE(strBefore.contains(u'*'));
    std::thread([&] { pTask->Document().SetModifiedFlag(1); }).join();
    EXPECT_EQ(frame.windowTitle(), strBefore);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.windowTitle(),
              frame.ActiveChild()->windowTitle() + QStringLiteral(" - Brelmont Corvane"));
    EXPECT_TRUE(frame.windowTitle().contains(u'*')) << frame.windowTitle().toStdString();
}

TEST_F(StartupTest, MissingOrBrokenLanguageLibraryFallsBackToBuiltInTexts)
{
    const QString strLibrary = ProgramFolder() + QStringLiteral("/Language/CorvaneRes.so");
    struct Case
    {
        const char* lpszName;
        QByteArray content; // empty: no file at all
    };
    const Case cases[] = {{"missing", QByteArray()}, {"not a library", QByteArray("MZ this is no library")}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lpszName);
        QFile::remove(strLibrary);
        if (!c.content.isEmpty())
        {
            QFile file(strLibrary);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        auto pApp = MakeApp();
        ASSERT_TRUE(pApp->InitInstance({}));
        EXPECT_FALSE(pApp->LanguageLoaded());
        ASSERT_EQ(pApp->m_messages.size(), 1u);
        EXPECT_EQ(pApp->m_messages.front(), QStringLiteral("Can't load ") + strLibrary);
        EXPECT_EQ(LoadResString(135), QStringLiteral("任务信息输出"));
        EXPECT_EQ(pApp->MainFrame()->Pane(310)->windowTitle(), QStringLiteral("任务信息输出"));
        pApp->ExitInstance();
    }
}

TEST_F(StartupTest, ABadCommandLinePathGivesAReasonAndAUsableProgram)
{
    const QString strNotATask = m_dir.filePath(QStringLiteral("notes.qzt"));
    {
        QFile file(strNotATask);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("these are not the bytes of a task file\n");
    }
    struct Case
    {
        const char* lpszName;
        QString strPath;
        QString strExpectedStart;
    };
    const Case cases[] = {
        {"missing", m_dir.filePath(QStringLiteral("none.qzt")), QStringLiteral("W37:")},
        {"not a task file", strNotATask, QStringLiteral("E8:")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lpszName);
        auto pApp = MakeApp();
        ASSERT_TRUE(pApp->InitInstance({c.strPath}));
        CMainFrame& frame = *pApp->MainFrame();
        ASSERT_EQ(pApp->m_messages.size(), 1u);
        EXPECT_TRUE(pApp->m_messages.front().startsWith(c.strExpectedStart))
            << pApp->m_messages.front().toStdString();
        EXPECT_TRUE(pApp->m_messages.front().contains(c.strPath));
        EXPECT_TRUE(OutputLines(frame).contains(pApp->m_messages.front()));
        EXPECT_TRUE(frame.isVisible());
        ASSERT_EQ(frame.Children().size(), 1);
        EXPECT_TRUE(frame.Children().front()->Document()->GetPathName().isEmpty());
        pApp->ExitInstance();
    }
}

TEST_F(StartupTest, LauncherStatusFollowsTheWatchedStartRules)
{
    struct Case
    {
        const char* lpszName;
        int64_t nInitial; // -1: no instance key yet
        int64_t nDuringStart;
        int64_t nAfterShow;
    };
    const Case cases[] = {
        {"new key", -1, 1, 1}, {"status 2", 2, 0, 1}, {"status 0", 0, 0, 1},
        {"status 1", 1, 1, 1}, {"status 7", 7, 7, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lpszName);
        m_pStore = std::make_shared<FakeRegistryStore>();
        QvRegistryStore::SetCurrent(m_pStore);
        TheLauncherRegistration() = CLauncherRegistration();
        if (c.nInitial >= 0)
            SetLauncherStatus(static_cast<uint32_t>(c.nInitial));
        auto pApp = MakeApp();
        ASSERT_TRUE(pApp->InitInstance({}));
        const auto itMenuFont = std::find(pApp->m_steps.begin(), pApp->m_steps.end(), "menu font");
        const auto itShow = std::find(pApp->m_steps.begin(), pApp->m_steps.end(), "show");
        ASSERT_NE(itMenuFont, pApp->m_steps.end());
        ASSERT_NE(itShow, pApp->m_steps.end());
        EXPECT_EQ(pApp->m_statusAtStep[static_cast<size_t>(itMenuFont - pApp->m_steps.begin())],
                  c.nDuringStart);
        EXPECT_EQ(pApp->m_statusAtStep[static_cast<size_t>(itShow - pApp->m_steps.begin())], c.nDuringStart);
        EXPECT_EQ(LauncherStatus(), c.nAfterShow);
        pApp->ExitInstance();
    }
}

TEST_F(StartupTest, StepsRunInOrderAndPreferencesGoBackAtExit)
{
    auto pApp = MakeApp();
    ASSERT_TRUE(pApp->InitInstance({}));
    EXPECT_EQ(pApp->m_steps, (std::vector<std::string>{"launcher", "menu font", "language", "error codes",
                                                       "profile", "host call-backs", "preferences",
                                                       "main frame", "command line", "show"}));
    QvRegValue profile;
    EXPECT_EQ(m_pStore->QueryValue(QvRegRoot::CurrentUser,
                                   QStringLiteral("Software\\Brelmont\\Corvane 1.2 \\Profiles"), QString(),
                                   profile),
              kRegOk);
    EXPECT_EQ(profile.m_strText, QStringLiteral("Default"));
    EXPECT_EQ(CSharedGlobals::GlobalStringFromErrorWarningCode(45),
              QStringLiteral("The command can not be done while loading drawing"));

    // Without a saved print settings file the defaults get the program's own values.
    const CPrintSettingConfig& print = MainUserPreference::m_cPrintSettingConfig;
    EXPECT_EQ((std::vector<int>{print.m_nHGap, print.m_nVGap, print.m_bDeflate, print.m_nLeftDeflate,
                                print.m_nRightDeflate, print.m_nTopDeflate, print.m_nBottomDeflate,
                                print.m_nArrangeSortMode}),
              (std::vector<int>{2, 10, 1, 60, 60, 0, 0, 1}));

    // A preference and a default setting changed during the run are there at the next start.
    const int nShowOptions = MainUserPreference::m_nShowPrintOptionDlg;
    ASSERT_TRUE(pApp->MainFrame()->OnCommand(ID_SHOW_PRINT_OPTIONS));
    MainUserPreference::m_cPrintSettingConfig.m_nHGap = 7;
    pApp->ExitInstance();
    EXPECT_TRUE(
        QFileInfo(SettingsFolder() + QStringLiteral("/ LastSettings/PrintSettingConfig.xml")).isFile());

    MainUserPreference::m_nShowPrintOptionDlg = nShowOptions;
    MainUserPreference::m_cPrintSettingConfig.m_nHGap = 0;
    auto pSecond = MakeApp();
    ASSERT_TRUE(pSecond->InitInstance({}));
    EXPECT_EQ(static_cast<int>(MainUserPreference::m_nShowPrintOptionDlg), nShowOptions ? 0 : 1);
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nHGap, 7);
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nVGap, 10);
    pSecond->MainFrame()->OnCommand(ID_SHOW_PRINT_OPTIONS);
    pSecond->ExitInstance();
}

// A machine without any printer: the start-up settings show "<无>" and keep the print settings' own paper,
// 420 × 297 mm of single sheets with 6 mm side insets. A4 invoices, upright ("P") or landscape ("L"), are
// printed at their full size: two upright ones stand side by side, a landscape one lies turned beside an
// upright one, and invoices packed beside each other at staggered heights never make a row longer than a
// sheet, which would be shrunk to fit.
TEST_F(StartupTest, WithoutAnyPrinterA4InvoicesArePrintedAtFullSize)
{
    // A print server that is not there, for this test alone.
    struct ServerAddress
    {
        const bool bHad = qEnvironmentVariableIsSet("CUPS_SERVER");
        const QByteArray saved = qgetenv("CUPS_SERVER");
        ~ServerAddress()
        {
            if (bHad)
                qputenv("CUPS_SERVER", saved);
            else
                qunsetenv("CUPS_SERVER");
        }
    } address;
    qputenv("CUPS_SERVER", m_dir.filePath(QStringLiteral("no-cups.sock")).toUtf8());
    // A new user's defaults, as a fresh program has them: no settings file is read, so a paper another
    // test's printer left in this process would stand; the suite's others get theirs back.
    struct FreshDefaults
    {
        const CPrintSettingConfig print = MainUserPreference::m_cPrintSettingConfig;
        const CCandidatePaperList papers = MainUserPreference::m_cCandidatePaperList;
        FreshDefaults()
        {
            MainUserPreference::m_cPrintSettingConfig = CPrintSettingConfig();
            MainUserPreference::m_cCandidatePaperList = CCandidatePaperList();
        }
        ~FreshDefaults()
        {
            MainUserPreference::m_cPrintSettingConfig = print;
            MainUserPreference::m_cCandidatePaperList = papers;
        }
    } defaults;
    const struct
    {
        const char* pszInvoices;
        std::vector<int> perSheet;
    } cases[] = {
        // The fifth lies turned on a sheet of its own.
        {"PPPPP", {2, 2, 1}},
        // Packed as an upright one beside two turned landscape ones stacked: 580 mm down.
        {"PLL", {2, 1}},
        {"LLPPP", {2, 2, 1}},
        {"LLLP", {2, 1, 1}},
    };
    auto pApp = std::make_unique<CPressyardApp>();
    pApp->SetProgramFolder(ProgramFolder());
    pApp->SetProcessorCount(2);
    {
        ModalAnswers answers;
        answers.Then([](QWidget* pDialog) { QTest::keyClick(pDialog, Qt::Key_Return); });
        ASSERT_TRUE(pApp->InitInstance({}));
        EXPECT_EQ(answers.Pending(), 0);
    }
    CMainFrame& frame = *pApp->MainFrame();
    int nFile = 0;
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.pszInvoices);
        if (&k != cases)
        {
            ModalAnswers answers;
            answers.Then([](QWidget* pDialog) { QTest::keyClick(pDialog, Qt::Key_Return); });
            ASSERT_TRUE(frame.OnCommand(ID_FILE_NEW));
            EXPECT_EQ(answers.Pending(), 0);
        }
        QStringList paths;
        for (const char* p = k.pszInvoices; *p; ++p)
        {
            const QPageSize size = *p == 'P' ? QPageSize(QPageSize::A4)
                                             : QPageSize(QSizeF(297, 210), QPageSize::Millimeter, QString(),
                                                         QPageSize::ExactMatch);
            ++nFile;
            paths << WriteOnePagePdf(m_dir.filePath(QStringLiteral("a4-%1.pdf").arg(nFile)),
                                     QStringLiteral("发票 %1").arg(nFile), size);
        }
        frame.OnDropFiles(paths);
        ASSERT_TRUE(WaitForIntake(frame));
        CSheafrunView* pView = frame.ActiveChild()->SheafrunView();
        ASSERT_EQ(pView->ArrangedWindows().size(), static_cast<size_t>(paths.size()));
        std::vector<int> perSheet;
        for (const auto& pSheet : pView->Sheets())
        {
            EXPECT_DOUBLE_EQ(pSheet->PaperAcross(), 420.0);
            EXPECT_DOUBLE_EQ(pSheet->PaperDown(), 297.0);
            int nWindows = 0;
            for (const CPrintPageRow* pRow : pSheet->m_rows)
            {
                EXPECT_DOUBLE_EQ(pRow->m_dScale, 1.0);
                for (const CInforDbObjectID& id : pRow->m_windows)
                {
                    QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
                    ASSERT_TRUE(window);
                    EXPECT_GT(window->GetAutoFitScale(), 0.999);
                    ++nWindows;
                }
            }
            perSheet.push_back(nWindows);
        }
        EXPECT_EQ(perSheet, k.perSheet);
    }
    pApp->ExitInstance();
}

namespace
{
// The children of a process.
QList<qint64> ChildProcesses(qint64 nPid)
{
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(nPid));
    for (const QString& strTask : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile list(tasks.filePath(strTask + QStringLiteral("/children")));
        if (list.open(QIODevice::ReadOnly))
        {
            for (const QString& strChild :
                 QString::fromLatin1(list.readAll()).split(u' ', Qt::SkipEmptyParts))
                children << strChild.toLongLong();
        }
    }
    return children;
}

// The workers' template running under this process, or 0.
qint64 TemplateProcess()
{
    for (const qint64 nChild : ChildProcesses(::getpid()))
    {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(nChild));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(QV_PDF_WORKER_TEMPLATE_ARG))
            return nChild;
    }
    return 0;
}
} // namespace

// A user who has never taken an OFD invoice starts nothing at the window's start. One who has is remembered
// in the preferences, and the next start gets the workers that write OFD invoices ready: warmed up by the
// invoice taken last where it is still there (the warm-up's process beside the template), cold where it is
// gone; either takes OFD invoices in after it.
TEST_F(StartupTest, AUserWhoHasTakenOfdInvoicesGetsTheirWorkersReadyAtTheStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [this](bool bGone) -> std::string
    {
        auto pApp = MakeApp();
        if (!pApp->InitInstance({}))
            return "no start";
        QTest::qWait(300);
        if (COfdTemplateAhead::Asked() || CPdfBoundedWork::IsTemplateRunning() || TemplateProcess() != 0)
            return "started for a user who never took an OFD invoice";
        const QString strOfd = m_dir.filePath(QStringLiteral("发票 1.ofd"));
        QFile file(strOfd);
        if (!file.open(QIODevice::WriteOnly) || file.write(OfdTwins::OfdTwin(OfdTwins::FullInvoice())) <= 0)
            return "not written";
        file.close();
        pApp->MainFrame()->OnDropFiles({strOfd});
        if (!WaitForIntake(*pApp->MainFrame()) ||
            pApp->MainFrame()->GetActiveTaskDocument()->DocumentCount() != 1)
            return "not taken";
        pApp->ExitInstance();
        pApp.reset();
        if (MainUserPreference::m_strLastOfdInvoice.Value() != strOfd)
            return "not remembered";
        if (bGone && !QFile::remove(strOfd))
            return "not removed";
        // Read back from the stored preferences at the next start.
        MainUserPreference::m_strLastOfdInvoice = QString();
        // The warm-up's wall-clock bound is the test's patience: a loaded machine may take longer than its
        // second, and the warm-up would be given up.
        PdfBounds patient = CPdfSource::GetBounds();
        patient.m_nWarmUpWallMs = QvTestPatience::kMs;
        CPdfSource::SetBounds(patient);

        auto pSecond = MakeApp();
        if (!pSecond->InitInstance({}))
            return "no second start";
        QString strFirst;
        if (!COfdTemplateAhead::Asked(&strFirst) || strFirst != strOfd)
            return "started with " + strFirst.toStdString();
        COfdTemplateAhead::WaitStarted();
        const qint64 nTemplate = TemplateProcess();
        if (!CPdfBoundedWork::IsTemplateRunning() || nTemplate == 0)
            return "no template";
        // The warm-up's process, which the workers are forked from, stays once it is done; without the
        // invoice there is none.
        if (!bGone)
            QvTestPatience::WaitUntil([nTemplate] { return !ChildProcesses(nTemplate).isEmpty(); });
        const qsizetype nWarm = ChildProcesses(nTemplate).size();
        if (nWarm != (bGone ? 0 : 1))
            return std::to_string(nWarm) + " processes under the template";
        QStringList more;
        for (int i = 2; i <= 3; ++i)
        {
            more << m_dir.filePath(QStringLiteral("发票 %1.ofd").arg(i));
            QFile other(more.back());
            if (!other.open(QIODevice::WriteOnly) || other.write(OfdTwins::OfdTwin(OfdTwins::FullInvoice(
                                                         QStringLiteral("26442000000000000%1").arg(i)))) <= 0)
                return "not written";
        }
        pSecond->MainFrame()->OnDropFiles(more);
        if (!WaitForIntake(*pSecond->MainFrame()) ||
            pSecond->MainFrame()->GetActiveTaskDocument()->DocumentCount() != 2)
            return "not taken after the start";
        pSecond->ExitInstance();
        return std::string();
    };
    for (const bool bGone : {false, true})
    {
        SCOPED_TRACE(bGone ? "the invoice gone" : "the invoice there");
        EXPECT_EXIT(
            {
                const std::string strWrong = run(bGone);
                std::fprintf(stderr, "%s\n", strWrong.c_str());
                std::_Exit(strWrong.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
