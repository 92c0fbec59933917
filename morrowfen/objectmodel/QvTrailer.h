#pragma once

#include "morrowfen/objectmodel/InforObject.h"

#include <QString>

#include <list>

// A project's table of contents for everything that is not drawing content: the industry, the project
// properties and catalogue, the settings objects the task uses in place of the application-wide
// defaults, and further settings objects added by the host. It is the first object of a new project and
// holds ids only: the project's handle table owns the objects. Used under the project's lock.
class CQvTrailer : public CInforObject
{
    QV_DECLARE_DYNCREATE(CQvTrailer)

public:
    CQvTrailer() = default;
    CQvTrailer(const CQvTrailer&) = default;
    CQvTrailer& operator=(const CQvTrailer&) = default;
    ~CQvTrailer() override = default;

    // Creates the project properties and the settings objects whose ids are empty: from the
    // application-wide defaults for the set in use (null or " LastSettings" in any letter case), otherwise
    // loaded from the named set, falling back to the default when the set's file is unreadable. The
    // trailer must belong to a project. 0, or -1 with the last error code set.
    int Initial(const QString& strSet);
    // Saves the settings objects and then the custom configurations into a set. 0 when every object
    // opened and saved; -1 when one did not (its save answered 0 or the id was empty or erased), or the
    // negative answer of a save.
    int SyncConfigsTo(const QString& strSet);

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    QString m_strCurrentIndustry;
    CInforDbObjectID m_propertyId;
    CInforDbObjectID m_catalogId;
    CInforDbObjectID m_inforKestrinConfigId;
    CInforDbObjectID m_bomConfigId;
    CInforDbObjectID m_printSettingConfigId;
    CInforDbObjectID m_pdfConvertConfigId;
    CInforDbObjectID m_predefineDrawingFormListId;
    CInforDbObjectID m_proportionListId;
    CInforDbObjectID m_candidatePaperListId;
    std::list<CInforDbObjectID> m_customConfigIds;
};
