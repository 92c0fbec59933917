#pragma once

#include "morrowfen/extraction/DrawingInfoField.h"
#include "morrowfen/objectmodel/Variant.h"

#include <pugixml.hpp>

#include <vector>

class CKestrinContex;

// The ordered field list of a table: field i is column i of every record. The array is open to its users,
// who append fields and read them by index.
class CTablePrototype
{
public:
    CTablePrototype() = default;
    CTablePrototype(const CTablePrototype&) = default;
    CTablePrototype& operator=(const CTablePrototype&) = default;
    virtual ~CTablePrototype() = default;

    // The first field whose name equals strName without regard to case; -1 when none.
    int GetFieldIndex(const QString& strName) const;
    int GetSize() const { return static_cast<int>(m_fields.size()); }
    void RemoveAll() { m_fields.clear(); }

    // One "Field" per field at nLevel + 1; 1, or 0 when the document refused a node.
    virtual int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) const;
    int LoadFromXML(pugi::xml_node element);

    std::vector<CDrawingInfoField> m_fields;
};

// One row of a table: one value per field of its prototype, in field order. The record does not know its
// prototype; whoever builds it keeps the counts equal.
class CTableRecord
{
public:
    CTableRecord() = default;
    CTableRecord(const CTableRecord&) = default;
    CTableRecord& operator=(const CTableRecord&) = default;
    virtual ~CTableRecord() = default;

    // Throws std::out_of_range for an index outside the values.
    QvVariant& GetAt(int nIndex);
    const QvVariant& GetAt(int nIndex) const;
    QvVariant& operator[](int nIndex) { return GetAt(nIndex); }
    const QvVariant& operator[](int nIndex) const { return GetAt(nIndex); }
    int GetSize() const { return static_cast<int>(m_values.size()); }

    // One "Value" per value, as text; 0 when a value has no text form (the values before it stay written).
    virtual int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) const;
    // Reads the values typed by the prototype; 0 when one does not convert (the values before it stay).
    int LoadFromXML(pugi::xml_node element, const CTablePrototype& prototype);

    std::vector<QvVariant> m_values;
};
