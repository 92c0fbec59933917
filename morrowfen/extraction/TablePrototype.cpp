#include "morrowfen/extraction/TablePrototype.h"

#include "morrowfen/objectmodel/QvXml.h"

#include <stdexcept>

namespace
{
int ReadInt(pugi::xml_node node)
{
    int n = 0;
    return QvXml::ParseInt(QvXml::Text(node), n) ? n : 0;
}
} // namespace

int CTablePrototype::GetFieldIndex(const QString& strName) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
    {
        if (m_fields[i].m_strName.compare(strName, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int CTablePrototype::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex*) const
{
    for (const CDrawingInfoField& field : m_fields)
    {
        pugi::xml_node node = QvXml::AppendField(element, "Field", nLevel);
        if (!node || !QvXml::AppendTextField(node, "Name", field.m_strName, nLevel + 1) ||
            !QvXml::AppendTextField(node, "Label", field.m_strLabel, nLevel + 1) ||
            !QvXml::AppendTextField(node, "Type", QvXml::FormatInt(field.m_nType), nLevel + 1) ||
            !QvXml::AppendTextField(node, "Flag", QvXml::FormatInt(field.m_nFlag), nLevel + 1) ||
            !QvXml::CloseElement(node, nLevel + 1))
            return 0;
    }
    if (!m_fields.empty() && !QvXml::CloseElement(element, nLevel))
        return 0;
    return 1;
}

int CTablePrototype::LoadFromXML(pugi::xml_node element)
{
    m_fields.clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (!QvXml::NameIs(child, "Field"))
            continue;
        CDrawingInfoField field;
        for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling())
        {
            if (QvXml::NameIs(item, "Name"))
                field.m_strName = QvXml::Text(item);
            else if (QvXml::NameIs(item, "Label"))
                field.m_strLabel = QvXml::Text(item);
            else if (QvXml::NameIs(item, "Type"))
                field.m_nType = ReadInt(item);
            else if (QvXml::NameIs(item, "Flag"))
                field.m_nFlag = ReadInt(item);
        }
        m_fields.push_back(field);
    }
    return 1;
}

QvVariant& CTableRecord::GetAt(int nIndex)
{
    if (nIndex < 0 || nIndex >= GetSize())
        throw std::out_of_range("CTableRecord::GetAt");
    return m_values[static_cast<size_t>(nIndex)];
}

const QvVariant& CTableRecord::GetAt(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetSize())
        throw std::out_of_range("CTableRecord::GetAt");
    return m_values[static_cast<size_t>(nIndex)];
}

int CTableRecord::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex*) const
{
    for (const QvVariant& value : m_values)
    {
        QString strText;
        if (!value.ToText(strText) || !QvXml::AppendTextField(element, "Value", strText, nLevel))
            return 0;
    }
    if (!m_values.empty() && !QvXml::CloseElement(element, nLevel))
        return 0;
    return 1;
}

int CTableRecord::LoadFromXML(pugi::xml_node element, const CTablePrototype& prototype)
{
    m_values.clear();
    int i = 0;
    for (pugi::xml_node child = element.first_child(); child && i < prototype.GetSize();
         child = child.next_sibling())
    {
        // Only elements take a position; indentation text is not a child of the record's content.
        if (child.type() != pugi::node_element)
            continue;
        const int nField = i++;
        if (!QvXml::NameIs(child, "Value"))
            continue;
        QvVariant value(QvXml::Text(child));
        const int32_t nType = prototype.m_fields[static_cast<size_t>(nField)].m_nType;
        if (nType != VT_BSTR && !value.ChangeType(static_cast<VARENUM>(nType)))
            return 0;
        m_values.push_back(value);
    }
    return 1;
}
