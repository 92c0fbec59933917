/*
 * Checks a Pressyard project against real database objects: how it starts a task, builds its
 * product tree, removes windows and documents, writes and reads its catalogue, and measures
 * printers. PressyardProjectTest fills the project's lists through AddDocument, which goes through
 * AddViewPort and AddWindow, so a test gets linked documents, viewports and windows from one call.
 * Tests that look at the product tree must call InitNewTask before RebuildProductStructure,
 * because a rebuild without a structure answers -1. NextHandle differences stand in for counting
 * created objects, and so show whether a rebuild ran. CheckPrintersTest has its own project and
 * replaces the spooler with a fake one.
 */
#include "corvane/shell/PressyardProject.h"
#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/PressyardProjectCatalog.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProductStructure.h"
#include "morrowfen/objectmodel/QvTrailer.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "quillstone/reader/PDFUserPreference.h"
#include "tests/corvane/shell/BuiltInTables.h"
#include "tests/support/FakeSpooler.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{
// Stands in for the document that owns the project. It counts the modified marks the project sends
// and lends it a printing list, so tests can see both without a real view.
class FakeOwner : public CPressyardProjectOwner
{
public:
    void SetModifiedFlag(int bModified) override
    {
        // Only a non-zero flag counts, so clearing the modified state would leave m_nMarks as it
        // was.
        if (bModified)
            ++m_nMarks;
    }
    // The project gets a pointer to the list itself, not a copy, so loading a catalogue changes
    // m_printing directly. With m_bHasView off the answer is null, as for a document without a
    // view.
    std::list<CInforDbObjectID>* PrintingWindowList() override { return m_bHasView ? &m_printing : nullptr; }

    int m_nMarks = 0;
    bool m_bHasView = true;
    std::list<CInforDbObjectID> m_printing;
};

// A project with one document of nPages pages and one window per page, all in the task's lists.
class PressyardProjectTest : public ::testing::Test
{
protected:
    // The owner must be attached before a test appends anything, since the appends made by the
    // helpers are reported to it as modified marks.
    void SetUp() override { m_project.m_pDocument = &m_owner; }

    // Links both ways: the viewport stores the document's id and the document's viewport list
    // stores the viewport's id. The viewport is appended first because its id exists only from
    // then on.
    CInforDbObjectID AddViewPort(CDrawingDoc& doc, CInforDbObjectID docId)
    {
        QvSmartPtr<CViewPort> viewPort(new CViewPort);
        CInforDbObjectID id = m_project.AppendInforObject(viewPort.Get());
        viewPort->SetDrawingDoc(docId);
        doc.GetViewPorts()->push_back(id);
        return id;
    }
    // With bListed false the window is in the database and has a viewport, but is in none of the
    // project's three window lists. Unlinking such a window must count as nothing done.
    CInforDbObjectID AddWindow(CInforDbObjectID viewPortId, bool bListed = true)
    {
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(viewPortId);
        CInforDbObjectID id = m_project.AppendInforObject(window.Get());
        if (bListed)
        {
            m_project.DrawingWindowList.push_back(id);
            m_project.m_CheckedDrawingWindows.push_back(id);
            m_project.DrawingWindowPrintedList.push_back(id);
        }
        return id;
    }
    // The windows' keys are the file's base name followed by the page number.
    CInforDbObjectID AddDocument(const QString& strPath, int nPages, std::vector<CInforDbObjectID>* pWindows)
    {
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        doc->SetFileName(strPath);
        CInforDbObjectID docId = m_project.AppendInforObject(doc.Get());
        m_project.DrawingDocList.push_back(docId);
        m_project.m_CheckedDrawingDocs.push_back(docId);
        for (int i = 0; i < nPages; ++i)
        {
            // The window is reopened through its id to set the key, because AddWindow hands back
            // only the id. For "/a.pdf" the base name is "a", so pages 0 and 1 get the keys "a0"
            // and "a1", which TopLevelKeys later reads back from the units.
            const CInforDbObjectID windowId = AddWindow(AddViewPort(*doc, docId));
            QvSmartPtr<CDrawingWindow>(windowId.SafeOpenObject())
                ->SetKey(QFileInfo(strPath).completeBaseName() + QString::number(i));
            if (pWindows)
                pWindows->push_back(windowId);
        }
        return docId;
    }
    // Opens the id afresh on each call, because InitNewTask can put another id into
    // ProductStructureID. The result is null when the id opens nothing.
    QvSmartPtr<CProductStructure> Structure()
    {
        return QvSmartPtr<CProductStructure>(m_project.ProductStructureID.SafeOpenObject());
    }
    // The keys of the top-level nodes, in order.
    QStringList TopLevelKeys()
    {
        QStringList keys;
        for (const QvSmartPtr<CProductStructureNode>& node : Structure()->m_rootNode.Children())
        {
            QvSmartPtr<CProductUnit> unit(node->m_productUnitID.SafeOpenObject());
            // A node whose unit does not open shows as "?", so a broken link fails the comparison
            // of keys instead of crashing the test.
            keys << (unit ? unit->m_strKey : QStringLiteral("?"));
        }
        return keys;
    }
    static bool Holds(const std::list<CInforDbObjectID>& ids, const CInforDbObjectID& id)
    {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    // Members are built in this order and destroyed in reverse: the tables are there before the
    // project is constructed, and the owner outlives the project that points to it.
    BuiltInTables m_tables;
    FakeOwner m_owner;
    CPressyardProject m_project;
};

// Writes each meter call down as text with its argument, so one list comparison checks the calls,
// their order and their values together.
class RecordingMeter : public CHostAppProgressMeter
{
public:
    void Start(const QString& strTitle) override { m_calls << QStringLiteral("Start ") + strTitle; }
    void Stop() override { m_calls << QStringLiteral("Stop"); }
    void MeterProgress() override { m_calls << QStringLiteral("Step"); }
    void SetLimit(int nCount) override { m_calls << QStringLiteral("Limit %1").arg(nCount); }
    void SetPrefix(const QString& strText) override { m_calls << QStringLiteral("Prefix ") + strText; }

    QStringList m_calls;
};

// Saves the catalogue under a root named "Object", the element that LoadFromXML later gets as
// doc.first_child(). The check is an EXPECT because a fatal ASSERT cannot be used in a function
// that returns a value.
QByteArray CatalogXml(CPressyardProjectCatalog& catalog, CKestrinContex* pContext)
{
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("Object");
    EXPECT_EQ(catalog.SaveToXML(element, 1, pContext), 1);
    return QvXml::SaveString(element);
}
} // namespace

TEST_F(PressyardProjectTest, NewProjectGeometryAndModifiedMarks)
{
    // Eight zeros come first, then 297 and 420 twice. OnePrinterFillsTheGeometry relies on these
    // starting values differing from what a measured printer puts there.
    const std::array<double, 12> expected = {0, 0, 0, 0, 0, 0, 0, 0, 297, 420, 297, 420};
    EXPECT_EQ(m_project.m_dPrinterGeometry, expected);

    QvSmartPtr<CInforArchive> object(new CInforArchive);
    ASSERT_NE(m_project.AppendInforObject(object.Get()), nullptr);
    EXPECT_EQ(m_owner.m_nMarks, 1);
    // A null id is refused with -1 and must not mark the project as modified, so the count stays
    // at 1.
    EXPECT_EQ(m_project.RemoveInforObject(CInforDbObjectID()), -1);
    EXPECT_EQ(m_owner.m_nMarks, 1);
    EXPECT_EQ(m_project.RemoveInforObject(object.Get()), 0);
    EXPECT_EQ(m_owner.m_nMarks, 2);
    // This overload takes a handle, here 900, and no object. Reserving the id alone already counts
    // as a change.
    ASSERT_NE(m_project.AppendInforObject(-1, 0, CInforDbStub::eBound, 900), nullptr);
    EXPECT_EQ(m_owner.m_nMarks, 3);
}

TEST_F(PressyardProjectTest, NewTaskHasTrailerCatalogueAndPreferenceTaskType)
{
    // Set to non-zero first, so that the 0 checked after the start can only come from InitNewTask.
    m_project.DigInformation = 1;
    ASSERT_EQ(m_project.InitNewTask(), 0);
    EXPECT_EQ(m_project.DigInformation, 0);
    QvSmartPtr<CQvTrailer> trailer(m_project.TrailerId().SafeOpenObject());
    ASSERT_TRUE(trailer);
    QvSmartPtr<CPressyardProjectCatalog> catalog(trailer->m_catalogId.SafeOpenObject());
    ASSERT_TRUE(catalog);
    // A second start keeps the catalogue.
    const CInforDbObjectID catalogId = trailer->m_catalogId;
    ASSERT_EQ(m_project.InitNewTask(), 0);
    EXPECT_EQ(trailer->m_catalogId, catalogId);
}

TEST_F(PressyardProjectTest, NewTaskHasAnEmptyProductStructureWithTheTitleBlockColumns)
{
    ASSERT_EQ(m_project.InitNewTask(), 0);
    QvSmartPtr<CProductStructure> structure = Structure();
    ASSERT_TRUE(structure);
    // The structure counts as empty although it already has columns: the prototype's fields do not
    // make it non-empty.
    EXPECT_TRUE(structure->IsEmpty());
    const CInforTableConfig& title = MainUserPreference::m_cInforKestrinConfig.GetTableConfigAt(0);
    ASSERT_TRUE(title.IsPropertyTable());
    // The sizes are asserted before the loop because the loop indexes both field lists with the
    // same i.
    ASSERT_EQ(structure->m_tablePrototype.m_fields.size(), title.m_fields.size());
    for (size_t i = 0; i < title.m_fields.size(); ++i)
        EXPECT_EQ(structure->m_tablePrototype.m_fields[i].m_strName, title.m_fields[i].m_strName);

    // A second start keeps the structure.
    const CInforDbObjectID structureId = m_project.ProductStructureID;
    ASSERT_EQ(m_project.InitNewTask(), 0);
    EXPECT_EQ(m_project.ProductStructureID, structureId);

    // An id that no longer opens, as a task file that failed to load leaves it, gets a new structure.
    m_project.ProductStructureID = m_project.AppendInforObject(-1, 0, CInforDbStub::eBound, 5000);
    ASSERT_EQ(m_project.InitNewTask(), 0);
    EXPECT_NE(m_project.ProductStructureID.GetHandle().ToHugeInt(), 5000);
    EXPECT_TRUE(Structure());
}

TEST_F(PressyardProjectTest, NewTaskTakesTheReaderSettingsIntoOneCustomObject)
{
    // The reader settings are a static object shared by the whole process. The copy is taken
    // before the test changes them, and the destructor puts it back even when an ASSERT leaves the
    // test early.
    struct RestoreReaderSettings
    {
        CPdfSettingConfig m_saved = PDFUserPreference::m_cPdfSettingConfig;
        ~RestoreReaderSettings() { PDFUserPreference::m_cPdfSettingConfig = m_saved; }
    } restore;
    PDFUserPreference::m_cPdfSettingConfig.m_nMaxRasterResolution = 300;
    PDFUserPreference::m_cPdfSettingConfig.m_bDrawAnnotations = 0;
    ASSERT_EQ(m_project.InitNewTask(), 0);
    QvSmartPtr<CPdfSettingConfig> settings(m_project.FindCustomConfig(QStringLiteral("CPdfSettingConfig")));
    ASSERT_TRUE(settings);
    // The settings object must belong to this project, since it is a copy in the project's
    // database and not the reader's static object.
    EXPECT_EQ(settings->InforProject(), &m_project);
    EXPECT_EQ(settings->m_nMaxRasterResolution, 300);
    EXPECT_EQ(settings->m_bDrawAnnotations, 0);
    // Exactly one id is expected. If each start added an object of its own, the same check after
    // the second start would find two.
    EXPECT_EQ(*m_project.GetCustomConfigIdsList(), std::list<CInforDbObjectID>{settings->ObjectId()});

    // A second start takes the reader's settings of now into the same object.
    PDFUserPreference::m_cPdfSettingConfig.m_nMaxRasterResolution = 150;
    ASSERT_EQ(m_project.InitNewTask(), 0);
    EXPECT_EQ(*m_project.GetCustomConfigIdsList(), std::list<CInforDbObjectID>{settings->ObjectId()});
    EXPECT_EQ(settings->m_nMaxRasterResolution, 150);
}

TEST_F(PressyardProjectTest, NewTaskWithoutAPropertyTableAnswersMinusOneButKeepsItsCatalogue)
{
    // The project's own tables give the columns, not the application's.
    ASSERT_EQ(m_project.InitNewTask(), 0);
    QvSmartPtr<CInforKestrinConfig> config(m_project.InforKestrinConfig().SafeOpenObject());
    ASSERT_TRUE(config);
    // Every table is switched off, whatever its kind, so no active property table is left to give
    // columns. Only the project's own config is touched here; the application's tables stay
    // usable, which shows which of the two is read.
    for (int i = 0; i < config->GetTableConfigsCount(); ++i)
        config->GetTableConfigAt(i).m_nFlag |= CInforTableConfig::eInactive;
    // The first start had filled the prototype. That its fields are empty now shows that a start
    // takes the columns again even when it keeps the existing structure object.
    EXPECT_EQ(m_project.InitNewTask(), -1);
    EXPECT_TRUE(Structure()->m_tablePrototype.m_fields.empty());

    // A task whose defaults have no tables at all is still complete: its lists are saved by its catalogue.
    MainUserPreference::m_cInforKestrinConfig.Initial(0);
    CPressyardProject fresh;
    // The -1 reports the missing columns only. Callers can't read it as "nothing was set up": the
    // trailer, catalogue, structure and reader settings all exist afterwards.
    EXPECT_EQ(fresh.InitNewTask(), -1);
    QvSmartPtr<CQvTrailer> trailer(fresh.TrailerId().SafeOpenObject());
    ASSERT_TRUE(trailer);
    EXPECT_TRUE(QvSmartPtr<CPressyardProjectCatalog>(trailer->m_catalogId.SafeOpenObject()));
    EXPECT_TRUE(QvSmartPtr<CProductStructure>(fresh.ProductStructureID.SafeOpenObject()));
    EXPECT_TRUE(fresh.FindCustomConfig(QStringLiteral("CPdfSettingConfig")));
}

// Covers a full rebuild twice over: first on an empty structure without a context, then on a
// filled one with a report and a meter, where the old content has to go.
TEST_F(PressyardProjectTest, RebuildingMakesOneUnitAndNodePerWindowAndReports)
{
    std::vector<CInforDbObjectID> windows;
    AddDocument(QStringLiteral("/a.pdf"), 2, &windows);
    AddDocument(QStringLiteral("/b.pdf"), 1, &windows);
    ASSERT_EQ(m_project.InitNewTask(), 0);
    ASSERT_EQ(m_project.RebuildProductStructure(nullptr), 0);
    EXPECT_EQ(TopLevelKeys(), (QStringList{"a0", "a1", "b0"}));
    // The smart pointer keeps the old node readable after the second rebuild has erased it, so
    // that its id can still be asked for.
    QvSmartPtr<CProductStructureNode> first = Structure()->m_rootNode.Children().front();
    const CInforDbObjectID oldUnit = first->m_productUnitID;
    // Checks a node that the next rebuild erases. The rebuild has to empty this list, or it would
    // keep an id of an erased object.
    m_project.m_CheckedProductNodes.push_back(first->ObjectId());

    // A caller's context without a project: the structure is still built in this project.
    CReport report;
    RecordingMeter meter;
    CKestrinContex context;
    context.m_pReport = &report;
    context.m_pProgressMeter = &meter;
    ASSERT_EQ(m_project.RebuildProductStructure(&context), 0);
    // The caller's context must come back as it was given: the rebuild may work with a project of
    // its own but must not leave it in the context.
    EXPECT_EQ(context.m_pProject, nullptr);
    EXPECT_EQ(TopLevelKeys(), (QStringList{"a0", "a1", "b0"}));
    EXPECT_TRUE(m_project.m_CheckedProductNodes.empty());
    // The structure of before is gone: its nodes and units are erased.
    EXPECT_TRUE(first->ObjectId().IsErased());
    EXPECT_TRUE(oldUnit.IsErased());
    EXPECT_EQ(Structure()->m_productUnits.size(), 3u);

    // One record for the start and one for the end, both with code -1; nothing is recorded per
    // window.
    ASSERT_EQ(report.nRecords(), 2u);
    EXPECT_EQ(report.recordCode(0), -1);
    EXPECT_EQ(report.recordDesc(0), QStringLiteral("开始重建产品结构树..."));
    EXPECT_EQ(report.recordCode(1), -1);
    EXPECT_EQ(report.recordDesc(1), QStringLiteral("完成重建产品结构树"));
    // The limit is the number of windows, 2 + 1 = 3, followed by one step for each and a single
    // Stop.
    EXPECT_EQ(meter.m_calls, (QStringList{QStringLiteral("Start 构建产品结构树"), "Limit 3", "Step", "Step",
                                          "Step", "Stop"}));

    // Without a structure there is nothing to rebuild into.
    CPressyardProject bare;
    // The entry is only a filler. It has to survive, because a rebuild that fails for lack of a
    // structure must return before it clears the checked nodes.
    bare.m_CheckedProductNodes.push_back(first->ObjectId());
    EXPECT_EQ(bare.RebuildProductStructure(&context), -1);
    EXPECT_EQ(bare.m_CheckedProductNodes.size(), 1u);
}

// A CInforArchive opens as an object but is no drawing window, so the rebuild fails midway with
// -1. The meter must still be stopped on that path, or the progress display would stay open.
TEST_F(PressyardProjectTest, RebuildingStopsTheMeterWhenTheWindowListHoldsAnotherClass)
{
    AddDocument(QStringLiteral("/a.pdf"), 1, nullptr);
    ASSERT_EQ(m_project.InitNewTask(), 0);
    QvSmartPtr<CInforArchive> stranger(new CInforArchive);
    m_project.DrawingWindowList.push_back(m_project.AppendInforObject(stranger.Get()));
    RecordingMeter meter;
    CKestrinContex context;
    context.m_pProgressMeter = &meter;
    EXPECT_EQ(m_project.RebuildProductStructure(&context), -1);
    ASSERT_FALSE(meter.m_calls.isEmpty());
    EXPECT_EQ(meter.m_calls.back(), QStringLiteral("Stop"));
}

TEST_F(PressyardProjectTest, RemovingADocumentRebuildsANonEmptyStructureOnce)
{
    std::vector<CInforDbObjectID> windows;
    const CInforDbObjectID docId = AddDocument(QStringLiteral("/a.pdf"), 3, &windows);
    AddDocument(QStringLiteral("/b.pdf"), 1, nullptr);
    ASSERT_EQ(m_project.InitNewTask(), 0);
    ASSERT_EQ(m_project.RebuildProductStructure(nullptr), 0);
    ASSERT_EQ(TopLevelKeys(), (QStringList{"a0", "a1", "a2", "b0"}));

    // Each created object takes one handle, so the difference counts new units and nodes. One
    // rebuild at the end makes 1 unit and 1 node, that is 2. Rebuilding after each of the three
    // windows would make 6 + 4 + 2 = 12.
    const uint64_t nBefore = m_project.NextHandle();
    // Answers the number of windows removed, here the document's three pages. The raw pointer
    // comes from the stub, so the test holds no reference to a document that this call destroys.
    EXPECT_EQ(m_project.RemoveDrawingDoc(static_cast<CDrawingDoc*>(docId.Stub()->Object()), 1), 3);
    for (const CInforDbObjectID& id : windows)
    {
        EXPECT_FALSE(Holds(m_project.DrawingWindowList, id));
        EXPECT_FALSE(Holds(m_project.m_CheckedDrawingWindows, id));
        EXPECT_FALSE(Holds(m_project.DrawingWindowPrintedList, id));
    }
    EXPECT_EQ(TopLevelKeys(), QStringList{"b0"});
    // One rebuild for the one window left: one unit and one node.
    EXPECT_EQ(m_project.NextHandle() - nBefore, 2u);
}

// InitNewTask leaves the structure empty and no rebuild is asked for here. Removing a document
// must not then build a tree the user never had, so no handle is used although a window remains.
TEST_F(PressyardProjectTest, RemovingADocumentLeavesAnEmptyStructureAlone)
{
    const CInforDbObjectID docId = AddDocument(QStringLiteral("/a.pdf"), 2, nullptr);
    AddDocument(QStringLiteral("/b.pdf"), 1, nullptr);
    ASSERT_EQ(m_project.InitNewTask(), 0);
    const uint64_t nBefore = m_project.NextHandle();
    EXPECT_EQ(m_project.RemoveDrawingDoc(static_cast<CDrawingDoc*>(docId.Stub()->Object()), 1), 2);
    EXPECT_TRUE(Structure()->IsEmpty());
    EXPECT_EQ(m_project.NextHandle(), nBefore);
}

TEST_F(PressyardProjectTest, UnlinkingRebuildsOnlyWhenAsked)
{
    std::vector<CInforDbObjectID> windows;
    AddDocument(QStringLiteral("/a.pdf"), 3, &windows);
    ASSERT_EQ(m_project.InitNewTask(), 0);
    ASSERT_EQ(m_project.RebuildProductStructure(nullptr), 0);

    CReport report;
    CKestrinContex context;
    context.m_pProject = &m_project;
    context.m_pReport = &report;
    QvSmartPtr<CDrawingWindow> first(windows[0].SafeOpenObject());
    // The second argument, 0, keeps the window object alive; the last, 1, asks for the rebuild.
    // The rebuild writes its start and end records into the context's report, which gives the
    // count of 2.
    EXPECT_EQ(m_project.UnlinkDrawingWindow(first.Get(), 0, &context, 1), 1);
    EXPECT_EQ(TopLevelKeys(), (QStringList{"a1", "a2"}));
    EXPECT_EQ(report.nRecords(), 2u);

    QvSmartPtr<CDrawingWindow> second(windows[1].SafeOpenObject());
    const uint64_t nBefore = m_project.NextHandle();
    // Without the rebuild the tree goes out of date: "a1" is still shown although its window has
    // left the lists. A caller that unlinks several windows this way has to rebuild once itself.
    EXPECT_EQ(m_project.UnlinkDrawingWindow(second.Get(), 0, &context, 0), 1);
    EXPECT_EQ(TopLevelKeys(), (QStringList{"a1", "a2"}));
    EXPECT_EQ(m_project.NextHandle(), nBefore);
    EXPECT_EQ(report.nRecords(), 2u);
}

// Compares the text exactly, with its tabs and line breaks. An empty list is still written as an
// opening and a closing tag on separate lines, not as one self-closing element.
TEST_F(PressyardProjectTest, CatalogueOfAnEmptyTaskClosesEveryList)
{
    ASSERT_EQ(m_project.InitNewTask(), 0);
    QvSmartPtr<CQvTrailer> trailer(m_project.TrailerId().SafeOpenObject());
    QvSmartPtr<CPressyardProjectCatalog> catalog(trailer->m_catalogId.SafeOpenObject());
    ASSERT_TRUE(catalog);
    CKestrinContex context;
    const QByteArray xml = CatalogXml(*catalog, &context);
    const QByteArray handle = catalog->RetHandle().ToAsciiA().c_str();
    // The expected text stops inside the ProductStructureID tag, so what follows that name is left
    // unchecked up to the closing BomTableArray.
    const QByteArray head =
        "<Object>\n\t<CProjectCatalog>\n\t\t<CInforObject>\n\t\t\t<ObjHandle>" + handle +
        "</ObjHandle>\n\t\t</CInforObject>\n\t</CProjectCatalog>\n\t<TaskType>0</TaskType>"
        "\n\t<DigInformation>0</DigInformation>\n\t<DrawingDocList>\n\t</DrawingDocList>"
        "\n\t<DrawingWindowList>\n\t</DrawingWindowList>\n\t<DrawingWindowPrintingList>\n\t"
        "</DrawingWindowPrintingList>\n\t<DrawingWindowPrintedList>\n\t</DrawingWindowPrintedList>"
        "\n\t<ProductStructureID";
    EXPECT_TRUE(xml.startsWith(head)) << xml.toStdString();
    EXPECT_TRUE(xml.endsWith("\n\t<BomTableArray>\n\t</BomTableArray>\n</Object>")) << xml.toStdString();
}

TEST_F(PressyardProjectTest, CatalogueReadsFlagsAndRefillsLists)
{
    std::vector<CInforDbObjectID> windows;
    AddDocument(QStringLiteral("/a.pdf"), 2, &windows);
    // Only the first of the two pages is being printed, so the printing list differs from the
    // window list and a mix-up of the two would show.
    m_owner.m_printing = {windows[0]};
    QvSmartPtr<CPressyardProjectCatalog> catalog(new CPressyardProjectCatalog);
    m_project.AppendInforObject(catalog.Get());
    CKestrinContex context;
    context.m_pProject = &m_project;
    m_project.DigInformation = 1;
    const QByteArray xml = CatalogXml(*catalog, &context);
    // A set flag is written as -1, not 1. Reading therefore has to take both as set, which the
    // table of flags below checks.
    EXPECT_TRUE(xml.contains("<DigInformation>-1</DigInformation>"));
    // The single tab before the last "<" belongs to the closing tag. A second entry would be
    // indented by two tabs, so the match also proves that the list holds one handle only.
    EXPECT_TRUE(xml.contains("<DrawingWindowPrintingList>\n\t\t<ObjHandle>" +
                             QByteArray(windows[0].GetHandle().ToAsciiA().c_str()) + "</ObjHandle>\n\t<"));

    const struct
    {
        const char* lpszText;
        unsigned char nExpected;
    } flags[] = {{"1", 1}, {"-1", 1}, {"0", 0}};
    for (const auto& f : flags)
    {
        SCOPED_TRACE(f.lpszText);
        // Swaps just the flag's text and leaves the rest of the saved catalogue alone; for "-1"
        // the text stays the same.
        const QByteArray changed =
            QByteArray(xml).replace("<DigInformation>-1<", "<DigInformation>" + QByteArray(f.lpszText) + "<");
        pugi::xml_document doc;
        ASSERT_TRUE(QvXml::LoadString(doc, changed));
        // Neither 7 nor an empty list is an expected result, so both values checked after the load
        // must come from the XML.
        m_project.DigInformation = 7;
        m_project.DrawingWindowList.clear();
        ASSERT_EQ(catalog->LoadFromXML(doc.first_child(), &context, nullptr), 1);
        EXPECT_EQ(m_project.DigInformation, f.nExpected);
        EXPECT_EQ(m_project.DrawingWindowList, std::list<CInforDbObjectID>(windows.begin(), windows.end()));
        // The view's list is not cleared before the load and already holds this window. One entry
        // afterwards shows that loading replaces the content; adding to it would give two.
        EXPECT_EQ(m_owner.m_printing, std::list<CInforDbObjectID>{windows[0]});
    }

    // Without a printing list element the view's list is left empty; the task type keeps its value.
    QByteArray without = xml;
    const qsizetype nFrom = without.indexOf("<DrawingWindowPrintingList>");
    // The removal ends after the closing tag, which is 28 characters long: 2 for "</", 25 for the
    // name and 1 for ">".
    without.remove(nFrom, without.indexOf("</DrawingWindowPrintingList>") + 28 - nFrom);
    without.replace("<TaskType>0</TaskType>", "");
    pugi::xml_document doc;
    ASSERT_TRUE(QvXml::LoadString(doc, without));
    // 5 differs from the 0 that was saved, so it can only remain if a missing element leaves the
    // member untouched.
    m_project.TaskType = 5;
    ASSERT_EQ(catalog->LoadFromXML(doc.first_child(), &context, nullptr), 1);
    EXPECT_TRUE(m_owner.m_printing.empty());
    EXPECT_EQ(m_project.TaskType, 5);
    EXPECT_EQ(m_project.DrawingWindowList.size(), 2u);
}

TEST_F(PressyardProjectTest, UnlinkingAnUnlistedWindowChangesNothing)
{
    std::vector<CInforDbObjectID> windows;
    AddDocument(QStringLiteral("/a.pdf"), 1, &windows);
    QvSmartPtr<CDrawingDoc> other(new CDrawingDoc);
    const CInforDbObjectID otherId = m_project.AppendInforObject(other.Get());
    // The window has a viewport and a document in the same database, so only its absence from the
    // lists sets it apart from a window that can be unlinked.
    const CInforDbObjectID loneId = AddWindow(AddViewPort(*other, otherId), false);
    QvSmartPtr<CDrawingWindow> lone(loneId.SafeOpenObject());
    ASSERT_EQ(m_project.InitNewTask(), 0);
    ASSERT_EQ(m_project.RebuildProductStructure(nullptr), 0);
    const auto before = m_project.DrawingWindowList;
    const int nObjects = m_project.GetObjectNum();
    const uint64_t nNextHandle = m_project.NextHandle();
    EXPECT_EQ(m_project.UnlinkDrawingWindow(lone.Get(), 0, nullptr, 1), 0);
    EXPECT_EQ(m_project.DrawingWindowList, before);
    EXPECT_EQ(m_project.GetObjectNum(), nObjects);
    // Nothing was unlinked, so the structure was not rebuilt.
    EXPECT_EQ(m_project.NextHandle(), nNextHandle);
    // A null window is accepted even with the destroy flag set, and counts as nothing unlinked.
    EXPECT_EQ(m_project.UnlinkDrawingWindow(nullptr, 1, nullptr, 1), 0);
}

TEST_F(PressyardProjectTest, UnlinkingErasesWindowsSharingTheViewport)
{
    std::vector<CInforDbObjectID> windows;
    AddDocument(QStringLiteral("/a.pdf"), 2, &windows);
    QvSmartPtr<CDrawingWindow> first(windows[0].SafeOpenObject());
    // A second window on the same viewport as page 0, listed like the others. It cannot stay
    // behind once that page's window is unlinked.
    const CInforDbObjectID copyId = AddWindow(first->GetViewPort());
    const int nObjects = m_project.GetObjectNum();

    // Two windows leave the lists, but the answer counts only the one passed in. InitNewTask was
    // not called, so there is no structure to rebuild, and the requested rebuild does not change
    // the result.
    EXPECT_EQ(m_project.UnlinkDrawingWindow(first.Get(), 0, nullptr, 1), 1);
    EXPECT_FALSE(Holds(m_project.DrawingWindowList, windows[0]));
    EXPECT_FALSE(Holds(m_project.DrawingWindowList, copyId));
    EXPECT_FALSE(Holds(m_project.m_CheckedDrawingWindows, copyId));
    EXPECT_FALSE(Holds(m_project.DrawingWindowPrintedList, copyId));
    EXPECT_TRUE(Holds(m_project.DrawingWindowList, windows[1]));
    // The sharing window is erased, the window itself only unlinked.
    EXPECT_TRUE(copyId.IsErased());
    EXPECT_FALSE(windows[0].IsErased());
    // Only the sharing copy drops out of the object count; the window passed in is still counted
    // because it was not destroyed.
    EXPECT_EQ(m_project.GetObjectNum(), nObjects - 1);
}

TEST_F(PressyardProjectTest, UnlinkingWithDestroyFreesTheWindowOnce)
{
    std::vector<CInforDbObjectID> windows;
    AddDocument(QStringLiteral("/a.pdf"), 1, &windows);
    // A raw pointer on purpose: a smart pointer would still refer to the window when the unlink
    // frees it. pWindow must not be used after the next call.
    CDrawingWindow* pWindow = static_cast<CDrawingWindow*>(windows[0].Stub()->Object());
    EXPECT_EQ(m_project.UnlinkDrawingWindow(pWindow, 1, nullptr, 1), 1);
    // The stub outlives its object: it stays reachable through the id, but holds no object and is
    // marked erased.
    EXPECT_EQ(windows[0].Stub()->Object(), nullptr);
    EXPECT_TRUE(windows[0].IsErased());
    // A window that never entered the project is simply deleted.
    EXPECT_EQ(m_project.UnlinkDrawingWindow(new CDrawingWindow, 1, nullptr, 1), 0);
}

TEST_F(PressyardProjectTest, RemovingADocumentRemovesItsWindows)
{
    std::vector<CInforDbObjectID> windows;
    const CInforDbObjectID docId = AddDocument(QStringLiteral("/a.pdf"), 3, &windows);
    std::vector<CInforDbObjectID> kept;
    const CInforDbObjectID otherId = AddDocument(QStringLiteral("/b.pdf"), 1, &kept);
    CDrawingDoc* pDoc = static_cast<CDrawingDoc*>(docId.Stub()->Object());

    // The lookup ignores case: "/A.PDF" finds the document stored as "/a.pdf". An unknown path
    // gives null.
    EXPECT_EQ(m_project.FindDrawingDocByPath(QStringLiteral("/A.PDF")), pDoc);
    EXPECT_EQ(m_project.FindDrawingDocByPath(QStringLiteral("/c.pdf")), nullptr);

    // pDoc is dead after this call, so the checks below go through docId and the saved window ids
    // only.
    EXPECT_EQ(m_project.RemoveDrawingDoc(pDoc, 1), 3);
    for (const CInforDbObjectID& id : windows)
    {
        EXPECT_FALSE(Holds(m_project.DrawingWindowList, id));
        EXPECT_FALSE(Holds(m_project.m_CheckedDrawingWindows, id));
        EXPECT_FALSE(Holds(m_project.DrawingWindowPrintedList, id));
        // Unlike a plain unlink with destroy off, removing the document also erases its windows
        // from the database.
        EXPECT_TRUE(id.IsErased());
    }
    EXPECT_FALSE(Holds(m_project.DrawingDocList, docId));
    EXPECT_FALSE(Holds(m_project.m_CheckedDrawingDocs, docId));
    EXPECT_EQ(docId.Stub()->Object(), nullptr);
    // The other document and its window must remain, so the lists are compared whole and not just
    // searched for the removed ids.
    EXPECT_EQ(m_project.DrawingDocList, std::list<CInforDbObjectID>{otherId});
    EXPECT_EQ(m_project.DrawingWindowList, std::list<CInforDbObjectID>{kept[0]});
    EXPECT_EQ(m_project.RemoveDrawingDoc(nullptr, 1), 0);
}

// The check goes by the object's id in m_CheckedProductNodes and not by its class, which is why a
// plain CInforArchive can play the node. Null answers 0.
TEST_F(PressyardProjectTest, ProductNodeCheck)
{
    QvSmartPtr<CInforArchive> node(new CInforArchive);
    m_project.AppendInforObject(node.Get());
    EXPECT_EQ(m_project.IsProductNodeChecked(node.Get()), 0);
    m_project.m_CheckedProductNodes.push_back(node->ObjectId());
    EXPECT_EQ(m_project.IsProductNodeChecked(node.Get()), 1);
    EXPECT_EQ(m_project.IsProductNodeChecked(nullptr), 0);
}

namespace
{
// A task with its own print settings and candidate papers, measured on fake printers.
class CheckPrintersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake is installed before the project or the printer is asked for anything, so no
        // test here depends on the printers of the machine.
        m_pSpooler = FakeSpooler::Install();
        QvPrinterInfo office;
        office.strName = "Office";
        // Sizes are in hundredths of a millimetre: 21000 by 29700 is A4. Paper() gives the same
        // sheet in tenths, 2100 by 2970.
        office.media = {{"iso_a4_210x297mm", 21000, 29700, 500, 500, 400, 600},
                        {"iso_a3_297x420mm", 29700, 42000, 500, 500, 500, 500}};
        office.defaultMedia = office.media[0];
        office.bLandscape = true;
        m_pSpooler->printers["Office"] = office;
        // "Broken" is known to the fake but cannot be read, while a name such as "Missing" is not
        // registered at all. Both have to fail the measuring.
        m_pSpooler->unreadable = {"Broken"};

        ASSERT_EQ(m_project.InitNewTask(), 0);
        QvSmartPtr<CQvTrailer> trailer(m_project.TrailerId().SafeOpenObject());
        // The settings and the paper list are handed to the project and linked from the trailer.
        // The fixture keeps raw pointers just to change them and never deletes them.
        m_pSettings = new CPrintSettingConfig;
        trailer->m_printSettingConfigId = m_project.AppendInforObject(m_pSettings);
        m_pPapers = new CCandidatePaperList;
        trailer->m_candidatePaperListId = m_project.AppendInforObject(m_pPapers);
    }
    // Removes the factory again, so the fake spooler does not carry over into tests that run later
    // in the same process.
    void TearDown() override { QvSpooler::SetFactory(nullptr); }

    // Every paper has the same size, so the printer's name and the availability are what tell the
    // cases apart.
    CCandidatePaper Paper(const char* lpszPrinter, int bAvailable)
    {
        CCandidatePaper paper;
        paper.m_nSizeId = 9;
        paper.m_nWidth = 2100;
        paper.m_nLength = 2970;
        paper.m_strPrinter = QString::fromLatin1(lpszPrinter);
        paper.m_bAvailable = bAvailable;
        return paper;
    }

    std::shared_ptr<FakeSpoolerState> m_pSpooler;
    BuiltInTables m_tables;
    CPressyardProject m_project;
    CPrintSettingConfig* m_pSettings = nullptr;
    CCandidatePaperList* m_pPapers = nullptr;
    CAppPrinter m_printer;
};
} // namespace

TEST_F(CheckPrintersTest, SeveralPrintersCountThePapersThatCannotBeMeasured)
{
    // Option 1 goes through the candidate papers; option 0, used in the next test, looks at the
    // one printer named in the settings.
    m_pSettings->m_nPrinterOption = 1;
    m_pPapers->Add(Paper("Broken", 1));
    m_pPapers->Add(Paper("Missing", 1));
    m_pPapers->Add(Paper("Broken", 0));
    m_pPapers->Add(Paper("Office", 1));
    // "Broken" and "Missing" each add one. The second "Broken" paper is not available, so it is
    // passed over: it is not counted and its PrinterReady stays 1.
    EXPECT_EQ(m_project.CheckPrinters(m_printer), 2);
    EXPECT_EQ(m_pPapers->GetAt(0).PrinterReady, 0);
    EXPECT_EQ(m_pPapers->GetAt(1).PrinterReady, 0);
    EXPECT_EQ(m_pPapers->GetAt(2).PrinterReady, 1);
    EXPECT_EQ(m_pPapers->GetAt(3).PrinterReady, 1);
    // The measured paper carries its printer's margins.
    CPaperMargins margins;
    ASSERT_TRUE(m_printer.MeasurePaperMargins(QStringLiteral("Office"), 9, 2100, 2970, margins));
    const CCandidatePaper& measured = m_pPapers->GetAt(3);
    // Index 0 of each margin array is compared with the P value and index 1 with the L value of a
    // direct measurement, so swapped orientations would fail.
    EXPECT_DOUBLE_EQ(measured.m_dLeftMargin[0], margins.LMarginP);
    EXPECT_DOUBLE_EQ(measured.m_dLeftMargin[1], margins.LMarginL);
    EXPECT_DOUBLE_EQ(measured.m_dTopMargin[0], margins.TMarginP);
    EXPECT_DOUBLE_EQ(measured.m_dBottomMargin[1], margins.BMarginL);
    EXPECT_DOUBLE_EQ(measured.m_dRightMargin[0], margins.RMarginP);
    EXPECT_EQ(measured.m_bCanBeLandscape, 1);
}

TEST_F(CheckPrintersTest, OnePrinterFillsTheGeometry)
{
    m_pSettings->m_nPrinterOption = 0;
    m_pSettings->m_strPrinterName = QStringLiteral("Office");
    m_pSettings->m_nPaperSize = 9;
    m_pSettings->m_nPaperWidth = 2100;
    m_pSettings->m_nPaperLength = 2970;
    EXPECT_EQ(m_project.CheckPrinters(m_printer), 0);
    CPaperMargins margins;
    ASSERT_TRUE(m_printer.MeasurePaperMargins(QStringLiteral("Office"), 9, 2100, 2970, margins));
    EXPECT_DOUBLE_EQ(m_project.m_dPrinterGeometry[0], margins.LMarginP);
    EXPECT_DOUBLE_EQ(m_project.m_dPrinterGeometry[1], margins.LMarginL);
    // 297.0 is the paper length in millimetres, 2970 tenths divided by 10. Slot 8 is 297 in a new
    // project too, but slot 11 starts at 420, so that one shows the values were really filled in.
    EXPECT_DOUBLE_EQ(m_project.m_dPrinterGeometry[8], 297.0);
    EXPECT_DOUBLE_EQ(m_project.m_dPrinterGeometry[11], 297.0);

    // With a single printer the answer is 1 when it cannot be measured and 0 when it can.
    m_pSettings->m_strPrinterName = QStringLiteral("Broken");
    EXPECT_EQ(m_project.CheckPrinters(m_printer), 1);
}

// InitNewTask is not called, so the project has no print settings to go by. The -1 keeps this case
// apart from 0, where every printer could be measured, and from a count of failures.
TEST(CheckPrintersWithoutSettings, AnswersMinusOne)
{
    CPressyardProject project;
    CAppPrinter printer;
    EXPECT_EQ(project.CheckPrinters(printer), -1);
}
