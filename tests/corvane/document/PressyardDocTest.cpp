/*
 * Drives CPressyardDoc from the outside: files are added, sorted, removed, saved and reopened, and
 * the results are read back from the project lists, the bytes on disk and a recording host and
 * list view. The host plays the user. A test sets its answers (chosen files, save path, the moment
 * of cancelling) before the command that asks for them, then reads the lines and calls it
 * collected. Those records keep growing over several commands and documents, so they are cleared
 * before each step that is judged alone. The file-handling option is static and is therefore set
 * before the intake it governs. Documents are kept as text shapes or raw bytes, so that one state
 * can be compared with another after its document is gone.
 */
#include "corvane/shell/PressyardDoc.h"

#include "corvane/shell/ErrorWarningCode.h"
#include "corvane/shell/LogManager.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/QvMD5.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/corvane/document/DocTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

namespace
{
// A file that cannot be opened and an empty file both give an empty array. Where that difference
// matters, the caller has to check the content as well, as the first test does with the header.
QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The result can be null when the id opens nothing as a T. WindowText and the settings part of
// ShapeOf test for that; the callers that dereference at once rely on ids taken straight from the
// project's lists.
template <class T> QvSmartPtr<T> Open(const CInforDbObjectID& id)
{
    return QvSmartPtr<T>(id.SafeOpenObject(QvDw::eRead, false));
}

// What a test compares of a task: its documents' files in order, and per window its file, page size and
// key, in order, and the arranged windows by file.
struct TaskShape
{
    // Documents are kept by full path, while the two window lists hold the texts made by
    // WindowText, which carry only the file name.
    QStringList documents;
    QStringList windows;
    QStringList arranged;
    // Stays -1 when the task has no print settings to open, which keeps that case apart from the
    // sort mode the tests expect.
    int nSortMode = -1;
    bool operator==(const TaskShape&) const = default;
};

// Turns a window into one comparable line. Sizes are rounded to three decimals, so smaller
// differences between a saved and a reopened page do not count.
QString WindowText(const CInforDbObjectID& id)
{
    QvSmartPtr<CDrawingWindow> window = Open<CDrawingWindow>(id);
    // The placeholder keeps the window's position in the list, so a lost window shows up as a
    // difference at its index instead of shifting the ones behind it.
    if (!window)
        return QStringLiteral("<missing>");
    const DwSize size = window->GetSize(0);
    return QStringLiteral("%1|%2x%3|%4")
        .arg(QFileInfo(window->GetFileName()).fileName())
        .arg(size.x, 0, 'f', 3)
        .arg(size.y, 0, 'f', 3)
        .arg(window->GetKey());
}

// Reads through ids of the open document, so the document must still be open when this is called.
// The result holds only text and a number and can outlive it.
TaskShape ShapeOf(CPressyardDoc& doc, ListView& view)
{
    TaskShape shape;
    for (const CInforDbObjectID& id : doc.Project().DrawingDocList)
        shape.documents.append(Open<CDrawingDoc>(id)->GetFileName());
    for (const CInforDbObjectID& id : doc.Project().DrawingWindowList)
        shape.windows.append(WindowText(id));
    for (const CInforDbObjectID& id : view.ArrangedWindows())
        shape.arranged.append(WindowText(id));
    if (auto settings = Open<CPrintSettingConfig>(doc.Project().PrintSettingConfig()))
        shape.nSortMode = settings->m_nArrangeSortMode;
    return shape;
}

// Makes a file count as printed before. The digest is taken from the file as it is now, so the
// file must already exist with its final content, and the record must be written before the intake
// that is to find it.
void LogPrinted(const QString& strPath, int nType = 0)
{
    QvSmartPtr<CAppEvent> event(new CAppEvent);
    event->m_EventTime = QDateTime::currentDateTimeUtc();
    event->m_nEventType = nType;
    QvSmartPtr<CDrawingEventData> data(new CDrawingEventData);
    data->m_strFullPath = strPath;
    data->m_strHash = QvMD5().ToMD5W(strPath);
    event->SetDrawingData(data);
    // A failed ASSERT in a helper returns from the helper only: the test is marked as failed but
    // goes on running.
    ASSERT_EQ(CLogManager::AddRecord(event, nullptr), 0);
}

class PressyardDocTest : public DocTestBase
{
};
} // namespace

TEST_F(PressyardDocTest, TwoHundredInvoicesAsFilesAndFolderSurviveSaveAndOpen)
{
    // The picked files are numbered from 0 and the folder's files from 100, so the two sets never
    // share a name and their order in the task can be told apart.
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("picked")), 0, 100);
    const QString strFolder = m_dir.filePath(QStringLiteral("folder"));
    // The invoices lie one level below the folder that is chosen later, so the folder command
    // finds them only if it descends into subfolders.
    const QStringList folderFiles = MakeInvoices(strFolder + QStringLiteral("/sub"), 100, 100);
    // Files the folder scan must pass over.
    QFile(strFolder + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);

    // Host and views are declared before the documents that point to them and so are destroyed
    // after them.
    RecordingHost host;
    ListView view;
    TaskShape before;
    const QString strTask = m_dir.filePath(QStringLiteral("batch.qzt"));
    {
        CPressyardDoc doc(&host);
        doc.SetSheafrunView(&view);
        ASSERT_TRUE(doc.OnNewDocument());
        doc.SetTitle(QStringLiteral("任务1"));
        host.m_chosenFiles = files;
        doc.OnAddInvoices();
        host.m_strFolder = strFolder;
        doc.OnAddFolder();
        doc.OnSortByNameDescending();

        // 100 picked files plus 100 from the folder. This is an ASSERT because the later
        // comparisons say little about a task of the wrong size.
        ASSERT_EQ(doc.Project().DrawingDocList.size(), 200u);
        // One window per document, since each invoice brings a single page.
        EXPECT_EQ(doc.Project().DrawingWindowList.size(), 200u);
        EXPECT_EQ(view.m_arranged.size(), 200u);
        EXPECT_TRUE(doc.IsModified());
        // The add-invoices dialog's filter and the remembered folder of the multiple selection.
        EXPECT_EQ(host.m_strFilter, QStringLiteral("发票文件(*.pdf;*.ofd)|*.pdf;*.ofd|所有文件 (*.*)|*.*||"));
        // Still the folder of the picked files, although OnAddFolder ran afterwards with another
        // one.
        EXPECT_EQ(QString(MainUserPreference::m_strDefaultAddFilePath),
                  m_dir.filePath(QStringLiteral("picked")));
        // One success line per file, then the summary of each command.
        EXPECT_EQ(host.m_lines.filter(QStringLiteral("加载成功！")).size(), 200);
        // Each command reports its own 100 files in this line; only the cumulative line below
        // reaches 200, after the second command.
        EXPECT_TRUE(host.m_lines.contains(QStringLiteral(
            "==========本次： 加载成功 文件 100\n 个，图纸 100\n 个，失败文件 0\n 个==========")));
        EXPECT_TRUE(
            host.m_lines.contains(QStringLiteral("==========累计： 文件 200\n 个，图纸 200\n 个==========")));

        host.m_strSavePath = strTask;
        // The task has no path yet, so this save asks the host for one, and the answer then gives
        // both the path and the new title.
        doc.OnFileSave();
        EXPECT_FALSE(doc.IsModified());
        EXPECT_EQ(doc.GetPathName(), strTask);
        EXPECT_EQ(doc.GetTitle(), QStringLiteral("batch"));
        // The proposed name is the title from before the save; by now the title itself has changed
        // to the file's name.
        EXPECT_EQ(host.m_strProposed, QStringLiteral("任务1"));
        // Taken after the save and before the closing, so it describes what was written while its
        // ids can still be opened.
        before = ShapeOf(doc, view);
        doc.OnCloseDocument();
        EXPECT_TRUE(host.m_calls.contains(QStringLiteral("cancel-wait")));
    }
    const QByteArray saved = ReadAll(strTask);
    // Also rules out an empty result from ReadAll, which would otherwise make the byte comparison
    // at the end meaningless.
    ASSERT_TRUE(saved.startsWith("%QZT- 1\n"));

    ListView reopenedView;
    CPressyardDoc reopened(&host);
    reopened.SetSheafrunView(&reopenedView);
    // Drops the calls of the first document, so that the cursor calls checked below belong to this
    // opening alone.
    host.m_calls.clear();
    ASSERT_TRUE(reopened.OnOpenDocument(strTask));
    // Reading the file shows the wait cursor for as long as it takes.
    EXPECT_EQ(host.m_calls.filter(QStringLiteral("cursor")),
              (QStringList{QStringLiteral("wait-cursor"), QStringLiteral("arrow-cursor")}));
    EXPECT_FALSE(reopened.IsModified());
    EXPECT_EQ(reopened.GetTitle(), QStringLiteral("batch"));
    // One request to arrange for the whole task, not one for each of its 200 documents.
    EXPECT_EQ(reopenedView.m_nReArrangePosts, 1);
    const TaskShape after = ShapeOf(reopened, reopenedView);
    EXPECT_EQ(after.documents, before.documents);
    EXPECT_EQ(after.windows, before.windows);
    EXPECT_EQ(after.arranged, before.arranged);
    // The sort mode travels with the task: 2 is what OnSortByNameDescending left in the print
    // settings.
    EXPECT_EQ(after.nSortMode, 2);
    // The document list keeps the order of adding, indexes 0 to 99 for the picked files and 100 to
    // 199 for the folder, although the sort was descending. Sorting changes the arrangement, not
    // this list.
    EXPECT_EQ(after.documents.mid(0, 100), files);
    EXPECT_EQ(after.documents.mid(100), folderFiles);

    // The core library's writer makes the same bytes from the reopened task.
    const QString strAgain = m_dir.filePath(QStringLiteral("again.qzt"));
    host.m_calls.clear();
    ASSERT_TRUE(reopened.SaveTaskFile(strAgain));
    EXPECT_EQ(host.m_calls.filter(QStringLiteral("cursor")),
              (QStringList{QStringLiteral("wait-cursor"), QStringLiteral("arrow-cursor")}));
    // Equal bytes mean that order, numbering and formatting all survive the round trip. Anything
    // written that depends on the time or on chance would break this.
    EXPECT_EQ(ReadAll(strAgain), saved);
}

// A task whose file name is not UTF-8 (GBK, Latin-1), opened and saved again through the link it is reached
// by, is written to its own file: no file of another name appears beside it, and the link stays a link.
TEST_F(PressyardDocTest, ATaskWhoseNameIsNotUtf8IsSavedToItsOwnFile)
{
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 2);
    const QString strOut = m_dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(strOut));
    // The second name is split into two literals because a hex escape takes as many hex digits as
    // follow it: in one piece, the c after \xe2 would be read as part of the escape.
    for (const char* pszName : {"\xb7\xa2\xc6\xb1\xc8\xce\xce\xf1.qzt", "t\xe2"
                                                                        "che\xe9.qzt"})
    {
        SCOPED_TRACE(pszName);
        RecordingHost host;
        // The task is first saved under a plain name and moved afterwards, so that the save under
        // test is the one made through the link.
        const QString strFixture = m_dir.filePath(QStringLiteral("fixture.qzt"));
        {
            CPressyardDoc doc(&host);
            ASSERT_TRUE(doc.OnNewDocument());
            doc.AddFiles({files[0]});
            ASSERT_TRUE(doc.SaveTaskFile(strFixture));
        }
        const QByteArray task = QFile::encodeName(strOut) + '/' + pszName;
        // std::rename takes the bytes as they are. A QString path would be encoded on its way to
        // the file system and could not name this file.
        ASSERT_EQ(std::rename(QFile::encodeName(strFixture).constData(), task.constData()), 0);
        // For a name outside UTF-8, FromNative answers with the path of a link that a QString can
        // hold; the next check makes sure that the test really runs through such a link.
        const QString strLink = QvFileName::FromNative(task);
        ASSERT_TRUE(QvFileName::IsLinked(strLink));
        {
            CPressyardDoc doc(&host);
            ASSERT_TRUE(doc.OnOpenDocument(strLink));
            // Makes the second save differ from the first: the file held one document, so the two
            // counted after reopening prove that this save arrived.
            doc.AddFiles({files[1]});
            EXPECT_TRUE(doc.SaveTaskFile(strLink));
        }
        CPressyardDoc reopened(&host);
        EXPECT_TRUE(reopened.OnOpenDocument(strLink));
        EXPECT_EQ(reopened.Project().DrawingDocList.size(), 2u);
        // Needed beside the count: a save that replaced the link by a regular file would reopen
        // with two documents just as well.
        EXPECT_TRUE(QFileInfo(strLink).isSymLink());
        EXPECT_EQ(QvFileName::NamesNotUtf8(strOut), QList<QByteArray>{pszName});
        // Qt's listing does not show the undecodable name, so an empty list means that no copy or
        // temporary file with a readable name was left beside the task.
        EXPECT_EQ(QDir(strOut).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        // Both rounds share the output folder, and its listing is compared exactly, so the first
        // name must be gone before the second is tried. The link's folder goes last because rmdir
        // removes only an empty one.
        std::remove(task.constData());
        QFile::remove(strLink);
        QDir().rmdir(QFileInfo(strLink).path());
    }
}

TEST_F(PressyardDocTest, DuplicatesAndFilesPrintedBeforeFollowTheOption)
{
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 2);
    LogPrinted(files[0]);

    struct Case
    {
        const char* name;
        int nOption;
        bool bAdded;
        const char* line; // the line about the printed file, or nothing
    };
    // The option works as two bits: 1 skips a printed file and 2 warns about it. With 3 both are
    // set, and the file is skipped with the skip line alone.
    const Case cases[] = {
        {"lookup off", 0, true, nullptr},
        {"skip", 1, false, "W55:%1:   文件被打印过，忽略"},
        {"warn", 2, true, "W54:%1:   文件已经打印过"},
        {"both bits: skip wins", 3, false, "W55:%1:   文件被打印过，忽略"},
    };
    RegisterErrorWarningCodes();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MainUserPreference::m_nFileRehandleOption = c.nOption;
        RecordingHost host;
        CPressyardDoc doc(&host);
        ASSERT_TRUE(doc.OnNewDocument());
        // AddFile answers 2 for a file it took and 0 for one it left out. Options 0 and 2 take the
        // printed file, 1 and 3 do not.
        EXPECT_EQ(doc.AddFile(files[0]), c.bAdded ? 2 : 0);
        QStringList expected;
        if (c.line)
            expected.append(QString::fromUtf8(c.line).arg(files[0]));
        // Appended after the line about printing because the order counts: with option 2 the
        // warning comes first and the success line second, with option 1 the skip line stands
        // alone.
        if (c.bAdded)
            expected.append(QStringLiteral("正在处理文件invoice-0000.pdf... 加载成功！"));
        EXPECT_EQ(host.m_lines, expected);
        // A file never printed is read in every mode, without a warning.
        host.m_lines.clear();
        EXPECT_EQ(doc.AddFile(files[1]), 2);
        EXPECT_EQ(host.m_lines, QStringList{QStringLiteral("正在处理文件invoice-0001.pdf... 加载成功！")});
        // The digest is checked only in the modes that look files up; what a document holds with
        // option 0 is left open here.
        if (c.nOption != 0)
        {
            // The file just added is the last one whether or not files[0] was taken before it, so
            // back() finds it in each mode.
            auto document = Open<CDrawingDoc>(doc.Project().DrawingDocList.back());
            EXPECT_EQ(document->GetHashValue(0), QvMD5().ToMD5W(files[1]));
        }
        // The same path again: one duplicate line; the same file by another spelling is read again.
        host.m_lines.clear();
        EXPECT_EQ(doc.AddFile(files[1]), 0);
        EXPECT_EQ(host.m_lines, QStringList{QStringLiteral("W29:文件%1已经存在,忽略").arg(files[1])});
        host.m_lines.clear();
        // The added "/./" names the same file but is a different string, so the search for
        // duplicates, which goes by the path as given, does not match it.
        const QString strOtherSpelling =
            QFileInfo(files[1]).path() + QStringLiteral("/./") + QFileInfo(files[1]).fileName();
        EXPECT_EQ(doc.AddFile(strOtherSpelling), 2);
    }
}

// An intake reads its files ahead, each once, and looks their digests up together: what it tells and keeps
// is what adding the files one by one tells and keeps, in every mode, for printed, unread, empty, repeated
// and already held files among enough others to need worker threads.
TEST_F(PressyardDocTest, AnIntakeReadAheadAnswersAsFileByFile)
{
    const QString strFolder = m_dir.filePath(QStringLiteral("in"));
    const QStringList invoices = MakeInvoices(strFolder, 0, 24);
    const QString strBroken = strFolder + QStringLiteral("/broken.pdf");
    const QString strEmpty = strFolder + QStringLiteral("/empty.pdf");
    QFile broken(strBroken);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("%PDF-1.7\nnot a body\n");
    broken.close();
    QFile(strEmpty).open(QIODevice::WriteOnly);
    // The empty file's digest is that of no bytes: logged, it counts as printed like any other.
    for (const QString& strPrinted : {invoices[3], invoices[17], strEmpty})
        LogPrinted(strPrinted);
    // 23 invoices, then broken, empty, repeated, missing and already held: 28 paths. The special
    // ones are spread among the good ones so that a slip in the order of the results would show.
    QStringList paths = invoices.mid(1);
    paths.insert(5, strBroken);
    paths.insert(9, strEmpty);
    // After the first two insertions invoices[7] stands at index 7, so this second mention at
    // index 12 comes later and is the one reported as a duplicate.
    paths.insert(12, invoices[7]);
    paths.insert(20, strFolder + QStringLiteral("/missing.pdf"));
    paths.append(invoices[0]); // held by the task before the intake

    RegisterErrorWarningCodes();
    for (int nOption : {0, 1, 2})
    {
        SCOPED_TRACE(nOption);
        MainUserPreference::m_nFileRehandleOption = nOption;
        struct Outcome
        {
            QStringList lines;
            QStringList documents;
            int nHanded = 0;
        } outcomes[2];
        // Way 0 hands over the whole list at once, way 1 adds file by file. Each way gets a fresh
        // host, view and document, so nothing carries over but the printed log.
        for (int nWay = 0; nWay < 2; ++nWay)
        {
            RecordingHost host;
            ListView view;
            CPressyardDoc doc(&host);
            doc.SetSheafrunView(&view);
            ASSERT_TRUE(doc.OnNewDocument());
            ASSERT_EQ(doc.AddFile(invoices[0]), 2);
            // Removes the line about invoices[0], which was added as preparation in both ways.
            host.m_lines.clear();
            Outcome& outcome = outcomes[nWay];
            if (nWay == 0)
            {
                outcome.nHanded = doc.AddFiles(paths);
            }
            else
            {
                // BeginIntake and FinishIntake enclose the single additions as AddFiles does for a
                // list, so that both ways end with the same closing lines.
                LoadSummary summary = doc.BeginIntake();
                for (const QString& strPath : paths)
                {
                    // Asked before AddFile, because afterwards a file just taken would be found
                    // too. Of the 28 paths the repeated and the held one are not counted, which
                    // leaves 26; unreadable and missing files do count.
                    const bool bDuplicate = doc.FindDrawingDocByFileName(strPath) >= 0;
                    doc.AddFile(strPath);
                    summary.m_nFilesHanded += bDuplicate ? 0 : 1;
                }
                doc.FinishIntake(summary);
                outcome.nHanded = summary.m_nFilesHanded;
            }
            outcome.lines = host.m_lines;
            for (const CInforDbObjectID& id : doc.Project().DrawingDocList)
            {
                auto document = Open<CDrawingDoc>(id);
                outcome.documents.append(document->GetFileName() + QLatin1Char('|') +
                                         document->GetHashValue(0));
            }
        }
        // The lists are compared in order, so files read on several threads must still be reported
        // and added in the order they were handed over.
        EXPECT_EQ(outcomes[0].lines, outcomes[1].lines);
        EXPECT_EQ(outcomes[0].documents, outcomes[1].documents);
        EXPECT_EQ(outcomes[0].nHanded, outcomes[1].nHanded);
        const QStringList& documents = outcomes[0].documents;
        // 24 invoices can be read. Option 1 leaves out the printed numbers 3 and 17, which gives
        // 22; broken, empty and missing files add no document in any mode.
        EXPECT_EQ(documents.size(), nOption == 1 ? 22 : 24);
        // The size check above does not stop the test when it fails, so the index needs a guard of
        // its own. Index 2 holds invoices[2] in both modes, as the first number skipped is 3.
        if (nOption != 0 && documents.size() > 2)
        {
            EXPECT_EQ(documents[2], invoices[2] + QLatin1Char('|') + QvMD5().ToMD5W(invoices[2]));
        }
        // One line for reading it and one for the duplicate.
        EXPECT_EQ(outcomes[0].lines.filter(QStringLiteral("invoice-0007.pdf")).size(), 2);
    }
}

// A host that reads in the background takes each file with the digest of its content and, when the
// look-ups made the intake read it, with the source read, so that it is not read again; files printed
// before are left out first. Without look-ups nothing is read before the files are queued.
TEST_F(PressyardDocTest, FilesQueuedForTheBackgroundKeepTheirDigestsAndAreReadOnce)
{
    // Answers that it queues files and then only notes what it is given. No file is turned into a
    // document here, so what the intake passes on can be checked by itself.
    class QueueingHost : public RecordingHost
    {
    public:
        int QueueFile(const QString& strPath, const QString& strHash, int,
                      const std::shared_ptr<CPdfSource>& source) override
        {
            m_queued.append(strPath + QLatin1Char('|') + strHash);
            // The shared pointer keeps the source alive after AddFiles has returned, so its path,
            // error and digest can be read below.
            m_sources.push_back(source);
            return 1;
        }
        std::vector<std::shared_ptr<CPdfSource>> m_sources;
        bool QueuesFiles() override { return true; }
        void IntakeQueued(const LoadSummary&) override { m_bQueuedEnd = true; }
        QStringList m_queued;
        bool m_bQueuedEnd = false;
    };
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 20);
    LogPrinted(files[4]);
    MainUserPreference::m_nFileRehandleOption = 1;
    QueueingHost host;
    CPressyardDoc doc(&host);
    ASSERT_TRUE(doc.OnNewDocument());
    // The answer counts the files handed over, including the printed one that is left out: 20 here
    // against 19 queued.
    EXPECT_EQ(doc.AddFiles(files), 20);
    EXPECT_TRUE(host.m_bQueuedEnd);
    QStringList expected;
    for (const QString& strFile : files)
    {
        if (strFile != files[4])
            expected.append(strFile + QLatin1Char('|') + QvMD5().ToMD5W(strFile));
    }
    EXPECT_EQ(host.m_queued, expected);
    ASSERT_EQ(host.m_sources.size(), 19u);
    for (size_t i = 0; i < host.m_sources.size(); ++i)
    {
        // The path is the part before the first bar. Taking it from expected, not from files,
        // keeps the index in step with the sources after the skipped file.
        const QString strFile = expected[static_cast<qsizetype>(i)].section(QLatin1Char('|'), 0, 0);
        ASSERT_TRUE(host.m_sources[i]);
        EXPECT_EQ(host.m_sources[i]->GetPath(), strFile);
        EXPECT_EQ(host.m_sources[i]->GetError(), EPdfReadError::None);
        EXPECT_EQ(host.m_sources[i]->GetDigest(), QvMD5().ToMD5W(strFile)) << "the source read ahead";
    }
    // Nothing is handed over through the reader on the side: a later reading opens the file anew.
    EXPECT_TRUE(CPDFFileAcceptHelper::OpenFile(files[0])->GetDigest().isEmpty());

    // With look-ups off, the printed file is queued like the others, which makes 20, and each
    // comes without a source.
    MainUserPreference::m_nFileRehandleOption = 0;
    QueueingHost plain;
    CPressyardDoc other(&plain);
    ASSERT_TRUE(other.OnNewDocument());
    EXPECT_EQ(other.AddFiles(files), 20);
    ASSERT_EQ(plain.m_sources.size(), 20u);
    EXPECT_TRUE(
        std::all_of(plain.m_sources.begin(), plain.m_sources.end(), [](const auto& p) { return !p; }));
}

TEST_F(PressyardDocTest, NamesAreCheckedByTheirLastFourCharacters)
{
    const QString strFolder = m_dir.filePath(QStringLiteral("in"));
    const QStringList files = MakeInvoices(strFolder, 0, 1);
    const QString strUpper = strFolder + QStringLiteral("/UPPER.PDF");
    // The name ends in a blank, so its last four characters are "pdf " and not ".pdf".
    const QString strBlank = strFolder + QStringLiteral("/blank.pdf ");
    QFile::copy(files[0], strUpper);
    QFile::copy(files[0], strBlank);
    const QString strText = strFolder + QStringLiteral("/x.xml");
    QFile(strText).open(QIODevice::WriteOnly);

    RecordingHost host;
    CPressyardDoc doc(&host);
    ASSERT_TRUE(doc.OnNewDocument());
    // The extension is matched without regard to case.
    EXPECT_EQ(doc.AddFile(strUpper), 2);
    host.m_lines.clear();
    // A refused name, like an empty path, gives 0 and no line at all, unlike a file that is
    // accepted by name and then fails to open.
    EXPECT_EQ(doc.AddFile(strBlank), 0);
    EXPECT_EQ(doc.AddFile(QString()), 0);
    EXPECT_TRUE(host.m_lines.isEmpty());
    // An accepted extension without a reader.
    EXPECT_EQ(doc.AddFile(strText), 0);
    EXPECT_EQ(host.m_lines, QStringList{QStringLiteral("E2:x.xml:   文件打开错误")});
    EXPECT_EQ(doc.Project().DrawingDocList.size(), 1u);
}

TEST_F(PressyardDocTest, AnUnreadablePdfAmongGoodOnesCostsOneErrorLine)
{
    const QString strFolder = m_dir.filePath(QStringLiteral("in"));
    QStringList files = MakeInvoices(strFolder, 0, 3);
    const QString strBad = strFolder + QStringLiteral("/broken.pdf");
    QFile bad(strBad);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("%PDF-1.7\nthis is not a PDF body at all\n");
    bad.close();
    // Placed between good files, so that the two behind it show that the intake goes on after an
    // error.
    files.insert(1, strBad);
    // A readable PDF without pages is a warning of its own, not an error, that says what the file lacks.
    const QString strEmpty = strFolder + QStringLiteral("/nopages.pdf");
    QFile empty(strEmpty);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    empty.close();
    files.append(strEmpty);

    RecordingHost host;
    ListView view;
    CPressyardDoc doc(&host);
    doc.SetSheafrunView(&view);
    ASSERT_TRUE(doc.OnNewDocument());
    const int nHandlesBefore = doc.Project().GetObjectNum();
    host.m_chosenFiles = files;
    doc.OnAddInvoices();

    // The kinds run parallel to the lines, and kind 1 marks an error. The warning about the PDF
    // without pages must not be counted.
    int nErrors = 0;
    for (size_t i = 0; i < host.m_kinds.size(); ++i)
        nErrors += host.m_kinds[i] == 1 ? 1 : 0;
    EXPECT_EQ(nErrors, 1) << host.m_lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(host.m_lines.filter(QStringLiteral("broken.pdf")).size() == 1);
    const QStringList emptyLines = host.m_lines.filter(QStringLiteral("nopages.pdf"));
    ASSERT_EQ(emptyLines.size(), 1) << host.m_lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(emptyLines.front(), QStringLiteral("W24:nopages.pdf:   PDF文件不包含页面"));
    EXPECT_EQ(doc.Project().DrawingDocList.size(), 3u);
    EXPECT_EQ(view.m_arranged.size(), 3u);
    // Three documents, three pages, three windows, the product structure's nodes and units: nothing of
    // the broken file.
    for (const CInforDbObjectID& id : doc.Project().DrawingDocList)
    {
        EXPECT_NE(Open<CDrawingDoc>(id)->GetFileName(), strBad);
        EXPECT_NE(Open<CDrawingDoc>(id)->GetFileName(), strEmpty);
    }
    // Five files were chosen. The one without pages gives only a warning but still counts as
    // failed beside the broken one, hence 3 loaded and 2 failed.
    EXPECT_TRUE(host.m_lines.contains(
        QStringLiteral("==========本次： 加载成功 文件 3\n 个，图纸 3\n 个，失败文件 2\n 个==========")));
    EXPECT_GT(doc.Project().GetObjectNum(), nHandlesBefore);
}

TEST_F(PressyardDocTest, DamagedTaskFilesReportTheirCodeAndLeaveAUsableNewTask)
{
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 2);
    RecordingHost host;
    const QString strGood = m_dir.filePath(QStringLiteral("good.qzt"));
    {
        CPressyardDoc doc(&host);
        ASSERT_TRUE(doc.OnNewDocument());
        doc.AddFiles(files);
        ASSERT_TRUE(doc.SaveTaskFile(strGood));
    }
    const QByteArray good = ReadAll(strGood);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* prefix;
    };
    // Each case is damaged at a different stage of reading. The header is 8 bytes long, so mid(8)
    // removes exactly that. If the last "\nxref " begins at 5000, the third case keeps 5021 bytes
    // and points startxref at 5001, the x itself: the table is found but ends too early.
    const Case cases[] = {
        {"no header", "hello" + good.mid(8), "E8:"},
        {"truncated before the trailer", good.left(good.size() / 2), "E10:"},
        {"cross-reference cut short",
         good.left(good.lastIndexOf("\nxref ") + 21) + "\nstartxref " +
             QByteArray::number(good.lastIndexOf("\nxref ") + 1),
         "E12:"},
        {"empty file", QByteArray(), "E8:"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString strPath = m_dir.filePath(QStringLiteral("damaged.qzt"));
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closed before the opening, so that the buffered bytes are on disk when the document
        // reads them.
        file.close();

        host.m_lines.clear();
        CPressyardDoc doc(&host);
        // True even though the file is damaged, because the document goes on as an empty new task.
        // A wrong extension or a missing file, tried at the end, gives false.
        EXPECT_TRUE(doc.OnOpenDocument(strPath));
        ASSERT_EQ(host.m_lines.size(), 1) << host.m_lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(host.m_lines[0].startsWith(QLatin1String(c.prefix))) << host.m_lines[0].toStdString();
        // The function that found the damage is for the log; the user reads the file.
        EXPECT_TRUE(host.m_lines[0].endsWith(QStringLiteral(", ") + strPath));
        EXPECT_FALSE(host.m_lines[0].contains(QStringLiteral("::")));
        // An empty task without the damaged file's path, that takes files and saves elsewhere.
        EXPECT_TRUE(doc.GetPathName().isEmpty());
        EXPECT_TRUE(doc.Project().DrawingDocList.empty());
        EXPECT_EQ(doc.AddFile(files[0]), 2);
        // The path is empty after the failed opening, so OnFileSave asks for one and does not
        // write over the damaged file, whose bytes are compared below.
        host.m_strSavePath = m_dir.filePath(QStringLiteral("rescued.qzt"));
        doc.OnFileSave();
        EXPECT_EQ(doc.GetPathName(), host.m_strSavePath);
        EXPECT_EQ(ReadAll(strPath), c.bytes);
    }

    host.m_lines.clear();
    CPressyardDoc other(&host);
    EXPECT_FALSE(other.OnOpenDocument(m_dir.filePath(QStringLiteral("good.txt"))));
    ASSERT_EQ(host.m_lines.size(), 1);
    EXPECT_TRUE(host.m_lines[0].startsWith(QLatin1String("E9:good.txt:   ")));
    EXPECT_FALSE(other.OnOpenDocument(m_dir.filePath(QStringLiteral("missing.qzt"))));
}

TEST_F(PressyardDocTest, AFailedSaveKeepsTheOldFileAndTheModifiedFlag)
{
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 2);
    RecordingHost host;
    CPressyardDoc doc(&host);
    ASSERT_TRUE(doc.OnNewDocument());
    doc.AddFile(files[0]);
    const QString strTask = m_dir.filePath(QStringLiteral("t.qzt"));
    host.m_strSavePath = strTask;
    doc.OnFileSave();
    ASSERT_FALSE(doc.IsModified());
    const QByteArray first = ReadAll(strTask);

    // Not modified: saving does nothing, not even asking for a path.
    host.m_strProposed.clear();
    doc.OnFileSave();
    EXPECT_TRUE(host.m_strProposed.isEmpty());

    doc.AddFile(files[1]);
    ASSERT_TRUE(doc.IsModified());
    // A folder that is a file cannot take the task.
    QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent in this path is a regular file, so the save fails whatever rights the test runs
    // with.
    host.m_strSavePath = m_dir.filePath(QStringLiteral("blocker/t.qzt"));
    host.m_lines.clear();
    doc.OnFileSaveAs();
    EXPECT_TRUE(doc.IsModified());
    // The path may change only after a successful save; otherwise the next plain save would go to
    // the place that failed.
    EXPECT_EQ(doc.GetPathName(), strTask);
    ASSERT_EQ(host.m_lines.size(), 1);
    EXPECT_TRUE(host.m_lines[0].startsWith(QLatin1String("E3:")));
    EXPECT_EQ(ReadAll(strTask), first);
}

// The user cancels writing or reading the task file at its start, after some of its objects or at its last
// one: the file stays as it was and the task modified; an opening leaves no task. Once the user lets them
// run, both go through.
TEST_F(PressyardDocTest, ACancelledSaveKeepsTheFileAndACancelledOpeningOpensNothing)
{
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 21);
    RecordingHost host;
    CPressyardDoc doc(&host);
    ASSERT_TRUE(doc.OnNewDocument());
    for (int i = 0; i < 20; ++i)
        doc.AddFile(files[i]);
    // The task gets a folder of its own, so that the listing in the loop shows a temporary file
    // left by a cancelled save.
    const QString strTask = m_dir.filePath(QStringLiteral("tasks/t.qzt"));
    QDir().mkpath(QFileInfo(strTask).path());
    host.m_strSavePath = strTask;
    doc.OnFileSave();
    ASSERT_FALSE(doc.IsModified());
    const QByteArray saved = ReadAll(strTask);
    // Leaves something unsaved, because OnFileSave does nothing for an unmodified task and the
    // loop would then cancel nothing.
    doc.AddFile(files[20]);
    // How many times a whole save asks.
    host.m_nCancelAt = 1 << 30;
    host.m_nCancelAsks = 0;
    // SaveTaskFile writes a copy and leaves the task's path and modified flag alone, so the saves
    // in the loop still go to strTask and still have work to do.
    ASSERT_TRUE(doc.SaveTaskFile(m_dir.filePath(QStringLiteral("count.qzt"))));
    const int nAsks = host.m_nCancelAsks;
    // Enough questions that the halfway point falls among the objects and stays apart from the
    // first and last question.
    ASSERT_GT(nAsks, 40);
    // And a whole opening.
    {
        CPressyardDoc opened(&host);
        host.m_nCancelAsks = 0;
        ASSERT_TRUE(opened.OnOpenDocument(strTask));
    }
    const int nLoadAsks = host.m_nCancelAsks;
    ASSERT_GT(nLoadAsks, 40);

    // Questions are counted from 0: if a save asks 50 times, it is cancelled at 0, 25 and 49.
    // Loading has its own count, since it need not ask as often as saving.
    for (const auto& [nCancelAt, nLoadCancelAt] :
         {std::pair{0, 0}, std::pair{nAsks / 2, nLoadAsks / 2}, std::pair{nAsks - 1, nLoadAsks - 1}})
    {
        SCOPED_TRACE(nCancelAt);
        host.m_nCancelAt = nCancelAt;
        // The count runs on in the host, so it is set back before each save and each opening;
        // otherwise the cancel point would be met at the wrong moment.
        host.m_nCancelAsks = 0;
        host.m_lines.clear();
        host.m_calls.clear();
        doc.OnFileSave();
        EXPECT_EQ(ReadAll(strTask), saved);
        EXPECT_EQ(QDir(QFileInfo(strTask).path()).entryList(QDir::Files),
                  QStringList{QStringLiteral("t.qzt")});
        EXPECT_TRUE(doc.IsModified());
        EXPECT_TRUE(doc.WasCancelled());
        EXPECT_EQ(host.m_lines, QStringList{QStringLiteral("任务被取消, ") + strTask});
        // The offer to cancel has to be withdrawn after a cancelled save too, and exactly once.
        EXPECT_EQ(host.m_calls.filter(QStringLiteral("cancel")),
                  (QStringList{QStringLiteral("offer-cancel"), QStringLiteral("withdraw-cancel")}));

        CPressyardDoc opened(&host);
        host.m_nCancelAt = nLoadCancelAt;
        host.m_nCancelAsks = 0;
        host.m_lines.clear();
        EXPECT_FALSE(opened.OnOpenDocument(strTask));
        EXPECT_TRUE(opened.WasCancelled());
        EXPECT_TRUE(opened.GetPathName().isEmpty());
        EXPECT_EQ(host.m_lines, QStringList{QStringLiteral("任务被取消, ") + strTask});
    }

    // -1 matches no question, so the next save and opening run to their end.
    host.m_nCancelAt = -1;
    doc.OnFileSave();
    EXPECT_FALSE(doc.IsModified());
    // The mark of the last cancelled save must not outlive a save that went through.
    EXPECT_FALSE(doc.WasCancelled());
    CPressyardDoc opened(&host);
    ASSERT_TRUE(opened.OnOpenDocument(strTask));
    EXPECT_FALSE(opened.WasCancelled());
    EXPECT_EQ(opened.Project().DrawingDocList.size(), 21u);
}

TEST_F(PressyardDocTest, TitlesLoseOnlyTheirExtension)
{
    // One extension is removed in either case, so "a.qzt.qzt" becomes "a.qzt". A title that is
    // nothing but the extension stays, as it would otherwise be empty.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"abc.qzt", "abc"}, {"abc.QZT", "abc"}, {"quiz", "quiz"}, {".qzt", ".qzt"}, {"a.qzt.qzt", "a.qzt"}};
    CPressyardDoc doc;
    for (const auto& c : cases)
    {
        doc.SetTitle(QString::fromUtf8(c.in));
        EXPECT_EQ(doc.GetTitle(), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST_F(PressyardDocTest, OutputKindsAreQueuedInTheirOrder)
{
    ListView view;
    CPressyardDoc doc;
    doc.SetSheafrunView(&view);
    // 7 sets the bits 1, 2 and 4 and queues the kinds 3, 1, 2 in that fixed order, with one export
    // start for the three. 4 alone queues kind 2.
    EXPECT_EQ(doc.QueueOutputKinds(7), 0);
    EXPECT_EQ(view.m_queued, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(view.m_nExportStarts, 1);
    EXPECT_EQ(doc.QueueOutputKinds(4), 0);
    // The second call appends to the queue and does not replace what is waiting there.
    EXPECT_EQ(view.m_queued, (std::vector<int>{3, 1, 2, 2}));
}

TEST_F(PressyardDocTest, RemovingAFileTakesItsWindowsAndIsSavedSo)
{
    const QStringList files = MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 3);
    RecordingHost host;
    ListView view;
    CPressyardDoc doc(&host);
    doc.SetSheafrunView(&view);
    ASSERT_TRUE(doc.OnNewDocument());
    doc.AddFiles(files);
    // The whole path has to match: one character more removes nothing.
    EXPECT_EQ(doc.RemoveFile(files[1] + QStringLiteral("x")), 0);
    // Paths of files to remove are matched without regard to case.
    EXPECT_EQ(doc.RemoveFile(files[1].toUpper()), 1);
    EXPECT_EQ(doc.Project().DrawingDocList.size(), 2u);
    EXPECT_EQ(doc.Project().DrawingWindowList.size(), 2u);
    EXPECT_EQ(view.m_arranged.size(), 2u);
    // The path can be added again once its file is gone.
    EXPECT_EQ(doc.AddFile(files[1]), 2);
    // Removal closes the gap, so files[2] moves from index 2 to 1, and the file added again goes
    // to the end, at index 2, not back to its old place.
    EXPECT_EQ(doc.FindDrawingDocByFileName(files[1]), 2);
    EXPECT_EQ(doc.FindDrawingDocByFileName(files[2]), 1);
}
