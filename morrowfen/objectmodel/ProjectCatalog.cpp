/*
 * Saves and loads only the CInforObject part of its element, leaving a derived class to handle
 * children of its own.
 */
#include "morrowfen/objectmodel/ProjectCatalog.h"

#include "morrowfen/objectmodel/QvXml.h"

QV_IMPLEMENT_DYNCREATE(CProjectCatalog, CInforObject)

int CProjectCatalog::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CProjectCatalog::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
            CInforObject::LoadFromXML(child, pContext, pData);
    }
    // Still 1 when no such child was found; other children are passed over.
    return 1;
}
