#pragma once

#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/objectmodel/InforObject.h"

#include <vector>

// A named table of information: an extracted title block, parts list or property table, the properties
// of a product unit or the rows of a view. It owns its prototype and records. Tables made by the
// extraction driver belong to whoever receives them; a project holds its tables by reference count.
class CInforTable : public CInforObject
{
    QV_DECLARE_DYNCREATE(CInforTable)

public:
    CInforTable() = default;
    // An unbound copy: no handle, project or stub, and a fresh reference count.
    CInforTable(const CInforTable& other);
    // Replaces the content and keeps this table's identity.
    CInforTable& operator=(const CInforTable& other);
    ~CInforTable() override = default;

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    // Builds a property table one label and value at a time: the first label starts a new record each
    // time it recurs, other values go to the end of the last record. Returns 0 (new record of a known
    // label), 1 (first field and record) or 2 (value appended). Throws std::out_of_range when a value
    // needs a last record and there is none.
    int Add(const QString& strLabel, const QString& strValue);

    QString m_strName;
    CTablePrototype m_prototype;
    std::vector<CTableRecord> m_records;
};
