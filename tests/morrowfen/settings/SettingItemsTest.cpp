/*
 * Checks the XML form, comparison and lookup by name of three settings items: watermark, stamp and
 * QR code. SavedItem returns the text an item writes, ItemText builds the expected text from name
 * and value pairs, and Loaded parses a fragment into an item. No settings file or folder is
 * involved, as the items are elements inside a larger document. The tests share three rules:
 * fields are written in a fixed order but read in any order, Compare ignores the configuration
 * name, and a failed lookup leaves the caller's variant alone.
 */
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/settings/QRCodeConfig.h"
#include "morrowfen/settings/StampConfig.h"
#include "morrowfen/settings/WaterMarkConfig.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The item element as a list owner at depth 1 makes it: two tabs deep, fields three tabs deep.
template <class Item> QByteArray SavedItem(Item& item)
{
    // element is only a handle into doc, so the bytes are taken before doc goes.
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("Item");
    EXPECT_EQ(item.SaveToXML(element, 2, nullptr), 1);
    return QvXml::SaveString(element);
}

QByteArray ItemText(std::initializer_list<std::pair<const char*, const char*>> fields)
{
    QByteArray text = "<Item>";
    for (const auto& [name, value] : fields)
    {
        text += "\n\t\t\t<" + QByteArray(name);
        // An empty value gives a self-closing element, the form the items are saved in. Others are
        // inserted as they are, so a value with markup characters would have to be passed escaped.
        text += *value ? ">" + QByteArray(value) + "</" + name + ">" : QByteArray("/>");
    }
    return text + "\n\t\t</Item>";
}

// The item comes in by value, so a caller can choose the state that loading starts from. The name
// of the outer element does not matter, which is why S and Q work below.
template <class Item> Item Loaded(const char* xml, Item item = Item())
{
    pugi::xml_document doc;
    EXPECT_TRUE(QvXml::LoadString(doc, xml));
    EXPECT_EQ(item.LoadFromXML(doc.first_child(), nullptr, nullptr), 1);
    return item;
}
} // namespace

TEST(WaterMarkConfigTest, DefaultsAreSavedInFieldOrder)
{
    CWaterMarkConfig watermark;
    // The text is compared whole, so a renamed field, another default or a changed order fails. An
    // item starts with ConfigName and writes no CInforObject element.
    EXPECT_EQ(SavedItem(watermark), ItemText({{"ConfigName", ""},
                                              {"WaterMarkType", "0"},
                                              {"WaterMarkPictureName", ""},
                                              {"WaterMarkScale", "0"},
                                              {"WaterMarkEffect", "0"},
                                              {"WaterMarkText", ""},
                                              {"WaterMarkTextFont", "Arial"},
                                              {"WaterMarkTextSize", "0"},
                                              {"MaxWaterMarkTextSize", "400"},
                                              {"WaterMarkTextColor", "8421504"},
                                              {"WaterMarkTextTransparency", "0"},
                                              {"WaterMarkTextRotation", "450"},
                                              {"WaterMarkTextTile", "1"},
                                              {"WaterMarkTextVGapType", "2"},
                                              {"WaterMarkTextVGapValue", "0"},
                                              {"WaterMarkTextHGapType", "2"},
                                              {"WaterMarkTextHGapValue", "0"},
                                              {"AttachmentPoint", "3"},
                                              {"ReferencePoint", "3"},
                                              {"OffsetX", "0"},
                                              {"OffsetY", "10"},
                                              {"Direction", "0"}}));
}

TEST(WaterMarkConfigTest, LoadingMatchesNamesExactlyInAnyOrder)
{
    CWaterMarkConfig expected;
    // Markup characters, non-ASCII text and a negative number make escaping, encoding and signs
    // part of the round trip.
    expected.m_strWaterMarkText = QStringLiteral("机密 & <draft>");
    expected.m_nOffsetX = -15;
    expected.m_nWaterMarkTextColor = 255;
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("Item");
    ASSERT_EQ(expected.SaveToXML(element, 2, nullptr), 1);
    const QByteArray saved = QvXml::SaveString(element);
    EXPECT_EQ(Loaded<CWaterMarkConfig>(saved.constData()).Compare(expected), 0u);

    // Reverse order, an unknown element, a lower-case name and a repeated element.
    const CWaterMarkConfig reordered = Loaded<CWaterMarkConfig>(
        "<Item><OffsetX>7</OffsetX><Unknown>1</Unknown><offsetx>99</offsetx><WaterMarkTextColor>255"
        "</WaterMarkTextColor><WaterMarkText>机密 &amp; "
        "&lt;draft&gt;</WaterMarkText><OffsetX>-15</OffsetX></Item>");
    // OffsetX reads 7 and later -15, and the last one wins; the 99 is ignored because offsetx
    // counts as another name.
    EXPECT_EQ(reordered.Compare(expected), 0u);

    // Integers take their leading digits; empty texts give 0.
    const CWaterMarkConfig numbers =
        Loaded<CWaterMarkConfig>("<Item><WaterMarkTextSize>12.7</WaterMarkTextSize><OffsetY></OffsetY>"
                                 "<WaterMarkType>abc</WaterMarkType><Direction> -3x</Direction></Item>");
    EXPECT_EQ(numbers.m_nWaterMarkTextSize, 12);
    // The default is 10, so 0 shows that an empty element overwrites the field. An absent element
    // leaves it alone, as the 5 in the last check shows.
    EXPECT_EQ(numbers.m_nOffsetY, 0);
    EXPECT_EQ(numbers.m_nWaterMarkType, 0);
    // The leading blank is skipped, and reading stops at the x.
    EXPECT_EQ(numbers.m_nDirection, -3);

    CWaterMarkConfig changed;
    changed.m_nOffsetX = 5;
    EXPECT_EQ(Loaded<CWaterMarkConfig>("<Item/>", changed).m_nOffsetX, 5);
}

TEST(WaterMarkConfigTest, CompareCopyAndLookUp)
{
    CWaterMarkConfig a;
    a.m_strWaterMarkText = QStringLiteral("Copy");
    CWaterMarkConfig b(a);
    b.m_strConfigName = QStringLiteral("other name");
    // ConfigName takes no part in Compare, so differently named items with the same settings are
    // equal.
    EXPECT_EQ(a.Compare(b), 0u);
    b.m_strWaterMarkText = QStringLiteral("copy");
    EXPECT_EQ(a.Compare(b), 1u);
    b = a;
    // Assignment does copy ConfigName: "other name" gives way to the empty name of a.
    EXPECT_EQ(b.m_strConfigName, QString());
    b.m_strWaterMarkPictureName = QStringLiteral("A.png");
    a.m_strWaterMarkPictureName = QStringLiteral("a.png");
    // Picture names are compared by letter case, so A.png and a.png differ.
    EXPECT_EQ(a.Compare(b), 1u);
    b = b;
    EXPECT_EQ(b.m_strWaterMarkPictureName, QStringLiteral("A.png"));

    const CWaterMarkConfig defaults;
    QVariant value(QStringLiteral("untouched"));
    // Lookup ignores letter case, unlike loading from XML. The flag comes back as a bool, although
    // it is saved as 1.
    EXPECT_EQ(defaults.GetPreferenceValue(QStringLiteral("watermarktexttile"), value), 0);
    EXPECT_EQ(value.typeId(), QMetaType::Bool);
    EXPECT_TRUE(value.toBool());
    EXPECT_EQ(defaults.GetPreferenceValue(QStringLiteral("MaxWaterMarkTextSize"), value), 0);
    EXPECT_EQ(value.typeId(), QMetaType::Int);
    EXPECT_EQ(value.toInt(), 400);
    EXPECT_EQ(defaults.GetPreferenceValue(QStringLiteral("WaterMarkTextFont"), value), 0);
    EXPECT_EQ(value, QVariant(QStringLiteral("Arial")));
    // Set anew so that a failed lookup can be seen to leave the variant alone; it answers -1,
    // where a found name answers 0.
    value = QVariant(QStringLiteral("untouched"));
    EXPECT_EQ(defaults.GetPreferenceValue(QStringLiteral("StampType"), value), -1);
    EXPECT_EQ(value, QVariant(QStringLiteral("untouched")));

    // Creates the item from its class name alone. The caller owns the new object, so a unique_ptr
    // takes it.
    std::unique_ptr<QvObject> created(QvRuntimeClass::FromName("CWaterMarkConfig")->CreateObject());
    ASSERT_NE(dynamic_cast<CWaterMarkConfig*>(created.get()), nullptr);
}

TEST(StampConfigTest, DefaultsCompareAndLookUp)
{
    CStampConfig stamp;
    EXPECT_EQ(SavedItem(stamp), ItemText({{"ConfigName", ""},
                                          {"StampType", "0"},
                                          {"StampPictureName", ""},
                                          {"StampScale", "0"},
                                          {"StampEffect", "0"},
                                          {"AttachmentPoint", "3"},
                                          {"ReferencePoint", "3"},
                                          {"OffsetX", "0"},
                                          {"OffsetY", "10"}}));

    CStampConfig other = Loaded<CStampConfig>(
        "<S><ReferencePoint>9</ReferencePoint><StampType>3</StampType><ConfigName>n</ConfigName></S>");
    EXPECT_EQ(other.m_nStampType, 3);
    EXPECT_EQ(other.m_nReferencePoint, 9);
    EXPECT_EQ(other.Compare(stamp), 1u);
    // Resetting these two fields is enough for equality even though ConfigName is still n, since
    // Compare skips the name.
    other.m_nStampType = 0;
    other.m_nReferencePoint = 3;
    EXPECT_EQ(other.Compare(stamp), 0u);
    other.m_strStampPictureName = QStringLiteral("Seal.PNG");
    stamp.m_strStampPictureName = QStringLiteral("seal.png");
    EXPECT_EQ(other.Compare(stamp), 1u);

    QVariant value;
    EXPECT_EQ(stamp.GetPreferenceValue(QStringLiteral("StampEffect"), value), 0);
    EXPECT_EQ(value.typeId(), QMetaType::Int);
    EXPECT_EQ(stamp.GetPreferenceValue(QStringLiteral("stamppicturename"), value), 0);
    EXPECT_EQ(value, QVariant(QStringLiteral("seal.png")));
    value = QVariant();
    EXPECT_EQ(stamp.GetPreferenceValue(QStringLiteral("WaterMarkType"), value), -1);
    EXPECT_FALSE(value.isValid());
}

TEST(QRCodeConfigTest, RotationComesAfterEffectInTheFile)
{
    CQRCodeConfig code;
    // QRCodeRotation is written after QRCodeEffect. This order is fixed only when saving; loading
    // goes by name, as the two items below show.
    EXPECT_EQ(SavedItem(code), ItemText({{"ConfigName", ""},
                                         {"QRCodeType", "0"},
                                         {"QRCodeContents", ""},
                                         {"QRCodePictureName", ""},
                                         {"QRCodeScale", "0"},
                                         {"QRCodeEffect", "0"},
                                         {"QRCodeRotation", "450"},
                                         {"AttachmentPoint", "3"},
                                         {"ReferencePoint", "3"},
                                         {"OffsetX", "0"},
                                         {"OffsetY", "10"}}));

    const CQRCodeConfig last =
        Loaded<CQRCodeConfig>("<Q><QRCodeContents>X</QRCodeContents><QRCodeRotation>90</QRCodeRotation></Q>");
    const CQRCodeConfig first =
        Loaded<CQRCodeConfig>("<Q><QRCodeRotation>90</QRCodeRotation><QRCodeContents>X</QRCodeContents></Q>");
    // Both orders of the same two elements must load to equal items; checking for 90 as well rules
    // out that both kept the default 450.
    EXPECT_EQ(last.Compare(first), 0u);
    EXPECT_EQ(last.m_nQRCodeRotation, 90);

    CQRCodeConfig renamed(last);
    renamed.m_strConfigName = QStringLiteral("renamed");
    EXPECT_EQ(renamed.Compare(last), 0u);
    // X and x differ, as the contents are compared by letter case.
    renamed.m_strQRCodeContents = QStringLiteral("x");
    EXPECT_EQ(renamed.Compare(last), 1u);

    QVariant value;
    EXPECT_EQ(code.GetPreferenceValue(QStringLiteral("qrcoderotation"), value), 0);
    EXPECT_EQ(value, QVariant(450));
    EXPECT_EQ(code.GetPreferenceValue(QStringLiteral("Direction"), value), -1);
    // The 450 is left from the lookup before; the failed one did not touch it.
    EXPECT_EQ(value, QVariant(450));
}
