#include "corvane/frame/CommandIds.h"
#include "corvane/frame/OutputWnd.h"
#include "corvane/frame/PrintSetupDlg.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/panes/PropertyGridCtrl.h"
#include "corvane/panes/tasktree/DrawingView.h"
#include "corvane/printing/ExportSession.h"
#include "corvane/printing/PrintPage.h"
#include "corvane/views/BrowserView.h"
#include "corvane/views/DwPreviewView.h"
#include "corvane/views/SheafrunExportLink.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "quillstone/reader/PdfViewPort.h"
#include "tests/corvane/frame/ProgramFixture.h"
#include "tests/corvane/frame/UserInput.h"
#include "tests/support/Patience.h"
#include "tests/support/UserTexts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>
#include <QStandardItem>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <iterator>

namespace
{
class KeyWalkTest : public ProgramFixture
{
protected:
    // Where the keyboard is once a dialog just answered, or a progress window, has gone: on a loaded machine
    // it may still be closing.
    QWidget* Keyboard()
    {
        (void)QTest::qWaitFor(
            [this]
            { return QApplication::focusWidget() && QApplication::focusWidget()->window() == &Frame(); },
            QvTestPatience::kMs);
        return QApplication::focusWidget();
    }
    // Alt and the menu's letter, typed where the focus is, then the item's letter in the menu that opened.
    // Dialogs the item opens are answered inside, by the answers set up before.
    void MenuByKeys(Qt::Key eMenu, Qt::Key eItem)
    {
        QWidget* pTarget = Keyboard();
        ASSERT_NE(pTarget, nullptr) << "the keyboard reaches nothing";
        ASSERT_EQ(pTarget->window(), &Frame())
            << pTarget->metaObject()->className() << " in " << pTarget->window()->metaObject()->className()
            << " " << pTarget->window()->windowTitle().toStdString()
            << (pTarget->window()->isVisible() ? ", shown" : ", hidden");
        QTest::keyClick(pTarget, eMenu, Qt::AltModifier);
        QMenu* pMenu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
            QvTestPatience::kMs))
            << "Alt opened no menu";
        QTest::keyClick(pMenu, eItem);
        QApplication::processEvents();
    }
    CDrawingView* TaskTree() { return qobject_cast<CDrawingView*>(Frame().Pane(171)->widget()); }
    // The window of the view that shows the invoice of that file, and the sheet it is on.
    static int SheetOf(CSheafrunView* pView, const QString& strFile, CInforDbObjectID& window)
    {
        int nSheet = 0;
        for (const auto& pSheet : pView->Sheets())
        {
            for (const CPrintPageRow* pRow : pSheet->m_rows)
                for (const CInforDbObjectID& id : pRow->m_windows)
                {
                    QvSmartPtr<CDrawingWindow> open(id.SafeOpenObject(QvDw::eRead, false));
                    if (open && QFileInfo(open->GetFileName()).fileName() == strFile)
                    {
                        window = id;
                        return nSheet;
                    }
                }
            ++nSheet;
        }
        return -1;
    }
    // The sheet's rectangle in the view's viewport.
    static QRect SheetInViewport(CSheafrunView* pView, int nSheet)
    {
        const double p = pView->PixelsPerMillimetre();
        const CPrintPage& sheet = **std::next(pView->Sheets().begin(), nSheet);
        const QPoint corner = SheafrunZoom::SheetCorners(pView->Sheets(), p, pView->TotalSize().width())
                                  .at(static_cast<size_t>(nSheet));
        return {corner - pView->ContentOffset(),
                QSize(static_cast<int>(sheet.PaperAcross() * p), static_cast<int>(sheet.PaperDown() * p))};
    }
};
} // namespace

// A user who works by the keyboard: invoices added with Alt+F A, the printer chosen in 文件 › 打印设置, the
// task printed from the menu and with Ctrl+P, both jobs on that printer's queue, and the print preview from
// the menu. A click on an invoice in the task tree brings its sheet into view with its properties. Every
// line of the output pane is one a user reads.
TEST_F(KeyWalkTest, PrintingByKeysGoesToThePrinterOfThePrintSetUp)
{
    ASSERT_TRUE(StartProgram());
    Frame().resize(1280, 860);
    Frame().show();
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame(), QvTestPatience::kMs));
    CTaskChildFrame* pTask = Frame().ActiveChild();
    ASSERT_NE(pTask, nullptr);
    CSheafrunView* pView = pTask->SheafrunView();
    pView->setFocus();
    const QStringList invoices = WriteInvoices(m_dir.filePath(QStringLiteral("invoices")), 4);

    // 文件 › 添加发票: Alt+F, A, the folder and all its files typed into the dialog.
    {
        ModalAnswers answers;
        answers.Then([&](QWidget* pDialog)
                     { ChooseFiles(pDialog, QFileInfo(invoices.first()).absolutePath(), {}); });
        MenuByKeys(Qt::Key_F, Qt::Key_A);
        EXPECT_EQ(answers.Pending(), 0);
    }
    ASSERT_TRUE(WaitForIntake(Frame()));
    ASSERT_EQ(pView->ArrangedWindows().size(), 4u) << Lines().join(u'\n').toStdString();

    // A click on the last invoice in the task tree: at 100 % its sheet comes into view, and the invoice
    // properties pane holds its values.
    pView->OnZoomText(QStringLiteral("100%"));
    QApplication::processEvents();
    CInforDbObjectID last;
    const int nSheet = SheetOf(pView, QStringLiteral("发票 4.pdf"), last);
    ASSERT_GE(nSheet, 1) << "the four invoices lie on one sheet";
    const QRect viewport(QPoint(0, 0), pView->viewport()->size());
    ASSERT_FALSE(viewport.intersects(SheetInViewport(pView, nSheet))) << "the sheet is in view already";
    CViewTree* pTree = TaskTree()->Tree();
    QModelIndex invoice;
    for (int nPage = 0; nPage < pTree->model()->rowCount(pTree->model()->index(0, 0)) && !invoice.isValid();
         ++nPage)
    {
        const QModelIndex page = pTree->model()->index(nPage, 0, pTree->model()->index(0, 0));
        for (int i = 0; i < pTree->model()->rowCount(page); ++i)
            if (pTree->model()->index(i, 0, page).data().toString() == QStringLiteral("发票 4"))
                invoice = pTree->model()->index(i, 0, page);
    }
    ASSERT_TRUE(invoice.isValid());
    pTree->scrollTo(invoice);
    QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {}, pTree->visualRect(invoice).center());
    QApplication::processEvents();
    const QRect shown = SheetInViewport(pView, nSheet);
    EXPECT_TRUE(viewport.intersects(shown)) << shown.top() << " below " << viewport.height();
    EXPECT_EQ(pView->SelectedWindows().size(), 1u);
    auto* pProperties = Frame().Pane(220)->findChild<CPropertyGridCtrl*>();
    ASSERT_NE(pProperties, nullptr);
    EXPECT_TRUE(pProperties->Value(0).endsWith(QStringLiteral("发票 4.pdf")))
        << pProperties->Value(0).toStdString();
    Picture(&Frame(), QStringLiteral("keys-1-tree-leads-to-the-invoice"));
    // The browser's tab shows that invoice as soon as it is opened.
    auto* pBrowser = qobject_cast<CBrowserView*>(pTask->TabView()->widget(1));
    ASSERT_NE(pBrowser, nullptr);
    EXPECT_FALSE(pBrowser->HasShownWindow());
    pTask->TabView()->setCurrentIndex(1);
    EXPECT_TRUE(pBrowser->HasShownWindow());
    pTask->TabView()->setCurrentIndex(0);
    pView->setFocus();
    // The user goes on once the pages are on the screen: while their pictures are drawn, reading the
    // invoice for the browser's panes may keep the background busy past what a command waits for.
    ASSERT_TRUE(
        QTest::qWaitFor([] { return CPdfViewPort::GetLaterPicturesWaiting() == 0; }, QvTestPatience::kMs));

    // 文件 › 打印设置: Alt+F, U; the printer chosen by typing its name, Enter.
    {
        ModalAnswers answers;
        answers.Then(
            [&](QWidget* pDialog)
            {
                auto* pSetup = qobject_cast<CPrintSetupDlg*>(pDialog);
                ASSERT_NE(pSetup, nullptr) << pDialog->metaObject()->className();
                QTest::keyClick(pDialog, Qt::Key_N, Qt::AltModifier);
                ASSERT_EQ(QApplication::focusWidget(), pSetup->PrinterBox());
                QTest::keyClicks(pSetup->PrinterBox(), QStringLiteral("Beta"));
                EXPECT_EQ(pSetup->PrinterBox()->currentText(), QStringLiteral("Beta"));
                Picture(pDialog, QStringLiteral("keys-2-print-setup"));
                QTest::keyClick(pSetup->PrinterBox(), Qt::Key_Return);
            });
        MenuByKeys(Qt::Key_F, Qt::Key_U);
        EXPECT_EQ(answers.Pending(), 0);
    }

    // 文件 › 打印: Alt+F, P. The job goes to the queue chosen, not to the one the task was set up with.
    const int nOffice = JobCount(kDefaultQueue);
    {
        DroppingPrinter printer;
        const int nBeta = JobCount("Beta");
        MenuByKeys(Qt::Key_F, Qt::Key_P);
        EXPECT_TRUE(QTest::qWaitFor([&] { return JobCount("Beta") > nBeta; }, QvTestPatience::kMs))
            << Lines().join(u'\n').toStdString();
        const int nAfterMenu = JobCount("Beta");
        // Ctrl+P prints again, to the same queue, once the user sees the first print done.
        ASSERT_TRUE(QvTestPatience::WaitUntil(
            [&]
            { return !pView->ExportLink().Session().IsRunning() && CExportSession::GetRunCount() == 0; }));
        ASSERT_TRUE(WaitForIntake(Frame()));
        ASSERT_TRUE(WaitForBackgroundIdle(Frame()));
        QWidget* pTarget = Keyboard();
        ASSERT_NE(pTarget, nullptr);
        QTest::keyClick(pTarget, Qt::Key_P, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return JobCount("Beta") > nAfterMenu; }, QvTestPatience::kMs))
            << Lines().join(u'\n').toStdString();
    }
    EXPECT_EQ(JobCount(kDefaultQueue), nOffice);

    // 文件 › 打印预览: Alt+F, V opens the preview; Escape closes it.
    {
        ModalAnswers answers;
        QString strClass;
        answers.Then(
            [&](QWidget* pDialog)
            {
                strClass = QString::fromLatin1(pDialog->metaObject()->className());
                Picture(pDialog, QStringLiteral("keys-3-preview"));
                QTest::keyClick(pDialog, Qt::Key_Escape);
            });
        MenuByKeys(Qt::Key_F, Qt::Key_V);
        EXPECT_EQ(answers.Pending(), 0);
        EXPECT_EQ(strClass, QStringLiteral("DwPreviewView"));
    }
    // The keyboard is the frame's again.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->window(), &Frame());
    Picture(&Frame(), QStringLiteral("keys-4-printed"));

    // What the user read on the way.
    EXPECT_EQ(ForeignLines(Lines()), QStringList()) << Lines().join(u'\n').toStdString();
}
