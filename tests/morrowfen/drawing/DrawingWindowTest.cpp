/*
 * Checks the geometry, copying, XML form and page access of a drawing window. The first tests use
 * windows that stand alone, without a project or viewport. The tests on DrawingWindowPageTest use
 * a window made from a scripted viewport, and follow calls from the window to the viewport and on
 * to its document. They also fix what a window answers when its viewport is null, erased or of the
 * wrong class.
 */
#include "tests/morrowfen/drawing/DrawingFixture.h"

#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <stdexcept>

TEST(DrawingWindowTest, NewWindowDefaults)
{
    // The window is const, so the getters used here must stay callable on a const object.
    const CDrawingWindow window;
    EXPECT_EQ(window.GetSize(0), DwSize(0, 0));
    EXPECT_EQ(window.GetPosition(), DwPoint(0, 0));
    EXPECT_EQ(window.GetAutoFitScale(), 1.0);
    EXPECT_EQ(window.IsRotated(), 0);
    EXPECT_EQ(window.CanRotate(), 1);
    EXPECT_EQ(window.EnablePrint(), 1);
    EXPECT_EQ(window.IsArranged(), 0);
    EXPECT_TRUE(window.GetViewPort().IsNull());
}

TEST(DrawingWindowTest, TurningExchangesTheSize)
{
    CDrawingWindow window;
    window.SetSize(DwSize(210, 297));
    // With 0 as second argument, a change of the rotated state exchanges width and height: 210 x
    // 297 becomes 297 x 210. Repeating the call changes nothing, because the state is already set.
    window.SetRotated(1, 0);
    EXPECT_EQ(window.GetSize(0), DwSize(297, 210));
    window.SetRotated(1, 0);
    EXPECT_EQ(window.GetSize(0), DwSize(297, 210));
    // With 1 as second argument only the state changes, and the size stays 297 x 210.
    window.SetRotated(0, 1);
    EXPECT_EQ(window.GetSize(0), DwSize(297, 210));
    EXPECT_EQ(window.IsRotated(), 0);

    // Two turns cancel out in both size and state.
    window.Rotate();
    window.Rotate();
    EXPECT_EQ(window.GetSize(0), DwSize(297, 210));
    EXPECT_EQ(window.IsRotated(), 0);
}

// Margins belong to the unturned page. On a rotated window top and bottom reduce the width, left
// and right the height: 297 - (5 + 5) = 287 and 210 - (10 + 0) = 200 in the first case.
TEST(DrawingWindowTest, TrimmedSizeFollowsPageDirections)
{
    struct Case
    {
        const char* name;
        int rotated;
        double left, right, top, bottom;
        DwSize trimmed;
    };
    const Case cases[] = {
        {"rotated, the example of the page", 1, 10, 0, 5, 5, {287, 200}},
        {"rotated: top and bottom trim the width", 1, 10, 2, 5, 1, {291, 198}},
        {"not rotated: left and right trim the width", 0, 10, 2, 5, 1, {285, 204}},
        {"no margins", 0, 0, 0, 0, 0, {297, 210}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDrawingWindow window;
        window.SetSize(DwSize(297, 210));
        // The second argument keeps the size at 297 x 210, so the cases differ only in which
        // margins trim which side.
        window.SetRotated(c.rotated, 1);
        window.SetDeflate(c.left, c.right, c.top, c.bottom);
        EXPECT_EQ(window.GetSize(1), c.trimmed);
        EXPECT_EQ(window.GetSize(0), DwSize(297, 210));
        EXPECT_EQ(window.GetShort(1), c.trimmed.y);
        EXPECT_EQ(window.GetLonger(1), c.trimmed.x);
        EXPECT_EQ(window.GetLonger(0), 297);

        window.SetAutoFitScale(0.5);
        window.SetPosition(DwPoint(3, 4));
        // The scale applies after trimming. In the first case 287 x 200 becomes 143.5 x 100, and
        // the rectangle runs from (3, 4) to (146.5, 104).
        EXPECT_EQ(window.GetOutputSize(), DwSize(c.trimmed.x / 2, c.trimmed.y / 2));
        EXPECT_EQ(window.GetRect(), DwRect(3, 4, 3 + c.trimmed.x / 2, 4 + c.trimmed.y / 2));
    }
}

TEST(DrawingWindowTest, CopyTakesEveryFieldButTheScreenRectangle)
{
    CDrawingWindow window;
    window.SetDeclare(QStringLiteral("支架"));
    window.SetKey(QStringLiteral("A-01"));
    window.SetSize(DwSize(10, 20));
    window.SetPosition(DwPoint(1, 2));
    window.SetAutoFitScale(0.5);
    window.SetRotated(1, 1);
    // This flag, printing and the arranged state are set to the opposite of a new window's
    // defaults, so a field missed by the copy would show.
    window.SetCanRotate(0);
    window.SetEnablePrint(0);
    window.SetArranged(1);
    window.SetDeflate(1, 2, 3, 4);
    window.SetLogRectOnScreen(QRect(1, 2, 3, 4));

    const CDrawingWindow copy(window);
    EXPECT_EQ(copy.GetDeclare(), window.GetDeclare());
    EXPECT_EQ(copy.GetKey(), window.GetKey());
    EXPECT_EQ(copy.GetSize(0), DwSize(10, 20));
    EXPECT_EQ(copy.GetPosition(), DwPoint(1, 2));
    EXPECT_EQ(copy.GetAutoFitScale(), 0.5);
    EXPECT_EQ(copy.IsRotated(), 1);
    EXPECT_EQ(copy.CanRotate(), 0);
    EXPECT_EQ(copy.EnablePrint(), 0);
    EXPECT_EQ(copy.IsArranged(), 1);
    double l = 0, r = 0, t = 0, b = 0;
    copy.GetDeflate(&l, &r, &t, &b);
    // Each margin gets its own decimal digit, 1 + 20 + 300 + 4000 = 4321, so one comparison also
    // catches margins that were swapped.
    EXPECT_EQ(l + 10 * r + 100 * t + 1000 * b, 4321);
    EXPECT_TRUE(const_cast<CDrawingWindow&>(copy).GetLogRectOnScreen().isNull());
    EXPECT_TRUE(copy.RetHandle().isNull());
}

TEST(DrawingWindowTest, WritesAndReadsItsXml)
{
    CDrawingWindow window;
    window.SetDeclare(QStringLiteral("支架"));
    window.SetKey(QStringLiteral("A-01"));
    window.SetSize(DwSize(210, 297.5));
    window.SetPosition(DwPoint(1.25, 2));
    window.SetAutoFitScale(0.75);
    window.SetRotated(1, 1);
    window.SetDeflate(1, 2, 3, 4.5);

    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("Window");
    ASSERT_EQ(window.SaveToXML(element, 0, nullptr), 1);
    // A window outside a project writes handle 0, and so does a null viewport id. The size is
    // stored under Legend. Pairs are written with six decimals, single numbers in their short
    // form.
    EXPECT_EQ(QvXml::SaveString(element), QByteArray("<Window>\n"
                                                     "\t<CInforObject>\n"
                                                     "\t\t<ObjHandle>0</ObjHandle>\n"
                                                     "\t</CInforObject>\n"
                                                     "\t<Declare>支架</Declare>\n"
                                                     "\t<Key>A-01</Key>\n"
                                                     "\t<ViewPortID>0</ViewPortID>\n"
                                                     "\t<Legend>210.000000,297.500000</Legend>\n"
                                                     "\t<Position>1.250000,2.000000</Position>\n"
                                                     "\t<AutoFitScale>0.75</AutoFitScale>\n"
                                                     "\t<Rotated>1</Rotated>\n"
                                                     "\t<CanRotate>1</CanRotate>\n"
                                                     "\t<EnablePrint>1</EnablePrint>\n"
                                                     "\t<LeftDeflate>1</LeftDeflate>\n"
                                                     "\t<RightDeflate>2</RightDeflate>\n"
                                                     "\t<TopDeflate>3</TopDeflate>\n"
                                                     "\t<BottomDeflate>4.5</BottomDeflate>\n"
                                                     "</Window>"));

    CDrawingWindow back;
    // Set before loading so that the last check can tell a kept value from a reset one.
    back.SetArranged(1);
    ASSERT_EQ(back.LoadFromXML(element, nullptr, nullptr), 1);
    EXPECT_EQ(back.GetDeclare(), window.GetDeclare());
    EXPECT_EQ(back.GetSize(0), DwSize(210, 297.5));
    EXPECT_EQ(back.GetPosition(), DwPoint(1.25, 2));
    EXPECT_EQ(back.GetAutoFitScale(), 0.75);
    EXPECT_EQ(back.IsRotated(), 1);
    // Checks the margins and the rotated state together: top and bottom take 3 + 4.5 from the
    // width, left and right take 1 + 2 from the height.
    EXPECT_EQ(back.GetSize(1), DwSize(210 - 7.5, 297.5 - 3));
    EXPECT_EQ(back.IsArranged(), 1); // not stored: kept as it was
}

TEST(DrawingWindowTest, PairsWithoutACommaReadAsDefaults)
{
    pugi::xml_document doc;
    ASSERT_TRUE(
        QvXml::LoadString(doc, "<W><Legend>100</Legend><Position>5</Position><Rotated>7</Rotated></W>"));
    CDrawingWindow window;
    // A position other than the default shows that an unreadable pair resets the value instead of
    // leaving the old one.
    window.SetPosition(DwPoint(9, 9));
    window.LoadFromXML(doc.first_child(), nullptr, nullptr);
    // The size falls back to 420 x 297, not to the 0 x 0 of a new window.
    EXPECT_EQ(window.GetSize(0), DwSize(420, 297));
    EXPECT_EQ(window.GetPosition(), DwPoint(0, 0));
    EXPECT_EQ(window.IsRotated(), 7); // stored as read
}

namespace
{
// Keeps the records it is given and counts flushes, as the host's report shows them.
class CCountingReport : public CReport
{
public:
    // Only counts, so a test can tell that a record was also flushed.
    void Flush() override { ++m_nFlushes; }
    int m_nFlushes = 0;
};
} // namespace

class DrawingWindowPageTest : public DrawingFixture
{
protected:
    void SetUp() override
    {
        // Must run first: AddViewPort needs the document and the project to be set up.
        DrawingFixture::SetUp();
        m_pViewPort = AddViewPort(0, 0); // 210 x 297 at 1:1
        m_window = m_pViewPort->CreateDefaultDrawingWindow(CSharedGlobals::GetCurrentUnitsSystem());
        // Gives the window an id of its own, which it needs to be looked up or compared by id.
        m_project.AppendInforObject(m_window);
    }

    CScriptedViewPort* m_pViewPort = nullptr;
    QvSmartPtr<CDrawingWindow> m_window;
};

TEST_F(DrawingWindowPageTest, OutputScaleRelatesTheWindowToThePage)
{
    CSharedGlobals::SetCurrentUnitsSystem(1);
    EXPECT_EQ(m_window->GetOutputScale(), 1.0);
    // The scale is the window's size relative to the page, so 0.5 on 210 x 297 gives 105 x 148.5.
    m_window->SetOutputScale(0.5);
    EXPECT_EQ(m_window->GetSize(0), DwSize(105, 148.5));
    // Turning exchanges the sides to 148.5 x 105, yet the scale stays 0.5 because the page is
    // compared in the same direction. A scale of 2 then gives 594 x 420.
    m_window->SetRotated(1, 0);
    EXPECT_EQ(m_window->GetOutputScale(), 0.5);
    m_window->SetOutputScale(2);
    EXPECT_EQ(m_window->GetSize(0), DwSize(594, 420));
    // A scale of 0 is ignored and the size is kept.
    m_window->SetOutputScale(0);
    EXPECT_EQ(m_window->GetSize(0), DwSize(594, 420));

    // Both corners now coincide and the page has no size. The scale then reads as 1.0, and setting
    // one leaves the window unchanged, as there is nothing to relate it to.
    m_pViewPort->SetUpperRight(DwPoint(0, 0));
    EXPECT_EQ(m_window->GetOutputScale(), 1.0);
    m_window->SetOutputScale(3);
    EXPECT_EQ(m_window->GetSize(0), DwSize(594, 420));

    CDrawingWindow loose;
    EXPECT_EQ(loose.GetOutputScale(), 1.0);
}

// The key comes first, then the declare text, then the file name without folder and last
// extension. Only the last extension goes, so "invoice.2022.pdf" gives "invoice.2022". Backslashes
// separate folders too, whatever the platform.
TEST_F(DrawingWindowPageTest, LabelFallsBackToTheFileName)
{
    struct Case
    {
        const char* key;
        const char* declare;
        const char* path;
        const char* label;
    };
    const Case cases[] = {
        {"A-01", "支架", "/x/a.pdf", "A-01"},
        {"", "支架", "/x/a.pdf", "支架"},
        {"", "", "/tmp/invoice.2022.pdf", "invoice.2022"},
        {"", "", "C:\\票据\\发票.pdf", "发票"},
        {"", "", "noext", "noext"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        m_window->SetKey(QString::fromUtf8(c.key));
        m_window->SetDeclare(QString::fromUtf8(c.declare));
        m_doc->SetFileName(QString::fromUtf8(c.path));
        QString strLabel;
        m_window->GetLabel(strLabel);
        EXPECT_EQ(strLabel, QString::fromUtf8(c.label));
    }
    // Unlike the label, this is the document's file name as it was last set, fetched through the
    // viewport.
    EXPECT_EQ(m_window->GetFileName(), QStringLiteral("noext"));
}

TEST_F(DrawingWindowPageTest, SigningTwiceIsReportedNotRepeated)
{
    CCountingReport report;
    m_context.m_pReport = &report;
    m_window->SetKey(QStringLiteral("A-01"));
    EXPECT_EQ(m_window->Sign(0, nullptr, QStringLiteral("ok"), &m_context), 0);
    EXPECT_EQ(m_pViewPort->m_nSignCalls, 1);
    EXPECT_EQ(report.nRecords(), 0u);

    // The second call returns 0 like the first but does not reach the viewport, whose count stays
    // at 1. Instead, one record naming the window by its key goes to the report.
    EXPECT_EQ(m_window->Sign(0, nullptr, QStringLiteral("ok"), &m_context), 0);
    EXPECT_EQ(m_pViewPort->m_nSignCalls, 1);
    // Must stop the test on failure, since the lines below read record 0.
    ASSERT_EQ(report.nRecords(), 1u);
    EXPECT_EQ(report.recordCode(0), 42);
    EXPECT_FALSE(report.recordDesc(0).isEmpty());
    EXPECT_EQ(report.recordUserMessage1(0), QStringLiteral("A-01"));
    EXPECT_EQ(report.m_nFlushes, 1);
}

TEST_F(DrawingWindowPageTest, QuestionsGoToTheViewport)
{
    m_pViewPort->m_nResult = -3;
    EXPECT_EQ(m_window->DigInformation(1, nullptr, &m_context), -3);
    EXPECT_EQ(m_pViewPort->m_nDigCalls, 1);
    m_window->ReleaseDispCach();
    EXPECT_EQ(m_pViewPort->m_nReleaseCalls, 1);
    QvVariant value;
    EXPECT_EQ(m_window->GetSysProperty(QStringLiteral("-Proportion-"), value, nullptr), 0);
    // The viewport was created without a scale of its own, so the proportion is one to one.
    EXPECT_EQ(value, QvVariant(QStringLiteral("1:1")));
    EXPECT_EQ(m_window->GetInforTableCount(), 0);
    EXPECT_THROW(m_window->GetInforTableAt(0), std::out_of_range);

    // A window refers to its viewport and, through it, to the document. It does not refer to
    // itself, and a null id never matches.
    EXPECT_TRUE(m_window->IsReferenced(m_doc->ObjectId()));
    EXPECT_TRUE(m_window->IsReferenced(m_pViewPort->ObjectId()));
    // The cast picks the overload that takes a viewport pointer instead of an id.
    EXPECT_TRUE(m_window->IsReferenced(static_cast<const CViewPort*>(m_pViewPort)));
    EXPECT_FALSE(m_window->IsReferenced(m_window->ObjectId()));
    EXPECT_FALSE(m_window->IsReferenced(CInforDbObjectID()));
    CDrawingDoc otherDoc;
    EXPECT_FALSE(m_window->IsReferenced(&otherDoc));
}

TEST_F(DrawingWindowPageTest, WithoutAViewportTheWindowAnswersForAnEmptyPage)
{
    CDrawingWindow loose;
    QString strName = QStringLiteral("old");
    int bLengthened = 0;
    int bInexact = 0;
    // Here -1 means there was nobody to ask, in contrast to the 0 or lower result that a viewport
    // reports.
    EXPECT_EQ(loose.DigInformation(1, nullptr, &m_context), -1);
    EXPECT_EQ(loose.Sign(0, nullptr, QString(), &m_context), -1);
    QvVariant value;
    EXPECT_EQ(loose.GetSysProperty(QStringLiteral("-Proportion-"), value, nullptr), -1);
    EXPECT_EQ(loose.GetOriginalFormName(strName, bLengthened, bInexact), 0);
    // The caller's string is left untouched when there is no form name to give.
    EXPECT_EQ(strName, QStringLiteral("old"));
    EXPECT_TRUE(loose.GetFileName().isEmpty());

    // An erased viewport is no viewport either.
    m_project.RemoveInforObject(m_pViewPort->ObjectId());
    EXPECT_EQ(m_window->DigInformation(1, nullptr, &m_context), -1);
}

// A null or erased id counts as no viewport and gives -1, but an id that opens an object of
// another class is an error and throws.
TEST_F(DrawingWindowPageTest, AViewportIdOfAnotherClassThrows)
{
    m_window->SetViewPort(m_doc->ObjectId());
    EXPECT_THROW(m_window->DigInformation(1, nullptr, &m_context), QvErrorNotThatKindOfClass);
}

TEST_F(DrawingWindowPageTest, ViewportIdIsStoredAsItsHandle)
{
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("W");
    ASSERT_EQ(m_window->SaveToXML(element, 0, &m_context), 1);
    // The document has handle 64, and the viewport, added next, has 65.
    EXPECT_TRUE(QvXml::SaveString(element).contains("<ViewPortID>65</ViewPortID>"));
    CDrawingWindow back;
    // Starts from a different id so that the load has to replace it.
    back.SetViewPort(m_doc->ObjectId());
    back.LoadFromXML(element, &m_context, nullptr);
    EXPECT_EQ(back.GetViewPort(), m_pViewPort->ObjectId());
    // Without a context the handle cannot be turned into an id. The id becomes null; the one from
    // the previous load is not kept.
    back.LoadFromXML(element, nullptr, nullptr);
    EXPECT_TRUE(back.GetViewPort().IsNull());
}
