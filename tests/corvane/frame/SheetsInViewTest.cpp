#include "corvane/frame/MainFrame.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/printing/PrintPage.h"
#include "corvane/shell/BackgroundIdle.h"
#include "corvane/views/SheafrunView.h"
#include "tests/corvane/frame/ProgramFixture.h"
#include "tests/corvane/frame/UserInput.h"
#include "tests/support/Patience.h"
#include "tests/support/ShownOnScreen.h"

#include <QApplication>
#include <QFileInfo>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using SheetsInViewTest = ProgramFixture;

const QColor kGround(160, 160, 160);

// The background renderer as the test says it is: busy while set.
std::atomic<bool> g_bRendererBusy{false};
bool RendererIdle()
{
    return !g_bRendererBusy;
}

// The renderer's state is the test's for as long as this lives.
struct RendererState
{
    RendererState() { SetRendererIdleTest(&RendererIdle); }
    ~RendererState()
    {
        g_bRendererBusy = false;
        SetRendererIdleTest(nullptr);
    }
};

// Where the view stands its first sheet, in viewport pixels.
QRect FirstSheet(CSheafrunView* pView)
{
    const double p = pView->PixelsPerMillimetre();
    const CPrintPage& sheet = *pView->Sheets().front();
    const QPoint corner = SheafrunZoom::SheetCorners(pView->Sheets(), p, pView->TotalSize().width()).front();
    return {corner - pView->ContentOffset(),
            QSize(static_cast<int>(sheet.PaperAcross() * p), static_cast<int>(sheet.PaperDown() * p))};
}

// The screen shows the first sheet from its left and its top: its top-left corner inside the viewport (the
// view at the start of its scroll range, or centring sheets narrower than itself), paper inside the corner,
// the ground above it and, when the view is wider, beside it.
void ExpectFirstSheetInView(CSheafrunView* pView, const QString& strPicture)
{
    QApplication::processEvents();
    const QImage shown = ShownOnScreen(pView->viewport());
    shown.save(PictureFolder() + u'/' + strPicture + QStringLiteral(".png"));
    const QRect sheet = FirstSheet(pView);
    const QSize viewport = pView->viewport()->size();
    SCOPED_TRACE(strPicture.toStdString());
    EXPECT_EQ(pView->ScrollPosition(), QPoint(0, 0));
    ASSERT_GE(sheet.left(), 0);
    ASSERT_GT(sheet.top(), 0);
    ASSERT_LT(sheet.left() + 8, viewport.width());
    ASSERT_LT(sheet.top() + 8, viewport.height());
    EXPECT_EQ(shown.pixelColor(sheet.topLeft() + QPoint(4, 4)), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(sheet.topLeft() + QPoint(4, -4)), kGround);
    if (sheet.width() < viewport.width())
    {
        // Narrower than the view: it stands in the middle.
        EXPECT_NEAR(sheet.left(), (viewport.width() - sheet.width()) / 2, 2);
        EXPECT_EQ(shown.pixelColor(sheet.topLeft() + QPoint(-4, 4)), kGround);
    }
    else
        EXPECT_EQ(sheet.left(), 0);
    EXPECT_GT(PaperShare(shown), 0.3);
}
} // namespace

// Invoices added from the File menu to the task opened at start-up, the intake ending while background
// work is still said to run: the view shows the ground until the work is idle, then its sheets without
// anyone asking, from their left and top; the window made smaller and larger afterwards keeps them there.
TEST_F(SheetsInViewTest, InvoicesAddedFromTheMenuStandInViewFromTheirLeftAndTop)
{
    ASSERT_TRUE(StartProgram());
    CMainFrame& frame = Frame();
    frame.resize(1280, 800);
    QApplication::processEvents();
    CTaskChildFrame* pTask = frame.ActiveChild();
    ASSERT_NE(pTask, nullptr);
    CSheafrunView* pView = pTask->SheafrunView();
    ASSERT_NE(pView, nullptr);

    QStringList names;
    for (const QString& strPath : WriteInvoices(m_dir.filePath(QStringLiteral("invoices")), 4))
        names << QFileInfo(strPath).fileName();
    RendererState renderer;
    {
        ModalAnswers answers;
        answers.Then(
            [&](QWidget* pDialog)
            {
                ChooseFiles(pDialog, m_dir.filePath(QStringLiteral("invoices")), names);
                // The command has passed its busy guard: the rest of the intake runs with the renderer busy.
                g_bRendererBusy = true;
            });
        ClickMenu(frame, QStringLiteral("文件"), QStringLiteral("添加发票"));
        EXPECT_EQ(answers.Pending(), 0);
    }
    ASSERT_TRUE(WaitForIntake(frame));
    ASSERT_EQ(pView->ArrangedWindows().size(), 4u);
    QApplication::processEvents();
    ShownOnScreen(&frame).save(PictureFolder() + QStringLiteral("/sheets-in-view-1-busy.png"));
    EXPECT_EQ(PaperShare(ShownOnScreen(pView->viewport())), 0.0);

    g_bRendererBusy = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return PaperShare(ShownOnScreen(pView->viewport())) > 0.3; },
                                QvTestPatience::kMs));
    ShownOnScreen(&frame).save(PictureFolder() + QStringLiteral("/sheets-in-view-2-idle.png"));
    ExpectFirstSheetInView(pView, QStringLiteral("sheets-in-view-3-viewport"));

    const struct
    {
        QSize size;
        const char* lpszName;
    } sizes[] = {
        {QSize(900, 640), "smaller"}, {QSize(1700, 1000), "larger"}, {QSize(1280, 800), "as-started"}};
    for (const auto& c : sizes)
    {
        frame.resize(c.size);
        ExpectFirstSheetInView(pView,
                               QStringLiteral("sheets-in-view-resized-%1").arg(QLatin1String(c.lpszName)));
    }
}
