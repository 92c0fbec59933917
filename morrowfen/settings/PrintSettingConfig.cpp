/*
 * Stores print settings as XML, and copies, compares and looks them up by name. Nearly all of it
 * runs off one table, kFields, which ties an element name to a member and is handed to the
 * ObjectFields helpers. The methods here add what the table does not cover: the item lists of
 * COverlayItemLists, which are copied, compared, saved and loaded beside it, and the comparison of
 * the two fields that have functions of their own. Load and Save pass a file name and kForm to the
 * base class, while SaveToXML and LoadFromXML handle the content of one element.
 */
#include "morrowfen/settings/PrintSettingConfig.h"

#include "morrowfen/settings/SettingFields.h"

QV_IMPLEMENT_DYNCREATE(CPrintSettingConfig, CSettingConfig)

namespace
{
constexpr CSettingConfig::FileForm kForm = {"PrintSettingConfig.xml", "PrintSettingConfig",
                                            "Printing config settings for information kestrin."};

using F = ObjectField<CPrintSettingConfig>;
using C = CPrintSettingConfig;

// Written only when an invoice order is chosen, so that settings without one keep the bytes of before.
bool SaveInvoiceSortKey(const C& object, pugi::xml_node element, const char* lpszName, int nLevel,
                        CKestrinContex*)
{
    // Leaving the element out counts as success: false would make SaveToXML give up and return 0.
    if (object.m_nInvoiceSortKey == 0)
        return true;
    char buffer[QvNumber::kFormatBuffer];
    return QvXml::AppendTextField(element, lpszName, QvNumber::FormatInt(object.m_nInvoiceSortKey, buffer),
                                  nLevel);
}

void LoadInvoiceSortKey(C& object, pugi::xml_node node, CKestrinContex*)
{
    // Only 0 to 3 are accepted: 3 is kept, while 4 or -1 becomes 0, so the rest of the program
    // never gets an unknown key from a file.
    const int32_t nKey = QvNumber::LeadingInt(QvXml::Text(node));
    // A key of a later version reads as no invoice order.
    object.m_nInvoiceSortKey = nKey >= 0 && nKey <= 3 ? nKey : 0;
}

void CopyInvoiceSortKey(C& target, const C& source)
{
    target.m_nInvoiceSortKey = source.m_nInvoiceSortKey;
}
// Queue names cannot hold a slash, so one text keeps the list; written only when queues are chosen, so that
// settings without them keep the bytes of before.
bool SaveSpreadQueues(const C& object, pugi::xml_node element, const char* lpszName, int nLevel,
                      CKestrinContex*)
{
    // As with the sort key, nothing to write is still a success.
    if (object.m_spreadQueues.isEmpty())
        return true;
    return QvXml::AppendTextField(element, lpszName, object.m_spreadQueues.join(u'/'), nLevel);
}

void LoadSpreadQueues(C& object, pugi::xml_node node, CKestrinContex*)
{
    // The text replaces the list, so queues held before do not mix with those read.
    object.m_spreadQueues.clear();
    for (const QString& strQueue : QvXml::Text(node).split(u'/', Qt::SkipEmptyParts))
    {
        // SkipEmptyParts drops only parts without any character; a part of blanks gets through the
        // split and is caught after trimming.
        const QString strName = strQueue.trimmed();
        // The first mention of a queue fixes its place and later ones are dropped: "A/ B //A"
        // gives A, B. The comparison counts letter case, so "a" and "A" would both stay.
        if (!strName.isEmpty() && !object.m_spreadQueues.contains(strName))
            object.m_spreadQueues.append(strName);
    }
}

void CopySpreadQueues(C& target, const C& source)
{
    target.m_spreadQueues = source.m_spreadQueues;
}

// A member missing from this table is neither copied, compared, saved nor found by name, unless a
// method below handles it separately. A Custom entry brings functions for saving, loading and
// copying but none for comparing, so such a field also needs its own line in Compare. The value
// given to WrittenUnless matches the member's initial value in the class, so a fresh object that
// finds no such element already holds the right setting; change the two together.
constexpr F kFields[] = {
    F::Base(),
    F::UInt16("UnitsSystem", &C::m_nUnitsSystem),
    F::Text("PrinterName", &C::m_strPrinterName),
    F::UInt16("MediaType", &C::m_nMediaType),
    F::UInt16("PrinterOption", &C::m_nPrinterOption),
    F::UInt16("PaperSize", &C::m_nPaperSize),
    F::Int("PaperWidth", &C::m_nPaperWidth),
    F::Int("PaperLength", &C::m_nPaperLength),
    F::Flag("AdditionalMargin", &C::m_bAdditionalMargin),
    F::Int("ALMargin", &C::m_nALMargin),
    F::Int("ARMargin", &C::m_nARMargin),
    F::Int("ATMargin", &C::m_nATMargin),
    F::Int("ABMargin", &C::m_nABMargin),
    F::Flag("CanBeLandscape", &C::m_bCanBeLandscape),
    F::Flag("PrintToPltFile", &C::m_bPrintToPltFile),
    F::Int("PaperLengthLimit", &C::m_nPaperLengthLimit),
    F::Flag("AutoFit", &C::m_bAutoFit),
    F::Int("HGap", &C::m_nHGap),
    F::Int("VGap", &C::m_nVGap),
    F::Flag("Deflate", &C::m_bDeflate),
    F::Int("LeftDeflate", &C::m_nLeftDeflate),
    F::Int("RightDeflate", &C::m_nRightDeflate),
    F::Int("TopDeflate", &C::m_nTopDeflate),
    F::Int("BottomDeflate", &C::m_nBottomDeflate),
    F::Int("OffsetX", &C::m_nOffsetX),
    F::Int("OffsetY", &C::m_nOffsetY),
    F::Int("ColorMode", &C::m_nColorMode),
    F::Int("LineWithScale", &C::m_nLineWithScale),
    F::Int("PrintQuality", &C::m_nPrintQuality),
    F::Int("PrintPrecision", &C::m_nPrintPrecision),
    F::Int("ArrangeMode", &C::m_nArrangeMode),
    F::Int("ArrangeSortMode", &C::m_nArrangeSortMode),
    F::Int("AlignMode", &C::m_nAlignMode),
    F::Int("MinFormSize", &C::m_nMinFormSize),
    F::Int("PDFPrintOption", &C::m_nPDFPrintOption),
    F::Int("TaskToPLTOption", &C::m_nTaskToPLTOption),
    F::Int("PLTFilePathOption", &C::m_nPLTFilePathOption),
    F::Flag("UseSubDirectory", &C::m_bUseSubDirectory),
    F::Text("SubDirectoryName", &C::m_strSubDirectoryName),
    F::Text("WholeTaskPLTFileName", &C::m_strWholeTaskPLTFileName),
    F::Text("IndividualPLTFileName", &C::m_strIndividualPLTFileName),
    F::Text("PLTFilePath", &C::m_strPLTFilePath),
    F::Flag("AppendVersionToPath", &C::m_bAppendVersionToPath),
    F::Text("VersionSuffix", &C::m_strVersionSuffix),
    F::Flag("AppendPrinterNameToPLTName", &C::m_bAppendPrinterNameToPLTName),
    F::Flag("AppendTimeToPLTName", &C::m_bAppendTimeToPLTName),
    F::Flag("AutoOpenPLTFilePath", &C::m_bAutoOpenPLTFilePath),
    F::Int("CutLines", &C::m_nCutLines).WrittenUnless(0),
    F::Flag("CutOrder", &C::m_bCutOrder).WrittenUnless(0),
    F::Flag("StackOrder", &C::m_bStackOrder).WrittenUnless(0),
    F::Int("Duplex", &C::m_nDuplex).WrittenUnless(0),
    F::Flag("BlankBacks", &C::m_bBlankBacks).WrittenUnless(0),
    F::Int("ShrinkFloor", &C::m_nShrinkFloor).WrittenUnless(C::kDefaultShrinkFloor),
    F::Flag("SummarySheet", &C::m_bSummarySheet).WrittenUnless(0),
    F::Custom("InvoiceSortKey", SaveInvoiceSortKey, LoadInvoiceSortKey, CopyInvoiceSortKey),
    F::Custom("SpreadQueues", SaveSpreadQueues, LoadSpreadQueues, CopySpreadQueues),
};
} // namespace

// The settings base is built afresh instead of from other, while the item lists are copied by
// their own constructor before the table copies the fields.
CPrintSettingConfig::CPrintSettingConfig(const CPrintSettingConfig& other)
    : CSettingConfig(), COverlayItemLists(other)
{
    ObjectFields<C>::Copy(*this, other, kFields);
}

CPrintSettingConfig& CPrintSettingConfig::operator=(const CPrintSettingConfig& other)
{
    if (this == &other)
        return *this;
    // Fields and item lists are two separate copies; leaving out either would give an object with
    // mixed settings.
    ObjectFields<C>::Copy(*this, other, kFields);
    COverlayItemLists::operator=(other);
    return *this;
}

unsigned long CPrintSettingConfig::Compare(const CPrintSettingConfig& other) const
{
    // The sort key and the queues are compared by hand because their table entries have no
    // comparison. The queue list counts as equal only with the same names in the same order.
    return ObjectFields<C>::Equal(*this, other, kFields) && m_nInvoiceSortKey == other.m_nInvoiceSortKey &&
                   m_spreadQueues == other.m_spreadQueues && ItemsEqual(other)
               ? 0
               : 1;
}

int CPrintSettingConfig::GetPreferenceValue(const QString& strKey, QVariant& value)
{
    // The answer of the lookup is dropped, so a caller can recognise an unknown name only by value
    // staying as it was.
    ObjectFields<C>::Value(*this, kFields, strKey, value);
    return 0;
}

int CPrintSettingConfig::Load(const QString& strSetName)
{
    // Only the result is passed on. No values are filled in here for a missing file; a fresh
    // object then has the initial values of its members.
    return LoadSettingsFile(strSetName, kForm).m_nResult;
}

int CPrintSettingConfig::Save(const QString& strSetName)
{
    return SaveSettingsFile(strSetName, kForm);
}

int CPrintSettingConfig::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    // The fields go first, then the item lists, and the element is closed last, after all its
    // children. The first failure ends the work with 0, and what was appended until then is not
    // taken out again here.
    if (!ObjectFields<C>::Save(*this, kFields, element, nLevel, pContext) ||
        !SaveItems(element, nLevel, pContext))
        return 0;
    return QvXml::CloseElement(element, nLevel) ? 1 : 0;
}

int CPrintSettingConfig::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    int nResult = 1;
    // Each child is offered to the item lists first, and only one they do not take goes to the
    // field table. Nothing is reset beforehand, so a setting whose element is absent keeps its
    // present value; load into a fresh object to get the initial ones. The result starts at 1 and
    // is handed to the item loader alone, so a field that cannot be read does not change it.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (!LoadItemsFrom(child, pContext, nResult))
            ObjectFields<C>::Load(*this, kFields, child, pContext, pData);
    }
    return nResult;
}
