/*
 * Checks that the table and BOM configurations survive a round trip: defaults are read, changed,
 * written to the settings folder and loaded again. They are static members of MainUserPreference,
 * so the fixture must reset them after a test, along with the registry store and the profile root
 * callback.
 */
#include "morrowfen/settings/MainUserPreference.h"

#include "tests/support/FakeRegistryStore.h"
#include "tests/support/SettingsFolderFixture.h"

#include <gtest/gtest.h>

namespace
{
// Stands in for the lookup of the current profile and always succeeds with the same path, so the
// test does not depend on the machine's profile.
bool ProfileRoot(QString& strPath)
{
    strPath = QStringLiteral("Software\\Brelmont\\Profiles\\Default");
    return true;
}

class DefaultConfigsTest : public SettingsFolderTest
{
protected:
    void SetUp() override
    {
        SettingsFolderTest::SetUp();
        QvRegistryStore::SetCurrent(std::make_shared<FakeRegistryStore>());
        CSharedGlobals::SetPFNGetRegCurrentProfileRoot(&ProfileRoot);
    }
    void TearDown() override
    {
        // These statics outlive the test, so a changed name such as "Mine" would otherwise reach
        // the next one.
        MainUserPreference::m_cInforKestrinConfig = CInforKestrinConfig();
        MainUserPreference::m_cBomConfig = CBOMConfig();
        CSharedGlobals::SetPFNGetRegCurrentProfileRoot(nullptr);
        QvRegistryStore::SetCurrent(std::make_shared<FakeRegistryStore>());
        // The base is torn down last, the reverse of SetUp.
        SettingsFolderTest::TearDown();
    }
};
} // namespace

TEST_F(DefaultConfigsTest, LoadedSavedAndReachableByTheirIds)
{
    MainUserPreference::readFromRegistry();
    EXPECT_EQ(MainUserPreference::m_cInforKestrinConfig.GetTableConfigsCount(), 2);
    EXPECT_EQ(MainUserPreference::m_cBomConfig.GetBomDefineCount(), 4);
    // The id must lead back to the static object itself, not to an equal copy, hence the
    // comparison of addresses.
    EXPECT_EQ(MainUserPreference::InforKestrinConfig().SafeOpenObject().Get(),
              &MainUserPreference::m_cInforKestrinConfig);
    EXPECT_EQ(QvSmartPtr<CBOMConfig>(MainUserPreference::BomConfig().SafeOpenObject()).Get(),
              &MainUserPreference::m_cBomConfig);

    MainUserPreference::m_cInforKestrinConfig.GetTableConfigAt(0).m_strName = QStringLiteral("Mine");
    MainUserPreference::m_cBomConfig.GetBomDefineAt(0)->m_strDeclare = QStringLiteral("changed");
    MainUserPreference::writeToRegistry();
    EXPECT_FALSE(
        ReadSetFile(CSettingConfig::kLastSettings, QStringLiteral("InforKestrinConfig.xml")).isEmpty());

    // Fresh objects can only get the changes from what was written; a Compare result of 0 means
    // that no difference was found.
    CInforKestrinConfig kestrin;
    EXPECT_EQ(kestrin.Load(), 1);
    EXPECT_EQ(kestrin.Compare(MainUserPreference::m_cInforKestrinConfig), 0u);
    CBOMConfig boms;
    EXPECT_EQ(boms.Load(), 1);
    ASSERT_NE(boms.GetBomDefineFromName(QStringLiteral("图纸清单")), nullptr);
    EXPECT_EQ(boms.GetBomDefineFromName(QStringLiteral("图纸清单"))->m_strDeclare, QStringLiteral("changed"));

    // Read again: the files give the same configurations.
    MainUserPreference::readFromRegistry();
    EXPECT_EQ(MainUserPreference::m_cInforKestrinConfig.GetTableConfigAt(0).m_strName,
              QStringLiteral("Mine"));
    // Still 4: reading again replaces the definitions instead of adding to them.
    EXPECT_EQ(MainUserPreference::m_cBomConfig.GetBomDefineCount(), 4);
}
