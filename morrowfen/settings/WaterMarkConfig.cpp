/*
 * Holds the settings of one watermark, either a picture or a text, and loads the picture when it
 * is asked for. One field table drives copying, comparison, lookup by name, saving and loading.
 * The loaded picture stays outside that table: assignment shares it, and GetImageObject replaces
 * it when path or colour mode no longer match.
 */
#include "morrowfen/settings/WaterMarkConfig.h"

#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/settings/SettingFields.h"

QV_IMPLEMENT_DYNCREATE(CWaterMarkConfig, CInforObject)

namespace
{
using F = ObjectField<CWaterMarkConfig>;
using C = CWaterMarkConfig;
// A new member needs an entry here to be copied, compared, saved and loaded. ConfigName must stay
// first, because kCompared drops entry 0 and compares the other 21 of 22.
constexpr F kFields[] = {
    F::Text("ConfigName", &C::m_strConfigName),
    F::Int("WaterMarkType", &C::m_nWaterMarkType),
    F::Text("WaterMarkPictureName", &C::m_strWaterMarkPictureName),
    F::Int("WaterMarkScale", &C::m_nWaterMarkScale),
    F::Int("WaterMarkEffect", &C::m_nWaterMarkEffect),
    F::Text("WaterMarkText", &C::m_strWaterMarkText),
    F::Text("WaterMarkTextFont", &C::m_strWaterMarkTextFont),
    F::Int("WaterMarkTextSize", &C::m_nWaterMarkTextSize),
    F::Int("MaxWaterMarkTextSize", &C::m_nMaxWaterMarkTextSize),
    F::Int("WaterMarkTextColor", &C::m_nWaterMarkTextColor),
    F::Int("WaterMarkTextTransparency", &C::m_nWaterMarkTextTransparency),
    F::Int("WaterMarkTextRotation", &C::m_nWaterMarkTextRotation),
    F::Flag("WaterMarkTextTile", &C::m_bWaterMarkTextTile),
    F::Int("WaterMarkTextVGapType", &C::m_nWaterMarkTextVGapType),
    F::Text("WaterMarkTextVGapValue", &C::m_strWaterMarkTextVGapValue),
    F::Int("WaterMarkTextHGapType", &C::m_nWaterMarkTextHGapType),
    F::Text("WaterMarkTextHGapValue", &C::m_strWaterMarkTextHGapValue),
    F::Int("AttachmentPoint", &C::m_nAttachmentPoint),
    F::Int("ReferencePoint", &C::m_nReferencePoint),
    F::Int("OffsetX", &C::m_nOffsetX),
    F::Int("OffsetY", &C::m_nOffsetY),
    F::Int("Direction", &C::m_nDirection),
};
// The name is not compared.
constexpr std::span<const F> kCompared(kFields + 1, std::size(kFields) - 1);
} // namespace

CWaterMarkConfig::CWaterMarkConfig(const CWaterMarkConfig& other) : CInforObject()
{
    *this = other;
}

CWaterMarkConfig& CWaterMarkConfig::operator=(const CWaterMarkConfig& other)
{
    if (this != &other)
    {
        ObjectFields<C>::Copy(*this, other, kFields);
        // Sharing the picture spares the copy a second load; if the copy's path changes later, its
        // next GetImageObject call drops its own reference.
        m_pImageObject = other.m_pImageObject;
    }
    return *this;
}

QvSmartPtr<CImageObject> CWaterMarkConfig::GetImageObject(int nColorMode)
{
    // With "A.png" loaded, the path "a.PNG" keeps the picture, while "b.png" or another colour
    // mode releases it.
    if (m_pImageObject &&
        (m_pImageObject->GetFilePath().compare(m_strWaterMarkPictureName, Qt::CaseInsensitive) != 0 ||
         m_pImageObject->GetColorMode() != nColorMode))
        m_pImageObject.Release();
    // A text watermark that holds no picture returns null here without trying the path.
    if (m_nWaterMarkType == QvWaterMarkType::Picture && !m_pImageObject)
    {
        QvSmartPtr<CImageObject> pImage(new CImageObject);
        // The member is set only after a successful load, so a failure is not remembered and the
        // next call tries again.
        if (pImage->LoadFromFile(m_strWaterMarkPictureName, nColorMode, 96) == eOk)
            m_pImageObject = pImage;
    }
    return m_pImageObject;
}

unsigned long CWaterMarkConfig::Compare(const CWaterMarkConfig& other) const
{
    // Two watermarks that differ in name alone give 0, and SettingItemLists::Equal then treats
    // them as the same item.
    return ObjectFields<C>::Equal(*this, other, kCompared) ? 0 : 1;
}

int CWaterMarkConfig::GetPreferenceValue(const QString& strKey, QVariant& value) const
{
    return ObjectFields<C>::Value(*this, kFields, strKey, value) ? 0 : -1;
}

int CWaterMarkConfig::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex*)
{
    // SettingItemLists::Save stops the whole list when this result is 0.
    return ObjectFields<C>::SaveElement(*this, kFields, element, nLevel);
}

int CWaterMarkConfig::LoadFromXML(pugi::xml_node element, CKestrinContex*, void*)
{
    ObjectFields<C>::LoadElement(*this, kFields, element);
    return 1;
}
