/*
 * Saves a task's lists and settings as XML and reads them back into the project. The catalog holds
 * none of this data itself: both directions first find the project, then work on its public
 * fields, and on the printing list that the owning document lends. Objects are written as handles
 * only. Loading turns each handle back into an id through the context's project, so element names
 * and handle text must match on both sides.
 */
#include "corvane/shell/PressyardProjectCatalog.h"

#include "corvane/shell/PressyardProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvXml.h"

QV_IMPLEMENT_DYNCREATE(CPressyardProjectCatalog, CProjectCatalog)

namespace
{
// The object's own project wins; the context's project is the fallback when the object has none or
// has one of another type. Null when neither is a CPressyardProject.
CPressyardProject* ProjectOf(const CInforObject& object, CKestrinContex* pContext)
{
    if (auto* pProject = dynamic_cast<CPressyardProject*>(object.InforProject()))
        return pProject;
    return pContext ? dynamic_cast<CPressyardProject*>(pContext->m_pProject) : nullptr;
}

// A null list still gives an empty element and counts as success, so a task without a print view
// can be saved. False means that a node could not be added, and what was appended before stays in
// the tree.
template <class List> bool AppendList(pugi::xml_node node, const char* lpszName, const List* pIds)
{
    if (!QvXml::AppendIndent(node, 1))
        return false;
    pugi::xml_node list = node.append_child(lpszName);
    if (!list)
        return false;
    if (pIds)
    {
        for (const CInforDbObjectID& id : *pIds)
        {
            if (!QvXml::AppendTextField(list, "ObjHandle", id.GetHandle().ToAscii(), 1))
                return false;
        }
    }
    return QvXml::AppendIndent(list, 1);
}

// Appends to the list without clearing it, in document order and with duplicates kept. Children of
// other names are passed over, and without a project in the context no handle can be resolved, so
// nothing is added.
template <class List> void ReadList(pugi::xml_node list, CKestrinContex* pContext, List* pIds)
{
    if (!pIds)
        return;
    for (pugi::xml_node child = list.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "ObjHandle") && pContext && pContext->m_pProject)
            pIds->push_back(
                CInforDbObjectID(pContext->m_pProject->FromHandle(CInfoHandle(QvXml::Text(child)))));
    }
}
} // namespace

int CPressyardProjectCatalog::SaveToXML(pugi::xml_node element, int, CKestrinContex* pContext)
{
    CPressyardProject* pProject = ProjectOf(*this, pContext);
    if (!pProject)
        return 0;
    std::list<CInforDbObjectID>* pPrinting =
        pProject->m_pDocument ? pProject->m_pDocument->PrintingWindowList() : nullptr;

    if (!QvXml::AppendIndent(element, 1))
        return 0;
    pugi::xml_node base = element.append_child("CProjectCatalog");
    if (!base || !CProjectCatalog::SaveToXML(base, 1, pContext))
        return 0;
    // The chain fixes the order of the elements and stops at the first failure, which leaves the
    // element partly filled and makes the result 0.
    const bool bDone =
        QvXml::AppendTextField(element, "TaskType", QvXml::FormatInt(pProject->TaskType), 0) &&
        QvXml::AppendTextField(element, "DigInformation",
                               pProject->DigInformation ? QStringLiteral("-1") : QStringLiteral("0"), 0) &&
        AppendList(element, "DrawingDocList", &pProject->DrawingDocList) &&
        AppendList(element, "DrawingWindowList", &pProject->DrawingWindowList) &&
        AppendList(element, "DrawingWindowPrintingList", pPrinting) &&
        AppendList(element, "DrawingWindowPrintedList", &pProject->DrawingWindowPrintedList) &&
        QvXml::AppendTextField(element, "ProductStructureID",
                               pProject->ProductStructureID.GetHandle().ToAscii(), 0) &&
        AppendList(element, "BomTableArray", &pProject->BomTableArray) && QvXml::AppendIndent(element, 0);
    return bDone ? 1 : 0;
}

int CPressyardProjectCatalog::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    CPressyardProject* pProject = ProjectOf(*this, pContext);
    if (!pProject)
        return 0;
    std::list<CInforDbObjectID>* pPrinting =
        pProject->m_pDocument ? pProject->m_pDocument->PrintingWindowList() : nullptr;
    // ReadList only appends, so a second load would double the entries without this. TaskType and
    // DigInformation are not reset and keep their values when their elements are absent.
    pProject->DrawingDocList.clear();
    pProject->DrawingWindowList.clear();
    if (pPrinting)
        pPrinting->clear();
    pProject->DrawingWindowPrintedList.clear();
    pProject->ProductStructureID.SetNull();
    pProject->BomTableArray.clear();

    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CProjectCatalog"))
            CProjectCatalog::LoadFromXML(child, pContext, pData);
        else if (QvXml::NameIs(child, "TaskType"))
            QvXml::ParseInt(QvXml::Text(child), pProject->TaskType);
        else if (QvXml::NameIs(child, "DigInformation"))
        {
            int64_t nValue = 0;
            // Any nonzero number becomes 1: a field of 5 is saved as "-1" and comes back as 1.
            // Text that does not parse leaves the field unchanged.
            if (QvXml::ParseInt(QvXml::Text(child), nValue))
                pProject->DigInformation = nValue != 0 ? 1 : 0;
        }
        else if (QvXml::NameIs(child, "DrawingDocList"))
            ReadList(child, pContext, &pProject->DrawingDocList);
        else if (QvXml::NameIs(child, "DrawingWindowList"))
            ReadList(child, pContext, &pProject->DrawingWindowList);
        else if (QvXml::NameIs(child, "DrawingWindowPrintingList"))
            ReadList(child, pContext, pPrinting);
        else if (QvXml::NameIs(child, "DrawingWindowPrintedList"))
            ReadList(child, pContext, &pProject->DrawingWindowPrintedList);
        else if (QvXml::NameIs(child, "ProductStructureID") && pContext && pContext->m_pProject)
            pProject->ProductStructureID = pContext->m_pProject->FromHandle(CInfoHandle(QvXml::Text(child)));
        else if (QvXml::NameIs(child, "BomTableArray"))
            ReadList(child, pContext, &pProject->BomTableArray);
    }
    return 1;
}
