#pragma once

#include "corvane/tables/TableViewBase.h"
#include "morrowfen/objectmodel/InforObject.h"
#include "morrowfen/objectmodel/ProductStructureNode.h"

#include <list>
#include <vector>

class CDrawingWindow;
class CProductStructureNode;

// The task's product structure as a tree grid tab: one row per structure node with the structure's
// fields as columns, assemblies above their parts, checks that choose the nodes of a bill-of-materials
// summation, and deletion of nodes. The nodes belong to the task's project; the view keeps them open while
// it shows them. User-interface thread.
class CProductStructureView : public CTableViewBase
{
    Q_OBJECT
public:
    enum
    {
        kGridId = 100,
        ID_SORT_COLUMN_BASE = 20030,
        ID_SORT_ASCENDING = 422,
        ID_SORT_DESCENDING = 423,
        ID_ADD_NEW_PART = 362,
        ID_ADD_NEW_ASSEMBLY = 363,
        ID_ADD_EXISTING = 364,
        ID_SELECT_ALL = 418,
        ID_DESELECT_ALL = 424,
        ID_DELETE = 365,
        ID_BUSINESS = 20000,
        ID_TABLE_OUTPUT = 1474,
        ID_OUTPUT_PDF = 369,
        ID_OUTPUT_PLT = 370,
        ID_MODIFY_CONFIG = 368,
    };

    CProductStructureView(CPressyardDoc* pDocument, CTableViewHost* pHost = nullptr,
                          QWidget* pParent = nullptr);

    void OnUpdate() override;
    bool OnCommand(int nId) override;
    void BuildContextMenu(QMenu& menu) override;
    const SharedCommands& Commands() const override;
    void ShowRowInfo(int nRow) override;
    void OnActivateView(bool bActivate);
    // Empties the view before the product structure is rebuilt.
    void ResetTree();
    // The design drawing of the focus row's node; null outside the data rows.
    CDrawingWindow* GetFocusDrawingWindow();
    // The checked nodes, in row order.
    void CollectCheckedNodes(std::list<CInforDbObjectID>& nodes) const;
    CProductStructureNode* RowNode(int nRow) const;
    int RowCounter() const { return m_nRowCounter; }

protected:
    bool& RenumberBand() const override;

private:
    void AddNodeRow(CProductStructureNode* pNode, CTreeNode* pParent);
    void DeleteNodes();
    // Takes the node out of the structure, its children in its place, and frees it.
    void DeleteNode(CProductStructureNode* pNode);
    std::vector<int> ShownFields() const;

    std::vector<QvSmartPtr<CProductStructureNode>> m_nodes;
    std::vector<int> m_shown;
    int m_nRowCounter = 0;
    bool m_bPartBand = false;
    const CProductStructureNode* m_pLastShown = nullptr;
};
