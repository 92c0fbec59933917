/*
 * Runs one set of tests over two settings classes and then tests each class for what it alone
 * does. Typed tests get the class as TypeParam and reach the names that differ, such as the
 * printer field and the file names, through Twin. Fill gives them an object with a value in every
 * list, which they save into a named set folder, load back, copy and compare. Compare is the
 * common yardstick: 0 means equal and 1 means different. The later tests feed small XML texts to
 * LoadFromXML or inspect what SaveToXML and Save wrote, without Twin.
 */
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include "tests/support/SettingsFolderFixture.h"

#include <memory>

namespace
{
// Reads an expected file from the settings folder below the directory named by QV_TEST_DATA. When
// the file cannot be opened it returns a text instead of an empty array, so a comparison with
// empty output cannot pass by accident.
QByteArray DataFile(const char* name)
{
    QFile file(QString::fromLocal8Bit(qgetenv("QV_TEST_DATA")) + QStringLiteral("/settings/") +
               QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing test data");
}

// What the two twin classes differ in, for the tests they share.
template <class T> struct Twin;
template <> struct Twin<CPrintSettingConfig>
{
    static constexpr const char* kFile = "PrintSettingConfig.xml";
    static constexpr const char* kDefaultFile = "PrintSettingConfig.default.xml";
    static constexpr const char* kRoot = "PrintSettingConfig";
    // Returned by reference, because the shared tests both read the printer name and write it.
    static QString& Name(CPrintSettingConfig& c) { return c.m_strPrinterName; }
};
template <> struct Twin<CPdfConvertConfig>
{
    static constexpr const char* kFile = "PdfConvertConfig.xml";
    static constexpr const char* kDefaultFile = "PdfConvertConfig.default.xml";
    static constexpr const char* kRoot = "PdfConvertConfig";
    static QString& Name(CPdfConvertConfig& c) { return c.m_strVirtualPrinterName; }
};

// Gives the same content to either class. The printer name has letters outside ASCII and angle
// brackets, and the QR text has an ampersand, so a round trip only works if the writer escapes and
// the reader restores them. Two different stamps let the tests see item order, and the offset of
// -40 covers a negative number.
template <class T> void Fill(T& config)
{
    Twin<T>::Name(config) = QStringLiteral("Plotter 打印机 <1>");
    config.m_nColorMode = 2;
    config.m_strVersionSuffix = QStringLiteral("_v");
    CWaterMarkConfig watermark;
    watermark.m_nWaterMarkType = 2;
    watermark.m_strWaterMarkText = QStringLiteral("副本");
    CStampConfig under;
    under.m_nStampType = 2;
    under.m_strStampPictureName = QStringLiteral("/seals/a.png");
    CStampConfig over;
    over.m_nOffsetX = -40;
    CQRCodeConfig code;
    code.m_strQRCodeContents = QStringLiteral("https://example.invalid/?a=1&b=2");
    config.SetWaterMarkConfigs({watermark});
    config.SetStampConfigs({under, over});
    config.SetQRCodeConfigs({code});
}

// Adds nothing to the base but the type parameter that typed tests require. Since the base of each
// test then depends on that parameter, inherited helpers must be called through this->.
template <class T> class OutputSettingsTest : public SettingsFolderTest
{
};
using OutputSettingsTypes = ::testing::Types<CPrintSettingConfig, CPdfConvertConfig>;
TYPED_TEST_SUITE(OutputSettingsTest, OutputSettingsTypes);
} // namespace

TYPED_TEST(OutputSettingsTest, DefaultsSaveToTheExpectedFile)
{
    TypeParam config;
    ASSERT_EQ(config.Save(), 1);
    // Save without a name writes to the set whose name starts with a space. The files are compared
    // byte for byte, so a changed default, element order or indent fails here even if the file
    // would still load.
    EXPECT_EQ(this->ReadSetFile(QStringLiteral(" LastSettings"), QString::fromLatin1(Twin<TypeParam>::kFile)),
              DataFile(Twin<TypeParam>::kDefaultFile));
}

TYPED_TEST(OutputSettingsTest, SavedAndLoadedObjectsCompareEqual)
{
    TypeParam config;
    Fill(config);
    ASSERT_EQ(config.Save(QStringLiteral("Named")), 1);
    const QByteArray saved =
        this->ReadSetFile(QStringLiteral("Named"), QString::fromLatin1(Twin<TypeParam>::kFile));
    // The round trip below would accept any layout that Load understands, so the raw text is
    // checked as well: one tab per level, and an empty string written as a single closed tag.
    EXPECT_TRUE(saved.contains(
        "\t<StampConfigs>\n\t\t<StampConfig>\n\t\t\t<ConfigName/>\n\t\t\t<StampType>2</StampType>"));
    // Fill never sets this offset, so the 10 shows that an untouched field is written with its
    // default. The last list is followed by an empty line before the root closes.
    EXPECT_TRUE(saved.contains("\t\t\t<OffsetY>10</OffsetY>\n\t\t</QRCodeConfig>\n\t</QRCodeConfigs>\n\n</"));

    TypeParam loaded;
    EXPECT_EQ(loaded.Load(QStringLiteral("Named")), 1);
    EXPECT_EQ(loaded.GetWaterMarkListSize(), 1);
    EXPECT_EQ(loaded.GetStampListSize(), 2);
    EXPECT_EQ(loaded.GetQRCodeListSize(), 1);
    EXPECT_EQ(loaded.Compare(config), 0u);

    // A set without the file keeps every value, the lists included.
    EXPECT_EQ(loaded.Load(QStringLiteral("Empty")), 1);
    // Load reported 1 although no file was written for this set, so a return of 1 does not prove
    // that anything was read.
    EXPECT_EQ(loaded.Compare(config), 0u);

    // A broken file leaves the object as it was.
    this->WriteSetFile(QStringLiteral("Broken"), QString::fromLatin1(Twin<TypeParam>::kFile),
                       "<" + QByteArray(Twin<TypeParam>::kRoot) + "><ColorMode>1</ColorMode>");
    // The root element is never closed, so parsing fails and Load returns 0. The text holds a
    // ColorMode of 1 where Fill set 2, which would show up in the next Compare if values were
    // applied before the failure was noticed.
    EXPECT_EQ(loaded.Load(QStringLiteral("Broken")), 0);
    EXPECT_EQ(loaded.Compare(config), 0u);
}

TYPED_TEST(OutputSettingsTest, CopiesOwnTheirItems)
{
    // Source and copy live on the heap so that the test can destroy them one at a time and then
    // look at the survivor.
    auto pSource = std::make_unique<TypeParam>();
    Fill(*pSource);
    auto pCopy = std::make_unique<TypeParam>(*pSource);
    TypeParam assigned;
    // The target starts with three stamps. Assignment has to replace them, giving the two of the
    // source; appending would give five.
    assigned.SetStampConfigs({CStampConfig(), CStampConfig(), CStampConfig()});
    assigned = *pSource;
    for (TypeParam* pTarget : {pCopy.get(), &assigned})
    {
        EXPECT_EQ(pTarget->Compare(*pSource), 0u);
        EXPECT_EQ(pTarget->GetWaterMarkListSize(), 1);
        EXPECT_EQ(pTarget->GetStampListSize(), 2);
        EXPECT_EQ(pTarget->GetQRCodeListSize(), 1);
        // Equal content at different addresses: each object holds its own items rather than
        // pointers into the source.
        EXPECT_NE(pTarget->GetStampAt(0), pSource->GetStampAt(0));
    }
    // Changes one item of the copy from -40 to 1. The copy must now differ while the source still
    // reads -40.
    pCopy->GetStampAt(1)->m_nOffsetX = 1;
    EXPECT_EQ(pCopy->Compare(*pSource), 1u);
    EXPECT_EQ(pSource->GetStampAt(1)->m_nOffsetX, -40);
    // Destroys the copy first and the source second, reading from a remaining object after each
    // step. If items were shared, these reads would touch freed memory.
    pCopy.reset();
    EXPECT_EQ(pSource->GetStampAt(0)->m_strStampPictureName, QStringLiteral("/seals/a.png"));
    pSource.reset();
    EXPECT_EQ(assigned.GetWaterMarkAt(0)->m_strWaterMarkText, QStringLiteral("副本"));

    // The object-model part is not copied.
    TypeParam handled;
    // Only the settings travel with a copy. A copy made from an object with handle 31 starts with
    // a null handle, and assigning that object to one with handle 5 leaves the 5 in place.
    handled.SetHandle(CInfoHandle(int64_t(0x1F)));
    EXPECT_TRUE(TypeParam(handled).RetHandle().isNull());
    TypeParam target;
    target.SetHandle(CInfoHandle(int64_t(5)));
    target = handled;
    EXPECT_EQ(target.RetHandle().ToHugeInt(), 5);
}

TYPED_TEST(OutputSettingsTest, CompareLooksAtFieldsAndLists)
{
    TypeParam a;
    Fill(a);
    TypeParam b(a);
    // Only the case of the first letter changes, so Compare must treat the printer name as
    // case-sensitive.
    Twin<TypeParam>::Name(b) = Twin<TypeParam>::Name(a).toLower();
    EXPECT_EQ(b.Compare(a), 1u);
    b = a;
    // All plain fields are equal again here; the difference is one watermark against none.
    b.SetWaterMarkConfigs({});
    EXPECT_EQ(b.Compare(a), 1u);
    b = a;
    // The name of an item is left out of the comparison, so two sets that differ only there count
    // as equal.
    b.GetQRCodeAt(0)->m_strConfigName = QStringLiteral("names are not compared");
    EXPECT_EQ(b.Compare(a), 0u);
    // The item still carries the changed name from above, so the 1 expected next comes from the
    // scale alone.
    b.GetQRCodeAt(0)->m_nQRCodeScale = 3;
    EXPECT_EQ(b.Compare(a), 1u);
    b.ClearQRCodeConfigs();
    EXPECT_EQ(b.GetQRCodeListSize(), 0);
    // Clear empties the lists that remain after the QR codes were cleared on their own. Sizes are
    // not negative, so a sum of 0 means that both are empty.
    b.Clear();
    EXPECT_EQ(b.GetWaterMarkListSize() + b.GetStampListSize(), 0);
}

TYPED_TEST(OutputSettingsTest, ItemAccessAndAppendingLoads)
{
    TypeParam config;
    // Item access answers null for an empty list, for an index equal to the size and for a
    // negative index, so callers can probe without checking the size first, but must check the
    // result.
    EXPECT_EQ(config.GetStampAt(0), nullptr);
    config.SetStampConfigs({CStampConfig()});
    EXPECT_EQ(config.GetStampAt(config.GetStampListSize()), nullptr);
    EXPECT_EQ(config.GetStampAt(-1), nullptr);
    // The list and the indexed access hand out the same item pointer, not a copy of it.
    EXPECT_EQ(config.GetStampList()->front(), config.GetStampAt(0));

    // Inside a list every child element counts as one item whatever its tag is called, so A, B and
    // Anything are all read. The line break and the XML comment between them are not elements and
    // add no item.
    const QByteArray xml =
        "<R><StampConfigs>\n<A><StampType>1</StampType></A><!--c--><B/></StampConfigs>"
        "<QRCodeConfigs><Anything><QRCodeType>4</QRCodeType></Anything></QRCodeConfigs></R>";
    pugi::xml_document doc;
    ASSERT_TRUE(QvXml::LoadString(doc, xml));
    EXPECT_EQ(config.LoadFromXML(doc.first_child(), nullptr, nullptr), 1);
    // LoadFromXML appends to a list that already has items: the one stamp set above plus A and B
    // makes three. The old stamp keeps index 0, so A with its type 1 is found at index 1.
    ASSERT_EQ(config.GetStampListSize(), 3);
    EXPECT_EQ(config.GetStampAt(1)->m_nStampType, 1);
    EXPECT_EQ(config.GetQRCodeAt(0)->m_nQRCodeType, 4);
}

TYPED_TEST(OutputSettingsTest, LookUpByName)
{
    TypeParam config;
    QVariant value;
    // The lookup ignores letter case and sets the variant to the type of the field: bool, int or
    // string.
    EXPECT_EQ(config.GetPreferenceValue(QStringLiteral("deflate"), value), 0);
    EXPECT_EQ(value.typeId(), QMetaType::Bool);
    EXPECT_FALSE(value.toBool());
    EXPECT_EQ(config.GetPreferenceValue(QStringLiteral("PRINTPRECISION"), value), 0);
    EXPECT_EQ(value.typeId(), QMetaType::Int);
    EXPECT_EQ(config.GetPreferenceValue(QStringLiteral("SubDirectoryName"), value), 0);
    EXPECT_EQ(value.typeId(), QMetaType::QString);
    // The lists cannot be fetched by name. The call still returns 0, the same as for a found name,
    // and leaves the variant alone, so the 17 put in beforehand is the only way to see that
    // nothing was found.
    value = QVariant(17);
    EXPECT_EQ(config.GetPreferenceValue(QStringLiteral("StampConfigs"), value), 0);
    EXPECT_EQ(value, QVariant(17));
}

TEST(PrintSettingConfigTest, FieldsReadAsTheirWidth)
{
    CPrintSettingConfig config;
    // Set away from the value in the XML below, to show whether the lower-case arrangemode element
    // is taken for this field.
    config.m_nArrangeMode = 2;
    pugi::xml_document doc;
    ASSERT_TRUE(QvXml::LoadString(doc,
                                  "<P><MediaType>65537</MediaType><HGap>abc</HGap><VGap>7mm</VGap>"
                                  "<PrinterName> spaced </PrinterName><ArrangeSortMode>1</ArrangeSortMode>"
                                  "<arrangemode>1</arrangemode></P>"));
    EXPECT_EQ(config.LoadFromXML(doc.first_child(), nullptr, nullptr), 1);
    // The field keeps 16 bits: 65537 is 65536 + 1, so 1 remains.
    EXPECT_EQ(config.m_nMediaType, 1);
    // Text without leading digits reads as 0, while 7mm gives the 7 in front of the unit. Neither
    // makes the load fail.
    EXPECT_EQ(config.m_nHGap, 0);
    EXPECT_EQ(config.m_nVGap, 7);
    // Spaces around a string value belong to the value and are not trimmed.
    EXPECT_EQ(config.m_strPrinterName, QStringLiteral(" spaced "));
    // Element names are matched with their letter case when loading, unlike the lookup by name, so
    // the lower-case element is ignored and the 2 stays.
    EXPECT_EQ(config.m_nArrangeMode, 2);
    EXPECT_EQ(config.m_nArrangeSortMode, 1);

    CPrintSettingConfig assigned;
    assigned = config;
    EXPECT_EQ(assigned.m_nArrangeMode, 2);
    EXPECT_EQ(assigned.Compare(config), 0u);

    QVariant value;
    config.m_nPaperSize = 0xFFFF;
    EXPECT_EQ(config.GetPreferenceValue(QStringLiteral("hgap"), value), 0);
    EXPECT_EQ(value, QVariant(0));
    EXPECT_EQ(config.GetPreferenceValue(QStringLiteral("PaperSize"), value), 0);
    // The full 16-bit value comes back as 65535 and not as -1, so the field is unsigned and is
    // widened without a sign.
    EXPECT_EQ(value, QVariant(65535));
}

TEST(PdfConvertConfigTest, FieldsReadAsTheirWidth)
{
    CPdfConvertConfig config;
    pugi::xml_document doc;
    ASSERT_TRUE(QvXml::LoadString(doc, "<P><UnitsSystem>70000</UnitsSystem></P>"));
    EXPECT_EQ(config.LoadFromXML(doc.first_child(), nullptr, nullptr), 1);
    // This field is wider than 16 bits; cut to that width, 70000 would read as 4464.
    EXPECT_EQ(config.m_nUnitsSystem, 70000);

    QVariant value;
    EXPECT_EQ(config.GetPreferenceValue(QStringLiteral("havemargin"), value), 0);
    EXPECT_EQ(value, QVariant(true));
    EXPECT_EQ(config.GetPreferenceValue(QStringLiteral("LMargin"), value), 0);
    EXPECT_EQ(value, QVariant(15));
    // This class has no preference of that name, so the variant still holds the 15 from LMargin
    // while the return value is 0 as before.
    EXPECT_EQ(config.GetPreferenceValue(QStringLiteral("PrinterName"), value), 0);
    EXPECT_EQ(value, QVariant(15));
}

// The invoice order is stored only when chosen, so settings without one keep their bytes; a stored key
// outside the known ones reads as none.
TEST(PrintSettingConfigTest, InvoiceSortKeyStoredOnlyWhenChosen)
{
    // Key 0 stands for no chosen order. It is the result when the element is absent, and also when
    // it holds 9, -1 or text; the known key 2 is kept.
    const struct
    {
        const char* stored;
        int key;
    } reads[] = {{"<P><ArrangeSortMode>1</ArrangeSortMode></P>", 0},
                 {"<P><InvoiceSortKey>2</InvoiceSortKey></P>", 2},
                 {"<P><InvoiceSortKey>9</InvoiceSortKey></P>", 0},
                 {"<P><InvoiceSortKey>-1</InvoiceSortKey></P>", 0},
                 {"<P><InvoiceSortKey>x</InvoiceSortKey></P>", 0}};
    for (const auto& r : reads)
    {
        SCOPED_TRACE(r.stored);
        CPrintSettingConfig config;
        pugi::xml_document doc;
        ASSERT_TRUE(QvXml::LoadString(doc, r.stored));
        EXPECT_EQ(config.LoadFromXML(doc.first_child(), nullptr, nullptr), 1);
        EXPECT_EQ(config.m_nInvoiceSortKey, r.key);
    }

    // One round without a chosen key and one with it. For 0 no element may be written, yet loading
    // the result must still give 0 and compare equal.
    for (int nKey : {0, 3})
    {
        SCOPED_TRACE(nKey);
        CPrintSettingConfig config;
        config.m_nInvoiceSortKey = nKey;
        pugi::xml_document doc;
        pugi::xml_node element = doc.append_child("P");
        ASSERT_EQ(config.SaveToXML(element, 0, nullptr), 1);
        EXPECT_EQ(!element.child("InvoiceSortKey").empty(), nKey != 0);
        CPrintSettingConfig loaded;
        loaded.LoadFromXML(element, nullptr, nullptr);
        EXPECT_EQ(loaded.m_nInvoiceSortKey, nKey);
        EXPECT_EQ(loaded.Compare(config), 0u);
        CPrintSettingConfig copied(config);
        EXPECT_EQ(copied.m_nInvoiceSortKey, nKey);
        // 1 differs from both keys of the loop, so Compare has to notice the key in each round.
        copied.m_nInvoiceSortKey = 1;
        EXPECT_NE(copied.Compare(config), 0u);
    }
}

// The queues that share a printer's jobs are stored only when chosen, so older settings keep their bytes;
// a stored list loses empty and repeated names.
TEST(PrintSettingConfigTest, SpreadQueuesStoredOnlyWhenChosen)
{
    // Names are separated by slashes. In the third row the text splits into empty, B, empty, B, C
    // with spaces around it, and empty; dropping empty parts, trimming, and keeping only the first
    // B leaves B and C in their original order.
    const struct
    {
        const char* stored;
        QStringList queues;
    } reads[] = {{"<P><PrinterName>Office</PrinterName></P>", {}},
                 {"<P><SpreadQueues>Office_B/Office_C</SpreadQueues></P>", {"Office_B", "Office_C"}},
                 {"<P><SpreadQueues>/B//B/ C /</SpreadQueues></P>", {"B", "C"}},
                 {"<P><SpreadQueues></SpreadQueues></P>", {}}};
    for (const auto& r : reads)
    {
        SCOPED_TRACE(r.stored);
        CPrintSettingConfig config;
        pugi::xml_document doc;
        ASSERT_TRUE(QvXml::LoadString(doc, r.stored));
        EXPECT_EQ(config.LoadFromXML(doc.first_child(), nullptr, nullptr), 1);
        EXPECT_EQ(config.m_spreadQueues, r.queues);
    }

    // As with the invoice key, an empty list writes no element, while a filled one is stored in
    // order, including a name outside ASCII.
    for (const QStringList& queues : {QStringList(), QStringList{"Office_B", "打印机"}})
    {
        SCOPED_TRACE(queues.join(u',').toStdString());
        CPrintSettingConfig config;
        config.m_spreadQueues = queues;
        pugi::xml_document doc;
        pugi::xml_node element = doc.append_child("P");
        ASSERT_EQ(config.SaveToXML(element, 0, nullptr), 1);
        EXPECT_EQ(!element.child("SpreadQueues").empty(), !queues.isEmpty());
        CPrintSettingConfig loaded;
        loaded.LoadFromXML(element, nullptr, nullptr);
        EXPECT_EQ(loaded.m_spreadQueues, queues);
        EXPECT_EQ(loaded.Compare(config), 0u);
        CPrintSettingConfig copied(config);
        EXPECT_EQ(copied.m_spreadQueues, queues);
        // Changes only the queue list, which therefore has to take part in Compare.
        copied.m_spreadQueues.append(QStringLiteral("Other"));
        EXPECT_NE(copied.Compare(config), 0u);
    }
}

// The sheet options are stored only away from their defaults, so that the settings file of a user who never
// sets them keeps its bytes; each one set is written, alone, where the file of the named set shows it, and
// read back; files that hold them at their defaults load as before.
class PrintSheetOptionsTest : public SettingsFolderTest
{
};

TEST_F(PrintSheetOptionsTest, StoredOnlyAwayFromTheirDefaults)
{
    // The stored default file contains none of the options and serves as the base; each expected
    // file is this text with lines added behind one fixed element.
    const QByteArray before = DataFile("PrintSettingConfig.default.xml");
    const QByteArray after = "\t<AutoOpenPLTFilePath>1</AutoOpenPLTFilePath>\n";
    // The insertion point is found by searching for this line, so it must occur exactly once.
    ASSERT_EQ(before.count(after), 1);
    // Each row names an element, the field behind it as a pointer to member, and a value away from
    // the default. ShrinkFloor defaults to 70 and therefore has two rows: its 0 is a real choice
    // that must be written, unlike the 0 of a switch. Rows follow the order of the elements in the
    // file, which the combined check at the end relies on.
    const struct
    {
        const char* element;
        int32_t CPrintSettingConfig::*pField;
        int32_t nValue;
    } options[] = {{"CutLines", &CPrintSettingConfig::m_nCutLines, 2},
                   {"CutOrder", &CPrintSettingConfig::m_bCutOrder, 1},
                   {"StackOrder", &CPrintSettingConfig::m_bStackOrder, 1},
                   {"Duplex", &CPrintSettingConfig::m_nDuplex, 2},
                   {"BlankBacks", &CPrintSettingConfig::m_bBlankBacks, 1},
                   {"ShrinkFloor", &CPrintSettingConfig::m_nShrinkFloor, 0},
                   {"ShrinkFloor", &CPrintSettingConfig::m_nShrinkFloor, 85},
                   {"SummarySheet", &CPrintSettingConfig::m_bSummarySheet, 1}};
    CPrintSettingConfig all;
    QByteArray allLines;
    for (const auto& o : options)
    {
        SCOPED_TRACE(std::string(o.element) + " " + std::to_string(o.nValue));
        CPrintSettingConfig config;
        config.*o.pField = o.nValue;
        // The second object collects the options over all rounds. Its ShrinkFloor is first 0 and
        // then overwritten by 85.
        all.*o.pField = o.nValue;
        ASSERT_EQ(config.Save(QStringLiteral("Set")), 1);
        // The first argument fills both %1 places, giving for example a CutLines element with the
        // text 2, on its own line with one tab.
        const QByteArray line =
            QStringLiteral("\t<%1>%2</%1>\n").arg(QLatin1String(o.element)).arg(o.nValue).toUtf8();
        QByteArray expected = before;
        expected.insert(expected.indexOf(after) + after.size(), line);
        EXPECT_EQ(ReadSetFile(QStringLiteral("Set"), QStringLiteral("PrintSettingConfig.xml")).toStdString(),
                  expected.toStdString());
        CPrintSettingConfig loaded;
        ASSERT_EQ(loaded.Load(QStringLiteral("Set")), 1);
        EXPECT_EQ(loaded.*o.pField, o.nValue);
        EXPECT_EQ(loaded.Compare(config), 0u);
        // Leaves out the ShrinkFloor line for 0, since the combined object ends up with 85 and
        // writes that element once.
        if (std::string(o.element) != "ShrinkFloor" || o.nValue != 0)
            allLines += line;
    }
    // With every option set, the lines must appear together and in table order behind the same
    // element.
    ASSERT_EQ(all.Save(QStringLiteral("All")), 1);
    QByteArray expected = before;
    expected.insert(expected.indexOf(after) + after.size(), allLines);
    EXPECT_EQ(ReadSetFile(QStringLiteral("All"), QStringLiteral("PrintSettingConfig.xml")).toStdString(),
              expected.toStdString());
    CPrintSettingConfig loaded;
    ASSERT_EQ(loaded.Load(QStringLiteral("All")), 1);
    EXPECT_EQ(loaded.Compare(all), 0u);

    // Written at their defaults by the builds that wrote every option, they read as the defaults.
    pugi::xml_document doc;
    ASSERT_TRUE(QvXml::LoadString(doc, "<P><CutLines>0</CutLines><StackOrder>0</StackOrder>"
                                       "<ShrinkFloor>70</ShrinkFloor><SummarySheet>0</SummarySheet></P>"));
    CPrintSettingConfig older;
    EXPECT_EQ(older.LoadFromXML(doc.first_child(), nullptr, nullptr), 1);
    EXPECT_EQ(older.Compare(CPrintSettingConfig()), 0u);
}
