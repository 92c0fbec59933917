/*
 * Turns engineering archives, added one at a time, into product units and keeps a tree of nodes
 * that shows how those units are assembled. AddArchive finds or makes the unit, hands it the
 * archive and, for a design drawing, rebuilds the unit's nodes or appends a top-level one. Units
 * and nodes are linked by project id, so a node needs its id before a neighbour can point at it.
 * The root has no id: a null parent id marks a top-level node, and the structure itself keeps the
 * root's first child right.
 */
#include "morrowfen/objectmodel/ProductStructure.h"

#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ObjectFields.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <new>

QV_IMPLEMENT_DYNCREATE(CProductStructure, CInforObject)

namespace
{
QString CodeText(int nCode, const QString& strDefault)
{
    return CSharedGlobals::ErrorWarningText(nCode, strDefault);
}

// The document's file name without its folder as it is shown.
QString FileNameOf(const QString& strPath)
{
    return QvFileName::ShownFileName(strPath);
}

// A key as units are matched: runs of blanks count as one, blanks at the ends do not count.
QString CanonicalKey(const QString& strKey)
{
    return NormalizeBlanks(strKey);
}

// Keeps the report of one AddArchive for the units it fills, also when they throw.
class ReportScope
{
public:
    // Restoring the saved value, not null, keeps an outer scope's report in place when scopes
    // nest.
    ReportScope(CReport*& pSlot, CReport* pReport) : m_pSlot(pSlot), m_pSaved(pSlot) { m_pSlot = pReport; }
    ~ReportScope() { m_pSlot = m_pSaved; }
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;

private:
    CReport*& m_pSlot;
    CReport* m_pSaved;
};
} // namespace

CProductStructure::CProductStructure()
{
    // The root is a member: no Release may ever delete it.
    m_rootNode.AddRef();
}

// ObjectFields gets this one table for saving, loading and copying, so an entry added here takes
// part in all three. A custom entry supplies its steps as lambdas in the order save, load, copy.
struct CProductStructure::FieldTable
{
    using F = ObjectField<CProductStructure>;
    using C = CProductStructure;
    static constexpr F kFields[] = {
        F::Base(),
        F::Text("Name", &C::m_strName),
        F::Custom(
            "TablePrototype",
            [](const C& structure, pugi::xml_node element, const char* lpszName, int nLevel,
               CKestrinContex* pContext)
            {
                pugi::xml_node prototype = QvXml::AppendField(element, lpszName, nLevel);
                return prototype && structure.m_tablePrototype.SaveToXML(prototype, nLevel + 1, pContext);
            },
            [](C& structure, pugi::xml_node node, CKestrinContex*)
            { structure.m_tablePrototype.LoadFromXML(node); },
            [](C& target, const C& source) { target.m_tablePrototype = source.m_tablePrototype; }),
        // Left out when there are no units.
        F::Custom(
            "ProductUnits",
            [](const C& structure, pugi::xml_node element, const char* lpszName, int nLevel, CKestrinContex*)
            {
                if (structure.m_productUnits.empty())
                    return true;
                pugi::xml_node units = QvXml::AppendField(element, lpszName, nLevel);
                if (!units)
                    return false;
                for (const CInforDbObjectID& id : structure.m_productUnits)
                {
                    if (!AppendIdField(units, "ObjHandle", id, nLevel + 1))
                        return false;
                }
                return QvXml::CloseElement(units, nLevel + 1);
            },
            [](C& structure, pugi::xml_node node, CKestrinContex* pContext)
            {
                for (pugi::xml_node item = node.first_child(); item; item = item.next_sibling())
                {
                    if (QvXml::NameIs(item, "ObjHandle"))
                        structure.m_productUnits.push_back(IdFromXML(item, pContext));
                }
            },
            [](C& target, const C& source) { target.m_productUnits = source.m_productUnits; }),
        // The root's first child, written only while it names an entry of the project. A copy takes the
        // whole root.
        F::Custom(
            "ChildTreeNodes",
            [](const C& structure, pugi::xml_node element, const char* lpszName, int nLevel, CKestrinContex*)
            {
                // The first child's id is enough to find the tree again, because each node stores
                // its own parent, sibling and child ids. A first child that is missing or in
                // another state returns true with nothing written, so an empty tree does not fail
                // the save.
                const CInforDbStub* pChild = structure.m_rootNode.m_childID.Stub();
                if (!pChild ||
                    (pChild->m_nState != CInforDbStub::eBound && pChild->m_nState != CInforDbStub::eErased))
                    return true;
                return !!AppendIdField(element, lpszName, structure.m_rootNode.m_childID, nLevel);
            },
            [](C& structure, pugi::xml_node node, CKestrinContex* pContext)
            { structure.m_rootNode.m_childID = IdFromXML(node, pContext); },
            [](C& target, const C& source) { target.m_rootNode = source.m_rootNode; }),
    };
};

// A copy is a new, unbound object: two objects must never claim one entry of the project.
CProductStructure::CProductStructure(const CProductStructure& other) : CInforObject()
{
    m_rootNode.AddRef();
    ObjectFields<CProductStructure>::Copy(*this, other, FieldTable::kFields);
}

CProductStructure& CProductStructure::operator=(const CProductStructure& other)
{
    if (this != &other)
        ObjectFields<CProductStructure>::Copy(*this, other, FieldTable::kFields);
    return *this;
}

CProductStructure::~CProductStructure()
{
    // The nodes belong to the project, which may be destroying them too: the structure only lets go.
    m_rootNode.m_childID.SetNull();
    m_productUnits.clear();
}

// Finds or makes the unit, lets it take the archive, then brings the tree up to date. The tree is
// touched only when the unit answers 2; 0 is reported as an ignored duplicate, and other results
// go back to the caller with the tree as it was.
int CProductStructure::AddArchive(const CEngineerArchive& archive, CProductUnit* pUnit,
                                  CKestrinContex* pContext)
{
    CInforProject* pProject = pContext ? pContext->m_pProject : nullptr;
    // Declared out here so that the reference lasts for the whole call: pConfig is a raw pointer
    // to this object when the project has a configuration.
    QvSmartPtr<CInforKestrinConfig> projectConfig;
    if (pProject)
        projectConfig = pProject->InforKestrinConfig().SafeOpenObject();
    CInforKestrinConfig* pConfig =
        projectConfig ? projectConfig.Get() : &MainUserPreference::m_cInforKestrinConfig;
    CReport* pReport = pContext ? pContext->m_pReport : nullptr;
    ReportScope scope(m_pReport, pReport);

    // A unit the caller passes stays the caller's: counting it here could free it on the way out.
    QvSmartPtr<CProductUnit> found;
    CProductUnit* unit = pUnit;
    // A unit made here is shown by no node yet: no tree needs to be searched for it.
    bool bNewUnit = false;
    if (!unit)
    {
        if (archive.m_nType != 1)
            return 0;
        // An erased window adds nothing.
        QvSmartPtr<CDrawingWindow> window = archive.OpenWindow();
        if (!window)
            return 0;
        const QString strKey = CProductStructureNode::TrimBlanks(window->GetKey());
        // A blank key skips the search, so the window gets a unit of its own and two windows
        // without keys end up in two units.
        if (!strKey.isEmpty())
        {
            found = FindProductUnit(strKey, 0).SafeOpenObject();
            unit = found.Get();
        }
        else if (pReport && MainUserPreference::m_bDigInformation)
            pReport->addRecord(QvCode::DrawingKeyEmpty,
                               CodeText(QvCode::DrawingKeyEmpty, QStringLiteral("图纸的关键词信息为空")),
                               FileNameOf(window->GetFileName()));
        if (!unit)
        {
            // A new unit gets the id kept in m_productUnits by being appended to a project, so
            // without one this ends in an error.
            if (!pProject)
            {
                CSharedGlobals::SetLastErrorCode(QvCode::CannotAppendInforObject);
                return -1;
            }
            CProductUnit* pNew = new (std::nothrow) CProductUnit;
            if (!pNew)
            {
                CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
                return -1;
            }
            found = pNew;
            unit = pNew;
            m_productUnits.push_back(pProject->AppendInforObject(unit));
            bNewUnit = true;
        }
    }

    const int nResult = unit->AddArchive(archive, m_tablePrototype, pConfig, this);
    if (nResult == 0)
    {
        if (pReport)
        {
            QvSmartPtr<CDrawingWindow> window = archive.OpenWindow();
            pReport->addRecord(QvCode::ArchiveExists,
                               CodeText(QvCode::ArchiveExists, QStringLiteral("重复添加的档案文件被忽略")),
                               window ? CProductStructureNode::TrimBlanks(window->GetKey()) : QString(),
                               QStringLiteral("ignored!"));
        }
        return 0;
    }
    if (nResult != 2)
        return nResult;

    if (!pProject)
        pProject = InforProject();
    // Top-level nodes whose units now lie below this unit go; their places are in its subtree. A unit
    // without parts includes no other unit.
    if (!unit->m_subUnits.empty())
    {
        // Children returns a list of its own, so nodes can be freed while it is walked. If B and C
        // stand at the top and the drawing of A brings in B, the node of B is freed and C stays.
        for (const QvSmartPtr<CProductStructureNode>& node : m_rootNode.Children())
        {
            QvSmartPtr<CProductUnit> nodeUnit = node->m_productUnitID.SafeOpenObject();
            if (nodeUnit && nodeUnit.Get() != unit && unit->Include(nodeUnit->ObjectId()))
                FreeNode(node, pProject);
        }
    }
    // A known unit is replaced where it stands: shown in two assemblies, it gives 2 and the work
    // ends here. A count of 0 means that no node showed it, and it goes on to become a top-level
    // node.
    if (!bNewUnit)
    {
        const int nReplaced = UpdateStructureTree(nullptr, unit, pProject);
        if (nReplaced < 0)
            return -1;
        if (nReplaced > 0)
            return 2;
    }
    CProductStructureNode* pNode = CreateStructureTree(unit, pProject);
    if (!pNode)
        return -1;
    AddTopLevel(pNode);
    return 2;
}

// Swaps each node of the unit for a newly built subtree and does not search below a replaced node,
// since the new subtree already reflects the unit. One match in each of two branches adds up to 2.
// A failure ends the walk at once, with earlier replacements left in place.
int CProductStructure::UpdateStructureTree(CProductStructureNode* pNode, CProductUnit* pUnit,
                                           CInforProject* pProject)
{
    const CProductStructureNode::DepthGuard depth;
    if (depth.TooDeep())
        return 0;
    CProductStructureNode* pAt = pNode ? pNode : &m_rootNode;
    if (pNode && pNode->IsFrom(pUnit))
    {
        // Built before the old node is freed, so a failed allocation leaves the old node in place.
        CProductStructureNode* pNew = CreateStructureTree(pUnit, pProject);
        if (!pNew)
            return -1;
        // Both mark the place of the new node and are opened before the old one is cut out. A null
        // next means that the old node was the last, and InsertBefore then appends.
        QvSmartPtr<CProductStructureNode> parent = ParentOf(pNode);
        QvSmartPtr<CProductStructureNode> next = CProductStructureNode::Open(pNode->m_nextCusinID);
        FreeNode(pNode, pProject);
        InsertBefore(pNew, parent ? parent.Get() : &m_rootNode, next);
        return 1;
    }
    int nSum = 0;
    for (const QvSmartPtr<CProductStructureNode>& child : pAt->Children())
    {
        const int nResult = UpdateStructureTree(child, pUnit, pProject);
        if (nResult < 0)
            return nResult;
        nSum += nResult;
    }
    return nSum;
}

CProductStructureNode* CProductStructure::CreateStructureTree(CProductUnit* pUnit, CInforProject* pProject)
{
    CProductStructureNode* pNode = new (std::nothrow) CProductStructureNode(pUnit);
    if (!pNode)
    {
        CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
        return nullptr;
    }
    // The constructor has built the whole subtree while its top node had no id. The children are
    // therefore pointed at the node again once appending has given it one; otherwise their null
    // parent id would make them look like top-level nodes.
    if (pProject)
    {
        pProject->AppendInforObject(pNode);
        for (const QvSmartPtr<CProductStructureNode>& child : pNode->Children())
            child->m_parentID = pNode->ObjectId();
    }
    return pNode;
}

CProductStructureNode* CProductStructure::CreateStructureTree(const QString& strKey, CInforProject* pProject)
{
    const QString strTrimmed = CProductStructureNode::TrimBlanks(strKey);
    if (strTrimmed.isEmpty())
        return nullptr;
    QvSmartPtr<CProductUnit> unit = FindProductUnit(strTrimmed, 0).SafeOpenObject();
    if (!unit)
    {
        // A key without a unit gets one made from the structure's columns. It receives a handle
        // when there is a project but does not join m_productUnits, so FindProductUnit will not
        // return it.
        CProductUnit* pNew = new (std::nothrow) CProductUnit(strTrimmed, m_tablePrototype);
        if (!pNew)
        {
            CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
            return nullptr;
        }
        unit = pNew;
        if (pProject)
            unit->AssignHandle(pProject, 0);
    }
    return CreateStructureTree(unit, pProject);
}

// With bFreeNodes 0 the tree and the units are merely let go. Otherwise the nodes are freed, and
// with a project the handles of nodes and units are removed from it as well; a null project cuts
// the links and leaves the handles.
void CProductStructure::Clear(int bFreeNodes, CInforProject* pProject)
{
    if (bFreeNodes)
    {
        for (const QvSmartPtr<CProductStructureNode>& node : m_rootNode.Children())
            FreeNode(node, pProject);
        if (pProject)
        {
            for (const CInforDbObjectID& id : m_productUnits)
            {
                if (QvSmartPtr<CProductUnit> unit = id.SafeOpenObject())
                    pProject->RemoveHandle(unit->RetHandle());
            }
        }
    }
    m_rootNode.m_childID.SetNull();
    m_productUnits.clear();
    // The index holds positions in m_productUnits, so it has to be emptied together with the list.
    m_unitIndex.clear();
    m_nIndexedUnits = 0;
    m_lastTopLevel.SetNull();
}

// The index keeps keys in their own case, so a search that ignores case opens the units one by one
// and returns the first match in list order.
CInforDbObjectID CProductStructure::FindProductUnit(const QString& strKey, int bIgnoreCase) const
{
    const QString strTrimmed = CProductStructureNode::TrimBlanks(strKey);
    if (!bIgnoreCase)
        return FindUnitByKey(strTrimmed);
    for (const CInforDbObjectID& id : m_productUnits)
    {
        QvSmartPtr<CProductUnit> unit = id.SafeOpenObject();
        if (unit &&
            MeaningCompare(CProductStructureNode::TrimBlanks(unit->m_strKey), strTrimmed, bIgnoreCase) == 0)
            return id;
    }
    return CInforDbObjectID::kNull;
}

CInforDbObjectID CProductStructure::FindUnitByKey(const QString& strTrimmedKey) const
{
    // The size is compared first so that the entry read next exists. With 5 entries indexed and
    // the list cut to 3, 5 > 3 drops the index; with 5 entries still there but another one at
    // position 4, the second test drops it.
    if (m_nIndexedUnits > m_productUnits.size() ||
        (m_nIndexedUnits > 0 && !(m_productUnits[m_nIndexedUnits - 1] == m_indexedLastUnit)))
    {
        m_unitIndex.clear();
        m_nIndexedUnits = 0;
    }
    // Goes on where the last call stopped: with 3 of 5 entries indexed, positions 3 and 4 are
    // added. An entry that does not open is counted but gets no key.
    for (; m_nIndexedUnits < m_productUnits.size(); ++m_nIndexedUnits)
    {
        QvSmartPtr<CProductUnit> unit = m_productUnits[m_nIndexedUnits].SafeOpenObject();
        if (!unit)
            continue;
        const QString strKey = CanonicalKey(unit->m_strKey);
        // The first position of a key wins, so the index answers as a search from the front would.
        if (!m_unitIndex.contains(strKey))
            m_unitIndex.insert(strKey, m_nIndexedUnits);
    }
    if (!m_productUnits.empty())
        m_indexedLastUnit = m_productUnits[m_nIndexedUnits - 1];

    // Compares the key the unit holds now, not the stored one, in which runs of blanks are folded.
    auto matches = [&strTrimmedKey](const CInforDbObjectID& id)
    {
        QvSmartPtr<CProductUnit> unit = id.SafeOpenObject();
        return unit &&
               MeaningCompare(CProductStructureNode::TrimBlanks(unit->m_strKey), strTrimmedKey, 0) == 0;
    };
    const auto it = m_unitIndex.constFind(CanonicalKey(strTrimmedKey));
    if (it == m_unitIndex.constEnd())
        return CInforDbObjectID::kNull;
    if (matches(m_productUnits[it.value()]))
        return m_productUnits[it.value()];
    // The unit indexed under the key has gone or changed its key since: search, and index afresh later.
    m_nIndexedUnits = 0;
    m_unitIndex.clear();
    for (const CInforDbObjectID& id : m_productUnits)
    {
        if (matches(id))
            return id;
    }
    return CInforDbObjectID::kNull;
}

// Appending behind the remembered node saves the walk over all top-level nodes that AddTail makes.
// It is used while that node has no parent and no next sibling and is still pointed at by its
// neighbour or, when it is the first, by the root.
void CProductStructure::AddTopLevel(CProductStructureNode* pNode)
{
    QvSmartPtr<CProductStructureNode> last = CProductStructureNode::Open(m_lastTopLevel);
    bool bStillLast =
        last && last.Get() != pNode && last->m_parentID.IsNull() && last->m_nextCusinID.IsNull();
    if (bStillLast)
    {
        // Its neighbour must still point at it: a freed node keeps its own links.
        QvSmartPtr<CProductStructureNode> prev = CProductStructureNode::Open(last->m_prevCusinID);
        bStillLast = prev ? prev->m_nextCusinID == last->ObjectId() && prev->m_parentID.IsNull()
                          : m_rootNode.m_childID == last->ObjectId();
    }
    if (bStillLast)
        m_rootNode.AppendChild(pNode, last.Get()); // the root has no id: top-level nodes keep a null parent
    else
        AddTail(pNode, &m_rootNode);
    m_lastTopLevel = pNode->ObjectId();
}

// Adds matches behind whatever the vector already holds and returns how many were added, not the
// size of the vector.
int CProductStructure::FindProductUnit(const CEngineerArchive& archive,
                                       std::vector<QvSmartPtr<CProductUnit>>& units) const
{
    int nFound = 0;
    for (const CInforDbObjectID& id : m_productUnits)
    {
        QvSmartPtr<CProductUnit> unit = id.SafeOpenObject();
        if (unit && unit->FindArchive(archive))
        {
            units.push_back(unit);
            ++nFound;
        }
    }
    return nFound;
}

CProductStructureNode* CProductStructure::FindNode(CProductStructureNode* pFrom, const QString& strKey,
                                                   int bIgnoreCase, int bRecursive)
{
    return (pFrom ? pFrom : &m_rootNode)->FindNode(strKey, bIgnoreCase, bRecursive);
}

// Returns 0 for the first active property table, even if that table has no fields. When there is
// none the result is -1 and the prototype stays empty, because the old columns are removed first.
int CProductStructure::InitUsingConfig(CInforKestrinConfig* pConfig)
{
    const CInforKestrinConfig& config = pConfig ? *pConfig : MainUserPreference::m_cInforKestrinConfig;
    m_tablePrototype.RemoveAll();
    for (int i = 0; i < config.GetTableConfigsCount(); ++i)
    {
        const CInforTableConfig& table = config.GetTableConfigAt(i);
        if (!table.IsActive() || !table.IsPropertyTable())
            continue;
        for (const CInforField& field : table.m_fields)
            m_tablePrototype.m_fields.push_back(static_cast<const CDrawingInfoField&>(field));
        return 0;
    }
    return -1;
}

// Asks the unit list and not the tree, so a unit shown by no node counts too.
int CProductStructure::IsReferenced(const CDrawingDoc* pDoc) const
{
    for (const CInforDbObjectID& id : m_productUnits)
    {
        QvSmartPtr<CProductUnit> unit = id.SafeOpenObject();
        if (unit && unit->IsReferenced(pDoc))
            return 1;
    }
    return 0;
}

int CProductStructure::IsReferenced(const CViewPort* pViewPort) const
{
    for (const CInforDbObjectID& id : m_productUnits)
    {
        QvSmartPtr<CProductUnit> unit = id.SafeOpenObject();
        if (unit && unit->IsReferenced(pViewPort))
            return 1;
    }
    return 0;
}

// A first child that does not open counts as an empty tree; the unit list is not looked at.
int CProductStructure::IsEmpty() const
{
    return CProductStructureNode::Open(m_rootNode.m_childID) ? 0 : 1;
}

// Free reaches a parent through its id, and the root has none, so the root's first child is moved
// on here. With A and B at the top, freeing A makes B the first child, and Free then clears B's
// link back to A.
void CProductStructure::FreeNode(CProductStructureNode* pNode, CInforProject* pProject)
{
    if (pNode->m_parentID.IsNull() && m_rootNode.m_childID == pNode->ObjectId())
        m_rootNode.m_childID = pNode->m_nextCusinID;
    pNode->Free(pProject);
}

// The root is handed out in a smart pointer like other nodes; the reference taken in the
// constructors keeps the release from deleting a member.
QvSmartPtr<CProductStructureNode> CProductStructure::ParentOf(const CProductStructureNode* pNode)
{
    if (pNode->m_parentID.IsNull())
        return QvSmartPtr<CProductStructureNode>(&m_rootNode);
    return CProductStructureNode::Open(pNode->m_parentID);
}

// Passing the root is the way to the top level: its null id becomes the node's parent id. Passing
// no parent empties the structure first, unit list included, and links pNode itself, so the caller
// must stop on false.
bool CProductStructure::PrepareInsert(CProductStructureNode* pNode, CProductStructureNode* pParent)
{
    if (pParent)
    {
        pNode->m_parentID = pParent->ObjectId();
        return true;
    }
    pNode->m_parentID.SetNull();
    Clear(1, nullptr);
    m_rootNode.LinkSub(pNode);
    return false;
}

void CProductStructure::AddTail(CProductStructureNode* pNode, CProductStructureNode* pParent)
{
    if (PrepareInsert(pNode, pParent))
        pParent->LinkSub(pNode);
}

// Puts pNode behind pAfter, or at the end when pAfter is null or no child of pParent. With
// children A and C and pAfter A, node B gets A as previous and C as next, then C and A are pointed
// at B. A's next link changes last because the earlier steps read it.
void CProductStructure::AddNode(CProductStructureNode* pNode, CProductStructureNode* pParent,
                                CProductStructureNode* pAfter)
{
    if (!PrepareInsert(pNode, pParent))
        return;
    const auto children = pParent->Children();
    if (children.empty())
    {
        pParent->LinkSub(pNode);
        return;
    }
    CProductStructureNode* pTarget = children.back();
    for (const QvSmartPtr<CProductStructureNode>& child : children)
    {
        if (child.Get() == pAfter)
            pTarget = pAfter;
    }
    pNode->m_prevCusinID = pTarget->ObjectId();
    pNode->m_nextCusinID = pTarget->m_nextCusinID;
    if (QvSmartPtr<CProductStructureNode> next = CProductStructureNode::Open(pTarget->m_nextCusinID))
        next->m_prevCusinID = pNode->ObjectId();
    pTarget->m_nextCusinID = pNode->ObjectId();
}

void CProductStructure::AddHead(CProductStructureNode* pNode, CProductStructureNode* pParent)
{
    if (!PrepareInsert(pNode, pParent))
        return;
    QvSmartPtr<CProductStructureNode> first = CProductStructureNode::Open(pParent->m_childID);
    pNode->m_prevCusinID.SetNull();
    // A first child that does not open is not linked to; the new node then has a null next link.
    pNode->m_nextCusinID = first ? first->ObjectId() : CInforDbObjectID::kNull;
    if (first)
        first->m_prevCusinID = pNode->ObjectId();
    pParent->m_childID = pNode->ObjectId();
}

// With children A and C, putting B before C hands C's previous link to B and then points A and C
// at B. Before A there is no previous node, so the parent's first child changes instead.
void CProductStructure::InsertBefore(CProductStructureNode* pNode, CProductStructureNode* pParent,
                                     CProductStructureNode* pBefore)
{
    if (!PrepareInsert(pNode, pParent))
        return;
    // The links of pBefore are rewritten below, so it must really be a child of pParent; a null or
    // foreign node makes pNode the last child.
    bool bChild = false;
    for (const QvSmartPtr<CProductStructureNode>& child : pParent->Children())
        bChild = bChild || (pBefore && child.Get() == pBefore);
    if (!bChild)
    {
        pParent->LinkSub(pNode);
        return;
    }
    pNode->m_prevCusinID = pBefore->m_prevCusinID;
    if (QvSmartPtr<CProductStructureNode> prev = CProductStructureNode::Open(pBefore->m_prevCusinID))
        prev->m_nextCusinID = pNode->ObjectId();
    else
        pParent->m_childID = pNode->ObjectId();
    pNode->m_nextCusinID = pBefore->ObjectId();
    pBefore->m_prevCusinID = pNode->ObjectId();
}

// Expects a linked node: one with neither a previous sibling nor a parent id is taken for the
// first top-level node, and the root's first child is moved on.
void CProductStructure::RemoveNode(CProductStructureNode* pNode, int bFreeNode)
{
    if (QvSmartPtr<CProductStructureNode> prev = CProductStructureNode::Open(pNode->m_prevCusinID))
        prev->m_nextCusinID = pNode->m_nextCusinID;
    else if (QvSmartPtr<CProductStructureNode> parent = ParentOf(pNode))
        parent->m_childID = pNode->m_nextCusinID;
    if (QvSmartPtr<CProductStructureNode> next = CProductStructureNode::Open(pNode->m_nextCusinID))
        next->m_prevCusinID = pNode->m_prevCusinID;
    // Cleared before Free, which would otherwise repeat the unlinking and now just takes the
    // subtree apart. No project is passed, so no handles are removed.
    pNode->m_parentID.SetNull();
    pNode->m_prevCusinID.SetNull();
    pNode->m_nextCusinID.SetNull();
    if (bFreeNode)
        pNode->Free(nullptr);
}

// The report is set while AddArchive runs with a context that carries one; at other times the call
// does nothing.
void CProductStructure::ReportCyclicRow(const QString& strRowKey, const QString& strUnitKey)
{
    if (m_pReport)
        m_pReport->addRecord(
            kCyclicPartsListRow,
            CodeText(kCyclicPartsListRow,
                     QStringLiteral("Parts list names an assembly that holds this unit, row ignored")),
            strRowKey, strUnitKey);
}

int CProductStructure::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    return ObjectFields<CProductStructure>::SaveElement(*this, FieldTable::kFields, element, nLevel,
                                                        pContext);
}

// The load step for units appends to the list, so the old contents have to go first or they would
// stay in front. The result is 1 whatever LoadElement returns.
int CProductStructure::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    Clear(1, nullptr);
    ObjectFields<CProductStructure>::LoadElement(*this, FieldTable::kFields, element, pContext, pData);
    return 1;
}
