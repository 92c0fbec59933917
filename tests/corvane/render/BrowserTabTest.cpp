/*
 * Drives the tabs of a task frame over the program's own renderer and checks that the browser
 * follows them. A log object takes the place of the main window and keeps the flag of each view
 * activation message. The fixture starts the renderer and names the main window before a test
 * builds its frame, and takes both down after the frame is gone.
 */
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/shell/AppMessage.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/views/BrowserView.h"
#include "tests/corvane/render/RenderFixture.h"

#include <QTabWidget>

#include <vector>

namespace
{
// The main window as the receiver of the views' activation messages.
class CActivationLog : public QObject
{
public:
    bool event(QEvent* pEvent) override
    {
        if (CAppMessageEvent::IsAppMessage(pEvent, UM_VIEW_ACTIVATED))
        {
            m_flags.push_back(static_cast<CAppMessageEvent*>(pEvent)->m_wParam);
            return true;
        }
        return QObject::event(pEvent);
    }
    std::vector<intptr_t> m_flags;
};

class BrowserTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CViewRenderer::Init();
        CAppMessenger::SetMainWindow(&m_mainWindow);
    }
    void TearDown() override
    {
        // Unset before the fixture is destroyed, so the messenger is not left with a pointer to a
        // dead m_mainWindow.
        CAppMessenger::SetMainWindow(nullptr);
        CViewRenderer::Term();
    }
    CActivationLog m_mainWindow;
};

TEST_F(BrowserTabTest, TheTasksSecondTabIsTheBrowserAndFollowsActivation)
{
    auto pFrame = std::make_unique<CTaskChildFrame>(CreateTaskDocument());
    pFrame->resize(500, 400);
    pFrame->show();
    QTabWidget* pTabs = pFrame->TabView();
    ASSERT_EQ(pTabs->count(), 2);
    EXPECT_EQ(pTabs->tabText(1), QStringLiteral("浏览"));
    auto* pBrowser = qobject_cast<CBrowserView*>(pTabs->widget(1));
    ASSERT_NE(pBrowser, nullptr);
    EXPECT_EQ(pFrame->BrowserView(), pBrowser);
    auto* pDocument = dynamic_cast<CPressyardTaskDocument*>(pFrame->Document());
    ASSERT_NE(pDocument, nullptr);
    EXPECT_TRUE(pDocument->Document().HasBrowserView());

    // Showing the frame attaches nothing, because the first tab is in front; the switch to tab 1
    // does it.
    EXPECT_EQ(CViewRenderer::AttachedWindow(), nullptr);
    pTabs->setCurrentIndex(1);
    EXPECT_EQ(pFrame->ActiveViewKind(), 1);
    EXPECT_EQ(CViewRenderer::AttachedWindow(), static_cast<CRenderWindow*>(pBrowser));
    EXPECT_EQ(CViewRenderer::RequestedSize(), pBrowser->size());
    pTabs->setCurrentIndex(0);
    // Going to the browser and back gives exactly two flags: 1 on activation, then 0 on
    // deactivation.
    EXPECT_EQ(m_mainWindow.m_flags, (std::vector<intptr_t>{1, 0}));
    m_mainWindow.m_flags.clear();

    // The batch print view's browse command: from a view in the first tab to the browser's tab.
    CDrawingWindow window;
    window.SetSize(DwSize(100, 50));
    // The browser is found from the widget passed in: one inside the frame brings the tab forward,
    // while the unrelated widget below gets null.
    EXPECT_EQ(CBrowserView::ShowInTaskBrowser(pTabs->widget(0), &window), pBrowser);
    EXPECT_EQ(pTabs->currentIndex(), 1);
    EXPECT_EQ(CViewRenderer::AttachedWindow(), static_cast<CRenderWindow*>(pBrowser));
    EXPECT_EQ(CViewRenderer::CurrentView().m_bHasDrawing, 1);
    EXPECT_TRUE(WaitUntil([] { return CViewRenderer::IsIdle() && CViewRenderer::IsImageReady(); }));
    QWidget outside;
    EXPECT_EQ(CBrowserView::ShowInTaskBrowser(&outside, &window), nullptr);

    // The browser goes before the document it draws from, and leaves the renderer detached.
    pFrame.reset();
    EXPECT_EQ(CViewRenderer::AttachedWindow(), nullptr);
}
} // namespace
