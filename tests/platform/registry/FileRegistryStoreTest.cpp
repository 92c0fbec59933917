/*
 * Exercises a registry store kept in one XML file, mostly against real files on disk. The fixture
 * points XDG_CONFIG_HOME at a temporary folder before it asks for the default path, so the user's
 * own settings stay untouched. Tests write through one store object and then read through another,
 * through key handles or as raw bytes, which shows that the file holds the truth and not one
 * object's memory. Failure tests take the bytes before an operation and compare them afterwards.
 * Concurrency tests give each process or thread its own store on the same path and then look for
 * missing values.
 */
#include "platform/registry/FileRegistryStore.h"
#include "platform/registry/RegKey.h"
#include "platform/registry/RegistryTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// A store file under a temporary XDG_CONFIG_HOME.
class FileStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        // This must come before DefaultPath(), which reads the variable at the moment it is
        // called. The store keeps the path it is given, so later changes to the variable do not
        // move it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
        m_strPath = QvFileRegistryStore::DefaultPath();
        m_pStore = std::make_shared<QvFileRegistryStore>(m_strPath);
    }
    void TearDown() override
    {
        // qgetenv returns a null array for an unset variable but only an empty one for a variable
        // set to nothing, so the null test restores either state exactly.
        if (m_savedConfigHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
    }
    QByteArray FileBytes() const
    {
        // A file that is missing or cannot be opened gives the same empty array as an empty file.
        QFile file(m_strPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first and so destroyed last: the folder is removed only after the fixture has let
    // go of its store.
    QTemporaryDir m_dir;
    QByteArray m_savedConfigHome;
    QString m_strPath;
    std::shared_ptr<QvFileRegistryStore> m_pStore;
};

// Fails the writes of the file while allowed.
class FailingIo : public QvRegistryFileIo
{
public:
    bool WriteAtomically(const QString& strPath, const QByteArray& bytes) override
    {
        // With the flag set, the && stops before the base class is called, so the store sees a
        // failed write while the disk is untouched.
        return !m_bFail && QvRegistryFileIo::WriteAtomically(strPath, bytes);
    }
    bool m_bFail = false;
};

constexpr QvRegRoot kUser = QvRegRoot::CurrentUser;
} // namespace

TEST_F(FileStoreTest, TheFileLiesUnderTheUsersConfigFolder)
{
    EXPECT_EQ(m_strPath, m_dir.path() + QStringLiteral("/corvane/registry.xml"));
    // A relative value is ignored and the path falls back to .config in the home folder. Only the
    // path is computed here; nothing is written there.
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(QvFileRegistryStore::DefaultPath(),
              QDir::homePath() + QStringLiteral("/.config/corvane/registry.xml"));

    // Reading an empty store creates nothing.
    QvRegValue value;
    EXPECT_EQ(m_pStore->QueryValue(kUser, QStringLiteral("Software"), QStringLiteral("x"), value),
              kRegNotFound);
    // Checks the folder and not just the file, so a lock file or an empty folder left by a mere
    // read would fail too.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("corvane"))));
}

TEST_F(FileStoreTest, TypedValuesSurviveTheFile)
{
    const QString strKey = QStringLiteral("Software\\Brelmont\\Config");
    ASSERT_EQ(m_pStore->CreateKey(kUser, strKey), kRegOk);
    struct Case
    {
        const char* name;
        QString valueName;
        QvRegValue value;
    };
    // Each entry is something a text format could lose: the largest 32-bit number, markup
    // characters, a nameless value, text of blanks only, line ends that XML parsers normalise, and
    // a control character XML 1.0 does not allow. The literal %41 must come back as three
    // characters and not as a decoded "A".
    const Case cases[] = {
        {"dword", QStringLiteral("TaskType"), QvRegValue::DWord(0xFFFFFFFF)},
        {"string", QStringLiteral("Path"), QvRegValue::Text(QStringLiteral("/home/用户/发票 & <x>"))},
        {"expandable", QStringLiteral("Tmp"),
         QvRegValue::Text(QStringLiteral("$HOME/%TMP%"), QvRegType::ExpandString)},
        {"default value", QString(), QvRegValue::Text(QStringLiteral("default"))},
        {"blanks only", QStringLiteral("Blank"), QvRegValue::Text(QStringLiteral("   "))},
        {"control characters", QStringLiteral("Lines\r\n"),
         QvRegValue::Text(QStringLiteral("a\r\nb\tc%41\x01"))},
        {"empty", QStringLiteral("Empty"), QvRegValue::Text(QString())},
    };
    for (const Case& c : cases)
        ASSERT_EQ(m_pStore->SetValue(kUser, strKey, c.valueName, c.value), kRegOk) << c.name;

    // A second store has none of the first one's state, so what it returns must have come from the
    // file.
    QvFileRegistryStore other(m_strPath);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QvRegValue value;
        // The key is asked for in upper case and the value name in lower case, since lookups
        // ignore letter case.
        ASSERT_EQ(other.QueryValue(kUser, strKey.toUpper(), c.valueName.toLower(), value), kRegOk);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(value.m_eType, c.value.m_eType);
    }
    // Deleted through one store and then looked up through the other, which must notice the change
    // instead of answering from an older reading.
    EXPECT_EQ(other.DeleteValue(kUser, strKey, QStringLiteral("taskTYPE")), kRegOk);
    QvRegValue value;
    EXPECT_EQ(m_pStore->QueryValue(kUser, strKey, QStringLiteral("TaskType"), value), kRegNotFound);
    EXPECT_EQ(m_pStore->DeleteValue(kUser, strKey, QStringLiteral("TaskType")), kRegNotFound);
    // SetValue does not create missing keys; CreateKey has to come first.
    EXPECT_EQ(m_pStore->SetValue(kUser, QStringLiteral("No\\Such\\Key"), QStringLiteral("x"), value),
              kRegNotFound);

    // Written through a temporary file, readable by the user only, no temporary left behind.
    EXPECT_EQ(QFile(m_strPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // Hidden files are listed as well, so that a leftover whose name starts with a dot would be
    // seen. The lock file is expected to stay.
    const QStringList files = QDir(QFileInfo(m_strPath).path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files, QStringList({QStringLiteral("registry.xml"), QStringLiteral("registry.xml.lock")}));
}

TEST_F(FileStoreTest, KeyTrees)
{
    ASSERT_EQ(m_pStore->CreateKey(kUser, QStringLiteral("A\\B\\C")), kRegOk);
    // "a" finds the existing "A", so Second becomes a sibling of B and no second tree appears.
    ASSERT_EQ(m_pStore->CreateKey(kUser, QStringLiteral("a\\Second")), kRegOk);
    QStringList names;
    EXPECT_EQ(m_pStore->EnumSubKeys(kUser, QStringLiteral("A"), names), kRegOk);
    EXPECT_EQ(names, QStringList({QStringLiteral("B"), QStringLiteral("Second")}));
    EXPECT_EQ(m_pStore->EnumSubKeys(kUser, QStringLiteral("Missing"), names), kRegNotFound);
    EXPECT_FALSE(m_pStore->KeyExists(QvRegRoot::ClassesRoot, QStringLiteral("A")));

    // DeleteKey refuses a key that still has subkeys, so C has to go before B. DeleteTree below
    // removes a key with everything under it, but refuses the root itself.
    EXPECT_EQ(m_pStore->DeleteKey(kUser, QStringLiteral("A\\B")), kRegAccessDenied);
    EXPECT_EQ(m_pStore->DeleteKey(kUser, QStringLiteral("A\\B\\C")), kRegOk);
    EXPECT_EQ(m_pStore->DeleteKey(kUser, QStringLiteral("A\\B")), kRegOk);
    EXPECT_EQ(m_pStore->DeleteTree(kUser, QStringLiteral("A")), kRegOk);
    EXPECT_FALSE(m_pStore->KeyExists(kUser, QStringLiteral("a\\second")));
    EXPECT_EQ(m_pStore->DeleteTree(kUser, QStringLiteral("A")), kRegNotFound);
    EXPECT_EQ(m_pStore->DeleteTree(kUser, QString()), kRegAccessDenied);
}

TEST_F(FileStoreTest, AFileThatIsNoStoreIsNeverOverwritten)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(m_strPath).path()));
    QFile file(m_strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Both elements are left open, as in a file cut off halfway.
    file.write("<Registry><Key Name=\"HKEY_CURRENT_USER\">");
    file.close();
    const QByteArray before = FileBytes();

    QvRegValue value;
    // An unreadable file is reported differently from a missing value, so a caller cannot mistake
    // it for an empty store and start afresh over it.
    EXPECT_EQ(m_pStore->QueryValue(kUser, QString(), QStringLiteral("x"), value), kRegIoFailed);
    EXPECT_EQ(m_pStore->CreateKey(kUser, QStringLiteral("Software")), kRegIoFailed);
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(FileStoreTest, AFailedWriteKeepsTheOldFile)
{
    // The test keeps its own pointer to the object the store uses, so it can switch failure on
    // between two calls.
    auto pIo = std::make_shared<FailingIo>();
    QvFileRegistryStore store(m_strPath, pIo);
    ASSERT_EQ(store.CreateKey(kUser, QStringLiteral("Config")), kRegOk);
    ASSERT_EQ(store.SetValue(kUser, QStringLiteral("Config"), QStringLiteral("Kept"), QvRegValue::DWord(1)),
              kRegOk);
    const QByteArray before = FileBytes();
    pIo->m_bFail = true;
    EXPECT_EQ(store.SetValue(kUser, QStringLiteral("Config"), QStringLiteral("Lost"), QvRegValue::DWord(2)),
              kRegIoFailed);
    EXPECT_EQ(FileBytes(), before);
    // An operation that changes nothing writes nothing, so it cannot fail: a key that is there, a value
    // set to what it holds (its name in other letter case), but not a value of another type.
    EXPECT_EQ(store.CreateKey(kUser, QStringLiteral("Config")), kRegOk);
    EXPECT_EQ(store.SetValue(kUser, QStringLiteral("Config"), QStringLiteral("KEPT"), QvRegValue::DWord(1)),
              kRegOk);
    EXPECT_EQ(store.SetValue(kUser, QStringLiteral("Config"), QStringLiteral("Kept"),
                             QvRegValue::Text(QStringLiteral("1"))),
              kRegIoFailed);
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(FileStoreTest, TwoProcessesWritingAtOnceLoseNoValue)
{
    constexpr int kValues = 60;
    // Created before the fork, because SetValue in either process needs the key to be there.
    ASSERT_EQ(m_pStore->CreateKey(kUser, QStringLiteral("Shared")), kRegOk);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The prefix keeps the names of the two processes apart, so an update lost between reading and
    // rewriting the file shows up as a missing name.
    const char* who = child == 0 ? "child" : "parent";
    // Each process has its own store object, as two programs would.
    QvFileRegistryStore store(m_strPath);
    int nFailures = 0;
    for (int i = 0; i < kValues; ++i)
    {
        const QString strName = QStringLiteral("%1-%2").arg(QLatin1String(who)).arg(i);
        if (store.SetValue(kUser, QStringLiteral("Shared"), strName, QvRegValue::DWord(uint32_t(i))) !=
            kRegOk)
            ++nFailures;
    }
    // The child must leave by _exit: returning would run the rest of the test twice, and
    // destroying its copy of the fixture would delete the folder the parent is still using.
    if (child == 0)
        _exit(nFailures == 0 ? 0 : 1);
    int nStatus = 0;
    // Waiting here ensures that the child's writes are finished before the values are read back.
    ASSERT_EQ(waitpid(child, &nStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_EQ(nFailures, 0);

    for (const char* name : {"parent", "child"})
    {
        for (int i = 0; i < kValues; ++i)
        {
            QvRegValue value;
            ASSERT_EQ(m_pStore->QueryValue(kUser, QStringLiteral("Shared"),
                                           QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(i), value),
                      kRegOk)
                << name << " " << i;
            EXPECT_EQ(value, QvRegValue::DWord(uint32_t(i)));
        }
    }
}

TEST_F(FileStoreTest, ThreadsWritingAtOnceLoseNoValue)
{
    ASSERT_EQ(m_pStore->CreateKey(kUser, QStringLiteral("Threads")), kRegOk);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // t is captured by value because the loop changes it while earlier threads run. Results of
        // SetValue are not checked here; a failed write shows up as a missing value below.
        threads.emplace_back(
            [this, t]
            {
                QvFileRegistryStore store(m_strPath);
                for (int i = 0; i < 25; ++i)
                    store.SetValue(kUser, QStringLiteral("Threads"), QStringLiteral("t%1-%2").arg(t).arg(i),
                                   QvRegValue::DWord(uint32_t(i)));
            });
    }
    // Joined before reading, so that all 4 x 25 = 100 values have been attempted, and before the
    // fixture the threads point to goes away.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
    {
        for (int i = 0; i < 25; ++i)
        {
            QvRegValue value;
            EXPECT_EQ(m_pStore->QueryValue(kUser, QStringLiteral("Threads"),
                                           QStringLiteral("t%1-%2").arg(t).arg(i), value),
                      kRegOk);
        }
    }
}

TEST_F(FileStoreTest, KeysHandTheirOpeningOver)
{
    QvRegKey key;
    // A key that was never opened refuses writes with an error of its own.
    EXPECT_EQ(key.SetDWORDValue(QStringLiteral("x"), 1), kRegInvalidParameter);
    EXPECT_EQ(key.Open(kUser, QStringLiteral("Software"), m_pStore), kRegNotFound);
    EXPECT_FALSE(key.IsOpen());
    ASSERT_EQ(key.Create(kUser, QStringLiteral("Software"), m_pStore), kRegOk);

    QvRegKey child;
    ASSERT_EQ(child.Create(key, QStringLiteral("Child")), kRegOk);
    EXPECT_EQ(child.Path(), QStringLiteral("Software\\Child"));
    EXPECT_EQ(child.SetStringValue(QString(), QStringLiteral("text")), kRegOk);
    // A failed Open leaves the key on what it had open before.
    EXPECT_EQ(child.Open(key, QStringLiteral("Missing")), kRegNotFound);
    EXPECT_EQ(child.Path(), QStringLiteral("Software\\Child"));

    QString strName;
    EXPECT_EQ(key.EnumKey(0, strName), kRegOk);
    EXPECT_EQ(strName, QStringLiteral("Child"));
    EXPECT_EQ(key.EnumKey(1, strName), kRegNoMoreItems);

    // Copying moves the opening: the source is closed, so only one object holds it. Assignment
    // below works the same way.
    QvRegKey taken(child);
    EXPECT_FALSE(child.IsOpen());
    QvRegValue value;
    EXPECT_EQ(taken.QueryValue(QString(), value), kRegOk);
    EXPECT_EQ(value.m_strText, QStringLiteral("text"));
    child = taken;
    EXPECT_FALSE(taken.IsOpen());
    EXPECT_TRUE(child.IsOpen());

    // An open key does not keep its entry alive; the deletion succeeds and later queries through
    // the handle find nothing.
    EXPECT_EQ(key.DeleteSubKey(QStringLiteral("Child")), kRegOk);
    EXPECT_EQ(child.QueryValue(QString(), value), kRegNotFound);
    EXPECT_EQ(key.RecurseDeleteKey(QString()), kRegInvalidParameter);
}

namespace
{
// A store file whose current-user root holds a chain of nDepth nested keys, the deepest with a value.
QByteArray NestedStore(int nDepth)
{
    // The root element is not counted in nDepth: a depth of 2 puts two "k" keys inside it, reached
    // by the path NestedPath(2), "k\k".
    QByteArray text = "<Registry><Key Name=\"HKEY_CURRENT_USER\">";
    for (int i = 0; i < nDepth; ++i)
        text += "<Key Name=\"k\">";
    text += "<Value Name=\"v\" Type=\"dword\">7</Value>";
    for (int i = 0; i < nDepth; ++i)
        text += "</Key>";
    return text + "</Key></Registry>";
}

QString NestedPath(int nDepth)
{
    QStringList parts;
    for (int i = 0; i < nDepth; ++i)
        parts.append(QStringLiteral("k"));
    return parts.join(QLatin1Char('\\'));
}
} // namespace

TEST_F(FileStoreTest, KeysNestedTooDeepAreRefusedAndTheFileKept)
{
    const int kMax = QvRegistryTree::kMaxKeyDepth;
    struct Case
    {
        int nDepth;
        bool bReadable;
    };
    // The limit itself, one level past it, and a depth at which a reader recursing without a limit
    // could run out of stack.
    for (const Case& c : {Case{kMax, true}, Case{kMax + 1, false}, Case{40000, false}})
    {
        SCOPED_TRACE(c.nDepth);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_strPath).path()));
        QFile file(m_strPath);
        // Truncating matters because each round replaces the file of the round before.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(NestedStore(c.nDepth));
        file.close();
        const QByteArray before = FileBytes();

        QvRegValue value;
        // The path is capped at the limit, so that a refusal comes from the file's depth and not
        // from too long a path.
        const long nQuery = m_pStore->QueryValue(kUser, NestedPath(std::min(c.nDepth, kMax)), "v", value);
        const long nSet = m_pStore->CreateKey(kUser, QStringLiteral("Software"));
        if (c.bReadable)
        {
            EXPECT_EQ(nQuery, kRegOk);
            EXPECT_EQ(value.m_nDWord, 7u);
            EXPECT_EQ(nSet, kRegOk);
        }
        else
        {
            EXPECT_EQ(nQuery, kRegIoFailed);
            EXPECT_EQ(nSet, kRegIoFailed);
            // Compared inside EXPECT_TRUE so that a failure does not print both contents; at 40000
            // levels of 20 bytes each that is about 800,000 bytes apiece.
            EXPECT_TRUE(FileBytes() == before);
        }
    }

    // Nor can a key that deep be made, so the store never writes a file it would refuse.
    QFile::remove(m_strPath);
    // With the refused file removed, the store starts empty again; otherwise this call would fail
    // with kRegIoFailed like those above.
    EXPECT_EQ(m_pStore->CreateKey(kUser, NestedPath(kMax)), kRegOk);
    EXPECT_EQ(m_pStore->CreateKey(kUser, NestedPath(kMax + 1)), kRegInvalidParameter);
    EXPECT_TRUE(m_pStore->KeyExists(kUser, NestedPath(kMax)));
}
