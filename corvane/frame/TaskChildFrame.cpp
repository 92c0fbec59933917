#include "corvane/frame/TaskChildFrame.h"

#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/tables/UserBomView.h"
#include "corvane/views/BrowserView.h"
#include "corvane/views/PressyardView.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/drawing/DrawingWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QTabBar>
#include <QTabWidget>

CTaskChildFrame::CTaskChildFrame(std::unique_ptr<CTaskDocument> pDocument, QWidget* pParent)
    : QWidget(pParent), m_pDocument(std::move(pDocument))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_pBrowser = new CBrowserView(m_pDocument.get());
    // A task document of the main program gets its tab view with the batch print view and the browser.
    if (auto* pTaskDocument = dynamic_cast<CPressyardTaskDocument*>(m_pDocument.get()))
        m_pTabs = new CPressyardView(&pTaskDocument->Document(), this, m_pBrowser);
    else
    {
        m_pTabs = new QTabWidget(this);
        auto* pPage = new QWidget(m_pTabs);
        pPage->setAutoFillBackground(true);
        QPalette palette = pPage->palette();
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        pPage->setPalette(palette);
        m_pTabs->addTab(pPage, LoadResString(40764));
        m_pTabs->addTab(m_pBrowser, LoadResString(40902));
    }
    m_pTabs->setTabPosition(QTabWidget::South);
    m_pTabs->setDocumentMode(true);
    m_pTabs->tabBar()->installEventFilter(this);
    connect(m_pTabs, &QTabWidget::currentChanged, this,
            [this](int nIndex)
            {
                if (m_nLastTab == 1 && nIndex != 1)
                    m_pBrowser->OnActivateView(false);
                m_nLastTab = nIndex;
                ActivateCurrentView();
            });
    connect(m_pTabs, &QTabWidget::currentChanged, this, &CTaskChildFrame::ActiveViewChanged);
    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pTabs);
    UpdateTitle();
}

CTaskChildFrame::~CTaskChildFrame()
{
    // Background work that could still reach the task's objects ends first.
    if (m_pDocument)
        m_pDocument->OnCloseDocument();
    // The task's views hold objects of its project, and the browser stops the renderer while the document it
    // draws from still exists: all of them go, quietly, before the document does.
    QTabWidget* pTabs = m_pTabs;
    pTabs->tabBar()->removeEventFilter(this);
    pTabs->disconnect(this);
    pTabs->blockSignals(true);
    m_pTabs = nullptr;
    m_pBrowser = nullptr;
    delete pTabs;
}

CSheafrunView* CTaskChildFrame::SheafrunView() const
{
    auto* pView = qobject_cast<CPressyardView*>(m_pTabs);
    return pView ? pView->SheafrunView() : nullptr;
}

void CTaskChildFrame::ActivateCurrentView()
{
    if (!m_pTabs || m_pTabs->currentIndex() != 1)
        return;
    m_pBrowser->OnActivateView(true);
    // The current invoice: the batch print view's first selected one, else, while the browser has shown
    // nothing yet, the first on the sheets.
    CSheafrunView* pView = SheafrunView();
    if (!pView)
        return;
    const std::list<CInforDbObjectID> selection = pView->Selection();
    CInforDbObjectID current;
    if (!selection.empty())
        current = selection.front();
    else if (!m_pBrowser->HasShownWindow() && !pView->ArrangedWindows().empty())
        current = pView->ArrangedWindows().front();
    QvSmartPtr<CDrawingWindow> window(current.SafeOpenObject(QvDw::eRead, false));
    m_pBrowser->ShowCurrentWindow(window.Get());
}

void CTaskChildFrame::UpdateTitle()
{
    if (!m_pDocument)
        return;
    setWindowTitle(m_pDocument->GetTitle() + (m_pDocument->IsModified() ? QStringLiteral("*") : QString()));
    setWindowFilePath(m_pDocument->GetPathName());
}

int CTaskChildFrame::ActiveViewKind() const
{
    QWidget* pCurrent = m_pTabs ? m_pTabs->currentWidget() : nullptr;
    if (pCurrent && pCurrent == m_pBrowser)
        return 1;
    // A summary table's tab, whichever place among the tabs it has.
    return qobject_cast<CUserBomView*>(pCurrent) ? 2 : 0;
}

void CTaskChildFrame::closeEvent(QCloseEvent* pEvent)
{
    if (m_closeGuard && !m_closeGuard())
    {
        pEvent->ignore();
        return;
    }
    QWidget::closeEvent(pEvent);
}

bool CTaskChildFrame::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // A click or key on the tab bar that would switch tabs asks the guard first.
    if (m_pTabs && pWatched == m_pTabs->tabBar() && m_guard &&
        (pEvent->type() == QEvent::MouseButtonPress || pEvent->type() == QEvent::KeyPress ||
         pEvent->type() == QEvent::Wheel))
    {
        if (!m_guard())
            return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}
