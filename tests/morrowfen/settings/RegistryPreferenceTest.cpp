/*
 * Checks typed preferences, which read and write one named value below an open registry key, and
 * the functions that write, copy and delete key trees. The fixture makes a fake store current,
 * fills the host's profile slot and opens m_key through both. The tests build preferences on m_key
 * and use Store and Stored to plant and inspect values behind their backs. A preference keeps its
 * value in the object until it is written, and a value equal to its default is deleted from the
 * key instead of stored.
 */
#include "morrowfen/settings/RegistryPreference.h"
#include "morrowfen/settings/PreferenceKey.h"
#include "morrowfen/settings/VantorRegistry.h"

#include "morrowfen/objectmodel/SharedGlobals.h"
#include "tests/support/FakeRegistryStore.h"

#include <QDir>

#include <gtest/gtest.h>

namespace
{
const QString kProfile = QStringLiteral("Software\\Brelmont\\Profiles\\Default");
const QString kConfig = kProfile + QStringLiteral("\\Config");

// The host's answer to where the profile lies; Init puts it before the key name, so "Config"
// becomes kConfig.
bool ProfileRoot(QString& strPath)
{
    strPath = kProfile;
    return true;
}

// A fake store as the current store, the host's profile slot, and an open "Config" key.
class PreferenceTest : public ::testing::Test
{
protected:
    // The store and the slot must be set before Init, which asks the slot for the profile root and
    // opens the key in the current store.
    void SetUp() override
    {
        QvRegistryStore::SetCurrent(m_pStore);
        CSharedGlobals::SetPFNGetRegCurrentProfileRoot(&ProfileRoot);
        m_key.Init(QvRegRoot::CurrentUser, QStringLiteral("Config"), true);
        ASSERT_TRUE(m_key.IsOpen());
    }
    void TearDown() override
    {
        // The slot and the current store outlive the test, so both are reset here; a new fake
        // takes the place of this test's store.
        CSharedGlobals::SetPFNGetRegCurrentProfileRoot(nullptr);
        QvRegistryStore::SetCurrent(std::make_shared<FakeRegistryStore>());
    }
    // Goes straight to the store, so a test can plant values without the classes it checks. A
    // failing ASSERT_EQ ends only this helper, and the test goes on.
    void Store(const QString& strName, const QvRegValue& value)
    {
        ASSERT_EQ(m_pStore->SetValue(QvRegRoot::CurrentUser, kConfig, strName, value), kRegOk);
    }
    bool Stored(const QString& strName, QvRegValue& value)
    {
        return m_pStore->QueryValue(QvRegRoot::CurrentUser, kConfig, strName, value) == kRegOk;
    }

    std::shared_ptr<FakeRegistryStore> m_pStore = std::make_shared<FakeRegistryStore>();
    PreferenceKey m_key;
};
} // namespace

TEST_F(PreferenceTest, KeyIsOpenedBelowTheProfile)
{
    EXPECT_EQ(PreferenceKey::m_applicationRoot, kProfile);
    EXPECT_EQ(m_key.Path(), kConfig);
    EXPECT_TRUE(m_pStore->KeyExists(QvRegRoot::CurrentUser, kConfig));

    // Without create a missing key is not made, and the key keeps what it held.
    PreferenceKey missing(QvRegRoot::CurrentUser, QStringLiteral("Other"), false);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(m_pStore->KeyExists(QvRegRoot::CurrentUser, kProfile + QStringLiteral("\\Other")));
    m_key.Init(QvRegRoot::CurrentUser, QStringLiteral("Other"), false);
    EXPECT_EQ(m_key.Path(), kConfig);

    // Without the host slot nothing is called or opened.
    CSharedGlobals::SetPFNGetRegCurrentProfileRoot(nullptr);
    PreferenceKey noHost(QvRegRoot::CurrentUser, QStringLiteral("Config"), true);
    EXPECT_FALSE(noHost.IsOpen());
    // SetUp's Init had left the profile path here; an opening without the slot clears it.
    EXPECT_TRUE(PreferenceKey::m_applicationRoot.isEmpty());
}

TEST_F(PreferenceTest, KeysHandTheirOpeningOver)
{
    // Copying moves the opening: the source is closed and the target open afterwards, so one
    // object at a time owns it.
    PreferenceKey copy(m_key);
    EXPECT_FALSE(m_key.IsOpen());
    EXPECT_EQ(copy.Path(), kConfig);
    PreferenceKey assigned;
    assigned = copy;
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_TRUE(assigned.IsOpen());
    // Self-assignment must not close the key, as handing the opening over from itself otherwise
    // could.
    assigned = assigned;
    EXPECT_TRUE(assigned.IsOpen());
    PreferenceKey moved(std::move(assigned));
    EXPECT_FALSE(assigned.IsOpen());
    EXPECT_EQ(moved.Path(), kConfig);
}

TEST_F(PreferenceTest, FlushKeyLeavesAnEmptyKey)
{
    Store(QStringLiteral("TaskType"), QvRegValue::DWord(3));
    ASSERT_EQ(m_pStore->CreateKey(QvRegRoot::CurrentUser, kConfig + QStringLiteral("\\Sub\\Deeper")), kRegOk);
    // FlushKey empties the key here: the value and the two nested subkeys go, while Config itself
    // still exists and m_key still names it.
    EXPECT_EQ(m_key.FlushKey(QvRegRoot::CurrentUser, QStringLiteral("Config")), kRegOk);
    EXPECT_TRUE(m_pStore->KeyExists(QvRegRoot::CurrentUser, kConfig));
    QStringList children;
    m_pStore->EnumSubKeys(QvRegRoot::CurrentUser, kConfig, children);
    EXPECT_TRUE(children.isEmpty());
    QvRegValue value;
    EXPECT_FALSE(Stored(QStringLiteral("TaskType"), value));
    EXPECT_EQ(m_key.Path(), kConfig);
}

TEST_F(PreferenceTest, NumbersReadOnlyFromDWords)
{
    struct Case
    {
        const char* name;
        bool stored;
        QvRegValue value;
        bool boolDefault;
        bool expectedBool;
        int expectedInt; // int default 7
    };
    // The first two defaults are the opposite of what the stored number should give, so a value
    // that was not read shows. 0xFFFFFFFF reads as -1 in an int. Text is not converted: "1" yields
    // the defaults false and 7.
    const Case cases[] = {
        {"DWORD 5", true, QvRegValue::DWord(5), false, true, 5},
        {"DWORD 0", true, QvRegValue::DWord(0), true, false, 0},
        {"all bits", true, QvRegValue::DWord(0xFFFFFFFF), false, true, -1},
        {"text 1", true, QvRegValue::Text(QStringLiteral("1")), false, false, 7},
        {"expandable text", true, QvRegValue::Text(QStringLiteral("1"), QvRegType::ExpandString), true, true,
         7},
        {"missing", false, QvRegValue(), true, true, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The value of the case before must go, or the missing case would find the expandable
        // text.
        m_pStore->DeleteValue(QvRegRoot::CurrentUser, kConfig, QStringLiteral("Value"));
        if (c.stored)
            Store(QStringLiteral("Value"), c.value);
        BooleanPreference flag(m_key, QStringLiteral("Value"), c.boolDefault, true);
        EXPECT_EQ(static_cast<bool>(flag), c.expectedBool);
        // The lower-case name finds the same value. With false as the last argument the
        // constructor reads nothing, so 7 stays until readFromRegistry, which returns true even
        // when the value is missing or of another type.
        IntPreference number(m_key, QStringLiteral("value"), 7, false);
        EXPECT_EQ(static_cast<int>(number), 7);
        EXPECT_TRUE(number.readFromRegistry());
        EXPECT_EQ(static_cast<int>(number), c.expectedInt);
    }
    Store(QStringLiteral("Big"), QvRegValue::DWord(0xFFFFFFF0));
    // 0xFFFFFFF0 does not fit a signed 32-bit int, where it would show as -16; the unsigned
    // preference keeps it.
    UIntPreference big(m_key, QStringLiteral("Big"), 1, true);
    EXPECT_EQ(static_cast<unsigned>(big), 0xFFFFFFF0u);
}

TEST_F(PreferenceTest, WritingTheDefaultDeletesTheValue)
{
    Store(QStringLiteral("Flag"), QvRegValue::DWord(5));
    BooleanPreference flag(m_key, QStringLiteral("Flag"), true, true);
    EXPECT_TRUE(flag);
    // The stored 5 was read as true, which equals the default, so writing removes the value
    // instead of storing 1.
    EXPECT_TRUE(flag.writeToRegistry());
    QvRegValue value;
    EXPECT_FALSE(Stored(QStringLiteral("Flag"), value));
    flag = false;
    flag.setKey();
    ASSERT_TRUE(Stored(QStringLiteral("Flag"), value));
    EXPECT_EQ(value, QvRegValue::DWord(0));

    IntPreference timeout(m_key, QStringLiteral("FileOutputTimeout"), 120000, false);
    timeout = 60000;
    EXPECT_TRUE(timeout.writeToRegistry());
    ASSERT_TRUE(Stored(QStringLiteral("FileOutputTimeout"), value));
    EXPECT_EQ(value, QvRegValue::DWord(60000));
    EXPECT_EQ(timeout = 120000, 120000);
    EXPECT_TRUE(timeout.writeToRegistry());
    EXPECT_FALSE(Stored(QStringLiteral("FileOutputTimeout"), value));
    // The 5 lives only in the object. Reading finds no stored value and returns to the default
    // 120000 instead of keeping 5.
    timeout = 5;
    timeout.readFromRegistry();
    EXPECT_EQ(static_cast<int>(timeout), 120000);

    IntPreference negative(m_key, QStringLiteral("Negative"), 0, false);
    negative = -2;
    EXPECT_TRUE(negative.writeToRegistry());
    ASSERT_TRUE(Stored(QStringLiteral("Negative"), value));
    // -2 is stored as its 32-bit two's complement, 0x100000000 - 2 = 0xFFFFFFFE.
    EXPECT_EQ(value, QvRegValue::DWord(0xFFFFFFFE));

    StringPreference industry(m_key, QStringLiteral("CurrentIndustry"), QStringLiteral("Mechanical"), false);
    // Texts are compared with the default by exact letter case; otherwise this would count as the
    // default and not be stored.
    industry = QStringLiteral("mechanical");
    EXPECT_TRUE(industry.writeToRegistry());
    ASSERT_TRUE(Stored(QStringLiteral("CurrentIndustry"), value));
    EXPECT_EQ(value, QvRegValue::Text(QStringLiteral("mechanical")));
}

TEST_F(PreferenceTest, StringsUpTo259CharactersAreTaken)
{
    struct Case
    {
        const char* name;
        QvRegValue value;
        QString expected;
    };
    // The character takes one UTF-16 unit but three UTF-8 bytes. A limit counted in UTF-8 bytes
    // would see 777 here and refuse the text.
    const QString s259(259, u'路');
    const Case cases[] = {
        {"259 characters", QvRegValue::Text(s259), s259},
        {"260 characters", QvRegValue::Text(QString(260, u'x')), QStringLiteral("default")},
        {"expandable, unexpanded", QvRegValue::Text(QStringLiteral("%HOME%/x"), QvRegType::ExpandString),
         QStringLiteral("%HOME%/x")},
        {"empty", QvRegValue::Text(QString()), QString()},
        {"DWORD", QvRegValue::DWord(1), QStringLiteral("default")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Store(QStringLiteral("Text"), c.value);
        StringPreference text(m_key, QStringLiteral("Text"), QStringLiteral("default"), true);
        EXPECT_EQ(text.Value(), c.expected);
    }
}

TEST_F(PreferenceTest, FailedWritesAreReportedAndStoreNothing)
{
    IntPreference number(m_key, QStringLiteral("Number"), 0, false);
    number = 3;
    m_pStore->m_bFailWrites = true;
    EXPECT_FALSE(number.writeToRegistry());
    // 0 is the default, so the write only has to remove a value that was not stored. That succeeds
    // even while the store refuses writes.
    number = 0;
    EXPECT_TRUE(number.writeToRegistry());
    m_pStore->m_bFailWrites = false;
    QvRegValue value;
    EXPECT_FALSE(Stored(QStringLiteral("Number"), value));

    // A preference of a closed key reads its default and fails its writes.
    PreferenceKey closed;
    StringPreference text(closed, QStringLiteral("Text"), QStringLiteral("d"), true);
    EXPECT_EQ(text.Value(), QStringLiteral("d"));
    text = QStringLiteral("changed");
    EXPECT_FALSE(text.writeToRegistry());
}

TEST_F(PreferenceTest, FolderPreferencesAreNeverEmpty)
{
    DirStringPreference folder(m_key, QStringLiteral("Folder"), QString(), false);
    EXPECT_EQ(folder.Value(), QDir::currentPath());
    // The folder in force differs from the empty default, so it is stored rather than deleted.
    EXPECT_TRUE(folder.writeToRegistry());
    QvRegValue value;
    ASSERT_TRUE(Stored(QStringLiteral("Folder"), value));
    EXPECT_EQ(value.m_strText, QDir::currentPath());

    folder = QStringLiteral("/data");
    EXPECT_EQ(folder.Value(), QStringLiteral("/data"));
    folder = QString();
    EXPECT_EQ(folder.Value(), QDir::currentPath());

    DirStringPreference copy(folder);
    EXPECT_EQ(copy.Value(), folder.Value());
    EXPECT_EQ(copy.Name(), QStringLiteral("Folder"));
}

// The set functions answer 1 or 0, while the copy and delete functions answer registry codes such
// as kRegOk and kRegNotFound.
TEST_F(PreferenceTest, KeyTreeFunctions)
{
    const QvRegValue dword = QvRegValue::DWord(9);
    EXPECT_EQ(VantorSetKeyAndValue(QStringLiteral(".qzt"), QString(), QStringLiteral("Corvane.Task")), 1);
    // The subkey path is joined to the key below ClassesRoot, and the text becomes its default
    // value, which the query below reads with an empty name.
    EXPECT_EQ(VantorSetKeyAndValue(QStringLiteral("Corvane.Task"), QStringLiteral("shell\\open\\command"),
                                   QStringLiteral("corvane \"%1\"")),
              1);
    EXPECT_EQ(VantorSetKeyAndValue(QStringLiteral("Corvane.Task"), QStringLiteral("DefaultIcon"), QString()),
              1);
    EXPECT_EQ(VantorSetKeyAndValue2(QvRegRoot::ClassesRoot, QStringLiteral("Corvane.Task"), QString(),
                                    QStringLiteral("EditFlags"), &dword),
              1);

    // The copy goes down the whole tree, so shell\open\command, three levels below, must arrive.
    EXPECT_EQ(VantorCopyKeyAndValue(QStringLiteral("Corvane.Task"), QStringLiteral("Copy.Task"), 0), kRegOk);
    QvRegValue value;
    ASSERT_EQ(m_pStore->QueryValue(QvRegRoot::ClassesRoot, QStringLiteral("Copy.Task\\shell\\open\\command"),
                                   QString(), value),
              kRegOk);
    EXPECT_EQ(value, QvRegValue::Text(QStringLiteral("corvane \"%1\"")));
    EXPECT_TRUE(m_pStore->KeyExists(QvRegRoot::ClassesRoot, QStringLiteral("Copy.Task\\DefaultIcon")));
    // Only default values are copied.
    EXPECT_NE(m_pStore->QueryValue(QvRegRoot::ClassesRoot, QStringLiteral("Copy.Task"),
                                   QStringLiteral("EditFlags"), value),
              kRegOk);
    EXPECT_EQ(VantorCopyKeyAndValue(QStringLiteral("No.Such"), QStringLiteral("Copy.Task"), 1), kRegNotFound);

    // With replace, what the target held beside the copy is gone.
    ASSERT_EQ(m_pStore->CreateKey(QvRegRoot::ClassesRoot, QStringLiteral("Copy.Task\\Extra")), kRegOk);
    EXPECT_EQ(VantorCopyKeyAndValue(QStringLiteral("Corvane.Task"), QStringLiteral("Copy.Task"), 1), kRegOk);
    EXPECT_FALSE(m_pStore->KeyExists(QvRegRoot::ClassesRoot, QStringLiteral("Copy.Task\\Extra")));

    EXPECT_EQ(VantorRegDeleteKey(QvRegRoot::ClassesRoot, QStringLiteral("Corvane.Task")), kRegOk);
    EXPECT_FALSE(m_pStore->KeyExists(QvRegRoot::ClassesRoot, QStringLiteral("Corvane.Task")));
    EXPECT_EQ(VantorRegDeleteKey(QvRegRoot::ClassesRoot, QStringLiteral("Corvane.Task")), kRegNotFound);

    // A subkey that cannot be deleted stops the deletion instead of being tried again forever.
    m_pStore->m_bFailWrites = true;
    EXPECT_NE(VantorRegDeleteKey(QvRegRoot::ClassesRoot, QStringLiteral("Copy.Task")), kRegOk);
    m_pStore->m_bFailWrites = false;
    EXPECT_TRUE(m_pStore->KeyExists(QvRegRoot::ClassesRoot, QStringLiteral("Copy.Task\\shell\\open")));
    EXPECT_EQ(VantorSetKeyAndValue(QStringLiteral("Corvane.Task"), QString(), QString()), 1);
    // The same kind of call succeeded just before, so the 0 comes from the refused write. The flag
    // can stay set, since the next test gets a new store.
    m_pStore->m_bFailWrites = true;
    EXPECT_EQ(VantorSetKeyAndValue(QStringLiteral("New.Key"), QString(), QString()), 0);
}
