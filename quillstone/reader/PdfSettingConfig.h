#pragma once

#include "morrowfen/settings/SettingConfig.h"

#include <cstdint>

// The PDF reader's settings: how pages are drawn on painter devices. Held by value by the reader's
// preferences and by each task (among the project's custom configurations), stored as one file per
// configuration set.
class CPdfSettingConfig : public CSettingConfig
{
    QV_DECLARE_DYNCREATE(CPdfSettingConfig)

public:
    CPdfSettingConfig() = default;
    // Copies the fields; the object-model part is not copied.
    CPdfSettingConfig(const CPdfSettingConfig& other);
    CPdfSettingConfig& operator=(const CPdfSettingConfig& other);

    using CSettingConfig::Compare;
    // 0 when all fields are equal, else 1.
    unsigned long Compare(const CPdfSettingConfig& other) const;
    unsigned long Compare(const CSettingConfig& other) const override;
    int GetPreferenceValue(const QString& strKey, QVariant& value) override;
    int Load(const QString& strSetName = QString()) override;
    int Save(const QString& strSetName = QString()) override;
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    // The highest resolution (dots per inch) at which a page is rasterised for a painter.
    int32_t m_nMaxRasterResolution = 600;
    // Annotations and form fields drawn with the page on painter devices (PDF output always prints the
    // printable ones).
    int32_t m_bDrawAnnotations = 1;
};
