#include "corvane/dialogs/task/AddFileDialog.h"

#include "corvane/dialogs/task/BrowseFileDlg.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "quillstone/reader/OfdTemplateAhead.h"
#include "quillstone/reader/PdfBoundedWork.h"
#include "tests/corvane/dialogs/task/PictureSupport.h"
#include "tests/quillstone/ofd/OfdTwins.h"
#include "tests/support/Patience.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
class AddFileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* lpszName : {"a.pdf", "b.pdf", "c.pdf", "notes.txt"})
            QFile(m_dir.filePath(QString::fromLatin1(lpszName))).open(QIODevice::WriteOnly);
    }
    QTemporaryDir m_dir;
    const QString m_strFilter = QStringLiteral("发票文件(*.pdf)|*.pdf|所有文件 (*.*)|*.*||");
};

TEST_F(AddFileDialogTest, FiltersOfTheProgramsFormBecomeTheDialogsFilters)
{
    struct Case
    {
        QString strFilter;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("发票文件(*.pdf)|*.pdf|所有文件 (*.*)|*.*||"),
         {QStringLiteral("发票文件 (*.pdf)"), QStringLiteral("所有文件 (*.*)")}},
        {QStringLiteral("图纸|*.pdf;*.PDF||"), {QStringLiteral("图纸 (*.pdf *.PDF)")}},
        {QStringLiteral("||"), {}},
        {QString(), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strFilter.toStdString());
        EXPECT_EQ(CAddFileDialog::ToNameFilters(c.strFilter), c.expected);
    }
}

TEST_F(AddFileDialogTest, ThreeChosenFilesComeBackAndThePreviewStaysEmpty)
{
    CAddFileDialog dialog(m_strFilter);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("pdf"));
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_EQ(dialog.nameFilters(),
              (QStringList{QStringLiteral("发票文件 (*.pdf)"), QStringLiteral("所有文件 (*.*)")}));
    ASSERT_NE(dialog.PreviewFrame(), nullptr);
    EXPECT_EQ(dialog.PreviewFrame()->title(), QStringLiteral("预览"));

    dialog.setDirectory(m_dir.path());
    dialog.resize(900, 500);
    const QImage picture = GrabPicture(dialog, QStringLiteral("add-file-dialog"));
    auto* pName = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(pName, nullptr);
    pName->setText(QStringLiteral("\"b.pdf\" \"a.pdf\" \"c.pdf\""));
    static_cast<QDialog&>(dialog).accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles(),
              (QStringList{m_dir.filePath(QStringLiteral("b.pdf")), m_dir.filePath(QStringLiteral("a.pdf")),
                           m_dir.filePath(QStringLiteral("c.pdf"))}));
    EXPECT_EQ(dialog.FirstSelectedPath(), m_dir.filePath(QStringLiteral("b.pdf")));

    // Nothing is drawn inside the preview's clip: one colour throughout.
    CAddFilePreviewFrame& frame = *dialog.PreviewFrame();
    const QRect clip = CAddFilePreviewFrame::ClipRect(frame.PreviewRect());
    const QImage inside = frame.grab(clip).toImage();
    ASSERT_FALSE(inside.isNull());
    const QRgb first = inside.pixel(0, 0);
    int nOther = 0;
    for (int y = 0; y < inside.height(); ++y)
        for (int x = 0; x < inside.width(); ++x)
            nOther += inside.pixel(x, y) != first ? 1 : 0;
    EXPECT_EQ(nOther, 0);
    EXPECT_FALSE(picture.isNull());
}

TEST_F(AddFileDialogTest, ResizingKeepsTheFrameTenPixelsInsideAndFifteenLowerAtTheTop)
{
    CAddFileDialog dialog(m_strFilter);
    dialog.setDirectory(m_dir.path());
    CAddFilePreviewFrame& frame = *dialog.PreviewFrame();
    for (const QSize& size : {QSize(800, 450), QSize(1100, 700), QSize(700, 520)})
    {
        SCOPED_TRACE(size.width());
        dialog.resize(size);
        const QImage picture =
            GrabPicture(dialog, QStringLiteral("add-file-dialog-%1x%2").arg(size.width()).arg(size.height()));
        const QRect box = frame.rect();
        const QRect expected(box.left() + 10, box.top() + 25, box.width() - 20, box.height() - 35);
        EXPECT_EQ(frame.PreviewRect(), expected);
        EXPECT_EQ(CAddFilePreviewFrame::ClipRect(expected), expected.adjusted(1, 1, -1, -1));
        // The 3-D border: highlight at the top left, shadow at the bottom right.
        const QImage own = frame.grab().toImage();
        EXPECT_EQ(QColor(own.pixel(expected.topLeft() + QPoint(4, 0))).rgb(),
                  frame.palette().color(QPalette::Light).rgb());
        EXPECT_EQ(QColor(own.pixel(expected.bottomRight() - QPoint(4, 0))).rgb(),
                  frame.palette().color(QPalette::Dark).rgb());
        EXPECT_FALSE(picture.isNull());
    }
}
} // namespace

// The invoice the user is on is shown in the preview whether it is PDF or OFD: an OFD invoice's page with
// its red seals.
TEST_F(AddFileDialogTest, AnOfdInvoiceIsPreviewedWithItsSeals)
{
    const QString strOfd = m_dir.filePath(QStringLiteral("电子发票.ofd"));
    QFile file(strOfd);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(OfdTwins::OfdTwin(OfdTwins::FullInvoice()));
    file.close();
    CAddFileDialog dialog(QStringLiteral("发票文件(*.pdf;*.ofd)|*.pdf;*.ofd|所有文件 (*.*)|*.*||"));
    dialog.resize(900, 500);
    dialog.show();
    CAddFilePreviewFrame& frame = *dialog.PreviewFrame();
    ASSERT_TRUE(frame.LoadFile(strOfd));
    const QImage inside = frame.grab(CAddFilePreviewFrame::ClipRect(frame.PreviewRect()))
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    inside.save(QStringLiteral(QV_PICTURE_DIR "/add-file-dialog-ofd.png"));
    int nRed = 0;
    for (int y = 0; y < inside.height(); ++y)
        for (int x = 0; x < inside.width(); ++x)
        {
            const QRgb p = inside.pixel(x, y);
            nRed += qRed(p) > 170 && qGreen(p) < 110 && qBlue(p) < 110;
        }
    EXPECT_GT(nRed, 20);
}

// Files whose names are not UTF-8 (GBK, Latin-1), which Qt's model leaves out, are listed as they are shown,
// under the dialog's filter; chosen in the list or typed as shown, each comes back as the path it opens by.
TEST_F(AddFileDialogTest, FilesWhoseNamesAreNotUtf8AreListedAndChosenByTheirBytes)
{
    const QByteArray folder = QFile::encodeName(m_dir.path());
    const QByteArray gbk = folder + "/\xb7\xa2\xc6\xb1_1.pdf";
    const QByteArray latin = folder + "/factur\xe9.pdf";
    const QByteArray other = folder + "/not\xe9.txt";
    QStringList links;
    // Out of QTemporaryDir's sight, and the links in the user's cache: all taken away at the end.
    const auto removeAll = qScopeGuard(
        [&]
        {
            for (const QByteArray& path : {gbk, latin, other})
                std::remove(path.constData());
            for (const QString& strLink : std::as_const(links))
            {
                QFile::remove(strLink);
                QDir().rmdir(QFileInfo(strLink).path());
            }
        });
    for (const QByteArray& path : {gbk, latin, other})
    {
        FILE* pFile = std::fopen(path.constData(), "wb");
        ASSERT_NE(pFile, nullptr);
        std::fputs("%PDF-1.4\n", pFile);
        std::fclose(pFile);
    }
    enum class EChoice
    {
        Selected,
        Typed
    };
    for (const EChoice eChoice : {EChoice::Selected, EChoice::Typed})
    {
        SCOPED_TRACE(eChoice == EChoice::Selected ? "selected" : "typed");
        CAddFileDialog dialog(m_strFilter);
        bool bLoaded = false;
        QObject::connect(dialog.findChild<QFileSystemModel*>(), &QFileSystemModel::directoryLoaded, &dialog,
                         [&](const QString& strFolder) { bLoaded = bLoaded || strFolder == m_dir.path(); });
        dialog.setDirectory(m_dir.path());
        dialog.resize(900, 500);
        dialog.show();
        auto* pList = dialog.findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(pList, nullptr);
        const auto listed = [pList]
        {
            QStringList names;
            for (int i = 0; i < pList->model()->rowCount(pList->rootIndex()); ++i)
                names << pList->model()->index(i, 0, pList->rootIndex()).data().toString();
            return names;
        };
        ASSERT_TRUE(QvTestPatience::WaitUntil([&] { return bLoaded && listed().size() == 5; }))
            << bLoaded << listed().join(u' ').toStdString();
        QStringList names = listed();
        names.sort();
        EXPECT_EQ(names,
                  (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf"),
                               QStringLiteral("factur\\xe9.pdf"), QStringLiteral("发票_1.pdf")}));
        GrabPicture(dialog, QStringLiteral("add-file-dialog-names-by-bytes"));
        if (eChoice == EChoice::Selected)
        {
            // The user's choice of "所有文件" lists every file, and the invoices' filter again only invoices.
            auto* pType = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(pType, nullptr);
            QTest::keyClick(pType, Qt::Key_Down);
            // Qt lists the folder again for a new filter in its own time: the files it lists come after.
            ASSERT_TRUE(QvTestPatience::WaitUntil(
                [&] { return listed().contains(QStringLiteral("not\\xe9.txt")) && listed().size() == 7; }))
                << listed().join(u' ').toStdString();
            QTest::keyClick(pType, Qt::Key_Up);
            ASSERT_TRUE(QvTestPatience::WaitUntil(
                [&] { return !listed().contains(QStringLiteral("not\\xe9.txt")) && listed().size() == 5; }))
                << listed().join(u' ').toStdString();
        }

        auto* pName = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(pName, nullptr);
        if (eChoice == EChoice::Selected)
        {
            // Clicked in the list shown (the detail view or the plain list) with Ctrl held, as a user
            // chooses several.
            dialog.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            QAbstractItemView* pShown = pList;
            if (!pList->isVisible())
                pShown = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
            ASSERT_TRUE(pShown && pShown->isVisible());
            for (int i = 0; i < pShown->model()->rowCount(pShown->rootIndex()); ++i)
            {
                const QModelIndex row = pShown->model()->index(i, 0, pShown->rootIndex());
                if (row.data().toString() == QStringLiteral("b.pdf"))
                    continue;
                pShown->scrollTo(row);
                QTest::mouseClick(pShown->viewport(), Qt::LeftButton, Qt::ControlModifier,
                                  pShown->visualRect(row).center());
            }
            // The name field names them all, as it names the files Qt lists.
            QStringList typed = pName->text().split(QStringLiteral("\" \""));
            typed.sort();
            EXPECT_EQ(typed.size(), 4) << pName->text().toStdString();
            auto* pOk = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            ASSERT_NE(pOk, nullptr);
            EXPECT_TRUE(pOk->isEnabled());
            pOk->click();
        }
        else
        {
            pName->setText(QStringLiteral("\"a.pdf\" \"发票_1.pdf\" \"factur\\xe9.pdf\" \"c.pdf\""));
            static_cast<QDialog&>(dialog).accept();
        }
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        QList<QByteArray> chosen;
        for (const QString& strPath : dialog.ChosenFiles())
        {
            chosen << QvFileName::ToNative(strPath);
            EXPECT_TRUE(QFileInfo(strPath).isFile()) << strPath.toStdString();
            if (QvFileName::IsLinked(strPath))
                links << strPath;
        }
        std::sort(chosen.begin(), chosen.end());
        QList<QByteArray> expected{folder + "/a.pdf", folder + "/c.pdf", gbk, latin};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(chosen, expected);
    }
}

// Files whose names are not UTF-8 take their places among the others of their folder in the detail list,
// whatever column and order it is sorted by, as the list orders its own files: the folder first (last when
// the order is turned), then by name, or by size.
TEST_F(AddFileDialogTest, FilesWhoseNamesAreNotUtf8AreSortedAmongTheOthers)
{
    const QByteArray folder = QFile::encodeName(m_dir.filePath(QStringLiteral("sorted")));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder + "/d9")));
    const struct
    {
        QByteArray name;
        int nSize;
    } files[] = {{"f1.pdf", 10}, {"f2\xe9.pdf", 40}, {"f3.pdf", 30}, {"f4\xb7\xa2\xc6\xb1.pdf", 20}};
    // Out of QTemporaryDir's sight: taken away at the end.
    const auto removeAll = qScopeGuard(
        [&]
        {
            for (const auto& file : files)
                std::remove((folder + '/' + file.name).constData());
        });
    for (const auto& file : files)
    {
        FILE* pFile = std::fopen((folder + '/' + file.name).constData(), "wb");
        ASSERT_NE(pFile, nullptr);
        std::fputs(std::string(static_cast<size_t>(file.nSize), '%').c_str(), pFile);
        std::fclose(pFile);
    }
    CAddFileDialog dialog(m_strFilter);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setDirectory(QFile::decodeName(folder));
    dialog.resize(900, 500);
    dialog.show();
    auto* pTree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(pTree, nullptr);
    ASSERT_TRUE(pTree->isVisible());
    const auto listed = [pTree]
    {
        QStringList names;
        for (int i = 0; i < pTree->model()->rowCount(pTree->rootIndex()); ++i)
            names << pTree->model()->index(i, 0, pTree->rootIndex()).data().toString();
        return names;
    };
    const QString strLatin = QStringLiteral("f2\\xe9.pdf");
    const QString strGbk = QStringLiteral("f4发票.pdf");
    ASSERT_TRUE(QvTestPatience::WaitUntil([&] { return listed().size() == 5; }))
        << listed().join(u' ').toStdString();
    // Each sorting another than the one before, so that the list's model lays its rows out at once.
    const struct
    {
        int nColumn;
        Qt::SortOrder eOrder;
        QStringList expected;
    } cases[] = {
        {1, Qt::AscendingOrder, {"d9", "f1.pdf", strGbk, "f3.pdf", strLatin}},
        {1, Qt::DescendingOrder, {strLatin, "f3.pdf", strGbk, "f1.pdf", "d9"}},
        {0, Qt::DescendingOrder, {strGbk, "f3.pdf", strLatin, "f1.pdf", "d9"}},
        {0, Qt::AscendingOrder, {"d9", "f1.pdf", strLatin, "f3.pdf", strGbk}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nColumn);
        SCOPED_TRACE(c.eOrder);
        pTree->sortByColumn(c.nColumn, c.eOrder);
        EXPECT_EQ(listed(), c.expected);
    }
    GrabPicture(dialog, QStringLiteral("add-file-dialog-names-sorted"));

    // Chosen in the sorted list, a file whose name is not UTF-8 comes back by its bytes.
    const int nRow = static_cast<int>(listed().indexOf(strLatin));
    ASSERT_GE(nRow, 0);
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const QModelIndex row = pTree->model()->index(nRow, 0, pTree->rootIndex());
    pTree->scrollTo(row);
    QTest::mouseClick(pTree->viewport(), Qt::LeftButton, Qt::NoModifier, pTree->visualRect(row).center());
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(dialog.ChosenFiles().size(), 1);
    const QString strChosen = dialog.ChosenFiles().first();
    EXPECT_EQ(QvFileName::ToNative(strChosen), folder + '/' + files[1].name);
    if (QvFileName::IsLinked(strChosen))
    {
        QFile::remove(strChosen);
        QDir().rmdir(QFileInfo(strChosen).path());
    }
}

namespace
{
enum class EDialog
{
    AddInvoices, // 添加发票: the file dialog
    AddFolder,   // the add-folder command's browse dialog
};

struct ListingCase
{
    const char* m_pszName;
    EDialog m_eDialog;
    std::vector<const char*> m_files;
    std::vector<const char*> m_folders;
    // Whether the workers are got ready, with one of the OFD files listed.
    bool m_bStarts;
};

// In a process of its own (the workers' template is started once a process): the dialog shown on the folder
// until it has listed it. What went wrong, or nothing.
std::string RunListingCase(const ListingCase& c)
{
    QTemporaryDir dir;
    for (const char* pszName : c.m_folders)
    {
        if (!QDir().mkpath(dir.filePath(QString::fromUtf8(pszName))))
            return "not made";
    }
    for (const char* pszName : c.m_files)
    {
        QFile file(dir.filePath(QString::fromUtf8(pszName)));
        if (!file.open(QIODevice::WriteOnly))
            return "not written";
        file.write(QString::fromUtf8(pszName).endsWith(QStringLiteral(".ofd"))
                       ? OfdTwins::OfdTwin(OfdTwins::FullInvoice())
                       : QByteArray("%PDF-1.4\n"));
    }
    std::unique_ptr<QDialog> pDialog;
    if (c.m_eDialog == EDialog::AddInvoices)
    {
        auto* pFiles =
            new CAddFileDialog(QStringLiteral("发票文件(*.pdf;*.ofd)|*.pdf;*.ofd|所有文件 (*.*)|*.*||"));
        pDialog.reset(pFiles);
        pFiles->setDirectory(dir.path());
    }
    else
    {
        auto* pBrowse = new CBrowseFileDlg;
        pDialog.reset(pBrowse);
        if (!pBrowse->ShowFolder(dir.path()))
            return "folder not shown";
    }
    // Listed: its model has loaded the folder, and the event loop has come back a while since.
    bool bLoaded = false;
    for (QFileSystemModel* pModel : pDialog->findChildren<QFileSystemModel*>())
        QObject::connect(pModel, &QFileSystemModel::directoryLoaded, pDialog.get(),
                         [&](const QString& strFolder) { bLoaded = bLoaded || strFolder == dir.path(); });
    pDialog->resize(900, 500);
    pDialog->show();
    QvTestPatience::WaitUntil([&bLoaded] { return bLoaded; });
    if (!bLoaded)
        return "the folder was never listed";
    // A listing that starts the workers does so as its rows come in; one that does not has had the event
    // loop back a while to show it.
    if (c.m_bStarts)
        QvTestPatience::WaitUntil([] { return COfdTemplateAhead::Asked(); });
    else
        QTest::qWait(300);
    GrabPicture(*pDialog,
                QStringLiteral("ofd-listing-") + QString::fromUtf8(c.m_pszName).replace(u' ', u'-'));
    QString strFirst;
    const bool bAsked = COfdTemplateAhead::Asked(&strFirst);
    if (!c.m_bStarts)
    {
        if (bAsked || CPdfBoundedWork::IsTemplateRunning())
            return "started with " + strFirst.toStdString();
        return std::string();
    }
    if (!bAsked)
        return "not started";
    // One of those listed: the model's rows come in batches, in the order they are sorted in once in.
    const QFileInfo first(strFirst);
    if (first.absolutePath() != QFileInfo(dir.path()).absoluteFilePath() || !first.isFile() ||
        !std::count_if(c.m_files.begin(), c.m_files.end(),
                       [&](const char* pszName) {
                           return first.fileName() == QString::fromUtf8(pszName) &&
                                  first.suffix().toLower() == "ofd";
                       }))
        return "started with " + strFirst.toStdString();
    COfdTemplateAhead::WaitStarted();
    if (!CPdfBoundedWork::IsTemplateRunning())
        return "no template running";
    return std::string();
}
} // namespace

// A dialog listing a folder that holds OFD invoices gets the workers that write them ready, warmed up by the
// first listed, before the user has chosen any; one listing none (PDF files, a folder named as an OFD file,
// OFD files only in a sub-folder) starts nothing.
TEST(OfdListingTest, ADialogListingOfdInvoicesGetsTheirWorkersReadyAndOneListingNoneDoesNot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ListingCase cases[] = {
        {"add invoices, OFD among PDF",
         EDialog::AddInvoices,
         {"z.pdf", "发票 b.ofd", "发票 a.OFD", "a.pdf"},
         {},
         true},
        {"add invoices, none",
         EDialog::AddInvoices,
         {"a.pdf", "b.pdf", "notes.txt", "sub/c.ofd"},
         {"sub", "folder.ofd"},
         false},
        {"add folder, OFD among PDF",
         EDialog::AddFolder,
         {"z.pdf", "发票 b.ofd", "发票 a.ofd", "a.pdf"},
         {"folder.ofd"},
         true},
        {"add folder, none",
         EDialog::AddFolder,
         {"a.pdf", "b.pdf", "notes.txt", "sub/c.ofd"},
         {"sub", "folder.ofd"},
         false},
    };
    for (const ListingCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        EXPECT_EXIT(
            {
                const std::string strWrong = RunListingCase(c);
                std::fprintf(stderr, "%s\n", strWrong.c_str());
                std::_Exit(strWrong.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
