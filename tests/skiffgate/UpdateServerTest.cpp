/*
 * Takes the update engine through whole update cycles and checks its return codes, its report and
 * the bytes on disk. A typical test publishes signed folders and then calls Fetch, Download, Ready
 * and Install, sometimes followed by UpdRollback. The order matters, because the later steps work
 * from the download cache and the rollback works from the journal LogFile.xml in the backup
 * folder. Tests of refused input take a Snapshot of the program folder first and compare it
 * afterwards, so that a refusal is shown to change nothing. Numbers given to m_report.Contains are
 * report records, apart from the codes the calls return.
 */
#include "skiffgate/config/LauncherConfig.h"
#include "skiffgate/config/Report.h"
#include "skiffgate/engine/ProgressMeter.h"
#include "skiffgate/engine/UpdEngine.h"
#include "tests/skiffgate/UpdateServerFixture.h"
#include "tests/support/Patience.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>

// One product goes through the full cycle. The install has to end at the state of the last folder
// in the chain, and the rollback at the state before the first one, not at 1.1 in between.
TEST_F(UpdateServer, ListChooseDownloadInstallAndRollBack)
{
    PublishRegular();
    // A user patch, kind U, with 2.5 as both from- and to-version. It is asked for with kind 2 and
    // stays out of the product chain of kind 1.
    Publish(QStringLiteral("1-6.1-2.5-2.5-U"),
            {{QStringLiteral("\\user\\patch.cfg"), "patch", 2, {}, {}, {}}});
    // Not offered: a newer system, a malformed name, a folder without a strategy.
    Publish(QStringLiteral("1-10.0-1.2-1.3-N"),
            {{QStringLiteral("\\bin\\core.so"), "core 1.3", 2, {}, {}, {}}});
    // Four fields instead of five: Publish cuts the name by position, so "N" ends up as the
    // to-version and the kind stays empty.
    Publish(QStringLiteral("1-6.1-1.2-N"), {{QStringLiteral("\\bin\\core.so"), "bad", 2, {}, {}, {}}});
    // Leads from 1.2 to 1.4, so it would lengthen the chain if it counted. The reached version of
    // 1.2 below shows that it does not.
    QDir().mkpath(ServerFolder(QStringLiteral("1-6.1-1.2-1.4-N")));

    QStringList folders;
    QString strReached;
    ASSERT_EQ(Fetch(1, QStringLiteral("1.0"), folders, strReached), 4);
    // The order is that of installing: the to-version of each folder is the from-version of the
    // next.
    EXPECT_EQ(folders, (QStringList{QStringLiteral("1-6.1-1.0-1.1-N"), QStringLiteral("1-6.1-1.1-1.2-N")}));
    EXPECT_EQ(strReached, QStringLiteral("1.2"));
    EXPECT_TRUE(QFile::exists(m_strCache + QStringLiteral("/1-6.1-1.0-1.1-N/UpdateStrategy.xml")));
    // The patch is offered to user version 0 although its from-version is 2.5, so a user patch
    // need not start at the present version as a product update does.
    ASSERT_EQ(Fetch(2, QStringLiteral("0"), folders, strReached), 4);
    EXPECT_EQ(folders, QStringList{QStringLiteral("1-6.1-2.5-2.5-U")});
    // From 1.2 only the three folders that are not offered lead on, and from 0.9 no folder starts
    // at all. The two situations have different codes, 2 and 1.
    EXPECT_EQ(Fetch(1, QStringLiteral("1.2"), folders, strReached), 2);
    EXPECT_EQ(Fetch(1, QStringLiteral("0.9"), folders, strReached), 1);

    // Nothing is ready before the files are downloaded.
    ASSERT_EQ(Ready(1, QStringLiteral("1.0"), folders, strReached), 0);
    EXPECT_TRUE(folders.isEmpty());
    EXPECT_EQ(Download(1, QStringLiteral("1.0")), 0);
    EXPECT_EQ(Download(2, QStringLiteral("0")), 0);
    ASSERT_EQ(Ready(1, QStringLiteral("1.0"), folders, strReached), 0);
    EXPECT_EQ(folders.size(), 2);
    EXPECT_EQ(strReached, QStringLiteral("1.2"));
    EXPECT_EQ(ReadAll(CachedFile(QStringLiteral("1-6.1-1.0-1.1-N"), QStringLiteral("plugins/new/p.so"))),
              QByteArray("plugin"));

    QString strProduct;
    QString strUser;
    // Asked for kind 1, the install also puts in the downloaded user patch: strUser comes back as
    // 2.5 and patch.cfg is in place.
    ASSERT_EQ(Install(1, strProduct, strUser), 0);
    EXPECT_EQ(strProduct, QStringLiteral("1.2"));
    EXPECT_EQ(strUser, QStringLiteral("2.5"));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/bin/core.so")), QByteArray("core 1.2"));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/plugins/new/p.so")), QByteArray("plugin"));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/doc/readme.txt")), QByteArray("readme 1.2"));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/user/patch.cfg")), QByteArray("patch"));
    EXPECT_FALSE(QFile::exists(m_strApp + QStringLiteral("/gone.txt")));
    // The first folder lists both of these, but the install keeps the launcher's own files out of
    // the program folder.
    EXPECT_FALSE(QFile::exists(m_strApp + QStringLiteral("/LauncherSupport")));
    EXPECT_FALSE(QFile::exists(m_strApp + QStringLiteral("/skiffgate")));

    LogFile journal;
    ASSERT_EQ(XmlReader::LoadFile(m_strBackup + QStringLiteral("/LogFile.xml"), journal), 0);
    // End is "1" after an install that ran to its end; a cancelled one leaves "0". CurVersion
    // names the last folder of the product chain, not the user patch installed with it.
    EXPECT_EQ(journal.End, QStringLiteral("1"));
    EXPECT_EQ(journal.CurVersion, QStringLiteral("1-6.1-1.1-1.2-N"));
    // core.so is in both folders but has one record. With p.so, gone.txt, readme.txt and patch.cfg
    // that makes five, and the launcher's two files have none.
    ASSERT_EQ(journal.LogRecords.size(), 5) << "one record per target";
    QStringList backups;
    for (const LogRecord& record : journal.LogRecords)
    {
        EXPECT_EQ(record.Result, 1) << record.TargetPath.toStdString();
        backups.append(record.BackupPath);
    }
    // Two targets sharing a backup path would overwrite each other's old bytes, and the rollback
    // would then restore the wrong file.
    backups.removeDuplicates();
    EXPECT_EQ(backups.size(), 5) << "each target has a backup of its own";

    QString strBefore;
    ASSERT_EQ(m_pEngine->UpdRollback(strBefore, strUser, m_strBackup), 0);
    // The user version from before the install, which is the "0" the Install helper passes by
    // default.
    EXPECT_EQ(strUser, QStringLiteral("0"));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/bin/core.so")), QByteArray("old core"));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/doc/readme.txt")), QByteArray("old readme"));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/gone.txt")), QByteArray("to delete"));
    EXPECT_FALSE(QFileInfo::exists(m_strApp + QStringLiteral("/plugins"))) << "the new folder tree goes";
    EXPECT_FALSE(QFileInfo::exists(m_strApp + QStringLiteral("/user")));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/.keep")), QByteArray("dot"));
    // Rolling back a second time has to succeed as well and leave the restored files as they are.
    EXPECT_EQ(m_pEngine->UpdRollback(strBefore, strUser, m_strBackup), 0);
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/bin/core.so")), QByteArray("old core"));
}

// A cancelled install leaves a journal from which the next Install carries on. Records with Result
// 1 count as finished and are not done again.
TEST_F(UpdateServer, InterruptedInstallResumesWithoutRedoingFinishedSteps)
{
    PublishRegular();
    DownloadRegular();

    // Two questions are answered with 1, which lets two steps finish; the third gets 0 and stops
    // the install with code 14.
    CancellingMeter cancelling(2);
    cancelling.SetDialog(&m_model);
    m_pEngine->SetProgressMeter(&cancelling);
    QString strProduct;
    QString strUser;
    EXPECT_EQ(Install(1, strProduct, strUser), 14);
    LogFile journal;
    ASSERT_EQ(XmlReader::LoadFile(m_strBackup + QStringLiteral("/LogFile.xml"), journal), 0);
    EXPECT_EQ(journal.End, QStringLiteral("0"));
    int nDone = 0;
    for (const LogRecord& record : journal.LogRecords)
        nDone += record.Result == 1;
    EXPECT_EQ(nDone, 2);

    // The cancelling meter has used up its answers and would stop the resumed install at once. It
    // also lives only as long as this test's body, so the engine should not keep it.
    m_pEngine->SetProgressMeter(&m_meter);
    // Without this the copies made before the cancel would be counted below too.
    m_report.Clear();
    ASSERT_EQ(Install(1, strProduct, strUser), 0);
    int nCopies = 0;
    for (const CReportRecord& record : m_report.Records())
        nCopies += record.m_strDescription.startsWith(QStringLiteral("复制"));
    // Of the four targets core.so and p.so were finished and gone.txt is a delete, so readme.txt
    // is the one copy left.
    EXPECT_EQ(nCopies, 1) << "the replaced core and the added plugin are not copied again";
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/bin/core.so")), QByteArray("core 1.2"));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/plugins/new/p.so")), QByteArray("plugin"));

    // A finished journal starts a fresh one at the next install.
    ASSERT_EQ(Install(1, strProduct, strUser), 0);
    ASSERT_EQ(XmlReader::LoadFile(m_strBackup + QStringLiteral("/LogFile.xml"), journal), 0);
    QString strBefore;
    // The install just before this found core 1.2 in place and backed that up, so the rollback
    // ends there and not at the first "old core".
    ASSERT_EQ(m_pEngine->UpdRollback(strBefore, strUser, m_strBackup), 0);
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/bin/core.so")), QByteArray("core 1.2"))
        << "the last install's backups are its own";
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/plugins/new/p.so")), QByteArray("plugin"))
        << "an earlier install's records are not undone from a later journal";
}

// The journal lies where the user's other programs can write: records added or changed there never make
// the rollback touch anything outside the program folder or restore a backup the install did not keep.
TEST_F(UpdateServer, RollbackTouchesOnlyTheProgramFolderAndItsOwnBackups)
{
    PublishRegular();
    DownloadRegular();
    QString strProduct;
    QString strUser;
    ASSERT_EQ(Install(1, strProduct, strUser), 0);
    const QString strJournal = m_strBackup + QStringLiteral("/LogFile.xml");
    LogFile journal;
    ASSERT_EQ(XmlReader::LoadFile(strJournal, journal), 0);

    // This file gives the added records something outside to aim at. The two planted files serve
    // as their backups, one in the Backup folder and one beside it.
    WriteFile(m_strOutside + QStringLiteral("/other.txt"), "other");
    WriteFile(m_strBackup + QStringLiteral("/Backup/planted.txt"), "planted");
    WriteFile(m_strBackup + QStringLiteral("/planted.txt"), "planted");
    // Appends a record that passes for a finished step, since Result is 1. The calls below use
    // mode 3 without a backup path for a target the rollback would delete, and modes 1 and 2 with
    // a path for one it would overwrite.
    const auto added = [&](const QString& strTarget, int nMode, const QString& strBackupPath,
                           const QString& strNewFolder = QString())
    {
        LogRecord record;
        record.TargetPath = strTarget;
        record.BackupPath = strBackupPath;
        record.NewFolder = strNewFolder;
        record.EventMode = nMode;
        record.Result = 1;
        journal.LogRecords.append(record);
    };
    // Deleting a file outside, overwriting one outside with a planted backup, a file outside reached
    // through the program folder's path, and a folder outside removed for a file inside.
    added(m_strOutside + QStringLiteral("/secret.txt"), 3, QString());
    added(m_strOutside + QStringLiteral("/other.txt"), 1,
          m_strBackup + QStringLiteral("/Backup/planted.txt"));
    // The text of this path begins with the program folder, so comparing prefixes alone would let
    // it through. Only resolving the ".." shows that it leads outside.
    added(m_strApp + QStringLiteral("/../outside/other.txt"), 2,
          m_strBackup + QStringLiteral("/planted.txt"));
    added(m_strApp + QStringLiteral("/plugins/x.so"), 3, QString(), m_strOutside);
    // A target inside whose backup is not the one kept for it: the readme would get the core's old file.
    for (LogRecord& record : journal.LogRecords)
        if (record.TargetPath.endsWith(QStringLiteral("readme.txt")))
            record.BackupPath = m_strBackup + QStringLiteral("/Backup/bin/core.so");
    // Saved over the install's own journal, so the rollback reads the genuine and the added
    // records together.
    ASSERT_EQ(SaveXmlFile(journal, strJournal), 0);
    WriteFile(m_strApp + QStringLiteral("/plugins/new/mine.txt"), "user's own file");
    // Taken after other.txt is written, so the comparison covers both files the added records aim
    // at.
    const QMap<QString, QByteArray> outside = Snapshot(m_strOutside);

    m_report.Clear();
    QString strBefore;
    EXPECT_EQ(m_pEngine->UpdRollback(strBefore, strUser, m_strBackup), 0)
        << "the refused records are reported, the rest is rolled back";
    // Refused records leave 27 in the report while the result stays 0, so a caller who wants to
    // know of them has to read the report.
    EXPECT_TRUE(m_report.Contains(27));
    EXPECT_EQ(Snapshot(m_strOutside), outside);
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/bin/core.so")), QByteArray("old core"));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/gone.txt")), QByteArray("to delete"));
    // Refusing the record leaves the installed version in place; the rollback does not search for
    // the right backup itself.
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/doc/readme.txt")), QByteArray("readme 1.2"));
    EXPECT_FALSE(QFile::exists(m_strApp + QStringLiteral("/plugins/new/p.so")));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/plugins/new/mine.txt")), QByteArray("user's own file"))
        << "a folder the install made keeps what the user put there";
}

// What the rollback cannot do is reported; what there is nothing to do for is no failure.
TEST_F(UpdateServer, RollbackWithoutJournalOrBackup)
{
    QString strBefore;
    // Set to a value first, so that the empty string below shows that the rollback cleared it.
    QString strUser = QStringLiteral("x");
    const QMap<QString, QByteArray> app = Snapshot(m_strApp);
    EXPECT_EQ(m_pEngine->UpdRollback(strBefore, strUser, m_strBackup), 0) << "no install, nothing to undo";
    EXPECT_TRUE(strUser.isEmpty());
    EXPECT_EQ(Snapshot(m_strApp), app);
    // The elements are never closed, so the file exists but cannot be parsed. A missing journal
    // means there was no install and gives 0; an unreadable one gives 18, because what it recorded
    // is unknown.
    WriteFile(m_strBackup + QStringLiteral("/LogFile.xml"), "<LogFile><LogRecords>");
    EXPECT_EQ(m_pEngine->UpdRollback(strBefore, strUser, m_strBackup), 18) << "a journal that does not read";
    // A folder other than the configured RollBackPath is refused with the same code.
    EXPECT_EQ(m_pEngine->UpdRollback(strBefore, strUser, QStringLiteral("/tmp")), 18);

    PublishRegular();
    DownloadRegular();
    QString strProduct;
    // The unreadable journal still lies in the backup folder at this point, and a new install has
    // to succeed in spite of it.
    ASSERT_EQ(Install(1, strProduct, strUser), 0);
    // With its backup gone, gone.txt cannot come back, which gives 15. The old core is restored
    // all the same, so one failed record does not stop the others.
    ASSERT_TRUE(QFile::remove(m_strBackup + QStringLiteral("/Backup/gone.txt")));
    m_report.Clear();
    EXPECT_EQ(m_pEngine->UpdRollback(strBefore, strUser, m_strBackup), 15);
    EXPECT_TRUE(m_report.Contains(15));
    EXPECT_FALSE(QFile::exists(m_strApp + QStringLiteral("/gone.txt")));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/bin/core.so")), QByteArray("old core"));
}

// Whoever can publish on the update area can put any signed description under any folder name: the
// description must say what the name says, and no update takes the product or the user patch back.
TEST_F(UpdateServer, SignedDescriptionsSpeakForTheirFolderAndNeverGoBack)
{
    // m_nFetch is the code expected from Fetch and m_nRecorded the record expected in the report,
    // where -1 means that none is looked for. Without a tweak the description says just what the
    // folder name says.
    struct Case
    {
        const char* m_pszName;
        const char* m_pszFolder;
        int m_nKind;
        std::function<void(UpdateStrategy&)> m_tweak;
        int m_nFetch;
        int m_nRecorded;
    };
    // Two groups: where Fetch gives 3 with record 30, the signed description disagrees with the
    // folder name; where it gives 2, they agree but lead to a version no higher than the present
    // 1.0. The signature is valid in both, since the tweak runs before signing, so it cannot be
    // what decides.
    const Case cases[] = {
        {"an old update replayed under a new folder name", "1-6.1-1.0-1.5-N", 1,
         [](UpdateStrategy& strategy)
         {
             // The name offers 1.0 to 1.5 while the signed content goes from 0.8 to 0.9. Going by
             // the name alone would install the older files.
             strategy.UpdProduct.PrevVersion = QStringLiteral("0.8");
             strategy.UpdProduct.Version = QStringLiteral("0.9");
         },
         3, 30},
        {"a folder name promising another version", "1-6.1-1.0-2.0-N", 1,
         [](UpdateStrategy& strategy) { strategy.UpdProduct.Version = QStringLiteral("1.1"); }, 3, 30},
        {"another product's description", "1-6.1-1.0-1.1-N", 1,
         [](UpdateStrategy& strategy) { strategy.UpdProduct.Name = QStringLiteral("Other"); }, 3, 30},
        {"a user patch's description as a product update", "1-6.1-1.0-1.1-N", 1,
         [](UpdateStrategy& strategy)
         { strategy.UpdProduct.PrevVersion = strategy.UpdProduct.Version = QStringLiteral("2.5"); },
         3, 30},
        {"a folder name claiming another kind", "1-6.1-1.0-1.1-M", 1,
         [](UpdateStrategy& strategy) { strategy.UpdProduct.Kind = QStringLiteral("N"); }, 3, 30},
        {"a folder name claiming a lower system version", "1-5.1-1.0-1.1-N", 1,
         [](UpdateStrategy& strategy) { strategy.UpdProduct.LowestSystemVersion = QStringLiteral("6.1"); }, 3,
         30},
        {"a description that does not say its kind and system version", "1-6.1-1.0-1.1-N", 1,
         [](UpdateStrategy& strategy)
         {
             // Empty fields count as a disagreement with the name, not as a match for anything.
             strategy.UpdProduct.Kind.clear();
             strategy.UpdProduct.LowestSystemVersion.clear();
         },
         3, 30},
        {"a user patch's description under a product update's name", "1-6.1-1.0-1.1-N", 1,
         [](UpdateStrategy& strategy) { strategy.UpdProduct.Kind = QStringLiteral("U"); }, 3, 30},
        {"a signed update to an older version", "1-6.1-1.0-0.9-N", 1, nullptr, 2, 31},
        {"a signed update to the same version", "1-6.1-1.0-1.0-M", 1, nullptr, 2, 31},
        {"a user patch leaving an older user version", "1-6.1-2.0-0.5-U", 2, nullptr, 2, -1},
        {"a user patch to an older user version", "1-6.1-0.5-0.5-U", 2, nullptr, 2, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        // A new product name keeps the folder of the previous case out of this one's listing, and
        // the new program folder starts unchanged.
        Prepare();
        m_report.Clear();
        const QString strFolder = QString::fromLatin1(c.m_pszFolder);
        Publish(strFolder, {{QStringLiteral("\\bin\\core.so"), "evil core", 2, {}, {}, {}}}, *s_pTrusted,
                c.m_tweak);
        const QMap<QString, QByteArray> app = Snapshot(m_strApp);
        // Serves as product version for kind 1 and as user version for kind 2. Install always
        // passes 1.0 as the product version and takes this one as the user version.
        const QString strVersion = QStringLiteral("1.0");
        QStringList folders;
        QString strReached;
        EXPECT_EQ(Fetch(c.m_nKind, strVersion, folders, strReached), c.m_nFetch);
        if (c.m_nRecorded >= 0)
        {
            EXPECT_TRUE(m_report.Contains(c.m_nRecorded));
        }
        // The code is left unchecked, because what counts is the outcome: nothing becomes ready,
        // nothing is installed and core.so does not appear in the cache.
        Download(c.m_nKind, strVersion);
        EXPECT_EQ(Ready(c.m_nKind, strVersion, folders, strReached), 0);
        EXPECT_TRUE(folders.isEmpty());
        QString strProduct;
        QString strUser;
        EXPECT_EQ(Install(c.m_nKind, strProduct, strUser, strVersion), 0) << "nothing to install";
        EXPECT_TRUE(strProduct.isEmpty());
        EXPECT_TRUE(strUser.isEmpty());
        EXPECT_EQ(Snapshot(m_strApp), app);
        EXPECT_FALSE(QFileInfo::exists(m_strCache + u'/' + strFolder + QStringLiteral("/bin/core.so")));
    }

    // Here the description was in order when it was downloaded and only its folder is renamed
    // afterwards. Checking at Fetch is therefore not enough: Ready and Install each have to
    // compare name and description again, and both give 5.
    SCOPED_TRACE("a description renamed in the download cache");
    Prepare();
    m_report.Clear();
    PublishRegular();
    DownloadRegular();
    ASSERT_TRUE(QDir().rename(m_strCache + QStringLiteral("/1-6.1-1.0-1.1-N"),
                              m_strCache + QStringLiteral("/1-6.1-1.0-1.5-N")));
    // Leaves the renamed folder as the only update in the cache, so the result can come from
    // nothing else.
    QDir(m_strCache + QStringLiteral("/1-6.1-1.1-1.2-N")).removeRecursively();
    const QMap<QString, QByteArray> app = Snapshot(m_strApp);
    QStringList folders;
    QString strReached;
    EXPECT_EQ(Ready(1, QStringLiteral("1.0"), folders, strReached), 5);
    EXPECT_TRUE(folders.isEmpty());
    EXPECT_TRUE(m_report.Contains(30));
    QString strProduct;
    QString strUser;
    EXPECT_EQ(Install(1, strProduct, strUser), 5);
    EXPECT_EQ(Snapshot(m_strApp), app);
}

// Every case runs through the same loop: prepare, snapshot, act, compare. Besides the expected
// code and report record, the program folder and the file outside it have to be unchanged
// afterwards.
TEST_F(UpdateServer, HostileInputIsRefusedWithItsCode)
{
    // m_act returns what is compared with m_nResult: an engine code, except in the first case,
    // which returns the number of ready folders. Both functions take the fixture as an argument,
    // because the loop sets it up anew for each case while the table is built once.
    struct Case
    {
        const char* m_pszName;
        std::function<void(UpdateServer&)> m_prepare;
        std::function<int(UpdateServer&)> m_act;
        int m_nResult;
        int m_nRecorded;
    };
    // Signs correctly, but the engine knows only the public key of s_pTrusted.
    const Keys other;
    const QString strA = QStringLiteral("1-6.1-1.0-1.1-N");
    const Case cases[] = {
        {"file tampered on the server",
         [&](UpdateServer& t) {
             // The last field is what the server hands out. The description carries the digests of
             // "core 1.1", so the downloaded bytes do not match and the folder never becomes
             // ready.
             t.Publish(strA, {{QStringLiteral("\\bin\\core.so"), "core 1.1", 2, {}, {}, "evil core"}});
         },
         [&](UpdateServer& t)
         {
             QStringList folders;
             QString strReached;
             t.Fetch(1, QStringLiteral("1.0"), folders, strReached);
             t.Download(1, QStringLiteral("1.0"));
             t.Ready(1, QStringLiteral("1.0"), folders, strReached);
             return static_cast<int>(folders.size());
         },
         0, 13},
        {"cached file tampered after its check", [&](UpdateServer& t) { t.PublishRegular(); },
         [&](UpdateServer& t)
         {
             t.DownloadRegular();
             // Written after Ready has accepted the folder, so the install must check the bytes
             // once more instead of relying on the earlier result.
             WriteFile(t.CachedFile(strA, QStringLiteral("bin/core.so")), "evil core");
             QString strProduct, strUser;
             return t.Install(1, strProduct, strUser);
         },
         14, 13},
        {"cached strategy tampered", [&](UpdateServer& t) { t.PublishRegular(); },
         [&](UpdateServer& t)
         {
             t.DownloadRegular();
             // The cache keeps the description twice: UpdateStrategy.xml, in which the engine
             // updates each FileState, and this copy as it was signed. Changing a single mode here
             // breaks the signature, and record 26 is the same as for a foreign key.
             const QString strSigned =
                 t.m_strCache + u'/' + strA + QStringLiteral("/UpdateStrategy.xml.signed");
             QByteArray bytes = ReadAll(strSigned);
             bytes.replace("<UpdateMode>2</UpdateMode>", "<UpdateMode>1</UpdateMode>");
             WriteFile(strSigned, bytes);
             QString strProduct, strUser;
             return t.Install(1, strProduct, strUser);
         },
         5, 26},
        {"strategy signed by another key",
         [&](UpdateServer& t) {
             t.Publish(strA, {{QStringLiteral("\\bin\\core.so"), "core 1.1", 2, {}, {}, {}}}, other);
         },
         [&](UpdateServer& t)
         {
             QStringList folders;
             QString strReached;
             const int n = t.Fetch(1, QStringLiteral("1.0"), folders, strReached);
             // A description whose signature fails must not stay in the cache under either name,
             // or a later step could pick it up.
             EXPECT_FALSE(
                 QFileInfo::exists(t.m_strCache + u'/' + strA + QStringLiteral("/UpdateStrategy.xml")));
             EXPECT_FALSE(QFileInfo::exists(t.m_strCache + u'/' + strA +
                                            QStringLiteral("/UpdateStrategy.xml.signed")));
             return n;
         },
         3, 26},
        {"source path escaping its folder",
         [&](UpdateServer& t) {
             // Publish writes no file for a source containing "..", so only the description names
             // this path. Fetch has to refuse it from there, before any file is downloaded.
             t.Publish(strA, {{QStringLiteral("\\..\\..\\..\\outside\\evil.txt"), "evil", 2, {}, {}, {}}});
         },
         [&](UpdateServer& t)
         {
             QStringList folders;
             QString strReached;
             return t.Fetch(1, QStringLiteral("1.0"), folders, strReached);
         },
         3, 27},
        {"absolute target path",
         [&](UpdateServer& t)
         {
             // The source is an ordinary name, so the refusal can only come from the absolute
             // TargetPath.
             t.Publish(
                 strA,
                 {{QStringLiteral("\\x.txt"), "evil", 2, t.m_strOutside + QStringLiteral("/x.txt"), {}, {}}});
         },
         [&](UpdateServer& t)
         {
             QStringList folders;
             QString strReached;
             return t.Fetch(1, QStringLiteral("1.0"), folders, strReached);
         },
         3, 27},
        {"link planted in the cache", [&](UpdateServer& t) { t.PublishRegular(); },
         [&](UpdateServer& t)
         {
             t.DownloadRegular();
             const QString strCached = t.CachedFile(strA, QStringLiteral("bin/core.so"));
             // Holds the same bytes as the published file, so its digest would match. The install
             // has to refuse the entry because it is a link, not because of its content.
             WriteFile(t.m_strOutside + QStringLiteral("/core.so"), "core 1.1");
             QFile::remove(strCached);
             EXPECT_TRUE(QFile::link(t.m_strOutside + QStringLiteral("/core.so"), strCached));
             QString strProduct, strUser;
             return t.Install(1, strProduct, strUser);
         },
         14, 13},
        {"answer larger than allowed",
         [&](UpdateServer& t) {
             // 10000 bytes, against the 4096 that MakeEngine allows for one file.
             t.Publish(strA, {{QStringLiteral("\\big.bin"), QByteArray(10000, 'x'), 2, {}, {}, {}}});
         },
         [&](UpdateServer& t)
         {
             QStringList folders;
             QString strReached;
             t.Fetch(1, QStringLiteral("1.0"), folders, strReached);
             const int n = t.Download(1, QStringLiteral("1.0"));
             EXPECT_FALSE(QFileInfo::exists(t.CachedFile(strA, QStringLiteral("big.bin"))));
             // The partial file is looked for as well, since a download that was cut off must not
             // leave its beginning behind.
             EXPECT_FALSE(QFileInfo::exists(t.CachedFile(strA, QStringLiteral("big.bin.part"))));
             return n;
         },
         20, 28},
        {"server that stalls",
         [&](UpdateServer& t)
         {
             t.Publish(strA, {{QStringLiteral("\\slow.bin"), "slow content", 2, {}, {}, {}}});
             // A ".stall" file beside a published file makes the test server stand still while
             // sending it, here for eight seconds.
             WriteFile(t.ServerFolder(strA) + QStringLiteral("/slow.bin.stall"), "8");
             // Given up after a second of standing still, far less than the server's eight.
             t.m_nStallSeconds = 1;
             // The stall time is read when the configuration is built, so the engine from SetUp
             // would still wait for the patient limit.
             t.m_pEngine = t.MakeEngine();
         },
         [&](UpdateServer& t)
         {
             QStringList folders;
             QString strReached;
             t.Fetch(1, QStringLiteral("1.0"), folders, strReached);
             return t.Download(1, QStringLiteral("1.0"));
         },
         20, 29},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        m_report.Clear();
        // Also restores the patient stall time, so no case depends on the one before it.
        SetUp();
        c.m_prepare(*this);
        // Taken between m_prepare and m_act, so a difference in the program folder can only come
        // from the act.
        const QMap<QString, QByteArray> app = Snapshot(m_strApp);
        EXPECT_EQ(c.m_act(*this), c.m_nResult);
        EXPECT_TRUE(m_report.Contains(c.m_nRecorded));
        EXPECT_EQ(Snapshot(m_strApp), app);
        EXPECT_EQ(ReadAll(m_strOutside + QStringLiteral("/secret.txt")), QByteArray("outside"));
        EXPECT_FALSE(QFileInfo::exists(m_pTmp->filePath(QStringLiteral("outside/evil.txt"))));
    }
}

// Three ways to be without a trusted HTTPS connection: no certificate to check the server against,
// an address without TLS, and a transport with default options only.
TEST_F(UpdateServer, TransportTrustsOnlyItsCertificateOverHttps)
{
    Publish(QStringLiteral("1-6.1-1.0-1.1-N"), {{QStringLiteral("\\a.txt"), "a", 2, {}, {}, {}}});
    QStringList folders;
    QString strReached;

    // Without the test's CA file the server's certificate cannot be verified, so the listing fails
    // although the server is running and the folder is published.
    m_pEngine = MakeEngine(false);
    EXPECT_EQ(Fetch(1, QStringLiteral("1.0"), folders, strReached), 3);
    EXPECT_TRUE(m_report.Contains(4));

    // Host and port are those of the running server and only the scheme differs, which is enough
    // for the fetch to fail.
    m_pEngine = MakeEngine(true, QStringLiteral("http://127.0.0.1:%1/").arg(s_pServer->Port()));
    EXPECT_EQ(Fetch(1, QStringLiteral("1.0"), folders, strReached), 3);

    // Given neither the test server's address nor its certificate. Ready answers 4, and so does
    // ListRemote.
    CUpdFileTransport transport(m_strProduct, CUpdTransportOptions{});
    EXPECT_EQ(transport.Ready(), 4);
    std::vector<UpdFindData> entries;
    EXPECT_EQ(transport.ListRemote(QStringLiteral("rm -rf AutoUpdate"), entries, 2, nullptr), 4);
}

// Covers calls made when something they depend on is absent: the loaded configuration, the event,
// or the backup folder.
TEST_F(UpdateServer, EntriesBeforeConfigurationOrWithoutTheEventFail)
{
    PublishRegular();
    // Only the key is set and UpdLoadConfig is not called on this engine, so Fetch has to give an
    // error code rather than work with half a configuration.
    CUpdEngineConfig config;
    config.m_publicKey = s_pTrusted->Public();
    CUpdEngine unbound(config);
    unbound.SetReport(&m_report);
    QStringList folders;
    QString strReached;
    EXPECT_EQ(unbound.UpdFetchStrategies(1, folders, m_strProduct, m_strCache, QStringLiteral("1.0"),
                                         strReached, kPlatform, kOs),
              3);
    EXPECT_TRUE(m_report.Contains(4));

    ASSERT_EQ(Fetch(1, QStringLiteral("1.0"), folders, strReached), 4);
    // The fetch above succeeded, so the 20 from Download comes from the dropped event alone. No
    // file may have reached the cache by then.
    m_pEngine->DropEventForTest();
    EXPECT_EQ(Download(1, QStringLiteral("1.0")), 20);
    EXPECT_FALSE(
        QFileInfo::exists(CachedFile(QStringLiteral("1-6.1-1.0-1.1-N"), QStringLiteral("bin/core.so"))));
    // A folder that is not the configured backup folder and a configured one that does not exist
    // yet give the same 17.
    EXPECT_EQ(m_pEngine->UpdClearRollbackFolder(QStringLiteral("/tmp")), 17);
    EXPECT_EQ(m_pEngine->UpdClearRollbackFolder(m_strBackup), 17) << "no backup folder yet";
}

// Follows the steps of a release: make an Ed25519 key with openssl, sign the published folder with
// the shell script, and read the public key from the same script. It needs openssl and bash on the
// machine.
TEST_F(UpdateServer, ReleaseSigningToolMakesSignaturesTheEngineAccepts)
{
    const QString strFolder = QStringLiteral("1-6.1-1.0-1.1-N");
    Publish(strFolder, {{QStringLiteral("\\a.txt"), "a", 2, {}, {}, {}}});
    const QString strKey = m_pTmp->filePath(QStringLiteral("release.pem"));
    const QString strTool =
        QStringLiteral(SKIFFGATE_TEST_SOURCE_ROOT) + QStringLiteral("/tools/sign-update-strategy.sh");
    QProcess process;
    process.start(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                              QStringLiteral("ed25519"), QStringLiteral("-out"), strKey});
    ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
    // Replaces the signature Publish made with the suite's key, which is why the engine from SetUp
    // refuses the folder below.
    process.start(QStringLiteral("bash"), {strTool, strKey, ServerFolder(strFolder)});
    ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    process.start(QStringLiteral("bash"), {strTool, QStringLiteral("--public-key"), strKey});
    ASSERT_TRUE(process.waitForFinished(QvTestPatience::kMs));
    // The script prints the key as hex digits; 64 of them give the 32 bytes of an Ed25519 public
    // key, the form in which the engine takes it.
    const QByteArray publicKey = QByteArray::fromHex(process.readAllStandardOutput().trimmed());
    ASSERT_EQ(publicKey.size(), 32);

    QStringList folders;
    QString strReached;
    EXPECT_EQ(Fetch(1, QStringLiteral("1.0"), folders, strReached), 3) << "the test key no longer signs it";
    EXPECT_TRUE(m_report.Contains(26));
    // The folder on the server is unchanged and only the engine's key differs, so the 4 shows that
    // the script's signature and its printed key belong together.
    m_pEngine = MakeEngine(true, QString(), publicKey);
    EXPECT_EQ(Fetch(1, QStringLiteral("1.0"), folders, strReached), 4);
}

// An update may replace a path that is a link in the program folder. The link itself has to be
// backed up and replaced, while the file it points to keeps its content.
TEST_F(UpdateServer, LinksInTheProgramFolderAreBackedUpAndRestoredAsLinks)
{
    WriteFile(m_strApp + QStringLiteral("/bin/libx.so.1"), "lib 1");
    // A relative link to the file beside it, the usual layout for shared libraries. The update
    // below names the link, not libx.so.1.
    ASSERT_TRUE(QFile::link(QStringLiteral("libx.so.1"), m_strApp + QStringLiteral("/bin/libx.so")));
    Publish(QStringLiteral("1-6.1-1.0-1.1-N"), {{QStringLiteral("\\bin\\libx.so"), "lib 2", 2, {}, {}, {}}});
    QStringList folders;
    QString strReached;
    ASSERT_EQ(Fetch(1, QStringLiteral("1.0"), folders, strReached), 4);
    ASSERT_EQ(Download(1, QStringLiteral("1.0")), 0);

    QString strProduct;
    QString strUser;
    ASSERT_EQ(Install(1, strProduct, strUser), 0);
    EXPECT_FALSE(QFileInfo(m_strApp + QStringLiteral("/bin/libx.so")).isSymLink());
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/bin/libx.so")), QByteArray("lib 2"));
    EXPECT_EQ(ReadAll(m_strApp + QStringLiteral("/bin/libx.so.1")), QByteArray("lib 1"))
        << "not written through";

    ASSERT_EQ(m_pEngine->UpdRollback(strProduct, strUser, m_strBackup), 0);
    const QFileInfo restored(m_strApp + QStringLiteral("/bin/libx.so"));
    EXPECT_TRUE(restored.isSymLink());
    // Reading goes through the link, so "lib 1" shows that it points to the old library again.
    EXPECT_EQ(ReadAll(restored.filePath()), QByteArray("lib 1"));
}

// A chain of three folders from 1.0 to 1.3 in which the second lacks its file and the third has a
// digest that cannot match. Since each folder builds on the one before, Ready may return only the
// complete folders at the start of the chain.
TEST_F(UpdateServer, ReadyUpdatesStopAtTheFirstIncompleteFolder)
{
    const QString strA = QStringLiteral("1-6.1-1.0-1.1-N");
    const QString strB = QStringLiteral("1-6.1-1.1-1.2-N");
    const QString strC = QStringLiteral("1-6.1-1.2-1.3-N");
    Publish(strA, {{QStringLiteral("\\a.txt"), "a", 2, {}, {}, {}},
                   {QStringLiteral("\\old.txt"), "", 4, {}, {}, {}}});
    Publish(strB, {{QStringLiteral("\\b.txt"), "b", 2, {}, {}, {}}});
    // Publish writes the MD5 in upper case and the tweak lowers it before signing, so the
    // signature holds while the digest text does not match.
    Publish(strC, {{QStringLiteral("\\c.txt"), "c", 2, {}, {}, {}}}, *s_pTrusted,
            [](UpdateStrategy& strategy)
            { strategy.UpdFileInfos[0].MD5 = strategy.UpdFileInfos[0].MD5.toLower(); });
    // Removed after publishing: the signed description still lists b.txt, but the server can no
    // longer hand it out.
    QFile::remove(ServerFolder(strB) + QStringLiteral("/b.txt"));

    QStringList folders;
    QString strReached;
    ASSERT_EQ(Fetch(1, QStringLiteral("1.0"), folders, strReached), 4);
    EXPECT_EQ(folders.size(), 3);
    EXPECT_EQ(Download(1, QStringLiteral("1.0")), 20) << "b.txt is missing on the server";
    ASSERT_EQ(Ready(1, QStringLiteral("1.0"), folders, strReached), 0);
    // The first folder is complete although old.txt was never downloaded, since that entry is a
    // delete. Its to-version is the one reached, not the 1.3 at the end of the fetched chain.
    EXPECT_EQ(folders, QStringList{strA});
    EXPECT_EQ(strReached, QStringLiteral("1.1"));
    EXPECT_TRUE(m_report.Contains(13));

    // A digest published in lower case never matches: the file stays "wrong" however often it is fetched.
    WriteFile(ServerFolder(strB) + QStringLiteral("/b.txt"), "b");
    EXPECT_EQ(Download(1, QStringLiteral("1.0")), 0);
    // Both runs give 0 although the third folder's file stays wrong. A 0 from Download therefore
    // does not mean that every folder is ready; that is for Ready to say.
    EXPECT_EQ(Download(1, QStringLiteral("1.0")), 0);
    ASSERT_EQ(Ready(1, QStringLiteral("1.0"), folders, strReached), 0);
    EXPECT_EQ(folders, (QStringList{strA, strB}));
    UpdateStrategy cached;
    ASSERT_EQ(XmlReader::LoadFile(m_strCache + u'/' + strC + QStringLiteral("/UpdateStrategy.xml"), cached),
              0);
    ASSERT_EQ(cached.UpdFileInfos.size(), 1);
    // Published as 0 and set to 2 in the cached description once the downloaded file failed its
    // digest.
    EXPECT_EQ(cached.UpdFileInfos[0].FileState, 2);
    ASSERT_EQ(XmlReader::LoadFile(m_strCache + u'/' + strA + QStringLiteral("/UpdateStrategy.xml"), cached),
              0);
    EXPECT_EQ(cached.UpdFileInfos[1].FileState, 3) << "a delete has nothing to check";
}
