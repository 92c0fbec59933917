#include "morrowfen/settings/QRCodeConfig.h"

#include "morrowfen/settings/SettingFields.h"

QV_IMPLEMENT_DYNCREATE(CQRCodeConfig, CInforObject)

namespace
{
using F = SettingField<CQRCodeConfig>;
using C = CQRCodeConfig;
constexpr F kFields[] = {
    F::Text("ConfigName", &C::m_strConfigName),
    F::Int("QRCodeType", &C::m_nQRCodeType),
    F::Text("QRCodeContents", &C::m_strQRCodeContents),
    F::Text("QRCodePictureName", &C::m_strQRCodePictureName),
    F::Int("QRCodeScale", &C::m_nQRCodeScale),
    F::Int("QRCodeEffect", &C::m_nQRCodeEffect),
    F::Int("QRCodeRotation", &C::m_nQRCodeRotation),
    F::Int("AttachmentPoint", &C::m_nAttachmentPoint),
    F::Int("ReferencePoint", &C::m_nReferencePoint),
    F::Int("OffsetX", &C::m_nOffsetX),
    F::Int("OffsetY", &C::m_nOffsetY),
};
// The name is not compared.
constexpr std::span<const F> kCompared(kFields + 1, std::size(kFields) - 1);
} // namespace

CQRCodeConfig::CQRCodeConfig(const CQRCodeConfig& other) : CInforObject()
{
    *this = other;
}

CQRCodeConfig& CQRCodeConfig::operator=(const CQRCodeConfig& other)
{
    if (this != &other)
        SettingFields<C>::Copy(*this, other, kFields);
    return *this;
}

unsigned long CQRCodeConfig::Compare(const CQRCodeConfig& other) const
{
    return SettingFields<C>::Equal(*this, other, kCompared) ? 0 : 1;
}

int CQRCodeConfig::GetPreferenceValue(const QString& strKey, QVariant& value) const
{
    return SettingFields<C>::Value(*this, kFields, strKey, value) ? 0 : -1;
}

int CQRCodeConfig::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex*)
{
    if (!SettingFields<C>::Save(*this, kFields, element, nLevel))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CQRCodeConfig::LoadFromXML(pugi::xml_node element, CKestrinContex*, void*)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        SettingFields<C>::Load(*this, kFields, child);
    return 1;
}
