#pragma once

#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/settings/OverlayItemLists.h"
#include "morrowfen/settings/SettingConfig.h"

#include <QStringList>

#include <cstdint>
#include <list>

// How a task's invoices are printed: printer and paper, margins, gaps, shrink, colour and quality, the
// arrangement on the papers, PLT file output, and the watermarks, stamps and QR codes put on every
// invoice. Held by value by the application-wide defaults, the settings dialogs and each task's project;
// used on the user-interface thread (the preview's renderer only reads it).
class CPrintSettingConfig : public CSettingConfig, public COverlayItemLists
{
    QV_DECLARE_DYNCREATE(CPrintSettingConfig)

public:
    CPrintSettingConfig() = default;
    // Copies take every field and a new copy of every list item; the object-model part is not copied.
    CPrintSettingConfig(const CPrintSettingConfig& other);
    CPrintSettingConfig& operator=(const CPrintSettingConfig& other);

    using CSettingConfig::Compare;
    // 0 when all fields and the three lists are equal, else 1.
    unsigned long Compare(const CPrintSettingConfig& other) const;
    // The field of that name (letter case ignored); 0 also when none matches (value untouched).
    int GetPreferenceValue(const QString& strKey, QVariant& value) override;
    int Load(const QString& strSetName = QString()) override;
    int Save(const QString& strSetName = QString()) override;
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    // Items read are appended to those already held.
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    uint16_t m_nUnitsSystem = 1;
    QString m_strPrinterName;
    uint16_t m_nMediaType = 1;
    uint16_t m_nPrinterOption = 0;
    uint16_t m_nPaperSize = 256;
    int32_t m_nPaperWidth = 4200;
    int32_t m_nPaperLength = 2970;
    int32_t m_bAdditionalMargin = 0;
    int32_t m_nALMargin = 10;
    int32_t m_nARMargin = 10;
    int32_t m_nATMargin = 10;
    int32_t m_nABMargin = 10;
    int32_t m_bCanBeLandscape = 1;
    int32_t m_bPrintToPltFile = 0;
    int32_t m_nPaperLengthLimit = 2500;
    int32_t m_bAutoFit = 1;
    int32_t m_nHGap = 2;
    int32_t m_nVGap = 2;
    int32_t m_bDeflate = 0;
    int32_t m_nLeftDeflate = 250;
    int32_t m_nRightDeflate = 50;
    int32_t m_nTopDeflate = 50;
    int32_t m_nBottomDeflate = 50;
    int32_t m_nOffsetX = 0;
    int32_t m_nOffsetY = 0;
    int32_t m_nColorMode = QvColorMode::BlackWhite;
    int32_t m_nLineWithScale = 50;
    int32_t m_nPrintQuality = 0;
    int32_t m_nPrintPrecision = 20;
    int32_t m_nArrangeMode = 0;
    int32_t m_nArrangeSortMode = 0;
    // Invoices placed and listed by their number, date or amount (InvoiceIdentity::SortKey) after the
    // label order; 0 leaves the label order alone.
    int32_t m_nInvoiceSortKey = 0;
    int32_t m_nAlignMode = 0;
    int32_t m_nMinFormSize = 1270;
    int32_t m_nPDFPrintOption = 0;
    int32_t m_nTaskToPLTOption = 0;
    int32_t m_nPLTFilePathOption = 1;
    int32_t m_bUseSubDirectory = 1;
    QString m_strSubDirectoryName = QStringLiteral("PLT");
    QString m_strWholeTaskPLTFileName;
    QString m_strIndividualPLTFileName;
    QString m_strPLTFilePath;
    int32_t m_bAppendVersionToPath = 0;
    QString m_strVersionSuffix;
    int32_t m_bAppendPrinterNameToPLTName = 0;
    int32_t m_bAppendTimeToPLTName = 0;
    int32_t m_bAutoOpenPLTFilePath = 1;
    // Cut guides on sheets of several invoices: CCutPlan::ECutLines (off, dashed lines, corner marks).
    int32_t m_nCutLines = 0;
    // The cuts numbered in the sheet's margin in the order a guillotine takes them.
    int32_t m_bCutOrder = 0;
    // Place 1 of every sheet filled before place 2, so that stacks cut apart lie in the task's order.
    int32_t m_bStackOrder = 0;
    // Two-sided printing where the queue offers it: 0 off, 1 along the long edge, 2 along the short edge.
    int32_t m_nDuplex = 0;
    // With two sides, a blank back wherever a sheet's back would hold another invoice's pages.
    int32_t m_bBlankBacks = 0;
    // In percent: a print that shrinks an invoice below it is asked about first.
    static constexpr int32_t kDefaultShrinkFloor = 70;
    int32_t m_nShrinkFloor = kDefaultShrinkFloor;
    // A summary sheet (汇总单) in front of the job: count, total amount, dates and numbers of its invoices.
    int32_t m_bSummarySheet = 0;
    // Queues that share a printer job with the printer, each taking a contiguous range of its sheets;
    // empty: the printer prints it alone.
    QStringList m_spreadQueues;
};
