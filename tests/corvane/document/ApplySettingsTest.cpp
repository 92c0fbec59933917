/*
 * Checks how a task document takes over settings from the program's defaults, a named set or a
 * list of configuration objects, and how it copies its own back to the defaults. The defaults are
 * static members of MainUserPreference, so the fixture saves them before a test and restores them
 * afterwards. The tests change a configuration, apply it to the document, then check the returned
 * bit mask and what the task holds. Side effects are read from the host, which records output
 * lines, calls and printer checks, and from the view, which counts arrangements. These records
 * accumulate and are cleared before the step under test.
 */
#include "tests/corvane/document/DocTestSupport.h"

#include "corvane/shell/LanguageResources.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "quillstone/reader/PDFUserPreference.h"
#include "quillstone/reader/PdfSettingConfig.h"

namespace
{
// Opens for reading unless told otherwise; a caller that changes the object must pass eWrite.
template <class T> QvSmartPtr<T> Open(const CInforDbObjectID& id, QvDw::OpenMode eMode = QvDw::eRead)
{
    return QvSmartPtr<T>(id.SafeOpenObject(eMode, false));
}

// The tables a page holds, as the reader's extraction fills them.
struct ViewPortTables : CViewPort
{
    // Naming the member through the derived struct passes the access check even if it is
    // protected. The pointer's type still belongs to CViewPort, so it applies to any page and no
    // ViewPortTables object is ever created.
    static constexpr std::vector<CInforDbObjectID> CViewPort::*kTables = &ViewPortTables::m_inforTables;
};

// A frame that also counts the printer checks.
class SettingsHost : public RecordingHost
{
public:
    // Does not call the base class: it counts the call and reports 1, so no real printer is
    // needed.
    int CheckPrinters(CPressyardProject&) override
    {
        ++m_nPrinterChecks;
        return 1;
    }
    int m_nPrinterChecks = 0;
};

// Gives each test a new document with three one-page invoice files, no unsaved change and empty
// records.
class ApplySettingsTest : public DocTestBase
{
protected:
    // The defaults are saved before any test can change them, and the task type and information
    // flag are set to known values before the document is created. The table configuration is
    // initialised before it is copied, so that copy holds the initialised state.
    void SetUp() override
    {
        DocTestBase::SetUp();
        // The program's own string table, as start-up installs it without the language library: its texts
        // are those shown, where the ones written beside the lookups differ.
        m_pSavedStrings = CSharedGlobals::GetResourceInstance();
        CSharedGlobals::SetResourceInstance(&BuiltInStringTable());
        // Named sets need a settings folder beside the per-user one.
        CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&SettingsFolders);
        MainUserPreference::m_cInforKestrinConfig.Initial(1);
        m_savedPapers = MainUserPreference::m_cCandidatePaperList;
        m_savedPrint = MainUserPreference::m_cPrintSettingConfig;
        m_savedConvert = MainUserPreference::m_cPdfConvertConfig;
        m_savedInfor = MainUserPreference::m_cInforKestrinConfig;
        m_nSavedType = MainUserPreference::m_nTaskType;
        m_bSavedDig = MainUserPreference::m_bDigInformation;
        MainUserPreference::m_nTaskType = 0;
        MainUserPreference::m_bDigInformation = false;
        m_doc.SetSheafrunView(&m_view);
        ASSERT_TRUE(m_doc.OnNewDocument());
        m_doc.AddFiles(MakeInvoices(m_dir.filePath(QStringLiteral("in")), 0, 3));
        // Creating the document and adding files leave their own traces. Clearing the flag, lines,
        // calls and counters last means a test sees only what it causes itself.
        m_doc.SetModifiedFlag(0);
        m_host.m_lines.clear();
        m_host.m_calls.clear();
        m_host.m_nPrinterChecks = 0;
        m_view.m_nArranged = 0;
    }
    // The defaults and the string table are static and outlive the fixture; without this, one
    // test's changes would reach the next.
    void TearDown() override
    {
        MainUserPreference::m_cCandidatePaperList = m_savedPapers;
        MainUserPreference::m_cPrintSettingConfig = m_savedPrint;
        MainUserPreference::m_cPdfConvertConfig = m_savedConvert;
        MainUserPreference::m_cInforKestrinConfig = m_savedInfor;
        MainUserPreference::m_nTaskType = m_nSavedType;
        MainUserPreference::m_bDigInformation = m_bSavedDig;
        CSharedGlobals::SetResourceInstance(m_pSavedStrings);
        DocTestBase::TearDown();
    }

    // Redirects only the settings folder and hands other folder types to the base fixture's
    // callback. It returns 1 even when bCreate is 0 and the folder does not exist yet. It is
    // static because it is installed as a plain function pointer.
    static int SettingsFolders(PersonalWorkFoldType type, QString& strPath, int bCreate)
    {
        if (type != eSettingsFolder)
            return FolderCallback(type, strPath, bCreate);
        strPath = s_strVersionFolder + QStringLiteral("/settings");
        if (bCreate)
            QDir().mkpath(strPath);
        return 1;
    }

    // Declared before m_doc, which receives its address: members are destroyed in reverse order,
    // so the host and the view outlive the document.
    SettingsHost m_host;
    ListView m_view;
    CPressyardDoc m_doc{&m_host};
    CCandidatePaperList m_savedPapers;
    CPrintSettingConfig m_savedPrint;
    CPdfConvertConfig m_savedConvert;
    CInforKestrinConfig m_savedInfor;
    int m_nSavedType = 0;
    bool m_bSavedDig = false;
    const QvStringTable* m_pSavedStrings = nullptr;
};

// Guarantees a list of a different size whatever it held: three papers become none, and an empty
// list gets one default paper.
void ChangePapers(CCandidatePaperList& papers)
{
    if (papers.GetSize() > 0)
        papers.RemoveAll();
    else
        papers.Add(CCandidatePaper());
}

TEST_F(ApplySettingsTest, EachChangedKindSetsItsBitAndArrangesAndChecksPrintersAsItNeeds)
{
    // One change and its expected effects; a null message means no output line at all.
    struct Case
    {
        const char* lpszName;
        std::function<void()> change;
        int nMask;
        const char16_t* lpszMessage;
        int nArranged;
        int nPrinterChecks;
    };
    // A PDF conversion change rearranges without checking printers, while changed papers or print
    // settings do both.
    const std::vector<Case> cases = {
        {"nothing changed", [] {}, 0, nullptr, 0, 0},
        {"pdf conversion", [] { MainUserPreference::m_cPdfConvertConfig.m_nPaperWidth += 10; },
         CPressyardDoc::eChangedPdfConvert, u"PDF转换配置被更新", 1, 0},
        {"candidate papers", [] { ChangePapers(MainUserPreference::m_cCandidatePaperList); },
         CPressyardDoc::eChangedPapers, u"候选纸张列表被更新", 1, 1},
        {"print settings",
         []
         {
             int& nMode = MainUserPreference::m_cPrintSettingConfig.m_nArrangeSortMode;
             // Switches to a value that surely differs: 2 becomes 1, anything else becomes 2.
             nMode = nMode == 2 ? 1 : 2;
         },
         CPressyardDoc::eChangedPrint, u"打印设置被更新", 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lpszName);
        // Makes the defaults equal to the task again, so the mask below reflects this case's
        // change alone. It runs before the records are cleared, which keeps its own traces out of
        // the checks.
        m_doc.CopySettingsToDefaults();
        m_host.m_lines.clear();
        m_host.m_calls.clear();
        m_host.m_nPrinterChecks = 0;
        m_view.m_nArranged = 0;
        m_doc.SetModifiedFlag(0);

        c.change();
        EXPECT_EQ(m_doc.ApplySettingsSet(), c.nMask);
        // The workers and the renderer stop whatever changed.
        EXPECT_TRUE(m_host.m_calls.contains(QStringLiteral("cancel-wait")));
        EXPECT_TRUE(m_host.m_calls.contains(QStringLiteral("stop-renderer")));
        EXPECT_EQ(m_view.m_nArranged, c.nArranged);
        EXPECT_EQ(m_host.m_nPrinterChecks, c.nPrinterChecks);
        // Applying equal settings must not mark the task as changed, nor refresh the tree.
        EXPECT_EQ(m_doc.IsModified(), c.nMask != 0 ? 1 : 0);
        EXPECT_EQ(m_host.m_calls.contains(QStringLiteral("tree")), c.nMask != 0);
        if (c.lpszMessage)
            EXPECT_EQ(m_host.m_lines, QStringList{QString::fromUtf16(c.lpszMessage)});
        else
            EXPECT_TRUE(m_host.m_lines.isEmpty()) << m_host.m_lines.join(u'|').toStdString();
    }
    // The task now holds what was applied last.
    auto print = Open<CPrintSettingConfig>(m_doc.Project().PrintSettingConfig());
    ASSERT_TRUE(print);
    // The last case changed the print settings, so the sort mode shows that the value itself was
    // stored and not just reported.
    EXPECT_EQ(print->m_nArrangeSortMode, MainUserPreference::m_cPrintSettingConfig.m_nArrangeSortMode);
}

TEST_F(ApplySettingsTest, ANamedSetWithOnlyPrintSettingsAppliesOnlyThem)
{
    // Dereferencing makes a copy, so the edit below reaches the saved set but leaves the task's
    // own object alone.
    CPrintSettingConfig print = *Open<CPrintSettingConfig>(m_doc.Project().PrintSettingConfig());
    print.m_nArrangeSortMode = print.m_nArrangeSortMode == 1 ? 2 : 1;
    ASSERT_EQ(print.Save(QStringLiteral("PrintOnly")), 1);
    // Defaults that differ from the task must stay out of a named set's application.
    ChangePapers(MainUserPreference::m_cCandidatePaperList);
    MainUserPreference::m_cPdfConvertConfig.m_nPaperWidth += 10;

    // Papers and PDF width now differ from the task too, yet only the print bit may come back,
    // with one line and one printer check.
    EXPECT_EQ(m_doc.ApplySettingsSet(QStringLiteral("PrintOnly")), CPressyardDoc::eChangedPrint);
    EXPECT_EQ(Open<CPrintSettingConfig>(m_doc.Project().PrintSettingConfig())->m_nArrangeSortMode,
              print.m_nArrangeSortMode);
    EXPECT_EQ(m_host.m_lines, QStringList{QStringLiteral("打印设置被更新")});
    EXPECT_EQ(m_host.m_nPrinterChecks, 1);

    // A set that holds none of the files changes nothing.
    EXPECT_EQ(m_doc.ApplySettingsSet(QStringLiteral("NoSuchSet")), 0);
}

// Puts a table under the old name on each page by hand, applies a configuration that differs only
// in that name, then checks that the same table objects carry the new one.
TEST_F(ApplySettingsTest, ChangedTableNamesRenameTheExtractedTablesWithoutExtractingAgain)
{
    auto task = Open<CInforKestrinConfig>(m_doc.Project().InforKestrinConfig());
    ASSERT_TRUE(task);
    ASSERT_GT(task->GetTableConfigsCount(), 0);
    const QString strOld = task->GetTableConfigAt(0).m_strName;
    const QString strNew = strOld + QStringLiteral("新");

    // Every page holds an extracted table under the configuration's name.
    std::vector<CInforDbObjectID> tables;
    for (const CInforDbObjectID& docId : m_doc.Project().DrawingDocList)
    {
        auto document = Open<CDrawingDoc>(docId);
        for (const CInforDbObjectID& viewPortId : *document->GetViewPorts())
        {
            // Opened for writing because the page's table list is extended below.
            auto viewPort = Open<CViewPort>(viewPortId, QvDw::eWrite);
            QvSmartPtr<CInforTable> table(new CInforTable);
            table->m_strName = strOld;
            CInforDbObjectID id(m_doc.Project().AppendInforObject(table.Get()));
            ((*viewPort).*ViewPortTables::kTables).push_back(id);
            // Kept to recognise the same objects after the change.
            tables.push_back(id);
        }
    }
    // Three files of one page each; fewer would leave the loops below checking too little.
    ASSERT_EQ(tables.size(), 3u);

    CInforKestrinConfig entry = *task;
    entry.GetTableConfigAt(0).m_strName = strNew;
    // Confirms the precondition: of the bits 2, 4 and 8, only 2 may be set. A result of 3 passes,
    // since 3 & 14 is 2, while 6 fails, since 6 & 14 is 6.
    ASSERT_EQ(task->Compare(entry) & 0xE, 2u);
    // Passes messages on to m_host, where the expected output line is looked up at the end.
    CDocReport report(m_host);
    CKestrinContex context;
    context.m_pProject = &m_doc.Project();
    context.m_pReport = &report;
    CSettingConfig* entries[] = {&entry};
    EXPECT_EQ(m_doc.ApplyConfigs(entries, 1, &context), CPressyardDoc::eChangedInforKestrin);

    EXPECT_EQ(Open<CInforKestrinConfig>(m_doc.Project().InforKestrinConfig())->GetTableConfigAt(0).m_strName,
              strNew);
    for (const CInforDbObjectID& docId : m_doc.Project().DrawingDocList)
    {
        auto document = Open<CDrawingDoc>(docId);
        for (const CInforDbObjectID& viewPortId : *document->GetViewPorts())
        {
            auto viewPort = Open<CViewPort>(viewPortId);
            ASSERT_EQ(viewPort->GetInforTableCount(), 1);
            // Finding the original id proves the table was renamed in place; a fresh extraction
            // would have put a new object here.
            EXPECT_TRUE(std::find(tables.begin(), tables.end(), viewPort->GetInforTableAt(0)) !=
                        tables.end());
            auto table = Open<CInforTable>(viewPort->GetInforTableAt(0));
            EXPECT_EQ(table->m_strName, strNew);
        }
    }
    EXPECT_EQ(m_host.m_lines, QStringList{QStringLiteral("信息提取配置被更新")});
    EXPECT_TRUE(m_doc.IsModified());
}

TEST_F(ApplySettingsTest, NullContextWritesNothingAndOtherKindsAreIgnored)
{
    CPdfConvertConfig convert = m_savedConvert;
    convert.m_nPaperWidth += 20;
    CSettingConfig plain;
    // A plain base object and a null pointer surround the one usable entry. Both must be skipped
    // without ending the loop or adding a bit.
    CSettingConfig* entries[] = {&plain, &convert, nullptr};
    EXPECT_EQ(m_doc.ApplyConfigs(entries, 3, nullptr), CPressyardDoc::eChangedPdfConvert);
    EXPECT_TRUE(m_host.m_lines.isEmpty());
    EXPECT_EQ(Open<CPdfConvertConfig>(m_doc.Project().PdfConvertConfig())->m_nPaperWidth,
              convert.m_nPaperWidth);
    // Count 0 still stops the workers.
    m_host.m_calls.clear();
    // A null array is accepted with count 0. The exact list below also shows that nothing else is
    // called, not even a tree refresh.
    EXPECT_EQ(m_doc.ApplyConfigs(nullptr, 0, nullptr), 0);
    EXPECT_EQ(m_host.m_calls, (QStringList{QStringLiteral("cancel-wait"), QStringLiteral("stop-renderer")}));
}

// The opposite direction: the task's values are changed and must arrive in the defaults.
TEST_F(ApplySettingsTest, CopyingToTheDefaultsTakesTheTasksObjectsAndValues)
{
    auto print = Open<CPrintSettingConfig>(m_doc.Project().PrintSettingConfig(), QvDw::eWrite);
    print->m_nArrangeSortMode = print->m_nArrangeSortMode == 2 ? 1 : 2;
    auto papers = Open<CCandidatePaperList>(m_doc.Project().CandidatePaperList(), QvDw::eWrite);
    ChangePapers(*papers);
    // Both differ from the 0 and false that the fixture put in the defaults, so the checks below
    // cannot pass without a copy.
    m_doc.Project().TaskType = 1;
    m_doc.Project().DigInformation = 1;

    EXPECT_EQ(m_doc.CopySettingsToDefaults(), 0);
    EXPECT_EQ(static_cast<int>(MainUserPreference::m_nTaskType), 1);
    EXPECT_TRUE(static_cast<bool>(MainUserPreference::m_bDigInformation));
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_nArrangeSortMode, print->m_nArrangeSortMode);
    // Compare returns a mask of differences, so 0 means the whole object matches, not only the
    // field changed above.
    EXPECT_EQ(MainUserPreference::m_cCandidatePaperList.Compare(*papers), 0u);
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.Compare(*print), 0u);
    // Applying the defaults back finds nothing to change in the settings objects.
    EXPECT_EQ(m_doc.ApplySettingsSet(), 0);
}
} // namespace
