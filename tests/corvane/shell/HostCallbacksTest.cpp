/*
 * Tests the functions that the shell hands to the shared library for registry roots, profile names
 * and personal folders, together with the registration of an installed instance under the product
 * key. The parameterised tests run once on an in-memory fake and once on the file store, so both
 * must behave alike. The code under test reaches the store through QvRegistryStore::Current, which
 * the fixture swaps for its own and restores afterwards. The folder tests redirect XDG_DATA_HOME
 * to a temporary folder instead, and the last test checks that the installed function pointers are
 * these very functions.
 */
#include "corvane/shell/HostCallbacks.h"

#include "platform/registry/FileRegistryStore.h"
#include "platform/registry/RegKey.h"
#include "tests/support/FakeRegistryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
const QString kProductKey = QStringLiteral("Software\\Brelmont\\Skiffgate\\Corvane");
// The blank before the second backslash belongs to the key name. Trimming it would address a
// different key.
const QString kProfilesRoot = QStringLiteral("Software\\Brelmont\\Corvane 1.2 \\Profiles");

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv
{
public:
    // Keeps the pointer and not a copy of the name, so the name must outlive the object; the
    // callers pass literals.
    ScopedEnv(const char* lpszName, const QByteArray& value) : m_lpszName(lpszName)
    {
        // Whether the variable was set is kept apart from its value, because qgetenv gives an
        // empty array both for an unset variable and for one set to nothing.
        m_bHad = qEnvironmentVariableIsSet(lpszName);
        m_old = qgetenv(lpszName);
        qputenv(lpszName, value);
    }
    ~ScopedEnv()
    {
        // A variable that was not set before is removed again rather than left behind empty, since
        // the two can mean different things to whoever reads it.
        if (m_bHad)
            qputenv(m_lpszName, m_old);
        else
            qunsetenv(m_lpszName);
    }

private:
    const char* m_lpszName;
    bool m_bHad = false;
    QByteArray m_old;
};

// Runs each test against a store of its own (the fake, or the file store in a temporary XDG_CONFIG_HOME)
// and puts the process's store back afterwards.
class HostCallbacksTest : public testing::TestWithParam<bool>
{
protected:
    // The order matters: XDG_CONFIG_HOME must point at the temporary folder before DefaultPath is
    // asked for, or the file store would work on the settings of the user who runs the tests.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_pConfigHome = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
        if (GetParam())
            m_pStore = std::make_shared<QvFileRegistryStore>(QvFileRegistryStore::DefaultPath());
        else
            m_pStore = std::make_shared<FakeRegistryStore>();
        // The store in place is remembered before it is replaced, because TearDown has nothing
        // else to restore it from.
        m_pSaved = QvRegistryStore::Current();
        QvRegistryStore::SetCurrent(m_pStore);
    }
    void TearDown() override { QvRegistryStore::SetCurrent(m_pSaved); }

    // Reads from the store directly, past the functions under test. A failed query is recorded as
    // a test failure with its path and name, but the value is still returned, so the calling test
    // goes on.
    QvRegValue Value(const QString& strPath, const QString& strName)
    {
        QvRegValue value;
        EXPECT_EQ(m_pStore->QueryValue(QvRegRoot::CurrentUser, strPath, strName, value), kRegOk)
            << strPath.toStdString() << " " << strName.toStdString();
        return value;
    }
    // Seeds an instance key as an earlier installation would have left it, with version 1.0, so
    // that a test can tell by CurVer whether registration has touched it.
    void AddInstance(const QString& strName, const QString& strTarget, uint32_t nStatus)
    {
        const QString strPath = kProductKey + u'\\' + strName;
        // A fatal assertion in a helper leaves the helper but not the calling test.
        ASSERT_EQ(m_pStore->CreateKey(QvRegRoot::CurrentUser, strPath), kRegOk);
        m_pStore->SetValue(QvRegRoot::CurrentUser, strPath, QStringLiteral("TargetPath"),
                           QvRegValue::Text(strTarget));
        m_pStore->SetValue(QvRegRoot::CurrentUser, strPath, QStringLiteral("UpdateStatus"),
                           QvRegValue::DWord(nStatus));
        m_pStore->SetValue(QvRegRoot::CurrentUser, strPath, QStringLiteral("CurVer"),
                           QvRegValue::Text(QStringLiteral("1.0")));
    }

    // Members are destroyed in reverse order, so the variable gets its old value back before the
    // temporary folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedEnv> m_pConfigHome;
    std::shared_ptr<QvRegistryStore> m_pStore;
    std::shared_ptr<QvRegistryStore> m_pSaved;
};

// The parameter false selects the fake and true the file store; the lambda turns it into a
// readable suffix for the test name.
INSTANTIATE_TEST_SUITE_P(Stores, HostCallbacksTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "FileStore" : "Fake"; });
} // namespace

TEST_P(HostCallbacksTest, RootsEndInABlankAndTheProfileDefaultsToDefault)
{
    QString strRoot;
    EXPECT_TRUE(GetFullRegistryBrelmontSoftRoot(strRoot, true));
    EXPECT_EQ(strRoot, QStringLiteral("Software\\Brelmont\\Corvane 1.2 "));
    QString strProfiles;
    EXPECT_TRUE(GetRegistryProfilesRoot(strProfiles));
    EXPECT_EQ(strProfiles, kProfilesRoot);

    QString strName;
    EXPECT_TRUE(GetCurrentRegistryProfileName(strName));
    EXPECT_EQ(strName, QStringLiteral("Default"));
    // Reading the name must not create the key as a side effect; the default comes from the code
    // and not from the store.
    EXPECT_FALSE(m_pStore->KeyExists(QvRegRoot::CurrentUser, kProfilesRoot));

    // What start-up does: read the name and write it back.
    EXPECT_TRUE(SetCurrentRegistryProfileName(strName));
    // An empty value name addresses the unnamed value of the key, which is where the current
    // profile is kept.
    EXPECT_EQ(Value(kProfilesRoot, QString()), QvRegValue::Text(QStringLiteral("Default")));

    QString strKeyWord;
    EXPECT_TRUE(GetRegBrelmontSoftRoot(strKeyWord));
    EXPECT_EQ(strKeyWord, QStringLiteral("Brelmont"));
}

TEST_P(HostCallbacksTest, ProfileNamesAreStoredAndReadBack)
{
    // The second name is not ASCII, which also checks that the text encoding of the file store
    // survives a round trip.
    for (const QString& strSet : {QStringLiteral("A"), QStringLiteral("工作")})
    {
        SCOPED_TRACE(strSet.toStdString());
        ASSERT_TRUE(SetCurrentRegistryProfileName(strSet));
        QString strName;
        GetCurrentRegistryProfileName(strName);
        EXPECT_EQ(strName, strSet);
        QString strRoot;
        GetRegCurrentProfileRoot(strRoot);
        EXPECT_EQ(strRoot, kProfilesRoot + u'\\' + strSet);
    }
    // An empty name reads as the default one.
    ASSERT_TRUE(SetCurrentRegistryProfileName(QString()));
    QString strName;
    GetCurrentRegistryProfileName(strName);
    EXPECT_EQ(strName, QStringLiteral("Default"));
}

TEST_P(HostCallbacksTest, NewInstanceKeyHoldsFolderStatusOneAndVersion)
{
    CLauncherRegistration registration;
    // Starts from 7, a value that registration does not write, so the 1 read further down must
    // have come from the store.
    uint32_t nStatus = 7;
    // Before Register there is no instance key, so both reading and writing the status are
    // refused.
    EXPECT_FALSE(registration.ReadUpdateStatus(nStatus));
    EXPECT_FALSE(registration.WriteUpdateStatus(1));

    ASSERT_TRUE(registration.Register(QStringLiteral("Corvane"), QStringLiteral("/opt/corvane")));
    const QString strPath = registration.InstanceKeyPath();
    ASSERT_TRUE(strPath.startsWith(kProductKey + u'\\'));
    // Skips the product key and the backslash after it, which leaves the bare name of the instance
    // key.
    const QString strName = strPath.mid(kProductKey.size() + 1);
    // The name is a GUID in braces whose third group may hold lower-case letters while the others
    // take upper-case ones. The pattern fixes this mixed spelling on purpose, so a uniform
    // spelling with letters in that group would fail.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                    .match(strName)
                    .hasMatch())
        << strName.toStdString();
    EXPECT_EQ(Value(strPath, QStringLiteral("TargetPath")), QvRegValue::Text(QStringLiteral("/opt/corvane")));
    EXPECT_EQ(Value(strPath, QStringLiteral("UpdateStatus")), QvRegValue::DWord(1));
    EXPECT_EQ(Value(strPath, QStringLiteral("CurVer")), QvRegValue::Text(QStringLiteral("1.2.2022.519")));

    EXPECT_TRUE(registration.ReadUpdateStatus(nStatus));
    EXPECT_EQ(nStatus, 1u);

    // A second start finds the same key.
    CLauncherRegistration again;
    ASSERT_TRUE(again.Register(QStringLiteral("Corvane"), QStringLiteral("/opt/corvane")));
    EXPECT_EQ(again.InstanceKeyPath(), strPath);
    // One subkey after two registrations shows that the second object found the key by its folder
    // and did not add another.
    QStringList names;
    m_pStore->EnumSubKeys(QvRegRoot::CurrentUser, kProductKey, names);
    EXPECT_EQ(names.size(), 1);
}

TEST_P(HostCallbacksTest, ExistingKeyMatchedWithoutLetterCaseGetsOnlyTheVersion)
{
    // The first instance belongs to another folder and the second differs from the registered one
    // in letter case only, so a case-sensitive comparison would wrongly create a third key.
    AddInstance(QStringLiteral("{11111111-1111-1111-1111-111111111111}"), QStringLiteral("/opt/other"), 0);
    AddInstance(QStringLiteral("{22222222-2222-2222-2222-222222222222}"), QStringLiteral("/OPT/Corvane"), 2);

    CLauncherRegistration registration;
    ASSERT_TRUE(registration.Register(QStringLiteral("Corvane"), QStringLiteral("/opt/corvane")));
    const QString strFirst = kProductKey + QStringLiteral("\\{11111111-1111-1111-1111-111111111111}");
    const QString strSecond = kProductKey + QStringLiteral("\\{22222222-2222-2222-2222-222222222222}");
    EXPECT_EQ(registration.InstanceKeyPath(), strSecond);
    EXPECT_EQ(Value(strSecond, QStringLiteral("CurVer")), QvRegValue::Text(QStringLiteral("1.2.2022.519")));
    EXPECT_EQ(Value(strSecond, QStringLiteral("TargetPath")),
              QvRegValue::Text(QStringLiteral("/OPT/Corvane")));
    // The status 2 must survive registration, since BeginWatchedStart reads it afterwards to
    // decide whether this start is watched.
    EXPECT_EQ(Value(strSecond, QStringLiteral("UpdateStatus")), QvRegValue::DWord(2));
    EXPECT_EQ(Value(strFirst, QStringLiteral("CurVer")), QvRegValue::Text(QStringLiteral("1.0")));

    // Status 2 is a watched start and is rewritten as 0 at once; 1 follows once the window is shown.
    const bool bWatched = registration.BeginWatchedStart();
    EXPECT_TRUE(bWatched);
    EXPECT_EQ(Value(strSecond, QStringLiteral("UpdateStatus")), QvRegValue::DWord(0));
    // EndWatchedStart is given the answer of BeginWatchedStart. Passing true writes 1, while
    // passing false, as below, writes nothing and returns false.
    EXPECT_TRUE(registration.EndWatchedStart(bWatched));
    EXPECT_EQ(Value(strSecond, QStringLiteral("UpdateStatus")), QvRegValue::DWord(1));
    // Status 1 is an unwatched start and stays.
    EXPECT_FALSE(registration.BeginWatchedStart());
    EXPECT_FALSE(registration.EndWatchedStart(false));
    EXPECT_EQ(Value(strSecond, QStringLiteral("UpdateStatus")), QvRegValue::DWord(1));
}

TEST_P(HostCallbacksTest, StatusOfAKeyThatHasGoneKeepsTheCallersValue)
{
    CLauncherRegistration registration;
    ASSERT_TRUE(registration.Register(QStringLiteral("Corvane"), QStringLiteral("/opt/corvane")));
    // Removes the key behind the back of the registration object, which still holds its path.
    ASSERT_EQ(m_pStore->DeleteTree(QvRegRoot::CurrentUser, registration.InstanceKeyPath()), kRegOk);
    uint32_t nStatus = 2;
    // The call still answers true although there is nothing to read, so a caller must set the
    // variable to a sensible value beforehand; here the 2 stays.
    EXPECT_TRUE(registration.ReadUpdateStatus(nStatus));
    EXPECT_EQ(nStatus, 2u);
}

TEST(HostCallbacksFakeStore, FailedWritesAreReportedAsFalse)
{
    auto pStore = std::make_shared<FakeRegistryStore>();
    auto pSaved = QvRegistryStore::Current();
    QvRegistryStore::SetCurrent(pStore);
    // Set after the store is installed and before anything is written, so the first write already
    // fails.
    pStore->m_bFailWrites = true;
    CLauncherRegistration registration;
    EXPECT_FALSE(registration.Register(QStringLiteral("Corvane"), QStringLiteral("/opt/corvane")));
    EXPECT_FALSE(SetCurrentRegistryProfileName(QStringLiteral("X")));
    // The checks above are not fatal, so this line is reached even when one of them fails and
    // later tests do not inherit the failing store.
    QvRegistryStore::SetCurrent(pSaved);
}

TEST(HostCallbacksFolders, PersonalFoldersLieUnderTheDataFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after the folder so that it is destroyed first: the variable is restored before the
    // folder it names disappears.
    ScopedEnv dataHome("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    const QString strVersionFolder = dir.path() + QStringLiteral("/Brelmont/Corvane/1.2");

    struct Case
    {
        PersonalWorkFoldType type;
        const char* lpszSuffix;
    };
    // The last two values, 0 and 6, have no subfolder of their own and must give the version
    // folder itself.
    const Case cases[] = {{eCustomUIFolder, "/CUI"},      {eFavoriteFolder, "/Favorite"},
                          {eSettingsFolder, "/Settings"}, {eSupportFolder, "/Support"},
                          {eTmpFolder, "/Tmp"},           {PersonalWorkFoldType(0), ""},
                          {PersonalWorkFoldType(6), ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lpszSuffix);
        QString strPath;
        // A last argument of 0 asks for the path without making anything, which the check after
        // the loop confirms on disk.
        EXPECT_EQ(GetPersonalWorkFoldPath(c.type, strPath, 0), 1);
        EXPECT_EQ(strPath, strVersionFolder + QString::fromLatin1(c.lpszSuffix));
    }
    EXPECT_FALSE(QFileInfo::exists(strVersionFolder));

    QString strSettings;
    ASSERT_EQ(GetPersonalWorkFoldPath(eSettingsFolder, strSettings, 1), 1);
    EXPECT_TRUE(QFileInfo(strSettings).isDir());

    QString strFonts;
    ASSERT_EQ(GetUserTrueTypeFontPath(strFonts, 1), 1);
    EXPECT_EQ(strFonts, dir.path() + QStringLiteral("/fonts"));
    EXPECT_TRUE(QFileInfo(strFonts).isDir());

    // A level that cannot be made (a file in the way) gives 0.
    QFile blocker(dir.path() + QStringLiteral("/Brelmont/Corvane/1.2/Tmp"));
    // This open works because creating the Settings folder above also made the version folder. The
    // plain file now takes the name that the Tmp folder needs.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString strTmp;
    EXPECT_EQ(GetPersonalWorkFoldPath(eTmpFolder, strTmp, 1), 0);
}

TEST(HostCallbacksSlots, InstallFillsEverySlot)
{
    // Comparing addresses catches a slot that was left empty as well as one filled with a
    // different function of the same signature.
    InstallHostCallbacks();
    EXPECT_EQ(CSharedGlobals::GetPFNGetFullRegistryBrelmontSoftRoot(), &GetFullRegistryBrelmontSoftRoot);
    EXPECT_EQ(CSharedGlobals::GetPFNGetRegistryProfilesRoot(), &GetRegistryProfilesRoot);
    EXPECT_EQ(CSharedGlobals::GetPFNGetCurrentRegistryProfileName(), &GetCurrentRegistryProfileName);
    EXPECT_EQ(CSharedGlobals::GetPFNSetCurrentRegistryProfileName(), &SetCurrentRegistryProfileName);
    EXPECT_EQ(CSharedGlobals::GetPFNGetRegCurrentProfileRoot(), &GetRegCurrentProfileRoot);
    EXPECT_EQ(CSharedGlobals::GetPFNGetRegBrelmontSoftRoot(), &GetRegBrelmontSoftRoot);
    EXPECT_EQ(CSharedGlobals::GetPFNGetAppInfor(), &GetAppInfor);
    EXPECT_EQ(CSharedGlobals::GetPFNGetPersonalWorkFoldPath(), &GetPersonalWorkFoldPath);
    EXPECT_EQ(CSharedGlobals::GetPFNGetUserTrueTypeFontPath(), &GetUserTrueTypeFontPath);
    QString strName, strVersion;
    GetAppInfor(strName, strVersion);
    EXPECT_EQ(strName, QStringLiteral("Corvane"));
    EXPECT_EQ(strVersion, QStringLiteral("1.2"));
}
