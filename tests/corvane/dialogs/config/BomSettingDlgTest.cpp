/*
 * Tests the dialog that manages configuration sets, where a set is a folder below the settings
 * folder and a package is a zip file named .cfg with one such folder inside. The fixture replaces
 * the name prompt, the settings window and the file choosers with hooks that read from and write
 * to its members, so a test queues its answers first, calls a slot such as OnRenameSet, then looks
 * at the list, the messages and the files. Whole folder trees are compared before and after, which
 * also catches leftovers of working folders. Two plain tests cover the naming rules without a
 * dialog.
 */
#include "corvane/dialogs/config/BomSettingDlg.h"
#include "corvane/dialogs/config/ConfigSetStore.h"
#include "morrowfen/settings/MainUserPreference.h"

#include "ConfigDialogTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QPushButton>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
// Missing parent folders are created and an existing file is replaced. The ASSERT only leaves this
// helper: the test itself runs on, marked as failed.
void WriteFile(const QString& strPath, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(strPath).path());
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray ReadFile(const QString& strPath)
{
    QFile file(strPath);
    // A file that cannot be opened reads as empty, so a comparison with non-empty bytes also
    // proves that the file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file and folder below a folder, relative to it, with the bytes of the files.
std::map<QString, QByteArray> Tree(const QString& strFolder)
{
    std::map<QString, QByteArray> tree;
    // Hidden entries are included so that a leftover working folder whose name starts with a dot
    // shows up in a comparison.
    QDirIterator it(strFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString strPath = it.next();
        const QString strRelative = QDir(strFolder).relativeFilePath(strPath);
        QFile file(strPath);
        // A folder gets a trailing slash and no bytes, as in a zip directory entry. That keeps an
        // empty folder apart from an empty file, and lets the export test compare the map directly
        // with the entries of a package.
        if (it.fileInfo().isDir())
            tree[strRelative + QLatin1Char('/')] = QByteArray();
        else if (file.open(QIODevice::ReadOnly))
            tree[strRelative] = file.readAll();
    }
    return tree;
}

struct ZipEntry
{
    std::string m_strName;
    std::string m_strData;
    // The upper 16 bits hold the Unix mode, here a regular file with rw-r--r--. The symlink case
    // overrides it with 0120777, where the file type bits say link and the data is the link's
    // target.
    uLong m_nExternal = 0100644u << 16;
};

// Entry names go into the package exactly as given, leading slashes and ".." included, so that a
// test can build packages an ordinary export would not write.
void MakeZip(const QString& strZip, const std::vector<ZipEntry>& entries)
{
    zipFile hZip = zipOpen64(QFile::encodeName(strZip).constData(), APPEND_STATUS_CREATE);
    ASSERT_NE(hZip, nullptr);
    for (const ZipEntry& entry : entries)
    {
        zip_fileinfo info{};
        info.external_fa = entry.m_nExternal;
        // The 3 << 8 is the "version made by" field with Unix as the host system. A reader takes
        // the upper half of external_fa as a Unix mode only with that host, so the symlink entry
        // depends on it.
        ASSERT_EQ(zipOpenNewFileInZip4_64(hZip, entry.m_strName.c_str(), &info, nullptr, 0, nullptr, 0,
                                          nullptr, Z_DEFLATED, Z_BEST_SPEED, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                          Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0, 0),
                  ZIP_OK);
        if (!entry.m_strData.empty())
            zipWriteInFileInZip(hZip, entry.m_strData.data(), static_cast<unsigned>(entry.m_strData.size()));
        zipCloseFileInZip(hZip);
    }
    zipClose(hZip, nullptr);
}

class BomSettingDlgTest : public ConfigDialogTest
{
protected:
    void SetUp() override
    {
        ConfigDialogTest::SetUp();
        ASSERT_TRUE(m_out.isValid());
        // The leading space belongs to the name and puts this set before the lettered ones in the
        // list. As the current set it is the one that may not be deleted.
        MainUserPreference::m_strCurrentIndustry = QStringLiteral(" LastSettings");
        // Each prompt is recorded as caption|prompt|proposed name before it is answered, so a test
        // can check the proposal too. The answers are taken from the front of m_names; an empty
        // queue stands for Cancel.
        CBomSettingDlg::SetNameAsker(
            [this](QWidget*, const QString& strCaption, const QString& strPrompt, QString& strName)
            {
                m_asked.append(strCaption + QLatin1Char('|') + strPrompt + QLatin1Char('|') + strName);
                if (m_names.empty())
                    return false;
                strName = m_names.front();
                m_names.pop_front();
                return true;
            });
        CBomSettingDlg::SetSettingsOpener([this](QWidget*, const QString& strSet, bool bNew)
                                          { m_opened.append(strSet + (bNew ? "|new" : "|edit")); });
        // Import and export share m_strChosen: a test sets it to a package file before OnImportSet
        // and to a folder before an export.
        CBomSettingDlg::SetImportChooser([this](QWidget*, const QString&) { return m_strChosen; });
        CBomSettingDlg::SetExportFolderChooser([this](QWidget*, const QString&) { return m_strChosen; });
    }
    void TearDown() override
    {
        // The hooks are static and capture this, so they must be cleared before the fixture is
        // destroyed; otherwise a later dialog would call into a dead object.
        CBomSettingDlg::SetNameAsker(nullptr);
        CBomSettingDlg::SetSettingsOpener(nullptr);
        CBomSettingDlg::SetImportChooser(nullptr);
        CBomSettingDlg::SetExportFolderChooser(nullptr);
        MainUserPreference::m_strCurrentIndustry = QString();
        ConfigDialogTest::TearDown();
    }

    QString SetPath(const QString& strSet) const { return QDir(Folder()).filePath(strSet); }
    // Makes a small set with a file at the top, a file in a subfolder and an empty subfolder,
    // which is four entries in Tree counting BOMs itself. The set's name is written into
    // PrintSettingConfig.xml, so after a move or an import the content still tells where the file
    // came from.
    void MakeSet(const QString& strSet)
    {
        WriteFile(QDir(SetPath(strSet)).filePath("PrintSettingConfig.xml"), "<p>" + strSet.toUtf8() + "</p>");
        WriteFile(QDir(SetPath(strSet)).filePath("BOMs/明细表.xml"), QByteArray(5000, 'b'));
        QDir().mkpath(QDir(SetPath(strSet)).filePath("BOMs/Empty"));
    }
    std::unique_ptr<CBomSettingDlg> Open()
    {
        auto pDlg = std::make_unique<CBomSettingDlg>();
        pDlg->show();
        return pDlg;
    }
    static QStringList Entries(const CBomSettingDlg& dlg)
    {
        QStringList entries;
        for (int i = 0; i < dlg.SetList()->count(); ++i)
            entries.append(dlg.SetList()->item(i)->text());
        return entries;
    }
    static QPushButton* Button(CBomSettingDlg& dlg, int nId)
    {
        // The buttons carry their numeric control id as object name.
        return dlg.findChild<QPushButton*>(QString::number(nId));
    }
    static void Select(CBomSettingDlg& dlg, const QString& strEntry)
    {
        const auto items = dlg.SetList()->findItems(strEntry, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        // ClearAndSelect drops an earlier selection, which matters after selectAll(): the edit,
        // rename, delete and export steps are tested with a single entry selected.
        dlg.SetList()->setCurrentItem(items.first(), QItemSelectionModel::ClearAndSelect);
    }
    // Files in the temporary folder that are neither in the settings folder nor in the output folder.
    QStringList StrayFiles() const
    {
        // Looks in two places: everything in m_dir outside the settings folder, and everything in
        // m_out that does not end in .cfg. Packages are therefore no strays, but a working folder
        // left beside them is.
        QStringList stray;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QString strPath = it.next();
            if (!strPath.startsWith(Folder()))
                stray.append(strPath);
        }
        QDirIterator out(m_out.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
        while (out.hasNext())
        {
            const QString strPath = out.next();
            if (!strPath.endsWith(".cfg"))
                stray.append(strPath);
        }
        return stray;
    }

    QTemporaryDir m_out;
    std::deque<QString> m_names;
    QStringList m_asked;
    QStringList m_opened;
    QString m_strChosen;
};
} // namespace

TEST(ConfigSetNames, IncrementNameSuffix)
{
    // The digits at the end are raised as a number, and a name without any gets a 1. A099 becomes
    // A100, so the carry runs through the leading zero, and x99999999999 becomes x100000000000,
    // which does not fit a 32-bit integer.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"A", "A1"},
        {"A9", "A10"},
        {"A099", "A100"},
        {"A10", "A11"},
        {"配置2", "配置3"},
        {"A09", "A10"},
        {"配置10", "配置11"},
        {"Set", "Set1"},
        {"", "1"},
        {"7", "8"},
        {"x99999999999", "x100000000000"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(IncrementNameSuffix(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(ConfigSetNames, DefaultNewSetName)
{
    const QString strFormat = QStringLiteral("配置%d");
    // The proposal is one above the highest number found behind the prefix, not the first gap: 1
    // and 7 give 8. Without a number the count starts from 1, which gives 2. Digits are read up to
    // the first other character, so 12b counts as 12 and beats 3, giving 13.
    const std::vector<std::pair<QStringList, const char*>> cases = {
        {{}, "配置2"},
        {{QStringLiteral(" LastSettings"), QStringLiteral("机械")}, "配置2"},
        {{QStringLiteral("配置1"), QStringLiteral("配置7")}, "配置8"},
        {{QStringLiteral("配置abc")}, "配置2"},
        {{QStringLiteral("配置12b"), QStringLiteral("配置3")}, "配置13"},
    };
    for (const auto& [entries, expected] : cases)
        EXPECT_EQ(ConfigSets::DefaultNewSetName(entries, strFormat), QString::fromUtf8(expected))
            << entries.join(',').toStdString();
}

TEST_F(BomSettingDlgTest, OpensWithEverySetFolderAndSelectionRulesTheButtons)
{
    MakeSet(" LastSettings");
    MakeSet("机械");
    MakeSet("Beta");
    // Neither a loose file nor a hidden folder left by an import is a set, so the list below must
    // show neither of them.
    WriteFile(SetPath("loose.xml"), "x");
    QDir().mkpath(SetPath(".cfgimport-abc"));
    auto pDlg = Open();
    EXPECT_EQ(Entries(*pDlg), QStringList({" LastSettings", "Beta", "机械"}));
    EXPECT_EQ(pDlg->SetList()->currentRow(), 0);
    EXPECT_FALSE(Button(*pDlg, 1086)->isEnabled());
    WriteGrab(pDlg.get(), "BomSettingDlg");

    Select(*pDlg, "Beta");
    EXPECT_TRUE(Button(*pDlg, 1086)->isEnabled());
    EXPECT_TRUE(Button(*pDlg, 1085)->isEnabled());
    Select(*pDlg, " LastSettings");
    EXPECT_FALSE(Button(*pDlg, 1086)->isEnabled()) << "the current set cannot be deleted";
    EXPECT_TRUE(Button(*pDlg, 1084)->isEnabled());
    // With three entries selected none of the three buttons has a single set to work on, so all of
    // them go off, even though the current row has not been deselected.
    pDlg->SetList()->selectAll();
    EXPECT_FALSE(Button(*pDlg, 1084)->isEnabled());
    EXPECT_FALSE(Button(*pDlg, 1085)->isEnabled());
    EXPECT_FALSE(Button(*pDlg, 1086)->isEnabled());
}

TEST_F(BomSettingDlgTest, NewSetProposesANameRefusesDuplicatesAndBadNames)
{
    MakeSet("配置1");
    MakeSet("配置7");
    auto pDlg = Open();
    // Refused: a name differing only in case, names that are no single folder.
    for (const char* lpszName : {"配置7", "a/b", "..", ".hidden", "x\\y"})
    {
        m_names = {QString::fromUtf8(lpszName)};
        pDlg->OnNewSet();
        EXPECT_EQ(Entries(*pDlg).size(), 2) << lpszName;
    }
    // The first name clashes with an existing set and gets the message about duplicates; the other
    // four are refused for their form. Five names give five messages, and the settings window is
    // not opened for any of them.
    EXPECT_EQ(m_messages.m_texts.first(), QStringLiteral("配置7  已经存在"));
    EXPECT_EQ(m_messages.m_texts.size(), 5);
    EXPECT_EQ(m_asked.first(), QStringLiteral("新建配置|输入新的配置名|配置8"));
    EXPECT_FALSE(QFileInfo::exists(QDir(m_dir.path()).filePath("a")));
    EXPECT_TRUE(m_opened.isEmpty());

    m_names = {QStringLiteral("Zeta"), QStringLiteral("Alpha")};
    pDlg->OnNewSet();
    pDlg->OnNewSet();
    // Added at the end, not sorted in, and opened as a new set.
    EXPECT_EQ(Entries(*pDlg), QStringList({"配置1", "配置7", "Zeta", "Alpha"}));
    // Row 3 is Alpha, the set added last. It must also be the only selected entry, so that the
    // next button press does not act on the previous set as well.
    EXPECT_EQ(pDlg->SetList()->currentRow(), 3);
    EXPECT_EQ(pDlg->SetList()->selectedItems().size(), 1);
    EXPECT_TRUE(QFileInfo(SetPath("Alpha")).isDir());
    EXPECT_EQ(m_opened, QStringList({"Zeta|new", "Alpha|new"}));

    m_names.clear(); // Cancel
    pDlg->OnNewSet();
    EXPECT_EQ(Entries(*pDlg).size(), 4);

    Select(*pDlg, "配置1");
    pDlg->OnEditSet();
    EXPECT_EQ(m_opened.last(), QStringLiteral("配置1|edit"));
}

TEST_F(BomSettingDlgTest, RenameMovesTheFolderFirstAndFollowsTheCurrentSet)
{
    MakeSet("Cur");
    MakeSet("Other");
    MainUserPreference::m_strCurrentIndustry = QStringLiteral("Cur");
    auto pDlg = Open();

    // Exact duplicates are refused; a change of case only is a rename.
    Select(*pDlg, "Other");
    // The name is in the list with exactly this spelling, so it is refused, and the folder Other
    // is still there for the rename that follows.
    m_names = {QStringLiteral("Cur")};
    pDlg->OnRenameSet();
    EXPECT_EQ(m_messages.m_texts.last(), QStringLiteral("Cur  已经存在"));
    m_names = {QStringLiteral("OTHER")};
    pDlg->OnRenameSet();
    EXPECT_EQ(Entries(*pDlg), QStringList({"Cur", "OTHER"}));
    EXPECT_TRUE(QFileInfo(SetPath("OTHER")).isDir());
    EXPECT_FALSE(QFileInfo::exists(SetPath("Other")));
    EXPECT_EQ(MainUserPreference::m_strCurrentIndustry.Value(), QStringLiteral("Cur"));
    // The rename prompt has an empty caption and proposes the old name, unlike the prompt for a
    // new set, which proposes a free one.
    EXPECT_EQ(m_asked.last(), QStringLiteral("|输入新的配置名|Other"));

    Select(*pDlg, "Cur");
    m_names = {QStringLiteral("Now")};
    pDlg->OnRenameSet();
    EXPECT_EQ(MainUserPreference::m_strCurrentIndustry.Value(), QStringLiteral("Now"));
    // The file still holds the old name that MakeSet wrote, so the folder was moved with its
    // content and not created anew.
    EXPECT_EQ(ReadSetFile("Now", "PrintSettingConfig.xml"), QByteArray("<p>Cur</p>"));

    // A move that fails changes nothing: a file in the way of the new folder name.
    WriteFile(SetPath("Blocked"), "file");
    // Both obstacles are made after the dialog read the folder, so its list does not know them and
    // only the file system can stop the rename. One is a plain file, the other a folder with a
    // file in it, which must survive.
    QDir().mkpath(SetPath("Blocked2"));
    WriteFile(QDir(SetPath("Blocked2")).filePath("keep"), "k");
    for (const char* lpszTarget : {"Blocked", "Blocked2"})
    {
        const int nMessages = static_cast<int>(m_messages.m_texts.size());
        Select(*pDlg, "Now");
        m_names = {QString::fromUtf8(lpszTarget)};
        pDlg->OnRenameSet();
        EXPECT_EQ(Entries(*pDlg), QStringList({"Now", "OTHER"})) << lpszTarget;
        EXPECT_EQ(MainUserPreference::m_strCurrentIndustry.Value(), QStringLiteral("Now"));
        EXPECT_TRUE(QFileInfo(SetPath("Now")).isDir());
        EXPECT_EQ(m_messages.m_texts.size(), nMessages + 1);
    }
    EXPECT_EQ(ReadSetFile("Blocked2", "keep"), QByteArray("k"));
}

TEST_F(BomSettingDlgTest, DeleteAsksAndRemovesTheWholeSetFolder)
{
    MakeSet(" LastSettings");
    MakeSet("Gone");
    // Gone2 begins with the name of the set to be deleted. It must stay, which shows that the
    // deletion goes by the whole folder name and not by its beginning.
    WriteFile(QDir(Folder()).filePath("Gone2/x.xml"), "stays");
    auto pDlg = Open();
    Select(*pDlg, "Gone");
    // The Cancel is used up by the first question, so the first call changes nothing and the
    // second one deletes.
    m_messages.Answer(QMessageBox::Cancel);
    pDlg->OnDeleteSet();
    EXPECT_TRUE(QFileInfo(SetPath("Gone")).isDir());
    EXPECT_EQ(m_messages.m_texts.last(), QStringLiteral("确定要删除 “Gone” 配置吗？注：此选项不可恢复！"));

    pDlg->OnDeleteSet();
    EXPECT_FALSE(QFileInfo::exists(SetPath("Gone")));
    EXPECT_EQ(ReadSetFile("Gone2", "x.xml"), QByteArray("stays"));
    EXPECT_EQ(Entries(*pDlg), QStringList({" LastSettings", "Gone2"}));
    // After the deletion the selection is on the current set and not on Gone2, and the delete
    // button has to follow and go off.
    EXPECT_EQ(pDlg->SetList()->currentItem()->text(), QStringLiteral(" LastSettings"));
    EXPECT_FALSE(Button(*pDlg, 1086)->isEnabled());
}

// A name is taken if the destination holds a package, file or folder of that name, in whatever
// case: a.CFG blocks A. A folder A blocks it as well, since the export works in a folder named
// like the package. A.cfg.bak is a different name and does not count.
TEST_F(BomSettingDlgTest, ExportPackageNameAvoidsEveryClash)
{
    // Each row: what the destination holds, and the package name set A gets.
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{}, "A"},     {{"A.cfg", "A1.cfg"}, "A2"}, {{"A1.cfg", "A.cfg"}, "A2"},   {{"A/"}, "A1"},
        {{"A"}, "A1"}, {{"a.CFG"}, "A1"},           {{"A.cfg.bak", "B.cfg"}, "A"},
    };
    for (const auto& [existing, expected] : cases)
    {
        QTemporaryDir dest;
        for (const QString& strEntry : existing)
        {
            if (strEntry.endsWith('/'))
                QDir().mkpath(dest.filePath(strEntry));
            else
                WriteFile(dest.filePath(strEntry), "x");
        }
        EXPECT_EQ(ConfigSets::FreePackageName(dest.path(), "A"), expected)
            << existing.join(',').toStdString();
    }
}

TEST_F(BomSettingDlgTest, ExportReadsBackEntryByEntryAndImportsByteIdentical)
{
    MakeSet("A");
    // An older A.cfg is in the way, so the export has to take A1 as package name and leave this
    // file as it is; the last line of the test checks that.
    WriteFile(m_out.filePath("A.cfg"), "older");
    auto pDlg = Open();
    Select(*pDlg, "A");
    m_strChosen = m_out.path();
    pDlg->OnExportSet();
    const QString strDest = m_out.path() + '/';
    EXPECT_EQ(m_messages.m_texts.last(), QStringLiteral("成功导出配置文件：“A1”到路径“%1”下").arg(strDest));
    EXPECT_FALSE(QFileInfo::exists(m_out.filePath("A1"))) << "the working folder is removed";

    std::map<QString, QByteArray> entries;
    unzFile hZip = unzOpen64(QFile::encodeName(m_out.filePath("A1.cfg")).constData());
    ASSERT_NE(hZip, nullptr);
    for (int r = unzGoToFirstFile(hZip); r == UNZ_OK; r = unzGoToNextFile(hZip))
    {
        char szName[512];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(hZip, &info, szName, sizeof szName, nullptr, 0, nullptr, 0);
        // The buffer is sized from the entry's header. A directory entry has size 0, so it reads
        // as empty data, matching the empty bytes Tree records for a folder; for the same reason
        // its compression method is not checked.
        QByteArray data(static_cast<int>(info.uncompressed_size), '\0');
        ASSERT_EQ(unzOpenCurrentFile(hZip), UNZ_OK);
        EXPECT_EQ(unzReadCurrentFile(hZip, data.data(), static_cast<unsigned>(data.size())), data.size());
        unzCloseCurrentFile(hZip);
        if (!data.isEmpty())
        {
            EXPECT_EQ(info.compression_method, static_cast<uLong>(Z_DEFLATED)) << szName;
        }
        entries[QString::fromUtf8(szName)] = data;
    }
    unzClose(hZip);
    std::map<QString, QByteArray> expected;
    // The folder inside the package bears the package's name, not the set's, so
    // PrintSettingConfig.xml of set A is expected as A1/PrintSettingConfig.xml, without a leading
    // slash.
    for (const auto& [strPath, bytes] : Tree(SetPath("A")))
        expected["A1/" + strPath] = bytes;
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(entries.size(), 4u);

    // On a clean settings folder the package gives the same files, under the package's folder name.
    const auto original = Tree(SetPath("A"));
    // The whole settings folder is removed, so the import cannot lean on files already there. The
    // original tree is read before that.
    DeleteFolderTree(Folder());
    auto pClean = Open();
    EXPECT_TRUE(Entries(*pClean).isEmpty());
    m_strChosen = m_out.filePath("A1.cfg");
    pClean->OnImportSet();
    EXPECT_EQ(m_messages.m_texts.last(), QStringLiteral("成功导入配置文件：“A1”到Brelmont配置目录"));
    EXPECT_EQ(Tree(SetPath("A1")), original);
    EXPECT_EQ(Entries(*pClean), QStringList({"A1"}));
    // Hidden entries are listed too, so a working folder the import left behind would fail here.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"A1"}));
    EXPECT_EQ(ReadFile(m_out.filePath("A.cfg")), QByteArray("older"));
}

TEST_F(BomSettingDlgTest, ExportAllWritesOnePackagePerSet)
{
    MakeSet(" LastSettings");
    MakeSet("A");
    MakeSet("A1");
    auto pDlg = Open();
    m_strChosen = m_out.path();
    // Although the command exports every set, it does nothing while several entries are selected:
    // no message and no package.
    pDlg->SetList()->selectAll();
    pDlg->OnExportAllSets();
    EXPECT_TRUE(m_messages.m_texts.isEmpty()) << "only with exactly one entry selected";
    Select(*pDlg, "A");
    pDlg->OnExportAllSets();
    EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files, QDir::Name),
              QStringList({" LastSettings.cfg", "A.cfg", "A1.cfg"}));
    EXPECT_EQ(m_messages.m_texts.last(),
              QStringLiteral("成功导出全部配置文件到路径“%1/”下").arg(m_out.path()));
    // A second run meets the first run's packages: A1 is raised past the A1.cfg that A's package took.
    pDlg->OnExportAllSets();
    // The sets are handled in list order. A finds A.cfg and A1.cfg taken and gets A2; A1 then
    // finds A1.cfg and the new A2.cfg taken and gets A3. Packages of the first run are not
    // overwritten.
    EXPECT_EQ(
        QDir(m_out.path()).entryList(QDir::Files, QDir::Name),
        QStringList({" LastSettings.cfg", " LastSettings1.cfg", "A.cfg", "A1.cfg", "A2.cfg", "A3.cfg"}));
    EXPECT_TRUE(StrayFiles().isEmpty()) << StrayFiles().join(',').toStdString();
}

TEST_F(BomSettingDlgTest, FailedExportSaysSoAndLeavesNoWorkingFolder)
{
    MakeSet("A");
    auto pDlg = Open();
    Select(*pDlg, "A");
    // The folder disappears behind the dialog's back, so the entry is still listed and selected
    // but there is nothing to copy. The destination must be empty afterwards, without a
    // half-written package or a working folder.
    DeleteFolderTree(SetPath("A"));
    m_strChosen = m_out.path();
    pDlg->OnExportSet();
    EXPECT_EQ(m_messages.m_texts.last(), QStringLiteral("导出配置文件失败：“A”"));
    EXPECT_TRUE(QDir(m_out.path()).isEmpty());

    // A destination that is no folder.
    MakeSet("A");
    // The path does not exist. The export must neither create it nor report success.
    m_strChosen = m_out.filePath("nofolder");
    pDlg->OnExportSet();
    EXPECT_EQ(m_messages.m_texts.last(), QStringLiteral("failed!"));
    EXPECT_TRUE(QDir(m_out.path()).isEmpty());
}

TEST_F(BomSettingDlgTest, ImportAsksBeforeOverwritingAndKeepsOtherFiles)
{
    MakeSet("Y");
    WriteFile(QDir(SetPath("Y")).filePath("mine.xml"), "mine");
    // The package is called x.cfg but holds the folder Y, and it is the folder that decides which
    // set is written. The entry names start with a slash, a form the import accepts.
    MakeZip(m_out.filePath("x.cfg"), {{"/Y/", ""}, {"/Y/PrintSettingConfig.xml", "new"}, {"/Y/BOMs/", ""}});
    auto pDlg = Open();
    m_strChosen = m_out.filePath("x.cfg");
    m_messages.Answer(QMessageBox::Cancel);
    pDlg->OnImportSet();
    EXPECT_EQ(m_messages.m_texts.last(), QStringLiteral("配置“Y”已经存在，是否覆盖其中的同名文件？"));
    EXPECT_EQ(ReadSetFile("Y", "PrintSettingConfig.xml"), QByteArray("<p>Y</p>"));

    // This time the question is not cancelled. Only the file the package contains is replaced;
    // mine.xml and the table in BOMs are not in it and stay.
    pDlg->OnImportSet();
    EXPECT_EQ(ReadSetFile("Y", "PrintSettingConfig.xml"), QByteArray("new"));
    EXPECT_EQ(ReadSetFile("Y", "mine.xml"), QByteArray("mine"));
    EXPECT_EQ(ReadSetFile("Y", "BOMs/明细表.xml"), QByteArray(5000, 'b'));
    // The list names the folder that was written, not the package file.
    EXPECT_EQ(Entries(*pDlg), QStringList({"Y"}));
    EXPECT_EQ(m_messages.m_texts.last(), QStringLiteral("成功导入配置文件：“Y”到Brelmont配置目录"));

    // A stale working copy beside the settings folder is never read in place of the chosen file.
    WriteFile(SetPath("z.zip"), "stale");
    MakeZip(m_out.filePath("z.cfg"), {{"/Z/a.xml", "fresh"}});
    m_strChosen = m_out.filePath("z.cfg");
    pDlg->OnImportSet();
    EXPECT_EQ(ReadSetFile("Z", "a.xml"), QByteArray("fresh"));
    EXPECT_TRUE(QFileInfo::exists(m_out.filePath("z.cfg")));
}

TEST_F(BomSettingDlgTest, HostilePackagesAreRefusedWithNothingWritten)
{
    // One byte above the limit, and all zeros, so the package file itself is tiny. Only a check on
    // the unpacked size can refuse it.
    const std::string strBomb(ConfigSets::kMaxPackageBytes + 1, '\0');
    std::vector<ZipEntry> many;
    // The entries carry no data, so it is their number and not their size that has to get this
    // package refused.
    for (int i = 0; i < 10000; ++i)
        many.push_back({"/S/f" + std::to_string(i), ""});
    // A package needs exactly one top folder with a usable set name, which rules out two folders,
    // a file at the top, a hidden name, a dot and an empty package. Several rows begin with a
    // harmless /S/a.xml: the package is refused as a whole, so not even that file may appear.
    const std::vector<std::pair<const char*, std::vector<ZipEntry>>> cases = {
        {"zip-slip", {{"/S/a.xml", "ok"}, {"/S/../../evil.txt", "evil"}}},
        {"dotdot", {{"../evil.txt", "evil"}}},
        {"symlink", {{"/S/a.xml", "ok"}, {"/S/link", "/etc/passwd", 0120777u << 16}}},
        {"bomb", {{"/S/big", strBomb}}},
        {"10000 entries", many},
        {"two folders", {{"/S/a.xml", "a"}, {"/T/b.xml", "b"}}},
        {"file at top", {{"/S/a.xml", "a"}, {"/top.xml", "t"}}},
        {"hidden set", {{"/.S/a.xml", "a"}}},
        {"dot set", {{"/./a.xml", "a"}}},
        {"drive dotdot", {{"C:..\\evil.txt", "e"}}},
        {"empty", {}},
    };
    MakeSet("Keep");
    const auto before = Tree(Folder());
    auto pDlg = Open();
    for (const auto& [lpszCase, entries] : cases)
    {
        // The package lies in m_out and ends in .cfg, so StrayFiles passes over it but would find
        // an evil.txt written next to it. It is removed at the end of each round.
        const QString strPackage = m_out.filePath(QString::fromUtf8(lpszCase) + ".cfg");
        MakeZip(strPackage, entries);
        m_strChosen = strPackage;
        const int nMessages = static_cast<int>(m_messages.m_texts.size());
        pDlg->OnImportSet();
        // Exactly one new message, the failure itself: no question comes before it. The ASSERT
        // ends the test here, because last() below would otherwise look at an old message.
        ASSERT_EQ(m_messages.m_texts.size(), nMessages + 1) << lpszCase;
        EXPECT_TRUE(m_messages.m_texts.last().startsWith(QStringLiteral("导入配置文件失败"))) << lpszCase;
        EXPECT_EQ(Tree(Folder()), before) << lpszCase;
        EXPECT_EQ(Entries(*pDlg), QStringList({"Keep"})) << lpszCase;
        EXPECT_TRUE(StrayFiles().isEmpty()) << lpszCase;
        QFile::remove(strPackage);
    }
    // A package that is not there at all ends in the same failure message as one that is refused.
    m_strChosen = m_out.filePath("missing.cfg");
    pDlg->OnImportSet();
    EXPECT_TRUE(m_messages.m_texts.last().startsWith(QStringLiteral("导入配置文件失败")));
}
