/*
 * Checks the list of bill definitions: its built-in content, copying, storage inside a project and
 * storage as one XML file per definition in a settings folder. Initial fills the list with four
 * built-ins, Load replaces it from the BOMs folder of a named set, and Save writes each definition
 * to a file called after it. The file tests share a fixture that supplies the folder, and they pin
 * down what must not happen: damaged files overwritten, files removed by a mere save, or names
 * that lead out of the folder.
 */
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "tests/support/SettingsFolderFixture.h"

#include <gtest/gtest.h>

namespace
{
QString U(const char* psz)
{
    return QString::fromUtf8(psz);
}

// Keeps the order of the list, which some tests rely on. Definitions read from a folder are looked
// up by name where their order does not matter.
QStringList Names(const CBOMConfig& config)
{
    QStringList names;
    for (int i = 0; i < config.GetBomDefineCount(); ++i)
        names.append(config.GetBomDefineAt(i)->m_strName);
    return names;
}

// The order is that of Initial, so index 1 is the material list in the tests below. The names also
// serve as file names.
const QStringList kBuiltInNames = {U("图纸清单"), U("材料清单"), U("标准件清单"), U("通用件清单")};

class BomConfigFileTest : public SettingsFolderTest
{
protected:
    // The definitions of a set live in a subfolder of their own, so both helpers below have to go
    // through this path.
    QString Boms(const char* pszSet) const { return U(pszSet) + U("/BOMs"); }
    void WriteDefine(const char* pszSet, const char* pszFile, const QByteArray& bytes) const
    {
        WriteSetFile(Boms(pszSet), U(pszFile), bytes);
    }
    bool Exists(const char* pszSet, const char* pszFile) const
    {
        return QFileInfo::exists(SetFile(Boms(pszSet), U(pszFile)));
    }
};
} // namespace

TEST(CBOMConfigTest, BuiltInDefinitions)
{
    CBOMConfig config;
    EXPECT_EQ(config.Initial(1), 1);
    EXPECT_EQ(Names(config), kBuiltInNames);
    const CBomDefine& materials = *config.GetBomDefineAt(1);
    EXPECT_EQ(materials.m_strDetailSourceName, U("明细表"));
    ASSERT_EQ(materials.m_filter.m_conditions.size(), 1u);
    EXPECT_EQ(materials.m_filter.m_conditions[0].m_nJudgeType, 1);
    // As a regular expression this asks for a dot with text on both sides: A.1 fits, A1 does not.
    EXPECT_EQ(materials.m_filter.m_conditions[0].m_strOperand, U("(.+\\.)+.+"));
    EXPECT_EQ(materials.m_filter.m_conditions[0].m_nJudgeOption, 2);
    EXPECT_EQ(materials.m_filter.m_strDecision, U("条件1"));
    ASSERT_EQ(materials.m_sumExpressionDefines.size(), 1u);
    EXPECT_EQ(materials.m_sumExpressionDefines[0].m_strExpression, U("[重量]*[数量]"));
    EXPECT_EQ(materials.m_nAscendSort, 0);
    EXPECT_EQ(materials.m_nCountForIndividual, 0);
    const CBomDefine& drawings = *config.GetBomDefineAt(0);
    EXPECT_TRUE(drawings.m_sumExpressionDefines.empty());
    EXPECT_EQ(drawings.m_filter.m_conditions[0].m_strFieldName, U("[-FormSize-]"));
    // The blanks inside the headings are part of the text and spread the characters in the printed
    // table. The last column has a heading but no source.
    EXPECT_EQ(drawings.m_strTableFields,
              U("[代    号/代号],[名    称/名称],[折A4幅面/-NormalFormSize-],[备 注/]"));
    const CBomDefine& standard = *config.GetBomDefineAt(2);
    EXPECT_EQ(standard.m_filter.m_conditions[0].m_strOperand, U("GB*"));
    EXPECT_EQ(standard.m_nCountForIndividual, 1);
    EXPECT_EQ(standard.m_strDefaultSortField, U("[代    号/代号]"));
    EXPECT_EQ(config.GetBomDefineAt(3)->m_filter.m_conditions[0].m_strOperand, U("T*"));

    EXPECT_EQ(config.GetBomDefineFromName(U("图纸清单")), config.GetBomDefineAt(0));
    EXPECT_EQ(config.GetBomDefineFromName(U("none")), nullptr);

    CBOMConfig other;
    other.Initial(1);
    EXPECT_EQ(config.Compare(other), 0u);
    // One changed definition gives 1. With the last definition removed as well, the result is 2.
    other.GetBomDefineAt(0)->m_strDeclare = U("x");
    EXPECT_EQ(config.Compare(other), 1u);
    other.RemoveBomDefineAt(3);
    EXPECT_EQ(config.Compare(other), 2u);
    // With 0 a list that already has entries is left alone: the three remaining definitions stay
    // and the removed one does not return.
    EXPECT_EQ(other.Initial(0), 1);
    EXPECT_EQ(other.GetBomDefineCount(), 3);
}

TEST(CBOMConfigTest, BuiltInNamesComeFromTheStringTable)
{
    // Only one string is supplied, so just the first name changes and the other three keep their
    // built-in text.
    QvHashStringTable table({{157, U("Drawings")}});
    CSharedGlobals::SetResourceInstance(&table);
    CBOMConfig config;
    config.Initial(1);
    // The global must let go of the table before the local object is destroyed. The names were
    // already fetched by Initial, so the check afterwards is unaffected.
    CSharedGlobals::SetResourceInstance(nullptr);
    EXPECT_EQ(Names(config), QStringList({U("Drawings"), U("材料清单"), U("标准件清单"), U("通用件清单")}));
}

TEST(CBOMConfigTest, CopiesAreDeep)
{
    CBOMConfig config;
    config.Initial(1);
    config.GetBomDefineAt(0)->m_strName = U("Abc");
    // Names are compared without regard to letter case.
    EXPECT_EQ(config.GetBomDefineFromName(U("aBC")), config.GetBomDefineAt(0));
    CBOMConfig copy(config);
    // Distinct objects with equal content: a later change to the copy must not reach the original.
    EXPECT_NE(copy.GetBomDefineAt(0), config.GetBomDefineAt(0));
    EXPECT_EQ(copy.Compare(config), 0u);
    copy.GetBomDefineAt(0)->m_strTableFields = U("[x]");
    EXPECT_EQ(config.GetBomDefineAt(0)->m_strTableFields.left(3), U("[代 "));
}

TEST(CBOMConfigTest, ProjectFormRoundTripsAndBindsDefinitions)
{
    CInforProject project;
    QvSmartPtr<CBOMConfig> config(new CBOMConfig);
    config->Initial(1);
    // Hands out handles to the list and then to its definitions. The list gets 100 and the four
    // definitions 101 to 104, which makes five objects in the project.
    config->AssignHandle(&project, 0);
    EXPECT_EQ(project.GetObjectNum(), 5);
    EXPECT_EQ(config->GetBomDefineAt(3)->InforProject(), &project);
    EXPECT_EQ(config->GetBomDefineAt(3)->RetHandle(), CInfoHandle(int64_t(104)));

    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("Obj");
    ASSERT_EQ(config->SaveToXML(element, 1, nullptr), 1);
    const QByteArray bytes = QvXml::SaveString(element);
    // Handles are written in hexadecimal, so 100 appears as 64.
    EXPECT_TRUE(
        bytes.startsWith("<Obj>\n\t\t<CInforObject>\n\t\t\t<ObjHandle>64</ObjHandle>\n\t\t</CInforObject>\n"
                         "\t\t<BomDefines>\n\t\t\t<BomDefine>\n\t\t\t\t<CInforObject>"));
    EXPECT_TRUE(bytes.endsWith("\t\t\t</BomDefine>\n\t\t</BomDefines>\n\t</Obj>"));

    CBOMConfig loaded;
    pugi::xml_document in;
    // Blanks must survive parsing, because the merge separator of a definition can be a single
    // blank.
    ASSERT_TRUE(QvXml::LoadStringKeepingBlanks(in, bytes));
    EXPECT_EQ(loaded.LoadFromXML(in.first_child(), nullptr, nullptr), 1);
    EXPECT_EQ(loaded.Compare(*config), 0u);
    EXPECT_EQ(loaded.RetHandle(), CInfoHandle(int64_t(100)));
}

TEST_F(BomConfigFileTest, NoFolderGivesBuiltInsAndSaveWritesThem)
{
    CBOMConfig config;
    // A missing folder is no failure: the built-ins are used instead.
    EXPECT_EQ(config.Load(U("Set")), 1);
    EXPECT_EQ(Names(config), kBuiltInNames);
    EXPECT_EQ(config.Save(U("Set")), 1);
    for (const QString& strName : kBuiltInNames)
        EXPECT_TRUE(QFileInfo::exists(SetFile(U("Set/BOMs"), strName + U(".xml")))) << strName.toStdString();
    // The frame of the file is fixed too: declaration, comment, root element and a final line
    // break.
    const QByteArray bytes = ReadSetFile(U("Set/BOMs"), U("材料清单.xml"));
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\"?>\n<!--BOM Define for Brelmont Pressyard.-->\n"
                                 "<BomDefine>\n\t<CInforObject>"));
    EXPECT_TRUE(bytes.endsWith("\t</SortDict>\n</BomDefine>\n"));

    CBOMConfig loaded;
    EXPECT_EQ(loaded.Load(U("Set")), 1);
    EXPECT_EQ(loaded.GetBomDefineCount(), 4);
    // Compared by name, since the order in which the files are read need not be that of the
    // built-ins.
    for (const QString& strName : kBuiltInNames)
    {
        SCOPED_TRACE(strName.toStdString());
        ASSERT_NE(loaded.GetBomDefineFromName(strName), nullptr);
        EXPECT_EQ(loaded.GetBomDefineFromName(strName)->Compare(*config.GetBomDefineFromName(strName)), 0u);
    }
}

TEST_F(BomConfigFileTest, FileNameGivesTheName)
{
    // The name stored inside differs from the file's on purpose, and the file's wins. The single
    // file also keeps the built-ins from being added.
    WriteDefine("Set", "Mine.xml", "<BomDefine><Name>Other</Name><TableFields>[a]</TableFields></BomDefine>");
    CBOMConfig config;
    EXPECT_EQ(config.Load(U("Set")), 1);
    EXPECT_EQ(Names(config), QStringList({U("Mine")}));
    EXPECT_EQ(config.GetBomDefineAt(0)->m_strTableFields, U("[a]"));
}

TEST_F(BomConfigFileTest, UnreadableFileIsReportedAndOthersStay)
{
    WriteDefine("Set", "A.xml", "<BomDefine><Declare>a</Declare></BomDefine>");
    WriteDefine("Set", "B.xml", "<BomDefine><Declare>b</Declare></BomDefine>");
    // Cut off in the middle, and named like a built-in, so that a fallback to the built-in of that
    // name would be noticed.
    WriteDefine("Set", "图纸清单.xml", "<BomDefine><Declare>trunc");
    CBOMConfig config;
    EXPECT_EQ(config.Load(U("Set")), 1);
    EXPECT_EQ(Names(config), QStringList({U("A"), U("B")}));
    EXPECT_EQ(config.GetUnreadableFiles(), QStringList({U("图纸清单.xml")}));

    // Saving must leave the damaged file byte for byte as it was, so that its content can still be
    // rescued, and must not bring in built-ins.
    EXPECT_EQ(config.Save(U("Set")), 1);
    EXPECT_EQ(ReadSetFile(U("Set/BOMs"), U("图纸清单.xml")), QByteArray("<BomDefine><Declare>trunc"));
    EXPECT_FALSE(Exists("Set", "材料清单.xml"));
}

TEST_F(BomConfigFileTest, FileWithoutDefinitionGivesEmptyList)
{
    // Well-formed XML with a different root is neither a definition nor an unreadable file. The
    // list is filled beforehand to show that Load empties it, and that a folder with a file in it
    // does not lead to the built-ins.
    WriteDefine("Set", "Only.xml", "<Other/>");
    CBOMConfig config;
    config.Initial(1);
    EXPECT_EQ(config.Load(U("Set")), 1);
    EXPECT_EQ(config.GetBomDefineCount(), 0);
    EXPECT_TRUE(config.GetUnreadableFiles().isEmpty());
}

TEST_F(BomConfigFileTest, RemovedDefinitionKeepsItsFileUntilDeleted)
{
    CBOMConfig config;
    config.Initial(1);
    config.GetBomDefineAt(0)->m_strName = U("A");
    // Shares its beginning with the other name up to the dot, so cutting file names at the first
    // dot would confuse the two.
    config.GetBomDefineAt(1)->m_strName = U("A.v2");
    ASSERT_EQ(config.Save(U("Set")), 1);
    // Removing touches only the list. Save writes what the list holds and deletes nothing, so the
    // file of A is found again on reloading.
    config.RemoveBomDefineAt(0);
    ASSERT_EQ(config.Save(U("Set")), 1);
    CBOMConfig reloaded;
    reloaded.Load(U("Set"));
    EXPECT_NE(reloaded.GetBomDefineFromName(U("A")), nullptr);

    // Deleting "A" removes exactly A.xml, never the file of "A.v2".
    EXPECT_EQ(CBOMConfig::DeleteBomDefineFile(U("Set"), U("A")), 1);
    EXPECT_FALSE(Exists("Set", "A.xml"));
    EXPECT_TRUE(Exists("Set", "A.v2.xml"));
    // Deleting a file that is already gone counts as success, while names or sets containing path
    // parts are refused with 0.
    EXPECT_EQ(CBOMConfig::DeleteBomDefineFile(U("Set"), U("A")), 1);
    EXPECT_EQ(CBOMConfig::DeleteBomDefineFile(U("Set"), U("../Set/BOMs/A.v2")), 0);
    EXPECT_EQ(CBOMConfig::DeleteBomDefineFile(U(".."), U("A.v2")), 0);
    EXPECT_TRUE(Exists("Set", "A.v2.xml"));
    reloaded.Load(U("Set"));
    EXPECT_EQ(reloaded.GetBomDefineFromName(U("A")), nullptr);
}

TEST_F(BomConfigFileTest, NamesNeverLeaveTheFolder)
{
    CBOMConfig config;
    config.Initial(1);
    // Both names contain separators and are refused, but the other two definitions are still
    // written. That leaves exactly two files, and the result 0 tells the caller that something is
    // missing.
    config.GetBomDefineAt(0)->m_strName = U("../../escaped");
    config.GetBomDefineAt(1)->m_strName = U("a/b");
    EXPECT_EQ(config.Save(U("Set")), 0) << "a definition that cannot be written is reported";
    EXPECT_TRUE(Exists("Set", "标准件清单.xml"));
    EXPECT_TRUE(Exists("Set", "通用件清单.xml"));
    EXPECT_EQ(AllFiles().size(), 2);

    // The name of the set is held to the same rule, for reading as well as for writing.
    EXPECT_EQ(config.Save(U("../x")), 0);
    EXPECT_EQ(config.Load(U("a/b")), 0);
    EXPECT_EQ(AllFiles().size(), 2);
}

TEST_F(BomConfigFileTest, UnwritableFileMakesSaveFail)
{
    CBOMConfig config;
    config.Initial(1);
    // A folder in the place of the file.
    QDir().mkpath(SetFile(U("Set/BOMs"), U("材料清单.xml")));
    // The obstacle sits at the second of four definitions. Files before and after it are written,
    // so one failure does not end the loop, though the result is 0.
    EXPECT_EQ(config.Save(U("Set")), 0);
    EXPECT_TRUE(Exists("Set", "图纸清单.xml"));
    EXPECT_TRUE(Exists("Set", "通用件清单.xml"));
}

TEST_F(BomConfigFileTest, NoSettingsFolder)
{
    // Makes the fixture answer that there is no settings folder. Load then gives the built-ins,
    // and Save reports success without writing anything.
    s_nAnswer = 0;
    CBOMConfig config;
    EXPECT_EQ(config.Load(), 1);
    EXPECT_EQ(config.GetBomDefineCount(), 4);
    EXPECT_EQ(config.Save(), 1);
    EXPECT_TRUE(AllFiles().isEmpty());
}
