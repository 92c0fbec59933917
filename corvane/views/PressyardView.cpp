/*
 * Builds a tab widget with two fixed tabs and appends tabs that each stand for a table kept in the
 * document's project. A new tab gets a title that no existing label contains, then a table object
 * in the project, and only then is its view summed. A map from page widget to table identity ties
 * the two sides together, and deletion uses it to take the table out of the project along with the
 * tab. The context menu records its tab index in a member, which the delete command reads later,
 * so the menu must be requested first.
 */
#include "corvane/views/PressyardView.h"

#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardDoc.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/extraction/BOMTable.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>

#include <algorithm>

namespace
{
// The leading decimal value of a text, 0 without one.
int LeadingNumber(const QString& str)
{
    // Stops at the first non-digit, so "12a" gives 12 and "a12" gives 0. The cap is applied at
    // each digit, which keeps the next multiplication by ten within int however long the digits
    // run.
    int n = 0;
    for (QChar c : str)
    {
        if (!c.isDigit())
            break;
        n = std::min(n * 10 + c.digitValue(), 1000000);
    }
    return n;
}

// The label with the candidate's characters trimmed from both ends.
QString TrimCharacters(const QString& strLabel, const QString& strSet)
{
    // The candidate acts as a set of characters, not as a prefix: "BOM2" trimmed with "BOM" leaves
    // "2", but trimmed with "BOM2" it leaves nothing.
    qsizetype nStart = 0, nEnd = strLabel.size();
    while (nStart < nEnd && strSet.contains(strLabel[nStart]))
        ++nStart;
    while (nEnd > nStart && strSet.contains(strLabel[nEnd - 1]))
        --nEnd;
    return strLabel.mid(nStart, nEnd - nStart);
}
} // namespace

QString BomTabTitle(const QStringList& labels, const QString& strName)
{
    // With labels "BOM" and "BOM2" and the name "BOM", the first pass finds 2 as the highest
    // number and tries "BOM3", which no label contains, so that is returned.
    QString strCandidate = strName;
    int n = 0;
    // Each new candidate's number is above the one tried before, so the scan ends also for names that
    // end in digits.
    int nTried = 0;
    for (;;)
    {
        bool bMatched = false;
        for (const QString& strLabel : labels)
        {
            // A match is containment, not equality, so a longer label that merely includes the
            // candidate also rules it out.
            if (!strLabel.contains(strCandidate))
                continue;
            bMatched = true;
            const QString strRest = TrimCharacters(strLabel, strCandidate);
            if (strRest.isEmpty())
                n = 0;
            else if (LeadingNumber(strRest) > n)
                n = LeadingNumber(strRest);
        }
        if (!bMatched)
            return strCandidate;
        // For the name "A1" with labels "A1" and "A11", trimming leaves nothing and n stays 0. The
        // tries are then "A11" and "A12"; with n + 1 alone, "A11" would come up for ever.
        nTried = std::max(n + 1, nTried + 1);
        strCandidate = strName + QString::number(nTried);
    }
}

CPressyardView::CPressyardView(CPressyardDoc* pDocument, QWidget* pParent, QWidget* pBrowser)
    : QTabWidget(pParent), m_pDocument(pDocument)
{
    setObjectName(QStringLiteral("PressyardView"));
    setTabPosition(QTabWidget::South);
    setDocumentMode(true);
    m_pSheafrunView = new CSheafrunView(pDocument, this);
    addTab(m_pSheafrunView, LoadResString(40764));
    // Noted before the placeholder replaces the null pointer, since the document is told below
    // whether a real browser was given.
    const bool bHasBrowser = pBrowser != nullptr;
    if (!pBrowser)
    {
        pBrowser = new QWidget(this);
        // A plain child widget does not paint its window colour by itself; without this the grey
        // set below would not show.
        pBrowser->setAutoFillBackground(true);
        QPalette palette = pBrowser->palette();
        palette.setColor(QPalette::Window, QColor(160, 160, 160));
        pBrowser->setPalette(palette);
    }
    addTab(pBrowser, LoadResString(40902));
    // The horizontal scroll bar beside the tabs, which the table views scroll with; empty for the others.
    auto* pShared = new QScrollBar(Qt::Horizontal, this);
    pShared->setObjectName(QStringLiteral("SharedHorzScroll"));
    pShared->setMinimumWidth(240);
    pShared->setRange(0, 0);
    pShared->setEnabled(false);
    setCornerWidget(pShared, Qt::BottomRightCorner);
    if (pDocument)
        pDocument->SetHasBrowserView(bHasBrowser);
    m_pSheafrunView->OnInitialUpdate();
}

CPressyardView::~CPressyardView() = default;

int CPressyardView::NewBomView(CBomDefine* pDefine)
{
    if (!pDefine)
        return -1;
    QStringList labels;
    // Starts at 1, so the label of tab 0 never forces a number onto a new title.
    for (int i = 1; i < count(); ++i)
        labels.append(tabText(i));
    const QString strTitle = BomTabTitle(labels, pDefine->m_strName);
    QWidget* pView = m_bomFactory ? m_bomFactory(pDefine) : nullptr;
    // Without a factory, or when it returns null, an empty page still carries the tab.
    if (!pView)
        pView = new QWidget(this);
    const int nIndex = addTab(pView, strTitle);
    CBOMTable* pTableMade = nullptr;
    CInforDbObjectID id;
    if (m_pDocument)
    {
        QvSmartPtr<CBOMTable> table(new CBOMTable);
        table->SetName(strTitle);
        id = CInforDbObjectID(m_pDocument->Project().AppendInforObject(table.Get()));
        if (!id.IsNull())
        {
            m_pDocument->Project().BomTableArray.push_back(id);
            m_pDocument->SetModifiedFlag(1);
            pTableMade = table.Get();
        }
    }
    // Recorded even when the identity is null, so that a tab without a table can still be looked
    // up and deleted.
    m_bomTables[pView] = id;
    auto* pTab = dynamic_cast<CBomTabView*>(pView);
    if (pTableMade)
    {
        // The view needs its table before it is asked to sum; a page that is not a CBomTabView
        // skips both calls.
        if (pTab)
            pTab->SetBomTable(pTableMade);
        setCurrentIndex(nIndex);
        if (pTab)
            pTab->Recalculate();
    }
    else if (m_pDocument)
    {
        // The project took no table: the error is reported, but the tab stays and its index is
        // still returned. Without a document there is neither table nor report.
        CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
        CReport report;
        const QString strText =
            CResourceString(CSharedGlobals::ResourceIDFromErrorWarningCode(QvCode::MemoryAllocError),
                            QStringLiteral("内存分配错误"))
                .Text();
        report.addRecord(QvCode::MemoryAllocError, strText, QStringLiteral("CPressyardView::NewBomView"));
        m_pDocument->Host().ShowReport(report);
    }
    return nIndex;
}

int CPressyardView::AddStoredBomView(QWidget* pView, const QString& strLabel, const CInforDbObjectID& table)
{
    if (!pView)
        return -1;
    // The table already exists in the task, so nothing is appended to the project and the document
    // is not marked modified.
    const int nIndex = addTab(pView, strLabel);
    m_bomTables[pView] = table;
    return nIndex;
}

CInforDbObjectID CPressyardView::BomTableOf(QWidget* pView) const
{
    const auto it = m_bomTables.find(pView);
    return it != m_bomTables.end() ? it->second : CInforDbObjectID();
}

QMenu* CPressyardView::ContextMenuForTab(int nTab)
{
    // Also turns away -1, which tabAt gives for a point outside the tabs.
    if (nTab < 2 || nTab >= count())
        return nullptr;
    m_nContextTab = nTab;
    auto* pMenu = new QMenu(QStringLiteral("视图控制"), this);
    pMenu->setObjectName(QStringLiteral("Menu343"));
    QAction* pDelete = pMenu->addAction(LoadResString(IDS_MENU_DELETE));
    pDelete->setData(344);
    connect(pDelete, &QAction::triggered, this, &CPressyardView::OnDeleteBomTab);
    return pMenu;
}

void CPressyardView::contextMenuEvent(QContextMenuEvent* pEvent)
{
    const QPoint pt = tabBar()->mapFrom(this, pEvent->pos());
    QMenu* pMenu = ContextMenuForTab(tabBar()->tabAt(pt));
    if (!pMenu)
        return;
    // popup returns at once, so the menu has to delete itself when it closes.
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->popup(pEvent->globalPos());
}

void CPressyardView::OnDeleteBomTab()
{
    const int i = m_nContextTab;
    // The index dates from when the menu was made, so it is checked again against the present
    // tabs.
    if (i <= 1 || i >= count())
        return;
    // The left neighbour becomes current; as i is at least 2, this is never tab 0.
    setCurrentIndex(i - 1);
    QWidget* pView = widget(i);
    // removeTab only detaches the page, so pView stays valid until deleteLater below.
    removeTab(i);
    // The view lets go of its table before the project removes it.
    if (auto* pTab = dynamic_cast<CBomTabView*>(pView))
        pTab->SetBomTable(nullptr);
    const auto it = m_bomTables.find(pView);
    if (it != m_bomTables.end())
    {
        if (m_pDocument && !it->second.IsNull())
        {
            std::vector<CInforDbObjectID>& tables = m_pDocument->Project().BomTableArray;
            tables.erase(std::remove(tables.begin(), tables.end(), it->second), tables.end());
            m_pDocument->Project().RemoveInforObject(it->second);
            // The task changed: saving it is what keeps the table from coming back.
            m_pDocument->SetModifiedFlag(1);
        }
        m_bomTables.erase(it);
    }
    // A repeated call without a new context menu now stops at the range check.
    m_nContextTab = 0;
    pView->deleteLater();
}
