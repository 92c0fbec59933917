#pragma once

#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/objectmodel/InforObject.h"

#include <QString>

#include <set>
#include <vector>

class CDrawingDoc;
class CDrawingWindow;
class CInforKestrinConfig;
class CInforTable;
class CProductStructure;
class CViewPort;

// A reference to one document of a product unit by object id; type 1 is a drawing window, the only kind
// the system makes and opens. A plain value, copied with the unit that holds it.
class CEngineerArchive
{
public:
    CEngineerArchive() = default;
    CEngineerArchive(CInforDbObjectID ref, int nType) : m_nType(nType), m_archiveRef(ref) {}
    CEngineerArchive(const CEngineerArchive&) = default;
    CEngineerArchive& operator=(const CEngineerArchive&) = default;
    virtual ~CEngineerArchive() = default;

    bool operator==(const CEngineerArchive& other) const
    {
        return m_nType == other.m_nType && m_archiveRef == other.m_archiveRef;
    }
    int GetType() const { return m_nType; }
    // The window of a type-1 archive; null when there is none or it does not open.
    QvSmartPtr<CDrawingWindow> OpenWindow() const;

    // Whether the archived window shows a page of that document or that page (the id names one of them).
    int IsReferenced(CInforDbObjectID id) const;
    int IsReferenced(const CDrawingDoc* pDoc) const;
    int IsReferenced(const CViewPort* pViewPort) const;

    // "Type", then "ArchiveRef" when the referenced object opens; 1, or 0 when the document refused a node.
    virtual int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) const;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext);

    int m_nType = 0;
    CInforDbObjectID m_archiveRef;
};

// A product unit of a task: its key and name, its properties, the archives that document it (the first
// drawing window among them is its design drawing) and the ids of its sub-units, one per parts-list row
// of the design drawing. Owned by the task's project; the structure, its nodes and other units refer to it
// by id. The sub-unit relation is kept free of cycles: a parts-list row naming an assembly that already
// contains the unit is refused. Used by one thread at a time.
class CProductUnit : public CInforObject
{
    QV_DECLARE_DYNCREATE(CProductUnit)
    friend class CProductStructure;

protected:
    CProductUnit() = default;
    CProductUnit(const QString& strKey, CTablePrototype& prototype);
    CProductUnit(const CEngineerArchive& archive, CTablePrototype& prototype, CInforKestrinConfig* pConfig,
                 CProductStructure* pStructure);

public:
    // An unbound copy of the six fields (the sub-unit ids, not the units).
    CProductUnit(const CProductUnit& other);
    CProductUnit& operator=(const CProductUnit& other);
    ~CProductUnit() override = default;

    int IsAssembly() const { return m_subUnits.empty() ? 0 : 1; }
    CEngineerArchive* FindArchive(const CEngineerArchive& archive);
    // 1 when id is this unit or lies below it.
    int Include(CInforDbObjectID id) const;
    int UpdateProperties(CTablePrototype& prototype, CInforKestrinConfig* pConfig);
    QvSmartPtr<CDrawingWindow> GetDesignArchive() const;
    // Not counted: the project keeps the table alive.
    CInforTable* GetInforTableFromName(const QString& strName) const;
    // -1 error, 0 already present, 1 a further archive, 2 the new design drawing (sub-units rebuilt).
    int AddArchive(const CEngineerArchive& archive, CTablePrototype& prototype, CInforKestrinConfig* pConfig,
                   CProductStructure* pStructure);
    int IsReferenced(CInforDbObjectID id) const;
    int IsReferenced(const CDrawingDoc* pDoc) const;
    int IsReferenced(const CViewPort* pViewPort) const;
    // Binds the unit and every unit below it to the project.
    void AssignHandle(CInforProject* pProject, int bRenew) override;
    // Marks the unit erased in the project; sub-units and archives stay.
    void Free(CInforProject* pProject);

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    // The key of a table record: its key fields' texts joined by one blank; its name: the last name field.
    static QString RecordKey(const CTablePrototype& prototype, const CTableRecord& record);
    static QString RecordName(const CTablePrototype& prototype, const CTableRecord& record);

    QString m_strDeclare;
    QString m_strKey;
    CTablePrototype m_propTablePrototype;
    CTableRecord m_property;
    std::vector<CEngineerArchive> m_archiveList;
    std::vector<CInforDbHardPointerId> m_subUnits;

private:
    // Takes key, name, properties and parts-list rows from the archive's window; 2, or -1 on failure.
    int FillFromDesign(const CEngineerArchive& archive, CTablePrototype& prototype,
                       CInforKestrinConfig* pConfig, CProductStructure* pStructure, bool bRowPrototype);
    int IncludeOnPath(CInforDbObjectID id, std::set<const CProductUnit*>& path) const;
    void AssignOnPath(CInforProject* pProject, int bRenew, std::set<const CProductUnit*>& path);
};
