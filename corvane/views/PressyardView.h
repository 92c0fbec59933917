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
    // Makes the view of a bill-of-materials table for a tab; the tab view owns what it returns.
    using BomViewFactory = std::function<QWidget*(CBomDefine*, CBOMTable*)>;
    // pBrowser: the task's browser view for the second tab; a plain page holds its place without one.
    explicit CPressyardView(CPressyardDoc* pDocument, QWidget* pParent = nullptr,
                            QWidget* pBrowser = nullptr);
    ~CPressyardView() override;

    void SetBomViewFactory(BomViewFactory factory) { m_bomFactory = std::move(factory); }

    CSheafrunView* SheafrunView() const { return m_pSheafrunView; }
    QWidget* BrowserView() const { return widget(1); }
    // Adds a tab for a bill-of-materials table of the definition; its table is made in the task's project.
    // The new tab's index, or -1 when the view could not be made.
    int NewBomView(CBomDefine* pDefine);
    // The context menu of a tab (menu 343 with command 344); null over the two fixed tabs.
    QMenu* ContextMenuForTab(int nTab);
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
