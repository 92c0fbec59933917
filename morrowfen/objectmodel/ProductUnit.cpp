/*
 * Fills product units from their design drawings, answers what they contain or refer to, and
 * writes and reads them as XML. AddArchive and the archive constructor lead to FillFromDesign,
 * which takes key, name and properties from the drawing window and turns parts-list rows into
 * sub-units, reusing units the structure finds by key and appending new ones to the project.
 * Sub-units are held by id, so Include and AssignHandle open them one at a time, pass over those
 * that do not open, and carry the set of units on the current path to stop where a cycle closes.
 */
#include "morrowfen/objectmodel/ProductUnit.h"

#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <new>

QV_IMPLEMENT_DYNCREATE(CProductUnit, CInforObject)

namespace
{

// A record may hold fewer values than its prototype has fields; a field past the end reads as
// empty text. The index must not be negative.
QString ValueText(const CTableRecord& record, int i)
{
    QString strText;
    if (i < record.GetSize())
        record.m_values[static_cast<size_t>(i)].ToText(strText);
    return strText;
}

// The object of an id as a document or a page, or neither.
template <class TAnswer> int ReferencedBy(CInforDbObjectID id, const TAnswer& answer)
{
    QvSmartPtr<CInforObject> pObject = id.SafeOpenObject();
    if (!pObject)
        return 0;
    // The cast decides which overload the caller's generic lambda picks, so a document and a page
    // reach different IsReferenced functions.
    if (pObject->IsKindOf(QV_RUNTIME_CLASS(CDrawingDoc)))
        return answer(static_cast<const CDrawingDoc*>(static_cast<CInforObject*>(pObject.Get())));
    if (pObject->IsKindOf(QV_RUNTIME_CLASS(CViewPort)))
        return answer(static_cast<const CViewPort*>(static_cast<CInforObject*>(pObject.Get())));
    return 0;
}
} // namespace

QvSmartPtr<CDrawingWindow> CEngineerArchive::OpenWindow() const
{
    if (m_nType != 1 || m_archiveRef.IsNull())
        return QvSmartPtr<CDrawingWindow>();
    return m_archiveRef.SafeOpenObject();
}

int CEngineerArchive::IsReferenced(CInforDbObjectID id) const
{
    // The lambda receives a typed pointer, so the inner call goes to one of the pointer overloads
    // below and not back to this one.
    return ReferencedBy(id, [this](auto p) { return IsReferenced(p); });
}

int CEngineerArchive::IsReferenced(const CDrawingDoc* pDoc) const
{
    QvSmartPtr<CDrawingWindow> window = OpenWindow();
    return window && pDoc && window->IsReferenced(pDoc) ? 1 : 0;
}

int CEngineerArchive::IsReferenced(const CViewPort* pViewPort) const
{
    QvSmartPtr<CDrawingWindow> window = OpenWindow();
    return window && pViewPort && window->IsReferenced(pViewPort) ? 1 : 0;
}

int CEngineerArchive::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex*) const
{
    if (!QvXml::AppendTextField(element, "Type", QvXml::FormatInt(m_nType), nLevel))
        return 0;
    // An erased window leaves the type alone.
    if (m_archiveRef.SafeOpenObject() &&
        !QvXml::AppendTextField(element, "ArchiveRef", m_archiveRef.GetHandle().ToAscii(), nLevel))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CEngineerArchive::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "Type"))
        {
            int nType = 0;
            // A type that does not parse becomes 0, and OpenWindow then yields null for this
            // archive.
            m_nType = QvXml::ParseInt(QvXml::Text(child), nType) ? nType : 0;
        }
        else if (QvXml::NameIs(child, "ArchiveRef"))
        {
            // The file holds a handle, which takes the context's project to turn into an id;
            // without a project the reference stays as it was.
            if (pContext && pContext->m_pProject)
                m_archiveRef = pContext->m_pProject->FromHandle(CInfoHandle(QvXml::Text(child)));
        }
    }
    return 1;
}

// Makes one value per prototype field, in field order, so that values and fields share an index.
// With the fields key, name, remark and the key "P1" the values are "P1", "" and "".
CProductUnit::CProductUnit(const QString& strKey, CTablePrototype& prototype)
    : m_strKey(strKey), m_propTablePrototype(prototype)
{
    for (const CDrawingInfoField& field : prototype.m_fields)
        m_property.m_values.emplace_back((field.m_nFlag & CDrawingInfoField::eKey) ? strKey
                                                                                   : QStringLiteral(""));
}

// The unit's own prototype is already set in the initializer, hence the false for bRowPrototype;
// units newly made from the rows then keep a default prototype. An archive of another type is only
// listed, and the key stays empty.
CProductUnit::CProductUnit(const CEngineerArchive& archive, CTablePrototype& prototype,
                           CInforKestrinConfig* pConfig, CProductStructure* pStructure)
    : m_propTablePrototype(prototype)
{
    m_archiveList.push_back(archive);
    if (archive.m_nType == 1)
        FillFromDesign(archive, prototype, pConfig, pStructure, false);
}

CProductUnit::CProductUnit(const CProductUnit& other) : CInforObject()
{
    *this = other;
}

// The base part is not assigned, so the target keeps its own identity in the project. The copy
// constructor goes through here too: a field added to the class must be added to this list.
CProductUnit& CProductUnit::operator=(const CProductUnit& other)
{
    if (this == &other)
        return *this;
    m_strDeclare = other.m_strDeclare;
    m_strKey = other.m_strKey;
    m_propTablePrototype = other.m_propTablePrototype;
    m_property = other.m_property;
    m_archiveList = other.m_archiveList;
    m_subUnits = other.m_subUnits;
    return *this;
}

// The blank goes in only when some text is already there: "A" and "10" give "A 10", while "" and
// "10" give "10". A later empty field still adds its blank, so "A" and "" give "A" with a blank
// after it. Lookups by key compare against texts built this way.
QString CProductUnit::RecordKey(const CTablePrototype& prototype, const CTableRecord& record)
{
    QString strKey;
    for (int i = 0; i < prototype.GetSize(); ++i)
    {
        if (!(prototype.m_fields[static_cast<size_t>(i)].m_nFlag & CDrawingInfoField::eKey))
            continue;
        if (!strKey.isEmpty())
            strKey += u' ';
        strKey += ValueText(record, i);
    }
    return strKey;
}

// The loop runs to the end and overwrites, so with two name fields holding "Bolt" and "" the
// result is "".
QString CProductUnit::RecordName(const CTablePrototype& prototype, const CTableRecord& record)
{
    QString strName;
    for (int i = 0; i < prototype.GetSize(); ++i)
    {
        if (prototype.m_fields[static_cast<size_t>(i)].m_nFlag & CDrawingInfoField::eDeclaration)
            strName = ValueText(record, i);
    }
    return strName;
}

// The pointer leads into m_archiveList and is good only until that list grows or is cleared.
CEngineerArchive* CProductUnit::FindArchive(const CEngineerArchive& archive)
{
    for (CEngineerArchive& item : m_archiveList)
    {
        if (item == archive)
            return &item;
    }
    return nullptr;
}

int CProductUnit::Include(CInforDbObjectID id) const
{
    std::set<const CProductUnit*> path;
    return IncludeOnPath(id, path);
}

// The set holds the units between the start and this one, not all units seen. A unit shared by two
// branches is therefore searched under both, while one that turns up below itself ends that branch
// with 0. On a hit the set is left as it is, since all callers return at once.
int CProductUnit::IncludeOnPath(CInforDbObjectID id, std::set<const CProductUnit*>& path) const
{
    if (id == ObjectId())
        return 1;
    // A cycle read from a file is cut where it closes.
    if (!path.insert(this).second)
        return 0;
    for (const CInforDbObjectID& subId : m_subUnits)
    {
        QvSmartPtr<CProductUnit> sub = subId.SafeOpenObject();
        if (sub && sub->IncludeOnPath(id, path))
            return 1;
    }
    path.erase(this);
    return 0;
}

// Uses the first archive whose window opens and returns what that window reports, or -1 when none
// opens. The prototype is replaced in either case; key, name and sub-units are not touched.
int CProductUnit::UpdateProperties(CTablePrototype& prototype, CInforKestrinConfig* pConfig)
{
    m_propTablePrototype = prototype;
    for (const CEngineerArchive& archive : m_archiveList)
    {
        if (QvSmartPtr<CDrawingWindow> window = archive.OpenWindow())
            return window->GetDrawingProperties(prototype, m_property.m_values, pConfig);
    }
    return -1;
}

// Stops at the first type-1 archive even if its window does not open. With two such archives of
// which only the second opens, this returns null, whereas UpdateProperties uses the second.
QvSmartPtr<CDrawingWindow> CProductUnit::GetDesignArchive() const
{
    for (const CEngineerArchive& archive : m_archiveList)
    {
        if (archive.m_nType == 1)
            return archive.OpenWindow();
    }
    return QvSmartPtr<CDrawingWindow>();
}

CInforTable* CProductUnit::GetInforTableFromName(const QString& strName) const
{
    QvSmartPtr<CDrawingWindow> window = GetDesignArchive();
    return window ? window->GetInforTableFromName(strName) : nullptr;
}

int CProductUnit::AddArchive(const CEngineerArchive& archive, CTablePrototype& prototype,
                             CInforKestrinConfig* pConfig, CProductStructure* pStructure)
{
    if (FindArchive(archive))
        return 0;
    // Must be asked before the archive is appended; afterwards the new archive could be taken for
    // an existing design drawing and the fill would be skipped.
    const QvSmartPtr<CDrawingWindow> design = GetDesignArchive();
    m_archiveList.push_back(archive);
    if (design || archive.m_nType != 1)
        return 1;
    return FillFromDesign(archive, prototype, pConfig, pStructure, true);
}

int CProductUnit::FillFromDesign(const CEngineerArchive& archive, CTablePrototype& prototype,
                                 CInforKestrinConfig* pConfig, CProductStructure* pStructure,
                                 bool bRowPrototype)
{
    // The old list goes before the window is opened, so a window that does not open, or has no
    // parts list, leaves the unit without sub-units and still gives 2.
    m_subUnits.clear();
    QvSmartPtr<CDrawingWindow> window = archive.OpenWindow();
    if (!window)
        return 2;
    m_strKey = window->GetKey();
    m_strDeclare = window->GetDeclare();
    if (bRowPrototype)
        m_propTablePrototype = prototype;
    window->GetDrawingProperties(prototype, m_property.m_values, pConfig);
    const int nTable = window->GetSubListTableIndex(pConfig);
    if (nTable == -1)
        return 2;
    // The structure's project comes first; the unit's own is the fallback, as a unit still under
    // construction has not been appended to one.
    CInforProject* pProject = pStructure ? pStructure->InforProject() : nullptr;
    if (!pProject)
        pProject = InforProject();
    const int nRows = window->GetInforTableSize(nTable);
    for (int r = 0; r < nRows; ++r)
    {
        CTableRecord row;
        window->GetTableRecordAt(prototype, nTable, r, row.m_values);
        const QString strKey = RecordKey(prototype, row);
        CInforDbObjectID id;
        // A row without a key is not looked up, so it gets a unit of its own. The same holds for
        // every row when there is no structure.
        if (!strKey.isEmpty() && pStructure)
            id = pStructure->FindProductUnit(strKey, 0);
        if (!id.IsNull())
        {
            // A row naming this unit, or an assembly that already holds it, would close a cycle.
            QvSmartPtr<CProductUnit> found = id.SafeOpenObject();
            // Say this unit is A and B already contains A: a row with B's key finds B,
            // B->Include(A) gives 1, and the row is reported and left out. A found unit that does
            // not contain A is shared by id.
            if (id == ObjectId() || (found && found->Include(ObjectId())))
            {
                if (pStructure)
                    pStructure->ReportCyclicRow(strKey, m_strKey);
                continue;
            }
        }
        else
        {
            // A project is needed only once a row calls for a new unit. On this failure the
            // sub-units from earlier rows stay in the list.
            if (!pProject)
            {
                CSharedGlobals::SetLastErrorCode(QvCode::CannotAppendInforObject);
                return -1;
            }
            CProductUnit* pUnit = new (std::nothrow) CProductUnit;
            if (!pUnit)
            {
                CSharedGlobals::SetLastErrorCode(QvCode::MemoryAllocError);
                return -1;
            }
            QvSmartPtr<CProductUnit> unit(pUnit);
            unit->m_strKey = strKey;
            unit->m_strDeclare = RecordName(prototype, row);
            if (bRowPrototype)
                unit->m_propTablePrototype = prototype;
            unit->m_property = row;
            // The project hands out the id, so the unit is appended before the structure and the
            // sub-unit list can record it. It starts with no archives or sub-units; these come
            // when AddArchive gives it a design drawing of its own.
            id = pProject->AppendInforObject(unit);
            if (pStructure)
                pStructure->m_productUnits.push_back(id);
        }
        m_subUnits.push_back(id);
    }
    return 2;
}

int CProductUnit::IsReferenced(CInforDbObjectID id) const
{
    return ReferencedBy(id, [this](auto p) { return IsReferenced(p); });
}

// Asks this unit's own archives only; the sub-units' drawings are not searched.
int CProductUnit::IsReferenced(const CDrawingDoc* pDoc) const
{
    for (const CEngineerArchive& archive : m_archiveList)
    {
        if (archive.IsReferenced(pDoc))
            return 1;
    }
    return 0;
}

int CProductUnit::IsReferenced(const CViewPort* pViewPort) const
{
    for (const CEngineerArchive& archive : m_archiveList)
    {
        if (archive.IsReferenced(pViewPort))
            return 1;
    }
    return 0;
}

void CProductUnit::AssignHandle(CInforProject* pProject, int bRenew)
{
    std::set<const CProductUnit*> path;
    AssignOnPath(pProject, bRenew, path);
}

// The unit is bound before those below it. The path set works as in IncludeOnPath: it cuts a cycle
// but lets a shared unit be visited once along every path that leads to it.
void CProductUnit::AssignOnPath(CInforProject* pProject, int bRenew, std::set<const CProductUnit*>& path)
{
    if (!path.insert(this).second)
        return;
    CInforObject::AssignHandle(pProject, bRenew);
    for (const CInforDbObjectID& subId : m_subUnits)
    {
        QvSmartPtr<CProductUnit> sub = subId.SafeOpenObject();
        if (sub)
            sub->AssignOnPath(pProject, bRenew, path);
    }
    path.erase(this);
}

void CProductUnit::Free(CInforProject* pProject)
{
    if (pProject)
        pProject->RemoveHandle(RetHandle());
}

int CProductUnit::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext) ||
        !QvXml::AppendTextField(element, "Declare", m_strDeclare, nLevel) ||
        !QvXml::AppendTextField(element, "Key", m_strKey, nLevel))
        return 0;
    // The prototype has to be written before the property record, because LoadFromXML reads the
    // children in document order and passes the prototype it has by then to the record.
    pugi::xml_node prototype = QvXml::AppendField(element, "PropTablePrototype", nLevel);
    if (!prototype || !m_propTablePrototype.SaveToXML(prototype, nLevel + 1, pContext))
        return 0;
    pugi::xml_node property = QvXml::AppendField(element, "Property", nLevel);
    if (!property || !m_property.SaveToXML(property, nLevel + 1, pContext))
        return 0;
    pugi::xml_node archives = QvXml::AppendField(element, "ArchiveList", nLevel);
    if (!archives)
        return 0;
    for (const CEngineerArchive& archive : m_archiveList)
    {
        pugi::xml_node item = QvXml::AppendField(archives, "Archive", nLevel + 1);
        if (!item || !archive.SaveToXML(item, nLevel + 2, pContext))
            return 0;
    }
    if (!m_archiveList.empty() && !QvXml::CloseElement(archives, nLevel + 1))
        return 0;
    pugi::xml_node subUnits = QvXml::AppendField(element, "SubUnits", nLevel);
    if (!subUnits)
        return 0;
    // Sub-units are written as handles only; the units themselves are not nested in this element.
    for (const CInforDbObjectID& id : m_subUnits)
    {
        if (!AppendIdField(subUnits, "ObjHandle", id, nLevel + 1))
            return 0;
    }
    if (!m_subUnits.empty() && !QvXml::CloseElement(subUnits, nLevel + 1))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CProductUnit::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    // Both lists are filled by appending, so without clearing, a second load would double them.
    // The other fields keep their values when their element is absent.
    m_archiveList.clear();
    m_subUnits.clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
            CInforObject::LoadFromXML(child, pContext, pData);
        else if (QvXml::NameIs(child, "Declare"))
            m_strDeclare = QvXml::Text(child);
        else if (QvXml::NameIs(child, "Key"))
            m_strKey = QvXml::Text(child);
        else if (QvXml::NameIs(child, "PropTablePrototype"))
            m_propTablePrototype.LoadFromXML(child);
        else if (QvXml::NameIs(child, "Property"))
            m_property.LoadFromXML(child, m_propTablePrototype);
        else if (QvXml::NameIs(child, "ArchiveList"))
        {
            for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling())
            {
                if (!QvXml::NameIs(item, "Archive"))
                    continue;
                CEngineerArchive archive;
                archive.LoadFromXML(item, pContext);
                m_archiveList.push_back(archive);
            }
        }
        else if (QvXml::NameIs(child, "SubUnits"))
        {
            for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling())
            {
                // Ids are taken as they come, with no test for cycles such as FillFromDesign
                // makes. A loop in the file can thus enter the list, which is why the walks over
                // sub-units carry a path set.
                if (QvXml::NameIs(item, "ObjHandle"))
                    m_subUnits.push_back(IdFromXML(item, pContext));
            }
        }
    }
    return 1;
}
