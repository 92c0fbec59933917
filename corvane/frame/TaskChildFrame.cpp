#include "corvane/frame/TaskChildFrame.h"

#include "corvane/shell/LanguageResources.h"

#include <QHBoxLayout>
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
    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pTabs);
    UpdateTitle();
}

CTaskChildFrame::~CTaskChildFrame() = default;

void CTaskChildFrame::UpdateTitle()
{
    if (!m_pDocument)
        return;
    setWindowTitle(m_pDocument->GetTitle() + (m_pDocument->IsModified() ? QStringLiteral("*") : QString()));
    setWindowFilePath(m_pDocument->GetPathName());
}
