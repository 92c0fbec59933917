#include "corvane/frame/ProgressDialogs.h"
#include "corvane/frame/WindowDisabler.h"
#include "corvane/shell/BackgroundIdle.h"
#include "corvane/shell/DesktopOpener.h"
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/printflow/PrintFlowFixture.h"
#include "tests/support/FakeSpooler.h"
#include "tests/support/Patience.h"

#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
// What the export progress dialog showed while a run went on.
struct SeenProgress
{
    bool bShown = false;
    QString strStatus;
    QString strFolder;
    QString strFile;
    QString strCaption;
    int nMaximum = -1;
    int nHighest = 0;
};

class ExportProgressTest : public PrintFlowFixture
{
protected:
    // Records the dialog at every turn of the loop; the first time it shows a file, its picture is taken
    // and fnOnFile runs.
    std::function<void()> Watch(SeenProgress& seen, const QString& strPicture,
                                std::function<void(CExportProgressDlg&)> fnOnFile = {})
    {
        return [this, &seen, strPicture, fnOnFile]
        {
            CExportProgressDlg* pDialog = Frame().ExportProgressDialog();
            if (!pDialog || !pDialog->isVisible())
                return;
            seen.bShown = true;
            seen.strStatus = pDialog->StatusLabel()->text();
            seen.nMaximum = pDialog->Bar()->maximum();
            seen.nHighest = std::max(seen.nHighest, pDialog->Bar()->value());
            if (!pDialog->FileLabel()->text().isEmpty() && seen.strFile.isEmpty())
            {
                seen.strFolder = pDialog->FolderLabel()->text();
                seen.strFile = pDialog->FileLabel()->text();
                seen.strCaption = pDialog->windowTitle();
                const QString strDir = PictureFolder();
                QDir().mkpath(strDir);
                EXPECT_TRUE(pDialog->grab().save(strDir + u'/' + strPicture + QStringLiteral(".png")));
                if (fnOnFile)
                    fnOnFile(*pDialog);
            }
        };
    }
};
} // namespace

TEST_F(ExportProgressTest, FileByFileOutputShowsTitleFilesAndCountAndHidesAtTheEnd)
{
    AddInvoices(4);
    MakePdfTask(false);
    SeenProgress seen;
    RunPrint(Watch(seen, QStringLiteral("export-progress-files")));
    const QStringList files = OutputFiles();
    ASSERT_FALSE(files.isEmpty()) << OutputLines().join(u'\n').toStdString();
    ASSERT_TRUE(seen.bShown);
    EXPECT_EQ(seen.strStatus, QStringLiteral("正在输出PDF"));
    EXPECT_EQ(QDir::cleanPath(seen.strFolder), QDir::cleanPath(m_strOut));
    EXPECT_TRUE(files.contains(seen.strFile) || seen.strFile.startsWith(QStringLiteral("…")))
        << seen.strFile.toStdString();
    // One step per file on a bar that counts the files.
    EXPECT_EQ(seen.nMaximum, files.size());
    EXPECT_GE(seen.nHighest, 1);
    CExportProgressDlg* pDialog = Frame().ExportProgressDialog();
    ASSERT_NE(pDialog, nullptr);
    EXPECT_FALSE(pDialog->isVisible());
    EXPECT_EQ(pDialog->StatusLabel()->text(), QStringLiteral("就绪"));
    EXPECT_EQ(pDialog->Bar()->value(), 0);
}

// A printer job after a run of files: its box names the job's queue in Chinese and shows no folder or file of
// the run before.
TEST_F(ExportProgressTest, APrinterJobAfterFilesNamesItsQueueAndNoFolderOfTheFiles)
{
    auto pState = FakeSpooler::Install();
    QvPrinterInfo& info = pState->printers["Front"];
    info.strName = "Front";
    QvMediaSize a4;
    a4.strName = "iso_a4_210x297mm";
    a4.nWidth = 21000;
    a4.nLength = 29700;
    a4.nLeft = a4.nRight = a4.nTop = a4.nBottom = 420;
    info.media = {a4};
    info.defaultMedia = a4;
    pState->strDefault = "Front";
    const int nSavedOptions = MainUserPreference::m_nShowPrintOptionDlg;
    MainUserPreference::m_nShowPrintOptionDlg = 0;

    AddInvoices(2);
    MakePdfTask(false);
    SeenProgress files;
    RunPrint(Watch(files, QStringLiteral("export-progress-files-before-printer")));
    ASSERT_EQ(QDir::cleanPath(files.strFolder), QDir::cleanPath(m_strOut));

    CPressyardProject& project = m_pView->GetDocument()->Project();
    project.TaskType = 0;
    {
        QvSmartPtr<CPrintSettingConfig> print(
            project.PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(print);
        print->m_strPrinterName = QStringLiteral("Front");
        print->m_bPrintToPltFile = 0;
        print->m_nPrinterOption = 0;
        print->m_nPaperSize = 9;
        print->m_nPaperWidth = 2100;
        print->m_nPaperLength = 2970;
    }
    m_pView->Arrange(nullptr);
    QString strFirstStatus;
    QStringList folders;
    QStringList shownFiles;
    RunPrint(
        [&]
        {
            CExportProgressDlg* pDialog = Frame().ExportProgressDialog();
            if (!pDialog || !pDialog->isVisible())
                return;
            if (strFirstStatus.isEmpty())
            {
                strFirstStatus = pDialog->StatusLabel()->text();
                QDir().mkpath(PictureFolder());
                EXPECT_TRUE(pDialog->grab().save(PictureFolder() +
                                                 QStringLiteral("/export-progress-printer-after-files.png")));
            }
            folders << pDialog->FolderLabel()->text();
            shownFiles << pDialog->FileLabel()->text();
        });
    MainUserPreference::m_nShowPrintOptionDlg = nSavedOptions;
    QvSpooler::SetFactory(nullptr);
    ASSERT_EQ(pState->jobs.size(), 1u) << OutputLines().join(u'\n').toStdString();
    EXPECT_EQ(strFirstStatus, QStringLiteral("正在输出到打印机“Front”"));
    EXPECT_FALSE(strFirstStatus.contains(QStringLiteral("To")));
    for (const QString& strFolder : folders)
        EXPECT_TRUE(strFolder.isEmpty()) << strFolder.toStdString();
    for (const QString& strFile : shownFiles)
        EXPECT_FALSE(strFile.endsWith(QStringLiteral(".pdf"))) << strFile.toStdString();
}

// Output that opens its folder at the end, on a desktop whose opener finds no program for folders: the user
// reads why in one line of the output pane, naming the folder, after each output; no box comes, so none
// piles up over outputs.
TEST_F(ExportProgressTest, AnOutputFolderNothingOpensIsOneLineInThePaneAndNoBox)
{
    AddInvoices(2);
    MakePdfTask(false);
    {
        QvSmartPtr<CPdfConvertConfig> pdf(
            m_pView->GetDocument()->Project().PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(pdf);
        pdf->m_bAutoOpenPDFFilePath = 1;
    }
    const QString strOpener = m_dir.filePath(QStringLiteral("xdg-open"));
    {
        QFile script(strOpener);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 3\n");
    }
    QFile::setPermissions(strOpener,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SetDesktopOpenerProgram(strOpener);
    const QString strWhyNot = QStringLiteral("无法打开文件夹%1：没有可以打开文件夹的程序").arg(m_strOut);
    const auto boxes = [this]
    {
        int nShown = 0;
        for (QMessageBox* pBox : Frame().findChildren<QMessageBox*>())
            nShown += pBox->isVisible() ? 1 : 0;
        return nShown;
    };
    for (int nOutput = 1; nOutput <= 2; ++nOutput)
    {
        SCOPED_TRACE(nOutput);
        RunPrint([] {});
        // The line comes once the opener has ended; a box would come with it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return OutputLines().count(strWhyNot) >= nOutput; }, QvTestPatience::kMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(OutputLines().count(strWhyNot), nOutput) << OutputLines().join(u'\n').toStdString();
        EXPECT_EQ(boxes(), 0);
    }
    QDir().mkpath(PictureFolder());
    Frame().grab().save(PictureFolder() + QStringLiteral("/output-folder-not-opened.png"));
    SetDesktopOpenerProgram(QString());
    // Two invoices a print, a file each.
    EXPECT_EQ(OutputFiles().size(), 4);
}

TEST_F(ExportProgressTest, WholeTaskOutputStepsOncePerWindowWithThePageCaption)
{
    AddInvoices(5);
    MakePdfTask(true);
    SeenProgress seen;
    RunPrint(Watch(seen, QStringLiteral("export-progress-windows")));
    ASSERT_FALSE(OutputFiles().isEmpty()) << OutputLines().join(u'\n').toStdString();
    ASSERT_TRUE(seen.bShown);
    EXPECT_TRUE(seen.strStatus.startsWith(QStringLiteral("正在输出PDF"))) << seen.strStatus.toStdString();
    EXPECT_EQ(seen.nMaximum, 5);
    EXPECT_GE(seen.nHighest, 1);
    EXPECT_TRUE(seen.strCaption.startsWith(QStringLiteral("第 1 页  共 "))) << seen.strCaption.toStdString();
    EXPECT_FALSE(Frame().ExportProgressDialog()->isVisible());
}

// A task printed file by file after one printed whole: the box's title is its own, not the page count of the
// print before.
TEST_F(ExportProgressTest, FileByFileOutputAfterAWholeTaskKeepsNoPageCaption)
{
    AddInvoices(4);
    MakePdfTask(true);
    SeenProgress whole;
    RunPrint(Watch(whole, QStringLiteral("export-progress-whole-before-files")));
    ASSERT_TRUE(whole.strCaption.startsWith(QStringLiteral("第 "))) << whole.strCaption.toStdString();

    MakePdfTask(false);
    QStringList captions;
    RunPrint(
        [&]
        {
            CExportProgressDlg* pDialog = Frame().ExportProgressDialog();
            if (pDialog && pDialog->isVisible())
                captions << pDialog->windowTitle();
        });
    ASSERT_FALSE(captions.isEmpty());
    captions.removeDuplicates();
    EXPECT_EQ(captions, QStringList{LoadResString(40652)});
}

TEST_F(ExportProgressTest, CancelStopsThePassWithoutAFinalFileAndTheNextRunStartsAfresh)
{
    AddInvoices(4);
    MakePdfTask(false);
    SeenProgress seen;
    RunPrint(Watch(seen, QStringLiteral("export-progress-cancel"),
                   [](CExportProgressDlg& dialog)
                   {
                       auto* pButtons = dialog.findChild<QDialogButtonBox*>();
                       ASSERT_NE(pButtons, nullptr);
                       pButtons->button(QDialogButtonBox::Cancel)->click();
                   }));
    ASSERT_TRUE(seen.bShown);
    EXPECT_TRUE(OutputFiles().isEmpty()) << OutputFiles().join(u' ').toStdString();
    EXPECT_TRUE(OutputLines().join(u'\n').contains(QStringLiteral("W53:")))
        << OutputLines().join(u'\n').toStdString();
    EXPECT_FALSE(Frame().ExportProgressDialog()->isVisible());

    SeenProgress again;
    RunPrint(Watch(again, QStringLiteral("export-progress-again")));
    EXPECT_FALSE(OutputFiles().isEmpty()) << OutputLines().join(u'\n').toStdString();
}

namespace
{
// The enabled states of the main window's own parts, by name.
std::map<QString, bool> EnabledParts(CMainFrame& frame)
{
    std::map<QString, bool> states;
    states[QStringLiteral("window")] = frame.isEnabled();
    states[QStringLiteral("central")] = frame.centralWidget()->isEnabled();
    states[QStringLiteral("menus")] = frame.menuBar()->isEnabled();
    int i = 0;
    for (QDockWidget* pDock : frame.findChildren<QDockWidget*>())
        states[QStringLiteral("dock%1").arg(i++)] = pDock->isEnabled();
    i = 0;
    for (QToolBar* pBar : frame.findChildren<QToolBar*>())
        states[QStringLiteral("bar%1").arg(i++)] = pBar->isEnabled();
    return states;
}

// A press and release of the left mouse button in the middle of a widget; a disabled widget drops them.
void ClickWithMouse(QWidget* pWidget)
{
    const QPoint pt = pWidget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, pt, pWidget->mapToGlobal(pt), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(pWidget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pt, pWidget->mapToGlobal(pt), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pWidget, &release);
}
} // namespace

TEST_F(ExportProgressTest, TheMainWindowTakesNoInputDuringAJobWhileItsProgressDialogCancels)
{
    AddInvoices(4);
    MakePdfTask(false);
    // A pane someone disabled before stays disabled after the jobs.
    const QList<QDockWidget*> docks = Frame().findChildren<QDockWidget*>();
    ASSERT_FALSE(docks.isEmpty());
    docks.front()->setEnabled(false);
    const std::map<QString, bool> before = EnabledParts(Frame());
    ASSERT_FALSE(before.at(QStringLiteral("dock0")));

    for (const bool bCancel : {false, true})
    {
        SCOPED_TRACE(bCancel ? "cancelled" : "to the end");
        QDir(m_strOut).removeRecursively();
        QDir().mkpath(m_strOut);
        // The watch acts on the first file the dialog shows; the last run's file must not count.
        if (CExportProgressDlg* pDialog = Frame().ExportProgressDialog())
            pDialog->FileLabel()->clear();
        std::map<QString, bool> during;
        bool bDialogEnabled = false;
        bool bCancelEnabled = false;
        SeenProgress seen;
        RunPrint(Watch(seen, bCancel ? QStringLiteral("job-lock-cancel") : QStringLiteral("job-lock"),
                       [&](CExportProgressDlg& dialog)
                       {
                           during = EnabledParts(Frame());
                           auto* pButtons = dialog.findChild<QDialogButtonBox*>();
                           ASSERT_NE(pButtons, nullptr);
                           QPushButton* pCancel = pButtons->button(QDialogButtonBox::Cancel);
                           bDialogEnabled = dialog.isEnabled();
                           bCancelEnabled = pCancel->isEnabled();
                           if (bCancel)
                               ClickWithMouse(pCancel);
                       }));
        ASSERT_TRUE(seen.bShown);
        ASSERT_FALSE(during.empty());
        // During the job every part of the main window is disabled, the dialog and its button are not.
        for (const auto& [strPart, bEnabled] : during)
            EXPECT_FALSE(bEnabled) << strPart.toStdString();
        EXPECT_TRUE(bDialogEnabled);
        EXPECT_TRUE(bCancelEnabled);
        const QString strLines = OutputLines().join(u'\n');
        if (bCancel)
        {
            EXPECT_TRUE(strLines.contains(QStringLiteral("W53:"))) << strLines.toStdString();
            EXPECT_TRUE(OutputFiles().isEmpty()) << OutputFiles().join(u' ').toStdString();
        }
        else
            EXPECT_FALSE(OutputFiles().isEmpty()) << strLines.toStdString();
        EXPECT_EQ(EnabledParts(Frame()), before);
    }
}

namespace
{
// The turn of the event loop in which each watched widget was first painted.
class PaintTurns : public QObject
{
public:
    explicit PaintTurns(const QList<QWidget*>& widgets)
    {
        for (QWidget* pWidget : widgets)
            pWidget->installEventFilter(this);
        m_widgets = widgets;
    }
    // Turns the event loop until every watched widget has painted; false if they stop coming.
    bool TurnUntilAllPainted()
    {
        m_turns.clear();
        for (m_nTurn = 1; m_nTurn <= 1000 && m_turns.size() < static_cast<std::size_t>(m_widgets.size());
             ++m_nTurn)
            QCoreApplication::processEvents();
        return m_turns.size() == static_cast<std::size_t>(m_widgets.size());
    }
    int Turn(QWidget* pWidget) const { return m_turns.count(pWidget) ? m_turns.at(pWidget) : 0; }

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint)
            m_turns.emplace(pObject, m_nTurn);
        return false;
    }

private:
    QList<QWidget*> m_widgets;
    std::map<QObject*, int> m_turns;
    int m_nTurn = 0;
};
} // namespace

TEST(WindowDisablerTest, AHeldWindowChangesAtOnceAndPaintsItsMiddleFirstItsDocksAndBarsInLaterTurns)
{
    auto pWindow = std::make_unique<QMainWindow>();
    auto* pMiddle = new QLabel(QStringLiteral("发票"));
    pWindow->setCentralWidget(pMiddle);
    auto* pDock = new QDockWidget(pWindow.get());
    auto* pDockText = new QLabel(QStringLiteral("任务"));
    pDock->setWidget(pDockText);
    pWindow->addDockWidget(Qt::LeftDockWidgetArea, pDock);
    QToolBar* pBar = pWindow->addToolBar(QStringLiteral("工具"));
    pBar->addAction(QStringLiteral("打印"));
    auto* pFrozen = new QDockWidget(pWindow.get());
    pWindow->addDockWidget(Qt::RightDockWidgetArea, pFrozen);
    pWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pWindow.get()));
    // A dock someone else keeps from painting stays so.
    pFrozen->setUpdatesEnabled(false);
    PaintTurns turns({pMiddle, pDockText, pBar});

    std::unique_ptr<CWindowDisabler> pLock;
    for (const bool bHold : {true, false})
    {
        SCOPED_TRACE(bHold ? "held" : "given back");
        if (bHold)
            pLock = std::make_unique<CWindowDisabler>(pWindow.get(), QList<QWidget*>{});
        else
            pLock.reset();
        EXPECT_EQ(pDock->isEnabled(), !bHold);
        EXPECT_EQ(pBar->isEnabled(), !bHold);
        ASSERT_TRUE(turns.TurnUntilAllPainted());
        EXPECT_LT(turns.Turn(pMiddle), turns.Turn(pDockText));
        EXPECT_LT(turns.Turn(pDockText), turns.Turn(pBar));
        EXPECT_TRUE(pDock->updatesEnabled());
        EXPECT_FALSE(pFrozen->updatesEnabled());
    }
    EXPECT_TRUE(pWindow->grab().save(PictureFolder() + QStringLiteral("/window-disabler-docks.png")));

    // Given back and gone before the next turn: the turn finds nothing to paint.
    pLock = std::make_unique<CWindowDisabler>(pWindow.get(), QList<QWidget*>{});
    pLock.reset();
    pWindow.reset();
    QCoreApplication::processEvents();
}

TEST(WindowDisablerTest, EnabledStatesComeBackAsTheyWereOnEveryWayOut)
{
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    auto* pDock = new QDockWidget(&window);
    window.addDockWidget(Qt::LeftDockWidgetArea, pDock);
    auto* pQuiet = new QDockWidget(&window);
    window.addDockWidget(Qt::RightDockWidgetArea, pQuiet);
    pQuiet->setEnabled(false);
    auto* pProgress = new QDialog(&window);
    auto* pButton = new QPushButton(pProgress);
    auto* pOther = new QDialog(&window);
    auto* pShutDialog = new QDialog(&window);
    pShutDialog->setEnabled(false);
    const std::vector<std::pair<const char*, QWidget*>> parts = {
        {"window", &window}, {"dock", pDock},          {"quiet dock", pQuiet},      {"progress", pProgress},
        {"button", pButton}, {"other dialog", pOther}, {"shut dialog", pShutDialog}};
    const auto States = [&]
    {
        std::vector<bool> states;
        for (const auto& part : parts)
            states.push_back(part.second->isEnabled());
        return states;
    };
    const std::vector<bool> before = States();
    const std::vector<bool> during = {false, false, false, true, true, false, false};

    // Left normally, by an exception, and by two holders that let go in the order they took hold.
    for (const char* how : {"normal", "exception", "overlapping"})
    {
        SCOPED_TRACE(how);
        if (std::string(how) == "normal")
        {
            CWindowDisabler lock(&window, {pProgress, pShutDialog});
            EXPECT_EQ(States(), during);
        }
        else if (std::string(how) == "exception")
        {
            try
            {
                CWindowDisabler lock(&window, {pProgress, pShutDialog});
                EXPECT_EQ(States(), during);
                throw std::runtime_error("job failed");
            }
            catch (const std::runtime_error&)
            {
            }
        }
        else
        {
            auto pFirst = std::make_unique<CWindowDisabler>(&window, QList<QWidget*>{pProgress});
            auto pSecond = std::make_unique<CWindowDisabler>(&window, QList<QWidget*>{});
            pFirst.reset();
            EXPECT_EQ(States(), during);
            pSecond.reset();
        }
        EXPECT_EQ(States(), before);
    }
    // A window that was disabled before stays disabled after.
    window.setEnabled(false);
    {
        CWindowDisabler lock(&window, {pProgress});
        EXPECT_TRUE(pProgress->isEnabled());
    }
    EXPECT_FALSE(window.isEnabled());
}

TEST_F(ExportProgressTest, WithoutThePreferenceNoDialogIsMadeAndOutputStillRuns)
{
    MainUserPreference::m_bShowDrawingExportProgressDlg = false;
    AddInvoices(2);
    MakePdfTask(false);
    SeenProgress seen;
    RunPrint(Watch(seen, QStringLiteral("unused")));
    EXPECT_FALSE(OutputFiles().isEmpty()) << OutputLines().join(u'\n').toStdString();
    EXPECT_EQ(Frame().ExportProgressDialog(), nullptr);
}

namespace
{
bool g_bRendererBusy = false;
bool RendererIdle()
{
    return !g_bRendererBusy;
}

// Presses the left button on a scroll bar near its end, on the groove past the slider.
void PressNearEnd(QScrollBar* pBar)
{
    const QPoint pt = pBar->orientation() == Qt::Vertical ? QPoint(pBar->width() / 2, pBar->height() - 20)
                                                          : QPoint(pBar->width() - 20, pBar->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, pt, pBar->mapToGlobal(pt), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(pBar, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pt, pBar->mapToGlobal(pt), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(pBar, &release);
}
} // namespace

TEST_F(ExportProgressTest, ScrollBarsRefuseClicksWhileBackgroundWorkIsBusy)
{
    AddInvoices(6);
    Frame().m_fnSleep = [](int) {};
    m_pView->SetZoom(2.0);
    QScrollBar* pBar = m_pView->verticalScrollBar();
    ASSERT_GT(pBar->maximum(), 0);
    pBar->setValue(0);
    struct IdleTestScope
    {
        IdleTestScope() { SetRendererIdleTest(&RendererIdle); }
        ~IdleTestScope() { SetRendererIdleTest(nullptr); }
    } scope;
    g_bRendererBusy = true;
    const int nLinesBefore = static_cast<int>(OutputLines().size());
    PressNearEnd(pBar);
    EXPECT_EQ(pBar->value(), 0);
    EXPECT_GT(static_cast<int>(OutputLines().size()), nLinesBefore);
    EXPECT_TRUE(OutputLines().constLast().startsWith(QStringLiteral("W45:")))
        << OutputLines().constLast().toStdString();
    g_bRendererBusy = false;
    PressNearEnd(pBar);
    EXPECT_GT(pBar->value(), 0);
}
