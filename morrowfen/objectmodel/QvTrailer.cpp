/*
 * Manages the project's settings objects through the ids that the trailer holds. Initial creates
 * an object for an empty id and enters it in the project, and SyncConfigsTo later opens the
 * objects behind the ids and saves each into a named settings set. SaveToXML writes the ids as
 * handle text, and LoadFromXML turns that text back into ids. The settings' own values are not
 * written by the trailer's XML, only the references to them.
 */
#include "morrowfen/objectmodel/QvTrailer.h"

#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/ProjectProperty.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PredefineDrawingFormList.h"
#include "morrowfen/settings/ProportionList.h"
#include "morrowfen/settings/SettingConfig.h"

#include <new>

// Registers the class under the literal text "CQvTrailer", so renaming the class also changes the
// name by which it is looked up.
QV_IMPLEMENT_DYNCREATE(CQvTrailer, CInforObject)

namespace
{
// Makes the settings object of an empty id: the default's values for the set in use or when the set's
// file cannot be read, the set's values otherwise. Throws QvError(4) when it cannot be made or entered.
template <class T>
void CreateSettings(CInforProject* pProject, CInforDbObjectID& id, const QString& strSet, bool bUseDefaults,
                    const T& defaults)
{
    // An id that is already filled is left alone, so running Initial again adds no second object.
    if (!id.IsNull())
        return;
    // The smart pointer holds one reference from here on, so the throws below release the object.
    // The nothrow form reports failure as null, which becomes a QvError that Initial can catch.
    QvSmartPtr<T> object(new (std::nothrow) T);
    if (!object)
        throw QvError(eMemoryAllocError);
    // With bUseDefaults set, Load is not called at all. After a failed Load the assignment
    // replaces the object's values with the defaults; QvObject's own assignment leaves the
    // reference count untouched.
    if (bUseDefaults || object->Load(strSet) == 0)
        *object = defaults;
    CInforDbStub* pStub = pProject->AppendInforObject(object.Get());
    if (!pStub)
        throw QvError(eMemoryAllocError);
    // Set only after the project has accepted the object, so a failure leaves the id empty and a
    // later Initial can try again.
    id = pStub;
}

// -1 when the object does not open, the negative answer of its save, -1 for a save that failed, else 0.
int SaveSettings(const CInforDbObjectID& id, const QString& strSet)
{
    // Converting to this pointer type checks the run-time class, and an object that is no
    // CSettingConfig raises an exception, which SyncConfigsTo catches.
    QvSmartPtr<CSettingConfig> config(id.SafeOpenObject(QvDw::eRead, false));
    if (!config)
        return -1;
    const int nResult = config->Save(strSet);
    if (nResult < 0)
        return nResult;
    // Save answers 0 for failure, the reverse of this function's convention: 1 becomes 0, 0
    // becomes -1, and -3 has already been returned as it is.
    return nResult == 0 ? -1 : 0;
}

pugi::xml_node AppendHandleField(pugi::xml_node element, const char* lpszName, const CInforDbObjectID& id,
                                 int nLevel)
{
    return QvXml::AppendTextField(element, lpszName, id.GetHandle().ToAscii(), nLevel);
}
} // namespace

int CQvTrailer::Initial(const QString& strSet)
{
    try
    {
        CInforProject* pProject = InforProject();
        if (!pProject)
            throw QvError(eUnknownError);
        // Only a null name is replaced by the last settings; an empty but non-null one is passed
        // on unchanged.
        const QString strName = strSet.isNull() ? CSettingConfig::kLastSettings : strSet;
        // The last settings are copied from the values held in MainUserPreference instead of being
        // read through Load; letter case does not matter.
        const bool bUseDefaults = strName.compare(CSettingConfig::kLastSettings, Qt::CaseInsensitive) == 0;

        if (m_propertyId.IsNull())
        {
            QvSmartPtr<CProjectProperty> property(new (std::nothrow) CProjectProperty);
            if (!property)
                throw QvError(eMemoryAllocError);
            CInforDbStub* pStub = pProject->AppendInforObject(property.Get());
            if (!pStub)
                throw QvError(eMemoryAllocError);
            m_propertyId = pStub;
        }

        // The calls append to the project in this order, and the first one that throws ends the
        // run. Ids filled before it stay filled and are skipped the next time.
        CreateSettings(pProject, m_inforKestrinConfigId, strName, bUseDefaults,
                       MainUserPreference::m_cInforKestrinConfig);
        CreateSettings(pProject, m_bomConfigId, strName, bUseDefaults, MainUserPreference::m_cBomConfig);
        CreateSettings(pProject, m_printSettingConfigId, strName, bUseDefaults,
                       MainUserPreference::m_cPrintSettingConfig);
        CreateSettings(pProject, m_pdfConvertConfigId, strName, bUseDefaults,
                       MainUserPreference::m_cPdfConvertConfig);
        CreateSettings(pProject, m_predefineDrawingFormListId, strName, bUseDefaults,
                       MainUserPreference::m_cPredefineDrawingFormList);
        CreateSettings(pProject, m_proportionListId, strName, bUseDefaults,
                       MainUserPreference::m_cProportionList);
        // Pending: the candidate paper list comes last once its class is in the library; its id stays empty
        // until then.
        return 0;
    }
    catch (const QvError& error)
    {
        // The caller sees only -1; the reason is left in the shared error code.
        CSharedGlobals::SetLastErrorCode(error.Code());
        return -1;
    }
}

int CQvTrailer::SyncConfigsTo(const QString& strSet)
{
    int nResult = 0;
    try
    {
        const CInforDbObjectID* const ids[] = {
            &m_predefineDrawingFormListId, &m_candidatePaperListId, &m_printSettingConfigId,
            &m_pdfConvertConfigId,         &m_inforKestrinConfigId, &m_bomConfigId,
            &m_proportionListId,
        };
        for (const CInforDbObjectID* pId : ids)
        {
            const int n = SaveSettings(*pId, strSet);
            // A failed save does not stop the others, and the last failure wins: answers of 0, -1,
            // 0, -2, 0 give -2.
            if (n < 0)
                nResult = n;
        }
        for (const CInforDbObjectID& id : m_customConfigIds)
        {
            const int n = SaveSettings(id, strSet);
            if (n < 0)
                nResult = n;
        }
    }
    catch (const QvError&)
    {
        // An exception, unlike a negative answer, ends the loop: objects saved before it stay
        // saved, and those after it are not attempted.
        return -1;
    }
    return nResult;
}

int CQvTrailer::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    // The chain runs left to right and so fixes the order of the elements. The first failure skips
    // the rest and returns 0, leaving the fields already appended in the element.
    if (!SaveInforObjectField(element, nLevel, pContext) ||
        !QvXml::AppendTextField(element, "CurrentIndustry", m_strCurrentIndustry, nLevel) ||
        !AppendHandleField(element, "PropertyID", m_propertyId, nLevel) ||
        !AppendHandleField(element, "CatalogID", m_catalogId, nLevel) ||
        !AppendHandleField(element, "InforKestrinConfigID", m_inforKestrinConfigId, nLevel) ||
        !AppendHandleField(element, "BomConfigID", m_bomConfigId, nLevel) ||
        !AppendHandleField(element, "PrintSettingConfigID", m_printSettingConfigId, nLevel) ||
        !AppendHandleField(element, "PdfConvertConfigID", m_pdfConvertConfigId, nLevel) ||
        !AppendHandleField(element, "PredefineDrawingFormListID", m_predefineDrawingFormListId, nLevel) ||
        !AppendHandleField(element, "ProportionListID", m_proportionListId, nLevel) ||
        !AppendHandleField(element, "CandidatePaperListID", m_candidatePaperListId, nLevel))
        return 0;
    // The list element is written even when there are no custom ids.
    pugi::xml_node list = QvXml::AppendField(element, "CustomConfigIdList", nLevel);
    if (!list)
        return 0;
    for (const CInforDbObjectID& id : m_customConfigIds)
    {
        if (!AppendHandleField(list, "ObjHandle", id, nLevel + 1))
            return 0;
    }
    // An element is closed with the level its children were written at: nLevel + 1 for the list,
    // nLevel for the trailer itself. A list without items is not closed this way.
    if (!m_customConfigIds.empty() && !QvXml::CloseElement(list, nLevel + 1))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CQvTrailer::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    // Cleared first because items are appended below; otherwise a second load would add to the old
    // list. The other members keep their values when their element is absent.
    m_customConfigIds.clear();
    struct IdField
    {
        const char* m_lpszName;
        CInforDbObjectID* m_pId;
    };
    // These names must match the ones SaveToXML writes, so a new id field needs an entry in both
    // places.
    const IdField idFields[] = {
        {"PropertyID", &m_propertyId},
        {"CatalogID", &m_catalogId},
        {"InforKestrinConfigID", &m_inforKestrinConfigId},
        {"BomConfigID", &m_bomConfigId},
        {"PrintSettingConfigID", &m_printSettingConfigId},
        {"PdfConvertConfigID", &m_pdfConvertConfigId},
        {"PredefineDrawingFormListID", &m_predefineDrawingFormListId},
        {"ProportionListID", &m_proportionListId},
        {"CandidatePaperListID", &m_candidatePaperListId},
    };
    // Children are matched by name, so their order does not matter, and an element with an unknown
    // name is passed over. If an id element appears twice, the later one wins.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
        {
            CInforObject::LoadFromXML(child, pContext, pData);
        }
        else if (QvXml::NameIs(child, "CurrentIndustry"))
        {
            m_strCurrentIndustry = QvXml::Text(child);
        }
        else if (QvXml::NameIs(child, "CustomConfigIdList"))
        {
            for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling())
            {
                if (QvXml::NameIs(item, "ObjHandle"))
                    m_customConfigIds.push_back(IdFromXML(item, pContext));
            }
        }
        else
        {
            for (const IdField& field : idFields)
            {
                if (QvXml::NameIs(child, field.m_lpszName))
                    *field.m_pId = IdFromXML(child, pContext);
            }
        }
    }
    return 1;
}
