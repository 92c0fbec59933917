// Intake as the user starts it from the add-folder command: a thousand invoices read in the background,
// their information extracted, while the window goes on answering, cancelled half-way from the progress
// dialog.
#include "corvane/dialogs/task/AddFileDialog.h"
#include "corvane/dialogs/task/BrowseFileDlg.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/ProgressDialogs.h"
#include "corvane/shell/AppMessage.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "quillstone/reader/InvoiceIdentityReads.h"
#include "tests/corvane/printflow/ModalAnswers.h"
#include "tests/corvane/printflow/PrintFlowFixture.h"
#include "tests/corvane/tables/TablesTestSupport.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/support/Patience.h"
#include "tests/support/QrInvoicePdf.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace
{
class IntakeTest : public PrintFlowFixture
{
protected:
    void SetUp() override
    {
        m_bSavedDig = MainUserPreference::m_bDigInformation;
        MainUserPreference::m_bDigInformation = false;
        PrintFlowFixture::SetUp();
    }
    void TearDown() override
    {
        PrintFlowFixture::TearDown();
        MainUserPreference::m_bDigInformation = m_bSavedDig;
    }
    // Each document of the project with its pages, each page with the information extracted from it.
    static void ExpectWholeDocuments(CPressyardProject& project)
    {
        for (const CInforDbObjectID& id : project.DrawingDocList)
        {
            QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eRead));
            ASSERT_TRUE(document);
            ASSERT_EQ(document->GetViewPorts()->size(), 1u);
            QvSmartPtr<CViewPort> page(document->GetViewPorts()->front().SafeOpenObject(QvDw::eRead));
            ASSERT_TRUE(page);
            EXPECT_GT(page->GetInforTableCount(), 0) << document->GetFileName().toStdString();
        }
    }

    bool m_bSavedDig = false;
};
} // namespace

TEST_F(IntakeTest, AThousandInvoicesAreReadInTheBackgroundAndACancelKeepsWhatWasRead)
{
    constexpr int kFiles = 1000;
    const QString strFolder = m_dir.filePath(QStringLiteral("many"));
    QDir().mkpath(strFolder);
    ASSERT_EQ(WriteTitleBlockInvoices(strFolder, kFiles).size(), kFiles);
    Frame().resize(1000, 700);
    Frame().show();
    // The information of each invoice extracted as it comes in, as the settings menu switches it on.
    Frame().FindAction(ID_DIG_INFORMATION)->trigger();
    ASSERT_TRUE(MainUserPreference::m_bDigInformation);

    // The window keeps its turns while the files are read: a timer's ticks come, a pane goes and comes back
    // from its menu, and half-way the user cancels from the progress dialog.
    QDockWidget* pOutputPane = Frame().Pane(310);
    ASSERT_NE(pOutputPane, nullptr);
    int nTicksDuringIntake = 0;
    int nPaneToggles = 0;
    bool bCancelled = false;
    bool bPictureTaken = false;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(
        &ticker, &QTimer::timeout,
        [&]
        {
            const int nLoaded = Frame().LoadedFiles();

            if (Frame().QueuedFiles() == 0 || nLoaded == 0 || bCancelled)
                return;
            ++nTicksDuringIntake;
            if (nPaneToggles < 2)
            {
                const bool bVisible = pOutputPane->isVisible();
                Frame().FindAction(ID_VIEW_OUTPUT)->trigger();
                EXPECT_NE(pOutputPane->isVisible(), bVisible);
                ++nPaneToggles;
            }
            if (nLoaded >= kFiles / 2 && nTicksDuringIntake >= 3)
            {
                CMultiProgressBarDlg* pProgress = Frame().MultiProgressDialog();
                EXPECT_TRUE(pProgress->isVisible());
                // Each file's lines are in the output pane as soon as it is handed over, not at the end.
                EXPECT_EQ(OutputLines().filter(QStringLiteral("加载成功！")).size(), nLoaded);
                if (!bPictureTaken)
                {
                    bPictureTaken = true;
                    Frame().grab().save(PictureFolder() + QStringLiteral("/intake-under-way.png"));
                    pProgress->grab().save(PictureFolder() + QStringLiteral("/intake-progress.png"));
                }
                pProgress->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
                bCancelled = true;
            }
        });
    ticker.start();
    {
        CModalAnswers answers;
        answers.Expect<CBrowseFileDlg>(
            [&](CBrowseFileDlg& dialog)
            {
                dialog.AddFolderFiles(strFolder, false);
                EXPECT_EQ(dialog.ListedPaths().size(), kFiles);
                dialog.accept();
                return true;
            });
        Frame().FindAction(ID_ADD_FOLDER)->trigger();
        ASSERT_TRUE(WaitForIntake(Frame()));
    }
    ticker.stop();
    EXPECT_TRUE(bCancelled);
    EXPECT_GE(nTicksDuringIntake, 3);
    EXPECT_EQ(nPaneToggles, 2);
    EXPECT_TRUE(pOutputPane->isVisible());
    EXPECT_FALSE(Frame().MultiProgressDialog()->isVisible());
    // The cancel is said after the end of the intake, in a message of its own.
    QvTestPatience::WaitUntil([this] { return OutputLines().contains(QStringLiteral("任务被取消")); });
    const QStringList lines = OutputLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("任务被取消"))) << lines.size();

    // What was read stays, whole; nothing of the rest is in the task.
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(Frame().GetActiveTaskDocument());
    ASSERT_NE(pTask, nullptr);
    const int nRead = pTask->DocumentCount();
    EXPECT_GE(nRead, kFiles / 2);
    EXPECT_LT(nRead, kFiles);
    EXPECT_EQ(lines.filter(QStringLiteral("加载成功！")).size(), nRead);
    EXPECT_EQ(lines.filter(QStringLiteral("图纸信息提取成功")).size(), nRead);
    // The files the cancel left unread are not failed files.
    const QStringList summary = lines.filter(QStringLiteral("本次"));
    ASSERT_EQ(summary.size(), 1);
    EXPECT_TRUE(summary.first().contains(QStringLiteral("加载成功 文件 %1 个").arg(nRead)))
        << summary.first().toStdString();
    EXPECT_TRUE(summary.first().contains(QStringLiteral("失败文件 0 个"))) << summary.first().toStdString();
    ExpectWholeDocuments(pTask->Document().Project());
    EXPECT_EQ(pTask->WindowCount(), nRead);
    EXPECT_EQ(static_cast<int>(m_pView->ArrangedWindows().size()), nRead);
    int nSheetWindows = 0;
    for (const auto& pPage : m_pView->Sheets())
        for (const CPrintPageRow* pRow : pPage->m_rows)
            nSheetWindows += static_cast<int>(pRow->m_windows.size());
    EXPECT_EQ(nSheetWindows, nRead);
    Frame().grab().save(PictureFolder() + QStringLiteral("/intake-cancelled.png"));

    // Saved and read again, the task holds the same files, pages and arranged windows.
    const QString strTask = m_dir.filePath(QStringLiteral("half.qzt"));
    {
        CModalAnswers answers;
        answers.Expect<QFileDialog>(
            [&](QFileDialog& dialog)
            {
                // Typed into the dialog's name field, as the user does.
                auto* pName = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                EXPECT_NE(pName, nullptr);
                if (pName)
                    pName->setText(strTask);
                static_cast<QDialog&>(dialog).accept();
                return true;
            });
        Frame().FindAction(ID_FILE_SAVE_AS)->trigger();
    }
    ASSERT_TRUE(QFileInfo(strTask).isFile()) << QDir(m_dir.path()).entryList().join(u',').toStdString();
    std::unique_ptr<CTaskDocument> pReloaded = CreateTaskDocument();
    CReport report;
    ASSERT_TRUE(pReloaded->OnOpenDocument(strTask, report)) << report.nRecords();
    EXPECT_EQ(pReloaded->DocumentCount(), nRead);
    EXPECT_EQ(pReloaded->WindowCount(), nRead);
    auto* pReloadedTask = dynamic_cast<CPressyardTaskDocument*>(pReloaded.get());
    ASSERT_NE(pReloadedTask, nullptr);
    ExpectWholeDocuments(pReloadedTask->Document().Project());
}

// The files of an intake are handed on a few at each turn of the event loop: a timer set before comes round
// between them, the end follows the last, and a cancel from the progress dialog stops the rest, which the
// output pane says.
TEST_F(IntakeTest, FilesAreHandedOnAFewEachTurnAndACancelStopsTheRest)
{
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(Frame().GetActiveTaskDocument());
    ASSERT_NE(pTask, nullptr);
    constexpr int kSteps = 40;
    int nSteps = 0;
    int nDone = 0;
    std::vector<int> stepsAtTicks;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { stepsAtTicks.push_back(nSteps); });
    ticker.start();
    // Each step as long as a slow file's queueing.
    auto step = [&](bool bEndless)
    {
        return [&nSteps, bEndless]
        {
            QThread::msleep(1);
            ++nSteps;
            return bEndless || nSteps < kSteps;
        };
    };
    Frame().FeedIntake(pTask, step(false), [&] { ++nDone; });
    EXPECT_GT(nSteps, 0);
    EXPECT_LT(nSteps, kSteps);
    EXPECT_TRUE(Frame().IsIntakeUnderWay());
    ASSERT_TRUE(QTest::qWaitFor([&] { return nDone == 1; }, QvTestPatience::kMs));
    EXPECT_EQ(nSteps, kSteps);
    EXPECT_TRUE(
        std::any_of(stepsAtTicks.begin(), stepsAtTicks.end(), [](int n) { return n > 0 && n < kSteps; }));

    nSteps = 0;
    nDone = 0;
    Frame().FeedIntake(pTask, step(true), [&] { ++nDone; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return nSteps >= 10; }, QvTestPatience::kMs));
    Frame().MultiProgressDialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(nDone, 1);
    const int nAtCancel = nSteps;
    ASSERT_TRUE(QTest::qWaitFor([&] { return OutputLines().contains(QStringLiteral("任务被取消")); },
                                QvTestPatience::kMs));
    QTest::qWait(20);
    EXPECT_EQ(nSteps, nAtCancel);
    EXPECT_EQ(nDone, 1);
    EXPECT_FALSE(Frame().IsIntakeUnderWay());
}

// The end of an intake comes in the turn that hands over the last files' results; the arrangement of the
// whole task waits for a turn of its own, and the sheets hold every file once it has come.
TEST_F(IntakeTest, TheEndsArrangementTakesATurnAfterTheEndsMessage)
{
    // Handles the end's messages itself, to see what their turns did.
    struct EndWatch : QObject
    {
        CMainFrame* m_pFrame = nullptr;
        int m_nSeen = 0;
        int m_nFinishStepsInItsTurn = 0;
        bool eventFilter(QObject* pObject, QEvent* pEvent) override
        {
            if (pObject != m_pFrame || !CAppMessageEvent::IsAppMessage(pEvent, UM_TASKS_FINISHED))
                return false;
            ++m_nSeen;
            const int nBefore = m_pFrame->FinishTurnCount();
            static_cast<QObject*>(m_pFrame)->event(pEvent);
            m_nFinishStepsInItsTurn =
                std::max(m_nFinishStepsInItsTurn, m_pFrame->FinishTurnCount() - nBefore);
            return true;
        }
    } watch;
    watch.m_pFrame = &Frame();
    Frame().installEventFilter(&watch);
    AddInvoices(5);
    Frame().removeEventFilter(&watch);
    EXPECT_GE(watch.m_nSeen, 1);
    EXPECT_EQ(watch.m_nFinishStepsInItsTurn, 0);
    EXPECT_FALSE(Frame().IsIntakeUnderWay());
    int nSheetWindows = 0;
    for (const auto& pPage : m_pView->Sheets())
        for (const CPrintPageRow* pRow : pPage->m_rows)
            nSheetWindows += static_cast<int>(pRow->m_windows.size());
    EXPECT_EQ(nSheetWindows, 5);
    EXPECT_EQ(OutputLines().filter(QStringLiteral("本次")).size(), 1);
}

// Two thousand invoices added from the add-folder command: the first sheets come on the screen while the
// rest are read, and the user scrolls and zooms them meanwhile; the progress and the output lines follow
// in batches; half-way the user cancels. Every input goes through the event loop and is carried out, and
// what was read stays whole through a save and a reload.
TEST_F(IntakeTest, SheetsComeWhileTwoThousandInvoicesAreReadAndTheUserScrollsZoomsAndCancels)
{
    constexpr int kFiles = 2000;
    const QString strFolder = m_dir.filePath(QStringLiteral("two-thousand"));
    QDir().mkpath(strFolder);
    const QString strFirst = WriteOnePagePdf(strFolder + QStringLiteral("/invoice-0000.pdf"));
    ASSERT_FALSE(strFirst.isEmpty());
    for (int i = 1; i < kFiles; ++i)
        ASSERT_TRUE(
            QFile::copy(strFirst, strFolder + QStringLiteral("/invoice-%1.pdf").arg(i, 4, 10, QChar(u'0'))));
    Frame().resize(1000, 700);
    Frame().show();
    QScrollBar* pScroll = m_pView->verticalScrollBar();
    const int nBatchesBefore = Frame().OutputList()->FlushCount();
    const qsizetype nSummariesBefore = OutputLines().filter(QStringLiteral("本次")).size();

    enum class Step
    {
        WaitForSheets,
        Scrolled,
        Zoomed,
        Cancelled,
    };
    Step eStep = Step::WaitForSheets;
    // The files' results wait in their queue while the user scrolls and zooms (the workers read on), so
    // that the input comes inside the intake however fast the files are read; the cancel drops what was
    // read and not handed over yet.
    struct Hold
    {
        bool bHeld = false;
        void Set(bool bHold)
        {
            if (bHold != bHeld)
                CAppMessenger::HoldInEventLoop(bHold);
            bHeld = bHold;
        }
        ~Hold() { Set(false); }
    } hold;
    // A turn of the event loop between the end's arrangement and its summary.
    bool bTurnInsideTheEnd = false;
    auto sheetWindows = [&]
    {
        int nCount = 0;
        for (const auto& pPage : m_pView->Sheets())
            for (const CPrintPageRow* pRow : pPage->m_rows)
                nCount += static_cast<int>(pRow->m_windows.size());
        return nCount;
    };
    int nTicksDuringIntake = 0;
    int nScrollWhenAsked = -1;
    int nLoadedWhenShown = -1;
    int nLoadedAtCancel = -1;
    int nProgressPaintsBefore = 0;
    double dZoomAsked = -1;
    double dZoomBeforeOut = 0;
    bool bScrolled = false;
    bool bZoomed = false;
    // Wheel events as the window system delivers them: posted, handled when the event loop comes round.
    auto postWheel = [&](int nDelta, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at(m_pView->viewport()->width() / 2.0, m_pView->viewport()->height() / 2.0);
        QCoreApplication::postEvent(m_pView->viewport(),
                                    new QWheelEvent(at, m_pView->viewport()->mapToGlobal(at), QPoint(),
                                                    QPoint(0, nDelta), Qt::NoButton, modifiers,
                                                    Qt::NoScrollPhase, false));
    };
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&]
                     {
                         const int nLoaded = Frame().LoadedFiles();
                         if (eStep == Step::Cancelled && Frame().QueuedFiles() != 0 &&
                             nLoaded >= nLoadedAtCancel && sheetWindows() == nLoaded &&
                             OutputLines().filter(QStringLiteral("本次")).size() == nSummariesBefore)
                             bTurnInsideTheEnd = true;
                         if (Frame().QueuedFiles() == 0 || eStep == Step::Cancelled)
                             return;
                         ++nTicksDuringIntake;
                         switch (eStep)
                         {
                         case Step::WaitForSheets:
                             // Held from the first sheets' files on, until the user has scrolled and zoomed.
                             hold.Set(nLoaded >= CMainFrame::kFirstSheetsFiles);
                             if (m_pView->Sheets().empty())
                                 return;
                             if (pScroll->maximum() <= 0)
                             {
                                 // A loaded machine shows the first sheets after a file or two, and they
                                 // may all fit in the window: zoomed in, they do not.
                                 if (m_pView->GetZoom() != dZoomAsked)
                                 {
                                     dZoomAsked = m_pView->GetZoom();
                                     postWheel(120, Qt::ControlModifier);
                                 }
                                 return;
                             }
                             nLoadedWhenShown = nLoaded;
                             nProgressPaintsBefore = Frame().IntakeProgressPaintCount();
                             nScrollWhenAsked = pScroll->value();
                             hold.Set(true);
                             postWheel(-120, Qt::NoModifier);
                             eStep = Step::Scrolled;
                             break;
                         case Step::Scrolled:
                             bScrolled = pScroll->value() > nScrollWhenAsked;
                             if (!bScrolled)
                                 return;
                             dZoomBeforeOut = m_pView->GetZoom();
                             postWheel(-120, Qt::ControlModifier);
                             eStep = Step::Zoomed;
                             break;
                         case Step::Zoomed:
                             bZoomed = m_pView->GetZoom() < dZoomBeforeOut;
                             // Held until the timer has come round a good many times: the window keeps its
                             // turns while the intake runs.
                             if (bZoomed && nTicksDuringIntake >= 20)
                                 hold.Set(false);
                             if (!bZoomed || hold.bHeld || nLoaded < kFiles / 2)
                                 return;
                             nLoadedAtCancel = nLoaded;
                             Frame()
                                 .MultiProgressDialog()
                                 ->findChild<QDialogButtonBox*>()
                                 ->button(QDialogButtonBox::Cancel)
                                 ->click();
                             eStep = Step::Cancelled;
                             break;
                         case Step::Cancelled:
                             break;
                         }
                     });
    ticker.start();
    {
        CModalAnswers answers;
        answers.Expect<CBrowseFileDlg>(
            [&](CBrowseFileDlg& dialog)
            {
                dialog.AddFolderFiles(strFolder, false);
                EXPECT_EQ(dialog.ListedPaths().size(), kFiles);
                dialog.accept();
                return true;
            });
        Frame().FindAction(ID_ADD_FOLDER)->trigger();
        ASSERT_TRUE(WaitForIntake(Frame()));
    }
    ticker.stop();
    hold.Set(false);

    // The sheets were there with a part of the files read, and the wheel scrolled and zoomed them then.
    ASSERT_EQ(eStep, Step::Cancelled) << "sheets shown after " << nLoadedWhenShown;
    EXPECT_GT(nLoadedWhenShown, 0);
    EXPECT_LT(nLoadedWhenShown, kFiles / 2);
    EXPECT_TRUE(bScrolled);
    EXPECT_TRUE(bZoomed);
    EXPECT_EQ(Frame().EarlyArrangementCount(), 1);
    EXPECT_GE(nTicksDuringIntake, 20);
    // The end arranged everything, and the timer came round before the end went on.
    EXPECT_TRUE(bTurnInsideTheEnd);
    // Progress and lines followed in batches, not once for each file.
    const int nProgressPaints = Frame().IntakeProgressPaintCount() - nProgressPaintsBefore;
    EXPECT_GT(nProgressPaints, 0);
    EXPECT_LT(nProgressPaints, nLoadedAtCancel - nLoadedWhenShown);
    const int nBatches = Frame().OutputList()->FlushCount() - nBatchesBefore;
    EXPECT_GT(nBatches, 0);

    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(Frame().GetActiveTaskDocument());
    ASSERT_NE(pTask, nullptr);
    const int nRead = pTask->DocumentCount();
    EXPECT_GE(nRead, nLoadedAtCancel);
    EXPECT_LT(nRead, kFiles);
    EXPECT_LT(nBatches, nRead);
    const QStringList lines = OutputLines();
    EXPECT_EQ(lines.filter(QStringLiteral("加载成功！")).size(), nRead);
    // Whole: every file read once with its page, its window in the task and on a sheet.
    QSet<QString> names;
    for (const CInforDbObjectID& id : pTask->Document().Project().DrawingDocList)
    {
        QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eRead));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->GetViewPorts()->size(), 1u);
        names.insert(document->GetFileName());
    }
    EXPECT_EQ(names.size(), nRead);
    EXPECT_EQ(pTask->WindowCount(), nRead);
    EXPECT_EQ(static_cast<int>(m_pView->ArrangedWindows().size()), nRead);
    int nSheetWindows = 0;
    for (const auto& pPage : m_pView->Sheets())
        for (const CPrintPageRow* pRow : pPage->m_rows)
            nSheetWindows += static_cast<int>(pRow->m_windows.size());
    EXPECT_EQ(nSheetWindows, nRead);
    Frame().grab().save(PictureFolder() + QStringLiteral("/two-thousand-cancelled.png"));

    const QString strTask = m_dir.filePath(QStringLiteral("two-thousand.qzt"));
    ASSERT_TRUE(pTask->Document().SaveTaskFile(strTask));
    std::unique_ptr<CTaskDocument> pReloaded = CreateTaskDocument();
    CReport report;
    ASSERT_TRUE(pReloaded->OnOpenDocument(strTask, report)) << report.nRecords();
    EXPECT_EQ(pReloaded->DocumentCount(), nRead);
    EXPECT_EQ(pReloaded->WindowCount(), nRead);
}

// 添加目录 of a folder holding the program's own PDF output, all of it chosen with Ctrl+A and ">>" and its
// sub-folders taken: only the invoices are added. The PDF files the print command wrote into the sub-folder
// "PDF" beside the invoices, and a copy of one of them beside the invoices, are left out, and the output
// pane says so for each folder.
TEST_F(IntakeTest, AddingAFolderWithTheProgramsOwnOutputAddsOnlyTheInvoices)
{
    const QString strIn = m_dir.filePath(QStringLiteral("in"));
    QDir().mkpath(strIn);
    QStringList invoices;
    for (int i = 0; i < 3; ++i)
    {
        invoices << QDir(strIn).filePath(QStringLiteral("发票%1.pdf").arg(i));
        ASSERT_TRUE(PdfFixtures::WriteInvoice(
            invoices.back(),
            {{QSizeF(210, 148), QStringLiteral("电子发票号码%1").arg(100 + i), Qt::red, false}}));
    }
    Frame().OnDropFiles(invoices);
    ASSERT_TRUE(WaitForIntake(Frame()));
    // PDF output beside the invoices, in their sub-folder "PDF", as a fresh user's settings have it.
    m_pView->GetDocument()->Project().TaskType = 1;
    {
        QvSmartPtr<CPdfConvertConfig> pdf(
            m_pView->GetDocument()->Project().PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(pdf);
        pdf->m_nPDFFilePathOption = 0;
        pdf->m_bUseSubDirectory = 1;
        pdf->m_strSubDirectoryName = QStringLiteral("PDF");
        pdf->m_nTaskToPDFOption = 0;
        pdf->m_bAutoOpenPDFFilePath = 0;
    }
    RunPrint([] {});
    const QStringList written =
        QDir(QDir(strIn).filePath(QStringLiteral("PDF"))).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(written.size(), 3) << OutputLines().join(u'\n').toStdString();
    ASSERT_TRUE(QFile::copy(QDir(strIn).filePath(QStringLiteral("PDF/") + written.first()),
                            QDir(strIn).filePath(QStringLiteral("转存.pdf"))));
    // One more invoice, the one file the folder adds.
    const QString strNew = QDir(strIn).filePath(QStringLiteral("新发票.pdf"));
    ASSERT_TRUE(PdfFixtures::WriteInvoice(
        strNew, {{QSizeF(210, 148), QStringLiteral("电子发票号码200"), Qt::blue, false}}));
    const qsizetype nLines = OutputLines().size();

    {
        CModalAnswers answers;
        answers.Expect<CBrowseFileDlg>(
            [&](CBrowseFileDlg& dialog)
            {
                dialog.m_fnAsk = [](const QString&) { return QMessageBox::Yes; };
                EXPECT_TRUE(dialog.ShowFolder(strIn));
                QTreeView* pList = dialog.FolderList();
                // The folder list fills in the background.
                if (!QTest::qWaitFor([&] { return pList->model()->rowCount(pList->rootIndex()) == 6; },
                                     QvTestPatience::kMs))
                    ADD_FAILURE() << pList->model()->rowCount(pList->rootIndex()) << " rows";
                pList->setFocus();
                QTest::keyClick(pList, Qt::Key_A, Qt::ControlModifier);
                for (QPushButton* pButton : dialog.findChildren<QPushButton*>())
                    if (pButton->text() == QStringLiteral(">>"))
                        pButton->click();
                // The dialog lists what it finds; the task tells the invoices from its own output.
                EXPECT_EQ(dialog.ListedPaths().size(), 8) << dialog.ListedPaths().join(u' ').toStdString();
                for (QPushButton* pButton : dialog.findChildren<QPushButton*>())
                    if (pButton->text() == QStringLiteral("确定"))
                        pButton->click();
                return true;
            });
        Frame().FindAction(ID_ADD_FOLDER)->trigger();
        ASSERT_TRUE(WaitForIntake(Frame()));
    }
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(Frame().GetActiveTaskDocument());
    ASSERT_NE(pTask, nullptr);
    EXPECT_EQ(pTask->DocumentCount(), 4);
    for (const CInforDbObjectID& id : pTask->Document().Project().DrawingDocList)
    {
        QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eRead));
        ASSERT_TRUE(document);
        EXPECT_TRUE(invoices.contains(document->GetFileName()) || document->GetFileName() == strNew)
            << document->GetFileName().toStdString();
    }
    const QStringList lines = OutputLines().mid(nLines);
    EXPECT_EQ(lines.filter(QStringLiteral("加载成功！")).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("文件夹“%1”中有3个文件是本程序输出的文件，没有作为发票添加")
                                   .arg(QDir(strIn).filePath(QStringLiteral("PDF")))))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(
        QStringLiteral("文件夹“%1”中有1个文件是本程序输出的文件，没有作为发票添加").arg(strIn)))
        << lines.join(u'\n').toStdString();
    Frame().grab().save(PictureFolder() + QStringLiteral("/intake-own-output-skipped.png"));
}

// The add-folder command lists a folder by its names' bytes: invoices whose names are not UTF-8 (GBK from an
// archive made on Chinese Windows, Latin-1 from an old share) are listed, read with their identities, shown
// under their names as shown, and printed.
TEST_F(IntakeTest, AddingAFolderTakesInvoicesWhoseNamesAreNotUtf8)
{
    const struct
    {
        const char* m_pszBytes;
        const char16_t* m_pszShown;
        int m_nInvoice;
    } names[] = {{"\xb7\xa2\xc6\xb1_1.pdf", u"发票_1.pdf", 1}, {"factur\xe9.pdf", u"factur\\xe9.pdf", 2}};
    const QString strIn = m_dir.filePath(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(strIn));
    std::map<QString, QString> numbers;
    ASSERT_TRUE(
        QrInvoicePdf::Write(QDir(strIn).filePath(QStringLiteral("ordinary.pdf")), QrInvoicePdf::Varied(3)));
    numbers[QStringLiteral("ordinary.pdf")] = QrInvoicePdf::Varied(3).m_identity.m_strNumber;
    for (const auto& name : names)
    {
        const QrInvoice invoice = QrInvoicePdf::Varied(name.m_nInvoice);
        const QString strFixture = m_dir.filePath(QStringLiteral("fixture.pdf"));
        ASSERT_TRUE(QrInvoicePdf::Write(strFixture, invoice));
        ASSERT_EQ(::rename(QFile::encodeName(strFixture).constData(),
                           (QFile::encodeName(strIn) + '/' + name.m_pszBytes).constData()),
                  0);
        numbers[QString::fromUtf16(name.m_pszShown)] = invoice.m_identity.m_strNumber;
    }

    {
        CModalAnswers answers;
        answers.Expect<CBrowseFileDlg>(
            [&](CBrowseFileDlg& dialog)
            {
                dialog.AddFolderFiles(strIn, false);
                EXPECT_EQ(dialog.ListedPaths().size(), 3) << dialog.ListedPaths().join(u' ').toStdString();
                // The files to add are shown where they are, by their shown names.
                QStringList shown;
                for (int i = 0; i < dialog.FilesToAdd()->topLevelItemCount(); ++i)
                    shown << dialog.FilesToAdd()->topLevelItem(i)->text(1);
                shown.sort();
                QStringList expected;
                for (const auto& [strName, strNumber] : numbers)
                    expected << QDir(strIn).filePath(strName);
                expected.sort();
                EXPECT_EQ(shown, expected);
                dialog.accept();
                return true;
            });
        Frame().FindAction(ID_ADD_FOLDER)->trigger();
        ASSERT_TRUE(WaitForIntake(Frame()));
    }
    CPressyardDoc& doc = *m_pView->GetDocument();
    ASSERT_EQ(doc.Project().DrawingDocList.size(), numbers.size()) << OutputLines().join(u'\n').toStdString();
    QvTestPatience::WaitUntil([&doc] { return doc.PendingInvoiceIdentities() == 0; });
    std::map<QString, QString> read;
    QStringList linked;
    for (const CInforDbObjectID& id : doc.Project().DrawingDocList)
    {
        QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eRead));
        ASSERT_TRUE(document);
        read[QFileInfo(document->GetFileName()).fileName()] = document->GetInvoiceIdentity().m_strNumber;
        if (QvFileName::IsLinked(document->GetFileName()))
            linked << document->GetFileName();
    }
    // The links the names were read through are the user's cache's: taken away when the test ends.
    // So are the files, which QTemporaryDir cannot see to remove.
    const auto removeLinks = qScopeGuard(
        [&linked]
        {
            for (const QString& strLink : std::as_const(linked))
            {
                std::remove(QvFileName::ToNative(strLink).constData());
                QFile::remove(strLink);
                QDir().rmdir(QFileInfo(strLink).path());
            }
        });
    EXPECT_EQ(read, numbers);
    // The output pane names each file as it is shown.
    for (const auto& [strName, strNumber] : numbers)
        EXPECT_EQ(OutputLines().filter(QDir(strIn).filePath(strName)).size(), 1)
            << OutputLines().join(u'\n').toStdString();

    // Printed to PDF files beside the invoices, in their sub-folder "PDF", as a fresh user's settings have
    // it.
    doc.Project().TaskType = 1;
    {
        QvSmartPtr<CPdfConvertConfig> pdf(
            doc.Project().PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(pdf);
        pdf->m_nPDFFilePathOption = 0;
        pdf->m_bUseSubDirectory = 1;
        pdf->m_strSubDirectoryName = QStringLiteral("PDF");
        pdf->m_nTaskToPDFOption = 0;
        pdf->m_bAutoOpenPDFFilePath = 0;
    }
    RunPrint([] {});
    QStringList written = QDir(QDir(strIn).filePath(QStringLiteral("PDF"))).entryList(QDir::Files);
    written.sort();
    EXPECT_EQ(written, (QStringList{QStringLiteral("factur_xe9.PDF"), QStringLiteral("ordinary.PDF"),
                                    QStringLiteral("发票_1.PDF")}))
        << OutputLines().join(u'\n').toStdString();
}

// The add-invoices command lists files whose names are not UTF-8 among the others, shown as they are shown,
// and takes them chosen in the list or typed as they are shown, each read with its identity; the folder they
// came from is where the dialog opens next.
TEST_F(IntakeTest, AddingInvoicesTakesFilesWhoseNamesAreNotUtf8)
{
    const struct
    {
        const char* m_pszBytes;
        const char16_t* m_pszShown;
        int m_nInvoice;
    } names[] = {{"\xb7\xa2\xc6\xb1_1.pdf", u"发票_1.pdf", 1}, {"factur\xe9.pdf", u"factur\\xe9.pdf", 2}};
    const QString strIn = m_dir.filePath(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(strIn));
    std::map<QString, QString> numbers;
    ASSERT_TRUE(
        QrInvoicePdf::Write(QDir(strIn).filePath(QStringLiteral("ordinary.pdf")), QrInvoicePdf::Varied(3)));
    numbers[QStringLiteral("ordinary.pdf")] = QrInvoicePdf::Varied(3).m_identity.m_strNumber;
    std::vector<QByteArray> written;
    const auto removeFiles = qScopeGuard(
        [&written]
        {
            for (const QByteArray& path : written)
                std::remove(path.constData());
        });
    for (const auto& name : names)
    {
        const QrInvoice invoice = QrInvoicePdf::Varied(name.m_nInvoice);
        const QString strFixture = m_dir.filePath(QStringLiteral("fixture.pdf"));
        ASSERT_TRUE(QrInvoicePdf::Write(strFixture, invoice));
        written.push_back(QFile::encodeName(strIn) + '/' + name.m_pszBytes);
        ASSERT_EQ(::rename(QFile::encodeName(strFixture).constData(), written.back().constData()), 0);
        numbers[QString::fromUtf16(name.m_pszShown)] = invoice.m_identity.m_strNumber;
    }
    MainUserPreference::m_strDefaultAddFilePath = strIn;

    // First the ordinary file and the GBK one chosen in the list with Ctrl held, then the Latin-1 one typed
    // into the name field as it is shown.
    int nRun = 0;
    QStringList listed;
    Frame().m_fnRunAddFileDialog = [&](CAddFileDialog& dialog)
    {
        ++nRun;
        dialog.show();
        auto* pList = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
        QAbstractItemView* pShown = pList && pList->isVisible()
                                        ? pList
                                        : dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
        if (!pShown)
            return static_cast<int>(QDialog::Rejected);
        const auto rows = [pShown]
        {
            QStringList shown;
            for (int i = 0; i < pShown->model()->rowCount(pShown->rootIndex()); ++i)
                shown << pShown->model()->index(i, 0, pShown->rootIndex()).data().toString();
            return shown;
        };
        QvTestPatience::WaitUntil([&] { return rows().size() == 3; });
        listed = rows();
        if (nRun == 1)
        {
            dialog.activateWindow();
            if (!QTest::qWaitForWindowActive(&dialog))
                return static_cast<int>(QDialog::Rejected);
            for (int i = 0; i < listed.size(); ++i)
            {
                if (listed[i] == QStringLiteral("factur\\xe9.pdf"))
                    continue;
                const QModelIndex row = pShown->model()->index(i, 0, pShown->rootIndex());
                pShown->scrollTo(row);
                QTest::mouseClick(pShown->viewport(), Qt::LeftButton, Qt::ControlModifier,
                                  pShown->visualRect(row).center());
            }
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        }
        else
        {
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("factur\\xe9.pdf"));
            static_cast<QDialog&>(dialog).accept();
        }
        return dialog.result();
    };
    for (int i = 0; i < 2; ++i)
    {
        Frame().FindAction(ID_ADD_INVOICES)->trigger();
        ASSERT_TRUE(WaitForIntake(Frame()));
        listed.sort();
        EXPECT_EQ(listed, (QStringList{QStringLiteral("factur\\xe9.pdf"), QStringLiteral("ordinary.pdf"),
                                       QStringLiteral("发票_1.pdf")}));
        EXPECT_EQ(QString(MainUserPreference::m_strDefaultAddFilePath), strIn);
    }
    EXPECT_EQ(nRun, 2);

    CPressyardDoc& doc = *m_pView->GetDocument();
    QvTestPatience::WaitUntil([&doc] { return doc.PendingInvoiceIdentities() == 0; });
    std::map<QString, QString> read;
    QStringList linked;
    for (const CInforDbObjectID& id : doc.Project().DrawingDocList)
    {
        QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eRead));
        ASSERT_TRUE(document);
        read[QFileInfo(document->GetFileName()).fileName()] = document->GetInvoiceIdentity().m_strNumber;
        if (QvFileName::IsLinked(document->GetFileName()))
            linked << document->GetFileName();
    }
    // The links the names were read through are the user's cache's: taken away when the test ends.
    const auto removeLinks = qScopeGuard(
        [&linked]
        {
            for (const QString& strLink : std::as_const(linked))
            {
                QFile::remove(strLink);
                QDir().rmdir(QFileInfo(strLink).path());
            }
        });
    EXPECT_EQ(read, numbers) << OutputLines().join(u'\n').toStdString();
    // The output pane names each file as it is shown.
    for (const auto& [strName, strNumber] : numbers)
        EXPECT_EQ(OutputLines().filter(QDir(strIn).filePath(strName)).size(), 1)
            << OutputLines().join(u'\n').toStdString();
}

// Files dropped on the window are taken by the bytes of their names: a desktop hands a GBK or Latin-1 name
// over percent-encoded, and each such invoice is read with its identity and named as it is shown.
TEST_F(IntakeTest, DroppedInvoicesWhoseNamesAreNotUtf8AreTaken)
{
    const struct
    {
        const char* m_pszBytes;
        const char* m_pszEncoded;
        const char16_t* m_pszShown;
        int m_nInvoice;
    } names[] = {{"\xb7\xa2\xc6\xb1_1.pdf", "%B7%A2%C6%B1_1.pdf", u"发票_1.pdf", 1},
                 {"factur\xe9.pdf", "factur%E9.pdf", u"factur\\xe9.pdf", 2}};
    const QString strIn = m_dir.filePath(QStringLiteral("dropped"));
    ASSERT_TRUE(QDir().mkpath(strIn));
    std::map<QString, QString> numbers;
    std::vector<QByteArray> written;
    const auto removeFiles = qScopeGuard(
        [&written]
        {
            for (const QByteArray& path : written)
                std::remove(path.constData());
        });
    QByteArray uris;
    for (const auto& name : names)
    {
        const QrInvoice invoice = QrInvoicePdf::Varied(name.m_nInvoice);
        const QString strFixture = m_dir.filePath(QStringLiteral("fixture.pdf"));
        ASSERT_TRUE(QrInvoicePdf::Write(strFixture, invoice));
        written.push_back(QFile::encodeName(strIn) + '/' + name.m_pszBytes);
        ASSERT_EQ(::rename(QFile::encodeName(strFixture).constData(), written.back().constData()), 0);
        numbers[QString::fromUtf16(name.m_pszShown)] = invoice.m_identity.m_strNumber;
        uris += "file://" + QUrl::toPercentEncoding(strIn, "/") + '/' + name.m_pszEncoded + "\r\n";
    }

    Frame().resize(1000, 700);
    Frame().show();
    auto* pData = new QMimeData;
    pData->setData(QStringLiteral("text/uri-list"), uris);
    // Entered first, as a drag does: the window takes a drop only where it took the drag's entry.
    QDragEnterEvent enter(Frame().rect().center(), Qt::CopyAction, pData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Frame(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(Frame().rect().center()), Qt::CopyAction, pData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Frame(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    delete pData;
    ASSERT_TRUE(WaitForIntake(Frame()));

    CPressyardDoc& doc = *m_pView->GetDocument();
    QvTestPatience::WaitUntil([&doc] { return doc.PendingInvoiceIdentities() == 0; });
    std::map<QString, QString> read;
    QStringList linked;
    for (const CInforDbObjectID& id : doc.Project().DrawingDocList)
    {
        QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eRead));
        ASSERT_TRUE(document);
        read[QFileInfo(document->GetFileName()).fileName()] = document->GetInvoiceIdentity().m_strNumber;
        if (QvFileName::IsLinked(document->GetFileName()))
            linked << document->GetFileName();
    }
    // The links the names were read through are the user's cache's: taken away when the test ends.
    const auto removeLinks = qScopeGuard(
        [&linked]
        {
            for (const QString& strLink : std::as_const(linked))
            {
                QFile::remove(strLink);
                QDir().rmdir(QFileInfo(strLink).path());
            }
        });
    EXPECT_EQ(read, numbers) << OutputLines().join(u'\n').toStdString();
    for (const auto& [strName, strNumber] : numbers)
        EXPECT_EQ(OutputLines().filter(QDir(strIn).filePath(strName)).size(), 1)
            << OutputLines().join(u'\n').toStdString();
    QApplication::processEvents();
    Frame().grab().save(PictureFolder() + QStringLiteral("/dropped-names-not-utf8.png"));
}

// A print that waits for identities still being read (held here) leaves the window to its event loop: the
// export progress dialog says what it waits for, a second print is refused as during output, and the dialog's
// cancel ends the wait with a line in the output pane, nothing output and no run left behind. Printed again
// once the identities are in, the task goes out.
TEST_F(IntakeTest, APrintWaitingForIdentitiesIsRefusedASecondTimeAndItsCancelEndsTheWait)
{
    QStringList paths;
    for (int i = 0; i < 6; ++i)
    {
        paths << m_dir.filePath(QStringLiteral("qr-%1.pdf").arg(i));
        ASSERT_TRUE(QrInvoicePdf::Write(paths.back(), QrInvoicePdf::Varied(i)));
    }
    // The reads wait until the test lets them go, so that the print comes while they are still to come.
    struct ReadGate
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool bOpen = false;
        ReadGate()
        {
            CInvoiceIdentityReads::SetBeforeRead(
                [this]
                {
                    std::unique_lock lock(mutex);
                    opened.wait(lock, [this] { return bOpen; });
                });
        }
        void Open()
        {
            {
                std::lock_guard lock(mutex);
                bOpen = true;
            }
            opened.notify_all();
            CInvoiceIdentityReads::SetBeforeRead({});
        }
        ~ReadGate() { Open(); }
    } gate;
    Frame().OnDropFiles(paths);
    ASSERT_TRUE(WaitForIntake(Frame()));
    CPressyardDoc& doc = *m_pView->GetDocument();
    ASSERT_EQ(doc.PendingInvoiceIdentities(), 6);
    MakePdfTask(false);
    const qsizetype nLines = OutputLines().size();
    bool bSeenWaiting = false;
    QString strWaitingText;
    RunPrint(
        [&]
        {
            if (bSeenWaiting || !m_pView->ExportLink().IsWaitingForIdentities())
                return;
            bSeenWaiting = true;
            CExportProgressDlg* pDialog = Frame().ExportProgressDialog();
            ASSERT_NE(pDialog, nullptr);
            EXPECT_TRUE(pDialog->isVisible());
            strWaitingText = pDialog->StatusLabel()->text();
            QDir().mkpath(PictureFolder());
            pDialog->grab().save(PictureFolder() + QStringLiteral("/print-waits-for-identities.png"));
            EXPECT_GT(doc.PendingInvoiceIdentities(), 0);
            EXPECT_GT(CExportSession::GetRunCount(), 0);
            m_pView->OnCommand(57607);
            pDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
    gate.Open();
    ASSERT_TRUE(bSeenWaiting);
    EXPECT_TRUE(strWaitingText.startsWith(QStringLiteral("正在读取发票信息：")))
        << strWaitingText.toStdString();
    const QStringList lines = OutputLines().mid(nLines);
    EXPECT_EQ(lines.count(CExportSession::BusyText()), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("发票信息尚未读完，输出已取消")), 1)
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(OutputFiles().isEmpty()) << OutputFiles().join(u' ').toStdString();
    EXPECT_EQ(CExportSession::GetRunCount(), 0);
    EXPECT_FALSE(m_pView->ExportLink().IsWaitingForIdentities());
    EXPECT_FALSE(Frame().ExportProgressDialog()->isVisible());

    RunPrint([] {});
    EXPECT_EQ(doc.PendingInvoiceIdentities(), 0);
    EXPECT_EQ(OutputFiles().size(), paths.size()) << OutputLines().join(u'\n').toStdString();
}

// Invoices with QR codes dropped on the window: they are in the task as soon as the intake ends, their
// identities arrive afterwards through the window's messages, with the warning for the two files of one
// invoice. A print started while identities are still to come waits for every one of them (the window's
// messages held back here, so that only the print's own wait can take them), so that each print-log row
// carries its invoice's; it waits in the event loop, never inside the print's start, whose turn ends while
// identities are still to come.
TEST_F(IntakeTest, IdentitiesArriveAfterTheIntakeAndAPrintWaitsForThem)
{
    QStringList paths;
    QStringList keys;
    for (int i = 0; i < 10; ++i)
    {
        // Scans and vector codes among them, which take longest to read.
        const QrInvoice invoice = QrInvoicePdf::Varied(i);
        paths << m_dir.filePath(QStringLiteral("qr-%1.pdf").arg(i));
        ASSERT_TRUE(QrInvoicePdf::Write(paths.back(), invoice));
        keys << invoice.m_identity.Key();
    }
    QrInvoice copy = QrInvoicePdf::Varied(3);
    copy.m_nDownload = 2;
    const QString strCopy = m_dir.filePath(QStringLiteral("qr-3 (2).pdf"));
    ASSERT_TRUE(QrInvoicePdf::Write(strCopy, copy));

    // Through the window's messages, nothing waiting for them.
    Frame().OnDropFiles(paths.mid(0, 5));
    ASSERT_TRUE(WaitForIntake(Frame()));
    CPressyardDoc& doc = *m_pView->GetDocument();
    ASSERT_EQ(doc.Project().DrawingDocList.size(), 5u);
    QvTestPatience::WaitUntil([&doc] { return doc.PendingInvoiceIdentities() == 0; });
    ASSERT_EQ(doc.PendingInvoiceIdentities(), 0);
    for (const CInforDbObjectID& id : doc.Project().DrawingDocList)
    {
        QvSmartPtr<CDrawingDoc> document(id.SafeOpenObject(QvDw::eRead));
        ASSERT_TRUE(document);
        EXPECT_TRUE(document->GetInvoiceIdentity().IsKnown()) << document->GetFileName().toStdString();
    }

    // The messages held back: the print waits for the identities itself.
    struct HoldIdentities : QObject
    {
        bool eventFilter(QObject* /*pObject*/, QEvent* pEvent) override
        {
            return CAppMessageEvent::IsAppMessage(pEvent, UM_INVOICE_IDENTITIES);
        }
    } hold;
    Frame().installEventFilter(&hold);
    Frame().OnDropFiles(paths.mid(5) << strCopy);
    ASSERT_TRUE(WaitForIntake(Frame()));
    ASSERT_EQ(doc.Project().DrawingDocList.size(), static_cast<size_t>(paths.size() + 1));
    EXPECT_EQ(doc.PendingInvoiceIdentities(), 6);
    EXPECT_TRUE(OutputLines().filter(QRegularExpression(QStringLiteral("^W84:"))).isEmpty());
    MakePdfTask(true);
    // The print's start as the view runs it, marked while it runs: a turn of the event loop inside it, with
    // identities still to come, is a wait inside the start.
    bool bInStart = false;
    int nTurnsInStart = 0;
    m_pView->m_fnExportStart = [&]
    {
        bInStart = true;
        m_pView->ExportLink().OnExportStart();
        bInStart = false;
    };
    RunPrint(
        [&]
        {
            if (bInStart && doc.PendingInvoiceIdentities() > 0)
                ++nTurnsInStart;
        });
    m_pView->m_fnExportStart = nullptr;
    Frame().removeEventFilter(&hold);
    EXPECT_EQ(nTurnsInStart, 0);
    EXPECT_EQ(doc.PendingInvoiceIdentities(), 0);
    ASSERT_EQ(OutputFiles().size(), 1) << OutputLines().join(u'\n').toStdString();
    const std::vector<std::optional<CLogManager::PrintedInvoice>> printed =
        CLogManager::FindPrintedInvoices(keys);
    ASSERT_EQ(printed.size(), static_cast<size_t>(keys.size()));
    for (int i = 0; i < static_cast<int>(keys.size()); ++i)
        EXPECT_TRUE(printed[static_cast<size_t>(i)].has_value()) << keys[i].toStdString();
    const QStringList twice = OutputLines().filter(QRegularExpression(QStringLiteral("^W84:")));
    ASSERT_EQ(twice.size(), 1) << OutputLines().join(u'\n').toStdString();
    EXPECT_TRUE(twice[0].contains(QStringLiteral("qr-3 (2).pdf"))) << twice[0].toStdString();

    // The preview waits as a print does: its order and its summary sheet come from the identities.
    const QString strLate = m_dir.filePath(QStringLiteral("qr-10.pdf"));
    ASSERT_TRUE(QrInvoicePdf::Write(strLate, QrInvoicePdf::Varied(10)));
    Frame().installEventFilter(&hold);
    Frame().OnDropFiles({strLate});
    ASSERT_TRUE(WaitForIntake(Frame()));
    EXPECT_EQ(doc.PendingInvoiceIdentities(), 1);
    int nPendingInPreview = -1;
    {
        CModalAnswers answers;
        answers.Expect<QDialog>(
            [&](QDialog& preview)
            {
                nPendingInPreview = doc.PendingInvoiceIdentities();
                preview.reject();
                return true;
            });
        Frame().FindAction(ID_FILE_PRINT_PREVIEW)->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return answers.IsDone(); }, QvTestPatience::kMs));
    }
    Frame().removeEventFilter(&hold);
    EXPECT_EQ(nPendingInPreview, 0);
}
