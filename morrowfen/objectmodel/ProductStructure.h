#pragma once

#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/objectmodel/InforObject.h"
#include "morrowfen/objectmodel/ProductStructureNode.h"
#include "morrowfen/objectmodel/ProductUnit.h"

#include <QHash>
#include <QString>

#include <vector>

class CReport;

// The product structure of one task: the units made from its drawings and the tree that shows how they
// are assembled. One per project, owned by the project; the units and tree nodes are objects of the same
// project linked by id, and the root node, which has no id, belongs to the structure. The main program
// fills it with AddArchive per drawing window and reads and edits the public fields directly. Used by
// one thread at a time.
class CProductStructure : public CInforObject
{
    QV_DECLARE_DYNCREATE(CProductStructure)
    friend class CProductUnit;

public:
    // Warning recorded for a parts-list row that names an assembly already holding the unit being filled;
    // the row is left out so that the structure stays a tree.
    static constexpr int kCyclicPartsListRow = 58;

    CProductStructure();
    // Copies are unbound; the tree's nodes are copied into the nodes' project, the units are shared.
    CProductStructure(const CProductStructure& other);
    CProductStructure& operator=(const CProductStructure& other);
    // Lets go of the tree without touching the nodes; nothing is marked erased.
    ~CProductStructure() override;

    // -1 error, 0 not added, 1 a further archive of a unit, 2 the design drawing of a unit.
    int AddArchive(const CEngineerArchive& archive, CProductUnit* pUnit, CKestrinContex* pContext);
    // Replaces every node below pNode (null: the root) that shows the unit; the number replaced, or -1.
    int UpdateStructureTree(CProductStructureNode* pNode, CProductUnit* pUnit, CInforProject* pProject);
    // A new unlinked subtree; null on failure.
    CProductStructureNode* CreateStructureTree(CProductUnit* pUnit, CInforProject* pProject);
    CProductStructureNode* CreateStructureTree(const QString& strKey, CInforProject* pProject);
    void Clear(int bFreeNodes, CInforProject* pProject);
    CInforDbObjectID FindProductUnit(const QString& strKey, int bIgnoreCase) const;
    int FindProductUnit(const CEngineerArchive& archive, std::vector<QvSmartPtr<CProductUnit>>& units) const;
    CProductStructureNode* FindNode(CProductStructureNode* pFrom, const QString& strKey, int bIgnoreCase,
                                    int bRecursive);
    // Columns from the first active property table of the configuration (null: the user's default).
    int InitUsingConfig(CInforKestrinConfig* pConfig);
    int IsReferenced(const CDrawingDoc* pDoc) const;
    int IsReferenced(const CViewPort* pViewPort) const;
    int IsEmpty() const;

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    QString m_strName;
    CProductStructureNode m_rootNode;
    CTablePrototype m_tablePrototype;
    std::vector<CInforDbObjectID> m_productUnits;

protected:
    void AddNode(CProductStructureNode* pNode, CProductStructureNode* pParent, CProductStructureNode* pAfter);
    void AddTail(CProductStructureNode* pNode, CProductStructureNode* pParent);
    void AddHead(CProductStructureNode* pNode, CProductStructureNode* pParent);
    void InsertBefore(CProductStructureNode* pNode, CProductStructureNode* pParent,
                      CProductStructureNode* pBefore);
    void RemoveNode(CProductStructureNode* pNode, int bFreeNode);

private:
    // The stored fields, in file order.
    struct FieldTable;

    // Frees a node, first moving the root's first child on when the node is the first top-level node.
    void FreeNode(CProductStructureNode* pNode, CInforProject* pProject);
    // The node's parent: the root for a top-level node; null when the parent does not open.
    QvSmartPtr<CProductStructureNode> ParentOf(const CProductStructureNode* pNode);
    // False (after making pNode the only top-level node) when there is no parent at all.
    bool PrepareInsert(CProductStructureNode* pNode, CProductStructureNode* pParent);
    void ReportCyclicRow(const QString& strRowKey, const QString& strUnitKey);

    // The unit of a key through the key index; null id when no unit has the key.
    CInforDbObjectID FindUnitByKey(const QString& strTrimmedKey) const;
    // Appends a node to the top level, after the remembered last top-level node when it still is the last.
    void AddTopLevel(CProductStructureNode* pNode);

    // The report of the AddArchive running now, for warnings from the units it fills.
    CReport* m_pReport = nullptr;
    // Units by key, so that adding a window does not search every unit: the first position in
    // m_productUnits of each key (blanks normalized), for the first m_nIndexedUnits entries, which are
    // still those indexed while the entry before that count is m_indexedLastUnit. A changed list is
    // indexed again; a hit is checked against the unit's key, and a stale hit falls back to the search.
    mutable QHash<QString, size_t> m_unitIndex;
    mutable size_t m_nIndexedUnits = 0;
    mutable CInforDbObjectID m_indexedLastUnit;
    // The last top-level node when it was added; checked before use.
    CInforDbObjectID m_lastTopLevel;
};
