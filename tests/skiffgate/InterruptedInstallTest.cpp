#include "tests/skiffgate/UpdateServerFixture.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
// A temporary folder in memory where the system has one: the test writes the 300-record journal some
// fifty thousand times.
QString FastTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return QStringLiteral("/dev/shm/skiffgate-kill-XXXXXX");
    return QString();
}

// The bytes of a file in a snapshot, and its permission bits.
QByteArray Content(const QByteArray& value)
{
    return value.mid(value.indexOf(':') + 1);
}

QByteArray Permissions(const QByteArray& value)
{
    return value.left(value.indexOf(':'));
}

bool HardLink(const QString& strFrom, const QString& strTo)
{
    return ::link(QFile::encodeName(strFrom).constData(), QFile::encodeName(strTo).constData()) == 0;
}

// A copy of the tree that shares the files: every write of the engine replaces a file whole (a new file
// renamed over the old), so the copy keeps the state of the moment it was made.
bool LinkTree(const QString& strFrom, const QString& strTo)
{
    if (!QDir().mkpath(strTo))
        return false;
    QDirIterator it(strFrom, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString strPath = it.next();
        const QString strCopy = strTo + strPath.mid(strFrom.size());
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? !QDir().mkpath(strCopy)
                                                                : !HardLink(strPath, strCopy))
            return false;
    }
    return true;
}

// Puts the folder in place of the other, keeping the other below the trash folder.
bool Swap(const QString& strLive, const QString& strReplacement, const QString& strTrash)
{
    return QDir().mkpath(strTrash) && QDir().rename(strLive, strTrash + u'/' + strLive.section(u'/', -1)) &&
           QDir().rename(strReplacement, strLive);
}

// The update: 300 files of every kind a program folder sees.
struct UpdateFixture
{
    QList<PublishedFile> m_files;
    // What the program folder holds before and after.
    QMap<QString, QByteArray> m_before;

    static PublishedFile File(const QString& strSource, const QByteArray& content, int nMode,
                              const QString& strVersion = QString())
    {
        PublishedFile file;
        file.m_strSource = strSource;
        file.m_content = content;
        file.m_nMode = nMode;
        file.m_strVersion = strVersion;
        return file;
    }

    static QByteArray Tool(int i, const char* pszVersion)
    {
        return "#!/bin/sh\necho tool " + QByteArray::number(i) + ' ' + pszVersion + '\n';
    }

    void Make(const QString& strApp)
    {
        WriteFile(strApp + QStringLiteral("/corvane"), "#!/bin/sh\n");
        WriteFile(strApp + QStringLiteral("/corvane.version"), "[General]\nFileVersion=1.0\n");
        for (int i = 0; i < 300; ++i)
        {
            const QString n = QString::number(i);
            switch (i % 6)
            {
            case 0: // replaced
                WriteFile(strApp + QStringLiteral("/bin/f") + n + QStringLiteral(".so"), "old " + n.toUtf8());
                m_files.append(
                    File(QStringLiteral("\\bin\\f") + n + QStringLiteral(".so"), "new " + n.toUtf8(), 2));
                break;
            case 1: // added in folders that are made for it
                m_files.append(File(QStringLiteral("\\new\\d") + n + QStringLiteral("\\deep\\f") + n +
                                        QStringLiteral(".dat"),
                                    "added " + n.toUtf8(), 2));
                break;
            case 2: // deleted
                WriteFile(strApp + QStringLiteral("/old/f") + n + QStringLiteral(".txt"),
                          "gone " + n.toUtf8());
                m_files.append(File(QStringLiteral("\\old\\f") + n + QStringLiteral(".txt"), "", 4));
                break;
            case 3: // replaced, the same file name in many folders
                WriteFile(strApp + QStringLiteral("/a/") + n + QStringLiteral("/same.dat"),
                          "old same " + n.toUtf8());
                m_files.append(File(QStringLiteral("\\a\\") + n + QStringLiteral("\\same.dat"),
                                    "new same " + n.toUtf8(), 3));
                break;
            case 4: // added beside existing files, by version
                m_files.append(File(QStringLiteral("\\bin\\n") + n + QStringLiteral(".so"),
                                    "added " + n.toUtf8(), 1, QStringLiteral("1.1")));
                break;
            default: // a program replaced: it stays runnable
            {
                const QString strTool = strApp + QStringLiteral("/bin/tool") + n;
                WriteFile(strTool, Tool(i, "1.0"));
                QFile::setPermissions(strTool, QFile::permissions(strTool) | QFile::ExeOwner |
                                                   QFile::ExeGroup | QFile::ExeOther);
                m_files.append(File(QStringLiteral("\\bin\\tool") + n, Tool(i, "1.1"), 2));
                break;
            }
            }
        }
        m_before = Snapshot(strApp);
    }
};
} // namespace

class InterruptedInstall : public UpdateServer
{
protected:
    // A 300-file update downloaded and ready, the program folder in memory where possible.
    void ReadyUpdate()
    {
        Prepare(FastTemplate());
        m_update.Make(m_strApp);
        Publish(kFolder, m_update.m_files);
        QStringList folders;
        QString strReached;
        ASSERT_EQ(Fetch(1, QStringLiteral("1.0"), folders, strReached), 4);
        ASSERT_EQ(Download(1, QStringLiteral("1.0")), 0);
        ASSERT_EQ(Ready(1, QStringLiteral("1.0"), folders, strReached), 0);
        ASSERT_EQ(folders, QStringList{kFolder});
    }

    int Rollback()
    {
        QString strProduct;
        QString strUser;
        return m_pEngine->UpdRollback(strProduct, strUser, m_strBackup);
    }

    const QString kFolder = QStringLiteral("1-6.1-1.0-1.1-N");
    UpdateFixture m_update;
};

// The launcher is killed at each record of a 300-file install, at every kind of point in turn: after the
// backup, after the journal says the change has begun, after the change, after the journal says it is
// done. The rollback then leaves the program folder as it was, byte for byte, with no new file or folder.
TEST_F(InterruptedInstall, KilledAtEveryJournalRecordRollsBackToTheOldTree)
{
    ReadyUpdate();
    // One install; at each chosen point its program and backup folders are kept as a launcher killed
    // there would leave them. A launcher killed while it copies a file leaves the copy's temporary beside
    // it: the states where a copy has begun get one.
    const QString strStates = m_pTmp->filePath(QStringLiteral("states"));
    QList<LogRecord> records;
    QStringList states;
    QStringList temporaries;
    const auto keep = [&](const QString& strTemporary)
    {
        const QString strState = strStates + u'/' + QString::number(states.size());
        EXPECT_TRUE(LinkTree(m_strApp, strState + QStringLiteral("/app")));
        EXPECT_TRUE(
            LinkTree(m_strBackup + QStringLiteral("/Backup"), strState + QStringLiteral("/backup/Backup")));
        const QString strJournal = m_strBackup + QStringLiteral("/LogFile.xml");
        EXPECT_TRUE(!QFileInfo::exists(strJournal) ||
                    HardLink(strJournal, strState + QStringLiteral("/backup/LogFile.xml")));
        states.append(strState);
        temporaries.append(strTemporary);
    };
    m_pEngine->SetWriteHook(
        [&](int nRecord, InstallWrite eWrite)
        {
            if (nRecord < 0)
            {
                // The journal before the first change: with nothing planned, then with the plan.
                if (records.isEmpty())
                    keep(QString());
                return true;
            }
            if (records.isEmpty())
            {
                LogFile journal;
                EXPECT_EQ(XmlReader::LoadFile(m_strBackup + QStringLiteral("/LogFile.xml"), journal), 0);
                records = journal.LogRecords;
            }
            const LogRecord& record = records.at(nRecord);
            QList<InstallWrite> points{InstallWrite::Journal};
            if (record.EventMode == 1 || record.EventMode == 2)
                points = {InstallWrite::Backup, InstallWrite::Begun, InstallWrite::Change,
                          InstallWrite::Journal};
            else if (record.EventMode == 3)
                points = {InstallWrite::Begun, InstallWrite::Change, InstallWrite::Journal};
            if (eWrite == points[nRecord % points.size()])
                keep(eWrite == InstallWrite::Begun && record.EventMode != 2
                         ? record.TargetPath + QStringLiteral(".4242.tmp")
                         : QString());
            return true;
        });
    QString strProduct;
    QString strUser;
    ASSERT_EQ(Install(1, strProduct, strUser), 0);
    m_pEngine->SetWriteHook(nullptr);
    ASSERT_EQ(records.size(), 300);
    ASSERT_EQ(states.size(), 302);
    const QMap<QString, QByteArray> after = Snapshot(m_strApp);
    EXPECT_EQ(Content(after.value(QStringLiteral("/bin/f0.so"))), QByteArray("new 0"));
    EXPECT_EQ(Content(after.value(QStringLiteral("/new/d1/deep/f1.dat"))), QByteArray("added 1"));
    EXPECT_FALSE(after.contains(QStringLiteral("/old/f2.txt")));
    EXPECT_EQ(Content(after.value(QStringLiteral("/bin/tool5"))), UpdateFixture::Tool(5, "1.1"));
    EXPECT_EQ(Permissions(after.value(QStringLiteral("/bin/tool5"))),
              Permissions(m_update.m_before.value(QStringLiteral("/bin/tool5"))))
        << "a replaced program keeps its permissions";

    // Each state in place of the folders, then the rollback.
    const QString strTrash = m_pTmp->filePath(QStringLiteral("trash"));
    for (qsizetype i = 0; i < states.size(); ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Swap(m_strApp, states[i] + QStringLiteral("/app"), strTrash));
        ASSERT_TRUE(Swap(m_strBackup, states[i] + QStringLiteral("/backup"), strTrash));
        if (!temporaries[i].isEmpty())
            WriteFile(temporaries[i], "half a copy");
        ASSERT_EQ(Rollback(), 0);
        const QMap<QString, QByteArray> tree = Snapshot(m_strApp);
        EXPECT_EQ(tree, m_update.m_before);
        if (tree != m_update.m_before)
            break;
        ASSERT_TRUE(QDir(strTrash).removeRecursively());
    }
}

// A launcher stopped at any point of a record and started again finishes the install: a step journalled
// as begun is made again from its backup, a step done is not repeated.
TEST_F(InterruptedInstall, StoppedInstallResumesToTheSameTree)
{
    ReadyUpdate();
    QString strProduct;
    QString strUser;
    // The changes an install makes, counted in its report: copies and deletions.
    const auto changes = [this]
    {
        int nChanges = 0;
        for (const CReportRecord& record : m_report.Records())
            nChanges += record.m_strDescription.startsWith(QStringLiteral("复制")) ||
                        record.m_strDescription.startsWith(QStringLiteral("删除"));
        m_report.Clear();
        return nChanges;
    };
    m_report.Clear();
    ASSERT_EQ(Install(1, strProduct, strUser), 0);
    const int nChanges = changes();
    const QMap<QString, QByteArray> after = Snapshot(m_strApp);
    ASSERT_EQ(Rollback(), 0);
    ASSERT_EQ(Snapshot(m_strApp), m_update.m_before);

    const struct
    {
        int m_nRecord;
        InstallWrite m_eWrite;
    } stops[] = {{-1, InstallWrite::Journal}, {120, InstallWrite::Backup},  {121, InstallWrite::Begun},
                 {122, InstallWrite::Change}, {123, InstallWrite::Journal}, {127, InstallWrite::Change}};
    for (const auto& stop : stops)
    {
        SCOPED_TRACE(stop.m_nRecord);
        ASSERT_EQ(m_pEngine->UpdClearRollbackFolder(m_strBackup), 0);
        bool bStopped = false;
        m_pEngine->SetWriteHook(
            [&](int nRecord, InstallWrite eWrite)
            {
                bStopped = bStopped || (nRecord == stop.m_nRecord && eWrite == stop.m_eWrite);
                return !bStopped;
            });
        m_report.Clear();
        EXPECT_EQ(Install(1, strProduct, strUser), 2);
        ASSERT_TRUE(bStopped);
        m_pEngine->SetWriteHook(nullptr);
        const int nBefore = changes();
        ASSERT_EQ(Install(1, strProduct, strUser), 0);
        EXPECT_EQ(Snapshot(m_strApp), after);
        // Only a change stopped after it was made, before the journal said so, is made again.
        EXPECT_EQ(nBefore + changes(), nChanges + (stop.m_eWrite == InstallWrite::Change ? 1 : 0));
        ASSERT_EQ(Rollback(), 0);
        ASSERT_EQ(Snapshot(m_strApp), m_update.m_before);
    }
}
