/*
 * Runs CProjectPackager on tasks of generated invoices and checks the zip it writes by its entry
 * list, by the bytes of single entries and by opening the packed task again. The fixture creates
 * the documents' host and view and points the temporary folder at one of its own, so a working
 * folder left behind by a run is seen. Archives go to an "out" folder that each test must create
 * before the run. Tests that need the package on disk unpack it with the unzip program, which has
 * to be installed. The last test calls the packager's static name and text functions directly,
 * without a task.
 */
#include "corvane/shell/ProjectPackager.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/ProductUnit.h"
#include "tests/corvane/document/DocTestSupport.h"
#include "tests/support/Patience.h"
#include "tests/support/ZipReadBack.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringDecoder>

#include <gtest/gtest.h>

namespace
{
// What packaging runs left in the temporary folder.
QStringList WorkingFolders()
{
    // Hidden entries are asked for as well, so a leftover with a leading dot counts. The result
    // means something only after SetUp has changed TMPDIR; in the shared temporary folder, files
    // of other programs would show up here.
    return QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Turns the meter's calls into a list of short words in the order they came, so a test compares
// the whole sequence at once: SetLimit(6) adds "limit 6".
class MeterLog : public CHostAppProgressMeter
{
public:
    void Start(const QString&) override { m_log << QStringLiteral("start"); }
    void Stop() override { m_log << QStringLiteral("stop"); }
    void MeterProgress() override { m_log << QStringLiteral("step"); }
    void SetLimit(int nCount) override { m_log << QStringLiteral("limit %1").arg(nCount); }
    // Leaves no entry, so the expected logs say nothing about when or whether a prefix is set.
    void SetPrefix(const QString&) override {}
    QStringList m_log;
};

// The tests create their documents as locals and give them pointers to m_host and m_view. As
// fixture members, these outlive every such document.
class ProjectPackagerTest : public DocTestBase
{
protected:
    // A temporary folder of the test's own, so that what a run leaves there is seen.
    void SetUp() override
    {
        DocTestBase::SetUp();
        // qgetenv gives a null array when the variable is not set, but an empty one when it is set
        // to nothing. TearDown needs that difference to put the environment back as it was.
        m_savedTemp = qgetenv("TMPDIR");
        const QString strTemp = m_dir.filePath(QStringLiteral("tmp"));
        // The folder has to exist: a missing one lists as empty, and the checks on
        // WorkingFolders() would then pass without proving anything.
        QDir().mkpath(strTemp);
        qputenv("TMPDIR", QFile::encodeName(strTemp));
        // Confirms that Qt follows the variable, since WorkingFolders() would otherwise look in
        // another folder. A fatal failure in SetUp skips the test body, but TearDown still runs
        // and restores the variable.
        ASSERT_EQ(QDir::tempPath(), strTemp);
    }
    void TearDown() override
    {
        if (m_savedTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTemp);
        DocTestBase::TearDown();
    }
    // A task of the invoices, with its batch print view.
    void Fill(CPressyardDoc& doc, const QStringList& files)
    {
        // The order matters: the view is set before the new document is made, and the host's
        // chosen files before OnAddInvoices asks for them. An ASSERT that fails in here ends only
        // this helper; the calling test goes on with the failure recorded.
        doc.SetSheafrunView(&m_view);
        ASSERT_TRUE(doc.OnNewDocument());
        m_host.m_chosenFiles = files;
        doc.OnAddInvoices();
        ASSERT_EQ(doc.Project().DrawingDocList.size(), static_cast<size_t>(files.size()));
    }
    QStringList DocumentPaths(CPressyardDoc& doc)
    {
        QStringList paths;
        // Keeps the order of the task's drawing list, so comparing two results also checks the
        // order. Only the stored path is asked for; the invoice itself need not exist, which the
        // checks on packed task files rely on.
        for (const CInforDbObjectID& id : doc.Project().DrawingDocList)
            paths << QvSmartPtr<CDrawingDoc>(id.SafeOpenObject(QvDw::eRead, false))->GetFileName();
        return paths;
    }
    // The drawing paths of a task file inside an archive, as a task opened from it has them.
    QStringList PackedDocumentPaths(const QString& strZip, const QString& strEntry)
    {
        // Only the task file is written out, with no Drawing folder beside it, so the paths that
        // come back are those stored in the file. Any failure returns an empty list, which fails
        // the caller's comparison with the expected paths.
        const QString strTask = m_dir.filePath(QStringLiteral("unpacked.qzt"));
        QFile file(strTask);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(ZipEntry(strZip, strEntry));
        // Writes are buffered, so the file must be closed before the document reads it, or it
        // could find the end missing.
        file.close();
        RecordingHost host;
        CPressyardDoc opened(&host);
        if (!opened.OnOpenDocument(strTask))
            return {};
        return DocumentPaths(opened);
    }
    // An empty name gives the "out" folder itself, with a closing slash. Nothing is created here,
    // and the packager refuses a location whose folder is missing.
    QString Out(const QString& strName) { return m_dir.filePath(QStringLiteral("out/") + strName); }

    RecordingHost m_host;
    ListView m_view;
    QByteArray m_savedTemp;
};

} // namespace

// The main case, with drawings copied: three invoices, two of them of one file name, a description
// of two lines, and a location with a space, Chinese characters and a second dot. It follows the
// run through to the meter, the report and the cleaning up.
TEST_F(ProjectPackagerTest, APackageHoldsTheTaskReadmeAndDrawingsAndIsReadBack)
{
    QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in 1")), 0, 2);
    // The same file name in another folder is packed under a name of its own.
    const QString strTwin = m_dir.filePath(QStringLiteral("in 2/invoice-0000.pdf"));
    QDir().mkpath(QFileInfo(strTwin).path());
    // The twin is a copy of the second invoice, not of the first, whose name it takes. The byte
    // comparison further down can thus tell which of the two was packed under the plain name.
    ASSERT_TRUE(QFile::copy(files.at(1), strTwin));
    files << strTwin;
    CPressyardDoc doc(&m_host);
    Fill(doc, files);
    // Taken before the run, because the packer writes other paths into the packed task file while
    // those of the live task must stay as they are.
    const QStringList before = DocumentPaths(doc);
    QDir().mkpath(Out(QString()));

    CReport report;
    MeterLog meter;
    CProjectPackager packager(doc);
    const QString strDescription = QStringLiteral("发票打包\n第二行 ok");
    ASSERT_TRUE(packager.Run(Out(QStringLiteral("月度 发票.v2.zip")), strDescription, QStringLiteral("任务1"),
                             true, report, &meter))
        << packager.LastError().toStdString();

    const QString strZip = Out(QStringLiteral("月度 发票.v2.zip"));
    EXPECT_EQ(packager.ArchivePath(), strZip);
    // The package folder's name ends at the first dot, so "月度 发票.v2.zip" gives "月度 发票", while the
    // archive file keeps its full name.
    const QString N = QStringLiteral("月度 发票");
    // Folders that received nothing are still expected, as entries ending in a slash. The list is
    // in name order, where "invoice-0000 (2).pdf" comes before "invoice-0000.pdf" because a space
    // sorts before a dot.
    EXPECT_EQ(ZipEntries(strZip),
              QStringList({N + "/Doc/", N + "/Drawing/", N + "/Drawing/invoice-0000 (2).pdf",
                           N + "/Drawing/invoice-0000.pdf", N + "/Drawing/invoice-0001.pdf", N + "/ETC/",
                           N + "/PDF/", N + "/PLT/", N + "/readme.txt", N + "/任务1.qzt"}));
    const QByteArray readme = ZipEntry(strZip, N + "/readme.txt");
    // Compared as raw bytes first, so that this check needs no converter: each Chinese character
    // takes two bytes, the line feed has become "\r\n", and " ok" stays one byte per character.
    EXPECT_EQ(readme, QByteArray("\xb7\xa2\xc6\xb1\xb4\xf2\xb0\xfc\r\n\xb5\xda\xb6\xfe\xd0\xd0 ok"));
    // GBK is not one of Qt's built-in encodings. The decoder is valid only where the Qt build has
    // a further converter such as ICU, hence the assertion before it is used.
    auto decoder = QStringDecoder("GBK");
    ASSERT_TRUE(decoder.isValid());
    EXPECT_EQ(QString(decoder(readme)), QStringLiteral("发票打包\r\n第二行 ok"));
    // The copy of a drawing is the file itself.
    QFile first(files.at(0));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(ZipEntry(strZip, N + "/Drawing/invoice-0000.pdf"), first.readAll());
    // The task file names the drawings where they lie beside the unpacked archive; the task keeps its own.
    const QString strBeside = Out(QStringLiteral("月度 发票.v2/Drawing/"));
    // The folder in these paths is the archive's name without ".zip", "月度 发票.v2", not the shorter
    // package name. The order is the task's, so the numbered twin comes last, as it was added
    // last, although it sorts first in the archive listing.
    EXPECT_EQ(PackedDocumentPaths(strZip, N + "/任务1.qzt"),
              QStringList({strBeside + "invoice-0000.pdf", strBeside + "invoice-0001.pdf",
                           strBeside + "invoice-0000 (2).pdf"}));
    EXPECT_EQ(DocumentPaths(doc), before);

    // The limit is set once, before the first step. Four steps are expected against a limit of 6,
    // so the meter need not reach its limit before it is stopped.
    EXPECT_EQ(meter.m_log, QStringList({"start", "limit 6", "step", "step", "step", "step", "stop"}));
    // Guards the two lookups below: the record count is unsigned, so with no records nRecords() -
    // 1 would wrap round to a huge index.
    ASSERT_GE(report.nRecords(), 2u);
    EXPECT_EQ(report.recordDesc(0), QStringLiteral("开始项目打包..."));
    EXPECT_EQ(report.recordDesc(report.nRecords() - 1), QStringLiteral("结束项目打包"));
    // The packager still gives the path of its working folder after the run, but the folder itself
    // must be gone.
    EXPECT_FALSE(QFileInfo::exists(packager.WorkingFolder()));
    EXPECT_TRUE(WorkingFolders().isEmpty());
    // Hidden files are listed too, so a partly written archive left beside the final one would
    // fail this.
    EXPECT_EQ(QDir(Out(QString())).entryList(QDir::Files | QDir::Hidden), QStringList({"月度 发票.v2.zip"}));
}

// Forty invoices from two folders with the same twenty names, and the task's PDF and PLT output: unpacked
// by unzip into a new folder, the task opens with all forty, each the file it was, and the output is there.
TEST_F(ProjectPackagerTest, EveryInvoiceOfOneNameAndTheOutputSurviveUnzipIntoANewFolder)
{
    // The second argument is the first invoice number and the third the count: "a" gets 0000 to
    // 0019, and "made" gets 0020 to 0039.
    QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("a")), 0, 20);
    int nTwin = 0;
    // nTwin walks through the names in step with the new invoices. The list grows meanwhile, but
    // only indexes 0 to 19 are read, so each name still comes from the first folder.
    for (const QString& strOther : MakeInvoices(m_dir.filePath(QStringLiteral("made")), 20, 20))
    {
        // Other invoices under the names of the first folder's.
        const QString strTwin =
            m_dir.filePath(QStringLiteral("b/") + QFileInfo(files.at(nTwin++)).fileName());
        QDir().mkpath(QFileInfo(strTwin).path());
        ASSERT_TRUE(QFile::rename(strOther, strTwin));
        files << strTwin;
    }
    CPressyardDoc doc(&m_host);
    Fill(doc, files);
    // Read in the order of the task's drawings, so that entry i can be compared with drawing i of
    // the task opened from the package.
    std::vector<QByteArray> contents;
    for (const QString& strFile : DocumentPaths(doc))
    {
        QFile file(strFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents.push_back(file.readAll());
    }
    // Output the task wrote: a PDF and a PLT file of one name, in two folders.
    QDir().mkpath(m_dir.filePath(QStringLiteral("pdf")));
    QDir().mkpath(m_dir.filePath(QStringLiteral("plt")));
    // Each file holds its own relative path as content, so a packed copy shows which file it came
    // from. "gone.PDF" is removed again below but stays in the task's output list, which makes it
    // an output that no longer exists.
    for (const char* pszPath : {"pdf/invoice-0000.PDF", "plt/invoice-0000.PLT", "pdf/gone.PDF"})
    {
        QFile file(m_dir.filePath(QString::fromLatin1(pszPath)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pszPath);
    }
    QFile::remove(m_dir.filePath(QStringLiteral("pdf/gone.PDF")));
    doc.Project().m_arrPdfOutputFiles = {m_dir.filePath(QStringLiteral("pdf/invoice-0000.PDF")),
                                         m_dir.filePath(QStringLiteral("pdf/gone.PDF"))};
    doc.Project().m_arrPltOutputFiles = {m_dir.filePath(QStringLiteral("plt/invoice-0000.PLT"))};
    QDir().mkpath(Out(QString()));

    CReport report;
    CProjectPackager packager(doc);
    ASSERT_TRUE(
        packager.Run(Out(QStringLiteral("两个文件夹.zip")), QString(), QStringLiteral("任务"), true, report))
        << packager.LastError().toStdString();

    const QString strUnpacked = m_dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(strUnpacked));
    QProcess unzip;
    // A separate program reads the archive here, so the format is not judged by the test's own
    // reader alone.
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-q"), packager.ArchivePath(), QStringLiteral("-d"), strUnpacked});
    // False if unzip could not be started or took too long; the exit code means something only
    // once the process has finished.
    ASSERT_TRUE(unzip.waitForFinished(QvTestPatience::kMs));
    ASSERT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    const QDir package(strUnpacked + QStringLiteral("/两个文件夹"));
    EXPECT_EQ(QDir(package.filePath(QStringLiteral("Drawing"))).entryList(QDir::Files).size(), 40);
    // Gives an empty array when the file cannot be opened, so a missing output fails the
    // comparison with its non-empty text.
    auto read = [](const QString& strPath)
    {
        QFile file(strPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(read(package.filePath(QStringLiteral("PDF/invoice-0000.PDF"))),
              QByteArray("pdf/invoice-0000.PDF"));
    EXPECT_EQ(read(package.filePath(QStringLiteral("PLT/invoice-0000.PLT"))),
              QByteArray("plt/invoice-0000.PLT"));
    // Just one file: the listed output that had vanished was left out, and the run still
    // succeeded.
    EXPECT_EQ(QDir(package.filePath(QStringLiteral("PDF"))).entryList(QDir::Files).size(), 1);

    // Opened from there, the task has its forty invoices in order, each in the unpacked folder, byte for
    // byte.
    RecordingHost host;
    CPressyardDoc opened(&host);
    ASSERT_TRUE(opened.OnOpenDocument(package.filePath(QStringLiteral("任务.qzt"))));
    const QStringList paths = DocumentPaths(opened);
    // Fatal on purpose, because the loop looks up contents by the same index, and a longer list
    // would run past its end.
    ASSERT_EQ(paths.size(), 40);
    for (int i = 0; i < paths.size(); ++i)
    {
        SCOPED_TRACE(paths.at(i).toStdString());
        // Nothing was unpacked beside the archive in "out", so the drawings have to be found in
        // the Drawing folder next to the task file that was opened.
        EXPECT_TRUE(paths.at(i).startsWith(package.filePath(QStringLiteral("Drawing/"))));
        EXPECT_EQ(read(paths.at(i)), contents.at(static_cast<size_t>(i)));
    }
    // Forty different paths show that no two drawings of one name were led to the same unpacked
    // file.
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), 40);
}

// Two invoices with names as long as the file system takes, from two folders: the second is packed under a
// numbered name cut to fit, and both come back when the task is opened from the unpacked archive.
TEST_F(ProjectPackagerTest, InvoicesOfTheLongestNamesFromTwoFoldersAreAllPacked)
{
    // 251 letters and the four characters of ".pdf" make 255, the longest file name common Linux
    // file systems take. Adding even one more character would make the name impossible to create.
    const QString strLong = QString(251, QLatin1Char('a')) + QStringLiteral(".pdf");
    QStringList files;
    std::vector<QByteArray> contents;
    int nFirst = 0;
    for (const char* pszFolder : {"one", "two"})
    {
        // The number goes up with each folder, so two different invoices are made before both are
        // renamed to the same long name.
        const QString strMade = MakeInvoices(m_dir.filePath(QLatin1String(pszFolder)), nFirst++, 1).front();
        const QString strNamed = QFileInfo(strMade).dir().filePath(strLong);
        ASSERT_TRUE(QFile::rename(strMade, strNamed));
        QFile file(strNamed);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents.push_back(file.readAll());
        files << strNamed;
    }
    CPressyardDoc doc(&m_host);
    Fill(doc, files);
    QDir().mkpath(Out(QString()));
    CReport report;
    CProjectPackager packager(doc);
    ASSERT_TRUE(
        packager.Run(Out(QStringLiteral("long.zip")), QString(), QStringLiteral("任务"), true, report))
        << packager.LastError().toStdString();

    const QString strUnpacked = m_dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(strUnpacked));
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-q"), packager.ArchivePath(), QStringLiteral("-d"), strUnpacked});
    ASSERT_TRUE(unzip.waitForFinished(QvTestPatience::kMs));
    ASSERT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    const QDir drawing(strUnpacked + QStringLiteral("/long/Drawing"));
    // The added " (2)" costs four characters, so the stem is cut from 251 to 247: 247 + 4 + 4 is
    // 255 again. The suffix stays whole.
    const QString strSecond = QString(247, QLatin1Char('a')) + QStringLiteral(" (2).pdf");
    // Here the numbered name comes first, since its 248th character is a space where the other has
    // an "a". The task further down lists them the other way round, in the order they were added.
    EXPECT_EQ(drawing.entryList(QDir::Files, QDir::Name), QStringList({strSecond, strLong}));

    RecordingHost host;
    CPressyardDoc opened(&host);
    ASSERT_TRUE(opened.OnOpenDocument(strUnpacked + QStringLiteral("/long/任务.qzt")));
    const QStringList paths = DocumentPaths(opened);
    ASSERT_EQ(paths, QStringList({drawing.filePath(strLong), drawing.filePath(strSecond)}));
    for (int i = 0; i < paths.size(); ++i)
    {
        QFile file(paths.at(i));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), contents.at(static_cast<std::size_t>(i)));
    }
}

// A package unpacked elsewhere whose "Drawing" folder, or an invoice in it, is a link leading out of the
// package: the opened task takes nothing through the link.
TEST_F(ProjectPackagerTest, AnOpenedPackageFollowsNoLinkOutOfItsFolder)
{
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 1);
    CPressyardDoc doc(&m_host);
    Fill(doc, files);
    QDir().mkpath(Out(QString()));
    CReport report;
    CProjectPackager packager(doc);
    ASSERT_TRUE(packager.Run(Out(QStringLiteral("pkg.zip")), QString(), QStringLiteral("任务"), true, report))
        << packager.LastError().toStdString();
    // Someone else's invoice under the packed one's name, where the links lead.
    const QString strOutside = m_dir.filePath(QStringLiteral("outside"));
    // Number 7 makes it a different invoice from the packed one. It is then given the packed one's
    // name, so a link that was followed would lead to a file that looks like a match.
    const QString strForeign = MakeInvoices(strOutside, 7, 1).front();
    const QString strName = QFileInfo(files.front()).fileName();
    ASSERT_TRUE(QFile::rename(strForeign, QDir(strOutside).filePath(strName)));

    const struct
    {
        const char* name;
        bool bFolderLink;
    } cases[] = {{"the Drawing folder is a link", true}, {"the invoice is a link", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The flag in the name gives each case a freshly unpacked folder of its own, so the link
        // made in one does not affect the other.
        const QString strUnpacked = m_dir.filePath(QStringLiteral("unpacked-%1").arg(c.bFolderLink));
        ASSERT_TRUE(QDir().mkpath(strUnpacked));
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"),
                    {QStringLiteral("-q"), packager.ArchivePath(), QStringLiteral("-d"), strUnpacked});
        ASSERT_TRUE(unzip.waitForFinished(QvTestPatience::kMs));
        ASSERT_EQ(unzip.exitCode(), 0);
        const QString strDrawing = strUnpacked + QStringLiteral("/pkg/Drawing");
        // Proves that the package really held the invoice before it is replaced, so the result
        // below is due to the link and not to an incomplete archive.
        ASSERT_TRUE(QFileInfo(strDrawing + QLatin1Char('/') + strName).isFile());
        if (c.bFolderLink)
        {
            // QFile::link does not replace what is already there, so the real folder has to go
            // before a link can take its name.
            ASSERT_TRUE(QDir(strDrawing).removeRecursively());
            ASSERT_TRUE(QFile::link(strOutside, strDrawing));
        }
        else
        {
            ASSERT_TRUE(QFile::remove(strDrawing + QLatin1Char('/') + strName));
            ASSERT_TRUE(
                QFile::link(QDir(strOutside).filePath(strName), strDrawing + QLatin1Char('/') + strName));
        }
        RecordingHost host;
        CPressyardDoc opened(&host);
        ASSERT_TRUE(opened.OnOpenDocument(strUnpacked + QStringLiteral("/pkg/任务.qzt")));
        const QStringList paths = DocumentPaths(opened);
        // The drawing stays in the task's list even though its file is not reached; only the path
        // tells that the link was not followed.
        ASSERT_EQ(paths.size(), 1);
        // The task keeps the path its file names, beside the archive, where nothing is.
        EXPECT_EQ(paths.front(), Out(QStringLiteral("pkg/Drawing/")) + strName);
    }
}

// The false given to Run leaves the drawings out: the Drawing folder is packed empty, and the
// packed task names the original invoices where they lie.
TEST_F(ProjectPackagerTest, WithoutDrawingsTheTaskKeepsItsPathsAndAnExistingArchiveStays)
{
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 1);
    CPressyardDoc doc(&m_host);
    Fill(doc, files);
    QDir().mkpath(Out(QString()));
    QFile old(Out(QStringLiteral("pkg.zip")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old archive");
    old.close();

    CReport report;
    CProjectPackager packager(doc);
    ASSERT_TRUE(
        packager.Run(Out(QStringLiteral("pkg.zip")), QString(), QStringLiteral("Task1"), false, report));
    // The number goes into the archive's name only. The folder inside is still "pkg", taken from
    // the location that was asked for.
    EXPECT_EQ(packager.ArchivePath(), Out(QStringLiteral("pkg (2).zip")));
    QFile kept(Out(QStringLiteral("pkg.zip")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old archive"));
    const QString strZip = packager.ArchivePath();
    EXPECT_EQ(ZipEntries(strZip), QStringList({"pkg/Doc/", "pkg/Drawing/", "pkg/ETC/", "pkg/PDF/", "pkg/PLT/",
                                               "pkg/Task1.qzt", "pkg/readme.txt"}));
    // An empty description still gives a readme entry, as the listing above shows, just without
    // content.
    EXPECT_TRUE(ZipEntry(strZip, "pkg/readme.txt").isEmpty());
    EXPECT_EQ(PackedDocumentPaths(strZip, "pkg/Task1.qzt"), files);
}

// Drawings are not copied in this run, so the files found under PDF, PLT and ETC can only come
// from the archive list of the product unit, filled in here by hand.
TEST_F(ProjectPackagerTest, OutputArchivesGoToTheFolderOfTheirKind)
{
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 3);
    CPressyardDoc doc(&m_host);
    Fill(doc, files);
    const std::vector<CInforDbObjectID> documents(doc.Project().DrawingDocList.begin(),
                                                  doc.Project().DrawingDocList.end());
    QvSmartPtr<CProductStructure> structure(
        doc.Project().ProductStructureID.SafeOpenObject(QvDw::eRead, false));
    ASSERT_TRUE(structure);
    ASSERT_FALSE(structure->m_productUnits.empty());
    // Opened for writing, unlike the structure, because archives are added to its list below.
    QvSmartPtr<CProductUnit> unit(structure->m_productUnits.front().SafeOpenObject(QvDw::eWrite, false));
    ASSERT_TRUE(unit);
    // Kind 4 PDF, 5 PLT, 0 other; the drawing windows (kind 1) are not copied; a second archive of a file
    // already copied is skipped.
    for (const auto& [nDoc, nKind] : {std::pair{0, 4}, std::pair{1, 5}, std::pair{2, 0}, std::pair{0, 4}})
        unit->m_archiveList.emplace_back(documents.at(static_cast<size_t>(nDoc)), nKind);
    QDir().mkpath(Out(QString()));

    CReport report;
    CProjectPackager packager(doc);
    ASSERT_TRUE(
        packager.Run(Out(QStringLiteral("kinds.zip")), QString(), QStringLiteral("t"), false, report));
    // The kind decides the folder, not the suffix: drawing 1 with kind 5 lands in PLT as a .pdf,
    // and drawing 2 with kind 0 in ETC. The fourth pair repeats the first and adds no
    // "invoice-0000 (2).pdf".
    EXPECT_EQ(ZipEntries(packager.ArchivePath()),
              QStringList({"kinds/Doc/", "kinds/Drawing/", "kinds/ETC/", "kinds/ETC/invoice-0002.pdf",
                           "kinds/PDF/", "kinds/PDF/invoice-0000.pdf", "kinds/PLT/",
                           "kinds/PLT/invoice-0001.pdf", "kinds/readme.txt", "kinds/t.qzt"}));
}

TEST_F(ProjectPackagerTest, BadInputGivesAClearMessageAndNoArchiveUnderTheFinalName)
{
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 2);
    QDir().mkpath(Out(QString()));
    QFile plain(Out(QStringLiteral("plain.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // bVanish deletes the second invoice after the task has taken it in. An empty strMessage means
    // that no message is checked, and strTaskEntry is looked at only when the run is to succeed.
    struct Case
    {
        const char* pszName;
        QString strLocation;
        QString strTitle;
        bool bVanish;
        bool bSucceeds;
        QString strMessage;
        QString strTaskEntry;
    };
    // /proc exists but takes no new files even from root, so that case also holds where the tests
    // run as root and folder permissions would not stop the write.
    const Case cases[] = {
        {"empty location", QString(), QStringLiteral("t"), false, false, QStringLiteral("failed!"), {}},
        {"folder that does not exist",
         Out(QStringLiteral("missing/a.zip")),
         QStringLiteral("t"),
         false,
         false,
         QStringLiteral("无法写入打包位置"),
         {}},
        {"a file where the folder should be",
         Out(QStringLiteral("plain.txt/a.zip")),
         QStringLiteral("t"),
         false,
         false,
         QStringLiteral("无法写入打包位置"),
         {}},
        {"a folder that takes no files",
         QStringLiteral("/proc/a.zip"),
         QStringLiteral("t"),
         false,
         false,
         QStringLiteral("无法写入打包位置"),
         {}},
        {"the location is a folder",
         Out(QString()),
         QStringLiteral("t"),
         false,
         false,
         QStringLiteral("打包位置是一个文件夹"),
         {}},
        {"title with separators",
         Out(QStringLiteral("s.zip")),
         QStringLiteral("../../a/b"),
         false,
         true,
         {},
         QStringLiteral("s/a_b.qzt")},
        {"title of dots",
         Out(QStringLiteral("d.zip")),
         QStringLiteral(".."),
         false,
         true,
         {},
         QStringLiteral("d/Task.qzt")},
        {"a drawing vanished", Out(QStringLiteral("v.zip")), QStringLiteral("t"), true, true,
         QStringLiteral("文件不存在，未打包"), QStringLiteral("v/t.qzt")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // Named after the case, such as "copy/title of dots.pdf", because QFile::copy does not
        // overwrite and each case needs its own second invoice.
        const QString strCopy = m_dir.filePath(QStringLiteral("copy/%1.pdf").arg(c.pszName));
        QDir().mkpath(QFileInfo(strCopy).path());
        ASSERT_TRUE(QFile::copy(files.at(1), strCopy));
        // The view holds the windows of one task at a time.
        m_view.m_arranged.clear();
        CPressyardDoc doc(&m_host);
        Fill(doc, {files.at(0), strCopy});
        if (c.bVanish)
        {
            ASSERT_TRUE(QFile::remove(strCopy));
        }
        // Listed anew for each case, since the archives of successful cases stay in "out".
        const QStringList outBefore = QDir(Out(QString())).entryList(QDir::Files | QDir::Hidden);

        CReport report;
        CProjectPackager packager(doc);
        const bool bDone = packager.Run(c.strLocation, QStringLiteral("x"), c.strTitle, true, report);
        EXPECT_EQ(bDone, c.bSucceeds) << packager.LastError().toStdString();
        // The reason may be in LastError or in a record of the report. The vanished drawing, for
        // one, is a message of a run that succeeds, so both are searched.
        QStringList messages{packager.LastError()};
        for (unsigned i = 0; i < report.nRecords(); ++i)
            messages << report.recordDesc(i);
        if (!c.strMessage.isEmpty())
        {
            EXPECT_FALSE(messages.filter(c.strMessage).isEmpty()) << messages.join('|').toStdString();
        }
        const QStringList outAfter = QDir(Out(QString())).entryList(QDir::Files | QDir::Hidden);
        if (!c.bSucceeds)
        {
            EXPECT_EQ(outAfter, outBefore);
            EXPECT_TRUE(packager.ArchivePath().isEmpty());
        }
        else
        {
            EXPECT_TRUE(ZipEntries(packager.ArchivePath()).contains(c.strTaskEntry));
            // Every entry stays inside the package folder.
            for (const QString& strEntry : ZipEntries(packager.ArchivePath()))
            {
                EXPECT_FALSE(strEntry.contains(QStringLiteral(".."))) << strEntry.toStdString();
            }
            if (c.bVanish)
            {
                EXPECT_FALSE(ZipEntries(packager.ArchivePath())
                                 .contains(QStringLiteral("v/Drawing/%1.pdf").arg(c.pszName)));
            }
        }
        // Checked after failed runs too: no working folder may remain, whatever the outcome.
        EXPECT_TRUE(WorkingFolders().isEmpty()) << WorkingFolders().join(u' ').toStdString();
    }
}

TEST(ProjectPackagerNames, PackageAndFileNamesAreSafe)
{
    // The name is what stands between the last separator and the first dot, and a backslash
    // separates here on every platform. "/out/.zip" leaves nothing before the dot, so "Task" steps
    // in.
    const std::pair<QString, QString> packages[] = {
        {QStringLiteral("/out/MyTask.zip"), QStringLiteral("MyTask")},
        {QStringLiteral("/out/a.b.zip"), QStringLiteral("a")},
        {QStringLiteral("D:\\out\\c.zip"), QStringLiteral("c")},
        {QStringLiteral("/out/.zip"), QStringLiteral("Task")},
        {QStringLiteral("/out/名 字.zip"), QStringLiteral("名 字")},
    };
    for (const auto& [strLocation, strName] : packages)
        EXPECT_EQ(CProjectPackager::PackageName(strLocation), strName) << strLocation.toStdString();
    // Dots, blanks and separators at the start fall away, so "../x" becomes "x", while inside the
    // name each forbidden character becomes one underscore: the colon and the backslash of "c:\d"
    // give "c__d". A title with nothing left becomes "Task".
    const std::pair<QString, QString> titles[] = {
        {QStringLiteral("a/b"), QStringLiteral("a_b")},
        {QStringLiteral(".."), QStringLiteral("Task")},
        {QStringLiteral("../x"), QStringLiteral("x")},
        {QStringLiteral(" .hidden. "), QStringLiteral("hidden")},
        {QStringLiteral("c:\\d"), QStringLiteral("c__d")},
        {QStringLiteral("任务 1"), QStringLiteral("任务 1")},
    };
    for (const auto& [strTitle, strSafe] : titles)
        EXPECT_EQ(CProjectPackager::SafeFileName(strTitle), strSafe) << strTitle.toStdString();
    // A character the Chinese page lacks becomes "?"; line feeds become carriage return and line feed.
    EXPECT_EQ(CProjectPackager::ReadmeBytes(QStringLiteral("a\n\U0001F600b")), QByteArray("a\r\n?b"));
}
