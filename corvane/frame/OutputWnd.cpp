#include "corvane/frame/OutputWnd.h"

#include "corvane/frame/CommandIds.h"
#include "corvane/shell/LanguageResources.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTabWidget>

COutputList::COutputList(QWidget* pParent) : QListWidget(pParent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(true);
}

void COutputList::AddLine(const OutputLine& line)
{
    auto* pItem = new QListWidgetItem(line.m_strText, this);
    const uint32_t nColour = OutputKindColour(line.m_eKind);
    pItem->setData(Qt::UserRole, static_cast<int>(line.m_eKind));
    if (line.m_eKind != eOutputPlain)
        pItem->setForeground(QColor(nColour & 0xFF, (nColour >> 8) & 0xFF, (nColour >> 16) & 0xFF));
    scrollToItem(pItem);
}

void COutputList::contextMenuEvent(QContextMenuEvent* pEvent)
{
    QMenu menu(this);
    QAction* pClear = menu.addAction(QStringLiteral("清空(&E)"));
    pClear->setData(static_cast<int>(ID_EDIT_CLEAR_ALL));
    QAction* pHide = menu.addAction(QStringLiteral("隐藏(&H)"));
    pHide->setData(static_cast<int>(ID_OUTPUT_HIDE));
    QAction* pChosen = menu.exec(pEvent->globalPos());
    if (pChosen == pClear)
        clear();
    else if (pChosen == pHide)
        Q_EMIT HideRequested();
}

COutputWnd::COutputWnd(const QString& strTitle, QWidget* pParent) : QDockWidget(strTitle, pParent)
{
    m_pTabs = new QTabWidget(this);
    m_pTabs->setDocumentMode(true);
    m_pList = new COutputList(m_pTabs);
    m_pTabs->addTab(m_pList, LoadResString(40652));
    setWidget(m_pTabs);
    connect(m_pList, &COutputList::HideRequested, this, &QWidget::hide);
}
