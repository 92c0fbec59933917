/*
 * Takes the main frame through one long scenario: PDF files dropped on it are arranged into
 * sheets, frame commands and the zoom box act on the current task's view, and the task is saved,
 * closed and opened again. The fixture starts the application before the test body and ends it
 * before the base fixture is torn down. The steps build on one another: the saved task is the one
 * the drop filled, and the browse command works on the reopened one.
 */
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/views/BrowserView.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/frame/AppFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTabWidget>
#include <QToolBar>

#include <gtest/gtest.h>

namespace
{
class FrameHostTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        m_pApp = MakeApp();
        ASSERT_TRUE(m_pApp->InitInstance({}));
    }
    void TearDown() override
    {
        m_pApp->ExitInstance();
        AppFixture::TearDown();
    }
    CMainFrame& Frame() { return *m_pApp->MainFrame(); }
    // Even numbers give A4 pages and odd ones A5, so five files are three A4 and two A5 invoices.
    QStringList WriteInvoices(int nCount)
    {
        QStringList paths;
        for (int i = 0; i < nCount; ++i)
        {
            const QString strPath = m_dir.filePath(QStringLiteral("invoice-%1.pdf").arg(i));
            QPdfWriter writer(strPath);
            writer.setPageSize(QPageSize(i % 2 ? QPageSize::A5 : QPageSize::A4));
            QPainter painter(&writer);
            painter.fillRect(QRect(200, 200, 3000, 800), QColor(200, 40, 40));
            painter.drawText(QPointF(300, 1500), QStringLiteral("发票 %1").arg(i));
            // Ending the painter completes the PDF, so the returned path names a finished file.
            painter.end();
            paths << strPath;
        }
        return paths;
    }
    std::unique_ptr<RecordingApp> m_pApp;
};

// Opens the settings anew at each call, so a check sees what the last command wrote and holds
// nothing open afterwards.
QvSmartPtr<CPrintSettingConfig> SettingsOf(CSheafrunView& view)
{
    return QvSmartPtr<CPrintSettingConfig>(
        view.GetDocument()->Project().PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
}
} // namespace

TEST_F(FrameHostTest, TheTaskShowsItsSheetsAndKeepsThemThroughSaveAndOpen)
{
    CTaskChildFrame* pChild = Frame().ActiveChild();
    ASSERT_NE(pChild, nullptr);
    CSheafrunView* pView = pChild->SheafrunView();
    ASSERT_NE(pView, nullptr);
    EXPECT_EQ(pChild->TabView()->widget(0), pView);
    // The drawing property grid's edits reach the view of the current tab.
    EXPECT_EQ(dynamic_cast<CDrawingPropertyTarget*>(pChild->TabView()->currentWidget()),
              static_cast<CDrawingPropertyTarget*>(pView));
    Frame().OnDropFiles(WriteInvoices(5));
    // The counts below hold only once the intake of the dropped files is over.
    ASSERT_TRUE(WaitForIntake(Frame()));
    ASSERT_EQ(pView->ArrangedWindows().size(), 5u);
    EXPECT_FALSE(pView->Sheets().empty());

    // The view's commands through the frame: the mode goes to the task and the tool bar shows it.
    ASSERT_TRUE(Frame().OnCommand(32947));
    EXPECT_EQ(SettingsOf(*pView)->m_nArrangeMode, 1);
    ASSERT_NE(Frame().FindAction(32947), nullptr);
    EXPECT_TRUE(Frame().FindAction(32947)->isChecked());
    EXPECT_FALSE(Frame().FindAction(32946)->isChecked());
    // The zoom box sets the zoom; activation writes it back.
    auto* pZoom = Frame().StandardToolBar()->findChild<QComboBox*>(QStringLiteral("ZoomBox"));
    ASSERT_NE(pZoom, nullptr);
    // Qt sends this signal for a user's choice and not for a text set by code, so the test emits
    // it itself.
    Q_EMIT pZoom->textActivated(QStringLiteral("50%"));
    EXPECT_DOUBLE_EQ(pView->GetZoom(), 0.5);
    Frame().resize(1200, 800);
    Frame().show();
    QApplication::processEvents();
    EXPECT_TRUE(Frame().grab().save(PictureFolder() + QStringLiteral("/frame-with-sheets.png")));

    const QString strPath = m_dir.filePath(QStringLiteral("five.qzt"));
    CReport report;
    ASSERT_TRUE(pChild->Document()->OnSaveDocument(strPath, report));
    // The count is taken before the close, after which pView is no longer used.
    const size_t nSheets = pView->Sheets().size();
    pChild->parentWidget()->close();
    QApplication::processEvents();
    CTaskChildFrame* pOpened = Frame().OpenTask(strPath);
    ASSERT_NE(pOpened, nullptr);
    ASSERT_NE(pOpened->SheafrunView(), nullptr);
    EXPECT_EQ(pOpened->SheafrunView()->ArrangedWindows().size(), 5u);
    EXPECT_EQ(pOpened->SheafrunView()->Sheets().size(), nSheets);

    // Browsing the selected window switches to the browser's tab.
    CSheafrunView* pReopened = pOpened->SheafrunView();
    // Ctrl+A selects all five windows, which gives the browse command a selection to work on.
    pReopened->OnKey(Qt::Key_A, CSheafrunViewCore::eKeyCtrl);
    ASSERT_EQ(pReopened->SelectedWindows().size(), 5u);
    ASSERT_TRUE(Frame().OnCommand(33121));
    EXPECT_EQ(pOpened->TabView()->currentIndex(), 1);
    EXPECT_EQ(pOpened->TabView()->widget(1), static_cast<QWidget*>(pOpened->BrowserView()));
}
