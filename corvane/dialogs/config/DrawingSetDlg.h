#pragma once

#include "morrowfen/extraction/InforKestrinConfig.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <vector>

class CConfigPageOwner;
class CCustomTabCtrl;
class CTableSetDlg;
class QMenu;

// The "图信息提取" page of the all-settings dialog: the tables of an extraction configuration as tabs of
// table layout pages, a last "  +  " tab that adds a table, and a tab menu that adds, deletes and renames
// tables. OnOK writes the tables back in tab order under their tab labels, after checking the
// bill-of-materials definitions' field references. Owned by its owner; user-interface thread only.
class CDrawingSetDlg : public QWidget
{
    Q_OBJECT
public:
    enum
    {
        ID_NEW_TABLE = 372,
        ID_DELETE_TABLE = 373,
        ID_RENAME_TABLE = 374,
    };

    // The owner may be null: the page then edits a copy of the application-wide defaults.
    explicit CDrawingSetDlg(CConfigPageOwner* pOwner, QWidget* pParent = nullptr);
    ~CDrawingSetDlg() override;

    // Builds the tabs once; later calls do nothing.
    void LoadPage();
    // false when the user cancelled at the field-reference question; nothing was written then.
    virtual bool OnOK();

    void OnNewTable();
    void OnDeleteTable();
    void OnRenameTable();
    // Adds a table from the "  +  " tab when it became the active tab.
    void OnTabPressed();
    // Shows the tab menu for the tab under the point; false when no menu is shown.
    bool ShowTabMenu(const QPoint& pos);
    QMenu* TabMenu() const { return m_pTabMenu; }

    void CommitTabRename();
    QString MakeUniqueTabLabel(const QString& strLabel) const;
    bool CollectTablePages();
    bool CheckBomFieldReferences(QString& strMessage) const;

    CCustomTabCtrl* TabCtrl() const { return m_pTabCtrl; }
    // Table pages in tab order.
    std::vector<CTableSetDlg*> TablePages() const;
    const CInforKestrinConfig& Config() const { return *m_pConfig; }
    int IsLoaded() const { return m_bLoaded; }
    virtual bool IsCurrentTaskForm() const { return false; }

protected:
    // The current-task form edits the defaults in place.
    CDrawingSetDlg(CConfigPageOwner* pOwner, CInforKestrinConfig* pConfig, QWidget* pParent);
    virtual CCustomTabCtrl* NewTabCtrl();
    virtual CTableSetDlg* NewTablePage(QWidget* pParent);
    virtual bool FocusAfterMenu() const { return true; }
    void AddTableTab();

    CConfigPageOwner* m_pOwner;
    CInforKestrinConfig m_config;
    CInforKestrinConfig* m_pConfig;
    CCustomTabCtrl* m_pTabCtrl = nullptr;
    QWidget* m_pAddPage = nullptr;
    std::vector<CTableSetDlg*> m_loadedPages;
    int m_bLoaded = 0;
    bool m_bRenaming = false;
    QString m_strRememberedLabel;
    QMenu* m_pTabMenu;
};

// The modal "图形提取设置" dialog of the current task: edits the application-wide extraction
// configuration in place (the main frame copied the task's settings into it and takes them back on OK).
class CCurDrawingSetDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CCurDrawingSetDlg(CInforKestrinConfig& config, QWidget* pParent = nullptr);

    CDrawingSetDlg* Page() const { return m_pPage; }
    void accept() override;

private:
    CDrawingSetDlg* m_pPage;
};
