#pragma once

#include "morrowfen/drawing/ImageObject.h"
#include "morrowfen/objectmodel/InforObject.h"
#include "morrowfen/objectmodel/QvCodes.h"

#include <QString>
#include <QVariant>

#include <cstdint>

// One watermark drawn on every printed window: a picture or a text with its size, colour, transparency,
// rotation, tiling and placement. Owned by the list of a print or PDF conversion settings object; used by
// one thread at a time.
class CWaterMarkConfig : public CInforObject
{
    QV_DECLARE_DYNCREATE(CWaterMarkConfig)

public:
    CWaterMarkConfig() = default;
    // Copies take the fields only, never the object-model part.
    CWaterMarkConfig(const CWaterMarkConfig& other);
    CWaterMarkConfig& operator=(const CWaterMarkConfig& other);
    ~CWaterMarkConfig() override = default;

    // 0 when everything but the name is equal (texts letter case counting), else 1.
    unsigned long Compare(const CWaterMarkConfig& other) const;
    // The picture to draw for the colour mode, loaded translucent on first use and kept while its path
    // (letter case ignored) and colour mode stay the same; null when it cannot be loaded.
    QvSmartPtr<CImageObject> GetImageObject(int nColorMode);
    // The field of that name (letter case ignored): 0, or -1 with value untouched.
    int GetPreferenceValue(const QString& strKey, QVariant& value) const;

    // Write the fields into the item element made by the list owner, and read them back.
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    QString m_strConfigName;
    int32_t m_nWaterMarkType = QvWaterMarkType::None;
    QString m_strWaterMarkPictureName;
    int32_t m_nWaterMarkScale = 0;
    int32_t m_nWaterMarkEffect = 0;
    QString m_strWaterMarkText;
    QString m_strWaterMarkTextFont = QStringLiteral("Arial");
    int32_t m_nWaterMarkTextSize = 0;
    int32_t m_nMaxWaterMarkTextSize = 400;
    int32_t m_nWaterMarkTextColor = 8421504;
    int32_t m_nWaterMarkTextTransparency = 0;
    int32_t m_nWaterMarkTextRotation = 450;
    int32_t m_bWaterMarkTextTile = 1;
    int32_t m_nWaterMarkTextVGapType = 2;
    QString m_strWaterMarkTextVGapValue = QStringLiteral("0");
    int32_t m_nWaterMarkTextHGapType = 2;
    QString m_strWaterMarkTextHGapValue = QStringLiteral("0");
    int32_t m_nAttachmentPoint = 3;
    int32_t m_nReferencePoint = 3;
    int32_t m_nOffsetX = 0;
    int32_t m_nOffsetY = 10;
    int32_t m_nDirection = 0;

private:
    // Shared by copies; neither compared nor written.
    QvSmartPtr<CImageObject> m_pImageObject;
};
