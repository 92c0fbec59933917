#pragma once

#include "morrowfen/objectmodel/InforObject.h"

#include <QPoint>

#include <list>
#include <vector>

class CDrawingWindow;
class CKestrinContex;
class CPressyardDoc;

// One sheet of the batch print view as the task tree lists it: the candidate paper it was made for (-1:
// the paper of the print settings) and its rows of window ids, top row first.
struct SheetPageEntry
{
    int m_nPaperIndex = -1;
    std::vector<std::list<CInforDbObjectID>> m_rows;
};

// What the task tree needs of the batch print view beyond what the task document uses of it. The batch
// print view implements it beside CSheafrunViewLink; the tree finds it on the document's view.
class CSheafrunTreeServices
{
public:
    virtual ~CSheafrunTreeServices() = default;
    // The view's sheets in their order.
    virtual void GetSheetPages(std::vector<SheetPageEntry>& out) = 0;
    virtual void ClearSelection(int bRedraw) = 0;
    // The number of windows removed; with bRemoveFromTask 0 they stay in the task as waiting windows.
    virtual int RemoveDrawingWindows(const std::list<CInforDbObjectID>& windows, int bRemoveFromTask,
                                     CKestrinContex* pContext) = 0;
    virtual void ScrollToPosition(const QPoint& position) = 0;
};

// The task tree as the batch print view and the task document call it. Calls from here change the tree
// only; they are never passed back to the view. User-interface thread.
class CTaskTreeLink
{
public:
    // The mode masks of CheckAll.
    enum
    {
        eMaskPageAndSheet = 0x01,
        eMaskFiles = 0x20,
        eMaskProduct = 0x400,
    };

    virtual ~CTaskTreeLink() = default;
    virtual void FillTree(CPressyardDoc* pDocument, int bForce) = 0;
    virtual void SetWindowCheck(int bCheck, CDrawingWindow* pWindow) = 0;
    virtual void CheckAll(int bCheck, int nModeMask) = 0;
    // Checks or unchecks the root and everything below it, in the page and sheet-size lists.
    virtual void CheckRoot(int bCheck) = 0;
    // The checked windows whose page is on the layout, in tree order.
    virtual void GetCheckedWindows(std::list<CInforDbObjectID>& out) = 0;
    virtual int ListMode() const = 0;
    // A task document going away: the tree lets go of it when it shows it.
    virtual void DocumentClosed(CPressyardDoc* pDocument) = 0;
    // Refills the tree for the document as FillTree(document, 1) does, building it over several calls of
    // about the budget each, the tree shown so far left as it is until the new one is shown whole: 1 while
    // there is more to build, 0 once it is shown. A FillTree meanwhile drops the fill in steps.
    virtual int FillTreeInSteps(CPressyardDoc* pDocument, int /*nBudgetMilliseconds*/)
    {
        FillTree(pDocument, 1);
        return 0;
    }
    // Switches printing on or off for the checked windows (the selected item's when none is checked): the
    // number changed, or -1 when the tree shows no task with a batch print view.
    virtual int EnablePrint(int /*bEnable*/) { return -1; }
};

// The program's one task tree, set by the pane while it lives; null without one.
inline CTaskTreeLink*& TheTaskTreeSlot()
{
    static CTaskTreeLink* s_pTree = nullptr;
    return s_pTree;
}
inline CTaskTreeLink* TheTaskTree()
{
    return TheTaskTreeSlot();
}
