/*
 * Checks how a project creates, opens, saves and serialises the trailer that holds the ids of its
 * settings objects. The fixture plants known values in the process-wide defaults of
 * MainUserPreference, while WriteSet puts other values into files, so one value tells which source
 * Initial used. For SyncConfigsTo, recording objects take the place of the real settings under the
 * trailer's ids, and their shared log shows the order and number of saves. Several expectations
 * rest on handles given out in creation order, starting at 100 for the trailer.
 */
#include "morrowfen/objectmodel/QvTrailer.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProjectProperty.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PredefineDrawingFormList.h"
#include "morrowfen/settings/ProportionList.h"
#include "tests/support/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
QString U(const char* psz)
{
    return QString::fromUtf8(psz);
}

// A settings object that records its saves and answers a chosen result.
class CRecordingConfig : public CSettingConfig
{
    QV_DECLARE_DYNCREATE(CRecordingConfig)
public:
    // Logs the call before answering, so a save that reports failure still appears in the list.
    // SyncConfigsTo takes 1 as success, while 0 or a negative answer makes its own result
    // negative.
    int Save(const QString& strSetName) override
    {
        s_saves.push_back(m_strTag + U("@") + strSetName);
        return m_nSaveResult;
    }
    QString m_strTag;
    int m_nSaveResult = 1;
    // One log for all instances, because the tests check the order across objects. It outlives a
    // test, so SetUp must clear it.
    static inline std::vector<QString> s_saves;
};
QV_IMPLEMENT_DYNCREATE(CRecordingConfig, CSettingConfig)

class CDerivedRecordingConfig : public CRecordingConfig
{
    QV_DECLARE_DYNCREATE(CDerivedRecordingConfig)
};
QV_IMPLEMENT_DYNCREATE(CDerivedRecordingConfig, CRecordingConfig)

// A project whose trailer id the test can point anywhere.
class CTestProject : public CInforProject
{
public:
    // Bypasses Initial, so the project can start with a trailer id that leads to an object of
    // another class.
    void SetTrailerId(const CInforDbObjectID& id) { m_trailerId = id; }
};

// Reaches the project's own object, not a copy: tests change trailer ids and save results through
// the returned pointer, and SyncConfigsTo sees the change.
template <class T> QvSmartPtr<T> Open(const CInforDbObjectID& id)
{
    return QvSmartPtr<T>(id.SafeOpenObject(QvDw::eRead, false));
}

// Appends a recorder to the project and writes its new id into the caller's variable. Passing a
// member such as trailer->m_bomConfigId therefore points the trailer at the recorder at once.
CRecordingConfig* AddRecording(CInforProject& project, CInforDbObjectID& id, const char* pszTag,
                               int nResult = 1)
{
    QvSmartPtr<CRecordingConfig> config(new CRecordingConfig);
    config->m_strTag = U(pszTag);
    config->m_nSaveResult = nResult;
    id = project.AppendInforObject(config.Get());
    // The local smart pointer ends here, so the raw pointer handed out relies on the project
    // keeping the appended object.
    return config;
}

// Replaces the global defaults around each test. The base SetUp runs first and the base TearDown
// last, so the defaults change and return while the settings folder is in place.
class QvTrailerTest : public SettingsFolderTest
{
protected:
    void SetUp() override
    {
        SettingsFolderTest::SetUp();
        m_savedScales = MainUserPreference::m_cProportionList;
        m_savedForms = MainUserPreference::m_cPredefineDrawingFormList;
        // Defaults that differ from anything a set file holds.
        MainUserPreference::m_cProportionList.m_proportions.assign(1, CDrawingProportion(U("7:3"), 7, 3));
        MainUserPreference::m_cPredefineDrawingFormList.Initial();
        MainUserPreference::m_cPredefineDrawingFormList.m_strBasePaperNameForSum = U("DefaultBase");
        MainUserPreference::m_cInforKestrinConfig.Initial(1);
        MainUserPreference::m_cInforKestrinConfig.GetTableConfigAt(0).m_strName = U("DefaultTitle");
        MainUserPreference::m_cBomConfig.Initial(1);
        // Leaves three definitions. The handle checks rely on this count: the BOM configuration is
        // 103, its definitions are 104 to 106 and the print settings follow with 107.
        MainUserPreference::m_cBomConfig.RemoveBomDefineAt(3);
        MainUserPreference::m_cPrintSettingConfig.m_nArrangeMode = 2;
        CRecordingConfig::s_saves.clear();
    }
    void TearDown() override
    {
        MainUserPreference::m_cProportionList = m_savedScales;
        MainUserPreference::m_cPredefineDrawingFormList = m_savedForms;
        MainUserPreference::m_cInforKestrinConfig = CInforKestrinConfig();
        MainUserPreference::m_cBomConfig = CBOMConfig();
        MainUserPreference::m_cPrintSettingConfig = CPrintSettingConfig();
        SettingsFolderTest::TearDown();
    }

    // A set whose files hold values that differ from the defaults.
    void WriteSet(const QString& strSet)
    {
        CProportionList scales;
        scales.m_proportions.assign(1, CDrawingProportion(U("5:1"), 5, 1));
        ASSERT_EQ(scales.Save(strSet), 1);
        CPredefineDrawingFormList forms;
        forms.Initial();
        forms.m_strBasePaperNameForSum = U("SetBase");
        ASSERT_EQ(forms.Save(strSet), 1);
        CInforKestrinConfig kestrin;
        kestrin.Initial(1);
        kestrin.GetTableConfigAt(0).m_strName = U("SetTitle");
        ASSERT_EQ(kestrin.Save(strSet), 1);
        CBOMConfig boms;
        boms.Initial(1);
        // Later definitions move down after a removal, so removing index 0 twice takes the first
        // two of four. Two remain, against three in the defaults.
        boms.RemoveBomDefineAt(0);
        boms.RemoveBomDefineAt(0);
        ASSERT_EQ(boms.Save(strSet), 1);
        CPrintSettingConfig print;
        print.m_nArrangeMode = 1;
        ASSERT_EQ(print.Save(strSet), 1);
    }

    CProportionList m_savedScales;
    CPredefineDrawingFormList m_savedForms;
};
} // namespace

// A null name and the name of the set in use both select the defaults in memory. The files written
// under that set hold other values, so reading them would show SetBase instead of DefaultBase.
TEST_F(QvTrailerTest, InitialOfTheSetInUseCopiesTheDefaults)
{
    WriteSet(CSettingConfig::kLastSettings);
    // The second spelling differs from the set's name in letter case only, so the comparison has
    // to ignore case. The leading blank is part of the name.
    for (const QString& strSet : {QString(), U(" lastSETTINGS")})
    {
        SCOPED_TRACE(strSet.toStdString());
        CInforProject project;
        EXPECT_EQ(project.Initial(strSet), 0);
        EXPECT_EQ(project.TrailerId().GetHandle(), CInfoHandle(int64_t(100)));
        QvSmartPtr<CQvTrailer> trailer = Open<CQvTrailer>(project.TrailerId());
        ASSERT_TRUE(trailer);
        EXPECT_TRUE(Open<CProjectProperty>(trailer->m_propertyId));
        EXPECT_EQ(trailer->m_propertyId.GetHandle(), CInfoHandle(int64_t(101)));
        EXPECT_TRUE(trailer->m_catalogId.IsNull());
        QvSmartPtr<CProportionList> scales = Open<CProportionList>(project.ProportionList());
        ASSERT_TRUE(scales);
        EXPECT_EQ(scales->Compare(MainUserPreference::m_cProportionList), 0u);
        QvSmartPtr<CPredefineDrawingFormList> forms =
            Open<CPredefineDrawingFormList>(project.PredefineDrawingFormList());
        ASSERT_TRUE(forms);
        EXPECT_EQ(forms->m_strBasePaperNameForSum, U("DefaultBase"));
        EXPECT_EQ(forms->InforProject(), &project);
        QvSmartPtr<CInforKestrinConfig> kestrin = Open<CInforKestrinConfig>(project.InforKestrinConfig());
        ASSERT_TRUE(kestrin);
        EXPECT_EQ(kestrin->Compare(MainUserPreference::m_cInforKestrinConfig), 0u);
        QvSmartPtr<CBOMConfig> boms = Open<CBOMConfig>(project.BomConfig());
        ASSERT_TRUE(boms);
        EXPECT_EQ(boms->Compare(MainUserPreference::m_cBomConfig), 0u);
        EXPECT_EQ(Open<CPrintSettingConfig>(project.PrintSettingConfig())->m_nArrangeMode, 2);
        EXPECT_TRUE(Open<CPdfConvertConfig>(project.PdfConvertConfig()));
        EXPECT_EQ(Open<CCandidatePaperList>(project.CandidatePaperList())
                      ->Compare(MainUserPreference::m_cCandidatePaperList),
                  0u);
        // After the definitions, 104 to 106, come the print settings with 107, the PDF settings
        // with 108, the drawing forms with 109 and the scales with 110.
        EXPECT_EQ(project.ProportionList().GetHandle(), CInfoHandle(int64_t(110)));
        // The definitions are objects of the project, numbered after their configuration.
        EXPECT_EQ(boms->GetBomDefineAt(0)->RetHandle(), CInfoHandle(int64_t(104)));
        EXPECT_EQ(boms->GetBomDefineAt(2)->InforProject(), &project);
    }
}

// Each file is judged by itself: a broken one is replaced by its default while the others still
// come from the set. Initial answers 0 either way, so its result does not tell that a default was
// used.
TEST_F(QvTrailerTest, InitialOfANamedSetLoadsItAndFallsBackForAnUnreadableFile)
{
    WriteSet(U("Named"));
    CInforProject project;
    EXPECT_EQ(project.Initial(U("Named")), 0);
    EXPECT_EQ(Open<CProportionList>(project.ProportionList())->m_proportions.at(0).m_strName, U("5:1"));
    EXPECT_EQ(Open<CPredefineDrawingFormList>(project.PredefineDrawingFormList())->m_strBasePaperNameForSum,
              U("SetBase"));

    WriteSet(U("Broken"));
    // Cut off inside a tag, so parsing fails. It overwrites only the scale file, which is why the
    // scales fall back to 7:3 while the drawing forms keep SetBase.
    WriteSetFile(U("Broken"), U("ProportionList.xml"), "<ProportionList><Propor");
    CInforProject broken;
    EXPECT_EQ(broken.Initial(U("Broken")), 0);
    EXPECT_EQ(Open<CProportionList>(broken.ProportionList())->Compare(MainUserPreference::m_cProportionList),
              0u);
    EXPECT_EQ(Open<CPredefineDrawingFormList>(broken.PredefineDrawingFormList())->m_strBasePaperNameForSum,
              U("SetBase"));

    // A set name that would leave the settings folder is refused by every load: the defaults apply.
    CInforProject outside;
    EXPECT_EQ(outside.Initial(U("../Named")), 0);
    EXPECT_EQ(Open<CProportionList>(outside.ProportionList())->Compare(MainUserPreference::m_cProportionList),
              0u);
}

// Initial can be repeated: once a trailer exists it answers 0 and ignores the set name, so the
// object count and the scale id stay as they were.
TEST_F(QvTrailerTest, SecondInitialCreatesNothing)
{
    CInforProject project;
    ASSERT_EQ(project.Initial(QString()), 0);
    const int nObjects = project.GetObjectNum();
    const CInforDbObjectID scales = project.ProportionList();
    EXPECT_EQ(project.Initial(U("Other")), 0);
    EXPECT_EQ(project.GetObjectNum(), nObjects);
    EXPECT_EQ(project.ProportionList(), scales);
}

// The trailer id leads to a property object here. Initial reports this through its result and the
// last error code, which is cleared beforehand so that an older code cannot satisfy the check.
TEST_F(QvTrailerTest, InitialWithATrailerOfAnotherClassFails)
{
    CTestProject project;
    QvSmartPtr<CProjectProperty> notTrailer(new CProjectProperty);
    project.SetTrailerId(project.AppendInforObject(notTrailer.Get()));
    CSharedGlobals::SetLastErrorCode(0);
    EXPECT_EQ(project.Initial(QString()), -1);
    EXPECT_EQ(CSharedGlobals::GetLastErrorCode(), eNotThatKindOfClass);
    EXPECT_EQ(project.SyncConfigsTo(QString()), -1);
    // This getter returns an id and has no result code to report a wrong class with, so it throws
    // where Initial and SyncConfigsTo answer -1.
    EXPECT_THROW(project.ProportionList(), QvErrorNotThatKindOfClass);
}

// SyncConfigsTo walks seven fixed ids and then the custom list, and one failed save does not keep
// the later ones from running. The phases build on each other: the paper object removed midway
// stays missing to the end.
TEST_F(QvTrailerTest, SyncSavesInOrderAndCountsFailures)
{
    CInforProject project;
    ASSERT_EQ(project.Initial(QString()), 0);
    QvSmartPtr<CQvTrailer> trailer = Open<CQvTrailer>(project.TrailerId());
    AddRecording(project, trailer->m_predefineDrawingFormListId, "forms");
    CRecordingConfig* pPapers = AddRecording(project, trailer->m_candidatePaperListId, "papers");
    AddRecording(project, trailer->m_printSettingConfigId, "print");
    AddRecording(project, trailer->m_pdfConvertConfigId, "pdf");
    AddRecording(project, trailer->m_inforKestrinConfigId, "kestrin");
    CRecordingConfig* pBom = AddRecording(project, trailer->m_bomConfigId, "bom");
    AddRecording(project, trailer->m_proportionListId, "scales");
    CInforDbObjectID custom;
    AddRecording(project, custom, "custom");
    // AddRecording only adds the object and fills the variable, so the id has to be put into the
    // trailer's custom list separately.
    project.GetCustomConfigIdsList()->push_back(custom);

    EXPECT_EQ(project.SyncConfigsTo(U("S")), 0);
    const std::vector<QString> expected = {U("forms@S"),   U("papers@S"), U("print@S"),  U("pdf@S"),
                                           U("kestrin@S"), U("bom@S"),    U("scales@S"), U("custom@S")};
    EXPECT_EQ(CRecordingConfig::s_saves, expected);

    // A save that fails with 0 is a failure; the others are still saved.
    CRecordingConfig::s_saves.clear();
    pBom->m_nSaveResult = 0;
    // A null set name stands for the set in use, so the log entries end in its name. All eight
    // recorders are called although the BOM recorder, sixth in order, answers 0.
    EXPECT_EQ(project.SyncConfigsTo(QString()), -1);
    EXPECT_EQ(CRecordingConfig::s_saves.size(), 8u);
    EXPECT_EQ(CRecordingConfig::s_saves.front(), U("forms@ LastSettings"));
    pBom->m_nSaveResult = 1;

    CRecordingConfig::s_saves.clear();
    // The trailer still holds the id, but no object can be opened under it. That counts as a
    // failure and leaves seven of the eight saves.
    project.RemoveInforObject(pPapers);
    EXPECT_EQ(project.SyncConfigsTo(U("S")), -1);
    EXPECT_EQ(CRecordingConfig::s_saves.size(), 7u);

    // A negative answer of a custom configuration is passed on.
    Open<CRecordingConfig>(custom)->m_nSaveResult = -3;
    // The missing paper object alone gave -1 before, so -3 shows that the custom configuration's
    // answer wins over the earlier failure.
    EXPECT_EQ(project.SyncConfigsTo(U("S")), -3);

    // An object of another class under an id stops the walk.
    QvSmartPtr<CProjectProperty> other(new CProjectProperty);
    // The drawing forms come first in the walk, so stopping there leaves the log empty. The last
    // error code stays 0, unlike after Initial with a wrong trailer class.
    trailer->m_predefineDrawingFormListId = project.AppendInforObject(other.Get());
    CRecordingConfig::s_saves.clear();
    CSharedGlobals::SetLastErrorCode(0);
    EXPECT_EQ(project.SyncConfigsTo(U("S")), -1);
    EXPECT_TRUE(CRecordingConfig::s_saves.empty());
    EXPECT_EQ(CSharedGlobals::GetLastErrorCode(), 0);
}

TEST_F(QvTrailerTest, SyncWritesTheSetFiles)
{
    CInforProject project;
    ASSERT_EQ(project.Initial(QString()), 0);
    EXPECT_EQ(project.SyncConfigsTo(U("Out")), 0);
    for (const char* pszFile :
         {"CandidatePaperList.xml", "ProportionList.xml", "PredefineDrawingFormList.xml",
          "PrintSettingConfig.xml", "PdfConvertConfig.xml", "InforKestrinConfig.xml", "BOMs/材料清单.xml"})
        EXPECT_FALSE(ReadSetFile(U("Out"), U(pszFile)).isEmpty()) << pszFile;
    // The BOM configuration copied into this project has only the three definitions left by SetUp,
    // and no file of this name may appear.
    EXPECT_FALSE(QFileInfo::exists(SetFile(U("Out"), U("BOMs/通用件清单.xml"))));
}

// Checks the exact text, then reads it back with and without a project. Handles are written in
// hexadecimal: 100 becomes 64, 103 becomes 67 and 107 becomes 6B.
TEST_F(QvTrailerTest, XmlRoundTrip)
{
    CInforProject project;
    ASSERT_EQ(project.Initial(QString()), 0);
    project.SetCurrentIndustry(U("机械"));
    QvSmartPtr<CQvTrailer> trailer = Open<CQvTrailer>(project.TrailerId());
    CInforDbObjectID custom1, custom2;
    AddRecording(project, custom1, "c1");
    AddRecording(project, custom2, "c2");
    // Reverse creation order, 0x71 before 0x70, so sorting the list by handle on the way out or in
    // would be noticed.
    trailer->m_customConfigIds = {custom2, custom1};

    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("Trailer");
    ASSERT_EQ(trailer->SaveToXML(element, 1, nullptr), 1);
    const QByteArray bytes = QvXml::SaveString(element);
    EXPECT_EQ(bytes.toStdString(),
              std::string("<Trailer>\n"
                          "\t\t<CInforObject>\n\t\t\t<ObjHandle>64</ObjHandle>\n"
                          "\t\t</CInforObject>\n"
                          "\t\t<CurrentIndustry>机械</CurrentIndustry>\n"
                          "\t\t<PropertyID>65</PropertyID>\n"
                          "\t\t<CatalogID>0</CatalogID>\n"
                          "\t\t<InforKestrinConfigID>66</InforKestrinConfigID>\n"
                          "\t\t<BomConfigID>67</BomConfigID>\n"
                          "\t\t<PrintSettingConfigID>6B</PrintSettingConfigID>\n"
                          "\t\t<PdfConvertConfigID>6C</PdfConvertConfigID>\n"
                          "\t\t<PredefineDrawingFormListID>6D</PredefineDrawingFormListID>\n"
                          "\t\t<ProportionListID>6E</ProportionListID>\n"
                          "\t\t<CandidatePaperListID>6F</CandidatePaperListID>\n"
                          "\t\t<CustomConfigIdList>\n"
                          "\t\t\t<ObjHandle>71</ObjHandle>\n"
                          "\t\t\t<ObjHandle>70</ObjHandle>\n"
                          "\t\t</CustomConfigIdList>\n"
                          "\t</Trailer>"));

    CKestrinContex context;
    // Loading turns handles into ids through this project. It is a local object, so the context
    // only borrows it.
    context.m_pProject = &project;
    CQvTrailer loaded;
    // An old entry that loading has to discard: the list must hold two ids afterwards, not three.
    loaded.m_customConfigIds.push_back(custom1);
    pugi::xml_document in;
    ASSERT_TRUE(QvXml::LoadString(in, bytes));
    EXPECT_EQ(loaded.LoadFromXML(in.first_child(), &context, nullptr), 1);
    EXPECT_EQ(loaded.m_strCurrentIndustry, U("机械"));
    EXPECT_EQ(loaded.m_propertyId, trailer->m_propertyId);
    EXPECT_EQ(loaded.m_proportionListId, trailer->m_proportionListId);
    EXPECT_EQ(loaded.m_bomConfigId, trailer->m_bomConfigId);
    EXPECT_TRUE(loaded.m_catalogId.IsNull());
    EXPECT_EQ(loaded.m_customConfigIds, (std::list<CInforDbObjectID>{custom2, custom1}));
    EXPECT_EQ(loaded.RetHandle(), CInfoHandle(int64_t(100)));

    // Without a project every id reads as empty.
    CQvTrailer alone;
    // Both list entries survive without a project, but the handles cannot be looked up, so they
    // read as null ids and the count stays 2.
    EXPECT_EQ(alone.LoadFromXML(in.first_child(), nullptr, nullptr), 1);
    EXPECT_TRUE(alone.m_propertyId.IsNull());
    EXPECT_EQ(alone.m_customConfigIds.size(), 2u);
    EXPECT_TRUE(alone.m_customConfigIds.front().IsNull());

    CQvTrailer empty;
    pugi::xml_document emptyDoc;
    pugi::xml_node emptyElement = emptyDoc.append_child("T");
    empty.SaveToXML(emptyElement, 0, nullptr);
    EXPECT_TRUE(QvXml::SaveString(emptyElement).contains("<CustomConfigIdList/>"));
}

// Before Initial there is no trailer. GetCustomConfigIdsList then gives a null pointer, so callers
// have to test it before using the list.
TEST(CInforProjectTrailerTest, WithoutTrailer)
{
    CInforProject project;
    EXPECT_TRUE(project.InforKestrinConfig().IsNull());
    EXPECT_TRUE(project.BomConfig().IsNull());
    EXPECT_TRUE(project.CandidatePaperList().IsNull());
    EXPECT_TRUE(project.GetCurrentIndustry().isNull());
    project.SetCurrentIndustry(U("x"));
    EXPECT_EQ(project.GetCustomConfigIdsList(), nullptr);
    EXPECT_TRUE(project.FindCustomConfig(U("CRecordingConfig")).isNull());
    EXPECT_EQ(project.SyncConfigsTo(QString()), -1);
}

TEST_F(QvTrailerTest, IndustryAndCustomConfigurations)
{
    CInforProject project;
    ASSERT_EQ(project.Initial(QString()), 0);
    // After Initial the industry is empty but not null; a null string means that there is no
    // trailer.
    EXPECT_FALSE(project.GetCurrentIndustry().isNull());
    EXPECT_TRUE(project.GetCurrentIndustry().isEmpty());
    project.SetCurrentIndustry(U("Mechanical"));
    EXPECT_EQ(project.GetCurrentIndustry(), U("Mechanical"));

    EXPECT_TRUE(project.FindCustomConfig(U("CRecordingConfig")).isNull());
    CInforDbObjectID plain, derived;
    AddRecording(project, plain, "plain");
    QvSmartPtr<CDerivedRecordingConfig> config(new CDerivedRecordingConfig);
    derived = project.AppendInforObject(config.Get());
    project.GetCustomConfigIdsList()->push_back(CInforDbObjectID());
    project.GetCustomConfigIdsList()->push_back(derived);
    project.GetCustomConfigIdsList()->push_back(plain);

    // The search skips the null id and takes the first entry whose class is the named one or
    // derived from it. The derived object stands before the plain one, so both names lead to it.
    EXPECT_EQ(project.FindCustomConfig(U("CRecordingConfig")).Get(), config.Get());
    EXPECT_EQ(project.FindCustomConfig(U("CDerivedRecordingConfig")).Get(), config.Get());
    EXPECT_TRUE(project.FindCustomConfig(U("CNoSuchClass")).isNull());
    // A class that exists but has no entry in the list gives the same null as an unknown name.
    EXPECT_TRUE(project.FindCustomConfig(U("CProportionList")).isNull());

    QvSmartPtr<CProjectProperty> other(new CProjectProperty);
    // Placed at the front, so the search meets the foreign object before any match. It throws
    // instead of passing over it.
    project.GetCustomConfigIdsList()->push_front(project.AppendInforObject(other.Get()));
    EXPECT_THROW(project.FindCustomConfig(U("CRecordingConfig")), QvErrorNotThatKindOfClass);
}
