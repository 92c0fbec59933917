/*
 * Copies, compares, looks up and stores the PDF reader's settings, all through the one table
 * kFields handed to ObjectFields. A member added to the class but not to that table would be left
 * out of copies, comparisons and the XML alike. Load and Save share kForm, so both work on the
 * same file form.
 */
#include "quillstone/reader/PdfSettingConfig.h"

#include "morrowfen/settings/SettingFields.h"

QV_IMPLEMENT_DYNCREATE(CPdfSettingConfig, CSettingConfig)

namespace
{
constexpr CSettingConfig::FileForm kForm = {"PdfSettingConfig.xml", "PdfSettingConfig",
                                            "PDF reader settings for information kestrin."};

using F = ObjectField<CPdfSettingConfig>;
using C = CPdfSettingConfig;
constexpr F kFields[] = {
    F::Base(),
    F::Int("MaxRasterResolution", &C::m_nMaxRasterResolution),
    F::Flag("DrawAnnotations", &C::m_bDrawAnnotations),
};
} // namespace

CPdfSettingConfig::CPdfSettingConfig(const CPdfSettingConfig& other) : CSettingConfig()
{
    ObjectFields<C>::Copy(*this, other, kFields);
}

CPdfSettingConfig& CPdfSettingConfig::operator=(const CPdfSettingConfig& other)
{
    if (this != &other)
        ObjectFields<C>::Copy(*this, other, kFields);
    return *this;
}

unsigned long CPdfSettingConfig::Compare(const CPdfSettingConfig& other) const
{
    return ObjectFields<C>::Equal(*this, other, kFields) ? 0 : 1;
}

unsigned long CPdfSettingConfig::Compare(const CSettingConfig& other) const
{
    // A configuration of another class counts as different. The cast pointer selects the overload
    // above; passing other itself would call this method again without end.
    const auto* pOther = dynamic_cast<const CPdfSettingConfig*>(&other);
    return pOther ? Compare(*pOther) : 1;
}

int CPdfSettingConfig::GetPreferenceValue(const QString& strKey, QVariant& value)
{
    ObjectFields<C>::Value(*this, kFields, strKey, value);
    // The result is 0 whether or not the key names a field.
    return 0;
}

int CPdfSettingConfig::Load(const QString& strSetName)
{
    return LoadSettingsFile(strSetName, kForm).m_nResult;
}

int CPdfSettingConfig::Save(const QString& strSetName)
{
    return SaveSettingsFile(strSetName, kForm);
}

int CPdfSettingConfig::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    return ObjectFields<C>::SaveElement(*this, kFields, element, nLevel, pContext);
}

int CPdfSettingConfig::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    ObjectFields<C>::LoadElement(*this, kFields, element, pContext, pData);
    return 1;
}
