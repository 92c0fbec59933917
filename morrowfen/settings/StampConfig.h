#pragma once

#include "morrowfen/drawing/ImageObject.h"
#include "morrowfen/objectmodel/InforObject.h"

#include <QString>
#include <QVariant>

#include <cstdint>

// One stamp: a picture drawn on every printed window at a chosen point, under or over the page content
// (StampType bit value 1: not drawn; bit value 2: drawn under the page). Owned by the list of a print or
// PDF conversion settings object; used by one thread at a time.
class CStampConfig : public CInforObject
{
    QV_DECLARE_DYNCREATE(CStampConfig)

public:
    CStampConfig() = default;
    // Copies take the fields only, never the object-model part.
    CStampConfig(const CStampConfig& other);
    CStampConfig& operator=(const CStampConfig& other);
    ~CStampConfig() override = default;

    // 0 when everything but the name is equal (texts letter case counting), else 1.
    unsigned long Compare(const CStampConfig& other) const;
    // The picture to draw for the colour mode, loaded translucent on first use and kept while its path
    // (letter case ignored) and colour mode stay the same; null when it cannot be loaded.
    QvSmartPtr<CImageObject> GetImageObject(int nColorMode);
    // The field of that name (letter case ignored): 0, or -1 with value untouched.
    int GetPreferenceValue(const QString& strKey, QVariant& value) const;

    // Write the fields into the item element made by the list owner, and read them back.
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    QString m_strConfigName;
    int32_t m_nStampType = 0;
    QString m_strStampPictureName;
    int32_t m_nStampScale = 0;
    int32_t m_nStampEffect = 0;
    int32_t m_nAttachmentPoint = 3;
    int32_t m_nReferencePoint = 3;
    int32_t m_nOffsetX = 0;
    int32_t m_nOffsetY = 10;

private:
    // Shared by copies; neither compared nor written.
    QvSmartPtr<CImageObject> m_pImageObject;
};
