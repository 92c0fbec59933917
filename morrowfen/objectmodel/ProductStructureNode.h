#pragma once

#include "morrowfen/objectmodel/InforObject.h"

#include <QString>

#include <set>
#include <vector>

class CDrawingDoc;
class CDrawingWindow;
class CEngineerArchive;
class CInforKestrinConfig;
class CInforTable;
class CProductUnit;
class CTablePrototype;
class CTableRecord;
class CViewPort;

// One place in a product structure tree: the unit it shows and its links to parent, siblings and first
// child, all by object id, so the tree is saved node by node with the project. The same unit may show at
// several places. Nodes belong to the task's project; the structure builds them and the main program
// reads and relinks their fields directly. Used by one thread at a time.
class CProductStructureNode : public CInforObject
{
    QV_DECLARE_DYNCREATE(CProductStructureNode)
    friend class CProductStructure;

protected:
    CProductStructureNode() = default;

public:
    // Shows the unit and builds its subtree from the unit's sub-units, adding the children to the unit's
    // project; a sub-unit that is already on the path from the top is passed over.
    explicit CProductStructureNode(CProductUnit* pUnit);
    // A deep copy of the subtree; the copies join the source children's project.
    CProductStructureNode(const CProductStructureNode& other);
    // Takes the unit and the assembly flag and links copies of the source's children as this node's
    // children in place of those it had.
    CProductStructureNode& operator=(const CProductStructureNode& other);
    ~CProductStructureNode() override = default;

    void SetIsAssembly(int bAssembly) { m_bIsAssembly = bAssembly; }
    int IsAssembly() const { return m_bIsAssembly; }
    int IsFrom(const CProductUnit* pUnit) const;
    // Unlinks the node and frees its subtree; with a project every freed node is marked erased.
    void Free(CInforProject* pProject);
    CEngineerArchive* FindArchive(const CEngineerArchive& archive);
    CProductStructureNode* FindNode(const QString& strKey, int bIgnoreCase, int bRecursive);
    CProductStructureNode* FindNode(CProductUnit* pUnit, int bRecursive);
    // Makes pNode this node's last child.
    void LinkSub(CProductStructureNode* pNode);
    CInforTable* GetInforTableFromName(const QString& strName);
    int UpdateNodeProperties(CTablePrototype& prototype, CInforKestrinConfig* pConfig);
    // Not counted: the project keeps the window alive.
    CDrawingWindow* GetDesignArchive();
    void GetGeneralProperties(CTableRecord& record, CKestrinContex* pContext);
    void GetTitleProperties(CTableRecord& record, CKestrinContex* pContext);
    // The unit keys from the highest ancestor below the top level down to this node, joined by "\".
    void GetFullPath(QString& strPath);
    void AssignHandle(CInforProject* pProject, int bRenew) override;
    int IsReferenced(CInforDbObjectID id);
    int IsReferenced(const CDrawingDoc* pDoc);
    int IsReferenced(const CViewPort* pViewPort);

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    // The children in sibling order, up to the first that does not open (a link met twice ends the walk).
    std::vector<QvSmartPtr<CProductStructureNode>> Children() const;
    static QvSmartPtr<CProductStructureNode> Open(CInforDbObjectID id);
    // Blanks (U+0020 only) dropped at both ends.
    static QString TrimBlanks(const QString& strText);

    CInforDbObjectID m_productUnitID;
    CInforDbObjectID m_parentID;
    CInforDbObjectID m_prevCusinID;
    CInforDbObjectID m_nextCusinID;
    CInforDbObjectID m_childID;

private:
    // Counts the nesting of tree walks on this thread. Real trees are far shallower than the limit; links
    // that loop back to an ancestor (a damaged task file) end the walk there instead of exhausting the stack.
    class DepthGuard
    {
    public:
        DepthGuard();
        ~DepthGuard();
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        bool TooDeep() const { return m_bTooDeep; }

    private:
        bool m_bTooDeep;
    };

    void Build(CProductUnit* pUnit, std::set<const CProductUnit*>& path);
    void CopyChildrenOf(const CProductStructureNode& other);
    // Links a node that already has its id as the last child, after pLast (null: the first child).
    void AppendChild(CProductStructureNode* pChild, CProductStructureNode* pLast);
    QvSmartPtr<CProductUnit> OpenUnit() const;

    int m_bIsAssembly = 0;
};
