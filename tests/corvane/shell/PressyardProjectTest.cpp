#include "corvane/shell/PressyardProject.h"
#include "corvane/shell/AppPrinter.h"
#include "corvane/shell/PressyardProjectCatalog.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvTrailer.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/support/FakeSpooler.h"

#include <gtest/gtest.h>

namespace
{
class FakeOwner : public CPressyardProjectOwner
{
public:
    void SetModifiedFlag(int bModified) override
    {
        if (bModified)
            ++m_nMarks;
    }
    std::list<CInforDbObjectID>* PrintingWindowList() override { return m_bHasView ? &m_printing : nullptr; }

    int m_nMarks = 0;
    bool m_bHasView = true;
    std::list<CInforDbObjectID> m_printing;
};

// A project with one document of nPages pages and one window per page, all in the task's lists.
class PressyardProjectTest : public ::testing::Test
{
protected:
    void SetUp() override { m_project.m_pDocument = &m_owner; }

    CInforDbObjectID AddViewPort(CDrawingDoc& doc, CInforDbObjectID docId)
    {
        QvSmartPtr<CViewPort> viewPort(new CViewPort);
        CInforDbObjectID id = m_project.AppendInforObject(viewPort.Get());
        viewPort->SetDrawingDoc(docId);
        doc.GetViewPorts()->push_back(id);
        return id;
    }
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
    CInforDbObjectID AddDocument(const QString& strPath, int nPages, std::vector<CInforDbObjectID>* pWindows)
    {
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        doc->SetFileName(strPath);
        CInforDbObjectID docId = m_project.AppendInforObject(doc.Get());
        m_project.DrawingDocList.push_back(docId);
        m_project.m_CheckedDrawingDocs.push_back(docId);
        for (int i = 0; i < nPages; ++i)
        {
            const CInforDbObjectID windowId = AddWindow(AddViewPort(*doc, docId));
            if (pWindows)
                pWindows->push_back(windowId);
        }
        return docId;
    }
    static bool Holds(const std::list<CInforDbObjectID>& ids, const CInforDbObjectID& id)
    {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    FakeOwner m_owner;
    CPressyardProject m_project;
};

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
    const std::array<double, 12> expected = {0, 0, 0, 0, 0, 0, 0, 0, 297, 420, 297, 420};
    EXPECT_EQ(m_project.m_dPrinterGeometry, expected);

    QvSmartPtr<CInforArchive> object(new CInforArchive);
    ASSERT_NE(m_project.AppendInforObject(object.Get()), nullptr);
    EXPECT_EQ(m_owner.m_nMarks, 1);
    EXPECT_EQ(m_project.RemoveInforObject(CInforDbObjectID()), -1);
    EXPECT_EQ(m_owner.m_nMarks, 1);
    EXPECT_EQ(m_project.RemoveInforObject(object.Get()), 0);
    EXPECT_EQ(m_owner.m_nMarks, 2);
    ASSERT_NE(m_project.AppendInforObject(-1, 0, CInforDbStub::eBound, 900), nullptr);
    EXPECT_EQ(m_owner.m_nMarks, 3);
}

TEST_F(PressyardProjectTest, NewTaskHasTrailerCatalogueAndPreferenceTaskType)
{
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

TEST_F(PressyardProjectTest, CatalogueOfAnEmptyTaskClosesEveryList)
{
    ASSERT_EQ(m_project.InitNewTask(), 0);
    QvSmartPtr<CQvTrailer> trailer(m_project.TrailerId().SafeOpenObject());
    QvSmartPtr<CPressyardProjectCatalog> catalog(trailer->m_catalogId.SafeOpenObject());
    ASSERT_TRUE(catalog);
    CKestrinContex context;
    const QByteArray xml = CatalogXml(*catalog, &context);
    const QByteArray handle = catalog->RetHandle().ToAsciiA().c_str();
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
    m_owner.m_printing = {windows[0]};
    QvSmartPtr<CPressyardProjectCatalog> catalog(new CPressyardProjectCatalog);
    m_project.AppendInforObject(catalog.Get());
    CKestrinContex context;
    context.m_pProject = &m_project;
    m_project.DigInformation = 1;
    const QByteArray xml = CatalogXml(*catalog, &context);
    EXPECT_TRUE(xml.contains("<DigInformation>-1</DigInformation>"));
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
        const QByteArray changed =
            QByteArray(xml).replace("<DigInformation>-1<", "<DigInformation>" + QByteArray(f.lpszText) + "<");
        pugi::xml_document doc;
        ASSERT_TRUE(QvXml::LoadString(doc, changed));
        m_project.DigInformation = 7;
        m_project.DrawingWindowList.clear();
        ASSERT_EQ(catalog->LoadFromXML(doc.first_child(), &context, nullptr), 1);
        EXPECT_EQ(m_project.DigInformation, f.nExpected);
        EXPECT_EQ(m_project.DrawingWindowList, std::list<CInforDbObjectID>(windows.begin(), windows.end()));
        EXPECT_EQ(m_owner.m_printing, std::list<CInforDbObjectID>{windows[0]});
    }

    // Without a printing list element the view's list is left empty; the task type keeps its value.
    QByteArray without = xml;
    const qsizetype nFrom = without.indexOf("<DrawingWindowPrintingList>");
    without.remove(nFrom, without.indexOf("</DrawingWindowPrintingList>") + 28 - nFrom);
    without.replace("<TaskType>0</TaskType>", "");
    pugi::xml_document doc;
    ASSERT_TRUE(QvXml::LoadString(doc, without));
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
    const CInforDbObjectID loneId = AddWindow(AddViewPort(*other, otherId), false);
    QvSmartPtr<CDrawingWindow> lone(loneId.SafeOpenObject());
    const auto before = m_project.DrawingWindowList;
    const int nObjects = m_project.GetObjectNum();
    EXPECT_EQ(m_project.UnlinkDrawingWindow(lone.Get(), 0, nullptr, 1), 0);
    EXPECT_EQ(m_project.DrawingWindowList, before);
    EXPECT_EQ(m_project.GetObjectNum(), nObjects);
    EXPECT_EQ(m_project.UnlinkDrawingWindow(nullptr, 1, nullptr, 1), 0);
}

TEST_F(PressyardProjectTest, UnlinkingErasesWindowsSharingTheViewport)
{
    std::vector<CInforDbObjectID> windows;
    AddDocument(QStringLiteral("/a.pdf"), 2, &windows);
    QvSmartPtr<CDrawingWindow> first(windows[0].SafeOpenObject());
    const CInforDbObjectID copyId = AddWindow(first->GetViewPort());
    const int nObjects = m_project.GetObjectNum();

    EXPECT_EQ(m_project.UnlinkDrawingWindow(first.Get(), 0, nullptr, 1), 1);
    EXPECT_FALSE(Holds(m_project.DrawingWindowList, windows[0]));
    EXPECT_FALSE(Holds(m_project.DrawingWindowList, copyId));
    EXPECT_FALSE(Holds(m_project.m_CheckedDrawingWindows, copyId));
    EXPECT_FALSE(Holds(m_project.DrawingWindowPrintedList, copyId));
    EXPECT_TRUE(Holds(m_project.DrawingWindowList, windows[1]));
    // The sharing window is erased, the window itself only unlinked.
    EXPECT_TRUE(copyId.IsErased());
    EXPECT_FALSE(windows[0].IsErased());
    EXPECT_EQ(m_project.GetObjectNum(), nObjects - 1);
}

TEST_F(PressyardProjectTest, UnlinkingWithDestroyFreesTheWindowOnce)
{
    std::vector<CInforDbObjectID> windows;
    AddDocument(QStringLiteral("/a.pdf"), 1, &windows);
    CDrawingWindow* pWindow = static_cast<CDrawingWindow*>(windows[0].Stub()->Object());
    EXPECT_EQ(m_project.UnlinkDrawingWindow(pWindow, 1, nullptr, 1), 1);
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

    EXPECT_EQ(m_project.FindDrawingDocByPath(QStringLiteral("/A.PDF")), pDoc);
    EXPECT_EQ(m_project.FindDrawingDocByPath(QStringLiteral("/c.pdf")), nullptr);

    EXPECT_EQ(m_project.RemoveDrawingDoc(pDoc, 1), 3);
    for (const CInforDbObjectID& id : windows)
    {
        EXPECT_FALSE(Holds(m_project.DrawingWindowList, id));
        EXPECT_FALSE(Holds(m_project.m_CheckedDrawingWindows, id));
        EXPECT_FALSE(Holds(m_project.DrawingWindowPrintedList, id));
        EXPECT_TRUE(id.IsErased());
    }
    EXPECT_FALSE(Holds(m_project.DrawingDocList, docId));
    EXPECT_FALSE(Holds(m_project.m_CheckedDrawingDocs, docId));
    EXPECT_EQ(docId.Stub()->Object(), nullptr);
    EXPECT_EQ(m_project.DrawingDocList, std::list<CInforDbObjectID>{otherId});
    EXPECT_EQ(m_project.DrawingWindowList, std::list<CInforDbObjectID>{kept[0]});
    EXPECT_EQ(m_project.RemoveDrawingDoc(nullptr, 1), 0);
}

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
        m_pSpooler = FakeSpooler::Install();
        QvPrinterInfo office;
        office.strName = "Office";
        office.media = {{"iso_a4_210x297mm", 21000, 29700, 500, 500, 400, 600},
                        {"iso_a3_297x420mm", 29700, 42000, 500, 500, 500, 500}};
        office.defaultMedia = office.media[0];
        office.bLandscape = true;
        m_pSpooler->printers["Office"] = office;
        m_pSpooler->unreadable = {"Broken"};

        ASSERT_EQ(m_project.InitNewTask(), 0);
        QvSmartPtr<CQvTrailer> trailer(m_project.TrailerId().SafeOpenObject());
        m_pSettings = new CPrintSettingConfig;
        trailer->m_printSettingConfigId = m_project.AppendInforObject(m_pSettings);
        m_pPapers = new CCandidatePaperList;
        trailer->m_candidatePaperListId = m_project.AppendInforObject(m_pPapers);
    }
    void TearDown() override { QvSpooler::SetFactory(nullptr); }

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
    CPressyardProject m_project;
    CPrintSettingConfig* m_pSettings = nullptr;
    CCandidatePaperList* m_pPapers = nullptr;
    CAppPrinter m_printer;
};
} // namespace

TEST_F(CheckPrintersTest, SeveralPrintersCountThePapersThatCannotBeMeasured)
{
    m_pSettings->m_nPrinterOption = 1;
    m_pPapers->Add(Paper("Broken", 1));
    m_pPapers->Add(Paper("Missing", 1));
    m_pPapers->Add(Paper("Broken", 0));
    m_pPapers->Add(Paper("Office", 1));
    EXPECT_EQ(m_project.CheckPrinters(m_printer), 2);
    EXPECT_EQ(m_pPapers->GetAt(0).PrinterReady, 0);
    EXPECT_EQ(m_pPapers->GetAt(1).PrinterReady, 0);
    EXPECT_EQ(m_pPapers->GetAt(2).PrinterReady, 1);
    EXPECT_EQ(m_pPapers->GetAt(3).PrinterReady, 1);
    // The measured paper carries its printer's margins.
    CPaperMargins margins;
    ASSERT_TRUE(m_printer.MeasurePaperMargins(QStringLiteral("Office"), 9, 2100, 2970, margins));
    const CCandidatePaper& measured = m_pPapers->GetAt(3);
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
    EXPECT_DOUBLE_EQ(m_project.m_dPrinterGeometry[8], 297.0);
    EXPECT_DOUBLE_EQ(m_project.m_dPrinterGeometry[11], 297.0);

    m_pSettings->m_strPrinterName = QStringLiteral("Broken");
    EXPECT_EQ(m_project.CheckPrinters(m_printer), 1);
}

TEST(CheckPrintersWithoutSettings, AnswersMinusOne)
{
    CPressyardProject project;
    CAppPrinter printer;
    EXPECT_EQ(project.CheckPrinters(printer), -1);
}
