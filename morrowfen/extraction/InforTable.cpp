#include "morrowfen/extraction/InforTable.h"

#include "morrowfen/objectmodel/QvXml.h"

#include <stdexcept>

QV_IMPLEMENT_DYNCREATE(CInforTable, CInforObject)

CInforTable::CInforTable(const CInforTable& other)
    : CInforObject(), m_strName(other.m_strName), m_prototype(other.m_prototype), m_records(other.m_records)
{
}

CInforTable& CInforTable::operator=(const CInforTable& other)
{
    if (this != &other)
    {
        m_strName = other.m_strName;
        m_prototype = other.m_prototype;
        m_records = other.m_records;
    }
    return *this;
}

int CInforTable::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext))
        return 0;
    if (!QvXml::AppendTextField(element, "Name", m_strName, nLevel))
        return 0;
    pugi::xml_node prototype = QvXml::AppendField(element, "TablePrototype", nLevel);
    if (!prototype || !m_prototype.SaveToXML(prototype, nLevel + 1, pContext))
        return 0;
    pugi::xml_node records = QvXml::AppendField(element, "Records", nLevel);
    if (!records)
        return 0;
    for (const CTableRecord& record : m_records)
    {
        pugi::xml_node node = QvXml::AppendField(records, "Record", nLevel + 1);
        if (!node || !record.SaveToXML(node, nLevel + 2, pContext))
            return 0;
    }
    if (!m_records.empty() && !QvXml::CloseElement(records, nLevel + 1))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CInforTable::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    m_prototype.RemoveAll();
    m_records.clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
        {
            CInforObject::LoadFromXML(child, pContext, pData);
        }
        else if (QvXml::NameIs(child, "Name"))
        {
            m_strName = QvXml::Text(child);
        }
        else if (QvXml::NameIs(child, "TablePrototype"))
        {
            m_prototype.LoadFromXML(child);
        }
        else if (QvXml::NameIs(child, "Records"))
        {
            for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling())
            {
                if (!QvXml::NameIs(item, "Record"))
                    continue;
                // A record whose reading stopped early is kept with the values read so far.
                CTableRecord record;
                record.LoadFromXML(item, m_prototype);
                m_records.push_back(record);
            }
        }
    }
    return 1;
}

int CInforTable::Add(const QString& strLabel, const QString& strValue)
{
    const int nIndex = m_prototype.GetFieldIndex(strLabel);
    if (nIndex == 0)
    {
        CTableRecord record;
        record.m_values.emplace_back(strValue);
        m_records.push_back(record);
        return 0;
    }
    if (nIndex < 0)
    {
        m_prototype.m_fields.emplace_back(strLabel, QString(), VT_BSTR, CDrawingInfoField::eSignature);
        if (m_prototype.GetSize() == 1)
        {
            CTableRecord record;
            record.m_values.emplace_back(strValue);
            m_records.push_back(record);
            return 1;
        }
    }
    if (m_records.empty())
        throw std::out_of_range("CInforTable::Add");
    m_records.back().m_values.emplace_back(strValue);
    return 2;
}
