/*
 * Checks how output files get their names and places: cleaning text, numbering names, choosing
 * version and temporary folders, waiting for a file, publishing it and clearing leftovers. The
 * fixture tests run against a real file system in a fresh temporary directory, so refusals come
 * from the system itself and not from stubs. The name counters, the version folder map and the
 * temporary folder preference outlive a single test; the fixture clears the first two before each
 * body and restores the third afterwards. The last two tests join the steps, sending a drawing
 * window's fields through BuildOutputNames to a finished folder and file name.
 */
#include "corvane/printing/OutputNames.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/corvane/output/OutputTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace
{
// Returns void because ASSERT_TRUE needs that. A failed open ends only this helper, and the
// calling test goes on. Opening with WriteOnly cuts an existing file to nothing first, and the
// QFile destructor has flushed and closed it by the time the caller looks.
void Touch(const QString& strPath, const QByteArray& bytes = "x")
{
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that is missing or cannot be opened reads as empty, just like an empty file, so callers
// compare with content that is not empty.
QByteArray Read(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class OutputNamesTest : public ::testing::Test
{
protected:
    // The expected names start without a number, which holds only if no earlier test has left
    // counts or folders behind. A fatal failure here skips the test body, while TearDown still
    // runs.
    void SetUp() override
    {
        ResetOutputNameCounters();
        ClearVersionFolderMap();
        ASSERT_TRUE(m_dir.isValid());
    }
    // Runs even when an ASSERT has ended the body early, so a changed preference cannot reach the
    // next test.
    void TearDown() override { MainUserPreference::m_strTmpFileDirectory = m_strSavedTemp; }

    QTemporaryDir m_dir;
    // Read while the fixture object is being built, ahead of SetUp and the body, so it holds the
    // value from before any change the test makes.
    QString m_strSavedTemp = MainUserPreference::m_strTmpFileDirectory.Value();
};
} // namespace

TEST(OutputNameCleaning, ForbiddenCharactersBecomeUnderscores)
{
    struct Case
    {
        const char16_t* in;
        const char16_t* file;
        const char16_t* folder;
    } cases[] = {
        {u"a\\b/c:d", u"a_b_c_d", u"a\\b/c:d"},
        {u"x*y?z\"<>|", u"x_y_z____", u"x_y_z____"},
        {u"/out|put/发票", u"_out_put_发票", u"/out_put/发票"},
        {u"plain", u"plain", u"plain"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(QString::fromUtf16(c.in).toStdString());
        QString strFile;
        QString strFolder;
        SanitizeFileName(QString::fromUtf16(c.in), strFile);
        SanitizeFolderName(QString::fromUtf16(c.in), strFolder);
        EXPECT_EQ(strFile, QString::fromUtf16(c.file));
        EXPECT_EQ(strFolder, QString::fromUtf16(c.folder));
    }
}

TEST(OutputNameCleaning, TimeStampIsUnderscoreYearAndTwoDigitParts)
{
    const QDateTime before = QDateTime::currentDateTime();
    QString strStamp;
    FormatTimeStamp(strStamp);
    const QDateTime after = QDateTime::currentDateTime();
    const QString strBefore = before.toString(QStringLiteral("_yyyyMMddHHmm"));
    const QString strAfter = after.toString(QStringLiteral("_yyyyMMddHHmm"));
    // The stamp has no seconds, but the minute can turn between the two clock readings. If it is
    // 23:59 before and 00:00 after, either text is right, so both are accepted.
    EXPECT_TRUE(strStamp == strBefore || strStamp == strAfter) << strStamp.toStdString();
}

TEST_F(OutputNamesTest, JobsNamedAlikeAreNumberedAndExistingFilesAreNeverReused)
{
    const QString strFolder = m_dir.path();
    QString strName;
    MakeUniqueFileName(QStringLiteral(".PLT"), strName, QString(), strFolder, QStringLiteral("a"));
    EXPECT_EQ(strName, QStringLiteral("a.PLT"));
    // No file has been made yet, so the 1 comes from the counter alone. Without it, two jobs named
    // in one pass would get the same path before either had written anything. The extension comes
    // without its dot here and gives the same ending.
    MakeUniqueFileName(QStringLiteral("PLT"), strName, QString(), strFolder, QStringLiteral("a"));
    EXPECT_EQ(strName, QStringLiteral("a_1.PLT"));
    // A base that already ends in the extension (any case) loses it once.
    MakeUniqueFileName(QStringLiteral(".PDF"), strName, QString(), strFolder, QStringLiteral("b.pdf"));
    EXPECT_EQ(strName, QStringLiteral("b.PDF"));

    // The next pass starts again, but a file made meanwhile is skipped.
    ResetOutputNameCounters();
    // The reverse of the case above: the counter is empty again, and it is the file on disk that
    // forces a_1.
    Touch(QDir(strFolder).filePath(QStringLiteral("a.PLT")));
    MakeUniqueFileName(QStringLiteral(".PLT"), strName, QString(), strFolder, QStringLiteral("a"));
    EXPECT_EQ(strName, QStringLiteral("a_1.PLT"));
    // The suffix goes before the extension.
    ResetOutputNameCounters();
    MakeUniqueFileName(QStringLiteral(".PLT"), strName, QStringLiteral("V2"), strFolder, QStringLiteral("c"));
    EXPECT_EQ(strName, QStringLiteral("cV2.PLT"));

    // Only a name that is not there is free: any other answer ends the search with the system's reason.
    Touch(QDir(strFolder).filePath(QStringLiteral("plain")));
    // "plain" is a regular file, so a lookup below it fails with ENOTDIR; 300 letters exceed the
    // usual limit of 255 bytes for one name, giving ENAMETOOLONG. Neither means "no such file", so
    // a search that took every failed lookup for a free name would wrongly succeed here.
    const struct
    {
        QString folder;
        QString base;
        int error;
    } refused[] = {
        {QDir(strFolder).filePath(QStringLiteral("plain/sub")), QStringLiteral("a"), ENOTDIR},
        {strFolder, QString(300, QLatin1Char('a')), ENAMETOOLONG},
    };
    for (const auto& r : refused)
    {
        int nError = 0;
        EXPECT_FALSE(
            MakeUniqueFileName(QStringLiteral(".PDF"), strName, QString(), r.folder, r.base, &nError));
        EXPECT_EQ(nError, r.error);
        EXPECT_FALSE(PathErrorText(nError).isEmpty());
        EXPECT_FALSE(MakeVersionFolder(r.folder + QLatin1Char('/') + r.base, strName, QString(), &nError));
        EXPECT_EQ(nError, r.error);
    }
}

TEST_F(OutputNamesTest, VersionFoldersTakeTheSuffixAndSkipExistingOnes)
{
    const QString strBase = m_dir.filePath(QStringLiteral("out"));
    QString strFolder;
    MakeVersionFolder(strBase, strFolder, QStringLiteral("V2"));
    EXPECT_EQ(strFolder, strBase + QStringLiteral("V2"));
    // The same base in the same pass keeps its folder.
    MakeVersionFolder(strBase, strFolder, QStringLiteral("V2"));
    EXPECT_EQ(strFolder, strBase + QStringLiteral("V2"));

    // Both must go: with the map kept, the base would still be answered with outV2 from memory,
    // whatever is on disk.
    ClearVersionFolderMap();
    ResetOutputNameCounters();
    // mkdir fails on an existing folder, so this also shows that the calls above chose a name
    // without creating it. The taken outV2 then leads to out_1V2, with the number between base and
    // suffix.
    ASSERT_TRUE(QDir().mkdir(strBase + QStringLiteral("V2")));
    MakeVersionFolder(strBase, strFolder, QStringLiteral("V2"));
    EXPECT_EQ(strFolder, strBase + QStringLiteral("_1V2"));
}

TEST_F(OutputNamesTest, OutputFolderGetsOneLevelAndReports57OtherwiseCode)
{
    CReport report;
    CKestrinContex context;
    context.m_pReport = &report;
    // The parent exists, so one level is enough. Success is 0 and leaves the report empty.
    EXPECT_EQ(EnsureOutputFolder(m_dir.filePath(QStringLiteral("one")), &context), 0);
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("one"))).exists());
    EXPECT_EQ(report.nRecords(), 0u);

    // "two" is missing, so this would need two levels. The call returns -1, makes nothing at that
    // path and records code 57 with the folder's path, closed by a slash, as its message.
    const QString strDeep = m_dir.filePath(QStringLiteral("two/three"));
    EXPECT_EQ(EnsureOutputFolder(strDeep, &context), -1);
    EXPECT_FALSE(QDir(strDeep).exists());
    // Fatal, because the next two lines read record 0.
    ASSERT_EQ(report.nRecords(), 1u);
    EXPECT_EQ(report.recordCode(0), 57);
    EXPECT_EQ(report.recordUserMessage1(0), strDeep + QStringLiteral("/"));
}

TEST_F(OutputNamesTest, TemporaryNamesAndTheTemporaryFolder)
{
    // Returns a bare name without the folder, which is why the pattern is anchored at both ends
    // and the folder is joined on below. The digits are upper-case hexadecimal.
    const QString strName = MakeTempFileName(m_dir.path(), QStringLiteral(".plt"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^QZTmp[0-9A-F]+\\.plt$")).match(strName).hasMatch())
        << strName.toStdString();
    // A name that exists is passed over.
    Touch(QDir(m_dir.path()).filePath(strName));
    const QString strNext = MakeTempFileName(m_dir.path(), QStringLiteral(".plt"));
    EXPECT_NE(strNext, strName);
    EXPECT_FALSE(strNext.isEmpty());

    // A folder that cannot be searched offers no name, rather than names it cannot check.
    Touch(m_dir.filePath(QStringLiteral("plain")));
    // Every lookup under a regular file fails, so no candidate can be shown to be free and the
    // result is an empty string.
    EXPECT_EQ(MakeTempFileName(m_dir.filePath(QStringLiteral("plain/tmp")), QStringLiteral(".plt")),
              QString());

    // Without the preference, the user's cache, made when missing.
    MainUserPreference::m_strTmpFileDirectory = QString();
    QString strFolder;
    GetTempOutputFolder(strFolder);
    EXPECT_EQ(strFolder, QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                             QStringLiteral("/corvane/output"));
    EXPECT_TRUE(QDir(strFolder).exists());
    // Neither "tmp" nor "deeper" exists. Both levels are made here, unlike in EnsureOutputFolder,
    // which stops at one.
    const QString strWanted = m_dir.filePath(QStringLiteral("tmp/deeper"));
    MainUserPreference::m_strTmpFileDirectory = strWanted;
    GetTempOutputFolder(strFolder);
    EXPECT_EQ(strFolder, strWanted);
    EXPECT_TRUE(QDir(strWanted).exists());
}

TEST_F(OutputNamesTest, WaitingForAFile)
{
    const QString strPath = m_dir.filePath(QStringLiteral("QZTmpA.pdf"));
    int nCalls = 0;
    // Counts how often it is asked and returns 1, which means go on waiting; 0 means stop.
    const OutputAbortProc goOn = [&] { return ++nCalls, 1; };
    // The results are 0 when the file is there, 1 when the time in milliseconds runs out and 2
    // when the abort procedure stops the wait. With no time to wait, the procedure is not asked at
    // all.
    EXPECT_EQ(WaitForFile(strPath, 0, goOn), 1);
    EXPECT_EQ(nCalls, 0);
    EXPECT_EQ(WaitForFile(strPath, 600, goOn), 1);
    // The file is looked for twice, at the start and at the half second; the abort procedure, which turns
    // the caller's event loop, is asked between much shorter sleeps than that.
    EXPECT_GT(nCalls, 2);
    // Ends at the first 0 from the procedure, long before the five seconds are over.
    EXPECT_EQ(WaitForFile(strPath, 5000, [] { return 0; }), 2);
    Touch(strPath);
    EXPECT_EQ(WaitForFile(strPath, 5000, goOn), 0);
}

// Publishing and moving both refuse a target that exists and leave its content alone. The closing
// count includes hidden files, so a leftover dot file would show up beside final.PDF and
// other.PDF.
TEST_F(OutputNamesTest, FilesArePublishedWholeAndNeverOverwritten)
{
    const QString strPath = m_dir.filePath(QStringLiteral("final.PDF"));
    ASSERT_TRUE(PublishFileExclusively(strPath, "first"));
    EXPECT_FALSE(PublishFileExclusively(strPath, "second"));
    EXPECT_EQ(Read(strPath), QByteArray("first"));

    const QString strTemp = m_dir.filePath(QStringLiteral("QZTmp1.pdf"));
    Touch(strTemp, "made");
    EXPECT_FALSE(MoveOutputFile(strTemp, strPath));
    EXPECT_EQ(Read(strPath), QByteArray("first"));
    const QString strOther = m_dir.filePath(QStringLiteral("other.PDF"));
    // Moves the same temporary file that was refused above, so a refused move must leave its
    // source in place.
    EXPECT_TRUE(MoveOutputFile(strTemp, strOther));
    EXPECT_EQ(Read(strOther), QByteArray("made"));
    EXPECT_FALSE(QFile::exists(strTemp));
    // Nothing private is left beside the files.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(OutputNamesTest, ClearingTakesOnlyTheProgramsTemporaryFiles)
{
    const QStringList own = {QStringLiteral("QZTmp1A2B.plt"), QStringLiteral("QZTmpFF.pdf"),
                             QStringLiteral("QZTmp0.log")};
    // Each name breaks one rule: a letter that is no hexadecimal digit after the prefix, another
    // extension, no prefix, and a prefix that is not at the start.
    const QStringList others = {QStringLiteral("QZTmpnotes.pdf"), QStringLiteral("QZTmp12.txt"),
                                QStringLiteral("invoice.pdf"), QStringLiteral("xQZTmp1.pdf")};
    for (const QString& name : own + others)
        Touch(m_dir.filePath(name));
    // A folder whose name fits the pattern is neither removed nor counted.
    ASSERT_TRUE(QDir().mkdir(m_dir.filePath(QStringLiteral("QZTmp2.pdf"))));
    EXPECT_EQ(ClearTempOutputFiles(m_dir.path()), own.size());
    for (const QString& name : own)
        EXPECT_FALSE(QFile::exists(m_dir.filePath(name))) << name.toStdString();
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(m_dir.filePath(name))) << name.toStdString();
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("QZTmp2.pdf"))).exists());
}

// Two programs share one temporary folder: one starting a run leaves the files of another that uses the
// folder (its jobs may be writing them), and clears them once that one is gone.
TEST_F(OutputNamesTest, ClearingLeavesTheFilesOfAnotherProgramUsingTheFolder)
{
    Touch(m_dir.filePath(QStringLiteral("QZTmpAB.pdf")));
    // Another process's share, as its own open lock file holds it.
    const QByteArray lockPath = QFile::encodeName(m_dir.filePath(QStringLiteral(".QZTmp.lock")));
    // flock locks belong to the open file and not to the process, so this separate descriptor
    // clashes with the program's own just as another process would. It is the only descriptor on
    // that open file, so closing it gives up the lock. O_CREAT is needed because the lock file may
    // not exist yet.
    const int other = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    // The shared lock held above blocks clearing: -1 is returned and the file stays.
    EXPECT_EQ(ShareTempOutputFolder(m_dir.path(), true), -1);
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("QZTmpAB.pdf"))));
    ::close(other);
    EXPECT_EQ(ShareTempOutputFolder(m_dir.path(), true), 1);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("QZTmpAB.pdf"))));
    // This process's own share does not keep it from clearing again.
    Touch(m_dir.filePath(QStringLiteral("QZTmpCD.plt")));
    EXPECT_EQ(ShareTempOutputFolder(m_dir.path(), true), 1);
}

TEST_F(OutputNamesTest, NamesFromTheSettingsAndTheWindowsFields)
{
    InvoiceSet invoices;
    invoices.Make(1, {QSizeF(210, 148)});
    QvSmartPtr<CDrawingWindow> window(invoices.m_windows[0].SafeOpenObject(QvDw::eRead));
    ASSERT_TRUE(window);
    const QString strSourceFolder = QFileInfo(invoices.m_files[0]).path();

    QString strText;
    // [-FileName-] includes the source's extension, and an unknown field expands to nothing. The
    // result is 1 with that unknown field, and 0 where the template's field is found.
    EXPECT_EQ(ExpandFieldTemplate(strText, QStringLiteral("[-FileName-]_[NoSuchField]"), window.Get(),
                                  &invoices.m_context),
              1);
    EXPECT_EQ(strText, QStringLiteral("发票00.pdf_"));

    // Each case changes a settings object fresh from its constructor. The first changes nothing
    // and so pins the defaults: a PDF subfolder beside the source.
    struct Case
    {
        const char* name;
        std::function<void(CPdfConvertConfig&)> set;
        QString folder;
        QString file;
    } cases[] = {
        {"beside the source in a subfolder", [](CPdfConvertConfig&) {}, strSourceFolder + "/PDF",
         "发票00.PDF"},
        {"chosen folder, whole task, title",
         [&](CPdfConvertConfig& s)
         {
             s.m_nPDFFilePathOption = 1;
             // The trailing slash is dropped from the resulting folder.
             s.m_strPDFFilePath = m_dir.filePath("chosen") + "/";
             s.m_bUseSubDirectory = 0;
             s.m_nTaskToPDFOption = 1;
         },
         m_dir.filePath("chosen"), "任务一.PDF"},
        {"template ending in the extension, vertical bar in the folder",
         [&](CPdfConvertConfig& s)
         {
             s.m_nPDFFilePathOption = 1;
             s.m_strPDFFilePath = m_dir.filePath("a|b");
             s.m_bUseSubDirectory = 0;
             // Expands to "发票00.pdfx.pdf". Only the final ".pdf" is taken off before ".PDF" is
             // added, so the inner one, part of the source's name, stays.
             s.m_strIndividualPDFFileName = "[-FileName-]x.pdf";
         },
         m_dir.filePath("a_b"), "发票00.pdfx.PDF"},
        {"version folder",
         [&](CPdfConvertConfig& s)
         {
             s.m_nPDFFilePathOption = 1;
             s.m_strPDFFilePath = m_dir.filePath("v");
             s.m_bUseSubDirectory = 0;
             s.m_bAppendVersionToPath = 1;
             // The suffix goes on the folder and on the file: "v" becomes "vV2", and "发票00"
             // becomes "发票00V2" ahead of the extension.
             s.m_strVersionSuffix = "V2";
         },
         m_dir.filePath("vV2"), "发票00V2.PDF"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Several cases lead to the same base name, and each expects it without a number.
        ResetOutputNameCounters();
        ClearVersionFolderMap();
        CPdfConvertConfig settings;
        c.set(settings);
        QString strFolder;
        QString strFile;
        ASSERT_EQ(BuildOutputNames(COutputNameRule::FromPdf(settings), window.Get(), QStringLiteral("任务一"),
                                   QString(), strFolder, strFile, &invoices.m_context),
                  0);
        EXPECT_EQ(strFolder, c.folder);
        EXPECT_EQ(strFile, c.file);
    }

    CPrintSettingConfig plt;
    plt.m_nPLTFilePathOption = 0;
    plt.m_bUseSubDirectory = 0;
    // The printer name joins the base with no separator and is cleaned as a file name, so its
    // colon and slash become underscores and cannot start a new folder.
    plt.m_bAppendPrinterNameToPLTName = 1;
    QString strFolder;
    QString strFile;
    ResetOutputNameCounters();
    ASSERT_EQ(BuildOutputNames(COutputNameRule::FromPlt(plt), window.Get(), QString(),
                               QStringLiteral("HP:Design/Jet"), strFolder, strFile, &invoices.m_context),
              0);
    EXPECT_EQ(strFolder, strSourceFolder);
    EXPECT_EQ(strFile, QStringLiteral("发票00HP_Design_Jet.PLT"));
    // Without a window there are no fields to take names from, and the call returns -1.
    EXPECT_EQ(BuildOutputNames(COutputNameRule::FromPlt(plt), nullptr, QString(), QString(), strFolder,
                               strFile, &invoices.m_context),
              -1);
}

TEST_F(OutputNamesTest, FieldValuesNeverLeadOutOfTheOutputFolder)
{
    TitleFieldConfig guard(QStringLiteral("代号"));
    ASSERT_TRUE(guard.m_bLoaded);
    InvoiceSet invoices;
    invoices.Make(1, {QSizeF(210, 148)});
    QvSmartPtr<CDrawingWindow> window(invoices.m_windows[0].SafeOpenObject(QvDw::eRead));
    ASSERT_TRUE(window);
    const QString strOut = m_dir.filePath(QStringLiteral("out"));
    // EnsureOutputFolder makes one level only, so the chosen folder has to exist before the loop.
    ASSERT_TRUE(QDir().mkpath(strOut));
    // Slashes inside a value are replaced even in the subfolder, although SanitizeFolderName keeps
    // them, so the value is cleaned before it joins the path. In "../../x" the dots may stay, as
    // ".._.._x" is a single plain name. A value of just ".." would name the parent folder, so its
    // dots turn into "__". Line breaks and tabs are replaced too.
    const struct
    {
        const char* value;
        const char* cleaned;
    } cases[] = {
        {"../../x", ".._.._x"}, {"..", "__"},       {"a/b\\c:d", "a_b_c_d"},
        {"/etc", "_etc"},       {"x\ny\t", "x_y_"}, {"发票", "发票"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        // The window was opened before the loop and stays open, so the new value must be visible
        // through that same object.
        SetTitleField(invoices.m_project, *window, QStringLiteral("代号"), QString::fromUtf8(c.value));
        // The field in the subfolder and in the file name alike.
        CPdfConvertConfig settings;
        settings.m_nPDFFilePathOption = 1;
        settings.m_strPDFFilePath = strOut;
        settings.m_bUseSubDirectory = 1;
        settings.m_strSubDirectoryName = QStringLiteral("[代号]");
        settings.m_strIndividualPDFFileName = QStringLiteral("[代号]");
        ResetOutputNameCounters();
        QString strFolder;
        QString strFile;
        ASSERT_EQ(BuildOutputNames(COutputNameRule::FromPdf(settings), window.Get(), QString(), QString(),
                                   strFolder, strFile, &invoices.m_context),
                  0);
        EXPECT_EQ(strFolder, strOut + QLatin1Char('/') + QString::fromUtf8(c.cleaned));
        EXPECT_EQ(strFile, QString::fromUtf8(c.cleaned) + QStringLiteral(".PDF"));
        // Made as the job makes it, the folder lies in the chosen one.
        ASSERT_EQ(EnsureOutputFolder(strFolder, &invoices.m_context), 0);
        // The canonical path resolves links and "..", so this compares where the folder really
        // lies, and it is empty if the folder does not exist. The chosen folder is resolved too,
        // since the temporary directory may itself be reached through a link.
        EXPECT_EQ(QFileInfo(strFolder).canonicalFilePath(),
                  QDir(strOut).canonicalPath() + QLatin1Char('/') + QString::fromUtf8(c.cleaned));
        EXPECT_FALSE(strFile.contains(QLatin1Char('/')));
    }
    // The source file's folder is a folder and stays one.
    QString strText;
    // This field gives the full path with its slashes. Cleaning it like a title field's value
    // would turn them into underscores.
    EXPECT_EQ(ExpandFieldTemplate(strText, QStringLiteral("[-FilePath-]"), window.Get(), &invoices.m_context),
              0);
    EXPECT_EQ(strText, invoices.m_files[0]);
}
