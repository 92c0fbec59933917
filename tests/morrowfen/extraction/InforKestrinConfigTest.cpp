/*
 * Pins down the table configuration that extraction works from: the built-in tables, the XML text
 * they are stored as, the bits Compare returns, and what loading does with missing, damaged or
 * incomplete input. Tests without files fill a configuration through LoadFromXML from a node tree
 * built in memory, while the fixture's tests go through Save and Load with the name of a set.
 * Besides its tables a configuration carries one more piece of state: after a file that could not
 * be parsed it is marked unreadable, and Save then leaves the file alone until another Load
 * succeeds.
 */
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "tests/support/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
QString U(const char* psz)
{
    return QString::fromUtf8(psz);
}

// A table with one field. The members not set here keep their defaults, and the exact XML below
// shows some of them: item height 7 and a fixed row count of -1.
CInforTableConfig SmallTable()
{
    CInforTableConfig table(U("T"));
    table.m_nFlag = 6;
    table.m_dYOffset = 2.5;
    table.m_strMergeSeparator = U("  ");
    table.m_fields.emplace_back(U("代号"), U("L"), VT_BSTR, 5, DwRect(-50, 18, 0, 0));
    return table;
}

class InforKestrinConfigFileTest : public SettingsFolderTest
{
};
} // namespace

TEST(CInforKestrinConfigTest, BuiltInTables)
{
    CInforKestrinConfig config;
    EXPECT_EQ(config.Initial(1), 1);
    ASSERT_EQ(config.GetTableConfigsCount(), 2);
    const CInforTableConfig& title = config.GetTableConfigAt(0);
    EXPECT_EQ(title.m_strName, U("标题栏"));
    EXPECT_EQ(title.m_nFlag, 6u);
    EXPECT_EQ(title.m_dItemHeight, 0.0);
    EXPECT_EQ(title.m_nFixItemNum, -1);
    ASSERT_EQ(title.m_fields.size(), 10u);
    EXPECT_EQ(title.m_fields[0].m_nFlag, 5);
    EXPECT_EQ(title.m_fields[2].m_rect.left(), -100.0);
    EXPECT_EQ(title.m_fields[9].m_strName, U("批准"));
    EXPECT_TRUE(title.IsTitle());
    const CInforTableConfig& list = config.GetTableConfigAt(1);
    EXPECT_EQ(list.m_strName, U("明细表"));
    EXPECT_EQ(list.m_nFlag, 72u);
    EXPECT_EQ(list.m_dYOffset, 56.0);
    EXPECT_EQ(list.m_dTitleHeight, 14.0);
    ASSERT_EQ(list.m_fields.size(), 8u);
    EXPECT_EQ(list.m_fields[7].m_strName, U("备注"));
    EXPECT_EQ(list.m_fields[7].m_rect.top(), 14.0);
    EXPECT_TRUE(list.IsDetailList());
    // A wrong index throws, whereas a lookup by name answers a miss with a fallback table or a
    // null pointer.
    EXPECT_THROW(config.GetTableConfigAt(2), std::out_of_range);

    // Initial with 0 also returns 1, but it drops the two tables loaded before. Other tests use it
    // to start from an empty list.
    EXPECT_EQ(config.Initial(0), 1);
    EXPECT_EQ(config.GetTableConfigsCount(), 0);
}

TEST(CInforKestrinConfigTest, WritesExactXml)
{
    CInforKestrinConfig config;
    CInforTableConfig table = SmallTable();
    config.Initial(0);
    CInforKestrinConfig withTable;
    withTable.Initial(0);
    // Built through a load so the test does not reach into the list.
    pugi::xml_document doc;
    // The outer element stands for the configuration and the inner one of the same name for its
    // list of tables. The loader does not depend on the outer name, as other tests pass it a node
    // called R.
    pugi::xml_node root = doc.append_child("InforTableConfigs");
    pugi::xml_node list = root.append_child("InforTableConfigs");
    ASSERT_EQ(table.SaveToXML(list.append_child("InforTableConfig"), 2, nullptr), 1);
    withTable.LoadFromXML(root, nullptr, nullptr);

    pugi::xml_document out;
    pugi::xml_node element = out.append_child("InforTableConfigs");
    ASSERT_EQ(withTable.SaveToXML(element, 0, nullptr), 1);
    // Compared as whole text, so that a change in element order, indentation or number format
    // shows up. Zero values are written out, the type 8 is VT_BSTR, and the separator made of
    // blanks carries xml:space so that its blanks count as content.
    EXPECT_EQ(QvXml::SaveString(element).toStdString(),
              std::string("<InforTableConfigs>\n"
                          "\t<CInforObject>\n\t\t<ObjHandle>0</ObjHandle>\n\t</CInforObject>\n"
                          "\t<InforTableConfigs>\n"
                          "\t\t<InforTableConfig>\n"
                          "\t\t\t<Name>T</Name>\n"
                          "\t\t\t<Flag>6</Flag>\n"
                          "\t\t\t<AlignMode>0</AlignMode>\n"
                          "\t\t\t<RotateAngle>0</RotateAngle>\n"
                          "\t\t\t<XOffset>0</XOffset>\n"
                          "\t\t\t<YOffset>2.5</YOffset>\n"
                          "\t\t\t<TitleHeight>0</TitleHeight>\n"
                          "\t\t\t<ItemHeight>7</ItemHeight>\n"
                          "\t\t\t<FixItemNum>-1</FixItemNum>\n"
                          "\t\t\t<MergeSeparator xml:space=\"preserve\">  </MergeSeparator>\n"
                          "\t\t\t<Fieldes>\n"
                          "\t\t\t\t<Field>\n"
                          "\t\t\t\t\t<Name>代号</Name>\n"
                          "\t\t\t\t\t<Label>L</Label>\n"
                          "\t\t\t\t\t<Type>8</Type>\n"
                          "\t\t\t\t\t<Flag>5</Flag>\n"
                          "\t\t\t\t\t<Left>-50</Left>\n"
                          "\t\t\t\t\t<Top>18</Top>\n"
                          "\t\t\t\t\t<Right>0</Right>\n"
                          "\t\t\t\t\t<Bottom>0</Bottom>\n"
                          "\t\t\t\t</Field>\n"
                          "\t\t\t</Fieldes>\n"
                          "\t\t</InforTableConfig>\n"
                          "\t</InforTableConfigs>\n"
                          "</InforTableConfigs>"));

    pugi::xml_document empty;
    pugi::xml_node emptyElement = empty.append_child("X");
    // An empty list is still written as an opening and a closing tag on separate lines, not as one
    // self-closing tag.
    config.SaveToXML(emptyElement, 0, nullptr);
    EXPECT_TRUE(QvXml::SaveString(emptyElement).contains("<InforTableConfigs>\n\t</InforTableConfigs>"));
}

TEST(CInforKestrinConfigTest, LookupAndCompare)
{
    CInforKestrinConfig config;
    config.Initial(1);
    EXPECT_EQ(config.GetInforTableConfig(U("明细表")), &config.GetTableConfigAt(1));
    // An unknown name falls back to the first table here because that one is a property table. The
    // case without such a table follows below.
    EXPECT_EQ(config.GetInforTableConfig(U("nothing")), &config.GetTableConfigAt(0));

    CInforKestrinConfig other(config);
    EXPECT_EQ(config.Compare(other), 0u);
    other.GetTableConfigAt(1).m_fields[0].m_strLabel = U("x");
    // A difference inside one table comes through as that table's own bit, so a changed field
    // label gives 1 for the whole configuration.
    EXPECT_EQ(config.Compare(other), 1u);
    // Copied afresh so that the label change does not add its bit to the next result.
    other = config;
    other.GetTableConfigAt(0).m_dItemHeight = 8;
    EXPECT_EQ(config.Compare(other), 8u);
    CInforKestrinConfig none;
    // A differing number of tables gives 4, the same value that a single table uses for a changed
    // flag.
    EXPECT_EQ(config.Compare(none), 4u);
    EXPECT_EQ(none.GetInforTableConfig(U("x")), nullptr);

    // Without a property table a failed lookup finds nothing; a name in other letters is found.
    other = config;
    // With its flag going from 6 to 8 the first table is no longer a property table, which removes
    // the fallback seen above.
    other.GetTableConfigAt(0).m_nFlag = 8;
    other.GetTableConfigAt(0).m_strName = U("Parts");
    EXPECT_EQ(other.GetInforTableConfig(U("PARTS")), &other.GetTableConfigAt(0));
    EXPECT_EQ(other.GetInforTableConfig(U("nothing")), nullptr);

    CTablePrototype prototype;
    // This field must be gone afterwards: GetTablePrototype replaces the fields, so the size is 10
    // and not 11.
    prototype.m_fields.emplace_back(U("old"), QString(), VT_BSTR, 0);
    config.GetTableConfigAt(0).GetTablePrototype(prototype);
    ASSERT_EQ(prototype.GetSize(), 10);
    EXPECT_EQ(prototype.m_fields[0].m_strName, U("代号"));
    EXPECT_EQ(prototype.m_fields[0].m_nFlag, 5);
}

TEST(CInforTableConfigTest, CompareBits)
{
    const CInforTableConfig base = SmallTable();
    struct Case
    {
        const char* m_pszName;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*m_pfnChange)(CInforTableConfig&);
        uint32_t m_nMask;
    };
    // One member is changed in each row, so each mask shows the bit for that member alone. The
    // name is compared with its case, so t against T gives 2, although the lookup by name ignores
    // case. An offset that is off by 1e-12 counts as equal, so lengths are compared with a
    // tolerance.
    const Case cases[] = {
        {"name", [](CInforTableConfig& t) { t.m_strName = U("t"); }, 2},
        {"flag", [](CInforTableConfig& t) { t.m_nFlag = 1; }, 4},
        {"tiny offset", [](CInforTableConfig& t) { t.m_dXOffset = 1e-12; }, 0},
        {"rotation", [](CInforTableConfig& t) { t.m_nRotateAngle = 1; }, 8},
        {"item rows", [](CInforTableConfig& t) { t.m_nFixItemNum = 3; }, 16},
        {"field count", [](CInforTableConfig& t) { t.m_fields.clear(); }, 32},
        {"field label", [](CInforTableConfig& t) { t.m_fields[0].m_strLabel = U("x"); }, 1},
        {"field cell", [](CInforTableConfig& t) { t.m_fields[0].m_rect.left() = 1; }, 64},
        {"separator", [](CInforTableConfig& t) { t.m_strMergeSeparator = U(" "); }, 128},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        // Each case starts from a new copy, as a change left over from an earlier row would add
        // its bit to the mask.
        CInforTableConfig changed = base;
        c.m_pfnChange(changed);
        EXPECT_EQ(base.Compare(changed), c.m_nMask);
    }
}

TEST(CInforTableConfigTest, LoadReadsLeniently)
{
    pugi::xml_document doc;
    // The input leaves out the name, the separator and the field type, holds words where numbers
    // belong, and calls its field element Other. Loading still returns 1.
    ASSERT_TRUE(QvXml::LoadStringKeepingBlanks(
        doc, "<InforTableConfig><RotateAngle>70000</RotateAngle><Flag>abc</Flag><ItemHeight>x</ItemHeight>"
             "<FixItemNum> -3</FixItemNum><Fieldes><Other><Name>N</Name><Left>1.5</Left></Other>"
             "</Fieldes></InforTableConfig>"));
    CInforTableConfig table;
    EXPECT_EQ(table.LoadFromXML(doc.first_child()), 1);
    // A missing element gives a default: New for the name here, one blank for the separator and
    // VT_BSTR for the field type further down.
    EXPECT_EQ(table.m_strName, U("New"));
    // The angle is cut to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(table.m_nRotateAngle, 4464);
    EXPECT_EQ(table.m_nFlag, 0u);
    // An element that is present but holds no number gives 0. It does not leave the default of 7
    // in place.
    EXPECT_EQ(table.m_dItemHeight, 0.0);
    EXPECT_EQ(table.m_nFixItemNum, -3);
    EXPECT_EQ(table.m_strMergeSeparator, U(" "));
    // Children of the field list are read whatever their element name is.
    ASSERT_EQ(table.m_fields.size(), 1u);
    EXPECT_EQ(table.m_fields[0].m_strName, U("N"));
    EXPECT_EQ(table.m_fields[0].m_nType, VT_BSTR);
    EXPECT_EQ(table.m_fields[0].m_rect.left(), 1.5);
}

TEST_F(InforKestrinConfigFileTest, BuiltInsSaveAndLoadEqual)
{
    CInforKestrinConfig config;
    config.Initial(1);
    EXPECT_EQ(config.Save(U("Set")), 1);
    const QByteArray bytes = ReadSetFile(U("Set"), U("InforKestrinConfig.xml"));
    // Only the head and the tail of the file are compared here, including the comment and the
    // blank line before the last closing tag.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\"?>\n<!--Drawing information kestrin config for "
                                 "information kestrin.-->\n<InforTableConfigs>\n\t<CInforObject>"));
    EXPECT_TRUE(bytes.endsWith("\t</InforTableConfigs>\n\n</InforTableConfigs>\n"));

    CInforKestrinConfig loaded;
    EXPECT_EQ(loaded.Load(U("Set")), 1);
    EXPECT_EQ(config.Compare(loaded), 0u);
}

TEST_F(InforKestrinConfigFileTest, SeparatorOfBlanksSurvives)
{
    CInforKestrinConfig config;
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("R");
    // The table element is called T, not InforTableConfig, and it is still read as a table.
    SmallTable().SaveToXML(root.append_child("InforTableConfigs").append_child("T"), 2, nullptr);
    config.LoadFromXML(root, nullptr, nullptr);
    ASSERT_EQ(config.Save(U("Set")), 1);
    CInforKestrinConfig loaded;
    ASSERT_EQ(loaded.Load(U("Set")), 1);
    ASSERT_EQ(loaded.GetTableConfigsCount(), 1);
    // By default pugixml drops text that consists only of blanks, so a plain parse of the saved
    // file would lose this separator.
    EXPECT_EQ(loaded.GetTableConfigAt(0).m_strMergeSeparator, U("  "));
    EXPECT_EQ(config.Compare(loaded), 0u);
}

TEST_F(InforKestrinConfigFileTest, LoadFallsBackAsDocumented)
{
    CInforKestrinConfig kept;
    kept.Initial(1);
    kept.GetTableConfigAt(0).m_strName = U("Mine");
    // Load returns 1 although there is no file, so the result does not tell whether anything was
    // read.
    EXPECT_EQ(kept.Load(U("NoSuchSet")), 1);
    EXPECT_EQ(kept.GetTableConfigAt(0).m_strName, U("Mine")) << "a missing file keeps the tables";

    CInforKestrinConfig fresh;
    EXPECT_EQ(fresh.Load(U("NoSuchSet")), 1);
    // The same missing file gives the built-in tables when the configuration has none to keep.
    EXPECT_EQ(fresh.GetTableConfigsCount(), 2);

    // This file parses well but lists no tables, and it is answered with the built-ins too, so
    // extraction does not end up with an empty list.
    WriteSetFile(U("Empty"), U("InforKestrinConfig.xml"),
                 "<?xml version=\"1.0\"?><InforTableConfigs><InforTableConfigs/></InforTableConfigs>");
    CInforKestrinConfig fromEmpty;
    EXPECT_EQ(fromEmpty.Load(U("Empty")), 1);
    EXPECT_EQ(fromEmpty.GetTableConfigsCount(), 2);

    WriteSetFile(U("Broken"), U("InforKestrinConfig.xml"), "<InforTableConfigs><Inf");
    EXPECT_EQ(kept.Load(U("Broken")), 1);
    // Unlike a missing file, a damaged one replaces the tables already held, so the renamed title
    // block is gone.
    EXPECT_EQ(kept.GetTableConfigAt(0).m_strName, U("标题栏")) << "a broken file gives the built-ins";

    // A set name that leads out of the settings folder is refused with 0 for both loading and
    // saving, and nothing is created outside.
    EXPECT_EQ(kept.Load(U("../Broken")), 0);
    EXPECT_EQ(kept.Save(U("../outside")), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(m_dir.path()).filePath(U("outside"))));

    s_nAnswer = 0;
    CInforKestrinConfig noFolder;
    // Without a set name and with this answer, Load still returns 1 and supplies the two built-in
    // tables.
    EXPECT_EQ(noFolder.Load(), 1);
    EXPECT_EQ(noFolder.GetTableConfigsCount(), 2);
    EXPECT_EQ(noFolder.Save(), 1);
}

TEST_F(InforKestrinConfigFileTest, TwoTablesOfOneNameAreKept)
{
    CInforKestrinConfig config;
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("R");
    pugi::xml_node list = root.append_child("InforTableConfigs");
    SmallTable().SaveToXML(list.append_child("InforTableConfig"), 2, nullptr);
    CInforTableConfig second = SmallTable();
    second.m_nFlag = 8;
    second.SaveToXML(list.append_child("InforTableConfig"), 2, nullptr);
    config.LoadFromXML(root, nullptr, nullptr);
    ASSERT_EQ(config.Save(U("Set")), 1);
    CInforKestrinConfig loaded;
    loaded.Load(U("Set"));
    ASSERT_EQ(loaded.GetTableConfigsCount(), 2);
    // Tables of the same name are not merged. The lookup by name finds the first, and the second
    // can be reached only by its index.
    EXPECT_EQ(loaded.GetInforTableConfig(U("T")), &loaded.GetTableConfigAt(0));
    EXPECT_EQ(loaded.GetTableConfigAt(1).m_nFlag, 8u);
}

TEST_F(InforKestrinConfigFileTest, AnUnreadableFileIsNeverOverwritten)
{
    const QByteArray broken = "<InforTableConfigs><Inf";
    WriteSetFile(U("Broken"), U("InforKestrinConfig.xml"), broken);
    CInforKestrinConfig config;
    EXPECT_EQ(config.Load(U("Broken")), 1);
    EXPECT_TRUE(config.IsFileUnreadable());
    EXPECT_EQ(config.GetTableConfigsCount(), 2);
    // The save reports 1 although it writes nothing. The next check shows the damaged bytes still
    // in place, so the user can repair them by hand.
    EXPECT_EQ(config.Save(U("Broken")), 1);
    EXPECT_EQ(ReadSetFile(U("Broken"), U("InforKestrinConfig.xml")), broken);

    // Once the user's file reads again, saving writes it as before.
    CInforKestrinConfig good;
    good.Initial(1);
    ASSERT_EQ(good.Save(U("Good")), 1);
    // The mark belongs to the configuration object and not to a set. Loading Good clears it, and
    // the following save into Broken then replaces the damaged file.
    EXPECT_EQ(config.Load(U("Good")), 1);
    EXPECT_FALSE(config.IsFileUnreadable());
    EXPECT_EQ(config.Save(U("Broken")), 1);
    EXPECT_EQ(ReadSetFile(U("Broken"), U("InforKestrinConfig.xml")),
              ReadSetFile(U("Good"), U("InforKestrinConfig.xml")));
}
