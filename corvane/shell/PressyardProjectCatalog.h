#pragma once

#include "morrowfen/objectmodel/ProjectCatalog.h"

// The persistent object that carries a task's lists in the task file: the project's documents, windows,
// printed windows, product structure and bill-of-materials tables, and the batch print view's arranged
// windows. It holds nothing itself; it writes and refills the lists of its project. Owned by the project's
// handle table; user-interface thread.
class CPressyardProjectCatalog : public CProjectCatalog
{
    QV_DECLARE_DYNCREATE(CPressyardProjectCatalog)

public:
    CPressyardProjectCatalog() = default;

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    // Empties the lists and refills them from the elements found; task type and DigInformation keep their
    // values when their elements are missing.
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;
};
