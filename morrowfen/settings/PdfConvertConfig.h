#pragma once

#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/settings/OverlayItemLists.h"
#include "morrowfen/settings/SettingConfig.h"

#include <cstdint>
#include <list>

// How a task's invoices are turned into PDF files through a virtual PDF printer: page size and margins,
// shrink, colour and quality, where and under which names the files are written, and the watermarks,
// stamps and QR codes put on every invoice. Held by value like the print settings.
class CPdfConvertConfig : public CSettingConfig, public COverlayItemLists
{
    QV_DECLARE_DYNCREATE(CPdfConvertConfig)

public:
    CPdfConvertConfig() = default;
    // Copies take every field and a new copy of every list item; the object-model part is not copied.
    CPdfConvertConfig(const CPdfConvertConfig& other);
    CPdfConvertConfig& operator=(const CPdfConvertConfig& other);

    using CSettingConfig::Compare;
    // 0 when all fields and the three lists are equal, else 1.
    unsigned long Compare(const CPdfConvertConfig& other) const;
    // The field of that name (letter case ignored); 0 also when none matches (value untouched).
    int GetPreferenceValue(const QString& strKey, QVariant& value) override;
    int Load(const QString& strSetName = QString()) override;
    int Save(const QString& strSetName = QString()) override;
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    // Items read are appended to those already held.
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    int32_t m_nUnitsSystem = 1;
    QString m_strVirtualPrinterName;
    int32_t m_nOutputFormSizeOption = 0;
    int32_t m_nPaperWidth = 2100;
    int32_t m_nPaperLength = 2970;
    int32_t m_nMinFormSize = 1270;
    int32_t m_nTaskToPDFOption = 0;
    int32_t m_nPDFFilePathOption = 0;
    int32_t m_bUseSubDirectory = 1;
    QString m_strSubDirectoryName = QStringLiteral("PDF");
    QString m_strWholeTaskPDFFileName;
    QString m_strIndividualPDFFileName;
    QString m_strPDFFilePath;
    int32_t m_bAppendVersionToPath = 0;
    QString m_strVersionSuffix;
    int32_t m_bAppendTimeToPDFName = 0;
    int32_t m_bAutoOpenPDFFilePath = 1;
    int32_t m_bHaveMargin = 1;
    int32_t m_nLMargin = 15;
    int32_t m_nRMargin = 15;
    int32_t m_nTMargin = 15;
    int32_t m_nBMargin = 15;
    int32_t m_bDeflate = 0;
    int32_t m_nLeftDeflate = 25;
    int32_t m_nRightDeflate = 5;
    int32_t m_nTopDeflate = 5;
    int32_t m_nBottomDeflate = 5;
    int32_t m_nColorMode = QvColorMode::BlackWhite;
    int32_t m_nLineWithScale = 50;
    int32_t m_nPrintQuality = 0;
    int32_t m_nPrintPrecision = 25;
};
