/*
 * Holds the settings of one stamp and turns its picture path into an image on demand. One field
 * table drives copying, comparison, lookup by name, saving and loading; the image is a cache
 * beside it, touched only by assignment and GetImageObject.
 */
#include "morrowfen/settings/StampConfig.h"

#include "morrowfen/settings/SettingFields.h"

QV_IMPLEMENT_DYNCREATE(CStampConfig, CInforObject)

namespace
{
using F = ObjectField<CStampConfig>;
using C = CStampConfig;
// A new member needs an entry here to be copied, compared, saved and loaded. ConfigName must stay
// first, because kCompared skips entry 0: of the 9 entries, 8 are compared.
constexpr F kFields[] = {
    F::Text("ConfigName", &C::m_strConfigName),
    F::Int("StampType", &C::m_nStampType),
    F::Text("StampPictureName", &C::m_strStampPictureName),
    F::Int("StampScale", &C::m_nStampScale),
    F::Int("StampEffect", &C::m_nStampEffect),
    F::Int("AttachmentPoint", &C::m_nAttachmentPoint),
    F::Int("ReferencePoint", &C::m_nReferencePoint),
    F::Int("OffsetX", &C::m_nOffsetX),
    F::Int("OffsetY", &C::m_nOffsetY),
};
// The name is not compared.
constexpr std::span<const F> kCompared(kFields + 1, std::size(kFields) - 1);
} // namespace

CStampConfig::CStampConfig(const CStampConfig& other) : CInforObject()
{
    *this = other;
}

CStampConfig& CStampConfig::operator=(const CStampConfig& other)
{
    if (this != &other)
    {
        ObjectFields<C>::Copy(*this, other, kFields);
        m_pImageObject = other.m_pImageObject;
    }
    return *this;
}

QvSmartPtr<CImageObject> CStampConfig::GetImageObject(int nColorMode)
{
    // The path is a public field that can change unnoticed, so the cached picture is checked on
    // each call. It is released before loading, so a failed load gives null and not the former
    // picture.
    if (m_pImageObject &&
        (m_pImageObject->GetFilePath().compare(m_strStampPictureName, Qt::CaseInsensitive) != 0 ||
         m_pImageObject->GetColorMode() != nColorMode))
        m_pImageObject.Release();
    if (!m_pImageObject)
    {
        QvSmartPtr<CImageObject> pImage(new CImageObject);
        if (pImage->LoadFromFile(m_strStampPictureName, nColorMode, 96) == eOk)
            m_pImageObject = pImage;
    }
    return m_pImageObject;
}

unsigned long CStampConfig::Compare(const CStampConfig& other) const
{
    return ObjectFields<C>::Equal(*this, other, kCompared) ? 0 : 1;
}

int CStampConfig::GetPreferenceValue(const QString& strKey, QVariant& value) const
{
    return ObjectFields<C>::Value(*this, kFields, strKey, value) ? 0 : -1;
}

int CStampConfig::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex*)
{
    return ObjectFields<C>::SaveElement(*this, kFields, element, nLevel);
}

int CStampConfig::LoadFromXML(pugi::xml_node element, CKestrinContex*, void*)
{
    ObjectFields<C>::LoadElement(*this, kFields, element);
    // The constant 1 makes SettingItemLists::Load keep the item.
    return 1;
}
