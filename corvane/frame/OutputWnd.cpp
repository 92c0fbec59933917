#include "corvane/frame/OutputWnd.h"

#include "corvane/frame/CommandIds.h"
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/objectmodel/QvFileName.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMetaObject>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

COutputList::COutputList(QWidget* pParent) : QListWidget(pParent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Uniform sizes keep a long list's layout linear in its length.
    setUniformItemSizes(true);
    m_pFlush = new QTimer(this);
    m_pFlush->setSingleShot(true);
    m_pFlush->setInterval(kFlushMilliseconds);
    connect(m_pFlush, &QTimer::timeout, this, &COutputList::FlushLines);
}

void COutputList::AddLine(const OutputLine& line)
{
    bool bFirst = false;
    {
        std::lock_guard lock(m_pendingMutex);
        bFirst = m_pending.empty();
        m_pending.push_back(line);
        // A file whose name is not UTF-8 is named as it is shown, not by the link that reads it.
        m_pending.back().m_strText = QvFileName::ShownIn(line.m_strText);
    }
    if (bFirst)
        ArmFlush();
}

void COutputList::ArmFlush()
{
    if (QThread::currentThread() == thread())
    {
        if (!m_pFlush->isActive())
            m_pFlush->start();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            if (!m_pFlush->isActive())
                m_pFlush->start();
        },
        Qt::QueuedConnection);
}

int COutputList::PendingLineCount() const
{
    std::lock_guard lock(m_pendingMutex);
    return static_cast<int>(m_pending.size());
}

void COutputList::FlushLines()
{
    std::vector<OutputLine> lines;
    {
        std::lock_guard lock(m_pendingMutex);
        lines.swap(m_pending);
    }
    m_pFlush->stop();
    if (lines.empty())
        return;
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(lines.size()));
    for (const OutputLine& line : lines)
        texts.append(line.m_strText);
    const int nFirst = QListWidget::count();
    insertItems(nFirst, texts);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        QListWidgetItem* pItem = QListWidget::item(nFirst + static_cast<int>(i));
        const OutputLineKind eKind = lines[i].m_eKind;
        pItem->setData(Qt::UserRole, static_cast<int>(eKind));
        if (eKind != eOutputPlain)
        {
            const uint32_t nColour = OutputKindColour(eKind);
            pItem->setForeground(QColor(nColour & 0xFF, (nColour >> 8) & 0xFF, (nColour >> 16) & 0xFF));
        }
    }
    scrollToBottom();
    ++m_nFlushes;
}

int COutputList::count() const
{
    const_cast<COutputList*>(this)->FlushLines();
    return QListWidget::count();
}

QListWidgetItem* COutputList::item(int nRow) const
{
    const_cast<COutputList*>(this)->FlushLines();
    return QListWidget::item(nRow);
}

void COutputList::clear()
{
    {
        std::lock_guard lock(m_pendingMutex);
        m_pending.clear();
    }
    QListWidget::clear();
}

void COutputList::contextMenuEvent(QContextMenuEvent* pEvent)
{
    QMenu menu(this);
    QAction* pClear = menu.addAction(LoadResString(IDS_MENU_CLEAR));
    pClear->setData(static_cast<int>(ID_EDIT_CLEAR_ALL));
    QAction* pHide = menu.addAction(LoadResString(IDS_MENU_HIDE));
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
