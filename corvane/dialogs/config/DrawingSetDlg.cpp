/*
 * Shows the tables of an extraction configuration as tabs and gathers them again when the dialog
 * is confirmed. m_pConfig decides what is edited: the page's own m_config, filled in LoadPage, or
 * a configuration passed in by the current-task dialog. LoadPage has to build the tab control
 * before the tab commands have any effect, and it puts the add tab last, which insertion and the
 * tab menu rely on. OnOK collects the pages into *m_pConfig, checks the field references and then
 * stores the result where the owner wants it.
 */
#include "corvane/dialogs/config/DrawingSetDlg.h"

#include "corvane/dialogs/config/ConfigPageOwner.h"
#include "corvane/dialogs/config/CustomTabCtrl.h"
#include "corvane/dialogs/config/TableConfigRules.h"
#include "corvane/dialogs/config/TableSetDlg.h"
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
const QString kAddTabLabel = QStringLiteral("  +  ");

// The page of the current-task dialog: its own tab control and pages, and the defaults edited in place.
class CCurDrawingSetPage : public CDrawingSetDlg
{
public:
    CCurDrawingSetPage(CInforKestrinConfig& config, QWidget* pParent)
        : CDrawingSetDlg(nullptr, &config, pParent)
    {
    }
    bool IsCurrentTaskForm() const override { return true; }

protected:
    // These overrides take effect because LoadPage, not the base constructor, calls them; a
    // virtual call from that constructor would reach the base versions.
    CCustomTabCtrl* NewTabCtrl() override { return new CCurCustomTabCtrl(this, this); }
    CTableSetDlg* NewTablePage(QWidget* pParent) override { return new CCurTableSetDlg(pParent); }
    bool FocusAfterMenu() const override { return false; }
};
} // namespace

CDrawingSetDlg::CDrawingSetDlg(CConfigPageOwner* pOwner, QWidget* pParent)
    : CDrawingSetDlg(pOwner, nullptr, pParent)
{
}

// A null pConfig selects the page's own m_config, so m_pConfig points to a configuration in either
// case. LoadPage later compares the pointers to tell the two cases apart.
CDrawingSetDlg::CDrawingSetDlg(CConfigPageOwner* pOwner, CInforKestrinConfig* pConfig, QWidget* pParent)
    : QWidget(pParent), m_pOwner(pOwner), m_pConfig(pConfig ? pConfig : &m_config),
      m_pTabMenu(new QMenu(this))
{
    m_pTabMenu->setTitle(QStringLiteral("配置选项卡控制"));
    m_pTabMenu->addAction(QStringLiteral("新建(&N)"), this, &CDrawingSetDlg::OnNewTable)
        ->setData(int(ID_NEW_TABLE));
    m_pTabMenu->addAction(QStringLiteral("删除(&D)"), this, &CDrawingSetDlg::OnDeleteTable)
        ->setData(int(ID_DELETE_TABLE));
    m_pTabMenu->addAction(QStringLiteral("重命名(&E)"), this, &CDrawingSetDlg::OnRenameTable)
        ->setData(int(ID_RENAME_TABLE));
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
}

CDrawingSetDlg::~CDrawingSetDlg() = default;

CCustomTabCtrl* CDrawingSetDlg::NewTabCtrl()
{
    return new CCustomTabCtrl(this, this);
}

CTableSetDlg* CDrawingSetDlg::NewTablePage(QWidget* pParent)
{
    return new CTableSetDlg(pParent);
}

void CDrawingSetDlg::LoadPage()
{
    if (m_bLoaded)
        return;
    m_pTabCtrl = NewTabCtrl();
    layout()->addWidget(m_pTabCtrl);
    // Only the page's own configuration is filled from the owner; one passed in already holds the
    // values to edit and must not be overwritten.
    if (m_pConfig == &m_config)
        LoadInforKestrinConfigFor(m_pOwner, m_config);
    for (int i = 0; i < m_pConfig->GetTableConfigsCount(); ++i)
    {
        CTableSetDlg* pPage = NewTablePage(m_pTabCtrl);
        pPage->m_tableConfig = m_pConfig->GetTableConfigAt(i);
        pPage->Create();
        m_pTabCtrl->addTab(pPage, pPage->m_tableConfig.m_strName);
        m_loadedPages.push_back(pPage);
    }
    m_pAddPage = new QWidget(m_pTabCtrl);
    m_pTabCtrl->addTab(m_pAddPage, kAddTabLabel);
    m_bLoaded = 1;
}

std::vector<CTableSetDlg*> CDrawingSetDlg::TablePages() const
{
    std::vector<CTableSetDlg*> pages;
    if (!m_pTabCtrl)
        return pages;
    for (int i = 0; i < m_pTabCtrl->count(); ++i)
    {
        if (auto* pPage = qobject_cast<CTableSetDlg*>(m_pTabCtrl->widget(i)))
            pages.push_back(pPage);
    }
    return pages;
}

QString CDrawingSetDlg::MakeUniqueTabLabel(const QString& strLabel) const
{
    QStringList labels;
    for (int i = 0; i < m_pTabCtrl->count(); ++i)
        labels.append(m_pTabCtrl->tabText(i));
    // The leading :: picks the free function, as the plain name would find this member. The
    // current index goes along, so a caller first makes the tab it is naming current. Callers take
    // an empty result as no change.
    return ::MakeUniqueTabLabel(labels, m_pTabCtrl->currentIndex(), strLabel);
}

void CDrawingSetDlg::AddTableTab()
{
    CTableSetDlg* pPage = NewTablePage(m_pTabCtrl);
    pPage->m_bNewTable = 1;
    pPage->Create();
    // Deleting a table does not lower the counter: after 新配置表1 is deleted, the next label tried is
    // 新配置表2.
    ++m_pTabCtrl->m_nNewTableCounter;
    const QString strLabel = QStringLiteral("新配置表") + QString::number(m_pTabCtrl->m_nNewTableCounter);
    // Inserting at count() - 1 keeps the add tab last: with two tables and the add tab count() is
    // 3, so the new page gets index 2 and the add tab moves to 3.
    const int nIndex = m_pTabCtrl->insertTab(m_pTabCtrl->count() - 1, pPage, strLabel);
    m_pTabCtrl->AddPage(pPage);
    // The new table is the one the user goes on with, whichever tab the command came from.
    m_pTabCtrl->setCurrentIndex(nIndex);
    const QString strUnique = MakeUniqueTabLabel(m_pTabCtrl->tabText(nIndex));
    if (!strUnique.isEmpty())
        m_pTabCtrl->setTabText(nIndex, strUnique);
}

void CDrawingSetDlg::OnTabPressed()
{
    if (m_pTabCtrl && m_pAddPage && m_pTabCtrl->currentWidget() == m_pAddPage)
        AddTableTab();
}

void CDrawingSetDlg::OnNewTable()
{
    if (m_pTabCtrl && qobject_cast<CTableSetDlg*>(m_pTabCtrl->currentWidget()))
        AddTableTab();
}

void CDrawingSetDlg::OnDeleteTable()
{
    if (!m_pTabCtrl)
        return;
    auto* pPage = qobject_cast<CTableSetDlg*>(m_pTabCtrl->currentWidget());
    if (!pPage)
        return;
    // The active tab itself goes, even when another tab carries the same label.
    const int nIndex = m_pTabCtrl->currentIndex();
    // removeTab takes the page out of the control without deleting it, so pPage stays valid until
    // deleteLater below.
    m_pTabCtrl->removeTab(nIndex);
    // The left neighbour becomes current, so deleting index 2 selects 1; at index 0 the tab widget
    // chooses.
    if (nIndex > 0)
        m_pTabCtrl->setCurrentIndex(nIndex - 1);
    // The page came either from loading or from the add command, so both lists drop the pointer
    // before the page is deleted.
    m_loadedPages.erase(std::remove(m_loadedPages.begin(), m_loadedPages.end(), pPage), m_loadedPages.end());
    m_pTabCtrl->DropPage(pPage);
    pPage->deleteLater();
}

void CDrawingSetDlg::OnRenameTable()
{
    if (!m_pTabCtrl || !qobject_cast<CTableSetDlg*>(m_pTabCtrl->currentWidget()))
        return;
    m_strRememberedLabel = m_pTabCtrl->tabText(m_pTabCtrl->currentIndex());
    if (m_pTabCtrl->StartLabelEdit(m_pTabCtrl->currentIndex()))
        m_bRenaming = true;
}

// Works on the current tab and reads the text already set on it, so it also serves
// CCurDrawingSetDlg at opening, when no rename is running.
void CDrawingSetDlg::CommitTabRename()
{
    const int nIndex = m_pTabCtrl->currentIndex();
    m_strRememberedLabel = m_pTabCtrl->tabText(nIndex);
    const QString strUnique = MakeUniqueTabLabel(m_strRememberedLabel);
    if (!strUnique.isEmpty())
    {
        m_strRememberedLabel = strUnique;
        m_pTabCtrl->setTabText(nIndex, strUnique);
    }
    m_bRenaming = false;
}

bool CDrawingSetDlg::ShowTabMenu(const QPoint& pos)
{
    if (!m_pTabCtrl)
        return false;
    const int nIndex = m_pTabCtrl->tabBar()->tabAt(pos);
    // tabAt gives -1 beside the tabs, and the last index is the add tab, which has no menu. With
    // four tabs, indexes 0 to 2 get one.
    if (nIndex < 0 || nIndex == m_pTabCtrl->count() - 1)
        return false;
    // popup returns at once and the commands later act on the current tab, so the tab under the
    // point must become current first.
    m_pTabCtrl->setCurrentIndex(nIndex);
    m_pTabMenu->popup(m_pTabCtrl->tabBar()->mapToGlobal(pos));
    if (FocusAfterMenu())
        setFocus();
    return true;
}

bool CDrawingSetDlg::CollectTablePages()
{
    // Every tab the user sees is written, also when none is left: the configuration shows the dialog.
    CInforKestrinConfig collected;
    for (CTableSetDlg* pPage : TablePages())
    {
        pPage->m_strTableName = m_pTabCtrl->tabText(m_pTabCtrl->indexOf(pPage));
        if (!pPage->m_bInitialised)
            continue;
        pPage->OnOK();
        collected.AppendTableConfig(pPage->m_tableConfig);
    }
    *m_pConfig = collected;
    return true;
}

bool CDrawingSetDlg::CheckBomFieldReferences(QString& strMessage) const
{
    CBOMConfig boms;
    LoadBomConfigFor(m_pOwner, boms);
    return ::CheckBomFieldReferences(*m_pConfig, boms, strMessage);
}

bool CDrawingSetDlg::OnOK()
{
    QString strMessage;
    if (!m_bLoaded)
    {
        if (!CheckBomFieldReferences(strMessage) &&
            ShowConfigMessage(this,
                              UiText(40698, QStringLiteral("%s包含错误或不存在,点击确定保存"))
                                  .replace(QStringLiteral("%s"), strMessage),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
            return false;
        return true;
    }
    // The tables are collected into a copy so that a cancelled question leaves the configuration as it was.
    const CInforKestrinConfig before = *m_pConfig;
    CollectTablePages();
    if (!CheckBomFieldReferences(strMessage) &&
        ShowConfigMessage(this,
                          UiText(40698, QStringLiteral("%s包含错误或不存在,点击确定保存"))
                              .replace(QStringLiteral("%s"), strMessage),
                          QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    {
        *m_pConfig = before;
        return false;
    }
    // Nothing more is stored here: the current-task form has already changed the caller's
    // configuration, and a page without an owner has no set name to save under.
    if (IsCurrentTaskForm() || !m_pOwner)
        return true;
    // A bundle from the owner takes the result in memory; Save is not called and the
    // application-wide defaults stay unchanged.
    if (CInforKestrinConfig* pBundle = m_pOwner->GetBundleInforKestrinConfig())
    {
        *pBundle = *m_pConfig;
        return true;
    }
    // The application-wide defaults are replaced only after Save succeeds. On failure they keep
    // their values, while *m_pConfig already holds the collected tables.
    if (!m_pConfig->Save(m_pOwner->GetSetName()))
    {
        ShowConfigMessage(this, LoadResString(IDS_SET_NOT_SAVED).arg(m_pOwner->GetSetName()));
        return false;
    }
    MainUserPreference::m_cInforKestrinConfig = *m_pConfig;
    return true;
}

CCurDrawingSetDlg::CCurDrawingSetDlg(CInforKestrinConfig& config, QWidget* pParent)
    : QDialog(pParent), m_pPage(new CCurDrawingSetPage(config, this))
{
    setWindowTitle(QStringLiteral("图形提取设置"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pPage);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pButtons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    pButtons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    pLayout->addWidget(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CCurDrawingSetDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CCurDrawingSetDlg::reject);
    m_pPage->LoadPage();
    // A duplicate first label gets a unique name at once.
    if (!m_pPage->TablePages().empty())
        m_pPage->CommitTabRename();
    resize(760, 520);
}

// A false from the page keeps the dialog open, so the user can go on editing.
void CCurDrawingSetDlg::accept()
{
    if (m_pPage->OnOK())
        QDialog::accept();
}
