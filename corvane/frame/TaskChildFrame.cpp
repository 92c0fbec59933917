#include "corvane/frame/TaskChildFrame.h"

#include "corvane/shell/LanguageResources.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTabBar>
#include <QTabWidget>

CTaskChildFrame::CTaskChildFrame(std::unique_ptr<CTaskDocument> pDocument, QWidget* pParent)
    : QWidget(pParent), m_pDocument(std::move(pDocument))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_pTabs = new QTabWidget(this);
    m_pTabs->setTabPosition(QTabWidget::South);
    m_pTabs->setDocumentMode(true);
    for (int nId : {40764, 40902})
    {
        auto* pPage = new QWidget(m_pTabs);
        pPage->setAutoFillBackground(true);
        QPalette palette = pPage->palette();
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        pPage->setPalette(palette);
        m_pTabs->addTab(pPage, LoadResString(nId));
    }
    m_pTabs->tabBar()->installEventFilter(this);
    connect(m_pTabs, &QTabWidget::currentChanged, this, &CTaskChildFrame::ActiveViewChanged);
    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pTabs);
    UpdateTitle();
}

CTaskChildFrame::~CTaskChildFrame()
{
    // The task's views hold objects of its project: they go, quietly, before the document does.
    m_pTabs->blockSignals(true);
    while (m_pTabs->count() > 0)
        delete m_pTabs->widget(0);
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
    return m_pTabs->currentIndex() == 1 ? 1 : 0;
}

bool CTaskChildFrame::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // A click or key on the tab bar that would switch tabs asks the guard first.
    if (pWatched == m_pTabs->tabBar() && m_guard &&
        (pEvent->type() == QEvent::MouseButtonPress || pEvent->type() == QEvent::KeyPress ||
         pEvent->type() == QEvent::Wheel))
    {
        if (!m_guard())
            return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}
