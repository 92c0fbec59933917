/*
 * Checks that a project saved as a task file has an exact byte layout, that it loads back to equal
 * objects, and that damaged input is refused with fixed codes. The fixture builds a small task in
 * a temporary folder; tests save it, then read the bytes by hand or load them into a second
 * project and compare the two by handle. Files the writer does not make come from CraftFile, which
 * joins header, records, xref table and startxref. A failure shows as status Cancelled, with a
 * report record where a report is attached, when a context is passed, and as a thrown QvError in
 * the crafted cases, which pass none.
 */
#include "corvane/shell/TaskFile.h"
#include "corvane/shell/PressyardProject.h"
#include "corvane/shell/PressyardProjectCatalog.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/QvTrailer.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "quillstone/reader/PdfSettingConfig.h"
#include "tests/corvane/shell/BuiltInTables.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <limits>

namespace
{
// Counts its constructions, so a test can see that the reader never made one. Not a persistent class.
class CIntruder : public CInforObject
{
    QV_DECLARE_DYNCREATE(CIntruder)

public:
    CIntruder() { ++s_nConstructed; }
    static int s_nConstructed;
};
// Static, so the count outlives a test; a test that relies on it sets it to 0 first.
int CIntruder::s_nConstructed = 0;
QV_IMPLEMENT_DYNCREATE(CIntruder, CInforObject)

// An object whose writing cancels the operation, as a user's cancel in the middle of a save would.
class CCancelling : public CInforArchive
{
    QV_DECLARE_DYNCREATE(CCancelling)

public:
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override
    {
        // The status is set before the base class writes, so the object itself is still written
        // properly and returns the base's result. Only the status tells the save to stop.
        if (pContext)
            pContext->m_nStatus = QvStatus::Cancelled;
        return CInforArchive::SaveToXML(element, nLevel, pContext);
    }
};
QV_IMPLEMENT_DYNCREATE(CCancelling, CInforArchive)

// An object that cannot write itself.
class CUnwritable : public CInforArchive
{
    QV_DECLARE_DYNCREATE(CUnwritable)

public:
    // 0 is the failing answer here: ObjectXml below expects 1 from an object that was written.
    int SaveToXML(pugi::xml_node, int, CKestrinContex*) override { return 0; }
};
QV_IMPLEMENT_DYNCREATE(CUnwritable, CInforArchive)

QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    // EXPECT and not ASSERT, because a fatal assertion can stand only in a function returning
    // void. If the file cannot be opened, the result is an empty array and the test goes on as
    // failed.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A failed assertion leaves only this helper, not the test that called it. The file is closed when
// the function returns, so the bytes are on hand for a reader opened right after.
void WriteAll(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Reads nWidth bytes from nAt, lowest byte first: the bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234.
// The step through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
// higher bits. nWidth may be at most 8, and the range must lie inside the array.
uint64_t LE(const QByteArray& bytes, qsizetype nAt, int nWidth)
{
    uint64_t n = 0;
    for (int i = 0; i < nWidth; ++i)
        n |= static_cast<uint64_t>(static_cast<unsigned char>(bytes.at(nAt + i))) << (8 * i);
    return n;
}

// The inverse of LE: Le(100, 8) gives the byte 64 in hex followed by seven zero bytes. Bits above
// nWidth bytes are dropped.
QByteArray Le(uint64_t n, int nWidth)
{
    QByteArray bytes;
    for (int i = 0; i < nWidth; ++i)
        bytes.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    return bytes;
}

// Uses the writer's own compressor, so a crafted record differs from a real one only where a test
// changes it.
QByteArray ZlibOf(const QByteArray& text)
{
    QByteArray out;
    EXPECT_TRUE(TaskFile::Compress(text, out));
    return out;
}

// The lowest 64-bit value marks "not given", because 0, -1 and -5 must stay free to be announced
// as real, if wrong, values.
constexpr qint64 kAuto = std::numeric_limits<qint64>::min();

// A record and an xref table written by hand, for files the writer never makes.
struct CraftedRecord
{
    // Goes into the IObj line only. The class name inside the body is set apart from it, through
    // ItemXml.
    QByteArray className;
    QByteArray body;       // compressed bytes
    qint64 nCount = kAuto; // announced count; kAuto: the body's size
    qint64 nBound = kAuto; // announced bound; kAuto: a sufficient one
    // Written in hexadecimal in the IObj line, so the default 100 appears there as 64, and as
    // eight binary bytes in the xref entry.
    int64_t nHandle = 100;
    // Changes the xref entry only; the record itself is still written at its real place. -1
    // becomes four bytes FF.
    int32_t nPosOverride = 0; // 0: the real position
};

// Repeats the writer's line breaks and tabs. objectXml is put between the Object tags as it
// stands, so a test can pass empty or odd content.
QByteArray ItemXml(const QByteArray& className, const QByteArray& objectXml = "<CInforObject/>")
{
    return "<Item>\n\t<ClassName>" + className + "</ClassName>\n\t<Object>" + objectXml +
           "</Object>\n</Item>";
}

// Builds the file front to back, since the xref table needs the records' positions and startxref
// needs the table's. xrefWidths alters only the text of the xref line; the entries keep 4 + 2 + 1
// + 8 = 15 bytes. A negative nCountOverride means the real number of records, so a negative count
// cannot be asked for here.
QByteArray CraftFile(const std::vector<CraftedRecord>& records, const QByteArray& xrefWidths = "4 2 1 8",
                     qint64 nCountOverride = -1)
{
    QByteArray file = "%QZT- 1\n";
    std::vector<int32_t> positions;
    for (const CraftedRecord& r : records)
    {
        positions.push_back(r.nPosOverride ? r.nPosOverride : static_cast<int32_t>(file.size()));
        const qint64 nCount = r.nCount != kAuto ? r.nCount : r.body.size();
        // Eight times the compressed size plus 512 is enough for the short bodies used with it. A
        // body that shrinks further, such as a long run of one letter, needs its own nBound.
        const qint64 nBound = r.nBound != kAuto ? r.nBound : r.body.size() * 8 + 512;
        // The CR LF after the body is not part of the announced count; a reader steps over it
        // separately.
        file += "IObj " + QByteArray::number(r.nHandle, 16).toUpper() + ' ' + r.className + ' ' +
                QByteArray::number(nCount) + ' ' + QByteArray::number(nBound) + '\n' + r.body + "\r\n";
    }
    const qsizetype nXref = file.size();
    file += "xref " + QByteArray::number(nCountOverride >= 0 ? nCountOverride : qint64(records.size())) +
            ' ' + xrefWidths + '\n';
    // An entry holds the position in 4 bytes, a 0 in 2, a 2 in 1 and the handle in 8, lowest byte
    // first.
    for (size_t i = 0; i < records.size(); ++i)
        file += Le(static_cast<uint32_t>(positions[i]), 4) + Le(0, 2) + Le(2, 1) + Le(records[i].nHandle, 8);
    // The offset of the xref line ends the file, with no line end after it.
    file += "startxref " + QByteArray::number(nXref);
    return file;
}

// A task made by a new project, with two documents of one page each and a window per page.
class TaskFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // m_strPath.
        ASSERT_TRUE(m_dir.isValid());
        m_strPath = m_dir.filePath(QStringLiteral("task.qzt"));
    }

    // Returns void so that ASSERT can be used. Each object is appended before another one refers
    // to it, because AppendInforObject hands out the id that the reference needs: document, then
    // view port, then window.
    void BuildTask(CPressyardProject& project)
    {
        // The application-wide forms, which a new task copies.
        MainUserPreference::m_cPredefineDrawingFormList.Initial();
        ASSERT_EQ(project.InitNewTask(), 0);
        project.TaskType = 3;
        project.DigInformation = 1;
        for (int i = 0; i < 2; ++i)
        {
            QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
            doc->SetFileName(QStringLiteral("/invoices/%1.pdf").arg(i));
            CInforDbObjectID docId = project.AppendInforObject(doc.Get());
            QvSmartPtr<CViewPort> viewPort(new CViewPort);
            CInforDbObjectID viewPortId = project.AppendInforObject(viewPort.Get());
            viewPort->SetDrawingDoc(docId);
            // The link runs both ways: the view port holds the document's id and the document
            // lists the view port's.
            doc->GetViewPorts()->push_back(viewPortId);
            QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
            window->SetViewPort(viewPortId);
            window->SetKey(QStringLiteral("K%1").arg(i));
            CInforDbObjectID windowId = project.AppendInforObject(window.Get());
            project.DrawingDocList.push_back(docId);
            project.DrawingWindowList.push_back(windowId);
            // Only the second window is listed as printed, so the two window lists differ (2 and 1
            // entries) and a mix-up between them would show after a load.
            if (i == 1)
                project.DrawingWindowPrintedList.push_back(windowId);
        }
        // Runs last, because the structure's units are made from the windows listed above.
        ASSERT_EQ(project.RebuildProductStructure(nullptr), 0);
    }

    BuiltInTables m_tables;
    // The folder and what the tests wrote into it are removed when the fixture is destroyed.
    QTemporaryDir m_dir;
    QString m_strPath;
};

// Gives an object's XML, with the enclosing Object element, as text. Two objects count as equal in
// these tests when their texts are equal. Level 1 is the depth of Object inside a record's Item,
// so the indentation matches that of the file.
QByteArray ObjectXml(CInforObject& object, CKestrinContex* pContext)
{
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("Object");
    EXPECT_EQ(object.SaveToXML(element, 1, pContext), 1);
    return QvXml::SaveString(element);
}
} // namespace

// Walks the file by its own arithmetic and not with the loader, so an error shared by writer and
// reader would still be seen.
TEST_F(TaskFileTest, NewTaskHasTheExactByteLayout)
{
    CPressyardProject project;
    BuildTask(project);
    CKestrinContex context;
    context.m_pProject = &project;
    project.Save(m_strPath, &context);
    ASSERT_NE(context.m_nStatus, QvStatus::Cancelled);
    const QByteArray bytes = ReadAll(m_strPath);

    ASSERT_TRUE(bytes.startsWith("%QZT- 1\n"));
    // The length of the header line just checked, its line end included.
    qsizetype nAt = 8;
    int nRecords = 0;
    std::vector<std::pair<qsizetype, int64_t>> records;
    int64_t nLastHandle = 0;
    // Near the end mid() returns fewer bytes and does not fail, so the walk stops at the xref line
    // or at the end of a cut file.
    while (bytes.mid(nAt, 5) == "IObj ")
    {
        const qsizetype nEol = bytes.indexOf('\n', nAt);
        const QList<QByteArray> words = bytes.mid(nAt, nEol - nAt).split(' ');
        // The five words are IObj, the handle in hexadecimal, the class name, the compressed size
        // and the bound.
        ASSERT_EQ(words.size(), 5);
        bool bOk = false;
        const int64_t nHandle = words[1].toLongLong(&bOk, 16);
        ASSERT_TRUE(bOk);
        EXPECT_EQ(words[1], words[1].toUpper());
        EXPECT_GT(nHandle, nLastHandle) << "records in ascending handle order";
        nLastHandle = nHandle;
        const qsizetype nCount = words[3].toLongLong();
        const qint64 nBound = words[4].toLongLong();
        const QByteArray body = bytes.mid(nEol + 1, nCount);
        // mid() cuts at the end of the file, so a count reaching past it shows here as a shorter
        // body.
        ASSERT_EQ(body.size(), nCount);
        QByteArray text;
        ASSERT_TRUE(TaskFile::Inflate(body.constData(), body.size(), nBound, text));
        // The bound follows from the length of the plain text, not from the compressed size: a
        // text of 1600 bytes gives 1600 + 100 + 512 = 2212.
        EXPECT_EQ(nBound, text.size() + text.size() / 16 + 512);
        const QByteArray prefix = "<Item>\n\t<ClassName>" + words[2] + "</ClassName>\n\t<Object>";
        EXPECT_TRUE(text.startsWith(prefix)) << text.toStdString();
        EXPECT_TRUE(text.endsWith("</Object>\n</Item>")) << text.toStdString();
        EXPECT_EQ(bytes.mid(nEol + 1 + nCount, 2), "\r\n");
        records.emplace_back(nAt, nHandle);
        // Past the line, the body and the two bytes of CR LF, to the next record or to the xref
        // line.
        nAt = nEol + 1 + nCount + 2;
        ++nRecords;
    }
    // One record per live object, in the handle table's order.
    std::vector<int64_t> tableHandles;
    for (const auto& [nHandle, pStub] : project.HandleTable()->Entries())
        tableHandles.push_back(static_cast<int64_t>(nHandle));
    std::vector<int64_t> recordHandles;
    for (const auto& record : records)
        recordHandles.push_back(record.second);
    // Compares the order as well as the members: the handle table and the file must run alike.
    EXPECT_EQ(recordHandles, tableHandles);
    EXPECT_EQ(nRecords, project.GetObjectNum());

    const qsizetype nXref = nAt;
    const QByteArray xrefLine = "xref " + QByteArray::number(nRecords) + " 4 2 1 8\n";
    ASSERT_EQ(bytes.mid(nXref, xrefLine.size()), xrefLine);
    qsizetype nEntry = nXref + xrefLine.size();
    for (const auto& [nPos, nHandle] : records)
    {
        // The fields of an entry start at offsets 0, 4, 6 and 7, and the next entry follows after
        // 15 bytes. The position must be that of the record with the same handle.
        EXPECT_EQ(LE(bytes, nEntry, 4), static_cast<uint64_t>(nPos));
        EXPECT_EQ(LE(bytes, nEntry + 4, 2), 0u);
        EXPECT_EQ(LE(bytes, nEntry + 6, 1), 2u);
        EXPECT_EQ(static_cast<int64_t>(LE(bytes, nEntry + 7, 8)), nHandle);
        nEntry += 15;
    }
    // Compares all that is left, so a line end or any other byte after the number would fail.
    EXPECT_EQ(bytes.mid(nEntry), "startxref " + QByteArray::number(nXref));
}

TEST_F(TaskFileTest, WhatIsSavedLoadsBackToEqualObjects)
{
    // Records are built in memory: nothing is left in the temporary folder.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // An unset variable reads as an empty array, which is why the destructor below takes empty to
    // mean that TMPDIR is to be removed again.
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    // Puts TMPDIR back on each way out of the test, a failed ASSERT included. Declared after tmp,
    // it is destroyed first, so the variable no longer names the folder when that is deleted.
    struct RestoreTmp
    {
        QByteArray value;
        ~RestoreTmp()
        {
            if (value.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", value);
        }
    } restoreTmp{savedTmp};

    CPressyardProject project;
    BuildTask(project);
    QvSmartPtr<CPdfSettingConfig>(project.FindCustomConfig(QStringLiteral("CPdfSettingConfig")))
        ->m_nMaxRasterResolution = 300;
    CKestrinContex context;
    context.m_pProject = &project;
    project.Save(m_strPath, &context);

    CPressyardProject loaded;
    CKestrinContex loadContext;
    loaded.Load(m_strPath, &loadContext);
    EXPECT_NE(loadContext.m_nStatus, QvStatus::Cancelled);
    // The context outlives the load, so it must not go on pointing at the state of a file that has
    // been read.
    EXPECT_EQ(loadContext.m_pFileState, nullptr);
    EXPECT_TRUE(QDir(tmp.path()).isEmpty());
    ASSERT_EQ(loaded.GetObjectNum(), project.GetObjectNum());
    EXPECT_EQ(loaded.GetVersion(), QvDw::eQztVersion1);
    // The counter must survive the round trip, so that objects added after a load go on from the
    // same handle as in the saved project.
    EXPECT_EQ(loaded.NextHandle(), project.NextHandle());

    CKestrinContex loadedContext;
    loadedContext.m_pProject = &loaded;
    for (const auto& [nHandle, pStub] : project.HandleTable()->Entries())
    {
        SCOPED_TRACE(nHandle);
        // Objects are matched by handle, since addresses and ids belong to one project only.
        CInforDbStub* pLoaded = loaded.FromHandle(static_cast<int64_t>(nHandle));
        ASSERT_NE(pLoaded, nullptr);
        ASSERT_NE(pLoaded->Object(), nullptr);
        EXPECT_EQ(pLoaded->Object()->InforProject(), &loaded);
        EXPECT_STREQ(pLoaded->Object()->GetRuntimeClass()->m_lpszClassName,
                     pStub->Object()->GetRuntimeClass()->m_lpszClassName);
        // Compared as std::string, which the test framework prints readably when the two differ.
        EXPECT_EQ(ObjectXml(*pLoaded->Object(), &loadedContext).toStdString(),
                  ObjectXml(*pStub->Object(), &context).toStdString());
    }
    // The catalogue refilled the lists with ids of the loaded project.
    EXPECT_EQ(loaded.TaskType, 3);
    EXPECT_EQ(loaded.DigInformation, 1);
    // The ids on the two sides belong to different projects, so their handles are compared, in
    // list order.
    auto handles = [](const auto& ids)
    {
        std::vector<int64_t> out;
        for (const CInforDbObjectID& id : ids)
            out.push_back(id.GetHandle().ToHugeInt());
        return out;
    };
    EXPECT_EQ(handles(loaded.DrawingDocList), handles(project.DrawingDocList));
    EXPECT_EQ(handles(loaded.DrawingWindowList), handles(project.DrawingWindowList));
    EXPECT_EQ(handles(loaded.DrawingWindowPrintedList), handles(project.DrawingWindowPrintedList));
    for (const CInforDbObjectID& id : loaded.DrawingDocList)
        EXPECT_EQ(id.InforProject(), &loaded);
    EXPECT_EQ(loaded.TrailerId().GetHandle(), project.TrailerId().GetHandle());
    QvSmartPtr<CQvTrailer> trailer(loaded.TrailerId().SafeOpenObject());
    ASSERT_TRUE(trailer);
    // The trailer must know the catalogue's id, as the lists checked above come from the
    // catalogue.
    EXPECT_FALSE(trailer->m_catalogId.IsNull());

    // A blank kept as a value (the tables' merge separator) is not taken for indentation.
    QvSmartPtr<CInforKestrinConfig> config(loaded.InforKestrinConfig().SafeOpenObject());
    ASSERT_TRUE(config);
    ASSERT_GT(config->GetTableConfigsCount(), 0);
    EXPECT_EQ(config->GetTableConfigAt(0).m_strMergeSeparator, QStringLiteral(" "));

    // The task's reader settings are among its custom configurations again.
    QvSmartPtr<CPdfSettingConfig> pdfSettings(loaded.FindCustomConfig(QStringLiteral("CPdfSettingConfig")));
    ASSERT_TRUE(pdfSettings);
    EXPECT_EQ(pdfSettings->m_nMaxRasterResolution, 300);

    // The product structure comes back whole: its units document the loaded windows.
    EXPECT_EQ(loaded.ProductStructureID.GetHandle(), project.ProductStructureID.GetHandle());
    QvSmartPtr<CProductStructure> structure(loaded.ProductStructureID.SafeOpenObject());
    ASSERT_TRUE(structure);
    EXPECT_FALSE(structure->m_tablePrototype.m_fields.empty());
    std::vector<CInforDbObjectID> designs;
    for (const QvSmartPtr<CProductStructureNode>& node : structure->m_rootNode.Children())
    {
        EXPECT_EQ(node->InforProject(), &loaded);
        QvSmartPtr<CProductUnit> unit(node->m_productUnitID.SafeOpenObject());
        ASSERT_TRUE(unit);
        QvSmartPtr<CDrawingWindow> design = unit->GetDesignArchive();
        ASSERT_TRUE(design);
        EXPECT_EQ(design->GetKey(), unit->m_strKey);
        designs.push_back(design->ObjectId());
    }
    // The units must follow the window list in number and in order, not just refer to some window
    // each.
    EXPECT_EQ(designs, std::vector<CInforDbObjectID>(loaded.DrawingWindowList.begin(),
                                                     loaded.DrawingWindowList.end()));
}

TEST_F(TaskFileTest, ErasedObjectsHaveNoRecordAndNoEntry)
{
    CPressyardProject project;
    BuildTask(project);
    const int nBefore = project.GetObjectNum();
    QvSmartPtr<CInforObject> window(project.DrawingWindowList.back().SafeOpenObject());
    // The window is taken out of the project while its id is still in DrawingWindowList; the save
    // has to work with that id left over.
    project.RemoveInforObject(window.Get());
    CKestrinContex context;
    project.Save(m_strPath, &context);
    const QByteArray bytes = ReadAll(m_strPath);
    // Exactly one record fewer: only the removed window has gone, not the document or view port it
    // was linked to.
    EXPECT_EQ(bytes.count("IObj "), nBefore - 1);
    EXPECT_TRUE(bytes.contains("xref " + QByteArray::number(nBefore - 1) + " 4 2 1 8\n"));
}

TEST_F(TaskFileTest, AnObjectThatCannotBeOpenedLoadsAsAnUnloadedStub)
{
    CPressyardProject project;
    BuildTask(project);
    // A stub without its object: the writer reports code 7 and writes the entry with position -1.
    ASSERT_NE(project.AppendInforObject(-1, 0, CInforDbStub::eBound, 5000), nullptr);
    CReport report;
    CKestrinContex context;
    context.m_pReport = &report;
    project.Save(m_strPath, &context);
    ASSERT_EQ(report.nRecords(), 1);
    // Code 7 is reported but does not stop the save: the file is written, and the load below reads
    // it.
    EXPECT_EQ(report.recordCode(0), 7);
    EXPECT_EQ(report.recordUserMessage1(0), QStringLiteral("CPressyardProject::SaveObject"));

    CPressyardProject loaded;
    loaded.Load(m_strPath, nullptr);
    CInforDbStub* pMissing = loaded.FromHandle(int64_t(5000));
    ASSERT_NE(pMissing, nullptr);
    // The four position bytes FF FF FF FF must come back as -1, not as 4294967295. The stub
    // exists, but has no object.
    EXPECT_EQ(pMissing->m_nFilePos, -1);
    EXPECT_EQ(pMissing->Object(), nullptr);
    // The missing object must not disturb the rest: both windows are still listed.
    EXPECT_EQ(loaded.DrawingWindowList.size(), 2u);
}

TEST_F(TaskFileTest, FailedSaveKeepsTheOldTaskFile)
{
    WriteAll(m_strPath, "old task");
    CPressyardProject project;
    BuildTask(project);
    // Added after the ordinary objects, so the save has a whole task to work on when the cancel
    // comes.
    project.AppendInforObject(new CCancelling);
    CKestrinContex context;
    project.Save(m_strPath, &context);
    EXPECT_EQ(context.m_nStatus, QvStatus::Cancelled);
    EXPECT_EQ(ReadAll(m_strPath), "old task");
    // The folder must hold the old file alone, with no partly written file left beside it.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("task.qzt")});

    // A target that cannot be created: code 3, reported at the save.
    CReport report;
    CKestrinContex failing;
    failing.m_pReport = &report;
    CPressyardProject empty;
    // The folder "missing" does not exist, so the file cannot be created in it.
    empty.Save(m_dir.filePath(QStringLiteral("missing/task.qzt")), &failing);
    EXPECT_EQ(failing.m_nStatus, QvStatus::Cancelled);
    ASSERT_EQ(report.nRecords(), 1);
    EXPECT_EQ(report.recordCode(0), 3);
    EXPECT_EQ(report.recordUserMessage1(0), QStringLiteral("CPressyardProject::Save"));
}

TEST_F(TaskFileTest, MissingFileReportsCodeTwo)
{
    CReport report;
    CKestrinContex context;
    context.m_pReport = &report;
    CPressyardProject project;
    project.Load(m_dir.filePath(QStringLiteral("none.qzt")), &context);
    // A context is passed here, so the failure is read from its status and report. The
    // crafted-file test passes none and catches a QvError.
    EXPECT_EQ(context.m_nStatus, QvStatus::Cancelled);
    ASSERT_EQ(report.nRecords(), 1);
    EXPECT_EQ(report.recordCode(0), 2);
    EXPECT_EQ(report.recordUserMessage1(0), QStringLiteral("CPressyardProject::Load"));
}

namespace
{
struct CraftedCase
{
    const char* lpszName;
    QByteArray bytes;
    int nCode; // 0: loads
};

// Each bad case changes one thing in an otherwise good file, so the expected code belongs to that
// change. The codes follow the order of reading: 8 for the header, 10 and 11 for startxref and the
// xref line, 12 and 13 for the entries, 14 for a record's line or length, 16 for its body.
std::vector<CraftedCase> CraftedCases()
{
    const QByteArray good = ZlibOf(ItemXml("CInforArchive"));
    const CraftedRecord ok{"CInforArchive", good};
    // 32 << 20 is 33,554,432 bytes, which zlib packs into a very small fraction of that because
    // they are all alike.
    QByteArray zeros(32 << 20, '\0');
    const QByteArray bomb = ZlibOf(ItemXml("CInforArchive", "<CInforObject/>" + zeros));

    std::vector<CraftedCase> cases;
    cases.push_back({"valid", CraftFile({ok}), 0});
    QByteArray blank = CraftFile({ok});
    // In the header %QZT- the dash is the byte at index 4.
    blank[4] = ' ';
    cases.push_back({"blank for the dash", blank, 8});
    cases.push_back({"no header", "xref 0 4 2 1 8\nstartxref 0", 8});
    cases.push_back({"empty file", QByteArray(), 8});
    QByteArray noStart = CraftFile({ok});
    // The changed word is as long as the right one, so no offset in the file moves.
    noStart.replace("startxref", "startxrex");
    cases.push_back({"no startxref", noStart, 10});
    QByteArray pastEnd = CraftFile({ok});
    // Keeps everything before the trailer, so that each case below can append a startxref of its
    // own.
    pastEnd.truncate(pastEnd.lastIndexOf("startxref"));
    // The number has twenty digits, more than a signed 64-bit integer can hold, so this also
    // covers overflow while reading it.
    cases.push_back({"startxref past the end", pastEnd + "startxref 99999999999999999999", 11});
    // Offset 0 lies inside the file, but the header line stands there and not an xref line.
    cases.push_back({"startxref at the header", pastEnd + "startxref 0", 11});
    cases.push_back({"startxref negative", pastEnd + "startxref -5", 11});
    // One more than the 4 bytes of a position; the next case does the same for the 8 bytes of a
    // handle. The entries are unchanged, so it is the xref line that gets refused.
    cases.push_back({"position width 5", CraftFile({ok}, "5 2 1 8"), 11});
    cases.push_back({"handle width 9", CraftFile({ok}, "4 2 1 9"), 11});
    cases.push_back({"width 0", CraftFile({ok}, "4 0 1 8"), 11});
    cases.push_back({"missing width", CraftFile({ok}, "4 2 1"), 11});
    // CraftFile takes a negative count for "not given", so a 0 is written first and then replaced
    // in the text.
    cases.push_back({"negative count", CraftFile({ok}, "4 2 1 8", 0).replace("xref 0 ", "xref -3 "), 11});
    // Two entries need 30 bytes, but after the xref line come only one entry of 15 and a startxref
    // line of at most 14.
    cases.push_back({"count beyond the entries", CraftFile({ok}, "4 2 1 8", 2), 12});
    // At 15 bytes an entry this would be 60,000,000,000,000 bytes, so the count has to be held
    // against the file's size before memory is set aside for it.
    cases.push_back({"huge count", CraftFile({ok}, "4 2 1 8", 4000000000000LL), 12});
    cases.push_back({"handle zero", CraftFile({CraftedRecord{"CInforArchive", good, kAuto, kAuto, 0}}), 13});
    cases.push_back({"truncated record", CraftFile({CraftedRecord{"CInforArchive", good, 100000}}), 14});
    cases.push_back({"negative count in record", CraftFile({CraftedRecord{"CInforArchive", good, -5}}), 14});
    QByteArray letter = CraftFile({ok});
    // "CInforArchive " has 14 characters, so this is the first digit of the count in the IObj
    // line.
    letter[letter.indexOf("CInforArchive ") + 14] = 'x';
    cases.push_back({"count not a number", letter, 14});
    cases.push_back({"negative bound", CraftFile({CraftedRecord{"CInforArchive", good, kAuto, -1}}), 16});
    cases.push_back(
        {"not zlib", CraftFile({CraftedRecord{"CInforArchive", "this is not a zlib stream"}}), 16});
    cases.push_back(
        {"zlib bomb with a small bound", CraftFile({CraftedRecord{"CInforArchive", bomb, kAuto, 4096}}), 16});
    // The same body with a bound of 2^40 bytes gets the same code, so announcing a large bound
    // does not make the 32 MiB acceptable.
    cases.push_back({"zlib bomb with a huge bound",
                     CraftFile({CraftedRecord{"CInforArchive", bomb, kAuto, qint64(1) << 40}}), 16});
    // This body and the two after it inflate without trouble; what fails is the text: an unclosed
    // element, another root than Item, and an Item with one child where two belong.
    cases.push_back(
        {"not XML", CraftFile({CraftedRecord{"CInforArchive", ZlibOf("<Item><ClassName>")}}), 16});
    cases.push_back({"no Item", CraftFile({CraftedRecord{"CInforArchive", ZlibOf("<Other/>")}}), 16});
    cases.push_back(
        {"one child",
         CraftFile({CraftedRecord{"CInforArchive", ZlibOf("<Item><ClassName>X</ClassName></Item>")}}), 16});
    return cases;
}
} // namespace

TEST_F(TaskFileTest, CraftedFilesAreRefusedWithTheirCodes)
{
    for (const CraftedCase& c : CraftedCases())
    {
        SCOPED_TRACE(c.lpszName);
        WriteAll(m_strPath, c.bytes);
        CPressyardProject project;
        // Stays 0 when nothing is thrown, which is what the valid case expects. That case also
        // shows that CraftFile's plain output loads, so the other codes are not due to the
        // crafting.
        int nCode = 0;
        try
        {
            project.Load(m_strPath, nullptr);
        }
        catch (const QvError& error)
        {
            nCode = static_cast<int>(error.Code());
            EXPECT_FALSE(error.Description().isEmpty());
        }
        EXPECT_EQ(nCode, c.nCode);
    }
}

// Streams as zlib writes them load: in one call, in the older writer's steps of 32 KiB each flushed to a
// byte boundary, and with bytes after the stream's end inside the announced count.
TEST_F(TaskFileTest, RecordsCompressedByZlibLoad)
{
    // The run of 100,000 letters makes the text longer than three steps of 32,768 bytes (98,304),
    // so the stepped stream below takes four steps, the last one short.
    const QByteArray text = ItemXml("CInforArchive", "<CInforObject/><!--" + QByteArray(100000, 'a') + "-->");
    const qint64 nBound = TaskFile::BufferBound(text.size());

    // The greatest size the stream can have. compress2 replaces it with the real size, to which
    // the array is then cut.
    uLongf nOne = compressBound(static_cast<uLong>(text.size()));
    QByteArray one(static_cast<qsizetype>(nOne), '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(one.data()), &nOne,
                        reinterpret_cast<const Bytef*>(text.constData()), static_cast<uLong>(text.size()),
                        Z_DEFAULT_COMPRESSION),
              Z_OK);
    one.resize(static_cast<qsizetype>(nOne));

    // The additional step is room for the loop below, which offers deflate a whole step of output
    // on each pass, the last one included.
    QByteArray stepped(static_cast<qsizetype>(nBound + TaskFile::kStep), '\0');
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, Z_DEFAULT_COMPRESSION), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.next_out = reinterpret_cast<Bytef*>(stepped.data());
    qsizetype nLeft = text.size();
    int nResult = Z_OK;
    while (nResult == Z_OK)
    {
        stream.avail_out = static_cast<uInt>(TaskFile::kStep);
        // next_in and next_out move on by themselves inside zlib; only the amounts on offer are
        // set anew for each step.
        stream.avail_in = static_cast<uInt>(std::min<qsizetype>(nLeft, TaskFile::kStep));
        const uInt nIn = stream.avail_in;
        // Offering all that is left makes this the last step, which finishes the stream. Earlier
        // steps flush to a byte boundary and return Z_OK, which keeps the loop going.
        nResult = deflate(&stream, nIn == nLeft ? Z_FINISH : Z_SYNC_FLUSH);
        // What deflate took is what was offered less what it left over.
        nLeft -= nIn - stream.avail_in;
    }
    ASSERT_EQ(nResult, Z_STREAM_END);
    stepped.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    // Makes sure that the two ways of compressing really give two different test inputs.
    ASSERT_NE(stepped, one);

    // In the third body the 14 additional bytes are within the announced count, since the count is
    // taken from the body's size. The reader has to stop at the end of the stream.
    for (const QByteArray& body : {one, stepped, one + QByteArray("trailing bytes")})
    {
        WriteAll(m_strPath, CraftFile({CraftedRecord{"CInforArchive", body, kAuto, nBound}}));
        CPressyardProject project;
        project.Load(m_strPath, nullptr);
        ASSERT_NE(project.FromHandle(int64_t(100)), nullptr);
        EXPECT_NE(project.FromHandle(int64_t(100))->Object(), nullptr);
    }
}

TEST_F(TaskFileTest, HeaderVersionOtherThanOneReadsAsZero)
{
    QByteArray bytes = CraftFile({CraftedRecord{"CInforArchive", ZlibOf(ItemXml("CInforArchive"))}});
    // Byte 6 is the version digit, after %QZT- and the blank.
    bytes[6] = '2';
    WriteAll(m_strPath, bytes);
    CPressyardProject project;
    project.Load(m_strPath, nullptr);
    EXPECT_EQ(static_cast<int>(project.GetVersion()), 0);
    ASSERT_NE(project.FromHandle(int64_t(100)), nullptr);
    // Another version is no reason to refuse the file: the object is loaded as usual.
    EXPECT_NE(project.FromHandle(int64_t(100))->Object(), nullptr);
}

TEST_F(TaskFileTest, LastStartxrefWinsAndShortFilesAreSearchedWhole)
{
    const QByteArray record = ZlibOf(ItemXml("CInforArchive"));
    QByteArray bytes = CraftFile({CraftedRecord{"CInforArchive", record}});
    // Keeps the file shorter than the stretch searched at the end of a file, so that the search
    // has to cope with a start before the first byte.
    ASSERT_LT(bytes.size(), 1024);
    // A decoy before the real trailer: only the last one is read.
    bytes.insert(bytes.lastIndexOf("startxref"), "startxref 0\n");
    WriteAll(m_strPath, bytes);
    CPressyardProject project;
    project.Load(m_strPath, nullptr);
    // Had the decoy been used, offset 0 would have led to the header and the load would have
    // failed with code 11.
    EXPECT_EQ(project.GetObjectNum(), 1);

    // A long file: the trailer is found within its last 1024 bytes.
    QByteArray padded = CraftFile({CraftedRecord{"CInforArchive", record}});
    // Two bytes on, past the CR LF, to the x of xref.
    const qsizetype nXrefLine = padded.indexOf("\r\nxref ") + 2;
    // The blanks go in after the record, so the position in its entry stays right and only the
    // xref line moves, by 5000 bytes.
    padded.insert(nXrefLine, QByteArray(5000, ' '));
    // The length given reaches past the end and is cut there, so the whole old trailer is
    // replaced.
    padded.replace(padded.lastIndexOf("startxref"), padded.size(),
                   "startxref " + QByteArray::number(nXrefLine + 5000));
    WriteAll(m_strPath, padded);
    CPressyardProject longer;
    longer.Load(m_strPath, nullptr);
    EXPECT_EQ(longer.GetObjectNum(), 1);
}

TEST_F(TaskFileTest, RecordsThatDoNotDescribeAnObjectStayUnloaded)
{
    CIntruder::s_nConstructed = 0;
    // Handles 100 and 106 are good and stand around the bad ones, to show that a bad record does
    // not stop the rest. Between them: a class outside the reader's list, an unknown class,
    // QvObject, the two children of Item in the wrong order, and an entry with position -1.
    const std::vector<CraftedRecord> records = {
        {"CInforArchive", ZlibOf(ItemXml("CInforArchive")), kAuto, kAuto, 100},
        {"CIntruder", ZlibOf(ItemXml("CIntruder")), kAuto, kAuto, 101},
        {"CNoSuchClass", ZlibOf(ItemXml("CNoSuchClass")), kAuto, kAuto, 102},
        {"QvObject", ZlibOf(ItemXml("QvObject")), kAuto, kAuto, 103},
        {"CInforArchive",
         ZlibOf("<Item><Object><CInforObject/></Object><ClassName>CInforArchive</ClassName></Item>"), kAuto,
         kAuto, 104},
        {"CInforArchive", ZlibOf(ItemXml("CInforArchive")), kAuto, kAuto, 105, -1},
        {"CInforArchive", ZlibOf(ItemXml("CInforArchive")), kAuto, kAuto, 106},
    };
    WriteAll(m_strPath, CraftFile(records));
    CPressyardProject project;
    project.Load(m_strPath, nullptr);
    // Leaving the object out is not enough: it must not even be made and thrown away.
    EXPECT_EQ(CIntruder::s_nConstructed, 0);
    const std::pair<int64_t, bool> expected[] = {{100, true},  {101, false}, {102, false}, {103, false},
                                                 {104, false}, {105, false}, {106, true}};
    for (const auto& [nHandle, bLoaded] : expected)
    {
        SCOPED_TRACE(nHandle);
        CInforDbStub* pStub = project.FromHandle(nHandle);
        // A stub is there for each entry, also for one whose object could not be loaded, so ids
        // that refer to it can still be resolved.
        ASSERT_NE(pStub, nullptr);
        EXPECT_EQ(pStub->Object() != nullptr, bLoaded);
    }
    // The class is known to the run-time registry; only the reader's list keeps it out.
    ASSERT_NE(QvRuntimeClass::FromName("CIntruder"), nullptr);
}

TEST(TaskFileLines, LineEndsAreReadAlike)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("lines"));
    const struct
    {
        const char* lpszName;
        QByteArray bytes;
    } cases[] = {{"LF", "IObj 64\nnext"}, {"CR LF", "IObj 64\r\nnext"}, {"CR", "IObj 64\rnext"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lpszName);
        WriteAll(strPath, c.bytes);
        TaskFileContext file;
        ASSERT_TRUE(file.OpenForLoading(strPath));
        char line[32];
        file.ReadLine(line, sizeof line);
        EXPECT_STREQ(line, "IObj 64");
        file.ReadLine(line, sizeof line);
        EXPECT_STREQ(line, "next");
    }
    // A CR at the very end is kept; a long line is cut and its rest read next.
    WriteAll(strPath, "abcdef\r");
    TaskFileContext file;
    ASSERT_TRUE(file.OpenForLoading(strPath));
    // Room for three characters and the closing zero, so "abcdef" is cut after "abc".
    char line[4];
    file.ReadLine(line, sizeof line);
    EXPECT_STREQ(line, "abc");
    char rest[16];
    file.ReadLine(rest, sizeof rest);
    // The CR has no character after it, so it is handed over as part of the line.
    EXPECT_STREQ(rest, "def\r");
}

TEST_F(TaskFileTest, RecordsWithoutOrWithRepeatedHandlesSaveIntoAFileThatLoadsAgain)
{
    // The handles in the XML are hexadecimal. Record 100 has none, record 101 claims 64, which is
    // 100 and so repeats its neighbour, record 102 claims 0, and record 103 rightly claims 67,
    // which is 103.
    const std::vector<CraftedRecord> records = {
        {"CInforArchive", ZlibOf(ItemXml("CInforArchive", "")), kAuto, kAuto, 100},
        {"CInforArchive", ZlibOf(ItemXml("CInforArchive", "<ObjHandle>64</ObjHandle>")), kAuto, kAuto, 101},
        {"CInforArchive", ZlibOf(ItemXml("CInforArchive", "<ObjHandle>0</ObjHandle>")), kAuto, kAuto, 102},
        {"CInforArchive", ZlibOf(ItemXml("CInforArchive", "<ObjHandle>67</ObjHandle>")), kAuto, kAuto, 103},
    };
    WriteAll(m_strPath, CraftFile(records));
    CPressyardProject project;
    project.Load(m_strPath, nullptr);
    const QString strSaved = m_dir.filePath(QStringLiteral("saved.qzt"));
    CKestrinContex context;
    project.Save(strSaved, &context);
    ASSERT_NE(context.m_nStatus, QvStatus::Cancelled);
    // Four records must come out: had two objects shared a handle, one would have been lost.
    EXPECT_EQ(ReadAll(strSaved).count("IObj "), 4);

    CPressyardProject reloaded;
    // Without a context a refused file throws, for example for a handle of 0, so this is the check
    // that the saved handles are valid.
    ASSERT_NO_THROW(reloaded.Load(strSaved, nullptr));
    EXPECT_EQ(reloaded.GetObjectNum(), 4);
    for (int64_t nHandle = 100; nHandle <= 103; ++nHandle)
    {
        SCOPED_TRACE(nHandle);
        CInforDbStub* pStub = reloaded.FromHandle(nHandle);
        ASSERT_NE(pStub, nullptr);
        ASSERT_NE(pStub->Object(), nullptr);
        // The handle of the entry wins over the one in the XML, so each object ends with the
        // handle it was filed under.
        EXPECT_EQ(pStub->Object()->RetHandle().ToHugeInt(), nHandle);
    }
}

TEST_F(TaskFileTest, CatalogueListsKeepOnlyObjectsOfTheirClass)
{
    CPressyardProject project;
    BuildTask(project);
    const CInforDbObjectID docId = project.DrawingDocList.front();
    const CInforDbObjectID windowId = project.DrawingWindowList.front();
    // Puts ids of the wrong class into four lists: a document among the windows and the printed
    // windows, a window among the documents and the tables.
    project.DrawingWindowList.push_back(docId);
    project.DrawingWindowPrintedList.push_back(docId);
    project.DrawingDocList.push_back(windowId);
    project.BomTableArray.push_back(windowId);
    // Kept in memory the rebuild answers its failure instead of throwing it.
    int nResult = 0;
    EXPECT_NO_THROW(nResult = project.RebuildProductStructure(nullptr));
    // The document in the window list makes the rebuild fail while the lists are still as they
    // were filled above.
    EXPECT_EQ(nResult, -1);

    CKestrinContex context;
    project.Save(m_strPath, &context);
    CPressyardProject loaded;
    loaded.Load(m_strPath, nullptr);
    // The lists held 3, 2, 3 and 1 ids when saved. Without the wrong one in each, 2, 1, 2 and 0
    // are left.
    EXPECT_EQ(loaded.DrawingWindowList.size(), 2u);
    EXPECT_EQ(loaded.DrawingWindowPrintedList.size(), 1u);
    EXPECT_EQ(loaded.DrawingDocList.size(), 2u);
    EXPECT_TRUE(loaded.BomTableArray.empty());
    EXPECT_NO_THROW(nResult = loaded.RebuildProductStructure(nullptr));
    // With the foreign ids gone, the same rebuild that failed before the save now succeeds.
    EXPECT_EQ(nResult, 0);
    QvSmartPtr<CDrawingDoc> doc = loaded.DrawingDocList.front().SafeOpenObject();
    ASSERT_FALSE(doc.isNull());
    EXPECT_EQ(loaded.RemoveDrawingDoc(doc.Get(), 0), 1);
}

TEST_F(TaskFileTest, AnObjectThatCannotWriteItselfFailsTheSave)
{
    WriteAll(m_strPath, "old task");
    CPressyardProject project;
    BuildTask(project);
    project.AppendInforObject(new CUnwritable);
    CReport report;
    CKestrinContex context;
    context.m_pReport = &report;
    project.Save(m_strPath, &context);
    EXPECT_EQ(context.m_nStatus, QvStatus::Cancelled);
    EXPECT_EQ(ReadAll(m_strPath), "old task");
    ASSERT_EQ(report.nRecords(), 1);
    EXPECT_EQ(report.recordCode(0), 3);
    // Unlike a stub without an object, which is reported with code 7 and lets the save go on, an
    // object that fails to write itself ends the save with code 3 and keeps the old file.
    EXPECT_EQ(report.recordUserMessage1(0), QStringLiteral("CPressyardProject::SaveObject"));
}

namespace
{
// Walks the records of a task file in order, as a reader independent of the one tested.
struct WrittenRecord
{
    int64_t nHandle = 0;
    QByteArray className;
    QByteArray compressed;
    int64_t nBound = 0;
};

// Stops without an error at the first line that is not a record of five words. The caller
// therefore has to compare the number of records with the number it expects.
std::vector<WrittenRecord> RecordsOf(const QByteArray& bytes)
{
    std::vector<WrittenRecord> records;
    qsizetype nAt = bytes.indexOf('\n') + 1;
    while (bytes.mid(nAt, 5) == "IObj ")
    {
        const qsizetype nEol = bytes.indexOf('\n', nAt);
        const QList<QByteArray> words = bytes.mid(nAt, nEol - nAt).split(' ');
        if (words.size() != 5)
            break;
        WrittenRecord record;
        record.nHandle = words[1].toLongLong(nullptr, 16);
        record.className = words[2];
        // The body is cut at the end of the file if the count reaches past it; the step to the
        // next record then uses the size really read.
        record.compressed = bytes.mid(nEol + 1, words[3].toLongLong());
        record.nBound = words[4].toLongLong();
        nAt = nEol + 1 + record.compressed.size() + 2;
        records.push_back(record);
    }
    return records;
}
} // namespace

// A task of about 50,000 objects spans many chunks of records made ahead and compressed on other threads
// while saving, and read ahead while loading: its bytes must be those of writing one record at a time,
// the same for a first and a later save, and the same again after a load.
TEST_F(TaskFileTest, LargeTaskHasTheBytesOfOneRecordAtATime)
{
    CPressyardProject project;
    MainUserPreference::m_cPredefineDrawingFormList.Initial();
    ASSERT_EQ(project.InitNewTask(), 0);
    for (int i = 0; i < 10000; ++i)
    {
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        doc->SetFileName(QStringLiteral("/invoices/%1.pdf").arg(i));
        CInforDbObjectID docId = project.AppendInforObject(doc.Get());
        QvSmartPtr<CViewPort> viewPort(new CViewPort);
        CInforDbObjectID viewPortId = project.AppendInforObject(viewPort.Get());
        viewPort->SetDrawingDoc(docId);
        // Widths from 240 to 246 in turn, so that the view ports are not all alike.
        viewPort->SetUpperRight(DwPoint(240 + i % 7, 140));
        doc->GetViewPorts()->push_back(viewPortId);
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(viewPortId);
        window->SetKey(QStringLiteral("K%1").arg(i));
        project.DrawingDocList.push_back(docId);
        project.DrawingWindowList.push_back(project.AppendInforObject(window.Get()));
    }
    ASSERT_EQ(project.RebuildProductStructure(nullptr), 0);
    // The documents, view ports and windows make 30,000 objects; the rest come from the new task
    // and from the rebuild.
    ASSERT_GT(project.GetObjectNum(), 45000);

    CKestrinContex context;
    context.m_pProject = &project;
    project.Save(m_strPath, &context);
    ASSERT_NE(context.m_nStatus, QvStatus::Cancelled);
    const QByteArray first = ReadAll(m_strPath);
    project.Save(m_strPath, &context);
    // Compared inside EXPECT_TRUE, so that a difference does not print two whole files.
    EXPECT_TRUE(ReadAll(m_strPath) == first) << "a later save wrote other bytes";

    const std::vector<WrittenRecord> records = RecordsOf(first);
    ASSERT_EQ(records.size(), static_cast<size_t>(project.GetObjectNum()));
    size_t nRecord = 0;
    for (const auto& [nHandle, pStub] : project.HandleTable()->Entries())
    {
        // Record and table entry advance together. After this line nRecord is one more than the
        // record's index, so the skip further down lets through the indexes 0, 16, 32 and so on,
        // and 510, 511 and 512 around a chunk's end.
        const WrittenRecord& record = records[nRecord++];
        ASSERT_EQ(record.nHandle, static_cast<int64_t>(nHandle));
        QvSmartPtr<CInforObject> object(CInforDbObjectID(pStub).SafeOpenObject(QvDw::eRead, false));
        ASSERT_TRUE(object);
        ASSERT_EQ(record.className, QByteArray(object->GetRuntimeClass()->m_lpszClassName));
        // ObjectXml already brings the Object element with it, so only Item and the class name are
        // added around it.
        const QByteArray text = "<Item>\n\t<ClassName>" + record.className + "</ClassName>\n\t" +
                                ObjectXml(*object, &context) + "\n</Item>";
        ASSERT_EQ(record.nBound, TaskFile::BufferBound(text.size())) << nHandle;
        // A zlib stream of its own that zlib itself reads back to the text; every 16th record and those
        // around the boundaries of the writer's chunks of 512 are compared.
        if (nRecord % 16 != 1 && (nRecord + 1) % 512 > 2)
            continue;
        // Handle, class name and bound have been checked for this record as for all others; only
        // the costly inflating below is limited to a selection.
        ASSERT_GE(record.compressed.size(), 2);
        EXPECT_EQ(static_cast<unsigned char>(record.compressed[0]), 0x78) << nHandle;
        // Tells uncompress that there is room for exactly the text. A longer output fails with
        // Z_BUF_ERROR, and a shorter one is found by the comparison below.
        uLongf nSize = static_cast<uLongf>(text.size());
        QByteArray inflated(static_cast<qsizetype>(nSize) + 1, '\0');
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &nSize,
                             reinterpret_cast<const Bytef*>(record.compressed.constData()),
                             static_cast<uLong>(record.compressed.size())),
                  Z_OK)
            << nHandle;
        inflated.resize(static_cast<qsizetype>(nSize));
        ASSERT_TRUE(inflated == text) << nHandle;
    }

    CPressyardProject loaded;
    CKestrinContex loadContext;
    loadContext.m_pProject = &loaded;
    loaded.Load(m_strPath, &loadContext);
    ASSERT_NE(loadContext.m_nStatus, QvStatus::Cancelled);
    EXPECT_EQ(loaded.GetObjectNum(), project.GetObjectNum());
    EXPECT_EQ(loaded.DrawingWindowList.size(), 10000u);
    const QString strAgain = m_dir.filePath(QStringLiteral("again.qzt"));
    loaded.Save(strAgain, &loadContext);
    // The load must keep everything that affects the bytes, such as handles, their order and the
    // content of the objects, or the second file would differ.
    EXPECT_TRUE(ReadAll(strAgain) == first) << "the loaded task saved other bytes";
}

// Sets ReadLineAt, which works on bytes in memory, against the file reader, whose line ends the
// test above has pinned down. The two must agree on the text and on the position after each line.
TEST(TaskFileLines, LinesReadFromBytesEndWhereTheFileReaderEndsThem)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("lines"));
    const QByteArray cases[] = {"IObj 64\nnext",
                                "IObj 64\r\nnext",
                                "IObj 64\rnext",
                                "abcdef\r",
                                "abc\r\r\n\n",
                                "",
                                QByteArray("ab\0cd\nef", 8),
                                "\n\r\n\r"};
    // The cases include an empty input, a CR at the very end, empty lines, and a zero byte inside
    // a line, for which the array is given its length of 8 outright.
    for (const QByteArray& bytes : cases)
    {
        SCOPED_TRACE(bytes.toStdString());
        WriteAll(strPath, bytes);
        TaskFileContext file;
        ASSERT_TRUE(file.OpenForLoading(strPath));
        int64_t nPos = 0;
        // A buffer of 4 cuts the longer lines, so the rest of a line is read as the next.
        for (int nLine = 0; nLine < 6; ++nLine)
        {
            // Three characters fit. "IObj 64\nnext" is therefore read as "IOb", "j 6", "4", "nex"
            // and "t", and the sixth read takes place at the end of the input.
            char expected[4] = {'x', 'x', 'x', 'x'};
            char got[4] = {'y', 'y', 'y', 'y'};
            file.ReadLine(expected, sizeof expected);
            // ReadLineAt keeps no position of its own: it returns where the next line starts, and
            // that value has to be passed in again.
            nPos = TaskFile::ReadLineAt(bytes, nPos, got, sizeof got);
            EXPECT_EQ(std::string(got, std::strlen(got)), std::string(expected, std::strlen(expected)));
            EXPECT_EQ(nPos, file.Pos());
        }
    }
}
