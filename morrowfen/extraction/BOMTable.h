#pragma once

#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/objectmodel/InforObject.h"

#include <QString>

#include <vector>

#include <set>

class CBomDefine;
class CKestrinContex;
class CProductStructureNode;

// One detail record filed into a subtotal, with a soft reference to the object it came from.
class CBillRecord
{
public:
    CBillRecord() = default;
    CBillRecord(const CTableRecord& record, const CInforDbObjectID& source) : m_record(record), m_ref(source)
    {
    }
    CBillRecord(const CBillRecord&) = default;
    CBillRecord& operator=(const CBillRecord&) = default;
    virtual ~CBillRecord() = default;

    CTableRecord& GetBillRecord() { return m_record; }
    const CTableRecord& GetBillRecord() const { return m_record; }
    void SetBillRecord(const CTableRecord& record) { m_record = record; }
    CInforDbSoftPointerId& GetRefObject() { return m_ref; }
    void SetRefObject(CInforDbObjectID id) { m_ref = CInforDbSoftPointerId(id); }

    // "BillRecord" and "RefObjID" into element; 1, or 0 when the document refused a node.
    virtual int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) const;
    // References resolve in the context's project; one that names no object there reads as null.
    int LoadFromXML(pugi::xml_node element, const CTablePrototype& billPrototype, CKestrinContex* pContext);

private:
    CTableRecord m_record;
    CInforDbSoftPointerId m_ref;
};

// One group of a bill of materials: its name, the bill records filed into it and its total record (one
// text per summary column once summarized).
class CSubtotal
{
public:
    CSubtotal() = default;
    explicit CSubtotal(const QString& strName) : m_strName(strName) {}
    CSubtotal(const CSubtotal&) = default;
    CSubtotal& operator=(const CSubtotal&) = default;
    virtual ~CSubtotal() = default;

    // Fills the total record from the bill records; returns the number of failed sum evaluations.
    int Summarize(CBomDefine* pDefine, const CTablePrototype* pSummaryPrototype, CKestrinContex* pContext);

    virtual int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) const;
    int LoadFromXML(pugi::xml_node element, const CTablePrototype& billPrototype,
                    const CTablePrototype& summaryPrototype, CKestrinContex* pContext);

    QString m_strName;
    std::vector<CBillRecord> m_bills;
    CTableRecord m_total;
};

// A generated bill of materials: the records of a definition's detail table, filtered, grouped into
// subtotals in the order their keys first occur, and summarized. A persistent object of the task's
// project; the definition of the running summation is borrowed and must outlive it. Used by one thread.
class CBOMTable : public CInforObject
{
    QV_DECLARE_DYNCREATE(CBOMTable)

public:
    CBOMTable() = default;
    CBOMTable(const CBOMTable&) = delete;
    CBOMTable& operator=(const CBOMTable&) = delete;
    ~CBOMTable() override;

    void GetName(QString& strName) const { strName = m_strName; }
    void SetName(const QString& strName) { m_strName = strName; }
    const QString& GetBomDefName() const { return m_strBomDefName; }
    CTablePrototype* GetBillPrototype() { return &m_billPrototype; }
    CTablePrototype* GetSummarizePrototype() { return &m_summaryPrototype; }
    CBomDefine* GetBomDefine() const { return m_pDefine; }

    int GetSubtotalCount() const { return static_cast<int>(m_subtotals.size()); }
    // Null at or past the count; throws std::invalid_argument for a negative index.
    CSubtotal* GetSubtotalAt(int nIndex) const;
    // The first subtotal whose name means the same (blanks at the ends and inner runs do not count).
    CSubtotal* FindSubtotal(const QString& strName) const;
    // The found subtotal, or a new one appended; null (last error code 4) when memory runs out.
    CSubtotal* GetSubtotal(const QString& strName);
    void Clear();

    // Prepares the definition and copies its prototypes; 0 when its scripts cannot be prepared.
    int BeginSum(CBomDefine* pDefine, CKestrinContex* pContext);
    // Files the records of the node's detail table, with the page's values of the system fields the
    // definition adds, and with recursive set those of the subtree, depth first; 1, or 0 when filing
    // failed for lack of memory. A node met twice on one walk (links of a damaged file) is passed over.
    int AddDetail(CProductStructureNode* pNode, int bRecursive, CKestrinContex* pContext);
    // Files one record of the definition's detail table; 1, or 0 when filing failed for lack of memory or
    // no summation is running.
    int AddDetail(const CTableRecord* pRecord, const CInforDbObjectID& source, CKestrinContex* pContext);
    int EndSum(CKestrinContex* pContext);

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

private:
    int AddNode(CProductStructureNode* pNode, int bRecursive, CKestrinContex* pContext,
                std::set<const CProductStructureNode*>& visited);
    int File(const CTableRecord& record, const CInforDbObjectID& source, const QString& strName,
             CKestrinContex* pContext);

    CBomDefine* m_pDefine = nullptr;
    QString m_strName;
    QString m_strBomDefName;
    CTablePrototype m_billPrototype;
    CTablePrototype m_summaryPrototype;
    std::vector<CSubtotal*> m_subtotals;
};
