/*
 * Renames tabs in place and passes tab-bar input on to the dialog behind the tab control. A rename
 * starts in StartLabelEdit, shows a line edit over the tab and ends in FinishLabelEdit on loss of
 * focus or Enter; labelEdited then lets the dialog commit the label. Two event filters share the
 * work: the tab bar watches its editor for loss of focus, and the control watches the bar for
 * context menus and the editor for Enter.
 */
#include "corvane/dialogs/config/CustomTabCtrl.h"

#include "corvane/dialogs/config/DrawingSetDlg.h"
#include "corvane/dialogs/config/TableSetDlg.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

CCustomTabBar::CCustomTabBar(QWidget* pParent) : QTabBar(pParent) {}

void CCustomTabBar::mousePressEvent(QMouseEvent* pEvent)
{
    // The base handler goes first because it can change the current tab, and the dialog's
    // OnTabPressed looks at the current page.
    QTabBar::mousePressEvent(pEvent);
    if (pEvent->button() == Qt::LeftButton)
        Q_EMIT pressed();
}

bool CCustomTabBar::EditTabLabel(int nIndex)
{
    if (nIndex < 0 || nIndex >= count())
        return false;
    if (!m_pLabelEdit)
    {
        m_pLabelEdit = new QLineEdit(this);
        m_pLabelEdit->installEventFilter(this);
    }
    m_nEditedTab = nIndex;
    m_pLabelEdit->setText(tabText(nIndex));
    m_pLabelEdit->setGeometry(tabRect(nIndex));
    m_pLabelEdit->show();
    m_pLabelEdit->selectAll();
    m_pLabelEdit->setFocus();
    return true;
}

void CCustomTabBar::FinishLabelEdit()
{
    // Hiding a focused editor sends FocusOut, which comes back here through eventFilter; the
    // hidden check ends that second call, so labelEdited goes out once per edit.
    if (!m_pLabelEdit || m_pLabelEdit->isHidden())
        return;
    m_pLabelEdit->hide();
    // An empty text keeps the old label, but labelEdited is still sent below.
    if (m_nEditedTab >= 0 && m_nEditedTab < count() && !m_pLabelEdit->text().isEmpty())
        setTabText(m_nEditedTab, m_pLabelEdit->text());
    m_nEditedTab = -1;
    Q_EMIT labelEdited();
}

bool CCustomTabBar::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pLabelEdit && pEvent->type() == QEvent::FocusOut)
        FinishLabelEdit();
    return QTabBar::eventFilter(pWatched, pEvent);
}

CCustomTabCtrl::CCustomTabCtrl(CDrawingSetDlg* pDialog, QWidget* pParent)
    : QTabWidget(pParent), m_pDialog(pDialog), m_pTabBar(new CCustomTabBar(this))
{
    setTabBar(m_pTabBar);
    setDocumentMode(true);
    setTabPosition(QTabWidget::North);
    setTabsClosable(false);
    m_pTabBar->setUsesScrollButtons(true);
    m_pTabBar->installEventFilter(this);
    connect(m_pTabBar, &CCustomTabBar::pressed, m_pDialog, &CDrawingSetDlg::OnTabPressed);
    connect(m_pTabBar, &CCustomTabBar::labelEdited, this,
            [this]()
            {
                if (IsOwnDialog())
                    m_pDialog->CommitTabRename();
            });
}

void CCustomTabCtrl::DropPage(CTableSetDlg* pPage)
{
    m_addedPages.erase(std::remove(m_addedPages.begin(), m_addedPages.end(), pPage), m_addedPages.end());
}

bool CCustomTabCtrl::StartLabelEdit(int nIndex)
{
    if (!m_pTabBar->EditTabLabel(nIndex))
        return false;
    // Installing the same filter again on the reused editor does not make it run twice.
    m_pTabBar->LabelEditor()->installEventFilter(this);
    return true;
}

bool CCustomTabCtrl::IsOwnDialog() const
{
    return !m_pDialog->IsCurrentTaskForm();
}

bool CCurCustomTabCtrl::IsOwnDialog() const
{
    return m_pDialog->IsCurrentTaskForm();
}

bool CCustomTabCtrl::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pTabBar && pEvent->type() == QEvent::ContextMenu)
    {
        m_pDialog->ShowTabMenu(static_cast<QContextMenuEvent*>(pEvent)->pos());
        return true;
    }
    if (pWatched == m_pTabBar->LabelEditor() && pEvent->type() == QEvent::KeyPress && IsOwnDialog())
    {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter)
        {
            // Enter is consumed here, so the line edit does not handle it as well.
            m_pTabBar->FinishLabelEdit();
            return true;
        }
    }
    return QTabWidget::eventFilter(pWatched, pEvent);
}
