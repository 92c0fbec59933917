#pragma once

#include "corvane/shell/TaskTreeLink.h"

#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QStringList>

#include <functional>
#include <list>
#include <memory>
#include <vector>

class CDrawingWindow;
class CPressyardDoc;
class CSheafrunViewLink;
class CTaskTreeHost;

// An item of the task tree on its path to the root: the item, its kind and its item data.
struct TreeItemPathEntry
{
    QStandardItem* m_pItem = nullptr;
    int m_nKind = -1;
    quintptr m_nData = 0;
};
using TreeItemPath = std::vector<TreeItemPathEntry>;

// The task tree without its widgets: the tree of one task in one of four list modes, filled from the
// task document, the batch print view's sheets and the task's lists; what each item stands for; the check
// marks and how a change made by the user reaches the task document and the batch print view; and the
// commands of the tree's menus. The tree lives in an item model that the pane's tree view shows. Owned by
// the pane; user-interface thread.
class CTaskTreeCore : public CTaskTreeLink
{
public:
    enum
    {
        eModeSheetSize = 1321,
        eModePage = 1323,
        eModeFile = 1324,
        eModeProduct = 33093,
    };
    enum
    {
        eDataRole = Qt::UserRole + 1,
        eImageRole,
        eExpandedRole,
        eSortKeyRole,
    };
    // Window filters; the node filters of the product tree follow them.
    enum
    {
        eWindowAll = 0x01,
        eWindowNotPrinting = 0x02,
        eWindowArranged = 0x04,
        eWindowWaiting = 0x08,
        eWindowPrinted = 0x10,
        eNodeAll = 0x400,
        eNodeNotPrinting = 0x800,
        eNodeArranged = 0x1000,
        eNodeWaiting = 0x2000,
        eNodePrinted = 0x4000,
    };
    // Commands of the menus.
    enum
    {
        ID_ADD_INVOICES = 1002,
        ID_REMOVE = 349,
        ID_ENABLE_PRINT = 1327,
        ID_DISABLE_PRINT = 1326,
        ID_ONLY_PRINT = 1329,
        ID_ONLY_NOT_PRINT = 1328,
        ID_OPEN_IN_CAD = 33112,
        ID_ADD_TO_LAYOUT = 33111,
        ID_REMOVE_FROM_LAYOUT = 33113,
        ID_REMOVE_FROM_TASK = 33114,
        ID_REMOVE_NODE = 33137,
        ID_FIND = 32917,
        ID_BOM_FIRST = 29000,
        ID_BOM_LAST = 29100,
    };

    explicit CTaskTreeCore(CTaskTreeHost* pHost);
    ~CTaskTreeCore() override;
    CTaskTreeCore(const CTaskTreeCore&) = delete;
    CTaskTreeCore& operator=(const CTaskTreeCore&) = delete;

    QStandardItemModel& Model() { return m_model; }
    QItemSelectionModel& Selection() { return m_selection; }
    CTaskTreeHost& Host() { return *m_pHost; }
    QStandardItem* Root() const;
    QStandardItem* SelectedItem() const;
    void SelectItem(QStandardItem* pItem);
    CPressyardDoc* CurrentDocument() const { return m_pCurrentDocument; }

    // A mode command: a new mode is stored and, with an active document, shown.
    void OnMode(int nMode);

    // CTaskTreeLink
    void FillTree(CPressyardDoc* pDocument, int bForce) override;
    void SetWindowCheck(int bCheck, CDrawingWindow* pWindow) override;
    void CheckAll(int bCheck, int nModeMask) override;
    void CheckRoot(int bCheck) override;
    void GetCheckedWindows(std::list<CInforDbObjectID>& out) override;
    int ListMode() const override { return m_nListMode; }
    void DocumentClosed(CPressyardDoc* pDocument) override;
    int FillTreeInSteps(CPressyardDoc* pDocument, int nBudgetMilliseconds) override;

    // Targets.
    int ClassifyItemPath(QStandardItem* pItem, TreeItemPath& path, CPressyardDoc* pDocument);
    void CollectWindowsOfItem(const TreeItemPath& path, std::list<CInforDbObjectID>& out,
                              CPressyardDoc* pDocument, int bRecursive);
    void CollectDrawingDocsOfItem(const TreeItemPath& path, std::list<CInforDbObjectID>& out,
                                  CPressyardDoc* pDocument);
    void CollectProductNodesOfItem(const TreeItemPath& path, std::list<CInforDbObjectID>& out,
                                   CPressyardDoc* pDocument);
    void CollectCheckedWindows(std::list<CInforDbObjectID>& out, int nFilter, CPressyardDoc* pDocument);
    void CollectCheckedDrawingDocs(std::list<CInforDbObjectID>& out, CPressyardDoc* pDocument);

    // Checks. A change is passed on to the task only while the user-change or the Esc flag is set.
    void CheckItem(QStandardItem* pItem, int bCheck);
    void SetUserChange(int bUser) { m_bUserChange = bUser; }
    int UserChange() const { return m_bUserChange; }
    // Esc: clears the batch print view's selection and unchecks every item as the user would.
    void OnEscape();
    void OnItemClick(QStandardItem* pItem);
    void OnItemDblClk(QStandardItem* pItem);
    // A click on an invoice's text (not its check box) while the batch print view is the active view: the
    // view scrolls to the invoice and selects it alone, as a click on it in the sheet does.
    void LeadToItem(QStandardItem* pItem);

    // Commands: false for an id the tree does not handle.
    bool OnCommand(int nId);
    bool IsCommandEnabled(int nId);
    int EnablePrint(int bEnable) override;
    int EnableOnly(int bEnable);
    int HasUnarrangedTarget();
    int HasRemoveTarget();
    int CanFind();
    // The names of the task's bill-of-materials definitions, in list order.
    QStringList BomDefineNames();

    // The layouts FillTree and the item kinds follow.
    static bool IsPaperGrouped(CPressyardDoc* pDocument);
    // An icon of the desktop's theme, or its symbolic form where the theme has only that.
    static QIcon ThemeIcon(const QString& strName);
    static int ArrangeSortMode(CPressyardDoc* pDocument);
    static int InvoiceSortKey(CPressyardDoc* pDocument);

private:
    QStandardItem* NewItem(const QString& strText, int nImage, quintptr nData);
    // The page list: its pages and what the fill needs of them, then their items a few at a time.
    struct PageListFill;
    void BeginPageList(PageListFill& fill, QStandardItem* pRoot, CPressyardDoc* pDocument);
    // Adds page items while fnGoOn (when given) allows: true when some are left.
    bool AddPageListItems(PageListFill& fill, const std::function<bool()>& fnGoOn);
    void FillPageList(QStandardItem* pRoot, CPressyardDoc* pDocument);
    void DropStepFill();
    void AddWindowItems(QStandardItem* pPage, const SheetPageEntry& page, CSheafrunViewLink* pView);
    void FillSheetSizeList(QStandardItem* pRoot, CPressyardDoc* pDocument);
    void FillSheetGroup(QStandardItem* pParent, int nSource, CPressyardDoc* pDocument);
    void FillFileList(QStandardItem* pRoot, CPressyardDoc* pDocument);
    void FillProductTree(QStandardItem* pRoot, CPressyardDoc* pDocument);
    void SortProductTree(QStandardItem* pItem, bool bAscending);
    void SetCheckRecursive(QStandardItem* pItem, int bCheck, int bRecursive);

    bool PassesFilter(CDrawingWindow* pWindow, int nFilter, CPressyardDoc* pDocument) const;
    void WalkWindows(QStandardItem* pStart, bool bCheckedOnly, int nFilter, CPressyardDoc* pDocument,
                     std::list<CInforDbObjectID>& out);
    void WalkFiles(QStandardItem* pRoot, bool bCheckedOnly, int nFilter, CPressyardDoc* pDocument,
                   std::list<CInforDbObjectID>& out);
    void WalkProduct(QStandardItem* pItem, bool bCheckedOnly, int nFilter, CPressyardDoc* pDocument,
                     std::list<CInforDbObjectID>& out);
    void WalkNodes(QStandardItem* pItem, bool bCheckedOnly, int nFilter, CPressyardDoc* pDocument,
                   std::list<CInforDbObjectID>& out);

    // The command's windows: the checked ones through the filter, else the selected item's.
    std::list<CInforDbObjectID> Targets(int nFilter, CPressyardDoc* pDocument);
    // The checked windows on the sheets, or else the selected item's windows that are on the sheets.
    std::list<CInforDbObjectID> ArrangedTargets(CPressyardDoc* pDocument);
    std::list<CInforDbObjectID> SelectedItemWindows(CPressyardDoc* pDocument, int bRecursive);
    // The active document when it has a batch print view.
    CPressyardDoc* DocumentWithView();
    bool AnyUnarranged(const std::list<CInforDbObjectID>& windows, CPressyardDoc* pDocument);
    void ScrollToWindow(CDrawingWindow* pWindow, CPressyardDoc* pDocument);

    void OnAddToLayout();
    void OnRemove(bool bProductTree);
    void OnRemoveFromLayout();
    void OnRemoveFromTask();
    void OnFind();
    void OnOpenInCad();
    // Opens at most three documents, after the message when there are more; through the program when one
    // is given, else with the desktop's handler.
    void OpenDocuments(const std::list<CInforDbObjectID>& documents, const QString& strProgram);

    CTaskTreeHost* m_pHost;
    QStandardItemModel m_model;
    QItemSelectionModel m_selection;
    int m_nListMode = eModePage;
    CPressyardDoc* m_pCurrentDocument = nullptr;
    // A fill in steps under way: its tree, not yet in the model.
    std::unique_ptr<PageListFill> m_pStepFill;
    int m_bEscFlag = 0;
    int m_bUserChange = 0;
};
