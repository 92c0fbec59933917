/*
 * Stores extracted records together with the prototype that describes their fields, and saves,
 * loads and copies them through one descriptor list. Saving, loading and copying hand kFields to
 * ObjectFields, so a member added to the class must be entered there to be kept. Add builds the
 * table from a stream of label and value pairs, in which the first field's label opens a new
 * record.
 */
#include "morrowfen/extraction/InforTable.h"

#include "morrowfen/objectmodel/ObjectFields.h"
#include "morrowfen/objectmodel/QvXml.h"

#include <stdexcept>

QV_IMPLEMENT_DYNCREATE(CInforTable, CInforObject)

namespace
{
using F = ObjectField<CInforTable>;
using C = CInforTable;
// The prototype stands ahead of the records because the record reader needs it to interpret the
// values. The lambdas capture nothing and get the table as an argument.
constexpr F kFields[] = {
    F::Base(),
    F::Text("Name", &C::m_strName),
    F::Custom(
        "TablePrototype",
        [](const C& table, pugi::xml_node element, const char* lpszName, int nLevel, CKestrinContex* pContext)
        {
            pugi::xml_node prototype = QvXml::AppendField(element, lpszName, nLevel);
            return prototype && table.m_prototype.SaveToXML(prototype, nLevel + 1, pContext);
        },
        [](C& table, pugi::xml_node node, CKestrinContex*) { table.m_prototype.LoadFromXML(node); },
        [](C& target, const C& source) { target.m_prototype = source.m_prototype; }),
    F::Custom(
        "Records",
        [](const C& table, pugi::xml_node element, const char* lpszName, int nLevel, CKestrinContex* pContext)
        {
            pugi::xml_node records = QvXml::AppendField(element, lpszName, nLevel);
            if (!records)
                return false;
            for (const CTableRecord& record : table.m_records)
            {
                pugi::xml_node node = QvXml::AppendField(records, "Record", nLevel + 1);
                if (!node || !record.SaveToXML(node, nLevel + 2, pContext))
                    return false;
            }
            // Closing is needed only after child elements, so an empty list succeeds without it.
            return table.m_records.empty() || QvXml::CloseElement(records, nLevel + 1);
        },
        [](C& table, pugi::xml_node node, CKestrinContex*)
        {
            for (pugi::xml_node item = node.first_child(); item; item = item.next_sibling())
            {
                if (!QvXml::NameIs(item, "Record"))
                    continue;
                // A record whose reading stopped early is kept with the values read so far.
                CTableRecord record;
                record.LoadFromXML(item, table.m_prototype);
                table.m_records.push_back(record);
            }
        },
        [](C& target, const C& source) { target.m_records = source.m_records; }),
};
} // namespace

// The base is default-constructed here; what is copied is decided by kFields alone.
CInforTable::CInforTable(const CInforTable& other) : CInforObject()
{
    ObjectFields<C>::Copy(*this, other, kFields);
}

CInforTable& CInforTable::operator=(const CInforTable& other)
{
    if (this != &other)
        ObjectFields<C>::Copy(*this, other, kFields);
    return *this;
}

int CInforTable::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    return ObjectFields<C>::SaveElement(*this, kFields, element, nLevel, pContext);
}

int CInforTable::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    // The record reader appends, so without clearing, a second load would add to the old records.
    // The name is not reset here.
    m_prototype.RemoveAll();
    m_records.clear();
    ObjectFields<C>::LoadElement(*this, kFields, element, pContext, pData);
    return 1;
}

// Returns 0 for a record opened by a known first label, 1 for the very first field, 2 for a value
// added to the last record. Starting empty, the pairs A=1, B=2, A=3, B=4 return 1, 2, 0, 2 and
// leave the records (1, 2) and (3, 4), given that A and B are found at 0 and 1.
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
        // Earlier records are not extended for the new field, so they can hold fewer values than
        // the prototype has fields.
        m_prototype.m_fields.emplace_back(strLabel, QString(), VT_BSTR, CDrawingInfoField::eSignature);
        if (m_prototype.GetSize() == 1)
        {
            CTableRecord record;
            record.m_values.emplace_back(strValue);
            m_records.push_back(record);
            return 1;
        }
    }
    // Reached when the prototype already has fields but the first label added is not its first
    // one, so no record is open.
    if (m_records.empty())
        throw std::out_of_range("CInforTable::Add");
    // The value goes to the end whatever nIndex is, so callers must supply the values in field
    // order.
    m_records.back().m_values.emplace_back(strValue);
    return 2;
}
