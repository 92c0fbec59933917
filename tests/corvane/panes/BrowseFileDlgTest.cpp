#include "corvane/dialogs/task/BrowseFileDlg.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/support/Patience.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

void Touch(const QString& strPath)
{
    QDir().mkpath(QFileInfo(strPath).path());
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << strPath.toStdString();
}

class BrowseFileDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strSavedStart = MainUserPreference::m_strDefaultAddFilePath;
        MainUserPreference::m_strDefaultAddFilePath = m_dir.path();
    }
    void TearDown() override { MainUserPreference::m_strDefaultAddFilePath = m_strSavedStart; }

    QString Path(const QString& strName) const { return m_dir.filePath(strName); }

    // The names the folder list shows for its current folder once it shows nExpected of them (the
    // model reads on its own thread), or once the test's patience is out.
    static QStringList ListedNames(CBrowseFileDlg& dlg, int nExpected)
    {
        // The filter re-sorts while the model reads, so the root is asked for anew after every wait.
        QvTestPatience::WaitUntil(
            [&dlg, nExpected]
            { return dlg.ListModel()->rowCount(dlg.FolderList()->rootIndex()) == nExpected; });
        const QModelIndex root = dlg.FolderList()->rootIndex();
        QStringList names;
        for (int i = 0; i < dlg.ListModel()->rowCount(root); ++i)
            names << dlg.ListModel()->index(i, 0, root).data().toString();
        names.sort();
        return names;
    }

    QTemporaryDir m_dir;
    QString m_strSavedStart;
};

} // namespace

TEST(NaturalCompareTest, TextsCompareByRunsAndNumbersByValue)
{
    const QString s10 = "file10", s9 = "file9", s009 = "file009", sAbc = "ABC", sabc = "abc", sBlank = "  ",
                  sA = "a", sNum10 = "10", sNum95 = "9.5", sTwo = "2", sTwoPoint = "2.0", sA1b = "a1b",
                  sA1c = "a1c", sFile = "file", sFile2 = "file2", sX1 = "x1", sXa = "xa", sPadded = " file9 ";
    struct Case
    {
        const QString* pA;
        const QString* pB;
        int nSign;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0},   {nullptr, &sA, -1},    {&sA, nullptr, 1},     {&sBlank, &sA, -1},
        {&sBlank, nullptr, 1},   {&sAbc, &sabc, 0},     {&sNum10, &sNum95, 1}, {&sNum95, &sNum10, -1},
        {&sTwo, &sTwoPoint, -1}, {&s10, &s9, 1},        {&s9, &s10, -1},       {&s9, &s009, 0},
        {&sA1b, &sA1c, -1},      {&sFile, &sFile2, -1}, {&sFile2, &sFile, 1},  {&sPadded, &s9, 0},
        {&sX1, &sXa, -1},
    };
    for (const Case& c : cases)
    {
        const int nResult = CompareNaturalText(c.pA, c.pB);
        const int nSign = nResult < 0 ? -1 : nResult > 0 ? 1 : 0;
        EXPECT_EQ(nSign, c.nSign) << (c.pA ? c.pA->toStdString() : "null") << " vs "
                                  << (c.pB ? c.pB->toStdString() : "null");
    }
    EXPECT_TRUE(IsBrowseAcceptedPath(QStringLiteral("/a b/发票.PDF")));
    EXPECT_TRUE(IsBrowseAcceptedPath(QStringLiteral("x.emf")));
    EXPECT_FALSE(IsBrowseAcceptedPath(QStringLiteral("x.txt")));
    EXPECT_FALSE(IsBrowseAcceptedPath(QStringLiteral("xpdf")));
    EXPECT_EQ(BrowseAcceptedExtensions().size(), 18);
}

TEST_F(BrowseFileDlgTest, TheFolderListShowsTheAcceptedKindsAndHidesHiddenFiles)
{
    for (const char* pszName : {"a.pdf", "b.PDF", "c.txt", "noext", ".hidden.pdf", "名 字.pdf",
                                "with blank.dwg", "sub/inner.pdf", "sub/deeper/d.pdf", ".hiddendir/x.pdf",
                                "sub/plain", "dotted.dir/bare", "dotted.dir/e.PLT", "dotted.dir/f.doc"})
        Touch(Path(QString::fromUtf8(pszName)));
    CBrowseFileDlg dlg;
    dlg.resize(1000, 560);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, QvTestPatience::kMs));
    EXPECT_EQ(dlg.CurrentFolder(), m_dir.path());
    // The accepted kinds in any letter case, files without an extension, folders; no hidden entries, no
    // files of other kinds.
    EXPECT_EQ(ListedNames(dlg, 7),
              QStringList({"a.pdf", "b.PDF", "dotted.dir", "noext", "sub", "with blank.dwg", "名 字.pdf"}));
    dlg.FileTypeCombo()->setCurrentIndex(1);
    EXPECT_EQ(ListedNames(dlg, 8), QStringList({"a.pdf", "b.PDF", "c.txt", "dotted.dir", "noext", "sub",
                                                "with blank.dwg", "名 字.pdf"}));
    // A "." in the folder's name does not hide a file without an extension.
    dlg.FileTypeCombo()->setCurrentIndex(0);
    ASSERT_TRUE(dlg.ShowFolder(Path("dotted.dir")));
    EXPECT_EQ(ListedNames(dlg, 2), QStringList({"bare", "e.PLT"}));
    ASSERT_TRUE(dlg.ShowFolder(m_dir.path()));
    ListedNames(dlg, 7);
    EXPECT_EQ(dlg.FileTypeCombo()->itemText(0), QStringLiteral("发票文件(*.pdf;*.ofd)"));

    // ">>" on everything: the accepted files only, the sub-folder after the question.
    int nAsked = 0;
    dlg.m_fnAsk = [&nAsked](const QString& strText)
    {
        ++nAsked;
        EXPECT_EQ(strText, QStringLiteral("是否添加子文件夹下的文件"));
        return QMessageBox::Yes;
    };
    dlg.FolderList()->selectAll();
    dlg.AddSelectedItems();
    EXPECT_EQ(nAsked, 1);
    QStringList listed = dlg.ListedPaths();
    listed.sort();
    EXPECT_EQ(listed,
              QStringList({Path("a.pdf"), Path("b.PDF"), Path("dotted.dir/e.PLT"), Path("sub/deeper/d.pdf"),
                           Path("sub/inner.pdf"), Path("with blank.dwg"), Path("名 字.pdf")}));
    QDir().mkpath(QStringLiteral(QV_PICTURE_DIR));
    dlg.grab().save(QStringLiteral(QV_PICTURE_DIR "/browse-dialog.png"));

    // A double click adds the first selected file of an accepted kind; on folders only, it opens one.
    dlg.RemoveAll();
    auto select = [&dlg](const QStringList& names)
    {
        dlg.FolderList()->clearSelection();
        const QModelIndex root = dlg.FolderList()->rootIndex();
        for (int i = 0; i < dlg.ListModel()->rowCount(root); ++i)
        {
            const QModelIndex index = dlg.ListModel()->index(i, 0, root);
            if (names.contains(index.data().toString()))
                dlg.FolderList()->selectionModel()->select(index, QItemSelectionModel::Select |
                                                                      QItemSelectionModel::Rows);
        }
    };
    select({"c.txt", "a.pdf"});
    dlg.OnFolderListDoubleClick(QModelIndex());
    // The list is sorted by name: "a.pdf" comes first and ends the visit.
    EXPECT_EQ(dlg.ListedPaths(), QStringList({Path("a.pdf")}));
    select({"c.txt"});
    dlg.OnFolderListDoubleClick(QModelIndex());
    EXPECT_EQ(dlg.ListedPaths(), QStringList({Path("a.pdf")}));
    select({"sub"});
    dlg.OnFolderListDoubleClick(QModelIndex());
    EXPECT_EQ(dlg.CurrentFolder(), Path("sub"));
}

TEST_F(BrowseFileDlgTest, TheSubFolderQuestionIsAskedOncePerCommandAndCancelStops)
{
    Touch(Path("A/a1.pdf"));
    Touch(Path("A/a2.dxf"));
    Touch(Path("B/b1.pdf"));
    Touch(Path("B/sub/s1.pdf"));
    Touch(Path("B/sub/deeper/d1.pdf"));
    Touch(Path("B/b2.txt"));
    CBrowseFileDlg dlg;
    QStringList asked;
    QMessageBox::StandardButton eAnswer = QMessageBox::Yes;
    dlg.m_fnAsk = [&](const QString& strText)
    {
        asked << strText;
        return eAnswer;
    };
    // A folder without sub-folders hands the question on.
    EXPECT_TRUE(dlg.AddFolderFiles(Path("A"), true));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(dlg.AddFolderFiles(Path("B"), true));
    EXPECT_EQ(asked.size(), 1);
    QStringList listed = dlg.ListedPaths();
    listed.sort();
    EXPECT_EQ(listed, QStringList({Path("A/a1.pdf"), Path("A/a2.dxf"), Path("B/b1.pdf"),
                                   Path("B/sub/deeper/d1.pdf"), Path("B/sub/s1.pdf")}));

    // No: the sub-folders are skipped.
    dlg.RemoveAll();
    eAnswer = QMessageBox::No;
    dlg.AddFolderFiles(Path("B"), true);
    EXPECT_EQ(dlg.ListedPaths(), QStringList({Path("B/b1.pdf")}));

    // Cancel: the files visited before the first sub-folder stay.
    dlg.RemoveAll();
    eAnswer = QMessageBox::Cancel;
    dlg.AddFolderFiles(Path("B"), true);
    QStringList before;
    QDirIterator it(Path("B"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    while (it.hasNext())
    {
        it.next();
        if (it.fileInfo().isDir())
            break;
        if (IsBrowseAcceptedPath(it.filePath()))
            before << it.filePath();
    }
    EXPECT_EQ(dlg.ListedPaths(), before);
}

TEST_F(BrowseFileDlgTest, RowsAreUniqueByExactPathSortNaturallyAndMakeTheResult)
{
    for (const char* pszName : {"file10.pdf", "file9.pdf", "file009.pdf", "X.pdf", "x.pdf"})
        Touch(Path(QString::fromUtf8(pszName)));
    CBrowseFileDlg dlg;
    EXPECT_TRUE(dlg.AddToSelection("file10.pdf", Path("file10.pdf")));
    EXPECT_TRUE(dlg.AddToSelection("file9.pdf", Path("file9.pdf")));
    EXPECT_TRUE(dlg.AddToSelection("file009.pdf", Path("file009.pdf")));
    EXPECT_FALSE(dlg.AddToSelection("file9.pdf", Path("file9.pdf")));
    EXPECT_FALSE(dlg.AddToSelection("gone.pdf", Path("gone.pdf")));
    EXPECT_TRUE(dlg.AddToSelection("X.pdf", Path("X.pdf")));
    EXPECT_TRUE(dlg.AddToSelection("x.pdf", Path("x.pdf")));
    EXPECT_EQ(dlg.FilesToAdd()->topLevelItemCount(), 5);

    auto names = [&dlg]
    {
        QStringList list;
        for (int i = 0; i < dlg.FilesToAdd()->topLevelItemCount(); ++i)
            list << dlg.FilesToAdd()->topLevelItem(i)->text(0);
        return list;
    };
    CBrowseFileDlg::s_bSortAscending = true;
    // Clicks on the path column do nothing; the name column alternates.
    Q_EMIT dlg.FilesToAdd()->header()->sectionClicked(1);
    EXPECT_EQ(names(), QStringList({"file10.pdf", "file9.pdf", "file009.pdf", "X.pdf", "x.pdf"}));
    Q_EMIT dlg.FilesToAdd()->header()->sectionClicked(0);
    EXPECT_EQ(names(), QStringList({"file9.pdf", "file009.pdf", "file10.pdf", "X.pdf", "x.pdf"}));
    Q_EMIT dlg.FilesToAdd()->header()->sectionClicked(0);
    EXPECT_EQ(names(), QStringList({"X.pdf", "x.pdf", "file10.pdf", "file9.pdf", "file009.pdf"}));

    // Delete removes the chosen rows; a removed path may come back.
    dlg.FilesToAdd()->topLevelItem(0)->setSelected(true);
    QTest::keyClick(dlg.FilesToAdd(), Qt::Key_Delete);
    EXPECT_EQ(dlg.FilesToAdd()->topLevelItemCount(), 4);
    EXPECT_TRUE(dlg.AddToSelection("X.pdf", Path("X.pdf")));
    const QStringList expected = dlg.ListedPaths();
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Result(), expected);
    EXPECT_EQ(expected.last(), Path("X.pdf"));
}

TEST_F(BrowseFileDlgTest, EnterShowsATypedFolderAndNeverClosesTheDialog)
{
    Touch(Path("目录 一/a.pdf"));
    CBrowseFileDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, QvTestPatience::kMs));
    QLineEdit* pEdit = dlg.AddressCombo()->lineEdit();
    struct Case
    {
        QString strTyped;
        QString strFolder; // empty: unchanged
    };
    const QString strStart = dlg.CurrentFolder();
    const Case cases[] = {
        {Path("目录 一"), Path("目录 一")},
        {Path("missing"), {}},
        {Path("目录 一/a.pdf"), {}},
        {QStringLiteral("/"), QStringLiteral("/")},
    };
    QString strExpected = strStart;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strTyped.toStdString());
        pEdit->setText(c.strTyped);
        QTest::keyClick(pEdit, Qt::Key_Return);
        if (!c.strFolder.isEmpty())
            strExpected = c.strFolder;
        EXPECT_EQ(dlg.CurrentFolder(), strExpected);
        EXPECT_TRUE(dlg.isVisible());
    }
    EXPECT_EQ(dlg.AddressHistory(),
              QStringList({QFileInfo(Path("目录 一")).absoluteFilePath(), QStringLiteral("/")}));
    // The drop-down: the current folder first in sorted entries, then the history.
    dlg.AddressCombo()->showPopup();
    QStringList entries;
    for (int i = 0; i < dlg.AddressCombo()->count(); ++i)
        entries << dlg.AddressCombo()->itemText(i);
    EXPECT_EQ(entries, QStringList({QStringLiteral("/"), Path("目录 一")}));
    EXPECT_EQ(dlg.AddressCombo()->currentText(), QStringLiteral("/"));
    dlg.AddressCombo()->hidePopup();
    // Enter on the folder list goes to the address too.
    QTest::keyClick(dlg.FolderList(), Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(BrowseFileDlgTest, TenThousandFilesAreListedAndAdded)
{
    const QString strFolder = Path("many");
    QDir().mkpath(strFolder);
    for (int i = 0; i < 10000; ++i)
        Touch(strFolder + QStringLiteral("/发票 %1.pdf").arg(i, 5, 10, QChar(u'0')));
    Touch(strFolder + QStringLiteral("/readme.txt"));
    MainUserPreference::m_strDefaultAddFilePath = strFolder;
    CBrowseFileDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, QvTestPatience::kMs));
    EXPECT_EQ(ListedNames(dlg, 10000).size(), 10000);
    dlg.m_fnAsk = [](const QString&) { return QMessageBox::Yes; };
    EXPECT_TRUE(dlg.AddFolderFiles(strFolder, true));
    EXPECT_EQ(dlg.FilesToAdd()->topLevelItemCount(), 10000);
    Q_EMIT dlg.FilesToAdd()->header()->sectionClicked(0);
    dlg.accept();
    ASSERT_EQ(dlg.Result().size(), 10000);
    const QStringList& result = dlg.Result();
    const bool bAscending = !CBrowseFileDlg::s_bSortAscending;
    EXPECT_EQ(result.first(), strFolder + (bAscending ? QStringLiteral("/发票 00000.pdf")
                                                      : QStringLiteral("/发票 09999.pdf")));
}
