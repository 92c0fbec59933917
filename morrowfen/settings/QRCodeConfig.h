#pragma once

#include "morrowfen/objectmodel/InforObject.h"

#include <QString>
#include <QVariant>

#include <cstdint>

// The settings of one QR code for the printed windows: contents, picture, scale, effect, rotation and
// placement. Kept, copied and stored with the print and PDF conversion settings; nothing draws it yet.
class CQRCodeConfig : public CInforObject
{
    QV_DECLARE_DYNCREATE(CQRCodeConfig)

public:
    CQRCodeConfig() = default;
    // Copies take the fields only, never the object-model part.
    CQRCodeConfig(const CQRCodeConfig& other);
    CQRCodeConfig& operator=(const CQRCodeConfig& other);
    ~CQRCodeConfig() override = default;

    // 0 when everything but the name is equal (texts letter case counting), else 1.
    unsigned long Compare(const CQRCodeConfig& other) const;
    // The field of that name (letter case ignored): 0, or -1 with value untouched.
    int GetPreferenceValue(const QString& strKey, QVariant& value) const;

    // Write the fields into the item element made by the list owner, and read them back.
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    QString m_strConfigName;
    int32_t m_nQRCodeType = 0;
    QString m_strQRCodeContents;
    QString m_strQRCodePictureName;
    int32_t m_nQRCodeScale = 0;
    int32_t m_nQRCodeEffect = 0;
    int32_t m_nAttachmentPoint = 3;
    int32_t m_nReferencePoint = 3;
    int32_t m_nOffsetX = 0;
    int32_t m_nOffsetY = 10;
    int32_t m_nQRCodeRotation = 450;
};
