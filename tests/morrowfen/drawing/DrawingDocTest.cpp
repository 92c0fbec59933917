/*
 * Checks how a drawing document orders its viewports, combines their results, hashes its file and
 * passes through XML. The tests start from the fixture's project, which already holds one
 * document, and add scripted viewports that return preset results and count calls. Expected
 * handles and orders therefore depend on the sequence of additions. CReaderDoc replaces the real
 * file reading, so loading from XML can be checked without a drawing on disk.
 */
#include "tests/morrowfen/drawing/DrawingFixture.h"

#include "morrowfen/objectmodel/QvXml.h"

#include <QFile>
#include <QTemporaryDir>

namespace
{
// Counts how often the reader was asked to read its file again, and with which context.
class CReaderDoc : public CDrawingDoc
{
public:
    // Returns 1 without opening anything, so LoadFromXML can succeed although the stored path does
    // not exist.
    int LoadDoc(CKestrinContex* pContext) override
    {
        ++m_nLoads;
        m_pContext = pContext;
        return 1;
    }
    int m_nLoads = 0;
    CKestrinContex* m_pContext = nullptr;
};
} // namespace

using DrawingDocTest = DrawingFixture;

TEST_F(DrawingDocTest, ReadingOrderIsRowsDownThenLeftToRight)
{
    // The corners are added out of order on purpose. A larger y comes first, so (0, 200) leads.
    // (50, 1.5) counts as the same row as y = 0 and is sorted by x, between 0 and 100.
    for (auto [x, y] : {std::pair{100.0, 0.0}, {0.0, 0.0}, {0.0, 200.0}, {50.0, 1.5}})
        AddViewPort(x, y);
    EXPECT_EQ(Corners(), (std::vector<DwPoint>{{0, 200}, {0, 0}, {50, 1.5}, {100, 0}}));
}

// The tolerance holds for x as well as y. Against (10, 0), the corner (9, 2.0) is in the same row
// and only 1 to the left, so it stays after; (7.5, 2.0) is 2.5 to the left and goes before.
TEST_F(DrawingDocTest, RowToleranceIsTwoUnits)
{
    struct Case
    {
        const char* name;
        DwPoint added;
        bool before;
    };
    const Case cases[] = {
        {"same row, exactly 2.0 higher, 1 to the left: after", {9, 2.0}, false},
        {"same row, more than 2 to the left: before", {7.5, 2.0}, true},
        {"higher by more than 2: before", {9, 2.5}, true},
        {"lower by more than 2: after", {0, -2.5}, false},
        {"same corner: after", {10, 0}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only the document's list is emptied here; the project is left alone, so each case
        // compares exactly two viewports.
        m_doc->GetViewPorts()->clear();
        AddViewPort(10, 0);
        AddViewPort(c.added.x, c.added.y);
        const std::vector<DwPoint> corners = Corners();
        EXPECT_EQ(corners.front(), c.before ? c.added : DwPoint(10, 0));
    }
}

TEST_F(DrawingDocTest, WithoutReadingOrderViewportsStayInOrderAdded)
{
    AddViewPort(100, 0, 0);
    AddViewPort(0, 200, 0);
    AddViewPort(0, 0, 0);
    EXPECT_EQ(Corners(), (std::vector<DwPoint>{{100, 0}, {0, 200}, {0, 0}}));

    // A null id is ignored without an error, so the count stays at 3, while the id of an object
    // that is not a viewport throws.
    m_doc->AddViewPort(CInforDbObjectID(), 1);
    EXPECT_EQ(m_doc->GetViewPorts()->size(), 3u);
    QvSmartPtr<CDrawingDoc> other(new CDrawingDoc);
    EXPECT_THROW(m_doc->AddViewPort(m_project.AppendInforObject(other), 1), QvErrorNotThatKindOfClass);
}

TEST_F(DrawingDocTest, DigInformationTakesTheMostNegativeAndStopsWhenCancelled)
{
    // With no viewports the result is 0, the same as for success; only the status of -1 in the
    // context tells the two apart.
    EXPECT_EQ(m_doc->DigInformation(1, nullptr, &m_context), 0);
    EXPECT_EQ(m_context.m_nStatus, -1);

    CScriptedViewPort* a = AddViewPort(0, 300);
    CScriptedViewPort* b = AddViewPort(0, 200);
    CScriptedViewPort* c = AddViewPort(0, 100);
    // The lowest result wins, not the first or the last: 3, -2 and -7 give -7.
    a->m_nResult = 3;
    b->m_nResult = -2;
    c->m_nResult = -7;
    EXPECT_EQ(m_doc->DigInformation(1, nullptr, &m_context), -7);
    EXPECT_EQ(m_doc->Sign(0, nullptr, QStringLiteral("x"), &m_context), -7);

    // The topmost viewport is asked first and cancels, so the other two keep their count of 1. Its
    // own result of 3 is not negative, and the total is 0.
    a->m_bCancel = true;
    EXPECT_EQ(m_doc->DigInformation(1, nullptr, &m_context), 0);
    EXPECT_EQ(a->m_nDigCalls, 2);
    EXPECT_EQ(b->m_nDigCalls, 1);
    EXPECT_EQ(c->m_nDigCalls, 1);
    // Signing does not look at the status.
    EXPECT_EQ(m_doc->Sign(0, nullptr, QStringLiteral("x"), &m_context), -7);
    EXPECT_EQ(c->m_nSignCalls, 2);
}

TEST_F(DrawingDocTest, HashIsComputedOnDemand)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("invoice.pdf"));
    auto write = [&strPath](const QByteArray& bytes)
    {
        // WriteOnly truncates the old content, and the file is closed when the lambda returns, so
        // the bytes are on disk before the next hash is taken.
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("abc");
    m_doc->SetFileName(strPath);
    EXPECT_EQ(m_doc->GetHashValue(0), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    write("abcd");
    // The file now holds other bytes, but argument 0 returns the hash already kept. Argument 1
    // below reads the file again.
    EXPECT_EQ(m_doc->GetHashValue(0), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    std::wstring strHash;
    m_doc->GetHashValue(strHash, 1);
    EXPECT_EQ(strHash, L"e2fc714c4727ee9395f324cd2e7f331f");
    write("abc");
    // Clearing the kept hash makes the next call with 0 compute it anew, from the file that holds
    // "abc" again.
    m_doc->SetHashValue(QString());
    EXPECT_EQ(m_doc->GetHashValue(0), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));

    m_doc->SetFileName(dir.filePath(QStringLiteral("missing.pdf")));
    // An unreadable file gives an empty hash, and the call with 0 afterwards shows that the hash
    // of the earlier file does not come back.
    EXPECT_TRUE(m_doc->GetHashValue(1).isEmpty());
    EXPECT_TRUE(m_doc->GetHashValue(0).isEmpty());
}

TEST_F(DrawingDocTest, WritesAndReadsItsXml)
{
    AddViewPort(0, 0);
    AddViewPort(0, 300);
    m_doc->SetFileName(QStringLiteral("/data/发票 1.pdf"));
    m_doc->SetHashValue(QStringLiteral("00ff"));
    // A copy of the list, to compare with the ids read back later.
    const auto ids = *m_doc->GetViewPorts();

    pugi::xml_document xml;
    pugi::xml_node element = xml.append_child("Doc");
    ASSERT_EQ(m_doc->SaveToXML(element, 0, &m_context), 1);
    // The document was added to the project first and has handle 64; the viewports follow with 65
    // and 66. The list starts with 66 because that viewport lies higher, at y = 300.
    EXPECT_EQ(QvXml::SaveString(element), QByteArray("<Doc>\n"
                                                     "\t<CInforObject>\n"
                                                     "\t\t<ObjHandle>64</ObjHandle>\n"
                                                     "\t</CInforObject>\n"
                                                     "\t<FullPath>/data/发票 1.pdf</FullPath>\n"
                                                     "\t<Hash>00ff</Hash>\n"
                                                     "\t<ViewPortList>\n"
                                                     "\t\t<ObjHandle>66</ObjHandle>\n"
                                                     "\t\t<ObjHandle>65</ObjHandle>\n"
                                                     "\t</ViewPortList>\n"
                                                     "</Doc>"));

    CReaderDoc back;
    ASSERT_EQ(back.LoadFromXML(element, &m_context, nullptr), 1);
    EXPECT_EQ(back.GetFileName(), m_doc->GetFileName());
    EXPECT_EQ(back.GetHashValue(0), QStringLiteral("00ff"));
    EXPECT_EQ(*back.GetViewPorts(), ids);
    EXPECT_EQ(back.m_nLoads, 1);
    EXPECT_EQ(back.m_pContext, &m_context);

    // Without a project every id reads as empty.
    CReaderDoc alone;
    // The entries are kept as null ids rather than dropped, so the list still has two elements.
    alone.LoadFromXML(element, nullptr, nullptr);
    ASSERT_EQ(alone.GetViewPorts()->size(), 2u);
    EXPECT_TRUE(alone.GetViewPorts()->front().IsNull());

    CDrawingDoc empty;
    pugi::xml_node emptyElement = xml.append_child("Empty");
    empty.SaveToXML(emptyElement, 0, nullptr);
    // An empty list still writes its element. Both spellings of an empty tag are accepted.
    EXPECT_TRUE(QvXml::SaveString(emptyElement).contains("<ViewPortList />") ||
                QvXml::SaveString(emptyElement).contains("<ViewPortList/>"));
}

TEST_F(DrawingDocTest, DefaultWindowsOnePerViewport)
{
    CScriptedViewPort* a = AddViewPort(0, 300);
    // A denominator of 2 halves the 210 x 297 page to 105 x 148.5. The second viewport keeps full
    // size, which also shows that the windows follow the order of the list.
    a->SetScaleDenominator(2);
    AddViewPort(0, 0);
    std::list<CDrawingWindow*> windows;
    m_doc->CreateDefaultDrawingWindow(windows, 1);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows.front()->GetSize(0), DwSize(105, 148.5));
    EXPECT_EQ(windows.front()->GetViewPort(), a->ObjectId());
    EXPECT_EQ(windows.back()->GetSize(0), DwSize(210, 297));
    // These windows were not added to the project, so the test has to delete them itself.
    for (CDrawingWindow* pWindow : windows)
        delete pWindow;

    m_doc->ClearInforTables(nullptr);
}
