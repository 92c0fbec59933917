#pragma once

#include "morrowfen/objectmodel/InforObject.h"

#include <QStringList>
#include <QTabWidget>

#include <functional>
#include <map>

class CBOMTable;
class CBomDefine;
class CPressyardDoc;
class CSheafrunView;
class QMenu;

// What the tab view asks of the view of a bill-of-materials tab: the table it shows (null releases it) and
// the table summed again from the view's definition (non-zero on success).
class CBomTabView
{
public:
    virtual ~CBomTabView() = default;
    virtual void SetBomTable(CBOMTable* pTable) = 0;
    virtual int Recalculate() = 0;
};

// The title of a new bill-of-materials tab: the definition's name, or the name followed by the first
// number after those that the labels of tabs 1 to the last already use.
QString BomTabTitle(const QStringList& labels, const QString& strName);

// The tab view of one task: tab 0 the batch print view ("发票打印"), tab 1 the browser ("浏览"), then one tab
// per opened bill-of-materials table, which its context menu can delete. Owned by the task's child
// window; user-interface thread.
class CPressyardView : public QTabWidget
{
    Q_OBJECT
public:
    // Makes the view of a bill-of-materials tab, keeping the definition; the tab view owns what it returns.
    using BomViewFactory = std::function<QWidget*(CBomDefine*)>;
    // pBrowser: the task's browser view for the second tab; a plain page holds its place without one.
    explicit CPressyardView(CPressyardDoc* pDocument, QWidget* pParent = nullptr,
                            QWidget* pBrowser = nullptr);
    ~CPressyardView() override;

    void SetBomViewFactory(BomViewFactory factory) { m_bomFactory = std::move(factory); }

    CSheafrunView* SheafrunView() const { return m_pSheafrunView; }
    QWidget* BrowserView() const { return widget(1); }
    bool HasBomViewFactory() const { return static_cast<bool>(m_bomFactory); }
    // Adds a tab for a bill-of-materials table of the definition; its table is made in the task's project,
    // given to the view and summed. The new tab's index, or -1 without a definition.
    int NewBomView(CBomDefine* pDefine);
    // Adds the tab of a table the task already holds (an opened task's), under the table's name.
    int AddStoredBomView(QWidget* pView, const QString& strLabel, const CInforDbObjectID& table);
    // The table of a bill-of-materials tab's view; null when none.
    CInforDbObjectID BomTableOf(QWidget* pView) const;
    // The context menu of a tab (menu 343 with command 344); null over the two fixed tabs.
    QMenu* ContextMenuForTab(int nTab);
    // Command 344: the tab under the last context menu goes, and its table with it.
    void OnDeleteBomTab();
    int ContextTab() const { return m_nContextTab; }

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    CPressyardDoc* m_pDocument;
    CSheafrunView* m_pSheafrunView;
    int m_nContextTab = 0;
    BomViewFactory m_bomFactory;
    // The table of each bill-of-materials tab (null when it could not be made).
    std::map<QWidget*, CInforDbObjectID> m_bomTables;
};
