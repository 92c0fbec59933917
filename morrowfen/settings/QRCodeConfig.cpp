/*
 * Copies, compares, saves and loads the settings of one QR code through a single field table
 * handed to the ObjectFields helpers. Comparison uses a shortened view of that table, so two codes
 * that differ only in name count as equal. Element reading and writing work on an element supplied
 * by the caller; no file is opened here.
 */
#include "morrowfen/settings/QRCodeConfig.h"

#include "morrowfen/settings/SettingFields.h"

QV_IMPLEMENT_DYNCREATE(CQRCodeConfig, CInforObject)

namespace
{
using F = ObjectField<CQRCodeConfig>;
using C = CQRCodeConfig;
// ConfigName must stay the first entry, because kCompared leaves out the name simply by starting
// at the second.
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
        ObjectFields<C>::Copy(*this, other, kFields);
    return *this;
}

unsigned long CQRCodeConfig::Compare(const CQRCodeConfig& other) const
{
    return ObjectFields<C>::Equal(*this, other, kCompared) ? 0 : 1;
}

int CQRCodeConfig::GetPreferenceValue(const QString& strKey, QVariant& value) const
{
    // Unlike the print settings, this reports an unknown name with -1.
    return ObjectFields<C>::Value(*this, kFields, strKey, value) ? 0 : -1;
}

int CQRCodeConfig::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex*)
{
    return ObjectFields<C>::SaveElement(*this, kFields, element, nLevel);
}

int CQRCodeConfig::LoadFromXML(pugi::xml_node element, CKestrinContex*, void*)
{
    // The loader's outcome is not passed on; the caller gets 1 in any case.
    ObjectFields<C>::LoadElement(*this, kFields, element);
    return 1;
}
