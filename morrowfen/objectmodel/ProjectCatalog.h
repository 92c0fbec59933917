#pragma once

#include "morrowfen/objectmodel/InforObject.h"

// Base of a task's catalogue. It has no data of its own: the host derives its catalogue from it, adds the
// task's lists and writes them around this base's element. Owned by the project's handle table.
class CProjectCatalog : public CInforObject
{
    QV_DECLARE_DYNCREATE(CProjectCatalog)

public:
    CProjectCatalog() = default;
    CProjectCatalog(const CProjectCatalog&) = default;
    CProjectCatalog& operator=(const CProjectCatalog&) = default;
    ~CProjectCatalog() override = default;

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;
};
