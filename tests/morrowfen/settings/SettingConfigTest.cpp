/*
 * Checks the load and save procedures that settings classes share, driven through CProbeConfig, a
 * small class with one text and one number. Its Save and Load pass kForm to the base class; its
 * SaveToXML and LoadFromXML handle the fields inside the root element. The tests compare the bytes
 * written, the return codes and what the object holds afterwards. They also cover set names, which
 * choose the folder below the settings folder, and a host that names no folder. The folder and the
 * host's answer are static fixture state, so a test that changes them must put them back.
 */
#include "morrowfen/settings/SettingConfig.h"

#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/QvNumber.h"

#include "tests/support/SettingsFolderFixture.h"

#include <memory>

namespace
{
// A settings class with one text and one number, enough to drive the shared load and save procedures.
class CProbeConfig : public CSettingConfig
{
public:
    using CSettingConfig::Compare;
    // Declaring this overload would hide the base class's Compare, which the using line keeps
    // callable. m_bMissingSeen is left out, since it describes the last load and not the settings.
    unsigned long Compare(const CProbeConfig& o) const
    {
        return m_strText == o.m_strText && m_nValue == o.m_nValue ? 0 : 1;
    }

    int Load(const QString& strSetName = QString()) override
    {
        const LoadOutcome outcome = LoadSettingsFile(strSetName, kForm);
        // A missing file and a file without the root element both give 1, so the flag is kept for
        // the tests to tell them apart.
        m_bMissingSeen = outcome.m_bFileMissing;
        return outcome.m_nResult;
    }
    int Save(const QString& strSetName = QString()) override { return SaveSettingsFile(strSetName, kForm); }

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override
    {
        // The order of the calls is the order in the file, with the base object's element first,
        // and the first failure ends the save with 0.
        if (!SaveInforObjectField(element, nLevel, pContext) ||
            !QvXml::AppendTextField(element, "Text", m_strText, nLevel) ||
            !QvXml::AppendTextField(element, "Value", QvXml::FormatInt(m_nValue), nLevel))
            return 0;
        return QvXml::CloseElement(element, nLevel) ? 1 : 0;
    }
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override
    {
        // Elements are taken in whatever order they come. A name not listed is skipped, a member
        // without an element keeps its value, and a repeated element overwrites the earlier one.
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        {
            // The qualified call reads the nested element with the base class; an unqualified one
            // would come back to this override.
            if (QvXml::NameIs(child, "CInforObject"))
                CInforObject::LoadFromXML(child, pContext, pData);
            else if (QvXml::NameIs(child, "Text"))
                m_strText = QvXml::Text(child);
            else if (QvXml::NameIs(child, "Value"))
                m_nValue = QvNumber::LeadingInt(QvXml::Text(child));
        }
        return 1;
    }

    static constexpr FileForm kForm = {"Probe.xml", "Probe", "Probe settings."};
    QString m_strText = QStringLiteral("default");
    int m_nValue = 7;
    bool m_bMissingSeen = false;
};

const QByteArray kProbeFile = "<?xml version=\"1.0\"?>\n"
                              "<!--Probe settings.-->\n"
                              "<Probe>\n"
                              "\t<CInforObject>\n"
                              "\t\t<ObjHandle>0</ObjHandle>\n"
                              "\t</CInforObject>\n"
                              "\t<Text>图号 &lt;A&gt;</Text>\n"
                              "\t<Value>-3</Value>\n"
                              "\n"
                              "</Probe>\n";
} // namespace

using SettingConfigTest = SettingsFolderTest;

TEST(SettingConfigBaseTest, BaseAnswersNeutrally)
{
    const QvRuntimeClass* pClass = QvRuntimeClass::FromName("CSettingConfig");
    ASSERT_NE(pClass, nullptr);
    EXPECT_TRUE(pClass->IsDerivedFrom(QV_RUNTIME_CLASS(CInforObject)));
    std::unique_ptr<QvObject> pObject(pClass->CreateObject());
    auto* pConfig = dynamic_cast<CSettingConfig*>(pObject.get());
    ASSERT_NE(pConfig, nullptr);

    QVariant value(42);
    EXPECT_EQ(pConfig->GetPreferenceValue(QStringLiteral("anything"), value), 0);
    EXPECT_EQ(value, QVariant(42));
    EXPECT_EQ(pConfig->Compare(CSettingConfig()), 0u);
    EXPECT_EQ(pConfig->Load(), 1);
    EXPECT_EQ(pConfig->Save(QStringLiteral("Named")), 1);
}

TEST_F(SettingConfigTest, SaveWritesTheDocumentFormIntoTheSetInUse)
{
    CProbeConfig probe;
    probe.m_strText = QStringLiteral("图号 <A>");
    probe.m_nValue = -3;
    EXPECT_EQ(probe.Save(), 1);
    EXPECT_EQ(ReadSetFile(QStringLiteral(" LastSettings"), QStringLiteral("Probe.xml")), kProbeFile);

    // A new probe holds "default" and 7, so equality proves that both fields were read from the
    // file.
    CProbeConfig loaded;
    EXPECT_EQ(loaded.Load(QString()), 1);
    EXPECT_FALSE(loaded.m_bMissingSeen);
    EXPECT_EQ(loaded.Compare(probe), 0u);

    // A named set is a folder of its own.
    EXPECT_EQ(probe.Save(QStringLiteral("Mechanical")), 1);
    EXPECT_EQ(ReadSetFile(QStringLiteral("Mechanical"), QStringLiteral("Probe.xml")), kProbeFile);
}

TEST_F(SettingConfigTest, LoadResultsFollowWhatIsFound)
{
    struct Case
    {
        const char* name;
        const char* content; // null: no file
        int result;
        bool missing;
        const char* text; // what the object holds afterwards
    };
    // In these cases 0 means a file that is there but cannot be parsed; a missing file or root is
    // success with nothing changed. Names match by letter case, and the search for the root goes
    // below other elements and takes the first one.
    const Case cases[] = {
        {"no file", nullptr, 1, true, "before"},
        {"root element absent", "<?xml version=\"1.0\"?><!--Probe settings.-->", 1, false, "before"},
        {"empty file", "", 0, false, "before"},
        {"not well-formed", "<Probe><Text>x</Probe>", 0, false, "before"},
        {"root in other letter case", "<probe><Text>x</Text></probe>", 1, false, "before"},
        {"element in other letter case", "<Probe><text>x</text></Probe>", 1, false, "before"},
        {"root found anywhere", "<Outer><Inner><Probe><Text>deep</Text></Probe></Inner></Outer>", 1, false,
         "deep"},
        {"first root wins", "<Outer><Probe><Text>one</Text></Probe><Probe><Text>two</Text></Probe></Outer>",
         1, false, "one"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the file of the case before; the null check then keeps "no file" apart from the
        // empty file.
        QFile::remove(SetFile(QStringLiteral(" LastSettings"), QStringLiteral("Probe.xml")));
        if (c.content)
            WriteSetFile(QStringLiteral(" LastSettings"), QStringLiteral("Probe.xml"), c.content);
        CProbeConfig probe;
        // "before" differs from the constructor's "default", so a load that reset the object would
        // show too.
        probe.m_strText = QStringLiteral("before");
        EXPECT_EQ(probe.Load(), c.result);
        EXPECT_EQ(probe.m_bMissingSeen, c.missing);
        EXPECT_EQ(probe.m_strText, QString::fromUtf8(c.text));
    }
}

TEST_F(SettingConfigTest, WithoutAHostFolderNothingIsReadOrWritten)
{
    for (int nMode : {0, 1})
    {
        SCOPED_TRACE(nMode == 0 ? "slot empty" : "host answers no folder");
        if (nMode == 0)
            CSharedGlobals::SetPFNGetPersonalWorkFoldPath(nullptr);
        else
            s_nAnswer = 0;
        CProbeConfig probe;
        // Both calls report success although nothing is written, and the file does not count as
        // missing.
        EXPECT_EQ(probe.Save(), 1);
        EXPECT_EQ(probe.Load(), 1);
        EXPECT_FALSE(probe.m_bMissingSeen);
        EXPECT_EQ(probe.m_strText, QStringLiteral("default"));
        EXPECT_TRUE(AllFiles().isEmpty());
        // Both settings are restored in each pass, since the second pass needs the callback in
        // place to try its answer of 0.
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&FolderCallback);
        s_nAnswer = 1;
    }
}

TEST_F(SettingConfigTest, SetNamesThatLeaveTheSettingsFolderAreRefused)
{
    // A file the escaping names would reach if they were followed.
    QDir().mkpath(m_dir.filePath(QStringLiteral("Outside")));
    QFile outside(m_dir.filePath(QStringLiteral("Outside/Probe.xml")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("<Probe><Text>outside</Text></Probe>");
    outside.close();
    const QStringList before = AllFiles();

    const QString refused[] = {
        QStringLiteral("../Outside"),  QStringLiteral(".."),
        QStringLiteral("."),           QStringLiteral("a/b"),
        QStringLiteral("..\\Outside"), QStringLiteral("/tmp"),
        QStringLiteral("tab\there"),   QString(QChar(0)),
        QStringLiteral("line\nfeed"),  QStringLiteral(""),
    };
    for (const QString& strName : refused)
    {
        SCOPED_TRACE(strName.toStdString());
        EXPECT_FALSE(CSettingConfig::IsSafeSetName(strName));
        CProbeConfig probe;
        // A refused name gives 0 from both calls, and the file list taken before shows that
        // nothing was created.
        EXPECT_EQ(probe.Save(strName), 0);
        EXPECT_EQ(probe.Load(strName), 0);
        EXPECT_EQ(probe.m_strText, QStringLiteral("default"));
        EXPECT_EQ(AllFiles(), before);
    }
    // Dots alone do not disqualify a name: ..a is an ordinary folder name, and a leading blank is
    // allowed too.
    for (const QString& strName :
         {QStringLiteral(" LastSettings"), QStringLiteral("机械 v1.2"), QStringLiteral("..a")})
        EXPECT_TRUE(CSettingConfig::IsSafeSetName(strName)) << strName.toStdString();
}

TEST_F(SettingConfigTest, SaveReportsAFileThatCannotBeWritten)
{
    // A plain file where the set folder should be makes the write fail.
    QDir().mkpath(s_strFolder);
    QFile blocker(QDir(s_strFolder).filePath(QStringLiteral("Blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CProbeConfig probe;
    EXPECT_EQ(probe.Save(QStringLiteral("Blocked")), 0);
}

TEST_F(SettingConfigTest, TheSetInUseIsOneFolderInAnyLetterCase)
{
    CProbeConfig probe;
    probe.m_nValue = 11;
    for (const QString& strName : {QStringLiteral(" lastsettings"), QStringLiteral(" LASTSETTINGS"),
                                   QStringLiteral(" LastSettings"), QString()})
    {
        SCOPED_TRACE(strName.toStdString());
        EXPECT_EQ(CSettingConfig::SettingsFilePath(strName, "Probe.xml", 0),
                  CSettingConfig::SettingsFilePath(QString(), "Probe.xml", 0));
        // The number changes in each pass, from 12 to 15, so loading cannot succeed with what an
        // earlier pass saved.
        ++probe.m_nValue;
        ASSERT_EQ(probe.Save(strName), 1);
        CProbeConfig loaded;
        ASSERT_EQ(loaded.Load(QString()), 1);
        EXPECT_EQ(loaded.m_nValue, probe.m_nValue);
    }
    // On a file system that tells letter case apart, the other spellings would be folders of their
    // own; one folder must remain, spelled as the default.
    EXPECT_EQ(QDir(s_strFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral(" LastSettings")});
}
