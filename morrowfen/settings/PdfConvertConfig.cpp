/*
 * Copies, compares, looks up, saves and loads the PDF conversion settings by running the
 * ObjectFields helpers over one table, kFields. Load and Save work on the settings file described
 * by kForm, while SaveToXML and LoadFromXML work on an XML element. The overlay lists are not in
 * the table, so copying, comparing, SaveToXML and LoadFromXML call COverlayItemLists for them as
 * well.
 */
#include "morrowfen/settings/PdfConvertConfig.h"

#include "morrowfen/settings/SettingFields.h"

QV_IMPLEMENT_DYNCREATE(CPdfConvertConfig, CSettingConfig)

namespace
{
constexpr CSettingConfig::FileForm kForm = {"PdfConvertConfig.xml", "PdfConvertConfig",
                                            "PDF convert config settings for information kestrin."};

using F = ObjectField<CPdfConvertConfig>;
using C = CPdfConvertConfig;
// A new member needs a row here, or copying, comparing, preference lookup, saving and loading all
// pass over it. The text in a row names the value both in the XML and for GetPreferenceValue, so
// changing it cuts off values saved under the old name.
constexpr F kFields[] = {
    F::Base(),
    F::Int("UnitsSystem", &C::m_nUnitsSystem),
    F::Text("VirtualPrinterName", &C::m_strVirtualPrinterName),
    F::Int("OutputFormSizeOption", &C::m_nOutputFormSizeOption),
    F::Int("PaperWidth", &C::m_nPaperWidth),
    F::Int("PaperLength", &C::m_nPaperLength),
    F::Int("MinFormSize", &C::m_nMinFormSize),
    F::Int("TaskToPDFOption", &C::m_nTaskToPDFOption),
    F::Int("PDFFilePathOption", &C::m_nPDFFilePathOption),
    F::Flag("UseSubDirectory", &C::m_bUseSubDirectory),
    F::Text("SubDirectoryName", &C::m_strSubDirectoryName),
    F::Text("WholeTaskPDFFileName", &C::m_strWholeTaskPDFFileName),
    F::Text("IndividualPDFFileName", &C::m_strIndividualPDFFileName),
    F::Text("PDFFilePath", &C::m_strPDFFilePath),
    F::Flag("AppendVersionToPath", &C::m_bAppendVersionToPath),
    F::Text("VersionSuffix", &C::m_strVersionSuffix),
    F::Flag("AppendTimeToPDFName", &C::m_bAppendTimeToPDFName),
    F::Flag("AutoOpenPDFFilePath", &C::m_bAutoOpenPDFFilePath),
    F::Flag("HaveMargin", &C::m_bHaveMargin),
    F::Int("LMargin", &C::m_nLMargin),
    F::Int("RMargin", &C::m_nRMargin),
    F::Int("TMargin", &C::m_nTMargin),
    F::Int("BMargin", &C::m_nBMargin),
    F::Flag("Deflate", &C::m_bDeflate),
    F::Int("LeftDeflate", &C::m_nLeftDeflate),
    F::Int("RightDeflate", &C::m_nRightDeflate),
    F::Int("TopDeflate", &C::m_nTopDeflate),
    F::Int("BottomDeflate", &C::m_nBottomDeflate),
    F::Int("ColorMode", &C::m_nColorMode),
    F::Int("LineWithScale", &C::m_nLineWithScale),
    F::Int("PrintQuality", &C::m_nPrintQuality),
    F::Int("PrintPrecision", &C::m_nPrintPrecision),
};
} // namespace

CPdfConvertConfig::CPdfConvertConfig(const CPdfConvertConfig& other)
    : CSettingConfig(), COverlayItemLists(other)
{
    ObjectFields<C>::Copy(*this, other, kFields);
}

CPdfConvertConfig& CPdfConvertConfig::operator=(const CPdfConvertConfig& other)
{
    if (this == &other)
        return *this;
    ObjectFields<C>::Copy(*this, other, kFields);
    // A hand-written assignment does not assign base classes by itself; without this call the
    // target would keep its old lists.
    COverlayItemLists::operator=(other);
    return *this;
}

unsigned long CPdfConvertConfig::Compare(const CPdfConvertConfig& other) const
{
    // && binds tighter than ?:, so 0 needs both tests to pass; the lists are compared just when
    // the fields are equal.
    return ObjectFields<C>::Equal(*this, other, kFields) && ItemsEqual(other) ? 0 : 1;
}

int CPdfConvertConfig::GetPreferenceValue(const QString& strKey, QVariant& value)
{
    ObjectFields<C>::Value(*this, kFields, strKey, value);
    return 0;
}

int CPdfConvertConfig::Load(const QString& strSetName)
{
    // The outcome's missing-file flag is not looked at, so no defaults are filled in here as
    // CPredefineDrawingFormList::Load does.
    return LoadSettingsFile(strSetName, kForm).m_nResult;
}

int CPdfConvertConfig::Save(const QString& strSetName)
{
    return SaveSettingsFile(strSetName, kForm);
}

int CPdfConvertConfig::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    // Fields come first, then the lists, and the element is closed last. A failure returns 0 and
    // leaves what was already written in element.
    if (!ObjectFields<C>::Save(*this, kFields, element, nLevel, pContext) ||
        !SaveItems(element, nLevel, pContext))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CPdfConvertConfig::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    int nResult = 1;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        // A child goes to the field table when the lists do not claim it. A failed list turns
        // nResult to 0 but the loop goes on, so the remaining settings are still read.
        if (!LoadItemsFrom(child, pContext, nResult))
            ObjectFields<C>::Load(*this, kFields, child, pContext, pData);
    }
    return nResult;
}
