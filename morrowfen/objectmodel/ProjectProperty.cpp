/*
 * Keeps a project's descriptive texts and its ordered name/value pairs, and moves them to and from
 * XML. Saving writes the base part, the five texts and then the pairs; loading picks children by
 * element name, so their order does not matter. The names used in saving and loading must stay the
 * same.
 */
#include "morrowfen/objectmodel/ProjectProperty.h"

#include "morrowfen/objectmodel/QvXml.h"

#include <QSysInfo>

QV_IMPLEMENT_DYNCREATE(CProjectProperty, CInforObject)

CProjectProperty::CProjectProperty() : m_strAuthor(QSysInfo::machineHostName()) {}

// The pointer leads into the vector's own entry: adding, clearing or loading properties can leave
// it dangling, so use or copy the value at once.
const QString* CProjectProperty::GetUserProperty(const QString& strName) const
{
    for (const _tarUserProperty& property : m_userProperties)
    {
        if (property.m_strName == strName)
            return &property.m_strValue;
    }
    return nullptr;
}

// Only the first entry of the name changes, the one GetUserProperty finds. With A=1 and A=2
// loaded, setting A to 3 gives A=3, A=2; a name not found is added at the end.
void CProjectProperty::SetUserProperty(const QString& strName, const QString& strValue)
{
    for (_tarUserProperty& property : m_userProperties)
    {
        if (property.m_strName == strName)
        {
            property.m_strValue = strValue;
            return;
        }
    }
    m_userProperties.push_back({strName, strValue});
}

// The author becomes empty too, not the host name the constructor gave it; the base class's fields
// are left alone.
void CProjectProperty::Clear()
{
    m_strAuthor.clear();
    m_strTitle.clear();
    m_strKey.clear();
    m_strType.clear();
    m_strState.clear();
    m_userProperties.clear();
}

int CProjectProperty::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext) ||
        !QvXml::AppendTextField(element, "Author", m_strAuthor, nLevel) ||
        !QvXml::AppendTextField(element, "Title", m_strTitle, nLevel) ||
        !QvXml::AppendTextField(element, "Key", m_strKey, nLevel) ||
        !QvXml::AppendTextField(element, "Type", m_strType, nLevel) ||
        !QvXml::AppendTextField(element, "State", m_strState, nLevel))
        return 0;
    pugi::xml_node list = QvXml::AppendField(element, "UserPropertyArray", nLevel);
    if (!list)
        return 0;
    for (const _tarUserProperty& property : m_userProperties)
    {
        // Name and Value sit at the depth of their UserProperty; the end tag follows Value directly.
        pugi::xml_node item = QvXml::AppendField(list, "UserProperty", nLevel + 1);
        if (!item || !QvXml::AppendTextField(item, "Name", property.m_strName, nLevel + 1) ||
            !QvXml::AppendTextField(item, "Value", property.m_strValue, nLevel + 1))
            return 0;
    }
    // The list is closed only when it has items; an empty one stays as AppendField made it.
    if (!m_userProperties.empty() && !QvXml::CloseElement(list, nLevel + 1))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CProjectProperty::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    // Pairs are replaced as a whole, while a text whose element is missing keeps the value it had
    // before the load.
    m_userProperties.clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
            CInforObject::LoadFromXML(child, pContext, pData);
        else if (QvXml::NameIs(child, "Author"))
            m_strAuthor = QvXml::Text(child);
        else if (QvXml::NameIs(child, "Title"))
            m_strTitle = QvXml::Text(child);
        else if (QvXml::NameIs(child, "Key"))
            m_strKey = QvXml::Text(child);
        else if (QvXml::NameIs(child, "Type"))
            m_strType = QvXml::Text(child);
        else if (QvXml::NameIs(child, "State"))
            m_strState = QvXml::Text(child);
        else if (QvXml::NameIs(child, "UserPropertyArray"))
        {
            for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling())
            {
                if (!QvXml::NameIs(item, "UserProperty"))
                    continue;
                // Made afresh for each item, so a missing Name or Value is left empty instead of
                // carrying over the previous item's.
                _tarUserProperty property;
                for (pugi::xml_node field = item.first_child(); field; field = field.next_sibling())
                {
                    if (QvXml::NameIs(field, "Name"))
                        property.m_strName = QvXml::Text(field);
                    else if (QvXml::NameIs(field, "Value"))
                        property.m_strValue = QvXml::Text(field);
                }
                // Appended as read, not through SetUserProperty, which would merge repeated names.
                m_userProperties.push_back(property);
            }
        }
    }
    return 1;
}
