/*
 * Checks how the static values of MainUserPreference move between memory, the registry and the
 * settings files, with a fake store and a temporary folder in place of the real ones. Simple
 * values go to the registry, while the two lists and the print and PDF settings go to XML files.
 * The store and the profile callback have to be in place before readFromRegistry is called. As the
 * preferences are static, each test sees what the one before left unless the fixture resets it.
 */
#include "morrowfen/settings/MainUserPreference.h"

#include "tests/support/FakeRegistryStore.h"
#include "tests/support/SettingsFolderFixture.h"

namespace
{
// Has to stay the path given by ProfileRoot plus "\Config", since the tests look here for what the
// preferences wrote under that root.
const QString kConfig = QStringLiteral("Software\\Brelmont\\Profiles\\Default\\Config");

bool ProfileRoot(QString& strPath)
{
    strPath = QStringLiteral("Software\\Brelmont\\Profiles\\Default");
    return true;
}

// A fake store, a temporary settings folder and the defaults put back after each test.
class MainUserPreferenceTest : public SettingsFolderTest
{
protected:
    void SetUp() override
    {
        SettingsFolderTest::SetUp();
        QvRegistryStore::SetCurrent(m_pStore);
        CSharedGlobals::SetPFNGetRegCurrentProfileRoot(&ProfileRoot);
    }
    // The statics outlive the fixture, so a preference that a new test changes needs its default
    // restored here as well. The base class goes last, in the reverse order of SetUp.
    void TearDown() override
    {
        MainUserPreference::m_nTaskType = 0;
        MainUserPreference::m_bDigInformation = false;
        MainUserPreference::m_nFileOutputTimeout = 120000;
        MainUserPreference::m_strDefaultAddFilePath = QString();
        MainUserPreference::m_bDisablePrintLog = false;
        MainUserPreference::m_cProportionList = CProportionList();
        MainUserPreference::m_cPredefineDrawingFormList = CPredefineDrawingFormList();
        MainUserPreference::m_cPrintSettingConfig = CPrintSettingConfig();
        MainUserPreference::m_cPdfConvertConfig = CPdfConvertConfig();
        CSharedGlobals::SetPFNGetRegCurrentProfileRoot(nullptr);
        // An empty store takes the place of this test's one, so later reads cannot find its
        // values.
        QvRegistryStore::SetCurrent(std::make_shared<FakeRegistryStore>());
        SettingsFolderTest::TearDown();
    }
    // The fixture is built anew for each test, and so is the store. Sharing it with
    // QvRegistryStore lets a test prepare values and count changes from outside.
    std::shared_ptr<FakeRegistryStore> m_pStore = std::make_shared<FakeRegistryStore>();
};
} // namespace

TEST_F(MainUserPreferenceTest, FirstStartUsesDefaultsAndWritesOnlyTheSettingsFiles)
{
    MainUserPreference::readFromRegistry();
    EXPECT_TRUE(m_pStore->KeyExists(QvRegRoot::CurrentUser, kConfig));
    EXPECT_EQ(static_cast<int>(MainUserPreference::m_nFileOutputTimeout), 120000);
    EXPECT_EQ(MainUserPreference::m_strCurrentIndustry.Value(), QStringLiteral("Mechanical"));
    EXPECT_TRUE(MainUserPreference::m_bShowSettingDlgWhileNewTask);
    EXPECT_FALSE(MainUserPreference::m_bDigInformation);
    EXPECT_EQ(MainUserPreference::m_cProportionList.m_proportions.size(), 38u);
    EXPECT_EQ(MainUserPreference::m_cPredefineDrawingFormList.m_forms.size(), 11u);
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.Compare(CPrintSettingConfig()), 0u);

    // Counted after the read, because reading has already created the key. Writing pure defaults
    // must not add a single change to the registry.
    const int nChanges = m_pStore->m_nChanges;
    MainUserPreference::writeToRegistry();
    EXPECT_EQ(m_pStore->m_nChanges, nChanges);
    for (const char* file : {"ProportionList.xml", "PredefineDrawingFormList.xml", "PrintSettingConfig.xml",
                             "PdfConvertConfig.xml"})
        EXPECT_FALSE(ReadSetFile(QStringLiteral(" LastSettings"), QString::fromLatin1(file)).isEmpty())
            << file;

    // Read again: the files now give the same lists (not the built-in ones added twice).
    MainUserPreference::readFromRegistry();
    EXPECT_EQ(MainUserPreference::m_cPredefineDrawingFormList.m_forms.size(), 11u);
}

TEST_F(MainUserPreferenceTest, ChangedValuesAreStoredAndDefaultsRemoved)
{
    ASSERT_EQ(m_pStore->CreateKey(QvRegRoot::CurrentUser, kConfig), kRegOk);
    // Any nonzero number counts as true, and the value is later written back as 1, not 5.
    m_pStore->SetValue(QvRegRoot::CurrentUser, kConfig, QStringLiteral("DigInformation"),
                       QvRegValue::DWord(5));
    m_pStore->SetValue(QvRegRoot::CurrentUser, kConfig, QStringLiteral("FileOutputTimeout"),
                       QvRegValue::DWord(60000));
    // A text where a number belongs is ignored, so TaskType keeps its default 0 although the text
    // reads "1".
    m_pStore->SetValue(QvRegRoot::CurrentUser, kConfig, QStringLiteral("TaskType"),
                       QvRegValue::Text(QStringLiteral("1")));
    MainUserPreference::readFromRegistry();
    EXPECT_TRUE(MainUserPreference::m_bDigInformation);
    EXPECT_EQ(static_cast<int>(MainUserPreference::m_nFileOutputTimeout), 60000);
    EXPECT_EQ(static_cast<int>(MainUserPreference::m_nTaskType), 0);

    // Back to the default, so the write has to remove the stored 60000 and not replace it with
    // 120000.
    MainUserPreference::m_nFileOutputTimeout = 120000;
    MainUserPreference::m_strDefaultAddFilePath = QStringLiteral("/home/user/发票");
    MainUserPreference::m_cPrintSettingConfig.m_nArrangeMode = 2;
    MainUserPreference::writeToRegistry();
    QvRegValue value;
    EXPECT_EQ(
        m_pStore->QueryValue(QvRegRoot::CurrentUser, kConfig, QStringLiteral("FileOutputTimeout"), value),
        kRegNotFound);
    ASSERT_EQ(m_pStore->QueryValue(QvRegRoot::CurrentUser, kConfig, QStringLiteral("DigInformation"), value),
              kRegOk);
    EXPECT_EQ(value, QvRegValue::DWord(1));
    ASSERT_EQ(
        m_pStore->QueryValue(QvRegRoot::CurrentUser, kConfig, QStringLiteral("DefaultAddFilePath"), value),
        kRegOk);
    EXPECT_EQ(value.m_strText, QStringLiteral("/home/user/发票"));

    // A new object is loaded from the file, so the check cannot be met by the static object still
    // in memory.
    CPrintSettingConfig saved;
    EXPECT_EQ(saved.Load(), 1);
    EXPECT_EQ(saved.m_nArrangeMode, 2);
}

// Names match without regard to case but must otherwise be exact, so "Task Type" with a space is
// unknown.
TEST_F(MainUserPreferenceTest, ValuesByName)
{
    MainUserPreference::m_nTaskType = 1;
    MainUserPreference::m_bDisablePrintLog = true;
    struct Case
    {
        const char* key;
        int result;
        QVariant value;
    };
    const Case cases[] = {
        {"tasktype", 0, QVariant(1)},
        {"DisablePrintLog", 0, QVariant(1)},
        {"ClearTmpFileWhileBeginExport", 0, QVariant(1)},
        {"DigInformation", 0, QVariant(false)},
        {"SHOWDRAWINGEXPORTPROGRESSDLG", 0, QVariant(true)},
        {"FileOutputTimeout", 0, QVariant(120000)},
        {"CurrentIndustry", 0, QVariant(QStringLiteral("Mechanical"))},
        {"Task Type", -1, QVariant(QStringLiteral("untouched"))},
        {"PrinterName", -1, QVariant(QStringLiteral("untouched"))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        // Starts with a marker text, which shows that an unknown name returns -1 and leaves the
        // caller's value alone.
        QVariant value(QStringLiteral("untouched"));
        EXPECT_EQ(MainUserPreference::GetPreferenceValue(QString::fromLatin1(c.key), value), c.result);
        // Compared separately because QVariant equality converts between number types, so 1 and
        // true could pass as equal. DisablePrintLog is expected as the integer 1, but
        // DigInformation as a Boolean.
        EXPECT_EQ(value.typeId(), c.value.typeId());
        EXPECT_EQ(value, c.value);
    }
}

// Reading twice must not add a second reference to the static objects: the count stays at 2.
TEST_F(MainUserPreferenceTest, StubsHoldTheStaticObjectsOnce)
{
    MainUserPreference::readFromRegistry();
    MainUserPreference::readFromRegistry();
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.NumRefs(), 2);
    EXPECT_EQ(MainUserPreference::m_cProportionList.NumRefs(), 2);
    {
        QvSmartPtr<CInforObject> pOpened = MainUserPreference::PrintSettingConfig().SafeOpenObject();
        EXPECT_EQ(pOpened.Get(), &MainUserPreference::m_cPrintSettingConfig);
        QvSmartPtr<CPdfConvertConfig> pPdf = MainUserPreference::PdfConvertConfig().SafeOpenObject();
        EXPECT_EQ(pPdf.Get(), &MainUserPreference::m_cPdfConvertConfig);
        EXPECT_EQ(MainUserPreference::ProportionList().SafeOpenObject().Get(),
                  &MainUserPreference::m_cProportionList);
        EXPECT_EQ(MainUserPreference::PredefineDrawingFormList().SafeOpenObject().Get(),
                  &MainUserPreference::m_cPredefineDrawingFormList);
        // Opening a stub as the wrong class throws; it does not give a null pointer.
        EXPECT_THROW(QvSmartPtr<CPrintSettingConfig>(MainUserPreference::PdfConvertConfig().SafeOpenObject()),
                     QvErrorNotThatKindOfClass);
    }
    // The pointers opened in the block above have been released at its end, so the count is back
    // where it was.
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.NumRefs(), 2);
}

TEST_F(MainUserPreferenceTest, WithoutAHostFolderNoSettingsFileIsTouched)
{
    CSharedGlobals::SetPFNGetPersonalWorkFoldPath(nullptr);
    // Emptied first so that a read which filled in the built-in entries would show.
    MainUserPreference::m_cProportionList.m_proportions.clear();
    MainUserPreference::readFromRegistry();
    EXPECT_TRUE(MainUserPreference::m_cProportionList.m_proportions.empty());
    // With no folder to write to, the write must pass over the files quietly and create none.
    MainUserPreference::writeToRegistry();
    EXPECT_TRUE(AllFiles().isEmpty());
}
