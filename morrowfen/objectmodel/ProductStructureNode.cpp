/*
 * Represents one place in the structure tree: a node that shows a unit and is linked to its
 * parent, neighbours and first child by project id. Build makes the subtree of an assembly from
 * its sub-units, the copy code repeats an existing subtree, and Free takes one apart. The
 * recursive methods go down through Children, whose list is a separate one, so nodes may be
 * relinked or freed while it is walked. Property and archive queries are passed on to the unit
 * behind the node.
 */
#include "morrowfen/objectmodel/ProductStructureNode.h"

#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductUnit.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <new>

QV_IMPLEMENT_DYNCREATE(CProductStructureNode, CInforObject)

namespace
{
// Methods that take a DepthGuard share one counter per thread, so nested calls of different
// methods add up. The 1000th nested guard passes; the 1001st reports too deep, and its method
// returns without going on.
constexpr int kMaxTreeDepth = 1000;
thread_local int t_nTreeDepth = 0;

void SetParentOfChildren(const CProductStructureNode& node, CInforDbObjectID parentId)
{
    for (const QvSmartPtr<CProductStructureNode>& child : node.Children())
        child->m_parentID = parentId;
}
} // namespace

CProductStructureNode::DepthGuard::DepthGuard() : m_bTooDeep(++t_nTreeDepth > kMaxTreeDepth) {}

CProductStructureNode::DepthGuard::~DepthGuard()
{
    --t_nTreeDepth;
}

// Strips the space character U+0020 and nothing else, so a tab at an end stays. For "  A 1 "
// nFirst stops at 2 and nLast at 5, which leaves "A 1"; with blanks alone the two meet and the
// result is empty.
QString CProductStructureNode::TrimBlanks(const QString& strText)
{
    qsizetype nFirst = 0;
    qsizetype nLast = strText.size();
    while (nFirst < nLast && strText[nFirst] == u' ')
        ++nFirst;
    while (nLast > nFirst && strText[nLast - 1] == u' ')
        --nLast;
    return strText.mid(nFirst, nLast - nFirst);
}

QvSmartPtr<CProductStructureNode> CProductStructureNode::Open(CInforDbObjectID id)
{
    return id.SafeOpenObject();
}

QvSmartPtr<CProductUnit> CProductStructureNode::OpenUnit() const
{
    return m_productUnitID.SafeOpenObject();
}

// Follows the next links from the first child. An id that does not open ends the list, so siblings
// behind it are not reached. An id seen before ends it too: a chain A, B, A gives A and B, not an
// endless loop.
std::vector<QvSmartPtr<CProductStructureNode>> CProductStructureNode::Children() const
{
    std::vector<QvSmartPtr<CProductStructureNode>> children;
    std::set<CInforDbStub*> seen;
    for (CInforDbObjectID id = m_childID; seen.insert(id.Stub()).second;)
    {
        QvSmartPtr<CProductStructureNode> child = Open(id);
        if (!child)
            break;
        id = child->m_nextCusinID;
        children.push_back(child);
    }
    return children;
}

CProductStructureNode::CProductStructureNode(CProductUnit* pUnit)
{
    std::set<const CProductUnit*> path;
    Build(pUnit, path);
}

// path holds the units from the top of this build down to the current one, not every unit met.
// With A made of B and C, which both use D, D gets a node under each; if D names A again, A is
// left out there.
void CProductStructureNode::Build(CProductUnit* pUnit, std::set<const CProductUnit*>& path)
{
    m_productUnitID = pUnit->ObjectId();
    m_bIsAssembly = pUnit->IsAssembly();
    CInforProject* pProject = pUnit->InforProject();
    if (!m_bIsAssembly || !pProject)
        return;
    path.insert(pUnit);
    QvSmartPtr<CProductStructureNode> last;
    for (const CInforDbObjectID& subId : pUnit->m_subUnits)
    {
        QvSmartPtr<CProductUnit> sub = subId.SafeOpenObject();
        // A cycle read from a task file is cut where it would close.
        if (!sub || path.count(sub.Get()))
            continue;
        CProductStructureNode* pChild = new (std::nothrow) CProductStructureNode;
        if (!pChild)
        {
            CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
            break;
        }
        QvSmartPtr<CProductStructureNode> child(pChild);
        // The order matters: Build links the grandchildren while this child has no id yet.
        // Appending gives it one, SetParentOfChildren passes that down, and AppendChild needs it
        // for the links on this level.
        child->Build(sub, path);
        pProject->AppendInforObject(child);
        SetParentOfChildren(*child, child->ObjectId());
        AppendChild(child, last);
        last = child;
    }
    path.erase(pUnit);
}

// pLast has to be the current last child. Null means that there is none, and the new child then
// replaces the first-child link. The node's own id may be null, as it is for the root.
void CProductStructureNode::AppendChild(CProductStructureNode* pChild, CProductStructureNode* pLast)
{
    pChild->m_parentID = ObjectId();
    pChild->m_nextCusinID.SetNull();
    if (!pLast)
    {
        m_childID = pChild->ObjectId();
        pChild->m_prevCusinID.SetNull();
        return;
    }
    pChild->m_prevCusinID = pLast->ObjectId();
    pLast->m_nextCusinID = pChild->ObjectId();
}

CProductStructureNode::CProductStructureNode(const CProductStructureNode& other)
    : CInforObject(), m_productUnitID(other.m_productUnitID), m_bIsAssembly(other.m_bIsAssembly)
{
    CopyChildrenOf(other);
}

// The node keeps its own parent and sibling links. Its old children are unlinked, not freed. The
// self check is needed because m_childID is cleared before the source's children are read.
CProductStructureNode& CProductStructureNode::operator=(const CProductStructureNode& other)
{
    if (this == &other)
        return *this;
    m_productUnitID = other.m_productUnitID;
    m_bIsAssembly = other.m_bIsAssembly;
    m_childID.SetNull();
    CopyChildrenOf(other);
    return *this;
}

// The recursion runs through the copy constructor, which calls this again for each child. Copies
// join the project of their source node and, as in Build, get their id before they are linked.
void CProductStructureNode::CopyChildrenOf(const CProductStructureNode& other)
{
    const DepthGuard depth;
    if (depth.TooDeep())
        return;
    QvSmartPtr<CProductStructureNode> last;
    for (const QvSmartPtr<CProductStructureNode>& source : other.Children())
    {
        CProductStructureNode* pCopy = new (std::nothrow) CProductStructureNode(*source);
        if (!pCopy)
        {
            CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
            break;
        }
        QvSmartPtr<CProductStructureNode> copy(pCopy);
        if (CInforProject* pProject = source->InforProject())
            pProject->AppendInforObject(copy);
        SetParentOfChildren(*copy, copy->ObjectId());
        AppendChild(copy, last);
        last = copy;
    }
}

int CProductStructureNode::IsFrom(const CProductUnit* pUnit) const
{
    return pUnit && m_productUnitID == pUnit->ObjectId() ? 1 : 0;
}

// Cuts the node out of its sibling chain, frees its subtree, then removes its handle. Freeing B in
// A, B, C points A and C at each other, while B's own parent and sibling links stay filled.
// Without a project no handle is removed.
void CProductStructureNode::Free(CInforProject* pProject)
{
    const DepthGuard depth;
    if (depth.TooDeep())
        return;
    if (QvSmartPtr<CProductStructureNode> prev = Open(m_prevCusinID))
        prev->m_nextCusinID = m_nextCusinID;
    else if (!m_parentID.IsNull())
    {
        if (QvSmartPtr<CProductStructureNode> parent = Open(m_parentID))
            parent->m_childID = m_nextCusinID;
    }
    if (QvSmartPtr<CProductStructureNode> next = Open(m_nextCusinID))
        next->m_prevCusinID = m_prevCusinID;
    for (const QvSmartPtr<CProductStructureNode>& child : Children())
        child->Free(pProject);
    m_childID.SetNull();
    if (pProject)
        pProject->RemoveHandle(RetHandle());
}

CEngineerArchive* CProductStructureNode::FindArchive(const CEngineerArchive& archive)
{
    QvSmartPtr<CProductUnit> unit = OpenUnit();
    return unit ? unit->FindArchive(archive) : nullptr;
}

// Tests the node itself before its children, so the first match of a depth-first walk is returned.
// A blank key gives null, even where a unit's key is blank too.
CProductStructureNode* CProductStructureNode::FindNode(const QString& strKey, int bIgnoreCase, int bRecursive)
{
    const DepthGuard depth;
    if (depth.TooDeep())
        return nullptr;
    const QString strTrimmed = TrimBlanks(strKey);
    if (strTrimmed.isEmpty())
        return nullptr;
    if (QvSmartPtr<CProductUnit> unit = OpenUnit())
    {
        if (MeaningCompare(TrimBlanks(unit->m_strKey), strTrimmed, bIgnoreCase) == 0)
            return this;
    }
    if (!bRecursive)
        return nullptr;
    for (const QvSmartPtr<CProductStructureNode>& child : Children())
    {
        if (CProductStructureNode* pFound = child->FindNode(strTrimmed, bIgnoreCase, bRecursive))
            return pFound;
    }
    return nullptr;
}

CProductStructureNode* CProductStructureNode::FindNode(CProductUnit* pUnit, int bRecursive)
{
    const DepthGuard depth;
    if (depth.TooDeep())
        return nullptr;
    if (IsFrom(pUnit))
        return this;
    if (!bRecursive)
        return nullptr;
    for (const QvSmartPtr<CProductStructureNode>& child : Children())
    {
        if (CProductStructureNode* pFound = child->FindNode(pUnit, bRecursive))
            return pFound;
    }
    return nullptr;
}

// Walks all children to find the last one, so the cost of each call grows with their number.
void CProductStructureNode::LinkSub(CProductStructureNode* pNode)
{
    const auto children = Children();
    AppendChild(pNode, children.empty() ? nullptr : children.back().Get());
}

CInforTable* CProductStructureNode::GetInforTableFromName(const QString& strName)
{
    QvSmartPtr<CProductUnit> unit = OpenUnit();
    return unit ? unit->GetInforTableFromName(strName) : nullptr;
}

int CProductStructureNode::UpdateNodeProperties(CTablePrototype& prototype, CInforKestrinConfig* pConfig)
{
    QvSmartPtr<CProductUnit> unit = OpenUnit();
    return unit ? unit->UpdateProperties(prototype, pConfig) : -1;
}

CDrawingWindow* CProductStructureNode::GetDesignArchive()
{
    QvSmartPtr<CProductUnit> unit = OpenUnit();
    return unit ? unit->GetDesignArchive().Get() : nullptr;
}

// The record is emptied first, so a node without a design drawing, or with a window that has no
// view port, yields no values instead of those of an earlier call.
void CProductStructureNode::GetGeneralProperties(CTableRecord& record, CKestrinContex* pContext)
{
    record.m_values.clear();
    CDrawingWindow* pWindow = GetDesignArchive();
    if (pWindow && !pWindow->GetViewPort().IsNull())
        pWindow->GetGeneralProperties(record, pContext);
}

void CProductStructureNode::GetTitleProperties(CTableRecord& record, CKestrinContex* pContext)
{
    record.m_values.clear();
    CDrawingWindow* pWindow = GetDesignArchive();
    if (!pWindow || pWindow->GetViewPort().IsNull())
        return;
    QvSmartPtr<CInforKestrinConfig> config;
    if (pContext && pContext->m_pProject)
        config = pContext->m_pProject->InforKestrinConfig().SafeOpenObject();
    CTablePrototype prototype;
    pWindow->GetDrawingProperties(prototype, record.m_values,
                                  config ? config.Get() : &MainUserPreference::m_cInforKestrinConfig);
}

// Joins the keys from below the topmost ancestor down to this node. For T over A over B, B gives
// A\B: A is put in front because T lies above it, and T ends the loop because nothing does. T
// itself gives T. If the node's own unit does not open, the path starts from the caller's text.
void CProductStructureNode::GetFullPath(QString& strPath)
{
    if (QvSmartPtr<CProductUnit> unit = OpenUnit())
        strPath = unit->m_strKey;
    std::set<CProductStructureNode*> seen;
    for (QvSmartPtr<CProductStructureNode> ancestor = Open(m_parentID);
         ancestor && seen.insert(ancestor).second;)
    {
        QvSmartPtr<CProductStructureNode> above = Open(ancestor->m_parentID);
        if (!above)
            break;
        if (QvSmartPtr<CProductUnit> unit = ancestor->OpenUnit())
            strPath = unit->m_strKey + u'\\' + strPath;
        ancestor = above;
    }
}

void CProductStructureNode::AssignHandle(CInforProject* pProject, int bRenew)
{
    const DepthGuard depth;
    if (depth.TooDeep())
        return;
    if (!pProject)
        return;
    CInforObject::AssignHandle(pProject, bRenew);
    for (const QvSmartPtr<CProductStructureNode>& child : Children())
        child->AssignHandle(pProject, bRenew);
}

// Picks the overload by runtime class; an id that does not open or an object of another class
// gives 0. IsKindOf has to come before the cast, since static_cast checks nothing at run time.
int CProductStructureNode::IsReferenced(CInforDbObjectID id)
{
    QvSmartPtr<CInforObject> pObject = id.SafeOpenObject();
    if (!pObject)
        return 0;
    if (pObject->IsKindOf(QV_RUNTIME_CLASS(CDrawingDoc)))
        return IsReferenced(static_cast<const CDrawingDoc*>(static_cast<CInforObject*>(pObject.Get())));
    if (pObject->IsKindOf(QV_RUNTIME_CLASS(CViewPort)))
        return IsReferenced(static_cast<const CViewPort*>(static_cast<CInforObject*>(pObject.Get())));
    return 0;
}

// Looks through the subtree before the node's own unit, and the first hit ends the search.
int CProductStructureNode::IsReferenced(const CDrawingDoc* pDoc)
{
    const DepthGuard depth;
    if (depth.TooDeep())
        return 0;
    for (const QvSmartPtr<CProductStructureNode>& child : Children())
    {
        if (child->IsReferenced(pDoc))
            return 1;
    }
    QvSmartPtr<CProductUnit> unit = OpenUnit();
    return unit ? unit->IsReferenced(pDoc) : 0;
}

int CProductStructureNode::IsReferenced(const CViewPort* pViewPort)
{
    const DepthGuard depth;
    if (depth.TooDeep())
        return 0;
    for (const QvSmartPtr<CProductStructureNode>& child : Children())
    {
        if (child->IsReferenced(pViewPort))
            return 1;
    }
    QvSmartPtr<CProductUnit> unit = OpenUnit();
    return unit ? unit->IsReferenced(pViewPort) : 0;
}

// Neighbours and children are written as ids, not as nested nodes. The first field that fails ends
// the save with 0.
int CProductStructureNode::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext) ||
        !AppendIdField(element, "ProductUnitID", m_productUnitID, nLevel) ||
        !AppendIdField(element, "ParentID", m_parentID, nLevel) ||
        !AppendIdField(element, "PrevCusinID", m_prevCusinID, nLevel) ||
        !AppendIdField(element, "NextCusinID", m_nextCusinID, nLevel) ||
        !AppendIdField(element, "ChildID", m_childID, nLevel))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

// The links are cleared first, so an element missing from the file leaves a null link, not an old
// one. Elements are matched by name, so their order does not matter and unknown ones are skipped.
int CProductStructureNode::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    m_productUnitID.SetNull();
    m_parentID.SetNull();
    m_prevCusinID.SetNull();
    m_nextCusinID.SetNull();
    m_childID.SetNull();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
            CInforObject::LoadFromXML(child, pContext, pData);
        else if (QvXml::NameIs(child, "ProductUnitID"))
            m_productUnitID = IdFromXML(child, pContext);
        else if (QvXml::NameIs(child, "ParentID"))
            m_parentID = IdFromXML(child, pContext);
        else if (QvXml::NameIs(child, "PrevCusinID"))
            m_prevCusinID = IdFromXML(child, pContext);
        else if (QvXml::NameIs(child, "NextCusinID"))
            m_nextCusinID = IdFromXML(child, pContext);
        else if (QvXml::NameIs(child, "ChildID"))
            m_childID = IdFromXML(child, pContext);
    }
    return 1;
}
